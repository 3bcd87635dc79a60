#include "QN_TEKRA/isam/key_batch.h"

#include "QN_TEKRA/isam/engine_internal.h"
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
    // The change lock stands for the members' header locks (HeaderInChange).
    if (host.header.PhysicalEnd() >= LockByteOffset(static_cast<std::uint32_t>(highMember)) ||
        EnsureFileHandle(inst, host) != kOk) {
        return;
    }
    host.keyBatch = this;
    active_ = true;
}

KeyBatch::~KeyBatch() {
    if (active_) host_.keyBatch = nullptr;
    if (changed_) EndChange(inst_, host_);
}

}  // namespace isam
