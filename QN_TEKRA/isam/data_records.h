#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// Data record operations behind the record calls (kFnAllocateRecord,
// kFnWriteRecord, kFnReadRecord, kFnFreeRecord, kFnCountActive,
// kFnCountEntries, kFnRecordLock). Each expects the serializer held and
// answers an error code.
//
// The record image. A fixed-length data file holds records of its record
// length from `FirstRecordOffset`(record length) on, at whole record lengths.
// The engine reads and writes whole images and looks only at the first 5
// bytes, and only of records on the deleted chain; the data layer keeps byte
// 0 to 0 in a live record and stores no field in bytes 1-4:
//
// clang-format off
// | offset | size | type | live record                 | deleted record                                  |
// |--------|------|------|-----------------------------|-------------------------------------------------|
// | 0      | 1    | u8   | 0x00                        | kDeletedRecordMark (0xFF)                       |
// | 1      | 4    | u32  | not used by the fields      | next deleted record (LE), 0 = end of the chain  |
// | 5      | ...  | raw  | the fields                  | the old bytes, unchanged                        |
// clang-format on
#include <cstdint>

#include "QN_TEKRA/isam/instance.h"

namespace isam {

// 0, kRecordPositionZero or kBeyondEnd (below the first record, not on a record boundary,
// or beyond the logical end after re-reading the header).
int CheckRecordPosition(FileControlBlock& fcb, std::uint32_t position);
// A position for a new record, locked (kind 2) by this instance: the top of
// the deleted chain, else behind the logical end. 0 with the error in
// `*error` (kSerialWraps, kChainTopNotDeleted, kLockRefused ...); the disk
// header is then unchanged.
std::uint32_t NewRecordPosition(EngineInstance& inst, FileControlBlock& fcb, int* error);
// Pushes a record on the deleted chain and unlocks it: kAlreadyDeleted when
// it is deleted already, kLockNotHeld when lock checking wants a write lock
// not held.
int ReleaseRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position);
int WriteRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position,
                const void* record);
// Reads a whole record; with `lockBits` (ReadLockBits) it write-locks the
// record first (trial or waiting) and unlocks it again when the read fails.
int ReadRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position, void* record,
               int lockBits);
int SetRecordLockMode(EngineInstance& inst, FileControlBlock& fcb, int mode,
                      std::uint32_t position);
// Active records (data file) or key entries (index): kWrongFileKind for the
// wrong kind.
int HeaderCount(FileControlBlock& fcb, bool wantIndex, std::uint32_t* count);

}  // namespace isam
