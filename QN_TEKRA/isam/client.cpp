// The client entry points: serializer, slots, dispatcher.
#include <cstring>

#include "QN_TEKRA/isam/dispatcher.h"
#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/file_set_maintenance.h"
#include "QN_TEKRA/isam/isam_layer.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "QN_TEKRA/isam/thread_layer.h"

namespace isam {
namespace {

// Turns each client request into one engine function call. Arguments are packed into a
// zero-initialised parameter block or into 32-bit cells, and Call takes the serializer with
// eng_acquire for that function number before handing everything to DispatchRawFunction, with the
// file number narrowed to 16 bits. Calls that produce a number get it back through the `value`
// cell, and record positions travel in that cell as signed 32-bit patterns that Position and Cell
// reinterpret as unsigned. Startup differs: RegisterInstance, not eng_acquire, takes the
// serializer, and a failed start unregisters again under its own acquire and release. The
// change-set functions bypass the dispatcher and work on the thread's EngineInstance through
// WithEngine, keeping a nesting count so only the outermost begin and end act.
int Call(std::uint16_t function, int file, void* pointer = nullptr, std::int32_t* value = nullptr,
         void* pointer2 = nullptr, std::int32_t* length = nullptr, std::int32_t integer = 0) {
    eng_acquire(function);
    return DispatchRawFunction(function, static_cast<std::int16_t>(file), pointer, value, pointer2,
                               length, integer);
}

// Value-returning calls: a local cell, returned after the call.
std::int32_t CallForValue(std::uint16_t function, int file, std::int32_t initial,
                          void* pointer = nullptr, void* pointer2 = nullptr,
                          std::int32_t* length = nullptr, std::int32_t integer = 0) {
    // Seeding the cell with `initial` matters because Call's status is discarded here: whatever
    // the engine leaves in the cell is the result, so a call that never writes it yields `initial`
    // (-1 for QueryFileInfo, 0 for positions and counts).
    std::int32_t cell = initial;
    Call(function, file, pointer, &cell, pointer2, length, integer);
    return cell;
}

// Pure bit reinterpretation in both directions, so a round trip is lossless: cell -1 becomes
// position 4294967295, and Cell turns it back into -1.
std::uint32_t Position(std::int32_t cell) {
    return static_cast<std::uint32_t>(cell);
}
std::int32_t Cell(std::uint32_t position) {
    return static_cast<std::int32_t>(position);
}

}  // namespace

// Same path as Call but callable from outside this file; the file-set functions at the end go
// through it as well.
int CallEngine(std::uint16_t function, std::int16_t file, void* pointer, std::int32_t* value,
               void* pointer2, std::int32_t* length, std::int32_t integer) {
    return Call(function, file, pointer, value, pointer2, length, integer);
}

// Gives 0 both when no error is recorded and when the thread has no instance or its instance is
// not registered, so a 0 cannot tell these cases apart.
int EngineErrorCode() {
    EngineInstance* inst = GetThreadInstance();
    return inst && inst->registered ? inst->eng_errcode : 0;
}

// Same rule as EngineErrorCode, reading the instance's isamError instead.
int IsamErrorCode() {
    EngineInstance* inst = GetThreadInstance();
    return inst && inst->registered ? inst->isamError : 0;
}

int StartEngineWithLogon(int indexBuffers, int files, int nodeSectors, int dataBuffers,
                         int userFlags, const char* userId, const char* password,
                         const char* serverName) {
    StartEngineBlock block{};
    // Every count is narrowed to 16 bits, so values outside the int16 or uint16 range wrap before
    // the engine sees them: files = 70000 arrives as 4464.
    block.files = static_cast<std::int16_t>(files);
    block.userFlags = static_cast<std::uint16_t>(userFlags);
    block.indexBuffers = static_cast<std::int16_t>(indexBuffers);
    block.dataBuffers = static_cast<std::int16_t>(dataBuffers);
    block.nodeSectors = static_cast<std::int16_t>(nodeSectors);
    CopyBoundedText(block.userId, sizeof block.userId, userId);
    CopyBoundedText(block.password, sizeof block.password, password);
    CopyBoundedText(block.serverName, sizeof block.serverName, serverName);
    // Registration comes first so the instance exists before the start request; if it fails,
    // nothing has been dispatched and its code is returned unchanged.
    const int registered = RegisterInstance(nullptr);
    if (registered != kOk) return registered;
    // The registration left the serializer taken; the dispatcher gives it back.
    const int rc = DispatchRawFunction(kFnStartEngine, 0, &block, nullptr, nullptr, nullptr, 0);
    // A failed start leaves no registered instance behind; this path takes and releases the
    // serializer itself because it does not go through the dispatcher.
    if (rc != kOk) {
        eng_acquire(kFnUnregisterInstance);
        UnregisterInstance(nullptr);
        eng_release(kFnUnregisterInstance);
    }
    return rc;
}

// Uses indexBuffers for the data buffer count too, with the default user flags and no logon texts.
int StartEngine(int indexBuffers, int files, int nodeSectors) {
    return StartEngineWithLogon(indexBuffers, files, nodeSectors, indexBuffers, kDefaultUserFlags,
                                nullptr, nullptr, nullptr);
}

int StopEngine() {
    return Call(kFnStopEngine, 0);
}

int SetSessionNodeName(const char* nodeName) {
    return Call(kFnSessionNodeName, 0, const_cast<char*>(nodeName));
}

// The option bits travel in the value cell and the mode in the length cell; the bits come back
// from the cell, and any status other than kOk gives -1 instead.
std::int32_t SetEngineOptions(std::int32_t bits, std::int32_t mode) {
    std::int32_t cell = bits;
    std::int32_t modeCell = mode;
    const int rc = Call(kFnEngineOptions, 0, nullptr, &cell, nullptr, &modeCell);
    return rc == kOk ? cell : -1;
}

// block[0] is the result slot preset to -1 and block[1] the number of free files wanted; the
// status is ignored, so -1 comes back whenever the engine leaves the slot untouched.
int FindFreeFileNumbers(int n) {
    std::int32_t block[2] = {-1, n};
    Call(kFnFindFreeFiles, 0, block);
    return block[0];
}

int OpenFileNumber(int file, const char* fileName, int openMode) {
    OpenFileBlock block{};
    block.openMode = static_cast<std::uint16_t>(openMode);
    CopyBoundedText(block.fileName, sizeof block.fileName, fileName);
    return Call(kFnOpenFile, file, &block);
}

int MakeDataFile(int file, const char* fileName, int recordLength, int extentSize, int fileMode) {
    CreateDataBlock block{};
    block.recordLength = static_cast<std::int16_t>(recordLength);
    block.extentSize = static_cast<std::int16_t>(extentSize);
    block.fileMode = static_cast<std::uint16_t>(fileMode);
    CopyBoundedText(block.fileName, sizeof block.fileName, fileName);
    return Call(kFnMakeDataFile, file, &block);
}

int MakeIndexFile(int file, const char* fileName, int keyLength, int keyType, int duplicates,
                  int members, int extentSize, int fileMode) {
    CreateIndexBlock block{};
    block.keyLength = static_cast<std::int16_t>(keyLength);
    block.extentSize = static_cast<std::int16_t>(extentSize);
    block.fileMode = static_cast<std::uint16_t>(fileMode);
    block.keyType = static_cast<std::int16_t>(keyType);
    block.duplicates = static_cast<std::int16_t>(duplicates);
    block.members = static_cast<std::int16_t>(members);
    CopyBoundedText(block.fileName, sizeof block.fileName, fileName);
    return Call(kFnMakeIndexFile, file, &block);
}

int DefineIndexMember(int hostFile, int keyLength, int keyType, int duplicates, int member) {
    DefineMemberBlock block{};
    block.keyLength = static_cast<std::int16_t>(keyLength);
    block.keyType = static_cast<std::int16_t>(keyType);
    block.duplicates = static_cast<std::int16_t>(duplicates);
    block.member = static_cast<std::int16_t>(member);
    return Call(kFnDefineMember, hostFile, &block);
}

// The caller's block is passed by pointer rather than built here like the other make calls; the
// const is cast away only to fit the dispatcher's void* parameter.
int MakeFileSet(int file, const FileSetBlock* block) {
    return Call(kFnMakeFileSet, file, const_cast<FileSetBlock*>(block));
}

int CloseFileNumber(int file) {
    return Call(kFnCloseFile, file);
}
int DeleteFileNumber(int file) {
    return Call(kFnDeleteFile, file);
}

// Both names go by pointer with file 0: the old name in the first pointer slot, the new one in the
// second.
int RenameEngineFile(const char* from, const char* to) {
    return Call(kFnRenameFile, 0, const_cast<char*>(from), nullptr, const_cast<char*>(to));
}

// The selector rides in the integer argument; -1 is the answer when the cell is not written, and
// CountKeysBetween below relies on that to reject a failed lookup.
std::int32_t QueryFileInfo(int file, int selector) {
    return CallForValue(kFnQueryFileInfo, file, -1, nullptr, nullptr, nullptr, selector);
}

int SetFileMode(int file, int mode) {
    return Call(kFnSetFileMode, file, nullptr, nullptr, nullptr, nullptr, mode);
}

// The value is passed through a local cell and the kind through the integer argument; anything the
// engine writes back to the cell is dropped.
int SetHeaderValue(int file, std::int32_t value, int kind) {
    std::int32_t cell = value;
    return Call(kFnSetHeaderValue, file, nullptr, &cell, nullptr, nullptr, kind);
}

std::int32_t RecordSerialNumber(int file) {
    return CallForValue(kFnRecordSerial, file, 0);
}

// The buffer goes in the first pointer slot and its capacity in the length cell; MakeTemporaryName
// below uses the same layout with file 0.
int GetEngineFileName(int file, char* buffer, int length) {
    std::int32_t cell = length;
    return Call(kFnFileName, file, buffer, nullptr, nullptr, &cell, 0);
}

int FlushFileNumber(int file) {
    return Call(kFnFlush, file);
}

int MakeTemporaryName(char* buffer, int length) {
    std::int32_t cell = length;
    return Call(kFnTempName, 0, buffer, nullptr, nullptr, &cell);
}

// Returns the cell as a position, 0 when the engine did not write it; CountActiveRecords and the
// key searches read their answers the same way.
std::uint32_t AllocateRecord(int file) {
    return Position(CallForValue(kFnAllocateRecord, file, 0));
}

int WriteRecordAt(int file, std::uint32_t position, const void* record) {
    std::int32_t cell = Cell(position);
    return Call(kFnWriteRecord, file, const_cast<void*>(record), &cell);
}

int ReadRecordAt(int file, std::uint32_t position, void* record) {
    std::int32_t cell = Cell(position);
    return Call(kFnReadRecord, file, record, &cell);
}

// Only the trial and wait lock bits are forwarded and any other bits of lockBits are cleared;
// ReadRecordAt is the same call with 0 there.
int ReadRecordAtLocked(int file, std::uint32_t position, void* record, int lockBits) {
    std::int32_t cell = Cell(position);
    return Call(kFnReadRecord, file, record, &cell, nullptr, nullptr,
                lockBits & (kReadLockTrial | kReadLockWait));
}

int FreeRecord(int file, std::uint32_t position) {
    std::int32_t cell = Cell(position);
    return Call(kFnFreeRecord, file, nullptr, &cell);
}

std::uint32_t CountActiveRecords(int file) {
    return Position(CallForValue(kFnCountActive, file, 0));
}

// The lock mode goes in the integer argument and the position in the value cell, the same slots
// the key calls below use for their add mode or phase.
int SetRecordLock(int file, int lockMode, std::uint32_t position) {
    std::int32_t cell = Cell(position);
    return Call(kFnRecordLock, file, nullptr, &cell, nullptr, nullptr, lockMode);
}

int InsertIndexKey(int keyFile, const void* key, std::uint32_t position, int addMode) {
    std::int32_t cell = Cell(position);
    return Call(kFnInsertKey, keyFile, const_cast<void*>(key), &cell, nullptr, nullptr, addMode);
}

int AppendSortedKey(int keyFile, const void* key, std::uint32_t position, int phase) {
    std::int32_t cell = Cell(position);
    return Call(kFnAppendSortedKey, keyFile, const_cast<void*>(key), &cell, nullptr, nullptr,
                phase);
}

int RemoveIndexKey(int keyFile, const void* key, std::uint32_t position) {
    std::int32_t cell = Cell(position);
    return Call(kFnRemoveKey, keyFile, const_cast<void*>(key), &cell);
}

std::uint32_t RemoveUniqueKey(int keyFile, const void* key) {
    return Position(CallForValue(kFnRemoveUniqueKey, keyFile, 0, const_cast<void*>(key)));
}

std::uint32_t FindEqualKey(int keyFile, const void* key) {
    return Position(CallForValue(kFnFindEqualKey, keyFile, 0, const_cast<void*>(key)));
}

std::uint32_t CountIndexEntries(int keyFile) {
    return Position(CallForValue(kFnCountEntries, keyFile, 0));
}

// The offset n travels in the length cell; because it is a local copy, anything the engine writes
// back there is dropped.
std::uint32_t FindKeyAtOffset(int keyFile, const void* target, std::int32_t n, void* keyOut) {
    std::int32_t count = n;
    return Position(
        CallForValue(kFnFindAtOffset, keyFile, 0, const_cast<void*>(target), keyOut, &count));
}

std::uint32_t FindFirstKey(int keyFile, void* keyOut) {
    return Position(CallForValue(kFnFindFirstKey, keyFile, 0, nullptr, keyOut));
}

std::uint32_t FindLastKey(int keyFile, void* keyOut) {
    return Position(CallForValue(kFnFindLastKey, keyFile, 0, nullptr, keyOut));
}

// The key searches share one layout: target key in the first pointer slot, output key buffer in
// the second, result position in the value cell (0 if unwritten).
std::uint32_t FindKeyAtOrAfter(int keyFile, const void* target, void* keyOut) {
    return Position(CallForValue(kFnFindAtOrAfter, keyFile, 0, const_cast<void*>(target), keyOut));
}

std::uint32_t FindKeyAfter(int keyFile, const void* target, void* keyOut) {
    return Position(CallForValue(kFnFindAfter, keyFile, 0, const_cast<void*>(target), keyOut));
}

std::uint32_t FindKeyBefore(int keyFile, const void* target, void* keyOut) {
    return Position(CallForValue(kFnFindBefore, keyFile, 0, const_cast<void*>(target), keyOut));
}

std::uint32_t FindKeyAtOrBefore(int keyFile, const void* target, void* keyOut) {
    return Position(CallForValue(kFnFindAtOrBefore, keyFile, 0, const_cast<void*>(target), keyOut));
}

// Packs both bounds into one block: the low key at offset 0 and the high key at
// kCountKeysSecondKey, each keyLength bytes long; a null bound is simply not copied.
std::uint32_t CountKeysBetween(int keyFile, const void* low, const void* high) {
    const std::int32_t keyLength = QueryFileInfo(keyFile, kInfoKeyLength);
    // A failed length query (-1) or a key longer than the first slot gives 0 without calling the
    // engine, since a longer low key would run into the high key's slot.
    if (keyLength < 0 || keyLength > static_cast<std::int32_t>(kCountKeysSecondKey)) return 0;
    std::uint8_t block[kCountKeysBlockSize] = {};
    if (low) std::memcpy(block, low, static_cast<std::size_t>(keyLength));
    if (high) std::memcpy(block + kCountKeysSecondKey, high, static_cast<std::size_t>(keyLength));
    return Position(CallForValue(kFnCountKeysBetween, keyFile, 0, block));
}

// Unlike the searches, the key buffer goes in the second pointer slot with its capacity in the
// length cell, and the status is returned rather than a position.
int ReadCurrentKey(int keyFile, void* keyOut, std::int32_t length) {
    std::int32_t cell = length;
    return Call(kFnReadCurrentKey, keyFile, nullptr, nullptr, keyOut, &cell);
}

// ---- changes ------------------------------------------------------------------

int SetChangeMode(int file, ChangeMode mode) {
    // Works directly on the open file's control block under WithEngine rather than through the
    // dispatcher. The flags go on the host's block, so naming a member file changes its host:
    // Checked clears both flags, Durable sets both, and any other mode sets only wholeChanges.
    return WithEngine([&](EngineInstance& inst) -> int {
        int error = kOk;
        FileControlBlock* fcb = LookupOpenFile(inst, file, &error);
        if (!fcb) return error;
        FileControlBlock& host = *fcb->Host();
        host.wholeChanges = mode != ChangeMode::Checked;
        host.durableChanges = mode == ChangeMode::Durable;
        return kOk;
    });
}

int BeginFileChange(const int* files, int count) {
    return WithEngine([&](EngineInstance& inst) -> int {
        // A change set is already open: only the nesting count grows, and the files given here are
        // ignored.
        if (!inst.changeSet.empty()) {
            ++inst.changeSetNesting;
            return kOk;
        }
        std::vector<FileControlBlock*> hosts;
        for (int i = 0; i < count; ++i) {
            int error = kOk;
            FileControlBlock* fcb = LookupOpenFile(inst, files[i], &error);
            // Any unknown file ends the call with its lookup error before a change set is begun;
            // with count 0 an empty list is passed on.
            if (!fcb) return error;
            hosts.push_back(fcb);
        }
        bool started = false;
        const int rc = BeginChangeSet(inst, hosts, &started);
        // Nesting starts at 1 only when BeginChangeSet actually began a set; otherwise the count
        // is left alone.
        if (rc == kOk && started) inst.changeSetNesting = 1;
        return rc;
    });
}

int EndFileChange() {
    return WithEngine([](EngineInstance& inst) -> int {
        if (inst.changeSetNesting == 0) return kOk;
        // Only the end matching the outermost begin closes the set: Begin, Begin, End, End moves
        // the count 1, 2, 1, 0 and calls EndChangeSet on the last End; an End with the count
        // already at 0 does nothing.
        if (--inst.changeSetNesting > 0) return kOk;
        return EndChangeSet(inst);
    });
}

// ---- file sets (file_set_maintenance.h) ------------------------------------------------

int CreateIsamFileSet(const IsamFileParameters& parameters) {
    // The file number inside the parameters picks the file, narrowed to 16 bits, and the whole
    // parameter block travels by pointer.
    return CallEngine(kFnCreateFileSet, static_cast<std::int16_t>(parameters.file),
                      const_cast<IsamFileParameters*>(&parameters));
}
int RebuildIsamIndexes(const IsamFileParameters& parameters, IndexRebuildForm form) {
    // Any form other than Exclusive or Shared selects the in-place rebuild.
    const std::uint16_t number = form == IndexRebuildForm::Exclusive ? kFnRebuildIndexesExclusive
                                 : form == IndexRebuildForm::Shared  ? kFnRebuildIndexesShared
                                                                     : kFnRebuildIndexesInPlace;
    return CallEngine(number, static_cast<std::int16_t>(parameters.file),
                      const_cast<IsamFileParameters*>(&parameters));
}
int RebuildIsamFileSet(const IsamFileParameters& parameters) {
    return CallEngine(kFnRebuildFileSet, static_cast<std::int16_t>(parameters.file),
                      const_cast<IsamFileParameters*>(&parameters));
}
int CompactIsamFileSet(const IsamFileParameters& parameters) {
    return CallEngine(kFnCompactFileSet, static_cast<std::int16_t>(parameters.file),
                      const_cast<IsamFileParameters*>(&parameters));
}

}  // namespace isam
