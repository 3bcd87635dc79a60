// The card transaction exports of the real library, driven through
// tekra-host as the host drives them: a user keys a card into the dialog
// (the scripted user), the processor peers answer over the modem or HTTPS,
// the receipt goes to the print recorder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "QN_TEKRA/links/CardReader.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/devices/comports.h"
#include "platform/os/file.h"
#include "platform/os/registry.h"
#include "platform/printing/printing.h"
#include "tests/frame/card_host_fixture.h"
#include "tests/support/card_scan.h"
#include "tests/support/hostrun.h"
#include "tests/support/load_fixture.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

class CardExportsHostTest : public CardHostFixture {
  protected:
    // United States refunds over the modem, the processor answering
    // "REFUNDED", the refund vendor service listing Visa; initialised.
    void RefundOverTheModem() {
        UseModem();
        vendors_ = std::make_unique<testsupport::RefundVendorPeer>(Folder("vendors"));
        ASSERT_TRUE(vendors_->Ready());
        UseRefundVendors(*vendors_);
        refundModem_ = std::make_unique<testsupport::ModemPeer>(
            PathOf("host"), R"({"code": "00", "approval": "RF1234", "text": "REFUNDED"})");
        ASSERT_TRUE(refundModem_->Ready());
        KeepDesk();
        Initialise();
    }
    std::unique_ptr<testsupport::RefundVendorPeer> vendors_;
    std::unique_ptr<testsupport::ModemPeer> refundModem_;
};

// The CCInfo lines of a stored sale: masked number, code, response, amount.
void ExpectStoredSale(const std::string& info, const char* code, const char* response,
                      const char* amount) {
    EXPECT_NE(
        info.find("\"ANN\nHOLLOWAY\n************1111\n1229\n60601\n" + std::string(code) + "\n"),
        std::string::npos)
        << info;
    EXPECT_NE(info.find(std::string("\n") + response + "\nX\n"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("\n") + amount + "\n"), std::string::npos) << info;
}

TEST_F(CardExportsHostTest, ASaleOverTheModemIsApprovedStoredAndPrinted) {
    scratch_.checkLeaks = true;
    UseModem();
    testsupport::ModemPeer modem(PathOf("host"), kApproved);
    ASSERT_TRUE(modem.Ready());
    InitialiseAndStayOpen();
    const HostResult r =
        Run(SaleScript(), {Sale("4242", "1250"), Info("4242"), {"RetrieveCCAuthNumber", "4242"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "1250") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "RetrieveCCInfo"), "4242");
    ExpectStoredSale(r.out, "54", "00", "12.50");
    EXPECT_NE(r.out.find("RetrieveCCAuthNumber(4242, \"123456\") = 1"), std::string::npos);
    const std::vector<std::string> requests = Requests(modem);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("000154MX************1111|1229||***|"), std::string::npos)
        << requests[0];
    EXPECT_EQ(JobCount(), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("DoAuthorization Called \r\n"), std::string::npos);
    EXPECT_NE(log.find("DoAuthorizationLockAmount Called \r\n"), std::string::npos);
    EXPECT_NE(log.find("*-lDefaultAmount: 1250 \r\n*-lPayOffAmount: 0 \r\n"), std::string::npos);
    EXPECT_NE(log.find("*-p_strZipCode: 60601 \r\n*-bHideAuthLater: FALSE\r\n"), std::string::npos);
    EXPECT_NE(log.find("Authorization Zip Code: 60601"), std::string::npos);
    // The data folder's lister shows the stored sale, its number masked.
    const std::string listed = testsupport::ProgramOutput(
        {std::filesystem::path(testsupport::HostProgram()).parent_path().string() + "/tekra-cclist",
         Data()});
    EXPECT_EQ(listed, "4242\t54\t12.50\t12.50\t123456\t00\t************1111\n");
    // The practice address's street became the merchant's address.
    EXPECT_NE(log.find("Updating the Merchant Address: 1 Main St"), std::string::npos);
}

// The host's transaction list reaches the receipt the dialog prints (its
// treatment table, receipt option 2) with both name-and-address texts; the
// hide flag reaches the dialog (the user needs no batch check box here).
TEST_F(CardExportsHostTest, ASaleHandsTheTransactionListToItsReceipt) {
    UseModem();
    testsupport::ModemPeer modem(PathOf("host"), kApproved);
    ASSERT_TRUE(modem.Ready());
    receiptOption_ = "2";
    InitialiseAndStayOpen();
    std::vector<std::string> sale = Sale("4646", "6500");
    sale[8] = "Ann Holloway\tD1110\tProphylaxis adult\t\t65.00\t0.00\n";
    sale[11] = "1";
    const HostResult r = Run(SaleScript(), {sale});
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "6500") << r.out << r.err;
    EXPECT_NE(Log().find("*-bHideAuthLater: TRUE\r\n"), std::string::npos);
    ASSERT_EQ(JobCount(), 1);
    const std::string receipt =
        testsupport::ProgramOutput({"pdftotext", "-layout", Jobs() + "/job-1.pdf", "-"});
    for (const char* text :
         {"D1110", "Prophylaxis adult", "65.00", "Bright Smile Dental", "12 Elm Road"})
        EXPECT_NE(receipt.find(text), std::string::npos) << text << "\n" << receipt;
}

TEST_F(CardExportsHostTest, ASaleOverHttpsIsApproved) {
    scratch_.checkLeaks = true;
    testsupport::ProcessorPeer processor(PathOf("host"), kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDesk();
    Initialise();
    const HostResult r = Run(SaleScript(), {Sale("5150", "2000"), Info("5150")});
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "2000") << r.out << r.err;
    ExpectStoredSale(r.out, "54", "00", "20.00");
    ASSERT_EQ(Requests(processor).size(), 1u);
    EXPECT_EQ(JobCount(), 1);
    // The void goes over HTTPS too, without a window.
    const HostResult v =
        Run("window \"Print\"\nenter\n",
            {{"ReverseTransaction", "5150", kPatientAddress, kPracticeAddress}, Info("5150")});
    EXPECT_EQ(ResultOf(v.out, "ReverseTransaction"), "2000") << v.out << v.err;
    ExpectStoredSale(v.out, "5A", "XX", "20.00");
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("59@X************1111|1229||"), std::string::npos) << requests[1];
    EXPECT_EQ(JobCount(), 2);
}

// A sale made in the dialog is let go as soon as it is stored: another
// workstation reverses it while this program still runs (SIGKILL ends it).
TEST_F(CardExportsHostTest, ASaleMadeHereIsReversedElsewhereWhileThisProgramRuns) {
    testsupport::ProcessorPeer processor(PathOf("host"), kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    const testsupport::RunningHost here =
        Start(SaleScript() + "window \"No such window\"\nclick 1\n",
              {Sale("5160", "2000"), {"ShowPendingAuthDialog", "0"}});
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        bool stored = false;
        Write([&] {
            tekra::CountryRecord record(0);
            stored = record.FindLinked(5160) && record.Us()->bAuthorized.Value();
        });
        return stored;
    }));
    const HostResult there =
        Run("window \"Print\"\nenter\n",
            {{"ReverseTransaction", "5160", kPatientAddress, kPracticeAddress}});
    ::kill(here.pid, SIGKILL);
    Finish(here);
    EXPECT_EQ(ResultOf(there.out, "ReverseTransaction"), "2000") << there.out << there.err;
    EXPECT_EQ(Requests(processor).size(), 2u);
}

// "85" (Card OK) is an approval of the amount the answer carries, else of
// the amount requested: stored and returned at 12.50, never at 0.00.
TEST_F(CardExportsHostTest, CardOkIsStoredAndReturnedAtTheRequestedAmount) {
    UseModem();
    testsupport::ModemPeer modem(PathOf("host"),
                                 R"({"code": "85", "approval": "123456", "text": "CARD OK"})");
    ASSERT_TRUE(modem.Ready());
    InitialiseAndStayOpen();
    const HostResult r = Run(SaleScript(), {Sale("4285", "1250"), Info("4285")});
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "1250") << r.out << r.err;
    ExpectStoredSale(r.out, "54", "85", "12.50");
}

// After a decline the receptionist keys the card again and submits: the
// second answer approves the sale.
TEST_F(CardExportsHostTest, AfterADeclineTheCardCanBeKeyedAgainAndSubmitted) {
    testsupport::ProcessorPeer processor(
        PathOf("host"), R"({"code": "00", "approval": "123456", "text": "APPROVED",)"
                        R"( "posts": [{"code": "05", "text": "DECLINED"}, {}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    InitialiseAndStayOpen();
    const HostResult r = Run(KeyCard() + "click 3003\ntype 3020 \"" + kVisa +
                                 "\"\ntype 3033 \"123\"\nclick 3003\nclick 1\n",
                             {Sale("4305", "1250"), Info("4305")});
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "1250") << r.out << r.err;
    EXPECT_EQ(Requests(processor).size(), 2u);
    ExpectStoredSale(r.out, "54", "00", "12.50");
}

// A reversal looks at the settled date first: an off-line sale settled
// yesterday and a card on file are left as they are, and nothing is sent.
TEST_F(CardExportsHostTest, AReversalLeavesASettledOffLineSaleAndACardOnFileAlone) {
    UseModem();
    testsupport::ModemPeer modem(PathOf("host"), kApproved);
    ASSERT_TRUE(modem.Ready());
    KeepDesk();
    Initialise();
    const std::uint16_t yesterday =
        static_cast<std::uint16_t>(tekra::SYSDATE::Today().Serial() - 1);
    Write([&] {
        AddUs(61, kVisa, 2500);
        AddUs(62, kVisa, 0, true);
        using namespace tekra;
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        for (std::uint32_t id : {61u, 62u}) {
            BaseVISANETTRANS_LIB r(file);
            ASSERT_GT(r.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), false, {id}), 0);
            r.IsOffLine.SetValue(true);
            if (id == 61) {
                r.DateSettled.SetSerial(yesterday);
                r.wBatchNum.SetValue(7);
            }
            ASSERT_EQ(r.Update(), 1);
            r.UnlockRecord();
        }
    });
    const HostResult r = Run("window box\nanswer ok\nwindow box\nanswer ok\n",
                             {{"ReverseTransaction", "61", kPatientAddress, kPracticeAddress},
                              {"ReverseTransaction", "62", kPatientAddress, kPracticeAddress}});
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction"), "0") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction", 2), "0") << r.out << r.err;
    EXPECT_EQ(r.err.find("offline transaction"), std::string::npos) << r.err;
    EXPECT_TRUE(Requests(modem).empty());
    Write([&] {
        using namespace tekra;
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        const struct {
            std::uint32_t id;
            std::uint16_t settled, batch;
        } expected[] = {{61, yesterday, 7}, {62, 1, 2000}};
        for (const auto& e : expected) {
            BaseVISANETTRANS_LIB r(file);
            ASSERT_GT(r.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {e.id}), 0);
            EXPECT_EQ(r.DateSettled.Serial(), e.settled) << e.id;
            EXPECT_EQ(r.wBatchNum.Value(), e.batch) << e.id;
            EXPECT_STREQ(r.Code.GetText(), "54") << e.id;
        }
    });
}

// A decline, a link that cannot dial and an existing linked id give 0 and
// store nothing new.
TEST_F(CardExportsHostTest, DeclinesLinkFaultsAndTakenIdsGiveZero) {
    UseModem();
    {
        testsupport::ModemPeer modem(Folder("decline"), R"({"code": "05", "text": "DECLINED"})");
        ASSERT_TRUE(modem.Ready());
        KeepDesk();
        Initialise();
        // The user waits for the answer before Cancel (a Cancel while the
        // call is up hangs up on a request that may be charged): the card
        // fields are usable again once the decline is shown.
        const HostResult r = Run(KeyCard() + "click 3003\npoint 3024\nclick 2\n",
                                 {Sale("301", "1250"), Info("301")});
        EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "0") << r.out << r.err;
        EXPECT_EQ(ResultOf(r.out, "RetrieveCCInfo"), "0");
        EXPECT_NE(Log().find("05"), std::string::npos);
    }
    // No modem answers on the port now.
    platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, platform::kModemKey, "Port");
    const HostResult fault = Run(KeyCard() + "click 3003\n", {Sale("302", "1250"), Info("302")});
    EXPECT_EQ(ResultOf(fault.out, "DoAuthorization"), "0") << fault.out << fault.err;
    EXPECT_EQ(ResultOf(fault.out, "RetrieveCCInfo"), "0");

    // A linked id that has a record: the question, answered No.
    testsupport::ModemPeer modem(Folder("taken"), kApproved);
    ASSERT_TRUE(modem.Ready());
    const HostResult first = Run(SaleScript(), {Sale("303", "1250")});
    EXPECT_EQ(ResultOf(first.out, "DoAuthorization"), "1250") << first.err;
    const HostResult again = Run("window box\nanswer no\n", {Sale("303", "900")});
    EXPECT_EQ(ResultOf(again.out, "DoAuthorization"), "0");
    EXPECT_NE(again.err.find("Credit Card Transaction already added! Do you want to view it now?"),
              std::string::npos)
        << again.err;
    EXPECT_NE(Log().find("DoAuthorization: Transaction Existis with ID: 303"), std::string::npos);
    EXPECT_EQ(Requests(modem).size(), 1u);
}

// A dialog sale whose line drops after its request went out may be
// charged: it is never dialled again, and the user is told that the host
// did not answer, never that it could not be reached.
TEST_F(CardExportsHostTest, ADialogSaleCutAfterItsRequestIsNeverSentAgain) {
    UseModem();
    testsupport::ModemPeer modem(Folder("cut"), R"({"no_carrier_mid": true})");
    ASSERT_TRUE(modem.Ready());
    InitialiseAndStayOpen();
    const HostResult r =
        Run(KeyCard() +
                "click 3003\nwindow box\nanswer ok\nwindow box\nanswer ok\nwindow #3001\nclick 2\n",
            {Sale("311", "1250"), Info("311")});
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("box: Norvale Tollis: VisaNet failed to respond to transaction request."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("unavailable"), std::string::npos) << r.err;
    // The user is told the card may have been charged, and the log says so.
    EXPECT_NE(r.err.find("box: Norvale Tollis: This transaction was sent to the bank and no answer "
                         "came: the card may have been charged."),
              std::string::npos)
        << r.err;
    EXPECT_NE(Log().find("LinkedTrans- 311 was sent and no answer came"), std::string::npos);
    EXPECT_EQ(Requests(modem).size(), 1u);
}

// A dialog sale over HTTPS whose connection closes after the post may be
// charged (in Canada the next CaptureAll would deposit it): the user is told
// so, the log says so, and the host's retry of the same sale sends nothing.
TEST_F(CardExportsHostTest, ADialogSaleOverHttpsWithoutAnAnswerIsNeverSentAgain) {
    struct Case {
        const char* name;
        bool canada;
        const char* linked;
    };
    const Case cases[] = {{"us", false, "321"}, {"canada", true, "322"}};
    // One processor for both countries, started over for each.
    testsupport::ProcessorPeer processor(Folder("processor"), R"({"restart_on_change": true})");
    ASSERT_TRUE(processor.Ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processor.NextCase(R"({"answer": "close", "user": "tollis", "password": "gw-secret"})");
        if (c.canada) {
            Write([&] { UseCanadianGateway(processor.Host()); });
        } else {
            UseProcessor(processor);
            KeepDesk();
            Initialise();
        }
        std::string keyCard = KeyCard();
        if (c.canada) keyCard.replace(keyCard.find("60601"), 5, "K1A0B1");
        const std::string charged =
            "This transaction was sent to the bank and no answer came: the card may have been "
            "charged.";
        const HostResult r =
            Run(keyCard + "click 3003\nwindow box\nanswer ok\n", {Sale(c.linked, "1250")});
        // The host is told the sale may be charged, never that nothing was;
        // the transport's words go to the log, not to a box.
        EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "-1") << r.out << r.err;
        EXPECT_EQ(r.err.find("Empty reply from server"), std::string::npos) << r.err;
        EXPECT_NE(Log().find("Empty reply from server"), std::string::npos);
        EXPECT_NE(r.err.find(charged), std::string::npos) << r.err;
        EXPECT_NE(
            Log().find("LinkedTrans- " + std::string(c.linked) + " was sent and no answer came"),
            std::string::npos);
        // The host tries the same sale again: it is refused before the
        // dialog opens, with the reason.
        const HostResult again = Run("window box\nanswer ok\n", {Sale(c.linked, "1250")});
        EXPECT_EQ(ResultOf(again.out, "DoAuthorization"), "-1") << again.out << again.err;
        EXPECT_NE(again.err.find("this sale may already be charged: check with the bank first"),
                  std::string::npos)
            << again.err;
        EXPECT_EQ(Requests(processor).size(), 1u);
    }
}

// Arguments the exports refuse: a linked id of 0, a negative amount, a
// CCInfo string without its cardholder code. Nothing is stored or sent.
TEST_F(CardExportsHostTest, BadArgumentsAreRefusedWithTheirLines) {
    InitialiseAndStayOpen();
    const std::string info = "ANN\nHOLLOWAY\n************1111\n1229\n60601\n54\n\n00\nX\n";
    const HostResult r =
        Run("", {Sale("0", "1250"),
                 Sale("77", "-5"),
                 {"DoRefund", "500", "HOL01", "59999", "0", "Ann", "", "", "", ""},
                 {"ReverseTransaction", "0", "@null", "@null"},
                 {"CreateRefund", "88", "500", info, "HOL01", "59999", "77", "Ann", "0", "", ""},
                 {"ProcessSilentAuthorization", "89", "500", "a\nb\nc\nd\ne\nf\ng\n", "HOL01",
                  "59999", "77", "Ann", ""},
                 {"ProcessSilentAuthorization", "90", "500", "a\nb\nc\nd\ne\nf\ng\nh\ni", "HOL01",
                  "59999", "77", "Ann", ""}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"DoAuthorization", "DoRefund", "ReverseTransaction", "CreateRefund"})
        EXPECT_EQ(ResultOf(r.out, name), "0") << name << r.out;
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization", 2), "0");
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthorization"), "0");
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthorization", 2), "0");
    const std::string log = Log();
    for (const char* line : {
             "Cannot have a LinkedTransID of 0 - Authorization",
             "DoAuthorizationLockAmount refused: amount -5 is below 0",
             "Cannot have a LinkedTransID of 0 - Refund",
             "Cannot have a Linked ID of 0 - ReverseTransaction",
             "Invalid Cardholder ID Code: \r\n",
             "***** FAILED TO ADD BATCH REFUND *****",
             "The CC Info String was invalid and does not contain all the information required: 7",
             "The CC Info String is not formated correctly: "
             "*\r\n*\r\n*\r\n#\r\n#\r\nf\r\ng\r\nh\r\ni\r\n",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The CCInfo string goes to the log masked.
    EXPECT_NE(log.find("p_strCCInfo: \"***\r\n********\r\n************1111\r\n####\r\n#####\r\n54"),
              std::string::npos)
        << log;
    EXPECT_TRUE(r.err.find("box:") == std::string::npos) << r.err;
}

// Card data the host put in any line of a CCInfo string, or after its last
// line feed, reaches the log through none of the exports that log the
// string: the refund's parameter line, the silent sale's refusal of a string
// that does not end with a line feed, and RetrieveCCInfo's old buffer.
TEST_F(CardExportsHostTest, CardDataInAnyCCInfoLineStaysOutOfTheLog) {
    Initialise();
    const std::vector<std::string> base = {
        "ANN", "HOLLOWAY", "************1111",     "1229",          "60601",    "54",    "N",
        "00",  "X",        "NO MAG DATA RETURNED", "Holloway, Sam", "APPROVED", "12.34", "        ",
        "0"};
    constexpr char kCode[] = "7319";
    const std::vector<std::string> planted = {
        "%B4111111111111111^HOLLOWAY/ANN^30121010000000000000?",
        ";5500000000000004=30121010000000000?",
        "3782 822463 10005",
        kCode,
    };
    std::vector<std::string> args = InitCall();
    int strings = 0;
    for (std::size_t line = 1; line <= base.size() + 1; ++line) {
        for (const std::string& data : planted) {
            std::string info;
            for (std::size_t n = 1; n <= base.size(); ++n)
                info += (n == line ? data : base[n - 1]) + "\n";
            const bool after = line > base.size();
            if (after) info += data;
            const std::string id = std::to_string(900 + ++strings);
            for (const std::vector<std::string>& call : std::vector<std::vector<std::string>>{
                     {"CreateRefund", id, "500", info, "HOL01", "59999", "77", "", "0", "", ""},
                     {"ProcessSilentAuthorization", id, "500", after ? info : info + "x", "HOL01",
                      "59999", "77", "Ann", ""},
                     {"RetrieveCCInfo", "404", "@buffer:" + info}}) {
                args.push_back("--");
                args.insert(args.end(), call.begin(), call.end());
            }
        }
    }
    const HostResult r = testsupport::RunHost(scratch_, args);
    ASSERT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
    const std::string log = Log();
    auto count = [&log](const std::string& part) {
        int found = 0;
        for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("p_strCCInfo: \""), strings);
    EXPECT_EQ(count("The CC Info String is not formated correctly: "), strings);
    EXPECT_EQ(count("RetrieveCCInfo Params:"), strings);
    EXPECT_TRUE(testsupport::HoldsNoCardData(log, {kCode}));
    // What is no card data stays readable.
    EXPECT_NE(log.find("\r\n54\r\nN\r\n00\r\nX\r\nNO MAG DATA RETURNED\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nAPPROVED\r\n12.34\r\n        \r\n0\r\n"), std::string::npos);
}

TEST_F(CardExportsHostTest, AVoidOverTheModemReversesTheSaleAndPrintsItsReceipt) {
    scratch_.checkLeaks = true;
    UseModem();
    testsupport::ModemPeer modem(PathOf("host"), kApproved);
    ASSERT_TRUE(modem.Ready());
    KeepDeskWithRecords();
    Initialise();
    ASSERT_EQ(ResultOf(Run(SaleScript(), {Sale("4242", "1250")}).out, "DoAuthorization"), "1250");
    const HostResult r =
        Run("window \"Print\"\nenter\nwindow box\nanswer ok\nwindow box\nanswer ok\n",
            {{"ReverseTransaction", "4242", kPatientAddress, "@null"},
             Info("4242"),
             {"ReverseTransaction", "4242", kPatientAddress, kPracticeAddress},
             {"ReverseTransaction", "999", kPatientAddress, "@null"}});
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction"), "1250") << r.out << r.err;
    ExpectStoredSale(r.out, "5A", "XX", "12.50");
    // Once reversed it cannot be reversed again; an unknown id is named.
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction", 2), "0");
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction", 3), "0");
    EXPECT_NE(r.err.find("Transaction already Reversed, cannot proceed."), std::string::npos);
    EXPECT_NE(r.err.find("Transaction 999 not found. Verify the id is correct"), std::string::npos);
    const std::vector<std::string> requests = Requests(modem);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("59@X************1111|1229||"), std::string::npos) << requests[1];
    EXPECT_EQ(JobCount(), 2);
    EXPECT_NE(Log().find("Transaction reversed.  Authorization Code 123456 is no longer valid."),
              std::string::npos);
    // The void showed no window: the user saw the print dialog and the boxes.
    const std::string record = testsupport::ReadFileBytes(lastRecord_);
    EXPECT_NE(record.find("printdialog"), std::string::npos) << record;
    EXPECT_EQ(record.find("opened"), std::string::npos) << record;
}

// Another workstation holds the sale's record: the void (and the deletion,
// which voids first) sends nothing and gives 0, the sale stays as it was;
// once the record is free the same call voids it once.
TEST_F(CardExportsHostTest, AVoidOfASaleHeldByAnotherWorkstationIsSentOnlyOnceItIsFree) {
    UseModem();
    testsupport::ModemPeer modem(PathOf("host"), kApproved);
    ASSERT_TRUE(modem.Ready());
    KeepDesk();
    Initialise();
    ASSERT_EQ(ResultOf(Run(SaleScript(), {Sale("4243", "1250")}).out, "DoAuthorization"), "1250");
    Write([&] {
        using namespace tekra;
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        BaseVISANETTRANS_LIB held(file);
        ASSERT_GT(held.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), false, {4243u}), 0);
        ASSERT_EQ(held.LockHeld(), 1);
        const HostResult r =
            Run("", {{"ReverseTransaction", "4243", kPatientAddress, "@null"},
                     {"DeleteCCTrans", "4243", "Ann Holloway", kPatientAddress, kPracticeAddress},
                     Info("4243")});
        EXPECT_EQ(ResultOf(r.out, "ReverseTransaction"), "0") << r.out << r.err;
        EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "0") << r.out << r.err;
        ExpectStoredSale(r.out, "54", "00", "12.50");
        held.UnlockRecord();
    });
    EXPECT_EQ(Requests(modem).size(), 1u) << "the void was sent while the record was held";
    EXPECT_NE(Log().find("Cannot lock VisaNet file LinkedTrans- 4243"), std::string::npos);
    const HostResult again =
        Run("window \"Print\"\nenter\n",
            {{"ReverseTransaction", "4243", kPatientAddress, "@null"}, Info("4243")});
    EXPECT_EQ(ResultOf(again.out, "ReverseTransaction"), "1250") << again.out << again.err;
    ExpectStoredSale(again.out, "5A", "XX", "12.50");
    EXPECT_EQ(Requests(modem).size(), 2u);
}

// A United States sale approved for less than asked, with the merchant's
// PartialAuths off: the user is told and the grant is reversed at once.
TEST_F(CardExportsHostTest, APartialApprovalIsReversedAndGivesZero) {
    UseModem();
    testsupport::ModemPeer modem(PathOf("host"), kPartial);
    ASSERT_TRUE(modem.Ready());
    InitialiseAndStayOpen();
    const HostResult r =
        Run(KeyCard() +
                "check 3154 0\nclick 3003\nclick 1\nwindow box \"Partial Authorization "
                "Notice\"\nanswer ok\nwindow \"Print\"\nenter\n",
            {Sale("4343", "1250"), Info("4343")});
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "0") << r.out << r.err;
    ExpectStoredSale(r.out, "5A", "XX", "7.50");
    EXPECT_NE(r.err.find("box: Partial Authorization Notice: You have requested an authorization "
                         "for $12.50 However only $7.50 is available for authorization. "
                         "Reversing the partial amount."),
              std::string::npos)
        << r.err;
    EXPECT_NE(Log().find("Reversal for $7.50 Successful"), std::string::npos);
    EXPECT_EQ(Requests(modem).size(), 2u);
}

// A refund through the dialog: the user keys the card and lowers the amount;
// the approved refund is stored as "CR" with the amount the user gave.
TEST_F(CardExportsHostTest, ARefundThroughTheDialogStoresTheAmountTheUserGave) {
    scratch_.checkLeaks = true;
    UseModem();
    testsupport::RefundVendorPeer vendors(Folder("vendors"));
    ASSERT_TRUE(vendors.Ready());
    UseRefundVendors(vendors);
    testsupport::ModemPeer modem(PathOf("host"), kApproved);
    ASSERT_TRUE(modem.Ready());
    InitialiseAndStayOpen();
    const std::string keyCard =
        std::string("window #3001\ntype 3024 \"HOLLOWAY\"\ntype 3027 \"ANN\"\n") + "type 3020 \"" +
        kVisa + "\"\ntype 3029 \"1229\"\n" + "type 3030 \"60601\"\n";
    const HostResult r = Run(keyCard + "type 3010 \"4.00\"\ncheck 3154 0\nclick 3003\nclick 1\n",
                             {{"DoRefund", "500", "HOL01", "59999", "4444", "Ann Holloway",
                               kPatientAddress, "", kPracticeAddress, "60601"},
                              Info("4444")});
    EXPECT_EQ(ResultOf(r.out, "DoRefund"), "400") << r.out << r.err;
    ExpectStoredSale(r.out, "CR", "00", "4.00");
    const std::vector<std::string> requests = Requests(modem);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("0001CR"), std::string::npos) << requests[0];
    // DoRefund writes no call line of its own.
    EXPECT_EQ(Log().find("DoRefund Called"), std::string::npos);
}

// A queued refund of a stored charge: a brand the refund vendor service
// lists is refunded online first; one it does not list is stored off-line;
// without the service nothing is stored.
TEST_F(CardExportsHostTest, CreateRefundFollowsTheRefundVendorList) {
    ASSERT_NO_FATAL_FAILURE(RefundOverTheModem());
    testsupport::ModemPeer& modem = *refundModem_;
    Write([] {
        AddUs(601, "4111111111111111", 2500);
        AddUs(602, "5500000000000004", 3000);
    });
    const std::string info = "ANN\nHOLLOWAY\n************1111\n1229\n60601\n54\nM\n00\nX\n";
    const HostResult r = Run("window \"Print\"\nenter\nwindow \"Print\"\nenter\n",
                             {{"CreateRefund", "701", "1500", info, "HOL01", "59999", "601", "",
                               "0", kPatientAddress, kPracticeAddress},
                              Info("701"),
                              {"CreateRefund", "702", "1000", info, "HOL01", "59999", "602",
                               "Sam Holloway", "0", kPatientAddress, kPracticeAddress},
                              Info("702")});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "1") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "CreateRefund", 2), "1") << r.out << r.err;
    // Visa is listed: refunded online, the refund keeps the answer's text.
    EXPECT_NE(
        r.out.find("RetrieveCCInfo(701, \"ANN\nHOLLOWAY\n************1111\n1229\n60601\nCR\n"),
        std::string::npos);
    EXPECT_NE(r.out.find("NO MAG DATA RETURNED\n\nREFUNDED\n15.00\n"), std::string::npos) << r.out;
    // Mastercard is not: stored off-line without a call.
    EXPECT_NE(r.out.find("RetrieveCCInfo(702, \"ANN\nHOLLOWAY\n************0004\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Sam Holloway\n\n10.00\n"), std::string::npos) << r.out;
    const std::vector<std::string> requests = Requests(modem);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("0003CR@X************1111|1229||*****|"), std::string::npos)
        << requests[0];
    // It names the charge by the charge's approval code, date, time and
    // reference (the strict peer declines a refund without them).
    const std::string today = [] {
        const tekra::DateParts parts = tekra::DateParts::FromSysDate(tekra::SYSDATE::Today());
        char text[16];
        std::snprintf(text, sizeof text, "%02u%02u%02u", parts.month % 100u, parts.day % 100u,
                      parts.year % 100u);
        return std::string(text);
    }();
    EXPECT_NE(requests[0].find("|123456" + today + "101500123456789012|"), std::string::npos)
        << requests[0];
    EXPECT_EQ(JobCount(), 2);
    const std::string log = Log();
    EXPECT_NE(log.find("***** Added BATCH REFUND Transaction Id: 701"), std::string::npos);
    EXPECT_NE(log.find("***** Added BATCH REFUND Transaction Id: 702"), std::string::npos);

    // The off-line refund record cannot be voided: it is taken out of
    // settlement instead.
    const HostResult voided =
        Run("window box\nanswer ok\n", {{"ReverseTransaction", "702", kPatientAddress, "@null"}});
    EXPECT_EQ(ResultOf(voided.out, "ReverseTransaction"), "0") << voided.out << voided.err;
    EXPECT_NE(voided.err.find("box: Norvale Tollis: This was an offline transaction."),
              std::string::npos)
        << voided.err;
    EXPECT_EQ(Requests(modem).size(), 1u);

    // The service is down: nothing is stored.
    UseRefundVendors("https://127.0.0.1:1/none");
    const HostResult down = Run("", {{"CreateRefund", "703", "1000", info, "HOL01", "59999", "601",
                                      "", "0", kPatientAddress, kPracticeAddress},
                                     {"RetrieveCCTransStatus", "703"}});
    EXPECT_EQ(ResultOf(down.out, "CreateRefund"), "0") << down.out << down.err;
    EXPECT_EQ(ResultOf(down.out, "RetrieveCCTransStatus"), "0");
    EXPECT_NE(Log().find("***** FAILED TO connect to Web Refund Service*******"),
              std::string::npos);
}

// A refund whose answer never came (the modem silent after the request,
// the Canadian gateway closing after the Return) may be on the card: the
// user is told so, the host hears -1, and neither the host's retry of the
// same refund nor a new refund of the same charge sends anything.
TEST_F(CardExportsHostTest, ARefundWithoutAnAnswerIsNeverSentAgain) {
    auto vendors = std::make_unique<testsupport::RefundVendorPeer>(Folder("vendors"));
    ASSERT_TRUE(vendors->Ready());
    UseRefundVendors(*vendors);
    testsupport::ModemPeer modem(Folder("modem"), R"({"silent_after_request": true})");
    ASSERT_TRUE(modem.Ready());
    std::unique_ptr<testsupport::ProcessorPeer> gateway;
    UseModem();
    KeepDesk();
    Initialise();
    // The modem's wait for the answer that will not come: one second.
    std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
    const auto at = practice.find("Timer2A=");
    ASSERT_NE(at, std::string::npos);
    practice.replace(at, practice.find('\r', at) - at, "Timer2A=1");
    testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
    struct Case {
        const char* name;
        bool canada;
        const char* refund;
        const char* charge;
    };
    const Case cases[] = {{"modem", false, "711", "611"}, {"gateway", true, "721", "621"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.canada) {
            // One peer at a time: the trust store names the CA of the last
            // one (the gateway's refund asks no vendor list).
            vendors.reset();
            gateway = std::make_unique<testsupport::ProcessorPeer>(
                Folder("gateway"),
                R"({"answer": "close", "user": "tollis", "password": "gw-secret"})");
            ASSERT_TRUE(gateway->Ready());
            platform::RegDeleteValue(platform::HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA",
                                     "OnlineEnabled");
            Write([&] {
                UseCanadianGateway(gateway->Host());
                GatewayCharge(621, 6262).Add();
            });
        } else {
            Write([] { AddUs(611, "4111111111111111", 2500); });
        }
        const std::string info = std::string("ANN\nHOLLOWAY\n************1111\n1229\n") +
                                 (c.canada ? "K1A0B1\nSale" : "60601\n54") + "\nM\n00\nX\n";
        const std::vector<std::string> refund = {
            "CreateRefund",  c.refund,        "1500", info, "HOL01", "59999", c.charge, "", "0",
            kPatientAddress, kPracticeAddress};
        const HostResult r = Run("window box\nanswer ok\nwindow box\nanswer ok\n", {refund});
        EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "-1") << r.out << r.err;
        EXPECT_NE(r.err.find("the card may have been credited"), std::string::npos) << r.err;
        std::vector<std::string> another = refund;
        another[1] = std::to_string(std::stoul(c.refund) + 1);
        const HostResult again =
            Run("window box\nanswer ok\nwindow box\nanswer ok\n", {refund, another});
        EXPECT_EQ(ResultOf(again.out, "CreateRefund"), "-1") << again.out << again.err;
        EXPECT_EQ(ResultOf(again.out, "CreateRefund", 2), "0") << again.out << again.err;
        EXPECT_NE(again.err.find("A refund of this sale went to the bank and no answer came"),
                  std::string::npos)
            << again.err;
        EXPECT_EQ(
            Requests(c.canada ? static_cast<testsupport::CheckedPeer&>(*gateway) : modem).size(),
            1u);
    }
}

// What was never charged is never refunded: a refund of a declined or
// queued United States sale is refused with its reason and sends nothing.
// A refund is not a charge either: one naming an earlier (settled)
// Canadian Return as its charge is refused, and the card is credited once.
TEST_F(CardExportsHostTest, NothingIsRefundedThatWasNeverCharged) {
    ASSERT_NO_FATAL_FAILURE(RefundOverTheModem());
    testsupport::ModemPeer& modem = *refundModem_;
    Write([] {
        AddUs(631, "4111111111111111", 2500);
        AddUs(632, "4111111111111111", 2600);
        tekra::CountryRecord r(0);
        ASSERT_TRUE(r.FindLinked(631));
        ASSERT_EQ(r.Record().LockRecord(), 1);
        r.Us()->bAuthorized.SetValue(false);
        r.Us()->strResponseText = "DECLINED";
        ASSERT_EQ(r.Record().Update(), 1);
        r.Record().UnlockRecord();
        ASSERT_TRUE(r.FindLinked(632));
        ASSERT_EQ(r.Record().LockRecord(), 1);
        r.Us()->bAuthorized.SetValue(false);
        ASSERT_EQ(r.Record().Update(), 1);
        r.Record().UnlockRecord();
    });
    const std::string info = "ANN\nHOLLOWAY\n************1111\n1229\n60601\n54\nM\n00\nX\n";
    const HostResult r = Run("window box\nanswer ok\nwindow box\nanswer ok\n",
                             {{"CreateRefund", "731", "1500", info, "HOL01", "59999", "631", "",
                               "0", kPatientAddress, kPracticeAddress},
                              {"CreateRefund", "732", "1500", info, "HOL01", "59999", "632", "",
                               "0", kPatientAddress, kPracticeAddress},
                              {"RetrieveCCTransStatus", "731"}});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "0") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "CreateRefund", 2), "0") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "RetrieveCCTransStatus"), "0");
    EXPECT_NE(r.err.find("box: Norvale Tollis: This sale was never charged: there is nothing to "
                         "take back."),
              std::string::npos)
        << r.err;
    EXPECT_NE(Log().find("refund of LinkedTrans- 631 refused (declined)"), std::string::npos);
    EXPECT_NE(Log().find("refund of LinkedTrans- 632 refused (queued)"), std::string::npos);
    EXPECT_TRUE(Requests(modem).empty());
}

TEST_F(CardExportsHostTest, ACanadianReturnIsNeverRefundedAsACharge) {
    testsupport::ProcessorPeer processor(Folder("gateway"), kGatewayLogin);
    ASSERT_TRUE(processor.Ready());
    KeepDesk();
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        GatewayCharge(81, 8181).Add();
    });
    const std::string info = "ANN\nHOLLOWAY\n************1111\n1229\nK1A0B1\nSale\nM\n0\nMANUAL\n";
    const HostResult r =
        Run("window box\nanswer ok\n", {{"CreateRefund", "82", "2500", info, "HOL01", "59999", "81",
                                         "", "0", kPatientAddress, kPracticeAddress},
                                        {"CreateRefund", "83", "2500", info, "HOL01", "59999", "82",
                                         "", "0", kPatientAddress, kPracticeAddress},
                                        {"RetrieveCCTransStatus", "83"}});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "1") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "CreateRefund", 2), "0") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "RetrieveCCTransStatus"), "0");
    EXPECT_NE(r.err.find("box: Norvale Tollis: This is a refund, not a sale."), std::string::npos)
        << r.err;
    EXPECT_NE(Log().find("refund of LinkedTrans- 82 refused (refund credited)"), std::string::npos);
    const std::vector<std::string> forms = processor.Forms();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "TransType"), "Return");
}

// A card on file charged without a window: approved, declined (the new
// sale goes again) and approved in part (reversed at once).
TEST_F(CardExportsHostTest, SilentChargesOfACardOnFile) {
    scratch_.checkLeaks = true;
    UseModem();
    InitialiseAndStayOpen();
    Write([] { AddUs(800, "4111111111111111", 0, true); });
    const std::string info =
        "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
    struct Case {
        const char* id;
        const char* script;
        const char* result;
        const char* stored;  // the sale's CCInfo lines 6-9, or null: no record
        const char* user;    // a receipt is printed only for a stored sale
    };
    const Case cases[] = {
        {"801", kApproved, "1800", "56\nN\n00\nX\n", "window \"Print\"\nenter\n"},
        {"802", R"({"code": "05", "text": "DECLINED"})", "0", nullptr, ""},
        {"803", kPartial, "0", "5A\nN\nXX\nX\n", "window \"Print\"\nenter\n"},
    };
    // The program that initialised the folder takes the cases one after
    // another, and one modem answers them, each with its case's script.
    testsupport::ModemPeer modem(Folder("silent"), R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        modem.NextCase(c.script);
        const HostResult r = Call(c.user, {{"ProcessSilentAuthorization", c.id, "1800", info,
                                            "HOL01", "59999", "800", "", "ignored"},
                                           Info(c.id),
                                           Info("800")});
        EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthorization"), c.result) << r.out << r.err;
        if (c.stored != nullptr) {
            EXPECT_NE(r.out.find(std::string("60601\n") + c.stored), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(ResultOf(r.out, "RetrieveCCInfo"), "0");
        }
        // The card on file is marked "CD", 'N', 'X'.
        EXPECT_NE(r.out.find("60601\nCD\nN\n00\nX\n"), std::string::npos) << r.out;
        EXPECT_FALSE(Requests(modem).empty());
    }
    CloseDesk();
    const std::string log = Log();
    EXPECT_NE(log.find("ProcessSilentAuthorization Called"), std::string::npos);
    EXPECT_NE(log.find("Amount: $18.00"), std::string::npos);
    EXPECT_NE(log.find("***** Silent Authorization failed *****\r\nLinkedTransId :802"),
              std::string::npos);
    EXPECT_NE(log.find("Reversal for 750 Successful"), std::string::npos);
}

// A declined silent sale is never left queued for a batch run to charge:
// its new record stays locked from its add until it is removed, so that a
// workstation that takes any queued record as soon as it can (as a batch
// run does) never gets it, and the host's 0 holds.
TEST_F(CardExportsHostTest, ADeclinedSilentSaleIsNeverLeftQueued) {
    testsupport::ProcessorPeer processor(PathOf("host"), R"({"code": "05", "text": "DECLINED"})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    Write([] { AddUs(800, "4111111111111111", 0, true); });
    const std::string info =
        "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
    const testsupport::RunningHost host =
        Start("", {{"ProcessSilentAuthorization", "804", "1800", info, "HOL01", "59999", "800", "",
                    "ignored"}});
    bool taken = false;
    HostResult r;
    Write([&] {
        using namespace tekra;
        testsupport::ShortLockPauses pauses;
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        const IndexDefinition& index = *IndexNamed(file, "LINKED TRANS ID");
        BaseVISANETTRANS_LIB other(file);
        other.SetQuiet(1);
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            if (other.FindByValues(index, true, {804u}) <= 0)
                return Log().find("LinkedTransId :804") != std::string::npos;
            if (other.LockRecord() == 0) return false;
            taken = other.Reread() == 0;
            if (!taken) other.UnlockRecord();
            return taken;
        }));
        r = Finish(host);
        if (taken) other.UnlockRecord();
    });
    EXPECT_FALSE(taken);
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthorization"), "0") << r.out << r.err;
    Write([] {
        tekra::CountryRecord record(0);
        EXPECT_FALSE(record.FindLinked(804));
    });
}

// A silent sale whose line drops after its request went out may be charged:
// it is kept, marked sent without an answer (the pending list says so, no
// batch run sends it) and the host gets -1, never the 0 of a decline. A sale
// whose request never left (no line, no connection) is taken back: 0.
TEST_F(CardExportsHostTest, ASilentSaleCutAfterItsRequestIsKeptAndNeverSentAgain) {
    auto processor =
        std::make_unique<testsupport::ProcessorPeer>(PathOf("host"), R"({"answer": "close"})");
    ASSERT_TRUE(processor->Ready());
    UseProcessor(*processor);
    KeepDesk();
    Initialise();
    // The modem's wait for the answer that will not come: one second.
    std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
    const auto at = practice.find("Timer2A=");
    ASSERT_NE(at, std::string::npos);
    practice.replace(at, practice.find('\r', at) - at, "Timer2A=1");
    testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
    Write([] { AddUs(800, "4111111111111111", 0, true); });
    const std::string info =
        "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
    struct Case {
        const char* id;
        const char* modem;  // the modem's script; "": no modem; null: over HTTPS
        bool processorUp;
        const char* result;
        bool kept;
    };
    const Case cases[] = {
        {"821", R"({"silent_after_request": true})", true, "-1", true},
        {"825", R"({"no_carrier_mid": true})", true, "-1", true},
        {"822", nullptr, true, "-1", true},
        {"823", "", true, "0", false},
        {"824", nullptr, false, "0", false},
    };
    // One modem answers the cases over the modem, each with its case's
    // script.
    std::unique_ptr<testsupport::ModemPeer> lineModem;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const bool overModem = c.modem != nullptr && *c.modem != '\0';
        if (c.modem == nullptr) {
            platform::RegDeleteValue(platform::HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA",
                                     "OnlineEnabled");
        } else if (*c.modem == '\0') {
            UseModem();
            platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, platform::kModemKey, "Port");
        } else {
            UseModem();
            if (!lineModem) {
                lineModem = std::make_unique<testsupport::ModemPeer>(
                    Folder("cut"), R"({"restart_on_change": true})");
                ASSERT_TRUE(lineModem->Ready());
            }
            lineModem->NextCase(c.modem);
        }
        if (!c.processorUp) processor.reset();
        const HostResult r = Run("", {{"ProcessSilentAuthorization", c.id, "1800", info, "HOL01",
                                       "59999", "800", "", "ignored"},
                                      {"RetrieveCCTransStatus", c.id}});
        EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthorization"), c.result) << r.out << r.err;
        EXPECT_EQ(ResultOf(r.out, "RetrieveCCTransStatus"), c.kept ? "1" : "0");
        const std::string marks = testsupport::ReadFileBytes(Data() + "/CCAuthorized.jnl");
        EXPECT_EQ(marks.find(std::string(" ") + c.id + " ") != std::string::npos, c.kept) << marks;
        EXPECT_EQ(Log().find(std::string("LinkedTrans- ") + c.id +
                             " was sent and no answer was stored: waiting for a check") !=
                      std::string::npos,
                  c.kept);
        // A dropped line never dials the sale again.
        if (overModem) EXPECT_EQ(Requests(*lineModem).size(), 1u);
    }
    lineModem.reset();
    // A batch run sends no kept sale; the pending list shows them.
    testsupport::ModemPeer modem(Folder("batch"), R"({"batch": 2, "code": "00"})");
    ASSERT_TRUE(modem.Ready());
    const HostResult after = Run("window #3180\nclick 1\nwindow #3244\nclick 1\n",
                                 {{"DoBatchAuthorizations"}, {"ShowPendingAuthDialog", "0"}});
    EXPECT_EQ(after.err.find("failure:"), std::string::npos) << after.err;
    EXPECT_NE(after.err.find("sale(s) marked \"SENT - MAY BE CHARGED\" were not sent again"),
              std::string::npos)
        << after.err;
    EXPECT_TRUE(Requests(modem).empty());
    // The record is written as the program ends; only this run's pending
    // list names the sales.
    EndDesk();
    const std::string listed = testsupport::ReadFileBytes(lastRecord_);
    EXPECT_NE(listed.find("SENT - MAY BE CHARGED: Ann Holloway"), std::string::npos) << listed;
}

// A silent sale killed after its record was added and before its request
// went out (here: while it waits for the counter file, where a box asks
// whether to try again): the host was told nothing was charged, so no batch
// run may charge the sale on its own; it waits for a check.
TEST_F(CardExportsHostTest, ASilentSaleKilledBeforeItsPostIsNeverChargedByABatchRun) {
    testsupport::ProcessorPeer processor(PathOf("host"), kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    Write([] { AddUs(800, "4111111111111111", 0, true); });
    const std::string info =
        "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
    const std::vector<std::string> sale = {
        "ProcessSilentAuthorization", "831", "1800", info, "HOL01", "59999", "800", "", "ignored"};
    {
        // The counter file held by another workstation: the sale's number
        // cannot be taken.
        platform::File counter;
        ASSERT_EQ(counter.Open(Data() + "/QN_TEKRA.DAT", platform::Access::ReadWrite,
                               platform::ShareMode::Exclusive(), platform::Disposition::OpenAlways),
                  platform::FileStatus::Ok);
        const testsupport::RunningHost killed =
            Start("window \"No such window\"\nclick 1\n", {sale});
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            bool added = false;
            Write([&] {
                tekra::CountryRecord record(0);
                added = record.FindLinked(831);
            });
            return added;
        }));
        ::kill(killed.pid, SIGKILL);
        Finish(killed);
    }
    KeepDesk();
    // Its entry says the request may have left: the host's retry is told
    // what the books say (it may be charged, waiting for a check).
    const HostResult again = Run("", {sale});
    EXPECT_EQ(ResultOf(again.out, "ProcessSilentAuthorization"), "-1") << again.out << again.err;
    const HostResult batch = Run("window #3180\nclick 1\nwindow #3244\nclick 1\n",
                                 {{"DoBatchAuthorizations"}, {"ShowPendingAuthDialog", "0"}});
    EXPECT_EQ(batch.err.find("failure:"), std::string::npos) << batch.err;
    EXPECT_TRUE(Requests(processor).empty());
    // The record is written as the program ends; only the batch run's
    // pending list names the sale.
    EndDesk();
    const std::string listed = testsupport::ReadFileBytes(lastRecord_);
    EXPECT_NE(listed.find("SENT - MAY BE CHARGED: Ann Holloway"), std::string::npos) << listed;
}

// PartialAuths on: the user takes the part, or declines it and it is
// reversed. A reversal the processor refuses leaves the part charged: the
// user is told and the part is the result.
TEST_F(CardExportsHostTest, PartialApprovalsByTheMerchantsSetting) {
    UseModem();
    KeepDesk();
    Initialise();
    constexpr char kRefused[] =
        R"({"code": "10", "approval": "222222", "text": "PARTIAL", "partial_amount": 750,)"
        R"( "by_code": {"59": {"code": "05", "text": "NO REVERSAL"}}})";
    const std::string notice = "window box \"Partial Authorization Notice\"\n";
    struct Case {
        const char* id;
        const char* partialAuths;
        const char* script;
        std::string answers;
        const char* result;
        const char* code;
        const char* logged;
    };
    const Case cases[] = {
        {"901", "Y", kPartial, notice + "answer yes\n", "750", "54", nullptr},
        {"902", "Y", kPartial, notice + "answer no\nwindow \"Print\"\nenter\n", "0", "5A",
         "Reversal for 750 Successful"},
        {"903", "N", kRefused,
         notice + "answer ok\nwindow box\nanswer ok\n" + notice + "answer ok\n", "750", "54",
         "Reversal for $7.50 Failed"},
    };
    // One modem answers the cases, each with its case's script.
    testsupport::ModemPeer modem(Folder("partial"), R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string merchant = testsupport::ReadFileBytes(Data() + "/Merchant.ini");
        const auto at = merchant.find("PartialAuths=");
        ASSERT_NE(at, std::string::npos);
        merchant.replace(at + 13, 1, c.partialAuths);
        testsupport::WriteFileBytes(Data() + "/Merchant.ini", merchant);
        modem.NextCase(c.script);
        const HostResult r = Run(KeyCard() + "check 3154 0\nclick 3003\nclick 1\n" + c.answers,
                                 {Sale(c.id, "1250"), Info(c.id)});
        EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), c.result) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("60601\n") + c.code + "\n"), std::string::npos) << r.out;
        if (c.logged != nullptr) {
            EXPECT_NE(Log().find(c.logged), std::string::npos);
        }
        const bool failed = std::string(c.id) == "903";
        EXPECT_EQ(r.err.find("box: Partial Authorization Notice: The partially authorized "
                             "transaction for Ann Holloway for the amount $7.50 was attempted to "
                             "be reversed.") != std::string::npos,
                  failed)
            << r.err;
    }
}

// A partial approval whose program is killed before the user took OK, or
// while its notice is open, is owed its reversal from the moment its answer
// was read: the next batch run says so and reverses it, once.
TEST_F(CardExportsHostTest, APartialApprovalStoppedBeforeItsEndIsReversedByTheNextBatchRun) {
    testsupport::ProcessorPeer processor(Folder("processor"), kPartial);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    struct Case {
        const char* linked;
        const char* user;  // after the submit
        bool atNotice;     // killed once the notice shows, else once the part is stored
    };
    const Case cases[] = {{"904", "click 1\n", true}, {"905", "", false}};
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linked);
        const std::uint32_t linked = static_cast<std::uint32_t>(std::stoul(c.linked));
        // The last step waits for a window that never comes: the program
        // stays where it is (the dialog, or the notice) until it is killed.
        // A script that ended there would have its user close what is open
        // and the reversal go out before the kill.
        const testsupport::RunningHost host =
            Start(KeyCard() + "check 3154 0\nclick 3003\n" + c.user +
                      "window \"No such window\"\nclick 1\n",
                  {Sale(c.linked, "1250")});
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            if (c.atNotice)
                return testsupport::ReadFileBytes(host.errPath)
                           .find("box: Partial Authorization Notice") != std::string::npos;
            bool stored = false;
            Write([&] {
                tekra::CountryRecord r(0);
                stored = r.FindLinked(linked) && r.Us()->bAuthorized.Value();
            });
            return stored;
        }));
        ::kill(host.pid, SIGKILL);
        Finish(host);
        ASSERT_EQ(Requests(processor).size(), sent + 1);
        const HostResult run = Run("window box\nanswer ok\nwindow #3180\nclick 1\n",
                                   {{"DoBatchAuthorizations"}, Info(c.linked)});
        EXPECT_NE(run.err.find("box: Partial Authorization Notice: The partial authorization for "
                               "Ann Holloway for the amount $7.50 was not reversed when an earlier "
                               "batch run stopped."),
                  std::string::npos)
            << run.err;
        const std::vector<std::string> requests = Requests(processor);
        ASSERT_EQ(requests.size(), sent + 2);
        EXPECT_NE(requests.back().find("59@"), std::string::npos) << requests.back();
        EXPECT_NE(run.out.find("60601\n5A\n"), std::string::npos) << run.out;
        sent = requests.size();
    }
}

// An Off Line sale: the user types the voice authorization number; nothing
// goes to the processor and the record is stored authorized.
TEST_F(CardExportsHostTest, AnOffLineSaleIsStoredWithoutACall) {
    UseModem();
    InitialiseAndStayOpen();
    const HostResult r =
        Run(KeyCard() + "check 3154 0\ncheck 3035 1\ntype 3031 \"654321\"\nclick 1\n",
            {Sale("950", "4200"),
             Info("950"),
             {"RetrieveCCAuthNumber", "950"},
             {"RetrieveCCTransStatus", "950"}});
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "4200") << r.out << r.err;
    EXPECT_NE(r.out.find("60601\n54\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("RetrieveCCAuthNumber(950, \"654321\") = 1"), std::string::npos) << r.out;
}

// A Canadian installation: a void is not the export's to make (0, and a box
// says nothing was reversed); a queued refund of a charge that never went
// out deletes the charge.
TEST_F(CardExportsHostTest, CanadaReversesNothingAndTakesBackAnUnsentCharge) {
    KeepDesk();
    Initialise();
    std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
    const auto at = practice.find("CountryCode=");
    ASSERT_NE(at, std::string::npos);
    practice.replace(at, practice.find('\r', at) - at, "CountryCode=124");
    testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
    Write([] { CanadianSale(31).Present('M').Authorized(false).Merchant(59999).Add(); });
    const std::string info = "ANN\nHOLLOWAY\n************1111\n1229\nK1A0B1\nSale\nM\n0\nMANUAL\n";
    const HostResult r = Run("", {{"ReverseTransaction", "31", kPatientAddress, "@null"},
                                  {"RetrieveCCTransStatus", "31"},
                                  {"CreateRefund", "32", "2500", info, "HOL01", "59999", "31", "",
                                   "0", kPatientAddress, kPracticeAddress},
                                  {"RetrieveCCTransStatus", "31"},
                                  {"RetrieveCCTransStatus", "32"}});
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction"), "0") << r.out << r.err;
    EXPECT_NE(r.err.find("box: Norvale Tollis: Transaction 31 was not reversed: nothing was sent "
                         "to the bank."),
              std::string::npos)
        << r.err;
    EXPECT_NE(ResultOf(r.out, "RetrieveCCTransStatus"), "0");
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "1");
    EXPECT_EQ(ResultOf(r.out, "RetrieveCCTransStatus", 2), "0");
    EXPECT_EQ(ResultOf(r.out, "RetrieveCCTransStatus", 3), "0");
    EXPECT_NE(Log().find("Unsettled and Unauthorized  transaction found, Deleting Transaction: 31 "
                         "Ending Create Refund"),
              std::string::npos);
}

// Canada: a queued charge that another workstation's batch run sends while
// a refund of it is between its first read (never gone out: taken back by
// its delete) and the charge's lock is no longer taken back. Under the lock
// it is found charged and refunded as a charge that went out (a Return at
// the gateway), never deleted with the gateway holding it. The refund is
// held at that step until the batch run is over.
TEST_F(CardExportsHostTest, ACanadianChargeSentElsewhereAfterARefundsFirstReadIsNotTakenBack) {
    testsupport::ProcessorPeer processor(Folder("gateway"), kGatewayLogin);
    ASSERT_TRUE(processor.Ready());
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        AddCanadianCardOnFile(800);
    });
    const std::string info = "ANN\nHOLLOWAY\n************1111\n1229\nK1A0B1\nSale\nM\n0\nMANUAL\n";
    const HostResult queued = Run("", {{"CreateBatchAuthorization", "34", "2600", info, "HOL01",
                                        "59999", "800", "Ann Holloway", "0"}});
    ASSERT_EQ(ResultOf(queued.out, "CreateBatchAuthorization"), "1") << queued.out << queued.err;

    HeldHost refunding =
        StartHeld("refund-take-back", {{"CreateRefund", "35", "400", info, "HOL01", "59999", "34",
                                        "", "0", kPatientAddress, kPracticeAddress}});
    ASSERT_GE(refunding.release, 0) << Finish(refunding.running).err;
    const HostResult batch = Run("window #3180\nclick 1\n", {{"DoBatchAuthorizations"}});
    Release(refunding);
    const HostResult r = Finish(refunding.running);
    EXPECT_EQ(batch.exitCode, 0) << batch.out << batch.err;

    // The gateway's ledger: the charge, then the Return of it; the books
    // keep both.
    const std::vector<std::string> forms = processor.Forms();
    ASSERT_EQ(forms.size(), 2u) << r.out << r.err << Log();
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "TransType"), "Sale") << forms[0];
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "Amount"), "26.00");
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "TransType"), "Return") << forms[1];
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "Amount"), "4.00");
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "1") << r.out << r.err;
    EXPECT_NE(Log().find("Transaction 34 may have gone out since it was read: not deleted"),
              std::string::npos)
        << Log();
    Write([] {
        tekra::CountryRecord charge(1);
        ASSERT_TRUE(charge.FindLinked(34));
        EXPECT_TRUE(charge.Ca()->bAuthorized.Value());
        tekra::CountryRecord refund(1);
        ASSERT_TRUE(refund.FindLinked(35));
        EXPECT_STREQ(refund.Ca()->TransType.GetText(), "Return");
    });
}

// A Canadian installation on the gateway peer: a queued refund of an
// authorized charge goes out as a Return of the amount asked with the
// charge's PNRef, and both wait for the gateway's CaptureAll, which takes
// them together; an Off Line sale (taken out of the batch) goes out at
// once as a Force with the voice approval code.
TEST_F(CardExportsHostTest, CanadianRefundAndForceGoToTheGateway) {
    scratch_.checkLeaks = true;
    testsupport::ProcessorPeer processor(Folder("gateway"), kGatewayLogin);
    ASSERT_TRUE(processor.Ready());
    KeepDesk();
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        GatewayCharge(71, 7171).Add();
    });
    EXPECT_EQ(testsupport::ReadFileBytes(Data() + "/Merchant.ini").find("gw-secret"),
              std::string::npos);
    const std::string info = "ANN\nHOLLOWAY\n************1111\n1229\nK1A0B1\nSale\nM\n0\nMANUAL\n";
    const std::string force =
        "window #3001\ntype 3024 \"HOLLOWAY\"\ntype 3027 \"ANN\"\ntype 3020 \"" +
        std::string(kVisa) +
        "\"\ntype 3029 \"1229\"\ntype 3033 \"123\"\ntype 3030 \"K1A0B1\"\ncheck 3154 0\n"
        "check 3035 1\ncheck 3156 0\ntype 3031 \"654321\"\nclick 3003\nwindow #3001\nclick 1\n";
    const HostResult r = Run(force, {{"CreateRefund", "72", "900", info, "HOL01", "59999", "71", "",
                                      "0", kPatientAddress, kPracticeAddress},
                                     {"RetrieveCCTransStatus", "72"},
                                     {"RetrieveCCTransStatus", "71"},
                                     Sale("73", "3300"),
                                     {"RetrieveCCAuthNumber", "73"}});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "1") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "3300") << r.out << r.err;
    const std::vector<std::string> forms = processor.Forms();
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "TransType"), "Return") << forms[0];
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "PNRef"), "7171");
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "Amount"), "9.00");
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "TransType"), "Force") << forms[1];
    EXPECT_NE(forms[1].find("654321"), std::string::npos) << forms[1];
    // The refund is for the amount asked; both wait for the CaptureAll.
    Write([] {
        using namespace tekra;
        for (std::uint32_t id : {71u, 72u}) {
            CountryRecord record(1);
            ASSERT_TRUE(record.FindLinked(id)) << id;
            EXPECT_TRUE(record.Ca()->SettleDate.IsEmpty()) << id;
            EXPECT_TRUE(record.Ca()->bAuthorized.Value()) << id;
        }
        CountryRecord refund(1);
        ASSERT_TRUE(refund.FindLinked(72));
        EXPECT_EQ(refund.Ca()->AuthAmt_100.Cents(), 900);
        EXPECT_STREQ(refund.Ca()->TransType.GetText(), "Return");
        CountryRecord sale(1);
        ASSERT_TRUE(sale.FindLinked(73));
        EXPECT_STREQ(sale.Ca()->TransType.GetText(), "Force");
        EXPECT_TRUE(sale.Ca()->bAuthorized.Value());
        // The gateway's Result as it answered (0).
        EXPECT_EQ(sale.Ca()->Result.Value(), 0);
    });
    EXPECT_NE(Log().find("***** Added BATCH REFUND Transaction Id: 72"), std::string::npos);
}

// The frame: a merchant whose settings files cannot be loaded is refused
// before a dialog opens; a library that was never initialised does nothing.
TEST_F(CardExportsHostTest, AMerchantThatWillNotLoadAndNoInitialisationGiveZero) {
    KeepDesk();
    Initialise();
    std::vector<std::string> sale = Sale("960", "1250");
    sale[4] = "12";
    const HostResult r = Run("", {sale, {"RetrieveCCTransStatus", "960"}});
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "0") << r.out << r.err;
    EXPECT_NE(Log().find("DoAuthorizationLockAmount refused: merchant 12 could not be loaded"),
              std::string::npos);

    EndDesk();
    // No InitQN_TEKRA in this run: the data-files set-up is left unanswered.
    const HostResult bare = testsupport::RunHost(scratch_, Sale("961", "1250"));
    EXPECT_EQ(ResultOf(bare.out, "DoAuthorization"), "0") << bare.out << bare.err;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(bare.out + bare.err));
}

// `count` numbered lines ("L12\n" ...), from line 12 on.
std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "L" + std::to_string(12 + i) + "\n";
    return text;
}

// A card the host holds as text is stored as a card-data record under a new
// id and the string comes back trimmed with its number masked; every failed
// line check is logged, stores nothing and shows the error box.
TEST_F(CardExportsHostTest, AddNewStoredCCInfoStoresTheHostsCardText) {
    InitialiseAndStayOpen();
    struct Case {
        const char* name;
        std::string info;
        std::string back;    // the string as the call left it
        const char* logged;  // a line of the log, or null
        bool stored;
    };
    const std::string visa = kVisa;
    const Case cases[] = {
        {"valid", "Ann  \nLee\n" + visa + " \n12/29\n60601-1234\n\n1\n\nM\n\nAnn Lee\n",
         "Ann\nLee\n************1111\n12/29\n60601-1234\n\n1\n\nM\n\nAnn Lee\n", "Record Added",
         true},
        {"no zip", "Ann\nLee\n" + visa + "\n1229\n  \n\nN\n\nX\n",
         "Ann\nLee\n************1111\n1229\n\n\nN\n\nX\n",
         "***** Invalid Credit Card Zip Code *****", false},
        {"unknown brand", "Ann\nLee\n1234567890123\n1229\n60601\n\nN\n\nX\n",
         "Ann\nLee\n1234567890123\n1229\n60601\n\nN\n\nX\n",
         "***** Invalid credit card number *****\r\nCredit Card Number: *********0123", false},
        {"no id code", "Ann\nLee\n" + visa + "\n1229\n60601\n\n\n\nX\n",
         "Ann\nLee\n************1111\n1229\n60601\n\n\n\nX\n",
         "***** Missing Card Holder ID Code *****", false},
        {"no source", "Ann\nLee\n" + visa + "\n1229\n60601\n\nN\n",
         "Ann\nLee\n************1111\n1229\n60601\n\nN\n",
         "***** Missing Acct Data Source Code *****", false},
        {"no number", "Ann\nLee\n \n1229\n60601\n\nN\n\nX\n", "Ann\nLee\n\n1229\n60601\n\nN\n\nX\n",
         "***** Missing Credit Card Number *****", false},
        {"no expiry", "Ann\nLee\n" + visa + "\n\n60601\n\nN\n\nX\n",
         "Ann\nLee\n************1111\n\n60601\n\nN\n\nX\n",
         "***** Invalid Credit Card Expiration Date *****", false},
        // Readers take 20 lines: the rest is dropped from the string.
        {"25 lines", "Ann\nLee\n" + visa + "\n1229\n60601-1234\n\nN\n\nX\n\nAnn Lee\n" + Lines(14),
         "Ann\nLee\n************1111\n1229\n60601-1234\n\nN\n\nX\n\nAnn Lee\n" + Lines(9),
         "Record Added", true},
        // The last line has no line feed: it is not read.
        {"unended", "Ann\nLee\n" + visa + "\n1229\n60601\n\nN\n\nX",
         "Ann\nLee\n************1111\n1229\n60601\n\nN\n\n", nullptr, false},
        {"empty", "", "", "***** No Credit Card Information Provided *****", false},
    };
    // The program that initialised the folder takes the cases one after
    // another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = Call("", {{"AddNewStoredCCInfo", c.info}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string result = ResultOf(r.out, "AddNewStoredCCInfo");
        if (c.stored) {
            const long id = std::stol(result);
            const long today = tekra::SYSDATE::Today().Serial();
            EXPECT_GE(id, today + 1000) << r.out;
            EXPECT_LE(id, today + 1000 + 32767) << r.out;
            EXPECT_EQ(r.err.find("box:"), std::string::npos) << r.err;
            Write([&] {
                using namespace tekra;
                CountryRecord record(0);
                ASSERT_TRUE(record.FindLinked(static_cast<std::uint32_t>(id)));
                const BaseVISANETTRANS_LIB& us = *record.Us();
                EXPECT_EQ(std::string(us.AcctNo.GetText()), visa);
                EXPECT_EQ(std::string(us.FName.GetText()), "Ann");
                EXPECT_EQ(std::string(us.ExpDate.GetText()), "1229");
                EXPECT_EQ(std::string(us.ZipCode.GetText()), "606011234");
                EXPECT_EQ(std::string(us.Code.GetText()), "CD");
                EXPECT_EQ(std::string(us.PatientName.GetText()), "Ann Lee");
                EXPECT_EQ(us.CardholderIdCode.Value(), '@');
                EXPECT_EQ(us.AcctDataSourceCode.Value(), 'X');
                EXPECT_EQ(us.wBatchNum.Value(), 2000u);
                EXPECT_EQ(us.DateSettled.Serial(), 1);
                EXPECT_EQ(us.Date.Serial(), 1);
                EXPECT_EQ(us.DateCreated.Serial(), SYSDATE::Today().Serial());
                EXPECT_TRUE(us.bAuthorized.Value());
                EXPECT_EQ(us.AuthAmt.Cents(), 0);
                EXPECT_EQ(us.ProviderId.Value(), 59999u);
            });
        } else {
            EXPECT_EQ(result, "0") << r.out << r.err;
        }
        if (c.stored || !c.info.empty()) {
            EXPECT_NE(r.out.find("AddNewStoredCCInfo(\"" + c.back + "\") = "), std::string::npos)
                << r.out;
        }
        if (!c.stored && !c.info.empty()) {
            EXPECT_NE(
                r.err.find("box: tekra-host: Error Adding credit card info check log file for "
                           "error message"),
                std::string::npos)
                << r.err;
        }
        if (c.logged != nullptr) {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        }
    }
    CloseDesk();
    const std::string log = Log();
    EXPECT_NE(log.find("***** Add New Credit Card String *****"), std::string::npos);
    EXPECT_NE(log.find("***** Add New Stored CC Info Finished *****\r\nRec Number Returned: 0"),
              std::string::npos);
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));
}

// Old stored records are rewritten in linked-id order until the first whose
// expiry is plain digits: the card fields stay readable (a second run too)
// and the invoice and reference texts become blanks.
TEST_F(CardExportsHostTest, ConvertVisaNetToCryptedRewritesUpToThePlainExpiry) {
    KeepDesk();
    Initialise();
    auto add = [](std::uint32_t linked, const char* expiry) {
        testsupport::StoredSale::Us(linked)
            .Holder("ANN", "")
            .Card(kVisa)
            .Expiry(expiry)
            .Postal("60601")
            .Invoice("INV-77")
            .UsFields([](tekra::BaseVISANETTRANS_LIB& r) { r.strRefNumber = "123456789012"; })
            .Add();
    };
    auto expect = [&](std::uint32_t linked, const char* invoice, const char* reference) {
        Write([&] {
            tekra::CountryRecord record(0);
            ASSERT_TRUE(record.FindLinked(linked));
            const tekra::BaseVISANETTRANS_LIB& us = *record.Us();
            EXPECT_EQ(std::string(us.AcctNo.GetText()), kVisa) << linked;
            EXPECT_EQ(std::string(us.FName.GetText()), "ANN") << linked;
            EXPECT_EQ(std::string(us.ZipCode.GetText()), "60601") << linked;
            EXPECT_EQ(std::string(us.strInvoiceId.GetText()), invoice) << linked;
            EXPECT_EQ(std::string(us.strRefNumber.GetText()), reference) << linked;
        });
    };
    Write([&] {
        add(10, "12/29");
        add(20, "1229");
        add(30, "12/30");
    });
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const HostResult r = Run("", {{"ConvertVisaNetToCrypted"}});
        EXPECT_EQ(ResultOf(r.out, "ConvertVisaNetToCrypted"), "1") << r.out << r.err;
        // Blanks read back as an empty field (trailing blanks are cut).
        expect(10, "", "");
        expect(20, "INV-77", "123456789012");
        expect(30, "INV-77", "123456789012");
    }
    // A first record with a plain expiry: nothing is converted.
    Write([&] { add(5, "0130"); });
    const HostResult r = Run("", {{"ConvertVisaNetToCrypted"}});
    EXPECT_EQ(ResultOf(r.out, "ConvertVisaNetToCrypted"), "0") << r.out << r.err;
    expect(5, "INV-77", "123456789012");
}

// The capture dialog through the host: a typed card and a swiped one are
// stored as card-data records and come back as 15 lines, the number masked;
// Cancel stores nothing and leaves the buffer alone.
TEST_F(CardExportsHostTest, CaptureCCInfoStoresATypedOrSwipedCard) {
    scratch_.checkLeaks = true;
    KeepDeskWithRecords();
    Initialise();
    // The workstation's reader is a keyboard wedge.
    Write([] {
        CardSwiper::CLocalCardReader configure;
        ASSERT_TRUE(configure.SaveConfig(4, 0));
    });
    const std::string tracks =
        "%B4111111111111111^HOLLOWAY/ANN^2912101?;4111111111111111=2912101?+0123?";
    struct Case {
        const char* name;
        std::string script;
        std::string lines;  // the CCInfo string given back
        char holder;        // as the capture prepared it: swiped or not
    };
    const Case cases[] = {
        {"typed",
         "window #3246\ntype 3024 \"HOLLOWAY\"\ntype 3027 \"ANN\"\ntype 3020 \"4111-1111 1111 "
         "1111\"\ntype 3029 \"1229\"\ntype 3030 \"60601-1234\"\nclick 1\n",
         "ANN\nHOLLOWAY\n************1111\n1229\n606011234\nCD\n@\n\nX\n\n\n\n\n\n\n", 'N'},
        {"swiped",
         "window #3246\nkeys 3030 \"\xB7" + tracks + "\r\"\ntype 3030 \"60601\"\nclick 1\n",
         "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n\nX\n\n\n\n\n\n\n", 'M'},
        // The ZIP the host passed is in its field: nothing to type again.
        {"the host's ZIP",
         "window #3246\ntype 3024 \"HOLLOWAY\"\ntype 3027 \"ANN\"\ntype 3020 "
         "\"4111111111111111\"\ntype 3029 \"1229\"\nclick 1\n",
         "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n\nX\n\n\n\n\n\n\n", 'N'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = Run(c.script, {{"CaptureCCInfo", "606-01"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string result = ResultOf(r.out, "CaptureCCInfo");
        ASSERT_FALSE(result.empty()) << r.out << r.err;
        const long id = std::stol(result);
        const long today = tekra::SYSDATE::Today().Serial();
        EXPECT_GE(id, today + 1000) << r.out << r.err;
        EXPECT_LE(id, today + 1000 + 32767);
        EXPECT_NE(r.out.find("CaptureCCInfo(\"606-01\", \"" + c.lines + "\") = "),
                  std::string::npos)
            << r.out;
        const std::string log = Log();
        EXPECT_NE(log.find("***** Capturing Cardholder Data *****\r\n"), std::string::npos);
        EXPECT_NE(log.find("Successfully added transaction for id: " + result), std::string::npos);
        // The window showed the number masked, the title of the capture.
        const std::string record = testsupport::ReadFileBytes(lastRecord_);
        EXPECT_NE(record.find("Norvale Tollis Capture Credit Card"), std::string::npos) << record;
        Write([&] {
            using namespace tekra;
            CountryRecord stored(0);
            ASSERT_TRUE(stored.FindLinked(static_cast<std::uint32_t>(id)));
            const BaseVISANETTRANS_LIB& us = *stored.Us();
            EXPECT_EQ(std::string(us.AcctNo.GetText()), kVisa);
            EXPECT_EQ(std::string(us.LName.GetText()), "HOLLOWAY");
            EXPECT_EQ(std::string(us.Code.GetText()), "CD");
            EXPECT_EQ(us.CardholderIdCode.Value(), '@');
            EXPECT_EQ(us.AcctDataSourceCode.Value(), 'X');
            EXPECT_EQ(us.AuthSourceCode.Value(), 'E');
            EXPECT_EQ(std::string(us.Identifier.GetText()), "000000000000000");
            EXPECT_EQ(us.wBatchNum.Value(), 2000u);
            EXPECT_EQ(us.DateSettled.Serial(), 1);
            EXPECT_EQ(us.Date.Serial(), SYSDATE::Today().Serial());
            EXPECT_EQ(us.AuthAmt.Cents(), 0);
            EXPECT_TRUE(us.bAuthorized.Value());
            EXPECT_TRUE(us.IsOffLine.Value());
        });
    }
    // Cancel: 0, the buffer as it was given (zeroed), the line.
    const HostResult r = Run("window #3246\ntype 3020 \"" + std::string(kVisa) + "\"\nclick 2\n",
                             {{"CaptureCCInfo", "60601"}});
    EXPECT_NE(r.out.find("CaptureCCInfo(\"60601\", \"\") = 0"), std::string::npos) << r.out;
    EXPECT_NE(Log().find("Card data capture cancelled.  Data not stored.\r\n"), std::string::npos);
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(Log()));
}

// A Canadian installation captures into the gateway's records.
TEST_F(CardExportsHostTest, CaptureCCInfoInCanadaStoresThePostalCodeWithoutItsBlank) {
    KeepDeskWithRecords();
    Initialise();
    std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
    const auto at = practice.find("CountryCode=");
    ASSERT_NE(at, std::string::npos);
    practice.replace(at, practice.find('\r', at) - at, "CountryCode=124");
    testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
    const HostResult r = Run("window #3246\ntype 3020 \"" + std::string(kVisa) +
                                 "\"\ntype 3029 \"1229\"\ntype 3030 \"k1a 0b1\"\nclick 1\n",
                             {{"CaptureCCInfo", ""}});
    const std::string result = ResultOf(r.out, "CaptureCCInfo");
    EXPECT_NE(
        r.out.find(
            "\"\n\n************1111\n1229\nK1A0B1\nCaptureData\n@\n-1\nMANUAL\n\n\n\n\n\n\n\")"
            " = " +
            result),
        std::string::npos)
        << r.out << r.err;
    // The capture's own record (the editor's postal code below is not in
    // it).
    const std::string record = testsupport::ReadFileBytes(lastRecord_);
    EXPECT_NE(record.find("Postal Code:"), std::string::npos);
    EXPECT_NE(record.find("K1A 0B1"), std::string::npos);
    Write([&] {
        using namespace tekra;
        CountryRecord stored(1);
        ASSERT_TRUE(stored.FindLinked(static_cast<std::uint32_t>(std::stol(result))));
        EXPECT_EQ(std::string(stored.Ca()->CardNum.GetText()), kVisa);
        EXPECT_EQ(std::string(stored.Ca()->Zip.GetText()), "K1A0B1");
        EXPECT_EQ(stored.Ca()->SettleDate.Serial(), 1);
    });
    // The editor on the gateway's records: an unknown id is named (the
    // line has no line feed); the postal code changes, the number stays.
    const HostResult e = Run("window #3266\ntype 3030 \"h0h 0h0\"\nclick 1\n",
                             {{"EditStoredCCInfo", "999"}, {"EditStoredCCInfo", result}});
    EXPECT_EQ(ResultOf(e.out, "EditStoredCCInfo"), "0") << e.out << e.err;
    EXPECT_EQ(ResultOf(e.out, "EditStoredCCInfo", 2), "1") << e.out << e.err;
    EXPECT_NE(Log().find("Transaction Record could not be found for ID: 999"), std::string::npos)
        << Log();
    Write([&] {
        using namespace tekra;
        CountryRecord stored(1);
        ASSERT_TRUE(stored.FindLinked(static_cast<std::uint32_t>(std::stol(result))));
        EXPECT_EQ(std::string(stored.Ca()->CardNum.GetText()), kVisa);
        EXPECT_EQ(std::string(stored.Ca()->Zip.GetText()), "H0H0H0");
    });
}

// Without an initialisation the capture and the editor do nothing.
TEST_F(CardExportsHostTest, TheCardOnFileDialogsNeedTheInitialisation) {
    const HostResult bare =
        testsupport::RunHost(scratch_, {"CaptureCCInfo", "60601", "--", "EditStoredCCInfo", "5"});
    EXPECT_EQ(ResultOf(bare.out, "CaptureCCInfo"), "0") << bare.out << bare.err;
    EXPECT_EQ(ResultOf(bare.out, "EditStoredCCInfo"), "0") << bare.out << bare.err;
    EXPECT_EQ(bare.err.find("status:"), std::string::npos) << bare.err;
}

// The editor through the host: the refusals, Cancel, and what OK writes back.
TEST_F(CardExportsHostTest, EditStoredCCInfoReplacesTheCardOfACardOnFile) {
    scratch_.checkLeaks = true;
    KeepDesk();
    Initialise();
    Write([] {
        AddUs(700, kVisa, 0, true);
        AddUs(701, kVisa, 0, true);
        AddUs(702, kVisa, 0, true);
        AddUs(703, kVisa, 0, true);
        // Batch 2000 with a real settlement date is no card on file.
        AddUs(710, kVisa, 0, false);
        using namespace tekra;
        CountryRecord sale(0);
        ASSERT_TRUE(sale.FindLinked(710));
        ASSERT_EQ(sale.Record().LockRecord(), 1);
        sale.Us()->wBatchNum.SetValue(2000);
        sale.Us()->DateSettled.SetDate(SYSDATE::Today());
        ASSERT_EQ(sale.Record().Update(), 1);
        sale.Record().UnlockRecord();
    });
    const std::string tracks = "%B5454545454545454^LEE/BO^3001101?;5454545454545454=3001101?+0123?";
    Write([] {
        CardSwiper::CLocalCardReader configure;
        ASSERT_TRUE(configure.SaveConfig(4, 0));
    });
    const HostResult r = Run(
        // 700: Cancel after typing.
        "window #3266\ntype 3030 \"99999\"\nclick 2\n"
        // 701: only the ZIP changes.
        "window #3266\ntype 3030 \"60602-1234\"\nclick 1\n"
        // 702: a typed number with dashes; a four-digit ZIP shows its row first.
        "window #3266\ntype 3030 \"1234\"\nkeys 3029 \"\"\ntype 3020 "
        "\"5454-5454-5454-5454\"\ntype 3030 \"60603\"\nclick 1\n"
        // 703: a swiped card.
        "window #3266\nkeys 3030 \"\xB7" +
            tracks + "\r\"\nclick 1\n",
        {{"EditStoredCCInfo", "0"},
         {"EditStoredCCInfo", "999"},
         {"EditStoredCCInfo", "710"},
         {"EditStoredCCInfo", "700"},
         {"EditStoredCCInfo", "701"},
         {"EditStoredCCInfo", "702"},
         {"EditStoredCCInfo", "703"}});
    const char* results[] = {"0", "0", "0", "1", "1", "1", "1"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ResultOf(r.out, "EditStoredCCInfo", i + 1), results[i]) << i << r.out << r.err;
    const std::string log = Log();
    EXPECT_NE(log.find("Cannot have a Linked ID of 0 - EditStoredCCInfo\r\n"), std::string::npos);
    EXPECT_NE(log.find("Data LinkedId 710 is not Captured Credit card data cannot be used: "
                       "EditStoredCCInfo\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("ID: 999"), std::string::npos);
    EXPECT_NE(log.find("***** Editing Stored Cardholder Data *****"), std::string::npos);
    EXPECT_NE(log.find("Updated Stored Credit Card Data: 703"), std::string::npos);
    EXPECT_EQ(r.err.find("box:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("INVALID ZIP CODE - PLEASE RE-ENTER"), std::string::npos) << r.err;
    EndDesk();  // the record is written as the program ends
    const std::string record = testsupport::ReadFileBytes(lastRecord_);
    EXPECT_NE(record.find("Norvale Tollis Edit Credit Card Information"), std::string::npos);
    struct Stored {
        std::uint32_t linked;
        const char* number;
        const char* zip;
        const char* last;
        const char* expiry;
    };
    const Stored stored[] = {{700, kVisa, "60601", "HOLLOWAY", "1229"},
                             {701, kVisa, "606021234", "HOLLOWAY", "1229"},
                             {702, "5454545454545454", "60603", "HOLLOWAY", "1229"},
                             {703, "5454545454545454", "60601", "LEE", "0130"}};
    Write([&] {
        for (const Stored& s : stored) {
            tekra::CountryRecord card(0);
            ASSERT_TRUE(card.FindLinked(s.linked));
            EXPECT_EQ(std::string(card.Us()->AcctNo.GetText()), s.number) << s.linked;
            EXPECT_EQ(std::string(card.Us()->ZipCode.GetText()), s.zip) << s.linked;
            EXPECT_EQ(std::string(card.Us()->LName.GetText()), s.last) << s.linked;
            EXPECT_EQ(std::string(card.Us()->ExpDate.GetText()), s.expiry) << s.linked;
        }
    });
}

// A card on file locked by another process is not rewritten.
TEST_F(CardExportsHostTest, EditStoredCCInfoOnARecordLockedElsewhereGivesZero) {
    KeepDesk();
    Initialise();
    Write([] { AddUs(720, kVisa, 0, true); });
    HostResult r;
    Write([&] {
        tekra::CountryRecord card(0);
        ASSERT_TRUE(card.FindLinked(720));
        ASSERT_EQ(card.Record().LockRecord(), 1);
        r = Run("window #3266\ntype 3030 \"60699\"\nclick 1\n", {{"EditStoredCCInfo", "720"}});
        card.Record().UnlockRecord();
    });
    EXPECT_EQ(ResultOf(r.out, "EditStoredCCInfo"), "0") << r.out << r.err;
    EXPECT_NE(Log().find("Transaction Record Could Not Be Locked For ID: 720"), std::string::npos)
        << Log();
    Write([] {
        tekra::CountryRecord card(0);
        ASSERT_TRUE(card.FindLinked(720));
        EXPECT_EQ(std::string(card.Us()->ZipCode.GetText()), "60601");
    });
}

// The card-data file held by another process: the new record cannot be
// added; the user is told, the dialog stays open, Cancel gives 0.
TEST_F(CardExportsHostTest, CaptureCCInfoWhoseAddFailsKeepsTheDialogOpen) {
    InitialiseAndStayOpen();
    // Another process holds the lock bytes of every record place of the
    // card transaction file (the engine's lock byte of record n lies at
    // 2^32 - 0x40001 - n), so no new record can be placed.
    constexpr std::uint64_t kLockTop = 0x100000000ull - 0x40001ull;
    constexpr std::uint64_t kPlaces = 1u << 20;
    platform::File held;
    ASSERT_EQ(held.Open(Data() + "/CCtrans.dat", platform::Access::ReadWrite,
                        platform::ShareMode::None()),
              platform::FileStatus::Ok);
    ASSERT_EQ(held.LockRange(kLockTop - kPlaces, kPlaces), platform::FileStatus::Ok);
    const HostResult r = Run("window #3246\ntype 3020 \"" + std::string(kVisa) +
                                 "\"\ntype 3029 \"1229\"\ntype 3030 \"60601\"\nclick 1\n"
                                 "window box\nanswer ok\nwindow box\nanswer ok\nwindow box\nanswer "
                                 "ok\nwindow #3246\nclick 2\n",
                             {{"CaptureCCInfo", "60601"}});
    held.UnlockRange(kLockTop - kPlaces, kPlaces);
    held.Close();
    EXPECT_NE(r.out.find("CaptureCCInfo(\"60601\", \"\") = 0"), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.err.find("Could Not Add Captured CC Info To The DB For Transaction ID: "),
              std::string::npos)
        << r.err;
    // The data layer names the file error first; the script ran to its end.
    EXPECT_NE(r.err.find("Error allocating a new record"), std::string::npos);
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    const std::string log = Log();
    EXPECT_NE(log.find("Could Not Add Captured CC Info To The DB For Transaction ID: "),
              std::string::npos);
    EXPECT_NE(log.find("Card data capture cancelled.  Data not stored."), std::string::npos);
}

// A card on file this workstation cannot decipher (its wrapped key damaged)
// never reaches the editor: OK would write the empty fields over it.
TEST_F(CardExportsHostTest, EditStoredCCInfoRefusesAnUnreadableCard) {
    Initialise();
    std::int32_t at = 0;
    Write([&] {
        AddUs(730, kVisa, 0, true);
        tekra::CountryRecord card(0);
        ASSERT_TRUE(card.FindLinked(730));
        at = card.Record().Position();
    });
    ASSERT_GT(at, 0);
    // The wrapped session key lies at offset 322 of the record.
    std::string bytes = testsupport::ReadFileBytes(Data() + "/CCtrans.dat");
    ASSERT_GT(bytes.size(), static_cast<std::size_t>(at) + 340);
    bytes[static_cast<std::size_t>(at) + 332] ^= 0x5A;
    testsupport::WriteFileBytes(Data() + "/CCtrans.dat", bytes);
    const HostResult r =
        Run("window #3266\ntype 3030 \"60699\"\nclick 1\n", {{"EditStoredCCInfo", "730"}});
    EXPECT_EQ(ResultOf(r.out, "EditStoredCCInfo"), "0") << r.out << r.err;
    EXPECT_NE(Log().find("Stored card data of LinkedId 730 cannot be read on this workstation: "
                         "EditStoredCCInfo"),
              std::string::npos)
        << Log();
    EXPECT_EQ(testsupport::ReadFileBytes(Data() + "/CCtrans.dat"), bytes);
}

// A Canadian installation: the host's card text goes into the gateway's
// records with its own line texts (the two-blank variants kept).
TEST_F(CardExportsHostTest, AddNewStoredCCInfoInCanadaUsesTheGatewayRecords) {
    KeepDesk();
    Initialise();
    std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
    const auto at = practice.find("CountryCode=");
    ASSERT_NE(at, std::string::npos);
    practice.replace(at, practice.find('\r', at) - at, "CountryCode=124");
    testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
    const std::string visa = kVisa;
    struct Case {
        const char* name;
        std::string info;
        const char* logged;
    };
    const Case cases[] = {
        {"valid", "Ann\nLee\n" + visa + "\n12/29\nK1A 0B1\n\nM\n\nMANUAL\n",
         "***** Adding Credit Card Data *****"},
        {"no number", "Ann\nLee\n\n1229\nK1A0B1\n\nM\n\nMANUAL\n",
         "*****  Missing Credit Card Number *****"},
        {"unknown brand", "Ann\nLee\n1234567890123\n1229\nK1A0B1\n\nM\n\nMANUAL\n",
         "***** Invalid Credit Card Number *****\r\nCredit Card Number: *********0123"},
        {"no expiry", "Ann\nLee\n" + visa + "\n \nK1A0B1\n\nM\n\nMANUAL\n",
         "***** Empty Credit Card Expiration Date *****"},
        {"no postal code", "Ann\nLee\n" + visa + "\n1229\n\n\nM\n\nMANUAL\n",
         "***** Empty Credit Card Zip Code *****"},
        {"no id code", "Ann\nLee\n" + visa + "\n1229\nK1A0B1\n\n \n\nMANUAL\n",
         "***** Missing Card Holder ID  Code *****"},
        {"no entry mode", "Ann\nLee\n" + visa + "\n1229\nK1A0B1\n\nM\n\n\n",
         "***** Missing Entry Mode *****"},
    };
    // One front desk's program takes the cases one after another, once it
    // is initialised again for the Canadian practice.
    Run("", {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = Call("", {{"AddNewStoredCCInfo", c.info}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        const std::string result = ResultOf(r.out, "AddNewStoredCCInfo");
        if (std::string(c.name) != "valid") {
            EXPECT_EQ(result, "0") << r.out;
            EXPECT_NE(r.err.find("box: tekra-host: Error Adding credit card info"),
                      std::string::npos);
            continue;
        }
        EXPECT_NE(
            r.out.find("(\"Ann\nLee\n************1111\n12/29\nK1A 0B1\n\nM\n\nMANUAL\n\") = "),
            std::string::npos)
            << r.out;
        Write([&] {
            using namespace tekra;
            CountryRecord stored(1);
            ASSERT_TRUE(stored.FindLinked(static_cast<std::uint32_t>(std::stol(result))));
            const BaseGLOBALTRANS_LIB& ca = *stored.Ca();
            EXPECT_EQ(std::string(ca.CardNum.GetText()), visa);
            EXPECT_EQ(std::string(ca.ExpDate.GetText()), "1229");
            EXPECT_EQ(std::string(ca.Zip.GetText()), "K1A0B1");
            EXPECT_EQ(std::string(ca.TransType.GetText()), "CaptureData");
            EXPECT_EQ(std::string(ca.EntryMode.GetText()), "MANUAL");
            EXPECT_EQ(ca.CardholderIdCode.Value(), 'M');
            EXPECT_EQ(ca.wBatchNum.Value(), 2000u);
            EXPECT_EQ(ca.SettleDate.Serial(), 1);
            EXPECT_EQ(ca.Date.Serial(), 1);
            EXPECT_EQ(ca.TotalAmt_100.Cents(), 0);
        });
    }
    CloseDesk();
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(Log()));
}

}  // namespace
}  // namespace frametest
