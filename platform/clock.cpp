/*
 * Implements the replaceable clock: the real clock's time, steady milliseconds and sleep, and a
 * global pointer that `ActiveClock` reads and `SetClock` swaps. It also holds local-time helpers
 * built on the C library.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace platform {

namespace {
// Atomic, so that a clock set on one thread and read on another does not race.
std::atomic<Clock*> g_clock{nullptr};
}

std::time_t SystemClock::Now() {
    return std::time(nullptr);
}

std::int64_t SystemClock::SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepMs(std::int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Clock& ActiveClock() {
    // Never deleted, so the reference stays valid even in destructors that run at process exit.
    static SystemClock* system = new SystemClock;  // lives to process end
    Clock* clock = g_clock.load();
    return clock ? *clock : *system;
}

void SetClock(Clock* clock) {
    g_clock.store(clock);
}

std::tm LocalTime(std::time_t when) {
    std::tm result{};
    localtime_r(&when, &result);
    return result;
}

std::string AsctimeText(const std::tm& when) {
    static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // A weekday or month out of range falls back to index 0 instead of reading past the tables.
    int day = when.tm_wday >= 0 && when.tm_wday < 7 ? when.tm_wday : 0;
    int month = when.tm_mon >= 0 && when.tm_mon < 12 ? when.tm_mon : 0;
    // For example, Wednesday 1 January 2025 at 9:30:05 gives "Wed Jan  1 09:30:05 2025\n".
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[day], kMonths[month],
                  when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, 1900 + when.tm_year);
    return text;
}

std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // -1 lets `mktime` decide whether daylight saving applies on that date.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

}  // namespace platform
