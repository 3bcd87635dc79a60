// The rebuild and reindex of the payment files on real engine files written
// by the record classes: the chain, the header, refused duplicates, resource
// records, a file held by another process, and the driver's log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Utility.h"
#include "QN_TEKRA/maintenance/ExternalSort.h"
#include "QN_TEKRA/maintenance/RebuildReindex.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/headless.h"
#include "tests/support/payment_fixture.h"
#include "tests/support/stored_sale.h"

namespace paymenttest {
namespace {

using platform::Headless;

// Reads four bytes at `at` as a little-endian unsigned value, so bytes 03 00 00 00 give 3. It
// reads the data file's header fields and the rejects file.
std::uint32_t Le(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
}
// The inverse of Le: the least significant byte comes first, so 768 becomes 00 03 00 00.
std::string LeBytes(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// Payment settings are built per test. The rebuild step hook is cleared before the settings are
// destroyed, so a hook set by one test never runs in the next.
class RebuildTest : public PaymentFileTest {
  protected:
    void SetUp() override {
        PaymentFileTest::SetUp();
        BuildSettings();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
    }
    void TearDown() override {
        SetRebuildStepHook(nullptr);
        DestroySettings();
        Headless().Clear();
        PaymentFileTest::TearDown();
    }
    // Returns the new record's position in the data file, which the tests compare against index
    // walks and header fields. A value above 0 means it was stored.
    std::int32_t AddUs(std::uint32_t id, const char* account = "ACC1") {
        return testsupport::StoredSale::Us(id)
            .Card("4111111111111111")
            .Account(account)
            .Date(SYSDATE::FromParts(3, 2, 2026))
            .Merchant(59999)
            .Add();
    }
    // Finds the record by linked id, deletes it and releases it, asserting each step.
    void DeleteUs(std::uint32_t id) {
        BaseVISANETTRANS_LIB r(CCFile());
        ASSERT_GT(r.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), false, {id}), 0);
        ASSERT_EQ(r.Delete(), 1);
        r.UnlockRecord();
    }
    std::string DataName() { return CCFile().Descriptor().dataFileName; }
    std::string IndexName() { return CCFile().Descriptor().indexFileName; }
    // Closes every file first so the rebuild opens them itself. It keeps the rejects path the
    // rebuild reports for the duplicate test, and returns the rebuild's result code.
    int RebuildCC() {
        CloseAllDBFiles();
        CHXUtilsRebuildReindexDoc doc;
        const int result = doc.RebuildReindexFile(CCFile(), 0);
        rejects_ = doc.RejectsPath;
        return result;
    }
    // The positions every index of the file finds, index by index.
    std::vector<std::set<std::int32_t>> IndexWalks() {
        // Walks each index from FindFirst through FindNext until a position of 0 or less.
        // Collecting into a set checks membership only, not key order or repeats.
        EXPECT_EQ(OpenDBFile(CCFile()), 1);
        std::vector<std::set<std::int32_t>> walks;
        for (int i = 0; i < CCFile().Descriptor().indexCount; ++i) {
            BaseVISANETTRANS_LIB r(CCFile());
            std::set<std::int32_t> found;
            for (std::int32_t at = r.FindFirst(CCIndex(i), nullptr, nullptr); at > 0;
                 at = r.FindNext(CCIndex(i), false, nullptr, nullptr))
                found.insert(at);
            walks.push_back(found);
        }
        return walks;
    }
    std::string Log() { return FileBytes("QNVital.log"); }
    std::string rejects_;
};

// For an empty file, header word 4 (the free chain) and word 24 (the record count) must both be 0.
// The key table heading is still logged, with no warning.
TEST_F(RebuildTest, AnEmptyFileGetsAFreshHeaderAndEmptyIndexes) {
    ASSERT_EQ(OpenDBFile(CCFile()), 1);
    EXPECT_EQ(RebuildCC(), 0);
    const std::string data = FileBytes(DataName().c_str());
    EXPECT_EQ(Le(data, 4), 0u);   // no chain
    EXPECT_EQ(Le(data, 24), 0u);  // no record
    for (const auto& walk : IndexWalks()) EXPECT_TRUE(walk.empty());
    EXPECT_EQ(Log().find("WARNING"), std::string::npos);
    EXPECT_NE(Log().find("Index Name            Keys To Add   Keys Written"), std::string::npos);
}

// Deletes ids 2, 4 and 5, found at at[1], at[3] and at[4].
TEST_F(RebuildTest, DeletedSlotsChainFromTheLastToTheFirst) {
    std::vector<std::int32_t> at;
    for (std::uint32_t id = 1; id <= 6; ++id) at.push_back(AddUs(id));
    DeleteUs(2);
    DeleteUs(4);
    DeleteUs(5);
    EXPECT_EQ(RebuildCC(), 0);
    const std::string data = FileBytes(DataName().c_str());
    const auto length = static_cast<std::uint32_t>(CCFile().Descriptor().recordLength);
    const auto first = static_cast<std::uint32_t>(at[0]);
    // Rounds the file down to whole slots from the first record. For example, first 512, length
    // 100 and 1050 bytes give 512 + 5 * 100 = 1012.
    const auto slotsEnd =
        first + static_cast<std::uint32_t>((data.size() - first) / length) * length;
    // The chain runs from the last free slot (the file's unused extent
    // included) to the first: C -> B -> A -> 0.
    std::vector<std::uint32_t> chain;
    // Starts at header word 4 and reads each free slot's next link at slot + 1. The cap of 1000
    // ends the loop if the chain loops back on itself.
    for (std::uint32_t link = Le(data, 4); link != 0 && chain.size() < 1000;
         link = Le(data, link + 1))
        chain.push_back(link);
    std::vector<std::uint32_t> expected;
    // The expected chain is every slot after the last record, from the end down, followed by the
    // deleted slots from the last to the first.
    for (std::uint32_t slot = slotsEnd - length; slot > static_cast<std::uint32_t>(at[5]);
         slot -= length)
        expected.push_back(slot);
    for (const int i : {4, 3, 1}) expected.push_back(static_cast<std::uint32_t>(at[i]));
    EXPECT_EQ(chain, expected);
    EXPECT_EQ(Le(data, 24), 3u);
    // Header words 0 and 8 both hold the offset of the last byte of the slot area.
    EXPECT_EQ(Le(data, 0), slotsEnd - 1);
    EXPECT_EQ(Le(data, 8), slotsEnd - 1);
    const std::set<std::int32_t> active{at[0], at[2], at[5]};
    EXPECT_EQ(IndexWalks()[0], active);
    // The records are found and can be added to again.
    EXPECT_GT(AddUs(7), 0);
}

TEST_F(RebuildTest, ADuplicateLinkedIdIsRefusedEverywhereAndKeptAside) {
    const std::int32_t first = AddUs(11, "FIRST");
    const std::int32_t second = AddUs(12, "SECOND");
    const std::int32_t third = AddUs(13, "THIRD");
    // The second record becomes a copy of the first: the same linked id.
    const auto copy = StoredImage(CCFile(), first);
    WriteImage(CCFile(), second, copy);
    EXPECT_EQ(RebuildCC(), 0);
    for (const auto& walk : IndexWalks()) {
        EXPECT_EQ(walk.count(second), 0u);
        for (const std::int32_t at : walk) EXPECT_TRUE(at == first || at == third) << at;
    }
    EXPECT_EQ(IndexWalks()[0], (std::set<std::int32_t>{first, third}));
    BaseVISANETTRANS_LIB r(CCFile());
    ASSERT_EQ(r.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), true, {11u}), first);
    EXPECT_EQ(std::string(r.strAccountID.GetText()), "FIRST");
    // The refused record's only copy is in the rejects file, and the slot is free.
    ASSERT_FALSE(rejects_.empty());
    const std::string rejects = testsupport::ReadFileBytes(rejects_);
    // The rejects file holds the refused record's position and then its length, each as four
    // little-endian bytes, followed by the record image.
    ASSERT_EQ(rejects.size(), 8 + copy.size());
    EXPECT_EQ(Le(rejects, 0), static_cast<std::uint32_t>(second));
    EXPECT_EQ(Le(rejects, 4), copy.size());
    EXPECT_EQ(rejects.substr(8), std::string(copy.begin(), copy.end()));
    const std::string data = FileBytes(DataName().c_str());
    // The refused slot's first byte is 0xFF, the mark Active treats as not in use.
    EXPECT_EQ(static_cast<unsigned char>(data[static_cast<std::size_t>(second)]), 0xFF);
    EXPECT_EQ(Le(data, 24), 2u);
    EXPECT_NE(Log().find("     WARNING! 1 RECORDS DELETED\r\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find(rejects_), std::string::npos);
    std::filesystem::remove(rejects_);
}

TEST_F(RebuildTest, AResourceRecordIsSkippedWholeAndABadLengthChangesNothing) {
    std::vector<std::int32_t> at;
    for (std::uint32_t id = 21; id <= 25; ++id) at.push_back(AddUs(id));
    CloseAllDBFiles();
    const std::size_t length = static_cast<std::size_t>(CCFile().Descriptor().recordLength);
    std::string data = FileBytes(DataName().c_str());
    // Length 0 would never end the scan.
    std::string bad = data;
    // Writes two 0xFE bytes and a 4-byte length of 0 over record 22. The rebuild returns 512 and
    // rewrites neither file.
    bad.replace(static_cast<std::size_t>(at[1]), 6, "\xFE\xFE" + LeBytes(0));
    testsupport::WriteFileBytes(PathOf(DataName()), bad);
    const std::string index = FileBytes(IndexName().c_str());
    EXPECT_EQ(RebuildCC(), 512);
    EXPECT_EQ(FileBytes(DataName().c_str()), bad);
    EXPECT_EQ(FileBytes(IndexName().c_str()), index);
    // Three slots long: records 22 to 24 are its slots.
    std::string good = data;
    // A length of three slots covers the slots of ids 22, 23 and 24. After the rebuild, only 21
    // and 25 are indexed and the record count is 2.
    good.replace(static_cast<std::size_t>(at[1]), 6,
                 "\xFE\xFE" + LeBytes(static_cast<std::uint32_t>(3 * length)));
    testsupport::WriteFileBytes(PathOf(DataName()), good);
    EXPECT_EQ(RebuildCC(), 0);
    EXPECT_EQ(IndexWalks()[0], (std::set<std::int32_t>{at[0], at[4]}));
    EXPECT_EQ(Le(FileBytes(DataName().c_str()), 24), 2u);
}

TEST_F(RebuildTest, AFileAnotherProcessHoldsIsLeftAlone) {
    AddUs(31);
    CloseAllDBFiles();
    const std::string data = FileBytes(DataName().c_str());
    const std::string index = FileBytes(IndexName().c_str());
    // The child opens the data file unshared and answers 'h'. Tell lets it release the file, and
    // it answers 'r' before exiting with 0.
    testsupport::ChildProcess holder(testsupport::HoldUnshared(PathOf(DataName())));
    ASSERT_EQ(holder.Hear(), 'h');
    // The result 26 is also the error code the log reports. Both files stay byte-identical.
    EXPECT_EQ(RebuildCC(), 26);
    holder.Tell();
    EXPECT_EQ(holder.Hear(), 'r');
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(FileBytes(DataName().c_str()), data);
    EXPECT_EQ(FileBytes(IndexName().c_str()), index);
    EXPECT_NE(Log().find("UNSUCCESSFUL REINDEX"), std::string::npos);
    EXPECT_NE(Log().find(" - Error Code 26  File "), std::string::npos);
}

TEST_F(RebuildTest, ARecordWhoseKeyIsNullByAnIndexsRulesGetsNoKeyThere) {
    // Each index holds a record only when its settled date, batch and
    // authorization pass the rules of its segments ('x': in the index, by
    // index number 0 to 6).
    struct Row {
        const char* what;
        std::uint32_t id;
        bool authorized;
        bool settled;
        std::uint16_t batch;
        const char* in;
    };
    // Character i of `in` is 'x' when index i must hold the record; "xxx..x." puts the pending
    // sale in indexes 0, 1, 2 and 5.
    const Row rows[] = {
        {"pending", 51, true, false, 0, "xxx..x."},
        {"queued", 52, false, false, 0, "xx....x"},
        {"settled", 53, true, true, 7, "xx.xx.."},
        {"numbered, unsettled", 54, true, false, 7, "xx..xx."},
        {"settled, not authorized", 55, false, true, 7, "xx..x.."},
    };
    const int indexes = CCFile().Descriptor().indexCount;
    ASSERT_EQ(indexes, 7);
    std::vector<std::set<std::int32_t>> expected(7);
    for (const Row& row : rows) {
        const std::int32_t at = testsupport::StoredSale::Us(row.id)
                                    .Card("4111111111111111")
                                    .Account("ACC5")
                                    .Merchant(59999)
                                    .Authorized(row.authorized)
                                    .Settled(row.settled ? SYSDATE::FromParts(4, 2, 2026) : 0)
                                    .Batch(row.batch)
                                    .Add();
        ASSERT_GT(at, 0) << row.what;
        // Builds the expected position set of each index while the records are added.
        for (int i = 0; i < indexes; ++i)
            if (row.in[i] == 'x') expected[static_cast<std::size_t>(i)].insert(at);
    }
    CloseAllDBFiles();
    CHXUtilsRebuildReindexDoc doc;
    ASSERT_EQ(doc.RebuildReindexFile(CCFile(), 0), 0);
    const auto walks = IndexWalks();
    for (int i = 0; i < indexes; ++i) {
        SCOPED_TRACE(i);
        const std::string count = std::to_string(expected[static_cast<std::size_t>(i)].size());
        // The counts are at most 5, so the formatted strings carry no commas.
        EXPECT_EQ(doc.KeysToAdd[static_cast<std::size_t>(i)], count);
        EXPECT_EQ(doc.KeysWritten[static_cast<std::size_t>(i)], count);
        EXPECT_EQ(walks[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(doc.DuplicateCount, 0u);
}

TEST_F(RebuildTest, TheKeyTableShowsEveryDigitOfACount) {
    struct Row {
        const char* name;
        std::uint32_t keys;
        const char* line;
    };
    const std::string lead(17, ' ');
    // Names longer than 20 characters are cut, so "BY PROVIDER NOT SETTLED" shows as "BY PROVIDER
    // NOT SETT". 4294967295, the largest 32-bit count, must show all its digits with commas.
    const Row rows[] = {
        {"LINKED TRANS ID", 1200000, "LINKED TRANS ID          1,200,000       1,200,000"},
        {"CC BY ACCOUNT", 999, "CC BY ACCOUNT                 999            999"},
        {"BY PROVIDER NOT SETTLED", 4294967295u,
         "BY PROVIDER NOT SETT     4,294,967,295       4,294,967,295"},
    };
    CHXUtilsRebuildReindexDoc doc;
    for (std::size_t n = 0; n < std::size(rows); ++n) {
        doc.IndexName[n] = rows[n].name;
        doc.KeysToAdd[n] = FormatUlongWithCommas(rows[n].keys).GetString();
        doc.KeysWritten[n] = doc.KeysToAdd[n];
    }
    doc.LogKeyTable(static_cast<int>(std::size(rows)));
    // Each log line has its time in front.
    const std::string log = Log();
    EXPECT_NE(log.find(lead + "Index Name            Keys To Add   Keys Written\r\n"),
              std::string::npos);
    for (const Row& row : rows)
        EXPECT_NE(log.find(" - " + lead + row.line + "\r\n"), std::string::npos) << log;
}

TEST_F(RebuildTest, TheDriverRebuildsTheCountrysFiles) {
    struct Case {
        int mode;
        bool transactions;
        const char* last;
    };
    // Mode 0 rebuilds merchant and CCTrans, mode 1 merchant and GTTrans, and -1 only merchant. For
    // mode 1 the log's last expected line is the GTtrans open, and a finished GTTrans line never
    // appears.
    const Case cases[] = {
        {0, true, "***** Finished Rebuilding/Reindexing CCTrans.dat and CCTrans.idx *****"},
        {1, true, "Opening files: GTtrans.dat"},
        {-1, false, "***** Finished Rebuilding/Reindexing merchant.dat and merchant.idx *****"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove(PathOf("QNVital.log"));
        // Each mode starts from a fresh log, no message boxes and closed files. Every mode must
        // end with the completion box.
        Headless().Clear();
        CloseAllDBFiles();
        CUtilitesForCC(c.mode).Run();
        const std::string log = Log();
        EXPECT_NE(log.find("***** Rebuilding/Reindexing merchant.dat and merchant.idx *****"),
                  std::string::npos);
        EXPECT_EQ(log.find("Rebuilding/Reindexing CCTrans") != std::string::npos, c.mode == 0);
        EXPECT_EQ(log.find("Rebuilding/Reindexing GTTrans") != std::string::npos, c.mode == 1);
        EXPECT_EQ(log.find("Finished Rebuilding/Reindexing GTTrans"), std::string::npos);
        EXPECT_NE(log.find(c.last), std::string::npos) << log;
        const auto boxes = Headless().Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, "Rebuild/Reindex has completed.");
    }
}

}  // namespace
}  // namespace paymenttest

namespace paymenttest {
namespace {

// A rebuild in a child process that ends at a step as a crash would: the
// set still opens, its indexes lead only to active records with their own
// keys, and a second rebuild makes every index whole.
class RebuildCrashTest : public RebuildTest {
  protected:
    // Six records: 3 and 5 copies of 1 (refused), 4 deleted.
    void Fill() {
        // Positions at_[0] to at_[5] hold ids 41 to 46. 43 and 45 become copies of 41, and 44 is
        // deleted, so after a full rebuild 41, 42 and 46 remain.
        for (std::uint32_t id = 41; id <= 46; ++id) at_.push_back(AddUs(id));
        const auto copy = StoredImage(CCFile(), at_[0]);
        WriteImage(CCFile(), at_[2], copy);
        WriteImage(CCFile(), at_[4], copy);
        DeleteUs(44);
        CloseAllDBFiles();
    }
    // The active slots and their images.
    std::map<std::int32_t, std::vector<unsigned char>> Active() {
        // Treats every slot from the first record on whose first byte is not 0xFF as active, and
        // maps its position to its image.
        const std::string data = FileBytes(DataName().c_str());
        const auto length = static_cast<std::size_t>(CCFile().Descriptor().recordLength);
        std::map<std::int32_t, std::vector<unsigned char>> active;
        for (std::size_t at = static_cast<std::size_t>(at_[0]); at + length <= data.size();
             at += length)
            if (static_cast<unsigned char>(data[at]) != 0xFF)
                active[static_cast<std::int32_t>(at)] =
                    std::vector<unsigned char>(data.begin() + static_cast<long>(at),
                                               data.begin() + static_cast<long>(at + length));
        return active;
    }
    // Every index leads only to active records; with `whole`, every active
    // record whose key belongs in an index is found through it.
    void CheckSet(bool whole) {
        const auto active = Active();
        const auto walks = IndexWalks();
        for (int i = 0; i < CCFile().Descriptor().indexCount; ++i) {
            SCOPED_TRACE(CCIndex(i).name);
            std::set<std::int32_t> expected;
            unsigned char key[kMaxKeyLength + 4];
            for (const auto& [position, image] : active)
                if (BuildIndexKey(CCIndex(i), image.data(), static_cast<std::uint32_t>(position),
                                  key, true) != 0)
                    expected.insert(position);
            // Even a partial set may lead only to active slots. With `whole`, each index must
            // match its expected set exactly.
            for (const std::int32_t position : walks[static_cast<std::size_t>(i)])
                EXPECT_EQ(active.count(position), 1u) << position;
            if (whole) {
                EXPECT_EQ(walks[static_cast<std::size_t>(i)], expected);
            }
        }
        CloseAllDBFiles();
        // Any message box during the check counts as a failure.
        for (const auto& box : Headless().Boxes()) ADD_FAILURE() << box.text;
    }
    std::vector<std::int32_t> at_;
};

TEST_F(RebuildCrashTest, ACrashAtAnyStepLeavesAUsableSet) {
    struct Case {
        const char* step;
        int nth;
    };
    // Each case names a step and which occurrence of it ends the child. "loading" 2 crashes on the
    // second time the loading step is reported.
    const Case cases[] = {{"scanned", 1},        {"sort", 1},         {"loading", 2},
                          {"index replaced", 1}, {"chain linked", 1}, {"freed", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        at_.clear();
        CloseAllDBFiles();
        // Each case starts from a new empty data and index file.
        for (const std::string& name : {DataName(), IndexName()})
            std::filesystem::remove(PathOf(name));
        Headless().Clear();
        ASSERT_EQ(OpenDBFile(CCFile()), 1);
        Fill();
        // Each side needs an engine of its own.
        CloseDatabaseAtExit();
        testsupport::ChildProcess child([&](testsupport::ChildProcess&) {
            int seen = 0;
            auto crash = [&](const std::string& step) {
                // std::_Exit ends the child at once with code 9, without cleanup, as a crash
                // would. The parent waits for exactly that code.
                if (step == c.step && ++seen == c.nth) std::_Exit(9);
            };
            SetRebuildStepHook(crash);
            // A merge in the sort counts as the "sort" step.
            SetSortMergeHook([&](int) { crash("sort"); });
            // A crash mid-sort leaves the sort's work files: in the test's folder.
            std::filesystem::create_directories(PathOf("sort"));
            SetTempDir(PathOf("sort"));
            CHXUtilsRebuildReindexDoc doc;
            if (Database().Open(DBManager::kLibraryFiles) != 1) return 1;
            doc.RebuildReindexFile(CCFile(), 0);
            return 0;
        });
        // The parent reopens the set and checks it is usable but maybe partial. A second rebuild
        // must then make every index whole.
        EXPECT_EQ(child.Wait(), 9);
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        CheckSet(false);
        EXPECT_EQ(RebuildCC(), 0);
        CheckSet(true);
        EXPECT_EQ(Active().size(), 3u);  // 41, 42 and 46
    }
}

}  // namespace
}  // namespace paymenttest
