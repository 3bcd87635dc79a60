// Finding the merchant and practice settings files: the merchant number read
// from a name, the name order that makes "the last one wins" stable, and the
// folder searched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TollisV1DateFixUtility/SettingsFileSearch.h"
#include "tests/support/testsupport.h"

namespace datefixtest {
namespace {

using datefix::MatchSettingsFiles;
using datefix::MerchantIdFromFileName;

TEST(MerchantNumberTest, ReadFromTheNameAsTheProgramAlwaysHas) {
    const struct {
        const char* lowerName;
        std::int32_t id;
    } cases[] = {
        {"merchant.ini", 59999},
        {"merchant_77.ini", 77},
        {"merchant_1234.ini", 1234},
        {"merchant_ 12.ini", 12},                  // blanks before the digits, as atol
        {"merchant_-3.ini", -3},                   // a sign
        {"merchant_12abc.ini", 12},                // digits up to the first other character
        {"merchant_7.7.ini", 7},                   // the 4 from the first "." go: "7ini"
        {"merchant_99999999999.ini", 2147483647},  // past the range: its end
        {"merchant_-99999999999.ini", -2147483647 - 1},
        {"merchants.ini", 0},    // nothing left after 9 characters and ".ini"
        {"xmerchant_5.ini", 0},  // "_5"
        {"merchant", 0},         // shorter than the prefix: never read past the end
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MerchantIdFromFileName(c.lowerName), c.id) << c.lowerName;
}

TEST(SettingsFileMatchTest, NamesAreKeptAsOnDiskAndTheCaseIsIgnored) {
    const datefix::SettingsFiles found =
        MatchSettingsFiles({"CCtrans.dat", "Merchant.INI", "QNVital.log", "Practice.ini"});
    ASSERT_TRUE(found.BothFound());
    EXPECT_EQ(found.merchantIniFile, "Merchant.INI");
    EXPECT_EQ(found.practiceIniFile, "Practice.ini");
    EXPECT_EQ(found.merchantId, 59999);

    const datefix::SettingsFiles numbered =
        MatchSettingsFiles({"practice_77.ini", "merchant_77.ini"});
    ASSERT_TRUE(numbered.BothFound());
    EXPECT_EQ(numbered.merchantId, 77);
    EXPECT_EQ(numbered.practiceIniFile, "practice_77.ini");
}

TEST(SettingsFileMatchTest, OnlyIniFilesCountAndAMerchantNameIsNeverAPracticeOne) {
    const datefix::SettingsFiles found = MatchSettingsFiles(
        {"merchant.ini.bak", "Merchant.txt", "practice.cfg", "practice", "merchant_practice.ini"});
    EXPECT_TRUE(found.merchantFound);
    EXPECT_EQ(found.merchantIniFile, "merchant_practice.ini");
    EXPECT_FALSE(found.practiceFound);
    EXPECT_FALSE(MatchSettingsFiles({"Merchant.ini"}).BothFound());
    EXPECT_FALSE(MatchSettingsFiles({"Practice.ini"}).BothFound());
}

// The last file in name order wins, whatever order the folder lists them in.
TEST(SettingsFileMatchTest, TheLastInNameOrderWinsInEveryListingOrder) {
    std::vector<std::string> names = {"merchant_9.ini", "Merchant_10.ini", "merchant.ini",
                                      "Practice.ini", "practice_9.ini"};
    std::sort(names.begin(), names.end());
    do {
        const datefix::SettingsFiles found = MatchSettingsFiles(names);
        EXPECT_EQ(found.merchantIniFile, "merchant_9.ini");
        EXPECT_EQ(found.merchantId, 9);
        EXPECT_EQ(found.practiceIniFile, "practice_9.ini");
    } while (std::next_permutation(names.begin(), names.end()));
}

TEST(SettingsFolderTest, TheDataPathElseTheProgramsFolderCutAfterItsLastSeparator) {
    EXPECT_EQ(datefix::SearchFolder("", "/opt/tollis/"), "/opt/tollis/");
    EXPECT_EQ(datefix::SearchFolder("/srv/data/", "/opt/tollis/"), "/srv/data/");
    EXPECT_EQ(datefix::SearchFolder("/srv/data/Merchant.ini", "/opt/tollis/"), "/srv/data/");
}

class SettingsFolderFilesTest : public testsupport::TempDirTest {};

// A folder named like a settings file is no settings file.
TEST_F(SettingsFolderFilesTest, OnlyRegularFilesOfTheFolderAreFound) {
    std::filesystem::create_directory(PathOf("Practice.ini"));
    testsupport::WriteFileBytes(PathOf("merchant_5.INI"), "");
    const datefix::SettingsFiles found = datefix::FindSettingsFiles(Dir() + "/");
    EXPECT_EQ(found.merchantIniFile, "merchant_5.INI");
    EXPECT_EQ(found.merchantId, 5);
    EXPECT_FALSE(found.practiceFound);
}

}  // namespace
}  // namespace datefixtest
