#pragma once
// Wall-clock and steady time, behind one replaceable clock so that tests can
// fix "now" and drive time-outs without waiting.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since the epoch.
    virtual std::time_t Now() = 0;
    // Milliseconds of a monotonic clock (64-bit, never wraps).
    virtual std::int64_t SteadyMs() = 0;
    // Sleeps the caller; a fake clock may advance instead.
    virtual void SleepMs(std::int64_t ms) = 0;
};

class SystemClock : public Clock {
  public:
    std::time_t Now() override;
    std::int64_t SteadyMs() override;
    void SleepMs(std::int64_t ms) override;
};

class ClockDeadline;

// A clock that moves only when told to; `SleepMs` advances it. Timed waits
// on it (ClockDeadline) end only as `Advance` passes their deadlines, which
// it wakes; a test sees which deadlines are awaited.
class FakeClock : public Clock {
  public:
    explicit FakeClock(std::time_t now = 0, std::int64_t steadyMs = 0)
        : now_(now), steady_(steadyMs) {}
    // Copies take the time only (no waits).
    FakeClock(const FakeClock& other)
        : Clock(), now_(other.now_.load()), steady_(other.steady_.load()) {}
    FakeClock& operator=(const FakeClock& other) {
        now_ = other.now_.load();
        steady_ = other.steady_.load();
        return *this;
    }
    std::time_t Now() override { return now_; }
    std::int64_t SteadyMs() override { return steady_; }
    void SleepMs(std::int64_t ms) override { Advance(ms); }
    void Set(std::time_t now) { now_ = now; }
    // Moves the clock on and wakes every timed wait.
    void Advance(std::int64_t ms);

    // The deadlines (SteadyMs) of the timed waits now waiting.
    std::vector<std::int64_t> AwaitedDeadlines();
    // Blocks the caller (in real time, at most `realLimitMs`) until some
    // thread waits for `deadline`; false when none did in time.
    bool WaitUntilAwaited(std::int64_t deadline, int realLimitMs = 5000);

  private:
    friend class ClockDeadline;
    void Register(ClockDeadline* wait);
    void Unregister(ClockDeadline* wait);

    std::atomic<std::time_t> now_;
    std::atomic<std::int64_t> steady_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ClockDeadline*> waits_;
};

// One timed wait on the active clock, for use with poll(): the deadline is
// `timeoutMs` from now (negative: none). With the system clock the poll
// waits for the time left; with a fake clock it waits without limit on
// WakeFd, which each Advance makes readable.
class ClockDeadline {
  public:
    explicit ClockDeadline(std::int64_t timeoutMs);
    ~ClockDeadline();
    ClockDeadline(const ClockDeadline&) = delete;
    ClockDeadline& operator=(const ClockDeadline&) = delete;

    bool Expired() const;
    // The poll time-out for the time left: -1 (no limit) without a deadline
    // or with a fake clock; 0 once expired.
    int PollTimeoutMs() const;
    // Readable when a fake clock moved (-1 with the system clock); Drain
    // takes the wake-up.
    int WakeFd() const { return wakeFd_; }
    void Drain();
    std::int64_t Deadline() const { return deadline_; }

  private:
    friend class FakeClock;
    void Wake();

    Clock& clock_;
    FakeClock* fake_ = nullptr;
    std::int64_t deadline_ = -1;  // SteadyMs; -1: none
    int wakeFd_ = -1;
};

// The active clock (the system clock unless replaced; null restores it).
Clock& ActiveClock();
void SetClock(Clock* clock);

// Microseconds the calling thread has run on a processor (its CPU time, not
// the time it waited for one): what a step costs whatever the machine's
// load. 0 when the system cannot say.
std::int64_t ThreadCpuMicros();

// The millisecond tick of the active clock's steady time, cut to 32 bits
// as the desktop's tick count is (it wraps after 49.7 days).
std::uint32_t TickCountMs();

// Local broken-down time of `when` (localtime_r).
std::tm LocalTime(std::time_t when);
// The C library's asctime text: "Www Mmm dd hh:mm:ss yyyy\n".
std::string AsctimeText(const std::tm& when);
// Local time from parts (mktime); -1 when it cannot be represented.
std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace platform
