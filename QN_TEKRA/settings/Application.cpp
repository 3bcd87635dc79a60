/*
 * Owns the library's application object and the start-up and shutdown work around it. The
 * load-time slot builds the object and runs InitInstance, and destroys it through ExitInstance.
 * OpenSession also registers an exit handler so that ExitInstance and the engine unload run before
 * the engine's own tables go. InitializeLibrary records the caller's labels and options, then
 * opens the data folder via OpenDataFolder (folder checks, message files, card keys, merchant
 * file). It then adjusts the settings file names, opens the payment files and loads the settings;
 * a failed load closes every file again. ArchiveAchTransLogIn renames an oversized ACH log to a
 * dated archive.
 */
#include "QN_TEKRA/settings/Application.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/MessageFiles.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/SettingsKey.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"
#include "platform/os/debugout.h"
#include "platform/os/file.h"
#include "platform/os/module.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/window/messagebox.h"
#include "platform/window/uienvironment.h"

namespace tekra {
namespace {

// Built and destroyed by the load sequence's slot; constant-initialised.
std::optional<CQN_TEKRAApp>* app = nullptr;

void Log(const std::string& text) {
    WriteVitalLog(text);
}

// The unload's first steps: ExitInstance, then the engine's threads torn
// down. Registered once the engine has started, so that it runs (at exit or
// at dlclose) before the engine's own process-wide tables are destroyed; the
// load sequence is then taken down in reverse.
void UnloadBeforeEngine() {
    DestroyApplication();
    Database().Unload();
}

void OpenSession() {
    static bool registered = false;
    // Registration happens once, after the first open that returns non-zero. If atexit refuses,
    // `registered` stays false, so a later successful open tries again.
    if (Database().Open(DBManager::kLibraryFiles) != 0 && !registered) {
        registered = std::atexit(UnloadBeforeEngine) == 0;
    }
}

void ShowBox(const char* text) {
    ShowLibraryMessage(text, platform::MB_OK);
}

// The comma expression runs SetLoadTimeSlot while this file's statics are initialised. The bool
// itself is never read.
[[maybe_unused]] const bool slotInstalled =
    (SetLoadTimeSlot("CQN_TEKRAApp", BuildApplication, DestroyApplication), true);

// With suffix "_42": "m.ini" becomes "m_42.ini", "m" becomes "m_42", and "a.b.ini" becomes
// "a_42.b.ini", because only the first dot counts.
void InsertSuffix(std::string& name, const std::string& suffix) {
    const std::size_t dot = name.find('.');
    if (dot == 0) return;  // ".ini": no stem to carry the suffix
    if (dot == std::string::npos) {
        name += suffix;
    } else {
        name.insert(dot, suffix);
    }
}

}  // namespace

// ---- application object ------------------------------------------------------

bool CQN_TEKRAApp::InitInstance() {
    SYSDATE::Today();
    ArchiveAchTransLog();
    UseMessageFileReports();
    platform::UseEnvironmentEcho();
    std::string error;
    // A failed script load only goes to debug output; start-up continues and InitInstance still
    // returns true.
    if (!platform::UseEnvironmentScript(error)) {
        platform::OutputDebugString("QN_TEKRA: user-interface script: " + error + "\n");
    }
    // TEKRA_UI=gtk: real windows; why they stay headless goes to the log.
    platform::UseEnvironmentBackend([](const std::string& line) {
        platform::OutputDebugString("QN_TEKRA: " + line + "\n");
        WriteVitalLog(line);
    });
    return true;
}

int CQN_TEKRAApp::ExitInstance() {
    CloseSystemDataFile();
    // Every file this process opened is closed, however the library was set
    // up: a file left open at exit carries its in-use mark, and the next
    // open of it anywhere fails until it is rebuilt.
    if (Library().LibraryInitialised || Database().Opened()) CloseDatabaseAtExit();
    std::string error;
    // A failed save is only reported to debug output; ExitInstance returns 0 either way.
    if (!platform::SaveEnvironmentRecord(error)) {
        platform::OutputDebugString("QN_TEKRA: user-interface record: " + error + "\n");
    }
    return 0;
}

platform::DocTemplate* CQN_TEKRAApp::AddDocTemplate(
    std::unique_ptr<platform::DocTemplate> docTemplate) {
    // The list owns the template until the application object is destroyed. The returned pointer
    // stays valid that long.
    templates_.push_back(std::move(docTemplate));
    return templates_.back().get();
}

const PrinterDefaults& CQN_TEKRAApp::GetPrinterDeviceDefaults() {
    if (!printer_) {
        // Emplacing before the lookup caches a failed lookup too. Later calls return empty blocks
        // without asking for the default printer again.
        printer_.emplace();
        platform::DevMode devMode;
        platform::DevNames devNames;
        if (platform::DefaultPrinterBlocks(devMode, devNames)) {
            printer_->devMode = devMode;
            printer_->devNames = devNames;
        }
    }
    return *printer_;
}

CQN_TEKRAApp* TheApp() {
    return app != nullptr && app->has_value() ? &**app : nullptr;
}

void BuildApplication() {
    // The optional is allocated on the first build and kept for the process. emplace constructs
    // the object that InitInstance then starts; InitInstance's result is not checked.
    if (app == nullptr) app = new std::optional<CQN_TEKRAApp>();
    app->emplace();
    (*app)->InitInstance();
}

void DestroyApplication() {
    // The guard makes a second call a no-op, so the exit handler and the slot's destroy step run
    // ExitInstance only once between them.
    if (app == nullptr || !app->has_value()) return;
    (*app)->ExitInstance();
    app->reset();
}

LibraryState& Library() {
    // Never destroyed, so exit-time code such as ExitInstance can still read it.
    static LibraryState* state = new LibraryState;  // lives to process end
    return *state;
}

// ---- small rules ---------------------------------------------------------------

int StoredReceiptOption(int given) {
    // The unsigned cast maps negatives above 2: given -1 it yields 1, given 3 yields 1, given 2
    // yields 2.
    return static_cast<unsigned>(given) <= 2u ? given : 1;
}

void ApplyMerchantSuffix(std::int64_t merchantId, std::string& merchantIni,
                         std::string& practiceIni) {
    if (merchantId == kDefaultMerchantId) return;
    const std::string suffix = "_" + std::to_string(merchantId);
    // Only the merchant name is checked. A second call with id 42 finds "_42" already in
    // "m_42.ini" and leaves both names as they are.
    if (merchantIni.find(suffix) != std::string::npos) return;
    InsertSuffix(merchantIni, suffix);
    InsertSuffix(practiceIni, suffix);
}

std::string AbsoluteDataPath(const std::string& path) {
    // An empty path stays empty and a path starting with '/' is kept. "data" in current folder
    // "/srv" becomes "/srv/data".
    if (path.empty() || path.front() == '/') return path;
    std::string folder = platform::CurrentDirectory();
    EnsureTrailingSeparator(folder);
    return folder + path;
}

// ---- folders and files ---------------------------------------------------------

void InstallMessageFiles(const std::string& fromFolder, const std::string& dataFolder) {
    if (fromFolder.empty()) return;
    std::string from = fromFolder;
    EnsureTrailingSeparator(from);
    std::string to = dataFolder;
    EnsureTrailingSeparator(to);
    // Every workstation on the data folder reads them, whoever installed them.
    for (const char* name : {"TEKRA.msg", "TEKRA_syserr.msg"}) {
        // Mode 0666 leaves the copies writable by every user. A file already in the data folder is
        // kept.
        platform::CopyFileIfMissing(from + name, to + name, 0666);
    }
}

bool CheckDataFolder(const std::string& dataPath) {
    if (dataPath.empty()) return true;
    int error = 0;
    // A uniquely named probe is created and removed at once. Its creation error code supplies the
    // system text of the message.
    const std::string probe = platform::CreateUniqueFile(dataPath, ".tekra-probe-", &error);
    if (!probe.empty()) {
        platform::RemoveFile(probe);
        return true;
    }
    const std::string text = FormatText("The data folder %s cannot be used: %s.", dataPath.c_str(),
                                        platform::SystemErrorText(error).c_str());
    Log(text + "\n");
    ShowBox(text.c_str());
    return false;
}

// A machine hive that cannot be read leaves the workstation without its card
// data keys: the user is told once a process, and the data folder's log says
// so at every start.
void ReportUnreadableStore(const std::string& dataPath) {
    const std::string hive = platform::HiveFile(platform::HKEY_LOCAL_MACHINE);
    const std::string text = FormatText(kStoreUnreadableText, hive.c_str());
    // The log line is written on every call; the static flag limits the box to the first call of
    // the process.
    WriteVitalLogIn(dataPath, text + "\n");
    static bool told = false;
    if (told) return;
    told = true;
    ShowLibraryMessage(text, platform::MB_OK | platform::MB_ICONERROR);
}

void InitDirectoriesAndMessages(const std::string& dataPath) {
    // The result is not used: a folder that fails the check is reported, and the remaining steps
    // still run.
    CheckDataFolder(dataPath);
    InitDirectories(dataPath);
    // The address of a function in this library locates the library's own folder, where the
    // message files are installed from.
    InstallMessageFiles(platform::LibraryFolder(reinterpret_cast<const void*>(&BuildApplication)),
                        dataPath);
    if (PrepareCardDataKeys() == CardKeyState::StoreUnreadable) ReportUnreadableStore(dataPath);
    if (FolderUsesBuiltInSettingsKey(dataPath))
        WriteVitalLogIn(
            dataPath,
            FormatText(kBuiltInSettingsKeyText, dataPath.c_str(), dataPath.c_str()) + "\n");
}

void ShowBuiltInSettingsKeyNotice() {
    static std::set<std::string> shown;
    const std::string folder = GetDataDir();
    // insert(...).second is false for a folder already shown, so each folder's notice appears at
    // most once a process.
    if (!FolderUsesBuiltInSettingsKey(folder) || !shown.insert(folder).second) return;
    ShowLibraryMessage(FormatText(kBuiltInSettingsKeyText, folder.c_str(), folder.c_str()),
                       platform::MB_OK | platform::MB_ICONWARNING);
}

void CloseFilesOfOtherFolder(const std::string& dataPath) {
    LibraryState& state = Library();
    // An empty OpenFolder means nothing was recorded yet, so the first call never closes anything.
    // It only records the folder.
    if (!state.OpenFolder.empty() && state.OpenFolder != dataPath) {
        CloseAllDBFiles();
        CloseSystemDataFile();
    }
    state.OpenFolder = dataPath;
}

std::string OpenDataFolder(const std::string& requested) {
    // Files of another folder are closed before the new folder's directories are set up, so none
    // of them stays open against the new data path.
    const std::string folder = AbsoluteDataPath(requested);
    CloseFilesOfOtherFolder(folder);
    InitDirectoriesAndMessages(folder);
    OpenMerchantDatabase();
    return folder;
}

void OpenMerchantDatabase() {
    // The plain flag: asking IsOpen would report "not open" on every start.
    if (Database().Opened()) return;
    OpenSession();
    if (!Database().Opened()) {
        // A failed session gives both boxes, since the merchant file cannot be opened without it.
        ShowBox("Failed to initialize Tollis database files.");
        ShowBox("Failed to open the Tollis merchant file.");
        return;
    }
    DBFile* merchant = HostDBFile(HostFile::Merchant);
    if (merchant == nullptr || OpenDBFile(*merchant) == 0) {
        ShowBox("Failed to open the Tollis merchant file.");
    }
}

void OpenPaymentDatabase() {
    // Unlike OpenMerchantDatabase, the session is asked to open again here. A failure is shown and
    // the steps below still run.
    OpenSession();
    if (!Database().Opened()) {
        ShowBox("Failed to open the Tollis database files.");
    }
    // The system record gives the host records their ids.
    if (OpenSystemDataFile() == 0) {
        ShowBox(FormatText("Failed to open the Tollis system data file %s.",
                           MakeDataPath(kSystemDataFileName).c_str())
                    .c_str());
    }
    HostFile transactions;
    switch (Settings().GetCountryMode()) {
        case 0:
            transactions = HostFile::CreditcardTransaction;
            break;
        case 1:
            transactions = HostFile::GlobaltransportTransaction;
            break;
        // Any country mode other than 0 or 1 ends here, without opening the transaction or
        // merchant file.
        default:
            ShowBox("Failed to open the Tollis data base files!");
            return;
    }
    DBFile* file = HostDBFile(transactions);
    DBFile* merchant = HostDBFile(HostFile::Merchant);
    // Short-circuit order: the merchant file is opened only after the transaction file opened, and
    // one box covers every failure.
    const bool ok = file != nullptr && OpenDBFile(*file) != 0 && merchant != nullptr &&
                    OpenDBFile(*merchant) != 0;
    if (!ok) ShowBox("Failed to open the Tollis data base files!");
}

// ---- initialisation ------------------------------------------------------------

void LogToDataFolder(const std::string& dataPath) {
    SetDataDir(dataPath);
}

int InitializeLibrary(const InitArguments& args) {
    LibraryState& state = Library();
    // Set before anything can fail, so ExitInstance closes the database even when a later step
    // stops.
    state.LibraryInitialised = true;
    const std::string dataPath = AbsoluteDataPath(args.dataPath);
    LogToDataFolder(dataPath);
    Context().logUserName = Trimmed(args.logName, kWhiteSpace);
    ReceiptOption() = StoredReceiptOption(args.receiptOption);
    SetCaptionWords(args.appName);
    state.AccountLabel = args.accountDesc.empty() ? kDefaultAccountLabel : args.accountDesc;
    state.BalanceLabel = args.balanceDesc.empty() ? kDefaultBalanceLabel : args.balanceDesc;

    // dataPath is already absolute, so OpenDataFolder's own conversion leaves it unchanged.
    OpenDataFolder(dataPath);

    PaymentSettings& settings = Settings();
    std::string merchantIni = args.merchantIni;
    std::string practiceIni = args.practiceIni;
    // The suffixed names are stored, while the log line below prints the names as the caller gave
    // them.
    ApplyMerchantSuffix(args.merchantId, merchantIni, practiceIni);
    settings.MerchantIniName = merchantIni;
    settings.PracticeIniName = practiceIni;
    settings.MerchantId = static_cast<std::int32_t>(args.merchantId);

    OpenPaymentDatabase();
    ArchiveVitalLog();
    Log(
        FormatText("\tInitQN_TEKRA Params: \n\t\tp_strMerchantIniFile: \"%s\"\n\t\t"
                   "p_strPracticeIniFile: \"%s\"\n\t\tp_strDataPath: \"%s\"\n\t\tlMerchantId: "
                   "%lu\n\t\tp_strLogName: \"%s\"\n\t\tp_strAppName: \"%s\"\n\t\t"
                   "p_strAccountDesc: \"%s\"\n\t\tp_strBalanceDesc: \"%s\"\n\t\tp_OCXDir: "
                   "\"%s\"\n\t\tnReceiptOpt: %d\n\t\tp_strFeatName: \"%s\"\n",
                   args.merchantIni.c_str(), args.practiceIni.c_str(), args.dataPath.c_str(),
                   static_cast<unsigned long>(args.merchantId), args.logName.c_str(),
                   args.appName.c_str(), args.accountDesc.c_str(), args.balanceDesc.c_str(),
                   args.ocxDir.c_str(), args.receiptOption, args.featName.c_str()));
    // LoadSettings reports success as non-zero, and the export returns 1 only then.
    if (settings.LoadSettings(settings.PracticeIniName, settings.MerchantIniName,
                              settings.DataPath()) != 0) {
        return 1;
    }
    Log("***** ERROR - Could Not Load Settings: Init TEKRA *****\n");
    // A library whose settings did not load keeps no data file open and
    // hands out no id; the names stay, and the next export opens what it uses.
    CloseAllDBFiles();
    CloseSystemDataFile();
    // Clearing OpenFolder means the next OpenDataFolder closes nothing and records its folder
    // afresh.
    state.OpenFolder.clear();
    return 0;
}

// ---- ACH log archive -----------------------------------------------------------

void ArchiveAchTransLog() {
    ArchiveAchTransLogIn(platform::ProgramFolder());
}

void ArchiveAchTransLogIn(const std::string& folderIn) {
    std::string folder = folderIn;
    EnsureTrailingSeparator(folder);
    const std::string log = folder + "ACH_Trans.log";
    // Only a log larger than 0x100000 bytes (1 MiB) is archived; a smaller log is left alone.
    if (platform::FileSizeOf(log) <= 0x100000) return;
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    // The stamp is month, day and two-digit year (MMDDYY), each zero-padded to two digits, so one
    // archive name serves a whole day.
    const std::string stamp =
        FormatText("%02d%02d%02d", now.tm_mon + 1, now.tm_mday, now.tm_year % 100);
    const std::string archive = folder + "ACH_Trans" + stamp + ".log";
    // An archive of the same day is kept, never replaced; a log another
    // workstation holds open stays where it is.
    if (platform::RenameFileExclusive(log, archive) != platform::FileStatus::Ok) return;
    const std::string note = FormatText("Archived log file %s to %s %2.2d/%2.2d/%4.4d %2.2d%2.2d\n",
                                        log.c_str(), archive.c_str(), now.tm_mon + 1, now.tm_mday,
                                        now.tm_year + 1900, now.tm_hour, now.tm_min);
    // The note is appended to the renamed file; if that fails, only debug output says so.
    if (!platform::AppendToFile(archive, note)) {
        platform::OutputDebugString("QN_TEKRA: could not note the archive in " + archive + "\n");
    }
}

}  // namespace tekra
