// AddBulkAuthoirzations (no arguments; the name as the host imports it):
// the bulk test-authorization tool. The settings of the default merchant
// 59999 are loaded, then the tool's dialog runs modally without an owner;
// the result is always 0. A library that was never initialised opens
// nothing: the call is logged and gives 0 (the tool writes into the
// initialised data folder's card transaction file).
#include "QN_TEKRA/cards/BulkAuthorization.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/export.h"

namespace tekra {
namespace {

int AddBulkAuthorizations() {
    PaymentSettings& settings = Settings();
    if (settings.MerchantIniName.empty()) {
        WriteVitalLog("AddBulkAuthoirzations: the library is not initialised, nothing done\n");
        return 0;
    }
    settings.LoadNewMerchant(kDefaultMerchantId);
    CBulkAuthorization dialog;
    dialog.DoModal();
    return 0;
}

}  // namespace

}  // namespace tekra

TEKRA_EXPORT int AddBulkAuthoirzations() {
    return tekra::RunExport("AddBulkAuthoirzations", 0, [] {
        if (!tekra::LibraryLoaded()) return 0;
        return tekra::AddBulkAuthorizations();
    });
}
