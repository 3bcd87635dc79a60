#pragma once
// The two countries the money rules know: the United States (VisaNet, by
// modem or HTTPS) and Canada (the gateway). The links, the record files and
// the journals count them as a processor mode: 0 the United States, 1
// Canada.
#include <optional>

namespace tekra {

enum class Country { Us, Canada };

// The processor mode of `country`.
constexpr int ModeOf(Country country) {
    return country == Country::Canada ? 1 : 0;
}

// The country of processor mode `mode`; none for a mode of neither.
constexpr std::optional<Country> CountryOfMode(int mode) {
    if (mode == 0) return Country::Us;
    if (mode == 1) return Country::Canada;
    return std::nullopt;
}

}  // namespace tekra
