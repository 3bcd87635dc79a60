#pragma once
// The description text of the card dialogs: a static text that shows a bound
// field, or a default text while the field is empty, in a bold or normal
// variant of the dialog's font and in colours of its own.
//
// Messages of its own (answered by its window procedure, sent directly):
//
// | message           | parameter          | effect                        | result |
// |-------------------|--------------------|-------------------------------|--------|
// | WM_USER + 0x204   | none               | `Refresh`                     | 0      |
// | WM_USER + 0x205   | none               | nothing                       | 0      |
// | WM_USER + 0x206   | colour             | `SetTextColor`                | 0      |
// | WM_USER + 0x207   | brush pointer      | `SetBkColor` (brush's colour) | 0      |
// | WM_USER + 0x208   | brush pointer      | the same                      | 0      |
// | WM_USER + 0x20C   | none               | nothing                       | 1      |
#include <cstdint>
#include <memory>
#include <string>

#include "QN_TEKRA/data/StringVar.h"
#include "platform/drawing/gdi.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr unsigned kDescRefresh = platform::WM_USER + 0x204;
constexpr unsigned kDescNothing = platform::WM_USER + 0x205;
constexpr unsigned kDescSetTextColor = platform::WM_USER + 0x206;
constexpr unsigned kDescSetBkBrush = platform::WM_USER + 0x207;
constexpr unsigned kDescSetBkBrushToo = platform::WM_USER + 0x208;
constexpr unsigned kDescQuery = platform::WM_USER + 0x20C;

// No colour: Attach leaves the colour as it is; EnsureBrush removes the brush.
constexpr platform::COLORREF kNoColour = 0xFFFFFFFF;

// A solid brush.
class CBrush {
  public:
    explicit CBrush(platform::COLORREF colour) : colour_(colour) {}
    platform::COLORREF GetColor() const { return colour_; }

  private:
    platform::COLORREF colour_;
};

// Makes `brush` a solid brush of `colour`: kNoColour deletes it; a brush of
// another colour is replaced; one of the same colour stays.
void EnsureBrush(std::unique_ptr<CBrush>& brush, platform::COLORREF colour);

class CDescTextCtl : public platform::Static {
  public:
    CDescTextCtl();
    ~CDescTextCtl() override;

    // Takes over static item `id` of `parent`, makes the font by the bold
    // rule (the parent's weight 400 or less gives 700, else 400), binds the
    // field and sets the colours that are not kNoColour.
    CDescTextCtl* Attach(platform::Dialog& parent, int id, StringVar* field,
                         platform::COLORREF background, platform::COLORREF text);

    // Both keep the static's own colours in step (the record shows them).
    virtual void SetTextColor(platform::COLORREF colour);
    virtual void SetBkColor(platform::COLORREF colour);
    virtual void SetStoredValue(std::int32_t value) { StoredValue = value; }
    // Shows the field's text (the default text when it is empty or none is
    // bound), with a blank each side under WS_EX_STATICEDGE or
    // WS_EX_CLIENTEDGE, and repaints with the background erased. Nothing
    // before the window exists.
    virtual void Refresh();
    virtual void Unused() {}

    void CreateTextFont(const platform::Font& description);
    // Takes `font` (owned from then on).
    void SetTextFont(platform::HFONT font);
    // Shortens `text` in place to fit the control, measured in its own font:
    // while the lines it needs (its width over the control's, rounded up)
    // do not fit the height, the last character goes; if any went, one more
    // goes and "..." is added. A control of no width fits nothing.
    void FitText(std::string& text) const;

    void SetDefaultText(const std::string& text) { DefaultText = text; }
    void Bind(StringVar* field) { BoundField = field; }
    platform::COLORREF GetTextColor() const { return TextColor; }
    platform::COLORREF GetBkColor() const { return BkColor; }
    const CBrush* GetBkBrush() const { return BkBrush.get(); }
    platform::HFONT GetTextFont() const { return TextFont; }
    std::int32_t GetStoredValue() const { return StoredValue; }

    // The reflected colour request of the parent: text colour, background
    // colour, transparent mode; the brush to fill with (null: none).
    const CBrush* CtlColor(platform::DC& dc);
    void OnPaint(platform::DC& dc) override;
    platform::LRESULT WindowProc(unsigned message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

  private:
    StringVar* BoundField = nullptr;
    std::int32_t StoredValue = -1;
    platform::COLORREF BkColor;
    platform::COLORREF TextColor;
    std::unique_ptr<CBrush> BkBrush;
    std::string DefaultText;
    platform::HFONT TextFont = 0;
};

}  // namespace tekra
