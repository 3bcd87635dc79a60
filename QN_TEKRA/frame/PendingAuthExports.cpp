// `ShowPendingAuthDialog` (one argument, the manual-authorization
// permission): the queue of stored authorizations (`CPendingAuthDlg`), then,
// when the user chose "Send To Bank" there, the batch dialog in the same
// mode; once it closes the queue is shown again with what is left, until
// the user closes it.
//
// | how the list last closed | result                                     |
// |--------------------------|--------------------------------------------|
// | Close, no batch run      | 0                                          |
// | Close after batch runs   | the last batch dialog's result; 0 when it  |
// |                          | declined any authorization                 |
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
    // After a batch run the list comes back, showing what is left; the
    // result is the last run's.
    int result = 0;
    for (;;) {
        CPendingAuthDlg pending(HeldMerchantContext(), mode, permission != 0);
        pending.ViewTransaction = [](std::uint32_t id) { ViewCCTransaction(id, 0); };
        pending.DoModal();
        if (pending.SendToBank == 0) return result;
        CBatchAuthDlg batch(HeldMerchantContext());
        batch.Mode = CountryOfMode(mode);
        const int ended = batch.DoModal();
        result = batch.Declined == 0 ? ended : 0;
    }
}

}  // namespace

}  // namespace tekra

TEKRA_EXPORT int ShowPendingAuthDialog(int bAllowManualAuth) {
    return tekra::RunExport("ShowPendingAuthDialog", 0, [&] {
        if (tekra::EnterExport("ShowPendingAuthDialog", false, 0) == 0) return 0;
        return tekra::PendingAuthorizations(bAllowManualAuth);
    });
}
