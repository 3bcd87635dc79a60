/*
 * Wraps POSIX calls for the temporary folder, access tests, exclusive file creation and UUID text;
 * each created file is closed at once and only its name is returned.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathAccessible(const std::string& path, int mode) {
    int how = F_OK;
    // Maps the runtime's mode bits to access(): 6 sets both W_OK and R_OK, 0 tests existence only.
    if (mode & 2) how |= W_OK;
    if (mode & 4) how |= R_OK;
    return ::access(path.c_str(), how) == 0;
}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             int* systemError) {
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += prefix + "XXXXXX";
    // mkstemp overwrites the XXXXXX in place, so the pattern is copied into a writable
    // NUL-terminated buffer; an empty folder gives a name relative to the working directory.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) {
        if (systemError) *systemError = errno;
        return std::string();
    }
    ::close(fd);
    return std::string(name.data());
}

bool CreatePrivateFile(const std::string& path, int* systemError) {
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
    // 36 characters of text plus the NUL that uuid_unparse_lower writes.
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

}  // namespace platform
