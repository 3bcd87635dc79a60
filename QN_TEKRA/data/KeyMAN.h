#pragma once
// `KeyMAN`, the key manager: collects the index-key additions and removals
// of one record operation and applies them in order; when an addition
// fails it undoes what it applied, newest first.
//
// Key entry:
//
// | member   | size | meaning                                               |
// |----------|------|-------------------------------------------------------|
// | kind     | 4    | 0 add the key, 1 remove it                            |
// | index    | ptr  | the index definition                                  |
// | key      | 128  | the key image                                         |
// | verdict  | 2    | 1 when the key passes its null rules (belongs in the  |
// |          |      | index); entries with verdict 0 are never applied      |
// | position | 4    | the record position                                   |
//
// One manager lives for one `Add`, `Update`, `Delete` or stale-key cleanup
// on the caller's stack.
#include <cstdint>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBFile.h"

namespace tekra {

enum KeyEntryKind : std::int32_t { kAddKeyEntry = 0, kRemoveKeyEntry = 1 };

struct KeyEntry {
    std::int32_t kind = kAddKeyEntry;
    const IndexDefinition* index = nullptr;
    unsigned char key[kMaxKeyLength] = {};
    std::int16_t verdict = 0;
    std::uint32_t position = 0;
};

class KeyMAN {
  public:
    // An empty list with room for one removal and one addition per index of
    // the file.
    KeyMAN(const FileDescriptor& descriptor, const IndexDefinition* indexes);
    virtual ~KeyMAN() = default;
    KeyMAN(const KeyMAN&) = delete;
    KeyMAN& operator=(const KeyMAN&) = delete;

    // Shows `text` in an OK box without caption.
    virtual void ReportError(const std::string& text);

    // Appends the entry of the image's key for `index` at `position`
    // (upper-cased) with its null-rule verdict; nothing when the list is full.
    void AddKeyEntry(KeyEntryKind kind, const unsigned char* image, std::uint32_t position,
                     const IndexDefinition& index);
    // One entry per index of the file, in index order.
    void AddKeyEntriesForAllIndexes(KeyEntryKind kind, const unsigned char* image,
                                    std::uint32_t position);

    // Applies the entries in order. A removal whose key does not belong in
    // its index is skipped; its failure does not stop the walk. An addition
    // whose key does not belong is skipped. When an addition fails, every
    // entry applied before it is undone, newest first (a removed key is
    // inserted again, an added key removed), the failing entry is
    // remembered, and the addition's engine error is returned (also left as
    // the last ISAM error). 0 when every entry was applied.
    int Apply();
    // The index of the entry whose addition failed; null when none failed.
    const IndexDefinition* FailingEntryIndex() const;

    int EntryCount() const { return static_cast<int>(entries_.size()); }
    const KeyEntry& EntryAt(int i) const { return entries_[static_cast<std::size_t>(i)]; }

  private:
    void Undo(const std::vector<bool>& applied, std::size_t failing);

    std::vector<KeyEntry> entries_;
    int failing_ = -1;
    std::size_t capacity_;
    const FileDescriptor* descriptor_;
    const IndexDefinition* indexes_;
};

// One change of a record with its keys, for the life of the object: the
// data file and its index file change whole or not at all, whatever
// instruction the workstation dies at (isam::BeginFileChange). `Failed()`:
// the engine's error when the files could not be taken (nothing changed).
class RecordChange {
  public:
    RecordChange(const FileDescriptor& descriptor, const IndexDefinition* indexes);
    ~RecordChange();
    RecordChange(const RecordChange&) = delete;
    RecordChange& operator=(const RecordChange&) = delete;
    int Failed() const { return failed_; }

  private:
    int failed_ = 0;
};

// Indexes of a file, within 0 and kMaxIndexes.
int IndexCountOf(const FileDescriptor& descriptor);

}  // namespace tekra
