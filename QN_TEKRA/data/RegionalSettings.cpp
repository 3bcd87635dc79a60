/*
 * Reads the regional settings once into a cached RegionalSettings and serves each value through a
 * getter. Each value is looked up in the user's settings, then the system's, and otherwise falls
 * back to a fixed default, all cut to the field's buffer size. The cache loads on the first getter
 * call. ReloadRegionalSettings only drops the cache, so the next getter reads every setting again.
 * Numeric settings are parsed with strtol.
 */
#include "QN_TEKRA/data/RegionalSettings.h"

#include <cstdlib>

#include "platform/os/regional.h"

namespace tekra {

namespace {

// These buffer sizes count the NUL, so each text keeps one character fewer than its size. Numbers
// are read as text of at most 7 characters.
constexpr std::size_t kNumberSize = 8;
constexpr std::size_t kShortTextSize = 4;    // 3 characters
constexpr std::size_t kDesignatorSize = 12;  // 11 characters
constexpr std::size_t kGroupingSize = 32;
constexpr std::size_t kYearLimitSize = 101;   // 100 characters
constexpr std::size_t kCalendarTypeSize = 3;  // 2 characters

RegionalSettings g_settings;
bool g_loaded = false;

std::string Cut(std::string text, std::size_t size) {
    // A size of 0 keeps nothing instead of computing size - 1.
    if (size == 0) return std::string();
    if (text.size() > size - 1) text.resize(size - 1);
    return text;
}

long NumberOf(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

template <class T>
void ReadNumber(const char* item, const char* fallback, T& field) {
    std::string value;
    GetLocaleValue(item, value, kNumberSize, fallback);
    // A setting that is found but empty, or has no leading digits, parses as 0 rather than as its
    // fallback.
    field = static_cast<T>(NumberOf(value));
}

void ReadText(const char* item, const char* fallback, std::size_t size, std::string& field) {
    GetLocaleValue(item, field, size, fallback);
}

// One entry a field, in the order the settings are read.
void Load(RegionalSettings& s) {
    ReadNumber("iDate", "0", s.shortDateOrder);
    ReadNumber("iLDate", "0", s.longDateOrder);
    ReadNumber("iDayLZero", "0", s.dayLeadingZero);
    ReadNumber("iMonLZero", "0", s.monthLeadingZero);
    ReadNumber("iCentury", "1", s.centuryFlag);
    ReadText("sDate", "/", kShortTextSize, s.dateSeparator);
    s.twoDigitYearMax = ReadTwoDigitYearMax();
    ReadNumber("iTime", "0", s.timeFormat24);
    ReadText("sTime", ":", kShortTextSize, s.timeSeparator);
    ReadNumber("iTLZero", "0", s.hourLeadingZero);
    ReadText("s1159", "am", kDesignatorSize, s.morningDesignator);
    ReadText("s2359", "pm", kDesignatorSize, s.afternoonDesignator);
    ReadNumber("iCurrency", "0", s.currencyFormat);
    ReadNumber("iNegCurr", "0", s.negativeCurrencyFormat);
    ReadNumber("iCurrDigits", "2", s.currencyDigits);
    ReadText("sCurrency", "$", kShortTextSize, s.currencySymbol);
    ReadText("sMonDecimalSep", ".", kShortTextSize, s.moneyDecimalSeparator);
    ReadText("sMonThousandSep", ",", kShortTextSize, s.moneyThousandsSeparator);
    ReadText("sMonGrouping", "3:0", kGroupingSize, s.moneyGrouping);
}

char FirstOf(const std::string& text) {
    return text.empty() ? '\0' : text[0];
}

}  // namespace

int GetLocaleValue(const char* item, std::string& value, std::size_t size, const char* fallback) {
    // The fallback is stored first, so `value` holds it whenever the lookup fails or size is 0.
    value = Cut(fallback ? fallback : "", size);
    std::optional<std::string> found = platform::UserRegionalValue("", item);
    if (!found) found = platform::SystemRegionalValue("", item);
    // Returns 0 when the fallback stands. Otherwise it returns the kept length plus one for the
    // NUL. For example, a found "dd/MM" with size 4 keeps "dd/" and returns 4.
    if (!found || size == 0) return 0;
    value = Cut(*found, size);
    return static_cast<int>(value.size() + 1);
}

std::uint16_t ReadTwoDigitYearMax() {
    std::string calendar;
    // The calendar type, "1" by default and at most 2 characters, is the value name read under the
    // two-digit-year key.
    GetLocaleValue("iCalendarType", calendar, kCalendarTypeSize, "1");
    std::optional<std::string> limit =
        platform::UserRegionalValue("Calendars\\TwoDigitYearMax", calendar);
    // Only the user's settings are consulted here. Without a value the limit is 2080, and a found
    // value is cut to 100 characters before parsing.
    std::string text = limit ? Cut(*limit, kYearLimitSize) : std::string("2080");
    return static_cast<std::uint16_t>(NumberOf(text));
}

const RegionalSettings& CurrentRegionalSettings() {
    if (!g_loaded) {
        // Loading into a local object means g_loaded turns true only after every setting has been
        // read.
        RegionalSettings fresh;
        Load(fresh);
        g_settings = fresh;
        g_loaded = true;
    }
    return g_settings;
}

void ReloadRegionalSettings() {
    // The text getters return pointers into the cached strings, and the next load reassigns those
    // strings.
    g_loaded = false;
}

std::uint16_t GetShortDateOrder() {
    return CurrentRegionalSettings().shortDateOrder;
}
std::uint16_t GetLongDateOrder() {
    return CurrentRegionalSettings().longDateOrder;
}
std::uint16_t GetDayLeadingZero() {
    return CurrentRegionalSettings().dayLeadingZero;
}
std::uint16_t GetMonthLeadingZero() {
    return CurrentRegionalSettings().monthLeadingZero;
}
std::uint16_t GetCenturyFlag() {
    return CurrentRegionalSettings().centuryFlag;
}
const char* GetDateSeparator() {
    return CurrentRegionalSettings().dateSeparator.c_str();
}
std::uint16_t GetTwoDigitYearMax() {
    return CurrentRegionalSettings().twoDigitYearMax;
}
std::uint16_t GetTimeFormat24() {
    return CurrentRegionalSettings().timeFormat24;
}
std::uint16_t GetHourLeadingZero() {
    return CurrentRegionalSettings().hourLeadingZero;
}
const char* GetTimeSeparator() {
    return CurrentRegionalSettings().timeSeparator.c_str();
}
const char* GetMorningDesignator() {
    return CurrentRegionalSettings().morningDesignator.c_str();
}
const char* GetAfternoonDesignator() {
    return CurrentRegionalSettings().afternoonDesignator.c_str();
}
std::int32_t GetCurrencyFormat() {
    return CurrentRegionalSettings().currencyFormat;
}
std::int32_t GetNegativeCurrencyFormat() {
    return CurrentRegionalSettings().negativeCurrencyFormat;
}
std::int32_t GetCurrencyDigits() {
    return CurrentRegionalSettings().currencyDigits;
}
// These getters return only the first character of their text. An empty text gives NUL.
char GetCurrencySymbol() {
    return FirstOf(CurrentRegionalSettings().currencySymbol);
}
char GetMoneyDecimalSeparator() {
    return FirstOf(CurrentRegionalSettings().moneyDecimalSeparator);
}
char GetMoneyThousandsSeparator() {
    return FirstOf(CurrentRegionalSettings().moneyThousandsSeparator);
}
std::int32_t GetMoneyGrouping() {
    const std::string& grouping = CurrentRegionalSettings().moneyGrouping;
    // strtol reads only the leading number, so "3:0" gives 3. An empty text gives 3 without
    // parsing, and text without a leading digit gives 0.
    return grouping.empty() ? 3 : static_cast<std::int32_t>(NumberOf(grouping));
}

}  // namespace tekra
