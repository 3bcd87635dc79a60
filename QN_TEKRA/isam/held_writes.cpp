#include "QN_TEKRA/isam/held_writes.h"

#include <algorithm>
#include <cstring>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/undo_log.h"

namespace isam {

namespace {

bool DurableHost(const EngineInstance& inst, const FileControlBlock& host) {
    return DurableChange(inst, host);
}

// The held writes written (`rc` 0) or dropped, then the held lock bytes freed.
int Release(EngineInstance& inst, int rc);

}  // namespace

bool HoldsWrites(const EngineInstance& inst, const FileControlBlock& host) {
    return host.changeDepth > 0 && host.undoLog && host.undoLog->IsOpen() &&
           (inst.holdKeptWrites || DurableHost(inst, host));
}

void HoldWritesFromNow(EngineInstance& inst) {
    inst.holdKeptWrites = true;
}

void HoldWrite(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
               const void* bytes, std::size_t length) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    inst.heldWrites.push_back({&host, position, std::vector<std::uint8_t>(from, from + length)});
}

void OverlayHeldWrites(const EngineInstance& inst, const FileControlBlock& host,
                       std::uint64_t position, void* buffer, std::size_t length) {
    auto* into = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t end = position + length;
    for (const auto& held : inst.heldWrites) {
        if (held.host != &host) continue;
        const std::uint64_t from = std::max(position, held.position);
        const std::uint64_t to = std::min<std::uint64_t>(end, held.position + held.bytes.size());
        if (from >= to) continue;
        std::memcpy(into + (from - position), held.bytes.data() + (from - held.position),
                    static_cast<std::size_t>(to - from));
    }
}

bool HoldUnlocks(EngineInstance& inst, FileControlBlock& host,
                 std::span<const std::uint64_t> bytes) {
    if (inst.heldWrites.empty()) return false;
    for (std::uint64_t byte : bytes) inst.heldUnlocks.push_back({&host, byte, 1, true});
    return true;
}

bool HoldUnlockRange(EngineInstance& inst, FileControlBlock& host, std::uint64_t offset,
                     std::uint64_t length) {
    if (inst.heldWrites.empty()) return false;
    inst.heldUnlocks.push_back({&host, offset, length, false});
    return true;
}

bool HoldsUnlocks(const EngineInstance& inst) {
    return !inst.heldUnlocks.empty();
}

bool HeldWritesFailed(const FileControlBlock& host) {
    return host.heldWritesFailed;
}

int LetHeldWritesGo(EngineInstance& inst) {
    return Release(inst, kOk);
}

int DropHeldWrites(EngineInstance& inst, int failure) {
    return Release(inst, failure);
}

namespace {

int Release(EngineInstance& inst, int rc) {
    const bool kept = inst.holdKeptWrites;
    inst.holdKeptWrites = false;
    // A kill-safe change's gathered entries reach their logs first, each
    // log's in one transfer, whatever becomes of the writes: a log's entries
    // stay one unbroken run.
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (fcb && fcb->IsHost() && fcb->undoLog && fcb->undoLog->IsOpen()) {
            const int written = fcb->undoLog->WritePending();
            if (rc == kOk) rc = written;
        }
    }
    if (inst.heldWrites.empty() && inst.heldUnlocks.empty()) return rc;
    // A durable change syncs every log it wrote; a kill-safe one only those
    // a held write waits for.
    bool durable = !kept;
    for (const auto& held : inst.heldWrites) durable = durable || DurableHost(inst, *held.host);
    // A durable change not yet committed saves what its writes replace.
    for (const auto& held : inst.heldWrites) {
        if (rc == kOk)
            rc = SaveBeforeEarlyWrite(inst, *held.host, held.position, held.bytes.size());
    }
    // Every log first: each entry reaches the disk before the write it covers.
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (rc == kOk && fcb && fcb->IsHost() && fcb->undoLog && fcb->undoLog->IsOpen() &&
            fcb->undoLog->Unsynced() && (durable || fcb->undoLog->SyncDue())) {
            rc = fcb->undoLog->Sync();
        }
    }
    const std::vector<EngineInstance::HeldWrite> writes = std::move(inst.heldWrites);
    inst.heldWrites.clear();
    for (const auto& held : writes) {
        if (rc != kOk) break;
        RunWriteFault();
        rc = WriteThrough(inst, *held.host, held.position, held.bytes.data(), held.bytes.size());
    }
    if (rc != kOk) {
        // What reached the files is half a change: the logs that cover it
        // are kept for the next change to undo.
        for (auto& slot : inst.slots) {
            if (slot && slot->IsHost() && slot->changeDepth > 0) slot->heldWritesFailed = true;
        }
    }
    // Each file's one-byte locks go back together, as the calls would have
    // given them (another process sees them all free at once).
    const std::vector<EngineInstance::HeldUnlock> unlocks = std::move(inst.heldUnlocks);
    inst.heldUnlocks.clear();
    std::vector<std::uint64_t> bytes;
    for (std::size_t i = 0; i < unlocks.size(); ++i) {
        FileControlBlock& host = *unlocks[i].host;
        if (!host.handle || !host.handle->IsOpen()) continue;
        if (!unlocks[i].counted) {
            if (host.handle->UnlockRange(unlocks[i].offset, unlocks[i].length) !=
                platform::FileStatus::Ok)
                inst.systemError = host.handle->SystemError();
            continue;
        }
        bool first = true;
        for (std::size_t j = 0; j < i && first; ++j)
            first = !(unlocks[j].counted && unlocks[j].host == &host);
        if (!first) continue;
        bytes.clear();
        for (std::size_t j = i; j < unlocks.size(); ++j) {
            if (unlocks[j].counted && unlocks[j].host == &host) bytes.push_back(unlocks[j].offset);
        }
        if (host.handle->UnlockBytes(bytes) != platform::FileStatus::Ok)
            inst.systemError = host.handle->SystemError();
        host.locksHeld -= static_cast<int>(bytes.size());
    }
    return rc;
}

}  // namespace

}  // namespace isam
