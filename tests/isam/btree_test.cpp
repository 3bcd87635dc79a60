#include "QN_TEKRA/isam/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "QN_TEKRA/isam/engine_internal.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "tests/isam/engine_fixture.h"
#include "tests/isam/tree_check.h"

namespace isam::test {
namespace {

// 4-byte big-endian keys order like their numbers.
std::array<std::uint8_t, 4> Key(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}
std::uint32_t Number(const std::uint8_t* key) {
    return (std::uint32_t{key[0]} << 24) | (std::uint32_t{key[1]} << 16) |
           (std::uint32_t{key[2]} << 8) | key[3];
}

class TreeTest : public EngineTest {
  protected:
    // An index of 4-byte keys in 512-byte nodes at file number 1.
    void MakeIndex(int duplicates = 0, int mode = 0, int keyLength = 4,
                   const char* name = "k.idx") {
        Start(16, 4);
        ASSERT_EQ(MakeIndexFile(1, name, keyLength, 0, duplicates, 0, 0, kModeExclusive), 0);
        if (mode != 0) {
            ASSERT_EQ(CloseFileNumber(1), 0);
            ASSERT_EQ(OpenFileNumber(1, name, mode), 0);
        }
    }
    int Add(std::uint32_t n, std::uint32_t position, int mode = 0) {
        return InsertIndexKey(1, Key(n).data(), position, mode);
    }
};

TEST_F(TreeTest, EmptyIndexAndTheFirstKey) {
    MakeIndex();
    std::uint8_t out[4];
    EXPECT_EQ(FindFirstKey(1, out), 0u);
    EXPECT_EQ(FindLastKey(1, out), 0u);
    EXPECT_EQ(FindKeyAtOrAfter(1, Key(0).data(), out), 0u);
    EXPECT_EQ(EngineErrorCode(), 0);
    ASSERT_EQ(Add(7, 700), 0);
    EXPECT_EQ(CountIndexEntries(1), 1u);
    EXPECT_EQ(FindFirstKey(1, out), 700u);
    EXPECT_EQ(Number(out), 7u);
    const FileHeader& h = Slot(1)->header;
    EXPECT_EQ(h.rootNode, 1024u);  // the first node behind the header space
    EXPECT_EQ(h.firstLeaf, 1024u);
}

TEST_F(TreeTest, GoldenNodeDump) {
    MakeIndex();
    ASSERT_EQ(Add(0x0102, 300), 0);
    ASSERT_EQ(Add(0x0101, 200), 0);
    ASSERT_EQ(Add(0x0201, 400), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    const std::string file = Bytes("k.idx");
    ASSERT_EQ(file.size(), 1536u);
    std::string expected(512, '\0');
    auto put = [&](std::size_t at, std::initializer_list<int> bytes) {
        for (int b : bytes) expected[at++] = static_cast<char>(b);
    };
    put(0, {0, 0, 0, 0, 0, 0, 0, 0});     // right, left
    put(8, {3, 0, 24, 0});                // 3 entries, 24 bytes
    put(16, {0, 1});                      // member 0, leaf
    put(18, {200, 0, 0, 0, 0, 0, 1, 1});  // LE position + key
    put(26, {44, 1, 0, 0, 0, 0, 1, 2});
    put(34, {144, 1, 0, 0, 0, 0, 2, 1});
    put(18 + 484, {0xFF, 0xFF, 0xFF, 0xFF});  // high key at 18 + leaf area
    EXPECT_EQ(file.substr(1024), expected);
    const std::string header = file.substr(0, 128);
    EXPECT_EQ(U32At(header, 12), 1024u);  // root
    EXPECT_EQ(U32At(header, 16), 1024u);  // first leaf
    EXPECT_EQ(U32At(header, 24), 3u);     // entries
    EXPECT_EQ(U32At(header, 8), 1535u);   // logical end - 1
}

struct FindCase {
    char mode;
    std::uint32_t target;
    std::uint32_t found;  // 0: none
};
void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.mode << c.target;
}

class FindModeTest : public TreeTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindModeTest, FindsByMode) {
    MakeIndex();
    for (std::uint32_t n : {10u, 20u, 30u}) ASSERT_EQ(Add(n, n * 10), 0);
    const FindCase& c = GetParam();
    std::uint8_t out[4] = {};
    const auto target = Key(c.target);
    std::uint32_t position = 0;
    switch (c.mode) {
        case 'E':
            position = FindEqualKey(1, target.data());
            break;
        case 'G':
            position = FindKeyAtOrAfter(1, target.data(), out);
            break;
        case 'H':
            position = FindKeyAfter(1, target.data(), out);
            break;
        case 'M':
            position = FindKeyAtOrBefore(1, target.data(), out);
            break;
        case 'N':
            position = FindKeyBefore(1, target.data(), out);
            break;
    }
    EXPECT_EQ(position, c.found * 10);
    if (c.found != 0 && c.mode != 'E') {
        EXPECT_EQ(Number(out), c.found);
    }
    std::uint8_t current[4] = {};
    if (c.found != 0) {
        ASSERT_EQ(ReadCurrentKey(1, current, 4), 0);
        EXPECT_EQ(Number(current), c.found);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FindModeTest,
    ::testing::Values(FindCase{'E', 20, 20}, FindCase{'E', 25, 0}, FindCase{'G', 20, 20},
                      FindCase{'G', 25, 30}, FindCase{'G', 31, 0}, FindCase{'H', 20, 30},
                      FindCase{'H', 30, 0}, FindCase{'H', 5, 10}, FindCase{'M', 25, 20},
                      FindCase{'M', 20, 20}, FindCase{'M', 5, 0}, FindCase{'N', 20, 10},
                      FindCase{'N', 10, 0}, FindCase{'N', 99, 30}),
    [](const auto& info) {
        return std::string(1, info.param.mode) + std::to_string(info.param.target);
    });

// An add of a shared index holds the file's change lock, which every writer
// of the header's lead and counter takes first: it takes no header lock
// byte, so one that another open holds (outside any change) costs it no
// wait, and it leaves neither that byte nor the leaf's held. The clock's
// pause would be where it waited.
TEST_F(TreeTest, AnAddInItsChangeTakesNoHeaderLock) {
    MakeIndex(0, kModeShared);
    ASSERT_EQ(Add(1, 100), 0);
    platform::File other;
    ASSERT_EQ(other.Open("k.idx", platform::Access::ReadWrite, platform::ShareMode::None()),
              platform::FileStatus::Ok);
    const std::uint64_t header = LockByteOffset(HeaderLockNumber(*Slot(1)));
    const std::uint64_t leaf = LockByteOffset(NodeLockNumber(*Slot(1), Slot(1)->header.rootNode));
    ASSERT_EQ(other.LockRange(header, 1), platform::FileStatus::Ok);

    FirstPauseProbe probe;
    platform::SetClock(&probe);
    const int rc = Add(2, 200);
    platform::SetClock(nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(probe.pauses, 0);
    EXPECT_EQ(CountIndexEntries(1), 2u);
    EXPECT_FALSE(other.RangeLockedElsewhere(leaf, 1));
    other.UnlockRange(header, 1);
}

TEST_F(TreeTest, AddAndDeleteCodes) {
    MakeIndex();
    ASSERT_EQ(Add(5, 50), 0);
    EXPECT_EQ(Add(5, 51), kDuplicateKey);
    EXPECT_EQ(Add(6, 0), kKeyPositionZero);
    EXPECT_EQ(Add(5, 52, kAddReplacePosition), 0);
    EXPECT_EQ(CountIndexEntries(1), 1u);
    EXPECT_EQ(FindEqualKey(1, Key(5).data()), 52u);
    EXPECT_EQ(RemoveIndexKey(1, Key(5).data(), 50), kKeyPositionDiffers);
    EXPECT_EQ(RemoveIndexKey(1, Key(9).data(), 50), kKeyNotFound);
    EXPECT_EQ(RemoveUniqueKey(1, Key(5).data()), 52u);
    EXPECT_EQ(CountIndexEntries(1), 0u);
    EXPECT_EQ(InsertIndexKey(0, Key(1).data(), 1, kAddMustBeIndex), kNoOpenFile);
    ASSERT_EQ(MakeDataFile(0, "d.dat", 20, 0, kModeExclusive), 0);
    EXPECT_EQ(InsertIndexKey(0, Key(1).data(), 1, kAddMustBeIndex), kWrongFileKind);
}

struct SplitCase {
    int mode;
    int leftCount;
};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.mode;
}

class SplitModeTest : public TreeTest, public ::testing::WithParamInterface<SplitCase> {};

// 60 entries of 8 bytes fill a 484-byte leaf area; the 61st splits.
TEST_P(SplitModeTest, KeepsTheModesShareOnTheLeft) {
    MakeIndex();
    for (std::uint32_t n = 1; n <= 61; ++n) ASSERT_EQ(Add(n, n, GetParam().mode), 0);
    FileControlBlock& fcb = *Slot(1);
    KeyIndex index(*Instance(), fcb);
    Node left;
    ASSERT_EQ(index.Load(fcb.header.firstLeaf, &left), 0);
    EXPECT_EQ(left.Count(), GetParam().leftCount);
    Node root;
    ASSERT_EQ(index.Load(fcb.header.rootNode, &root), 0);
    ASSERT_FALSE(root.leaf);
    ASSERT_EQ(root.Count(), 2);
    EXPECT_EQ(Number(root.Key(1, index.Shape())), static_cast<std::uint32_t>(GetParam().leftCount));
    EXPECT_EQ(Number(root.Key(2, index.Shape())), 0xFFFFFFFFu);
    CheckTree(1);
}

INSTANTIATE_TEST_SUITE_P(Modes, SplitModeTest,
                         ::testing::Values(SplitCase{0, 31}, SplitCase{1, 52}, SplitCase{2, 9}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

TEST_F(TreeTest, ManyKeysInAnyOrderThenDeletedAll) {
    MakeIndex();
    std::vector<std::uint32_t> numbers(3000);
    for (std::uint32_t i = 0; i < numbers.size(); ++i) numbers[i] = i * 7 + 1;
    std::mt19937 random(42);
    std::shuffle(numbers.begin(), numbers.end(), random);
    for (std::uint32_t n : numbers) ASSERT_EQ(Add(n, n + 1000), 0) << n;
    const auto keys = CheckTree(1);
    ASSERT_EQ(keys.size(), numbers.size());
    for (std::uint32_t n : numbers) ASSERT_EQ(FindEqualKey(1, Key(n).data()), n + 1000);
    std::uint8_t out[4];
    EXPECT_EQ(FindLastKey(1, out), 2999u * 7 + 1 + 1000);
    EXPECT_EQ(FindKeyAtOffset(1, Key(0).data(), 10, out), 10u * 7 + 1 + 1000);
    EXPECT_EQ(CountKeysBetween(1, Key(8).data(), Key(71).data()), 10u);
    std::shuffle(numbers.begin(), numbers.end(), random);
    for (std::uint32_t n : numbers) ASSERT_EQ(RemoveIndexKey(1, Key(n).data(), n + 1000), 0);
    EXPECT_EQ(FindFirstKey(1, out), 0u);
    EXPECT_EQ(FindLastKey(1, out), 0u);
    EXPECT_EQ(CountIndexEntries(1), 0u);
    CheckTree(1);
}

TEST_F(TreeTest, DuplicatesOrderByPosition) {
    MakeIndex(1, 0, 8);  // 4 value bytes + 4 position bytes
    const std::uint8_t value[8] = {'s', 'a', 'm', 'e', 0, 0, 0, 0};
    for (std::uint32_t p : {900u, 300u, 600u})
        ASSERT_EQ(InsertIndexKey(1, value, p, kAddMiddleSplit), 0);
    std::uint8_t out[8];
    EXPECT_EQ(FindFirstKey(1, out), 300u);
    EXPECT_EQ(out[7], 300 % 256);
    EXPECT_EQ(FindKeyAfter(1, out, out), 600u);
    EXPECT_EQ(FindKeyAfter(1, out, out), 900u);
    EXPECT_EQ(RemoveIndexKey(1, value, 600), 0);
    EXPECT_EQ(RemoveIndexKey(1, value, 600), kKeyNotFound);
    EXPECT_EQ(RemoveUniqueKey(1, value), 0u);
    EXPECT_EQ(EngineErrorCode(), kNeedsUniqueIndex);
    EXPECT_EQ(CountIndexEntries(1), 2u);
}

// A walk by find-after / find-before from the current key steps from the
// current entry; changes between the steps (an entry moved, the current key
// gone) are found by a search instead.
TEST_F(TreeTest, WalksFromTheCurrentKeySurviveChangesBetweenSteps) {
    MakeIndex();
    for (std::uint32_t n = 10; n <= 2000; n += 10) ASSERT_EQ(Add(n, n), 0);
    std::uint8_t key[4];
    std::uint32_t expected = 10;
    for (std::uint32_t p = FindFirstKey(1, key); p != 0; p = FindKeyAfter(1, key, key)) {
        ASSERT_EQ(p, expected);
        ASSERT_EQ(Number(key), expected);
        expected += 10;
    }
    EXPECT_EQ(expected, 2010u);
    expected = 2000;
    for (std::uint32_t p = FindLastKey(1, key); p != 0; p = FindKeyBefore(1, key, key)) {
        ASSERT_EQ(p, expected);
        expected -= 10;
    }
    EXPECT_EQ(expected, 0u);

    ASSERT_EQ(FindEqualKey(1, Key(500).data()), 500u);
    std::memcpy(key, Key(500).data(), 4);
    ASSERT_EQ(Add(495, 495), 0);  // the current entry moves right
    EXPECT_EQ(FindKeyAfter(1, key, key), 510u);
    ASSERT_EQ(RemoveIndexKey(1, Key(510).data(), 510), 0);  // the current key goes
    EXPECT_EQ(FindKeyBefore(1, key, key), 500u);
    EXPECT_EQ(FindKeyBefore(1, key, key), 495u);
    EXPECT_EQ(FindKeyAfter(1, Key(505).data(), key), 520u);  // not the current key
    EXPECT_EQ(EngineErrorCode(), 0);
}

TEST_F(TreeTest, BulkLoadHoldsTheSameKeysAsAddkey) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "a.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    ASSERT_EQ(MakeIndexFile(2, "b.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    for (std::uint32_t n = 1; n <= 6000; ++n)
        ASSERT_EQ(InsertIndexKey(1, Key(n * 3).data(), n, kAddMiddleSplit), 0);
    ASSERT_EQ(AppendSortedKey(2, Key(3).data(), 1, kLoadStart), 0);
    EXPECT_EQ(AppendSortedKey(1, Key(3).data(), 1, kLoadStart), kLoadInProgress);
    EXPECT_EQ(AppendSortedKey(2, Key(3).data(), 1, kLoadAppend), kLoadKeyNotAbove);
    for (std::uint32_t n = 2; n <= 3000; ++n) {
        ASSERT_EQ(AppendSortedKey(2, Key(n * 3).data(), n, kLoadAppend), 0);
    }
    ASSERT_EQ(AppendSortedKey(2, nullptr, 0, kLoadFinish), 0);
    // A second load continues behind the last key.
    EXPECT_EQ(AppendSortedKey(2, Key(5).data(), 1, kLoadStart), kLoadKeyNotAbove);
    ASSERT_EQ(AppendSortedKey(2, Key(3001 * 3).data(), 3001, kLoadStart), 0);
    for (std::uint32_t n = 3002; n <= 6000; ++n) {
        ASSERT_EQ(AppendSortedKey(2, Key(n * 3).data(), n, kLoadAppend), 0);
    }
    ASSERT_EQ(AppendSortedKey(2, nullptr, 0, kLoadFinish), 0);
    EXPECT_EQ(AppendSortedKey(2, nullptr, 0, kLoadFinish), kLoadInProgress);
    EXPECT_EQ(CheckTree(1), CheckTree(2));
    KeyIndex loaded(*Instance(), *Slot(2));
    Node root;
    ASSERT_EQ(loaded.Load(Slot(2)->header.rootNode, &root), 0);
    ASSERT_FALSE(root.leaf);
    Node child;
    ASSERT_EQ(loaded.Load(root.Pointer(1, loaded.Shape()), &child), 0);
    EXPECT_FALSE(child.leaf);  // three levels, built bottom-up
    for (std::uint32_t n = 1; n <= 6000; n += 37) ASSERT_EQ(FindEqualKey(2, Key(n * 3).data()), n);
    ASSERT_EQ(InsertIndexKey(2, Key(4).data(), 9999, kAddMiddleSplit),
              0);  // the loaded tree takes new keys
    EXPECT_EQ(FindEqualKey(2, Key(4).data()), 9999u);
}

// Deleting every key of the right leaf leaves it empty in the chain; a split of
// its left neighbour then relinks it to the new node.
TEST_F(TreeTest, ASplitBesideAnEmptyLeafRelinksIt) {
    MakeIndex();
    for (std::uint32_t n = 1; n <= 61; ++n) ASSERT_EQ(Add(2 * n, n), 0);
    for (std::uint32_t n = 32; n <= 61; ++n) ASSERT_EQ(RemoveIndexKey(1, Key(2 * n).data(), n), 0);
    for (std::uint32_t n = 0; n < 30; ++n) ASSERT_EQ(Add(2 * n + 1, 100 + n), 0);
    EXPECT_EQ(CheckTree(1).size(), 61u);
    std::uint8_t out[4];
    EXPECT_EQ(FindLastKey(1, out), 31u);
    EXPECT_EQ(Number(out), 62u);
}

// Closing an index in the middle of its load ends the load: a file that takes
// the number later starts a load of its own, untouched by the old one.
TEST_F(TreeTest, ClosingAnIndexEndsItsUnfinishedLoad) {
    MakeIndex();
    ASSERT_EQ(AppendSortedKey(1, Key(1).data(), 1, kLoadStart), 0);
    ASSERT_EQ(AppendSortedKey(1, Key(2).data(), 2, kLoadAppend), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    ASSERT_EQ(MakeIndexFile(1, "other.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    EXPECT_EQ(AppendSortedKey(1, Key(3).data(), 3, kLoadAppend), kLoadInProgress);
    ASSERT_EQ(AppendSortedKey(1, Key(7).data(), 7, kLoadStart), 0);
    ASSERT_EQ(AppendSortedKey(1, nullptr, 0, kLoadFinish), 0);
    EXPECT_EQ(CountIndexEntries(1), 1u);
    EXPECT_EQ(CheckTree(1).size(), 1u);
}

// Every node reachable from the root through child pointers and right links.
std::set<std::uint32_t> ReachableNodes(int keyFile) {
    EngineInstance& inst = *GetThreadInstance();
    FileControlBlock& fcb = *inst.slots[keyFile];
    RefreshHeaderLead(fcb);
    KeyIndex index(inst, fcb);
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> waiting{fcb.header.rootNode};
    while (!waiting.empty()) {
        const std::uint32_t at = waiting.back();
        waiting.pop_back();
        if (at == 0 || !seen.insert(at).second) continue;
        Node node;
        EXPECT_EQ(index.Load(at, &node), 0);
        waiting.push_back(node.right);
        for (int i = 1; !node.leaf && i <= node.Count(); ++i) {
            waiting.push_back(node.Pointer(i, index.Shape()));
        }
    }
    return seen;
}

// Nodes the index file holds behind its headers.
std::size_t NodesInFile(int keyFile) {
    const FileHeader& h = GetThreadInstance()->slots[keyFile]->header;
    return (h.LogicalEnd() - FirstNodeEnd(h.nodeSize, h.memberCount)) / h.nodeSize;
}

int Levels(int keyFile) {
    EngineInstance& inst = *GetThreadInstance();
    KeyIndex index(inst, *inst.slots[keyFile]);
    int levels = 1;
    Node node;
    for (std::uint32_t at = index.Root(); index.Load(at, &node) == 0 && !node.leaf; ++levels) {
        at = node.Pointer(1, index.Shape());
    }
    return levels;
}

class ContinuedLoadTest : public TreeTest {
  protected:
    // 128-byte nodes: 12 keys a leaf, 13 entries a branch.
    void MakeSmallIndex() {
        Start(16, 1);
        ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    }
    void Load(std::uint32_t from, std::uint32_t to) {
        ASSERT_EQ(AppendSortedKey(1, Key(from).data(), from, kLoadStart), 0);
        for (std::uint32_t n = from + 1; n <= to; ++n) {
            ASSERT_EQ(AppendSortedKey(1, Key(n).data(), n, kLoadAppend), 0);
        }
        ASSERT_EQ(AppendSortedKey(1, nullptr, 0, kLoadFinish), 0);
    }
    void ExpectKeys(std::uint32_t from, std::uint32_t to) {
        const auto keys = CheckTree(1);
        ASSERT_EQ(keys.size(), to - from + 1);
        for (std::uint32_t n = from; n <= to; ++n) ASSERT_EQ(FindEqualKey(1, Key(n).data()), n);
    }
};

// Opened exclusively and shared (node locks on the reopened levels).
class ContinuedLoadModeTest : public ContinuedLoadTest,
                              public ::testing::WithParamInterface<int> {};

TEST_P(ContinuedLoadModeTest, TheOldBranchNodesStayInUse) {
    MakeSmallIndex();
    if (GetParam() != 0) {
        ASSERT_EQ(CloseFileNumber(1), 0);
        ASSERT_EQ(OpenFileNumber(1, "k.idx", GetParam()), 0);
    }
    Load(1, 1000);  // 84 leaves under 7 branches under the root
    ASSERT_EQ(Levels(1), 3);
    ExpectKeys(1, 1000);  // the header counts every loaded key
    const std::uint32_t root = Slot(1)->header.rootNode;
    const std::set<std::uint32_t> before = ReachableNodes(1);
    EXPECT_EQ(before.size(), NodesInFile(1));
    Load(1001, 1100);  // a few leaves more: the root keeps its place
    EXPECT_EQ(Slot(1)->header.rootNode, root);
    std::set<std::uint32_t> after = ReachableNodes(1);
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    EXPECT_EQ(after.size(), NodesInFile(1));  // no node left behind unused
    ExpectKeys(1, 1100);
    Load(1101, 3000);  // the old root splits: a level is added above it
    EXPECT_EQ(Levels(1), 4);
    after = ReachableNodes(1);
    EXPECT_TRUE(after.count(root));
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    EXPECT_EQ(after.size(), NodesInFile(1));
    ExpectKeys(1, 3000);
    ASSERT_EQ(InsertIndexKey(1, Key(5000).data(), 5000, kAddMiddleSplit), 0);  // and takes new keys
    ASSERT_EQ(RemoveIndexKey(1, Key(1500).data(), 1500), 0);
    EXPECT_EQ(CheckTree(1).size(), 3000u);
}

INSTANTIATE_TEST_SUITE_P(OpenModes, ContinuedLoadModeTest,
                         ::testing::Values(kModeExclusive, kModeShared));

TEST_F(ContinuedLoadTest, ContinuesAnAddkeyTreeWhoseLastLeavesAreEmpty) {
    MakeSmallIndex();
    for (std::uint32_t n = 1; n <= 400; ++n)
        ASSERT_EQ(InsertIndexKey(1, Key(n).data(), n, kAddMiddleSplit), 0);
    for (std::uint32_t n = 361; n <= 400; ++n) ASSERT_EQ(RemoveIndexKey(1, Key(n).data(), n), 0);
    const std::set<std::uint32_t> before = ReachableNodes(1);
    EXPECT_EQ(AppendSortedKey(1, Key(360).data(), 360, kLoadStart), kLoadKeyNotAbove);
    Load(401, 900);
    const std::set<std::uint32_t> after = ReachableNodes(1);
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    EXPECT_EQ(after.size(), NodesInFile(1));
    const auto keys = CheckTree(1);
    ASSERT_EQ(keys.size(), 360u + 500u);
    for (std::uint32_t n = 1; n <= 900; n += 7) {
        EXPECT_EQ(FindEqualKey(1, Key(n).data()), n > 360 && n <= 400 ? 0u : n) << n;
    }
}

TEST_F(ContinuedLoadTest, AReopenedLevelWithARightLinkStops249) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MakeSmallIndex();
    Load(1, 1000);
    ASSERT_EQ(AppendSortedKey(1, Key(1001).data(), 1001, kLoadStart), 0);
    // Another writer split the level's rightmost node while the load ran.
    KeyIndex index(*Instance(), *Slot(1));
    Node rightmost;
    ASSERT_EQ(index.Load(Instance()->load->upper.at(0), &rightmost), 0);
    rightmost.right = Slot(1)->header.firstLeaf;
    ASSERT_EQ(index.Store(rightmost), 0);
    EXPECT_EXIT(AppendSortedKey(1, nullptr, 0, kLoadFinish),
                ::testing::ExitedWithCode(kStopLoadRightLink),
                "Unexpected internal ISAM engine error #249");
}

// A shared index's nodes are kept while its change counter stands: a call
// looks at the header's lead and counter, not the nodes again (in the head
// view on a local file system, with a read on a network one). An exclusive
// open reads nothing.
TEST_F(TreeTest, SharedIndexNodesAreKeptWhileTheChangeCounterStands) {
    for (const bool remote : {false, true}) {
        platform::SetFilesAsRemoteForTests(remote);
        MakeIndex(0, kModeShared, 4, remote ? "remote.idx" : "k.idx");
        ASSERT_EQ(Add(1, 10), 0);
        std::uint8_t out[4];
        FindFirstKey(1, out);
        const auto before = Instance()->stats;
        FindFirstKey(1, out);
        EXPECT_EQ(Instance()->stats.nodeHits, before.nodeHits + 1);
        EXPECT_EQ(Instance()->stats.reads, before.reads + (remote ? 1 : 0)) << remote;
        platform::SetFilesAsRemoteForTests(false);
        ASSERT_EQ(StopEngine(), 0);
    }
    std::uint8_t out[4];
    MakeIndex(0, 0, 4, "other.idx");
    ASSERT_EQ(Add(1, 10), 0);
    const auto exclusive = Instance()->stats;
    FindFirstKey(1, out);
    FindFirstKey(1, out);
    EXPECT_EQ(Instance()->stats.nodeHits, exclusive.nodeHits + 2);
    EXPECT_EQ(Instance()->stats.reads, exclusive.reads);
}

// A shared index's headers, as another open reads them from the file, follow
// every add at once: the key count with the change counter (one word: on a
// local file system a store into the file's view) and, when a root splits,
// the root and first leaf with them (more words: a transfer), for the host
// index and for a member, on a local file system and on a network one.
TEST_F(TreeTest, ASharedIndexsHeadersInTheFileFollowEveryAdd) {
    for (const bool remote : {false, true}) {
        platform::SetFilesAsRemoteForTests(remote);
        const char* name = remote ? "remote.idx" : "k.idx";
        Start(16, 4);
        ASSERT_EQ(MakeIndexFile(1, name, 4, 0, 0, 1, 0, kModeExclusive), 0);
        ASSERT_EQ(DefineIndexMember(1, 4, 0, 0, 1), 0);
        ASSERT_EQ(CloseFileNumber(1), 0);
        ASSERT_EQ(OpenFileNumber(1, name, kModeShared), 0);
        std::uint32_t counters[2] = {0, 0};
        for (std::uint32_t n = 1; n <= 300; ++n) {
            for (int member = 0; member < 2; ++member) {
                ASSERT_EQ(InsertIndexKey(1 + member, Key(n).data(), 1000 + n, kAddMiddleSplit), 0);
                const std::string bytes = Bytes(name);
                const std::size_t at = 128 * static_cast<std::size_t>(member);
                const FileHeader& h = Slot(1 + member)->header;
                ASSERT_EQ(U32At(bytes, at + 24), n) << remote << " " << member;
                ASSERT_GT(U32At(bytes, at + 28), counters[member]) << remote << " " << member;
                counters[member] = U32At(bytes, at + 28);
                ASSERT_EQ(U32At(bytes, at + 12), h.rootNode) << remote << " " << member;
                ASSERT_EQ(U32At(bytes, at + 16), h.firstLeaf) << remote << " " << member;
            }
        }
        EXPECT_NE(Slot(1)->header.rootNode, Slot(1)->header.firstLeaf);  // the root split
        EXPECT_NE(Slot(2)->header.rootNode, Slot(2)->header.firstLeaf);
        platform::SetFilesAsRemoteForTests(false);
        ASSERT_EQ(StopEngine(), 0);
    }
}

// Another process changes leaves this one holds: its adds, its delete and
// its step from the current key are seen at once, by lookups and by a walk
// that continues from a key read before the change.
TEST_F(TreeTest, AnotherProcessesChangeIsSeenThroughKeptNodes) {
    MakeIndex(0, kModeShared);
    constexpr std::uint32_t kKeys = 600;
    for (std::uint32_t n = 2; n <= kKeys; n += 2) ASSERT_EQ(Add(n, 1000 + n), 0);
    for (std::uint32_t n = 2; n <= kKeys; n += 2)
        ASSERT_EQ(FindEqualKey(1, Key(n).data()), 1000 + n);
    ASSERT_EQ(FindEqualKey(1, Key(98).data()), 1098u);  // the current key
    testsupport::ChildProcess writer([](testsupport::ChildProcess&) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(1, "k.idx", kModeShared) != 0) return 1;
        for (std::uint32_t n = 1; n < kKeys; n += 2) {
            if (InsertIndexKey(1, Key(n).data(), 5000 + n, kAddMiddleSplit) != 0) return 2;
        }
        if (RemoveIndexKey(1, Key(100).data(), 1100) != 0) return 3;
        return StopEngine() == 0 ? 0 : 4;
    });
    ASSERT_EQ(writer.Wait(), 0);
    std::uint8_t out[4];
    EXPECT_EQ(FindKeyAfter(1, Key(98).data(), out), 5099u);
    EXPECT_EQ(Number(out), 99u);
    EXPECT_EQ(FindKeyAfter(1, Key(99).data(), out), 5101u);  // 100 is gone
    EXPECT_EQ(FindEqualKey(1, Key(100).data()), 0u);
    for (std::uint32_t n = 1; n < kKeys; n += 2) {
        ASSERT_EQ(FindEqualKey(1, Key(n).data()), 5000 + n) << n;
    }
    EXPECT_EQ(CheckTree(1).size(), kKeys - 1);
    // The counter moved in the index's header; an exclusive open moves it never.
    ASSERT_EQ(CloseFileNumber(1), 0);
    const std::uint32_t counter = U32At(Bytes("k.idx"), 28);
    EXPECT_GT(counter, 0u);
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), 0);
    ASSERT_EQ(Add(kKeys + 1, 1), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    EXPECT_EQ(U32At(Bytes("k.idx"), 28), counter);
}

// Two processes add records and keys to one shared file pair at once.
TEST_F(TreeTest, TwoProcessesAddToOneSharedFilePair) {
    Start(16, 4);
    ASSERT_EQ(MakeDataFile(0, "p.dat", 16, 0, kModeExclusive), 0);
    ASSERT_EQ(MakeIndexFile(1, "p.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    Settings().lockRetries = 180000;
    Settings().lockPauseMs = 1;
    constexpr std::uint32_t kEach = 400;
    auto worker = [](std::uint32_t base) {
        return [base](testsupport::ChildProcess& self) {
            Settings().lockRetries = 180000;
            Settings().lockPauseMs = 1;
            if (StartEngine(16, 16, 4) != 0) return 1;
            if (OpenFileNumber(0, "p.dat", kModeShared) != 0 ||
                OpenFileNumber(1, "p.idx", kModeShared) != 0)
                return 2;
            self.TellParent();
            self.HearParent();
            for (std::uint32_t i = 0; i < kEach; ++i) {
                const std::uint32_t n = base + i * 2;  // interleaved with the other process
                const std::uint32_t position = AllocateRecord(0);
                if (position == 0) return 3;
                std::uint8_t record[16] = {};
                PutU32(record + 1, n);
                if (WriteRecordAt(0, position, record) != 0) return 4;
                if (InsertIndexKey(1, Key(n).data(), position, kAddMiddleSplit) != 0) return 5;
                if (SetRecordLock(0, kLockModeRelease, position) != 0) return 6;
            }
            return StopEngine() == 0 ? 0 : 7;
        };
    };
    testsupport::ChildProcess first(worker(1));
    testsupport::ChildProcess second(worker(2));
    ASSERT_EQ(first.Hear(), 'x');
    ASSERT_EQ(second.Hear(), 'x');
    first.Tell();
    second.Tell();
    ASSERT_EQ(first.Wait(), 0);
    ASSERT_EQ(second.Wait(), 0);
    ASSERT_EQ(OpenFileNumber(0, "p.dat", kModeExclusive), 0);
    ASSERT_EQ(OpenFileNumber(1, "p.idx", kModeExclusive), 0);
    EXPECT_EQ(CountActiveRecords(0), 2 * kEach);
    EXPECT_EQ(CountIndexEntries(1), 2 * kEach);
    const auto keys = CheckTree(1);
    EXPECT_EQ(keys.size(), 2 * kEach);
    std::set<std::uint32_t> positions;
    for (std::uint32_t n = 1; n <= 2 * kEach; ++n) {
        const std::uint32_t position = FindEqualKey(1, Key(n).data());
        ASSERT_NE(position, 0u) << n;
        EXPECT_TRUE(positions.insert(position).second) << "position given twice: " << position;
        std::uint8_t record[16];
        ASSERT_EQ(ReadRecordAt(0, position, record), 0);
        EXPECT_EQ(GetU32(record + 1), n);
    }
}

// A reader that takes no node locks walks the index while two writers split
// its nodes: every walk sees keys in strictly ascending order.
TEST_F(TreeTest, ReadersFollowRightLinksDuringSplits) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "r.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    auto writer = [](std::uint32_t base) {
        return [base](testsupport::ChildProcess& self) {
            Settings().lockRetries = 180000;
            Settings().lockPauseMs = 1;
            if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(1, "r.idx", kModeShared) != 0)
                return 1;
            self.TellParent();
            self.HearParent();
            for (std::uint32_t i = 0; i < 1500; ++i) {
                if (InsertIndexKey(1, Key(base + 2 * i).data(), base + 2 * i, kAddMiddleSplit) != 0)
                    return 2;
            }
            return 0;
        };
    };
    testsupport::ChildProcess first(writer(1));
    testsupport::ChildProcess second(writer(2));
    ASSERT_EQ(first.Hear(), 'x');
    ASSERT_EQ(second.Hear(), 'x');
    ASSERT_EQ(OpenFileNumber(1, "r.idx", kModeShared), 0);
    first.Tell();
    second.Tell();
    int walks = 0;
    while (CountIndexEntries(1) < 3000 && walks < 2000) {
        std::uint8_t key[4];
        std::uint32_t last = 0;
        for (std::uint32_t p = FindFirstKey(1, key); p != 0; p = FindKeyAfter(1, key, key)) {
            ASSERT_GT(Number(key), last);
            last = Number(key);
        }
        ASSERT_EQ(EngineErrorCode(), 0);
        ++walks;
    }
    RecordProperty("walks", walks);
    ASSERT_EQ(first.Wait(), 0);
    ASSERT_EQ(second.Wait(), 0);
    EXPECT_EQ(CountIndexEntries(1), 3000u);
    EXPECT_EQ(CheckTree(1).size(), 3000u);
}
}  // namespace
}  // namespace isam::test

namespace isam::test {
namespace {

// Every field of the node table encodes at its offset and decodes back.
TEST(NodeImage, FieldsRoundTrip) {
    KeyShape shape;
    shape.keyLength = 4;
    shape.nodeSize = 128;
    shape.leafArea = 8 * ((128 - 18) / 8) - 4;  // 13 entries of 8 bytes: 100
    Node node;
    node.position = 256;
    node.right = 0x11223344;
    node.left = 0x55667788;
    node.reserved = 0x99AABBCC;
    node.member = 7;
    node.leaf = true;
    node.entrySize = shape.LeafEntrySize();
    const std::uint8_t key[4] = {1, 2, 3, 4};
    node.Insert(1, MakeEntry(shape, true, 0xA0B0C0D0, key));
    node.highKey = {9, 9, 9, 9};
    std::uint8_t image[128];
    EncodeNode(node, shape, image);
    EXPECT_EQ(GetU32(image + 0), 0x11223344u);
    EXPECT_EQ(GetU32(image + 4), 0x55667788u);
    EXPECT_EQ(GetU16(image + 8), 1);
    EXPECT_EQ(GetU16(image + 10), 8);
    EXPECT_EQ(GetU32(image + 12), 0x99AABBCCu);
    EXPECT_EQ(image[16], 7);
    EXPECT_EQ(image[17], 1);
    EXPECT_EQ(GetU32(image + 18), 0xA0B0C0D0u);
    EXPECT_EQ(image[22], 1);
    EXPECT_EQ(image[18 + 100], 9);
    Node back;
    ASSERT_TRUE(DecodeNode(image, shape, 256, &back));
    EXPECT_EQ(back.right, node.right);
    EXPECT_EQ(back.left, node.left);
    EXPECT_EQ(back.reserved, node.reserved);
    EXPECT_EQ(back.member, 7);
    EXPECT_TRUE(back.leaf);
    EXPECT_EQ(back.entries, node.entries);
    EXPECT_EQ(back.highKey, node.highKey);
    EXPECT_EQ(back.Pointer(1, shape), 0xA0B0C0D0u);
    image[10] = 200;  // bytes beyond the leaf area: damaged
    EXPECT_FALSE(DecodeNode(image, shape, 256, &back));
}

TEST(NodeImage, CompareKeysGivesThePositionOfTheFirstDifference) {
    const std::uint8_t a[3] = {1, 2, 3};
    const std::uint8_t b[3] = {1, 2, 200};
    EXPECT_EQ(CompareKeys(a, b, 3), -3);
    EXPECT_EQ(CompareKeys(b, a, 3), 3);
    EXPECT_EQ(CompareKeys(a, a, 3), 0);
    const std::uint8_t high[1] = {0x80};
    const std::uint8_t low[1] = {0x7F};
    EXPECT_EQ(CompareKeys(high, low, 1), 1);  // unsigned bytes
    // Keys of every length up to 40, differing at every byte, with a byte
    // of each key differing behind the first difference the other way.
    for (int length = 1; length <= 40; ++length) {
        for (int at = 0; at < length; ++at) {
            std::vector<std::uint8_t> left(static_cast<std::size_t>(length), 0x55);
            std::vector<std::uint8_t> right = left;
            left[at] = 0x80;
            right[at] = 0x7F;
            if (at + 1 < length) right[length - 1] = 0xFF;
            EXPECT_EQ(CompareKeys(left.data(), right.data(), length), at + 1) << length << at;
            EXPECT_EQ(CompareKeys(right.data(), left.data(), length), -(at + 1)) << length << at;
        }
        const std::vector<std::uint8_t> same(static_cast<std::size_t>(length), 0xAB);
        EXPECT_EQ(CompareKeys(same.data(), std::vector<std::uint8_t>(same).data(), length), 0);
    }
}

}  // namespace
}  // namespace isam::test
