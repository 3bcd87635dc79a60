// The conversion utility between two data folders on real engine files: its
// checks in order with their log lines, and the copies it makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/maintenance/ConversionUtility.h"
#include "QN_TEKRA/records/host/ConversionState.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/support/payment_fixture.h"

namespace paymenttest {
namespace {

// Default card number for test records; the move tests check that it is copied unchanged.
constexpr const char kVisa[] = "4111111111111111";

// Only id must be given; the other fields default to a settled record (DateSettled 40000) in batch
// 7 under code "54".
struct Us {
    std::uint32_t id;
    const char* code = "54";
    std::uint16_t settled = 40000;
    std::uint16_t batch = 7;
    const char* card = kVisa;
    std::uint16_t date = 0;  // 0: 3 February 2026
};

class ConversionTest : public PaymentFileTest {
  protected:
    void SetUp() override {
        PaymentFileTest::SetUp();
        std::filesystem::create_directory(PathOf("new"));
        // Clears the process-wide conversion state so that an Initialized flag or paths set by one
        // test never carry into the next; the refusal before InitDBConversion in the ordering test
        // depends on this.
        ConversionUtility() = ConversionState{};
    }
    void TearDown() override {
        ConversionUtility() = ConversionState{};
        PaymentFileTest::TearDown();
    }
    std::string Old() const { return Dir(); }
    std::string New() const { return PathOf("new"); }
    // Adds a record to the folder that is open now.
    void AddUs(const Us& t) {
        // The record goes into whichever data folder is open, so calling AddUs inside In(New(),
        // ...) seeds the new folder instead of the old one.
        BaseVISANETTRANS_LIB r(CCFile());
        r.Reset();
        r.LinkedTransId.SetValue(t.id);
        r.Code = t.code;
        r.AcctNo = t.card;
        r.FName = "Jane";
        r.LName = "Holloway";
        r.strAccountID = "OLD7";
        r.AuthCode = "OK1234";
        r.Date.SetSerial(t.date != 0 ? t.date : SYSDATE::FromParts(3, 2, 2026));
        r.AuthAmt.SetCents(1250);
        r.DateSettled.SetSerial(t.settled);
        r.wBatchNum.SetValue(t.batch);
        r.strResponseText = "NOTE";
        // A failed ASSERT here ends only this helper, not the calling test.
        ASSERT_EQ(r.Add(), 1);
        r.UnlockRecord();
    }
    // Runs `body` with the US file of `folder` open.
    template <class Body>
    void In(const std::string& folder, Body&& body) {
        // Every file is closed before the folder changes and again after body, so no open file
        // spans two folders; the data folder stays set to folder afterwards.
        CloseAllDBFiles();
        SetDataDir(folder);
        ASSERT_EQ(OpenDBFile(CCFile()), 1);
        body();
        CloseAllDBFiles();
    }
    std::uint32_t Count(const std::string& folder) {
        std::uint32_t count = 0;
        In(folder, [&] { count = KeyCount(CCIndex(0)); });
        return count;
    }
    std::string Log() const { return testsupport::ReadFileBytes(PathOf(kConversionLog)); }
    std::string LastLine() const {
        const std::string log = Log();
        // Searching back from the second-last byte skips the trailing newline: for "a\nb\n" (size
        // 4) the search starts at 2, finds the newline at 1 and returns "b\n". A log with no
        // earlier newline comes back whole.
        const auto end = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
        return end == std::string::npos ? log : log.substr(end + 1);
    }
};

TEST_F(ConversionTest, InitialisationChecksItsFolders) {
    struct Case {
        const char* oldPath;
        const char* newPath;
        int result;
        const char* line;
    };
    // Each bad pair returns 0, logs its own reason and leaves the utility uninitialised.
    const Case cases[] = {
        {"", "/b", 0, "The path for the old database is empty- Init"},
        {"/a", "", 0, "The path for the new database is empty - Init"},
        {"/a", "/a", 0, "The path for the database paths are the same cannot continue - Init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(InitDBConversion(c.oldPath, c.newPath), c.result);
        EXPECT_NE(LastLine().find(c.line), std::string::npos) << Log();
        EXPECT_FALSE(ConversionUtility().Initialized);
    }
    // A data-file name at the end of either path is cut off whatever its case or separator, and
    // only the folder is kept.
    EXPECT_EQ(InitDBConversion("C:\\Halvix\\Data\\CCTrans.dat", "/srv/new/cctrans.DAT"), 1);
    EXPECT_EQ(ConversionUtility().OldDataPath, "C:\\Halvix\\Data");
    EXPECT_EQ(ConversionUtility().NewDataPath, "/srv/new");
    EXPECT_TRUE(ConversionUtility().Initialized);
    // A file name directly under the root is not cut, so the whole path is kept as the old folder.
    EXPECT_EQ(InitDBConversion("/CCTrans.dat", "/x"), 1);
    EXPECT_EQ(ConversionUtility().OldDataPath, "/CCTrans.dat");
}

TEST_F(ConversionTest, ASettledTransactionMovesUnderItsNewIds) {
    AddUs({101});
    ASSERT_EQ(InitDBConversion(Old(), New()), 1);
    // A successful move returns the new Linked ID and copies the record's fields to the new
    // folder, replacing only the responsible party ID.
    EXPECT_EQ(MoveDBTrans(101, 9001, "NEW42"), 9001u);
    EXPECT_NE(Log().find("Succesfully moved record:\n\t Old Linked Id: 101  New Linked Id: "
                         "9001\n\t Old RespPartyID: OLD7 New RespPartyID: NEW42"),
              std::string::npos)
        << Log();
    In(New(), [&] {
        BaseVISANETTRANS_LIB r(CCFile());
        ASSERT_GT(r.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), true, {9001u}), 0);
        EXPECT_EQ(std::string(r.strAccountID.GetText()), "NEW42");
        EXPECT_EQ(std::string(r.AcctNo.GetText()), kVisa);
        EXPECT_EQ(r.AuthAmt.Cents(), 1250);
        EXPECT_EQ(r.DateSettled.Serial(), 40000);
        EXPECT_EQ(std::string(r.strResponseText.GetText()), "NOTE");
    });
    // The old record is still there, so the move copies rather than removes.
    EXPECT_EQ(Count(Old()), 1u);
}

TEST_F(ConversionTest, TransactionMovesAreRefusedInTheirOrder) {
    AddUs({201});
    AddUs({202, "54", 0});                       // not settled
    AddUs({203, "CD", 1, 2000});                 // a stored card
    AddUs({204, "54", 40000, 7, "9999999999"});  // no known card type
    AddUs({205, "CD", 40000, 7, kVisa, 1});      // stored by date and code
    // Gives the new folder Linked ID 9100, so the last case meets an ID that is already taken
    // there.
    In(New(), [&] { AddUs({9100}); });
    struct Case {
        std::uint32_t oldId, newId;
        const char* party;
        const char* line;
    };
    // Each case trips one check while passing the others; 201 to 9100 passes every other check and
    // fails only on the duplicate in the new folder.
    const Case cases[] = {
        {201, 0, "P", "The new database record Linked ID is zero"},
        {0, 9001, "P", "The old database record Linked ID is zero"},
        {201, 9001, "", "responsable party id is blank"},
        {201, 9001, "0", "responsable party id is blank"},
        {999, 9001, "P", "Could not find the old database record: Old LinkedId 999 - MoveDBTrans"},
        {202, 9001, "P", "Cannot move record because its not settled: Old LinkedId 202"},
        {203, 9001, "P", "Old LinkedId 203 is captured credit card data cannot be move"},
        {204, 9001, "P", "has not been updated to 3.1, Contact Velmor"},
        {205, 9001, "P", "Old LinkedId 205 is captured credit card data cannot be move"},
        {201, 9100, "P", "Record exsits in the database with the same Linked ID of : 9100"},
    };
    // Before InitDBConversion, any move is refused with 0 and a logged line.
    EXPECT_EQ(MoveDBTrans(201, 9001, "P"), 0u);
    EXPECT_NE(LastLine().find("Conversion Utility was not initalized cannot continue"),
              std::string::npos);
    ASSERT_EQ(InitDBConversion(Old(), New()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(MoveDBTrans(c.oldId, c.newId, c.party), 0u);
        EXPECT_NE(LastLine().find(c.line), std::string::npos) << LastLine();
    }
    // No refused move wrote anything: the old folder still holds its five records and the new
    // folder only its seeded one.
    EXPECT_EQ(Count(Old()), 5u);
    EXPECT_EQ(Count(New()), 1u);
}

TEST_F(ConversionTest, AStoredCardMovesUnderAFreshLinkedId) {
    AddUs({301, "CD", 1, 2000});
    AddUs({302});
    ASSERT_EQ(InitDBConversion(Old(), New()), 1);
    // MoveStored takes only stored-card records, so an ordinary settled one is refused with 0.
    EXPECT_EQ(MoveStored(302, "NEW9"), 0u);
    EXPECT_NE(LastLine().find("Old LinkedId 302 is not Captured Credit card data cannot be move "
                              "with this function - MoveStored"),
              std::string::npos);
    const std::uint32_t id = MoveStored(301, "NEW9");
    const std::uint32_t today = SYSDATE::Today().Serial();
    // The fresh ID lies between today's serial plus 1000 and that plus 32767 more; if today's
    // serial were 46000, any ID from 47000 to 79767 passes.
    EXPECT_GE(id, today + 1000);
    EXPECT_LE(id, today + 1000 + 32767);
    EXPECT_NE(Log().find("Succesfully moved record:\n\t Old Linked Id: 301  New Linked Id: " +
                         std::to_string(id)),
              std::string::npos);
    In(New(), [&] {
        BaseVISANETTRANS_LIB r(CCFile());
        ASSERT_GT(r.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), true, {id}), 0);
        EXPECT_EQ(std::string(r.strAccountID.GetText()), "NEW9");
        // The stored-card code carries over to the new record.
        EXPECT_EQ(std::string(r.Code.GetText()), "CD");
        EXPECT_EQ(std::string(r.strResponseText.GetText()), "NOTE");
    });
}

}  // namespace
}  // namespace paymenttest
