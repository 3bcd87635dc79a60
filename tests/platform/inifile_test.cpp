/*
 * Writes one INI file with CRLF lines, a comment, a key before any section, padded and repeated
 * section headers and assorted values, then reads it through GetProfileInt and GetProfileString.
 * The tests pin down how sections and keys match, which duplicate key wins, how integers are
 * parsed, and when the default comes back.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

class IniFileTest : public testsupport::TempDirTest {
  protected:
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
    // Spaces around brackets, names and "=" are ignored. Within the section the first DoNotUseWts
    // (1) wins over the later 9, and the 7 before any section never matches.
    EXPECT_EQ(platform::GetProfileInt(PathOf("w.ini"), "Card Reader", "DoNotUseWts", 0), 1);
    EXPECT_EQ(platform::GetProfileInt(PathOf("w.ini"), "OTHER", "donotusewts", 0), 5);
    // A second section of the same name is read too.
    EXPECT_EQ(platform::GetProfileInt(PathOf("w.ini"), "card reader", "Later", 0), 3);
    // Surrounding quotes are stripped from the value; a size of 2 keeps only "CO".
    EXPECT_EQ(platform::GetProfileString(PathOf("w.ini"), "Card Reader", "Port", "x"), "COM3");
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
    // Values parse as leading integers: -12 stays -12, 0x1F gives 31, text with no digits gives 0
    // and 42abc gives 42. Only a missing key or section returns the default 77.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::GetProfileInt(PathOf("w.ini"), c.section, c.key, 77), c.expected)
            << c.key;
    }
    // A file that does not exist gives the default for both calls.
    EXPECT_EQ(platform::GetProfileInt(PathOf("none.ini"), "Card Reader", "DoNotUseWts", 77), 77);
    EXPECT_EQ(platform::GetProfileString(PathOf("none.ini"), "a", "b", "dflt"), "dflt");
}

}  // namespace
