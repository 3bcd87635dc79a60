/*
 * Checks the CardTotals grid of money and count rows against six card columns: Visa, MC, MC &
 * Visa, Disc, AmEx and Total. The fixture keeps one US and one gateway transaction record open on
 * the host files, and Us and Gateway refill the matching one before each Add. NonZero prints every
 * non-zero cell, so a case can state exactly which cells one transaction changes. Other tests
 * check brand names, sums too large for 16-bit counts or 32-bit cents, a seeded random mix against
 * sums kept by the test, and Display.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "QN_TEKRA/cards/CardTotals.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/window/dialog.h"
#include "tests/support/load_fixture.h"

namespace tekra {
namespace {

// The brand comes from the number alone: the Diners number totals under MC, and the JCB number
// matches no column, so it reaches Total only.
constexpr const char kVisa[] = "4111111111111111";
constexpr const char kMc[] = "5500000000000004";
constexpr const char kDiners[] = "36000000000008";
constexpr const char kAmex[] = "340000000000009";
constexpr const char kDiscover[] = "6011000000000004";
constexpr const char kJcb[] = "3530111333300000";

using Row = CardTotals::Row;
using Col = CardTotals::Column;

class CardTotalsTest : public recordstest::LoadedTest {
  protected:
    // The records are built on the host files that LoadedTest::SetUp opens, so the base SetUp must
    // run first.
    void SetUp() override {
        LoadedTest::SetUp();
        us_.emplace(*HostDBFile(HostFile::CreditcardTransaction));
        gt_.emplace(*HostDBFile(HostFile::GlobaltransportTransaction));
    }
    // The records are destroyed before the base TearDown, while the files they were built on still
    // exist.
    void TearDown() override {
        us_.reset();
        gt_.reset();
        LoadedTest::TearDown();
    }
    // Reset clears what the previous case left in the shared record. In these tests source 'D'
    // stands for swiped and 'X' for keyed.
    BaseVISANETTRANS_LIB& Us(const char* card, const char* code, std::int32_t cents, char source) {
        us_->Reset();
        us_->AcctNo = card;
        us_->Code = code;
        us_->AuthAmt.SetCents(cents);
        us_->AcctDataSourceCode.SetValue(source);
        return *us_;
    }
    // Same as Us for the gateway record; entry "SWIPED" or "MANUAL" picks the swiped or not-swiped
    // cells.
    BaseGLOBALTRANS_LIB& Gateway(const char* card, const char* type, std::int32_t cents,
                                 const char* entry) {
        gt_->Reset();
        gt_->CardNum = card;
        gt_->TransType = type;
        gt_->AuthAmt_100.SetCents(cents);
        gt_->EntryMode = entry;
        return *gt_;
    }
    // Every cell as "row/column=text" for the cells that are not zero.
    static std::string NonZero(const CardTotals& t) {
        std::string out;
        for (int r = 0; r < CardTotals::kRowCount; ++r) {
            for (int c = 0; c < CardTotals::kColumnCount; ++c) {
                const std::string text = t.Text(static_cast<Row>(r), static_cast<Col>(c));
                // Money cells print as "0.00" and counts as "0", so both are skipped. Each kept
                // cell adds "label/column=text " with a trailing space, which is why every
                // expected string ends in a space.
                if (text == "0" || text == "0.00") continue;
                out += std::string(CardTotals::kRowLabels[r]) + "/" + std::to_string(c) + "=" +
                       text + " ";
            }
        }
        return out;
    }

    // Optional so the records can be built in SetUp, after the files exist, and dropped in
    // TearDown.
    std::optional<BaseVISANETTRANS_LIB> us_;
    std::optional<BaseGLOBALTRANS_LIB> gt_;
};

// From the cases: a charge moves the $ row for its entry mode, Charges, Deposit and both its
// counts. A refund moves Refund, a negative Deposit and only the swiped or not-swiped count. A
// gateway Return moves no count, and Void moves nothing. Visa and MC also add to column 2, and
// every brand adds to column 5.
TEST_F(CardTotalsTest, OneTransactionMovesExactlyTheseCells) {
    struct Case {
        const char* what;
        bool gateway;
        const char* card;
        const char* kind;
        std::int32_t cents;
        bool swiped;
        const char* cells;  // columns: 0 Visa 1 MC 2 MC&Visa 3 Disc 4 AmEx 5 Total
    };
    const Case cases[] = {
        {"swiped Visa charge", false, kVisa, "54", 1000, true,
         "$ Swiped/0=10.00 $ Swiped/2=10.00 $ Swiped/5=10.00 Charges/0=10.00 Charges/2=10.00 "
         "Charges/5=10.00 Deposit/0=10.00 Deposit/2=10.00 Deposit/5=10.00 # Swiped/0=1 "
         "# Swiped/2=1 # Swiped/5=1 # Charges/0=1 # Charges/2=1 # Charges/5=1 "},
        {"keyed MC refund", false, kMc, "CR", 400, false,
         "Refund/1=4.00 Refund/2=4.00 Refund/5=4.00 Deposit/1=-4.00 Deposit/2=-4.00 "
         "Deposit/5=-4.00 # Not Swiped/1=1 # Not Swiped/2=1 # Not Swiped/5=1 "},
        {"code 56 on Diners counts as MC", false, kDiners, "56", 250, false,
         "$ Not Swiped/1=2.50 $ Not Swiped/2=2.50 $ Not Swiped/5=2.50 Charges/1=2.50 "
         "Charges/2=2.50 Charges/5=2.50 Deposit/1=2.50 Deposit/2=2.50 Deposit/5=2.50 "
         "# Not Swiped/1=1 # Not Swiped/2=1 # Not Swiped/5=1 # Charges/1=1 # Charges/2=1 "
         "# Charges/5=1 "},
        {"AmEx charge stays out of MC & Visa", false, kAmex, "54", 1, true,
         "$ Swiped/4=0.01 $ Swiped/5=0.01 Charges/4=0.01 Charges/5=0.01 Deposit/4=0.01 "
         "Deposit/5=0.01 # Swiped/4=1 # Swiped/5=1 # Charges/4=1 # Charges/5=1 "},
        {"unknown brand in Total only", false, kJcb, "54", 700, true,
         "$ Swiped/5=7.00 Charges/5=7.00 Deposit/5=7.00 # Swiped/5=1 # Charges/5=1 "},
        {"gateway Force, manual Discover", true, kDiscover, "Force", 300, false,
         "$ Not Swiped/3=3.00 $ Not Swiped/5=3.00 Charges/3=3.00 Charges/5=3.00 "
         "Deposit/3=3.00 Deposit/5=3.00 # Not Swiped/3=1 # Not Swiped/5=1 # Charges/3=1 "
         "# Charges/5=1 "},
        {"gateway Return changes no count", true, kVisa, "Return", 500, true,
         "Refund/0=5.00 Refund/2=5.00 Refund/5=5.00 Deposit/0=-5.00 Deposit/2=-5.00 "
         "Deposit/5=-5.00 "},
        {"gateway Void changes nothing", true, kVisa, "Void", 500, true, ""},
    };
    for (const Case& c : cases) {
        // A fresh grid for each case, so the expected cells come from that one transaction only.
        CardTotals totals;
        if (c.gateway) {
            totals.Add(Gateway(c.card, c.kind, c.cents, c.swiped ? "SWIPED" : "MANUAL"));
        } else {
            totals.Add(Us(c.card, c.kind, c.cents, c.swiped ? 'D' : 'X'));
        }
        EXPECT_EQ(NonZero(totals), c.cells) << c.what;
        // Reset must return every cell to zero, because the second check expects an empty string.
        totals.Reset();
        EXPECT_EQ(NonZero(totals), "") << c.what;
    }
}

// An empty number gives "Unknown" the same way the JCB number does.
TEST_F(CardTotalsTest, CardTypeNames) {
    EXPECT_STREQ(CardTypeName(GetCardTypeFromNumber(kVisa)), "Visa");
    EXPECT_STREQ(CardTypeName(GetCardTypeFromNumber(kDiners)), "MC");
    EXPECT_STREQ(CardTypeName(GetCardTypeFromNumber(kDiscover)), "Disc");
    EXPECT_STREQ(CardTypeName(GetCardTypeFromNumber(kAmex)), "AmEx");
    EXPECT_STREQ(CardTypeName(GetCardTypeFromNumber(kJcb)), "Unknown");
    EXPECT_STREQ(CardTypeName(GetCardTypeFromNumber("")), "Unknown");
}

// Sums that once wrapped: more than 65535 transactions and more than
// 21474836.47 in one cell.
TEST_F(CardTotalsTest, AYearOfChargesNeitherWrapsCountsNorCents) {
    CardTotals totals;
    // 70000 swiped Visa charges of 999.99: 70000 × 99999 = 6999930000 cents. That is past the
    // 32-bit signed limit, and the count is past 65535.
    for (int i = 0; i < 70000; ++i) totals.AddCharge(kCardVisa, 99999, true);
    EXPECT_EQ(totals.Count(CardTotals::kChargeCount, CardTotals::kTotal), 70000u);
    EXPECT_EQ(totals.Cents(CardTotals::kCharges, CardTotals::kMCVisa), 6999930000LL);
    EXPECT_EQ(totals.Text(CardTotals::kDeposit, CardTotals::kVisa), "69999300.00");
    EXPECT_EQ(totals.Text(CardTotals::kSwipedCount, CardTotals::kVisa), "70000");
}

// Thousands of mixed records against sums taken independently from them.
TEST_F(CardTotalsTest, GeneratedTransactionsAddUp) {
    const char* cards[] = {kVisa, kMc, kDiners, kAmex, kDiscover, kJcb};
    const char* usCodes[] = {"54", "56", "CR", "5A", "CD"};
    const char* gtTypes[] = {"Sale", "Force", "Return", "Void", "CaptureData"};
    // A fixed seed makes the 4000 records the same on every run.
    std::mt19937 random(20261213);
    CardTotals totals;
    std::int64_t charges = 0;
    std::int64_t refunds = 0;
    std::int64_t unknownDeposit = 0;
    std::uint32_t counted = 0;  // swiped or keyed: charges and refunds
    std::uint32_t charged = 0;  // "# Charges": charges only
    for (int i = 0; i < 4000; ++i) {
        const char* card = cards[random() % 6];
        // Each amount is from 0 to 4999.99.
        const auto cents = static_cast<std::int32_t>(random() % 500000);
        const bool swiped = random() % 2 == 0;
        const bool unknown = card == kJcb;
        std::int64_t signedCents = 0;
        if (random() % 2 == 0) {
            const char* code = usCodes[random() % 5];
            totals.Add(Us(card, code, cents, swiped ? 'D' : 'X'));
            const bool charge = std::string(code) == "54" || std::string(code) == "56";
            // A reversed sale ("5A") is neither a charge nor a refund.
            const bool voided = std::string(code) == "5A";
            // Charges ("54", "56") are positive. "5A" counts as 0. Every other code ("CR", "CD")
            // counts as a negative refund.
            signedCents = charge ? cents : voided ? 0 : -cents;
            if (!voided) ++counted;
            if (charge) ++charged;
        } else {
            const std::string type = gtTypes[random() % 5];
            totals.Add(Gateway(card, type.c_str(), cents, swiped ? "SWIPED" : "MANUAL"));
            // Sale and Force count as charges. Return is a refund that changes no count, and Void
            // and CaptureData leave signedCents at 0.
            if (type == "Sale" || type == "Force") {
                signedCents = cents;
                ++counted;
                ++charged;
            } else if (type == "Return") {
                signedCents = -cents;
            }
        }
        (signedCents >= 0 ? charges : refunds) += signedCents >= 0 ? signedCents : -signedCents;
        // JCB amounts appear only in Total, so their net deposit is the exact gap between Total
        // and the sum of the brand columns on the Deposit row.
        if (unknown) unknownDeposit += signedCents;
    }
    auto cell = [&](Row r, Col c) { return totals.Cents(r, c); };
    EXPECT_EQ(cell(CardTotals::kDeposit, CardTotals::kTotal), charges - refunds);
    EXPECT_EQ(cell(CardTotals::kCharges, CardTotals::kTotal), charges);
    EXPECT_EQ(cell(CardTotals::kRefund, CardTotals::kTotal), refunds);
    EXPECT_EQ(totals.Count(CardTotals::kChargeCount, CardTotals::kTotal), charged);
    // Money rows come first, up to kMoneyRows. On every money row, MC & Visa must equal Visa plus
    // MC. Only Deposit gets an exact brand check, because unknown cards also add to Charges and
    // Refund in Total.
    for (int r = 0; r < CardTotals::kMoneyRows; ++r) {
        const Row row = static_cast<Row>(r);
        const std::int64_t brands = cell(row, CardTotals::kVisa) + cell(row, CardTotals::kMC) +
                                    cell(row, CardTotals::kDiscover) + cell(row, CardTotals::kAmEx);
        EXPECT_EQ(cell(row, CardTotals::kMCVisa),
                  cell(row, CardTotals::kVisa) + cell(row, CardTotals::kMC))
            << CardTotals::kRowLabels[r];
        if (row == CardTotals::kDeposit) {
            EXPECT_EQ(brands, cell(row, CardTotals::kTotal) - unknownDeposit);
        } else {
            EXPECT_LE(brands, cell(row, CardTotals::kTotal));
        }
    }
    // The count rows follow the money rows and keep the same MC & Visa rule.
    for (int r = CardTotals::kMoneyRows; r < CardTotals::kRowCount; ++r) {
        const Row row = static_cast<Row>(r);
        EXPECT_EQ(totals.Count(row, CardTotals::kMCVisa),
                  totals.Count(row, CardTotals::kVisa) + totals.Count(row, CardTotals::kMC));
    }
    // Every charge or refund counted by the test is either swiped or not swiped, so the two count
    // totals together must equal counted.
    EXPECT_EQ(totals.Count(CardTotals::kSwipedCount, CardTotals::kTotal) +
                  totals.Count(CardTotals::kNotSwipedCount, CardTotals::kTotal),
              counted);
}

class TotalsGrid : public platform::Dialog {
  public:
    // 48 static controls numbered from 3069 give eight rows for each of the six columns.
    TotalsGrid() : platform::Dialog(3141) {
        for (int id = 3069; id < 3069 + 48; ++id)
            DeclareControl({id, platform::ControlKind::Static, ""});
    }
};

TEST_F(CardTotalsTest, AColumnIsShownInEightControlsInStorageOrder) {
    CardTotals totals;
    totals.AddCharge(kCardAmex, 1234, false);
    totals.AddRefund(kCardAmex, 34, true);
    TotalsGrid grid;
    // The first control for a column is 3069 + 8 × column. The check reads from 3069 + 32, which
    // matches AmEx as column 4.
    totals.Display(grid, CardTotals::kAmEx, 3069 + 8 * CardTotals::kAmEx);
    // In storage order: $ Swiped 0.00 (a refund never adds there) and $ Not Swiped 12.34 from the
    // keyed charge. Then Charges 12.34, Refund 0.34, Deposit 12.34 − 0.34 = 12.00, # Swiped 1 (the
    // refund), # Not Swiped 1 (the charge) and # Charges 1.
    const char* expected[] = {"0.00", "12.34", "12.34", "0.34", "12.00", "1", "1", "1"};
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(grid.GetDlgItemText(3069 + 32 + row), expected[row]) << row;
    }
}

}  // namespace
}  // namespace tekra
