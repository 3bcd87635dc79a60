#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/data/Resources.h"
#include "platform/bitmap.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/messagebox.h"

namespace tekra {
namespace {

using namespace platform;

constexpr int kOk = 1;
constexpr int kFaced = 10;
constexpr int kPlain = 11;
constexpr int kEdit = 20;

// A dialog at 100,100 with two bitmap buttons (OK, the default, and
// "Faced"), a standard push button and an edit.
class ButtonDialog : public Dialog {
  public:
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
    CBMButton ok;
    CBMButton faced;
    std::vector<std::pair<int, int>> notices;  // (id, code) of WM_COMMAND
    std::vector<WPARAM> keysSeen;
    std::function<void()> onInit;

    Point ScreenCentre(int id) const {
        Control* c = GetDlgItem(id);
        Rect r = c->GetClientRect();
        return c->ClientToScreen({r.Width() / 2, r.Height() / 2});
    }

  protected:
    bool OnInitDialog() override {
        MoveWindow({100, 100, 400, 300});
        GetDlgItem(kOk)->MoveWindow({10, 10, 90, 40});
        GetDlgItem(kFaced)->MoveWindow({100, 10, 180, 40});
        GetDlgItem(kPlain)->MoveWindow({190, 10, 270, 40});
        GetDlgItem(kEdit)->MoveWindow({10, 60, 200, 80});
        ok.SubclassDlgItem(kOk, *this);
        faced.SubclassDlgItem(kFaced, *this);
        if (onInit) onInit();
        return Dialog::OnInitDialog();
    }
    bool OnCmdMsg(int id, int code) override {
        notices.emplace_back(id, code);
        return Dialog::OnCmdMsg(id, code);
    }
};

int Count(const std::vector<std::pair<int, int>>& notices, int id, int code) {
    int n = 0;
    for (const auto& notice : notices) n += notice == std::make_pair(id, code) ? 1 : 0;
    return n;
}

class BMButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Headless().Clear();
        Headless().SetGuardMs(5000);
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
        ASSERT_TRUE(dialog.Create());
        PumpPending();
    }
    void Tick() {
        clock_.Advance(CBMButton::kHoverTimerMs);
        PumpPending();
    }
    FakeClock clock_;
};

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

TEST_F(BMButtonTest, ScriptedReleaseOutsideIsNoClick) {
    ButtonDialog dialog;
    Headless().Run(
        Script().In("Buttons").PointTo(kFaced).Press().PointTo(kPlain).Release().Advance(30).CloseBox());
    dialog.DoModal();
    EXPECT_EQ("", Headless().Failure());
    EXPECT_EQ(0, Count(dialog.notices, kFaced, BN_CLICKED));
}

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
    Headless().Run(Script().In("Buttons").Keys(kFaced, " ").Keys(kFaced, "\tA").CloseBox());
    dialog.DoModal();
    EXPECT_EQ("", Headless().Failure());
    EXPECT_EQ(1, Count(dialog.notices, kFaced, BN_CLICKED));
    // Key down, the character and key up of Tab each arrive as WM_KEYDOWN;
    // "A" does nothing.
    EXPECT_EQ(std::vector<WPARAM>({VK_TAB, VK_TAB, VK_TAB}), dialog.keysSeen);
}

TEST_F(BMButtonTest, DefaultStyleReturnsOnFocusToAnEditNotToAPushButton) {
    ButtonDialog dialog;
    Open(dialog);
    auto isDefault = [&](int id) { return (dialog.GetDlgItem(id)->GetStyle() & BS_DEFPUSHBUTTON) != 0; };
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
    RecordingDC dc;
    button.OnPaint(dc);
    std::vector<std::string> drawn;
    for (const std::string& call : dc.Calls())
        if (call.rfind("bitmap", 0) == 0 || call.rfind("text ", 0) == 0) drawn.push_back(call);
    return drawn;
}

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

TEST_F(BMButtonTest, ToolTipBeforeTheWindowOnlySaysSo) {
    CBMButton button;
    testing::internal::CaptureStderr();
    button.SetToolTipText("Close the window");
    EXPECT_EQ("Cannot set tooltip until CBMButton has an HWND.\n",
              testing::internal::GetCapturedStderr());
    EXPECT_FALSE(button.GetToolTip().IsWindow());
}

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
    const_cast<HXActiveToolTipCtrl&>(tip).SendMessage(TTM_ACTIVATE, 0, 0);
    const_cast<HXActiveToolTipCtrl&>(tip).SendMessage(WM_FLOATSTATUS, FS_ENABLE, 0);
    EXPECT_TRUE(tip.IsActive());  // still meant to be active: on again
    dialog.DestroyWindow();
    EXPECT_FALSE(tip.IsWindow());
}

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
    EXPECT_EQ(GetStockFontHandle(DEFAULT_GUI_FONT), static_cast<HFONT>(edit->SendMessage(WM_GETFONT)));
    ASSERT_TRUE(arrow.Click());
    PumpPending();
    for (const auto& notice : dialog.notices) EXPECT_NE(CDownArrowButton::kChildId, notice.first);
    EXPECT_NE(&arrow, Wnd::GetFocus());  // no focus on a click
    dialog.DestroyWindow();
}

}  // namespace
}  // namespace tekra
