// The progress window: its caption, text, bar, Cancel and layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QN_TEKRA/cards/ProgressWnd.h"
#include "platform/drawing/gdi.h"
#include "platform/window/controls.h"
#include "platform/window/headless.h"

namespace tekra {
namespace {

// Each test starts and ends with Headless().Clear(), so the windows and controls that Child()
// walks come only from the test that is running.
class ProgressWndTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::Headless().Clear(); }
    void TearDown() override { platform::Headless().Clear(); }

    template <class T>
    static T* Child(CProgressWnd& window, int id) {
        for (platform::Wnd* child : window.Children()) {
            // Only platform::Control carries a dialog control ID, so any other kind of child
            // window is skipped.
            auto* control = dynamic_cast<platform::Control*>(child);
            if (control != nullptr && control->GetDlgCtrlID() == id) return dynamic_cast<T*>(child);
        }
        return nullptr;
    }
};

// SetPos and StepIt both return the position from before the call. On the range 0..2 with step 1,
// StepIt moves the position 0 to 1 (50%) and then 1 to 2 (100%), and the caption gains the suffix
// " [NN%]" each time. At 0% the caption has no suffix.
TEST_F(ProgressWndTest, TheCaptionShowsThePercentageOnlyWhenItChanges) {
    CProgressWnd window(nullptr, "Rebuild/Reindex", 4, 390, false);
    window.SetRange(0, 2, 1);
    EXPECT_EQ(window.SetPos(0), 0);
    EXPECT_EQ(window.GetWindowText(), "Rebuild/Reindex");
    EXPECT_EQ(window.StepIt(), 0);
    EXPECT_EQ(window.GetWindowText(), "Rebuild/Reindex [50%]");
    EXPECT_EQ(window.StepIt(), 1);
    EXPECT_EQ(window.GetWindowText(), "Rebuild/Reindex [100%]");
    EXPECT_EQ(window.Position(), 2);
    EXPECT_EQ(Child<platform::ProgressCtrl>(window, kIdcProgressBar)->GetPos(), 2);
    // A change of the text alone leaves the caption as it is.
    window.SetWindowText("Rebuild/Reindex");
    // The position is still 2, so the percentage is still 100. Since the shown percentage has not
    // changed, the caption keeps the bare text that was just set.
    window.SetPos(2);
    EXPECT_EQ(window.GetWindowText(), "Rebuild/Reindex");
}

// ProgressPercent and the window's PercentShown must agree for every case.
TEST_F(ProgressWndTest, PercentagesOfEveryRange) {
    struct Case {
        int position, lower, upper, percent;
    };
    // Each row is position, lower, upper, expected percent. For example, 10 in 5..15 gives
    // (10-5)*100/(15-5) = 50. An empty range (5..5) or an inverted range (9..3) gives 0. Positions
    // outside the range clamp to 0 or 100. 2000000000 in 0..2147483647 gives 93.1, which truncates
    // to 93, and the product with 100 must not overflow int. The last row spans about 4.29e9,
    // which does not fit in an int, yet still yields 50.
    const Case cases[] = {
        {1, 0, 2, 50},
        {2, 0, 2, 100},
        {10, 5, 15, 50},
        {5, 5, 15, 0},
        {7, 5, 5, 0},
        {7, 9, 3, 0},
        {20, 0, 10, 100},
        {-5, 0, 10, 0},
        {2000000000, 0, 2147483647, 93},
        {0, -2147483647, 2147483647, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " in " + std::to_string(c.lower) + ".." +
                     std::to_string(c.upper));
        EXPECT_EQ(ProgressPercent(c.position, c.lower, c.upper), c.percent);
        // A fresh window per case, so each caption reflects only this case's range and position.
        CProgressWnd window(nullptr, "Sorting", 1, 200, true);
        window.SetRange(c.lower, c.upper, 1);
        window.SetPos(c.position);
        EXPECT_EQ(window.PercentShown(), c.percent);
        // A shown percentage of 0 leaves the caption with no " [0%]" suffix.
        EXPECT_EQ(window.GetWindowText(),
                  c.percent == 0 ? "Sorting" : "Sorting [" + std::to_string(c.percent) + "%]");
    }
}

// SetText formats printf-style into the static text control and keeps at most 511 characters, so
// 600 'x' come back as 511.
TEST_F(ProgressWndTest, ALongTextIsCutTo511Characters) {
    CProgressWnd window(nullptr, "Rebuild/Reindex", 4, 390, false);
    const std::string text(600, 'x');
    window.SetText("%s", text.c_str());
    EXPECT_EQ(Child<platform::Static>(window, kIdcProgressText)->GetWindowText(),
              std::string(511, 'x'));
    // A normal-length format with two %s arguments passes through whole.
    window.SetText("Rebuilding/Reindexing %s and %s", "merchant.dat", "merchant.idx");
    EXPECT_EQ(Child<platform::Static>(window, kIdcProgressText)->GetWindowText(),
              "Rebuilding/Reindexing merchant.dat and merchant.idx");
}

TEST_F(ProgressWndTest, WindowAndChildrenAsCreated) {
    // Both values of the last constructor argument are checked. It only decides whether the bar
    // gets PBS_SMOOTH.
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth);
        CProgressWnd window(nullptr, "Rebuild/Reindex", 4, 390, smooth);
        ASSERT_TRUE(window.IsWindow());
        EXPECT_TRUE(window.IsWindowVisible());
        // The window is a captioned popup with a modal dialog frame. The text control uses
        // SS_NOPREFIX, so '&' in a file name is shown as-is, and SS_LEFTNOWORDWRAP, so the text is
        // not word-wrapped.
        EXPECT_EQ(window.GetStyle() & (platform::WS_POPUP | platform::WS_CAPTION),
                  platform::WS_POPUP | platform::WS_CAPTION);
        EXPECT_EQ(window.GetExStyle() & platform::WS_EX_DLGMODALFRAME,
                  platform::WS_EX_DLGMODALFRAME);
        auto* text = Child<platform::Static>(window, kIdcProgressText);
        auto* bar = Child<platform::ProgressCtrl>(window, kIdcProgressBar);
        auto* cancel = Child<platform::Button>(window, kIdcProgressCancel);
        ASSERT_TRUE(text && bar && cancel);
        EXPECT_EQ(text->GetStyle() & (platform::SS_NOPREFIX | platform::SS_LEFTNOWORDWRAP),
                  platform::SS_NOPREFIX | platform::SS_LEFTNOWORDWRAP);
        EXPECT_EQ((bar->GetStyle() & platform::PBS_SMOOTH) != 0, smooth);
        EXPECT_EQ(cancel->GetWindowText(), "Cancel");
        EXPECT_NE(cancel->GetStyle() & platform::WS_TABSTOP, 0u);
        // The button and the text speak the message font.
        platform::Font font;
        // The Cancel button's font must match the non-client message font in face and height. The
        // text control must hold the very same font handle.
        ASSERT_TRUE(platform::GetFontDescription(
            static_cast<platform::HFONT>(cancel->SendMessage(platform::WM_GETFONT)), font));
        EXPECT_EQ(font.face, platform::NonClientMessageFont().face);
        EXPECT_EQ(font.height, platform::NonClientMessageFont().height);
        EXPECT_EQ(text->SendMessage(platform::WM_GETFONT),
                  cancel->SendMessage(platform::WM_GETFONT));
    }
}

TEST_F(ProgressWndTest, TheClientAreaFollowsTheFont) {
    // The expected layout is measured on a screen DC with the same font: four lines of "M" in a
    // box 360 wide, and the width of " Cancel ".
    auto dc = platform::CreateScreenDC(390, 130);
    dc->SelectFont(platform::NonClientMessageFont());
    platform::Rect lines{10, 10, 370, 120};
    dc->DrawText("M\nM\nM\nM", lines, platform::DT_CALCRECT | platform::DT_NOCLIP);
    const platform::Size cancel = dc->GetTextExtent(" Cancel ");

    // The arguments are four text lines and a width of 390. The text runs from 10 to 400, and a
    // 10-pixel right margin makes the client area 410 wide.
    CProgressWnd window(nullptr, "Rebuild/Reindex", 4, 390, false);
    const platform::Rect client = window.GetClientRect();
    EXPECT_EQ(client.right, 410);
    // Height is the four text lines, plus the Cancel text height, plus 6 for the button, plus 30
    // for the gaps.
    EXPECT_EQ(client.bottom, (lines.bottom - lines.top) + cancel.cy + 6 + 30);
    const platform::Rect text = Child<platform::Static>(window, kIdcProgressText)->GetWindowRect();
    const platform::Rect button =
        Child<platform::Button>(window, kIdcProgressCancel)->GetWindowRect();
    const platform::Rect bar =
        Child<platform::ProgressCtrl>(window, kIdcProgressBar)->GetWindowRect();
    EXPECT_EQ(text.left, 10);
    EXPECT_EQ(text.right, 400);
    EXPECT_EQ(button.right, 400);
    // The button is the " Cancel " text width plus 8. It sits 10 below the text, and the bar ends
    // 10 left of it, inset 2 from the button's top and bottom.
    EXPECT_EQ(button.right - button.left, cancel.cx + 8);
    EXPECT_EQ(button.top, text.bottom + 10);
    EXPECT_EQ(bar.right, button.left - 10);
    EXPECT_EQ(bar.top, button.top + 2);
    EXPECT_EQ(bar.bottom, button.bottom - 2);
    // One line more makes the window taller by one line.
    CProgressWnd taller(nullptr, "Rebuild/Reindex", 5, 390, false);
    EXPECT_GT(taller.GetClientRect().bottom, client.bottom);
}

TEST_F(ProgressWndTest, CancelOnlySetsTheFlag) {
    CProgressWnd window(nullptr, "Rebuild/Reindex", 4, 390, false);
    window.SetRange(0, 2, 1);
    window.StepIt();
    EXPECT_FALSE(window.Cancelled());
    // Click returns true when the button handled the click. Afterwards the window stays open with
    // the same caption and position; only Cancelled() changes.
    ASSERT_TRUE(Child<platform::Button>(window, kIdcProgressCancel)->Click());
    EXPECT_TRUE(window.Cancelled());
    EXPECT_TRUE(window.IsWindow());
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_EQ(window.GetWindowText(), "Rebuild/Reindex [50%]");
    EXPECT_EQ(window.Position(), 1);
}

// Once DestroyWindow has run, every call is ignored: the range change to 0..10 step 5 does not
// take effect, the position stays 1, and PercentShown stays at 50.
TEST_F(ProgressWndTest, WithoutItsWindowNothingHappens) {
    CProgressWnd window(nullptr, "Rebuild/Reindex", 4, 390, false);
    window.SetRange(0, 2, 1);
    window.StepIt();
    window.DestroyWindow();
    window.SetRange(0, 10, 5);
    // SetPos still returns the current position, 1, but moves nothing. StepIt does the same.
    EXPECT_EQ(window.SetPos(2), 1);
    EXPECT_EQ(window.StepIt(), 1);
    window.SetText("%s", "nothing");
    window.Show();
    EXPECT_FALSE(window.IsWindow());
    EXPECT_EQ(window.Position(), 1);
    EXPECT_EQ(window.PercentShown(), 50);
}

TEST_F(ProgressWndTest, TheBackgroundIsTheButtonFace) {
    CProgressWnd window(nullptr, "Rebuild/Reindex", 4, 390, false);
    platform::RecordingDC dc;
    // WM_ERASEBKGND must return 1 and record exactly one call: a fill of the whole client area in
    // COLOR_BTNFACE, written as "fill 0,0,right,bottom 0xRRGGBB".
    EXPECT_EQ(window.SendMessage(platform::WM_ERASEBKGND, reinterpret_cast<platform::WPARAM>(&dc)),
              1);
    const platform::Rect client = window.GetClientRect();
    ASSERT_EQ(dc.Calls().size(), 1u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "fill 0,0,%d,%d 0x%06x", client.right, client.bottom,
                  platform::GetSysColor(platform::COLOR_BTNFACE));
    EXPECT_EQ(dc.Calls()[0], expected);
}

}  // namespace
}  // namespace tekra
