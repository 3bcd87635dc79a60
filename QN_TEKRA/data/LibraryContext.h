#pragma once
// The library-wide values that the host fills at initialisation and the data
// layer reads: where the transaction log goes and under which name, whether
// logging is off, and the two caption words of every message box.
//
// Process-wide and unguarded: written by the initialising exports and read by
// the one thread that calls the library at a time.
#include <functional>
#include <string>

namespace tekra {

constexpr const char kDefaultAppName[] = "Norvale";
constexpr const char kProductName[] = "Tollis";

struct LibraryContext {
    // The settings' data path: the transaction log and its archives live
    // there; empty means the process's current directory.
    std::string logFolder;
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
