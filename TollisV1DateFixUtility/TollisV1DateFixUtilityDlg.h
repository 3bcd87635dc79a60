#pragma once
// The program's main dialog (template 102): loads the payments library from
// the program's own folder, finds the merchant and practice settings files,
// initialises the library with them and runs its date repair.
//
// | control | kind   | text                          |
// |---------|--------|-------------------------------|
// | 1000    | static | "Run Tollis data fix utility" |
// | 1 (OK)  | button | "Run"                         |
//
// The library's two exports, bound by name:
//
// | export            | arguments                                                   | result  |
// |-------------------|-------------------------------------------------------------|---------|
// | InitQN_TEKRA      | merchant file, practice file, data folder, merchant number, | nonzero |
// |                   | log name "", application name "Norvale", account label "",  | when    |
// |                   | balance label "", control folder "", receipt option 0,      | ready   |
// |                   | feature name "Tollis"                                       |         |
// | ResetDatesUtility | none                                                        | unused  |
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/dialog.h"

namespace datefix {

constexpr int kIddTollisV1DateFixUtilityDialog = 102;
constexpr int kIdcRunText = 1000;
constexpr const char kDialogCaption[] = "Tollis Toolkit Date Fix Utility";
constexpr const char kRunText[] = "Run Tollis data fix utility";
// The library as it is shipped beside the program.
constexpr const char kLibraryFileName[] = "libQN_TEKRA.so";
constexpr const char kLoadFailedText[] = "Failed to load QN_TEKRA.DLL.\r\n";
constexpr const char kFilesMissingText[] = "Could not find Tollis toolkit database files to fix";
constexpr const char kFilesMissingCaption[] = "Tollis Date Fix Utility";
// The caption of the program's own plain boxes: the program's name.
constexpr const char kProgramCaption[] = "TollisV1DateFixUtility";
constexpr const char kInitExport[] = "InitQN_TEKRA";
constexpr const char kResetDatesExport[] = "ResetDatesUtility";

using InitQN_TEKRAFn = int (*)(const char* merchantIni, const char* practiceIni,
                               const char* dataPath, std::uint32_t merchantId, const char* logName,
                               const char* appName, const char* accountDesc,
                               const char* balanceDesc, const char* ocxDir, int receiptOption,
                               const char* featureName);
using ResetDatesUtilityFn = int (*)();

// How a run ended, for the program's exit code: only Repaired (the date
// repair was called) is a success.
enum class RunOutcome { NotRun, LoadFailed, ExportMissing, FilesMissing, InitFailed, Repaired };

class CTollisV1DateFixUtilityDlg : public platform::Dialog {
  public:
    explicit CTollisV1DateFixUtilityDlg(platform::Wnd* parent = nullptr);

    void* LibraryHandle = nullptr;  // null when loading failed
    std::string MerchantIniFile;
    std::string PracticeIniFile;
    std::string DataPath;  // ends in '/'
    std::int32_t MerchantId = 0;
    std::vector<std::uint8_t> Icon;  // BMP bytes of resource 128

    RunOutcome Outcome() const { return outcome_; }
    // One line naming what failed ("" after a repair).
    std::string OutcomeText() const;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnPaint(platform::DC& dc) override;

  private:
    // Finds the settings files (see SettingsFileSearch.h) into the members;
    // true when both were found.
    bool FindDataBaseFiles();
    void DisableRun(RunOutcome why, const std::string& loaderText);

    RunOutcome outcome_ = RunOutcome::NotRun;
    std::string libraryPath_;
    std::string failure_;  // the loader's text, the missing export, the folder searched
    InitQN_TEKRAFn init_ = nullptr;
    ResetDatesUtilityFn resetDates_ = nullptr;
};

}  // namespace datefix
