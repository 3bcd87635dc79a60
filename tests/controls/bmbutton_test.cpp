/*
 * Tests CBMButton inside a small dialog run by the headless window backend, with input from
 * scripts or from calls that move and press the mouse. ButtonDialog attaches two CBMButton objects
 * to its OK and "Faced" controls and records each command notice and each key that reaches it, so
 * tests can count clicks and focus changes. The fixture installs a fake clock, so the hover timer
 * fires only when Tick advances it. The render fixture paints buttons into images, checks
 * individual pixels and writes each image as a PNG into a temporary directory.
 */
#include "QN_TEKRA/controls/BMButton.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/data/Resources.h"
#include "platform/drawing/bitmap.h"
#include "platform/drawing/cairodc.h"
#include "platform/os/clock.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace tekra {
namespace {

using namespace platform;

// Control ids of the dialog's four controls; only kOk is declared with the default-button style.
constexpr int kOk = 1;
constexpr int kFaced = 10;
constexpr int kPlain = 11;
constexpr int kEdit = 20;

// A dialog at 100,100 with two bitmap buttons (OK, the default, and
// "Faced"), a standard push button and an edit.
class ButtonDialog : public Dialog {
  public:
    // Dialog 900 is captioned "Buttons", the caption the scripts find it by with In("Buttons");
    // the WM_KEYDOWN handler lets tests see which keys a button passed up to its parent.
    ButtonDialog() : Dialog(900, "Buttons") {
        DeclareControl({kOk, ControlKind::Button, "OK", "", "", 0, kStyleDefaultButton});
        DeclareControl({kFaced, ControlKind::Button, "Faced"});
        DeclareControl({kPlain, ControlKind::Button, "Plain"});
        DeclareControl({kEdit, ControlKind::Edit, ""});
        MapMessage(WM_KEYDOWN, [this](WPARAM key, LPARAM) {
            keysSeen.push_back(key);
            return 0;
        });
    }
    // Attached in OnInitDialog; Plain and Edit stay ordinary controls, for comparison with the
    // bitmap buttons.
    CBMButton ok;
    CBMButton faced;
    std::vector<std::pair<int, int>> notices;  // (id, code) of WM_COMMAND
    std::vector<WPARAM> keysSeen;
    // Runs after both buttons are attached and before the base OnInitDialog, so a test can set
    // toggle mode, faces or the hand cursor before the dialog first shows.
    std::function<void()> onInit;

    // The centre of the client area, in screen coordinates: Faced is 80 by 30, so its centre is
    // client point (40,15) converted to screen.
    Point ScreenCentre(int id) const {
        Control* c = GetDlgItem(id);
        Rect r = c->GetClientRect();
        return c->ClientToScreen({r.Width() / 2, r.Height() / 2});
    }

  protected:
    // Fixed layout: each button is 80 by 30 and the edit is 190 by 20; the pixel and position
    // checks below rely on these sizes.
    bool OnInitDialog() override {
        MoveWindow({100, 100, 400, 300});
        GetDlgItem(kOk)->MoveWindow({10, 10, 90, 40});
        GetDlgItem(kFaced)->MoveWindow({100, 10, 180, 40});
        GetDlgItem(kPlain)->MoveWindow({190, 10, 270, 40});
        GetDlgItem(kEdit)->MoveWindow({10, 60, 200, 80});
        // Subclassing happens after the moves, so the attached buttons take their final sizes.
        ok.SubclassDlgItem(kOk, *this);
        faced.SubclassDlgItem(kFaced, *this);
        if (onInit) onInit();
        return Dialog::OnInitDialog();
    }
    // Every command is recorded as (id, code) before the base handler runs, so notices hold
    // BN_CLICKED, BN_KILLFOCUS and BN_SETFOCUS in arrival order.
    bool OnCmdMsg(int id, int code) override {
        notices.emplace_back(id, code);
        return Dialog::OnCmdMsg(id, code);
    }
};

// Counts exact (id, code) matches; a notice from another control or with another code counts zero.
int Count(const std::vector<std::pair<int, int>>& notices, int id, int code) {
    int n = 0;
    for (const auto& notice : notices) n += notice == std::make_pair(id, code) ? 1 : 0;
    return n;
}

class BMButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Headless().Clear();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        // The hover timer reads this clock; TearDown passes nullptr so no pointer to the destroyed
        // clock_ stays installed.
        SetClock(&clock_);
        ResetInput();
    }
    void TearDown() override {
        SetClock(nullptr);
        Headless().Clear();
        ResetInput();
    }
    // Opens the dialog modeless.
    void Open(ButtonDialog& dialog) {
        // Creates the dialog modeless; PumpPending then delivers the creation and init messages,
        // so the buttons are attached when Open returns.
        ASSERT_TRUE(dialog.Create());
        PumpPending();
    }
    // Advances exactly one hover-timer period, so a running hover timer fires once during the
    // pump.
    void Tick() {
        clock_.Advance(CBMButton::kHoverTimerMs);
        PumpPending();
    }
    FakeClock clock_;
};

// After DestroyWindow the button's notify window reads 0, so it keeps no handle to the destroyed
// parent.
TEST_F(BMButtonTest, AttachTakesTheParentsFontAndClipsSiblings) {
    ButtonDialog dialog;
    Open(dialog);
    EXPECT_EQ(&dialog.faced, dialog.GetDlgItem(kFaced));
    EXPECT_EQ(GetStockFontHandle(DEFAULT_GUI_FONT), dialog.faced.GetCaptionFont());
    EXPECT_TRUE(dialog.faced.GetStyle() & WS_CLIPSIBLINGS);
    EXPECT_EQ(dialog.GetSafeHwnd(), dialog.faced.GetNotifyWnd());
    EXPECT_EQ("Faced", dialog.faced.GetWindowText());
    EXPECT_EQ(CBMButton::kRest, dialog.faced.GetVisualState());
    dialog.DestroyWindow();
    EXPECT_EQ(0u, dialog.faced.GetNotifyWnd());
}

// Dragging out to Plain and back before releasing still gives one BN_CLICKED; the press also moves
// focus away from OK, the first focus, hence one BN_KILLFOCUS from kOk. CloseBox ends DoModal with
// IDCANCEL.
TEST_F(BMButtonTest, ScriptedPressOutBackAndReleaseIsOneClick) {
    ButtonDialog dialog;
    Headless().Run(Script()
                       .In("Buttons")
                       .PointTo(kFaced)
                       .Press()
                       .PointTo(kPlain)
                       .Advance(30)
                       .PointTo(kFaced)
                       .Release()
                       .CloseBox());
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ("", Headless().Failure());
    EXPECT_EQ(1, Count(dialog.notices, kFaced, BN_CLICKED));
    EXPECT_EQ(1, Count(dialog.notices, kOk, BN_KILLFOCUS));  // the focus went to the press
}

// The release happens over Plain, so no BN_CLICKED reaches the dialog from Faced even after the
// clock moves on 30 ms.
TEST_F(BMButtonTest, ScriptedReleaseOutsideIsNoClick) {
    ButtonDialog dialog;
    Headless().Run(Script()
                       .In("Buttons")
                       .PointTo(kFaced)
                       .Press()
                       .PointTo(kPlain)
                       .Release()
                       .Advance(30)
                       .CloseBox());
    dialog.DoModal();
    EXPECT_EQ("", Headless().Failure());
    EXPECT_EQ(0, Count(dialog.notices, kFaced, BN_CLICKED));
}

// The button misses a release made over another control, so it still reports itself down; only the
// next hover-timer tick finds the pointer outside and the button up, resets it to rest, stops the
// timer and sends no click.
TEST_F(BMButtonTest, TheTimerSendsTheLateReleaseAndStopsOutside) {
    ButtonDialog dialog;
    Open(dialog);
    CBMButton& b = dialog.faced;
    MoveMouseTo(dialog.ScreenCentre(kFaced));
    PumpPending();
    EXPECT_EQ(CBMButton::kHover, b.GetVisualState());
    EXPECT_TRUE(b.HoverTimerRunning());
    PressLeftButton();
    PumpPending();
    EXPECT_EQ(CBMButton::kDown, b.GetVisualState());
    EXPECT_TRUE(b.IsMouseDown());
    MoveMouseTo(dialog.ScreenCentre(kPlain));
    ReleaseLeftButton();  // over the other button: the bitmap button hears nothing
    PumpPending();
    EXPECT_TRUE(b.IsMouseDown());
    Tick();  // the move outside, then the late release
    EXPECT_FALSE(b.IsMouseDown());
    EXPECT_EQ(CBMButton::kRest, b.GetVisualState());
    EXPECT_FALSE(b.HoverTimerRunning());
    EXPECT_EQ(0, Count(dialog.notices, kFaced, BN_CLICKED));
    dialog.DestroyWindow();
}

// Each click inverts the check (true, false, true) and sends one BN_CLICKED; with the pointer
// away, a checked toggle still shows kDown, and clearing the check returns it to kRest.
TEST_F(BMButtonTest, ToggleInvertsCheckedAndRestsDown) {
    ButtonDialog dialog;
    dialog.onInit = [&] { dialog.faced.SetToggle(true); };
    Open(dialog);
    CBMButton& b = dialog.faced;
    for (bool expected : {true, false, true}) {
        ASSERT_TRUE(b.Click());
        PumpPending();
        EXPECT_EQ(expected, b.GetCheck());
    }
    EXPECT_EQ(3, Count(dialog.notices, kFaced, BN_CLICKED));
    MoveMouseTo({0, 0});
    Tick();
    EXPECT_EQ(CBMButton::kDown, b.GetVisualState());  // a checked toggle rests down
    b.SetCheck(false);
    EXPECT_EQ(CBMButton::kRest, b.GetVisualState());
    dialog.DestroyWindow();
}

TEST_F(BMButtonTest, SpaceClicksOnceAndTabReachesTheParent) {
    ButtonDialog dialog;
    // The first Keys step sends a space, which must click once; the second sends Tab then "A".
    Headless().Run(Script().In("Buttons").Keys(kFaced, " ").Keys(kFaced, "\tA").CloseBox());
    dialog.DoModal();
    EXPECT_EQ("", Headless().Failure());
    EXPECT_EQ(1, Count(dialog.notices, kFaced, BN_CLICKED));
    // Key down, the character and key up of Tab each arrive as WM_KEYDOWN;
    // "A" does nothing.
    EXPECT_EQ(std::vector<WPARAM>({VK_TAB, VK_TAB, VK_TAB}), dialog.keysSeen);
}

// The default style follows the focus: a focused bitmap button takes it from OK, a focused
// ordinary push button leaves it on neither, and focus on the edit gives it back to OK. Faced
// loses focus twice but sends BN_SETFOCUS only after SetNotifyFocus(true).
TEST_F(BMButtonTest, DefaultStyleReturnsOnFocusToAnEditNotToAPushButton) {
    ButtonDialog dialog;
    Open(dialog);
    auto isDefault = [&](int id) {
        return (dialog.GetDlgItem(id)->GetStyle() & BS_DEFPUSHBUTTON) != 0;
    };
    EXPECT_TRUE(isDefault(kOk));
    dialog.GetDlgItem(kFaced)->SetFocus();
    EXPECT_TRUE(isDefault(kFaced));
    EXPECT_FALSE(isDefault(kOk));
    dialog.GetDlgItem(kPlain)->SetFocus();
    EXPECT_FALSE(isDefault(kFaced));
    EXPECT_FALSE(isDefault(kOk));
    dialog.GetDlgItem(kFaced)->SetFocus();
    dialog.GetDlgItem(kEdit)->SetFocus();
    EXPECT_TRUE(isDefault(kOk));
    EXPECT_EQ(2, Count(dialog.notices, kFaced, BN_KILLFOCUS));
    EXPECT_EQ(0, Count(dialog.notices, kFaced, BN_SETFOCUS));
    dialog.faced.SetNotifyFocus(true);
    dialog.GetDlgItem(kFaced)->SetFocus();
    PumpPending();
    EXPECT_EQ(1, Count(dialog.notices, kFaced, BN_SETFOCUS));
    dialog.DestroyWindow();
}

// Setting the check to the value it already has neither invalidates nor repaints; changing it
// leads to exactly one more paint once messages are pumped.
TEST_F(BMButtonTest, UnchangedSetCheckPaintsNothing) {
    ButtonDialog dialog;
    Open(dialog);
    CBMButton& b = dialog.faced;
    b.UpdateWindow();
    const int painted = b.PaintCount();
    b.SetCheck(false);
    EXPECT_FALSE(b.IsInvalid());
    PumpPending();
    EXPECT_EQ(painted, b.PaintCount());
    b.SetCheck(true);
    EXPECT_TRUE(b.IsInvalid());
    PumpPending();
    EXPECT_EQ(painted + 1, b.PaintCount());
    dialog.DestroyWindow();
}

// Paints the button into a recording context; the calls that drew bitmaps.
std::vector<std::string> BitmapCalls(CBMButton& button) {
    // A recording context instead of a real surface, so the test sees the drawing calls as
    // strings.
    RecordingDC dc;
    button.OnPaint(dc);
    std::vector<std::string> drawn;
    for (const std::string& call : dc.Calls())
        if (call.rfind("bitmap", 0) == 0 || call.rfind("text ", 0) == 0) drawn.push_back(call);
    return drawn;
}

// One 80 by 30 bitmap makes a sprite with one frame (FromBitmap returns 1); that frame is drawn
// whole at 0,0 in rest, hover, down and disabled alike.
TEST_F(BMButtonTest, ALoneNormalFaceShowsInEveryState) {
    ButtonDialog dialog;
    CSprite face;
    Bitmap picture;
    ASSERT_TRUE(picture.Create(80, 30, 24));
    ASSERT_EQ(1, face.FromBitmap(std::move(picture), false));
    dialog.onInit = [&] { dialog.faced.SetFaces(&face); };
    Open(dialog);
    CBMButton& b = dialog.faced;
    const std::vector<std::string> faceOnly = {"bitmap 0,0,80,30 from 0,0,80,30"};
    EXPECT_EQ(faceOnly, BitmapCalls(b));  // rest
    MoveMouseTo(dialog.ScreenCentre(kFaced));
    PumpPending();
    EXPECT_EQ(faceOnly, BitmapCalls(b));  // hover
    PressLeftButton();
    PumpPending();
    EXPECT_EQ(faceOnly, BitmapCalls(b));  // down
    ReleaseLeftButton();
    PumpPending();
    b.EnableWindow(false);
    EXPECT_EQ(faceOnly, BitmapCalls(b));  // disabled
    dialog.DestroyWindow();
}

// Without faces the caption is drawn as text: one call normally, two when disabled.
TEST_F(BMButtonTest, WithoutFacesTheClassicButtonDrawsItsCaption) {
    ButtonDialog dialog;
    Open(dialog);
    const std::vector<std::string> calls = BitmapCalls(dialog.faced);
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::string::npos, calls[0].find("Faced"));
    // Disabled: embossed, twice.
    dialog.faced.EnableWindow(false);
    EXPECT_EQ(2u, BitmapCalls(dialog.faced).size());
    dialog.DestroyWindow();
}

// In each expected pair every channel rises and stops at 255: (240,240,240) reaches white, and
// white stays white.
TEST_F(BMButtonTest, HoverFaceColourLightensUntilItDiffers) {
    struct Case {
        COLORREF face;
        COLORREF hover;
    };
    const Case cases[] = {
        {RGB(0, 0, 0), RGB(60, 60, 60)},
        {RGB(100, 50, 230), RGB(112, 60, 255)},
        {RGB(240, 240, 240), RGB(255, 255, 255)},
        {RGB(255, 255, 255), RGB(255, 255, 255)},
    };
    for (const Case& c : cases) {
        CBMButton button;
        button.SetFaceColor(c.face);
        EXPECT_EQ(c.hover, button.GetHoverFaceColor()) << std::hex << c.face;
    }
}

// Before the button has a window, SetToolTipText only writes this line to stderr and creates no
// tooltip.
TEST_F(BMButtonTest, ToolTipBeforeTheWindowOnlySaysSo) {
    CBMButton button;
    testing::internal::CaptureStderr();
    button.SetToolTipText("Close the window");
    EXPECT_EQ("Cannot set tooltip until CBMButton has an HWND.\n",
              testing::internal::GetCapturedStderr());
    EXPECT_FALSE(button.GetToolTip().IsWindow());
}

// Covers tooltip text, its style, an unknown string id leaving the text unchanged, mouse moves
// relayed to the tooltip with the button's handle, and the tooltip's destruction together with the
// dialog.
TEST_F(BMButtonTest, ToolTipRecordsTextActivationAndRelayedMouse) {
    ButtonDialog dialog;
    Open(dialog);
    CBMButton& b = dialog.faced;
    b.SetToolTipText("Close the window");
    const HXActiveToolTipCtrl& tip = b.GetToolTip();
    ASSERT_TRUE(tip.IsWindow());
    EXPECT_EQ("Close the window", tip.GetToolText(b));
    EXPECT_TRUE(tip.IsActive());
    EXPECT_TRUE(tip.GetActive());
    EXPECT_EQ(TTS_ALWAYSTIP | TTS_NOPREFIX, tip.GetStyle());
    b.SetToolTipText("Start the settlement process with the bank");
    EXPECT_EQ("Start the settlement process with the bank", tip.GetToolText(b));
    b.SetToolTipText(987654u);  // no such string: nothing changes
    EXPECT_EQ("Start the settlement process with the bank", tip.GetToolText(b));

    MoveMouseTo(dialog.ScreenCentre(kFaced));
    PumpPending();
    ASSERT_FALSE(tip.Relayed().empty());
    EXPECT_EQ(WM_MOUSEMOVE, tip.Relayed()[0].message);
    EXPECT_EQ(b.GetSafeHwnd(), tip.Relayed()[0].hwnd);

    b.DeactivateToolTip();
    EXPECT_FALSE(tip.IsActive());
    b.ActivateToolTip();
    // GetToolTip returns a const reference; the casts let the test switch the tooltip off and send
    // the float-status message from outside, after which the button is expected to have it active
    // again.
    const_cast<HXActiveToolTipCtrl&>(tip).SendMessage(TTM_ACTIVATE, 0, 0);
    const_cast<HXActiveToolTipCtrl&>(tip).SendMessage(WM_FLOATSTATUS, FS_ENABLE, 0);
    EXPECT_TRUE(tip.IsActive());  // still meant to be active: on again
    dialog.DestroyWindow();
    EXPECT_FALSE(tip.IsWindow());
}

// With HandCursor set, WM_SETCURSOR over the button returns 1 and sets the hand cursor; with the
// pointer over Plain it returns 0 and leaves the cursor at 0.
TEST_F(BMButtonTest, HandCursorOverTheButton) {
    ButtonDialog dialog;
    dialog.onInit = [&] { dialog.faced.HandCursor = true; };
    Open(dialog);
    SetCursor(0);
    SetCursorPos(dialog.ScreenCentre(kFaced));
    EXPECT_EQ(1, dialog.faced.SendMessage(WM_SETCURSOR));
    EXPECT_EQ(kHandCursorId, GetCursor());
    SetCursor(0);
    SetCursorPos(dialog.ScreenCentre(kPlain));
    EXPECT_EQ(0, dialog.faced.SendMessage(WM_SETCURSOR));
    EXPECT_EQ(0u, GetCursor());
    dialog.DestroyWindow();
}

// The arrow becomes a child of the edit with id kChildId and fills its right end: the edit is 190
// by 20, so the arrow spans 170 to 190 at full height, and the edit's right margin is 21, one more
// than the arrow's width.
TEST_F(BMButtonTest, DownArrowButtonFillsTheEditsRightEnd) {
    ButtonDialog dialog;
    CDownArrowButton arrow;
    Open(dialog);
    auto* edit = dialog.Item<Edit>(kEdit);  // 190 by 20
    ASSERT_TRUE(arrow.Create(*edit));
    EXPECT_EQ(CDownArrowButton::kChildId, arrow.GetDlgCtrlID());
    EXPECT_EQ(edit, arrow.GetParent());
    const Rect place = arrow.GetWindowRect();
    EXPECT_EQ(170, place.left);
    EXPECT_EQ(0, place.top);
    EXPECT_EQ(190, place.right);
    EXPECT_EQ(20, place.bottom);
    EXPECT_EQ(21, edit->RightMargin());
    EXPECT_EQ(0, edit->LeftMargin());
    EXPECT_TRUE(edit->GetStyle() & WS_CLIPCHILDREN);
    EXPECT_EQ(GetStockFontHandle(DEFAULT_GUI_FONT),
              static_cast<HFONT>(edit->SendMessage(WM_GETFONT)));
    ASSERT_TRUE(arrow.Click());
    PumpPending();
    // Clicking the arrow sends no command notice carrying its child id to the dialog.
    for (const auto& notice : dialog.notices) EXPECT_NE(CDownArrowButton::kChildId, notice.first);
    EXPECT_NE(&arrow, Wnd::GetFocus());  // no focus on a click
    dialog.DestroyWindow();
}

class BMButtonRenderTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        // The base SetUp runs first and the base TearDown last, so the temporary directory
        // outlives every PNG write.
        TempDirTest::SetUp();
        Headless().Clear();
        SetClock(&clock_);
        ResetInput();
    }
    void TearDown() override {
        SetClock(nullptr);
        Headless().Clear();
        ResetInput();
        TempDirTest::TearDown();
    }
    // The button's surface after it painted, also written as a PNG.
    const ImageDC& Rendered(CBMButton& button, const std::string& name) {
        // Invalidating and then updating forces a fresh paint now, so the surface shows the
        // button's present state.
        button.Invalidate(false);
        button.UpdateWindow();
        const auto* image = dynamic_cast<const ImageDC*>(button.PaintSurface());
        EXPECT_NE(nullptr, image);
        EXPECT_TRUE(image->WritePng(PathOf(name + ".png")));
        return *image;
    }
    // Pixels inside `area` that pass `test`.
    template <typename Test>
    static int Count(const ImageDC& image, const Rect& area, Test test) {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) n += test(image.GetPixel(x, y)) ? 1 : 0;
        return n;
    }
    // COLORREF keeps red in the low byte, then green, then blue; a pixel counts as dark only when
    // all three are below 100.
    static bool Dark(COLORREF c) {
        return (c & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100 && ((c >> 16) & 0xFF) < 100;
    }
    FakeClock clock_;
};

TEST_F(BMButtonRenderTest, ClassicStatesDifferByTheirFramesFacesAndCaption) {
    ButtonDialog dialog;
    ASSERT_TRUE(dialog.Create());
    PumpPending();
    // Faced is 80 by 30, so (79,29) is its bottom-right pixel.
    CBMButton& b = dialog.faced;  // 80 by 30, not the focus at first
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF white = RGB(255, 255, 255);
    const COLORREF black = RGB(0, 0, 0);

    const ImageDC& rest = Rendered(b, "rest");
    EXPECT_EQ(80, rest.Width());
    EXPECT_EQ(30, rest.Height());
    EXPECT_EQ(white, rest.GetPixel(0, 0));    // raised edge: light outside top-left
    EXPECT_EQ(black, rest.GetPixel(79, 29));  // dark outside bottom-right
    EXPECT_EQ(shadow, rest.GetPixel(78, 28));
    EXPECT_EQ(face, rest.GetPixel(5, 5));
    const Rect caption{6, 6, 74, 24};  // inside the focus dots
    // More than ten dark pixels inside the caption area show that the caption was drawn in dark
    // ink.
    EXPECT_GT(Count(rest, caption, Dark), 10);

    MoveMouseTo(dialog.ScreenCentre(kFaced));
    PumpPending();
    const ImageDC& hover = Rendered(b, "hover");
    EXPECT_EQ(b.GetHoverFaceColor(), hover.GetPixel(5, 5));
    EXPECT_NE(face, b.GetHoverFaceColor());
    EXPECT_EQ(white, hover.GetPixel(0, 0));

    PressLeftButton();
    PumpPending();
    const ImageDC& down = Rendered(b, "down");
    EXPECT_EQ(black, down.GetPixel(0, 0));  // down frame
    EXPECT_EQ(shadow, down.GetPixel(1, 1));
    EXPECT_EQ(black, down.GetPixel(79, 29));
    // Focus dots alternate with the face colour: (4,4) and (6,4) are black, (5,4) between them is
    // the face.
    EXPECT_EQ(black, down.GetPixel(4, 4));  // focus dots, every second pixel
    EXPECT_EQ(face, down.GetPixel(5, 4));
    EXPECT_EQ(black, down.GetPixel(6, 4));
    ReleaseLeftButton();
    PumpPending();

    b.EnableWindow(false);
    const ImageDC& disabled = Rendered(b, "disabled");
    // Embossed: no dark ink, the caption in highlight and shadow.
    EXPECT_EQ(0, Count(disabled, caption, Dark));
    EXPECT_GT(Count(disabled, caption, [&](COLORREF c) { return c != face; }), 10);
    // Each of the four images must have been written as a file starting with the PNG signature.
    for (const char* name : {"rest", "hover", "down", "disabled"})
        EXPECT_EQ("\x89PNG",
                  testsupport::ReadFileBytes(PathOf(std::string(name) + ".png")).substr(0, 4));
    dialog.DestroyWindow();
}

TEST_F(BMButtonRenderTest, WrappedCaptionBreaksWithAHyphenOrGivesUp) {
    ButtonDialog dialog;
    dialog.onInit = [&] {
        dialog.faced.SingleLineCaption = false;
        dialog.faced.ModifyStyle(0, BS_MULTILINE);
    };
    ASSERT_TRUE(dialog.Create());
    PumpPending();
    CBMButton& b = dialog.faced;
    std::vector<DrawnText> drawn;
    // Paints into a fresh image sized to the button's client area and collects each piece of text
    // drawn.
    auto texts = [&] {
        drawn.clear();
        ImageDC dc(b.GetClientRect().Width(), b.GetClientRect().Height());
        dc.SetTextObserver([&](const DrawnText& t) { drawn.push_back(t); });
        b.OnPaint(dc);
    };
    // A 40-pixel-wide button is too narrow for "Settlement" on one line: two pieces are expected,
    // the first ending in a hyphen, and they rejoin to the whole word once the hyphen is removed.
    b.MoveWindow({100, 10, 140, 40});
    b.SetWindowText("Settlement");
    texts();
    ASSERT_EQ(2u, drawn.size());
    EXPECT_EQ('-', drawn[0].text.back());
    EXPECT_EQ("Settlement", drawn[0].text.substr(0, drawn[0].text.size() - 1) + drawn[1].text);
    // One character wider than the area: nothing is drawn, and it ends.
    b.MoveWindow({100, 10, 104, 40});
    b.SetWindowText("W");
    texts();
    EXPECT_TRUE(drawn.empty());
    // Too many lines for the height: "..." ends the last one kept.
    b.MoveWindow({100, 10, 180, 30});
    b.SetWindowText("Start the settlement process with the bank");
    texts();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ("...", drawn.back().text.substr(drawn.back().text.size() - 3));
    dialog.DestroyWindow();
}

// A 10 by 10 red face on an 80 by 30 button covers pixels 0 to 9 from the top-left corner; from
// (10,10) to (79,29) the pixels show the face colour set in onInit.
TEST_F(BMButtonRenderTest, AFaceSmallerThanTheButtonSitsTopLeftOnTheFaceColour) {
    ButtonDialog dialog;
    CSprite face;
    Bitmap picture;
    ASSERT_TRUE(picture.Create(10, 10, 24));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) picture.SetRawPixel(x, y, picture.ValueOf(RGB(200, 0, 0)));
    ASSERT_EQ(1, face.FromBitmap(std::move(picture), false));
    dialog.onInit = [&] {
        dialog.faced.SetFaces(&face);
        dialog.faced.SetFaceColor(RGB(0, 0, 90));
    };
    ASSERT_TRUE(dialog.Create());
    PumpPending();
    const ImageDC& image = Rendered(dialog.faced, "face");
    EXPECT_EQ(RGB(200, 0, 0), image.GetPixel(0, 0));
    EXPECT_EQ(RGB(200, 0, 0), image.GetPixel(9, 9));
    EXPECT_EQ(RGB(0, 0, 90), image.GetPixel(10, 10));
    EXPECT_EQ(RGB(0, 0, 90), image.GetPixel(79, 29));
    dialog.DestroyWindow();
}

}  // namespace
}  // namespace tekra
