/*
 * Answers user regional settings from an installable function, falling back to RegistryValue,
 * which gives no value; SystemRegionalValue gives none either.
 */
#include "platform/regional.h"

#include <mutex>

namespace platform {

namespace {

std::mutex g_mutex;
RegionalValueSource g_source;

std::optional<std::string> RegistryValue(const std::string&, const std::string&) {
    return std::nullopt;
}

}  // namespace

std::optional<std::string> UserRegionalValue(const std::string& subkey, const std::string& item) {
    RegionalValueSource source;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The source is copied under the lock and called outside it, so a source may itself call
        // SetRegionalValueSource without deadlocking.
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
