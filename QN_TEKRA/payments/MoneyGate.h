#pragma once
// `MoneyGate`: the one way a request that can move money goes to a
// processor. A path supplies how its request is built and how its answer
// reads; the gate keeps the order every such request goes in:
//
// | step | call                     | what                                                   |
// |------|--------------------------|--------------------------------------------------------|
// | 1    | `Hold`, `HoldLinked`     | the lock of every record the request concerns (a       |
// |      |                          | refund: its own and the charge it takes back; a void:  |
// |      |                          | the sale), held to the end; one another workstation    |
// |      |                          | holds ends the request before anything is written      |
// |      | `Claim`                  | a settlement: the claim of each merchant it settles    |
// |      |                          | (SettlementClaim.h), which keeps the records of its    |
// |      |                          | batches from changing on any workstation               |
// | 2, 3 | `Ask`                    | the money state read under those locks (MoneyStates), |
// |      |                          | the table asked; a refusal is logged and told          |
// |      | `AskPart`                | the same for each record of a settlement's batches:    |
// |      |                          | a refusal leaves that record's batch out of the run    |
// | 4    | `Sending`, `Adopt`       | the outbox entry "sending", durable (or the entry its  |
// |      |                          | caller wrote for this very request, taken over)        |
// |      | `Marked`                 | the path's own journal line (a sale's 'P' mark, the    |
// |      |                          | settlement batches' 'S' lines)                         |
// | 5    | `Send`                   | the request starts; refused unless 1 to 4 were done    |
// | 6    | `Matches`                | the answer matched to the request (`AnswerIsFor`)      |
// | 7, 8 | `Stored`, `Unanswered`   | the answer stored: the entry resolved; else it stays   |
// |      |                          | unknown when the request may have reached the          |
// |      |                          | processor (resolved when it never left)                |
// | 9    | (the gate's end)         | what was not ended is ended as `Unanswered`; the locks |
// |      |                          | the gate took are let go                               |
//
// A transaction made new (the dialog's sale, refund or forced sale, under a
// linked id no record has yet) has nothing to hold before it is asked: the
// table is asked of its linked id (none), its entry claims the id across
// the workstations (`SendingNew`), and its record, added locked after its
// entry, is held (`Hold`) before it goes.
//
// A request whose answer names another request is unanswered: nothing of
// the answer is stored and its entry stays, waiting for the operator.
// `tools/checks.py gate` refuses a call that starts a processor request
// anywhere but here.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/payments/AnswerMatch.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/records/payments/Country.h"

namespace tekra {

class CardTransactionRec;
class CBatchRequestMessage;
class CCreditCardAuthorization;
class CCreditCardSettlement;
class CCreditCardBatchAuthorization;
class CountryRecord;
class SettlementClaim;

// How a request through the gate ended.
enum class GateOutcome {
    NotSent,     // refused, or nothing of it left (nothing moved)
    Unanswered,  // it may have reached the processor and no answer was stored
    Stored,      // its answer (approved or not) is stored
};

class MoneyGate {
  public:
    // A request for `merchant` (whose data folder holds the journals) on a
    // transaction of `country`; refusals are told to `notices`.
    MoneyGate(const MerchantContext& merchant, Country country, RunNotices& notices);
    ~MoneyGate();
    MoneyGate(const MoneyGate&) = delete;
    MoneyGate& operator=(const MoneyGate&) = delete;

    // Step 1: the lock of `record` (its current record, transaction
    // `linkedId`), taken here unless held already; it is let go at the
    // gate's end when taken here. False (logged "Cannot lock VisaNet file
    // LinkedTrans- <id>") when another workstation holds it.
    bool Hold(CardTransactionRec& record, std::uint32_t linkedId);
    // The same for the transaction `linkedId` of the gate's country, found
    // and locked here (a refund's charge). True when there is none (the
    // table says what that means).
    bool HoldLinked(std::uint32_t linkedId);

    // True when the gate holds the transaction `linkedId` already.
    bool Holds(std::uint32_t linkedId) const;

    // Step 1 of a settlement: the claim of each of `merchants` in the
    // merchant's data folder, this process's already (its caller took it
    // before the batch-number pass) or taken here and held to the gate's
    // end. False, nothing taken for that merchant, when another workstation
    // holds one (logged).
    bool Claim(const std::vector<std::int32_t>& merchants);
    // True when this process holds `merchant`'s claim.
    bool Claimed(std::int32_t merchant) const;

    // Steps 2 and 3: the state of `linkedId` read under the locks, and the
    // table's verdict for `operation` (a refusal logged and told). `own`:
    // the outbox entry its caller wrote for this very request stands, so a
    // sending or unknown state of it reads as queued.
    MoneyVerdict Ask(MoneyOperation operation, std::uint32_t linkedId, bool own = false);
    // The state of `linkedId` as `Ask` reads it, without asking (a path
    // that asks by what it finds).
    MoneyState Read(std::uint32_t linkedId, bool own = false) const;
    // Steps 2 and 3 for one record of a request of several (a settlement's
    // batches): its merchant claimed here first, when it was not (a
    // merchant another workstation settles: its records read "batch
    // sending"), then its state read and the table asked. A refusal is
    // logged, and told by the path in the words of what it leaves out (the
    // part is taken out of the request before step 4); the rest may go.
    MoneyVerdict AskPart(MoneyOperation operation, std::uint32_t linkedId);
    // The state `Ask` last read (None before).
    MoneyState Judged() const { return judged_; }

    // Step 4: `entry` written "sending" (the gate's country); false (logged)
    // when it cannot be written: nothing may go.
    bool Sending(OutboxEntry entry);
    // Step 4 of a transaction made new: `entry` written "sending" only when
    // no request of the transaction stands in the outbox; one written by
    // another workstation since `Ask` read the state is refused as the table
    // refuses a transaction being sent (told, logged). False when refused or
    // not written: nothing may go.
    bool SendingNew(OutboxEntry entry);
    // The entry its caller wrote already for this request (a queued
    // refund's, a batch post's mark), ended by this gate as its own.
    void Adopt(OutboxRequest request, std::uint32_t linkedId);
    // The request's journal line is written by the path itself (a sale's
    // 'P' mark): nothing to resolve here, the path resolves it.
    void Marked();

    // Step 5: starts the request on `link` (keyed, synchronous as the link
    // takes them). False, with nothing started, unless the locks are held,
    // the table allowed it and its entry stands. A void also stops (its
    // entry goes, the refusal logged and told as "batch sending") when its
    // sale's merchant is now being settled by another workstation's run
    // that would take the sale: that run claimed the merchant after the
    // table was asked here and before the entry stood, so it may not have
    // seen the void (its claim taken, then the entries read; here the entry
    // written, then the claim read).
    bool Send(CCreditCardAuthorization& link, bool keyed, bool synchronous);
    // Step 5 of a settlement: its batches start on `link`. False, with
    // nothing started, unless a merchant was claimed, a record of it
    // allowed and its journal lines marked.
    bool Send(CCreditCardSettlement& link);

    // Step 5 of a batch authorization run's posts, one gate a request (its
    // record held and the table asked as the run queued it): starts
    // `batch`, and each request goes out only when `gateOf` gives its gate
    // with steps 1 to 3 done and allowed, and `mark` has written its entry
    // (the run's 'P' line) just before it goes. A request refused so goes
    // nowhere: the run ends as the batch ends a failed connection.
    static void StartBatch(CCreditCardBatchAuthorization& batch,
                           std::function<MoneyGate*(const CBatchRequestMessage&)> gateOf,
                           std::function<bool(const CBatchRequestMessage&)> mark);

    // Step 6: true when `answer` answers `request` (AnswerMatch.h); else the
    // request is unanswered (logged) and nothing of the answer may be
    // stored.
    bool Matches(const RequestNames& request, const RequestNames& answer, const std::string& what);

    // Steps 7 and 8: the answer is stored (the entry resolved), or none was
    // (`Unanswered`: the entry stays unknown when the request may have
    // reached the processor, else it goes).
    void Stored();
    void Unanswered();

    bool Asked() const { return asked_; }
    bool EntryStands() const { return entry_.has_value() || marked_; }
    GateOutcome Outcome() const { return outcome_; }
    // True once the request ended (stored or unanswered).
    bool Ended() const { return ended_; }
    // The request may have reached the processor.
    bool Left() const;

  private:
    struct Held;
    // Steps 1 to 3 done, the table allowing it.
    bool Cleared() const;
    void Stopped() const;
    void End(bool stored);
    // The linked id of a held record another workstation's settlement run
    // would take with its merchant now (0: none).
    std::uint32_t SettledElsewhere() const;

    MerchantContext merchant_;
    std::string folder_;
    Country country_;
    RunNotices& notices_;
    std::vector<std::unique_ptr<Held>> held_;
    std::vector<std::unique_ptr<SettlementClaim>> claims_;  // taken here
    bool claimed_ = false;
    int partsAllowed_ = 0;
    bool holdFailed_ = false;
    bool asked_ = false;
    MoneyOperation operation_ = MoneyOperation::Edit;
    bool refused_ = false;
    MoneyState judged_ = MoneyState::None;
    std::optional<OutboxEntry> entry_;
    bool marked_ = false;
    bool sent_ = false;
    bool ended_ = false;
    bool otherAnswer_ = false;
    CCreditCardAuthorization* link_ = nullptr;
    const CCreditCardSettlement* settlement_ = nullptr;
    GateOutcome outcome_ = GateOutcome::NotSent;
};

}  // namespace tekra
