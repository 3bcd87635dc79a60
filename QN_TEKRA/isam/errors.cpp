/*
 * Turns an engine error code into a printable name and a short meaning through one constant table.
 * FindError walks the table from its first entry and returns the first entry whose code matches,
 * or null. ErrorName and ErrorMeaning both call it and fall back to the string "unknown" for a
 * code the table does not hold. The table is constant and the functions keep no state, so they may
 * be called in any order, even before the engine is started. Every pointer returned refers to
 * static storage and stays valid for the whole run; callers must not free or change it.
 */
#include "QN_TEKRA/isam/errors.h"

#include <iterator>

namespace isam {
namespace {

// Each entry holds the code, the spelling of its enumerator and a one-line meaning. Several
// meanings repeat, such as "memory cannot be allocated" for kNoChunkMemory, kNoInstanceMemory,
// kNoQueueMemory and kNoFileBlockMemory, or "function not available in this build" for
// kNotAvailable and the three kNotInBuild codes, so only the name tells such codes apart. The
// lookup does not rely on the order of the entries, but if a code were listed twice, only its
// first entry could ever be found.
constexpr ErrorInfo kErrors[] = {
    {kOk, "kOk", "success"},
    {kDuplicateKey, "kDuplicateKey", "equal key present"},
    {kKeyPositionDiffers, "kKeyPositionDiffers", "key found with a different record position"},
    {kKeyNotFound, "kKeyNotFound", "key value not found"},
    {kNeedsUniqueIndex, "kNeedsUniqueIndex", "operation needs an index without duplicates"},
    {kNotAvailable, "kNotAvailable", "function not available in this build"},
    {kNoStartMemory, "kNoStartMemory", "memory for buffers and pools cannot be allocated"},
    {kBadStartParameters, "kBadStartParameters", "start-up parameters out of range"},
    {kCannotOpen, "kCannotOpen", "file cannot be opened"},
    {kBadHeader, "kBadHeader", "file header not valid"},
    {kNotClosedCleanly, "kNotClosedCleanly", "file was not closed cleanly"},
    {kCompacted, "kCompacted", "data file was compacted; its indexes must be rebuilt"},
    {kCannotCreateIndex, "kCannotCreateIndex", "index file cannot be created"},
    {kCannotCreateData, "kCannotCreateData", "data file cannot be created"},
    {kTooFewKeysPerNode, "kTooFewKeysPerNode", "fewer than 3 keys fit in a node"},
    {kRecordTooShort, "kRecordTooShort", "record length below 5"},
    {kBadFileNumber, "kBadFileNumber", "file number outside the slot table"},
    {kBadMember, "kBadMember", "bad index member number"},
    {kCloseRefused, "kCloseRefused", "the system refused to close the file"},
    {kNoOpenFile, "kNoOpenFile", "no open file under this number"},
    {kBeforeFirstRecord, "kBeforeFirstRecord", "physical order passed the first record"},
    {kKeyPositionZero, "kKeyPositionZero", "key added with record position 0"},
    {kRecordPositionZero, "kRecordPositionZero", "record position 0"},
    {kBeyondEnd, "kBeyondEnd", "position beyond the logical end"},
    {kChainTopNotDeleted, "kChainTopNotDeleted", "deleted chain link not valid"},
    {kAlreadyDeleted, "kAlreadyDeleted", "record is already deleted"},
    {kNullRecordBuffer, "kNullRecordBuffer", "null record buffer"},
    {kBackLinkBroken, "kBackLinkBroken", "left sibling not linked back"},
    {kSeekFailed, "kSeekFailed", "seek failed"},
    {kShortRead, "kShortRead", "short read"},
    {kShortWrite, "kShortWrite", "short write"},
    {kReopenFailed, "kReopenFailed", "reopen of a temporarily closed file failed"},
    {kEndWraps, "kEndWraps", "file end would wrap"},
    {kNodeTooLarge, "kNodeTooLarge", "node size of the file larger than the engine's"},
    {kUnlockFailed, "kUnlockFailed", "unlock failed"},
    {kLockRefused, "kLockRefused", "record lock refused"},
    {kBadFormat, "kBadFormat", "file format word is not 129"},
    {kSerialWraps, "kSerialWraps", "record serial counter would wrap"},
    {kKeyTooLong, "kKeyTooLong", "key length above 128"},
    {kFileNumberInUse, "kFileNumberInUse", "file number already in use"},
    {kNotStarted, "kNotStarted", "engine not started"},
    {kWrongFileKind, "kWrongFileKind", "operation on the wrong kind of file"},
    {kFlushRefused, "kFlushRefused", "flush refused by the system"},
    {kNodeLockRefused, "kNodeLockRefused", "node lock refused"},
    {kNodeUnlockFailed, "kNodeUnlockFailed", "node unlock failed"},
    {kBadKeyType, "kBadKeyType", "bad key type"},
    {kNotSupported, "kNotSupported", "file kind or mode not supported in this build"},
    {kReadOnly, "kReadOnly", "file opened read-only"},
    {kDeleteRefused, "kDeleteRefused", "delete refused by the system"},
    {kCannotDeleteInMode, "kCannotDeleteInMode", "file cannot be deleted in its open mode"},
    {kLockNotHeld, "kLockNotHeld", "a write lock required for this record is not held"},
    {kLoadInProgress, "kLoadInProgress", "bulk load: wrong index or none started"},
    {kLoadKeyNotAbove, "kLoadKeyNotAbove", "bulk load: key not above the previous one"},
    {kNoFile, "kNoFile", "transfer on no file"},
    {kSharedRefused, "kSharedRefused", "not allowed on a file opened shared or read-only"},
    {kRenameRefused, "kRenameRefused", "rename refused by the system"},
    {kNoChunkMemory, "kNoChunkMemory", "memory cannot be allocated"},
    {kBadNodeMember, "kBadNodeMember", "node read with a wrong member number"},
    {kTransactionActive, "kTransactionActive", "a lock transaction is active already"},
    {kNoTransactionMark, "kNoTransactionMark", "no pending transaction mark"},
    {kNoInstanceMemory, "kNoInstanceMemory", "memory cannot be allocated"},
    {kIsamNoMemory, "kIsamNoMemory", "memory for the ISAM tables cannot be allocated"},
    {kBadQueueNumber, "kBadQueueNumber", "message queue: bad number"},
    {kNoQueueMemory, "kNoQueueMemory", "memory cannot be allocated"},
    {kThreadNotStarted, "kThreadNotStarted", "thread cannot be started"},
    {kNeedsTransactions, "kNeedsTransactions", "file needs transaction support"},
    {kNoCurrentRecord, "kNoCurrentRecord", "no current record"},
    {kNoSuchRecord, "kNoSuchRecord", "no such record"},
    {kIsamTooManyFiles, "kIsamTooManyFiles", "more than 650 ISAM files"},
    {kSetTooManyIndexes, "kSetTooManyIndexes", "file set: more than 32 indexes"},
    {kTooManySegments, "kTooManySegments", "more than 12 key segments"},
    {kLocksHeld, "kLocksHeld", "lock mode refused while ISAM locks are held"},
    {kSegmentLengths, "kSegmentLengths", "segment lengths do not add up to the key length"},
    {kNoLockMemory, "kNoLockMemory", "no memory for a lock entry"},
    {kBadSelector, "kBadSelector", "bad selector, kind or mode value"},
    {kSetNotActive, "kSetNotActive", "the active set belongs to another index"},
    {kChangesRefused, "kChangesRefused", "file marked to refuse changes"},
    {kSetMemberCount, "kSetMemberCount", "file set: member count differs"},
    {kAlreadySetUp, "kAlreadySetUp", "engine or thread layer already set up"},
    {kNoInstance, "kNoInstance", "no current engine instance"},
    {kEmptyName, "kEmptyName", "empty file name"},
    {kNameTooLong, "kNameTooLong", "name does not fit the buffer"},
    {kNoTempName, "kNoTempName", "no temporary name available"},
    {kWaitTimedOut, "kWaitTimedOut", "wait timed out"},
    {kRecordChanged, "kRecordChanged", "record changed or deleted under the reader"},
    {kMemberBlockMissing, "kMemberBlockMissing", "member block missing"},
    {kBadFunction, "kBadFunction", "bad function number"},
    {kContextExists, "kContextExists", "ISAM context table exists already"},
    {kContextNoMemory, "kContextNoMemory", "ISAM context table cannot be allocated"},
    {kNoSchema, "kNoSchema", "key segment: no schema"},
    {kNotInBuild401, "kNotInBuild401", "function not available in this build"},
    {kStopNotStarted, "kStopNotStarted", "engine not started (stop)"},
    {kNotInBuild430, "kNotInBuild430", "function not available in this build"},
    {kFieldBeyondSchema, "kFieldBeyondSchema", "key segment: field beyond schema"},
    {kSegmentBeyondRecord, "kSegmentBeyondRecord", "key segment beyond the record"},
    {kBadSegmentMode, "kBadSegmentMode", "bad key segment mode"},
    {kServiceNotSupported, "kServiceNotSupported", "service not supported in this build"},
    {kIsamNotInitialised, "kIsamNotInitialised", "ISAM layer not initialised"},
    {kTransferTooLarge, "kTransferTooLarge", "transfer length of 2 GB or more"},
    {kNotInBuild513, "kNotInBuild513", "function not available in this build"},
    {kQueueNotOpen, "kQueueNotOpen", "message queue not open"},
    {kNoInstanceRegistered, "kNoInstanceRegistered", "no instance registered"},
    {kInstanceNotFound, "kInstanceNotFound", "instance not found"},
    {kInstanceRegistered, "kInstanceRegistered", "instance already registered for this thread"},
    {kNoLeafNode, "kNoLeafNode", "index structure error: no leaf node found"},
    {kNamedInstance, "kNamedInstance", "named engine instances are refused"},
    {kNullBlock, "kNullBlock", "null block or buffer"},
    {kMirrorMissing, "kMirrorMissing", "file has a mirror that is not available"},
    {kContextNotInUse, "kContextNotInUse", "ISAM context id not in use"},
    {kContextMismatch, "kContextMismatch", "saved context no longer matches its files"},
    {kNoContextFree, "kNoContextFree", "no free ISAM context id"},
    {kBadCondition, "kBadCondition", "condition expression does not compile"},
    {kThreadTableFull, "kThreadTableFull", "thread table full"},
    {kNoFileBlockMemory, "kNoFileBlockMemory", "memory cannot be allocated"},
    {kSetKeyDiffers, "kSetKeyDiffers", "file set: key definition differs"},
    {kMutexCreate, "kMutexCreate", "mutex or event cannot be created"},
    {kWaitFailed, "kWaitFailed", "wait failed"},
    {kReleaseFailed, "kReleaseFailed", "release failed"},
    {kMessageTooLong, "kMessageTooLong", "message longer than the buffer"},
    {kBadCount, "kBadCount", "bad count"},
    {kAlreadyCreated, "kAlreadyCreated", "already created"},
    {kCloseFailed, "kCloseFailed", "close failed"},
    {kLockRegionReached, "kLockRegionReached", "file has grown into the lock region"},
};

}  // namespace

// A linear search: each call compares code with the entries in turn, so a miss reads every entry.
// For kCloseRefused (24) it stops at that entry and returns its address; for a code that no entry
// holds it returns nullptr, which callers must test before use.
const ErrorInfo* FindError(int code) {
    for (const ErrorInfo& info : kErrors) {
        if (info.code == code) return &info;
    }
    return nullptr;
}

// A known code gives the spelling of its enumerator, for example "kNoOpenFile" for 26. Any code
// without an entry gives the literal "unknown", so the result is never null and can be printed
// directly.
const char* ErrorName(int code) {
    const ErrorInfo* info = FindError(code);
    return info ? info->name : "unknown";
}

// Uses the same lookup as ErrorName but returns the meaning, for example "no open file under this
// number" for 26. A code without an entry gives "unknown", so this result is never null either.
const char* ErrorMeaning(int code) {
    const ErrorInfo* info = FindError(code);
    return info ? info->meaning : "unknown";
}

}  // namespace isam
