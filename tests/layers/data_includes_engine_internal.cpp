// A data-layer file reaching into the storage engine's internals: the build
// must refuse it.
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/isam/engine_internal.h"

int ProbeInternal() {
    return isam::kOk;
}
