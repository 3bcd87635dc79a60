#pragma once
// The money state of a merchant's card transaction, read in one place from
// its record and the sealed journals of the data folder ("CCAuthorized.jnl",
// "CCSettle.jnl"), and the one table of what each operation may do in each
// state. Every export and dialog that moves money asks the table before it
// sends, ends or changes a transaction; a refusal comes back with its reason
// in the front desk's words, already logged.
//
// How a state is read: the first row that holds, in this order (one
// precedence for every caller):
//
// | state             | record                                   | journals / locks           |
// |-------------------|------------------------------------------|----------------------------|
// | none              | no record of the linked id               |                            |
// | journals unusable | (any)                                    | a journal cannot be read   |
// | card on file      | settled serial 1, batch 2000             |                            |
//
// A refund (`Code` "CR", `TransType` "Return") is a refund before anything
// else: settled or not, it is never read as a charge that could be refunded.
//
// | refund sending    | neither authorized nor settled           | posted, no answer stored;  |
// |                   |                                          | another workstation holds  |
// |                   |                                          | the record's lock          |
// | refund unknown    | neither authorized nor settled           | posted, no answer stored;  |
// |                   |                                          | nobody holds the record    |
// | refund queued     | neither authorized nor settled           |                            |
// | voided            | settled; "XX" (or batch 2500)            |                            |
// | refund settled    | settled                                  |                            |
// | (batch states)    | authorized, not settled                  | as for a sale, below       |
// | void unknown      | authorized, not settled                  | as for a sale, below       |
// | refund credited   | authorized, not settled                  |                            |
//
// A sale:
//
// | sending           | neither authorized nor settled           | posted, no answer stored;  |
// |                   |                                          | another workstation holds  |
// |                   |                                          | the record's lock          |
// | unknown           | neither authorized nor settled           | posted, no answer stored;  |
// |                   | ("SENT - MAY BE CHARGED")                | nobody holds the record    |
// | declined          | not authorized, an answer's text stored  |                            |
// | queued            | not authorized                           |                            |
// | voided            | settled; "XX" (or batch 2500) / "Void"   |                            |
// | refund of it      | authorized or settled                    | a refund of it ("credit"   |
// | sending           |                                          | entry) is out and another  |
// |                   |                                          | workstation holds the sale |
// | refund of it      | authorized or settled                    | a refund of it went out,   |
// | unknown           |                                          | no answer stored           |
// | settled           | settled                                  |                            |
// | batch unanswered  | authorized, not settled                  | settlement batch sent, no  |
// |                   |                                          | answer ('S')               |
// | held              | authorized, not settled                  | 'D' (duplicate, or figures |
// |                   |                                          | that disagree)             |
// | accepted          | authorized, not settled                  | 'A' (accepted, not marked) |
// | batch sending     | authorized, not settled, numbered into a | its merchant's settlement  |
// |                   | batch (`wBatchNum`)                      | claim held by another run: |
// |                   |                                          | read into a batch before   |
// |                   |                                          | its journal line is written|
// | void unknown      | authorized, not settled                  | its void (or a partial     |
// |                   |                                          | approval's reversal) went  |
// |                   |                                          | out, no answer stored      |
// | partial owed      | authorized, not settled                  | a partial approval whose   |
// |                   |                                          | reversal is owed (written  |
// |                   |                                          | as its answer is read,     |
// |                   |                                          | before any box)            |
// | refund of it      | authorized, not settled                  | a refund of it is stored   |
// | credited          |                                          | ('C' line) and stands: not |
// |                   |                                          | voided; or an unsettled    |
// |                   |                                          | refund written before that |
// |                   |                                          | line, credited on line, of |
// |                   |                                          | its card and merchant      |
// | authorized        | authorized, not settled                  |                            |
//
// Sending and unknown are told apart by the record's lock: while the
// workstation that posted the request still holds its record, its answer may
// yet be stored there; a refund of a charge is sending while the
// workstation that sends it holds the charge's record.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/records/payments/Country.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"

namespace tekra {

enum class MoneyState : std::uint8_t {
    None,
    CardOnFile,
    Queued,
    Sending,
    Unknown,
    Declined,
    Authorized,
    PartialOwed,
    BatchUnanswered,
    Held,
    Accepted,
    Settled,
    Voided,
    RefundQueued,
    RefundSending,
    RefundUnknown,
    RefundCredited,
    JournalsUnusable,
    VoidUnknown,
    RefundSettled,
    RefundOfItSending,
    RefundOfItUnknown,
    BatchSending,
    RefundOfItCredited,
};
constexpr int kMoneyStateCount = 24;

enum class MoneyOperation : std::uint8_t {
    Delete,           // DeleteCCTrans
    Void,             // ReverseTransaction, the void of a delete, a partial's reversal
    Release,          // "not charged, send again" (the pending list, "Send To Bank")
    BatchPost,        // a batch authorization run's post
    SilentSale,       // a silent sale of a card on file
    Settle,           // the settlement's numbering and send
    MarkSettled,      // "Mark As Settled"
    AuthorizeByHand,  // "Manually Authorize" with the bank's number
    Refund,           // a refund of the charge, or the send of a queued refund
    ForcedSale,       // a forced sale made under a new linked id
    Edit,             // a change of the stored card or amount
    NewRequest,       // the dialog's sale or refund, sent under a new linked id
};
constexpr int kMoneyOperationCount = 12;

// The names the log and the support guide give them.
const char* MoneyStateName(MoneyState state);
const char* MoneyOperationName(MoneyOperation operation);

// The table's answer for one cell: allowed, or the reason of the refusal
// (words for the front desk).
struct MoneyVerdict {
    bool allowed = false;
    MoneyState state = MoneyState::None;
    std::string reason;
};
MoneyVerdict MoneyTable(MoneyOperation operation, MoneyState state);

// The operation x state table as the support guide shows it (a Markdown table).
std::string MoneyTableText();

// True for a refund written before the journal kept a line of each credited
// refund (all were stored "off line") that the processor answered: its
// approval code and answer text are stored. It was credited on line, under
// its charge's approval values.
bool CreditedBeforeItsLine(const BaseVISANETTRANS_LIB& r);

// True for the states of a refund (queued, sending, unknown, credited,
// settled).
bool IsRefundState(MoneyState state);

// Transactions told together in a window: the table's reason for an
// operation (empty: allowed), and whether they are refunds or sales.
struct MoneyGroup {
    bool refunds = false;
    std::string reason;
    int count = 0;
};

// The money states of one merchant's transactions of one country. The
// merchant gives the data folder whose journals are read; nothing reads the
// process-wide settings.
class MoneyStates {
  public:
    MoneyStates(const MerchantContext& merchant, Country country);

    // The state of transaction `linkedId`; `lockedHere`: the caller holds
    // the record's lock itself (a post mark then means unknown, not
    // sending).
    MoneyState Of(std::uint32_t linkedId, bool lockedHere = false) const;

    // Asks the table for `operation` on `linkedId`: a refusal is logged
    // ("***** <operation> of LinkedTrans- <id> refused (<state>): <reason>
    // *****") and, when `notices` is given, told to the user.
    MoneyVerdict Ask(MoneyOperation operation, std::uint32_t linkedId, RunNotices* notices,
                     bool lockedHere = false) const;
    // Asks the table for `operation` on `linkedId`, which another
    // workstation may be working on (its record's lock held there): a
    // refusal of the state read says the table's reason; a state the table
    // allows whose record is held elsewhere is refused as that
    // workstation's request in progress (its refund of the sale, its
    // settlement batch, else the record being sent there). Logged and told
    // to `notices` (when given) as `Ask` does.
    MoneyVerdict AskUnheld(MoneyOperation operation, std::uint32_t linkedId,
                           RunNotices* notices) const;
    // The transactions `ids` grouped by the table's verdict of `operation`
    // on their states (sales apart from refunds), in the order found;
    // nothing is logged or told.
    std::vector<MoneyGroup> Group(MoneyOperation operation,
                                  const std::set<std::uint32_t>& ids) const;
    // The operator's "not charged, send again" of a sale that waits for a
    // check: under the record's lock (a record another workstation holds is
    // being sent there: refused as sending), the table asked, its post mark
    // removed. A refusal is logged and told to `notices` (when given).
    MoneyVerdict Release(std::uint32_t linkedId, RunNotices* notices) const;

    // The operator's word on a sale whose void (or partial approval's
    // reversal) went out without an answer, once checked with the bank:
    // `voidedByBank` stores it voided as the void's answer would have; else
    // the void is forgotten (the sale waits for settlement again) and a
    // partial approval's reversal is owed again (the next batch run sends
    // it). Under the record's lock; refused (logged, told to `notices`) when
    // another workstation holds the record or its void is not waiting for a
    // check.
    MoneyVerdict DecideVoid(std::uint32_t linkedId, bool voidedByBank, RunNotices* notices) const;

    // What of charge `chargeId` is left to refund, in cents: its authorized
    // amount less what each refund of it that stands ('C' line, found, not
    // voided) credited; nothing when the charge is not found or the journal
    // cannot be read. A refund whose answer may be on the card is not
    // counted here: the charge's state ("refund of it unknown") refuses any
    // refund meanwhile.
    std::optional<std::int64_t> RefundableCents(std::uint32_t chargeId) const;

    // The same for a state read already.
    static MoneyVerdict Judge(MoneyOperation operation, MoneyState state, std::uint32_t linkedId,
                              RunNotices* notices);

  private:
    std::string dataPath_;
    Country country_;
};

}  // namespace tekra
