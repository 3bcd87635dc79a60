// The card capture and stored-card editing dialogs on registered card files:
// the field checks as the user types and leaves fields, the swipe, and the
// card-data record the capture stores under a new id.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/CaptureCCDlg.h"
#include "QN_TEKRA/cards/EditStoredCCDlg.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/links/CardReader.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/os/clock.h"
#include "platform/os/random.h"
#include "platform/window/headless.h"
#include "platform/window/script.h"
#include "tests/settings/settings_fixture.h"
#include "tests/support/stored_sale.h"

namespace tekra {
namespace {

using platform::Headless;
using platform::RecordEntry;
using platform::Script;

constexpr char kVisa[] = "4111111111111111";
constexpr char kTracks[] =
    "%B4111111111111111^HOLLOWAY/ANN^2912101?;4111111111111111=2912101?+0123?";
constexpr std::uint32_t kSeed = 4242;

int FocusedId() {
    const auto* control = dynamic_cast<const platform::Control*>(platform::Wnd::GetFocus());
    return control != nullptr ? control->GetDlgCtrlID() : 0;
}

void Play(const Script& script) {
    Headless().Run(script);
    EXPECT_TRUE(platform::PumpUntil([] { return Headless().StepsLeft() == 0; }, -1));
    while (platform::PumpPending() > 0) {
    }
    EXPECT_EQ(Headless().Failure(), "");
}

// The ids the capture draws after the generator was seeded with kSeed.
std::vector<std::uint32_t> ExpectedIds(int count) {
    std::uint32_t state = kSeed;
    std::vector<std::uint32_t> ids;
    const auto today = static_cast<std::uint32_t>(SYSDATE::Today().Serial());
    for (int i = 0; i < count; ++i) {
        state = state * 214013u + 2531011u;
        const double r = static_cast<int>((state >> 16) & 0x7FFF);
        ids.push_back(today + static_cast<std::uint32_t>(r / 9999.0 * 9999.0 + 1000.0));
    }
    return ids;
}

class CaptureDialogsTest : public settingstest::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // A clock that does not move: the ids must come from a running
        // sequence all the same.
        clock_.Set(platform::MakeLocalTime(2026, 6, 15, 12, 0, 0));
        platform::SetClock(&clock_);
        Headless().Clear();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        platform::srand(kSeed);
    }
    void TearDown() override {
        Headless().Clear();
        platform::SetClock(nullptr);
        SettingsTest::TearDown();
    }
    static void AddUs(std::uint32_t linked) {
        testsupport::StoredSale::Us(linked).Card(kVisa).Expiry("1229").Add();
    }
    static bool Find(BaseVISANETTRANS_LIB& r, std::uint32_t linked) {
        const IndexDefinition* index = IndexNamed(*r.File(), "LINKED TRANS ID");
        return r.FindByValues(*index, true, {linked}) > 0;
    }
    std::string Log() { return FileBytes("QNVital.log"); }
    platform::FakeClock clock_;
};

// The field check of the capture form as the user types: what each field
// keeps, which control the check names and the status row it shows.
TEST_F(CaptureDialogsTest, TheFieldCheckNamesTheFirstFieldToFix) {
    struct Case {
        const char* name;
        int country;
        const char* account;
        const char* expiry;
        const char* zip;
        int trigger;
        int failing;
        const char* status;
        StatusColour colour;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"all good",
         840,
         kVisa,
         "1229",
         "60601",
         kCtlPostal,
         0,
         "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT",
         kStatusGreen,
         {}},
        {"no account",
         840,
         "",
         "1229",
         "60601",
         kCtlAccount,
         kCtlAccount,
         "PLEASE ENTER ACCOUNT NUMBER",
         kStatusGreen,
         {"Account # is required."}},
        {"bad check digit",
         840,
         "4111111111111112",
         "1229",
         "60601",
         kCtlPostal,
         kCtlAccount,
         "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER",
         kStatusRed,
         {"Account # is invalid."}},
        {"unknown brand",
         840,
         "1234567812345670",
         "1229",
         "60601",
         kCtlExpiry,
         kCtlAccount,
         "INVALID ACCOUNT TYPE - PLEASE RE-ENTER",
         kStatusRed,
         {"This credit card type is not supported."}},
        {"month 13",
         840,
         kVisa,
         "1399",
         "60601",
         kCtlPostal,
         kCtlExpiry,
         "INVALID EXPIRATION DATE - PLEASE RE-ENTER",
         kStatusRed,
         {"Expiration Date is required."}},
        {"month 00",
         840,
         kVisa,
         "0027",
         "60601",
         kCtlPostal,
         kCtlExpiry,
         "INVALID EXPIRATION DATE - PLEASE RE-ENTER",
         kStatusRed,
         {"Expiration Date is required."}},
        {"21 years ahead",
         840,
         kVisa,
         "0147",
         "60601",
         kCtlPostal,
         kCtlExpiry,
         "INVALID EXPIRATION DATE - PLEASE RE-ENTER",
         kStatusRed,
         {"Expiration Date is required."}},
        {"this month",
         840,
         kVisa,
         "0626",
         "60601",
         kCtlPostal,
         0,
         "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT",
         kStatusGreen,
         {}},
        {"last month",
         840,
         kVisa,
         "0526",
         "60601",
         kCtlExpiry,
         kCtlExpiry,
         "THIS CREDIT CARD HAS EXPIRED",
         kStatusRed,
         {"This credit card has expired."}},
        {"zip plus four",
         840,
         kVisa,
         "1229",
         "60601-1234",
         kCtlPostal,
         0,
         "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT",
         kStatusGreen,
         {}},
        {"nine digits",
         840,
         kVisa,
         "1229",
         "606011234",
         kCtlPostal,
         0,
         "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT",
         kStatusGreen,
         {}},
        {"five and a dash",
         840,
         kVisa,
         "1229",
         "12345-",
         kCtlPostal,
         0,
         "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT",
         kStatusGreen,
         {}},
        {"four digits: no box",
         840,
         kVisa,
         "1229",
         "1234",
         kCtlPostal,
         kCtlPostal,
         "INVALID ZIP CODE - PLEASE RE-ENTER",
         kStatusRed,
         {}},
        {"no zip",
         840,
         kVisa,
         "1229",
         "",
         kCtlPostal,
         kCtlPostal,
         "PLEASE ENTER ZIP CODE",
         kStatusRed,
         {}},
        {"postal code",
         124,
         kVisa,
         "1229",
         "k1a 0b1",
         kCtlPostal,
         0,
         "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT",
         kStatusGreen,
         {}},
        {"bad postal code",
         124,
         kVisa,
         "1229",
         "K1A0BB",
         kCtlPostal,
         kCtlPostal,
         "INVALID POSTAL CODE - PLEASE RE-ENTER",
         kStatusRed,
         {}},
        {"trigger 0 names the field without a row",
         840,
         kVisa,
         "1229",
         "1234",
         0,
         kCtlPostal,
         "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT",
         kStatusGreen,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        CCaptureCCDlg dialog;
        dialog.Country = c.country;
        dialog.Mode = c.country == 124 ? 1 : 0;
        ASSERT_TRUE(dialog.Create());
        dialog.Item<platform::Edit>(kCtlAccount)->TypeText(c.account);
        dialog.Item<platform::Edit>(kCtlExpiry)->TypeText(c.expiry);
        dialog.Item<platform::Edit>(kCtlPostal)->TypeText(c.zip);
        // OK follows the quiet check of the whole form.
        const bool quietGood = dialog.ValidateFields(0, true) == 0;
        EXPECT_EQ(dialog.GetDlgItem(platform::IDOK)->IsWindowEnabled(), quietGood);
        if (c.trigger == 0) {
            dialog.StatusText = kPressOkText;
            dialog.StatusColor = kStatusGreen;
        }
        EXPECT_EQ(dialog.ValidateFields(c.trigger, false), c.failing);
        EXPECT_EQ(dialog.StatusText, c.status);
        EXPECT_EQ(dialog.StatusColor, c.colour);
        EXPECT_EQ(BoxTexts(), c.boxes);
        dialog.DestroyWindow();
    }
}

// What each field keeps of what is typed, and what the record gets.
TEST_F(CaptureDialogsTest, TypingFiltersKeepTheFieldsCharactersAndFillTheRecord) {
    CCaptureCCDlg us;
    ASSERT_TRUE(us.Create());
    us.Item<platform::Edit>(kCtlAccount)->TypeText("4111-1111 1111 1111");
    us.Item<platform::Edit>(kCtlExpiry)->TypeText("12/29");
    us.Item<platform::Edit>(kCtlPostal)->TypeText("60601-12a");
    EXPECT_EQ(us.GetDlgItemText(kCtlAccount), "4111-111111111111");
    EXPECT_STREQ(us.VisaNetRecord.AcctNo.GetText(), kVisa);
    EXPECT_EQ(us.GetDlgItemText(kCtlExpiry), "1229");
    EXPECT_EQ(us.GetDlgItemText(kCtlPostal), "60601-12");
    EXPECT_STREQ(us.VisaNetRecord.ZipCode.GetText(), "6060112");
    us.DestroyWindow();

    CCaptureCCDlg ca;
    ca.Mode = 1;
    ca.Country = 124;
    ASSERT_TRUE(ca.Create());
    ca.Item<platform::Edit>(kCtlPostal)->TypeText("k1a 0b1");
    EXPECT_EQ(ca.GetDlgItemText(kCtlPostal), "K1A 0B1");
    EXPECT_STREQ(ca.GatewayRecord.Zip.GetText(), "K1A0B1");
    ca.DestroyWindow();
}

// Leaving an invalid account keeps the focus in it, its text selected.
TEST_F(CaptureDialogsTest, AnInvalidAccountKeepsTheFocus) {
    CCaptureCCDlg dialog;
    ASSERT_TRUE(dialog.Create());
    Play(Script().In(kCaptureCCDialog).Type(kCtlAccount, "4111111111111112").Keys(kCtlExpiry, ""));
    EXPECT_EQ(FocusedId(), kCtlAccount);
    int start = -1, end = -1;
    dialog.Item<platform::Edit>(kCtlAccount)->GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 16);
    EXPECT_EQ(dialog.StatusText, "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER");
    EXPECT_EQ(dialog.StatusColor, kStatusRed);
    EXPECT_TRUE(BoxTexts().empty());
    // Left again as it is, it lets the focus go (Tab, Shift+Tab or an Alt
    // letter always gets on); the status line still says what is wrong.
    Play(Script().In(kCaptureCCDialog).Keys(kCapLastName, ""));
    EXPECT_EQ(FocusedId(), kCapLastName);
    EXPECT_EQ(dialog.StatusText, "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER");
    EXPECT_FALSE(dialog.GetDlgItem(platform::IDOK)->IsWindowEnabled());
    // Changed, it is checked again as it is left.
    Play(Script().In(kCaptureCCDialog).Type(kCtlAccount, "4111111111111113").Keys(kCtlExpiry, ""));
    EXPECT_EQ(FocusedId(), kCtlAccount);
    // Put right, it lets the focus go.
    Play(Script().In(kCaptureCCDialog).Type(kCtlAccount, kVisa).Keys(kCtlExpiry, ""));
    EXPECT_EQ(FocusedId(), kCtlExpiry);
    EXPECT_EQ(dialog.StatusText, "PLEASE ENTER EXPIRATION DATE");
    dialog.DestroyWindow();
}

// An empty or wrong Acct # takes the focus back once, whichever way the
// user leaves it (Tab to Exp Date, Shift+Tab to First name, the Alt letter
// of a later field); left again as it is, the focus goes where the user went.
TEST_F(CaptureDialogsTest, AFailingAccountHoldsTheFocusOnceWhicheverWayItIsLeft) {
    for (const char* account : {"", "4111111111111112"}) {
        for (const int to : std::initializer_list<int>{kCtlExpiry, kCapFirstName, kCtlPostal}) {
            SCOPED_TRACE(std::string(account) + " to " + std::to_string(to));
            CCaptureCCDlg dialog;
            ASSERT_TRUE(dialog.Create());
            Play(Script().In(kCaptureCCDialog).Type(kCtlAccount, account).Keys(to, ""));
            EXPECT_EQ(FocusedId(), kCtlAccount);
            Play(Script().In(kCaptureCCDialog).Keys(to, ""));
            EXPECT_EQ(FocusedId(), to);
            dialog.DestroyWindow();
        }
    }
}

// An expired date takes the focus back with the caret at its end: the ZIP
// typed on cannot replace it.
TEST_F(CaptureDialogsTest, AnExpiredDateTakesTheFocusBackUnselected) {
    CCaptureCCDlg dialog;
    ASSERT_TRUE(dialog.Create());
    Play(Script()
             .In(kCaptureCCDialog)
             .Type(kCtlAccount, kVisa)
             .Type(kCtlExpiry, "0526")
             .Keys(kCtlPostal, ""));
    EXPECT_EQ(FocusedId(), kCtlExpiry);
    EXPECT_EQ(dialog.StatusText, "THIS CREDIT CARD HAS EXPIRED");
    Play(Script().In(kCaptureCCDialog).Keys(kCtlExpiry, "6060"));
    EXPECT_EQ(dialog.GetDlgItemText(kCtlExpiry), "0526");
    dialog.DestroyWindow();
}

// A swipe fills the form with the number masked and the full number held;
// a card with a missing track is ignored.
TEST_F(CaptureDialogsTest, ASwipeShowsTheNumberMaskedInBothDialogs) {
    CardSwiper::CCardData card;
    card.accountNumber = kVisa;
    card.lastName = "HOLLOWAY";
    card.firstName = "ANN";
    card.expiryMonth = "12";
    card.expiryYear = "29";
    card.track1 = "B4111111111111111^HOLLOWAY/ANN^2912101";
    CCaptureCCDlg capture;
    ASSERT_TRUE(capture.Create());
    // No track 2: nothing happens.
    capture.SendMessage(CardSwiper::kSwipeMessage, 0, reinterpret_cast<platform::LPARAM>(&card));
    EXPECT_FALSE(capture.Swiped);
    EXPECT_EQ(capture.GetDlgItemText(kCtlAccount), "");
    card.track2 = "4111111111111111=2912101";
    EditStoredCCDlg editor;
    editor.SetStoredCard("5454545454545454", "BO", "LEE", "60601", "1228");
    ASSERT_TRUE(editor.Create());
    for (CardCaptureForm* form :
         {static_cast<CardCaptureForm*>(&capture), static_cast<CardCaptureForm*>(&editor)}) {
        form->SendMessage(CardSwiper::kSwipeMessage, 0, reinterpret_cast<platform::LPARAM>(&card));
        EXPECT_TRUE(form->Swiped);
        EXPECT_EQ(form->GetDlgItemText(kCtlAccount), "************1111");
        EXPECT_EQ(form->GetDlgItemText(kCapLastName), "HOLLOWAY");
        EXPECT_EQ(form->GetDlgItemText(kCtlExpiry), "1229");
        EXPECT_EQ(form->AccountNumber(), kVisa);
        EXPECT_STREQ(form->VisaNetRecord.AcctNo.GetText(), kVisa);
        EXPECT_FALSE(form->GetDlgItem(kCtlAccount)->IsWindowEnabled());
    }
    // The capture checked the ZIP (empty): OK stays off; the editor's ZIP
    // was there.
    EXPECT_FALSE(capture.GetDlgItem(platform::IDOK)->IsWindowEnabled());
    EXPECT_TRUE(editor.GetDlgItem(platform::IDOK)->IsWindowEnabled());
    EXPECT_EQ(editor.NumberToStore(), kVisa);
    capture.DestroyWindow();
    editor.DestroyWindow();
}

// The editor: the stored number is shown masked and kept while unchanged; a
// typed one replaces it; OK with a four-digit ZIP names the ZIP in red.
TEST_F(CaptureDialogsTest, TheEditorKeepsTheStoredNumberUntilAnotherIsGiven) {
    EditStoredCCDlg editor;
    editor.SetStoredCard(kVisa, "ANN", "HOLLOWAY", "60601", "1229");
    ASSERT_TRUE(editor.Create());
    EXPECT_EQ(editor.GetWindowText(), "Norvale Tollis Edit Credit Card Information");
    EXPECT_EQ(editor.GetDlgItemText(kCtlAccount), "************1111");
    Play(Script().In(kEditStoredCCDialog).Type(kCtlPostal, "60602"));
    EXPECT_TRUE(editor.GetDlgItem(platform::IDOK)->IsWindowEnabled());
    EXPECT_EQ(editor.NumberToStore(), kVisa);
    // Leaving the account does nothing; leaving a bad ZIP turns OK off and
    // lets the focus go.
    Play(Script().In(kEditStoredCCDialog).Type(kCtlPostal, "1234").Keys(kCtlExpiry, ""));
    EXPECT_FALSE(editor.GetDlgItem(platform::IDOK)->IsWindowEnabled());
    EXPECT_EQ(FocusedId(), kCtlExpiry);
    EXPECT_EQ(editor.StatusText, "INVALID ZIP CODE - PLEASE RE-ENTER");
    Play(Script().In(kEditStoredCCDialog).Keys(kCtlAccount, ""));
    // OK itself: the ZIP is named in red, no box, the focus goes there.
    editor.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, 0), 0);
    EXPECT_EQ(FocusedId(), kCtlPostal);
    EXPECT_EQ(editor.StatusText, "INVALID ZIP CODE - PLEASE RE-ENTER");
    EXPECT_EQ(editor.StatusColor, kStatusRed);
    EXPECT_TRUE(BoxTexts().empty());
    // A typed number with dashes is stored without them.
    Play(Script()
             .In(kEditStoredCCDialog)
             .Type(kCtlAccount, "5454-5454-5454-5454")
             .Type(kCtlPostal, "60601"));
    EXPECT_EQ(editor.NumberToStore(), "5454545454545454");
    editor.DestroyWindow();
}

// The capture stores a card-data record under a new id: ids already taken
// are drawn again under a clock that does not move; the marks read back.
TEST_F(CaptureDialogsTest, TheCaptureStoresTheCardUnderAFreeId) {
    const std::vector<std::uint32_t> ids = ExpectedIds(3);
    EXPECT_NE(ids[0], ids[1]);
    AddUs(ids[0]);
    AddUs(ids[1]);
    CCaptureCCDlg dialog;
    Headless().Run(Script()
                       .In(kCaptureCCDialog)
                       .Type(kCapLastName, "HOLLOWAY")
                       .Type(kCapFirstName, "ANN")
                       .Type(kCtlAccount, "4111-1111 1111 1111")
                       .Type(kCtlExpiry, "1229")
                       .Type(kCtlPostal, "60601-1234")
                       .Click(platform::IDOK));
    ASSERT_EQ(dialog.DoModal(), platform::IDOK) << Headless().Failure();
    EXPECT_EQ(dialog.ResultId, ids[2]);
    const std::string log = Log();
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(
            log.find("Transaction Id: " + std::to_string(ids[i]) + " Is Already In The Database."),
            std::string::npos)
            << log;
    BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
    ASSERT_TRUE(Find(r, ids[2]));
    EXPECT_STREQ(r.AcctNo.GetText(), kVisa);
    EXPECT_STREQ(r.ZipCode.GetText(), "606011234");
    EXPECT_STREQ(r.ExpDate.GetText(), "1229");
    EXPECT_STREQ(r.LName.GetText(), "HOLLOWAY");
    EXPECT_STREQ(r.Code.GetText(), "CD");
    EXPECT_EQ(r.CardholderIdCode.Value(), '@');
    EXPECT_EQ(r.AcctDataSourceCode.Value(), 'X');
    EXPECT_EQ(r.AuthSourceCode.Value(), 'E');
    EXPECT_EQ(r.wBatchNum.Value(), 2000u);
    EXPECT_EQ(r.DateSettled.Serial(), 1);
    EXPECT_EQ(r.Date.Serial(), SYSDATE::Today().Serial());
    EXPECT_EQ(r.Time.Value(), 120000u);
    EXPECT_TRUE(r.bAuthorized.Value());
    EXPECT_TRUE(r.IsOffLine.Value());
    EXPECT_EQ(r.AuthAmt.Cents(), 0);
}

// Ten draws all taken: the add-failure box and line, the dialog stays open,
// nothing is stored.
TEST_F(CaptureDialogsTest, TenTakenIdsLeaveTheDialogOpenWithTheFailure) {
    const std::vector<std::uint32_t> ids = ExpectedIds(10);
    for (std::uint32_t id : ids) AddUs(id);
    CCaptureCCDlg dialog;
    const std::string failure =
        "Could Not Add Captured CC Info To The DB For Transaction ID: " + std::to_string(ids[9]);
    Headless().Run(Script()
                       .In(kCaptureCCDialog)
                       .Type(kCtlAccount, kVisa)
                       .Type(kCtlExpiry, "1229")
                       .Type(kCtlPostal, "60601")
                       .Click(platform::IDOK)
                       .InBox()
                       .Answer(platform::IDOK)
                       .In(kCaptureCCDialog)
                       .Click(platform::IDCANCEL));
    ASSERT_EQ(dialog.DoModal(), platform::IDCANCEL) << Headless().Failure();
    EXPECT_EQ(dialog.ResultId, 0u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{failure});
    EXPECT_NE(Log().find(failure + "\r\n"), std::string::npos);
    // Every draw was logged, and no two were the same.
    for (std::uint32_t id : ids)
        EXPECT_NE(Log().find("Transaction Id: " + std::to_string(id) + " Is"), std::string::npos);
    BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
    int count = 0;
    const IndexDefinition* index = IndexNamed(*r.File(), "LINKED TRANS ID");
    for (auto at = r.FindFirst(*index, nullptr, nullptr); at > 0;
         at = r.FindNext(*index, false, nullptr, nullptr))
        ++count;
    EXPECT_EQ(count, 10);
}

// A Canadian capture: the postal code stored upper-cased without its blank,
// the Canadian marks.
TEST_F(CaptureDialogsTest, ACanadianCaptureStoresTheGatewayRecord) {
    const std::vector<std::uint32_t> ids = ExpectedIds(1);
    CCaptureCCDlg dialog;
    dialog.Mode = 1;
    dialog.Country = 124;
    Headless().Run(Script()
                       .In(kCaptureCCDialog)
                       .Type(kCtlAccount, kVisa)
                       .Type(kCtlExpiry, "1229")
                       .Type(kCtlPostal, "k1a 0b1")
                       .Click(platform::IDOK));
    ASSERT_EQ(dialog.DoModal(), platform::IDOK) << Headless().Failure();
    EXPECT_EQ(dialog.ResultId, ids[0]);
    BaseGLOBALTRANS_LIB r(*HostDBFile(HostFile::GlobaltransportTransaction));
    const IndexDefinition* index = IndexNamed(*r.File(), "LINKED TRANS ID");
    ASSERT_GT(r.FindByValues(*index, true, {ids[0]}), 0);
    EXPECT_STREQ(r.Zip.GetText(), "K1A0B1");
    EXPECT_STREQ(r.CardNum.GetText(), kVisa);
    EXPECT_STREQ(r.TransType.GetText(), "CaptureData");
    EXPECT_STREQ(r.EntryMode.GetText(), "MANUAL");
    EXPECT_EQ(r.Result.Value(), -1);
    EXPECT_EQ(r.CardholderIdCode.Value(), '@');
    EXPECT_EQ(r.wBatchNum.Value(), 2000u);
    EXPECT_EQ(r.SettleDate.Serial(), 1);
    EXPECT_EQ(r.TotalAmt_100.Cents(), 0);
    // What the user saw: "Postal Code:", the title.
    RecordEntry shown;
    for (const RecordEntry& entry : Headless().Closed())
        if (entry.templateId == kCaptureCCDialog) shown = entry;
    EXPECT_EQ(shown.caption, "Norvale Tollis Capture Credit Card");
    EXPECT_EQ(shown.Text(kCtlPostal), "K1A 0B1");
}

// A keyboard-wedge reader types the swipe into the capture form.
TEST_F(CaptureDialogsTest, WedgeKeysSwipeIntoTheCapture) {
    {
        CardSwiper::CLocalCardReader configure;
        ASSERT_TRUE(configure.SaveConfig(4, 0));
    }
    CCaptureCCDlg dialog;
    Headless().Run(Script()
                       .In(kCaptureCCDialog)
                       .Keys(kCtlPostal, std::string("\xB7") + kTracks + "\r")
                       .Type(kCtlPostal, "60601")
                       .Click(platform::IDOK));
    ASSERT_EQ(dialog.DoModal(), platform::IDOK) << Headless().Failure();
    EXPECT_TRUE(dialog.Swiped);
    BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
    ASSERT_TRUE(Find(r, dialog.ResultId));
    EXPECT_STREQ(r.AcctNo.GetText(), kVisa);
    EXPECT_STREQ(r.LName.GetText(), "HOLLOWAY");
    EXPECT_STREQ(r.ExpDate.GetText(), "1229");
    RecordEntry shown;
    for (const RecordEntry& entry : Headless().Closed())
        if (entry.templateId == kCaptureCCDialog) shown = entry;
    EXPECT_EQ(shown.Text(kCtlAccount), "************1111");
}

}  // namespace
}  // namespace tekra
