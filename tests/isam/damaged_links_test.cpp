// Index nodes whose links form a loop (a damaged file): every walk ends with
// 527 instead of running forever.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>

#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

std::array<std::uint8_t, 4> Key(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

// The nodes of a two-level index and the file's bytes to damage.
struct Tree {
    std::uint32_t root = 0;
    std::uint32_t first = 0;   // first leaf: keys 1-31
    std::uint32_t second = 0;  // second leaf: keys 32-70
    std::string bytes;
    void Put32(std::uint32_t node, int offset, std::uint32_t value) {
        PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + node + offset, value);
    }
    void Empty(std::uint32_t node) {  // count and bytes 0
        Put32(node, 8, 0);
    }
    void LowHighKey(std::uint32_t node) {  // 18 + leaf area 484
        Put32(node, 18 + 484, 0);
    }
};

struct LoopCase {
    const char* name;
    void (*damage)(Tree&);
    int (*operation)();  // the call's error code
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name;
}

int Found(std::uint32_t) {
    return EngineErrorCode();
}

const LoopCase kLoopCases[] = {
    {"LeafLinksRightToItself",
     [](Tree& t) {
         t.Put32(t.first, 0, t.first);
         t.LowHighKey(t.first);
     },
     [] { return Found(FindEqualKey(1, Key(5).data())); }},
    {"LeafLinksRightToItselfUnderAddkey",
     [](Tree& t) {
         t.Put32(t.first, 0, t.first);
         t.LowHighKey(t.first);
     },
     [] { return InsertIndexKey(1, Key(5).data(), 99, kAddReplacePosition); }},
    {"EmptyLastLeafLinksRightToItself",
     [](Tree& t) {
         t.Empty(t.second);
         t.Put32(t.second, 0, t.second);
     },
     [] {
         std::uint8_t out[4];
         return Found(FindLastKey(1, out));
     }},
    {"EmptyLeafLinksRightToItselfAtOrAfter",
     [](Tree& t) {
         t.Empty(t.second);
         t.Put32(t.second, 0, t.second);
     },
     [] {
         std::uint8_t out[4];
         return Found(FindKeyAtOrAfter(1, Key(200).data(), out));
     }},
    {"BranchLinksRightToItself",
     [](Tree& t) {
         t.Put32(t.root, 0, t.root);
         t.Put32(t.root, 18 + 8 + 4, 0);  // last separator below every key
     },
     [] { return Found(FindEqualKey(1, Key(50).data())); }},
    {"EmptyLeafLinksLeftToItself",
     [](Tree& t) {
         t.Empty(t.first);
         t.Put32(t.first, 0, t.first);
         t.Put32(t.first, 4, t.first);
     },
     [] {
         std::uint8_t out[4];
         return Found(FindKeyBefore(1, Key(1).data(), out));
     }},
    {"LastLeafLinksBackToTheFirst", [](Tree& t) { t.Put32(t.second, 0, t.first); },
     [] {
         const auto high = Key(0xFFFFFFFF);
         std::uint8_t block[256] = {};
         std::memcpy(block, Key(1).data(), 4);
         std::memcpy(block + 128, high.data(), 4);
         return Found(CountKeysBetween(1, block, block + 128));
     }},
};

class DamagedLinkTest : public EngineTest {
  protected:
    // Builds the two-level index, damages its file and opens it again.
    void MakeDamaged(void (*damage)(Tree&)) {
        Start(16, 4);
        ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
        for (std::uint32_t n = 1; n <= 70; ++n) {
            ASSERT_EQ(InsertIndexKey(1, Key(n).data(), n, kAddMiddleSplit), 0);
        }
        Tree tree;
        tree.root = Slot(1)->header.rootNode;
        tree.first = Slot(1)->header.firstLeaf;
        ASSERT_EQ(CloseFileNumber(1), 0);
        tree.bytes = Bytes("k.idx");
        tree.second = U32At(tree.bytes, tree.first);
        ASSERT_NE(tree.second, 0u);
        damage(tree);
        testsupport::WriteFileBytes(PathOf("k.idx"), tree.bytes);
        ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), 0);
    }
};

class LoopTest : public DamagedLinkTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopTest, AWalkAlongALoopEndsWith527) {
    MakeDamaged(GetParam().damage);
    EXPECT_EQ(GetParam().operation(), kNoLeafNode);
}

// The root's last separator, all 0xFF in a sound index, lies below the key
// searched for, and no right sibling follows: 527 with its line.
TEST_F(DamagedLinkTest, ARightmostBranchWithoutItsTopKeyGives527) {
    MakeDamaged([](Tree& t) { t.Put32(t.root, 18 + 8 + 4, 0); });
    EXPECT_EQ(FindEqualKey(1, Key(50).data()), 0u);
    EXPECT_EQ(EngineErrorCode(), kNoLeafNode);
    EXPECT_NE(Bytes(kStatusLogName).find("\tNo leaf node found during findkey...\n"),
              std::string::npos);
    EXPECT_EQ(InsertIndexKey(1, Key(80).data(), 80, kAddMiddleSplit), kNoLeafNode);
}

// The second leaf's left link names the root, whose right link is not the leaf.
TEST_F(DamagedLinkTest, ALeftLinkThatNeverLinksBackGives34) {
    MakeDamaged([](Tree& t) { t.Put32(t.second, 4, t.root); });
    std::uint8_t out[4];
    EXPECT_EQ(FindKeyBefore(1, Key(32).data(), out), 0u);
    EXPECT_EQ(EngineErrorCode(), kBackLinkBroken);
    EXPECT_EQ(FindKeyBefore(1, Key(31).data(), out), 30u);  // within the first leaf
}

INSTANTIATE_TEST_SUITE_P(Loops, LoopTest, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace isam::test
