/*
 * Bounds-checks reads and writes of the byte buffer, and reads it as text.
 */
#include "QN_TEKRA/links/UCharArray.h"

#include <algorithm>

#include "QN_TEKRA/links/LinkErrors.h"

namespace tekra {

namespace {

// Both accessors use this check, so any index below 0 or at or past the size throws instead of
// touching the vector.
void CheckIndex(int index, int size) {
    if (index < 0 || index >= size) {
        throw MessageBufferError("message buffer index " + std::to_string(index) + " outside " +
                                 std::to_string(size) + " bytes");
    }
}

}  // namespace

unsigned char CUCharArray::GetAt(int index) const {
    CheckIndex(index, GetSize());
    return bytes_[static_cast<std::size_t>(index)];
}

void CUCharArray::SetAt(int index, unsigned char value) {
    CheckIndex(index, GetSize());
    bytes_[static_cast<std::size_t>(index)] = value;
}

// Stops at the first zero byte; without one, every byte is returned.
std::string CUCharArray::ToText() const {
    auto end = std::find(bytes_.begin(), bytes_.end(), 0);
    return std::string(bytes_.begin(), end);
}

}  // namespace tekra
