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
    // The change lock stands for the members' header locks (HeaderInChange):
    // the batch keeps the keys' node locks alone.
    if (host.header.PhysicalEnd() >= LockByteOffset(highHeader_) ||
        EnsureFileHandle(inst, host) != kOk) {
        return;
    }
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
    bytes.reserve(keptCount_);
    for (std::size_t i = 0; i < keptCount_; ++i) bytes.push_back(LockByteOffset(kept_[i]));
    keptCount_ = 0;
    if (bytes.empty()) return;
    if (HoldUnlocks(inst_, host_, bytes)) return;  // freed after the held writes
    if (host_.handle->UnlockBytes(bytes) != platform::FileStatus::Ok)
        inst_.systemError = host_.handle->SystemError();
    host_.locksHeld -= static_cast<int>(bytes.size());
}

}  // namespace isam
