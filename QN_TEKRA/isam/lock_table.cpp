#include "QN_TEKRA/isam/lock_table.h"

#include <algorithm>

#include "QN_TEKRA/isam/engine_internal.h"

namespace isam {
namespace {

std::uint8_t StoredKind(int mode) {
    if (mode == 3) return kLockWrite;
    if (mode == 11) return kLockRead;
    return static_cast<std::uint8_t>(mode);
}

bool TakesByte(int mode) {
    return mode == 2 || mode == 3;
}

}  // namespace

int LockTable::BucketOf(std::uint32_t position, int file, int shift) {
    const std::int32_t shifted = static_cast<std::int32_t>(position) >> shift;
    std::uint32_t hash = static_cast<std::uint32_t>(shifted) +
                         static_cast<std::uint32_t>(static_cast<std::int16_t>(file));
    hash = hash * 11737u + 3731u;
    return static_cast<int>(hash % kBuckets);
}

LockEntry* LockTable::Find(int file, std::uint32_t position, int shift) {
    auto& bucket = buckets_[BucketOf(position, file, shift)];
    for (LockEntry& entry : bucket) {
        if (entry.file == file && entry.position == position) return &entry;
    }
    return nullptr;
}

int LockTable::LockRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position,
                          int mode, std::uint8_t flags) {
    const std::uint8_t kind = StoredKind(mode);
    const std::uint8_t kept =
        static_cast<std::uint8_t>((flags & ~kLockAlreadyHeld) | kLockOutsideTransaction);
    auto takeByte = [&]() -> int {
        if (!TakesByte(mode) || (flags & kLockAlreadyHeld)) return kOk;
        const LockAction action = mode == 3 ? LockAction::Wait : LockAction::Trial;
        return LockFileRegion(inst, fcb, RecordLockNumber(fcb, position), action,
                              LockTarget::Record);
    };
    if (LockEntry* existing = Find(fcb.number, position, fcb.lockHashShift)) {
        if (flags & ~kLockAlreadyHeld) existing->flags |= kLockForIsam;
        existing->flags |= kLockOutsideTransaction;
        if (existing->kind == kind) return inst.eng_errcode;
        if (!existing->byteHeld) {
            const int rc = takeByte();
            if (rc != kOk) return rc;
            existing->byteHeld = TakesByte(mode) && !(flags & kLockAlreadyHeld);
        }
        existing->kind = kind;
        return kOk;
    }
    const int rc = takeByte();
    if (rc != kOk) return rc;
    LockEntry entry;
    entry.file = fcb.number;
    entry.kind = kind;
    entry.flags = kept;
    entry.position = position;
    entry.byteHeld = TakesByte(mode) && !(flags & kLockAlreadyHeld);
    auto& bucket = buckets_[BucketOf(position, fcb.number, fcb.lockHashShift)];
    if (bucket.empty() || bucket.back().position < position) {
        bucket.push_back(entry);  // the common case: ascending positions
    } else {
        auto at =
            std::upper_bound(bucket.begin(), bucket.end(), position,
                             [](std::uint32_t p, const LockEntry& e) { return p < e.position; });
        bucket.insert(at, entry);
    }
    return kOk;
}

int LockTable::UnlockRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position) {
    auto& bucket = buckets_[BucketOf(position, fcb.number, fcb.lockHashShift)];
    auto it = std::find_if(bucket.begin(), bucket.end(), [&](const LockEntry& e) {
        return e.file == fcb.number && e.position == position;
    });
    if (it == bucket.end()) return kUnlockFailed;
    int rc = kOk;
    if (it->byteHeld) {
        rc = LockFileRegion(inst, fcb, RecordLockNumber(fcb, position), LockAction::Unlock,
                            LockTarget::Record);
    }
    bucket.erase(it);
    return rc;
}

int LockTable::HoldsLock(const FileControlBlock& fcb, int kind, std::uint32_t position) const {
    const auto& bucket = buckets_[BucketOf(position, fcb.number, fcb.lockHashShift)];
    for (const LockEntry& entry : bucket) {
        if (entry.file == fcb.number && entry.position == position && entry.kind == kind) {
            return kOk;
        }
    }
    return kLockNotHeld;
}

int LockTable::ReleaseFileLocks(EngineInstance& inst, FileControlBlock& fcb, bool) {
    int rc = kOk;
    for (auto& bucket : buckets_) {
        for (auto it = bucket.begin(); it != bucket.end();) {
            if (it->file != fcb.number) {
                ++it;
                continue;
            }
            if (it->byteHeld) {
                const int unlocked = LockFileRegion(inst, fcb, RecordLockNumber(fcb, it->position),
                                                    LockAction::Unlock, LockTarget::Record);
                if (rc == kOk) rc = unlocked;
            }
            it = bucket.erase(it);
        }
    }
    return rc;
}

int LockTable::Count() const {
    int count = 0;
    for (const auto& bucket : buckets_) count += static_cast<int>(bucket.size());
    return count;
}

std::vector<std::uint32_t> LockTable::BucketPositions(int bucket) const {
    std::vector<std::uint32_t> positions;
    for (const LockEntry& entry : buckets_[bucket]) positions.push_back(entry.position);
    return positions;
}

}  // namespace isam
