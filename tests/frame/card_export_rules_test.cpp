// The small rules of the card exports: the queued refund's invoice id, the
// CCInfo reader and its log mask, money texts.
#include <gtest/gtest.h>

#include "QN_TEKRA/frame/CCInfo.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "platform/clock.h"

namespace frametest {
namespace {

using namespace tekra;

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
    platform::FakeClock clock;
    clock.Set(platform::MakeLocalTime(2026, 6, 15, 9, 30, 0));
    platform::SetClock(&clock);
    EXPECT_EQ(RefundInvoiceId(12, " ", "", "5678", 901, 34), "06/15/2026");
    platform::SetClock(nullptr);
}

TEST(CCInfo, LinesEndWithLineFeedsAndAtMostTwentyAreRead) {
    CCInfoLines split = SplitCCInfo("a\nb\n\nd\n");
    EXPECT_EQ(split.lines, (std::vector<std::string>{"a", "b", "", "d"}));
    EXPECT_FALSE(split.trailingText);
    EXPECT_EQ(split.Line(4), "d");
    EXPECT_EQ(split.Line(5), "");
    EXPECT_EQ(split.Line(0), "");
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

TEST(MoneyText, DollarSignAndThousandsSeparators) {
    EXPECT_EQ(MoneyText(123456), "$1,234.56");
    EXPECT_EQ(MoneyText(5), "$0.05");
    EXPECT_EQ(MoneyText(750), "$7.50");
}

}  // namespace
}  // namespace frametest
