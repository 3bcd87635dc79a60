#include "TollisV1DateFixUtility/TollisV1DateFixUtilityDlg.h"

#include "TollisV1DateFixUtility/ProgramIcon.h"
#include "TollisV1DateFixUtility/SettingsFileSearch.h"
#include "platform/os/module.h"
#include "platform/window/messagebox.h"

namespace datefix {

CTollisV1DateFixUtilityDlg::CTollisV1DateFixUtilityDlg(platform::Wnd* parent)
    : platform::Dialog(kIddTollisV1DateFixUtilityDialog, kDialogCaption, parent) {
    using platform::ControlKind;
    DeclareControl({kIdcRunText, ControlKind::Static, kRunText});
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "Run", "", "", 0, platform::kStyleDefaultButton});
    Icon = ProgramIconBmp();
}

bool CTollisV1DateFixUtilityDlg::OnInitDialog() {
    LayOutInRows();
    platform::Dialog::OnInitDialog();
    // The large and small icons of the title bar: the window model has no
    // title bar, so the icon is only kept.
    MerchantIniFile.clear();
    PracticeIniFile.clear();
    DataPath.clear();
    MerchantId = 0;

    // From the program's own folder only, never by the search path or the
    // current folder.
    const std::string folder = platform::ProgramFolder();
    libraryPath_ = folder + kLibraryFileName;
    std::string error = "the program's own folder is unknown";
    // A bare name would send the loader down its search path.
    if (!folder.empty()) LibraryHandle = platform::LoadLibrary(libraryPath_, error);
    if (LibraryHandle == nullptr) {
        DisableRun(RunOutcome::LoadFailed, error);
    } else {
        init_ =
            reinterpret_cast<InitQN_TEKRAFn>(platform::LibrarySymbol(LibraryHandle, kInitExport));
        resetDates_ = reinterpret_cast<ResetDatesUtilityFn>(
            platform::LibrarySymbol(LibraryHandle, kResetDatesExport));
        if (init_ == nullptr) {
            DisableRun(RunOutcome::ExportMissing, kInitExport);
        } else if (resetDates_ == nullptr) {
            DisableRun(RunOutcome::ExportMissing, kResetDatesExport);
        }
    }
    return true;
}

void CTollisV1DateFixUtilityDlg::DisableRun(RunOutcome why, const std::string& loaderText) {
    outcome_ = why;
    failure_ = loaderText;
    platform::MessageBox(kLoadFailedText + loaderText, kProgramCaption,
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    EnableDlgItem(platform::IDOK, false);
}

bool CTollisV1DateFixUtilityDlg::FindDataBaseFiles() {
    const std::string folder = SearchFolder(DataPath, platform::ProgramFolder());
    const SettingsFiles found = FindSettingsFiles(folder);
    if (found.merchantFound) {
        MerchantIniFile = found.merchantIniFile;
        MerchantId = found.merchantId;
        DataPath = folder;
    }
    if (found.practiceFound) PracticeIniFile = found.practiceIniFile;
    failure_ = folder;
    return found.BothFound();
}

void CTollisV1DateFixUtilityDlg::OnOK() {
    UpdateData(true);
    // "Run" is disabled without the library and both exports; Enter may
    // still arrive here.
    if (init_ == nullptr || resetDates_ == nullptr) return;
    if (!FindDataBaseFiles()) {
        outcome_ = RunOutcome::FilesMissing;
        platform::MessageBox(kFilesMissingText, kFilesMissingCaption, platform::MB_OK);
        return;
    }
    if (init_(MerchantIniFile.c_str(), PracticeIniFile.c_str(), DataPath.c_str(),
              static_cast<std::uint32_t>(MerchantId), "", "Norvale", "", "", "", 0,
              "Tollis") != 0) {
        resetDates_();
        outcome_ = RunOutcome::Repaired;
    } else {
        outcome_ = RunOutcome::InitFailed;
    }
    EndDialog(platform::IDOK);
}

void CTollisV1DateFixUtilityDlg::OnPaint(platform::DC& dc) {
    // A minimised window draws the icon centred in its client area; a window
    // here is never minimised, so that branch is a no-op and the dialog
    // paints as every dialog does.
    platform::Dialog::OnPaint(dc);
}

std::string CTollisV1DateFixUtilityDlg::OutcomeText() const {
    switch (outcome_) {
        case RunOutcome::Repaired:
            return std::string();
        case RunOutcome::NotRun:
            return "closed before Run: the date repair did not run";
        case RunOutcome::LoadFailed:
            return "cannot load the library: " + failure_;
        case RunOutcome::ExportMissing:
            return libraryPath_ + " does not export " + failure_;
        case RunOutcome::FilesMissing:
            return "no merchant and practice settings files (*.ini) in " + failure_;
        case RunOutcome::InitFailed:
            return std::string(kInitExport) + " failed with " + MerchantIniFile + " and " +
                   PracticeIniFile + " in " + DataPath + ": the date repair did not run";
    }
    return std::string();
}

}  // namespace datefix
