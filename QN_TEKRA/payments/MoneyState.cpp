/*
 * Works out the money state of one card transaction from its record, the outbox, the approval and
 * settlement journals and record locks, and answers each operation against a fixed letter table of
 * operations by states. MoneyStates::Of reads the state in a fixed precedence. Ask, AskUnheld,
 * Group and Judge pass that state through MoneyTable, and a refusal takes its front-desk text from
 * the reason list, with "<id>" filled in by WithId, before it is logged and told. Release and
 * DecideVoid take the record's lock first, read the state again as its holder (lockedHere), change
 * the journals or the record, then unlock. The state names, the table columns and the MoneyState
 * enum share one order.
 */
#include "QN_TEKRA/payments/MoneyState.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"

namespace tekra {
namespace {

// Name of the approval journal whose lines Of reads; a failed read makes the state journals
// unusable.
constexpr const char kApprovalJournalName[] = "CCAuthorized.jnl";
// Batch number that Voided takes as marking a US record voided, as a response code "XX" does.
constexpr std::uint16_t kRemovedBatch = 2500;

// | code | reason of a refusal                                                        |
struct Reason {
    // The letter a table cell holds; 'Y' means allowed and has no entry in this list.
    char code;
    // Text given to the front desk; an "<id>" in it is replaced with the linked id by WithId.
    const char* text;
};
// Every letter the table uses other than 'Y' has an entry here; ReasonText searches the list in
// order.
constexpr Reason kReasons[] = {
    {'n', "Transaction <id> not found. Verify the id is correct"},
    {'K', "This is a card on file, not a sale."},
    {'S',
     "This sale is being sent to the bank by another workstation right now: wait for it "
     "to finish, then look again."},
    {'C',
     "This sale may already be charged: check with the bank first, then authorize it by "
     "hand with the bank's number or have it sent again."},
    {'N', "This sale was never charged: there is nothing to take back."},
    {'A', "This transaction has already been authorized!"},
    {'B',
     "This transaction went to the bank in a settlement batch that has not been answered: the "
     "bank may deposit it. Check with the bank first, then settle again to mark the batch "
     "accepted or to send it again as it went."},
    {'H',
     "This transaction's settlement batch is held: the bank may have it. Check with the bank, "
     "then mark it settled by hand."},
    {'D',
     "This transaction has been settled.\nTransactions that have been settled must use "
     "Refund."},
    {'E', "This transaction has already been settled!"},
    {'V', "Transaction already Reversed, cannot proceed."},
    {'R', "This is a refund, not a sale."},
    {'O', "This partial approval is owed its reversal: it is reversed first."},
    {'W', "This sale is not waiting for a check: there is nothing to release."},
    {'T', "This transaction is not waiting for settlement."},
    {'X', "This card transaction exists already."},
    {'G', "This transaction has gone to the bank: it cannot be changed."},
    {'U',
     "This sale's void went to the bank and no answer came: it may be voided already. "
     "Check with the bank first: until then it is not voided again, deleted or settled."},
    {'J',
     "The payment journals of the data folder cannot be read: nothing is changed until "
     "they can (see the log)."},
    {'I',
     "This refund is being sent to the bank by another workstation right now: wait for it "
     "to finish, then look again."},
    {'M',
     "This refund may already be credited: check with the bank first, then authorize it by "
     "hand with the bank's number or have it sent again."},
    {'L', "This refund was never sent: there is nothing to take back."},
    {'Z', "This refund is not waiting for a check: there is nothing to release."},
    {'F',
     "A refund of this sale is being sent to the bank by another workstation right now: "
     "wait for it to finish, then look again."},
    {'Q',
     "A refund of this sale went to the bank and no answer came: the card may have been "
     "credited already. Check with the bank first."},
    {'P',
     "This transaction is in a settlement batch that another workstation is sending to the "
     "bank right now: wait for it to finish, then look again."},
    {'e', "This is not a card on file: only a card on file is edited."},
    {'c',
     "A refund of this sale has been credited to the card: the sale is not voided or deleted "
     "while that refund stands (the credit would stay without its charge); it is settled as "
     "it stands."},
};

// The one table (docs/support.md, "One money state, one table", shows it): a row
// an operation, a column a state ('Y' allowed, any other letter the reason
// above). The columns, in the order of `MoneyState`: none, card on file,
// queued, sending, unknown, declined, authorized, partial owed, batch
// unanswered, held, accepted, settled, voided, refund queued, refund sending,
// refund unknown, refund credited, journals unusable, void unknown, refund
// settled, refund of it sending, refund of it unknown, batch sending,
// refund of it credited.
struct Row {
    // One letter per state, indexed by the MoneyState value; the extra char holds the literal's
    // terminating null. A literal shorter than 24 letters still compiles with its missing cells
    // zero, which is not 'Y' and matches no reason, so those cells give the generic refusal; a
    // longer literal fails to compile.
    const char cells[kMoneyStateCount + 1];
    // The operation RowOf matches; lookup works whatever the row order, but MoneyTableText prints
    // rows in this order.
    MoneyOperation operation;
    // Name used in the log lines and as the first column of MoneyTableText.
    const char* name;
};
// Reading a cell: Delete on Sending (column 3) holds 'S', so it is refused with the text about
// another workstation sending the sale; Delete on None (column 0) holds 'n', the not-found text
// with the id filled in.
constexpr Row kTable[] = {
    {"nYYSCYYYBHDYYYIMYJUYFQPc", MoneyOperation::Delete, "delete"},
    {"nKNSCNYYBHDDVLIMYJUDFQPc", MoneyOperation::Void, "void"},
    {"nWWSYWWWWWWWWZIYZJWZWWWW", MoneyOperation::Release, "send again"},
    {"nKYSCYAAAAAAVYIMAJAAAAAA", MoneyOperation::BatchPost, "batch post"},
    {"nKYSCXAAAAAAVXIMAJAAAAAA", MoneyOperation::SilentSale, "silent sale"},
    {"nTTSCTYOYHYTTTIMYJUTYYPY", MoneyOperation::Settle, "settle"},
    {"nTTSCTYOBYYEETIMYJUEYYPY", MoneyOperation::MarkSettled, "mark settled"},
    {"nKYSYYAAAAAAVYIYAJAAAAAA", MoneyOperation::AuthorizeByHand, "authorize by hand"},
    {"nYNSCNYOBHYYVYIMRJURFQPY", MoneyOperation::Refund, "refund"},
    {"YXXXXXXXXXXXXXXXXJXXXXXX", MoneyOperation::ForcedSale, "forced sale"},
    {"nYeSCeGGGGGGGeIMGJGGGGGG", MoneyOperation::Edit, "edit"},
    {"YXXSXXXXXXXXXXIXXJXXXXXX", MoneyOperation::NewRequest, "sale or refund"},
};
// Checks only that the row count matches the operation count, not that each operation appears
// once.
static_assert(sizeof kTable / sizeof kTable[0] == kMoneyOperationCount);

// Indexed by the MoneyState value, so the order must match the enum; used by MoneyStateName and as
// the column headers of MoneyTableText.
constexpr const char* kStateNames[kMoneyStateCount] = {
    "none",
    "card on file",
    "queued",
    "sending",
    "unknown",
    "declined",
    "authorized",
    "partial, reversal owed",
    "batch sent, no answer",
    "held",
    "accepted",
    "settled",
    "voided",
    "refund queued",
    "refund sending",
    "refund unknown",
    "refund credited",
    "journals unusable",
    "void unknown",
    "refund settled",
    "refund of it sending",
    "refund of it unknown",
    "batch sending",
    "refund of it credited",
};

// Linear search; an operation with no row falls back to the first row (delete).
const Row& RowOf(MoneyOperation operation) {
    for (const Row& row : kTable)
        if (row.operation == operation) return row;
    return kTable[0];
}

// A code missing from kReasons gets this generic refusal.
const char* ReasonText(char code) {
    for (const Reason& r : kReasons)
        if (r.code == code) return r.text;
    return "This cannot be done now.";
}

// A reason that names the transaction names it by its id.
std::string WithId(std::string reason, std::uint32_t linkedId) {
    // Only the first "<id>" is replaced, and 4 is that marker's length; a reason without it, or
    // the empty reason of an allowed verdict, comes back unchanged.
    if (const auto at = reason.find("<id>"); at != std::string::npos)
        reason.replace(at, 4, std::to_string(linkedId));
    return reason;
}

// What the journals say of a request for the record: the outbox's entry
// (a partial approval's reversal owed, or a request that may be out) and the
// post marks of "CCAuthorized.jnl" ('P': the request went out, no answer
// stored).
enum class PostMark { None, Posted, ReversalOwed };

// An owed reversal in the outbox wins over a post mark in the approval journal; an outbox entry of
// any other request or state is ignored here.
PostMark PostMarkOf(const std::string& dataPath, Country country, std::uint32_t linkedId) {
    const std::optional<OutboxEntry> entry = OutboxEntryFor(dataPath, country, linkedId);
    if (entry && entry->request == OutboxRequest::Reversal && entry->state == OutboxState::Owed)
        return PostMark::ReversalOwed;
    return SentWithoutAnswer(dataPath, country).count(linkedId) != 0 ? PostMark::Posted
                                                                     : PostMark::None;
}

// True when a void of the record (or a partial approval's reversal) went
// out, or may have, and no answer is stored: the processor may hold it.
bool VoidOut(const std::string& dataPath, Country country, std::uint32_t linkedId) {
    // Entries in the owed state are left out: an owed reversal is read later in Of as partial
    // owed, not as void unknown.
    for (const OutboxEntry& e : OutboxEntries(dataPath))
        if (e.country == country && e.linkedId == linkedId && e.state != OutboxState::Owed &&
            (e.request == OutboxRequest::Void || e.request == OutboxRequest::Reversal))
            return true;
    return false;
}

// A refund of the charge (its "credit" entry) still out: sending, or sent
// without an answer stored.
enum class RefundOut { None, Sending, Unknown };

RefundOut RefundOutOf(const std::string& dataPath, Country country, std::uint32_t chargeId) {
    // Once Unknown is found it stays, and a later Sending entry does not lower it. Example:
    // Sending then Unknown gives Unknown, Unknown then Sending gives Unknown, and a lone Sending
    // gives Sending. Any entry state other than Sending counts as Unknown.
    RefundOut out = RefundOut::None;
    for (const OutboxEntry& e : OutboxEntries(dataPath))
        if (e.country == country && e.linkedId == chargeId &&
            e.request == OutboxRequest::RefundOf && out != RefundOut::Unknown)
            out = e.state == OutboxState::Sending ? RefundOut::Sending : RefundOut::Unknown;
    return out;
}

// US records count as voided by response code "XX" or by the removed batch number.
bool Voided(const BaseVISANETTRANS_LIB& r) {
    return std::strcmp(r.ResponseCode.GetText(), "XX") == 0 || r.wBatchNum.Value() == kRemovedBatch;
}
// Other records count as voided by their transaction type.
bool Voided(const BaseGLOBALTRANS_LIB& r) {
    return std::strcmp(r.TransType.GetText(), "Void") == 0;
}

// True when a refund of the charge is stored in the books and stands (found,
// a refund, not voided): the processor has credited it, or the settlement
// will.
bool RefundOfItStands(const std::string& dataPath, Country country, std::uint32_t chargeId) {
    // A refund id whose record is unusable or cannot be found is skipped, not counted.
    for (const std::uint32_t refundId : CreditedRefundsOf(dataPath, country, chargeId)) {
        CountryRecord refund(country);
        if (!refund.Usable() || !refund.FindLinked(refundId)) continue;
        bool stands = false;
        refund.Visit(
            [&](auto& r) { stands = IsRefund(r) && !(!SettledDateOf(r).IsEmpty() && Voided(r)); });
        if (stands) return true;
    }
    return false;
}
// True when an unsettled refund of the charge's card and merchant, written
// before the journal kept a line of each credited refund (one the
// processor answered on line, no line naming it), stands: it may be this
// charge's credit, and its charge is read so. Such a refund names no
// charge; every charge it may belong to is kept from a void.
bool OldRefundOfItStands(const std::string& dataPath, const BaseVISANETTRANS_LIB& charge) {
    bool stands = false;
    // Only US records are walked; the constexpr check keeps this body from compiling for other
    // record types.
    CountryRecord(Country::Us).Visit([&](auto& refund) {
        if constexpr (std::is_same_v<std::decay_t<decltype(refund)>, BaseVISANETTRANS_LIB>) {
            // Without the not-settled index nothing is walked, and no old refund stands.
            const IndexDefinition* index = IndexNamed(*refund.File(), kNotSettledIndex);
            if (index == nullptr) return;
            // Walks the unsettled records while the position is above zero and stops at the first
            // matching refund.
            for (std::int32_t at = refund.FindFirst(*index, nullptr, nullptr); at > 0 && !stands;
                 at = refund.FindNext(*index, false, nullptr, nullptr))
                stands = IsPending(refund) && CreditedBeforeItsLine(refund) &&
                         refund.ProviderId.Value() == charge.ProviderId.Value() &&
                         std::strcmp(refund.AcctNo.GetText(), charge.AcctNo.GetText()) == 0 &&
                         !IsRefundOfACharge(dataPath, Country::Us, refund.LinkedTransId.Value());
        }
    });
    return stands;
}

// Any non-blank answer text counts; Of uses it to tell a declined sale from a queued one.
bool AnswerTextStored(const BaseVISANETTRANS_LIB& r) {
    return !Trimmed(r.strResponseText.GetText()).empty();
}
bool AnswerTextStored(const BaseGLOBALTRANS_LIB& r) {
    return !Trimmed(r.ResultText.GetText()).empty();
}

// True when another workstation (or another record object of this
// process) holds the record's lock: its run may still store an answer.
template <class Record>
bool HeldElsewhere(Record& r) {
    r.SetQuiet(1);
    // A failed lock (0) is read as another holder; a lock that was taken is released at once, so
    // the check leaves no lock behind.
    if (r.LockRecord() == 0) return true;
    r.UnlockRecord();
    return false;
}

}  // namespace

const char* MoneyStateName(MoneyState state) {
    const int at = static_cast<int>(state);
    // Values outside the enum's range give "?".
    return at >= 0 && at < kMoneyStateCount ? kStateNames[at] : "?";
}

const char* MoneyOperationName(MoneyOperation operation) {
    return RowOf(operation).name;
}

MoneyVerdict MoneyTable(MoneyOperation operation, MoneyState state) {
    // The verdict's state is the state asked about, and a refusal's reason still holds any "<id>";
    // Judge and Group fill it in.
    MoneyVerdict verdict;
    verdict.state = state;
    const char cell = RowOf(operation).cells[static_cast<int>(state)];
    verdict.allowed = cell == 'Y';
    if (!verdict.allowed) verdict.reason = ReasonText(cell);
    return verdict;
}

std::string MoneyTableText() {
    // Builds a header row of state names, a separator with one "---|" per state after the
    // operation column, then one line per table row in table order, with 'Y' shown as "yes" and
    // any other cell as its letter.
    std::string text = "| operation |";
    for (const char* name : kStateNames) text += std::string(" ") + name + " |";
    text += "\n|---|";
    for (int s = 0; s < kMoneyStateCount; ++s) text += "---|";
    text += "\n";
    for (const Row& row : kTable) {
        text += std::string("| ") + row.name + " |";
        for (int s = 0; s < kMoneyStateCount; ++s)
            text += std::string(" ") +
                    (row.cells[s] == 'Y' ? "yes" : std::string(1, row.cells[s])) + " |";
        text += "\n";
    }
    return text;
}

bool CreditedBeforeItsLine(const BaseVISANETTRANS_LIB& r) {
    // An offline refund with both a non-blank approval code and a non-blank answer text.
    return IsRefund(r) && r.IsOffLine.Value() && !Trimmed(r.AuthCode.GetText()).empty() &&
           !Trimmed(r.strResponseText.GetText()).empty();
}

// The data folder is fixed at construction, and every journal read below goes to it.
MoneyStates::MoneyStates(const MerchantContext& merchant, Country country)
    : dataPath_(DataFolderOf(merchant)), country_(country) {}

MoneyState MoneyStates::Of(std::uint32_t linkedId, bool lockedHere) const {
    CountryRecord found(country_);
    // A linked id of 0, or no usable record, reads as none before any journal is read.
    if (!found.Usable() || linkedId == 0 || !found.FindLinked(linkedId)) return MoneyState::None;
    // Each journal is read once for the state: its lines are looked at
    // several times below with nothing sent or asked in between.
    const SharedJournalReads once;
    // Both journals decide: one that cannot be read leaves the state unknown.
    std::vector<std::string> lines;
    bool settleRead = true;
    // settleRead is passed in true and read back, so a false value means the settlement journal
    // could not be read.
    const std::set<std::uint32_t> journalled = JournalHeldIds(dataPath_, country_, &settleRead);
    // Checked before the record is looked at, so even a card on file reads as journals unusable
    // while a journal cannot be read.
    if (!settleRead || !ReadJournalLines(dataPath_, kApprovalJournalName, &lines))
        return MoneyState::JournalsUnusable;
    MoneyState state = MoneyState::None;
    found.Visit([&](auto& r) {
        const bool refund = IsRefund(r);
        // Stored cards are recognized before any authorized or settled test.
        if (IsStoredCard(r)) {
            state = MoneyState::CardOnFile;
            return;
        }
        const bool settled = !SettledDateOf(r).IsEmpty();
        // Neither authorized nor settled: a request not yet answered, or answered without
        // approval.
        if (!r.bAuthorized.Value() && !settled) {
            const PostMark mark = PostMarkOf(dataPath_, country_, linkedId);
            // A ReversalOwed mark falls through to queued or declined here; it matters only for an
            // authorized record below.
            if (mark == PostMark::Posted) {
                // When the caller holds the lock itself, HeldElsewhere is skipped because its own
                // lock would read as another holder, so the state is unknown.
                const bool sending = !lockedHere && HeldElsewhere(r);
                state = refund ? (sending ? MoneyState::RefundSending : MoneyState::RefundUnknown)
                               : (sending ? MoneyState::Sending : MoneyState::Unknown);
                return;
            }
            // An unposted refund is queued whatever its answer text; a sale with answer text is
            // declined.
            state = refund                ? MoneyState::RefundQueued
                    : AnswerTextStored(r) ? MoneyState::Declined
                                          : MoneyState::Queued;
            return;
        }
        // Settled and voided reads as voided for sales and refunds alike.
        if (settled && Voided(r)) {
            state = MoneyState::Voided;
            return;
        }
        if (settled && refund) {
            state = MoneyState::RefundSettled;
            return;
        }
        // Checked for settled and unsettled sales alike, before the settled test, so a settled
        // sale with a refund out reads as refund of it.
        if (!refund) {
            // A refund of the charge that went out without an answer stored:
            // the card may be credited already.
            if (const RefundOut out = RefundOutOf(dataPath_, country_, linkedId);
                out != RefundOut::None) {
                // A Sending entry whose charge is not held elsewhere reads as unknown: no
                // workstation holds the charge to store the answer.
                state = out == RefundOut::Sending && !lockedHere && HeldElsewhere(r)
                            ? MoneyState::RefundOfItSending
                            : MoneyState::RefundOfItUnknown;
                return;
            }
        }
        if (settled) {
            state = MoneyState::Settled;
            return;
        }
        // From here on the record is authorized and not settled, sale or refund; the checks run in
        // the header's order and the first that holds wins.
        if (UnansweredIds(dataPath_, country_).count(linkedId) != 0) {
            state = MoneyState::BatchUnanswered;
            return;
        }
        // An id held in the settlement journal is held when listed as a duplicate, else accepted.
        if (journalled.count(linkedId) != 0) {
            state = DuplicateHeldIds(dataPath_, country_).count(linkedId) != 0
                        ? MoneyState::Held
                        : MoneyState::Accepted;
            return;
        }
        // Numbered into a batch while another run holds its merchant's settlement claim.
        if (r.wBatchNum.Value() != 0 &&
            SettlementClaimedElsewhere(dataPath_,
                                       static_cast<std::int32_t>(r.ProviderId.Value()))) {
            state = MoneyState::BatchSending;
            return;
        }
        if (VoidOut(dataPath_, country_, linkedId)) {
            state = MoneyState::VoidUnknown;
            return;
        }
        // Post marks are read a second time; only an owed reversal matters now.
        if (PostMarkOf(dataPath_, country_, linkedId) == PostMark::ReversalOwed) {
            state = MoneyState::PartialOwed;
            return;
        }
        bool oldRefundOfIt = false;
        // Old refunds that name no charge are looked for only for US records.
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BaseVISANETTRANS_LIB>)
            oldRefundOfIt = !refund && OldRefundOfItStands(dataPath_, r);
        // A refund itself never reads as refund of it credited.
        if (!refund && (oldRefundOfIt || RefundOfItStands(dataPath_, country_, linkedId))) {
            state = MoneyState::RefundOfItCredited;
            return;
        }
        state = refund ? MoneyState::RefundCredited : MoneyState::Authorized;
    });
    return state;
}

std::optional<std::int64_t> MoneyStates::RefundableCents(std::uint32_t chargeId) const {
    CountryRecord charge(country_);
    // An id of 0, or a charge that cannot be found, gives nothing.
    if (!charge.Usable() || chargeId == 0 || !charge.FindLinked(chargeId)) return std::nullopt;
    std::int64_t left = 0;
    // Starts from the charge's authorized amount.
    charge.Visit([&](auto& r) { left = AuthorizedAmountOf(r).Cents(); });
    bool read = true;
    const std::vector<std::uint32_t> refunds =
        CreditedRefundsOf(dataPath_, country_, chargeId, &read);
    // An unreadable journal gives nothing, not a figure that could overstate what is left.
    if (!read) return std::nullopt;
    for (const std::uint32_t refundId : refunds) {
        CountryRecord refund(country_);
        // A refund id that cannot be found is not subtracted.
        if (!refund.FindLinked(refundId)) continue;
        refund.Visit([&](auto& r) {
            // Example: a charge of 5000 cents with standing refunds of 1500 and 1000 and a
            // settled, voided refund of 700 leaves 2500.
            if (IsRefund(r) && !(!SettledDateOf(r).IsEmpty() && Voided(r)))
                left -= AuthorizedAmountOf(r).Cents();
        });
    }
    return left;
}

MoneyVerdict MoneyStates::Ask(MoneyOperation operation, std::uint32_t linkedId, RunNotices* notices,
                              bool lockedHere) const {
    // Reads the state and judges it, so every refusal is logged and told through Judge.
    return Judge(operation, Of(linkedId, lockedHere), linkedId, notices);
}

bool IsRefundState(MoneyState state) {
    // Only the five refund states; the refund of it states belong to the sale.
    switch (state) {
        case MoneyState::RefundQueued:
        case MoneyState::RefundSending:
        case MoneyState::RefundUnknown:
        case MoneyState::RefundCredited:
        case MoneyState::RefundSettled:
            return true;
        default:
            return false;
    }
}

std::vector<MoneyGroup> MoneyStates::Group(MoneyOperation operation,
                                           const std::set<std::uint32_t>& ids) const {
    std::vector<MoneyGroup> groups;
    // The set yields ids in ascending order, so groups appear in the order of the lowest id that
    // formed each.
    for (const std::uint32_t id : ids) {
        // Read without lockedHere, so a posted request whose record is locked elsewhere shows as
        // sending.
        const MoneyState state = Of(id);
        MoneyGroup group;
        group.refunds = IsRefundState(state);
        // An allowed state gives an empty reason; MoneyTable is called directly, so nothing is
        // logged or told. A reason naming the id makes a separate group per id.
        group.reason = WithId(MoneyTable(operation, state).reason, id);
        auto at = std::find_if(groups.begin(), groups.end(), [&](const MoneyGroup& g) {
            return g.refunds == group.refunds && g.reason == group.reason;
        });
        // Example: ids {3, 7, 9} asked for void, with 3 and 9 authorized sales and 7 not found,
        // give a sales group with an empty reason and count 2, then a not-found group naming 7
        // with count 1.
        if (at == groups.end()) at = groups.insert(groups.end(), group);
        ++at->count;
    }
    return groups;
}

MoneyVerdict MoneyStates::AskUnheld(MoneyOperation operation, std::uint32_t linkedId,
                                    RunNotices* notices) const {
    // Read without lockedHere: a held record in a posted state is refused by the table as sending.
    const MoneyState state = Of(linkedId);
    MoneyVerdict verdict = MoneyTable(operation, state);
    // A refusal by the table goes through Judge, which fills in the id, logs and tells.
    if (!verdict.allowed) return Judge(operation, state, linkedId, notices);
    CountryRecord found(country_);
    // A record no longer found returns the table's allowed verdict unchanged.
    if (!found.Usable() || !found.FindLinked(linkedId)) return verdict;
    bool held = false;
    bool refund = false;
    found.Visit([&](auto& r) {
        // The lock is checked only after the table allowed the state, so a record held by a run
        // that has not yet marked the journals is still refused.
        held = HeldElsewhere(r);
        refund = IsRefund(r);
    });
    if (!held) return verdict;
    // The refund of it and batch sending states name that workstation's own run; otherwise the
    // record's kind picks the refund or the sale text. These four texts hold no "<id>" and no line
    // break, so they are logged as they are.
    const char code = state == MoneyState::RefundOfItSending ? 'F'
                      : state == MoneyState::BatchSending    ? 'P'
                      : refund                               ? 'I'
                                                             : 'S';
    verdict.allowed = false;
    verdict.reason = ReasonText(code);
    WriteVitalLog(FormatText("***** %s of LinkedTrans- %u refused (%s): %s *****\n",
                             MoneyOperationName(operation), static_cast<unsigned>(linkedId),
                             MoneyStateName(state), verdict.reason.c_str()));
    if (notices != nullptr) notices->Notice(verdict.reason, std::string(), NoticeIcon::Stop);
    return verdict;
}

MoneyVerdict MoneyStates::Release(std::uint32_t linkedId, RunNotices* notices) const {
    CountryRecord found(country_);
    if (!found.Usable() || linkedId == 0 || !found.FindLinked(linkedId))
        return Judge(MoneyOperation::Release, MoneyState::None, linkedId, notices);
    CardTransactionRec& record = found.Record();
    record.SetQuiet(1);
    // A failed lock means another workstation holds the record: judged as sending, which the
    // release row refuses ('S' for a sale, 'I' for a refund).
    if (record.LockRecord() == 0) {
        bool refund = false;
        found.Visit([&](auto& r) { refund = IsRefund(r); });
        return Judge(MoneyOperation::Release,
                     refund ? MoneyState::RefundSending : MoneyState::Sending, linkedId, notices);
    }
    // Asked as the lock's holder, so a post mark reads as unknown, a state the release row allows
    // for sales and refunds.
    MoneyVerdict verdict = Ask(MoneyOperation::Release, linkedId, notices, true);
    // Removing the post mark is the release itself; if that fails, the release is refused with the
    // journals text.
    if (verdict.allowed && !ReleaseSentWithoutAnswer(dataPath_, country_, linkedId)) {
        verdict.allowed = false;
        verdict.reason = ReasonText('J');
        if (notices != nullptr) notices->Notice(verdict.reason, std::string(), NoticeIcon::Stop);
    }
    // The lock taken above is released on every path past it.
    record.UnlockRecord();
    return verdict;
}

MoneyVerdict MoneyStates::DecideVoid(std::uint32_t linkedId, bool voidedByBank,
                                     RunNotices* notices) const {
    MoneyVerdict verdict;
    // Every refusal is logged with its state and told to notices when given.
    auto refuse = [&](MoneyState state, const std::string& reason) {
        verdict.allowed = false;
        verdict.state = state;
        verdict.reason = reason;
        WriteVitalLog(FormatText("***** void decision of LinkedTrans- %u refused (%s): %s *****\n",
                                 static_cast<unsigned>(linkedId), MoneyStateName(state),
                                 reason.c_str()));
        if (notices != nullptr) notices->Notice(reason, std::string(), NoticeIcon::Stop);
        return verdict;
    };
    CountryRecord found(country_);
    if (!found.Usable() || linkedId == 0 || !found.FindLinked(linkedId))
        return refuse(MoneyState::None, WithId(ReasonText('n'), linkedId));
    CardTransactionRec& record = found.Record();
    record.SetQuiet(1);
    // A lock held elsewhere is refused as sending without rereading the record.
    if (record.LockRecord() == 0) return refuse(MoneyState::Sending, ReasonText('S'));
    // Reread under the lock, so the state read and the update below see the record as stored now.
    record.Reread();
    // Read as the lock's holder, so a post mark reads as unknown, not sending.
    const MoneyState state = Of(linkedId, true);
    if (state != MoneyState::VoidUnknown) {
        record.UnlockRecord();
        return refuse(state,
                      "This sale's void is not waiting for a check: there is nothing to "
                      "decide.");
    }
    std::optional<OutboxEntry> sent;
    // The last matching entry in outbox order is the one decided; owed entries are left out, as in
    // VoidOut.
    for (const OutboxEntry& e : OutboxEntries(dataPath_))
        if (e.country == country_ && e.linkedId == linkedId && e.state != OutboxState::Owed &&
            (e.request == OutboxRequest::Void || e.request == OutboxRequest::Reversal))
            sent = e;
    // With no matching entry nothing is decided, and the call ends in the journals refusal.
    bool done = sent.has_value();
    if (done && voidedByBank) {
        // Stored as the void's approval stores it.
        found.Visit([&](auto& r) {
            // US records are marked by settled date and "XX", which Voided reads; other records by
            // type "Void", except that a return keeps its type.
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BaseVISANETTRANS_LIB>) {
                r.DateSettled.SetDate(SYSDATE::Today());
                r.ResponseCode = "XX";
                r.ReversalNote = kReversalNote;
                r.Code = "5A";
            } else {
                if (std::strcmp(r.TransType.GetText(), "Return") != 0) r.TransType = "Void";
                r.SettleDate.SetDate(SYSDATE::Today());
            }
            r.LastUpdate.SetDate(SYSDATE::Today());
        });
        // Both the record's update and the resolution of the outbox entry must succeed.
        done = record.Update() == 1 && OutboxResolved(dataPath_, country_, linkedId, sent->request);
    } else if (done && sent->request == OutboxRequest::Reversal) {
        // A reversal the bank did not do is owed again, for the next batch run to send.
        done = OutboxOwed(dataPath_, *sent);
    } else if (done) {
        // A void the bank did not do is resolved and dropped, so the sale waits for settlement
        // again.
        done = OutboxResolved(dataPath_, country_, linkedId, sent->request);
    }
    record.UnlockRecord();
    // Past this point done is true, so sent holds a value when it is read below.
    if (!done) return refuse(MoneyState::JournalsUnusable, ReasonText('J'));
    const char* outcome = voidedByBank ? "voided it: marked voided"
                          : sent->request == OutboxRequest::Reversal
                              ? "did not void it: its reversal is owed again"
                              : "did not void it: it waits for settlement again";
    WriteVitalLog(FormatText("***** LinkedTrans- %u: the operator says the bank %s *****\n",
                             static_cast<unsigned>(linkedId), outcome));
    verdict.allowed = true;
    // Success carries the state read before the decision, void unknown.
    verdict.state = state;
    return verdict;
}

// Static and without a data folder, so it judges a state read anywhere.
MoneyVerdict MoneyStates::Judge(MoneyOperation operation, MoneyState state, std::uint32_t linkedId,
                                RunNotices* notices) {
    MoneyVerdict verdict = MoneyTable(operation, state);
    if (verdict.allowed) return verdict;
    // Fills "<id>" into the reason.
    verdict.reason = WithId(verdict.reason, linkedId);
    std::string line = verdict.reason;
    // Line breaks, as in the settled text, become spaces in the log line only; the notice keeps
    // them.
    for (char& c : line)
        if (c == '\n') c = ' ';
    WriteVitalLog(FormatText("***** %s of LinkedTrans- %u refused (%s): %s *****\n",
                             MoneyOperationName(operation), static_cast<unsigned>(linkedId),
                             MoneyStateName(verdict.state), line.c_str()));
    if (notices != nullptr) notices->Notice(verdict.reason, std::string(), NoticeIcon::Stop);
    return verdict;
}

}  // namespace tekra
