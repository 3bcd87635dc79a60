// The set-up hub and the access gate in front of the merchant screens,
// driven by the scripted user on the fake clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/SettingsKey.h"
#include "QN_TEKRA/records/cardkeys/SupportAccessCode.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/setup/AccessGate.h"
#include "QN_TEKRA/setup/MerchantInfoDlg.h"
#include "QN_TEKRA/setup/PracticeInfoDlg.h"
#include "QN_TEKRA/setup/SetupHub.h"
#include "QN_TEKRA/setup/WorkstationInfoDlg.h"
#include "platform/devices/comports.h"
#include "platform/devices/hidraw.h"
#include "platform/os/registry.h"
#include "platform/window/script.h"
#include "tests/setup/settings_dialog_fixture.h"

namespace dialogstest {
namespace {

using namespace settingstest;
using platform::Script;

// This is the sample settings file that Load INI File imports in the last test.
const std::string kSample = testsupport::PrivateSample("VisaNet.ini");

// Support's master key: the bytes 0 to 31; the practice's Velmor ID.
constexpr const char kVelmorId[] = "12345678";
// The practice's numbers for 2026-12-13, hours 9 and 10 (computed apart from
// this code: see the records' table).
constexpr const char kNumberAtNine[] = "828936586889";
// This is the next hour's number. Because the gate keeps the time it started at, 9:30, this number
// is refused.
constexpr const char kNumberAtTen[] = "295536075107";

// SetUp installs the no-device HID source, creates the ports key, stores the practice's support
// key derived from the master key and the id, and fixes the clock at 9:30. The key must be stored
// before any gate runs, because the gate checks numbers against it.
class SetupHubTest : public SettingsDialogTest {
  protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        CardSwiper::ClearDoNotUseWts();
        platform::SetHidSource(&hid_);
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey);
        SupportKey master;
        for (int i = 0; i < 32; ++i) master.push_back(static_cast<std::uint8_t>(i));
        ASSERT_TRUE(StoreSupportAccessKey(PracticeSupportKey(master, kVelmorId)));
        clock_.Set(platform::MakeLocalTime(2026, 12, 13, 9, 30, 0));
        platform::SetClock(&clock_);
    }
    void TearDown() override {
        platform::SetHidSource(nullptr);
        CardSwiper::ClearDoNotUseWts();
        SettingsDialogTest::TearDown();
    }
    // The gate's dialog answered with the two numbers and Enter.
    static Script& Answer(Script& script, const std::string& id, const std::string& number) {
        return script.In(kAccessCodeDialog)
            .Type(kIdcVelmorId, id)
            .Type(kIdcAuthNumber, number)
            .Click(platform::IDOK);
    }
    // RunHub runs the set-up hub modally in the given country mode. The scripted user must finish
    // without a failure.
    int RunHub(int countryMode, const Script& script) {
        platform::Headless().Run(script);
        CSetupTEKRADlg hub(countryMode);
        const int result = hub.DoModal();
        EXPECT_EQ(platform::Headless().Failure(), "");
        return result;
    }
    // OpenedTemplates lists the template ids of the dialogs that opened, in order, so a test can
    // see which screens a click reached.
    std::vector<int> OpenedTemplates() {
        std::vector<int> ids;
        for (const auto& entry : platform::Headless().Record())
            if (entry.kind == platform::RecordEntry::Kind::Opened) ids.push_back(entry.templateId);
        return ids;
    }
    // The log as written: lines end in CR LF.
    std::string LogOf(const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }
    bool Logged(const std::string& text) { return Log().find(LogOf(text)) != std::string::npos; }

    NoHidDevices hid_;
    platform::FakeClock clock_;
};

// Each typed text keeps only its digits, capped by field: 8 for the id and 15 for the number. The
// caret ends after the last kept character.
TEST_F(SetupHubTest, TheDigitFilterKeepsDigitsWithTheCaretAtTheEnd) {
    const struct {
        int id;
        const char* typed;
        const char* kept;
    } cases[] = {
        {kIdcVelmorId, "12a3", "123"},
        {kIdcAuthNumber, "12a3", "123"},
        {kIdcAuthNumber, "a1-2 b3a", "123"},
        {kIdcVelmorId, "xyz", ""},
        {kIdcVelmorId, "1234567890", "12345678"},
        {kIdcAuthNumber, "1234567890123456", "123456789012345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CEnterFunctionAuthNumDlg dialog;
        ASSERT_TRUE(dialog.Create());
        // The gate's dialog carries its own initialization caption, which is checked on every
        // case.
        EXPECT_EQ(dialog.GetWindowText(), "Norvale Tollis Initialization");
        auto* edit = dialog.Item<platform::Edit>(c.id);
        ASSERT_NE(edit, nullptr);
        edit->TypeText(c.typed);
        EXPECT_EQ(edit->GetWindowText(), c.kept);
        int start = -1, end = -1;
        edit->GetSel(start, end);
        // The caret sits at the end of the kept text, for example at 3 for "12a3", so the
        // selection is empty there.
        EXPECT_EQ(start, static_cast<int>(std::string(c.kept).size()));
        EXPECT_EQ(end, start);
        dialog.DestroyWindow();
    }
}

// Enter is enabled before any change. After that, it is enabled only while both the id and the
// number hold at least one digit.
TEST_F(SetupHubTest, EnterStartsEnabledAndThenFollowsBothTexts) {
    CEnterFunctionAuthNumDlg dialog;
    ASSERT_TRUE(dialog.Create());
    platform::Control* enter = dialog.GetDlgItem(platform::IDOK);
    ASSERT_NE(dynamic_cast<CBMButton*>(enter), nullptr);
    ASSERT_NE(dialog.Item<CBMButton>(platform::IDCANCEL), nullptr);
    EXPECT_TRUE(enter->IsWindowEnabled()) << "before any change";
    auto* velmor = dialog.Item<platform::Edit>(kIdcVelmorId);
    auto* number = dialog.Item<platform::Edit>(kIdcAuthNumber);
    velmor->TypeText("42");
    EXPECT_FALSE(enter->IsWindowEnabled()) << "the number still empty";
    number->TypeText("a");
    // The typed letter is filtered out, so the number stays empty and Enter stays disabled.
    EXPECT_FALSE(enter->IsWindowEnabled()) << "a letter leaves it empty";
    number->TypeText("7");
    EXPECT_TRUE(enter->IsWindowEnabled());
    velmor->TypeText("");
    EXPECT_FALSE(enter->IsWindowEnabled());
    dialog.DestroyWindow();
}

// Each case starts at 9:30 with no wrong codes counted. The gate's log lines are appended after
// the caller's "first\n" line, and a wrong code shows exactly one refusal box.
TEST_F(SetupHubTest, TheGateChecksTheCodeOfTheMomentItStarted) {
    static constexpr char kWrongThenClosed[] =
        "\tRefused access: invalid VR Authorization Code.\n"
        "\tRefused access: VR Authorization Code dialog cancelled.\n";
    const struct {
        const char* why;
        std::function<void(Script&)> user;
        AccessOutcome outcome;
        const char* line;
        bool box;
        // Refused and left open: the id kept as typed, the number cleared.
        const char* keptId = nullptr;
    } cases[] = {
        {"the number of this hour", [](Script& s) { Answer(s, kVelmorId, kNumberAtNine); },
         AccessOutcome::Valid, "\tValid VR Authorization Code.\n", false},
        // The time is the gate's start: two hours at the dialog change nothing.
        {"two hours at the dialog",
         [](Script& s) {
             // Two hours pass while the dialog is open, yet the nine o'clock number is still
             // taken.
             s.In(kAccessCodeDialog).Advance(2 * 3600 * 1000);
             Answer(s, kVelmorId, kNumberAtNine);
         },
         AccessOutcome::Valid, "\tValid VR Authorization Code.\n", false},
        // A wrong code leaves the dialog open; the user closes it.
        {"the next hour's number", [](Script& s) { Answer(s, kVelmorId, kNumberAtTen); },
         AccessOutcome::Refused, kWrongThenClosed, true, kVelmorId},
        {"another Velmor ID", [](Script& s) { Answer(s, "12345679", kNumberAtNine); },
         AccessOutcome::Refused, kWrongThenClosed, true, "12345679"},
        {"Enter on two empty texts",
         [](Script& s) { s.In(kAccessCodeDialog).Click(platform::IDOK); }, AccessOutcome::Refused,
         kWrongThenClosed, true},
        // ... with the id kept and the number cleared: the right number typed
        // key by key after the wrong one is taken.
        {"a wrong then the right number",
         [](Script& s) {
             // After the wrong number, the refusal box is closed and the dialog stays up. Typing
             // the right number key by key into the cleared field is accepted, so the log shows a
             // refusal followed by a valid code.
             Answer(s, kVelmorId, kNumberAtTen)
                 .InBox()
                 .Answer(platform::IDOK)
                 .In(kAccessCodeDialog)
                 .Keys(kIdcAuthNumber, kNumberAtNine)
                 .Click(platform::IDOK);
         },
         AccessOutcome::Valid,
         "\tRefused access: invalid VR Authorization Code.\n\tValid VR Authorization Code.\n",
         true},
        {"Cancel",
         [](Script& s) {
             s.In(kAccessCodeDialog).Type(kIdcVelmorId, kVelmorId).Click(platform::IDCANCEL);
         },
         AccessOutcome::Cancelled, "\tRefused access: VR Authorization Code dialog cancelled.\n",
         false},
        {"the close box", [](Script& s) { s.In(kAccessCodeDialog).CloseBox(); },
         AccessOutcome::Cancelled, "\tRefused access: VR Authorization Code dialog cancelled.\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        platform::Headless().Clear();
        // The clock is set back because the two-hour case moved it on.
        clock_.Set(platform::MakeLocalTime(2026, 12, 13, 9, 30, 0));
        // Each case starts with no wrong codes counted.
        platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA",
                                 kAccessFailuresValue);
        Script script;
        c.user(script);
        platform::Headless().Run(script);
        std::string log = "first\n";
        EXPECT_EQ(RunAccessGate(log), c.outcome);
        EXPECT_EQ(platform::Headless().Failure(), "");
        EXPECT_EQ(log, std::string("first\n") + c.line);
        const auto boxes = BoxTexts();
        EXPECT_EQ(boxes, c.box ? std::vector<std::string>{kAccessRefusedMessage}
                               : std::vector<std::string>{});
        // For the refused cases, the one closed dialog record shows the id kept as typed and the
        // number cleared.
        if (c.keptId) {
            const auto& closed = platform::Headless().Closed();
            ASSERT_EQ(closed.size(), 1u);
            EXPECT_EQ(closed[0].Text(kIdcVelmorId), c.keptId);
            EXPECT_EQ(closed[0].Text(kIdcAuthNumber), "");
        }
    }
}

// Twenty wrong codes typed as fast as the gate takes them (the clock moved on
// only while it pauses) take at least the stated three hours; during a pause
// even the right number is not looked at; the count lies in the registry
// store, so nothing of a process keeps it; a valid code ends it.
TEST_F(SetupHubTest, WrongCodesAreSlowedDownPerWorkstation) {
    const char kWrong[] = "111111111111";
    // Three wrong codes cost no wait. The fourth waits 60 seconds and the fifth 120. From twelve
    // on, the wait is the longest wait, however large the count.
    EXPECT_EQ(AccessWaitAfter(3), 0);
    EXPECT_EQ(AccessWaitAfter(4), 60);
    EXPECT_EQ(AccessWaitAfter(5), 120);
    EXPECT_EQ(AccessWaitAfter(12), kLongestAccessWaitSeconds);
    EXPECT_EQ(AccessWaitAfter(1000000), kLongestAccessWaitSeconds);
    const std::time_t start = clock_.Now();
    int checked = 0, paused = 0;
    // Each pass enters a wrong code. A refusal box means the code was checked. Any other box means
    // a pause, and the clock then moves 30 seconds, so time passes only while the gate is paused.
    while (checked < 20) {
        platform::Headless().Clear();
        Script script;
        platform::Headless().Run(Answer(script, kVelmorId, kWrong));
        std::string log;
        ASSERT_EQ(RunAccessGate(log), AccessOutcome::Refused);
        const auto boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 1u);
        if (boxes[0] == kAccessRefusedMessage) {
            ++checked;
            EXPECT_EQ(log.rfind("\tRefused access: invalid VR Authorization Code.\n", 0), 0u)
                << log;
        } else {
            ++paused;
            EXPECT_EQ(boxes[0].rfind("Too many incorrect authorization codes", 0), 0u) << boxes[0];
            // A paused entry is logged with the count of codes checked so far.
            EXPECT_EQ(log, "\tRefused access: VR Authorization Code entry paused after " +
                               std::to_string(checked) + " invalid codes.\n");
            clock_.Set(clock_.Now() + 30);
        }
    }
    // Twenty wrong codes, spaced by the waits after the fourth and later ones, take at least 11700
    // seconds of clock time.
    EXPECT_GE(clock_.Now() - start, 11700);
    EXPECT_GT(paused, 16);
    // The registry keeps the time of the last failure as a decimal string of the clock.
    EXPECT_EQ(platform::RegQueryString(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA",
                                       kAccessLastFailureValue),
              std::to_string(clock_.Now()));

    // The right number of this hour while the last pause runs: not taken.
    const std::tm local = platform::LocalTime(clock_.Now());
    char date[40];
    std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    SupportKey practice;
    ASSERT_TRUE(ReadSupportAccessKey(&practice));
    const std::string right = AccessNumberFor(practice, kVelmorId, date, local.tm_hour);
    std::string log;
    platform::Headless().Clear();
    Script during;
    platform::Headless().Run(Answer(during, kVelmorId, right));
    EXPECT_EQ(RunAccessGate(log), AccessOutcome::Refused);
    EXPECT_EQ(log,
              "\tRefused access: VR Authorization Code entry paused after 20 invalid codes.\n");
    // A clock set back does not shorten the pause.
    clock_.Set(clock_.Now() - 3600);
    platform::Headless().Clear();
    Script back;
    platform::Headless().Run(Answer(back, kVelmorId, right));
    EXPECT_EQ(RunAccessGate(log), AccessOutcome::Refused);
    EXPECT_NE(BoxTexts().at(0).find("15 minute(s)"), std::string::npos);
    // The hour taken off is added back, plus the longest wait, so the pause has ended. The number
    // is then recomputed for the new date and hour.
    clock_.Set(clock_.Now() + 3600 + kLongestAccessWaitSeconds);
    const std::tm later = platform::LocalTime(clock_.Now());
    std::snprintf(date, sizeof date, "%04d%02d%02d", later.tm_year + 1900, later.tm_mon + 1,
                  later.tm_mday);
    const std::string now = AccessNumberFor(practice, kVelmorId, date, later.tm_hour);
    log.clear();
    platform::Headless().Clear();
    Script after;
    platform::Headless().Run(Answer(after, kVelmorId, now));
    EXPECT_EQ(RunAccessGate(log), AccessOutcome::Valid);
    // The count starts again: three wrong codes are free.
    for (int i = 0; i < 3; ++i) {
        platform::Headless().Clear();
        Script wrong;
        platform::Headless().Run(Answer(wrong, kVelmorId, kWrong));
        log.clear();
        EXPECT_EQ(RunAccessGate(log), AccessOutcome::Refused);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{kAccessRefusedMessage});
    }
}

// Twenty processes that type wrong codes at once are counted exactly: the
// four codes the count allows are checked, the others wait, and the count
// lies in the machine hive, so that deleting its values from every file of
// the user's own registry folder lets nothing through.
TEST_F(SetupHubTest, WrongCodesOfTwentyProcessesAtOnceAreCountedExactly) {
    constexpr int kProcesses = 20;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (int i = 0; i < kProcesses; ++i) {
        // Each child waits in HearParent until told, so all twenty gates start together. A child
        // returns 0 for a checked code, 1 for a pause, and 8 or 9 for anything else.
        children.push_back(
            std::make_unique<testsupport::ChildProcess>([this](testsupport::ChildProcess& self) {
                self.HearParent();
                platform::Headless().Clear();
                Script script;
                platform::Headless().Run(Answer(script, kVelmorId, "111111111111"));
                std::string log;
                if (RunAccessGate(log) != AccessOutcome::Refused) return 9;
                const auto boxes = BoxTexts();
                if (boxes.size() != 1) return 8;
                return boxes[0] == kAccessRefusedMessage ? 0 : 1;
            }));
    }
    for (auto& child : children) child->Tell();
    int checked = 0, paused = 0;
    for (auto& child : children) {
        const int result = child->Wait();
        checked += result == 0;
        paused += result == 1;
    }
    // Only the free codes plus one are checked. Every other process meets a pause, so the count
    // stays exact under concurrent failures.
    EXPECT_EQ(checked, kFreeAccessFailures + 1);
    EXPECT_EQ(paused, kProcesses - checked);
    std::vector<unsigned char> count;
    ASSERT_EQ(platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA",
                                      kAccessFailuresValue, nullptr, &count),
              platform::RegStatus::Ok);
    // The stored bytes 4, 0, 0, 0 hold the count of the four codes checked.
    EXPECT_EQ(count, (std::vector<unsigned char>{4, 0, 0, 0}));

    // The user deletes the count from every hive of the folder that is
    // their own.
    std::error_code none;
    // Every line naming the count or the last-failure time is removed from each file under the
    // registry root. The right number is still refused as paused after 4, so the count survives
    // the removal.
    for (const auto& entry : std::filesystem::directory_iterator(platform::RegistryRoot(), none)) {
        std::string kept;
        std::istringstream lines(testsupport::ReadFileBytes(entry.path().string()));
        for (std::string line; std::getline(lines, line);)
            if (line.find(kAccessFailuresValue) == std::string::npos &&
                line.find(kAccessLastFailureValue) == std::string::npos)
                kept += line + "\n";
        testsupport::WriteFileBytes(entry.path().string(), kept);
    }
    platform::Headless().Clear();
    Script right;
    std::string log;
    platform::Headless().Run(Answer(right, kVelmorId, kNumberAtNine));
    EXPECT_EQ(RunAccessGate(log), AccessOutcome::Refused);
    EXPECT_EQ(log, "\tRefused access: VR Authorization Code entry paused after 4 invalid codes.\n");
}

// A data folder from before the settings key (its card data key, no
// "SettingsKey.id") says so in its log at every start, and the hub shows it
// once; a folder with its own key is told nothing.
TEST_F(SetupHubTest, AFolderFromBeforeTheSettingsKeyIsLoggedAtEachStartAndShownOnce) {
    // The lambda counts how many times the log holds the built-in-key notice, so the test can
    // check one notice per start.
    const auto told = [this] {
        std::size_t count = 0;
        const std::string log = Log();
        const std::string text = "secrets are sealed with the built-in key";
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    };
    // With a freshly generated key, a start logs no notice and the hub shows no box.
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    InitDirectoriesAndMessages(Dir());
    EXPECT_EQ(told(), 0u) << "a folder with its own key";
    EXPECT_EQ(RunHub(0, Script().In(kSetupHubDialog).Click(platform::IDOK)), platform::IDOK);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});

    // Removing the settings key id makes the folder look older than the settings key. Each of the
    // next two starts then logs the notice once, for a count of 2.
    std::filesystem::remove(PathOf(kSettingsKeyIdFile));
    InitDirectoriesAndMessages(Dir());
    InitDirectoriesAndMessages(Dir());
    EXPECT_EQ(told(), 2u);
    EXPECT_NE(Log().find("tekra_cardkeys own-settings-key"), std::string::npos);
    platform::Headless().Clear();
    EXPECT_EQ(
        RunHub(0,
               Script().InBox().Answer(platform::IDOK).In(kSetupHubDialog).Click(platform::IDOK)),
        platform::IDOK);
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("sealed with the built-in key"), std::string::npos) << boxes[0];
    platform::Headless().Clear();
    EXPECT_EQ(RunHub(0, Script().In(kSetupHubDialog).Click(platform::IDOK)), platform::IDOK);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{}) << "once";
}

TEST_F(SetupHubTest, TheHubShowsItsFiveButtonsAndEndsWithCloseOrTheCloseBox) {
    // Close returns IDOK, and the first record is the hub itself, with its caption and five button
    // texts.
    EXPECT_EQ(RunHub(0, Script().In(kSetupHubDialog).Click(platform::IDOK)), platform::IDOK);
    const auto record = platform::Headless().Record();
    ASSERT_FALSE(record.empty());
    const platform::RecordEntry& hub = record.front();
    EXPECT_EQ(hub.templateId, kSetupHubDialog);
    EXPECT_EQ(hub.caption, "Norvale Tollis Setup (V1.0)");
    EXPECT_EQ(hub.Text(platform::IDOK), "C&lose");
    EXPECT_EQ(hub.Text(kIdcLoadIni), "Load INI File");
    EXPECT_EQ(hub.Text(kIdcSetupWorkstation), "Setup Workstation");
    EXPECT_EQ(hub.Text(kIdcViewMerchant), "View Merchant");
    EXPECT_EQ(hub.Text(kIdcViewPractice), "View Practice Information");
    platform::Headless().Clear();
    EXPECT_EQ(RunHub(0, Script().In(kSetupHubDialog).CloseBox()), platform::IDCANCEL);
    platform::Headless().Clear();
    // Enter presses the button with the focus: C&lose, or Load INI File
    // where the hub opens (its file dialog cancelled, the hub stays open).
    EXPECT_EQ(RunHub(0, Script().In(kSetupHubDialog).Keys(platform::IDOK, "\r")), platform::IDOK);
    platform::Headless().Clear();
    EXPECT_EQ(RunHub(0, Script()
                            .In(kSetupHubDialog)
                            .Enter()
                            .In("Open Settings File")
                            .Escape()
                            .In(kSetupHubDialog)
                            .Click(platform::IDOK)),
              platform::IDOK);
    // The file dialog opens exactly once across these runs.
    int asked = 0;
    for (const platform::RecordEntry& entry : platform::Headless().Record())
        if (entry.kind == platform::RecordEntry::Kind::FileOpen) ++asked;
    EXPECT_EQ(asked, 1);

    // A modeless hub is created so its five buttons can be checked as CBMButton.
    CSetupTEKRADlg hubWindow(0);
    ASSERT_TRUE(hubWindow.Create());
    for (int id :
         {platform::IDOK, kIdcLoadIni, kIdcSetupWorkstation, kIdcViewMerchant, kIdcViewPractice})
        EXPECT_NE(hubWindow.Item<CBMButton>(id), nullptr) << id;
    hubWindow.DestroyWindow();
    EXPECT_EQ(Log(), "") << "the hub itself logs nothing";
}

// Mode 0 opens the full screens, mode 1 the no-modem, options and net-id screens, and mode -1
// opens none. Each button writes its own log entry once, and View Merchant goes through the gate
// first.
TEST_F(SetupHubTest, EachButtonOpensTheScreenOfTheCountryModeAndLogsOnce) {
    const struct {
        int mode;
        int button;
        int screen;  // 0: none
        const char* log;
    } cases[] = {
        {0, kIdcSetupWorkstation, kWorkstationInfoDialog,
         "Workstation Settings dialog called\n\tSettings dialog cancelled.\n"},
        {1, kIdcSetupWorkstation, kWorkstationNoModemDialog,
         "Workstation Settings dialog called\n\tSettings dialog cancelled.\n"},
        {-1, kIdcSetupWorkstation, 0, "Workstation Settings dialog called\n"},
        {0, kIdcViewPractice, kPracticeInfoDialog,
         "Practice Settings dialog called\n\tSettings dialog cancelled.\n"},
        {1, kIdcViewPractice, kPracticeOptionsDialog,
         "Practice Settings dialog called\n\tSettings dialog cancelled.\n"},
        {-1, kIdcViewPractice, 0, "Practice Settings dialog called\n"},
        {0, kIdcViewMerchant, kMerchantInfoDialog,
         "Merchant Settings dialog called \n\tValid VR Authorization Code.\n\tMerchant dialog "
         "cancelled.\n"},
        {1, kIdcViewMerchant, kMerchantNetIdDialog,
         "Merchant Settings dialog called \n\tValid VR Authorization Code.\n\tMerchant dialog "
         "cancelled.\n"},
        {-1, kIdcViewMerchant, 0,
         "Merchant Settings dialog called \n\tValid VR Authorization Code.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.button));
        platform::Headless().Clear();
        // The log is emptied each pass, so each entry is looked for in this run only.
        WriteFile("QNVital.log", "");
        Script script;
        script.In(kSetupHubDialog).Click(c.button);
        if (c.button == kIdcViewMerchant) Answer(script, kVelmorId, kNumberAtNine);
        // WaitClosed lets the screen close before the hub's Close is clicked.
        if (c.screen != 0) script.In(c.screen).Click(platform::IDCANCEL).WaitClosed();
        script.In(kSetupHubDialog).Click(platform::IDOK);
        EXPECT_EQ(RunHub(c.mode, script), platform::IDOK);
        std::vector<int> expected{kSetupHubDialog};
        if (c.button == kIdcViewMerchant) expected.push_back(kAccessCodeDialog);
        if (c.screen != 0) expected.push_back(c.screen);
        EXPECT_EQ(OpenedTemplates(), expected);
        const std::string log = Log();
        const std::string entry = LogOf(c.log);
        const std::size_t at = log.find(entry);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(entry, at + 1), std::string::npos) << "one entry";
        // Neither the authorization number nor the id reaches the log.
        EXPECT_EQ(log.find(kNumberAtNine), std::string::npos);
        EXPECT_EQ(log.find(kVelmorId), std::string::npos);
    }
}

TEST_F(SetupHubTest, ViewMerchantRefusedOrCancelledOpensNoMerchantScreen) {
    // The first View Merchant gets a wrong number: a box, then Cancel. The second is cancelled
    // outright. The gate opens twice, no merchant screen ever opens, and only one refusal box
    // appears.
    EXPECT_EQ(RunHub(0, Answer(Script().In(kSetupHubDialog).Click(kIdcViewMerchant), kVelmorId,
                               kNumberAtTen)
                            .InBox()
                            .Answer(platform::IDOK)
                            .In(kAccessCodeDialog)
                            .Click(platform::IDCANCEL)
                            .In(kSetupHubDialog)
                            .Click(kIdcViewMerchant)
                            .In(kAccessCodeDialog)
                            .Click(platform::IDCANCEL)
                            .In(kSetupHubDialog)
                            .Click(platform::IDOK)),
              platform::IDOK);
    EXPECT_EQ(OpenedTemplates(),
              (std::vector<int>{kSetupHubDialog, kAccessCodeDialog, kAccessCodeDialog}));
    EXPECT_TRUE(
        Logged("Merchant Settings dialog called \n\tRefused access: invalid VR "
               "Authorization Code.\n"));
    EXPECT_TRUE(
        Logged("Merchant Settings dialog called \n\tRefused access: VR Authorization "
               "Code dialog cancelled.\n"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kAccessRefusedMessage});
}

// Load INI File is pressed twice per case. With merchant 7, the names take the _7 suffix only
// once. With merchant 59999 they stay plain. When the file dialog is escaped, nothing changes and
// no box appears.
TEST_F(SetupHubTest, LoadIniFileImportsThenSuffixesTheNamesOnce) {
    const struct {
        std::int32_t merchant;
        bool answered;
        const char* merchantName;
        const char* practiceName;
    } cases[] = {
        {7, true, "Merchant_7.ini", "Practice_7.ini"},
        {59999, true, "Merchant.ini", "Practice.ini"},
        {7, false, "Merchant.ini", "Practice.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.merchant) + (c.answered ? " answered" : " cancelled"));
        platform::Headless().Clear();
        Settings().MerchantIniName = "Merchant.ini";
        Settings().PracticeIniName = "Practice.ini";
        Settings().MerchantId = c.merchant;
        WriteFile("QNVital.log", "");
        Script script;
        for (int press = 0; press < 2; ++press) {
            script.In(kSetupHubDialog).Click(kIdcLoadIni).In("Open Settings File");
            if (c.answered)
                script.ChooseFile(kSample).InBox().Answer(platform::IDOK);
            else
                script.Escape();
        }
        script.In(kSetupHubDialog).Click(platform::IDOK);
        EXPECT_EQ(RunHub(0, script), platform::IDOK);
        EXPECT_EQ(Settings().MerchantIniName, c.merchantName);
        EXPECT_EQ(Settings().PracticeIniName, c.practiceName);
        if (c.answered) {
            // The terminal id comes from the imported sample, showing the import reached the
            // settings.
            EXPECT_EQ(Settings().Merchant.TerminalID.Value(), 75001234u);
            // Each load says what it loaded and where it was saved.
            const auto boxes = platform::Headless().Boxes();
            ASSERT_EQ(boxes.size(), 2u);
            // The first load's box reports saving to the plain names, which are replaced only
            // after that save.
            EXPECT_NE(boxes[0].text.find("VisaNet.ini was loaded"), std::string::npos);
            EXPECT_NE(boxes[0].text.find("saved to Merchant.ini and Practice.ini"),
                      std::string::npos)
                << boxes[0].text;
        } else {
            EXPECT_TRUE(platform::Headless().Boxes().empty());
        }
    }
}

}  // namespace
}  // namespace dialogstest
