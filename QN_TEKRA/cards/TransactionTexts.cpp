/*
 * Turns stored card-transaction values into the texts shown for them: expiry, transaction id,
 * merchant id and dates. Both DateText overloads end on one path: a SYSDATE is split into parts,
 * DatePicture picks the picture for the country mode, and the parts are spliced into that picture.
 */
#include "QN_TEKRA/cards/TransactionTexts.h"

#include "QN_TEKRA/data/RegionalSettings.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {

std::string ExpiryText(std::string_view mmyy) {
    // Only exactly four digits are split, e.g. "0926" becomes "09/26"; "926" or "09-26" come back
    // unchanged.
    if (mmyy.size() != 4) return std::string(mmyy);
    for (char c : mmyy)
        if (c < '0' || c > '9') return std::string(mmyy);
    return std::string(mmyy.substr(0, 2)) + "/" + std::string(mmyy.substr(2));
}

std::string TransactionIdText(std::string_view id) {
    const std::string trimmed = Trimmed(id);
    // An id that is empty after trimming or only zeros, e.g. "000", gives ""; any other id keeps
    // its leading zeros ("0012").
    return trimmed.find_first_not_of('0') == std::string::npos ? std::string() : trimmed;
}

std::string MerchantText(std::uint32_t merchantId) {
    return static_cast<std::int32_t>(merchantId) == kDefaultMerchantId
               ? kPracticeMerchantText
               : FormatText("%u", merchantId);
}

std::string DatePicture(int countryMode) {
    // Any mode but 1 gets the fixed US picture; regional settings are read only for mode 1, where
    // order 1 puts the day first, 2 the year first and any other value the month first.
    if (countryMode != 1) return "MM/dd/yyyy";
    const RegionalSettings& regional = CurrentRegionalSettings();
    const std::string& separator = regional.dateSeparator;
    switch (regional.shortDateOrder) {
        case 1:
            return "dd" + separator + "MM" + separator + "yyyy";
        case 2:
            return "yyyy" + separator + "MM" + separator + "dd";
        default:
            return "MM" + separator + "dd" + separator + "yyyy";
    }
}

std::string DateText(SYSDATE date, int countryMode) {
    if (date.IsEmpty()) return std::string();
    return DateText(DateParts::FromSysDate(date), countryMode);
}

std::string DateText(const DateParts& parts, int countryMode) {
    const std::string picture = DatePicture(countryMode);
    std::string shown;
    // Tokens are matched at each position and any other character, the separator included, is
    // copied as it is; month 3 reads "03" and the year is zero-padded to four digits.
    for (std::size_t i = 0; i < picture.size();) {
        if (picture.compare(i, 4, "yyyy") == 0) {
            shown += FormatText("%04u", static_cast<unsigned>(parts.year));
            i += 4;
        } else if (picture.compare(i, 2, "MM") == 0) {
            shown += FormatText("%02u", static_cast<unsigned>(parts.month));
            i += 2;
        } else if (picture.compare(i, 2, "dd") == 0) {
            shown += FormatText("%02u", static_cast<unsigned>(parts.day));
            i += 2;
        } else {
            shown += picture[i++];
        }
    }
    return shown;
}

}  // namespace tekra
