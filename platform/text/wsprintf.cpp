/*
 * Formats text by walking the format string once. Plain bytes are copied, "%%" becomes one percent
 * sign, and each '%' is handed to ParseConversion. When the next argument's kind fits the parsed
 * type, AppendConversion renders it: numbers through snprintf with a rebuilt C format, texts by
 * hand. Otherwise the conversion's own text is copied. The argument index advances for every
 * parsed conversion, whether it is rendered or not, so the arguments stay paired with the
 * conversions by position. FormatTypedBounded cuts the whole result to a fixed buffer's size.
 */
#include "platform/text/wsprintf.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

// Caps width and precision, which keeps every numeric field well inside the stack buffer of
// AppendPrintf.
constexpr int kLargestField = 1024;

struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    bool wide64 = false;
    char type = 0;
    std::size_t end = 0;  // index just past the conversion
};

// Reads a number of at most kLargestField; false when it is larger.
bool ReadField(std::string_view format, std::size_t& at, int& value) {
    value = 0;
    while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
        value = value * 10 + (format[at] - '0');
        // The check runs after each digit, so the value can never overflow. "%99999d" fails at
        // 9999 and is copied literally.
        if (value > kLargestField) return false;
        ++at;
    }
    return true;
}

// Parses the conversion that starts at the '%' at `start`; false when it is
// not one that the rules know.
bool ParseConversion(std::string_view format, std::size_t start, Conversion& out) {
    std::size_t at = start + 1;
    // Flags are kept once each, whatever their order. In "%05d" the '0' is read as a flag and "5"
    // as the width.
    while (at < format.size() && (format[at] == '-' || format[at] == '#' || format[at] == '0')) {
        if (out.flags.find(format[at]) == std::string::npos) out.flags += format[at];
        ++at;
    }
    // A width starts at 1-9 because a leading '0' was already taken as a flag.
    if (at < format.size() && format[at] >= '1' && format[at] <= '9') {
        if (!ReadField(format, at, out.width)) return false;
    }
    if (at < format.size() && format[at] == '.') {
        ++at;
        // A '.' with no digits yields precision 0: "%.s" prints an empty text.
        if (!ReadField(format, at, out.precision)) return false;
    }
    // 'h' and 'l' are accepted and then ignored. Only I64 changes the size of the conversion.
    if (at < format.size() && (format[at] == 'h' || format[at] == 'l')) {
        ++at;
    } else if (format.substr(at, 3) == "I64") {
        out.wide64 = true;
        at += 3;
    }
    // A format that ends inside a conversion, such as a trailing "%" or "%l", is refused.
    if (at >= format.size()) return false;
    char type = format[at];
    static constexpr std::string_view kTypes = "cCdiuxXsS";
    if (kTypes.find(type) == std::string_view::npos) return false;
    out.type = type;
    out.end = at + 1;
    return true;
}

// The C conversion of `c`, keeping only the flags that C defines for `type`
// ('#' for hexadecimal only, '0' for numbers only).
std::string CFormat(const Conversion& c, const char* length, char type) {
    // Flags that C leaves undefined for the type are dropped. Flags "#0" with type 'd' give "%0"
    // followed by the width.
    std::string cFormat = "%";
    for (char flag : c.flags) {
        bool hexOnly = flag == '#' && type != 'x' && type != 'X';
        bool numberOnly = flag == '0' && type == 'c';
        if (!hexOnly && !numberOnly) cFormat += flag;
    }
    if (c.width >= 0) cFormat += std::to_string(c.width);
    if (c.precision >= 0) {
        cFormat += '.';
        cFormat += std::to_string(c.precision);
    }
    cFormat += length;
    cFormat += type;
    return cFormat;
}

template <class T>
void AppendPrintf(std::string& out, const std::string& cFormat, T value) {
    // Room for the largest allowed width or precision. The min below still cuts anything longer.
    char buffer[2 * kLargestField + 64];
    int n = std::snprintf(buffer, sizeof buffer, cFormat.c_str(), value);
    // A negative result (an error) or a zero result appends nothing.
    if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

bool IsTextType(char type) {
    return type == 's' || type == 'S';
}

void AppendConversion(std::string& out, const Conversion& c, const FormatArg& arg) {
    switch (c.type) {
        case 'c':
        case 'C':
            // A fresh Conversion drops the precision and I64. The value is cut to one byte, so
            // 0x141 prints as 'A'.
            AppendPrintf(out, CFormat(Conversion{c.flags, c.width, -1}, "", 'c'),
                         static_cast<int>(static_cast<unsigned char>(arg.integer())));
            return;
        case 'd':
        case 'i':
            if (c.wide64)
                AppendPrintf(out, CFormat(c, "ll", 'd'), static_cast<long long>(arg.integer()));
            else
                AppendPrintf(out, CFormat(c, "", 'd'), static_cast<std::int32_t>(arg.integer()));
            return;
        case 'u':
        case 'x':
        case 'X':
            if (c.wide64)
                AppendPrintf(out, CFormat(c, "ll", c.type),
                             static_cast<unsigned long long>(arg.integer()));
            else
                AppendPrintf(out, CFormat(c, "", c.type),
                             static_cast<std::uint32_t>(arg.integer()));
            return;
        default: {
            // Texts are formatted here rather than by snprintf. The precision cuts first, then the
            // width pads with blanks. '0' and '#' have no effect: "%-5.2s" with "abcd" gives "ab
            // ".
            std::string text(arg.text());
            if (c.precision >= 0 && text.size() > static_cast<std::size_t>(c.precision))
                text.resize(static_cast<std::size_t>(c.precision));
            std::size_t width = c.width > 0 ? static_cast<std::size_t>(c.width) : 0;
            std::string pad(width > text.size() ? width - text.size() : 0, ' ');
            bool left = c.flags.find('-') != std::string::npos;
            out += left ? text + pad : pad + text;
            return;
        }
    }
}

}  // namespace

std::string FormatTyped(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < format.size()) {
        char ch = format[at];
        if (ch != '%') {
            out += ch;
            ++at;
            continue;
        }
        // "%%" takes no argument.
        if (at + 1 < format.size() && format[at + 1] == '%') {
            out += '%';
            at += 2;
            continue;
        }
        Conversion c;
        // Only the '%' is copied. Scanning resumes at the next byte, so the rest of an unknown
        // conversion comes out as plain text and no argument is used.
        if (!ParseConversion(format, at, c)) {
            out += ch;
            ++at;
            continue;
        }
        // 'c' and 'C' need an integer argument, 's' and 'S' a text argument.
        bool matches = next < args.size() &&
                       (IsTextType(c.type) ? args[next].kind() == FormatArg::Kind::Text
                                           : args[next].kind() == FormatArg::Kind::Integer);
        if (matches)
            AppendConversion(out, c, args[next]);
        else
            out.append(format.substr(at, c.end - at));
        // A mismatched argument is still used up. "%d %s" with arguments ("x", 5) yields "%d %s"
        // unchanged.
        if (next < args.size()) ++next;
        at = c.end;
    }
    return out;
}

std::string FormatTyped(std::string_view format, std::initializer_list<FormatArg> args) {
    return FormatTyped(format, std::span<const FormatArg>(args.begin(), args.size()));
}

std::string FormatTypedBounded(std::size_t bufferSize, std::string_view format,
                               std::span<const FormatArg> args) {
    // Guards the bufferSize - 1 below against wrapping around for a size of 0.
    if (bufferSize == 0) return std::string();
    std::string text = FormatTyped(format, args);
    if (text.size() > bufferSize - 1) text.resize(bufferSize - 1);
    return text;
}

}  // namespace platform
