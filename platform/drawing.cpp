/*
 * Implements the recording drawing context, which paints nothing and instead appends one line of
 * text to calls_ for each drawing call. It keeps the selected font, pen, brush, colours and mode
 * so that each Select and Set can hand back the previous value. MoveTo only moves the stored pen
 * position; LineTo records a segment from that position and then moves it, so a chain of LineTo
 * calls records joined segments. Measuring calls record nothing. The base DC::DrawBitmap draws
 * nothing.
 */
#include "platform/drawing.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/bitmap.h"

namespace platform {

namespace {
constexpr int kCellWidth = 8;
constexpr int kLineHeight = 16;

// Four signed ints with commas always fit in 64 characters, e.g. {10,10,100,30} gives
// "10,10,100,30".
std::string RectText(const Rect& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
    return text;
}

// Lower-case and unpadded: DT_CENTER gives "0x1", and 0 gives "0x0".
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}
}  // namespace

Font RecordingDC::SelectFont(const Font& font) {
    calls_.push_back("font " + font.face + " " + std::to_string(font.height) + " " +
                     std::to_string(font.weight) + (font.italic ? " italic" : ""));
    // std::exchange stores the new font and returns the old one, as DC requires of every Select.
    return std::exchange(font_, font);
}

Pen RecordingDC::SelectPen(const Pen& pen) {
    calls_.push_back("pen " + std::to_string(pen.style) + " " + std::to_string(pen.width) + " " +
                     Hex(pen.colour));
    return std::exchange(pen_, pen);
}

COLORREF RecordingDC::SelectBrush(COLORREF colour) {
    calls_.push_back("brush " + Hex(colour));
    return std::exchange(brush_, colour);
}

COLORREF RecordingDC::SetTextColor(COLORREF colour) {
    calls_.push_back("textcolour " + Hex(colour));
    return std::exchange(text_, colour);
}

COLORREF RecordingDC::SetBkColor(COLORREF colour) {
    calls_.push_back("bkcolour " + Hex(colour));
    return std::exchange(background_, colour);
}

int RecordingDC::SetBkMode(int mode) {
    calls_.push_back("bkmode " + std::to_string(mode));
    return std::exchange(mode_, mode);
}

// Counts the lines split at '\n' and the longest line in bytes. "ab\ncdef" gives 2 lines, longest
// 4, height 32; a trailing newline adds an empty line. Prefixes and DT_SINGLELINE are not taken
// into account.
int RecordingDC::DrawText(const std::string& text, Rect& rect, unsigned format) {
    int lines = 1;
    std::size_t longest = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::size_t length = (end == std::string::npos ? text.size() : end) - start;
        longest = std::max(longest, length);
        if (end == std::string::npos) break;
        ++lines;
        start = end + 1;
    }
    int height = lines * kLineHeight;
    // Measuring returns before anything is recorded: "ab\ncdef" sets right to left+32 and bottom
    // to top+32, and adds nothing to Calls.
    if (format & DT_CALCRECT) {
        rect.right = rect.left + static_cast<int>(longest) * kCellWidth;
        rect.bottom = rect.top + height;
        return height;
    }
    // The raw text is recorded, including any '&' and newlines.
    calls_.push_back("text " + RectText(rect) + " " + Hex(format) + " " + text);
    return height;
}

// The width counts every byte, newlines included, and the height is always one line.
Size RecordingDC::GetTextExtent(const std::string& text) {
    return {static_cast<int>(text.size()) * kCellWidth, kLineHeight};
}

// Records nothing; only a later LineTo shows the position.
void RecordingDC::MoveTo(int x, int y) {
    position_ = {x, y};
}

void RecordingDC::LineTo(int x, int y) {
    calls_.push_back("line " + std::to_string(position_.x) + "," + std::to_string(position_.y) +
                     "," + std::to_string(x) + "," + std::to_string(y));
    position_ = {x, y};
}

void RecordingDC::Rectangle(const Rect& rect) {
    calls_.push_back("rectangle " + RectText(rect));
}

void RecordingDC::FillSolidRect(const Rect& rect, COLORREF colour) {
    calls_.push_back("fill " + RectText(rect) + " " + Hex(colour));
}

}  // namespace platform

namespace platform {

bool DC::DrawBitmap(const Bitmap&, const Bitmap*, const Rect&, const Rect&) {
    return false;
}

bool RecordingDC::DrawBitmap(const Bitmap& image, const Bitmap* mask, const Rect& destination,
                             const Rect& source) {
    // An empty image records nothing and returns false. The mask only adds " masked" to the line;
    // its size is not compared.
    if (image.IsEmpty()) return false;
    calls_.push_back("bitmap " + RectText(destination) + " from " + RectText(source) +
                     (mask ? " masked" : ""));
    return true;
}

}  // namespace platform
