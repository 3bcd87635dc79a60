#pragma once
// The settlement journal: what the processor said about transactions that
// the records do not show yet, kept in the data folder ("CCSettle.jnl")
// so that a record locked by another workstation, or a run killed between
// the answer and the marking, never sends a transaction twice.
//
// A batch the processor accepted is written to the journal (flushed to
// disk) before any record is marked; each record is then marked settled
// and leaves the journal once marked. A record that cannot be marked yet
// (locked elsewhere) stays, and every later run marks it before it prepares
// anything to send (`SettleFromJournal`); until then no run sends it.
//
// A batch the processor answered "duplicate batch" (it holds that batch
// already) is held: its records stay out of every run until the operator
// decides. Marking one settled by hand ("Mark As Settled") is that
// decision and ends the hold; support may also remove its line. The
// pending list shows a held record with "HELD" as its batch.
//
// One line a transaction, fields separated by one blank:
//
// | field      | content                                                   |
// |------------|-----------------------------------------------------------|
// | kind       | 'A' accepted (to be marked), 'D' duplicate (held)         |
// | mode       | 0 VisaNet records, 1 gateway records                      |
// | linked id  | the transaction's `LinkedTransId`                         |
// | batch      | the batch number it was sent under                        |
// | day        | serial day of the answer (the settled date to give it)    |
// | bank batch | the gateway's batch number (mode 1 'A'), else 0           |
//
// Lines that do not read are kept as they stand and ignored. Changes are
// made under the data folder's change lock and replace the file in one
// step (written whole and flushed, then renamed).
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tekra {

struct PreparedBatch;

constexpr const char kSettlementJournal[] = "CCSettle.jnl";

struct JournalEntry {
    char kind = 'A';
    int mode = 0;
    std::uint32_t linkedId = 0;
    std::uint16_t batch = 0;
    std::uint16_t day = 0;
    std::uint32_t bankBatch = 0;
    bool operator==(const JournalEntry&) const = default;
};

// A journal file `name` of the data folder: its lines (without their ends),
// and a change of them (`change` answers whether it changed them) under the
// folder's change lock, written whole and flushed; false when it cannot be
// written (logged).
std::vector<std::string> ReadJournalLines(const char* name);
bool ChangeJournalLines(const char* name,
                        const std::function<bool(std::vector<std::string>&)>& change);

// The journal's entries (in the settings' data folder).
std::vector<JournalEntry> ReadSettlementJournal();
// Adds one entry of `kind` for each record of `batch`, answered today;
// false when the journal cannot be written (logged).
bool JournalBatch(char kind, int mode, const PreparedBatch& batch, std::uint32_t bankBatch = 0);
// Marks each accepted record of `mode` still pending (settled date = the
// answer's day, its batch number, the gateway's batch number) and drops
// from the journal every entry whose record is marked, settled or gone:
// also the held ones the operator has marked settled. The records marked.
int SettleFromJournal(int mode);
// The linked ids of `mode` that the journal keeps out of every run.
std::set<std::uint32_t> JournalHeldIds(int mode);
// The linked ids of `mode` held as duplicates.
std::set<std::uint32_t> DuplicateHeldIds(int mode);

}  // namespace tekra
