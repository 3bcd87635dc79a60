/*
 * Implements the system clock, the fake clock's list of timed waits, and ClockDeadline, which ties
 * one poll-based wait to whichever clock is active, plus local-time helpers. A ClockDeadline reads
 * the active clock once when it is built. On a FakeClock it makes a nonblocking eventfd and
 * registers itself in the fake's list under the fake's mutex, and it unregisters in its
 * destructor, so that clock must outlive every deadline made on it. Advance moves both times and
 * writes to each registered eventfd, so a poll on WakeFd returns and the waiter checks Expired
 * again. Register notifies `changed_`, which lets WaitUntilAwaited see a new waiter.
 */
#include "platform/os/clock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <thread>

namespace platform {

namespace {
// The replacing clock; null makes ActiveClock fall back to the system clock. Atomic, so SetClock
// and readers on other threads need no lock for the pointer.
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
    // Zero or negative requests return at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t ThreadCpuMicros() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
    // For example, 2 s and 500000 ns give 2000500 µs; anything below a microsecond is dropped.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void FakeClock::Advance(std::int64_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    steady_ += ms;
    // Wall time moves only by the whole seconds of each call: Advance(1500) adds 1 second, while
    // two Advance(500) calls add none.
    now_ += static_cast<std::time_t>(ms / 1000);
    // Woken under the mutex, so no deadline can unregister and close its descriptor while it is
    // being written.
    for (ClockDeadline* wait : waits_) wait->Wake();
}

std::vector<std::int64_t> FakeClock::AwaitedDeadlines() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::int64_t> deadlines;
    for (const ClockDeadline* wait : waits_) deadlines.push_back(wait->Deadline());
    return deadlines;
}

bool FakeClock::WaitUntilAwaited(std::int64_t deadline, int realLimitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked again on each notify from Register and on spurious wake-ups, and
    // wait_for returns its last value.
    return changed_.wait_for(lock, std::chrono::milliseconds(realLimitMs), [&] {
        return std::any_of(waits_.begin(), waits_.end(),
                           [&](const ClockDeadline* wait) { return wait->Deadline() == deadline; });
    });
}

void FakeClock::Register(ClockDeadline* wait) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waits_.push_back(wait);
    }
    // Notified after the lock is released, so a woken WaitUntilAwaited can take the mutex at once.
    changed_.notify_all();
}

void FakeClock::Unregister(ClockDeadline* wait) {
    std::lock_guard<std::mutex> lock(mutex_);
    // No notify here: WaitUntilAwaited only looks for a deadline appearing.
    std::erase(waits_, wait);
}

ClockDeadline::ClockDeadline(std::int64_t timeoutMs) : clock_(ActiveClock()) {
    // The clock is fixed here, so a later SetClock does not move this deadline. With timeoutMs 250
    // at SteadyMs 1000, the deadline is 1250.
    fake_ = dynamic_cast<FakeClock*>(&clock_);
    if (timeoutMs >= 0) deadline_ = clock_.SteadyMs() + timeoutMs;
    if (fake_ != nullptr) {
        // If eventfd fails, wakeFd_ stays -1, which Wake and Drain skip.
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        fake_->Register(this);
    }
}

ClockDeadline::~ClockDeadline() {
    if (fake_ != nullptr) fake_->Unregister(this);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool ClockDeadline::Expired() const {
    // The test is >=, so a deadline of 1250 has expired when SteadyMs reads 1250.
    return deadline_ >= 0 && clock_.SteadyMs() >= deadline_;
}

int ClockDeadline::PollTimeoutMs() const {
    if (deadline_ < 0) return -1;
    const std::int64_t left = deadline_ - clock_.SteadyMs();
    if (left <= 0) return 0;
    // Fake time moves only through Advance, which makes WakeFd readable, so the poll waits on that
    // descriptor rather than on real time.
    if (fake_ != nullptr) return -1;
    // Clamped because poll takes an int: 3000000000 ms left gives INT_MAX, and the time left is
    // computed again after the poll returns.
    return static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
}

void ClockDeadline::Drain() {
    std::uint64_t count = 0;
    // One read of the nonblocking eventfd clears every Wake counted so far; with none pending it
    // returns at once.
    if (wakeFd_ >= 0) (void)!::read(wakeFd_, &count, sizeof count);
}

void ClockDeadline::Wake() {
    const std::uint64_t one = 1;
    // Each write adds 1 to the eventfd counter, which stays readable until Drain.
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

Clock& ActiveClock() {
    // Never deleted, so the returned reference stays valid even during static destruction.
    static SystemClock* system = new SystemClock;  // lives to process end
    Clock* clock = g_clock.load();
    return clock ? *clock : *system;
}

// The caller keeps ownership; the clock must outlive every reference ActiveClock returns and every
// ClockDeadline built on it.
void SetClock(Clock* clock) {
    g_clock.store(clock);
}

std::tm LocalTime(std::time_t when) {
    std::tm result{};
    // If localtime_r fails, the result stays zeroed.
    localtime_r(&when, &result);
    return result;
}

std::string AsctimeText(const std::tm& when) {
    static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // An out-of-range weekday or month falls back to index 0 instead of reading past the tables.
    int day = when.tm_wday >= 0 && when.tm_wday < 7 ? when.tm_wday : 0;
    int month = when.tm_mon >= 0 && when.tm_mon < 12 ? when.tm_mon : 0;
    // %3d pads the day to width 3, so tm_mday 5 gives "Jan  5"; %.2d turns hour 9 into "09".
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
    // -1 lets mktime decide whether daylight saving applies to that local time.
    parts.tm_isdst = -1;
    // mktime normalizes out-of-range parts: month 13 becomes January of the next year.
    return std::mktime(&parts);
}

std::uint32_t TickCountMs() {
    // The cast keeps the low 32 bits, so a steady time of 2^32 + 5 ms reads as 5.
    return static_cast<std::uint32_t>(ActiveClock().SteadyMs());
}

}  // namespace platform
