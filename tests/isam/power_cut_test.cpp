// Power cuts, simulated from what the engine asked of the system. A script
// of changes of a record with its key (adds, updates, deletes; small nodes,
// so that adds split and deletes merge; the data file grows) runs once with
// the file recorder on: every write (a transfer or a store into a view),
// every sync of a file, every new file and every sync of its folder. Each
// moment before a sync and at each call's answer is a crash point. Its
// images: what the disk surely holds (what was synced) plus some of the
// writes since each file's last sync, in any order, the last one applied
// torn at a sector, or each sector they touched as any one of them left it
// or as synced (a write torn anywhere, the log's first sector older than
// the entries after it); a new file whose folder was not synced there or
// not. A write reaches the disk as the sectors it touched held after it
// (the file's pages in memory): a later write of a sector brings the
// earlier ones of that sector with it.
//
// Each image is written back into the folder and opened as the next
// workstation would (shared, the files' change mode, the machine booted
// again; every other image the index first, walked whole before the data
// file is opened), then a change is made through it. Durable: the open asks for no
// check, the files hold every call that answered and no half of the one
// under way. Whole (kill-safe, a checkpoint every few calls): nothing is
// torn, nothing before the last checkpoint is lost: the files hold exactly
// the records of some call from the checkpoint on, the index whole and
// agreeing with them. Both modes are also cut in a script whose calls two
// workstations make in turns, each keeping its own view of the log's run,
// and the kill-safe mode with the files opened alone (its writes kept until
// the checkpoint).
//
// The default run checks a seeded sample of images of every crash point;
// TEKRA_EXHAUSTIVE_POWER_CUTS=1 checks every subset of the writes pending at
// a crash point (a seeded sample beyond a bound), in two orders, and a tear
// of each last write.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/process.h"
#include "tests/isam/change_files.h"
#include "tests/isam/engine_fixture.h"
#include "tests/isam/index_walk.h"

namespace isam::test {
namespace {

constexpr int kSectors = 2;  // 256-byte nodes: a few keys each
constexpr int kOperations = 40;
constexpr std::size_t kDiskSector = 512;
constexpr int kParts = 2;            // cases a mode: the crash points dealt out among them
constexpr int kCheckpointEvery = 6;  // changes of the kill-safe mode
const char* const kFiles[] = {"k.dat", "k.idx", "k.dat.undo", "k.idx.undo", "o.dat", "o.dat.undo"};
// A second data file whose one record the second workstation's calls
// change in the same change as the first data file and its index.
constexpr int kOtherData = 2;
constexpr std::uint32_t kOtherId = 1000;

enum class Kind { Add, Update, Delete };
struct Step {
    Kind kind = Kind::Add;
    std::uint32_t id = 0;
    std::uint32_t version = 0;
};

// Every fifth step updates a live record, every fifth from the fourth on
// deletes one, the others add the next id.
std::vector<Step> Script() {
    std::vector<Step> steps;
    std::map<std::uint32_t, std::uint32_t> live;
    std::uint32_t next = 0;
    for (int i = 0; i < kOperations; ++i) {
        if (i % 5 == 3 && !live.empty()) {
            auto it = std::next(live.begin(), static_cast<long>(live.size() / 2));
            steps.push_back({Kind::Update, it->first, ++it->second});
        } else if (i % 5 == 4 && !live.empty()) {
            auto it = std::next(live.begin(), static_cast<long>(i % 3 == 0 ? 0 : live.size() / 3));
            steps.push_back({Kind::Delete, it->first, 0});
            live.erase(it);
        } else {
            steps.push_back({Kind::Add, ++next, 0});
            live[next] = 0;
        }
    }
    return steps;
}

using Live = std::map<std::uint32_t, std::uint32_t>;  // id -> version

Live LiveAfter(int done) {
    Live live;
    const std::vector<Step> steps = Script();
    for (int i = 0; i < done && i < static_cast<int>(steps.size()); ++i) {
        const Step& s = steps[static_cast<std::size_t>(i)];
        if (s.kind == Kind::Delete)
            live.erase(s.id);
        else
            live[s.id] = s.version;
    }
    return live;
}

// One change of a record and its key, and with `other` the record at
// `other->first` of the second data file written as version `other->second`
// in the same change: 0 or the first failure.
int Apply(const Step& step, const std::pair<std::uint32_t, std::uint32_t>* other = nullptr) {
    const int files[] = {kData, kKeys, kOtherData};
    int rc = BeginFileChange(files, other ? 3 : 2);
    if (rc != 0) return rc;
    const auto key = Key(step.id);
    if (step.kind == Kind::Add) {
        const std::uint32_t at = AllocateRecord(kData);
        rc = at == 0 ? EngineErrorCode() : WriteRecordAt(kData, at, Record(step.id, 0).data());
        if (rc == 0) rc = InsertIndexKey(kKeys, key.data(), at, 0);
    } else {
        const std::uint32_t at = FindEqualKey(kKeys, key.data());
        if (at == 0)
            rc = 101;
        else if (step.kind == Kind::Update)
            rc = WriteRecordAt(kData, at, Record(step.id, step.version).data());
        else if ((rc = RemoveIndexKey(kKeys, key.data(), at)) == 0)
            rc = FreeRecord(kData, at);
    }
    if (rc == 0 && other)
        rc = WriteRecordAt(kOtherData, other->first, Record(kOtherId, other->second).data());
    const int ended = EndFileChange();
    // A new record comes locked to its maker: given back for the other
    // workstation, which may take its place once it is deleted.
    if (rc == 0 && ended == 0 && step.kind == Kind::Add)
        rc = SetRecordLock(kData, kLockModeRelease, FindEqualKey(kKeys, key.data()));
    return rc != 0 ? rc : ended;
}

// ---- the disk as the recorder saw it -----------------------------------------

// A write as it may reach the disk: the whole sectors it touched, as the
// file's pages held them after it.
struct Pending {
    std::string file;
    std::uint64_t at = 0;  // a sector's first byte
    std::string bytes;     // whole sectors, less what lay past the file's end
    bool truncation = false;
};

struct DiskFile {
    bool named = false;    // its name lasts (made before, or its folder synced since)
    std::string durable;   // synced
    std::string cached;    // what the process sees
    bool present = false;  // in the process's folder
};

// What the disk surely holds at a crash point, the writes that may have
// reached it too, the calls that had answered, and those answered when the
// data file's log was last let go on the disk (a checkpoint).
struct CrashPoint {
    std::map<std::string, DiskFile> files;
    std::vector<Pending> pending;
    int answered = 0;
    int checkpointed = 0;
};

class DiskModel {
  public:
    explicit DiskModel(const std::string& dir) {
        for (const char* name : kFiles) {
            DiskFile& f = files_[name];
            f.present = f.named = platform::FileExists(dir + "/" + name);
            if (f.present) f.durable = f.cached = testsupport::ReadFileBytes(dir + "/" + name);
        }
    }

    void Hear(const platform::FileEvent& event) {
        std::lock_guard<std::mutex> hold(mutex_);
        using K = platform::FileEvent::Kind;
        if (event.kind == K::FolderSynced) {
            for (auto& [name, f] : files_) f.named = f.named || f.present;
            return;
        }
        const std::string name = event.path.substr(event.path.rfind('/') + 1);
        auto it = files_.find(name);
        if (it == files_.end()) return;
        DiskFile& f = it->second;
        switch (event.kind) {
            case K::Created:
                f.present = true;
                break;
            case K::Synced:
                Point();
                if (!event.bytes.empty()) {
                    SyncRange(name, f, event.offset, event.bytes.size());
                    break;
                }
                f.durable = f.cached;
                if (name == "k.dat.undo" && f.durable.size() >= 16 && f.durable[12] == 0 &&
                    f.durable[13] == 0)
                    checkpointed_ = answered_;
                std::erase_if(pending_, [&](const Pending& p) { return p.file == name; });
                break;
            case K::Truncated:
                f.cached.resize(static_cast<std::size_t>(event.offset));
                pending_.push_back({name, event.offset, {}, true});
                break;
            case K::Written: {
                const std::size_t end = static_cast<std::size_t>(event.offset) + event.bytes.size();
                if (f.cached.size() < end) f.cached.resize(end);
                std::copy(event.bytes.begin(), event.bytes.end(),
                          f.cached.begin() + static_cast<long>(event.offset));
                const std::size_t first =
                    static_cast<std::size_t>(event.offset) / kDiskSector * kDiskSector;
                const std::size_t last =
                    std::min(f.cached.size(), (end + kDiskSector - 1) / kDiskSector * kDiskSector);
                pending_.push_back({name, first, f.cached.substr(first, last - first), false});
                break;
            }
            case K::FolderSynced:
                break;
        }
    }

    // A call answered: a crash point after it.
    void Answered() {
        std::lock_guard<std::mutex> hold(mutex_);
        ++answered_;
        Point();
    }

    std::vector<CrashPoint>& Points() { return points_; }

  private:
    // A write that synced itself: the sectors it touched are on the disk as
    // the file's pages held them, and no earlier write reaches them after.
    void SyncRange(const std::string& name, DiskFile& f, std::uint64_t offset, std::size_t length) {
        const std::size_t from = static_cast<std::size_t>(offset) / kDiskSector * kDiskSector;
        const std::size_t to = std::min(
            f.cached.size(), (static_cast<std::size_t>(offset) + length + kDiskSector - 1) /
                                 kDiskSector * kDiskSector);
        if (f.durable.size() < to) f.durable.resize(to);
        f.durable.replace(from, to - from, f.cached, from, to - from);
        std::vector<Pending> left;
        for (Pending& p : pending_) {
            const std::size_t at = static_cast<std::size_t>(p.at);
            const std::size_t end = at + p.bytes.size();
            if (p.file != name || p.truncation || end <= from || at >= to) {
                left.push_back(std::move(p));
                continue;
            }
            if (at < from) left.push_back({p.file, p.at, p.bytes.substr(0, from - at), false});
            if (end > to) left.push_back({p.file, to, p.bytes.substr(to - at), false});
        }
        pending_ = std::move(left);
    }

    void Point() {
        CrashPoint point;
        point.answered = answered_;
        point.checkpointed = checkpointed_;
        point.pending = pending_;
        for (const auto& [name, f] : files_) {
            DiskFile kept = f;
            kept.cached.clear();
            point.files[name] = kept;
        }
        points_.push_back(std::move(point));
    }

    std::mutex mutex_;
    std::map<std::string, DiskFile> files_;
    std::vector<Pending> pending_;
    int answered_ = 0;
    int checkpointed_ = 0;
    std::vector<CrashPoint> points_;
};

// Which of a crash point's pending writes reach the disk, in what order,
// the last one torn after `tornSectors` sectors (0: whole), then single
// sectors of pending writes (`sectors`: the write and its sector), and which
// new names are lost.
struct Image {
    std::vector<std::size_t> applied;
    std::size_t tornSectors = 0;
    std::vector<std::pair<std::size_t, std::size_t>> sectors;
    std::set<std::string> lost;
    std::string Describe() const {
        std::string text = "writes";
        for (std::size_t i : applied) text += " " + std::to_string(i);
        if (tornSectors)
            text += ", the last torn after " + std::to_string(tornSectors) + " sectors";
        for (const auto& [i, sector] : sectors)
            text += ", sector " + std::to_string(sector) + " of " + std::to_string(i);
        for (const auto& name : lost) text += ", " + name + " lost";
        return text;
    }
};

std::map<std::string, std::string> Build(const CrashPoint& point, const Image& image) {
    std::map<std::string, std::string> files;
    for (const auto& [name, f] : point.files) {
        if (!f.present || image.lost.count(name)) continue;
        files[name] = f.durable;
    }
    for (std::size_t n = 0; n < image.applied.size(); ++n) {
        const Pending& p = point.pending[image.applied[n]];
        auto it = files.find(p.file);
        if (it == files.end()) continue;
        std::string& bytes = it->second;
        if (p.truncation) {
            bytes.resize(static_cast<std::size_t>(p.at));
            continue;
        }
        std::string written = p.bytes;
        if (n + 1 == image.applied.size() && image.tornSectors > 0)
            written.resize(std::min(written.size(), image.tornSectors * kDiskSector));
        const std::size_t at = static_cast<std::size_t>(p.at);
        if (bytes.size() < at + written.size()) bytes.resize(at + written.size());
        std::copy(written.begin(), written.end(), bytes.begin() + static_cast<long>(at));
    }
    for (const auto& [i, sector] : image.sectors) {
        const Pending& p = point.pending[i];
        auto it = files.find(p.file);
        if (it == files.end()) continue;
        std::string& bytes = it->second;
        const std::string written = p.bytes.substr(sector * kDiskSector, kDiskSector);
        const std::size_t at = static_cast<std::size_t>(p.at) + sector * kDiskSector;
        if (bytes.size() < at + written.size()) bytes.resize(at + written.size());
        std::copy(written.begin(), written.end(), bytes.begin() + static_cast<long>(at));
    }
    return files;
}

std::size_t SectorsOf(const Pending& p) {
    return (p.bytes.size() + kDiskSector - 1) / kDiskSector;
}

// Each sector the pending writes touched as the disk may hold it: as synced,
// or as any one of those writes left it (the disk writes sectors back in no
// set order, so one write may land torn anywhere, another's not at all).
Image SectorByRandomSector(const CrashPoint& point, std::mt19937& random) {
    std::map<std::pair<std::string, std::uint64_t>,
             std::vector<std::pair<std::size_t, std::size_t>>>
        versions;
    Image image;
    for (std::size_t i = 0; i < point.pending.size(); ++i) {
        const Pending& p = point.pending[i];
        if (p.truncation) {
            if (random() % 2) image.applied.push_back(i);
            continue;
        }
        for (std::size_t sector = 0; sector < SectorsOf(p); ++sector)
            versions[{p.file, p.at + sector * kDiskSector}].push_back({i, sector});
    }
    for (const auto& [where, of] : versions) {
        const std::size_t pick = random() % (of.size() + 1);
        if (pick > 0) image.sectors.push_back(of[pick - 1]);
    }
    return image;
}

// The images of a crash point: the synced state alone, every pending write
// in its order, and `count` drawn from `random`; exhaustive, every subset
// (in the order issued and reversed) with a tear of its last write and 32
// drawn sector by sector, or `1 << kBound` drawn where there are more.
std::vector<Image> ImagesOf(const CrashPoint& point, bool exhaustive, int count,
                            std::mt19937& random) {
    std::vector<std::string> fresh;  // names that may be lost
    for (const auto& [name, f] : point.files)
        if (f.present && !f.named) fresh.push_back(name);
    const std::size_t n = point.pending.size();
    auto withTear = [&](Image image, std::vector<Image>& out) {
        out.push_back(image);
        if (image.applied.empty()) return;
        const std::size_t sectors = SectorsOf(point.pending[image.applied.back()]);
        if (sectors > 1) {
            image.tornSectors = 1 + random() % (sectors - 1);
            out.push_back(image);
        }
    };
    std::vector<Image> images;
    auto loseSome = [&](Image& image) {
        for (const auto& name : fresh)
            if (random() % 4 == 0) image.lost.insert(name);
    };
    constexpr std::size_t kBound = 8;  // pending writes enumerated whole
    if (exhaustive && n <= kBound) {
        for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << n); ++mask) {
            Image image;
            for (std::size_t i = 0; i < n; ++i)
                if (mask & (std::uint64_t{1} << i)) image.applied.push_back(i);
            loseSome(image);
            withTear(image, images);
            std::reverse(image.applied.begin(), image.applied.end());
            if (image.applied.size() > 1) withTear(image, images);
        }
        for (int drawn = 0; drawn < 32; ++drawn) {
            Image image = SectorByRandomSector(point, random);
            loseSome(image);
            images.push_back(image);
        }
        return images;
    }
    if (exhaustive) count = 1 << kBound;
    // Always the synced state alone and every write in its order (a kill).
    Image none;
    loseSome(none);
    images.push_back(none);
    Image all;
    for (std::size_t i = 0; i < n; ++i) all.applied.push_back(i);
    images.push_back(all);
    for (int drawn = 0; drawn < count; ++drawn) {
        Image image;
        const auto kind = random() % 3;
        if (kind == 2) {
            image = SectorByRandomSector(point, random);
            loseSome(image);
            images.push_back(image);
            continue;
        }
        if (kind == 0) {
            // A first part in the order issued (a kill, the last write torn).
            const std::size_t upTo = n == 0 ? 0 : random() % (n + 1);
            for (std::size_t i = 0; i < upTo; ++i) image.applied.push_back(i);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                if (random() % 2) image.applied.push_back(i);
            std::shuffle(image.applied.begin(), image.applied.end(), random);
        }
        loseSome(image);
        if (!image.applied.empty()) {
            const std::size_t sectors = SectorsOf(point.pending[image.applied.back()]);
            if (sectors > 1 && random() % 2) image.tornSectors = 1 + random() % (sectors - 1);
        }
        images.push_back(image);
    }
    return images;
}

// ---- the test --------------------------------------------------------------

// `writers` 2: the script's calls are made in turns by two workstations
// (two engine instances on two threads of this process, one call at a
// time, so that the recorder hears their writes in order), each with its
// own handles, locks and view of the log.
// `exclusive`: the one workstation opens the files alone (a kill-safe
// change then keeps its writes until the checkpoint, its commits unsynced
// in the log).
// `sharedRedo`: the shared kill-safe files' changes commit to shared redo
// runs (published by the data file's commit word).
// `overTheNetwork`: the script's workstation reaches the folder over the
// network (no views, a boot of its own); the power cut is that of the
// machine whose disk holds the folder and shares it, which then opens the
// image itself.
// `otherData` (two writers): the second workstation's calls also write the
// record of "o.dat" (the call's number as its version) in their change; the
// first has "o.dat" not open, so its checkpoints of a run that holds those
// writes put the whole log in place.
struct PowerCutCase {
    ChangeMode mode;
    int part;
    int writers = 1;
    bool exclusive = false;
    bool sharedRedo = false;
    bool overTheNetwork = false;
    bool otherData = false;
};

// A second workstation: an engine instance of its own on a thread that
// runs each job it is given while the caller waits.
class OtherWorkstation {
  public:
    OtherWorkstation()
        : thread_([this] {
              std::unique_lock<std::mutex> hold(mutex_);
              for (;;) {
                  changed_.wait(hold, [this] { return job_ || quit_; });
                  if (!job_) return;
                  job_();
                  job_ = nullptr;
                  changed_.notify_all();
              }
          }) {}
    ~OtherWorkstation() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    OtherWorkstation(const OtherWorkstation&) = delete;
    OtherWorkstation& operator=(const OtherWorkstation&) = delete;
    void Run(std::function<void()> job) {
        std::unique_lock<std::mutex> hold(mutex_);
        job_ = std::move(job);
        changed_.notify_all();
        changed_.wait(hold, [this] { return !job_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool quit_ = false;
    std::thread thread_;
};

// Whose turn call `n` of the script is with two workstations: in turns of
// one to three calls, so that a workstation also makes the call after its own
// checkpoint, the other holding what it knew of the run before.
bool SecondsTurn(int n) {
    const int turn = n % 7;
    return turn == 1 || turn == 3 || turn == 4;
}

class PowerCutTest : public EngineTest, public ::testing::WithParamInterface<PowerCutCase> {
  protected:
    // The disk is simulated: the real syncs need not wait for one, so the
    // folder is made in memory where the machine has such a place.
    void SetUp() override {
        const char* was = std::getenv("TMPDIR");
        const std::string kept = was ? was : "";
        const bool inMemory = platform::FileExists("/dev/shm/.");
        if (inMemory) ::setenv("TMPDIR", "/dev/shm", 1);
        EngineTest::SetUp();
        if (!inMemory) return;
        if (was)
            ::setenv("TMPDIR", kept.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    void TearDown() override {
        platform::SetFileRecorderForTests(nullptr);
        platform::SetBootIdForTests("");
        platform::SetBootTimeForTests(0);
        platform::SetFilesAsRemoteForTests(false);
        EngineTest::TearDown();
    }

    // `indexFirst`: as a workstation that walks the index before it needs
    // the records; the index alone is whole then. `other`: "o.dat" too, last.
    int OpenFiles(bool indexFirst = false, bool other = false) {
        const int mode = GetParam().exclusive ? kModeExclusive : kModeShared;
        int rc = 0;
        if (indexFirst) {
            rc = OpenFileNumber(kKeys, "k.idx", mode);
            const auto faults = WalkIndex(kKeys);
            EXPECT_TRUE(faults.empty()) << "the index opened alone: " << faults.front();
        }
        if (rc == 0) rc = OpenFileNumber(kData, "k.dat", mode);
        if (rc == 0 && !indexFirst) rc = OpenFileNumber(kKeys, "k.idx", mode);
        if (rc == 0) rc = SetChangeMode(kData, GetParam().mode);
        if (rc == 0) rc = SetChangeMode(kKeys, GetParam().mode);
        if (rc == 0 && other) rc = OpenFileNumber(kOtherData, "o.dat", mode);
        if (rc == 0 && other) rc = SetChangeMode(kOtherData, GetParam().mode);
        return rc;
    }

    // The version of the record of "o.dat" after the first `calls` calls:
    // the number of the second workstation's last call among them, from 1.
    static std::uint32_t OtherVersionAfter(int calls) {
        std::uint32_t version = 0;
        for (int n = 0; n < calls && n < kOperations; ++n)
            if (SecondsTurn(n)) version = static_cast<std::uint32_t>(n + 1);
        return version;
    }

    // The script run once with the recorder on: its crash points.
    std::vector<CrashPoint> RunScript() {
        for (const char* name : kFiles) std::remove(PathOf(name).c_str());
        EXPECT_EQ(StartEngine(16, 16, kSectors), 0);
        EXPECT_EQ(MakeDataFile(kData, "k.dat", kLength, 0, kModeExclusive), 0);
        EXPECT_EQ(MakeIndexFile(kKeys, "k.idx", kKeyLength, 0, 0, 0, 0, kModeExclusive), 0);
        EXPECT_EQ(CloseFileNumber(kData), 0);
        EXPECT_EQ(CloseFileNumber(kKeys), 0);
        const bool other = GetParam().otherData;
        if (other) {
            EXPECT_EQ(MakeDataFile(kOtherData, "o.dat", kLength, 0, kModeExclusive), 0);
            otherAt_ = AllocateRecord(kOtherData);
            EXPECT_EQ(WriteRecordAt(kOtherData, otherAt_, Record(kOtherId, 0).data()), 0);
            EXPECT_EQ(CloseFileNumber(kOtherData), 0);
        }
        EXPECT_EQ(StopEngine(), 0);
        DiskModel disk(Dir());
        Settings().checkpointChanges = kCheckpointEvery;
        Settings().sharedRedo = GetParam().sharedRedo;
        // These files fit in a page or two: the second part covers less
        // than a node around a first write, across records and nodes, so
        // that a change also writes stretches its run covered only in part.
        Settings().coverPage = GetParam().part == 1 ? 200 : EngineSettings().coverPage;
        // A durable log grows by a sector at a time, as a long run's does by
        // a megabyte (each sector of a write is a choice of the images).
        Settings().logGrowth = kDiskSector;
        if (GetParam().overTheNetwork) {
            platform::SetBootIdForTests("workstation over the network");
            platform::SetFilesAsRemoteForTests(true);
        }
        EXPECT_EQ(StartEngine(16, 16, kSectors), 0);
        // Writes of "o.dat" by the first workstation (this thread), which
        // has it not open: its checkpoints of the run put the log in place.
        const std::thread::id first = std::this_thread::get_id();
        int othersWrittenByFirst = 0;
        platform::SetFileRecorderForTests([&](const platform::FileEvent& event) {
            if (event.kind == platform::FileEvent::Kind::Written && event.path.ends_with("o.dat") &&
                std::this_thread::get_id() == first)
                ++othersWrittenByFirst;
            disk.Hear(event);
        });
        EXPECT_EQ(OpenFiles(), 0);
        std::unique_ptr<OtherWorkstation> second;
        if (GetParam().writers == 2) {
            second = std::make_unique<OtherWorkstation>();
            second->Run([&] {
                EXPECT_EQ(StartEngine(16, 16, kSectors), 0);
                EXPECT_EQ(OpenFiles(false, other), 0);
            });
        }
        int n = 0;
        for (const Step& step : Script()) {
            const std::pair<std::uint32_t, std::uint32_t> write{otherAt_,
                                                                static_cast<std::uint32_t>(n + 1)};
            if (second && SecondsTurn(n++))
                second->Run([&] { EXPECT_EQ(Apply(step, other ? &write : nullptr), 0); });
            else
                EXPECT_EQ(Apply(step), 0);
            disk.Answered();
        }
        if (second) second->Run([] { EXPECT_EQ(StopEngine(), 0); });
        platform::SetFileRecorderForTests(nullptr);
        EXPECT_EQ(StopEngine(), 0);
        platform::SetFilesAsRemoteForTests(false);
        if (other)
            EXPECT_GT(othersWrittenByFirst, 0) << "no checkpoint of the first put o.dat's writes";
        return std::move(disk.Points());
    }

    // The files hold exactly `live`, whole, and the index walks whole.
    ::testing::AssertionResult Holds(const Live& live) {
        if (CountActiveRecords(kData) != live.size())
            return ::testing::AssertionFailure() << CountActiveRecords(kData) << " records";
        if (CountIndexEntries(kKeys) != live.size())
            return ::testing::AssertionFailure() << CountIndexEntries(kKeys) << " keys";
        for (const auto& [id, version] : live) {
            const std::uint32_t at = FindEqualKey(kKeys, Key(id).data());
            std::vector<std::uint8_t> record(kLength);
            if (at == 0 || ReadRecordAt(kData, at, record.data()) != 0 ||
                record != Record(id, version))
                return ::testing::AssertionFailure() << "record " << id << " version " << version;
        }
        const auto faults = WalkIndex(kKeys);
        if (!faults.empty()) return ::testing::AssertionFailure() << faults.front();
        return ::testing::AssertionSuccess();
    }

    // The image written back into the folder; the next open is in another
    // boot of the machine, which started after the image's files were
    // last changed.
    void Write(const CrashPoint& point, const Image& image) {
        platform::SetBootIdForTests("boot " + std::to_string(++boots_));
        for (const char* name : kFiles) std::remove(PathOf(name).c_str());
        for (const auto& [name, bytes] : Build(point, image))
            testsupport::WriteFileBytes(PathOf(name), bytes);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        platform::SetBootTimeForTests(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() + 1);
    }

    void Check(const CrashPoint& point, const Image& image) {
        Write(point, image);
        SCOPED_TRACE(image.Describe());
        Open(point);
    }

    // The power cut again while the next workstation's open mends the
    // image: each image of that is opened and checked in turn.
    void CheckMendCut(const CrashPoint& point, const Image& image, bool exhaustive,
                      std::mt19937& random, int* images) {
        Write(point, image);
        SCOPED_TRACE(image.Describe() + ", cut again while mended");
        DiskModel disk(Dir());
        const std::uint64_t mended = ChangesMended();
        ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
        platform::SetFileRecorderForTests(
            [&disk](const platform::FileEvent& event) { disk.Hear(event); });
        const int opened = OpenFiles(false, GetParam().otherData);
        disk.Answered();
        platform::SetFileRecorderForTests(nullptr);
        ASSERT_EQ(opened, 0) << "the image's open was refused";
        ASSERT_EQ(StopEngine(), 0);
        if (ChangesMended() == mended) return;
        for (CrashPoint& cut : disk.Points()) {
            cut.answered = point.answered;
            cut.checkpointed = point.checkpointed;
            for (const Image& again : ImagesOf(cut, false, exhaustive ? 4 : 1, random)) {
                Write(cut, again);
                SCOPED_TRACE("the mend cut: " + again.Describe());
                Open(cut);
                ++*images;
                if (HasFailure()) return;
            }
        }
    }

    // The files opened as the next workstation would and changed once: they
    // hold the records of some call from the first that must last (durable:
    // every call that answered; kill-safe: the last checkpoint's) to the one
    // under way, whole.
    void Open(const CrashPoint& point) {
        ASSERT_EQ(StartEngine(16, 16, kSectors), 0);
        ASSERT_EQ(OpenFiles(boots_ % 2 == 0, GetParam().otherData), 0)
            << "the image's open was refused";
        const int lasting =
            GetParam().mode == ChangeMode::Durable ? point.answered : point.checkpointed;
        Live held;
        std::string seen;
        bool found = false;
        int lastFound = 0;
        for (int calls = point.answered + 1; calls >= lasting && !found; --calls) {
            held = LiveAfter(calls);
            const auto holds = Holds(held);
            found = holds;
            lastFound = calls;
            seen += " after " + std::to_string(calls) + ": " + holds.message() + ";";
        }
        ASSERT_TRUE(found) << "the files hold no call from " << lasting << " on:" << seen;
        if (GetParam().otherData) {
            // The record of "o.dat" is that same call's: the sets' changes whole.
            std::vector<std::uint8_t> record(kLength);
            ASSERT_EQ(ReadRecordAt(kOtherData, otherAt_, record.data()), 0);
            EXPECT_EQ(record, Record(kOtherId, OtherVersionAfter(lastFound)))
                << "o.dat not as the first and its index after " << lastFound << " calls";
        }
        const Step next{Kind::Add, 900, 0};
        ASSERT_EQ(Apply(next), 0);
        held[next.id] = 0;
        EXPECT_TRUE(Holds(held));
        ASSERT_EQ(StopEngine(), 0);
    }

    int boots_ = 0;
    std::uint32_t otherAt_ = 0;  // the record of "o.dat"
};

TEST_P(PowerCutTest, EveryImageOpensWholeAndDurableLosesNothingAnswered) {
    const bool exhaustive = std::getenv("TEKRA_EXHAUSTIVE_POWER_CUTS") != nullptr;
    // The script with "o.dat" makes more crash points than the others: the
    // suite takes its first part, the exhaustive run both.
    if (GetParam().otherData && GetParam().part == 1 && !exhaustive)
        GTEST_SKIP() << "the exhaustive run's";
    const std::vector<CrashPoint> points = RunScript();
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(points.size(), static_cast<std::size_t>(kOperations));
    std::mt19937 random(9601u + static_cast<unsigned>(GetParam().part));
    int images = 0;
    int cut = 0;  // images of the script
    const std::size_t every = kParts;
    for (std::size_t p = static_cast<std::size_t>(GetParam().part); p < points.size(); p += every) {
        for (const Image& image : ImagesOf(points[p], exhaustive, 1, random)) {
            SCOPED_TRACE("crash point " + std::to_string(p) + " after " +
                         std::to_string(points[p].answered) + " calls answered");
            Check(points[p], image);
            ++images;
            // An image cut again while its open mends it: one in twenty-four
            // (in eight, with more images of each cut, exhaustive).
            if (++cut % (exhaustive ? 8 : 24) == 0)
                CheckMendCut(points[p], image, exhaustive, random, &images);
            if (HasFailure()) return;
        }
    }
    RecordProperty("images", images);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PowerCutTest,
    ::testing::Values(PowerCutCase{ChangeMode::Durable, 0}, PowerCutCase{ChangeMode::Durable, 1},
                      PowerCutCase{ChangeMode::Durable, 0, 2},
                      PowerCutCase{ChangeMode::Durable, 1, 2}, PowerCutCase{ChangeMode::Whole, 0},
                      PowerCutCase{ChangeMode::Whole, 1}, PowerCutCase{ChangeMode::Whole, 0, 2},
                      PowerCutCase{ChangeMode::Whole, 1, 2},
                      PowerCutCase{ChangeMode::Whole, 0, 1, true},
                      PowerCutCase{ChangeMode::Whole, 1, 1, true},
                      PowerCutCase{ChangeMode::Whole, 0, 1, false, true},
                      PowerCutCase{ChangeMode::Whole, 1, 1, false, true},
                      PowerCutCase{ChangeMode::Whole, 0, 2, false, true},
                      PowerCutCase{ChangeMode::Whole, 1, 2, false, true},
                      PowerCutCase{ChangeMode::Whole, 0, 1, false, false, true},
                      PowerCutCase{ChangeMode::Whole, 1, 1, false, false, true},
                      PowerCutCase{ChangeMode::Whole, 0, 2, false, true, false, true},
                      PowerCutCase{ChangeMode::Whole, 1, 2, false, true, false, true}),
    [](const auto& info) {
        return std::string(info.param.mode == ChangeMode::Durable ? "Durable" : "Whole") +
               std::to_string(info.param.part) + (info.param.writers == 2 ? "TwoWriters" : "") +
               (info.param.exclusive ? "Exclusive" : "") +
               (info.param.otherData ? "OtherData" : "") + (info.param.sharedRedo ? "Redo" : "") +
               (info.param.overTheNetwork ? "OverTheNetwork" : "");
    });

}  // namespace
}  // namespace isam::test
