#pragma once
// The drawing context that paint hooks and printed pages draw into.
//
// `DC` is the interface; a cairo implementation (screen, PDF pages, preview
// images) stands behind it. `RecordingDC` keeps every call as a line of text,
// so that a test can see what a paint hook drew.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Bitmap;

using COLORREF = std::uint32_t;  // 0x00BBGGRR
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

struct Point {
    int x = 0;
    int y = 0;
};
struct Size {
    int cx = 0;
    int cy = 0;
};
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// DrawText formats.
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_RIGHT = 0x0002;
constexpr unsigned DT_VCENTER = 0x0004;
constexpr unsigned DT_BOTTOM = 0x0008;
constexpr unsigned DT_WORDBREAK = 0x0010;
constexpr unsigned DT_SINGLELINE = 0x0020;
constexpr unsigned DT_NOCLIP = 0x0100;
constexpr unsigned DT_CALCRECT = 0x0400;
constexpr unsigned DT_NOPREFIX = 0x0800;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

struct Font {
    std::string face;
    int height = 0;  // logical units; negative: character height
    int weight = 400;
    bool italic = false;
    bool underline = false;
};

struct Pen {
    int style = 0;  // 0 solid, 1 dash, 2 dot, 5 none
    int width = 1;
    COLORREF colour = 0;
};

class DC {
  public:
    virtual ~DC() = default;
    // Each Select returns what was selected before.
    virtual Font SelectFont(const Font& font) = 0;
    virtual Pen SelectPen(const Pen& pen) = 0;
    virtual COLORREF SelectBrush(COLORREF colour) = 0;  // a solid brush
    virtual COLORREF SetTextColor(COLORREF colour) = 0;
    virtual COLORREF SetBkColor(COLORREF colour) = 0;
    virtual int SetBkMode(int mode) = 0;
    // Draws `text` in `rect` by the DT_ flags; with DT_CALCRECT only
    // measures, widening or lowering `rect`. Returns the text's height.
    virtual int DrawText(const std::string& text, Rect& rect, unsigned format) = 0;
    virtual Size GetTextExtent(const std::string& text) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    // Outline in the pen, filled with the brush.
    virtual void Rectangle(const Rect& rect) = 0;
    virtual void FillSolidRect(const Rect& rect, COLORREF colour) = 0;
    // Copies the `source` pixels of `image` into `destination` (both
    // excluding their right and bottom edges), stretched by taking the
    // nearest pixel. Where `mask` (a monochrome bitmap of the image's size)
    // has a 1 bit the target stays as it was. False when nothing was drawn;
    // the base draws nothing.
    virtual bool DrawBitmap(const Bitmap& image, const Bitmap* mask, const Rect& destination,
                            const Rect& source);
};

// A DC that draws nothing and records each call, e.g.
// "text 10,10,100,30 0x1 Total" or "fill 0,0,50,20 0x98fb98".
class RecordingDC : public DC {
  public:
    Font SelectFont(const Font& font) override;
    Pen SelectPen(const Pen& pen) override;
    COLORREF SelectBrush(COLORREF colour) override;
    COLORREF SetTextColor(COLORREF colour) override;
    COLORREF SetBkColor(COLORREF colour) override;
    int SetBkMode(int mode) override;
    // Measures with a fixed cell: 8 units a character, 16 a line.
    int DrawText(const std::string& text, Rect& rect, unsigned format) override;
    Size GetTextExtent(const std::string& text) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Rectangle(const Rect& rect) override;
    void FillSolidRect(const Rect& rect, COLORREF colour) override;
    // "bitmap 0,0,16,16 from 0,0,16,16 masked"
    bool DrawBitmap(const Bitmap& image, const Bitmap* mask, const Rect& destination,
                    const Rect& source) override;

    const std::vector<std::string>& Calls() const { return calls_; }
    COLORREF TextColor() const { return text_; }
    COLORREF BkColor() const { return background_; }

  private:
    std::vector<std::string> calls_;
    Font font_;
    Pen pen_;
    COLORREF brush_ = 0xFFFFFF;
    COLORREF text_ = 0;
    COLORREF background_ = 0xFFFFFF;
    int mode_ = OPAQUE;
    Point position_;
};

}  // namespace platform
