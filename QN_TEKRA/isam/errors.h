#pragma once
// The engine's error codes: one enumeration, one table of names and meanings.
// Codes travel as 16-bit values through `eng_errcode`, the ISAM error and the
// results of the client entry points; 0 is success.
#include <cstdint>

namespace isam {

enum EngineError : std::int16_t {
    kOk = 0,
    kDuplicateKey = 2,
    kKeyPositionDiffers = 3,
    kKeyNotFound = 4,
    kNeedsUniqueIndex = 5,
    kNotAvailable = 6,
    kNoStartMemory = 10,
    kBadStartParameters = 11,
    kCannotOpen = 12,
    kBadHeader = 13,
    kNotClosedCleanly = 14,
    kCompacted = 15,
    kCannotCreateIndex = 16,
    kCannotCreateData = 17,
    kTooFewKeysPerNode = 20,
    kRecordTooShort = 21,
    kBadFileNumber = 22,
    kBadMember = 23,
    kCloseRefused = 24,
    kNoOpenFile = 26,
    kKeyPositionZero = 28,
    kRecordPositionZero = 29,
    kBeyondEnd = 30,
    kChainTopNotDeleted = 31,
    kAlreadyDeleted = 32,
    kNullRecordBuffer = 33,
    kBackLinkBroken = 34,
    kSeekFailed = 35,
    kShortRead = 36,
    kShortWrite = 37,
    kReopenFailed = 38,
    kEndWraps = 39,
    kNodeTooLarge = 40,
    kUnlockFailed = 41,
    kLockRefused = 42,
    kBadFormat = 43,
    kSerialWraps = 44,
    kKeyTooLong = 45,
    kFileNumberInUse = 46,
    kNotStarted = 47,
    kWrongFileKind = 48,
    kFlushRefused = 49,
    kNodeLockRefused = 50,
    kNodeUnlockFailed = 51,
    kBadKeyType = 52,
    kNotSupported = 53,
    kReadOnly = 54,
    kDeleteRefused = 55,
    kCannotDeleteInMode = 56,
    kLockNotHeld = 57,
    kLoadInProgress = 58,
    kLoadKeyNotAbove = 59,
    kNoFile = 61,
    kSharedRefused = 62,
    kRenameRefused = 67,
    kNoChunkMemory = 68,
    kBadNodeMember = 69,
    kNoTransactionMark = 71,
    kBadQueueNumber = 90,
    kNoInstanceMemory = 82,
    kNoQueueMemory = 92,
    kThreadNotStarted = 95,
    kNeedsTransactions = 99,
    kSetTooManyIndexes = 107,
    kNoLockMemory = 113,
    kBadSelector = 116,
    kChangesRefused = 121,
    kSetMemberCount = 124,
    kAlreadySetUp = 125,
    kNoInstance = 129,
    kEmptyName = 130,
    kNameTooLong = 153,
    kNoTempName = 155,
    kWaitTimedOut = 156,
    kMemberBlockMissing = 165,
    kBadFunction = 170,
    kContextExists = 184,
    kContextNoMemory = 185,
    kNoSchema = 199,
    kFieldBeyondSchema = 433,
    kSegmentBeyondRecord = 445,
    kBadSegmentMode = 446,
    kNotInBuild401 = 401,
    kStopNotStarted = 410,
    kNotInBuild430 = 430,
    kServiceNotSupported = 454,
    kTransferTooLarge = 469,
    kNotInBuild513 = 513,
    kQueueNotOpen = 514,
    kNoInstanceRegistered = 516,
    kInstanceNotFound = 517,
    kInstanceRegistered = 518,
    kNoLeafNode = 527,
    kNamedInstance = 536,
    kNullBlock = 540,
    kMirrorMissing = 550,
    kThreadTableFull = 600,
    kNoFileBlockMemory = 603,
    kSetKeyDiffers = 608,
    kMutexCreate = 635,
    kWaitFailed = 636,
    kReleaseFailed = 637,
    kMessageTooLong = 638,
    kBadCount = 639,
    kAlreadyCreated = 640,
    kCloseFailed = 641,
    kLockRegionReached = 653,
};

// Internal consistency stops (never returned: the process ends with them).
enum InternalStop : int {
    kStopDirtyNode = 208,
    kStopNegativeCount = 216,
    kStopBadSlotState = 222,
    kStopForeignNode = 230,
    kStopLoadPathTooDeep = 247,
    kStopLoadNoFirstLeaf = 248,
    kStopLoadRightLink = 249,
    kStopRecursiveAcquire = 1101,
    kStopRecursiveRelease = 1102,
    kStopZeroRelease = 1103,
    kStopBadLockKind = 1105,
    // memory pools (pool.h)
    kStopPoolSize = 7479,        // general request outside 1 to 16,777,216 bytes
    kStopPoolSizeWord = 7480,    // freed general block with a size word out of range
    kStopPoolFreedTwice = 7490,  // element or block given back twice
    kStopPoolWrongClass = 7491,  // given back to a class none of whose chunks holds it
    kStopPoolMisaligned = 7492,  // inside a chunk but not at an element's start
    kStopPoolClass = 7493,       // class number outside 0-21
};

struct ErrorInfo {
    int code;
    const char* name;
    const char* meaning;
};

// The entry of `code`, or null for a code the table does not know.
const ErrorInfo* FindError(int code);
// "kName" of a code, or "unknown".
const char* ErrorName(int code);
const char* ErrorMeaning(int code);

}  // namespace isam
