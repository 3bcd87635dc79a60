/*
 * Wraps POSIX file-system calls for the data layer: folder tests and resolution, access checks,
 * exclusive file creation, UUID text and the environment settings that name folders. No function
 * keeps state between calls. The walk below a root opens each component relative to the one
 * before, without following links.
 */
#include "platform/os/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/os/file.h"

namespace platform {

std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.string();
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ResolvedFolderPath(const std::string& path) {
    if (path.empty()) return std::string();
    // With a null buffer realpath allocates the result with malloc, which is why std::free
    // follows.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::string();
    std::string text(resolved);
    std::free(resolved);
    return text;
}

std::uint64_t FolderNumber(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_ino);
}

bool PathAccessible(const std::string& path, int mode) {
    // Only bits 2 and 4 of `mode` are read: 6 asks for R_OK | W_OK, 0 asks only for existence, and
    // other bits are ignored.
    int how = F_OK;
    if (mode & 2) how |= W_OK;
    if (mode & 4) how |= R_OK;
    return ::access(path.c_str(), how) == 0;
}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             int* systemError) {
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp rewrites the six X in `name` in place, so the returned path is read from the buffer
    // afterwards; the descriptor is closed and the empty file stays.
    int fd = ::mkstemp(name.data());  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) {
        if (systemError) *systemError = errno;
        return std::string();
    }
    ::close(fd);
    return std::string(name.data());
}

bool CreatePrivateFile(const std::string& path, int* systemError) {
    // With O_CREAT, O_EXCL makes an existing name, a link at it included, fail with EEXIST, so
    // success means the file is new and was made here with 0600.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (systemError) *systemError = errno;
        return false;
    }
    ::close(fd);
    return true;
}

std::string NewUuidText() {
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

std::string UserAppDataFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
        return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.config";
    }
    return std::string();
}

std::string CommonAppDataFolder() {
    const char* root = std::getenv(kCommonAppDataSetting);
    return root != nullptr ? std::string(root) : std::string();
}

bool CreateFolderPath(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    // The search starts at 1 so the leading '/' of an absolute path is not made as an empty name:
    // "/a/b" makes "/a" and then "/a/b", and EEXIST on either is passed over.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string partial = at == std::string::npos ? path : path.substr(0, at);
        if (!partial.empty() && ::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
        if (at == std::string::npos) break;
    }
    // mkdir's EEXIST also covers a file of that name, so this final check is what reports a file
    // in the way.
    return FolderExists(path);
}

namespace {

// Walks the components of `path` below `root`, each opened below the one
// before without following a link; makes the missing ones when `make`.
FileStatus WalkFolderBelow(const std::string& root, const std::string& path, bool make,
                           unsigned mode) {
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Trailing '/' are dropped except from "/" itself, and `path` must then start with the root
    // and go on with '/'. For example, root "/data/" and path "/data/a//b" give base "/data" and
    // parts "a", "b", while "/database" is refused as not below it.
    if (base.empty() || path.compare(0, base.size(), base) != 0 ||
        (path.size() > base.size() && path[base.size()] != '/' && base != "/"))
        return FileStatus::NotFound;
    std::vector<std::string> parts;
    for (std::size_t at = base.size(); at < path.size();) {
        while (at < path.size() && path[at] == '/') ++at;
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end;
    }
    // Refusing "." and ".." keeps every step strictly below the folder before it.
    for (const std::string& part : parts)
        if (part == "." || part == "..") return FileStatus::NotFound;
    // The root is opened with links followed; only the components below it are held to O_NOFOLLOW.
    // A path equal to the root has no parts and is Ok when the root opens.
    int folder = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno == ENOENT ? FileStatus::NotFound : FileStatus::Failed;
    for (const std::string& part : parts) {
        // EEXIST is passed over here: whatever holds the name, the O_NOFOLLOW | O_DIRECTORY open
        // below decides whether it is a real folder.
        if (make && ::mkdirat(folder, part.c_str(), mode) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(folder);
            errno = error;
            return FileStatus::Failed;
        }
        const int next =
            ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before close, which may change it, so callers see the error of openat.
        const int error = errno;
        ::close(folder);
        if (next < 0) {
            errno = error;
            if (error == ENOENT) return FileStatus::NotFound;
            // A link (ELOOP with O_NOFOLLOW) or anything but a folder.
            return error == ELOOP || error == ENOTDIR ? FileStatus::AccessDenied
                                                      : FileStatus::Failed;
        }
        struct stat info {};
        if (::fstat(next, &info) != 0 || !S_ISDIR(info.st_mode)) {
            ::close(next);
            return FileStatus::AccessDenied;
        }
        folder = next;
    }
    ::close(folder);
    return FileStatus::Ok;
}

}  // namespace

FileStatus MakeFolderBelow(const std::string& root, const std::string& path, unsigned mode) {
    return WalkFolderBelow(root, path, true, mode);
}

FileStatus CheckFolderBelow(const std::string& root, const std::string& path) {
    return WalkFolderBelow(root, path, false, 0);
}

bool RemoveEmptyFolder(const std::string& path) {
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

bool CopyFileIfMissing(const std::string& from, const std::string& to, unsigned mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // The copy gets its name only when it is whole: another process never
    // reads half a file, and a failed copy leaves nothing behind.
    File out;
    if (out.OpenUnpublished(to, Access::Write, ShareMode::Exclusive(), mode) != FileStatus::Ok) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[8192];
    // `at` is the offset of the next write and is advanced by each read's size; EINTR repeats the
    // read, and any other error stops the copy.
    for (std::uint64_t at = 0;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (out.WriteAt(at, buffer, static_cast<std::size_t>(got)) != FileStatus::Ok) {
            ok = false;
            break;
        }
        at += static_cast<std::uint64_t>(got);
    }
    ::close(in);
    // Publish runs only when every write succeeded; Close runs either way, and its failure also
    // makes the copy fail.
    ok = ok && out.Publish() == FileStatus::Ok;
    if (out.Close() != 0) ok = false;
    return ok;
}

std::string FindExistingFileNoCase(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) == 0) return path;
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return path;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return path;
    std::string found = path;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            // A bare name is searched in "." but comes back bare: "DATA.INI" with "data.ini"
            // present gives "data.ini".
            found = (slash == std::string::npos ? std::string() : folder) + entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string RemoteChannelEndpoint() {
    const char* endpoint = std::getenv(kRemoteChannelSetting);
    return endpoint != nullptr ? std::string(endpoint) : std::string();
}

}  // namespace platform
