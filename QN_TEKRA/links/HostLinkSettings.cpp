/*
 * Builds the processor links' settings from a PaymentSettings, or from an installed provider when
 * one is set. The provider lives in a function-local static guarded by providerMutex. The two
 * lookup functions copy the provider under the lock and call it only after the lock is released,
 * so a provider can itself install or clear a provider without deadlocking on the non-recursive
 * mutex. With no provider, MerchantLinkSettings reads the settings it is given and
 * CurrentHostLinkSettings reads the process-wide Settings().
 */
#include "QN_TEKRA/links/HostLinkSettings.h"

#include <mutex>

#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {
namespace {
std::mutex providerMutex;
HostLinkSettingsProvider& Provider() {
    static HostLinkSettingsProvider provider;
    return provider;
}
}  // namespace

HostLinkSettings HostLinkSettingsFrom(const PaymentSettings& payment) {
    HostLinkSettings settings;
    settings.dialPrefix = payment.Workstation.DialPrefix.ToStd();
    settings.dialPostfix = payment.Workstation.DialPostfix.ToStd();
    settings.modemInitString = payment.Workstation.ModemInit.ToStd();
    settings.modemInitPort = static_cast<int>(payment.Workstation.ModemInitPort.Value());
    settings.onlineEnabled = payment.Workstation.OnlineEnabled.Value();
    // Only country mode 1 selects the Canadian gateway; any other value leaves canada false.
    settings.canada = payment.GetCountryMode() == 1;
    std::string host = payment.Merchant.GatewayHost.ToStd();
    std::string path = payment.Merchant.GatewayPath.ToStd();
    // Both gateways share the one merchant host and differ only in their paths; a blank merchant
    // path falls back to each country's own default path.
    settings.visaNetHost = settings.canadaHost = host;
    settings.visaNetPath = path.empty() ? kUsGatewayPath : path;
    settings.canadaPath = path.empty() ? kCanadianGatewayPath : path;
    settings.onlineUser = payment.Merchant.OnlineUser.ToStd();
    settings.onlinePassword = payment.Merchant.OnlinePassword.ToStd();
    settings.recordLog = payment.Practice.RecordLog.Value();
    return settings;
}

HostLinkSettings MerchantLinkSettings(const PaymentSettings& merchant) {
    HostLinkSettingsProvider provider;
    {
        std::lock_guard<std::mutex> lock(providerMutex);
        provider = Provider();
    }
    return provider ? provider() : HostLinkSettingsFrom(merchant);
}

void SetHostLinkSettingsProvider(HostLinkSettingsProvider provider) {
    std::lock_guard<std::mutex> lock(providerMutex);
    Provider() = std::move(provider);
}

bool HostLinkSettingsProviderInstalled() {
    std::lock_guard<std::mutex> lock(providerMutex);
    return static_cast<bool>(Provider());
}

HostLinkSettings CurrentHostLinkSettings() {
    HostLinkSettingsProvider provider;
    {
        std::lock_guard<std::mutex> lock(providerMutex);
        provider = Provider();
    }
    return provider ? provider() : HostLinkSettingsFrom(Settings());
}

}  // namespace tekra
