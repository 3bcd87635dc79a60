#pragma once
// The platform's wvsprintf rules over a typed argument list.
//
// Texts that come from files or resources are used as formats for the
// caller's arguments. A plain C argument list would let a wrong or edited text
// read memory it was never given ("%s%s%n" with no arguments). Here every
// argument carries its kind, and a conversion that has no argument left, or
// whose argument is of the wrong kind, is copied to the result literally.
//
// Conversions: %[-][#][0][width][.precision][h|l|I64]type with the types
//   c C            a character from an integer argument
//   d i            signed decimal (32-bit; 64-bit with I64)
//   u              unsigned decimal (32-bit; 64-bit with I64)
//   x X            hexadecimal (32-bit; 64-bit with I64)
//   s S            a text argument
// and "%%" for one percent sign. Everything else (floating point, %n, %p, '*'
// widths, widths or precisions above 1024) is copied literally and takes no
// argument.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/text/cstring.h"

namespace platform {

class FormatArg {
  public:
    enum class Kind { Integer, Text };

    FormatArg(int value) : kind_(Kind::Integer), integer_(value) {}       // NOLINT
    FormatArg(unsigned value) : kind_(Kind::Integer), integer_(value) {}  // NOLINT
    FormatArg(long value) : kind_(Kind::Integer), integer_(value) {}      // NOLINT
    FormatArg(unsigned long value)                                        // NOLINT
        : kind_(Kind::Integer), integer_(static_cast<std::int64_t>(value)) {}
    FormatArg(long long value) : kind_(Kind::Integer), integer_(value) {}  // NOLINT
    FormatArg(unsigned long long value)                                    // NOLINT
        : kind_(Kind::Integer), integer_(static_cast<std::int64_t>(value)) {}
    FormatArg(short value) : kind_(Kind::Integer), integer_(value) {}           // NOLINT
    FormatArg(unsigned short value) : kind_(Kind::Integer), integer_(value) {}  // NOLINT
    FormatArg(char value)
        : kind_(Kind::Integer), integer_(static_cast<unsigned char>(value)) {}         // NOLINT
    FormatArg(const char* text) : kind_(Kind::Text), text_(text ? text : "(null)") {}  // NOLINT
    FormatArg(const std::string& text) : kind_(Kind::Text), text_(text) {}             // NOLINT
    FormatArg(const CString& text) : kind_(Kind::Text), text_(text.str()) {}           // NOLINT

    Kind kind() const { return kind_; }
    std::int64_t integer() const { return integer_; }
    std::string_view text() const { return text_; }

  private:
    Kind kind_;
    std::int64_t integer_ = 0;
    std::string text_;
};

// The formatted text, whole.
std::string FormatTyped(std::string_view format, std::span<const FormatArg> args);
std::string FormatTyped(std::string_view format, std::initializer_list<FormatArg> args);

// The formatted text cut to `bufferSize - 1` bytes, as a fixed buffer of
// `bufferSize` bytes holds it (empty for a size of 0).
std::string FormatTypedBounded(std::size_t bufferSize, std::string_view format,
                               std::span<const FormatArg> args);

}  // namespace platform
