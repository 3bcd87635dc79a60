#include "TollisV1DateFixUtility/ProgramIcon.h"

#include <string_view>

#include "platform/drawing/bitmap.h"

namespace datefix {
namespace {

// One character a pixel, top row first: '.' clear (the button face), '#'
// the leaf's frame, 'r' its red band, 'w' the leaf, 'g' the green tick.
constexpr const char* kPicture[16] = {
    "................", ".##############.", ".#rrrrrrrrrrrr#.", ".#rrrrrrrrrrrr#.",
    ".##############.", ".#wwwwwwwwwwwg#.", ".#wwwwwwwwwwgg#.", ".#wwwwwwwwwgg.#.",
    ".#wgwwwwwwgg.w#.", ".#wggwwwwgg.ww#.", ".#wwggwwgg.www#.", ".#wwwgggg.wwww#.",
    ".#wwwwgg.wwwww#.", ".#wwwwwwwwwwww#.", ".##############.", "................",
};

}  // namespace

std::vector<std::uint8_t> ProgramIconBmp() {
    platform::Bitmap picture;
    picture.Create(16, 16, 4);
    picture.ColourTable() = {platform::RGB(0xF0, 0xF0, 0xF0), platform::RGB(0x40, 0x40, 0x40),
                             platform::RGB(0xC0, 0x20, 0x20), platform::RGB(0xFF, 0xFF, 0xFF),
                             platform::RGB(0x20, 0xA0, 0x30)};
    // The picture's characters in the order of the colour table.
    const std::string_view keys = ".#rwg";
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            picture.SetRawPixel(x, y, static_cast<std::uint32_t>(keys.find(kPicture[y][x])));
        }
    }
    return platform::EncodeBmp(picture);
}

}  // namespace datefix
