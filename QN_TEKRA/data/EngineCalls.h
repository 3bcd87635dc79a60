#pragma once
// The data layer's calls into the storage engine. Each sets the process's
// last ISAM error to 0, makes the engine call, then sets it to the engine's
// error code; each returns what the engine call returns.
//
// The record image (live and deleted records): QN_TEKRA/isam/records.h.
// Besides those, the rebuild reads the marks of a resource record:
//
// | offset | size | meaning                                                 |
// |--------|------|---------------------------------------------------------|
// | 0      | 2    | 0xFE 0xFE: a resource record                            |
// | 2      | 4    | a resource record's length, little-endian               |
#include <cstddef>
#include <cstdint>
#include <string>

#include "QN_TEKRA/isam/engine.h"

namespace tekra {

// The process's last ISAM error: 0 success, -1 record locked by another
// session, -2 deleted record, engine codes otherwise. Unguarded: one thread
// uses the data layer at a time.
std::int16_t& LastIsamError();

// Engine defaults of the files this layer creates.
constexpr int kCreateExtentSize = 10240;
constexpr int kCreateDataFileMode = 0x800;
constexpr int kCreateIndexFileMode = isam::kModeExclusive;
// The answer of a read that found a deleted record.
constexpr int kDeletedRecord = -2;

int CreateDataFile(int file, const std::string& path, std::uint16_t recordLength);
int CreateIndexFile(int keyFile, const std::string& path, int keyLength, int duplicates,
                    int members);
int CreateIndexMember(int hostKeyFile, int keyLength, int duplicates, int member);
int OpenFile(int file, const std::string& path, int fileMode);
int CloseFile(int file);
// The position of a new record, locked by the engine; 0 on error.
std::uint32_t NewRecord(int file);
int FreeRecordAt(int file, std::uint32_t position);
// With `checkDeleted` set, a deleted record (isam::kDeletedRecordMark) answers -2 (and the
// last ISAM error becomes -2).
int ReadRecord(int file, std::uint32_t position, void* buffer, bool checkDeleted);
int WriteRecord(int file, std::uint32_t position, const void* buffer);
std::uint32_t IndexKeyCount(int keyFile);
std::uint32_t IsamRecordCount(int file);
// The record length in an open data file's header; -1 when the file is not
// open. The last ISAM error is left alone.
std::int32_t StoredRecordLength(int file);
// Entries with keys from `low` to `high` (both the index's key length).
std::uint32_t CountKeysInRange(int keyFile, const void* low, const void* high);

// Test seam: the `nth` next call of `call` (1: the very next) answers
// `error` without reaching the engine; later calls go through again.
enum class EngineCallFault { WriteRecord, FreeRecord };
void InjectEngineFault(EngineCallFault call, int nth, int error);
void ClearEngineFaults();

// The two forms of every call of this layer (here and in IndexCalls.h):
// each clears the last ISAM error, makes the engine call and leaves the
// engine's error there. `ErrorCall` runs a call that answers its error code;
// `ValueCall` one that answers a value (a position or count) and leaves its
// error in the engine instance.
template <class Call>
int ErrorCall(Call call) {
    LastIsamError() = 0;
    const int error = call();
    LastIsamError() = static_cast<std::int16_t>(error);
    return error;
}
template <class Call>
std::uint32_t ValueCall(Call call) {
    LastIsamError() = 0;
    const std::uint32_t value = call();
    LastIsamError() = static_cast<std::int16_t>(isam::EngineErrorCode());
    return value;
}

bool IsDeletedRecord(const unsigned char* image, std::size_t length);
bool IsResourceRecord(const unsigned char* image, std::size_t length);
// The stored length of a resource record; 0 for an image too short to hold it.
std::uint32_t ResourceRecordLength(const unsigned char* image, std::size_t length);

}  // namespace tekra
