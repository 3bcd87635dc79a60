/*
 * Seals and opens the card slots of a record image in place. `Scramble` XORs every slot byte
 * except the last with a value that changes by position, so running it twice restores the bytes.
 * Sealing writes the tail length, the tail and the key bytes. Opening checks the length and the
 * key against `keyByte` first, and unscrambles only when both match.
 */
#include "QN_TEKRA/records/CardFieldSeal.h"

// Stand-in until the card-field cipher joins: a reversible scramble with the
// same card-area shape.
namespace tekra {

namespace {
void Scramble(unsigned char* image, const CardArea& area) {
    for (int i = 0; i < CardArea::kSlotCount; ++i)
        for (int j = 0; j < CardArea::kSlotWidths[i] - 1; ++j)
            image[area.slots[i] + j] ^= static_cast<unsigned char>(0xA5 ^ j);
}
}  // namespace

SealResult SealCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte) {
    Scramble(image, area);
    image[area.tailLength] = CardArea::kTailLength;
    for (int i = 0; i < CardArea::kTailLength; ++i) image[area.tail + i] = 0x11;
    for (int i = 0; i < CardArea::kKeyLength; ++i) image[area.key + i] = static_cast<unsigned char>(0x22 ^ keyByte);
    return SealResult::kDone;
}

SealResult OpenCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte) {
    if (image[area.tailLength] != CardArea::kTailLength) return SealResult::kFailed;
    for (int i = 0; i < CardArea::kKeyLength; ++i)
        if (image[area.key + i] != static_cast<unsigned char>(0x22 ^ keyByte)) return SealResult::kFailed;
    Scramble(image, area);
    return SealResult::kDone;
}

}  // namespace tekra
