#pragma once
// The set-up hub that SetupQN_TEKRA shows, and the settings screens by
// country mode that the hub and the settings exports open.
//
// Dialog 3022, caption "<AppName> <ProductName> Setup (V<major>.<minor>)":
//
// | id   | button                      | text beside it                     | does               |
// |------|-----------------------------|------------------------------------|--------------------|
// | 3005 | "Load INI File"             | "Loads or Reloads the VisaNet ini  | import, then the   |
// |      |                             | file"                              | merchant suffix;   |
// |      |                             |                                    | a box says what    |
// |      |                             |                                    | was loaded         |
// | 3049 | "Setup Workstation"         | "View/Edit workstation specific    | workstation screen |
// |      |                             | settings"                          |                    |
// | 3048 | "View Merchant"             | "View/Edit the merchant            | access gate, then  |
// |      |                             | information, loaded by the ini     | merchant screen    |
// |      |                             | file"                              |                    |
// | 3050 | "View Practice Information" | "View/Edit settings shared by the  | practice screen    |
// |      |                             | practice (options for phone,       |                    |
// |      |                             | receipt, etc)"                     |                    |
// | 1    | "C&lose" (default)          |                                    | ends with IDOK     |
//
// The close box ends the hub with IDCANCEL.
//
// Screens by country mode (PaymentSettings::GetCountryMode); any other mode
// opens nothing:
//
// | mode | workstation                  | practice                   | merchant                    |
// |------|------------------------------|----------------------------|-----------------------------|
// | 0    | CWorkstationInfoDlg          | CPracticeInfoDlg           | CMerchantInfoDlg            |
// | 1    | CWorkstationInfoDlgNoModem   | CPracticeInfoDlgOptsOnly   | CMerchantInfoDlgNetIdOpts   |
#include <optional>

#include "QN_TEKRA/controls/BMButton.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kSetupHubDialog = 3022;
// The box after Load INI File: the merchant's name, the two files saved.
constexpr char kIniLoadedText[] =
    "VisaNet.ini was loaded: the settings of \"%s\" were saved to %s and %s.";
constexpr int kIdcLoadIni = 3005;
constexpr int kIdcSetupWorkstation = 3049;
constexpr int kIdcViewMerchant = 3048;
constexpr int kIdcViewPractice = 3050;

// The screen of the country mode run modally without a parent; its result,
// or nothing when the mode has no screen.
std::optional<int> RunWorkstationScreen(int countryMode);
std::optional<int> RunPracticeScreen(int countryMode);
std::optional<int> RunMerchantScreen(int countryMode);

class CSetupTEKRADlg : public platform::Dialog {
  public:
    // `countryMode` as the creator found it; the hub never asks again.
    explicit CSetupTEKRADlg(int countryMode);
    int CountryMode() const { return countryMode_; }

  protected:
    bool OnInitDialog() override;
    bool OnCmdMsg(int id, int code) override;

  private:
    void OnLoadIniFile();
    void OnSetupWorkstation();
    void OnViewPractice();
    void OnViewMerchant();

    int countryMode_;
    CBMButton CloseButton;
    CBMButton LoadIniButton;
    CBMButton ViewMerchantButton;
    CBMButton SetupWorkstationButton;
    CBMButton ViewPracticeButton;
};

}  // namespace tekra
