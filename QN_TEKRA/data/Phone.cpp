/*
 * Builds, clears and compares the fixed-width parts of a PHONE value. Every part is read through
 * PartText, so bytes after a part's NUL never reach the formatted text or the comparison, and a
 * part with no NUL is read up to its last byte.
 */
#include "QN_TEKRA/data/Phone.h"

#include <cstring>
#include <string>

namespace tekra {

namespace {

// The text of a fixed part, up to its NUL or its last byte.
std::string PartText(const char* part, std::size_t size) {
    return std::string(part, strnlen(part, size));
}

void BlankPart(char* part, std::size_t size) {
    // Every position but the last becomes a blank and the last becomes a NUL, so a cleared area
    // code reads as three blanks.
    std::memset(part, ' ', size - 1);
    part[size - 1] = '\0';
}

}  // namespace

void PHONE::Clear() {
    Prefix = ' ';
    BlankPart(AreaCode, sizeof AreaCode);
    BlankPart(Number, sizeof Number);
    BlankPart(Extension, sizeof Extension);
}

void PHONE::Format(String& result, int style, int punctuate) const {
    std::string text;
    if (style == 2 || style == 3) text.push_back(Prefix);
    if (style != 5) {
        if (punctuate) text += '(';
        text += PartText(AreaCode, sizeof AreaCode);
        if (punctuate) text += ')';
    }
    if (style != 6) {
        const std::string number = PartText(Number, sizeof Number);
        // A cleared number still gets the dash. Its seven blanks format as three blanks, then '-',
        // then four blanks.
        const bool dash = punctuate && number.size() >= 3;
        text += dash ? number.substr(0, 3) : number;
        if (dash) {
            text += '-';
            text += number.substr(3);
        }
    }
    if (style == 3 || style == 4) {
        if (punctuate) text += " x";
        text += PartText(Extension, sizeof Extension);
    }
    result.AssignText(text.c_str());
}

int PhoneNumberEquals(const PHONE& a, const PHONE& b) {
    return a.Prefix == b.Prefix &&
                   PartText(a.AreaCode, sizeof a.AreaCode) ==
                       PartText(b.AreaCode, sizeof b.AreaCode) &&
                   PartText(a.Number, sizeof a.Number) == PartText(b.Number, sizeof b.Number) &&
                   PartText(a.Extension, sizeof a.Extension) ==
                       PartText(b.Extension, sizeof b.Extension)
               ? 1
               : 0;
}

}  // namespace tekra
