// Index nodes whose links form a loop (a damaged file): every walk ends with
// 527 instead of running forever.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/os/clock.h"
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

// Damaged indexes against every read: the five find modes at a key of the
// damaged part, first, last and a walk from the first key on. Each answers
// either 527 or what the sound index answered (a read that never meets the
// damage); none hangs or stops the process; the walk always ends with 527;
// and the file is left as it was.
struct DamageCase {
    const char* name;
    void (*damage)(Tree&);
    std::uint32_t target;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

const DamageCase kDamageCases[] = {
    {"LeafLinksRightToItself", [](Tree& t) { t.Put32(t.first, 0, t.first); }, 20},
    {"LastLeafLinksBackToTheFirst", [](Tree& t) { t.Put32(t.second, 0, t.first); }, 70},
    {"KeysSwapped",
     [](Tree& t) {  // entries 5 and 6 of the first leaf (8 bytes each)
         for (int b = 0; b < 8; ++b) {
             std::swap(t.bytes[t.first + 18 + 4 * 8 + b], t.bytes[t.first + 18 + 5 * 8 + b]);
         }
     },
     5},
    {"HighKeyZero", [](Tree& t) { t.LowHighKey(t.first); }, 20},
    {"RootSeparatorZero", [](Tree& t) { t.Put32(t.root, 18 + 8 + 4, 0); }, 50},
    {"RootMarkedLeaf", [](Tree& t) { t.bytes[t.root + 17] = 1; }, 20},
    {"ChildPointsToTheRoot", [](Tree& t) { t.Put32(t.root, 18, t.root); }, 20},
    {"RootWithoutEntries", [](Tree& t) { t.Empty(t.root); }, 20},
};

struct Answer {
    std::uint32_t position;
    int error;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "(" << a.position << ", " << a.error << ")";
}

// The reads of one case, in order: E, G, H, M, N, first, last.
std::vector<Answer> Reads(std::uint32_t target) {
    const auto key = Key(target);
    std::uint8_t out[4];
    std::vector<Answer> answers;
    auto note = [&](std::uint32_t position) { answers.push_back({position, EngineErrorCode()}); };
    note(FindEqualKey(1, key.data()));
    note(FindKeyAtOrAfter(1, key.data(), out));
    note(FindKeyAfter(1, key.data(), out));
    note(FindKeyAtOrBefore(1, key.data(), out));
    note(FindKeyBefore(1, key.data(), out));
    note(FindFirstKey(1, out));
    note(FindLastKey(1, out));
    return answers;
}

// Walks from the first key with next-key steps: the error that ends it, or
// -1 when it is still going after more steps than the index has keys.
int Walk() {
    std::uint8_t key[4];
    std::uint32_t position = FindFirstKey(1, key);
    for (int steps = 0; position != 0; ++steps) {
        if (steps > 200) return -1;
        position = FindKeyAfter(1, key, key);
    }
    return EngineErrorCode();
}

class DamageTest : public DamagedLinkTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, EveryReadAnswers527OrAsBeforeAndTheFileStaysAsItWas) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "s.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    for (std::uint32_t n = 1; n <= 70; ++n)
        ASSERT_EQ(InsertIndexKey(1, Key(n).data(), n, kAddMiddleSplit), 0);
    const std::vector<Answer> sound = Reads(GetParam().target);
    ASSERT_EQ(Walk(), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    StopEngine();
    MakeDamaged(GetParam().damage);
    const std::string damaged = Bytes("k.idx");
    const std::vector<Answer> answers = Reads(GetParam().target);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].error == kNoLeafNode) {
            EXPECT_EQ(answers[i].position, 0u) << "read " << i;
        } else {
            EXPECT_EQ(answers[i], sound[i]) << "read " << i;
        }
    }
    EXPECT_EQ(Walk(), kNoLeafNode);
    EXPECT_NE(Bytes(kStatusLogName).find("No leaf node found during "), std::string::npos);
    ASSERT_EQ(CloseFileNumber(1), 0);
    EXPECT_EQ(Bytes("k.idx"), damaged);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Adding to an index whose root is marked freed, or names a member's header,
// is refused with 527 before anything is written.
TEST_F(DamagedLinkTest, AddingUnderARootThatCannotBeUsedGives527) {
    MakeDamaged([](Tree& t) { t.Put32(t.root, 4, 0xFFFFFFFF); });
    EXPECT_EQ(InsertIndexKey(1, Key(80).data(), 80, kAddMiddleSplit), kNoLeafNode);
    EXPECT_NE(Bytes(kStatusLogName).find("No leaf node found during addkey..."), std::string::npos);
    ASSERT_EQ(CloseFileNumber(1), 0);
    const std::string freedRoot = Bytes("k.idx");
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    EXPECT_EQ(Bytes("k.idx"), freedRoot);

    ASSERT_EQ(MakeIndexFile(2, "m.idx", 4, 0, 0, 1, 0, kModeExclusive), 0);
    ASSERT_EQ(DefineIndexMember(2, 4, 0, 0, 1), 0);
    for (std::uint32_t n = 1; n <= 70; ++n)
        ASSERT_EQ(InsertIndexKey(3, Key(n).data(), n, kAddMiddleSplit), 0);
    ASSERT_EQ(CloseFileNumber(2), 0);
    std::string bytes = Bytes("m.idx");
    PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 128 + 12, 128);  // member's root
    testsupport::WriteFileBytes(PathOf("m.idx"), bytes);
    ASSERT_EQ(OpenFileNumber(2, "m.idx", kModeExclusive), 0);
    const int rc = InsertIndexKey(3, Key(80).data(), 80, kAddMiddleSplit);
    EXPECT_TRUE(rc == kNoLeafNode || rc == kBadNodeMember) << rc;
    ASSERT_EQ(CloseFileNumber(2), 0);
    EXPECT_EQ(Bytes("m.idx"), bytes);
}

// A pause of the engine (a wait for a lock or for another process) counted
// instead of slept: a write on a damaged index must end without one.
class CountingClock : public platform::FakeClock {
  public:
    void SleepMs(std::int64_t ms) override {
        ++pauses;
        FakeClock::SleepMs(ms);
    }
    int pauses = 0;
};

// An index file of three members (the host and two), 70 keys in each (two
// levels of 512-byte nodes), whose header names as a root a node that
// cannot be one: the root of another member, or a leaf of its own tree (it
// links left). Adds, deletes and rewrites (an add that replaces a key's
// position) end with 527 at once, without a pause, and the file is left as
// it was.
struct RootCase {
    const char* name;
    std::size_t header;  // the header whose root is damaged
    int file;            // the index written
    std::uint32_t (*root)(std::uint32_t hostRoot, std::uint32_t memberRoot,
                          std::uint32_t hostSecondLeaf);
};

void PrintTo(const RootCase& c, std::ostream* os) {
    *os << c.name;
}

const RootCase kRootCases[] = {
    {"MemberRootNamesTheHostRoot", 128, 3,
     [](std::uint32_t host, std::uint32_t, std::uint32_t) { return host; }},
    {"HostRootNamesTheMemberRoot", 0, 2,
     [](std::uint32_t, std::uint32_t member, std::uint32_t) { return member; }},
    {"RootNamesALeafOfItsOwnTree", 0, 2,
     [](std::uint32_t, std::uint32_t, std::uint32_t leaf) { return leaf; }},
    {"MemberRootNamesAnotherMembersRoot", 256, 4,
     [](std::uint32_t, std::uint32_t member, std::uint32_t) { return member; }},
};

class RootTest : public DamagedLinkTest, public ::testing::WithParamInterface<RootCase> {
  protected:
    void TearDown() override {
        platform::SetClock(nullptr);
        DamagedLinkTest::TearDown();
    }
};

TEST_P(RootTest, WritesEndWith527AtOnceAndChangeNothing) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(2, "m.idx", 4, 0, 0, 2, 0, kModeExclusive), 0);
    ASSERT_EQ(DefineIndexMember(2, 4, 0, 0, 1), 0);
    ASSERT_EQ(DefineIndexMember(2, 4, 0, 0, 2), 0);
    for (std::uint32_t n = 1; n <= 70; ++n) {
        for (int file : {2, 3, 4})
            ASSERT_EQ(InsertIndexKey(file, Key(n).data(), n, kAddMiddleSplit), 0);
    }
    const std::uint32_t hostRoot = Slot(2)->header.rootNode;
    const std::uint32_t memberRoot = Slot(3)->header.rootNode;
    ASSERT_EQ(CloseFileNumber(2), 0);
    std::string bytes = Bytes("m.idx");
    const std::uint32_t second = U32At(bytes, U32At(bytes, 16));  // the first leaf's right link
    ASSERT_NE(second, 0u);
    const RootCase& c = GetParam();
    PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + c.header + 12,
           c.root(hostRoot, memberRoot, second));
    testsupport::WriteFileBytes(PathOf("m.idx"), bytes);
    CountingClock clock;
    platform::SetClock(&clock);
    ASSERT_EQ(OpenFileNumber(2, "m.idx", kModeExclusive), 0);
    for (std::uint32_t n = 100; n < 110; ++n) {
        EXPECT_EQ(InsertIndexKey(c.file, Key(n).data(), n, kAddMiddleSplit), kNoLeafNode) << n;
    }
    EXPECT_EQ(RemoveIndexKey(c.file, Key(5).data(), 5), kNoLeafNode);
    EXPECT_EQ(InsertIndexKey(c.file, Key(5).data(), 99, kAddReplacePosition), kNoLeafNode);
    EXPECT_EQ(clock.pauses, 0);
    EXPECT_NE(Bytes(kStatusLogName).find("No leaf node found during addkey..."), std::string::npos);
    EXPECT_NE(Bytes(kStatusLogName).find("No leaf node found during delkey..."), std::string::npos);
    ASSERT_EQ(CloseFileNumber(2), 0);
    const std::string after = Bytes("m.idx");
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_EQ(after.substr(128), bytes.substr(128));
    EXPECT_EQ(after.substr(0, 108), bytes.substr(0, 108));  // then the write counter and time
}

INSTANTIATE_TEST_SUITE_P(Roots, RootTest, ::testing::ValuesIn(kRootCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A root with a right sibling and no level above it (a root split that a
// killed writer left unfinished): adds go on while they fit, and the add
// that would split the sibling is refused with 527 before it writes, rather
// than waiting for a root that nobody is making.
TEST_F(DamagedLinkTest, ASplitRightOfARootWithoutALevelAboveGives527) {
    MakeDamaged([](Tree& t) { t.Put32(0, 12, t.first); });  // the first leaf as the root
    CountingClock clock;
    platform::SetClock(&clock);
    const std::int64_t size = static_cast<std::int64_t>(Bytes("k.idx").size());
    int rc = 0;
    std::uint32_t n = 100;
    for (; n < 200 && rc == 0; ++n) rc = InsertIndexKey(1, Key(n).data(), n, kAddMiddleSplit);
    EXPECT_EQ(rc, kNoLeafNode);
    EXPECT_GT(n, 101u);  // the second leaf took some first
    EXPECT_EQ(clock.pauses, 0);
    for (std::uint32_t k = 1; k < n - 1; ++k) {
        if (k > 70 && k < 100) continue;
        EXPECT_EQ(FindEqualKey(1, Key(k).data()), k) << k;
    }
    EXPECT_EQ(FindEqualKey(1, Key(n - 1).data()), 0u);
    platform::SetClock(nullptr);
    ASSERT_EQ(CloseFileNumber(1), 0);
    EXPECT_EQ(static_cast<std::int64_t>(Bytes("k.idx").size()), size);
}

}  // namespace
}  // namespace isam::test
