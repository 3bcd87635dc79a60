#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The keys of one record added to or deleted from a shared index file as one
// change of the file (undo_log.h): its change lock is taken first, waiting
// as every changing call does, before anything else of the file, and stands
// for the members' header locks (`HeaderInChange`) and the leaves' lock
// bytes (`NodesInChange`): no lock byte of the file is taken for a key, and
// the batch keeps none. Each key is still written as it is alone: its leaf,
// then its member's header.
//
// A batch holding node locks never waits for another: a node lock it cannot
// take at once, or a split, ends the batch first (its kept locks go), and
// the key goes on as it would alone.
#include <array>
#include <cstdint>

namespace isam {

struct EngineInstance;
struct FileControlBlock;

class KeyBatch {
  public:
    // Takes the change of the index file `host` for the keys of members
    // `lowMember` to `highMember`; when the file is not shared (or the
    // change cannot be had) the batch is not active and the keys go alone.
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
    // Frees the kept node locks.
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
