#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The record lock table of an engine instance: which record positions this
// instance holds locked, in 16 buckets kept in ascending position. On files
// opened shared a write lock also holds the record's lock byte (the lock
// primitive of engine_internal.h), which keeps other processes off.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "QN_TEKRA/isam/instance.h"

namespace isam {

enum LockKind : std::uint8_t { kLockWrite = 2, kLockRead = 4 };
enum LockFlags : std::uint8_t {
    kLockForIsam = 0x01,
    kLockAlreadyHeld = 0x02,  // the byte is locked already: record only
    kLockInTransaction = 0x04,
    kLockOutsideTransaction = 0x08,
};

// One lock: a record of the memory pools' lock-entry class.
struct LockEntry {
    LockEntry* next = nullptr;
    std::int16_t file = 0;
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
    std::uint32_t position = 0;
    bool byteHeld = false;  // this entry took the record's lock byte
};

class LockTable {
  public:
    static constexpr int kBuckets = 16;

    // Entries come from `pools`, which must outlive the table.
    explicit LockTable(MemoryPools& pools);
    ~LockTable();
    LockTable(const LockTable&) = delete;
    LockTable& operator=(const LockTable&) = delete;

    // Bucket of a lock: ((((position >> F) + file) x 11737) + 3731) mod 16,
    // with the shift signed 32-bit and the arithmetic wrapping at 32 bits.
    static int BucketOf(std::uint32_t position, int file, int shift);

    // Records (and for modes 2 and 3 on shared files takes) a lock. Mode 3
    // waits, 2 tries once, other modes only record. kNoLockMemory when no entry
    // can be had; kLockRefused or kLockRegionReached leave no entry.
    int LockRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position, int mode,
                   std::uint8_t flags);
    // Releases the byte lock, then the entry: 0, kUnlockFailed (no such lock or the
    // platform refused).
    int UnlockRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position);
    // Drops the entry but leaves its lock byte to the caller, who frees it:
    // `*byteHeld` says whether there is one. kUnlockFailed: no such lock.
    int ForgetRecord(const FileControlBlock& fcb, std::uint32_t position, bool* byteHeld);
    // 0 when this instance holds a lock of `kind` on the record, else kLockNotHeld.
    int HoldsLock(const FileControlBlock& fcb, int kind, std::uint32_t position) const;
    // Releases every lock of the file.
    int ReleaseFileLocks(EngineInstance& inst, FileControlBlock& fcb, bool force);
    int Count() const;
    // Releases (byte lock, then entry) every lock of any file that `which`
    // selects; the first failure is returned, every selected entry goes.
    int ReleaseWhere(EngineInstance& inst, const std::function<bool(const LockEntry&)>& which);
    // True when a lock that `which` selects is held.
    bool AnyWhere(const std::function<bool(const LockEntry&)>& which) const;
    // True when any lock (of any kind) is held on the record: `AnyWhere` for
    // one record, without a callable on every entry.
    bool HoldsAny(int file, std::uint32_t position) const;
    // The bucket's positions in order (for tests of the ordering).
    std::vector<std::uint32_t> BucketPositions(int bucket) const;

  private:
    // A bucket: singly linked in ascending position, with its tail.
    struct Bucket {
        LockEntry* head = nullptr;
        LockEntry* tail = nullptr;
    };

    LockEntry* Find(int file, std::uint32_t position, int shift);
    void Link(Bucket& bucket, LockEntry* entry);
    // Unlinks the entry behind `before` (null: the head) and frees it.
    void Drop(Bucket& bucket, LockEntry* before, LockEntry* entry);

    MemoryPools& pools_;
    std::array<Bucket, kBuckets> buckets_;
    int held_ = 0;  // entries linked in the buckets
};

}  // namespace isam
