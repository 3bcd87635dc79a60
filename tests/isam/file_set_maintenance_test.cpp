/*
 * Tests the file-set maintenance layer. It covers creating a data file with its indexes from one
 * IsamFileDefinition, rebuilding the indexes or the whole set, purging rejected records,
 * compacting the data file with a block copy, and packing definitions into a block and back.
 * MaintenanceTest starts a 32-slot engine in SetUp, builds a three-index definition over 64-byte
 * rows, and fills IsamFileParameters from it once. Several tests edit def afterwards and expect
 * the calls on parameters to follow those edits. Add writes a record and all its keys through the
 * raw engine calls, MakeSet creates the set and fills it with numbered rows, and
 * ExpectKeysMatchRecords walks every tree and the name index to tie each key back to a record.
 * TearDown clears any injected copy failure so it cannot reach the next test.
 */
#include "QN_TEKRA/isam/file_set_maintenance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "QN_TEKRA/isam/rebuild.h"
#include "platform/os/clock.h"
#include "tests/isam/console_capture.h"
#include "tests/isam/engine_fixture.h"
#include "tests/isam/tree_check.h"

namespace isam::test {
namespace {

// Row layout: 64 bytes with a marker byte at 0, a 4-byte serial at offset 2 and a 10-byte name at
// offset 6.
constexpr int kLength = 64;
constexpr int kSerialAt = 2;
constexpr int kNameAt = 6;
constexpr int kName = 10;

// All bytes start as spaces and the name is cut at 10 characters. Row(2, "N1") therefore holds
// 'N', '1' and eight spaces at offsets 6..15, which is the key shown in the listing test.
std::vector<std::uint8_t> Row(std::uint32_t serial, const std::string& name) {
    std::vector<std::uint8_t> r(kLength, ' ');
    r[0] = 'R';
    PutU32(r.data() + kSerialAt, serial);
    std::memcpy(r.data() + kNameAt, name.data(), std::min<std::size_t>(name.size(), kName));
    return r;
}

// "set.dat" at 0; "set.idx" at 1 with the serials as member 1 (file 2);
// "second.idx" at 3 with the names again, duplicates allowed.
IsamFileDefinition Definition() {
    IsamFileDefinition def;
    def.dataFile = 0;
    def.recordLength = kLength;
    def.baseName = "set";
    // The unique name index at file 1, a single 10-byte segment at offset 6.
    IsamIndexDefinition names;
    names.keyLength = kName;
    names.segments = {{kNameAt, kName, 0, 0}};
    // The serial index becomes member 1 of set.idx. Its segment uses kSerialSegmentMode, which
    // lets the rebuild judge serial numbers.
    IsamIndexDefinition serials;
    serials.keyLength = 4;
    serials.member = 1;
    serials.segments = {{kSerialAt, 4, kSerialSegmentMode, 0}};
    // A second index over the same names, with duplicates allowed and its own file. Its key is
    // four bytes longer than the name segment.
    IsamIndexDefinition again;
    again.keyLength = kName + 4;
    again.duplicates = true;
    again.fileName = "second";
    again.segments = {{kNameAt, kName, 0, 0}};
    def.indexes = {names, serials, again};
    return def;
}

class MaintenanceTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Start(32, 4);
        def = Definition();
        // Filled once here. Later edits to def still reach CreateIsamFileSet and the rebuilds, as
        // the refusal tests show.
        FillIsamFileParameters(&parameters, def, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // Clears any copy failure a compaction test injected, before the engine is stopped.
        SetCompactionCopyFault(nullptr);
        EngineTest::TearDown();
    }
    // A record with every key, through the raw engine calls.
    // A key the unique index refuses (2) is left out when `refusedKey`.
    std::uint32_t Add(const std::vector<std::uint8_t>& row, bool refusedKey = false) {
        // The record is allocated and its row written before any key is inserted, because every
        // key needs the record position.
        const std::uint32_t at = AllocateRecord(0);
        EXPECT_NE(at, 0u);
        EXPECT_EQ(WriteRecordAt(0, at, row.data()), 0);
        for (std::size_t i = 0; i < def.indexes.size(); ++i) {
            const IsamIndexDefinition& index = def.indexes[i];
            std::vector<std::uint8_t> key(static_cast<std::size_t>(index.keyLength));
            // BuildRecordKey assembles each index's key from its segments. The index's duplicates
            // flag and the record position are passed in as well.
            EXPECT_EQ(BuildRecordKey(index.segments, row.data(), kLength, index.keyLength,
                                     index.duplicates, at, nullptr, nullptr, key.data()),
                      0);
            // Index i lives at file 1 + i: names at 1, serials at 2, the second name index at 3.
            const int rc = InsertIndexKey(1 + static_cast<int>(i), key.data(), at, 0);
            // Only the unique name index (i == 0) may refuse the key, and only when the caller
            // asked for a refusal.
            EXPECT_EQ(rc, refusedKey && i == 0 ? int{kDuplicateKey} : 0);
        }
        return at;
    }
    // Rows get serials 1..records and names N0, N1 and so on. When asked, their record positions
    // are collected in order.
    void MakeSet(int records, std::vector<std::uint32_t>* positions = nullptr) {
        ASSERT_EQ(CreateIsamFileSet(parameters), 0);
        for (int i = 0; i < records; ++i) {
            const std::uint32_t at = Add(Row(i + 1, "N" + std::to_string(i)));
            if (positions) positions->push_back(at);
        }
    }
    // Closes every open file through the raw close-all function, which frees all of the set's
    // slots.
    void CloseAll() { ASSERT_EQ(CallEngine(kFnCloseAllFiles, 0), 0); }
    // File 2 is not opened here. Later checks on it rely on opening set.idx bringing its member
    // file along.
    void OpenSet() {
        ASSERT_EQ(OpenFileNumber(0, "set.dat", 0), 0);
        ASSERT_EQ(OpenFileNumber(1, "set.idx", 0), 0);
        ASSERT_EQ(OpenFileNumber(3, "second.idx", 0), 0);
    }
    std::string Log() { return testsupport::ReadFileBytes(PathOf(kStatusLogName)); }
    // Every key of the three indexes leads to a record with that key.
    void ExpectKeysMatchRecords(std::uint32_t records) {
        // Each of the three trees must hold exactly one key per record.
        for (int file = 1; file <= 3; ++file) {
            const auto keys = CheckTree(file);
            EXPECT_EQ(keys.size(), records) << file;
        }
        std::uint8_t key[kName];
        // The key buffer serves both as the search key and as the output, so each FindKeyAfter
        // continues from the key just read.
        std::uint32_t at = FindFirstKey(1, key);
        std::uint32_t seen = 0;
        while (at != 0) {
            std::vector<std::uint8_t> row(kLength);
            ASSERT_EQ(ReadRecordAt(0, at, row.data()), 0);
            EXPECT_EQ(std::memcmp(row.data() + kNameAt, key, kName), 0);
            ++seen;
            at = FindKeyAfter(1, key, key);
        }
        EXPECT_EQ(seen, records);
        EXPECT_EQ(CountActiveRecords(0), records);
    }
    // The names are sorted so the comparisons do not depend on the order in which the directory
    // lists its entries.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Dir())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    IsamFileDefinition def;
    IsamFileParameters parameters;
};

TEST_F(MaintenanceTest, NumbersNotInThisBuildAnswer401) {
    // Each of these numbers answers kNotInBuild401 both as its return value and as the stored
    // error.
    for (std::uint16_t number :
         {kFnNotAvailable49, kFnNotAvailable51, kFnNotAvailable123, kFnNotAvailable124,
          kFnNotAvailable1149, kFnNotAvailable1150, kFnNotAvailable2098}) {
        EXPECT_EQ(CallEngine(number, 0), kNotInBuild401) << number;
        EXPECT_EQ(EngineErrorCode(), kNotInBuild401) << number;
    }
    // This number returns 0 yet still leaves kNotInBuild401 as the error, until the clear-error
    // function resets it to 0.
    EXPECT_EQ(CallEngine(kFnNotAvailableAnswerZero, 0), 0);
    EXPECT_EQ(EngineErrorCode(), kNotInBuild401);
    EXPECT_EQ(CallEngine(kFnClearError, 0), 0);
    EXPECT_EQ(EngineErrorCode(), 0);
}

// The first create makes all three files and marks slot 2 as member 1 and slot 3 as allowing
// duplicates. A second create finds its slots taken and answers kFileNumberInUse.
TEST_F(MaintenanceTest, CreateFileSetMakesEveryFileAndUndoesInReverse) {
    ASSERT_EQ(CreateIsamFileSet(parameters), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"second.idx", "set.dat", "set.idx"}));
    EXPECT_EQ(Slot(2)->member, 1);
    EXPECT_EQ(Slot(3)->header.duplicates, 1);
    EXPECT_EQ(CreateIsamFileSet(parameters), kFileNumberInUse);
    CloseAll();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Slot(n)->state, kSlotFree);
    std::filesystem::remove(PathOf("set.dat"));
    std::filesystem::remove(PathOf("set.idx"));
    // "second.idx" is left: its exclusive create fails and the files made
    // before it go again.
    EXPECT_EQ(CreateIsamFileSet(parameters), kCannotCreateIndex);
    EXPECT_EQ(IsamErrorCode(), kCannotCreateIndex);
    EXPECT_EQ(Files(), (std::vector<std::string>{"second.idx"}));
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Slot(n)->state, kSlotFree);
    // 33 indexes: nothing is made.
    def.indexes.resize(33, def.indexes[0]);
    // With 33 indexes the create is refused before any file is made, so only the leftover
    // second.idx remains.
    EXPECT_EQ(CreateIsamFileSet(parameters), kSetTooManyIndexes);
    EXPECT_EQ(Files(), (std::vector<std::string>{"second.idx"}));
    std::filesystem::remove(PathOf("second.idx"));
}

TEST_F(MaintenanceTest, CreateFileSetTakesAFreeRunAndDefinesTheIsamIndexes) {
    // The engine is restarted with IsamInit so that the ISAM entry table exists. other.dat then
    // takes slot 0.
    ASSERT_EQ(StopEngine(), 0);
    ASSERT_EQ(IsamInit(16, 32, 4), 0);
    ASSERT_EQ(MakeDataFile(0, "other.dat", kLength, 0, 0), 0);
    // File -1 asks for a free run of slots. The data file therefore lands at 1, the name index at
    // 2, the serial member at 3 and the second index at 4.
    parameters.file = -1;
    ASSERT_EQ(CreateIsamFileSet(parameters), 0);
    EXPECT_EQ(Slot(1)->name, "set.dat");
    // The entry for slot 3 records that it is an index and member 1. The data entry at slot 1
    // records where the serial sits in the row.
    const IsamEntry& serials = Instance()->isam->entries[3];
    EXPECT_TRUE(serials.isIndex);
    EXPECT_EQ(serials.member, 1);
    EXPECT_EQ(Instance()->isam->entries[1].serialOffset, kSerialAt);
}

TEST_F(MaintenanceTest, IndexRebuildRemakesTheIndexesFromTheRecords) {
    // 700 records are enough to give each index several levels. The trees are saved to compare
    // against after each rebuild.
    MakeSet(700);
    const auto names = CheckTree(1);
    const auto serials = CheckTree(2);
    const auto again = CheckTree(3);
    CloseAll();
    ASSERT_EQ(OpenFileNumber(0, "set.dat", kModeShared), 0);
    Console console;
    // The data file is open shared at slot 0, so the exclusive form refuses with kSharedRefused
    // while the shared form goes ahead.
    EXPECT_EQ(RebuildIsamIndexes(parameters, IndexRebuildForm::Exclusive), kSharedRefused);
    ASSERT_EQ(RebuildIsamIndexes(parameters, IndexRebuildForm::Shared), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    OpenSet();
    EXPECT_EQ(CheckTree(1), names);
    EXPECT_EQ(CheckTree(2), serials);
    EXPECT_EQ(CheckTree(3), again);
    // In place: the open index files are closed, made afresh and rebuilt.
    ASSERT_EQ(RebuildIsamIndexes(parameters, IndexRebuildForm::InPlace), 0);
    EXPECT_EQ(Slot(1)->state, kSlotFree);
    ASSERT_EQ(OpenFileNumber(1, "set.idx", 0), 0);
    EXPECT_EQ(CheckTree(2), serials);
}

TEST_F(MaintenanceTest, IndexRebuildRefusals) {
    // Before any set exists the data file is not open, which is the first refusal.
    EXPECT_EQ(RebuildIsamIndexes(parameters, IndexRebuildForm::Exclusive), kSetDataNotOpen);
    MakeSet(0);
    const IsamFileDefinition full = def;
    def.indexes.clear();
    EXPECT_EQ(RebuildIsamIndexes(parameters, IndexRebuildForm::Exclusive), kSetWithoutIndexes);
    def = full;
    // A segment with offset -1 and length 0 counts as an index without segments.
    def.indexes[0].segments = {{-1, 0, 0, 0}};
    EXPECT_EQ(RebuildIsamIndexes(parameters, IndexRebuildForm::Exclusive), kSetIndexNoSegments);
}

TEST_F(MaintenanceTest, RebuildWithAListingReportsTheRejects) {
    MakeSet(3);
    // The names index refuses this row's name, so the set now has 4 records but only 3 name keys.
    Add(Row(9, "N1"), true);  // a second "N1": refused by the unique names
    CloseAll();
    // kRebuildAllHeaders with no purge flag: rejected keys are listed in a file rather than
    // deleted.
    parameters.file = kRebuildAllHeaders;
    Console console;
    EXPECT_EQ(RebuildIsamFileSet(parameters), kRejectsListed);
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 5u);  // ENGSTAT.LOG, the listing and the set
    // The sorted names place ENGSTAT.LOG first, then the listing, whose name starts with "T",
    // before the lowercase set names.
    const std::string listing = files[1];
    EXPECT_EQ(listing.rfind("T", 0), 0u);
    const std::string text = testsupport::ReadFileBytes(PathOf(listing));
    // The rejected record sits at position 320, printed in hex as 140x, and its key is dumped as
    // hex bytes followed by the text.
    EXPECT_NE(text.find("\nDuplicate key(s) found for " + listing +
                        ", keyno=0:\n"
                        "key value rejected for recpos=320 (140x)\n"
                        "\t4e 31 20 20 20 20 20 20 20 20    N1        \n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(console.Output().find("\nSee " + listing +
                                    " for details on duplicate keys and/or bad serial numbers.\n"),
              std::string::npos);
    const std::string log = Log();
    EXPECT_NE(log.find("1 duplicate key(s) and/or bad serial number(s) rejected..."),
              std::string::npos);
    EXPECT_NE(log.find("\tset.dat\n"), std::string::npos);
    OpenSet();
    // The listed record keeps its serial key, so the serial index has 4 entries while the name
    // index has 3.
    EXPECT_EQ(CountIndexEntries(1), 3u);
    EXPECT_EQ(CountIndexEntries(2), 4u);
    EXPECT_EQ(CountActiveRecords(0), 4u);  // listed, not purged
    std::filesystem::remove(PathOf(listing));
}

TEST_F(MaintenanceTest, RebuildWithPurgeDeletesTheRejectedRecords) {
    MakeSet(3);
    const std::uint32_t twin = Add(Row(9, "N1"), true);
    // The serial 0xFFFFFFFF is rejected by the serial index as a bad serial number.
    const std::uint32_t bad = Add(Row(0xFFFFFFFF, "N7"));
    CloseAll();
    parameters.file = kRebuildPurge;
    Console console;
    EXPECT_EQ(RebuildIsamFileSet(parameters), kRejectsPurged);
    EXPECT_NE(console.Output().find("\nSee ENGSTAT.LOG for details on automatic purging of "
                                    "duplicate keys and/or bad serial numbers\n"),
              std::string::npos);
    EXPECT_NE(Log().find("Completed automatic purge of rejected data records."), std::string::npos);
    // The rejected-record file stays beside the data file: the purged
    // records' only copy.
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 5u);
    const std::string rejects = testsupport::ReadFileBytes(PathOf(files[1]));
    // Each entry in the rejected-record file is an 8-byte head (position, then length) followed by
    // the 64-byte row, giving 2 × 72 bytes for the two rejected records.
    ASSERT_EQ(rejects.size(), 2u * (8 + kLength));
    EXPECT_EQ(U32At(rejects, 0), twin);
    EXPECT_EQ(U32At(rejects, 8 + kLength), bad);
    OpenSet();
    EXPECT_EQ(CountActiveRecords(0), 3u);
    ExpectKeysMatchRecords(3);
    std::filesystem::remove(PathOf(files[1]));
}

TEST_F(MaintenanceTest, PurgeStopsAtADamagedOrShortRejectedRecordFile) {
    std::vector<std::uint32_t> positions;
    MakeSet(3, &positions);
    CloseAll();
    // An entry of record `i` (its own bytes) at `shift` bytes past its position.
    auto entry = [&](int i, std::uint32_t length, std::uint32_t shift = 0) {
        std::string bytes(8, '\0');
        PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()), positions[i] + shift);
        PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4, length);
        const auto row = Row(i + 1, "N" + std::to_string(i));
        return bytes + std::string(row.begin(), row.end());
    };
    struct Case {
        std::string file;
        long expected;
        const char* line;
        std::uint32_t left;
    };
    // The cases run one after another on the same set. The first deletes record 1 and stops at the
    // huge length, leaving 2. The second deletes record 0 and finds one entry fewer than expected,
    // leaving 1. The third points one byte past record 2, so it stops before deleting anything and
    // 1 record remains.
    const Case cases[] = {
        // A length far beyond the record length: nothing of it is read.
        {entry(1, kLength) + entry(2, 1000000), 2,
         "Unexpected rejected record entry(512) after processing 1 records", 2},
        {entry(0, kLength), 2, "Only found 1 records", 1},
        {entry(2, kLength, 1), 1,
         "Unexpected rejected record entry(512) after processing 0 records", 1},
    };
    for (const Case& c : cases) {
        testsupport::WriteFileBytes(PathOf("rejects"), c.file);
        EXPECT_EQ(PurgeRejectedRecords(*Instance(), parameters, def, 0, "rejects", c.expected),
                  kPurgeFailed);
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.line;
        OpenSet();
        EXPECT_EQ(CountActiveRecords(0), c.left) << c.line;
        EXPECT_EQ(CountIndexEntries(1), c.left) << c.line;
        CloseAll();
    }
    std::filesystem::remove(PathOf("rejects"));
    // With the rejects file gone, the purge logs the "(tmp)" line. With set.dat gone as well, it
    // logs the "(dat)" line instead. In both cases every slot ends free.
    EXPECT_EQ(PurgeRejectedRecords(*Instance(), parameters, def, 0, "rejects", 1), kPurgeFailed);
    EXPECT_NE(Log().find("Could not process any rejected records (tmp)"), std::string::npos);
    std::filesystem::remove(PathOf("set.dat"));
    EXPECT_EQ(PurgeRejectedRecords(*Instance(), parameters, def, 0, "rejects", 1), kPurgeFailed);
    EXPECT_NE(Log().find("Could not process any rejected records (dat)"), std::string::npos);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Slot(n)->state, kSlotFree);
}

// One slot marked as a resource record of an impossible length among 200
// intact records: the file-set rebuild names it in the listing (or puts it in
// the rejected-record file, and the purge deletes it) and brings every intact
// record back with all its keys; a plain open goes ahead afterwards.
TEST_F(MaintenanceTest, ADamagedSlotIsRejectedAndEveryIntactRecordComesBack) {
    for (const bool purge : {false, true}) {
        std::vector<std::uint32_t> positions;
        MakeSet(201, &positions);
        CloseAll();
        // The record in the middle of the 201 is damaged, leaving 100 intact records on each side
        // of it.
        const std::uint32_t bad = positions[100];
        std::string bytes = Bytes("set.dat");
        bytes.replace(bad, 6, std::string("\xFE\xFE\xFF\xFF\x00\x00", 6));
        // Marks the file as not closed cleanly, as a damaged file would be, so the rebuild has to
        // look at it.
        bytes[56] = '\xFF';
        testsupport::WriteFileBytes(PathOf("set.dat"), bytes);
        // The damaged slot's bytes are kept to compare with the copy that the purge writes into
        // the rejected-record file.
        const std::string slot = bytes.substr(bad, kLength);
        parameters.file = purge ? kRebuildPurge : 0;
        Console console;
        EXPECT_EQ(RebuildIsamFileSet(parameters), purge ? kRejectsPurged : kRejectsListed);
        EXPECT_NE(Log().find("1 damaged record(s) rejected..."), std::string::npos);
        EXPECT_EQ(Log().find("duplicate key(s)"), std::string::npos);
        std::vector<std::string> files = Files();
        ASSERT_EQ(files.size(), 5u);  // ENGSTAT.LOG, the listing and the set
        const std::string listing = testsupport::ReadFileBytes(PathOf(files[1]));
        const std::string at = std::to_string(bad);
        char hex[16];
        // The position in the listing's hex form with a trailing x, for example 320 becomes
        // "140x".
        std::snprintf(hex, sizeof hex, "%xx", bad);
        if (purge) {
            // In purge mode the second file is the rejected-record file: one 8-byte head plus the
            // 64-byte slot.
            ASSERT_EQ(listing.size(), 8u + kLength);
            EXPECT_EQ(U32At(listing, 0), bad);
            EXPECT_EQ(U32At(listing, 4), static_cast<std::uint32_t>(kLength));
            EXPECT_EQ(listing.substr(8), slot);
        } else {
            EXPECT_NE(listing.find("\nDamaged record(s) found in set.dat:\n"
                                   "damaged record rejected for recpos=" +
                                   at + " (" + hex + ")\n"),
                      std::string::npos)
                << listing;
            EXPECT_NE(
                console.Output().find("\nSee " + files[1] + " for details on damaged records.\n"),
                std::string::npos);
        }
        OpenSet();  // clean: no 14
        for (int file = 1; file <= 3; ++file) EXPECT_EQ(CheckTree(file).size(), 200u) << file;
        std::vector<std::uint8_t> row(kLength);
        // These are the first and last records and the two next to the damaged one, so records on
        // both sides come back unchanged.
        for (int i : {0, 99, 101, 200}) {
            ASSERT_EQ(ReadRecordAt(0, positions[i], row.data()), 0);
            EXPECT_EQ(row, Row(i + 1, "N" + std::to_string(i))) << i;
        }
        if (purge) {
            ExpectKeysMatchRecords(200);
            EXPECT_EQ(static_cast<std::uint8_t>(Bytes("set.dat")[bad]), 0xFF);  // deleted
        } else {
            EXPECT_EQ(CountActiveRecords(0), 201u);  // listed, kept for the operator
        }
        CloseAll();
        // Every file, ENGSTAT.LOG included, is removed so the second pass starts from an empty
        // folder.
        for (const std::string& name : Files()) std::filesystem::remove(PathOf(name));
    }
}

// The file-set rebuild of a data file whose header record length is damaged,
// with nobody to answer: 13, every file as it was, no listing left behind.
TEST_F(MaintenanceTest, RebuildWithoutAnAnswerLeavesADamagedLengthAlone) {
    MakeSet(5);
    CloseAll();
    std::string bytes = Bytes("set.dat");
    // The record length becomes 7, which is not the 64 the definition expects.
    bytes[44] = 7;
    bytes[45] = 0;
    bytes[56] = '\xFF';
    testsupport::WriteFileBytes(PathOf("set.dat"), bytes);
    const std::string names = Bytes("set.idx");
    Console console;
    // With no one to answer, the rebuild stops with kBadHeader, changes nothing and leaves no
    // listing file.
    EXPECT_EQ(RebuildIsamFileSet(parameters), kBadHeader);
    EXPECT_EQ(Bytes("set.dat"), bytes);
    EXPECT_EQ(Bytes("set.idx"), names);
    EXPECT_EQ(Files(), (std::vector<std::string>{"second.idx", "set.dat", "set.idx"}));
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Slot(n)->state, kSlotFree);
}

// With nothing rejected, the listing file the rebuild opened is removed again and the console
// reports that no rebuild was needed.
TEST_F(MaintenanceTest, RebuildWithoutRejectsRemovesTheListing) {
    MakeSet(5);
    CloseAll();
    Console console;
    EXPECT_EQ(RebuildIsamFileSet(parameters), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"second.idx", "set.dat", "set.idx"}));
    EXPECT_NE(console.Output().find("No data file rebuild necessary."), std::string::npos);
    OpenSet();
    ExpectKeysMatchRecords(5);
}

TEST_F(MaintenanceTest, CompactionReplacesTheFileAndReindexes) {
    std::vector<std::uint32_t> positions;
    MakeSet(10, &positions);
    // Records 1, 4 and 8 are deleted. Only their name keys are removed, because the compaction
    // rebuilds every index afterwards.
    for (int i : {1, 4, 8}) {
        const auto row = Row(i + 1, "N" + std::to_string(i));
        std::vector<std::uint8_t> key(kName);
        std::memcpy(key.data(), row.data() + kNameAt, kName);
        ASSERT_EQ(RemoveIndexKey(1, key.data(), positions[i]), 0);
        ASSERT_EQ(FreeRecord(0, positions[i]), 0);
    }
    CloseAll();
    const auto before = std::filesystem::file_size(PathOf("set.dat"));
    Console console;
    ASSERT_EQ(CompactIsamFileSet(parameters), 0);
    EXPECT_NE(console.Output().find("\n\nCompressing data file set.dat.\n\n3 deleted records were "
                                    "removed & 0 resource records were encountered.\nBe sure to "
                                    "rebuild indices.\n"),
              std::string::npos)
        << console.Output();
    EXPECT_LT(std::filesystem::file_size(PathOf("set.dat")), before);
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"ENGSTAT.LOG", "second.idx", "set.dat", "set.idx"}));
    const std::string log = Log();
    std::size_t at = 0;
    // Each line is searched from where the previous one was found, so the lines must also appear
    // in this order.
    for (const char* line : {"Compression: started.", "Compression: data file completed ...",
                             "Compression: original deleted.", "Compression: temporary renamed.",
                             "Compression: indices completed."}) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    OpenSet();  // the compacted mark is gone
    ExpectKeysMatchRecords(7);
    // After compaction the file has no deleted records, so the chain of free records is empty.
    EXPECT_EQ(Slot(0)->header.chainHead, 0u);
}

TEST_F(MaintenanceTest, CompactionWithoutDeletedRecordsStillReplacesAndReindexes) {
    MakeSet(4);
    CloseAll();
    // A missing index file is made again by the compaction's reindex.
    std::filesystem::remove(PathOf("set.idx"));  // lost: made again
    Console console;
    ASSERT_EQ(CompactIsamFileSet(parameters), 0);
    EXPECT_NE(console.Output().find("\n\nNo deleted or resource records were encountered.\n"),
              std::string::npos);
    EXPECT_NE(Log().find("Compression: temporary renamed."), std::string::npos);
    OpenSet();
    ExpectKeysMatchRecords(4);
}

TEST_F(MaintenanceTest, FailedCopyLeavesTheOriginalByteIdentical) {
    MakeSet(6);
    // Freeing the first record gives the compaction something to drop.
    ASSERT_EQ(FreeRecord(0, FirstRecordOffset(kLength)), 0);
    CloseAll();
    const std::string original = Bytes("set.dat");
    const std::string index = Bytes("set.idx");
    // The injected copy fails with kShortWrite at the third copied unit and passes every other
    // call.
    SetCompactionCopyFault([](long copied) { return copied == 3 ? int{kShortWrite} : int{kOk}; });
    Console console;
    EXPECT_EQ(CompactIsamFileSet(parameters), kShortWrite);
    EXPECT_EQ(Bytes("set.dat"), original);
    EXPECT_EQ(Bytes("set.idx"), index);
    // No temporary file and no changed original remain after the failed copy.
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"ENGSTAT.LOG", "second.idx", "set.dat", "set.idx"}));
    EXPECT_NE(Log().find("Compression: data file error: 37"), std::string::npos);
    EXPECT_EQ(Log().find("Compression: original deleted."), std::string::npos);
    // Slots up to 8 must be absent or free, so the failed compaction left nothing open.
    for (int n = 0; n < 8; ++n) EXPECT_TRUE(!Slot(n) || Slot(n)->state == kSlotFree) << n;
}

// The compaction's block copy leaves the new file as adding the records one
// at a time did: the same bytes, header and 0xFF space behind the records
// included, across several extents and copy blocks.
TEST_F(MaintenanceTest, BlockCopyWritesTheFileThatRecordByRecordAddsWrite) {
    // A fixed clock, so any time the engine writes into the two files being compared is the same.
    platform::FakeClock clock(1700000000);
    platform::SetClock(&clock);
    constexpr int kWide = 200;  // no divisor of the copy block or the extent
    constexpr int kRecords = 3000;
    // Both sides use an extent of 16384 bytes, so the 3000 records of 200 bytes span many extents.
    ASSERT_EQ(MakeDataFile(0, "src.dat", kWide, 16384, kModeExclusive), 0);
    std::vector<std::uint32_t> positions;
    for (int i = 0; i < kRecords; ++i) {
        // Each row is filled with a byte derived from its number and has its index at offset 1, so
        // any misplaced record shows in the comparison.
        std::vector<std::uint8_t> row(kWide, static_cast<std::uint8_t>(i * 7));
        row[0] = 'R';
        PutU32(row.data() + 1, static_cast<std::uint32_t>(i));
        const std::uint32_t at = AllocateRecord(0);
        ASSERT_NE(at, 0u);
        ASSERT_EQ(WriteRecordAt(0, at, row.data()), 0);
        ASSERT_EQ(SetRecordLock(0, kLockModeRelease, at), 0);
        positions.push_back(at);
    }
    for (int i = 0; i < kRecords; ++i) {
        // Deletions fall at the first record, at every fifth from the fourth, in a run from 1201
        // to 2099, and at the last record, so both gaps and long holes must be handled.
        if (i == 0 || i % 5 == 3 || (i > 1200 && i < 2100) || i == kRecords - 1) {
            ASSERT_EQ(FreeRecord(0, positions[static_cast<std::size_t>(i)]), 0);
        }
    }
    // The old way: each active record in file order added to a new file.
    ASSERT_EQ(MakeDataFile(1, "one.dat", kWide, 16384, kModeExclusive), 0);
    std::vector<std::uint8_t> row(kWide);
    for (std::uint32_t at : positions) {
        ASSERT_EQ(ReadRecordAt(0, at, row.data()), 0);
        // Records marked deleted are skipped, as a compaction would skip them.
        if (row[0] == kDeletedMark) continue;
        const std::uint32_t to = AllocateRecord(1);
        ASSERT_NE(to, 0u);
        ASSERT_EQ(WriteRecordAt(1, to, row.data()), 0);
        ASSERT_EQ(SetRecordLock(1, kLockModeRelease, to), 0);
    }
    ASSERT_EQ(MakeDataFile(2, "blocks.dat", kWide, 16384, kModeExclusive), 0);
    Console console;
    ASSERT_EQ(CopyActiveRecords(*Instance(), *Slot(0), *Slot(2), kWide), 0);
    for (int file : {0, 1, 2}) ASSERT_EQ(CloseFileNumber(file), 0);
    const std::string expected = Bytes("one.dat");
    // The expected file is over three extents long, so the copy must cross extent borders.
    ASSERT_GT(expected.size(), 3u * 16384u);
    EXPECT_TRUE(Bytes("blocks.dat") == expected);
    platform::SetClock(nullptr);
}

// A target that is not a data file made afresh for the copy is refused.
TEST_F(MaintenanceTest, BlockCopyRefusesATargetWithDeletedRecords) {
    ASSERT_EQ(MakeDataFile(0, "src.dat", kLength, 16384, kModeExclusive), 0);
    ASSERT_EQ(MakeDataFile(1, "dst.dat", kLength, 16384, kModeExclusive), 0);
    const std::uint32_t at = AllocateRecord(1);
    ASSERT_NE(at, 0u);
    ASSERT_EQ(WriteRecordAt(1, at, Row(1, "gone").data()), 0);
    ASSERT_EQ(FreeRecord(1, at), 0);
    // The target holds a deleted record, so it is not a data file made afresh and the copy refuses
    // it with kWrongFileKind.
    EXPECT_EQ(CopyActiveRecords(*Instance(), *Slot(0), *Slot(1), kLength), int{kWrongFileKind});
}

TEST_F(MaintenanceTest, CompactionOfAFileHeldElsewhereChangesNothing) {
    MakeSet(2);
    CloseAll();
    // Slot 9 keeps set.dat open shared, so the compaction cannot open the file for itself.
    ASSERT_EQ(OpenFileNumber(9, "set.dat", kModeShared), 0);
    const std::string original = Bytes("set.dat");
    Console console;
    EXPECT_EQ(CompactIsamFileSet(parameters), kCannotOpen);
    EXPECT_NE(console.Output().find("\nERROR: could not open set.dat"), std::string::npos);
    EXPECT_EQ(Bytes("set.dat"), original);
    ASSERT_EQ(CloseFileNumber(9), 0);
    // Not even ENGSTAT.LOG is listed, so nothing reached the status log before the refusal.
    EXPECT_EQ(Files(), (std::vector<std::string>{"second.idx", "set.dat", "set.idx"}));
}

TEST_F(MaintenanceTest, CloseAllPadByteAndClearedError) {
    MakeSet(1);
    const char pad[] = "*";
    // Setting the pad byte on index 1 updates the open header and also byte 60 of the file on
    // disk.
    EXPECT_EQ(CallEngine(kFnSetIndexPadByte, 1, const_cast<char*>(pad)), 0);
    EXPECT_EQ(Slot(1)->header.padByte, '*');
    EXPECT_EQ(Bytes("set.idx")[60], '*');
    // Slot 0 holds the data file, and there the same call answers kNotInBuild401.
    EXPECT_EQ(CallEngine(kFnSetIndexPadByte, 0, const_cast<char*>(pad)), kNotInBuild401);
    CloseAll();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Slot(n)->state, kSlotFree);
    ASSERT_EQ(OpenFileNumber(1, "set.idx", kModeShared), 0);
    // On a shared index the pad byte is refused with kSharedRefused. A close-all afterwards still
    // frees the slot.
    EXPECT_EQ(CallEngine(kFnSetIndexPadByte, 1, const_cast<char*>(pad)), kSharedRefused);
    EXPECT_EQ(CallEngine(kFnCloseAllFiles, 0), 0);
    EXPECT_EQ(Slot(1)->state, kSlotFree);
}

TEST_F(MaintenanceTest, FolderNames) {
    struct Case {
        const char* path;
        const char* folder;
    };
    // The folder keeps its trailing separator, accepts both "/" and "\", and keeps a bare drive
    // such as "C:". A name without a folder, or an empty name, yields "".
    for (const Case& c : std::initializer_list<Case>{{"a/b/c.dat", "a/b/"},
                                                     {"C:\\data\\x.dat", "C:\\data\\"},
                                                     {"C:x.dat", "C:"},
                                                     {"/x.dat", "/"},
                                                     {"\\x", "\\"},
                                                     {"x.dat", ""},
                                                     {"", ""}}) {
        EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
    }
    def.baseName = "old/set";
    def.indexes[2].fileName = "old/second";
    // The new folder replaces the old one in the base name and in the second index's file name. A
    // path with no folder is refused and returns false.
    EXPECT_TRUE(SetFileSetFolder(&def, "new/place/set"));
    EXPECT_EQ(def.indexes[2].fileName, "new/place/second");
    EXPECT_FALSE(SetFileSetFolder(&def, "nofolder"));
}

TEST_F(MaintenanceTest, PackedDefinitionRoundTrips) {
    def.indexes[0].nameText = "by name";
    def.indexes[1].padByte = '0';
    def.indexes[2].collating.assign(512, 7);
    std::vector<std::uint8_t> block;
    ASSERT_EQ(PackFileDefinition(def, 3, ".dat", ".idx", &block), 0);
    // 8 is "by name" with its 0 byte, 7 is "second" with its 0 byte, 512 is the collating table
    // and 4 is the pad field.
    const std::size_t optional = 8 + 7 + 512 + 4;  // name text, file name, table, pad field
    EXPECT_EQ(block.size(), kPackedFixedSize + kPackedIndexSize * 3 + 6 * 3 + 3 + optional);
    IsamFileDefinition back;
    std::string dataExtension, indexExtension;
    ASSERT_EQ(UnpackFileDefinition(block, &back, &dataExtension, &indexExtension), 0);
    EXPECT_EQ(back.baseName, "set");
    EXPECT_EQ(back.recordLength, kLength);
    ASSERT_EQ(back.indexes.size(), 3u);
    EXPECT_EQ(back.indexes[0].nameText, "by name");
    EXPECT_EQ(back.indexes[1].padByte, '0');
    EXPECT_EQ(back.indexes[1].segments[0].mode, kSerialSegmentMode);
    EXPECT_EQ(back.indexes[2].fileName, "second");
    EXPECT_EQ(back.indexes[2].collating, def.indexes[2].collating);
    EXPECT_TRUE(back.indexes[2].duplicates);
    EXPECT_EQ(dataExtension, ".dat");
    EXPECT_EQ(indexExtension, ".idx");
    // An index count of 0 or 4 does not match the definition's three indexes, so packing is
    // refused.
    EXPECT_EQ(PackFileDefinition(def, 0, "", "", &block), kBadDefinition);
    EXPECT_EQ(PackFileDefinition(def, 4, "", "", &block), kBadDefinition);
    block.resize(100);
    // A block cut to 100 bytes is too short to unpack.
    EXPECT_EQ(UnpackFileDefinition(block, &back, &dataExtension, &indexExtension), kBadDefinition);
}

TEST_F(MaintenanceTest, MemberTypePaddingAndSwaps) {
    // The first argument is padded up to a multiple of the third. For example, 5 with 4 needs 3
    // bytes, and 8 with 8 needs none.
    EXPECT_EQ(AlignmentPadding(3, 0, 1), 0);
    EXPECT_EQ(AlignmentPadding(3, 1, 2), 1);
    EXPECT_EQ(AlignmentPadding(5, 3, 4), 3);
    EXPECT_EQ(AlignmentPadding(8, 5, 8), 0);
    std::uint8_t value[4] = {1, 2, 3, 4};
    // Type 3 reverses the four bytes, so {1,2,3,4} becomes {4,3,2,1}, and the call answers 1. Type
    // 2 answers 0 and leaves the first byte at 4.
    EXPECT_EQ(SwapByType(3, value), 1);
    EXPECT_EQ(value[0], 4);
    EXPECT_EQ(SwapByType(2, value), 0);
    EXPECT_EQ(value[0], 4);
}

}  // namespace
}  // namespace isam::test
