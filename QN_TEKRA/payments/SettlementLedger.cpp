#include "QN_TEKRA/payments/SettlementLedger.h"

#include <cstdlib>
#include <set>

#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/payments/AnswerMatch.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {
namespace {

// The detail record the processor names by its position counts the
// header and the parameter record before it: record 3 is the first detail.
constexpr int kFirstDetailRecord = 3;
// The records of a batch beside its details: header, parameter, trailer.
constexpr int kFramingRecords = 3;

// The answer of `sent`, the details described from `prepared`.
BatchAnswer ReadAnswer(const CSettlementBatch& sent, const PreparedBatch& prepared) {
    const CTrailerResponseRecord& response = sent.Response;
    BatchAnswer answer;
    int details = 0;
    int errorKind = 0;
    answer.kind = response.GetResult(answer.text, details, errorKind);
    answer.responseText = Trimmed(response.BatchResponseText, kSpaces);
    answer.bankBatch = static_cast<std::uint32_t>(std::atoi(response.BatchNumber));
    const std::string named = Trimmed(FieldText(response.BatchNumber), kSpaces);
    answer.namesBatch =
        !named.empty() && named.find_first_not_of("0123456789") == std::string::npos;
    answer.settledCount = std::atoi(response.BatchRecordCount) - kFramingRecords;
    answer.netDepositCents = std::atoll(response.BatchNetDeposit);
    if (answer.kind == kBatchError && errorKind == 3) {
        const int position = std::atoi(response.ErrorRecordSequence) - kFirstDetailRecord;
        if (position >= 0 && position < static_cast<int>(prepared.descriptions.size()))
            answer.text =
                prepared.descriptions[static_cast<std::size_t>(position)] + " " + answer.text;
    }
    return answer;
}

// The warning of an answer whose figures disagree with the request.
std::string Disagreement(bool countDiffers, bool netDiffers, const char* whom,
                         std::uint32_t number) {
    std::string warning;
    if (countDiffers) warning = "Number of Transactions settled";
    if (countDiffers && netDiffers)
        warning += " and Net Amount Deposited do";
    else if (netDiffers)
        warning = "Net Amount Deposited does";
    warning += " not agree with the original request.\n";
    warning += FormatText("\nPlease call %s to resolve.", whom);
    warning += FormatText("\nRefer to Batch number %d.", static_cast<int>(number));
    return warning;
}

constexpr const char kJournalUnusable[] =
    "The settlement journal of the data folder cannot be used. Nothing was changed or sent; "
    "please call technical support.";

constexpr const char kVoidBeforeDeposit[] =
    "Nothing was deposited: the void of LinkedTrans- %u has not been confirmed, and the "
    "processor would deposit that sale with the others. Check with the processor and decide it "
    "in the pending transactions list (Mark As Settled), or run the batch authorization to send "
    "an owed reversal, then deposit again.";
constexpr const char kChargeBeforeDeposit[] =
    "Nothing was deposited: LinkedTrans- %u was sent to the processor and no answer came, and "
    "the processor would deposit it with the others if it holds it. Check with the processor "
    "and decide it in the pending authorizations list (Manually Authorize, or Send To Bank), "
    "then deposit again.";

}  // namespace

const std::vector<LedgerBatch>& SettlementLedger::Collect(
    const std::vector<std::int32_t>& providers) {
    batches_.clear();
    problem_.clear();
    // A journal that cannot be read or changed stops the run before
    // anything is prepared: what it holds may be what the processor holds.
    if (SettleFromJournal(dataPath_, country_, &problem_) < 0) {
        if (problem_.empty()) problem_ = kJournalUnusable;
        return batches_;
    }
    // The gateway's CaptureAll deposits every approval it holds: one whose
    // void (or partial approval's reversal) is owed or got no answer would
    // be deposited with the rest. It waits for that to be settled first.
    if (country_ == Country::Canada) {
        bool readVoids = true;
        const std::set<std::uint32_t> voiding = OutboxVoidsOf(dataPath_, country_, &readVoids);
        if (!readVoids) {
            problem_ = kJournalUnusable;
            return batches_;
        }
        const std::set<std::int32_t> ours(providers.begin(), providers.end());
        for (const PendingEntry& e : CollectPending(country_)) {
            if (voiding.count(e.linkedId) == 0 || ours.count(e.provider) == 0) continue;
            problem_ = FormatText(kVoidBeforeDeposit, e.linkedId);
            WriteVitalLog("***** " + problem_ + " *****\n");
            return batches_;
        }
        // Likewise a charge or a Return whose answer never came: the
        // gateway may hold it approved, and would deposit it unseen by the
        // books.
        bool readCharges = true;
        for (const OutboxEntry& e : OutboxEntries(dataPath_, &readCharges)) {
            if (e.country != country_ || !OutboxHoldsRecord(e.request) ||
                e.state == OutboxState::Owed)
                continue;
            CountryRecord record(country_);
            if (!record.FindLinked(e.linkedId) ||
                ours.count(static_cast<std::int32_t>(record.Ca()->ProviderId.Value())) == 0)
                continue;
            problem_ = FormatText(kChargeBeforeDeposit, e.linkedId);
            WriteVitalLog("***** " + problem_ + " *****\n");
            return batches_;
        }
        if (!readCharges) {
            problem_ = kJournalUnusable;
            return batches_;
        }
    }
    bool read = true;
    for (PreparedBatch& prepared : PrepareBatches(dataPath_, country_, providers, nullptr, &read))
        batches_.emplace_back().prepared = std::move(prepared);
    // What an earlier send left without an answer waits for the operator.
    bool readSent = true;
    const std::map<std::uint32_t, std::uint16_t> unanswered =
        UnansweredIds(dataPath_, country_, &readSent);
    for (LedgerBatch& batch : batches_)
        for (std::uint32_t id : batch.prepared.linkedIds)
            if (unanswered.count(id) != 0) batch.unanswered = true;
    if (!read || !readSent) {
        problem_ = kJournalUnusable;
        batches_.clear();
    }
    return batches_;
}

bool SettlementLedger::ConfirmedByBank(std::size_t index) {
    if (index >= batches_.size()) return false;
    const PreparedBatch& prepared = batches_[index].prepared;
    if (!JournalBatch(dataPath_, 'A', country_, prepared)) {
        problem_ = FormatText(
            "The journal %s of the data folder cannot be written. Nothing was sent; please "
            "call technical support.",
            kSettlementJournal);
        return false;
    }
    WriteVitalLog(FormatText(
        "***** Batch %d: the bank confirmed it holds it; marked accepted by the operator *****\n",
        static_cast<int>(prepared.batchNumber)));
    batches_.erase(batches_.begin() + static_cast<std::ptrdiff_t>(index));
    SettleFromJournal(dataPath_, country_);
    return true;
}

void SettlementLedger::Leave(std::size_t index) {
    if (index >= batches_.size()) return;
    WriteVitalLog(FormatText(
        "***** Batch %d: sent without an answer, not sent again: waits for a check with the "
        "bank *****\n",
        static_cast<int>(batches_[index].prepared.batchNumber)));
    batches_.erase(batches_.begin() + static_cast<std::ptrdiff_t>(index));
}

void SettlementLedger::LeaveOut(std::size_t index, const std::string& why) {
    if (index >= batches_.size()) return;
    WriteVitalLog(FormatText("***** Batch %d: not sent: %s *****\n",
                             static_cast<int>(batches_[index].prepared.batchNumber), why.c_str()));
    batches_.erase(batches_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool SettlementLedger::Fill(CCreditCardSettlement& run, std::uint16_t mmdd) {
    for (LedgerBatch& batch : batches_) {
        // Every provider's own pair, the unsuffixed one too, in an object
        // of the run's own: the process-wide one may hold another merchant.
        PaymentSettings own;
        if (!LoadProviderSettings(dataPath_, batch.prepared.provider, own)) return false;
        WriteVitalLog(FormatText("***** Batch No. %d *****\n", batch.prepared.batchNumber));
        CSettlementBatch& sent = run.AddBatch();
        FillSettlementBatch(country_, batch.prepared, own, mmdd, sent);
        sent.Link = MerchantLinkSettings(own);
        batch.sent = &sent;
    }
    // Every batch is written down before it goes out: if no answer comes,
    // it keeps its number and its records (the processor may hold it).
    for (const LedgerBatch& batch : batches_) {
        if (JournalBatch(dataPath_, 'S', country_, batch.prepared)) continue;
        problem_ = FormatText(
            "The journal %s of the data folder cannot be written. Nothing was sent; please "
            "call technical support.",
            kSettlementJournal);
        return false;
    }
    return true;
}

const LedgerBatch* SettlementLedger::Answer(const CSettlementBatch& sent) {
    for (LedgerBatch& batch : batches_) {
        if (batch.sent != &sent) continue;
        batch.answer = ReadAnswer(sent, batch.prepared);
        Judge(batch);
        return &batch;
    }
    return nullptr;
}

void SettlementLedger::Judge(LedgerBatch& batch) {
    BatchAnswer& answer = *batch.answer;
    const std::uint32_t number = batch.prepared.batchNumber;
    if (VisaNet() && batch.sent != nullptr && answer.kind != kBatchNoResult) {
        // Every answer names its batch (an acceptance, a duplicate and a
        // refusal alike): one for another batch says nothing of this one.
        // The processor may hold it, so it stays as it was sent.
        RequestNames asked, named;
        asked.batch = static_cast<int>(number);
        // An acceptance always names it; another answer is compared when
        // it carries a number.
        if (answer.kind == kBatchAccepted || answer.namesBatch)
            named.batch = static_cast<int>(answer.bankBatch);
        if (!AnswerIsFor(asked, named, FormatText("settlement batch %u", number))) {
            answer.kind = kBatchNoResult;
            answer.text =
                FormatText("ANSWER FOR BATCH %u, NOT FOR BATCH %u",
                           static_cast<unsigned>(answer.bankBatch), static_cast<unsigned>(number));
            return;
        }
    }
    // Figures that disagree with what the books sent leave unknown which
    // of its records the processor took (or, for the gateway's CaptureAll,
    // which sales it deposited): they are held for the operator, keeping
    // their batch.
    bool countDiffers = false;
    bool netDiffers = false;
    const char* whom = "";
    std::uint32_t figuresOf = 0;
    if (answer.kind == kBatchAccepted && VisaNet() && batch.sent != nullptr) {
        const CSettlementBatch& sent = *batch.sent;
        countDiffers = answer.settledCount != static_cast<int>(sent.Details.size());
        netDiffers =
            answer.netDepositCents != static_cast<std::int64_t>(sent.Trailer.BatchNetDeposit);
        whom = "technical support";
        figuresOf = number;
    } else if (answer.kind == kBatchAccepted && !VisaNet()) {
        const PreparedBatch& prepared = batch.prepared;
        const std::int64_t requested =
            prepared.netCents < 0 ? -prepared.netCents : prepared.netCents;
        countDiffers = answer.settledCount != static_cast<int>(prepared.linkedIds.size());
        netDiffers = answer.netDepositCents != requested;
        whom = "Global Payment Systems";
        figuresOf = answer.bankBatch;
    }
    if (countDiffers || netDiffers) {
        batch.held = JournalBatch(dataPath_, 'D', country_, batch.prepared);
        batch.warning = Disagreement(countDiffers, netDiffers, whom, figuresOf);
        batch.warning += batch.held ? "\nIts transactions are held until they are marked settled."
                                    : "\nIts transactions could not be held: do not settle again "
                                      "before the batch is resolved.";
        WriteVitalLog(batch.warning + "\n");
        answer.kind = kBatchNoResult;
        answer.text = "ACCEPTED WITH ANOTHER COUNT OR NET: HELD";
        return;
    }
    if (answer.kind == kBatchAccepted) {
        // Remembered before anything else: the processor holds these.
        batch.journaled = JournalBatch(dataPath_, 'A', country_, batch.prepared,
                                       VisaNet() ? 0 : answer.bankBatch);
    } else if (answer.kind == kBatchDuplicate && VisaNet()) {
        // The processor holds that batch already: held out of every run
        // until the operator decides, never sent again by itself. Until
        // that is written nothing changes.
        batch.journaled = JournalBatch(dataPath_, 'D', country_, batch.prepared);
    } else if (answer.kind == kBatchError || answer.kind == kBatchOtherGatewayCode) {
        // Refused: the processor holds nothing of it.
        JournalBatch(dataPath_, 0, country_, batch.prepared);
    }
}

void SettlementLedger::Close() {
    // A batch of this run that never left (the run ended before it) is not
    // at the bank: its lines go, it is sent as it stands next time. One an
    // earlier run sent keeps them.
    for (const LedgerBatch& batch : batches_) {
        if (batch.sent == nullptr || batch.sent->mayHaveLeft || batch.answer || batch.unanswered)
            continue;
        if (JournalBatch(dataPath_, 0, country_, batch.prepared))
            WriteVitalLog(FormatText("\tBatch %d was not sent\n",
                                     static_cast<int>(batch.prepared.batchNumber)));
    }
    // An accepted batch the link reported no answer for is settled at the
    // bank all the same.
    for (LedgerBatch& batch : batches_) {
        if (!batch.answer && batch.sent != nullptr && batch.sent->Accepted()) {
            batch.answer = ReadAnswer(*batch.sent, batch.prepared);
            Judge(batch);
        }
    }
    bool journaled = false;
    for (const LedgerBatch& batch : batches_)
        if (batch.answer && batch.answer->kind == kBatchDuplicate && VisaNet() && batch.journaled)
            ReturnBatch(country_, batch.prepared);
    // Exactly the batches the processor accepted, each with the records it
    // carried: from the journal, which keeps what cannot be marked now.
    for (const LedgerBatch& batch : batches_) {
        if (!batch.answer || batch.answer->kind != kBatchAccepted) continue;
        if (batch.journaled) {
            journaled = true;
            continue;
        }
        MarkBatchSettled(country_, batch.prepared, VisaNet() ? 0 : batch.answer->bankBatch);
    }
    if (journaled) SettleFromJournal(dataPath_, country_);
}

std::string SettlementLedger::HeldWarnings() const {
    std::string warnings;
    for (const LedgerBatch& batch : batches_) warnings += batch.warning;
    return warnings;
}

GatewayTotals SettlementLedger::GatewaySummary() const {
    std::int64_t net = 0, charges = 0, refunds = 0;
    int count = 0, settled = 0;
    GatewayTotals totals;
    for (const LedgerBatch& batch : batches_) {
        if (!batch.answer || batch.answer->kind != kBatchAccepted) continue;
        const PreparedBatch& prepared = batch.prepared;
        const BatchAnswer& answer = *batch.answer;
        const int sent = static_cast<int>(prepared.linkedIds.size());
        const std::int64_t requested =
            prepared.netCents < 0 ? -prepared.netCents : prepared.netCents;
        count += sent;
        settled += answer.settledCount;
        net += prepared.netCents;
        charges += prepared.chargeCents;
        refunds += prepared.refundCents;
        const bool countDiffers = answer.settledCount != sent;
        const bool netDiffers = answer.netDepositCents != requested;
        if (!countDiffers && !netDiffers) continue;
        totals.warnings +=
            Disagreement(countDiffers, netDiffers, "Global Payment Systems", answer.bankBatch);
    }
    // "$" before the plain text: a negative net reads "$-12.34".
    const std::string netText = CentsText(Cents(net));
    totals.lines = {
        FormatText("Requested Settlement of $%s from %d transactions:", netText.c_str(), count),
        FormatText("  $%s in Charges, $%s in Refunds", CentsText(Cents(charges)).c_str(),
                   CentsText(Cents(refunds)).c_str()),
        FormatText("%d Transactions settled for a net amount of $%s", settled, netText.c_str()),
    };
    return totals;
}

std::string SettlementLedger::MerchantName() const {
    if (batches_.empty()) return std::string();
    for (const LedgerBatch& batch : batches_)
        if (batch.prepared.provider != batches_.front().prepared.provider) return std::string();
    PaymentSettings own;
    if (!LoadProviderSettings(dataPath_, batches_.front().prepared.provider, own))
        return std::string();
    return own.Merchant.Name.ToStd();
}

}  // namespace tekra
