#pragma once
// What the processor links read of the payment settings: the workstation's
// modem strings, `ModemInitPort` and `OnlineEnabled`, the country mode, the
// merchant's gateway host and path, `OnlineUser` and `OnlinePassword`.
// By default they come from the process-wide `PaymentSettings`; tests may
// install a provider of their own.
#include <functional>
#include <string>

namespace tekra {

struct HostLinkSettings {
    std::string dialPrefix;       // modem dial prefix
    std::string dialPostfix;      // modem dial postfix
    std::string modemInitString;  // blank: "AT&F" then "AT&F1"
    int modemInitPort = 0;        // `ModemInitPort`: COM number, 0 = no initialisation
    bool onlineEnabled = false;   // `OnlineEnabled`: transactions over HTTPS
    bool canada = false;          // country mode: the Canadian gateway
    std::string visaNetHost;      // VisaNet gateway host (may carry ":port")
    std::string visaNetPath = "/scripts/gateway.dll?Transact";
    std::string canadaHost;
    std::string canadaPath = "/GlobalPay/transact.asmx/ProcessCreditCard?";
    std::string onlineUser;      // `OnlineUser`
    std::string onlinePassword;  // `OnlinePassword`, deciphered
    bool recordLog = true;       // the practice's `RecordLog`: each message field logged
};

class PaymentSettings;
// The links' view of `payment`.
HostLinkSettings HostLinkSettingsFrom(const PaymentSettings& payment);

// The links' view of one merchant's own pair `merchant`, whichever merchant
// the process holds; an installed provider stands in for it as it does for
// the process-wide settings.
HostLinkSettings MerchantLinkSettings(const PaymentSettings& merchant);

using HostLinkSettingsProvider = std::function<HostLinkSettings()>;

// Installs the provider (null: the process-wide payment settings).
void SetHostLinkSettingsProvider(HostLinkSettingsProvider provider);
// True while a provider is installed.
bool HostLinkSettingsProviderInstalled();
HostLinkSettings CurrentHostLinkSettings();

}  // namespace tekra
