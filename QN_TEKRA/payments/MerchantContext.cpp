/*
 * Builds a MerchantContext by copying a merchant's settings pair and turning its practice and
 * workstation fields into what a run reads: country, link settings, terminal, store, formatted
 * phones and timers. The loaders fetch the pair with LoadMerchantSettings and pass it together
 * with the pair's own data folder. DataFolderOf falls back to the installation's folder when a
 * context names none.
 */
#include "QN_TEKRA/payments/MerchantContext.h"

#include "QN_TEKRA/data/Paths.h"

namespace tekra {

MerchantContext MerchantContextOf(std::int32_t merchantId, const PaymentSettings& pair,
                                  const std::string& dataPath) {
    MerchantContext context;
    context.merchantId = merchantId;
    context.settings = pair;
    // The copy's MerchantId is set to the id asked for, so the context's pair names `merchantId`
    // whatever the loaded pair held.
    context.settings.MerchantId = merchantId;
    context.country = CountryOf(pair).value_or(Country::Us);
    context.link = MerchantLinkSettings(pair);
    context.terminal = pair.Workstation.TerminalNumber.Value();
    context.store = pair.Practice.StoreNumber.Value();
    const PracticeSettings& practice = pair.Practice;
    context.authPrimaryPhone = practice.PrimaryAuthPhone.FormatStyle(kSettingsPhoneFormat).ToStd();
    context.authSecondaryPhone =
        practice.SecondaryAuthPhone.FormatStyle(kSettingsPhoneFormat).ToStd();
    context.settlePrimaryPhone =
        practice.PrimarySettlePhone.FormatStyle(kSettingsPhoneFormat).ToStd();
    context.settleSecondaryPhone =
        practice.SecondarySettlePhone.FormatStyle(kSettingsPhoneFormat).ToStd();
    LinkTimers& timers = context.timers;
    // Each practice timer is multiplied by 1000 into milliseconds: a Timer0 of 45 gives timer0Ms
    // 45000.
    timers.timer0Ms = practice.Timer0.Value() * 1000u;
    timers.timer1Ms = practice.Timer1.Value() * 1000u;
    timers.timer2AuthMs = practice.Timer2A.Value() * 1000u;
    timers.timer2SettleMs = practice.Timer2S.Value() * 1000u;
    timers.timer3Ms = practice.Timer3S.Value() * 1000u;
    timers.timer4Ms = practice.Timer4S.Value() * 1000u;
    timers.redialAttempts = practice.RedialAttempts.Value();
    timers.sendAttempts = practice.SendAttempts.Value();
    timers.receiveAttempts = practice.ReceiveAttempts.Value();
    context.dataPath = dataPath;
    return context;
}

std::string DataFolderOf(const MerchantContext& merchant) {
    return merchant.dataPath.empty() ? GetDataDir() : merchant.dataPath;
}

bool LoadOwnMerchantContext(std::int32_t merchantId, MerchantContext& into) {
    return LoadOwnMerchantContextForRun(merchantId, into, nullptr);
}

bool LoadOwnMerchantContextForRun(std::int32_t merchantId, MerchantContext& into,
                                  SettingsProblem* problem) {
    PaymentSettings pair;
    // On failure `into` is left as it was; LoadOwnMerchantContext reaches here with a null
    // `problem`.
    if (!LoadMerchantSettings(merchantId, pair, problem)) return false;
    into = MerchantContextOf(merchantId, pair, pair.DataPath());
    return true;
}

}  // namespace tekra
