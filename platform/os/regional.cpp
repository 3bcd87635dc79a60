/*
 * Looks up the user's regional values from a replaceable source when one is set, and otherwise
 * from the registry store's International key; the system locale has none.
 */
#include "platform/os/regional.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/os/registry.h"

namespace platform {

namespace {

std::mutex g_mutex;
RegionalValueSource g_source;

constexpr char kInternationalKey[] = "Control Panel\\International";

// A string value up to its NUL, or a DWORD as decimal text.
std::optional<std::string> RegistryValue(const std::string& subkey, const std::string& item) {
    std::string path = kInternationalKey;
    if (!subkey.empty()) path += "\\" + subkey;
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (RegQueryValue(HKEY_CURRENT_USER, path, item, &type, &data) != RegStatus::Ok)
        return std::nullopt;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::string text(data.begin(), data.end());
        if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        return text;
    }
    if (type == REG_DWORD && data.size() == 4) {
        std::uint32_t value =
            data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        return std::to_string(value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> UserRegionalValue(const std::string& subkey, const std::string& item) {
    RegionalValueSource source;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The source is copied under the lock and called after the lock is released, so a source
        // may call SetRegionalValueSource without waiting on the lock itself.
        source = g_source;
    }
    return source ? source(subkey, item) : RegistryValue(subkey, item);
}

std::optional<std::string> SystemRegionalValue(const std::string&, const std::string&) {
    return std::nullopt;
}

void SetRegionalValueSource(RegionalValueSource source) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = std::move(source);
}

}  // namespace platform
