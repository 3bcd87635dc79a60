#pragma once
// The one error the processor links raise: a read outside a message buffer.
//
// | raised by                                   | when                                  |
// |---------------------------------------------|---------------------------------------|
// | `CUCharArray::GetAt`                        | index below 0 or at/after the end     |
// | `ExtractField`, `ExtractLoggedField`,       | a position before the first byte or   |
// | `ExtractLoggedChar`                         | a count that runs past the last       |
// | `FindByte`                                  | a negative start index                |
// | `CByteMessage::ComputeLRC`                  | a negative first position             |
// | `CResponseMessage::Parse` (mode 0)          | a response too short for its fixed    |
// |                                             | fields, or a partial approval without |
// |                                             | the FS bytes or digits it needs       |
//
// It is an invalid-argument failure. Whatever was read before it stays
// stored; the authorization protocol catches it and treats the answer as
// unreadable.
#include <stdexcept>
#include <string>

namespace tekra {

class MessageBufferError : public std::invalid_argument {
  public:
    explicit MessageBufferError(const std::string& what) : std::invalid_argument(what) {}
};

}  // namespace tekra
