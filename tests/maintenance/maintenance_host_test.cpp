// The maintenance exports through tekra-host.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "tests/maintenance/maintenance_host_fixture.h"
#include "tests/support/stored_sale.h"

namespace maintenancetest {
namespace {

using namespace tekra;

// The index used to look up a transaction by its linked id, both to check stored dates and to
// count moved or rebuilt records.
constexpr const char kLinked[] = "LINKED TRANS ID";

// Stores a card transaction whose date is in 1921. The created date is set after Add and saved
// with WriteData, so the record holds a 1921 date next to a 2021 creation date. The repair test
// expects the year to become 2021 with day and month kept.
void AddMisdated(std::uint32_t id) {
    BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
    r.Reset();
    r.LinkedTransId.SetValue(id);
    r.AcctNo = "4111111111111111";
    r.Date.SetSerial(SYSDATE::FromParts(15, 3, 1921));
    ASSERT_EQ(r.Add(), 1);
    r.DateCreated.SetSerial(SYSDATE::FromParts(2, 1, 2021));
    ASSERT_EQ(r.WriteData(), 0);
    r.UnlockRecord();
}

// Adds a way to read a stored date back after the host has run.
class ResetDatesHostTest : public MaintenanceHostTest {
  protected:
    // Opens the data folder the way a workstation does and finds the record by its exact linked
    // id. It returns the stored date serial, or 0 if the record is not found.
    std::uint16_t StoredDate(std::uint32_t id) {
        std::uint16_t date = 0;
        Write([&] {
            BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
            if (r.FindByValues(*IndexNamed(*r.File(), kLinked), true, {id}) > 0)
                date = r.Date.Serial();
        });
        return date;
    }
};

// The script opens dialog #3322 and clicks two of its controls. The UI record must show the
// utility's title, and the stored date's year must have changed.
TEST_F(ResetDatesHostTest, TheUserRepairsAUnitedStatesFile) {
    Write([] { AddMisdated(501); });
    const testsupport::HostResult r =
        Run("window #3322\nclick 3332\nclick 3335\n", {{"ResetDatesUtility"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "ResetDatesUtility() = 0\n")) << r.out;
    EXPECT_TRUE(Has(Record(), "Tollis Toolkit Date Fix Utility")) << Record();
    EXPECT_EQ(StoredDate(501), SYSDATE::FromParts(15, 3, 2021));
}

// The country code is changed after the record is written and before the host runs, so the host
// reads the new Practice.ini. With no script, the message box text appears on the error stream and
// the date stays in 1921.
TEST_F(ResetDatesHostTest, ACanadianPracticeIsToldItNeedsNoRepair) {
    Write([] { AddMisdated(502); });
    SetCountry("124");
    const testsupport::HostResult r = Run("", {{"ResetDatesUtility"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "ResetDatesUtility() = 0\n")) << r.out;
    EXPECT_TRUE(Has(r.err,
                    "box: Tollis Toolkit Date Fix Utility: Canadian Customers do not need to "
                    "run this utility"))
        << r.err;
    EXPECT_EQ(StoredDate(502), SYSDATE::FromParts(15, 3, 1921));
}

}  // namespace
}  // namespace maintenancetest

namespace maintenancetest {
namespace {

// Stores a settled US sale with the given transaction code and batch, for account OLD7, on fixed
// sale and settlement dates.
void AddSettled(std::uint32_t id, const char* code, std::uint16_t batch) {
    testsupport::StoredSale::Us(id)
        .Code(code)
        .Card("4111111111111111")
        .Account("OLD7")
        .Date(SYSDATE::FromParts(3, 2, 2026))
        .Settled(SYSDATE::FromParts(4, 2, 2026))
        .Batch(batch)
        .Add();
}

using MaintenanceExportsHostTest = MaintenanceHostTest;

// Two settled records are rebuilt through the host. The log must contain each heading and open
// line with the exact case the driver writes, and no failed reindex.
TEST_F(MaintenanceExportsHostTest, RebuildReindexOfAUnitedStatesPractice) {
    scratch_.checkLeaks = true;
    Write([] {
        AddSettled(601, "54", 7);
        AddSettled(602, "54", 7);
    });
    const testsupport::HostResult r = Run("", {{"PerformRebuildReindex"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "PerformRebuildReindex() = 0\n")) << r.out;
    EXPECT_TRUE(Has(r.err, "Rebuild/Reindex has completed.")) << r.err;
    const std::string log = Log();
    for (const char* line :
         {"***** Rebuild/Reindex called *****\r\n",
          "***** Rebuilding/Reindexing merchant.dat and merchant.idx *****\r\n",
          "Opening files: merchant.dat\r\n",
          "***** Finished Rebuilding/Reindexing merchant.dat and merchant.idx *****\r\n",
          "***** Rebuilding/Reindexing CCTrans.dat and CCTrans.idx *****\r\n",
          "Opening files: CCtrans.dat\r\n",
          "***** Finished Rebuilding/Reindexing CCTrans.dat and CCTrans.idx *****\r\n"})
        EXPECT_TRUE(Has(log, line)) << line;
    EXPECT_FALSE(Has(log, "UNSUCCESSFUL REINDEX"));
    // The records are found through the new index.
    std::uint32_t found = 0;
    // Once the host has exited, an exact lookup of each linked id through the rebuilt index must
    // find both records.
    Write([&] {
        BaseVISANETTRANS_LIB rec(*HostDBFile(HostFile::CreditcardTransaction));
        for (const std::uint32_t id : {601u, 602u})
            if (rec.FindByValues(*IndexNamed(*rec.File(), kLinked), true, {id}) > 0) ++found;
    });
    EXPECT_EQ(found, 2u);
}

// One host run calls the utilities in order. The session opened by InitDBConversion serves the
// moves that follow, and EndConversionUtil closes it. Record 702 carries code "CD" and batch 2000;
// MoveTransactionInfo refuses it with 0, while MoveStoredCCInfo moves it.
TEST_F(MaintenanceExportsHostTest, AConversionBetweenTwoFolders) {
    Write([] {
        AddSettled(701, "54", 7);
        AddSettled(702, "CD", 2000);
    });
    const std::string target = scratch_.root + "/newdata";
    std::filesystem::create_directories(target);
    const testsupport::HostResult r = Run("", {{"InitDBConversion", Data(), target},
                                               {"MoveTransactionInfo", "701", "9701", "NEW1"},
                                               {"MoveTransactionInfo", "702", "9702", "NEW1"},
                                               {"MoveStoredCCInfo", "702", "NEW1"},
                                               {"EndConversionUtil"},
                                               {"DataDumpUtility"},
                                               {"RebuildDatabaseUtility"},
                                               {"HalvixAccountFix"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The printed arguments include scratch paths, so only the call's name and its result of 1 are
    // checked.
    EXPECT_TRUE(Has(r.out, "InitDBConversion(")) << r.out;
    EXPECT_TRUE(Has(r.out, ") = 1\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "MoveTransactionInfo(701, 9701, \"NEW1\") = 9701\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "MoveTransactionInfo(702, 9702, \"NEW1\") = 0\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "EndConversionUtil() returns nothing\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "HalvixAccountFix() returns nothing\n")) << r.out;
    // The conversion log is written under the scratch's current folder, not the data folder.
    const std::string log = testsupport::ReadFileBytes(scratch_.Current() + "/QN_CONVERSION.log");
    EXPECT_TRUE(Has(log,
                    "Succesfully moved record:\n\t Old Linked Id: 701  New Linked Id: 9701\n"
                    "\t Old RespPartyID: OLD7 New RespPartyID: NEW1\n"))
        << log;
    EXPECT_TRUE(
        Has(log, "Old LinkedId 702 is captured credit card data cannot be move with this function"))
        << log;
    // The new linked id chosen for 702 is not fixed by the calls, so the match stops before it.
    EXPECT_TRUE(Has(log, "Succesfully moved record:\n\t Old Linked Id: 702  New Linked Id: "))
        << log;
    std::uint32_t moved = 0;
    // Opens the target folder instead of the data folder. Two keys in the linked-id index there
    // mean both records arrived.
    Write(
        [&] {
            BaseVISANETTRANS_LIB rec(*HostDBFile(HostFile::CreditcardTransaction));
            moved = rec.CountKeys(*IndexNamed(*rec.File(), kLinked), 0xFFFF, 0xFFFF);
        },
        target);
    EXPECT_EQ(moved, 2u);
}

TEST_F(MaintenanceExportsHostTest, EndingAConversionWithoutASessionStopsNothing) {
    Write([] { AddSettled(801, "54", 7); });
    const std::vector<std::string> init = testsupport::InitCall(Data());
    // Counts how many times the "not open" message appears on the error stream. Searching again
    // from at + 1 counts every occurrence.
    auto notOpen = [](const std::string& err) {
        int boxes = 0;
        for (auto at = err.find(": The database is not open.\n"); at != std::string::npos;
             at = err.find(": The database is not open.\n", at + 1))
            ++boxes;
        return boxes;
    };
    // Before the library's initialisation: message 8001, and the session the
    // initialisation then opens serves a rebuild.
    std::vector<std::string> before = {"EndConversionUtil", "--"};
    // The end comes before the library's initialisation, and the rebuild comes after it, all in
    // one host run.
    before.insert(before.end(), init.begin(), init.end());
    before.insert(before.end(), {"--", "PerformRebuildReindex"});
    const testsupport::HostResult first = testsupport::RunHost(scratch_, before);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(Has(first.out, "EndConversionUtil() returns nothing\n")) << first.out;
    // Exactly one message: only the early end found no session, and the rebuild after
    // initialisation succeeded.
    EXPECT_EQ(notOpen(first.err), 1) << first.err;
    EXPECT_TRUE(Has(first.out, "PerformRebuildReindex() = 0\n")) << first.out;
    EXPECT_TRUE(
        Has(Log(), "***** Finished Rebuilding/Reindexing CCTrans.dat and CCTrans.idx *****\r\n"));
    EXPECT_FALSE(Has(Log(), "UNSUCCESSFUL REINDEX"));
    // After a conversion's end has stopped the session, a second end finds
    // none: 8001 once more, nothing else.
    std::vector<std::string> twice = init;
    // Initialisation followed by two ends. The first end closes the session, so only the second
    // reports the database as not open.
    twice.insert(twice.end(), {"--", "EndConversionUtil", "--", "EndConversionUtil"});
    const testsupport::HostResult second = testsupport::RunHost(scratch_, twice);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(notOpen(second.err), 1) << second.err;
    std::uint32_t found = 0;
    // The single record 801 is still indexed, so neither run's ends removed anything.
    Write([&] {
        BaseVISANETTRANS_LIB rec(*HostDBFile(HostFile::CreditcardTransaction));
        found = rec.CountKeys(*IndexNamed(*rec.File(), kLinked), 0xFFFF, 0xFFFF);
    });
    EXPECT_EQ(found, 1u);
}

}  // namespace
}  // namespace maintenancetest
