// Every dialog of the library in a real window at the size of a front desk's
// screen, checked by the GTK backend's layout check (the widgets' own
// geometry, not pixels): it fits the screen, its controls lie apart inside
// it, its texts fit, its radio groups show one choice, its buttons say what
// they do and its labels stand on their fields' rows. The table of dialogs
// is compared with the dialog classes of the sources, so that a new dialog
// cannot be left out. With TEKRA_KEEP_SCREENSHOTS naming a folder every
// dialog's picture is kept there (tools/window_shots.sh, docs/windows).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/gtkbackend.h"
#include "platform/headless.h"
#include "platform/uibackend.h"
#include "platform/window.h"
#include "tests/frame/settings_dialog_fixture.h"
#include "tests/gtk/dialog_cases.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

namespace gtktest {
// The run's X server (gtk_windows_test.cpp).
extern testsupport::XServer* g_server;
}  // namespace gtktest

namespace {

using gtktest::DialogCase;
using gtktest::g_server;
using platform::ShownWindow;

// The class names of every dialog in the sources: classes that derive
// from the window model's dialog, or from a dialog class found so.
std::set<std::string> DialogClassesInSources() {
    std::map<std::string, std::string> bases;
    const std::regex declared(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+([\w:]+)\s*\{)");
    for (const char* folder : {"QN_TEKRA", "TollisV1DateFixUtility", "Quillon"}) {
        const std::filesystem::path root = std::filesystem::path(TEKRA_SOURCE_DIR) / folder;
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), declared), end; it != end;
                 ++it)
                bases[(*it)[1]] = (*it)[2];
        }
    }
    std::set<std::string> dialogs;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [name, base] : bases) {
            const std::string plain =
                base.substr(base.rfind(':') == std::string::npos ? 0 : base.rfind(':') + 1);
            if ((base == "platform::Dialog" || dialogs.count(plain)) && !dialogs.count(name)) {
                dialogs.insert(name);
                grew = true;
            }
        }
    }
    return dialogs;
}

class DialogLayoutTest : public frametest::SettingsDialogTest {
  protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        ASSERT_TRUE(testsupport::RequireTool("Xvfb", "xvfb"));
        ASSERT_TRUE(g_server && g_server->Ok()) << (g_server ? g_server->Error() : "no server");
        platform::Headless().Clear();
        platform::SetUiBackend(&platform::GtkUi());
        platform::SetGtkLayoutCheck(true);
    }
    void TearDown() override {
        platform::SetGtkLayoutCheck(false);
        platform::SetUiBackend(nullptr);
        platform::Headless().Clear();
        SettingsDialogTest::TearDown();
    }

    // Opens each dialog of `cases` in turn; a user beside it waits for the
    // dialog's window, reads the layout check (and keeps a picture when
    // asked), answers any box over it and closes the dialog.
    void CheckDialogs(const std::vector<DialogCase>& cases) {
        const char* keep = std::getenv("TEKRA_KEEP_SCREENSHOTS");
        for (const DialogCase& c : cases) {
            std::atomic<bool> closed{false};
            std::optional<ShownWindow> seen;
            std::thread user([&] {
                const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                bool asked = false;
                while (!closed && std::chrono::steady_clock::now() < guard) {
                    for (const ShownWindow& w : platform::GtkShownWindows()) {
                        if (w.frames == 0 || w.xid == 0) continue;
                        if (w.window == 0) {
                            // A box of the dialog's (no data to show): its default.
                            // It may be gone already: no failure then.
                            int code = 0;
                            testsupport::XdoOutput({"windowfocus", "--sync", std::to_string(w.xid)},
                                                   &code);
                            if (code == 0) testsupport::XdoOutput({"key", "Return"}, &code);
                            continue;
                        }
                        if (!seen &&
                            (c.caption ? w.caption.rfind(c.caption, 0) == 0 : w.templateId != 0)) {
                            // Let its first frames settle: the last layout counts.
                            std::this_thread::sleep_for(std::chrono::milliseconds(150));
                            for (const ShownWindow& again : platform::GtkShownWindows())
                                if (again.window == w.window) seen = again;
                            // The bulk test tool lists the processors' test
                            // card numbers whole: checked, never pictured.
                            if (seen && keep && *keep &&
                                std::string(c.className) != "CBulkAuthorization")
                                testsupport::Screenshot(
                                    w.xid, std::string(keep) + "/" + c.className + ".png");
                        }
                        if (seen && w.window == seen->window && !asked) {
                            platform::PostMessage(w.window, platform::WM_CLOSE);
                            asked = true;
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
            });
            c.open();
            closed = true;
            user.join();
            ASSERT_TRUE(seen) << c.className << " showed no window";
            std::string faults;
            for (const std::string& fault : seen->faults) faults += "\n  " + fault;
            EXPECT_TRUE(seen->faults.empty())
                << c.className << " (\"" << seen->caption << "\"):" << faults;
        }
    }
};

TEST_F(DialogLayoutTest, TheTableHoldsEveryDialogClass) {
    std::set<std::string> table;
    for (const auto& group :
         {gtktest::CardDialogs(), gtktest::SettingsDialogs(), gtktest::OtherDialogs("")})
        for (const DialogCase& c : group) table.insert(c.className);
    std::set<std::string> sources = DialogClassesInSources();
    // Abstract bases are no dialog of their own.
    for (const char* base : {"SettingsDialog", "CardCaptureForm"}) sources.erase(base);
    EXPECT_FALSE(sources.empty());
    for (const std::string& name : sources)
        EXPECT_TRUE(table.count(name)) << name << " is a dialog the layout check does not open";
}

// A dialog with the faults the check is for, each on a control of its own.
class FaultyDialog : public platform::Dialog {
  public:
    static constexpr int kTemplate = 9101;
    FaultyDialog() : Dialog(kTemplate, "Faulty") {
        using platform::ControlKind;
        // A label alone on its row, its field on the next.
        DeclareControl({11, ControlKind::Static, "CVD Number:"});
        DeclareControl({12, ControlKind::Edit, "", "", "", 0, 0, 4});
        // A radio group the model leaves without a choice.
        DeclareControl({13, ControlKind::RadioButton, "Personal", "", "Type"});
        DeclareControl({14, ControlKind::RadioButton, "Business", "", "Type"});
        // A button that says nothing.
        DeclareControl({15, ControlKind::Button, ""});
        DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
        Clear();
    }
    // The model's group loses its choice when told (WM_APP).
    void Clear() {
        MapMessage(platform::WM_APP, [this](platform::WPARAM, platform::LPARAM) {
            CheckDlgButton(13, platform::BST_UNCHECKED);
            CheckDlgButton(14, platform::BST_UNCHECKED);
            return platform::LRESULT{0};
        });
    }
};

TEST_F(DialogLayoutTest, TheCheckNamesEachFault) {
    std::vector<std::string> faults;
    {
        const std::vector<DialogCase> faulty = {{"FaultyDialog", gtktest::Modal<FaultyDialog>()}};
        std::optional<ShownWindow> seen;
        std::thread user([&] {
            bool told = false;
            testsupport::WaitUntil([&] {
                for (const ShownWindow& w : platform::GtkShownWindows()) {
                    if (w.templateId != FaultyDialog::kTemplate || w.frames == 0) continue;
                    if (!told) told = platform::PostMessage(w.window, platform::WM_APP);
                    for (const std::string& fault : w.faults)
                        if (fault.find("shows 0 choices") != std::string::npos) {
                            seen = w;
                            return true;
                        }
                }
                return false;
            });
            if (seen) platform::PostMessage(seen->window, platform::WM_CLOSE);
        });
        faulty[0].open();
        user.join();
        ASSERT_TRUE(seen);
        faults = seen->faults;
    }
    auto has = [&](const std::string& part) {
        for (const std::string& f : faults)
            if (f.find(part) != std::string::npos) return true;
        return false;
    };
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(has("\"CVD Number:\" (control 11) names nothing on its row")) << all;
    EXPECT_TRUE(has("radio group \"Type\" has 0 choices in the model")) << all;
    EXPECT_TRUE(has("control 15: the button shows no caption")) << all;
    // The screen shows none either: the group's hidden member holds it.
    EXPECT_TRUE(has("radio group \"Type\" shows 0 choices")) << all;
}

TEST_F(DialogLayoutTest, CardDialogsFitAndAreLabelled) {
    CheckDialogs(gtktest::CardDialogs());
}

TEST_F(DialogLayoutTest, SettingsDialogsFitAndAreLabelled) {
    CheckDialogs(gtktest::SettingsDialogs());
}

TEST_F(DialogLayoutTest, TransferAndRepairDialogsFitAndAreLabelled) {
    CheckDialogs(gtktest::OtherDialogs(Dir()));
}

}  // namespace
