#pragma once
// The library's application object `CQN_TEKRAApp`, the library-wide state the
// initialising exports fill, and the start-up routines every export stands on.
//
// Library-wide state (process-wide, unguarded: the host calls one export at a
// time on its own thread):
//
// | name                 | initial | set by                                       |
// |----------------------|---------|----------------------------------------------|
// | `LibraryInitialised` | false   | `InitializeLibrary`, as its first act         |
// | `ReceiptOption()`    | 0       | `InitializeLibrary` (0-2, else 1), set-up (1) |
// | log user name        | empty   | both initialisers (library context)           |
// | caption words        | empty   | `InitializeLibrary` ("Norvale", "Tollis")     |
// | `AccountLabel`       | empty   | `InitializeLibrary`; default "Account Id:"    |
// | `BalanceLabel`       | empty   | `InitializeLibrary`; default "Balance:"       |
//
// Load: the records' load sequence builds the application object in its slot;
// `InitInstance` sets today's date, archives the ACH log and routes the file
// layer's reports through the message files. Unload: `ExitInstance` closes the
// system record's file, and the registered files and the engine only when
// `InitializeLibrary` ran.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/printing/printing.h"
#include "platform/printing/printpreview.h"
#include "platform/window/window.h"

namespace tekra {

// The printer defaults of the application: the default printer's blocks,
// found on first use.
struct PrinterDefaults {
    std::optional<platform::DevMode> devMode;
    std::optional<platform::DevNames> devNames;
};

class CQN_TEKRAApp {
  public:
    bool InitInstance();
    int ExitInstance();

    // The application's main window (the open print preview's frame while
    // one is open); null when none.
    platform::Wnd* MainWindow() const { return mainWindow_; }
    void SetMainWindow(platform::Wnd* window) { mainWindow_ = window; }
    // Takes a document template into the application's list, which owns it
    // to the end; returns it.
    platform::DocTemplate* AddDocTemplate(std::unique_ptr<platform::DocTemplate> docTemplate);
    std::size_t DocTemplateCount() const { return templates_.size(); }
    // The application's own printer blocks (none when no printer is known);
    // callers copy them, never change them.
    const PrinterDefaults& GetPrinterDeviceDefaults();

  private:
    platform::Wnd* mainWindow_ = nullptr;
    std::vector<std::unique_ptr<platform::DocTemplate>> templates_;
    std::optional<PrinterDefaults> printer_;
};

// The application object while the library is loaded (null otherwise).
CQN_TEKRAApp* TheApp();
// The slot's two steps: build runs InitInstance, destroy ExitInstance.
void BuildApplication();
void DestroyApplication();

struct LibraryState {
    bool LibraryInitialised = false;
    std::string AccountLabel;
    std::string BalanceLabel;
    // The folder of the files now open, to close them when another one is
    // initialised.
    std::string OpenFolder;
};
LibraryState& Library();

constexpr const char kDefaultAccountLabel[] = "Account Id:";
constexpr const char kDefaultBalanceLabel[] = "Balance:";

// The receipt option as stored: 0, 1 or 2 as given, anything else 1 (the
// test is unsigned, so a negative value gives 1 too).
int StoredReceiptOption(int given);

// The merchant suffix of the file names: for a merchant other than 59999,
// "_<id>" goes before the first '.' of both names unless the merchant name
// already holds it. A name without '.' gets it at the end; a name whose only
// '.' is its first character is left as it is.
void ApplyMerchantSuffix(std::int64_t merchantId, std::string& merchantIni,
                         std::string& practiceIni);

// A relative data path made absolute against the current folder, once, so
// that the data layer and the settings files name the same place.
std::string AbsoluteDataPath(const std::string& path);

// Chooses the data folder (the data layer's, which the transaction log and
// the settings follow) before initialisation writes its first line, so that
// every line of it (the folder lines, the key pair's warnings) goes to the
// data folder's log.
void LogToDataFolder(const std::string& dataPath);

// False, after a box and a log line with the reason ("The data folder %s
// cannot be used: <system text>."), when no file can be made in the data
// folder (missing, not a folder, read-only); true otherwise or for an empty
// path.
bool CheckDataFolder(const std::string& dataPath);
// The folder step of initialisation: the data folder checked, the data
// layer's folders and message file paths, the message files installed beside
// the library copied in when missing, and the card data keys prepared; a
// folder from before the settings key logs `kBuiltInSettingsKeyText`.
void InitDirectoriesAndMessages(const std::string& dataPath);
// The set-up hub's box of a data folder from before the settings key, shown
// once a process for each such folder (the current data folder).
void ShowBuiltInSettingsKeyNotice();
// Copies "TEKRA.msg" and "TEKRA_syserr.msg" from `fromFolder` into the data
// folder when they are missing there; an existing file is never replaced.
void InstallMessageFiles(const std::string& fromFolder, const std::string& dataFolder);

// Opens the engine session (650 files) and the merchant file when the
// session is not open yet; failures are shown, never stop the caller.
void OpenMerchantDatabase();
// Opens the session, the card transaction file of the country mode, the
// merchant file and the system record (SystemData.h); failures are shown,
// never stop the caller.
void OpenPaymentDatabase();
// Closes every open registered file and the system record when `dataPath`
// is not the folder they were opened in.
void CloseFilesOfOtherFolder(const std::string& dataPath);
// Opens the data folder `requested` for every entry flow (initialisation,
// setup, the data-files dialog): made absolute, the files of another folder
// closed, the folders and message files set up and the merchant file opened.
// The data layer keeps the folder (GetDataDir); the settings read it there.
// Answers the absolute folder.
std::string OpenDataFolder(const std::string& requested);

struct InitArguments {
    std::string merchantIni;
    std::string practiceIni;
    std::string dataPath;
    std::uint32_t merchantId = 0;
    std::string logName;
    std::string appName;
    std::string accountDesc;
    std::string balanceDesc;
    std::string ocxDir;
    int receiptOption = 0;
    std::string featName;
};
// The ten steps of the initialising export; 1 when the settings were loaded.
int InitializeLibrary(const InitArguments& args);

// Archives "ACH_Trans.log" of the program's folder when it is larger than
// 1 MiB; the note goes at the end of the archive. Failures end it silently.
void ArchiveAchTransLog();
void ArchiveAchTransLogIn(const std::string& folder);

}  // namespace tekra
