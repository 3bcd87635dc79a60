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

// The held writes written (`rc` 0) or dropped, then, unless `keepUnlocks`,
// the held lock bytes freed.
int Release(EngineInstance& inst, int rc, bool keepUnlocks = false);

// Whether lock bytes freed now are held: writes are held, or a shared redo
// change is under way, whose commit the next taker must find published.
bool HoldsUnlocksNow(const EngineInstance& inst) {
    return !inst.heldWrites.empty() || SharedRedoChangeUnderWay(inst);
}

// The kept bytes' blocks (DeferredState::keptBlocks): 512 bytes a bit, for
// files up to 2 GiB (a bitmap of 512 KiB at most).
constexpr unsigned kBlockShift = 9;
constexpr std::uint64_t kBlocksMapped = 1ull << 22;

void MarkKept(DeferredState& state, std::uint64_t position, std::uint64_t end) {
    if (end <= position) return;
    const std::uint64_t first = position >> kBlockShift;
    const std::uint64_t last = (end - 1) >> kBlockShift;
    if (last >= kBlocksMapped) {
        state.keptBeyondBlocks = true;
        return;
    }
    auto& bits = state.keptBlocks;
    if (bits.size() <= last / 64) bits.resize(last / 64 + 1);
    for (std::uint64_t b = first; b <= last; ++b) bits[b / 64] |= 1ull << (b % 64);
}

bool MayBeKept(const DeferredState& state, std::uint64_t position, std::uint64_t end) {
    if (state.keptBeyondBlocks) return true;
    const auto& bits = state.keptBlocks;
    const std::uint64_t last = std::min<std::uint64_t>((end - 1) >> kBlockShift, bits.size() * 64);
    for (std::uint64_t b = position >> kBlockShift; b <= last && b / 64 < bits.size(); ++b) {
        if (bits[b / 64] & (1ull << (b % 64))) return true;
    }
    return false;
}

void ForgetKeptBlocks(DeferredState& state) {
    state.keptBlocks.clear();
    state.keptBeyondBlocks = false;
}

}  // namespace

bool HoldsWrites(const EngineInstance& inst, const FileControlBlock& host) {
    return host.changeDepth > 0 && host.undoLog && host.undoLog->IsOpen() &&
           (inst.holdKeptWrites || DurableHost(inst, host) || DeferredChange(inst, host));
}

void HoldWritesFromNow(EngineInstance& inst) {
    inst.holdKeptWrites = true;
}

void HoldWrite(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
               const void* bytes, std::size_t length) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    auto& writes = DeferredChange(inst, host) ? inst.deferringWrites : inst.heldWrites;
    writes.push_back({&host, position, std::vector<std::uint8_t>(from, from + length)});
}

void OverlayHeldWrites(const EngineInstance& inst, const FileControlBlock& host,
                       std::uint64_t position, void* buffer, std::size_t length) {
    OverlayDeferred(host, position, buffer, length);
    auto* into = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t end = position + length;
    for (const auto* writes : {&inst.deferringWrites, &inst.heldWrites}) {
        for (const auto& held : *writes) {
            if (held.host != &host) continue;
            const std::uint64_t from = std::max(position, held.position);
            const std::uint64_t to =
                std::min<std::uint64_t>(end, held.position + held.bytes.size());
            if (from >= to) continue;
            std::memcpy(into + (from - position), held.bytes.data() + (from - held.position),
                        static_cast<std::size_t>(to - from));
        }
    }
}

void OverlayDeferred(const FileControlBlock& host, std::uint64_t position, void* buffer,
                     std::size_t length) {
    if (!host.HasDeferredBytes() || length == 0) return;
    const std::uint64_t end = position + length;
    if (!MayBeKept(*host.deferredState, position, end)) return;
    const auto& kept = host.deferredState->bytes;
    auto* into = static_cast<std::uint8_t*>(buffer);
    auto it = kept.upper_bound(position);
    if (it != kept.begin()) --it;  // the stretch before may reach in
    for (; it != kept.end() && it->first < end; ++it) {
        const std::uint64_t from = std::max(position, it->first);
        const std::uint64_t to = std::min<std::uint64_t>(end, it->first + it->second.size());
        if (from < to)
            std::memcpy(into + (from - position), it->second.data() + (from - it->first),
                        static_cast<std::size_t>(to - from));
    }
}

bool KeptCovers(const FileControlBlock& host, std::uint64_t position, std::size_t length) {
    if (!host.HasDeferredBytes() || length == 0) return false;
    if (!MayBeKept(*host.deferredState, position, position + length)) return false;
    const auto& kept = host.deferredState->bytes;
    auto it = kept.upper_bound(position);
    if (it == kept.begin()) return false;
    --it;
    return it->first + it->second.size() >= position + length;
}

namespace {

// A stretch of a data file's records kept grows by the next record written
// after it up to this length: one entry (and one allocation, and one write
// at the checkpoint) for many records added one after another. An index's
// nodes stay apart: a stretch grown node by node would hold room for more
// (its capacity doubles) that a run touching nodes here and there never
// fills.
constexpr std::size_t kJoinedMost = 64u << 10;
// Kept stretches side by side written at the checkpoint in one write, up to
// this length.
constexpr std::size_t kJoinedWriteMost = 256u << 10;

// Keeps `length` bytes at `position` over the host's kept bytes: stretches
// they overlap become one with them. `owned`, where given, holds the same
// bytes, and is taken for a stretch of their own.
void Keep(FileControlBlock& host, std::uint64_t position, const std::uint8_t* bytes,
          std::size_t length, std::vector<std::uint8_t>* owned = nullptr) {
    DeferredState& state = host.Deferred();
    auto& kept = state.bytes;
    const std::uint64_t end = position + length;
    MarkKept(state, position, end);
    auto it = kept.upper_bound(position);
    if (it != kept.begin()) {
        const auto before = std::prev(it);
        std::vector<std::uint8_t>& stretch = before->second;
        const std::uint64_t beforeEnd = before->first + stretch.size();
        // A node or record written again, whole or in part (a commit's
        // altered stretch of a node kept whole): its bytes go into the
        // stretch that holds them.
        if (beforeEnd >= end) {
            std::memcpy(stretch.data() + (position - before->first), bytes, length);
            return;
        }
        // The next record after the stretch, the headers apart.
        if (beforeEnd == position && (it == kept.end() || it->first >= end) && !host.IsIndex() &&
            before->first >= HeadersEnd(host) && stretch.size() + length <= kJoinedMost) {
            stretch.insert(stretch.end(), bytes, bytes + length);
            if (stretch.size() + length > kJoinedMost) stretch.shrink_to_fit();
            host.deferredState->size += length;
            return;
        }
        if (beforeEnd > position) it = before;
    }
    if (owned && (it == kept.end() || it->first >= end)) {
        kept.emplace_hint(it, position, std::move(*owned));
        host.deferredState->size += length;
        return;
    }
    std::uint64_t from = position;
    std::uint64_t to = position + length;
    const auto first = it;
    for (; it != kept.end() && it->first < position + length; ++it) {
        from = std::min(from, it->first);
        to = std::max<std::uint64_t>(to, it->first + it->second.size());
    }
    std::vector<std::uint8_t> joined(static_cast<std::size_t>(to - from));
    for (auto j = first; j != it; ++j) {
        std::memcpy(joined.data() + (j->first - from), j->second.data(), j->second.size());
        host.deferredState->size -= j->second.size();
    }
    std::memcpy(joined.data() + (position - from), bytes, length);
    kept.erase(first, it);
    kept.emplace(from, std::move(joined));
    host.deferredState->size += to - from;
}

bool OfLead(const EngineInstance::HeldWrite& w, const FileControlBlock& lead) {
    return w.host == &lead || w.host->changeLead == &lead;
}

}  // namespace

void KeepDeferredWrites(EngineInstance& inst, const FileControlBlock& lead) {
    for (auto& held : inst.deferringWrites) {
        if (OfLead(held, lead))
            Keep(*held.host, held.position, held.bytes.data(), held.bytes.size(), &held.bytes);
    }
    DropDeferredWrites(inst, lead);
}

void KeepCommitted(FileControlBlock& host, std::uint64_t position, const std::uint8_t* bytes,
                   std::size_t length) {
    Keep(host, position, bytes, length);
}

void ForgetKept(FileControlBlock& host) {
    if (!host.deferredState) return;
    host.deferredState->bytes.clear();
    host.deferredState->size = 0;
    ForgetKeptBlocks(*host.deferredState);
}

void DropDeferredWrites(EngineInstance& inst, const FileControlBlock& lead) {
    std::erase_if(inst.deferringWrites,
                  [&](const EngineInstance::HeldWrite& w) { return OfLead(w, lead); });
}

int WriteDeferred(EngineInstance& inst, FileControlBlock& host) {
    if (!host.HasDeferredBytes()) return kOk;
    auto& kept = host.deferredState->bytes;
    const std::uint64_t headersEnd = HeadersEnd(host);
    static thread_local std::vector<std::uint8_t> joined;
    while (!kept.empty()) {
        // Stretches that follow on one from another (nodes or records side
        // by side) go in one write; the headers alone, word by word.
        const auto first = kept.begin();
        auto last = std::next(first);
        std::uint64_t end = first->first + first->second.size();
        while (first->first >= headersEnd && last != kept.end() && last->first == end &&
               end - first->first + last->second.size() <= kJoinedWriteMost) {
            end += last->second.size();
            ++last;
        }
        const std::uint8_t* bytes = first->second.data();
        const std::size_t length = static_cast<std::size_t>(end - first->first);
        if (std::next(first) != last) {
            joined.resize(length);
            for (auto j = first; j != last; ++j)
                std::memcpy(joined.data() + (j->first - first->first), j->second.data(),
                            j->second.size());
            bytes = joined.data();
        }
        RunWriteFault();
        const int rc = WriteThrough(inst, host, first->first, bytes, length);
        if (rc != kOk) return rc;
        host.deferredState->size -= length;
        kept.erase(first, last);
    }
    ForgetKeptBlocks(*host.deferredState);
    return kOk;
}

bool HoldUnlocks(EngineInstance& inst, FileControlBlock& host,
                 std::span<const std::uint64_t> bytes) {
    if (!HoldsUnlocksNow(inst)) return false;
    for (std::uint64_t byte : bytes) inst.heldUnlocks.push_back({&host, byte, 1, true});
    return true;
}

bool HoldUnlockRange(EngineInstance& inst, FileControlBlock& host, std::uint64_t offset,
                     std::uint64_t length) {
    if (!HoldsUnlocksNow(inst)) return false;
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

int LetHeldWritesGoBeforePublishing(EngineInstance& inst) {
    return Release(inst, kOk, true);
}

int DropHeldWrites(EngineInstance& inst, int failure) {
    return Release(inst, failure);
}

namespace {

int Release(EngineInstance& inst, int rc, bool keepUnlocks) {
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
    if (inst.heldWrites.empty()) {
        // Lock bytes held for a shared redo change alone: nothing to sync.
        if (!keepUnlocks) FreeHeldUnlocks(inst);
        return rc;
    }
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
    if (!keepUnlocks) FreeHeldUnlocks(inst);
    return rc;
}

}  // namespace

void FreeHeldUnlocks(EngineInstance& inst) {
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
}

}  // namespace isam
