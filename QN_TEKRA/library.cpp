// The shared library's own identity. The exported functions live with the
// library frame; this file carries the version compiled in from CMake and
// keeps the load-time objects of the records linked in.
#include "QN_TEKRA/records/LoadAtLibraryLoad.h"
#include "platform/export.h"

namespace {
constexpr const char kLibraryVersion[] = TEKRA_VERSION;

// The load sequence runs from a load-time object in the static record
// library; this reference keeps its object file in the shared library.
[[maybe_unused]] const void* const loadSequence = tekra::LibraryLoadSequence();
}  // namespace

// Version of the library as built, for diagnostics and the tools.
TEKRA_EXPORT const char* QN_TEKRA_BuildVersion() {
    return kLibraryVersion;
}
