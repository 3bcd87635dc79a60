#pragma once
// Number, size, name and mask texts, and small array routines.
//
// FormatByteSize, FormatPersonName and ApplyFieldMask return a shared static
// buffer that the next call of the same routine overwrites.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QN_TEKRA/data/String.h"
#include "platform/text/cstring.h"

namespace tekra {

// 1234567 -> "1,234,567"; negative values get a leading '-'.
platform::CString FormatLongWithCommas(std::int32_t value);
platform::CString FormatUlongWithCommas(std::uint32_t value);

// "<count / 1024^unit to `precision` decimals> <unit>", units "Bytes", "KB",
// "MB", "GB", "TB", "??"; counts below 1024 and negative counts in Bytes.
// Counts of 1024^6 and more are shown in the last unit.
const char* FormatByteSize(std::int64_t bytes, std::uint16_t precision);

// "first middle last" or, with lastFirst, "last, first middle" (an empty
// middle leaves out its blank). Parts are trimmed and cut to 15 characters;
// above 25 characters the middle name, then the first name becomes its
// initial and a period.
const char* FormatPersonName(const char* first, const char* middle, const char* last,
                             int lastFirst);

// The same rule on Strings, returning a new String: parts are used whole
// (not trimmed or cut) and a blank part counts as empty.
String FormatPersonNameString(const String& first, const String& middle, const String& last,
                              int lastFirst);

// With a blank `set`: 1 exactly when `first` is blank. Otherwise `first` and
// (when not blank) `second` are upper-cased in place; a text "contains" the
// set when the first of its characters found in the set is not a blank.
// flag = `first` is empty after its leading blanks, or contains the set. The
// result is flag when `second` is blank, else 1 exactly when flag holds and
// `second` does not contain the set.
int TestTextsAgainstCharSet(const String& set, String& first, String& second);

// One row of the field-mask letters: the letter and up to two permitted
// character sets (for field editing). A row with letter 0 ends the table.
struct FieldMaskLetter {
    char letter;
    const char* firstSet;
    const char* secondSet;
};
extern const FieldMaskLetter FieldMaskLetters[];

// Walks `mask`: a mask letter (either case) takes the next source character
// (a blank when the source is used up; letter H consumes it and writes a
// blank); any other mask character is copied. At most 80 characters.
const char* ApplyFieldMask(const char* source, const char* mask);

// Inserts `item` at `index` of an array of `count` items of `itemSize` bytes
// (room for one more is the caller's). Refused (returns 0, nothing changes)
// when index > count + 1 or index >= 65535; index count or count + 1 appends.
// Returns 1 and grows count by one otherwise.
template <class Count>
int InsertArrayItem(void* array, const void* item, std::size_t index, std::size_t itemSize,
                    Count& count) {
    std::size_t n = count;
    if (!array || !item || index > n + 1 || index >= 65535) return 0;
    auto* bytes = static_cast<unsigned char*>(array);
    if (index < n)
        std::memmove(bytes + (index + 1) * itemSize, bytes + index * itemSize,
                     (n - index) * itemSize);
    else
        index = n;
    std::memcpy(bytes + index * itemSize, item, itemSize);
    count = static_cast<Count>(n + 1);
    return 1;
}

// Removes the item at `index` (the last item when index is at or past it);
// nothing for a count of 0.
template <class Count>
void DeleteArrayItem(void* array, std::size_t index, std::size_t itemSize, Count& count) {
    std::size_t n = count;
    if (!array || n == 0) return;
    auto* bytes = static_cast<unsigned char*>(array);
    if (index < n - 1)
        std::memmove(bytes + index * itemSize, bytes + (index + 1) * itemSize,
                     (n - 1 - index) * itemSize);
    count = static_cast<Count>(n - 1);
}

}  // namespace tekra
