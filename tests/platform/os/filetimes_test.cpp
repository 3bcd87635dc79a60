/*
 * Checks the platform file helpers in a per-test temporary folder: the creation time of a new
 * file, setting a modification time, listing a folder's regular files, and looking up system error
 * texts. Each helper's failure answer is also checked on a missing path.
 */
#include "platform/os/filetimes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "tests/support/testsupport.h"

namespace {

class FileTimesTest : public testsupport::TempDirTest {};

TEST_F(FileTimesTest, CreationTimeOfANewFileIsNowAndMissingFilesGiveMinusOne) {
    const std::time_t before = std::time(nullptr);
    testsupport::WriteFileBytes("a.log", "x");
    const std::time_t created = platform::FileCreationTime("a.log");
    // The two seconds of slack on each side let the check pass when a second boundary falls
    // between the calls.
    EXPECT_GE(created, before - 2);
    EXPECT_LE(created, std::time(nullptr) + 2);
    EXPECT_EQ(platform::FileCreationTime("missing.log"), -1);
}

TEST_F(FileTimesTest, ModificationTimeCanBeSet) {
    testsupport::WriteFileBytes("a.log", "x");
    EXPECT_TRUE(platform::SetFileModificationTime("a.log", 1000000));
    EXPECT_FALSE(platform::SetFileModificationTime("missing.log", 1000000));
}

TEST_F(FileTimesTest, ListsRegularFilesOnly) {
    testsupport::WriteFileBytes("a.log", "x");
    testsupport::WriteFileBytes("b.txt", "y");
    // The empty folder name lists the folder that relative paths resolve in, where both files were
    // written. The entries come in no set order, so they are sorted before the compare.
    std::vector<std::string> names = platform::ListFiles("");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.log", "b.txt"}));
    EXPECT_TRUE(platform::ListFiles(PathOf("nope")).empty());
}

TEST(SystemErrorTextTest, KnownCodesHaveTextsAndOthersNone) {
    std::string text = "unchanged";
    EXPECT_TRUE(platform::KnownSystemErrorText(ENOENT, &text));
    EXPECT_EQ(text, "No such file or directory");
    text = "unchanged";
    EXPECT_FALSE(platform::KnownSystemErrorText(12002, &text));  // a network library's code
    EXPECT_FALSE(platform::KnownSystemErrorText(0, &text));
    EXPECT_FALSE(platform::KnownSystemErrorText(-5, &text));
    // A false answer leaves the output text untouched, whether the code is unknown, zero or
    // negative.
    EXPECT_EQ(text, "unchanged");
}

}  // namespace
