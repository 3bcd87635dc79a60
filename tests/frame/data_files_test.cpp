// The data-files dialog and the set-up an export runs before the library is
// initialised, with the scripted user.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "QN_TEKRA/setup/DataFilesDialog.h"
#include "platform/os/file.h"
#include "platform/os/registry.h"
#include "platform/window/script.h"
#include "tests/settings/settings_fixture.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

using namespace settingstest;

class DataFilesTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        Settings().MerchantIniName.clear();
        Settings().PracticeIniName.clear();
    }
    int DialogsShown() {
        int shown = 0;
        for (const auto& entry : platform::Headless().Record()) {
            if (entry.kind == platform::RecordEntry::Kind::Opened &&
                entry.templateId == kDataFilesDialog)
                ++shown;
        }
        return shown;
    }
    std::string RegistryBytes(const char* name) {
        std::uint32_t type = 0;
        std::vector<unsigned char> data;
        if (platform::RegQueryValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name, &type,
                                    &data) != platform::RegStatus::Ok)
            return "<missing>";
        EXPECT_EQ(type, platform::REG_BINARY);
        return std::string(data.begin(), data.end());
    }
};

TEST_F(DataFilesTest, CancelBeforeInitialisationGivesZeroWithoutALogLine) {
    platform::Headless().Run(platform::Script().In(kDataFilesDialog).Click(platform::IDCANCEL));
    EXPECT_EQ(EnsureInitialised(), 0);
    EXPECT_EQ(DialogsShown(), 1);
    EXPECT_EQ(Log().find("PerformNoInitSetup"), std::string::npos);
    const auto record = platform::Headless().Record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.front().caption, "Norvale Tollis Initialization");
    EXPECT_FALSE(record.front().Control(kIdcDataFolder) == nullptr);
}

TEST_F(DataFilesTest, BrowseTakesTheFolderPartAndOkWritesTheRegistryOnce) {
    std::filesystem::create_directories(PathOf("d"));
    const std::string chosen = PathOf("d/Practice_7.ini");
    platform::Headless().Run(platform::Script()
                                 .In(kDataFilesDialog)
                                 .Click(kIdcPracticeBrowse)
                                 .InAny()
                                 .ChooseFile(chosen)
                                 .In(kDataFilesDialog)
                                 .Type(kIdcMerchantName, "Merchant_7.ini")
                                 .Click(platform::IDOK));
    // The settings files are missing and the import is not answered: the
    // load fails, yet the names are the current ones.
    EXPECT_EQ(EnsureInitialised(), 0);
    EXPECT_EQ(RegistryBytes("DATADIR"), PathOf("d/") + std::string(1, '\0'));
    EXPECT_EQ(RegistryBytes("PRAC_NAME"), std::string("Practice_7.ini") + '\0');
    EXPECT_EQ(RegistryBytes("MERCH_NAME"), std::string("Merchant_7.ini") + '\0');
    EXPECT_EQ(Settings().DataPath(), PathOf("d/"));
    // The folder is the data path now, and with it the log folder.
    EXPECT_NE(FileBytes("d/QNVital.log").find("Could Not Load Settings: PerformNoInitSetup"),
              std::string::npos);
    // The next export does not ask again.
    EXPECT_EQ(EnsureInitialised(), 1);
    EXPECT_EQ(DialogsShown(), 1);
}

TEST_F(DataFilesTest, RegistryTextsAreBoundedAndReadBackIntoTheDialog) {
    ASSERT_EQ(platform::RegCreateKey(platform::HKEY_CURRENT_USER, kSettingsRegistryKey),
              platform::RegStatus::Ok);
    const std::string longName(300, 'm');  // no NUL: bounded by the value's size
    platform::RegSetValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, "MERCH_NAME",
                          platform::REG_BINARY, longName.data(), longName.size());
    platform::Headless().Run(platform::Script().In(kDataFilesDialog).Click(platform::IDOK));
    SetDataFilesDlg dialog;
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(dialog.MerchantName, std::string(255, 'm'));
    EXPECT_EQ(RegistryBytes("MERCH_NAME"), std::string(254, 'm') + '\0');
}

TEST_F(DataFilesTest, AMerchantThatWillNotLoadIsRefusedWithALogLine) {
    Settings().MerchantIniName = "Merchant.ini";
    Settings().PracticeIniName = "Practice.ini";
    EXPECT_EQ(EnterExport("DoRefund", true, 7), 0);
    EXPECT_NE(Log().find("DoRefund refused: merchant 7"), std::string::npos);
    EXPECT_TRUE(IsUnlinkedId(0));
    EXPECT_FALSE(IsUnlinkedId(12));
}

// The four push buttons are bitmap buttons without faces: frame and
// caption, clicked with the mouse.
TEST_F(DataFilesTest, ItsFourButtonsDrawTheirFrameAndCaption) {
    SetDataFilesDlg dialog;
    ASSERT_TRUE(dialog.Create());
    for (int id : {platform::IDOK, platform::IDCANCEL, kIdcPracticeBrowse, kIdcMerchantBrowse}) {
        SCOPED_TRACE(id);
        auto* button = dynamic_cast<CBMButton*>(dialog.GetDlgItem(id));
        ASSERT_NE(button, nullptr);
        platform::RecordingDC dc;
        button->OnPaint(dc);
        // The caption as drawn: with the '&' of its letter for Alt.
        const std::string caption = dialog.MnemonicText(*button);
        EXPECT_NE(caption.find('&'), std::string::npos) << caption;
        bool captioned = false;
        for (const std::string& call : dc.Calls())
            captioned = captioned ||
                        (call.rfind("text ", 0) == 0 && call.find(caption) != std::string::npos);
        EXPECT_TRUE(captioned);
    }
    dialog.DestroyWindow();
}

// A first initialisation whose terminal-profile import is cancelled: 0, and
// the names stay stored, so that the next export does not ask for the data
// files. The caption words and labels take their defaults only when empty.
TEST_F(DataFilesTest, ACancelledImportGivesZeroAndLaterExportsAskNothing) {
    const struct {
        const char* given[3];  // application name, account and balance labels
        const char* stored[3];
    } cases[] = {
        {{"", "", ""}, {"Norvale", "Account Id:", "Balance:"}},
        {{"Dentra", "Patient No:", "Owing:"}, {"Dentra", "Patient No:", "Owing:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given[0]);
        Settings().MerchantIniName.clear();
        InitArguments args;
        args.merchantIni = "Merchant.ini";
        args.practiceIni = "Practice.ini";
        args.dataPath = Dir();
        args.merchantId = 59999;
        args.appName = c.given[0];
        args.accountDesc = c.given[1];
        args.balanceDesc = c.given[2];
        const std::size_t boxes = platform::Headless().Boxes().size();
        EXPECT_EQ(InitializeLibrary(args), 0);  // the scripted user cancels the file dialog
        // The 0 is explained: no terminal profile was chosen.
        ASSERT_EQ(platform::Headless().Boxes().size(), boxes + 1);
        EXPECT_EQ(platform::Headless().Boxes().back().text, kNoTerminalProfileChosen);
        EXPECT_EQ(AppName(), c.stored[0]);
        EXPECT_EQ(ProductName(), "Tollis");
        EXPECT_EQ(Library().AccountLabel, c.stored[1]);
        EXPECT_EQ(Library().BalanceLabel, c.stored[2]);
        EXPECT_EQ(EnsureInitialised(), 1);
        EXPECT_EQ(DialogsShown(), 0);
    }
    EXPECT_NE(Log().find("***** ERROR - Could Not Load Settings: Init TEKRA *****"),
              std::string::npos);
    Library().LibraryInitialised = false;
}

// An initialisation that fails keeps no data file open: another process (a
// second workstation) opens every one of them exclusively afterwards.
TEST_F(DataFilesTest, AFailedInitialisationLeavesNoDataFileOpen) {
    InitArguments args;
    args.merchantIni = "Merchant.ini";
    args.practiceIni = "Practice.ini";
    args.dataPath = Dir();
    args.merchantId = 59999;
    EXPECT_EQ(InitializeLibrary(args), 0);  // the scripted user cancels the file dialog
    Library().LibraryInitialised = false;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(c));
        if (extension == ".dat" || extension == ".idx") files.push_back(entry.path().string());
    }
    ASSERT_GE(files.size(), 5u) << "the merchant and transaction files and the system record";
    testsupport::ChildProcess other([&files](testsupport::ChildProcess&) {
        int refused = 0;
        for (const std::string& file : files)
            if (platform::ProbeOpen(file, platform::Access::ReadWrite,
                                    platform::ShareMode::Exclusive()) != platform::FileStatus::Ok)
                ++refused;
        return refused;
    });
    EXPECT_EQ(other.Wait(), 0);
}

TEST(FolderPart, KeepsTheClosingSeparator) {
    EXPECT_EQ(FolderPart("/d/Practice_7.ini"), "/d/");
    EXPECT_EQ(FolderPart("/d/Practice.ini/Practice.ini"), "/d/Practice.ini/");
    EXPECT_EQ(FolderPart("Practice.ini"), "");
}

}  // namespace
}  // namespace frametest
