// `ShowPendingAuthDialog` (one argument, the manual-authorization
// permission): the queue of stored authorizations (`CPendingAuthDlg`), then,
// when the user chose "Send To Bank" there, the batch dialog in the same
// mode.
//
// | how the list closed | result                                          |
// |---------------------|-------------------------------------------------|
// | Close               | 0                                               |
// | Send To Bank        | the batch dialog's result; 0 when it declined   |
// |                     | any authorization                               |
//
// The initialisation test comes first (a failed test: 0, no log line).
#include <cstdint>

#include "QN_TEKRA/cards/BatchAuthDlg.h"
#include "QN_TEKRA/cards/PendingAuthDlg.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/export.h"

namespace tekra {
namespace {

int PendingAuthorizations(int permission) {
    const int mode = Settings().GetCountryMode();
    CPendingAuthDlg pending(HeldMerchantContext(), mode, permission != 0);
    pending.ViewTransaction = [](std::uint32_t id) { ViewCCTransaction(id, 0); };
    pending.DoModal();
    if (pending.SendToBank == 0) return 0;
    CBatchAuthDlg batch(HeldMerchantContext());
    batch.Mode = CountryOfMode(mode);
    const int result = batch.DoModal();
    return batch.Declined == 0 ? result : 0;
}

}  // namespace

}  // namespace tekra

TEKRA_EXPORT int ShowPendingAuthDialog(int bAllowManualAuth) {
    return tekra::RunExport("ShowPendingAuthDialog", 0, [&] {
        if (tekra::EnterExport("ShowPendingAuthDialog", false, 0) == 0) return 0;
        return tekra::PendingAuthorizations(bAllowManualAuth);
    });
}
