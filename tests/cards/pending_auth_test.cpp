// The pending-authorization list and the manual authorization on records
// written by the record classes, driven by the scripted user; another
// process holds a record's lock or authorizes it meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/PendingAuthDlg.h"
#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"
#include "tests/cards/pending_fixture.h"
#include "tests/support/card_scan.h"
#include "tests/support/held_merchant.h"
#include "tests/support/payment_fixture.h"
#include "tests/support/stored_sale.h"
#include "tests/support/workstation.h"

namespace paymenttest {
namespace {

using testsupport::HeldMerchant;

using platform::Headless;
using platform::Script;

// The list shows the Diners number's brand as "Dine".
constexpr const char kVisa[] = "4111111111111111";
constexpr const char kMc[] = "5500000000000004";
constexpr const char kDiners[] = "36227206271667";
constexpr const char kJcb[] = "3530111333300000";  // type 7: no brand of the list

// One queued transaction, filled in field order, so {6, "54", 800, kVisa, true, true, 30000} is
// keyed, authorized and settled. The defaults are a keyed Visa that is neither authorized nor
// settled and has no stored answer.
struct Queued {
    std::uint32_t id;
    const char* kind;  // "54" / "CR", or "Sale" / "Return"
    std::int32_t cents;
    const char* card = kVisa;
    bool keyed = true;
    bool authorized = false;
    std::uint16_t settled = 0;
    const char* answer = "";  // the answer's text stored (US)
};

class PendingAuthTest : public PendingListTest {
  protected:
    // The same queued transaction as either country's record; the
    // approval code is the United States record's only.
    static void Add(bool canadian, const Queued& t) {
        // Both countries get the same holder, patient, merchant 59999 and time 80012, which the
        // list shows as 08:00:12. Only the US record gets the approval code and answer text, and
        // only the Canadian one gets PNRef 77.
        testsupport::StoredSale::Of(canadian, t.id)
            .Code(t.kind)
            .Card(t.card)
            .Expiry("1229")
            .Postal(canadian ? "K1A0B1" : "60601")
            .Holder("Jane", "Holloway")
            .Patient("Sam Holloway")
            .Account("HOL01")
            .Present(canadian ? 'Y' : 'N')
            .Keyed(t.keyed)
            .Date(SYSDATE::FromParts(3, 2, 2026))
            .Time(80012)
            .Amount(t.cents)
            .Merchant(59999)
            .Authorized(t.authorized)
            .Settled(t.settled)
            .UsFields([&](BaseVISANETTRANS_LIB& r) {
                // An approval code is stored only on an authorized record.
                if (t.authorized) r.AuthCode = "PROC01";
                r.strResponseText = t.answer;
            })
            .CanadianFields([](BaseGLOBALTRANS_LIB& r) { r.PNRef.SetValue(77); })
            .Add();
    }
    static void AddUs(const Queued& t) { Add(false, t); }
    static void AddCa(const Queued& t) { Add(true, t); }
    // Each list row comes back as one string, "id:amount|" followed by the other columns, each
    // ending in "|".
    static std::vector<std::string> Rows(CPendingAuthDlg& dlg) {
        return ListRows(dlg, kIdcPendingAuthList);
    }
    // The message boxes Headless has shown since its last Clear, in the order they appeared.
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const platform::ShownBox& box : Headless().Boxes()) texts.push_back(box.text);
        return texts;
    }
    // The scripted user: Manually Authorize on the selected row, Yes, then
    // `typed` (none: the dialog closes by itself) and OK.
    static Script ManualScript(const std::string& typed) {
        // Yes answers the warning box that comes before the manual dialog.
        Script script = Script()
                            .InBox()
                            .Answer(platform::IDYES)
                            .In(kManualAuthorizeDialog)
                            .Type(kIdcManualAuthNumber, typed);
        // The OK click is the script's last step, so a test can add steps after it. When the typed
        // number is empty, the dialog stays open and the appended steps keep driving it.
        script.Click(platform::IDOK);
        return script;
    }
    // Reads the stored transaction `id` into `r`.
    template <class Record>
    static void Stored(Record& r, std::uint32_t id) {
        // Looks the record up by its linked transaction id and expects at least one match.
        EXPECT_GT(r.FindByValues(*IndexNamed(*r.File(), "LINKED TRANS ID"), true, {id}), 0);
    }
};

// A sale the processor declined waits as the others do, but says so; one
// placed in the batch (its answer text written without a call) does not.
TEST_F(PendingAuthTest, ADeclinedSaleIsMarkedInTheQueue) {
    // Only the "DECLINED" answer prefixes the patient column. The "OFFLINE - NA" answer of a sale
    // placed in the batch shows the plain name.
    Queued declined{1, "54", 1000};
    declined.answer = "DECLINED";
    Queued placed{2, "54", 500};
    placed.answer = "OFFLINE - NA";
    AddUs(declined);
    AddUs(placed);
    AddUs({3, "54", 250});
    CPendingAuthDlg dlg(HeldMerchant(), 0, false);
    ASSERT_TRUE(dlg.Create());
    auto* list = dlg.Item<platform::ListCtrl>(kIdcPendingAuthList);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0, 1), "DECLINED: Sam Holloway");
    EXPECT_EQ(list->GetItemText(1, 1), "Sam Holloway");
    EXPECT_EQ(list->GetItemText(2, 1), "Sam Holloway");
    dlg.DestroyWindow();
}

TEST_F(PendingAuthTest, TheListHoldsTheQueueOnly) {
    // Records 5 to 7 are authorized, settled or code "CD" and must not be listed. Record 3's JCB
    // card shows "Unknown" and raises one box.
    AddUs({1, "54", 1000, kVisa, false});
    AddUs({2, "CR", 400, kMc});
    AddUs({3, "54", 250, kJcb});
    AddUs({4, "54", 300, kDiners});
    AddUs({5, "54", 900, kVisa, true, true});         // authorized
    AddUs({6, "54", 800, kVisa, true, true, 30000});  // settled
    AddUs({7, "CD", 0, kVisa, true, true, 1});        // card on file
    // Cleared after the records are added, so BoxTexts holds only what Create shows.
    Headless().Clear();
    CPendingAuthDlg dlg(HeldMerchant(), 0, false);
    ASSERT_TRUE(dlg.Create());
    const std::string date = SYSDATE(SYSDATE::FromParts(3, 2, 2026)).Format(2).ToStd();
    const std::string rest = "|Sam Holloway|Jane Holloway|59999|" + date + "|08:00:12|";
    // The next-to-last column is "Y" only for a record stored as not keyed (id 1). A refund shows
    // its amount negative.
    EXPECT_EQ(Rows(dlg), (std::vector<std::string>{
                             "1:10.00" + rest + "Y|Visa|",
                             "2:-4.00" + rest + "N|MC|",
                             "3:2.50" + rest + "N|Unknown|",
                             "4:3.00" + rest + "N|Dine|",
                         }));
    // One message for the row of no listed brand.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kUnknownCardInBatch}));
    EXPECT_EQ(dlg.GetWindowText(), "Norvale Tollis Pending Authorizations");
    auto* list = dlg.Item<platform::ListCtrl>(kIdcPendingAuthList);
    EXPECT_EQ(list->GetColumnHeading(7), "Card");
    EXPECT_EQ(list->GetExtendedStyle(), platform::LVS_EX_FULLROWSELECT);
    // The first row is selected on creation.
    EXPECT_EQ(list->GetNextSelected(-1), 0);
    // With false as the third argument, Manually Authorize is disabled; the same dialog built with
    // true enables it.
    EXPECT_FALSE(dlg.GetDlgItem(kIdcManuallyAuthorize)->IsWindowEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(kIdcPendingAuthSend)->IsWindowEnabled());
    const struct {
        int id;
        const char* tip;
    } kTips[] = {
        {kIdcPendingAuthView, "View the selected transaction"},
        {kIdcManuallyAuthorize, "Manually authorize the selected transaction"},
        {kIdcPendingAuthSend, "Start the authorization process with the bank"},
        {platform::IDOK, "Close the window"},
    };
    for (const auto& t : kTips) {
        auto* button = dynamic_cast<CBMButton*>(dlg.GetDlgItem(t.id));
        ASSERT_NE(button, nullptr) << t.id;
        EXPECT_EQ(button->GetToolTip().GetToolText(*button), t.tip);
    }
    // Nothing of a card number in the rows.
    for (const std::string& row : Rows(dlg)) EXPECT_TRUE(testsupport::HoldsNoCardNumber(row));
    dlg.DestroyWindow();

    CPendingAuthDlg allowed(HeldMerchant(), 0, true);
    ASSERT_TRUE(allowed.Create());
    EXPECT_TRUE(allowed.GetDlgItem(kIdcManuallyAuthorize)->IsWindowEnabled());
    allowed.DestroyWindow();

    // Canadian records: a Return shows its minus, a swiped card "Y".
    AddCa({11, "Sale", 1200, kVisa, false});
    AddCa({12, "Return", 500, kMc});
    AddCa({13, "Sale", 600, kVisa, true, true});
    CPendingAuthDlg canada(HeldMerchant(), 1, true);
    ASSERT_TRUE(canada.Create());
    EXPECT_EQ(Rows(canada), (std::vector<std::string>{"11:12.00" + rest + "Y|Visa|",
                                                      "12:-5.00" + rest + "N|MC|"}));
    canada.DestroyWindow();
}

TEST_F(PendingAuthTest, ViewAndSendToBankByTheScriptedUser) {
    AddUs({1, "54", 1000});
    AddUs({2, "54", 2000});
    CPendingAuthDlg dlg(HeldMerchant(), 0, true);
    std::vector<std::uint32_t> viewed;
    // The callback replaces the view, so the test only records which id was asked for. Row 1 is id
    // 2.
    dlg.ViewTransaction = [&](std::uint32_t id) { viewed.push_back(id); };
    Headless().Run(Script()
                       .In(kPendingAuthDialog)
                       .SelectRow(kIdcPendingAuthList, 1)
                       .Click(kIdcPendingAuthView)
                       .Click(kIdcPendingAuthSend));
    // Send To Bank closes the dialog with IDOK and sets SendToBank to 1.
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(Headless().Failure(), "");
    EXPECT_EQ(viewed, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(dlg.SendToBank, 1);

    // Closed: no send.
    CPendingAuthDlg closed(HeldMerchant(), 0, true);
    Headless().Clear();
    // Closing with OK alone leaves SendToBank at 0.
    Headless().Run(Script().In(kPendingAuthDialog).Click(platform::IDOK));
    EXPECT_EQ(closed.DoModal(), platform::IDOK);
    EXPECT_EQ(closed.SendToBank, 0);
}

// "Send To Bank" over a sale that may be charged asks first, No the
// default: Enter alone never sends a card again.
TEST_F(PendingAuthTest, SendingASaleThatMayBeChargedAgainIsNotTheDefault) {
    AddUs({1, "54", 1000});
    {
        BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
        Stored(r, 1);
        r.UnlockRecord();
        // The mark makes this sale one that may be charged again, which brings up the extra
        // question on Send.
        ASSERT_TRUE(MarkPostOutside(GetDataDir(), r));
    }
    CPendingAuthDlg dlg(HeldMerchant(), 0, true);
    Headless().Run(
        Script().In(kPendingAuthDialog).Click(kIdcPendingAuthSend).InBox().Answer(platform::IDNO));
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    ASSERT_EQ(Headless().Boxes().size(), 1u);
    // MB_DEFBUTTON2 makes No the default button, so pressing Enter does not send.
    EXPECT_NE(Headless().Boxes()[0].flags & platform::MB_DEFBUTTON2, 0u);
    // After No, the marked sale is still the one US transaction listed as sent without an answer.
    EXPECT_EQ(SentWithoutAnswer(GetDataDir(), Country::Us).size(), 1u);
}

// The values a manual authorization writes, by mode; the row leaves the
// list; the dialog shows the card number masked.
TEST_F(PendingAuthTest, ManualAuthorizationWritesItsValues) {
    AddUs({21, "54", 1250});
    AddUs({22, "54", 700});
    AddCa({31, "Sale", 1250});
    // Mode 0 authorizes US record 21 and mode 1 Canadian record 31. Record 22 stays in the US
    // queue as a check that only the selected row is written.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const std::uint32_t id = mode == 0 ? 21 : 31;
        Headless().Clear();
        CPendingAuthDlg dlg(HeldMerchant(), mode, true);
        ASSERT_TRUE(dlg.Create());
        dlg.Item<platform::ListCtrl>(kIdcPendingAuthList)->SelectRow(0);
        // The manual authorization must take the following transaction number, before + 1.
        const std::uint16_t before = Settings().TakeNextTransID();
        Headless().Run(ManualScript("MAN123"));
        // Simulates the button click. The script already queued answers the boxes and dialog it
        // opens.
        dlg.OnCmdMsg(kIdcManuallyAuthorize, platform::BN_CLICKED);
        EXPECT_EQ(Headless().Failure(), "");
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kManualAuthorizeWarning}));
        // Masking with 0xFF keeps only the button and icon bits of the box's flags.
        EXPECT_EQ(Headless().Boxes()[0].flags & 0xFF, platform::MB_YESNO | platform::MB_ICONSTOP);
        // The dialog as the user saw it.
        bool shown = false;
        for (const platform::RecordEntry& e : Headless().Closed()) {
            if (e.templateId != kManualAuthorizeDialog) continue;
            shown = true;
            EXPECT_EQ(e.caption, "Norvale Tollis Manual Authorization");
            EXPECT_EQ(e.result, platform::IDOK);
            // Only the last four digits of the card number are shown.
            EXPECT_EQ(e.Text(kIdcManualAccount), "************1111");
            EXPECT_EQ(e.Text(kIdcManualAmount), "$12.50");
            // The expiry and the merchant read as in the transaction's view.
            EXPECT_EQ(e.Text(kIdcManualExpiry), "12/29");
            EXPECT_EQ(e.Text(kIdcManualMerchant), "Practice");
            EXPECT_EQ(e.Text(kIdcManualPatient), "Sam Holloway");
            EXPECT_EQ(e.Text(kIdcManualCardPresent),
                      mode == 0 ? "Card Was Present? [0]" : "Card Was Present? [1]");
        }
        EXPECT_TRUE(shown);
        // No control text recorded in any dialog holds a card number.
        for (const platform::RecordEntry& e : Headless().Record())
            for (const platform::RecordedControl& c : e.controls)
                EXPECT_TRUE(testsupport::HoldsNoCardNumber(c.text)) << c.id;
        // The cast wraps 65535 + 1 to 0, as a 16-bit sequence number would.
        const std::uint16_t next = static_cast<std::uint16_t>(before + 1);
        if (mode == 0) {
            BaseVISANETTRANS_LIB r(CCFile());
            Stored(r, id);
            const std::string fields[][2] = {
                {r.AuthCode.ToStd(), "MAN123"},
                {r.strResponseText.ToStd(), "Manual Auth."},
                {std::string(1, r.AuthSourceCode.Value()), "E"},
                {std::string(1, r.ReturnedACI.Value()), " "},
                // The blanks written read back empty.
                {r.ResponseCode.ToStd(), ""},
                {std::string(1, r.AVSResultCode.Value()), "0"},
                {r.Identifier.ToStd(), "000000000000000"},
                {r.ValidationCode.ToStd(), "    "},
                {r.strRefNumber.ToStd(), ""},
            };
            for (const auto& f : fields) EXPECT_EQ(f[0], f[1]);
            EXPECT_TRUE(r.bAuthorized.Value());
            EXPECT_TRUE(r.IsOffLine.Value());
            EXPECT_EQ(r.SequenceNo.Value(), next);
            EXPECT_TRUE(r.DateSettled.IsEmpty());
            // Only record 21 left the list, so record 22 is the one row still there.
            EXPECT_EQ(Rows(dlg).size(), 1u);  // 22 stays queued
        } else {
            BaseGLOBALTRANS_LIB r(GTFile());
            Stored(r, id);
            EXPECT_EQ(r.ApprovalCode.ToStd(), "MAN123");
            EXPECT_TRUE(r.bAuthorized.Value());
            EXPECT_TRUE(r.IsOffLine.Value());
            EXPECT_EQ(r.TransactionId.ToStd(), "000000000000000");
            EXPECT_EQ(r.PNRef.Value(), -1);
            EXPECT_EQ(r.Result.Value(), -1);
            EXPECT_EQ(r.AVSResp.Value(), '0');
            EXPECT_EQ(r.ValCode.ToStd(), "    ");
            EXPECT_EQ(r.SequenceNo.Value(), next);
            // Record 31 was the only Canadian record, so the list is now empty.
            EXPECT_TRUE(Rows(dlg).empty());
        }
        // Each manual authorization writes this line, with the patient's name and CRLF, to the
        // log.
        EXPECT_NE(FileBytes("QNVital.log")
                      .find("***** Transaction for Sam Holloway was manually authorized *****\r\n"),
                  std::string::npos);
        dlg.DestroyWindow();
    }
}

// An empty number keeps the dialog open; a seventh character cannot be
// typed; No to the warning changes nothing.
TEST_F(PendingAuthTest, TheNumberIsNeededAndHoldsSixCharacters) {
    AddUs({41, "54", 1000});
    CPendingAuthDlg dlg(HeldMerchant(), 0, true);
    ASSERT_TRUE(dlg.Create());
    dlg.Item<platform::ListCtrl>(kIdcPendingAuthList)->SelectRow(0);
    Headless().Clear();
    // No to the warning ends the action: nothing is written and the manual dialog never opens.
    Headless().Run(Script().InBox().Answer(platform::IDNO));
    dlg.OnCmdMsg(kIdcManuallyAuthorize, platform::BN_CLICKED);
    EXPECT_EQ(Headless().Failure(), "");
    BaseVISANETTRANS_LIB r(CCFile());
    Stored(r, 41);
    EXPECT_FALSE(r.bAuthorized.Value());
    EXPECT_TRUE(Headless().Closed().empty()) << "no manual dialog after No";

    Headless().Clear();
    // First OK with an empty number, which shows kNeedAuthorizationNumber and keeps the dialog
    // open. That box is answered, then "1234567" is typed. The field keeps six characters, so
    // "123456" is stored.
    Script script = ManualScript("");
    script.InBox()
        .Answer(platform::IDOK)
        .In(kManualAuthorizeDialog)
        .Type(kIdcManualAuthNumber, "1234567")
        .Click(platform::IDOK);
    Headless().Run(script);
    dlg.OnCmdMsg(kIdcManuallyAuthorize, platform::BN_CLICKED);
    EXPECT_EQ(Headless().Failure(), "");
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{kManualAuthorizeWarning, kNeedAuthorizationNumber}));
    Stored(r, 41);
    EXPECT_EQ(r.AuthCode.ToStd(), "123456");
    EXPECT_TRUE(r.bAuthorized.Value());
    dlg.DestroyWindow();
}

// Another process holds the record's lock: nothing changes, the dialog
// still closes with OK and the row stays.
TEST_F(PendingAuthTest, ARecordLockedByAnotherProcessIsLeftAsItWas) {
    AddUs({51, "54", 1000});
    // The child process holds the lock on record 51. It signals 'x' once it holds the lock and
    // keeps it until Tell.
    testsupport::AnotherWorkstationProcess child(testsupport::HoldUsTransaction(51));
    ASSERT_EQ(child.Hear(), 'x');
    // The parent opens its library files again once the child is running, and expects 1.
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    CPendingAuthDlg dlg(HeldMerchant(), 0, true);
    ASSERT_TRUE(dlg.Create());
    dlg.Item<platform::ListCtrl>(kIdcPendingAuthList)->SelectRow(0);
    Headless().Clear();
    // The lock's own box is answered by its default button.
    Headless().Run(ManualScript("MAN999"));
    dlg.OnCmdMsg(kIdcManuallyAuthorize, platform::BN_CLICKED);
    // Releases the child. Exit code 0 means the child held and released the lock as expected.
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Headless().Failure(), "");
    bool closedWithOk = false;
    for (const platform::RecordEntry& e : Headless().Closed())
        if (e.templateId == kManualAuthorizeDialog) closedWithOk = e.result == platform::IDOK;
    EXPECT_TRUE(closedWithOk);
    const std::string log = FileBytes("QNVital.log");
    // The failed lock is only logged: the success line is absent and record 51 stays unchanged and
    // listed.
    EXPECT_NE(log.find("Cannot Lock the Visanet record\r\n"), std::string::npos);
    EXPECT_EQ(log.find("was manually authorized"), std::string::npos);
    BaseVISANETTRANS_LIB r(CCFile());
    Stored(r, 51);
    EXPECT_FALSE(r.bAuthorized.Value());
    EXPECT_EQ(r.AuthCode.ToStd(), "");
    EXPECT_EQ(Rows(dlg).size(), 1u);
    dlg.DestroyWindow();
}

// Another workstation's batch run authorized the transaction after the
// list was filled: its answer stays.
TEST_F(PendingAuthTest, ATransactionAuthorizedMeanwhileKeepsItsAnswer) {
    AddUs({61, "54", 1000});
    CPendingAuthDlg dlg(HeldMerchant(), 0, true);
    ASSERT_TRUE(dlg.Create());
    dlg.Item<platform::ListCtrl>(kIdcPendingAuthList)->SelectRow(0);
    // The child writes the bank's approval into record 61 after the list was filled. It returns 2
    // when the record is not found and 3 when the update fails.
    testsupport::AnotherWorkstationProcess child([this](testsupport::ChildProcess&) {
        BaseVISANETTRANS_LIB other(CCFile());
        if (other.FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), false, {61u}) <= 0)
            return 2;
        other.AuthCode = "BANK77";
        other.Identifier = "VN1234567890123";
        other.bAuthorized.SetValue(true);
        if (other.Update() != 1) return 3;
        other.UnlockRecord();
        CloseDatabaseAtExit();
        return 0;
    });
    // Waiting for the child guarantees the change is stored before the click.
    EXPECT_EQ(child.Wait(), 0);
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    Headless().Clear();
    Script script = ManualScript("MAN555");
    // The extra OK answers kAlreadyAuthorized, which follows the warning.
    script.InBox().Answer(platform::IDOK);
    Headless().Run(script);
    dlg.OnCmdMsg(kIdcManuallyAuthorize, platform::BN_CLICKED);
    EXPECT_EQ(Headless().Failure(), "");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kManualAuthorizeWarning, kAlreadyAuthorized}));
    BaseVISANETTRANS_LIB r(CCFile());
    Stored(r, 61);
    EXPECT_EQ(r.AuthCode.ToStd(), "BANK77");
    EXPECT_EQ(r.Identifier.ToStd(), "VN1234567890123");
    EXPECT_NE(r.strResponseText.ToStd(), "Manual Auth.");
    EXPECT_EQ(FileBytes("QNVital.log").find("was manually authorized *****"), std::string::npos);
    // After the click, the list is read again, and record 61 is no longer pending.
    EXPECT_TRUE(Rows(dlg).empty()) << "the list fills again without it";
    dlg.DestroyWindow();
}

}  // namespace
}  // namespace paymenttest
