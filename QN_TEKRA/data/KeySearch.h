#pragma once
// Key-level searches and walks over one index, and the record-level finds
// built on them (each ends with the record read into the caller's image,
// with the deleted check: byte 0 = 0xFF gives -2).
//
// Every call leaves the engine's error of its last engine call as the last
// ISAM error. Keys are the index's key length in buffers of kMaxKeyLength;
// a null low or high key does not bound the range.
#include <cstdint>

#include "QN_TEKRA/data/DBFile.h"

namespace tekra {

// Search modes of `FindKey` and `SearchKey`.
enum KeySearchMode : int {
    kSearchExact = 0,    // the first key at or after, equal to the given one
    kSearchInRange = 1,  // the first key at or after, inside the range
};

// The first key at or after `key`. Exact mode: accepted when it equals `key`
// by `CompareKeyImages` (a duplicates index matches any position). Other
// modes: accepted inside low/high, then copied over `key`. The record
// position of the key; 0 when none was accepted or on an engine error.
std::uint32_t FindKey(const IndexDefinition& index, unsigned char* key, int mode,
                      const unsigned char* low, const unsigned char* high);
// Builds the key of `image` (position 0, upper-cased) into `key`; searches
// when it passes its null rules or the mode is not exact. The position; 0
// otherwise.
std::uint32_t SearchKey(const unsigned char* image, const IndexDefinition& index,
                        unsigned char* key, int mode, const unsigned char* low,
                        const unsigned char* high);
// The key after `key` (with `wrap`, the first key when there is none); a
// key outside low/high ends the walk. The found key is copied over `key`.
// The position; 0 when none or on an engine error.
std::uint32_t StepNextKey(const IndexDefinition& index, unsigned char* key, bool wrap,
                          const unsigned char* low, const unsigned char* high);
// The mirror: the key before, and the last key on wrap.
std::uint32_t StepPrevKey(const IndexDefinition& index, unsigned char* key, bool wrap,
                          const unsigned char* low, const unsigned char* high);
// With a low key, the first key at or after it, accepted in range; without,
// the index's first key. The key found goes to `keyOut`. The position or 0.
std::uint32_t FirstKeyInRange(const IndexDefinition& index, const unsigned char* low,
                              const unsigned char* high, unsigned char* keyOut);
// With a high key, the last key at or before it, accepted in range; without,
// the index's last key.
std::uint32_t LastKeyInRange(const IndexDefinition& index, const unsigned char* low,
                             const unsigned char* high, unsigned char* keyOut);

// `SearchKey` of `image`; then, unless `noLock`, `LockRecordWithRetry` (mode
// 2) at the found position; then the record is read into `image`. The last
// ISAM error is the read's result, or -1 when the lock failed. The position
// when the read was made (also for a deleted record, -2, and when the lock
// failed); 0 when nothing was found or the read failed. A lock taken for a
// read that failed (a deleted record included) is released again.
std::uint32_t FindAndReadRecord(unsigned char* image, int dataFile, const IndexDefinition& index,
                                bool noLock, int mode, const unsigned char* low,
                                const unsigned char* high);
// The first / last key in range, then the read: the position when the read
// was made (also -2), else 0.
std::uint32_t FindFirstRecord(unsigned char* image, int dataFile, const IndexDefinition& index,
                              const unsigned char* low, const unsigned char* high);
std::uint32_t FindLastRecord(unsigned char* image, int dataFile, const IndexDefinition& index,
                             const unsigned char* low, const unsigned char* high);
// The walks of `FindNext` / `FindPrev`: from the key of `image` at
// `position` (so a duplicates index goes on after this very record), step
// key by key, skipping entries whose record cannot be read (or is deleted)
// and entries whose record no longer carries that key. The position of the
// first record that matches its entry, read into `image`; 0 when the walk
// leaves the range or the index, or, with wrap, comes round past its
// starting key (the last ISAM error is then 0).
std::uint32_t StepAndReadNext(unsigned char* image, int dataFile, std::uint32_t position,
                              const IndexDefinition& index, bool wrap, const unsigned char* low,
                              const unsigned char* high);
std::uint32_t StepAndReadPrev(unsigned char* image, int dataFile, std::uint32_t position,
                              const IndexDefinition& index, bool wrap, const unsigned char* low,
                              const unsigned char* high);

}  // namespace tekra
