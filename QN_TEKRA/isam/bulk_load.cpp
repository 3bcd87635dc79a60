// The bulk load of an index (`AppendSortedKey`): sorted keys appended to a
// new or continued leaf chain, then the branch levels built above it.
#include <cstring>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/status_log.h"

namespace isam {

// The next leaf of a load: the old chain's next node while it links back,
// else a new node.
int KeyIndex::LeafForLoad(std::uint32_t previous, Node* leaf) {
    BulkLoad& load = *inst_.load;
    if (load.reuseNext != 0) {
        Node reused;
        if (Load(load.reuseNext, &reused, true) == kOk && reused.leaf && !reused.Freed() &&
            reused.left == previous) {
            load.reuseNext = reused.right;
            reused.entries.clear();
            reused.right = 0;
            reused.highKey.assign(static_cast<std::size_t>(shape_.keyLength), 0xFF);
            *leaf = std::move(reused);
            return kOk;
        }
        load.reuseNext = 0;
    }
    return NewNode(true, leaf);
}

int KeyIndex::AppendLoaded(const std::uint8_t* key, std::uint32_t position) {
    BulkLoad& load = *inst_.load;
    const std::size_t k = static_cast<std::size_t>(shape_.keyLength);
    // The full key and the leaf entry are built in place: the load appends
    // every key of an index, and nothing of it is allocated per key.
    std::vector<std::uint8_t>& full = load.full;
    full.assign(key, key + k);
    if (shape_.duplicates) {
        std::uint8_t* p = full.data() + k - 4;
        for (int b = 0; b < 4; ++b) p[b] = static_cast<std::uint8_t>(position >> (24 - 8 * b));
    }
    if (load.hasPrevious && std::memcmp(full.data(), load.previous.data(), k) <= 0) {
        return kLoadKeyNotAbove;
    }
    Node& leaf = load.leaf;
    const std::size_t entrySize = static_cast<std::size_t>(shape_.LeafEntrySize());
    auto append = [&] {
        const std::size_t at = leaf.entries.size();
        leaf.entries.resize(at + entrySize);
        std::uint8_t* entry = leaf.entries.data() + at;
        if (shape_.duplicates) {
            std::memcpy(entry, full.data(), k);
        } else {
            PutU32(entry, position);
            std::memcpy(entry + 4, full.data(), k);
        }
    };
    append();
    if (leaf.Bytes() > shape_.leafArea || leaf.Count() > shape_.MostEntries()) {
        leaf.entries.resize(leaf.entries.size() - entrySize);
        leaf.highKey = load.previous;
        Node next;
        int rc = LeafForLoad(leaf.position, &next);
        if (rc != kOk) return rc;
        next.left = leaf.position;
        leaf.right = next.position;
        rc = Store(leaf);
        if (rc != kOk) return rc;
        leaf = std::move(next);
        leaf.entries.reserve(static_cast<std::size_t>(shape_.leafArea) + entrySize);
        append();
    }
    ++load.count;
    load.previous.assign(full.begin(), full.end());
    load.hasPrevious = true;
    return kOk;
}

// The rightmost node of every level on the way down to the last leaf; the
// branch positions go to `upper` from the leaves' parent up to the root.
int KeyIndex::PathToLastLeaf(std::vector<std::uint32_t>* upper, std::uint32_t* leaf) {
    upper->clear();
    std::uint32_t at = Root();
    Node node;
    for (;;) {
        int rc = Load(at, &node, true);
        WalkLimit walk(host_, shape_.nodeSize);
        while (rc == kOk && node.right != 0) {
            if (!walk.Step()) return kNoLeafNode;
            at = node.right;
            rc = Load(at, &node, true);
        }
        if (rc != kOk) return rc;
        if (node.leaf) break;
        upper->insert(upper->begin(), at);
        if (static_cast<int>(upper->size()) > kMaxPath) InternalStop(kStopLoadPathTooDeep);
        const std::uint32_t child = node.Count() > 0 ? node.Pointer(node.Count(), shape_) : 0;
        if (child == 0) {
            NoLeaf("lastkey");
            return kNoLeafNode;
        }
        at = child;
    }
    *leaf = at;
    return kOk;
}

// One level from `start` in right-link order: (node, its highest key: the
// high key of a leaf, the last entry's key of a branch).
int KeyIndex::CollectLevel(
    std::uint32_t start, std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>* level) {
    const int k = shape_.keyLength;
    // A 32-bit file holds no more nodes than this: a longer walk is a loop.
    const std::uint64_t most =
        (std::uint64_t{1} << 32) / static_cast<std::uint64_t>(shape_.nodeSize);
    level->clear();
    for (std::uint32_t at = start; at != 0;) {
        if (level->size() > most) return kNoLeafNode;
        Node node;
        const int rc = Load(at, &node, true);
        if (rc != kOk) return rc;
        if (node.leaf) {
            level->emplace_back(at, node.highKey);
        } else if (node.Count() > 0) {
            const std::uint8_t* last = node.Key(node.Count(), shape_);
            level->emplace_back(at, std::vector<std::uint8_t>(last, last + k));
        } else {
            return kNoLeafNode;
        }
        at = node.right;
    }
    return kOk;
}

// Appends a branch entry, going on in a new right sibling when the node is
// full (the full node is written then).
int KeyIndex::AppendToBranch(Node& branch, const std::vector<std::uint8_t>& entry) {
    branch.Insert(branch.Count() + 1, entry);
    if (branch.Bytes() <= shape_.BranchArea() && branch.Count() <= shape_.MostEntries()) {
        return kOk;
    }
    branch.Remove(branch.Count());
    Node next;
    int rc = NewNode(false, &next);
    if (rc != kOk) return rc;
    next.right = branch.right;
    branch.right = next.position;
    rc = Store(branch);
    if (rc != kOk) return rc;
    branch = std::move(next);
    branch.Insert(1, entry);
    return kOk;
}

// Builds the branch levels bottom-up. A level that the loaded index had
// already is opened again at its rightmost node: its last (all-0xFF) entry
// comes out and the nodes from that entry's child on are entered anew, so
// the old branch nodes stay in use. Levels above the old root are new; the
// first level that is a single node is the root.
int KeyIndex::BuildUpperLevels(std::uint32_t* root) {
    BulkLoad& load = *inst_.load;
    const int existing = static_cast<int>(load.upper.size());
    std::uint32_t below = keyFile_.header.firstLeaf;  // first node of the level below
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> level;
    for (int depth = 1;; ++depth) {
        if (depth > kMaxPath) InternalStop(kStopLoadPathTooDeep);
        const bool reopened = depth <= existing;
        Node branch;
        std::uint32_t start = below;
        int rc = kOk;
        if (reopened) {
            const std::uint32_t at = load.upper[static_cast<std::size_t>(depth - 1)];
            rc = LockNode(at);
            if (rc != kOk) return rc;
            rc = Load(at, &branch, true);
            if (rc == kOk && branch.right != 0) InternalStop(kStopLoadRightLink);
            if (rc == kOk && (branch.Count() == 0 || branch.Pointer(branch.Count(), shape_) == 0)) {
                rc = kNoLeafNode;
            }
            if (rc != kOk) {
                UnlockNode(at);
                return rc;
            }
            start = branch.Pointer(branch.Count(), shape_);
            branch.Remove(branch.Count());
        }
        rc = CollectLevel(start, &level);
        if (rc == kOk && level.empty()) InternalStop(kStopLoadNoFirstLeaf);
        if (rc == kOk && !reopened && level.size() == 1) {
            *root = level.front().first;
            return kOk;
        }
        if (rc == kOk && !reopened) rc = NewNode(false, &branch);
        const std::uint32_t first = branch.position;
        for (std::size_t i = 0; rc == kOk && i < level.size(); ++i) {
            rc = AppendToBranch(branch,
                                MakeEntry(shape_, false, level[i].first, level[i].second.data()));
        }
        if (rc == kOk) rc = Store(branch);
        if (reopened) UnlockNode(first);
        if (rc != kOk) return rc;
        below = first;
    }
}

int KeyIndex::FinishLoad() {
    BulkLoad& load = *inst_.load;
    Node& last = load.leaf;
    last.highKey.assign(static_cast<std::size_t>(shape_.keyLength), 0xFF);
    last.right = 0;
    int rc = Store(last);
    std::uint32_t root = 0;
    if (rc == kOk) rc = BuildUpperLevels(&root);
    if (rc == kOk) {
        keyFile_.header.rootNode = root;
        keyFile_.header.count = load.count;
        rc = WriteHeaderLead(keyFile_);
    }
    UnlockHeader(inst_, keyFile_);
    load = BulkLoad{};
    return rc;
}

int KeyIndex::BulkLoadKey(const std::uint8_t* key, std::uint32_t position, int phase) {
    BulkLoad& load = *inst_.load;
    if (phase == kLoadStart) {
        if (load.keyFile != -1) return kLoadInProgress;
        int rc = CheckUpdatable(keyFile_);
        if (rc != kOk) return rc;
        rc = LockHeader(inst_, keyFile_);
        if (rc != kOk) return rc;
        RefreshHeaderLead(keyFile_);
        load = BulkLoad{};
        load.count = keyFile_.header.count;
        if (keyFile_.header.count > 0) {
            std::vector<std::uint8_t> last(static_cast<std::size_t>(shape_.keyLength));
            std::uint32_t lastPosition = 0;
            rc = LastKey(last.data(), &lastPosition);
            if (rc == kOk &&
                CompareKeys(FullKey(key, position).data(), last.data(), shape_.keyLength) <= 0) {
                rc = kLoadKeyNotAbove;
            }
            std::uint32_t lastLeaf = 0;
            if (rc == kOk) rc = PathToLastLeaf(&load.upper, &lastLeaf);
            if (rc == kOk) rc = Load(lastLeaf, &load.leaf, true);
            if (rc != kOk) {
                load = BulkLoad{};
                UnlockHeader(inst_, keyFile_);
                return rc;
            }
            load.previous = last;
            load.hasPrevious = true;
        } else {
            load.reuseNext = keyFile_.header.firstLeaf;
            Node first;
            rc = LeafForLoad(0, &first);
            if (rc != kOk) {
                UnlockHeader(inst_, keyFile_);
                return rc;
            }
            first.left = 0;
            load.leaf = std::move(first);
            keyFile_.header.firstLeaf = load.leaf.position;
            rc = WriteHeaderLead(keyFile_);
            if (rc != kOk) {
                UnlockHeader(inst_, keyFile_);
                return rc;
            }
        }
        load.keyFile = keyFile_.number;
        return AppendLoaded(key, position);
    }
    if (load.keyFile != keyFile_.number) return kLoadInProgress;
    if (phase == kLoadAppend) return AppendLoaded(key, position);
    return FinishLoad();
}

}  // namespace isam
