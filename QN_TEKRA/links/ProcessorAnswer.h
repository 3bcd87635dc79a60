#pragma once
// One form for a framed processor answer, whichever way it came, and its
// checks.
//
// | came by | the link holds                       | the answer form            |
// |---------|--------------------------------------|----------------------------|
// | modem   | STX, data (no ETX); the checksum     | data, ETX, checksum with   |
// |         | byte apart, bit 7 cleared            | its parity bit put back    |
// | HTTPS   | STX, data, ETX, LRC                  | data, ETX, LRC             |
//
// So the LRC (XOR of every byte after the STX through the ETX) covers the
// same bytes both ways, and fixed positions read the same.
#include <string>

#include "QN_TEKRA/links/ByteMessage.h"

namespace tekra {

// The answer form of a modem message (`input` starts with its STX).
CUCharArray AnswerFromModem(const CUCharArray& input, int checksum);
// The answer form of an HTTPS answer text; empty when it does not start
// with STX.
CUCharArray AnswerFromText(const std::string& text);
// Checks the message in answer form: every byte of even parity (bit 7 is
// cleared afterwards), and, when `withLrc`, the last byte equal to the XOR
// of the bytes before it. False for an empty message.
bool AnswerPassesChecks(CByteMessage& message, bool withLrc);

}  // namespace tekra
