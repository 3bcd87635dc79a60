/*
 * Builds and drives a modeless progress popup. The constructor declares the text, bar and Cancel
 * children and creates them at placeholder sizes. Layout then measures them with the message font
 * and places them. SetRange stores the bounds that SetPos turns into the caption's percentage, and
 * StepIt advances from the stored position. Each operation checks IsWindow first, and the window
 * paints its own background on erase.
 */
#include "QN_TEKRA/cards/ProgressWnd.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/drawing/drawing.h"

namespace tekra {
namespace {

constexpr int kInitialWidth = 390;
constexpr int kInitialHeight = 130;
constexpr int kMargin = 10;
constexpr int kMeasureBottom = 120;

platform::ControlDeclaration Child(int id, platform::ControlKind kind, const char* text,
                                   unsigned windowStyle) {
    platform::ControlDeclaration declaration;
    declaration.id = id;
    declaration.kind = kind;
    declaration.caption = text;
    declaration.windowStyle = windowStyle;
    return declaration;
}

}  // namespace

// Example: position 150 in 100..300 gives (150 - 100) * 100 / 200 = 25. Position 350 gives 125,
// clamped to 100, and a position below lower goes negative and is clamped to 0.
int ProgressPercent(int position, int lower, int upper) {
    // An empty or reversed range would divide by zero or by a negative span.
    if (upper <= lower) return 0;
    // In 64 bits and from the lower end: a position near the top of a wide
    // range would overflow, and a range not starting at 0 would be off.
    const std::int64_t percent = (static_cast<std::int64_t>(position) - lower) * 100 /
                                 (static_cast<std::int64_t>(upper) - lower);
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

CProgressWnd::CProgressWnd(platform::Wnd* owner, const std::string& caption, int textLines,
                           int textWidth, bool smooth)
    : text_(Child(kIdcProgressText, platform::ControlKind::Static, "",
                  platform::WS_VISIBLE | platform::SS_NOPREFIX | platform::SS_LEFTNOWORDWRAP)),
      bar_(Child(kIdcProgressBar, platform::ControlKind::ProgressBar, "",
                 platform::WS_VISIBLE | (smooth ? platform::PBS_SMOOTH : 0u))),
      cancel_(Child(kIdcProgressCancel, platform::ControlKind::Button, "Cancel",
                    platform::WS_VISIBLE | platform::WS_TABSTOP)),
      caption_(caption) {
    // Cancel only raises the flag. The owner must poll Cancelled() between its steps, since
    // nothing here stops its work.
    MapCommand(kIdcProgressCancel, [this] { cancelled_ = 1; });
    // Layout runs only after a successful Create, because it moves the window and children that
    // Create makes.
    if (Create(owner, smooth)) Layout(textLines, textWidth);
}

CProgressWnd::~CProgressWnd() {
    // The window and its children go before the font handle they were given through WM_SETFONT is
    // deleted.
    DestroyForDestructor();
    if (font_ != 0) platform::DeleteObject(font_);
}

bool CProgressWnd::Create(platform::Wnd* owner, bool /*smooth: in the bar's declaration*/) {
    fontDescription_ = platform::NonClientMessageFont();
    font_ = platform::CreateFontIndirect(fontDescription_);
    platform::Wnd* ownerWindow = owner != nullptr ? owner : platform::ThreadMainWindow();
    if (!CreateWindow(caption_, ownerWindow)) return false;
    ModifyStyle(0, platform::WS_POPUP | platform::WS_CAPTION);
    ModifyStyleEx(0, platform::WS_EX_DLGMODALFRAME);
    MoveWindow({0, 0, kInitialWidth, kInitialHeight});
    const platform::Rect start{0, 0, 10, 10};
    for (platform::Control* child :
         {static_cast<platform::Control*>(&text_), static_cast<platform::Control*>(&bar_),
          static_cast<platform::Control*>(&cancel_)}) {
        if (!child->Create(*this)) return false;
        child->MoveWindow(start);
    }
    cancel_.SendMessage(platform::WM_SETFONT, font_, 1);
    text_.SendMessage(platform::WM_SETFONT, font_, 1);
    CenterWindow();
    Show();
    return true;
}

void CProgressWnd::Layout(int textLines, int textWidth) {
    const int edgeX = platform::GetSystemMetrics(platform::SM_CXEDGE);
    const int edgeY = platform::GetSystemMetrics(platform::SM_CYEDGE);
    auto dc = platform::CreateScreenDC(kInitialWidth, kInitialHeight);
    dc->SelectFont(fontDescription_);

    // The text: n lines of "M".
    std::string lines;
    // Example: textLines 3 gives "M\nM\nM", so the measured height is that of three lines of the
    // font.
    for (int i = 0; i < textLines; ++i) lines += i == 0 ? "M" : "\nM";
    platform::Rect textRect{kMargin, kMargin, textWidth - 2 * kMargin, kMeasureBottom};
    // With DT_CALCRECT, DrawText draws nothing and sets the rectangle's bottom to the measured
    // height. The width is then reset to the textWidth that was asked for.
    dc->DrawText(lines, textRect,
                 platform::DT_CALCRECT | platform::DT_NOCLIP | platform::DT_NOPREFIX);
    textRect.left = kMargin;
    textRect.right = kMargin + textWidth;

    // The button, right below the text; the bar to its left.
    const platform::Size extent = dc->GetTextExtent(" Cancel ");
    const int buttonWidth = extent.cx + 4 * edgeX;
    const int buttonHeight = extent.cy + 3 * edgeY;
    platform::Rect buttonRect;
    buttonRect.right = textRect.right;
    buttonRect.left = buttonRect.right - buttonWidth;
    // Example: a text rectangle from 10 to 42 and a button 23 high put the button at 52..75. The
    // client height below is then 32 + 23 + 30 = 85, which leaves a 10 margin under the button.
    buttonRect.top = textRect.bottom + kMargin;
    buttonRect.bottom = buttonRect.top + buttonHeight;
    // The bar runs from the text's left edge to one margin short of the button, inset by one edge
    // height at the top and bottom.
    platform::Rect barRect{textRect.left, buttonRect.top + edgeY, buttonRect.left - kMargin,
                           buttonRect.bottom - edgeY};

    // The client area around them; the window keeps its top-left corner
    // (the frame is the screen's, so the window is its client area here).
    const platform::Rect window = GetWindowRect();
    const int clientWidth = (textRect.right - textRect.left) + 2 * kMargin;
    const int clientHeight = (textRect.bottom - textRect.top) + buttonHeight + 3 * kMargin;
    MoveWindow({window.left, window.top, window.left + clientWidth, window.top + clientHeight});
    bar_.MoveWindow(barRect);
    cancel_.MoveWindow(buttonRect);
    text_.MoveWindow(textRect);
}

void CProgressWnd::SetRange(int lower, int upper, int step) {
    if (!IsWindow()) return;
    bar_.SetRange32(lower, upper);
    lower_ = lower;
    upper_ = upper;
    step_ = step;
    bar_.SetStep(step);
}

int CProgressWnd::SetPos(int position) {
    if (!IsWindow()) return position_;
    position_ = position;
    const int percent = ProgressPercent(position, lower_, upper_);
    // percentShown_ starts at 0, so positions that stay at 0% never rewrite the caption. Only a
    // change of whole percent does.
    if (percent != percentShown_) {
        percentShown_ = percent;
        char caption[kProgressTextBuffer];
        // The combined text is cut to 511 characters, so a very long caption loses its percentage
        // suffix.
        std::snprintf(caption, sizeof caption, "%s [%d%%]", caption_.c_str(), percent);
        SetWindowText(caption);
    }
    return bar_.SetPos(position);
}

int CProgressWnd::StepIt() {
    if (!IsWindow()) return position_;
    // Steps from the stored position rather than the bar's. Past upper the caption stays at 100%,
    // because ProgressPercent clamps.
    return SetPos(position_ + step_);
}

void CProgressWnd::SetText(const char* format, ...) {
    if (!IsWindow()) return;
    char buffer[kProgressTextBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    text_.SetWindowText(buffer);
}

void CProgressWnd::Show() {
    if (!IsWindow() || IsWindowVisible()) return;
    ModifyStyle(0, platform::WS_VISIBLE);
    ShowWindow(platform::SW_SHOWNA);
    RedrawWindow(platform::RDW_FRAME | platform::RDW_ERASE | platform::RDW_INVALIDATE);
}

platform::LRESULT CProgressWnd::WindowProc(unsigned message, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
    // wParam carries the device context of the erase. Returning 1 marks the background as done,
    // and a zero wParam falls through to the default handling.
    if (message == platform::WM_ERASEBKGND && wParam != 0) {
        // The button face over the whole client area (PatBlt with PATCOPY).
        auto* dc = reinterpret_cast<platform::DC*>(wParam);
        dc->FillSolidRect(GetClientRect(), platform::GetSysColor(platform::COLOR_BTNFACE));
        return 1;
    }
    return platform::Wnd::WindowProc(message, wParam, lParam);
}

}  // namespace tekra
