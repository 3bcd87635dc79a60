/*
 * Splits the host's CCInfo string into its newline-ended lines and builds the masked copy the log
 * may hold. SplitCCInfo keeps the first kCCInfoMostLines lines and only flags text after the last
 * newline. MaskCCInfoForLog walks the same string, trailing text included, and hands each piece
 * with its 1-based number to MaskedLine, which picks the masking rule by line number and content.
 */
#include "QN_TEKRA/frame/CCInfo.h"

namespace tekra {

CCInfoLines SplitCCInfo(const std::string& info) {
    CCInfoLines split;
    std::size_t start = 0;
    while (start < info.size()) {
        const std::size_t end = info.find('\n', start);
        if (end == std::string::npos) {
            split.trailingText = true;
            break;
        }
        // Lines past the limit are still scanned but dropped, so trailingText still reflects how
        // the whole string ends.
        if (split.lines.size() < kCCInfoMostLines)
            split.lines.push_back(info.substr(start, end - start));
        start = end + 1;
    }
    return split;
}

namespace {

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// Track data, also misplaced: its sentinels and field separators.
bool TrackLike(const std::string& text) {
    return text.find_first_of("%;^=?") != std::string::npos;
}

// "%.2lf" of an amount: digits, '.', two digits.
bool AmountText(const std::string& text) {
    const std::size_t point = text.find('.');
    // The integer part must be one to nine digits, then exactly two decimals: "12.50" (point 2,
    // size 5) passes, while "12.5" and ".50" fail.
    if (point == std::string::npos || point == 0 || point > 9 || text.size() != point + 3)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != point && !Digit(text[i])) return false;
    return true;
}

// A date text: eight digits, or blank.
bool DateText(const std::string& text) {
    if (text.size() != 8) return false;
    bool digits = true;
    for (char c : text) digits = digits && Digit(c);
    return digits || BlankLine(text);
}

// Every run of three digits or more as '#'.
void MaskDigitRuns(std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && Digit(text[end])) ++end;
        // Runs are replaced in place with the same length, so "ab12345c" becomes "ab#####c" while
        // "ab12c" is left as it is.
        if (end - i >= 3) text.replace(i, end - i, end - i, '#');
        i = end == i ? i + 1 : end;
    }
}

std::string MaskedLine(int line, std::string text) {
    switch (line) {
        case 1:
        case 2:
            text.assign(text.size(), '*');
            return text;
        case 3:
            // Four characters or fewer are no card number's end but a whole
            // short value (a code): all of it goes.
            if (text.size() <= 4) text.assign(text.size(), '*');
            // This keeps only the last four: "123456789" becomes "*****6789". For four characters
            // or fewer the loop does nothing, because the line above already starred them.
            for (std::size_t i = 0; i + 4 < text.size(); ++i) text[i] = '*';
            return text;
        case 4:
        case 5:
            text.assign(text.size(), '#');
            return text;
        case 10:
            if (text != kNoMagneticData) text.assign(text.size(), '*');
            return text;
        default:
            break;
    }
    if (TrackLike(text)) {
        text.assign(text.size(), '*');
    } else if (!(line == 13 && AmountText(text)) && !(line == 14 && DateText(text))) {
        MaskDigitRuns(text);
    }
    return text;
}

}  // namespace

std::string MaskCCInfoForLog(const std::string& info) {
    std::string out;
    std::size_t start = 0;
    // Using <= gives a string ending in "\n", or an empty string, one last empty piece, so the
    // output keeps exactly the input's newlines.
    for (int line = 1; start <= info.size(); ++line) {
        std::size_t end = info.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = info.size();
        out += MaskedLine(line, info.substr(start, end - start));
        if (last) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

bool BlankLine(const std::string& line) {
    return line.find_first_not_of(" \t\r\v\f") == std::string::npos;
}

}  // namespace tekra
