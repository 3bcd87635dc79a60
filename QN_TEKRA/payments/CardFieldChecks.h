#pragma once
// The checks of the card authorization form, before a request may go out or
// a record may be written: six fields, each with a state
//
// | state | meaning |
// |-------|---------|
// | 0     | good    |
// | 1     | missing |
// | 2, 3  | invalid (2 also: failed the number check / expired) |
//
// and the status line (text and colour) and message box that name the first
// field still to fix. The form keeps the states between calls: fields not
// checked in one call keep their last value (all start missing).
//
// | control | field                | checked from start ids      |
// |---------|----------------------|-----------------------------|
// | 3031    | authorization number | 0, 3031                     |
// | 3030    | postal code          | 0, 3031, 3030               |
// | 3033    | CVD                  | 0, 3031, 3030, 3033         |
// | 3029    | expiry               | ... and 3029                |
// | 3020    | account number       | ... and 3020                |
// | 3010    | amount               | every start id              |
#include <cstdint>
#include <string>

#include "QN_TEKRA/records/payments/Country.h"

namespace tekra {

using StatusColour = std::uint32_t;  // COLORREF
constexpr StatusColour kStatusGreen = 0x35B123;
constexpr StatusColour kStatusRed = 0x1B2B95;
constexpr StatusColour kStatusGrey = 0x505050;

enum CardFormControl : int {
    kCtlAmount = 3010,
    kCtlAccount = 3020,
    kCtlExpiry = 3029,
    kCtlPostal = 3030,
    kCtlAuthNumber = 3031,
    kCtlCvd = 3033,
};

// Library string table entries of the form's message boxes.
enum CardFormStringId : std::uint32_t {
    kStrAccountRequired = 32774,      // "Account # is required."
    kStrExpiryRequired = 32776,       // "Expiration Date is required."
    kStrNotAuthorized = 32780,        // "Transaction was not authorized."
    kStrAccountInvalid = 32786,       // "Account # is invalid."
    kStrCardTypeUnsupported = 32788,  // "This credit card type is not supported."
    kStrCardExpired = 32790,          // "This credit card has expired."
};

// Adds the texts above to the library's string table (idempotent).
void AddCardFormStrings();

// Result of the amount normalisation.
struct AmountCheck {
    std::string text;  // normalised to two decimals
    std::int64_t cents = 0;
    int state = 3;
};
AmountCheck CheckAmountText(const std::string& typed);
// What the amount field keeps of a typed text: digits, '$', ',' and '.',
// less characters from the end until the text passes CheckAmountText (state
// 0 or 1).
std::string FilterAmountText(const std::string& typed);

// The single-field checks, on the texts as typed.
int CheckAccountText(const std::string& number);         // already cleaned
std::string CleanAccountText(const std::string& typed);  // without '-', '*', blanks around
int CheckExpiryText(const std::string& mmyy);            // against platform::ActiveClock()
int CheckCvdText(const std::string& cvd, int brand);
int CheckPostalText(const std::string& code, int country);

// The six checks are virtual so that a form can keep its own records in
// step with the fields (the authorization dialog writes the number and the
// expiry into its transaction record). The boxes of a failing field go
// through `TellField`, so that a run's form tells its own notices.
class CardFieldChecks {
  public:
    virtual ~CardFieldChecks() = default;
    // The form's fields as typed.
    std::string Amount, Account, Expiry, Cvd, Postal, AuthNumber;
    // The full number read from a swipe (empty when keyed).
    std::string SwipedAccount;
    tekra::Country Mode = tekra::Country::Us;  // VisaNet, or the gateway (Canada)
    int Country = 840;                         // 840 United States, 124 Canada
    bool OffLine = false;
    bool PlaceInBatch = false;
    bool VendorRefund = false;
    bool RefundVendorTextStanding = false;
    // The account number is being typed: a number of no card's length that
    // more digits could still make one asks for the rest instead of calling
    // its type invalid; a number short of 16 digits that fails its check
    // digit where its brand takes a longer one is not told either (a 16-digit
    // Visa passes 13). From 16 digits, or the brand's longest, it is judged
    // as it stands, and leaving the field judges it whatever its length.
    bool AccountBeingTyped = false;

    // The six states; the authorization number starts good for a Return.
    int AmountState = 1, AccountState = 1, ExpiryState = 1, CvdState = 1, PostalState = 1,
        AuthNumberState = 1;
    std::int64_t Cents = 0;
    // The number the checks used (also what the mode's record takes).
    std::string AccountNumber;

    std::string StatusText;
    StatusColour StatusColor = kStatusGreen;

    // The id of the first control to fix, or 0. Start 0 shows no text for a
    // failing field; quiet 0 adds the message boxes and writes the
    // normalised amount back into `Amount`.
    int ValidateFields(int startId, bool quiet);

    virtual void CheckAmount();
    virtual void CheckAccountNumber();
    virtual void CheckExpiry();
    virtual void CheckCvd();
    virtual void CheckPostalCode();
    virtual void CheckAuthNumber();

    // A field's box: the library string `text` (one of the ids above),
    // with the exclamation icon, under the library's caption. The form
    // without a run shows the library's box.
    virtual void TellField(const std::string& text);

  private:
    int Fail(int control, bool showText, const char* text, StatusColour colour, bool quiet,
             std::uint32_t box);
};

}  // namespace tekra
