#pragma once
// The VisaNet terminal settings that the practice and provider records
// embed: the terminal and dial-up link group and the merchant group.
//
// Stored only through the owner's field table; in the practice record
// ("practice.dat") the groups lie at:
//
// clang-format off
// | offset | width | member                          | class     | default |
// |--------|-------|---------------------------------|-----------|---------|
// | 875    | 1     | IndustryCode                    | CharVar   | 'D'     |
// | 876    | 1     | DeviceCode                      | CharVar   | 'C'     |
// | 877    | 2     | CurrencyCode                    | UintVar   | 840     |
// | 879    | 2     | CountryCode                     | UintVar   | 840     |
// | 881    | 2     | TimeZoneDifferentialCode        | UintVar   | 0       |
// | 883    | 2     | StoreNumber                     | UintVar   | 0       |
// | 885    | 2     | LanguageIndicator               | UintVar   | 0       |
// | 887    | 18    | PrimaryAuthBankPhone            | PhoneVar  | empty   |
// | 905    | 18    | SecondaryAuthBankPhone          | PhoneVar  | empty   |
// | 923    | 18    | PrimarySettleBankPhone          | PhoneVar  | empty   |
// | 941    | 18    | SecondarySettleBankPhone        | PhoneVar  | empty   |
// | 959    | 2     | RedialAttempts                  | UintVar   | 3       |
// | 961    | 2     | SendAttempts                    | UintVar   | 3       |
// | 963    | 2     | ReceiveAttempts                 | UintVar   | 4       |
// | 965    | 2     | TimerT0                         | UintVar   | 45      |
// | 967    | 2     | TimerT1                         | UintVar   | 15      |
// | 969    | 2     | TimerT2A                        | UintVar   | 35      |
// | 971    | 2     | TimerT2S                        | UintVar   | 16      |
// | 973    | 2     | TimerT3S                        | UintVar   | 4       |
// | 975    | 2     | TimerT4S                        | UintVar   | 30      |
// | 977    | 1     | RecordLogFile                   | BoolVar   | on      |
// | 978    | 1     | ShowUnsettledMsgOnPCWithSwiper  | BoolVar   | off     |
// | 979    | 1     | IsCardPmtEnabled                | BoolVar   | off     |
// | 980    | 4     | AcquirerBIN                     | UlongVar  | 0       |
// | 984    | 13    | MerchantNumber                  | StringVar | empty   |
// | 997    | 2     | MerchantCategoryCode            | UintVar   | 0       |
// | 999    | 1     | RequestedACI                    | CharVar   | 'Y'     |
// | 1000   | 4     | TerminalID                      | UlongVar  | 0       |
// | 1004   | 10    | CityCode                        | StringVar | empty   |
// | 1014   | 26    | MerchantName                    | StringVar | empty   |
// | 1040   | 14    | MerchantCity                    | StringVar | empty   |
// | 1054   | 3     | MerchantState                   | StringVar | empty   |
// | 1057   | 6     | MerchantLocation                | StringVar | empty   |
// | 1063   | 4     | AgentBankNumber                 | UlongVar  | 0       |
// | 1067   | 4     | AgentChainNumber                | UlongVar  | 0       |
// | 1071   | 2     | CreditCardReceiptOption         | UintVar   | 0       |
// | 1073   | 1     | UseESignature                   | BoolVar   | off     |
// | 1074   | 2     | Copies                          | UintVar   | 1       |
// | 1076   | 10    | SecurityCode                    | StringVar | empty   |
// | 1086   | 5     | Format                          | StringVar | empty   |
// | 1091   | 20    | Processor                       | StringVar | empty   |
// clang-format on
//
// The provider record stores only the merchant group, 12 bytes further on
// (991-1122). The header value of `VisaNetSettingsVar` and its two integers
// are never stored.
#include <cstdint>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"

namespace tekra {

class VisaNetTerminalSettings {
  public:
    VisaNetTerminalSettings();

    CharVar IndustryCode;
    CharVar DeviceCode;
    UintVar CurrencyCode;
    UintVar CountryCode;
    UintVar TimeZoneDifferentialCode;
    UintVar StoreNumber;
    UintVar LanguageIndicator;
    PhoneVar PrimaryAuthBankPhone;
    PhoneVar SecondaryAuthBankPhone;
    PhoneVar PrimarySettleBankPhone;
    PhoneVar SecondarySettleBankPhone;
    UintVar RedialAttempts;
    UintVar SendAttempts;
    UintVar ReceiveAttempts;
    UintVar TimerT0;
    UintVar TimerT1;
    UintVar TimerT2A;
    UintVar TimerT2S;
    UintVar TimerT3S;
    UintVar TimerT4S;
    BoolVar RecordLogFile;
    BoolVar ShowUnsettledMsgOnPCWithSwiper;
};

class VisaNetMerchantSettings {
  public:
    VisaNetMerchantSettings();

    BoolVar IsCardPmtEnabled;
    UlongVar AcquirerBIN;
    StringVar MerchantNumber;
    UintVar MerchantCategoryCode;
    CharVar RequestedACI;
    UlongVar TerminalID;
    StringVar CityCode;
    StringVar MerchantName;
    StringVar MerchantCity;
    StringVar MerchantState;
    StringVar MerchantLocation;
    UlongVar AgentBankNumber;
    UlongVar AgentChainNumber;
    UintVar CreditCardReceiptOption;
    BoolVar UseESignature;
    UintVar Copies;
    StringVar SecurityCode;
    StringVar Format;
    StringVar Processor;
};

// Both groups under a header value (0) that is not stored. Copying takes
// the header value and the two integers, then every member with its value
// and status (phones whole, with their format).
class VisaNetSettingsVar : public UintVar {
  public:
    VisaNetSettingsVar() : UintVar(0) {}
    VisaNetSettingsVar(const VisaNetSettingsVar&) = default;
    VisaNetSettingsVar& operator=(const VisaNetSettingsVar&) = default;

    std::int32_t First = 0;
    std::int32_t Second = 1;
    VisaNetTerminalSettings Terminal;
    VisaNetMerchantSettings Merchant;
};

// Tidies an imported bank phone number: its text form, trimmed at both ends,
// is read back with a "1" in front and phone format 2 when it has 10
// characters, as it stands with format 5 when it has 7; any other length
// leaves the field as it was.
void NormalizeBankPhone(PhoneVar& phone);

}  // namespace tekra
