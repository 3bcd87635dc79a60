/*
 * Runs the set-up hub. The constructor declares four action buttons and Close. OnInitDialog places
 * them at fixed positions and attaches them as bitmap buttons, and OnCmdMsg routes their clicks.
 * Load INI File imports through the process-wide settings object and reports what it loaded. The
 * three view buttons open the screen picked by the country mode kept at construction, each writing
 * one vital-log entry that notes a cancel; the merchant screen opens only after the access gate
 * answers Valid.
 */
#include "QN_TEKRA/setup/SetupHub.h"

#include <string>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/setup/AccessGate.h"
#include "QN_TEKRA/setup/MerchantInfoDlg.h"
#include "QN_TEKRA/setup/PracticeInfoDlg.h"
#include "QN_TEKRA/setup/WorkstationInfoDlg.h"
#include "platform/window/layout.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

// Builds the screen of the mode on the stack, so it is destroyed as soon as the modal run returns.
// Modes other than 0 and 1 give nullopt, which never compares equal to IDCANCEL, so the callers
// log such a run as not cancelled.
template <class UsScreen, class CanadianScreen>
std::optional<int> RunScreen(int countryMode) {
    if (countryMode == 0) {
        UsScreen screen;
        return screen.DoModal();
    }
    if (countryMode == 1) {
        CanadianScreen screen;
        return screen.DoModal();
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> RunWorkstationScreen(int countryMode) {
    return RunScreen<CWorkstationInfoDlg, CWorkstationInfoDlgNoModem>(countryMode);
}

std::optional<int> RunPracticeScreen(int countryMode) {
    return RunScreen<CPracticeInfoDlg, CPracticeInfoDlgOptsOnly>(countryMode);
}

std::optional<int> RunMerchantScreen(int countryMode) {
    return RunScreen<CMerchantInfoDlg, CMerchantInfoDlgNetIdOpts>(countryMode);
}

CSetupTEKRADlg::CSetupTEKRADlg(int countryMode)
    : platform::Dialog(kSetupHubDialog,
                       FormatText("%s %s Setup (V%d.%d)", AppName().c_str(), ProductName().c_str(),
                                  TEKRA_VERSION_MAJOR, TEKRA_VERSION_MINOR)),
      countryMode_(countryMode) {
    using platform::ControlKind;
    DeclareControl({kIdcLoadIni, ControlKind::Button, "Load INI File",
                    "Loads or Reloads the VisaNet ini file"});
    DeclareControl({kIdcSetupWorkstation, ControlKind::Button, "Setup Workstation",
                    "View/Edit workstation specific settings"});
    DeclareControl({kIdcViewMerchant, ControlKind::Button, "View Merchant",
                    "View/Edit the merchant information, loaded by the ini file"});
    DeclareControl({kIdcViewPractice, ControlKind::Button, "View Practice Information",
                    "View/Edit settings shared by the practice (options for phone, receipt, etc)"});
    // Close carries IDOK, so the base dialog ends the hub with IDOK when it is pressed; it is
    // marked as the default button.
    platform::ControlDeclaration close{platform::IDOK, ControlKind::Button, "C&lose"};
    close.style = platform::kStyleDefaultButton;
    DeclareControl(close);
    // Each button on a row of its own behind what it does; Close at the foot.
    platform::DeclareLayout(TemplateId(), {.inRows = {kIdcLoadIni, kIdcSetupWorkstation,
                                                      kIdcViewMerchant, kIdcViewPractice}});
}

bool CSetupTEKRADlg::OnInitDialog() {
    // The template's layout: the four buttons in a column with their texts
    // beside them, Close at the foot.
    MoveWindow({150, 100, 650, 330});
    const struct {
        int id;
        platform::Rect rect;
    } kPlaces[] = {
        {kIdcLoadIni, {15, 15, 195, 43}},       {kIdcSetupWorkstation, {15, 55, 195, 83}},
        {kIdcViewMerchant, {15, 95, 195, 123}}, {kIdcViewPractice, {15, 135, 195, 163}},
        {platform::IDOK, {195, 185, 295, 210}},
    };
    // GetDlgItem gives null for an id the template lacks; such an id is skipped rather than moved.
    for (const auto& place : kPlaces)
        if (platform::Control* control = GetDlgItem(place.id)) control->MoveWindow(place.rect);
    // The five buttons are subclassed before the base OnInitDialog runs. The base's result is
    // returned unchanged after the notice is shown.
    CloseButton.SubclassDlgItem(platform::IDOK, *this);
    LoadIniButton.SubclassDlgItem(kIdcLoadIni, *this);
    ViewMerchantButton.SubclassDlgItem(kIdcViewMerchant, *this);
    SetupWorkstationButton.SubclassDlgItem(kIdcSetupWorkstation, *this);
    ViewPracticeButton.SubclassDlgItem(kIdcViewPractice, *this);
    const bool focusFirst = platform::Dialog::OnInitDialog();
    ShowBuiltInSettingsKeyNotice();
    return focusFirst;
}

bool CSetupTEKRADlg::OnCmdMsg(int id, int code) {
    // Only clicks of the four action buttons are handled here; Close (IDOK), the close box and
    // every other notification go to the base dialog.
    if (code == platform::BN_CLICKED) {
        switch (id) {
            case kIdcLoadIni:
                OnLoadIniFile();
                return true;
            case kIdcSetupWorkstation:
                OnSetupWorkstation();
                return true;
            case kIdcViewPractice:
                OnViewPractice();
                return true;
            case kIdcViewMerchant:
                OnViewMerchant();
                return true;
        }
    }
    return platform::Dialog::OnCmdMsg(id, code);
}

void CSetupTEKRADlg::OnLoadIniFile() {
    PaymentSettings& settings = Settings();
    // A file not chosen, or one that could not be loaded (its box said why).
    if (settings.ImportVisaNetIni(0) == 0) return;
    // What was loaded, and where it was saved.
    const std::string loaded =
        FormatText(kIniLoadedText, settings.Merchant.Name.ToStd().c_str(),
                   settings.MerchantIniName.c_str(), settings.PracticeIniName.c_str());
    // The box text was formatted above, so it names the files as imported, before a non-default
    // merchant id applies its suffix. The names are copied, passed by reference and written back
    // into the settings.
    if (settings.MerchantId != kDefaultMerchantId) {
        std::string merchant = settings.MerchantIniName;
        std::string practice = settings.PracticeIniName;
        ApplyMerchantSuffix(settings.MerchantId, merchant, practice);
        settings.MerchantIniName = merchant;
        settings.PracticeIniName = practice;
    }
    platform::MessageBox(loaded, AppName() + " " + ProductName(),
                         platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CSetupTEKRADlg::OnSetupWorkstation() {
    std::string log = "Workstation Settings dialog called\n";
    // The log entry is written whether the screen was cancelled, accepted or, for a mode without a
    // screen, never opened.
    if (RunWorkstationScreen(countryMode_) == platform::IDCANCEL)
        log += "\tSettings dialog cancelled.\n";
    WriteVitalLog(log);
}

void CSetupTEKRADlg::OnViewPractice() {
    std::string log = "Practice Settings dialog called\n";
    if (RunPracticeScreen(countryMode_) == platform::IDCANCEL)
        log += "\tSettings dialog cancelled.\n";
    WriteVitalLog(log);
}

void CSetupTEKRADlg::OnViewMerchant() {
    std::string log = "Merchant Settings dialog called \n";
    // The gate receives the log first. With &&, the merchant screen opens only when the gate
    // answers Valid, and the log is written in every case.
    if (RunAccessGate(log) == AccessOutcome::Valid &&
        RunMerchantScreen(countryMode_) == platform::IDCANCEL)
        log += "\tMerchant dialog cancelled.\n";
    WriteVitalLog(log);
}

}  // namespace tekra
