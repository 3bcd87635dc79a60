#pragma once
// The tree check of the index tests: walks an index's leaf chain and checks
// its order, links, high keys and count.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/engine_internal.h"

namespace isam::test {

// Walks the leaf chain: keys ascend across leaves, every key is at most its
// leaf's high key and above the previous leaf's, left links point back, and
// the entries add up to the header count. Returns the keys in order.
inline std::vector<std::vector<std::uint8_t>> CheckTree(int keyFile) {
    EngineInstance& inst = *GetThreadInstance();
    FileControlBlock& fcb = *inst.slots[keyFile];
    RefreshHeaderLead(fcb);
    KeyIndex index(inst, fcb);
    const int k = index.Shape().keyLength;
    std::vector<std::vector<std::uint8_t>> keys;
    std::vector<std::uint8_t> lowBound;
    std::uint32_t previous = 0;
    for (std::uint32_t at = fcb.header.firstLeaf; at != 0;) {
        Node leaf;
        EXPECT_EQ(index.Load(at, &leaf), 0);
        EXPECT_TRUE(leaf.leaf);
        EXPECT_EQ(leaf.left, previous);
        for (int i = 1; i <= leaf.Count(); ++i) {
            std::vector<std::uint8_t> key(leaf.Key(i, index.Shape()),
                                          leaf.Key(i, index.Shape()) + k);
            if (!keys.empty()) {
                EXPECT_LT(CompareKeys(keys.back().data(), key.data(), k), 0);
            }
            if (!lowBound.empty()) {
                EXPECT_GT(CompareKeys(key.data(), lowBound.data(), k), 0);
            }
            EXPECT_LE(CompareKeys(key.data(), leaf.highKey.data(), k), 0);
            keys.push_back(key);
        }
        lowBound = leaf.highKey;
        previous = at;
        at = leaf.right;
    }
    if (!lowBound.empty()) {
        EXPECT_EQ(lowBound, std::vector<std::uint8_t>(k, 0xFF));
    }
    EXPECT_EQ(keys.size(), fcb.header.count);
    return keys;
}

}  // namespace isam::test
