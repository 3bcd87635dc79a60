// The shared library's own identity. The exported functions live with the
// library frame; this file carries the version compiled in from CMake and
// keeps the load-time objects of the records linked in.
#include "QN_TEKRA/records/LoadAtLibraryLoad.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/export.h"

namespace {
constexpr const char kLibraryVersion[] = TEKRA_VERSION;

// The load sequence runs from a load-time object in the static record
// library; this reference keeps its object file in the shared library.
[[maybe_unused]] const void* const loadSequence = tekra::LibraryLoadSequence();
// The same for the settings object, which fills its slot in that sequence.
[[maybe_unused]] tekra::PaymentSettings& (*const settings)() = &tekra::Settings;
}  // namespace

// Version of the library as built, for diagnostics and the tools.
TEKRA_EXPORT const char* QN_TEKRA_BuildVersion() {
    return kLibraryVersion;
}
