/*
 * Turns counts into comma-grouped and byte-size texts, joins person names and fits them to a
 * width, checks texts against a character set, and lays source characters into field masks.
 * FormatPersonName and FormatPersonNameString share one fitting routine. The byte-size,
 * person-name and mask results live in static buffers.
 */
#include "QN_TEKRA/data/Utility.h"

#include <cstdio>
#include <string>

#include "QN_TEKRA/data/FixedText.h"

namespace tekra {

namespace {

// Each trimmed name part is cut to this length before joining, so the joined name stays within the
// 52-byte buffer.
constexpr std::size_t kPersonNamePart = 15;
constexpr std::size_t kPersonNameFits = 25;
constexpr std::size_t kMaskedLength = 80;

// Splits the magnitude into groups of three digits, lowest first, then prints them highest first.
// For 1234567 the groups are 567, 234, 1, printed as "1," "234," "567". A zero still gives one
// group, "0". A 32-bit magnitude needs at most four groups.
platform::CString WithCommas(std::uint32_t magnitude, bool negative) {
    unsigned groups[4];
    int count = 0;
    do {
        groups[count++] = magnitude % 1000;
        magnitude /= 1000;
    } while (magnitude != 0);
    platform::CString text(negative ? "-" : "");
    for (int g = count - 1; g >= 0; --g) {
        // Only the leading group is printed without zero padding, and only the last group has no
        // trailing comma.
        const char* format =
            g == count - 1 ? (count == 1 ? "%u" : "%u,") : (g == 0 ? "%03u" : "%03u,");
        text.AppendFormat(format, groups[g]);
    }
    return text;
}

const char* const kUnitNames[] = {"Bytes", "KB", "MB", "GB", "TB", "??"};
constexpr int kLastUnit = 5;

std::string Cut(const char* text, std::size_t length) {
    std::string part(TrimRightCopy(text));
    if (part.size() > length) part.resize(length);
    return part;
}

std::string Initial(const std::string& part) {
    return part.empty() ? part : part.substr(0, 1) + ".";
}

std::string JoinName(const std::string& first, const std::string& middle, const std::string& last,
                     bool lastFirst) {
    if (lastFirst) return middle.empty() ? last + ", " + first : last + ", " + first + " " + middle;
    return middle.empty() ? first + " " + last : first + " " + middle + " " + last;
}

bool IsMaskLetter(char ch) {
    char upper = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    for (const FieldMaskLetter* row = FieldMaskLetters; row->letter; ++row)
        if (row->letter == upper) return true;
    return false;
}

}  // namespace

platform::CString FormatLongWithCommas(std::int32_t value) {
    bool negative = value < 0;
    // Subtracting from 0u in unsigned arithmetic keeps INT32_MIN from overflowing: -2147483648
    // gives the magnitude 2147483648.
    auto magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    return WithCommas(magnitude, negative);
}

platform::CString FormatUlongWithCommas(std::uint32_t value) {
    return WithCommas(value, false);
}

// Rounds once, by the conversion itself: adding half a unit of the last
// decimal before printing would round twice (1023 bytes at precision 0 would
// read "1024 Bytes", 1024 at precision 1 "1.1 KB").
const char* FormatByteSize(std::int64_t bytes, std::uint16_t precision) {
    static char buffer[64];
    int unit = 0;
    std::int64_t divisor = 1;
    // Negative counts and counts below 1024 skip the loop and stay in Bytes. For example, 1536
    // takes one step, giving divisor 1024, unit KB and, at precision 1, the text "1.5 KB".
    if (bytes >= 1024) {
        while (unit < kLastUnit && bytes / (divisor * 1024) >= 1) {
            divisor *= 1024;
            ++unit;
        }
    }
    double value = static_cast<double>(bytes) / static_cast<double>(divisor);
    std::snprintf(buffer, sizeof buffer, "%.*f %s", static_cast<int>(precision), value,
                  kUnitNames[unit]);
    return buffer;
}

namespace {

// The joined name; where it is too long, the middle name and then the first
// name shrink to their initials.
std::string FitPersonName(std::string f, std::string m, const std::string& l, bool lastFirst) {
    std::string name;
    // The name is tried at most three times: whole, then with the middle initial, then with the
    // first initial too. The last try is returned even when it is still longer than 25 characters.
    for (int attempt = 0; attempt < 3; ++attempt) {
        name = JoinName(f, m, l, lastFirst);
        if (name.size() <= kPersonNameFits) break;
        if (attempt == 0) m = Initial(m);
        if (attempt == 1) f = Initial(f);
    }
    return name;
}

}  // namespace

const char* FormatPersonName(const char* first, const char* middle, const char* last,
                             int lastFirst) {
    // The longest join is 15 + 2 + 15 + 1 + 15 = 48 characters with lastFirst, which leaves room
    // for the NUL.
    static char buffer[52];
    std::string f = Cut(first, kPersonNamePart);
    std::string m = Cut(middle, kPersonNamePart);
    std::string l = Cut(last, kPersonNamePart);
    std::string name = FitPersonName(f, m, l, lastFirst != 0);
    CopyTextBounded(buffer, name.c_str(), sizeof buffer);
    return buffer;
}

String FormatPersonNameString(const String& first, const String& middle, const String& last,
                              int lastFirst) {
    // A blank String counts as empty, so JoinName leaves out its blank and Initial leaves it
    // empty.
    std::string f = first.IsBlank() ? std::string() : first.ToStd();
    std::string m = middle.IsBlank() ? std::string() : middle.ToStd();
    std::string l = last.IsBlank() ? std::string() : last.ToStd();
    std::string name = FitPersonName(f, m, l, lastFirst != 0);
    return String(name.c_str());
}

int TestTextsAgainstCharSet(const String& set, String& first, String& second) {
    if (set.IsBlank()) return first.IsBlank() ? 1 : 0;
    first.MakeUpper();
    bool secondGiven = !second.IsBlank();
    if (secondGiven) second.MakeUpper();
    const char* members = set.GetText();
    // Looks only at the first character of the text that is also in the set; a blank there means
    // "does not contain".
    auto contains = [members](const char* text) {
        for (; *text; ++text)
            if (std::strchr(members, *text)) return *text != ' ';
        return false;
    };
    const char* start = SkipBlanks(first.GetText());
    // A first text that has nothing after its leading blanks passes.
    bool flag = *start == '\0' || contains(start);
    if (!secondGiven) return flag ? 1 : 0;
    return flag && !contains(second.GetText()) ? 1 : 0;
}

const FieldMaskLetter FieldMaskLetters[] = {
    {'A', "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,-!? './%", nullptr},
    {'B', "YN", nullptr},
    {'C', "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,-!? './%", "0123456789 "},
    {'D', "0123456789 ", "+-"},
    {'F', "F", nullptr},
    {'H',
     " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
     "abcdefghijklmnopqrstuvwxyz{|}~",
     nullptr},
    {'M', "MSDW", nullptr},
    {'R', "0123456789 ", "."},
    {'S', "MF", nullptr},
    {'U', "0123456789-+ ", "."},
    {'X',
     " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
     "abcdefghijklmnopqrstuvwxyz{|}~",
     nullptr},
    {0, nullptr, nullptr}};

// Stops at 80 characters: a longer mask would overrun the 81-byte buffer.
const char* ApplyFieldMask(const char* source, const char* mask) {
    // Output stops at 80 characters, so index 80 always remains for the NUL.
    static char buffer[kMaskedLength + 1];
    const char* from = source ? source : "";
    std::size_t out = 0;
    for (const char* at = mask ? mask : ""; *at && out < kMaskedLength; ++at) {
        // Literal mask characters are copied as they are and consume no source character.
        if (!IsMaskLetter(*at)) {
            buffer[out++] = *at;
            continue;
        }
        // Either case of H consumes a source character but writes a blank in its place.
        bool hidden = *at == 'H' || *at == 'h';
        if (*from) {
            buffer[out++] = hidden ? ' ' : *from;
            ++from;
        } else {
            buffer[out++] = ' ';
        }
    }
    buffer[out] = '\0';
    return buffer;
}

}  // namespace tekra
