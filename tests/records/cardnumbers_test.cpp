/*
 * Tests the card-number helpers: brand detection from a number's prefix and length, the Luhn
 * checksum, masking, and the registry switch that turns the Luhn check on or off. A table of
 * BrandCase rows drives one parameterized test, where Number builds each number and CaseName names
 * each row. The other tests call the helpers directly. LuhnSwitchTest writes the switch under a
 * temporary registry set up by its base fixture, so each step of its single test relies on the key
 * state the step before it left.
 */
#include "QN_TEKRA/records/payments/CardNumbers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

#include "QN_TEKRA/data/Registry.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;

// A number of `length` characters starting with `prefix`, filled with '1'.
std::string Number(const std::string& prefix, std::size_t length) {
    // The prefix keeps the leading characters that decide the brand, and the '1' padding reaches
    // any length; Number("4", 19) is "4" followed by eighteen '1's. resize also cuts a prefix that
    // is longer than length.
    std::string text = prefix;
    text.resize(length, '1');
    return text;
}

// number is the input text and code the brand code expected from GetCardTypeFromNumber, with 0
// meaning no brand.
struct BrandCase {
    std::string number;
    int code;
};

// gtest finds this overload by argument lookup and uses it to print a failing row as the quoted
// number and its code.
void PrintTo(const BrandCase& c, std::ostream* out) {
    *out << '"' << c.number << "\" -> " << c.code;
}

// "n<row>_<number>" with every character that a test name cannot hold as 'x'.
std::string CaseName(const ::testing::TestParamInfo<BrandCase>& info) {
    // The row index keeps names unique and the leading 'n' keeps the name non-empty even for the
    // empty number ("n0_"); the last row, index 47, becomes "n47_5x00001111111111" after the loop
    // replaces the ':'.
    std::string name = "n" + std::to_string(info.index) + "_" + info.param.number;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = 'x';
    return name;
}

class CardBrandTest : public ::testing::TestWithParam<BrandCase> {};

TEST_P(CardBrandTest, PrefixAndLengthGiveTheBrand) {
    const BrandCase& c = GetParam();
    // Both helpers are checked on every row, so IsKnownCardType must agree with
    // GetCardTypeFromNumber: it is expected to be true exactly when the expected code is not
    // kCardUnknown.
    EXPECT_EQ(GetCardTypeFromNumber(c.number.c_str()), c.code) << c.number;
    EXPECT_EQ(IsKnownCardType(c.number.c_str()), c.code != kCardUnknown) << c.number;
}

// Rows probe each range at its bounds and one step past them, and each accepted length beside a
// rejected one. For example, Number("2221", 16) starts "222111", which lies inside 222100-272099,
// while "222099" falls just below it. The last two rows have the Visa and Mastercard lengths 13
// and 16 yet get 0, because 'a' and ':' sort above '9' in ASCII, so "4abcde" and "5:0000" exceed
// 499999 and 559999.
INSTANTIATE_TEST_SUITE_P(BinRows, CardBrandTest,
                         ::testing::Values(
                             // Too short, empty, no matching range.
                             BrandCase{"", 0}, BrandCase{"41111", 0},
                             BrandCase{Number("100000", 16), 0}, BrandCase{Number("700000", 16), 0},
                             // Visa: 13, 16 and 19 only; bounds included.
                             BrandCase{Number("400000", 13), 1}, BrandCase{Number("499999", 16), 1},
                             BrandCase{Number("4", 19), 1}, BrandCase{Number("4", 15), 0},
                             // Mastercard: 51-55, 2221-2720, 675920-675923.
                             BrandCase{Number("510000", 16), 2}, BrandCase{Number("559999", 19), 2},
                             BrandCase{Number("2221", 16), 2}, BrandCase{Number("272099", 16), 2},
                             BrandCase{Number("272100", 16), 0}, BrandCase{Number("222099", 16), 0},
                             BrandCase{Number("675923", 16), 2}, BrandCase{Number("675924", 16), 0},
                             BrandCase{Number("51", 15), 0},
                             // American Express: 15 only.
                             BrandCase{Number("34", 15), 3}, BrandCase{Number("379999", 15), 3},
                             BrandCase{Number("37", 16), 0},
                             // Row 4 decides 30, 3095 and 38-39 before row 6: 16 digits Discover,
                             // 14 digits nothing.
                             BrandCase{Number("300000", 16), 5}, BrandCase{Number("305999", 16), 5},
                             BrandCase{Number("3095", 16), 5}, BrandCase{Number("38", 16), 5},
                             BrandCase{Number("399999", 16), 5}, BrandCase{Number("300000", 14), 0},
                             BrandCase{Number("380000", 14), 0}, BrandCase{Number("309500", 14), 0},
                             // Row 5: 601104 lies in no range.
                             BrandCase{Number("601100", 16), 5}, BrandCase{Number("601103", 19), 5},
                             BrandCase{Number("601104", 16), 0}, BrandCase{Number("601105", 16), 5},
                             BrandCase{Number("622126", 16), 5}, BrandCase{Number("622925", 16), 5},
                             BrandCase{Number("622125", 16), 0}, BrandCase{Number("65", 16), 5},
                             BrandCase{Number("644000", 19), 5}, BrandCase{Number("6011", 15), 0},
                             // Diners Club decides only 36.
                             BrandCase{Number("36", 14), 6}, BrandCase{Number("369999", 16), 6},
                             BrandCase{Number("36", 15), 0}, BrandCase{Number("306000", 14), 0},
                             // JCB.
                             BrandCase{Number("352800", 16), 7}, BrandCase{Number("358999", 16), 7},
                             BrandCase{Number("352799", 16), 0}, BrandCase{Number("3528", 19), 0},
                             // The prefix compares as text: a non-digit sorts by its byte.
                             BrandCase{"4abcdef123456", 0},
                             BrandCase{"5:0000" + std::string(10, '1'), 0}),
                         CaseName);

TEST(LuhnCheckTest, SumsEveryOtherDigitDoubledFromTheRight) {
    // Changing only the last digit from 1 to 2 turns a pass into a fail, so the rightmost
    // character is the one left undoubled.
    EXPECT_EQ(LuhnCheck("4111111111111111"), 1);
    EXPECT_EQ(LuhnCheck("4111111111111112"), 0);
    // From the right, the undoubled digits 3,7,9,7,9,7 sum to 42, and the doubled digits 1,8,3,2,9
    // give 2,7,6,4,9, which sum to 28; the total of 70 passes, while ending in 0 instead gives 67
    // and fails.
    EXPECT_EQ(LuhnCheck("79927398713"), 1);
    EXPECT_EQ(LuhnCheck("79927398710"), 0);
    EXPECT_EQ(LuhnCheck("378282246310005"), 1);
    // The empty number passes the checksum while the next line gives it no brand, so callers
    // cannot rely on LuhnCheck alone to reject empty input.
    EXPECT_EQ(LuhnCheck(""), 1) << "an empty number sums to 0";
    EXPECT_EQ(GetCardTypeFromNumber(""), 0);
    // A blank or dash counts as 0 and shifts the doubling of the digits on
    // its left: "18" passes (1*2 + 8), "1-8" does not (1 + 0 + 8), "1--8"
    // passes again.
    EXPECT_EQ(LuhnCheck("18"), 1);
    // From the right, 8 is undoubled, '-' in the doubled place adds 0 and 1 undoubled adds 1: a
    // total of 9, which fails.
    EXPECT_EQ(LuhnCheck("1-8"), 0);
    // From the right: 8, then '-' doubled adds 0, ' ' adds 0, and 1 doubled adds 2, for a total of
    // 10, which passes.
    EXPECT_EQ(LuhnCheck("1 -8"), 1);
    // The three blanks shift which digits are doubled, so a number that passes without spaces
    // fails with them; separators have to be removed before checking a formatted number.
    EXPECT_EQ(LuhnCheck("4111 1111 1111 1111"), 0);
}

TEST(MaskCardNumberTest, KeepsTheLastFourCharacters) {
    // Every character but the last four becomes '*', so the length is kept.
    EXPECT_STREQ(MaskCardNumber("4111111111111111").GetText(), "************1111");
    EXPECT_STREQ(MaskCardNumber("12345").GetText(), "*2345");
    // Four characters or fewer come back unchanged, down to the empty string.
    EXPECT_STREQ(MaskCardNumber("1234").GetText(), "1234");
    EXPECT_STREQ(MaskCardNumber("12").GetText(), "12");
    EXPECT_STREQ(MaskCardNumber("").GetText(), "");
    String number("378282246310005");
    EXPECT_STREQ(MaskCardNumber(number).GetText(), "***********0005");
    // The masked text is a new String; the argument still holds all fifteen digits.
    EXPECT_STREQ(number.GetText(), "378282246310005") << "the argument is not changed";
}

class LuhnSwitchTest : public testsupport::RegistryTempDirTest {
  protected:
    // Writes LUHN as a four-byte REG_DWORD under CreditCard in the machine hive. An ASSERT inside
    // this void helper only returns from the helper, so the calling loop goes on even after a
    // failed write.
    void SetSwitch(std::uint32_t value) {
        RegistryKey key;
        key.SetPath(MakeHostRegistryKey(""));
        ASSERT_EQ(key.Open("CreditCard", 1, platform::HKEY_LOCAL_MACHINE), 1);
        ASSERT_EQ(key.SetValue("LUHN", platform::REG_DWORD, &value, sizeof value), 1);
    }
};

TEST_F(LuhnSwitchTest, OneOrMissingRunsTheTestAnyOtherValueAcceptsEveryNumber) {
    const char* good = "4111111111111111";
    const char* bad = "4111111111111112";
    // No key at all, then the key without the value.
    EXPECT_EQ(IsValidCardNumber(good), 1);
    // With no CreditCard key at all, the bad number is rejected, so a missing switch means the
    // check runs.
    EXPECT_EQ(IsValidCardNumber(bad), 0);
    EXPECT_FALSE(
        platform::RegKeyExists(platform::HKEY_LOCAL_MACHINE, MakeHostRegistryKey("CreditCard")))
        << "reading the switch creates nothing";
    ASSERT_EQ(
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, MakeHostRegistryKey("CreditCard")),
        platform::RegStatus::Ok);
    EXPECT_EQ(IsValidCardNumber(bad), 0);

    struct Case {
        std::uint32_t value;
        int goodResult;
        int badResult;
        int textResult;
    };
    // Each row gives the switch value and the results expected for the good number, the bad number
    // and the non-numeric "card 1". Only 1 runs the check; with 2 or 0 even "card 1" is accepted,
    // so nothing is validated at all.
    for (const Case& c : {Case{1, 1, 0, 0}, Case{2, 1, 1, 1}, Case{0, 1, 1, 1}}) {
        SetSwitch(c.value);
        EXPECT_EQ(IsValidCardNumber(good), c.goodResult) << "LUHN " << c.value;
        EXPECT_EQ(IsValidCardNumber(bad), c.badResult) << "LUHN " << c.value;
        EXPECT_EQ(IsValidCardNumber("card 1"), c.textResult) << "LUHN " << c.value;
    }

    // The switch lives in the machine hive only.
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, MakeHostRegistryKey("CreditCard"));
    // After the machine key is deleted, a value of 2 under the current user's hive is ignored: the
    // bad number is still rejected.
    RegistryKey user;
    user.SetPath(MakeHostRegistryKey(""));
    ASSERT_EQ(user.Open("CreditCard", 1, platform::HKEY_CURRENT_USER), 1);
    std::uint32_t off = 2;
    ASSERT_EQ(user.SetValue("LUHN", platform::REG_DWORD, &off, sizeof off), 1);
    EXPECT_EQ(IsValidCardNumber(bad), 0);
}

}  // namespace
