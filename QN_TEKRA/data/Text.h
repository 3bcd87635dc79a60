#pragma once
// The library's small text routines: blanks trimmed, printf to a string, and
// the plain amount text of a count of cents. Every floor above the data layer
// uses these instead of a local copy.
//
// Blank sets (which characters a trim removes):
//
// | set           | characters        | used for                                   |
// |---------------|-------------------|--------------------------------------------|
// | `kSpaces`     | ' '               | fixed-width record and settings fields     |
// | `kLineBlanks` | ' ' \t \r \n      | texts from the host, dialogs and answers   |
// | `kWhiteSpace` | ' ' \t \r \n \v \f | settings-file lines (C's isspace set)      |
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tekra {

inline constexpr std::string_view kSpaces = " ";
inline constexpr std::string_view kLineBlanks = " \t\r\n";
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// `text` without the characters of `blanks` at either end (or at its end).
std::string Trimmed(std::string_view text, std::string_view blanks = kLineBlanks);
std::string TrimmedRight(std::string_view text, std::string_view blanks = kLineBlanks);

// printf of the program's own formats, to the exact size.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextList(const char* format, va_list args);

// The text of a fixed-size character field of an answer or a record: up to
// its first NUL, or the whole field when it has none.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The bytes of `text` as lower-case hexadecimal digits, two a byte (the
// form the journals keep texts of records in: no blank, no line end).
std::string HexText(std::string_view text);
// The bytes `hex` (as `HexText` writes them) stand for, into `*text`; false
// for anything else (odd length, a digit not of that form).
bool TextFromHex(std::string_view hex, std::string* text);

// `CentsText(Cents(cents))`, for the callers that still pass a bare count.
std::string FormatCents(std::int64_t cents);

}  // namespace tekra
