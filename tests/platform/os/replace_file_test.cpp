/*
 * Checks ReplaceFileExclusive, which moves a source file over a target in one call. On success the
 * target holds the source's bytes and the source is gone. A missing target is simply created, and
 * a missing source gives NotFound. If another process holds either file open without sharing, the
 * call gives SharingViolation and leaves both files as they were.
 */
#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "tests/support/testsupport.h"

namespace {

using platform::Access;
using platform::File;
using platform::FileStatus;
using platform::ShareMode;
using testsupport::ChildProcess;

class ReplaceFileTest : public testsupport::TempDirTest {};

TEST_F(ReplaceFileTest, ReplacesTheTargetInOneStep) {
    testsupport::WriteFileBytes("copy", "new");
    testsupport::WriteFileBytes("data", "old");
    EXPECT_EQ(platform::ReplaceFileExclusive("copy", "data"), FileStatus::Ok);
    EXPECT_EQ(testsupport::ReadFileBytes("data"), "new");
    EXPECT_FALSE(platform::FileExists("copy"));
    // A missing target is simply renamed to; a missing source is refused.
    testsupport::WriteFileBytes("copy", "again");
    EXPECT_EQ(platform::ReplaceFileExclusive("copy", "fresh"), FileStatus::Ok);
    EXPECT_EQ(testsupport::ReadFileBytes("fresh"), "again");
    // "copy" was moved away just above, so the source is now missing and the call fails even
    // though "data" exists.
    EXPECT_EQ(platform::ReplaceFileExclusive("copy", "data"), FileStatus::NotFound);
}

TEST_F(ReplaceFileTest, TargetOrSourceHeldByAnotherProcessIsNotReplaced) {
    // Each side is held in turn, and both rounds must be refused the same way.
    for (const char* held : {"data", "copy"}) {
        testsupport::WriteFileBytes("copy", "new");
        testsupport::WriteFileBytes("data", "old");
        // The child opens the file with no sharing and returns 1 if it cannot, which Wait reports
        // to the parent.
        ChildProcess child([held](ChildProcess& self) {
            File file;
            if (file.Open(held, Access::Read, ShareMode::None()) != FileStatus::Ok) return 1;
            self.TellParent();
            self.HearParent();
            return 0;
        });
        // The parent waits until the child holds the file, then tries the replace, then releases
        // the child. Without this order the replace could run before the hold exists.
        child.Hear();
        EXPECT_EQ(platform::ReplaceFileExclusive("copy", "data"), FileStatus::SharingViolation)
            << held;
        EXPECT_EQ(testsupport::ReadFileBytes("data"), "old");
        EXPECT_EQ(testsupport::ReadFileBytes("copy"), "new");
        child.Tell();
        EXPECT_EQ(child.Wait(), 0);
    }
    // Once both children have exited nothing holds the files, so the same call now succeeds.
    EXPECT_EQ(platform::ReplaceFileExclusive("copy", "data"), FileStatus::Ok);
    EXPECT_EQ(testsupport::ReadFileBytes("data"), "new");
}

}  // namespace
