#pragma once
// Serial dates as the data files store them.
//
// A SYSDATE is an unsigned 16-bit day number: serial 1 is 2 January 1850 and
// 65535 is 5 June 2029; 0 means "no date". The encoding arithmetic (its
// constants, truncation toward zero and 16-bit wrap) is part of the stored
// format and must not change:
//
//   n      = trunc(m * 30.57) + d + trunc(365.25 * y - 395.25)
//            - (m >= 3 ? (leap(y) ? 1 : 2) : 0)
//   serial = (n - 19988) mod 65536
//
// It counts 1900 as 366 days, so no date encodes to 18627. Two-digit years
// 0-20 are 2000-2020 and 21-99 are 1921-1999.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "QN_TEKRA/data/String.h"

namespace tekra {

class SYSDATE;

// A decoded date: day, month and four-digit year.
struct DateParts {
    std::uint16_t day = 0;
    std::uint16_t month = 0;
    std::uint16_t year = 0;

    void Reset() { day = month = year = 0; }
    // The date of `date`; serial 0 gives 1 January 1850.
    static DateParts FromSysDate(SYSDATE date);
    void AssignFromSysDate(SYSDATE date);
    // Reads a date text by the regional date order (see SysDate.cpp); a text
    // with no digit leaves day, month and year 0.
    void ParseLocale(std::string_view text);
    // Reads up to `count` digits at `cursor` and skips one non-digit after
    // them; returns the number read (0 for none).
    static std::uint16_t ReadDigits(std::string_view text, std::size_t& cursor, std::size_t count);
    // Today's local date from the active clock.
    void SetToday();
};

bool IsLeapYear(unsigned year);
// Days of `month` (1-12) in `year`; 0 for another month.
unsigned DaysInMonthOf(unsigned month, unsigned year);
// Brings a month above 12 or below 1 back by 12, moving the year by one.
void NormalizeMonthCarry(int& month, int& year);

class SYSDATE {
  public:
    SYSDATE() = default;
    explicit SYSDATE(std::uint16_t serial) : serial_(serial) {}

    std::uint16_t Serial() const { return serial_; }
    bool IsEmpty() const { return serial_ == 0; }
    auto operator<=>(const SYSDATE&) const = default;

    void Clear() { serial_ = 0; }
    void SetSerial(std::uint16_t serial) { serial_ = serial; }
    void SetMDY(unsigned month, unsigned day, unsigned year) {
        serial_ = FromParts(day, month, year);
    }
    void SetParts(const DateParts& parts) {
        serial_ = FromParts(parts.day, parts.month, parts.year);
    }
    // The date a text names by the regional date order; 0 when it has no digit.
    void SetFromText(std::string_view text) { serial_ = ParseText(text); }
    static std::uint16_t ParseText(std::string_view text);
    // The serial of a day, month and year (rules above); 0 when d or m is 0.
    static std::uint16_t FromParts(unsigned day, unsigned month, unsigned year);

    // Today's local date; also refreshes the global today date.
    static SYSDATE Today();

    // 0 Sunday to 6 Saturday: (serial + 1) mod 7, right from 1 January 1901.
    unsigned Weekday() const { return (serial_ + 1u) % 7u; }
    // Moves the date by `months`, keeping the day within the new month.
    SYSDATE& AddMonths(int months);
    SYSDATE FirstOfYear() const;
    unsigned DaysInMonth() const;
    bool IsInLeapYear() const;
    // "January " ... "December " (one trailing blank).
    String MonthName() const;
    // "Sunday" ... "Saturday"; empty for serial 0.
    String DayName() const;
    // Whole years from the date to today; 0 for serial 0.
    int AgeInYears() const;
    // True when this date is on or before `other` moved back `months` months;
    // false for serial 0.
    bool IsMonthsBefore(SYSDATE other, int months) const;
    // True when the date's anniversary falls in [from, to]; false for serial 0.
    bool AnniversaryInRange(SYSDATE from, SYSDATE to) const;

    // Fixed styles 0-8 and locale styles 9-27 (see SysDate.cpp).
    String Format(unsigned style) const;
    String FormatLocale(unsigned style) const;
    // The date by a caller's picture ('/' stands for the date separator).
    String FormatPicture(std::string_view picture) const;
    // Mode 1: the week (Sunday to Saturday) as message 8011, a blank and its
    // Sunday in style 4; mode 2: the month as message 8010, a blank and its
    // first day in style 6; any other mode: the date alone in style 4. The
    // first and last day of the period go to `start` and `end`.
    String FormatPeriod(int mode, SYSDATE& start, SYSDATE& end) const;
    // The resource id of the picture of locale style 9-25; 0 for another.
    static unsigned LocaleFormatId(unsigned style);
    // True when a date text reads as a real date of 1850-2029, or as no date.
    static bool IsValidText(std::string_view text);

  private:
    std::string FormatText(unsigned style) const;
    std::string FormatLocaleText(unsigned style) const;

    std::uint16_t serial_ = 0;
};

inline void DateParts::AssignFromSysDate(SYSDATE date) {
    *this = FromSysDate(date);
}

// The global today date, as SYSDATE::Today last set it.
SYSDATE& TodayDate();

}  // namespace tekra
