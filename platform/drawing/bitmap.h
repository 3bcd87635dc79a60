#pragma once
// Bitmaps: the pixels of a picture held as the desktop platform's
// device-independent sections hold them.
//
// Pixel layout of a row (rows are kept top row first, each padded to the
// bitmap's alignment: 4 bytes for a section, 2 for a monochrome mask):
//
// clang-format off
// | bits | one pixel                                 | its colour                      |
// |------|-------------------------------------------|---------------------------------|
// | 1    | 1 bit, leftmost pixel in the high bit     | entry of the colour table       |
// | 4    | 4 bits, leftmost pixel in the high nibble | entry of the colour table       |
// | 8    | 1 byte                                    | entry of the colour table       |
// | 16   | 2 bytes little-endian, 0RRRRRGG GGGBBBBB  | 5 bits a channel, times 255/31  |
// | 24   | 3 bytes: blue, green, red                 | as stored                       |
// | 32   | 4 bytes: blue, green, red, unused         | as stored                       |
// clang-format on
//
// An index past the colour table's end reads as black.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/drawing/drawing.h"

namespace platform {

// The most pixel bytes a bitmap may hold (a larger picture is refused).
constexpr std::size_t kMaxBitmapBytes = 256u << 20;

class Bitmap {
  public:
    // Bytes of one row of `width` pixels of `bitsPerPixel`, padded to
    // `alignment`; 0 when the width is not positive, the depth is not one of
    // 1, 4, 8, 16, 24, 32, or the row would not fit kMaxBitmapBytes.
    static std::size_t RowBytes(int width, int bitsPerPixel, int alignment = 4);

    // Makes an all-zero picture (the colour table empty). False, and the
    // bitmap left empty, when a size is not positive, the depth is not one of
    // the above, or the pixels would exceed kMaxBitmapBytes.
    bool Create(int width, int height, int bitsPerPixel, int alignment = 4);
    // A monochrome mask of the size: 1 bit a pixel, rows of an even number of
    // bytes, colour table black and white (a 1 bit shows white).
    bool CreateMask(int width, int height);
    void Clear();

    bool IsEmpty() const { return bits_.empty(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bitsPerPixel_; }
    std::size_t Stride() const { return stride_; }

    // Raw pixel data, top row first.
    std::vector<std::uint8_t>& Bits() { return bits_; }
    const std::vector<std::uint8_t>& Bits() const { return bits_; }
    std::uint8_t* Row(int y) { return bits_.data() + static_cast<std::size_t>(y) * stride_; }
    const std::uint8_t* Row(int y) const {
        return bits_.data() + static_cast<std::size_t>(y) * stride_;
    }
    // The colour table of a picture of 8 bits or fewer.
    std::vector<COLORREF>& ColourTable() { return colours_; }
    const std::vector<COLORREF>& ColourTable() const { return colours_; }

    // The stored value of a pixel (an index up to 8 bits). The position must
    // lie inside the bitmap.
    std::uint32_t RawPixel(int x, int y) const;
    void SetRawPixel(int x, int y, std::uint32_t value);
    // The colour a pixel shows.
    COLORREF Pixel(int x, int y) const;
    // The stored value that shows `colour` best: the nearest table entry
    // (first of equals) up to 8 bits, else the colour in the pixel format.
    std::uint32_t ValueOf(COLORREF colour) const;

  private:
    int width_ = 0;
    int height_ = 0;
    int bitsPerPixel_ = 0;
    std::size_t stride_ = 0;
    std::vector<std::uint8_t> bits_;
    std::vector<COLORREF> colours_;
};

// A BMP file of the picture: a 14-byte file header, a 40-byte information
// header (no compression, rows bottom-up), the colour table and the pixels.
// Used for the built-in bitmaps and by tests.
std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap);

}  // namespace platform
