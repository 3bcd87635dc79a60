// The transfer and repair dialogs of the layout check's table.
#include "QN_TEKRA/cards/ProgressWnd.h"
#include "QN_TEKRA/eft/AchTransaction.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "QN_TEKRA/maintenance/DateFixUtilityDialog.h"
#include "TollisV1DateFixUtility/TollisV1DateFixUtilityDlg.h"
#include "platform/window/window.h"
#include "tests/gtk/dialog_cases.h"

namespace gtktest {

std::vector<DialogCase> OtherDialogs(const std::string& folder) {
    using namespace tekra;
    std::vector<DialogCase> cases = {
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
        {"CProgressWnd",
         [] {
             // As the rebuild shows it, halfway; it lives until closed.
             CProgressWnd progress(nullptr, "Rebuild/Reindex", 4, 390, false);
             progress.SetRange(0, 2, 1);
             progress.SetText("Rebuilding %s", "merchant.dat and merchant.idx");
             progress.SetPos(1);
             progress.Show();
             platform::PumpUntil([&] { return !progress.IsWindow(); }, 30000);
             return 0;
         },
         "Rebuild/Reindex"},
    };
    for (DialogCase& c : TransferDialogs(folder)) cases.push_back(std::move(c));
    return cases;
}

}  // namespace gtktest
