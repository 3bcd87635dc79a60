// The lock primitive: one byte of the file just under 4 GB per record, node or
// header, taken through the platform's byte-range locks. Only files opened
// shared (0x01) or read-only (0x08) lock at all.
#include <algorithm>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/held_writes.h"
#include "QN_TEKRA/isam/status_log.h"
#include "platform/os/clock.h"

namespace isam {
namespace {

constexpr std::uint64_t kLockTop = 0x100000000ull - 0x40001ull;
constexpr std::uint32_t kNodeLockBase = 32;
// Immediate further tries of a waiting lock before its pauses begin.
constexpr int kLockSpins = 16;

int Refused(LockTarget target) {
    return target == LockTarget::Node ? kNodeLockRefused : kLockRefused;
}
int UnlockFailure(LockTarget target) {
    return target == LockTarget::Node ? kNodeUnlockFailed : kUnlockFailed;
}

}  // namespace

LockWait::LockWait(int total, int firstPaused)
    : total_(total),
      firstPaused_(firstPaused),
      leftMs_(std::int64_t{std::max(0, total - firstPaused)} *
              std::max(0, Settings().lockPauseMs)) {}

bool LockWait::Next() {
    const int attempt = attempt_++;
    if (attempt < firstPaused_) return attempt < total_;
    const int pauseMs = Settings().lockPauseMs;
    if (pauseMs <= 0) {
        // No pauses to grow: the same count of tries as ever.
        if (attempt >= total_) return false;
        platform::ActiveClock().SleepMs(pauseMs);
        ++pauses_;
        return true;
    }
    if (leftMs_ <= 0) return false;
    // A pause that would pass the next multiple of `lockPauseMs` ends on it:
    // a holder that lets go by n fixed pauses' time is noticed by then, as
    // the fixed pauses noticed it.
    const std::int64_t toStep = pauseMs - sleptMs_ % pauseMs;
    const std::int64_t pause = std::min({nextMs_, leftMs_, toStep});
    platform::ActiveClock().SleepMs(pause);
    ++pauses_;
    leftMs_ -= pause;
    sleptMs_ += pause;
    nextMs_ = std::min<std::int64_t>(nextMs_ * 2, pauseMs);
    return true;
}

std::uint64_t LockByteOffset(std::uint32_t n) {
    return kLockTop - n;
}

std::uint32_t RecordLockNumber(const FileControlBlock& fcb, std::uint32_t position) {
    const FileControlBlock* host = fcb.host ? fcb.host : &fcb;
    if (host->header.fileType == kVariableDataFile) return position / 10;
    const std::uint32_t length = host->header.recordLength;
    return length ? position / length : position;
}

std::uint32_t NodeLockNumber(const FileControlBlock& fcb, std::uint32_t position) {
    const FileControlBlock* host = fcb.host ? fcb.host : &fcb;
    const std::uint32_t size = host->header.nodeSize;
    return (size ? position / size : position) + kNodeLockBase;
}

int LockFileRegion(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t n, LockAction action,
                   LockTarget target) {
    FileControlBlock* host = fcb.Host();
    if (!host->IsShared()) return kOk;
    if (action != LockAction::Wait && action != LockAction::Trial && action != LockAction::Unlock) {
        InternalStop(kStopBadLockKind);
    }
    const std::uint64_t offset = LockByteOffset(n);
    if (action != LockAction::Unlock && host->header.PhysicalEnd() >= offset) {
        return kLockRegionReached;
    }
    int rc = EnsureFileHandle(inst, *host);
    if (rc != kOk) return rc;
    platform::File& file = *host->handle;
    if (action == LockAction::Unlock) {
        // Freed once the held writes it may guard are in the file.
        const std::uint64_t byte[] = {offset};
        if (HoldUnlocks(inst, *host, byte)) return kOk;
        if (file.UnlockRange(offset, 1) != platform::FileStatus::Ok) {
            inst.systemError = file.SystemError();
            return UnlockFailure(target);
        }
        --host->locksHeld;
        return kOk;
    }
    // A waiting lock tries again at once a few times before its first
    // pause: another process holds a lock byte for a few system calls, and a
    // pause is many times that.
    const int spins = action == LockAction::Wait ? kLockSpins : 0;
    const int tries = action == LockAction::Wait ? 1 + Settings().lockRetries : 1;
    for (LockWait wait(tries + spins, spins + 1); wait.Next();) {
        bool taken = file.LockRange(offset, 1) == platform::FileStatus::Ok;
        // Never wait, nor be refused, holding lock bytes for held writes:
        // another process may wait on one of them (held_writes.h).
        if (!taken && HoldsUnlocks(inst)) {
            LetHeldWritesGo(inst);
            taken = file.LockRange(offset, 1) == platform::FileStatus::Ok;
        }
        if (taken) {
            ++host->locksHeld;
            return kOk;
        }
    }
    inst.systemError = file.SystemError();
    return Refused(target);
}

int LockHeader(EngineInstance& inst, FileControlBlock& fcb) {
    return LockFileRegion(inst, fcb, HeaderLockNumber(fcb), LockAction::Wait, LockTarget::Record);
}

int UnlockHeader(EngineInstance& inst, FileControlBlock& fcb) {
    return LockFileRegion(inst, fcb, HeaderLockNumber(fcb), LockAction::Unlock, LockTarget::Record);
}

bool HeaderInChange(const FileControlBlock& fcb) {
    const FileControlBlock* host = fcb.host ? fcb.host : &fcb;
    return host->IsShared() && !host->IsReadOnly() && host->changeDepth > 0;
}

int LockHeaderInChange(EngineInstance& inst, FileControlBlock& fcb) {
    return HeaderInChange(fcb) ? kOk : LockHeader(inst, fcb);
}

int UnlockHeaderInChange(EngineInstance& inst, FileControlBlock& fcb) {
    return HeaderInChange(fcb) ? kOk : UnlockHeader(inst, fcb);
}

int UnlockHeaderWith(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t held) {
    if (held == kNoHeldLock) return UnlockHeaderInChange(inst, fcb);
    FileControlBlock* host = fcb.Host();
    if (!host->IsShared()) return kOk;
    if (HeaderInChange(fcb)) {
        // An index's node byte was never taken in a change (NodesInChange);
        // a data file's record byte goes alone.
        if (host->IsIndex()) return kOk;
        return LockFileRegion(inst, fcb, held, LockAction::Unlock, LockTarget::Node);
    }
    const int rc = EnsureFileHandle(inst, *host);
    if (rc != kOk) return rc;
    const std::uint64_t pair[] = {LockByteOffset(HeaderLockNumber(fcb)), LockByteOffset(held)};
    if (HoldUnlocks(inst, *host, pair)) return kOk;
    platform::File& file = *host->handle;
    if (file.UnlockPair(LockByteOffset(HeaderLockNumber(fcb)), LockByteOffset(held)) !=
        platform::FileStatus::Ok) {
        inst.systemError = file.SystemError();
        return kUnlockFailed;
    }
    host->locksHeld -= 2;
    return kOk;
}

}  // namespace isam
