#pragma once
// What the settlement run does to the transaction records, apart from its
// dialogs: the batch-number pass before a send, the batches of the send and
// the end processing after the processor's answers.
//
// Which records: only the pending ones, authorised and unsettled, as the
// "NOT SETTLED" index holds them (by linked id). Queued transactions,
// cards on file (settled day 1, batch 2000) and removed ones (batch 2500,
// settled) are never in that index and are never touched.
//
// Every step first collects what it walks (linked id, provider, batch) and
// only then finds, locks, reads again under the lock and rewrites one
// record at a time: a rewrite changes keys of the index being walked, and
// another workstation may have changed the record since it was read. A
// record that cannot be locked logs "Cannot Lock the Visanet record" and is
// left as it is.
//
// Batch-number pass (provider P, or -1 for all):
//
// | step | what                                                              |
// |------|-------------------------------------------------------------------|
// | 1    | per provider, the first pending batch number in 1..998 (index     |
// |      | order) is the provider's number; 999 and 0 never are              |
// | 2    | a provider of P (or any) with none takes the batch counter's next |
// |      | number (999 skipped); a counter that hands out 0 leaves it none   |
// |      | (the counter the caller's merchant settings take their numbers    |
// |      | from: "QN_TEKRA.DAT" of the data folder, opened unshared from the |
// |      | read to the write, so no two workstations take the same number)   |
// | 3    | each pending record of P (or any) whose number differs gets the   |
// |      | provider's number, its settled date cleared                       |
//
// Records the settlement journal holds (SettlementJournal.h: accepted and
// not yet marked, or answered "duplicate batch") are left out of the pass
// and of every batch; the pass first marks what the journal says was
// accepted. A VisaNet batch sent without an answer keeps its number and
// its records: the pass leaves them, never gives that number to another
// record of the provider (the counter's number after it is taken), and a
// send carries that batch again as it went, before the provider's new
// one, once the operator has said so (SettlementRun.h). A journal that cannot be read stops the
// pass and the send.
//
// A batch carries the linked ids of exactly the records it sent; the end
// processing marks (accepted) or returns (duplicate) exactly those, and
// only while they are still pending under the batch's number: a sale added
// meanwhile on another workstation stays pending.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QN_TEKRA/records/payments/Country.h"

namespace tekra {

class PaymentSettings;
class CSettlementBatch;
class BaseVISANETTRANS_LIB;
class BaseGLOBALTRANS_LIB;

// The invoice id of a card transaction record.
std::string InvoiceOf(const BaseVISANETTRANS_LIB& r);
std::string InvoiceOf(const BaseGLOBALTRANS_LIB& r);

// One pending transaction as a walk found it.
struct PendingEntry {
    std::uint32_t linkedId = 0;
    std::int32_t provider = 0;
    std::uint16_t batch = 0;
};

// The pending transactions of `country` in index order.
std::vector<PendingEntry> CollectPending(Country country);

// The batch-number pass for `provider` (-1: every provider), with the
// settlement journal of data folder `dataPath`; a new number is taken from
// `counter` (the settling merchant's settings, `TakeNextBatchID`). The
// numbers it settled on, by provider (providers without one are left out).
// A sale whose void or partial approval's reversal stands in the outbox
// (owed, sending, unknown) is left unnumbered, as `PrepareBatches` leaves it
// out.
std::map<std::int32_t, std::uint16_t> RunBatchNumberPass(const std::string& dataPath,
                                                         Country country, std::int32_t provider,
                                                         PaymentSettings& counter);

// One batch as the run prepared it.
struct PreparedBatch {
    std::int32_t provider = 0;
    std::uint16_t batchNumber = 0;
    std::vector<std::uint32_t> linkedIds;  // in detail order
    // Each record's authorized amount in cents and invoice id, in detail
    // order (what the journal binds its lines to).
    std::vector<std::int64_t> amounts;
    std::vector<std::string> invoices;
    // "Pat ID = %s, Amount = %s, Date = %s" of each detail, in detail order.
    std::vector<std::string> descriptions;
    std::int64_t hashCents = 0;    // charges and refunds together
    std::int64_t netCents = 0;     // charges less refunds
    std::int64_t chargeCents = 0;  // the charges alone
    std::int64_t refundCents = 0;  // the refunds alone
};

// The settings pair of `provider` (59999: the unsuffixed files) of data
// folder `dataPath` loaded into `settings`; false when either file is
// missing or will not load.
bool LoadProviderSettings(const std::string& dataPath, std::int32_t provider,
                          PaymentSettings& settings);

// The pending batches of `country` for the providers (in that order;
// Canada: every provider, by provider and batch in the order first met),
// held back by the settlement journal of `dataPath`. A record
// goes into its provider's batch only when it carries the batch's number:
// the pass's number for the provider (`numbers`), else the first pending
// number in 1..998 of the provider; a sale waiting for its void (the
// outbox) stays out unless it is in a batch sent without an answer.
// `journalRead` false (and no batch) when the settlement journal or the
// outbox cannot be read.
std::vector<PreparedBatch> PrepareBatches(
    const std::string& dataPath, Country country, const std::vector<std::int32_t>& providers,
    const std::map<std::int32_t, std::uint16_t>* numbers = nullptr, bool* journalRead = nullptr);

// The header, parameter, detail and trailer records of `prepared` built
// into `batch` from `settings`, dated `mmdd`.
void FillSettlementBatch(Country country, const PreparedBatch& prepared,
                         const PaymentSettings& settings, std::uint16_t mmdd,
                         CSettlementBatch& batch);

// Today as the batch header's MMDD.
std::uint16_t SettlementDateMMDD();

// End processing of one batch: each of its records still pending under its
// number gets today as settled date (Canada also `settleBatchNumber`). The
// records marked.
int MarkBatchSettled(Country country, const PreparedBatch& batch,
                     std::uint32_t settleBatchNumber = 0);
// A duplicate batch: each of its records still pending under its number
// goes back to batch 0, logged
// "\tDuplicate CC Trans NOT MARKED AS SETTLED: Pat Name: %s,   Amount: %s\n".
int ReturnBatch(Country country, const PreparedBatch& batch);

}  // namespace tekra
