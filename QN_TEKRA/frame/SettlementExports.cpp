// The settlement exports. Each runs the initialisation test (a failed test
// gives 0 without a log line), takes the country mode from the settings and
// gives 0.
//
// | export                     | does                                           |
// |----------------------------|------------------------------------------------|
// | ShowSettlementStages(p)    | the settlement stages, p the pending list's    |
// |                            | mark-settled permission, no "All Providers"    |
// | ShowPendingDialog(x, p)    | the pending list; on "Send To Bank" the pass   |
// |                            | and the send for the chosen merchant (-1:      |
// |                            | every merchant of the merchant file)           |
// | ShowSendingDialog()        | "ShowSendingDialog - all Merchants", the pass  |
// |                            | for all, the send over the merchant file's ids |
// | ShowSendingMerchantDialog  | merchant 0 refused; the merchant is made the   |
// | (id)                       | current one (one that will not load is         |
// |                            | refused), then the pass and the send for it    |
//
// Each first asks about the stored authorizations when the queue holds one
// (`OutstandingAuthorizations` 1): "There are credit card transactions not
// yet authorized..." with Yes (the batch run, `DoBatchAuthorizations`), No
// (nothing) and Cancel (the queue, `ShowPendingAuthDialog` with the
// manual-authorization permission). The export goes on in every case.
#include <cstdint>
#include <vector>

#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/cards/SendSettleDlg.h"
#include "QN_TEKRA/cards/SettlementDlg.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/payments/SettlementLedger.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/export.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

constexpr const char kQueueQuestion[] =
    "There are credit card transactions not yet authorized.\nWould you like to authorize them "
    "now?  Click 'Cancel' to view these transactions.";

void AskAboutQueuedAuthorizations() {
    if (OutstandingAuthorizations() != 1) return;
    // Yes sends the queued sales to the bank: No is the default, and Escape
    // answers No (Cancel opens the list).
    const int answer =
        ShowLibraryMessage(kQueueQuestion, platform::MB_YESNOCANCEL | platform::MB_DEFBUTTON2 |
                                               platform::MB_ESCAPEISNO);
    if (answer == platform::IDYES) {
        DoBatchAuthorizations();
    } else if (answer == platform::IDCANCEL) {
        ShowPendingAuthDialog(1);
    }
}

int CountryMode() {
    return Settings().GetCountryMode();
}

int SettlementStages(int permission) {
    if (EnterExport("ShowSettlementStages", false, 0) == 0) return 0;
    AskAboutQueuedAuthorizations();
    CSettlementDlg dialog(HeldMerchantContext(), CountryMode());
    dialog.AllowMarkSettled = permission != 0;
    dialog.LeaveOutAllProviders = true;
    dialog.ViewTransaction = [](std::uint32_t id) { ViewCCTransaction(id, 0); };
    dialog.DoModal();
    return 0;
}

void SendFor(int mode, std::int32_t merchant) {
    MerchantContext held = HeldMerchantContext();
    held.country = mode == 1 ? Country::Canada : Country::Us;
    const std::vector<std::int32_t> merchants =
        merchant == -1 ? MerchantFileIds(held.merchantId) : std::vector<std::int32_t>{merchant};
    // One settlement a merchant at a time, from the pass to the end of the send.
    BoxNotices boxes;
    const SettlementClaim claim(DataFolderOf(held), merchants, &boxes);
    if (!claim.Held()) return;
    // The pass numbers the records of the settings' country (none for a
    // country of neither), its new numbers from the held merchant's counter.
    if (CountryOfMode(mode))
        SettlementLedger(held.country, held.dataPath).Number(merchant, held.settings);
    CSendSettleDlg send(held, merchant, merchants);
    send.DoModal();
}

int PendingDialog(int permission) {
    if (EnterExport("ShowPendingDialog", false, 0) == 0) return 0;
    AskAboutQueuedAuthorizations();
    const int mode = CountryMode();
    CPendingTransDlg pending(HeldMerchantContext(), mode, permission != 0);
    pending.ViewTransaction = [](std::uint32_t id) { ViewCCTransaction(id, 0); };
    pending.DoModal();
    if (!pending.SendChosen) return 0;
    if (pending.SelectedProvider == 0) {
        WriteVitalLog("Selected Settlement Merchant is 0, cannot continue\n");
        return 0;
    }
    SendFor(mode, pending.SelectedProvider);
    return 0;
}

int SendingDialog() {
    if (EnterExport("ShowSendingDialog", false, 0) == 0) return 0;
    WriteVitalLog("ShowSendingDialog - all Merchants\n");
    AskAboutQueuedAuthorizations();
    SendFor(CountryMode(), -1);
    return 0;
}

int SendingMerchantDialog(long merchant) {
    if (EnterExport("ShowSendingMerchantDialog", false, 0) == 0) return 0;
    if (merchant == 0) {
        WriteVitalLog("ShowSendingMerchantDialog - Cannot have a Merchant Id of 0\n");
        return 0;
    }
    // A merchant that will not load is refused: the run would send under
    // the previous merchant's settings.
    if (EnterExport("ShowSendingMerchantDialog", true, merchant) == 0) return 0;
    WriteVitalLog(FormatText("ShowSendingMerchantDialog - Merchant: %ld\n", merchant));
    AskAboutQueuedAuthorizations();
    SendFor(CountryMode(), static_cast<std::int32_t>(merchant));
    return 0;
}

}  // namespace

}  // namespace tekra

using tekra::RunExport;

TEKRA_EXPORT int ShowSettlementStages(int bAllowMarkSettled) {
    return RunExport("ShowSettlementStages", 0,
                     [&] { return tekra::SettlementStages(bAllowMarkSettled); });
}

TEKRA_EXPORT int ShowPendingDialog(int /*unused*/, int bAllowMarkSettled) {
    return RunExport("ShowPendingDialog", 0,
                     [&] { return tekra::PendingDialog(bAllowMarkSettled); });
}

TEKRA_EXPORT int ShowSendingDialog(void) {
    return RunExport("ShowSendingDialog", 0, [] { return tekra::SendingDialog(); });
}

TEKRA_EXPORT int ShowSendingMerchantDialog(int nMerchantId) {
    return RunExport("ShowSendingMerchantDialog", 0,
                     [&] { return tekra::SendingMerchantDialog(nMerchantId); });
}
