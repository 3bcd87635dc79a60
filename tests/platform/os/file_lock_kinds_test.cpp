// Byte-range locks that the engine relies on beyond plain exclusion: a file
// opened read-only still keeps writers out, and a lock belongs to its open
// file, so closing another descriptor of the same file in this process keeps it.
#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "tests/support/testsupport.h"

namespace {

using platform::Access;
using platform::File;
using platform::FileStatus;
using platform::ShareMode;
using testsupport::ChildProcess;

constexpr std::uint64_t kByte = 0xFFFBFFF0ull;

// 1 when another process is refused the byte, 0 when it gets it.
int RefusedToAnotherProcess() {
    ChildProcess child([](ChildProcess&) {
        File other;
        if (other.Open("l.dat", Access::ReadWrite, ShareMode::None()) != FileStatus::Ok) return 2;
        return other.LockRange(kByte, 1) == FileStatus::LockConflict ? 1 : 0;
    });
    return child.Wait();
}

class FileLockKindTest : public testsupport::TempDirTest {};

TEST_F(FileLockKindTest, AReadOnlyHolderKeepsWritersOut) {
    testsupport::WriteFileBytes("l.dat", "x");
    File file;
    ASSERT_EQ(file.Open("l.dat", Access::Read, ShareMode::None()), FileStatus::Ok);
    ASSERT_EQ(file.LockRange(kByte, 1), FileStatus::Ok);
    EXPECT_EQ(RefusedToAnotherProcess(), 1);
    ASSERT_EQ(file.UnlockRange(kByte, 1), FileStatus::Ok);
    EXPECT_EQ(RefusedToAnotherProcess(), 0);
}

TEST_F(FileLockKindTest, ClosingAnotherDescriptorKeepsTheLock) {
    testsupport::WriteFileBytes("l.dat", "x");
    File file;
    ASSERT_EQ(file.Open("l.dat", Access::ReadWrite, ShareMode::None()), FileStatus::Ok);
    ASSERT_EQ(file.LockRange(kByte, 1), FileStatus::Ok);
    {
        File second;
        ASSERT_EQ(second.Open("l.dat", Access::ReadWrite, ShareMode::None()), FileStatus::Ok);
    }  // closed here
    EXPECT_EQ(RefusedToAnotherProcess(), 1);
}

}  // namespace
