#include "QN_TEKRA/data/VitalLog.h"

#include <cstdio>
#include <vector>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/TimeOfDay.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/filetimes.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"

namespace tekra {

namespace {

// The registry store's refusals (a folder of another user, a link planted
// in it) are lines of this log.
void LogRegistryRefusal(const char* line) {
    WriteVitalLog(std::string(line) + "\n");
}

[[maybe_unused]] const bool registrySinkInstalled =
    (platform::SetRegistryLogSink(&LogRegistryRefusal), true);

}  // namespace

namespace {

constexpr std::size_t kComputerNameLength = 15;
constexpr std::size_t kCopyBlock = 64 * 1024;
// The logs are read by the practice's staff only: no access for others.
constexpr unsigned kLogFileMode = 0640;

// "MM/DD/YYYY hh:mmX": the stamp that starts every line and header.
std::string DateTimeStamp() {
    return SYSDATE::Today().Format(2).ToStd() + " " + Time::Now().Format(0).ToStd();
}

// The header of a log made at `stamp`.
std::string HeaderText(const std::string& stamp) {
    return "Log file created on " + platform::ComputerName(kComputerNameLength) + " " + stamp;
}

std::string NamedLogHeaderText(const std::string& stamp) {
    return HeaderText(stamp) + "\n";
}

std::string ReplaceLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The line of `text` written at `stamp`.
std::string VitalLine(const std::string& stamp, const std::string& text) {
    const std::string head = stamp + "\t" + Context().logUserName + " - ";
    if (text.find('\n') == std::string::npos) return head + text + "\r\n";
    return head + ReplaceLineFeeds(text);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;  // the current directory
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path = folder;
    EnsureTrailingSeparator(path);
    path += name;
    return path;
}

// Opens `path` unshared for `access`, creating it when missing, never
// through a link planted at its name, and brings a looser mode down to the
// logs' own; waits for another writer's open within the retry settings.
// `created` tells whether this open made the file.
platform::FileStatus OpenUnshared(platform::File& file, const std::string& path,
                                  platform::Access access, bool* created) {
    const VitalLogSettings& retry = VitalLogRetry();
    platform::FileStatus status = platform::FileStatus::Failed;
    for (int attempt = 0; attempt < retry.openTries; ++attempt) {
        if (attempt > 0) platform::ActiveClock().SleepMs(retry.openPauseMs);
        status = platform::OpenForAppendNoFollow(
            file, path, access, platform::ShareMode::Exclusive(), kLogFileMode, created);
        if (status == platform::FileStatus::Exists) continue;  // another writer made it
        if (status != platform::FileStatus::SharingViolation) break;
    }
    return status;
}

using LogHeader = std::string (*)(const std::string& stamp);

// Opens the file, writes the header of `stamp` when the open created it,
// then `line` at the end. 1 when all of it was written. A log is made
// seldom and written to at every field of a message: the header is only
// made for a new file.
int AppendEntry(const std::string& path, platform::Access access, LogHeader header,
                const std::string& stamp, const std::string& line) {
    platform::File file;
    bool created = false;
    if (OpenUnshared(file, path, access, &created) != platform::FileStatus::Ok) return 0;
    const std::string made = created ? header(stamp) + line : std::string();
    const std::string& bytes = created ? made : line;
    const std::int64_t end = file.Size();
    int result = 0;
    if (end >= 0 && file.WriteAt(static_cast<std::uint64_t>(end), bytes.data(), bytes.size()) ==
                        platform::FileStatus::Ok) {
        result = 1;
    }
    file.Close();
    return result;
}

std::string ArchiveNote(const std::string& logPath, const std::string& archivePath,
                        const std::tm& now) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%2.2d/%2.2d/%4.4d %2.2d%2.2d\n", now.tm_mon + 1,
                  now.tm_mday, now.tm_year + 1900, now.tm_hour, now.tm_min);
    return "Archived log file " + logPath + " to " + archivePath + " " + stamp;
}

// Writes the note and then every byte of `log` into a new `archivePath`
// (replacing a file of that name, never writing through a link there). False, with the partial
// archive removed, when any step fails.
bool CopyToArchive(platform::File& log, std::int64_t size, const std::string& archivePath,
                   const std::string& note) {
    platform::File archive;
    platform::RemoveFile(archivePath);
    if (archive.Open(archivePath, platform::Access::Write, platform::ShareMode::DenyWrite(),
                     platform::Disposition::CreateNew, kLogFileMode) != platform::FileStatus::Ok) {
        return false;
    }
    bool ok = archive.WriteAt(0, note.data(), note.size()) == platform::FileStatus::Ok;
    std::vector<char> block(kCopyBlock);
    for (std::int64_t done = 0; ok && done < size;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(size - done, kCopyBlock));
        std::size_t got = 0;
        ok = log.ReadAt(static_cast<std::uint64_t>(done), block.data(), want, &got) ==
                 platform::FileStatus::Ok &&
             archive.WriteAt(note.size() + static_cast<std::uint64_t>(done), block.data(), got) ==
                 platform::FileStatus::Ok;
        done += static_cast<std::int64_t>(got);
    }
    ok = archive.Flush() == platform::FileStatus::Ok && ok;
    ok = archive.Close() == 0 && ok;
    if (!ok) platform::RemoveFile(archivePath);
    return ok;
}

std::time_t TodayMidnight() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    return platform::MakeLocalTime(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, 0, 0, 0);
}

// The log writer takes the start-up lines of the folder step from load on.
[[maybe_unused]] const bool kHookInstalled = (InstallVitalLogHook(), true);

}  // namespace

VitalLogSettings& VitalLogRetry() {
    return Context().vitalLogRetry;
}

std::string VitalLogPath() {
    return InFolder(Context().folders.data, kVitalLogName);
}

int WriteVitalLog(const std::string& text) {
    if (Context().suppressLog == 1) return 0;
    const std::string stamp = DateTimeStamp();
    return AppendEntry(VitalLogPath(), platform::Access::ReadWrite, HeaderText, stamp,
                       VitalLine(stamp, text));
}

int WriteVitalLogIn(const std::string& folder, const std::string& text) {
    if (Context().suppressLog == 1) return 0;
    const std::string stamp = DateTimeStamp();
    return AppendEntry(InFolder(folder, kVitalLogName), platform::Access::ReadWrite, HeaderText,
                       stamp, VitalLine(stamp, text));
}

int WriteNamedLog(const std::string& text, const std::string& fileName) {
    if (Context().suppressLog == 1) return 0;
    const std::string stamp = DateTimeStamp();
    const std::string line = stamp + "\t" + Context().logUserName + " - " + text;
    return AppendEntry(InFolder(platform::CurrentDirectory(), fileName), platform::Access::Write,
                       NamedLogHeaderText, stamp, line);
}

int WriteKeptLine(const std::string& folder, const std::string& fileName, const std::string& text) {
    platform::File file;
    bool created = false;
    if (OpenUnshared(file, InFolder(folder, fileName), platform::Access::ReadWrite, &created) !=
        platform::FileStatus::Ok)
        return 0;
    const std::string stamp = DateTimeStamp();
    const std::string bytes =
        created ? HeaderText(stamp) + VitalLine(stamp, text) : VitalLine(stamp, text);
    const std::int64_t end = file.Size();
    bool ok = end >= 0 && file.WriteAt(static_cast<std::uint64_t>(end), bytes.data(),
                                       bytes.size()) == platform::FileStatus::Ok;
    ok = ok && file.Flush() == platform::FileStatus::Ok;
    ok = file.Close() == 0 && ok;
    return ok ? 1 : 0;
}

void ArchiveVitalLog() {
    const std::string logPath = VitalLogPath();
    const std::string prefix = InFolder(GetDataDir(), kVitalArchivePrefix);
    // Held unshared from the size test to the deletion, so that no line
    // written meanwhile is copied half or lost with the old log.
    platform::File log;
    bool created = false;
    if (!platform::FileExists(logPath) || OpenUnshared(log, logPath, platform::Access::ReadWrite,
                                                       &created) != platform::FileStatus::Ok) {
        return;
    }
    const std::int64_t size = log.Size();
    if (created || size <= kVitalLogArchiveSize) {
        log.Close();
        if (created) platform::RemoveFile(logPath);  // it vanished between test and open
        return;
    }
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    char clock[16];
    std::snprintf(clock, sizeof clock, "%2.2d%2.2d", now.tm_hour, now.tm_min);
    const std::string archivePath = prefix + SYSDATE::Today().Format(1).ToStd() + clock + ".log";
    PurgeOldVitalLogs(prefix);
    if (CopyToArchive(log, size, archivePath, ArchiveNote(logPath, archivePath, now))) {
        platform::RemoveFile(logPath);
    }
    log.Close();
}

bool VitalArchiveExpired(std::time_t created, std::time_t todayMidnight) {
    return created >= 0 && todayMidnight - created > kVitalArchiveMaxAge;
}

void PurgeOldVitalLogs(const std::string& prefix) {
    const std::size_t slash = prefix.rfind(kPathSeparator);
    const std::string folder = slash == std::string::npos ? "" : prefix.substr(0, slash + 1);
    const std::string stem = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    const std::time_t midnight = TodayMidnight();
    for (const std::string& name : platform::ListFiles(folder)) {
        if (name.size() < stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - 4, 4, ".log") != 0) {
            continue;
        }
        const std::string path = folder + name;
        if (VitalArchiveExpired(platform::FileCreationTime(path), midnight)) {
            platform::RemoveFile(path);
        }
    }
}

void LogSystemError(int code) {
    std::string text;
    if (platform::KnownSystemErrorText(code, &text)) WriteVitalLog(text);
}

void InstallVitalLogHook() {
    Context().vitalLog = [](const std::string& text) { WriteVitalLog(text); };
}

}  // namespace tekra
