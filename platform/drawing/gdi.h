#pragma once
// The screen's drawing objects: system colours, stock fonts and font
// handles, the system's predefined bitmaps, palettes.
//
// The screen is true colour: every colour can be shown, so a colour is its
// own nearest (`GetNearestColor`) and palettes change nothing on screen.
#include <cstdint>
#include <vector>

#include "platform/drawing/drawing.h"

namespace platform {

// System colours: GetSysColor (platform/drawing/drawing.h).
// The nearest colour the screen can show: the colour itself.
COLORREF GetNearestColor(COLORREF colour);

// Stock fonts: the dialogs' font and DEFAULT_GUI_FONT are both
// Liberation Sans of 8 points at 96 dots per inch.
constexpr int DEFAULT_GUI_FONT = 17;
Font GetStockFont(int index);
Font DialogFont();
// The message font of the non-client metrics (SPI_GETNONCLIENTMETRICS):
// Liberation Sans of 9 points at 96 dots per inch.
Font NonClientMessageFont();

// System metrics: the 3-D edge of a window frame is 2 pixels each way; any
// other index gives 0.
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
int GetSystemMetrics(int index);

// The system's predefined bitmaps, drawn here (our own pictures): the
// drop-down arrow of a combo box and its pressed form, 16 by 16 pixels.
constexpr int OBM_DNARROWD = 32742;
constexpr int OBM_DNARROW = 32752;
// The BMP bytes of a predefined bitmap; empty for an unknown id.
std::vector<std::uint8_t> SystemBitmapBytes(int id);

// Selecting a palette into a context and realizing it changes nothing on a
// true-colour screen; the calls are counted for tests.
void RealizePalette(const std::vector<COLORREF>& palette);
std::uint64_t RealizedPaletteCount();

// Font handles, as windows pass them in WM_SETFONT and WM_GETFONT. 0 is no
// font. A handle lives until DeleteObject; stock fonts are never deleted.
using HFONT = std::uintptr_t;
HFONT CreateFontIndirect(const Font& font);
// False for no font, a stock font or a handle already deleted.
bool DeleteObject(HFONT font);
// The description of a live handle; false (and `font` unchanged) otherwise.
bool GetFontDescription(HFONT handle, Font& font);
HFONT GetStockFontHandle(int index);

}  // namespace platform
