// The card dialogs of the layout check's table.
#include <cstdio>
#include <memory>

#include "QN_TEKRA/cards/AddressPromptDlg.h"
#include "QN_TEKRA/cards/AuthHelpDlg.h"
#include "QN_TEKRA/cards/AuthorizationDlg.h"
#include "QN_TEKRA/cards/BulkAuthorization.h"
#include "QN_TEKRA/cards/CaptureCCDlg.h"
#include "QN_TEKRA/cards/EditStoredCCDlg.h"
#include "QN_TEKRA/cards/GetDateSettledDlg.h"
#include "QN_TEKRA/cards/PendingAuthDlg.h"
#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/cards/SettlementDlg.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "tests/gtk/dialog_cases.h"
#include "tests/support/held_merchant.h"

namespace gtktest {
namespace {

// A dialog for the merchant held when the case runs.
template <class D, class... Args>
std::function<int()> ModalForHeld(Args... args) {
    return [=] {
        D dialog(testsupport::HeldMerchant(), args...);
        return dialog.DoModal();
    };
}

template <std::size_t N>
void Put(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

// A patient's sale as it stands once the processor approved it: the card
// was read from its stripe (the number masked on the form), the answer
// shown, the record written.
class ApprovedSale : public tekra::CAuthorizationDlg {
  public:
    ApprovedSale() {
        PatientName = "Samuel Holloway";
        AccountId = "1042";
        MerchantId = 60001;
        FirstName = "ANN";
        LastName = "HOLLOWAY";
        Fields.Amount = "125.00";
        Fields.Cents = 12500;
        Fields.Account = "************1111";
        Fields.Expiry = "1228";
        Fields.Postal = "62701";
        Swiped = true;
        BalanceText = "340.00";
        VisaNetRecord.AcctNo = "4111111111111111";
    }
    // The answer arrives before the window is first shown: the focus is
    // where the answer puts it, not on the form's first field.
    bool OnInitDialog() override {
        CAuthorizationDlg::OnInitDialog();
        Authorization = std::make_unique<tekra::CCreditCardAuthorization>();
        tekra::CResponseMessage& answer = Authorization->Response;
        Put(answer.ResponseCode, "00");
        Put(answer.ApprovalCode, "AB123 ");
        Put(answer.ResponseText, "APPROVED");
        Put(answer.RetrievalReference, "612345678901");
        answer.ResultNumber = 10;
        Authorization->completed = 1;
        InterpretResponse();
        return false;
    }
};

}  // namespace

std::vector<DialogCase> CardDialogs() {
    using namespace tekra;
    std::vector<DialogCase> cases = {
        {"CAuthHelpDlg", Modal<CAuthHelpDlg>()},
        {"CAddressPromptDlg", Modal<CAddressPromptDlg>()},
        {"CCaptureCCDlg", Modal<CCaptureCCDlg>()},
        {"EditStoredCCDlg",
         [] {
             // The card on file as the export loads it (shown masked).
             EditStoredCCDlg edit;
             edit.SetStoredCard("4111111111111111", "Ann", "Holloway", "62701", "1228");
             return edit.DoModal();
         }},
        {"CPendingTransDlg", ModalForHeld<CPendingTransDlg>(0, true)},
        {"CGetDateSettledDlg", Modal<CGetDateSettledDlg>()},
        {"CSettlementDlg", ModalForHeld<CSettlementDlg>(0)},
        {"CPendingAuthDlg", ModalForHeld<CPendingAuthDlg>(0, true)},
        {"CManualAuthorizeDlg2",
         [] {
             // The sale queued to authorize later.
             CManualAuthorizeDlg2 manual(testsupport::HeldMerchant(), 0);
             manual.Fill(4);
             return manual.DoModal();
         }},
        {"CBulkAuthorization", Modal<CBulkAuthorization>()},
    };
    for (DialogCase& c : ViewDialogs()) cases.push_back(std::move(c));
    for (DialogCase& c : BankDialogs()) cases.push_back(std::move(c));
    // Last: its approved sale is written among the transactions.
    cases.push_back({"CAuthorizationDlg", Modal<ApprovedSale>(), nullptr, platform::IDOK});
    return cases;
}

}  // namespace gtktest
