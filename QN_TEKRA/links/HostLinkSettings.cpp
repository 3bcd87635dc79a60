#include "QN_TEKRA/links/HostLinkSettings.h"

#include <mutex>

namespace tekra {
namespace {
std::mutex providerMutex;
HostLinkSettingsProvider& Provider() {
    static HostLinkSettingsProvider provider;
    return provider;
}
}  // namespace

void SetHostLinkSettingsProvider(HostLinkSettingsProvider provider) {
    std::lock_guard<std::mutex> lock(providerMutex);
    Provider() = std::move(provider);
}

HostLinkSettings CurrentHostLinkSettings() {
    HostLinkSettingsProvider provider;
    {
        std::lock_guard<std::mutex> lock(providerMutex);
        provider = Provider();
    }
    return provider ? provider() : HostLinkSettings{};
}

}  // namespace tekra
