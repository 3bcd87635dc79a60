// A durable change holds its writes until its commit is synced: the files'
// existing bytes are written only after every log entry written before
// them has reached the disk, and a change syncs one file, the first file's
// log, once; the files wait for the checkpoint (a close), which syncs each
// once before the log is let go (the system's own record of the writes and
// syncs, counted). A
// checked file, which the whole-file check mends after a power cut, syncs
// nothing. A kill-safe file syncs its kept log once before the first write
// of each stretch since its checkpoint, whoever else changes it between,
// and a handle closed for the open-file limit is checkpointed as at a close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/isam/file_header.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "tests/isam/change_files.h"
#include "tests/isam/engine_fixture.h"
#include "tests/isam/index_walk.h"
#include "tests/support/testsupport.h"

namespace isam::test {
namespace {

constexpr const char* kNames[] = {"k.dat", "k.idx", "k.dat.undo", "k.idx.undo"};

// The lock tries of the tests whose processes meet at a shared redo run:
// the wait is a guard against a hang only (about 30 s at the fixture's
// 1 ms pauses). A checkpoint holds the change lock through its syncs, which
// at a busy machine's load outlast the fixture's few tries: a change or a
// read refused then would fail the test for the machine's speed.
constexpr int kGuardedLockRetries = 30000;

std::vector<std::uint8_t> Filled(std::size_t length, std::uint32_t id) {
    std::vector<std::uint8_t> bytes(length, static_cast<std::uint8_t>('a' + id % 26));
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (24 - 8 * i));
    return bytes;
}

int Add(std::uint32_t id) {
    const int files[] = {kData, kKeys};
    int rc = BeginFileChange(files, 2);
    if (rc != 0) return rc;
    const std::uint32_t at = AllocateRecord(kData);
    rc = at == 0 ? EngineErrorCode() : WriteRecordAt(kData, at, Filled(kLength, id).data());
    if (rc == 0) rc = InsertIndexKey(kKeys, Filled(kKeyLength, id).data(), at, 0);
    const int ended = EndFileChange();
    return rc != 0 ? rc : ended;
}

// The engine started and both files opened shared, in the kill-safe mode
// unless `safe` is false: how each process of these tests opens them.
bool OpenBothShared(bool safe = true) {
    if (StartEngine(16, 16, 2) != 0 || OpenFileNumber(kData, "k.dat", kModeShared) != 0 ||
        OpenFileNumber(kKeys, "k.idx", kModeShared) != 0)
        return false;
    return !safe || (SetChangeMode(kData, ChangeMode::Whole) == 0 &&
                     SetChangeMode(kKeys, ChangeMode::Whole) == 0);
}

// The writer of the tests that read beside a shared redo run: adds each
// batch of ids in turn, says 'a' after each and goes on when told 'a', then
// closes the files; 0, or 80-83 for the step that failed.
int AddInBatches(testsupport::ChildProcess& self, std::initializer_list<std::uint32_t> batches) {
    if (!OpenBothShared(true)) return 80;
    std::uint32_t id = 0;
    for (const std::uint32_t batch : batches) {
        for (std::uint32_t i = 0; i < batch; ++i)
            if (Add(++id) != 0) return 81;
        self.TellParent('a');
        if (self.HearParent() != 'a') return 82;
    }
    if (CloseFileNumber(kData) != 0 || CloseFileNumber(kKeys) != 0) return 83;
    return 0;
}

// The batches of the writer beside which the reader tests read: the first
// added before the reader looks, the second once it has.
constexpr std::uint32_t kFirstBatch = 12;
constexpr std::uint32_t kSecondBatch = 2;

// That writer, started: it says 'a' once its first batch is added.
testsupport::ChildProcess StartBatchWriter() {
    return testsupport::ChildProcess([](testsupport::ChildProcess& self) {
        return AddInBatches(self, {kFirstBatch, kSecondBatch});
    });
}

// A second shared data file of the tests that change two data files
// together: "o.dat", file number `kOtherData`.
constexpr int kOtherData = 2;

// Makes "o.dat" with two records of id 1, `places` their places.
void MakeOtherDataFile(std::uint32_t (&places)[2]) {
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(MakeDataFile(kOtherData, "o.dat", kLength, 0, kModeExclusive), 0);
    for (std::uint32_t& at : places) {
        at = AllocateRecord(kOtherData);
        ASSERT_NE(at, 0u);
        ASSERT_EQ(WriteRecordAt(kOtherData, at, Filled(kLength, 1).data()), 0);
    }
    ASSERT_EQ(CloseFileNumber(kOtherData), 0);
    ASSERT_EQ(StopEngine(), 0);
}

// "o.dat" opened shared in the kill-safe mode.
bool OpenOtherShared() {
    return OpenFileNumber(kOtherData, "o.dat", kModeShared) == 0 &&
           SetChangeMode(kOtherData, ChangeMode::Whole) == 0;
}

// One change of the first data file and "o.dat" together that writes the
// records of "o.dat" at `places` as id `id`: 0, or 1 when a step failed.
int WriteBoth(std::span<const std::uint32_t> places, std::uint32_t id) {
    const int both[] = {kData, kOtherData};
    if (BeginFileChange(both, 2) != 0) return 1;
    int rc = 0;
    for (const std::uint32_t at : places)
        if (WriteRecordAt(kOtherData, at, Filled(kLength, id).data()) != 0) rc = 1;
    return EndFileChange() != 0 ? 1 : rc;
}

// Whether "o.dat" reads its records at `places` as the set's change of
// `WriteBoth(places, 2)` wrote them.
bool ReadsTheSet(std::span<const std::uint32_t> places) {
    for (const std::uint32_t at : places) {
        std::vector<std::uint8_t> record(kLength);
        if (ReadRecordAt(kOtherData, at, record.data()) != 0 || record != Filled(kLength, 2))
            return false;
    }
    return true;
}

// A writer of the set's files that opens them and says 'o'; told 'c', it
// writes the records of "o.dat" at `places` as id 2 in one change with the
// first data file, adds id 7, says 'p', and waits to be killed.
testsupport::ChildProcess::Body SetWriterToBeKilled(std::span<const std::uint32_t> places) {
    return [places](testsupport::ChildProcess& self) {
        if (!OpenBothShared() || !OpenOtherShared()) return 80;
        self.TellParent('o');
        if (self.HearParent() != 'c' || WriteBoth(places, 2) != 0 || Add(7) != 0) return 81;
        self.TellParent('p');
        self.HearParent();  // killed here
        return 82;
    };
}

// A writer process of both files: at each 'a' from its parent it adds the
// next `batch` records (ids from 1 on), at each 'f' it checks that it finds
// the key of id `others` another process added, and answers with the same
// byte; at 'q' it closes the files. It answers 'a' first.
testsupport::ChildProcess::Body BatchWriter(std::uint32_t batch, std::uint32_t others) {
    return [batch, others](testsupport::ChildProcess& self) {
        if (!OpenBothShared()) return 80;
        std::uint32_t id = 0;
        for (char told = 'a'; told != 'q'; told = self.HearParent()) {
            if (told == 'f' && FindEqualKey(kKeys, Filled(kKeyLength, others).data()) == 0)
                return 81;
            for (std::uint32_t i = 0; told == 'a' && i < batch; ++i)
                if (Add(++id) != 0) return 82;
            self.TellParent(told);
        }
        return CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0 ? 0 : 83;
    };
}

// A writer of the files (and of "o.dat" with `other`) that, once this
// process has opened its own (`openHere`), makes `change` (0 when done),
// then begins a change of the data file with file `second` and is killed
// there: their change marks left, its last change in the data file's run.
void WriterKilledInItsNextChange(bool other, const std::function<int()>& change, int second,
                                 const std::function<void()>& openHere) {
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared() || (other && !OpenOtherShared())) return 80;
        self.TellParent('o');
        if (self.HearParent() != 'c' || change() != 0) return 81;
        const int both[] = {kData, second};
        if (BeginFileChange(both, 2) != 0) return 82;
        self.TellParent('m');
        self.HearParent();  // killed here
        return 83;
    });
    ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
    ASSERT_NO_FATAL_FAILURE(openHere());
    writer.Tell('c');
    ASSERT_EQ(writer.Hear(), 'm') << "the writer ended with " << writer.Wait();
    writer.Kill();
}

struct Event {
    platform::FileEvent::Kind kind;
    int file;  // index into kNames
    std::uint64_t offset;
    std::uint64_t length;
    int add;
};

class HeldWritesTest : public EngineTest {
  protected:
    // The data file and its index, made and opened shared, in nodes of
    // `sectors` x 128 bytes (256: the adds split).
    void OpenSharedFiles(int sectors = 2) {
        Start(16, sectors);
        ASSERT_EQ(MakeDataFile(kData, "k.dat", kLength, 0, kModeExclusive), 0);
        ASSERT_EQ(MakeIndexFile(kKeys, "k.idx", kKeyLength, 0, 0, 0, 0, kModeExclusive), 0);
        ASSERT_EQ(CloseFileNumber(kData), 0);
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
        ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
        ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeShared), 0);
    }
    // The files made as above, closed, and the engine stopped: a process
    // forked now holds nothing of this one's.
    void MakeSharedFilesForOthers() {
        ASSERT_NO_FATAL_FAILURE(OpenSharedFiles());
        ASSERT_EQ(CloseFileNumber(kData), 0);
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
        ASSERT_EQ(StopEngine(), 0);
    }
    // The same with shared redo runs on, and lock waits as a guard only.
    void MakeSharedRedoFilesForOthers() {
        Settings().sharedRedo = true;
        Settings().lockRetries = kGuardedLockRetries;
        MakeSharedFilesForOthers();
    }
    // The files of a set of two data files (and the first one's index) made
    // anew, as `MakeSharedRedoFilesForOthers` and `MakeOtherDataFile` make them.
    // `redo` false: the files for the in-place form.
    void MakeSetFilesForOthersAgain(std::uint32_t (&places)[2], bool redo = true) {
        for (const char* name : kNames) std::remove(PathOf(name).c_str());
        for (const char* name : {"o.dat", "o.dat.undo"}) std::remove(PathOf(name).c_str());
        Settings().sharedRedo = redo;
        if (redo) {
            ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
        } else {
            Settings().lockRetries = kGuardedLockRetries;
            ASSERT_NO_FATAL_FAILURE(MakeSharedFilesForOthers());
        }
        ASSERT_NO_FATAL_FAILURE(MakeOtherDataFile(places));
    }
    // The key of each id from `first` to `last` finds its record, whole.
    void ExpectAdded(std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t id = first; id <= last; ++id) {
            const std::uint32_t at = FindEqualKey(kKeys, Filled(kKeyLength, id).data());
            std::vector<std::uint8_t> record(kLength);
            ASSERT_NE(at, 0u) << id;
            ASSERT_EQ(ReadRecordAt(kData, at, record.data()), 0);
            EXPECT_EQ(record, Filled(kLength, id)) << id;
        }
    }
    // After every process of a set's run has ended: the other data file
    // opened alone, then with the first and its index, holds the set's
    // records at `places` as id 2, the key of id 7 finds its record,
    // `alsoHeld` holds (every file open), the index walks whole, and an
    // open alone asks for no check.
    void ExpectTheSetsChangesKept(const std::uint32_t (&places)[2],
                                  const std::function<void()>& alsoHeld) {
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        ASSERT_TRUE(OpenOtherShared());
        EXPECT_TRUE(ReadsTheSet(places)) << "the other data file opened alone";
        ASSERT_EQ(CloseFileNumber(kOtherData), 0);
        ASSERT_EQ(StopEngine(), 0);
        ASSERT_TRUE(OpenBothShared());
        ASSERT_TRUE(OpenOtherShared());
        EXPECT_TRUE(ReadsTheSet(places));
        ASSERT_NO_FATAL_FAILURE(ExpectAdded(7, 7));
        ASSERT_NO_FATAL_FAILURE(alsoHeld());
        EXPECT_TRUE(WalkIndex(kKeys).empty());
        ASSERT_EQ(StopEngine(), 0);
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        for (const auto& [file, name] :
             {std::pair{kData, "k.dat"}, std::pair{kKeys, "k.idx"}, std::pair{kOtherData, "o.dat"}})
            EXPECT_EQ(OpenFileNumber(file, name, kModeExclusive), 0)
                << name << ": a check asked for";
        ASSERT_EQ(StopEngine(), 0);
    }
    // The same files made and kept open alone (exclusively), kill-safe.
    void OpenKillSafeFilesAlone() {
        Start(16, 2);
        ASSERT_EQ(MakeDataFile(kData, "k.dat", kLength, 0, kModeExclusive), 0);
        ASSERT_EQ(MakeIndexFile(kKeys, "k.idx", kKeyLength, 0, 0, 0, 0, kModeExclusive), 0);
        ASSERT_EQ(SetChangeMode(kData, ChangeMode::Whole), 0);
        ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Whole), 0);
    }
    // Stores `word` as the commit word of "k.dat" (as a killed writer or a
    // power cut leaves it).
    void StoreCommitWord(const std::string& word) {
        std::fstream file(PathOf("k.dat"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(kCommitWordOffset);
        file.write(word.data(), static_cast<std::streamsize>(word.size()));
        ASSERT_TRUE(file.good());
    }
    // The writer told `go` makes its last change, answers `done`, and is
    // killed; the commit word it found is stored back: as a writer killed
    // after its last commit reached the log, before it was published.
    // `*lastEnd`: that commit's end.
    void KillBeforeTheLastPublish(testsupport::ChildProcess& writer, char go, char done,
                                  std::uint32_t* lastEnd) {
        const std::string published = Bytes("k.dat").substr(kCommitWordOffset, 8);
        writer.Tell(go);
        ASSERT_EQ(writer.Hear(), done) << "the writer ended with " << writer.Wait();
        *lastEnd = U32At(Bytes("k.dat"), kCommitWordOffset);
        ASSERT_GT(*lastEnd, U32At(published, 0)) << "the last change was not published";
        writer.Kill();
        ASSERT_NO_FATAL_FAILURE(StoreCommitWord(published));
    }
    // From now on, at each write to the file `name` of bytes holding
    // `record`, the commit word of "k.dat" goes into `words`.
    void RecordWordsAtWritesOf(const char* name, std::vector<std::uint8_t> record,
                               std::vector<std::string>& words) {
        platform::SetFileRecorderForTests(
            [this, name, record, &words](const platform::FileEvent& e) {
                if (e.kind == platform::FileEvent::Kind::Written && e.path.ends_with(name) &&
                    std::search(e.bytes.begin(), e.bytes.end(), record.begin(), record.end()) !=
                        e.bytes.end())
                    words.push_back(Bytes("k.dat").substr(kCommitWordOffset, 8));
            });
    }
    // The recording ended: each of `words` (one at least) says a checkpoint
    // under way that names the commits up to `end` (a killed writer's last,
    // unpublished, among them), and the word now the next even generation
    // with no commits.
    void ExpectFramed(const std::vector<std::string>& words, std::uint32_t end) {
        platform::SetFileRecorderForTests(nullptr);
        ASSERT_FALSE(words.empty()) << "the run was not written in place";
        const std::string after = Bytes("k.dat").substr(kCommitWordOffset, 8);
        EXPECT_EQ(U32At(after, 0), 0u);
        EXPECT_EQ(U32At(after, 4) % 2, 0u);
        for (const std::string& word : words) {
            EXPECT_EQ(U32At(word, 4) % 2, 1u) << "no checkpoint under way said";
            EXPECT_EQ(U32At(word, 0), end) << "the dead writer's commit not published";
        }
    }
    // A set's kill case: `body(killAt, places)` runs on a set's files made
    // anew, first whole (`killAt` 0), writing the count of the writes it
    // would be killed before into the file `counted`; then killed before
    // the first, the middle one and the last two of them
    // (TEKRA_EXHAUSTIVE_KILLS=1: every one).
    void KilledAtEachWrite(const char* counted,
                           const std::function<void(int, std::uint32_t (&)[2])>& body) {
        const bool exhaustive = std::getenv("TEKRA_EXHAUSTIVE_KILLS") != nullptr;
        std::vector<int> kills{0};  // 0: the run that counts the writes
        for (std::size_t k = 0; k < kills.size(); ++k) {
            const int killAt = kills[k];
            SCOPED_TRACE(killAt == 0 ? std::string("run whole")
                                     : "killed before write " + std::to_string(killAt));
            std::uint32_t places[2] = {};
            ASSERT_NO_FATAL_FAILURE(MakeSetFilesForOthersAgain(places));
            ASSERT_NO_FATAL_FAILURE(body(killAt, places));
            if (killAt != 0) continue;
            int writes = 0;
            std::ifstream(PathOf(counted)) >> writes;
            ASSERT_GT(writes, 2) << "too few writes";
            for (int w = 1; w <= writes; ++w)
                if (exhaustive || w == 1 || w == writes / 2 || w >= writes - 1) kills.push_back(w);
        }
    }
    void TearDown() override {
        platform::SetFileRecorderForTests(nullptr);
        platform::SetFilesAsRemoteForTests(false);
        platform::SetBootIdForTests("");
        EngineTest::TearDown();
    }
};

TEST_F(HeldWritesTest, ADurableAddSyncsItsCommitOnceBeforeAnyByteItCoversIsWritten) {
    ASSERT_NO_FATAL_FAILURE(OpenSharedFiles());
    ASSERT_EQ(SetChangeMode(kData, ChangeMode::Durable), 0);
    ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Durable), 0);
    for (std::uint32_t id = 1; id <= 4; ++id) ASSERT_EQ(Add(id), 0);

    std::uint64_t size[2] = {testsupport::ReadFileBytes(PathOf("k.dat")).size(),
                             testsupport::ReadFileBytes(PathOf("k.idx")).size()};
    std::vector<Event> events;
    int add = 0;
    platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
        const std::string name = e.path.substr(e.path.rfind('/') + 1);
        for (int f = 0; f < 4; ++f) {
            if (name == kNames[f]) events.push_back({e.kind, f, e.offset, e.bytes.size(), add});
        }
    });
    constexpr int kAdds = 12;
    for (add = 0; add < kAdds; ++add) ASSERT_EQ(Add(100 + static_cast<std::uint32_t>(add)), 0);
    platform::SetFileRecorderForTests(nullptr);

    bool logUnsynced[2] = {false, false};
    std::map<int, std::map<int, int>> syncs;  // add -> file -> syncs
    for (const Event& e : events) {
        using Kind = platform::FileEvent::Kind;
        if (e.file >= 2) {
            if (e.kind == Kind::Written) logUnsynced[e.file - 2] = true;
            if (e.kind == Kind::Synced) logUnsynced[e.file - 2] = false;
        }
        if (e.kind == Kind::Synced) ++syncs[e.add][e.file];
        if (e.file >= 2 || e.kind != Kind::Written) continue;
        const bool newSpace = e.offset >= size[e.file];
        size[e.file] = std::max(size[e.file], e.offset + e.length);
        // The change mark (header byte 117) and the node sequence behind it
        // (both words: the second frames each node write) are no bytes a
        // log covers.
        if (newSpace || (e.offset == 117 && e.length == 1) ||
            ((e.offset == kNodeSequenceOffset || e.offset == kLoneWriteSequenceOffset) &&
             e.length == 4)) {
            continue;
        }
        EXPECT_FALSE(logUnsynced[0] || logUnsynced[1])
            << "add " << e.add << ": " << kNames[e.file] << " written at " << e.offset
            << " before the log entries written before it were synced";
    }
    for (int a = 0; a < kAdds; ++a) {
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(syncs[a][f], f == 2 ? 1 : 0) << "add " << a << ": syncs of " << kNames[f];
    }
    EXPECT_EQ(CountIndexEntries(kKeys), 4u + kAdds);
    EXPECT_TRUE(WalkIndex(kKeys).empty());

    // The close checkpoints: each file synced once, then the log let go.
    events.clear();
    add = 0;
    platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
        const std::string name = e.path.substr(e.path.rfind('/') + 1);
        for (int f = 0; f < 4; ++f) {
            if (name == kNames[f] && e.kind == platform::FileEvent::Kind::Synced)
                events.push_back({e.kind, f, 0, 0, add++});
        }
    });
    ASSERT_EQ(CloseFileNumber(kKeys), 0);
    ASSERT_EQ(CloseFileNumber(kData), 0);
    platform::SetFileRecorderForTests(nullptr);
    std::vector<int> order;
    for (const Event& e : events) order.push_back(e.file);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::set<int>(order.begin(), order.begin() + 2), (std::set<int>{0, 1}));
    EXPECT_EQ(order[2], 2) << "the log let go after the files reached the disk";
    EXPECT_EQ(std::count(order.begin(), order.end(), 2), 1);
}

// The entries of a kept log's run, as its header's sequence numbers them.
struct LogEntry {
    std::uint32_t file = 0;
    std::uint32_t position = 0;
    std::size_t length = 0;
};
std::vector<LogEntry> RunEntries(const std::string& log) {
    std::vector<LogEntry> entries;
    constexpr std::size_t kHead = 20;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(log.data());
    if (log.size() < 32) return entries;
    const std::uint32_t sequence = GetU32(bytes + 8);
    for (std::size_t at = 32; at + kHead <= log.size();) {
        const std::size_t length = GetU32(bytes + at + 4);
        if (GetU32(bytes + at) != sequence || at + kHead + length > log.size()) break;
        entries.push_back({GetU32(bytes + at + 12), GetU32(bytes + at + 8), length});
        at += kHead + length;
    }
    return entries;
}

// A durable add saves none of the bytes its writes replace (they wait for
// its commit, which alone recovers it), and commits of a node only the
// stretches its key altered: its log takes far fewer bytes than its writes
// (2048-byte nodes).
TEST_F(HeldWritesTest, ADurableAddCommitsOnlyTheBytesItAltered) {
    ASSERT_NO_FATAL_FAILURE(OpenSharedFiles(16));
    ASSERT_EQ(SetChangeMode(kData, ChangeMode::Durable), 0);
    ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Durable), 0);
    std::uint64_t written = 0;
    platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
        const std::string name = e.path.substr(e.path.rfind('/') + 1);
        if (e.kind == platform::FileEvent::Kind::Written && (name == "k.dat" || name == "k.idx"))
            written += e.bytes.size();
    });
    constexpr std::uint32_t kAdds = 24;
    for (std::uint32_t id = 1; id <= kAdds; ++id) ASSERT_EQ(Add(id), 0);
    platform::SetFileRecorderForTests(nullptr);

    constexpr std::uint32_t kRedo = 0x80000000u;
    constexpr std::uint32_t kCommit = 0xFFFFFFFDu;
    std::uint64_t redone = 0;
    int saved = 0;
    int commits = 0;
    for (const LogEntry& e : RunEntries(Bytes("k.dat.undo"))) {
        if (e.file == kCommit) ++commits;
        if (e.file < kRedo) ++saved;
        if (e.file >= kRedo && e.file < kCommit) redone += e.length;
    }
    EXPECT_EQ(commits, static_cast<int>(kAdds));
    EXPECT_EQ(saved, 0) << "saved bytes of a change that let no write go early";
    EXPECT_LT(redone * 4, written) << redone << " bytes committed for " << written << " written";
    EXPECT_EQ(CountIndexEntries(kKeys), kAdds);
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// A durable change that must wait for a lock lets its held writes go first
// (no process waits on a lock byte it holds for them): the bytes they
// replace reach its log before them, and a writer killed before its commit
// is undone by the next one.
TEST_F(HeldWritesTest, ADurableChangeThatLetsItsWritesGoBeforeItsCommitIsUndoneIfItDies) {
    ASSERT_NO_FATAL_FAILURE(OpenSharedFiles());
    ASSERT_EQ(SetChangeMode(kData, ChangeMode::Durable), 0);
    ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Durable), 0);
    for (std::uint32_t id = 1; id <= 2; ++id) ASSERT_EQ(Add(id), 0);
    const std::uint32_t first = FindEqualKey(kKeys, Filled(kKeyLength, 1).data());
    const std::uint32_t second = FindEqualKey(kKeys, Filled(kKeyLength, 2).data());
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(CloseFileNumber(kKeys), 0);
    ASSERT_EQ(CloseFileNumber(kData), 0);
    ASSERT_EQ(StopEngine(), 0);  // nothing held when the others fork
    auto open = [] {
        return StartEngine(16, 16, 2) == 0 && OpenFileNumber(kData, "k.dat", kModeShared) == 0 &&
               OpenFileNumber(kKeys, "k.idx", kModeShared) == 0 &&
               SetChangeMode(kData, ChangeMode::Durable) == 0 &&
               SetChangeMode(kKeys, ChangeMode::Durable) == 0;
    };
    testsupport::ChildProcess holder([&](testsupport::ChildProcess& self) {
        if (!open() || SetRecordLock(kData, kLockModeWait, second) != 0) return 80;
        self.TellParent('h');
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(holder.Hear(), 'h') << "the holder ended with " << holder.Wait();
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!open()) return 81;
        const int files[] = {kData, kKeys};
        if (BeginFileChange(files, 2) != 0 || SetRecordLock(kData, kLockModeWait, first) != 0 ||
            WriteRecordAt(kData, first, Filled(kLength, 901).data()) != 0 ||
            RemoveIndexKey(kKeys, Filled(kKeyLength, 1).data(), first) != 0 ||
            SetRecordLock(kData, kLockModeRelease, first) != 0)
            return 82;
        // Its writes are in the files when the lock's wait begins: killed there.
        FirstPauseProbe clock;
        clock.onFirstPause = [&] {
            self.TellParent('w');
            self.HearParent();
        };
        platform::SetClock(&clock);
        SetRecordLock(kData, kLockModeWait, second);
        return 83;
    });
    ASSERT_EQ(writer.Hear(), 'w') << "the writer ended with " << writer.Wait();
    const std::string data = Bytes("k.dat");
    ASSERT_GE(data.size(), first + kLength);
    EXPECT_EQ(data.substr(first, kLength),
              std::string(reinterpret_cast<const char*>(Filled(kLength, 901).data()), kLength))
        << "the change's write waited for its commit";
    writer.Kill();
    holder.Tell();
    EXPECT_EQ(holder.Wait(), 0);

    ASSERT_TRUE(open());
    std::vector<std::uint8_t> record(kLength);
    ASSERT_EQ(ReadRecordAt(kData, first, record.data()), 0);
    EXPECT_EQ(record, Filled(kLength, 1)) << "the dead writer's change was not undone";
    EXPECT_EQ(FindEqualKey(kKeys, Filled(kKeyLength, 1).data()), first);
    EXPECT_EQ(CountIndexEntries(kKeys), 2u);
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// Files opened alone, kill-safe: between two checkpoints nothing is synced
// and none of the files' existing bytes past their headers' bookkeeping is
// written (the changes' writes are kept, read back over the files); the
// checkpoint syncs the data file's log before the first such write, then
// the files, then lets the log go. What was kept reads back before it.
TEST_F(HeldWritesTest, AKillSafeChangeOfFilesOpenedAloneWritesTheFilesOnlyAtTheCheckpoint) {
    ASSERT_NO_FATAL_FAILURE(OpenKillSafeFilesAlone());
    constexpr int kEvery = 10;
    Settings().checkpointChanges = kEvery;
    std::vector<Event> events;
    int add = 0;
    // Each write of the files' existing bytes (new space goes at once).
    std::uint64_t size[2] = {testsupport::ReadFileBytes(PathOf("k.dat")).size(),
                             testsupport::ReadFileBytes(PathOf("k.idx")).size()};
    platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
        const std::string name = e.path.substr(e.path.rfind('/') + 1);
        for (int f = 0; f < 4; ++f) {
            if (name != kNames[f]) continue;
            const bool existing = f < 2 && e.offset < size[f];
            if (f < 2) size[f] = std::max<std::uint64_t>(size[f], e.offset + e.bytes.size());
            if (f >= 2 || existing) events.push_back({e.kind, f, e.offset, e.bytes.size(), add});
        }
    });
    constexpr int kAdds = 2 * kEvery + 5;
    for (add = 0; add < kAdds; ++add) ASSERT_EQ(Add(static_cast<std::uint32_t>(add + 1)), 0);
    platform::SetFileRecorderForTests(nullptr);
    // Five adds kept, not in the files yet: read over them.
    EXPECT_EQ(CountIndexEntries(kKeys), static_cast<std::uint64_t>(kAdds));
    EXPECT_TRUE(WalkIndex(kKeys).empty());
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds));
    using Kind = platform::FileEvent::Kind;
    // The checkpoint's writes of the files come after the log's sync, and
    // before the files' syncs and the letting go.
    std::map<int, std::vector<std::string>> order;  // add -> what it did, in turn
    for (const Event& e : events) {
        if (e.kind == Kind::Synced) order[e.add].push_back(std::string("sync ") + kNames[e.file]);
        // Past the headers' bookkeeping, which goes at once (records
        // added one after another are written together, from the first).
        const bool body = e.kind == Kind::Written && e.file < 2 && e.offset + e.length > 256;
        if (body && (order[e.add].empty() || order[e.add].back() != "write files"))
            order[e.add].push_back("write files");
    }
    for (int a = 0; a < kAdds; ++a) {
        SCOPED_TRACE("add " + std::to_string(a + 1));
        const std::vector<std::string> none;
        const auto& did = order.count(a) ? order[a] : none;
        if (a % kEvery != kEvery - 1) {
            // The run's pointer of the index to the data file's log is
            // synced at the run's first change, before any write it covers.
            for (const std::string& step : did) EXPECT_EQ(step, "sync k.idx.undo");
            continue;
        }
        const std::vector<std::string> expected = {
            "sync k.dat.undo", "write files",     "sync k.dat",     "write files",
            "sync k.idx",      "sync k.dat.undo", "sync k.idx.undo"};
        EXPECT_EQ(did, expected);
    }
    const std::uint64_t mended = ChangesMended();
    ASSERT_EQ(CloseFileNumber(kData), 0);
    ASSERT_EQ(CloseFileNumber(kKeys), 0);
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeExclusive), 0);
    EXPECT_EQ(CountIndexEntries(kKeys), static_cast<std::uint64_t>(kAdds));
    EXPECT_EQ(ChangesMended(), mended) << "the close left a change to mend";
}

TEST_F(HeldWritesTest, ACheckedFileSyncsNothingAsItChanges) {
    ASSERT_NO_FATAL_FAILURE(OpenSharedFiles());
    int syncs = 0;
    platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
        if (e.kind == platform::FileEvent::Kind::Synced) ++syncs;
    });
    for (std::uint32_t id = 1; id <= 40; ++id) {
        const std::uint32_t at = AllocateRecord(kData);
        ASSERT_NE(at, 0u);
        ASSERT_EQ(WriteRecordAt(kData, at, Filled(kLength, id).data()), 0);
        ASSERT_EQ(InsertIndexKey(kKeys, Filled(kKeyLength, id).data(), at, 0), 0);
        // Rewritten in place: a stretch written before.
        ASSERT_EQ(WriteRecordAt(kData, at, Filled(kLength, id + 1000).data()), 0);
    }
    platform::SetFileRecorderForTests(nullptr);
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(CountIndexEntries(kKeys), 40u);
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// Two workstations rewrite a record each of a shared kill-safe file in
// turn, in place (the network folder's form; the redo form syncs nothing
// before its checkpoint): after each has written its own record once in
// the run, its rewrites sync nothing, though the other's changes come
// between.
TEST_F(HeldWritesTest, ABusyKeptLogSyncsAStretchOnceARunWhoeverChangesBetween) {
    Settings().sharedRedo = false;
    Start(16, 2);
    ASSERT_EQ(MakeDataFile(kData, "k.dat", kLength, 0, kModeExclusive), 0);
    const std::uint32_t mine = AllocateRecord(kData);
    const std::uint32_t theirs = AllocateRecord(kData);
    ASSERT_NE(mine, 0u);
    ASSERT_NE(theirs, 0u);
    ASSERT_EQ(CloseFileNumber(kData), 0);
    ASSERT_EQ(StopEngine(), 0);  // nothing held when the other forks
    auto open = [] {
        if (StartEngine(16, 16, 2) != 0 || OpenFileNumber(kData, "k.dat", kModeShared) != 0)
            return false;
        return SetChangeMode(kData, ChangeMode::Whole) == 0;
    };
    testsupport::ChildProcess other([&](testsupport::ChildProcess& self) {
        if (!open()) return 80;
        self.TellParent('o');
        for (std::uint32_t round = 1; self.HearParent() == 'w'; ++round) {
            if (WriteRecordAt(kData, theirs, Filled(kLength, 500 + round).data()) != 0) return 81;
            self.TellParent('w');
        }
        return CloseFileNumber(kData) == 0 ? 0 : 82;
    });
    ASSERT_EQ(other.Hear(), 'o') << "the other ended with " << other.Wait();
    ASSERT_TRUE(open());
    int syncs = 0;
    constexpr std::uint32_t kRounds = 6;
    for (std::uint32_t round = 1; round <= kRounds; ++round) {
        // The first round saves and syncs the record's stretch.
        if (round == 2) {
            platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
                if (e.kind == platform::FileEvent::Kind::Synced) ++syncs;
            });
        }
        ASSERT_EQ(WriteRecordAt(kData, mine, Filled(kLength, round).data()), 0);
        other.Tell('w');
        ASSERT_EQ(other.Hear(), 'w') << "the other ended with " << other.Wait();
    }
    platform::SetFileRecorderForTests(nullptr);
    EXPECT_EQ(syncs, 0) << "rewrites of a stretch synced in the run";
    other.Tell('q');
    EXPECT_EQ(other.Wait(), 0);
    std::vector<std::uint8_t> record(kLength);
    ASSERT_EQ(ReadRecordAt(kData, mine, record.data()), 0);
    EXPECT_EQ(record, Filled(kLength, kRounds));
}

// Files opened shared, kill-safe, with shared redo runs: a writer's changes
// commit to the data file's log and are published by its commit word, and
// nothing of them is written in place before the checkpoint; a reader in
// another process, open throughout, sees every published change (the first
// ones and those after), and after the writer's close (its checkpoint) the
// same changes from the files.
TEST_F(HeldWritesTest, ASharedRedoCommitIsSeenByAReaderInAnotherProcess) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    constexpr std::uint32_t kBatch = 12;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared(true)) return 80;
        self.TellParent('o');
        std::uint32_t id = 0;
        while (self.HearParent() == 'a') {
            for (std::uint32_t i = 0; i < kBatch; ++i)
                if (Add(++id) != 0) return 81;
            self.TellParent('a');
        }
        if (CloseFileNumber(kData) != 0 || CloseFileNumber(kKeys) != 0) return 82;
        return 0;
    });
    ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
    ASSERT_TRUE(OpenBothShared(false));
    constexpr std::size_t kCount = 24;  // of the data file's header lead
    const std::uint32_t countBefore = U32At(Bytes("k.dat"), kCount);
    for (std::uint32_t batch = 1; batch <= 2; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        writer.Tell('a');
        ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
        EXPECT_EQ(U32At(Bytes("k.dat"), kCount), countBefore) << "a header lead written in place";
        EXPECT_NE(U32At(Bytes("k.dat"), kCommitWordOffset), 0u) << "no commit published";
        EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{batch * kBatch});
        ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, batch * kBatch));
    }
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    // The writer's close checkpointed the run: a new generation, no commits.
    EXPECT_EQ(U32At(Bytes("k.dat"), kCommitWordOffset), 0u);
    EXPECT_EQ(U32At(Bytes("k.dat"), kCommitWordOffset + 4) % 2, 0u);
    EXPECT_NE(U32At(Bytes("k.dat"), kCount), countBefore);
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{2 * kBatch});
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, 2 * kBatch));
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// A reader that opens only the index finds the data file's shared redo run
// that holds its nodes from the index's own log: it counts every published
// key, those of a run begun after the writer's checkpoint (a new
// generation) too. Opened read-only, it takes no lock of the data file.
TEST_F(HeldWritesTest, AReaderOfTheIndexAloneSeesTheCommitsOfItsDataFilesRun) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    auto open = [] {
        return OpenFileNumber(kData, "k.dat", kModeShared) == 0 &&
               OpenFileNumber(kKeys, "k.idx", kModeShared) == 0 &&
               SetChangeMode(kData, ChangeMode::Whole) == 0 &&
               SetChangeMode(kKeys, ChangeMode::Whole) == 0;
    };
    constexpr std::uint32_t kBatch = 12;
    constexpr std::uint32_t kBatches = 3;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (StartEngine(16, 16, 2) != 0 || !open()) return 80;
        self.TellParent('o');
        std::uint32_t id = 0;
        for (char told = self.HearParent(); told == 'a' || told == 'c'; told = self.HearParent()) {
            // 'c': the run checkpointed by the close, a new one begun.
            if (told == 'c' &&
                (CloseFileNumber(kData) != 0 || CloseFileNumber(kKeys) != 0 || !open()))
                return 81;
            for (std::uint32_t i = 0; i < kBatch; ++i)
                if (Add(++id) != 0) return 82;
            self.TellParent('a');
        }
        return CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0 ? 0 : 83;
    });
    ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
    for (const int mode : {kModeShared, kModeReadOnly}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", mode), 0);
        const std::uint64_t before = CountIndexEntries(kKeys);
        for (std::uint32_t batch = 1; batch <= kBatches; ++batch) {
            SCOPED_TRACE("batch " + std::to_string(batch));
            writer.Tell(batch == kBatches ? 'c' : 'a');
            ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
            EXPECT_EQ(CountIndexEntries(kKeys), before + batch * kBatch);
        }
        EXPECT_TRUE(WalkIndex(kKeys).empty());
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
        ASSERT_EQ(StopEngine(), 0);
    }
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
}

// A key added to the shared index alone by a process that has only the
// index open, while the data file's shared redo run (another process's,
// open and idle) holds its nodes: the add writes that run in place first,
// framed by its generation, and the key outlives the writer's next changes
// and its checkpoint.
TEST_F(HeldWritesTest, AKeyAddedAloneWithoutTheDataFileOutlivesTheWritersRun) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    constexpr std::uint32_t kAdds = 6;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared()) return 80;
        for (std::uint32_t id = 1; id <= 2 * kAdds; ++id) {
            if (Add(id) != 0) return 81;
            if (id == kAdds && (self.TellParent('a'), self.HearParent() != 'b')) return 82;
        }
        self.TellParent('b');
        self.HearParent();
        return CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0 ? 0 : 83;
    });
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeShared), 0);
    ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Whole), 0);
    const std::uint32_t at = FindEqualKey(kKeys, Filled(kKeyLength, 1).data());
    ASSERT_NE(at, 0u);
    const std::vector<std::uint8_t> key = Filled(kKeyLength, 200);
    ASSERT_EQ(InsertIndexKey(kKeys, key.data(), at, 0), 0);
    writer.Tell('b');
    ASSERT_EQ(writer.Hear(), 'b') << "the writer ended with " << writer.Wait();
    EXPECT_EQ(FindEqualKey(kKeys, key.data()), at) << "the key added alone was lost";
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    EXPECT_EQ(FindEqualKey(kKeys, key.data()), at) << "the key added alone was lost";
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{2 * kAdds + 1});
    EXPECT_TRUE(WalkIndex(kKeys).empty());
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, 2 * kAdds));
}

// Two processes that open the same files by different paths (one by names
// relative to the folder, the other by absolute ones, or through a link to
// the folder) find each other's shared redo runs: the other sees every
// published key, of the index alone too, and the writer the other's add.
TEST_F(HeldWritesTest, ProcessesThatOpenTheFilesByOtherPathsFindEachOthersRuns) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    std::filesystem::create_directory_symlink(Dir(), PathOf("link"));
    constexpr std::uint32_t kBatch = 6;
    constexpr std::uint32_t kOthers = 1000;  // the other process's add
    testsupport::ChildProcess writer(BatchWriter(kBatch, kOthers));
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    struct Case {
        const char* folder;
        bool withData;
    };
    std::uint64_t added = kBatch;
    for (const Case& c : {Case{"", true}, Case{"link/", false}}) {
        SCOPED_TRACE(std::string("by ") + PathOf(c.folder));
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        ASSERT_EQ(
            OpenFileNumber(kKeys, PathOf(std::string(c.folder) + "k.idx").c_str(), kModeShared), 0);
        if (c.withData) {
            ASSERT_EQ(
                OpenFileNumber(kData, PathOf(std::string(c.folder) + "k.dat").c_str(), kModeShared),
                0);
        }
        EXPECT_EQ(CountIndexEntries(kKeys), added);
        writer.Tell('a');
        ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
        added += kBatch;
        EXPECT_EQ(CountIndexEntries(kKeys), added);
        if (c.withData) {
            ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, static_cast<std::uint32_t>(added)));
            ASSERT_EQ(SetChangeMode(kData, ChangeMode::Whole), 0);
            ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Whole), 0);
            ASSERT_EQ(Add(kOthers), 0);
            ++added;
            writer.Tell('f');
            ASSERT_EQ(writer.Hear(), 'f') << "the writer ended with " << writer.Wait();
            ASSERT_EQ(CloseFileNumber(kData), 0);
        }
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
        ASSERT_EQ(StopEngine(), 0);
    }
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeShared), 0);
    EXPECT_EQ(CountIndexEntries(kKeys), added);
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// Processes whose working folders differ, each naming the files relative to
// its own: the names a shared redo run's log gives lead each to the files
// meant. The other process sees every published key (of the index alone
// too, whose log names the data file), adds a key alone beside the writer's
// run, and the writer sees the other's add of a record with its key.
TEST_F(HeldWritesTest, ProcessesInOtherWorkingFoldersFindTheFilesTheLogsName) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    const std::string folder = Dir();
    std::filesystem::create_directory(PathOf("sub"));
    constexpr std::uint32_t kBatch = 6;
    constexpr std::uint32_t kOthers = 1000;  // the other process's add
    testsupport::ChildProcess writer(BatchWriter(kBatch, kOthers));
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    std::filesystem::current_path(PathOf("sub"));
    const std::vector<std::uint8_t> alone = Filled(kKeyLength, 200);
    std::uint32_t aloneAt = 0;
    std::uint64_t added = kBatch;
    for (const bool withData : {false, true}) {
        SCOPED_TRACE(withData ? "both files" : "the index alone");
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        ASSERT_EQ(OpenFileNumber(kKeys, "../k.idx", kModeShared), 0);
        if (withData) {
            ASSERT_EQ(OpenFileNumber(kData, "../k.dat", kModeShared), 0);
        }
        EXPECT_EQ(CountIndexEntries(kKeys), added);
        ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Whole), 0);
        if (!withData) {
            aloneAt = FindEqualKey(kKeys, Filled(kKeyLength, 1).data());
            ASSERT_NE(aloneAt, 0u);
            ASSERT_EQ(InsertIndexKey(kKeys, alone.data(), aloneAt, 0), 0);
            ++added;
        }
        writer.Tell('a');
        ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
        added += kBatch;
        EXPECT_EQ(CountIndexEntries(kKeys), added);
        EXPECT_EQ(FindEqualKey(kKeys, alone.data()), aloneAt) << "the key added alone was lost";
        if (withData) {
            ASSERT_EQ(SetChangeMode(kData, ChangeMode::Whole), 0);
            ASSERT_EQ(Add(kOthers), 0);
            ++added;
            writer.Tell('f');
            ASSERT_EQ(writer.Hear(), 'f') << "the writer ended with " << writer.Wait();
            ASSERT_EQ(CloseFileNumber(kData), 0);
        }
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
        ASSERT_EQ(StopEngine(), 0);
    }
    std::filesystem::current_path(folder);
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeShared), 0);
    EXPECT_EQ(CountIndexEntries(kKeys), added);
    EXPECT_EQ(FindEqualKey(kKeys, alone.data()), aloneAt) << "the key added alone was lost";
    EXPECT_TRUE(WalkIndex(kKeys).empty());
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, 2 * kBatch));
}

// A reader that opens the files while a writer's run holds commits writes
// that run in place at its open; the writer's next changes begin a new run
// in the log, shorter than the first, while the commit word keeps its
// generation. The reader still sees them (not only the commits past where
// the first run ended).
TEST_F(HeldWritesTest, AReaderOpenedBesideASharedRedoRunSeesTheChangesAfterItsOpen) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    testsupport::ChildProcess writer = StartBatchWriter();
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    ASSERT_TRUE(OpenBothShared(false));
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kFirstBatch});
    writer.Tell('a');
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kFirstBatch + kSecondBatch})
        << "the changes after the open were not seen";
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kFirstBatch + kSecondBatch));
    writer.Tell('a');
    ASSERT_EQ(writer.Wait(), 0);
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kFirstBatch + kSecondBatch});
}

// A reader that follows the data file's run before it opens the index, and
// closes and opens the index again, sees the run's nodes each time: an open
// reads again the runs that passed over the new file, or kept bytes in one
// closed since, and only those (the others read on).
TEST_F(HeldWritesTest, AnIndexOpenedAfterItsDataFilesRunWasReadSeesItsNodesAtEachOpen) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    testsupport::ChildProcess writer = StartBatchWriter();
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeReadOnly), 0);
    std::vector<std::uint8_t> record(kLength);
    ASSERT_EQ(ReadRecordAt(kData, FirstRecordOffset(kLength), record.data()), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeReadOnly), 0);
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kFirstBatch})
        << "opened after the run was read";
    writer.Tell('a');
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kFirstBatch + kSecondBatch});
    ASSERT_EQ(CloseFileNumber(kKeys), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeReadOnly), 0);
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kFirstBatch + kSecondBatch})
        << "opened again";
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kFirstBatch + kSecondBatch));
    writer.Tell('a');
    ASSERT_EQ(writer.Wait(), 0);
}

// A key added to the shared index alone while this process's own change of
// the data file is under way (its record written first): the key is found
// at once, and after the run's checkpoint, whole with its record.
TEST_F(HeldWritesTest, AKeyAddedAloneInsideAChangeOfTheDataFileOutlivesTheRun) {
    Settings().sharedRedo = true;
    Settings().lockRetries = kGuardedLockRetries;
    ASSERT_NO_FATAL_FAILURE(OpenSharedFiles());
    ASSERT_EQ(SetChangeMode(kData, ChangeMode::Whole), 0);
    ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Whole), 0);
    constexpr std::uint32_t kAdds = 6;
    for (std::uint32_t id = 1; id <= kAdds; ++id) ASSERT_EQ(Add(id), 0);
    const int files[] = {kData};
    ASSERT_EQ(BeginFileChange(files, 1), 0);
    const std::uint32_t at = AllocateRecord(kData);
    ASSERT_NE(at, 0u);
    ASSERT_EQ(WriteRecordAt(kData, at, Filled(kLength, kAdds + 1).data()), 0);
    ASSERT_EQ(InsertIndexKey(kKeys, Filled(kKeyLength, kAdds + 1).data(), at, 0), 0);
    ASSERT_EQ(EndFileChange(), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds + 1));
    ASSERT_EQ(CloseFileNumber(kData), 0);
    ASSERT_EQ(CloseFileNumber(kKeys), 0);
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeShared), 0);
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kAdds + 1});
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds + 1));
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// A record freed in a shared redo run and taken again by the next add: the
// add reads the free chain's link from the bytes the run keeps, with no
// transfer, and the chain it leaves goes on to the record freed before.
TEST_F(HeldWritesTest, ARecordFreedAndTakenAgainInARunIsReadFromTheRunsBytes) {
    Settings().sharedRedo = true;
    ASSERT_NO_FATAL_FAILURE(OpenSharedFiles());
    ASSERT_EQ(SetChangeMode(kData, ChangeMode::Whole), 0);
    ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Whole), 0);
    std::uint32_t places[3] = {};
    for (std::uint32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(Add(id), 0);
        places[id - 1] = FindEqualKey(kKeys, Filled(kKeyLength, id).data());
    }
    const int files[] = {kData};
    for (const std::uint32_t at : {places[0], places[2]}) {
        ASSERT_EQ(BeginFileChange(files, 1), 0);
        ASSERT_EQ(FreeRecord(kData, at), 0);
        ASSERT_EQ(EndFileChange(), 0);
    }
    const EngineInstance& inst = *GetThreadInstance();
    const std::uint32_t transfers = inst.stats.reads;
    ASSERT_EQ(BeginFileChange(files, 1), 0);
    EXPECT_EQ(AllocateRecord(kData), places[2]);
    EXPECT_EQ(inst.stats.reads, transfers) << "the kept link read from the file";
    ASSERT_EQ(EndFileChange(), 0);
    ASSERT_EQ(BeginFileChange(files, 1), 0);
    EXPECT_EQ(AllocateRecord(kData), places[0]) << "the chain lost the record freed first";
    ASSERT_EQ(EndFileChange(), 0);
}

// Kept records side by side (rewritten out of their order in a shared redo
// run) reach the file at the run's checkpoint in one write, and read back so.
TEST_F(HeldWritesTest, KeptStretchesSideBySideReachTheFileInOneWriteAtTheCheckpoint) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    ASSERT_TRUE(OpenBothShared());
    std::uint32_t places[3] = {};
    for (std::uint32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(Add(id), 0);
        places[id - 1] = FindEqualKey(kKeys, Filled(kKeyLength, id).data());
    }
    ASSERT_EQ(places[1], places[0] + kLength);
    ASSERT_EQ(places[2], places[1] + kLength);
    ASSERT_EQ(StopEngine(), 0);  // the adds' run written in place
    ASSERT_TRUE(OpenBothShared());
    const int files[] = {kData};
    for (const int i : {2, 0, 1}) {
        ASSERT_EQ(BeginFileChange(files, 1), 0);
        ASSERT_EQ(WriteRecordAt(kData, places[i], Filled(kLength, 11 + i).data()), 0);
        ASSERT_EQ(EndFileChange(), 0);
    }
    int writes = 0;
    platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
        if (e.kind == platform::FileEvent::Kind::Written && e.path.ends_with("k.dat") &&
            e.offset >= places[0])
            ++writes;
    });
    ASSERT_EQ(StopEngine(), 0);  // the checkpoint at the close
    platform::SetFileRecorderForTests(nullptr);
    EXPECT_EQ(writes, 1);
    const std::string data = Bytes("k.dat");
    for (int i = 0; i < 3; ++i) {
        const auto want = Filled(kLength, 11 + i);
        EXPECT_EQ(data.substr(places[i], kLength), std::string(want.begin(), want.end())) << i;
    }
}

// A record read again under the data file's change lock (a delete's look at
// the mark of the record it read) makes no transfer; once the lock has gone,
// another process may write the record in place (its close writes its run),
// and the next change reads the record as that process left it. The record
// lies far enough past the headers for its reads to be lone ones.
TEST_F(HeldWritesTest, ARecordReadAgainUnderTheChangeLockIsReadOnceWhileTheLockIsHeld) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0);
    std::uint32_t at = 0;
    while (at < (80u << 10)) ASSERT_NE(at = AllocateRecord(kData), 0u);
    ASSERT_EQ(WriteRecordAt(kData, at, Filled(kLength, 2).data()), 0);
    ASSERT_EQ(StopEngine(), 0);  // nothing held when the writer forks
    const int files[] = {kData};
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        self.HearParent();
        if (!OpenBothShared()) return 80;
        if (BeginFileChange(files, 1) != 0 ||
            WriteRecordAt(kData, at, Filled(kLength, 9).data()) != 0 || EndFileChange() != 0)
            return 81;
        if (StopEngine() != 0) return 82;  // the run written in place
        self.TellParent();
        return 0;
    });
    ASSERT_TRUE(OpenBothShared());
    const EngineInstance& inst = *GetThreadInstance();
    std::vector<std::uint8_t> record(kLength);
    ASSERT_EQ(BeginFileChange(files, 1), 0);
    ASSERT_EQ(ReadRecordAt(kData, at, record.data()), 0);
    const std::uint32_t transfers = inst.stats.reads;
    ASSERT_EQ(ReadRecordAt(kData, at, record.data()), 0);
    EXPECT_EQ(inst.stats.reads, transfers) << "the record read again from the file";
    EXPECT_EQ(record, Filled(kLength, 2));
    ASSERT_EQ(EndFileChange(), 0);
    writer.Tell();
    ASSERT_EQ(writer.Hear(), 'x') << "the writer ended with " << writer.Wait();
    ASSERT_EQ(writer.Wait(), 0);
    ASSERT_EQ(BeginFileChange(files, 1), 0);
    ASSERT_EQ(ReadRecordAt(kData, at, record.data()), 0);
    EXPECT_EQ(record, Filled(kLength, 9)) << "the record read under the lock before";
    ASSERT_EQ(FreeRecord(kData, at), 0);
    ASSERT_EQ(EndFileChange(), 0);
}

// A record of another shared data file written alone while the writer's
// change of the first is under way, where the first file's run holds the
// other's record from an earlier change of both: a reader in another
// process reads the record as last written, before and after it reads the
// first file, and once the reader's close and the writer's have written the
// runs in place, the files hold it (not the older one of the first run).
TEST_F(HeldWritesTest, ARecordWrittenAloneInsideAChangeOfAnotherDataFileOutlivesTheRun) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    constexpr int kOther = 2;
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(MakeDataFile(kOther, "o.dat", kLength, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(kOther), 0);
    ASSERT_EQ(StopEngine(), 0);
    auto openAll = [] {
        return OpenBothShared() && OpenFileNumber(kOther, "o.dat", kModeShared) == 0 &&
               SetChangeMode(kOther, ChangeMode::Whole) == 0;
    };
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!openAll()) return 80;
        const int both[] = {kData, kOther};
        if (BeginFileChange(both, 2) != 0) return 81;
        const std::uint32_t other = AllocateRecord(kOther);
        if (other == 0 || other > 0xFFFF ||
            WriteRecordAt(kOther, other, Filled(kLength, 1).data()) != 0 || EndFileChange() != 0)
            return 82;
        const int first[] = {kData};
        if (BeginFileChange(first, 1) != 0) return 83;
        const std::uint32_t mine = AllocateRecord(kData);
        if (mine == 0 || mine > 0xFFFF ||
            WriteRecordAt(kData, mine, Filled(kLength, 2).data()) != 0 ||
            WriteRecordAt(kOther, other, Filled(kLength, 3).data()) != 0 || EndFileChange() != 0)
            return 84;
        for (const std::uint32_t at : {other, mine}) {
            self.TellParent(static_cast<char>(at >> 8));
            self.TellParent(static_cast<char>(at & 0xFF));
        }
        self.HearParent();
        for (const int file : {kOther, kKeys, kData})
            if (CloseFileNumber(file) != 0) return 85;
        return 0;
    });
    // The records' places, told a byte at a time.
    auto hear = [&] {
        const std::uint32_t high = static_cast<std::uint8_t>(writer.Hear());
        return high << 8 | static_cast<std::uint8_t>(writer.Hear());
    };
    const std::uint32_t other = hear();
    const std::uint32_t mine = hear();
    ASSERT_NE(other, 0u) << "the writer ended with " << writer.Wait();
    ASSERT_NE(mine, 0u) << "the writer ended with " << writer.Wait();
    // The reader opens the first data file after the other (its number
    // higher), and reads the other first.
    constexpr int kFirst = 5;
    auto expect = [&](int file, std::uint32_t id) {
        std::vector<std::uint8_t> record(kLength);
        ASSERT_EQ(ReadRecordAt(file, file == kOther ? other : mine, record.data()), 0)
            << "file " << file;
        EXPECT_EQ(record, Filled(kLength, id)) << "file " << file;
    };
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(OpenFileNumber(kOther, "o.dat", kModeShared), 0);
    ASSERT_EQ(OpenFileNumber(kFirst, "k.dat", kModeShared), 0);
    ASSERT_NO_FATAL_FAILURE(expect(kOther, 3));
    ASSERT_NO_FATAL_FAILURE(expect(kFirst, 2));
    ASSERT_NO_FATAL_FAILURE(expect(kOther, 3));
    for (const int file : {kOther, kFirst}) ASSERT_EQ(CloseFileNumber(file), 0);
    ASSERT_EQ(StopEngine(), 0);
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    ASSERT_TRUE(openAll());
    ASSERT_NO_FATAL_FAILURE(expect(kOther, 3));
    ASSERT_NO_FATAL_FAILURE(expect(kData, 2));
}

// A record of a set's other data file written alone by another process
// (which had the file open before), while the run of the set's first file,
// in the writer's process, holds an older image of it from a change of
// both: the record as written last is read at once, a later change of both
// keeps it, and it outlives both runs' writing in place.
TEST_F(HeldWritesTest, ARecordOfTheOtherDataFileWrittenAloneElsewhereOutlivesTheSetsRun) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    constexpr int kOther = kOtherData;
    std::uint32_t places[2] = {};
    ASSERT_NO_FATAL_FAILURE(MakeOtherDataFile(places));
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared() || !OpenOtherShared()) return 80;
        self.TellParent('o');
        // A change of both for each word of the parent's: the first writes
        // the first record, the second the second.
        for (int round = 0; round < 2; ++round) {
            if (self.HearParent() != 'c') return 81;
            if (WriteBoth({&places[round], 1}, 2 + 2 * round) != 0) return 82;
            self.TellParent('p');
        }
        self.HearParent();
        for (const int file : {kOther, kKeys, kData})
            if (CloseFileNumber(file) != 0) return 85;
        return 0;
    });
    ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
    auto expect = [&](std::uint32_t first, std::uint32_t second) {
        const std::uint32_t ids[] = {first, second};
        for (int i = 0; i < 2; ++i) {
            std::vector<std::uint8_t> record(kLength);
            ASSERT_EQ(ReadRecordAt(kOther, places[i], record.data()), 0);
            EXPECT_EQ(record, Filled(kLength, ids[i])) << "record " << i;
        }
    };
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_TRUE(OpenOtherShared());
    ASSERT_NO_FATAL_FAILURE(expect(1, 1));
    writer.Tell('c');
    ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
    ASSERT_NO_FATAL_FAILURE(expect(2, 1));
    ASSERT_EQ(WriteRecordAt(kOther, places[0], Filled(kLength, 3).data()), 0);
    ASSERT_NO_FATAL_FAILURE(expect(3, 1));
    writer.Tell('c');
    ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
    ASSERT_NO_FATAL_FAILURE(expect(3, 4));
    ASSERT_EQ(CloseFileNumber(kOther), 0);
    ASSERT_EQ(StopEngine(), 0);
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_TRUE(OpenOtherShared());
    ASSERT_NO_FATAL_FAILURE(expect(3, 4));
}

// The same record written alone by this process with no later change of
// both: its own run reaches the file first (at its close), while the
// writer of the set still has the files open, or is killed with them open.
// A third process that opens the files then (writing in place from its log
// any run still left there) and the set's writer's close never lay the
// set's older image over it.
TEST_F(HeldWritesTest, ARecordOfTheOtherDataFileWrittenAloneOutlivesEveryLaterWritingOfTheSetsRun) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "the set's writer killed" : "the set's writer open throughout");
        std::uint32_t places[2] = {};
        ASSERT_NO_FATAL_FAILURE(MakeSetFilesForOthersAgain(places));
        // Whether a process with every file open reads the records as the
        // lone write left them.
        const auto readsLoneWrite = [&] {
            for (int i = 0; i < 2; ++i) {
                std::vector<std::uint8_t> record(kLength);
                if (ReadRecordAt(kOtherData, places[i], record.data()) != 0 ||
                    record != Filled(kLength, i == 0 ? 3 : 2))
                    return false;
            }
            return true;
        };
        const auto closeAll = [] {
            return CloseFileNumber(kOtherData) == 0 && CloseFileNumber(kKeys) == 0 &&
                   CloseFileNumber(kData) == 0;
        };
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        ASSERT_TRUE(OpenOtherShared());
        testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
            if (!OpenBothShared() || !OpenOtherShared()) return 80;
            if (WriteBoth(places, 2) != 0) return 81;
            self.TellParent('p');
            if (self.HearParent() != 'r') return 84;  // killed here, or told to read
            if (!readsLoneWrite()) return 85;
            return closeAll() ? 0 : 86;
        });
        ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
        ASSERT_EQ(WriteRecordAt(kOtherData, places[0], Filled(kLength, 3).data()), 0);
        ASSERT_EQ(CloseFileNumber(kOtherData), 0);
        ASSERT_EQ(StopEngine(), 0);
        if (killed) writer.Kill();
        testsupport::ChildProcess third([&](testsupport::ChildProcess&) {
            if (!OpenBothShared() || !OpenOtherShared()) return 80;
            if (!readsLoneWrite()) return 81;
            return closeAll() ? 0 : 82;
        });
        ASSERT_EQ(third.Wait(), 0);
        if (!killed) {
            writer.Tell('r');
            ASSERT_EQ(writer.Wait(), 0);
        }
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        ASSERT_TRUE(OpenOtherShared());
        EXPECT_TRUE(readsLoneWrite());
        ASSERT_EQ(StopEngine(), 0);
    }
}

// Changes of both data files and of the first with its index by another
// process, then a change of the first data file by this one, which has the
// other data file (or both it and the index) not open, or open to read
// only: the first file's close here writes the run in place, the other
// files' bytes of it among them, while their writer has the files open, or
// once it is killed. Every later open reads the set's records and finds the
// writer's key.
TEST_F(HeldWritesTest, ASetsRecordsOfTheOtherDataFileOutliveTheRunsCheckpointWhereItIsNotOpen) {
    struct Case {
        const char* what;
        bool killed;
        bool indexOpen;
        bool otherToRead;  // the other data file open here, to read only
    };
    for (const Case c : {Case{"the writer killed", true, true, false},
                         Case{"the writer open throughout", false, true, false},
                         Case{"the writer killed, the index not open here", true, false, false},
                         Case{"the other data file open here to read", true, true, true}}) {
        SCOPED_TRACE(c.what);
        std::uint32_t places[2] = {};
        ASSERT_NO_FATAL_FAILURE(MakeSetFilesForOthersAgain(places));
        testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
            if (!OpenBothShared() || !OpenOtherShared()) return 80;
            self.TellParent('o');
            if (self.HearParent() != 'c' || WriteBoth(places, 2) != 0 || Add(7) != 0) return 81;
            self.TellParent('p');
            if (self.HearParent() != 'r') return 82;  // killed here, or told to read
            if (!ReadsTheSet(places)) return 83;
            for (const int file : {kOtherData, kKeys, kData})
                if (CloseFileNumber(file) != 0) return 84;
            return 0;
        });
        // The first data file open here before the writer's changes (an
        // open after them writes the run in place whole).
        ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
        if (c.indexOpen) {
            ASSERT_TRUE(OpenBothShared());
            if (c.otherToRead) ASSERT_EQ(OpenFileNumber(kOtherData, "o.dat", kModeReadOnly), 0);
        } else {
            ASSERT_EQ(StartEngine(16, 16, 2), 0);
            ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
            ASSERT_EQ(SetChangeMode(kData, ChangeMode::Whole), 0);
        }
        writer.Tell('c');
        ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
        const int first[] = {kData};
        ASSERT_EQ(BeginFileChange(first, 1), 0);
        const std::uint32_t at = AllocateRecord(kData);
        ASSERT_NE(at, 0u);
        ASSERT_EQ(WriteRecordAt(kData, at, Filled(kLength, 3).data()), 0);
        ASSERT_EQ(EndFileChange(), 0);
        if (c.otherToRead) EXPECT_TRUE(ReadsTheSet(places));
        if (c.indexOpen) ASSERT_EQ(CloseFileNumber(kKeys), 0);
        ASSERT_EQ(CloseFileNumber(kData), 0);
        if (c.otherToRead) ASSERT_EQ(CloseFileNumber(kOtherData), 0);
        ASSERT_EQ(StopEngine(), 0);
        if (c.killed) {
            writer.Kill();
        } else {
            writer.Tell('r');
            EXPECT_EQ(writer.Wait(), 0);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectTheSetsChangesKept(places, [&] {
            std::vector<std::uint8_t> record(kLength);
            ASSERT_EQ(ReadRecordAt(kData, at, record.data()), 0);
            EXPECT_EQ(record, Filled(kLength, 3));
        }));
    }
}

// The same checkpoint (the run's other data file not open in the process
// that checkpoints it, so it writes the whole log in place) run whole, then
// killed before its writes, counted from its write path: the first, the
// middle one and the last two (TEKRA_EXHAUSTIVE_KILLS=1: every one). The
// set's writer, open throughout, is killed after it. Every change reported
// done is found then, the other data file's records among them, the index
// walks whole, and no check is asked for.
TEST_F(HeldWritesTest, ACheckpointOfTheSetsRunWhereTheOtherDataFileIsNotOpenKilledAtEachWrite) {
    constexpr char kCounted[] = "checkpoint-writes.txt";
    KilledAtEachWrite(kCounted, [&](int killAt, std::uint32_t(&places)[2]) {
        testsupport::ChildProcess writer(SetWriterToBeKilled(places));
        ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
        // The first data file and its index open before the set's changes;
        // their close checkpoints the run.
        testsupport::ChildProcess checkpointer([&](testsupport::ChildProcess& self) {
            if (!OpenBothShared()) return 80;
            self.TellParent('o');
            if (self.HearParent() != 'c' || Add(3) != 0) return 81;
            bool otherWritten = false;
            platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
                if (e.kind == platform::FileEvent::Kind::Written && e.path.ends_with("/o.dat"))
                    otherWritten = true;
            });
            int writes = 0;
            SetWriteFault([&] {
                if (++writes != killAt) return;
                self.TellParent('k');
                self.HearParent();  // killed here
            });
            // The index's close checkpoints its data file's run.
            const bool closed = CloseFileNumber(kKeys) == 0 && CloseFileNumber(kData) == 0;
            SetWriteFault(nullptr);
            platform::SetFileRecorderForTests(nullptr);
            if (!closed) return 82;
            { std::ofstream(kCounted) << writes << "\n"; }
            self.TellParent(otherWritten ? 'd' : 'n');
            self.HearParent();
            return 0;
        });
        ASSERT_EQ(checkpointer.Hear(), 'o') << "it ended with " << checkpointer.Wait();
        writer.Tell('c');
        ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
        checkpointer.Tell('c');
        const char said = checkpointer.Hear();
        checkpointer.Kill();
        writer.Kill();
        ASSERT_EQ(said, killAt == 0 ? 'd' : 'k')
            << "(n: the other data file not written) it ended with " << checkpointer.Wait();
        ASSERT_NO_FATAL_FAILURE(ExpectTheSetsChangesKept(places, [this] { ExpectAdded(3, 3); }));
    });
}

// A set's writer killed with a change of both data files in the first
// file's log (the shared redo form: done, its bytes kept in the run; the
// in-place form: under way, half of it written in place), then one of the
// files renamed, or one of the data files deleted and made again, through
// the engine (nobody has it open), with the first data file open here, in
// another live workstation, or nowhere.
// The rename or delete writes the run in place first (or undoes the dead
// writer's half change): the renamed file holds every change reported done
// and no half of any other, the file made again only its own records, and
// every file opens after with no check. The other file renamed outside the
// engine (by another program), the run's checkpoint by the change and the
// close here forgets the gone file's bytes and writes the others'.
TEST_F(HeldWritesTest, ARenameOrDeleteOfAFileAKilledWritersRunNamesMendsTheRunFirst) {
    enum class Op {
        RenameOther,
        DeleteOtherAndMakeAgain,
        RenameFirst,
        RenameIndex,
        RenameOtherOutside,
        DeleteFirstAndMakeAgain
    };
    // Where the first data file (and its index) is open meanwhile: nowhere,
    // here, or in another live workstation, which reads key 7 before and adds
    // key 3 after.
    enum class Open { Nowhere, Here, Elsewhere };
    struct Case {
        const char* what;
        bool redo;
        Op op;
        Open first;
    };
    constexpr Open kHere = Open::Here;
    constexpr Open kNowhere = Open::Nowhere;
    constexpr Open kElsewhere = Open::Elsewhere;
    for (const Case c : {
             Case{"redo, other renamed, first open here", true, Op::RenameOther, kHere},
             Case{"redo, other renamed, first open elsewhere", true, Op::RenameOther, kElsewhere},
             Case{"redo, other renamed", true, Op::RenameOther, kNowhere},
             Case{"redo, other deleted, first open here", true, Op::DeleteOtherAndMakeAgain, kHere},
             Case{"redo, other deleted", true, Op::DeleteOtherAndMakeAgain, kNowhere},
             Case{"redo, first renamed", true, Op::RenameFirst, kNowhere},
             Case{"redo, first deleted", true, Op::DeleteFirstAndMakeAgain, kNowhere},
             Case{"redo, index renamed", true, Op::RenameIndex, kNowhere},
             Case{"redo, other renamed outside the engine", true, Op::RenameOtherOutside, kHere},
             Case{"in place, other renamed, first open here", false, Op::RenameOther, kHere},
             Case{"in place, other renamed, first open elsewhere", false, Op::RenameOther,
                  kElsewhere},
             Case{"in place, other renamed", false, Op::RenameOther, kNowhere},
             Case{"in place, other deleted", false, Op::DeleteOtherAndMakeAgain, kNowhere},
             Case{"in place, first renamed", false, Op::RenameFirst, kNowhere},
             Case{"in place, first deleted", false, Op::DeleteFirstAndMakeAgain, kNowhere},
         }) {
        SCOPED_TRACE(c.what);
        // Each case whole, whatever an earlier one met.
        [&] {
            std::uint32_t places[2] = {};
            ASSERT_NO_FATAL_FAILURE(MakeSetFilesForOthersAgain(places, c.redo));
            for (const char* name :
                 {"p.dat", "p.dat.undo", "m.dat", "m.dat.undo", "n.idx", "n.idx.undo"})
                std::remove(PathOf(name).c_str());
            testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
                if (!OpenBothShared() || !OpenOtherShared()) return 80;
                self.TellParent('o');
                if (self.HearParent() != 'c' || Add(7) != 0) return 81;
                if (c.redo) {
                    if (WriteBoth(places, 2) != 0) return 82;
                } else {
                    // Killed just after the change's write of the other data
                    // file's new records: that file holds its half.
                    const std::vector<std::uint8_t> record = Filled(kLength, 2);
                    platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
                        if (e.kind != platform::FileEvent::Kind::Written ||
                            !e.path.ends_with("o.dat") ||
                            std::search(e.bytes.begin(), e.bytes.end(), record.begin(),
                                        record.end()) == e.bytes.end())
                            return;
                        self.TellParent('p');
                        self.HearParent();  // killed here
                    });
                    if (WriteBoth(places, 2) != 0) return 83;
                    return 84;  // the other file not written
                }
                self.TellParent('p');
                self.HearParent();  // killed here
                return 85;
            });
            ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
            // The other workstation: opens the first file and its index once
            // told, finds key 7, says 'o', adds key 3 once told, and closes.
            std::unique_ptr<testsupport::ChildProcess> beside;
            if (c.first == kElsewhere) {
                beside = std::make_unique<testsupport::ChildProcess>(
                    [](testsupport::ChildProcess& self) {
                        if (self.HearParent() != 'g' || !OpenBothShared()) return 80;
                        if (FindEqualKey(kKeys, Filled(kKeyLength, 7).data()) == 0) return 81;
                        self.TellParent('o');
                        if (self.HearParent() != 'a' || Add(3) != 0) return 82;
                        return CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0 ? 0 : 83;
                    });
            }
            if (c.first == kHere) {
                ASSERT_TRUE(OpenBothShared());
            } else {
                ASSERT_EQ(StartEngine(16, 16, 2), 0);
            }
            writer.Tell('c');
            ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
            writer.Kill();
            if (beside) {
                beside->Tell('g');
                ASSERT_EQ(beside->Hear(), 'o') << "the other ended with " << beside->Wait();
            }
            const char* first = c.op == Op::RenameFirst ? "m.dat" : "k.dat";
            const char* index = c.op == Op::RenameIndex ? "n.idx" : "k.idx";
            const char* other =
                c.op == Op::RenameOther || c.op == Op::RenameOtherOutside ? "p.dat" : "o.dat";
            // The other file's records: the set's done change, the old ones
            // where the change was under way or a rename outside the engine
            // left the run's bytes of it behind, the new file's own.
            std::uint32_t otherId = c.redo ? 2 : 1;
            switch (c.op) {
                case Op::RenameOther:
                    ASSERT_EQ(RenameEngineFile("o.dat", "p.dat"), 0);
                    break;
                case Op::RenameOtherOutside:
                    std::filesystem::rename(PathOf("o.dat"), PathOf("p.dat"));
                    otherId = 1;
                    break;
                case Op::RenameIndex:
                    ASSERT_EQ(RenameEngineFile("k.idx", "n.idx"), 0);
                    break;
                case Op::RenameFirst:
                    ASSERT_EQ(RenameEngineFile("k.dat", "m.dat"), 0);
                    break;
                case Op::DeleteOtherAndMakeAgain:
                    ASSERT_EQ(OpenFileNumber(kOtherData, "o.dat", kModeExclusive), 0);
                    ASSERT_EQ(DeleteFileNumber(kOtherData), 0);
                    // One record: nothing of the old file may reach the second place.
                    ASSERT_EQ(MakeDataFile(kOtherData, "o.dat", kLength, 0, kModeExclusive), 0);
                    ASSERT_EQ(AllocateRecord(kOtherData), places[0]);
                    ASSERT_EQ(WriteRecordAt(kOtherData, places[0], Filled(kLength, 9).data()), 0);
                    ASSERT_EQ(CloseFileNumber(kOtherData), 0);
                    otherId = 9;
                    break;
                case Op::DeleteFirstAndMakeAgain:
                    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0);
                    ASSERT_EQ(DeleteFileNumber(kData), 0);
                    ASSERT_EQ(MakeDataFile(kData, "k.dat", kLength, 0, kModeExclusive), 0);
                    ASSERT_NE(AllocateRecord(kData), 0u);
                    ASSERT_EQ(CloseFileNumber(kData), 0);
                    break;
            }
            if (c.first == kHere) {
                ASSERT_EQ(Add(3), 0);
                EXPECT_EQ(CloseFileNumber(kKeys), 0);
                EXPECT_EQ(CloseFileNumber(kData), 0);
            }
            if (beside) {
                beside->Tell('a');
                ASSERT_EQ(beside->Wait(), 0);
            }
            ASSERT_EQ(StopEngine(), 0);
            // Nothing of the deleted file's records (ids 7 and 2) in the new one.
            const char* made = otherId == 9                          ? "o.dat"
                               : c.op == Op::DeleteFirstAndMakeAgain ? "k.dat"
                                                                     : nullptr;
            for (const std::uint32_t id : {2u, 7u}) {
                if (!made) break;
                const std::string bytes = Bytes(made);
                const std::string old(reinterpret_cast<const char*>(Filled(kLength, id).data()),
                                      kLength);
                EXPECT_EQ(bytes.find(old), std::string::npos)
                    << "the old file's record in the new " << made << " (" << bytes.size()
                    << " bytes)";
            }
            for (const int mode : {kModeShared, kModeExclusive}) {
                SCOPED_TRACE(mode == kModeShared ? "opened shared" : "opened alone");
                ASSERT_EQ(StartEngine(16, 16, 2), 0);
                ASSERT_EQ(OpenFileNumber(kData, first, mode), 0);
                ASSERT_EQ(OpenFileNumber(kKeys, index, mode), 0);
                ASSERT_EQ(OpenFileNumber(kOtherData, other, mode), 0);
                for (const std::uint32_t at : places) {
                    std::vector<std::uint8_t> record(kLength);
                    if (otherId == 9 && at == places[1]) {
                        ReadRecordAt(kOtherData, at, record.data());
                        EXPECT_NE(record[3], 2) << "the old file's change in the new one";
                        EXPECT_EQ(CountActiveRecords(kOtherData), 1u);
                        continue;
                    }
                    ASSERT_EQ(ReadRecordAt(kOtherData, at, record.data()), 0);
                    EXPECT_TRUE(record == Filled(kLength, otherId))
                        << other << " at " << at << " holds id " << int{record[3]};
                }
                if (c.op == Op::DeleteFirstAndMakeAgain) {
                    EXPECT_EQ(CountActiveRecords(kData), 1u);
                } else {
                    ASSERT_NO_FATAL_FAILURE(ExpectAdded(7, 7));
                }
                if (c.first != kNowhere) {
                    ASSERT_NO_FATAL_FAILURE(ExpectAdded(3, 3));
                }
                EXPECT_TRUE(WalkIndex(kKeys).empty());
                ASSERT_EQ(StopEngine(), 0);
            }
        }();
        StopEngine();
    }
}

// The rename's writing of the set's run in place (the other data file
// renamed, nobody with the first open) run whole, then killed before its
// writes, counted from its write path: the first, the middle one and the
// last two (TEKRA_EXHAUSTIVE_KILLS=1: every one). The file is not renamed
// then, and every change reported done is found in it and the others, the
// index walks whole, and no check is asked for; a rename after goes ahead.
TEST_F(HeldWritesTest, ARenameWritingTheRunThatNamesTheFileKilledAtEachWrite) {
    constexpr char kCounted[] = "rename-writes.txt";
    KilledAtEachWrite(kCounted, [&](int killAt, std::uint32_t(&places)[2]) {
        std::remove(PathOf("p.dat").c_str());
        testsupport::ChildProcess writer(SetWriterToBeKilled(places));
        ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
        writer.Tell('c');
        ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
        writer.Kill();
        testsupport::ChildProcess renamer([&](testsupport::ChildProcess& self) {
            if (StartEngine(16, 16, 2) != 0) return 80;
            int writes = 0;
            SetWriteFault([&] {
                if (++writes != killAt) return;
                self.TellParent('k');
                self.HearParent();  // killed here
            });
            const int renamed = RenameEngineFile("o.dat", "p.dat");
            SetWriteFault(nullptr);
            if (renamed != 0) return 81;
            { std::ofstream(kCounted) << writes << "\n"; }
            self.TellParent('d');
            self.HearParent();
            return 0;
        });
        const char said = renamer.Hear();
        renamer.Kill();
        ASSERT_EQ(said, killAt == 0 ? 'd' : 'k') << "it ended with " << renamer.Wait();
        if (killAt == 0)
            ASSERT_EQ(std::rename(PathOf("p.dat").c_str(), PathOf("o.dat").c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(ExpectTheSetsChangesKept(places, [] {}));
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        EXPECT_EQ(RenameEngineFile("o.dat", "p.dat"), 0);
        ASSERT_EQ(StopEngine(), 0);
    });
}

// A change of both data files by a writer then killed in its next change of
// both (their change marks left): this process, inside a change of the first
// file that has written it, opens the other file (and writes one of its
// records there alone), or reads it beside the dead writer's mark. The
// first file's run still holds the set's records of the other file: the
// other file's log keeps pointing to it, so that a third process with the
// other file alone open reads them, and its write of one there outlives
// this process's writing of the run in place.
TEST_F(HeldWritesTest, TheOtherDataFileMetInsideAChangeOfTheFirstKeepsFollowingTheSetsRun) {
    enum class Met { Opened, OpenedAndWritten, ReadBesideTheMark };
    for (const Met met : {Met::Opened, Met::OpenedAndWritten, Met::ReadBesideTheMark}) {
        SCOPED_TRACE(met == Met::Opened             ? "opened inside the change"
                     : met == Met::OpenedAndWritten ? "opened and written alone inside it"
                                                    : "read beside the dead mark");
        std::uint32_t places[2] = {};
        ASSERT_NO_FATAL_FAILURE(MakeSetFilesForOthersAgain(places));
        const auto reads = [&](std::uint32_t first, std::uint32_t second) {
            const std::uint32_t ids[] = {first, second};
            for (int i = 0; i < 2; ++i) {
                std::vector<std::uint8_t> record(kLength);
                if (ReadRecordAt(kOtherData, places[i], record.data()) != 0 ||
                    record != Filled(kLength, ids[i]))
                    return false;
            }
            return true;
        };
        // The first data file open here before the set's change (an open
        // after it writes the run in place whole).
        ASSERT_NO_FATAL_FAILURE(WriterKilledInItsNextChange(
            true, [&] { return WriteBoth(places, 2); }, kOtherData,
            [&] {
                ASSERT_TRUE(OpenBothShared());
                if (met == Met::ReadBesideTheMark) ASSERT_TRUE(OpenOtherShared());
            }));
        const int first[] = {kData};
        ASSERT_EQ(BeginFileChange(first, 1), 0);
        const std::uint32_t at = AllocateRecord(kData);
        ASSERT_NE(at, 0u);
        ASSERT_EQ(WriteRecordAt(kData, at, Filled(kLength, 3).data()), 0);
        if (met != Met::ReadBesideTheMark) ASSERT_TRUE(OpenOtherShared());
        const std::uint32_t second = met == Met::OpenedAndWritten ? 4 : 2;
        if (met == Met::OpenedAndWritten)
            ASSERT_EQ(WriteRecordAt(kOtherData, places[1], Filled(kLength, 4).data()), 0);
        EXPECT_TRUE(reads(2, second));
        ASSERT_EQ(EndFileChange(), 0);
        testsupport::ChildProcess third([&](testsupport::ChildProcess&) {
            if (StartEngine(16, 16, 2) != 0 || !OpenOtherShared()) return 80;
            if (!reads(2, second)) return 81;
            if (WriteRecordAt(kOtherData, places[0], Filled(kLength, 5).data()) != 0) return 82;
            return CloseFileNumber(kOtherData) == 0 ? 0 : 83;
        });
        EXPECT_EQ(third.Wait(), 0);
        EXPECT_TRUE(reads(5, second));
        for (const int file : {kData, kKeys, kOtherData}) ASSERT_EQ(CloseFileNumber(file), 0);
        ASSERT_EQ(StopEngine(), 0);
        ASSERT_TRUE(OpenBothShared());
        ASSERT_TRUE(OpenOtherShared());
        EXPECT_TRUE(reads(5, second));
        std::vector<std::uint8_t> record(kLength);
        ASSERT_EQ(ReadRecordAt(kData, at, record.data()), 0);
        EXPECT_EQ(record, Filled(kLength, 3));
        ASSERT_EQ(StopEngine(), 0);
    }
}

// The same for the data file's index: a writer adds a record with its key,
// then is killed in its next change of both (their marks left); this
// process, inside a change of the data file alone that has written it,
// looks the key up beside the dead mark. The index's log keeps pointing to
// the run that holds its nodes: a third process with the index alone open
// finds the key, and a key it adds there outlives this process's writing
// of the run in place.
TEST_F(HeldWritesTest, TheIndexReadBesideADeadMarkInsideAChangeOfTheDataFileKeepsFollowingTheRun) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    const auto finds = [](std::uint32_t id) {
        return FindEqualKey(kKeys, Filled(kKeyLength, id).data()) != 0;
    };
    ASSERT_NO_FATAL_FAILURE(WriterKilledInItsNextChange(
        false, [] { return Add(7); }, kKeys, [] { ASSERT_TRUE(OpenBothShared()); }));
    const int first[] = {kData};
    ASSERT_EQ(BeginFileChange(first, 1), 0);
    const std::uint32_t at = AllocateRecord(kData);
    ASSERT_NE(at, 0u);
    ASSERT_EQ(WriteRecordAt(kData, at, Filled(kLength, 3).data()), 0);
    EXPECT_TRUE(finds(7));
    ASSERT_EQ(EndFileChange(), 0);
    testsupport::ChildProcess third([&](testsupport::ChildProcess&) {
        if (StartEngine(16, 16, 2) != 0 || OpenFileNumber(kKeys, "k.idx", kModeShared) != 0 ||
            SetChangeMode(kKeys, ChangeMode::Whole) != 0)
            return 80;
        if (!finds(7)) return 81;
        if (InsertIndexKey(kKeys, Filled(kKeyLength, 8).data(), at, 0) != 0) return 82;
        return CloseFileNumber(kKeys) == 0 ? 0 : 83;
    });
    EXPECT_EQ(third.Wait(), 0);
    EXPECT_TRUE(finds(8));
    ASSERT_EQ(CloseFileNumber(kData), 0);
    ASSERT_EQ(CloseFileNumber(kKeys), 0);
    ASSERT_EQ(StopEngine(), 0);
    ASSERT_TRUE(OpenBothShared());
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(7, 7));
    EXPECT_TRUE(finds(8));
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// A change of two shared data files together commits into the first one's
// run: a reader that has only the other open follows the run its log points
// to. It sees the change at once, and whole at each write of the run's
// checkpoint in place (the other's two records are written one by one).
TEST_F(HeldWritesTest, AReaderOfTheOtherDataFileAloneSeesTheSetsChangeWhole) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    constexpr int kOther = kOtherData;
    std::uint32_t places[2] = {};
    ASSERT_NO_FATAL_FAILURE(MakeOtherDataFile(places));
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared() || !OpenOtherShared()) return 80;
        self.TellParent('o');
        if (self.HearParent() != 'c') return 81;
        if (WriteBoth(places, 2) != 0) return 82;
        self.TellParent('p');
        if (self.HearParent() != 'k') return 85;
        // The run written in place at the first file's close: the reader
        // reads at each write.
        SetWriteFault([&] {
            self.TellParent('w');
            self.HearParent();
        });
        const int closed = CloseFileNumber(kData);
        SetWriteFault(nullptr);
        if (closed != 0) return 86;
        self.TellParent('d');
        self.HearParent();
        return CloseFileNumber(kOther) == 0 && CloseFileNumber(kKeys) == 0 ? 0 : 87;
    });
    ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
    auto expect = [&](std::uint32_t id) {
        for (const std::uint32_t at : places) {
            std::vector<std::uint8_t> record(kLength);
            ASSERT_EQ(ReadRecordAt(kOther, at, record.data()), 0);
            EXPECT_EQ(record, Filled(kLength, id)) << "record at " << at;
        }
    };
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(OpenFileNumber(kOther, "o.dat", kModeShared), 0);
    ASSERT_NO_FATAL_FAILURE(expect(1));
    writer.Tell('c');
    ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
    ASSERT_NO_FATAL_FAILURE(expect(2));
    writer.Tell('k');
    int writes = 0;
    char said = writer.Hear();
    for (; said == 'w'; said = writer.Hear()) {
        ASSERT_LT(++writes, 1000) << "the close writes on (guard against a hang)";
        ASSERT_NO_FATAL_FAILURE(expect(2)) << "at write " << writes;
        writer.Tell('n');
    }
    ASSERT_EQ(said, 'd') << "the writer ended with " << writer.Wait();
    EXPECT_GT(writes, 1);
    ASSERT_NO_FATAL_FAILURE(expect(2));
    ASSERT_EQ(CloseFileNumber(kOther), 0);
    ASSERT_EQ(StopEngine(), 0);
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(OpenFileNumber(kOther, "o.dat", kModeShared), 0);
    ASSERT_NO_FATAL_FAILURE(expect(2));
}

// A reader's look at a commit word that names commits its log, let go, does
// not hold (after a power cut, the moment between an open's writing of the
// run in place and its settling of the word): the files hold what lasts of
// the run, and the reader reads them whole, never failing; the next change
// begins the next generation.
TEST_F(HeldWritesTest, AReaderOfAWordWhoseLogIsLetGoReadsTheRunFromTheFiles) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    ASSERT_TRUE(OpenBothShared());
    EXPECT_EQ(CountIndexEntries(kKeys), 0u);
    constexpr std::uint32_t kAdds = 6;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared()) return 80;
        for (std::uint32_t id = 1; id <= kAdds; ++id)
            if (Add(id) != 0) return 81;
        self.TellParent('a');
        self.HearParent();
        return CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0 ? 0 : 83;
    });
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    std::string word = Bytes("k.dat").substr(kCommitWordOffset, 8);
    ASSERT_NE(U32At(word, 0), 0u) << "no commit published";
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    // The word as a power cut may leave it: a commit past those the log
    // kept (the open's writing of the run in place let the log go, its
    // settling of the word comes after).
    PutU32(reinterpret_cast<std::uint8_t*>(word.data()), U32At(word, 0) + kLength);
    ASSERT_NO_FATAL_FAILURE(StoreCommitWord(word));
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kAdds});
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds));
    ASSERT_EQ(Add(kAdds + 1), 0);
    EXPECT_EQ(U32At(Bytes("k.dat"), kCommitWordOffset + 4) % 2, 0u);
    EXPECT_NE(U32At(Bytes("k.dat"), kCommitWordOffset + 4), U32At(word, 4));
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds + 1));
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// An open that writes a shared redo run in place frames those writes by the
// generation, as a checkpoint does. The writer died after its last commit
// reached the log, before it was published: when that commit's record
// reaches the file in place, the word says a checkpoint is under way and
// names the commit (a reader keeps it whole over what it reads meanwhile,
// never part of it); the open ends with the next even generation and no
// commits.
TEST_F(HeldWritesTest, AnOpensWritingOfARunInPlaceIsFramedByTheGeneration) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    constexpr std::uint32_t kAdds = 6;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared()) return 80;
        for (std::uint32_t id = 1; id <= kAdds; ++id) {
            if (Add(id) != 0) return 81;
            if (id + 1 < kAdds) continue;
            self.TellParent('a');
            if (self.HearParent() != 'a') return 82;
        }
        return 0;
    });
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    const std::string published = Bytes("k.dat").substr(kCommitWordOffset, 8);
    std::uint32_t lastEnd = 0;
    ASSERT_NO_FATAL_FAILURE(KillBeforeTheLastPublish(writer, 'a', 'a', &lastEnd));
    std::vector<std::string> words;  // at each write in place of the last add's record
    RecordWordsAtWritesOf("k.dat", Filled(kLength, kAdds), words);
    ASSERT_TRUE(OpenBothShared());
    ASSERT_NO_FATAL_FAILURE(ExpectFramed(words, lastEnd));
    EXPECT_NE(U32At(Bytes("k.dat"), kCommitWordOffset + 4), U32At(published, 4));
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kAdds});
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds));
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// A set's other data file whose log points to the first file's run: an
// open of it, or a lone change of it, writes that run in place first,
// framed by the first file's generation as an open of the first file does.
// The writer died after its last change of both reached the log, before it
// was published: when that change's record of the other file reaches it in
// place, the word says a checkpoint is under way and names the change (a
// reader keeps it whole meanwhile); so whether the first file is open here
// (through its own handle) or not (one of the mend's own).
TEST_F(HeldWritesTest, TheOtherDataFilesWritingOfTheSetsRunInPlaceIsFramedByTheGeneration) {
    struct Case {
        const char* name;
        bool firstOpen;  // the first file open here before the writer died
        bool otherOpen;  // the other file too: a lone change of it mends
    };
    for (const Case& c : {Case{"an open of the other file", false, false},
                          Case{"a lone change of the other file", false, true},
                          Case{"a lone change, the first file open here", true, true}}) {
        SCOPED_TRACE(c.name);
        std::uint32_t places[2] = {};
        ASSERT_NO_FATAL_FAILURE(MakeSetFilesForOthersAgain(places));
        testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
            if (!OpenBothShared() || !OpenOtherShared()) return 80;
            for (const std::uint32_t at : places) {
                self.TellParent('p');
                if (self.HearParent() != 'c') return 81;
                if (WriteBoth({&at, 1}, at == places[0] ? 2 : 3) != 0) return 82;
            }
            self.TellParent('p');
            self.HearParent();  // killed meanwhile
            return 0;
        });
        ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
        writer.Tell('c');
        ASSERT_EQ(writer.Hear(), 'p') << "the writer ended with " << writer.Wait();
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        if (c.firstOpen) {
            ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
            ASSERT_EQ(SetChangeMode(kData, ChangeMode::Whole), 0);
        }
        if (c.otherOpen) {
            ASSERT_TRUE(OpenOtherShared());
        }
        std::uint32_t lastEnd = 0;
        ASSERT_NO_FATAL_FAILURE(KillBeforeTheLastPublish(writer, 'c', 'p', &lastEnd));
        std::vector<std::string> words;  // at each write in place of the dead change's record
        RecordWordsAtWritesOf("o.dat", Filled(kLength, 3), words);
        if (c.otherOpen) {
            ASSERT_EQ(WriteRecordAt(kOtherData, places[0], Filled(kLength, 4).data()), 0);
        } else {
            ASSERT_TRUE(OpenOtherShared());
        }
        ASSERT_NO_FATAL_FAILURE(ExpectFramed(words, lastEnd));
        for (int i = 0; i < 2; ++i) {
            std::vector<std::uint8_t> read(kLength);
            ASSERT_EQ(ReadRecordAt(kOtherData, places[i], read.data()), 0);
            EXPECT_EQ(read, Filled(kLength, i == 1 ? 3 : c.otherOpen ? 4 : 2)) << "record " << i;
        }
        ASSERT_EQ(StopEngine(), 0);
    }
}

// A reader beside the writer's checkpoints: while a writer adds with a
// checkpoint every few changes (each writes the run in place, framed by
// the generation), a reader in another process finds, at every look, each
// record the index counts, whole.
TEST_F(HeldWritesTest, AReaderBesideASharedRedoCheckpointReadsEveryCommittedRecordWhole) {
    Settings().sharedRedo = true;
    Settings().lockRetries = kGuardedLockRetries;
    Settings().checkpointChanges = 4;
    ASSERT_NO_FATAL_FAILURE(MakeSharedFilesForOthers());
    constexpr std::uint32_t kAdds = 40;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared()) return 80;
        self.TellParent('o');
        if (self.HearParent() != 'g') return 81;
        for (std::uint32_t id = 1; id <= kAdds; ++id)
            if (Add(id) != 0) return 82;
        self.TellParent('d');
        self.HearParent();
        return CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0 ? 0 : 83;
    });
    ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
    ASSERT_EQ(StartEngine(16, 16, 2), 0);
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeShared), 0);
    writer.Tell('g');
    // Looks until the writer is done (its 'd' makes the pipe readable).
    int looks = 0;
    for (std::uint64_t counted = 0; counted < kAdds; ++looks) {
        ASSERT_LT(looks, 100000) << "the writer stopped short (guard against a hang)";
        counted = CountIndexEntries(kKeys);
        ASSERT_LE(counted, std::uint64_t{kAdds});
        ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, static_cast<std::uint32_t>(counted)));
    }
    EXPECT_GT(looks, 1);
    ASSERT_EQ(writer.Hear(), 'd') << "the writer ended with " << writer.Wait();
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds));
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// A writer killed at each write of a change of a shared redo run: a reader
// open throughout finds every change the writer published and none of the
// killed one half; its next change mends the run (a whole commit the killed
// writer left is kept whole or not at all, its torn tail never) and goes on.
TEST_F(HeldWritesTest, AKilledSharedRedoWriterLeavesEveryPublishedChangeAndNoHalfOne) {
    Settings().sharedRedo = true;
    Settings().lockRetries = kGuardedLockRetries;
    constexpr std::uint32_t kBefore = 5;
    constexpr std::uint32_t kKilled = kBefore + 1;
    bool whole = false;
    for (int killAt = 1; !whole; ++killAt) {
        SCOPED_TRACE("killed at write " + std::to_string(killAt));
        for (const char* name : kNames) std::remove(PathOf(name).c_str());
        ASSERT_NO_FATAL_FAILURE(MakeSharedFilesForOthers());
        testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
            if (!OpenBothShared()) return 80;
            for (std::uint32_t id = 1; id <= kBefore; ++id)
                if (Add(id) != 0) return 81;
            self.TellParent('a');
            if (self.HearParent() != 'w') return 82;
            int writes = 0;
            SetWriteFault([&] {
                if (++writes != killAt) return;
                self.TellParent('k');
                self.HearParent();  // killed meanwhile
            });
            if (Add(kKilled) != 0) return 83;
            SetWriteFault(nullptr);
            self.TellParent('d');  // the change ran whole: no write left to kill at
            self.HearParent();
            return 0;
        });
        ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
        ASSERT_EQ(StartEngine(16, 16, 2), 0);
        ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
        ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeShared), 0);
        ASSERT_EQ(SetChangeMode(kData, ChangeMode::Whole), 0);
        ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Whole), 0);
        ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kBefore));
        writer.Tell('w');
        const char said = writer.Hear();
        ASSERT_TRUE(said == 'k' || said == 'd') << "the writer ended with " << writer.Wait();
        whole = said == 'd';
        if (whole) {
            writer.Tell('q');
            ASSERT_EQ(writer.Wait(), 0);
        } else {
            writer.Kill();
        }
        const std::uint64_t seen = CountIndexEntries(kKeys);
        ASSERT_TRUE(seen == kBefore || seen == kKilled) << seen;
        ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, static_cast<std::uint32_t>(seen)));
        // The reader's own change mends the run first.
        ASSERT_EQ(Add(100), 0);
        ASSERT_NO_FATAL_FAILURE(ExpectAdded(100, 100));
        const std::uint64_t after = CountIndexEntries(kKeys);
        ASSERT_GE(after, seen + 1);
        ASSERT_LE(after, std::uint64_t{kKilled + 1});
        ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, static_cast<std::uint32_t>(after - 1)));
        EXPECT_TRUE(WalkIndex(kKeys).empty());
        ASSERT_EQ(CloseFileNumber(kData), 0);
        ASSERT_EQ(CloseFileNumber(kKeys), 0);
        ASSERT_EQ(StopEngine(), 0);
        if (whole) {
            EXPECT_GT(killAt, 1) << "the change made no write";
        }
    }
}

// Files a writer of the other form left with a change under way, killed at
// each write of its sixth add (five done before it): the undo form's run of
// files opened shared, or the deferred run of files opened alone (bytes
// 120-127 of the data file zero, as an earlier build leaves them), opened
// with shared redo runs on; and a shared redo run opened with them off, as
// an earlier build reads it. Then the two machines of a network folder: a
// workstation that reaches the folder over the network (no views of the
// files, another boot) killed in its change and the folder's own machine
// opening after it, and the other way round; with the setting on in both
// (each commits by redo), off in the one over the network that opens, and
// off in the one over the network that was killed (its undo run, which the
// folder's machine takes for no power cut of its own).
// The open asks for no check and finds the five done adds whole and the
// sixth whole or absent; a change goes on, the index walks whole, and a
// later open finds the files clean. The suite kills before every fourth
// write (TEKRA_EXHAUSTIVE_KILLS=1: every one).
TEST_F(HeldWritesTest, AKilledWritersRunOfTheOtherFormOpensWholeWithNothingDoneLost) {
    Settings().lockRetries = kGuardedLockRetries;
    constexpr std::uint32_t kBefore = 5;
    const int stride = std::getenv("TEKRA_EXHAUSTIVE_KILLS") != nullptr ? 1 : 4;
    struct Case {
        const char* name;
        bool writerRedo;
        int writerMode;
        bool readerRedo;
        bool writerRemote = false;
        bool readerRemote = false;
    };
    auto overTheNetwork = [](bool remote, const char* boot) {
        platform::SetFilesAsRemoteForTests(remote);
        platform::SetBootIdForTests(remote ? boot : "");
    };
    for (const Case& c : {Case{"an undo run, shared", false, kModeShared, true},
                          Case{"a deferred run, alone", false, kModeExclusive, true},
                          Case{"a shared redo run, read without", true, kModeShared, false},
                          Case{"a redo run over the network, read on the folder's machine", true,
                               kModeShared, true, true},
                          Case{"the folder's machine's redo run, read over the network", true,
                               kModeShared, true, false, true},
                          Case{"an undo run over the network, read on the folder's machine", false,
                               kModeShared, true, true},
                          Case{"the folder's machine's redo run, read over the network without",
                               true, kModeShared, false, false, true}}) {
        SCOPED_TRACE(c.name);
        bool whole = false;
        for (int killAt = 1; !whole; killAt += stride) {
            SCOPED_TRACE("killed at write " + std::to_string(killAt));
            for (const char* name : kNames) std::remove(PathOf(name).c_str());
            ASSERT_NO_FATAL_FAILURE(MakeSharedFilesForOthers());
            testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
                Settings().sharedRedo = c.writerRedo;
                overTheNetwork(c.writerRemote, "workstation one");
                if (StartEngine(16, 16, 2) != 0 ||
                    OpenFileNumber(kData, "k.dat", c.writerMode) != 0 ||
                    OpenFileNumber(kKeys, "k.idx", c.writerMode) != 0 ||
                    SetChangeMode(kData, ChangeMode::Whole) != 0 ||
                    SetChangeMode(kKeys, ChangeMode::Whole) != 0)
                    return 80;
                for (std::uint32_t id = 1; id <= kBefore; ++id)
                    if (Add(id) != 0) return 81;
                int writes = 0;
                SetWriteFault([&] {
                    if (++writes != killAt) return;
                    self.TellParent('k');
                    self.HearParent();  // killed meanwhile
                });
                if (Add(kBefore + 1) != 0) return 82;
                SetWriteFault(nullptr);
                self.TellParent('d');  // the add ran whole: its run is left all the same
                self.HearParent();
                return 0;
            });
            const char said = writer.Hear();
            ASSERT_TRUE(said == 'k' || said == 'd') << "the writer ended with " << writer.Wait();
            whole = said == 'd';
            writer.Kill();
            if (!c.writerRedo) {
                EXPECT_EQ(U32At(Bytes("k.dat"), kCommitWordOffset), 0u);
                EXPECT_EQ(U32At(Bytes("k.dat"), kCommitWordOffset + 4), 0u);
            }
            Settings().sharedRedo = c.readerRedo;
            overTheNetwork(c.readerRemote, "workstation two");
            Start(16, 2);
            ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeShared), 0);
            ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeShared), 0);
            ASSERT_EQ(SetChangeMode(kData, ChangeMode::Whole), 0);
            ASSERT_EQ(SetChangeMode(kKeys, ChangeMode::Whole), 0);
            const std::uint64_t seen = CountIndexEntries(kKeys);
            ASSERT_TRUE(seen == kBefore || seen == kBefore + 1) << seen;
            EXPECT_EQ(CountActiveRecords(kData), seen);
            ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, static_cast<std::uint32_t>(seen)));
            ASSERT_EQ(Add(100), 0);
            ASSERT_NO_FATAL_FAILURE(ExpectAdded(100, 100));
            EXPECT_TRUE(WalkIndex(kKeys).empty());
            ASSERT_EQ(CloseFileNumber(kData), 0);
            ASSERT_EQ(CloseFileNumber(kKeys), 0);
            ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0) << "a check asked for";
            ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeExclusive), 0) << "a check asked for";
            EXPECT_EQ(CountIndexEntries(kKeys), seen + 1);
            EXPECT_EQ(CountActiveRecords(kData), seen + 1);
            ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, static_cast<std::uint32_t>(seen)));
            ASSERT_EQ(StopEngine(), 0);
            Settings().sharedRedo = false;
            overTheNetwork(false, "");
        }
    }
}

// A key added to the shared index alone while its nodes are in a shared
// redo run whose data file another process is changing: the add waits for
// that change (refused while it lasts), writes the run in place first, and
// its key is then neither hidden by the run's nodes nor written over by the
// run's checkpoint at the writer's close.
TEST_F(HeldWritesTest, AKeyAddedAloneBesideASharedRedoRunOutlivesTheRunsCheckpoint) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    constexpr std::uint32_t kAdds = 6;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared()) return 80;
        for (std::uint32_t id = 1; id <= kAdds; ++id)
            if (Add(id) != 0) return 81;
        self.TellParent('a');
        // A change of the data file alone, held open: its change lock.
        const int files[] = {kData};
        if (self.HearParent() != 'h' || BeginFileChange(files, 1) != 0) return 82;
        self.TellParent('h');
        if (self.HearParent() != 'e' || EndFileChange() != 0) return 83;
        self.TellParent('e');
        self.HearParent();
        return CloseFileNumber(kData) == 0 && CloseFileNumber(kKeys) == 0 ? 0 : 84;
    });
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    ASSERT_TRUE(OpenBothShared());
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds));
    const std::uint32_t at = FindEqualKey(kKeys, Filled(kKeyLength, 1).data());
    ASSERT_NE(at, 0u);
    writer.Tell('h');
    ASSERT_EQ(writer.Hear(), 'h') << "the writer ended with " << writer.Wait();
    Settings().lockRetries = 2;  // the writer holds its change until told
    const std::vector<std::uint8_t> key = Filled(kKeyLength, 200);
    const int whileHeld = InsertIndexKey(kKeys, key.data(), at, 0);
    Settings().lockRetries = kGuardedLockRetries;
    writer.Tell('e');
    ASSERT_EQ(writer.Hear(), 'e') << "the writer ended with " << writer.Wait();
    if (whileHeld != 0) {
        ASSERT_EQ(InsertIndexKey(kKeys, key.data(), at, 0), 0);
    }
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    EXPECT_EQ(FindEqualKey(kKeys, key.data()), at) << "the key added alone was lost";
    EXPECT_EQ(CountIndexEntries(kKeys), std::uint64_t{kAdds + 1});
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds));
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// A record rewritten in a shared redo change set with its index, its lock
// freed inside the set: the lock byte stays held until the set's commit is
// published, so a process waiting on it that takes it the moment it is
// free (and catches up before it reads) reads the new record, never the old.
TEST_F(HeldWritesTest, ARecordLockFreedInASharedRedoChangeIsFreeOnlyOnceItsCommitIsPublished) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    constexpr std::uint32_t kNew = 901;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared()) return 80;
        self.TellParent('o');
        if (self.HearParent() != 'a') return 81;
        for (std::uint32_t id = 1; id <= 2; ++id)
            if (Add(id) != 0) return 81;
        self.TellParent('a');
        if (self.HearParent() != 'l') return 82;
        const std::uint32_t at = FindEqualKey(kKeys, Filled(kKeyLength, 1).data());
        const int files[] = {kData, kKeys};
        if (at == 0 || BeginFileChange(files, 2) != 0 ||
            SetRecordLock(kData, kLockModeWait, at) != 0 ||
            WriteRecordAt(kData, at, Filled(kLength, kNew).data()) != 0 ||
            InsertIndexKey(kKeys, Filled(kKeyLength, kNew).data(), at, 0) != 0 ||
            SetRecordLock(kData, kLockModeRelease, at) != 0)
            return 83;
        self.TellParent('u');
        if (self.HearParent() != 'g' || EndFileChange() != 0) return 84;
        self.TellParent('e');
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
    ASSERT_TRUE(OpenBothShared());
    writer.Tell('a');
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, 2));
    const std::uint32_t at = FindEqualKey(kKeys, Filled(kKeyLength, 1).data());
    ASSERT_NE(at, 0u);
    writer.Tell('l');
    ASSERT_EQ(writer.Hear(), 'u') << "the writer ended with " << writer.Wait();
    // The writer ends its set once this process waits for the lock; the
    // waits are real, as a guard against a hang only.
    bool told = false;
    testsupport::RealPausingClock clock;
    clock.onFirstPause = [&] {
        writer.Tell('g');
        told = true;
    };
    platform::SetClock(&clock);
    const int locked = SetRecordLock(kData, kLockModeWait, at);
    std::vector<std::uint8_t> record(kLength);
    const int read = locked == 0 ? ReadRecordAt(kData, at, record.data()) : locked;
    platform::SetClock(nullptr);
    if (!told) writer.Tell('g');
    ASSERT_EQ(writer.Hear(), 'e') << "the writer ended with " << writer.Wait();
    ASSERT_EQ(locked, 0);
    ASSERT_EQ(read, 0);
    EXPECT_EQ(record, Filled(kLength, kNew)) << "the lock was free before the commit was published";
    EXPECT_EQ(FindEqualKey(kKeys, Filled(kKeyLength, kNew).data()), at);
    ASSERT_EQ(SetRecordLock(kData, kLockModeRelease, at), 0);
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
}

// A shared redo change that must wait for a lock while it holds lock bytes
// it freed lets them go first (another process may wait on one of them
// while it holds the lock awaited), and publishes nothing of itself: the
// process that takes a byte meanwhile reads the last published change, the
// record with its keys as they were, never half of the change; the change
// then goes on and is published whole.
TEST_F(HeldWritesTest, ASharedRedoChangeWaitingForALockFreesItsHeldBytesAndPublishesNoHalf) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    constexpr std::uint32_t kNew = 901;
    testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
        if (!OpenBothShared()) return 80;
        self.TellParent('o');
        if (self.HearParent() != 'a') return 81;
        for (std::uint32_t id = 1; id <= 2; ++id)
            if (Add(id) != 0) return 81;
        // A record allocated stays locked for its caller.
        const std::uint32_t first = FindEqualKey(kKeys, Filled(kKeyLength, 1).data());
        const std::uint32_t second = FindEqualKey(kKeys, Filled(kKeyLength, 2).data());
        if (first == 0 || second == 0 || SetRecordLock(kData, kLockModeRelease, first) != 0 ||
            SetRecordLock(kData, kLockModeRelease, second) != 0)
            return 81;
        self.TellParent('a');
        if (self.HearParent() != 'l') return 82;
        const int files[] = {kData, kKeys};
        if (BeginFileChange(files, 2) != 0 || SetRecordLock(kData, kLockModeWait, first) != 0 ||
            WriteRecordAt(kData, first, Filled(kLength, kNew).data()) != 0 ||
            InsertIndexKey(kKeys, Filled(kKeyLength, kNew).data(), first, 0) != 0 ||
            SetRecordLock(kData, kLockModeRelease, first) != 0)
            return 83;
        self.TellParent('u');
        // The parent holds this lock and waits for the one freed above.
        if (SetRecordLock(kData, kLockModeWait, second) != 0 ||
            SetRecordLock(kData, kLockModeRelease, second) != 0 || EndFileChange() != 0)
            return 84;
        self.TellParent('e');
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
    ASSERT_TRUE(OpenBothShared());
    writer.Tell('a');
    ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
    const std::uint32_t first = FindEqualKey(kKeys, Filled(kKeyLength, 1).data());
    const std::uint32_t second = FindEqualKey(kKeys, Filled(kKeyLength, 2).data());
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(SetRecordLock(kData, kLockModeWait, second), 0);
    writer.Tell('l');
    ASSERT_EQ(writer.Hear(), 'u') << "the writer ended with " << writer.Wait();
    // Waits are real, as a guard against a hang only: a writer that kept
    // the byte while it waits for this process's lock would never free it.
    const int locked = SetRecordLock(kData, kLockModeWait, first);
    std::vector<std::uint8_t> record(kLength);
    const int read = locked == 0 ? ReadRecordAt(kData, first, record.data()) : locked;
    const std::uint32_t found = FindEqualKey(kKeys, Filled(kKeyLength, kNew).data());
    const std::uint64_t counted = CountIndexEntries(kKeys);
    ASSERT_EQ(SetRecordLock(kData, kLockModeRelease, second), 0);
    ASSERT_EQ(writer.Hear(), 'e') << "the writer ended with " << writer.Wait();
    ASSERT_EQ(locked, 0) << "the waiting writer kept the byte it freed";
    ASSERT_EQ(read, 0);
    EXPECT_EQ(record, Filled(kLength, 1)) << "half of a change under way was read";
    EXPECT_EQ(found, 0u) << "half of a change under way was read";
    EXPECT_EQ(counted, 2u);
    ASSERT_EQ(SetRecordLock(kData, kLockModeRelease, first), 0);
    ASSERT_EQ(ReadRecordAt(kData, first, record.data()), 0);
    EXPECT_EQ(record, Filled(kLength, kNew)) << "the change was not published whole";
    EXPECT_EQ(FindEqualKey(kKeys, Filled(kKeyLength, kNew).data()), first);
    EXPECT_EQ(CountIndexEntries(kKeys), 3u);
    writer.Tell('q');
    ASSERT_EQ(writer.Wait(), 0);
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// The clock of a process whose every pause first runs `atPause`.
struct AtEachPause : platform::Clock {
    explicit AtEachPause(std::function<void()> run) : atPause(std::move(run)) {
        platform::SetClock(this);
    }
    ~AtEachPause() override { platform::SetClock(nullptr); }
    AtEachPause(const AtEachPause&) = delete;
    AtEachPause& operator=(const AtEachPause&) = delete;
    std::time_t Now() override { return system.Now(); }
    std::int64_t SteadyMs() override { return system.SteadyMs(); }
    void SleepMs(std::int64_t ms) override {
        atPause();
        system.SleepMs(ms);
    }
    std::function<void()> atPause;
    platform::SystemClock system;
};

// Two workstations close the files of a kept run at once. Each close meets
// the data file's change lock held (by the other's close writing the run,
// or its look at a record); once that goes, its writing of the run in
// place meets the index's held (the other's close of the index). Each hold
// here is the test's, passed on at the closer's pauses: a close waits for
// the other's hold, never its close, and the run is written in place.
// Before, each close left the run to the other, and it stayed in the log
// for the next open.
TEST_F(HeldWritesTest, TwoClosesAtOnceLeaveNoRunInTheLog) {
    for (const bool redo : {true, false}) {
        SCOPED_TRACE(redo ? "redo" : "in place");
        [&] {
            for (const char* name : kNames) std::remove(PathOf(name).c_str());
            Settings().sharedRedo = redo;
            Settings().lockRetries = kGuardedLockRetries;
            ASSERT_NO_FATAL_FAILURE(MakeSharedFilesForOthers());
            testsupport::ChildProcess writer([&](testsupport::ChildProcess& self) {
                if (!OpenBothShared()) return 80;
                self.TellParent('o');
                if (self.HearParent() != 'a') return 81;
                for (std::uint32_t id = 1; id <= 3; ++id)
                    if (Add(id) != 0) return 82;
                self.TellParent('a');
                if (self.HearParent() != 'c') return 83;
                AtEachPause clock([&] {
                    self.TellParent('p');
                    self.HearParent();
                });
                if (CloseFileNumber(kData) != 0 || CloseFileNumber(kKeys) != 0) return 84;
                self.TellParent('d');
                return 0;
            });
            // Opened before the writer's changes, the other follows none.
            ASSERT_EQ(writer.Hear(), 'o') << "the writer ended with " << writer.Wait();
            ASSERT_TRUE(OpenBothShared());
            writer.Tell('a');
            ASSERT_EQ(writer.Hear(), 'a') << "the writer ended with " << writer.Wait();
            constexpr std::size_t kLogState = 12;
            ASSERT_EQ(U32At(Bytes("k.dat.undo"), kLogState), 3u) << "no run kept";
            // The change locks held in turn: each pause passes to the next.
            platform::File held;
            std::vector<const char*> turns;
            auto next = [&] {
                held.Close();  // its lock goes with it
                if (turns.empty()) return;
                ASSERT_EQ(held.Open(PathOf(turns.front()), platform::Access::ReadWrite,
                                    platform::ShareMode::None()),
                          platform::FileStatus::Ok);
                ASSERT_EQ(held.LockRange(kChangeLock, 1), platform::FileStatus::Ok);
                turns.erase(turns.begin());
            };
            turns = {"k.dat", "k.idx"};
            ASSERT_NO_FATAL_FAILURE(next());
            writer.Tell('c');
            char said = 0;
            while ((said = writer.Hear()) == 'p') {
                ASSERT_NO_FATAL_FAILURE(next());
                writer.Tell('r');
            }
            ASSERT_EQ(said, 'd') << "the writer ended with " << writer.Wait();
            ASSERT_EQ(writer.Wait(), 0);
            turns = {"k.dat", "k.idx"};
            ASSERT_NO_FATAL_FAILURE(next());
            {
                AtEachPause clock(next);
                EXPECT_EQ(CloseFileNumber(kData), 0);
                EXPECT_EQ(CloseFileNumber(kKeys), 0);
            }
            held.Close();
            EXPECT_EQ(U32At(Bytes("k.dat.undo"), kLogState), 0u) << "the run left in the log";
            const std::uint64_t mended = ChangesMended();
            ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0);
            ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeExclusive), 0);
            EXPECT_EQ(ChangesMended(), mended) << "the closes left a change to mend";
            EXPECT_EQ(CountIndexEntries(kKeys), 3u);
            ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, 3));
        }();
        StopEngine();
    }
}

// A close that leaves its shared redo run in the log (another's hold of the
// data file's change lock outlasts every try), then the files opened again
// alone in the same process: the open writes the run in place, as a fresh
// process's does. It took the closed open's word of a published run for
// its own, wrote nothing, and read the files without the run (0 keys).
TEST_F(HeldWritesTest, FilesOpenedAloneAgainAfterTheirCloseLeftTheRunReadTheRun) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedRedoFilesForOthers());
    ASSERT_TRUE(OpenBothShared());
    for (std::uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(Add(id), 0);
    platform::File held;
    ASSERT_EQ(held.Open(PathOf("k.dat"), platform::Access::ReadWrite, platform::ShareMode::None()),
              platform::FileStatus::Ok);
    ASSERT_EQ(held.LockRange(kChangeLock, 1), platform::FileStatus::Ok);
    Settings().lockRetries = 0;
    EXPECT_EQ(CloseFileNumber(kData), 0);
    EXPECT_EQ(CloseFileNumber(kKeys), 0);
    held.Close();
    constexpr std::size_t kLogState = 12;
    ASSERT_EQ(U32At(Bytes("k.dat.undo"), kLogState), 3u) << "the run not left";
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeExclusive), 0);
    EXPECT_EQ(CountIndexEntries(kKeys), 3u);
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, 3));
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// A kill-safe file whose handle the engine closes to stay under the
// open-file limit is checkpointed as a close would: its changes synced,
// its kept log let go. The close that follows while the handle is closed
// would find nothing to checkpoint.
TEST_F(HeldWritesTest, AHandleClosedForTheOpenFileLimitIsCheckpointed) {
    ASSERT_NO_FATAL_FAILURE(OpenKillSafeFilesAlone());
    for (std::uint32_t id = 1; id <= 6; ++id) ASSERT_EQ(Add(id), 0);
    constexpr std::size_t kLogState = 12;
    ASSERT_EQ(U32At(Bytes("k.dat.undo"), kLogState), 3u) << "the log is kept between changes";
    std::set<std::string> synced;
    platform::SetFileRecorderForTests([&](const platform::FileEvent& e) {
        if (e.kind == platform::FileEvent::Kind::Synced)
            synced.insert(e.path.substr(e.path.rfind('/') + 1));
    });
    EXPECT_NE(FindEqualKey(kKeys, Filled(kKeyLength, 1).data()), 0u);  // the data file oldest
    Instance()->handleLimit = 2;
    ASSERT_EQ(MakeDataFile(3, "o.dat", kLength, 0, kModeExclusive), 0);
    platform::SetFileRecorderForTests(nullptr);
    ASSERT_EQ(Slot(kData)->state, kSlotClosedOnDemand);
    EXPECT_EQ(U32At(Bytes("k.dat.undo"), kLogState), 0u) << "the kept log was not let go";
    EXPECT_EQ(synced.count("k.dat"), 1u);
    EXPECT_EQ(synced.count("k.idx"), 1u);
    // Reopened on use, it goes on and closes clean.
    ASSERT_EQ(Add(7), 0);
    ASSERT_EQ(CloseFileNumber(3), 0);
    EXPECT_EQ(CountIndexEntries(kKeys), 7u);
    EXPECT_TRUE(WalkIndex(kKeys).empty());
}

// Files opened alone, kill-safe, under an open-file limit of two with a
// third file in use between their changes: each close of one for the limit
// checkpoints their run (its kept writes reach the files before the handle
// goes), and the run goes on after it reopens; nothing is lost or left for
// a mend.
TEST_F(HeldWritesTest, KeptWritesOfFilesOpenedAloneReachTheFilesWhenTheLimitClosesThem) {
    ASSERT_NO_FATAL_FAILURE(OpenKillSafeFilesAlone());
    ASSERT_EQ(Add(1000), 0);  // kept, not in the files yet
    Instance()->handleLimit = 2;
    ASSERT_EQ(MakeDataFile(3, "o.dat", kLength, 0, kModeExclusive), 0);
    constexpr std::uint32_t kAdds = 40;
    int closed = 0;
    for (std::uint32_t id = 1; id <= kAdds; ++id) {
        ASSERT_EQ(Add(id), 0) << id;
        ASSERT_NE(AllocateRecord(3), 0u);  // the third file: one of the two closes
        closed +=
            Slot(kData)->state == kSlotClosedOnDemand || Slot(kKeys)->state == kSlotClosedOnDemand;
        ASSERT_EQ(CountIndexEntries(kKeys), id + 1);
    }
    EXPECT_GT(closed, 0) << "the limit closed neither file";
    EXPECT_TRUE(WalkIndex(kKeys).empty());
    const std::uint64_t mended = ChangesMended();
    ASSERT_EQ(CloseFileNumber(3), 0);
    ASSERT_EQ(CloseFileNumber(kData), 0);
    ASSERT_EQ(CloseFileNumber(kKeys), 0);
    ASSERT_EQ(OpenFileNumber(kData, "k.dat", kModeExclusive), 0);
    ASSERT_EQ(OpenFileNumber(kKeys, "k.idx", kModeExclusive), 0);
    EXPECT_EQ(ChangesMended(), mended) << "a close left a change to mend";
    EXPECT_EQ(CountIndexEntries(kKeys), kAdds + 1);
    EXPECT_NE(FindEqualKey(kKeys, Filled(kKeyLength, 1000).data()), 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectAdded(1, kAdds));
}

}  // namespace
}  // namespace isam::test
