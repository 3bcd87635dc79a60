#pragma once
#ifndef TEKRA_RECORDS_PAYMENTS_INTERNAL
#error "internal to QN_TEKRA/records/payments: include one of the room's public headers"
#endif
// The card transaction records' use of the card-field cipher: the five card
// slots of a record image, sealed or opened in place with the tail and key
// block of the image's card area.
#include <cstdint>
#include <span>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/payments/CardTransactionRec.h"

namespace tekra {

enum class SealResult {
    kDone,
    kUnavailable,  // the cipher's failure flag: no usable key pair
    kKeyRefused,   // no second pair to write under (`CardKey2State`)
    kFailed,       // the cipher ran and failed; the image is unchanged
};

struct SealOutcome {
    SealResult result = SealResult::kFailed;
    CardKey2State keyState = CardKey2State::Usable;  // why, for kKeyRefused
    bool unbound = false;                            // opened: an area from before areas were bound
};

// Enciphers the plain text of the five slots, bound to `binding`; stores the
// tail, its length and the key block.
SealOutcome SealCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte,
                          std::span<const std::uint8_t> binding);
// True when the image's key block is of the second form.
bool CardSlotsInNewForm(const unsigned char* image, const CardArea& area);
// True when sealing now writes the second form.
bool CardSealWritesNewForm();
// Deciphers the five slots with the stored tail, tail length and key block;
// an area bound to another record does not open.
SealOutcome OpenCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte,
                          std::span<const std::uint8_t> binding);

}  // namespace tekra
