// The record layer against the raw engine calls on one data file of 10,000
// 256-byte records with three indexes (a unique 4-byte id; a
// duplicates-allowed 20-byte name; a date + id key): add, exact find with
// the record read, and a rewrite that moves the name key. The difference is
// the cost of packing, key building, null rules and the key manager.
//
//     bash tools/bench.sh --benchmark_filter=Record
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/FileDefinitions.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/isam/engine.h"

namespace {

using namespace tekra;

// Record layout: id at bytes 5–8, name at bytes 9–28, date at bytes 29–30. The raw side writes
// these same offsets by hand.
constexpr int kRecords = 10000;
constexpr int kLength = 256;
constexpr int kIdOffset = 5;
constexpr int kNameOffset = 9;
constexpr int kNameLength = 20;
constexpr int kDateOffset = 29;

// The three variables are bound to the record's bytes through the field definitions below; Reset
// clears all three.
class BenchRec : public DBRec {
  public:
    explicit BenchRec(DBFile& file) : DBRec(file) {}
    void Reset() override {
        id.Clear();
        name.Clear();
        date.Clear();
    }
    UlongVar id;
    StringVar name;
    UintVar date;
};

// Turns a member pointer into a function that returns that member of a record. It casts without
// checking, so the record must be a BenchRec.
template <auto Member>
DBVar* FieldOf(DBRec& record) {
    return &(static_cast<BenchRec&>(record).*Member);
}

// One registered file pair; `name` picks the file names.
struct BenchFile {
    std::string dataName;
    std::string indexName;
    FileDescriptor descriptor;
    IndexDefinition indexes[3];
    FieldDefinition fields[3];
    std::unique_ptr<DBFile> file;

    explicit BenchFile(const std::string& name)
        : dataName(name + ".dat"), indexName(name + ".idx") {
        descriptor.dataFileName = dataName.c_str();
        descriptor.indexFileName = indexName.c_str();
        descriptor.recordName = "BENCH";
        descriptor.recordLength = kLength;
        descriptor.indexCount = 3;
        // Key sizes: the id key is 4 bytes, the name key is 24 bytes built from a 20-byte segment,
        // and the date key is 6 bytes, date then id.
        indexes[0] = MakeIndexDefinition("BENCH ID", 0, 4, {{3, 0, 4, kIdOffset}});
        indexes[1] = MakeIndexDefinition("BENCH NAME", 1, kNameLength + 4,
                                         {{4, 0, kNameLength, kNameOffset}});
        indexes[2] =
            MakeIndexDefinition("BENCH DATE", 0, 6, {{0, 0, 2, kDateOffset}, {3, 0, 4, kIdOffset}});
        fields[0] = MakeFieldDefinition(1, kIdOffset, 4, FieldOf<&BenchRec::id>);
        fields[1] = MakeFieldDefinition(2, kNameOffset, kNameLength, FieldOf<&BenchRec::name>);
        fields[2] = MakeFieldDefinition(3, kDateOffset, 2, FieldOf<&BenchRec::date>);
        file = std::make_unique<DBFile>(descriptor, indexes, fields, 3, 90);
        OpenDBFile(*file);
    }
    // These return the file numbers held by the descriptor and the index definitions once the file
    // is open.
    int Data() const { return descriptor.dataFileNumber; }
    int Key(int i) const { return indexes[i].keyFileNumber; }
};

// Taking id % 997 repeats names, so the name index holds duplicates. Ids 5 and 1002 both get "NAME
// 5".
std::string NameOf(std::uint32_t id) {
    return "NAME " + std::to_string(id % 997);
}

// ---- the raw side: the same images and keys, built by hand ----------------------

void PutBigEndian(unsigned char* at, std::uint32_t value, int bytes) {
    // Writes the most significant byte first. The value 0x01020304 over 4 bytes becomes 01 02 03
    // 04, so keys compare bytewise in numeric order.
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<unsigned char>(value);
}

// A record image plus the three keys derived from it, laid out as the record layer would build
// them.
struct RawImage {
    unsigned char record[kLength] = {};
    unsigned char idKey[4] = {};
    unsigned char nameKey[kNameLength + 4] = {};
    unsigned char dateKey[6] = {};

    // Zeroes the image first, so bytes outside the three fields stay zero. The name is padded with
    // spaces over its first 19 bytes, and Keys runs last.
    void Set(std::uint32_t id, const std::string& name, std::uint16_t date) {
        std::memset(record, 0, sizeof record);
        PutU32(record + kIdOffset, id);
        std::memset(record + kNameOffset, ' ', kNameLength - 1);
        std::memcpy(record + kNameOffset, name.data(), name.size());
        PutU16(record + kDateOffset, date);
        Keys();
    }
    // Rebuilds every key from the record bytes, so it must run after any change to the record. The
    // date key is the date followed by the id.
    void Keys() {
        PutBigEndian(idKey, GetU32(record + kIdOffset), 4);
        std::memcpy(nameKey, record + kNameOffset, kNameLength);
        PutBigEndian(dateKey, GetU16(record + kDateOffset), 2);
        PutBigEndian(dateKey + 2, GetU32(record + kIdOffset), 4);
    }
};

// One add by hand: allocate a position, write the image, insert the three keys at that position,
// then release the record lock.
void RawAdd(const BenchFile& f, RawImage& image) {
    const std::uint32_t position = isam::AllocateRecord(f.Data());
    isam::WriteRecordAt(f.Data(), position, image.record);
    isam::InsertIndexKey(f.Key(0), image.idKey, position, isam::kAddMiddleSplit);
    isam::InsertIndexKey(f.Key(1), image.nameKey, position, isam::kAddMiddleSplit);
    isam::InsertIndexKey(f.Key(2), image.dateKey, position, isam::kAddMiddleSplit);
    isam::SetRecordLock(f.Data(), isam::kLockModeRelease, position);
}

void RecordAdd(BenchFile& f, std::uint32_t id) {
    BenchRec record(*f.file);
    record.id.SetValue(id);
    record.name = NameOf(id).c_str();
    // Same date rule as the raw side: id 400 gives 60000 + 35 = 60035.
    record.date.SetValue(static_cast<std::uint16_t>(60000 + id % 365));
    record.Add();
    record.UnlockRecord();
}

// ---- session -----------------------------------------------------------------------

struct Session {
    // Both files get the same ids, names and dates, so finds and updates on either side see the
    // same data.
    std::filesystem::path folder;
    std::unique_ptr<BenchFile> records;  // filled through the record layer
    std::unique_ptr<BenchFile> raw;      // filled through the raw calls

    Session() {
        folder = std::filesystem::temp_directory_path() / "tekra-bench-record-keys";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Changing the working directory makes the relative names such as "filled.dat" land in the
        // scratch folder.
        std::filesystem::current_path(folder);
        SetDataDir(folder.string());
        Database().Open(DBManager::kLibraryFiles);
        records = std::make_unique<BenchFile>("filled");
        raw = std::make_unique<BenchFile>("rawfilled");
        RawImage image;
        for (std::uint32_t id = 1; id <= kRecords; ++id) {
            RecordAdd(*records, id);
            image.Set(id, NameOf(id), static_cast<std::uint16_t>(60000 + id % 365));
            RawAdd(*raw, image);
        }
    }
    // The database is closed and the working directory moved out before the folder is deleted.
    ~Session() {
        CloseDatabaseAtExit();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(folder);
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

std::vector<std::uint32_t> RandomIds() {
    // The fixed seed gives the same 4,096 ids, each from 1 to 10,000, on every run and on both
    // sides.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> pick(1, kRecords);
    std::vector<std::uint32_t> ids(4096);
    for (auto& id : ids) id = pick(random);
    return ids;
}

// ---- add -------------------------------------------------------------------------

void BM_RecordAdd(benchmark::State& state) {
    // Called for its setup. The static counter gives each run its own file, such as add0, then
    // add1.
    TheSession();
    static int run = 0;
    BenchFile f("add" + std::to_string(run++));
    std::uint32_t id = 0;
    for (auto _ : state) RecordAdd(f, ++id);
}
// Fixed at 10,000 adds, the same count the session files hold.
BENCHMARK(BM_RecordAdd)->Iterations(kRecords);

void BM_RawAdd(benchmark::State& state) {
    TheSession();
    static int run = 0;
    BenchFile f("rawadd" + std::to_string(run++));
    RawImage image;
    std::uint32_t id = 0;
    for (auto _ : state) {
        ++id;
        image.Set(id, NameOf(id), static_cast<std::uint16_t>(60000 + id % 365));
        RawAdd(f, image);
    }
}
BENCHMARK(BM_RawAdd)->Iterations(kRecords);

// ---- exact find with the record read --------------------------------------------------

void BM_RecordFind(benchmark::State& state) {
    Session& session = TheSession();
    const auto ids = RandomIds();
    BenchRec record(*session.records->file);
    std::size_t i = 0;
    for (auto _ : state) {
        // Only the id is set before the exact find on the id index; i cycles through the 4,096
        // ids.
        record.id.SetValue(ids[i++ % ids.size()]);
        benchmark::DoNotOptimize(
            record.Find(session.records->indexes[0], true, kSearchExact, nullptr, nullptr));
    }
}
BENCHMARK(BM_RecordFind);

void BM_RawFind(benchmark::State& state) {
    Session& session = TheSession();
    const BenchFile& f = *session.raw;
    const auto ids = RandomIds();
    unsigned char key[4];
    unsigned char found[4];
    unsigned char record[kLength];
    std::size_t i = 0;
    for (auto _ : state) {
        PutBigEndian(key, ids[i++ % ids.size()], 4);
        // Finds the first key at or after the search key and copies it into found. The record is
        // read only when the position is nonzero and the found key matches exactly.
        const std::uint32_t position = isam::FindKeyAtOrAfter(f.Key(0), key, found);
        if (position != 0 && std::memcmp(key, found, 4) == 0)
            benchmark::DoNotOptimize(isam::ReadRecordAt(f.Data(), position, record));
    }
}
BENCHMARK(BM_RawFind);

// ---- rewrite that moves the name key ------------------------------------------------------

void BM_RecordUpdate(benchmark::State& state) {
    Session& session = TheSession();
    const auto ids = RandomIds();
    BenchRec record(*session.records->file);
    std::size_t i = 0;
    std::uint32_t stamp = 0;
    for (auto _ : state) {
        record.id.SetValue(ids[i++ % ids.size()]);
        record.Find(session.records->indexes[0], true, kSearchExact, nullptr, nullptr);
        // Each update writes a new "MOVED n" name, so the name key changes every time. The id
        // stays the same, so later finds still succeed.
        record.name = ("MOVED " + std::to_string(++stamp)).c_str();
        benchmark::DoNotOptimize(record.Update());
    }
}
BENCHMARK(BM_RecordUpdate);

void BM_RawUpdate(benchmark::State& state) {
    Session& session = TheSession();
    const BenchFile& f = *session.raw;
    const auto ids = RandomIds();
    RawImage image;
    unsigned char found[4];
    unsigned char oldName[kNameLength + 4];
    std::size_t i = 0;
    std::uint32_t stamp = 0;
    for (auto _ : state) {
        unsigned char key[4];
        PutBigEndian(key, ids[i++ % ids.size()], 4);
        const std::uint32_t position = isam::FindKeyAtOrAfter(f.Key(0), key, found);
        // The record is read at the found position, and its keys are rebuilt so the current name
        // key can be saved as oldName.
        isam::ReadRecordAt(f.Data(), position, image.record);
        image.Keys();
        std::memcpy(oldName, image.nameKey, sizeof oldName);
        const std::string name = "MOVED " + std::to_string(++stamp);
        std::memset(image.record + kNameOffset, ' ', kNameLength - 1);
        std::memcpy(image.record + kNameOffset, name.data(), name.size());
        // Only the name bytes changed, so only the name key is replaced; the id and date keys stay
        // where they are.
        image.Keys();
        isam::WriteRecordAt(f.Data(), position, image.record);
        // The old name key is removed by key and position after the new image is written, then the
        // new key is inserted at the same position.
        isam::RemoveIndexKey(f.Key(1), oldName, position);
        benchmark::DoNotOptimize(
            isam::InsertIndexKey(f.Key(1), image.nameKey, position, isam::kAddMiddleSplit));
    }
}
BENCHMARK(BM_RawUpdate);

}  // namespace

BENCHMARK_MAIN();
