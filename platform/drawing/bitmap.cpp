/*
 * Holds pixels in the desktop's device-independent row layout and converts between stored values
 * and colours. RowBytes and Create check sizes with 64-bit arithmetic against kMaxBitmapBytes
 * before anything is allocated. RawPixel and SetRawPixel read and write one stored value according
 * to the depth. Pixel and ValueOf turn stored values into COLORREF and back, through the colour
 * table or the packed channel formats. EncodeBmp writes a whole picture as a BMP file, padding
 * each row to four bytes and writing the rows bottom row first.
 */
#include "platform/drawing/bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform {

namespace {

bool KnownDepth(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void PutLe16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

// Squared distance over the three channels; the largest, black against white, is 3*255*255 =
// 195075, which fits an int.
int ColourDistance(COLORREF a, COLORREF b) {
    int dr = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    int db = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    return dr * dr + dg * dg + db * db;
}

}  // namespace

// Worked example: 10 pixels of 4 bits are 40 bits, which is 5 bytes, padded to 8 at alignment 4.
// Nine 1-bit pixels are 2 bytes, which is already even for a mask's alignment of 2.
std::size_t Bitmap::RowBytes(int width, int bitsPerPixel, int alignment) {
    // A non-positive alignment is refused here, before it can be used as a divisor below.
    if (width <= 0 || !KnownDepth(bitsPerPixel) || alignment <= 0) return 0;
    const std::uint64_t bits =
        static_cast<std::uint64_t>(width) * static_cast<unsigned>(bitsPerPixel);
    const std::uint64_t bytes = (bits + 7) / 8;
    // Done in 64 bits: the widest int width times 32 bits still fits, so the limit check sees the
    // true size rather than a wrapped one.
    const std::uint64_t padded = (bytes + alignment - 1) / alignment * alignment;
    return padded > kMaxBitmapBytes ? 0 : static_cast<std::size_t>(padded);
}

bool Bitmap::Create(int width, int height, int bitsPerPixel, int alignment) {
    // Cleared first, so any refusal below leaves the bitmap empty rather than holding the old
    // picture.
    Clear();
    const std::size_t stride = RowBytes(width, bitsPerPixel, alignment);
    // Dividing avoids overflow when multiplying stride by height. Stride 4096 with height 65537 is
    // refused because 4096 > 268435456/65537 = 4095, and indeed 4096*65537 exceeds the limit.
    if (stride == 0 || height <= 0 || stride > kMaxBitmapBytes / static_cast<unsigned>(height))
        return false;
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
    stride_ = stride;
    bits_.assign(stride * static_cast<std::size_t>(height), 0);
    return true;
}

bool Bitmap::CreateMask(int width, int height) {
    if (!Create(width, height, 1, 2)) return false;
    // Index 0 is black and index 1 is white, so a 1 bit reads as white through Pixel.
    colours_ = {RGB(0, 0, 0), RGB(255, 255, 255)};
    return true;
}

void Bitmap::Clear() {
    width_ = height_ = bitsPerPixel_ = 0;
    stride_ = 0;
    bits_.clear();
    colours_.clear();
}

// No bounds check is made. For 1 bit, x=10 reads byte 1, shifted by 7-2=5, which is mask 0x20. For
// 4 bits, an even x takes the high nibble.
std::uint32_t Bitmap::RawPixel(int x, int y) const {
    const std::uint8_t* row = Row(y);
    switch (bitsPerPixel_) {
        case 1:
            return (row[x / 8] >> (7 - x % 8)) & 1u;
        case 4:
            return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xFu;
        case 8:
            return row[x];
        case 16:
            // Two bytes read low byte first, as the header's little-endian layout requires.
            return row[2 * x] | (static_cast<std::uint32_t>(row[2 * x + 1]) << 8);
        case 24:
            return row[3 * x] | (static_cast<std::uint32_t>(row[3 * x + 1]) << 8) |
                   (static_cast<std::uint32_t>(row[3 * x + 2]) << 16);
        case 32:
            return row[4 * x] | (static_cast<std::uint32_t>(row[4 * x + 1]) << 8) |
                   (static_cast<std::uint32_t>(row[4 * x + 2]) << 16) |
                   (static_cast<std::uint32_t>(row[4 * x + 3]) << 24);
        default:
            return 0;
    }
}

void Bitmap::SetRawPixel(int x, int y, std::uint32_t value) {
    std::uint8_t* row = Row(y);
    switch (bitsPerPixel_) {
        case 1: {
            // Same bit as RawPixel: x=10 gives 0x80>>2 = 0x20 in byte 1. Only bit 0 of value
            // counts.
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x % 8));
            row[x / 8] =
                static_cast<std::uint8_t>((value & 1) ? row[x / 8] | bit : row[x / 8] & ~bit);
            break;
        }
        case 4: {
            // Clears the pixel's nibble and ORs in the low 4 bits of value, leaving the
            // neighbouring pixel in the same byte unchanged.
            const int shift = x % 2 == 0 ? 4 : 0;
            row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & ~(0xF << shift)) |
                                                   ((value & 0xF) << shift));
            break;
        }
        case 8:
            row[x] = static_cast<std::uint8_t>(value);
            break;
        case 16:
            // Only the low bytes of value are kept; higher bits are dropped for 8, 16 and 24 bits.
            row[2 * x] = static_cast<std::uint8_t>(value);
            row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
            break;
        case 24:
            for (int i = 0; i < 3; ++i)
                row[3 * x + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        case 32:
            for (int i = 0; i < 4; ++i)
                row[4 * x + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        default:
            break;
    }
}

COLORREF Bitmap::Pixel(int x, int y) const {
    const std::uint32_t value = RawPixel(x, y);
    switch (bitsPerPixel_) {
        case 1:
        case 4:
        case 8:
            return value < colours_.size() ? colours_[value] : RGB(0, 0, 0);
        case 16: {
            // Scales a 5-bit channel to 0..255: 31 gives 255, 16 gives 131. Red is the top field,
            // so it is value>>10.
            auto scale = [](std::uint32_t five) { return (five & 0x1F) * 255 / 31; };
            return RGB(scale(value >> 10), scale(value >> 5), scale(value));
        }
        case 24:
        case 32:
            // Stored bytes are blue, green, red, so red is bits 16-23 of value, while COLORREF
            // keeps red in the low byte; the channels are swapped here.
            return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
        default:
            return 0;
    }
}

std::uint32_t Bitmap::ValueOf(COLORREF colour) const {
    const unsigned r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    switch (bitsPerPixel_) {
        case 1:
        case 4:
        case 8: {
            // The strict < keeps the first of equal entries. An empty table returns index 0, which
            // Pixel then reads as black.
            std::uint32_t best = 0;
            int bestDistance = std::numeric_limits<int>::max();
            // Only entries the depth can address are considered: 2 for 1 bit, 16 for 4, 256 for 8.
            const std::size_t reach = std::min<std::size_t>(colours_.size(), 1u << bitsPerPixel_);
            for (std::size_t i = 0; i < reach; ++i) {
                const int distance = ColourDistance(colours_[i], colour);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = static_cast<std::uint32_t>(i);
                }
            }
            return best;
        }
        case 16:
            // Keeps the top 5 bits of each channel. 255 goes to 31 and back to 255, but 200 goes
            // to 25 and comes back as 205.
            return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        case 24:
        case 32:
            // The reverse of Pixel's 24/32-bit case: red goes back to bits 16-23. The unused top
            // byte of a 32-bit pixel is left 0.
            return (r << 16) | (g << 8) | b;
        default:
            return 0;
    }
}

std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap) {
    std::vector<std::uint8_t> out;
    // An empty bitmap gives an empty vector, not a header-only file.
    if (bitmap.IsEmpty()) return out;
    const int bits = bitmap.BitsPerPixel();
    // File rows are always padded to 4 bytes, whatever the bitmap's own alignment. A 9-pixel mask
    // keeps 2-byte rows in memory but gets 4-byte rows in the file.
    const std::size_t stride = Bitmap::RowBytes(bitmap.Width(), bits, 4);
    // Only pictures of 8 bits or fewer carry a table; a picture made by Create with an empty table
    // writes zero entries.
    const std::size_t colours = bits <= 8 ? bitmap.ColourTable().size() : 0;
    // Pixels start after both headers and the table; a mask with its 2 entries starts at 54 + 8 =
    // 62.
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + 40 + 4 * colours);
    const std::size_t image = stride * static_cast<std::size_t>(bitmap.Height());
    out.reserve(offset + image);
    PutLe16(out, 0x4D42);
    PutLe32(out, static_cast<std::uint32_t>(offset + image));
    PutLe32(out, 0);
    PutLe32(out, offset);
    PutLe32(out, 40);
    PutLe32(out, static_cast<std::uint32_t>(bitmap.Width()));
    // A positive height marks the rows as stored bottom-up, which is the order of the loop below.
    PutLe32(out, static_cast<std::uint32_t>(bitmap.Height()));
    PutLe16(out, 1);
    PutLe16(out, static_cast<unsigned>(bits));
    PutLe32(out, 0);
    PutLe32(out, static_cast<std::uint32_t>(image));
    PutLe32(out, 3780);  // 96 dots per inch
    PutLe32(out, 3780);
    // The number of table entries used, followed by 0 in the field for entries required.
    PutLe32(out, static_cast<std::uint32_t>(colours));
    PutLe32(out, 0);
    for (std::size_t i = 0; i < colours; ++i) {
        const COLORREF c = bitmap.ColourTable()[i];
        // Each table entry is written as blue, green, red, 0, which is the reverse of COLORREF's
        // byte order.
        out.push_back(static_cast<std::uint8_t>((c >> 16) & 0xFF));
        out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(0);
    }
    // Copies the shorter of the two strides, so neither buffer is read or written past a row; the
    // rest of a wider file row stays zero from the resize.
    const std::size_t copy = std::min(stride, bitmap.Stride());
    // Last row first, because the header declares bottom-up rows.
    for (int y = bitmap.Height() - 1; y >= 0; --y) {
        const std::size_t at = out.size();
        out.resize(at + stride, 0);
        std::memcpy(out.data() + at, bitmap.Row(y), copy);
    }
    return out;
}

}  // namespace platform
