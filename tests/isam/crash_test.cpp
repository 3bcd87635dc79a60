// A writer on files opened exclusively, killed (SIGKILL) at a chosen write of
// the engine: with the files opened as unclean, every index still walks whole
// in both directions and holds every record the engine acknowledged; the
// file-set rebuild then leaves every index structurally clean, still holding
// them. The writer adds, rewrites and deletes through the ISAM layer on three
// indexes with long keys in small nodes, so that most operations split.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QN_TEKRA/isam/file_set_maintenance.h"
#include "QN_TEKRA/isam/isam_layer.h"
#include "tests/isam/console_capture.h"
#include "tests/isam/engine_fixture.h"
#include "tests/isam/index_walk.h"

namespace isam::test {
namespace {

constexpr int kData = 0;
constexpr int kIds = 1;     // "c.idx": ids, unique
constexpr int kValues = 2;  // member 1 of "c.idx": value and name, duplicates
constexpr int kNames = 3;   // "c2.idx": name and id, unique
constexpr int kLength = 48;
// Record: live byte and chain bytes (zeros), id (big-endian) @5, value
// (big-endian) @9, name @13 (6 letters, then blanks), zeros.
constexpr int kIdAt = 5;
constexpr int kValueAt = 9;
constexpr int kNameAt = 13;
constexpr int kName = 24;
constexpr int kLetters = 6;
constexpr int kKeyLengths[] = {4, 4 + kName + 4, kName + 4};  // of files 1, 2, 3
constexpr std::size_t kMostKeys = 100000;                     // a walk that runs on is a fault
constexpr char kLog[] = "ops.log";

using Key = std::vector<std::uint8_t>;

struct Row {
    std::uint32_t value = 0;
    std::string letters;
    bool operator==(const Row&) const = default;
};

void PutBig(std::uint8_t* p, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
}

std::vector<std::uint8_t> Record(std::uint32_t id, const Row& row) {
    std::vector<std::uint8_t> r(kLength, 0);
    PutBig(r.data() + kIdAt, id);
    PutBig(r.data() + kValueAt, row.value);
    std::fill(r.begin() + kNameAt, r.begin() + kNameAt + kName, ' ');
    std::copy(row.letters.begin(), row.letters.end(), r.begin() + kNameAt);
    return r;
}

Key IdKey(std::uint32_t id) {
    Key key(4);
    PutBig(key.data(), id);
    return key;
}
Key ValueKey(std::uint32_t id, const Row& row, std::uint32_t position) {
    const auto r = Record(id, row);
    Key key(r.begin() + kValueAt, r.begin() + kNameAt + kName);
    key.resize(key.size() + 4);
    PutBig(key.data() + key.size() - 4, position);
    return key;
}
Key NameKey(std::uint32_t id, const Row& row) {
    const auto r = Record(id, row);
    Key key(r.begin() + kNameAt, r.begin() + kNameAt + kName);
    key.resize(key.size() + 4);
    PutBig(key.data() + kName, id);
    return key;
}

IsamFileDefinition Definition() {
    IsamFileDefinition def;
    def.dataFile = kData;
    def.recordLength = kLength;
    def.baseName = "c";
    IsamIndexDefinition ids;
    ids.keyLength = kKeyLengths[0];
    ids.segments = {{kIdAt, 4, 0, 0}};
    IsamIndexDefinition values;
    values.keyLength = kKeyLengths[1];
    values.duplicates = true;
    values.member = 1;
    values.segments = {{kValueAt, 4, 0, 0}, {kNameAt, kName, 0, 0}};
    IsamIndexDefinition names;
    names.keyLength = kKeyLengths[2];
    names.fileName = "c2";
    names.segments = {{kNameAt, kName, 0, 0}, {kIdAt, 4, 0, 0}};
    def.indexes = {ids, values, names};
    return def;
}

int OpenSet(int mode) {
    for (auto [file, name] : {std::pair{kData, "c.dat"}, {kIds, "c.idx"}, {kNames, "c2.idx"}}) {
        const int rc = OpenFileNumber(file, name, mode);
        if (rc != 0) return rc;
    }
    return 0;
}

// The writer's work, logged line by line: "B id" before an operation, then
// "L id value letters writes" (added or rewritten) or "D id writes" once the
// engine acknowledged it, with the count of the engine's writes so far.
class Writer {
  public:
    Writer(EngineInstance& inst, unsigned seed, std::FILE* log, const long* writes)
        : inst_(inst), random_(seed), log_(log), writes_(writes) {}

    int Step() {
        const std::uint32_t pick = random_() % 10;
        if (live_.size() < 4 || pick < 5) return Add();
        auto it = live_.begin();
        std::advance(it, static_cast<long>(random_() % live_.size()));
        return pick < 8 ? Rewrite(it->first) : Delete(it->first);
    }

  private:
    Row NewRow() {
        Row row;
        row.value = random_() % 6;  // few values: the duplicates crowd together
        for (int i = 0; i < kLetters; ++i) row.letters += static_cast<char>('A' + random_() % 8);
        return row;
    }
    void Begin(std::uint32_t id) {
        std::fprintf(log_, "B %u\n", id);
        std::fflush(log_);
    }
    void Done(std::uint32_t id, const Row* row) {
        if (row) {
            std::fprintf(log_, "L %u %u %s %ld\n", id, row->value, row->letters.c_str(), *writes_);
        } else {
            std::fprintf(log_, "D %u %ld\n", id, *writes_);
        }
        std::fflush(log_);
    }
    int Find(std::uint32_t id) {
        std::vector<std::uint8_t> buffer(kLength);
        return ReadIsamKeyed(inst_, kIds, IdKey(id).data(), kFindEqual, buffer.data()) == 0 ? 0
                                                                                            : 20;
    }
    int Add() {
        const std::uint32_t id = ++lastId_;
        const Row row = NewRow();
        Begin(id);
        auto r = Record(id, row);
        if (AddIsamRecord(inst_, kData, r.data(), kIsamUnlockAfterAdd) != 0) return 10;
        live_[id] = row;
        Done(id, &row);
        return 0;
    }
    int Rewrite(std::uint32_t id) {
        const Row row = NewRow();
        Begin(id);
        if (Find(id) != 0) return 21;
        const auto r = Record(id, row);
        if (RewriteIsamRecord(inst_, kData, r.data(), kIsamUnlockAfterRewrite) != 0) return 30;
        live_[id] = row;
        Done(id, &row);
        return 0;
    }
    int Delete(std::uint32_t id) {
        Begin(id);
        if (Find(id) != 0) return 22;
        if (DeleteIsamRecord(inst_, kData) != 0) return 40;
        live_.erase(id);
        Done(id, nullptr);
        return 0;
    }

    EngineInstance& inst_;
    std::mt19937 random_;
    std::FILE* log_;
    const long* writes_;
    std::map<std::uint32_t, Row> live_;
    std::uint32_t lastId_ = 0;
};

// The child: an engine of its own on the exclusive files. With `killAt` it
// stops before that write of the engine, tells the parent and waits to be
// killed; without, it runs `operations` and exits.
int RunWriter(testsupport::ChildProcess& self, int sectors, unsigned seed, long killAt,
              int operations) {
    if (IsamInit(16, 16, sectors) != 0) return 90;
    EngineInstance& inst = *GetThreadInstance();
    if (OpenSet(kModeExclusive) != 0) return 91;
    if (DefineIsamFile(inst, Definition()) != 0) return 92;
    std::FILE* log = std::fopen(kLog, "w");
    if (!log) return 93;
    long writes = 0;
    SetWriteFault([&] {
        if (++writes == killAt) {
            self.TellParent('k');
            self.HearParent();  // killed meanwhile
        }
    });
    Writer writer(inst, seed, log, &writes);
    for (int i = 0; killAt > 0 || i < operations; ++i) {
        const int rc = writer.Step();
        if (rc != 0) return rc;
    }
    SetWriteFault(nullptr);
    std::fclose(log);
    return 0;
}

// What the log says: the records acknowledged live and deleted, the record of
// an operation under way (0: none), and the writes done after each operation.
struct Acknowledged {
    std::map<std::uint32_t, Row> live;
    std::set<std::uint32_t> deleted;
    std::uint32_t underWay = 0;
    std::vector<long> writesAfter;
};

Acknowledged ReadLog() {
    Acknowledged a;
    std::ifstream in(kLog);
    std::string what;
    while (in >> what) {
        std::uint32_t id = 0;
        long writes = 0;
        in >> id;
        if (what == "B") {
            a.underWay = id;
            continue;
        }
        if (what == "L") {
            Row row;
            in >> row.value >> row.letters;
            a.live[id] = row;
        } else {
            a.live.erase(id);
            a.deleted.insert(id);
        }
        in >> writes;
        a.writesAfter.push_back(writes);
        a.underWay = 0;
    }
    return a;
}

std::string Lines(const std::vector<std::string>& faults) {
    std::ostringstream out;
    for (const auto& f : faults) out << f << "\n";
    return out.str();
}

class CrashTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        FillIsamFileParameters(&parameters, def, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        SetWriteFault(nullptr);
        EngineTest::TearDown();
    }
    void CloseAll() { ASSERT_EQ(CallEngine(kFnCloseAllFiles, 0), 0); }

    // Fresh empty files; the engine stopped again (the writer starts its own).
    void MakeFiles(int sectors) {
        for (const char* name : {"c.dat", "c.idx", "c2.idx", kLog, kStatusLogName}) {
            std::remove(PathOf(name).c_str());
        }
        Start(16, sectors);
        ASSERT_EQ(CreateIsamFileSet(parameters), 0);
        CloseAll();
        ASSERT_EQ(StopEngine(), 0);
    }

    // Both walks of every index end without an error, meet the same keys,
    // and reach every acknowledged record (its keys and its bytes); no
    // acknowledged deletion is back.
    void ExpectWalksWhole(const Acknowledged& a, const std::string& when) {
        std::vector<std::set<Key>> keys(3);
        for (int i = 0; i < 3; ++i) {
            const int file = kIds + i;
            Key key(static_cast<std::size_t>(kKeyLengths[i]));
            std::vector<Key> forward;
            for (std::uint32_t at = FindFirstKey(file, key.data());
                 at != 0 && forward.size() < kMostKeys;
                 at = FindKeyAfter(file, key.data(), key.data())) {
                forward.push_back(key);
            }
            EXPECT_EQ(EngineErrorCode(), 0) << when << ": forward walk of " << file;
            std::vector<Key> backward;
            for (std::uint32_t at = FindLastKey(file, key.data());
                 at != 0 && backward.size() < kMostKeys;
                 at = FindKeyBefore(file, key.data(), key.data())) {
                backward.push_back(key);
            }
            EXPECT_EQ(EngineErrorCode(), 0) << when << ": backward walk of " << file;
            std::reverse(backward.begin(), backward.end());
            EXPECT_EQ(forward, backward) << when << ": the walks of " << file;
            keys[static_cast<std::size_t>(i)].insert(forward.begin(), forward.end());
        }
        int missing = 0;
        for (const auto& [id, row] : a.live) {
            if (id == a.underWay) continue;
            const std::uint32_t at = FindEqualKey(kIds, IdKey(id).data());
            std::vector<std::uint8_t> record(kLength);
            const bool whole = keys[0].count(IdKey(id)) && at != 0 &&
                               ReadRecordAt(kData, at, record.data()) == 0 &&
                               record == Record(id, row) && keys[1].count(ValueKey(id, row, at)) &&
                               keys[2].count(NameKey(id, row));
            if (!whole && ++missing <= 5) ADD_FAILURE() << when << ": record " << id;
        }
        for (std::uint32_t id : a.deleted) {
            if (id != a.underWay && keys[0].count(IdKey(id)) && ++missing <= 5) {
                ADD_FAILURE() << when << ": deleted record " << id << " is back";
            }
        }
        EXPECT_EQ(missing, 0) << when;
    }

    // One writer killed before its write `killAt`; the files checked as it
    // left them, rebuilt (the whole file set, or only the indexes from the
    // data file as it was left), and checked again.
    void KillAndCheck(int sectors, unsigned seed, long killAt, bool wholeSet = true) {
        SCOPED_TRACE("node sectors " + std::to_string(sectors) + ", seed " + std::to_string(seed) +
                     ", killed before write " + std::to_string(killAt));
        MakeFiles(sectors);
        {
            testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
                return RunWriter(self, sectors, seed, killAt, 0);
            });
            ASSERT_EQ(writer.Hear(), 'k') << "writer ended with " << writer.Wait();
            writer.Kill();
        }
        const Acknowledged a = ReadLog();
        Start(16, sectors);
        EXPECT_EQ(OpenSet(kModeExclusive), kNotClosedCleanly);
        ASSERT_EQ(OpenSet(kModeAcceptUnclean), 0);
        ExpectWalksWhole(a, "killed");
        CloseAll();
        Console console;
        if (wholeSet) {
            ASSERT_EQ(RebuildIsamFileSet(parameters), 0) << console.Output();
            ASSERT_EQ(OpenSet(kModeExclusive), 0);
        } else {
            ASSERT_EQ(OpenFileNumber(kData, "c.dat", kModeAcceptUnclean), 0);
            ASSERT_EQ(RebuildIsamIndexes(parameters, IndexRebuildForm::Exclusive), 0)
                << console.Output();
            ASSERT_EQ(OpenFileNumber(kIds, "c.idx", kModeExclusive), 0);
            ASSERT_EQ(OpenFileNumber(kNames, "c2.idx", kModeExclusive), 0);
        }
        for (int file : {kIds, kValues, kNames}) {
            const auto faults = WalkIndex(file);
            EXPECT_TRUE(faults.empty()) << "index " << file << ":\n" << Lines(faults);
        }
        ExpectWalksWhole(a, "rebuilt");
        if (wholeSet) {
            EXPECT_EQ(CountActiveRecords(kData), CountIndexEntries(kIds));
        }
        CloseAll();
        ASSERT_EQ(StopEngine(), 0);
    }

    IsamFileDefinition def = Definition();
    IsamFileParameters parameters;
};

// Kills at moments drawn at random (a fixed seed: the same draws every run),
// in 256- and 512-byte nodes; every other trial rebuilds the indexes alone.
class RandomKillTest : public CrashTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomKillTest, EveryIndexWalksWholeBeforeAndAfterTheRebuild) {
    const int sectors = GetParam();
    std::mt19937 draw(static_cast<unsigned>(sectors) * 977u);
    for (int trial = 0; trial < 8; ++trial) {
        const unsigned seed = draw();
        const long killAt = 100 + static_cast<long>(draw() % 2500);
        KillAndCheck(sectors, seed, killAt, trial % 2 == 0);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(NodeSizes, RandomKillTest, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param * 128); });

// The operations with the most writes among the first 150 (splits at several
// levels and in several indexes), each killed before every one of its writes
// in turn: a kill between any two writes of a split leaves whole walks. One
// case an operation (the largest, the second, the third), so that the
// entries share them out.
class LargestOperationKillTest : public CrashTest, public ::testing::WithParamInterface<int> {};

TEST_P(LargestOperationKillTest, AKillBeforeEveryWriteLeavesWholeWalks) {
    constexpr int kSectors = 2;
    constexpr unsigned kSeed = 4242;
    const std::size_t rank = static_cast<std::size_t>(GetParam());
    MakeFiles(kSectors);
    {
        testsupport::ChildProcess dry([](testsupport::ChildProcess& self) {
            return RunWriter(self, kSectors, kSeed, 0, 150);
        });
        ASSERT_EQ(dry.Wait(), 0);
    }
    const Acknowledged a = ReadLog();
    ASSERT_EQ(a.writesAfter.size(), 150u);
    std::vector<std::size_t> order;
    for (std::size_t i = 1; i < a.writesAfter.size(); ++i) order.push_back(i);
    auto writes = [&](std::size_t i) { return a.writesAfter[i] - a.writesAfter[i - 1]; };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return writes(x) > writes(y); });
    const std::size_t op = order[rank];
    // a split writes its two nodes, a neighbour, a parent and headers
    EXPECT_GE(writes(op), 8) << op;
    for (long killAt = a.writesAfter[op - 1] + 1; killAt <= a.writesAfter[op]; ++killAt) {
        KillAndCheck(kSectors, kSeed, killAt);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranks, LargestOperationKillTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) {
                             return "Largest" + std::to_string(info.param + 1);
                         });

}  // namespace
}  // namespace isam::test
