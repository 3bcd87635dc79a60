/*
 * Loads libcurl and libssh on first use, each under its own once flag, and binds every function
 * named in the header's lists into a table of pointers looked up in the loaded library. A failed
 * load or a missing symbol marks the table unusable and stores one message, which every later call
 * returns. Test hooks may replace the file names, but only before a library's first use.
 */
#include "platform/network/netlibraries.h"

#include <mutex>

#include "platform/os/module.h"

namespace platform {

namespace {

std::mutex testFilesMutex;
std::string curlFileForTests;
std::string sshFileForTests;

// A non-empty test file wins over the soname; it is read under the lock because the setter may run
// on another thread.
std::string FileToLoad(const char* soname, const std::string& forTests) {
    std::lock_guard<std::mutex> lock(testFilesMutex);
    return forTests.empty() ? soname : forTests;
}

template <typename Table>
struct Loaded {
    Table table;
    bool usable = false;
    std::string error;
};

template <typename Slot>
void Bind(void* library, const char* symbol, Slot& slot, std::string& missing) {
    void* address = LibrarySymbol(library, symbol);
    // Only the first missing symbol is recorded, so the message names one function; every slot is
    // still written, null where the symbol is missing.
    if (address == nullptr && missing.empty()) missing = symbol;
    slot = reinterpret_cast<Slot>(address);
}

// Loads `file` and binds every slot of the table by `bindAll(library,
// table, missing)`; `missing` names the first function the library lacks.
template <typename Table, typename BindAll>
void Load(const std::string& file, Loaded<Table>& loaded, BindAll bindAll) {
    std::string why;
    void* library = LoadLibrary(file, why);
    if (library != nullptr) {
        std::string missing;
        bindAll(library, loaded.table, missing);
        // The table is usable only when every symbol was found.
        if (missing.empty()) {
            loaded.usable = true;
            return;
        }
        why = "it has no " + missing;
    }
    loaded.error = "could not load the network library " + file + ": " + why;
}

}  // namespace

const CurlLibrary* Curl(std::string& error) {
    static std::once_flag once;
    static Loaded<CurlLibrary> curl;
    // call_once makes concurrent first callers wait until loading ends, and a failed load is never
    // retried.
    std::call_once(once, [] {
        Load(FileToLoad(kCurlLibrary, curlFileForTests), curl,
             [](void* library, CurlLibrary& table, std::string& missing) {
#define TEKRA_CURL_BIND(name) Bind(library, "curl_" #name, table.name, missing);
                 TEKRA_CURL_FUNCTIONS(TEKRA_CURL_BIND)
#undef TEKRA_CURL_BIND
             });
        // Once for the process, before any handle is made; libcurl's own
        // set-up is safe to run beside other threads (7.84 and later).
        if (curl.usable) curl.table.global_init(CURL_GLOBAL_DEFAULT);
    });
    // `error` is written only on failure; on success the caller's string is left untouched.
    if (!curl.usable) error = curl.error;
    return curl.usable ? &curl.table : nullptr;
}

const SshLibrary* Ssh(std::string& error) {
    static std::once_flag once;
    static Loaded<SshLibrary> ssh;
    std::call_once(once, [] {
        Load(FileToLoad(kSshLibrary, sshFileForTests), ssh,
             [](void* library, SshLibrary& table, std::string& missing) {
#define TEKRA_SSH_BIND(name) Bind(library, #name, table.name, missing);
                 TEKRA_SSH_FUNCTIONS(TEKRA_SSH_BIND)
#undef TEKRA_SSH_BIND
             });
    });
    if (!ssh.usable) error = ssh.error;
    return ssh.usable ? &ssh.table : nullptr;
}

void SetNetworkLibrariesForTests(const std::string& curl, const std::string& ssh) {
    std::lock_guard<std::mutex> lock(testFilesMutex);
    curlFileForTests = curl;
    sshFileForTests = ssh;
}

}  // namespace platform
