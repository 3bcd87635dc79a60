/*
 * Money text helpers for every field: they format the value through `Format` and parse it through
 * `Parse`, adding or stripping the '$' and ',' marks.
 */
#include "QN_TEKRA/data/DBVar.h"

#include <cstring>

namespace tekra {

String DBVar::FormatMoney(int dollarSign) const {
    String text = Format();
    const char* digits = text.GetText();
    int length = static_cast<int>(std::strlen(digits));
    String result;
    if (dollarSign) result.AppendChar('$');
    for (int i = 0; i < length; ++i) {
        // Six characters is three digits plus ".xx", so for "1234567.89" commas fall before i=1
        // and i=4.
        int fromHere = length - i - 6;
        // Skipping after '-' keeps "-123456.00" from becoming "-,123,456.00".
        if (i > 0 && fromHere >= 0 && fromHere % 3 == 0 && digits[i - 1] != '-')
            result.AppendChar(',');
        result.AppendChar(digits[i]);
    }
    return result;
}

void DBVar::ParseMoney(const String& text) {
    String plain;
    for (const char* at = text.GetText(); *at; ++at)
        if (*at != '$' && *at != ',') plain.AppendChar(*at);
    Parse(plain);
}

}  // namespace tekra
