#include "QN_TEKRA/records/payments/CardFieldSeal.h"

#include <array>

#include "QN_TEKRA/records/cardkeys/CardDataCipher.h"

namespace tekra {

namespace {

SealResult RunCipher(unsigned char* image, const CardArea& area, std::uint8_t keyByte,
                     int direction) {
    CardDataCipher cipher(keyByte, direction);
    if (cipher.Failed()) return SealResult::kUnavailable;
    std::array<CardFieldSlot, CardArea::kSlotCount> slots{};
    for (int i = 0; i < CardArea::kSlotCount; ++i)
        slots[i] = {image + area.slots[i], static_cast<std::size_t>(CardArea::kSlotWidths[i])};
    std::size_t tailLength = direction == CardDataCipher::kDecipher ? image[area.tailLength] : 0;
    int fieldCount = CardArea::kSlotCount;
    const std::size_t done = CipherCardFields(cipher, image + area.key, CardArea::kKeyLength,
                                              image + area.tail, &tailLength, &fieldCount, slots);
    if (done == 0) return SealResult::kFailed;
    if (direction == CardDataCipher::kEncipher)
        image[area.tailLength] = static_cast<unsigned char>(tailLength);
    return SealResult::kDone;
}

}  // namespace

SealResult SealCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte) {
    return RunCipher(image, area, keyByte, CardDataCipher::kEncipher);
}

bool CardSlotsInNewForm(const unsigned char* image, const CardArea& area) {
    return IsCardArea2(image + area.key, CardArea::kKeyLength);
}

bool CardSealWritesNewForm() {
    return CardDataCipher(0, CardDataCipher::kEncipher).WritesVersion2();
}

SealResult OpenCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte) {
    return RunCipher(image, area, keyByte, CardDataCipher::kDecipher);
}

}  // namespace tekra
