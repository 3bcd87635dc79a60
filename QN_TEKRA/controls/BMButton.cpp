/*
 * Implements an owner-drawn push button that paints either a sprite face chosen by its visual
 * state (rest, hover or down) or a classic 3D frame with glyph and caption, and reports clicks as
 * WM_COMMAND to a notify window. WindowProc turns mouse, key, focus and timer messages into
 * VisualState, MouseDown and Checked, which OnPaint and DrawClassic read. While the cursor is over
 * the button or a press is in progress, a polling timer feeds synthetic mouse messages back
 * through WindowProc, so leaving the button or releasing the mouse elsewhere is still seen. The
 * file also builds BMP faces for captions, registers a hand cursor once, keeps a tooltip's
 * activation and z-order, and fits a scaled down-arrow button into an edit's right edge.
 */
#include "QN_TEKRA/controls/BMButton.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "QN_TEKRA/data/Resources.h"
#include "QN_TEKRA/data/String.h"
#include "platform/drawing/bitmap.h"
#include "platform/os/debugout.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"

namespace tekra {

using platform::COLORREF;
using platform::DC;
using platform::LPARAM;
using platform::LRESULT;
using platform::Point;
using platform::Rect;
using platform::RGB;
using platform::WPARAM;

namespace {

// Used for the dark outer pixels of the raised, sunken and down frames and as the focus frame
// colour.
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The library's hand cursor: a 16 by 16 picture of our own (a pointing
// finger made of a column and a block), stored as a BMP.
std::vector<unsigned char> HandCursorBytes() {
    // A 1-bit picture: index 0 of the colour table is black and index 1 is white. Every pixel
    // starts white, then a black column at x = 5 (rows 1 to 7) and a black block (x 3 to 11, rows
    // 8 to 14) are drawn over it.
    platform::Bitmap hand;
    hand.Create(16, 16, 1);
    hand.ColourTable() = {RGB(0, 0, 0), RGB(255, 255, 255)};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) hand.SetRawPixel(x, y, 1);
    for (int y = 1; y < 8; ++y) hand.SetRawPixel(5, y, 0);
    for (int y = 8; y < 15; ++y)
        for (int x = 3; x < 12; ++x) hand.SetRawPixel(x, y, 0);
    // The encoder's bytes are copied element by element into the vector type this function
    // returns.
    std::vector<std::uint8_t> bytes = platform::EncodeBmp(hand);
    return {bytes.begin(), bytes.end()};
}

// Shrinks a rectangle by `by` on every side, e.g. {0,0,20,10} by 1 gives {1,1,19,9}; a negative
// `by` grows it.
Rect Deflated(Rect r, int by) {
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// A one-pixel outline of `r` (right and bottom edges excluded).
void Frame(DC& dc, const Rect& r, COLORREF colour) {
    // An empty or inverted rectangle draws nothing; otherwise four one-pixel strips are filled,
    // the right and bottom ones at right - 1 and bottom - 1 so the outline stays inside the
    // half-open rectangle.
    if (r.Width() <= 0 || r.Height() <= 0) return;
    dc.FillSolidRect({r.left, r.top, r.right, r.top + 1}, colour);
    dc.FillSolidRect({r.left, r.bottom - 1, r.right, r.bottom}, colour);
    dc.FillSolidRect({r.left, r.top, r.left + 1, r.bottom}, colour);
    dc.FillSolidRect({r.right - 1, r.top, r.right, r.bottom}, colour);
}

// The top and left strips stop one pixel short of the far corner, and the bottom-right strips are
// drawn afterwards over the full length, so both far corners take the bottom-right colour. For
// {0,0,10,10} the top strip covers x 0 to 8 and the right strip covers x 9 over all ten rows.
void Draw3dRect(DC& dc, const Rect& r, COLORREF topLeft, COLORREF bottomRight) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    dc.FillSolidRect({r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    dc.FillSolidRect({r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    dc.FillSolidRect({r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    dc.FillSolidRect({r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
}

// The raised and sunken edges of the desktop's 3D controls: two rings.
void RaisedEdge(DC& dc, const Rect& r) {
    // Outer ring is highlight over black; the inner ring, one pixel in, is highlight over shadow,
    // giving a two-pixel raised border.
    Draw3dRect(dc, r, platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT), kBlack);
    Draw3dRect(dc, Deflated(r, 1), platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT),
               platform::GetSysColor(platform::COLOR_BTNSHADOW));
}

void SunkenEdge(DC& dc, const Rect& r) {
    // The colours of the raised edge reversed: shadow and black on the top-left rings, highlight
    // and button face on the bottom-right ones.
    Draw3dRect(dc, r, platform::GetSysColor(platform::COLOR_BTNSHADOW),
               platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT));
    Draw3dRect(dc, Deflated(r, 1), kBlack, platform::GetSysColor(platform::COLOR_BTNFACE));
}

// The down frame: a black rectangle, the button shadow one pixel inside.
void DownFrame(DC& dc, const Rect& r) {
    // Drawn for a pressed classic or flat button in place of the raised edge.
    Frame(dc, r, kBlack);
    Frame(dc, Deflated(r, 1), platform::GetSysColor(platform::COLOR_BTNSHADOW));
}

bool IsLetterOrDigit(char c) {
    // The cast keeps characters above 127 from reaching isalnum as negative values, which the C
    // library does not accept.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Draws `text` in `r`, embossed when `disabled`: the highlight first, then
// the shadow one pixel up and to the left.
void DrawCaptionText(DC& dc, const std::string& text, Rect r, unsigned format, bool disabled,
                     COLORREF colour) {
    // The `colour` argument is only used for the enabled case; the disabled look always uses the
    // system highlight and shadow colours.
    if (!disabled) {
        dc.SetTextColor(colour);
        dc.DrawText(text, r, format);
        return;
    }
    dc.SetTextColor(platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT));
    Rect first = r;
    dc.DrawText(text, first, format);
    dc.SetTextColor(platform::GetSysColor(platform::COLOR_BTNSHADOW));
    // Because the shadow is drawn last, it sits on top of the highlight and only a one-pixel
    // highlight fringe shows at the bottom-right of each stroke.
    Rect second{r.left - 1, r.top - 1, r.right - 1, r.bottom - 1};
    dc.DrawText(text, second, format);
}

}  // namespace

// Builds a face bitmap sized to the caption and returns it encoded as BMP bytes; the caption text
// itself is not drawn into the picture.
std::vector<unsigned char> CaptionFaceBytes(const std::string& caption, FaceState state,
                                            COLORREF accent) {
    // A 1x1 screen DC is enough here, since it is only used to measure text in the dialog font.
    auto dc = platform::CreateScreenDC(1, 1);
    dc->SelectFont(platform::DialogFont());
    std::string plain;
    // Every '&' is dropped except a final one, so "&Close" is measured as "Close" and "A&&B" as
    // "AB"; the caption is measured as it would look with mnemonic marks removed.
    for (std::size_t i = 0; i < caption.size(); ++i)
        if (caption[i] != '&' || i + 1 == caption.size()) plain += caption[i];
    // An empty caption is measured as "M" so the face still gets a text-height body.
    const platform::Size extent = dc->GetTextExtent(plain.empty() ? std::string("M") : plain);
    // Width is the text width plus 36 and height the text height plus 14, with a floor of 72 by
    // 28; text 40 wide and 13 high gives 76 by 28.
    const int width = std::max(extent.cx + 36, 72);
    const int height = std::max(extent.cy + 14, 28);
    const COLORREF ring = RGB(255, 0, 255);
    const COLORREF light = RGB(255, 255, 255);
    const COLORREF dark = RGB(96, 96, 96);
    COLORREF fill = RGB(224, 224, 224);
    if (state == FaceState::Hover) fill = RGB(240, 240, 240);
    if (state == FaceState::Pressed) fill = RGB(200, 200, 200);
    if (state == FaceState::Disabled) fill = RGB(216, 216, 216);
    // Only the pressed face swaps the bevel colours, making it look pushed in.
    const bool sunken = state == FaceState::Pressed;
    platform::Bitmap face;
    face.Create(width, height, 24);
    // Each pixel's colour is settled by later rules overriding earlier ones: fill, then the accent
    // bar, then the bevel on row/column 1 and width-2/height-2 (bottom-right beats top-left where
    // they meet), then the grey disabled bevel, and last the outer ring, which always wins on the
    // border.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            COLORREF colour = fill;
            const bool outer = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const bool topLeft = x == 1 || y == 1;
            const bool bottomRight = x == width - 2 || y == height - 2;
            // A four-pixel-wide bar at x 4 to 7, from y 4 to height - 5, in the accent colour, or
            // grey on the disabled face.
            if (x >= 4 && x < 8 && y >= 4 && y < height - 4)
                colour = state == FaceState::Disabled ? RGB(176, 176, 176) : accent;
            if (topLeft) colour = sunken ? dark : light;
            if (bottomRight) colour = sunken ? light : dark;
            if (state == FaceState::Disabled && (topLeft || bottomRight))
                colour = RGB(168, 168, 168);
            if (outer) colour = ring;
            face.SetRawPixel(x, y, face.ValueOf(colour));
        }
    }
    const std::vector<std::uint8_t> bytes = platform::EncodeBmp(face);
    return {bytes.begin(), bytes.end()};
}

// The hand cursor is registered with the library resources at most once per process, even though
// WM_SETCURSOR calls this on every cursor check over a hand-cursor button.
void AddControlResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        LibraryResources().AddResource(ResourceType::GroupCursor, kHandCursorId, HandCursorBytes());
    });
}

// --- HXActiveToolTipCtrl ---

bool HXActiveToolTipCtrl::Create(platform::Wnd& window, unsigned style) {
    // The owner handle is recorded before the base creates the tooltip window.
    OwnerWnd = window.GetSafeHwnd();
    return platform::ToolTipCtrl::Create(window, style);
}

void HXActiveToolTipCtrl::Activate(bool active) {
    // Active remembers the last requested state as 0 or 1 so WindowProc can restore it.
    Active = active ? 1 : 0;
    platform::ToolTipCtrl::Activate(active);
}

LRESULT HXActiveToolTipCtrl::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    // When the floating-status enable message arrives and Activate last asked for an active tip,
    // TTM_ACTIVATE(1) is sent before the base processes the message.
    if (message == platform::WM_FLOATSTATUS && (wParam & platform::FS_ENABLE) && Active)
        SendMessage(platform::TTM_ACTIVATE, 1, 0);
    const LRESULT result = platform::ToolTipCtrl::WindowProc(message, wParam, lParam);
    // After the base has handled the position change, a tip that is being shown is raised to the
    // top of the z-order; a null WINDOWPOS pointer is skipped.
    if (message == platform::WM_WINDOWPOSCHANGED) {
        const auto* position = reinterpret_cast<const platform::WINDOWPOS*>(lParam);
        if (position && (position->flags & platform::SWP_SHOWWINDOW)) BringToTop();
    }
    return result;
}

// --- CBMButton ---

CBMButton::CBMButton()
    : platform::Button(platform::ControlDeclaration{0, platform::ControlKind::Button, ""}),
      FaceColor(platform::GetSysColor(platform::COLOR_BTNFACE)),
      HoverFaceColor(FaceColor),
      TextColor(platform::GetSysColor(platform::COLOR_BTNTEXT)),
      FrameColor(platform::GetSysColor(platform::COLOR_BTNFACE)),
      HoverFrameColor(platform::GetSysColor(platform::COLOR_BTNFACE)),
      HighlightColor(platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT)),
      ShadowColor(platform::GetSysColor(platform::COLOR_BTNSHADOW)) {
    // HoverFaceColor was first set to FaceColor only as a starting value; here it is replaced by a
    // lighter shade derived from the face colour.
    ComputeHoverFaceColor();
}

CBMButton::~CBMButton() {
    DestroyForDestructor();
}

// AttachSteps runs only after a successful subclass, because it reads the parent's font and may
// take the parent as notify window.
bool CBMButton::SubclassDlgItem(int id, platform::Dialog& parent) {
    if (!parent.SubclassDlgItem(id, *this)) return false;
    AttachSteps();
    return true;
}

// Only handles already wrapped by a platform::Control can be taken over; a child of a
// platform::Dialog goes through the dialog subclass path by its control ID, any other control
// through SubclassControl.
bool CBMButton::SubclassWindow(platform::HWND hwnd) {
    auto* existing = dynamic_cast<platform::Control*>(platform::Wnd::FromHandle(hwnd));
    if (!existing) return false;
    if (auto* dialog = dynamic_cast<platform::Dialog*>(existing->GetParent()))
        return SubclassDlgItem(existing->GetDlgCtrlID(), *dialog);
    if (!SubclassControl(*existing)) return false;
    AttachSteps();
    return true;
}

// The declaration is set and the window moved before Control::Create, and the button is always
// visible and never a tab stop whatever `style` says; AttachSteps then runs from the WM_CREATE
// handler.
bool CBMButton::Create(const std::string& caption, unsigned style, const Rect& rect,
                       platform::Wnd& parent, int id) {
    platform::ControlDeclaration declaration{id, platform::ControlKind::Button, caption};
    declaration.windowStyle = style | platform::WS_VISIBLE;
    declaration.tabStop = false;
    SetDeclaration(declaration);
    MoveWindow(rect);
    return Control::Create(parent);
}

// Called once the window exists; it takes the parent's current font, clips sibling windows and
// resets the visual state (down for a checked toggle) and the mouse flag.
void CBMButton::AttachSteps() {
    if (platform::Wnd* parent = GetParent())
        Font = static_cast<platform::HFONT>(parent->SendMessage(platform::WM_GETFONT));
    ModifyStyle(0, platform::WS_CLIPSIBLINGS);
    VisualState = RestState();
    MouseDown = false;
    // A notify window set before attaching is kept; only an unset one defaults to the parent.
    if (NotifyWnd == 0 && GetParent()) NotifyWnd = GetParent()->GetSafeHwnd();
}

void CBMButton::Repaint() {
    // Invalidates without erasing, matching WM_ERASEBKGND below; before the window exists the
    // setters that call this simply store values.
    if (IsWindow()) Invalidate(false);
}

int CBMButton::RestState() const {
    // A checked toggle rests pressed, so for it kDown is the resting state.
    return Checked && Toggle ? kDown : kRest;
}

bool CBMButton::AtRest() const {
    // True for plain rest, or for kDown only when that is a checked toggle's rest, so an actual
    // press never counts as at rest.
    return VisualState == kRest || (VisualState == kDown && Checked && Toggle);
}

void CBMButton::StartHoverTimer() {
    // HoverTimer is zero when no timer runs, so at most one hover timer exists; NoHoverTracking
    // turns hover polling off entirely.
    if (HoverTimer != 0 || NoHoverTracking) return;
    HoverTimer = SetTimer(kHoverTimerId, kHoverTimerMs);
}

void CBMButton::StopHoverTimer() {
    if (HoverTimer != 0) KillTimer(HoverTimer);
    HoverTimer = 0;
    // With the last position set to (-100, -100), the next PollCursor sends a WM_MOUSEMOVE unless
    // the cursor sits exactly at that point, so the state is re-derived right away.
    LastCursorX = LastCursorY = -100;
}

// Runs on each hover-timer tick. It sends a WM_MOUSEMOVE only when the client-space cursor
// position changed, which lets OnMouseMove see the cursor leave.
void CBMButton::PollCursor() {
    if (!IsWindow()) return;
    const Point at = ScreenToClient(platform::GetCursorPos());
    if (at.x != LastCursorX || at.y != LastCursorY) {
        LastCursorX = at.x;
        LastCursorY = at.y;
        SendMessage(platform::WM_MOUSEMOVE, 0, platform::MAKELPARAM(at.x, at.y));
    }
    // If a press is recorded but the physical left button is up (released somewhere else), a
    // WM_LBUTTONUP at the last position is sent so the press is ended through the normal handler.
    if (MouseDown && !platform::IsLeftButtonDown())
        SendMessage(platform::WM_LBUTTONUP, 0, platform::MAKELPARAM(LastCursorX, LastCursorY));
}

void CBMButton::OnMouseMove(Point client) {
    // The window under the cursor decides hover, so a window covering the button counts as outside
    // even inside the client rectangle.
    const platform::HWND under = platform::WindowFromPoint(ClientToScreen(client));
    if (under == GetSafeHwnd()) {
        StartHoverTimer();
        // Entering from rest shows hover, or the pressed look when the press started on this
        // button and the cursor comes back.
        if (AtRest()) {
            VisualState = MouseDown ? kDown : kHover;
            Repaint();
        }
    } else {
        // While the button is held the timer keeps running after the cursor leaves, so PollCursor
        // can still catch the release outside; it only stops when nothing is held.
        if (MouseDown) {
            if (!AtRest()) Repaint();
        } else {
            StopHoverTimer();
            if (!AtRest()) Repaint();
        }
        VisualState = RestState();
    }
    // Paints the pending invalidation at once so hover changes show without waiting for the
    // message queue.
    if (!NoHoverTracking) UpdateWindow();
}

// Nothing is sent without a notify window; WM_DESTROY clears it so no notification leaves a dying
// button.
void CBMButton::Notify(int code, bool post) {
    if (NotifyWnd == 0) return;
    // The control ID goes in the low word and the notification code in the high word, with the
    // button's handle as lParam; e.g. ID 1 with BN_CLICKED gives low word 1, high word BN_CLICKED.
    const WPARAM wParam =
        platform::MAKEWPARAM(static_cast<unsigned>(GetDlgCtrlID()), static_cast<unsigned>(code));
    const LPARAM lParam = static_cast<LPARAM>(GetSafeHwnd());
    if (post)
        platform::PostMessage(NotifyWnd, platform::WM_COMMAND, wParam, lParam);
    else
        platform::SendMessage(NotifyWnd, platform::WM_COMMAND, wParam, lParam);
}

void CBMButton::OnClicked() {
    // A toggle flips Checked before notifying, so the receiver sees the new check state.
    if (Toggle) {
        Checked = !Checked;
        Repaint();
    }
    // Posted, so the receiver runs after the button has finished handling the current mouse or key
    // message.
    Notify(platform::BN_CLICKED, true);
}

// Finds the dialog's current default button: null when there is no parent, when DM_GETDEFID's high
// word is not DC_HASDEFID, or when no direct child has that ID.
platform::Control* CBMButton::ParentDefaultButton() const {
    platform::Wnd* parent = GetParent();
    if (!parent) return nullptr;
    const LRESULT answer = parent->SendMessage(platform::DM_GETDEFID);
    if (platform::HIWORD(static_cast<WPARAM>(answer)) != platform::DC_HASDEFID) return nullptr;
    const int id = static_cast<int>(platform::LOWORD(static_cast<WPARAM>(answer)));
    for (platform::Wnd* child : parent->Children()) {
        auto* control = dynamic_cast<platform::Control*>(child);
        if (control && control->IsChild() && control->GetDlgCtrlID() == id) return control;
    }
    return nullptr;
}

// Clicks through real input rather than by calling OnClicked: the cursor moves to the client
// centre and a left press and release are injected, so the usual WM_LBUTTONDOWN/UP path sets the
// state and sends the notification.
bool CBMButton::Click() {
    if (!IsUsable()) return false;
    const Rect client = GetClientRect();
    const Point before = platform::GetCursorPos();
    platform::MoveMouseTo(ClientToScreen({client.Width() / 2, client.Height() / 2}));
    platform::PressLeftButton();
    platform::ReleaseLeftButton();
    // The mouse goes back where it was, so the hover timer stops at its
    // next fall and an idle user can close the dialog.
    platform::MoveMouseTo(before);
    return true;
}

void CBMButton::SetWindowText(const std::string& text) {
    // The caption is drawn by this class, so a text change needs a repaint.
    platform::Button::SetWindowText(text);
    Repaint();
}

LRESULT CBMButton::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    using namespace platform;
    // Mouse messages from move through middle-button-up, except the two double-click messages, are
    // passed to the tooltip so it can show and hide its tip.
    if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP && message != WM_LBUTTONDBLCLK &&
        message != WM_RBUTTONDBLCLK && ToolTip.IsWindow())
        ToolTip.RelayEvent(Message{GetSafeHwnd(), message, wParam, lParam});
    // Meaningful only for mouse messages, whose lParam carries client coordinates; `inside` uses
    // the half-open client rectangle.
    const Point at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const Rect client = GetClientRect();
    const bool inside = at.x >= 0 && at.y >= 0 && at.x < client.right && at.y < client.bottom;
    switch (message) {
        case WM_PAINT:
            return Button::WindowProc(message, wParam, lParam);
        case WM_ERASEBKGND:
            // Reports the background as erased so it is not cleared before painting, since
            // painting fills the client itself.
            return 1;
        case WM_CREATE:
            // A -1 from the base cancels creation; otherwise AttachSteps runs for buttons made
            // with Create.
            if (Button::WindowProc(message, wParam, lParam) == -1) return -1;
            AttachSteps();
            return 0;
        case WM_GETFONT:
            // The button keeps its own font handle, which DrawCaption reads to build the caption
            // font.
            return static_cast<LRESULT>(Font);
        case WM_SETFONT:
            Font = static_cast<HFONT>(wParam);
            Button::WindowProc(message, wParam, lParam);
            return 0;
        case WM_ENABLE:
            // Enabling or disabling drops any hover or pressed look back to the rest state.
            VisualState = RestState();
            Repaint();
            return Button::WindowProc(message, wParam, lParam);
        case BM_SETSTATE:
            // Each BM_SETSTATE with a nonzero state flips a toggle's check.
            if (Toggle && wParam != 0) {
                Checked = !Checked;
                Repaint();
            }
            return Button::WindowProc(message, wParam, lParam);
        case WM_GETDLGCODE:
            // Always answers as a button and default push button; WM_KILLFOCUS below uses the
            // DLGC_BUTTON bit of the next window's answer.
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case WM_LBUTTONDOWN:
            // CDownArrowButton turns focus-on-click off so the edit it sits in keeps the focus.
            if (FocusOnClick) SetFocus();
            // Only a press inside the client starts a press; the hover timer is started so a
            // release outside is still noticed.
            if (inside) {
                MouseDown = true;
                StartHoverTimer();
                VisualState = kDown;
                Repaint();
            }
            UpdateWindow();
            return Button::WindowProc(message, wParam, lParam);
        case WM_LBUTTONUP:
            // A release inside shows hover and clicks only if the press also began on this button;
            // a release outside just returns to rest.
            if (inside) {
                VisualState = kHover;
                Repaint();
                if (MouseDown) OnClicked();
            } else {
                StopHoverTimer();
                VisualState = RestState();
                Repaint();
            }
            MouseDown = false;
            UpdateWindow();
            return Button::WindowProc(message, wParam, lParam);
        case WM_MOUSEMOVE:
            OnMouseMove(at);
            return Button::WindowProc(message, wParam, lParam);
        case WM_TIMER:
            // Only the hover timer is consumed here; other timer IDs reach the base.
            if (wParam == kHoverTimerId) {
                PollCursor();
                return 0;
            }
            return Button::WindowProc(message, wParam, lParam);
        case WM_KEYDOWN:
            // Space shows the pressed look unless the mouse is already holding the button; the
            // click waits for the key release. The key is consumed rather than passed to the base.
            if (wParam == VK_SPACE && !MouseDown) {
                VisualState = kDown;
                Repaint();
            } else if (wParam == VK_TAB && GetParent()) {
                GetParent()->SendMessage(WM_KEYDOWN, wParam, lParam);
            }
            return 0;
        case WM_KEYUP:
            // Clicks only when the pressed look came from the space key (the mouse is up and the
            // button is in kDown).
            if (wParam == VK_SPACE && !MouseDown && VisualState == kDown) {
                StopHoverTimer();
                VisualState = RestState();
                Repaint();
                OnClicked();
                // Since StopHoverTimer reset the last position, this poll sends a fresh
                // WM_MOUSEMOVE and restores hover if the cursor is over the button.
                PollCursor();
            } else if (wParam == VK_TAB && GetParent()) {
                GetParent()->SendMessage(WM_KEYDOWN, wParam, lParam);
            }
            return 0;
        case WM_CHAR:
            // A tab character is turned into a VK_TAB key-down to the parent instead of reaching
            // the base button.
            if (wParam == '\t' && GetParent()) {
                GetParent()->SendMessage(WM_KEYDOWN, VK_TAB, lParam);
                return 0;
            }
            return Button::WindowProc(message, wParam, lParam);
        case WM_SETFOCUS: {
            Button::WindowProc(message, wParam, lParam);
            // The focused button takes the default-push style and removes it from the dialog's
            // default button, so only one button shows the default frame.
            ModifyStyle(0, BS_DEFPUSHBUTTON);
            Repaint();
            if (Control* defaultButton = ParentDefaultButton();
                defaultButton && defaultButton != this) {
                defaultButton->ModifyStyle(BS_DEFPUSHBUTTON, 0);
                defaultButton->Invalidate(false);
            }
            // BN_SETFOCUS is posted only when NotifyFocus is set.
            if (NotifyFocus) Notify(BN_SETFOCUS, true);
            return 0;
        }
        case WM_KILLFOCUS: {
            Button::WindowProc(message, wParam, lParam);
            // The button gives up the default style, and the dialog's default button gets it back
            // only when focus goes to a window that does not answer WM_GETDLGCODE with
            // DLGC_BUTTON.
            ModifyStyle(BS_DEFPUSHBUTTON, 0);
            Repaint();
            Wnd* next = Wnd::FromHandle(static_cast<HWND>(wParam));
            const bool nextIsButton = next && (next->SendMessage(WM_GETDLGCODE) & DLGC_BUTTON) != 0;
            if (!nextIsButton) {
                if (Control* defaultButton = ParentDefaultButton()) {
                    defaultButton->ModifyStyle(0, BS_DEFPUSHBUTTON);
                    defaultButton->Invalidate(false);
                }
            }
            // BN_KILLFOCUS is sent synchronously and regardless of NotifyFocus.
            Notify(BN_KILLFOCUS, false);
            VisualState = RestState();
            StopHoverTimer();
            // Leaving focus stops hover polling, then one poll re-derives hover from where the
            // cursor now is.
            PollCursor();
            return 0;
        }
        case WM_SETCURSOR: {
            const Point cursor = ScreenToClient(GetCursorPos());
            // The hand cursor is used only when HandCursor is set and the cursor is inside the
            // client; otherwise, or when the loader returns 0, the base picks the cursor.
            if (HandCursor && cursor.x >= 0 && cursor.y >= 0 && cursor.x < client.right &&
                cursor.y < client.bottom) {
                AddControlResources();
                const ResourceData* shape = nullptr;
                CursorLoader loader(shape, "", kHandCursorId);
                if (RunLoader(loader) != 0) {
                    platform::SetCursor(kHandCursorId);
                    return 1;
                }
            }
            return Button::WindowProc(message, wParam, lParam);
        }
        case WM_DESTROY: {
            // The timer is killed while the window still exists, and the notify window cleared
            // before base processing so no notification follows destruction; the tooltip is closed
            // last.
            StopHoverTimer();
            NotifyWnd = 0;
            const LRESULT result = Button::WindowProc(message, wParam, lParam);
            if (ToolTip.IsWindow()) ToolTip.SendMessage(WM_CLOSE);
            return result;
        }
        default:
            return Button::WindowProc(message, wParam, lParam);
    }
}

// --- setters ---

void CBMButton::AssignFaces(CSprite* normal, CSprite* pressed, CSprite* hover, CSprite* disabled,
                            CSprite* focused, CSprite* focusedHover, bool stretch) {
    // Missing faces fall back to the normal face, except the focused-hover face, which falls back
    // to the already resolved hover face. Given only normal and hover: pressed, disabled and
    // focused are normal, and focused hover is hover.
    NormalFace = normal;
    PressedFace = pressed ? pressed : normal;
    HoverFace = hover ? hover : normal;
    DisabledFace = disabled ? disabled : normal;
    FocusedFace = focused ? focused : normal;
    FocusedHoverFace = focusedHover ? focusedHover : HoverFace;
    StretchFaces = stretch;
    Repaint();
}

void CBMButton::SetFaces(CSprite* normal, CSprite* pressed, CSprite* hover, CSprite* disabled,
                         CSprite* focused, CSprite* focusedHover, bool stretch) {
    // The sprites belong to the caller; the button stores only the pointers, so they must outlive
    // their use here or be replaced.
    AssignFaces(normal, pressed, hover, disabled, focused, focusedHover, stretch);
}

namespace {

// Loads the six own face sprites (slots 0, 1, 2, 5, 6, 7) from `sources`;
// a source that is not given leaves its face to fall back.
template <typename Source, typename Load>
std::vector<CSprite*> LoadFaces(CSprite (&own)[8], const Source (&sources)[6], Load load) {
    // Slots 3 and 4 are left out because the glyph setters use them. Every face slot is cleared
    // even when its source is not given, so an older loaded picture is dropped; a source is not
    // given when it is null or zero.
    static constexpr int kSlots[6] = {0, 1, 2, 5, 6, 7};
    std::vector<CSprite*> faces(6, nullptr);
    for (int i = 0; i < 6; ++i) {
        CSprite& sprite = own[kSlots[i]];
        sprite.DeleteObjects();
        if (!sources[i]) continue;
        load(sprite, sources[i]);
        faces[i] = &sprite;
    }
    return faces;
}

}  // namespace

void CBMButton::SetFaceFiles(const char* normal, const char* pressed, const char* hover,
                             const char* disabled, const char* focused, const char* focusedHover,
                             bool stretch) {
    // The source order matches AssignFaces: normal, pressed, hover, disabled, focused, focused
    // hover.
    const char* sources[6] = {normal, pressed, hover, disabled, focused, focusedHover};
    auto f = LoadFaces(OwnSprites, sources,
                       [](CSprite& s, const char* name) { s.LoadFile(name, false); });
    AssignFaces(f[0], f[1], f[2], f[3], f[4], f[5], stretch);
}

void CBMButton::SetFaceResources(std::uint32_t normal, std::uint32_t pressed, std::uint32_t hover,
                                 std::uint32_t disabled, std::uint32_t focused,
                                 std::uint32_t focusedHover, bool stretch) {
    const std::uint32_t sources[6] = {normal, pressed, hover, disabled, focused, focusedHover};
    auto f = LoadFaces(OwnSprites, sources,
                       [](CSprite& s, std::uint32_t id) { s.LoadResource(id, true); });
    AssignFaces(f[0], f[1], f[2], f[3], f[4], f[5], stretch);
}

void CBMButton::SetFaceResourceNames(const char* normal, const char* pressed, const char* hover,
                                     const char* disabled, const char* focused,
                                     const char* focusedHover, bool stretch) {
    const char* sources[6] = {normal, pressed, hover, disabled, focused, focusedHover};
    auto f = LoadFaces(OwnSprites, sources,
                       [](CSprite& s, const char* name) { s.LoadResourceName(name, false); });
    AssignFaces(f[0], f[1], f[2], f[3], f[4], f[5], stretch);
}

void CBMButton::SetFaceSystemBitmaps(int normal, int pressed, int hover, int disabled, int focused,
                                     int focusedHover, bool stretch) {
    const int sources[6] = {normal, pressed, hover, disabled, focused, focusedHover};
    auto f =
        LoadFaces(OwnSprites, sources, [](CSprite& s, int id) { s.LoadSystemBitmap(id, false); });
    AssignFaces(f[0], f[1], f[2], f[3], f[4], f[5], stretch);
}

void CBMButton::SetGlyph(CSprite* glyph, CSprite* disabledGlyph) {
    // A missing disabled glyph falls back to the normal glyph, so a disabled button still draws
    // one.
    Glyph = glyph;
    DisabledGlyph = disabledGlyph ? disabledGlyph : glyph;
    Repaint();
}

void CBMButton::SetGlyphFile(const char* fileName, const char* disabledFileName) {
    // The file name is remembered, empty for a null name; the glyph goes in slot 3 and its
    // disabled form in slot 4.
    GlyphFileName = fileName ? fileName : "";
    OwnSprites[3].DeleteObjects();
    OwnSprites[4].DeleteObjects();
    if (fileName) OwnSprites[3].LoadFile(fileName, true);
    if (disabledFileName) OwnSprites[4].LoadFile(disabledFileName, true);
    SetGlyph(fileName ? &OwnSprites[3] : nullptr, disabledFileName ? &OwnSprites[4] : nullptr);
}

void CBMButton::SetGlyphResource(std::uint32_t id, std::uint32_t disabledId) {
    // An ID of zero leaves the slot empty and means no glyph.
    GlyphResourceId = id;
    OwnSprites[3].DeleteObjects();
    OwnSprites[4].DeleteObjects();
    if (id) OwnSprites[3].LoadResource(id, true);
    if (disabledId) OwnSprites[4].LoadResource(disabledId, true);
    SetGlyph(id ? &OwnSprites[3] : nullptr, disabledId ? &OwnSprites[4] : nullptr);
}

void CBMButton::SetGlyphResourceName(const char* name, const char* disabledName) {
    OwnSprites[3].DeleteObjects();
    OwnSprites[4].DeleteObjects();
    if (name) OwnSprites[3].LoadResourceName(name, true);
    if (disabledName) OwnSprites[4].LoadResourceName(disabledName, true);
    SetGlyph(name ? &OwnSprites[3] : nullptr, disabledName ? &OwnSprites[4] : nullptr);
}

void CBMButton::SetGlyphSystemBitmap(int id, int disabledId) {
    OwnSprites[3].DeleteObjects();
    OwnSprites[4].DeleteObjects();
    if (id) OwnSprites[3].LoadSystemBitmap(id, true);
    if (disabledId) OwnSprites[4].LoadSystemBitmap(disabledId, true);
    SetGlyph(id ? &OwnSprites[3] : nullptr, disabledId ? &OwnSprites[4] : nullptr);
}

void CBMButton::SetCheckedFaces(CSprite* checked, CSprite* checkedHover) {
    // Sets no repaint; the checked faces show at the next paint. A missing checked-hover face
    // falls back to the checked face.
    CheckedFace = checked;
    CheckedHoverFace = checkedHover ? checkedHover : checked;
}

void CBMButton::SetCheckedFaceFiles(const char* checked, const char* checkedHover) {
    // Checked faces have their own two sprites, separate from the face and glyph slots.
    OwnCheckedSprites[0].DeleteObjects();
    OwnCheckedSprites[1].DeleteObjects();
    if (checked) OwnCheckedSprites[0].LoadFile(checked, false);
    if (checkedHover) OwnCheckedSprites[1].LoadFile(checkedHover, false);
    SetCheckedFaces(checked ? &OwnCheckedSprites[0] : nullptr,
                    checkedHover ? &OwnCheckedSprites[1] : nullptr);
}

void CBMButton::SetCheckedFaceResources(std::uint32_t checked, std::uint32_t checkedHover) {
    OwnCheckedSprites[0].DeleteObjects();
    OwnCheckedSprites[1].DeleteObjects();
    if (checked) OwnCheckedSprites[0].LoadResource(checked, false);
    if (checkedHover) OwnCheckedSprites[1].LoadResource(checkedHover, false);
    SetCheckedFaces(checked ? &OwnCheckedSprites[0] : nullptr,
                    checkedHover ? &OwnCheckedSprites[1] : nullptr);
}

void CBMButton::SetCheckedFaceResourceNames(const char* checked, const char* checkedHover) {
    OwnCheckedSprites[0].DeleteObjects();
    OwnCheckedSprites[1].DeleteObjects();
    if (checked) OwnCheckedSprites[0].LoadResourceName(checked, false);
    if (checkedHover) OwnCheckedSprites[1].LoadResourceName(checkedHover, false);
    SetCheckedFaces(checked ? &OwnCheckedSprites[0] : nullptr,
                    checkedHover ? &OwnCheckedSprites[1] : nullptr);
}

void CBMButton::SetCheckedFaceSystemBitmaps(int checked, int checkedHover) {
    OwnCheckedSprites[0].DeleteObjects();
    OwnCheckedSprites[1].DeleteObjects();
    if (checked) OwnCheckedSprites[0].LoadSystemBitmap(checked, false);
    if (checkedHover) OwnCheckedSprites[1].LoadSystemBitmap(checkedHover, false);
    SetCheckedFaces(checked ? &OwnCheckedSprites[0] : nullptr,
                    checkedHover ? &OwnCheckedSprites[1] : nullptr);
}

void CBMButton::SizeToFace() {
    // Keeps the top-left corner and resizes the window to the normal face's size; nothing happens
    // without a non-empty normal face or a window.
    if (!NormalFace || NormalFace->IsEmpty() || !IsWindow()) return;
    const Rect now = GetWindowRect();
    MoveWindow(
        {now.left, now.top, now.left + NormalFace->GetWidth(), now.top + NormalFace->GetHeight()});
}

void CBMButton::SetCheck(bool checked) {
    // Setting the current value again does nothing. Otherwise a checked toggle shows kDown and
    // every other case shows rest, which also drops any hover look until the next mouse move.
    if (checked == Checked) return;
    Checked = checked;
    VisualState = Checked && Toggle ? kDown : kRest;
    Repaint();
}

void CBMButton::ToggleCheck() {
    SetCheck(!Checked);
}

void CBMButton::SetFaceColor(COLORREF colour, bool checkBoxLook) {
    FaceColor = colour;
    CheckBoxLook = checkBoxLook;
    // The hover shade is recomputed from the new face colour, replacing any earlier
    // SetHoverFaceColor value.
    ComputeHoverFaceColor();
    Repaint();
}

void CBMButton::SetHoverFaceColor(COLORREF colour) {
    HoverFaceColor = colour;
    // Only a button currently in hover needs repainting for this change.
    if (VisualState == kHover) Repaint();
}

void CBMButton::SetTextColor(COLORREF colour) {
    TextColor = colour;
    Repaint();
}

void CBMButton::SetFrameColor(COLORREF colour) {
    FrameColor = colour;
    Repaint();
}

// The hover frame colour fills a hovered flat button; the highlight and shadow colours draw its
// one-pixel hover edge.
void CBMButton::SetHoverColors(COLORREF frame, COLORREF highlight, COLORREF shadow) {
    HoverFrameColor = frame;
    HighlightColor = highlight;
    ShadowColor = shadow;
    Repaint();
}

// Lightens the face colour in up to ten passes until the display's nearest colour differs from it.
// Each channel below 80 gains 10, 80 to 227 gains an eighth and anything higher becomes 255; 192
// becomes 216, and 227 becomes 255. Black first becomes 10,10,10 and is then raised to 60,60,60.
void CBMButton::ComputeHoverFaceColor() {
    unsigned channel[3] = {FaceColor & 0xFF, (FaceColor >> 8) & 0xFF, (FaceColor >> 16) & 0xFF};
    COLORREF nearest = FaceColor;
    for (int pass = 0; pass < 10; ++pass) {
        for (unsigned& c : channel) c = c < 80 ? c + 10 : c <= 227 ? c + c / 8 : 255;
        if (channel[0] < 60 && channel[1] < 60 && channel[2] < 60)
            channel[0] = channel[1] = channel[2] = 60;
        nearest = platform::GetNearestColor(RGB(channel[0], channel[1], channel[2]));
        if (nearest != FaceColor) break;
        // A white face cannot get lighter, so the loop ends and the hover colour stays the nearest
        // colour to white.
        if (channel[0] >= 255 && channel[1] >= 255 && channel[2] >= 255) break;
    }
    HoverFaceColor = nearest;
}

// --- tooltip ---

void CBMButton::SetToolTipText(const std::string& text) {
    // The tooltip needs the button's window, so this call has no effect before creation apart from
    // the debug message.
    if (!IsWindow()) {
        platform::OutputDebugString("Cannot set tooltip until CBMButton has an HWND.\n");
        return;
    }
    if (ToolTip.IsWindow()) {
        ToolTip.UpdateTipText(text, *this);
        return;
    }
    // The first call creates and activates the tooltip with prefix handling off; later calls only
    // update the text.
    ToolTip.Create(*this, platform::TTS_ALWAYSTIP | platform::TTS_NOPREFIX);
    ToolTip.Activate(true);
    ToolTip.AddTool(*this, text);
}

void CBMButton::SetToolTipText(std::uint32_t stringId) {
    String text;
    // A zero result from loading the string leaves the tooltip as it was.
    if (LoadResourceString(text, stringId) == 0) return;
    SetToolTipText(text.ToStd());
}

void CBMButton::ActivateToolTip() {
    if (ToolTip.IsWindow()) ToolTip.Activate(true);
}

void CBMButton::DeactivateToolTip() {
    if (ToolTip.IsWindow()) ToolTip.Activate(false);
}

// --- painting ---

void CBMButton::OnPaint(DC& dc) {
    // Only missing face pointers matter here: without a face for the current state, the classic
    // frame, glyph and caption are drawn instead.
    const bool noFace = (VisualState == kRest && !NormalFace) ||
                        (VisualState == kHover && !HoverFace) ||
                        (VisualState == kDown && !PressedFace);
    if (noFace) {
        DrawClassic(dc, true);
        return;
    }
    const bool checkedToggle = Checked && Toggle;
    // A disabled button shows no focus, whatever the model's focus.
    const bool focused = platform::Wnd::GetFocus() == this && IsWindowEnabled();
    // Disabled overrides everything. A checked toggle held down by the mouse shows the normal
    // face; otherwise it shows the checked face, or the pressed face when no checked face was set.
    CSprite* face = nullptr;
    if (!IsWindowEnabled()) {
        face = DisabledFace;
    } else if (VisualState == kDown) {
        if (checkedToggle)
            face = MouseDown ? NormalFace : (CheckedFace ? CheckedFace : PressedFace);
        else
            face = PressedFace;
    } else if (VisualState == kHover) {
        if (checkedToggle && CheckedHoverFace)
            face = CheckedHoverFace;
        else
            face = focused ? FocusedHoverFace : HoverFace;
    } else {
        if (checkedToggle && CheckedFace)
            face = CheckedFace;
        else
            face = focused ? FocusedFace : NormalFace;
    }
    const Rect client = GetClientRect();
    if (face && !face->IsEmpty()) {
        // Stretched faces fill the client minus its last row and column. Unstretched faces are
        // drawn at the top-left, with the face colour filled first when the picture is smaller
        // than the client.
        if (StretchFaces) {
            face->StretchDraw(dc, {0, 0, client.right - 1, client.bottom - 1});
        } else {
            if (face->GetWidth() < client.Width() || face->GetHeight() < client.Height())
                dc.FillSolidRect({-1, -1, client.right + 1, client.bottom + 1}, FaceColor);
            face->Draw(dc, 0, 0);
        }
    }
    // With CaptionOverFace the glyph and caption are drawn over the face, without the classic
    // frame.
    if (CaptionOverFace) DrawClassic(dc, false);
}

// Paints the frame (sunken for a checked toggle, flat, or classic raised/pressed) only when
// `withFrame` is set, then the focus dots, glyph and caption.
void CBMButton::DrawClassic(DC& dc, bool withFrame) {
    const unsigned style = GetStyle();
    const bool flat = (style & platform::BS_FLAT) != 0;
    const bool hovered = VisualState == kHover;
    const bool down = VisualState == kDown;
    // A disabled button shows no focus, whatever the model's focus.
    const bool focused = platform::Wnd::GetFocus() == this && IsWindowEnabled();
    // The hover face colour only applies to non-flat buttons; a flat button shows hover through
    // its frame colour and 3D edge.
    const COLORREF face = hovered && !flat ? HoverFaceColor : FaceColor;
    const COLORREF second = hovered ? HoverFrameColor : FrameColor;
    const Rect client = GetClientRect();

    if (withFrame) {
        if (Checked && Toggle) {
            dc.FillSolidRect(client, face);
            SunkenEdge(dc, client);
        } else if (flat) {
            // The frame colour covers the client plus a one-pixel margin; the inner face sits 4
            // pixels inside that, or 3 when pressed. For client {0,0,80,24}: {3,3,77,21}, or
            // {2,2,78,22} when pressed.
            Rect inner{client.left - 1, client.top - 1, client.right + 1, client.bottom + 1};
            dc.FillSolidRect(inner, second);
            const bool showDown = down && !NoHoverTracking;
            if (showDown) {
                DownFrame(dc, client);
                inner = Deflated(inner, 3);
            } else {
                inner = Deflated(inner, 4);
            }
            if (CheckBoxLook) {
                // The checkbox look shrinks the inner face to a 10-pixel square at the left,
                // centred vertically: client height 24 gives middle 12 and {3,7,13,17}.
                const int middle = (client.top + client.bottom) / 2;
                inner = {inner.left, middle - 5, inner.left + 10, middle + 5};
            }
            // A pressed flat button without the checkbox look leaves the inner face out, so only
            // the frame colour shows inside the down frame.
            if (!NoHoverTracking && !(down && !CheckBoxLook)) {
                if (FlatFaceOutline) {
                    dc.SelectBrush(face);
                    dc.Rectangle(inner);
                } else {
                    dc.FillSolidRect(inner, face);
                }
            }
            if (hovered && !NoHoverTracking) Draw3dRect(dc, client, HighlightColor, ShadowColor);
        } else {
            dc.FillSolidRect(client, face);
            if (down) {
                DownFrame(dc, client);
            } else {
                Rect edge = client;
                // Focus or the default-push style adds a black outline, and the raised edge moves
                // one pixel inward.
                if (focused || (style & platform::BS_DEFPUSHBUTTON)) {
                    Frame(dc, client, kBlack);
                    edge = Deflated(edge, 1);
                }
                RaisedEdge(dc, edge);
            }
        }
    }

    // Dotted focus rectangle 4 pixels inside the client, shown when focused or while held by the
    // mouse. The shared step counter fills every other pixel all the way round, keeping the
    // alternation across corners.
    if (!NoHoverTracking && (focused || (down && MouseDown))) {
        const Rect dots = Deflated(client, 4);
        const COLORREF ink = ContrastColor(face);
        int step = 0;
        auto dot = [&](int x, int y) {
            if (step++ % 2 == 0) dc.FillSolidRect({x, y, x + 1, y + 1}, ink);
        };
        for (int x = dots.left; x < dots.right; ++x) dot(x, dots.top);
        for (int y = dots.top + 1; y < dots.bottom; ++y) dot(dots.right - 1, y);
        for (int x = dots.right - 2; x >= dots.left; --x) dot(x, dots.bottom - 1);
        for (int y = dots.bottom - 2; y > dots.top; --y) dot(dots.left, y);
    }

    CSprite* glyph = IsWindowEnabled() ? Glyph : DisabledGlyph;
    const bool hasGlyph = glyph && !glyph->IsEmpty();
    Rect area = client;
    // Alignment is read from the style bits; any horizontal value other than BS_LEFT or BS_RIGHT,
    // and any vertical value other than BS_TOP or BS_BOTTOM, centres.
    const unsigned horizontal = style & platform::BS_CENTER;
    const unsigned vertical = style & platform::BS_VCENTER;
    if (hasGlyph) {
        const int gw = glyph->GetWidth();
        const int gh = glyph->GetHeight();
        // The glyph sits 3 pixels from the aligned edge or centred. For width 80 and a 16-pixel
        // glyph: left gives x 3, right 61, centre 32.
        const int x = horizontal == platform::BS_LEFT    ? 3
                      : horizontal == platform::BS_RIGHT ? client.Width() - gw - 3
                                                         : (client.Width() - gw) / 2;
        const int y = vertical == platform::BS_TOP      ? 3
                      : vertical == platform::BS_BOTTOM ? client.Height() - gh - 3
                                                        : (client.Height() - gh) / 2;
        glyph->Draw(dc, x, y);
        // The caption gets the space beside the glyph: left alignment gives 19 to 77 in that
        // example, right alignment 3 to 60; a centred glyph leaves the caption the whole client.
        if (horizontal == platform::BS_LEFT) {
            area.left = x + gw;
            area.right = client.right - 3;
        } else if (horizontal == platform::BS_RIGHT) {
            area.left = 3;
            area.right = x - 1;
        }
        if (vertical == platform::BS_TOP) {
            area.top = y + gh;
            area.bottom = client.bottom - 3;
        } else if (vertical == platform::BS_BOTTOM) {
            area.top = 3;
            area.bottom = y - 1;
        }
    } else {
        // Without a glyph the caption only keeps a 3-pixel gap from an aligned edge.
        if (horizontal == platform::BS_LEFT) area.left += 3;
        if (horizontal == platform::BS_RIGHT) area.right -= 3;
        if (vertical == platform::BS_TOP) area.top += 3;
        if (vertical == platform::BS_BOTTOM) area.bottom -= 3;
    }
    // Moves the caption past the 10-pixel checkbox square.
    if (CheckBoxLook) area.left += 10;
    DrawCaption(dc, area);
}

void CBMButton::DrawCaption(DC& dc, Rect area) {
    // In a dialog, with the letter Alt takes it by underlined.
    const auto* dialog = dynamic_cast<const platform::Dialog*>(GetParent());
    const std::string text = dialog ? dialog->MnemonicText(*this) : GetWindowText();
    if (text.empty()) return;
    // The dialog font is only a starting value; it is replaced by the description of the button's
    // own font before selection. The old font, background mode and colour are restored in reverse
    // order at the end.
    platform::Font font = platform::DialogFont();
    platform::GetFontDescription(Font, font);
    const platform::Font oldFont = dc.SelectFont(font);
    const int oldMode = dc.SetBkMode(platform::TRANSPARENT);
    const COLORREF oldColour = dc.SetTextColor(TextColor);
    const bool enabled = IsWindowEnabled();
    // Wrapping applies only to BS_MULTILINE buttons that do not force a single line.
    if (!SingleLineCaption && (GetStyle() & platform::BS_MULTILINE)) {
        DrawWrappedCaption(dc, area, enabled);
    } else {
        const unsigned align = LeftAlignCaption ? platform::DT_LEFT : platform::DT_CENTER;
        Rect measure = area;
        // The caption height comes from a DT_CALCRECT pass, then the line is centred: area height
        // 24 and text height 13 put it 5 pixels down.
        const int height =
            dc.DrawText(text, measure, platform::DT_CALCRECT | platform::DT_SINGLELINE | align);
        Rect line = area;
        line.top = area.top + (area.Height() - height) / 2;
        line.bottom = line.top + height;
        DrawCaptionText(dc, text, line, align | platform::DT_SINGLELINE, !enabled, TextColor);
    }
    dc.SetTextColor(oldColour);
    dc.SetBkMode(oldMode);
    dc.SelectFont(oldFont);
}

// Breaks the window text at character level so each line fits the area (less 3 pixels on the
// right), keeps the lines that fit vertically, adds "..." when some are dropped, and centres the
// block vertically.
void CBMButton::DrawWrappedCaption(DC& dc, Rect area, bool enabled) {
    area.right -= 3;
    const int width = area.Width();
    auto wide = [&](const std::string& s) { return dc.GetTextExtent(s).cx > width; };
    std::vector<std::string> lines{GetWindowText()};
    while (wide(lines.back())) {
        std::string last = lines.back();
        std::string next;
        // Characters move one by one from the end of the line to the front of the next until the
        // rest fits.
        while (!last.empty() && wide(last)) {
            next.insert(next.begin(), last.back());
            last.pop_back();
        }
        // One character wider than the area: nothing fits.
        if (last.empty()) return;
        // A break right after a letter or digit gets a hyphen; if "Settlem" fits but "Settlem-"
        // does not, the "m" moves on, giving "Settle-" and "ment".
        if (IsLetterOrDigit(last.back())) {
            last.push_back('-');
            while (wide(last)) {
                if (last.size() < 2) break;
                next.insert(next.begin(), last[last.size() - 2]);
                last.erase(last.size() - 2, 1);
                // Once the character before the hyphen is no longer a letter or digit, the hyphen
                // is dropped and the break stays there.
                if (last.size() < 2 || !IsLetterOrDigit(last[last.size() - 2])) {
                    last.pop_back();
                    break;
                }
            }
            // No room for even one character plus the hyphen, so nothing is drawn.
            if (last.empty() || last == "-") return;
        }
        lines.back() = last;
        lines.push_back(next);
    }
    std::vector<int> heights;
    int total = 0;
    std::size_t kept = 0;
    for (const std::string& line : lines) {
        // A blank line is measured as a space so it still takes a line's height; lines stop at the
        // first one that would overflow the area.
        const int h = dc.GetTextExtent(line.empty() ? std::string(" ") : line).cy;
        if (total + h > area.Height()) break;
        total += h;
        heights.push_back(h);
        ++kept;
    }
    if (kept == 0) return;
    // The last kept line is cut until its text plus "..." fits; if nothing fits it becomes just
    // "...".
    if (kept < lines.size()) {
        std::string& cut = lines[kept - 1];
        std::string base = cut;
        while (!base.empty() && wide(base + "...")) base.pop_back();
        cut = base + "...";
    }
    const unsigned align = LeftAlignCaption ? platform::DT_LEFT : platform::DT_CENTER;
    // The block is centred in the area: top 0, height 40 and total 26 start the first line at y 7.
    int y = area.top + area.Height() / 2 - total / 2;
    for (std::size_t i = 0; i < kept; ++i) {
        const int w = dc.GetTextExtent(lines[i]).cx;
        Rect line{area.left, y, area.left + w, y + heights[i]};
        DrawCaptionText(dc, lines[i], line, align | platform::DT_SINGLELINE, !enabled, TextColor);
        y += heights[i];
    }
}

// --- CDownArrowButton ---

CDownArrowButton::CDownArrowButton() : Built(true) {}

bool CDownArrowButton::Create(platform::Edit& edit) {
    // The edit clips its children, so its own painting leaves the button's area alone.
    edit.ModifyStyle(0, platform::WS_CLIPCHILDREN);
    Arrow.LoadSystemBitmap(platform::OBM_DNARROW, false);
    PressedArrow.LoadSystemBitmap(platform::OBM_DNARROWD, false);
    const Rect client = edit.GetClientRect();
    const int arrowHeight = Arrow.GetHeight();
    // The button is as tall as the edit's client area, with the arrow's width scaled by the same
    // ratio: a 16x16 arrow in a 20-high edit gives width 20. A zero arrow height gives width 0.
    const int width = arrowHeight == 0
                          ? 0
                          : static_cast<int>(Arrow.GetWidth() *
                                             (static_cast<double>(client.Height()) / arrowHeight));
    // All faces are the arrow except the pressed one, and they are stretched to the button's size.
    SetFaces(&Arrow, &PressedArrow, &Arrow, &Arrow, &Arrow, &Arrow, true);
    if (!CBMButton::Create("", 0, {client.right - width, 0, client.right, client.bottom}, edit,
                           kChildId))
        return false;
    const platform::HFONT font = platform::GetStockFontHandle(platform::DEFAULT_GUI_FONT);
    edit.SendMessage(platform::WM_SETFONT, static_cast<WPARAM>(font), 1);
    // The edit's left margin is set to 0 and its right margin to the button width plus one, so
    // typed text stops before the button.
    edit.SendMessage(platform::EM_SETMARGINS, platform::EC_LEFTMARGIN | platform::EC_RIGHTMARGIN,
                     platform::MAKELPARAM(0, width + 1));
    SetFocusOnClick(false);
    return true;
}

}  // namespace tekra
