/*
 * Tests the headless window layer: nested modal loops, posted and sent messages across threads,
 * timers on a fake clock, painting order, hit testing, subclassing and focus notices. The fixture
 * installs a FakeClock, so time moves only through clock_.Advance or a script's advance step, and
 * timer results are exact numbers. TearDown requires that no script failure is left over, so a
 * case whose steps go wrong fails even if its own checks pass. Scripted steps given to
 * Headless().Run drive the modal loops. Cases without a modal loop pump by hand with PumpPending.
 */
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/drawing/cairodc.h"
#include "platform/drawing/gdi.h"
#include "platform/os/clock.h"
#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"

namespace {

using namespace platform;

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Headless().Clear();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        SetClock(&clock_);
    }
    // The clock is unhooked first because clock_ is destroyed with the fixture. The failure check
    // is an EXPECT so Clear still runs.
    void TearDown() override {
        SetClock(nullptr);
        EXPECT_EQ(Headless().Failure(), "");
        Headless().Clear();
    }
    FakeClock clock_;
};

// A dialog whose handlers are given by the test.
class TestDialog : public Dialog {
  public:
    // Every TestDialog gets button 1 labelled OK, marked as the default button, and button 2
    // labelled Cancel.
    TestDialog(int templateId, std::string caption, Wnd* parent = nullptr)
        : Dialog(templateId, std::move(caption), parent) {
        DeclareControl({1, ControlKind::Button, "OK", "", "", 0, kStyleDefaultButton});
        DeclareControl({2, ControlKind::Button, "Cancel"});
    }
    // Optional hooks set by each case before DoModal or Create. When empty they are skipped.
    std::function<void()> onInit;
    std::function<void(std::uintptr_t)> onTimer;
    using Dialog::DeclareControl;

  protected:
    // The base handler runs before onInit, so onInit works on a dialog that is already set up.
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        if (onInit) onInit();
        return true;
    }
    void OnTimer(std::uintptr_t id) override {
        if (onTimer) onTimer(id);
    }
};

// Click 10 opens Inner from Outer's command handler. Inner's init arms a 100 ms timer,
// Advance(100) fires it, and the timer opens From timer. Its button asks a box that is answered
// No, so it ends with 100 + IDNO. OK then closes Inner (template 101) and Escape cancels Outer.
// Each DoModal returns into the handler that started it.
TEST_F(WindowTest, NestedModalLoopsEachReturnTheirOwnResult) {
    TestDialog outer(100, "Outer");
    TestDialog inner(101, "Inner", &outer);
    TestDialog fromTimer(102, "From timer", &inner);
    int innerResult = 0;
    int timerResult = 0;
    int boxAnswer = 0;
    outer.DeclareControl({10, ControlKind::Button, "Open"});
    outer.MapCommand(10, [&] { innerResult = inner.DoModal(); });
    inner.onInit = [&] { inner.SetTimer(1, 100); };
    inner.onTimer = [&](std::uintptr_t id) {
        inner.KillTimer(id);
        timerResult = fromTimer.DoModal();
    };
    fromTimer.DeclareControl({20, ControlKind::Button, "Ask"});
    fromTimer.MapCommand(20, [&] {
        boxAnswer = MessageBox("Sure?", "Question", MB_YESNO);
        fromTimer.EndDialog(100 + boxAnswer);
    });

    Headless().Run(Script()
                       .In("Outer")
                       .Click(10)
                       .Advance(100)
                       .In("From timer")
                       .Click(20)
                       .InBox("Question")
                       .Answer(IDNO)
                       .In(101)
                       .Click(IDOK)
                       .In("Outer")
                       .Escape());
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(innerResult, IDOK);
    EXPECT_EQ(timerResult, 100 + IDNO);
    EXPECT_EQ(boxAnswer, IDNO);
    EXPECT_EQ(Headless().StepsLeft(), 0u);

    // Windows are listed in the order they closed, innermost first.
    std::vector<std::string> closed;
    for (const auto& entry : Headless().Closed()) closed.push_back(entry.caption);
    EXPECT_EQ(closed, (std::vector<std::string>{"From timer", "Inner", "Outer"}));
    auto boxes = Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].answer, IDNO);
}

TEST_F(WindowTest, WorkerPostsArriveInOrderAndNoneAfterTheWindowIsGone) {
    constexpr int kCount = 100000;
    TestDialog dialog(200, "Receiver");
    int next = 0;
    int outOfOrder = 0;
    LRESULT sent = 0;
    std::atomic<bool> lateDropped{false};
    std::thread worker;
    // w is the index the worker posted. Any gap from the running count marks a message delivered
    // out of order.
    dialog.MapMessage(WM_APP + 1, [&](WPARAM w, LPARAM) -> LRESULT {
        if (static_cast<int>(w) != next) ++outOfOrder;
        if (++next == kCount) dialog.EndDialog(IDOK);
        return 0;
    });
    dialog.MapMessage(WM_APP + 2, [](WPARAM w, LPARAM) -> LRESULT { return w * 2; });
    dialog.onInit = [&] {
        HWND hwnd = dialog.GetSafeHwnd();
        auto busy = std::make_shared<BusyWorker>();
        // The handle is copied in before the thread starts. The SendMessage blocks until the
        // dialog's thread runs the doubling handler, giving 21 * 2 = 42, and only then do the
        // posts begin.
        worker = std::thread([&, hwnd, busy] {
            sent = SendMessage(hwnd, WM_APP + 2, 21);
            for (int i = 0; i < kCount; ++i) PostMessage(hwnd, WM_APP + 1, i);
        });
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    worker.join();
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(next, kCount);
    EXPECT_EQ(outOfOrder, 0);

    // After the window is gone a post is refused and nothing runs.
    std::thread late(
        [&, hwnd = dialog.GetSafeHwnd()] { lateDropped = !PostMessage(hwnd, WM_APP + 1, 0); });
    late.join();
    EXPECT_TRUE(lateDropped);
    EXPECT_EQ(PumpPending(), 0);
    EXPECT_EQ(next, kCount);
}

// A message already posted when the window is destroyed is discarded rather than delivered. Later
// posts fail, and a send answers 0.
TEST_F(WindowTest, MessagesQueuedForAWindowDestroyedMeanwhileAreDropped) {
    Wnd window;
    ASSERT_TRUE(window.CreateWindow("Short-lived"));
    int handled = 0;
    window.MapMessage(WM_APP, [&](WPARAM, LPARAM) -> LRESULT { return ++handled; });
    HWND hwnd = window.GetSafeHwnd();
    EXPECT_TRUE(window.PostMessage(WM_APP));
    window.DestroyWindow();
    EXPECT_FALSE(PostMessage(hwnd, WM_APP));
    EXPECT_EQ(SendMessage(hwnd, WM_APP), 0);
    PumpPending();
    EXPECT_EQ(handled, 0);
}

// The window is created on a thread that then ends. The Wnd object still exists here, but with no
// thread left to serve it, a send answers 0 and a post fails.
TEST_F(WindowTest, ASendToAWindowWhoseThreadEndedAnswersZero) {
    std::unique_ptr<Wnd> orphan;
    std::thread([&] {
        orphan = std::make_unique<Wnd>();
        orphan->MapMessage(WM_APP, [](WPARAM, LPARAM) -> LRESULT { return 5; });
        orphan->CreateWindow("Orphan");
        EXPECT_EQ(orphan->SendMessage(WM_APP), 5);
    }).join();
    HWND hwnd = orphan->GetSafeHwnd();
    EXPECT_EQ(SendMessage(hwnd, WM_APP), 0);
    EXPECT_FALSE(PostMessage(hwnd, WM_APP));
    orphan.reset();
}

// The worker sends 10 to Outer and blocks. Outer's thread, inside Inner's modal loop, serves it by
// sending back to the worker's window. The blocked worker must serve that send to answer 10 + 1 =
// 11, which is doubled to 22. Without serving incoming sends while waiting, the two threads would
// wait on each other.
TEST_F(WindowTest, SendMessageAcrossThreadsServesTheSenderAndTheNestedLoop) {
    TestDialog outer(300, "Outer");
    TestDialog inner(301, "Inner", &outer);
    std::atomic<HWND> workerWindow{0};
    LRESULT workerGot = 0;
    std::thread worker;
    constexpr unsigned kOpenInner = 0x8037;
    // The outer dialog starts its run by a command posted to itself.
    outer.onInit = [&] { outer.PostMessage(WM_COMMAND, MAKEWPARAM(kOpenInner, 0)); };
    outer.MapCommand(kOpenInner, [&] { inner.DoModal(); });
    // Served while the inner dialog's loop runs; it sends back to the worker,
    // which waits in its own SendMessage.
    outer.MapMessage(WM_APP + 3, [&](WPARAM w, LPARAM) -> LRESULT {
        return SendMessage(workerWindow.load(), WM_APP + 5, w) * 2;
    });
    inner.onInit = [&] {
        auto busy = std::make_shared<BusyWorker>();
        HWND target = outer.GetSafeHwnd();
        worker = std::thread([&, target, busy] {
            Wnd own;
            own.MapMessage(WM_APP + 5, [](WPARAM w, LPARAM) -> LRESULT { return w + 1; });
            own.CreateWindow("Worker");
            workerWindow = own.GetSafeHwnd();
            workerGot = SendMessage(target, WM_APP + 3, 10);
        });
    };
    EXPECT_EQ(outer.DoModal(), IDCANCEL);  // both closed when idle
    worker.join();
    EXPECT_EQ(workerGot, 22);
}

// Due times are 200 for timer 2, 300 for timer 1 and 500 for timer 3. The click runs before any
// advance, so nothing has fired yet.
TEST_F(WindowTest, TimersFireInDueOrderOnlyWhenTheClockAdvances) {
    TestDialog dialog(400, "Timers");
    std::vector<std::pair<std::int64_t, std::uintptr_t>> fired;
    std::size_t firedBeforeAdvance = 99;
    int twos = 0;
    dialog.DeclareControl({10, ControlKind::Button, "Look"});
    dialog.MapCommand(10, [&] { firedBeforeAdvance = fired.size(); });
    dialog.onInit = [&] {
        dialog.SetTimer(1, 300);
        dialog.SetTimer(2, 200);
        dialog.SetTimer(3, 500);
    };
    dialog.onTimer = [&](std::uintptr_t id) {
        fired.emplace_back(clock_.SteadyMs(), id);
        if (id == 2 && ++twos == 2) dialog.KillTimer(2);  // stops at once
    };
    Headless().Run(Script()
                       .In("Timers")
                       .Click(10)
                       .Advance(200)
                       .Advance(100)
                       .Advance(100)  // timer 2's second fall kills it
                       .Advance(100)
                       .Advance(500)  // timer 1 fell at 600 and 900: delivered once
                       .Escape());
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(firedBeforeAdvance, 0u);
    EXPECT_EQ(fired, (std::vector<std::pair<std::int64_t, std::uintptr_t>>{
                         {200, 2}, {300, 1}, {400, 2}, {500, 3}, {1000, 1}, {1000, 3}}));

    // Only the open and the close are recorded, stamped by the fake clock: 0 at open and 1000
    // after advances that total 1000.
    auto record = Headless().Record();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].kind, RecordEntry::Kind::Opened);
    EXPECT_EQ(record[0].timeMs, 0);
    EXPECT_EQ(record[1].kind, RecordEntry::Kind::Closed);
    EXPECT_EQ(record[1].timeMs, 1000);
}

// These timers need no window. answer falls when the clock reaches 300, after the message already
// queued. moved, re-armed for 400, is only pumped once the clock has jumped to 1300, so it records
// when it ran, not when it fell due. dropped was cancelled and gone was destroyed while armed, so
// neither runs.
TEST_F(WindowTest, ALoopTimerFallsOnceOnTheClockAfterQueuedMessagesWithNoWindow) {
    PumpPending();  // what earlier cases left on this thread
    std::vector<std::string> seen;
    LoopTimer answer([&] { seen.push_back("answer@" + std::to_string(clock_.SteadyMs())); });
    LoopTimer moved([&] { seen.push_back("moved@" + std::to_string(clock_.SteadyMs())); });
    LoopTimer dropped([&] { seen.push_back("dropped"); });
    answer.Arm(300);
    moved.Arm(100);
    dropped.Arm(50);
    dropped.Cancel();
    moved.Arm(400);  // arming again moves it
    EXPECT_TRUE(answer.Armed());
    EXPECT_FALSE(dropped.Armed());
    EXPECT_TRUE(ThreadHasTimers());
    clock_.Advance(299);
    PumpPending();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(OpenWindows().empty());  // nothing was made to carry them

    Wnd window;
    window.CreateWindow("Queue");
    window.MapMessage(WM_APP, [&](WPARAM, LPARAM) -> LRESULT {
        seen.push_back("posted");
        return 0;
    });
    window.PostMessage(WM_APP);
    clock_.Advance(1);
    PumpPending();
    EXPECT_FALSE(answer.Armed());
    clock_.Advance(1000);
    PumpPending();
    PumpPending();  // one-shot: each falls once
    // A timer armed and destroyed before it falls leaves nothing behind.
    {
        LoopTimer gone([&] { seen.push_back("gone"); });
        gone.Arm(10);
    }
    clock_.Advance(10);
    PumpPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"posted", "answer@300", "moved@1300"}));
    EXPECT_FALSE(ThreadHasTimers());
    window.DestroyWindow();
}

// PumpUntil returns true as soon as the condition holds.
TEST_F(WindowTest, AWaitThatPumpsEndsOnItsConditionOrOnTheClock) {
    Wnd window;
    window.CreateWindow("Waiting");
    bool arrived = false;
    window.MapMessage(WM_APP, [&](WPARAM, LPARAM) -> LRESULT { return arrived = true; });
    window.PostMessage(WM_APP);
    EXPECT_TRUE(PumpUntil([&] { return arrived; }, 1000));

    Headless().Run(Script().Advance(499).Advance(1));
    // With a condition that never holds, the wait ends only when the clock reaches 500. After 499
    // it is still waiting, so the second advance is also consumed.
    EXPECT_FALSE(PumpUntil([] { return false; }, 500));
    EXPECT_EQ(clock_.SteadyMs(), 500);
}

// The modal's own handler destroys the parent. That destroys its owned windows, the modal
// included, and ends the modal loop with -1 rather than a button result.
TEST_F(WindowTest, ClosingAParentEndsItsOwnedWindowsAndTheirLoops) {
    TestDialog parent(500, "Parent");
    ASSERT_TRUE(parent.Create());
    Wnd progress;
    ASSERT_TRUE(progress.CreateWindow("Progress", &parent));
    TestDialog modal(501, "Modal", &parent);
    modal.onInit = [&] { modal.PostMessage(WM_APP + 7); };
    modal.MapMessage(WM_APP + 7, [&](WPARAM, LPARAM) -> LRESULT {
        parent.DestroyWindow();
        return 0;
    });
    EXPECT_EQ(modal.DoModal(), -1);
    EXPECT_FALSE(parent.IsWindow());
    EXPECT_FALSE(progress.IsWindow());
    EXPECT_FALSE(modal.IsWindow());
}

// The 100 ms advance fires timer 5, which destroys Progress. WaitClosed holds the script until
// that happens, and only then is Main's button clicked.
TEST_F(WindowTest, AStepWaitsForAWindowToCloseAndABoxAnswersDespiteTimers) {
    TestDialog main(600, "Main");
    TestDialog progress(601, "Progress", &main);
    int boxAnswer = 0;
    main.DeclareControl({10, ControlKind::Button, "Finish"});
    main.MapCommand(10, [&] {
        boxAnswer = MessageBox("Go on?", "Question", MB_YESNO | MB_DEFBUTTON2);
        main.EndDialog(IDOK);
    });
    main.onInit = [&] {
        progress.Create();
        main.SetTimer(5, 100);
        main.SetTimer(6, 60000);  // still armed when the box shows
    };
    main.onTimer = [&](std::uintptr_t id) {
        main.KillTimer(id);
        progress.DestroyWindow();
    };
    Headless().Run(Script().Advance(100).In("Progress").WaitClosed().In("Main").Click(10));
    EXPECT_EQ(main.DoModal(), IDOK);
    EXPECT_EQ(boxAnswer, IDNO);  // its default button
    EXPECT_FALSE(progress.IsWindow());
    EXPECT_EQ(Headless().StepsLeft(), 0u);
}

// A window that counts what it is sent.
class Counting : public Wnd {
  public:
    std::vector<unsigned> seen;
    // Records only paint, app and timer messages, then passes every message to the base so normal
    // handling is kept.
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT || message == WM_APP || message == WM_TIMER)
            seen.push_back(message);
        return Wnd::WindowProc(message, wParam, lParam);
    }
};

// Child rectangles are relative to their parent's client area, so inner spans 100 + 10 + 5 = 115
// to 135 on screen. That puts (116, 116) inside it and makes (118, 118) client point (3, 3).
TEST_F(WindowTest, PointsFindTheDeepestVisibleWindowInScreenCoordinates) {
    Wnd top;
    ASSERT_TRUE(top.CreateWindow("Top"));
    top.MoveWindow({100, 100, 300, 200});
    top.ShowWindow(SW_SHOW);
    Wnd panel, inner, hidden;
    ASSERT_TRUE(panel.CreateChild("", top));
    panel.MoveWindow({10, 10, 110, 60});
    panel.ShowWindow(SW_SHOW);
    ASSERT_TRUE(inner.CreateChild("", panel));
    inner.MoveWindow({5, 5, 25, 25});
    inner.ShowWindow(SW_SHOW);
    ASSERT_TRUE(hidden.CreateChild("", panel));
    hidden.MoveWindow({30, 5, 50, 25});  // never shown
    EXPECT_EQ(inner.GetSafeHwnd(), WindowFromPoint({116, 116}));
    EXPECT_EQ(panel.GetSafeHwnd(), WindowFromPoint({141, 116}));  // under the hidden one
    EXPECT_EQ(top.GetSafeHwnd(), WindowFromPoint({299, 199}));
    EXPECT_EQ(0u, WindowFromPoint({300, 200}));  // right and bottom edges are outside
    EXPECT_EQ(115, inner.ClientToScreen({0, 0}).x);
    EXPECT_EQ(3, inner.ScreenToClient({118, 118}).y);
    top.DestroyWindow();
}

// One pump handles the due timer, two invalidations and a post. The post comes first, then one
// WM_PAINT that covers both invalidations, then WM_TIMER. The paint fills with the button face
// colour, checked at the last pixel of the 30 by 20 window.
TEST_F(WindowTest, PaintsComeAfterPostedMessagesAndBeforeTimersOncePerWindow) {
    Counting window;
    ASSERT_TRUE(window.CreateWindow("Paint"));
    window.MoveWindow({0, 0, 30, 20});
    window.SetTimer(5, 10);
    clock_.Advance(10);
    window.Invalidate();
    window.Invalidate();
    window.PostMessage(WM_APP);
    PumpPending();
    EXPECT_EQ((std::vector<unsigned>{WM_APP, WM_PAINT, WM_TIMER}), window.seen);
    ASSERT_NE(window.PaintSurface(), nullptr);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE),
              dynamic_cast<ImageDC*>(window.PaintSurface())->GetPixel(29, 19));
    // UpdateWindow paints at once and clears the pending invalidation, so the pump that follows
    // adds no paint: two in all.
    window.Invalidate();
    window.UpdateWindow();  // at once, and only once
    PumpPending();
    EXPECT_EQ(2, window.PaintCount());
    window.DestroyWindow();
}

// SubclassWindow moves the handle, text, extended style, parent link and focus from original to
// taker. Messages to the old handle then reach taker. original stops being a window, so
// subclassing it a second time fails.
TEST_F(WindowTest, SubclassingMovesTheWindowToTheNewObject) {
    Wnd parent;
    ASSERT_TRUE(parent.CreateWindow("Parent"));
    Wnd original;
    ASSERT_TRUE(original.CreateChild("text", parent));
    original.MoveWindow({1, 2, 3, 4});
    original.ModifyStyleEx(0, WS_EX_CLIENTEDGE);
    const HWND hwnd = original.GetSafeHwnd();
    original.SetFocus();
    Counting taker;
    ASSERT_TRUE(taker.SubclassWindow(original));
    EXPECT_FALSE(original.IsWindow());
    EXPECT_EQ(hwnd, taker.GetSafeHwnd());
    EXPECT_EQ(&taker, Wnd::FromHandle(hwnd));
    EXPECT_EQ(&taker, Wnd::GetFocus());
    EXPECT_EQ("text", taker.GetWindowText());
    EXPECT_EQ(WS_EX_CLIENTEDGE, taker.GetExStyle());
    EXPECT_EQ(&parent, taker.GetParent());
    EXPECT_EQ(std::vector<Wnd*>{&taker}, parent.Children());
    PostMessage(hwnd, WM_APP);
    PumpPending();
    EXPECT_EQ(std::vector<unsigned>{WM_APP}, taker.seen);
    EXPECT_FALSE(taker.SubclassWindow(original));
    parent.DestroyWindow();
    EXPECT_FALSE(taker.IsWindow());
}

// A window that takes the focus back while told it loses it: the window the
// focus was going to is not told it has it (it never had it), and a check
// box with BS_NOTIFY tells its parent of its focus.
TEST_F(WindowTest, FocusTakenBackDuringTheLossNoticeIsNotGivenToTheOtherWindow) {
    TestDialog dialog(102, "Focus");
    dialog.DeclareControl({10, ControlKind::Edit, ""});
    dialog.DeclareControl({11, ControlKind::Edit, ""});
    ControlDeclaration notifying{12, ControlKind::CheckBox, "Notifies"};
    notifying.windowStyle = BS_NOTIFY;
    dialog.DeclareControl(notifying);
    dialog.DeclareControl({13, ControlKind::CheckBox, "Silent"});
    std::vector<std::pair<int, int>> notices;
    for (int id : {10, 11, 12, 13})
        for (int code : {EN_SETFOCUS, EN_KILLFOCUS, BN_SETFOCUS, BN_KILLFOCUS})
            dialog.MapControl(code, id, [&notices, id, code] { notices.push_back({id, code}); });
    bool holdOn = true;
    // This mapping replaces the generic one for the same code and id, which is why each move
    // records a single {10, EN_KILLFOCUS}.
    dialog.MapControl(EN_KILLFOCUS, 10, [&] {
        notices.push_back({10, EN_KILLFOCUS});
        if (holdOn) dialog.GetDlgItem(10)->SetFocus();
    });
    ASSERT_TRUE(dialog.Create());
    dialog.GetDlgItem(10)->SetFocus();
    notices.clear();
    // 10 pulls the focus back while losing it. 11 gets a kill notice and no set notice, and 10
    // gets a fresh set notice.
    dialog.GetDlgItem(11)->SetFocus();
    EXPECT_EQ(dialog.GetDlgItem(10), Wnd::GetFocus());
    const std::vector<std::pair<int, int>> heldOn = {
        {10, EN_KILLFOCUS}, {11, EN_KILLFOCUS}, {10, EN_SETFOCUS}};
    EXPECT_EQ(heldOn, notices);

    holdOn = false;
    notices.clear();
    // 13 lacks BS_NOTIFY, so its gain and loss send nothing, while 12 reports both.
    dialog.GetDlgItem(12)->SetFocus();
    dialog.GetDlgItem(13)->SetFocus();
    dialog.GetDlgItem(11)->SetFocus();
    const std::vector<std::pair<int, int>> moved = {
        {10, EN_KILLFOCUS}, {12, BN_SETFOCUS}, {12, BN_KILLFOCUS}, {11, EN_SETFOCUS}};
    EXPECT_EQ(moved, notices);
    dialog.DestroyWindow();
}

// Registered ids start at 0xC000 and stay the same for a given name. An empty name gets 0.
TEST_F(WindowTest, RegisteredMessagesKeepTheirIdPerName) {
    unsigned first = RegisterWindowMessage("TEKRA_TEST_MESSAGE");
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage("TEKRA_TEST_MESSAGE"), first);
    EXPECT_NE(RegisterWindowMessage("TEKRA_OTHER_MESSAGE"), first);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

}  // namespace
