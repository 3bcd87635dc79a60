// The storage engine against SQLite, LMDB and Berkeley DB on one workload
// (see README.md): every store writes each operation through to the file
// system without syncing, keeps 2 MiB of pages in the process (LMDB: the
// operating system's page cache only) and is torn down before the next
// store is filled. Every answer is checked. Prints Google Benchmark's lines,
// then a table of medians with each engine variant's ratio to SQLite.
#include <benchmark/benchmark.h>
#include <db_cxx.h>
#include <lmdb.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/file_set_maintenance.h"
#include "QN_TEKRA/isam/instance.h"
#include "QN_TEKRA/isam/isam_layer.h"
#include "QN_TEKRA/isam/little_endian.h"
#include "bench/child_process.h"
#include "platform/os/console.h"
#include "platform/os/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Record size for every store: SQLite and LMDB keep the whole image as the row body or value,
// Berkeley DB as the primary's data, the engine as its fixed record.
constexpr int kRecordLength = 256;
// Width of the name field (bytes 5 to 24) and of every store's name index key.
constexpr int kNameLength = 20;
// Rows each scan asks for; the scan check expects fewer only near the top of the id range.
constexpr int kScanLength = 100;
// The page cache every store keeps in the process: the engine's node buffers
// (2048-byte nodes) with the two 32 KiB read windows of a data file opened
// exclusively, SQLite's page cache, Berkeley DB's pool.
constexpr std::size_t kCacheBytes = std::size_t{2} << 20;
// Two 32 KiB windows, 65,536 bytes, taken off the 2 MiB before node buffers are counted.
constexpr std::size_t kEngineWindowBytes = 2 * (std::size_t{32} << 10);
// Sectors per index node; at 128 bytes a sector, as the buffer count below reckons, a node is 2048
// bytes.
constexpr int kNodeSectors = 16;
// Node buffers that fit in what is left: (2,097,152 - 65,536) / 2048 = 992, the first argument of
// StartEngine in Activate.
constexpr int kEngineBuffers =
    static_cast<int>((kCacheBytes - kEngineWindowBytes) / (kNodeSectors * 128));
// Medians: fills are timed in slices, operations in timed rounds.
constexpr int kSlices = 5;
constexpr int kRounds = 5;
// Minimum length of a round; Measure keeps running batches of 16 operations until it has passed.
constexpr double kRoundSeconds = 0.4;
// The contended case: operations of each process in one run.
constexpr int kContendedOps = 12000;

// Aborts the whole run on a wrong answer, so no rate is reported for a store that returned bad
// data.
[[noreturn]] void Fail(const char* what, std::uint32_t id) {
    std::fprintf(stderr, "bench check failed: %s (id %u)\n", what, id);
    std::abort();
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Sorts its own copy; {3,1,2,4} sorts to {1,2,3,4}, m is 2, and the even count gives (2+3)/2 =
// 2.5. Empty input gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Resident size of this process in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Only a line starting with the field name matches; for "VmRSS:    51234 kB" the text
        // after the six-character prefix parses, leading blanks skipped and stopping at the space,
        // to 51234.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Bytes this process's allocator holds for its callers (every arena, and the
// large blocks it maps of their own): the heap alone, where the resident
// size also counts the file pages a store's views of its files bring in.
long long HeapBytes() {
    const struct mallinfo2 heap = mallinfo2();
    // uordblks counts bytes handed out from arenas and hblkhd bytes in separately mapped blocks;
    // free space kept inside arenas is not counted.
    return static_cast<long long>(heap.uordblks + heap.hblkhd);
}

// Record image: live byte, id (LE) at 1, name at 5, date (LE) at 25.
struct Record {
    std::uint8_t bytes[kRecordLength];
    // Bytes 1-4, little-endian; every store's keys are built from this value in big-endian.
    std::uint32_t Id() const { return isam::GetU32(bytes + 1); }
    const std::uint8_t* Name() const { return bytes + 5; }
    // Bytes 25-28: a day number from 20000 to 23649 as MakeRecord sets it.
    std::uint32_t Date() const { return isam::GetU32(bytes + 25); }
};

// Writes "name", seed mod 2000 in five digits, then 11 blanks from the padded empty string: seed
// 4001 gives "name00001" and eleven blanks. Only 2000 names exist, so names repeat.
void SetName(Record& r, std::uint32_t seed) {
    // One byte more than the name for the terminator snprintf writes; only the 20 name bytes are
    // copied.
    char name[kNameLength + 1];
    std::snprintf(name, sizeof name, "name%05u%-11s", seed % 2000, "");
    std::memcpy(r.bytes + 5, name, kNameLength);
}

// A record's content depends only on its id, so any store's answer can be checked with Intact.
Record MakeRecord(std::uint32_t id) {
    Record r{};
    r.bytes[0] = 0;
    isam::PutU32(r.bytes + 1, id);
    // Neighbouring ids get scattered names: id 3 gives 3 * 7919 = 23757, mod 2000 = 1757, so
    // "name01757".
    SetName(r, id * 7919u);
    // Dates repeat every 3650 ids: ids 3 and 3653 both get 20003, so the date key needs its id
    // part to tell them apart.
    isam::PutU32(r.bytes + 25, 20000 + id % 3650);
    // Filler from byte 29 on, each byte (id + i) cut to 8 bits; for id 3 the last byte, i = 255,
    // is 258 mod 256 = 2.
    for (int i = 29; i < kRecordLength; ++i) r.bytes[i] = static_cast<std::uint8_t>(id + i);
    return r;
}

// Whether `r` is the record of `id` as MakeRecord made it (any name).
bool Intact(const Record& r, std::uint32_t id) {
    // Checks id, date and the last filler byte but not the name, since rewrite-name changes names
    // between checks.
    return r.Id() == id && r.Date() == 20000 + id % 3650 &&
           r.bytes[kRecordLength - 1] == static_cast<std::uint8_t>(id + kRecordLength - 1);
}

// With bytewise key comparison, big-endian bytes sort in numeric order: 256 is 00 00 01 00 and
// follows 1, 00 00 00 01, where little-endian would put it first. 0x01020304 becomes 01 02 03 04.
void BigEndian(std::uint8_t* out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
}

// The rows of one scan: ascending ids from the start on, each record whole.
class ScanCheck {
  public:
    explicit ScanCheck(std::uint32_t from) : next_(from) {}
    void Row(const Record& r) {
        // A row below the expected minimum catches both a backward step and a repeated id; a wrong
        // id, date or filler fails too.
        if (r.Id() < next_ || !Intact(r, r.Id())) Fail("scan order or record", r.Id());
        // Ids need only rise strictly: after 8 the next row may be 10 but not 8.
        next_ = r.Id() + 1;
    }

  private:
    std::uint32_t next_;
};

// Every engine variant and peer implements this; the workload calls nothing else, so the checks in
// RegisterAll apply to all stores alike.
class Store {
  public:
    // Stores are held and destroyed through unique_ptr<Store>, so each derived destructor closes
    // its files and handles.
    virtual ~Store() = default;
    virtual void Insert(const Record& r) = 0;
    // Whether the id is stored; its record in `out`.
    virtual bool Lookup(std::uint32_t id, Record* out) = 0;
    // Reads up to `count` records from the first id at or after `from` on,
    // in id order, through the store's cursor; the rows read.
    virtual int Scan(std::uint32_t from, int count) = 0;
    // Gives the record a new name (its name index moves); false: no record.
    virtual bool Rename(std::uint32_t id, std::uint32_t seed) = 0;
    // Deletes the record with all its index entries; false when the id is not stored.
    virtual bool Remove(std::uint32_t id) = 0;
    // Takes the write lock of one record, found by its id, and gives it back.
    virtual bool LockUnlock(std::uint32_t id) = 0;
    // Drops and builds every secondary index from the records.
    virtual void BuildIndexes() = 0;
    // Gives the space of deleted records back (after a delete of 30%).
    virtual void Compact() = 0;
};

// The file-set definition of the engine's files: id, name (duplicates) and
// date + id, the last two as members of the id index's file.
isam::IsamFileDefinition EngineDefinition(const std::string& base) {
    // Describes the file set to the engine's rebuild, compaction and ISAM layer; it must match the
    // files IsamStore's constructor makes.
    isam::IsamFileDefinition definition;
    definition.dataFile = 0;
    definition.recordLength = kRecordLength;
    // The same 32 KiB extent IsamStore's constructor passes to MakeDataFile and MakeIndexFile.
    definition.extentSize = 32768;
    // BuildIndexes and Compact pass "<dir>/r", the stem of the r.dat and r.idx files the store
    // opens; the ISAM layer passes an empty base.
    definition.baseName = base;
    definition.indexes.resize(3);
    auto& id = definition.indexes[0];
    // The id key: four bytes from offset 1 of the record.
    id.keyLength = 4;
    id.segments = {{1, 4, 1}};
    auto& name = definition.indexes[1];
    // A 24-byte key over a 20-byte segment; IsamStore's name key buffers are 24 bytes with the
    // last four zero.
    name.keyLength = kNameLength + 4;
    name.duplicates = true;
    // Member numbers 1 and 2 match the last argument of DefineIndexMember in IsamStore's
    // constructor; engine calls address these keys as key numbers 2 and 3.
    name.member = 1;
    name.segments = {{5, kNameLength, 0}};
    auto& date = definition.indexes[2];
    // Date then id, four bytes each, so each record's date key is distinct and equal dates sort by
    // id.
    date.keyLength = 8;
    date.member = 2;
    date.segments = {{25, 4, 1}, {1, 4, 1}};
    return definition;
}

fs::path WorkRoot() {
    // Computed once, on the first call: $TMPDIR (or /tmp when unset or empty) plus the process id,
    // so two runs at once do not share files.
    static const fs::path root = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path p = fs::path(tmp && *tmp ? tmp : "/tmp") /
                     ("tekra-bench-" + std::to_string(platform::ProcessId()));
        fs::create_directories(p);
        return p;
    }();
    return root;
}

// ---- the ISAM engine --------------------------------------------------------

class IsamStore : public Store {
  public:
    // `create`: make the files; else open the ones there (another process's).
    // `changes`: how a killed writer's changes stand (engine.h): Checked as
    // ever; Whole, each record with its keys one change (kill-safe);
    // Durable, that and every change synced before its call answers.
    IsamStore(const fs::path& dir, bool shared, bool create,
              isam::ChangeMode changes = isam::ChangeMode::Checked)
        : dir_(dir), shared_(shared), changes_(changes) {
        // Opening existing files: Activate finds r.dat and opens both files in this store's mode.
        if (!create) {
            Activate();
            return;
        }
        fs::create_directories(dir_);
        // r.dat does not exist yet, so Activate only starts the engine if needed and makes this
        // store active, then returns before opening files.
        Activate();
        const std::string data = (dir_ / "r.dat").string();
        const std::string index = (dir_ / "r.idx").string();
        // Made exclusive whatever the store's mode: the file is closed and reopened in the store's
        // own mode below.
        Check(isam::MakeDataFile(0, data.c_str(), kRecordLength, 32768, isam::kModeExclusive));
        // File 1: index file whose main key is the 4-byte id; the two members defined next are the
        // name and date keys.
        Check(isam::MakeIndexFile(1, index.c_str(), 4, 0, 0, 2, 32768, isam::kModeExclusive));
        Check(isam::DefineIndexMember(1, kNameLength + 4, 0, 1, 1));
        Check(isam::DefineIndexMember(1, 8, 0, 0, 2));
        // Both files are closed so they can be opened again in the store's mode and change mode.
        Check(isam::CloseFileNumber(0));
        Check(isam::CloseFileNumber(1));
        // Clearing active_ keeps the next Activate from returning early; the files are already
        // closed, so it does not close them again.
        active_ = nullptr;
        Activate();
    }
    // Only the active store has files open; an inactive one's files were closed when another store
    // took the engine.
    ~IsamStore() override {
        if (active_ == this) {
            isam::CloseFileNumber(0);
            isam::CloseFileNumber(1);
            active_ = nullptr;
        }
    }
    // In a forked child: the parent's engine is not this process's.
    static void ForgetParentEngine() {
        // After a fork the child holds a copy of the parent's statics; clearing them makes the
        // child's first Activate start its own engine and open the files.
        active_ = nullptr;
        started_ = false;
    }
    // Between stores: the engine and its buffers go, so that each store's
    // fill is charged with the engine's memory as each peer's is with its own.
    static void StopIdleEngine() {
        // Group::TearDown calls this after destroying the store, whose destructor cleared active_,
        // so the engine stops only once no store holds it.
        if (!started_ || active_) return;
        isam::StopEngine();
        started_ = false;
    }

    void Insert(const Record& r) override {
        Activate();
        // In the atomic modes the allocation, the write and the three keys below form one change,
        // ended when `change` leaves scope.
        const RecordChange change(*this);
        const std::uint32_t position = isam::AllocateRecord(0);
        // Position 0 means no record was allocated; the engine's error code then goes to Check,
        // which aborts.
        Check(position == 0 ? isam::EngineErrorCode() : 0);
        Check(isam::WriteRecordAt(0, position, r.bytes));
        AddKeys(r, position);
        // The position's lock is released only after the record and all three keys are in.
        Check(isam::SetRecordLock(0, isam::kLockModeRelease, position));
    }
    bool Lookup(std::uint32_t id, Record* out) override {
        Activate();
        std::uint8_t key[4];
        BigEndian(key, id);
        const std::uint32_t position = isam::FindEqualKey(1, key);
        // FindEqualKey answers 0 when the id is not stored.
        if (position == 0) return false;
        Check(isam::ReadRecordAt(0, position, out->bytes));
        return true;
    }
    // The next-key walk: each step goes on from the current key.
    int Scan(std::uint32_t from, int count) override {
        Activate();
        std::uint8_t key[4];
        BigEndian(key, from);
        Record r;
        ScanCheck check(from);
        int seen = 0;
        // Each call writes the key it found back into `key`, so FindKeyAfter goes on from the last
        // row. After the count-th row the ternary gives 0 instead of fetching another: with count
        // 100 exactly 100 keys are read.
        for (std::uint32_t p = isam::FindKeyAtOrAfter(1, key, key); p != 0 && seen < count;
             p = ++seen < count ? isam::FindKeyAfter(1, key, key) : 0) {
            Check(isam::ReadRecordAt(0, p, r.bytes));
            check.Row(r);
        }
        return seen;
    }
    bool Rename(std::uint32_t id, std::uint32_t seed) override {
        Activate();
        std::uint8_t key[4];
        BigEndian(key, id);
        const std::uint32_t position = isam::FindEqualKey(1, key);
        if (position == 0) return false;
        // The record is locked before the change begins and released once its name key has moved.
        Lock(position);
        const RecordChange change(*this);
        Record r;
        Check(isam::ReadRecordAt(0, position, r.bytes));
        std::uint8_t oldName[kNameLength + 4] = {};
        std::memcpy(oldName, r.Name(), kNameLength);
        SetName(r, seed);
        std::uint8_t newName[kNameLength + 4] = {};
        std::memcpy(newName, r.Name(), kNameLength);
        // Only bytes 5-24 change, so the id and date keys stay and only the name key moves.
        Check(isam::WriteRecordAt(0, position, r.bytes));
        // The entry under the old name for this position is removed, then one under the new name
        // added.
        Check(isam::RemoveIndexKey(2, oldName, position));
        Check(isam::InsertIndexKey(2, newName, position, isam::kAddMiddleSplit));
        Check(isam::SetRecordLock(0, isam::kLockModeRelease, position));
        return true;
    }
    bool Remove(std::uint32_t id) override {
        Activate();
        std::uint8_t key[4];
        BigEndian(key, id);
        const std::uint32_t position = isam::FindEqualKey(1, key);
        if (position == 0) return false;
        Lock(position);
        const RecordChange change(*this);
        Record r;
        // The record is read so its name and date keys can be rebuilt exactly as AddKeys made
        // them.
        Check(isam::ReadRecordAt(0, position, r.bytes));
        std::uint8_t name[kNameLength + 4] = {};
        std::memcpy(name, r.Name(), kNameLength);
        std::uint8_t date[8];
        BigEndian(date, r.Date());
        BigEndian(date + 4, id);
        Check(isam::RemoveIndexKey(1, key, position));
        Check(isam::RemoveIndexKey(2, name, position));
        Check(isam::RemoveIndexKey(3, date, position));
        // Keys go first, then the record's slot is freed.
        Check(isam::FreeRecord(0, position));
        return true;
    }
    // A record lock: the byte-range lock of the record's position.
    bool LockUnlock(std::uint32_t id) override {
        Activate();
        std::uint8_t key[4];
        BigEndian(key, id);
        const std::uint32_t position = isam::FindEqualKey(1, key);
        if (position == 0) return false;
        // Trial lock then release on the same position; any nonzero answer aborts.
        Check(isam::SetRecordLock(0, isam::kLockModeTrial, position));
        Check(isam::SetRecordLock(0, isam::kLockModeRelease, position));
        return true;
    }

    // The rebuild: every key sorted and bulk-loaded into index files made afresh.
    void BuildIndexes() override {
        Activate();
        // The index file is closed because the rebuild makes index files afresh; the data file
        // stays open.
        Check(isam::CloseFileNumber(1));
        const isam::IsamFileDefinition definition = EngineDefinition((dir_ / "r").string());
        isam::IsamFileParameters parameters;
        isam::FillIsamFileParameters(&parameters, definition, nullptr, nullptr, nullptr, nullptr);
        // The rebuild form follows the store's own open mode.
        Check(isam::RebuildIsamIndexes(parameters, shared_ ? isam::IndexRebuildForm::Shared
                                                           : isam::IndexRebuildForm::Exclusive));
        Check(isam::OpenFileNumber(1, (dir_ / "r.idx").string().c_str(), Mode()));
    }
    // Compaction into a new file that replaces the data file, then the rebuild.
    void Compact() override {
        Activate();
        // Both files close, since compaction replaces the data file and rebuilds the index.
        Check(isam::CloseFileNumber(0));
        Check(isam::CloseFileNumber(1));
        const isam::IsamFileDefinition definition = EngineDefinition((dir_ / "r").string());
        isam::IsamFileParameters parameters;
        isam::FillIsamFileParameters(&parameters, definition, nullptr, nullptr, nullptr, nullptr);
        Check(isam::CompactIsamFileSet(parameters));
        Check(isam::OpenFileNumber(0, (dir_ / "r.dat").string().c_str(), Mode()));
        Check(isam::OpenFileNumber(1, (dir_ / "r.idx").string().c_str(), Mode()));
    }

  protected:
    // shared_ picks the open mode of both files and the rebuild form.
    int Mode() const { return shared_ ? isam::kModeShared : isam::kModeExclusive; }
    void Lock(std::uint32_t position) {
        Check(isam::SetRecordLock(0, isam::kLockModeTrial, position));
    }
    // Key numbers 1, 2, 3 are the id key and the two members of index file 1. Remove and Rename
    // rebuild these same layouts; they must stay alike for the removals to find the entries.
    void AddKeys(const Record& r, std::uint32_t position) {
        std::uint8_t id[4];
        BigEndian(id, r.Id());
        Check(isam::InsertIndexKey(1, id, position, isam::kAddMiddleSplit));
        std::uint8_t name[kNameLength + 4] = {};
        std::memcpy(name, r.Name(), kNameLength);
        Check(isam::InsertIndexKey(2, name, position, isam::kAddMiddleSplit));
        std::uint8_t date[8];
        BigEndian(date, r.Date());
        BigEndian(date + 4, r.Id());
        Check(isam::InsertIndexKey(3, date, position, isam::kAddMiddleSplit));
    }
    // One engine per process: the active store owns file numbers 0-3.
    void Activate() {
        // Files already open for this store: the path most calls take.
        if (active_ == this) return;
        // Another store has numbers 0 and 1; its files close so this store can reuse the numbers.
        if (active_) {
            isam::CloseFileNumber(0);
            isam::CloseFileNumber(1);
        }
        // Starts once per process, or again after StopIdleEngine, with the 992 buffers computed
        // above.
        if (!started_) {
            Check(isam::StartEngine(kEngineBuffers, 16, kNodeSectors));
            started_ = true;
        }
        active_ = this;
        const std::string data = (dir_ / "r.dat").string();
        // Only during creation is r.dat missing; the constructor makes the files and activates
        // again.
        if (!fs::exists(data)) return;  // being created
        Check(isam::OpenFileNumber(0, data.c_str(), Mode()));
        Check(isam::OpenFileNumber(1, (dir_ / "r.idx").string().c_str(), Mode()));
        // The change mode is set on both files at every open made here; Checked needs no call.
        if (changes_ != isam::ChangeMode::Checked) {
            Check(isam::SetChangeMode(0, changes_));
            Check(isam::SetChangeMode(1, changes_));
        }
    }
    // A record with its keys as one change of both files, in the atomic
    // modes (the ISAM layer's calls take theirs themselves).
    class RecordChange {
      public:
        // Begins a change over file numbers 0 and 1 only in Whole or Durable mode; in Checked mode
        // it does nothing.
        explicit RecordChange(const IsamStore& store)
            : taken_(store.changes_ != isam::ChangeMode::Checked) {
            static const int files[] = {0, 1};
            if (taken_) Check(isam::BeginFileChange(files, 2));
        }
        // Ends the change at scope exit, after the calls that follow its declaration in the
        // method.
        ~RecordChange() {
            if (taken_) isam::EndFileChange();
        }
        // Not copyable, so each change is ended once.
        RecordChange(const RecordChange&) = delete;
        RecordChange& operator=(const RecordChange&) = delete;

      private:
        bool taken_;
    };
    // Every engine call here answers 0 on success; anything else aborts with the code.
    static void Check(int rc) {
        if (rc != 0) {
            std::fprintf(stderr, "engine error %d\n", rc);
            std::abort();
        }
    }

    fs::path dir_;
    bool shared_;
    isam::ChangeMode changes_;
    // The store whose files are open on numbers 0 and 1, shared by all IsamStore and
    // IsamLayerStore objects in the process.
    static inline IsamStore* active_ = nullptr;
    // Whether StartEngine has run since the last StopEngine.
    static inline bool started_ = false;
};

// ---- the ISAM layer -------------------------------------------------------------
// The same files and keys, kept in step by the engine's ISAM layer: an add
// writes the record and its three keys, a rewrite moves the keys that changed,
// a delete removes them (the side that matches the peers, which keep their
// secondary indexes themselves).

class IsamLayerStore : public IsamStore {
  public:
    IsamLayerStore(const fs::path& dir, bool shared, bool create,
                   isam::ChangeMode changes = isam::ChangeMode::Checked)
        : IsamStore(dir, shared, create, changes), definition_(EngineDefinition("")) {
        // Extent size back to the definition type's default instead of EngineDefinition's 32768.
        definition_.extentSize = isam::IsamFileDefinition{}.extentSize;
    }
    ~IsamLayerStore() override {
        // Ready compares defined_ with `this`, so a destroyed store must not stay named there.
        if (defined_ == this) defined_ = nullptr;
    }

    void Insert(const Record& r) override {
        Ready();
        // The add call gets a pointer to a mutable local copy, since `r` is const.
        Record copy = r;
        Check(Isam([&](isam::EngineInstance& e) {
            return isam::AddIsamRecord(e, 0, copy.bytes, isam::kIsamUnlockAfterAdd);
        }));
    }
    bool Lookup(std::uint32_t id, Record* out) override {
        Ready();
        return Find(id, out) == 0;
    }
    int Scan(std::uint32_t from, int count) override {
        Ready();
        std::uint8_t key[4];
        BigEndian(key, from);
        Record r;
        ScanCheck check(from);
        int seen = 0;
        Isam([&](isam::EngineInstance& e) {
            // Reads the first record at or after `from` by the id key, then moves on by the same
            // key; after the count-th row the ternary yields 1, ending the loop without another
            // read.
            for (int rc = isam::ReadIsamKeyed(e, 1, key, isam::kFindAtOrAfter, r.bytes);
                 rc == 0 && seen < count;
                 rc = ++seen < count ? isam::NextIsamRecord(e, 1, r.bytes) : 1) {
                check.Row(r);
            }
            // The lambda always answers 0; Scan's result is the row count.
            return 0;
        });
        return seen;
    }
    bool Rename(std::uint32_t id, std::uint32_t seed) override {
        Ready();
        Record r;
        // The record is read first because the rewrite takes the whole image and SetName changes
        // only the name bytes.
        if (Find(id, &r) != 0) return false;
        SetName(r, seed);
        Check(Isam([&](isam::EngineInstance& e) {
            return isam::RewriteIsamRecord(e, 0, r.bytes, isam::kIsamUnlockAfterRewrite);
        }));
        return true;
    }
    bool Remove(std::uint32_t id) override {
        Ready();
        Record r;
        if (Find(id, &r) != 0) return false;
        std::uint8_t key[4];
        BigEndian(key, id);
        // The record's position, found again through the id key, is locked before the delete.
        Lock(isam::FindEqualKey(1, key));
        Check(Isam([&](isam::EngineInstance& e) { return isam::DeleteIsamRecord(e, 0); }));
        return true;
    }

  private:
    // Every layer call runs through WithEngine with this process's engine instance; the lambda's
    // int comes back as is.
    static int Isam(const std::function<int(isam::EngineInstance&)>& body) {
        return isam::WithEngine(body);
    }
    int Find(std::uint32_t id, Record* out) {
        std::uint8_t key[4];
        BigEndian(key, id);
        return Isam([&](isam::EngineInstance& e) {
            return isam::ReadIsamKeyed(e, 1, key, isam::kFindEqual, out->bytes);
        });
    }
    // The files of the active store with their ISAM definition.
    void Ready() {
        Activate();
        // This store's definition is in place and the instance still has ISAM state; if either
        // fails, setup runs again below.
        if (defined_ == this && Isam([](isam::EngineInstance& e) { return e.isam ? 0 : 1; }) == 0) {
            return;
        }
        // kAlreadySetUp is accepted, so setup after a switch between layer stores does not abort.
        const int init = isam::IsamInit(16, 16, kNodeSectors);
        if (init != 0 && init != isam::kAlreadySetUp) Check(init);
        Check(Isam([&](isam::EngineInstance& e) { return isam::DefineIsamFile(e, definition_); }));
        defined_ = this;
    }

    isam::IsamFileDefinition definition_;
    // The layer store whose definition was last given to the engine.
    static inline IsamLayerStore* defined_ = nullptr;
};

// ---- SQLite -------------------------------------------------------------------
// WAL with synchronous=OFF: each commit is written to the log file, never
// synced; several processes share the database. `full`: synchronous=FULL
// (each commit synced), the peer of the engine's durable mode.

class SqliteStore : public Store {
  public:
    SqliteStore(const fs::path& dir, bool create, bool full = false) {
        if (create) fs::create_directories(dir);
        Ok(sqlite3_open((dir / "r.db").string().c_str(), &db_));
        // Waits up to 60 seconds on a locked database instead of failing at once, which matters
        // when several processes write.
        sqlite3_busy_timeout(db_, 60000);
        char pragmas[160];
        std::snprintf(pragmas, sizeof pragmas,
                      "PRAGMA synchronous=%s; PRAGMA journal_mode=WAL; PRAGMA cache_size=-%zu;",
                      full ? "FULL" : "OFF", kCacheBytes / 1024);
        Exec(pragmas);
        // Only the creating store makes the schema; workers open an existing database.
        if (create) {
            // id INTEGER PRIMARY KEY makes the id the rowid, so lookups and scans use the table's
            // own B-tree; SQLite keeps the name and (date, id) indexes on every write.
            Exec(
                "CREATE TABLE r(id INTEGER PRIMARY KEY, name BLOB, date INTEGER, body BLOB);"
                "CREATE INDEX rn ON r(name); CREATE INDEX rd ON r(date, id);");
        }
        // Prepared once; each call binds, steps and resets.
        insert_ = Prepare("INSERT INTO r VALUES(?,?,?,?)");
        select_ = Prepare("SELECT body FROM r WHERE id=?");
        scan_ = Prepare("SELECT body FROM r WHERE id>=? ORDER BY id LIMIT ?");
        rename_ = Prepare("UPDATE r SET name=?, body=? WHERE id=?");
        remove_ = Prepare("DELETE FROM r WHERE id=?");
        // BEGIN IMMEDIATE takes the database's write lock at once rather than at the first write.
        begin_ = Prepare("BEGIN IMMEDIATE");
        commit_ = Prepare("COMMIT");
    }
    ~SqliteStore() override {
        for (sqlite3_stmt* s : {insert_, select_, scan_, rename_, remove_, begin_, commit_}) {
            sqlite3_finalize(s);
        }
        sqlite3_close(db_);
    }
    void Insert(const Record& r) override {
        sqlite3_bind_int64(insert_, 1, r.Id());
        // SQLITE_STATIC: the blobs are not copied, so the record must live until Step, which runs
        // right after.
        sqlite3_bind_blob(insert_, 2, r.Name(), kNameLength, SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 3, r.Date());
        sqlite3_bind_blob(insert_, 4, r.bytes, kRecordLength, SQLITE_STATIC);
        Step(insert_);
    }
    bool Lookup(std::uint32_t id, Record* out) override {
        sqlite3_bind_int64(select_, 1, id);
        // The body is copied before the reset, while the column pointer is still valid.
        const bool found = sqlite3_step(select_) == SQLITE_ROW;
        if (found) std::memcpy(out->bytes, sqlite3_column_blob(select_, 0), kRecordLength);
        sqlite3_reset(select_);
        return found;
    }
    int Scan(std::uint32_t from, int count) override {
        sqlite3_bind_int64(scan_, 1, from);
        sqlite3_bind_int(scan_, 2, count);
        int seen = 0;
        Record r;
        ScanCheck check(from);
        while (sqlite3_step(scan_) == SQLITE_ROW) {
            std::memcpy(r.bytes, sqlite3_column_blob(scan_, 0), kRecordLength);
            check.Row(r);
            ++seen;
        }
        sqlite3_reset(scan_);
        return seen;
    }
    bool Rename(std::uint32_t id, std::uint32_t seed) override {
        Record r;
        // The row is read first so the new body carries the new name, keeping name column and body
        // in step.
        if (!Lookup(id, &r)) return false;
        SetName(r, seed);
        sqlite3_bind_blob(rename_, 1, r.Name(), kNameLength, SQLITE_STATIC);
        sqlite3_bind_blob(rename_, 2, r.bytes, kRecordLength, SQLITE_STATIC);
        sqlite3_bind_int64(rename_, 3, id);
        Step(rename_);
        // sqlite3_changes counts rows the last statement changed on this connection; 0 means no
        // row had the id.
        return sqlite3_changes(db_) == 1;
    }
    bool Remove(std::uint32_t id) override {
        sqlite3_bind_int64(remove_, 1, id);
        Step(remove_);
        return sqlite3_changes(db_) == 1;
    }
    // SQLite locks no rows: the write lock of the database, taken in a
    // transaction that reads the row.
    bool LockUnlock(std::uint32_t id) override {
        Step(begin_);
        Record r;
        const bool found = Lookup(id, &r);
        Step(commit_);
        return found;
    }
    void BuildIndexes() override {
        // SQLite fills each recreated index from the table.
        Exec(
            "DROP INDEX rn; DROP INDEX rd; CREATE INDEX rn ON r(name); "
            "CREATE INDEX rd ON r(date, id);");
    }
    // VACUUM rebuilds the database file, dropping the free pages the deletes left.
    void Compact() override { Exec("VACUUM;"); }

  private:
    void Ok(int rc) {
        if (rc != SQLITE_OK) {
            // Before a handle exists there is no message to ask for, so "open" is printed.
            std::fprintf(stderr, "sqlite: %s\n", db_ ? sqlite3_errmsg(db_) : "open");
            std::abort();
        }
    }
    void Exec(const char* sql) { Ok(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        Ok(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr));
        return s;
    }
    // Reset comes before the check so the statement can run again; any result but SQLITE_DONE, a
    // row included, aborts.
    void Step(sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db_));
            std::abort();
        }
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt *insert_, *select_, *scan_, *rename_, *remove_, *begin_, *commit_;
};

// ---- LMDB ---------------------------------------------------------------------
// MDB_NOSYNC: each commit is written to the file, never synced. Its pages are
// the mapped file: no cache of its own (the operating system's page cache).

class LmdbStore : public Store {
  public:
    LmdbStore(const fs::path& dir, bool create) {
        if (create) fs::create_directories(dir);
        Ok(mdb_env_create(&env_));
        // 16 GiB of address space for the map, the most the data file can grow to.
        Ok(mdb_env_set_mapsize(env_, std::size_t{16} << 30));
        // Three named databases: records, name index, date index.
        Ok(mdb_env_set_maxdbs(env_, 3));
        Ok(mdb_env_open(env_, dir.string().c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644));
        MDB_txn* txn = Begin(0);
        Ok(mdb_dbi_open(txn, "main", MDB_CREATE, &main_));
        // DUPSORT: a name maps to the sorted ids of all records carrying it.
        Ok(mdb_dbi_open(txn, "name", MDB_CREATE | MDB_DUPSORT, &name_));
        // The key is the 4-byte date alone; ids under it are sorted duplicates, giving (date, id)
        // order.
        Ok(mdb_dbi_open(txn, "date", MDB_CREATE | MDB_DUPSORT, &date_));
        Ok(mdb_txn_commit(txn));
    }
    ~LmdbStore() override { mdb_env_close(env_); }
    // Each insert is its own write transaction.
    void Insert(const Record& r) override {
        MDB_txn* txn = Begin(0);
        Put(txn, r);
        Ok(mdb_txn_commit(txn));
    }
    bool Lookup(std::uint32_t id, Record* out) override {
        MDB_txn* txn = Begin(MDB_RDONLY);
        const bool found = Get(txn, id, out);
        // Read-only transactions end with abort; nothing was written.
        mdb_txn_abort(txn);
        return found;
    }
    int Scan(std::uint32_t from, int count) override {
        MDB_txn* txn = Begin(MDB_RDONLY);
        MDB_cursor* cursor;
        Ok(mdb_cursor_open(txn, main_, &cursor));
        std::uint8_t k[4];
        BigEndian(k, from);
        MDB_val key{4, k}, value;
        int seen = 0;
        Record r;
        ScanCheck check(from);
        // MDB_SET_RANGE positions at the first key at or above `from`; big-endian keys make that
        // the next id in numeric order.
        for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_SET_RANGE); rc == 0 && seen < count;
             rc = ++seen < count ? mdb_cursor_get(cursor, &key, &value, MDB_NEXT) : 1) {
            // Copied before the transaction ends, since the value points into the map only while
            // it lasts.
            std::memcpy(r.bytes, value.mv_data, kRecordLength);
            check.Row(r);
        }
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
        return seen;
    }
    bool Rename(std::uint32_t id, std::uint32_t seed) override {
        MDB_txn* txn = Begin(0);
        Record r;
        const bool found = Get(txn, id, &r);
        if (found) {
            std::uint8_t k[4];
            BigEndian(k, id);
            // oldName points into r's bytes and is used before SetName overwrites them.
            MDB_val oldName{kNameLength, const_cast<std::uint8_t*>(r.Name())}, idv{4, k};
            // Only the (old name, id) pair goes; other records with that name stay.
            Ok(mdb_del(txn, name_, &oldName, &idv));
            SetName(r, seed);
            MDB_val key{4, k}, value{kRecordLength, r.bytes};
            Ok(mdb_put(txn, main_, &key, &value, 0));
            MDB_val newName{kNameLength, r.bytes + 5};
            Ok(mdb_put(txn, name_, &newName, &idv, 0));
        }
        // Committed even when nothing was found; the transaction then holds no change.
        Ok(mdb_txn_commit(txn));
        return found;
    }
    bool Remove(std::uint32_t id) override {
        MDB_txn* txn = Begin(0);
        Record r;
        const bool found = Get(txn, id, &r);
        if (found) {
            std::uint8_t k[4], d[4];
            BigEndian(k, id);
            BigEndian(d, r.Date());
            // `key` is also the duplicate value removed from both indexes, which store the id
            // bytes as data.
            MDB_val key{4, k}, name{kNameLength, r.bytes + 5}, date{4, d};
            Ok(mdb_del(txn, main_, &key, nullptr));
            Ok(mdb_del(txn, name_, &name, &key));
            Ok(mdb_del(txn, date_, &date, &key));
        }
        Ok(mdb_txn_commit(txn));
        return found;
    }
    // LMDB locks no records: the writer's lock, taken by a write transaction
    // that reads the record.
    bool LockUnlock(std::uint32_t id) override {
        // A write transaction takes LMDB's single writer lock; the abort releases it.
        MDB_txn* txn = Begin(0);
        Record r;
        const bool found = Get(txn, id, &r);
        mdb_txn_abort(txn);
        return found;
    }
    void BuildIndexes() override {
        MDB_txn* txn = Begin(0);
        // 0 empties the database but keeps its handle for the puts below.
        Ok(mdb_drop(txn, name_, 0));
        Ok(mdb_drop(txn, date_, 0));
        MDB_cursor* cursor;
        Ok(mdb_cursor_open(txn, main_, &cursor));
        MDB_val key, value;
        // The whole rebuild is one write transaction, from MDB_FIRST on until the cursor reports
        // no more.
        for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
            Record r;
            std::memcpy(r.bytes, value.mv_data, kRecordLength);
            std::uint8_t d[4];
            BigEndian(d, r.Date());
            MDB_val name{kNameLength, r.bytes + 5}, date{4, d};
            Ok(mdb_put(txn, name_, &name, &key, 0));
            Ok(mdb_put(txn, date_, &date, &key, 0));
        }
        mdb_cursor_close(cursor);
        Ok(mdb_txn_commit(txn));
    }
    // LMDB gives space back only in a compacting copy of the environment.
    void Compact() override {
        // copies_ gives each compacting copy its own folder under the work root.
        const fs::path copy = WorkRoot() / ("lmdb-compact-" + std::to_string(++copies_));
        fs::create_directories(copy);
        // MDB_CP_COMPACT writes only pages in use; the live environment keeps its files and the
        // copy is removed right after.
        Ok(mdb_env_copy2(env_, copy.string().c_str(), MDB_CP_COMPACT));
        fs::remove_all(copy);
    }

  private:
    static void Ok(int rc) {
        if (rc != 0) {
            std::fprintf(stderr, "lmdb: %s\n", mdb_strerror(rc));
            std::abort();
        }
    }
    MDB_txn* Begin(unsigned flags) {
        MDB_txn* txn = nullptr;
        Ok(mdb_txn_begin(env_, nullptr, flags, &txn));
        return txn;
    }
    bool Get(MDB_txn* txn, std::uint32_t id, Record* out) {
        std::uint8_t k[4];
        BigEndian(k, id);
        MDB_val key{4, k}, value;
        // Any nonzero answer, not found or an error, reads as absent.
        if (mdb_get(txn, main_, &key, &value) != 0) return false;
        std::memcpy(out->bytes, value.mv_data, kRecordLength);
        return true;
    }
    // The id's bytes serve as main key and as duplicate value in both indexes.
    void Put(MDB_txn* txn, const Record& r) {
        std::uint8_t k[4], d[4];
        BigEndian(k, r.Id());
        BigEndian(d, r.Date());
        MDB_val key{4, k}, value{kRecordLength, const_cast<std::uint8_t*>(r.bytes)};
        Ok(mdb_put(txn, main_, &key, &value, 0));
        MDB_val name{kNameLength, const_cast<std::uint8_t*>(r.Name())}, date{4, d};
        Ok(mdb_put(txn, name_, &name, &key, 0));
        Ok(mdb_put(txn, date_, &date, &key, 0));
    }
    MDB_env* env_ = nullptr;
    MDB_dbi main_ = 0, name_ = 0, date_ = 0;
    static inline int copies_ = 0;
};

// ---- Berkeley DB ----------------------------------------------------------------
// A transactional environment (not private: its regions are files beside the
// databases) whose commits write the log to the file, never synced
// (DB_TXN_WRITE_NOSYNC); a checkpoint every 10,000 changes lets old logs go.

class BdbStore : public Store {
  public:
    // DB_CXX_NO_EXCEPTIONS: calls return codes instead of throwing, so each goes through Ok.
    BdbStore(const fs::path& dir, bool create) : env_(DB_CXX_NO_EXCEPTIONS) {
        if (create) fs::create_directories(dir);
        // 0 GiB plus kCacheBytes bytes, in one region.
        Ok(env_.set_cachesize(0, static_cast<u_int32_t>(kCacheBytes), 1));
        // DB_AUTO_COMMIT makes each call made without a transaction its own transaction.
        Ok(env_.set_flags(DB_TXN_WRITE_NOSYNC | DB_AUTO_COMMIT, 1));
        Ok(env_.log_set_config(DB_LOG_AUTO_REMOVE, 1));
        // An index build runs in one transaction of many page locks.
        Ok(env_.set_lk_max_locks(1 << 18));
        Ok(env_.set_lk_max_objects(1 << 18));
        Ok(env_.open(dir.string().c_str(),
                     DB_CREATE | DB_INIT_MPOOL | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_TXN, 0));
        primary_ = std::make_unique<Db>(&env_, DB_CXX_NO_EXCEPTIONS);
        Ok(primary_->open(nullptr, "main.db", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0644));
        // 0: the secondaries are associated as they stand and kept in step from then on, without a
        // fill.
        OpenSecondaries(0);
    }
    ~BdbStore() override {
        // Secondaries close before the primary, then the environment.
        byName_->close(0);
        byDate_->close(0);
        primary_->close(0);
        env_.close(0);
    }
    void Insert(const Record& r) override {
        std::uint8_t k[4];
        BigEndian(k, r.Id());
        Dbt key(k, 4), value(const_cast<std::uint8_t*>(r.bytes), kRecordLength);
        // The put also writes name and date keys into the associated secondaries through NameOf
        // and DateOf; without DB_NOOVERWRITE an existing id is replaced.
        Ok(primary_->put(nullptr, &key, &value, 0));
        Changed();
    }
    bool Lookup(std::uint32_t id, Record* out) override { return Get(nullptr, id, out, 0); }
    int Scan(std::uint32_t from, int count) override {
        Dbc* cursor = nullptr;
        Ok(primary_->cursor(nullptr, &cursor, 0));
        std::uint8_t k[4];
        BigEndian(k, from);
        Record r;
        Dbt key, value;
        key.set_data(k);
        key.set_size(4);
        key.set_ulen(4);
        // DB_DBT_USERMEM with ulen: the cursor writes key and data into these buffers; 256 bytes
        // fit the record.
        key.set_flags(DB_DBT_USERMEM);
        value.set_data(r.bytes);
        value.set_ulen(kRecordLength);
        value.set_flags(DB_DBT_USERMEM);
        ScanCheck check(from);
        int seen = 0;
        // DB_SET_RANGE finds the smallest key at or above `from`; the same stop-at-count ternary
        // as the other scans.
        for (int rc = cursor->get(&key, &value, DB_SET_RANGE); rc == 0 && seen < count;
             rc = ++seen < count ? cursor->get(&key, &value, DB_NEXT) : 1) {
            check.Row(r);
        }
        cursor->close();
        return seen;
    }
    bool Rename(std::uint32_t id, std::uint32_t seed) override {
        Record r;
        if (!Lookup(id, &r)) return false;
        SetName(r, seed);
        // Insert replaces the record under its id, and the association moves its name key.
        Insert(r);
        return true;
    }
    bool Remove(std::uint32_t id) override {
        std::uint8_t k[4];
        BigEndian(k, id);
        Dbt key(k, 4);
        const int rc = primary_->del(nullptr, &key, 0);
        // DB_NOTFOUND is an expected answer; any other nonzero aborts.
        if (rc != DB_NOTFOUND) Ok(rc);
        Changed();
        return rc == 0;
    }
    // The record's write lock in a transaction (a read for update).
    bool LockUnlock(std::uint32_t id) override {
        DbTxn* txn = nullptr;
        Ok(env_.txn_begin(nullptr, &txn, 0));
        Record r;
        // DB_RMW takes a write lock for the read; the commit releases it.
        const bool found = Get(txn, id, &r, DB_RMW);
        Ok(txn->commit(0));
        return found;
    }

    // The secondaries are removed and associated again with DB_CREATE, which
    // fills them from the primary.
    void BuildIndexes() override {
        // Closed first, since dbremove removes the secondary files.
        Ok(byName_->close(0));
        Ok(byDate_->close(0));
        Ok(env_.dbremove(nullptr, "name.db", nullptr, DB_AUTO_COMMIT));
        Ok(env_.dbremove(nullptr, "date.db", nullptr, DB_AUTO_COMMIT));
        // With DB_CREATE, associate fills the empty secondaries from every primary record.
        OpenSecondaries(DB_CREATE);
    }
    void Compact() override {
        for (Db* db : {primary_.get(), byName_.get(), byDate_.get()}) {
            // DB_FREE_SPACE returns emptied pages to the file system, for each of the three
            // databases in turn.
            Ok(db->compact(nullptr, nullptr, nullptr, nullptr, DB_FREE_SPACE, nullptr));
        }
    }

  private:
    void OpenSecondaries(u_int32_t associate) {
        // New handles each time, since a closed Db handle cannot be opened again.
        byName_ = std::make_unique<Db>(&env_, DB_CXX_NO_EXCEPTIONS);
        byDate_ = std::make_unique<Db>(&env_, DB_CXX_NO_EXCEPTIONS);
        // Names repeat, so the name secondary takes sorted duplicates; the date key includes the
        // id and needs none.
        Ok(byName_->set_flags(DB_DUP | DB_DUPSORT));
        Ok(byName_->open(nullptr, "name.db", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0644));
        Ok(byDate_->open(nullptr, "date.db", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0644));
        Ok(primary_->associate(nullptr, byName_.get(), NameOf, associate));
        Ok(primary_->associate(nullptr, byDate_.get(), DateOf, associate));
    }
    bool Get(DbTxn* txn, std::uint32_t id, Record* out, u_int32_t flags) {
        std::uint8_t k[4];
        BigEndian(k, id);
        Dbt key(k, 4), value;
        value.set_data(out->bytes);
        value.set_ulen(kRecordLength);
        value.set_flags(DB_DBT_USERMEM);
        const int rc = primary_->get(txn, &key, &value, flags);
        if (rc != DB_NOTFOUND) Ok(rc);
        return rc == 0;
    }
    void Changed() {
        // Checkpoints on the 10,000th, 20,000th change and so on, letting automatic log removal
        // drop old logs.
        if (++changes_ % 10000 == 0) Ok(env_.txn_checkpoint(0, 0, 0));
    }
    // The name key points into the primary data, bytes 5-24, without allocating; the Dbt is reset
    // first so no old flags remain.
    static int NameOf(Db*, const Dbt*, const Dbt* data, Dbt* result) {
        *result = Dbt();
        result->set_data(static_cast<std::uint8_t*>(data->get_data()) + 5);
        result->set_size(kNameLength);
        return 0;
    }
    static int DateOf(Db*, const Dbt* key, const Dbt* data, Dbt* result) {
        // The 8-byte date key is built in its own memory: the date of bytes 25-28 turned
        // big-endian, then the primary key's four id bytes.
        auto* out = static_cast<std::uint8_t*>(std::malloc(8));
        const auto* bytes = static_cast<const std::uint8_t*>(data->get_data());
        BigEndian(out, isam::GetU32(bytes + 25));
        std::memcpy(out + 4, key->get_data(), 4);
        *result = Dbt();
        result->set_data(out);
        result->set_size(8);
        // DB_DBT_APPMALLOC hands the buffer to Berkeley DB, which frees it after use.
        result->set_flags(DB_DBT_APPMALLOC);
        return 0;
    }
    static void Ok(int rc) {
        if (rc != 0) {
            std::fprintf(stderr, "berkeley db: %s\n", db_strerror(rc));
            std::abort();
        }
    }
    DbEnv env_;
    std::unique_ptr<Db> primary_, byName_, byDate_;
    std::uint64_t changes_ = 0;
};

// ---- workload -------------------------------------------------------------------

struct Engine {
    std::string name;
    // Peers print plain rates; variants print a ratio to `against`.
    bool peer;
    bool locks;       // locks records between processes: the lock row
    bool contended;   // several processes on one store
    bool maintained;  // index build and compaction
    std::function<std::unique_ptr<Store>(const fs::path&, bool create)> make;
    // The peer each row compares the variant with: like with like.
    std::string against = "sqlite";
};

// Binds the variant's class, open mode and change mode into a factory of Engine::make's form.
template <class S, bool kShared, isam::ChangeMode kChanges = isam::ChangeMode::Checked>
std::unique_ptr<Store> MakeIsam(const fs::path& d, bool create) {
    return std::make_unique<S>(d, kShared, create, kChanges);
}
std::unique_ptr<Store> MakeSqliteFull(const fs::path& d, bool create) {
    return std::make_unique<SqliteStore>(d, create, true);
}
template <class S>
std::unique_ptr<Store> MakePeer(const fs::path& d, bool create) {
    return std::make_unique<S>(d, create);
}

// One entry per variant and peer; the flags pick which benchmarks RegisterAll makes, and the table
// prints columns in this order.
const std::vector<Engine>& Engines() {
    static const std::vector<Engine> engines = {
        {"isam-excl", false, false, false, true, MakeIsam<IsamStore, false>},
        {"isam-shared", false, true, true, true, MakeIsam<IsamStore, true>},
        {"isam-layer-excl", false, false, false, false, MakeIsam<IsamLayerStore, false>},
        {"isam-layer-shared", false, false, false, false, MakeIsam<IsamLayerStore, true>},
        // The atomic modes: kill-safe against SQLite's WAL without syncs,
        // durable against its synchronous=FULL.
        {"isam-excl-safe", false, false, false, false,
         MakeIsam<IsamStore, false, isam::ChangeMode::Whole>},
        {"isam-shared-safe", false, false, true, false,
         MakeIsam<IsamStore, true, isam::ChangeMode::Whole>},
        {"isam-layer-excl-safe", false, false, false, false,
         MakeIsam<IsamLayerStore, false, isam::ChangeMode::Whole>},
        {"isam-layer-shared-safe", false, false, false, false,
         MakeIsam<IsamLayerStore, true, isam::ChangeMode::Whole>},
        {"isam-excl-durable", false, false, false, false,
         MakeIsam<IsamStore, false, isam::ChangeMode::Durable>, "sqlite-full"},
        {"isam-shared-durable", false, false, true, false,
         MakeIsam<IsamStore, true, isam::ChangeMode::Durable>, "sqlite-full"},
        {"isam-layer-excl-durable", false, false, false, false,
         MakeIsam<IsamLayerStore, false, isam::ChangeMode::Durable>, "sqlite-full"},
        {"isam-layer-shared-durable", false, false, false, false,
         MakeIsam<IsamLayerStore, true, isam::ChangeMode::Durable>, "sqlite-full"},
        {"sqlite", true, true, true, true, MakePeer<SqliteStore>},
        {"sqlite-full", true, false, true, false, MakeSqliteFull},
        {"lmdb", true, true, true, true, MakePeer<LmdbStore>},
        {"berkeleydb", true, true, false, true, MakePeer<BdbStore>},
    };
    return engines;
}

// Rows of the table in this order; (operation, size) -> engine -> median.
const char* const kOperations[] = {
    "insert-sequential", "insert-shuffled", "lookup",         "scan-100",    "rewrite-name",
    "delete-readd",      "lock-unlock",     "contended-2",    "contended-4", "index-build",
    "compact-30%",       "rss-growth-MiB",  "heap-growth-MiB"};
// Filled by Keep and MainStore, read by PrintTable after all benchmarks ran.
std::map<std::pair<std::string, int>, std::map<std::string, double>> g_results;

void Keep(benchmark::State& state, const std::string& op, int size, const Engine& e, double value) {
    // Shown in Google Benchmark's own line; memory rows go to g_results only.
    state.counters["ops/s"] = value;
    g_results[{op, size}][e.name] = value;
}

// One store and the folder of its files, torn down (files and all) before
// the next one is made.
struct Group {
    const Engine* engine = nullptr;
    int size = 0;
    fs::path dir;
    std::unique_ptr<Store> store;

    // Same Engine object by address, same size, and a live store.
    bool Holds(const Engine& e, int n) const { return store && engine == &e && size == n; }
    void TearDown() {
        // The store goes first so its files close before the engine stops and its folder is
        // removed.
        store.reset();
        IsamStore::StopIdleEngine();
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
        *this = Group{};
        // Returns freed heap to the system so the next store's resident growth does not hide
        // behind pages kept from this one.
        malloc_trim(0);
    }
    Store& Make(const Engine& e, int n) {
        TearDown();
        // Counts stores made in the run so folder names differ, as "sqlite-3".
        static int made = 0;
        engine = &e;
        size = n;
        dir = WorkRoot() / (e.name + "-" + std::to_string(++made));
        store = e.make(dir, true);
        return *store;
    }
};
Group g_main;      // filled in id order: the operations, the contention, the compaction
Group g_shuffled;  // filled in shuffled order: the index build

// Fills with `size` records of even ids (odd ids miss), timed in slices; the
// median rate of the slices.
double Fill(Store& store, int size, bool shuffled) {
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(size));
    std::iota(ids.begin(), ids.end(), 0u);
    // Fixed seed 7: every store gets the same shuffled order.
    if (shuffled) std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    std::vector<double> rates;
    // Size 10,000 gives slices of 2000; the last slice takes any remainder, 10,003 giving 2003.
    const std::size_t slice = ids.size() / kSlices;
    for (int s = 0; s < kSlices; ++s) {
        const auto start = Clock::now();
        const std::size_t end = s + 1 == kSlices ? ids.size() : (s + 1) * slice;
        for (std::size_t i = s * slice; i < end; ++i) store.Insert(MakeRecord(ids[i] * 2));
        rates.push_back(static_cast<double>(end - s * slice) / Seconds(start));
    }
    return Median(rates);
}

// The store filled in id order, made (and its fill and resident growth
// measured) when another one is held.
Store& MainStore(benchmark::State* state, const Engine& e, int size) {
    // The held store serves every operation benchmark of this engine and size in registration
    // order.
    if (g_main.Holds(e, size)) return *g_main.store;
    // Both groups go first, so only this store's memory is held while it is measured.
    g_main.TearDown();
    g_shuffled.TearDown();
    const long before = ResidentKiB();
    const long long heapBefore = HeapBytes();
    Store& store = g_main.Make(e, size);
    const double rate = Fill(store, size, false);
    const double grown = static_cast<double>(ResidentKiB() - before) / 1024.0;
    const double heapGrown = static_cast<double>(HeapBytes() - heapBefore) / (1024.0 * 1024.0);
    if (state) {
        Keep(*state, "insert-sequential", size, e, rate);
        g_results[{"rss-growth-MiB", size}][e.name] = grown;
        g_results[{"heap-growth-MiB", size}][e.name] = heapGrown;
    }
    return store;
}

using Op = std::function<void(Store&, std::mt19937&, int size)>;

// Rounds of `body` for kRoundSeconds each; the median rate.
void Measure(benchmark::State& state, const Engine& e, const std::string& op, int size,
             const Op& body) {
    Store& store = MainStore(&state, e, size);
    // Fixed seed 11: each engine sees the same ids.
    std::mt19937 random(11);
    std::vector<double> rates;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const auto start = Clock::now();
            std::int64_t done = 0;
            do {
                // Batches of 16 between clock reads keep the timing cost per operation small; a
                // round does at least 16.
                for (int i = 0; i < 16; ++i) body(store, random, size);
                done += 16;
            } while (Seconds(start) < kRoundSeconds);
            rates.push_back(static_cast<double>(done) / Seconds(start));
        }
    }
    Keep(state, op, size, e, Median(rates));
}

// `processes` processes on the main store's files, each inserting records of
// its own (one operation in four) and looking up stored ones; operations per
// second of all together, the median of the runs.
void Contend(benchmark::State& state, const Engine& e, int size, int processes) {
    MainStore(&state, e, size);
    const fs::path dir = g_main.dir;
    g_main.store.reset();  // this process leaves the files to the workers
    // Counts runs across all contended benchmarks so every run's workers get new ids.
    static std::uint32_t runs = 0;
    std::vector<double> rates;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const std::uint32_t run = runs++;
            std::vector<std::unique_ptr<BenchChild>> workers;
            for (int w = 0; w < processes; ++w) {
                workers.push_back(std::make_unique<BenchChild>([&, w, run](BenchChild& self) {
                    IsamStore::ForgetParentEngine();
                    auto store = e.make(dir, false);
                    // The worker reports itself open, then waits for the go, keeping the open out
                    // of the timing.
                    self.TellParent();
                    self.HearParent();
                    // Seeds differ per run and worker: run 0 gives 0 to 3, run 1 gives 8 to 11.
                    std::mt19937 random(run * 8 + static_cast<unsigned>(w));
                    // Even ids above every filled one, each (run, worker) with its own span of
                    // 24,000. Size 10,000, run 0, worker 1: base 40,000 + 24,000 = 64,000; inserts
                    // reach 87,992, below worker 2's 88,000.
                    const std::uint32_t base =
                        4u * static_cast<std::uint32_t>(size) +
                        2u * ((run * 4 + static_cast<std::uint32_t>(w)) * kContendedOps);
                    for (int i = 0; i < kContendedOps; ++i) {
                        // Every fourth operation, 3,000 of 12,000, inserts; the rest look up.
                        if (i % 4 == 0) {
                            store->Insert(MakeRecord(base + 2u * static_cast<std::uint32_t>(i)));
                            continue;
                        }
                        const std::uint32_t id = (random() % static_cast<std::uint32_t>(size)) * 2;
                        Record r;
                        // A missing or wrong record ends the worker with 1, which the parent turns
                        // into a failure.
                        if (!store->Lookup(id, &r) || !Intact(r, id)) return 1;
                    }
                    store.reset();
                    return 0;
                }));
            }
            // The clock starts only once every worker has opened the store.
            for (auto& w : workers) w->Hear();
            const auto start = Clock::now();
            for (auto& w : workers) w->Tell();
            for (auto& w : workers) {
                if (w->Wait() != 0) Fail("contended worker", 0);
            }
            // All processes' operations together, over the time from release to the last exit.
            rates.push_back(static_cast<double>(processes) * kContendedOps / Seconds(start));
        }
    }
    // The parent opens the files again so the following benchmarks find this store held.
    g_main.store = e.make(dir, false);
    Keep(state, "contended-" + std::to_string(processes), size, e, Median(rates));
}

void Check(bool ok, const char* what, std::uint32_t id) {
    if (!ok) Fail(what, id);
}

void RegisterAll() {
    const int sizes[] = {10000, 100000, 1000000};
    for (int size : sizes) {
        for (const Engine& engine : Engines()) {
            // The lambdas keep the Engine by pointer; Engines' vector is static, so it stays
            // valid.
            const Engine* e = &engine;
            const std::string suffix = "/" + engine.name + "/records:" + std::to_string(size);
            // Each benchmark runs once, in milliseconds and wall time; the workload repeats its
            // own timing.
            auto once = [](benchmark::internal::Benchmark* b) {
                b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
            };
            once(benchmark::RegisterBenchmark(("insert-sequential" + suffix).c_str(),
                                              [e, size](benchmark::State& state) {
                                                  for (auto _ : state) {
                                                      // Torn down first so the fill is made and measured
                                                      // even when the store is held.
                                                      g_main.TearDown();
                                                      MainStore(&state, *e, size);
                                                  }
                                              }));
            const std::vector<std::pair<std::string, Op>> ops = {
                {"lookup",
                 [](Store& s, std::mt19937& r, int n) {
                     const std::uint32_t id = r() % (2u * n);  // odd ids miss
                     Record rec;
                     const bool found = s.Lookup(id, &rec);
                     // Found must match evenness, and a found record must be intact.
                     Check(found == (id % 2 == 0) && (!found || Intact(rec, id)), "lookup", id);
                 }},
                {"scan-100",
                 [](Store& s, std::mt19937& r, int n) {
                     const std::uint32_t from = r() % (2u * n);
                     const std::uint32_t first = from + (from & 1);
                     // first rounds from up to even; n = 10,000 and from 19,951 give first 19,952
                     // and (20,000 - 19,952) / 2 = 24 stored, so 24 rows instead of 100.
                     const int stored = static_cast<int>((2u * n - first) / 2);
                     Check(s.Scan(from, kScanLength) == std::min(stored, kScanLength), "scan rows",
                           from);
                 }},
                {"rewrite-name",
                 [](Store& s, std::mt19937& r, int n) {
                     const std::uint32_t id = (r() % n) * 2;
                     Check(s.Rename(id, r()), "rewrite", id);
                 }},
                {"delete-readd",
                 [](Store& s, std::mt19937& r, int n) {
                     const std::uint32_t id = (r() % n) * 2;
                     // Removed and re-added under the same id, so the store keeps its record set.
                     Check(s.Remove(id), "delete", id);
                     s.Insert(MakeRecord(id));
                 }},
                {"lock-unlock",
                 [](Store& s, std::mt19937& r, int n) {
                     const std::uint32_t id = (r() % n) * 2;
                     Check(s.LockUnlock(id), "lock", id);
                 }},
            };
            for (const auto& [op, body] : ops) {
                if (op == "lock-unlock" && !engine.locks) continue;
                once(benchmark::RegisterBenchmark(
                    (op + suffix).c_str(),
                    [e, op = op, size, body = body](benchmark::State& state) {
                        Measure(state, *e, op, size, body);
                    }));
            }
            for (int processes : {2, 4}) {
                // break, since the flag is per engine.
                if (!engine.contended) break;
                once(benchmark::RegisterBenchmark(
                    ("contended-" + std::to_string(processes) + suffix).c_str(),
                    [e, size, processes](benchmark::State& state) {
                        Contend(state, *e, size, processes);
                    }));
            }
            // The compaction ends the main store; the index build, the
            // shuffled one. Each is timed alone.
            if (engine.maintained) {
                once(benchmark::RegisterBenchmark(
                    ("compact-30%" + suffix).c_str(), [e, size](benchmark::State& state) {
                        Store& store = MainStore(&state, *e, size);
                        for (int i = 0; i < size; ++i) {
                            // i mod 10 below 3 deletes 0, 2, 4 of each ten, 30% of the records.
                            if (i % 10 < 3) Check(store.Remove(2u * i), "delete", 2u * i);
                        }
                        double seconds = 0;
                        for (auto _ : state) {
                            const auto start = Clock::now();
                            store.Compact();
                            seconds = Seconds(start);
                        }
                        Keep(state, "compact-30%", size, *e, size / seconds);
                        Record r;
                        // Id 2 (i = 1) was deleted and id 6 (i = 3) kept.
                        Check(store.Lookup(2, &r) == false && store.Lookup(6, &r) && Intact(r, 6),
                              "after compaction", 6);
                        // The main store's last benchmark; the next one makes the shuffled store.
                        g_main.TearDown();
                    }));
            }
            once(benchmark::RegisterBenchmark(
                ("insert-shuffled" + suffix).c_str(), [e, size](benchmark::State& state) {
                    g_main.TearDown();
                    for (auto _ : state) {
                        Keep(state, "insert-shuffled", size, *e,
                             Fill(g_shuffled.Make(*e, size), size, true));
                    }
                    // Kept only for engines that time index-build next.
                    if (!e->maintained) g_shuffled.TearDown();
                }));
            if (engine.maintained) {
                once(benchmark::RegisterBenchmark(
                    ("index-build" + suffix).c_str(), [e, size](benchmark::State& state) {
                        // Refilled when the shuffled store is not held, as when benchmarks are
                        // filtered.
                        if (!g_shuffled.Holds(*e, size)) {
                            g_main.TearDown();
                            Fill(g_shuffled.Make(*e, size), size, true);
                        }
                        double seconds = 0;
                        for (auto _ : state) {
                            const auto start = Clock::now();
                            g_shuffled.store->BuildIndexes();
                            seconds = Seconds(start);
                        }
                        Keep(state, "index-build", size, *e, size / seconds);
                        Record r;
                        // The first 100 ids by scan and the highest id by lookup must still be
                        // found.
                        Check(g_shuffled.store->Scan(0, kScanLength) == kScanLength &&
                                  g_shuffled.store->Lookup(2u * (size - 1), &r),
                              "after index build", 2u * (size - 1));
                        g_shuffled.TearDown();
                    }));
            }
        }
    }
}

void PrintTable(double seconds) {
    std::printf("\n%-18s %8s", "operation", "records");
    for (const Engine& e : Engines()) std::printf(" %17s", e.name.c_str());
    std::printf(
        "\n(ops/s, medians; engine variants: x SQLite in the same mode; rss-growth: MiB the "
        "process grew "
        "by while the store was made and filled in id order; heap-growth: MiB its allocator "
        "held more for it by then)\n");
    // Rows by size, then by kOperations; operations without a result at a size are skipped.
    for (int size : {10000, 100000, 1000000}) {
        for (const char* op : kOperations) {
            auto row = g_results.find({op, size});
            if (row == g_results.end()) continue;
            const auto& byEngine = row->second;
            const bool memory =
                std::string(op) == "rss-growth-MiB" || std::string(op) == "heap-growth-MiB";
            std::printf("%-18s %8d", op, size);
            for (const Engine& e : Engines()) {
                auto it = byEngine.find(e.name);
                auto sqlite = byEngine.find(e.against);
                char cell[40];
                // "-" where the engine had no such benchmark, as the lock row for engines without
                // locks.
                if (it == byEngine.end()) {
                    std::snprintf(cell, sizeof cell, "-");
                } else if (memory) {
                    std::snprintf(cell, sizeof cell, "%.1f", it->second);
                } else if (!e.peer && sqlite != byEngine.end() && sqlite->second > 0) {
                    std::snprintf(cell, sizeof cell, "%.0f x%.2f", it->second,
                                  it->second / sqlite->second);
                } else {
                    std::snprintf(cell, sizeof cell, "%.0f", it->second);
                }
                std::printf(" %17s", cell);
            }
            std::printf("\n");
        }
    }
    std::printf("\nfull run: %.0f s\n", seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    // The engine's status log and sort work files go to the work folder; the
    // maintenance tools' console lines are not wanted here.
    fs::current_path(WorkRoot());
    // Given to SetConsoleStreams; it stays open for the run.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    platform::SetConsoleStreams(nullptr, quiet);
    // Kill-safe files opened shared commit by redo, the engine's default;
    // TEKRA_BENCH_SHARED_REDO=0 runs them in the in-place form, a network
    // folder's (the forked contended workers inherit it).
    const char* redo = std::getenv("TEKRA_BENCH_SHARED_REDO");
    // Redo stays on unless the variable is exactly "0", set before any store is made.
    isam::Settings().sharedRedo = !redo || std::string(redo) != "0";
    // Registered before Initialize so its argument handling, such as filters, applies to them.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_main.TearDown();
    g_shuffled.TearDown();
    PrintTable(Seconds(start));
    isam::StopEngine();
    std::error_code ignored;
    // Removes whatever is left in the work folder; errors are ignored.
    fs::remove_all(WorkRoot(), ignored);
    return 0;
}
