// Messages per second from a worker thread to a window in a modal loop
// (PostMessage, then the loop's take and dispatch through the message map),
// against a bare queue of a mutex, a condition variable and a deque.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/window.h"

namespace {

// One application message number above `WM_APP`, used by both tests so that each moves the same
// values.
constexpr unsigned kMessage = platform::WM_APP + 1;

// Counts the mapped messages it is dispatched and ends the modal loop with result 1 on the
// `count_`-th one, so the count must be at least 1 for the loop to end.
class Receiver : public platform::Dialog {
  public:
    explicit Receiver(std::int64_t count) : Dialog(1, "Receiver"), count_(count) {
        MapMessage(kMessage, [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
            if (++received_ == count_) EndDialog(1);
            return 0;
        });
    }
    // Public so that the caller can join it after `DoModal` returns; it must be joined before the
    // receiver is destroyed, or the `std::thread` destructor calls `std::terminate`.
    std::thread worker;

  protected:
    // The worker starts here, once the dialog has a window handle to post to. It copies the handle
    // and the count rather than `this`, and holds a `BusyWorker` for as long as the thread's
    // lambda lives.
    bool OnInitDialog() override {
        platform::HWND hwnd = GetSafeHwnd();
        auto busy = std::make_shared<platform::BusyWorker>();
        std::int64_t count = count_;
        worker = std::thread([hwnd, busy, count] {
            for (std::int64_t i = 0; i < count; ++i) platform::PostMessage(hwnd, kMessage, 0);
        });
        return true;
    }

  private:
    std::int64_t count_;
    std::int64_t received_ = 0;
};

// Each iteration runs a fresh receiver to the end of its modal loop and joins its worker; a result
// other than 1 marks the run as skipped.
void PostToModalLoop(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        Receiver receiver(count);
        int result = receiver.DoModal();
        receiver.worker.join();
        if (result != 1) state.SkipWithError("the modal loop ended early");
    }
    state.SetItemsProcessed(state.iterations() * count);
    platform::Headless().Clear();
}
// Real time, because the posting thread's work would not appear in the main thread's CPU time.
BENCHMARK(PostToModalLoop)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same traffic through the simplest thread-safe queue.
struct BareQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<unsigned> items;
};

// The lock is released before `notify_all`, so the woken reader does not block at once on the held
// mutex. The wait's predicate covers items pushed before the wait and spurious wakeups.
void PostToBareQueue(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        BareQueue queue;
        std::thread worker([&] {
            for (std::int64_t i = 0; i < count; ++i) {
                {
                    std::lock_guard<std::mutex> lock(queue.mutex);
                    queue.items.push_back(kMessage);
                }
                queue.wake.notify_all();
            }
        });
        std::int64_t received = 0;
        while (received < count) {
            std::unique_lock<std::mutex> lock(queue.mutex);
            queue.wake.wait(lock, [&] { return !queue.items.empty(); });
            queue.items.pop_front();
            ++received;
        }
        // Joined before `queue` leaves scope, because the worker holds it by reference.
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(PostToBareQueue)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
