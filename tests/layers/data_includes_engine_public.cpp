// A data-layer file using the storage engine's client interface: it builds.
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/isam/engine.h"

int ProbePublic() {
    return isam::kOk;
}
