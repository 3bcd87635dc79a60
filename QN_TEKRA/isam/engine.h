#pragma once
// The storage engine's client interface: every entry point takes the
// engine's serializer, packs its arguments into the call's slots (a parameter
// block where they do not fit) and hands them to the one dispatcher.
//
// Entry points answer an error code (0 = success), or the value they produce
// (a record position, count or file number) with the error left in the
// calling thread's instance (`EngineErrorCode()`). A thread must register an
// instance (`StartEngine` does) before any other call; without one, calls
// answer `kNoInstance`.
//
// This header, with errors.h (the error codes) and param_blocks.h (the
// parameter blocks), is the whole client interface: callers name codes,
// modes, selectors and function numbers from here, never by their values.
#include <cstdint>

#include "QN_TEKRA/isam/errors.h"
#include "QN_TEKRA/isam/function_numbers.h"
#include "QN_TEKRA/isam/param_blocks.h"

namespace isam {

// ---- vocabulary -----------------------------------------------------------

// Limits of the file table and of index files.
constexpr int kMostFileNumbers = 650;              // file numbers run 0 to 649
constexpr int kMostMembers = kFileSetMostMembers;  // member indexes of one index file
constexpr int kMostKeyLength = 128;                // bytes of one key, its position included

// File mode bits given to create and open (`OpenFileNumber`, `MakeDataFile`,
// `MakeIndexFile`, `SetFileMode`). A mode of 0 opens exclusively.
enum FileModeBits : std::uint16_t {
    kModeExclusive = 0x00,
    kModeShared = 0x01,
    kModeStayOpen = 0x02,
    kModeVariable = 0x04,
    kModeReadOnly = 0x08,
    kModeTransactions = 0x10,
    kModeAdjustExtent = 0x20,
    kModeLockChecking = 0x80,
    kModeOpenStayOpen = 0x100,
    kModeCreateRefused = 0x200,
    kModeAcceptMissingMirror = 0x2000,
    kModeAcceptUnclean = 0x4000,
};

// The mode bits a header keeps: the mode word, the second mode word (as made
// and as changed by `SetFileMode`), and those an open takes from the caller.
constexpr std::uint16_t kModeWordBits = 0x7ff6;
constexpr std::uint16_t kSecondModeWordBits = 0x06f4;
constexpr std::uint16_t kSetModeSecondBits = 0x86f4;
constexpr std::uint16_t kOpenCallerBits = 0x7fcf;
// Cleared from an open's mode when the file keeps transactions.
constexpr std::uint16_t kModeClearedByTransactions = 0x40;

// Modes of `SetRecordLock`.
enum RecordLockMode : int {
    kLockModeRelease = 0,     // unlocks the record
    kLockModeTrial = 2,       // write lock, one try
    kLockModeWait = 3,        // write lock, waiting
    kLockModeRead = 4,        // read lock
    kLockModeReadAlt = 11,    // read lock, stored as kLockModeRead
    kLockModeReleaseAll = 18  // frees every lock of the file
};

// Lock request bits a read may carry (`ReadRecordAtLocked`).
enum ReadLockBits : int {
    kReadLockTrial = 0x04,
    kReadLockWait = 0x20,
};

// Add mode bits of `InsertIndexKey`: the low bits (kAddSplitBits) choose
// where a full node splits, the others change the add.
constexpr int kAddSplitBits = 0x0F;
enum AddModeBits : int {
    kAddMiddleSplit = 0x00,
    kAddAscendingSplit = 0x01,  // keys arrive in ascending order
    kAddDescendingSplit = 0x02,
    kAddSkipUpdateChecks = 0x20,
    kAddReplacePosition = 0x40,  // a duplicate of the whole key takes the new position
    kAddMustBeIndex = 0x80,
};

// Phases of `AppendSortedKey` (the bulk load).
enum LoadPhase : int { kLoadStart = 0, kLoadAppend = 1, kLoadFinish = 2 };

// Selectors of `QueryFileInfo`.
enum FileInfoSelector : int {
    kInfoRecordLength = 0,
    kInfoKeyLength = 1,
    kInfoFileType = 2,
    kInfoModeWord = 3,
    kInfoLockHashShift = 4,
    kInfoKeyType = 5,
    kInfoDuplicates = 6,
    kInfoLogicalEnd = 10,
    kInfoPhysicalEnd = 11,
    kInfoNodeSize = 12,
    kInfoMemberNumber = 13,
    kInfoPadByte = 14,
    kInfoZero15 = 15,
    kInfoMostKeys = 16,  // always 32
    kInfoZero18 = 18,
    kInfoHeaderKind = 20,
    kInfoFormatByte = 21,
    kInfoExtentSize = 22,
    kInfoOptionWord = 23,
    kInfoWord76 = 24,
    kInfoUpdateFlag = 25,
};

// Kinds of `SetHeaderValue`. A file opened shared takes only kinds with
// kHeaderShared set.
enum HeaderValueKind : int {
    kHeaderSerial = 1,
    kHeaderCloseTime = 2,
    kHeaderCount = 3,
    kHeaderWord88 = 4,
    kHeaderLogicalEnd = 5,
    kHeaderPhysicalEnd = 6,
    kHeaderChainHead = 7,
    kHeaderFormatByte62 = 17,
    kHeaderFormatByte61 = 18,
    kHeaderExtendedFlags = 19,
    kHeaderSetExtendedFlags = 20,
    kHeaderClearExtendedFlags = 21,
    kHeaderExtentSize = 22,
    kHeaderShared = 0x20,
    kHeaderRefuseChanges = 33,  // not written: changes to the data file answer kChangesRefused
};

// Extended header flags (`SetHeaderValue` kinds kHeaderExtendedFlags to kHeaderClearExtendedFlags).
enum ExtendedFlagBits : std::uint16_t {
    kExtendedMirror = 0x01,
    kExtendedFilter = 0x20,
};

// Modes of `SetEngineOptions`.
enum OptionMode : int {
    kOptionsClear = 0,
    kOptionsReplace = 1,
    kOptionsSet = 2,
    kOptionsRead = 3,
    kOptionsValue = 4,
};
// Option bits with a meaning of their own.
constexpr std::int32_t kOptionValueBit = 0x08;          // the mode is the option value
constexpr std::int32_t kOptionSerialNumbers = 0x80000;  // serial numbers raised first

// Flags `StartEngine` passes.
constexpr int kDefaultUserFlags = 33;
constexpr int kUserFlagRefused = 0x800;

// ---- records --------------------------------------------------------------

// The record image as the engine stores it is described in data_records.h. Its
// first byte is the mark of a deleted record.
constexpr std::uint8_t kDeletedRecordMark = 0xFF;
// The first record of a fixed-length data file: the smallest multiple of the
// record length that is at least 128 (128 for a record length of 0).
std::uint32_t FirstRecordOffset(std::uint32_t recordLength);

struct FileSetBlock;

// Raw call of a function number with its slots (tests and the few callers of
// numbers without an entry point of their own, which end with `kBadFunction`).
int CallEngine(std::uint16_t function, std::int16_t file, void* pointer = nullptr,
               std::int32_t* value = nullptr, void* pointer2 = nullptr,
               std::int32_t* length = nullptr, std::int32_t integer = 0);

// `eng_errcode` of the calling thread's instance (0 without one).
int EngineErrorCode();
// The ISAM error of the calling thread's instance.
int IsamErrorCode();

// ---- thread layer and start -------------------------------------------
int InitEngineThreads(int maxThreads, int mode);  // 0 or kAlreadySetUp
int TermEngineThreads();
// Registers the calling thread's instance and starts the engine.
// kInstanceRegistered when the thread is registered already;
// kServiceNotSupported for flag kUserFlagRefused; kAlreadySetUp when started;
// kBadStartParameters for no node sectors or a negative file count;
// kNoStartMemory without memory. A failed start unregisters the instance
// again.
int StartEngineWithLogon(int indexBuffers, int files, int nodeSectors, int dataBuffers,
                         int userFlags, const char* userId, const char* password,
                         const char* serverName);
// Data buffers = index buffers, flags kDefaultUserFlags.
int StartEngine(int indexBuffers, int files, int nodeSectors);
// Closes every file and stops: 0, or kStopNotStarted when not started.
int StopEngine();
int SetSessionNodeName(const char* nodeName);
// Option bits changed by `mode` (OptionMode): the bits after the change (the
// option value for kOptionsValue), or -1 with kBadSelector.
std::int32_t SetEngineOptions(std::int32_t bits, std::int32_t mode);

// ---- files ------------------------------------------------------------
// First of n consecutive free file numbers; -1 when none.
int FindFreeFileNumbers(int n);
int OpenFileNumber(int file, const char* fileName, int openMode);
int MakeDataFile(int file, const char* fileName, int recordLength, int extentSize, int fileMode);
int MakeIndexFile(int file, const char* fileName, int keyLength, int keyType, int duplicates,
                  int members, int extentSize, int fileMode);
int DefineIndexMember(int hostFile, int keyLength, int keyType, int duplicates, int member);
// A data file at `file`, its index file at file + 1 and the index file's
// members, from one description (param_blocks.h): 0, the description's own
// errors (kNullBlock, kSetTooManyIndexes, kSetMemberCount, kSetKeyDiffers)
// or the first create or define error, after which every file the call made
// is closed again.
int MakeFileSet(int file, const FileSetBlock* block);
int CloseFileNumber(int file);
// Closes and deletes a file opened exclusively (kCannotDeleteInMode shared,
// kDeleteRefused refused).
int DeleteFileNumber(int file);
// Renames a file no one holds open; never replaces a target (kRenameRefused).
int RenameEngineFile(const char* from, const char* to);
// Attribute by selector (FileInfoSelector); -1 on error (kBadSelector for an
// unknown selector).
std::int32_t QueryFileInfo(int file, int selector);
int SetFileMode(int file, int mode);
// `kind`: HeaderValueKind.
int SetHeaderValue(int file, std::int32_t value, int kind);
// Record serial number of a data file (raised first with kOptionSerialNumbers).
std::int32_t RecordSerialNumber(int file);
int GetEngineFileName(int file, char* buffer, int length);
int FlushFileNumber(int file);  // -1: every open file
// A temporary name into `buffer` (in: the base, may be empty).
int MakeTemporaryName(char* buffer, int length);

// ---- data records -------------------------------------------------------
// Position of a new record, locked; 0 on error.
std::uint32_t AllocateRecord(int file);
int WriteRecordAt(int file, std::uint32_t position, const void* record);
int ReadRecordAt(int file, std::uint32_t position, void* record);
// A read that locks the record first (bits kReadLockTrial / kReadLockWait).
int ReadRecordAtLocked(int file, std::uint32_t position, void* record, int lockBits);
int FreeRecord(int file, std::uint32_t position);
std::uint32_t CountActiveRecords(int file);
// `lockMode`: RecordLockMode.
int SetRecordLock(int file, int lockMode, std::uint32_t position);

// ---- index keys ---------------------------------------------------------
// `addMode`: AddModeBits.
int InsertIndexKey(int keyFile, const void* key, std::uint32_t position, int addMode);
// `phase`: LoadPhase.
int AppendSortedKey(int keyFile, const void* key, std::uint32_t position, int phase);
int RemoveIndexKey(int keyFile, const void* key, std::uint32_t position);
std::uint32_t RemoveUniqueKey(int keyFile, const void* key);
std::uint32_t FindEqualKey(int keyFile, const void* key);
std::uint32_t CountIndexEntries(int keyFile);
std::uint32_t FindKeyAtOffset(int keyFile, const void* target, std::int32_t n, void* keyOut);
std::uint32_t FindFirstKey(int keyFile, void* keyOut);
std::uint32_t FindLastKey(int keyFile, void* keyOut);
std::uint32_t FindKeyAtOrAfter(int keyFile, const void* target, void* keyOut);
std::uint32_t FindKeyAfter(int keyFile, const void* target, void* keyOut);
std::uint32_t FindKeyBefore(int keyFile, const void* target, void* keyOut);
std::uint32_t FindKeyAtOrBefore(int keyFile, const void* target, void* keyOut);
// Entries between two key values (both given at the index's key length).
std::uint32_t CountKeysBetween(int keyFile, const void* low, const void* high);
int ReadCurrentKey(int keyFile, void* keyOut, std::int32_t length);

// ---- changes --------------------------------------------------------------
// Every call that writes a file is one change, whole or not at all whatever
// instruction its writer dies at: the next call that changes the file (or
// the next open) undoes a dead writer's half-made change in place.
//
// How an open file's changes stand after its writer dies:
enum class ChangeMode {
    // The update flag stays for the whole-file check (the caller may leave
    // changes of several calls half made); the default.
    Checked,
    // The caller makes every change of several calls a file change
    // (`BeginFileChange`): a dead writer's change is undone and the file
    // opens at once, with no check. A crash of the machine may lose the
    // last changes, never tear one.
    Whole,
    // Whole, and every change reaches the disk before its call answers: a
    // power cut loses nothing a call reported done.
    Durable,
};
// kNoOpenFile / kBadFileNumber, or 0.
int SetChangeMode(int file, ChangeMode mode);
// One change of the open files `files` (the data file first, then its index
// files: every caller takes them in one order) over several calls, until
// `EndFileChange`: whole or not at all. Inside a change under way nothing
// more is taken. 0, kNoOpenFile, kLockRefused, or the undo log's failure.
int BeginFileChange(const int* files, int count);
// Ends the change: 0, or the failure of a write or sync (the change is then
// undone by the next one).
int EndFileChange();

}  // namespace isam
