// Handlers whose subjects (records, keys) are not yet in this engine answer 6.
#include "QN_TEKRA/isam/errors.h"
#include "QN_TEKRA/isam/handlers.h"
namespace isam {
#define LATER(name)                        \
    int name(EngineInstance&, CallArgs&) { \
        return kNotAvailable;              \
    }
LATER(HandleInsertKey)
LATER(HandleAppendSortedKey)
LATER(HandleRemoveKey)
LATER(HandleRemoveUniqueKey)
LATER(HandleFindEqualKey)
LATER(HandleFindFirstKey)
LATER(HandleFindLastKey)
LATER(HandleFindAtOrAfter)
LATER(HandleFindAfter)
LATER(HandleFindBefore)
LATER(HandleFindAtOrBefore)
LATER(HandleFindAtOffset)
LATER(HandleCountKeysBetween)
LATER(HandleReadCurrentKey)
}  // namespace isam
