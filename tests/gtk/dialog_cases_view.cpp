// The transaction view of the layout check's table (its ids clash with the
// authorization dialog's).
#include "QN_TEKRA/cards/ViewCCTrans.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "tests/gtk/dialog_cases.h"

namespace gtktest {

std::vector<DialogCase> ViewDialogs() {
    // A patient's sale as "View Trans" shows it (the number masked).
    return {{"CViewCCTrans", [] {
                 tekra::CViewCCTrans view(tekra::Settings().GetCountryMode());
                 view.Amount = "125.00";
                 view.FirstName = "Ann";
                 view.LastName = "Holloway";
                 view.AccountNumber = "************1111";
                 view.Expiry = "12/28";
                 view.Zip = "62701";
                 view.AuthNumber = "AB122";
                 view.TransId = "000000000122";
                 view.Patient = "Samuel Holloway";
                 view.MerchantId = "59999";
                 view.AccountId = "1042";
                 view.MadeOn = "12/14/26";
                 view.Response = "APPROVAL";
                 view.Status = "Not Settled";
                 view.CardPresent = 1;
                 return view.DoModal();
             }}};
}

}  // namespace gtktest
