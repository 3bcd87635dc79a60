#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The keys of one record added to or deleted from a shared index file under
// one taking of their members' header locks. The header lock bytes of the
// members lie side by side, so one system call takes them all; each key's
// leaf lock is kept once its count is written, and every byte goes back in
// one system call at the end. Each key is still written as it is alone: its
// leaf under the leaf's lock, then its member's header under the header lock.
//
// The keys of a batch are one change of the file (undo_log.h): its change
// lock is taken first, waiting as every changing call does, before anything
// else of the file.
//
// A batch never waits while it holds the headers: another process may hold
// a node and wait for one of them (a split's new node waits for the host's).
// A node lock it cannot take at once, or a split, ends the batch first, and
// the key goes on as it would alone.
#include <array>
#include <cstdint>

namespace isam {

struct EngineInstance;
struct FileControlBlock;

class KeyBatch {
  public:
    // Tries the header locks of members `lowMember` to `highMember` of the
    // index file `host`; when they are not all free at once, or the file is
    // not shared, the batch is not active and the keys go alone.
    KeyBatch(EngineInstance& inst, FileControlBlock& host, int lowMember, int highMember);
    // Ends the batch and the change of the file it took.
    ~KeyBatch();
    KeyBatch(const KeyBatch&) = delete;
    KeyBatch& operator=(const KeyBatch&) = delete;

    bool Active() const { return active_; }
    // Whether header lock number `n` is one of the batch's.
    bool CoversHeader(std::uint32_t n) const {
        return active_ && n >= lowHeader_ && n <= highHeader_;
    }
    // Keeps node lock number `n` until the end; false when there is no room
    // (the caller frees it itself).
    bool Keep(std::uint32_t n);
    // Frees the kept node locks and the header locks.
    void End();

  private:
    static constexpr std::size_t kMostKept = 16;
    EngineInstance& inst_;
    FileControlBlock& host_;
    bool active_ = false;
    bool changed_ = false;  // a change of the file taken (undo_log.h)
    std::uint32_t lowHeader_ = 0;
    std::uint32_t highHeader_ = 0;
    std::array<std::uint32_t, kMostKept> kept_{};
    std::size_t keptCount_ = 0;
};

}  // namespace isam
