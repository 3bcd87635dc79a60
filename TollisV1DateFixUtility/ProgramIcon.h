#pragma once
// The program's icon (resource 128): a small picture of our own, a calendar
// leaf with a tick, kept as the bytes of a BMP file.
#include <cstdint>
#include <vector>

namespace datefix {

constexpr int kIdrMainFrame = 128;

// The BMP file of the icon: 16 by 16 pixels, 4 bits a pixel.
std::vector<std::uint8_t> ProgramIconBmp();

}  // namespace datefix
