#pragma once
// The owner-drawn push button of the library's dialogs, its tooltip, and the
// drop-down arrow button that sits inside an edit.
//
// A `CBMButton` takes over a button of a dialog (SubclassDlgItem) or is
// created as a child window, and paints itself: with a bitmap face per
// visual state, or, when the state has no face, as a classic 3D or flat
// button with an optional glyph and its caption. A 30 ms polling timer
// follows the mouse for the hover state; clicks, focus changes, Space and
// Tab behave as a standard button's; notifications go to `NotifyWnd` as
// WM_COMMAND.
#include <cstdint>
#include <string>
#include <vector>

#include "QN_TEKRA/controls/Sprite.h"
#include "platform/drawing/gdi.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"
#include "platform/window/window.h"

namespace tekra {

// The library's hand cursor (a cursor resource of the library).
constexpr std::uint32_t kHandCursorId = 3177;
// Registers the library's own bitmaps and cursors of the controls (once).
void AddControlResources();

// The visual states of a face of the library's own.
enum class FaceState { Normal, Pressed, Hover, Disabled };
// A face of the library's own for a bitmap button, as a BMP: a panel as
// large as `caption` needs in the dialog font (raised; sunken when pressed,
// lighter when hovered, flat and grey when disabled) with a bar of `accent`
// at its left, inside a one-pixel ring of the transparent colour (its
// top-left pixel, which the resource loader's mask takes out). The button
// draws its caption over it (CaptionOverFace).
std::vector<unsigned char> CaptionFaceBytes(const std::string& caption, FaceState state,
                                            platform::COLORREF accent);

// The tooltip of a bitmap button: remembers whether it is active, and comes
// back active when its frame is re-enabled.
class HXActiveToolTipCtrl : public platform::ToolTipCtrl {
  public:
    // Records the window in `OwnerWnd` and creates the tip.
    bool Create(platform::Wnd& window, unsigned style);
    // Stores `Active` and sends TTM_ACTIVATE with the flag.
    void Activate(bool active);
    bool GetActive() const { return Active != 0; }
    platform::HWND GetOwnerWnd() const { return OwnerWnd; }
    // WM_FLOATSTATUS with FS_ENABLE while active: TTM_ACTIVATE 1 again.
    // WM_WINDOWPOSCHANGED showing the tip: moved to the top.
    platform::LRESULT WindowProc(unsigned message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

  private:
    std::int32_t Active = 0;
    platform::HWND OwnerWnd = 0;
};

class CBMButton : public platform::Button {
  public:
    // Visual states.
    static constexpr int kRest = 0;
    static constexpr int kHover = 1;
    static constexpr int kDown = 2;
    // The polling timer.
    static constexpr std::uintptr_t kHoverTimerId = 1000;
    static constexpr unsigned kHoverTimerMs = 30;

    CBMButton();
    ~CBMButton() override;

    // Takes over dialog item `id` of `parent`, then the attach steps: the
    // parent's font, WS_CLIPSIBLINGS, rest state, `MouseDown` cleared,
    // `NotifyWnd` the parent unless set before. False when the item has no
    // window.
    bool SubclassDlgItem(int id, platform::Dialog& parent);
    bool SubclassWindow(platform::HWND hwnd);
    // Creates the button as child `id` of `parent` at `rect` (its client
    // coordinates), visible, with the further styles given.
    bool Create(const std::string& caption, unsigned style, const platform::Rect& rect,
                platform::Wnd& parent, int id);

    // Faces (null or 0 falls back: pressed, hover, disabled and focused to
    // the normal face; focused-and-hovered to the hover face). Each setter
    // repaints when the window exists.
    void SetFaces(CSprite* normal, CSprite* pressed = nullptr, CSprite* hover = nullptr,
                  CSprite* disabled = nullptr, CSprite* focused = nullptr,
                  CSprite* focusedHover = nullptr, bool stretch = false);
    void SetFaceFiles(const char* normal, const char* pressed = nullptr,
                      const char* hover = nullptr, const char* disabled = nullptr,
                      const char* focused = nullptr, const char* focusedHover = nullptr,
                      bool stretch = false);
    void SetFaceResources(std::uint32_t normal, std::uint32_t pressed = 0, std::uint32_t hover = 0,
                          std::uint32_t disabled = 0, std::uint32_t focused = 0,
                          std::uint32_t focusedHover = 0, bool stretch = false);
    void SetFaceResourceNames(const char* normal, const char* pressed = nullptr,
                              const char* hover = nullptr, const char* disabled = nullptr,
                              const char* focused = nullptr, const char* focusedHover = nullptr,
                              bool stretch = false);
    void SetFaceSystemBitmaps(int normal, int pressed = 0, int hover = 0, int disabled = 0,
                              int focused = 0, int focusedHover = 0, bool stretch = false);
    // Glyphs (the disabled one falls back to the enabled one).
    void SetGlyph(CSprite* glyph, CSprite* disabledGlyph = nullptr);
    void SetGlyphFile(const char* fileName, const char* disabledFileName = nullptr);
    void SetGlyphResource(std::uint32_t id, std::uint32_t disabledId = 0);
    void SetGlyphResourceName(const char* name, const char* disabledName = nullptr);
    void SetGlyphSystemBitmap(int id, int disabledId = 0);
    // Checked faces of a toggle (the hover one falls back); no repaint.
    void SetCheckedFaces(CSprite* checked, CSprite* checkedHover = nullptr);
    void SetCheckedFaceFiles(const char* checked, const char* checkedHover = nullptr);
    void SetCheckedFaceResources(std::uint32_t checked, std::uint32_t checkedHover = 0);
    void SetCheckedFaceResourceNames(const char* checked, const char* checkedHover = nullptr);
    void SetCheckedFaceSystemBitmaps(int checked, int checkedHover = 0);

    void SetNotifyWnd(platform::Wnd* window) { NotifyWnd = window ? window->GetSafeHwnd() : 0; }
    platform::HWND GetNotifyWnd() const { return NotifyWnd; }
    void SetToggle(bool toggle) { Toggle = toggle; }
    bool GetToggle() const { return Toggle; }
    bool GetCheck() const { return Checked; }
    // Nothing when unchanged; else `Checked`, and the visual state down for
    // a checked toggle, rest otherwise; repaints.
    void SetCheck(bool checked);
    void ToggleCheck();
    void SetFocusOnClick(bool focus) { FocusOnClick = focus; }
    void SetNotifyFocus(bool notify) { NotifyFocus = notify; }
    void SetFlatFaceOutline(bool outline) { FlatFaceOutline = outline; }
    void SetFaceColor(platform::COLORREF colour, bool checkBoxLook = false);
    void SetHoverFaceColor(platform::COLORREF colour);
    void SetTextColor(platform::COLORREF colour);
    void SetFrameColor(platform::COLORREF colour);
    void SetHoverColors(platform::COLORREF frame, platform::COLORREF highlight,
                        platform::COLORREF shadow);

    // Without a window only the debug line "Cannot set tooltip until
    // CBMButton has an HWND.\n". Otherwise replaces the tip's text, or
    // creates the tip (TTS_ALWAYSTIP | TTS_NOPREFIX), activates it and adds
    // the button as its tool. The id form loads a string resource first and
    // does nothing when there is none.
    void SetToolTipText(const std::string& text);
    void SetToolTipText(std::uint32_t stringId);
    void ActivateToolTip();
    void DeactivateToolTip();
    const HXActiveToolTipCtrl& GetToolTip() const { return ToolTip; }

    // Makes the window as large as its normal face (nothing without one);
    // its top-left corner stays.
    void SizeToFace();

    int GetVisualState() const { return VisualState; }
    bool IsMouseDown() const { return MouseDown; }
    bool HoverTimerRunning() const { return HoverTimer != 0; }
    platform::COLORREF GetFaceColor() const { return FaceColor; }
    platform::COLORREF GetHoverFaceColor() const { return HoverFaceColor; }
    platform::HFONT GetCaptionFont() const { return Font; }

    // The user clicks the button with the mouse: the cursor to its centre,
    // the left button down and up there, the cursor back where it was.
    bool Click() override;

    platform::LRESULT WindowProc(unsigned message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void SetWindowText(const std::string& text) override;
    void OnPaint(platform::DC& dc) override;

    // Members without setters of their own.
    bool CaptionOverFace = false;
    bool SingleLineCaption = true;
    bool NoHoverTracking = false;
    bool HandCursor = false;
    bool LeftAlignCaption = false;

  protected:
    // A click: a toggle inverts `Checked` and repaints; then BN_CLICKED is
    // posted to `NotifyWnd`.
    virtual void OnClicked();

  private:
    void AttachSteps();
    void Repaint();
    bool AtRest() const;
    int RestState() const;
    void StartHoverTimer();
    void StopHoverTimer();
    void PollCursor();
    void OnMouseMove(platform::Point client);
    void Notify(int code, bool post);
    platform::Control* ParentDefaultButton() const;
    void AssignFaces(CSprite* normal, CSprite* pressed, CSprite* hover, CSprite* disabled,
                     CSprite* focused, CSprite* focusedHover, bool stretch);
    void ComputeHoverFaceColor();
    void DrawClassic(platform::DC& dc, bool withFrame);
    void DrawCaption(platform::DC& dc, platform::Rect area);
    void DrawWrappedCaption(platform::DC& dc, platform::Rect area, bool enabled);

    platform::HWND NotifyWnd = 0;
    platform::COLORREF FaceColor;
    platform::COLORREF HoverFaceColor;
    platform::COLORREF TextColor;
    platform::COLORREF FrameColor;
    platform::COLORREF HoverFrameColor;
    platform::COLORREF HighlightColor;
    platform::COLORREF ShadowColor;
    std::uintptr_t HoverTimer = 0;
    int VisualState = kRest;
    bool FlatFaceOutline = true;
    bool FocusOnClick = true;
    bool MouseDown = false;
    int LastCursorX = -100;
    int LastCursorY = -100;
    bool StretchFaces = false;
    bool Checked = false;
    bool Toggle = false;
    bool NotifyFocus = false;
    bool CheckBoxLook = false;
    CSprite* NormalFace = nullptr;
    CSprite* PressedFace = nullptr;
    CSprite* HoverFace = nullptr;
    CSprite* Glyph = nullptr;
    CSprite* DisabledGlyph = nullptr;
    CSprite* DisabledFace = nullptr;
    CSprite* FocusedFace = nullptr;
    CSprite* FocusedHoverFace = nullptr;
    CSprite OwnSprites[8];  // normal, pressed, hover, glyph, disabled glyph, disabled, focused,
                            // focused-hover
    CSprite* CheckedFace = nullptr;
    CSprite* CheckedHoverFace = nullptr;
    CSprite OwnCheckedSprites[2];
    HXActiveToolTipCtrl ToolTip;
    platform::HFONT Font = 0;
    std::uint32_t GlyphResourceId = 0;
    std::string GlyphFileName;
};

// A drop-down arrow inside the right end of an edit control. Clicking it
// shows the pressed arrow and notifies nobody.
class CDownArrowButton : public CBMButton {
  public:
    static constexpr int kChildId = 1024;
    CDownArrowButton();
    // Builds the button in `edit`: WS_CLIPCHILDREN on the edit, the system
    // arrows as faces (stretched), width trunc(arrow width x client height /
    // arrow height) (0 when the arrow did not load), the edit's font
    // DEFAULT_GUI_FONT and right margin the width plus 1.
    bool Create(platform::Edit& edit);

  protected:
    void OnClicked() override {}

  private:
    CSprite Arrow;
    CSprite PressedArrow;
    bool Built = false;
};

}  // namespace tekra
