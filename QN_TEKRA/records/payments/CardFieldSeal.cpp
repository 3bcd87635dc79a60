/*
 * Seals and opens the card slots of a record image in place with `CardDataCipher`. Sealing and
 * opening share `RunCipher` and differ only in direction, while the two form queries ask the key
 * block or a scratch cipher.
 */
#include "QN_TEKRA/records/payments/CardFieldSeal.h"

#include <array>

#include "QN_TEKRA/records/cardkeys/CardDataCipher.h"

namespace tekra {

namespace {

// Fails early when the cipher has no key pair, and refuses to encipher unless it writes the second
// form, reporting its write state. The binding is set before the fields run. The tail length is
// read from the image only to decipher and is stored back only after enciphering; a zero result
// gives `kFailed`.
SealOutcome RunCipher(unsigned char* image, const CardArea& area, std::uint8_t keyByte,
                      std::span<const std::uint8_t> binding, int direction) {
    CardDataCipher cipher(keyByte, direction);
    if (cipher.Failed()) return {SealResult::kUnavailable};
    if (direction == CardDataCipher::kEncipher && !cipher.WritesVersion2())
        return {SealResult::kKeyRefused, cipher.WriteState()};
    cipher.Bind(binding);
    std::array<CardFieldSlot, CardArea::kSlotCount> slots{};
    for (int i = 0; i < CardArea::kSlotCount; ++i)
        slots[i] = {image + area.slots[i], static_cast<std::size_t>(CardArea::kSlotWidths[i])};
    std::size_t tailLength = direction == CardDataCipher::kDecipher ? image[area.tailLength] : 0;
    int fieldCount = CardArea::kSlotCount;
    const std::size_t done = CipherCardFields(cipher, image + area.key, CardArea::kKeyLength,
                                              image + area.tail, &tailLength, &fieldCount, slots);
    if (done == 0) return {SealResult::kFailed};
    if (direction == CardDataCipher::kEncipher)
        image[area.tailLength] = static_cast<unsigned char>(tailLength);
    SealOutcome outcome{SealResult::kDone};
    outcome.unbound = cipher.OpenedUnbound();
    return outcome;
}

}  // namespace

SealOutcome SealCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte,
                          std::span<const std::uint8_t> binding) {
    return RunCipher(image, area, keyByte, binding, CardDataCipher::kEncipher);
}

bool CardSlotsInNewForm(const unsigned char* image, const CardArea& area) {
    return IsCardArea2(image + area.key, CardArea::kKeyLength);
}

bool CardSealWritesNewForm() {
    return CardDataCipher(0, CardDataCipher::kEncipher).WritesVersion2();
}

SealOutcome OpenCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte,
                          std::span<const std::uint8_t> binding) {
    return RunCipher(image, area, keyByte, binding, CardDataCipher::kDecipher);
}

}  // namespace tekra
