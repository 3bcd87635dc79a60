// The query exports of the real library, driven through tekra-host with
// output buffers of their documented sizes, on records written by the
// record classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/support/hostrun.h"
#include "tests/support/stored_sale.h"
#include "tests/support/testsupport.h"
#include "tests/support/workstation.h"

namespace frametest {
namespace {

using namespace tekra;
using testsupport::HostResult;
using testsupport::RunHost;

// Settings sample that each SetUp feeds to the scripted "Open Settings File" window, so
// InitQN_TEKRA has its settings imported before any query runs.
const std::string kSample = testsupport::PrivateSample("VisaNet.ini");
// Full card number stored on every US record. The tests expect only its masked form, ending
// "1111", and check that the full number is absent from stdout, stderr, the log and the UI record.
constexpr const char kVisa[] = "4111111111111111";
// Full card number of both Canadian records; only "************0004" may appear, and the tests
// check the plain number is absent from the output and the log.
constexpr const char kMc[] = "5500000000000004";

// The parts of one US sale that differ between rows; AddUs fills every other field with the same
// value for each row.
struct UsRow {
    std::uint32_t id;
    const char* account;
    const char* code;
    std::int32_t cents;
    bool authorized;
    std::uint16_t settled;  // serial, 0: not settled
    // The view expects batch 7 of row 6 in field 3159, while the unsettled row 5 shows "N/A"
    // there.
    std::uint16_t batch;
    std::uint16_t created;  // serial
    // Stored as four digits, month then year: "1225" is shown as "12/25" by the view dialog and
    // masked as "####" in the log.
    const char* expiry;
};

// Each test gets its own host scratch and data folder, initialised in SetUp. The records are then
// written by another workstation and queried through the driver.
class QueryExportsTest : public testsupport::TempDirTest {
  protected:
    // SetUp runs the driver once with the import script so InitQN_TEKRA's settings prompt is
    // answered. Later runs reuse the same data folder without a script.
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        std::filesystem::create_directories(Data());
        testsupport::WriteFileBytes(PathOf("import.script"),
                                    "window \"Open Settings File\"\nfile \"" + kSample + "\"\n");
        // No extra calls: only the initialisation runs, with answered set so the import script is
        // passed.
        const HostResult init = RunHost(scratch_, Call({}, true));
        ASSERT_EQ(init.exitCode, 0) << init.err;
        // InitQN_TEKRA must report 1; any other result means the settings were not imported and
        // every test would fail for an unrelated reason.
        ASSERT_NE(init.out.find(") = 1\n"), std::string::npos) << init.out;
    }
    // Passed to InitQN_TEKRA as its data folder, so QNVital.log and Practice.ini are read from
    // here.
    std::string Data() const { return scratch_.root + "/data"; }

    // The driver's arguments: initialisation, then `calls`.
    std::vector<std::string> Call(const std::vector<std::string>& calls, bool answered = false) {
        // Every run starts with InitQN_TEKRA and records the UI into run.record. The calls after
        // it see an initialised library and merchant 59999.
        std::vector<std::string> args;
        if (answered) args = {"--ui-script", PathOf("import.script")};
        args.insert(args.end(), {"--ui-record", PathOf("run.record"), "--unload", "InitQN_TEKRA",
                                 "Merchant.ini", "Practice.ini", Data(), "59999", "Front", "", "",
                                 "", "", "0", ""});
        // The first "--" separates InitQN_TEKRA from the first call. With no calls it is left out,
        // so the initialisation is the whole run.
        if (!calls.empty()) args.push_back("--");
        for (const std::string& c : calls) {
            // An empty word marks the end of a call. For example, {"RetrieveCCType", "5", "",
            // "GetMerchantID"} becomes "--", "RetrieveCCType", "5", "--", "GetMerchantID".
            if (c.empty()) {
                args.push_back("--");
            } else {
                args.push_back(c);
            }
        }
        return args;
    }
    // Runs without a UI script. EXPECT rather than ASSERT lets the test still compare the output
    // of a run that failed.
    HostResult Run(const std::vector<std::string>& words) {
        std::vector<std::string> calls;
        for (const std::string& w : words) calls.push_back(w);
        HostResult r = RunHost(scratch_, Call(calls));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r;
    }
    // The library's log in the data folder; its lines end with CR LF, as every expected log line
    // shows.
    std::string Log() { return testsupport::ReadFileBytes(Data() + "/QNVital.log"); }
    std::string Record() { return testsupport::ReadFileBytes(PathOf("run.record")); }

    // Replaces the value after "CountryCode=" up to the next CR, so the CR LF ending stays. If no
    // CR followed, npos minus the offset would make the replacement run to the end of the file.
    void SetCountry(const char* code) {
        std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
        const auto at = practice.find("CountryCode=");
        // A failed ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_NE(at, std::string::npos);
        practice.replace(at, practice.find('\r', at) - at, std::string("CountryCode=") + code);
        testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
    }

    // Writes records with the record classes, as a workstation of the same
    // installation (the driver's registry store) does.
    template <class Fill>
    void Write(Fill&& fill) {
        // fill is a free function such as AddUsSet or AddCanadianSet, run against this scratch's
        // data folder.
        testsupport::AsAnotherWorkstation(scratch_, Data(), fill);
    }

  public:
    // Static and public so that the free function AddUsSet can call it when handed to Write.
    // Holder, postal code, patient, merchant and card are the same for every row; authorization,
    // settlement and amounts come from the row.
    static void AddUs(const UsRow& row) {
        testsupport::StoredSale::Us(row.id)
            .UsFields([&](BaseVISANETTRANS_LIB& r) {
                r.DateCreated.SetSerial(row.created);
                r.ResponseCode = "AA";
                // The trailing spaces are stored, yet RetrieveCCInfo and the view are expected to
                // give "APPROVED" without them. Unauthorized rows get empty text.
                r.strResponseText = row.authorized ? "APPROVED  " : "";
                // The code is compared as a std::string; comparing the two char pointers would
                // test addresses. Only code "56" (row 6) is manually settled, which the view shows
                // as "Manually Settled [1]".
                r.ManualSettle.SetValue(std::string(row.code) == "56" ? 'y' : ' ');
            })
            .Account(row.account)
            .Code(row.code)
            .Card(kVisa)
            .Holder("Jane", "Holloway")
            .Expiry(row.expiry)
            .Postal("87101")
            .Present('N')
            .Keyed()
            .Approval(row.authorized ? "OK1234" : "")
            .Patient("Holloway, Sam")
            .AuthAmount(row.cents)
            .Authorized(row.authorized)
            .Settled(row.settled)
            .Batch(row.batch)
            .Merchant(59999)
            .Add();
    }

    // Public so the tests can set checkLeaks on it before running.
    testsupport::HostScratch scratch_;
};

// Two serial day numbers, the first earlier. Rows 5 and 9 share account "12", and their created
// dates decide which is newest.
const std::uint16_t kMarch2 = SYSDATE::FromParts(2, 3, 2026);
const std::uint16_t kMarch5 = SYSDATE::FromParts(5, 3, 2026);

// A free function so it can be passed to Write as the fill.
void AddUsSet() {
    // Account "12" has 5 (older) and 9 (newer); "120" extends its id.
    for (const UsRow& row : {
             // Row 5 is authorized and unsettled. Row 6 is settled in batch 7 under code "56". Row
             // 7 is an unauthorized "CR". Row 8 is a "CD" settled at serial 1 in batch 2000 with
             // no amount. Row 9 is a newer, authorized sale on account "12".
             UsRow{5, "12", "54", 1234, true, 0, 0, kMarch2, "1225"},
             UsRow{6, "120", "56", 500, true, kMarch5, 7, kMarch5, "0130"},
             UsRow{7, "77", "CR", 250, false, 0, 0, kMarch2, "0228"},
             UsRow{8, "88", "CD", 0, false, 1, 2000, kMarch2, "0927"},
             UsRow{9, "12", "54", 999, true, 0, 0, kMarch5, "1126"},
         }) {
        // Each row becomes one stored sale with the row's id as its transaction id.
        QueryExportsTest::AddUs(row);
    }
}

TEST_F(QueryExportsTest, UnitedStatesAnswers) {
    // This test also runs the host under its leak check.
    scratch_.checkLeaks = true;
    Write(AddUsSet);
    // Each query is followed by "" so Call ends it with "--". The ids cover a present row, id 0
    // and id 404, which no row has.
    const HostResult r = Run({"RetrieveCCInfo",        "5",   "",  //
                              "RetrieveCCInfo",        "0",   "",  //
                              "RetrieveCCInfo",        "404", "",  //
                              "RetrieveCCTransStatus", "5",   "",  //
                              "RetrieveCCTransStatus", "6",   "",  //
                              "RetrieveCCTransStatus", "7",   "",  //
                              "RetrieveCCTransStatus", "404", "",  //
                              "RetrieveCCTransStatus", "0",   "",  //
                              "RetrieveCCAuthNumber",  "5",   "",  //
                              "RetrieveCCAuthNumber",  "7",   "",  //
                              "RetrieveCCAuthNumber",  "8",   "",  //
                              "RetrieveCCAuthNumber",  "404", "",  //
                              "RetrieveCCAuthNumber",  "0",   "",  //
                              "RetrieveCCType",        "5",   "",  //
                              "RetrieveCCType",        "404", "",  //
                              "RetrieveCCType",        "0",   "",  //
                              "GetMerchantID",         "",         //
                              "GetCardExpirationDate", "8",   "",  //
                              "GetCardExpirationDate", "5",   "",  //
                              "GetCardExpirationDate", "404", "",  //
                              "GetCardExpirationDate", "0"});
    // An unsettled record's date text is blank.
    const std::string info =
        "Jane\nHolloway\n************1111\n1225\n87101\n54\nN\nAA\nX\nNO MAG DATA RETURNED\n"
        "Holloway, Sam\nAPPROVED\n12.34\n        \n0\n";
    // Status 2 is expected for authorized unsettled row 5, 3 for settled row 6, 1 for unauthorized
    // row 7, and 0 for a missing id or 0. The auth number is "OK1234" for row 5 and "REFUND" for
    // row 7. The expiry is returned only for capture-data row 8; a missing id gives -1 from the
    // auth number and type queries but 0 from the others.
    for (const std::string& line : {
             "RetrieveCCInfo(5, \"" + info + "\") = 5\n",
             std::string("RetrieveCCInfo(0, \"\") = 0\n"),
             std::string("RetrieveCCInfo(404, \"\") = 0\n"),
             std::string("RetrieveCCTransStatus(5) = 2\n"),
             std::string("RetrieveCCTransStatus(6) = 3\n"),
             std::string("RetrieveCCTransStatus(7) = 1\n"),
             std::string("RetrieveCCTransStatus(404) = 0\n"),
             std::string("RetrieveCCTransStatus(0) = 0\n"),
             std::string("RetrieveCCAuthNumber(5, \"OK1234\") = 1\n"),
             std::string("RetrieveCCAuthNumber(7, \"REFUND\") = 1\n"),
             std::string("RetrieveCCAuthNumber(8, \"\") = 0\n"),
             std::string("RetrieveCCAuthNumber(404, \"\") = -1\n"),
             std::string("RetrieveCCAuthNumber(0, \"\") = 0\n"),
             std::string("RetrieveCCType(5) = 1\n"),
             std::string("RetrieveCCType(404) = -1\n"),
             std::string("RetrieveCCType(0) = 0\n"),
             std::string("GetMerchantID(\"888877776666\") = 1\n"),
             std::string("GetCardExpirationDate(8, \"0927\") = 1\n"),
             std::string("GetCardExpirationDate(5, \"\") = 0\n"),
             std::string("GetCardExpirationDate(404, \"\") = 0\n"),
             std::string("GetCardExpirationDate(0, \"\") = 0\n"),
         }) {
        // A substring search, so the order of the calls' lines and any other output lines do not
        // matter.
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    }
    const std::string log = Log();
    // In the log, first and last names become one asterisk per letter ("Jane" is four, "Holloway"
    // eight). Expiry and postal code become "####" and "#####", while the code "54" stays
    // readable.
    for (const char* line : {
             "RetrieveCCInfo Params:\r\nLinkedId: 5\r\nCCInfo: \r\n",
             "**** Accessing Cardholder Data RetrieveCCInfo *****\r\n",
             "Returned CCInfo String:\r\n****\r\n********\r\n************1111\r\n####\r\n#####\r\n"
             "54\r\n",
             "Cannot have a Linked ID of 0\r\n",
             "\tTransaction with TransID 404 not found\r\n",
             "Cannot have a Linked ID of 0 - RetrieveCCTransStatus\r\n",
             "Cannot have a Linked ID of 0 - RetrieveCCAuthNumber\r\n",
             "Cannot have a Linked ID of 0 - RetrieveCCType\r\n",
             "lLinkedTransId set to 0, cannot look up 0 records\r\n",
             "Cannot find transaction - GetCardExpirationDate: LinkedTransId: 404\r\n",
             "Data LinkedId 5 is not Captured Credit card data cannot be used: "
             "GetCardExpirationDate\r\n",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    // The unmasked name, expiry and postal code of row 5 must be absent from the log altogether.
    EXPECT_EQ(log.find("Jane"), std::string::npos);
    EXPECT_EQ(log.find("1225"), std::string::npos);
    EXPECT_EQ(log.find("87101"), std::string::npos);
    const std::string record = Record();
    // The box for a missing transaction reaches the UI record, not stdout.
    EXPECT_NE(record.find("There was no Credit Card transaction found with the specified ID."),
              std::string::npos)
        << record;
    // The full card number must be in none of the four texts.
    for (const std::string& text : {r.out, r.err, log, record})
        EXPECT_EQ(text.find(kVisa), std::string::npos);
}

// Account "12" has rows 5 and 9 and should give row 9, whose created date is later. Account "120"
// gives row 6 and is not mixed with "12". Accounts "1" and "121" are prefixes or neighbours with
// no exact match and give 0.
TEST_F(QueryExportsTest, TheNewestCardOfExactlyTheAccount) {
    Write(AddUsSet);
    const HostResult r = Run({"GetLastCCNumForAcct",  "12", "", "GetLastCCNumForAcct",  "120", "",
                              "GetLastCCNumForAcct",  "1",  "", "GetLastCCNumForAcct",  "121", "",
                              "ViewLastCCNumForAcct", "12", "", "ViewLastCCNumForAcct", "1",   "",
                              "ViewCCNumForTrans",    "6",  "", "ViewCCNumForTrans",    "404", "",
                              "ViewCCNumForTrans",    "0"});
    // Each fragment joins one call's result to the start of the next call. ") = 9" is checked as
    // the answer for "12" and ") = 6" as the answer for "120", without pinning the text in
    // between. Row 9's expiry "1126" shows the newer record was chosen.
    for (const char* line : {
             "GetLastCCNumForAcct(\"12\", \"Jane\nHolloway\n************1111\n1126\n",
             ") = 9\nGetLastCCNumForAcct(\"120\", \"Jane\n",
             ") = 6\nGetLastCCNumForAcct(\"1\", \"\") = 0\n",
             "GetLastCCNumForAcct(\"121\", \"\") = 0\n",
             "ViewLastCCNumForAcct(\"12\") = 1\n",
             "ViewLastCCNumForAcct(\"1\") = 0\n",
             "ViewCCNumForTrans(6) = 1\n",
             "ViewCCNumForTrans(404) = 0\n",
             "ViewCCNumForTrans(0) = 0\n",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    }
    const std::string log = Log();
    for (const char* line : {
             "***** Accessing Cardholder Data- GetLastCCNumForAcct *****\r\n",
             "\tTransaction 9 found for AccountID 12\r\n",
             "\tTransaction for AccountID 1 not found\r\n",
             "***** Accessing Cardholder Data *****\r\n\t Viewing last card number for account "
             "12\r\n",
             "***** Accessing Cardholder Data *****\r\n\t Viewing card number for trans ID 6l\r\n",
             "Cannot have a Linked ID of 0 - ViewCCNumForTrans\r\n",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    const std::string record = Record();
    // Message text in the record writes newlines as a backslash and n. The shown box masks the
    // expiry as "##/##" and gives row 9's card for account "12".
    EXPECT_NE(record.find("For ID: 12\\n\\nLast CC #: ************1111\\n\\nExp. Date: "
                          "##/##\\n\\nName: Jane Holloway"),
              std::string::npos)
        << record;
    // Account "120" gets its own box with row 6's masked card.
    EXPECT_NE(record.find("For ID: 120\\n\\nLast CC #: ************1111"), std::string::npos);
    for (const std::string& text : {r.out, log, record})
        EXPECT_EQ(text.find(kVisa), std::string::npos);
}

// The first half runs without InitQN_TEKRA; the second half initialises with country code 999
// against the same records.
TEST_F(QueryExportsTest, BeforeInitialisationAndWithAnotherCountry) {
    Write(AddUsSet);
    // Without InitQN_TEKRA: no line, 0; the expiry export does not crash.
    std::filesystem::remove(Data() + "/QNVital.log");
    // No --unload and no initialisation: the calls go straight to the library.
    const HostResult before =
        RunHost(scratch_, {"RetrieveCCInfo", "5", "--", "RetrieveCCTransStatus", "5", "--",
                           "GetMerchantID", "--", "GetCardExpirationDate", "8"});
    EXPECT_EQ(before.exitCode, 0) << before.err;
    // Before initialisation each call gives 0 and empty text, including GetMerchantID.
    for (const char* line : {"RetrieveCCInfo(5, \"\") = 0\n", "RetrieveCCTransStatus(5) = 0\n",
                             "GetMerchantID(\"\") = 0\n", "GetCardExpirationDate(8, \"\") = 0\n"})
        EXPECT_NE(before.out.find(line), std::string::npos) << line << before.out;
    // The log was removed beforehand, so its absence shows that none of these calls wrote a line.
    EXPECT_FALSE(std::filesystem::exists(Data() + "/QNVital.log"));

    // The data folder keeps its initialised state; only the country code in Practice.ini changes,
    // and the next run reads it.
    SetCountry("999");
    // ViewCCTransaction takes two arguments, so "5" and "0" come before its separator.
    const HostResult r = Run({"RetrieveCCInfo",
                              "5",
                              "",
                              "RetrieveCCTransStatus",
                              "5",
                              "",
                              "RetrieveCCAuthNumber",
                              "5",
                              "",
                              "RetrieveCCType",
                              "5",
                              "",
                              "GetLastCCNumForAcct",
                              "12",
                              "",
                              "ViewCCTransaction",
                              "5",
                              "0",
                              "",
                              "GetMerchantID"});
    // Under code 999 the card queries give 0 or -1 for a row that answered under the US settings.
    // GetMerchantID still gives its id and 1.
    for (const char* line :
         {"RetrieveCCInfo(5, \"\") = 0\n", "RetrieveCCTransStatus(5) = 0\n",
          "RetrieveCCAuthNumber(5, \"\") = -1\n", "RetrieveCCType(5) = -1\n",
          "GetLastCCNumForAcct(\"12\", \"\") = 0\n", "ViewCCTransaction(5, 0) = 0\n",
          "GetMerchantID(\"888877776666\") = 1\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

// Ids 21 and 22 share account "12". Record 21 is an approved sale, settled in batch 12 with manual
// settle 'y'. Record 22 is unauthorized "CaptureData" settled at serial 1 in batch 2000.
void AddCanadianSet() {
    for (const std::uint32_t id : {21u, 22u}) {
        testsupport::StoredSale::Canadian(id)
            .CanadianFields([id](BaseGLOBALTRANS_LIB& r) {
                r.DateCreated.SetSerial(kMarch2);
                // The padded entry mode, first name "Marc  " and "Approved   " are expected back
                // trimmed in RetrieveCCInfo's text.
                r.EntryMode = "MANUAL  ";
                r.Result.SetValue(0);
                r.ResultText = id == 21 ? "Approved   " : "";
                r.ManualSettle.SetValue(id == 21 ? 'y' : ' ');
            })
            .Account("12")
            .Code(id == 21 ? "Sale" : "CaptureData")
            .Card(kMc)
            .Holder("Marc  ", "Tremblay")
            .Expiry("1225")
            .Postal("H2X 1Y4")
            .Present('Y')
            .Approval(id == 21 ? "CA7788" : "")
            .Patient("Tremblay, Luc")
            .AuthAmount(id == 21 ? 4500 : 0)
            .Authorized(id == 21)
            .Settled(id == 21 ? kMarch5 : 1)
            .Batch(id == 21 ? 12 : 2000)
            .Merchant(59999)
            .Add();
    }
}

TEST_F(QueryExportsTest, CanadianAnswers) {
    // The country code is set before the records are written and queried, so the queries read the
    // Canadian records.
    SetCountry("124");
    Write(AddCanadianSet);
    const HostResult r = Run({"RetrieveCCInfo",        "21", "", "GetLastCCNumForAcct",   "12", "",
                              "RetrieveCCTransStatus", "21", "", "RetrieveCCAuthNumber",  "21", "",
                              "RetrieveCCType",        "21", "", "GetCardExpirationDate", "22", "",
                              "RetrieveCCAuthNumber",  "22"});
    // The settled date text comes from the same SYSDATE formatter, so the expectation follows its
    // format instead of a fixed string.
    const std::string settled = SYSDATE(kMarch5).Format(0).ToStd();
    // RetrieveCCInfo returns the id, 21. 4500 cents become "45.00", and the line ends with the
    // settled date text and batch "12". Type 2 is expected for this card, against 1 for the US
    // card. Capture-data record 22 gives its expiry but no auth number.
    for (const std::string& line : {
             "RetrieveCCInfo(21, \"Marc\nTremblay\n************0004\n1225\nH2X 1Y4\nSale\nY\n0\n"
             "MANUAL\nNO MAG DATA RETURNED\nTremblay, Luc\nApproved\n45.00\n" +
                 settled + "\n12\n\") = 21\n",
             std::string("GetLastCCNumForAcct(\"12\", \"Marc\nTremblay\n************0004\n"),
             std::string("RetrieveCCTransStatus(21) = 3\n"),
             std::string("RetrieveCCAuthNumber(21, \"CA7788\") = 1\n"),
             std::string("RetrieveCCType(21) = 2\n"),
             std::string("GetCardExpirationDate(22, \"1225\") = 1\n"),
             std::string("RetrieveCCAuthNumber(22, \"\") = 0\n"),
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    }
    // The full card number appears in neither stdout nor the log.
    EXPECT_EQ(r.out.find(kMc), std::string::npos);
    EXPECT_EQ(Log().find(kMc), std::string::npos);
}

// The view dialog's fields by the scripted user's record.
TEST_F(QueryExportsTest, TheTransactionViewShowsTheRecord) {
    // The script answers window 3168 three times with button 1, one for each view that opens (ids
    // 5, 8 and 6); ids 0 and 404 open none.
    Write(AddUsSet);
    testsupport::WriteFileBytes(
        PathOf("view.script"),
        "window #3168\nclick 1\nwindow #3168\nclick 1\nwindow #3168\nclick 1\n");
    std::vector<std::string> args = Call(
        {"ViewCCTransaction", "5", "0", "", "ViewCCTransaction", "8", "0", "", "ViewCCTransaction",
         "6", "0", "", "ViewCCTransaction", "0", "0", "", "ViewCCTransaction", "404", "0"});
    // Call adds no script by default, so it is put before the other arguments here.
    args.insert(args.begin(), {"--ui-script", PathOf("view.script")});
    const HostResult r = RunHost(scratch_, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("ViewCCTransaction(0, 0) = 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ViewCCTransaction(404, 0) = 0\n"), std::string::npos) << r.out;
    // Id 5 must not give 0; the exact success value is not checked.
    EXPECT_EQ(r.out.find("ViewCCTransaction(5, 0) = 0\n"), std::string::npos) << r.out;
    const std::string record = Record();
    // Field ids with the values shown in the dialog. Row 5 shows "12.34", a masked card, expiry
    // "12/25", "Not Settled" and batch "N/A". Row 8 shows "09/27" and "CAPTURE DATA". Row 6 shows
    // batch "7" and "Manually Settled".
    for (const char* fields : {
             "3010=\"12.34\" 3027=\"Jane\" 3024=\"Holloway\" 3020=\"************1111\" "
             "3029=\"12/25\" 3030=\"87101\" 3031=\"OK1234\" 3286=\"5\" 3137=\"Holloway, Sam\" "
             "3140=\"Practice\" 3139=\"12\"",
             "3170=\"Not Settled\" 3159=\"N/A\" 3161=\"APPROVED\" 3126=\"CHARGE/PURCHASE\" "
             "3288=\"No\" 3035=\"Was Authorization Offline? [0]\" 3148=\"Card Was Present? [0]\" "
             "3152=\"Manually Settled [0]\"",
             "3029=\"09/27\"",
             "3161=\"Not Authorized\" 3126=\"CAPTURE DATA\"",
             "3159=\"7\" 3161=\"APPROVED\" 3126=\"Manually Settled\"",
             "3152=\"Manually Settled [1]\"",
         }) {
        EXPECT_NE(record.find(fields), std::string::npos) << fields << "\n" << record;
    }
    // The dialog closes through button 1 with its title in the record.
    EXPECT_NE(record.find("closed 3168 1 \"Norvale Tollis Transaction\""), std::string::npos);
    const std::string log = Log();
    // Viewing writes the name, an amount with "$" and the patient to the log, but not the card.
    EXPECT_NE(log.find("\tViewed Transaction: Trans ID 5\r\n\t\tName: Jane Holloway\r\n\t\t"
                       "Amount: $12.34\r\n\t\tPat ID: Holloway, Sam\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Cannot have a Linked ID of 0 - ViewCCTrans\r\n"), std::string::npos);
    for (const std::string& text : {r.out, log, record})
        EXPECT_EQ(text.find(kVisa), std::string::npos);
}

}  // namespace
}  // namespace frametest
