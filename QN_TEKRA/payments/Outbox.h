#pragma once
// The outbox: every request to a processor that can move money is written
// down before its first byte goes out, and the line goes once its answer is
// stored. A request whose answer never came (the program was killed, the
// line dropped, the answer was lost or could not be read) keeps its line:
// the processor may hold it, so nothing sends it again until the operator
// has decided (authorized by hand with the bank's number, or "not charged,
// send again").
//
// The outbox lives in "CCAuthorized.jnl" of the data folder, beside the
// batch run's own lines, through the journal layer (sealed, written whole,
// flushed, the file and its folder synced before the call returns). Its
// lines, fields separated by one blank:
//
// | field     | content                                                     |
// |-----------|-------------------------------------------------------------|
// | kind      | 'O'                                                         |
// | mode      | 0 VisaNet records, 1 gateway records                        |
// | linked id | the host's id of the card transaction                       |
// | cents     | the amount asked for                                        |
// | invoice   | the request's invoice number as hexadecimal text, "-" none  |
// | batch     | the batch number it goes under (0 outside a settlement)     |
// | request   | what was asked (`OutboxRequest`, the words of the table     |
// |           | below)                                                      |
// | state     | 'S' sending (written before the first byte), 'U' unknown    |
// |           | (the request left, no answer was stored), 'W' owed (a       |
// |           | reversal of a partial approval, written before the approval |
// |           | is stored, not sent yet)                                    |
//
// The batch run's 'P' line ("posted, no answer stored", also written for a
// silent sale) is the outbox entry of a batch post or a silent sale: it
// reads as one ("sending"), and the batch run keeps writing it as before.
// A settlement batch's entries (VisaNet, and the gateway's CaptureAll) are
// its records' 'S' lines in "CCSettle.jnl" (SettlementJournal.h), written
// before the batch's first byte and gone when its answer is stored; one left
// by a run that ended is unknown (the merchant's settlement claim tells
// that no run is sending it) and goes again only on the operator's word.
//
// | request       | word     | sent by                                       |
// |---------------|----------|-----------------------------------------------|
// | Sale          | sale     | the authorization dialog                      |
// | Refund        | refund   | the authorization dialog, a silent refund     |
// | ForcedSale    | force    | the authorization dialog (off line, gateway)  |
// | Void          | void     | a void or the gateway's Return of a void      |
// | Reversal      | reversal | the reversal of a partial approval            |
// | BatchPost     | batch    | a batch authorization run ('P' lines)         |
// | SilentSale    | silent   | a silent sale ('P' lines)                     |
// | Settlement    | settle   | a settlement batch                            |
// | CaptureAll    | capture  | the Canadian gateway's CaptureAll             |
// | RefundOf      | credit   | a refund of the charge (`CreateRefund`): the  |
// |               |          | charge's own entry beside the refund's, its   |
// |               |          | invoice the refund's linked id                |
//
// A sale, refund, forced sale, batch post or silent sale that stands in the
// outbox keeps its record out of every batch run (it waits for a check).
//
// A refund of a charge stored in the books (credited by the processor, or
// stored off line for the settlement to credit) leaves a line of its own
// beside the outbox's, written in the change that resolves the charge's
// "credit" entry: while that refund stands (found, not voided) the charge
// reads "refund of it credited" and is not voided or deleted (the credit
// would stay without its charge). Its fields, separated by one blank:
//
// | field     | content                                                     |
// |-----------|-------------------------------------------------------------|
// | kind      | 'C'                                                         |
// | mode      | 0 VisaNet records, 1 gateway records                        |
// | linked id | the charge's                                                |
// | refund    | the refund's linked id                                      |
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/records/payments/Country.h"

namespace tekra {

constexpr const char kOutboxJournal[] = "CCAuthorized.jnl";

enum class OutboxRequest {
    Sale,
    Refund,
    ForcedSale,
    Void,
    Reversal,
    BatchPost,
    SilentSale,
    Settlement,
    CaptureAll,
    RefundOf
};
enum class OutboxState { Sending, Unknown, Owed };

struct OutboxEntry {
    OutboxRequest request = OutboxRequest::Sale;
    OutboxState state = OutboxState::Sending;
    Country country = Country::Us;
    std::uint32_t linkedId = 0;
    std::int64_t cents = 0;
    std::string invoice;
    unsigned batch = 0;
    bool operator==(const OutboxEntry&) const = default;
};

// The word of `request` in its line; the request a word names.
const char* OutboxWord(OutboxRequest request);
std::optional<OutboxRequest> OutboxRequestNamed(const std::string& word);
// True for a request that charges a card (a sale of any kind): while it
// stands no batch run sends its record.
bool OutboxCharges(OutboxRequest request);
// True for a request whose record no batch run may send while it stands.
bool OutboxHoldsRecord(OutboxRequest request);

// A line of "CCAuthorized.jnl" as an outbox entry ('O', or the batch run's
// 'P'); false for any other line.
bool ReadOutboxLine(const std::string& line, OutboxEntry& entry);
std::string OutboxLine(const OutboxEntry& entry);

// Every call names the data folder whose journal it means (the run's
// merchant's context holds it).
//
// Writes `entry` as sending (in place of an earlier line of the same
// request for the same transaction); false when it cannot be written
// (logged): then nothing may go out.
bool OutboxSending(const std::string& dataPath, OutboxEntry entry);
// Writes `entry` as sending only when no request of its transaction
// stands (a transaction made new: its linked id is claimed by its entry,
// once across the workstations); false when it cannot be written (logged)
// or, with `taken` true, when one stands already (nothing written).
bool OutboxSendingNew(const std::string& dataPath, OutboxEntry entry, bool* taken);
// Writes `entry` as owed (a request to be sent later: a partial approval's
// reversal); false when it cannot be written (logged).
bool OutboxOwed(const std::string& dataPath, OutboxEntry entry);
// The request left and no answer was stored: the entry stays, unknown
// (logged). False when the journal cannot be written (the entry then stays
// as sending, which keeps it out of every run as well).
bool OutboxUnknown(const std::string& dataPath, Country country, std::uint32_t linkedId,
                   OutboxRequest request);
// The answer is stored, or the request never left: the entry goes.
bool OutboxResolved(const std::string& dataPath, Country country, std::uint32_t linkedId,
                    OutboxRequest request);
// The refund `refundId` of the charge `chargeId` is stored: the charge's
// "credit" entry goes and its 'C' line is written, in one change; false
// when the journal cannot be written (logged).
bool OutboxCredited(const std::string& dataPath, Country country, std::uint32_t chargeId,
                    std::uint32_t refundId);
// The linked ids of the refunds stored of charge `chargeId` ('C' lines);
// `read` false when the journal cannot be read.
std::vector<std::uint32_t> CreditedRefundsOf(const std::string& dataPath, Country country,
                                             std::uint32_t chargeId, bool* read = nullptr);
// True when refund `refundId` is named by a 'C' line: a refund of a charge.
bool IsRefundOfACharge(const std::string& dataPath, Country country, std::uint32_t refundId);
// True for a 'C' line.
bool CreditedLine(const std::string& line);
// Every entry as it stands; `read` false when the journal cannot be read
// (logged; then nothing may be sent on its word).
std::vector<OutboxEntry> OutboxEntries(const std::string& dataPath, bool* read = nullptr);
// The linked ids of `country` whose void or partial approval's reversal is
// owed, sending or unknown: no settlement sends them while it stands;
// `read` false when the journal cannot be read.
std::set<std::uint32_t> OutboxVoidsOf(const std::string& dataPath, Country country,
                                      bool* read = nullptr);
// The entry, if any, for the merchant's transaction `linkedId` of
// `country` (a charge before any other request of it); `read` false when
// the journal cannot be read.
std::optional<OutboxEntry> OutboxEntryFor(const std::string& dataPath, Country country,
                                          std::uint32_t linkedId, bool* read = nullptr);

}  // namespace tekra
