// The runtime generator: the design's range and sequence, seeded once.
#include "platform/os/random.h"

#include <gtest/gtest.h>

#include "platform/os/clock.h"

namespace {

TEST(Random, TheSequenceOfASeedAndItsRange) {
    platform::srand(1);
    EXPECT_EQ(platform::rand(), 41);
    EXPECT_EQ(platform::rand(), 18467);
    EXPECT_EQ(platform::rand(), 6334);
    platform::srand(1);
    EXPECT_EQ(platform::rand(), 41);
    for (int i = 0; i < 100000; ++i) {
        const int r = platform::rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, platform::kRandMax);
    }
}

// Seeding once: a clock that does not move still gives a running sequence,
// never the same value again and again.
TEST(Random, SeedingOnceKeepsTheSequenceRunning) {
    platform::FakeClock clock(0, 5000);
    platform::SetClock(&clock);
    platform::SeedRandOnce();
    const int first = platform::rand();
    platform::SeedRandOnce();
    const int second = platform::rand();
    platform::SetClock(nullptr);
    EXPECT_NE(first, second);
}

}  // namespace
