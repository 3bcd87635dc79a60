// The transfer and repair dialogs of the layout check's table.
#include "QN_TEKRA/eft/AchTransaction.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "QN_TEKRA/maintenance/DateFixUtilityDialog.h"
#include "TollisV1DateFixUtility/TollisV1DateFixUtilityDlg.h"
#include "tests/gtk/dialog_cases.h"

namespace gtktest {

std::vector<DialogCase> OtherDialogs(const std::string& folder) {
    using namespace tekra;
    return {
        {"ACH_Transaction", Modal<ACH_Transaction>()},
        {"CanadianACHSettings",
         [folder] {
             // Its settings file, as the dialog saves it.
             SaveCanadianSettings(folder, {"sftp.example", "clinic7", "secret"});
             return Modal<CanadianACHSettings>(folder)();
         }},
        {"CFtpSetting", Modal<CFtpSetting>(folder)},
        {"CDateFixUtilityDialog", Modal<CDateFixUtilityDialog>()},
        {"CTollisV1DateFixUtilityDlg", Modal<datefix::CTollisV1DateFixUtilityDlg>()},
    };
}

}  // namespace gtktest
