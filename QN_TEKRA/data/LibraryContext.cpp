/*
 * Holds the data layer's single context object, created on first use, along with the helpers that
 * reset it, supply the caption words with their defaults and set the folders at start-up.
 */
#include "QN_TEKRA/data/LibraryContext.h"

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/data/String.h"
#include "QN_TEKRA/data/Zip.h"
#include "platform/os/paths.h"

namespace tekra {

LibraryContext& Context() {
    // Never freed, so no destructor runs for it when the process ends.
    static LibraryContext* context = new LibraryContext;  // lives to process end
    return *context;
}

void LibraryContext::Reset() {
    // A default-built context takes over only the log hook and the ZIP file pointer before it
    // replaces this one.
    LibraryContext fresh;
    fresh.vitalLog = std::move(vitalLog);
    fresh.zipFile = zipFile;
    *this = std::move(fresh);
}

void ResetContext() {
    Context().Reset();
    RecordLocks().Clear();
    ZipCache().Clear();
}

void SetCaptionWords(const std::string& appName) {
    Context().appName = appName.empty() ? kDefaultAppName : appName;
    Context().productName = kProductName;
}

std::string AppName() {
    return Context().appName.empty() ? kDefaultAppName : Context().appName;
}

std::string ProductName() {
    return Context().productName.empty() ? kProductName : Context().productName;
}

std::string CaptionText() {
    return AppName() + " " + ProductName();
}

void InitDirectories(const std::string& dataPath) {
    const std::string temp = platform::TempPath();
    SetDataDir(dataPath);
    SetProgramDir(dataPath);
    // The temporary folder falls back to the data path when the platform gives none or the folder
    // does not exist.
    const std::string chosen = !temp.empty() && platform::FolderExists(temp) ? temp : dataPath;
    SetTempDir(chosen);
    if (Context().vitalLog) {
        String line;
        line.Format("\nProgram Dir: %s\nTemp Dir: %s\nData Dir: %s\n", dataPath.c_str(),
                    chosen.c_str(), dataPath.c_str());
        Context().vitalLog(line.ToStd());
    }
    Context().messageFilePath = MakeDataPath("TEKRA.msg");
    Context().sysErrMessageFilePath = MakeDataPath("TEKRA_syserr.msg");
}

}  // namespace tekra
