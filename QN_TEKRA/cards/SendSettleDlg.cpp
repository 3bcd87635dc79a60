#include "QN_TEKRA/cards/SendSettleDlg.h"

#include <algorithm>
#include <cstdlib>

#include "QN_TEKRA/cards/SettlementJournal.h"
#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/window/controls.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

struct ProgressText {
    int code;
    const char* text;
};
constexpr ProgressText kProgressTexts[] = {
    {4, "SENDING MESSAGE TO THE BANK"},
    {5, "WAITING FOR RESPONSE"},
    {6, "CONNECTION TERMINATED: BANK SENT A MESSAGE OUT OF SEQUENCE"},
    {7, "CONNECTION TERMINATED: TERMINAL EXCEEDED NUMBER OF RESEND ATTEMPTS"},
    {8, "CONNECTION TERMINATED: BANK EXCEEDED NUMBER OF RESEND ATTEMPTS"},
    {9, "SUCCESSFULLY SENT BATCH TO BANK. PROCESSING RESPONSE...."},
    {11, "CONNECTING TO THE BANK..."},
    {12, "REDIALING THE BANK..."},
    {13, "CONNECTION TERMINATED BY THE BANK"},
    {14, "CONNECTION TERMINATED: NO RESPONSE FROM THE BANK"},
    {15, "CONNECTION FAILED"},
    {16, "UNABLE TO INITIALIZE TELEPHONY SUPPORT"},
    {17, "DIALING FAILED"},
    {18, "REDIALING THE BANK (Secondary #)..."},
};

// Posted to end the call after a duplicate answer.
constexpr unsigned kEndCallMessage = WM_LINK_PROGRESS + 10;

// The codes that end a run without its last answer.
bool IsFailure(int code) {
    return code == PROGRESS_ACK_OUT_OF_SEQUENCE || code == PROGRESS_SEND_LIMIT ||
           code == PROGRESS_RECEIVE_LIMIT || (code >= PROGRESS_HOST_EOT && code <= 17);
}

const char* TextOf(int code) {
    for (const ProgressText& p : kProgressTexts)
        if (p.code == code) return p.text;
    return nullptr;
}

std::string Trim(const char* text) {
    std::string s(text);
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Cents as "%04.2f" of dollars, kept exact.
std::string Dollars(std::int64_t cents) {
    const std::int64_t whole = (cents < 0 ? -cents : cents) / 100;
    const std::int64_t part = (cents < 0 ? -cents : cents) % 100;
    return FormatText("%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(whole),
                      static_cast<long long>(part));
}

}  // namespace

CSendSettleDlg::CSendSettleDlg(int mode, std::int32_t provider,
                               const std::vector<std::int32_t>& providers, platform::Wnd* parent)
    : platform::Dialog(kSendSettleDialog, AppName() + " " + ProductName() + " Settling With Bank",
                       parent),
      mode_(mode),
      provider_(provider) {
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
    settlement_.reset();
    batches_.clear();
    answered_.clear();
    journaled_.clear();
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

    // What an earlier run had accepted and could not mark is marked first;
    // it is never prepared again.
    SettleFromJournal(mode_);
    std::vector<std::int32_t> providers;
    if (provider_ != -1 && provider_ != 0)
        providers.push_back(provider_);
    else
        providers = providers_;
    batches_ = PrepareBatches(mode_, providers);
    if (batches_.empty()) {
        Status(kNoUnsettledText);
        over_ = ended_ = true;
        EnableDlgItem(platform::IDOK, true);
        GotoDlgCtrl(platform::IDOK);
        return;
    }
    Status(kPreparingText);
    WriteVitalLog(mode_ == 0 ? "***** Settlement Transaction  *****\n"
                             : "***** Settlement Transaction *****\n");
    for (const PreparedBatch& prepared : batches_) {
        // Every provider's own pair, the unsuffixed one too, in an object
        // of the run's own: the process-wide one may hold another merchant.
        PaymentSettings own;
        if (!LoadProviderSettings(prepared.provider, own)) {
            platform::MessageBox(kCouldNotLoadSettlementSettings, kServiceCaption,
                                 platform::MB_OK | platform::MB_ICONSTOP);
            WriteVitalLog("***** ERROR - Could not Load Settings: Send Settle Dialog *****\n");
            Status(kCouldNotLoadSettlementSettings);
            settlement_.reset();
            batches_.clear();
            over_ = ended_ = true;
            EnableDlgItem(platform::IDOK, true);
            GotoDlgCtrl(platform::IDOK);
            return;
        }
        // The terminal number is the workstation's own.
        own.Workstation.TerminalNumber = settings.Workstation.TerminalNumber;
        WriteVitalLog(FormatText("***** Batch No. %d *****\n", prepared.batchNumber));
        FillSettlementBatch(mode_, prepared, own, mmdd, run.AddBatch());
    }
    Status(kConnectingText);
    EnableDlgItem(platform::IDCANCEL, true);
    GotoDlgCtrl(platform::IDCANCEL);
    run.Start();
}

int CSendSettleDlg::BatchIndex() const {
    const CSettlementBatch* current = settlement_ ? settlement_->CurrentBatch() : nullptr;
    for (std::size_t i = 0; settlement_ && i < settlement_->Batches.size(); ++i)
        if (settlement_->Batches[i].get() == current) return static_cast<int>(i);
    return -1;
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
    const int index = BatchIndex();
    if (index < 0 || index >= static_cast<int>(batches_.size())) return;
    const PreparedBatch& prepared = batches_[static_cast<std::size_t>(index)];
    const CTrailerResponseRecord& response = settlement_->Batches[index]->Response;
    answered_.push_back(index);
    std::string text;
    int details = 0;
    int errorKind = 0;
    const int kind = response.GetResult(text, details, errorKind);
    const bool second = mode_ == 0 && settlement_->sslFlag;
    const int number = prepared.batchNumber;
    const std::string numberText = std::to_string(number);
    std::string status;
    std::string logged;
    if (kind == kBatchAccepted) {
        // Remembered before anything else: the processor holds these.
        const auto bank = static_cast<std::uint32_t>(std::atoi(response.BatchNumber));
        if (JournalBatch('A', mode_, prepared, mode_ == 1 ? bank : 0)) journaled_.push_back(index);
        const std::string answer = Trim(response.BatchResponseText);
        status = answer.empty() ? "ACCEPTED" : answer;
        Accepted.push_back(number);
        AcceptedText += (AcceptedText.empty() ? "" : " ") + numberText;
        AcceptedResponses.push_back(text);
        logged = numberText + " ACCEPTED";
    } else if (kind == kBatchDuplicate && mode_ == 0) {
        // The processor holds that batch already: held out of every run
        // until the operator decides, never sent again by itself.
        JournalBatch('D', mode_, prepared);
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
        // A detail rejected by its position in the batch (record 3 is the
        // first detail); a position outside the batch leaves the text.
        if (kind == kBatchError && errorKind == 3) {
            const int position = std::atoi(response.ErrorRecordSequence) - 3;
            if (position >= 0 && position < static_cast<int>(prepared.descriptions.size()))
                text = prepared.descriptions[static_cast<std::size_t>(position)] + " " + text;
        }
        Rejected.push_back(number);
    }
    if (auto* list = Item<platform::ListBox>(kIdcSettleList))
        list->AddString(FormatText("Batch %d: %s", number, status.c_str()));
    Status(status, false);
    WriteVitalLog(FormatText("***** %s *****\n", logged.c_str()));
    if (kind != kBatchAccepted) WriteVitalLog(FormatText("\t**** %s ****\n", text.c_str()));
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
    for (int index : answered_) {
        const PreparedBatch& prepared = batches_[static_cast<std::size_t>(index)];
        const CSettlementBatch& batch = *settlement_->Batches[static_cast<std::size_t>(index)];
        if (batch.Response.ResultKind == kBatchDuplicate && mode_ == 0)
            ReturnBatch(mode_, prepared);
    }
    // Exactly the batches the processor accepted, each with the records it
    // carried: from the journal, which keeps what cannot be marked now.
    for (const CSettlementBatch* batch : settlement_->AcceptedBatches()) {
        for (std::size_t i = 0; i < settlement_->Batches.size(); ++i) {
            if (settlement_->Batches[i].get() != batch) continue;
            if (std::find(journaled_.begin(), journaled_.end(), static_cast<int>(i)) !=
                journaled_.end())
                continue;
            const auto bank = static_cast<std::uint32_t>(std::atoi(batch->Response.BatchNumber));
            MarkBatchSettled(mode_, batches_[i], mode_ == 1 ? bank : 0);
        }
    }
    if (!journaled_.empty()) SettleFromJournal(mode_);
    if (mode_ == 1) GatewaySummary();
    EnableEnd();
}

void CSendSettleDlg::GatewaySummary() {
    std::int64_t net = 0, charges = 0, refunds = 0;
    int count = 0, settled = 0;
    std::string warnings;
    for (std::size_t i = 0; i < settlement_->Batches.size(); ++i) {
        const CSettlementBatch& batch = *settlement_->Batches[i];
        if (!batch.Accepted()) continue;
        const PreparedBatch& prepared = batches_[i];
        const int sent = static_cast<int>(prepared.linkedIds.size());
        const int answered = std::atoi(batch.Response.BatchRecordCount) - 3;
        const std::int64_t deposit = std::atoll(batch.Response.BatchNetDeposit);
        const std::int64_t requested =
            prepared.netCents < 0 ? -prepared.netCents : prepared.netCents;
        count += sent;
        settled += answered;
        net += prepared.netCents;
        charges += prepared.chargeCents;
        refunds += prepared.refundCents;
        const bool countDiffers = answered != sent;
        const bool netDiffers = deposit != requested;
        if (!countDiffers && !netDiffers) continue;
        std::string warning;
        if (countDiffers) warning = "Number of Transactions settled";
        if (countDiffers && netDiffers)
            warning += " and Net Amount Deposited do";
        else if (netDiffers)
            warning = "Net Amount Deposited does";
        warning += " not agree with the original request.\n";
        warning += "\nPlease call Global Payment Systems to resolve.";
        warning += FormatText("\nRefer to Batch number %d.", std::atoi(batch.Response.BatchNumber));
        warnings += warning;
    }
    const std::string lines[] = {
        FormatText("Requested Settlement of $%s from %d transactions:", Dollars(net).c_str(),
                   count),
        FormatText("  $%s in Charges, $%s in Refunds", Dollars(charges).c_str(),
                   Dollars(refunds).c_str()),
        FormatText("%d Transactions settled for a net amount of $%s", settled,
                   Dollars(net).c_str()),
    };
    for (const std::string& line : lines) {
        if (auto* list = Item<platform::ListBox>(kIdcSettleList)) list->AddString(line);
        WriteVitalLog(line + "\n");
    }
    if (warnings.empty()) return;
    WriteVitalLog(warnings + "\n");
    ShowLibraryMessage(warnings, platform::MB_OK | platform::MB_ICONWARNING);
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
    if (batches_.empty()) return std::string();
    for (const PreparedBatch& batch : batches_)
        if (batch.provider != batches_.front().provider) return std::string();
    PaymentSettings own;
    if (!LoadProviderSettings(batches_.front().provider, own)) return std::string();
    return own.Merchant.Name.ToStd();
}

void CSendSettleDlg::OnCancel() {
    if (settlement_ && settlement_->IsCallInProgress()) settlement_->HangUp();
    // A run given up (the host unreachable on a redial) keeps what the
    // processor accepted before: those batches are settled at the bank.
    if (settlement_ && !ended_) EndProcessing();
    platform::Dialog::OnCancel();
}

}  // namespace tekra
