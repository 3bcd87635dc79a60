#include "QN_TEKRA/data/TimeOfDay.h"

#include <cctype>
#include <cstdio>

#include "platform/os/clock.h"

namespace tekra {

namespace {

int g_unitsPerHour = 0;

bool SlotsUsable() {
    return g_unitsPerHour >= 1 && g_unitsPerHour <= 60;
}

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

}  // namespace

int Time::Minutes() const {
    return hhmm_ % 100 + (hhmm_ / 100) * 60;
}

int Time::MinutesSince(Time other) const {
    int difference = Minutes() - other.Minutes();
    return difference < 0 ? 0 : difference;
}

int Time::MinutesUntilNow() const {
    return Now().MinutesSince(*this);
}

String Time::Format(int flag) const {
    int hour = hhmm_ / 100;
    int shown = hour > 12 ? hour - 12 : (hour == 0 ? 12 : hour);
    char suffix = hour < 12 ? 'a' : 'p';
    char text[32];
    std::snprintf(text, sizeof text, flag == 0 ? "%2d:%02d%c" : "%2d%02d%c", shown, hhmm_ % 100,
                  suffix);
    return String(text);
}

// Reading a time text (at most 11 characters are looked at):
//  - leading blanks count as '0';
//  - the first 'a' or 'p' (either case) is the day-half and ends the text;
//  - from the first digit the hour is one digit when that digit is 3 or more,
//    else up to two; non-digits are skipped; the minutes are the next digit
//    times 10 plus a following digit if there is one ("9:5" is 9:50);
//  - hour 24 is midnight; 12 with 'a' is midnight; hours 1-12 without a
//    day-half are a.m. for 8-11 and p.m. otherwise; 13-23 are p.m.; above 24
//    is invalid, as are minutes above 59.
std::uint16_t Time::ParseText(std::string_view input) {
    std::string text(input.substr(0, 11));
    for (char& ch : text) {
        if (ch != ' ') break;
        ch = '0';
    }
    char half = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (lower == 'a' || lower == 'p') {
            half = lower;
            text.resize(i);
            break;
        }
    }
    std::size_t at = 0;
    while (at < text.size() && !IsDigit(text[at])) ++at;
    int hour = 0;
    if (at < text.size()) {
        hour = text[at++] - '0';
        if (hour < 3 && at < text.size() && IsDigit(text[at]))
            hour = hour * 10 + (text[at++] - '0');
    }
    while (at < text.size() && !IsDigit(text[at])) ++at;
    int minutes = 0;
    if (at < text.size()) {
        minutes = (text[at++] - '0') * 10;
        if (at < text.size() && IsDigit(text[at])) minutes += text[at] - '0';
    }

    bool pm = half == 'p';
    if (hour == 24) {
        hour = 0;
        pm = false;
    } else if (hour >= 1 && hour <= 12) {
        if (hour == 12 && half == 'a') hour = 0;
        if (half == 0) pm = !(hour >= 8 && hour <= 11);
    } else if (hour > 12 && hour < 24) {
        hour -= 12;
        pm = true;
    } else if (hour > 24) {
        return kInvalid;
    }
    if (minutes > 59) return kInvalid;
    int value = hour * 100 + minutes;
    if (pm && hour < 12) value += 1200;
    return static_cast<std::uint16_t>(value);
}

bool IsValidTimeText(std::string_view text) {
    std::uint16_t value = Time::ParseText(text);
    return value < 2400 && value % 100 < 60;
}

Time Time::Now() {
    std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    return Time(static_cast<std::uint16_t>(now.tm_hour * 100 + now.tm_min));
}

int Time::SlotIndex() const {
    if (!SlotsUsable()) return 0;
    return Minutes() / (60 / g_unitsPerHour);
}

std::uint16_t Time::FromSlotIndex(int index) {
    if (!SlotsUsable() || index < 0) return 0;
    int slot = 60 / g_unitsPerHour;
    return static_cast<std::uint16_t>((index % g_unitsPerHour) * slot +
                                      (index / g_unitsPerHour) * 100);
}

void Time::RoundToSlot() {
    if (!SlotsUsable()) {
        hhmm_ = 0;
        return;
    }
    int slot = 60 / g_unitsPerHour;
    int minute = hhmm_ % 100;
    hhmm_ = static_cast<std::uint16_t>(hhmm_ - minute + minute / slot * slot);
}

void Time::SetNowSlot() {
    SetNow();
    RoundToSlot();
}

void SetSlotUnitsPerHour(int unitsPerHour) {
    g_unitsPerHour = unitsPerHour;
}

int SlotUnitsPerHour() {
    return g_unitsPerHour;
}

}  // namespace tekra
