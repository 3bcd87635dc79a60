/*
 * Keeps the record locks held by this engine instance in a fixed array of hashed buckets. Each
 * bucket is a singly linked list sorted by position, with entries drawn from the lock-entry pool.
 * LockRecord adds or updates an entry and, for the trial and wait modes, first takes the record's
 * lock byte in the file. The unlock and release calls drop entries and free any byte they took.
 * held_ counts live entries so HoldsAny can answer at once when nothing is locked.
 */
#include "QN_TEKRA/isam/lock_table.h"

#include <algorithm>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/pool.h"

namespace isam {
namespace {

std::uint8_t StoredKind(int mode) {
    // A wait lock is stored as a write lock, and the alternate read mode as a read lock.
    if (mode == kLockModeWait) return kLockWrite;
    if (mode == kLockModeReadAlt) return kLockRead;
    return static_cast<std::uint8_t>(mode);
}

bool TakesByte(int mode) {
    // Only these two modes lock a byte in the file; other kinds are recorded in the table alone.
    return mode == kLockModeTrial || mode == kLockModeWait;
}

}  // namespace

int LockTable::BucketOf(std::uint32_t position, int file, int shift) {
    // The arithmetic shift by the file's lockHashShift puts positions differing only in the low
    // bits into one bucket, and the file number is added sign-extended from 16 bits.
    const std::int32_t shifted = static_cast<std::int32_t>(position) >> shift;
    std::uint32_t hash = static_cast<std::uint32_t>(shifted) +
                         static_cast<std::uint32_t>(static_cast<std::int16_t>(file));
    hash = hash * 11737u + 3731u;
    return static_cast<int>(hash % kBuckets);
}

LockTable::LockTable(MemoryPools& pools) : pools_(pools) {}

LockTable::~LockTable() {
    for (Bucket& bucket : buckets_) {
        while (bucket.head) Drop(bucket, nullptr, bucket.head);
    }
}

LockEntry* LockTable::Find(int file, std::uint32_t position, int shift) {
    for (LockEntry* entry = buckets_[BucketOf(position, file, shift)].head; entry;
         entry = entry->next) {
        if (entry->file == file && entry->position == position) return entry;
    }
    return nullptr;
}

void LockTable::Link(Bucket& bucket, LockEntry* entry) {
    ++held_;
    // An entry with a position equal to existing ones goes after them, keeping the bucket
    // ascending.
    if (!bucket.head) {
        bucket.head = bucket.tail = entry;
    } else if (bucket.tail->position < entry->position) {
        bucket.tail->next = entry;  // the common case: ascending positions
        bucket.tail = entry;
    } else if (bucket.head->position > entry->position) {
        entry->next = bucket.head;
        bucket.head = entry;
    } else {
        LockEntry* before = bucket.head;
        while (before->next && before->next->position <= entry->position) before = before->next;
        entry->next = before->next;
        before->next = entry;
        if (!entry->next) bucket.tail = entry;
    }
}

void LockTable::Drop(Bucket& bucket, LockEntry* before, LockEntry* entry) {
    if (before) {
        before->next = entry->next;
    } else {
        bucket.head = entry->next;
    }
    // Removing the tail makes its predecessor the tail, or null when the bucket empties.
    if (bucket.tail == entry) bucket.tail = before;
    --held_;
    pools_.Destroy<kPoolLockEntries>(entry);
}

int LockTable::LockRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position,
                          int mode, std::uint8_t flags) {
    const std::uint8_t kind = StoredKind(mode);
    const std::uint8_t scope = inst.lockTransaction ? kLockInTransaction : kLockOutsideTransaction;
    // The already-held flag is not stored; the entry records whether a byte was taken in byteHeld
    // instead.
    const std::uint8_t kept = static_cast<std::uint8_t>((flags & ~kLockAlreadyHeld) | scope);
    auto takeByte = [&]() -> int {
        if (!TakesByte(mode) || (flags & kLockAlreadyHeld)) return kOk;
        // Only mode 3 waits for the byte; the other byte-taking mode tries it once.
        const LockAction action = mode == 3 ? LockAction::Wait : LockAction::Trial;
        return LockFileRegion(inst, fcb, RecordLockNumber(fcb, position), action,
                              LockTarget::Record);
    };
    if (LockEntry* existing = Find(fcb.number, position, fcb.lockHashShift)) {
        if (flags & ~kLockAlreadyHeld) existing->flags |= kLockForIsam;
        existing->flags |= scope;
        if (existing->kind == kind) return inst.eng_errcode;
        // A byte already held for this entry is kept when the kind changes; a byte is taken only
        // if none is held yet.
        if (!existing->byteHeld) {
            const int rc = takeByte();
            if (rc != kOk) return rc;
            existing->byteHeld = TakesByte(mode) && !(flags & kLockAlreadyHeld);
        }
        existing->kind = kind;
        return kOk;
    }
    // The entry is allocated before the byte is taken, so a failed lock only has to return it to
    // the pool.
    LockEntry* entry = pools_.Make<kPoolLockEntries, LockEntry>();
    if (!entry) return kNoLockMemory;
    const int rc = takeByte();
    if (rc != kOk) {
        pools_.Destroy<kPoolLockEntries>(entry);
        return rc;
    }
    entry->file = fcb.number;
    entry->kind = kind;
    entry->flags = kept;
    entry->position = position;
    entry->byteHeld = TakesByte(mode) && !(flags & kLockAlreadyHeld);
    Link(buckets_[BucketOf(position, fcb.number, fcb.lockHashShift)], entry);
    return kOk;
}

int LockTable::ForgetRecord(const FileControlBlock& fcb, std::uint32_t position, bool* byteHeld) {
    *byteHeld = false;
    Bucket& bucket = buckets_[BucketOf(position, fcb.number, fcb.lockHashShift)];
    LockEntry* before = nullptr;
    LockEntry* entry = bucket.head;
    while (entry && !(entry->file == fcb.number && entry->position == position)) {
        before = entry;
        entry = entry->next;
    }
    // byteHeld stays false when no entry matches.
    if (!entry) return kUnlockFailed;
    *byteHeld = entry->byteHeld;
    Drop(bucket, before, entry);
    return kOk;
}

int LockTable::UnlockRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position) {
    bool byteHeld = false;
    const int rc = ForgetRecord(fcb, position, &byteHeld);
    // The file's lock byte is unlocked only when this entry had taken it.
    if (rc != kOk || !byteHeld) return rc;
    return LockFileRegion(inst, fcb, RecordLockNumber(fcb, position), LockAction::Unlock,
                          LockTarget::Record);
}

int LockTable::HoldsLock(const FileControlBlock& fcb, int kind, std::uint32_t position) const {
    const Bucket& bucket = buckets_[BucketOf(position, fcb.number, fcb.lockHashShift)];
    for (const LockEntry* entry = bucket.head; entry; entry = entry->next) {
        if (entry->file == fcb.number && entry->position == position && entry->kind == kind) {
            return kOk;
        }
    }
    return kLockNotHeld;
}

int LockTable::ReleaseFileLocks(EngineInstance& inst, FileControlBlock& fcb, bool) {
    int rc = kOk;
    for (Bucket& bucket : buckets_) {
        LockEntry* before = nullptr;
        // A file's entries can sit in any bucket, so every bucket is walked; before does not move
        // past a dropped entry.
        for (LockEntry* entry = bucket.head; entry;) {
            LockEntry* next = entry->next;
            if (entry->file != fcb.number) {
                before = entry;
                entry = next;
                continue;
            }
            if (entry->byteHeld) {
                const int unlocked =
                    LockFileRegion(inst, fcb, RecordLockNumber(fcb, entry->position),
                                   LockAction::Unlock, LockTarget::Record);
                // The first unlock error is kept, but the remaining entries are still unlocked and
                // dropped.
                if (rc == kOk) rc = unlocked;
            }
            Drop(bucket, before, entry);
            entry = next;
        }
    }
    return rc;
}

int LockTable::ReleaseWhere(EngineInstance& inst,
                            const std::function<bool(const LockEntry&)>& which) {
    int rc = kOk;
    for (Bucket& bucket : buckets_) {
        LockEntry* before = nullptr;
        for (LockEntry* entry = bucket.head; entry;) {
            LockEntry* next = entry->next;
            if (!which(*entry)) {
                before = entry;
                entry = next;
                continue;
            }
            if (entry->byteHeld) {
                int error = kOk;
                FileControlBlock* fcb = LookupOpenFile(inst, entry->file, &error);
                // When the entry's file is no longer open, the lookup error is recorded and the
                // entry is still dropped.
                const int unlocked =
                    fcb ? LockFileRegion(inst, *fcb, RecordLockNumber(*fcb, entry->position),
                                         LockAction::Unlock, LockTarget::Record)
                        : error;
                if (rc == kOk) rc = unlocked;
            }
            Drop(bucket, before, entry);
            entry = next;
        }
    }
    return rc;
}

bool LockTable::AnyWhere(const std::function<bool(const LockEntry&)>& which) const {
    for (const Bucket& bucket : buckets_) {
        for (const LockEntry* entry = bucket.head; entry; entry = entry->next) {
            if (which(*entry)) return true;
        }
    }
    return false;
}

bool LockTable::HoldsAny(int file, std::uint32_t position) const {
    if (held_ == 0) return false;  // the usual read: no lock held at all
    // Without a lockHashShift the bucket cannot be computed, so every bucket is searched.
    for (const Bucket& bucket : buckets_) {
        for (const LockEntry* entry = bucket.head; entry; entry = entry->next) {
            if (entry->file == file && entry->position == position) return true;
        }
    }
    return false;
}

int LockTable::Count() const {
    int count = 0;
    for (const Bucket& bucket : buckets_) {
        // Walks the lists rather than reading held_.
        for (const LockEntry* entry = bucket.head; entry; entry = entry->next) ++count;
    }
    return count;
}

std::vector<std::uint32_t> LockTable::BucketPositions(int bucket) const {
    std::vector<std::uint32_t> positions;
    // Positions come out in the bucket's ascending order.
    for (const LockEntry* entry = buckets_[bucket].head; entry; entry = entry->next) {
        positions.push_back(entry->position);
    }
    return positions;
}

}  // namespace isam
