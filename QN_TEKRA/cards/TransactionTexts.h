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
// | date           | SYSDATE                    | the practice's form (below); ""  |
// |                |                            | for no date                      |
//
// A date reads one way for a practice: "MM/DD/YYYY" in the United States
// (country mode 0); in Canada (mode 1) in the order and with the separator
// of the workstation's regional settings, day and month of two digits and
// the year of four. What is stored or sent keeps its own form.
#include <cstdint>
#include <string>
#include <string_view>

#include "QN_TEKRA/data/SysDate.h"

namespace tekra {

constexpr const char kPracticeMerchantText[] = "Practice";

std::string ExpiryText(std::string_view mmyy);
std::string TransactionIdText(std::string_view id);
std::string MerchantText(std::uint32_t merchantId);
// The practice's date form as a picture of "yyyy", "MM" and "dd"
// ("MM/dd/yyyy"), for a date picker.
std::string DatePicture(int countryMode);
std::string DateText(SYSDATE date, int countryMode);
// The same for a date given by its parts (one a stored serial cannot hold).
std::string DateText(const DateParts& date, int countryMode);

}  // namespace tekra
