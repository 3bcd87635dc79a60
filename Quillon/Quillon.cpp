// Quillon: the refund vendor web client. Its export arrives with its own work;
// until then the library is an empty shell that loads.
#include "platform/export.h"
