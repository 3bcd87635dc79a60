/*
 * Sets the default values of the VisaNet terminal and merchant groups, and tidies imported bank
 * phone numbers.
 */
#include "QN_TEKRA/records/payments/VisaNetSettings.h"

#include <string>

#include "QN_TEKRA/data/Text.h"

namespace tekra {

namespace {

constexpr std::uint16_t kUnitedStates = 840;
constexpr std::size_t kTenDigits = 10;
constexpr std::size_t kSevenDigits = 7;
constexpr int kFormatPrefixAreaNumber = 2;
constexpr int kFormatNumberOnly = 5;

}  // namespace

// Sets each default except the four phones, which keep whatever their class gives them.
VisaNetTerminalSettings::VisaNetTerminalSettings() {
    IndustryCode.SetValue('D');
    DeviceCode.SetValue('C');
    CurrencyCode.SetValue(kUnitedStates);
    CountryCode.SetValue(kUnitedStates);
    TimeZoneDifferentialCode.SetValue(0);
    StoreNumber.SetValue(0);
    LanguageIndicator.SetValue(0);
    RedialAttempts.SetValue(3);
    SendAttempts.SetValue(3);
    ReceiveAttempts.SetValue(4);
    TimerT0.SetValue(45);
    TimerT1.SetValue(15);
    TimerT2A.SetValue(35);
    TimerT2S.SetValue(16);
    TimerT3S.SetValue(4);
    TimerT4S.SetValue(30);
    RecordLogFile.SetValue(true);
    ShowUnsettledMsgOnPCWithSwiper.SetValue(false);
}

VisaNetMerchantSettings::VisaNetMerchantSettings() {
    IsCardPmtEnabled.SetValue(false);
    AcquirerBIN.SetValue(0);
    MerchantCategoryCode.SetValue(0);
    RequestedACI.SetValue('Y');
    TerminalID.SetValue(0);
    AgentBankNumber.SetValue(0);
    AgentChainNumber.SetValue(0);
    CreditCardReceiptOption.SetValue(0);
    UseESignature.SetValue(false);
    Copies.SetValue(1);
}

void NormalizeBankPhone(PhoneVar& phone) {
    // For example, "0123456789" has 10 characters after trimming, so it is parsed as "10123456789"
    // with format 2. A 7-character text is parsed unchanged with format 5. Any other length,
    // including empty, leaves the phone untouched.
    const std::string text = Trimmed(phone.Format().ToStd(), kWhiteSpace);
    if (text.size() == kTenDigits) {
        phone.SetPhoneFormat(kFormatPrefixAreaNumber);
        phone.Parse(String(("1" + text).c_str()));
    } else if (text.size() == kSevenDigits) {
        phone.SetPhoneFormat(kFormatNumberOnly);
        phone.Parse(String(text.c_str()));
    }
}

}  // namespace tekra
