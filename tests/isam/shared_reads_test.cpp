// Readers of a shared index take no waiting node locks, yet never see half of
// a node that another process is writing: a node is read with no lock call
// at all while the node sequence stands, and a node whose write lasts is
// read under the file's change lock (and a bulk load's under its lock byte).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "QN_TEKRA/isam/little_endian.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "QN_TEKRA/isam/undo_log.h"
#include "platform/os/file.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

std::array<std::uint8_t, 4> Key(std::uint32_t n) {
    return {0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

constexpr std::uint32_t kNode = 1024;  // the root leaf of a new index
constexpr std::uint32_t kNodeSize = 512;

class SharedReadTest : public EngineTest {
  protected:
    // The root leaf's bytes of a new index `name` at `file` holding the keys
    // first to last (positions 1000 + key).
    std::string LeafImage(const char* name, int file, std::uint32_t first, std::uint32_t last) {
        EXPECT_EQ(MakeIndexFile(file, name, 4, 0, 0, 0, 0, kModeExclusive), 0);
        for (std::uint32_t n = first; n <= last; ++n) {
            EXPECT_EQ(InsertIndexKey(file, Key(n).data(), 1000 + n, kAddMiddleSplit), 0);
        }
        EXPECT_EQ(Slot(file)->header.rootNode, kNode);
        EXPECT_EQ(CloseFileNumber(file), 0);
        return Bytes(name).substr(kNode, kNodeSize);
    }
};

// The child rewrites the leaf again and again, under its lock byte, as 60 keys
// or as 2, outside any change (as a bulk load writes): each write framed by
// the second node sequence word, and the change counter raised after it, so
// that every lookup reads the leaf afresh. Key 30 is in both, so every
// lookup must find it.
TEST_F(SharedReadTest, ANodeBeingRewrittenIsNeverReadHalfWritten) {
    Start(16, 4);
    const std::string wide = LeafImage("k.idx", 1, 1, 60);
    const std::string narrow = LeafImage("n.idx", 2, 30, 31);
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeShared), 0);
    const std::uint64_t lockByte = LockByteOffset(NodeLockNumber(*Slot(1), kNode));
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        platform::File file;
        if (file.Open("k.idx", platform::Access::ReadWrite, platform::ShareMode::None()) !=
            platform::FileStatus::Ok) {
            return 1;
        }
        auto frame = [&](bool odd) {
            return AdvanceSequenceWord(file, nullptr, kLoneWriteSequenceOffset, odd);
        };
        self.TellParent();
        for (std::uint32_t i = 0;; ++i) {
            if (i % 64 == 0 && platform::FileExists("stop")) return 0;
            if (file.LockRange(lockByte, 1) != platform::FileStatus::Ok) continue;
            const std::string& image = (i & 1) ? wide : narrow;
            std::uint8_t counter[4];
            std::size_t done = 0;
            if (!frame(true) ||
                file.WriteAt(kNode, image.data(), image.size()) != platform::FileStatus::Ok ||
                !frame(false) ||
                file.ReadAt(kChangeCounterOffset, counter, 4, &done) != platform::FileStatus::Ok) {
                return 2;
            }
            PutU32(counter, GetU32(counter) + 1);
            if (file.WriteAt(kChangeCounterOffset, counter, 4) != platform::FileStatus::Ok)
                return 3;
            file.UnlockRange(lockByte, 1);
        }
    });
    ASSERT_EQ(writer.Hear(), 'x');
    Settings().lockRetries = 180000;  // this writer never stops: room for a free moment
    int wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        if (FindEqualKey(1, Key(30).data()) != 1030 || EngineErrorCode() != 0) ++wrong;
    }
    testsupport::WriteFileBytes("stop", "");
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(wrong, 0);
}

// Another process adds keys to a shared index between this one's lookups, the
// index growing by new nodes each time (past the nodes this open read
// before): every key stored so far is found, and none not yet stored.
TEST_F(SharedReadTest, EveryLookupSeesTheNodesAnotherProcessAdded) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "g.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    ASSERT_EQ(OpenFileNumber(1, "g.idx", kModeShared), 0);
    constexpr std::uint32_t kStep = 300;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(5, "g.idx", kModeShared) != 0) return 1;
        self.TellParent();
        for (std::uint32_t first = 1;; first += kStep) {
            if (self.HearParent() == '!') return 0;
            for (std::uint32_t n = first; n < first + kStep; ++n) {
                if (InsertIndexKey(5, Key(n).data(), 1000 + n, kAddMiddleSplit) != 0) return 2;
            }
            self.TellParent();
        }
    });
    ASSERT_EQ(writer.Hear(), 'x');
    for (std::uint32_t stored = kStep; stored <= 4 * kStep; stored += kStep) {
        writer.Tell('+');
        ASSERT_EQ(writer.Hear(), 'x');
        for (std::uint32_t n = 1; n <= stored + 1; ++n) {
            ASSERT_EQ(FindEqualKey(1, Key(n).data()), n <= stored ? 1000 + n : 0u) << n;
        }
    }
    writer.Tell('!');
    EXPECT_EQ(writer.Wait(), 0);
}

constexpr std::uint32_t kKept = 40;  // keys 1-40 stay; the writer moves 41-120

// The sequence words and change mark of the shared index `name` as the file
// holds them.
struct Sequence {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint8_t mark = 0;
};

class SequencedReadTest : public SharedReadTest {
  protected:
    // A shared index "s.idx" of keys 1-40 in 512-byte nodes (several leaves
    // and a branch above them), open as file 1.
    void MakeIndex() {
        Start(16, 4);
        ASSERT_EQ(MakeIndexFile(1, "s.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
        for (std::uint32_t n = 1; n <= kKept; ++n) {
            ASSERT_EQ(InsertIndexKey(1, Key(n).data(), 1000 + n, kAddMiddleSplit), 0);
        }
        ASSERT_EQ(CloseFileNumber(1), 0);
        ASSERT_EQ(OpenFileNumber(1, "s.idx", kModeShared), 0);
    }
    Sequence SequenceOf() {
        const std::string head = Bytes("s.idx").substr(0, kHeaderSize);
        return {U32At(head, kNodeSequenceOffset), U32At(head, kLoneWriteSequenceOffset),
                static_cast<std::uint8_t>(head[kChangeUnderWayOffset])};
    }
    // The transfers and view copies of one lookup of key `n` read afresh
    // (every node of its path read, none kept).
    std::uint32_t ReadsOfLookup(std::uint32_t n) {
        Instance()->nodePool->ForgetFile(*Slot(1));
        const std::uint32_t before = Instance()->stats.reads;
        EXPECT_EQ(FindEqualKey(1, Key(n).data()), 1000 + n);
        EXPECT_EQ(EngineErrorCode(), 0);
        return Instance()->stats.reads - before;
    }
};

// Another process adds and deletes keys of the same leaves (splits among
// them) throughout; every lookup of a key that stays finds it, and every node
// the reader reads passes the engine's node checks (a half-written node
// would not).
TEST_F(SequencedReadTest, AWritersChangesAreNeverReadHalfMade) {
    MakeIndex();
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(5, "s.idx", kModeShared) != 0) return 1;
        // The reader takes the change lock whenever a node's sequence does
        // not vouch for its copy: the fixture's three tries would refuse
        // this writer its change on a loaded machine. A guard, not a bound.
        Settings().lockRetries = 180000;
        self.TellParent();
        for (;;) {
            if (platform::FileExists("stop")) return 0;
            for (std::uint32_t n = kKept + 1; n <= 3 * kKept; ++n) {
                if (InsertIndexKey(5, Key(n).data(), 1000 + n, kAddMiddleSplit) != 0) return 2;
            }
            for (std::uint32_t n = kKept + 1; n <= 3 * kKept; ++n) {
                if (RemoveIndexKey(5, Key(n).data(), 1000 + n) != 0) return 3;
            }
        }
    });
    ASSERT_EQ(writer.Hear(), 'x');
    Settings().lockRetries = 180000;  // this writer never stops: room for a free moment
    int wrong = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(i) % kKept;
        if (FindEqualKey(1, Key(n).data()) != 1000 + n || EngineErrorCode() != 0) ++wrong;
    }
    testsupport::WriteFileBytes("stop", "");
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(wrong, 0);
    const Sequence after = SequenceOf();
    EXPECT_EQ(after.mark, 0);
    EXPECT_EQ(after.first % 2, 0u);
    EXPECT_GT(after.first, 0u);  // the writer's changes moved it
}

// A quiet index's nodes are read once each, with no lock, even while another
// process holds a leaf's lock byte (a reader under the lock would read it
// twice and compare).
TEST_F(SequencedReadTest, AQuietIndexIsReadWithoutItsLockBytes) {
    MakeIndex();
    const std::uint32_t quiet = ReadsOfLookup(kKept);
    const std::uint64_t lockByte =
        LockByteOffset(NodeLockNumber(*Slot(1), Slot(1)->header.rootNode));
    testsupport::ChildProcess holder([&](testsupport::ChildProcess& self) {
        platform::File file;
        if (file.Open("s.idx", platform::Access::ReadWrite, platform::ShareMode::None()) !=
                platform::FileStatus::Ok ||
            file.LockRange(lockByte, 1) != platform::FileStatus::Ok) {
            return 1;
        }
        self.TellParent();
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(holder.Hear(), 'x');
    EXPECT_EQ(ReadsOfLookup(kKept), quiet);
    holder.Tell();
    EXPECT_EQ(holder.Wait(), 0);
}

// A writer in its change holds the file's change lock, and readers take a
// node whole by the sequence or under that lock: it takes no node lock
// byte, so a program holding every node's byte of the index (none of this
// engine's writers or readers does in a change) no longer holds it off.
TEST_F(SequencedReadTest, AWriterInItsChangeTakesNoNodeLockByte) {
    MakeIndex();
    const std::uint32_t nodes = static_cast<std::uint32_t>(Bytes("s.idx").size()) / kNodeSize + 8;
    const std::uint64_t lowest = LockByteOffset(NodeLockNumber(*Slot(1), (nodes - 1) * kNodeSize));
    testsupport::ChildProcess holder([&](testsupport::ChildProcess& self) {
        platform::File file;
        if (file.Open("s.idx", platform::Access::ReadWrite, platform::ShareMode::None()) !=
                platform::FileStatus::Ok ||
            file.LockRange(lowest, nodes) != platform::FileStatus::Ok) {
            return 1;
        }
        self.TellParent();
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(holder.Hear(), 'x');
    Settings().lockRetries = 0;  // a wait for a node's byte would fail the call
    for (std::uint32_t n = kKept + 1; n <= 3 * kKept; ++n) {
        ASSERT_EQ(InsertIndexKey(1, Key(n).data(), 1000 + n, kAddMiddleSplit), 0) << n;
    }
    for (std::uint32_t n = 1; n <= 3 * kKept; n += 7) {
        EXPECT_EQ(FindEqualKey(1, Key(n).data()), 1000 + n) << n;
    }
    for (std::uint32_t n = kKept + 1; n <= 3 * kKept; ++n) {
        ASSERT_EQ(RemoveIndexKey(1, Key(n).data(), 1000 + n), 0) << n;
    }
    holder.Tell();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(SequenceOf().second % 2, 0u);
}

// A node write that lasts (its writer stopped in it, or killed: the second
// word left odd) sends a read under the change lock: with the lock free the
// lookups answer at once, with another process holding it they still
// answer (two agreeing reads), and the next node write makes the word even
// again, so that reads go without locks once more.
TEST_F(SequencedReadTest, AnOddSecondWordCostsReadsNoAnswer) {
    MakeIndex();
    const std::uint32_t quiet = ReadsOfLookup(kKept);
    auto setSecond = [&](std::uint32_t value) {
        platform::File file;
        ASSERT_EQ(file.Open("s.idx", platform::Access::ReadWrite, platform::ShareMode::None()),
                  platform::FileStatus::Ok);
        std::uint8_t word[4];
        PutU32(word, value);
        ASSERT_EQ(file.WriteAt(kLoneWriteSequenceOffset, word, sizeof word),
                  platform::FileStatus::Ok);
    };
    setSecond(SequenceOf().second | 1u);
    Settings().lockRetries = 0;
    for (std::uint32_t n = 1; n <= kKept; n += 3) {
        EXPECT_EQ(FindEqualKey(1, Key(n).data()), 1000 + n) << n;
        EXPECT_EQ(EngineErrorCode(), 0);
    }
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(5, "s.idx", kModeShared) != 0) return 1;
        // In a change of its own: it holds the change lock until told.
        static const int files[] = {5};
        if (BeginFileChange(files, 1) != 0) return 2;
        self.TellParent();
        self.HearParent();
        EndFileChange();
        return 0;
    });
    ASSERT_EQ(writer.Hear(), 'x');
    EXPECT_GT(ReadsOfLookup(kKept), quiet);  // each node read twice and compared
    writer.Tell();
    EXPECT_EQ(writer.Wait(), 0);
    ASSERT_EQ(InsertIndexKey(1, Key(kKept + 1).data(), 1000 + kKept + 1, kAddMiddleSplit), 0);
    EXPECT_EQ(SequenceOf().second % 2, 0u);
    EXPECT_EQ(ReadsOfLookup(kKept), quiet);
}

// A writer killed in the middle of its change leaves the mark and an odd
// sequence: the next lookup mends the change (no pause for a lock) and finds
// every key, and the sequence is even again, so that later reads go without
// locks once more.
TEST_F(SequencedReadTest, AWriterKilledInItsChangeStallsNoReaderBeyondTheMend) {
    MakeIndex();
    const std::uint32_t quiet = ReadsOfLookup(kKept);
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(5, "s.idx", kModeShared) != 0 ||
            SetChangeMode(5, ChangeMode::Whole) != 0) {
            return 1;
        }
        // The sixth of the add's eight writes: past the header's flag and
        // marks and the leaf's write, before the change is let go.
        int writes = 0;
        SetWriteFault([&] {
            if (++writes < 6) return;
            self.TellParent('k');
            self.HearParent();  // killed meanwhile
        });
        InsertIndexKey(5, Key(kKept + 1).data(), 1000 + kKept + 1, kAddMiddleSplit);
        return 2;
    });
    ASSERT_EQ(writer.Hear(), 'k');
    writer.Kill();
    const Sequence left = SequenceOf();
    EXPECT_EQ(left.mark, kChangeUnderWay);
    EXPECT_EQ(left.first % 2, 1u);
    const std::uint64_t mendsBefore = MendCostsSoFar().mends;
    const std::uint64_t pausesBefore = MendCostsSoFar().busyPauses;
    Settings().lockRetries = 0;  // a lock byte the dead writer held would fail the read
    for (std::uint32_t n = 1; n <= kKept; ++n) {
        EXPECT_EQ(FindEqualKey(1, Key(n).data()), 1000 + n) << n;
        EXPECT_EQ(EngineErrorCode(), 0);
    }
    EXPECT_EQ(FindEqualKey(1, Key(kKept + 1).data()), 0u);
    EXPECT_EQ(MendCostsSoFar().mends, mendsBefore + 1);
    EXPECT_EQ(MendCostsSoFar().busyPauses, pausesBefore);
    const Sequence mended = SequenceOf();
    EXPECT_EQ(mended.mark, 0);
    EXPECT_EQ(mended.first % 2, 0u);
    EXPECT_EQ(ReadsOfLookup(kKept), quiet);
}

// A writer's change that follows its own last one, no node written or
// mended by anyone between, takes the nodes it holds as the file's and reads
// none again; one that follows another process's change reads them again
// and keeps that process's key.
TEST_F(SequencedReadTest, AWritersNextChangeReadsNodesAgainOnlyAfterAnotherWroteSome) {
    MakeIndex();
    auto readsOfAdd = [&](std::uint32_t n) {
        const std::uint32_t before = Instance()->stats.reads;
        EXPECT_EQ(InsertIndexKey(1, Key(n).data(), 1000 + n, kAddMiddleSplit), 0);
        return Instance()->stats.reads - before;
    };
    readsOfAdd(kKept + 1);
    EXPECT_EQ(readsOfAdd(kKept + 2), 0u);
    testsupport::ChildProcess other([&](testsupport::ChildProcess&) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(5, "s.idx", kModeShared) != 0) return 1;
        if (InsertIndexKey(5, Key(kKept + 3).data(), 1000 + kKept + 3, kAddMiddleSplit) != 0)
            return 2;
        return CloseFileNumber(5) == 0 ? 0 : 3;
    });
    ASSERT_EQ(other.Wait(), 0);
    EXPECT_GT(readsOfAdd(kKept + 4), 0u);
    for (std::uint32_t n = 1; n <= kKept + 4; ++n) {
        EXPECT_EQ(FindEqualKey(1, Key(n).data()), 1000 + n) << n;
    }
}

// Another program cuts a shared index short under an open that has read its
// nodes: a lookup whose nodes are gone is an error, not a crash.
TEST_F(SharedReadTest, ANodeCutOffByAnotherProgramIsAnError) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "c.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    for (std::uint32_t n = 1; n <= 400; ++n) {
        ASSERT_EQ(InsertIndexKey(1, Key(n).data(), 1000 + n, kAddMiddleSplit), 0);
    }
    ASSERT_EQ(CloseFileNumber(1), 0);
    ASSERT_EQ(OpenFileNumber(1, "c.idx", kModeShared), 0);
    ASSERT_EQ(FindEqualKey(1, Key(400).data()), 1400u);
    {
        platform::File other;
        ASSERT_EQ(
            other.Open(PathOf("c.idx"), platform::Access::ReadWrite, platform::ShareMode::None()),
            platform::FileStatus::Ok);
        ASSERT_EQ(other.Truncate(kNode), platform::FileStatus::Ok);
        // Another writer's change: this open's nodes are read again.
        std::uint8_t counter[4] = {0xFF, 0xFF, 0xFF, 0x7F};
        ASSERT_EQ(other.WriteAt(28, counter, sizeof counter), platform::FileStatus::Ok);
    }
    EXPECT_EQ(FindEqualKey(1, Key(400).data()), 0u);
    EXPECT_NE(EngineErrorCode(), 0);
}

constexpr int kRecordLength = 64;

// A record of `n` carrying `tag` in every byte after its first.
std::string RecordOf(std::uint32_t n, char tag) {
    std::string r(kRecordLength, tag);
    r[0] = 'R';
    r[1] = static_cast<char>(n);
    return r;
}

class SharedRecordReadTest : public EngineTest {
  protected:
    // "d.dat" with `count` records, tag 'a'; their positions.
    std::vector<std::uint32_t> MakeRecords(int count) {
        std::vector<std::uint32_t> positions;
        EXPECT_EQ(MakeDataFile(0, "d.dat", kRecordLength, 0, kModeExclusive), 0);
        for (int n = 0; n < count; ++n) {
            const std::uint32_t at = AllocateRecord(0);
            EXPECT_NE(at, 0u);
            EXPECT_EQ(WriteRecordAt(0, at, RecordOf(n, 'a').data()), 0);
            EXPECT_EQ(SetRecordLock(0, kLockModeRelease, at), 0);
            positions.push_back(at);
        }
        EXPECT_EQ(CloseFileNumber(0), 0);
        return positions;
    }
    std::string Read(std::uint32_t at) {
        std::string r(kRecordLength, '?');
        EXPECT_EQ(ReadRecordAt(0, at, r.data()), 0);
        return r;
    }
};

// Another process rewrites records between this one's steps through the file
// (records read before, and neighbours of a walk in file order): every read
// gives the record as the other process last wrote it.
TEST_F(SharedRecordReadTest, EveryReadSeesAnotherProcesssLatestWrite) {
    Start(16, 4);
    const std::vector<std::uint32_t> positions = MakeRecords(300);
    ASSERT_EQ(OpenFileNumber(0, "d.dat", kModeShared), 0);
    for (std::size_t n = 0; n < positions.size(); ++n)
        ASSERT_EQ(Read(positions[n]), RecordOf(n, 'a'));
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(5, "d.dat", kModeShared) != 0) return 1;
        self.TellParent();
        for (;;) {
            const char step = self.HearParent();
            if (step == '!') return 0;
            const std::uint32_t n = static_cast<std::uint8_t>(step) % 150 * 2;
            const std::uint32_t at = positions[n];
            if (SetRecordLock(5, kLockModeTrial, at) != 0 ||
                WriteRecordAt(5, at, RecordOf(n, step).data()) != 0 ||
                SetRecordLock(5, kLockModeRelease, at) != 0) {
                return 2;
            }
            self.TellParent();
        }
    });
    ASSERT_EQ(writer.Hear(), 'x');
    std::vector<char> tags(positions.size(), 'a');
    for (char step = 'b'; step <= 'z'; ++step) {
        writer.Tell(step);
        ASSERT_EQ(writer.Hear(), 'x');
        const std::uint32_t n = static_cast<std::uint8_t>(step) % 150 * 2;
        tags[n] = step;
        for (std::uint32_t i = n - 1; i <= n + 1; ++i) {  // a walk over it
            ASSERT_EQ(Read(positions[i]), RecordOf(i, tags[i])) << step << " " << i;
        }
    }
    writer.Tell('!');
    EXPECT_EQ(writer.Wait(), 0);
    for (std::size_t n = 0; n < positions.size(); ++n)
        EXPECT_EQ(Read(positions[n]), RecordOf(n, tags[n]));
}

// Another program cuts the file short under a shared open that has read its
// records: a read of a record no longer in the file is an error, not a crash.
TEST_F(SharedRecordReadTest, ARecordCutOffByAnotherProgramIsAnError) {
    Start(16, 4);
    const std::vector<std::uint32_t> positions = MakeRecords(400);
    ASSERT_EQ(OpenFileNumber(0, "d.dat", kModeShared), 0);
    ASSERT_EQ(Read(positions.front()), RecordOf(0, 'a'));
    for (std::size_t n = 390; n < 400; ++n) ASSERT_EQ(Read(positions[n]), RecordOf(n, 'a'));
    {
        platform::File other;
        ASSERT_EQ(
            other.Open(PathOf("d.dat"), platform::Access::ReadWrite, platform::ShareMode::None()),
            platform::FileStatus::Ok);
        ASSERT_EQ(other.Truncate(8192), platform::FileStatus::Ok);
    }
    std::string r(kRecordLength, '?');
    EXPECT_NE(ReadRecordAt(0, positions[398], r.data()), 0);  // the walk goes on
    EXPECT_NE(ReadRecordAt(0, positions[399], r.data()), 0);
    EXPECT_EQ(Read(positions.front()), RecordOf(0, 'a'));
}

}  // namespace
}  // namespace isam::test
