#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The engine's maintenance of whole file sets (a data file with its index
// files, described by an ISAM file definition): creating the files of a
// definition, rebuilding a file set's indexes, rebuilding it with a listing or
// an automatic purge of rejected records, compacting a data file and
// re-indexing it, and closing every file of the instance. The handlers are
// reached through the dispatcher by their function numbers; the entry forms
// below call them with a parameter record (isam_layer.h).
//
// The parameter record's file number is the data file's; index i of the
// definition has file number data file + 1 + i. An index with member number 0
// (and always the first) has an index file of its own; the others are the
// following members of the index file before them.
//
// Compaction copies the active records into a new file beside the data file
// and puts it in the data file's place with one replacing rename once the copy
// is complete and flushed: the original is never deleted first, and a failed
// copy leaves it as it was. The copy carries the compacted mark ('c') until
// its indexes are rebuilt.
//
// Packed definition block (`PackFileDefinition`), zero-filled first, numbers
// little-endian:
//
// | part                 | size           | contents                                   |
// |----------------------|----------------|--------------------------------------------|
// | definition           | 36             | the definition record's first 32 bytes     |
// | per index            | 32 x indexes   | the index record (below)                   |
// | segments             | 6 x segments   | offset, length, mode (16-bit each)         |
// | base name            | length + 1     | with its terminator                        |
// | two text fields      | 2 x 64         | zero (the definition carries no such text) |
// | per index, optional  | ...            | name text + 0, own file name + 0, the      |
// |                      |                | 512-byte table, a 4-byte pad byte field    |
// | two text fields      | 2 x 8          | the data and index extensions              |
//
// Definition record (32 bytes): data file i16 @0, record length i16 @2,
// extent i16 @4, mode u16 @6, indexes i16 @8, flags u16 @10, segments in all
// i16 @12, rest 0. Index record (32 bytes): key length i16 @0, key type i16
// @2, duplicates i16 @4, segments i16 @6, member i16 @8, part bits u8 @10
// (0x01 name text, 0x02 own file name, 0x04 table, 0x08 pad byte), null flags
// u8 @11, null byte u8 @12, rest 0. The size is 181 + 32 x indexes + 6 x
// segments + base-name length + the lengths of the optional parts.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QN_TEKRA/isam/dispatcher.h"
#include "QN_TEKRA/isam/function_numbers.h"
#include "QN_TEKRA/isam/isam_layer.h"

namespace isam {

// File-number field values of a file-set rebuild (8542).
constexpr int kRebuildPurge = -101;
constexpr int kRebuildPurgeAllHeaders = -200;
constexpr int kRebuildAllHeaders = -99;
// Open mode of the purge's file set: exclusive, stays open, mirror not needed.
constexpr std::uint16_t kPurgeOpenMode = kModeStayOpen | kModeAcceptMissingMirror;
// Member count argument of `UpdateIndexHeader` that leaves the count alone.
constexpr int kKeepMemberCount = 0x8000;
constexpr int kFileSetMostIndexes = 32;
constexpr int kPackedFixedSize = 181;
constexpr int kPackedIndexSize = 32;
constexpr std::uint8_t kBlankPad = ' ';

// Forms of the index rebuild.
enum class IndexRebuildForm { Exclusive, Shared, InPlace };

// ---- handlers (function numbers of the dispatcher) -----------------------------
int HandleCreateFileSet(EngineInstance& inst, CallArgs& args);
int HandleRebuildIndexesExclusive(EngineInstance& inst, CallArgs& args);
int HandleRebuildIndexesShared(EngineInstance& inst, CallArgs& args);
int HandleRebuildIndexesInPlace(EngineInstance& inst, CallArgs& args);
int HandleRebuildFileSet(EngineInstance& inst, CallArgs& args);
int HandleCompactFileSet(EngineInstance& inst, CallArgs& args);
int HandleSetIndexPadByte(EngineInstance& inst, CallArgs& args);
int HandleCloseAllFiles(EngineInstance& inst, CallArgs& args);
int HandleClearError(EngineInstance& inst, CallArgs& args);
// 1702: 401 in `eng_errcode`, the call answers 0.
int HandleNotAvailableAnswerZero(EngineInstance& inst, CallArgs& args);

// ---- the operations -------------------------------------------------------------
int CreateFileSet(EngineInstance& inst, const IsamFileParameters& parameters);
int RebuildFileSetIndexes(EngineInstance& inst, const IsamFileParameters& parameters,
                          IndexRebuildForm form);
int RebuildFileSet(EngineInstance& inst, const IsamFileParameters& parameters);
int CompactFileSet(EngineInstance& inst, const IsamFileParameters& parameters);
int CloseAllFiles(EngineInstance& inst);

// One data file's compaction into `temporaryPath` and the replacing rename.
int CompactDataFile(EngineInstance& inst, int file, const std::string& path,
                    const std::string& temporaryPath, int recordLength, int extentSize, int mode);
// Copies the active records of the open data file `source` into the open data
// file `target`, made afresh for the copy and opened exclusively: 0, 120 (a
// variable-length file, a shared target or one with deleted records), 48 or
// a transfer error. The records are read and written in blocks; the copy ends
// as record-by-record adds would leave it, byte for byte.
int CopyActiveRecords(EngineInstance& inst, FileControlBlock& source, FileControlBlock& target,
                      int recordLength);
// The purge of a file-set rebuild: opens the set (`def` at `dataFile`) and,
// for each of the `expected` entries of the rejected-record file, removes the
// record's keys (keys not there are passed over) and marks it deleted. 0, or
// 651 with its status line (an entry whose length is not the record length
// or whose position is off the file's slots is damaged: nothing of it is
// used); 454 for a variable-length file.
int PurgeRejectedRecords(EngineInstance& inst, const IsamFileParameters& parameters,
                         const IsamFileDefinition& def, int dataFile, const std::string& rejectName,
                         long expected);
// Brings an open index file's header in line with its definition (key length,
// duplicates and key type must agree: 608 otherwise); the pad byte and, unless
// `memberCount` is kKeepMemberCount, the member count.
int UpdateIndexHeader(EngineInstance& inst, bool enabled, const IsamIndexDefinition& index,
                      int file, int memberCount);
// 62 shared or read-only, 401 for a file other than an index.
int SetIndexPadByte(EngineInstance& inst, int file, const char* pad);

// The folder of a path: up to and including its last "\", "/" or ":"; empty
// without one.
std::string FolderOfPath(const std::string& path);
// Moves each index's own file name that lies in the folder of the base name
// into the folder of `path`. False when nothing changed (no such name, or
// `path` has no folder).
bool SetFileSetFolder(IsamFileDefinition* definition, const std::string& path);

// The packed definition block: 0, 197 (no memory) or 198 (no indexes, or more
// than the definition lists).
int PackFileDefinition(const IsamFileDefinition& definition, int indexCount,
                       const char* dataExtension, const char* indexExtension,
                       std::vector<std::uint8_t>* block);
int UnpackFileDefinition(const std::vector<std::uint8_t>& block, IsamFileDefinition* definition,
                         std::string* dataExtension, std::string* indexExtension);

// Structure member types: padding that aligns a field at `offset` (types 0, 2
// and 4 need none), and the in-place byte swap of a value (1 when swapped).
int AlignmentPadding(int offset, int type, int size);
int SwapByType(int type, std::uint8_t* bytes);
// Keeps a 512-byte block (an alternate collating table) with an index file.
int StoreFileBlock(EngineInstance& inst, int file, const std::uint8_t* block);

// Entry forms by parameter record (outside the dispatcher).
int CreateIsamFileSet(const IsamFileParameters& parameters);
int RebuildIsamIndexes(const IsamFileParameters& parameters, IndexRebuildForm form);
int RebuildIsamFileSet(const IsamFileParameters& parameters);
int CompactIsamFileSet(const IsamFileParameters& parameters);

// Test seam: called after each copied record with the count so far; an error
// it returns ends the copy with that error.
void SetCompactionCopyFault(std::function<int(long copied)> fault);

}  // namespace isam
