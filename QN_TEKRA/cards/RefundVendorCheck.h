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
//
// The service's URL:
// 1. The file "TollisSecureUrl.txt" in the folder of the host program
//    (platform::ProgramFolder), when it can be opened: its first line, at
//    most 299 characters, line end left out. A line that is not an
//    "https://" address is refused with a line in the transaction log.
// 2. Else the REG_SZ value "RefundVendorUrl" of HKEY_LOCAL_MACHINE
//    "Software\Calvora\TEKRA"; without it a placeholder under ".invalid"
//    with the service's path, which every installation sets.
//
// Buffers handed to GetRefundVendorList (bytes, NUL included): URL 300,
// JSON 300, error 1000, status 200.
#include <string>

#include "platform/text/cstring.h"

namespace tekra {

constexpr const char kRefundVendorUrlFile[] = "TollisSecureUrl.txt";
constexpr const char kRefundVendorUrlValue[] = "RefundVendorUrl";
constexpr const char kDefaultRefundVendorUrl[] =
    "https://refund-vendor.invalid/v1.0/api/tollis/refundAuthorization";

// The brand of a card type as a receptionist names it ("Discover" for type
// 5), "this card's" for a type of no brand: for the words that say a
// brand's refunds are not taken.
std::string RefundBrandShown(int cardType);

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
    // True when the last lookup reached the service and it answered with an
    // HTTP status (its code is StatusText()); false when nothing answered
    // (the "400" then is the library's, not the service's).
    bool ServiceAnswered() const { return answered_; }

    // The service's URL, as above (at most 299 characters).
    static platform::CString ServiceUrl();

  private:
    platform::CString statusText_;
    bool answered_ = false;
};

}  // namespace tekra
