#pragma once
// Sprites: the bitmaps behind the owner-drawn buttons. A sprite is read from
// a BMP file (with its own palette) or a bitmap resource, may carry a
// monochrome transparency mask made from the colour of its top-left pixel,
// and draws copied, stretched or tiled onto a drawing context.
//
// BMP file, as `LoadFile` reads it (little-endian):
//
// clang-format off
// | offset | size | field            | use                                              |
// |--------|------|------------------|--------------------------------------------------|
// | 0      | 2    | type             | "BM" (0x4D42), else "Not a BMP file"             |
// | 2      | 4    | file size        | not used                                         |
// | 6      | 4    | reserved         | not used                                         |
// | 10     | 4    | bits offset      | where the pixel rows start                       |
// | 14     | 4    | header size      | 40 or more; the bytes beyond 40 are skipped      |
// | 18     | 4    | width            | pixels, above 0                                  |
// | 22     | 4    | height           | pixels; negative: rows top-down, else bottom-up  |
// | 26     | 2    | planes           | 1                                                |
// | 28     | 2    | bits per pixel   | 1, 4, 8, 16 (5-5-5), 24 or 32                    |
// | 30     | 4    | compression      | 0 (none)                                         |
// | 34     | 4    | image size       | not used: the rows are always read whole (rows   |
// |        |      |                  | of ceil(width x bits/8) rounded up to 4, times   |
// |        |      |                  | the height)                                      |
// | 38     | 8    | resolution       | not used                                         |
// | 46     | 4    | colours used     | table entries up to 8 bits; 0: 2^bits; most 256  |
// | 50     | 4    | colours important| not used                                         |
// | 14+hs  | 4n   | colour table     | blue, green, red, 0 each; only up to 8 bits      |
// clang-format on
//
// Pixel indices past the table read its zeroed entries (black). At most the
// bytes the picture holds are read; a file whose pixel data is shorter than
// its rows need ("File Exception"), sizes that are not positive or overflow,
// pictures of more than kMaxSpritePixels pixels, planes other than 1 and
// compressed pixels ("Error creating DIB section") load nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drawing/bitmap.h"
#include "platform/drawing/drawing.h"
#include "platform/drawing/gdi.h"

namespace tekra {

// The most pixels (width x height) a sprite takes from a file or resource:
// 4096 x 4096, 64 MiB at 32 bits. Button bitmaps are far smaller; a header
// that claims more is damaged or hostile.
constexpr std::uint64_t kMaxSpritePixels = 4096u * 4096u;

using platform::COLORREF;

// No tint: every colour stays as it is.
constexpr COLORREF kNoTint = 0xFFFFFF;

class CSprite {
  public:
    CSprite() = default;
    // Sets `FilePath` and loads the file (no tint, background black).
    CSprite(const std::string& fileName, bool mask);
    virtual ~CSprite() = default;
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Reads a BMP file: 1 on success; 0 and an empty sprite on failure. A
    // file that does not open gives 0 silently; any later failure writes one
    // line to the debug output ("Not a BMP file in Sprite, FileName: x\n").
    // Names that begin with '/' or '\' or have ':' as their second character
    // are used as given, others are looked up in the graphics folder.
    int LoadFile(const std::string& fileName, bool mask, COLORREF tint = kNoTint,
                 COLORREF background = 0);
    // Takes over `bitmap` (the old image, mask and palette released first);
    // 1 when attached, 0 for an empty bitmap. The mask is made when asked.
    int FromBitmap(platform::Bitmap bitmap, bool mask);
    // A bitmap resource of the library (by id or name) or a system bitmap,
    // held as the screen holds it (32 bits a pixel); 0 and an empty sprite
    // when there is no such bitmap.
    int LoadResource(std::uint32_t id, bool mask, COLORREF background = 0);
    int LoadResourceName(const std::string& name, bool mask, COLORREF background = 0);
    int LoadSystemBitmap(int id, bool mask, COLORREF background = 0);

    void SetUseMask(bool use);
    // Sets every pixel that is not transparent (its value differs from the
    // top-left pixel's) to `colour`.
    void Recolour(COLORREF colour);
    // Gives the image away; mask and palette released, size 0.
    platform::Bitmap Detach();
    void DeleteObjects();
    void ClearSize() { Width = Height = 0; }

    bool IsEmpty() const { return Image.IsEmpty(); }
    int GetWidth() const { return Width; }
    int GetHeight() const { return Height; }
    const platform::Bitmap& GetBitmap() const { return Image; }
    const platform::Bitmap& GetMask() const { return Mask; }
    const std::vector<COLORREF>& GetPalette() const { return Palette; }
    bool GetUseMask() const { return UseMask; }
    const std::string& GetFilePath() const { return FilePath; }

    void RealizePalette(platform::DC& dc) const;

    // Drawing. Rectangles are inclusive (width = right - left + 1). Each
    // returns 1 when drawn, 0 for an empty sprite. With the mask, pixels
    // whose mask bit is 1 leave the target as it was.
    int Draw(platform::DC& dc, int x, int y, const platform::Rect& source);
    int Draw(platform::DC& dc, int x, int y);
    int StretchDraw(platform::DC& dc, const platform::Rect& destination,
                    const platform::Rect& source);
    int StretchDraw(platform::DC& dc, const platform::Rect& destination);
    // Covers `destination` with copies, the first row starting at `yOffset`
    // into the sprite and the first column at `xOffset` (both taken modulo
    // the sprite's size); copies at the right and bottom are clipped.
    void Tile(platform::DC& dc, const platform::Rect& destination, int xOffset, int yOffset);

  private:
    void MakeMask();
    int Fail(const std::string& line);
    int TakeResourceBytes(const std::vector<unsigned char>& bytes, bool mask);

    std::string FilePath;
    platform::Bitmap Image;
    platform::Bitmap Mask;
    bool UseMask = false;
    std::vector<COLORREF> Palette;
    int Height = 0;
    int Width = 0;
    COLORREF BackgroundColor = 0;
};

// Black (0) when 0.62 green + 0.30 red + 0.11 blue is above 150, else white.
COLORREF ContrastColor(COLORREF colour);

}  // namespace tekra
