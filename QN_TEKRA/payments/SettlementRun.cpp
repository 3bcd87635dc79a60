#include "QN_TEKRA/payments/SettlementRun.h"

#include <algorithm>
#include <map>
#include <set>

#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/payments/MoneyGate.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/payments/SettlementJournal.h"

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

SettlementRun::SettlementRun(const MerchantContext& context, RunNotices& notices)
    : context_(context), notices_(notices), ledger_(context.country, context.dataPath) {}

SettlementRun::~SettlementRun() {
    if (link_ && link_->IsCallInProgress()) link_->HangUp();
    // The gate reads the link's batches as it ends.
    gate_.reset();
    link_.reset();
}

bool SettlementRun::OverHttps() const {
    return link_ != nullptr && link_->sslFlag;
}

void SettlementRun::Status(const std::string& text, bool toList) {
    status_ = text;
    if (OnStatus) OnStatus(text, toList);
}

void SettlementRun::ListLine(const std::string& line) {
    if (OnListLine) OnListLine(line);
}

SettlementStart SettlementRun::Prepare(std::int32_t provider,
                                       const std::vector<std::int32_t>& providers) {
    std::vector<std::int32_t> settled;
    if (provider != -1 && provider != 0) {
        settled.push_back(provider);
    } else {
        // Exactly the caller's ids; 0 and -1 are no providers.
        for (std::int32_t id : providers)
            if (id != 0 && id != -1) settled.push_back(id);
    }
    LinkObserver& observer = *this;
    link_ = std::make_unique<CCreditCardSettlement>(
        observer, context_.link, context_.settlePrimaryPhone, context_.settleSecondaryPhone);
    CCreditCardSettlement& link = *link_;
    const LinkTimers& timers = context_.timers;
    link.processorMode = ModeOf(context_.country);
    link.timer0Ms = timers.timer0Ms;
    link.timer1Ms = timers.timer1Ms;
    link.timer2Ms = timers.timer2SettleMs;
    link.timer3Ms = timers.timer3Ms;
    link.timer4Ms = timers.timer4Ms;
    link.redialAttempts = timers.redialAttempts;
    link.sendAttempts = timers.sendAttempts;
    link.receiveAttempts = timers.receiveAttempts;
    const std::uint16_t mmdd = SettlementDateMMDD();

    // The records are read under the providers' claim: while it is held no
    // workstation voids, refunds or changes a record numbered into a batch.
    gate_ = std::make_unique<MoneyGate>(context_, context_.country, notices_);
    if (!gate_->Claim(settled)) {
        std::int32_t other = 0;
        for (std::int32_t id : settled)
            if (!gate_->Claimed(id)) other = id;
        notices_.Notice(FormatText(kSettlementRunning, other), std::string(), NoticeIcon::Stop);
        OverUnsent();
        return SettlementStart::kClaimedElsewhere;
    }
    // What an earlier run had accepted and could not mark is marked first;
    // it is never prepared again.
    const bool collected = !ledger_.Collect(settled).empty();
    if (ledger_.Problem().empty()) TellLeftOut(settled);
    if (!collected) {
        if (!ledger_.Problem().empty()) return StopOnProblem();
        Status(kNoUnsettledText);
        OverUnsent();
        return SettlementStart::kNothingPending;
    }
    if (!DecideUnanswered(settled)) return StopOnProblem();
    AskTheTable();
    if (ledger_.Batches().empty()) {
        Status(leftForCheck_ ? kWaitsForCheckText : leftOut_ ? kLeftOutText : kNoUnsettledText);
        OverUnsent();
        return SettlementStart::kNothingPending;
    }
    Status(kPreparingText);
    WriteVitalLog(VisaNet() ? "***** Settlement Transaction  *****\n"
                            : "***** Settlement Transaction *****\n");
    if (!ledger_.Fill(link, mmdd)) {
        if (!ledger_.Problem().empty()) return StopOnProblem();
        notices_.Notice(kCouldNotLoadSettlementSettings, kServiceCaption, NoticeIcon::Stop);
        WriteVitalLog("***** ERROR - Could not Load Settings: Send Settle Dialog *****\n");
        Status(kCouldNotLoadSettlementSettings);
        ledger_.Clear();
        link_.reset();
        OverUnsent();
        return SettlementStart::kNoSettings;
    }
    // The batches' 'S' lines are the run's entries (SettlementLedger.h).
    gate_->Marked();
    return SettlementStart::kReady;
}

void SettlementRun::AskTheTable() {
    const std::vector<LedgerBatch>& batches = ledger_.Batches();
    // The gateway's CaptureAll takes every approval it holds for a
    // merchant: a record it may not take keeps all of that merchant's out.
    const bool gateway = !VisaNet();
    std::map<std::int32_t, std::uint32_t> refusedMerchants;
    std::vector<std::uint32_t> refused(batches.size(), 0);
    // Under the merchants' claim, after the operator's answers: each journal
    // is read once for every record asked about.
    const SharedJournalReads once;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        const PreparedBatch& prepared = batches[i].prepared;
        if (gateway && refusedMerchants.count(prepared.provider) != 0) continue;
        for (std::uint32_t id : prepared.linkedIds) {
            const MoneyVerdict verdict = gate_->AskPart(MoneyOperation::Settle, id);
            if (verdict.allowed) continue;
            refused[i] = id;
            if (gateway) {
                refusedMerchants.emplace(prepared.provider, id);
                notices_.Notice(FormatText(kDepositLeftOut, prepared.provider,
                                           static_cast<unsigned>(id), verdict.reason.c_str()),
                                kServiceCaption, NoticeIcon::Stop);
            } else {
                notices_.Notice(FormatText(kBatchLeftOut, static_cast<int>(prepared.batchNumber),
                                           static_cast<unsigned>(id), verdict.reason.c_str()),
                                kServiceCaption, NoticeIcon::Stop);
            }
            break;
        }
    }
    for (std::size_t i = batches.size(); i-- > 0;) {
        const auto merchant = refusedMerchants.find(batches[i].prepared.provider);
        const std::uint32_t id =
            refused[i] != 0
                ? refused[i]
                : (gateway && merchant != refusedMerchants.end() ? merchant->second : 0);
        if (id == 0) continue;
        ledger_.LeaveOut(
            i, FormatText("LinkedTrans- %u may not be settled now", static_cast<unsigned>(id)));
        leftOut_ = true;
    }
}

void SettlementRun::TellLeftOut(const std::vector<std::int32_t>& providers) {
    std::set<std::uint32_t> taken;
    for (const LedgerBatch& batch : ledger_.Batches())
        taken.insert(batch.prepared.linkedIds.begin(), batch.prepared.linkedIds.end());
    const std::set<std::int32_t> ours(providers.begin(), providers.end());
    const MoneyStates states(context_, context_.country);
    // Under the merchants' claim: each journal is read once for every record.
    const SharedJournalReads once;
    // One line a reason, its records named in the order found.
    std::vector<std::pair<std::string, std::string>> lines;
    for (const PendingEntry& e : CollectPending(context_.country)) {
        if (ours.count(e.provider) == 0 || taken.count(e.linkedId) != 0) continue;
        const MoneyVerdict verdict = states.AskUnheld(MoneyOperation::Settle, e.linkedId, nullptr);
        if (verdict.allowed) continue;
        auto line = std::find_if(lines.begin(), lines.end(),
                                 [&](const auto& l) { return l.second == verdict.reason; });
        if (line == lines.end()) {
            lines.emplace_back(FormatText("LinkedTrans- %u", static_cast<unsigned>(e.linkedId)),
                               verdict.reason);
        } else {
            line->first += FormatText(", %u", static_cast<unsigned>(e.linkedId));
        }
    }
    if (lines.empty()) return;
    std::string text = kRecordsLeftOut;
    for (const auto& [ids, reason] : lines) text += "\n" + ids + ": " + reason;
    notices_.Notice(text, kServiceCaption, NoticeIcon::Warning);
}

void SettlementRun::OverUnsent() {
    over_ = ended_ = true;
    gate_.reset();
}

bool SettlementRun::DecideUnanswered(const std::vector<std::int32_t>& providers) {
    std::set<int> resent;
    bool asked = false;
    for (std::size_t i = 0; i < ledger_.Batches().size();) {
        const LedgerBatch& batch = ledger_.Batches()[i];
        if (!batch.unanswered) {
            ++i;
            continue;
        }
        const int number = batch.prepared.batchNumber;
        const int count = static_cast<int>(batch.prepared.linkedIds.size());
        const std::string net = CentsText(Cents(batch.prepared.netCents));
        WriteVitalLog(FormatText(
            "***** Batch %d was sent without an answer: the operator is asked *****\n", number));
        if (!notices_.CanAsk()) {
            // Nobody to decide: nothing of it goes.
            notices_.Notice(FormatText(kBatchWaitsForCheck, number), kServiceCaption,
                            NoticeIcon::Warning);
            ledger_.Leave(i);
            leftForCheck_ = true;
            continue;
        }
        // "No" is the default of both questions: a stray Enter neither marks
        // a batch the bank may not have nor sends one it may have.
        asked = true;
        const bool confirmed = notices_.Confirm(
            FormatText(VisaNet() ? kUnansweredBatchQuestion : kUnansweredDepositQuestion, number,
                       count, net.c_str()));
        if (confirmed) {
            if (!ledger_.ConfirmedByBank(i)) return false;
            continue;
        }
        const bool resend = notices_.Confirm(
            FormatText(VisaNet() ? kResendBatchQuestion : kResendDepositQuestion, number));
        if (resend) {
            WriteVitalLog(FormatText(
                "***** Batch %d: sent again as it went, on the operator's word *****\n", number));
            resent.insert(number);
            ++i;
            continue;
        }
        ledger_.Leave(i);
        leftForCheck_ = true;
    }
    if (!asked) return true;
    // While the operator was asked, another workstation may have voided or
    // changed a record read before: the records are read again, and what
    // the operator decided stays decided (a batch to send again goes, any
    // other unanswered one waits for its check).
    ledger_.Clear();
    if (ledger_.Collect(providers).empty()) return ledger_.Problem().empty();
    for (std::size_t i = 0; i < ledger_.Batches().size();) {
        const LedgerBatch& batch = ledger_.Batches()[i];
        if (!batch.unanswered || resent.count(batch.prepared.batchNumber) != 0) {
            ++i;
            continue;
        }
        ledger_.Leave(i);
        leftForCheck_ = true;
    }
    return true;
}

SettlementStart SettlementRun::StopOnProblem() {
    // Nothing was sent or changed: the journal that decides what the
    // processor holds cannot be used.
    notices_.Notice(ledger_.Problem(), kServiceCaption, NoticeIcon::Stop);
    Status(ledger_.Problem());
    ledger_.Clear();
    link_.reset();
    OverUnsent();
    return SettlementStart::kJournalUnusable;
}

void SettlementRun::Send() {
    if (!link_ || over_ || !gate_) return;
    Status(kConnectingText);
    if (!gate_->Send(*link_)) {
        // Nothing went: the batches' lines go as the run's end finds them
        // never sent.
        EndProcessing();
    }
}

std::int64_t SettlementRun::Bound() const {
    const LinkTimers& t = context_.timers;
    const std::int64_t batches = static_cast<std::int64_t>(ledger_.Batches().size()) + 1;
    const std::int64_t call = (static_cast<std::int64_t>(t.timer0Ms) + t.timer1Ms + 1000) *
                              (2 * (static_cast<std::int64_t>(t.redialAttempts) + 2));
    const std::int64_t records =
        (static_cast<std::int64_t>(t.timer2SettleMs) + t.timer3Ms + t.timer4Ms + 1000) *
        (static_cast<std::int64_t>(t.sendAttempts) + t.receiveAttempts + 2);
    return batches * (call + records * 64) + 60000;
}

bool SettlementRun::Wait(std::int64_t boundMs) {
    if (over_) return true;
    CHostConnection::PumpUntilOver([this] { return over_; }, boundMs);
    return over_;
}

void SettlementRun::OnLinkProgress(int code) {
    if (ended_) return;
    if (code == PROGRESS_RESPONSE_PARSED) {
        OnBatchAnswered();
        return;
    }
    if (const char* text = TextOf(code)) Status(text);
    // The run is over: whatever was accepted before is marked.
    if (code == PROGRESS_RUN_FINISHED || IsFailure(code) || TextOf(code) == nullptr)
        EndProcessing();
}

void SettlementRun::OnLinkNotice(const std::string& text, const std::string& caption,
                                 NoticeIcon icon) {
    notices_.Notice(text, caption, icon);
}

void SettlementRun::OnBatchAnswered() {
    const CSettlementBatch* current = link_ ? link_->CurrentBatch() : nullptr;
    const LedgerBatch* batch = current ? ledger_.Answer(*current) : nullptr;
    if (batch == nullptr) return;
    const BatchAnswer& answer = *batch->answer;
    const int kind = answer.kind;
    const bool visaNet = VisaNet();
    const bool second = visaNet && link_->sslFlag;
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
    } else if (kind == kBatchDuplicate && visaNet) {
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
    ListLine(FormatText("Batch %d: %s", number, status.c_str()));
    Status(status, false);
    WriteVitalLog(FormatText("***** %s *****\n", logged.c_str()));
    if (kind != kBatchAccepted) WriteVitalLog(FormatText("\t**** %s ****\n", answer.text.c_str()));
    // Nothing after a duplicate is sent: the link ends the call itself.
    if (kind == kBatchDuplicate && visaNet) EndProcessing();
}

void SettlementRun::EndProcessing() {
    if (ended_) return;
    ended_ = true;
    over_ = true;
    if (!Rejected.empty()) Status(status_ + kRetryNote, false);
    if (!Duplicates.empty())
        notices_.Notice(kDuplicateBatchBox, kDuplicateBatchCaption, NoticeIcon::Stop);
    ledger_.Close();
    if (!VisaNet()) GatewaySummary();
    const std::string held = ledger_.HeldWarnings();
    if (!held.empty()) notices_.Notice(held, std::string(), NoticeIcon::Warning);
    if (gate_) {
        // Stored when every batch that may have left has an answer for it
        // read (an answer naming another batch, or none, leaves it unknown;
        // one held for its figures is stored in the journal).
        bool answered = true;
        for (const LedgerBatch& batch : ledger_.Batches())
            if (batch.sent != nullptr && batch.sent->mayHaveLeft &&
                (!batch.answer || (batch.answer->kind == kBatchNoResult && !batch.held)))
                answered = false;
        if (answered)
            gate_->Stored();
        else
            gate_->Unanswered();
        // The claims the run took itself are let go: its records are marked.
        gate_.reset();
    }
    if (OnOver) OnOver();
}

void SettlementRun::GatewaySummary() {
    const GatewayTotals totals = ledger_.GatewaySummary();
    for (const std::string& line : totals.lines) {
        ListLine(line);
        WriteVitalLog(line + "\n");
    }
    if (totals.warnings.empty()) return;
    WriteVitalLog(totals.warnings + "\n");
    notices_.Notice(totals.warnings, std::string(), NoticeIcon::Warning);
}

void SettlementRun::Cancel() {
    if (link_ && link_->IsCallInProgress()) link_->HangUp();
    // A run given up (the host unreachable on a redial) keeps what the
    // processor accepted before: those batches are settled at the bank.
    if (link_ && !ended_) EndProcessing();
}

}  // namespace tekra
