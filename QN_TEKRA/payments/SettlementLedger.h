#pragma once
// `SettlementLedger`: what one settlement run does to the transaction
// records, without its window. The send dialog (SendSettleDlg.h) shows the
// run's progress and boxes; the ledger collects, fills, reads each answer
// and closes the run.
//
// | step    | call            | what                                              |
// |---------|-----------------|---------------------------------------------------|
// | number  | `Number`        | the batch-number pass before a send: one number a |
// |         |                 | provider for all its pending records              |
// | collect | `Collect`       | what earlier runs accepted and could not mark is  |
// |         |                 | marked first (never sent again); then the pending |
// |         |                 | batches of the providers (SettlementBatches.h)    |
// | fill    | `Fill`          | each batch built into a batch of the link from    |
// |         |                 | its provider's own settings (the pair in the data |
// |         |                 | folder), "***** Batch No. %d *****" logged        |
// | answer  | `Answer`        | the answer of the link's batch just answered,     |
// |         |                 | read once and kept with the batch it belongs to;  |
// |         |                 | an accepted batch goes into the settlement        |
// |         |                 | journal before anything is marked, a duplicate    |
// |         |                 | (VisaNet) is held there                           |
// | close   | `Close`         | a duplicate batch back to batch 0; each accepted  |
// |         |                 | batch marked settled through the journal (what is |
// |         |                 | locked elsewhere stays journalled for the next    |
// |         |                 | run)                                              |
//
// A batch is matched to its answer by the link's batch it was built into,
// never by its place in a list. A batch the link reports no answer for
// keeps none; one the processor accepted all the same (its answer read at
// `Close`) is marked too.
//
// VisaNet answers are checked against what was sent: an answer naming
// another batch number accepts nothing (logged; the batch stays as sent,
// answer unknown); an acceptance whose count or net deposit disagrees is
// held for the operator (`HeldWarnings`), its records unchanged. Every
// batch (a VisaNet batch, the gateway's CaptureAll) is journalled as sent
// before its first byte goes out (SettlementJournal.h): these 'S' lines are
// the settlement's outbox entries, and they go only when an answer is
// stored. A batch an earlier run left sent without an answer is never sent
// again by itself: `Collect` marks it `unanswered` and the run asks the
// operator (`ConfirmedByBank`, `Leave`, or it goes again as it went). A
// journal that cannot be read or written stops the run (`Problem`) before
// anything is sent or changed, and a duplicate that cannot be journalled
// leaves its records as they were.
//
// Gateway figures (`GatewaySummary`): the accepted batches' requests and
// answers summed in integer cents, each batch checked against its own
// answer (count and net deposit).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/payments/SettlementBatches.h"

namespace tekra {

class CCreditCardSettlement;
class CSettlementBatch;

// The processor's answer to one batch, as read from its trailer response.
struct BatchAnswer {
    int kind = 0;  // TrailerResultKind (SettlementRecords.h)
    // The answer's result text; a detail rejected by its position in the
    // batch (record 3 is the first detail) is described in front of it
    // ("Pat ID = %s, Amount = %s, Date = %s").
    std::string text;
    std::string responseText;     // the answer's own response text, trimmed
    std::uint32_t bankBatch = 0;  // the processor's batch number
    bool namesBatch = false;      // the answer carries a batch number
    int settledCount = 0;         // records the processor counted, less 3
    std::int64_t netDepositCents = 0;
};

// One batch of the run and what became of it.
struct LedgerBatch {
    PreparedBatch prepared;
    // The link's batch built from it (owned by the run; compared, and read
    // only while the run lives).
    const CSettlementBatch* sent = nullptr;
    std::optional<BatchAnswer> answer;
    // Accepted (or a duplicate) and written to the settlement journal.
    bool journaled = false;
    // A VisaNet acceptance whose figures disagree with what was sent: held
    // in the journal for the operator, with the warning to show.
    bool held = false;
    std::string warning;
    // Sent by an earlier run and never answered (its records' 'S' lines):
    // the bank may hold it, so it goes again only on the operator's word.
    bool unanswered = false;
};

// The gateway end: the three lines of figures and the warnings (empty when
// every batch agrees).
struct GatewayTotals {
    std::vector<std::string> lines;
    std::string warnings;
};

class SettlementLedger {
  public:
    // The records of `country`; the settlement journal and the providers'
    // settings pairs of data folder `dataPath` (the settling merchant's
    // context names both).
    SettlementLedger(Country country, std::string dataPath)
        : country_(country), dataPath_(std::move(dataPath)) {}

    Country LedgerCountry() const { return country_; }

    // The batch-number pass for `provider` (-1: every provider), new
    // numbers taken from `counter` (the settling merchant's settings); the
    // numbers it settled on, by provider.
    std::map<std::int32_t, std::uint16_t> Number(std::int32_t provider,
                                                 PaymentSettings& counter) const {
        return RunBatchNumberPass(dataPath_, country_, provider, counter);
    }
    const std::vector<LedgerBatch>& Batches() const { return batches_; }

    // Marks what the journal holds as accepted, then collects the pending
    // batches of `providers` (mode 1: every provider). The batches, in
    // sending order; empty when nothing is pending.
    const std::vector<LedgerBatch>& Collect(const std::vector<std::int32_t>& providers);
    // Builds every batch into a new batch of `run`, dated `mmdd`, from its
    // provider's settings (its terminal and store, its gateway login). False
    // when a provider's settings cannot be loaded: the batches after it are
    // not built, nothing is logged for it.
    bool Fill(CCreditCardSettlement& run, std::uint16_t mmdd);
    // Reads the answer of `sent` into the batch built into it; null when
    // `sent` is none of this run's batches.
    const LedgerBatch* Answer(const CSettlementBatch& sent);
    // Returns the duplicate batches and marks the accepted ones. Once; the
    // link's batches must still be there.
    void Close();
    // Forgets the batches (the link's batches are gone).
    void Clear() { batches_.clear(); }
    // The operator's decisions on a batch sent earlier without an answer
    // (`unanswered`), before `Fill`: the bank confirmed it holds batch
    // `index` (its records journalled accepted and marked settled, the
    // batch out of this run; false, nothing changed, when the journal
    // cannot be written), or it waits for a check (out of this run, still
    // unanswered). Only a batch the operator left in goes again, as it went.
    bool ConfirmedByBank(std::size_t index);
    void Leave(std::size_t index);
    // Batch `index` out of this run, before `Fill`, for `why` (logged): its
    // records keep their number and go with a later run.
    void LeaveOut(std::size_t index, const std::string& why);
    // Why the last `Collect` or `Fill` stopped the run (the settlement
    // journal cannot be read or written): the text for the user; empty
    // when nothing stopped it.
    const std::string& Problem() const { return problem_; }
    // The warnings of VisaNet acceptances held for the operator (empty when
    // none).
    std::string HeldWarnings() const;

    GatewayTotals GatewaySummary() const;
    // The name of the merchant every batch belongs to; empty when the
    // batches are of several merchants or there are none.
    std::string MerchantName() const;

  private:
    // Checks an answer just read and journals what it says.
    void Judge(LedgerBatch& batch);

    bool VisaNet() const { return country_ == Country::Us; }

    Country country_;
    std::string dataPath_;
    std::vector<LedgerBatch> batches_;
    std::string problem_;
};

}  // namespace tekra
