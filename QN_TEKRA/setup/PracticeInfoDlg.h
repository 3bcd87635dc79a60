#pragma once
// The practice settings dialogs: `CPracticeInfoDlg` (template 3028) edits
// every practice field for a United States practice, `CPracticeInfoDlgOptsOnly`
// (template 3256) only the two options for a Canadian one and carries the rest
// through unchanged. Both save the settings files the library loaded.
//
// | id          | group, label                                        | field                |
// |-------------|-----------------------------------------------------|----------------------|
// | 3056        | Site Information, "Industry Code:"                  | IndustryCode         |
// | 3057        | "Device Code:"                                      | DeviceCode           |
// | 3058        | "Currency Code: " ("124" or "840" when changed)     | CurrencyCode         |
// | 3059        | "Country Code:" ("124" or "840" when changed)       | CountryCode          |
// | 3060        | "Time Zone Ind:"                                    | TimeZone             |
// | 3061        | "Language Ind:" (memory only)                       | LanguageInd          |
// | 3062        | "Store #:"                                          | StoreNumber          |
// | 3051        | Options, "Only Log Errors"                          | RecordLog            |
// | 3052        | "Only display reminder messages on PC's with a      | ShowUnsettled        |
// |             | swiper"                                             |                      |
// | 3063, 3064  | Authorization Settings, "Phone 1#:", "Phone 2#:"    | Primary/SecondaryAuthPhone |
// | 3146        | "Redial Attempts:"                                  | RedialAttempts       |
// | 3066, 3067  | Settlement Settings, "Phone 1#:", "Phone 2#:"       | Primary/SecondarySettlePhone |
// | 3132        | "Send Attempts:"                                    | SendAttempts         |
// | 3134        | "Receive Attempts:"                                 | ReceiveAttempts      |
// | 3054 / 3055 | Receipt Options, print / do not print               | RecieptOpt           |
// | 3026        | "Copies: " (1 to 5)                                 | Copies               |
//
// Phones are shown in phone format 2 trimmed of blanks, compared with their
// own format's text and read back by the phone field.
#include <string>

#include "QN_TEKRA/setup/SettingsDialog.h"

namespace tekra {

constexpr int kPracticeInfoDialog = 3028;
constexpr int kPracticeOptionsDialog = 3256;

constexpr int kIdcIndustryCode = 3056;
constexpr int kIdcDeviceCode = 3057;
constexpr int kIdcCurrencyCode = 3058;
constexpr int kIdcCountryCode = 3059;
constexpr int kIdcTimeZone = 3060;
constexpr int kIdcLanguageInd = 3061;
constexpr int kIdcStoreNumber = 3062;
constexpr int kIdcOnlyLogErrors = 3051;
constexpr int kIdcReminderOnSwiper = 3052;
constexpr int kIdcAuthPhone1 = 3063;
constexpr int kIdcAuthPhone2 = 3064;
constexpr int kIdcRedialAttempts = 3146;
constexpr int kIdcSettlePhone1 = 3066;
constexpr int kIdcSettlePhone2 = 3067;
constexpr int kIdcSendAttempts = 3132;
constexpr int kIdcReceiveAttempts = 3134;
constexpr int kIdcPracticePrintReceipt = 3054;
constexpr int kIdcPracticeNoReceipt = 3055;
constexpr int kIdcPracticeCopies = 3026;

// The practice fields as the dialogs show them.
struct PracticeTexts {
    std::string PrimaryAuthPhone, SecondaryAuthPhone, PrimarySettlePhone, SecondarySettlePhone,
        DeviceCode, IndustryCode, RedialAttempts, CurrencyCode, CountryCode, LanguageInd,
        SendAttempts, ReceiveAttempts, StoreNumber, TimeZone;
    int RecordLog = 0;
    int ShowUnsettled = 0;
    void Load();
};

class CPracticeInfoDlg : public SettingsDialog {
  public:
    CPracticeInfoDlg();

    PracticeTexts Texts;
    int Copies = 1;
    int Receipt = 0;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnOK() override;
};

class CPracticeInfoDlgOptsOnly : public SettingsDialog {
  public:
    CPracticeInfoDlgOptsOnly();

    PracticeTexts Texts;  // all but the two options carried unchanged

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnOK() override;
};

}  // namespace tekra
