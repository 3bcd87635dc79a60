#pragma once
// The settings dialogs' tests: the process-wide settings filled with known
// values and saved under the usual file names, and a dialog run by the
// scripted user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/hidraw.h"
#include "platform/window/headless.h"
#include "platform/window/script.h"
#include "tests/settings/settings_fixture.h"

namespace dialogstest {

// A workstation without a HID card reader.
class NoHidDevices : public platform::HidSource {
  public:
    std::vector<platform::HidDeviceInfo> Enumerate() override { return {}; }
    int Open(const std::string&) override { return -1; }
};

class SettingsDialogTest : public settingstest::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        FillKnown(tekra::Settings());
        tekra::Settings().PracticeIniName = "Practice.ini";
        tekra::Settings().MerchantIniName = "Merchant.ini";
        tekra::ReceiptOption() = 1;
    }
    // Runs a `Dialog` modally under `script`, which must not fail; its result.
    template <class Dialog>
    int Run(const platform::Script& script) {
        platform::Headless().Run(script);
        Dialog dialog;
        const int result = dialog.DoModal();
        EXPECT_EQ(platform::Headless().Failure(), "");
        return result;
    }
};

}  // namespace dialogstest
