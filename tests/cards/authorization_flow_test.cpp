// The authorization dialog run modally by the scripted user: keyed and
// swiped sales over the modem simulator, declines, partial approvals, link
// faults, Cancel during a call, and the entries written without a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/cards/AddressPromptDlg.h"
#include "QN_TEKRA/cards/AuthorizationDlg.h"
#include "QN_TEKRA/cards/PrintReceipt.h"
#include "QN_TEKRA/cards/RefundVendorCheck.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/CardReader.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/Application.h"
#include "platform/devices/comports.h"
#include "platform/os/module.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"
#include "platform/window/script.h"
#include "tests/cards/silent_fixture.h"
#include "tests/support/held_merchant.h"
#include "tests/support/stored_sale.h"
#include "tools/peers/pty_card_reader.h"

namespace tekra {
namespace {

using platform::Headless;
using platform::RecordEntry;
using platform::Script;

// The card number keyed in most cases. TearDown fails the test if any file under the test folder,
// or any recorded control or window text, holds it in the clear.
constexpr char kVisa[] = "4111111111111111";
// What the screen and the stored transcripts show for kVisa: twelve stars and then "1111", the
// same text that Masked(kVisa) builds.
constexpr char kVisaLastFour[] = "************1111";
// The linked transaction id that FillSale gives each dialog. StoredUs looks records up by it, and
// it shows in invoice numbers as "4242", as in "HollAHOL014242-1".
constexpr std::uint32_t kLinked = 4242;

// Counts the lines that contain the text, not the number of times it occurs, so a line holding it
// twice counts once. The tests count dial events in the modem transcript with it.
int CountOf(const std::vector<std::string>& lines, const std::string& text) {
    int count = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

// One status line as it stood after a progress code: its text and its colour. The defaulted
// equality lets whole vectors of lines be compared in a single EXPECT_EQ.
struct StatusLine {
    std::string text;
    StatusColour colour;
    bool operator==(const StatusLine&) const = default;
};

// The dialog with every status line it showed for a progress code.
class WatchedDlg : public CAuthorizationDlg {
  public:
    using CAuthorizationDlg::CAuthorizationDlg;
    // Records the code before the base handles it and the status text after, so codes[i] and
    // lines[i] always belong to the same call. The fault test relies on this pairing when it finds
    // a code's index and reads the line at that index.
    platform::LRESULT OnAuthProgress(int code) override {
        codes.push_back(code);
        const platform::LRESULT result = CAuthorizationDlg::OnAuthProgress(code);
        lines.push_back({Fields.StatusText, Fields.StatusColor});
        return result;
    }
    // Counts every lookup and keeps the last card type asked about, then returns the base answer
    // unchanged, so the dialog behaves exactly as it would without the override.
    RefundVendorAnswer LookUpRefundVendor(int cardType) override {
        ++lookups;
        lookedUpType = cardType;
        return CAuthorizationDlg::LookUpRefundVendor(cardType);
    }
    using CAuthorizationDlg::SaveTransaction;
    std::vector<int> codes;
    std::vector<StatusLine> lines;
    int lookups = 0;
    int lookedUpType = 0;
};

// The dialog that runs `meanwhile` once Submit has checked its fields, in
// the next window the user meets (what another workstation does while this
// one's user is in a prompt).
class RacedDlg : public WatchedDlg {
  public:
    using WatchedDlg::WatchedDlg;
    // The command id this dialog posts to itself. OnCmdMsg catches it, and no other handler is
    // ever reached with it.
    static constexpr int kMeanwhile = 9401;
    // Set by the test before `armed` is set. If the command arrives while the function is empty,
    // calling it throws std::bad_function_call.
    std::function<void()> meanwhile;
    bool armed = false;
    // Fires only once. It needs `armed`, a non-quiet validation starting at the auth-number
    // control, and no failing field, and it clears `armed` before posting. Because the command is
    // posted rather than run here, `meanwhile` runs when messages are next pumped, which is inside
    // the modal loop of the next window the user meets.
    int ValidateFields(int startId, bool quiet) override {
        const int failing = WatchedDlg::ValidateFields(startId, quiet);
        if (armed && startId == kCtlAuthNumber && !quiet && failing == 0) {
            armed = false;
            PostMessage(platform::WM_COMMAND, platform::MAKEWPARAM(kMeanwhile, 0), 0);
        }
        return failing;
    }
    // Runs the callback only for kMeanwhile and reports it as handled. Every other command goes to
    // the base unchanged.
    bool OnCmdMsg(int id, int code) override {
        if (id != kMeanwhile) return WatchedDlg::OnCmdMsg(id, code);
        meanwhile();
        return true;
    }
};

// Modem-based fixture for the authorization dialog. Each test works in the folder Dir() returns,
// and TearDown checks that no card number was left behind in it.
class AuthorizationFlowTest : public silenttest::ModemCardTest {
  protected:
    // Runs after the base setup, so the merchant number and the receipt option override whatever
    // the base left. ReceiptOption 1 is the value the opening test's first case pairs with a
    // checked Print Receipt box.
    void SetUp() override {
        ModemCardTest::SetUp();
        Settings().Merchant.VisaMerchantNumber = "987654321098";
        ReceiptOption() = 1;
    }
    // Scans for the card number first and only then lets the base teardown run.
    void TearDown() override {
        ExpectNoCardNumberInFiles();
        ModemCardTest::TearDown();
    }
    // A Sale of $12.50 for patient Ann Holloway, as the export fills it.
    static void FillSale(CAuthorizationDlg& dialog, const char* kind = "Sale") {
        // The kind defaults to "Sale". The Canadian tests overwrite Mode and Country with 124
        // after this call, and Cents 1250 must stay equal to the Amount text "12.50".
        dialog.Kind = kind;
        dialog.Fields.Mode = tekra::Country::Us;
        dialog.Fields.Country = 840;
        dialog.Fields.Amount = "12.50";
        dialog.Fields.Cents = 1250;
        dialog.PatientName = "Ann Holloway";
        dialog.PatientAddressText = "Ann Holloway\n12 Elm Road Apt 4";
        dialog.AccountId = "HOL01";
        dialog.MerchantId = kDefaultMerchantId;
        dialog.LinkedTransId = kLinked;
    }
    // The user keys a good Visa card.
    static Script KeyCard(Script script) {
        // Only typing, so callers chain the clicks they need onto the returned script. The script
        // is taken and returned by value, so each call extends its own copy.
        return script.In(kAuthorizationDialog)
            .Type(kIdcLastName, "HOLLOWAY")
            .Type(kIdcFirstName, "ANN")
            .Type(kCtlAccount, kVisa)
            .Type(kCtlExpiry, "1229")
            .Type(kCtlCvd, "123")
            .Type(kCtlPostal, "60601");
    }
    // Counts every record in the file by walking the LINKED TRANS ID index from FindFirst until
    // the position is no longer positive, whatever the linked id. The VisaNet view is used for the
    // credit card file and the Global view for every other file. Both views are built on the same
    // file, but only one of them is walked.
    static int RecordCount(HostFile which) {
        DBFile& file = *HostDBFile(which);
        const IndexDefinition* index = IndexNamed(file, "LINKED TRANS ID");
        BaseVISANETTRANS_LIB us(file);
        BaseGLOBALTRANS_LIB canada(file);
        DBRec& record = which == HostFile::CreditcardTransaction ? static_cast<DBRec&>(us)
                                                                 : static_cast<DBRec&>(canada);
        int count = 0;
        for (auto at = record.FindFirst(*index, nullptr, nullptr); at > 0;
             at = record.FindNext(*index, false, nullptr, nullptr))
            ++count;
        return count;
    }
    // The stored VisaNet record of the test's linked id.
    std::unique_ptr<BaseVISANETTRANS_LIB> StoredUs() { return Stored(kLinked); }
    // The first request the modem simulator received, separators as sent.
    static std::string RequestText(const testsupport::ModemPeer& modem) {
        // An empty string when the simulator got no request, so the later find checks fail instead
        // of reading past an empty vector.
        const std::vector<std::string> requests = silenttest::ModemRequests(modem, '\x1c');
        return requests.empty() ? std::string() : requests.front();
    }
    // A card number as the transcripts keep it: all but its last four masked.
    static std::string Masked(const std::string& number) {
        // For the 16-digit kVisa this gives 12 stars and "1111". The number needs at least four
        // characters.
        return std::string(number.size() - 4, '*') + number.substr(number.size() - 4);
    }
    // Looks for two forms of the number. The first is the digits themselves. The second is hex
    // text, in which each digit becomes "3" followed by the digit (for example "41" becomes
    // "3431"), the form a hex dump of the ASCII digits takes. It scans every regular file under
    // Dir() recursively, then every control and the text of every window entry the headless
    // recorder kept.
    void ExpectNoCardNumberInFiles() {
        std::string hex;
        for (char c : std::string(kVisa)) hex += "3" + std::string(1, c);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir())) {
            if (!entry.is_regular_file()) continue;
            const std::string bytes = testsupport::ReadFileBytes(entry.path().string());
            EXPECT_EQ(bytes.find(kVisa), std::string::npos) << entry.path();
            EXPECT_EQ(bytes.find(hex), std::string::npos) << entry.path();
        }
        for (const RecordEntry& entry : Headless().Record()) {
            for (const auto& control : entry.controls)
                EXPECT_EQ(control.text.find(kVisa), std::string::npos) << control.id;
            EXPECT_EQ(entry.text.find(kVisa), std::string::npos);
        }
    }
    std::string Log() { return FileBytes("QNVital.log"); }
    // Walks the closed windows from newest to oldest and returns the most recent authorization
    // dialog. It returns an empty RecordEntry when none was closed.
    static RecordEntry LastClosed() {
        const auto closed = Headless().Closed();
        for (auto it = closed.rbegin(); it != closed.rend(); ++it)
            if (it->templateId == kAuthorizationDialog) return *it;
        return RecordEntry();
    }

    // The dialog opened beside the test, with a good card keyed in.
    static void OpenKeyed(CAuthorizationDlg& dialog) {
        // A failed ASSERT here leaves only this helper, so callers that go on must cope with a
        // dialog that was not created.
        ASSERT_TRUE(dialog.Create());
        dialog.Item<platform::Edit>(kIdcLastName)->TypeText("HOLLOWAY");
        dialog.Item<platform::Edit>(kIdcFirstName)->TypeText("ANN");
        dialog.Item<platform::Edit>(kCtlAccount)->TypeText(kVisa);
        dialog.Item<platform::Edit>(kCtlExpiry)->TypeText("1229");
        dialog.Item<platform::Edit>(kCtlCvd)->TypeText("123");
        dialog.Item<platform::Edit>(kCtlPostal)->TypeText("60601");
    }
    static bool Click(CAuthorizationDlg& dialog, int id) {
        auto* button = dialog.Item<platform::Button>(id);
        // Returns false without clicking when the button is missing or unusable, and returns false
        // when the click itself is refused.
        if (button == nullptr || !button->IsUsable() || !button->Click()) return false;
        // The bitmap buttons post their click.
        while (platform::PumpPending() > 0) {
        }
        return true;
    }
    // GetDlgItem must find the control: the pointer it returns is used without a check.
    static bool Enabled(CAuthorizationDlg& dialog, int id) {
        return dialog.GetDlgItem(id)->IsWindowEnabled();
    }
    // Pumps until `done` (the headless guard ends a wait in which nothing
    // happens).
    static bool Until(const std::function<bool()>& done) { return platform::PumpUntil(done, -1); }
};

TEST_F(AuthorizationFlowTest, KeyedSaleOverTheModemIsApprovedWrittenOnceAndPrinted) {
    // The scripted host approves with authorization "123456", which the checks below expect in the
    // dialog and in the stored record.
    testsupport::ModemPeer modem(Dir(),
                                 R"({"code": "00", "approval": "123456", "text": "APPROVED"})");
    ASSERT_TRUE(modem.Ready());
    WatchedDlg dialog;
    FillSale(dialog);
    // The script is queued before DoModal and is played inside its loop: key the card, check Print
    // Receipt, Submit, then OK.
    Headless().Run(KeyCard(Script())
                       .Check(kIdcPrintReceipt, platform::BST_CHECKED)
                       .Click(kIdcSubmit)
                       .Click(platform::IDOK));
    // Queued before the modal run, so the print dialog opened by OK gets a ready answer.
    AnswerPrintDialog(true);
    // What a driver's echo hears: each status line as the status control
    // shows it.
    std::vector<std::string> told;
    // The observer keeps every status text the recorder sees while the dialog runs. It is removed
    // right after DoModal because the lambda holds a reference to the local `told`.
    Headless().SetObserver([&told](const RecordEntry& entry) {
        if (entry.kind == RecordEntry::Kind::StatusText) told.push_back(entry.text);
    });
    EXPECT_EQ(dialog.DoModal(), platform::IDOK) << Headless().Failure();
    Headless().SetObserver(nullptr);
    EXPECT_EQ(Headless().Failure(), "");

    // The five lines in order: grey while connecting, sending and waiting, then green from the
    // moment the response is being processed.
    const std::vector<StatusLine> expected = {
        {"CONNECTING TO THE BANK...", kStatusGrey},
        {"SENDING MESSAGE TO THE BANK", kStatusGrey},
        {"WAITING FOR RESPONSE", kStatusGrey},
        {"TRANSMISSION SUCCESSFUL. PROCESSING RESPONSE", kStatusGreen},
        {"APPROVED", kStatusGreen},
    };
    EXPECT_EQ(dialog.lines, expected);
    // `told` can hold status texts other than the progress lines. Only the texts that match an
    // expected line are kept, and their order is then checked against the expected order.
    std::vector<std::string> progress;
    for (const std::string& text : told)
        if (std::any_of(expected.begin(), expected.end(),
                        [&text](const StatusLine& line) { return line.text == text; }))
            progress.push_back(text);
    EXPECT_EQ(progress.size(), expected.size());
    // Both sizes bound the loop, so a short `progress` only fails the size check above and is
    // never indexed past its end.
    for (std::size_t i = 0; i < expected.size() && i < progress.size(); ++i)
        EXPECT_EQ(progress[i], expected[i].text);
    EXPECT_EQ(told.back(), "APPROVED");
    // What the controls held when the dialog closed: the account masked, the CVD emptied to length
    // zero, and the authorization number filled from the host's answer.
    const RecordEntry shown = LastClosed();
    EXPECT_EQ(shown.Text(kIdcStatus), "APPROVED");
    EXPECT_EQ(shown.Control(kIdcStatus)->textColour, kStatusGreen);
    EXPECT_EQ(shown.Text(kCtlAccount), kVisaLastFour);
    EXPECT_EQ(shown.Text(kCtlCvd), "");
    EXPECT_EQ(shown.Control(kCtlCvd)->length, 0u);  // cleared once the sale is stored
    EXPECT_EQ(shown.Text(kCtlAuthNumber), "123456");

    // The request: card present ('M'), keyed ('X'), the number, expiry and
    // CVD. The address verification text goes to the link (an AmEx request
    // carries it).
    const std::string request = RequestText(modem);
    // Traced: "MX", the 12-star-plus-"1111" number, a 0x1c separator, "1229", two separators
    // around an empty field, then "***" (the masked CVD) and a closing separator.
    EXPECT_NE(request.find(std::string("MX") + Masked(kVisa) + "\x1c" + "1229\x1c\x1c" + "***\x1c"),
              std::string::npos)
        << request;
    ASSERT_TRUE(dialog.Authorization);
    // The address line after the name line loses its spaces ("12 Elm Road Apt 4" becomes
    // "12ElmRoadApt4"), and a space and the postal code follow it.
    EXPECT_EQ(dialog.Authorization->Street, "12ElmRoadApt4 60601");
    // The name code "HollA", the account id "HOL01", the linked id 4242, then "-1". The
    // invoice-number test below builds the same form with a suffix of 7.
    EXPECT_EQ(dialog.Authorization->InvoiceNumber, "HollAHOL014242-1");
    EXPECT_EQ(dialog.InvoiceNumber, "HollAHOL014242-1");

    // Exactly one record in the whole file: the approved sale is written once.
    ASSERT_EQ(RecordCount(HostFile::CreditcardTransaction), 1);
    auto stored = StoredUs();
    ASSERT_TRUE(stored);
    EXPECT_STREQ(stored->AuthCode.GetText(), "123456");
    EXPECT_STREQ(stored->ResponseCode.GetText(), "00");
    EXPECT_EQ(stored->AuthAmt.Cents(), 1250);
    EXPECT_EQ(stored->SettlAmt.Cents(), 1250);
    // The first call for this linked id. After a cancelled dial and a second Submit, the later
    // test expects 2.
    EXPECT_EQ(stored->SequenceNo.Value(), 1u);
    EXPECT_EQ(stored->ProviderId.Value(), static_cast<unsigned>(kDefaultMerchantId));
    EXPECT_TRUE(stored->bAuthorized.Value());
    // A Sale stores "54" here. The Return tests below expect "CR".
    EXPECT_STREQ(stored->Code.GetText(), "54");
    EXPECT_EQ(stored->AcctDataSourceCode.Value(), 'X');
    EXPECT_EQ(stored->CardholderIdCode.Value(), 'M');
    // The record holds the full number, and TearDown still finds it in no file, neither as digits
    // nor as hex text.
    EXPECT_STREQ(stored->AcctNo.GetText(), kVisa);
    EXPECT_STREQ(stored->strInvoiceId.GetText(), "HollAHOL014242-1");
    EXPECT_STREQ(stored->strAccountID.GetText(), "HOL01");

    // The receipt went to the printer with the number masked.
    ASSERT_EQ(JobCount(), 1);
    // The printed receipt shows the last four digits, never the whole number.
    const std::string pdf = PdfText(JobPdf(1));
    EXPECT_NE(pdf.find("1111"), std::string::npos);
    EXPECT_EQ(pdf.find(kVisa), std::string::npos);
    EXPECT_NE(Log().find("***** Authorization Transaction for ANN HOLLOWAY *****"),
              std::string::npos);
}

// Answers of the host: an approval for less than asked, and a decline.
TEST_F(AuthorizationFlowTest, PartialApprovalKeepsTheGrantAndDeclineWritesNothing) {
    // `status` and `cents` are what the dialog shows after the answer. `cents` is the amount left
    // in the fields: the grant for a partial approval, the request for a decline.
    struct Case {
        const char* name;
        const char* script;
        bool approved;
        const char* status;
        std::int64_t cents;
    };
    // The decline keeps 1250 cents. The partial approval grants 750 of the 1250 asked and is
    // reported as approved.
    const Case cases[] = {
        {"decline", R"({"code": "05", "text": "DECLINED"})", false, "DECLINED", 1250},
        // The answer names its request's own sequence number.
        {"partial approval",
         R"({"code": "10", "approval": "PA1234", "text": "PARTIAL", "identifier": "987654321098765",
             "validation": "AB12", "partial_amount": 750})",
         true, "PARTIAL APPROVAL. PARTIAL", 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case ("case-a" or "case-d"), so the two modem peers never
        // share files.
        const std::string folder = PathOf(std::string("case-") + (c.approved ? "a" : "d"));
        std::filesystem::create_directories(folder);
        testsupport::ModemPeer modem(folder, c.script);
        ASSERT_TRUE(modem.Ready());
        // Cleared so that the boxes and records checked below belong to this case alone.
        Headless().Clear();
        WatchedDlg dialog;
        FillSale(dialog);
        OpenKeyed(dialog);
        ASSERT_TRUE(Click(dialog, kIdcSubmit));
        // Waits until the latest reported progress code is 3. The status checks that follow read
        // what that call left in the fields.
        ASSERT_TRUE(Until([&] { return !dialog.codes.empty() && dialog.codes.back() == 3; }));
        EXPECT_EQ(dialog.Fields.StatusText, c.status);
        EXPECT_EQ(dialog.Fields.StatusColor, c.approved ? kStatusGreen : kStatusRed);
        EXPECT_EQ(dialog.Fields.Cents, c.cents);
        EXPECT_EQ(dialog.RecordAdded, c.approved);
        // Only an approval enables OK, and only a decline leaves Cancel enabled.
        EXPECT_EQ(Enabled(dialog, platform::IDOK), c.approved);
        EXPECT_EQ(Enabled(dialog, platform::IDCANCEL), !c.approved);
        // Approved: amount and card stay as the processor saw them; declined:
        // another card can be keyed and submitted.
        for (int id : std::initializer_list<int>{kCtlAmount, kCtlAccount, kCtlExpiry, kIdcSubmit})
            EXPECT_EQ(Enabled(dialog, id), !c.approved) << id;
        // After a partial approval the amount edit shows the grant ("7.50"), while
        // RequestedAmountText keeps the "$12.50" that was asked for.
        if (c.approved) {
            auto stored = StoredUs();
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->AuthAmt.Cents(), 750);
            EXPECT_EQ(dialog.GetDlgItemText(kCtlAmount), "7.50");
            EXPECT_EQ(dialog.RequestedAmountText, "$12.50");
            // The written record cannot be cancelled.
            dialog.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, 0),
                               0);
            EXPECT_TRUE(dialog.IsWindowVisible());
            dialog.DestroyWindow();
            continue;
        }
        // A decline writes nothing to the file.
        EXPECT_EQ(RecordCount(HostFile::CreditcardTransaction), 0);
        // Submitted again, the same dialog sends again, its earlier record
        // gone with no error of its own.
        ASSERT_TRUE(Click(dialog, kIdcSubmit));
        ASSERT_TRUE(
            Until([&] { return std::count(dialog.codes.begin(), dialog.codes.end(), 3) == 2; }));
        // The resend shows no message box, even though the earlier attempt left its own state
        // behind.
        EXPECT_TRUE(Headless().Boxes().empty());
        EXPECT_EQ(dialog.Fields.StatusText, c.status);
        EXPECT_EQ(RecordCount(HostFile::CreditcardTransaction), 0);
        // A decline cleared the completion mark; Cancel still closes.
        EXPECT_EQ(dialog.Authorization->completed, 0);
        // Cancel after a decline closes the dialog and resets the amount to "0" and the cents to
        // 0.
        ASSERT_TRUE(Click(dialog, platform::IDCANCEL));
        EXPECT_FALSE(dialog.IsWindowVisible());
        EXPECT_EQ(dialog.Fields.Amount, "0");
        EXPECT_EQ(dialog.Fields.Cents, 0);
    }
}

// Faults of the link: the status line names them and input comes back; a
// sale whose request went out is not sent again (the user may leave).
TEST_F(AuthorizationFlowTest, LinkFaultsShowTheirLineAndNeverSendTheSaleTwice) {
    // `code` is the progress code whose status line is checked. An empty `script` means the case
    // runs with no modem peer at all.
    struct Case {
        const char* name;
        const char* script;  // "" without a modem
        int code;
        StatusLine line;
        bool closes;  // no call could start: the dialog cancels itself
    };
    // Each script asks the modem simulator for one fault. The three cases that keep the dialog
    // open expect codes 8, 13 and 15, and the two that cannot start a call expect 16 and 17.
    const Case cases[] = {
        {"resends exceeded",
         R"({"code": "00", "bad_lrc": 5})",
         8,
         {"CONNECTION TERMINATED: BANK EXCEEDED NUMBER OF RESEND ATTEMPTS", kStatusRed},
         false},
        {"early EOT",
         R"({"code": "00", "early_eot": true})",
         13,
         {"CONNECTION TERMINATED BY THE BANK", kStatusGrey},
         false},
        {"response over the message limit",
         R"({"code": "00", "oversize": true})",
         15,
         {"CONNECTION FAILED", kStatusRed},
         false},
        {"no modem", "", 16, {"UNABLE TO INITIALIZE TELEPHONY SUPPORT", kStatusRed}, true},
        {"modem port held by another program",
         R"({"port_held": true})",
         17,
         {"DIALING FAILED", kStatusRed},
         true},
    };
    // Set once, before the loop, so it holds for every case.
    Settings().Practice.ReceiveAttempts.SetValue(0);
    int index = 0;
    // Counts one record for each case in which a call ran. Since records are never removed,
    // RecordCount must equal it after each case.
    int kept = 0;  // the sales whose request went out: kept, waiting for a check
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After the post-increment, `index` runs from 1 to 5 within the loop body, and the folders
        // are named fault-0 to fault-4.
        const std::string folder = PathOf("fault-" + std::to_string(index++));
        std::filesystem::create_directories(folder);
        std::unique_ptr<testsupport::ModemPeer> modem;
        // Without a script no peer is made, and the modem port value is deleted, so the dialog
        // cannot even begin a call.
        if (*c.script) {
            modem = std::make_unique<testsupport::ModemPeer>(folder, c.script);
            ASSERT_TRUE(modem->Ready());
        } else {
            platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, platform::kModemKey, "Port");
        }
        Headless().Clear();
        WatchedDlg dialog;
        FillSale(dialog);
        // A sale of its own: one whose request went out without an answer
        // is never sent again.
        dialog.LinkedTransId += index;
        OpenKeyed(dialog);
        ASSERT_TRUE(Click(dialog, kIdcSubmit));
        ASSERT_TRUE(Until([&] {
            return std::find(dialog.codes.begin(), dialog.codes.end(), c.code) !=
                   dialog.codes.end();
        })) << Headless().Failure();
        // This index is valid in `lines` too, because WatchedDlg pushes onto both vectors on every
        // call.
        const auto at = std::find(dialog.codes.begin(), dialog.codes.end(), c.code);
        EXPECT_EQ(dialog.lines[at - dialog.codes.begin()], c.line);
        // Cases that could not start a call close the dialog, which resets the amount, and they
        // add no record to `kept`.
        if (c.closes) {
            // Nothing went out: no record stays.
            EXPECT_EQ(RecordCount(HostFile::CreditcardTransaction), kept);
            EXPECT_FALSE(dialog.IsWindowVisible());
            EXPECT_EQ(dialog.Fields.Amount, "0");
            continue;
        }
        // The record and the money state are checked only once the call has ended.
        ASSERT_TRUE(Until([&] { return !dialog.Authorization->IsCallInProgress(); }));
        // The bank may hold the charge: the sale stays in the books, not
        // authorized, its request unknown, and no batch run sends it.
        EXPECT_EQ(RecordCount(HostFile::CreditcardTransaction), ++kept);
        // The sale's money state is Unknown: it was neither approved nor declined.
        EXPECT_EQ(MoneyStates(dialog.Merchant(), Country::Us).Of(dialog.LinkedTransId),
                  MoneyState::Unknown);
        // It carries the day and time it went out: what the bank is asked about.
        const std::unique_ptr<BaseVISANETTRANS_LIB> sent = Stored(dialog.LinkedTransId);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->Date.Serial(), SYSDATE::FromParts(15, 6, 2026));
        EXPECT_EQ(sent->Time.Value(), 120000u);
        // Account, amount and Cancel come back, but Submit stays disabled for this linked id.
        for (int id : std::initializer_list<int>{kCtlAccount, kCtlAmount, platform::IDCANCEL})
            EXPECT_TRUE(Enabled(dialog, id)) << id;
        // The request went out and its answer never came through: the bank
        // may hold the charge, so the sale is not sent again from here, and
        // the user is told.
        EXPECT_FALSE(Enabled(dialog, kIdcSubmit));
        bool told = false;
        // Any box in which the phrase appears counts. There may be others.
        for (const platform::ShownBox& box : Headless().Boxes())
            told = told || box.text.find("the card may have been charged") != std::string::npos;
        EXPECT_TRUE(told);
        // Cancel after a failed call closes.
        ASSERT_TRUE(Click(dialog, platform::IDCANCEL));
        EXPECT_FALSE(dialog.IsWindowVisible());
    }
}

TEST_F(AuthorizationFlowTest, CancelDuringTheDialHangsUpAndSubmitCallsAgain) {
    // The default list gives the simulator one behaviour per dial. The test relies on the first
    // dial not connecting and the second connecting, as the dial counts below show.
    testsupport::ModemPeer modem(
        Dir(),
        R"({"default": ["silence", "connect"], "code": "00", "approval": "A77", "text": "OK"})");
    ASSERT_TRUE(modem.Ready());
    WatchedDlg dialog;
    FillSale(dialog);
    OpenKeyed(dialog);
    ASSERT_TRUE(Click(dialog, kIdcSubmit));
    // Waits for exactly one dial in the transcript, so Cancel lands while the first call is still
    // in progress.
    ASSERT_TRUE(Until([&] { return CountOf(modem.Transcript(), R"("event": "dial")") == 1; }));
    // Up to that point the dialog has reported only progress code 11.
    EXPECT_EQ(dialog.codes, std::vector<int>{11});
    // Cancel during a call keeps the dialog open, discards the protocol object and offers a retry.
    ASSERT_TRUE(Click(dialog, platform::IDCANCEL));
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_FALSE(dialog.Authorization);
    EXPECT_EQ(dialog.Fields.StatusText, "PRESS CANCEL AGAIN TO EXIT, PRESS SUBMIT TO RETRY");
    EXPECT_TRUE(Enabled(dialog, kIdcSubmit));
    // The second Submit builds a new protocol object and a new call.
    ASSERT_TRUE(Click(dialog, kIdcSubmit));
    ASSERT_TRUE(Until([&] { return dialog.RecordAdded; })) << Headless().Failure();
    EXPECT_EQ(CountOf(modem.Transcript(), R"("event": "dial")"), 2);
    EXPECT_EQ(dialog.Fields.AuthNumber, "A77");
    auto stored = StoredUs();
    ASSERT_TRUE(stored);
    // The new call is the second sequence number for this linked id.
    EXPECT_EQ(stored->SequenceNo.Value(), 2u);
    ASSERT_TRUE(Click(dialog, platform::IDOK));
    EXPECT_FALSE(dialog.IsWindowVisible());
}

// Entries written without a call: place in batch and the US Off Line sale.
TEST_F(AuthorizationFlowTest, BatchAndOffLineEntriesAreWrittenWithoutACall) {
    // `box` is the check box clicked. `authNumber` is typed only when it is non-empty, and it is
    // also the text the stored AuthCode must equal.
    struct Case {
        const char* name;
        int box;
        const char* authNumber;
        bool authorized;
        bool offLine;
    };
    const Case cases[] = {
        {"place in batch", kIdcPlaceInBatch, "", false, false},
        {"off line", kIdcOffLine, "654321", true, true},
    };
    // No modem port, so the entries can only be written locally, without a call.
    platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, platform::kModemKey, "Port");
    // Incremented before each use: 4243 and 4244 for the two entries, then 4245 and 4246 for the
    // refusals.
    std::uint32_t linked = kLinked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        WatchedDlg dialog;
        FillSale(dialog);
        dialog.LinkedTransId = ++linked;
        OpenKeyed(dialog);
        ASSERT_TRUE(Click(dialog, c.box));
        if (*c.authNumber) dialog.Item<platform::Edit>(kCtlAuthNumber)->TypeText(c.authNumber);
        // With either box checked, Submit is disabled and the status asks for OK.
        EXPECT_FALSE(Enabled(dialog, kIdcSubmit));
        EXPECT_EQ(dialog.Fields.StatusText, "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT");
        ASSERT_TRUE(Click(dialog, platform::IDOK));
        EXPECT_FALSE(dialog.IsWindowVisible());
        // No progress code at all: no call was started.
        EXPECT_TRUE(dialog.codes.empty());
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        BaseVISANETTRANS_LIB stored(file);
        // Position() is positive only when a record with the linked id was found.
        stored.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {linked});
        ASSERT_GT(stored.Position(), 0);
        EXPECT_EQ(stored.bAuthorized.Value(), c.authorized);
        EXPECT_EQ(stored.IsOffLine.Value(), c.offLine);
        EXPECT_STREQ(stored.AuthCode.GetText(), c.authNumber);
        // Both kinds of entry share these placeholder response, identifier and validation values.
        EXPECT_STREQ(stored.strResponseText.GetText(), "OFFLINE - NA");
        EXPECT_STREQ(stored.Identifier.GetText(), "000000000000000");
        EXPECT_STREQ(stored.ValidationCode.GetText(), "    ");
        EXPECT_EQ(stored.AuthAmt.Cents(), 1250);
        EXPECT_STREQ(stored.Code.GetText(), "54");
        EXPECT_STREQ(stored.ZipCode.GetText(), "60601");
    }
    EXPECT_NE(Log().find("***** Added BATCH Authorization Transaction for ANN HOLLOWAY *****"),
              std::string::npos);

    // What is missing is named, and nothing is written.
    struct Refusal {
        int box;
        const char* expiry;
        const char* text;
    };
    // The off-line case keeps the expiry and lacks the authorization number. The batch case has
    // its expiry emptied.
    for (const Refusal& r :
         {Refusal{kIdcOffLine, "1229",
                  "Make sure that the 1) Account Number, 2) Expiration Date, and 3) Authorization "
                  "number have all been filled in."},
          Refusal{kIdcPlaceInBatch, "",
                  "Make sure that the Account Number and Expiration Date have been filled in."}}) {
        Headless().Clear();
        WatchedDlg dialog;
        FillSale(dialog);
        dialog.LinkedTransId = ++linked;
        OpenKeyed(dialog);
        dialog.Item<platform::Edit>(kCtlExpiry)->TypeText(r.expiry);
        ASSERT_TRUE(Click(dialog, r.box));
        // Called directly, without OK. It must refuse, show exactly one box and write nothing.
        EXPECT_FALSE(dialog.SaveTransaction());
        ASSERT_EQ(Headless().Boxes().size(), 1u);
        EXPECT_EQ(Headless().Boxes()[0].text, r.text);
        EXPECT_FALSE(dialog.RecordAdded);
        dialog.DestroyWindow();
    }
    // Only the two entries from the first loop are in the file.
    EXPECT_EQ(RecordCount(HostFile::CreditcardTransaction), 2);
}

TEST_F(AuthorizationFlowTest, InvoiceNumbersTakeTheNameCode) {
    struct Case {
        const char* patient;
        const char* code;
        const char* invoice;
    };
    // Read from the table: "Ann Holloway" gives the code "HollA", and the invoice is that code,
    // the account id "HOL01", the linked id 4242, "-" and the suffix 7. An empty name gives an
    // empty code and an invoice made only of digits instead.
    const Case cases[] = {
        {"Smith", "Smith", "SmithHOL014242-7"},
        {"Jo Li", "LiJo ", "LiJo HOL014242-7"},
        {"Ann Holloway", "HollA", "HollAHOL014242-7"},
        {"  Mary Ann Lee  ", "LeeMa", "LeeMaHOL014242-7"},
        {"Al", "Al", "AlHOL014242-7"},
        {"", "", "061520261200004242"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patient);
        CAuthorizationDlg dialog;
        FillSale(dialog);
        dialog.PatientName = c.patient;
        EXPECT_EQ(CAuthorizationDlg::NameCode(c.patient), c.code);
        EXPECT_EQ(dialog.BuildInvoiceNumber(7), c.invoice);
    }
}

TEST_F(AuthorizationFlowTest, UseLastCardTakesOnlyThisAccountsCard) {
    // Stores a VisaNet sale for the account, with the number, the holder's name, the expiry, the
    // postal code and the card-present mark given.
    auto add = [](const char* account, std::uint32_t linked, const char* zip, char present) {
        testsupport::StoredSale::Us(linked)
            .Account(account)
            .Card(kVisa)
            .Holder("ANN", "HOLLOWAY")
            .Expiry("1229")
            .Postal(zip)
            .Present(present)
            .Add();
    };
    // Four stored sales. One is under the empty account id, and "BADZIP" carries the postal value
    // "NA".
    add("HOL01", 100, "60601", 'M');
    add("OTHER", 101, "10001", 'N');
    add("BADZIP", 102, "NA", 'N');
    add("", 103, "99999", 'M');
    struct Case {
        const char* account;
        bool found;
        const char* postal;
        int present;
    };
    // "BADZIP" is found, but its "NA" postal code is left out and is logged as invalid with linked
    // id 102. Card-present follows the stored mark: 'M' gives 1 and 'N' gives 0. The empty account
    // id finds nothing even though sale 103 is stored under it.
    const Case cases[] = {
        {"HOL01", true, "60601", 1},
        {"BADZIP", true, "", 0},
        {"NOBODY", false, "", 1},
        {"", false, "", 1},  // an empty id is no patient's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        Headless().Clear();
        CAuthorizationDlg dialog;
        FillSale(dialog);
        dialog.AccountId = c.account;
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(Click(dialog, kIdcUseLastCard));
        // The button is disabled after one click, whether or not a card was found.
        EXPECT_FALSE(Enabled(dialog, kIdcUseLastCard));
        EXPECT_EQ(dialog.StoredCard, c.found);
        EXPECT_EQ(dialog.GetDlgItemText(kCtlAccount), c.found ? kVisaLastFour : "");
        EXPECT_EQ(dialog.GetDlgItemText(kCtlPostal), c.postal);
        EXPECT_EQ(dialog.CardPresent, c.present);
        // Only a failed lookup shows a box.
        EXPECT_EQ(Headless().Boxes().size(), c.found ? 0u : 1u);
        if (!c.found) {
            EXPECT_EQ(Headless().Boxes()[0].text,
                      "No credit card information was found for this account.");
        }
        if (c.found) {
            // The record holds the full number while the screen shows it masked. The account edit
            // is locked and the CVD stays editable.
            EXPECT_STREQ(dialog.VisaNetRecord.AcctNo.GetText(), kVisa);
            EXPECT_FALSE(Enabled(dialog, kCtlAccount));
            EXPECT_TRUE(Enabled(dialog, kCtlCvd));
        }
        dialog.DestroyWindow();
    }
    EXPECT_NE(Log().find("Use Last CC has invalid Zip Code ZipCode: NA  Linked ID: 102"),
              std::string::npos);
    EXPECT_NE(Log().find("\t Retrieving last card number for account HOL01\r\n"),
              std::string::npos);
}

TEST_F(AuthorizationFlowTest, CancelClosesUnlessARecordIsWrittenOrANumberTyped) {
    struct Case {
        const char* name;
        // Runs after the card is keyed and before Cancel is sent.
        std::function<void(WatchedDlg&)> before;
        // Queued before Cancel, so the question gets this answer without a user.
        int answer;  // to the question, 0 when none is asked
        const char* box;
        bool closes;
    };
    const char* kQuestion =
        "An authorization number has already been generated.\nAre you sure you want to cancel?";
    // An off-line number the user typed asks before closing. A number the gateway filled in closes
    // without asking, and a written record never closes.
    const Case cases[] = {
        {"nothing entered", [](WatchedDlg&) {}, 0, "", true},
        {"typed off-line number, No",
         [](WatchedDlg& d) {
             d.Item<platform::Button>(kIdcOffLine)->Click();
             d.Item<platform::Edit>(kCtlAuthNumber)->TypeText("123456");
         },
         platform::IDNO, kQuestion, false},
        {"typed off-line number, Yes",
         [](WatchedDlg& d) {
             d.Item<platform::Button>(kIdcOffLine)->Click();
             d.Item<platform::Edit>(kCtlAuthNumber)->TypeText("123456");
         },
         platform::IDYES, kQuestion, true},
        {"written record", [](WatchedDlg& d) { d.RecordAdded = true; }, 0,
         "WARNING: Transaction cannot be canceled this late in the authorization process.", false},
        {"gateway rejection filled the number",
         [](WatchedDlg& d) {
             d.Authorization = std::make_unique<CCreditCardAuthorization>();
             d.SetDlgItemText(kCtlAuthNumber, "GW77");
         },
         0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        WatchedDlg dialog;
        FillSale(dialog);
        OpenKeyed(dialog);
        c.before(dialog);
        if (c.answer != 0) Headless().QueueAnswer(c.answer);
        // Sent directly rather than through Click, so Cancel is handled even when its button is
        // disabled. Any message it posts is then pumped once.
        dialog.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, 0), 0);
        platform::PumpPending();
        if (*c.box) {
            ASSERT_EQ(Headless().Boxes().size(), 1u);
            EXPECT_EQ(Headless().Boxes()[0].text, c.box);
        } else {
            EXPECT_TRUE(Headless().Boxes().empty());
        }
        EXPECT_EQ(dialog.IsWindowVisible(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(dialog.Fields.Amount, "0");
        } else {
            dialog.RecordAdded = false;
            dialog.DestroyWindow();
        }
    }
    // None of the cases wrote a record.
    EXPECT_EQ(RecordCount(HostFile::CreditcardTransaction), 0);
}

TEST_F(AuthorizationFlowTest, ReservedMerchantNameIsSavedToThePairThePracticeLoads) {
    // No modem port, so Submit cannot start a call and the dialog cancels itself.
    platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, platform::kModemKey, "Port");
    Settings().Merchant.Name = "Reserved";
    WatchedDlg dialog;
    FillSale(dialog);
    // The second line, with its surrounding spaces trimmed, is what replaces the "Reserved"
    // merchant name.
    dialog.PracticeAddressText = "Dr Grant\n  Bright Smile Dental  \n1 Main St";
    OpenKeyed(dialog);
    ASSERT_TRUE(Click(dialog, kIdcSubmit));
    // Saved both in the settings and in Merchant.ini, and no per-merchant file is written for
    // 59999.
    EXPECT_EQ(Settings().Merchant.Name.ToStd(), "Bright Smile Dental");
    EXPECT_NE(FileBytes("Merchant.ini").find("Bright Smile Dental"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(PathOf("Merchant_59999.ini")));
    // No modem: nothing could start, the dialog cancelled itself.
    EXPECT_FALSE(dialog.IsWindowVisible());
}

// A VisaNet Return asks the refund vendor service about the card's brand:
// a listed brand goes to the processor as "CR", another is written as a
// credit without a call, and a service that cannot be reached is named in
// red, asked once for each number.
TEST_F(AuthorizationFlowTest, VisaNetReturnAsksTheRefundVendorServiceOncePerNumber) {
    // A program folder of the test's own holds the file naming the refund vendor service's URL. It
    // is cleared again at the end.
    const std::string program = PathOf("program");
    ASSERT_TRUE(platform::CreateFolderPath(program));
    platform::SetProgramFolderForTests(program);
    // Held by pointer, so the service can be stopped with reset() and started again at a new
    // address.
    auto vendors = std::make_unique<testsupport::RefundVendorPeer>(Dir());
    ASSERT_TRUE(vendors->Ready());
    testsupport::WriteFileBytes(program + "/" + kRefundVendorUrlFile,
                                vendors->Url(testsupport::RefundVendorPeer::kServicePath) + "\n");
    testsupport::ModemPeer modem(Dir(),
                                 R"({"code": "00", "approval": "CR0001", "text": "CREDIT OK"})");
    ASSERT_TRUE(modem.Ready());
    // A Return with no CVD and no first name. Typing the account number makes the dialog ask the
    // vendor service about the card's brand once.
    auto keyReturn = [](WatchedDlg& dialog, const char* number, std::uint32_t linked) {
        FillSale(dialog, "Return");
        dialog.LinkedTransId = linked;
        ASSERT_TRUE(dialog.Create());
        dialog.Item<platform::Edit>(kIdcLastName)->TypeText("HOLLOWAY");
        dialog.Item<platform::Edit>(kCtlAccount)->TypeText(number);
        dialog.Item<platform::Edit>(kCtlExpiry)->TypeText("1229");
        dialog.Item<platform::Edit>(kCtlPostal)->TypeText("60601");
    };
    // Position() of the returned record is positive only when the linked id was found.
    auto stored = [](std::uint32_t linked) {
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        auto record = std::make_unique<BaseVISANETTRANS_LIB>(file);
        record->FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {linked});
        return record;
    };

    {
        // With nothing keyed, Submit, OK and Preview are all disabled.
        SCOPED_TRACE("nothing keyed: nothing to send, write or preview");
        WatchedDlg dialog;
        FillSale(dialog, "Return");
        ASSERT_TRUE(dialog.Create());
        for (int id : std::initializer_list<int>{kIdcSubmit, platform::IDOK, kIdcPreviewReceipt})
            EXPECT_FALSE(Enabled(dialog, id)) << id;
        dialog.DestroyWindow();
    }
    {
        // The lookup reports type 1 for Visa, a listed brand: VendorRefund stays off and the
        // request goes out with "CRM" in it.
        SCOPED_TRACE("listed: the processor is called");
        WatchedDlg dialog;
        keyReturn(dialog, kVisa, 501);
        EXPECT_EQ(dialog.lookups, 1);
        EXPECT_EQ(dialog.lookedUpType, 1);
        EXPECT_FALSE(dialog.Fields.VendorRefund);
        ASSERT_TRUE(Click(dialog, kIdcSubmit));
        ASSERT_TRUE(Until([&] { return dialog.RecordAdded; })) << Headless().Failure();
        EXPECT_NE(RequestText(modem).find("CRM"), std::string::npos);
        auto record = stored(501);
        ASSERT_GT(record->Position(), 0);
        EXPECT_STREQ(record->Code.GetText(), "CR");
        EXPECT_STREQ(record->AuthCode.GetText(), "CR0001");
        EXPECT_TRUE(record->bAuthorized.Value());
        ASSERT_TRUE(Click(dialog, platform::IDOK));
        EXPECT_FALSE(dialog.IsWindowVisible());
    }
    {
        // The lookup reports type 2 for Mastercard, which is not listed: Submit is disabled and OK
        // writes the credit directly.
        SCOPED_TRACE("not listed: a credit written without a call");
        WatchedDlg dialog;
        keyReturn(dialog, "5555555555554444", 502);
        EXPECT_EQ(dialog.lookedUpType, 2);
        EXPECT_TRUE(dialog.Fields.VendorRefund);
        EXPECT_FALSE(Enabled(dialog, kIdcSubmit));
        // Said before OK, and told when it is written: nothing was sent.
        EXPECT_EQ(dialog.Fields.StatusText,
                  "THE REFUND SERVICE DOES NOT TAKE MASTERCARD REFUNDS: PRESS OK TO RECORD THE "
                  "CREDIT FOR THE NEXT SETTLEMENT");
        // Boxes are counted before OK, so only the box OK shows is checked.
        const std::size_t boxesBefore = Headless().Boxes().size();
        ASSERT_TRUE(Click(dialog, platform::IDOK));
        // No progress code: nothing was sent.
        EXPECT_TRUE(dialog.codes.empty());
        ASSERT_EQ(Headless().Boxes().size(), boxesBefore + 1);
        EXPECT_EQ(Headless().Boxes().back().text,
                  "The refund was recorded but not sent for authorization: the refund service "
                  "does not take Mastercard refunds. It goes to the bank with the next "
                  "settlement.");
        auto record = stored(502);
        ASSERT_GT(record->Position(), 0);
        EXPECT_STREQ(record->strResponseText.GetText(), "CREDIT - NA");
        EXPECT_STREQ(record->Code.GetText(), "CR");
        EXPECT_TRUE(record->bAuthorized.Value());
        EXPECT_EQ(record->AuthAmt.Cents(), 1250);
    }
    {
        SCOPED_TRACE("service down: red text, Submit asks again, one lookup per number");
        // The service is stopped before the number is keyed, so the first lookup gets no answer.
        vendors.reset();
        WatchedDlg dialog;
        keyReturn(dialog, kVisa, 503);
        EXPECT_EQ(dialog.lookups, 1);
        // Nothing answered: no response code is made up for it.
        const std::string silent =
            "The refund service did not answer; the refund was not sent. Check the connection, "
            "then press Submit to ask it again";
        EXPECT_EQ(dialog.Fields.StatusText, silent);
        EXPECT_EQ(dialog.Fields.StatusColor, kStatusRed);
        EXPECT_TRUE(Enabled(dialog, kIdcSubmit));
        EXPECT_FALSE(Enabled(dialog, platform::IDOK));
        EXPECT_FALSE(Enabled(dialog, kIdcPreviewReceipt));
        // More typing with the same number asks nothing new.
        dialog.Item<platform::Edit>(kCtlPostal)->TypeText("60602");
        dialog.Item<platform::Edit>(kIdcLastName)->TypeText("HOLLOWAYS");
        EXPECT_EQ(dialog.lookups, 1);
        EXPECT_EQ(dialog.Fields.StatusText, silent);
        // Submit asks again and sends nothing while the service is down.
        ASSERT_TRUE(Click(dialog, kIdcSubmit));
        EXPECT_EQ(dialog.lookups, 2);
        EXPECT_EQ(dialog.Fields.StatusText, silent);
        EXPECT_TRUE(dialog.codes.empty());
        // The service back (at its new address), Submit asks it and the
        // refund may go.
        vendors = std::make_unique<testsupport::RefundVendorPeer>(Dir());
        ASSERT_TRUE(vendors->Ready());
        // A service that answers with an error is named with its code.
        testsupport::WriteFileBytes(program + "/" + kRefundVendorUrlFile,
                                    vendors->Url("/no/such/path") + "\n");
        ASSERT_TRUE(Click(dialog, kIdcSubmit));
        EXPECT_EQ(dialog.lookups, 3);
        EXPECT_EQ(dialog.Fields.StatusText,
                  "The refund service answered with error 404; the refund was not sent. Press "
                  "Submit to ask it again");
        // The right path again: the fourth lookup succeeds and the status asks for Submit.
        testsupport::WriteFileBytes(
            program + "/" + kRefundVendorUrlFile,
            vendors->Url(testsupport::RefundVendorPeer::kServicePath) + "\n");
        ASSERT_TRUE(Click(dialog, kIdcSubmit));
        EXPECT_EQ(dialog.lookups, 4);
        EXPECT_EQ(dialog.Fields.StatusText, "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT");
        EXPECT_TRUE(Enabled(dialog, kIdcSubmit));
        EXPECT_TRUE(dialog.codes.empty());
        // Another number is asked about (pasted: one change).
        vendors.reset();
        // The whole number is set at once, which is a single change and so a single lookup: the
        // fifth.
        dialog.SetDlgItemText(kCtlAccount, "4012888888881881");
        EXPECT_EQ(dialog.lookups, 5);
        dialog.DestroyWindow();
        const std::string log = Log();
        int gets = 0;
        // The search restarts one past each hit. Three failures are expected, matching the three
        // lookups that found no service running: the first, the second and the fifth.
        for (auto at = log.find("Refund Vendor List GET failed"); at != std::string::npos;
             at = log.find("Refund Vendor List GET failed", at + 1))
            ++gets;
        EXPECT_EQ(gets, 3);
    }
    platform::SetProgramFolderForTests("");
}

// One swipe: track 1 between '%' and '?', track 2 between ';' and '?', then a third segment. Track
// 1 carries the holder "HOLLOWAY/ANN" and "2912", which the dialog shows as the expiry "1229".
constexpr char kTracks[] =
    "%B4111111111111111^HOLLOWAY/ANN^2912101?;4111111111111111=2912101?+0123?";

// A serial reader on a pseudo-terminal: the swipe fills the card, masked on
// screen; its track goes to the processor and nowhere else.
TEST_F(AuthorizationFlowTest, SerialSwipeFillsTheCardMaskedAndSendsItsTrack) {
    peers::PtyCardReader device;
    ASSERT_TRUE(device.Ready());
    // Maps COM2 to the pseudo-terminal. The size passed includes the terminating NUL of the path.
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey);
    const std::string path = device.Device();
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey, "COM2",
                          platform::REG_SZ, path.c_str(), path.size() + 1);
    {
        // Saved and destroyed in its own scope, before the dialog opens the reader.
        CardSwiper::CLocalCardReader configure;
        ASSERT_TRUE(configure.SaveConfig(3, 2));
    }
    testsupport::ModemPeer modem(Dir(), R"({"code": "00", "approval": "SW1234", "text": "OK"})");
    ASSERT_TRUE(modem.Ready());
    // The reader's sign-on is read on the system clock (it arrives at once).
    platform::SetClock(nullptr);
    WatchedDlg dialog;
    FillSale(dialog);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.Fields.StatusText, "SWIPE THE CARD OR MANUALLY ENTER THE ACCOUNT NUMBER");
    // The swipe is sent only after the reader port has been opened.
    ASSERT_TRUE(Until([&] { return device.Opens() > 0; }));
    device.Swipe(kTracks);
    ASSERT_TRUE(Until([&] { return dialog.Swiped; })) << Headless().Failure();
    EXPECT_EQ(dialog.GetDlgItemText(kCtlAccount), kVisaLastFour);
    EXPECT_EQ(dialog.GetDlgItemText(kIdcLastName), "HOLLOWAY");
    EXPECT_EQ(dialog.GetDlgItemText(kCtlExpiry), "1229");
    // Track 1 without its sentinels: '%' and the closing '?' are dropped.
    EXPECT_EQ(dialog.TrackText, "B4111111111111111^HOLLOWAY/ANN^2912101");
    EXPECT_FALSE(dialog.KeyedEntry);
    // Swiped fields are locked, and Use Last Card with them. The CVD stays open.
    for (int id :
         std::initializer_list<int>{kCtlAccount, kCtlExpiry, kIdcLastName, kIdcUseLastCard})
        EXPECT_FALSE(Enabled(dialog, id)) << id;
    EXPECT_TRUE(Enabled(dialog, kCtlCvd));
    dialog.Item<platform::Edit>(kCtlPostal)->TypeText("60601");
    ASSERT_TRUE(Click(dialog, kIdcSubmit));
    // A swipe during the request changes nothing.
    CardSwiper::CCardData other;
    other.accountNumber = "5555555555554444";
    other.lastName = "OTHER";
    other.firstName = "CARD";
    other.expiryMonth = "01";
    other.expiryYear = "30";
    other.track1 = "%B5555555555554444^OTHER/CARD^3001?";
    other.track2 = ";5555555555554444=3001?";
    dialog.SendMessage(CardSwiper::kSwipeMessage, 0, reinterpret_cast<platform::LPARAM>(&other));
    EXPECT_EQ(dialog.GetDlgItemText(kIdcLastName), "HOLLOWAY");
    ASSERT_TRUE(Until([&] { return dialog.RecordAdded; })) << Headless().Failure();
    // Swiped ('@' present, 'H' track 1), the track as customer data.
    EXPECT_NE(RequestText(modem).find("@HB************1111" + std::string(21, '*') + "\x1c"),
              std::string::npos)
        << RequestText(modem);
    auto stored = StoredUs();
    ASSERT_TRUE(stored);
    EXPECT_STREQ(stored->AcctNo.GetText(), kVisa);
    EXPECT_EQ(stored->AcctDataSourceCode.Value(), 'H');
    // No file holds the track.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir())) {
        // The modem simulator's own transcript is left out of the scan.
        if (!entry.is_regular_file() || entry.path().filename() == "modem.jsonl") continue;
        const std::string bytes = testsupport::ReadFileBytes(entry.path().string());
        EXPECT_EQ(bytes.find("HOLLOWAY/ANN^2912101"), std::string::npos) << entry.path();
    }
    ASSERT_TRUE(Click(dialog, platform::IDOK));
    dialog.DestroyWindow();
}

// A keyboard-wedge reader types into the dialog: the reader takes the keys
// before any control sees them.
TEST_F(AuthorizationFlowTest, WedgeKeysReachTheReaderBeforeTheControls) {
    {
        // The reader is configured in its own scope before the dialog opens, so the dialog reads
        // the wedge setup.
        CardSwiper::CLocalCardReader configure;
        ASSERT_TRUE(configure.SaveConfig(4, 0));
    }
    WatchedDlg dialog;
    FillSale(dialog);
    // All the keys go to the first-name edit, and the last is a carriage return. The first name
    // that closes as "ANN" came from the track, not from the raw keys.
    Headless().Run(Script()
                       .In(kAuthorizationDialog)
                       .Keys(kIdcFirstName, std::string("\xB7") + kTracks + "\r")
                       .Click(platform::IDCANCEL));
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL) << Headless().Failure();
    EXPECT_TRUE(dialog.Swiped);
    const RecordEntry shown = LastClosed();
    EXPECT_EQ(shown.Text(kCtlAccount), kVisaLastFour);
    EXPECT_EQ(shown.Text(kIdcFirstName), "ANN");
    // The recorder keeps a length of 4 for the expiry but no text.
    EXPECT_EQ(shown.Control(kCtlExpiry)->length, 4u);
    EXPECT_EQ(shown.Text(kCtlExpiry), "");
}

// The Canadian gateway over HTTPS: a keyed Sale, and a Force of a keyed
// Discover card, whose street the address prompt asks for.
TEST_F(AuthorizationFlowTest, CanadianSaleAndForceSendTheirFormAndExtData) {
    // The processor peer answers HTTPS requests with these credentials, and UseCanadianGateway
    // points the dialog's gateway settings at it.
    testsupport::ProcessorPeer processor(Dir(), R"({"user": "tollis", "password": "pw"})");
    ASSERT_TRUE(processor.Ready());
    silenttest::UseCanadianGateway(processor);
    struct Case {
        const char* name;
        const char* number;
        bool force;
        std::vector<std::string> form;  // what the gateway received
    };
    // The sale sends its masked CVD and its invoice. The Force sends the street from the address
    // prompt, the authorization number, and ILLEGIBLE for the CVD it never got.
    const Case cases[] = {
        {"sale",
         kVisa,
         false,
         {R"("TransType": "Sale")", R"("CardNum": "************1111")", R"("CVNum": "***")",
          R"("ExtData": "<EntryMode>MANUAL</EntryMode><Presentation><CardPresent>True</CardPresent></Presentation>")",
          R"("InvNum": "HollAHOL014242-1")"}},
        {"force of a keyed Discover",
         "6011111111111117",
         true,
         {R"("TransType": "Force")", R"("CardNum": "************1117")", R"("Street": "1 Main St")",
          R"("ExtData": "<AuthCode>654321</AuthCode><CVPresence>ILLEGIBLE</CVPresence><EntryMode>MANUAL</EntryMode><Presentation><CardPresent>True</CardPresent></Presentation>")"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        WatchedDlg dialog;
        FillSale(dialog);
        dialog.Fields.Mode = tekra::Country::Canada;
        dialog.Fields.Country = 124;
        // Each case has its own linked id, 4242 or 4243, which the record lookup below uses as
        // well.
        dialog.LinkedTransId = kLinked + index;
        ASSERT_TRUE(dialog.Create());
        dialog.Item<platform::Edit>(kIdcLastName)->TypeText("HOLLOWAY");
        dialog.Item<platform::Edit>(kIdcFirstName)->TypeText("ANN");
        dialog.Item<platform::Edit>(kCtlAccount)->TypeText(c.number);
        dialog.Item<platform::Edit>(kCtlExpiry)->TypeText("1229");
        if (!c.force) dialog.Item<platform::Edit>(kCtlCvd)->TypeText("123");
        dialog.Item<platform::Edit>(kCtlPostal)->TypeText("k1a 0b1");
        // The postal code is upper-cased as it is typed. It is stored without the space.
        EXPECT_EQ(dialog.GetDlgItemText(kCtlPostal), "K1A 0B1");
        if (c.force) {
            // Off Line turns the transaction into a Force and checks Place In Batch as well.
            // Clicking that box unchecks it, so the Force is sent now.
            ASSERT_TRUE(Click(dialog, kIdcOffLine));
            EXPECT_STREQ(dialog.GatewayRecord.TransType.GetText(), "Force");
            // Place in batch follows Off Line; this Force goes out now.
            EXPECT_TRUE(dialog.Fields.PlaceInBatch);
            ASSERT_TRUE(Click(dialog, kIdcPlaceInBatch));
            dialog.Item<platform::Edit>(kCtlAuthNumber)->TypeText("654321");
            // Queued here and played when Submit opens the address prompt.
            Headless().Run(Script()
                               .In(kAddressPromptDialog)
                               .Type(kIdcStreetAddress, "1 Main St")
                               .Click(platform::IDOK));
        }
        ASSERT_TRUE(Enabled(dialog, kIdcSubmit)) << dialog.Fields.StatusText;
        ASSERT_TRUE(Click(dialog, kIdcSubmit));
        ASSERT_TRUE(Until([&] { return dialog.RecordAdded; })) << Headless().Failure();
        const auto lines = processor.Transcript();
        // One transcript line per request, so after case `index` there are index + 1 lines.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(index + 1));
        for (const std::string& field : c.form)
            EXPECT_NE(lines.back().find(field), std::string::npos) << field << "\n" << lines.back();
        DBFile& file = *HostDBFile(HostFile::GlobaltransportTransaction);
        BaseGLOBALTRANS_LIB stored(file);
        stored.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true,
                            {static_cast<std::uint32_t>(kLinked + index)});
        ASSERT_GT(stored.Position(), 0);
        EXPECT_STREQ(stored.TransType.GetText(), c.force ? "Force" : "Sale");
        // The reference the gateway gave it (one each, in turn).
        EXPECT_EQ(stored.PNRef.Value(), 4242 + index);
        EXPECT_TRUE(stored.bAuthorized.Value());
        EXPECT_EQ(stored.AuthAmt_100.Cents(), 1250);
        EXPECT_STREQ(stored.Zip.GetText(), "K1A0B1");
        // Written: Cancel warns and stays, and the amount stays what was charged.
        dialog.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, 0), 0);
        EXPECT_TRUE(dialog.IsWindowVisible());
        EXPECT_EQ(dialog.Fields.Cents, 1250);
        ASSERT_TRUE(Click(dialog, platform::IDOK));
        EXPECT_FALSE(dialog.IsWindowVisible());
        ++index;
    }
    // The peer keeps each request's body, card number and all.
    std::filesystem::remove(PathOf("processor.jsonl"));
}

// Another workstation starts the same new transaction while this one's
// user types the street the address prompt asks for: its entry (and, once
// it is out, its record) stands before this sale's goes down. This sale is
// refused with nothing sent, and the other's entry and record stay as they
// were (its request may be on the card).
TEST_F(AuthorizationFlowTest, ASaleTheOtherWorkstationSendsMeanwhileIsNotSentTwice) {
    testsupport::ProcessorPeer processor(Dir(), R"({"user": "tollis", "password": "pw"})");
    ASSERT_TRUE(processor.Ready());
    silenttest::UseCanadianGateway(processor);
    struct Case {
        const char* name;
        // With `recordAdded` false, only the other workstation's outbox entry stands. With it
        // true, that workstation's record is also written and held locked.
        bool recordAdded;  // the other's request is out: its record stands too
        const char* told;
    };
    const Case cases[] = {
        {"entry written", false, "being sent to the bank by another workstation"},
        {"entry and record", true, "This card transaction exists already."},
    };
    std::uint32_t linked = kLinked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless().Clear();
        // A new linked id per case: 4243, then 4244.
        ++linked;
        std::string folder;
        // The outbox entry of the other workstation's sale. It must still equal what is read back
        // after this dialog's refusal.
        OutboxEntry other;
        other.request = OutboxRequest::Sale;
        other.country = Country::Canada;
        other.linkedId = linked;
        other.cents = 1250;
        other.invoice = "OTHER";
        DBFile& file = *HostDBFile(HostFile::GlobaltransportTransaction);
        BaseGLOBALTRANS_LIB theirs(file);
        RacedDlg dialog;
        FillSale(dialog);
        dialog.Fields.Mode = tekra::Country::Canada;
        dialog.Fields.Country = 124;
        dialog.LinkedTransId = linked;
        // Runs while the address prompt is open. `folder` is captured by reference and is set
        // after Create, before this can run. A failed ASSERT inside leaves only the lambda.
        dialog.meanwhile = [&] {
            ASSERT_TRUE(OutboxSending(folder, other));
            if (!c.recordAdded) return;
            theirs.LinkedTransId.SetValue(linked);
            theirs.TransType = "Sale";
            theirs.AuthAmt_100.SetCents(1250);
            ASSERT_NE(theirs.Add(), 0);  // held locked, as its dialog holds it
        };
        ASSERT_TRUE(dialog.Create());
        folder = DataFolderOf(dialog.Merchant());
        dialog.Item<platform::Edit>(kIdcLastName)->TypeText("HOLLOWAY");
        dialog.Item<platform::Edit>(kIdcFirstName)->TypeText("ANN");
        dialog.Item<platform::Edit>(kCtlAccount)->TypeText("6011111111111117");
        dialog.Item<platform::Edit>(kCtlExpiry)->TypeText("1229");
        dialog.Item<platform::Edit>(kCtlCvd)->TypeText("123");
        dialog.Item<platform::Edit>(kCtlPostal)->TypeText("K1A 0B1");
        ASSERT_TRUE(Enabled(dialog, kIdcSubmit)) << dialog.Fields.StatusText;
        // The prompt's answer is queued first. Then arming and Submit post the command that the
        // prompt's loop delivers, so the other sale lands between validation and sending.
        Headless().Run(Script()
                           .In(kAddressPromptDialog)
                           .Type(kIdcStreetAddress, "1 Main St")
                           .Click(platform::IDOK));
        dialog.armed = true;
        ASSERT_TRUE(Click(dialog, kIdcSubmit));
        ASSERT_EQ(Headless().Failure(), "");
        // Nothing reached the processor, no record of this dialog was written, and one box names
        // the reason.
        EXPECT_TRUE(processor.Transcript().empty());
        EXPECT_FALSE(dialog.RecordAdded);
        const auto boxes = Headless().Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(c.told), std::string::npos) << boxes[0].text;
        const std::optional<OutboxEntry> stands = OutboxEntryFor(folder, Country::Canada, linked);
        ASSERT_TRUE(stands.has_value());
        EXPECT_EQ(*stands, other);
        if (c.recordAdded) {
            // Unlocked before its money state is read, which must be Unknown.
            theirs.UnlockRecord();
            EXPECT_EQ(MoneyStates(dialog.Merchant(), Country::Canada).Of(linked),
                      MoneyState::Unknown);
        }
        ASSERT_TRUE(Click(dialog, platform::IDCANCEL));
    }
    std::filesystem::remove(PathOf("processor.jsonl"));
}

// No processor takes the connection: the box says the card was not
// charged, the form stays as keyed and Submit, the default, is there for
// another try.
TEST_F(AuthorizationFlowTest, AnUnreachableProcessorKeepsTheFormForAnotherTry) {
    // The gateway points at a processor that takes no connection.
    silenttest::UseGoneCanadianGateway(Dir());
    WatchedDlg dialog;
    FillSale(dialog);
    dialog.Fields.Mode = tekra::Country::Canada;
    dialog.Fields.Country = 124;
    ASSERT_TRUE(dialog.Create());
    dialog.Item<platform::Edit>(kIdcLastName)->TypeText("HOLLOWAY");
    dialog.Item<platform::Edit>(kCtlAccount)->TypeText(kVisa);
    dialog.Item<platform::Edit>(kCtlExpiry)->TypeText("1229");
    dialog.Item<platform::Edit>(kCtlCvd)->TypeText("123");
    dialog.Item<platform::Edit>(kCtlPostal)->TypeText("K1A 0B1");
    ASSERT_TRUE(Enabled(dialog, kIdcSubmit)) << dialog.Fields.StatusText;
    // Submit is the default button before the failed try and after it.
    EXPECT_EQ(dialog.GetDefID(), kIdcSubmit);
    ASSERT_TRUE(Click(dialog, kIdcSubmit));
    auto boxes = Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kProcessorUnreached);
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_FALSE(dialog.RecordAdded);
    // The edit still shows the whole number as keyed, ready for another try.
    EXPECT_EQ(dialog.GetDlgItemText(kCtlAccount), kVisa);
    EXPECT_TRUE(Enabled(dialog, kIdcSubmit));
    EXPECT_EQ(dialog.GetDefID(), kIdcSubmit);
    EXPECT_NE(Log().find("The processor could not be reached: "), std::string::npos);
    // Cancel still closes: nothing was written.
    ASSERT_TRUE(Click(dialog, platform::IDCANCEL));
    EXPECT_FALSE(dialog.IsWindowVisible());
    // The processor peer's file is removed, as in the other Canadian tests.
    std::filesystem::remove(PathOf("processor.jsonl"));
}

// A Canadian Return names the sale it refunds: the digits typed in the
// reference edit go to the gateway as its PNRef.
TEST_F(AuthorizationFlowTest, CanadianReturnSendsTheTypedReferenceAsPnRef) {
    testsupport::ProcessorPeer processor(Dir(), R"({"user": "tollis", "password": "pw"})");
    ASSERT_TRUE(processor.Ready());
    silenttest::UseCanadianGateway(processor);
    WatchedDlg dialog;
    FillSale(dialog, "Return");
    dialog.Fields.Mode = tekra::Country::Canada;
    dialog.Fields.Country = 124;
    ASSERT_TRUE(dialog.Create());
    // For a Canadian Return the reference edit is shown and enabled.
    EXPECT_TRUE(dialog.Item<platform::Edit>(kIdcReference)->IsWindowVisible());
    EXPECT_TRUE(Enabled(dialog, kIdcReference));
    dialog.Item<platform::Edit>(kIdcLastName)->TypeText("HOLLOWAY");
    dialog.Item<platform::Edit>(kIdcFirstName)->TypeText("ANN");
    dialog.Item<platform::Edit>(kCtlAccount)->TypeText(kVisa);
    dialog.Item<platform::Edit>(kCtlExpiry)->TypeText("1229");
    dialog.Item<platform::Edit>(kCtlPostal)->TypeText("k1a 0b1");
    dialog.Item<platform::Edit>(kIdcReference)->TypeText("12345");
    // A Return does not start with Place In Batch checked, so Submit sends it at once.
    EXPECT_FALSE(dialog.Fields.PlaceInBatch);
    ASSERT_TRUE(Enabled(dialog, kIdcSubmit)) << dialog.Fields.StatusText;
    ASSERT_TRUE(Click(dialog, kIdcSubmit));
    ASSERT_TRUE(Until([&] { return dialog.RecordAdded; })) << Headless().Failure();
    const auto lines = processor.Transcript();
    ASSERT_EQ(lines.size(), 1u);
    for (const char* field :
         {R"("TransType": "Return")", R"("PNRef": "12345")", R"("CardNum": "************1111")"})
        EXPECT_NE(lines.back().find(field), std::string::npos) << field << "\n" << lines.back();
    ASSERT_TRUE(Click(dialog, platform::IDOK));
    EXPECT_FALSE(dialog.IsWindowVisible());
    // The peer keeps each request's body, card number and all.
    std::filesystem::remove(PathOf("processor.jsonl"));
}

// What the dialog shows when it opens, by kind and mode, and the receipt
// options.
TEST_F(AuthorizationFlowTest, OpeningArrangesTheFormByKindAndMode) {
    // `mode` is 1 for Canada and 0 for the US. `merchantText` is what the merchant field shows for
    // `merchant`. `hideAuthLater` defaults to false for the first four cases.
    struct Case {
        const char* kind;
        int mode;
        int receiptOption;
        unsigned receiptSetting;  // the merchant's RecieptOpt
        std::uint32_t merchant;
        std::vector<int> shown;
        std::vector<int> hidden;
        std::vector<int> disabled;
        const char* merchantText;
        int printReceipt;
        const char* submitTip;
        bool hideAuthLater = false;
    };
    // Merchant 59999 shows "Practice" and 7 shows "7". Print Receipt is checked only in the first
    // case, where the receipt option is 1 and the merchant setting is 0.
    const Case cases[] = {
        {"Sale",
         0,
         1,
         0,
         59999,
         {kCtlCvd, kIdcCvdLabel, kIdcZipLabel, kIdcPreviewReceipt, kIdcPrintReceipt,
          kIdcPlaceInBatch},
         {kIdcReference, kIdcReferenceLabel, kIdcCardPresent, kIdcPostalLabel},
         {kCtlAuthNumber, platform::IDOK, kIdcSubmit, kIdcPreviewReceipt},
         "Practice",
         1,
         "Submit authorization to the bank for approval"},
        {"Sale",
         1,
         0,
         1,
         7,
         {kIdcPostalLabel},
         {kIdcPreviewReceipt, kIdcPrintReceipt, kIdcZipLabel, kIdcReference},
         {kCtlAuthNumber, platform::IDOK, kIdcSubmit},
         "7",
         0,
         "Submit authorization to the bank for approval"},
        {"Return",
         0,
         1,
         1,
         7,
         {kIdcZipLabel},
         {kIdcBalance, kIdcBalanceLabel, kIdcCvdLabel, kCtlCvd, kIdcCvdIllegible, kIdcCardPresent,
          kIdcOffLine, kIdcReference, kIdcReferenceLabel, kIdcPlaceInBatch},
         {kCtlAuthNumber},
         "7",
         0,
         "Submit credit to the bank for approval"},
        {"Return",
         1,
         1,
         1,
         7,
         {kIdcReference, kIdcReferenceLabel, kIdcPlaceInBatch},
         {kIdcCvdLabel, kCtlCvd, kIdcOffLine},
         {kCtlAuthNumber},
         "7",
         0,
         "Submit credit to the bank for approval"},
        // The host hides the batch check box.
        {"Sale",
         0,
         1,
         1,
         7,
         {kCtlCvd, kIdcPrintReceipt},
         {kIdcPlaceInBatch},
         {kCtlAuthNumber, platform::IDOK, kIdcSubmit},
         "7",
         0,
         "Submit authorization to the bank for approval",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " mode " + std::to_string(c.mode) +
                     (c.hideAuthLater ? " hiding the batch" : ""));
        Headless().Clear();
        // Both receipt settings are set before Create, which reads them when the dialog opens.
        ReceiptOption() = c.receiptOption;
        Settings().Merchant.RecieptOpt.SetValue(c.receiptSetting);
        CAuthorizationDlg dialog;
        FillSale(dialog, c.kind);
        dialog.Fields.Mode = c.mode == 1 ? Country::Canada : Country::Us;
        dialog.Fields.Country = c.mode == 1 ? 124 : 840;
        dialog.MerchantId = c.merchant;
        dialog.HideAuthLater = c.hideAuthLater;
        ASSERT_TRUE(dialog.Create());
        for (int id : c.shown) EXPECT_TRUE(dialog.GetDlgItem(id)->IsWindowVisible()) << id;
        for (int id : c.hidden) EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowVisible()) << id;
        for (int id : c.disabled) EXPECT_FALSE(Enabled(dialog, id)) << id;
        EXPECT_EQ(dialog.GetDlgItemText(kIdcMerchantId), c.merchantText);
        EXPECT_EQ(dialog.IsDlgButtonChecked(kIdcPrintReceipt), c.printReceipt);
        // Submit and Cancel are bitmap buttons, and their tooltips depend on the kind: an
        // authorization for a Sale, a credit for a Return.
        auto* submit = dynamic_cast<CBMButton*>(dialog.GetDlgItem(kIdcSubmit));
        ASSERT_NE(submit, nullptr);
        EXPECT_EQ(submit->GetToolTip().GetToolText(*submit), c.submitTip);
        auto* cancel = dynamic_cast<CBMButton*>(dialog.GetDlgItem(platform::IDCANCEL));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->GetToolTip().GetToolText(*cancel), "Cancel - Do not add the record");
        // A Sale opens with AuthNumberState 1, a Return with 0.
        EXPECT_EQ(dialog.Fields.AuthNumberState, std::string(c.kind) == "Sale" ? 1 : 0);
        dialog.DestroyWindow();
    }
    // The bitmap faces are the library's own.
    CSprite face;
    // Each bitmap id must load from the library's own resources, and LoadResource must return 1
    // for it.
    for (std::uint32_t id :
         {3184u, 3188u, 3235u, 3186u, 3203u, 3207u, 3241u, 3205u, 3197u, 3201u, 3238u, 3199u})
        EXPECT_EQ(face.LoadResource(id, false), 1) << id;
}

}  // namespace
}  // namespace tekra
