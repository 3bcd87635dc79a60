/*
 * Implements the drawing context on cairo. CairoDC keeps the selected font, pen, brush, colours,
 * background mode and pen position in a state value inside Impl. It turns each drawing call into
 * cairo operations on the surface bound by Attach, and draws nothing while none is bound. Text is
 * always measured on a private 1-by-1 image surface with metric hinting off, so measurements do
 * not depend on the target. SaveDC and RestoreDC stack copies of that state rather than cairo's
 * own. PdfDC binds a PDF surface that streams to the file opened by StartDoc, and expects
 * StartDoc, pairs of StartPage and EndPage, then EndDoc or AbortDoc. ImageDC binds an ARGB image
 * surface whose pixels can be read back or saved as PNG.
 */
#include "platform/drawing/cairodc.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/drawing/bitmap.h"

namespace platform {

namespace {

// Dash patterns of the pen styles, in pen widths.
const std::vector<double>& DashPattern(int style) {
    // Solid, PS_NULL, PS_INSIDEFRAME and any unknown style get the empty pattern, which turns
    // dashing off in cairo. Stroke multiplies each entry by the pen width, so a dash pen of width
    // 2 draws 36 on and 12 off.
    static const std::vector<double> none;
    static const std::vector<double> dash = {18, 6};
    static const std::vector<double> dot = {3, 3};
    static const std::vector<double> dashDot = {9, 6, 3, 6};
    static const std::vector<double> dashDotDot = {9, 3, 3, 3, 3, 3};
    switch (style) {
        case PS_DASH:
            return dash;
        case PS_DOT:
            return dot;
        case PS_DASHDOT:
            return dashDot;
        case PS_DASHDOTDOT:
            return dashDotDot;
        default:
            return none;
    }
}

// COLORREF keeps red in its low byte, while cairo takes channels from 0 to 1: RGB(255,128,0)
// becomes 1.0, about 0.502, and 0.
void SetColour(cairo_t* cr, COLORREF colour) {
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         ((colour >> 16) & 0xFF) / 255.0);
}

// The installed family that stands for a face name of the desktop.
std::string FamilyFor(const std::string& face) {
    // Lower-cases the name and turns underscores into blanks, so "Times_New_Roman" matches "times
    // new roman". An unmatched face is returned unchanged, in its original case, for cairo to look
    // up.
    std::string key;
    for (char c : face) {
        key += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (key.empty() || key == "arial") return "Liberation Sans";
    if (key == "times new roman") return "Liberation Serif";
    if (key == "courier" || key == "courier new") return "Liberation Mono";
    return face;
}

// Swapped edges are put in order: {10,20,0,5} becomes {0,5,10,20}.
Rect Normalised(const Rect& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

// A byte range of the shown string that forms one output line.
struct TextLine {
    std::size_t start = 0;
    std::size_t length = 0;
};

}  // namespace

struct CairoDC::Impl {
    using State = DCState;

    DeviceCaps caps;
    State state;
    // The SaveDC stack: level n is saved[n-1].
    std::vector<State> saved;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // Measures in device units, whatever surface is bound.
    cairo_surface_t* scratch = nullptr;
    cairo_t* measure = nullptr;
    cairo_font_options_t* options = nullptr;
    // Called by DrawText only when it draws, never when it only measures.
    std::function<void(const DrawnText&)> observer;

    explicit Impl(const DeviceCaps& c) : caps(c) {
        // The same options go to the measuring context and to every attached context, so measured
        // widths match drawn ones.
        options = cairo_font_options_create();
        // Linear metrics: a text measures the same on every surface.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        // The 1-by-1 surface only exists to give a context for font metrics; nothing drawn on it
        // is used.
        scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        measure = cairo_create(scratch);
        cairo_set_font_options(measure, options);
    }
    ~Impl() {
        Release();
        cairo_destroy(measure);
        cairo_surface_destroy(scratch);
        cairo_font_options_destroy(options);
    }
    // The context is destroyed before the surface it was created on. Both are nulled, so Detach,
    // Attach and the destructor can each call this in turn.
    void Release() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        cr = nullptr;
        surface = nullptr;
    }

    // The em size of the selected font in device units.
    double EmSize() {
        const Font& f = state.font;
        // A negative height is the em size itself: -16 gives 16.
        if (f.height < 0) return -f.height;
        // A zero height means 12 points at the device's vertical resolution: 16 units at 96 dpi.
        if (f.height == 0) return 12.0 * caps.logPixelsY / 72.0;
        // A positive height is the character cell: ascent plus descent.
        ApplyFont(measure, 1.0);
        cairo_font_extents_t e;
        cairo_font_extents(measure, &e);
        double cell = e.ascent + e.descent;
        // Scales the cell down to an em: if the family's cell at size 1 were 1.15, a height of 23
        // would give an em of 20. A zero cell falls back to the height.
        return cell > 0 ? f.height / cell : f.height;
    }
    void ApplyFont(cairo_t* target, double size) {
        const Font& f = state.font;
        std::string family = FamilyFor(f.face);
        // Only bold or normal can be chosen here: 600 and above is bold, so 400 and 500 both draw
        // normal.
        cairo_select_font_face(target, family.c_str(),
                               f.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               f.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(target, size);
    }
    void UseFont(cairo_t* target) { ApplyFont(target, EmSize()); }
    // Cell height and ascent in whole units.
    std::pair<int, int> Cell() {
        UseFont(measure);
        cairo_font_extents_t e;
        cairo_font_extents(measure, &e);
        return {static_cast<int>(std::lround(e.ascent + e.descent)),
                static_cast<int>(std::lround(e.ascent))};
    }
    double Width(const std::string& text) {
        if (text.empty()) return 0;
        UseFont(measure);
        // The text is held as Windows-1252 and converted to UTF-8 for cairo. The advance is used
        // rather than the ink extent, so trailing blanks add width.
        std::string utf8 = Windows1252ToUtf8(text);
        cairo_text_extents_t e;
        cairo_text_extents(measure, utf8.c_str(), &e);
        return e.x_advance;
    }

    void Fill(double left, double top, double right, double bottom, COLORREF colour) {
        // Nothing is drawn without a bound context, and an empty or inverted area is skipped.
        if (!cr || right <= left || bottom <= top) return;
        SetColour(cr, colour);
        cairo_rectangle(cr, left, top, right - left, bottom - top);
        cairo_fill(cr);
    }
    // Strokes the current path with the selected pen.
    void Stroke(bool roundEnds) {
        const Pen& pen = state.pen;
        // A pen width of 0 or less strokes 1 unit wide, and the dashes scale with that width.
        double width = std::max(1, pen.width);
        cairo_set_line_width(cr, width);
        const auto& dashes = DashPattern(pen.style);
        std::vector<double> scaled;
        for (double d : dashes) scaled.push_back(d * width);
        cairo_set_dash(cr, scaled.data(), static_cast<int>(scaled.size()), 0);
        // Round caps only when the caller asks (LineTo does for wide pens) and the pen is solid;
        // dashed lines keep butt caps.
        cairo_set_line_cap(
            cr, roundEnds && dashes.empty() ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        SetColour(cr, pen.colour);
        cairo_stroke(cr);
    }
};

CairoDC::CairoDC(const DeviceCaps& caps) : impl_(std::make_unique<Impl>(caps)) {}

CairoDC::~CairoDC() = default;

// The surface is destroyed by a later Release, so Attach takes it over. The translation is given
// after the scale, so the caps offsets are in device units rather than surface units.
void CairoDC::Attach(void* surface, double scale) {
    impl_->Release();
    impl_->surface = static_cast<cairo_surface_t*>(surface);
    impl_->cr = cairo_create(impl_->surface);
    cairo_t* cr = impl_->cr;
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, impl_->caps.offsetX, impl_->caps.offsetY);
    cairo_set_font_options(cr, impl_->options);
    // Figures snap to whole pixels as on the desktop; texts stay smooth.
    if (cairo_surface_get_type(impl_->surface) == CAIRO_SURFACE_TYPE_IMAGE)
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
}

void CairoDC::Detach() {
    impl_->Release();
}

void* CairoDC::Surface() const {
    return impl_->surface;
}

void CairoDC::SetTextObserver(std::function<void(const DrawnText&)> observer) {
    impl_->observer = std::move(observer);
}

Font CairoDC::SelectFont(const Font& font) {
    // Selections only change the stored state; they take effect at the next drawing call.
    return std::exchange(impl_->state.font, font);
}

Pen CairoDC::SelectPen(const Pen& pen) {
    return std::exchange(impl_->state.pen, pen);
}

COLORREF CairoDC::SelectBrush(COLORREF colour) {
    return std::exchange(impl_->state.brush, colour);
}

COLORREF CairoDC::SetTextColor(COLORREF colour) {
    return std::exchange(impl_->state.text, colour);
}

COLORREF CairoDC::SetBkColor(COLORREF colour) {
    return std::exchange(impl_->state.background, colour);
}

int CairoDC::SetBkMode(int mode) {
    return std::exchange(impl_->state.mode, mode);
}

int CairoDC::GetDeviceCaps(int index) const {
    return impl_->caps.Get(index);
}

// Returns the new depth, 1 for the first save, which RestoreDC accepts.
int CairoDC::SaveDC() {
    impl_->saved.push_back(impl_->state);
    return static_cast<int>(impl_->saved.size());
}

bool CairoDC::RestoreDC(int level) {
    auto& saved = impl_->saved;
    int count = static_cast<int>(saved.size());
    // A negative level counts back from the top: with three saved, -1 means 3.
    if (level < 0) level = count + 1 + level;
    if (level < 1 || level > count) return false;
    impl_->state = saved[level - 1];
    // Drops the restored level and every level above it: RestoreDC(2) with three saved leaves one.
    saved.resize(level - 1);
    return true;
}

Size CairoDC::GetTextExtent(const std::string& text) {
    // Newlines and prefixes are measured as plain characters, and the height is one cell.
    return {static_cast<int>(std::lround(impl_->Width(text))), impl_->Cell().first};
}

int CairoDC::DrawText(const std::string& text, Rect& rect, unsigned format) {
    Impl& d = *impl_;
    // Prefix characters: "&x" underlines x, "&&" is one "&".
    std::string shown;
    std::size_t underlined = std::string::npos;
    // "&x" marks x and "&&" keeps one '&': "&Save && Exit" shows "Save & Exit" with index 0
    // marked. If several are given, the last marked index wins, and a trailing lone '&' is kept.
    if (format & DT_NOPREFIX) {
        shown = text;
    } else {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '&' && i + 1 < text.size()) {
                if (text[i + 1] != '&') {
                    underlined = shown.size();
                    continue;
                }
                ++i;
            }
            shown += text[i];
        }
    }
    // Lines: one, or broken at line ends and, with DT_WORDBREAK, at blanks.
    std::vector<TextLine> lines;
    auto width = [&](const TextLine& l) { return d.Width(shown.substr(l.start, l.length)); };
    // Line ends are removed without putting a blank in their place: "a\nb" shows "ab".
    if (format & DT_SINGLELINE) {
        std::string flat;
        for (char c : shown)
            if (c != '\r' && c != '\n') flat += c;
        shown = flat;
        lines.push_back({0, shown.size()});
    } else {
        std::size_t start = 0;
        while (true) {
            std::size_t end = shown.find_first_of("\r\n", start);
            std::size_t stop = end == std::string::npos ? shown.size() : end;
            if (format & DT_WORDBREAK) {
                // Lines are broken against the rectangle's width as given, before any alignment.
                double room = rect.right - rect.left;
                std::size_t lineStart = start;
                while (true) {
                    // Take words while they fit; a lone word too wide stays whole.
                    std::size_t cut = lineStart;
                    std::size_t pos = lineStart;
                    while (pos < stop) {
                        std::size_t blank = shown.find(' ', pos);
                        std::size_t wordEnd =
                            blank == std::string::npos || blank > stop ? stop : blank;
                        // Measures from the line's start to the word's end, blanks included. The
                        // first word of a line is always taken, however wide it is.
                        if (cut > lineStart && width({lineStart, wordEnd - lineStart}) > room)
                            break;
                        cut = wordEnd;
                        pos = wordEnd < stop ? wordEnd + 1 : stop;
                    }
                    // The rest of the segment fits, so it becomes the last line of this segment.
                    if (cut >= stop) {
                        lines.push_back({lineStart, stop - lineStart});
                        break;
                    }
                    lines.push_back({lineStart, cut - lineStart});
                    lineStart = cut;
                    while (lineStart < stop && shown[lineStart] == ' ') ++lineStart;
                    if (lineStart >= stop) break;
                }
            } else {
                lines.push_back({start, stop - start});
            }
            if (end == std::string::npos) break;
            // CR, LF and CRLF each end one line; a CRLF is stepped over as a single break.
            start = end + (shown.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
    }
    // Every line takes one whole cell: three lines with an 18-unit cell give a height of 54.
    auto [cell, ascent] = d.Cell();
    int height = cell * static_cast<int>(lines.size());
    std::vector<double> widths;
    double widest = 0;
    for (const auto& l : lines) {
        widths.push_back(width(l));
        widest = std::max(widest, widths.back());
    }
    if (format & DT_CALCRECT) {
        // The widest line is rounded up, so the measured rectangle never cuts off a fractional
        // width.
        rect.right = rect.left + static_cast<int>(std::ceil(widest));
        rect.bottom = rect.top + height;
        return height;
    }
    // The observer gets the unprocessed text and the rectangle as given.
    if (d.observer) d.observer({text, rect, format});

    int top = rect.top;
    // Vertical alignment applies to single lines only: a 30-unit rectangle with an 18-unit cell
    // puts the top 6 units down when centred.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect.top + (rect.Height() - cell) / 2;
        else if (format & DT_BOTTOM)
            top = rect.bottom - cell;
    }
    if (d.cr) {
        cairo_t* cr = d.cr;
        cairo_save(cr);
        // The clip is undone by cairo_restore below, so it does not affect later calls.
        if (!(format & DT_NOCLIP)) {
            Rect clip = Normalised(rect);
            cairo_rectangle(cr, clip.left, clip.top, clip.Width(), clip.Height());
            cairo_clip(cr);
        }
        d.UseFont(cr);
        double em = d.EmSize();
        // Rule thickness is em/16, rounded, at least 1: an em of 16 gives 1 and an em of 40 gives
        // round(2.5) = 3.
        double rule = std::max(1.0, std::round(em / 16));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            double w = widths[i];
            double x = rect.left;
            // Centring floors the offset to a whole unit, while right alignment may leave a
            // fractional x.
            if (format & DT_CENTER)
                x = rect.left + std::floor((rect.Width() - w) / 2);
            else if (format & DT_RIGHT)
                x = rect.right - w;
            double y = top + static_cast<double>(cell) * i;
            // In opaque mode only the text's own box is filled, not the whole rectangle.
            if (d.state.mode == OPAQUE) d.Fill(x, y, x + w, y + cell, d.state.background);
            std::string part = shown.substr(lines[i].start, lines[i].length);
            std::string utf8 = Windows1252ToUtf8(part);
            SetColour(cr, d.state.text);
            // cairo places text by its baseline, so the line's top is moved down by the ascent.
            cairo_move_to(cr, x, y + ascent);
            cairo_show_text(cr, utf8.c_str());
            // The underline sits em/10 below the baseline, rounded and at least 1 unit.
            double underlineY = y + ascent + std::max(1.0, std::round(em / 10));
            if (d.state.font.underline)
                d.Fill(x, underlineY, x + w, underlineY + rule, d.state.text);
            // The marked character is underlined on the line that holds it. Its start is the
            // measured width of the text before it on that line.
            if (underlined != std::string::npos && underlined >= lines[i].start &&
                underlined < lines[i].start + lines[i].length) {
                double from =
                    x + d.Width(shown.substr(lines[i].start, underlined - lines[i].start));
                double to = from + d.Width(shown.substr(underlined, 1));
                d.Fill(from, underlineY, to, underlineY + rule, d.state.text);
            }
        }
        cairo_restore(cr);
    }
    // Returns the bottom of the text measured from the rectangle's top: a centre offset of 6 plus
    // 18 gives 24.
    if (format & DT_SINGLELINE && format & (DT_VCENTER | DT_BOTTOM)) return top + height - rect.top;
    return height;
}

void CairoDC::MoveTo(int x, int y) {
    impl_->state.position = {x, y};
}

void CairoDC::LineTo(int x, int y) {
    Impl& d = *impl_;
    Point from = d.state.position;
    // The position moves even when nothing is drawn (no context, or PS_NULL), so a later LineTo
    // continues from here.
    d.state.position = {x, y};
    if (!d.cr || d.state.pen.style == PS_NULL) return;
    cairo_t* cr = d.cr;
    bool wide = d.state.pen.width > 1;
    // A thin line covers the pixels from its first point up to, not
    // including, its last one; a wide pen is centred on the line.
    if (!wide && from.y == y) {
        // The stroke is centred on y+0.5, so butt caps from (0,5) to (10,5) fill pixels 0 to 9 of
        // row 5.
        cairo_move_to(cr, from.x, y + 0.5);
        cairo_line_to(cr, x, y + 0.5);
    } else if (!wide && from.x == x) {
        cairo_move_to(cr, x + 0.5, from.y);
        cairo_line_to(cr, x + 0.5, y);
    } else {
        // Diagonal and wide lines offset both ends by half a unit and leave the end-pixel rule to
        // the caps.
        cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
        cairo_line_to(cr, x + 0.5, y + 0.5);
    }
    d.Stroke(wide);
}

void CairoDC::Rectangle(const Rect& given) {
    Impl& d = *impl_;
    if (!d.cr) return;
    Rect r = Normalised(given);
    const Pen& pen = d.state.pen;
    bool outline = pen.style != PS_NULL;
    if (d.state.brush != HOLLOW_BRUSH) {
        // Without a pen the filled area is one unit narrower and lower.
        int shrink = outline ? 0 : 1;
        // Without a pen, {0,0,10,10} fills 0 to 9 in each direction, the area the outline would
        // otherwise have bounded.
        d.Fill(r.left, r.top, r.right - shrink, r.bottom - shrink, d.state.brush);
    }
    if (!outline) return;
    double width = std::max(1, pen.width);
    // PS_INSIDEFRAME keeps the whole stroke inside the rectangle: width 4 insets by 2. Other pens
    // are centred half a unit inside, on the edge pixels.
    double inset = pen.style == PS_INSIDEFRAME ? width / 2 : 0.5;
    double left = r.left + inset;
    double top = r.top + inset;
    double right = r.right - inset;
    double bottom = r.bottom - inset;
    // A rectangle smaller than the pen collapses to its middle rather than giving a negative size.
    if (right < left) right = left = (r.left + r.right) / 2.0;
    if (bottom < top) bottom = top = (r.top + r.bottom) / 2.0;
    cairo_rectangle(d.cr, left, top, right - left, bottom - top);
    d.Stroke(false);
}

void CairoDC::FillSolidRect(const Rect& rect, COLORREF colour) {
    Rect r = Normalised(rect);
    // Also makes the colour the background, so later opaque text fills with it.
    impl_->state.background = colour;
    impl_->Fill(r.left, r.top, r.right, r.bottom, colour);
}

bool CairoDC::DrawBitmap(const Bitmap& image, const Bitmap* mask, const Rect& destination,
                         const Rect& source) {
    cairo_t* cr = impl_->cr;
    const int sw = source.Width();
    const int sh = source.Height();
    const int dw = destination.Width();
    const int dh = destination.Height();
    if (!cr || image.IsEmpty() || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
    // Each ARGB pixel takes 4 bytes, so the scratch image is capped at kMaxBitmapBytes/4 pixels,
    // about 67 million.
    if (static_cast<long long>(dw) * dh > static_cast<long long>(kMaxBitmapBytes / 4)) return false;
    // A mask of another size is ignored, and the image is drawn unmasked.
    const bool masked = mask && mask->Width() == image.Width() && mask->Height() == image.Height();
    cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dw, dh);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return false;
    }
    cairo_surface_flush(pixels);
    unsigned char* data = cairo_image_surface_get_data(pixels);
    const int stride = cairo_image_surface_get_stride(pixels);
    for (int dy = 0; dy < dh; ++dy) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(dy) * stride);
        // Nearest-pixel scaling in 64 bits: a 16-row source drawn 32 rows high uses each source
        // row twice.
        const int sy = source.top + static_cast<int>(static_cast<long long>(dy) * sh / dh);
        for (int dx = 0; dx < dw; ++dx) {
            const int sx = source.left + static_cast<int>(static_cast<long long>(dx) * sw / dw);
            const bool inside = sx >= 0 && sy >= 0 && sx < image.Width() && sy < image.Height();
            if (!inside || (masked && mask->RawPixel(sx, sy) != 0)) {
                // In cairo's premultiplied format, 0 is fully transparent, so the fill leaves the
                // target unchanged here.
                row[dx] = 0;  // clear: the target shows through
                continue;
            }
            const COLORREF c = image.Pixel(sx, sy);
            // Native ARGB32 has red in bits 16-23 while COLORREF keeps red low, so red and blue
            // swap. The pixel is made fully opaque.
            row[dx] = 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
        }
    }
    // The pixel data was written directly, so cairo must be told before the surface is used as a
    // source.
    cairo_surface_mark_dirty(pixels);
    cairo_save(cr);
    cairo_set_source_surface(cr, pixels, destination.left, destination.top);
    // The nearest filter keeps pixel edges sharp when the context's scale is not 1.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, destination.left, destination.top, dw, dh);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(pixels);
    return true;
}

// ---- PDF ----

PdfDC::PdfDC(std::string path, const DeviceCaps& caps) : CairoDC(caps), path_(std::move(path)) {}

PdfDC::~PdfDC() {
    Close();
}

// Loops over partial writes and retries after EINTR. Any other failure sets failed_, which EndPage
// and Close then report.
int PdfDC::Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<PdfDC*>(closure);
    while (length > 0) {
        ssize_t done = ::write(self->fd_, data, length);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            self->failed_ = true;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += done;
        length -= static_cast<unsigned>(done);
    }
    return CAIRO_STATUS_SUCCESS;
}

int PdfDC::StartDoc(const std::string& documentName) {
    // A second StartDoc is refused while a file or surface is still open.
    if (fd_ >= 0 || Surface()) return SP_ERROR;
    // Truncates an existing file, creates a new one readable only by its owner, and refuses a path
    // whose last part is a symbolic link.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return SP_ERROR;
    failed_ = false;
    pages_ = 0;
    const DeviceCaps& caps = impl_->caps;
    // Points per device unit: 0.12 at 600 dpi, so a page 4960 units wide is 595.2 points. Attach
    // scales by this, so callers draw in device units.
    double points = 72.0 / caps.logPixelsX;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
            // A lambda without captures converts to cairo's write function, and this object is
            // passed back as the closure.
            return static_cast<cairo_status_t>(Write(closure, data, length));
        },
        this, caps.physicalWidth * points, caps.physicalHeight * 72.0 / caps.logPixelsY);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        ::close(fd_);
        fd_ = -1;
        return SP_ERROR;
    }
    std::string title = Windows1252ToUtf8(documentName);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    Attach(surface, points);
    return 1;
}

int PdfDC::StartPage() {
    if (!Surface() || inPage_) return SP_ERROR;
    // Only marks a page as open, so StartPage twice without EndPage fails.
    inPage_ = true;
    return 1;
}

int PdfDC::EndPage() {
    if (!Surface() || !inPage_) return SP_ERROR;
    inPage_ = false;
    // Emits the page. A write failure seen by Write or a cairo error fails the call, and the page
    // is not counted.
    cairo_show_page(impl_->cr);
    if (failed_ || cairo_status(impl_->cr) != CAIRO_STATUS_SUCCESS) return SP_ERROR;
    ++pages_;
    return 1;
}

bool PdfDC::Close() {
    bool ok = true;
    // Finishing flushes the rest of the PDF through Write, so it must come before the descriptor
    // is closed.
    if (auto* surface = static_cast<cairo_surface_t*>(Surface())) {
        cairo_surface_finish(surface);
        ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
        Detach();
    }
    if (fd_ >= 0) {
        if (::close(fd_) != 0) ok = false;
        fd_ = -1;
    }
    inPage_ = false;
    // The write flag is included, so an error from any earlier page also fails EndDoc.
    return ok && !failed_;
}

int PdfDC::EndDoc() {
    if (!Surface()) return SP_ERROR;
    // Without a StartDoc there is nothing to end, so this fails.
    return Close() ? 1 : SP_ERROR;
}

int PdfDC::AbortDoc() {
    if (!Surface()) return SP_ERROR;
    // The result of Close is ignored, and whatever was already written stays in the file.
    Close();
    return 1;
}

// ---- Image ----

ImageDC::ImageDC(int width, int height, const DeviceCaps& caps, double scale)
    : CairoDC(caps), width_(std::max(width, 1)), height_(std::max(height, 1)) {
    // Each side is at least 1, and the new surface is taken over by Attach.
    Attach(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_), scale);
    // Starts opaque white, so GetAlpha reads 255 until something clears pixels.
    Clear(RGB(255, 255, 255));
}

// Uses screen caps of the image's own size.
ImageDC::ImageDC(int width, int height)
    : ImageDC(width, height, DeviceCaps::Screen(width, height)) {}

ImageDC::~ImageDC() = default;

void ImageDC::Clear(COLORREF colour) {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    // The identity matrix makes the paint cover the whole surface whatever scale and offset were
    // set. SOURCE replaces alpha as well as colour.
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetColour(cr, colour);
    cairo_paint(cr);
    cairo_restore(cr);
}

namespace {
std::uint32_t RawPixel(cairo_surface_t* surface, int x, int y) {
    // Pending drawing is flushed before the pixel memory is read.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    return *reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride +
                                                   static_cast<std::size_t>(x) * 4);
}
}  // namespace

COLORREF ImageDC::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    std::uint32_t argb = RawPixel(static_cast<cairo_surface_t*>(Surface()), x, y);
    // Undoes premultiplication with rounding: alpha 128 with a stored red of 64 gives
    // (64*255+64)/128 = 128.
    unsigned a = argb >> 24;
    // A fully transparent pixel has no colour to recover, so it reads as black.
    if (a == 0) return 0;
    auto channel = [&](int shift) { return (((argb >> shift) & 0xFF) * 255 + a / 2) / a; };
    return RGB(channel(16), channel(8), channel(0));
}

unsigned ImageDC::GetAlpha(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return RawPixel(static_cast<cairo_surface_t*>(Surface()), x, y) >> 24;
}

bool ImageDC::WritePng(const std::string& path) const {
    auto* surface = static_cast<cairo_surface_t*>(Surface());
    // Flushes pending drawing before the PNG is written; the result is true only when cairo
    // reports success.
    cairo_surface_flush(surface);
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace platform
