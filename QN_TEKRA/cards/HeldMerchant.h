#pragma once
// The merchant the host holds (the one its initialisation loaded), for the
// dialogs opened without a merchant of their own: the frame says where it
// is kept (ExportFrame.cpp); the cards read no process-wide settings.
#include "QN_TEKRA/payments/MerchantContext.h"

namespace tekra {

class HeldMerchant {
  public:
    virtual ~HeldMerchant() = default;
    // The held merchant's context as the exports build it.
    virtual MerchantContext Context() = 0;
    // A reserved name saved into the held merchant's pair: from now on the
    // host's name too.
    virtual void NameSaved(const MerchantContext& saved) = 0;
};

// Installs `held` (not owned; nullptr: none).
void SetHeldMerchant(HeldMerchant* held);
// The held merchant's context; an empty one (merchant 0) when none is given.
MerchantContext HeldMerchantContextOfHost();
// Tells the held merchant of a reserved name saved into merchant `saved`'s
// pair (nothing when none is given).
void HeldMerchantNameSaved(const MerchantContext& saved);

}  // namespace tekra
