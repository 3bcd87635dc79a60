// An upper-floor file reaching into the host records room's internals: the
// build must refuse it.
#include "QN_TEKRA/records/host/GroupUserInfo.h"
#include "QN_TEKRA/records/host/LoadSequence.h"

int ProbeInternal() {
    return tekra::CurrentUser() != nullptr;
}
