#include "QN_TEKRA/data/DatePicture.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "QN_TEKRA/data/SysDate.h"

namespace tekra {

namespace {

constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// Pictures by resource id. Ids 1-24 and 33-56 are numeric dates in three
// orders (month-day-year, day-month-year, year-month-day), eight each:
// +0 no leading zeros, +1 month zero, +2 day zero, +3 both; +4..+7 the same
// with a four-digit year. 1-24 use the regional separator, 33-56 a hyphen.
// 25-32 and 57-64 are month and day without a year (month-day, then
// day-month). 65-112 are long forms in the three long-date orders, four
// each: +0 plain day, +1 day zero, +2 four-digit year, +3 both; 65-76 full
// month name, 77-88 abbreviated month, 89-100 with the weekday, 101-112
// abbreviated weekday and month. 113-116 are month-year and single parts.
constexpr std::array<const char*, 116> kPictures = {
    // 1-8 month-day-year
    "M/d/yy", "MM/d/yy", "M/dd/yy", "MM/dd/yy", "M/d/yyyy", "MM/d/yyyy", "M/dd/yyyy", "MM/dd/yyyy",
    // 9-16 day-month-year
    "d/M/yy", "d/MM/yy", "dd/M/yy", "dd/MM/yy", "d/M/yyyy", "d/MM/yyyy", "dd/M/yyyy", "dd/MM/yyyy",
    // 17-24 year-month-day
    "yy/M/d", "yy/MM/d", "yy/M/dd", "yy/MM/dd", "yyyy/M/d", "yyyy/MM/d", "yyyy/M/dd", "yyyy/MM/dd",
    // 25-28 month-day, 29-32 day-month
    "M/d", "MM/d", "M/dd", "MM/dd", "d/M", "d/MM", "dd/M", "dd/MM",
    // 33-56 as 1-24 with hyphens
    "M-d-yy", "MM-d-yy", "M-dd-yy", "MM-dd-yy", "M-d-yyyy", "MM-d-yyyy", "M-dd-yyyy", "MM-dd-yyyy",
    "d-M-yy", "d-MM-yy", "dd-M-yy", "dd-MM-yy", "d-M-yyyy", "d-MM-yyyy", "dd-M-yyyy", "dd-MM-yyyy",
    "yy-M-d", "yy-MM-d", "yy-M-dd", "yy-MM-dd", "yyyy-M-d", "yyyy-MM-d", "yyyy-M-dd", "yyyy-MM-dd",
    // 57-64 as 25-32 with hyphens
    "M-d", "MM-d", "M-dd", "MM-dd", "d-M", "d-MM", "dd-M", "dd-MM",
    // 65-76 full month name
    "MMMM d, yy", "MMMM dd, yy", "MMMM d, yyyy", "MMMM dd, yyyy", "d MMMM yy", "dd MMMM yy",
    "d MMMM yyyy", "dd MMMM yyyy", "yy MMMM d", "yy MMMM dd", "yyyy MMMM d", "yyyy MMMM dd",
    // 77-88 abbreviated month name
    "MMM d, yy", "MMM dd, yy", "MMM d, yyyy", "MMM dd, yyyy", "d MMM yy", "dd MMM yy", "d MMM yyyy",
    "dd MMM yyyy", "yy MMM d", "yy MMM dd", "yyyy MMM d", "yyyy MMM dd",
    // 89-100 weekday and full month name
    "dddd, MMMM d, yy", "dddd, MMMM dd, yy", "dddd, MMMM d, yyyy", "dddd, MMMM dd, yyyy",
    "dddd, d MMMM yy", "dddd, dd MMMM yy", "dddd, d MMMM yyyy", "dddd, dd MMMM yyyy",
    "yy MMMM d, dddd", "yy MMMM dd, dddd", "yyyy MMMM d, dddd", "yyyy MMMM dd, dddd",
    // 101-112 abbreviated weekday and month name
    "ddd, MMM d, yy", "ddd, MMM dd, yy", "ddd, MMM d, yyyy", "ddd, MMM dd, yyyy", "ddd, d MMM yy",
    "ddd, dd MMM yy", "ddd, d MMM yyyy", "ddd, dd MMM yyyy", "yy MMM d, ddd", "yy MMM dd, ddd",
    "yyyy MMM d, ddd", "yyyy MMM dd, ddd",
    // 113-116
    "MMMM yyyy", "MMM yyyy", "MMMM", "dddd"};

std::size_t RunLength(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] == text[at]) ++end;
    return end - at;
}

std::string Number(unsigned value, bool twoDigits) {
    char text[16];
    std::snprintf(text, sizeof text, twoDigits ? "%02u" : "%u", value);
    return text;
}

std::string NameText(const char* name, std::size_t run) {
    return run == 3 ? std::string(name, 3) : std::string(name);
}

std::string DayPart(const DateParts& date, unsigned weekday, std::size_t run) {
    if (run <= 2) return Number(date.day, run == 2);
    return NameText(kDayNames[weekday % 7], run);
}

std::string MonthPart(const DateParts& date, std::size_t run) {
    if (run <= 2) return Number(date.month, run == 2);
    if (date.month < 1 || date.month > 12) return std::string();
    return NameText(kMonthNames[date.month - 1], run);
}

std::string YearPart(const DateParts& date, std::size_t run) {
    if (run <= 2) return Number(date.year % 100, run == 2);
    return Number(date.year, false);
}

}  // namespace

std::string FormatDatePicture(std::string_view picture, const DateParts& date, unsigned weekday,
                              std::string_view separator) {
    std::string out;
    std::size_t at = 0;
    while (at < picture.size()) {
        char ch = picture[at];
        if (ch == '\'') {
            ++at;
            while (at < picture.size()) {
                if (picture[at] == '\'') {
                    if (at + 1 < picture.size() && picture[at + 1] == '\'') {
                        out += '\'';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                out += picture[at++];
            }
            continue;
        }
        std::size_t run = RunLength(picture, at);
        switch (ch) {
            case 'd':
                out += DayPart(date, weekday, std::min<std::size_t>(run, 4));
                break;
            case 'M':
                out += MonthPart(date, std::min<std::size_t>(run, 4));
                break;
            case 'y':
                out += YearPart(date, run);
                break;
            case '/':
                for (std::size_t i = 0; i < run; ++i) out += separator;
                break;
            default:
                out.append(run, ch);
                break;
        }
        at += run;
    }
    return out;
}

std::string_view DatePictureText(unsigned id) {
    if (id < 1 || id > kPictures.size()) return std::string_view();
    return kPictures[id - 1];
}

}  // namespace tekra
