#pragma once
// The drawing context over cairo: `PdfDC` writes printed pages to a PDF file,
// `ImageDC` draws into an ARGB image (preview pages, painted windows) that can
// be written as PNG.
//
// Drawing happens in device units (see DeviceCaps); the surface scales them:
// a PDF page at 600 units an inch becomes points by 72/600, and the
// printable area's offset is added, so unit 0,0 lies a quarter inch into the
// page. Font faces map to installed fonts through fontconfig: "Times New
// Roman" (also spelt "Times_New_Roman") to Liberation Serif, "Arial" to
// Liberation Sans, "Courier" and "Courier New" to Liberation Mono; any other
// face is asked for by its own name. A weight of 600 and up draws bold.
#include <functional>
#include <memory>
#include <string>

#include "platform/drawing/drawing.h"

namespace platform {

// One text as DrawText received it, with its rectangle and format.
struct DrawnText {
    std::string text;
    Rect rect;
    unsigned format = 0;
};

class CairoDC : public DC {
  public:
    ~CairoDC() override;
    CairoDC(const CairoDC&) = delete;
    CairoDC& operator=(const CairoDC&) = delete;

    Font SelectFont(const Font& font) override;
    Pen SelectPen(const Pen& pen) override;
    COLORREF SelectBrush(COLORREF colour) override;
    COLORREF SetTextColor(COLORREF colour) override;
    COLORREF SetBkColor(COLORREF colour) override;
    int SetBkMode(int mode) override;
    // DT_LEFT, DT_CENTER, DT_RIGHT; DT_SINGLELINE with DT_VCENTER or
    // DT_BOTTOM; lines broken at line feeds unless DT_SINGLELINE, and at
    // blanks with DT_WORDBREAK; clipped to `rect` unless DT_NOCLIP; "&x"
    // underlines x and "&&" shows "&" unless DT_NOPREFIX.
    int DrawText(const std::string& text, Rect& rect, unsigned format) override;
    Size GetTextExtent(const std::string& text) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Rectangle(const Rect& rect) override;
    void FillSolidRect(const Rect& rect, COLORREF colour) override;
    int GetDeviceCaps(int index) const override;
    int SaveDC() override;
    bool RestoreDC(int level) override;
    // The pixels are resolved at the destination's size (nearest source
    // pixel), the masked ones left clear, and painted over the target.
    bool DrawBitmap(const Bitmap& image, const Bitmap* mask, const Rect& destination,
                    const Rect& source) override;

    // Test hook: sees every text DrawText draws (not the measuring calls).
    void SetTextObserver(std::function<void(const DrawnText&)> observer);

  protected:
    struct Impl;
    explicit CairoDC(const DeviceCaps& caps);
    // Binds a new surface (in its own units, `scale` of them a device unit);
    // the selected objects stay.
    void Attach(void* surface, double scale);
    void Detach();
    void* Surface() const;

    std::unique_ptr<Impl> impl_;
};

// A PDF document of printed pages. The file is opened by StartDoc
// (created when missing, mode 0600), each EndPage ends a page, EndDoc
// completes the file; AbortDoc and the destructor leave it incomplete.
class PdfDC : public CairoDC {
  public:
    explicit PdfDC(std::string path, const DeviceCaps& caps = DeviceCaps::LetterPrinter());
    ~PdfDC() override;

    int StartDoc(const std::string& documentName) override;
    int StartPage() override;
    int EndPage() override;
    int EndDoc() override;
    int AbortDoc() override;

    const std::string& Path() const { return path_; }
    int PagesDone() const { return pages_; }

  protected:
    void SetPath(std::string path) { path_ = std::move(path); }

  private:
    bool Close();
    static int Write(void* closure, const unsigned char* data, unsigned int length);

    std::string path_;
    int fd_ = -1;
    bool failed_ = false;
    bool inPage_ = false;
    int pages_ = 0;
};

// A 32-bit ARGB image of `width` by `height` pixels, white at first. A device
// unit is `scale` pixels (a preview page: its pixels per inch / 600).
class ImageDC : public CairoDC {
  public:
    ImageDC(int width, int height, const DeviceCaps& caps, double scale = 1.0);
    // A screen image: 96 dots per inch, a unit a pixel.
    ImageDC(int width, int height);
    ~ImageDC() override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The pixel at x, y as a colour (alpha left out), or 0 outside.
    COLORREF GetPixel(int x, int y) const;
    // The pixel's alpha, 0 (clear) to 255.
    unsigned GetAlpha(int x, int y) const;
    void Clear(COLORREF colour);
    bool WritePng(const std::string& path) const;
    // The cairo image surface (cairo_surface_t*) for a backend that shows it.
    void* CairoSurface() const { return Surface(); }

  private:
    int width_;
    int height_;
};

}  // namespace platform
