// The date-fix program run as a practice runs it: the built program copied
// into a folder of its own with the library (or a stand-in for it) beside
// it, started as a child process with its scripted user.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "TollisV1DateFixUtility/TollisV1DateFixUtilityDlg.h"
#include "platform/os/module.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace datefixtest {
namespace {

namespace fs = std::filesystem;
using testsupport::HostResult;

const std::string kProgram = TEKRA_DATEFIX_PROGRAM;
const std::string kStubFull = TEKRA_DATEFIX_STUB_FULL;
const std::string kStubInitOnly = TEKRA_DATEFIX_STUB_INIT_ONLY;

// Splits on LF; a final LF adds no empty line, and any CR stays in its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DateFixProgramTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("run"));
        fs::create_directories(Folder());
        // Only the program is copied here; each test chooses which library, if any, sits beside
        // it.
        fs::copy_file(kProgram, Folder() + "TollisV1DateFixUtility");
    }
    // The copied programs go before the card scan reads every file left.
    void TearDown() override {
        for (const char* binary : {"TollisV1DateFixUtility", "libQN_TEKRA.so", "libQuillon.so.1"})
            fs::remove(Folder() + binary);
        // Removes the copy that one test places in the current folder.
        fs::remove(scratch_.Current() + "/libQN_TEKRA.so");
        TempDirTest::TearDown();
    }
    // The program's folder, with its '/'.
    std::string Folder() const { return scratch_.root + "/program/"; }
    void InstallStub(const std::string& stub) { fs::copy_file(stub, Folder() + "libQN_TEKRA.so"); }
    // The content is a single CRLF; the tests depend only on the files' names.
    void Touch(const std::string& name) { testsupport::WriteFileBytes(Folder() + name, "\r\n"); }
    // Runs the program with the script `script` for its own dialog (none when
    // empty) and `environment` ("NAME=value") added; its record is kept in
    // record_.
    HostResult Run(const std::string& script, std::vector<std::string> environment = {}) {
        // env takes the leading NAME=value words as variables and the first other word as the
        // program, so the environment must come before the program path.
        std::vector<std::string> args = std::move(environment);
        // Every run tells the stub where to log its calls.
        args.push_back("DATEFIX_STUB_LOG=" + PathOf("stub.log"));
        args.push_back(Folder() + "TollisV1DateFixUtility");
        if (!script.empty()) {
            testsupport::WriteFileBytes(PathOf("program.script"), script);
            args.insert(args.end(), {"--ui-script", PathOf("program.script")});
        }
        // The record is always requested, even when there is no script.
        args.insert(args.end(), {"--ui-record", PathOf("program.record")});
        const HostResult result = testsupport::FinishHost(
            testsupport::StartProgram(scratch_, "/usr/bin/env", args, "datefix"),
            static_cast<int>(std::chrono::seconds(testsupport::kHangGuard).count()));
        record_ = testsupport::ReadFileBytes(PathOf("program.record"));
        return result;
    }
    std::vector<std::string> StubCalls() const {
        return Lines(testsupport::ReadFileBytes(PathOf("stub.log")));
    }
    testsupport::HostScratch scratch_;
    std::string record_;
};

constexpr const char kRunScript[] = "window #102\nclick 1\n";

TEST_F(DateFixProgramTest, RunInitialisesTheLibraryWithTheFilesFoundAndRepairs) {
    InstallStub(kStubFull);
    Touch("Merchant.INI");
    Touch("Practice.ini");
    const HostResult r = Run(kRunScript);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The init call carries the names as on disk, the folder with its slash, the default id 59999
    // and the fixed text fields, and the repair follows it.
    EXPECT_EQ(StubCalls(), (std::vector<std::string>{
                               "InitQN_TEKRA(\"Merchant.INI\", \"Practice.ini\", \"" + Folder() +
                                   "\", 59999, \"\", \"Norvale\", \"\", \"\", \"\", 0, \"Tollis\")",
                               "ResetDatesUtility()"}));
    EXPECT_NE(record_.find("opened 102 0 \"Tollis Toolkit Date Fix Utility\" \"\" "
                           "1000=\"Run Tollis data fix utility\" 1=\"Run\""),
              std::string::npos)
        << record_;
    EXPECT_NE(record_.find("closed 102 1 \"Tollis Toolkit Date Fix Utility\""), std::string::npos)
        << record_;
}

// Several merchant files: the last in name order, on every run, whatever
// order the folder lists them in.
TEST_F(DateFixProgramTest, TheLastMerchantFileInNameOrderIsUsedOnEveryRun) {
    InstallStub(kStubFull);
    // The names are listed out of name order; merchant_9.ini sorts after Merchant_10.ini and
    // merchant.ini because names compare as text, so 9 comes after 10.
    for (const char* name :
         {"merchant_9.ini", "Merchant_10.ini", "practice_9.ini", "merchant.ini", "Practice.ini"})
        Touch(name);
    for (int run = 0; run < 2; ++run) {
        // The log is cleared before each run so that each run's two calls are counted alone.
        fs::remove(PathOf("stub.log"));
        const HostResult r = Run(kRunScript);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> calls = StubCalls();
        ASSERT_EQ(calls.size(), 2u);
        // An rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(calls[0].rfind("InitQN_TEKRA(\"merchant_9.ini\", \"practice_9.ini\", \"" +
                                     Folder() + "\", 9, ",
                                 0),
                  0u)
            << calls[0];
    }
}

TEST_F(DateFixProgramTest, WithoutBothFilesTheBoxShowsAndTheDialogStaysUntilClosed) {
    InstallStub(kStubFull);
    Touch("Merchant.ini");
    const HostResult r = Run(std::string(kRunScript) +
                             "window box \"Tollis Date Fix Utility\"\nanswer ok\n"
                             "window #102\nclose\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "TollisV1DateFixUtility: no merchant and practice settings files (*.ini) in " +
                         Folder() + "\n");
    // No library call is made when either file is missing.
    EXPECT_TRUE(StubCalls().empty());
    const std::string box =
        "box 0 1 \"Tollis Date Fix Utility\" \"Could not find Tollis toolkit database files to "
        "fix\"";
    // The box's position is kept so that the close is searched for only after it.
    const std::size_t shown = record_.find(box);
    ASSERT_NE(shown, std::string::npos) << record_;
    // Closed only afterwards, by the close box.
    EXPECT_NE(record_.find("closed 102 2 ", shown), std::string::npos) << record_;
}

TEST_F(DateFixProgramTest, AFailedInitialisationClosesTheDialogButExitsWithOne) {
    InstallStub(kStubFull);
    Touch("Merchant.ini");
    Touch("Practice.ini");
    // The extra variable makes the stub's init report failure.
    const HostResult r = Run(kRunScript, {"DATEFIX_STUB_INIT_RESULT=0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "TollisV1DateFixUtility: InitQN_TEKRA failed with Merchant.ini and "
              "Practice.ini in " +
                  Folder() + ": the date repair did not run\n");
    const std::vector<std::string> calls = StubCalls();
    // Only the init is logged: the repair is not called after a failed init.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("InitQN_TEKRA(", 0), 0u);
    EXPECT_NE(record_.find("closed 102 1 "), std::string::npos) << record_;
}

// With no script the idle dialog closes, as every headless window does.
TEST_F(DateFixProgramTest, ClosedBeforeRunNothingIsCalledAndTheExitCodeIsOne) {
    InstallStub(kStubFull);
    Touch("Merchant.ini");
    Touch("Practice.ini");
    // An empty script passes no --ui-script, so the dialog never gets a Run click.
    const HostResult r = Run("");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "TollisV1DateFixUtility: closed before Run: the date repair did not run\n");
    EXPECT_TRUE(StubCalls().empty());
}

// The library is looked for beside the program only: not in the current
// folder, not on the loader's search path.
TEST_F(DateFixProgramTest, NoLibraryBesideTheProgramShowsTheLoadBox) {
    // The stub is put where a search by name would find it, in the current folder and on
    // LD_LIBRARY_PATH, so the load fails only if the program loads by the path beside itself.
    fs::copy_file(kStubFull, scratch_.Current() + "/libQN_TEKRA.so");
    const HostResult r = Run("", {"LD_LIBRARY_PATH=" + scratch_.Current()});
    EXPECT_EQ(r.exitCode, 1);
    // The loader's message names the full path beside the program.
    const std::string loader =
        Folder() + "libQN_TEKRA.so: cannot open shared object file: No such file or directory";
    EXPECT_EQ(r.err, "TollisV1DateFixUtility: cannot load the library: " + loader + "\n");
    EXPECT_NE(
        record_.find("box 48 1 \"TollisV1DateFixUtility\" \"Failed to load QN_TEKRA.DLL.\r\\n" +
                     loader + "\""),
        std::string::npos)
        << record_;
    EXPECT_TRUE(StubCalls().empty());
}

TEST_F(DateFixProgramTest, ALibraryWithoutTheRepairExportShowsTheLoadBoxWithItsName) {
    // This stub exports the init but not the repair, and neither one is called.
    InstallStub(kStubInitOnly);
    Touch("Merchant.ini");
    Touch("Practice.ini");
    const HostResult r = Run("");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "TollisV1DateFixUtility: " + Folder() +
                         "libQN_TEKRA.so does not export ResetDatesUtility\n");
    EXPECT_NE(record_.find("box 48 1 \"TollisV1DateFixUtility\" \"Failed to load "
                           "QN_TEKRA.DLL.\r\\nResetDatesUtility\""),
              std::string::npos)
        << record_;
    EXPECT_TRUE(StubCalls().empty());
}

// In the test's own process: "Run" as the dialog leaves it after its start.
class RunButtonProbe : public datefix::CTollisV1DateFixUtilityDlg {
  public:
    // Set in the dialog's init and stays true if that init never runs.
    bool runEnabled = true;

  protected:
    bool OnInitDialog() override {
        const bool focus = CTollisV1DateFixUtilityDlg::OnInitDialog();
        // Read after the base init, so it shows the state the dialog itself leaves Run in.
        runEnabled = GetDlgItem(platform::IDOK)->IsWindowEnabled();
        return focus;
    }
};

class DateFixDialogTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Boxes from earlier tests are cleared so the count below covers only this test.
        platform::Headless().Clear();
        // Makes the dialog look for the library in the test's temporary folder; TearDown sets it
        // back to empty.
        platform::SetProgramFolderForTests(Dir());
    }
    void TearDown() override {
        platform::SetProgramFolderForTests("");
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }
};

TEST_F(DateFixDialogTest, RunIsDisabledWithoutTheLibraryOrItsRepairExport) {
    {
        RunButtonProbe dialog;
        // With no library in the folder, the load fails and Run stays disabled.
        dialog.DoModal();
        EXPECT_FALSE(dialog.runEnabled);
        EXPECT_EQ(dialog.Outcome(), datefix::RunOutcome::LoadFailed);
        EXPECT_EQ(dialog.LibraryHandle, nullptr);
    }
    // The init-only stub goes into the folder for the second dialog.
    fs::copy_file(kStubInitOnly, PathOf("libQN_TEKRA.so"));
    {
        RunButtonProbe dialog;
        dialog.DoModal();
        EXPECT_FALSE(dialog.runEnabled);
        EXPECT_EQ(dialog.Outcome(), datefix::RunOutcome::ExportMissing);
    }
    // There is one box per dialog; the second carries the missing export's name after a raw CRLF.
    ASSERT_EQ(platform::Headless().Boxes().size(), 2u);
    EXPECT_EQ(platform::Headless().Boxes()[1].text,
              "Failed to load QN_TEKRA.DLL.\r\nResetDatesUtility");
}

}  // namespace
}  // namespace datefixtest
