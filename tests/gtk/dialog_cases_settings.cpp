// The set-up and settings dialogs of the layout check's table.
#include "QN_TEKRA/data/YesNoYesAllDialog.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/setup/AccessGate.h"
#include "QN_TEKRA/setup/DataFilesDialog.h"
#include "QN_TEKRA/setup/MerchantInfoDlg.h"
#include "QN_TEKRA/setup/PracticeInfoDlg.h"
#include "QN_TEKRA/setup/SetupHub.h"
#include "QN_TEKRA/setup/WorkstationInfoDlg.h"
#include "tests/gtk/dialog_cases.h"

namespace gtktest {

std::vector<DialogCase> SettingsDialogs() {
    using namespace tekra;
    return {
        {"CSetupTEKRADlg", Modal<CSetupTEKRADlg>(0)},
        {"CMerchantInfoDlg", Modal<CMerchantInfoDlg>()},
        {"CMerchantInfoDlgNetIdOpts",
         [] {
             // The practice's credentials with the online gateway.
             MerchantSettings& m = Settings().Merchant;
             m.OnlineUser = "mainstreet";
             m.OnlinePassword = "example-only";
             m.OnlineMerchantId = "600012";
             return Modal<CMerchantInfoDlgNetIdOpts>()();
         }},
        {"CPracticeInfoDlg", Modal<CPracticeInfoDlg>()},
        {"CPracticeInfoDlgOptsOnly", Modal<CPracticeInfoDlgOptsOnly>()},
        {"CWorkstationInfoDlg", Modal<CWorkstationInfoDlg>()},
        {"CWorkstationInfoDlgNoModem", Modal<CWorkstationInfoDlgNoModem>()},
        {"CEnterFunctionAuthNumDlg", Modal<CEnterFunctionAuthNumDlg>()},
        {"SetDataFilesDlg",
         [] {
             // The files the practice uses, as the host names them.
             SetDataFilesDlg files;
             files.DataFolder = "/srv/tollis/data";
             files.MerchantName = "/srv/tollis/data/Merchant.ini";
             files.PracticeName = "/srv/tollis/data/Practice.ini";
             return files.DoModal();
         }},
        {"CYesNoYesAllDialog", Modal<CYesNoYesAllDialog>(std::string("Replace the file?"))},
    };
}

}  // namespace gtktest
