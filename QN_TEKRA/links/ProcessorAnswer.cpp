#include "QN_TEKRA/links/ProcessorAnswer.h"

#include "QN_TEKRA/links/LinkIds.h"

namespace tekra {

CUCharArray AnswerFromModem(const CUCharArray& input, int checksum) {
    CUCharArray answer;
    for (int i = 1; i < input.GetSize(); ++i) answer.Add(input.GetAt(i));
    answer.Add(ETX);
    answer.Add(WithEvenParity(static_cast<unsigned char>(checksum & 0x7F)));
    return answer;
}

CUCharArray AnswerFromText(const std::string& text) {
    if (text.empty() || static_cast<unsigned char>(text[0]) != STX) return CUCharArray();
    return CUCharArray(std::string_view(text).substr(1));
}

bool AnswerPassesChecks(CByteMessage& message, bool withLrc) {
    CUCharArray bytes;
    if (!message.CopyMessage(bytes) || bytes.IsEmpty()) return false;
    if (!message.CheckParity()) return false;
    if (!withLrc) return true;
    // The XOR of every byte, the LRC included, is 0 exactly when the LRC
    // matches the bytes before it.
    return message.CheckLRC(0);
}

}  // namespace tekra
