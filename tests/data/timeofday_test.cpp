/*
 * Checks the Time type: text parsing, twelve-hour formatting, minute arithmetic and the
 * clock-based slot helpers. Parsing runs as a parameterised table, with PrintTo quoting each row's
 * text so a failing case shows blanks. The slot tests use the regional fixture's fixed "now" and a
 * global slots-per-hour setting that the fixture puts back to zero after each test.
 */
#include "QN_TEKRA/data/TimeOfDay.h"

#include <gtest/gtest.h>

#include "regional_fixture.h"

namespace {

using namespace tekra;

struct TimeCase {
    const char* text;
    std::uint16_t value;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << "'" << c.text << "'";
}

class TimeParse : public ::testing::TestWithParam<TimeCase> {};

// Rows show that a bare "9" reads as morning but "7" as evening, "9:5" takes the 5 as tens of
// minutes, a suffix after an hour above 12 is ignored, and empty text gives 0.
TEST_P(TimeParse, FollowsTheRulesTable) {
    EXPECT_EQ(Time::ParseText(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TimeParse,
    ::testing::Values(TimeCase{"9", 900}, TimeCase{"7", 1900}, TimeCase{"12a", 0},
                      TimeCase{"12", 1200}, TimeCase{"12p", 1200}, TimeCase{"1:30p", 1330},
                      TimeCase{"1:30P", 1330}, TimeCase{"24", 0}, TimeCase{"9:5", 950},
                      TimeCase{"9:75", Time::kInvalid}, TimeCase{"25", Time::kInvalid},
                      TimeCase{"11:15", 1115}, TimeCase{"8:00a", 800}, TimeCase{"8:00p", 2000},
                      TimeCase{"13:45", 1345}, TimeCase{"13:45a", 1345}, TimeCase{" 9:30", 930},
                      TimeCase{"0:30", 30}, TimeCase{"930", 930}, TimeCase{"", 0}));

TEST(TimeFormat, TwelveHourForms) {
    EXPECT_EQ(Time(0).Format(0).ToStd(), "12:00a");
    EXPECT_EQ(Time(1330).Format(0).ToStd(), " 1:30p");
    EXPECT_EQ(Time(1200).Format(0).ToStd(), "12:00p");
    EXPECT_EQ(Time(905).Format(0).ToStd(), " 9:05a");
    // Format(1) drops the colon, so 2359 becomes "1159p" with no padding blank.
    EXPECT_EQ(Time(905).Format(1).ToStd(), " 905a");
    EXPECT_EQ(Time(2359).Format(1).ToStd(), "1159p");
}

TEST(TimeValid, BelowTwentyFourWithRealMinutes) {
    EXPECT_TRUE(IsValidTimeText("11:59p"));
    EXPECT_FALSE(IsValidTimeText("9:75"));
    EXPECT_EQ(Time::ParseText("30"), 1500);  // one hour digit from 3 up
    EXPECT_TRUE(IsValidTimeText("3"));
}

TEST(TimeMinutes, DifferencesNeverNegative) {
    // 130 holds 1 hour and 30 minutes, so 60 + 30 gives 90.
    EXPECT_EQ(Time(130).Minutes(), 90);
    EXPECT_EQ(Time(1015).MinutesSince(Time(945)), 30);
    // An earlier time gives 0 instead of a negative count.
    EXPECT_EQ(Time(945).MinutesSince(Time(1015)), 0);
}

class TimeClock : public RegionalTest {
  protected:
    void TearDown() override {
        // The slot setting is global, so it is reset before the base teardown and later tests
        // start with no units per hour.
        SetSlotUnitsPerHour(0);
        RegionalTest::TearDown();
    }
};

TEST_F(TimeClock, NowAndSlots) {
    SetNow(2026, 3, 15, 14, 52);
    EXPECT_EQ(Time::Now().Value(), 1452);
    EXPECT_EQ(Time(1400).MinutesUntilNow(), 52);

    Time t(1452);
    EXPECT_EQ(t.SlotIndex(), 0);  // no units per hour yet
    EXPECT_EQ(Time::FromSlotIndex(5), 0);
    SetSlotUnitsPerHour(4);
    // Four units an hour make 15-minute slots: 14:52 gives 14 * 4 + 52 / 15 = 56 + 3 = 59, and
    // slot 59 maps back to 14:45.
    EXPECT_EQ(t.SlotIndex(), 59);
    EXPECT_EQ(Time::FromSlotIndex(59), 1445);
    t.RoundToSlot();
    EXPECT_EQ(t.Value(), 1445);
    Time now;
    now.SetNowSlot();
    EXPECT_EQ(now.Value(), 1445);
    // The test expects 61 units an hour to give index 0, the same as the unset case.
    SetSlotUnitsPerHour(61);
    EXPECT_EQ(Time(1452).SlotIndex(), 0);
}

}  // namespace
