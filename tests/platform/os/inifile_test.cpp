/*
 * Checks the profile-file reader and writer on INI text with CRLF line ends. The fixture writes
 * one file holding a key above every header, a comment, and sections whose names differ only in
 * case and spacing. It also holds a quoted value, numeric and non-numeric values and a repeated
 * key, and the read tests query all of these. The write tests run two child processes on one file
 * at once, and put a link at a temporary name. They check the whole result, the files left in the
 * folder and the file's mode.
 */
#include "platform/os/inifile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/file.h"
#include "tests/support/testsupport.h"

namespace {

class IniFileTest : public testsupport::TempDirTest {
  protected:
    // The DoNotUseWts=7 above every header must not be returned for any section queried. The
    // padded "[ card reader ]" and " donotusewts " check trimming and case folding, and the later
    // DoNotUseWts=9 and second header check which match is taken.
    void SetUp() override {
        TempDirTest::SetUp();
        testsupport::WriteFileBytes(PathOf("w.ini"),
                                    "DoNotUseWts=7\r\n"
                                    "; comment\r\n"
                                    "[Other]\r\n"
                                    "DoNotUseWts=5\r\n"
                                    "  [ card reader ]  \r\n"
                                    "  donotusewts = 1 \r\n"
                                    "Port=\"COM3\"\r\n"
                                    "Negative=-12\r\n"
                                    "Hex=0x1F\r\n"
                                    "Junk=abc\r\n"
                                    "Lead=42abc\r\n"
                                    "DoNotUseWts=9\r\n"
                                    "[Card Reader]\r\n"
                                    "Later=3\r\n");
    }
};

TEST_F(IniFileTest, SectionsAndKeysCompareWithoutCaseAndTheFirstMatchWins) {
    // This gives 1, not 9: the first DoNotUseWts under the section is taken, matched after spaces
    // are trimmed and case is ignored.
    EXPECT_EQ(platform::GetProfileInt(PathOf("w.ini"), "Card Reader", "DoNotUseWts", 0), 1);
    EXPECT_EQ(platform::GetProfileInt(PathOf("w.ini"), "OTHER", "donotusewts", 0), 5);
    // A second section of the same name is read too.
    EXPECT_EQ(platform::GetProfileInt(PathOf("w.ini"), "card reader", "Later", 0), 3);
    EXPECT_EQ(platform::GetProfileString(PathOf("w.ini"), "Card Reader", "Port", "x"), "COM3");
    // The fifth argument caps the returned length, so "COM3", with its quotes already stripped,
    // comes back cut to "CO".
    EXPECT_EQ(platform::GetProfileString(PathOf("w.ini"), "Card Reader", "Port", "x", 2), "CO");
}

TEST_F(IniFileTest, IntegersAndDefaults) {
    struct Case {
        const char* section;
        const char* key;
        int expected;
    } cases[] = {
        {"Card Reader", "Negative", -12}, {"Card Reader", "Hex", 31},
        {"Card Reader", "Junk", 0},       {"Card Reader", "Lead", 42},
        {"Card Reader", "Missing", 77},   {"Missing", "DoNotUseWts", 77},
    };
    // A hex value is read as a number (0x1F gives 31). Text with no digits gives 0, not the
    // default, and leading digits are read up to the first non-digit (42abc gives 42). Only a
    // missing key or a missing section gives 77.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::GetProfileInt(PathOf("w.ini"), c.section, c.key, 77), c.expected)
            << c.key;
    }
    EXPECT_EQ(platform::GetProfileInt(PathOf("none.ini"), "Card Reader", "DoNotUseWts", 77), 77);
    EXPECT_EQ(platform::GetProfileString(PathOf("none.ini"), "a", "b", "dflt"), "dflt");
}

}  // namespace

namespace {

class IniFileWriteTest : public testsupport::TempDirTest {};

// Each child waits for the parent's signal so both write at once. Each of its 40 writes adds a new
// 200-byte key, so a change lost between the writers shows up below as a missing key.
TEST_F(IniFileWriteTest, TwoProcessesWritingAtOnceLeaveAWholeFileWithBothChanges) {
    const std::string path = PathOf("QN_TEKRA.ini");
    testsupport::WriteFileBytes(path, "[Card Reader]\r\nDoNotUseWts=1\r\n");
    constexpr int kWrites = 40;
    auto writer = [path](const char* prefix) {
        return [path, prefix](testsupport::ChildProcess& self) {
            self.HearParent();
            for (int i = 0; i < kWrites; ++i) {
                if (!platform::WriteProfileString(path, "Card Reader", prefix + std::to_string(i),
                                                  std::string(200, 'v')))
                    return 1;
            }
            return 0;
        };
    };
    testsupport::ChildProcess first(writer("A"));
    testsupport::ChildProcess second(writer("B"));
    first.Tell();
    second.Tell();
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    const std::string text = testsupport::ReadFileBytes(path);
    // rfind at position 0 checks that the file still starts with its original header and key.
    EXPECT_EQ(text.rfind("[Card Reader]\r\nDoNotUseWts=1\r\n", 0), 0u);
    for (const char* prefix : {"A", "B"}) {
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(
                platform::GetProfileString(path, "Card Reader", prefix + std::to_string(i), ""),
                std::string(200, 'v'))
                << prefix << i;
        }
    }
    // Every temporary file went (the folder's lock file stays).
    std::size_t entries = 0;
    // Apart from the lock file, only the ini file may remain, so any temporary file either writer
    // left would raise the count.
    for (const auto& entry : std::filesystem::directory_iterator(Dir()))
        entries += entry.path().filename() != platform::kFolderLockName;
    EXPECT_EQ(entries, 1u);
}

TEST_F(IniFileWriteTest, ALinkPlantedAtATemporaryNameIsNotFollowedAndTheModeIsKept) {
    const std::string path = PathOf("QN_TEKRA.ini");
    const std::string victim = PathOf("victim");
    testsupport::WriteFileBytes(victim, "untouched");
    testsupport::WriteFileBytes(path, "[Card Reader]\r\nPort=COM1\r\n");
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The one temporary name every writer used to share.
    std::filesystem::create_symlink(victim, path + ".tmp~");
    // With a link at the .tmp~ name, the write must still succeed without writing through the
    // link, and the rewritten file must keep the owner-only mode.
    ASSERT_TRUE(platform::WriteProfileString(path, "Card Reader", "Port", "COM2"));
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "untouched");
    EXPECT_EQ(testsupport::ReadFileBytes(path), "[Card Reader]\r\nPort=COM2\r\n");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The link is still a link afterwards: the writer left that name alone.
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".tmp~"));
}

}  // namespace
