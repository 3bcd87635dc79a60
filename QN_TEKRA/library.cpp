// The shared library: the load-time objects of the records, the settings and
// application objects in their slots, and the exported functions of the frame.
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/links/CardReader.h"
#include "QN_TEKRA/records/LoadAtLibraryLoad.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/gtkbackend.h"

namespace {
// The load sequence runs from a load-time object in the static record
// library; these references keep the object files that fill its slots, and
// the exports, in the shared library.
[[maybe_unused]] const void* const loadSequence = tekra::LibraryLoadSequence();
[[maybe_unused]] tekra::PaymentSettings& (*const settings)() = &tekra::Settings;
[[maybe_unused]] void (*const application)() = &tekra::BuildApplication;
// A call, not an address: an unused constant would be optimised away.
[[maybe_unused]] const int exports = tekra::ExportFrameAnchor();
[[maybe_unused]] const int queryExports = tekra::QueryExportsAnchor();
[[maybe_unused]] const int settingsExports = tekra::SettingsExportsAnchor();
[[maybe_unused]] const int printExports = tekra::PrintExportsAnchor();
[[maybe_unused]] const int cardExports = tekra::CardExportsAnchor();
[[maybe_unused]] const int silentExports = tekra::SilentExportsAnchor();
[[maybe_unused]] const int storedCardExports = tekra::StoredCardExportsAnchor();
[[maybe_unused]] const int eftExports = tekra::EftExportsAnchor();
[[maybe_unused]] const int achExports = tekra::AchExportsAnchor();
[[maybe_unused]] const int settlementExports = tekra::SettlementExportsAnchor();
[[maybe_unused]] const int maintenanceExports = tekra::MaintenanceExportsAnchor();
[[maybe_unused]] const int batchExports = tekra::BatchExportsAnchor();
[[maybe_unused]] const int deleteExports = tekra::DeleteExportsAnchor();
[[maybe_unused]] const int bulkExports = tekra::BulkExportsAnchor();
[[maybe_unused]] const int pendingAuthExports = tekra::PendingAuthExportsAnchor();
// The workstation settings read the card reader's port through the links.
[[maybe_unused]] const bool cardReaders = CardSwiper::InstallWorkstationReader();
// The real windows TEKRA_UI=gtk asks for.
[[maybe_unused]] const bool realWindows = (platform::RegisterGtkBackend(), true);
}  // namespace
