// Workstations killed (SIGKILL) with a data file open for changes: the next
// change or open anywhere undoes the dead workstation's half-made change in
// place, with no check and no wait, while another workstation goes on
// working. A file left by an earlier build (no undo log, no mark) is still
// checked and mended by the next open. Every workstation is a real
// process on the real files and byte-range locks; a writer is stopped at a
// chosen write of its engine (it tells the parent and waits to be killed).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/data/FileRecovery.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "tests/data/record_file_fixture.h"

namespace recordtest {
namespace {

constexpr char kAcked[] = "acked.txt";
// The second workstation's ids: their codes (unique) never meet the writers'.
constexpr std::uint32_t kSecondBase = 10000;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::int16_t CodeOf(std::uint32_t id) {
    return static_cast<std::int16_t>(id % 20000 + 1);
}

// A clock that calls `onSleep` at each pause.
struct TellingClock : platform::SystemClock {
    std::function<void()> onSleep;
    void SleepMs(std::int64_t ms) override {
        if (onSleep) onSleep();
        platform::SystemClock::SleepMs(ms);
    }
};

class RecoveryTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        RegisteredFiles().Reset();
        SetDataDir(Dir());
        platform::Headless().Clear();
        test = std::make_unique<TestFile>();
        sharedRedo = isam::Settings().sharedRedo;
        // The parent makes the files, then holds nothing when it forks.
        Context().heldFilePause = std::chrono::milliseconds(5);
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        ASSERT_EQ(OpenDBFile(*test->file), 1);
        CloseDatabaseAtExit();
    }
    void TearDown() override {
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        test.reset();
        RegisteredFiles().Reset();
        ResetContext();
        isam::Settings().sharedRedo = sharedRedo;
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }

    // In a child: its own engine session.
    static bool Session() { return Database().Open(DBManager::kLibraryFiles) == 1; }
    bool Add(std::uint32_t id) {
        TestRec record(*test->file);
        record.Set(id, ("N" + std::to_string(id % 97)).c_str(), CodeOf(id), id);
        return record.Add() == 1;
    }
    // Every id found by its unique indexes at one position, and the active
    // count and every index's count as the records give.
    bool FindsAll(const std::set<std::uint32_t>& ids, std::string* why, bool counts = true) {
        TestRec record(*test->file);
        for (std::uint32_t id : ids) {
            const std::int32_t byId = record.FindByValues(test->Index(kIdIndex), true, {id});
            const std::int32_t byRef = record.FindByValues(test->Index(kRefIndex), true, {id});
            const std::int32_t byCode =
                record.FindByValues(test->Index(kCodeIndex), true, {CodeOf(id)});
            if (byId <= 0 || byId != byRef || byId != byCode) {
                *why = "id " + std::to_string(id) + " not found whole";
                return false;
            }
        }
        if (!counts) return true;
        // (A code of 0, as in a slot allocated but never written, has no key.)
        const std::uint32_t active = IsamRecordCount(Data());
        for (int i : {kIdIndex, kNameIndex, kRefIndex}) {
            if (test->KeyCount(i) != active) {
                *why = "index " + std::to_string(i) + " holds " +
                       std::to_string(test->KeyCount(i)) + " keys for " + std::to_string(active) +
                       " records";
                return false;
            }
        }
        return true;
    }
    int Data() const { return test->descriptor.dataFileNumber; }
    static std::set<std::uint32_t> Acked() {
        std::set<std::uint32_t> ids;
        std::ifstream in(kAcked);
        for (std::uint32_t id; in >> id;) ids.insert(id);
        return ids;
    }

    // A writer that opens the file, says 'o' and waits for a byte, then adds
    // records 1, 2, ... noting each one stored; it stops before engine write
    // `killAt` of its adds, tells the parent 'k' and waits to be killed. With
    // `killAt` 0 it adds `count` and then says 'k' and waits.
    testsupport::ChildProcess::Body Writer(long killAt, std::uint32_t count) {
        return [this, killAt, count](testsupport::ChildProcess& self) {
            if (!Session() || OpenDBFile(*test->file) != 1) return 90;
            self.TellParent('o');
            self.HearParent();
            std::FILE* acked = std::fopen(kAcked, "w");
            if (!acked) return 91;
            long writes = 0;
            isam::SetWriteFault([&] {
                if (++writes == killAt) {
                    self.TellParent('k');
                    self.HearParent();  // killed meanwhile
                }
            });
            for (std::uint32_t id = 1; killAt > 0 || id <= count; ++id) {
                if (!Add(id)) return 92;
                std::fprintf(acked, "%u\n", id);
                std::fflush(acked);
            }
            self.TellParent('k');
            self.HearParent();
            return 0;
        };
    }

    // The second workstation: at each 'r' it opens the file for changes,
    // finds what it has added and closes the file again; at 'a' it also adds
    // a record of its own. It answers '0', or '1' after any failure or box
    // but the wait's; 'q' ends it.
    testsupport::ChildProcess::Body Second() {
        return [this](testsupport::ChildProcess& self) {
            if (!Session()) return 90;
            std::set<std::uint32_t> mine;
            for (char what; (what = self.HearParent()) != 'q';) {
                const std::uint32_t id = kSecondBase + static_cast<std::uint32_t>(mine.size()) + 1;
                bool ok = OpenDBFile(*test->file) == 1 && (what != 'a' || Add(id));
                if (ok && what == 'a') mine.insert(id);
                std::string why;
                ok = ok && FindsAll(mine, &why);
                ok = CloseDBFile(*test->file) == 1 && ok;
                for (const auto& box : platform::Headless().Boxes())
                    if (box.text.find(kFileBeingCheckedText) != 0) ok = false;
                self.TellParent(ok ? '0' : '1');
            }
            return 0;
        };
    }

    // A workstation that opens the file (no rebuild) and finds `ids`: 0, or
    // why not on stderr and 1. With `tellWait` it tells the parent 'w' at
    // the first pause of its wait, once the box is shown, and the box must
    // say that the check waits for the other workstations.
    testsupport::ChildProcess::Body Opener(std::set<std::uint32_t> ids, long killAt = 0,
                                           bool tellWait = false) {
        return [this, ids, killAt, tellWait](testsupport::ChildProcess& self) {
            if (!Session()) return 90;
            TellingClock clock;
            bool told = false;
            if (tellWait) {
                clock.onSleep = [&] {
                    if (told || platform::Headless().Boxes().empty()) return;
                    told = true;
                    self.TellParent('w');
                };
                platform::SetClock(&clock);
            }
            long writes = 0;
            if (killAt > 0)
                isam::SetWriteFault([&] {
                    if (++writes == killAt) {
                        self.TellParent('k');
                        self.HearParent();
                    }
                });
            const int opened = OpenDBFile(*test->file);
            platform::SetClock(nullptr);
            if (opened != 1) return 91;
            isam::SetWriteFault(nullptr);
            std::string why;
            if (!FindsAll(ids, &why)) {
                std::fprintf(stderr, "%s\n", why.c_str());
                return 92;
            }
            for (const auto& box : platform::Headless().Boxes())
                if (box.text.find(kFileBeingCheckedText) != 0) return 93;
            if (tellWait && (!told || platform::Headless().Boxes().size() != 1 ||
                             platform::Headless().Boxes()[0].text.find(kCheckWaitsForWritersText) ==
                                 std::string::npos))
                return 95;
            return CloseDBFile(*test->file) == 1 ? 0 : 94;
        };
    }

    // A second workstation that keeps the file open for changes: it opens
    // it, says 'o', then at 'r' finds what it has added, at 'a' also adds a
    // record of its own, at 'c' closes the file and at 'o' opens it again.
    // It answers '0', or '1' after any failure or box; 'q' ends it.
    testsupport::ChildProcess::Body Holder() {
        return [this](testsupport::ChildProcess& self) {
            if (!Session() || OpenDBFile(*test->file) != 1) return 90;
            self.TellParent('o');
            std::set<std::uint32_t> mine;
            for (char what; (what = self.HearParent()) != 'q';) {
                const std::uint32_t id = kSecondBase + static_cast<std::uint32_t>(mine.size()) + 1;
                bool ok = true;
                if (what == 'c') ok = CloseDBFile(*test->file) == 1;
                if (what == 'o') ok = OpenDBFile(*test->file) == 1;
                if (what == 'a') ok = Add(id);
                if (ok && what == 'a') mine.insert(id);
                std::string why;
                if (what != 'c') ok = ok && FindsAll(mine, &why, false);
                ok = ok && platform::Headless().Boxes().empty();
                self.TellParent(ok ? '0' : '1');
            }
            return 0;
        };
    }
    static std::set<std::uint32_t> HolderIds(std::uint32_t count) {
        std::set<std::uint32_t> ids;
        for (std::uint32_t n = 1; n <= count; ++n) ids.insert(kSecondBase + n);
        return ids;
    }

    static void Round(testsupport::ChildProcess& second, char what = 'r') {
        second.Tell(what);
        EXPECT_EQ(second.Hear(), '0') << "the second workstation saw an error";
    }
    static int Recoveries() {
        const std::string log = Slurp(VitalLogPath());
        int n = 0;
        for (std::size_t at = 0; (at = log.find("Recovered ", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    // Engine writes of adding records 1..`count` in a fresh session, one
    // total after each add (from a dry run in a child). The dry run leaves
    // its undo logs beside the emptied file; a later case of the program
    // that asks for the same count in the same mode is given the same writes
    // and the same logs, as the same adds to the same fresh file make them.
    std::vector<long> WritesAfterEachAdd(std::uint32_t count) {
        struct DryRun {
            std::vector<long> after;
            std::map<std::string, std::string> logs;  // name -> bytes
        };
        static std::map<std::pair<std::uint32_t, bool>, DryRun> known;
        const std::pair<std::uint32_t, bool> key{count, isam::Settings().sharedRedo};
        if (const auto it = known.find(key); it != known.end()) {
            RemoveDryRunFiles();
            for (const auto& [name, bytes] : it->second.logs)
                std::ofstream(MakeDataPath(name), std::ios::binary) << bytes;
            return it->second.after;
        }
        testsupport::ChildProcess dry([&](testsupport::ChildProcess&) {
            if (!Session() || OpenDBFile(*test->file) != 1) return 90;
            long writes = 0;
            isam::SetWriteFault([&] { ++writes; });
            std::FILE* out = std::fopen("writes.txt", "w");
            for (std::uint32_t id = 1; id <= count; ++id) {
                if (!Add(id)) return 91;
                std::fprintf(out, "%ld\n", writes);
            }
            std::fclose(out);
            // Closed, so that its logs hold no run: the files go under them.
            isam::SetWriteFault(nullptr);
            return CloseDBFile(*test->file) == 1 ? 0 : 92;
        });
        const int ran = dry.Wait();
        EXPECT_EQ(ran, 0);
        DryRun run;
        std::ifstream in("writes.txt");
        for (long w; in >> w;) run.after.push_back(w);
        platform::RemoveFile("writes.txt");
        RemoveDryRunFiles();
        for (const char* name : {"test.dat.undo", "test.idx.undo"}) {
            if (platform::FileExists(MakeDataPath(name)))
                run.logs[name] = Slurp(MakeDataPath(name));
        }
        if (ran == 0 && run.after.size() == count) known[key] = run;
        return run.after;
    }
    // Back to an empty file for the run itself.
    static void RemoveDryRunFiles() {
        platform::RemoveFile(MakeDataPath("test.dat"));
        platform::RemoveFile(MakeDataPath("test.idx"));
    }

    // An earlier build writes its changes in place, undone by saved bytes:
    // set before the writer starts.
    static void WriteAsAnEarlierBuildWould() { isam::Settings().sharedRedo = false; }
    // The files as an earlier build's crash leaves them: no undo logs, and
    // no mark that the changes were kept whole (header byte 116).
    static void LeaveAsAnEarlierBuildWould() {
        for (const char* name : {"test.dat", "test.idx"}) {
            platform::RemoveFile(MakeDataPath(name) + ".undo");
            platform::File file;
            ASSERT_EQ(file.Open(MakeDataPath(name), platform::Access::ReadWrite,
                                platform::ShareMode::None()),
                      platform::FileStatus::Ok);
            const unsigned char none = 0;
            ASSERT_EQ(file.WriteAt(116, &none, 1), platform::FileStatus::Ok);
        }
    }

    std::unique_ptr<TestFile> test;
    bool sharedRedo = false;
};

// Where the writer is killed: before engine write `killAt`, given the writes
// after each add of a dry run.
struct KillPoint {
    const char* name;
    long (*killAt)(const std::vector<long>& after);
};

// The add whose writes are the most (a node split), and its middle write.
long MiddleOfLargestAdd(const std::vector<long>& after) {
    std::size_t largest = 1;
    for (std::size_t i = 1; i < after.size(); ++i)
        if (after[i] - after[i - 1] > after[largest] - after[largest - 1]) largest = i;
    return after[largest - 1] + (after[largest] - after[largest - 1]) / 2 + 1;
}

const KillPoint kKillPoints[] = {
    // The 40th add (its writes: the header's ends, the record, then each
    // key): its record under way, its place taken.
    {"RecordWrite", [](const std::vector<long>& after) { return after[38] + 2; }},
    // Its record stored, none of its keys in.
    {"KeysOfARecord", [](const std::vector<long>& after) { return after[38] + 3; }},
    {"NodeSplit", MiddleOfLargestAdd},
    // Between two adds: every index agrees, only the flag is left.
    {"BetweenAdds", [](const std::vector<long>& after) { return after[59] + 1; }},
};

class KillPointTest : public RecoveryTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KillPointTest, TheNextOpenMendsAtOnceWhileTheSecondWorkstationWorks) {
    const std::vector<long> after = WritesAfterEachAdd(400);
    ASSERT_EQ(after.size(), 400u);
    const long killAt = GetParam().killAt(after);

    testsupport::ChildProcess second(Second());
    Round(second);
    testsupport::ChildProcess writer(Writer(killAt, 0));
    ASSERT_EQ(writer.Hear(), 'o');
    Round(second);  // beside the live writer, which holds the file for changes
    writer.Tell();
    ASSERT_EQ(writer.Hear(), 'k');
    writer.Kill();

    testsupport::ChildProcess third(Opener(Acked()));
    EXPECT_EQ(third.Wait(), 0);
    // The dead writer's record went whole or not at all: no check ran.
    EXPECT_EQ(Recoveries(), 0) << Slurp(VitalLogPath());
    Round(second, 'a');
    Round(second, 'a');
    second.Tell('q');
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_FALSE(platform::FileExists(MakeDataPath("test.idx.new")));
    EXPECT_FALSE(platform::FileExists(MakeDataPath("test.dat.unmended")));
}

// The second workstation keeps the file open for changes from before the
// writer opens it until after the writer is killed, and goes on adding: its
// next change undoes the dead writer's half-made one. A third workstation
// opens at once while the second still has the file open (no box, no wait,
// no check) and finds every record either one stored.
TEST_P(KillPointTest, AWorkstationThatKeepsTheFileOpenGoesOnAndTheNextOpensAtOnce) {
    const std::vector<long> after = WritesAfterEachAdd(400);
    ASSERT_EQ(after.size(), 400u);
    const long killAt = GetParam().killAt(after);

    testsupport::ChildProcess second(Holder());
    ASSERT_EQ(second.Hear(), 'o');
    testsupport::ChildProcess writer(Writer(killAt, 0));
    ASSERT_EQ(writer.Hear(), 'o');
    Round(second);
    writer.Tell();
    ASSERT_EQ(writer.Hear(), 'k');
    writer.Kill();
    Round(second, 'a');

    std::set<std::uint32_t> all = Acked();
    for (std::uint32_t id : HolderIds(1)) all.insert(id);
    testsupport::ChildProcess third(Opener(all));
    EXPECT_EQ(third.Wait(), 0);
    EXPECT_EQ(Recoveries(), 0) << Slurp(VitalLogPath());
    Round(second, 'a');
    Round(second, 'c');
    Round(second, 'o');
    Round(second, 'a');
    second.Tell('q');
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_FALSE(platform::FileExists(MakeDataPath("test.idx.new")));
    EXPECT_FALSE(platform::FileExists(MakeDataPath("test.dat.unmended")));
}

INSTANTIATE_TEST_SUITE_P(Kills, KillPointTest, ::testing::ValuesIn(kKillPoints),
                         [](const auto& info) { return std::string(info.param.name); });

// A check killed halfway through building the index anew (the writer left a
// record without its keys), at its first and at a later write, leaves the
// file refused as before: the next open checks it again and opens it.
TEST_F(RecoveryTest, ACheckKilledHalfwayIsDoneAgainByTheNextOpen) {
    WriteAsAnEarlierBuildWould();
    const std::vector<long> after = WritesAfterEachAdd(400);
    ASSERT_EQ(after.size(), 400u);
    // Killed before the last write of the 40th add's record and keys to the
    // files (its last two kill points are the set's end and the index
    // file's log): the files hold part of it.
    testsupport::ChildProcess writer(Writer(after[39] - 2, 0));
    ASSERT_EQ(writer.Hear(), 'o');
    writer.Tell();
    ASSERT_EQ(writer.Hear(), 'k');
    writer.Kill();
    LeaveAsAnEarlierBuildWould();
    const std::set<std::uint32_t> acked = Acked();
    for (long checkKilledAt : {1L, 3L}) {
        testsupport::ChildProcess checker(Opener(acked, checkKilledAt));
        ASSERT_EQ(checker.Hear(), 'k') << "the check made no write " << checkKilledAt;
        checker.Kill();
    }
    EXPECT_EQ(Recoveries(), 0);
    testsupport::ChildProcess third(Opener(acked));
    EXPECT_EQ(third.Wait(), 0);
    EXPECT_EQ(Recoveries(), 1) << Slurp(VitalLogPath());
}

// Two workstations open the dead file at once: one checks, the other waits
// (or finds it checked) and opens; neither sees an error, one check is logged.
TEST_F(RecoveryTest, TwoWorkstationsOpeningTheDeadFileAtOnceBothOpenAfterOneCheck) {
    WriteAsAnEarlierBuildWould();
    testsupport::ChildProcess writer(Writer(0, 300));
    ASSERT_EQ(writer.Hear(), 'o');
    writer.Tell();
    ASSERT_EQ(writer.Hear(), 'k');
    writer.Kill();
    LeaveAsAnEarlierBuildWould();
    const std::set<std::uint32_t> acked = Acked();
    ASSERT_EQ(acked.size(), 300u);
    testsupport::ChildProcess one(Opener(acked));
    testsupport::ChildProcess two(Opener(acked));
    EXPECT_EQ(one.Wait(), 0);
    EXPECT_EQ(two.Wait(), 0);
    EXPECT_EQ(Recoveries(), 1) << Slurp(VitalLogPath());
}

// While another workstation's check holds the file, an open waits with the
// box and opens once the check is done.
TEST_F(RecoveryTest, AnOpenDuringACheckWaitsWithTheBoxAndThenOpens) {
    WriteAsAnEarlierBuildWould();
    testsupport::ChildProcess writer(Writer(0, 20));
    ASSERT_EQ(writer.Hear(), 'o');
    writer.Tell();
    ASSERT_EQ(writer.Hear(), 'k');
    writer.Kill();
    LeaveAsAnEarlierBuildWould();
    // A check that holds the file as a check does, until told; it stops
    // then, and the waiting workstation does the check itself.
    testsupport::ChildProcess check([&](testsupport::ChildProcess& self) {
        platform::File held;
        if (held.Open(MakeDataPath("test.dat"), platform::Access::ReadWrite,
                      platform::ShareMode::DenyWrite()) != platform::FileStatus::Ok)
            return 90;
        self.TellParent('h');
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(check.Hear(), 'h');
    testsupport::ChildProcess waiter([&](testsupport::ChildProcess& self) {
        if (!Session()) return 90;
        bool told = false;
        TellingClock clock;
        // At its first pause, with the box shown: the check may go on.
        clock.onSleep = [&] {
            if (told || platform::Headless().Boxes().empty()) return;
            told = true;
            self.TellParent('w');
        };
        platform::SetClock(&clock);
        const int opened = OpenDBFile(*test->file);
        platform::SetClock(nullptr);
        if (opened != 1 || !told) return 91;
        const auto& boxes = platform::Headless().Boxes();
        if (boxes.size() != 1 || boxes[0].text.find(kFileBeingCheckedText) != 0) return 92;
        return 0;
    });
    ASSERT_EQ(waiter.Hear(), 'w');
    check.Tell();
    EXPECT_EQ(check.Wait(), 0);
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_NE(Slurp(VitalLogPath()).find("Waiting for the check of"), std::string::npos);
    EXPECT_EQ(Recoveries(), 1) << Slurp(VitalLogPath());
}

// A file whose indexes agree with its records is not changed by the check
// but for its flag; one that cannot be mended (a unique key on two records)
// is copied beside itself, named in a box, and stays refused.
TEST_F(RecoveryTest, AnAgreeingFileKeepsItsIndexAndAnUnmendableOneIsKeptAndNamed) {
    WriteAsAnEarlierBuildWould();
    testsupport::ChildProcess writer(Writer(0, 50));
    ASSERT_EQ(writer.Hear(), 'o');
    writer.Tell();
    ASSERT_EQ(writer.Hear(), 'k');
    writer.Kill();
    LeaveAsAnEarlierBuildWould();
    const std::string indexBefore = Slurp(MakeDataPath("test.idx"));
    ASSERT_TRUE(Session());
    RecoveryReport report;
    EXPECT_EQ(RecoverUncleanFile(*test->file, false, &report), RecoveryResult::Recovered);
    EXPECT_EQ(report.records, 50u);
    EXPECT_EQ(report.keysMended, 0u);
    EXPECT_FALSE(report.indexRebuilt);
    // The check runs only for a file the undo logs cannot mend: its line says so.
    EXPECT_NE(Slurp(VitalLogPath()).find("after a workstation stopped, the file damaged otherwise"),
              std::string::npos);
    std::string indexAfter = Slurp(MakeDataPath("test.idx"));
    // Only the update flags (byte 56 of each member's header) may differ.
    ASSERT_EQ(indexAfter.size(), indexBefore.size());
    for (int m = 0; m < 4; ++m)
        indexAfter[static_cast<std::size_t>(128 * m + 56)] =
            indexBefore[static_cast<std::size_t>(128 * m + 56)];
    EXPECT_TRUE(indexAfter == indexBefore) << "the check changed an agreeing index";
    EXPECT_EQ(RecoverUncleanFile(*test->file, false), RecoveryResult::Clean);

    // Record 2 takes record 1's id in the file itself, behind the engine's
    // back, and the file is left unclean.
    {
        platform::File data;
        ASSERT_EQ(data.Open(MakeDataPath("test.dat"), platform::Access::ReadWrite,
                            platform::ShareMode::None()),
                  platform::FileStatus::Ok);
        unsigned char id[4];
        ASSERT_EQ(data.ReadAt(200 + 5, id, 4), platform::FileStatus::Ok);
        ASSERT_EQ(data.WriteAt(300 + 5, id, 4), platform::FileStatus::Ok);
        const unsigned char changed = 255;
        ASSERT_EQ(data.WriteAt(56, &changed, 1), platform::FileStatus::Ok);
    }
    const std::string dataBefore = Slurp(MakeDataPath("test.dat"));
    EXPECT_EQ(OpenDBFile(*test->file), 0);
    EXPECT_EQ(Slurp(MakeDataPath("test.dat.unmended")), dataBefore);
    EXPECT_EQ(Slurp(MakeDataPath("test.dat")), dataBefore);
    const auto& boxes = platform::Headless().Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(MakeDataPath("test.dat")), std::string::npos);
    EXPECT_NE(boxes.back().text.find("test.dat.unmended"), std::string::npos);
}

}  // namespace
}  // namespace recordtest
