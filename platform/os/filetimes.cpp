/*
 * Thin wrappers over POSIX and Linux calls: a file's birth or modification time, setting its
 * access and modification times, listing a folder's regular files, and errno message text. None of
 * them keeps state.
 */
#include "platform/os/filetimes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>

namespace platform {

std::time_t FileCreationTime(const std::string& path) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return -1;
    // The mask tells which fields the file system filled, and birth time may be absent even when
    // it was requested.
    if ((info.stx_mask & STATX_BTIME) != 0) return static_cast<std::time_t>(info.stx_btime.tv_sec);
    if ((info.stx_mask & STATX_MTIME) != 0) return static_cast<std::time_t>(info.stx_mtime.tv_sec);
    return -1;
}

bool SetFileModificationTime(const std::string& path, std::time_t when) {
    // Index 0 is access and index 1 is modification; the microseconds stay zero, so both times
    // fall on the whole second.
    struct timeval times[2] = {};
    times[0].tv_sec = when;
    times[1].tv_sec = when;
    return utimes(path.c_str(), times) == 0;
}

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    const std::string where = folder.empty() ? "." : folder;
    DIR* dir = opendir(where.c_str());
    if (dir == nullptr) return names;
    while (const struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // The name is resolved relative to the open directory and symbolic links are followed, so
        // a link to a regular file is listed.
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool KnownSystemErrorText(int code, std::string* text) {
    // strerrorname_np answers null for a value that is no errno code, where
    // strerror_r would make up "Unknown error N".
    if (code <= 0 || strerrorname_np(code) == nullptr) return false;
    char buffer[256];
    const char* message = strerror_r(code, buffer, sizeof buffer);  // GNU form
    if (message == nullptr) return false;
    *text = message;
    return true;
}

}  // namespace platform
