// The front desk's set-up by keys alone, in real windows on the run's X
// server (ctest runs it on a 1280x900 and on a 1024x768 screen): the hub's
// access code typed wrong then right, and the settings screens' first field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/records/cardkeys/SupportAccessCode.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/setup/AccessGate.h"
#include "QN_TEKRA/setup/MerchantInfoDlg.h"
#include "QN_TEKRA/setup/PracticeInfoDlg.h"
#include "QN_TEKRA/setup/SetupHub.h"
#include "platform/gtk/gtkbackend.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/window/headless.h"
#include "platform/window/uibackend.h"
#include "tests/gtk/keys_user.h"
#include "tests/setup/settings_dialog_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace gtktest {
// The run's X server (gtk_windows_test.cpp).
extern testsupport::XServer* g_server;
}  // namespace gtktest

namespace {

using namespace tekra;
using namespace keystest;

constexpr char kVelmorId[] = "12345678";

class FrontDeskSetUpTest : public dialogstest::SettingsDialogTest {
  protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        ASSERT_TRUE(gtktest::g_server && gtktest::g_server->Ok());
        platform::Headless().Clear();
        // A fake clock: the access number of its hour stays right for the
        // whole run.
        clock_.Set(platform::MakeLocalTime(2026, 12, 13, 9, 30, 0));
        platform::SetClock(&clock_);
        platform::SetUiBackend(&platform::GtkUi());
    }
    void TearDown() override {
        platform::SetUiBackend(nullptr);
        platform::SetClock(nullptr);
        platform::Headless().Clear();
        SettingsDialogTest::TearDown();
    }
    platform::FakeClock clock_;

    // From the hub: View Merchant by Tab and Enter, the Velmor ID typed on
    // as the access code's dialog opens (the number's field reached by Tab),
    // a wrong number entered and its box answered by Enter.
    static bool WrongCodeAnswered(std::optional<ShownWindow>& hub,
                                  std::optional<ShownWindow>& gate) {
        hub = ShownTemplate(kSetupHubDialog);
        if (hub) hub = TabTo(*hub, kIdcViewMerchant);
        if (!hub || !Press(*hub, "Return") || !TypeOn(kVelmorId)) return false;
        gate = ShownTemplate(kAccessCodeDialog);
        if (!gate || !KeyInto(*gate, kIdcAuthNumber, "111111111111") || !Press(*gate, "Return"))
            return false;
        auto box = ShownBox();
        if (!box) return false;
        PressIfShown(*box, "Return");
        return true;
    }
};

// The set-up hub by keys: View Merchant (Tab, Enter) asks for the access
// code, the Velmor ID typed on at once (keys typed before the dialog is up
// reach its first field); a wrong number leaves the dialog open with the id
// kept and the number cleared and focused, the right one typed there opens
// the merchant screen. (Its file dialog's keys: gtk_keys_test.cpp.)
TEST_F(FrontDeskSetUpTest, TheHubTakesAWrongThenTheRightAccessCode) {
    SupportKey master;
    for (int i = 0; i < 32; ++i) master.push_back(static_cast<std::uint8_t>(i));
    const SupportKey practice = PracticeSupportKey(master, kVelmorId);
    ASSERT_TRUE(StoreSupportAccessKey(practice));
    const std::tm local = platform::LocalTime(platform::ActiveClock().Now());
    char date[40];
    std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    const std::string right = AccessNumberFor(practice, kVelmorId, date, local.tm_hour);
    int result = 0;
    {
        User user([&] {
            std::optional<ShownWindow> hub, gate;
            if (!WrongCodeAnswered(hub, gate)) return;
            // The dialog stays, the number's field focused and empty.
            gate = FocusedOn(*gate, kIdcAuthNumber);
            if (!gate || !KeyInto(*gate, kIdcAuthNumber, right) || !Press(*gate, "Return")) return;
            auto merchant = ShownTemplate(kMerchantInfoDialog);
            if (!merchant || !Press(*merchant, "Escape")) return;
            if (Gone([](const ShownWindow& now) { return now.templateId == kMerchantInfoDialog; }))
                Press(*hub, "Escape");
        });
        CSetupTEKRADlg dialog(0);
        result = dialog.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
    std::vector<std::string> boxes;
    for (const platform::ShownBox& box : platform::Headless().Boxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, std::vector<std::string>{kAccessRefusedMessage});
    int merchantScreens = 0;
    for (const platform::RecordEntry& e : platform::Headless().Record())
        if (e.kind == platform::RecordEntry::Kind::Opened && e.templateId == kMerchantInfoDialog)
            ++merchantScreens;
    EXPECT_EQ(merchantScreens, 1);
    // Every digit of the id typed at once reached its field.
    std::vector<std::string> ids;
    for (const platform::RecordEntry& e : platform::Headless().Closed())
        if (e.templateId == kAccessCodeDialog) ids.push_back(e.Text(kIdcVelmorId));
    EXPECT_EQ(ids, std::vector<std::string>{kVelmorId});
}

// Entry paused after too many wrong codes: Enter in the gate says so and
// closes it; the focus comes back to View Merchant, where the user was, so
// the next Enter asks for the code again (never Load INI File's chooser).
TEST_F(FrontDeskSetUpTest, ThePausedGateGivesTheFocusBackToViewMerchant) {
    const std::uint32_t failures = 10;
    const std::string last = std::to_string(platform::ActiveClock().Now());
    ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA"),
              platform::RegStatus::Ok);
    ASSERT_EQ(platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA",
                                    kAccessFailuresValue, platform::REG_DWORD, &failures,
                                    sizeof failures),
              platform::RegStatus::Ok);
    ASSERT_EQ(platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA",
                                    kAccessLastFailureValue, platform::REG_SZ, last.c_str(),
                                    last.size() + 1),
              platform::RegStatus::Ok);
    int result = 0;
    {
        User user([&] {
            std::optional<ShownWindow> hub, gate;
            if (!WrongCodeAnswered(hub, gate)) return;
            if (!Gone([](const ShownWindow& now) { return now.templateId == kAccessCodeDialog; },
                      "the access code's dialog"))
                return;
            hub = FocusedOn(*hub, kIdcViewMerchant);
            if (!hub || !Press(*hub, "Return")) return;
            gate = ShownTemplate(kAccessCodeDialog);
            if (!gate || !Press(*gate, "Escape")) return;
            if (Gone([](const ShownWindow& now) { return now.templateId == kAccessCodeDialog; },
                     "the access code's dialog"))
                Press(*hub, "Escape");
        });
        CSetupTEKRADlg dialog(0);
        result = dialog.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
    for (const platform::RecordEntry& e : platform::Headless().Record())
        EXPECT_NE(e.kind, platform::RecordEntry::Kind::FileOpen);
}

// The settings screens open on their first field, where a receptionist
// starts typing.
TEST_F(FrontDeskSetUpTest, TheSettingsScreensOpenOnTheirFirstField) {
    const struct {
        int templateId;
        std::function<int()> open;
        int first;
    } cases[] = {
        {kPracticeInfoDialog, [] { return CPracticeInfoDlg().DoModal(); }, kIdcIndustryCode},
        {kMerchantInfoDialog, [] { return CMerchantInfoDlg().DoModal(); }, kIdcBinNumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateId);
        int focus = 0;
        {
            User user([&] {
                auto w = ShownTemplate(c.templateId);
                // The focus the window settles on once it has painted.
                if (w) w = Again(*w, [](const ShownWindow& now) { return now.frames > 1; });
                if (!w) return;
                focus = w->focus;
                Press(*w, "Escape");
            });
            EXPECT_EQ(c.open(), platform::IDCANCEL) << platform::Headless().Failure();
        }
        EXPECT_EQ(focus, c.first);
    }
}

// "Load INI File" by keys: Tab to it and Enter; in the file dialog, which
// opens on the data folder, Ctrl+L, the file's name typed and Enter load
// it; the box that says what was loaded is answered by Enter.
TEST_F(FrontDeskSetUpTest, LoadIniFileByKeysSaysWhatWasLoaded) {
    std::filesystem::copy_file(testsupport::PrivateSample("VisaNet.ini"), Dir() + "/VisaNet.ini");
    int result = 0;
    // The screen the test runs on.
    int screenWidth = 1280, screenHeight = 900;
    if (const char* screen = std::getenv("TEKRA_TEST_SCREEN"))
        std::sscanf(screen, "%dx%d", &screenWidth, &screenHeight);
    platform::Rect hubFrame, chooserFrame;
    {
        User user([&] {
            auto hub = ShownTemplate(kSetupHubDialog);
            if (hub) hub = TabTo(*hub, kIdcLoadIni);
            if (!hub || !Press(*hub, "Return")) return;
            hubFrame = hub->frame;
            // The file dialog opens whole on the screen, centred on the hub.
            auto isChooser = [&](const ShownWindow& shown) {
                const platform::Rect& f = shown.frame;
                const int offCentre = (f.left + f.right) - (hubFrame.left + hubFrame.right);
                return shown.caption == "Open Settings File" && f.left >= 0 && f.top >= 0 &&
                       f.right <= screenWidth && f.bottom <= screenHeight &&
                       (std::abs(offCentre) <= 2 || f.left == 0 || f.right == screenWidth);
            };
            auto chooser = Shown(isChooser, "the file dialog");
            if (chooser) chooserFrame = chooser->frame;
            if (!chooser || !Press(*chooser, "ctrl+l") || !TypeOn("VisaNet.ini") ||
                !Press(*chooser, "Return"))
                return;
            // The box that follows the file dialog.
            auto isBox = [](const ShownWindow& shown) {
                return shown.window == 0 && shown.caption != "Open Settings File";
            };
            auto box = Shown(isBox, "the box");
            if (!box) return;
            PressIfShown(*box, "Return");
            if (Gone(isBox, "the box")) Press(*hub, "Escape");
        });
        CSetupTEKRADlg dialog(0);
        result = dialog.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
    EXPECT_GT(chooserFrame.Width(), 0) << "the file dialog never stood whole on the screen";
    std::vector<std::string> boxes;
    for (const platform::ShownBox& box : platform::Headless().Boxes()) boxes.push_back(box.text);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("VisaNet.ini was loaded"), std::string::npos) << boxes[0];
    EXPECT_EQ(Settings().Merchant.TerminalID.Value(), 75001234u);
}

}  // namespace
