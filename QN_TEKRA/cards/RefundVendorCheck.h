#pragma once
// The refund vendor check: before a refund goes out, the refund authorization
// service is asked which card brands (vendors) it takes, through
// GetRefundVendorList of libQuillon.so, and the card's brand is looked for in
// the answer.
//
// | card type | brand name searched |
// |-----------|---------------------|
// | 1         | "Visa"              |
// | 2         | "Mastercard"        |
// | 3         | "Amex"              |
// | 4         | "Discover"          |
// | 5         | "Novus"             |
// | 6         | "Diners"            |
// | 7         | "JCB"               |
//
// Any other card type is never listed. Discover cards carry type 5, so they
// are found by "Novus".
#include "platform/cstring.h"

namespace tekra {

class CRefundVendorCheck {
public:
    CRefundVendorCheck() = default;

    // One lookup of the service. Returns the vendor list (the service's JSON
    // text), empty when the lookup failed; a failure writes two lines to the
    // transaction log. StatusText() holds the status of this lookup afterwards.
    platform::CString FetchVendorList();

    // True when the brand name of cardType occurs in vendorList, compared
    // without regard to case.
    static bool IsBrandListed(const platform::CString& vendorList, int cardType);

    // The status text of the last lookup ("" before any).
    const platform::CString& StatusText() const { return statusText_; }

private:
    platform::CString statusText_;
};

}  // namespace tekra
