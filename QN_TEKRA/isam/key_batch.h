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

  private:
    EngineInstance& inst_;
    FileControlBlock& host_;
    bool active_ = false;
    bool changed_ = false;  // a change of the file taken (undo_log.h)
};

}  // namespace isam
