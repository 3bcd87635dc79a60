// The set-up hub and the settings-screen exports through tekra-host and the
// real shared library, with support's access-code command issuing the
// numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "platform/os/clock.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

using testsupport::HostResult;
using testsupport::RunHost;

// Settings sample that SetUp imports through the scripted "Open Settings File" window.
const std::string kSample = testsupport::PrivateSample("VisaNet.ini");
// The practice id for which the practice key is made and the access numbers are issued. Another
// eight-digit id, "27182818", stands for a different practice.
constexpr const char kVelmorId[] = "31415926";
// Title of the set-up hub window that the hub scripts wait for before each press.
constexpr const char kHub[] = "Norvale Tollis Setup (V1.0)";
// Text of the box shown for a refused number; the tests count it in the host's stderr.
constexpr const char kRefusedBox[] = "Authorization code entered has expired or is incorrect.";

// The log ends its lines with CR LF.
std::string Crlf(const std::string& text) {
    // Each "\n" becomes "\r\n", so the expectations can be written with plain newlines. Input
    // already holding CR LF would end up with two CRs.
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Overlapping matches count, since the search resumes one character after each match: "aa" occurs
// twice in "aaa". An empty part matches at every position, size plus one times.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The results of the calls of a run, in order.
std::vector<std::string> Results(const std::string& out, const std::string& name) {
    // Keeps the text after ") = " on each line that starts with name and "(". For example,
    // "DisplayMerchantDlg() = 2" gives "2", and a run's calls give their results in order.
    std::vector<std::string> results;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find(") = ");
        if (line.rfind(name + "(", 0) == 0 && equals != std::string::npos)
            results.push_back(line.substr(equals + 4));
    }
    return results;
}

// SetUp imports the settings once. Each Run then initialises the same folder again and makes the
// calls under a fresh script.
class SettingsExportsTest : public testsupport::TempDirTest {
  protected:
    // The preparation run has no UI record, so the record files hold only the test's own runs.
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        std::filesystem::create_directories(Data());
        testsupport::WriteFileBytes(PathOf("import.script"),
                                    "window \"Open Settings File\"\nfile \"" + kSample + "\"\n");
        const HostResult prepared =
            RunHost(scratch_, {"--ui-script", PathOf("import.script"), "--unload", "InitQN_TEKRA",
                               "Merchant.ini", "Practice.ini", Data(), "59999", "Front", "", "", "",
                               "", "0", ""});
        ASSERT_EQ(prepared.exitCode, 0) << prepared.err;
        ASSERT_NE(prepared.out.find(") = 1\n"), std::string::npos) << prepared.out;
    }
    std::string Data() const { return scratch_.root + "/data"; }
    std::string Log() const { return testsupport::ReadFileBytes(Data() + "/QNVital.log"); }

    // The prepared folder initialised again (nothing asked), then `calls`,
    // the scripted user answering from `script`.
    HostResult Run(const std::string& script, const std::vector<std::string>& calls) {
        // Every Run rewrites run.script, so only this run's answers are given.
        testsupport::WriteFileBytes(PathOf("run.script"), script);
        std::vector<std::string> args{"--ui-script",
                                      PathOf("run.script"),
                                      "--ui-record",
                                      PathOf("run.record"),
                                      "--unload",
                                      "InitQN_TEKRA",
                                      "Merchant.ini",
                                      "Practice.ini",
                                      Data(),
                                      "59999",
                                      "Front",
                                      "",
                                      "",
                                      "",
                                      "",
                                      "0",
                                      ""};
        // Each call is preceded by "--" and takes no arguments.
        for (const std::string& call : calls) args.insert(args.end(), {"--", call});
        return RunHost(scratch_, args);
    }
    std::string Record() const { return testsupport::ReadFileBytes(PathOf("run.record")); }

    // support's command in the scratch setting (its registry store).
    HostResult Tool(const std::vector<std::string>& args) {
        // Runs the access-code command named by TEKRA_ACCESS_CODE_PROGRAM in the same scratch, so
        // its install writes the registry store the library reads.
        return testsupport::RunProgram(scratch_, TEKRA_ACCESS_CODE_PROGRAM, args);
    }
    // Support makes its master key and the practice's key; the installer
    // installs the practice key on this workstation.
    void InstallPracticeKey() {
        // The order matters: the practice key is derived from the master key and the id, then
        // installed. Each step must exit 0; a failure here leaves only this helper, not the test.
        ASSERT_EQ(Tool({"new-master", PathOf("master.key")}).exitCode, 0);
        ASSERT_EQ(Tool({"practice-key", PathOf("master.key"), kVelmorId, PathOf("practice.key")})
                      .exitCode,
                  0);
        ASSERT_EQ(Tool({"install", PathOf("practice.key")}).exitCode, 0);
    }
    // The number support issues for `id` at the local date and hour of `when`.
    std::string Issue(const std::string& id, std::time_t when) {
        // The command takes the date as YYYY-MM-DD and the hour as two digits; the table below
        // shows "9" and other date layouts refused. Local time is used so the number matches the
        // hour the library checks.
        const std::tm local = platform::LocalTime(when);
        char date[32], hour[8];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
        std::snprintf(hour, sizeof hour, "%02d", local.tm_hour);
        const HostResult r = Tool({"issue", PathOf("master.key"), id, date, hour});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The output is the 12-character number plus one more character; only the number is
        // returned.
        EXPECT_EQ(r.out.size(), 13u) << r.out;
        return r.out.substr(0, 12);
    }
    static std::string Gate(const std::string& id, const std::string& number) {
        // Answers the code dialog 3250 by typing the id into field 3021 and the number into 3009,
        // then pressing button 1.
        return "window #3250\ntype 3021 \"" + id + "\"\ntype 3009 \"" + number + "\"\nclick 1\n";
    }
    // Dismisses the next box with OK.
    static std::string RefusedBox() { return "window box\nanswer ok\n"; }
    // A wrong code's box answered; the code dialog, left open for another
    // try, cancelled.
    static std::string Wrong() { return RefusedBox() + "window #3250\nclick 2\n"; }

    // Public so the tests can set checkLeaks and read Registry() and Current().
    testsupport::HostScratch scratch_;
};

TEST_F(SettingsExportsTest, TheHubClosesWithCloseOrTheCloseBoxAndLogsEachScreensText) {
    scratch_.checkLeaks = true;
    // Answers to the hub in order: two INI loads, each asking for the file and showing a box. Then
    // the workstation screen is cancelled, the merchant code dialog cancelled, and the practice
    // screen accepted with button 1. Finally the hub closes with button 1.
    const std::string hub = std::string("window \"") + kHub + "\"\n";
    const std::string file = "window \"Open Settings File\"\nfile \"" + kSample + "\"\n";
    // The hub's load says what it loaded in a box.
    const std::string loaded = file + RefusedBox();
    // Merchant 7: its files are made from the sample first.
    testsupport::WriteFileBytes(
        PathOf("hub.script"), file + hub + "click 3005\n" + loaded + hub + "click 3005\n" + loaded +
                                  hub + "click 3049\nwindow #3025\nclick 2\n" + hub +
                                  "click 3048\nwindow #3250\nclick 2\n" + hub +
                                  "click 3050\nwindow #3028\nclick 1\n" + hub + "click 1\n");
    const HostResult r = RunHost(scratch_, {"--ui-script", PathOf("hub.script"), "--ui-record",
                                            PathOf("hub.record"), "--unload", "SetupQN_TEKRA",
                                            "Merchant.ini", "Practice.ini", Data(), "7", "Front"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Closing with the Close button gives 1.
    EXPECT_EQ(Results(r.out, "SetupQN_TEKRA"), std::vector<std::string>{"1"}) << r.out;
    const std::string record = testsupport::ReadFileBytes(PathOf("hub.record"));
    EXPECT_EQ(record.find("failure"), std::string::npos) << record;
    for (const char* button :
         {"1=\"C&lose\"", "3005=\"Load INI File\"", "3049=\"Setup Workstation\"",
          "3048=\"View Merchant\"", "3050=\"View Practice Information\""})
        EXPECT_NE(record.find(button), std::string::npos) << button;
    // The hub, dialog 3022, closed with button 1.
    EXPECT_NE(record.find(std::string("closed 3022 1 \"") + kHub + "\""), std::string::npos);
    // The practice screen saved under the names the presses left.
    for (const char* name : {"Merchant_7.ini", "Practice_7.ini"})
        EXPECT_TRUE(std::filesystem::exists(Data() + "/" + name)) << name;
    // Loading twice must not append the merchant number to names that already carry it.
    for (const auto& entry : std::filesystem::directory_iterator(Data()))
        EXPECT_EQ(entry.path().filename().string().find("_7_7"), std::string::npos) << entry.path();
    const std::string log = Log();
    // The merchant line here has a space before its line end, unlike the one DisplayMerchantDlg
    // writes. The practice screen was accepted, so no "Settings" line follows its call.
    EXPECT_EQ(Count(log, Crlf("Workstation Settings dialog called\n\tSettings dialog "
                              "cancelled.\n")),
              1u)
        << log;
    EXPECT_EQ(Count(log, Crlf("Merchant Settings dialog called \n\tRefused access: VR "
                              "Authorization Code dialog cancelled.\n")),
              1u);
    EXPECT_EQ(Count(log, Crlf("Practice Settings dialog called\n")), 1u);
    EXPECT_EQ(Count(log, "Practice Settings dialog called\r\n\tSettings"), 0u);

    // The second run closes the hub by its close box rather than a button.
    testsupport::WriteFileBytes(PathOf("close.script"), hub + "close\n");
    const HostResult closed =
        RunHost(scratch_, {"--ui-script", PathOf("close.script"), "--unload", "SetupQN_TEKRA",
                           "Merchant.ini", "Practice.ini", Data(), "7", "Front"});
    // The close box gives 2, against 1 for the Close button.
    EXPECT_EQ(Results(closed.out, "SetupQN_TEKRA"), std::vector<std::string>{"2"}) << closed.out;
    // The first run closed the files it opened: the second opens them.
    EXPECT_EQ(closed.err.find("box:"), std::string::npos) << closed.err;
}

TEST_F(SettingsExportsTest, DisplayMerchantDlgOpensOnlyForTheNumberOfThisPracticeAndHour) {
    InstallPracticeKey();
    // A run that crosses midnight issues a number of the day before: the
    // valid case is run again (once).
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const std::string now = Issue(kVelmorId, before);
        // 24 hours on is the same hour on the next day.
        const std::string nextDay = Issue(kVelmorId, before + 24 * 3600);
        // Two hours back is another hour.
        const std::string earlier = Issue(kVelmorId, before - 2 * 3600);
        const std::string otherId = Issue("27182818", before);
        // Five calls. The first cancels the code dialog and gives 0. The second enters the current
        // number, opens the merchant screen 3012, cancels it and gives 2. The next-day,
        // earlier-hour and other-practice numbers are each refused with a box and give 0.
        const HostResult r =
            Run("window #3250\nclick 2\n" + Gate(kVelmorId, now) + "window #3012\nclick 2\n" +
                    Gate(kVelmorId, nextDay) + Wrong() + Gate(kVelmorId, earlier) + Wrong() +
                    Gate("27182818", otherId) + Wrong(),
                std::vector<std::string>(5, "DisplayMerchantDlg"));
        const std::time_t after = std::time(nullptr);
        // If the local day changed during the first pass, "now" may belong to the previous day, so
        // the pass is repeated.
        if (platform::LocalTime(before).tm_mday != platform::LocalTime(after).tm_mday &&
            attempt == 0)
            continue;
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Results(r.out, "DisplayMerchantDlg"),
                  (std::vector<std::string>{"0", "2", "0", "0", "0"}))
            << r.out << r.err;
        // Three refused boxes, one per wrong number; the first call was cancelled and the second
        // accepted.
        EXPECT_EQ(Count(r.err, kRefusedBox), 3u) << r.err;
        const std::string record = Record();
        EXPECT_EQ(record.find("failure"), std::string::npos) << record;
        EXPECT_EQ(Count(record, "opened 3012 "), 1u) << "the country's merchant screen, once";
        const std::string log = Log();
        EXPECT_EQ(Count(log, Crlf("Merchant Settings dialog called\n\tRefused access: VR "
                                  "Authorization Code dialog cancelled.\n")),
                  1u)
            << log;
        EXPECT_EQ(Count(log, Crlf("Merchant Settings dialog called\n\tValid VR Authorization "
                                  "Code.\n\tSettings dialog cancelled.\n")),
                  1u);
        EXPECT_EQ(Count(log, "Valid VR Authorization Code."), 1u);
        // Each refusal logs its call and the reason, but never the typed id or number.
        EXPECT_EQ(Count(log, Crlf("Merchant Settings dialog called\n\tRefused access: invalid VR "
                                  "Authorization Code.\n")),
                  3u);
        // No typed number, no Velmor ID in the log or the record.
        for (const std::string& typed :
             {now, nextDay, earlier, otherId, std::string(kVelmorId), std::string("27182818")}) {
            EXPECT_EQ(log.find(typed), std::string::npos) << typed;
            EXPECT_EQ(r.err.find(typed), std::string::npos) << typed;
        }
        break;
    }
    // The master key file never reaches the registry store.
    const std::string master = testsupport::ReadFileBytes(PathOf("master.key"));
    // Only the 64 characters before its last one are searched for in the registry store.
    ASSERT_EQ(master.size(), 65u);
    EXPECT_EQ(testsupport::ReadFileBytes(scratch_.Registry() + ".machine/HKEY_LOCAL_MACHINE.reg")
                  .find(master.substr(0, 64)),
              std::string::npos);
}

// Four wrong codes in one run start a pause of a minute; the next run, a new
// process, refuses even the number of the hour without looking at it.
TEST_F(SettingsExportsTest, APauseAfterWrongCodesOutlivesTheProcess) {
    InstallPracticeKey();
    // Twelve digits, not issued for any hour, so each entry is refused.
    const std::string wrong = "111111111111";
    std::string script;
    // Four wrong entries, each followed by its box and a cancelled retry.
    for (int i = 0; i < 4; ++i) script += Gate(kVelmorId, wrong) + Wrong();
    const HostResult first = Run(script, std::vector<std::string>(4, "DisplayMerchantDlg"));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(Count(first.err, kRefusedBox), 4u) << first.err;
    const std::string number = Issue(kVelmorId, std::time(nullptr));
    // The current hour's number is entered, yet only the pause box follows. The call gives 0 and
    // the merchant screen stays closed.
    const HostResult second = Run(Gate(kVelmorId, number) + RefusedBox(), {"DisplayMerchantDlg"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(Results(second.out, "DisplayMerchantDlg"), std::vector<std::string>{"0"});
    EXPECT_NE(second.err.find("Too many incorrect authorization codes were entered on this "
                              "workstation. Please try again in 1 minute(s)."),
              std::string::npos)
        << second.err;
    EXPECT_EQ(Count(Record(), "opened 3012 "), 0u);
    const std::string log = Log();
    EXPECT_EQ(Count(log, Crlf("Merchant Settings dialog called\n\tRefused access: invalid VR "
                              "Authorization Code.\n")),
              4u)
        << log;
    // The pause starts once, after the fourth refusal, for 60 seconds.
    EXPECT_EQ(Count(log, Crlf("\tVR Authorization Code entry paused for 60 seconds after 4 "
                              "invalid codes.\n")),
              1u);
    EXPECT_EQ(Count(log, Crlf("Merchant Settings dialog called\n\tRefused access: VR "
                              "Authorization Code entry paused after 4 invalid codes.\n")),
              1u);
    for (const std::string& typed : {wrong, number, std::string(kVelmorId)})
        EXPECT_EQ(log.find(typed), std::string::npos) << typed;
}

TEST_F(SettingsExportsTest, WithoutAnInstalledKeyEveryNumberIsRefused) {
    // The master key exists, but no practice key is installed on this workstation.
    ASSERT_EQ(Tool({"new-master", PathOf("master.key")}).exitCode, 0);
    const std::string number = Issue(kVelmorId, std::time(nullptr));
    // A number issued for this hour is refused as wrong.
    const HostResult r = Run(Gate(kVelmorId, number) + Wrong(), {"DisplayMerchantDlg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Results(r.out, "DisplayMerchantDlg"), std::vector<std::string>{"0"}) << r.out;
    EXPECT_NE(r.err.find(kRefusedBox), std::string::npos) << r.err;
    EXPECT_EQ(Log().find(number), std::string::npos);
}

TEST_F(SettingsExportsTest, WorkstationAndPracticeGiveTheirScreensResults) {
    // The workstation screen is cancelled (2); the practice screen is cancelled (2) and then
    // accepted (1).
    const HostResult r =
        Run("window #3025\nclick 2\nwindow #3028\nclick 2\nwindow #3028\nclick 1\n",
            {"DisplayWorkstationDlg", "DisplayPracticeDlg", "DisplayPracticeDlg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Results(r.out, "DisplayWorkstationDlg"), std::vector<std::string>{"2"}) << r.out;
    EXPECT_EQ(Results(r.out, "DisplayPracticeDlg"), (std::vector<std::string>{"2", "1"}));
    const std::string log = Log();
    EXPECT_EQ(Count(log, Crlf("Workstation Settings dialog called\n\tSettings dialog "
                              "cancelled.\n")),
              1u)
        << log;
    EXPECT_EQ(Count(log, Crlf("Practice Settings dialog called\n\tSettings dialog cancelled.\n")),
              1u);
    // Both practice calls are logged, but only the cancelled one adds a cancel line.
    EXPECT_EQ(Count(log, "Practice Settings dialog called"), 2u);
}

TEST_F(SettingsExportsTest, AnotherCountryOpensNoScreen) {
    std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
    const std::size_t at = practice.find("CountryCode=840");
    ASSERT_NE(at, std::string::npos);
    // 15 is the length of "CountryCode=840", so just that entry is replaced.
    practice.replace(at, 15, "CountryCode=999");
    testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
    // Only the merchant gate opens and is cancelled. The practice and workstation calls give 0
    // without a screen.
    const HostResult r = Run("window #3250\nclick 2\n",
                             {"DisplayPracticeDlg", "DisplayWorkstationDlg", "DisplayMerchantDlg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"DisplayPracticeDlg", "DisplayWorkstationDlg", "DisplayMerchantDlg"})
        EXPECT_EQ(Results(r.out, name), std::vector<std::string>{"0"}) << name << r.out;
    const std::string record = Record();
    EXPECT_EQ(record.find("failure"), std::string::npos) << record;
    for (const char* screen : {"opened 3028 ", "opened 3025 ", "opened 3012 "})
        EXPECT_EQ(record.find(screen), std::string::npos) << screen;
    const std::string log = Log();
    // The practice call is logged once, the workstation call not at all, and the merchant refusal
    // once.
    EXPECT_EQ(Count(log, Crlf("Practice Settings dialog called\n")), 1u) << log;
    EXPECT_EQ(Count(log, "Settings dialog cancelled"), 0u);
    EXPECT_EQ(Count(log, "Workstation Settings dialog called"), 0u);
    EXPECT_EQ(Count(log, Crlf("Merchant Settings dialog called\n\tRefused access: VR "
                              "Authorization Code dialog cancelled.\n")),
              1u);
}

TEST_F(SettingsExportsTest, BeforeInitialisationACancelledDataFilesDialogGivesZeroAndNoLine) {
    // Without initialisation, each export shows the data-files dialog 3157; each is cancelled.
    testsupport::WriteFileBytes(PathOf("cancel.script"),
                                "window #3157\nclick 2\nwindow #3157\nclick 2\nwindow #3157\n"
                                "click 2\n");
    // The log from SetUp's run; the uninitialised calls must leave it unchanged.
    const std::string logBefore = Log();
    const HostResult r = RunHost(scratch_, {"--ui-script", PathOf("cancel.script"), "--ui-record",
                                            PathOf("cancel.record"), "DisplayWorkstationDlg", "--",
                                            "DisplayPracticeDlg", "--", "DisplayMerchantDlg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"DisplayWorkstationDlg", "DisplayPracticeDlg", "DisplayMerchantDlg"})
        EXPECT_EQ(Results(r.out, name), std::vector<std::string>{"0"}) << name << r.out;
    const std::string record = testsupport::ReadFileBytes(PathOf("cancel.record"));
    EXPECT_EQ(Count(record, "opened 3157 "), 3u) << record;
    // The code dialog never opens once the data-files dialog is cancelled.
    EXPECT_EQ(record.find("opened 3250 "), std::string::npos);
    EXPECT_EQ(Log(), logBefore);
    // No log is made in the current folder either.
    EXPECT_FALSE(std::filesystem::exists(scratch_.Current() + "/QNVital.log"));
}

TEST_F(SettingsExportsTest, TheExportsTakeNoArgumentsAndTheCommandRefusesBadOnes) {
    for (const char* name : {"DisplayWorkstationDlg", "DisplayPracticeDlg", "DisplayMerchantDlg"})
        EXPECT_EQ(RunHost(scratch_, {name, "1"}).exitCode, 2) << name;
    ASSERT_EQ(Tool({"new-master", PathOf("master.key")}).exitCode, 0);
    // An existing master key is never replaced, so the second call fails with 1.
    EXPECT_EQ(Tool({"new-master", PathOf("master.key")}).exitCode, 1) << "never replaced";
    const std::string master = PathOf("master.key");
    // Usage errors (no words, a missing hour) exit 2. A bad id, an impossible date, another date
    // layout, hour "24" or "9", a missing key file, or a practice key written over the master exit
    // 1. The last line is the valid form and exits 0.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{}, 2},
        {{"issue", master, kVelmorId, "2026-12-13"}, 2},
        {{"issue", master, "123456789", "2026-12-13", "09"}, 1},
        {{"issue", master, "12a4", "2026-12-13", "09"}, 1},
        {{"issue", master, "", "2026-12-13", "09"}, 1},
        {{"issue", master, kVelmorId, "2026-02-30", "09"}, 1},
        {{"issue", master, kVelmorId, "13/12/2026", "09"}, 1},
        {{"issue", master, kVelmorId, "2026-12-13", "24"}, 1},
        {{"issue", master, kVelmorId, "2026-12-13", "9"}, 1},
        {{"issue", PathOf("missing.key"), kVelmorId, "2026-12-13", "09"}, 1},
        {{"install", PathOf("missing.key")}, 1},
        {{"practice-key", master, kVelmorId, master}, 1},
        {{"phone", ""}, 1},
        {{"issue", master, kVelmorId, "2026-12-13", "09"}, 0},
    };
    for (const auto& c : cases) {
        std::string line;
        // The words joined with spaces, shown if a case fails.
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(Tool(c.args).exitCode, c.exitCode) << line;
    }
    testsupport::WriteFileBytes(PathOf("short.key"), "abcd\n");
    // A key of four characters is refused.
    EXPECT_EQ(Tool({"install", PathOf("short.key")}).exitCode, 1);
    // Passes when the registry file does not exist, or exists without SupportAccessKey.
    EXPECT_FALSE(std::filesystem::exists(scratch_.Registry() + ".machine/HKEY_LOCAL_MACHINE.reg") &&
                 testsupport::ReadFileBytes(scratch_.Registry() + ".machine/HKEY_LOCAL_MACHINE.reg")
                         .find("SupportAccessKey") != std::string::npos);
}

}  // namespace
}  // namespace frametest
