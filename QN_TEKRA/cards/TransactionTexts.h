#pragma once
// How a stored card transaction's values read wherever the card windows,
// receipts and reports show them, so that one value reads one way in all of
// them.
//
// | value          | stored                     | shown                            |
// |----------------|----------------------------|----------------------------------|
// | expiry         | "MMYY"                     | "MM/YY" (anything else as it is) |
// | transaction id | the processor's, or blanks | the id; "" when none came (blank |
// |                | or zeros when none came    | or only zeros)                   |
// | merchant id    | `ProviderId`, 59999 the    | "%u"; "Practice" for 59999       |
// |                | practice's own merchant    |                                  |
#include <cstdint>
#include <string>
#include <string_view>

namespace tekra {

constexpr const char kPracticeMerchantText[] = "Practice";

std::string ExpiryText(std::string_view mmyy);
std::string TransactionIdText(std::string_view id);
std::string MerchantText(std::uint32_t merchantId);

}  // namespace tekra
