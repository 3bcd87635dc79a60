// Every dialog of the library in a real window on a front desk's screen
// (1280x900, or the TEKRA_TEST_SCREEN size) and data, checked by the GTK
// backend's layout check (the widgets' own geometry, not pixels): it fits
// the screen and lies on it, its controls lie apart inside it, its texts
// fit, its radio groups show one choice, its buttons say what they do, its
// labels stand on their fields' rows, each value (a number or an amount)
// has its label, or its grid's row label, in front of it, and each field its
// label. The table of dialogs is compared with the dialog classes of the
// sources, so that a new dialog cannot be left out. With
// TEKRA_KEEP_SCREENSHOTS naming a folder every dialog's picture is kept
// there under its title (tools/window_shots.sh, docs/windows).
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

#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/Merchant.h"
#include "platform/gtk/gtkbackend.h"
#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/layout.h"
#include "platform/window/uibackend.h"
#include "platform/window/window.h"
#include "tests/gtk/dialog_cases.h"
#include "tests/gtk/picture_manifest.h"
#include "tests/gtk/screen_wait.h"
#include "tests/setup/settings_dialog_fixture.h"
#include "tests/support/stored_sale.h"
#include "tests/support/testsupport.h"
#include "tests/support/ximage.h"
#include "tests/support/xinput.h"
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

// A front desk's data: two offices, and a few card transactions of their
// patients (settled, pending, and one queued to authorize later).
void AddFrontDesk() {
    for (const auto& [id, name] :
         {std::pair{59999u, "Main Street Dental"}, std::pair{60001u, "North Office"}}) {
        tekra::Base_MERCHANT m(*tekra::HostDBFile(tekra::HostFile::Merchant));
        m.Reset();
        m._Id.SetValue(id);
        m._strMerchantName = name;
        ASSERT_EQ(m.Add(), 1);
    }
    const struct {
        const char* first;
        const char* last;
        const char* patient;
        const char* card;
        std::int32_t cents;
        std::uint16_t merchant;
        bool keyed;
        bool authorized;
    } sales[] = {
        {"Ann", "Holloway", "Samuel Holloway", "4111111111111111", 12500, 59999, false, true},
        {"Raj", "Patel", "Priya Patel", "5500000000000004", 8450, 59999, true, true},
        {"Lena", "Okafor", "Lena Okafor", "4012888888881881", 23000, 60001, false, true},
        {"Tom", "Reyes", "Maria Reyes", "5555555555554444", 6000, 59999, true, false},
    };
    std::uint32_t linked = 1;
    for (const auto& sale : sales) {
        const std::uint32_t id = linked++;
        testsupport::StoredSale::Us(id)
            .Code("54")
            .Card(sale.card)
            .Holder(sale.first, sale.last)
            .Expiry("1228")
            .Postal("62701")
            .Patient(sale.patient)
            .Account(std::to_string(1040 + linked))
            .Approval(sale.authorized ? "AB12" + std::to_string(linked) : "")
            .Date(tekra::SYSDATE::Today().Serial())
            .Time(101500 + 100 * linked)
            .AuthAmount(sale.cents)
            .Merchant(sale.merchant)
            .Authorized(sale.authorized)
            .Keyed(sale.keyed)
            .UsFields([&](tekra::BaseVISANETTRANS_LIB& r) {
                // The processor's words, as an approval stores them.
                if (sale.authorized) r.strResponseText = "APPROVED";
            })
            .Add();
    }
}

class DialogLayoutTest : public dialogstest::SettingsDialogTest {
  protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        AddFrontDesk();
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
    // asked), answers any box over it and closes the dialog; `look`, when
    // given, sees each window at its work before it is closed.
    void CheckDialogs(const std::vector<DialogCase>& cases,
                      const std::function<void(const ShownWindow&)>& look = nullptr) {
        const char* keep = std::getenv("TEKRA_KEEP_SCREENSHOTS");
        for (const DialogCase& c : cases) {
            std::atomic<bool> closed{false};
            std::optional<ShownWindow> seen;
            std::uint64_t opened = 0;
            std::thread user([&] {
                const auto guard = std::chrono::steady_clock::now() + testsupport::kHangGuard;
                bool asked = false;
                std::set<unsigned long> answered;
                gtktest::ScreenChanges& changes = gtktest::ScreenChanges::Now();
                while (!closed && std::chrono::steady_clock::now() < guard) {
                    const std::uint64_t before = changes.Count();
                    for (const ShownWindow& w : platform::GtkShownWindows()) {
                        if (w.frames == 0 || w.xid == 0) continue;
                        if (w.window == 0) {
                            // A box of the dialog's (no data to show): its default,
                            // once. The box stays listed until the dialogs' loop has
                            // taken its Enter; a second Enter would be typed on, and
                            // go to the window beneath once the box is gone (its
                            // Close, when the box was the work's last step). It may
                            // be gone already: no failure then.
                            if (!answered.count(w.xid) && testsupport::FocusWindow(w.xid) &&
                                testsupport::PressKey("Return"))
                                answered.insert(w.xid);
                            continue;
                        }
                        if (!seen &&
                            (c.caption ? w.caption.rfind(c.caption, 0) == 0 : w.templateId != 0)) {
                            // Shown, but not yet at the work it is pictured at.
                            opened = w.window;
                            if (c.ready && !c.ready(w)) continue;
                            // The check itself is read when it closes, from its
                            // settled last layout.
                            seen = w;
                            if (look) look(w);
                            // The bulk test tool lists the processors' test
                            // card numbers whole: checked, never pictured.
                            if (seen && keep && *keep &&
                                std::string(c.className) != "CBulkAuthorization") {
                                const std::string picture = std::string(keep) + "/" +
                                                            (c.picture ? c.picture : c.className) +
                                                            ".png";
                                if (testsupport::Screenshot(w.xid, picture, w.caption))
                                    gtktest::RecordPicture(
                                        TEKRA_SOURCE_DIR, keep,
                                        std::string(c.picture ? c.picture : c.className) + ".png",
                                        c.className, w.focus);
                            }
                        }
                        if (seen && w.window == seen->window && !asked) {
                            if (c.closeCommand != 0)
                                platform::PostMessage(
                                    w.window, platform::WM_COMMAND,
                                    static_cast<platform::WPARAM>(c.closeCommand));
                            else
                                platform::PostMessage(w.window, platform::WM_CLOSE);
                            asked = true;
                        }
                    }
                    changes.Await(before);
                }
                // Never at its work: closed all the same, and reported below.
                if (!closed && !seen && opened != 0)
                    platform::PostMessage(opened, platform::WM_CLOSE);
            });
            c.open();
            closed = true;
            gtktest::ScreenChanges::Now().Tell();
            user.join();
            ASSERT_TRUE(seen) << c.className
                              << (opened ? " never showed its work" : " showed no window");
            const std::optional<ShownWindow> last = platform::GtkClosedWindow(seen->window);
            ASSERT_TRUE(last) << c.className << " was not laid out as it closed";
            seen = last;
            std::string faults;
            for (const std::string& fault : seen->faults) faults += "\n  " + fault;
            EXPECT_TRUE(seen->faults.empty())
                << c.className << " (\"" << seen->caption << "\"):" << faults;
        }
    }
};

// The pending transactions paint the rows the settlement takes in green
// ("Transaction highlighted in green will be settled."): in real windows
// too, the other office's row left white.
TEST_F(DialogLayoutTest, ThePendingRowsToBeSettledAreGreen) {
    std::vector<DialogCase> pending;
    for (DialogCase& c : gtktest::CardDialogs())
        if (std::string(c.className) == "CPendingTransDlg") pending.push_back(std::move(c));
    ASSERT_EQ(pending.size(), 1u);
    long green = -1;
    long white = -1;
    CheckDialogs(pending, [&](const ShownWindow& w) {
        for (const ShownWindow::Item& item : w.controls) {
            if (item.id != tekra::kIdcPendingList) continue;
            const testsupport::WindowPicture shot = testsupport::WindowPicture::Of(w.xid);
            if (!shot.Taken()) continue;
            const testsupport::PictureArea list{item.rect.left, item.rect.top, item.rect.Width(),
                                                item.rect.Height()};
            green = shot.Count(0x98FB98, list);
            white = shot.Count(0xFFFFFF, list);
        }
    });
    // One unselected row of the main office is green; the north office's
    // row and the empty room below are white.
    EXPECT_GT(green, 1000) << "no green row";
    EXPECT_GT(white, 1000);
}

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

// A status line that paints its text on one line, in the room it has.
class PaintedStatus : public platform::Static {
  public:
    PaintedStatus() : Static(platform::ControlDeclaration{0, platform::ControlKind::Static, ""}) {}
    void OnPaint(platform::DC& dc) override {
        platform::Rect area = GetClientRect();
        dc.DrawText(GetWindowText(), area, platform::DT_LEFT | platform::DT_SINGLELINE);
    }
};

// A button that draws itself, as tall as its window says.
class TallButton : public platform::Button {
  public:
    TallButton() : Button(platform::ControlDeclaration{0, platform::ControlKind::Button, ""}) {}
    void OnPaint(platform::DC& dc) override {
        platform::Rect area = GetClientRect();
        dc.DrawText(GetWindowText(), area, platform::DT_LEFT | platform::DT_SINGLELINE);
    }
};

constexpr char kLongStatus[] =
    "SWIPER NOT AVAILABLE, PLEASE KEY THE CARD NUMBER, THE EXPIRATION DATE AND THE ZIP CODE "
    "OF THE CARDHOLDER";

// A dialog with the faults the check is for, each on a control of its own.
class FaultyDialog : public platform::Dialog {
  public:
    static constexpr int kTemplate = 9101;
    // `tall`: only a foot button taller than the screen, and Cancel.
    explicit FaultyDialog(bool tall = false) : Dialog(kTemplate, "Faulty"), tall_(tall) {
        using platform::ControlKind;
        if (tall) {
            DeclareControl({17, ControlKind::Button, "Tall"});
            DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
            return;
        }
        // A label alone on its row, its field on the next; a second field
        // beside that one, named by nothing.
        DeclareControl({11, ControlKind::Static, "CVD Number:"});
        DeclareControl({12, ControlKind::Edit, "", "", "", 0, 0, 4});
        DeclareControl({18, ControlKind::Edit, "", "", "", 0, 0, 4});
        platform::DeclareLayout(kTemplate, {.beside = {{18, 12}}});
        // A radio group the model leaves without a choice, then with two.
        DeclareControl({13, ControlKind::RadioButton, "Personal", "", "Type"});
        DeclareControl({14, ControlKind::RadioButton, "Business", "", "Type"});
        // A button that says nothing.
        DeclareControl({15, ControlKind::Button, ""});
        // A status line painted on one line in the room it was given.
        DeclareControl({16, ControlKind::Static, "Ready"});
        // Totals without their grid: one column of numbers, no labels.
        for (int id = 21; id <= 23; ++id) DeclareControl({id, ControlKind::Static, "0.00"});
        // A next step that can be used before a default that cannot; a
        // caption with no letter left for Alt; two captions of one letter,
        // and two more of which one is disabled.
        DeclareControl({31, ControlKind::Button, "&Go"});
        DeclareControl({32, ControlKind::Button, "G"});
        DeclareControl({33, ControlKind::Button, "&Xa"});
        DeclareControl({34, ControlKind::Button, "&Xb"});
        DeclareControl({35, ControlKind::Button, "Zed"});
        // A disabled button still shows its letter: another may not share it.
        platform::ControlDeclaration quit{36, ControlKind::Button, "&Quit"};
        quit.disabled = true;
        DeclareControl(quit);
        DeclareControl({37, ControlKind::Button, "&Quote"});
        platform::ControlDeclaration ok{platform::IDOK, ControlKind::Button, "OK"};
        ok.style = platform::kStyleDefaultButton;
        ok.disabled = true;
        DeclareControl(ok);
        DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
        // The model's group loses its choice (WM_APP), then takes both
        // (WM_APP + 1), as a group of separate buttons would.
        MapMessage(platform::WM_APP, [this](platform::WPARAM, platform::LPARAM) {
            CheckDlgButton(13, platform::BST_UNCHECKED);
            CheckDlgButton(14, platform::BST_UNCHECKED);
            SetDlgItemText(16, kLongStatus);
            status_.Invalidate();
            // The focus left on a button as it is disabled.
            GotoDlgCtrl(35);
            EnableDlgItem(35, false);
            return platform::LRESULT{0};
        });
        MapMessage(platform::WM_APP + 1, [this](platform::WPARAM, platform::LPARAM) {
            CheckDlgButton(13, platform::BST_CHECKED);
            CheckDlgButton(14, platform::BST_CHECKED);
            return platform::LRESULT{0};
        });
    }
    bool OnInitDialog() override {
        const bool focus = Dialog::OnInitDialog();
        if (tall_) {
            SubclassDlgItem(17, tallButton_);
            tallButton_.MoveWindow({0, 0, 80, 900});
        } else {
            SubclassDlgItem(16, status_);
        }
        return focus;
    }

  private:
    bool tall_;
    PaintedStatus status_;
    TallButton tallButton_;
};

// The faults of the dialog's shown frames, once one of them holds `until`;
// `message` is posted to the dialog first.
std::vector<std::string> FaultsOnceShown(platform::HWND& dialog, unsigned message,
                                         const std::string& until) {
    std::vector<std::string> faults;
    bool told = false;
    gtktest::WaitOnScreen([&] {
        for (const ShownWindow& w : platform::GtkShownWindows()) {
            if (w.templateId != FaultyDialog::kTemplate || w.frames == 0) continue;
            dialog = w.window;
            if (!told) told = platform::PostMessage(w.window, message);
            for (const std::string& fault : w.faults)
                if (fault.find(until) != std::string::npos) {
                    faults = w.faults;
                    return true;
                }
        }
        return false;
    });
    return faults;
}

TEST_F(DialogLayoutTest, TheCheckNamesEachFault) {
    std::vector<std::string> faults;
    std::vector<std::string> twoChoices;
    std::vector<std::string> tall;
    {
        std::thread user([&] {
            platform::HWND dialog = 0;
            faults = FaultsOnceShown(dialog, platform::WM_APP, "control 16:");
            twoChoices = FaultsOnceShown(dialog, platform::WM_APP + 1, "has 2 choices");
            if (dialog) platform::PostMessage(dialog, platform::WM_CLOSE);
        });
        gtktest::Modal<FaultyDialog>()();
        user.join();
    }
    {
        std::thread user([&] {
            platform::HWND dialog = 0;
            tall = FaultsOnceShown(dialog, platform::WM_NULL, "larger than the screen");
            if (dialog) platform::PostMessage(dialog, platform::WM_CLOSE);
        });
        gtktest::Modal<FaultyDialog>(true)();
        user.join();
    }
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    for (const std::string& f : twoChoices) all += "\n  " + f;
    for (const std::string& f : tall) all += "\n  " + f;
    // Each fault by its control, in the frames of each state.
    const std::string longStatus = std::string(kLongStatus).substr(0, 40);
    const struct {
        const std::vector<std::string>* frame;
        std::string fault;
    } expected[] = {
        {&faults, "\"CVD Number:\" (control 11) names nothing on its row"},
        {&faults, "radio group \"Type\" has 0 choices in the model"},
        // The screen shows none either: the group's hidden member holds it.
        {&faults, "radio group \"Type\" shows 0 choices"},
        {&twoChoices, "radio group \"Type\" has 2 choices in the model"},
        {&faults, "control 15: the button shows no caption"},
        {&faults, "control 16: its text \"" + longStatus + "...\""},
        {&faults, "control 21: the value \"0.00\" has no label on its row"},
        {&faults, "control 23: the value \"0.00\" has no label on its row"},
        {&faults, "control 12: the field has no label"},
        {&faults, "control 18: the field has no label (control 12 stands in front of it)"},
        {&tall, "larger than the screen's"},
        {&faults, "control 1: the default button is disabled while control 15 can be used"},
        {&faults, "control 32: no underlined letter"},
        {&faults, "control 35: has the focus while disabled"},
        {&faults, "its letter 'x' is also control 3"},
        {&faults, "its letter 'q' is also control 3"},
    };
    for (const auto& e : expected) {
        bool found = false;
        for (const std::string& f : *e.frame) found = found || f.find(e.fault) != std::string::npos;
        EXPECT_TRUE(found) << "missing: " << e.fault << all;
    }
}

// A run's last step, as the batch authorization takes it: a long status
// text and the focus on Close in one step. A user who closes the window
// on seeing the focus may do so before GTK has given the text its room.
class LastWordDialog : public platform::Dialog {
  public:
    static constexpr int kTemplate = 9102;
    LastWordDialog() : Dialog(kTemplate, "Last word") {
        using platform::ControlKind;
        DeclareControl({16, ControlKind::Static, "Ready", "Status:"});
        DeclareControl({17, ControlKind::Button, "&Wait"});
        DeclareControl({platform::IDOK, ControlKind::Button, "&Close"});
        MapMessage(platform::WM_APP, [this](platform::WPARAM, platform::LPARAM) {
            SetDlgItemText(16, std::string(kLongStatus) + "  " + kLongStatus);
            GotoDlgCtrl(platform::IDOK);
            return platform::LRESULT{0};
        });
    }
};

// A text not yet given its room is not judged against the room its old
// text had.
TEST_F(DialogLayoutTest, ATextSetAsTheWindowClosesIsNotCalledCut) {
    std::uint64_t shown = 0;
    std::thread user([&] {
        gtktest::WaitOnScreen([&] {
            for (const ShownWindow& w : platform::GtkShownWindows()) {
                if (w.templateId != LastWordDialog::kTemplate || w.frames == 0) continue;
                if (shown == 0) platform::PostMessage(w.window, platform::WM_APP);
                shown = w.window;
                if (w.focus != platform::IDOK) return false;
                platform::PostMessage(w.window, platform::WM_CLOSE);
                return true;
            }
            return false;
        });
    });
    gtktest::Modal<LastWordDialog>()();
    user.join();
    ASSERT_NE(shown, 0u);
    const std::optional<ShownWindow> last = platform::GtkClosedWindow(shown);
    ASSERT_TRUE(last);
    for (const std::string& fault : last->faults) ADD_FAILURE() << fault;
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
