// The transfer and repair dialogs of the layout check's table.
#include "QN_TEKRA/cards/ProgressWnd.h"
#include "QN_TEKRA/eft/AchTransaction.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "QN_TEKRA/maintenance/DateFixUtilityDialog.h"
#include "TollisV1DateFixUtility/TollisV1DateFixUtilityDlg.h"
#include "platform/os/module.h"
#include "platform/window/window.h"
#include "tests/gtk/dialog_cases.h"

namespace gtktest {

std::vector<DialogCase> OtherDialogs(const std::string& folder) {
    using namespace tekra;
    std::vector<DialogCase> cases = {
        {"ACH_Transaction",
         [] {
             // A patient's check being keyed for the practice's account.
             ACH_Transaction ach;
             ach.merchants = {{"Main Street Dental", "59999", "", ""}};
             ach.name = "Ann Holloway";
             ach.description = "Crown, tooth 14";
             ach.amount = 125.0F;
             return ach.DoModal();
         }},
        {"CanadianACHSettings",
         [folder] {
             // Its settings file, as the dialog saves it.
             SaveCanadianSettings(folder, {"sftp.example", "clinic7", "secret"});
             return Modal<CanadianACHSettings>(folder)();
         }},
        {"CFtpSetting",
         [folder] {
             SaveFtpSettings(folder, {"clinic7", "example-only", "sftp.online-payments.invalid"});
             return Modal<CFtpSetting>(folder)();
         }},
        {"CDateFixUtilityDialog", Modal<CDateFixUtilityDialog>()},
        {"CTollisV1DateFixUtilityDlg",
         [] {
             // Beside a library that has both of its exports: Run can be used.
             platform::SetProgramFolderForTests(TEKRA_DATEFIX_STUB_FOLDER);
             const int result = Modal<datefix::CTollisV1DateFixUtilityDlg>()();
             platform::SetProgramFolderForTests("");
             return result;
         }},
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
