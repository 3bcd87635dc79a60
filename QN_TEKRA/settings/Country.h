#pragma once
// A settings pair's country: its own practice file's country code (840 the
// United States, 124 Canada). The enum itself and the processor modes are
// the records' (records/payments/Country.h).
#include <optional>

#include "QN_TEKRA/records/payments/Country.h"

namespace tekra {

class PaymentSettings;

// The country of `pair`; none when its country code is neither.
std::optional<Country> CountryOf(const PaymentSettings& pair);

}  // namespace tekra
