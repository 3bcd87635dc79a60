/*
 * Finds folders on disk for the running code and wraps the dynamic loader. LibraryFolder asks
 * dladdr which module holds an address, and ProgramFolder reads the /proc/self/exe link; both cut
 * the path after its last '/' through FolderOf. A folder set for tests is kept under a mutex and
 * is answered before the executable's own.
 */
#include "platform/os/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>

namespace platform {
namespace {
// Keeps the trailing '/': "/opt/app/lib/x.so" gives "/opt/app/lib/", and a name with no '/' gives
// an empty folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
}  // namespace

std::string LibraryFolder(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
    char resolved[PATH_MAX];
    // realpath resolves links, so a library loaded through a link reports the folder of its real
    // file; when that fails, the name dladdr gave is cut instead.
    if (::realpath(info.dli_fname, resolved) == nullptr) return FolderOf(info.dli_fname);
    return FolderOf(resolved);
}

namespace {
std::mutex programFolderLock;
std::string programFolderForTests;
}  // namespace

void SetProgramFolderForTests(const std::string& folder) {
    std::lock_guard<std::mutex> hold(programFolderLock);
    programFolderForTests = folder;
    if (!folder.empty() && folder.back() != '/') programFolderForTests += '/';
}

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> hold(programFolderLock);
        if (!programFolderForTests.empty()) return programFolderForTests;
    }
    char buffer[PATH_MAX];
    const ssize_t got = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (got <= 0) return std::string();
    return FolderOf(std::string(buffer, static_cast<std::size_t>(got)));
}

std::string ProgramFileName() {
    char buffer[PATH_MAX];
    const ssize_t got = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (got <= 0) return std::string();
    const std::string path(buffer, static_cast<std::size_t>(got));
    return path.substr(path.find_last_of('/') + 1);
}

void* LoadLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW binds every symbol at load, so an unresolved one fails here rather than at its
    // first call; RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        error = text != nullptr ? text : "cannot load";
    }
    return handle;
}

void* LibrarySymbol(void* library, const std::string& name) {
    return library == nullptr ? nullptr : ::dlsym(library, name.c_str());
}

bool FreeLibrary(void* library, std::string& error) {
    if (library == nullptr) return true;
    if (::dlclose(library) != 0) {
        const char* text = ::dlerror();
        error = text != nullptr ? text : "cannot unload";
        return false;
    }
    return true;
}

}  // namespace platform
