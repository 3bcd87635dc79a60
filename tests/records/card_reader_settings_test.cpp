/*
 * Tests CardSwiper's settings. It resolves a per-user folder and an all-users folder under
 * Calvora/Velmor, creating them on demand, and gives the ini path in each. A missing ini in one
 * scope is copied from the other. The DoNotUseWts flag is read from the per-user file into a cache
 * that holds until it is loaded again. Folders that cannot be resolved give empty paths and leave
 * the flag clear.
 */
#include <gtest/gtest.h>

#include "QN_TEKRA/records/CardReaderSettings.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "tests/records/load_fixture.h"

namespace {

using recordstest::EnvValue;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class CardReaderSettingsTest : public recordstest::SettingsFolderTest {
  protected:
    void TearDown() override {
        // Clears the cached flag so that no test starts with a flag loaded by an earlier one.
        CardSwiper::ClearDoNotUseWts();
        SettingsFolderTest::TearDown();
    }
};

TEST_F(CardReaderSettingsTest, FoldersArePerUserAndAllUsersAndMadeWhenMissing) {
    EXPECT_EQ(CardSwiper::GetSettingsFolder(false), PathOf("user/Calvora/Velmor"));
    EXPECT_EQ(CardSwiper::GetSettingsFolder(true), PathOf("common/Calvora/Velmor"));
    // Asking for the folder is enough to create it on disk.
    EXPECT_TRUE(platform::FolderExists(PathOf("user/Calvora/Velmor")));
    std::string path;
    CardSwiper::GetIniFilePath(path, false);
    EXPECT_EQ(path, UserIni());
    CardSwiper::GetIniFilePath(path, true);
    EXPECT_EQ(path, CommonIni());
}

TEST_F(CardReaderSettingsTest, TheFlagFollowsDoNotUseWtsOfThePerUserFile) {
    CardSwiper::LoadDoNotUseWts();
    EXPECT_FALSE(CardSwiper::GetDoNotUseWts(false));  // no file at all

    WriteFileBytes(UserIni(), "[Card Reader]\r\nDoNotUseWts=0\r\n");
    CardSwiper::LoadDoNotUseWts();
    EXPECT_FALSE(CardSwiper::GetDoNotUseWts(false));

    WriteFileBytes(UserIni(), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    CardSwiper::LoadDoNotUseWts();
    EXPECT_TRUE(CardSwiper::GetDoNotUseWts(false));

    // Cached until reloaded.
    WriteFileBytes(UserIni(), "[Card Reader]\r\nPort=COM1\r\n");
    EXPECT_TRUE(CardSwiper::GetDoNotUseWts(false));
    // With the true argument the flag reads false, even though the per-user value is cached as
    // set.
    EXPECT_FALSE(CardSwiper::GetDoNotUseWts(true));
}

TEST_F(CardReaderSettingsTest, AMissingCopyIsMadeFromTheOtherAndNeverReplaced) {
    CardSwiper::GetSettingsFolder(false);
    CardSwiper::GetSettingsFolder(true);
    WriteFileBytes(CommonIni(), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    // The per-user file is missing, so loading first copies the common file into it and then reads
    // the flag from that copy.
    CardSwiper::LoadDoNotUseWts();
    EXPECT_EQ(ReadFileBytes(UserIni()), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    EXPECT_TRUE(CardSwiper::GetDoNotUseWts(false));

    // An existing per-user copy stays as it is.
    WriteFileBytes(UserIni(), "[Card Reader]\r\nDoNotUseWts=0\r\n");
    // Syncing copies only into a missing file; both exist here, so the common file keeps
    // DoNotUseWts=1.
    CardSwiper::SyncIniFiles();
    EXPECT_EQ(ReadFileBytes(CommonIni()), "[Card Reader]\r\nDoNotUseWts=1\r\n");

    // The other way round.
    platform::RemoveFile(CommonIni());
    CardSwiper::SyncIniFiles();
    EXPECT_EQ(ReadFileBytes(CommonIni()), "[Card Reader]\r\nDoNotUseWts=0\r\n");
}

TEST_F(CardReaderSettingsTest, AnUnknownOrUnusableFolderLeavesThePathEmptyAndTheFlagClear) {
    ASSERT_TRUE(platform::CreateFolderPath(PathOf("common/Calvora/Velmor")));
    WriteFileBytes(CommonIni(), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    {
        // A file where the per-user folder would be.
        WriteFileBytes(PathOf("blocked"), "x");
        // XDG_CONFIG_HOME names a regular file, so no per-user folder can be made beneath it.
        EnvValue user("XDG_CONFIG_HOME", PathOf("blocked"));
        EXPECT_EQ(CardSwiper::GetSettingsFolder(false), "");
        // The path is set to empty rather than left with its earlier value.
        std::string path = "stale";
        CardSwiper::GetIniFilePath(path, false);
        EXPECT_EQ(path, "");
        CardSwiper::LoadDoNotUseWts();
        EXPECT_FALSE(CardSwiper::GetDoNotUseWts(false));
    }
    {
        // With XDG_CONFIG_HOME, HOME and the common-data setting all unset, neither folder
        // resolves, and sync and load still run without setting the flag.
        EnvValue user("XDG_CONFIG_HOME", std::nullopt);
        EnvValue home("HOME", std::nullopt);
        EnvValue common(platform::kCommonAppDataSetting, std::nullopt);
        EXPECT_EQ(CardSwiper::GetSettingsFolder(false), "");
        EXPECT_EQ(CardSwiper::GetSettingsFolder(true), "");
        CardSwiper::SyncIniFiles();
        CardSwiper::LoadDoNotUseWts();
        EXPECT_FALSE(CardSwiper::GetDoNotUseWts(false));
    }
}

}  // namespace
