/*
 * Checks the path helpers: making a path absolute against the current folder, one line of debug
 * output on standard error, and making or checking folders below a root without passing through a
 * link. For each folder case a fresh tree is built under the system temporary folder, and the
 * check runs before and after the make. The folder the links point to must stay empty.
 */
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// Each component below the root is opened without following a link, the
// first and the middle ones as well as the last; nothing is made through a
// link.
TEST(MakeFolderBelow, PassesThroughNoLinkAnywhereBelowTheRoot) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("below-" + std::to_string(ProcessId()));
    const std::string r = root.string();
    const struct {
        const char* what;
        const char* link;  // planted below the root, pointing outside; "" for none
        std::string path;
        FileStatus made;
    } cases[] = {
        {"real folders, made", "", r + "/a/b/c", FileStatus::Ok},
        {"a trailing slash", "", r + "/a/b/", FileStatus::Ok},
        {"a link first", "a", r + "/a/b/c", FileStatus::AccessDenied},
        {"a link in the middle", "a/b", r + "/a/b/c", FileStatus::AccessDenied},
        {"a link last", "a/b", r + "/a/b", FileStatus::AccessDenied},
        {"a file in the way", "", r + "/file/c", FileStatus::AccessDenied},
        {"outside the root", "", r + "-other/a", FileStatus::NotFound},
        {"a way back out", "", r + "/a/../../x", FileStatus::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tree is removed and rebuilt for each case, so one case's folders and links cannot
        // change the next.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "outside");
        std::ofstream((root / "file").string()) << "x";
        if (*c.link != '\0') {
            std::filesystem::create_directories((root / c.link).parent_path());
            std::filesystem::create_directory_symlink(root / "outside", root / c.link);
        }
        // Before the make, a path that will be made reads as NotFound. Each refused path already
        // gives the same status the make will give.
        EXPECT_EQ(CheckFolderBelow(r, c.path),
                  c.made == FileStatus::Ok ? FileStatus::NotFound : c.made);
        EXPECT_EQ(MakeFolderBelow(r, c.path, 0700), c.made);
        EXPECT_EQ(CheckFolderBelow(r, c.path), c.made);
        // Every link points at root/outside, so a folder made through a link would appear there.
        EXPECT_TRUE(std::filesystem::is_empty(root / "outside"));
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace platform
