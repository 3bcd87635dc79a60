// Data records: new positions (reusing the deleted-record chain first),
// releases, whole-record transfers, record locks and the header counts. The
// record image: data_records.h.
#include "QN_TEKRA/isam/data_records.h"

#include <vector>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/lock_table.h"

namespace isam {
namespace {

bool LockChecking(const FileControlBlock& fcb) {
    const FileControlBlock* host = fcb.host ? fcb.host : &fcb;
    return host->IsShared() && (host->mode & kModeLockChecking);
}

// A link of the chain: 0, or a record position inside the logical end.
bool ValidChainPosition(const FileHeader& h, std::uint32_t position) {
    const std::uint32_t length = h.recordLength;
    return position >= FirstRecordOffset(length) && position % length == 0 &&
           static_cast<std::uint64_t>(position) + length <= h.LogicalEnd();
}

// Takes the header lock for a caller that holds lock byte `held` (a node it
// changed): while the header lock is free at once, `held` stays for the two
// to go together; when another process has it, `held` goes first, so that
// nobody waits on it meanwhile. `*kept`: whether `held` is still held.
int LockHeaderHolding(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t held, bool* kept) {
    *kept = false;
    if (held == kNoHeldLock) return LockHeaderInChange(inst, fcb);
    if (HeaderInChange(fcb)) {
        *kept = true;
        return kOk;
    }
    const int tried =
        LockFileRegion(inst, fcb, HeaderLockNumber(fcb), LockAction::Trial, LockTarget::Record);
    if (tried == kOk) {
        *kept = true;
        return kOk;
    }
    LockFileRegion(inst, fcb, held, LockAction::Unlock, LockTarget::Node);
    return tried == kLockRefused ? LockHeader(inst, fcb) : tried;
}

// Runs `body` under the header lock with a fresh copy of the lead bytes; on
// failure the block's header is put back, so the disk and the copy agree.
// `held`: a lock byte of the caller's, freed with the header lock (or before
// it, see LockHeaderHolding). `body` may name a byte it frees itself: it is
// read when the header lock goes.
template <typename Body>
int UnderHeaderLock(EngineInstance& inst, FileControlBlock& fcb, Body body,
                    const std::uint32_t& held = kNoHeldLock) {
    const bool callerHeld = held != kNoHeldLock;
    bool keptHeld = false;
    int rc = LockHeaderHolding(inst, fcb, held, &keptHeld);
    if (rc != kOk) return rc;
    rc = RefreshHeaderLead(fcb);
    const FileHeader kept = fcb.header;
    if (rc == kOk) rc = body();
    if (rc == kOk) rc = MarkFileChanged(fcb);
    if (rc == kOk) rc = WriteHeaderLeadPublishing(fcb);
    if (rc != kOk) fcb.header = kept;
    UnlockHeaderWith(inst, fcb, callerHeld && !keptHeld ? kNoHeldLock : held);
    return rc;
}

}  // namespace

int CheckUpdatable(const FileControlBlock& fcb) {
    const FileControlBlock* host = fcb.host ? fcb.host : &fcb;
    if (host->IsReadOnly()) return kReadOnly;
    if (fcb.refuseChanges || host->refuseChanges) return kChangesRefused;
    if (host->header.modeWord & kModeTransactions) return kNeedsTransactions;
    return kOk;
}

std::uint32_t GrowFile(EngineInstance& inst, FileControlBlock& host, std::uint32_t unit, bool align,
                       int* error, bool fillLater) {
    FileHeader& h = host.header;
    // The ends are stored less one: a damaged 0xFFFFFFFF must not wrap to 0,
    // which would place the new item over the header.
    std::uint64_t position = std::uint64_t{h.logicalEndLess1} + 1;
    if (align) position = (position + unit - 1) / unit * unit;
    const std::uint64_t logicalEnd = position + unit;
    if (logicalEnd > 0xFFFFFFFFull) {
        *error = kEndWraps;
        return 0;
    }
    const std::uint64_t oldPhysical = std::uint64_t{h.physicalEndLess1} + 1;
    // Space up to the logical end is always allocated: a logical end beyond the
    // physical one is a damaged header, whose gap would be filled (up to 4 GB).
    if (position > oldPhysical) {
        *error = kBadHeader;
        return 0;
    }
    if (logicalEnd > oldPhysical) {
        const std::uint64_t extent = h.extentSize;
        std::uint64_t physical = logicalEnd;
        if (extent > unit) {
            physical = oldPhysical < extent ? extent : oldPhysical + extent;
            while (physical < logicalEnd) physical += extent;
        }
        if (physical > 0xFFFFFFFFull) physical = logicalEnd;
        const int rc = fillLater ? kOk : FillNewSpace(inst, host, oldPhysical, physical);
        if (rc != kOk) {
            if (host.header.modeWord & kModeAdjustExtent) {
                *error = rc;
                return 0;
            }
            physical = logicalEnd;
        }
        h.physicalEndLess1 = static_cast<std::uint32_t>(physical - 1);
    }
    h.logicalEndLess1 = static_cast<std::uint32_t>(logicalEnd - 1);
    return static_cast<std::uint32_t>(position);
}

int AddToHeaderCount(EngineInstance& inst, FileControlBlock& fcb, int delta, std::uint32_t held) {
    return UnderHeaderLock(
        inst, fcb,
        [&] {
            fcb.header.count += static_cast<std::uint32_t>(delta);
            return kOk;
        },
        held);
}

int CheckRecordPosition(FileControlBlock& fcb, std::uint32_t position) {
    if (position == 0) return kRecordPositionZero;
    const std::uint32_t length = fcb.header.recordLength;
    auto inside = [&] {
        return position >= FirstRecordOffset(length) && position % length == 0 &&
               static_cast<std::uint64_t>(position) + length <= fcb.header.LogicalEnd();
    };
    if (inside()) return kOk;
    const int rc = RefreshHeaderLead(fcb);
    if (rc != kOk) return rc;
    return inside() ? kOk : kBeyondEnd;
}

std::uint32_t NewRecordPosition(EngineInstance& inst, FileControlBlock& fcb, int* error) {
    *error = fcb.IsIndex() ? kWrongFileKind : CheckUpdatable(fcb);
    if (*error != kOk) return 0;
    std::uint32_t position = 0;
    bool locked = false;
    *error = UnderHeaderLock(inst, fcb, [&]() -> int {
        FileHeader& h = fcb.header;
        if (h.serial + 1 == 0) return kSerialWraps;
        ++h.serial;
        ++h.count;
        if (h.chainHead == 0) {
            int rc = kOk;
            position = GrowFile(inst, fcb, h.recordLength, false, &rc);
            if (rc != kOk) return rc;
        } else {
            if (!ValidChainPosition(h, h.chainHead)) return kChainTopNotDeleted;
            std::uint8_t mark[5];
            const int rc = ReadAtPosition(inst, fcb, h.chainHead, mark, sizeof mark);
            if (rc != kOk) return rc;
            const std::uint32_t link = GetU32(mark + 1);
            if (mark[0] != kDeletedRecordMark || (link != 0 && !ValidChainPosition(h, link))) {
                return kChainTopNotDeleted;
            }
            position = h.chainHead;
            h.chainHead = link;
        }
        const int rc = inst.locks->LockRecord(inst, fcb, position, kLockModeTrial, 0);
        locked = rc == kOk;
        return rc;
    });
    if (*error != kOk) {
        if (locked) inst.locks->UnlockRecord(inst, fcb, position);
        inst.lastSerial = 0;
        return 0;
    }
    inst.lastSerial = fcb.header.serial;
    return position;
}

int ReleaseRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position) {
    if (fcb.IsIndex()) return kWrongFileKind;
    int rc = CheckUpdatable(fcb);
    if (rc == kOk) rc = CheckRecordPosition(fcb, position);
    if (rc == kOk && LockChecking(fcb)) rc = inst.locks->HoldsLock(fcb, kLockWrite, position);
    if (rc != kOk) return rc;
    // The record's lock byte goes with the header lock.
    std::uint32_t recordLock = kNoHeldLock;
    return UnderHeaderLock(
        inst, fcb,
        [&]() -> int {
            FileHeader& h = fcb.header;
            if (position == h.chainHead) return kAlreadyDeleted;
            std::uint8_t first = 0;
            int read = ReadAtPosition(inst, fcb, position, &first, 1);
            if (read != kOk) return read;
            if (first == kDeletedRecordMark) return kAlreadyDeleted;  // deeper in the chain
            std::uint8_t mark[5] = {kDeletedRecordMark};
            PutU32(mark + 1, h.chainHead);
            const int written = WriteAtPosition(inst, fcb, position, mark, sizeof mark);
            if (written != kOk) return written;
            --h.count;
            h.chainHead = position;
            bool byteHeld = false;
            if (inst.locks->ForgetRecord(fcb, position, &byteHeld) == kOk && byteHeld &&
                fcb.Host()->IsShared()) {
                recordLock = RecordLockNumber(fcb, position);
            }
            return kOk;
        },
        recordLock);
}

int WriteRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position,
                const void* record) {
    if (fcb.IsIndex()) return kWrongFileKind;
    int rc = CheckUpdatable(fcb);
    if (rc == kOk) rc = CheckRecordPosition(fcb, position);
    if (rc != kOk) return rc;
    if (!record) return kNullRecordBuffer;
    if (LockChecking(fcb)) {
        rc = inst.locks->HoldsLock(fcb, kLockWrite, position);
        if (rc != kOk) return rc;
    }
    // Every record inside the logical end lies inside the file's space; one
    // beyond the file's actual end (a file cut short) is refused as its read
    // is, rather than growing the file with zeros that later read as data.
    rc = EnsureFileHandle(inst, fcb);
    if (rc != kOk) return rc;
    if (!InsideKnownSize(fcb, std::uint64_t{position} + fcb.header.recordLength))
        return kShortWrite;
    rc = MarkFileChanged(fcb);
    if (rc != kOk) return rc;
    return WriteAtPosition(inst, fcb, position, record, fcb.header.recordLength);
}

int ReadRecord(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position, void* record,
               int lockBits) {
    if (fcb.IsIndex()) return kWrongFileKind;
    if (!record) return kNullRecordBuffer;
    int rc = CheckRecordPosition(fcb, position);
    if (rc != kOk) return rc;
    bool lockedHere = false;
    if (lockBits & (kReadLockTrial | kReadLockWait)) {
        const bool held = inst.locks->HoldsLock(fcb, kLockWrite, position) == kOk;
        const int mode = (lockBits & kReadLockWait) ? kLockModeWait : kLockModeTrial;
        rc = inst.locks->LockRecord(inst, fcb, position, mode, 0);
        if (rc != kOk) return rc;
        lockedHere = !held;
    }
    rc = ReadAtPosition(inst, fcb, position, record, fcb.header.recordLength);
    if (rc != kOk && lockedHere) inst.locks->UnlockRecord(inst, fcb, position);
    return rc;
}

int SetRecordLockMode(EngineInstance& inst, FileControlBlock& fcb, int mode,
                      std::uint32_t position) {
    if (fcb.IsIndex()) return kWrongFileKind;
    if (mode == kLockModeReleaseAll) return inst.locks->ReleaseFileLocks(inst, fcb, false);
    const int rc = CheckRecordPosition(fcb, position);
    if (rc != kOk) return rc;
    if (mode != kLockModeRelease) return inst.locks->LockRecord(inst, fcb, position, mode, 0);
    return inst.locks->UnlockRecord(inst, fcb, position);
}

int HeaderCount(FileControlBlock& fcb, bool wantIndex, std::uint32_t* count) {
    *count = 0;
    if (fcb.IsIndex() != wantIndex) return kWrongFileKind;
    const int rc = RefreshHeaderLead(fcb);
    if (rc != kOk) return rc;
    *count = fcb.header.count;
    return kOk;
}

}  // namespace isam
