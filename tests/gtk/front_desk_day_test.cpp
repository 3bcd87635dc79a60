// The front desk's day by keys alone, in real windows on the run's X server
// (ctest runs it on a 1280x900 and on a 1024x768 screen): a sale declined
// then sent again, a refund, the batch run to its end and a settlement to
// its printed confirmation (the set-up hub in front_desk_setup_test.cpp).
// Each field is reached by Tab, each button by Tab and Enter, Enter from a
// field or an Alt letter, as a receptionist works without a mouse. (The
// sale's ways to send, the pending transactions and the settlement's stages
// with nothing to settle are in gtk_keys_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/cards/AuthorizationDlg.h"
#include "QN_TEKRA/cards/BatchAuthDlg.h"
#include "QN_TEKRA/cards/PendingAuthDlg.h"
#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/cards/RefundVendorCheck.h"
#include "QN_TEKRA/cards/SendSettleDlg.h"
#include "QN_TEKRA/cards/SettlementDlg.h"
#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/payments/CardFieldChecks.h"
#include "platform/gtk/gtkbackend.h"
#include "platform/os/module.h"
#include "platform/window/headless.h"
#include "platform/window/uibackend.h"
#include "tests/cards/settlement_fixture.h"
#include "tests/cards/silent_fixture.h"
#include "tests/gtk/keys_user.h"
#include "tests/support/held_merchant.h"
#include "tests/support/stored_sale.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace gtktest {
// The run's X server (gtk_windows_test.cpp).
extern testsupport::XServer* g_server;
}  // namespace gtktest

namespace {

using namespace tekra;
using namespace keystest;

constexpr char kVisa[] = "4111111111111111";

class FrontDeskDayTest : public silenttest::ModemCardTest {
  protected:
    void SetUp() override {
        ModemCardTest::SetUp();
        ASSERT_TRUE(gtktest::g_server && gtktest::g_server->Ok());
        Settings().Merchant.VisaMerchantNumber = "987654321098";
        ReceiptOption() = 1;
        platform::SetUiBackend(&platform::GtkUi());
    }
    void TearDown() override {
        platform::SetUiBackend(nullptr);
        platform::SetProgramFolderForTests("");
        ModemCardTest::TearDown();
    }
    // The link's waits run on the real clock: no scripted user moves a
    // fake one here.
    static void OnTheRealClock() { platform::SetClock(nullptr); }
    // The authorization dialog of `kind` for $12.50, as the export fills it.
    static void Fill(CAuthorizationDlg& dialog, const char* kind, std::uint32_t linked) {
        dialog.Kind = kind;
        Us(dialog);
        dialog.Fields.Amount = "12.50";
        dialog.Fields.Cents = 1250;
        dialog.PatientName = "Ann Holloway";
        dialog.AccountId = "HOL01";
        dialog.MerchantId = kDefaultMerchantId;
        dialog.LinkedTransId = linked;
    }
    // The card keyed field by field, each reached by Tab (a refund asks no
    // CVD).
    static bool KeyCard(const ShownWindow& w, bool cvd = true) {
        for (const auto& [id, text] :
             std::vector<std::pair<int, std::string>>{{kIdcLastName, "HOLLOWAY"},
                                                      {kIdcFirstName, "ANN"},
                                                      {kCtlAccount, kVisa},
                                                      {kCtlExpiry, "1229"},
                                                      {kCtlCvd, "123"},
                                                      {kCtlPostal, "60601"}})
            if ((cvd || id != kCtlCvd) && !KeyInto(w, id, text)) return false;
        return true;
    }
};

// A sale the processor declines stays keyed; Alt+S sends it again and the
// approval is stored; OK by its Alt letter ends it. A refund of the same
// card: keyed, Enter from the last field sends it.
TEST_F(FrontDeskDayTest, ASaleDeclinedThenSentAgainAndARefund) {
    OnTheRealClock();
    const std::string program = PathOf("program");
    ASSERT_TRUE(std::filesystem::create_directories(program));
    platform::SetProgramFolderForTests(program);
    testsupport::RefundVendorPeer vendors(Dir());
    ASSERT_TRUE(vendors.Ready());
    testsupport::WriteFileBytes(program + "/" + kRefundVendorUrlFile,
                                vendors.Url(testsupport::RefundVendorPeer::kServicePath) + "\n");
    testsupport::ModemPeer modem(Dir(), R"({"code": "00", "approval": "123456", "text": "APPROVED",
                   "calls": [{"code": "05", "approval": "", "text": "DECLINED"}, {},
                             {"approval": "CR0001", "text": "CREDIT OK"}]})");
    ASSERT_TRUE(modem.Ready());
    constexpr std::uint32_t kSale = 7101, kRefund = 7102;
    {
        ShownTexts shown;
        CAuthorizationDlg sale;
        Fill(sale, "Sale", kSale);
        int result = 0;
        {
            User user([&] {
                auto w = ShownTemplate(kAuthorizationDialog);
                if (!w || !KeyCard(*w)) return;
                // The form complete, Submit is the default: Enter sends.
                const std::size_t before = shown.Count();
                if (!Press(*w, "Return") || !shown.Seen("DECLINED", before)) return;
                // The answer stands on the form, which stays keyed.
                const std::size_t again = shown.Count();
                if (!Press(*w, "alt+s") || !shown.Seen("APPROV", again)) return;
                Press(*w, "alt+k");
                AnswerBoxesUntilClosed(*w);
            });
            result = sale.DoModal();
        }
        EXPECT_NE(result, -1) << platform::Headless().Failure();
    }
    {
        ShownTexts shown;
        CAuthorizationDlg refund;
        Fill(refund, "Return", kRefund);
        int result = 0;
        {
            User user([&] {
                auto w = ShownTemplate(kAuthorizationDialog);
                if (!w || !KeyCard(*w, false)) return;
                const std::size_t before = shown.Count();
                if (!Press(*w, "Return") || !shown.Seen("CREDIT OK", before)) return;
                Press(*w, "alt+k");
                AnswerBoxesUntilClosed(*w);
            });
            result = refund.DoModal();
        }
        EXPECT_NE(result, -1) << platform::Headless().Failure();
    }
    EXPECT_EQ(silenttest::ModemRequests(modem).size(), 3u);
    const auto sold = Stored(kSale);
    ASSERT_TRUE(sold);
    EXPECT_STREQ(sold->AuthCode.GetText(), "123456");
    EXPECT_TRUE(sold->bAuthorized.Value());
    const auto refunded = Stored(kRefund);
    ASSERT_TRUE(refunded);
    EXPECT_STREQ(refunded->Code.GetText(), "CR");
    EXPECT_STREQ(refunded->AuthCode.GetText(), "CR0001");
}

// The queued sales sent from the pending authorizations (Tab to Send To
// Bank, Enter): the batch window ends saying what was approved, declined and
// left waiting, with Close focused; Enter closes it and the list comes back
// with what is left, closed by Escape.
TEST_F(FrontDeskDayTest, TheBatchRunsToItsEndSummary) {
    OnTheRealClock();
    for (const auto& [id, cents] : {std::pair{7201u, 1000}, std::pair{7202u, 2000}})
        testsupport::StoredSale::Us(id)
            .AnnHollowaysVisa()
            .Patient("Ann Holloway")
            .Kind(testsupport::SaleKind::kSale)
            .Present('@')
            .Keyed()
            .Amount(cents)
            .Merchant(static_cast<std::uint16_t>(kDefaultMerchantId))
            .Add();
    testsupport::ModemPeer modem(
        Dir(), R"({"batch": 2, "code": "00", "approval": "BA0001", "text": "APPROVED",
                   "answers": [{}, {"code": "05", "approval": "", "text": "DECLINED"}]})");
    ASSERT_TRUE(modem.Ready());
    ShownTexts shown;
    int lists = 0;
    {
        User user([&] {
            auto list = ShownTemplate(kPendingAuthDialog);
            if (list) list = TabTo(*list, kIdcPendingAuthSend);
            if (!list || !Press(*list, "Return")) return;
            auto batch = ShownTemplate(kBatchAuthDialog);
            if (!batch || !shown.Seen("Done. Approved: 1 ($10.00)  Declined: 1 ($20.00)")) return;
            batch =
                Again(*batch, [](const ShownWindow& now) { return now.focus == platform::IDOK; });
            if (!batch || !Press(*batch, "Return")) return;
            auto again = Shown([&](const ShownWindow& now) {
                return now.templateId == kPendingAuthDialog && now.window != list->window;
            });
            if (again) Press(*again, "Escape");
        });
        // As the export runs them: the list, the batch, the list again.
        for (;;) {
            CPendingAuthDlg pending(testsupport::HeldMerchant(), 0, true);
            ++lists;
            pending.DoModal();
            if (pending.SendToBank == 0 || lists > 2) break;
            CBatchAuthDlg batch(testsupport::HeldMerchant());
            batch.Mode = Country::Us;
            batch.DoModal();
        }
    }
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_EQ(lists, 2);
    const auto approved = Stored(7201);
    ASSERT_TRUE(approved);
    EXPECT_TRUE(approved->bAuthorized.Value());
    EXPECT_STREQ(approved->AuthCode.GetText(), "BA0001");
    const auto declined = Stored(7202);
    ASSERT_TRUE(declined);
    EXPECT_FALSE(declined->bAuthorized.Value());
}

// The settlement by keys, with transactions to settle: Enter on View
// Pending, Tab to Send To Bank and Enter; the send to the settlement host
// ends with OK focused, Enter takes the stages on, where Enter on Print
// Confirmation opens the print dialog and Enter there prints it.
class FrontDeskSettlementTest : public settlementtest::SettlementFixture {
  protected:
    void SetUp() override {
        SettlementFixture::SetUp();
        ASSERT_TRUE(gtktest::g_server && gtktest::g_server->Ok());
        // The link's waits run on the real clock: no scripted user moves a
        // fake one here.
        platform::SetClock(nullptr);
        platform::SetUiBackend(&platform::GtkUi());
    }
    void TearDown() override {
        platform::SetUiBackend(nullptr);
        SettlementFixture::TearDown();
    }
};

TEST_F(FrontDeskSettlementTest, TheSettlementIsSentAndItsConfirmationPrinted) {
    AddAll(settlementtest::kTwoProviders);
    testsupport::ModemPeer modem(Dir(), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    CSettlementDlg dialog(testsupport::HeldMerchant(), 0);
    dialog.LeaveOutAllProviders = true;
    int result = 0;
    {
        User user([&] {
            auto stages = ShownTemplate(kSettlementDialog);
            if (stages) stages = FocusedOn(*stages, kIdcViewPending);
            if (!stages || !Press(*stages, "Return")) return;
            auto pending = ShownTemplate(kPendingTransDialog);
            if (pending) pending = TabTo(*pending, kIdcSendToBank);
            if (!pending || !Press(*pending, "Return")) return;
            // The run's end: OK usable and focused.
            auto send = ShownTemplate(kSendSettleDialog);
            if (send) send = FocusedOn(*send, platform::IDOK);
            if (!send || !Press(*send, "Return")) return;
            stages = FocusedOn(*stages, kIdcStagePrint);
            if (!stages || !Press(*stages, "Return")) return;
            auto print = Shown([](const ShownWindow& now) { return now.caption == "Print"; },
                               "the print dialog");
            if (!print || !Press(*print, "Return")) return;
            if (Gone([](const ShownWindow& now) { return now.caption == "Print"; },
                     "the print dialog") &&
                Step("see the confirmation printed") &&
                WaitFor([&] { return JobCount() == 1; }, "nothing printed"))
                Press(*stages, "Escape");
        });
        result = dialog.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
    EXPECT_EQ(dialog.Stage(), 3);
    EXPECT_EQ(dialog.AcceptedText, "7");
    for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id).batch, 7);
    ASSERT_EQ(JobCount(), 1);
    const std::string printed = PdfText(JobPdf(1));
    EXPECT_NE(printed.find("Batch Accepted #(s): 7"), std::string::npos) << printed;
    EXPECT_NE(printed.find(kConfirmationTitle), std::string::npos);
}

}  // namespace
