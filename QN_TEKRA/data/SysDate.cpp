/*
 * Converts between 16-bit day serials and day, month and year, and builds parsing, formatting and
 * month arithmetic on that conversion. SYSDATE holds only serial_: each calendar operation decodes
 * it with DateParts::FromSysDate, works on the parts and re-encodes them with FromParts. Serial 0
 * means no date; it formats as a blank pattern and fails the range tests. ParseLocale and the
 * locale styles read the regional settings (date order, separator, two-digit-year limit, leading
 * zeros), so the same text can parse differently on different machines. Today() passes the current
 * date to the shared static TodayDate() object and returns a copy.
 */
#include "QN_TEKRA/data/SysDate.h"

#include <cmath>
#include <cstdio>

#include "QN_TEKRA/data/DatePicture.h"
#include "QN_TEKRA/data/RegionalSettings.h"
#include "QN_TEKRA/data/Text.h"
#include "platform/os/clock.h"

namespace tekra {

// Text forms of SYSDATE::Format, by style:
//
//   style  form                                   5 January 2024   serial 0
//   0      "%02u%02u%4u" month, day, year         01052024         8 blanks
//   1      "%02u%02u%02u" month, day, short year  010524           6 blanks
//   2      "%02u/%02u/%4u"                        01/05/2024       "  /  /    "
//   3      "%02u/%02u/%02u" short year            01/05/24         "  /  /  "
//   4      "%s%u, %u" month name, day, year       January 5, 2024  "  /  /    "
//   5      "%.3s %2u, %u"                         Jan  5, 2024     "  /  /    "
//   6      "%s, %u" month name, year              January , 2024   "  /  /    "
//   7      "%4u%02u%02u" year, month, day         20240105         8 blanks
//   8      empty                                                   "  /  /    "
//   9-27   FormatLocale
//
// The short year is the year less 1800 below serial 18262 (1 January 1900),
// less 1900 below 54787 (1 January 2000) and less 2000 from there on.

namespace {

// Resource ids passed to LoadString in FormatPeriod.
constexpr std::uint32_t kMsgMonthOf = 8010;
constexpr std::uint32_t kMsgWeekOf = 8011;
constexpr std::uint16_t kFirstOf1900 = 18262;
constexpr std::uint16_t kFirstOf2000 = 54787;
// The encoding skips 18627, so the decoding formula reads the serials of
// 1-18 January 1901 as the day after; they are decoded one serial lower.
constexpr std::uint16_t kFirstSkewed = 18628;
constexpr std::uint16_t kLastSkewed = 18645;

// Index 0 is unused so that the month indexes the row directly; row 1 is for leap years.
constexpr unsigned kMonthLengths[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                           {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Each name ends in a blank, which gives style 4 its space before the day and style 6 its "January
// , 2024". Index 0 answers an out-of-range month.
constexpr const char* kMonthNames[13] = {
    "Illegal month ", "January ", "February ",  "March ",   "April ",    "May ",     "June ",
    "July ",          "August ",  "September ", "October ", "November ", "December "};
constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// Rounds toward zero, not down, which matters for the negative quotients in DecodeByFormula and
// FromParts.
long Trunc(double value) {
    return static_cast<long>(std::trunc(value));
}

const char* MonthNameOf(unsigned month) {
    return month >= 1 && month <= 12 ? kMonthNames[month] : kMonthNames[0];
}

// Decodes the encoding built by FromParts. The year comes from the serial first, then b is what
// remains after the year's part is taken away. Values of b above 91 - adjust are shifted up by 1
// in leap years and by 2 otherwise, undoing the month >= 3 correction in FromParts, before month
// and day are split off. A month of 13 rolls into January of the next year.
DateParts DecodeByFormula(std::uint16_t serial) {
    long t = static_cast<long>(serial) + 675348L;
    long year = 1 - Trunc(static_cast<double>(t) / -365.26);
    long b = t - Trunc(static_cast<double>(year) * 365.25 - 395.25);
    long adjust = IsLeapYear(static_cast<unsigned>(year)) ? 1 : 2;
    if (b > 91 - adjust) b += adjust;
    long month = Trunc(static_cast<double>(b) / 30.57);
    long day = b + Trunc(static_cast<double>(month) * -30.57);
    if (month > 12) {
        month = 1;
        ++year;
    }
    return DateParts{static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(month),
                     static_cast<std::uint16_t>(year)};
}

unsigned ShortYear(std::uint16_t serial, unsigned year) {
    if (serial < kFirstOf1900) return year - 1800;
    if (serial < kFirstOf2000) return year - 1900;
    return year - 2000;
}

// The blank form of serial 0 in the fixed styles.
std::string BlankForm(unsigned style) {
    // Style 8, whose dated form is empty, still gets "  /  /    " through the default case.
    switch (style) {
        case 0:
        case 7:
            return std::string(8, ' ');
        case 1:
            return std::string(6, ' ');
        case 3:
            return "  /  /  ";
        default:
            return "  /  /    ";
    }
}

DateParts CurrentDate() {
    DateParts today;
    today.SetToday();
    return today;
}

}  // namespace

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonthOf(unsigned month, unsigned year) {
    if (month < 1 || month > 12) return 0;
    return kMonthLengths[IsLeapYear(year) ? 1 : 0][month];
}

// Carries at most one year: 13 becomes 1 of the next year, but 25 only becomes 13, so callers move
// the month by one between calls, as AddMonths does.
void NormalizeMonthCarry(int& month, int& year) {
    if (month > 12) {
        month -= 12;
        ++year;
    } else if (month < 1) {
        month += 12;
        --year;
    }
}

// ---- DateParts ------------------------------------------------------------

DateParts DateParts::FromSysDate(SYSDATE date) {
    std::uint16_t serial = date.Serial();
    if (serial >= kFirstSkewed && serial <= kLastSkewed) --serial;
    return DecodeByFormula(serial);
}

void DateParts::SetToday() {
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and the +1900.
    std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    day = static_cast<std::uint16_t>(now.tm_mday);
    month = static_cast<std::uint16_t>(now.tm_mon + 1);
    year = static_cast<std::uint16_t>(now.tm_year + 1900);
}

// Reads at most count digits, then skips one following non-digit as a separator. Example: "1/5/24"
// from cursor 0 returns 1 and leaves the cursor at 2. With no digit at the cursor it returns 0 and
// still skips one character.
std::uint16_t DateParts::ReadDigits(std::string_view text, std::size_t& cursor, std::size_t count) {
    unsigned value = 0;
    std::size_t read = 0;
    while (read < count && cursor < text.size() && text[cursor] >= '0' && text[cursor] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[cursor] - '0');
        ++cursor;
        ++read;
    }
    if (cursor < text.size() && !(text[cursor] >= '0' && text[cursor] <= '9')) ++cursor;
    return static_cast<std::uint16_t>(value);
}

// Parsing a date text:
//  1. leading non-digits are skipped; with no digit day, month and year stay 0;
//  2. by the regional date order: 0 month then day, 1 day then month (two
//     digits each), 2 the year (up to 4 digits, fewer when the date separator
//     comes sooner), then month and day;
//  3. a month of 0 is the current month;
//  4. orders 0 and 1: with text left the year is read (up to 4 digits),
//     otherwise it is the current year and parsing ends;
//  5. a year below 100 goes into the current century, or the one before when
//     that passes the two-digit-year limit.
// Day and month are not range-checked.
void DateParts::ParseLocale(std::string_view text) {
    Reset();
    std::size_t cursor = text.find_first_of("0123456789");
    if (cursor == std::string_view::npos) return;
    DateParts today = CurrentDate();
    unsigned order = GetShortDateOrder();
    if (order == 2) {
        // Order 2 lets a short year end at the separator. For "24/01/05" with '/', the separator
        // is found at 2 inside "24/0", so 24 is read and then widened below.
        std::size_t width = 4;
        const char* separator = GetDateSeparator();
        if (separator[0] != '\0') {
            std::size_t at = text.substr(cursor, 4).find(separator[0]);
            if (at != std::string_view::npos) width = at;
        }
        year = ReadDigits(text, cursor, width);
        month = ReadDigits(text, cursor, 2);
        day = ReadDigits(text, cursor, 2);
    } else if (order == 1) {
        day = ReadDigits(text, cursor, 2);
        month = ReadDigits(text, cursor, 2);
    } else {
        month = ReadDigits(text, cursor, 2);
        day = ReadDigits(text, cursor, 2);
    }
    if (month == 0) month = today.month;
    if (order != 2) {
        // With nothing after the day, the year is the current full year, so the function returns
        // and the century step below is skipped.
        if (cursor >= text.size()) {
            year = today.year;
            return;
        }
        year = ReadDigits(text, cursor, 4);
    }
    if (year < 100) {
        // Example with today in 2024: 24 gives 2024, and 45 gives 2045, which drops to 1945 when
        // the limit is 2029.
        unsigned full = today.year / 100 * 100 + year;
        if (full > GetTwoDigitYearMax()) full -= 100;
        year = static_cast<std::uint16_t>(full);
    }
}

// ---- SYSDATE --------------------------------------------------------------

std::uint16_t SYSDATE::FromParts(unsigned day, unsigned month, unsigned year) {
    // A day or month of 0 gives serial 0, the empty date. Years 0-20 become 2000-2020 and 21-99
    // become 1921-1999, a fixed split unlike ParseLocale's regional one.
    if (day == 0 || month == 0) return 0;
    if (year <= 20)
        year += 2000;
    else if (year < 100)
        year += 1900;
    long n = Trunc(month * 30.57) + static_cast<long>(day) -
             Trunc(static_cast<double>(year) * -365.25 + 395.25);
    if (month >= 3) n -= IsLeapYear(year) ? 1 : 2;
    // Only the low 16 bits are kept, so a date outside the range wraps to another serial.
    return static_cast<std::uint16_t>(static_cast<unsigned long>(n - 19988) & 0xFFFFu);
}

std::uint16_t SYSDATE::ParseText(std::string_view text) {
    DateParts parts;
    parts.ParseLocale(text);
    // Text without digits leaves all parts 0 and so yields serial 0.
    return FromParts(parts.day, parts.month, parts.year);
}

SYSDATE& TodayDate() {
    // One object shared by every caller; Today() refreshes it on each call.
    static SYSDATE today;
    return today;
}

SYSDATE SYSDATE::Today() {
    DateParts parts;
    parts.SetToday();
    TodayDate().SetParts(parts);
    return TodayDate();
}

SYSDATE& SYSDATE::AddMonths(int months) {
    if (months == 0) return *this;
    DateParts parts = DateParts::FromSysDate(*this);
    int month = parts.month;
    int year = parts.year;
    // Steps one month at a time so that NormalizeMonthCarry's single carry is enough; a negative
    // count steps back.
    for (int step = months > 0 ? 1 : -1; months != 0; months -= step) {
        month += step;
        NormalizeMonthCarry(month, year);
    }
    unsigned length = DaysInMonthOf(static_cast<unsigned>(month), static_cast<unsigned>(year));
    // The day is clamped to the target month: 31 January 2024 plus one month gives 29 February
    // 2024.
    unsigned day = parts.day >= length ? length : parts.day;
    serial_ = FromParts(day, static_cast<unsigned>(month), static_cast<unsigned>(year));
    return *this;
}

SYSDATE SYSDATE::FirstOfYear() const {
    DateParts parts = DateParts::FromSysDate(*this);
    return SYSDATE(FromParts(1, 1, parts.year));
}

unsigned SYSDATE::DaysInMonth() const {
    DateParts parts = DateParts::FromSysDate(*this);
    return DaysInMonthOf(parts.month, parts.year);
}

bool SYSDATE::IsInLeapYear() const {
    return IsLeapYear(DateParts::FromSysDate(*this).year);
}

String SYSDATE::MonthName() const {
    return String(MonthNameOf(DateParts::FromSysDate(*this).month));
}

String SYSDATE::DayName() const {
    if (serial_ == 0) return String();
    return String(kDayNames[Weekday()]);
}

int SYSDATE::AgeInYears() const {
    if (serial_ == 0) return 0;
    DateParts born = DateParts::FromSysDate(*this);
    DateParts today = CurrentDate();
    int years = static_cast<int>(today.year) - static_cast<int>(born.year);
    // A difference outside 0..200 becomes 99 before the birthday check, which can still lower it
    // to 98. Example: born 10 March 1990, today 5 March 2024 gives 34, less one because the
    // birthday is not yet reached, so 33.
    if (years < 0 || years > 200) years = 99;
    if (today.month < born.month || (today.month == born.month && today.day < born.day)) --years;
    return years;
}

bool SYSDATE::IsMonthsBefore(SYSDATE other, int months) const {
    if (serial_ == 0) return false;
    DateParts moved = DateParts::FromSysDate(other);
    int month = moved.month;
    int year = moved.year;
    // Moves the month of other back by months steps and keeps its day; a count of 0 or less makes
    // other itself the limit. Example: other 15 June 2024 with 3 gives 15 March 2024, and the test
    // is true for dates on or before it.
    for (int i = 0; i < months; ++i) {
        if (--month < 1) {
            month = 12;
            --year;
        }
    }
    SYSDATE limit(FromParts(moved.day, static_cast<unsigned>(month), static_cast<unsigned>(year)));
    return *this <= limit;
}

bool SYSDATE::AnniversaryInRange(SYSDATE from, SYSDATE to) const {
    if (serial_ == 0) return false;
    DateParts start = DateParts::FromSysDate(from);
    DateParts end = DateParts::FromSysDate(to);
    if (end.year < start.year) return false;
    DateParts date = DateParts::FromSysDate(*this);
    // The anniversary takes this date's day and month in the start year. It uses the end year
    // instead when the range spans a year end and the month falls before the start month. Example:
    // the range 1 November 2023 to 31 January 2024 places 10 January 1980 at 10 January 2024 and
    // 15 December 1975 at 15 December 2023, both inside.
    bool overYearEnd = end.month < start.month && start.year < end.year;
    unsigned year = overYearEnd && date.month < start.month ? end.year : start.year;
    SYSDATE anniversary(FromParts(date.day, date.month, year));
    return from <= anniversary && anniversary <= to;
}

std::string SYSDATE::FormatText(unsigned style) const {
    // Locale styles are handled before the serial 0 test because FormatLocaleText builds its own
    // blank form.
    if (style >= 9) return FormatLocaleText(style);
    if (serial_ == 0) return BlankForm(style);
    DateParts d = DateParts::FromSysDate(*this);
    switch (style) {
        case 0:
            return tekra::FormatText("%02u%02u%4u", d.month, d.day, d.year);
        case 1:
            return tekra::FormatText("%02u%02u%02u", d.month, d.day, ShortYear(serial_, d.year));
        case 2:
            return tekra::FormatText("%02u/%02u/%4u", d.month, d.day, d.year);
        case 3:
            return tekra::FormatText("%02u/%02u/%02u", d.month, d.day, ShortYear(serial_, d.year));
        case 4:
            return MonthNameOf(d.month) + tekra::FormatText("%u, %u", d.day, d.year);
        case 5:
            return std::string(MonthNameOf(d.month)).substr(0, 3) +
                   tekra::FormatText(" %2u, %u", d.day, d.year);
        case 6:
            return MonthNameOf(d.month) + tekra::FormatText(", %u", d.year);
        case 7:
            return tekra::FormatText("%4u%02u%02u", d.year, d.month, d.day);
        default:
            // Reached only by style 8, which formats a date as empty text.
            return std::string();
    }
}

// Locale styles: 26 the regional short date ("sShortDate", default
// "M/d/yyyy"), 27 the long date ("sLongDate", default "dddd, MMMM d, yyyy"),
// 9-25 the picture of LocaleFormatId with '/' as the regional separator.
// Serial 0 gives "  /  /  " with the separator's first character.
std::string SYSDATE::FormatLocaleText(unsigned style) const {
    const char* separator = GetDateSeparator();
    if (serial_ == 0) {
        std::string blank = "  /  /  ";
        // A separator of '.' gives "  .  .  "; an empty separator keeps the slashes.
        if (separator[0] != '\0') blank[2] = blank[5] = separator[0];
        return blank;
    }
    DateParts parts = DateParts::FromSysDate(*this);
    if (style == 26 || style == 27) {
        std::string picture;
        if (style == 26)
            GetLocaleValue("sShortDate", picture, 81, "M/d/yyyy");
        else
            GetLocaleValue("sLongDate", picture, 81, "dddd, MMMM d, yyyy");
        // Style 26 and 27 pictures get "/" as the separator argument, while styles 9-25 below get
        // the regional one.
        return FormatDatePicture(picture, parts, Weekday(), "/");
    }
    return FormatDatePicture(DatePictureText(LocaleFormatId(style)), parts, Weekday(), separator);
}

String SYSDATE::Format(unsigned style) const {
    return String(FormatText(style).c_str());
}

String SYSDATE::FormatLocale(unsigned style) const {
    return String(FormatLocaleText(style).c_str());
}

String SYSDATE::FormatPicture(std::string_view picture) const {
    return String(
        FormatDatePicture(picture, DateParts::FromSysDate(*this), Weekday(), GetDateSeparator())
            .c_str());
}

String SYSDATE::FormatPeriod(int mode, SYSDATE& start, SYSDATE& end) const {
    String word;
    // Both out-parameters are overwritten in every mode. In mode 1, start is serial_ less
    // Weekday() and end is six serials later, and the label shows start in style 4.
    if (mode == 1) {
        start = SYSDATE(static_cast<std::uint16_t>(serial_ - Weekday()));
        end = SYSDATE(static_cast<std::uint16_t>(start.Serial() + 6));
        word.LoadString(kMsgWeekOf);
        return word + " " + start.Format(4);
    }
    if (mode == 2) {
        DateParts parts = DateParts::FromSysDate(*this);
        // Mode 2 takes the first and last day of this month, and the label shows start in style 6,
        // the month name and year.
        start = SYSDATE(FromParts(1, parts.month, parts.year));
        end = SYSDATE(FromParts(DaysInMonthOf(parts.month, parts.year), parts.month, parts.year));
        word.LoadString(kMsgMonthOf);
        return word + " " + start.Format(6);
    }
    // Any other mode covers this single day.
    start = end = *this;
    return Format(4);
}

unsigned SYSDATE::LocaleFormatId(unsigned style) {
    unsigned o = GetShortDateOrder();
    unsigned lo = GetLongDateOrder();
    if (o > 2) o = 0;
    if (lo > 2) lo = 0;
    unsigned mz = GetMonthLeadingZero() ? 1 : 0;
    unsigned dz = GetDayLeadingZero() ? 1 : 0;
    unsigned c = GetCenturyFlag() ? 1 : 0;
    // Worked example for style 9 with order 1, month leading zero on, day leading zero off and
    // century on: 1 + 8 + 1 + 0 + 4 = 14. Styles outside 9-25 give 0.
    unsigned byOrder8 = 8 * o;
    switch (style) {
        case 9:
            return 1 + byOrder8 + mz + 2 * dz + 4 * c;
        case 10:
            return 4 + byOrder8 + 4 * c;
        case 11:
            return 4 + byOrder8;
        case 12:
            return (o == 1 ? 29 : 25) + mz + 2 * dz;
        case 13:
            return 33 + byOrder8 + mz + 2 * dz + 4 * c;
        case 14:
            return 33 + byOrder8 + mz + 2 * dz;
        case 15:
            return 36 + byOrder8 + 4 * c;
        case 16:
            return 36 + byOrder8;
        case 17:
            return (o == 1 ? 61 : 57) + mz + 2 * dz;
        case 18:
            return 65 + 4 * lo + dz + 2 * c;
        case 19:
            return 77 + 4 * lo + dz + 2 * c;
        case 20:
            return 89 + 4 * lo + dz + 2 * c;
        case 21:
            return 101 + 4 * lo + dz + 2 * c;
        case 22:
        case 23:
        case 24:
        case 25:
            return 113 + (style - 22);
        default:
            return 0;
    }
}

bool SYSDATE::IsValidText(std::string_view text) {
    DateParts parts;
    parts.ParseLocale(text);
    // All-zero parts arise only from text with no digit, since ParseLocale fills a zero month from
    // today; such empty text counts as valid.
    if (parts.day == 0 && parts.month == 0 && parts.year == 0) return true;
    if (parts.year < 1850 || parts.year > 2029) return false;
    if (parts.month < 1 || parts.month > 12) return false;
    // Example with order 0: "2/30/2024" fails because February 2024 has 29 days, while "2/29/2024"
    // passes.
    return parts.day >= 1 && parts.day <= DaysInMonthOf(parts.month, parts.year);
}

}  // namespace tekra
