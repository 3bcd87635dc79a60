/*
 * Asks for the practice and merchant settings file names and the data folder, keeps them per user
 * in the registry, and runs the first-time setup from them. OnInitDialog fills the fields from the
 * stored texts, Browse fills them from a file picker, and OnOK writes them back to the registry
 * and to the application settings. RunDataFilesDialog hands the fields to its caller only on IDOK.
 * PerformNoInitSetup uses that choice to set up logging, the data folder, the settings and the
 * payment database, in that order.
 */
#include "QN_TEKRA/setup/DataFilesDialog.h"

#include <vector>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/registry.h"
#include "platform/window/layout.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"

namespace tekra {
namespace {

// A registry text, bounded by the value's own size and by its first NUL.
std::string ReadText(const char* name) {
    // A missing or unreadable value gives an empty text.
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (platform::RegQueryValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name, &type,
                                &data) != platform::RegStatus::Ok) {
        return std::string();
    }
    // At most 255 bytes: the 254 characters WriteText keeps plus their NUL. The text is cut at the
    // first NUL, so a value with or without one reads the same; "C:/data/" followed by NUL gives
    // "C:/data/".
    if (data.size() > 255) data.resize(255);
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

void WriteText(const char* name, const std::string& value) {
    // Cut to 254 characters and stored with its NUL as binary data; a failed write is not
    // reported.
    std::string text = value.substr(0, kRegistryTextMax);
    platform::RegSetValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name,
                          platform::REG_BINARY, text.c_str(), text.size() + 1);
}

std::string NamePart(const std::string& path) {
    // Only '/' separates parts: "d/x/Practice.ini" gives "Practice.ini", and a path with no slash
    // is returned whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FolderPart(const std::string& path) {
    // Example: "d/x/Practice.ini" gives "d/x/"; with no slash the folder is empty.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

SetDataFilesDlg::SetDataFilesDlg()
    : platform::Dialog(kDataFilesDialog, CaptionText() + " Initialization") {
    using platform::ControlKind;
    DeclareControl(
        {0, ControlKind::Static, "Please set the Tollis data files that you wish to use."});
    DeclareControl({kIdcPracticeName, ControlKind::Edit, "", "Practice File:"});
    DeclareControl({kIdcPracticeBrowse, ControlKind::Button, "Browse"});
    DeclareControl({kIdcMerchantName, ControlKind::Edit, "", "Merchant File:"});
    DeclareControl({kIdcMerchantBrowse, ControlKind::Button, "Browse"});
    platform::ControlDeclaration folder{kIdcDataFolder, ControlKind::Edit, "", "Data Directory:"};
    folder.disabled = true;
    DeclareControl(folder);
    DeclareControl({platform::IDOK, ControlKind::Button, "OK"});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
    // Places each Browse button beside the edit it fills.
    platform::DeclareLayout(TemplateId(), {.beside = {{kIdcPracticeBrowse, kIdcPracticeName},
                                                      {kIdcMerchantBrowse, kIdcMerchantName}}});
}

bool SetDataFilesDlg::OnInitDialog() {
    // The template's layout.
    MoveWindow({200, 150, 540, 320});
    const struct {
        int id;
        platform::Rect rect;
    } kPlaces[] = {
        {kIdcPracticeName, {100, 35, 250, 55}},     {kIdcPracticeBrowse, {260, 34, 330, 58}},
        {kIdcMerchantName, {100, 65, 250, 85}},     {kIdcMerchantBrowse, {260, 64, 330, 88}},
        {kIdcDataFolder, {100, 95, 330, 115}},      {platform::IDOK, {170, 130, 245, 155}},
        {platform::IDCANCEL, {255, 130, 330, 155}},
    };
    // An id with no control is skipped.
    for (const auto& place : kPlaces)
        if (platform::Control* control = GetDlgItem(place.id)) control->MoveWindow(place.rect);
    OkButton.SubclassDlgItem(platform::IDOK, *this);
    CancelButton.SubclassDlgItem(platform::IDCANCEL, *this);
    PracticeBrowseButton.SubclassDlgItem(kIdcPracticeBrowse, *this);
    MerchantBrowseButton.SubclassDlgItem(kIdcMerchantBrowse, *this);
    // The stored texts are read after the buttons are subclassed and before the base
    // initialisation.
    DataFolder = ReadText("DATADIR");
    MerchantName = ReadText("MERCH_NAME");
    PracticeName = ReadText("PRAC_NAME");
    return platform::Dialog::OnInitDialog();
}

void SetDataFilesDlg::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcDataFolder, DataFolder);
    exchange.Text(kIdcMerchantName, MerchantName);
    exchange.Text(kIdcPracticeName, PracticeName);
}

bool SetDataFilesDlg::OnCmdMsg(int id, int code) {
    if (code == platform::BN_CLICKED && (id == kIdcPracticeBrowse || id == kIdcMerchantBrowse)) {
        Browse(id == kIdcPracticeBrowse);
        return true;
    }
    return platform::Dialog::OnCmdMsg(id, code);
}

void SetDataFilesDlg::Browse(bool practice) {
    // What was typed is taken in first, so the push at the end does not overwrite it with old
    // field values; a cancelled picker changes nothing.
    UpdateData(true);
    platform::FileOpenRequest request;
    request.defaultExtension = "*.ini";
    request.initialName = practice ? "Practice.ini" : "Merchant.ini";
    request.filter = "Ini Files (*.ini)|*.ini|All Files (*.*)|*.*||";
    request.owner = this;
    std::string chosen;
    if (platform::GetOpenFileName(request, chosen)) {
        if (practice) {
            PracticeName = NamePart(chosen);
            // Only the practice file sets the data folder; a merchant file keeps just its name.
            DataFolder = FolderPart(chosen);
        } else {
            MerchantName = NamePart(chosen);
        }
    }
    UpdateData(false);
}

void SetDataFilesDlg::OnOK() {
    // The exchange result is not used. The dialog closes with IDOK even when the key cannot be
    // made; then nothing is written and the settings names stay as they were.
    UpdateData(true);
    if (platform::RegCreateKey(platform::HKEY_CURRENT_USER, kSettingsRegistryKey) ==
        platform::RegStatus::Ok) {
        WriteText("DATADIR", DataFolder);
        WriteText("MERCH_NAME", MerchantName);
        Settings().MerchantIniName = MerchantName;
        WriteText("PRAC_NAME", PracticeName);
        Settings().PracticeIniName = PracticeName;
    }
    EndDialog(platform::IDOK);
}

int RunDataFilesDialog(DataFilesChoice& choice) {
    SetDataFilesDlg dialog;
    const int result = dialog.DoModal();
    if (result == platform::IDOK) {
        // The choice is filled only on IDOK; otherwise it keeps what the caller put in.
        choice.dataFolder = dialog.DataFolder;
        choice.merchantIni = dialog.MerchantName;
        choice.practiceIni = dialog.PracticeName;
    }
    return result;
}

int EnsureInitialised() {
    // A stored merchant name counts as set up and returns 1 without any dialog.
    if (!Settings().MerchantIniName.empty()) return 1;
    return PerformNoInitSetup();
}

int PerformNoInitSetup() {
    DataFilesChoice choice;
    if (RunDataFilesDialog(choice) != platform::IDOK) return 0;
    // The folder is cut to 255 characters before AbsoluteDataPath. Logging and the folder are set
    // up before the settings load, so they stay set up even when the load fails.
    const std::string folder = AbsoluteDataPath(choice.dataFolder.substr(0, 255));
    LogToDataFolder(folder);
    OpenDataFolder(folder);
    if (Settings().LoadSettings(choice.practiceIni, choice.merchantIni, folder) == 0) {
        // A failed load returns 0 without opening the payment database.
        WriteVitalLog("***** ERROR - Could Not Load Settings: PerformNoInitSetup *****\n");
        return 0;
    }
    OpenPaymentDatabase();
    return 1;
}

}  // namespace tekra
