/*
 * Implements the shared parts of the drawing interface: fixed system colours, device capability
 * lookups and presets, Windows-1252 to UTF-8 conversion, and RecordingDC. RecordingDC turns most
 * drawing calls into one text line in calls_, while the selected objects live in state_, a
 * DCState. SaveDC pushes that state onto saved_ and RestoreDC pops it back. Text is measured with
 * a fixed cell, so tests see the same rectangles on every machine. The base DC::DrawBitmap draws
 * nothing and reports false.
 */
#include "platform/drawing/drawing.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/drawing/bitmap.h"

namespace platform {

COLORREF GetSysColor(int index) {
    switch (index) {
        case COLOR_WINDOW:
            return RGB(0xFF, 0xFF, 0xFF);
        case COLOR_BTNFACE:
            return RGB(0xF0, 0xF0, 0xF0);
        case COLOR_BTNSHADOW:
            return RGB(0xA0, 0xA0, 0xA0);
        case COLOR_BTNHIGHLIGHT:
            return RGB(0xFF, 0xFF, 0xFF);
        case COLOR_HIGHLIGHT:
            return RGB(0, 120, 215);
        case COLOR_HIGHLIGHTTEXT:
            return RGB(0xFF, 0xFF, 0xFF);
        // COLOR_WINDOWTEXT and COLOR_BTNTEXT share the default branch, so they and any unknown
        // index give black.
        case COLOR_WINDOWTEXT:
        case COLOR_BTNTEXT:
        default:
            return RGB(0, 0, 0);
    }
}

namespace {
// With this cell, "Total" measures 40 by 16.
constexpr int kCellWidth = 8;
constexpr int kLineHeight = 16;

std::string RectText(const Rect& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
    return text;
}

// Lowercase hex with no padding, so RGB(0x98, 0xFB, 0x98) appears as "0x98fb98".
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}
}  // namespace

// Each Select and Set method records the call first; std::exchange then stores the new value and
// hands back the old one.
Font RecordingDC::SelectFont(const Font& font) {
    calls_.push_back("font " + font.face + " " + std::to_string(font.height) + " " +
                     std::to_string(font.weight) + (font.italic ? " italic" : ""));
    return std::exchange(state_.font, font);
}

Pen RecordingDC::SelectPen(const Pen& pen) {
    calls_.push_back("pen " + std::to_string(pen.style) + " " + std::to_string(pen.width) + " " +
                     Hex(pen.colour));
    return std::exchange(state_.pen, pen);
}

COLORREF RecordingDC::SelectBrush(COLORREF colour) {
    calls_.push_back("brush " + Hex(colour));
    return std::exchange(state_.brush, colour);
}

COLORREF RecordingDC::SetTextColor(COLORREF colour) {
    calls_.push_back("textcolour " + Hex(colour));
    return std::exchange(state_.text, colour);
}

COLORREF RecordingDC::SetBkColor(COLORREF colour) {
    calls_.push_back("bkcolour " + Hex(colour));
    return std::exchange(state_.background, colour);
}

int RecordingDC::SetBkMode(int mode) {
    calls_.push_back("bkmode " + std::to_string(mode));
    return std::exchange(state_.mode, mode);
}

// Lines are counted at line feeds whatever the format says, so DT_SINGLELINE and DT_WORDBREAK do
// not change the measure. For "ab\ncde" there are 2 lines and the longest is 3, so a rect with
// left 10 and top 20 gets right 34 and bottom 52, and 32 is returned. Empty text still counts as
// one line of height 16.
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
    // A measuring call changes rect but is not recorded.
    if (format & DT_CALCRECT) {
        rect.right = rect.left + static_cast<int>(longest) * kCellWidth;
        rect.bottom = rect.top + height;
        return height;
    }
    calls_.push_back("text " + RectText(rect) + " " + Hex(format) + " " + text);
    return height;
}

Size RecordingDC::GetTextExtent(const std::string& text) {
    return {static_cast<int>(text.size()) * kCellWidth, kLineHeight};
}

// Nothing is recorded here; the position only becomes the start of the next LineTo.
void RecordingDC::MoveTo(int x, int y) {
    state_.position = {x, y};
}

void RecordingDC::LineTo(int x, int y) {
    calls_.push_back("line " + std::to_string(state_.position.x) + "," +
                     std::to_string(state_.position.y) + "," + std::to_string(x) + "," +
                     std::to_string(y));
    // Moving the position to the end lets successive LineTo calls chain into a polyline.
    state_.position = {x, y};
}

void RecordingDC::Rectangle(const Rect& rect) {
    calls_.push_back("rectangle " + RectText(rect));
}

void RecordingDC::FillSolidRect(const Rect& rect, COLORREF colour) {
    calls_.push_back("fill " + RectText(rect) + " " + Hex(colour));
    // Keeps the DC rule that the fill colour also becomes the background colour.
    state_.background = colour;
}

int RecordingDC::SaveDC() {
    saved_.push_back(state_);
    // The level is the stack size after the push, so the first save returns 1.
    return static_cast<int>(saved_.size());
}

bool RecordingDC::RestoreDC(int level) {
    int count = static_cast<int>(saved_.size());
    // A negative level counts from the top: with 3 saves, -1 becomes 3.
    if (level < 0) level = count + 1 + level;
    // A level of 0 or above the count fails and leaves the state untouched.
    if (level < 1 || level > count) return false;
    state_ = saved_[level - 1];
    // Restoring level n also drops that save and every later one, leaving n-1 saves.
    saved_.resize(level - 1);
    return true;
}

// Any index not listed gives 0.
int DeviceCaps::Get(int index) const {
    switch (index) {
        case TECHNOLOGY:
            return technology;
        case HORZRES:
            return horzRes;
        case VERTRES:
            return vertRes;
        case BITSPIXEL:
            return bitsPixel;
        case LOGPIXELSX:
            return logPixelsX;
        case LOGPIXELSY:
            return logPixelsY;
        case PHYSICALWIDTH:
            return physicalWidth;
        case PHYSICALHEIGHT:
            return physicalHeight;
        case PHYSICALOFFSETX:
            return offsetX;
        case PHYSICALOFFSETY:
            return offsetY;
        default:
            return 0;
    }
}

// The whole surface is printable, with zero offsets and the default 96 dots per inch.
DeviceCaps DeviceCaps::Screen(int width, int height) {
    DeviceCaps caps;
    caps.horzRes = caps.physicalWidth = width;
    caps.vertRes = caps.physicalHeight = height;
    return caps;
}

// The printable size is the page less both margins: 5100 - 300 = 4800 wide and 6600 - 300 = 6300
// high.
DeviceCaps DeviceCaps::LetterPrinter() {
    DeviceCaps caps;
    caps.technology = DT_RASPRINTER;
    caps.logPixelsX = caps.logPixelsY = 600;
    caps.physicalWidth = 5100;          // 8.5 inches
    caps.physicalHeight = 6600;         // 11 inches
    caps.offsetX = caps.offsetY = 150;  // a quarter inch
    caps.horzRes = caps.physicalWidth - 2 * caps.offsetX;
    caps.vertRes = caps.physicalHeight - 2 * caps.offsetY;
    caps.bitsPixel = 24;
    return caps;
}

std::string Windows1252ToUtf8(std::string_view text) {
    // 0x80 to 0x9F; the code page leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D
    // undefined, and they keep their own values.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    // The input size is only a lower bound, since each byte from 0x80 up becomes two or three
    // bytes.
    out.reserve(text.size());
    for (char c : text) {
        unsigned byte = static_cast<unsigned char>(c);
        // Bytes from 0xA0 up are their own code point, so 0xE9 encodes as 0xC3 0xA9.
        unsigned code = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace platform

namespace platform {

bool DC::DrawBitmap(const Bitmap&, const Bitmap*, const Rect&, const Rect&) {
    return false;
}

bool RecordingDC::DrawBitmap(const Bitmap& image, const Bitmap* mask, const Rect& destination,
                             const Rect& source) {
    // An empty image is refused and leaves no record; the rectangles are not checked, and the mask
    // is only noted as present.
    if (image.IsEmpty()) return false;
    calls_.push_back("bitmap " + RectText(destination) + " from " + RectText(source) +
                     (mask ? " masked" : ""));
    return true;
}

}  // namespace platform
