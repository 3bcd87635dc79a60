/*
 * Tests the 16-bit SYSDATE day serial and its helpers against fixed expectations. Plain tests
 * encode day, month and year through FromParts, decode serials through DateParts, and check
 * calendar arithmetic and the fixed numbered formats. The tests built on RegionalTest set regional
 * values with SetValue before reading formats, parse results, the two-digit-year limit or today's
 * date, so the fixture's settings and clock decide those results. Parameterised suites list one
 * case per value and print it through PrintTo when it fails.
 */
#include "QN_TEKRA/data/SysDate.h"

#include <gtest/gtest.h>

#include "regional_fixture.h"

namespace {

using namespace tekra;

// One encoding expectation: FromParts(day, month, year) must give serial. Serials count from 1
// January 1850 at 0; for example 1 January 1900 is 50 years of 365 days plus the 12 leap days from
// 1852 to 1896, so 18250 + 12 = 18262.
struct EncodeCase {
    unsigned day, month, year;
    std::uint16_t serial;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.month << "/" << c.day << "/" << c.year << " -> " << c.serial;
}

class SysdateEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SysdateEncode, GivesTheStoredSerial) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(SYSDATE::FromParts(c.day, c.month, c.year), c.serial);
}

// The expected serials behave like a day count modulo 65536: 5 June 2029 is 65535, the next day
// gives 0, and 31 December 1849 gives 65535. 31 December 1900 is 18262 + 364 = 18626, while 1
// January 1901 is 18628. A zero day or month gives 0, the serial the style table prints in its
// blank form.
INSTANTIATE_TEST_SUITE_P(
    Values, SysdateEncode,
    ::testing::Values(EncodeCase{1, 1, 1850, 0}, EncodeCase{2, 1, 1850, 1},
                      EncodeCase{1, 1, 1900, 18262}, EncodeCase{31, 12, 1900, 18626},
                      EncodeCase{1, 1, 1901, 18628}, EncodeCase{1, 1, 2000, 54787},
                      EncodeCase{5, 6, 2029, 65535}, EncodeCase{6, 6, 2029, 0},
                      EncodeCase{31, 12, 1849, 65535},
                      // Two-digit years: 0-20 are 2000-2020, 21-99 are 1921-1999.
                      EncodeCase{5, 1, 24, 27032}, EncodeCase{5, 1, 1924, 27032},
                      EncodeCase{1, 1, 0, 54787},
                      EncodeCase{5, 1, 20, SYSDATE::FromParts(5, 1, 2020)},
                      EncodeCase{5, 1, 21, SYSDATE::FromParts(5, 1, 1921)},
                      // A day past the month's end carries forward.
                      EncodeCase{31, 2, 2023, SYSDATE::FromParts(3, 3, 2023)},
                      // No day or month: no date.
                      EncodeCase{0, 5, 2024, 0}, EncodeCase{5, 0, 2024, 0}));

// Decoding must undo the encoding at both ends of the range and across the 1900/1901 boundary; the
// streamed serial identifies the failing case.
TEST(SysdateDecode, EdgeSerials) {
    auto check = [](std::uint16_t serial, unsigned d, unsigned m, unsigned y) {
        DateParts parts = DateParts::FromSysDate(SYSDATE(serial));
        EXPECT_EQ(parts.day, d) << serial;
        EXPECT_EQ(parts.month, m) << serial;
        EXPECT_EQ(parts.year, y) << serial;
    };
    check(0, 1, 1, 1850);
    check(1, 2, 1, 1850);
    check(65535, 5, 6, 2029);
    check(18626, 31, 12, 1900);
    check(18628, 1, 1, 1901);
    check(18645, 18, 1, 1901);
    check(18646, 19, 1, 1901);
}

// Walks every day from 1 January 1901 to 5 June 2029 and requires each to take exactly the next
// serial and decode back to itself, so no day in that span is skipped or doubled.
TEST(SysdateDecode, EveryDateFrom1901To2029RoundTripsOneSerialADay) {
    // The serial of 1 January 1901; from here the count rises by one per day.
    std::uint16_t expected = 18628;
    for (unsigned y = 1901; y <= 2029; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            for (unsigned d = 1; d <= DaysInMonthOf(m, y); ++d) {
                // 5 June 2029 holds the last serial, so later days are not walked; break leaves
                // only the day loop, and each later month of 2029 breaks again on its first day.
                if (y == 2029 && (m > 6 || (m == 6 && d > 5))) break;
                std::uint16_t serial = SYSDATE::FromParts(d, m, y);
                ASSERT_EQ(serial, expected) << m << "/" << d << "/" << y;
                DateParts back = DateParts::FromSysDate(SYSDATE(serial));
                ASSERT_TRUE(back.day == d && back.month == m && back.year == y)
                    << m << "/" << d << "/" << y << " came back as " << back.month << "/"
                    << back.day << "/" << back.year;
                ++expected;
            }
        }
    }
    // Incrementing past 65535 wraps the uint16_t to 0, so 0 here means the walk ended exactly at
    // the top serial.
    EXPECT_EQ(expected, 0);  // 65535 was the last
}

// 5 January 2024 is a Friday in a leap year; an empty SYSDATE gives an empty day name, and the
// month name comes back with a trailing space.
TEST(SysdateCalendar, WeekdayNamesAndMonths) {
    SYSDATE date(SYSDATE::FromParts(5, 1, 2024));
    EXPECT_EQ(date.Weekday(), 5u);
    EXPECT_EQ(date.DayName().ToStd(), "Friday");
    EXPECT_EQ(SYSDATE().DayName().ToStd(), "");
    EXPECT_EQ(date.MonthName().ToStd(), "January ");
    EXPECT_EQ(date.DaysInMonth(), 31u);
    EXPECT_TRUE(date.IsInLeapYear());
    EXPECT_EQ(date.FirstOfYear().Serial(), SYSDATE::FromParts(1, 1, 2024));
}

// AddMonths clamps the day to the target month's length: 31 January plus one month is 29 February
// 2024, and 31 March 2023 minus 13 months lands in February 2022, which has 28 days. Moving back
// from January crosses into the previous year.
TEST(SysdateCalendar, AddMonthsKeepsTheDayInTheMonth) {
    SYSDATE date(SYSDATE::FromParts(31, 1, 2024));
    EXPECT_EQ(date.AddMonths(1).Serial(), SYSDATE::FromParts(29, 2, 2024));
    SYSDATE mid(SYSDATE::FromParts(15, 1, 2024));
    EXPECT_EQ(mid.AddMonths(-1).Serial(), SYSDATE::FromParts(15, 12, 2023));
    SYSDATE same(SYSDATE::FromParts(31, 3, 2023));
    EXPECT_EQ(same.AddMonths(0).Serial(), SYSDATE::FromParts(31, 3, 2023));
    EXPECT_EQ(same.AddMonths(-13).Serial(), SYSDATE::FromParts(28, 2, 2022));
}

// IsMonthsBefore accepts the exact day n months back (15 December against 15 March) but not one
// day later, and an empty date is never before. AnniversaryInRange finds the day and month inside
// a range even when it spans a year end, and fails for a reversed range or an empty date.
TEST(SysdateCalendar, MonthsBeforeAndAnniversaries) {
    SYSDATE other(SYSDATE::FromParts(15, 3, 2024));
    EXPECT_TRUE(SYSDATE(SYSDATE::FromParts(15, 12, 2023)).IsMonthsBefore(other, 3));
    EXPECT_FALSE(SYSDATE(SYSDATE::FromParts(16, 12, 2023)).IsMonthsBefore(other, 3));
    EXPECT_FALSE(SYSDATE().IsMonthsBefore(other, 3));

    SYSDATE birthday(SYSDATE::FromParts(5, 1, 1980));
    SYSDATE from(SYSDATE::FromParts(20, 12, 2023));
    SYSDATE to(SYSDATE::FromParts(10, 1, 2024));
    EXPECT_TRUE(birthday.AnniversaryInRange(from, to));  // over the year end
    EXPECT_FALSE(birthday.AnniversaryInRange(SYSDATE(SYSDATE::FromParts(6, 1, 2024)), to));
    EXPECT_FALSE(birthday.AnniversaryInRange(to, from));
    EXPECT_FALSE(SYSDATE().AnniversaryInRange(from, to));
}

// One fixed style with its text for 5 January 2024 and for the empty date.
struct StyleCase {
    unsigned style;
    const char* dated;  // 5 January 2024
    const char* empty;  // serial 0
};

void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << "style " << c.style;
}

class SysdateStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(SysdateStyles, FormatsTheDateAndTheBlankForm) {
    const StyleCase& c = GetParam();
    // Each style is checked on a real date and on serial 0, whose blank form is spaces, with
    // slashes for the styles that show them.
    EXPECT_EQ(SYSDATE(SYSDATE::FromParts(5, 1, 2024)).Format(c.style).ToStd(), c.dated);
    EXPECT_EQ(SYSDATE().Format(c.style).ToStd(), c.empty);
}

// Styles 0 to 3 and 7 are digit forms in month-day-year or year-month-day order, and 4 to 6 spell
// the month; style 8 gives empty text for a date.
INSTANTIATE_TEST_SUITE_P(Fixed, SysdateStyles,
                         ::testing::Values(StyleCase{0, "01052024", "        "},
                                           StyleCase{1, "010524", "      "},
                                           StyleCase{2, "01/05/2024", "  /  /    "},
                                           StyleCase{3, "01/05/24", "  /  /  "},
                                           StyleCase{4, "January 5, 2024", "  /  /    "},
                                           StyleCase{5, "Jan  5, 2024", "  /  /    "},
                                           StyleCase{6, "January , 2024", "  /  /    "},
                                           StyleCase{7, "20240105", "        "},
                                           StyleCase{8, "", "  /  /    "}));

// The short year is the last two digits whatever the century: 1899 and 1999 both give 99, and 2000
// gives 00.
TEST(SysdateStyles, ShortYearFollowsTheCentury) {
    EXPECT_EQ(SYSDATE(SYSDATE::FromParts(5, 1, 1899)).Format(3).ToStd(), "01/05/99");
    EXPECT_EQ(SYSDATE(SYSDATE::FromParts(5, 1, 1999)).Format(1).ToStd(), "010599");
    EXPECT_EQ(SYSDATE(SYSDATE::FromParts(5, 1, 2000)).Format(3).ToStd(), "01/05/00");
}

// RegionalTest supplies the regional settings and clock that SetValue and SetNow change; its
// defaults give the month-first forms below.
class SysdateLocale : public RegionalTest {};

// Styles from 9 up come from the regional settings: LocaleFormatId maps a style to a regional form
// id, 9 to 5 here and 28 to none. FormatPicture copies quoted text literally, with a doubled quote
// inside quotes giving one quote.
TEST_F(SysdateLocale, DefaultRegionalForms) {
    SYSDATE date(SYSDATE::FromParts(5, 1, 2024));
    EXPECT_EQ(SYSDATE::LocaleFormatId(9), 5u);
    EXPECT_EQ(date.Format(9).ToStd(), "1/5/2024");
    EXPECT_EQ(date.Format(10).ToStd(), "01/05/2024");
    EXPECT_EQ(date.Format(11).ToStd(), "01/05/24");
    EXPECT_EQ(date.Format(12).ToStd(), "1/5");
    EXPECT_EQ(date.Format(13).ToStd(), "1-5-2024");
    EXPECT_EQ(date.Format(17).ToStd(), "1-5");
    EXPECT_EQ(date.Format(18).ToStd(), "January 5, 2024");
    EXPECT_EQ(date.Format(19).ToStd(), "Jan 5, 2024");
    EXPECT_EQ(date.Format(20).ToStd(), "Friday, January 5, 2024");
    EXPECT_EQ(date.Format(21).ToStd(), "Fri, Jan 5, 2024");
    EXPECT_EQ(date.Format(22).ToStd(), "January 2024");
    EXPECT_EQ(date.Format(25).ToStd(), "Friday");
    EXPECT_EQ(date.Format(26).ToStd(), "1/5/2024");
    EXPECT_EQ(date.Format(27).ToStd(), "Friday, January 5, 2024");
    EXPECT_EQ(SYSDATE::LocaleFormatId(28), 0u);
    EXPECT_EQ(SYSDATE().Format(26).ToStd(), "  /  /  ");
    EXPECT_EQ(date.FormatPicture("'Day' d 'o''clock' yy/MM").ToStd(), "Day 5 o'clock 24/01");
}

TEST_F(SysdateLocale, PicturesFollowTheRegionalOrderZerosAndSeparator) {
    SetValue("iDate", "1");
    SetValue("iLDate", "1");
    SetValue("iDayLZero", "1");
    SetValue("iMonLZero", "1");
    SetValue("iCentury", "0");
    SetValue("sDate", ".");
    SetValue("sShortDate", "dd.MM.yyyy");
    SYSDATE date(SYSDATE::FromParts(5, 1, 2024));
    // iDate 1 puts the day first and iCentury 0 drops the century, so style 9 now maps to form id
    // 12 and gives 05.01.24 with leading zeros and the dot separator; style 26 follows the
    // sShortDate picture instead and keeps four year digits.
    EXPECT_EQ(SYSDATE::LocaleFormatId(9), 12u);
    EXPECT_EQ(date.Format(9).ToStd(), "05.01.24");
    EXPECT_EQ(date.Format(12).ToStd(), "05.01");
    EXPECT_EQ(date.Format(18).ToStd(), "05 January 24");
    EXPECT_EQ(date.Format(26).ToStd(), "05.01.2024");
    EXPECT_EQ(SYSDATE().Format(9).ToStd(), "  .  .  ");
    // iDate 2 switches to year first, so style 10 gives year, month, day.
    SetValue("iDate", "2");
    EXPECT_EQ(date.Format(10).ToStd(), "24.01.05");
}

struct ParseCase {
    unsigned order;
    const char* text;
    unsigned day, month, year;  // 0/0/0: serial 0
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << "order " << c.order << " '" << c.text << "'";
}

// One parse case: the iDate order to set, the text, and the expected date, which FromParts turns
// into a serial.
class SysdateParse : public RegionalTest, public ::testing::WithParamInterface<ParseCase> {};

// With today 15 March 2026 and limit 2080, a missing year becomes 2026, year 80 becomes 2080 and
// 81 becomes 1981. A month of 0 takes the current month, so "0/7" is 7 March; packed digits split
// as month and day; leading non-digits are skipped; an overlong day carries forward; text with no
// date gives 0.
TEST_P(SysdateParse, ReadsByTheRegionalOrderWithAFixedToday) {
    const ParseCase& c = GetParam();
    SetValue("iDate", std::to_string(c.order));
    std::uint16_t expected = SYSDATE::FromParts(c.day, c.month, c.year);
    EXPECT_EQ(SYSDATE::ParseText(c.text), expected);
}

// Today is 15 March 2026; the two-digit-year limit is 2080.
INSTANTIATE_TEST_SUITE_P(
    Orders, SysdateParse,
    ::testing::Values(ParseCase{0, "1/5", 5, 1, 2026}, ParseCase{0, "1/5/24", 5, 1, 2024},
                      ParseCase{0, "01/05/2024", 5, 1, 2024}, ParseCase{0, "  x1-5-99", 5, 1, 1999},
                      ParseCase{0, "1/5/80", 5, 1, 2080}, ParseCase{0, "1/5/81", 5, 1, 1981},
                      ParseCase{0, "0105", 5, 1, 2026}, ParseCase{0, "010524", 5, 1, 2024},
                      ParseCase{0, "0/7", 7, 3, 2026}, ParseCase{0, "no date", 0, 0, 0},
                      ParseCase{0, "2/31/2023", 3, 3, 2023}, ParseCase{1, "5/1", 5, 1, 2026},
                      ParseCase{1, "5/1/24", 5, 1, 2024}, ParseCase{1, "31.12.1999", 31, 12, 1999},
                      ParseCase{2, "2024/1/5", 5, 1, 2024}, ParseCase{2, "24/1/5", 5, 1, 2024}));

// The limit is read from the calendar settings key under value name 1: set to 2029, year 30 parses
// as 1930. With iCalendarType 2 that value no longer applies and the limit returns to 2080.
TEST_F(SysdateLocale, TwoDigitYearLimitComesFromTheCalendarKey) {
    SetValue("1", "2029", "Calendars\\TwoDigitYearMax");
    EXPECT_EQ(GetTwoDigitYearMax(), 2029u);
    EXPECT_EQ(SYSDATE::ParseText("1/5/30"), SYSDATE::FromParts(5, 1, 1930));
    SetValue("iCalendarType", "2");
    EXPECT_EQ(GetTwoDigitYearMax(), 2080u);
}

// IsValidText rejects dates that do not exist or lie outside 1850 to 2029, but accepts an empty
// text and a day and month without a year.
TEST_F(SysdateLocale, ValidTexts) {
    EXPECT_TRUE(SYSDATE::IsValidText("2/29/2024"));
    EXPECT_FALSE(SYSDATE::IsValidText("2/29/2023"));
    EXPECT_FALSE(SYSDATE::IsValidText("13/1/2023"));
    EXPECT_FALSE(SYSDATE::IsValidText("1/1/1849"));
    EXPECT_FALSE(SYSDATE::IsValidText("1/1/2030"));
    EXPECT_TRUE(SYSDATE::IsValidText(""));
    EXPECT_TRUE(SYSDATE::IsValidText("1/5"));
}

// Today follows the fixture clock, which SetNow moves to 16 March 2026. AgeInYears counts whole
// years, so someone born on 17 March 1980 is still 45 on 16 March 2026, and an empty date has age
// 0.
TEST_F(SysdateLocale, TodayAndAgeFollowTheClock) {
    EXPECT_EQ(SYSDATE::Today().Serial(), SYSDATE::FromParts(15, 3, 2026));
    EXPECT_EQ(TodayDate().Serial(), SYSDATE::FromParts(15, 3, 2026));
    SetNow(2026, 3, 16, 8, 0);
    EXPECT_EQ(SYSDATE::Today().Serial(), SYSDATE::FromParts(16, 3, 2026));
    EXPECT_EQ(SYSDATE(SYSDATE::FromParts(16, 3, 1980)).AgeInYears(), 46);
    EXPECT_EQ(SYSDATE(SYSDATE::FromParts(17, 3, 1980)).AgeInYears(), 45);
    EXPECT_EQ(SYSDATE().AgeInYears(), 0);
}

}  // namespace

namespace {

using namespace tekra;

// FormatPeriod returns the period's text and writes its first and last day into start and end:
// period 1 is the Sunday-to-Saturday week, 2 the calendar month, and 0 the date alone.
TEST(SysdatePeriod, WeekMonthAndDay) {
    SYSDATE date(SYSDATE::FromParts(10, 1, 2024));  // a Wednesday
    SYSDATE start;
    SYSDATE end;
    EXPECT_EQ(date.FormatPeriod(1, start, end).ToStd(), "Week of January 7, 2024");
    EXPECT_EQ(start.Serial(), SYSDATE::FromParts(7, 1, 2024));
    EXPECT_EQ(end.Serial(), SYSDATE::FromParts(13, 1, 2024));
    EXPECT_EQ(date.FormatPeriod(2, start, end).ToStd(), "Month of January , 2024");
    EXPECT_EQ(start.Serial(), SYSDATE::FromParts(1, 1, 2024));
    EXPECT_EQ(end.Serial(), SYSDATE::FromParts(31, 1, 2024));
    EXPECT_EQ(date.FormatPeriod(0, start, end).ToStd(), "January 10, 2024");
    EXPECT_EQ(start, date);
    EXPECT_EQ(end, date);
}

}  // namespace
