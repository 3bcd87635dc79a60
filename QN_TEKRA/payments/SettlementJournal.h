#pragma once
// The settlement journal: what the processor said about transactions that
// the records do not show yet, kept in the data folder the caller names
// (the merchant's context: the installation's one, "CCSettle.jnl")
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
// pending list shows a held record with "HELD" as its batch. A VisaNet
// acceptance whose count or net deposit disagrees with what was sent is
// held the same way (its records keep their batch).
//
// Every batch (VisaNet, and the gateway's CaptureAll) is written down
// before it goes out ('S'): until an answer comes its records keep their
// batch number and are sent again only as that batch, with nothing added,
// and only when the operator says so (the processor may hold it and
// answers "duplicate batch" to it); a later sale takes another number.
//
// One line a transaction, fields separated by one blank:
//
// | field      | content                                                   |
// |------------|-----------------------------------------------------------|
// | kind       | 'A' accepted (to be marked), 'D' held (duplicate, or an   |
// |            | acceptance that disagrees), 'S' sent, no answer yet       |
// | mode       | 0 VisaNet records, 1 gateway records (`ModeOf` the        |
// |            | country)                                                  |
// | linked id  | the transaction's `LinkedTransId`                         |
// | batch      | the batch number it was sent under                        |
// | day        | serial day of the answer (the settled date to give it)    |
// | bank batch | the gateway's batch number (mode 1 'A'), else 0           |
// | amount     | the record's authorized amount in cents                   |
// | invoice    | the record's invoice id as hexadecimal text, "-" if none  |
//
// A line is bound to its record: one whose batch, amount or invoice
// disagrees with the pending record it names is ignored and logged (a held
// duplicate's record may have gone back to batch 0). Lines from before
// carry no amount and invoice and are taken as they stand.
//
// The journal layer (`ReadJournalLines`, `ChangeJournalLines`) serves
// every journal of the data folder ("CCSettle.jnl", "CCAuthorized.jnl"):
//
// - every line is sealed in a chain under the installation's key, bound to
//   the data folder's own identity, the journal and the line before it, with
//   a sequence number (the table beside the layer in SettlementJournal.cpp):
//   a journal cut, reordered, put back from an older copy or carried in from
//   another data folder fails the check and is not read (the caller stops
//   before anything is sent and says why). A workstation without the
//   installation's keys reads no journal. Lines without the chained seal
//   (from before, or planted) move no money: what they say is kept only in
//   a held form that holds the record for the operator's check, logged,
//   written again chained by the first read that tells the user (`problem`,
//   said even when the read succeeds) or the first change;
// - a journal must reach the last sequence number this workstation saw and
//   the one the data folder's record ("DataFolder.seen") holds: a journal
//   gone, or put back from an older copy, is refused on every workstation,
//   also one that never saw the later journal or whose hive lost what it
//   saw; the folder's identity itself cannot start again (RecordSeal.h);
// - only support's reset (`ResetJournals`, behind the support access code)
//   takes a folder whose journals are refused back into use: the folder's
//   identity kept or made anew, each journal kept beside itself as it was
//   and written again with every line in its held form (nothing it said
//   moves money: the operator checks each record it names), logged;
// - a journal is read only when it is a regular file (not a link, not a
//   FIFO) of at most 16 MiB; one that exists and cannot be read stops what
//   needs it (logged, and said by the caller) and is never replaced;
// - changes are made under the data folder's change lock (a lock that
//   cannot be taken stops the change), replace the file in one step
//   (written whole and flushed, renamed, the folder synced) with the data
//   files' mode (0666 less the umask); copies left by a writer that died
//   ("<journal>.<id>.tmp") are removed by the next change.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/records/payments/Country.h"

namespace tekra {

struct PreparedBatch;

constexpr const char kSettlementJournal[] = "CCSettle.jnl";

struct JournalEntry {
    char kind = 'A';
    Country country = Country::Us;
    std::uint32_t linkedId = 0;
    std::uint16_t batch = 0;
    std::uint16_t day = 0;
    std::uint32_t bankBatch = 0;
    // The record it speaks for (absent in lines from before).
    bool bound = false;
    std::int64_t cents = 0;
    std::string invoice;
    bool operator==(const JournalEntry&) const = default;
};

// The journal limit: a practice's journals stay far below it.
constexpr std::size_t kJournalLimit = 16u << 20;

// Every call names the data folder `dataPath` whose journal it means (the
// run's merchant's context holds it).
//
// A journal file `name` of the data folder: its lines (without their ends
// and seals). False when it cannot be read or fails its check (logged);
// `problem` then says why, for the user. True with `problem` set when lines
// that cannot be trusted were found and held (the user is to be told).
bool ReadJournalLines(const std::string& dataPath, const char* name,
                      std::vector<std::string>* lines, std::string* problem = nullptr);
// The same, empty when it cannot be read.
std::vector<std::string> ReadJournalLines(const std::string& dataPath, const char* name);
// Within one call that reads a journal more than once with nothing able to
// change it in between (under the same lock or claim, no question asked
// and nothing sent meanwhile), the journal is read once: while a
// `SharedJournalReads` lives on this thread, the first read of each journal
// (checked as every read is, its failure too) answers every later read
// without `problem`. A change of the journal made here, or a settlement
// claim taken anew, forgets what was read; a read that tells the user
// (`problem`) always reads the file. The outermost scope owns the reads.
class SharedJournalReads {
  public:
    SharedJournalReads();
    ~SharedJournalReads();
    SharedJournalReads(const SharedJournalReads&) = delete;
    SharedJournalReads& operator=(const SharedJournalReads&) = delete;
    // Forgets what this thread's scope has read (none open: nothing).
    static void Forget();

  private:
    bool owner_ = false;
};
// A change of the lines (`change` answers whether it changed them) under
// the folder's change lock, written whole, sealed and flushed; false when
// the journal cannot be read, locked or written (logged): then nothing
// changed.
bool ChangeJournalLines(const std::string& dataPath, const char* name,
                        const std::function<bool(std::vector<std::string>&)>& change);

// Support's reset of the folder's journals (above); the caller has passed
// the support access code. False when a part could not be done; `report`
// says what was done (also logged).
bool ResetJournals(const std::string& dataPath, std::string* report);

// The journal's entries, as they stand; `read` false when it cannot be
// read.
std::vector<JournalEntry> ReadSettlementJournal(const std::string& dataPath, bool* read = nullptr);
// Replaces the lines of `batch`'s records left by an earlier step of the
// same send ('S') with one entry of `kind` each, answered today; kind 0
// only drops them (the processor refused the batch). False when the
// journal cannot be written (logged): then nothing changed.
bool JournalBatch(const std::string& dataPath, char kind, Country country,
                  const PreparedBatch& batch, std::uint32_t bankBatch = 0);
// Marks each accepted record of `country` still pending (settled date =
// the answer's day, its batch number, the gateway's batch number) and drops
// from the journal every entry whose record is marked, settled or gone:
// also the held ones the operator has marked settled. The records marked;
// -1 when the journal cannot be read or changed (logged): nothing is
// marked and `problem` says why.
int SettleFromJournal(const std::string& dataPath, Country country, std::string* problem = nullptr);
// The linked ids of `country` that the journal keeps out of every run
// (accepted, held); `read` false when it cannot be read.
std::set<std::uint32_t> JournalHeldIds(const std::string& dataPath, Country country,
                                       bool* read = nullptr);
// The linked ids of `country` held as duplicates.
std::set<std::uint32_t> DuplicateHeldIds(const std::string& dataPath, Country country);
// The records of `country` sent without an answer yet: linked id -> the
// batch number they went under; `read` false when it cannot be read.
std::map<std::uint32_t, std::uint16_t> UnansweredIds(const std::string& dataPath, Country country,
                                                     bool* read = nullptr);

}  // namespace tekra
