#include "platform/os/process.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/testsupport.h"

namespace {

TEST(ProcessTest, ThreadIdIsKeptPerThreadAndRenewedInForkChild) {
    const std::int64_t mine = platform::CurrentThreadId();
    EXPECT_EQ(platform::CurrentThreadId(), mine);
    EXPECT_EQ(mine, platform::ProcessId());  // the main thread's id is the process id

    std::int64_t other = 0;
    std::thread([&] { other = platform::CurrentThreadId(); }).join();
    EXPECT_NE(other, 0);
    EXPECT_NE(other, mine);
    EXPECT_EQ(platform::CurrentThreadId(), mine);

    testsupport::ChildProcess child([&](testsupport::ChildProcess&) {
        const std::int64_t id = platform::CurrentThreadId();
        return id == platform::ProcessId() && id != mine ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(platform::CurrentThreadId(), mine);
}

// The machine's boot id as the kernel gives it (a UUID, without its line
// end), the same for each call, and a test's one in its place until cleared.
TEST(ProcessTest, BootIdIsTheMachinesUntilATestSetsOne) {
    const std::string machine = platform::BootId();
    ASSERT_EQ(machine.size(), 36u) << machine;
    EXPECT_EQ(machine[8], '-');
    EXPECT_EQ(platform::BootId(), machine);
    platform::SetBootIdForTests("another boot");
    EXPECT_EQ(platform::BootId(), "another boot");
    platform::SetBootIdForTests("");
    EXPECT_EQ(platform::BootId(), machine);
}

}  // namespace
