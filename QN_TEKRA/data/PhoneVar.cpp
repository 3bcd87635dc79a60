/*
 * Moves a phone field between its text forms, its 18-byte stored image and other field objects.
 * Parse reads the parts back by the current phone format, so the format must be set first.
 * SetFreeText sets the format from the digit count, then runs Parse over the text with its
 * punctuation removed. ToRecord and FromRecord copy each part at its fixed offset. Equality
 * ignores the format and compares only the PHONE parts.
 */
#include "QN_TEKRA/data/PhoneVar.h"

#include <cstring>
#include <string>

namespace tekra {

namespace {

// Copies at most `size` characters of `part` (up to its NUL) into `field`,
// zero-filling the rest of its `room` bytes.
void StorePart(unsigned char* field, const char* part, int size, int room) {
    std::memset(field, 0, static_cast<std::size_t>(room));
    for (int i = 0; i < size && part[i]; ++i) field[i] = static_cast<unsigned char>(part[i]);
}

void LoadPart(char* part, const unsigned char* field, int size) {
    int i = 0;
    for (; i < size && field[i]; ++i) part[i] = static_cast<char>(field[i]);
    // `part` needs room for size + 1 characters. When the field holds no zero, the NUL lands at
    // index `size`, for example index 3 of AreaCode.
    part[i] = 0;
}

// Reads up to `count` characters of `text` from `at` into `part`.
void ReadPart(char* part, int count, const std::string& text, std::size_t& at) {
    // `at` carries over between calls, so each part starts where the last one stopped. Positions
    // left unread keep the blanks from Clear, and no NUL is written here.
    for (int i = 0; i < count && at < text.size(); ++i) part[i] = text[at++];
}

}  // namespace

String PhoneVar::FormatStyleOption(int format, int option) const {
    String text;
    PHONE::Format(text, format, option);
    return text;
}

void PhoneVar::Parse(const String& text) {
    PHONE::Clear();
    std::string chars(text.GetText());
    std::size_t at = 0;
    if (format_ == 2 || format_ == 3) ReadPart(&Prefix, 1, chars, at);
    if (format_ != 5) ReadPart(AreaCode, 3, chars, at);
    if (format_ != 6) ReadPart(Number, 7, chars, at);
    if (format_ == 3 || format_ == 4) ReadPart(Extension, 4, chars, at);
}

void PhoneVar::SetFreeText(const char* text) {
    std::string typed;
    for (const char* at = text ? text : ""; *at; ++at)
        if (*at != '-' && *at != '(' && *at != ')') typed.push_back(*at);
    if (typed.empty()) {
        PHONE::Clear();
        return;
    }
    std::size_t firstX = typed.find('x');
    int digits = 0;
    for (std::size_t i = 0; i < typed.size() && i < firstX; ++i)
        if (typed[i] >= '0' && typed[i] <= '9') ++digits;
    switch (digits) {
        case 0:
            // This is PHONE::Clear, so the format stays as it was. A text with no digits but with
            // an 'x' still gets its extension below.
            PHONE::Clear();
            break;
        case 7:
            format_ = 5;
            break;
        case 8:
            format_ = 2;
            break;
        case 10:
            format_ = 1;
            break;
        case 11:
            format_ = 2;
            break;
        default:
            return;
    }
    // Parse reads the raw typed text in format order. For example, "13035551234" has 11 digits, so
    // it gets format 2 and reads as prefix '1', area code "303" and number "5551234". Characters
    // past the parts the format reads are ignored.
    if (digits != 0) Parse(String(typed.c_str()));
    std::size_t lastX = typed.rfind('x');
    if (lastX != std::string::npos) {
        std::string extension = typed.substr(lastX + 1, 4);
        // Zeroing first leaves NULs after a short extension such as "42". At most 4 bytes are
        // copied, so byte 4 stays 0.
        std::memset(Extension, 0, sizeof Extension);
        std::memcpy(Extension, extension.data(), extension.size());
    }
}

void PhoneVar::ToRecord(unsigned char* field, int) const {
    field[0] = static_cast<unsigned char>(Prefix);
    StorePart(field + 1, AreaCode, 3, 4);
    StorePart(field + 5, Number, 7, 8);
    StorePart(field + 13, Extension, 4, 5);
}

void PhoneVar::FromRecord(unsigned char* field, int) {
    Prefix = static_cast<char>(field[0]);
    LoadPart(AreaCode, field + 1, 3);
    LoadPart(Number, field + 5, 7);
    LoadPart(Extension, field + 13, 4);
}

std::unique_ptr<DBVar> PhoneVar::Clone() const {
    return std::make_unique<PhoneVar>(*this);
}

int PhoneVar::Equals(const DBVar& other) const {
    const auto* same = dynamic_cast<const PhoneVar*>(&other);
    return same && PhoneNumberEquals(*same, *this) ? 1 : 0;
}

}  // namespace tekra
