// The keyboard of the dialogs in real windows, as a front desk used to the
// original dialogs works it: Enter on a focused button presses it, Alt and
// the underlined letter press their button, the focus is seen; and a file
// dialog opened from a modal dialog takes its keys; a key typed on after the
// Enter that answers a box goes to the window under it; a walk whose step
// fails ends at once, naming the step. Real X input through the run's X
// server (xinput.h) from a thread beside the dialog's loop.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QN_TEKRA/cards/AuthorizationDlg.h"
#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/cards/SettlementDlg.h"
#include "QN_TEKRA/eft/AchTransaction.h"
#include "QN_TEKRA/payments/CardFieldChecks.h"
#include "QN_TEKRA/setup/SetupHub.h"
#include "platform/gtk/gtkbackend.h"
#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"
#include "tests/cards/silent_fixture.h"
#include "tests/gtk/keys_user.h"
#include "tests/support/held_merchant.h"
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

using platform::ShownWindow;
using namespace tekra;
using namespace keystest;

constexpr char kVisa[] = "4111111111111111";
constexpr std::uint32_t kLinked = 4242;
constexpr long kRing = 0x1c71d8;  // the focus ring's colour

// Whether the focus ring stands at the left edge of control `id` in the
// picture `shot` of `w`.
bool RingOn(const ShownWindow& w, const testsupport::WindowPicture& shot, int id) {
    const auto rect = Place(w, id);
    if (!rect) return false;
    const int y = (rect->top + rect->bottom) / 2;
    for (int x = rect->left; x < rect->left + 5; ++x)
        if (shot.At(x, y) == kRing) return true;
    return false;
}

// The part of `w` that RingOn looks at for the controls `ids` (all of the
// window when one of them is not shown).
testsupport::PictureArea RingArea(const ShownWindow& w, std::initializer_list<int> ids) {
    int left = std::numeric_limits<int>::max(), top = left;
    int right = std::numeric_limits<int>::min(), bottom = right;
    for (int id : ids) {
        const auto rect = Place(w, id);
        if (!rect)
            return {0, 0, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2};
        const int y = (rect->top + rect->bottom) / 2;
        left = std::min(left, rect->left);
        right = std::max(right, rect->left + 5);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
    }
    return {left, top, right - left, bottom - top};
}

class GtkKeysTest : public silenttest::ModemCardTest {
  protected:
    void SetUp() override {
        ModemCardTest::SetUp();
        // The link's waits run on the real clock: no scripted user moves a
        // fake one here.
        platform::SetClock(nullptr);
        ASSERT_TRUE(gtktest::g_server && gtktest::g_server->Ok());
        Settings().Merchant.VisaMerchantNumber = "987654321098";
        platform::SetUiBackend(&platform::GtkUi());
    }
    void TearDown() override {
        platform::SetUiBackend(nullptr);
        platform::Headless().SetObserver(nullptr);
        ModemCardTest::TearDown();
    }
    static std::optional<platform::RecordEntry> ClosedOf(int templateId) {
        for (const platform::RecordEntry& e : platform::Headless().Closed())
            if (e.templateId == templateId) return e;
        return std::nullopt;
    }
};

// A keyed sale sent from the keyboard: Enter with Submit focused (reached by
// Tab), Alt+S from the last field, or Enter there (Submit is the default once
// the form is complete).
TEST_F(GtkKeysTest, EnterOnAFocusedSubmitOrAltSSendsTheSale) {
    enum Way { kEnterOnSubmit, kAltS, kEnterFromField };
    for (const Way way : {kEnterOnSubmit, kAltS, kEnterFromField}) {
        SCOPED_TRACE(way);
        const bool altS = way != kEnterOnSubmit;
        platform::Headless().Clear();
        const std::string folder = PathOf(std::to_string(way));
        std::filesystem::create_directories(folder);
        testsupport::ModemPeer modem(folder,
                                     R"({"code": "00", "approval": "123456", "text": "APPROVED"})");
        ASSERT_TRUE(modem.Ready());
        CAuthorizationDlg dialog;
        dialog.Kind = "Sale";
        Us(dialog);
        dialog.Fields.Amount = "12.50";
        dialog.Fields.Cents = 1250;
        dialog.PatientName = "Ann Holloway";
        dialog.AccountId = "HOL01";
        dialog.MerchantId = kDefaultMerchantId;
        dialog.LinkedTransId = kLinked + way;
        std::mutex mutex;
        bool approved = false;
        platform::Headless().SetObserver([&](const platform::RecordEntry& entry) {
            std::lock_guard<std::mutex> lock(mutex);
            if (entry.kind == platform::RecordEntry::Kind::StatusText &&
                entry.text.rfind("APPROV", 0) == 0)
                approved = true;
        });
        int result = 0;
        {
            User user([&] {
                auto w = ShownTemplate(kAuthorizationDialog);
                if (!w) return;
                for (const auto& [id, text] :
                     std::vector<std::pair<int, std::string>>{{kIdcLastName, "HOLLOWAY"},
                                                              {kIdcFirstName, "ANN"},
                                                              {kCtlAccount, kVisa},
                                                              {kCtlExpiry, "1229"},
                                                              {kCtlCvd, "123"},
                                                              {kCtlPostal, "60601"}})
                    if (!TypeInto(*w, id, text)) return;
                if (way == kEnterFromField) {
                    Press(*w, "Return");
                } else if (altS) {
                    Press(*w, "alt+s");
                } else if (auto focused = TabTo(*w, kIdcSubmit)) {
                    Press(*focused, "Return");
                }
                auto sent = [&] {
                    std::lock_guard<std::mutex> lock(mutex);
                    return approved;
                };
                if (!Step("see the approval") || !WaitFor(sent, "the sale was not sent")) return;
                // Done: "O&K", and the default answer of any box it asks:
                // Return once into each box.
                if (Press(*w, "alt+k")) AnswerBoxesUntilClosed(*w);
            });
            result = dialog.DoModal();
        }
        platform::Headless().SetObserver(nullptr);
        EXPECT_NE(result, -1) << platform::Headless().Failure();
        EXPECT_EQ(silenttest::ModemRequests(modem).size(), 1u);
        const auto stored = Stored(dialog.LinkedTransId);
        ASSERT_TRUE(stored);
        EXPECT_STREQ(stored->AuthCode.GetText(), "123456");
    }
}

// In the settlement's first stage Enter on View Pending opens the pending
// list; the settlement goes on to its second stage.
TEST_F(GtkKeysTest, EnterOnAFocusedViewPendingOpensThePendingList) {
    CSettlementDlg dialog(testsupport::HeldMerchant(), 0);
    int result = 0;
    {
        User user([&] {
            auto w = ShownTemplate(kSettlementDialog);
            if (w) w = TabTo(*w, kIdcViewPending);
            if (!w || !Press(*w, "Return")) return;
            auto pending = ShownTemplate(kPendingTransDialog);
            if (!pending || !Press(*pending, "Escape")) return;
            if (Gone([](const ShownWindow& now) { return now.templateId == kPendingTransDialog; }))
                Press(*w, "Escape");
        });
        result = dialog.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
    const auto pending = ClosedOf(kPendingTransDialog);
    ASSERT_TRUE(pending);
    const auto settlement = ClosedOf(kSettlementDialog);
    ASSERT_TRUE(settlement);
    EXPECT_EQ(settlement->Text(kIdcStageStatus), kStage2Text);
}

// "Load INI File" in the set-up hub (a modal dialog) opens the file dialog,
// which takes its keys: Escape, or Alt+C for its Cancel, closes it.
// A drop list takes the focus on the button inside it: the dialog knows
// where the focus is when Tab and Shift+Tab cross it (the ACH transaction
// opens on its merchant list).
TEST_F(GtkKeysTest, TheFocusOnADropListIsTheDialogsFocus) {
    ACH_Transaction ach;
    ach.merchants = {{"Main Street Dental", "59999", "", ""}};
    ach.name = "Ann Holloway";
    int result = 0;
    {
        User user([&] {
            auto w = ShownTemplate(kAchTransactionDialog);
            if (!w || !FocusedOn(*w, kIdcAchMerchant) || !Press(*w, "Tab") ||
                !FocusedOn(*w, kIdcAchName) || !Press(*w, "shift+Tab") ||
                !FocusedOn(*w, kIdcAchMerchant))
                return;
            Press(*w, "Escape");
        });
        result = ach.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
}

TEST_F(GtkKeysTest, TheHubsFileDialogTakesItsKeys) {
    for (const char* key : {"Escape", "alt+c"}) {
        SCOPED_TRACE(key);
        platform::Headless().Clear();
        CSetupTEKRADlg hub(0);
        int result = 0;
        {
            User user([&] {
                auto w = ShownTemplate(kSetupHubDialog);
                if (!w || !ClickOn(*w, kIdcLoadIni)) return;
                auto isChooser = [](const ShownWindow& shown) {
                    return shown.caption == "Open Settings File";
                };
                auto chooser = Shown(isChooser, "the file dialog");
                if (!chooser || !Press(*chooser, key)) return;
                if (Gone(isChooser, "the file dialog")) Press(*w, "Escape");
            });
            result = hub.DoModal();
        }
        EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
        int cancelled = 0;
        for (const platform::RecordEntry& entry : platform::Headless().Record())
            if (entry.kind == platform::RecordEntry::Kind::FileOpen &&
                entry.result == platform::IDCANCEL)
                ++cancelled;
        EXPECT_EQ(cancelled, 1);
    }
}

// The pending transactions by keys alone: Tab reaches the rows, Down
// chooses the second, View Trans (Tab and Enter) opens it, Mark As Settled
// (its Alt letter) asks: Enter answers No, Alt+Y marks it settled by hand.
TEST_F(GtkKeysTest, ThePendingRowsAreChosenViewedAndSettledByKeys) {
    for (std::uint32_t id : {kLinked + 10, kLinked + 11})
        testsupport::StoredSale::Us(id)
            .Code("54")
            .Card(kVisa)
            .Holder("Ann", "Holloway")
            .Patient("Ann Holloway")
            .Approval("OK1234")
            .AuthAmount(1250)
            .Merchant(static_cast<std::uint16_t>(kDefaultMerchantId))
            .Authorized(true)
            .Add();
    CPendingTransDlg dialog(testsupport::HeldMerchant(), 0, true);
    std::atomic<std::uint32_t> viewed{0};
    dialog.ViewTransaction = [&](std::uint32_t id) { viewed = id; };

    int result = 0;
    {
        User user([&] {
            auto w = ShownTemplate(kPendingTransDialog);
            if (w) w = TabTo(*w, kIdcPendingList);
            // X keys arrive in order: the row is chosen before the next Tab.
            if (!w || !Press(*w, "Down")) return;
            auto button = TabTo(*w, kIdcViewTrans);
            if (!button || !Press(*button, "Return")) return;
            if (!Step("see the transaction view") ||
                !WaitFor([&] { return viewed != 0; }, "View Trans opened nothing"))
                return;
            // "Mark As Settled" is Alt+M (no other caption of the list starts
            // so). Its question's default is No: Enter marks nothing; Alt+Y
            // answers Yes.
            auto isBox = [](const ShownWindow& now) { return now.window == 0; };
            for (const char* answer : {"Return", "alt+y"}) {
                if (!Press(*button, "alt+m")) return;
                auto box = ShownBox();
                if (!box) return;
                PressIfShown(*box, answer);
                if (!Gone(isBox, "the box")) return;
            }
            Press(*button, "Escape");
        });
        result = dialog.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
    EXPECT_EQ(viewed.load(), kLinked + 11);
    const auto second = Stored(kLinked + 11);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->ManualSettle.Value(), 'Y');
    const auto first = Stored(kLinked + 10);
    ASSERT_TRUE(first);
    EXPECT_NE(first->ManualSettle.Value(), 'Y');
    // One mark only: Enter answered No.
    const std::string log = FileBytes("QNVital.log");
    EXPECT_EQ(log.find("was settled manually"), log.rfind("was settled manually"));
}

// The settlement's stages by Enter alone: each stage's step is the default
// with the focus; the last prints the confirmation (nothing settled: its box
// says so) and leaves the window open.
TEST_F(GtkKeysTest, EnterTakesEachSettlementStagesStep) {
    CSettlementDlg dialog(testsupport::HeldMerchant(), 0);
    int result = 0;
    {
        User user([&] {
            auto w = ShownTemplate(kSettlementDialog);
            if (w)
                w = Again(*w, [](const ShownWindow& now) { return now.focus == kIdcViewPending; });
            if (!w || !Press(*w, "Return")) return;
            auto pending = ShownTemplate(kPendingTransDialog);
            if (!pending || !Press(*pending, "Escape")) return;
            // The second stage: Send has the focus.
            w = Again(*w, [](const ShownWindow& now) { return now.focus == kIdcStageSend; });
            if (!w) return;
            // Escape out of the send's window, which says nothing is pending.
            Press(*w, "Return");
            auto sending = Shown([&](const ShownWindow& now) {
                return now.window != w->window && now.templateId != kPendingTransDialog;
            });
            if (sending) PressIfShown(*sending, "Escape");
            w = Again(*w, [](const ShownWindow& now) { return now.focus == kIdcStagePrint; });
            if (!w) return;
            Press(*w, "Return");
            auto box = Shown([](const ShownWindow& now) { return now.window == 0; });
            if (box) PressIfShown(*box, "Return");
            Press(*w, "Escape");
        });
        result = dialog.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
    EXPECT_EQ(dialog.Stage(), 3);
    bool told = false;
    for (const platform::RecordEntry& e : platform::Headless().Record())
        if (e.kind == platform::RecordEntry::Kind::MessageBox && e.text == kNothingToPrint)
            told = true;
    EXPECT_TRUE(told) << "Enter at the last stage printed nothing";
}

// A small dialog of GTK's own buttons.
class NativeButtons : public platform::Dialog {
  public:
    static constexpr int kTemplate = 9201;
    NativeButtons() : Dialog(kTemplate, "Native Buttons") {
        using platform::ControlKind;
        DeclareControl({31, ControlKind::Button, "&Go"});
        DeclareControl(
            {platform::IDOK, ControlKind::Button, "OK", "", "", 0, platform::kStyleDefaultButton});
        DeclareControl({platform::IDCANCEL, ControlKind::Button, "&Cancel"});
    }
};

// The focus ring is seen on a button that draws itself (the hub's) and on
// one of GTK's own, and moves with Tab.
TEST_F(GtkKeysTest, TheFocusIsSeenAndMovesWithTab) {
    const struct {
        int templateId;
        std::function<int()> open;
        int first;
    } cases[] = {
        {kSetupHubDialog, [] { return CSetupTEKRADlg(0).DoModal(); }, kIdcLoadIni},
        {NativeButtons::kTemplate, [] { return NativeButtons().DoModal(); }, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateId);
        testsupport::WindowPicture before, after;
        bool ringFirst = false, ringLeft = true, ringMoved = false;
        int moved = 0;
        {
            User user([&] {
                auto w = ShownTemplate(c.templateId);
                if (w) w = Again(*w, [&](const ShownWindow& now) { return now.focus == c.first; });
                if (!w) return;
                if (!testsupport::FocusWindow(w->xid)) {
                    FailInput("could not focus it");
                    return;
                }
                // The ring shows once the button has painted with the focus.
                ringFirst = gtktest::WaitOnScreen([&] {
                    before = testsupport::WindowPicture::Of(w->xid, RingArea(*w, {c.first}));
                    return RingOn(*w, before, c.first);
                });
                const int moves = w->focusMoves;
                Press(*w, "Tab");
                auto next = Again(*w, [&](const ShownWindow& now) {
                    return now.focusMoves > moves && now.focus != 0 && now.focus != c.first;
                });
                if (!next) return;
                moved = next->focus;
                // The ring follows once the two buttons have painted again.
                ringMoved = gtktest::WaitOnScreen([&] {
                    after = testsupport::WindowPicture::Of(next->xid,
                                                           RingArea(*next, {moved, c.first}));
                    return RingOn(*next, after, moved) && !RingOn(*next, after, c.first);
                });
                ringLeft = RingOn(*next, after, c.first);
                Press(*next, "Escape");
            });
            c.open();
        }
        EXPECT_TRUE(ringFirst);
        EXPECT_NE(moved, 0);
        EXPECT_TRUE(ringMoved);
        EXPECT_FALSE(ringLeft);
    }
}

// A box asked before any window of ours (as a settlement export asks about
// the queued sales): centred on the screen, its default button focused, its
// buttons' letters pressed by Alt. Yes
// would send money: No is the default and Escape answers No too.
TEST_F(GtkKeysTest, ABoxShowsItsFocusAndLettersAndKeepsToItsDefault) {
    constexpr unsigned kQueueFlags =
        platform::MB_YESNOCANCEL | platform::MB_DEFBUTTON2 | platform::MB_ESCAPEISNO;
    const struct {
        unsigned flags;
        const char* key;
        int answer;
    } cases[] = {
        {kQueueFlags, "Return", platform::IDNO},
        {kQueueFlags, "Escape", platform::IDNO},
        {kQueueFlags, "alt+y", platform::IDYES},
        {kQueueFlags, "alt+c", platform::IDCANCEL},
        {platform::MB_OKCANCEL, "alt+o", platform::IDOK},
    };
    const std::string screen = testsupport::XServer::ScreenSize();
    const int width = std::stoi(screen);
    const int height = std::stoi(screen.substr(screen.find('x') + 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        platform::Headless().Clear();
        int focus = 0;
        platform::Rect frame;
        int answer = 0;
        {
            User user([&] {
                auto box = ShownBox();
                const int focused = platform::DefaultAnswer(c.flags);
                if (box)
                    box = Again(
                        *box, [&](const ShownWindow& now) { return now.focus == focused; },
                        "the focus on its default button");
                if (!box) return;
                frame = box->frame;
                focus = box->focus;
                PressIfShown(*box, c.key);
            });
            answer = platform::MessageBox("There are credit card transactions not yet authorized.",
                                          "Norvale Tollis", c.flags);
        }
        EXPECT_EQ(answer, c.answer) << platform::Headless().Failure();
        EXPECT_EQ(focus, platform::DefaultAnswer(c.flags));
        // Centred on the screen (a title bar's worth of play).
        EXPECT_LE(std::abs((frame.left + frame.right) / 2 - width / 2), 40);
        EXPECT_LE(std::abs((frame.top + frame.bottom) / 2 - height / 2), 40);
    }
}

// A dialog of GTK's own buttons whose Go tells with a box and stays open.
class GoTellsWithABox : public NativeButtons {
  public:
    int told = 0;
    bool OnCmdMsg(int id, int code) override {
        if (id != 31) return NativeButtons::OnCmdMsg(id, code);
        told = platform::MessageBox("Saved.", "Native Buttons", platform::MB_OK);
        return true;
    }
};

// The dialogs' loop held on its own thread (inside one pass of GTK's loop)
// from `Hold` until `Release`: what is typed meanwhile is taken in one pass.
class LoopHold {
  public:
    // A pass never held (the walk failed first) is not left to a later loop.
    ~LoopHold() {
        Release();
        if (source_ != 0 && !ran_) g_source_remove(source_);
    }
    // Holds the loop's next pass (a step of the walk); false when it never
    // came.
    bool Hold() {
        if (!Step("hold the dialogs' loop")) return false;
        source_ = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* hold = static_cast<LoopHold*>(data);
                std::unique_lock<std::mutex> lock(hold->mutex_);
                hold->ran_ = true;
                hold->changed_.notify_all();
                hold->changed_.wait_for(lock, testsupport::kHangGuard,
                                        [&] { return hold->released_; });
                return G_SOURCE_REMOVE;
            },
            this);
        return WaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return ran_;
            },
            "the loop never held");
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    guint source_ = 0;
    bool ran_ = false;
    bool released_ = false;
};

// Escape typed on after the Enter that answers a box goes to the dialog
// under it once the box has closed, and closes it, even when the loop takes
// both keys in one pass (a busy workstation): the box answered keeps none
// of the keys typed after its answer. The loop is held while both are typed.
TEST_F(GtkKeysTest, AKeyTypedOnAfterABoxsEnterGoesToTheWindowUnderIt) {
    GoTellsWithABox dialog;
    LoopHold hold;
    int result = 0;
    {
        User user([&] {
            auto w = ShownTemplate(NativeButtons::kTemplate);
            if (!w || !Press(*w, "alt+g")) return;
            auto box = ShownBox();
            if (box)
                box = Again(
                    *box, [](const ShownWindow& now) { return now.focus == platform::IDOK; },
                    "the focus on OK");
            if (!box || !hold.Hold()) return;
            if (Step("type Return and Escape in " + Named(*box)))
                (testsupport::FocusWindow(box->xid) &&
                 testsupport::PressKeys({"Return", "Escape"})) ||
                    FailInput("could not type them");
            hold.Release();
        });
        result = dialog.DoModal();
    }
    EXPECT_EQ(result, platform::IDCANCEL) << platform::Headless().Failure();
    EXPECT_EQ(dialog.told, platform::IDOK);
}

// A walk whose step cannot be done (a window never shown, a key that does
// nothing, the window closed under it) ends at once with the step named:
// the run fails with it, the dialog's loop ends (no hang) and no later step
// is taken. The step meant to fail waits a short guard: what it awaits
// never comes, whatever the machine's speed.
TEST_F(GtkKeysTest, AWalkWhoseStepFailsEndsAtOnceNamingIt) {
    constexpr std::int64_t kShortGuardMs = 500;
    constexpr int kNoSuchTemplate = 9299;
    const struct {
        const char* name;
        std::function<void(const ShownWindow&)> failing;  // after step 1
        int steps;                                        // the failing one last
        std::string named;
    } cases[] = {
        {"a window never shown",
         [](const ShownWindow&) {
             Walk::Now().NextStepGuard(kShortGuardMs);
             ShownTemplate(kNoSuchTemplate);
         },
         2,
         "step 2 (wait for the window of template 9299): the window of template 9299 never "
         "shown within the guard"},
        {"a key that does nothing",
         [](const ShownWindow& w) {
             if (!Press(w, "alt+q")) return;
             Walk::Now().NextStepGuard(kShortGuardMs);
             Gone([&](const ShownWindow& now) { return now.window == w.window; },
                  "\"Native Buttons\"");
         },
         3, "step 3 (wait for \"Native Buttons\" to close): \"Native Buttons\" stayed open"},
        {"the window closed under the walk",
         [](const ShownWindow& w) {
             if (Press(w, "Escape")) TabTo(w, platform::IDCANCEL);
         },
         3, "step 3 (Tab to control 2 in \"Native Buttons\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Headless().Clear();
        int result = 0;
        User user(
            [&] {
                auto w = ShownTemplate(NativeButtons::kTemplate);
                if (!w) return;
                c.failing(*w);
                Press(*w, "Escape");  // never taken: the walk has failed
            },
            User::Expect::kFailure);
        result = NativeButtons().DoModal();
        user.Finish();
        EXPECT_EQ(result, platform::IDCANCEL);
        EXPECT_EQ(user.Steps(), c.steps);
        EXPECT_EQ(user.Failure().rfind(c.named, 0), 0u) << user.Failure();
        EXPECT_NE(platform::Headless().Failure().find(c.named), std::string::npos)
            << platform::Headless().Failure();
    }
    platform::Headless().Clear();
}

// A walk done while the program's window stays open fails after its guard
// naming that, and the window's loop ends with it (no wait on a user who
// has left).
TEST_F(GtkKeysTest, AWalkThatEndsWithItsWindowOpenFails) {
    constexpr std::int64_t kShortGuardMs = 500;
    platform::Headless().Clear();
    User user(
        [&] {
            if (ShownTemplate(NativeButtons::kTemplate)) Walk::Now().NextStepGuard(kShortGuardMs);
        },
        User::Expect::kFailure);
    const int result = NativeButtons().DoModal();
    user.Finish();
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_EQ(user.Steps(), 2);
    const std::string named =
        "step 2 (wait for the program's windows to close): the walk ended with them open";
    EXPECT_EQ(user.Failure().rfind(named, 0), 0u) << user.Failure();
    platform::Headless().Clear();
}

}  // namespace
