// The shared library's own identity. The exported functions live with the
// library frame; this file only carries the version compiled in from CMake.
#include "platform/export.h"

namespace {
constexpr const char kLibraryVersion[] = TEKRA_VERSION;
}

// Version of the library as built, for diagnostics and the tools.
TEKRA_EXPORT const char* QN_TEKRA_BuildVersion() {
    return kLibraryVersion;
}
