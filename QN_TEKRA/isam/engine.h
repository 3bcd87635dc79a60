#pragma once
// The storage engine's client interface: every entry point takes the
// engine's serializer, packs its arguments into the call's slots (a parameter
// block where they do not fit) and hands them to the one dispatcher.
//
// Entry points answer an error code (0 = success), or the value they produce
// (a record position, count or file number) with the error left in the
// calling thread's instance (`EngineErrorCode()`). A thread must register an
// instance (`StartEngine` does) before any other call; without one, calls
// answer 129.
#include <cstdint>

namespace isam {

struct FileSetBlock;

// Raw call of a function number with its slots (tests and the few callers of
// numbers without an entry point of their own, which end with 170).
int CallEngine(std::uint16_t function, std::int16_t file, void* pointer = nullptr,
               std::int32_t* value = nullptr, void* pointer2 = nullptr,
               std::int32_t* length = nullptr, std::int32_t integer = 0);

// `eng_errcode` of the calling thread's instance (0 without one).
int EngineErrorCode();
// The ISAM error of the calling thread's instance.
int IsamErrorCode();

// ---- thread layer and start -------------------------------------------
int InitEngineThreads(int maxThreads, int mode);  // 0 or 125
int TermEngineThreads();
// Registers the calling thread's instance and starts the engine. 518 when
// the thread is registered already; 454 for flag 0x800; 125 when started;
// 11 for no node sectors or a negative file count; 10 without memory. A
// failed start unregisters the instance again.
int StartEngineWithLogon(int indexBuffers, int files, int nodeSectors, int dataBuffers,
                         int userFlags, const char* userId, const char* password,
                         const char* serverName);
// Data buffers = index buffers, flags 33.
int StartEngine(int indexBuffers, int files, int nodeSectors);
// Closes every file and stops: 0, or 410 when not started.
int StopEngine();
int SetSessionNodeName(const char* nodeName);
// Option bits (mode 0 clear, 1 replace, 2 set, 3 read, 4 option value): the
// bits after the change, or -1 with 116.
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
// errors (540, 107, 124, 608) or the first create or define error, after
// which every file the call made is closed again.
int MakeFileSet(int file, const FileSetBlock* block);
int CloseFileNumber(int file);
// Closes and deletes a file opened exclusively (56 shared, 55 refused).
int DeleteFileNumber(int file);
// Renames a file no one holds open; never replaces a target (67).
int RenameEngineFile(const char* from, const char* to);
// Attribute by selector; -1 on error (116 for an unknown selector).
std::int32_t QueryFileInfo(int file, int selector);
int SetFileMode(int file, int mode);
int SetHeaderValue(int file, std::int32_t value, int kind);
// Record serial number of a data file (raised first with option 0x80000).
std::int32_t RecordSerialNumber(int file);
int GetEngineFileName(int file, char* buffer, int length);
int FlushFileNumber(int file);  // -1: every open file
// A temporary name into `buffer` (in: the base, may be empty).
int MakeTemporaryName(char* buffer, int length);

// ---- data records -------------------------------------------------------
// Lock request bits a read may carry.
constexpr int kReadLockTrial = 0x04;
constexpr int kReadLockWait = 0x20;

// Position of a new record, locked; 0 on error.
std::uint32_t AllocateRecord(int file);
int WriteRecordAt(int file, std::uint32_t position, const void* record);
int ReadRecordAt(int file, std::uint32_t position, void* record);
// A read that locks the record first (bits kReadLockTrial / kReadLockWait).
int ReadRecordAtLocked(int file, std::uint32_t position, void* record, int lockBits);
int FreeRecord(int file, std::uint32_t position);
std::uint32_t CountActiveRecords(int file);
// Mode 0 unlocks, 18 frees every lock of the file; 2 trial, 3 waiting, 4 read.
int SetRecordLock(int file, int lockMode, std::uint32_t position);

// ---- index keys ---------------------------------------------------------
int InsertIndexKey(int keyFile, const void* key, std::uint32_t position, int addMode);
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

}  // namespace isam
