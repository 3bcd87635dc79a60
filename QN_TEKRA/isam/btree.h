#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// Key-level B-link tree operations on one index (an index file or a member
// index of one). Every node change is written through at once and, on shared
// files, made under the node's lock byte; root changes and entry counts under
// the index header's lock. Readers take no node locks: right links and the
// freed-node mark let them recover from a concurrent split.
//
// All operations report through the returned error code (positions through
// out parameters, 0 = none); they expect the serializer held.
#include <cstdint>
#include <utility>
#include <vector>

#include "QN_TEKRA/isam/instance.h"
#include "QN_TEKRA/isam/node.h"

namespace isam {

// Search modes of `FindKey`.
enum FindMode : char {
    kFindEqual = 'E',
    kFindAtOrAfter = 'G',
    kFindAfter = 'H',
    kFindAtOrBefore = 'M',
    kFindBefore = 'N',
};

// The deepest tree a descent or a load walks (levels of branch nodes).
constexpr int kMaxPath = 10;

// Counts the nodes one walk (a descent, or a run along one level) loads. A
// sound walk loads each node at most once, so more loads than the file holds
// nodes mean that the links of a damaged index form a loop.
class WalkLimit {
  public:
    WalkLimit(FileControlBlock& host, int nodeSize)
        : host_(host), nodeSize_(static_cast<std::uint32_t>(nodeSize)), limit_(Nodes()) {}
    // False once the walk has loaded more nodes than the file holds.
    bool Step();

  private:
    std::uint32_t Nodes() const { return host_.header.LogicalEnd() / nodeSize_; }

    FileControlBlock& host_;
    std::uint32_t nodeSize_;
    std::uint32_t limit_;
    std::uint32_t steps_ = 0;
};

struct BulkLoad {
    int keyFile = -1;  // -1: no load in progress
    bool hasPrevious = false;
    std::vector<std::uint8_t> previous;
    std::vector<std::uint8_t> full;  // the key being appended, built in place
    Node leaf;
    std::uint32_t reuseNext = 0;  // next node of the old leaf chain to reuse
    // Entries of the index when the load ends: kept here, since a shared
    // file's header copy is read again (by each new node) during the load.
    std::uint32_t count = 0;
    // A load that continues an index: the rightmost branch node of each
    // existing level, from the leaves' parent up to the root.
    std::vector<std::uint32_t> upper;
};

class KeyIndex {
  public:
    KeyIndex(EngineInstance& inst, FileControlBlock& keyFile);
    // Publishes node changes an operation left unpublished (a failed one).
    ~KeyIndex();
    KeyIndex(const KeyIndex&) = delete;
    KeyIndex& operator=(const KeyIndex&) = delete;

    const KeyShape& Shape() const { return shape_; }

    int FirstKey(std::uint8_t* keyOut, std::uint32_t* position);
    int LastKey(std::uint8_t* keyOut, std::uint32_t* position);
    // `target` is a full key (duplicates: with its 4-byte position suffix).
    int FindKey(const std::uint8_t* target, FindMode mode, std::uint8_t* keyOut,
                std::uint32_t* position);
    int NextKey(std::uint8_t* keyOut, std::uint32_t* position);
    int PreviousKey(std::uint8_t* keyOut, std::uint32_t* position);
    // `key` is the caller's value: keylen bytes, of which a duplicates index
    // replaces the last 4 with the position, big-endian.
    int AddKey(const std::uint8_t* key, std::uint32_t position, int mode);
    int DeleteKey(const std::uint8_t* key, std::uint32_t position);
    int RemoveUniqueKey(const std::uint8_t* key, std::uint32_t* position);
    int BulkLoadKey(const std::uint8_t* key, std::uint32_t position, int phase);

    // The key as stored: a duplicates index ends it with the position.
    std::vector<std::uint8_t> FullKey(const std::uint8_t* key, std::uint32_t position) const;

    // Node access for the operations and for checkers. `fresh`: read from
    // the file even when a shared index's buffer is still good (a node held
    // locked for a change, or one that must agree with another just read).
    int Load(std::uint32_t position, Node* node, bool fresh = false);
    int Store(const Node& node);
    std::uint32_t Root();

  private:
    struct Search {
        int entry = 0;
        int comparison = 0;
    };
    static constexpr int kRestart = -3;

    int SearchNode(const Node& node, const std::uint8_t* target, char mode, Search* state) const;
    // `leafLocked`, when given (a writer), says whether the leaf reached is
    // held under its lock byte as `descended_` holds it.
    int Descend(const std::uint8_t* target, std::vector<std::uint32_t>* path, const char* operation,
                std::uint32_t* leaf, bool* leafLocked);
    // The restart loop of the key operations: descends to the leaf for
    // `target` (0 for an empty index) and answers `atLeaf(leaf)`, descending
    // again while the descent or `atLeaf` answers kRestart, at most `attempts`
    // times; then the operation's damaged-index line and kNoLeafNode. `path`,
    // when given, holds the branch nodes of the last descent. A writer
    // (`lockLeaf`) gets `atLeaf(leaf, locked)` with the leaf locked when the
    // descent could lock it before reading it.
    template <class AtLeaf>
    int DescendToLeaf(const std::uint8_t* target, std::vector<std::uint32_t>* path, int attempts,
                      bool lockLeaf, AtLeaf atLeaf);
    int LockedLeaf(std::uint32_t leaf, bool locked, Node* node);
    int LeafFor(std::uint32_t leaf, bool locked, const std::uint8_t* target, Node* node,
                Search* state, int* found);
    int NewNode(bool leaf, Node* node);
    int LockNode(std::uint32_t position);
    int UnlockNode(std::uint32_t position);
    int MoveRightLocked(Node* node, const std::uint8_t* target, Search* state, int* found);
    // Inserts the entry, splitting up the path as needed; every node it locked
    // is freed, but for a leaf changed without a split: that one stays locked
    // and its position goes to `*heldLeaf` (0 otherwise, and on failure).
    int SplitAndInsert(Node& node, int at, std::vector<std::uint8_t> entry, int splitMode,
                       std::vector<std::uint32_t>& path, std::uint32_t* heldLeaf);
    int FindParent(const std::uint8_t* separator, int height, std::uint32_t* parent);
    int StepForward(Node& node, int entry, std::uint8_t* keyOut, std::uint32_t* position);
    int StepBackward(Node& node, int entry, std::uint8_t* keyOut, std::uint32_t* position);
    bool LeftAlongRightLinks(std::uint32_t from, Node* left);
    // A step (1 next, -1 previous) from the current entry, or kRestart when
    // that entry no longer holds the current key (a search must find it).
    int StepFromCurrent(int direction, std::uint8_t* keyOut, std::uint32_t* position);
    bool StepInBuffer(int direction, std::uint8_t* keyOut, std::uint32_t* position);
    void MakeCurrent(const Node& node, int entry, const std::uint8_t* key);
    bool InFindOrder(const std::uint8_t* target, FindMode mode) const;
    // `rc` of a step from the `saved` key, when the key found lies beyond it
    // in `direction` (1 next, -1 previous) or nothing was found; else a damaged
    // index whose links lead back: kNoLeafNode with no position.
    int InKeyOrder(const std::vector<std::uint8_t>& saved, int direction, int rc,
                   std::uint32_t* position);
    int LeafForLoad(std::uint32_t previous, Node* leaf);
    int AppendLoaded(const std::uint8_t* key, std::uint32_t position);
    int PathToLastLeaf(std::vector<std::uint32_t>* upper, std::uint32_t* leaf);
    int CollectLevel(std::uint32_t start,
                     std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>* level);
    int AppendToBranch(Node& branch, const std::vector<std::uint8_t>& entry);
    int BuildUpperLevels(std::uint32_t* root);
    int FinishLoad();
    void NoLeaf(const char* operation);
    // A restart of a shared index's walk drops its node buffers: the nodes
    // that led it astray are read again.
    void ForgetNodes();
    // Raises a shared index's change counter after this call's node writes.
    int Published(int rc);

    EngineInstance& inst_;
    FileControlBlock& keyFile_;
    FileControlBlock& host_;
    KeyShape shape_;
    // The leaf the last descent reached, as it read it: a reader searches it
    // without reading it again.
    Node descended_;
    // The operation under way, for the status line of a damaged node.
    const char* operation_ = "findkey";
};

}  // namespace isam
