#include "QN_TEKRA/cards/TransactionTexts.h"

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {

std::string ExpiryText(std::string_view mmyy) {
    if (mmyy.size() != 4) return std::string(mmyy);
    for (char c : mmyy)
        if (c < '0' || c > '9') return std::string(mmyy);
    return std::string(mmyy.substr(0, 2)) + "/" + std::string(mmyy.substr(2));
}

std::string TransactionIdText(std::string_view id) {
    const std::string trimmed = Trimmed(id);
    return trimmed.find_first_not_of('0') == std::string::npos ? std::string() : trimmed;
}

std::string MerchantText(std::uint32_t merchantId) {
    return static_cast<std::int32_t>(merchantId) == kDefaultMerchantId
               ? kPracticeMerchantText
               : FormatText("%u", merchantId);
}

}  // namespace tekra
