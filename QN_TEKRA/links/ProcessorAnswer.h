#pragma once
// One form for a framed processor answer, whichever way it came.
//
// | came by | after the frame checks (ProtocolSteps.h) | completed form            |
// |---------|------------------------------------------|---------------------------|
// | modem   | data (the reader keeps neither the ETX   | data, ETX, checksum       |
// |         | nor the checksum byte)                   |                           |
// | HTTPS   | data, ETX, LRC                           | as it is                  |
//
// Bytes are 7-bit (parity cleared) in both. Fixed positions, and what runs
// "up to the byte before the ETX", then read the same both ways.
#include "QN_TEKRA/links/ByteMessage.h"

namespace tekra {

// Appends the ETX and the checksum (bit 7 cleared) to a modem answer held in
// `message`. False when the message buffer cannot be had (box shown).
bool CompleteModemFrame(CByteMessage& message, int checksum);

}  // namespace tekra
