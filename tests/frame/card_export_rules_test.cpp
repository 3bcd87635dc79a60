// The small rules of the card exports: the queued refund's invoice id, the
// CCInfo reader and its log mask, money texts.
#include <gtest/gtest.h>

#include "QN_TEKRA/frame/CCInfo.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "platform/os/clock.h"
#include "tests/support/card_scan.h"

namespace frametest {
namespace {

using namespace tekra;

// Each expected id is 12, a five-character name code, then 5678, 901 and "-34"; "LiJo " shows that
// a short name code is padded with a blank to reach five.
TEST(RefundInvoiceId, MerchantNameCodeAccountLinkedIdAndSequence) {
    const struct {
        const char *first, *last, *id;
    } cases[] = {
        {"John", "Smith", "12SmitJ5678901-34"},   // last word of 4 or more: 4 + first initial
        {"Jo", "Li", "12LiJo 5678901-34"},        // a short last word: + the name's start
        {"", "Madonna", "12Madon5678901-34"},     // no blank: the first five
        {"  Ann ", " Lee", "12LeeAn5678901-34"},  // trimmed first
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefundInvoiceId(12, c.first, c.last, "5678", 901, 34), c.id) << c.last;
    // A first name of blanks and no last name gives today's date as MM/DD/YYYY instead, so the
    // fake clock fixes that date.
    platform::FakeClock clock;
    clock.Set(platform::MakeLocalTime(2026, 6, 15, 9, 30, 0));
    platform::SetClock(&clock);
    EXPECT_EQ(RefundInvoiceId(12, " ", "", "5678", 901, 34), "06/15/2026");
    // The fake clock lives in this frame, so it is unhooked before the test returns.
    platform::SetClock(nullptr);
}

TEST(CCInfo, LinesEndWithLineFeedsAndAtMostTwentyAreRead) {
    // Empty lines are kept when they end in a line feed, and Line is 1-based: 0 and any number
    // past the last line give "".
    CCInfoLines split = SplitCCInfo("a\nb\n\nd\n");
    EXPECT_EQ(split.lines, (std::vector<std::string>{"a", "b", "", "d"}));
    EXPECT_FALSE(split.trailingText);
    EXPECT_EQ(split.Line(4), "d");
    EXPECT_EQ(split.Line(5), "");
    EXPECT_EQ(split.Line(0), "");
    // "b" has no line feed, so it is not a line; trailingText marks it.
    split = SplitCCInfo("a\nb");
    EXPECT_EQ(split.lines.size(), 1u);
    EXPECT_TRUE(split.trailingText);
    std::string many;
    for (int i = 0; i < 25; ++i) many += std::to_string(i) + "\n";
    split = SplitCCInfo(many);
    EXPECT_EQ(split.lines.size(), kCCInfoMostLines);
    EXPECT_EQ(split.Line(20), "19");
    EXPECT_TRUE(SplitCCInfo("").lines.empty());
    EXPECT_TRUE(BlankLine(" \t"));
    EXPECT_FALSE(BlankLine(" N"));
}

TEST(CCInfo, TheLogSeesNamesNumberExpiryAndZipMasked) {
    EXPECT_EQ(MaskCCInfoForLog("Ann\nLee\n4111111111111111\n1229\n60601\n54\nM\n"),
              "***\n***\n************1111\n####\n#####\n54\nM\n");
    // A malformed string is masked the same way, its last piece too.
    EXPECT_EQ(MaskCCInfoForLog("Ann\nLee\n4111111111111111"), "***\n***\n************1111");
    EXPECT_EQ(MaskCCInfoForLog("123"), "***");
}

TEST(CCInfo, CardDataInAnyLineIsMaskedForTheLog) {
    const char* const base[] = {
        "Ann", "Lee", "************1111",     "1229",     "60601",           "54",    "N",
        "00",  "X",   "NO MAG DATA RETURNED", "Lee, Sam", "APPROVED 123456", "12.34", "03052026",
        "7"};
    const char* const planted[] = {"%B4111111111111111^LEE/ANN^3012101000?",
                                   ";5500000000000004=3012101000?", "6011 0009 9013 9424", "7319"};
    for (int line = 1; line <= 16; ++line) {
        for (const char* data : planted) {
            std::string info;
            for (int n = 1; n <= 15; ++n)
                info += std::string(n == line ? data : base[n - 1]) + "\n";
            if (line == 16) info += data;
            EXPECT_TRUE(testsupport::HoldsNoCardData(MaskCCInfoForLog(info), {"7319"}))
                << line << ": " << data;
        }
    }
    // Only the six digits of "APPROVED 123456" become '#', and single-letter lines mask to one
    // character.
    EXPECT_EQ(MaskCCInfoForLog("a\nb\nc\nd\ne\n54\nN\n00\nX\nNO MAG DATA RETURNED\nLee, Sam\n"
                               "APPROVED 123456\n12.34\n03052026\n7\n"),
              "*\n*\n*\n#\n#\n54\nN\n00\nX\nNO MAG DATA RETURNED\nLee, Sam\n"
              "APPROVED ######\n12.34\n03052026\n7\n");
}

TEST(MoneyText, DollarSignAndThousandsSeparators) {
    // MoneyText takes cents: 123456 cents is $1,234.56.
    EXPECT_EQ(MoneyText(123456), "$1,234.56");
    EXPECT_EQ(MoneyText(5), "$0.05");
    EXPECT_EQ(MoneyText(750), "$7.50");
}

}  // namespace
}  // namespace frametest
