#pragma once
// The stored phone value: what `PhoneVar` holds and what index keys of type
// 7 store, byte for byte.
//
// | offset | size | type    | meaning                                   |
// |--------|------|---------|-------------------------------------------|
// | 0      | 1    | char    | prefix character (blank when none)        |
// | 1      | 4    | char[4] | area code, 3 characters + NUL             |
// | 5      | 8    | char[8] | number, 7 characters + NUL                |
// | 13     | 5    | char[5] | extension, 4 characters + NUL             |
//
// Cleared: a blank prefix, blanks in every character position, NULs in the
// terminator positions.
#include "QN_TEKRA/data/String.h"

namespace tekra {

struct PHONE {
    char Prefix;
    char AreaCode[4];
    char Number[8];
    char Extension[5];

    PHONE() { Clear(); }
    void Clear();
    // Builds the text part by part into `result`: styles 2 and 3 begin with
    // the prefix; every style but 5 adds the area code (inside "(" and ")"
    // when punctuating); every style but 6 adds the number (with "-" after
    // its third character when punctuating); styles 3 and 4 add the
    // extension (after " x" when punctuating). No other separator.
    void Format(String& result, int style, int punctuate) const;
};

static_assert(sizeof(PHONE) == 18, "the stored phone value is 18 bytes");

// 1 when the prefixes are equal and the area code, number and extension
// texts are equal up to their NULs; else 0.
int PhoneNumberEquals(const PHONE& a, const PHONE& b);

}  // namespace tekra
