#pragma once
// Waits of a test at the screen on what the GTK windows show: a wait looks
// again when the backend publishes its windows anew (a frame painted, the
// focus moved, a window opened or closed) or the test tells of a change of
// its own, and at the latest after a slice, for what no publication tells
// (the pixels on the X server, a peer's transcript). Real time is only the
// guard against a hang.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/gtk/gtkbackend.h"
#include "tests/support/testsupport.h"

namespace gtktest {

class ScreenChanges {
  public:
    // The longest time between two looks.
    static constexpr std::chrono::milliseconds kSliceMs{25};

    // The process's one counter, told by the GTK backend from its first use
    // on (it lives to the process's end: the backend may tell it at exit).
    static ScreenChanges& Now() {
        static ScreenChanges* const changes = [] {
            auto* made = new ScreenChanges;
            platform::SetGtkShownObserver([made] { made->Tell(); });
            return made;
        }();
        return *changes;
    }
    // The changes told so far.
    std::uint64_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    // A change: every wait looks again.
    void Tell() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    // Waits until a change after `seen` (Count() before the last look), or
    // at most `limit`.
    void Await(std::uint64_t seen, std::chrono::milliseconds limit = kSliceMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return count_ != seen; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

// Looks at `done` on each change until it holds (true), or false after the
// hang guard.
inline bool WaitOnScreen(const std::function<bool()>& done) {
    ScreenChanges& changes = ScreenChanges::Now();
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangGuard;
    for (;;) {
        const std::uint64_t seen = changes.Count();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        changes.Await(seen);
    }
}

}  // namespace gtktest
