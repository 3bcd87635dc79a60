// The host driver with --ui gtk: the library's own dialogs in real windows
// on the test's X server, and headless (said once) where there is no display.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/frame/card_host_fixture.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"
#include "tests/support/xinput.h"
#include "tests/support/xserver.h"

namespace {

const std::string kSample = testsupport::PrivateSample("VisaNet.ini");
constexpr char kNoDisplay[] =
    "QN_TEKRA: user interface: GTK cannot open a display; the dialogs run headless";

class HostWindowsTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        std::filesystem::create_directories(Data());
    }
    std::string Data() const { return scratch_.root + "/data"; }
    std::vector<std::string> Init() const {
        return {"--ui",
                "gtk",
                "--unload",
                "InitQN_TEKRA",
                "Merchant.ini",
                "Practice.ini",
                Data(),
                "59999",
                " Dr Smith ",
                "",
                "",
                "",
                "",
                "0",
                ""};
    }
    testsupport::HostScratch scratch_;
};

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(HostWindowsTest, WithoutADisplayTheDialogsRunHeadlessAndSaySoOnce) {
    std::optional<std::string> display;
    if (const char* value = std::getenv("DISPLAY")) display = value;
    ::unsetenv("DISPLAY");
    const testsupport::HostResult r = testsupport::RunHost(scratch_, Init());
    if (display) ::setenv("DISPLAY", display->c_str(), 1);
    // The settings import found no user: cancelled, as headless.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("InitQN_TEKRA("), std::string::npos) << r.out;
    EXPECT_EQ(Count(r.err, kNoDisplay), 1) << r.err;
    EXPECT_EQ(Count(testsupport::ReadFileBytes(Data() + "/QNVital.log"),
                    "user interface: GTK cannot open a display"),
              1);
}

TEST_F(HostWindowsTest, TheSettingsImportIsAnsweredInARealFileDialog) {
    testsupport::XServer server;
    ASSERT_TRUE(server.Ok()) << server.Error();
    const testsupport::RunningHost host = testsupport::StartHost(scratch_, Init(), "gtk");
    // The file dialog of the other process, found by its title.
    const std::string title = "^Open Settings File$";
    unsigned long window = 0;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const std::vector<unsigned long> found = testsupport::VisibleWindowsTitled(title);
        window = found.empty() ? 0 : found.front();
        return window != 0;
    }));
    // The path typed into the chooser's location entry and Enter at once
    // (GTK greys Open for a moment after each change of the text): the
    // chooser takes that one Enter and closes.
    if (window != 0) {
        EXPECT_TRUE(testsupport::FocusWindow(window) &&
                    testsupport::PressKeys({"ctrl+l", "ctrl+a"}) &&
                    testsupport::TypeText(kSample) && testsupport::PressKey("Return"))
            << testsupport::XInputFailure();
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            return testsupport::VisibleWindowsTitled(title).empty();
        })) << "the chooser took no Enter";
    }
    const testsupport::HostResult r = testsupport::FinishHost(host, 180);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(") = 1\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(Count(r.err, kNoDisplay), 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(Data() + "/Merchant.ini"));
}

// The main job's keyed sale with its scripted user, in real windows: the
// authorization dialog is a GTK window on the screen while the script keys
// the card, submits and takes OK; the sale is approved and printed.
class HostSaleWindowsTest : public frametest::CardHostFixture {};

TEST_F(HostSaleWindowsTest, AKeyedSaleFromTheMainJobsScriptIsApprovedInRealWindows) {
    testsupport::XServer server;
    ASSERT_TRUE(server.Ok()) << server.Error();
    testsupport::ProcessorPeer processor(PathOf("host"), frametest::kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    const std::string script = PathOf("sale.script");
    testsupport::WriteFileBytes(script, SaleScript());
    AllowCardNumbersIn(script);
    std::vector<std::string> args = {"--ui", "gtk", "--ui-script", script};
    for (const std::vector<std::string>& call : {InitCall(), Sale("6160", "1250")}) {
        if (args.size() > 4) args.push_back("--");
        args.insert(args.end(), call.begin(), call.end());
    }
    const testsupport::RunningHost host = testsupport::StartHost(scratch_, args, "gtk-sale");
    // The dialog on the screen, found by its title while the sale runs.
    bool shown = false;
    const auto guard = std::chrono::steady_clock::now() + testsupport::kHangGuard;
    while (!shown && std::chrono::steady_clock::now() < guard && ::kill(host.pid, 0) == 0) {
        shown = !testsupport::VisibleWindowsTitled("Charge Authorization$").empty();
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const testsupport::HostResult r = testsupport::FinishHost(host, 180);
    EXPECT_TRUE(shown) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "1250") << r.out << r.err;
    EXPECT_EQ(r.err.find("cannot open a display"), std::string::npos) << r.err;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.out));
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.err));
    EXPECT_EQ(Requests(processor).size(), 1u);
    EXPECT_EQ(JobCount(), 1);
}

}  // namespace
