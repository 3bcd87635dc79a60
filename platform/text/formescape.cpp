/*
 * Percent-encodes one form value byte by byte. Bytes outside the unreserved set become '%' plus
 * two upper-case hex digits, so the output grows to at most three times the input.
 */
#include "platform/text/formescape.h"

namespace platform {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string FormEscape(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The input size is only a lower bound on the output, which can reach three times that size.
    out.reserve(value.size());
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // The high nibble comes first. A blank (0x20) gives kHex[2] and kHex[0], so "%20".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace platform
