// Timed waits on the active clock: a fake clock's Advance ends them, with no
// real waiting, and shows which deadlines are awaited.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/window/window.h"
#include "tests/support/testsupport.h"

namespace {

class ClockWaitTest : public ::testing::Test {
  protected:
    // Each test installs the fake clock for timed waits and clears it afterwards.
    void SetUp() override { platform::SetClock(&clock_); }
    void TearDown() override { platform::SetClock(nullptr); }
    // The deadlines the tests expect show that this clock reads 1000 at the start, so a 2500 ms
    // wait ends at 3500.
    platform::FakeClock clock_{0, 1000};
};

TEST_F(ClockWaitTest, AnEventWaitEndsWhenTheFakeClockPassesItsDeadline) {
    platform::Event event(false);
    auto waited = std::async(std::launch::async, [&] { return event.Wait(2500); });
    // Waiting until the worker is blocked on 1000 + 2500 = 3500 keeps Advance from running before
    // the wait begins.
    ASSERT_TRUE(clock_.WaitUntilAwaited(3500));
    // After 2499 ms the clock is one short of the deadline, so the wait still stands.
    clock_.Advance(2499);
    EXPECT_EQ(clock_.AwaitedDeadlines(), std::vector<std::int64_t>{3500});
    clock_.Advance(1);
    // Reaching the deadline ends the wait with false.
    EXPECT_FALSE(waited.get());
    EXPECT_TRUE(clock_.AwaitedDeadlines().empty());
}

TEST_F(ClockWaitTest, SettingTheEventEndsTheWaitAndItStaysSetUntilReset) {
    platform::Event event(false);
    auto waited = std::async(std::launch::async, [&] { return event.Wait(-1); });
    // A wait of -1 has no deadline and is listed as awaiting -1.
    ASSERT_TRUE(clock_.WaitUntilAwaited(-1));
    event.Set();
    EXPECT_TRUE(waited.get());
    // A successful wait leaves the event set, and only Reset clears it.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    EXPECT_TRUE(platform::Event(true).IsSet());
}

TEST_F(ClockWaitTest, ThePumpingWaitRunsTheQueueUntilItsDeadline) {
    platform::Event event(false);
    platform::Wnd window;
    std::atomic<int> handled{0};
    window.MapMessage(platform::WM_APP + 1, [&](platform::WPARAM, platform::LPARAM) {
        ++handled;
        return platform::LRESULT{0};
    });
    ASSERT_TRUE(window.CreateWindow("Waiting"));
    std::thread other([&] {
        // The pump's deadline is 1000 + 1000. The message is posted only once the pump is waiting,
        // and the clock moves only after the message is handled, so the handling happens inside
        // the wait.
        clock_.WaitUntilAwaited(1000 + 1000);
        platform::PostMessage(window.GetSafeHwnd(), platform::WM_APP + 1);
        testsupport::WaitUntil([&] { return handled != 0; });
        clock_.Advance(1000);
    });
    // The event stays unset, so the pump ends at its deadline and returns false.
    EXPECT_FALSE(platform::PumpUntilSet(event, 1000));
    other.join();
    EXPECT_EQ(handled, 1);
    event.Set();
    // Once the event is set, the pump returns true without waiting out its deadline.
    EXPECT_TRUE(platform::PumpUntilSet(event, 1000));
}

}  // namespace
