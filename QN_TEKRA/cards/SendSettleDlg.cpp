#include "QN_TEKRA/cards/SendSettleDlg.h"

#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/controls.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

struct ProgressText {
    int code;
    const char* text;
};
constexpr ProgressText kProgressTexts[] = {
    {PROGRESS_WRITING, "SENDING MESSAGE TO THE BANK"},
    {PROGRESS_WAITING, "WAITING FOR RESPONSE"},
    {PROGRESS_ACK_OUT_OF_SEQUENCE, "CONNECTION TERMINATED: BANK SENT A MESSAGE OUT OF SEQUENCE"},
    {PROGRESS_SEND_LIMIT, "CONNECTION TERMINATED: TERMINAL EXCEEDED NUMBER OF RESEND ATTEMPTS"},
    {PROGRESS_RECEIVE_LIMIT, "CONNECTION TERMINATED: BANK EXCEEDED NUMBER OF RESEND ATTEMPTS"},
    {PROGRESS_ACKNOWLEDGING, "SUCCESSFULLY SENT BATCH TO BANK. PROCESSING RESPONSE...."},
    {PROGRESS_DIALING, "CONNECTING TO THE BANK..."},
    {PROGRESS_REDIAL_PRIMARY, "REDIALING THE BANK..."},
    {PROGRESS_HOST_EOT, "CONNECTION TERMINATED BY THE BANK"},
    {PROGRESS_NO_RESPONSE, "CONNECTION TERMINATED: NO RESPONSE FROM THE BANK"},
    {PROGRESS_IO_FAILED, "CONNECTION FAILED"},
    {PROGRESS_LINE_UNAVAILABLE, "UNABLE TO INITIALIZE TELEPHONY SUPPORT"},
    {PROGRESS_DIAL_FAILED, "DIALING FAILED"},
    {PROGRESS_REDIAL_SECONDARY, "REDIALING THE BANK (Secondary #)..."},
};

// Posted to end the call after a duplicate answer.
constexpr unsigned kEndCallMessage = WM_LINK_PROGRESS + 10;

// The codes that end a run without its last answer.
bool IsFailure(int code) {
    switch (code) {
        case PROGRESS_ACK_OUT_OF_SEQUENCE:
        case PROGRESS_SEND_LIMIT:
        case PROGRESS_RECEIVE_LIMIT:
        case PROGRESS_HOST_EOT:
        case PROGRESS_NO_RESPONSE:
        case PROGRESS_IO_FAILED:
        case PROGRESS_LINE_UNAVAILABLE:
        case PROGRESS_DIAL_FAILED:
            return true;
        default:
            return false;
    }
}

const char* TextOf(int code) {
    for (const ProgressText& p : kProgressTexts)
        if (p.code == code) return p.text;
    return nullptr;
}

}  // namespace

CSendSettleDlg::CSendSettleDlg(int mode, std::int32_t provider,
                               const std::vector<std::int32_t>& providers, platform::Wnd* parent)
    : platform::Dialog(kSendSettleDialog, AppName() + " " + ProductName() + " Settling With Bank",
                       parent),
      mode_(mode),
      provider_(provider),
      ledger_(mode) {
    using platform::ControlKind;
    // Exactly the caller's ids; 0 and -1 are no providers.
    for (std::int32_t id : providers)
        if (id != 0 && id != -1) providers_.push_back(id);
    DeclareControl({kIdcSettleStatus, ControlKind::Static, ""});
    DeclareControl({kIdcSettleList, ControlKind::ListBox, ""});
    platform::ControlDeclaration print{kIdcSettlePrint, ControlKind::Button, "Print Confirmation"};
    print.disabled = true;
    DeclareControl(print);
    platform::ControlDeclaration ok{platform::IDOK, ControlKind::Button, "OK"};
    ok.disabled = true;
    DeclareControl(ok);
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
    MapCommand(ID_START_SETTLEMENT, [this] { RunSettlement(); });
    MapCommand(kIdcSettlePrint, [this] { PrintConfirmation(); });
    MapMessage(kEndCallMessage, [this](platform::WPARAM, platform::LPARAM) {
        if (settlement_ && settlement_->IsCallInProgress()) settlement_->HangUp();
        return platform::LRESULT{0};
    });
    MapMessage(WM_LINK_PROGRESS, [this](platform::WPARAM code, platform::LPARAM) {
        return OnProgress(static_cast<int>(code));
    });
}

CSendSettleDlg::~CSendSettleDlg() {
    if (settlement_ && settlement_->IsCallInProgress()) settlement_->HangUp();
    settlement_.reset();
}

bool CSendSettleDlg::OnInitDialog() {
    LayOutInRows();
    if (!printButton_.IsWindow()) printButton_.SubclassDlgItem(kIdcSettlePrint, *this);
    if (!okButton_.IsWindow()) okButton_.SubclassDlgItem(platform::IDOK, *this);
    platform::Dialog::OnInitDialog();
    BringWindowToTop();
    PostMessage(platform::WM_COMMAND, static_cast<platform::WPARAM>(ID_START_SETTLEMENT), 0);
    return true;
}

bool CSendSettleDlg::OnCmdMsg(int id, int code) {
    if (settlement_ && settlement_->OnCmdMsg(id, code)) return true;
    return platform::Dialog::OnCmdMsg(id, code);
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

void CSendSettleDlg::RunSettlement() {
    platform::WaitCursor wait;
    if (settlement_ && settlement_->IsCallInProgress()) settlement_->HangUp();
    ledger_ = SettlementLedger(mode_);
    settlement_.reset();
    Accepted.clear();
    Duplicates.clear();
    Rejected.clear();
    AcceptedText.clear();
    AcceptedResponses.clear();
    over_ = ended_ = false;

    PaymentSettings& settings = Settings();
    settlement_ = std::make_unique<CCreditCardSettlement>(
        this, settings.Practice.PrimarySettlePhone.FormatStyle(kSettingsPhoneFormat).ToStd(),
        settings.Practice.SecondarySettlePhone.FormatStyle(kSettingsPhoneFormat).ToStd());
    CCreditCardSettlement& run = *settlement_;
    run.processorMode = mode_;
    run.timer0Ms = settings.Practice.Timer0.Value() * 1000u;
    run.timer1Ms = settings.Practice.Timer1.Value() * 1000u;
    run.timer2Ms = settings.Practice.Timer2S.Value() * 1000u;
    run.timer3Ms = settings.Practice.Timer3S.Value() * 1000u;
    run.timer4Ms = settings.Practice.Timer4S.Value() * 1000u;
    run.redialAttempts = settings.Practice.RedialAttempts.Value();
    run.sendAttempts = settings.Practice.SendAttempts.Value();
    run.receiveAttempts = settings.Practice.ReceiveAttempts.Value();
    EnableDlgItem(kIdcSettlePrint, false);
    EnableDlgItem(platform::IDOK, false);
    const std::uint16_t mmdd = SettlementDateMMDD();

    std::vector<std::int32_t> providers;
    if (provider_ != -1 && provider_ != 0)
        providers.push_back(provider_);
    else
        providers = providers_;
    // What an earlier run had accepted and could not mark is marked first;
    // it is never prepared again.
    if (ledger_.Collect(providers).empty()) {
        if (!ledger_.Problem().empty()) {
            StopOnProblem();
            return;
        }
        Status(kNoUnsettledText);
        over_ = ended_ = true;
        EnableDlgItem(platform::IDOK, true);
        GotoDlgCtrl(platform::IDOK);
        return;
    }
    Status(kPreparingText);
    WriteVitalLog(mode_ == 0 ? "***** Settlement Transaction  *****\n"
                             : "***** Settlement Transaction *****\n");
    if (!ledger_.Fill(run, mmdd)) {
        if (!ledger_.Problem().empty()) {
            StopOnProblem();
            return;
        }
        platform::MessageBox(kCouldNotLoadSettlementSettings, kServiceCaption,
                             platform::MB_OK | platform::MB_ICONSTOP);
        WriteVitalLog("***** ERROR - Could not Load Settings: Send Settle Dialog *****\n");
        Status(kCouldNotLoadSettlementSettings);
        ledger_.Clear();
        settlement_.reset();
        over_ = ended_ = true;
        EnableDlgItem(platform::IDOK, true);
        GotoDlgCtrl(platform::IDOK);
        return;
    }
    Status(kConnectingText);
    EnableDlgItem(platform::IDCANCEL, true);
    GotoDlgCtrl(platform::IDCANCEL);
    run.Start();
}

platform::LRESULT CSendSettleDlg::OnProgress(int code) {
    if (ended_) return 0;
    if (code == PROGRESS_RESPONSE_PARSED) {
        OnBatchAnswered();
        return 0;
    }
    if (const char* text = TextOf(code)) Status(text);
    if (code == PROGRESS_RUN_FINISHED || IsFailure(code) || TextOf(code) == nullptr) {
        // The run is over: whatever was accepted before is marked.
        EnableDlgItem(platform::IDCANCEL, false);
        EndProcessing();
    }
    return 0;
}

void CSendSettleDlg::OnBatchAnswered() {
    const CSettlementBatch* current = settlement_ ? settlement_->CurrentBatch() : nullptr;
    const LedgerBatch* batch = current ? ledger_.Answer(*current) : nullptr;
    if (batch == nullptr) return;
    const BatchAnswer& answer = *batch->answer;
    const int kind = answer.kind;
    const bool second = mode_ == 0 && settlement_->sslFlag;
    const int number = batch->prepared.batchNumber;
    const std::string numberText = std::to_string(number);
    std::string status;
    std::string logged;
    if (kind == kBatchAccepted) {
        status = answer.responseText.empty() ? "ACCEPTED" : answer.responseText;
        Accepted.push_back(number);
        AcceptedText += (AcceptedText.empty() ? "" : " ") + numberText;
        AcceptedResponses.push_back(answer.text);
        logged = numberText + " ACCEPTED";
    } else if (kind == kBatchDuplicate && mode_ == 0) {
        status = second ? "DUPLICATE - Rejected (view log)"
                        : "DUPLICATE Batch Number NOT SETTLED (view log)";
        Duplicates.push_back(number);
        logged = numberText + " DUPLICATE";
    } else {
        if (second)
            status = "REJECTED - Re-Try or call technical support";
        else
            status = kind == kBatchError ? "DECLINED - Re-Try or call technical support"
                                         : "ERROR - call technical support";
        logged = second ? numberText + " REJECTED"
                        : numberText + (kind == kBatchError ? " REJECTED" : " ERRORED");
        Rejected.push_back(number);
    }
    if (auto* list = Item<platform::ListBox>(kIdcSettleList))
        list->AddString(FormatText("Batch %d: %s", number, status.c_str()));
    Status(status, false);
    WriteVitalLog(FormatText("***** %s *****\n", logged.c_str()));
    if (kind != kBatchAccepted) WriteVitalLog(FormatText("\t**** %s ****\n", answer.text.c_str()));
    if (kind == kBatchDuplicate && mode_ == 0) {
        // Nothing after a duplicate is sent: the call ends once the link's
        // handler has returned.
        PostMessage(kEndCallMessage);
        EnableDlgItem(platform::IDCANCEL, false);
        EndProcessing();
    }
}

void CSendSettleDlg::EndProcessing() {
    if (ended_) return;
    ended_ = true;
    over_ = true;
    if (!Rejected.empty()) Status(status_ + kRetryNote, false);
    if (!Duplicates.empty()) {
        platform::MessageBox(kDuplicateBatchBox, kDuplicateBatchCaption,
                             platform::MB_OK | platform::MB_ICONSTOP);
    }
    ledger_.Close();
    if (mode_ == 1) GatewaySummary();
    const std::string held = ledger_.HeldWarnings();
    if (!held.empty()) ShowLibraryMessage(held, platform::MB_OK | platform::MB_ICONWARNING);
    EnableEnd();
}

void CSendSettleDlg::StopOnProblem() {
    // Nothing was sent or changed: the journal that decides what the
    // processor holds cannot be used.
    platform::MessageBox(ledger_.Problem(), kServiceCaption,
                         platform::MB_OK | platform::MB_ICONSTOP);
    Status(ledger_.Problem());
    ledger_.Clear();
    settlement_.reset();
    over_ = ended_ = true;
    EnableDlgItem(platform::IDOK, true);
    GotoDlgCtrl(platform::IDOK);
}

void CSendSettleDlg::GatewaySummary() {
    const GatewayTotals totals = ledger_.GatewaySummary();
    for (const std::string& line : totals.lines) {
        if (auto* list = Item<platform::ListBox>(kIdcSettleList)) list->AddString(line);
        WriteVitalLog(line + "\n");
    }
    if (totals.warnings.empty()) return;
    WriteVitalLog(totals.warnings + "\n");
    ShowLibraryMessage(totals.warnings, platform::MB_OK | platform::MB_ICONWARNING);
}

void CSendSettleDlg::PrintConfirmation() {
    if (AcceptedText.empty()) {
        WriteVitalLog(
            "Settlement Print Preview Error: Batch number is empty and will cause print preview to "
            "hang up\n");
        ShowLibraryMessage(kEmptyBatchPreview, platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    CPrintConfirmation report;
    report.CountryMode = mode_;
    report.Merchant = MerchantOfRun();
    report.ParseBatchList(AcceptedText);
    report.PrintPreview(std::string());
}

std::string CSendSettleDlg::MerchantOfRun() const {
    return ledger_.MerchantName();
}

void CSendSettleDlg::OnCancel() {
    if (settlement_ && settlement_->IsCallInProgress()) settlement_->HangUp();
    // A run given up (the host unreachable on a redial) keeps what the
    // processor accepted before: those batches are settled at the bank.
    if (settlement_ && !ended_) EndProcessing();
    platform::Dialog::OnCancel();
}

}  // namespace tekra
