/*
 * Runs one bank settlement in a dialog. Initialisation posts the start command to the dialog
 * itself, and RunSettlement creates a SettlementRun wired to the status field, the list and an end
 * callback. When the run ends, its batch lists are copied back and OK and Print Confirmation are
 * enabled. Cancel passes a run in progress to the run before the dialog closes.
 */
#include "QN_TEKRA/cards/SendSettleDlg.h"

#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/Settlement.h"
#include "platform/window/controls.h"
#include "platform/window/messagebox.h"

namespace tekra {

CSendSettleDlg::CSendSettleDlg(const MerchantContext& context, std::int32_t provider,
                               const std::vector<std::int32_t>& providers, platform::Wnd* parent)
    : platform::Dialog(kSendSettleDialog, AppName() + " " + ProductName() + " Settling With Bank",
                       parent),
      context_(context),
      provider_(provider),
      providers_(providers) {
    using platform::ControlKind;
    DeclareControl({kIdcSettleStatus, ControlKind::Static, ""});
    DeclareControl({kIdcSettleList, ControlKind::ListBox, ""});
    platform::ControlDeclaration print{kIdcSettlePrint, ControlKind::Button, "Print Confirmation"};
    // Print and OK stay disabled until a run ends or fails to start.
    print.disabled = true;
    DeclareControl(print);
    platform::ControlDeclaration ok{platform::IDOK, ControlKind::Button, "OK"};
    ok.disabled = true;
    DeclareControl(ok);
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
    MapCommand(ID_START_SETTLEMENT, [this] { RunSettlement(); });
    MapCommand(kIdcSettlePrint, [this] { PrintConfirmation(); });
}

CSendSettleDlg::~CSendSettleDlg() {
    run_.reset();  // hangs up a call in progress
}

bool CSendSettleDlg::OnInitDialog() {
    LayOutInRows();
    // Each button is subclassed only once, so a repeated initialisation does not attach it twice.
    if (!printButton_.IsWindow()) printButton_.SubclassDlgItem(kIdcSettlePrint, *this);
    if (!okButton_.IsWindow()) okButton_.SubclassDlgItem(platform::IDOK, *this);
    platform::Dialog::OnInitDialog();
    BringWindowToTop();
    // Posted rather than called, so the run starts from the message loop after the dialog has
    // appeared.
    PostMessage(platform::WM_COMMAND, static_cast<platform::WPARAM>(ID_START_SETTLEMENT), 0);
    return true;
}

void CSendSettleDlg::Status(const std::string& text, bool toList) {
    status_ = text;
    SetDlgItemText(kIdcSettleStatus, text);
    if (toList) {
        if (auto* list = Item<platform::ListBox>(kIdcSettleList)) list->AddString(text);
    }
}

void CSendSettleDlg::EnableEnd() {
    EnableDlgItem(kIdcSettlePrint, true);
    EnableDlgItem(platform::IDOK, true);
    GotoDlgCtrl(platform::IDOK);
}

void CSendSettleDlg::TakeResults() {
    if (!run_) return;
    AcceptedText = run_->AcceptedText;
    AcceptedResponses = run_->AcceptedResponses;
    Accepted = run_->Accepted;
    Duplicates = run_->Duplicates;
    Rejected = run_->Rejected;
}

void CSendSettleDlg::RunSettlement() {
    platform::WaitCursor wait;
    run_.reset();  // an earlier run's call is hung up
    // The public lists are cleared first, so a run that fails to prepare leaves them empty rather
    // than holding the last run's batches.
    Accepted.clear();
    Duplicates.clear();
    Rejected.clear();
    AcceptedText.clear();
    AcceptedResponses.clear();
    run_ = std::make_unique<SettlementRun>(context_, notices_);
    // The callbacks capture this. The dialog owns run_ and destroys it in its destructor, so the
    // callbacks never outlive the dialog.
    run_->OnStatus = [this](const std::string& text, bool toList) { Status(text, toList); };
    run_->OnListLine = [this](const std::string& line) {
        // Results are copied at every batch line, so the public lists stay current even when the
        // run is cancelled before its end.
        TakeResults();
        if (auto* list = Item<platform::ListBox>(kIdcSettleList)) list->AddString(line);
    };
    run_->OnOver = [this] { OnOver(); };
    EnableDlgItem(kIdcSettlePrint, false);
    EnableDlgItem(platform::IDOK, false);
    // A run that is not ready leaves Print disabled and enables only OK, to close the dialog.
    if (run_->Prepare(provider_, providers_) != SettlementStart::kReady) {
        EnableDlgItem(platform::IDOK, true);
        GotoDlgCtrl(platform::IDOK);
        return;
    }
    EnableDlgItem(platform::IDCANCEL, true);
    GotoDlgCtrl(platform::IDCANCEL);
    run_->Send();
}

void CSendSettleDlg::OnOver() {
    TakeResults();
    EnableDlgItem(platform::IDCANCEL, false);
    EnableEnd();
}

void CSendSettleDlg::PrintConfirmation() {
    // An empty accepted text is refused with a log line and a box before any report is built.
    if (AcceptedText.empty()) {
        WriteVitalLog(
            "Settlement Print Preview Error: Batch number is empty and will cause print preview to "
            "hang up\n");
        ShowLibraryMessage(kEmptyBatchPreview, platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    CPrintConfirmation report;
    report.CountryMode = ModeOf(context_.country);
    report.Merchant = MerchantOfRun();
    report.ParseBatchList(AcceptedText);
    report.PrintPreview(std::string());
}

const SettlementLedger& CSendSettleDlg::Ledger() const {
    // Without a run, callers get an empty US ledger, so the returned reference is always valid.
    static const SettlementLedger none(Country::Us, std::string());
    return run_ ? run_->Ledger() : none;
}

std::string CSendSettleDlg::MerchantOfRun() const {
    return Ledger().MerchantName();
}

void CSendSettleDlg::OnCancel() {
    // A run given up (the host unreachable on a redial) keeps what the
    // processor accepted before: those batches are settled at the bank.
    if (run_) run_->Cancel();
    platform::Dialog::OnCancel();
}

}  // namespace tekra
