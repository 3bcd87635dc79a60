// The set-up and settings dialogs of the layout check's table.
#include <cstring>
#include <utility>

#include "QN_TEKRA/data/YesNoYesAllDialog.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/setup/AccessGate.h"
#include "QN_TEKRA/setup/DataFilesDialog.h"
#include "QN_TEKRA/setup/MerchantInfoDlg.h"
#include "QN_TEKRA/setup/PracticeInfoDlg.h"
#include "QN_TEKRA/setup/SetupHub.h"
#include "QN_TEKRA/setup/WorkstationInfoDlg.h"
#include "platform/os/registry.h"
#include "tests/gtk/dialog_cases.h"

namespace gtktest {

// Builds the settings group of the dialog table: each entry pairs a class name, which the layout
// test matches against the dialog classes found in the sources, with a callable that opens that
// dialog modally and returns its result.
std::vector<DialogCase> SettingsDialogs() {
    using namespace tekra;
    return {
        {"CSetupTEKRADlg", Modal<CSetupTEKRADlg>(0)},
        {"CMerchantInfoDlg", Modal<CMerchantInfoDlg>()},
        {"CMerchantInfoDlgNetIdOpts",
         [] {
             // The practice's credentials with the online gateway.
             MerchantSettings& m = Settings().Merchant;
             // These values go into the shared settings before the dialog opens so that its fields
             // show data; this lambda does not restore them afterwards.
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
             // The files the practice uses, as the dialog saved them before.
             platform::RegCreateKey(platform::HKEY_CURRENT_USER, kSettingsRegistryKey);
             // Each value is stored with strlen + 1 bytes, so its terminating NUL is kept;
             // "/srv/tollis/data" is 16 characters and is written as 17 bytes.
             for (const auto& [name, value] :
                  {std::pair{"DATADIR", "/srv/tollis/data"},
                   std::pair{"MERCH_NAME", "/srv/tollis/data/Merchant.ini"},
                   std::pair{"PRAC_NAME", "/srv/tollis/data/Practice.ini"}})
                 platform::RegSetValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name,
                                       platform::REG_BINARY, value, std::strlen(value) + 1);
             // The trailing () runs the opener at once, after the registry values are in place for
             // the dialog to read.
             return Modal<SetDataFilesDlg>()();
         }},
        {"CYesNoYesAllDialog", Modal<CYesNoYesAllDialog>(std::string("Replace the file?"))},
    };
}

}  // namespace gtktest
