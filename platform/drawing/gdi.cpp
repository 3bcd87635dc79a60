/*
 * Stands in for the GDI drawing objects of a true-colour screen. Colours pass through unchanged
 * and stock fonts are fixed descriptions. Predefined bitmaps are drawn on request and returned as
 * BMP bytes, and palette realizations are only counted. Font handles map to font descriptions in
 * one mutex-guarded table; handles count up from 0x100, and the stock handle is made on first
 * request and can never be deleted.
 */
#include "platform/drawing/gdi.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/drawing/bitmap.h"

namespace platform {

COLORREF GetNearestColor(COLORREF colour) {
    // Masking keeps the low three bytes and drops the top one, so 0x02FF8000 gives 0xFF8000.
    return colour & 0xFFFFFF;
}

Font GetStockFont(int) {
    // Every index, DEFAULT_GUI_FONT or not, gives the dialog font.
    return DialogFont();
}

Font DialogFont() {
    Font font;
    font.face = "Liberation Sans";
    font.height = -11;  // 8 points at 96 dots per inch
    font.weight = 400;
    return font;
}

Font NonClientMessageFont() {
    Font font;
    font.face = "Liberation Sans";
    font.height = -12;  // 9 points at 96 dots per inch
    font.weight = 400;
    return font;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        default:
            return 0;
    }
}

namespace {

// Relaxed order is enough: only the running total is ever read, and nothing else is ordered by it.
std::atomic<std::uint64_t> g_realizedPalettes{0};

// A 16 by 16 picture of a downward triangle (4 rows, 7 pixels wide at the
// top) on the button face; pressed, the triangle sits one pixel lower and
// further right inside a shadow frame.
std::vector<std::uint8_t> ArrowBitmap(bool pressed) {
    Bitmap arrow;
    arrow.Create(16, 16, 24);
    const std::uint32_t face = arrow.ValueOf(GetSysColor(COLOR_BTNFACE));
    const std::uint32_t ink = arrow.ValueOf(RGB(0, 0, 0));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) arrow.SetRawPixel(x, y, face);
    const int shift = pressed ? 1 : 0;
    // Row 0 covers x 5 to 11 (seven pixels) and row 3 only x 8, so the tip sits at (8, 9), or at
    // (9, 10) when pressed.
    for (int row = 0; row < 4; ++row)
        for (int x = 5 + row; x <= 11 - row; ++x)
            arrow.SetRawPixel(x + shift, 6 + row + shift, ink);
    if (pressed) {
        const std::uint32_t shadow = arrow.ValueOf(GetSysColor(COLOR_BTNSHADOW));
        // With the one-pixel shift the triangle reaches at most x 12 and y 10, so the shadow frame
        // never covers it.
        for (int i = 0; i < 16; ++i) {
            arrow.SetRawPixel(i, 0, shadow);
            arrow.SetRawPixel(i, 15, shadow);
            arrow.SetRawPixel(0, i, shadow);
            arrow.SetRawPixel(15, i, shadow);
        }
    }
    return EncodeBmp(arrow);
}

}  // namespace

void RealizePalette(const std::vector<COLORREF>&) {
    g_realizedPalettes.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t RealizedPaletteCount() {
    return g_realizedPalettes.load(std::memory_order_relaxed);
}

std::vector<std::uint8_t> SystemBitmapBytes(int id) {
    switch (id) {
        case OBM_DNARROW:
            return ArrowBitmap(false);
        case OBM_DNARROWD:
            return ArrowBitmap(true);
        default:
            return {};
    }
}

namespace {

struct FontTable {
    std::mutex mutex;
    std::map<HFONT, Font> fonts;
    // Starting above 0 keeps 0 free to mean no font; a handle is never handed out twice.
    HFONT next = 0x100;
    HFONT stock = 0;
};

FontTable& Fonts() {
    static FontTable* table = new FontTable;  // lives to process end
    return *table;
}

}  // namespace

HFONT CreateFontIndirect(const Font& font) {
    FontTable& table = Fonts();
    std::lock_guard<std::mutex> lock(table.mutex);
    const HFONT handle = table.next++;
    table.fonts[handle] = font;
    return handle;
}

bool DeleteObject(HFONT font) {
    FontTable& table = Fonts();
    std::lock_guard<std::mutex> lock(table.mutex);
    // The stock handle is refused here, so it stays in the table for every later
    // GetStockFontHandle call.
    if (font == 0 || font == table.stock) return false;
    // Only a live handle erases one entry, so deleting the same handle again gives false.
    return table.fonts.erase(font) == 1;
}

bool GetFontDescription(HFONT handle, Font& font) {
    FontTable& table = Fonts();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.fonts.find(handle);
    if (found == table.fonts.end()) return false;
    font = found->second;
    return true;
}

HFONT GetStockFontHandle(int) {
    FontTable& table = Fonts();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (table.stock == 0) {
        // The stock handle comes from the same counter, so it cannot collide with a created font's
        // handle.
        table.stock = table.next++;
        table.fonts[table.stock] = DialogFont();
    }
    return table.stock;
}

}  // namespace platform
