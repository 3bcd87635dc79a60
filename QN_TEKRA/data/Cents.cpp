/*
 * Formats a cent count as an optional leading minus, the count's own sign and an optional dollar
 * sign, then whole dollars and exactly two cent digits.
 */
#include "QN_TEKRA/data/Cents.h"

#include "QN_TEKRA/data/Text.h"

namespace tekra {

std::string CentsText(Cents amount, MoneyForm form) {
    const std::int64_t cents = amount.Count();
    const bool negative = cents < 0;
    // The magnitude as unsigned, so that the most negative value has one.
    const std::uint64_t magnitude =
        negative ? 0u - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    const char* lead = form == MoneyForm::Refund ? "-" : "";
    const char* sign = negative ? "-" : "";
    const char* dollar = form == MoneyForm::Dollar ? "$" : "";
    // For example, -5 cents in Dollar form has magnitude 5, so it prints "-$0.05".
    return FormatText("%s%s%s%llu.%2.2llu", lead, sign, dollar,
                      static_cast<unsigned long long>(magnitude / 100),
                      static_cast<unsigned long long>(magnitude % 100));
}

}  // namespace tekra
