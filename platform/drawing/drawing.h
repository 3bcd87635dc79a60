#pragma once
// The drawing context that paint hooks and printed pages draw into.
//
// `DC` is the interface; the cairo implementation (platform/drawing/cairodc.h: PDF
// pages, ARGB images for preview and screen) stands behind it. `RecordingDC`
// keeps every call as a line of text, so that a test can see what a paint hook
// drew.
//
// Coordinates are device units with no scaling (MM_TEXT). The desktop
// drawing rules hold: a rectangle covers left..right-1 and top..bottom-1, a
// line leaves out its last point, texts are 8-bit Windows-1252.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Bitmap;

using COLORREF = std::uint32_t;  // 0x00BBGGRR
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// System colours: the desktop's defaults (no theme is read).
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
// The colour of `index`; black for an index not listed above.
COLORREF GetSysColor(int index);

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

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;  // a figure's outline stays inside its rectangle

// The brush that fills nothing (no valid colour has a high byte).
constexpr COLORREF HOLLOW_BRUSH = 0xFFFFFFFF;

// Mapping modes: only device units are known.
constexpr int MM_TEXT = 1;

// GetDeviceCaps indexes.
constexpr int TECHNOLOGY = 2;
constexpr int HORZRES = 8;   // printable width, device units
constexpr int VERTRES = 10;  // printable height
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int PHYSICALWIDTH = 110;  // whole page
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;  // printable area's offset on the page
constexpr int PHYSICALOFFSETY = 113;
// TECHNOLOGY values.
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;

// Print job results: StartDoc's job id is above 0, EndPage and EndDoc give a
// value above 0 on success.
constexpr int SP_ERROR = -1;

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

// What a device reports through GetDeviceCaps.
struct DeviceCaps {
    int technology = DT_RASDISPLAY;
    int logPixelsX = 96;
    int logPixelsY = 96;
    int horzRes = 0;  // printable area
    int vertRes = 0;
    int physicalWidth = 0;  // whole page (a screen: the printable area)
    int physicalHeight = 0;
    int offsetX = 0;  // printable area's offset on the page
    int offsetY = 0;
    int bitsPixel = 32;

    int Get(int index) const;
    // A screen surface of `width` by `height` pixels at 96 dots per inch.
    static DeviceCaps Screen(int width, int height);
    // A US Letter page (8.5 by 11 inches) at 600 dots per inch with a
    // quarter-inch unprintable margin: printable 4800 by 6300 units.
    static DeviceCaps LetterPrinter();
};

// Windows-1252 bytes to UTF-8 (the bytes the code page leaves undefined keep
// their C1 code points, as the desktop conversion does).
std::string Windows1252ToUtf8(std::string_view text);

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
    // Fills `rect` with `colour`, which also becomes the background colour.
    virtual void FillSolidRect(const Rect& rect, COLORREF colour) = 0;

    virtual int GetDeviceCaps(int index) const { return DeviceCaps::Screen(0, 0).Get(index); }
    // Only MM_TEXT: returns the previous mode, 0 for another mode.
    virtual int SetMapMode(int mode) { return mode == MM_TEXT ? MM_TEXT : 0; }
    // Keeps the selected font, pen, brush, colours, background mode and
    // position; returns the saved level (1, 2, ...), 0 on failure.
    // RestoreDC(level) returns to that level, RestoreDC(-1) to the last one.
    virtual int SaveDC() { return 0; }
    virtual bool RestoreDC(int level) {
        (void)level;
        return false;
    }

    // A printer's document and pages; a device that is no printer refuses
    // them with SP_ERROR.
    virtual int StartDoc(const std::string& documentName) {
        (void)documentName;
        return SP_ERROR;
    }
    virtual int StartPage() { return SP_ERROR; }
    virtual int EndPage() { return SP_ERROR; }
    virtual int EndDoc() { return SP_ERROR; }
    virtual int AbortDoc() { return SP_ERROR; }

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
// What a device context selects and sets, saved and restored as one
// (SaveDC/RestoreDC): the defaults of a new context.
struct DCState {
    Font font;
    Pen pen;
    COLORREF brush = 0xFFFFFF;
    COLORREF text = 0;
    COLORREF background = 0xFFFFFF;
    int mode = OPAQUE;
    Point position;
};

class RecordingDC : public DC {
  public:
    explicit RecordingDC(const DeviceCaps& caps = DeviceCaps::Screen(0, 0)) : caps_(caps) {}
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
    int GetDeviceCaps(int index) const override { return caps_.Get(index); }
    int SaveDC() override;
    bool RestoreDC(int level) override;
    // "bitmap 0,0,16,16 from 0,0,16,16 masked"
    bool DrawBitmap(const Bitmap& image, const Bitmap* mask, const Rect& destination,
                    const Rect& source) override;

    const std::vector<std::string>& Calls() const { return calls_; }
    COLORREF TextColor() const { return state_.text; }
    COLORREF BkColor() const { return state_.background; }

    const Font& SelectedFont() const { return state_.font; }
    const Pen& SelectedPen() const { return state_.pen; }
    COLORREF SelectedBrush() const { return state_.brush; }
    int BkMode() const { return state_.mode; }

  private:
    using State = DCState;
    DeviceCaps caps_;
    std::vector<std::string> calls_;
    State state_;
    std::vector<State> saved_;
};

}  // namespace platform
