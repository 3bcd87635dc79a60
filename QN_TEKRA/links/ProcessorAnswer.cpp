/*
 * Gives a modem answer the HTTPS answer's framing by appending the ETX and the 7-bit checksum to
 * its stored bytes.
 */
#include "QN_TEKRA/links/ProcessorAnswer.h"

#include "QN_TEKRA/links/LinkIds.h"

namespace tekra {

bool CompleteModemFrame(CByteMessage& message, int checksum) {
    CUCharArray bytes;
    if (!message.CopyMessage(bytes)) return false;
    bytes.Add(ETX);
    bytes.Add(static_cast<unsigned char>(checksum & 0x7F));
    return message.SetMessage(bytes);
}

}  // namespace tekra
