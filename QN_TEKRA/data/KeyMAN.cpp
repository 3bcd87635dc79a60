/*
 * Collects index-key insertions and removals for one record, building each key image up front with
 * upper-casing, then applies them to the key files in the order they were added. When an insertion
 * fails, Apply rolls back the entries already applied, in reverse, and records which entry failed.
 * RecordChange separately brackets the data file and its index key files between BeginFileChange
 * and EndFileChange for the lifetime of the object.
 */
#include "QN_TEKRA/data/KeyMAN.h"

#include <algorithm>

#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/IndexCalls.h"
#include "QN_TEKRA/data/KeyImage.h"
#include "platform/window/messagebox.h"

namespace tekra {

int IndexCountOf(const FileDescriptor& descriptor) {
    // Clamps the descriptor's count so that a negative or oversized value cannot index past the
    // arrays.
    return std::clamp<int>(descriptor.indexCount, 0, kMaxIndexes);
}

KeyMAN::KeyMAN(const FileDescriptor& descriptor, const IndexDefinition* indexes)
    : capacity_(2 * static_cast<std::size_t>(IndexCountOf(descriptor))),
      descriptor_(&descriptor),
      indexes_(indexes) {
    entries_.reserve(capacity_);
}

void KeyMAN::ReportError(const std::string& text) {
    platform::MessageBox(text, "", platform::MB_OK);
}

void KeyMAN::AddKeyEntry(KeyEntryKind kind, const unsigned char* image, std::uint32_t position,
                         const IndexDefinition& index) {
    if (entries_.size() >= capacity_) return;
    KeyEntry& entry = entries_.emplace_back();
    entry.kind = kind;
    entry.index = &index;
    entry.position = position;
    entry.verdict =
        static_cast<std::int16_t>(BuildIndexKey(index, image, position, entry.key, true));
}

void KeyMAN::AddKeyEntriesForAllIndexes(KeyEntryKind kind, const unsigned char* image,
                                        std::uint32_t position) {
    if (!indexes_) return;
    for (int i = 0; i < IndexCountOf(*descriptor_); ++i)
        AddKeyEntry(kind, image, position, indexes_[i]);
}

int KeyMAN::Apply() {
    failing_ = -1;
    std::vector<bool> applied(entries_.size(), false);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const KeyEntry& entry = entries_[i];
        if (entry.verdict == 0) continue;
        const int keyFile = entry.index->keyFileNumber;
        if (entry.kind == kRemoveKeyEntry) {
            // A failed removal does not stop Apply; it is marked as not applied, so Undo will not
            // reinsert it.
            applied[i] = RemoveKey(keyFile, entry.key, entry.position) == 0;
            continue;
        }
        const int error = InsertKey(keyFile, entry.key, entry.position);
        if (error != 0) {
            // Only entries before the failing one are undone; the results of the undo calls are
            // ignored.
            Undo(applied, i);
            failing_ = static_cast<int>(i);
            // Set after Undo, because each undo call resets the last error.
            LastIsamError() = static_cast<std::int16_t>(error);
            return error;
        }
        applied[i] = true;
    }
    return 0;
}

void KeyMAN::Undo(const std::vector<bool>& applied, std::size_t failing) {
    // Walks from failing-1 down to 0; a failure at entry 0 undoes nothing.
    for (std::size_t i = failing; i-- > 0;) {
        if (!applied[i]) continue;
        const KeyEntry& entry = entries_[i];
        const int keyFile = entry.index->keyFileNumber;
        if (entry.kind == kRemoveKeyEntry)
            InsertKey(keyFile, entry.key, entry.position);
        else
            RemoveKey(keyFile, entry.key, entry.position);
    }
}

RecordChange::RecordChange(const FileDescriptor& descriptor, const IndexDefinition* indexes) {
    // The clamped index count keeps `count` within the array's 1 + kMaxIndexes slots.
    int files[1 + kMaxIndexes];
    int count = 0;
    files[count++] = descriptor.dataFileNumber;
    for (int i = 0; indexes && i < IndexCountOf(descriptor); ++i)
        files[count++] = indexes[i].keyFileNumber;
    // The destructor ends the change only when this begin returned 0.
    failed_ = isam::BeginFileChange(files, count);
}

RecordChange::~RecordChange() {
    if (failed_ == 0) isam::EndFileChange();
}

const IndexDefinition* KeyMAN::FailingEntryIndex() const {
    // Null after an Apply that succeeded; otherwise the index of the entry whose insertion failed.
    return failing_ < 0 ? nullptr : entries_[static_cast<std::size_t>(failing_)].index;
}

}  // namespace tekra
