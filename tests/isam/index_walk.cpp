/*
 * Checks the on-disk B-tree of one index and returns a line for each structural fault it finds.
 * WalkIndex builds a Walk over the key file's slot in the calling thread's current engine
 * instance. Run then goes down from the root one level at a time. For each level, WalkLevel
 * receives the (node, separator key) pairs that the parent level named, follows right links from
 * the first of them and returns the pairs of the next level. Leaf keys are gathered along the way.
 * Every node met is recorded in seen_, which CheckEveryNodeReached then compares against a linear
 * scan of the file's node slots.
 */
#include "tests/isam/index_walk.h"

#include <set>
#include <utility>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/engine_internal.h"

namespace isam::test {
namespace {

// Levels 0 through 10 are walked. Reaching level 11 records one fault and ends the descent.
constexpr int kMostLevels = 10;
// Fault keeps only the first 40 lines and drops later ones, so Run never returns more than this.
constexpr std::size_t kMostFaults = 40;

// Node positions are printed in lowercase hex without a prefix, so 4096 prints as "1000".
std::string Hex(std::uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", n);
    return text;
}

class Walk {
  public:
    // The key width is read from the index shape once. KeyOf, Top and Compare all use this width.
    Walk(EngineInstance& inst, FileControlBlock& fcb) : fcb_(fcb), index_(inst, fcb) {
        k_ = index_.Shape().keyLength;
    }

    std::vector<std::string> Run(std::vector<std::vector<std::uint8_t>>* keys) {
        // The host file's header lead is refreshed before this index's, so rootNode, count and
        // firstLeaf below are read after both refreshes.
        RefreshHeaderLead(*fcb_.Host());
        RefreshHeaderLead(fcb_);
        const std::uint32_t root = fcb_.header.rootNode;
        std::vector<std::vector<std::uint8_t>> found;
        // A root of 0 is an empty tree and is a fault only when the header still counts keys.
        // CheckEveryNodeReached still runs and reports any orphaned nodes.
        if (root == 0) {
            if (fcb_.header.count != 0) Fault("no root, but a count of " + Count());
        } else {
            // (node, the key its parent gives it) of the level being walked
            std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> expected{
                {root, Top()}};
            // Each pass swaps expected for the level's children. A leaf level, or a level that
            // stops early on a hard fault, returns none and ends the loop.
            for (int level = 0; !expected.empty(); ++level) {
                if (level > kMostLevels) {
                    Fault("more than " + std::to_string(kMostLevels) + " levels");
                    break;
                }
                expected = WalkLevel(level, expected, &found);
            }
        }
        // The keys are handed out even when the walk stopped early, so they may be partial.
        if (keys) *keys = found;
        CheckEveryNodeReached();
        return faults_;
    }

  private:
    // The root is given this separator, and every rightmost node must have it as its high key.
    std::vector<std::uint8_t> Top() const { return std::vector<std::uint8_t>(k_, 0xFF); }
    std::string Count() const { return std::to_string(fcb_.header.count); }
    void Fault(const std::string& text) {
        if (faults_.size() < kMostFaults) faults_.push_back(text);
    }
    // Entries are numbered from 1, so KeyOf(node, node.Count()) is the last key.
    std::vector<std::uint8_t> KeyOf(const Node& node, int i) const {
        const std::uint8_t* key = node.Key(i, index_.Shape());
        return std::vector<std::uint8_t>(key, key + k_);
    }
    int Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
        return CompareKeys(a.data(), b.data(), k_);
    }

    // Walks one level along its right links against the children its parent
    // level named; returns the children of this level (none below leaves).
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> WalkLevel(
        int level, const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& expected,
        std::vector<std::vector<std::uint8_t>>* keys) {
        const std::string where = "level " + std::to_string(level) + ": ";
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> children;
        std::vector<std::uint8_t> previousKey;  // last key of the level so far
        std::uint32_t previous = 0;
        bool leaves = false;
        std::size_t i = 0;
        // i counts the nodes met on this level and indexes expected in step with them.
        for (std::uint32_t at = expected.front().first; at != 0; ++i) {
            // seen_ spans all levels. A node met again, whether through a right-link cycle or a
            // child shared between parents, ends the level with no children, which stops the walk.
            if (!seen_.insert(at).second) {
                Fault(where + "node " + Hex(at) + " met twice");
                return {};
            }
            Node node;
            if (index_.Load(at, &node) != 0 || node.Freed()) {
                Fault(where + "node " + Hex(at) + " cannot be read");
                return {};
            }
            // The first node fixes whether this level is leaves. Each later node must be of the
            // same kind.
            if (i == 0) leaves = node.leaf;
            if (node.leaf != leaves) Fault(where + "node " + Hex(at) + " of the other kind");
            if (i >= expected.size()) {
                Fault(where + "node " + Hex(at) + " is reachable along right links only");
            } else if (expected[i].first != at) {
                Fault(where + "node " + Hex(at) + " where the parent names " +
                      Hex(expected[i].first));
            }
            if (!node.leaf && node.Count() == 0) {
                Fault(where + "branch " + Hex(at) + " without entries");
                return {};
            }
            // A leaf stores its high key explicitly. For a branch, the last entry's key serves as
            // its high key.
            const std::vector<std::uint8_t> high =
                node.leaf ? node.highKey : KeyOf(node, node.Count());
            if (i < expected.size() && Compare(high, expected[i].second) != 0) {
                Fault(where + "separator of " + Hex(at) + " differs from its high key");
            }
            if (node.leaf) {
                // Only the first node of the leaf level is checked against the header's firstLeaf.
                if (i == 0 && at != fcb_.header.firstLeaf) {
                    Fault("first leaf " + Hex(at) + ", header names " + Hex(fcb_.header.firstLeaf));
                }
                // previous starts at 0, so the first leaf's left link must be 0. Each later leaf
                // must link back to the node before it.
                if (node.left != previous) Fault("leaf " + Hex(at) + " links left elsewhere");
            }
            for (int e = 1; e <= node.Count(); ++e) {
                const std::vector<std::uint8_t> key = KeyOf(node, e);
                // previousKey carries across nodes, so the order check covers the whole level.
                // Because the comparison is strict, equal keys count as out of order.
                if (!previousKey.empty() && Compare(previousKey, key) >= 0) {
                    Fault(where + "keys out of order in " + Hex(at));
                }
                if (Compare(key, high) > 0) Fault(where + "key above the high key in " + Hex(at));
                previousKey = key;
                if (node.leaf) {
                    keys->push_back(key);
                } else {
                    children.emplace_back(node.Pointer(e, index_.Shape()), key);
                }
            }
            // After a leaf, its high key becomes the bound, so the next leaf's first key must lie
            // above it. A branch's last key already equals its high key.
            if (node.leaf) previousKey = high;
            previous = at;
            at = node.right;
            if (at == 0 && Compare(high, Top()) != 0) {
                Fault(where + "rightmost node " + Hex(previous) + " without the top key");
            }
        }
        // Nodes that the parent named but the right links never reached are reported from the
        // first one missing.
        if (i < expected.size()) {
            Fault(where + "node " + Hex(expected[i].first) +
                  " named by the parent is not on the level");
        }
        // keys holds every leaf key gathered so far. Its total must equal the header count.
        if (leaves && keys->size() != fcb_.header.count) {
            Fault(std::to_string(keys->size()) + " keys, header count " + Count());
        }
        return children;
    }

    // Every node of this index in the file is in the tree.
    void CheckEveryNodeReached() {
        FileControlBlock& host = *fcb_.Host();
        const std::uint32_t size = host.header.nodeSize;
        const std::uint32_t end = host.header.LogicalEnd();
        // The first node starts at the header area rounded up to a whole node. For example, a
        // 1100-byte header area with 512-byte nodes gives (1100+511)/512*512 = 1536.
        std::uint32_t at = (kHeaderSize * (host.header.memberCount + 1u) + size - 1) / size * size;
        // The scan steps one node at a time while a whole node still fits before the logical end.
        for (; size != 0 && at + size <= end; at += size) {
            std::uint8_t head[kNodeHeader];
            if (ReadAtPosition(*GetThreadInstance(), host, at, head, sizeof head) != 0) {
                Fault("node " + Hex(at) + " cannot be read");
                return;
            }
            // Freed nodes, and nodes whose byte 16 names another member, are skipped. The
            // remaining ones with byte 17 at most 1 must have been met by the walk.
            const bool freed = GetU32(head + 4) == kFreedNode;
            if (!freed && head[16] == index_.Shape().member && head[17] <= 1 && !seen_.count(at)) {
                Fault("node " + Hex(at) + " is not in the tree");
            }
        }
    }

    FileControlBlock& fcb_;
    KeyIndex index_;
    int k_ = 0;
    std::set<std::uint32_t> seen_;
    std::vector<std::string> faults_;
};

}  // namespace

// keyFile indexes the instance's slot table directly.
std::vector<std::string> WalkIndex(int keyFile, std::vector<std::vector<std::uint8_t>>* keys) {
    EngineInstance& inst = *GetThreadInstance();
    return Walk(inst, *inst.slots[keyFile]).Run(keys);
}

}  // namespace isam::test
