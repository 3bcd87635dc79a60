// Writers killed (SIGKILL) at every write of a change of a record with its
// key (a data file and an index file, in small nodes so that adds split and
// deletes merge): the next read, change, or open undoes the dead writer's
// half-made change in place (or, a durable change that committed, writes
// it again whole). A workstation that kept the files
// open throughout goes on at once (it never pauses for a lock), finds every
// record a writer reported done, no half of the one under way, and an index
// that walks whole; a later open is never refused for a check.
//
// Beside two busy workstations that read and change the same files
// throughout, a fourth opens the files afterwards with no check and finds
// every change any of them reported done.
//
// The writes of each change are counted from the write path itself (the
// engine's write fault), not chosen by hand. TEKRA_EXHAUSTIVE_KILLS=1 kills
// at every write of every change of the script instead of the two largest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "tests/isam/change_files.h"
#include "tests/isam/engine_fixture.h"
#include "tests/isam/index_walk.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime: empties its quarantine of freed memory.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace isam::test {
namespace {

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

// How every process of a test keeps its changes (set before any forks).
ChangeMode g_changeMode = ChangeMode::Whole;

int OpenFiles(int mode) {
    int rc = OpenFileNumber(kData, "k.dat", mode);
    if (rc == 0) rc = OpenFileNumber(kKeys, "k.idx", mode);
    if (rc == 0) rc = SetChangeMode(kData, g_changeMode);
    if (rc == 0) rc = SetChangeMode(kKeys, g_changeMode);
    return rc;
}

// The record whose lock a waiting step waits for (added by step 1, never
// deleted), and the file that tells the parent its position.
constexpr std::uint32_t kWaitedId = 2;
constexpr char kWaited[] = "waited.txt";

// Add step `step` as a change that must wait for a lock: inside its set it
// frees its new record's lock (held until the commit is published), then
// waits for the lock of record kWaitedId. Before the set it frees that
// record's lock (its add took it), writes the record's position to kWaited,
// says 'l' and waits for a byte: the parent holds the lock meanwhile. At
// the wait's first pause it says 'w' and waits on; `killAtWait`: it says
// 'k' and waits to be killed. 0 or the first failure.
int ApplyWaiting(testsupport::ChildProcess& self, const Step& step, bool killAtWait) {
    const std::uint32_t waited = FindEqualKey(kKeys, Key(kWaitedId).data());
    if (!step.add || waited == 0 || SetRecordLock(kData, kLockModeRelease, waited) != 0) return 93;
    { std::ofstream(kWaited) << waited << "\n"; }
    self.TellParent('l');
    self.HearParent();
    const int files[] = {kData, kKeys};
    int rc = BeginFileChange(files, 2);
    if (rc != 0) return rc;
    const std::uint32_t at = AllocateRecord(kData);
    rc = at == 0 ? EngineErrorCode() : WriteRecordAt(kData, at, Record(step.id).data());
    if (rc == 0) rc = InsertIndexKey(kKeys, Key(step.id).data(), at, 0);
    if (rc == 0) rc = SetRecordLock(kData, kLockModeRelease, at);
    if (rc == 0) {
        testsupport::RealPausingClock clock;
        clock.onFirstPause = [&] {
            self.TellParent(killAtWait ? 'k' : 'w');
            if (killAtWait) self.HearParent();  // killed meanwhile
        };
        platform::SetClock(&clock);
        rc = SetRecordLock(kData, kLockModeWait, waited);
        platform::SetClock(nullptr);
        if (rc == 0) rc = SetRecordLock(kData, kLockModeRelease, waited);
    }
    const int ended = EndFileChange();
    return rc != 0 ? rc : ended;
}

// The writer: opens the files, says 'o' and waits for a byte, then runs the
// script, noting each step done; before write `killAt` of step `killStep`
// it tells the parent 'k' and waits to be killed. `killStep` -1: a dry run
// in the test's own process (`self` null) that notes the writes of the
// steps, one total after each, and closes the files. `waits`: step
// `killStep` is a change that must wait for a lock (ApplyWaiting), killed
// at that wait when `killAt` is 0.
int RunWriter(testsupport::ChildProcess* self, int mode, int killStep, long killAt,
              bool waits = false) {
    if (StartEngine(16, 16, kSectors) != 0 || OpenFiles(mode) != 0) return 90;
    if (killStep >= 0) {
        self->TellParent('o');
        self->HearParent();
    }
    std::FILE* acked = std::fopen(killStep < 0 ? kWrites : kAcked, "w");
    if (!acked) return 91;
    long writes = 0;
    int step = 0;
    struct Unhook {  // a dry run that fails leaves no hook on its frame
        ~Unhook() { SetWriteFault(nullptr); }
    } unhook;
    SetWriteFault([&] {
        ++writes;
        if (step == killStep && writes == killAt) {
            self->TellParent('k');
            self->HearParent();  // killed meanwhile
        }
    });
    const std::vector<Step> steps = Script();
    for (; step < static_cast<int>(steps.size()); ++step) {
        if (step == killStep) writes = 0;
        const Step& next = steps[static_cast<std::size_t>(step)];
        const bool waiting = waits && step == killStep;
        if ((waiting ? ApplyWaiting(*self, next, killAt == 0) : Apply(next)) != 0) return 92;
        std::fprintf(acked, "%d %ld\n", step, writes);
        std::fflush(acked);
        if (step == killStep) break;
    }
    SetWriteFault(nullptr);
    std::fclose(acked);
    if (killStep < 0) {
        const bool closed = CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0;
        return StopEngine() == 0 && closed ? 0 : 94;
    }
    self->TellParent('d');  // the step ran whole: no write was left to kill at
    self->HearParent();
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

// The live ids after the first `done` steps (all of them past the script's
// end: the last step ran whole beside the busy ones).
std::set<std::uint32_t> LiveAfter(int done) {
    std::set<std::uint32_t> live;
    const std::vector<Step> steps = Script();
    for (int i = 0; i < done && i < static_cast<int>(steps.size()); ++i) {
        const Step& s = steps[static_cast<std::size_t>(i)];
        if (s.add)
            live.insert(s.id);
        else
            live.erase(s.id);
    }
    return live;
}

enum class Sharing { Shared, Exclusive };

// The files of the script, made anew, and what they hold. The kill-safe
// mode's log is let go every few changes, so that kills meet its runs
// begun anew and the pointers written again.
class ChangeFilesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Settings().checkpointChanges = 4;
    }
    void TearDown() override {
        SetWriteFault(nullptr);
        platform::SetClock(nullptr);
        EngineTest::TearDown();
    }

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

    // Writes of each step, from a dry run in `mode`. It runs in this process,
    // not a child: the stacks of its allocations that the address sanitizer
    // records are then known to every writer forked after it, which would
    // otherwise record each one anew, and each new one wrote a page of the
    // sanitizer's stack table that the fork shares (a copy-on-write fault).
    std::vector<long> DryRun(int mode) {
        MakeFiles();
        EXPECT_EQ(StopEngine(), 0);
        EXPECT_EQ(RunWriter(nullptr, mode, -1, 0), 0);
        std::vector<long> writes;
        long previous = 0;
        for (const auto& [step, total] : ReadSteps(kWrites)) {
            writes.push_back(total - previous);
            previous = total;
        }
        return writes;
    }
};

// How the workstation that keeps the files open throughout (shared) has
// them: for changes; for changes, reading the index first after the kill;
// read-only; or on a network file system (no views). Unprivileged: none
// keeps them open; a user who may not write the files opens them read-only
// after the kill.
enum class Reader { Writes, IndexFirst, ReadOnly, Remote, Unprivileged };

constexpr std::uint32_t kHolderAdds = 901;

// Another workstation beside the reader, one for every kill point of a
// test: told 'd' or 'i', it takes the change lock of the data or the index
// file, as one that mends or changes that file holds it, and says 'h'; told
// 'f', it lets it go and says 'f'. Told 'c', it opens the files for changes
// of its own and says 'o'; told 'a', it adds id kHolderAdds and says 'a';
// told 'e', it closes them and says 'e' ('x' when one of these failed).
int RunHolder(testsupport::ChildProcess& self) {
    self.TellParent('o');
    platform::File file;
    for (char c = self.HearParent(); c != 'q' && c != 0; c = self.HearParent()) {
        if (c == 'f') {
            file.UnlockRange(kChangeLock, 1);
            file.Close();
            self.TellParent('f');
        } else if (c == 'c') {
            const bool open = StartEngine(16, 16, kSectors) == 0 && OpenFiles(kModeShared) == 0;
            self.TellParent(open ? 'o' : 'x');
        } else if (c == 'a') {
            self.TellParent(Apply({true, kHolderAdds}) == 0 ? 'a' : 'x');
        } else if (c == 'e') {
            const bool closed =
                CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0 && StopEngine() == 0;
            self.TellParent(closed ? 'e' : 'x');
        } else {
            const bool held = file.Open(c == 'd' ? "k.dat" : "k.idx", platform::Access::ReadWrite,
                                        platform::ShareMode::None()) == platform::FileStatus::Ok &&
                              file.LockRange(kChangeLock, 1) == platform::FileStatus::Ok;
            self.TellParent(held ? 'h' : 'x');
        }
    }
    return 0;
}

// The files shared or opened alone, and changed kill-safe or checked (a
// checked file's log holds one change at a time, written through a view);
// shared kill-safe files also with shared redo runs (a change commits to
// the data file's log, published by its commit word).
struct KillCase {
    Sharing sharing;
    ChangeMode mode;
    bool sharedRedo = false;
};

class UndoLogKillTest : public ChangeFilesTest, public ::testing::WithParamInterface<KillCase> {
  protected:
    void SetUp() override {
        ChangeFilesTest::SetUp();
        g_changeMode = GetParam().mode;
        Settings().sharedRedo = GetParam().sharedRedo;
    }
    void TearDown() override {
        g_changeMode = ChangeMode::Whole;
        platform::SetFilesAsRemoteForTests(false);
        ChangeFilesTest::TearDown();
    }
    int Mode() const { return Shares() == Sharing::Shared ? kModeShared : kModeExclusive; }
    Sharing Shares() const { return GetParam().sharing; }
    Reader reader_ = Reader::Writes;
    // The file whose change lock another workstation holds when the reader
    // comes after the kill (the other file of the dead writer's change):
    // it lets go at the reader's first pause. With `closes_` the reader
    // closes the data file first, and the holder, once it let go, changes
    // the files.
    int taken_ = -1;
    bool closes_ = false;
    // The holder of the test's kill points that take a file (RunHolder).
    std::unique_ptr<testsupport::ChildProcess> holder_;

    void StartHolder() {
        holder_ = std::make_unique<testsupport::ChildProcess>(
            [](testsupport::ChildProcess& self) { return RunHolder(self); });
        ASSERT_EQ(holder_->Hear(), 'o') << "holder ended with " << holder_->Wait();
    }

    // Step `step` killed before its write `killAt`.
    void KillAndCheck(int step, long killAt) {
        SCOPED_TRACE("step " + std::to_string(step) + ", killed before write " +
                     std::to_string(killAt));
        MakeFiles();
        ASSERT_EQ(StopEngine(), 0);  // nothing held when the writer forks
        const bool shared = Shares() == Sharing::Shared;
        testsupport::ChildProcess* holder = taken_ >= 0 ? holder_.get() : nullptr;
        if (taken_ >= 0) ASSERT_NE(holder, nullptr) << "no holder started";
        if (holder && closes_) {
            holder->Tell('c');
            ASSERT_EQ(holder->Hear(), 'o') << "the holder could not open the files";
        }
        bool killed = false;
        {
            testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
                return RunWriter(&self, Mode(), step, killAt);
            });
            ASSERT_EQ(writer.Hear(), 'o') << "writer ended with " << writer.Wait();
            ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
            // The workstation that keeps the files open throughout.
            if (shared && reader_ != Reader::Unprivileged) {
                platform::SetFilesAsRemoteForTests(reader_ == Reader::Remote);
                ASSERT_EQ(OpenFiles(reader_ == Reader::ReadOnly ? kModeReadOnly : kModeShared), 0);
            }
            if (closes_) {
                // A workstation that changed the files before: its logs are
                // open, so its close checkpoints.
                const int files[] = {kData, kKeys};
                ASSERT_EQ(BeginFileChange(files, 2), 0);
                ASSERT_EQ(EndFileChange(), 0);
            }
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
        bool held = false;
        auto letGo = [&] {
            if (!held) return;
            held = false;
            holder->Tell('f');
            EXPECT_EQ(holder->Hear(), 'f');
        };
        if (holder) {
            holder->Tell(taken_ == kData ? 'd' : 'i');
            ASSERT_EQ(holder->Hear(), 'h') << "holder ended with " << holder->Wait();
            held = true;
        }
        if (closes_) {
            // The engine's close of the data file (its checkpoint) finds the
            // index taken: the dead writer's change is left for the next
            // writer, which must still find it.
            ASSERT_EQ(StopEngine(), 0);
            letGo();
            holder->Tell('a');
            ASSERT_EQ(holder->Hear(), 'a') << "the holder's add failed";
            before.insert(kHolderAdds);
            after.insert(kHolderAdds);
            ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
            ASSERT_EQ(OpenFiles(kModeShared), 0);
        }
        if (reader_ == Reader::Unprivileged) {
            if (GetParam().sharedRedo) {
                ExpectUnprivilegedReadSeesThePublishedCommits(before, after);
            } else {
                ExpectUnprivilegedReadRefused(Script()[static_cast<std::size_t>(step)].id);
            }
            ASSERT_EQ(OpenFiles(kModeShared), 0);
        } else if (shared) {
            // The workstation that kept the files open reads before any
            // change of its own: it never sees half of the dead one's. When
            // the mend needs the file another holds, it waits for it alone.
            FirstPauseProbe clock;
            clock.onFirstPause = letGo;
            platform::SetClock(&clock);
            if (reader_ == Reader::IndexFirst)
                ExpectIndexReadMendsWithoutSync(Script()[static_cast<std::size_t>(step)].id);
            const auto readBefore = Holds(before);
            const auto readAfter = Holds(after);
            platform::SetClock(nullptr);
            EXPECT_TRUE(readBefore || readAfter)
                << "read: before: " << readBefore.message() << "; after: " << readAfter.message();
            // A shared redo run's mend writes nothing back: only the index's
            // look at the run takes the data file.
            const bool waits = holder && !closes_ && (!GetParam().sharedRedo || taken_ == kData);
            EXPECT_EQ(clock.pauses, waits ? 1 : 0)
                << "a read waited, or did not wait for the other file";
            letGo();
            if (reader_ != Reader::Writes && reader_ != Reader::IndexFirst) {
                platform::SetFilesAsRemoteForTests(false);
                ASSERT_EQ(CloseFileNumber(kData), 0);
                ASSERT_EQ(CloseFileNumber(kKeys), 0);
                ASSERT_EQ(OpenFiles(kModeShared), 0);
            }
        }
        if (holder) {
            letGo();
            if (closes_) {
                holder->Tell('e');
                ASSERT_EQ(holder->Hear(), 'e') << "the holder could not close the files";
            }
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
        // Another open later finds the files clean: no check asked for. A
        // checked file's dead writer still leaves it to the check.
        ASSERT_EQ(CloseFileNumber(kData), 0);
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
        if (g_changeMode == ChangeMode::Checked) {
            EXPECT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), kNotClosedCleanly);
        } else {
            ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0);
            ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeExclusive), 0);
        }
        ASSERT_EQ(StopEngine(), 0);
    }

    // The first call after the kill reads the index, whose part of the dead
    // writer's change the data file's kept log holds: the change is undone
    // there and then, and nothing is synced under the locks (the files stay
    // in the log's run; the close or the next checkpoint syncs them).
    void ExpectIndexReadMendsWithoutSync(std::uint32_t id) {
        int syncs = 0;
        platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
            if (e.kind == platform::FileEvent::Kind::Synced) ++syncs;
        });
        const MendCosts before = MendCostsSoFar();
        FindEqualKey(kKeys, Key(id).data());
        platform::SetFileRecorderForTests(nullptr);
        EXPECT_EQ(syncs, 0) << "the index's read synced";
        EXPECT_EQ(MendCostsSoFar().syncs, before.syncs);
    }

    // A user who may read the folder but not write it (uid and gid 65534)
    // opens the files read-only and looks up the key of the change the
    // writer died in: error 14, at once (no lock pause), and nothing written.
    void ExpectUnprivilegedReadRefused(std::uint32_t id) {
        ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
        testsupport::ChildProcess reader([&](testsupport::ChildProcess&) {
            StopEngine();
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 80;
            FirstPauseProbe clock;
            platform::SetClock(&clock);
            if (StartEngine(16, 16, kSectors) != 0) return 81;
            if (OpenFiles(kModeReadOnly) != 0) return 82;
            const std::uint32_t at = FindEqualKey(kKeys, Key(id).data());
            const int error = at == 0 ? EngineErrorCode() : 0;
            StopEngine();
            return clock.pauses > 0 ? 83 : error;
        });
        EXPECT_EQ(reader.Wait(), kNotClosedCleanly) << "80-83: could not run or waited";
    }

    // The same user beside a dead writer's shared redo run: nothing of the
    // run is in place, and the dead change was never published. It reads
    // every change the writer published (the log read, not only the files'
    // stale bytes), none of the dead one or all of it, at once.
    void ExpectUnprivilegedReadSeesThePublishedCommits(const std::set<std::uint32_t>& before,
                                                       const std::set<std::uint32_t>& after) {
        ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
        testsupport::ChildProcess reader([&](testsupport::ChildProcess&) {
            StopEngine();
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 80;
            FirstPauseProbe clock;
            platform::SetClock(&clock);
            if (StartEngine(16, 16, kSectors) != 0) return 81;
            if (OpenFiles(kModeReadOnly) != 0) return 82;
            const bool whole = Holds(before) || Holds(after);
            if (StopEngine() != 0) return 84;
            return clock.pauses > 0 ? 83 : whole ? 0 : 85;
        });
        EXPECT_EQ(reader.Wait(), 0) << "80-84: could not run or waited; 85: not as published";
    }
};

TEST_P(UndoLogKillTest, AKillAtEveryWriteOfAChangeLeavesItWholeOrUndone) {
    const std::vector<long> writes = DryRun(Mode());
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(kOperations));
    const bool exhaustive = std::getenv("TEKRA_EXHAUSTIVE_KILLS") != nullptr;
    // Durable files opened alone take the shared durable instance's path
    // without its locks, and each of their kill points costs an exclusive
    // open's mend: the suite kills before every third write and the last,
    // the exhaustive run before every one.
    const long stride =
        !exhaustive && Shares() == Sharing::Exclusive && g_changeMode == ChangeMode::Durable ? 3
                                                                                             : 1;
    std::vector<int> steps;
    if (exhaustive) {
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
        const long last = writes[static_cast<std::size_t>(step)];
        for (long killAt = 1; killAt <= last; ++killAt) {
            if ((killAt - 1) % stride != 0 && killAt != last) continue;
            KillAndCheck(step, killAt);
            if (HasFatalFailure()) return;
        }
    }
}

// A workstation whose first call after the kill reads the index mends the
// dead writer's change without a sync. One that reads the files read-only,
// or without a view of their headers, finds the dead writer's change mark
// too: it mends the change through handles of its own (it may write the
// files) before its read; one whose user may not write the files is refused
// its read instead. The writer is killed before the middle and the last
// write of the largest add.
TEST_P(UndoLogKillTest, AReaderWithoutWritesOrViewsNeverSeesHalfAChange) {
    if (Shares() != Sharing::Shared) GTEST_SKIP() << "readers share the files";
    if (g_changeMode == ChangeMode::Checked) GTEST_SKIP() << "a checked file's reopen is checked";
    const std::vector<long> writes = DryRun(Mode());
    const std::vector<Step> script = Script();
    int largest = 1;
    for (int i = 1; i < kOperations; ++i) {
        if (script[static_cast<std::size_t>(i)].add &&
            writes[static_cast<std::size_t>(i)] > writes[static_cast<std::size_t>(largest)])
            largest = i;
    }
    const long last = writes[static_cast<std::size_t>(largest)];
    for (Reader reader :
         {Reader::IndexFirst, Reader::ReadOnly, Reader::Remote, Reader::Unprivileged}) {
        reader_ = reader;
        for (long killAt : {last / 2, last}) {
            SCOPED_TRACE(reader == Reader::IndexFirst ? "the index first"
                         : reader == Reader::ReadOnly ? "read-only"
                         : reader == Reader::Remote   ? "no views"
                                                      : "may not write");
            KillAndCheck(largest, killAt);
            if (HasFatalFailure()) return;
        }
    }
}

// The first read after the kill finds the dead writer's change, whose mend
// needs the change's other file, taken by another workstation (one that
// mends or changes the files, or reads them): the read waits for that
// file, never reads half the change, and mends it. A close that finds the
// other file taken leaves the change to the next writer, which mends it.
// The writer is killed before the third last write of a plain add: among
// its writes to the files, after its log's entries, where the files hold
// part of it: a read that did not wait would read half of it (before the
// last write they already read as the whole change).
TEST_P(UndoLogKillTest, AReaderWhoseMendFindsTheOtherFileTakenWaitsForIt) {
    if (Shares() != Sharing::Shared) GTEST_SKIP() << "readers share the files";
    if (g_changeMode == ChangeMode::Checked) GTEST_SKIP() << "a checked file's reopen is checked";
    const std::vector<long> writes = DryRun(Mode());
    constexpr int kPlainAdd = 5;
    ASSERT_TRUE(Script()[kPlainAdd].add);
    const long last = writes[kPlainAdd];
    StartHolder();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        Reader reader;
        int taken;
        bool closes;
    };
    for (const Case& c : {Case{"the data file, the index taken", Reader::Writes, kKeys, false},
                          Case{"the index, the data file taken", Reader::IndexFirst, kData, false},
                          Case{"read-only, the index taken", Reader::ReadOnly, kKeys, false},
                          Case{"a close, the index taken", Reader::Writes, kKeys, true}}) {
        reader_ = c.reader;
        taken_ = c.taken;
        closes_ = c.closes;
        SCOPED_TRACE(c.name);
        KillAndCheck(kPlainAdd, last - 3);
        if (HasFatalFailure()) return;
    }
    holder_->Tell('q');
    EXPECT_EQ(holder_->Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sharing, UndoLogKillTest,
                         ::testing::Values(KillCase{Sharing::Shared, ChangeMode::Whole},
                                           KillCase{Sharing::Exclusive, ChangeMode::Whole},
                                           KillCase{Sharing::Shared, ChangeMode::Checked},
                                           KillCase{Sharing::Shared, ChangeMode::Durable},
                                           KillCase{Sharing::Exclusive, ChangeMode::Durable},
                                           KillCase{Sharing::Shared, ChangeMode::Whole, true}),
                         [](const auto& info) {
                             const char* sharing =
                                 info.param.sharing == Sharing::Shared ? "Shared" : "Exclusive";
                             const ChangeMode mode = info.param.mode;
                             return std::string(sharing) +
                                    (mode == ChangeMode::Checked   ? "Checked"
                                     : mode == ChangeMode::Durable ? "Durable"
                                                                   : "") +
                                    (info.param.sharedRedo ? "Redo" : "");
                         });

// ---- a kill beside two busy workstations -----------------------------------

constexpr char kStop[] = "stop.txt";
// Made once the writer is dead: a call that began before waited on a live
// writer paused at its kill point, which no dead writer costs.
constexpr char kKilled[] = "killed.txt";

std::string BusyLog(int busy) {
    return "busy" + std::to_string(busy) + ".txt";
}

// The system clock, active for its life, adding up the pauses the engine
// chooses: how long a call waited for other processes, apart from its own
// steps.
struct PauseCount : platform::Clock {
    PauseCount() { platform::SetClock(this); }
    ~PauseCount() override { platform::SetClock(nullptr); }
    PauseCount(const PauseCount&) = delete;
    PauseCount& operator=(const PauseCount&) = delete;
    platform::SystemClock system;
    std::int64_t pausedMs = 0;
    std::time_t Now() override { return system.Now(); }
    std::int64_t SteadyMs() override { return system.SteadyMs(); }
    void SleepMs(std::int64_t ms) override {
        pausedMs += ms;
        system.SleepMs(ms);
    }
};

// One kill point of a workstation that reads and changes the files
// throughout: it opens them, says 'o' and waits for a byte, then adds
// records of its own ids, reads each back, deletes every third, and notes
// each done change ("A id" / "D id") until the stop file shows. Its last
// lines are "W <longest call begun after the writer's death, in ms> <most
// that one such call paused, in ms>" and
// "M <mends> <syncs under their locks> <the longest on a processor so far,
// in us> <pauses of a change whose mend needed a file another held>". 0, or
// the step that failed.
int RunBusyRound(testsupport::ChildProcess& self, int busy, const PauseCount& clock) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine starts each kill point empty. Full, it
    // hands back a batch of what every earlier call freed at whichever free
    // fills it, a mend's own among them: that batch's copy-on-write faults
    // and unmappings, each flushing the other processors' address caches,
    // took up to 250 ms of the mend's processor time on a busy machine.
    __sanitizer_purge_allocator();
#endif
    if (OpenFiles(kModeShared) != 0) return 80;
    std::FILE* log = std::fopen(BusyLog(busy).c_str(), "w");
    if (!log) return 81;
    // The longest mend counted is this round's own: the process was forked
    // from the test's, whose own mends (its opens after earlier kills) are
    // no busy workstation's, and an earlier round's was said with it.
    ForgetLongestMend();
    const MendCosts atStart = MendCostsSoFar();
    self.TellParent('o');
    if (self.HearParent() == 0) return 86;  // the parent is gone
    std::vector<std::uint32_t> live;
    std::int64_t longest = 0;
    std::int64_t mostPaused = 0;
    bool killed = false;
    auto timed = [&](auto call) {
        killed = killed || std::ifstream(kKilled).good();
        const bool counted = killed;
        const auto from = std::chrono::steady_clock::now();
        const std::int64_t pausedBefore = clock.pausedMs;
        const int rc = call();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - from)
                            .count();
        if (counted) {
            longest = std::max<std::int64_t>(longest, ms);
            mostPaused = std::max(mostPaused, clock.pausedMs - pausedBefore);
        }
        return rc;
    };
    for (std::uint32_t n = 1;; ++n) {
        if (std::ifstream(kStop).good()) break;
        const std::uint32_t id = 1000000u * static_cast<std::uint32_t>(busy) + n;
        if (timed([&] { return Apply({true, id}); }) != 0) return 82;
        std::fprintf(log, "A %u\n", id);
        live.push_back(id);
        const int read = timed([&] {
            std::vector<std::uint8_t> record(kLength);
            const std::uint32_t at = FindEqualKey(kKeys, Key(id).data());
            if (at == 0) return 1;
            return ReadRecordAt(kData, at, record.data()) != 0 || record != Record(id) ? 2 : 0;
        });
        if (read != 0) return 83;
        if (n % 3 == 0) {
            const std::uint32_t gone = live.front();
            if (timed([&] { return Apply({false, gone}); }) != 0) return 84;
            std::fprintf(log, "D %u\n", gone);
            live.erase(live.begin());
        }
        std::fflush(log);
        platform::ActiveClock().SleepMs(1);  // a front desk between two calls
    }
    std::fprintf(log, "W %lld %lld\n", static_cast<long long>(longest),
                 static_cast<long long>(mostPaused));
    const MendCosts costs = MendCostsSoFar();
    std::fprintf(log, "M %llu %llu %lld %llu\n",
                 static_cast<unsigned long long>(costs.mends - atStart.mends),
                 static_cast<unsigned long long>(costs.syncs - atStart.syncs),
                 static_cast<long long>(costs.mends != atStart.mends ? costs.longestMicros : 0),
                 static_cast<unsigned long long>(costs.busyPauses - atStart.busyPauses));
    std::fclose(log);
    return CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0 ? 0 : 85;
}

// A busy workstation for every kill point of a test: a round ('g') for
// each, said done with 'e', until the parent says 'q'. A child forked anew
// for each kill point spent its first calls in copy-on-write faults of the
// sanitizer's tables, one of them holding the change lock for over 100 ms
// at a load of ten while the other waited; a long-lived one pays them once.
int RunBusy(testsupport::ChildProcess& self, int busy) {
    Settings().lockRetries = 100000;  // a live writer's turn is waited for
    Settings().lockPauseMs = 1;
    PauseCount clock;
    if (StartEngine(16, 16, kSectors) != 0) return 79;
    while (self.HearParent() == 'g') {
        const int rc = RunBusyRound(self, busy, clock);
        if (rc != 0) return rc;
        self.TellParent('e');
    }
    return 0;
}

struct BusyNotes {
    std::set<std::uint32_t> live;
    std::size_t changes = 0;
    long long longestMs = -1;
    long long pausedMs = -1;
    MendCosts mends;
    bool mendsNoted = false;
};

BusyNotes ReadBusy(int busy) {
    BusyNotes notes;
    std::ifstream in(BusyLog(busy));
    char what = 0;
    long long value = 0;
    while (in >> what >> value) {
        if (what == 'W') {
            notes.longestMs = value;
            in >> notes.pausedMs;
            continue;
        }
        if (what == 'M') {
            notes.mends.mends = static_cast<std::uint64_t>(value);
            long long longest = 0;
            in >> notes.mends.syncs >> longest >> notes.mends.busyPauses;
            notes.mends.longestMicros = longest;
            notes.mendsNoted = true;
            continue;
        }
        ++notes.changes;
        if (what == 'A')
            notes.live.insert(static_cast<std::uint32_t>(value));
        else
            notes.live.erase(static_cast<std::uint32_t>(value));
    }
    return notes;
}

enum class Largest { Add, Delete };

// The largest add or delete, the files' changes undone by their saved bytes
// or (`sharedRedo`) committed to shared redo runs; `waits`: the add is a
// change that must wait for a lock another process holds (ApplyWaiting),
// killed at that wait too.
struct BusyCase {
    Largest largest;
    bool sharedRedo = false;
    bool waits = false;
};

class BusyKillTest : public ChangeFilesTest, public ::testing::WithParamInterface<BusyCase> {
  protected:
    void SetUp() override {
        ChangeFilesTest::SetUp();
        Settings().sharedRedo = GetParam().sharedRedo;
    }
};

// The writer killed before each write of the largest add or delete of its
// script (the writes counted from its write path) while two workstations
// read and change the same files: they see no error and no half of its
// change, a fourth opens the files with no check and finds every change
// any of them reported done, and the index walks whole. A waiting add frees
// its record's lock inside its change and waits for a lock this process
// holds until its first pause: it is killed at that wait too.
//
// What the dead writer costs the two is its change's mend, which holds the
// lock their calls wait for: it is mended once and syncs nothing under the
// locks, counted on every run. Its time on a processor, the two's longest
// call and the most one call paused (the pauses the engine chose while
// another process held what it waited for) are noted; the run at rest
// (TEKRA_EXHAUSTIVE_KILLS=1) holds the mend and the pauses to 100 ms. A
// call's own steps are not held to it: a loaded machine stretches them
// whatever the engine does, and so do the copy-on-write faults of the
// sanitizer's tables in a child forked from a large test process (one
// change of a few writes measured 144 ms on a processor at a load of ten).
// Another process waits out such a change in pauses: the bound is for a
// machine at rest.
TEST_P(BusyKillTest, TwoBusyWorkstationsGoOnAndAFourthFindsEveryDoneChange) {
    const std::vector<long> writes = DryRun(kModeShared);
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(kOperations));
    const bool exhaustive = std::getenv("TEKRA_EXHAUSTIVE_KILLS") != nullptr;
    const std::vector<Step> script = Script();
    const bool adds = GetParam().largest == Largest::Add;
    const bool waits = GetParam().waits;
    // A waiting change waits for the record of kWaitedId, added by step 1.
    const int first = waits ? 2 : 1;
    int largest = -1;
    for (int i = first; i < kOperations; ++i) {
        if (script[static_cast<std::size_t>(i)].add != adds) continue;
        if (largest < 0 ||
            writes[static_cast<std::size_t>(i)] > writes[static_cast<std::size_t>(largest)])
            largest = i;
    }
    std::vector<int> steps{largest};
    if (exhaustive) {
        steps.clear();
        for (int i = first; i < kOperations; ++i)
            if (script[static_cast<std::size_t>(i)].add == adds) steps.push_back(i);
    }
    int kills = 0;
    long long longest = 0;
    long long mostPaused = 0;
    MendCosts mended;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> busy;
    // Whatever ends the test, the busy ones end: each holds the pipes of
    // those forked before it, so a close would never reach them.
    struct EndBusy {
        std::vector<std::unique_ptr<testsupport::ChildProcess>>& busy;
        ~EndBusy() {
            for (auto& b : busy) b->Kill();
        }
    } endBusy{busy};
    for (int b = 1; b <= 2; ++b) {
        busy.push_back(std::make_unique<testsupport::ChildProcess>(
            [b](testsupport::ChildProcess& self) { return RunBusy(self, b); }));
    }
    for (int step : steps) {
        for (long killAt = waits ? 0 : 1; killAt <= writes[static_cast<std::size_t>(step)];
             ++killAt) {
            SCOPED_TRACE("step " + std::to_string(step) + ", killed " +
                         (killAt == 0 ? std::string("at its wait")
                                      : "before write " + std::to_string(killAt)));
            MakeFiles();
            ASSERT_EQ(StopEngine(), 0);
            std::remove(PathOf(kStop).c_str());
            std::remove(PathOf(kKilled).c_str());
            testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
                Settings().lockRetries = 100000;  // the busy ones' turns are waited for
                Settings().lockPauseMs = 1;
                return RunWriter(&self, kModeShared, step, killAt, waits);
            });
            ASSERT_EQ(writer.Hear(), 'o') << "writer ended with " << writer.Wait();
            // The lock a waiting change waits for, held here until it waits.
            platform::File waited;
            for (std::size_t b = 0; b < busy.size(); ++b) {
                busy[b]->Tell('g');
                ASSERT_EQ(busy[b]->Hear(), 'o') << "busy " << b + 1 << ": " << busy[b]->Wait();
            }
            // Whatever ends this kill point, the busy ones stop.
            struct Stop {
                std::string path;
                ~Stop() { std::ofstream(path) << "stop\n"; }
            } stop{PathOf(kStop)};
            for (auto& b : busy) b->Tell();
            writer.Tell();
            char said = writer.Hear();
            if (waits) {
                ASSERT_EQ(said, 'l') << "writer ended with " << writer.Wait();
                std::uint32_t position = 0;
                std::ifstream(PathOf(kWaited)) >> position;
                ASSERT_EQ(waited.Open(PathOf("k.dat"), platform::Access::ReadWrite,
                                      platform::ShareMode::None()),
                          platform::FileStatus::Ok);
                ASSERT_EQ(waited.LockRange(LockByteOffset(position / kLength), 1),
                          platform::FileStatus::Ok);
                writer.Tell();
                said = writer.Hear();
                // Killed at the wait, or before a write on either side of it.
                if (killAt == 0) ASSERT_EQ(said, 'k') << "the change did not wait";
                if (said == 'w') {
                    waited.Close();  // its lock goes with it
                    said = writer.Hear();
                }
            }
            ASSERT_TRUE(said == 'k' || said == 'd') << "writer ended with " << writer.Wait();
            // Beside other writers the step may split less: a write it did
            // not make is no kill point this time.
            if (said == 'k') ++kills;
            writer.Kill();
            waited.Close();
            { std::ofstream(PathOf(kKilled)) << "killed\n"; }
            // The busy workstations go on past the dead writer's change.
            std::size_t seen[2] = {ReadBusy(1).changes, ReadBusy(2).changes};
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                return ReadBusy(1).changes >= seen[0] + 6 && ReadBusy(2).changes >= seen[1] + 6;
            })) << "a busy workstation stopped going on";
            { std::ofstream(PathOf(kStop)) << "stop\n"; }
            for (auto& b : busy)
                ASSERT_EQ(b->Hear(), 'e') << "a busy workstation failed: " << b->Wait();
            // The fourth: a plain open (no check asked for), every done change.
            std::set<std::uint32_t> before = LiveAfter(static_cast<int>(ReadSteps(kAcked).size()));
            std::set<std::uint32_t> after =
                LiveAfter(static_cast<int>(ReadSteps(kAcked).size()) + 1);
            std::uint64_t mends = 0;
            for (int b = 1; b <= 2; ++b) {
                const BusyNotes notes = ReadBusy(b);
                ASSERT_GE(notes.longestMs, 0);
                ASSERT_GE(notes.pausedMs, 0);
                ASSERT_TRUE(notes.mendsNoted);
                longest = std::max(longest, notes.longestMs);
                mostPaused = std::max(mostPaused, notes.pausedMs);
                mends += notes.mends.mends;
                EXPECT_EQ(notes.mends.syncs, 0u)
                    << "busy " << b << ": a mend synced under the locks";
                if (exhaustive) {
                    EXPECT_LE(notes.mends.longestMicros, 100000) << "busy " << b << ": a long mend";
                    EXPECT_LE(notes.pausedMs, 100)
                        << "busy " << b << ": a call waited long (its longest took "
                        << notes.longestMs << " ms)";
                }
                mended.mends += notes.mends.mends;
                mended.longestMicros = std::max(mended.longestMicros, notes.mends.longestMicros);
                mended.busyPauses += notes.mends.busyPauses;
                before.insert(notes.live.begin(), notes.live.end());
                after.insert(notes.live.begin(), notes.live.end());
            }
            EXPECT_LE(mends, 1u) << "the dead writer's change was mended more than once";
            const std::uint64_t mendedBefore = ChangesMended();
            ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
            ASSERT_EQ(OpenFiles(kModeExclusive), 0) << "the open asked for a check";
            EXPECT_EQ(ChangesMended(), mendedBefore) << "the busy ones left a change to mend";
            const auto asBefore = Holds(before);
            const auto asAfter = Holds(after);
            EXPECT_TRUE(asBefore || asAfter)
                << "before: " << asBefore.message() << "; after: " << asAfter.message();
            ASSERT_EQ(StopEngine(), 0);
            if (HasFailure()) return;
        }
    }
    for (auto& b : busy) {
        b->Tell('q');
        EXPECT_EQ(b->Wait(), 0);
    }
    EXPECT_GT(kills, 0);
    RecordProperty("longestCallMs", static_cast<int>(longest));
    RecordProperty("mostPausedMs", static_cast<int>(mostPaused));
    RecordProperty("mends", static_cast<int>(mended.mends));
    RecordProperty("longestMendMicros", static_cast<int>(mended.longestMicros));
    RecordProperty("mendBusyPauses", static_cast<int>(mended.busyPauses));
}

INSTANTIATE_TEST_SUITE_P(Largest, BusyKillTest,
                         ::testing::Values(BusyCase{Largest::Add}, BusyCase{Largest::Delete},
                                           BusyCase{Largest::Add, true},
                                           BusyCase{Largest::Delete, true},
                                           BusyCase{Largest::Add, true, true}),
                         [](const auto& info) {
                             return std::string(info.param.largest == Largest::Add ? "Add"
                                                                                   : "Delete") +
                                    (info.param.waits ? "Waiting" : "") +
                                    (info.param.sharedRedo ? "Redo" : "");
                         });

// Two workstations of a practice change the same kill-safe (or durable)
// files on a network folder, one after the other, each beside the other's
// open: their machines' boots differ. The second finds the first's run kept
// in the log; neither crashed, and nothing either reported done is lost.
// Then the first is killed in a change: the second keeps every change it
// reported done and undoes the half one alone, as on a local file system.
// Kill-safe files both with shared redo runs and without: with them every
// workstation commits by redo, the one over the network (no views) reading
// and storing the commit word by transfers.
struct FolderCase {
    ChangeMode mode;
    bool sharedRedo = false;
};

class NetworkFolderTest : public ChangeFilesTest, public ::testing::WithParamInterface<FolderCase> {
  protected:
    void SetUp() override {
        ChangeFilesTest::SetUp();
        g_changeMode = GetParam().mode;
        Settings().sharedRedo = GetParam().sharedRedo;
    }
    void TearDown() override {
        g_changeMode = ChangeMode::Whole;
        platform::SetBootIdForTests("");
        platform::SetFilesAsRemoteForTests(false);
        ChangeFilesTest::TearDown();
    }

    // This process as a workstation reaching the folder over the network (no
    // views, another boot), or as the folder's own machine, beside `other`
    // (`AddBesideTheNetworkOne`): it reads 1 and 2, adds 3, and reads 4 once
    // the other added it.
    void AddBeside(testsupport::ChildProcess& other, bool overTheNetwork = true) {
        ASSERT_EQ(other.Hear(), 'a') << "the other workstation ended with " << other.Wait();
        if (overTheNetwork) {
            platform::SetBootIdForTests("workstation two");
            platform::SetFilesAsRemoteForTests(true);
        }
        ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
        ASSERT_EQ(OpenFiles(kModeShared), 0);
        EXPECT_TRUE(Holds({1, 2}));
        ASSERT_EQ(Apply({true, 3}), 0);
        other.Tell('b');
        ASSERT_EQ(other.Hear(), 'c') << "the other workstation ended with " << other.Wait();
        EXPECT_TRUE(Holds({1, 2, 3, 4}));
    }

    // Once the other workstation ended: this one reads 1 to 4, adds `id`,
    // finds all five in its files opened again, and stops as this machine.
    void GoesOnWith(std::uint32_t id) {
        EXPECT_TRUE(Holds({1, 2, 3, 4}));
        ASSERT_EQ(Apply({true, id}), 0);
        ASSERT_EQ(CloseFileNumber(kData), 0);
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
        ASSERT_EQ(OpenFiles(kModeShared), 0);
        EXPECT_TRUE(Holds({1, 2, 3, 4, id}));
        ASSERT_EQ(StopEngine(), 0);
        platform::SetBootIdForTests("");
        platform::SetFilesAsRemoteForTests(false);
    }
};

// The other workstation's side of `AddBeside`: adds 1 and 2, says 'a',
// adds 4 once told 'b' and says 'c'. 0 or its exit code.
int AddBesideTheNetworkOne(testsupport::ChildProcess& self) {
    if (StartEngine(16, 16, kSectors) != 0 || OpenFiles(kModeShared) != 0) return 90;
    if (Apply({true, 1}) != 0 || Apply({true, 2}) != 0) return 91;
    self.TellParent('a');
    if (self.HearParent() != 'b') return 92;
    if (const int rc = Apply({true, 4}); rc != 0) return 100 + rc;
    self.TellParent('c');
    return 0;
}

TEST_P(NetworkFolderTest, AnotherWorkstationsRunKeepsItsDoneChanges) {
    // This process over the network too, or the machine that holds the
    // folder on its own disk and shares it: there the other's run is of a
    // boot not its own, and no power cut of its own.
    for (const bool overTheNetwork : {true, false}) {
        SCOPED_TRACE(overTheNetwork ? "over the network" : "the folder's own machine");
        MakeFiles();
        ASSERT_EQ(StopEngine(), 0);
        testsupport::ChildProcess first([&](testsupport::ChildProcess& self) {
            platform::SetBootIdForTests("workstation one");
            platform::SetFilesAsRemoteForTests(true);
            if (const int rc = AddBesideTheNetworkOne(self); rc != 0) return rc;
            if (self.HearParent() != 'k') return 93;
            int writes = 0;
            SetWriteFault([&] {
                if (++writes != 2) return;
                self.TellParent('k');
                self.HearParent();  // killed meanwhile
            });
            Apply({true, 5});
            return 94;
        });
        ASSERT_NO_FATAL_FAILURE(AddBeside(first, overTheNetwork));
        first.Tell('k');
        ASSERT_EQ(first.Hear(), 'k') << "first ended with " << first.Wait();
        first.Kill();
        ASSERT_NO_FATAL_FAILURE(GoesOnWith(6));
    }
}

// A workstation that holds the data folder on its own disk writes the files
// as a local file system's, beside one that reaches the same folder over
// the network (no views, another boot): each reads every change the other
// reported done, and both go on changing the files. Then the local one
// closes, or is killed with its change done: this one keeps every change
// either reported done, and goes on.
TEST_P(NetworkFolderTest, TheFoldersOwnMachineAndAnotherWorkstationShareItsFiles) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the local one killed" : "the local one closes");
        MakeFiles();
        ASSERT_EQ(StopEngine(), 0);
        testsupport::ChildProcess local([&](testsupport::ChildProcess& self) {
            if (const int rc = AddBesideTheNetworkOne(self); rc != 0) return rc;
            if (!Holds({1, 2, 3, 4})) return 95;
            if (self.HearParent() != 'd') return 93;
            if (!killed && (CloseFileNumber(kData) != 0 || CloseFileNumber(kKeys) != 0)) return 94;
            self.TellParent('e');
            self.HearParent();  // killed meanwhile, or told to end
            return 0;
        });
        ASSERT_NO_FATAL_FAILURE(AddBeside(local));
        local.Tell('d');
        ASSERT_EQ(local.Hear(), 'e') << "the local workstation ended with " << local.Wait();
        if (killed) {
            local.Kill();
        } else {
            local.Tell('q');
            EXPECT_EQ(local.Wait(), 0);
        }
        ASSERT_NO_FATAL_FAILURE(GoesOnWith(5));
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NetworkFolderTest,
    ::testing::Values(FolderCase{ChangeMode::Whole}, FolderCase{ChangeMode::Whole, true},
                      FolderCase{ChangeMode::Durable}),
    [](const auto& info) {
        return std::string(info.param.mode == ChangeMode::Durable ? "Durable" : "KillSafe") +
               (info.param.sharedRedo ? "Redo" : "");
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

// A log an earlier build left held (its own magic, its entries checked with
// FNV-1a of every byte) is still written back by the next open.
TEST_F(EngineTest, AHeldLogOfAnEarlierBuildIsStillWrittenBack) {
    ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
    ASSERT_EQ(MakeDataFile(kData, "k.dat", kLength, 0, kModeExclusive), 0);
    const std::uint32_t at = AllocateRecord(kData);
    ASSERT_EQ(WriteRecordAt(kData, at, Record(1).data()), 0);
    ASSERT_EQ(CloseFileNumber(kData), 0);
    ASSERT_EQ(StopEngine(), 0);
    // The dead writer was turning version 3 of the record into version 0.
    const std::vector<std::uint8_t> now = Record(1);
    const std::size_t offset = Bytes("k.dat").find(std::string(now.begin(), now.end()));
    ASSERT_NE(offset, std::string::npos);
    std::vector<std::uint8_t> log = {'Q', 'N', 'U', 'N', 'D', 'O', '1', 0};
    auto put = [&](std::uint32_t n) {
        for (int i = 0; i < 4; ++i) log.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    };
    put(7);  // sequence
    put(1);  // held
    const std::size_t entry = log.size();
    put(7);
    put(kLength);
    put(static_cast<std::uint32_t>(offset));
    put(0);
    const std::vector<std::uint8_t> before = Record(1, 3);
    std::uint32_t check = 2166136261u;
    auto fnv = [&](const std::uint8_t* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) check = (check ^ bytes[i]) * 16777619u;
    };
    fnv(log.data() + entry, 16);
    fnv(before.data(), before.size());
    put(check);
    log.insert(log.end(), before.begin(), before.end());
    testsupport::WriteFileBytes(PathOf("k.dat.undo"), std::string(log.begin(), log.end()));

    const std::uint64_t mended = ChangesMended();
    ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0);
    EXPECT_EQ(ChangesMended(), mended + 1);
    std::vector<std::uint8_t> record(kLength);
    ASSERT_EQ(ReadRecordAt(kData, at, record.data()), 0);
    EXPECT_EQ(record, before);
}

// A kept run's log read from its done changes on, as a checkpoint or a mend
// reads it when they fill several of its reading pieces: the change after
// them comes back whole, bytes and places, and the names written before
// them still name its files.
TEST_F(EngineTest, AKeptLogReadFromItsDoneChangesFindsTheChangeAfterThem) {
    UndoLog log;
    ASSERT_EQ(log.Open(PathOf("w.dat"), true), platform::FileStatus::Ok);
    ASSERT_EQ(log.StartKept(), 0);
    ASSERT_EQ(log.SaveName(1, PathOf("w.idx"), false), 0);
    constexpr int kDone = 100;  // about 300 KB of done changes
    std::vector<std::uint8_t> bytes(3000);
    for (int i = 0; i < kDone; ++i) {
        ASSERT_EQ(log.StartKept(), 0);
        std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(i));
        ASSERT_EQ(log.Save(i % 2, 4096u * i, bytes.data(), bytes.size(), false), 0);
        ASSERT_EQ(log.MarkDone(), 0);
    }
    ASSERT_EQ(log.StartKept(), 0);
    const std::vector<std::uint8_t> small(100, 0xA5);
    const std::vector<std::uint8_t> large(5000, 0x5A);
    ASSERT_EQ(log.Save(1, 777, small.data(), small.size(), false), 0);
    ASSERT_EQ(log.Save(0, 999, large.data(), large.size(), false), 0);

    std::vector<std::uint8_t> image;
    std::vector<UndoEntry> entries;
    std::vector<std::string> names;
    std::string lead;
    std::uint32_t sequence = 0;
    std::uint64_t end = 0;
    ASSERT_EQ(log.Read(&image, &entries, &names, &lead, &sequence, &end, log.Done()), 0);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], PathOf("w.idx"));
    ASSERT_EQ(entries.size(), 2u);
    auto holds = [&](const UndoEntry& e, std::uint32_t file, std::uint32_t position,
                     const std::vector<std::uint8_t>& expected) {
        return e.file == file && e.position == position && e.length == expected.size() &&
               e.at + e.length <= image.size() &&
               std::equal(expected.begin(), expected.end(), image.begin() + e.at);
    };
    EXPECT_TRUE(holds(entries[0], 1, 777, small));
    EXPECT_TRUE(holds(entries[1], 0, 999, large));
    EXPECT_GE(entries[0].head, log.Done());
    const std::uint64_t endFromDone = end;

    ASSERT_EQ(log.Read(&image, &entries, &names, &lead, &sequence, &end), 0);
    EXPECT_EQ(end, endFromDone);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kDone + 2));
    std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(57));
    EXPECT_TRUE(holds(entries[57], 1, 4096u * 57, bytes));
    EXPECT_TRUE(holds(entries[kDone + 1], 0, 999, large));
    log.Close();
    std::remove(UndoLogPath(PathOf("w.dat")).c_str());
}

// A process that follows another's deferred run gets the commits said done
// since its last look, in order, with the files their names gave (a later
// commit names a file by the number an earlier one gave it), and never a
// change after them. A stretch that does not end with a whole commit, and
// a run begun anew, are told apart from the run followed.
TEST_F(EngineTest, ACommitFollowerHandsOverTheCommitsSaidDoneSinceItsLastLook) {
    const std::string lead = PathOf("c.dat");
    UndoLog log;
    ASSERT_EQ(log.Open(UndoLogPath(lead), true), platform::FileStatus::Ok);
    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    const std::vector<std::uint8_t> a(40, 'a'), b(300, 'b'), c(8, 'c');
    ASSERT_EQ(log.SaveName(1, PathOf("c.idx"), false), 0);
    const RedoPiece first[] = {{0, 128, a.data(), a.size()}, {1, 2048, b.data(), b.size()}};
    ASSERT_EQ(log.Commit(first, false), 0);
    ASSERT_EQ(log.MarkDone(), 0);

    platform::File reader;
    ASSERT_EQ(reader.Open(UndoLogPath(lead), platform::Access::Read, platform::ShareMode::None()),
              platform::FileStatus::Ok);
    struct Got {
        std::string file;
        std::uint32_t position = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Got> got;
    const CommitFollower::Apply apply = [&](const std::string& file, std::uint32_t position,
                                            const std::uint8_t* bytes, std::size_t length) {
        got.push_back({file, position, std::vector<std::uint8_t>(bytes, bytes + length)});
    };
    auto is = [&](std::size_t i, const std::string& file, std::uint32_t position,
                  const std::vector<std::uint8_t>& bytes) {
        return i < got.size() && got[i].file == file && got[i].position == position &&
               got[i].bytes == bytes;
    };
    CommitFollower follower;
    ASSERT_EQ(follower.Follow(reader, log.Done(), apply), CommitFollower::Outcome::Followed);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(is(0, "", 128, a));
    EXPECT_TRUE(is(1, PathOf("c.idx"), 2048, b));

    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    const RedoPiece second[] = {{1, 4096, c.data(), c.size()}, {0, 100, a.data(), 10}};
    ASSERT_EQ(log.Commit(second, false), 0);
    ASSERT_EQ(log.MarkDone(), 0);
    const std::uint64_t said = log.Done();
    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    const RedoPiece third[] = {{0, 0, b.data(), b.size()}};
    ASSERT_EQ(log.Commit(third, false), 0);  // not said done
    got.clear();
    ASSERT_EQ(follower.Follow(reader, said, apply), CommitFollower::Outcome::Followed);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(is(0, PathOf("c.idx"), 4096, c));
    EXPECT_TRUE(is(1, "", 100, std::vector<std::uint8_t>(a.begin(), a.begin() + 10)));
    EXPECT_EQ(follower.At(), said);
    got.clear();
    EXPECT_EQ(follower.Follow(reader, said, apply), CommitFollower::Outcome::Followed);
    EXPECT_TRUE(got.empty());

    // A stretch cut inside an entry, or before a change's commit entry (20
    // bytes, the last of the change).
    for (const std::uint64_t cut : {said - 5, said - 20}) {
        CommitFollower other;
        EXPECT_EQ(other.Follow(reader, cut, apply), CommitFollower::Outcome::RunMoved) << cut;
        EXPECT_TRUE(got.empty()) << cut;
    }

    // The run let go and begun anew: the follower drops what it read.
    ASSERT_EQ(log.LetGo(false), 0);
    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    ASSERT_EQ(log.Commit(third, false), 0);
    ASSERT_EQ(log.MarkDone(), 0);
    EXPECT_EQ(follower.Follow(reader, log.Done(), apply), CommitFollower::Outcome::RunMoved);
    EXPECT_TRUE(got.empty());
    follower.Forget();
    ASSERT_EQ(follower.Follow(reader, log.Done(), apply), CommitFollower::Outcome::Followed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(is(0, "", 0, b));
    reader.Close();
    log.Close();
    std::remove(UndoLogPath(lead).c_str());
}

// A look over a long stretch of commits (a process that did not look while
// others made many changes) hands them all over in order, a commit longer
// than the follower's read buffer among them, and reads them through that
// buffer as it is kept between looks: it makes no new buffer as long as the
// stretch, whose fresh pages each cost a fault to fill.
TEST_F(EngineTest, ACommitFollowerReadsALongStretchThroughTheBufferItKeeps) {
    const std::string lead = PathOf("l.dat");
    UndoLog log;
    ASSERT_EQ(log.Open(UndoLogPath(lead), true), platform::FileStatus::Ok);
    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    ASSERT_EQ(log.SaveName(1, PathOf("l.idx"), false), 0);
    platform::File reader;
    ASSERT_EQ(reader.Open(UndoLogPath(lead), platform::Access::Read, platform::ShareMode::None()),
              platform::FileStatus::Ok);
    std::vector<std::pair<std::string, std::uint32_t>> got, want;
    bool bytesRight = true;
    const CommitFollower::Apply apply = [&](const std::string& file, std::uint32_t position,
                                            const std::uint8_t* bytes, std::size_t length) {
        got.emplace_back(file, position);
        for (std::size_t i = 0; i < length; ++i)
            bytesRight = bytesRight && bytes[i] == static_cast<std::uint8_t>(position);
    };
    auto commit = [&](std::uint32_t file, std::uint32_t position, std::size_t length) {
        const std::vector<std::uint8_t> bytes(length, static_cast<std::uint8_t>(position));
        const RedoPiece piece[] = {{file, position, bytes.data(), bytes.size()}};
        ASSERT_EQ(log.Commit(piece, false), 0);
        ASSERT_EQ(log.MarkDone(), 0);
        ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
        want.emplace_back(file == 0 ? std::string() : PathOf("l.idx"), position);
    };
    CommitFollower follower;
    // A commit longer than the buffer kept, between two short ones.
    commit(1, 1, 100);
    commit(0, 2, 600u << 10);
    commit(1, 3, 100);
    ASSERT_EQ(follower.Follow(reader, log.Done(), apply), CommitFollower::Outcome::Followed);
    EXPECT_EQ(got, want);
    EXPECT_EQ(follower.At(), log.Done());
    // Commits whose ends meet no piece's end, 1.2 MB of them.
    got.clear();
    want.clear();
    for (std::uint32_t i = 4; i < 124; ++i) commit(i % 2, i, 9999);
    ASSERT_EQ(follower.Follow(reader, log.Done(), apply), CommitFollower::Outcome::Followed);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(bytesRight);
    EXPECT_EQ(follower.At(), log.Done());
    EXPECT_GT(follower.BufferBytes(), 0u);
    EXPECT_LE(follower.BufferBytes(), std::size_t{256} << 10);
    reader.Close();
    log.Close();
    std::remove(UndoLogPath(lead).c_str());
}

// A writer's follower takes the writer's own commit from the bytes it wrote,
// never read back: its names hold for the commits after it, which name a
// file by the number it gave. Bytes that do not go on from where the
// follower stopped are not taken. Past the commits, an earlier run's bytes
// whose first word is the run's sequence are no commits to adopt.
TEST_F(EngineTest, ACommitFollowerTakesItsWritersOwnCommitFromTheBytesWritten) {
    const std::string lead = PathOf("p.dat");
    UndoLog log;
    ASSERT_EQ(log.Open(UndoLogPath(lead), true), platform::FileStatus::Ok);
    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    const std::vector<std::uint8_t> a(40, 'a'), c(8, 'c');
    const RedoPiece first[] = {{0, 128, a.data(), a.size()}};
    ASSERT_EQ(log.Commit(first, false), 0);
    ASSERT_EQ(log.MarkDone(), 0);
    platform::File reader;
    ASSERT_EQ(
        reader.Open(UndoLogPath(lead), platform::Access::ReadWrite, platform::ShareMode::None()),
        platform::FileStatus::Ok);
    std::vector<std::pair<std::string, std::uint32_t>> got;
    const CommitFollower::Apply apply = [&](const std::string& file, std::uint32_t position,
                                            const std::uint8_t*,
                                            std::size_t) { got.emplace_back(file, position); };
    CommitFollower follower;
    ASSERT_EQ(follower.Follow(reader, log.Done(), apply), CommitFollower::Outcome::Followed);
    ASSERT_EQ(got.size(), 1u);

    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    log.DeferEntries();
    ASSERT_EQ(log.SaveName(2, PathOf("q.idx"), false), 0);
    const RedoPiece own[] = {{2, 512, c.data(), c.size()}};
    ASSERT_EQ(log.Commit(own, false), 0);
    ASSERT_EQ(log.MarkDone(), 0);
    std::uint64_t at = 0;
    const std::span<const std::uint8_t> written = log.LastCommit(&at);
    EXPECT_FALSE(follower.Pass(at + 1, written));
    ASSERT_TRUE(follower.Pass(at, written));
    EXPECT_EQ(follower.At(), log.Done());

    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    const RedoPiece next[] = {{2, 1024, a.data(), a.size()}, {0, 64, c.data(), c.size()}};
    ASSERT_EQ(log.Commit(next, false), 0);
    ASSERT_EQ(log.MarkDone(), 0);
    got.clear();
    ASSERT_EQ(follower.Follow(reader, log.Done(), apply), CommitFollower::Outcome::Followed);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint32_t>>{{PathOf("q.idx"), 1024},
                                                                       {"", 64}}));

    std::uint8_t stale[64] = {};
    const std::uint32_t sequence = follower.Run();
    for (int i = 0; i < 4; ++i) stale[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    stale[4] = 16;  // an entry's length, its check wrong
    ASSERT_EQ(reader.WriteAt(log.Done(), stale, sizeof stale), platform::FileStatus::Ok);
    got.clear();
    EXPECT_EQ(follower.Follow(reader, CommitFollower::kWholeCommits, apply),
              CommitFollower::Outcome::Followed);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(follower.At(), log.Done());
    reader.Close();
    log.Close();
    std::remove(UndoLogPath(lead).c_str());
}

// A change's look for a killed writer's commits past those said done reads
// the run's whole entries alone, not the older run's bytes the log keeps
// after them, though those hold the run's sequence where an entry's head
// would begin; and a long look's buffer is not kept after it.
TEST_F(EngineTest, ACommitFollowersLookPastTheCommitsSaidDoneReadsTheRunsEntriesAlone) {
    const std::string lead = PathOf("f.dat");
    UndoLog log;
    ASSERT_EQ(log.Open(UndoLogPath(lead), true), platform::FileStatus::Ok);
    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    // The older run: a megabyte, each word of it the next run's sequence.
    const std::uint32_t next = log.Sequence() + 1;
    std::vector<std::uint8_t> older(1u << 20);
    for (std::size_t at = 0; at + 4 <= older.size(); at += 4) PutU32(older.data() + at, next);
    const RedoPiece whole[] = {{0, 0, older.data(), older.size()}};
    ASSERT_EQ(log.Commit(whole, false), 0);
    ASSERT_EQ(log.MarkDone(), 0);

    platform::File reader;
    ASSERT_EQ(reader.Open(UndoLogPath(lead), platform::Access::Read, platform::ShareMode::None()),
              platform::FileStatus::Ok);
    std::vector<std::uint32_t> got;
    const CommitFollower::Apply apply = [&](const std::string&, std::uint32_t position,
                                            const std::uint8_t*,
                                            std::size_t) { got.push_back(position); };
    CommitFollower follower;
    ASSERT_EQ(follower.Follow(reader, log.Done(), apply), CommitFollower::Outcome::Followed);
    EXPECT_EQ(got, std::vector<std::uint32_t>{0});
    EXPECT_LT(follower.BufferBytes(), 64u << 10);

    // The run begun anew: one commit said done, one a killed writer left.
    ASSERT_EQ(log.LetGo(false), 0);
    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    ASSERT_EQ(log.Sequence(), next);
    const std::vector<std::uint8_t> bytes(8, 'n');
    const RedoPiece said[] = {{0, 100, bytes.data(), bytes.size()}};
    ASSERT_EQ(log.Commit(said, false), 0);
    ASSERT_EQ(log.MarkDone(), 0);
    const RedoPiece left[] = {{0, 200, bytes.data(), bytes.size()}};
    ASSERT_EQ(log.StartKept(UndoLog::kDeferredRun), 0);
    ASSERT_EQ(log.Commit(left, false), 0);
    follower.Forget();
    got.clear();
    ASSERT_EQ(follower.Follow(reader, log.Done(), apply), CommitFollower::Outcome::Followed);
    const std::uint64_t read = follower.BytesRead();
    ASSERT_EQ(follower.Follow(reader, CommitFollower::kWholeCommits, apply),
              CommitFollower::Outcome::Followed);
    EXPECT_EQ(got, (std::vector<std::uint32_t>{100, 200}));
    EXPECT_LT(follower.BytesRead() - read, 4096u);
    reader.Close();
    log.Close();
    std::remove(UndoLogPath(lead).c_str());
}

}  // namespace
}  // namespace isam::test
