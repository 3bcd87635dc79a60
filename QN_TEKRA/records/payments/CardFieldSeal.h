#pragma once
#ifndef TEKRA_RECORDS_PAYMENTS_INTERNAL
#error "internal to QN_TEKRA/records/payments: include one of the room's public headers"
#endif
// The card transaction records' use of the card-field cipher: the five card
// slots of a record image, sealed or opened in place with the tail and key
// block of the image's card area.
#include <cstdint>

#include "QN_TEKRA/records/payments/CardTransactionRec.h"

namespace tekra {

enum class SealResult {
    kDone,
    kUnavailable,  // the cipher's failure flag: no usable key pair
    kFailed,       // the cipher ran and failed; the image is unchanged
};

// Enciphers the plain text of the five slots; stores the tail, its length
// and the key block.
SealResult SealCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte);
// True when the image's key block is of the second form.
bool CardSlotsInNewForm(const unsigned char* image, const CardArea& area);
// True when sealing now writes the second form.
bool CardSealWritesNewForm();
// Deciphers the five slots with the stored tail, tail length and key block.
SealResult OpenCardSlots(unsigned char* image, const CardArea& area, std::uint8_t keyByte);

}  // namespace tekra
