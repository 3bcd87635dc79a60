/*
 * Converts a text of letter positions (41 at most in a record) to code bytes and back, and answers
 * per-position lookups on those codes. Every lookup goes through CodeAt. For 'B' its result
 * depends on the limit set by SetLimit, and for unlisted letters on the option words, so both must
 * be set before ToRecord or a lookup.
 */
#include "QN_TEKRA/data/DrTemplate.h"

#include <algorithm>
#include <cstring>

namespace tekra {

DrTemplate::DrTemplate() : StringVar(String(kPositions, ' ')) {}

int DrTemplate::TextLength() const {
    return static_cast<int>(std::strlen(GetText()));
}

bool DrTemplate::LetterBefore(char letter, int end) const {
    // A negative end, such as the default limit -1, scans nothing and answers false.
    int stop = std::min(end, TextLength());
    for (int i = 0; i < stop; ++i)
        if (GetText()[i] == letter) return true;
    return false;
}

int DrTemplate::SelectByLetters(int a, int b) const {
    int length = TextLength();
    if (!LetterBefore('A', length) && !LetterBefore('B', length)) return 0;
    // Example: text "B H" with limit 5 has no 'D' and has an 'H' before 5, so it answers b; with
    // limit -1 neither scan runs and it answers a.
    if (LetterBefore('D', limit_) || !LetterBefore('H', limit_)) return a;
    return b;
}

unsigned char DrTemplate::CodeAt(int pos) const {
    if (pos < 0 || pos >= TextLength()) return 0;
    switch (GetText()[pos]) {
        case ' ':
            return ' ';
        case 'A':
            return 1;
        case 'D':
            return 2;
        case 'H':
            return 4;
        case 'T':
            return 8;
        case 'S':
            return 16;
        case 'B':
            // The text holds this 'B', so SelectByLetters answers only 1 or 0 here; 1 means a 'D',
            // or no 'H', lies before the limit.
            return SelectByLetters(1, 0) == 1 ? 3 : 5;
        default:
            return options_[0] && options_[1] ? 2 : 0;
    }
}

void DrTemplate::ToRecord(unsigned char* field, int width) const {
    if (width <= 0) return;
    std::memset(field, 0, static_cast<std::size_t>(width));
    // Zeroing the full width first leaves every position past the text or past 41 at 0.
    int count = std::min({width, TextLength(), static_cast<int>(kPositions)});
    for (int i = 0; i < count; ++i) field[i] = CodeAt(i);
}

void DrTemplate::FromRecord(unsigned char* field, int width) {
    String letters;
    int count = std::min(width, static_cast<int>(kPositions));
    for (int i = 0; i < count; ++i) {
        // Code 0 becomes 'O' and code 2 becomes 'D', so an unlisted letter does not come back as
        // itself; a blank's code 32 falls to the default and stays a blank.
        switch (field[i]) {
            case 0:
                letters.AppendChar('O');
                break;
            case 1:
                letters.AppendChar('A');
                break;
            case 2:
                letters.AppendChar('D');
                break;
            case 3:
            case 5:
                letters.AppendChar('B');
                break;
            case 4:
                letters.AppendChar('H');
                break;
            case 8:
                letters.AppendChar('T');
                break;
            case 16:
                letters.AppendChar('S');
                break;
            default:
                letters.AppendChar(' ');
                break;
        }
    }
    Assign(letters);
}

std::uint16_t DrTemplate::ValueForCodeAt(int pos, std::uint16_t x, std::uint16_t y,
                                         std::uint16_t z) const {
    switch (CodeAt(pos)) {
        case 1:
            return y;
        case 2:
        case 3:
            return x;
        case 4:
        case 5:
            return z;
        default:
            return 0;
    }
}

bool DrTemplate::IsBothAt(int pos) const {
    unsigned char code = CodeAt(pos);
    return code == 3 || code == 5;
}

unsigned DrTemplate::CombinedCodes(int n) const {
    unsigned combined = 0;
    // Example: "AH" with n 3 gives 1|4|0 = 5, since positions past the text add 0; a blank would
    // add 32.
    for (int i = 0; i < n; ++i) combined |= CodeAt(i);
    return combined;
}

bool DrTemplate::MatchesAt(int pos, std::uint16_t value, int kind) const {
    if (pos < 0 || pos >= TextLength()) return false;
    switch (kind) {
        case 0:
            // Example: value 7 at a 'D' (code 2) gets 7 back and matches; at an 'A' it gets kNone
            // and fails; at a code 0 it gets 0 and matches only value 0.
            return value == ValueForCodeAt(pos, value, kNone, kNone);
        case 1:
            return value == ValueForCodeAt(pos, kNone, kNone, value);
        case 2:
            return IsBothAt(pos) || value == ValueForCodeAt(pos, kNone, value, kNone);
        default:
            return false;
    }
}

}  // namespace tekra
