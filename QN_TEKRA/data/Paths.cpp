/*
 * Keeps the data layer's folder names in the shared library context and builds file paths from
 * them. The Make...Path routines pass one folder to JoinPath, which falls back to the platform
 * temporary path for an empty or relative folder. Temporary-name failures and refused deletes are
 * reported through ActiveFileReports.
 */
#include "QN_TEKRA/data/Paths.h"

#include <utility>

#include "QN_TEKRA/data/FileReports.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/String.h"
#include "QN_TEKRA/data/Text.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tekra {

namespace {

// Every folder routine goes through this reference, so a Set call is seen by all later Get and
// Make calls.
FolderSettings& Folders() {
    return Context().folders;
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && path[0] == kPathSeparator;
}

}  // namespace

void EnsureTrailingSeparator(std::string& folder) {
    // An empty folder becomes "/" and "data" becomes "data/"; "data/" is left as it is.
    if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
}

std::string GetProgramDir() {
    return Folders().program;
}
std::string GetDataDir() {
    return Folders().data;
}
std::string GetTempDir() {
    return Folders().temp;
}
std::string GetTemplateBaseDir() {
    return Folders().templateBase;
}
void SetProgramDir(const std::string& folder) {
    Folders().program = folder;
}
void SetDataDir(const std::string& folder) {
    Folders().data = folder;
}
void SetTempDir(const std::string& folder) {
    Folders().temp = folder;
}

std::string MakeProgramPath(const std::string& name) {
    return JoinPath(Folders().program, name);
}
std::string MakeDataPath(const std::string& name) {
    return JoinPath(Folders().data, name);
}
std::string MakeTempPath(const std::string& name) {
    return JoinPath(Folders().temp, name);
}
std::string MakeGraphicsPath(const std::string& name) {
    return JoinPath(Folders().graphics, name);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string temp = platform::TempPath();
    EnsureTrailingSeparator(temp);
    // Trimming comes before the separator is added, so "/data  " becomes "/data/" rather than
    // "/data  /".
    std::string base = TrimmedRight(folder.empty() ? temp : folder, kWhiteSpace);
    EnsureTrailingSeparator(base);
    std::string result = base + name;
    // The folder part of an absolute result is at least the root.
    if (IsAbsolute(result) && !name.empty()) return result;
    // With temp "/tmp/", folder "work" and name "x" give the relative "work/x", so the result is
    // "/tmp/work/x"; an empty name also always takes this branch.
    return temp + base + name;
}

std::string MakeUniqueFileName(const std::string& prefix, const std::string& suffix) {
    // An empty prefix adds no underscore: prefix "rpt" with suffix ".txt" gives "rpt_" + UUID +
    // ".txt".
    std::string name = prefix.empty() ? std::string() : prefix + "_";
    return name + platform::NewUuidText() + suffix;
}

std::string MakeTempFileName(const std::string& folder) {
    std::string where = folder.empty() ? platform::TempPath() : folder;
    std::string name = platform::CreateUniqueFile(where, "HXWIN");
    // The report is made here, so callers only test for the empty result.
    if (name.empty()) ActiveFileReports().TempNameError();
    return name;
}

bool MakeTempFileNameInto(std::string& out, const std::string& folder) {
    out = MakeTempFileName(folder);
    return !out.empty();
}

int FileAccessible(const std::string& path, int openType) {
    // Open type -> the runtime's access mode (4 read, 6 read/write, 2 write);
    // any other type tests existence (0).
    static const std::pair<int, int> kModes[] = {{1, 4}, {3, 6}, {7, 6}, {6, 2}};
    int mode = 0;
    for (const auto& [type, accessMode] : kModes) {
        // Each open type appears once in the table, so at most one entry sets the mode: type 7
        // gives 6, and type 8 keeps 0.
        if (type == openType) mode = accessMode;
    }
    return platform::PathAccessible(platform::AbsolutePath(path), mode) ? 1 : 0;
}

int RemoveFile(const std::string& path) {
    int error = 0;
    platform::FileStatus status = platform::DeleteFileExclusive(path, &error);
    switch (status) {
        case platform::FileStatus::Ok:
        // A file that is already gone counts as removed, so deleting it twice returns 0 both
        // times.
        case platform::FileStatus::NotFound:
            return 0;
        case platform::FileStatus::SharingViolation:
        case platform::FileStatus::AccessDenied:
            ActiveFileReports().FileError(error, path, platform::SystemErrorText(error));
            return -1;
        default:
            return -1;
    }
}

}  // namespace tekra
