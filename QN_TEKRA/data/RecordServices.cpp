#include "QN_TEKRA/data/RecordServices.h"

namespace tekra {

namespace {

KeyTestHook& HookSlot() {
    static KeyTestHook hook = nullptr;
    return hook;
}

}  // namespace

void SetKeyTestHook(KeyTestHook hook) {
    HookSlot() = hook;
}

KeyTestHook CurrentKeyTestHook() {
    return HookSlot();
}

bool& SuppressAutoOpen() {
    static bool suppressed = false;
    return suppressed;
}

}  // namespace tekra
