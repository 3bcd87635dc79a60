// The date-fix program's dialog in a real window (TEKRA_UI=gtk) on the
// test's own X server, pressed by real X input as a user presses it; headless,
// said once, where there is no display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"
#include "tests/support/xinput.h"
#include "tests/support/xserver.h"

namespace datefixtest {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TEKRA_DATEFIX_PROGRAM;
const std::string kStubFull = TEKRA_DATEFIX_STUB_FULL;
// Anchored at both ends so that only a window with exactly this title matches.
constexpr char kCaption[] = "^Tollis Toolkit Date Fix Utility$";

class DateFixWindowsTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("run"));
        fs::create_directories(Folder());
        fs::copy_file(kProgram, Folder() + "TollisV1DateFixUtility");
        fs::copy_file(kStubFull, Folder() + "libQN_TEKRA.so");
        // Both settings files exist, so pressing Run leads on to the init and the repair.
        testsupport::WriteFileBytes(Folder() + "Merchant.ini", "\r\n");
        testsupport::WriteFileBytes(Folder() + "Practice.ini", "\r\n");
    }
    void TearDown() override {
        // Only the copied binaries are removed before the base teardown.
        fs::remove(Folder() + "TollisV1DateFixUtility");
        fs::remove(Folder() + "libQN_TEKRA.so");
        TempDirTest::TearDown();
    }
    std::string Folder() const { return scratch_.root + "/program/"; }
    testsupport::RunningHost Start() {
        // No script is passed: the real window is driven by X input, or closes idle when headless.
        return testsupport::StartProgram(
            scratch_, "/usr/bin/env",
            {"TEKRA_UI=gtk", "DATEFIX_STUB_LOG=" + PathOf("stub.log"),
             Folder() + "TollisV1DateFixUtility", "--ui-record", PathOf("program.record")},
            "datefix");
    }
    std::string StubLog() const { return testsupport::ReadFileBytes(PathOf("stub.log")); }
    testsupport::HostScratch scratch_;
};

TEST_F(DateFixWindowsTest, EnterInTheRealWindowPressesRun) {
    // The test's own X server; the test stops here if it did not start.
    testsupport::XServer server;
    ASSERT_TRUE(server.Ok()) << server.Error();
    const testsupport::RunningHost program = Start();
    unsigned long window = 0;
    // Waits for the first visible window with the caption and keeps its id for focusing.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const std::vector<unsigned long> found = testsupport::VisibleWindowsTitled(kCaption);
        window = found.empty() ? 0 : found.front();
        return window != 0;
    }));
    auto shown = [&] { return !testsupport::VisibleWindowsTitled(kCaption).empty(); };
    // A key that came before the window took the focus is pressed again;
    // only the hang guard ends the tries.
    const auto guard = std::chrono::steady_clock::now() + testsupport::kHangGuard;
    // The loop ends when the window is gone, when none was found, or at the hang guard.
    while (window != 0 && shown() && std::chrono::steady_clock::now() < guard) {
        EXPECT_TRUE(testsupport::FocusWindow(window) && testsupport::PressKey("Return"))
            << testsupport::XInputFailure();
        // Waits up to 15 seconds for the window to go before pressing again.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (shown() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Allows 180 seconds for the program to end once its window is gone.
    const testsupport::HostResult r = testsupport::FinishHost(program, 180);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Nothing of the program's own (the leak checker may list its
    // suppressions of the toolkit's caches).
    EXPECT_EQ(r.err.find("TollisV1DateFixUtility"), std::string::npos) << r.err;
    // The stub logged the repair, so Return did press Run.
    EXPECT_NE(StubLog().find("ResetDatesUtility()"), std::string::npos) << StubLog();
    EXPECT_NE(testsupport::ReadFileBytes(PathOf("program.record")).find("closed 102 1 "),
              std::string::npos);
}

TEST_F(DateFixWindowsTest, WithoutADisplayTheDialogRunsHeadlessAndSaysSoOnce) {
    // DISPLAY is saved and put back after the run so that later tests keep their display.
    std::optional<std::string> display;
    if (const char* value = std::getenv("DISPLAY")) display = value;
    ::unsetenv("DISPLAY");
    const testsupport::HostResult r = testsupport::FinishHost(Start(), 180);
    if (display) ::setenv("DISPLAY", display->c_str(), 1);
    EXPECT_EQ(r.exitCode, 1);
    // There must be exactly two lines: the headless notice once, then the idle close before Run.
    EXPECT_EQ(r.err,
              "TollisV1DateFixUtility: user interface: GTK cannot open a display; the dialogs "
              "run headless\n"
              "TollisV1DateFixUtility: closed before Run: the date repair did not run\n");
    // An empty stub log means that not even the init was called.
    EXPECT_EQ(StubLog(), "");
}

}  // namespace
}  // namespace datefixtest
