#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include "platform/os/process.h"

namespace platform {
namespace {

TEST(AbsolutePath, JoinsRelativePathsToTheCurrentFolderAndKeepsAbsoluteOnes) {
    const std::string here = CurrentDirectory();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(AbsolutePath("a/b.dat"), here + "/a/b.dat");
    EXPECT_EQ(AbsolutePath("/x/y.dat"), "/x/y.dat");
    EXPECT_EQ(AbsolutePath("missing/../z"), here + "/missing/../z");  // nothing resolved
}

TEST(DebugOutput, WritesOneLineToStandardError) {
    testing::internal::CaptureStderr();
    DebugOutput("stop 1101");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "stop 1101\n");
}

}  // namespace
}  // namespace platform
