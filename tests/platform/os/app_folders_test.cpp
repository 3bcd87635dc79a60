/*
 * Checks where the per-user and all-users application data folders are found from environment
 * values, and how folders and files are made there. The per-user folder comes from
 * XDG_CONFIG_HOME, then from HOME plus "/.config", and is empty when neither gives one; the
 * all-users folder comes only from its own setting. Folder creation makes every missing parent,
 * and a copy never overwrites an existing file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::EnvValue;

using AppFoldersTest = testsupport::TempDirTest;

TEST_F(AppFoldersTest, PerUserFolderFollowsXdgThenHomeAndAllUsersTheSetting) {
    {
        EnvValue xdg("XDG_CONFIG_HOME", PathOf("x"));
        EXPECT_EQ(platform::UserAppDataFolder(), PathOf("x"));
    }
    {
        // An empty XDG_CONFIG_HOME counts as unset, so HOME is used.
        EnvValue xdg("XDG_CONFIG_HOME", std::string());
        EnvValue home("HOME", PathOf("h"));
        EXPECT_EQ(platform::UserAppDataFolder(), PathOf("h") + "/.config");
    }
    {
        EnvValue xdg("XDG_CONFIG_HOME", std::nullopt);
        EnvValue home("HOME", std::nullopt);
        // With neither variable set there is no fallback folder: the answer is empty.
        EXPECT_EQ(platform::UserAppDataFolder(), "");
    }
    {
        EnvValue common(platform::kCommonAppDataSetting, PathOf("c"));
        EXPECT_EQ(platform::CommonAppDataFolder(), PathOf("c"));
    }
    EnvValue common(platform::kCommonAppDataSetting, std::nullopt);
    EXPECT_EQ(platform::CommonAppDataFolder(), "");
}

TEST_F(AppFoldersTest, FoldersAreMadeWithTheirParentsAndFilesCopiedOnlyWhereMissing) {
    EXPECT_TRUE(platform::CreateFolderPath(PathOf("a/b/c")));
    EXPECT_TRUE(platform::CreateFolderPath(PathOf("a/b/c")));  // already there
    EXPECT_TRUE(platform::FolderExists(PathOf("a/b/c")));
    testsupport::WriteFileBytes(PathOf("file"), "x");
    // A path whose parent is a regular file cannot be made a folder.
    EXPECT_FALSE(platform::CreateFolderPath(PathOf("file/sub")));
    EXPECT_FALSE(platform::CreateFolderPath(""));

    testsupport::WriteFileBytes(PathOf("from"), "first");
    EXPECT_TRUE(platform::CopyFileIfMissing(PathOf("from"), PathOf("to")));
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("to")), "first");
    testsupport::WriteFileBytes(PathOf("from"), "second");
    // The target exists, so the copy is refused and "first" stays.
    EXPECT_FALSE(platform::CopyFileIfMissing(PathOf("from"), PathOf("to")));
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("to")), "first");
    // A missing source fails without leaving a target behind.
    EXPECT_FALSE(platform::CopyFileIfMissing(PathOf("missing"), PathOf("other")));
    EXPECT_FALSE(platform::FileExists(PathOf("other")));
}

}  // namespace
