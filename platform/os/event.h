#pragma once
// A manual-reset event: set, it stays set until reset; every wait sees it.
// Waits run on the active clock (platform/os/clock.h), so a fake clock's
// Advance ends them. Any thread may set or reset it.
#include <cstdint>
#include <mutex>

namespace platform {

class Event {
  public:
    explicit Event(bool set);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the event could not be made (no descriptor left).
    bool IsValid() const { return fd_ >= 0; }
    void Set();
    void Reset();
    bool IsSet();
    // Waits until the event is set or `timeoutMs` of the active clock pass
    // (negative: no limit); true when it is set.
    bool Wait(std::int64_t timeoutMs);
    // Readable while the event is set (for poll with other descriptors).
    int Fd() const { return fd_; }

  private:
    std::mutex mutex_;
    bool set_ = false;
    int fd_ = -1;
};

}  // namespace platform
