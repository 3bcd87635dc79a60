#pragma once
// The two countries the money rules know: the United States (VisaNet, by
// modem or HTTPS) and Canada (the gateway). A settings pair's country is
// its own practice file's country code (840, 124).
#include <optional>

namespace tekra {

class PaymentSettings;

enum class Country { Us, Canada };

// The country of `pair`; none when its country code is neither.
std::optional<Country> CountryOf(const PaymentSettings& pair);

// The processor mode the links and the record files count in: 0 the United
// States, 1 Canada.
constexpr int ModeOf(Country country) {
    return country == Country::Canada ? 1 : 0;
}

}  // namespace tekra
