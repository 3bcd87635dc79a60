#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/AuthHelpDlg.h"
#include "QN_TEKRA/cards/AuthorizationDlg.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "platform/os/clock.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "tests/support/held_merchant.h"
#include "tests/support/load_fixture.h"

namespace tekra {
namespace {

using platform::Headless;
using platform::RecordEntry;

constexpr char kVisa[] = "4111111111111111";
constexpr char kAmex[] = "378282246310005";

std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const platform::ShownBox& box : Headless().Boxes()) texts.push_back(box.text);
    return texts;
}

template <std::size_t N>
void Put(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

// The dialog opened beside the test (modeless), on registered card files,
// with today fixed at 15 June 2026.
class AuthorizationDlgTest : public recordstest::LoadedTest {
  protected:
    void SetUp() override {
        LoadedTest::SetUp();
        ResetContext();
        clock_.Set(platform::MakeLocalTime(2026, 6, 15, 12, 0, 0));
        platform::SetClock(&clock_);
        Headless().Clear();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
    }
    void TearDown() override {
        Headless().Clear();
        platform::SetClock(nullptr);
        ResetContext();
        LoadedTest::TearDown();
    }
    // Opens `dialog` as a Sale with the fields of a good card.
    static void OpenGoodSale(CAuthorizationDlg& dialog, int mode = 0, int country = 840) {
        dialog.Fields.Mode = mode == 1 ? Country::Canada : Country::Us;
        dialog.Fields.Country = country;
        dialog.Fields.Amount = "12.50";
        dialog.Fields.Account = kVisa;
        dialog.Fields.Expiry = "1228";
        dialog.Fields.Postal = country == 124 ? "K1A 0B1" : "90210";
        ASSERT_TRUE(dialog.Create());
    }
    // Closes the dialog and gives what the record kept of it.
    static RecordEntry Close(CAuthorizationDlg& dialog) {
        dialog.DestroyWindow();
        const auto closed = Headless().Closed();
        EXPECT_FALSE(closed.empty());
        return closed.empty() ? RecordEntry() : closed.back();
    }
    platform::FakeClock clock_;
};

TEST_F(AuthorizationDlgTest, DeclaresTheFormsControlsWithTheirLimits) {
    CAuthorizationDlg dialog;
    dialog.Kind = "Return";
    ASSERT_TRUE(dialog.Create());
    struct Limit {
        int id;
        int limit;
    };
    for (const Limit& edit :
         {Limit{kCtlAmount, 9}, Limit{kIdcLastName, 15}, Limit{kIdcFirstName, 15},
          Limit{kCtlAccount, 19}, Limit{kCtlExpiry, 4}, Limit{kCtlCvd, 4}, Limit{kCtlPostal, 10},
          Limit{kCtlAuthNumber, 6}}) {
        auto* control = dialog.Item<platform::Edit>(edit.id);
        ASSERT_NE(control, nullptr) << edit.id;
        EXPECT_EQ(control->GetLimitText(), edit.limit) << edit.id;
    }
    for (int id :
         {kIdcCardPresent, kIdcOffLine, kIdcPlaceInBatch, kIdcCardPresent, kIdcCvdIllegible})
        EXPECT_EQ(dialog.GetDlgItem(id)->Kind(), platform::ControlKind::CheckBox) << id;
    for (int id : {kIdcStatusBox, kIdcOffLineBox, kIdcCardBox, kIdcTransactionBox})
        EXPECT_EQ(dialog.GetDlgItem(id)->Kind(), platform::ControlKind::GroupBox) << id;
    EXPECT_EQ(dialog.IsDlgButtonChecked(kIdcCardPresent), platform::BST_CHECKED);
    // The status line is a description text control, in the bold variant of
    // the dialog's font, on the button face.
    auto* status = dynamic_cast<CDescTextCtl*>(dialog.GetDlgItem(kIdcStatus));
    ASSERT_NE(status, nullptr);
    platform::Font font = platform::DialogFont();
    ASSERT_TRUE(platform::GetFontDescription(status->GetTextFont(), font));
    EXPECT_EQ(font.weight, 700);
    EXPECT_EQ(status->GetBkColor(), platform::GetSysColor(platform::COLOR_BTNFACE));
    EXPECT_EQ(status->GetTextColor(), kStatusRed);
    // A Return needs no authorization number; the other states start missing.
    EXPECT_EQ(dialog.Fields.AuthNumberState, 0);
    EXPECT_EQ(dialog.Fields.AmountState, 1);
    EXPECT_EQ(dialog.VisaNetRecord.AcctDataSourceCode.Value(), 'X');
    EXPECT_STREQ(dialog.VisaNetRecord.Code.GetText(), "54");
    EXPECT_STREQ(dialog.GatewayRecord.EntryMode.GetText(), "MANUAL");

    // "?" shows the help over the dialog.
    Headless().Run(platform::Script().In(kAuthHelpDialog).Click(platform::IDOK));
    EXPECT_TRUE(dialog.Item<platform::Button>(kIdcHelp)->Click());
    platform::PumpPending();  // a bitmap button posts its click
    ASSERT_EQ(Headless().Closed().size(), 1u);
    EXPECT_EQ(Headless().Closed()[0].caption, "Norvale Tollis Authorization Help");

    Close(dialog);
    // As it opened (the click on "?" left the amount field, whose check
    // speaks afterwards).
    RecordEntry shown;
    for (const RecordEntry& entry : Headless().Record())
        if (entry.kind == RecordEntry::Kind::Opened && entry.templateId == kAuthorizationDialog)
            shown = entry;
    EXPECT_EQ(shown.templateId, kAuthorizationDialog);
    EXPECT_EQ(shown.caption, "Norvale Tollis Refund Authorization");
    EXPECT_EQ(shown.Text(kIdcStatus), "SWIPER NOT AVAILABLE, PLEASE MANUALLY ENTER INFORMATION");
    EXPECT_EQ(shown.Control(kIdcStatus)->textColour, kStatusRed);
    EXPECT_EQ(shown.Text(kIdcMerchantId), "0");
}

TEST_F(AuthorizationDlgTest, ChecksWalkTheFormFromTheirStartControl) {
    struct Case {
        const char* name;
        std::function<void(CAuthorizationDlg&)> change;  // before the check, on the open dialog
        int start;
        bool quiet;
        int failing;
        const char* status;  // as recorded when the dialog closes
        StatusColour colour;
        std::vector<std::string> boxes;
    };
    auto type = [](int id, const char* text) {
        return [id, text](CAuthorizationDlg& d) { d.Item<platform::Edit>(id)->TypeText(text); };
    };
    const char* kOpening = "SWIPER NOT AVAILABLE, PLEASE MANUALLY ENTER INFORMATION";
    const Case cases[] = {
        {"start 0 names the field and shows nothing (the text is the typing's own check)",
         type(kCtlAccount, "4111111111111112"),
         0,
         false,
         kCtlAccount,
         "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER",
         kStatusRed,
         {}},
        {"from the authorization number with boxes",
         type(kCtlAccount, "4111111111111112"),
         kCtlAuthNumber,
         false,
         kCtlAccount,
         "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER",
         kStatusRed,
         {"Account # is invalid."}},
        {"quietly",
         type(kCtlAccount, "1234567812345670"),
         kCtlAuthNumber,
         true,
         kCtlAccount,
         "INVALID ACCOUNT TYPE - PLEASE RE-ENTER",
         kStatusRed,
         {}},
        {"the amount alone keeps the other states as they were",
         [](CAuthorizationDlg& d) { d.Fields.AccountState = 1; },
         kCtlAmount,
         false,
         kCtlAccount,
         "PLEASE ENTER ACCOUNT NUMBER",
         kStatusGreen,
         {"Account # is required."}},
        {"from the expiry",
         type(kCtlExpiry, "0526"),
         kCtlExpiry,
         false,
         kCtlExpiry,
         "THIS CREDIT CARD HAS EXPIRED",
         kStatusRed,
         {"This credit card has expired."}},
        {"from the CVD",
         type(kCtlCvd, "1234"),
         kCtlCvd,
         false,
         kCtlCvd,
         "PLEASE ENTER A 3 DIGIT CVD NUMBER FOR VISA",
         kStatusRed,
         {}},
        {"an empty CVD passes, the postal code was never checked",
         type(kCtlCvd, ""),
         kCtlCvd,
         true,
         kCtlPostal,
         "PLEASE ENTER ZIP CODE",
         kStatusRed,
         {}},
        {"from the postal code",
         type(kCtlPostal, "9021"),
         kCtlPostal,
         true,
         kCtlPostal,
         "INVALID ZIP CODE - PLEASE RE-ENTER",
         kStatusRed,
         {}},
        {"another country stops at the postal code without a text",
         [](CAuthorizationDlg& d) { d.Fields.Country = 826; },
         kCtlAuthNumber,
         false,
         kCtlPostal,
         kOpening,
         kStatusRed,
         {}},
        {"off line needs the authorization number",
         [](CAuthorizationDlg& d) { d.CheckDlgButton(kIdcOffLine, platform::BST_CHECKED); },
         kCtlAuthNumber,
         false,
         kCtlAuthNumber,
         "PLEASE FILL IN THE AUTHORIZATION NUMBER",
         kStatusGreen,
         {"Transaction was not authorized."}},
        {"all good",
         [](CAuthorizationDlg&) {},
         kCtlAuthNumber,
         false,
         0,
         "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT",
         kStatusGreen,
         {}},
        {"all good, place in batch",
         [](CAuthorizationDlg& d) { d.CheckDlgButton(kIdcPlaceInBatch, platform::BST_CHECKED); },
         0,
         true,
         0,
         "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT",
         kStatusGreen,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        CAuthorizationDlg dialog;
        OpenGoodSale(dialog);
        c.change(dialog);
        Headless().Clear();  // the typing's own re-checks are quiet: no boxes
        EXPECT_EQ(dialog.ValidateFields(c.start, c.quiet), c.failing);
        EXPECT_EQ(BoxTexts(), c.boxes);
        const RecordEntry shown = Close(dialog);
        EXPECT_EQ(shown.Text(kIdcStatus), c.status);
        EXPECT_EQ(shown.Control(kIdcStatus)->textColour, c.colour);
    }
}

TEST_F(AuthorizationDlgTest, ChecksKeepTheRecordAndTheFieldsInStep) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Headless().Clear();
        CAuthorizationDlg dialog;
        OpenGoodSale(dialog, mode, mode == 0 ? 840 : 124);
        dialog.Item<platform::Edit>(kCtlAccount)->TypeText("3782-8224-6310-005");
        dialog.Item<platform::Edit>(kCtlCvd)->TypeText("1234");
        dialog.Item<platform::Edit>(kCtlAuthNumber)->TypeText(" 42 ");
        dialog.Fields.Amount = "1,234.5";
        dialog.SetDlgItemText(kCtlAmount, "1,234.5");
        EXPECT_EQ(dialog.ValidateFields(kCtlAuthNumber, false), 0);
        EXPECT_EQ(dialog.Fields.Cents, 123450);
        const CardTransactionRec& record = dialog.TransactionRecord();
        if (mode == 0) {
            EXPECT_STREQ(dialog.VisaNetRecord.AcctNo.GetText(), kAmex);
            EXPECT_STREQ(dialog.VisaNetRecord.ExpDate.GetText(), "1228");
            EXPECT_EQ(&record, &dialog.VisaNetRecord);
        } else {
            EXPECT_STREQ(dialog.GatewayRecord.CardNum.GetText(), kAmex);
            EXPECT_STREQ(dialog.GatewayRecord.ExpDate.GetText(), "1228");
            EXPECT_EQ(&record, &dialog.GatewayRecord);
        }
        const RecordEntry shown = Close(dialog);
        EXPECT_EQ(shown.Text(kCtlAmount), "1,234.50");  // normalised with boxes on
        EXPECT_EQ(shown.Text(kCtlAuthNumber), "42");
    }

    // A swiped number is read from the record; the field shows it masked.
    CAuthorizationDlg swiped;
    swiped.Swiped = true;
    swiped.VisaNetRecord.AcctNo = kVisa;
    OpenGoodSale(swiped);
    swiped.SetDlgItemText(kCtlAccount, "************1111");
    EXPECT_EQ(swiped.ValidateFields(kCtlAuthNumber, true), 0);
    EXPECT_EQ(swiped.Fields.AccountNumber, kVisa);
    EXPECT_STREQ(swiped.VisaNetRecord.AcctNo.GetText(), kVisa);
    // The CVD is measured against the swiped card's brand.
    swiped.Item<platform::Edit>(kCtlCvd)->TypeText("1234");
    EXPECT_EQ(swiped.ValidateFields(kCtlCvd, true), kCtlCvd);
    EXPECT_EQ(swiped.Fields.StatusText, "PLEASE ENTER A 3 DIGIT CVD NUMBER FOR VISA");
    swiped.DestroyWindow();
}

TEST_F(AuthorizationDlgTest, AmountFieldKeepsOnlyAValidAmountAndWalksTheButtons) {
    CAuthorizationDlg dialog;
    dialog.Fields.Amount = "";
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.Item<platform::Edit>(kCtlAmount)->TypeText("12a,3"), 5);
    EXPECT_EQ(dialog.GetDlgItemText(kCtlAmount), "123");
    EXPECT_EQ(dialog.Fields.Cents, 12300);
    EXPECT_EQ(dialog.Fields.StatusText, "PLEASE ENTER ACCOUNT NUMBER");
    EXPECT_FALSE(dialog.GetDlgItem(kIdcSubmit)->IsWindowEnabled());

    dialog.Item<platform::Edit>(kCtlAccount)->TypeText(kVisa);
    dialog.Item<platform::Edit>(kCtlExpiry)->TypeText("0127");
    dialog.Item<platform::Edit>(kCtlPostal)->TypeText("90210");
    dialog.Item<platform::Edit>(kCtlAmount)->TypeText("$1$");
    EXPECT_EQ(dialog.GetDlgItemText(kCtlAmount), "$1");
    EXPECT_EQ(dialog.Fields.Cents, 100);
    EXPECT_EQ(dialog.Fields.StatusText, "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT");
    EXPECT_TRUE(dialog.GetDlgItem(kIdcSubmit)->IsWindowEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(platform::IDOK)->IsWindowEnabled());
    dialog.CheckDlgButton(kIdcOffLine, platform::BST_CHECKED);
    dialog.Item<platform::Edit>(kCtlAuthNumber)->TypeText("123456");
    dialog.Item<platform::Edit>(kCtlAmount)->TypeText("2");
    EXPECT_FALSE(dialog.GetDlgItem(kIdcSubmit)->IsWindowEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(platform::IDOK)->IsWindowEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(kIdcPreviewReceipt)->IsWindowEnabled());
    const RecordEntry shown = Close(dialog);
    EXPECT_EQ(shown.Text(kIdcStatus), "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT");
}

struct AnswerCase {
    const char* name;
    int mode;
    const char* kind;
    const char* code;  // mode 0: the response code; mode 1: the result text
    bool approved;
    const char* status;
    const char* authNumber;  // the field afterwards
    const char* amount;      // the field afterwards
};

// Fills the protocol object's response as the processor would answer.
void FillAnswer(CCreditCardAuthorization& link, const AnswerCase& a) {
    CResponseMessage& response = link.Response;
    if (a.mode == 0) {
        Put(response.ResponseCode, a.code);
        Put(response.ApprovalCode, "AB123 ");
        Put(response.ResponseText, "HOST TEXT");
        Put(response.RetrievalReference, "612345678901");
        Put(response.LocalDate, "061526");
        Put(response.LocalTime, "101500");
        response.PartialAmount = 750;
        response.HasPartialAmount = true;
    } else {
        response.Gateway.Result = a.code;
        response.Gateway.AuthCode = " GW77 ";
        response.Gateway.RespMSG = "GATEWAY TEXT";
        response.Gateway.PNRef = "9876";
        response.ResultNumber = 0;
    }
    link.completed = 1;
    if (a.mode == 0) response.ResultNumber = 10;
}

TEST_F(AuthorizationDlgTest, InterpretsTheAnswerInBothModesForEveryKind) {
    const AnswerCase cases[] = {
        {"online approval", 0, "Sale", "T0", true, "ONLINE APPROVAL. HOST TEXT", "AB123", "10.00"},
        {"approval", 0, "Sale", "00", true, "APPROVAL. HOST TEXT", "AB123", "10.00"},
        {"honor with id", 0, "Return", "08", true, "HONOR MC WITH ID. HOST TEXT", "AB123", "10.00"},
        {"vip", 0, "Force", "11", true, "VIP APPROVAL. HOST TEXT", "AB123", "10.00"},
        {"partial", 0, "Sale", "10", true, "PARTIAL APPROVAL. HOST TEXT", "AB123", "7.50"},
        {"card ok", 0, "Sale", "85", true, "Card OK: HOST TEXT", "AB123", "7.50"},
        {"cannot reverse a sale", 0, "Sale", "21", true, "CANNOT REVERSE. HOST TEXT", "AB123",
         "10.00"},
        {"cannot reverse a void", 0, "Void", "21", false, "CANNOT REVERSE. HOST TEXT", "", "10.00"},
        {"already reversed return", 0, "Return", "79", true, "ALREADY REVERSED. HOST TEXT", "AB123",
         "10.00"},
        {"already reversed void", 0, "Void", "79", true, "ALREADY REVERSED. HOST TEXT", "AB123",
         "10.00"},
        {"already reversed sale", 0, "Sale", "79", false, "ALREADY REVERSED. HOST TEXT", "",
         "10.00"},
        {"already reversed force", 0, "Force", "79", false, "ALREADY REVERSED. HOST TEXT", "",
         "10.00"},
        {"decline", 0, "Sale", "05", false, "DECLINED: HOST TEXT", "", "10.00"},
        {"unreadable code", 0, "Return", "N7", false, "DECLINED: HOST TEXT", "", "10.00"},
        {"gateway approval", 1, "Sale", "0", true, "APPROVAL. GATEWAY TEXT", "GW77", "10.00"},
        {"gateway return approval", 1, "Return", "0", true, "APPROVAL. GATEWAY TEXT", "GW77",
         "10.00"},
        {"gateway rejected 12", 1, "Sale", "12", false, "Card Rejected: GATEWAY TEXT", "GW77",
         "10.00"},
        {"gateway rejected 13", 1, "Void", "13", false, "Card Rejected: GATEWAY TEXT", "GW77",
         "10.00"},
        {"gateway error", 1, "Sale", "5", false, "DECLINED: GATEWAY TEXT", "", "10.00"},
        {"gateway empty result", 1, "Return", "", false, "DECLINED: GATEWAY TEXT", "", "10.00"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        CAuthorizationDlg dialog;
        dialog.Kind = c.kind;
        OpenGoodSale(dialog, c.mode, c.mode == 0 ? 840 : 124);
        dialog.SetDlgItemText(kCtlAmount, "10.00");
        dialog.Fields.Amount = "10.00";
        if (c.kind == std::string("Sale")) dialog.SetDlgItemText(kCtlCvd, "123");
        dialog.Authorization = std::make_unique<CCreditCardAuthorization>();
        FillAnswer(*dialog.Authorization, c);

        const ResponseReading reading = dialog.InterpretResponse();
        EXPECT_EQ(reading.approved, c.approved);
        EXPECT_EQ(dialog.Fields.AuthNumber, c.authNumber);
        EXPECT_EQ(dialog.TransactionRecord().RecordType(), kCardTransactionRecordType);
        const bool granted = std::string(c.amount) == "7.50";
        EXPECT_EQ(dialog.Fields.Cents, granted ? 750 : 1000);
        if (c.mode == 0) {
            EXPECT_EQ(dialog.VisaNetRecord.bAuthorized.Value(), c.approved);
            EXPECT_STREQ(dialog.VisaNetRecord.strRefNumber.GetText(), "612345678901");
            EXPECT_EQ(dialog.VisaNetRecord.Time.Value(), 101500u);
            if (granted) {
                EXPECT_EQ(dialog.VisaNetRecord.AuthAmt.Cents(), 750);
            }
            // An error clears the link's two result values.
            const bool error = std::string(c.status).starts_with("DECLINED: ");
            EXPECT_EQ(dialog.Authorization->completed, error ? 0 : 1);
            EXPECT_EQ(dialog.Authorization->Response.ResultNumber, error ? -1 : 10);
        } else {
            EXPECT_EQ(dialog.GatewayRecord.bAuthorized.Value(), c.approved);
            EXPECT_STREQ(dialog.GatewayRecord.ApprovalCode.GetText(), c.approved ? "GW77" : "");
            EXPECT_EQ(dialog.GatewayRecord.PNRef.Value(), c.approved ? 9876 : 0);
            EXPECT_EQ(dialog.Authorization->completed, 1);
        }
        EXPECT_EQ(dialog.RequestedAmountText,
                  std::string(c.code) == "10" && c.mode == 0 ? "$10.00" : "");
        // Approved: Enter takes OK; the number is never shown whole (masked
        // as on the receipt) and the CVD is gone. Declined: the card stays
        // as keyed for another try.
        const std::string account = dialog.GetDlgItemText(kCtlAccount);
        if (c.approved) {
            EXPECT_EQ(dialog.GetDefID(), platform::IDOK);
            EXPECT_NE(account, kVisa);
            if (!account.empty()) EXPECT_EQ(account, MaskCardNumber(kVisa).ToStd());
            EXPECT_EQ(dialog.GetDlgItemText(kCtlCvd), "");
        } else if (!account.empty()) {
            EXPECT_EQ(account, kVisa);
        }
        const RecordEntry shown = Close(dialog);
        EXPECT_EQ(shown.Text(kIdcStatus), c.status);
        EXPECT_EQ(shown.Control(kIdcStatus)->textColour, c.approved ? kStatusGreen : kStatusRed);
        EXPECT_EQ(shown.Text(kCtlAuthNumber), c.authNumber);
        EXPECT_EQ(shown.Text(kCtlAmount), c.amount);
    }
}

TEST_F(AuthorizationDlgTest, ShownAnswerStaysAndSilentReadingShowsNothing) {
    CAuthorizationDlg dialog;
    OpenGoodSale(dialog);
    dialog.Authorization = std::make_unique<CCreditCardAuthorization>();
    FillAnswer(*dialog.Authorization, {"approval", 0, "Sale", "00", true, "", "", ""});
    dialog.InterpretResponse();
    // A re-check that passes leaves the answer on the status line.
    EXPECT_EQ(dialog.ValidateFields(kCtlAuthNumber, true), 0);
    EXPECT_EQ(Close(dialog).Text(kIdcStatus), "APPROVAL. HOST TEXT");

    // Without a window (the silent transactions): nothing is shown or asked.
    Headless().Clear();
    CAuthorizationDlg silent;
    silent.Silent = true;
    silent.Authorization = std::make_unique<CCreditCardAuthorization>();
    FillAnswer(*silent.Authorization, {"decline", 0, "Sale", "05", false, "", "", ""});
    EXPECT_FALSE(silent.InterpretResponse().approved);
    EXPECT_EQ(silent.Authorization->completed, 0);
    EXPECT_TRUE(Headless().Record().empty());
    // No protocol object, no answer.
    CAuthorizationDlg idle;
    EXPECT_EQ(idle.InterpretResponse().text, "");
    EXPECT_FALSE(idle.VisaNetRecord.bAuthorized.Value());
}

int FocusedId() {
    const auto* control = dynamic_cast<const platform::Control*>(platform::Wnd::GetFocus());
    return control != nullptr ? control->GetDlgCtrlID() : 0;
}

// The dialog with the focus notices of its fields counted.
class FocusWatchedDlg : public CAuthorizationDlg {
  public:
    bool OnCmdMsg(int id, int code) override {
        if (code == platform::EN_KILLFOCUS || code == platform::BN_KILLFOCUS) ++losses;
        if (code == platform::EN_SETFOCUS && id == kCtlAccount) ++accountGains;
        return CAuthorizationDlg::OnCmdMsg(id, code);
    }
    void OnCancel() override {
        pendingAtCancel = PendingCheck;
        focusAtCancel = FocusedId();
        CAuthorizationDlg::OnCancel();
    }
    int losses = 0;
    int accountGains = 0;
    int pendingAtCancel = -1;
    int focusAtCancel = 0;
};

// Plays `script` on the dialogs open beside the test and lets everything it
// posted settle.
void Play(const platform::Script& script) {
    Headless().Run(script);
    EXPECT_TRUE(platform::PumpUntil([] { return Headless().StepsLeft() == 0; }, -1));
    while (platform::PumpPending() > 0) {
    }
    EXPECT_EQ(Headless().Failure(), "");
}

platform::Script InForm() {
    return platform::Script().In(kAuthorizationDialog);
}

TEST_F(AuthorizationDlgTest, AfterADeclineTheStatusTellsTheChecksOnceOneFailed) {
    CAuthorizationDlg dialog;
    OpenGoodSale(dialog);
    dialog.Authorization = std::make_unique<CCreditCardAuthorization>();
    FillAnswer(*dialog.Authorization, {"decline", 0, "Sale", "05", false, "", "", ""});
    EXPECT_FALSE(dialog.InterpretResponse().approved);
    // A short CVD, then a good one, and the focus moves on.
    Play(InForm().Type(kCtlCvd, "12").Keys(kCtlPostal, ""));
    EXPECT_EQ(dialog.Fields.StatusText, "PLEASE ENTER A 3 DIGIT CVD NUMBER FOR VISA");
    Play(InForm().Type(kCtlCvd, "123").Keys(kCtlPostal, ""));
    EXPECT_TRUE(dialog.GetDlgItem(kIdcSubmit)->IsWindowEnabled());
    // Enter from a field sends it again: Submit is the default now.
    EXPECT_EQ(dialog.GetDefID(), kIdcSubmit);
    EXPECT_EQ(dialog.Fields.StatusText, "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT");
    EXPECT_EQ(dialog.Fields.StatusColor, kStatusGreen);
    EXPECT_EQ(Close(dialog).Text(kIdcStatus), "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT");
}

// Each key of a good number keyed by hand: the status line asks for the
// rest, never calls the number so far invalid.
TEST_F(AuthorizationDlgTest, TypingAGoodNumberNeverShowsItInvalid) {
    FocusWatchedDlg dialog;
    ASSERT_TRUE(dialog.Create());
    std::vector<std::string> shown;
    Headless().SetObserver([&shown](const RecordEntry& entry) {
        if (entry.kind == RecordEntry::Kind::StatusText) shown.push_back(entry.text);
    });
    Play(InForm().Type(kCtlAmount, "7.50").Type(kCtlAccount, kVisa));
    Headless().SetObserver(nullptr);
    EXPECT_FALSE(shown.empty());
    for (const std::string& text : shown)
        EXPECT_EQ(text.find("INVALID"), std::string::npos) << text;
    // A start no card has is told at once.
    Play(InForm().Type(kCtlAccount, "1"));
    EXPECT_EQ(dialog.Fields.StatusText, "INVALID ACCOUNT TYPE - PLEASE RE-ENTER");
}

TEST_F(AuthorizationDlgTest, LeavingAFailingFieldTakesTheFocusBackOnceAndNeverTrapsIt) {
    FocusWatchedDlg dialog;
    ASSERT_TRUE(dialog.Create());
    Play(InForm()
             .Type(kCtlAmount, "7.5")
             .Type(kCtlAccount, "4111111111111112")
             .Keys(kCtlExpiry, ""));
    // The amount was left normalised; the number fails its check.
    EXPECT_EQ(dialog.GetDlgItemText(kCtlAmount), "7.50");
    EXPECT_EQ(FocusedId(), kCtlAccount);
    int start = -1, end = -1;
    dialog.Item<platform::Edit>(kCtlAccount)->GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 16);
    EXPECT_EQ(dialog.Fields.StatusText, "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER");
    EXPECT_EQ(dialog.Fields.StatusColor, kStatusRed);
    EXPECT_EQ(dialog.PendingCheck, 0);  // the field has the focus again

    // Left again as it is, it lets the focus go (Tab always gets on); the
    // status line still says what is wrong.
    Play(InForm().Keys(kCtlExpiry, ""));
    EXPECT_EQ(FocusedId(), kCtlExpiry);
    EXPECT_EQ(dialog.Fields.StatusText, "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER");
    EXPECT_FALSE(dialog.GetDlgItem(kIdcSubmit)->IsWindowEnabled());

    // Put right, it lets the focus go; the next one to fix walks the form.
    Play(InForm().Type(kCtlAccount, kVisa).Keys(kCtlExpiry, ""));
    EXPECT_EQ(FocusedId(), kCtlExpiry);
    EXPECT_EQ(dialog.Fields.StatusText, "PLEASE ENTER EXPIRATION DATE");
    EXPECT_EQ(dialog.Fields.StatusColor, kStatusGreen);
    EXPECT_EQ(dialog.PendingCheck, 0);
}

// The default frame stands on the button Enter presses: a button that had
// the focus hands the frame back to OK (greyed while the form is not
// complete); once Submit is the default the frame goes with it.
TEST_F(AuthorizationDlgTest, TheDefaultFrameFollowsTheButtonEnterPresses) {
    CAuthorizationDlg dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.GetDlgItem(platform::IDCANCEL)->SetFocus();
    dialog.GotoDlgCtrl(kCtlAmount);
    auto framed = [&](int id) {
        return (dialog.GetDlgItem(id)->GetStyle() & platform::BS_DEFPUSHBUTTON) != 0;
    };
    ASSERT_EQ(dialog.GetDefID(), platform::IDOK);
    EXPECT_TRUE(framed(platform::IDOK));
    Play(InForm()
             .Type(kCtlAmount, "12.50")
             .Type(kCtlAccount, kVisa)
             .Type(kCtlExpiry, "1228")
             .Type(kCtlCvd, "123")
             .Type(kCtlPostal, "90210"));
    ASSERT_EQ(dialog.GetDefID(), kIdcSubmit);
    EXPECT_TRUE(framed(kIdcSubmit));
    EXPECT_FALSE(framed(platform::IDOK));
    dialog.DestroyWindow();
}

// An expired card's date takes the focus back with the caret at its end,
// not selected: the CVD typed on (the user was on the way to it) cannot
// replace the date, which the field's four places keep whole.
TEST_F(AuthorizationDlgTest, AnExpiredDateTakesTheFocusBackUnselected) {
    FocusWatchedDlg dialog;
    ASSERT_TRUE(dialog.Create());
    Play(InForm()
             .Type(kCtlAmount, "12.50")
             .Type(kCtlAccount, kVisa)
             .Type(kCtlExpiry, "0526")
             .Keys(kCtlCvd, ""));
    EXPECT_EQ(FocusedId(), kCtlExpiry);
    EXPECT_EQ(dialog.Fields.StatusText, "THIS CREDIT CARD HAS EXPIRED");
    int start = -1, end = -1;
    dialog.Item<platform::Edit>(kCtlExpiry)->GetSel(start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 4);
    Play(InForm().Keys(kCtlExpiry, "123"));
    EXPECT_EQ(dialog.GetDlgItemText(kCtlExpiry), "0526");
    dialog.DestroyWindow();
}

// Where the user goes from a failing field, and where the focus ends: a
// field after it gives the focus back; a field before it keeps it (it takes
// the check over, unchecked). Two failing fields never pull the focus back
// and forth: each move settles after at most three focus losses.
TEST_F(AuthorizationDlgTest, FocusSettlesWhereverTheUserGoesFromAFailingField) {
    struct Case {
        const char* name;
        const char* amount;
        const char* account;
        const char* expiry;
        int left;  // the field the user leaves (typed last)
        int to;
        int settled;
        const char* status;
    } cases[] = {
        {"forward from a bad expiry", "12.50", kVisa, "1399", kCtlExpiry, kCtlCvd, kCtlExpiry,
         "INVALID EXPIRATION DATE - PLEASE RE-ENTER"},
        {"back from a bad expiry", "12.50", kVisa, "1399", kCtlExpiry, kCtlAccount, kCtlAccount,
         "INVALID EXPIRATION DATE - PLEASE RE-ENTER"},
        {"back over two fields", "12.50", kVisa, "1399", kCtlExpiry, kCtlAmount, kCtlAmount,
         "INVALID EXPIRATION DATE - PLEASE RE-ENTER"},
        // The amount took the focus back once already (as the number was
        // typed): now the focus stays where the user went.
        {"zero amount, then a bad number", "0", "4111111111111112", "", kCtlAccount, kCtlExpiry,
         kCtlExpiry, "PLEASE ENTER AN AMOUNT GREATER THAN ZERO."},
        {"bad number, then forward", "12.50", "4111111111111112", "", kCtlAccount, kCtlPostal,
         kCtlAccount, "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        FocusWatchedDlg dialog;
        ASSERT_TRUE(dialog.Create());
        platform::Script typing = InForm().Type(kCtlAmount, c.amount);
        if (c.left != kCtlAccount) typing.Type(kCtlAccount, c.account);
        if (c.left == kCtlExpiry) typing.Type(kCtlExpiry, c.expiry);
        if (c.left == kCtlAccount) typing.Type(kCtlAccount, c.account);
        Play(typing);
        const int lossesBefore = dialog.losses;
        Play(InForm().Keys(c.to, ""));
        EXPECT_EQ(FocusedId(), c.settled);
        EXPECT_EQ(dialog.PendingCheck, 0);
        EXPECT_EQ(dialog.Fields.StatusText, c.status);
        EXPECT_LE(dialog.losses - lossesBefore, 3);
        EXPECT_EQ(platform::PumpPending(), 0);
        dialog.DestroyWindow();
    }
}

// Cancel and a dialog opened over the form check nothing: Cancel closes at
// once, the help keeps the focus it took.
TEST_F(AuthorizationDlgTest, CancelAndADialogOverTheFormSuppressTheCheck) {
    {
        FocusWatchedDlg dialog;
        dialog.Fields.Amount = "12.50";
        Headless().Run(InForm().Type(kCtlAccount, "4111111111111112").Click(platform::IDCANCEL));
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
        EXPECT_EQ(Headless().Failure(), "");
        EXPECT_EQ(Headless().StepsLeft(), 0u);
        EXPECT_EQ(dialog.pendingAtCancel, 0);
        EXPECT_EQ(dialog.focusAtCancel, platform::IDCANCEL);
    }
    Headless().Clear();
    FocusWatchedDlg dialog;
    dialog.Fields.Amount = "12.50";
    ASSERT_TRUE(dialog.Create());
    // Clicking "?" leaves the number twice (the focus goes to the button as
    // the script reaches it and as the mouse presses it): the first time the
    // focus comes back, the second it goes on (the check never traps the
    // focus); then the help takes the focus, and nothing pulls it back into
    // the form under the help.
    Play(InForm()
             .Type(kCtlAccount, "4111111111111112")
             .Click(kIdcHelp)
             .In(kAuthHelpDialog)
             .Click(platform::IDOK));
    ASSERT_EQ(Headless().Closed().size(), 1u);
    EXPECT_EQ(Headless().Closed()[0].templateId, kAuthHelpDialog);
    EXPECT_EQ(Headless().Closed()[0].result, platform::IDOK);
    EXPECT_EQ(dialog.accountGains, 2);
    EXPECT_EQ(dialog.PendingCheck, 0);
}

// Off Line takes over a pending authorization number check when the focus
// leaves it for another field, and the field before it then takes the check
// over; but not when the focus goes to the number itself, which then lets
// the focus go once it is filled in.
TEST_F(AuthorizationDlgTest, OffLineTakesOverAPendingAuthorizationNumberCheck) {
    FocusWatchedDlg dialog;
    OpenGoodSale(dialog);
    Play(InForm()
             .Type(kCtlCvd, "123")
             .Click(kIdcOffLine)
             .Keys(kCtlAuthNumber, "")
             .Click(kIdcCardPresent));
    // The empty number is only selected: the focus stays where it went.
    EXPECT_EQ(FocusedId(), kIdcCardPresent);
    EXPECT_EQ(dialog.PendingCheck, kCtlAuthNumber);
    EXPECT_EQ(dialog.Fields.StatusText, "PLEASE FILL IN THE AUTHORIZATION NUMBER");

    // Off Line (unchecked and checked again) hands it to the amount field.
    Play(InForm().Click(kIdcOffLine).Click(kIdcOffLine).Keys(kCtlAmount, ""));
    EXPECT_EQ(dialog.PendingCheck, kIdcOffLine);
    Play(InForm().Keys(kCtlAccount, ""));
    EXPECT_EQ(FocusedId(), kCtlAmount);
    EXPECT_EQ(dialog.PendingCheck, 0);

    // Straight from Off Line to the number: filled in, it lets the focus go.
    Play(InForm().Keys(kCtlAuthNumber, "").Click(kIdcCardPresent));
    EXPECT_EQ(dialog.PendingCheck, kCtlAuthNumber);
    Play(InForm()
             .Click(kIdcOffLine)
             .Click(kIdcOffLine)
             .Keys(kCtlAuthNumber, "")
             .Type(kCtlAuthNumber, "654321")
             .Click(kIdcCardPresent));
    EXPECT_EQ(FocusedId(), kIdcCardPresent);
    EXPECT_EQ(dialog.PendingCheck, 0);
    EXPECT_EQ(dialog.Fields.StatusText, "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT");
}

}  // namespace
}  // namespace tekra
