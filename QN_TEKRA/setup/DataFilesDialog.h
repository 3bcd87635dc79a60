#pragma once
// The data-files dialog (template 3157): the practice and merchant settings
// file names and the data folder, remembered in HKEY_CURRENT_USER
// "Software\Calvora\TEKRA" as REG_BINARY texts with their NUL:
//
// | value        | text                                   |
// |--------------|----------------------------------------|
// | "DATADIR"    | the data folder (254 characters most)  |
// | "MERCH_NAME" | the merchant settings file name        |
// | "PRAC_NAME"  | the practice settings file name        |
#include <string>

#include "QN_TEKRA/controls/BMButton.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kDataFilesDialog = 3157;
constexpr int kIdcPracticeName = 3163;
constexpr int kIdcMerchantName = 3018;
constexpr int kIdcDataFolder = 3122;
constexpr int kIdcPracticeBrowse = 3127;
constexpr int kIdcMerchantBrowse = 3123;
constexpr std::size_t kRegistryTextMax = 254;

class SetDataFilesDlg : public platform::Dialog {
  public:
    SetDataFilesDlg();

    std::string DataFolder;
    std::string MerchantName;
    std::string PracticeName;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    bool OnCmdMsg(int id, int code) override;
    void OnOK() override;

  private:
    void Browse(bool practice);

    // OK, Cancel and the two Browse buttons: drawn frame and caption.
    CBMButton OkButton;
    CBMButton CancelButton;
    CBMButton PracticeBrowseButton;
    CBMButton MerchantBrowseButton;
};

struct DataFilesChoice {
    std::string dataFolder;
    std::string merchantIni;
    std::string practiceIni;
};
// Runs the dialog with no owner; its modal result (IDOK: `choice` filled).
int RunDataFilesDialog(DataFilesChoice& choice);

// The folder part of a chosen path, with its closing separator.
std::string FolderPart(const std::string& path);

// 1 when a merchant file name is stored; else the data-files set-up.
int EnsureInitialised();
// The set-up run by an export called before initialisation: the data-files
// dialog, then the folders and files; 1 or 0 (cancel: 0, unlogged).
int PerformNoInitSetup();

}  // namespace tekra
