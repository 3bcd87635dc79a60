// Writers killed (SIGKILL) at every write of a change of a record with its
// key (a data file and an index file, in small nodes so that adds split and
// deletes merge): the next read, change, or open undoes the dead writer's
// half-made change in place. A workstation that kept the files
// open throughout goes on at once (it never pauses for a lock), finds every
// record a writer reported done, no half of the one under way, and an index
// that walks whole; a later open is never refused for a check.
//
// The writes of each change are counted from the write path itself (the
// engine's write fault), not chosen by hand. TEKRA_EXHAUSTIVE_KILLS=1 kills
// at every write of every change of the script instead of the two largest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/isam/engine_fixture.h"
#include "tests/isam/index_walk.h"

namespace isam::test {
namespace {

constexpr int kData = 0;
constexpr int kKeys = 1;
constexpr int kLength = 64;
constexpr int kKeyLength = 24;
constexpr int kSectors = 2;  // 256-byte nodes: a few keys each
constexpr int kOperations = 48;
constexpr char kAcked[] = "acked.txt";
constexpr char kWrites[] = "writes.txt";

// The script: every fourth step deletes a record added earlier, the others
// add the next id.
struct Step {
    bool add = true;
    std::uint32_t id = 0;
};

std::vector<Step> Script() {
    std::vector<Step> steps;
    std::uint32_t next = 0;
    for (int i = 0; i < kOperations; ++i) {
        if (i % 4 == 3)
            steps.push_back({false, static_cast<std::uint32_t>(i / 4 * 3 + 1)});
        else
            steps.push_back({true, ++next});
    }
    return steps;
}

void PutBig(std::uint8_t* p, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
}

// A record filled with its id's own byte: a torn record shows.
std::vector<std::uint8_t> Record(std::uint32_t id) {
    std::vector<std::uint8_t> r(kLength, static_cast<std::uint8_t>('a' + id % 26));
    r[0] = 'L';
    PutBig(r.data() + 4, id);
    return r;
}

std::vector<std::uint8_t> Key(std::uint32_t id) {
    std::vector<std::uint8_t> k(kKeyLength, static_cast<std::uint8_t>('A' + id % 26));
    PutBig(k.data(), id);
    return k;
}

// One change of the record and its key: 0 or the first failure.
int Apply(const Step& step) {
    const int files[] = {kData, kKeys};
    int rc = BeginFileChange(files, 2);
    if (rc != 0) return rc;
    const auto key = Key(step.id);
    if (step.add) {
        const std::uint32_t at = AllocateRecord(kData);
        rc = at == 0 ? EngineErrorCode() : WriteRecordAt(kData, at, Record(step.id).data());
        if (rc == 0) rc = InsertIndexKey(kKeys, key.data(), at, 0);
    } else {
        const std::uint32_t at = FindEqualKey(kKeys, key.data());
        rc = at == 0 ? 101 : RemoveIndexKey(kKeys, key.data(), at);
        if (rc == 0) rc = FreeRecord(kData, at);
    }
    const int ended = EndFileChange();
    return rc != 0 ? rc : ended;
}

int OpenFiles(int mode) {
    int rc = OpenFileNumber(kData, "k.dat", mode);
    if (rc == 0) rc = OpenFileNumber(kKeys, "k.idx", mode);
    if (rc == 0) rc = SetChangeMode(kData, ChangeMode::Whole);
    if (rc == 0) rc = SetChangeMode(kKeys, ChangeMode::Whole);
    return rc;
}

// The writer: opens the files, says 'o' and waits for a byte, then runs the
// script, noting each step done; before write `killAt` of step `killStep`
// it tells the parent 'k' and waits to be killed. `killStep` -1: a dry run
// that notes the writes of the steps, one total after each.
int RunWriter(testsupport::ChildProcess& self, int mode, int killStep, long killAt) {
    if (StartEngine(16, 16, kSectors) != 0 || OpenFiles(mode) != 0) return 90;
    if (killStep >= 0) {
        self.TellParent('o');
        self.HearParent();
    }
    std::FILE* acked = std::fopen(killStep < 0 ? kWrites : kAcked, "w");
    if (!acked) return 91;
    long writes = 0;
    int step = 0;
    SetWriteFault([&] {
        ++writes;
        if (step == killStep && writes == killAt) {
            self.TellParent('k');
            self.HearParent();  // killed meanwhile
        }
    });
    const std::vector<Step> steps = Script();
    for (; step < static_cast<int>(steps.size()); ++step) {
        if (step == killStep) writes = 0;
        if (Apply(steps[static_cast<std::size_t>(step)]) != 0) return 92;
        std::fprintf(acked, "%d %ld\n", step, writes);
        std::fflush(acked);
        if (step == killStep) break;
    }
    SetWriteFault(nullptr);
    std::fclose(acked);
    if (killStep < 0) return 0;
    self.TellParent('d');  // the step ran whole: no write was left to kill at
    self.HearParent();
    return 0;
}

std::vector<std::pair<int, long>> ReadSteps(const char* name) {
    std::vector<std::pair<int, long>> steps;
    std::ifstream in(name);
    int step = 0;
    long writes = 0;
    while (in >> step >> writes) steps.emplace_back(step, writes);
    return steps;
}

// The live ids after the first `done` steps.
std::set<std::uint32_t> LiveAfter(int done) {
    std::set<std::uint32_t> live;
    const std::vector<Step> steps = Script();
    for (int i = 0; i < done; ++i) {
        const Step& s = steps[static_cast<std::size_t>(i)];
        if (s.add)
            live.insert(s.id);
        else
            live.erase(s.id);
    }
    return live;
}

enum class Sharing { Shared, Exclusive };

class UndoLogKillTest : public EngineTest, public ::testing::WithParamInterface<Sharing> {
  protected:
    void TearDown() override {
        SetWriteFault(nullptr);
        platform::SetClock(nullptr);
        EngineTest::TearDown();
    }
    int Mode() const { return GetParam() == Sharing::Shared ? kModeShared : kModeExclusive; }

    void MakeFiles() {
        for (const char* name : {"k.dat", "k.idx", "k.dat.undo", "k.idx.undo", kAcked}) {
            std::remove(PathOf(name).c_str());
        }
        ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
        ASSERT_EQ(MakeDataFile(kData, "k.dat", kLength, 0, kModeExclusive), 0);
        ASSERT_EQ(MakeIndexFile(kKeys, "k.idx", kKeyLength, 0, 0, 0, 0, kModeExclusive), 0);
        ASSERT_EQ(CloseFileNumber(kData), 0);
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
    }

    // The files hold exactly `live`, whole, and the index walks whole.
    ::testing::AssertionResult Holds(const std::set<std::uint32_t>& live) {
        if (CountActiveRecords(kData) != live.size())
            return ::testing::AssertionFailure() << CountActiveRecords(kData) << " records";
        if (CountIndexEntries(kKeys) != live.size())
            return ::testing::AssertionFailure() << CountIndexEntries(kKeys) << " keys";
        for (std::uint32_t id : live) {
            const std::uint32_t at = FindEqualKey(kKeys, Key(id).data());
            std::vector<std::uint8_t> record(kLength);
            if (at == 0 || ReadRecordAt(kData, at, record.data()) != 0 || record != Record(id))
                return ::testing::AssertionFailure() << "record " << id;
        }
        const auto faults = WalkIndex(kKeys);
        if (!faults.empty()) return ::testing::AssertionFailure() << faults.front();
        return ::testing::AssertionSuccess();
    }

    // Step `step` killed before its write `killAt`.
    void KillAndCheck(int step, long killAt) {
        SCOPED_TRACE("step " + std::to_string(step) + ", killed before write " +
                     std::to_string(killAt));
        MakeFiles();
        ASSERT_EQ(StopEngine(), 0);  // nothing held when the writer forks
        const bool shared = GetParam() == Sharing::Shared;
        bool killed = false;
        {
            testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
                return RunWriter(self, Mode(), step, killAt);
            });
            ASSERT_EQ(writer.Hear(), 'o') << "writer ended with " << writer.Wait();
            ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
            // The workstation that keeps the files open throughout.
            if (shared) ASSERT_EQ(OpenFiles(kModeShared), 0);
            writer.Tell();
            const char said = writer.Hear();
            ASSERT_TRUE(said == 'k' || said == 'd') << "writer ended with " << writer.Wait();
            killed = said == 'k';
            writer.Kill();
        }
        ASSERT_TRUE(killed) << "the step made fewer writes than in the dry run";
        const int done = static_cast<int>(ReadSteps(kAcked).size());
        ASSERT_EQ(done, step) << "steps acknowledged";
        if (!shared) ASSERT_EQ(OpenFiles(kModeExclusive), 0) << "the open was refused";
        std::set<std::uint32_t> before = LiveAfter(step);
        std::set<std::uint32_t> after = LiveAfter(step + 1);
        if (shared) {
            // The workstation that kept the files open reads before any
            // change of its own: it never sees half of the dead one's.
            FirstPauseProbe clock;
            platform::SetClock(&clock);
            const auto readBefore = Holds(before);
            const auto readAfter = Holds(after);
            platform::SetClock(nullptr);
            EXPECT_TRUE(readBefore || readAfter)
                << "read: before: " << readBefore.message() << "; after: " << readAfter.message();
            EXPECT_EQ(clock.pauses, 0) << "a read waited";
        }
        // The next change goes on at once: no lock pause.
        FirstPauseProbe clock;
        platform::SetClock(&clock);
        ASSERT_EQ(Apply({true, 900}), 0);
        platform::SetClock(nullptr);
        EXPECT_EQ(clock.pauses, 0) << "the next change waited";
        before.insert(900);
        after.insert(900);
        const auto asBefore = Holds(before);
        const auto asAfter = Holds(after);
        EXPECT_TRUE(asBefore || asAfter)
            << "before: " << asBefore.message() << "; after: " << asAfter.message();
        // Another open later finds the files clean: no check asked for.
        ASSERT_EQ(CloseFileNumber(kData), 0);
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
        ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0);
        ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeExclusive), 0);
        ASSERT_EQ(StopEngine(), 0);
    }

    // Writes of each step, from a dry run.
    std::vector<long> DryRun() {
        MakeFiles();
        EXPECT_EQ(StopEngine(), 0);
        testsupport::ChildProcess dry(
            [&](testsupport::ChildProcess& self) { return RunWriter(self, Mode(), -1, 0); });
        EXPECT_EQ(dry.Wait(), 0);
        std::vector<long> writes;
        long previous = 0;
        for (const auto& [step, total] : ReadSteps(kWrites)) {
            writes.push_back(total - previous);
            previous = total;
        }
        return writes;
    }
};

TEST_P(UndoLogKillTest, AKillAtEveryWriteOfAChangeLeavesItWholeOrUndone) {
    const std::vector<long> writes = DryRun();
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(kOperations));
    std::vector<int> steps;
    if (std::getenv("TEKRA_EXHAUSTIVE_KILLS")) {
        for (int i = 1; i < kOperations; ++i) steps.push_back(i);
    } else {
        // The add and the delete with the most writes (a split, a merge).
        const std::vector<Step> script = Script();
        for (bool add : {true, false}) {
            int largest = -1;
            for (int i = 1; i < kOperations; ++i) {
                if (script[static_cast<std::size_t>(i)].add != add) continue;
                if (largest < 0 ||
                    writes[static_cast<std::size_t>(i)] > writes[static_cast<std::size_t>(largest)])
                    largest = i;
            }
            steps.push_back(largest);
        }
    }
    for (int step : steps) {
        for (long killAt = 1; killAt <= writes[static_cast<std::size_t>(step)]; ++killAt) {
            KillAndCheck(step, killAt);
            if (HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sharing, UndoLogKillTest,
                         ::testing::Values(Sharing::Shared, Sharing::Exclusive),
                         [](const auto& info) {
                             return info.param == Sharing::Shared ? "Shared" : "Exclusive";
                         });

// A writer whose caller did not promise whole changes (the default) still
// leaves the file to the whole-file check: its changes of several calls may
// be half made.
TEST_F(EngineTest, ADeadWriterWithoutWholeChangesStillLeavesTheFileToTheCheck) {
    ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
    ASSERT_EQ(MakeDataFile(kData, "k.dat", kLength, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(kData), 0);
    ASSERT_EQ(StopEngine(), 0);
    {
        testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
            if (StartEngine(16, 16, kSectors) != 0 ||
                OpenFileNumber(kData, "k.dat", kModeExclusive) != 0)
                return 90;
            if (WriteRecordAt(kData, AllocateRecord(kData), Record(1).data()) != 0) return 91;
            self.TellParent('k');
            self.HearParent();
            return 0;
        });
        ASSERT_EQ(writer.Hear(), 'k');
        writer.Kill();
    }
    ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
    EXPECT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), kNotClosedCleanly);
}

}  // namespace
}  // namespace isam::test
