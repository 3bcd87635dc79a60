// Every settings dialog saves to the pair of the merchant it shows: after the
// switch to merchant 7, OK writes "Merchant_7.ini" and "Practice_7.ini" and
// leaves the default merchant's "Merchant.ini" and "Practice.ini" as they
// were.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QN_TEKRA/setup/MerchantInfoDlg.h"
#include "QN_TEKRA/setup/PracticeInfoDlg.h"
#include "QN_TEKRA/setup/WorkstationInfoDlg.h"
#include "platform/devices/hidraw.h"
#include "platform/window/script.h"
#include "tests/setup/settings_dialog_fixture.h"

namespace dialogstest {
namespace {

using namespace settingstest;
using platform::Script;

// Fixture for the merchant-switch cases. SetUp clears CardSwiper's do-not-use list and installs a
// HID source that finds no devices, so no dialog reaches a real reader. TearDown undoes both
// before the base teardown, so later tests never see this fake source.
class MerchantPairDialogTest : public SettingsDialogTest {
  protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        CardSwiper::ClearDoNotUseWts();
        platform::SetHidSource(&hid_);
    }
    void TearDown() override {
        platform::SetHidSource(nullptr);
        CardSwiper::ClearDoNotUseWts();
        SettingsDialogTest::TearDown();
    }
    // The default merchant's pair and merchant 7's, of `country`; the
    // process-wide settings switched to merchant 7.
    void SwitchToSeven(unsigned country) {
        PaymentSettings& settings = Settings();
        settings.Practice.CountryCode.SetValue(static_cast<std::uint16_t>(country));
        settings.MerchantId = kDefaultMerchantId;
        // The default merchant's pair is written first, so the test can compare its bytes after
        // the dialog has run. SaveSettings reports success with 1.
        ASSERT_EQ(settings.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 0), 1);
        // A second, separate settings object fills merchant 7's pair with a different name, so
        // that LoadNewMerchant(7) has its own files to read.
        PaymentSettings seven;
        FillKnown(seven);
        seven.Practice.CountryCode.SetValue(static_cast<std::uint16_t>(country));
        seven.Merchant.Name = "Seventh Avenue Dental";
        seven.MerchantId = 7;
        ASSERT_EQ(seven.SaveSettings("Practice_7.ini", "Merchant_7.ini", Dir(), 1, 0), 1);
        // Loading merchant 7 switches the process-wide settings. The name check shows that the
        // values came from Merchant_7.ini and not from the default pair.
        ASSERT_TRUE(settings.LoadNewMerchant(7));
        ASSERT_EQ(settings.MerchantId, 7);
        ASSERT_EQ(settings.Merchant.Name.ToStd(), "Seventh Avenue Dental");
    }
    NoHidDevices hid_;
};

// Each case sets the country before the switch. With 840 the full dialogs run with one typed
// change. With 124 the Canadian variants run and only click OK.
TEST_F(MerchantPairDialogTest, OkSavesToTheShownMerchantsPair) {
    const struct {
        const char* name;
        unsigned country;
        std::function<int()> run;
    } cases[] = {
        {"practice", 840,
         [this] {
             return Run<CPracticeInfoDlg>(
                 Script().In(kPracticeInfoDialog).Type(kIdcStoreNumber, "44").Click(1));
         }},
        {"merchant", 840,
         [this] {
             return Run<CMerchantInfoDlg>(
                 Script().In(kMerchantInfoDialog).Type(kIdcCity, "Shelbyville").Click(1));
         }},
        {"workstation", 840,
         [this] {
             return Run<CWorkstationInfoDlg>(
                 Script().In(kWorkstationInfoDialog).Type(kIdcTerminalNumber, "0009").Click(1));
         }},
        {"Canadian practice", 124,
         [this] {
             return Run<CPracticeInfoDlgOptsOnly>(Script().In(kPracticeOptionsDialog).Click(1));
         }},
        {"Canadian merchant", 124,
         [this] {
             return Run<CMerchantInfoDlgNetIdOpts>(Script().In(kMerchantNetIdDialog).Click(1));
         }},
        {"Canadian workstation", 124,
         [this] {
             return Run<CWorkstationInfoDlgNoModem>(
                 Script().In(kWorkstationNoModemDialog).Click(1));
         }},
    };
    // Each pass refills the settings and switches again, because the previous pass left the
    // settings on merchant 7 with its files rewritten.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillKnown(Settings());
        SwitchToSeven(c.country);
        const std::string merchant = FileBytes("Merchant.ini");
        const std::string practice = FileBytes("Practice.ini");
        // Without this guard, two missing files would both read as empty and the unchanged-file
        // checks below would pass vacuously.
        ASSERT_NE(merchant, "");
        // What the dialog writes shows in the files it writes.
        WriteFile("Merchant_7.ini", "old");
        WriteFile("Practice_7.ini", "old");
        platform::Headless().Clear();
        EXPECT_EQ(c.run(), 1);
        EXPECT_EQ(FileBytes("Merchant.ini"), merchant);
        EXPECT_EQ(FileBytes("Practice.ini"), practice);
        // The merchant-7 name, ending in CR, proves the file was rewritten from the values that
        // LoadNewMerchant(7) loaded.
        EXPECT_NE(FileBytes("Merchant_7.ini").find("Name=Seventh Avenue Dental\r"),
                  std::string::npos);
        EXPECT_NE(FileBytes("Practice_7.ini"), "old");
    }
}

}  // namespace
}  // namespace dialogstest
