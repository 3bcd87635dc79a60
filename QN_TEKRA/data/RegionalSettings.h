#pragma once
// The workstation's regional settings, read once on the first getter call and
// kept for the life of the process.
//
// Each value is asked of the user's regional values, then of the system's,
// and keeps the default of the table in RegionalSettings.cpp when neither has
// it. Texts are cut to their widths (date and time separators, currency
// symbol and money separators 3 characters, day-half designators 11).
#include <cstddef>
#include <cstdint>
#include <string>

namespace tekra {

struct RegionalSettings {
    std::uint16_t shortDateOrder = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    std::uint16_t longDateOrder = 0;   // same coding
    std::uint16_t dayLeadingZero = 0;
    std::uint16_t monthLeadingZero = 0;
    std::uint16_t centuryFlag = 1;
    std::string dateSeparator = "/";
    std::uint16_t twoDigitYearMax = 2080;
    std::uint16_t timeFormat24 = 0;
    std::string timeSeparator = ":";
    std::uint16_t hourLeadingZero = 0;
    std::string morningDesignator = "am";
    std::string afternoonDesignator = "pm";
    std::int32_t currencyFormat = 0;
    std::int32_t negativeCurrencyFormat = 0;
    std::int32_t currencyDigits = 2;
    std::string currencySymbol = "$";
    std::string moneyDecimalSeparator = ".";
    std::string moneyThousandsSeparator = ",";
    std::string moneyGrouping = "3:0";
};

// The cached settings, loaded on first use.
const RegionalSettings& CurrentRegionalSettings();
// Forgets the cache so that the next getter reads the values again (for a
// changed configuration; nothing in the library calls it).
void ReloadRegionalSettings();

// Copies `fallback` (cut to size - 1 characters) into `value`, then asks the
// user's and then the system's value of `item`. Returns the character count
// with the terminator of the value found, or 0 when neither has one (the
// fallback then stands).
int GetLocaleValue(const char* item, std::string& value, std::size_t size, const char* fallback);

// The two-digit-year limit of the user's calendar: the value named by the
// calendar type (item "iCalendarType", default "1") under
// "Calendars\TwoDigitYearMax"; 2080 when it is missing.
std::uint16_t ReadTwoDigitYearMax();

std::uint16_t GetShortDateOrder();
std::uint16_t GetLongDateOrder();
std::uint16_t GetDayLeadingZero();
std::uint16_t GetMonthLeadingZero();
std::uint16_t GetCenturyFlag();
const char* GetDateSeparator();
std::uint16_t GetTwoDigitYearMax();
std::uint16_t GetTimeFormat24();
std::uint16_t GetHourLeadingZero();
const char* GetTimeSeparator();
const char* GetMorningDesignator();
const char* GetAfternoonDesignator();
std::int32_t GetCurrencyFormat();
std::int32_t GetNegativeCurrencyFormat();
std::int32_t GetCurrencyDigits();
char GetCurrencySymbol();           // first character
char GetMoneyDecimalSeparator();    // first character
char GetMoneyThousandsSeparator();  // first character
std::int32_t GetMoneyGrouping();    // the number at the start of the grouping text

}  // namespace tekra
