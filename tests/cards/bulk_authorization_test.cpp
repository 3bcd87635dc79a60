// The bulk test-authorization tool's own side: the rows Add draws under the
// fake clock, Add going on from the rows added, the masked list beside the
// tool's card table, the Submit requests that do nothing, and the answer
// each row shows after a Submit against the HTTPS processor peer. The
// export runs end to end in tests/frame (tekra-host).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QN_TEKRA/cards/BulkAuthorization.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"
#include "tests/support/card_scan.h"
#include "tests/support/held_merchant.h"
#include "tests/support/payment_fixture.h"
#include "tests/support/testsupport.h"

namespace paymenttest {
namespace {

using platform::Headless;

class BulkAuthorizationTest : public PaymentFileTest {
  protected:
    void SetUp() override {
        PaymentFileTest::SetUp();
        BuildSettings();
        clock_.Set(platform::MakeLocalTime(2026, 6, 15, 12, 0, 0));
        platform::SetClock(&clock_);
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
    }
    void TearDown() override {
        platform::SetClock(nullptr);
        DestroySettings();
        Headless().Clear();
        PaymentFileTest::TearDown();
    }
    std::string Log() { return FileBytes("QNVital.log"); }
    static std::vector<std::string> ListRows(CBulkAuthorization& dlg, int id) {
        auto* list = dlg.Item<platform::ListCtrl>(id);
        std::vector<std::string> rows;
        for (int r = 0; r < list->GetItemCount(); ++r) {
            std::string row;
            for (int c = 0; c < list->GetColumnCount(); ++c) row += list->GetItemText(r, c) + "|";
            rows.push_back(row);
        }
        return rows;
    }
    static void Add(CBulkAuthorization& dlg, int count) {
        dlg.SetDlgItemText(kIdcBulkCount, std::to_string(count));
        dlg.OnAdd();
    }
    // 123456 ms on the tick.
    platform::FakeClock clock_{0, 123456};
};

TEST_F(BulkAuthorizationTest, AddDrawsTheSameRowsForTheSameTickAndGoesOnFromTheRowsAdded) {
    CBulkAuthorization dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(ListRows(dlg, kIdcBulkCards),
              (std::vector<std::string>{"4111111111111111|Visa|", "5499740000000057|MC|",
                                        "6011000991001201|Discover|", "371449635392376|Amex|"}));
    auto* list = dlg.Item<platform::ListCtrl>(kIdcBulkTransactions);
    ASSERT_EQ(list->GetColumnCount(), 8);
    EXPECT_EQ(list->GetColumnHeading(4), "Account Number");
    EXPECT_EQ(list->GetColumnHeading(7), "Auth Code");

    Add(dlg, 2);
    // Seeded with the tick: first name, last name, amount, card, ZIP code,
    // month, year (2026 + r % 10) in that order.
    const std::vector<std::string> two = {
        "1|Karen|Lewis|16.50|************0057|21210|0534||",
        "2|Lisa|Adams|9.46|************0057|21209|0426||",
    };
    EXPECT_EQ(ListRows(dlg, kIdcBulkTransactions), two);
    ASSERT_EQ(dlg.Rows().size(), 2u);
    EXPECT_EQ(dlg.Rows()[0].cardNumber, "5499740000000057");
    EXPECT_EQ(dlg.Rows()[0].cents, 1650);
    EXPECT_EQ(dlg.RowsAdded, 2);
    EXPECT_EQ(dlg.CardNumbers.size(), 4u);

    // Again with a higher count: the two rows stay, three more are drawn.
    clock_.Advance(1);
    Add(dlg, 5);
    const std::vector<std::string> five = ListRows(dlg, kIdcBulkTransactions);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(five.begin(), five.begin() + 2), two);
    for (int r = 2; r < 5; ++r) {
        EXPECT_EQ(five[r].substr(0, 2), std::to_string(r + 1) + "|");
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(
            five[r],
            {"4111111111111111", "5499740000000057", "6011000991001201", "371449635392376"}));
        const CBulkAuthorization::Row& row = dlg.Rows()[static_cast<std::size_t>(r)];
        EXPECT_GE(row.cents, 500);
        EXPECT_LT(row.cents, 2000);
    }
    EXPECT_EQ(dlg.CardNumbers.size(), 8u);
    // A count at or below the rows added draws nothing.
    Add(dlg, 3);
    EXPECT_EQ(ListRows(dlg, kIdcBulkTransactions).size(), 5u);
    dlg.DestroyWindow();

    // The same tick gives the same rows in another dialog.
    clock_ = platform::FakeClock(clock_.Now(), 123456);
    CBulkAuthorization again;
    ASSERT_TRUE(again.Create());
    Add(again, 2);
    EXPECT_EQ(ListRows(again, kIdcBulkTransactions), two);
    again.DestroyWindow();
}

// Submit with a count of 0 does nothing; a start id below 1 is refused
// with a message and nothing stored.
TEST_F(BulkAuthorizationTest, SubmitWithoutCountOrWithoutAStartIdDoesNothing) {
    CBulkAuthorization dlg;
    ASSERT_TRUE(dlg.Create());
    Add(dlg, 2);
    dlg.SetDlgItemText(kIdcBulkCount, "0");
    dlg.OnSubmit();
    EXPECT_TRUE(Headless().Boxes().empty());
    dlg.SetDlgItemText(kIdcBulkCount, "2");
    dlg.SetDlgItemText(kIdcBulkStartId, "0");
    dlg.OnSubmit();
    ASSERT_EQ(Headless().Boxes().size(), 1u);
    EXPECT_EQ(Headless().Boxes()[0].text, kBulkStartRefused);
    EXPECT_EQ(dlg.RowsAdded, 0);
    EXPECT_EQ(KeyCount(CCIndex(0)), 0u);
    for (const std::string& row : ListRows(dlg, kIdcBulkTransactions))
        EXPECT_EQ(row.substr(row.size() - 2), "||") << row;
    dlg.DestroyWindow();
}

// Each row shows its answer: the approval code, or "FAILED" for a decline,
// whose record is gone; the next id follows the last row.
TEST_F(BulkAuthorizationTest, SubmitShowsEachRowsAnswerInTheList) {
    platform::SetClock(nullptr);
    testsupport::ProcessorPeer processor(
        Dir(), R"({"code": "00", "approval": "654321", "text": "APPROVED", "posts": [{}, )"
               R"({"code": "05", "approval": "", "text": "DECLINED"}, {}]})");
    ASSERT_TRUE(processor.Ready());
    const std::string host = processor.Host();
    SetHostLinkSettingsProvider([host] {
        HostLinkSettings settings;
        settings.onlineEnabled = true;
        settings.visaNetHost = host;
        return settings;
    });
    Settings().MerchantId = kDefaultMerchantId;
    Settings().Merchant.Name = "BRIGHT SMILE DENTAL";
    CBulkAuthorization dlg;
    ASSERT_TRUE(dlg.Create());
    Add(dlg, 3);
    dlg.SetDlgItemText(kIdcBulkStartId, "40");
    dlg.OnSubmit();
    SetHostLinkSettingsProvider(nullptr);
    auto* list = dlg.Item<platform::ListCtrl>(kIdcBulkTransactions);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0, kBulkAuthCodeColumn), "654321");
    EXPECT_EQ(list->GetItemText(1, kBulkAuthCodeColumn), kBulkFailedText);
    EXPECT_EQ(list->GetItemText(2, kBulkAuthCodeColumn), "654321");
    EXPECT_EQ(dlg.GetDlgItemText(kIdcBulkStartId), "43");
    EXPECT_EQ(dlg.RowsAdded, 3);
    BaseVISANETTRANS_LIB record(CCFile());
    const IndexDefinition& linked = *IndexNamed(CCFile(), "LINKED TRANS ID");
    EXPECT_GT(record.FindByValues(linked, true, {40u}), 0);
    EXPECT_EQ(record.FindByValues(linked, true, {41u}), 0);
    EXPECT_GT(record.FindByValues(linked, true, {42u}), 0);
    dlg.DestroyWindow();
}

// The linked ids end at 2147483647: the run stops after using it, with a
// log line, and never wraps to an id below the start.
TEST_F(BulkAuthorizationTest, SubmitStopsAtTheLastLinkedId) {
    platform::SetClock(nullptr);
    testsupport::ProcessorPeer processor(
        Dir(), R"({"code": "00", "approval": "654321", "text": "APPROVED"})");
    ASSERT_TRUE(processor.Ready());
    const std::string host = processor.Host();
    SetHostLinkSettingsProvider([host] {
        HostLinkSettings settings;
        settings.onlineEnabled = true;
        settings.visaNetHost = host;
        return settings;
    });
    Settings().MerchantId = kDefaultMerchantId;
    CBulkAuthorization dlg;
    ASSERT_TRUE(dlg.Create());
    Add(dlg, 3);
    dlg.SetDlgItemText(kIdcBulkStartId, "2147483646");
    dlg.OnSubmit();
    SetHostLinkSettingsProvider(nullptr);
    auto* list = dlg.Item<platform::ListCtrl>(kIdcBulkTransactions);
    EXPECT_EQ(list->GetItemText(0, kBulkAuthCodeColumn), "654321");
    EXPECT_EQ(list->GetItemText(1, kBulkAuthCodeColumn), "654321");
    EXPECT_EQ(list->GetItemText(2, kBulkAuthCodeColumn), "");
    EXPECT_EQ(dlg.RowsAdded, 2);
    EXPECT_EQ(dlg.GetDlgItemText(kIdcBulkStartId), "2147483647");
    EXPECT_EQ(KeyCount(CCIndex(0)), 2u);
    EXPECT_NE(Log().find("Bulk Authorization: the last linked id was used, the run ends"),
              std::string::npos);
    dlg.DestroyWindow();
}

}  // namespace
}  // namespace paymenttest
