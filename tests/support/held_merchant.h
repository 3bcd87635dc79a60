#pragma once
// The context of the merchant the process holds, built as the exports build
// it, for the dialogs a test opens in the exports' place.
#include "QN_TEKRA/cards/HeldMerchant.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace testsupport {

inline tekra::MerchantContext HeldMerchant() {
    tekra::PaymentSettings& held = tekra::Settings();
    return tekra::MerchantContextOf(held.MerchantId, held, held.DataPath());
}

// The same with the country of processor mode `mode` (1 Canada, else the
// United States), as the settlement exports give their send.
inline tekra::MerchantContext HeldMerchant(int mode) {
    tekra::MerchantContext context = HeldMerchant();
    context.country = mode == 1 ? tekra::Country::Canada : tekra::Country::Us;
    return context;
}

// The held merchant of the dialogs a test opens without a merchant of their
// own, kept where the exports keep it (the frame installs the same).
class TestHeldMerchant : public tekra::HeldMerchant {
  public:
    tekra::MerchantContext Context() override { return testsupport::HeldMerchant(); }
    void NameSaved(const tekra::MerchantContext& saved) override {
        tekra::PaymentSettings& held = tekra::Settings();
        if (held.MerchantId == saved.merchantId) held.Merchant.Name = saved.settings.Merchant.Name;
    }
};
inline TestHeldMerchant g_testHeldMerchant;
inline const bool g_testHeldMerchantInstalled = (tekra::SetHeldMerchant(&g_testHeldMerchant), true);

}  // namespace testsupport
