// The card dialogs of the layout check's table.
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
#include "tests/gtk/dialog_cases.h"

namespace gtktest {

std::vector<DialogCase> CardDialogs() {
    using namespace tekra;
    std::vector<DialogCase> cases = {
        {"CAuthorizationDlg", Modal<CAuthorizationDlg>()},
        {"CAuthHelpDlg", Modal<CAuthHelpDlg>()},
        {"CAddressPromptDlg", Modal<CAddressPromptDlg>()},
        {"CCaptureCCDlg", Modal<CCaptureCCDlg>()},
        {"EditStoredCCDlg", Modal<EditStoredCCDlg>()},
        {"CPendingTransDlg", Modal<CPendingTransDlg>(0, true)},
        {"CGetDateSettledDlg", Modal<CGetDateSettledDlg>()},
        {"CSettlementDlg", Modal<CSettlementDlg>(0)},
        {"CPendingAuthDlg", Modal<CPendingAuthDlg>(0, true)},
        {"CManualAuthorizeDlg2", Modal<CManualAuthorizeDlg2>(0)},
        {"CBulkAuthorization", Modal<CBulkAuthorization>()},
    };
    for (DialogCase& c : ViewDialogs()) cases.push_back(std::move(c));
    for (DialogCase& c : BankDialogs()) cases.push_back(std::move(c));
    return cases;
}

}  // namespace gtktest
