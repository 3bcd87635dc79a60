// The load-time object of the shared library: builds the load sequence when
// the library is loaded and destroys it when it is unloaded. The library
// refers to `LibraryLoadSequence` so that the linker keeps this object file
// (and with it the object) out of the static record library.
#include "QN_TEKRA/records/host/LoadAtLibraryLoad.h"

#include "QN_TEKRA/records/host/LoadSequence.h"

namespace tekra {
namespace {

struct LibraryLoad {
    LibraryLoad() noexcept { BuildLoadTimeObjects(); }
    ~LibraryLoad() { DestroyLoadTimeObjects(); }
};

LibraryLoad libraryLoad;

}  // namespace

const void* LibraryLoadSequence() {
    return &libraryLoad;
}

}  // namespace tekra
