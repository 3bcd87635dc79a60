// The client entry points: serializer, slots, dispatcher.
#include <cstring>

#include "QN_TEKRA/isam/dispatcher.h"
#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "QN_TEKRA/isam/thread_layer.h"

namespace isam {
namespace {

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
    std::int32_t cell = initial;
    Call(function, file, pointer, &cell, pointer2, length, integer);
    return cell;
}

std::uint32_t Position(std::int32_t cell) {
    return static_cast<std::uint32_t>(cell);
}
std::int32_t Cell(std::uint32_t position) {
    return static_cast<std::int32_t>(position);
}

}  // namespace

int CallEngine(std::uint16_t function, std::int16_t file, void* pointer, std::int32_t* value,
               void* pointer2, std::int32_t* length, std::int32_t integer) {
    return Call(function, file, pointer, value, pointer2, length, integer);
}

int EngineErrorCode() {
    EngineInstance* inst = GetThreadInstance();
    return inst && inst->registered ? inst->eng_errcode : 0;
}

int IsamErrorCode() {
    EngineInstance* inst = GetThreadInstance();
    return inst && inst->registered ? inst->isamError : 0;
}

int StartEngineWithLogon(int indexBuffers, int files, int nodeSectors, int dataBuffers,
                         int userFlags, const char* userId, const char* password,
                         const char* serverName) {
    StartEngineBlock block{};
    block.files = static_cast<std::int16_t>(files);
    block.userFlags = static_cast<std::uint16_t>(userFlags);
    block.indexBuffers = static_cast<std::int16_t>(indexBuffers);
    block.dataBuffers = static_cast<std::int16_t>(dataBuffers);
    block.nodeSectors = static_cast<std::int16_t>(nodeSectors);
    CopyBoundedText(block.userId, sizeof block.userId, userId);
    CopyBoundedText(block.password, sizeof block.password, password);
    CopyBoundedText(block.serverName, sizeof block.serverName, serverName);
    const int registered = RegisterInstance(nullptr);
    if (registered != kOk) return registered;
    // The registration left the serializer taken; the dispatcher gives it back.
    const int rc = DispatchRawFunction(12398, 0, &block, nullptr, nullptr, nullptr, 0);
    if (rc != kOk) {
        eng_acquire(187);
        UnregisterInstance(nullptr);
        eng_release(187);
    }
    return rc;
}

int StartEngine(int indexBuffers, int files, int nodeSectors) {
    return StartEngineWithLogon(indexBuffers, files, nodeSectors, indexBuffers, 33, nullptr,
                                nullptr, nullptr);
}

int StopEngine() {
    return Call(8202, 0);
}

int SetSessionNodeName(const char* nodeName) {
    return Call(8307, 0, const_cast<char*>(nodeName));
}

std::int32_t SetEngineOptions(std::int32_t bits, std::int32_t mode) {
    std::int32_t cell = bits;
    std::int32_t modeCell = mode;
    const int rc = Call(9864, 0, nullptr, &cell, nullptr, &modeCell);
    return rc == kOk ? cell : -1;
}

int FindFreeFileNumbers(int n) {
    std::int32_t block[2] = {-1, n};
    Call(8393, 0, block);
    return block[0];
}

int OpenFileNumber(int file, const char* fileName, int openMode) {
    OpenFileBlock block{};
    block.openMode = static_cast<std::uint16_t>(openMode);
    CopyBoundedText(block.fileName, sizeof block.fileName, fileName);
    return Call(8394, file, &block);
}

int MakeDataFile(int file, const char* fileName, int recordLength, int extentSize, int fileMode) {
    CreateDataBlock block{};
    block.recordLength = static_cast<std::int16_t>(recordLength);
    block.extentSize = static_cast<std::int16_t>(extentSize);
    block.fileMode = static_cast<std::uint16_t>(fileMode);
    CopyBoundedText(block.fileName, sizeof block.fileName, fileName);
    return Call(8332, file, &block);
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
    return Call(8333, file, &block);
}

int DefineIndexMember(int hostFile, int keyLength, int keyType, int duplicates, int member) {
    DefineMemberBlock block{};
    block.keyLength = static_cast<std::int16_t>(keyLength);
    block.keyType = static_cast<std::int16_t>(keyType);
    block.duplicates = static_cast<std::int16_t>(duplicates);
    block.member = static_cast<std::int16_t>(member);
    return Call(142, hostFile, &block);
}

int MakeFileSet(int file, const FileSetBlock* block) {
    return Call(8545, file, const_cast<FileSetBlock*>(block));
}

int CloseFileNumber(int file) {
    return Call(12, file);
}
int DeleteFileNumber(int file) {
    return Call(3, file);
}

int RenameEngineFile(const char* from, const char* to) {
    return Call(36, 0, const_cast<char*>(from), nullptr, const_cast<char*>(to));
}

std::int32_t QueryFileInfo(int file, int selector) {
    return CallForValue(682, file, -1, nullptr, nullptr, nullptr, selector);
}

int SetFileMode(int file, int mode) {
    return Call(1, file, nullptr, nullptr, nullptr, nullptr, mode);
}

int SetHeaderValue(int file, std::int32_t value, int kind) {
    std::int32_t cell = value;
    return Call(728, file, nullptr, &cell, nullptr, nullptr, kind);
}

std::int32_t RecordSerialNumber(int file) {
    return CallForValue(674, file, 0);
}

int GetEngineFileName(int file, char* buffer, int length) {
    std::int32_t cell = length;
    return Call(3147, file, buffer, nullptr, nullptr, &cell, 0);
}

int FlushFileNumber(int file) {
    return Call(8221, file);
}

int MakeTemporaryName(char* buffer, int length) {
    std::int32_t cell = length;
    return Call(11461, 0, buffer, nullptr, nullptr, &cell);
}

std::uint32_t AllocateRecord(int file) {
    return Position(CallForValue(671, file, 0));
}

int WriteRecordAt(int file, std::uint32_t position, const void* record) {
    std::int32_t cell = Cell(position);
    return Call(575, file, const_cast<void*>(record), &cell);
}

int ReadRecordAt(int file, std::uint32_t position, void* record) {
    std::int32_t cell = Cell(position);
    return Call(2622, file, record, &cell);
}

int ReadRecordAtLocked(int file, std::uint32_t position, void* record, int lockBits) {
    std::int32_t cell = Cell(position);
    eng_acquire(2622);
    if (EngineInstance* inst = CurrentInstance()) {
        inst->pendingReadLock =
            static_cast<std::uint8_t>(lockBits & (kReadLockTrial | kReadLockWait));
    }
    return DispatchRawFunction(2622, static_cast<std::int16_t>(file), record, &cell, nullptr,
                               nullptr, 0);
}

int FreeRecord(int file, std::uint32_t position) {
    std::int32_t cell = Cell(position);
    return Call(577, file, nullptr, &cell);
}

std::uint32_t CountActiveRecords(int file) {
    return Position(CallForValue(672, file, 0));
}

int SetRecordLock(int file, int lockMode, std::uint32_t position) {
    std::int32_t cell = Cell(position);
    return Call(716, file, nullptr, &cell, nullptr, nullptr, lockMode);
}

int InsertIndexKey(int keyFile, const void* key, std::uint32_t position, int addMode) {
    std::int32_t cell = Cell(position);
    return Call(642, keyFile, const_cast<void*>(key), &cell, nullptr, nullptr, addMode);
}

int AppendSortedKey(int keyFile, const void* key, std::uint32_t position, int phase) {
    std::int32_t cell = Cell(position);
    return Call(643, keyFile, const_cast<void*>(key), &cell, nullptr, nullptr, phase);
}

int RemoveIndexKey(int keyFile, const void* key, std::uint32_t position) {
    std::int32_t cell = Cell(position);
    return Call(644, keyFile, const_cast<void*>(key), &cell);
}

std::uint32_t RemoveUniqueKey(int keyFile, const void* key) {
    return Position(CallForValue(666, keyFile, 0, const_cast<void*>(key)));
}

std::uint32_t FindEqualKey(int keyFile, const void* key) {
    return Position(CallForValue(667, keyFile, 0, const_cast<void*>(key)));
}

std::uint32_t CountIndexEntries(int keyFile) {
    return Position(CallForValue(673, keyFile, 0));
}

std::uint32_t FindKeyAtOffset(int keyFile, const void* target, std::int32_t n, void* keyOut) {
    std::int32_t count = n;
    return Position(CallForValue(1749, keyFile, 0, const_cast<void*>(target), keyOut, &count));
}

std::uint32_t FindFirstKey(int keyFile, void* keyOut) {
    return Position(CallForValue(19100, keyFile, 0, nullptr, keyOut));
}

std::uint32_t FindLastKey(int keyFile, void* keyOut) {
    return Position(CallForValue(19101, keyFile, 0, nullptr, keyOut));
}

std::uint32_t FindKeyAtOrAfter(int keyFile, const void* target, void* keyOut) {
    return Position(CallForValue(17046, keyFile, 0, const_cast<void*>(target), keyOut));
}

std::uint32_t FindKeyAfter(int keyFile, const void* target, void* keyOut) {
    return Position(CallForValue(17047, keyFile, 0, const_cast<void*>(target), keyOut));
}

std::uint32_t FindKeyBefore(int keyFile, const void* target, void* keyOut) {
    return Position(CallForValue(17048, keyFile, 0, const_cast<void*>(target), keyOut));
}

std::uint32_t FindKeyAtOrBefore(int keyFile, const void* target, void* keyOut) {
    return Position(CallForValue(17049, keyFile, 0, const_cast<void*>(target), keyOut));
}

std::uint32_t CountKeysBetween(int keyFile, const void* low, const void* high) {
    const std::int32_t keyLength = QueryFileInfo(keyFile, 1);
    if (keyLength < 0 || keyLength > static_cast<std::int32_t>(kCountKeysSecondKey)) return 0;
    std::uint8_t block[kCountKeysBlockSize] = {};
    if (low) std::memcpy(block, low, static_cast<std::size_t>(keyLength));
    if (high) std::memcpy(block + kCountKeysSecondKey, high, static_cast<std::size_t>(keyLength));
    return Position(CallForValue(724, keyFile, 0, block));
}

int ReadCurrentKey(int keyFile, void* keyOut, std::int32_t length) {
    std::int32_t cell = length;
    return Call(3517, keyFile, nullptr, nullptr, keyOut, &cell);
}

}  // namespace isam
