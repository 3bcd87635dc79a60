#pragma once
// The data layer's key-level and record-lock calls into the storage engine.
// Each sets the process's last ISAM error to 0, makes the engine call, then
// sets it to the engine's error code; each returns what the engine call
// returns (an error code, or a record position with 0 for none).
//
// Key buffers are the index's key length (a duplicates key with its 4
// position bytes); found keys are copied into `keyOut`.
#include <cstdint>

#include "QN_TEKRA/isam/engine.h"

namespace tekra {

int InsertKey(int keyFile, const void* key, std::uint32_t position);
int RemoveKey(int keyFile, const void* key, std::uint32_t position);
std::uint32_t FirstKey(int keyFile, void* keyOut);
std::uint32_t LastKey(int keyFile, void* keyOut);
std::uint32_t KeyAtOrAfter(int keyFile, const void* target, void* keyOut);
std::uint32_t KeyAfter(int keyFile, const void* target, void* keyOut);
std::uint32_t KeyBefore(int keyFile, const void* target, void* keyOut);
std::uint32_t KeyAtOrBefore(int keyFile, const void* target, void* keyOut);
// `lockMode`: isam::kLockModeRelease unlocks, isam::kLockModeTrial tries once to lock.
int RecordLock(int file, int lockMode, std::uint32_t position);

}  // namespace tekra
