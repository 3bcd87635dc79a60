#pragma once
// The practice's merchant fields of a request, as the link tests fill them.
#include "QN_TEKRA/links/RequestMessage.h"

namespace linktest {

inline void FillMerchant(tekra::CRequestMessage& request) {
    request.AcquirerBIN = 123456;
    request.MerchantNumber = 987654321098.0;
    request.StoreNumber = 1;
    request.TerminalNumber = 3;
    request.DeviceCode = 'C';
    request.CurrencyCode = 840;
    request.CountryCode = 840;
    request.CityCode = "60601";
    request.TimeZoneDiff = 705;
    request.MerchantCategoryCode = 8021;
    request.RequestedACI = 'Y';
    request.MerchantName = "BRIGHT SMILE DENTAL";
    request.MerchantCity = "CHICAGO";
    request.MerchantState = "IL";
}

}  // namespace linktest
