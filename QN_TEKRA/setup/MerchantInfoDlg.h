#pragma once
// The merchant settings dialogs: `CMerchantInfoDlg` (template 3012) for a
// United States practice, `CMerchantInfoDlgNetIdOpts` (template 3223) for a
// Canadian one. Both edit the process-wide settings in place and save the
// settings files at once; a failed save keeps the dialog open.
//
// | id   | label (group "Merchant Identification")  | field                 |
// |------|------------------------------------------|-----------------------|
// | 3015 | "Bin Number:"                            | AcquirerBIN           |
// | 3021 | "Merchant ID:"                           | VisaMerchantNumber    |
// | 3038 | "SIC Code:"                              | MerchantCategoryCode  |
// | 3039 | "Requested ACI:"                         | RequestedACI          |
// | 3040 | "Agency #:"                              | AgentBankNumber       |
// | 3041 | "Chain #:"                               | AgentChainNumber      |
// | 3042 | "DBA Name:"                              | Name                  |
// | 3303 | "Address:"                               | Address               |
// | 3043 | "City, State:"                           | City                  |
// | 3045 | "City, State:" (second box)              | State                 |
// | 3044 | "Zip Code:"                              | CityCode              |
// | 3046 | "Location:"                              | LocationCode          |
// | 3047 | "Terminal ID:" (15 characters)           | TerminalID            |
// | 3282 | "SSL Address"                            | GatewayHost           |
// | 3304 | "Enable Partial Amount Authorizations"   | PartialAuths          |
//
// | id          | label                                    | field / limit          |
// |-------------|------------------------------------------|------------------------|
// | 3019        | "User Name: " (group "Online Credentials")| OnlineUser, 40        |
// | 3011        | "Password:" (masked)                     | OnlinePassword, 40     |
// | 3021        | "Merchant ID:"                           | OnlineMerchantId, 10   |
// | 3204        | "Web Address:"                           | GatewayHost + Path, 100|
// | 3054 / 3055 | receipt radios (group "Receipt Options") | RecieptOpt             |
// | 3026        | "Copies: "                               | Copies, 1 to 5         |
#include <string>

#include "QN_TEKRA/setup/SettingsDialog.h"

namespace tekra {

constexpr int kMerchantInfoDialog = 3012;
constexpr int kMerchantNetIdDialog = 3223;

constexpr int kIdcBinNumber = 3015;
constexpr int kIdcMerchantId = 3021;
constexpr int kIdcSicCode = 3038;
constexpr int kIdcRequestedAci = 3039;
constexpr int kIdcAgencyNumber = 3040;
constexpr int kIdcChainNumber = 3041;
constexpr int kIdcDbaName = 3042;
constexpr int kIdcMerchantAddress = 3303;
constexpr int kIdcCity = 3043;
constexpr int kIdcState = 3045;
constexpr int kIdcZipCode = 3044;
constexpr int kIdcLocation = 3046;
constexpr int kIdcTerminalId = 3047;
constexpr int kIdcSslAddress = 3282;
constexpr int kIdcPartialAuths = 3304;

constexpr int kIdcOnlineUser = 3019;
constexpr int kIdcOnlinePassword = 3011;
constexpr int kIdcWebAddress = 3204;
constexpr int kIdcPrintReceipt = 3054;
constexpr int kIdcNoReceipt = 3055;
constexpr int kIdcCopies = 3026;

// The United States merchant fields as texts, in the order OK compares them.
struct UsMerchantTexts {
    std::string RequestedACI, AgentBankNumber, AcquirerBIN, AgentChainNumber, CityCode,
        LocationCode, VisaMerchantNumber, Name, MerchantCategoryCode, State, TerminalID, City;
    // From and into the process-wide settings; Store gives true when a field
    // changed.
    void Load();
    bool Store(bool onlyChanged);
};

// A typed web address split into host and path: "http://" (else "https://"),
// found in any case, is taken out; the host ends before the first "/".
struct WebAddress {
    std::string host;
    std::string path;
};
WebAddress SplitWebAddress(const std::string& typed);

class CMerchantInfoDlg : public SettingsDialog {
  public:
    CMerchantInfoDlg();

    UsMerchantTexts Texts;
    std::string Address;
    std::string SslAddress;
    int PartialAuths = 0;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnOK() override;
};

class CMerchantInfoDlgNetIdOpts : public SettingsDialog {
  public:
    CMerchantInfoDlgNetIdOpts();

    UsMerchantTexts Carried;  // the United States fields, unchanged
    std::string OnlineUser;
    std::string OnlinePassword;
    std::string OnlineMerchantId;
    std::string WebAddressText;
    int Receipt = 0;
    int Copies = 1;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnOK() override;
};

}  // namespace tekra
