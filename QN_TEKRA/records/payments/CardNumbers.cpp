/*
 * Checks card numbers and names their brand from fixed prefix rows; the check-digit test can be
 * switched off machine-wide through the registry. `GetCardTypeFromNumber`, `CardNumberMayGrow` and
 * `IsKnownCardType` read the same row table in order, and none keeps state.
 */
#include "QN_TEKRA/records/payments/CardNumbers.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "QN_TEKRA/data/Registry.h"

namespace tekra {

namespace {

struct PrefixRange {
    std::string_view low;
    std::string_view high;
};

struct BrandRow {
    std::initializer_list<PrefixRange> ranges;
    std::initializer_list<int> lengths;
    int code;
};

constexpr int kPrefixLength = 6;

// Built on first call. Rows share ranges (Discover and Diners), so order matters: the first row
// holding the prefix decides.
const std::array<BrandRow, 7>& BrandRows() {
    static const std::array<BrandRow, 7> rows = {{
        {{{"400000", "499999"}}, {13, 16, 19}, kCardVisa},
        {{{"510000", "559999"}, {"222100", "272099"}, {"675920", "675923"}},
         {16, 19},
         kCardMastercard},
        {{{"340000", "349999"}, {"370000", "379999"}}, {15}, kCardAmex},
        {{{"300000", "305999"}, {"309500", "309599"}, {"380000", "399999"}}, {16}, kCardDiscover},
        {{{"601100", "601103"},
          {"601105", "601199"},
          {"622126", "622925"},
          {"624000", "626999"},
          {"628200", "628899"},
          {"644000", "659999"}},
         {16, 19},
         kCardDiscover},
        {{{"300000", "305999"}, {"309500", "309599"}, {"360000", "369999"}, {"380000", "399999"}},
         {14, 16},
         kCardDiners},
        {{{"352800", "358999"}}, {16}, kCardJcb},
    }};
    return rows;
}

// Six-digit strings compare as text, which matches numeric order at equal length: "401234" lies in
// "400000"–"499999".
bool RowHolds(const BrandRow& row, std::string_view prefix) {
    for (const PrefixRange& range : row.ranges)
        if (prefix >= range.low && prefix <= range.high) return true;
    return false;
}

bool RowAllows(const BrandRow& row, int length) {
    for (int allowed : row.lengths)
        if (allowed == length) return true;
    return false;
}

// The "LUHN" switch: true unless a value other than 1 was read. The key is
// opened without creating it.
bool LuhnSwitchOn() {
    RegistryKey key;
    key.SetPath(MakeHostRegistryKey(kCardRegistrySubkey));
    // Any result other than 1 leaves the test on.
    if (key.Open("", 0, platform::HKEY_LOCAL_MACHINE) != 1) return true;
    std::uint32_t value = 1;
    std::uint32_t size = sizeof value;
    // A value of another size counts as unread, so the test stays on.
    const bool read = key.QueryValue(kLuhnSwitchValue, &value, &size) == 1 && size == sizeof value;
    key.Close();
    return !read || value == 1;
}

}  // namespace

int IsValidCardNumber(String number) {
    if (!LuhnSwitchOn()) return 1;
    return LuhnCheck(number);
}

// Walks from the last character, doubling every second one. Example "79927398713": the undoubled
// digits sum to 42 and the doubled ones to 2+7+6+4+9 = 28, total 70, so 1.
int LuhnCheck(String number) {
    int sum = 0;
    bool doubled = false;
    for (int i = number.GetLength() - 1; i >= 0; --i) {
        const char c = number.GetText()[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : 0;
        if (doubled) {
            digit *= 2;
            // A doubled digit above 8 has its two digits summed: 7 becomes 14, then 5.
            if (digit > 8) digit -= 9;
        }
        sum += digit;
        doubled = !doubled;
    }
    return sum % 10 == 0 ? 1 : 0;
}

int GetCardTypeFromNumber(String number) {
    const int length = number.GetLength();
    if (length < kPrefixLength) return kCardUnknown;
    // Only the first six characters choose the row; the length then decides the code within it.
    const std::string_view prefix(number.GetText(), kPrefixLength);
    for (const BrandRow& row : BrandRows())
        if (RowHolds(row, prefix)) return RowAllows(row, length) ? row.code : kCardUnknown;
    return kCardUnknown;
}

bool CardNumberMayGrow(String number) {
    const int length = number.GetLength();
    const std::string_view typed(number.GetText(), static_cast<std::size_t>(length));
    for (char c : typed)
        if (c < '0' || c > '9') return false;
    // Example: "35" widens to "350000"–"359999", which meets JCB's "352800"–"358999", and JCB
    // allows 16 > 2, so true; an empty text spans every prefix.
    const std::string_view start = typed.substr(0, kPrefixLength);
    // The lowest and highest six-digit prefixes that begin with `start`.
    std::string low(start), high(start);
    low.resize(kPrefixLength, '0');
    high.resize(kPrefixLength, '9');
    for (const BrandRow& row : BrandRows()) {
        bool longer = false;
        for (int allowed : row.lengths) longer = longer || allowed > length;
        if (!longer) continue;
        for (const PrefixRange& range : row.ranges)
            if (std::string_view(low) <= range.high && std::string_view(high) >= range.low)
                return true;
    }
    return false;
}

bool IsKnownCardType(String number) {
    const int code = GetCardTypeFromNumber(number);
    return code >= kCardVisa && code <= kCardJcb;
}

String MaskCardNumber(String number) {
    const int length = number.GetLength();
    if (length <= 4) return number;
    // Example: 16 characters give twelve '*' followed by the last four.
    return String(length - 4, '*') + number.Right(4);
}

}  // namespace tekra
