#pragma once
// What the processor links read of the workstation's payment settings. The
// payment settings object fills it; until then (and in tests) a provider set
// here does.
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
    std::string onlineUser;       // `OnlineUser`
    std::string onlinePassword;   // `OnlinePassword`, deciphered
};

using HostLinkSettingsProvider = std::function<HostLinkSettings()>;

// Installs the provider (null: every field at its default).
void SetHostLinkSettingsProvider(HostLinkSettingsProvider provider);
HostLinkSettings CurrentHostLinkSettings();

}  // namespace tekra
