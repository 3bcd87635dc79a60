#include "QN_TEKRA/data/DWLVar.h"

#include <algorithm>
#include <cstdlib>

namespace tekra {

// Shows the 64-bit value as text and takes it back. It stores the value as eight little-endian
// bytes, cut to the field-table width, and can also format it padded or with a caller's format.
String DWLVar::Format() const {
    String text;
    text.Format("%lld", static_cast<long long>(Value()));
    return text;
}

void DWLVar::Parse(const String& text) {
    // Read as a 32-bit number, then sign-extended.
    const auto value = static_cast<std::int32_t>(std::strtol(text.GetText(), nullptr, 10));
    SetValue(value);
}

void DWLVar::ToRecord(unsigned char* field, int width) const {
    unsigned char bytes[kStoredWidth];
    PutU64(bytes, static_cast<std::uint64_t>(Value()));
    // The full eight bytes are built first; only up to `width` of them are copied, and a negative
    // width copies nothing.
    std::copy_n(bytes, std::clamp(width, 0, kStoredWidth), field);
}

void DWLVar::FromRecord(unsigned char* field, int width) {
    // Bytes past `width` stay zero, so a 4-byte place holding FF FF FF FF reads back as
    // 4294967295.
    unsigned char bytes[kStoredWidth] = {};
    std::copy_n(field, std::clamp(width, 0, kStoredWidth), bytes);
    SetValue(static_cast<std::int64_t>(GetU64(bytes)));
}

int DWLVar::Equals(const DBVar& other) const {
    const auto* same = dynamic_cast<const DWLVar*>(&other);
    // Any other field class fails the cast and gives 0.
    return same && same->low_ == low_ && same->high_ == high_ ? 1 : 0;
}

String DWLVar::FormatStyle(int width) const {
    String text;
    // The value is right-aligned in `width` columns.
    text.Format("%*lld", width, static_cast<long long>(Value()));
    return text;
}

String DWLVar::FormatWith(const char* format) const {
    String text;
    text.Format(format, static_cast<long long>(Value()));
    return text;
}

}  // namespace tekra
