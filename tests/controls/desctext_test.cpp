/*
 * Tests CDescTextCtl, a text control hosted twice in a headless dialog: one copy has no bound
 * variable and keeps its default colours, the other has a client edge, a bound StringVar and fixed
 * background and text colours. DescDialog gives the dialog its font in OnInitDialog before it
 * attaches the controls, and the bold-rule test expects each control's font to follow that weight.
 * The tests cover the text shown after a refresh, the font weight, the control's own messages, the
 * colours set at attach time, brush reuse, shortening text to fit, and the pixels that are
 * painted.
 */
#include <gtest/gtest.h>

#include <string>

#include "QN_TEKRA/controls/DescTextCtl.h"
#include "platform/drawing/cairodc.h"
#include "platform/window/headless.h"

namespace tekra {
namespace {

using namespace platform;

constexpr int kPlainId = 30;
constexpr int kEdgedId = 31;

class DescDialog : public Dialog {
  public:
    // Both children are declared before the dialog is created. Only the edged one gets
    // WS_EX_CLIENTEDGE, and the refresh test expects that control to pad its text with one space
    // on each side.
    explicit DescDialog(int weight = 400) : Dialog(901, "Description"), weight_(weight) {
        DeclareControl({kPlainId, ControlKind::Static, ""});
        ControlDeclaration edged{kEdgedId, ControlKind::Static, ""};
        edged.exStyle = WS_EX_CLIENTEDGE;
        DeclareControl(edged);
    }
    CDescTextCtl plain;
    CDescTextCtl edged;
    StringVar name;

  protected:
    // The font is sent to the dialog and the children are sized before Attach. The bold test
    // compares each control's font with this weight, and FitText and painting depend on these
    // widths.
    bool OnInitDialog() override {
        Font font = DialogFont();
        font.weight = weight_;
        font_ = CreateFontIndirect(font);
        SendMessage(WM_SETFONT, static_cast<WPARAM>(font_), 0);
        // The plain control is 100 by 16 and the edged one is 200 by 16. The paint test reads the
        // far corner of the edged control at (199, 15).
        GetDlgItem(kPlainId)->MoveWindow({10, 10, 110, 26});
        GetDlgItem(kEdgedId)->MoveWindow({10, 30, 210, 46});
        // Passing kNoColour for both colours leaves the plain control on the system button-face
        // and window-text colours, which AttachSkipsColoursOfMinusOne checks.
        plain.Attach(*this, kPlainId, nullptr, kNoColour, kNoColour);
        edged.Attach(*this, kEdgedId, &name, RGB(255, 255, 200), RGB(0, 0, 128));
        return Dialog::OnInitDialog();
    }
    // Frees the font made in OnInitDialog once the dialog goes away.
    void OnDestroy() override { DeleteObject(font_); }

  private:
    int weight_;
    HFONT font_ = 0;
};

class DescTextTest : public ::testing::Test {
  protected:
    // The headless window state is cleared before and after every test, so no windows carry over
    // from one test to the next.
    void SetUp() override { Headless().Clear(); }
    void TearDown() override { Headless().Clear(); }
};

TEST_F(DescTextTest, RefreshShowsTheFieldOrTheDefaultPaddedUnderAnEdge) {
    DescDialog dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.edged.SetDefaultText("No card");
    dialog.name = "VISA";
    // Sending kDescRefresh returns 0 and does what Refresh does: the bound "VISA" shows as " VISA
    // " under the edge, and the control is left invalid, waiting to be repainted.
    EXPECT_EQ(0, dialog.edged.SendMessage(kDescRefresh));
    EXPECT_EQ(" VISA ", dialog.edged.GetWindowText());
    EXPECT_TRUE(dialog.edged.IsInvalid());
    // When the bound value is empty, the control falls back to its default text, which is still
    // padded.
    dialog.name = "";
    dialog.edged.Refresh();
    EXPECT_EQ(" No card ", dialog.edged.GetWindowText());
    // The plain control has no bound variable, so it shows its default text, and with no edge
    // there is no padding.
    dialog.plain.SetDefaultText("Nothing bound");
    dialog.plain.Refresh();
    EXPECT_EQ("Nothing bound", dialog.plain.GetWindowText());
    dialog.DestroyWindow();

    // This control never gets a window, so Refresh changes nothing and its text stays empty.
    CDescTextCtl detached;
    detached.SetDefaultText("x");
    detached.Refresh();  // no window: nothing
    EXPECT_EQ("", detached.GetWindowText());
}

TEST_F(DescTextTest, BoldRuleFollowsTheDialogFont) {
    // For dialog weights 400 and 300 the control uses 700. For a dialog already at 700 it uses
    // 400. WM_GETFONT returns the same handle as GetTextFont.
    for (auto [dialogWeight, expected] :
         {std::pair{400, 700}, std::pair{300, 700}, std::pair{700, 400}}) {
        DescDialog dialog(dialogWeight);
        ASSERT_TRUE(dialog.Create());
        Font font;
        ASSERT_TRUE(GetFontDescription(dialog.plain.GetTextFont(), font));
        EXPECT_EQ(expected, font.weight) << dialogWeight;
        EXPECT_EQ(dialog.plain.GetTextFont(),
                  static_cast<HFONT>(dialog.plain.SendMessage(WM_GETFONT)));
        dialog.DestroyWindow();
    }
}

TEST_F(DescTextTest, OwnMessagesAnswerAsListed) {
    DescDialog dialog;
    ASSERT_TRUE(dialog.Create());
    CDescTextCtl& c = dialog.plain;
    const COLORREF text = c.GetTextColor();
    // kDescNothing returns 0 and leaves the text colour unchanged, while kDescQuery answers 1.
    EXPECT_EQ(0, c.SendMessage(kDescNothing));
    EXPECT_EQ(text, c.GetTextColor());
    EXPECT_EQ(1, c.SendMessage(kDescQuery));
    // The new text colour travels in wParam.
    EXPECT_EQ(0, c.SendMessage(kDescSetTextColor, RGB(1, 2, 3)));
    EXPECT_EQ(RGB(1, 2, 3), c.GetTextColor());
    CBrush brush(RGB(9, 8, 7));
    // The brush is passed by pointer in lParam. kDescSetBkBrush changes the background colour, and
    // kDescSetBkBrushToo changes the colour of the brush the control holds.
    EXPECT_EQ(0, c.SendMessage(kDescSetBkBrush, 0, reinterpret_cast<LPARAM>(&brush)));
    EXPECT_EQ(RGB(9, 8, 7), c.GetBkColor());
    CBrush other(RGB(4, 5, 6));
    c.SendMessage(kDescSetBkBrushToo, 0, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(RGB(4, 5, 6), c.GetBkBrush()->GetColor());
    dialog.DestroyWindow();
}

TEST_F(DescTextTest, AttachSkipsColoursOfMinusOne) {
    DescDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // Attaching with kNoColour keeps the system colours. Real colours set both the background
    // colour and the brush.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), dialog.plain.GetBkColor());
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), dialog.plain.GetTextColor());
    EXPECT_EQ(RGB(255, 255, 200), dialog.edged.GetBkColor());
    EXPECT_EQ(RGB(255, 255, 200), dialog.edged.GetBkBrush()->GetColor());
    EXPECT_EQ(RGB(0, 0, 128), dialog.edged.GetTextColor());
    EXPECT_EQ(RGB(0, 0, 128), dialog.edged.TextColour());  // as the record shows it
    dialog.DestroyWindow();
}

TEST_F(DescTextTest, EnsureBrushKeepsReplacesOrRemoves) {
    std::unique_ptr<CBrush> brush;
    // A null pointer gets a new brush. Asking again for the same colour keeps the same object. A
    // new colour gives a brush of that colour, and kNoColour removes the brush.
    EnsureBrush(brush, RGB(1, 1, 1));
    ASSERT_TRUE(brush);
    const CBrush* first = brush.get();
    EnsureBrush(brush, RGB(1, 1, 1));
    EXPECT_EQ(first, brush.get());
    EnsureBrush(brush, RGB(2, 2, 2));
    EXPECT_EQ(RGB(2, 2, 2), brush->GetColor());
    EnsureBrush(brush, kNoColour);
    EXPECT_FALSE(brush);
}

TEST_F(DescTextTest, FitTextShortensWithDotsOnlyWhenNeeded) {
    DescDialog dialog;
    ASSERT_TRUE(dialog.Create());
    std::string fits = "VISA";
    // The plain control is 100 pixels wide, so "VISA" fits unchanged. 200 W's are cut and end in
    // "...".
    dialog.plain.FitText(fits);
    EXPECT_EQ("VISA", fits);
    std::string longText(200, 'W');
    dialog.plain.FitText(longText);
    ASSERT_GE(longText.size(), 4u);
    EXPECT_LT(longText.size(), 200u);
    EXPECT_EQ("...", longText.substr(longText.size() - 3));
    // Moving the control so that left equals right gives it zero width, and FitText then leaves an
    // empty string.
    dialog.plain.MoveWindow({10, 10, 10, 26});
    std::string none = "VISA";
    dialog.plain.FitText(none);  // no width: nothing fits
    EXPECT_EQ("", none);
    dialog.DestroyWindow();
}

TEST_F(DescTextTest, PaintsInItsOwnColoursAndFont) {
    DescDialog dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.name = "MASTERCARD";
    dialog.edged.Refresh();
    dialog.edged.UpdateWindow();
    // The edged control paints into an ImageDC. Its corners (0,0) and (199,15) show the pale
    // yellow background, and more than 20 navy pixels show text drawn in the text colour.
    const auto* image = dynamic_cast<const ImageDC*>(dialog.edged.PaintSurface());
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(RGB(255, 255, 200), image->GetPixel(0, 0));
    EXPECT_EQ(RGB(255, 255, 200), image->GetPixel(199, 15));
    int ink = 0;
    for (int y = 0; y < image->Height(); ++y)
        for (int x = 0; x < image->Width(); ++x)
            ink += image->GetPixel(x, y) == RGB(0, 0, 128) ? 1 : 0;
    EXPECT_GT(ink, 20);
    dialog.DestroyWindow();
}

}  // namespace
}  // namespace tekra
