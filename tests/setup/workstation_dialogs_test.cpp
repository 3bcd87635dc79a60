// The workstation settings dialogs with a serial reader on a
// pseudo-terminal behind the COM map, and a remote session through the
// in-process card agent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

#include "QN_TEKRA/setup/WorkstationInfoDlg.h"
#include "platform/devices/comports.h"
#include "platform/devices/hidraw.h"
#include "platform/network/channelsocket.h"
#include "platform/os/registry.h"
#include "platform/window/script.h"
#include "tests/setup/settings_dialog_fixture.h"
#include "tools/peers/card_agent.h"
#include "tools/peers/pty_card_reader.h"

namespace dialogstest {
namespace {

using namespace settingstest;
using platform::Script;

// The message box text that successful detection shows; the first and last tests compare the whole
// box text with it, not just its start.
constexpr const char kFound[] = "A card reader device was detected on this workstation.";

// Each test starts with no HID devices, the remote-session flags cleared and COM1 to COM21 mapped
// to a device path that does not exist, so a port scan finds a reader only where a test remaps one
// port to a pseudo-terminal reader with MapPort.
class WorkstationDialogTest : public SettingsDialogTest {
  protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        // Cleared on both setup and teardown so that a test which turns remoting off cannot carry
        // that setting into the next test.
        CardSwiper::ClearDoNotUseWts();
        platform::SetHidSource(&hid_);
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey);
        // Every numbered port gets an entry; a later MapPort(4, ...) overwrites only COM4's value,
        // leaving the other twenty mapped to the missing path.
        for (int n = 1; n <= 21; ++n) MapPort(n, PathOf("no-such-tty"));
    }
    void TearDown() override {
        platform::SetHidSource(nullptr);
        // The agent is destroyed before the channel setting that names its folder is reset.
        agent_.reset();
        channel_.reset();
        CardSwiper::ClearDoNotUseWts();
        SettingsDialogTest::TearDown();
    }
    // Stored as REG_SZ with the size counting the terminating NUL, so a device path of n
    // characters is written as n + 1 bytes.
    void MapPort(int number, const std::string& device) {
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey,
                              "COM" + std::to_string(number), platform::REG_SZ, device.c_str(),
                              device.size() + 1);
    }
    // A remote session whose client answers the greeting with `minor` (1.1
    // is refused).
    void RemoteSession(unsigned minor) {
        // The channel setting points the session at this folder, and the agent is created on the
        // same folder with the chosen minor version for its greeting answer.
        const std::string folder = PathOf("channel");
        ::mkdir(folder.c_str(), 0700);
        channel_.emplace(platform::kRemoteChannelSetting, folder);
        CardSwiper::IsRemoteSession(true);
        peers::CardAgent::Options options;
        options.minor = minor;
        agent_ = std::make_unique<peers::CardAgent>(folder, options);
        ASSERT_TRUE(agent_->Ready());
    }
    // Sends the notification a button click produces: the control id in the low word, BN_CLICKED
    // in the high word, and no control handle.
    static void Click(platform::Dialog& dialog, int id) {
        dialog.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
    // Returns the raw bytes of the per-user (common false) or shared (common true) ini file; the
    // tests read an empty result as nothing having been written.
    static std::string Ini(bool common) {
        std::string path;
        CardSwiper::GetIniFilePath(path, common);
        return testsupport::ReadFileBytes(path);
    }
    // Returns "<missing>" when the value is absent; otherwise it returns the raw data, which for a
    // string value ends in its NUL terminator.
    static std::string Registry(const char* name) {
        std::uint32_t type = 0;
        std::vector<unsigned char> data;
        if (platform::RegQueryValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name, &type,
                                    &data) != platform::RegStatus::Ok)
            return "<missing>";
        return std::string(data.begin(), data.end());
    }

    NoHidDevices hid_;
    std::optional<recordstest::EnvValue> channel_;
    std::unique_ptr<peers::CardAgent> agent_;
};

// A reader on COM4 makes detection check the serial button, fill in port "4" and enable the port
// box, showing exactly one box.
TEST_F(WorkstationDialogTest, DetectDeviceSelectsWhatItFinds) {
    peers::PtyCardReader device;
    ASSERT_TRUE(device.Ready());
    MapPort(4, device.Device());
    CWorkstationInfoDlg dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.Caption(), "Norvale Tollis Workstation Information");
    Click(dialog, kIdcDetectDevice);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kIdcReaderSerial), 1);
    EXPECT_EQ(dialog.GetDlgItemText(kIdcComPort), "4");
    EXPECT_TRUE(dialog.GetDlgItem(kIdcComPort)->IsWindowEnabled());
    const auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kFound);
    EXPECT_EQ(boxes[0].caption, "Norvale Tollis");
    dialog.DestroyWindow();
    EXPECT_EQ(Settings().Workstation.ReaderPortType, 1) << "stored only on OK";
}

// The fixture starts the reader type at 3 (serial). A failed detection must clear every reader
// button rather than keep that choice, and it disables the port box.
TEST_F(WorkstationDialogTest, DetectDeviceWithoutAReaderSelectsNothing) {
    Settings().Workstation.ReaderPortType = 3;
    CWorkstationInfoDlg dialog;
    ASSERT_TRUE(dialog.Create());
    Click(dialog, kIdcDetectDevice);
    for (int id : {kIdcReaderUsb, kIdcReaderUsbKeyboard, kIdcReaderSerial, kIdcReaderWedge})
        EXPECT_EQ(dialog.IsDlgButtonChecked(id), 0) << id;
    EXPECT_FALSE(dialog.GetDlgItem(kIdcComPort)->IsWindowEnabled());
    ASSERT_EQ(BoxTexts().size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test, because the box text continues after this
    // sentence.
    EXPECT_EQ(BoxTexts()[0].rfind("A card reader device could not be detected on this system.", 0),
              0u);
    dialog.DestroyWindow();
}

// The sequence 0, 1, 0 checks both directions. CheckDlgButton sets the state and the click makes
// the dialog react to it. The modem boxes stay enabled only while the internet box is unchecked.
TEST_F(WorkstationDialogTest, TheInternetBoxDisablesTheModemBoxes) {
    Settings().Workstation.OnlineEnabled.SetValue(false);
    CWorkstationInfoDlg dialog;
    ASSERT_TRUE(dialog.Create());
    for (int checked : {0, 1, 0}) {
        dialog.CheckDlgButton(kIdcOverInternet, checked);
        Click(dialog, kIdcOverInternet);
        for (int id : {kIdcModemPrefix, kIdcModemPostfix, kIdcModemInit, kIdcModemInitPort})
            EXPECT_EQ(dialog.GetDlgItem(id)->IsWindowEnabled(), checked == 0) << id;
    }
    dialog.DestroyWindow();
}

TEST_F(WorkstationDialogTest, OkWithoutChangeWritesNothing) {
    // Button 1 is OK and its result is 1; with nothing changed, neither the registry nor either
    // ini file is touched.
    EXPECT_EQ(Run<CWorkstationInfoDlg>(Script().In(kWorkstationInfoDialog).Click(1)), 1);
    EXPECT_EQ(Registry("PREFIX"), "<missing>");
    EXPECT_EQ(FileBytes("Merchant.ini"), "");
    EXPECT_EQ(Ini(false), "");
}

// "0009" is stored as 9 and written back without its zeros as "TerminalNumber=9\r". The serial
// reader is type 3, and port 7 is saved as "Port=COM7". The PREFIX value carries its NUL
// terminator.
TEST_F(WorkstationDialogTest, OkStoresTheRegistryValuesAndTheReaderPort) {
    EXPECT_EQ(Run<CWorkstationInfoDlg>(Script()
                                           .In(kWorkstationInfoDialog)
                                           .Click(kIdcReaderSerial)
                                           .Type(kIdcComPort, "7")
                                           .Check(kIdcOverInternet, 0)
                                           .Type(kIdcModemPrefix, "8,")
                                           .Type(kIdcTerminalNumber, "0009")
                                           .Click(1)),
              1);
    const WorkstationSettings& w = Settings().Workstation;
    EXPECT_EQ(w.ReaderPortType, 3);
    EXPECT_EQ(w.ReaderComPort, 7);
    EXPECT_EQ(w.TerminalNumber.Value(), 9);
    EXPECT_FALSE(w.OnlineEnabled.Value());
    EXPECT_EQ(Registry("PREFIX"), std::string("8,") + '\0');
    EXPECT_NE(Ini(false).find("Port=COM7"), std::string::npos);
    EXPECT_NE(FileBytes("Merchant.ini").find("TerminalNumber=9\r"), std::string::npos);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(WorkstationDialogTest, ARemoteClientThatRefusesTheGreetingDisablesTheReaderControls) {
    // Minor version 1 makes the agent's client refuse the greeting. The dialog then opens with
    // every reader control and Detect disabled, but the terminal number stays editable, and one
    // box reports the failure.
    RemoteSession(1);
    {
        CWorkstationInfoDlg dialog;
        ASSERT_TRUE(dialog.Create());
        for (int id : {kIdcReaderUsb, kIdcReaderUsbKeyboard, kIdcReaderSerial, kIdcReaderWedge,
                       kIdcComPort, kIdcDetectDevice})
            EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
        EXPECT_TRUE(dialog.GetDlgItem(kIdcTerminalNumber)->IsWindowEnabled());
        dialog.DestroyWindow();
    }
    const auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Unable to communicate with the remote workstation.\n", 0), 0u);
    EXPECT_EQ(boxes[0].caption, "Norvale Electronic Payment Processing");
    // The recorded boxes are cleared so that BoxTexts and the script see only what the next run
    // shows. InBox().Answer(1) dismisses the communication box that comes up before the dialog.
    platform::Headless().Clear();
    EXPECT_EQ(Run<CWorkstationInfoDlg>(Script()
                                           .InBox()
                                           .Answer(1)
                                           .In(kWorkstationInfoDialog)
                                           .Type(kIdcTerminalNumber, "5")
                                           .Click(1)),
              1);
    EXPECT_EQ(Settings().Workstation.TerminalNumber.Value(), 5);
    EXPECT_NE(FileBytes("Merchant.ini").find("TerminalNumber=5\r"), std::string::npos);
}

TEST_F(WorkstationDialogTest, AKeyboardReaderInARemoteSessionTurnsRemotingOff) {
    // Minor version 2 is accepted. Choosing the keyboard wedge (type 4) and pressing OK raises one
    // box, and answering it with 1 sets DoNotUseWts in both the per-user and the shared ini.
    RemoteSession(2);
    EXPECT_EQ(
        Run<CWorkstationInfoDlg>(
            Script().In(kWorkstationInfoDialog).Click(kIdcReaderWedge).Click(1).InBox().Answer(1)),
        1);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0].rfind("You have selected a \"Keyboard\" type Card-Reader Device.", 0),
              0u);
    EXPECT_TRUE(CardSwiper::GetDoNotUseWts(false));
    EXPECT_NE(Ini(false).find("DoNotUseWts=1"), std::string::npos);
    EXPECT_NE(Ini(true).find("DoNotUseWts=1"), std::string::npos);
    EXPECT_EQ(Settings().Workstation.ReaderPortType, 4);
}

TEST_F(WorkstationDialogTest, NoModemDetectThenCancelLeavesTheSettings) {
    peers::PtyCardReader device;
    ASSERT_TRUE(device.Ready());
    MapPort(4, device.Device());
    // Cancel (button 2, result 2) after a successful detection must leave the settings equal to
    // this copy. ReaderComPort stays 1 although detection showed port 4.
    const PaymentSettings before = Settings();
    EXPECT_EQ(Run<CWorkstationInfoDlgNoModem>(Script()
                                                  .In(kWorkstationNoModemDialog)
                                                  .Click(kIdcDetectDevice)
                                                  .InBox()
                                                  .Answer(1)
                                                  .In(kWorkstationNoModemDialog)
                                                  .Click(2)),
              2);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFound});
    EXPECT_TRUE(Settings() == before);
    EXPECT_EQ(Settings().Workstation.ReaderComPort, 1);
    EXPECT_EQ(Ini(false), "");

    // Detect then OK: the serial reader is stored and saved.
    platform::Headless().Clear();
    // The same detection followed by OK stores type 3 and port 4. The terminal number of 3 is the
    // value the fixture set, and OK keeps it.
    EXPECT_EQ(Run<CWorkstationInfoDlgNoModem>(Script()
                                                  .In(kWorkstationNoModemDialog)
                                                  .Click(kIdcDetectDevice)
                                                  .InBox()
                                                  .Answer(1)
                                                  .In(kWorkstationNoModemDialog)
                                                  .Click(1)),
              1);
    EXPECT_EQ(Settings().Workstation.ReaderPortType, 3);
    EXPECT_EQ(Settings().Workstation.ReaderComPort, 4);
    EXPECT_NE(Ini(false).find("Port=COM4"), std::string::npos);
    EXPECT_EQ(Settings().Workstation.TerminalNumber.Value(), 3) << "carried unchanged";
}

}  // namespace
}  // namespace dialogstest
