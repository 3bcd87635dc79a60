/*
 * Tests where CardSwiper keeps its per-user and all-users settings folders and ini files, how the
 * DoNotUseWts flag is loaded and cached, how a missing ini copy is filled from the other, how port
 * texts map to a port type and number, and how a remote session is detected. The fixture's base
 * supplies PathOf, UserIni and CommonIni. Its TearDown clears the cached flag. Environment
 * overrides are held in scoped EnvValue objects, so each one lasts only until its block ends.
 */
#include <gtest/gtest.h>

#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "tests/support/load_fixture.h"

namespace {

using recordstest::EnvValue;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class CardReaderSettingsTest : public recordstest::SettingsFolderTest {
  protected:
    // Clears the cached flag before the base tear-down, so a value loaded by one test does not
    // carry into the next.
    void TearDown() override {
        CardSwiper::ClearDoNotUseWts();
        SettingsFolderTest::TearDown();
    }
};

TEST_F(CardReaderSettingsTest, FoldersArePerUserAndAllUsersAndMadeWhenMissing) {
    // false selects the per-user folder and true the all-users one; asking for a folder also
    // creates it when missing, as the FolderExists check shows.
    EXPECT_EQ(CardSwiper::GetSettingsFolder(false), PathOf("user/Calvora/Velmor"));
    EXPECT_EQ(CardSwiper::GetSettingsFolder(true), PathOf("common/Calvora/Velmor"));
    EXPECT_TRUE(platform::FolderExists(PathOf("user/Calvora/Velmor")));
    std::string path;
    // The path comes back through the out-parameter, and the same string is reused to show each
    // call overwrites it.
    CardSwiper::GetIniFilePath(path, false);
    EXPECT_EQ(path, UserIni());
    CardSwiper::GetIniFilePath(path, true);
    EXPECT_EQ(path, CommonIni());
}

TEST_F(CardReaderSettingsTest, TheFlagFollowsDoNotUseWtsOfThePerUserFile) {
    CardSwiper::LoadDoNotUseWts();
    // With neither ini file present the flag loads as false.
    EXPECT_FALSE(CardSwiper::GetDoNotUseWts(false));  // no file at all

    WriteFileBytes(UserIni(), "[Card Reader]\r\nDoNotUseWts=0\r\n");
    CardSwiper::LoadDoNotUseWts();
    EXPECT_FALSE(CardSwiper::GetDoNotUseWts(false));

    WriteFileBytes(UserIni(), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    CardSwiper::LoadDoNotUseWts();
    EXPECT_TRUE(CardSwiper::GetDoNotUseWts(false));

    // Cached until reloaded.
    WriteFileBytes(UserIni(), "[Card Reader]\r\nPort=COM1\r\n");
    // The file no longer names DoNotUseWts, yet the cached true stays until the next
    // LoadDoNotUseWts; asking with true gives false, since only the per-user value was set.
    EXPECT_TRUE(CardSwiper::GetDoNotUseWts(false));
    EXPECT_FALSE(CardSwiper::GetDoNotUseWts(true));
}

TEST_F(CardReaderSettingsTest, AMissingCopyIsMadeFromTheOtherAndNeverReplaced) {
    // Both folders are made first so the all-users ini can be written into its folder.
    CardSwiper::GetSettingsFolder(false);
    CardSwiper::GetSettingsFolder(true);
    WriteFileBytes(CommonIni(), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    // Loading copies the all-users file byte for byte into the missing per-user file, then reads
    // the flag from it.
    CardSwiper::LoadDoNotUseWts();
    EXPECT_EQ(ReadFileBytes(UserIni()), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    EXPECT_TRUE(CardSwiper::GetDoNotUseWts(false));

    // An existing per-user copy stays as it is.
    WriteFileBytes(UserIni(), "[Card Reader]\r\nDoNotUseWts=0\r\n");
    // Both files exist here, so sync copies nothing and the all-users text keeps DoNotUseWts=1.
    CardSwiper::SyncIniFiles();
    EXPECT_EQ(ReadFileBytes(CommonIni()), "[Card Reader]\r\nDoNotUseWts=1\r\n");

    // The other way round.
    platform::RemoveFile(CommonIni());
    // With the all-users file gone, sync fills it from the per-user text.
    CardSwiper::SyncIniFiles();
    EXPECT_EQ(ReadFileBytes(CommonIni()), "[Card Reader]\r\nDoNotUseWts=0\r\n");
}

TEST_F(CardReaderSettingsTest, AnUnknownOrUnusableFolderLeavesThePathEmptyAndTheFlagClear) {
    ASSERT_TRUE(platform::CreateFolderPath(PathOf("common/Calvora/Velmor")));
    WriteFileBytes(CommonIni(), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    {
        // A file where the per-user folder would be.
        WriteFileBytes(PathOf("blocked"), "x");
        // XDG_CONFIG_HOME points at a plain file, so no per-user folder can be made beneath it.
        EnvValue user("XDG_CONFIG_HOME", PathOf("blocked"));
        EXPECT_EQ(CardSwiper::GetSettingsFolder(false), "");
        // The out-parameter starts non-empty to show that a failed lookup empties it.
        std::string path = "stale";
        CardSwiper::GetIniFilePath(path, false);
        EXPECT_EQ(path, "");
        // The all-users file says DoNotUseWts=1, but with no usable per-user path the flag stays
        // clear.
        CardSwiper::LoadDoNotUseWts();
        EXPECT_FALSE(CardSwiper::GetDoNotUseWts(false));
    }
    {
        // With XDG_CONFIG_HOME, HOME and the all-users setting unset, neither folder resolves;
        // sync and load must still run and leave the flag false.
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

namespace {

// Port starts at 1 in each case; only a valid COMn text stores n, any other text leaves it. The
// table gives type 1 for USB, 2 for USBKB, 3 for COMn and 4 for KB, in any letter case, and 0 for
// anything else, including COM0, a negative number, a number too large for an int and a longer
// text such as USBKBX.
TEST(CardReaderPort, ThePortTextGivesItsType) {
    const struct {
        const char* text;
        unsigned char type;
        int port;  // after the call, from 1
    } cases[] = {
        {"USB", 1, 1},
        {"usb", 1, 1},
        {"USBKB", 2, 1},
        {"UsbKb", 2, 1},
        {"KB", 4, 1},
        {"COM3", 3, 3},
        {"com12", 3, 12},
        {"COM0", 0, 1},
        {"COM", 0, 1},
        {"COM-2", 0, 1},
        {"", 0, 1},
        {"Serial", 0, 1},
        {"COM99999999999999999", 0, 1},
        {"USBKBX", 0, 1},
    };
    for (const auto& c : cases) {
        int port = 1;
        EXPECT_EQ(CardSwiper::PortTypeFromText(c.text, port), c.type) << '"' << c.text << '"';
        EXPECT_EQ(port, c.port) << '"' << c.text << '"';
    }
}

// The result is the port type from the per-user Port text, with USB assumed when there is no file.
TEST_F(CardReaderSettingsTest, TheLocalConfigurationReadsThePerUserPort) {
    int port = 0;
    EXPECT_EQ(CardSwiper::ReadLocalPortConfig(port), 1) << "no file: \"USB\"";
    EXPECT_EQ(port, 1);
    WriteFileBytes(CommonIni(), "[Card Reader]\r\nPort=COM4\r\n");
    EXPECT_EQ(CardSwiper::ReadLocalPortConfig(port), 3) << "copied from the all-users file";
    EXPECT_EQ(port, 4);
    // port is set to 1 before the text is read, so the 4 left by the previous call does not
    // survive a kb text.
    WriteFileBytes(UserIni(), "[Card Reader]\r\nPort=kb\r\n");
    EXPECT_EQ(CardSwiper::ReadLocalPortConfig(port), 4);
    EXPECT_EQ(port, 1) << "preset";

    // Without XDG_CONFIG_HOME or HOME there is no settings path, and the result is 0.
    EnvValue noHome("XDG_CONFIG_HOME", std::nullopt);
    EnvValue noHomeDir("HOME", std::nullopt);
    EXPECT_EQ(CardSwiper::ReadLocalPortConfig(port), 0) << "no settings path";
}

TEST_F(CardReaderSettingsTest, ARemoteSessionIsOneWithAChannelEndpoint) {
    {
        EnvValue endpoint(platform::kRemoteChannelSetting, PathOf("agent.sock"));
        // Passing true makes the check look at the environment again; with no argument the last
        // result is reused.
        EXPECT_TRUE(CardSwiper::IsRemoteSession(true));
        EnvValue none(platform::kRemoteChannelSetting, std::nullopt);
        EXPECT_TRUE(CardSwiper::IsRemoteSession()) << "cached for the process";
        EXPECT_FALSE(CardSwiper::IsRemoteSession(true));
    }
    // A forced check after the scope, with the setting restored, refreshes the cached value for
    // later tests.
    CardSwiper::IsRemoteSession(true);
}

}  // namespace
