/*
 * Small text helpers: trimming by a caller's set of blank characters, printf-style formatting into
 * a `std::string`, cents text through `CentsText`, and lowercase hex encoding and decoding of
 * bytes.
 */
#include "QN_TEKRA/data/Text.h"

#include <cstdio>

#include "QN_TEKRA/data/Cents.h"

namespace tekra {

std::string Trimmed(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    // A text made only of blanks, or an empty text, gives an empty string; "  ab " with blanks " "
    // gives "ab".
    if (first == std::string_view::npos) return std::string();
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::string TrimmedRight(std::string_view text, std::string_view blanks) {
    const std::size_t last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string FormatTextList(const char* format, va_list args) {
    va_list copy;
    // The length is measured on a copy, because a `va_list` cannot be used again once `vsnprintf`
    // has read it.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative size (a formatting error) gives an empty string.
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    // The size passed includes room for the terminating null, which lands at `data()[size()]`, the
    // position the string already keeps for it.
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTextList(format, args);
    va_end(args);
    return text;
}

std::string FormatCents(std::int64_t cents) {
    return CentsText(Cents(cents));
}

std::string HexText(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        // Two lowercase digits per byte, high half first: byte 0x3A gives "3a".
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0x0F];
    }
    return hex;
}

bool TextFromHex(std::string_view hex, std::string* text) {
    // Uppercase digits or an odd length are refused, and `text` is then left untouched; on success
    // its old content is replaced.
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    text->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2)
        *text += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
    return true;
}

}  // namespace tekra
