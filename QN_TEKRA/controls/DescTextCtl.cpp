/*
 * Implements the description static of the card dialogs. `Attach` takes over a dialog item, builds
 * a bold-or-normal variant of the parent's font and binds a field; `Refresh` copies the field's
 * text, or the default text, into the window; `CtlColor` and `OnPaint` draw it with the stored
 * colours and brush. Each colour change also passes both colours to `SetColours`, and the own
 * messages in `WindowProc` reach the same setters. The control owns `TextFont` and deletes it when
 * it is replaced or the control is destroyed.
 */
#include "QN_TEKRA/controls/DescTextCtl.h"

#include <algorithm>

#include "platform/window/window.h"

namespace tekra {

void EnsureBrush(std::unique_ptr<CBrush>& brush, platform::COLORREF colour) {
    if (colour == kNoColour) {
        brush.reset();
        return;
    }
    // Keeping a brush of the same colour leaves the object, and so the pointer `CtlColor` hands
    // out, unchanged.
    if (brush && brush->GetColor() == colour) return;
    brush = std::make_unique<CBrush>(colour);
}

CDescTextCtl::CDescTextCtl()
    : platform::Static(platform::ControlDeclaration{0, platform::ControlKind::Static, ""}),
      BkColor(platform::GetSysColor(platform::COLOR_BTNFACE)),
      TextColor(platform::GetSysColor(platform::COLOR_WINDOWTEXT)),
      BkBrush(std::make_unique<CBrush>(BkColor)) {
    SetColours(TextColor, BkColor);
}

CDescTextCtl::~CDescTextCtl() {
    DestroyForDestructor();
    // `TextFont` belongs to the control once `CreateTextFont` or `SetTextFont` has set it.
    if (TextFont) platform::DeleteObject(TextFont);
}

CDescTextCtl* CDescTextCtl::Attach(platform::Dialog& parent, int id, StringVar* field,
                                   platform::COLORREF background, platform::COLORREF text) {
    parent.SubclassDlgItem(id, *this);
    platform::Font font = platform::DialogFont();
    platform::GetFontDescription(
        static_cast<platform::HFONT>(parent.SendMessage(platform::WM_GETFONT)), font);
    // Weight 400 or 300 gives 700 (bold); 700 gives 400.
    font.weight = font.weight <= 400 ? 700 : 400;
    CreateTextFont(font);
    BoundField = field;
    // Skipping kNoColour keeps the system colours set by the constructor.
    if (background != kNoColour) SetBkColor(background);
    if (text != kNoColour) SetTextColor(text);
    return this;
}

void CDescTextCtl::SetTextColor(platform::COLORREF colour) {
    TextColor = colour;
    SetColours(TextColor, BkColor);
}

void CDescTextCtl::SetBkColor(platform::COLORREF colour) {
    // With kNoColour the brush is removed, so `CtlColor` returns null and `OnPaint` leaves the
    // background unfilled.
    EnsureBrush(BkBrush, colour);
    BkColor = colour;
    SetColours(TextColor, BkColor);
}

void CDescTextCtl::Refresh() {
    if (!IsWindow()) return;
    std::string text = BoundField ? BoundField->ToStd() : std::string();
    if (text.empty()) text = DefaultText;
    if (GetExStyle() & (platform::WS_EX_STATICEDGE | platform::WS_EX_CLIENTEDGE))
        text = " " + text + " ";
    SetWindowText(text);
    Invalidate(true);
}

void CDescTextCtl::CreateTextFont(const platform::Font& description) {
    if (TextFont) platform::DeleteObject(TextFont);
    TextFont = platform::CreateFontIndirect(description);
    SendMessage(platform::WM_SETFONT, static_cast<platform::WPARAM>(TextFont), 1);
}

void CDescTextCtl::SetTextFont(platform::HFONT font) {
    // Passing the font already held does not delete it.
    if (TextFont && TextFont != font) platform::DeleteObject(TextFont);
    TextFont = font;
    SendMessage(platform::WM_SETFONT, static_cast<platform::WPARAM>(TextFont), 1);
}

void CDescTextCtl::FitText(std::string& text) const {
    const platform::Rect rect = GetWindowRect();
    if (rect.Width() <= 0) {
        text.clear();
        return;
    }
    std::unique_ptr<platform::DC> dc = platform::CreateScreenDC(1, 1);
    platform::Font font = platform::DialogFont();
    platform::GetFontDescription(TextFont, font);
    dc->SelectFont(font);
    platform::Size extent = dc->GetTextExtent(text);
    // At least one line's height is available, so a control lower than the font still keeps one
    // line.
    const int available = std::max(rect.Height(), extent.cy);
    bool removed = false;
    while (!text.empty()) {
        // This is rounded-up division: a text 250 wide in a control 100 wide needs 3 lines. At
        // height 40 with line height 13, 40/3 = 13 fits. At height 30, 10 < 13, so a character is
        // dropped.
        const int lines = std::max(1, (extent.cx + rect.Width() - 1) / rect.Width());
        if (available / lines >= extent.cy) break;
        text.pop_back();
        removed = true;
        extent = dc->GetTextExtent(text);
    }
    if (removed) {
        // One more character makes room for the ellipsis; if nothing is left, the result is just
        // "...".
        if (!text.empty()) text.pop_back();
        text += "...";
    }
}

const CBrush* CDescTextCtl::CtlColor(platform::DC& dc) {
    dc.SetTextColor(TextColor);
    dc.SetBkColor(BkColor);
    dc.SetBkMode(platform::TRANSPARENT);
    return BkBrush.get();
}

void CDescTextCtl::OnPaint(platform::DC& dc) {
    const platform::Rect client = GetClientRect();
    if (const CBrush* brush = CtlColor(dc)) dc.FillSolidRect(client, brush->GetColor());
    dc.SetTextColor(TextColor);
    platform::Font font = platform::DialogFont();
    platform::GetFontDescription(TextFont, font);
    const platform::Font old = dc.SelectFont(font);
    platform::Rect area = client;
    dc.DrawText(GetWindowText(), area, platform::DT_LEFT | platform::DT_WORDBREAK);
    dc.SelectFont(old);
}

platform::LRESULT CDescTextCtl::WindowProc(unsigned message, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
    switch (message) {
        case kDescRefresh:
            Refresh();
            return 0;
        case kDescNothing:
            return 0;
        case kDescSetTextColor:
            SetTextColor(static_cast<platform::COLORREF>(wParam));
            return 0;
        case kDescSetBkBrush:
        case kDescSetBkBrushToo:
            // A null pointer is ignored. Only the colour is read, and `SetBkColor` makes a brush
            // of its own.
            if (const auto* brush = reinterpret_cast<const CBrush*>(lParam))
                SetBkColor(brush->GetColor());
            return 0;
        case kDescQuery:
            return 1;
        default:
            return platform::Static::WindowProc(message, wParam, lParam);
    }
}

}  // namespace tekra
