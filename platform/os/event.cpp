/*
 * A manual-reset event built on a nonblocking eventfd whose counter follows `set_`. Set writes 1
 * only on the change from unset to set, and Reset reads it back only on the change from set to
 * unset, both under the mutex. Wait polls that descriptor beside a ClockDeadline's wake descriptor
 * until the event is set or the deadline passes.
 */
#include "platform/os/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/clock.h"

namespace platform {

Event::Event(bool set) {
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without a descriptor Set returns early, so an event made set but invalid reads as unset.
    if (set) Set();
}

Event::~Event() {
    if (fd_ >= 0) ::close(fd_);
}

void Event::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (set_ || fd_ < 0) return;
    set_ = true;
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!set_ || fd_ < 0) return;
    set_ = false;
    std::uint64_t count = 0;
    (void)!::read(fd_, &count, sizeof count);
}

bool Event::IsSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool Event::Wait(std::int64_t timeoutMs) {
    if (IsSet()) return true;  // no wait to show on a fake clock
    ClockDeadline deadline(timeoutMs);
    while (true) {
        if (IsSet()) return true;
        // Checked once more, so a Set that lands as the deadline passes still counts.
        if (deadline.Expired()) return IsSet();
        pollfd items[2] = {{fd_, POLLIN, 0}, {deadline.WakeFd(), POLLIN, 0}};
        // Only the event's descriptor is polled when the deadline has no wake descriptor, as with
        // the system clock.
        const int ready = ::poll(items, deadline.WakeFd() >= 0 ? 2 : 1, deadline.PollTimeoutMs());
        // EINTR just loops; any other poll error returns the event's current state.
        if (ready < 0 && errno != EINTR) return IsSet();
        // Drained after every wake, so the counter left by an Advance does not make the next poll
        // return at once.
        deadline.Drain();
    }
}

}  // namespace platform
