#pragma once
// Card areas of the forms the library reads but no longer writes, sealed by
// hand from their steps (CardDataCipher.h): the first form, and the second
// form without a binding, as installations stored them before. The tests of
// their reading make their own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "QN_TEKRA/records/cardkeys/CardDataCipher.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/CardFileCrypt.h"

namespace testsupport {

// One card slot of a record image: offset and width (text bytes + NUL).
struct FirstFormSlot {
    std::size_t offset;
    std::size_t width;
};

// Seals the plain text of the five slots of `image` (in cipher order) in the
// first form under the stored RSA pair's public key, keyed by `keyByte`, and
// stores the tail length, tail and key block at their offsets. False when
// the store holds no pair or the library fails (the image is then unchanged).
inline bool SealFirstCardForm(std::vector<unsigned char>& image,
                              const std::array<FirstFormSlot, 5>& slots, std::size_t tailLengthAt,
                              std::size_t tailAt, std::size_t keyAt, std::uint8_t keyByte) {
    tekra::CardDataKeyPair keys;
    if (!tekra::ReadStoredCardDataKeys(&keys)) return false;
    std::uint8_t text[tekra::kCardTextLength];
    std::size_t n = 0;
    for (const FirstFormSlot& slot : slots)
        for (std::size_t i = 0; i + 1 < slot.width && n < sizeof text; ++i)
            text[n++] = image[slot.offset + i];
    if (n != sizeof text) return false;
    std::uint8_t work[tekra::kCardTextLength];
    for (std::size_t i = 0; i < n; ++i)
        work[i] = text[tekra::kTextPermutation[i]] ^ tekra::kCardPad[i];
    tekra::CryptBytes crypt;
    if (tekra::SealCardData(keys.publicKey, work, n, &crypt) != tekra::CryptStatus::Ok ||
        crypt.size() != tekra::kCryptHeaderLength + tekra::kCardBlockLength)
        return false;
    tekra::CryptBytes wrapped;
    const std::string_view digits(
        reinterpret_cast<const char*>(crypt.data()) + tekra::kCryptMarkerLength,
        tekra::kWrappedKeyHexLength);
    if (!tekra::DecodeHexText(digits, &wrapped) || wrapped.size() != tekra::kCardKeyBlockLength)
        return false;
    const std::uint8_t* block = crypt.data() + tekra::kCryptHeaderLength;
    std::size_t slot = 0, inSlot = 0;
    for (std::size_t i = 0; i < tekra::kCardBlockLength; ++i) {
        const std::uint8_t byte = block[tekra::kBlockPermutation[i]];
        if (i >= tekra::kCardTextLength) {
            image[tailAt + i - tekra::kCardTextLength] = byte;
            continue;
        }
        image[slots[slot].offset + inSlot] = byte;
        if (++inSlot + 1 == slots[slot].width) {
            image[slots[slot].offset + inSlot] = 0;
            ++slot;
            inSlot = 0;
        }
    }
    image[tailLengthAt] = static_cast<unsigned char>(tekra::kCardTailLength);
    for (std::size_t i = 0; i < tekra::kCardKeyBlockLength; ++i)
        image[keyAt + i] = wrapped[i] ^ keyByte;
    return true;
}

// Seals the plain text of the five slots in the second form with no binding
// (an empty context) under the store's second pair, as areas were stored
// before they were bound to their records. False when the store has no
// second pair or the library fails.
inline bool SealUnboundSecondForm(std::vector<unsigned char>& image,
                                  const std::array<FirstFormSlot, 5>& slots,
                                  std::size_t tailLengthAt, std::size_t tailAt, std::size_t keyAt,
                                  std::uint8_t keyByte) {
    tekra::CardDataKeyPair keys;
    if (!tekra::ReadStoredCardDataKey2(&keys.privateKey2, &keys.publicKey2)) return false;
    tekra::CryptBytes text;
    for (const FirstFormSlot& slot : slots)
        text.insert(text.end(), image.begin() + slot.offset,
                    image.begin() + slot.offset + slot.width - 1);
    tekra::CryptBytes crypt;
    if (text.size() != tekra::kCardTextLength ||
        tekra::SealCardData2(keys.publicKey2, text.data(), text.size(), {}, &crypt) !=
            tekra::CryptStatus::Ok)
        return false;
    std::fill(image.begin() + keyAt, image.begin() + keyAt + tekra::kCardKeyBlockLength, 0);
    std::copy(crypt.begin(), crypt.begin() + tekra::kCrypt2HeaderLength, image.begin() + keyAt);
    for (std::size_t i = 0; i < tekra::kCrypt2TagLength; ++i)
        image[keyAt + tekra::kCard2TagOffset + i] =
            crypt[tekra::kCrypt2HeaderLength + tekra::kCardTextLength + i] ^ keyByte;
    std::size_t n = tekra::kCrypt2HeaderLength;
    for (const FirstFormSlot& slot : slots) {
        std::copy(crypt.begin() + n, crypt.begin() + n + slot.width - 1,
                  image.begin() + slot.offset);
        image[slot.offset + slot.width - 1] = 0;
        n += slot.width - 1;
    }
    image[tailLengthAt] = static_cast<unsigned char>(tekra::kCardTailLength);
    for (std::size_t i = 0; i < tekra::kCardTailLength; ++i) image[tailAt + i] = 0x5A;
    return true;
}

}  // namespace testsupport
