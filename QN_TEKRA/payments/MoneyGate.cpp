/*
 * Enforces the order of a money-moving request with flags that each step sets and later steps
 * check. Hold and HoldLinked lock records into held_, Claim takes settlement claims, and Ask and
 * AskPart read the state and set refused_ or partsAllowed_. Sending, SendingNew, Adopt and Marked
 * make the entry stand, and Send starts the link only when those flags agree. End, reached through
 * Stored, Unanswered or the destructor, settles the outcome once and resolves the outbox entry or
 * leaves it unknown.
 */
#include "QN_TEKRA/payments/MoneyGate.h"

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"

namespace tekra {

constexpr const char kJournalUnusable[] =
    "The journal of requests sent to the bank cannot be written: nothing was sent. "
    "Please call technical support.";

// A record the gate holds: the caller's (let go by the caller) or one it
// found and locked itself (let go here).
struct MoneyGate::Held {
    CardTransactionRec* record = nullptr;  // read only when locked here
    std::uint32_t linkedId = 0;
    // Owns the CountryRecord that `record` points into when HoldLinked found it, keeping that
    // record alive while it is held.
    std::unique_ptr<CountryRecord> own;
    bool lockedHere = false;
};

MoneyGate::MoneyGate(const MerchantContext& merchant, Country country, RunNotices& notices)
    : merchant_(merchant), folder_(DataFolderOf(merchant)), country_(country), notices_(notices) {}

// End runs before the unlocks, so the outbox entry is resolved or left unknown while the held
// records are still locked; only records locked here and still locked are let go.
MoneyGate::~MoneyGate() {
    if (!ended_) End(false);
    for (auto& held : held_)
        if (held->lockedHere && held->record->LockHeld() != 0) held->record->UnlockRecord();
}

bool MoneyGate::Hold(CardTransactionRec& record, std::uint32_t linkedId) {
    auto held = std::make_unique<Held>();
    held->record = &record;
    held->linkedId = linkedId;
    // A record its caller locked already is kept without locking again, and lockedHere stays
    // false.
    if (record.LockHeld() == 0) {
        record.SetQuiet(1);
        if (record.LockRecord() == 0 || record.LockHeld() == 0) {
            WriteVitalLog(FormatText("Cannot lock VisaNet file LinkedTrans- %u\n", linkedId));
            // holdFailed_ stays set, so Cleared is false for this gate even if later holds
            // succeed.
            holdFailed_ = true;
            return false;
        }
        held->lockedHere = true;
    }
    held_.push_back(std::move(held));
    return true;
}

bool MoneyGate::HoldLinked(std::uint32_t linkedId) {
    auto own = std::make_unique<CountryRecord>(country_);
    // With no usable file or no record of that id, nothing is held and the call still succeeds.
    if (!own->Usable() || !own->FindLinked(linkedId)) return true;
    CardTransactionRec& record = own->Record();
    if (!Hold(record, linkedId)) return false;
    held_.back()->own = std::move(own);
    return true;
}

bool MoneyGate::Holds(std::uint32_t linkedId) const {
    for (const auto& held : held_)
        if (held->linkedId == linkedId) return true;
    return false;
}

bool MoneyGate::Claim(const std::vector<std::int32_t>& merchants) {
    bool all = true;
    for (std::int32_t merchant : merchants) {
        // Each merchant is claimed on its own: Claim({7, 9}) with 9 held elsewhere keeps 7's claim
        // and returns false.
        if (Claimed(merchant)) continue;
        auto claim = std::make_unique<SettlementClaim>(folder_, std::vector{merchant}, nullptr);
        if (!claim->Held()) {
            all = false;
            continue;
        }
        claims_.push_back(std::move(claim));
        // What was read before the claim is read again under it.
        SharedJournalReads::Forget();
    }
    // claimed_ latches: once any call claimed all its merchants, a later failing call does not
    // clear it.
    claimed_ = claimed_ || all;
    return all;
}

bool MoneyGate::Claimed(std::int32_t merchant) const {
    return SettlementClaimedHere(folder_, merchant);
}

MoneyVerdict MoneyGate::AskPart(MoneyOperation operation, std::uint32_t linkedId) {
    asked_ = true;
    std::int32_t merchant = 0;
    {
        CountryRecord found(country_);
        if (found.Usable() && found.FindLinked(linkedId))
            found.Visit(
                [&](auto& r) { merchant = static_cast<std::int32_t>(r.ProviderId.Value()); });
    }
    // A record not found leaves merchant 0, which counts as claimed.
    const bool claimed = merchant == 0 || Claim({merchant});
    MoneyState state = Read(linkedId);
    // A record whose merchant this run could not claim is another run's to
    // settle, whatever else it reads.
    if (!claimed && MoneyTable(operation, state).allowed) state = MoneyState::BatchSending;
    // No notices are passed, since the path tells refusals in its own words; refused_ is not set,
    // so one refused part does not stop the rest.
    MoneyVerdict verdict = MoneyStates::Judge(operation, state, linkedId, nullptr);
    if (verdict.allowed) ++partsAllowed_;
    return verdict;
}

MoneyState MoneyGate::Read(std::uint32_t linkedId, bool own) const {
    MoneyState state = MoneyStates(merchant_, country_).Of(linkedId, !held_.empty());
    // Without this, the caller's own entry would read as a request already in flight and be
    // refused.
    if (own) {
        if (state == MoneyState::Sending || state == MoneyState::Unknown)
            state = MoneyState::Queued;
        if (state == MoneyState::RefundSending || state == MoneyState::RefundUnknown)
            state = MoneyState::RefundQueued;
    }
    return state;
}

MoneyVerdict MoneyGate::Ask(MoneyOperation operation, std::uint32_t linkedId, bool own) {
    // operation_ is kept for SendingNew's refusal and Send's void check; refused_ latches, so a
    // later allowed Ask does not clear an earlier refusal.
    operation_ = operation;
    judged_ = Read(linkedId, own);
    MoneyVerdict verdict = MoneyStates::Judge(operation, judged_, linkedId, &notices_);
    asked_ = true;
    if (!verdict.allowed) refused_ = true;
    return verdict;
}

bool MoneyGate::Sending(OutboxEntry entry) {
    entry.country = country_;
    if (!OutboxSending(folder_, entry)) {
        notices_.Notice(kJournalUnusable, std::string(), NoticeIcon::Stop);
        return false;
    }
    entry_ = entry;
    return true;
}

bool MoneyGate::SendingNew(OutboxEntry entry) {
    entry.country = country_;
    bool taken = false;
    if (OutboxSendingNew(folder_, entry, &taken)) {
        entry_ = entry;
        return true;
    }
    if (!taken) {
        notices_.Notice(kJournalUnusable, std::string(), NoticeIcon::Stop);
        return false;
    }
    refused_ = true;
    judged_ =
        entry.request == OutboxRequest::Refund ? MoneyState::RefundSending : MoneyState::Sending;
    MoneyStates::Judge(operation_, judged_, entry.linkedId, &notices_);
    return false;
}

// Nothing is written: entry_ only lets End resolve, or mark unknown, the entry the caller wrote.
void MoneyGate::Adopt(OutboxRequest request, std::uint32_t linkedId) {
    OutboxEntry entry;
    entry.request = request;
    entry.country = country_;
    entry.linkedId = linkedId;
    entry_ = entry;
}

void MoneyGate::Marked() {
    marked_ = true;
}

// Needs at least one hold, no failed hold, an Ask or AskPart, and no refusal from Ask.
bool MoneyGate::Cleared() const {
    return !held_.empty() && !holdFailed_ && asked_ && !refused_;
}

void MoneyGate::Stopped() const {
    WriteVitalLog(
        "***** A request to the processor was stopped before it went out: its record was "
        "not held, the table not asked or its entry not written *****\n");
}

bool MoneyGate::Send(CCreditCardAuthorization& link, bool keyed, bool synchronous) {
    if (!Cleared() || (!entry_ && !marked_) || sent_) {
        Stopped();
        return false;
    }
    if (operation_ == MoneyOperation::Void) {
        if (const std::uint32_t taken = SettledElsewhere(); taken != 0) {
            // The refusal is told as "batch sending" for the taken id; when OutboxOwed keeps a
            // reversal's entry, entry_ is dropped so End leaves that entry in the outbox.
            MoneyStates::Judge(operation_, MoneyState::BatchSending, taken, &notices_);
            refused_ = true;
            // A partial approval's reversal stays owed: the next batch run
            // sends it once that settlement is over.
            if (entry_ && entry_->request == OutboxRequest::Reversal &&
                OutboxOwed(folder_, *entry_))
                entry_.reset();
            return false;
        }
    }
    // sent_ is set before Authorize, so from here End consults Left for this request.
    sent_ = true;
    link_ = &link;
    link.Authorize(keyed, synchronous);
    return true;
}

std::uint32_t MoneyGate::SettledElsewhere() const {
    for (const auto& held : held_) {
        // Each held record is found afresh in its country's file, not read through the held
        // pointer.
        CountryRecord found(country_);
        if (!found.Usable() || !found.FindLinked(held->linkedId)) continue;
        bool taken = false;
        found.Visit([&](auto& r) {
            // The gateway's CaptureAll takes every approval of the merchant,
            // numbered or not; a VisaNet batch its numbered records.
            if (!r.bAuthorized.Value() || !SettledDateOf(r).IsEmpty()) return;
            if (country_ != Country::Canada && r.wBatchNum.Value() == 0) return;
            taken = SettlementClaimedElsewhere(folder_,
                                               static_cast<std::int32_t>(r.ProviderId.Value()));
        });
        if (taken) return held->linkedId;
    }
    return 0;
}

bool MoneyGate::Send(CCreditCardSettlement& link) {
    // AskPart must have allowed at least one record, and Marked must have been called for the
    // batches.
    if (!claimed_ || partsAllowed_ == 0 || refused_ || !marked_ || sent_) {
        WriteVitalLog(
            "***** A settlement was stopped before it went out: its merchants were not claimed, "
            "the table not asked of its records or its batches not journalled *****\n");
        return false;
    }
    sent_ = true;
    settlement_ = &link;
    link.Start();
    return true;
}

void MoneyGate::StartBatch(CCreditCardBatchAuthorization& batch,
                           std::function<MoneyGate*(const CBatchRequestMessage&)> gateOf,
                           std::function<bool(const CBatchRequestMessage&)> mark) {
    // The callback runs for each write of a request; StartBatch is static, so every check goes
    // through the gate that `gateOf` returns.
    batch.BeforeSend = [gateOf = std::move(gateOf),
                        mark = std::move(mark)](const CBatchRequestMessage& request) {
        MoneyGate* gate = gateOf(request);
        if (gate == nullptr || !gate->Cleared() || gate->ended_) {
            if (gate != nullptr) gate->Stopped();
            return false;
        }
        // Each write of the request, a repeat too, has its entry standing.
        if (!mark(request)) return false;
        // Setting sent_ lets End ask Left whether this request went out.
        gate->marked_ = true;
        gate->sent_ = true;
        return true;
    };
    batch.Start();
}

bool MoneyGate::Matches(const RequestNames& request, const RequestNames& answer,
                        const std::string& what) {
    if (AnswerIsFor(request, answer, what)) return true;
    // otherAnswer_ latches and makes End report Unanswered even without sent_.
    otherAnswer_ = true;
    return false;
}

bool MoneyGate::Left() const {
    if (settlement_ != nullptr)
        for (const auto& batch : settlement_->Batches)
            if (batch->mayHaveLeft) return true;
    return otherAnswer_ || (link_ != nullptr && link_->requestLeft);
}

void MoneyGate::Stored() {
    End(true);
}

void MoneyGate::Unanswered() {
    End(false);
}

void MoneyGate::End(bool stored) {
    if (ended_) return;
    ended_ = true;
    if (stored) {
        outcome_ = GateOutcome::Stored;
    } else {
        // An answer for another request came back: the request went out.
        outcome_ =
            (sent_ && Left()) || otherAnswer_ ? GateOutcome::Unanswered : GateOutcome::NotSent;
    }
    // With no entry (a path that only called Marked, or a dropped owed reversal), the outbox is
    // left alone.
    if (!entry_) return;
    // For example, sent_ set with the link's requestLeft false and no other answer gives NotSent,
    // so the entry is resolved rather than left unknown.
    if (outcome_ == GateOutcome::Unanswered)
        OutboxUnknown(folder_, entry_->country, entry_->linkedId, entry_->request);
    else
        OutboxResolved(folder_, entry_->country, entry_->linkedId, entry_->request);
}

}  // namespace tekra
