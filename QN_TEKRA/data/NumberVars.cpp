/*
 * Implements the text, record and raw-number conversions of the NumberField classes, plus the
 * accessors of the shared office settings. Each class writes its value as text through
 * String::Format with a printf pattern matched to the value's C type, and reads text back with
 * strtol or atof. Record fields are moved with the little-endian Put/Get helpers, with the byte
 * count chosen from the width the caller passes. SetNumber copies raw bytes of the value's own
 * size, except in DBLVar, which reads a 32-bit int.
 */
#include "QN_TEKRA/data/NumberVars.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QN_TEKRA/data/LibraryContext.h"

namespace tekra {

// These accessors return references into the one library context, so a write through any of them
// is seen by every later caller.
std::uint16_t& CurrentOffice() {
    return Context().currentOffice;
}

std::uint16_t& GroupIndexSetting() {
    return Context().groupIndexSetting;
}

std::uint16_t& MultiOfficeMode() {
    return Context().multiOfficeMode;
}

// ---- UlongVar ------------------------------------------------------------------

String UlongVar::Format() const {
    String text;
    text.Format("%lu", static_cast<unsigned long>(value_));
    return text;
}
void UlongVar::Parse(const String& text) {
    // strtol skips leading blanks and stops at the first non-digit, and the cast keeps 32 bits:
    // "12ab" gives 12, "-1" gives 4294967295.
    value_ = static_cast<std::uint32_t>(std::strtol(text.GetText(), nullptr, 10));
}
void UlongVar::SetNumber(const void* raw) {
    // The bytes are copied in host order with no conversion, and `raw` must hold at least 4 of
    // them; only ToRecord fixes the order as little-endian.
    std::memcpy(&value_, raw, sizeof value_);
}
void UlongVar::ToRecord(unsigned char* field, int) const {
    // The width is ignored: all 4 bytes are written whatever the field table says.
    PutU32(field, value_);
}
void UlongVar::FromRecord(unsigned char* field, int) {
    value_ = GetU32(field);
}
String UlongVar::FormatStyle(int width) const {
    String text;
    text.Format("%*lu", width, static_cast<unsigned long>(value_));
    return text;
}
String UlongVar::FormatWith(const char* format) const {
    String text;
    text.Format(format, static_cast<unsigned long>(value_));
    return text;
}

// ---- LongVar -------------------------------------------------------------------

String LongVar::Format() const {
    String text;
    text.Format("%ld", static_cast<long>(value_));
    return text;
}
void LongVar::Parse(const String& text) {
    // Parsing stops at the first character that is not a digit, so "7x" gives 7 and "" gives 0.
    value_ = static_cast<std::int32_t>(std::strtol(text.GetText(), nullptr, 10));
}
void LongVar::SetNumber(const void* raw) {
    std::memcpy(&value_, raw, sizeof value_);
}
void LongVar::ToRecord(unsigned char* field, int) const {
    PutU32(field, static_cast<std::uint32_t>(value_));
}
void LongVar::FromRecord(unsigned char* field, int) {
    // The four bytes are read unsigned and then taken as signed, so 0xFFFFFFFF comes back as -1.
    value_ = static_cast<std::int32_t>(GetU32(field));
}
String LongVar::FormatStyle(int width) const {
    String text;
    text.Format("%*ld", width, static_cast<long>(value_));
    return text;
}
String LongVar::FormatWith(const char* format) const {
    String text;
    text.Format(format, static_cast<long>(value_));
    return text;
}

// ---- UintVar -------------------------------------------------------------------

UintVar UintVar::operator++(int) {
    UintVar old(*this);
    ++value_;
    return old;
}
String UintVar::Format() const {
    String text;
    text.Format("%u", static_cast<unsigned>(value_));
    return text;
}
void UintVar::Parse(const String& text) {
    const char* chars = text.GetText();
    // strspn counts the leading blanks and digits, and the text is read only when they cover all
    // of it. " 42" gives 42 and "" gives 0 (both lengths 0), while "-5" sets status 1. "1 2"
    // passes, and strtol stops at the blank, giving 1. "70000" is cut to 16 bits as 4464.
    if (std::strspn(chars, " 0123456789") == std::strlen(chars)) {
        value_ = static_cast<std::uint16_t>(std::strtol(chars, nullptr, 10));
    } else {
        status_ = 1;
        value_ = 0;
    }
}
void UintVar::SetNumber(const void* raw) {
    std::memcpy(&value_, raw, sizeof value_);
}
void UintVar::ToRecord(unsigned char* field, int width) const {
    // Width 1 keeps only the low byte, so 300 is stored as 44.
    if (width == 1)
        field[0] = static_cast<unsigned char>(value_);
    else
        PutU16(field, value_);
}
void UintVar::FromRecord(unsigned char* field, int width) {
    value_ = width == 1 ? field[0] : GetU16(field);
}
String UintVar::FormatStyle(int width) const {
    String text;
    text.Format("%*u", width, static_cast<unsigned>(value_));
    return text;
}
String UintVar::FormatWith(const char* format) const {
    String text;
    text.Format(format, static_cast<unsigned>(value_));
    return text;
}

// ---- IntVar --------------------------------------------------------------------

String IntVar::Format() const {
    String text;
    text.Format("%d", static_cast<int>(value_));
    return text;
}
void IntVar::Parse(const String& text) {
    // The cast keeps 16 bits: "40000" becomes -25536.
    value_ = static_cast<std::int16_t>(std::strtol(text.GetText(), nullptr, 10));
}
void IntVar::SetNumber(const void* raw) {
    std::memcpy(&value_, raw, sizeof value_);
}
void IntVar::ToRecord(unsigned char* field, int width) const {
    if (width == 1)
        field[0] = static_cast<unsigned char>(value_);
    else
        PutU16(field, static_cast<std::uint16_t>(value_));
}
void IntVar::FromRecord(unsigned char* field, int width) {
    // The byte goes through signed char, so it is sign-extended: 0xFF reads back as -1, not 255.
    value_ = width == 1 ? static_cast<std::int16_t>(static_cast<signed char>(field[0]))
                        : static_cast<std::int16_t>(GetU16(field));
}
String IntVar::FormatStyle(int width) const {
    String text;
    text.Format("%*d", width, static_cast<int>(value_));
    return text;
}
String IntVar::FormatWith(const char* format) const {
    String text;
    text.Format(format, static_cast<int>(value_));
    return text;
}

// ---- DollarVar -----------------------------------------------------------------

String DollarVar::Format() const {
    String text;
    text.Format("%.2lf", value_ / 100.0);
    return text;
}
void DollarVar::Parse(const String& text) {
    double value = std::atof(text.GetText());
    // Half a cent is added away from zero before the cast truncates toward zero: "0.125" gives
    // 12.5 + 0.5 = 13 cents, "-0.125" gives -13, and "3.25" gives 325.5, stored as 325.
    double cents = value * 100 + (value < 0 ? -0.5 : 0.5);
    // NaN fails both range tests below, so it is set to 0 first.
    if (std::isnan(cents)) cents = 0;
    // Values outside the int32 range are held at its ends, because converting an out-of-range
    // double to an int is undefined.
    if (cents >= 2147483647.0)
        value_ = 2147483647;
    else if (cents <= -2147483648.0)
        value_ = -2147483647 - 1;
    else
        value_ = static_cast<std::int32_t>(cents);
}
void DollarVar::ToRecord(unsigned char* field, int width) const {
    // Only width 4 keeps the full value; any other width stores the low 16 bits, so 70000 cents
    // becomes 4464.
    if (width == 4)
        PutU32(field, static_cast<std::uint32_t>(value_));
    else
        PutU16(field, static_cast<std::uint16_t>(value_));
}
void DollarVar::FromRecord(unsigned char* field, int width) {
    // The 2-byte form is read unsigned, so cents stored as -1 come back as 65535.
    value_ = width == 4 ? static_cast<std::int32_t>(GetU32(field)) : GetU16(field);
}
String DollarVar::FormatStyle(int width) const {
    String text;
    text.Format("%*.2lf", width, value_ / 100.0);
    return text;
}
String DollarVar::FormatWith(const char* format) const {
    String text;
    text.Format(format, value_ / 100.0);
    return text;
}

// ---- CharVar -------------------------------------------------------------------

String CharVar::Format() const {
    String text;
    text.Format("%c", value_);
    return text;
}
void CharVar::Parse(const String& text) {
    // An empty text yields its terminating 0 as the character.
    value_ = text.GetText()[0];
}
void CharVar::ToRecord(unsigned char* field, int width) const {
    field[0] = static_cast<unsigned char>(value_);
    // Any width other than 1 writes exactly two bytes, the character and then 0.
    if (width != 1) field[1] = 0;
}
void CharVar::FromRecord(unsigned char* field, int) {
    value_ = static_cast<char>(field[0]);
}

// ---- BoolVar -------------------------------------------------------------------

String BoolVar::Format() const {
    return String(value_ ? "Y" : "N");
}
void BoolVar::Parse(const String& text) {
    char first = text.GetText()[0];
    // Only a first letter Y or y counts as true, so "yes" gives 1, while "1", "true" and "" give
    // 0.
    value_ = first == 'Y' || first == 'y' ? 1 : 0;
}
void BoolVar::SetNumber(const void* raw) {
    std::memcpy(&value_, raw, sizeof value_);
}
void BoolVar::ToRecord(unsigned char* field, int width) const {
    unsigned char stored = value_ ? 1 : 0;
    if (width == 1)
        field[0] = stored;
    else
        PutU16(field, stored);
}
void BoolVar::FromRecord(unsigned char* field, int width) {
    value_ = (width == 1 ? field[0] : GetU16(field)) != 0 ? 1 : 0;
}

// ---- DBLVar --------------------------------------------------------------------

String DBLVar::Format() const {
    String text;
    text.Format("%lf", value_);
    return text;
}
void DBLVar::Parse(const String& text) {
    value_ = std::atof(text.GetText());
}
int DBLVar::GetNumber() const {
    // NaN is tested first because it fails both range tests. The clamps keep the cast defined: 3.9
    // gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
    if (std::isnan(value_)) return 0;
    if (value_ >= 2147483647.0) return 2147483647;
    if (value_ <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value_);
}
void DBLVar::SetNumber(const void* raw) {
    // The raw bytes are read as a 32-bit int and converted to double, not copied as a double.
    std::int32_t number;
    std::memcpy(&number, raw, sizeof number);
    value_ = number;
}
void DBLVar::ToRecord(unsigned char* field, int width) const {
    // Any width other than 8 narrows the value to float first, so 0.1 is stored as the nearest
    // float and reads back as about 0.10000000149.
    if (width == 8)
        PutU64(field, std::bit_cast<std::uint64_t>(value_));
    else
        PutU32(field, std::bit_cast<std::uint32_t>(static_cast<float>(value_)));
}
void DBLVar::FromRecord(unsigned char* field, int width) {
    value_ = width == 8 ? std::bit_cast<double>(GetU64(field))
                        : static_cast<double>(std::bit_cast<float>(GetU32(field)));
}
String DBLVar::FormatPrecision(int decimals) const {
    String text;
    text.Format("%.*lf", decimals, value_);
    return text;
}
String DBLVar::FormatWidth(int width) const {
    String text;
    text.Format("%*lf", width, value_);
    return text;
}
String DBLVar::FormatWith(const char* format) const {
    String text;
    text.Format(format, value_);
    return text;
}

// ---- subtypes ----------------------------------------------------------------

String ContactTypeVar::Text() const {
    static const char* const kTexts[] = {"General",
                                         "Collections",
                                         "Treatment Plan",
                                         "Patient Care Follow Up",
                                         "Insurance",
                                         "Recall",
                                         "Confirm Appointment",
                                         "Missed Appointment",
                                         "HIPAA Acknowledgement",
                                         "HIPAA Consent",
                                         "HIPAA Authorization",
                                         "HIPAA Disclosure",
                                         "HIPAA Complaint"};
    // value_ is unsigned, so only the upper bound needs a check; 13 and above give an empty text.
    if (value_ < std::size(kTexts)) return String(kTexts[value_]);
    return String();
}

}  // namespace tekra
