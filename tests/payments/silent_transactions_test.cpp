// The authorization service's silent transactions on stored records: the
// void and its refusals, the refund, the sale with a partial approval, over
// the modem simulator without a window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/cards/CardTotals.h"
#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/Application.h"
#include "platform/window/script.h"
#include "tests/cards/silent_fixture.h"
#include "tests/support/stored_sale.h"
#include "tests/support/workstation.h"

namespace tekra {
namespace {

using platform::Headless;

// Fixture on top of ModemCardTest: its helpers store a US sale with chosen fields and read back
// what the modem simulator received, and UsDialog gives a new service the fixture's US setup
// before any silent call.
class SilentTransactionsTest : public silenttest::ModemCardTest {
  protected:
    void SetUp() override {
        ModemCardTest::SetUp();
        // Set after the base SetUp so that the base fixture cannot overwrite it; every test in
        // this fixture starts with receipt option 1.
        ReceiptOption() = 1;
    }

    // An approved sale of $12.50 as the dialog stores it; `change` adjusts it.
    static void AddSale(std::uint32_t linked,
                        const std::function<void(BaseVISANETTRANS_LIB&)>& change = nullptr) {
        // The StoredSale builder applies its steps in order, so the second UsFields call runs
        // after the fixed fields and a `change` can override the response code, identifier,
        // reference or anything else set above; the default null change is handed to UsFields as
        // it is.
        testsupport::StoredSale::Us(linked)
            .AnnHollowaysVisa()
            .Patient("Ann Holloway")
            .Account("HOL01")
            .Kind(testsupport::SaleKind::kSale)
            .Present('M')
            .Keyed()
            .Approval("123456")
            .UsFields([](BaseVISANETTRANS_LIB& r) {
                // These values reach the void request: the last four digits of the identifier
                // (8765) and the reference 123456789012 are what the void test looks for, and
                // response code 00 is the approval the refused-void cases override.
                r.ResponseCode = "00";
                r.Identifier = "987654321098765";
                r.strRefNumber = "123456789012";
            })
            .Date(SYSDATE::FromParts(15, 6, 2026))
            .Time(4530)  // 00:45:30
            .Amount(1250)
            .Sequence(7)
            .Authorized()
            .Merchant(static_cast<std::uint16_t>(kDefaultMerchantId))
            .UsFields(change)
            .Add();
    }
    // The requests the simulator received, as text ('*' for masked bytes,
    // '|' for separators, so that a failure prints them).
    static std::vector<std::string> Requests(const testsupport::ModemPeer& modem) {
        return silenttest::ModemRequests(modem);
    }
    // Each US test calls this right after constructing the service and before any Silent call; the
    // Canadian tests set Mode and Country by hand instead.
    static void UsDialog(CAuthorizationService& dialog) { Us(dialog); }
};

// Voids an approved stored sale against a simulator that answers 00, then checks the return value,
// the amount taken from the record, the one request's content, the record's new codes and dates,
// the log lines and the single print job.
TEST_F(SilentTransactionsTest, AnApprovedVoidSendsTheStoredValuesAndMarksTheRecordReversed) {
    // The simulator's answer is fixed up front as JSON; Ready() must hold before the call or no
    // request could be received.
    testsupport::ModemPeer modem(Dir(), R"({"code": "00", "approval": "654321", "text": "OK"})");
    ASSERT_TRUE(modem.Ready());
    AddSale(501);
    CAuthorizationService dialog;
    UsDialog(dialog);
    dialog.Kind = "Return";
    // Answers yes to the print dialog ahead of the call, which is why JobCount() is 1 at the end.
    printtest::PrintTest::AnswerPrintDialog(true);
    // The key is the linked id as text and 1 asks for printing; on failure Headless().Failure()
    // prints what the headless window layer recorded.
    EXPECT_EQ(dialog.SilentCCTransReversal("501", 1), 1) << Headless().Failure();
    // Fields.Cents is filled from the record: the 1250 cents AddSale stored, not anything from the
    // simulator's answer.
    EXPECT_EQ(dialog.Fields.Cents, 1250);

    const std::vector<std::string> requests = Requests(modem);
    ASSERT_EQ(requests.size(), 1u);
    const std::string& request = requests[0];
    // Code 59 with the stored sequence number, card-present '@', keyed 'X';
    // the stored identifier, approval code, date and a six-digit time (a
    // time before 01:00 keeps its leading zeros), the reference.
    EXPECT_NE(request.find("000759@X"), std::string::npos) << request;
    // Traced: 8765 ends the identifier 987654321098765, then the approval 123456, the date 061526,
    // the time 004530 and the reference 123456789012 run together with no separator between them.
    EXPECT_NE(request.find("8765|123456061526004530123456789012|"), std::string::npos) << request;

    auto stored = Stored(501);
    ASSERT_TRUE(stored);
    // After the void the code becomes 5A and the response code XX; a settle date together with XX
    // is what makes a later void report the record as already reversed (case 603 below).
    EXPECT_STREQ(stored->Code.GetText(), "5A");
    EXPECT_STREQ(stored->ResponseCode.GetText(), "XX");
    // Stamped with today's date, so the record now counts as settled.
    EXPECT_EQ(stored->DateSettled.Serial(), SYSDATE::Today().Serial());
    // The stored approval code stays 123456; the simulator's 654321 is not written over it.
    EXPECT_STREQ(stored->AuthCode.GetText(), "123456");
    EXPECT_EQ(stored->LastUpdate.Serial(), SYSDATE::Today().Serial());
    const std::string log = Log();
    // The header time 12:00:00 is the fixture's clock, the same one that gives the silent sale
    // test its stored Time of 120000.
    EXPECT_NE(log.find("***** Silent Reversal Initiated 06/15/2026 at 12:00:00 *****"),
              std::string::npos);
    EXPECT_NE(log.find("\t***** Transaction Reversal for ANN HOLLOWAY *****"), std::string::npos);
    EXPECT_NE(log.find("Transaction reversed.  Authorization Code 123456 is no longer valid."),
              std::string::npos);
    EXPECT_EQ(JobCount(), 1);
    EXPECT_EQ(log.find("Merchant_59999"), std::string::npos);
    // A successful void shows no message box.
    EXPECT_TRUE(Headless().Boxes().empty());
}

// A void asked to print asks the receipt hook it was given, with the record
// and its merchant, and prints nothing itself; one not asked does not.
TEST_F(SilentTransactionsTest, AVoidAskedToPrintAsksItsReceiptHook) {
    // One pass with print 1 and one with 0, on linked ids 511 and 510, so each pass voids its own
    // record.
    for (const int print : {1, 0}) {
        SCOPED_TRACE(print);
        // Declared inside the loop, so each pass gets its own simulator and the previous one is
        // destroyed at the end of its pass.
        testsupport::ModemPeer modem(Dir(), R"({"code": "00", "approval": "654321"})");
        ASSERT_TRUE(modem.Ready());
        const std::uint32_t linked = 510 + static_cast<std::uint32_t>(print);
        AddSale(linked);
        CAuthorizationService service;
        UsDialog(service);
        std::vector<std::pair<std::uint32_t, std::int32_t>> asked;
        // The hook takes the place of printing: it only records the id and merchant it was handed,
        // and JobCount() staying 0 afterwards shows nothing reached the printer.
        service.PrintVoidReceipt = [&](std::uint32_t id, const MerchantContext& merchant) {
            asked.emplace_back(id, merchant.merchantId);
        };
        service.Kind = "Return";
        EXPECT_EQ(service.SilentCCTransReversal(std::to_string(linked), print), 1);
        const std::vector<std::pair<std::uint32_t, std::int32_t>> expected{
            {linked, kDefaultMerchantId}};
        // With print 1 exactly one call with (511, kDefaultMerchantId) is expected; with print 0
        // the list stays empty.
        EXPECT_EQ(asked, print != 0 ? expected : decltype(asked){});
    }
    EXPECT_EQ(JobCount(), 0);
    EXPECT_TRUE(Headless().Boxes().empty());
}

// Transactions that cannot be voided: nothing goes to the processor (no
// modem is even configured), the user is told why.
TEST_F(SilentTransactionsTest, RefusedVoidsSendNothingAndSayWhy) {
    // Each case pairs a change to the stored sale with the text the single box must start with and
    // an optional log line, null where the log is not checked.
    struct Case {
        std::uint32_t linked;
        std::function<void(BaseVISANETTRANS_LIB&)> change;
        const char* box;
        const char* log;
    };
    // 601 is offline, 602 settled, 603 settled with response code XX, 604 has a reference of
    // blanks; each must be refused before any request is made.
    const Case cases[] = {
        {601, [](BaseVISANETTRANS_LIB& r) { r.IsOffLine.SetValue(true); },
         "This was an offline transaction.\nIt has been removed from the pending settlement",
         "**** LinkedID:  601 Offline transaction attempted to be Reveresed - Removed from "
         "Settlment - Batch 2500 ****"},
        {602, [](BaseVISANETTRANS_LIB& r) { r.DateSettled.SetMDY(6, 1, 2026); },
         "This transaction has been settled.\nTransactions that have been settled must use "
         "Refund.",
         nullptr},
        {603,
         [](BaseVISANETTRANS_LIB& r) {
             r.DateSettled.SetMDY(6, 1, 2026);
             r.ResponseCode = "XX";
         },
         "Transaction already Reversed, cannot proceed.", nullptr},
        {604, [](BaseVISANETTRANS_LIB& r) { r.strRefNumber = "   "; },
         "This transaction was created in version 2.8 and cannot be reversed.",
         "Linked Trans: 604 - 2.8 Transaction cannot reverse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linked);
        AddSale(c.linked, c.change);
        // Clears the boxes left by the previous case so that exactly one box is counted for this
        // one.
        Headless().Clear();
        CAuthorizationService dialog;
        UsDialog(dialog);
        EXPECT_EQ(dialog.SilentCCTransReversal(std::to_string(c.linked), 1), 0);
        ASSERT_EQ(Headless().Boxes().size(), 1u);
        // rfind(prefix, 0) == 0 only tests that the box text starts with the expected text; the
        // box may go on past it.
        EXPECT_EQ(Headless().Boxes()[0].text.rfind(c.box, 0), 0u) << Headless().Boxes()[0].text;
        if (c.log != nullptr) {
            EXPECT_NE(Log().find(c.log), std::string::npos);
        }
        // A false Authorization shows the service never began a request.
        EXPECT_FALSE(dialog.Authorization) << "a request was made";
    }
    // The off-line one is out of settlement: batch 2500, 'Y', serial day 32.
    auto offLine = Stored(601);
    ASSERT_TRUE(offLine);
    EXPECT_EQ(offLine->wBatchNum.Value(), 2500u);
    EXPECT_EQ(offLine->ManualSettle.Value(), 'Y');
    EXPECT_EQ(offLine->DateSettled.Serial(), 32u);
    // The settled record is refused but left alone: its code stays 54, the code an unchanged
    // stored sale has, as the refund test also shows.
    EXPECT_STREQ(Stored(602)->Code.GetText(), "54");
    // A key that names no record.
    CAuthorizationService dialog;
    UsDialog(dialog);
    // 9999 names no stored record; the refusal is explained in StatusText rather than a box.
    EXPECT_EQ(dialog.SilentCCTransReversal("9999", 1), 0);
    EXPECT_EQ(dialog.Fields.StatusText, "TRANSACTION CANNOT BE ACCESSED.");
    // A key that is not a number is refused as well; only the return value is checked here.
    EXPECT_EQ(dialog.SilentCCTransReversal("12x", 1), 0);
    EXPECT_EQ(JobCount(), 0);
}

// Record 701 is refunded twice, approved and declined, each against its own simulator; both
// requests ask for the 500 cents put in Fields.Cents, while afterwards Cents holds 1250 on
// approval and 0 on decline.
TEST_F(SilentTransactionsTest, ARefundIsApprovedForTheStoredAmountOrRefusedWithItsCode) {
    struct Case {
        const char* script;
        int result;
        std::int64_t cents;
        const char* logged;
        bool box;
    };
    const Case cases[] = {
        {R"({"code": "00", "approval": "777777", "text": "REFUNDED"})", 1, 1250,
         "***** Transaction Refund Response Code: 00 *****", false},
        {R"({"code": "05", "text": "DECLINED"})", 0, 0,
         "***** Transaction Refund Response Code: 05 *****", true},
    };
    // One record serves both cases, since a refund leaves the stored charge as it was (checked at
    // the end).
    AddSale(701);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Folders refund-0 and refund-1 keep each simulator's request list to its own single
        // request.
        const std::string folder = PathOf("refund-" + std::to_string(index++));
        std::filesystem::create_directories(folder);
        testsupport::ModemPeer modem(folder, c.script);
        ASSERT_TRUE(modem.Ready());
        Headless().Clear();
        CAuthorizationService dialog;
        UsDialog(dialog);
        // The refund's amount is what the request carries as |500|, not the stored 1250.
        dialog.Fields.Cents = 500;
        EXPECT_EQ(dialog.SilentCCTransRefund(701), c.result);
        EXPECT_EQ(dialog.Fields.Cents, c.cents);
        EXPECT_NE(Log().find(c.logged), std::string::npos);
        EXPECT_EQ(Headless().Boxes().size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(Headless().Boxes()[0].text, "Error reversing transaction 701.");
        }
        if (c.result == 1) {
            // The approval number comes from the simulator's answer 777777.
            EXPECT_EQ(dialog.Fields.AuthNumber, "777777");
        }
        // A refund of the stored card: code CR, '@', the customer data ends
        // with the ZIP after two separators; it asks for the refund's own
        // amount (never 0).
        const std::vector<std::string> requests = Requests(modem);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(requests[0].find("0007CR@X"), std::string::npos) << requests[0];
        EXPECT_NE(requests[0].find("1111|1229||*****||500|"), std::string::npos) << requests[0];
    }
    // The refunded charge stays as it was.
    EXPECT_STREQ(Stored(701)->Code.GetText(), "54");
}

// Record 801 is turned into an unsent, unauthorized sale; the simulator answers code 10 with a
// partial amount of 750, and the record is stored as authorized for 750 cents.
TEST_F(SilentTransactionsTest, ASilentSaleStoresTheAnswerAndAPartialGrant) {
    testsupport::ModemPeer modem(Dir(), R"({"code": "10", "approval": "222222",)"
                                        R"( "text": "PARTIAL", "partial_amount": 750})");
    ASSERT_TRUE(modem.Ready());
    // Code 56, no authorization, empty codes and reference and cardholder id N make the stored
    // approved sale an unsent one.
    AddSale(801, [](BaseVISANETTRANS_LIB& r) {
        r.Code = "56";
        r.bAuthorized.SetValue(false);
        r.AuthCode = "";
        r.ResponseCode = "";
        r.strRefNumber = "";
        r.CardholderIdCode.SetValue('N');
    });
    CAuthorizationService dialog;
    UsDialog(dialog);
    EXPECT_EQ(dialog.SilentCCTrans("801", 1), 1);
    // Cents becomes the granted 750, not the 1250 stored.
    EXPECT_EQ(dialog.Fields.Cents, 750);
    auto stored = Stored(801);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->bAuthorized.Value());
    EXPECT_STREQ(stored->ResponseCode.GetText(), "10");
    EXPECT_STREQ(stored->AuthCode.GetText(), "222222");
    EXPECT_EQ(stored->AuthAmt.Cents(), 750);
    // Sequence 1 replaces the 7 AddSale stored; the invoice id HollAHOL01801-1 contains parts of
    // the patient's name, the account HOL01, the linked id 801 and the sequence 1.
    EXPECT_EQ(stored->SequenceNo.Value(), 1u);
    EXPECT_TRUE(stored->IsPaymentPlan.Value());
    EXPECT_STREQ(stored->strInvoiceId.GetText(), "HollAHOL01801-1");
    // 120000 is the fixture clock's 12:00:00.
    EXPECT_EQ(stored->Time.Value(), 120000u);
    const std::vector<std::string> requests = Requests(modem);
    ASSERT_EQ(requests.size(), 1u);
    // As in the void test's layout: sequence 0001, code 54, cardholder id N, keyed X.
    EXPECT_NE(requests[0].find("000154NX"), std::string::npos) << requests[0];
    EXPECT_NE(Log().find("\t***** Silent Authorization for ANN HOLLOWAY *****"), std::string::npos);
}

// No simulator is created here, so the sale returns 0, Cents ends at 0 and the record stays
// unauthorized.
TEST_F(SilentTransactionsTest, ANoAnswerRunEndsWithZeroCents) {
    // No modem configured: the run cannot start.
    AddSale(901, [](BaseVISANETTRANS_LIB& r) { r.bAuthorized.SetValue(false); });
    CAuthorizationService dialog;
    UsDialog(dialog);
    EXPECT_EQ(dialog.SilentCCTrans("901", 0), 0);
    EXPECT_EQ(dialog.Fields.Cents, 0);
    EXPECT_FALSE(Stored(901)->bAuthorized.Value());
}

// The Canadian gateway: a credited Return is voided as any other kind (a
// Return goes out only as a queued refund's own send), each with the stored
// reference; the record is settled.
TEST_F(SilentTransactionsTest, ACanadianVoidFollowsTheStoredKind) {
    // The processor simulator is given the user and password that UseCanadianGateway then
    // configures.
    testsupport::ProcessorPeer processor(Dir(), R"({"user": "tollis", "password": "pw"})");
    ASSERT_TRUE(processor.Ready());
    silenttest::UseCanadianGateway(processor);
    DBFile& file = *HostDBFile(HostFile::GlobaltransportTransaction);
    // 41 is stored as a Return and 42 as a Sale, each with PNRef 5000 plus its id (5041, 5042),
    // which the void must send back.
    for (const auto& [id, kind] : {std::pair<std::uint32_t, const char*>{41, "Return"},
                                   std::pair<std::uint32_t, const char*>{42, "Sale"}}) {
        testsupport::StoredSale::Canadian(id)
            .AnnHollowaysVisa()
            .Code(kind)
            .Keyed()
            .CanadianFields([pnref = static_cast<std::int32_t>(5000 + id)](BaseGLOBALTRANS_LIB& r) {
                r.PNRef.SetValue(pnref);
            })
            .Amount(2500)
            .Authorized()
            .Merchant(static_cast<std::uint16_t>(kDefaultMerchantId))
            .Add();
    }
    // A new service per key with Canada mode set by hand rather than UsDialog, and print 0; both
    // voids return 1 with the stored 2500 cents.
    for (const char* key : {"41", "42"}) {
        CAuthorizationService dialog;
        dialog.Fields.Mode = tekra::Country::Canada;
        dialog.Fields.Country = 124;
        EXPECT_EQ(dialog.SilentCCTransReversal(key, 0), 1) << key;
        EXPECT_EQ(dialog.Fields.Cents, 2500);
    }
    const std::vector<std::string> forms = processor.Forms();
    // One form per void, in call order: 41's first, then 42's.
    ASSERT_EQ(forms.size(), 2u);
    // A credited Return is voided, never sent again as a Return (the card
    // would be credited twice).
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "TransType"), "Void") << forms[0];
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "PNRef"), "5041");
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "TransType"), "Void") << forms[1];
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "PNRef"), "5042");
    BaseGLOBALTRANS_LIB stored(file);
    ASSERT_GT(stored.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {42u}), 0);
    EXPECT_EQ(stored.SettleDate.Serial(), SYSDATE::Today().Serial());
    // The voided sale is stored as a Void, no charge in any total; so is
    // the voided Return, no refund in any total.
    EXPECT_STREQ(stored.TransType.GetText(), "Void");
    // Totals over the voided sale alone: zero charge cents and zero charge count show a Void adds
    // nothing to them.
    CardTotals totals;
    totals.Add(stored);
    EXPECT_EQ(totals.Cents(CardTotals::kCharges, CardTotals::kTotal), 0);
    EXPECT_EQ(totals.Count(CardTotals::kChargeCount, CardTotals::kTotal), 0u);
    BaseGLOBALTRANS_LIB refund(file);
    ASSERT_GT(refund.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {41u}), 0);
    EXPECT_STREQ(refund.TransType.GetText(), "Void");
    EXPECT_NE(Log().find("\t***** Silent Transaction Reversal for ANN HOLLOWAY *****"),
              std::string::npos);
}

// Another workstation holds the stored record: a silent sale or void sends
// nothing and gives 0 with the record as it was; once the lock is let go
// the same call is sent once and its answer stored.
TEST_F(SilentTransactionsTest, ARecordLockedElsewhereIsSentOnlyOnceItIsFree) {
    struct Case {
        bool canadian;
        bool sale;
    };
    // Each of the US and Canadian paths, once as a sale and once as a void.
    const Case cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    // The record's state the runs may change.
    struct State {
        bool authorized;
        unsigned settled;
        unsigned sequence;
        bool operator==(const State&) const = default;
    };
    // Reads the record from the US or the Canadian file; a record that cannot be found gives
    // State{}.
    auto stateOf = [](bool canadian, std::uint32_t linked) {
        if (!canadian) {
            auto r = Stored(linked);
            return r ? State{r->bAuthorized.Value(), r->DateSettled.Serial(), r->SequenceNo.Value()}
                     : State{};
        }
        DBFile& file = *HostDBFile(HostFile::GlobaltransportTransaction);
        BaseGLOBALTRANS_LIB r(file);
        if (r.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {linked}) <= 0)
            return State{};
        return State{r.bAuthorized.Value(), r.SettleDate.Serial(), r.SequenceNo.Value()};
    };
    // Holds the Canadian record of `linked` as `HoldUsTransaction` does.
    auto holdCanadian = [](std::uint32_t linked) {
        return [linked](testsupport::ChildProcess& self) {
            DBFile& file = *HostDBFile(HostFile::GlobaltransportTransaction);
            BaseGLOBALTRANS_LIB holder(file);
            if (holder.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), false, {linked}) <= 0)
                return 2;
            if (holder.LockHeld() != 1) return 3;
            self.TellParent();
            self.HearParent();
            return 0;
        };
    };
    testsupport::ShortLockPauses pauses;
    // Incremented first in the loop, so the cases use ids 1101 to 1104, each with its own folder.
    std::uint32_t linked = 1100;
    for (const Case& c : cases) {
        ++linked;
        SCOPED_TRACE(std::string(c.canadian ? "Canada " : "US ") + (c.sale ? "sale" : "void"));
        const std::string folder = PathOf("locked-" + std::to_string(linked));
        std::filesystem::create_directories(folder);
        // Only one of these is created per case; requests() tells the case apart by whether modem
        // is set.
        std::unique_ptr<testsupport::ModemPeer> modem;
        std::unique_ptr<testsupport::ProcessorPeer> processor;
        if (c.canadian) {
            processor = std::make_unique<testsupport::ProcessorPeer>(
                folder, R"({"user": "tollis", "password": "pw"})");
            ASSERT_TRUE(processor->Ready());
            HostLinkSettings gateway;
            gateway.onlineEnabled = true;
            gateway.canada = true;
            gateway.canadaHost = processor->Host();
            gateway.onlineUser = "tollis";
            gateway.onlinePassword = "pw";
            // The provider lambda holds its own copy of gateway, so the settings outlive this
            // block.
            SetHostLinkSettingsProvider([gateway] { return gateway; });
            testsupport::StoredSale::Canadian(linked)
                .AnnHollowaysVisa()
                .Code("Sale")
                .Keyed()
                .Patient("Ann Holloway")
                .Account("HOL01")
                .CanadianFields([](BaseGLOBALTRANS_LIB& r) { r.PNRef.SetValue(5100); })
                .Amount(2500)
                .Sequence(7)
                .Authorized(!c.sale)
                .Merchant(static_cast<std::uint16_t>(kDefaultMerchantId))
                .Add();
        } else {
            modem = std::make_unique<testsupport::ModemPeer>(
                folder, R"({"code": "00", "approval": "654321", "text": "OK"})");
            ASSERT_TRUE(modem->Ready());
            // Each US case sets default settings itself, so no Canadian gateway set earlier
            // carries over.
            SetHostLinkSettingsProvider([] { return HostLinkSettings(); });
            // For a sale case the record becomes an unauthorized sale; for a void it stays the
            // approved one.
            AddSale(linked, [sale = c.sale](BaseVISANETTRANS_LIB& r) {
                if (!sale) return;
                r.Code = "56";
                r.bAuthorized.SetValue(false);
                r.AuthCode = "";
                r.CardholderIdCode.SetValue('N');
            });
        }
        // US requests are counted from the simulator's list; Canadian ones are transcript lines
        // that contain "form".
        auto requests = [&] {
            if (modem) return Requests(*modem).size();
            std::size_t forms = 0;
            for (const std::string& line : processor->Transcript())
                if (line.find("\"form\"") != std::string::npos) ++forms;
            return forms;
        };
        // A new service per run, print 0; the same call is made while the record is held and again
        // after it is released.
        auto run = [&] {
            CAuthorizationService service;
            service.Fields.Mode = c.canadian ? Country::Canada : Country::Us;
            service.Fields.Country = c.canadian ? 124 : 840;
            const std::string key = std::to_string(linked);
            return c.sale ? service.SilentCCTrans(key, 0) : service.SilentCCTransReversal(key, 0);
        };
        const State before = stateOf(c.canadian, linked);
        {
            // The child holds the record until told to stop; the block's end closes it before the
            // second run.
            testsupport::AnotherWorkstationProcess other(
                c.canadian ? testsupport::ChildProcess::Body(holdCanadian(linked))
                           : testsupport::HoldUsTransaction(linked));
            // Hear() gives 'x' once the child has told the parent, which holdCanadian does only
            // after the lock is held.
            ASSERT_EQ(other.Hear(), 'x');
            ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
            Headless().Clear();
            // While the record is held: 0, nothing sent, state unchanged, the lock logged and no
            // box shown.
            EXPECT_EQ(run(), 0);
            EXPECT_EQ(requests(), 0u) << "sent while the record was held";
            EXPECT_EQ(stateOf(c.canadian, linked), before);
            EXPECT_NE(Log().find("Cannot lock VisaNet file LinkedTrans- " + std::to_string(linked)),
                      std::string::npos);
            EXPECT_TRUE(Headless().Boxes().empty());
            // Lets the child finish; exit 0 shows it held the record the whole time.
            other.Tell();
            EXPECT_EQ(other.Wait(), 0);
        }
        // Once free, the same call returns 1 and exactly one request has been sent in total.
        EXPECT_EQ(run(), 1) << Headless().Failure();
        EXPECT_EQ(requests(), 1u);
        const State after = stateOf(c.canadian, linked);
        // A sale shows itself as authorized, a void as settled today.
        if (c.sale) {
            EXPECT_TRUE(after.authorized);
        } else {
            EXPECT_EQ(after.settled, SYSDATE::Today().Serial());
        }
    }
}

}  // namespace
}  // namespace tekra
