// Several processes on one shared file set: a data file, an index of unique
// ids and a member index of values (with duplicates), in 512-byte nodes.
// Each process adds, rewrites and deletes records of ids of its own and logs
// every operation the engine acknowledged; afterwards the files hold exactly
// the merged logs and a structural walk of both indexes finds nothing wrong.
// Then: writers that die, and writers that close while others still write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/key_batch.h"
#include "tests/isam/engine_fixture.h"
#include "tests/isam/index_walk.h"

namespace isam::test {
namespace {

constexpr int kData = 0;
constexpr int kIds = 1;
constexpr int kValues = 2;  // member 1 of the index file
constexpr int kRecordLength = 16;
constexpr int kWorkers = 8;
// The member's keys are long, so that its 512-byte nodes hold 14 of them in a
// leaf and 13 in a branch: splits at every level, all the time.
constexpr int kValueKeyLength = 32;
constexpr std::uint32_t kHotValues = 16;
// Each worker's share of a merged-log run: a count of operations, so that a
// slow or busy machine does the same work, only later.
constexpr int kSteps = 150;

// Record: 'R', id (big-endian), value (big-endian), worker number, zeros.
using Record = std::array<std::uint8_t, kRecordLength>;

std::array<std::uint8_t, 4> Big(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}
std::uint32_t FromBig(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}
// The member's key: the value, zeros, and room for the record position.
using ValueKey = std::vector<std::uint8_t>;
ValueKey MakeValueKey(std::uint32_t value, std::uint32_t position = 0) {
    ValueKey key(kValueKeyLength, 0);
    const auto v = Big(value);
    const auto p = Big(position);
    std::copy(v.begin(), v.end(), key.begin());
    std::copy(p.begin(), p.end(), key.end() - 4);
    return key;
}

int OpenSet(int mode) {
    const int rc = OpenFileNumber(kData, "s.dat", mode);
    return rc != 0 ? rc : OpenFileNumber(kIds, "s.idx", mode);
}

int CloseSet() {
    const int rc = CloseFileNumber(kIds);
    return rc != 0 ? rc : CloseFileNumber(kData);
}

// One process's work on ids of its own (id % kWorkers == its number).
class Worker {
  public:
    // `batched`: a record's two keys go under one taking of their header
    // locks, as the ISAM layer's adds and deletes take them.
    Worker(int number, bool hot, unsigned seed, bool batched = false)
        : number_(number),
          hot_(hot),
          batched_(batched),
          random_(seed * 7919u + static_cast<unsigned>(number)) {}

    // Runs in the child: an engine of its own on the shared files.
    // `whole`: every call of the set one change, whole or not at all.
    static int Engine(bool whole = false) {
        // Pauses long enough that a process waiting for a node sleeps
        // through other processes' splits of the nodes it split itself.
        Settings().lockRetries = 9000;
        Settings().lockPauseMs = 20;
        if (StartEngine(16, 16, 4) != 0) return 90;
        if (const int rc = OpenSet(0x01); rc != 0) {
            std::fprintf(stderr, "open failed with %d\n", rc);
            return 91;
        }
        if (whole && (SetChangeMode(kData, ChangeMode::Whole) != 0 ||
                      SetChangeMode(kIds, ChangeMode::Whole) != 0)) {
            return 94;
        }
        return 0;
    }

    // One operation: add (half of them, or when nothing is live), rewrite or
    // delete. 0 when the engine acknowledged it; else the failing step.
    int Step() {
        const std::uint32_t pick = random_() % 10;
        if (live_.empty() || pick < 5) return Add();
        auto it = live_.begin();
        std::advance(it, static_cast<long>(random_() % live_.size()));
        return pick < 8 ? Rewrite(it->first, it->second) : Delete(it->first, it->second);
    }

    // Takes `steps` steps, then closes.
    int Run(int steps, const std::string& logName) {
        log_ = std::fopen(logName.c_str(), "w");
        if (!log_) return 92;
        for (int i = 0; i < steps; ++i) {
            const int rc = Step();
            if (rc != 0) return rc;
        }
        std::fclose(log_);
        return CloseSet() != 0 ? 93 : 0;
    }

  private:
    // Hot: every worker adds at the top end of the ids, so that all of them
    // split the same rightmost nodes again and again. Spread: anywhere.
    std::uint32_t NewId() {
        for (;;) {
            const std::uint32_t n = hot_ ? next_++ : random_() % (1u << 28);
            const std::uint32_t id = n * kWorkers + static_cast<std::uint32_t>(number_);
            if (!live_.count(id)) return id;
        }
    }
    // Hot: few values, so that the member's entries crowd into the same nodes.
    std::uint32_t NewValue() { return hot_ ? random_() % kHotValues : random_(); }
    Record Make(std::uint32_t id, std::uint32_t value) const {
        Record r{};
        r[0] = 'R';
        const auto i = Big(id);
        const auto v = Big(value);
        std::copy(i.begin(), i.end(), r.begin() + 1);
        std::copy(v.begin(), v.end(), r.begin() + 5);
        r[9] = static_cast<std::uint8_t>(number_);
        return r;
    }
    void Log(char what, std::uint32_t id, std::uint32_t value) {
        if (!log_) return;
        std::fprintf(log_, "%c %u %u\n", what, id, value);
        std::fflush(log_);
    }
    static int Failed(int step, int rc) {
        std::fprintf(stderr, "step %d failed with %d\n", step, rc);
        return step;
    }

    int Add() {
        const std::uint32_t id = NewId();
        const std::uint32_t value = NewValue();
        const std::uint32_t at = AllocateRecord(kData);
        if (at == 0) return Failed(10, EngineErrorCode());
        const Record r = Make(id, value);
        int rc = WriteRecordAt(kData, at, r.data());
        if (rc != 0) return Failed(11, rc);
        std::optional<KeyBatch> batch;
        StartBatch(&batch);
        if ((rc = InsertIndexKey(kIds, Big(id).data(), at, kAddMiddleSplit)) != 0)
            return Failed(12, rc);
        if ((rc = InsertIndexKey(kValues, MakeValueKey(value).data(), at, kAddMiddleSplit)) != 0) {
            return Failed(13, rc);
        }
        batch.reset();
        if ((rc = SetRecordLock(kData, kLockModeRelease, at)) != 0) return Failed(14, rc);
        live_[id] = value;
        Log('A', id, value);
        return 0;
    }

    // Finds and locks the record of `id`, checking that it holds `value`.
    int Locate(std::uint32_t id, std::uint32_t value, std::uint32_t* at) {
        *at = FindEqualKey(kIds, Big(id).data());
        if (*at == 0) return Failed(20, EngineErrorCode());
        int rc = SetRecordLock(kData, kLockModeWait, *at);
        if (rc != 0) return Failed(21, rc);
        Record r{};
        if ((rc = ReadRecordAt(kData, *at, r.data())) != 0) return Failed(22, rc);
        if (r != Make(id, value)) return Failed(23, 0);
        return 0;
    }

    int Rewrite(std::uint32_t id, std::uint32_t old) {
        std::uint32_t at = 0;
        int rc = Locate(id, old, &at);
        if (rc != 0) return rc;
        const std::uint32_t value = NewValue();
        if ((rc = RemoveIndexKey(kValues, MakeValueKey(old).data(), at)) != 0)
            return Failed(30, rc);
        const Record r = Make(id, value);
        if ((rc = WriteRecordAt(kData, at, r.data())) != 0) return Failed(31, rc);
        if ((rc = InsertIndexKey(kValues, MakeValueKey(value).data(), at, kAddMiddleSplit)) != 0) {
            return Failed(32, rc);
        }
        if ((rc = SetRecordLock(kData, kLockModeRelease, at)) != 0) return Failed(33, rc);
        live_[id] = value;
        Log('R', id, value);
        return 0;
    }

    int Delete(std::uint32_t id, std::uint32_t value) {
        std::uint32_t at = 0;
        int rc = Locate(id, value, &at);
        if (rc != 0) return rc;
        std::optional<KeyBatch> batch;
        StartBatch(&batch);
        if ((rc = RemoveIndexKey(kIds, Big(id).data(), at)) != 0) return Failed(40, rc);
        if ((rc = RemoveIndexKey(kValues, MakeValueKey(value).data(), at)) != 0)
            return Failed(41, rc);
        batch.reset();
        if ((rc = FreeRecord(kData, at)) != 0) return Failed(42, rc);
        live_.erase(id);
        Log('D', id, value);
        return 0;
    }

    void StartBatch(std::optional<KeyBatch>* batch) const {
        EngineInstance& inst = *GetThreadInstance();
        if (batched_) batch->emplace(inst, *inst.slots[kIds], 0, 1);
    }

    int number_;
    bool hot_;
    bool batched_;
    std::mt19937 random_;
    std::map<std::uint32_t, std::uint32_t> live_;
    std::FILE* log_ = nullptr;
    std::uint32_t next_ = 0;
};

std::string LogName(int worker) {
    return "ops" + std::to_string(worker) + ".log";
}

// The merged logs: id -> value.
std::map<std::uint32_t, std::uint32_t> ReplayLogs() {
    std::map<std::uint32_t, std::uint32_t> model;
    for (int w = 0; w < kWorkers; ++w) {
        std::ifstream in(LogName(w));
        char what = 0;
        std::uint32_t id = 0;
        std::uint32_t value = 0;
        while (in >> what >> id >> value) {
            if (what == 'D') {
                model.erase(id);
            } else {
                model[id] = value;
            }
        }
    }
    return model;
}

std::string Lines(const std::vector<std::string>& faults) {
    std::ostringstream out;
    for (const auto& f : faults) out << f << "\n";
    return out.str();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ContentionTest : public EngineTest {
  protected:
    void MakeSet() {
        Start(16, 4);  // 512-byte nodes
        ASSERT_EQ(MakeDataFile(kData, "s.dat", kRecordLength, 0, kModeExclusive), 0);
        ASSERT_EQ(MakeIndexFile(kIds, "s.idx", 4, 0, 0, 1, 0, kModeExclusive), 0);
        ASSERT_EQ(DefineIndexMember(kIds, kValueKeyLength, 0, 1, 1), 0);
        ASSERT_EQ(CloseSet(), 0);
    }

    // The files hold exactly `model`, and both indexes are sound.
    void ExpectFilesHold(const std::map<std::uint32_t, std::uint32_t>& model) {
        std::vector<std::vector<std::uint8_t>> ids;
        std::vector<std::vector<std::uint8_t>> values;
        const auto idFaults = WalkIndex(kIds, &ids);
        EXPECT_TRUE(idFaults.empty()) << Lines(idFaults);
        const auto valueFaults = WalkIndex(kValues, &values);
        EXPECT_TRUE(valueFaults.empty()) << Lines(valueFaults);
        ASSERT_EQ(ids.size(), model.size());
        std::vector<ValueKey> wantValues;
        auto key = ids.begin();
        for (const auto& [id, value] : model) {  // ids ascend as big-endian keys do
            ASSERT_EQ(FromBig(key->data()), id);
            ++key;
            const std::uint32_t at = FindEqualKey(kIds, Big(id).data());
            ASSERT_NE(at, 0u) << id;
            Record r{};
            ASSERT_EQ(ReadRecordAt(kData, at, r.data()), 0);
            EXPECT_EQ(FromBig(r.data() + 1), id);
            EXPECT_EQ(FromBig(r.data() + 5), value) << id;
            wantValues.push_back(MakeValueKey(value, at));
        }
        std::sort(wantValues.begin(), wantValues.end());
        EXPECT_EQ(values, wantValues);
        EXPECT_EQ(CountActiveRecords(kData), model.size());
    }
};

struct Load {
    const char* name;
    bool hot;
    unsigned seed;
    // The workers read every header with a transfer, as on a network file
    // system, instead of through the head view.
    bool remote = false;
    bool batched = false;
};

class MergedLogTest : public ContentionTest, public ::testing::WithParamInterface<Load> {};

TEST_P(MergedLogTest, FilesEqualTheMergedLogsAndTheIndexesAreSound) {
    MakeSet();
    const Load load = GetParam();
    std::vector<std::unique_ptr<testsupport::ChildProcess>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(
            std::make_unique<testsupport::ChildProcess>([w, load](testsupport::ChildProcess& self) {
                platform::SetFilesAsRemoteForTests(load.remote);
                const int rc = Worker::Engine();
                if (rc != 0) return rc;
                self.TellParent();
                self.HearParent();  // all start together
                return Worker(w, load.hot, load.seed, load.batched).Run(kSteps, LogName(w));
            }));
    }
    for (auto& w : workers) ASSERT_EQ(w->Hear(), 'x');
    for (auto& w : workers) w->Tell();
    for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(workers[w]->Wait(), 0) << "worker " << w;
    ASSERT_EQ(OpenSet(0), 0);  // every close was clean
    const auto model = ReplayLogs();
    EXPECT_GT(model.size(), 100u);
    ExpectFilesHold(model);
    RecordProperty("records", static_cast<int>(model.size()));
    RecordProperty("parentChildLines", static_cast<int>(Occurrences(Bytes(kStatusLogName),
                                                                    "Parent-Child branch error")));
    ASSERT_EQ(CloseSet(), 0);
}

INSTANTIATE_TEST_SUITE_P(Loads, MergedLogTest,
                         ::testing::Values(Load{"HotKeys", true, 1}, Load{"HotKeysAgain", true, 2},
                                           Load{"SpreadKeys", false, 3},
                                           Load{"SpreadKeysAgain", false, 4},
                                           Load{"HotKeysWithoutHeadViews", true, 6, true},
                                           Load{"HotKeysBatched", true, 7, false, true},
                                           Load{"SpreadKeysBatched", false, 8, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same work, shared by the machine whose disk holds the set and by
// workstations that reach it over a network file system: each role runs in
// a process of its own, on either machine, started by
// tools/network-folder-check.sh with the settings below. Skipped without
// them. TEKRA_NETWORK_FOLDER: the set's folder as this machine reaches it;
// TEKRA_NETWORK_ROLE: "make", "work" or "check"; a worker's number
// (TEKRA_NETWORK_WORKER, 0 to 7, each its own ids), its steps
// (TEKRA_NETWORK_STEPS) and its changes' form (TEKRA_NETWORK_FORM: "checked",
// "whole" or "redo").
std::string NetworkSetting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST_F(ContentionTest, OneRoleOfTheNetworkFolderCheck) {
    const std::string folder = NetworkSetting("TEKRA_NETWORK_FOLDER");
    const std::string role = NetworkSetting("TEKRA_NETWORK_ROLE");
    if (folder.empty() || role.empty()) GTEST_SKIP() << "run by tools/network-folder-check.sh";
    std::filesystem::current_path(folder);  // the fixture goes back at its end
    if (role == "make") {
        MakeSet();
        return;
    }
    if (role == "check") {
        Start(16, 4);
        ASSERT_EQ(OpenSet(0), 0);  // every close was clean
        const auto model = ReplayLogs();
        ExpectFilesHold(model);
        std::printf("records: %zu\n", model.size());
        ASSERT_EQ(CloseSet(), 0);
        return;
    }
    ASSERT_EQ(role, "work");
    const int number = std::stoi(NetworkSetting("TEKRA_NETWORK_WORKER"));
    const int steps = std::stoi(NetworkSetting("TEKRA_NETWORK_STEPS"));
    const std::string form = NetworkSetting("TEKRA_NETWORK_FORM");
    Settings().sharedRedo = form == "redo";
    ASSERT_EQ(Worker::Engine(form != "checked"), 0);
    // Every worker on both machines starts when the script says so.
    std::ofstream(folder + "/ready" + std::to_string(number)).put('x');
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(15);
    while (!std::filesystem::exists(folder + "/go")) {
        ASSERT_LT(std::chrono::steady_clock::now(), guard) << "no word to start";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Worker(number, true, 11).Run(steps, LogName(number)), 0);
}

// A writer killed in the middle of its work leaves both files marked: a
// plain open answers 14, an open that accepts unclean files goes ahead.
TEST_F(ContentionTest, AKilledSharedWriterLeavesTheMarkThatOpenReports) {
    MakeSet();
    testsupport::ChildProcess writer([](testsupport::ChildProcess& self) {
        if (Worker::Engine() != 0) return 1;
        Worker worker(0, true, 5);
        for (int i = 0;; ++i) {
            if (worker.Step() != 0) return 2;
            if (i == 20) self.TellParent();  // busy from here on until killed
        }
    });
    ASSERT_EQ(writer.Hear(), 'x');
    writer.Kill();
    EXPECT_EQ(OpenFileNumber(kData, "s.dat", kModeShared), kNotClosedCleanly);
    EXPECT_EQ(OpenFileNumber(kIds, "s.idx", kModeShared), kNotClosedCleanly);
    EXPECT_EQ(OpenFileNumber(kData, "s.dat", kModeExclusive), kNotClosedCleanly);
    EXPECT_EQ(OpenFileNumber(kData, "s.dat", 0x4001), 0);
    EXPECT_EQ(OpenFileNumber(kIds, "s.idx", 0x4001), 0);
    EXPECT_EQ(CloseSet(), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("s.dat")[56]), 255);  // nothing changed since
}

// Two processes share the files: the one that closes first, cleanly, leaves
// the flag set while the other still writes; the last close clears it.
TEST_F(ContentionTest, ACleanCloseLeavesTheMarkWhileAnotherProcessWrites) {
    MakeSet();
    ASSERT_EQ(OpenSet(0x01), 0);
    testsupport::ChildProcess other([](testsupport::ChildProcess& self) {
        if (Worker::Engine() != 0) return 1;
        Worker worker(1, true, 6);
        for (int i = 0; i < 30; ++i) {
            if (worker.Step() != 0) return 2;
        }
        self.TellParent();  // changed both files
        self.HearParent();
        return CloseSet() != 0 ? 3 : 0;
    });
    ASSERT_EQ(other.Hear(), 'x');
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("s.dat")[56]), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("s.idx")[56]), 255);
    Worker worker(2, true, 7);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(worker.Step(), 0);
    other.Tell();
    ASSERT_EQ(other.Wait(), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("s.dat")[56]), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("s.idx")[56]), 255);
    // A third process opens while this one still writes: the flag is ours.
    testsupport::ChildProcess third([](testsupport::ChildProcess&) {
        if (Worker::Engine() != 0) return 1;
        return CloseSet() != 0 ? 2 : 0;
    });
    EXPECT_EQ(third.Wait(), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("s.dat")[56]), 255);
    ASSERT_EQ(CloseSet(), 0);
    EXPECT_EQ(Bytes("s.dat")[56], 0);
    EXPECT_EQ(Bytes("s.idx")[56], 0);
    ASSERT_EQ(OpenSet(0), 0);
}

// The same when the process that stays open has changed nothing yet: the
// other's clean close keeps the mark, and the last close clears it.
TEST_F(ContentionTest, TheLastCloseClearsAMarkItDidNotSet) {
    MakeSet();
    ASSERT_EQ(OpenSet(0x01), 0);
    testsupport::ChildProcess other([](testsupport::ChildProcess&) {
        if (Worker::Engine() != 0) return 1;
        Worker worker(1, true, 8);
        for (int i = 0; i < 10; ++i) {
            if (worker.Step() != 0) return 2;
        }
        return CloseSet() != 0 ? 3 : 0;
    });
    ASSERT_EQ(other.Wait(), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("s.dat")[56]), 255);
    ASSERT_EQ(CloseSet(), 0);
    EXPECT_EQ(Bytes("s.dat")[56], 0);
    ASSERT_EQ(OpenSet(0), 0);
}

// What an open of each file in another process answers: bit 0 set when the
// data file answers 14, bit 1 when the index file does; 8 for another answer.
int OpensElsewhere() {
    testsupport::ChildProcess other([](testsupport::ChildProcess&) {
        if (StartEngine(16, 16, 4) != 0) return 9;
        struct Opened {
            int number;
            const char* name;
            int bit;
        };
        int answer = 0;
        for (const Opened& f : {Opened{kData, "s.dat", 1}, Opened{kIds, "s.idx", 2}}) {
            const int rc = OpenFileNumber(f.number, f.name, kModeShared);
            if (rc == kNotClosedCleanly) {
                answer |= f.bit;
            } else if (rc != 0 || CloseFileNumber(f.number) != 0) {
                return 8;
            }
        }
        return answer;
    });
    return other.Wait();
}

// A writer killed while this process keeps the files open for changes: this
// one goes on working throughout, an open elsewhere answers 14 all the while,
// and this one's clean close leaves the flags for the next open to check.
// A writer that closed cleanly before it is no such writer.
TEST_F(ContentionTest, AWriterKilledBesideALiveOneLeavesTheMarkForTheNextOpen) {
    MakeSet();
    ASSERT_EQ(OpenSet(0x01), 0);
    Worker survivor(2, true, 7);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(survivor.Step(), 0);
    testsupport::ChildProcess clean([](testsupport::ChildProcess&) {
        if (Worker::Engine() != 0) return 1;
        Worker worker(3, true, 9);
        for (int i = 0; i < 10; ++i) {
            if (worker.Step() != 0) return 2;
        }
        return CloseSet() != 0 ? 3 : 0;
    });
    ASSERT_EQ(clean.Wait(), 0);
    EXPECT_EQ(OpensElsewhere(), 0);

    testsupport::ChildProcess writer([](testsupport::ChildProcess& self) {
        if (Worker::Engine() != 0) return 1;
        Worker worker(0, true, 5);
        for (int i = 0;; ++i) {
            if (worker.Step() != 0) return 2;
            if (i == 20) self.TellParent();  // busy from here on until killed
        }
    });
    ASSERT_EQ(writer.Hear(), 'x');
    writer.Kill();
    EXPECT_EQ(OpensElsewhere(), 3);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(survivor.Step(), 0);
    EXPECT_EQ(OpensElsewhere(), 3);
    ASSERT_EQ(CloseSet(), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("s.dat")[56]), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("s.idx")[56]), 255);
    EXPECT_EQ(OpenSet(kModeShared), kNotClosedCleanly);
}

// A handle closed on demand (the open-handle limit) takes its writer's
// changes with it, as a close does: while it is closed, another process's
// open finds no dead writer; the reopened file is marked again at its next
// change, and the last close clears the flags.
TEST_F(ContentionTest, AHandleClosedOnDemandIsNoDeadWriter) {
    MakeSet();
    // Forked before this process opens the files: it holds no copy of their
    // handles (and so of their marks).
    testsupport::ChildProcess other([](testsupport::ChildProcess& self) {
        self.HearParent();
        if (Worker::Engine() != 0) return 1;
        self.TellParent();
        self.HearParent();
        return CloseSet() != 0 ? 2 : 0;
    });
    ASSERT_EQ(OpenSet(0x01), 0);
    Worker worker(2, true, 11);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(worker.Step(), 0);
    other.Tell();
    ASSERT_EQ(other.Hear(), 'x');
    Instance()->handleLimit = 2;
    ASSERT_EQ(MakeDataFile(3, "o.dat", kRecordLength, 0, kModeExclusive), 0);
    ASSERT_TRUE(Slot(kData)->state == kSlotClosedOnDemand ||
                Slot(kIds)->state == kSlotClosedOnDemand);
    EXPECT_EQ(OpensElsewhere(), 0);
    ASSERT_EQ(CloseFileNumber(3), 0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(worker.Step(), 0);
    other.Tell();
    ASSERT_EQ(other.Wait(), 0);
    ASSERT_EQ(CloseSet(), 0);
    EXPECT_EQ(Bytes("s.dat")[56], 0);
    EXPECT_EQ(Bytes("s.idx")[56], 0);
}

// 32-byte keys: 12 to a leaf.
std::vector<std::uint8_t> LongKey(std::uint32_t n) {
    std::vector<std::uint8_t> key(32, 'k');
    const auto b = Big(n);
    std::copy(b.begin(), b.end(), key.begin());
    return key;
}

// Two processes split the same leaf, and the one that split it first tells
// the parent last: the parent's entry for the leaf's range then names the
// node the other split left behind. The late split still enters its
// separator (with the line in the status log), and the index stays sound.
TEST_F(ContentionTest, ASplitThatFindsItsParentEntryTakenStillTellsTheParent) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "b.idx", 32, 0, 0, 0, 0, kModeExclusive), 0);
    for (std::uint32_t n = 100; n <= 700; n += 50) {  // 13 keys: the root splits
        ASSERT_EQ(InsertIndexKey(1, LongKey(n).data(), n, kAddMiddleSplit), 0);
    }
    for (std::uint32_t n : {110u, 120u, 130u, 140u, 160u}) {  // the first leaf: 12 keys, full
        ASSERT_EQ(InsertIndexKey(1, LongKey(n).data(), n, kAddMiddleSplit), 0);
    }
    ASSERT_EQ(CloseFileNumber(1), 0);
    ASSERT_EQ(OpenFileNumber(1, "b.idx", kModeShared), 0);
    const std::uint32_t root = Slot(1)->header.rootNode;
    const std::uint32_t leaf = Slot(1)->header.firstLeaf;
    const std::uint32_t next = U32At(Bytes("b.idx"), leaf);
    // The root's lock keeps the first splitter from telling the parent.
    const std::uint32_t rootLock = NodeLockNumber(*Slot(1), root);
    ASSERT_EQ(LockFileRegion(*Instance(), *Slot(1), rootLock, LockAction::Wait, LockTarget::Node),
              0);
    testsupport::ChildProcess first([](testsupport::ChildProcess&) {
        Settings().lockRetries = 180000;
        Settings().lockPauseMs = 1;
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(1, "b.idx", kModeShared) != 0) return 1;
        // Busy with other work of the file (a lock held), its reads do not
        // wait for lock bytes: it comes down past the locked root.
        EngineInstance& inst = *GetThreadInstance();
        if (LockFileRegion(inst, *inst.slots[1], 1000, LockAction::Wait, LockTarget::Node) != 0) {
            return 4;
        }
        // Outside a change, as this process writes below: it takes the
        // nodes' lock bytes, the root's among them.
        if (KeyIndex(inst, *inst.slots[1]).AddKey(LongKey(145).data(), 145, kAddMiddleSplit) != 0)
            return 2;  // splits the leaf
        return CloseFileNumber(1) != 0 ? 3 : 0;
    });
    // Wait until the leaf is split (its right link names the new node).
    ASSERT_TRUE(testsupport::WaitUntil([&] { return U32At(Bytes("b.idx"), leaf) != next; }));
    // This process splits the same leaf again and tells the parent first.
    // The other process may still hold the leaf for a moment after its link
    // is written: waiting for it is bounded only against a hang. Every call
    // that changes a file now holds its change lock (undo_log.h), which the
    // other process holds: this one writes beside it as a writer of an
    // earlier build would, with the tree's own calls.
    Settings().lockRetries = 180000;
    Settings().lockPauseMs = 1;
    for (std::uint32_t n = 101; n <= 106; ++n) {
        ASSERT_EQ(KeyIndex(*Instance(), *Slot(1)).AddKey(LongKey(n).data(), n, kAddMiddleSplit), 0);
    }
    EXPECT_EQ(Bytes(kStatusLogName).find("Parent-Child branch error"), std::string::npos);
    ASSERT_EQ(LockFileRegion(*Instance(), *Slot(1), rootLock, LockAction::Unlock, LockTarget::Node),
              0);
    ASSERT_EQ(first.Wait(), 0);
    EXPECT_NE(Bytes(kStatusLogName).find("Parent-Child branch error"), std::string::npos);
    std::vector<std::vector<std::uint8_t>> keys;
    const auto faults = WalkIndex(1, &keys);
    EXPECT_TRUE(faults.empty()) << Lines(faults);
    EXPECT_EQ(keys.size(), 13u + 5 + 1 + 6);
    Node top;
    ASSERT_EQ(KeyIndex(*Instance(), *Slot(1)).Load(root, &top), 0);
    EXPECT_EQ(top.Count(), 4);  // the first leaf, the two split off it, the second leaf
    for (std::uint32_t n : {100u, 106u, 110u, 145u, 150u, 160u, 700u}) {
        EXPECT_EQ(FindEqualKey(1, LongKey(n).data()), n);
    }
}

}  // namespace
}  // namespace isam::test
