/*
 * Tests the card form's checks: the per-field state codes (0 passes, 1 empty, 2 and 3 failing),
 * the amount normaliser and typing filter, and ValidateFields. ValidateFields walks the fields
 * from a start control, sets StatusText and StatusColor, and returns the first control to fix, or
 * 0. The fixture pins a fake clock to 15 June 2026 so expiry results stay fixed, and routes
 * message boxes to a recorder so each test can see which boxes appeared. GoodForm gives a form
 * that passes every field, and each case changes only the fields it is about.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QN_TEKRA/payments/CardFieldChecks.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "platform/os/clock.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"

namespace tekra {
namespace {

// kVisa rates 0 in CheckAccountText; kAmex is 15 digits and selects the four-digit CVD rule.
constexpr char kVisa[] = "4111111111111111";
constexpr char kAmex[] = "378282246310005";

// Records every box and answers OK.
class BoxRecorder : public platform::UiBackend {
  public:
    // Answering IDOK to every box keeps tests from blocking on a dialog, and texts keeps the boxes
    // in the order shown so they can be compared as a whole vector.
    int MessageBox(const std::string& text, const std::string&, unsigned) override {
        texts.push_back(text);
        return platform::IDOK;
    }
    std::vector<std::string> texts;
};

// Today is 15 June 2026.
class CardChecksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Noon on 15 June 2026 makes expiry "0626" pass and "0526" read as expired, so the current
        // month still counts as valid.
        clock_.Set(platform::MakeLocalTime(2026, 6, 15, 12, 0, 0));
        // Both hooks point at fixture members, so TearDown resets them to nullptr before those
        // members are destroyed.
        platform::SetClock(&clock_);
        platform::SetUiBackend(&boxes_);
    }
    void TearDown() override {
        platform::SetUiBackend(nullptr);
        platform::SetClock(nullptr);
    }
    // A form whose every field passes.
    static CardFieldChecks GoodForm() {
        CardFieldChecks form;
        form.Amount = "12.50";
        form.Account = kVisa;
        // Read as month then year, "1228" is December 2028, well after the fixed today.
        form.Expiry = "1228";
        form.Postal = "90210";
        return form;
    }
    platform::FakeClock clock_;
    BoxRecorder boxes_;
};

// Each case gives the typed text, the text CheckAmountText produces, its state and its cents. For
// example, "1,234.5" is padded to "1,234.50", giving 123450 cents, and "7.999" is cut to "7.99",
// not rounded. Zero and empty give state 1. Comma groups of other than three digits, a second
// dollar sign or dot, letters and a 20-digit amount all give state 3.
TEST(CardAmountTest, NormalisesAndReadsCents) {
    struct Case {
        const char* typed;
        const char* text;
        int state;
        long long cents;
    };
    const Case cases[] = {
        {"1,234.5", "1,234.50", 0, 123450},
        {"$12", "$12.00", 0, 1200},
        {"3.", "3.00", 0, 300},
        {"7.999", "7.99", 0, 799},
        {"0", "0.00", 1, 0},
        {"", ".00", 1, 0},
        {"12,34.00", "12,34.00", 3, 0},
        {"$1$0", "$1$0.00", 3, 0},
        {"1.2.3", "1.2.", 3, 0},
        {"1,2,345.00", "1,2,345.00", 3, 0},
        {"12a", "12a.00", 3, 0},
        {"99999999999999999999", "99999999999999999999.00", 3, 0},
    };
    for (const Case& c : cases) {
        const AmountCheck check = CheckAmountText(c.typed);
        EXPECT_EQ(check.text, c.text) << c.typed;
        EXPECT_EQ(check.state, c.state) << c.typed;
        // Cents are compared only for non-failing states, because these cases set no expectation
        // for cents after state 3.
        if (c.state != 3) {
            EXPECT_EQ(check.cents, c.cents) << c.typed;
        }
    }
}

// FilterAmountText keeps what can still become a valid amount. Letters, spaces and a minus sign
// are dropped while later digits are kept ("12a3" gives "123"). Text from a bad comma, a second
// dot or a second dollar sign onward is cut ("12,34" gives "12", "1.2.3" gives "1.2"). A trailing
// comma is also dropped.
TEST(CardAmountTest, TypingFilterKeepsTheLongestValidStart) {
    struct Case {
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"12a3", "123"},  {"1,", "1"}, {"1,234", "1,234"},   {"12,34", "12"},   {"$1$0", "$1"},
        {"1.2.3", "1.2"}, {"abc", ""}, {"$12.50", "$12.50"}, {"1 000", "1000"}, {"-5", "5"},
    };
    for (const Case& c : cases) EXPECT_EQ(FilterAmountText(c.typed), c.kept) << c.typed;
}

TEST_F(CardChecksTest, SingleFieldStates) {
    // Empty gives 1; a number differing from kVisa only in its last digit gives 2; a number whose
    // form reports an unknown card type gives 3.
    EXPECT_EQ(CheckAccountText(""), 1);
    EXPECT_EQ(CheckAccountText(kVisa), 0);
    EXPECT_EQ(CheckAccountText("4111111111111112"), 2);
    EXPECT_EQ(CheckAccountText("1234567812345670"), 3);
    // Spaces and dashes are stripped before checking.
    EXPECT_EQ(CleanAccountText(" 4111-1111-1111-1111 "), kVisa);

    struct Expiry {
        const char* text;
        int state;
    };
    // With today fixed at June 2026, "1225" is expired (2) and "1246" passes, but "0147" gives 3,
    // as do month 00 or 13, three digits and letters.
    const Expiry expiries[] = {
        {"", 1},     {"126", 3},  {"1399", 3}, {"0027", 3}, {"0026", 3}, {"ab26", 3},
        {"0626", 0}, {"0526", 2}, {"0127", 0}, {"1225", 2}, {"1246", 0}, {"0147", 3},
    };
    for (const Expiry& e : expiries) EXPECT_EQ(CheckExpiryText(e.text), e.state) << e.text;

    // A blank CVD counts as empty. Visa needs 3 digits and AmEx 4; an unknown card accepts 4 and
    // rejects 2.
    EXPECT_EQ(CheckCvdText("  ", kCardVisa), 1);
    EXPECT_EQ(CheckCvdText("123", kCardVisa), 0);
    EXPECT_EQ(CheckCvdText("1234", kCardVisa), 3);
    EXPECT_EQ(CheckCvdText("1234", kCardAmex), 0);
    EXPECT_EQ(CheckCvdText("123", kCardAmex), 3);
    EXPECT_EQ(CheckCvdText("1234", kCardUnknown), 0);
    EXPECT_EQ(CheckCvdText("12", kCardUnknown), 3);

    struct Postal {
        const char* text;
        int country;
        int state;
    };
    // Country 840 takes 5 or 9 digits, with a hyphen allowed only after the fifth. Country 124
    // takes letter-digit-letter digit-letter-digit in either case, with or without a space.
    // Country 826 rejects "12345".
    const Postal postals[] = {
        {"", 840, 1},           {"90210", 840, 0},  {"902101234", 840, 0}, {"90210-1234", 840, 0},
        {"9021-01234", 840, 3}, {"9021A", 840, 3},  {"k1a 0b1", 124, 0},   {"K1A0B1", 124, 0},
        {"K1A-0B1", 124, 3},    {"11A0B1", 124, 3}, {"", 124, 1},          {"12345", 826, 3},
    };
    for (const Postal& p : postals) {
        EXPECT_EQ(CheckPostalText(p.text, p.country), p.state) << p.text << " " << p.country;
    }
}

// Checks run in the order amount, account, expiry, CVD, postal code, authorization number. The
// first failure decides the returned control, the text and the colour. Missing fields show green
// except the postal code. Amount, CVD and postal failures show no box, and a malformed expiry
// shows the "required" box.
TEST_F(CardChecksTest, StatusNamesTheFirstFieldToFix) {
    struct Case {
        const char* name;
        void (*change)(CardFieldChecks&);
        int control;
        const char* text;
        StatusColour colour;
        const char* box;  // with quiet 0
    };
    const Case cases[] = {
        {"no amount", [](CardFieldChecks& f) { f.Amount = "0"; }, kCtlAmount,
         "PLEASE ENTER AN AMOUNT GREATER THAN ZERO.", kStatusGreen, nullptr},
        {"bad amount", [](CardFieldChecks& f) { f.Amount = "$1$0"; }, kCtlAmount,
         "PLEASE ENTER A VALID AMOUNT GREATER THAN ZERO.", kStatusRed, nullptr},
        {"no account", [](CardFieldChecks& f) { f.Account = ""; }, kCtlAccount,
         "PLEASE ENTER ACCOUNT NUMBER", kStatusGreen, "Account # is required."},
        {"bad account", [](CardFieldChecks& f) { f.Account = "4111111111111112"; }, kCtlAccount,
         "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER", kStatusRed, "Account # is invalid."},
        {"unknown card", [](CardFieldChecks& f) { f.Account = "1234567812345670"; }, kCtlAccount,
         "INVALID ACCOUNT TYPE - PLEASE RE-ENTER", kStatusRed,
         "This credit card type is not supported."},
        {"no expiry", [](CardFieldChecks& f) { f.Expiry = ""; }, kCtlExpiry,
         "PLEASE ENTER EXPIRATION DATE", kStatusGreen, "Expiration Date is required."},
        {"expired", [](CardFieldChecks& f) { f.Expiry = "0526"; }, kCtlExpiry,
         "THIS CREDIT CARD HAS EXPIRED", kStatusRed, "This credit card has expired."},
        {"bad expiry", [](CardFieldChecks& f) { f.Expiry = "1399"; }, kCtlExpiry,
         "INVALID EXPIRATION DATE - PLEASE RE-ENTER", kStatusRed, "Expiration Date is required."},
        {"visa cvd", [](CardFieldChecks& f) { f.Cvd = "1234"; }, kCtlCvd,
         "PLEASE ENTER A 3 DIGIT CVD NUMBER FOR VISA", kStatusRed, nullptr},
        {"amex cvd",
         [](CardFieldChecks& f) {
             f.Account = kAmex;
             f.Cvd = "123";
         },
         kCtlCvd, "PLEASE ENTER A 4 DIGIT CVD NUMBER", kStatusRed, nullptr},
        {"no zip", [](CardFieldChecks& f) { f.Postal = ""; }, kCtlPostal, "PLEASE ENTER ZIP CODE",
         kStatusRed, nullptr},
        {"bad zip", [](CardFieldChecks& f) { f.Postal = "9021"; }, kCtlPostal,
         "INVALID ZIP CODE - PLEASE RE-ENTER", kStatusRed, nullptr},
        {"bad postal code",
         [](CardFieldChecks& f) {
             f.Country = 124;
             f.Postal = "K1A-0B1";
         },
         kCtlPostal, "INVALID POSTAL CODE - PLEASE RE-ENTER", kStatusRed, nullptr},
        {"off line without number", [](CardFieldChecks& f) { f.OffLine = true; }, kCtlAuthNumber,
         "PLEASE FILL IN THE AUTHORIZATION NUMBER", kStatusGreen,
         "Transaction was not authorized."},
        {"all good, submit", [](CardFieldChecks&) {}, 0,
         "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT", kStatusGreen, nullptr},
        {"empty cvd passes", [](CardFieldChecks& f) { f.Cvd = " "; }, 0,
         "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT", kStatusGreen, nullptr},
        {"place in batch", [](CardFieldChecks& f) { f.PlaceInBatch = true; }, 0,
         "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT", kStatusGreen, nullptr},
        {"off line with number",
         [](CardFieldChecks& f) {
             f.OffLine = true;
             f.AuthNumber = " 123456 ";
         },
         0, "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT", kStatusGreen, nullptr},
        {"off line at the gateway",
         [](CardFieldChecks& f) {
             f.Mode = Country::Canada;
             f.OffLine = true;
             f.AuthNumber = "123456";
         },
         0, "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT", kStatusGreen, nullptr},
    };
    for (const Case& c : cases) {
        // Every case must give the same control, text and colour quiet or not; only the boxes
        // differ.
        for (bool quiet : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? " quiet" : " with boxes"));
            boxes_.texts.clear();
            CardFieldChecks form = GoodForm();
            c.change(form);
            EXPECT_EQ(form.ValidateFields(kCtlAuthNumber, quiet), c.control);
            EXPECT_EQ(form.StatusText, c.text);
            EXPECT_EQ(form.StatusColor, c.colour);
            if (quiet || c.box == nullptr) {
                EXPECT_TRUE(boxes_.texts.empty());
            } else {
                EXPECT_EQ(boxes_.texts, std::vector<std::string>{c.box});
            }
            // Start 0 returns the same control and shows nothing for a failing field.
            CardFieldChecks silent = GoodForm();
            c.change(silent);
            boxes_.texts.clear();
            EXPECT_EQ(silent.ValidateFields(0, quiet), c.control);
            EXPECT_TRUE(boxes_.texts.empty());
            // A passing form may still get the submit text from start 0, so the empty status is
            // checked only when a field fails.
            if (c.control != 0) {
                EXPECT_EQ(silent.StatusText, "");
            }
        }
    }
}

TEST_F(CardChecksTest, StartIdsCheckOnlyTheirTailAndKeepTheOtherStates) {
    CardFieldChecks form = GoodForm();
    form.Postal = "";  // wrong, but not checked from the account number on
    // Starting at a control rechecks only that field. The others keep their stored states, which
    // start at 1, so the stale expiry state stops the walk even though "1228" is valid.
    EXPECT_EQ(form.ValidateFields(kCtlAccount, true), kCtlExpiry);  // expiry still "missing"
    EXPECT_EQ(form.AccountState, 0);
    EXPECT_EQ(form.ExpiryState, 1);
    EXPECT_EQ(form.PostalState, 1);
    // Only expiry is rechecked here, and the walk then stops on postal's stored state 1, giving
    // the zip text.
    EXPECT_EQ(form.ValidateFields(kCtlExpiry, true), kCtlPostal);  // CVD missing passes
    EXPECT_EQ(form.StatusText, "PLEASE ENTER ZIP CODE");
    form.Postal = "90210";
    EXPECT_EQ(form.ValidateFields(kCtlPostal, true), 0);
    EXPECT_EQ(form.AuthNumberState, 1);  // not checked, and not off line: no stop

    // Another country stops at the postal code without a text.
    CardFieldChecks abroad = GoodForm();
    // Country 826 rejects "90210", and this stop leaves StatusText untouched.
    abroad.Country = 826;
    abroad.StatusText = "before";
    EXPECT_EQ(abroad.ValidateFields(kCtlAuthNumber, true), kCtlPostal);
    EXPECT_EQ(abroad.StatusText, "before");
}

TEST_F(CardChecksTest, WritesBackTheAmountAndTheTrimmedAuthorizationNumber) {
    CardFieldChecks form = GoodForm();
    form.Amount = "1,234.5";
    form.AuthNumber = " 42 ";
    EXPECT_EQ(form.ValidateFields(kCtlAuthNumber, true), 0);
    // A quiet run keeps the typed amount but still sets Cents and trims AuthNumber; the run with
    // boxes writes back "1,234.50".
    EXPECT_EQ(form.Amount, "1,234.5");
    EXPECT_EQ(form.AuthNumber, "42");
    EXPECT_EQ(form.Cents, 123450);
    EXPECT_EQ(form.ValidateFields(kCtlAuthNumber, false), 0);
    EXPECT_EQ(form.Amount, "1,234.50");

    // A swiped number is the one checked, whatever the field shows.
    CardFieldChecks swiped = GoodForm();
    // The masked field text is ignored; SwipedAccount is checked and copied into AccountNumber.
    swiped.Account = "************1111";
    swiped.SwipedAccount = kVisa;
    EXPECT_EQ(swiped.ValidateFields(kCtlAuthNumber, true), 0);
    EXPECT_EQ(swiped.AccountNumber, kVisa);

    // A vendor refund needs no authorization number even off line.
    CardFieldChecks refund = GoodForm();
    // Off line with no authorization number still passes for a vendor refund, with the OK text
    // because the transaction is off line.
    refund.VendorRefund = true;
    refund.OffLine = true;
    EXPECT_EQ(refund.ValidateFields(kCtlAuthNumber, true), 0);
    EXPECT_EQ(refund.StatusText, "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT");
    // With this flag set, the refund's existing StatusText stays as it is.
    refund.RefundVendorTextStanding = true;
    refund.StatusText = "standing";
    EXPECT_EQ(refund.ValidateFields(kCtlAuthNumber, true), 0);
    EXPECT_EQ(refund.StatusText, "standing");
}

// While the number is typed, a start that more digits can still make a
// card's number asks for the rest; the same text once typed is judged.
TEST_F(CardChecksTest, ANumberBeingTypedIsJudgedOnlyWhenItCannotGrow) {
    struct Case {
        const char* typed;
        const char* whileTyping;
        const char* once;
    };
    const char* enter = "PLEASE ENTER ACCOUNT NUMBER";
    const char* badType = "INVALID ACCOUNT TYPE - PLEASE RE-ENTER";
    const char* badNumber = "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER";
    // "1" and "7" are rejected at once because no card number begins with them. A 13-digit start
    // of a 16-digit Visa waits while typing, but a full Visa length, 19 digits, or a 15-digit AmEx
    // is judged at once.
    const Case cases[] = {
        {"4", enter, badType},
        {"3", enter, badType},
        {"41111111", enter, badType},
        {"3782822463", enter, badType},
        {"1", badType, badType},
        {"7", badType, badType},
        {"4111111111111112", badNumber, badNumber},     // a Visa's length: judged
        {"4111111111111", enter, badNumber},            // 13 of a 16-digit Visa
        {"36000000000000", enter, badNumber},           // 14 of a 16-digit Diners
        {"4111111111111111000", badNumber, badNumber},  // a Visa's longest
        {"378282246310006", badNumber, badNumber},      // AmEx: 15 and no more
        {"3782822463100051", badType, badType},
        {kVisa, "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT",
         "PLEASE PRESS SUBMIT, IF ALL FIELDS ARE CORRECT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        for (bool typing : {true, false}) {
            CardFieldChecks form = GoodForm();
            form.Account = c.typed;
            form.AccountBeingTyped = typing;
            // The return value is ignored; only the status text is compared, and quiet runs must
            // show no boxes.
            form.ValidateFields(kCtlAuthNumber, true);
            EXPECT_EQ(form.StatusText, typing ? c.whileTyping : c.once) << typing;
        }
    }
    EXPECT_TRUE(boxes_.texts.empty());
}

}  // namespace
}  // namespace tekra
