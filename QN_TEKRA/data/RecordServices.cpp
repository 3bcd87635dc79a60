/*
 * Keeps the registered key-test hook in a function-local static that starts null, and forwards the
 * auto-open switch to the library context.
 */
#include "QN_TEKRA/data/RecordServices.h"

#include "QN_TEKRA/data/LibraryContext.h"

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
    return Context().suppressAutoOpen;
}

}  // namespace tekra
