// Import of a VisaNet terminal profile through the file-open dialog.
#include <gtest/gtest.h>

#include <filesystem>

#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/file.h"
#include "platform/window/script.h"
#include "tests/settings/settings_fixture.h"

namespace settingstest {
namespace {

// These are twenty-five lines whose keys differ from the settings files' own. Several values are
// chosen to be changed on import: the name and city are longer than the fields keep, StoreNumber
// and TerminalNumber have leading zeros, the industry, device, location and security values differ
// from those kept, and SecondaryAuth carries spaces around seven digits.
std::vector<std::string> ProfileLines() {
    return {"MerchantName=A Practice Name Longer Than Twenty-Five",
            "MerchantCity=Albuquerque NM Metro",
            "MerchantState=NM",
            "AcquirerBIN=412345",
            "MerchantNumber=888877776666",
            "StoreNumber=0021",
            "TerminalNumber=0004",
            "CategoryCode=8021",
            "CountryCode=840",
            "CurrencyCode=840",
            "IndustryCode=R",
            "DeviceCode=Z",
            "CityCode=87101",
            "TimeZone=707",
            "AgentBank=123456",
            "AgentChain=654321",
            "Location=00009",
            "Security=ABCDE",
            "TerminalID=75001234",
            "Format=F2",
            "Processor=VITAL",
            "PrimaryAuth=5055551234",
            "SecondaryAuth= 5551235 ",
            "PrimarySettle=5055551236",
            "SecondarySettle=5055551237"};
}

// FillKnown runs first so the values the import must keep or force are known; the two names make
// the import save Practice.ini and Merchant.ini in the data folder.
class VisaNetImportTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        FillKnown(Settings());
        Settings().PracticeIniName = "Practice.ini";
        Settings().MerchantIniName = "Merchant.ini";
    }
    // The script is queued before ImportVisaNetIni is called, and the import's dialog then takes
    // it.
    void Choose(const std::vector<std::string>& lines) {
        WriteFile("VisaNet.ini", Lines(lines));
        platform::Headless().Run(
            platform::Script().In("Open Settings File").ChooseFile(PathOf("VisaNet.ini")));
    }
};

TEST_F(VisaNetImportTest, AFullProfileFillsBothPartsForcesTheCodesAndSaves) {
    Choose(ProfileLines());
    PaymentSettings& s = Settings();
    // Kind 0 fills both parts; the next test covers kinds 1 and 2.
    ASSERT_EQ(s.ImportVisaNetIni(0), 1);
    // Cut to 25 characters, and the city below to 13: "Albuquerque N" is its first 13.
    EXPECT_STREQ(s.Merchant.Name.GetText(), "A Practice Name Longer Th");
    EXPECT_STREQ(s.Merchant.City.GetText(), "Albuquerque N");
    EXPECT_STREQ(s.Merchant.VisaMerchantNumber.GetText(), "888877776666");
    EXPECT_EQ(s.Practice.StoreNumber.Value(), 21);
    EXPECT_EQ(s.Workstation.TerminalNumber.Value(), 4);
    // The file says R and Z; location and security likewise keep 00001 and KKTKW rather than the
    // file's 00009 and ABCDE.
    EXPECT_EQ(s.Practice.IndustryCode.Value(), 'D') << "forced";
    EXPECT_EQ(s.Practice.DeviceCode.Value(), 'C') << "forced";
    EXPECT_STREQ(s.Merchant.LocationCode.GetText(), "00001") << "forced";
    EXPECT_STREQ(s.Merchant.SecurityCode.GetText(), "KKTKW") << "forced";
    EXPECT_EQ(s.Merchant.TerminalID.Value(), 75001234u);
    // The file holds ten digits, 5055551234, which read back with a leading 1 in style 2.
    EXPECT_EQ(s.GetPrimaryAuthPhoneText(2), "15055551234");
    EXPECT_EQ(s.Practice.SecondaryAuthPhone.PhoneFormat(), 5);
    // Replaces the host FillKnown set with the default constant.
    EXPECT_EQ(s.Merchant.GatewayHost.ToStd(), kDefaultUsGatewayHost);
    EXPECT_TRUE(BoxTexts().empty());
    // The headless record shows that the import opened the file dialog under this caption.
    const auto record = platform::Headless().Record();
    const auto dialog = std::find_if(record.begin(), record.end(), [](const auto& e) {
        return e.kind == platform::RecordEntry::Kind::FileOpen;
    });
    ASSERT_NE(dialog, record.end());
    EXPECT_EQ(dialog->caption, "Open Settings File");

    // A fresh object loaded from the saved files proves the import wrote them and did not change
    // memory alone.
    PaymentSettings back;
    SetDataDir(Dir());
    ASSERT_EQ(back.LoadSettings("Practice.ini", "Merchant.ini", Dir()), 1);
    EXPECT_EQ(back.Merchant, s.Merchant);
    EXPECT_EQ(back.Practice.StoreNumber.Value(), 21);
}

TEST_F(VisaNetImportTest, EachKindFillsItsPartsOnly) {
    // Kind 1 takes the practice part and resets the gateway host; kind 2 takes the merchant part
    // and the terminal number; neither touches DialPrefix.
    for (std::uint16_t kind : {1, 2}) {
        SCOPED_TRACE(kind);
        // Refilled on each pass so kind 2 starts from FillKnown's values, not from kind 1's
        // result.
        FillKnown(Settings());
        const PaymentSettings before = Settings();
        Choose(ProfileLines());
        ASSERT_EQ(Settings().ImportVisaNetIni(kind), 1);
        const PaymentSettings& s = Settings();
        if (kind == 1) {
            EXPECT_EQ(s.Practice.StoreNumber.Value(), 21);
            EXPECT_STREQ(s.Merchant.VisaMerchantNumber.GetText(), "999912345678");
            EXPECT_EQ(s.Workstation.TerminalNumber.Value(), 3);
            EXPECT_STREQ(s.Merchant.Name.GetText(), "Main Street Dental");
            EXPECT_EQ(s.Merchant.GatewayHost.ToStd(), kDefaultUsGatewayHost);
        } else {
            EXPECT_EQ(s.Practice.StoreNumber.Value(), 12);
            EXPECT_EQ(s.Practice.TimeZone.Value(), 705);
            EXPECT_STREQ(s.Merchant.VisaMerchantNumber.GetText(), "888877776666");
            EXPECT_EQ(s.Workstation.TerminalNumber.Value(), 4);
        }
        EXPECT_EQ(s.Workstation.DialPrefix.ToStd(), before.Workstation.DialPrefix.ToStd());
    }
}

// The file dialog opens on the data folder, where the practice's settings
// files are: the name typed alone is found there, whatever the program's
// current folder.
TEST_F(VisaNetImportTest, TheNameTypedAloneIsFoundInTheDataFolder) {
    WriteFile("VisaNet.ini", Lines(ProfileLines()));
    const std::filesystem::path current = std::filesystem::current_path();
    const std::string elsewhere = PathOf("elsewhere");
    ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
    // A lookup from the current folder would miss the file now.
    std::filesystem::current_path(elsewhere);
    platform::Headless().Run(platform::Script().In("Open Settings File").ChooseFile("VisaNet.ini"));
    const int imported = Settings().ImportVisaNetIni(0);
    // Restored before the asserts, so a failure cannot leave later tests running in the other
    // folder.
    std::filesystem::current_path(current);
    ASSERT_EQ(imported, 1);
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    EXPECT_STREQ(Settings().Merchant.VisaMerchantNumber.GetText(), "888877776666");
}

TEST_F(VisaNetImportTest, ATenLineFileFillsTenLinesAndStillSaves) {
    std::vector<std::string> lines = ProfileLines();
    // Keeps MerchantName through CurrencyCode. CityCode, the phones and the rest keep FillKnown's
    // values, yet the import still returns 1 and saves after a single incomplete-data box.
    lines.resize(10);
    Choose(lines);
    ASSERT_EQ(Settings().ImportVisaNetIni(0), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kIncompleteData});
    EXPECT_EQ(Settings().Practice.CurrencyCode.Value(), 840);
    EXPECT_STREQ(Settings().Merchant.CityCode.GetText(), "62701") << "line 13 not read";
    EXPECT_EQ(Settings().Practice.PrimaryAuthPhone.FormatStyle(2).ToStd(), "18005551234")
        << "11 characters: tidied as it stands";
    EXPECT_NE(FileBytes("Merchant.ini").find("VisaMerchantNumber=888877776666"), std::string::npos);
}

TEST_F(VisaNetImportTest, ACancelledDialogRestoresTheSettings) {
    const PaymentSettings before = Settings();
    // Cancelling saves nothing: Merchant.ini is absent, not merely unchanged.
    platform::Headless().Run(platform::Script().In("Open Settings File").Escape());
    EXPECT_EQ(Settings().ImportVisaNetIni(0), 0);
    EXPECT_EQ(Settings(), before);
    EXPECT_STREQ(Settings().Merchant.LocationCode.GetText(), "00001");
    EXPECT_FALSE(platform::FileExists(PathOf("Merchant.ini")));
}

TEST_F(VisaNetImportTest, AFailedDialogShowsItsErrorCode) {
    const PaymentSettings before = Settings();
    // 0x3002 is 3 × 4096 + 2 = 12290, the decimal the box shows.
    platform::Headless().FailNextFileDialog(0x3002);
    EXPECT_EQ(Settings().ImportVisaNetIni(0), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable To open File - Error # 12290"});
    EXPECT_EQ(Settings(), before);
}

TEST_F(VisaNetImportTest, AnEmptyFileAndAFailedSaveRestoreTheSettings) {
    const PaymentSettings before = Settings();
    // An empty chosen file is refused before anything is filled.
    WriteFile("VisaNet.ini", "");
    platform::Headless().Run(
        platform::Script().In("Open Settings File").ChooseFile(PathOf("VisaNet.ini")));
    EXPECT_EQ(Settings().ImportVisaNetIni(0), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable To Load VisaNet.ini - File is Empty"});
    EXPECT_EQ(Settings(), before);

    // Clears the first half's box so the next count starts at zero.
    platform::Headless().Clear();
    // Merchant id 0 makes the save after import fail. The import then returns 0 with two boxes and
    // a log entry naming the data folder.
    Settings().MerchantId = 0;
    Choose(ProfileLines());
    EXPECT_EQ(Settings().ImportVisaNetIni(0), 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Invalid Merchant Id settings will not be saved.",
                              "Could not load the new VisaNet.ini file, Please try again later."}));
    EXPECT_EQ(Settings(), before);
    EXPECT_NE(Log().find("Could not load new VisaNet.ini file.\r\nFile Location: " + Dir()),
              std::string::npos);
}

TEST_F(VisaNetImportTest, AChosenFileThatCannotBeOpenedRestoresTheSettings) {
    const PaymentSettings before = Settings();
    Choose(ProfileLines());
    // Holding the file open with a share mode that denies writing makes the import's own open
    // fail; holder closes only at the end of the test.
    platform::File holder;
    ASSERT_EQ(holder.Open(PathOf("VisaNet.ini"), platform::Access::Read,
                          platform::ShareMode::DenyWrite()),
              platform::FileStatus::Ok);
    EXPECT_EQ(Settings().ImportVisaNetIni(0), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to open the settings file."});
    EXPECT_EQ(Settings(), before);
}

TEST_F(VisaNetImportTest, AMissingMerchantFileImportsTheMerchantPartAndReadsThePractice) {
    // Both files are written first and then the merchant one is removed, so the load below finds
    // only Practice.ini.
    ASSERT_EQ(Settings().SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 0), 1);
    ASSERT_TRUE(platform::RemoveFile(PathOf("Merchant.ini")) == platform::FileStatus::Ok);
    Choose(ProfileLines());
    PaymentSettings local;
    SetDataDir(Dir());
    // Loading without a merchant file runs the import through the queued dialog. The merchant
    // number comes from the profile, while the store number and time zone come from Practice.ini.
    ASSERT_EQ(local.LoadSettings("Practice.ini", "Merchant.ini", Dir()), 1);
    EXPECT_STREQ(local.Merchant.VisaMerchantNumber.GetText(), "888877776666");
    EXPECT_EQ(local.Practice.StoreNumber.Value(), 12) << "the practice part from Practice.ini";
    EXPECT_EQ(local.Practice.TimeZone.Value(), 705);
    EXPECT_NE(FileBytes("Practice.ini").find("TimeZone=705\r\r\n"), std::string::npos)
        << "the import's save keeps the practice values";
    EXPECT_NE(Log().find("Opening Merchant.ini LoadSettings - Path:"), std::string::npos);
}

TEST_F(VisaNetImportTest, AMissingPracticeFileImportsOnLoadAndSavesUnderTheLoadsNames) {
    Choose(ProfileLines());
    PaymentSettings local;
    // Neither Practice_7.ini nor Merchant_7.ini exists, so the load imports and saves under these
    // names and leaves the process-wide settings untouched.
    local.MerchantId = 7;
    SetDataDir(Dir());
    ASSERT_EQ(local.LoadSettings("Practice_7.ini", "Merchant_7.ini", Dir()), 1);
    EXPECT_STREQ(local.Merchant.VisaMerchantNumber.GetText(), "888877776666");
    EXPECT_NE(FileBytes("Merchant_7.ini").find("VisaMerchantNumber=888877776666"),
              std::string::npos);
    EXPECT_FALSE(platform::FileExists(PathOf("Merchant.ini"))) << "not the process-wide names";
    EXPECT_STREQ(Settings().Merchant.VisaMerchantNumber.GetText(), "999912345678");
}

}  // namespace
}  // namespace settingstest
