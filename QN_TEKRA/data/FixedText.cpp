/*
 * NUL-terminated text helpers for fixed-width record fields and columns. They copy into and
 * blank-pad fields, trim, centre, right-justify, delete and insert characters, and test membership
 * in a set without regard to ASCII case. White space is space and tab through carriage return.
 * Centring and right-justifying go through `TrimRightCopy`, which returns one static buffer that
 * every call overwrites. Those two functions therefore see at most 131 characters, and the pointer
 * from `TrimRightCopy` must be used before the next call.
 */
#include "QN_TEKRA/data/FixedText.h"

#include <algorithm>
#include <cstring>

namespace tekra {

namespace {

constexpr std::size_t kTrimCopyLength = 131;

bool IsWhite(char ch) {
    // '\t' through '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// ASCII letters only: the result must not depend on a locale.
int Upper(int ch) {
    return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
}

// The text prepared for centring or justifying: trimmed on the right,
// leading white space skipped, cut to `width`.
const char* Prepared(const char* text, std::size_t width, std::size_t& length) {
    const char* start = SkipBlanks(TrimRightCopy(text));
    // "  abcd  " with width 2 becomes "abcd" after trimming and skipping, and its length is cut to
    // 2.
    length = std::min(std::strlen(start), width);
    return start;
}

}  // namespace

// The whole field is zero-filled and at most width - 1 characters are copied, so the field stays
// terminated. The returned pointer just past the field lets calls be chained.
char* CopyTextToFixedField(const char* text, char* field, std::size_t width) {
    if (!field) return field;
    std::memset(field, 0, width);
    if (text && width > 0) {
        std::size_t length = strnlen(text, width - 1);
        std::memcpy(field, text, length);
    }
    return field + width;
}

// Fills from the first NUL up to the last byte with spaces, then terminates at the last byte.
// Width 6 with "ab" gives "ab   " followed by NUL.
void BlankPadFixedField(char* field, std::size_t width) {
    if (!field || width == 0) return;
    char* end = field + width - 1;
    char* nul = static_cast<char*>(std::memchr(field, '\0', width - 1));
    if (nul) std::fill(nul, end, ' ');
    *end = '\0';
}

void ReverseBytes(void* buffer, std::size_t length) {
    if (!buffer || length == 0) return;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::reverse(bytes, bytes + length);
}

char* CopyTextBounded(char* dest, const char* source, std::size_t count) {
    if (!dest || count == 0) return dest;
    // A null source yields an empty string. At most count - 1 characters are copied.
    std::size_t length = source ? strnlen(source, count - 1) : 0;
    if (length) std::memcpy(dest, source, length);
    dest[length] = '\0';
    return dest;
}

const char* TrimRightCopy(const char* text) {
    static char buffer[kTrimCopyLength + 1];
    CopyTextBounded(buffer, text, sizeof buffer);
    std::size_t length = std::strlen(buffer);
    while (length > 0 && IsWhite(buffer[length - 1])) buffer[--length] = '\0';
    return buffer;
}

int HasNonBlank(const char* text) {
    if (!text) return 0;
    for (; *text; ++text)
        if (!IsWhite(*text)) return 1;
    return 0;
}

void CenterText(const char* text, char* out, std::size_t width) {
    if (!out) return;
    std::size_t length = 0;
    const char* start = Prepared(text, width, length);
    // Width 10 and length 3 give a left margin of 3. `out` needs width + 1 bytes.
    std::size_t left = (width - length) / 2;
    std::memset(out, ' ', width);
    std::memcpy(out + left, start, length);
    out[width] = '\0';
}

void RightJustifyText(const char* text, char* out, std::size_t width) {
    if (!out) return;
    std::size_t length = 0;
    const char* start = Prepared(text, width, length);
    // Width 6 with "abc" gives "   abc".
    std::memset(out, ' ', width - length);
    std::memcpy(out + width - length, start, length);
    out[width] = '\0';
}

const char* SkipBlanks(const char* text) {
    if (!text) return text;
    while (*text && IsWhite(*text)) ++text;
    return text;
}

char* CopyTrimRight(const char* source, char* dest) {
    if (!dest) return dest;
    std::size_t length = source ? std::strlen(source) : 0;
    // `memmove` lets `source` and `dest` overlap. The copy is not bounded by any size.
    if (length) std::memmove(dest, source, length);
    while (length > 0 && IsWhite(dest[length - 1])) --length;
    dest[length] = '\0';
    return dest;
}

void DeleteCharsPadded(char* text, std::size_t position, std::size_t count) {
    if (!text) return;
    std::size_t length = std::strlen(text);
    if (position >= length) return;
    // The tail shifts left and the freed end fills with spaces, so the length stays the same.
    // "abcdef" with position 1 and count 2 becomes "adef  ".
    count = std::min(count, length - position);
    std::memmove(text + position, text + position + count, length - position - count);
    std::memset(text + length - count, ' ', count);
}

std::size_t InsertCharShifting(char ch, char* buffer, std::size_t position, std::size_t end) {
    if (!buffer || position >= end) return position;
    // The byte at end - 1 is dropped. "abcd" with position 1, end 4 and 'X' becomes "aXbc".
    std::memmove(buffer + position + 1, buffer + position, end - 1 - position);
    buffer[position] = ch;
    return position;
}

void CopyChars(char* dest, const char* source, std::size_t count) {
    if (!dest || !source || count == 0) return;
    // Copies at most count - 1 characters and writes no terminator.
    std::memcpy(dest, source, strnlen(source, count - 1));
}

int CutAtAnyOf(char* text, const char* characters) {
    if (!text || !characters) return 0;
    // Cuts the text at the first character that appears in `characters`. The result is always 0.
    text[std::strcspn(text, characters)] = '\0';
    return 0;
}

int HasPrefix(const char* text, const char* prefix) {
    if (!text || !prefix) return 0;
    // An empty prefix matches every text.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

int CharInSet(int ch, const char* set) {
    if (!set) return 0;
    for (; *set; ++set)
        if (Upper(static_cast<unsigned char>(*set)) == Upper(ch)) return 1;
    return 0;
}

// The values end at the first 0.
int CharInIntSet(int ch, const std::int32_t* values) {
    if (!values) return 0;
    for (; *values; ++values)
        if (Upper(*values) == Upper(ch)) return 1;
    return 0;
}

}  // namespace tekra
