// The shared library: the load-time objects of the records, the settings and
// application objects in their slots. The exported functions come whole from
// the frame's archive (CMakeLists.txt links it so).
#include "QN_TEKRA/links/CardReader.h"
#include "QN_TEKRA/records/host/LoadAtLibraryLoad.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/gtk/gtkbackend.h"

namespace {
// The load sequence runs from a load-time object in the static record
// library; these references keep the object files that fill its slots in the
// shared library.
[[maybe_unused]] const void* const loadSequence = tekra::LibraryLoadSequence();
[[maybe_unused]] tekra::PaymentSettings& (*const settings)() = &tekra::Settings;
[[maybe_unused]] void (*const application)() = &tekra::BuildApplication;
// The workstation settings read the card reader's port through the links.
[[maybe_unused]] const bool cardReaders = CardSwiper::InstallWorkstationReader();
// The real windows TEKRA_UI=gtk asks for.
[[maybe_unused]] const bool realWindows = (platform::RegisterGtkBackend(), true);
}  // namespace
