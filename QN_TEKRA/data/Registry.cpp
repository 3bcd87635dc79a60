/*
 * Builds the host's registry key paths and wraps one key of one hive through the platform registry
 * calls. SetPath records a base path. Open joins it with a subkey, checks for that key or creates
 * it, and remembers the hive and the full path. QueryValue and SetValue then pass that hive and
 * path to the platform on every call, and Close only forgets them, since no platform handle is
 * held.
 */
#include "QN_TEKRA/data/Registry.h"

#include <cstring>
#include <vector>

namespace tekra {

namespace {
constexpr const char kHostRoot[] = "Software\\Brevant\\";
constexpr const char kHostProgram[] = "Halvix\\";
}  // namespace

std::string MakeHostRegistryKey(const std::string& subkey) {
    return std::string(kHostRoot) + kHostProgram + subkey;
}

void RegistryKey::SetPath(const std::string& text) {
    Close();
    path_ = text;
}

int RegistryKey::Open(const std::string& subkey, int create, platform::Hive root) {
    Close();
    // Close comes first, so an Open that fails leaves the key closed rather than still on its old
    // path.
    const std::string full = path_ + "\\" + subkey;
    if (!platform::RegKeyExists(root, full)) {
        if (create == 0 || platform::RegCreateKey(root, full) != platform::RegStatus::Ok) {
            return 0;
        }
    }
    open_ = true;
    hive_ = root;
    openPath_ = full;
    return 1;
}

int RegistryKey::QueryValue(const std::string& name, void* buffer, std::uint32_t* size) {
    if (!open_ || size == nullptr) return 0;
    std::vector<unsigned char> data;
    if (platform::RegQueryValue(hive_, openPath_, name, nullptr, &data) !=
        platform::RegStatus::Ok) {
        return 0;
    }
    // A 10-byte value with *size 4 sets *size to 10 and returns 0, and so does a null buffer for a
    // non-empty value.
    if (data.size() > *size || (buffer == nullptr && !data.empty())) {
        *size = static_cast<std::uint32_t>(data.size());
        return 0;
    }
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    *size = static_cast<std::uint32_t>(data.size());
    return 1;
}

int RegistryKey::SetValue(const std::string& name, std::uint32_t type, const void* data,
                          std::uint32_t size) {
    if (!open_) return 0;
    return platform::RegSetValue(hive_, openPath_, name, type, data, size) ==
                   platform::RegStatus::Ok
               ? 1
               : 0;
}

int RegistryKey::Close() {
    if (!open_) return 0;
    open_ = false;
    openPath_.clear();
    return 1;
}

}  // namespace tekra
