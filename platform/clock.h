#pragma once
// Wall-clock and steady time, behind one replaceable clock so that tests can
// fix "now" and drive time-outs without waiting.
#include <cstdint>
#include <ctime>
#include <string>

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

// A clock that moves only when told to; `SleepMs` advances it.
class FakeClock : public Clock {
  public:
    explicit FakeClock(std::time_t now = 0, std::int64_t steadyMs = 0)
        : now_(now), steady_(steadyMs) {}
    std::time_t Now() override { return now_; }
    std::int64_t SteadyMs() override { return steady_; }
    void SleepMs(std::int64_t ms) override { Advance(ms); }
    void Set(std::time_t now) { now_ = now; }
    void Advance(std::int64_t ms) {
        steady_ += ms;
        now_ += static_cast<std::time_t>(ms / 1000);
    }

  private:
    std::time_t now_;
    std::int64_t steady_;
};

// The active clock (the system clock unless replaced; null restores it).
Clock& ActiveClock();
void SetClock(Clock* clock);

// Local broken-down time of `when` (localtime_r).
std::tm LocalTime(std::time_t when);
// The C library's asctime text: "Www Mmm dd hh:mm:ss yyyy\n".
std::string AsctimeText(const std::tm& when);
// Local time from parts (mktime); -1 when it cannot be represented.
std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace platform
