#include "QN_TEKRA/isam/btree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "QN_TEKRA/isam/status_log.h"
#include "platform/os/clock.h"

namespace isam {
namespace {

constexpr int kMaxRestarts = 100;
constexpr int kBackLinkRetries = 10;

// Whether a decoded node can belong to a sound index: its keys ascend, a
// leaf's keys lie at or below its high key, a rightmost branch ends with the
// all-0xFF key, and no node links right to itself. Every node image ever
// written keeps these, so a node that breaks one is damaged, and answering
// from it would hand out keys out of order (or walk in a circle).
bool Plausible(const Node& node, const KeyShape& shape) {
    if (node.Freed()) return true;
    if (node.right == node.position) return false;
    const int k = shape.keyLength;
    const int count = node.Count();
    if (count >= 2) {
        // Unsigned bytes, as CompareKeys orders them.
        const std::size_t step = static_cast<std::size_t>(node.entrySize);
        const std::uint8_t* key = node.Key(1, shape);
        for (int i = 2; i <= count; ++i, key += step) {
            if (std::memcmp(key, key + step, static_cast<std::size_t>(k)) >= 0) return false;
        }
    }
    if (count == 0) return true;
    const std::uint8_t* last = node.Key(count, shape);
    if (node.leaf) return CompareKeys(last, node.highKey.data(), k) <= 0;
    if (node.right != 0) return true;
    return std::all_of(last, last + k, [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace

bool WalkLimit::Step() {
    if (++steps_ <= limit_) return true;
    RefreshHeaderLead(host_);  // another process may have added nodes
    limit_ = Nodes();
    return steps_ <= limit_;
}

KeyIndex::KeyIndex(EngineInstance& inst, FileControlBlock& keyFile)
    : inst_(inst), keyFile_(keyFile), host_(*keyFile.Host()) {
    shape_.keyLength = keyFile.header.keyLength;
    shape_.duplicates = keyFile.header.duplicates != 0;
    shape_.nodeSize = host_.header.nodeSize;
    shape_.leafArea = keyFile.header.leafArea;
    shape_.member = keyFile.member;
}

KeyIndex::~KeyIndex() {
    PublishNodeChanges(inst_, keyFile_);
}

std::vector<std::uint8_t> KeyIndex::FullKey(const std::uint8_t* key, std::uint32_t position) const {
    std::vector<std::uint8_t> full(key, key + shape_.keyLength);
    if (shape_.duplicates) {
        std::uint8_t* p = full.data() + shape_.keyLength - 4;
        for (int b = 0; b < 4; ++b) p[b] = static_cast<std::uint8_t>(position >> (24 - 8 * b));
    }
    return full;
}

int KeyIndex::Load(std::uint32_t position, Node* node, bool fresh) {
    NodeBuffer* buffer =
        inst_.nodePool->GetNode(inst_, fresh ? kNodeReadFresh : kNodeRead, position, keyFile_);
    if (!buffer) return inst_.eng_errcode != 0 ? inst_.eng_errcode : static_cast<int>(kNoLeafNode);
    if (!DecodeNode(buffer->image.data(), shape_, position, node)) {
        inst_.nodePool->ReleaseNodeBuffer(*buffer);
        return kBadNodeMember;
    }
    if (!buffer->checked && !NodeKnownSound(host_, position)) {
        if (!Plausible(*node, shape_)) {
            inst_.nodePool->ReleaseNodeBuffer(*buffer);
            NoLeaf(operation_);
            return kNoLeafNode;
        }
        RememberSoundNode(host_, position);
    }
    buffer->checked = true;  // a kept image is not checked again
    return kOk;
}

int KeyIndex::Store(const Node& node) {
    int rc = MarkFileChanged(host_);
    if (rc != kOk) return rc;
    NodeBuffer* buffer = inst_.nodePool->GetNode(inst_, kNodeProbe, node.position, keyFile_);
    if (!buffer) {
        buffer = inst_.nodePool->TakeFreeNodeBuffer(inst_);
        inst_.nodePool->Assign(*buffer, node.position, keyFile_);
    }
    EncodeNode(node, shape_, buffer->image.data());
    rc = inst_.nodePool->WriteNodeBuffer(inst_, *buffer, keyFile_);
    // The image written was made from checked nodes by steps that keep their
    // order: it needs no check when used again.
    if (rc == kOk) buffer->checked = true;
    return rc;
}

std::uint32_t KeyIndex::Root() {
    RefreshHeaderLead(keyFile_);
    return keyFile_.header.rootNode;
}

int KeyIndex::LockNode(std::uint32_t position) {
    if (NodesInChange(keyFile_)) return kOk;
    return LockFileRegion(inst_, keyFile_, NodeLockNumber(keyFile_, position), LockAction::Wait,
                          LockTarget::Node);
}

int KeyIndex::UnlockNode(std::uint32_t position) {
    if (NodesInChange(keyFile_)) return kOk;
    return LockFileRegion(inst_, keyFile_, NodeLockNumber(keyFile_, position), LockAction::Unlock,
                          LockTarget::Node);
}

void KeyIndex::ForgetNodes() {
    if (host_.IsShared()) inst_.nodePool->ForgetFile(keyFile_);
}

int KeyIndex::Published(int rc) {
    const int published = PublishNodeChanges(inst_, keyFile_);
    return rc != kOk ? rc : published;
}

void KeyIndex::NoLeaf(const char* operation) {
    WriteStatusLine(std::string("No leaf node found during ") + operation + "...");
    WriteStatusLine(host_.name);
}

int KeyIndex::SearchNode(const Node& node, const std::uint8_t* target, char mode,
                         Search* state) const {
    const int k = shape_.keyLength;
    if (node.Freed()) return kRestart;
    const int count = node.Count();
    if (node.leaf) {
        if (CompareKeys(target, node.highKey.data(), k) > 0) return -1;
        if (mode == 'S' && count == 0 && node.right != 0) return -1;
    } else if (count > 0 && CompareKeys(node.Key(count, shape_), target, k) < 0) {
        return -1;
    }
    if (count == 0) {
        state->entry = 0;
        state->comparison = -1;
        return -2;
    }
    int low = 1;
    int high = count;
    while (high - low + 1 > 3) {
        const int middle = low + (high - low + 1) / 2;
        const int c = CompareKeys(target, node.Key(middle, shape_), k);
        if (c == 0) {
            state->entry = middle;
            state->comparison = 0;
            return middle;
        }
        if (c < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    for (int i = low; i <= high; ++i) {
        const int c = CompareKeys(node.Key(i, shape_), target, k);
        if (c < 0) continue;
        state->entry = i;
        state->comparison = c;
        if (c > 0 && mode == 'E') return -2;
        return i;
    }
    if (mode == 'S' && node.right != 0) return -1;
    state->entry = count + 1;
    state->comparison = -1;
    return -2;
}

int KeyIndex::Descend(const std::uint8_t* target, std::vector<std::uint32_t>* path,
                      const char* operation, std::uint32_t* leaf, bool* leafLocked) {
    *leaf = 0;
    if (leafLocked) *leafLocked = false;
    if (path) path->clear();
    std::uint32_t position = Root();
    if (position == 0) return kOk;
    // A writer locks the node it expects to be the leaf (at the depth of the
    // last descent) before its one read, rather than reading it, locking it
    // and reading it again; a file opened exclusively locks nothing.
    const bool shared = host_.IsShared();
    Node node;
    int depth = 0;
    bool top = true;
    WalkLimit walk(host_, shape_.nodeSize);
    for (;;) {
        if (!walk.Step()) {
            NoLeaf(operation);
            return kNoLeafNode;
        }
        bool locked = false;
        if (leafLocked && shared && depth == keyFile_.leafDepth) {
            const int rc = LockNode(position);
            if (rc != kOk) return rc;
            locked = true;
        }
        int rc = Load(position, &node, locked);
        if (rc != kOk || node.Freed() || !node.leaf) {
            if (locked) UnlockNode(position);
            if (rc != kOk) return rc;
            if (node.Freed()) return kRestart;
        }
        // A root never has a left link (only a leaf that another leaf split
        // off has one): a header naming such a node names part of a tree.
        if (top && node.left != 0) {
            if (locked && node.leaf) UnlockNode(position);
            NoLeaf(operation);
            return kNoLeafNode;
        }
        top = false;
        if (node.leaf) {
            *leaf = position;
            keyFile_.leafDepth = depth;
            if (leafLocked) *leafLocked = locked || !shared;
            descended_ = std::move(node);
            return kOk;
        }
        Search state;
        const int r = SearchNode(node, target, 'L', &state);
        if (r == kRestart) return kRestart;
        if (r == -1) {
            if (node.right == 0) {  // a damaged rightmost branch: no all-0xFF last entry
                NoLeaf(operation);
                return kNoLeafNode;
            }
            position = node.right;
            continue;
        }
        // A branch with no entries, a zero child or more levels than a tree
        // can have: a damaged index, met before anything was changed.
        const std::uint32_t child = r >= 1 ? node.Pointer(r, shape_) : 0;
        if (child == 0 || ++depth > kMaxPath) {
            NoLeaf(operation);
            return kNoLeafNode;
        }
        if (path) path->push_back(position);
        position = child;
    }
}

template <class AtLeaf>
int KeyIndex::DescendToLeaf(const std::uint8_t* target, std::vector<std::uint32_t>* path,
                            int attempts, bool lockLeaf, AtLeaf atLeaf) {
    // A writer that meets a node of another member is in a damaged index:
    // it ends as on any other damage, with nothing more changed.
    auto damaged = [&](int rc) {
        if (!lockLeaf || rc != kBadNodeMember) return rc;
        NoLeaf(operation_);
        return static_cast<int>(kNoLeafNode);
    };
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::uint32_t leaf = 0;
        bool locked = false;
        int rc = Descend(target, path, operation_, &leaf, lockLeaf ? &locked : nullptr);
        if (rc == kRestart) {
            ForgetNodes();
            continue;
        }
        if (rc != kOk) return damaged(rc);
        rc = atLeaf(leaf, locked);
        if (rc != kRestart) return damaged(rc);
        ForgetNodes();
    }
    NoLeaf(operation_);
    return kNoLeafNode;
}

// The leaf a writer changes, locked: the one the descent read under its lock,
// or else locked now and read again.
int KeyIndex::LockedLeaf(std::uint32_t leaf, bool locked, Node* node) {
    if (locked) {
        *node = std::move(descended_);
        return kOk;
    }
    int rc = LockNode(leaf);
    if (rc != kOk) return rc;
    rc = Load(leaf, node, true);
    if (rc != kOk) UnlockNode(leaf);
    return rc;
}

// The leaf that holds `target`'s place, locked and searched: the one the
// descent reached or one right of it. kRestart (nothing held) when the leaf
// was freed meanwhile.
int KeyIndex::LeafFor(std::uint32_t leaf, bool locked, const std::uint8_t* target, Node* node,
                      Search* state, int* found) {
    int rc = LockedLeaf(leaf, locked, node);
    if (rc != kOk) return rc;
    rc = MoveRightLocked(node, target, state, found);
    if (rc != kOk) return rc;
    if (*found == kRestart) {
        UnlockNode(node->position);
        return kRestart;
    }
    return kOk;
}

void KeyIndex::MakeCurrent(const Node& node, int entry, const std::uint8_t* key) {
    keyFile_.currentNode = node.position;
    keyFile_.currentEntry = entry;
    if (key) keyFile_.currentKey.assign(key, key + shape_.keyLength);
}

int KeyIndex::StepForward(Node& node, int entry, std::uint8_t* keyOut, std::uint32_t* position) {
    WalkLimit walk(host_, shape_.nodeSize);
    while (entry > node.Count()) {
        if (node.right == 0) return kOk;  // none: *position stays 0
        if (!walk.Step()) return kNoLeafNode;
        const int rc = Load(node.right, &node);
        if (rc != kOk) return rc;
        if (node.Freed()) return kRestart;
        entry = 1;
    }
    const std::uint8_t* key = node.Key(entry, shape_);
    if (keyOut) std::memcpy(keyOut, key, static_cast<std::size_t>(shape_.keyLength));
    *position = node.Pointer(entry, shape_);
    MakeCurrent(node, entry, key);
    return kOk;
}

// The leaf before `from` when `left`, the leaf its left link names, does not
// link back to it: a split of `left` has put new leaves between them and not
// yet (or, for a writer killed in the middle, never) set the left link of
// `from`. The new leaves lie along the right links from `left`: the last of
// them links to `from`. False when the links lead elsewhere.
bool KeyIndex::LeftAlongRightLinks(std::uint32_t from, Node* left) {
    WalkLimit walk(host_, shape_.nodeSize);
    while (left->leaf && !left->Freed() && left->right != 0 && left->right != from) {
        if (!walk.Step() || Load(left->right, left) != kOk) return false;
    }
    return left->leaf && !left->Freed() && left->right == from;
}

int KeyIndex::StepBackward(Node& node, int entry, std::uint8_t* keyOut, std::uint32_t* position) {
    int retries = 0;
    WalkLimit walk(host_, shape_.nodeSize);
    while (entry < 1) {
        if (node.left == 0) return kOk;
        const std::uint32_t from = node.position;
        Node left;
        int rc = Load(node.left, &left, retries > 0);
        if (rc != kOk) return rc;
        if (left.Freed()) return kRestart;
        if (left.right != from && !LeftAlongRightLinks(from, &left)) {
            if (++retries > kBackLinkRetries) return kBackLinkBroken;
            rc = Load(from, &node, true);  // a split in between: read the node again
            if (rc != kOk) return rc;
            continue;
        }
        if (!walk.Step()) return kNoLeafNode;
        node = std::move(left);
        entry = node.Count();
    }
    const std::uint8_t* key = node.Key(entry, shape_);
    if (keyOut) std::memcpy(keyOut, key, static_cast<std::size_t>(shape_.keyLength));
    *position = node.Pointer(entry, shape_);
    MakeCurrent(node, entry, key);
    return kOk;
}

int KeyIndex::FindKey(const std::uint8_t* target, FindMode mode, std::uint8_t* keyOut,
                      std::uint32_t* position) {
    *position = 0;
    operation_ = "findkey";
    // The key found may be copied over the caller's target.
    std::uint8_t wanted[kMostKeyLength];
    std::memcpy(wanted, target, static_cast<std::size_t>(shape_.keyLength));
    // A walk: the key after or before the current one is a step from the
    // current entry while that still holds the key (else a search).
    if ((mode == kFindAfter || mode == kFindBefore) && !keyFile_.currentKey.empty() &&
        CompareKeys(target, keyFile_.currentKey.data(), shape_.keyLength) == 0) {
        const int rc = StepFromCurrent(mode == kFindAfter ? 1 : -1, keyOut, position);
        if (rc != kRestart) {
            if (rc == kOk && *position != 0 && !InFindOrder(wanted, mode)) {
                *position = 0;
                keyFile_.currentEntry = 0;
                NoLeaf("findkey");
                return kNoLeafNode;
            }
            return rc;
        }
        *position = 0;
    }
    const char search =
        (mode == kFindEqual || mode == kFindAtOrBefore || mode == kFindBefore) ? 'E' : 'S';
    return DescendToLeaf(
        target, nullptr, kMaxRestarts, false, [&](std::uint32_t leaf, bool) -> int {
            if (leaf == 0) {
                keyFile_.currentNode = 0;
                keyFile_.currentEntry = 0;
                return kOk;
            }
            Node node = std::move(descended_);  // the leaf as the descent read it
            int rc = kOk;
            Search state;
            int r = SearchNode(node, target, search, &state);
            WalkLimit walk(host_, shape_.nodeSize);
            while (r == -1) {
                if (node.right == 0) {
                    state.entry = node.Count() + 1;
                    state.comparison = -1;
                    r = -2;
                    break;
                }
                if (!walk.Step()) return kNoLeafNode;
                rc = Load(node.right, &node);
                if (rc != kOk) return rc;
                r = SearchNode(node, target, search, &state);
            }
            if (r == kRestart) return kRestart;
            const int atOrAbove = r > 0 ? r : state.entry;
            const bool exact = r > 0 && state.comparison == 0;
            switch (mode) {
                case kFindEqual:
                    if (!exact) {
                        keyFile_.currentNode = node.position;
                        keyFile_.currentEntry = atOrAbove;
                        return kOk;
                    }
                    rc = StepForward(node, atOrAbove, keyOut, position);
                    break;
                case kFindAtOrAfter:
                    rc = StepForward(node, std::max(atOrAbove, 1), keyOut, position);
                    break;
                case kFindAfter:
                    rc = StepForward(node, std::max(exact ? atOrAbove + 1 : atOrAbove, 1), keyOut,
                                     position);
                    break;
                case kFindAtOrBefore:
                    rc = StepBackward(node, exact ? atOrAbove : atOrAbove - 1, keyOut, position);
                    break;
                case kFindBefore:
                    rc = StepBackward(node, atOrAbove - 1, keyOut, position);
                    break;
            }
            if (rc == kRestart) return kRestart;
            if (rc == kOk && *position != 0 && !InFindOrder(wanted, mode)) {
                *position = 0;
                keyFile_.currentEntry = 0;
                NoLeaf("findkey");
                return kNoLeafNode;
            }
            return rc;
        });
}

// Whether the key just made current answers `mode` for `target`; a damaged
// index (keys out of order, links that lead back) can reach one that does not.
bool KeyIndex::InFindOrder(const std::uint8_t* target, FindMode mode) const {
    const int c = CompareKeys(keyFile_.currentKey.data(), target, shape_.keyLength);
    switch (mode) {
        case kFindEqual:
            return c == 0;
        case kFindAtOrAfter:
            return c >= 0;
        case kFindAfter:
            return c > 0;
        case kFindAtOrBefore:
            return c <= 0;
        case kFindBefore:
            return c < 0;
    }
    return false;
}

int KeyIndex::FirstKey(std::uint8_t* keyOut, std::uint32_t* position) {
    *position = 0;
    operation_ = "firstkey";
    for (int restart = 0; restart < kMaxRestarts; ++restart) {
        std::uint32_t at = Root();
        if (at == 0) return kOk;
        Node node;
        int depth = 0;
        int rc = kOk;
        while ((rc = Load(at, &node)) == kOk && !node.Freed() && !node.leaf) {
            if (node.Count() == 0 || node.Pointer(1, shape_) == 0 || ++depth > kMaxPath) {
                NoLeaf("firstkey");
                return kNoLeafNode;
            }
            at = node.Pointer(1, shape_);
        }
        if (rc != kOk) return rc;
        if (node.Freed()) {
            ForgetNodes();
            continue;
        }
        rc = StepForward(node, 1, keyOut, position);
        if (rc == kRestart) {
            ForgetNodes();
            continue;
        }
        if (rc == kOk && *position == 0) keyFile_.currentEntry = 0;
        return rc;
    }
    NoLeaf("firstkey");
    return kNoLeafNode;
}

int KeyIndex::LastKey(std::uint8_t* keyOut, std::uint32_t* position) {
    *position = 0;
    operation_ = "lastkey";
    for (int restart = 0; restart < kMaxRestarts; ++restart) {
        std::uint32_t at = Root();
        if (at == 0) return kOk;
        Node node;
        int depth = 0;
        int rc = kOk;
        bool freed = false;
        for (;;) {
            rc = Load(at, &node);
            if (rc != kOk) return rc;
            WalkLimit level(host_, shape_.nodeSize);
            while (!node.Freed() && node.right != 0 && !node.leaf) {
                if (!level.Step()) return kNoLeafNode;
                rc = Load(node.right, &node);
                if (rc != kOk) return rc;
            }
            if (node.Freed()) {
                freed = true;
                break;
            }
            if (node.leaf) break;
            const int count = node.Count();
            if (count == 0 || node.Pointer(count, shape_) == 0 || ++depth > kMaxPath) {
                NoLeaf("lastkey");
                return kNoLeafNode;
            }
            at = node.Pointer(count, shape_);
        }
        if (freed) {
            ForgetNodes();
            continue;
        }
        WalkLimit leaves(host_, shape_.nodeSize);
        while (node.right != 0) {  // the rightmost leaf of the chain
            if (!leaves.Step()) return kNoLeafNode;
            rc = Load(node.right, &node);
            if (rc != kOk) return rc;
        }
        rc = StepBackward(node, node.Count(), keyOut, position);
        if (rc == kRestart) {
            ForgetNodes();
            continue;
        }
        return rc;
    }
    NoLeaf("lastkey");
    return kNoLeafNode;
}

int KeyIndex::StepFromCurrent(int direction, std::uint8_t* keyOut, std::uint32_t* position) {
    // A shared index's buffers are good only under the counter read now.
    if (keyFile_.currentNode != 0 && RefreshHeaderLead(keyFile_) != kOk) return kRestart;
    if (StepInBuffer(direction, keyOut, position)) return kOk;
    Node node;
    if (keyFile_.currentNode == 0 || keyFile_.currentEntry == 0 ||
        Load(keyFile_.currentNode, &node) != kOk || node.Freed() || !node.leaf ||
        node.Count() < keyFile_.currentEntry ||
        CompareKeys(node.Key(keyFile_.currentEntry, shape_), keyFile_.currentKey.data(),
                    shape_.keyLength) != 0)
        return kRestart;
    return direction > 0 ? StepForward(node, keyFile_.currentEntry + 1, keyOut, position)
                         : StepBackward(node, keyFile_.currentEntry - 1, keyOut, position);
}

// A step that stays inside the current leaf, taken from its buffer as it
// stands when that image is held and passed the checks of a read: no copy of
// the node. False when the step needs the general path.
bool KeyIndex::StepInBuffer(int direction, std::uint8_t* keyOut, std::uint32_t* position) {
    const int entry = keyFile_.currentEntry;
    const int next = entry + direction;
    if (keyFile_.currentNode == 0 || entry < 1 || next < 1) return false;
    NodeBuffer* buffer = inst_.nodePool->GetNode(inst_, kNodeProbe, keyFile_.currentNode, keyFile_);
    if (!buffer || !buffer->checked) return false;
    const std::uint8_t* in = buffer->image.data();
    if (GetU32(in + 4) == kFreedNode || in[17] != 1 || GetU16(in + 8) < next) return false;
    const int k = shape_.keyLength;
    const int size = shape_.LeafEntrySize();
    const int keyAt = shape_.duplicates ? 0 : 4;
    const std::uint8_t* current = in + kNodeHeader + (entry - 1) * size;
    if (CompareKeys(current + keyAt, keyFile_.currentKey.data(), k) != 0) return false;
    const std::uint8_t* found = in + kNodeHeader + (next - 1) * size;
    ++inst_.stats.nodeRequests;
    ++inst_.stats.nodeHits;
    inst_.nodePool->Touch(*buffer);
    const std::uint8_t* key = found + keyAt;
    *position = shape_.duplicates
                    ? (std::uint32_t{key[k - 4]} << 24) | (std::uint32_t{key[k - 3]} << 16) |
                          (std::uint32_t{key[k - 2]} << 8) | key[k - 1]
                    : GetU32(found);
    keyFile_.currentEntry = next;
    keyFile_.currentKey.assign(key, key + k);
    if (keyOut) std::memcpy(keyOut, key, static_cast<std::size_t>(k));
    return true;
}

int KeyIndex::NextKey(std::uint8_t* keyOut, std::uint32_t* position) {
    *position = 0;
    if (keyFile_.currentKey.empty()) return kOk;
    const std::vector<std::uint8_t> saved = keyFile_.currentKey;
    const int rc = StepFromCurrent(1, keyOut, position);
    if (rc != kRestart) return InKeyOrder(saved, 1, rc, position);
    *position = 0;
    return InKeyOrder(saved, 1, FindKey(saved.data(), kFindAfter, keyOut, position), position);
}

int KeyIndex::PreviousKey(std::uint8_t* keyOut, std::uint32_t* position) {
    *position = 0;
    if (keyFile_.currentKey.empty()) return kOk;
    const std::vector<std::uint8_t> saved = keyFile_.currentKey;
    const int rc = StepFromCurrent(-1, keyOut, position);
    if (rc != kRestart) return InKeyOrder(saved, -1, rc, position);
    *position = 0;
    return InKeyOrder(saved, -1, FindKey(saved.data(), kFindBefore, keyOut, position), position);
}

int KeyIndex::InKeyOrder(const std::vector<std::uint8_t>& saved, int direction, int rc,
                         std::uint32_t* position) {
    if (rc != kOk || *position == 0) return rc;
    const int order = CompareKeys(keyFile_.currentKey.data(), saved.data(), shape_.keyLength);
    if ((order > 0 && direction > 0) || (order < 0 && direction < 0)) return kOk;
    *position = 0;
    return kNoLeafNode;
}

int KeyIndex::NewNode(bool leaf, Node* node) {
    int rc = LockHeaderInChange(inst_, host_);
    if (rc != kOk) return rc;
    rc = RefreshHeaderLead(host_);
    const FileHeader kept = host_.header;
    std::uint32_t position = 0;
    if (rc == kOk)
        position = GrowFile(inst_, host_, static_cast<std::uint32_t>(shape_.nodeSize), true, &rc);
    if (rc == kOk) rc = MarkFileChanged(host_);
    if (rc == kOk) rc = WriteHeaderLead(host_);
    if (rc != kOk) host_.header = kept;
    UnlockHeaderInChange(inst_, host_);
    if (rc != kOk) return rc;
    *node = Node{};
    node->position = position;
    node->member = static_cast<std::uint8_t>(keyFile_.member);
    node->leaf = leaf;
    node->entrySize = leaf ? shape_.LeafEntrySize() : shape_.BranchEntrySize();
    if (leaf) node->highKey.assign(static_cast<std::size_t>(shape_.keyLength), 0xFF);
    return kOk;
}

// Moves right under lock while the target lies beyond `node`.
int KeyIndex::MoveRightLocked(Node* node, const std::uint8_t* target, Search* state, int* found) {
    WalkLimit walk(host_, shape_.nodeSize);
    for (;;) {
        *found = SearchNode(*node, target, 'L', state);
        if (*found != -1) return kOk;
        const std::uint32_t right = node->right;
        UnlockNode(node->position);
        if (right == 0 || !walk.Step()) return kNoLeafNode;
        int rc = LockNode(right);
        if (rc != kOk) return rc;
        rc = Load(right, node, true);
        if (rc != kOk) {
            UnlockNode(right);
            return rc;
        }
    }
}

// The branch on the way down to `separator` one level above the nodes
// `height` levels above the leaves; 0 while the tree has no such level yet
// (another process split the root and has not yet made the new one).
int KeyIndex::FindParent(const std::uint8_t* separator, int height, std::uint32_t* parent) {
    *parent = 0;
    std::vector<std::uint32_t> path;
    std::uint32_t leaf = 0;
    const int rc = Descend(separator, &path, "addkey", &leaf, nullptr);
    if (rc != kOk) return rc;
    const int levels = static_cast<int>(path.size());
    if (levels > height) *parent = path[static_cast<std::size_t>(levels - 1 - height)];
    return kOk;
}

int KeyIndex::SplitAndInsert(Node& node, int at, std::vector<std::uint8_t> entry, int splitMode,
                             std::vector<std::uint32_t>& path, std::uint32_t* heldLeaf) {
    const int k = shape_.keyLength;
    const bool shared = host_.IsShared();
    *heldLeaf = 0;
    for (int height = 0;; ++height) {
        node.Insert(at, entry);
        const int c = node.Count();
        const int area = node.leaf ? shape_.leafArea : shape_.BranchArea();
        if (node.Bytes() <= area && c <= shape_.MostEntries()) {
            const int rc = Store(node);
            if (rc == kOk && height == 0) {
                *heldLeaf = node.position;
                return rc;
            }
            UnlockNode(node.position);
            return rc;
        }
        // A split needs the level above: the path's next node, or a new root
        // over this node. A file opened exclusively has nobody else making
        // roots: a node the descent reached to the right of the root, with
        // no level above it, belongs to a damaged index (or a split a killed
        // writer left unfinished). It is refused before this split writes.
        if (!shared && path.empty() && node.position != Root()) {
            UnlockNode(node.position);
            NoLeaf(operation_);
            return kNoLeafNode;
        }
        Node fresh;
        int rc = NewNode(node.leaf, &fresh);
        if (rc != kOk) {
            UnlockNode(node.position);
            return rc;
        }
        LockNode(fresh.position);
        int h = splitMode == 0 ? (c + 1) / 2 : splitMode == 1 ? (6 * c) / 7 : c / 7 + 1;
        h = std::clamp(h, 1, c - 1);
        const std::size_t cut = static_cast<std::size_t>(h * node.entrySize);
        fresh.entries.assign(node.entries.begin() + static_cast<std::ptrdiff_t>(cut),
                             node.entries.end());
        node.entries.resize(cut);
        const std::vector<std::uint8_t> separator(node.Key(h, shape_), node.Key(h, shape_) + k);
        if (node.leaf) {
            fresh.highKey = node.highKey;
            node.highKey = separator;
            fresh.left = node.position;
        }
        fresh.right = node.right;
        node.right = fresh.position;
        rc = Store(fresh);
        if (rc == kOk) rc = Store(node);
        if (rc == kOk && node.leaf && fresh.right != 0) {
            rc = LockNode(fresh.right);
            if (rc == kOk) {
                Node sibling;
                rc = Load(fresh.right, &sibling, true);
                if (rc == kOk) {
                    sibling.left = fresh.position;
                    rc = Store(sibling);
                }
                UnlockNode(fresh.right);
            }
        }
        UnlockNode(fresh.position);
        UnlockNode(node.position);
        if (rc != kOk) return rc;

        // Tell the parent: (old, separator) before the entry that pointed to old.
        std::uint32_t parentPosition = 0;
        if (!path.empty()) {
            parentPosition = path.back();
            path.pop_back();
        } else {
            // The node was the root when this process came down. Another
            // process may have split it meanwhile: then the level above is
            // found from the new root, once the process that split it has
            // made that root (it holds no lock until then, so wait for it).
            for (int attempt = 0;; ++attempt) {
                rc = LockHeaderInChange(inst_, keyFile_);
                if (rc != kOk) return rc;
                RefreshHeaderLead(keyFile_);
                if (keyFile_.header.rootNode == node.position) {
                    Node root;
                    rc = NewNode(false, &root);
                    if (rc == kOk) {
                        const std::vector<std::uint8_t> top(static_cast<std::size_t>(k), 0xFF);
                        root.Insert(1, MakeEntry(shape_, false, node.position, separator.data()));
                        root.Insert(2, MakeEntry(shape_, false, fresh.position, top.data()));
                        rc = Store(root);
                    }
                    if (rc == kOk) {
                        keyFile_.header.rootNode = root.position;
                        rc = WriteHeaderLead(keyFile_);
                    }
                    UnlockHeaderInChange(inst_, keyFile_);
                    return rc;
                }
                UnlockHeaderInChange(inst_, keyFile_);
                if (FindParent(separator.data(), height, &parentPosition) != kOk ||
                    parentPosition != 0 || attempt >= Settings().lockRetries) {
                    break;
                }
                platform::ActiveClock().SleepMs(Settings().lockPauseMs);
            }
        }
        Node parent;
        int found = 0;
        Search state;
        rc = parentPosition ? LockNode(parentPosition) : kNoLeafNode;
        if (rc == kOk) {
            rc = Load(parentPosition, &parent, true);
            if (rc == kOk) {
                rc = MoveRightLocked(&parent, separator.data(), &state, &found);
            } else {
                UnlockNode(parentPosition);
            }
        }
        // The entry whose range holds the separator; equal to it only in a
        // damaged index (separators are unique).
        const bool usable = rc == kOk && found >= 1 && state.comparison != 0;
        const std::uint32_t pointer = usable ? parent.Pointer(found, shape_) : 0;
        if (pointer != node.position) {
            char line[96];
            std::snprintf(line, sizeof line, "U%lxx E%d D%lxx",
                          static_cast<unsigned long>(parentPosition), found,
                          static_cast<unsigned long>(node.position));
            WriteStatusLine("Parent-Child branch error");
            WriteStatusLine(line);
            if (pointer == 0) {
                // No parent to tell: the new node stays reachable through its
                // left sibling's right link.
                if (rc == kOk) UnlockNode(parent.position);
                return kOk;
            }
            // Another process split the same node and told the parent first:
            // the entry found covers the range that now holds our separator,
            // and the node it names reaches ours along the right links. It
            // takes the separator, and the new node the rest of its range.
        }
        parent.SetPointer(found, fresh.position, shape_);
        entry = MakeEntry(shape_, false, pointer, separator.data());
        at = found;
        node = std::move(parent);
    }
}

int KeyIndex::AddKey(const std::uint8_t* key, std::uint32_t position, int mode) {
    operation_ = "addkey";
    if (!(mode & kAddSkipUpdateChecks)) {
        const int rc = CheckUpdatable(keyFile_);
        if (rc != kOk) return rc;
    }
    if (position == 0) return kKeyPositionZero;
    const std::vector<std::uint8_t> full = FullKey(key, position);
    const std::vector<std::uint8_t> leafEntry = MakeEntry(shape_, true, position, full.data());
    // Every restart comes before anything is written: after the last one the
    // add is refused, the engine goes on.
    std::vector<std::uint32_t> path;
    return Published(DescendToLeaf(
        full.data(), &path, kMaxRestarts + 1, true, [&](std::uint32_t leaf, bool locked) -> int {
            if (leaf == 0) {  // an empty index: the key becomes its root, unless one came first
                int rc = LockHeaderInChange(inst_, keyFile_);
                if (rc != kOk) return rc;
                RefreshHeaderLead(keyFile_);
                if (keyFile_.header.rootNode == 0) {
                    const FileHeader kept = keyFile_.header;
                    Node root;
                    rc = NewNode(true, &root);
                    if (rc == kOk) {
                        root.Insert(1, leafEntry);
                        rc = Store(root);
                    }
                    if (rc == kOk) {
                        RefreshHeaderLead(keyFile_);
                        keyFile_.header.rootNode = root.position;
                        keyFile_.header.firstLeaf = root.position;
                        ++keyFile_.header.count;
                        rc = WriteHeaderLead(keyFile_);
                    }
                    if (rc != kOk) keyFile_.header = kept;
                    UnlockHeaderInChange(inst_, keyFile_);
                    return rc;
                }
                UnlockHeaderInChange(inst_, keyFile_);
                return kRestart;
            }
            Node node;
            Search state;
            int found = 0;
            int rc = LeafFor(leaf, locked, full.data(), &node, &state, &found);
            if (rc != kOk) return rc;
            if (found > 0 && state.comparison == 0) {
                if (!(mode & kAddReplacePosition)) {
                    UnlockNode(node.position);
                    return kDuplicateKey;
                }
                node.SetPointer(found, position, shape_);
                rc = Store(node);
                UnlockNode(node.position);
                return rc;
            }
            const int at = found > 0 ? found : state.entry;
            std::uint32_t held = 0;
            rc =
                SplitAndInsert(node, std::max(at, 1), leafEntry, mode & kAddSplitBits, path, &held);
            if (rc != kOk) return rc;
            // The count is written before the leaf's lock goes, and both go
            // together.
            return AddToHeaderCount(inst_, keyFile_, 1,
                                    held ? NodeLockNumber(keyFile_, held) : kNoHeldLock);
        }));
}

int KeyIndex::DeleteKey(const std::uint8_t* key, std::uint32_t position) {
    operation_ = "delkey";
    int rc = CheckUpdatable(keyFile_);
    if (rc != kOk) return rc;
    const std::vector<std::uint8_t> full = FullKey(key, position);
    return Published(DescendToLeaf(
        full.data(), nullptr, kMaxRestarts, true, [&](std::uint32_t leaf, bool locked) -> int {
            if (leaf == 0) return kKeyNotFound;
            Node node;
            Search state;
            int found = 0;
            int rc = LeafFor(leaf, locked, full.data(), &node, &state, &found);
            if (rc != kOk) return rc;
            if (found < 1 || state.comparison != 0) {
                UnlockNode(node.position);
                return kKeyNotFound;
            }
            if (node.Pointer(found, shape_) != position) {
                UnlockNode(node.position);
                return kKeyPositionDiffers;
            }
            node.Remove(found);
            rc = Store(node);
            if (rc != kOk) {
                UnlockNode(node.position);
                return rc;
            }
            return AddToHeaderCount(inst_, keyFile_, -1, NodeLockNumber(keyFile_, node.position));
        }));
}

int KeyIndex::RemoveUniqueKey(const std::uint8_t* key, std::uint32_t* position) {
    *position = 0;
    if (shape_.duplicates) return kNeedsUniqueIndex;
    std::uint32_t found = 0;
    int rc = FindKey(key, kFindEqual, nullptr, &found);
    if (rc != kOk) return rc;
    if (found == 0) return kKeyNotFound;
    rc = DeleteKey(key, found);
    if (rc == kOk) *position = found;
    return rc;
}

}  // namespace isam
