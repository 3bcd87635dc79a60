#pragma once
// The data layer's process-wide state, in one place: what the host fills at
// initialisation (folders, where the transaction log goes and under which
// name, whether logging is off, the caption words of every message box), the
// office settings, the lock retries and the last ISAM error. The frame's
// initialisation (and its re-initialisation on another data path) sets it;
// `Reset` brings every value back to its load-time default.
//
// Process-wide and unguarded: written by the initialising exports and read by
// the one thread that calls the library at a time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tekra {

class DBFile;

constexpr const char kDefaultAppName[] = "Norvale";
constexpr const char kProductName[] = "Tollis";

// Tries of the transaction log's open and the pause between them.
struct VitalLogSettings {
    int openTries = 50;
    int openPauseMs = 20;
};

// The logon of a server session. Never logged or shown. The library itself
// starts no server session.
struct EngineLogon {
    std::string userId = "TEKRA";
    std::string password = "VOLTR";
};

// The folders of the folder step (Paths.h).
struct FolderSettings {
    std::string program;
    std::string data;
    std::string temp;
    std::string graphics;
    std::string templateBase;
};

struct LibraryContext {
    // Every value back to its default. What the library's load wired up
    // stays: the log writer's hook and the registered ZIP file.
    void Reset();

    FolderSettings folders;
    // The error log's file (ErrorLog.h); empty: nothing is logged.
    std::string errorLogPath;
    // The process's last ISAM error (EngineCalls.h).
    std::int16_t lastIsamError = 0;
    // Attempts of the next record lock and the pause after each failed one
    // (RecordLocks.h).
    std::int16_t lockRetries = 3;
    std::chrono::milliseconds lockRetryPause{100};
    // How long the open of a data or index file waits, quietly, while
    // another process makes the file or holds it unshared, and the pause
    // between its tries (DBManager.h).
    std::chrono::milliseconds heldFileWait{5000};
    std::chrono::milliseconds heldFilePause{50};
    // How long an open waits for another workstation's check of a file left
    // open by a workstation that stopped (DBManager.h): a guard, far longer
    // than a check of the largest file takes.
    std::chrono::milliseconds recoveryWait{600000};
    // Office settings (NumberVars.h).
    std::uint16_t currentOffice = 0;
    std::uint16_t groupIndexSetting = 0;
    std::uint16_t multiOfficeMode = 0;
    // True while record constructors must not open their files (RecordServices.h).
    bool suppressAutoOpen = false;
    VitalLogSettings vitalLogRetry;
    EngineLogon engineLogon;
    // The registered ZIP file (Zip.h); null until the load registers it.
    DBFile* zipFile = nullptr;

    // The settings' logging-off flag: 1 means nothing is written to the log.
    unsigned char suppressLog = 0;
    // The name every log line carries after the time.
    std::string logUserName;
    // First caption word (empty reads as "Norvale") and second ("Tollis").
    std::string appName;
    std::string productName;
    // Full paths of "TEKRA.msg" and "TEKRA_syserr.msg" in the data folder.
    std::string messageFilePath;
    std::string sysErrMessageFilePath;
    // Writes one text to the transaction log; set by the log writer. Null:
    // the start-up lines go nowhere.
    std::function<void(const std::string&)> vitalLog;
};

LibraryContext& Context();
// The whole process-wide state of the data layer back to its start: the
// context's values (`Reset`), the list of held record locks and the ZIP cache.
void ResetContext();

// The caption words as the initialising export stores them: `appName`, or
// "Norvale" when it is empty, and "Tollis".
void SetCaptionWords(const std::string& appName);
// The first and second caption words, with the defaults when unset.
std::string AppName();
std::string ProductName();
// "%s %s" of the two words: "Norvale Tollis" by default.
std::string CaptionText();

// The start-up step for folders, given the host's data path: the program and
// data folders become the data path; the temporary folder becomes the
// platform's temporary path when it exists, else the data path; the line
// "\nProgram Dir: %s\nTemp Dir: %s\nData Dir: %s\n" goes to the log; the two
// message-file paths are set in the data folder. No result.
void InitDirectories(const std::string& dataPath);

}  // namespace tekra
