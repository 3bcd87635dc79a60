#pragma once
// `CViewCCTrans` (template 3168): one card transaction, read-only. The
// caller sets the values (card numbers masked), then runs it; "Close" ends
// it. The ZIP label follows the processor mode the caller gives (that of
// the merchant whose transaction it shows): mode 1 shows "Postal Code:"
// (3261), any other "Zip Code:" (3260).
//
// | control | label                          | member             |
// |---------|--------------------------------|--------------------|
// | 3010    | "Amount $:"                    | Amount             |
// | 3027    | "Card Holder Name:"            | FirstName          |
// | 3024    | (beside it) "Last Name:"       | LastName           |
// | 3020    | "Acct #:"                      | AccountNumber      |
// | 3029    | "Exp Date: (MM/YY)"            | Expiry             |
// | 3030    | "Zip Code:" / "Postal Code:"   | Zip                |
// | 3031    | "Authorization #:"             | AuthNumber         |
// | 3286    | "Trans ID:"                    | TransId            |
// | 3137    | "Patient:"                     | Patient            |
// | 3140    | "Merchant ID:"                 | MerchantId         |
// | 3139    | "Account ID:"                  | AccountId          |
// | 3035    | "Was Authorization Offline?"   | Offline (check)    |
// | 3148    | "Card Was Present?"            | CardPresent (check)|
// | 3152    | "Manually Settled"             | ManuallySettled    |
// | 3172    | "Made On:"                     | MadeOn             |
// | 3170    | "Settled On:"                  | SettledOn          |
// | 3159    | "Batch #:"                     | Batch              |
// | 3161    | "Auth Response:"               | Response           |
// | 3126    | (beside 3161) "Status:"        | Status             |
// | 3288    | "Payment Plan:"                | PaymentPlan        |
// | 1       | "Close"                        | (painted button)   |
//
// The controls sit in cells of four columns in the order above; "Close" is
// the library's painted button. The names in quotes after "beside" are the
// screen's own labels for the fields that share the row of another's.
#include <string>

#include "QN_TEKRA/controls/BMButton.h"
#include "platform/window/dialog.h"
#include "platform/window/messagebox.h"

namespace tekra {

constexpr int kViewCCTransDialog = 3168;
constexpr int kIdcZipLabel = 3260;
constexpr int kIdcPostalLabel = 3261;
// Screen labels of the fields beside another (here and in the manual
// authorization).
constexpr char kLastNameCaption[] = "Last Name:";
constexpr char kStatusCaption[] = "Status:";

class CViewCCTrans : public platform::Dialog {
  public:
    explicit CViewCCTrans(int mode, platform::Wnd* parent = nullptr);

    std::string Amount, FirstName, LastName, AccountNumber, Expiry, Zip, AuthNumber, TransId,
        Patient, MerchantId, AccountId, MadeOn, SettledOn, Batch, Response, Status, PaymentPlan;
    int Offline = 0;
    int CardPresent = 0;
    int ManuallySettled = 0;
    // Not shown.
    std::string Reference;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;

  private:
    void LayOut();

    int mode_;
    CBMButton closeButton_;
};

}  // namespace tekra
