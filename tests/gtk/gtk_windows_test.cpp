// The dialogs in real windows: the GTK backend on an X server of the test's
// own (Xvfb), driven by real X input through the server (xinput.h) from a
// thread beside the dialog's loop, with pictures of the windows.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QN_TEKRA/cards/AuthHelpDlg.h"
#include "QN_TEKRA/cards/AuthorizationDlg.h"
#include "QN_TEKRA/cards/PrintHelper.h"
#include "platform/gtk/gtkbackend.h"
#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"
#include "tests/cards/print_fixture.h"
#include "tests/gtk/picture_manifest.h"
#include "tests/gtk/screen_wait.h"
#include "tests/support/held_merchant.h"
#include "tests/support/testsupport.h"
#include "tests/support/ximage.h"
#include "tests/support/xinput.h"
#include "tests/support/xserver.h"

namespace gtktest {
// One X server for the whole run: GTK keeps its display to process end.
testsupport::XServer* g_server = nullptr;
}  // namespace gtktest

namespace {

using gtktest::g_server;
using platform::ShownWindow;

// GLib takes the user's folders from the environment once a process, at
// their first use, and GTK's file chooser writes there: the first test's
// scratch folder would come back after that test removed it. The run
// gives GLib folders of its own first, and removes them at its end.
class XDisplay : public ::testing::Environment {
  public:
    // Runs once, before any test. When the scratch folder can be made, each of the three XDG
    // variables is pointed at a subfolder named after it, GLib's getter is called once so GLib
    // caches that path, and the variable's old value is put back or unset. The rest of the process
    // then sees its own environment, while GLib keeps the run's folders. The X server is started
    // whether or not the folder could be made.
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so this must be a writable array and not a pointer
        // to a literal.
        char folder[] = "/tmp/tekra-glib-XXXXXX";
        if (::mkdtemp(folder) != nullptr) {
            glibFolder_ = folder;
            const std::pair<const char*, const gchar* (*)()> kinds[] = {
                {"XDG_CONFIG_HOME", &g_get_user_config_dir},
                {"XDG_DATA_HOME", &g_get_user_data_dir},
                {"XDG_CACHE_HOME", &g_get_user_cache_dir}};
            for (const auto& [name, read] : kinds) {
                const char* was = std::getenv(name);
                // The old value is copied before setenv, because the pointer getenv returned may
                // not survive a later setenv of the same name.
                const std::string keep = was ? was : "";
                ::setenv(name, (glibFolder_ + "/" + name).c_str(), 1);
                // Called only so GLib reads and caches the path while the variable points at the
                // run's folder. Its return is dropped.
                read();
                if (was)
                    ::setenv(name, keep.c_str(), 1);
                else
                    ::unsetenv(name);
            }
        }
        g_server = new testsupport::XServer;
    }
    void TearDown() override {
        // The server goes first. An empty glibFolder_ means mkdtemp failed, and then there is
        // nothing to remove.
        delete g_server;
        g_server = nullptr;
        // The error_code overload of remove_all reports a failed removal here instead of throwing
        // at the end of the run.
        std::error_code ignored;
        if (!glibFolder_.empty()) std::filesystem::remove_all(glibFolder_, ignored);
    }

  private:
    std::string glibFolder_;
};
// Registered during static initialisation, so SetUp runs before the first test. gtest owns the
// environment from here on.
[[maybe_unused]] ::testing::Environment* const g_display =
    ::testing::AddGlobalTestEnvironment(new XDisplay);

// The user at the screen: runs on its own thread beside the dialog's loop.
class User {
  public:
    // The thread starts in the constructor and runs body with this object. thread_ is the only
    // member, so nothing body could reach is still unbuilt. Each test builds the User and calls
    // DoModal or PrintPreview in the same block. The dialog's loop runs on the test's thread while
    // body acts from this one.
    explicit User(std::function<void(User&)> body)
        : thread_([this, body = std::move(body)] { body(*this); }) {}
    // Joining makes the end of the block wait for body. A body that never returns hangs the test
    // here, so every wait inside it goes through WaitOnScreen's guard.
    ~User() { thread_.join(); }

    // The window captioned `caption` once it has painted a frame.
    std::optional<ShownWindow> WaitFor(const std::string& caption,
                                       std::function<bool(const ShownWindow&)> also = nullptr) {
        // A copy of the window as it was when the condition held. Later changes need another
        // WaitFor.
        std::optional<ShownWindow> found;
        // An empty caption matches every window. A window counts only once it has an X id and has
        // painted at least one frame, so input and pictures are not aimed at an unmapped window.
        // The first window in GtkShownWindows order that also passes `also` is taken.
        const bool seen = gtktest::WaitOnScreen([&] {
            for (const ShownWindow& w : platform::GtkShownWindows())
                if ((caption.empty() || w.caption == caption) && w.xid != 0 && w.frames > 0 &&
                    (!also || also(w))) {
                    found = w;
                    return true;
                }
            return false;
        });
        // Adds a failure but does not throw. Callers check the optional and return early, so the
        // dialog's own ending decides what DoModal returns.
        if (!seen) ADD_FAILURE() << "no window \"" << caption << "\" within the hang guard";
        return found;
    }
    bool Gone(const std::string& caption) {
        // True once no shown window has this caption. A timeout is not reported here; callers that
        // care test the result.
        return gtktest::WaitOnScreen([&] {
            for (const ShownWindow& w : platform::GtkShownWindows())
                if (w.caption == caption) return false;
            return true;
        });
    }
    // Rects are relative to the window: the authorization test adds the window's frame origin to
    // get screen positions. A missing id adds a failure and gives nullopt.
    static std::optional<platform::Rect> RectOf(const ShownWindow& w, int id) {
        for (const ShownWindow::Item& item : w.controls)
            if (item.id == id) return item.rect;
        ADD_FAILURE() << "window \"" << w.caption << "\" shows no control " << id;
        return std::nullopt;
    }
    // Moves the pointer to the centre of control `id`.
    static bool Point(const ShownWindow& w, int id) {
        // The centre by integer division. For example, left 10 and right 111 give x 60.
        const auto rect = RectOf(w, id);
        return rect && Done(testsupport::MovePointer(w.xid, (rect->left + rect->right) / 2,
                                                     (rect->top + rect->bottom) / 2));
    }
    // The pointer to control `id`, the window given the keys, a click.
    static bool Click(const ShownWindow& w, int id) {
        // The steps short-circuit: the first X input that fails stops the rest, and Done reports
        // why.
        return Point(w, id) && Done(testsupport::FocusWindow(w.xid)) &&
               Done(testsupport::ClickButton(1));
    }
    static bool Type(const ShownWindow& w, int id, const std::string& text) {
        // The click puts the keyboard focus in the control before the text is typed.
        return Click(w, id) && Done(testsupport::TypeText(text));
    }
    // The window given the keys, then the key.
    static bool Key(const ShownWindow& w, const std::string& key) {
        return Done(testsupport::FocusWindow(w.xid)) && Done(testsupport::PressKey(key));
    }
    // An X input done, or a test failure saying why not.
    static bool Done(bool done) {
        // XInputFailure gives the reason of the last failed X input.
        if (!done) ADD_FAILURE() << "X input failed: " << testsupport::XInputFailure();
        return done;
    }

  private:
    std::thread thread_;
};

// The folder TEKRA_KEEP_SCREENSHOTS names ("" when none).
std::string KeptFolder() {
    const char* keep = std::getenv("TEKRA_KEEP_SCREENSHOTS");
    // An unset variable and an empty one both mean no folder.
    return keep && *keep ? std::string(keep) : std::string();
}

bool ToolsPresent() {
    // Xvfb is always needed. ImageMagick's import is needed only when pictures are kept.
    bool all = testsupport::RequireTool("Xvfb", "xvfb");
    // RequireTool comes before `&& all`, so it is still called, and reports, when Xvfb was already
    // missing.
    if (!KeptFolder().empty()) all = testsupport::RequireTool("import", "imagemagick") && all;
    return all;
}

// A picture of window `xid` to look at; kept as `name`.png (under `title`)
// too when TEKRA_KEEP_SCREENSHOTS names a folder.
testsupport::WindowPicture Picture(unsigned long xid, const std::string& name,
                                   const std::string& title = "") {
    // Always taken, for the test's own checks. A failure is an EXPECT, so the test goes on with an
    // untaken picture.
    testsupport::WindowPicture picture = testsupport::WindowPicture::Of(xid);
    EXPECT_TRUE(picture.Taken()) << testsupport::XInputFailure();
    if (!KeptFolder().empty()) {
        // The kept .png is a second capture with the title, beside the picture returned.
        EXPECT_TRUE(testsupport::Screenshot(xid, KeptFolder() + "/" + name + ".png", title));
    }
    return picture;
}

// The GTK backend active for the test, the record fresh.
class GtkWindowsTest : public printtest::PrintTest {
  protected:
    void SetUp() override {
        // The base fixture's set-up comes first. An ASSERT failure ends this SetUp, and gtest then
        // skips the test body.
        PrintTest::SetUp();
        ASSERT_TRUE(ToolsPresent());
        ASSERT_TRUE(g_server && g_server->Ok()) << (g_server ? g_server->Error() : "no server");
        // The record is cleared before the GTK backend takes over, so Closed() and Boxes() hold
        // only this test's windows.
        platform::Headless().Clear();
        platform::SetUiBackend(&platform::GtkUi());
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, then the base fixture's tear-down comes last.
        platform::SetUiBackend(nullptr);
        platform::Headless().SetObserver(nullptr);
        platform::Headless().Clear();
        PrintTest::TearDown();
    }
    // The first closed entry with that template, or nullopt when that dialog never closed.
    static std::optional<platform::RecordEntry> ClosedOf(int templateId) {
        for (const platform::RecordEntry& e : platform::Headless().Closed())
            if (e.templateId == templateId) return e;
        return std::nullopt;
    }
};

constexpr int kAmount = 101;
constexpr int kPin = 102;
constexpr int kReceipt = 103;
constexpr int kStatus = 104;
// Template id under which the form's closing is found in the record.
constexpr int kFormTemplate = 9001;

class FormDialog : public platform::Dialog {
  public:
    FormDialog() : Dialog(kFormTemplate, "Payment Form") {
        using platform::ControlKind;
        // Per the test's expectations, an Amount field with kStyleNumber and 5 takes digits only
        // and at most five. Typed "12ab345678" stays as "12345".
        DeclareControl(
            {kAmount, ControlKind::Edit, "", "Amount:", "", 1, platform::kStyleNumber, 5});
        // The PIN field is a password field. Its closing record keeps it masked with its length
        // only.
        DeclareControl({kPin, ControlKind::Edit, "", "PIN:", "", 2, platform::kStylePassword, 8});
        DeclareControl({kReceipt, ControlKind::CheckBox, "Print a receipt", "", "", 3});
        DeclareControl({kStatus, ControlKind::ColouredStatic, "Waiting", "", "", 4});
        DeclareControl(
            {platform::IDOK, ControlKind::Button, "OK", "", "", 5, platform::kStyleDefaultButton});
        DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel", "", "", 6});
        // Counts EN_CHANGE notifications of the Amount field.
        MapControl(platform::EN_CHANGE, kAmount, [this] { ++amountChanges; });
        MapCommand(kReceipt, [this] { ++receiptClicks; });
        // Another thread posts WM_APP with the step in WPARAM. Each one rewrites the status, so
        // the record sees "Step 1" to "Step 3" in posting order.
        MapMessage(platform::WM_APP, [this](platform::WPARAM step, platform::LPARAM) {
            SetDlgItemText(kStatus, "Step " + std::to_string(step));
            return 0;
        });
    }
    bool OnInitDialog() override {
        // The colours are set before the base's OnInitDialog runs.
        Item<platform::Static>(kStatus)->SetColours(platform::RGB(0, 128, 0),
                                                    platform::RGB(255, 255, 255));
        // Stored before the base's OnInitDialog, so the handle is there before the window can be
        // found on the screen by the user thread, which posts to it.
        handle = GetSafeHwnd();
        // The base's result is kept and returned, so the dialog keeps the base's choice of first
        // focus.
        const bool focusFirst = Dialog::OnInitDialog();
        // The base's data transfer fills Amount and fires EN_CHANGE. The reset leaves only the
        // user's changes in the count: five, one for each digit the field took.
        amountChanges = 0;  // the opening's own transfer changed it too
        return focusFirst;
    }
    // Links the three controls to the members. Dialog decides the direction of each transfer.
    void DoDataExchange(platform::DataExchange& exchange) override {
        exchange.Text(kAmount, amount);
        exchange.Text(kPin, pin);
        exchange.Check(kReceipt, receipt);
    }
    // Atomic because it is written on the dialog's thread and read on the user thread.
    std::atomic<platform::HWND> handle{0};
    int amountChanges = 0;
    int receiptClicks = 0;
    std::string amount;
    std::string pin;
    int receipt = 0;
};

TEST_F(GtkWindowsTest, TypingClicksAndKeysReachTheModel) {
    FormDialog dialog;
    std::vector<std::string> statuses;
    // Keeps only the status texts from the record, in the order they were recorded.
    platform::Headless().SetObserver([&](const platform::RecordEntry& entry) {
        if (entry.kind == platform::RecordEntry::Kind::StatusText) statuses.push_back(entry.text);
    });
    // Declared outside the block so the picture outlives the User thread that takes it.
    testsupport::WindowPicture shot;
    {
        User user([&](User& u) {
            auto w = u.WaitFor("Payment Form");
            if (!w) return;
            // Digits only, five at most.
            User::Type(*w, kAmount, "12ab345678");
            User::Type(*w, kPin, "4321");
            User::Click(*w, kReceipt);
            // A worker posts progress while the dialog is open.
            for (int step = 1; step <= 3; ++step)
                platform::PostMessage(dialog.handle.load(), platform::WM_APP, step);
            // Taken after the posts. The check on the picture is only on its size and ink, not on
            // the status text.
            shot = Picture(w->xid, "form");
            // Return presses the default OK button, so DoModal returns IDOK and the form's data is
            // read back.
            User::Key(*w, "Return");
        });
        // Blocks on the test's thread until the user thread's Return closes the dialog.
        EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    }
    EXPECT_EQ(dialog.amount, "12345");
    // Five changes, one for each accepted digit. The letters and the digits past the fifth change
    // nothing.
    EXPECT_EQ(dialog.amountChanges, 5);
    EXPECT_EQ(dialog.pin, "4321");
    EXPECT_EQ(dialog.receipt, 1);
    EXPECT_EQ(dialog.receiptClicks, 1);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Step 1", "Step 2", "Step 3"}));
    const auto closed = ClosedOf(kFormTemplate);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->result, platform::IDOK);
    // The PIN is kept by its length only.
    ASSERT_NE(closed->Control(kPin), nullptr);
    EXPECT_TRUE(closed->Control(kPin)->masked);
    // The masked record keeps an empty text and only the length of the four typed digits.
    EXPECT_EQ(closed->Control(kPin)->text, "");
    EXPECT_EQ(closed->Control(kPin)->length, 4u);
    EXPECT_EQ(closed->Text(kStatus), "Step 3");
    const testsupport::ImageFacts facts = shot.Facts();
    EXPECT_FALSE(facts.blank);
    // The picture must be a real window: not blank, and within these bounds in pixels.
    EXPECT_GE(facts.width, 260);
    EXPECT_LE(facts.width, 1600);
    EXPECT_GE(facts.height, 100);
}

TEST_F(GtkWindowsTest, MessageBoxesAnswerWithTheUsersButton) {
    // Written on the test thread only. The user thread just answers the boxes.
    int answers[2] = {0, 0};
    {
        User user([&](User& u) {
            // Enter takes the default button (the second: No).
            if (auto w = u.WaitFor("Void")) User::Key(*w, "Return");
            // Waits for the first box to go before looking for the second, so Escape cannot reach
            // "Void".
            u.Gone("Void");
            // Escape on an OK/Cancel box answers IDCANCEL.
            if (auto w = u.WaitFor("Settle")) User::Key(*w, "Escape");
        });
        // Each MessageBox blocks the test thread until the user thread answers it.
        answers[0] = platform::MessageBox("Void the sale?", "Void",
                                          platform::MB_YESNO | platform::MB_DEFBUTTON2);
        answers[1] = platform::MessageBox("Settle now?", "Settle", platform::MB_OKCANCEL);
    }
    EXPECT_EQ(answers[0], platform::IDNO);
    EXPECT_EQ(answers[1], platform::IDCANCEL);
    const auto boxes = platform::Headless().Boxes();
    // Both boxes are recorded, in the order they were shown.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Void the sale?");
    EXPECT_EQ(boxes[0].answer, platform::IDNO);
}

constexpr int kCards = 201;
constexpr int kBatch = 202;
constexpr int kProgress = 203;
constexpr int kListTemplate = 9002;
// Width of each report column. The test's pixel checks on the picture are measured from it.
constexpr int kColumnWidth = 200;

class ListsDialog : public platform::Dialog {
  public:
    ListsDialog() : Dialog(kListTemplate, "Batches") {
        using platform::ControlKind;
        DeclareControl({kCards, ControlKind::ListBox, "", "Card:", "", 1});
        DeclareControl({kBatch, ControlKind::ReportList, "", "", "", 2});
        DeclareControl({kProgress, ControlKind::ProgressBar, "", "", "", 3});
        DeclareControl(
            {platform::IDOK, ControlKind::Button, "OK", "", "", 4, platform::kStyleDefaultButton});
        // Counts selection changes of the card list. A click and then Down make two.
        MapControl(platform::LBN_SELCHANGE, kCards, [this] { ++cardChanges; });
        // Counts clicks on the report list. Returning 0 gives the notification's result.
        MapNotify(platform::NM_CLICK, kBatch, [this](platform::NMHDR*) {
            ++rowClicks;
            return 0;
        });
    }
    bool OnInitDialog() override {
        auto* cards = Item<platform::ListBox>(kCards);
        // Fills the list in order, so index 1 is "Amex".
        for (const char* card : {"Visa", "Amex", "Discover"}) cards->AddString(card);
        auto* batch = Item<platform::ListCtrl>(kBatch);
        // Two columns of kColumnWidth each. Amounts are right aligned, so the short "10.00" to
        // "30.00" sit at the right end of the second column.
        batch->InsertColumn(0, "Batch", platform::LVCFMT_LEFT, kColumnWidth);
        batch->InsertColumn(1, "Amount", platform::LVCFMT_RIGHT, kColumnWidth);
        for (int row = 0; row < 3; ++row) {
            // Rows B1 to B3 with amounts 10.00, 20.00 and 30.00.
            batch->InsertItem(row, "B" + std::to_string(row + 1));
            batch->SetItemText(row, 1, std::to_string(10 * (row + 1)) + ".00");
        }
        // The record shows the bar's position as the text "40".
        Item<platform::ProgressCtrl>(kProgress)->SetPos(40);
        return Dialog::OnInitDialog();
    }
    // Reads both selections when OK is taken, before EndDialog closes the dialog.
    void OnOK() override {
        card = Item<platform::ListBox>(kCards)->GetCurSel();
        row = Item<platform::ListCtrl>(kBatch)->GetSelectionMark();
        EndDialog(platform::IDOK);
    }
    int cardChanges = 0;
    int rowClicks = 0;
    int card = -1;
    int row = -1;
};

TEST_F(GtkWindowsTest, ListsTakeTheUsersChoice) {
    ListsDialog dialog;
    testsupport::WindowPicture shot;
    // The band of rows, in window coordinates, set by the user thread and checked after it has
    // joined.
    std::optional<platform::Rect> rows;
    {
        User user([&](User& u) {
            auto w = u.WaitFor("Batches");
            if (!w) return;
            const auto cards = User::RectOf(*w, kCards);
            const auto batch = User::RectOf(*w, kBatch);
            if (!cards || !batch) return;
            // The rows below the headings, before any is chosen.
            rows = platform::Rect{batch->left, batch->top + 34, batch->right, batch->bottom - 4};
            // Taken before any row is chosen, so no selection highlight falls inside the band.
            shot = testsupport::WindowPicture::Of(w->xid);
            // The first row of each; Down moves to the next one.
            User::Done(testsupport::MovePointer(w->xid, cards->left + 20, cards->top + 8) &&
                       testsupport::FocusWindow(w->xid) && testsupport::ClickButton(1) &&
                       testsupport::PressKey("Down"));
            // Below the column headings.
            User::Done(testsupport::MovePointer(w->xid, batch->left + 20, batch->top + 40) &&
                       testsupport::ClickButton(1));
            // Return presses the default OK, whose OnOK reads the choices.
            User::Key(*w, "Return");
        });
        EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    }
    // The click selects index 0, then Down selects index 1. That is two changes, and "Amex" in the
    // record.
    EXPECT_EQ(dialog.card, 1);
    EXPECT_EQ(dialog.cardChanges, 2);
    EXPECT_GE(dialog.row, 0);
    EXPECT_GE(dialog.rowClicks, 1);
    const auto closed = ClosedOf(kListTemplate);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->Text(kCards), "Amex");
    EXPECT_EQ(closed->Text(kProgress), "40");
    // The amounts stand at the right of their column: its left part is empty.
    ASSERT_TRUE(rows);
    // A band of the rows from `from` to `to`, relative to the report's left edge, the full height
    // of the rows.
    auto band = [&](int from, int to) {
        return testsupport::PictureArea{rows->left + from, rows->top, to - from, rows->Height()};
    };
    ASSERT_TRUE(shot.Taken());
    // Column 1 starts at 200. Pixels 208 to 280 are its left part, which right-aligned amounts
    // leave empty.
    EXPECT_TRUE(shot.Facts(band(kColumnWidth + 8, kColumnWidth + 80)).blank);
    // Pixels 330 to 400, the right end of column 1, hold the amounts' ink.
    EXPECT_FALSE(shot.Facts(band(2 * kColumnWidth - 70, 2 * kColumnWidth)).blank);
}

// Typed into the account field only after the window's picture was taken.
constexpr char kVisa[] = "4111111111111111";

TEST_F(GtkWindowsTest, AuthorizationDialogWithItsHelpOverIt) {
    tekra::CAuthorizationDlg dialog;
    dialog.Fields.Amount = "12.50";
    dialog.Fields.Expiry = "1228";
    dialog.Fields.Postal = "90210";
    testsupport::WindowPicture shot;
    // Caption of the help window that the "?" button opens over the form.
    const std::string helpCaption = "Norvale Tollis Authorization Help";
    bool hovered = false;
    int result = 0;
    {
        User user([&](User& u) {
            // Any window whose caption contains "Authorization" and that shows the account
            // control. This does not depend on the form's full caption.
            auto w = u.WaitFor("", [](const ShownWindow& shown) {
                return shown.caption.find("Authorization") != std::string::npos &&
                       User::RectOf(shown, tekra::kCtlAccount).has_value();
            });
            if (!w) return;
            // Pictures first: no card number is ever on one.
            shot = Picture(w->xid, "authorization");
            // The bitmap button "?" takes its hover face under the pointer.
            const auto help = User::RectOf(*w, tekra::kIdcHelp);
            if (!help) return;
            // One pixel just inside the button's left edge, on its middle line, read before the
            // pointer arrives.
            const int x = help->left + 4;
            const int y = (help->top + help->bottom) / 2;
            const long restPixel = testsupport::WindowPicture::Of(w->xid, {x, y, 1, 1}).At(x, y);
            User::Point(*w, tekra::kIdcHelp);
            // Hovered once the pixel can be read (-1 is not a reading) and differs from its
            // resting colour.
            hovered = gtktest::WaitOnScreen([&] {
                const long pixel = testsupport::WindowPicture::Of(w->xid, {x, y, 1, 1}).At(x, y);
                return pixel != -1 && pixel != restPixel;
            });
            if (hovered) Picture(w->xid, "help-hover");
            User::Type(*w, tekra::kCtlAccount, kVisa);
            // The help stands beside the form: its status and fields stay in view.
            std::vector<platform::Rect> needed;
            // Field rects are made absolute by adding the form's frame origin, so they compare
            // with the help window's frame.
            for (int id : {int{tekra::kIdcStatus}, int{tekra::kCtlAmount}, int{tekra::kCtlAccount}})
                if (auto r = User::RectOf(*w, id))
                    needed.push_back({w->frame.left + r->left, w->frame.top + r->top,
                                      w->frame.left + r->right, w->frame.top + r->bottom});
            // The usual overlap test with strict comparisons: rects that only share an edge do not
            // hide each other.
            auto hidesNothing = [&needed](const ShownWindow& h) {
                for (const platform::Rect& r : needed)
                    if (h.frame.left < r.right && r.left < h.frame.right &&
                        h.frame.top < r.bottom && r.top < h.frame.bottom)
                        return false;
                return true;
            };
            // Clicking "?" opens the help modally over the form.
            User::Click(*w, tekra::kIdcHelp);
            auto h = u.WaitFor(helpCaption, hidesNothing);
            // If the help shows but covers a field, the first wait has already added its failure.
            // The second wait takes the help anyway, so it can still be closed and the test can
            // end.
            if (!h) h = u.WaitFor(helpCaption);
            // Return closes the help with IDOK, which the test then finds in its closed record.
            if (h) User::Key(*h, "Return");
            u.Gone(helpCaption);
            // Cancel ends the form, so DoModal returns IDCANCEL.
            User::Click(*w, platform::IDCANCEL);
        });
        result = dialog.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_TRUE(hovered);
    const auto help = ClosedOf(tekra::kAuthHelpDialog);
    ASSERT_TRUE(help);
    EXPECT_EQ(help->result, platform::IDOK);
    const auto closed = ClosedOf(tekra::kAuthorizationDialog);
    ASSERT_TRUE(closed);
    // The card number typed on the screen is kept masked.
    EXPECT_EQ(closed->Text(tekra::kCtlAccount), "************1111");
    const testsupport::ImageFacts facts = shot.Facts();
    EXPECT_FALSE(facts.blank);
    EXPECT_GE(facts.width, 500);
    EXPECT_GE(facts.height, 300);
}

// The host program's main window, under the previews of a test.
class HostWindow {
  public:
    // Made first in each preview test so it is destroyed last, after the preview has closed.
    HostWindow() {
        EXPECT_TRUE(window_.CreateWindow("Host"));
        platform::SetThreadMainWindow(&window_);
    }
    ~HostWindow() { platform::SetThreadMainWindow(nullptr); }

  private:
    platform::Wnd window_;
};

// The day's totals by card: a row a card, the counts and amounts to the right.
class TotalsReport : public tekra::CPrintHelper {
  public:
    void PrintPage(platform::DC& dc, platform::PrintInfo& info) override {
        // PrintHeader returns the y at which the body starts below the header.
        int y = PrintHeader(dc, "Daily Totals", "Front Desk");
        // The first row is the headings and the last the total. Each row is drawn the same way.
        const struct {
            const char* card;
            const char* count;
            const char* amount;
        } rows[] = {{"Card", "Sales", "Amount"},
                    {"Visa", "3", "$480.00"},
                    {"MasterCard", "2", "$144.50"},
                    {"American Express", "1", "$60.00"},
                    {"Total", "6", "$684.50"}};
        tekra::LOGFONT font;
        MakeLogFont(font, "Times_New_Roman", 10, 400, 0, 0);
        // The previous font is kept so it can be put back before the footer is drawn.
        const platform::Font previous = dc.SelectFont(font.ToFont());
        for (const auto& row : rows) {
            // Card names are left aligned from 300 to 2000, counts right aligned up to 3000, and
            // amounts right aligned up to 4200. Each row is 200 high.
            platform::Rect card{300, y, 2000, y + 200};
            platform::Rect count{2000, y, 3000, y + 200};
            platform::Rect amount{3000, y, 4200, y + 200};
            dc.DrawText(row.card, card, platform::DT_LEFT);
            dc.DrawText(row.count, count, platform::DT_RIGHT);
            dc.DrawText(row.amount, amount, platform::DT_RIGHT);
            // Steps 250 for a 200-high row, so rows have a gap of 50. The five rows start at y,
            // y+250, and so on up to y+1000.
            y += 250;
        }
        dc.SelectFont(previous);
        PrintFooter(dc, info.currentPage, 0);
    }
};

// The preview's state as the screen shows it, once `holds` is true of it.
std::optional<ShownWindow> PreviewOnceItShows(
    User& u, const std::string& caption, std::function<bool(const ShownWindow::Preview&)> holds) {
    // The window must carry a preview with a non-zero area height before `holds` is tried.
    return u.WaitFor(caption, [&](const ShownWindow& w) {
        return w.preview && w.preview->area.cy > 0 && holds(*w.preview);
    });
}

TEST_F(GtkWindowsTest, ThePreviewIsPagedZoomedPrintedAndClosedFromItsToolbar) {
    HostWindow host;
    TotalsReport report;
    // Two pages, so Next and Prev have somewhere to go.
    report.SetPageCount(2);
    const std::string caption = "Totals of the day";
    {
        User user([&](User& u) {
            using Shows = std::function<bool(const ShownWindow::Preview&)>;
            // Each toolbar command, with the preview state to wait for after it.
            const struct {
                int command;
                Shows then;
            } steps[] = {
                {platform::AFX_ID_PREVIEW_NEXT, [](const auto& p) { return p.page == 2; }},
                {platform::AFX_ID_PREVIEW_PREV, [](const auto& p) { return p.page == 1; }},
                {platform::AFX_ID_PREVIEW_ZOOMIN,
                 [](const auto& p) { return !p.wholePage && !p.zoomedIn; }},
                {platform::AFX_ID_PREVIEW_NUMPAGE, [](const auto& p) { return p.pagesShown == 2; }},
                {platform::AFX_ID_PREVIEW_ZOOMIN, [](const auto& p) { return p.zoomedIn; }},
                {platform::AFX_ID_PREVIEW_NUMPAGE, [](const auto& p) { return p.pagesShown == 1; }},
                {platform::AFX_ID_PREVIEW_ZOOMOUT,
                 [](const auto& p) { return !p.zoomedIn && !p.wholePage; }},
                {platform::AFX_ID_PREVIEW_PREV, [](const auto& p) { return p.page == 1; }},
                {platform::AFX_ID_PREVIEW_ZOOMOUT, [](const auto& p) { return p.wholePage; }},
            };
            auto w = PreviewOnceItShows(u, caption, [](const auto& p) { return p.page == 1; });
            // The page seen whole: Page Down turns to the next, Page Up back.
            if (!w || !User::Key(*w, "Next")) return;
            w = PreviewOnceItShows(u, caption, [](const auto& p) { return p.page == 2; });
            if (!w || !User::Key(*w, "Prior")) return;
            w = PreviewOnceItShows(u, caption, [](const auto& p) { return p.page == 1; });
            // Each step starts from the window seen after the last one. A missing window or a
            // failed click ends the user's actions.
            for (const auto& step : steps) {
                if (!w || !User::Click(*w, step.command)) return;
                w = PreviewOnceItShows(u, caption, step.then);
            }
            if (!w) return;
            // Escape in the print dialog prints nothing and leaves the
            // preview open: its next key still turns its page.
            if (!User::Key(*w, "p")) return;
            if (auto print = u.WaitFor("Print")) User::Key(*print, "Escape");
            // A page turn after the cancelled print dialog shows the preview still takes keys.
            if (!u.Gone("Print") || !User::Key(*w, "Next")) return;
            w = PreviewOnceItShows(u, caption, [](const auto& p) { return p.page == 2; });
            if (!w) return;
            // Printed through the print dialog (its OK by its Alt letter),
            // then the preview closes.
            User::Click(*w, platform::AFX_ID_PREVIEW_PRINT);
            // alt+o presses the print dialog's OK, which prints the job JobCount counts.
            if (auto print = u.WaitFor("Print")) User::Key(*print, "alt+o");
            u.Gone(caption);
        });
        // Blocks the test thread until the preview closes, which here follows the print.
        report.PrintPreview(caption);
    }
    EXPECT_FALSE(report.PreviewOpen());
    // Only the final print counts. The Escape before it printed nothing.
    EXPECT_EQ(JobCount(), 1);
    // Each page was shown as the keys and the toolbar asked: 1, 2, 1 by
    // keys, 2, 1, 1 closer, then both.
    std::vector<int> pages;
    // Each PreviewPage entry carries the page shown in its result.
    for (const platform::RecordEntry& e : Entries(platform::RecordEntry::Kind::PreviewPage))
        pages.push_back(e.result);
    ASSERT_GE(pages.size(), 8u);
    // Opening, Next and Prior give 1, 2, 1. The toolbar's Next and Prev give 2, 1. Zoom In keeps
    // 1. Two pages shown gives 1 and 2.
    EXPECT_EQ(std::vector<int>(pages.begin(), pages.begin() + 8),
              (std::vector<int>{1, 2, 1, 2, 1, 1, 1, 2}));
}

TEST_F(GtkWindowsTest, ThePreviewFitsTheScreenAndScrollsToTheFootOfItsPage) {
    HostWindow host;
    TotalsReport report;
    const std::string caption = "Totals to the foot";
    const std::string screen = testsupport::XServer::ScreenSize();
    // The size is "WxH": stoi reads the width up to the 'x', and the height is what follows it.
    const int screenWidth = std::stoi(screen);
    const int screenHeight = std::stoi(screen.substr(screen.find('x') + 1));
    {
        User user([&](User& u) {
            auto w = PreviewOnceItShows(u, caption, [](const auto&) { return true; });
            if (!w) return;
            // The whole preview window lies on the screen.
            EXPECT_GE(w->frame.left, 0);
            EXPECT_GE(w->frame.top, 0);
            EXPECT_LE(w->frame.right, screenWidth);
            EXPECT_LE(w->frame.bottom, screenHeight);
            // It opens on the whole page, seen whole, Zoom Out greyed; Tab
            // reaches the toolbar and Enter presses its focused Zoom In.
            EXPECT_TRUE(w->preview->wholePage);
            // Seen whole, the view's bottom is the page area's height.
            EXPECT_EQ(w->preview->inView.bottom, w->preview->area.cy);
            // At most ten Tabs. After each one, it waits until focusMoves has grown, so the next
            // check sees the focus after that Tab.
            for (int tabs = 0; w && w->focus != platform::AFX_ID_PREVIEW_ZOOMIN && tabs < 10;
                 ++tabs) {
                const int moves = w->focusMoves;
                User::Key(*w, "Tab");
                w = u.WaitFor(caption,
                              [&](const ShownWindow& now) { return now.focusMoves > moves; });
            }
            if (!w || w->focus != platform::AFX_ID_PREVIEW_ZOOMIN) {
                ADD_FAILURE() << "Tab never reached Zoom In";
                return;
            }
            // Return presses the focused Zoom In.
            User::Key(*w, "Return");
            // The page's width: taller than the window shows.
            w = PreviewOnceItShows(u, caption, [](const auto& p) {
                return !p.wholePage && p.inView.bottom < p.area.cy;
            });
            if (!w) return;
            // The wheel over the page scrolls it down.
            User::Done(
                testsupport::MovePointer(w->xid, w->frame.Width() / 2, w->frame.Height() / 2) &&
                testsupport::ClickButton(5));
            w = PreviewOnceItShows(u, caption, [](const auto& p) { return p.inView.top > 0; });
            // Page Down to its foot, a page at a time.
            for (int press = 0; w && w->preview->inView.bottom < w->preview->area.cy && press < 10;
                 ++press) {
                const int before = w->preview->inView.top;
                User::Key(*w, "Next");
                w = PreviewOnceItShows(u, caption, [&](const auto& p) {
                    return p.inView.top > before || p.inView.bottom == p.area.cy;
                });
            }
            if (!w) return;
            EXPECT_EQ(w->preview->inView.bottom, w->preview->area.cy);
            // The arrow up goes back a step.
            const int foot = w->preview->inView.top;
            User::Key(*w, "Up");
            w = PreviewOnceItShows(u, caption, [&](const auto& p) { return p.inView.top < foot; });
            // Close ends PrintPreview on the test thread.
            if (w) User::Click(*w, platform::AFX_ID_PREVIEW_CLOSE);
            u.Gone(caption);
        });
        report.PrintPreview(caption);
    }
    EXPECT_FALSE(report.PreviewOpen());
    // Nothing was printed, so no job.
    EXPECT_EQ(JobCount(), 0);
}

TEST_F(GtkWindowsTest, PrintPreviewShowsThePage) {
    HostWindow host;
    TotalsReport report;
    testsupport::WindowPicture shot;
    {
        User user([&](User& u) {
            auto w = u.WaitFor("Preview of the report");
            if (!w) return;
            shot = Picture(w->xid, "preview", w->caption);
            // A picture of docs/windows: the code that draws it noted beside it.
            const char* keep = std::getenv("TEKRA_KEEP_SCREENSHOTS");
            if (keep && *keep)
                gtktest::RecordPicture(TEKRA_SOURCE_DIR, keep, "preview.png", "PreviewView");
            // Escape closes the preview, so PrintPreview returns.
            User::Key(*w, "Escape");
        });
        report.PrintPreview("Preview of the report");
    }
    EXPECT_FALSE(report.PreviewOpen());
    const testsupport::ImageFacts facts = shot.Facts();
    EXPECT_GE(facts.height, 500);
    // The page's upper part (below the toolbar) holds the header's ink, not
    // white only.
    const testsupport::ImageFacts header =
        shot.Facts({facts.width / 4, 44, facts.width / 2, facts.height / 5});
    EXPECT_FALSE(header.blank);
}

}  // namespace
