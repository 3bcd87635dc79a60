/*
 * Keeps one process-wide atomic pointer to a host-supplied `HeldMerchant` and forwards the context
 * query and the saved-name notice to it; with none installed, the query gives an empty context and
 * the notice does nothing.
 */
#include "QN_TEKRA/cards/HeldMerchant.h"

#include <atomic>

namespace tekra {

namespace {
std::atomic<HeldMerchant*> g_held{nullptr};
}  // namespace

void SetHeldMerchant(HeldMerchant* held) {
    g_held.store(held);
}

MerchantContext HeldMerchantContextOfHost() {
    HeldMerchant* held = g_held.load();
    return held ? held->Context() : MerchantContext();
}

void HeldMerchantNameSaved(const MerchantContext& saved) {
    if (HeldMerchant* held = g_held.load()) held->NameSaved(saved);
}

}  // namespace tekra
