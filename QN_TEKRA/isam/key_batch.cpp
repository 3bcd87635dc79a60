#include "QN_TEKRA/isam/key_batch.h"

#include <vector>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/held_writes.h"
#include "QN_TEKRA/isam/undo_log.h"

namespace isam {

KeyBatch::KeyBatch(EngineInstance& inst, FileControlBlock& host, int lowMember, int highMember)
    : inst_(inst), host_(host) {
    if (!host.IsHost() || !host.IsShared() || host.IsReadOnly() || !host.IsIndex() ||
        host.keyBatch || lowMember < 0 || highMember < lowMember) {
        return;
    }
    // The batch's keys are one change of the file: its change lock is taken
    // before any lock of the file, as every changing call takes it, so a
    // batch holding headers never waits for a writer that waits for them.
    if (BeginChange(inst, host) != kOk) return;
    changed_ = true;
    lowHeader_ = static_cast<std::uint32_t>(lowMember);
    highHeader_ = static_cast<std::uint32_t>(highMember);
    // The lock bytes count down from the top: the highest number is lowest.
    const std::uint64_t first = LockByteOffset(highHeader_);
    if (host.header.PhysicalEnd() >= first || EnsureFileHandle(inst, host) != kOk) return;
    const std::uint64_t count = highHeader_ - lowHeader_ + 1;
    if (host.handle->LockBytes(first, count) != platform::FileStatus::Ok) return;
    host.locksHeld += static_cast<int>(count);
    host.keyBatch = this;
    active_ = true;
}

KeyBatch::~KeyBatch() {
    End();
    if (changed_) EndChange(inst_, host_);
}

bool KeyBatch::Keep(std::uint32_t n) {
    if (!active_ || keptCount_ == kMostKept) return false;
    kept_[keptCount_++] = n;
    return true;
}

void KeyBatch::End() {
    if (!active_) return;
    active_ = false;
    host_.keyBatch = nullptr;
    std::vector<std::uint64_t> bytes;
    bytes.reserve(keptCount_ + (highHeader_ - lowHeader_ + 1));
    for (std::size_t i = 0; i < keptCount_; ++i) bytes.push_back(LockByteOffset(kept_[i]));
    for (std::uint32_t n = lowHeader_; n <= highHeader_; ++n) bytes.push_back(LockByteOffset(n));
    keptCount_ = 0;
    if (HoldUnlocks(inst_, host_, bytes)) return;  // freed after the held writes
    if (host_.handle->UnlockBytes(bytes) != platform::FileStatus::Ok)
        inst_.systemError = host_.handle->SystemError();
    host_.locksHeld -= static_cast<int>(bytes.size());
}

}  // namespace isam
