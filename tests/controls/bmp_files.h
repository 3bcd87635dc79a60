/*
 * Builds BMP files in memory, field by field, so that a test can write any header value, including
 * sizes that do not match the data. BmpFields holds the header values; its constructor takes them
 * in order, with defaults for those left out. MakeBmp packs the pixel rows first, then writes the
 * file header, the info header, any extra header bytes and the colour table, and appends the rows
 * last.
 */
#pragma once
// BMP files written field by field, so that a test can give any header
// value (lying sizes included).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/drawing/drawing.h"

namespace testbmp {

// Built from its leading fields, as `{width, height, bits}` and longer lists
// give them; the rest keep their defaults.
struct BmpFields {
    BmpFields(int width_ = 1, int height_ = 1, int bits_ = 24, std::uint32_t coloursUsed_ = 0,
              std::vector<platform::COLORREF> table_ = {}, std::int64_t imageSize_ = -1,
              std::uint32_t headerSize_ = 40, std::int64_t bitsOffset_ = -1,
              std::uint32_t compression_ = 0, std::uint16_t planes_ = 1)
        : width(width_),
          height(height_),
          bits(bits_),
          coloursUsed(coloursUsed_),
          table(std::move(table_)),
          imageSize(imageSize_),
          headerSize(headerSize_),
          bitsOffset(bitsOffset_),
          compression(compression_),
          planes(planes_) {}
    int width;
    // With a negative height, MakeBmp writes the rows in the order given; with a positive height
    // and exactly that many rows, it writes the last row of pixels first.
    int height;  // negative: rows top-down
    int bits;
    std::uint32_t coloursUsed;
    std::vector<platform::COLORREF> table;  // written as given
    // -1 writes the length of the packed rows.
    std::int64_t imageSize;                 // -1: the true size
    std::uint32_t headerSize;
    // -1 puts the rows right after the colour table; any other value is written as given, and then
    // the rows are not appended at all.
    std::int64_t bitsOffset;  // -1: right after the table
    std::uint32_t compression;
    std::uint16_t planes;
};

// `pixels[y][x]`: raw values, top row first (written in the file's order).
inline std::string MakeBmp(const BmpFields& f,
                           const std::vector<std::vector<std::uint32_t>>& pixels) {
    auto le16 = [](std::string& s, unsigned v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto le32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::int64_t rows = f.height < 0 ? -static_cast<std::int64_t>(f.height) : f.height;
    // Each row is rounded up to whole 32-bit words: width 3 at 24 bits is 72 bits, and
    // (72+31)/32*4 = 12 bytes; width 5 at 1 bit takes 4 bytes.
    const std::size_t stride = ((static_cast<std::size_t>(f.width) * f.bits + 31) / 32) * 4;
    std::string body;
    for (int fileRow = 0; fileRow < static_cast<int>(pixels.size()); ++fileRow) {
        // Fewer rows than the height: written as given (a short file).
        const bool whole = static_cast<std::int64_t>(pixels.size()) == rows;
        const int y = static_cast<int>(f.height < 0 || !whole ? fileRow : rows - 1 - fileRow);
        std::string row(stride, '\0');
        // Bytes a row has no pixels for stay zero, since the row starts filled with zero bytes.
        for (int x = 0; x < static_cast<int>(pixels[y].size()); ++x) {
            const std::uint32_t v = pixels[y][x];
            switch (f.bits) {
                case 1:
                    // 1-bit pixels fill each byte from its highest bit: x = 0 sets 0x80 and x = 7
                    // sets 0x01.
                    if (v & 1) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
                    break;
                case 4:
                    // 4-bit pixels put an even x in the high nibble and an odd x in the low
                    // nibble.
                    row[x / 2] = static_cast<char>(row[x / 2] | ((v & 0xF) << (x % 2 ? 0 : 4)));
                    break;
                default:
                    // 8, 24 and 32 bits write the value's low bits/8 bytes, low byte first.
                    for (int b = 0; b < f.bits / 8; ++b)
                        row[x * (f.bits / 8) + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
            }
        }
        body += row;
    }
    const std::uint32_t offset =
        f.bitsOffset >= 0 ? static_cast<std::uint32_t>(f.bitsOffset)
                          : static_cast<std::uint32_t>(14 + f.headerSize + 4 * f.table.size());
    std::string out;
    le16(out, 0x4D42);
    // The file size and reserved fields are written as zero.
    le32(out, 0);
    le32(out, 0);
    le32(out, offset);
    le32(out, f.headerSize);
    le32(out, static_cast<std::uint32_t>(f.width));
    le32(out, static_cast<std::uint32_t>(f.height));
    le16(out, f.planes);
    le16(out, static_cast<unsigned>(f.bits));
    le32(out, f.compression);
    le32(out, f.imageSize >= 0 ? static_cast<std::uint32_t>(f.imageSize)
                               : static_cast<std::uint32_t>(body.size()));
    le32(out, 3780);
    le32(out, 3780);
    le32(out, f.coloursUsed);
    le32(out, 0);
    // A header longer than 40 bytes is padded to its stated size with filler bytes.
    out.append(f.headerSize - 40, '\x55');
    for (platform::COLORREF c : f.table) {
        // Blue, green, red, then a zero byte, taken from COLORREF's low-red layout.
        out.push_back(static_cast<char>((c >> 16) & 0xFF));
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back('\0');
    }
    if (f.bitsOffset < 0) out += body;
    return out;
}

}  // namespace testbmp
