// The storage engine against SQLite, LMDB and Berkeley DB on one workload
// (see README.md). Prints Google Benchmark's lines, then a table of
// operations per second with each engine variant's ratio to the best peer.
#include <benchmark/benchmark.h>
#include <db_cxx.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/isam_layer.h"
#include "QN_TEKRA/isam/little_endian.h"
#include "QN_TEKRA/isam/maintenance.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecordLength = 256;
constexpr int kNameLength = 20;
constexpr int kScanLength = 100;

// Record image: live byte, id (LE) at 1, name at 5, date (LE) at 25.
struct Record {
    std::uint8_t bytes[kRecordLength];
    std::uint32_t Id() const { return isam::GetU32(bytes + 1); }
    const std::uint8_t* Name() const { return bytes + 5; }
    std::uint32_t Date() const { return isam::GetU32(bytes + 25); }
};

void SetName(Record& r, std::uint32_t seed) {
    char name[kNameLength + 1];
    std::snprintf(name, sizeof name, "name%05u%-11s", seed % 2000, "");
    std::memcpy(r.bytes + 5, name, kNameLength);
}

Record MakeRecord(std::uint32_t id) {
    Record r{};
    r.bytes[0] = 0;
    isam::PutU32(r.bytes + 1, id);
    SetName(r, id * 7919u);
    isam::PutU32(r.bytes + 25, 20000 + id % 3650);
    for (int i = 29; i < kRecordLength; ++i) r.bytes[i] = static_cast<std::uint8_t>(id + i);
    return r;
}

void BigEndian(std::uint8_t* out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
}

class Store {
  public:
    virtual ~Store() = default;
    virtual void Insert(const Record& r) = 0;
    virtual bool Lookup(std::uint32_t id, Record* out) = 0;
    virtual int Scan(std::uint32_t from, int count) = 0;
    virtual void Rename(std::uint32_t id, std::uint32_t seed) = 0;
    virtual void Remove(std::uint32_t id) = 0;
    virtual void LockUnlock(std::uint32_t id) = 0;
    // Drops and builds every secondary index from the records.
    virtual void BuildIndexes() = 0;
    // Gives the space of deleted records back (after a delete of 30%).
    virtual void Compact() = 0;
};

// The file-set definition of the engine's files: id, name (duplicates) and
// date + id, the last two as members of the id index's file.
isam::IsamFileDefinition EngineDefinition(const std::string& base) {
    isam::IsamFileDefinition definition;
    definition.dataFile = 0;
    definition.recordLength = kRecordLength;
    definition.extentSize = 32768;
    definition.baseName = base;
    definition.indexes.resize(3);
    auto& id = definition.indexes[0];
    id.keyLength = 4;
    id.segments = {{1, 4, 1}};
    auto& name = definition.indexes[1];
    name.keyLength = kNameLength + 4;
    name.duplicates = true;
    name.member = 1;
    name.segments = {{5, kNameLength, 0}};
    auto& date = definition.indexes[2];
    date.keyLength = 8;
    date.member = 2;
    date.segments = {{25, 4, 1}, {1, 4, 1}};
    return definition;
}

fs::path WorkRoot() {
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
    IsamStore(const fs::path& dir, int buffers, bool shared)
        : dir_(dir), buffers_(buffers), shared_(shared) {
        fs::create_directories(dir_);
        Activate();
        const std::string data = (dir_ / "r.dat").string();
        const std::string index = (dir_ / "r.idx").string();
        Check(isam::MakeDataFile(0, data.c_str(), kRecordLength, 32768, isam::kModeExclusive));
        Check(isam::MakeIndexFile(1, index.c_str(), 4, 0, 0, 2, 32768, isam::kModeExclusive));
        Check(isam::DefineIndexMember(1, kNameLength + 4, 0, 1, 1));
        Check(isam::DefineIndexMember(1, 8, 0, 0, 2));
        Check(isam::CloseFileNumber(0));
        Check(isam::CloseFileNumber(1));
        active_ = nullptr;
        Activate();
    }
    ~IsamStore() override {
        if (active_ == this) {
            isam::CloseFileNumber(0);
            isam::CloseFileNumber(1);
            active_ = nullptr;
        }
    }

    void Insert(const Record& r) override {
        Activate();
        const std::uint32_t position = isam::AllocateRecord(0);
        Check(position == 0 ? isam::EngineErrorCode() : 0);
        Check(isam::WriteRecordAt(0, position, r.bytes));
        AddKeys(r, position);
        Check(isam::SetRecordLock(0, isam::kLockModeRelease, position));
        positions_[r.Id()] = position;
    }
    bool Lookup(std::uint32_t id, Record* out) override {
        Activate();
        std::uint8_t key[4];
        BigEndian(key, id);
        const std::uint32_t position = isam::FindEqualKey(1, key);
        if (position == 0) return false;
        Check(isam::ReadRecordAt(0, position, out->bytes));
        return true;
    }
    int Scan(std::uint32_t from, int count) override {
        Activate();
        std::uint8_t key[4];
        BigEndian(key, from);
        Record r;
        int seen = 0;
        for (std::uint32_t p = isam::FindKeyAtOrAfter(1, key, key); p != 0 && seen <= count;
             p = isam::FindKeyAfter(1, key, key)) {
            Check(isam::ReadRecordAt(0, p, r.bytes));
            ++seen;
        }
        return seen;
    }
    void Rename(std::uint32_t id, std::uint32_t seed) override {
        Activate();
        std::uint8_t key[4];
        BigEndian(key, id);
        const std::uint32_t position = isam::FindEqualKey(1, key);
        if (position == 0) return;
        Record r;
        Check(isam::ReadRecordAt(0, position, r.bytes));
        std::uint8_t oldName[kNameLength + 4] = {};
        std::memcpy(oldName, r.Name(), kNameLength);
        SetName(r, seed);
        std::uint8_t newName[kNameLength + 4] = {};
        std::memcpy(newName, r.Name(), kNameLength);
        Lock(position);
        Check(isam::WriteRecordAt(0, position, r.bytes));
        Check(isam::RemoveIndexKey(2, oldName, position));
        Check(isam::InsertIndexKey(2, newName, position, isam::kAddMiddleSplit));
        Check(isam::SetRecordLock(0, isam::kLockModeRelease, position));
    }
    void Remove(std::uint32_t id) override {
        Activate();
        std::uint8_t key[4];
        BigEndian(key, id);
        const std::uint32_t position = isam::FindEqualKey(1, key);
        if (position == 0) return;
        Record r;
        Check(isam::ReadRecordAt(0, position, r.bytes));
        Lock(position);
        std::uint8_t name[kNameLength + 4] = {};
        std::memcpy(name, r.Name(), kNameLength);
        std::uint8_t date[8];
        BigEndian(date, r.Date());
        BigEndian(date + 4, id);
        Check(isam::RemoveIndexKey(1, key, position));
        Check(isam::RemoveIndexKey(2, name, position));
        Check(isam::RemoveIndexKey(3, date, position));
        Check(isam::FreeRecord(0, position));
    }
    // Locks by the position kept at insert, as the peers lock by key.
    void LockUnlock(std::uint32_t id) override {
        Activate();
        auto it = positions_.find(id);
        if (it == positions_.end()) return;
        const std::uint32_t position = it->second;
        Check(isam::SetRecordLock(0, isam::kLockModeTrial, position));
        Check(isam::SetRecordLock(0, isam::kLockModeRelease, position));
    }

    // The rebuild: every key sorted and bulk-loaded into index files made afresh.
    void BuildIndexes() override {
        Activate();
        Check(isam::CloseFileNumber(1));
        const isam::IsamFileDefinition definition = EngineDefinition((dir_ / "r").string());
        isam::IsamFileParameters parameters;
        isam::FillIsamFileParameters(&parameters, definition, nullptr, nullptr, nullptr, nullptr);
        Check(isam::RebuildIsamIndexes(parameters, shared_ ? isam::IndexRebuildForm::Shared
                                                           : isam::IndexRebuildForm::Exclusive));
        Check(isam::OpenFileNumber(1, (dir_ / "r.idx").string().c_str(), shared_ ? isam::kModeShared : isam::kModeExclusive));
    }
    // Compaction into a new file that replaces the data file, then the rebuild.
    void Compact() override {
        Activate();
        Check(isam::CloseFileNumber(0));
        Check(isam::CloseFileNumber(1));
        const isam::IsamFileDefinition definition = EngineDefinition((dir_ / "r").string());
        isam::IsamFileParameters parameters;
        isam::FillIsamFileParameters(&parameters, definition, nullptr, nullptr, nullptr, nullptr);
        Check(isam::CompactIsamFileSet(parameters));
        const int mode = shared_ ? isam::kModeShared : isam::kModeExclusive;
        Check(isam::OpenFileNumber(0, (dir_ / "r.dat").string().c_str(), mode));
        Check(isam::OpenFileNumber(1, (dir_ / "r.idx").string().c_str(), mode));
        positions_.clear();
    }

  protected:
    void Lock(std::uint32_t position) {
        Check(isam::SetRecordLock(0, isam::kLockModeTrial, position));
    }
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
        if (active_ == this) return;
        if (active_) {
            isam::CloseFileNumber(0);
            isam::CloseFileNumber(1);
        }
        if (startedBuffers_ != buffers_) {
            if (startedBuffers_ != 0) isam::StopEngine();
            Check(isam::StartEngine(buffers_, 16, 16));
            startedBuffers_ = buffers_;
        }
        active_ = this;
        const std::string data = (dir_ / "r.dat").string();
        if (!fs::exists(data)) return;  // being created
        const int mode = shared_ ? isam::kModeShared : isam::kModeExclusive;
        Check(isam::OpenFileNumber(0, data.c_str(), mode));
        Check(isam::OpenFileNumber(1, (dir_ / "r.idx").string().c_str(), mode));
    }
    static void Check(int rc) {
        if (rc != 0) {
            std::fprintf(stderr, "engine error %d\n", rc);
            std::abort();
        }
    }

    fs::path dir_;
    int buffers_;
    bool shared_;
    std::unordered_map<std::uint32_t, std::uint32_t> positions_;
    static inline IsamStore* active_ = nullptr;
    static inline int startedBuffers_ = 0;
};

// ---- the ISAM layer -------------------------------------------------------------
// The same files and keys, kept in step by the engine's ISAM layer: an add
// writes the record and its three keys, a rewrite moves the keys that changed,
// a delete removes them (the side that matches the peers, which keep their
// secondary indexes themselves).

class IsamLayerStore : public IsamStore {
  public:
    IsamLayerStore(const fs::path& dir, int buffers, bool shared)
        : IsamStore(dir, buffers, shared) {
        definition_.dataFile = 0;
        definition_.recordLength = kRecordLength;
        definition_.indexes.resize(3);
        auto& id = definition_.indexes[0];
        id.keyLength = 4;
        id.segments = {{1, 4, 1}};
        auto& name = definition_.indexes[1];
        name.keyLength = kNameLength + 4;
        name.duplicates = true;
        name.member = 1;
        name.segments = {{5, kNameLength, 0}};
        auto& date = definition_.indexes[2];
        date.keyLength = 8;
        date.member = 2;
        date.segments = {{25, 4, 1}, {1, 4, 1}};
    }

    void Insert(const Record& r) override {
        Ready();
        Record copy = r;
        std::uint32_t position = 0;
        Check(Isam([&](isam::EngineInstance& e) {
            const int rc = isam::AddIsamRecord(e, 0, copy.bytes, isam::kIsamUnlockAfterAdd);
            position = e.isam->entries[0].currentPosition;
            return rc;
        }));
        positions_[r.Id()] = position;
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
        int seen = 0;
        Isam([&](isam::EngineInstance& e) {
            for (int rc = isam::ReadIsamKeyed(e, 1, key, isam::kFindAtOrAfter, r.bytes);
                 rc == 0 && seen <= count; rc = isam::NextIsamRecord(e, 1, r.bytes)) {
                ++seen;
            }
            return 0;
        });
        return seen;
    }
    void Rename(std::uint32_t id, std::uint32_t seed) override {
        Ready();
        Record r;
        if (Find(id, &r) != 0) return;
        SetName(r, seed);
        Check(Isam([&](isam::EngineInstance& e) {
            return isam::RewriteIsamRecord(e, 0, r.bytes, isam::kIsamUnlockAfterRewrite);
        }));
    }
    void Remove(std::uint32_t id) override {
        Ready();
        Record r;
        if (Find(id, &r) != 0) return;
        std::uint8_t key[4];
        BigEndian(key, id);
        Lock(isam::FindEqualKey(1, key));
        Check(Isam([&](isam::EngineInstance& e) { return isam::DeleteIsamRecord(e, 0); }));
    }

  private:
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
        if (defined_ == this && Isam([](isam::EngineInstance& e) { return e.isam ? 0 : 1; }) == 0) {
            return;
        }
        const int init = isam::IsamInit(16, 16, 16);
        if (init != 0 && init != isam::kAlreadySetUp) Check(init);
        Check(Isam([&](isam::EngineInstance& e) { return isam::DefineIsamFile(e, definition_); }));
        defined_ = this;
    }

    isam::IsamFileDefinition definition_;
    static inline IsamLayerStore* defined_ = nullptr;
};

// ---- SQLite -------------------------------------------------------------------

class SqliteStore : public Store {
  public:
    explicit SqliteStore(const fs::path& dir) {
        fs::create_directories(dir);
        Ok(sqlite3_open((dir / "r.db").string().c_str(), &db_));
        Exec(
            "PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL;"
            "CREATE TABLE r(id INTEGER PRIMARY KEY, name BLOB, date INTEGER, body BLOB);"
            "CREATE INDEX rn ON r(name); CREATE INDEX rd ON r(date, id);");
        insert_ = Prepare("INSERT INTO r VALUES(?,?,?,?)");
        select_ = Prepare("SELECT body FROM r WHERE id=?");
        scan_ = Prepare("SELECT body FROM r WHERE id>=? ORDER BY id LIMIT ?");
        rename_ = Prepare("UPDATE r SET name=?, body=? WHERE id=?");
        remove_ = Prepare("DELETE FROM r WHERE id=?");
    }
    ~SqliteStore() override {
        for (sqlite3_stmt* s : {insert_, select_, scan_, rename_, remove_}) sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    void Insert(const Record& r) override {
        sqlite3_bind_int64(insert_, 1, r.Id());
        sqlite3_bind_blob(insert_, 2, r.Name(), kNameLength, SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 3, r.Date());
        sqlite3_bind_blob(insert_, 4, r.bytes, kRecordLength, SQLITE_STATIC);
        Step(insert_);
    }
    bool Lookup(std::uint32_t id, Record* out) override {
        sqlite3_bind_int64(select_, 1, id);
        const bool found = sqlite3_step(select_) == SQLITE_ROW;
        if (found) std::memcpy(out->bytes, sqlite3_column_blob(select_, 0), kRecordLength);
        sqlite3_reset(select_);
        return found;
    }
    int Scan(std::uint32_t from, int count) override {
        sqlite3_bind_int64(scan_, 1, from);
        sqlite3_bind_int(scan_, 2, count + 1);
        int seen = 0;
        Record r;
        while (sqlite3_step(scan_) == SQLITE_ROW) {
            std::memcpy(r.bytes, sqlite3_column_blob(scan_, 0), kRecordLength);
            ++seen;
        }
        sqlite3_reset(scan_);
        return seen;
    }
    void Rename(std::uint32_t id, std::uint32_t seed) override {
        Record r;
        if (!Lookup(id, &r)) return;
        SetName(r, seed);
        sqlite3_bind_blob(rename_, 1, r.Name(), kNameLength, SQLITE_STATIC);
        sqlite3_bind_blob(rename_, 2, r.bytes, kRecordLength, SQLITE_STATIC);
        sqlite3_bind_int64(rename_, 3, id);
        Step(rename_);
    }
    void Remove(std::uint32_t id) override {
        sqlite3_bind_int64(remove_, 1, id);
        Step(remove_);
    }
    void LockUnlock(std::uint32_t) override { Exec("BEGIN IMMEDIATE; COMMIT;"); }
    void BuildIndexes() override {
        Exec("DROP INDEX rn; DROP INDEX rd; CREATE INDEX rn ON r(name); "
             "CREATE INDEX rd ON r(date, id);");
    }
    void Compact() override { Exec("VACUUM;"); }

  private:
    static void Ok(int rc) {
        if (rc != SQLITE_OK) std::abort();
    }
    void Exec(const char* sql) { Ok(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        Ok(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr));
        return s;
    }
    static void Step(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) std::abort();
        sqlite3_reset(s);
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt *insert_, *select_, *scan_, *rename_, *remove_;
};

// ---- LMDB ---------------------------------------------------------------------

class LmdbStore : public Store {
  public:
    explicit LmdbStore(const fs::path& dir) {
        fs::create_directories(dir);
        Ok(mdb_env_create(&env_));
        Ok(mdb_env_set_mapsize(env_, std::size_t{16} << 30));
        Ok(mdb_env_set_maxdbs(env_, 3));
        Ok(mdb_env_open(env_, dir.string().c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644));
        MDB_txn* txn = Begin(0);
        Ok(mdb_dbi_open(txn, "main", MDB_CREATE, &main_));
        Ok(mdb_dbi_open(txn, "name", MDB_CREATE | MDB_DUPSORT, &name_));
        Ok(mdb_dbi_open(txn, "date", MDB_CREATE | MDB_DUPSORT, &date_));
        Ok(mdb_txn_commit(txn));
    }
    ~LmdbStore() override { mdb_env_close(env_); }
    void Insert(const Record& r) override {
        MDB_txn* txn = Begin(0);
        Put(txn, r);
        Ok(mdb_txn_commit(txn));
    }
    bool Lookup(std::uint32_t id, Record* out) override {
        MDB_txn* txn = Begin(MDB_RDONLY);
        std::uint8_t k[4];
        BigEndian(k, id);
        MDB_val key{4, k}, value;
        const bool found = mdb_get(txn, main_, &key, &value) == 0;
        if (found) std::memcpy(out->bytes, value.mv_data, kRecordLength);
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
        for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_SET_RANGE); rc == 0 && seen <= count;
             rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
            std::memcpy(r.bytes, value.mv_data, kRecordLength);
            ++seen;
        }
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
        return seen;
    }
    void Rename(std::uint32_t id, std::uint32_t seed) override {
        MDB_txn* txn = Begin(0);
        Record r;
        if (Get(txn, id, &r)) {
            std::uint8_t k[4];
            BigEndian(k, id);
            MDB_val oldName{kNameLength, const_cast<std::uint8_t*>(r.Name())}, idv{4, k};
            Ok(mdb_del(txn, name_, &oldName, &idv));
            SetName(r, seed);
            MDB_val key{4, k}, value{kRecordLength, r.bytes};
            Ok(mdb_put(txn, main_, &key, &value, 0));
            MDB_val newName{kNameLength, r.bytes + 5};
            Ok(mdb_put(txn, name_, &newName, &idv, 0));
        }
        Ok(mdb_txn_commit(txn));
    }
    void Remove(std::uint32_t id) override {
        MDB_txn* txn = Begin(0);
        Record r;
        if (Get(txn, id, &r)) {
            std::uint8_t k[4], d[4];
            BigEndian(k, id);
            BigEndian(d, r.Date());
            MDB_val key{4, k}, name{kNameLength, r.bytes + 5}, date{4, d};
            Ok(mdb_del(txn, main_, &key, nullptr));
            Ok(mdb_del(txn, name_, &name, &key));
            Ok(mdb_del(txn, date_, &date, &key));
        }
        Ok(mdb_txn_commit(txn));
    }
    void LockUnlock(std::uint32_t) override { mdb_txn_abort(Begin(0)); }
    void BuildIndexes() override {
        MDB_txn* txn = Begin(0);
        Ok(mdb_drop(txn, name_, 0));
        Ok(mdb_drop(txn, date_, 0));
        MDB_cursor* cursor;
        Ok(mdb_cursor_open(txn, main_, &cursor));
        MDB_val key, value;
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
        const fs::path copy = WorkRoot() / ("lmdb-compact-" + std::to_string(++copies_));
        fs::create_directories(copy);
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
        if (mdb_get(txn, main_, &key, &value) != 0) return false;
        std::memcpy(out->bytes, value.mv_data, kRecordLength);
        return true;
    }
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

class BdbStore : public Store {
  public:
    explicit BdbStore(const fs::path& dir) : env_(DB_CXX_NO_EXCEPTIONS) {
        fs::create_directories(dir);
        env_.set_cachesize(0, 64 << 20, 1);
        Ok(env_.open(dir.string().c_str(), DB_CREATE | DB_INIT_MPOOL | DB_INIT_LOCK | DB_PRIVATE,
                     0));
        primary_ = std::make_unique<Db>(&env_, DB_CXX_NO_EXCEPTIONS);
        byName_ = std::make_unique<Db>(&env_, DB_CXX_NO_EXCEPTIONS);
        byDate_ = std::make_unique<Db>(&env_, DB_CXX_NO_EXCEPTIONS);
        Ok(primary_->open(nullptr, "main.db", nullptr, DB_BTREE, DB_CREATE, 0644));
        byName_->set_flags(DB_DUP | DB_DUPSORT);
        Ok(byName_->open(nullptr, "name.db", nullptr, DB_BTREE, DB_CREATE, 0644));
        Ok(byDate_->open(nullptr, "date.db", nullptr, DB_BTREE, DB_CREATE, 0644));
        Ok(primary_->associate(nullptr, byName_.get(), NameOf, 0));
        Ok(primary_->associate(nullptr, byDate_.get(), DateOf, 0));
        Ok(env_.lock_id(&locker_));
    }
    ~BdbStore() override {
        env_.lock_id_free(locker_);
        byName_->close(0);
        byDate_->close(0);
        primary_->close(0);
        env_.close(0);
    }
    void Insert(const Record& r) override {
        std::uint8_t k[4];
        BigEndian(k, r.Id());
        Dbt key(k, 4), value(const_cast<std::uint8_t*>(r.bytes), kRecordLength);
        Ok(primary_->put(nullptr, &key, &value, 0));
    }
    bool Lookup(std::uint32_t id, Record* out) override {
        std::uint8_t k[4];
        BigEndian(k, id);
        Dbt key(k, 4), value;
        value.set_data(out->bytes);
        value.set_ulen(kRecordLength);
        value.set_flags(DB_DBT_USERMEM);
        return primary_->get(nullptr, &key, &value, 0) == 0;
    }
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
        key.set_flags(DB_DBT_USERMEM);
        value.set_data(r.bytes);
        value.set_ulen(kRecordLength);
        value.set_flags(DB_DBT_USERMEM);
        int seen = 0;
        for (int rc = cursor->get(&key, &value, DB_SET_RANGE); rc == 0 && seen <= count;
             rc = cursor->get(&key, &value, DB_NEXT)) {
            ++seen;
        }
        cursor->close();
        return seen;
    }
    void Rename(std::uint32_t id, std::uint32_t seed) override {
        Record r;
        if (!Lookup(id, &r)) return;
        SetName(r, seed);
        Insert(r);
    }
    void Remove(std::uint32_t id) override {
        std::uint8_t k[4];
        BigEndian(k, id);
        Dbt key(k, 4);
        primary_->del(nullptr, &key, 0);
    }
    void LockUnlock(std::uint32_t id) override {
        std::uint8_t k[4];
        BigEndian(k, id);
        Dbt object(k, 4);
        DbLock lock;
        Ok(env_.lock_get(locker_, 0, &object, DB_LOCK_WRITE, &lock));
        Ok(env_.lock_put(&lock));
    }

    // The secondaries are removed and associated again with DB_CREATE, which
    // fills them from the primary.
    void BuildIndexes() override {
        Ok(byName_->close(0));
        Ok(byDate_->close(0));
        Ok(env_.dbremove(nullptr, "name.db", nullptr, 0));
        Ok(env_.dbremove(nullptr, "date.db", nullptr, 0));
        byName_ = std::make_unique<Db>(&env_, DB_CXX_NO_EXCEPTIONS);
        byDate_ = std::make_unique<Db>(&env_, DB_CXX_NO_EXCEPTIONS);
        byName_->set_flags(DB_DUP | DB_DUPSORT);
        Ok(byName_->open(nullptr, "name.db", nullptr, DB_BTREE, DB_CREATE, 0644));
        Ok(byDate_->open(nullptr, "date.db", nullptr, DB_BTREE, DB_CREATE, 0644));
        Ok(primary_->associate(nullptr, byName_.get(), NameOf, DB_CREATE));
        Ok(primary_->associate(nullptr, byDate_.get(), DateOf, DB_CREATE));
    }
    void Compact() override {
        for (Db* db : {primary_.get(), byName_.get(), byDate_.get()}) {
            Ok(db->compact(nullptr, nullptr, nullptr, nullptr, DB_FREE_SPACE, nullptr));
        }
    }

  private:
    static int NameOf(Db*, const Dbt*, const Dbt* data, Dbt* result) {
        *result = Dbt();
        result->set_data(static_cast<std::uint8_t*>(data->get_data()) + 5);
        result->set_size(kNameLength);
        return 0;
    }
    static int DateOf(Db*, const Dbt* key, const Dbt* data, Dbt* result) {
        auto* out = static_cast<std::uint8_t*>(std::malloc(8));
        const auto* bytes = static_cast<const std::uint8_t*>(data->get_data());
        BigEndian(out, isam::GetU32(bytes + 25));
        std::memcpy(out + 4, key->get_data(), 4);
        *result = Dbt();
        result->set_data(out);
        result->set_size(8);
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
    u_int32_t locker_ = 0;
};

// ---- workload -------------------------------------------------------------------

struct Engine {
    std::string name;
    bool peer;
    std::function<std::unique_ptr<Store>(const fs::path&)> make;
};

const std::vector<Engine>& Engines() {
    static const std::vector<Engine> engines = {
        {"isam-excl-16", false,
         [](const fs::path& d) { return std::make_unique<IsamStore>(d, 16, false); }},
        {"isam-excl-1024", false,
         [](const fs::path& d) { return std::make_unique<IsamStore>(d, 1024, false); }},
        {"isam-shared-16", false,
         [](const fs::path& d) { return std::make_unique<IsamStore>(d, 16, true); }},
        {"isam-shared-1024", false,
         [](const fs::path& d) { return std::make_unique<IsamStore>(d, 1024, true); }},
        {"isam-layer-excl-1024", false,
         [](const fs::path& d) { return std::make_unique<IsamLayerStore>(d, 1024, false); }},
        {"isam-layer-shared-1024", false,
         [](const fs::path& d) { return std::make_unique<IsamLayerStore>(d, 1024, true); }},
        {"sqlite", true, [](const fs::path& d) { return std::make_unique<SqliteStore>(d); }},
        {"lmdb", true, [](const fs::path& d) { return std::make_unique<LmdbStore>(d); }},
        {"berkeleydb", true, [](const fs::path& d) { return std::make_unique<BdbStore>(d); }},
    };
    return engines;
}

// (operation, size) -> engine -> operations per second.
std::map<std::pair<std::string, int>, std::map<std::string, double>> g_results;
std::map<std::string, std::unique_ptr<Store>> g_populated;
int g_storeCount = 0;

std::unique_ptr<Store> FreshStore(const Engine& engine) {
    return engine.make(WorkRoot() / (engine.name + "-" + std::to_string(++g_storeCount)));
}

void InsertAll(Store& store, int size, bool shuffled) {
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(size));
    std::iota(ids.begin(), ids.end(), 0u);
    if (shuffled) std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    for (std::uint32_t id : ids) store.Insert(MakeRecord(id * 2));  // even ids: odd ones miss
}

Store& Populated(const Engine& engine, int size) {
    const std::string key = engine.name + "/" + std::to_string(size);
    auto& slot = g_populated[key];
    if (!slot) {
        slot = FreshStore(engine);
        InsertAll(*slot, size, false);
    }
    return *slot;
}

using Op = std::function<void(Store&, std::mt19937&, int size)>;

void Measure(benchmark::State& state, const Engine& engine, const std::string& op, int size,
             const Op& body, double opsPerIteration) {
    Store& store = Populated(engine, size);
    std::mt19937 random(11);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t iterations = 0;
    for (auto _ : state) {
        body(store, random, size);
        ++iterations;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = iterations * opsPerIteration / seconds;
    state.counters["ops/s"] = rate;
    g_results[{op, size}][engine.name] = rate;
}

void RegisterAll() {
    const int sizes[] = {10000, 100000, 1000000};
    for (int size : sizes) {
        for (const Engine& engine : Engines()) {
            const std::string suffix = "/" + engine.name + "/records:" + std::to_string(size);
            for (bool shuffled : {false, true}) {
                const std::string op = shuffled ? "insert-shuffled" : "insert-sequential";
                benchmark::RegisterBenchmark(
                    (op + suffix).c_str(),
                    [&engine, op, size, shuffled](benchmark::State& state) {
                        double seconds = 0;
                        for (auto _ : state) {
                            auto store = FreshStore(engine);
                            const auto start = std::chrono::steady_clock::now();
                            InsertAll(*store, size, shuffled);
                            seconds = std::chrono::duration<double>(
                                          std::chrono::steady_clock::now() - start)
                                          .count();
                            if (!shuffled) {
                                g_populated[engine.name + "/" + std::to_string(size)] =
                                    std::move(store);
                            }
                        }
                        state.counters["ops/s"] = size / seconds;
                        g_results[{op, size}][engine.name] = size / seconds;
                    })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
            // Index builds and compaction, each on a store of its own.
            const bool maintained =
                engine.peer || engine.name == "isam-excl-1024" || engine.name == "isam-shared-1024";
            for (const std::string op : {"index-build", "compact-30%"}) {
                if (!maintained) break;
                benchmark::RegisterBenchmark(
                    (op + suffix).c_str(),
                    [&engine, op, size](benchmark::State& state) {
                        double seconds = 0;
                        for (auto _ : state) {
                            state.PauseTiming();
                            auto store = FreshStore(engine);
                            InsertAll(*store, size, true);
                            if (op == "compact-30%") {
                                for (int i = 0; i < size; ++i) {
                                    if (i % 10 < 3) store->Remove(static_cast<std::uint32_t>(i) * 2);
                                }
                            }
                            state.ResumeTiming();
                            const auto start = std::chrono::steady_clock::now();
                            if (op == "index-build") {
                                store->BuildIndexes();
                            } else {
                                store->Compact();
                            }
                            seconds = std::chrono::duration<double>(
                                          std::chrono::steady_clock::now() - start)
                                          .count();
                        }
                        state.counters["records/s"] = size / seconds;
                        g_results[{op, size}][engine.name] = size / seconds;
                    })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
            const std::vector<std::pair<std::string, std::pair<Op, double>>> ops = {
                {"lookup",
                 {[](Store& s, std::mt19937& r, int n) {
                      Record rec;
                      benchmark::DoNotOptimize(s.Lookup(r() % (2u * n), &rec));
                  },
                  1.0}},
                {"scan-100",
                 {[](Store& s, std::mt19937& r, int n) {
                      benchmark::DoNotOptimize(s.Scan(r() % (2u * n), kScanLength));
                  },
                  1.0}},
                {"rewrite-name",
                 {[](Store& s, std::mt19937& r, int n) { s.Rename((r() % n) * 2, r()); }, 1.0}},
                {"delete-readd",
                 {[](Store& s, std::mt19937& r, int n) {
                      const std::uint32_t id = (r() % n) * 2;
                      s.Remove(id);
                      s.Insert(MakeRecord(id));
                  },
                  1.0}},
                {"lock-unlock",
                 {[](Store& s, std::mt19937& r, int n) { s.LockUnlock((r() % n) * 2); }, 1.0}},
            };
            for (const auto& [op, body] : ops) {
                benchmark::RegisterBenchmark(
                    (op + suffix).c_str(),
                    [&engine, op = op, size, body = body](benchmark::State& state) {
                        Measure(state, engine, op, size, body.first, body.second);
                    })
                    ->MinTime(0.3)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

void PrintTable() {
    std::printf("\n%-18s %8s", "operation", "records");
    for (const Engine& e : Engines()) std::printf(" %14s", e.name.c_str());
    std::printf("   (ops/s; isam variants: x best peer)\n");
    for (const auto& [key, byEngine] : g_results) {
        double bestPeer = 0;
        for (const Engine& e : Engines()) {
            auto it = byEngine.find(e.name);
            if (e.peer && it != byEngine.end()) bestPeer = std::max(bestPeer, it->second);
        }
        std::printf("%-18s %8d", key.first.c_str(), key.second);
        for (const Engine& e : Engines()) {
            auto it = byEngine.find(e.name);
            if (it == byEngine.end()) {
                std::printf(" %14s", "-");
            } else if (!e.peer && bestPeer > 0) {
                char cell[32];
                std::snprintf(cell, sizeof cell, "%.0f x%.2f", it->second, it->second / bestPeer);
                std::printf(" %14s", cell);
            } else {
                std::printf(" %14.0f", it->second);
            }
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The engine's status log and sort work files go to the work folder; the
    // maintenance tools' console lines are not wanted here.
    fs::current_path(WorkRoot());
    std::FILE* quiet = std::fopen("/dev/null", "w");
    platform::SetConsoleStreams(nullptr, quiet);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    g_populated.clear();
    isam::StopEngine();
    std::error_code ignored;
    fs::remove_all(WorkRoot(), ignored);
    return 0;
}
