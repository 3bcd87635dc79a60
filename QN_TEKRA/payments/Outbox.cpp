/*
 * Keeps the outbox and credit lines of the payments journal. Each write is one call to
 * ChangeJournalLines, whose callback rewrites the whole line list and returns whether anything
 * changed. Reads go through ReadJournalLines and skip any line that does not parse, so the
 * journal's other lines pass through untouched. The word table links each request to the word in
 * its line and to whether it charges a card. ReadOutboxLine and OutboxLine turn a line into an
 * entry and back.
 */
#include "QN_TEKRA/payments/Outbox.h"

#include <cstdint>
#include <sstream>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/SettlementJournal.h"

namespace tekra {
namespace {

struct RequestWord {
    OutboxRequest request;
    const char* word;
    bool charges;
};
// Every OutboxRequest enumerator has one row, and no two rows share a word. OutboxRequestNamed
// matches words exactly and is case-sensitive, so "Sale" names no request.
constexpr RequestWord kRequestWords[] = {
    {OutboxRequest::Sale, "sale", true},           {OutboxRequest::Refund, "refund", false},
    {OutboxRequest::ForcedSale, "force", true},    {OutboxRequest::Void, "void", false},
    {OutboxRequest::Reversal, "reversal", false},  {OutboxRequest::BatchPost, "batch", true},
    {OutboxRequest::SilentSale, "silent", true},   {OutboxRequest::Settlement, "settle", false},
    {OutboxRequest::CaptureAll, "capture", false}, {OutboxRequest::RefundOf, "credit", false},
};

const RequestWord& WordOf(OutboxRequest request) {
    for (const RequestWord& each : kRequestWords)
        if (each.request == request) return each;
    // All ten enumerators are in the table, so this is reached only for a value outside them. Such
    // a value would be written as "sale" and counted as a charge.
    return kRequestWords[0];
}

// State, cents, invoice and batch are not part of the key, so a transaction holds at most one line
// per request kind once ChangeEntry has run.
bool Same(const OutboxEntry& e, Country country, std::uint32_t linkedId, OutboxRequest request) {
    return e.country == country && e.linkedId == linkedId && e.request == request;
}

// Rewrites the entry of (`country`, `linkedId`, `request`): `change` gives
// its new line ("" drops it); `added` is written when there was none.
bool ChangeEntry(const std::string& dataPath, Country country, std::uint32_t linkedId,
                 OutboxRequest request, const std::string& added,
                 std::string (*change)(const OutboxEntry&)) {
    // Every matching line is replaced by `change` or dropped, and `added` goes at the end. For
    // example, OutboxSending on linked id 42 "sale" drops the old "O … 42 … sale S" line and
    // appends the new one last.
    return ChangeJournalLines(dataPath, kOutboxJournal, [&](std::vector<std::string>& lines) {
        std::vector<std::string> left;
        bool changed = false;
        for (const std::string& text : lines) {
            OutboxEntry e;
            // Only 'O' lines are candidates. A 'P' line also parses, as a BatchPost, but it is
            // kept verbatim, so these calls never rewrite or remove a batch post.
            if (text.size() > 1 && text[0] == 'O' && ReadOutboxLine(text, e) &&
                Same(e, country, linkedId, request)) {
                changed = true;
                const std::string now = change ? change(e) : std::string();
                if (!now.empty()) left.push_back(now);
                continue;
            }
            left.push_back(text);
        }
        // Appending counts as a change even when no line matched.
        if (!added.empty()) {
            left.push_back(added);
            changed = true;
        }
        lines = std::move(left);
        return changed;
    });
}

}  // namespace

const char* OutboxWord(OutboxRequest request) {
    return WordOf(request).word;
}

std::optional<OutboxRequest> OutboxRequestNamed(const std::string& word) {
    for (const RequestWord& each : kRequestWords)
        if (word == each.word) return each.request;
    return std::nullopt;
}

bool OutboxCharges(OutboxRequest request) {
    return WordOf(request).charges;
}

bool OutboxHoldsRecord(OutboxRequest request) {
    return OutboxCharges(request) || request == OutboxRequest::Refund;
}

// Accepts a linked id of 1..0xFFFFFFFF, a batch of 0..0xFFFF and cents within int32. The mode must
// name a country through CountryOfMode, and the invoice must be "-" (empty) or decodable hex text.
bool ReadOutboxLine(const std::string& line, OutboxEntry& entry) {
    std::istringstream in(line);
    std::string kind, invoice, word, state;
    long mode = -1;
    long long linked = 0, cents = 0, batch = -1;
    if (!(in >> kind >> mode >> linked >> cents >> invoice >> batch)) return false;
    if ((kind != "O" && kind != "P") || linked <= 0 || linked > 0xFFFFFFFFLL || batch < 0 ||
        batch > 0xFFFF || cents < INT32_MIN || cents > INT32_MAX)
        return false;
    const std::optional<Country> country = CountryOfMode(static_cast<int>(mode));
    if (!country) return false;
    // The fields are built in a local copy, so `entry` is left untouched whenever false is
    // returned.
    OutboxEntry read;
    read.country = *country;
    read.linkedId = static_cast<std::uint32_t>(linked);
    read.cents = cents;
    read.batch = static_cast<unsigned>(batch);
    if (invoice != "-" && !TextFromHex(invoice, &read.invoice)) return false;
    // A 'P' line must end after the batch field, and it keeps the default Sending state.
    if (kind == "P") {
        // The batch run's post (or a silent sale's): sending until answered.
        std::string more;
        if (in >> more) return false;
        read.request = OutboxRequest::BatchPost;
        entry = read;
        return true;
    }
    // For 'O' lines, anything after the state letter is not checked.
    if (!(in >> word >> state) || (state != "S" && state != "U" && state != "W")) return false;
    const std::optional<OutboxRequest> request = OutboxRequestNamed(word);
    if (!request) return false;
    read.request = *request;
    read.state = state == "U"   ? OutboxState::Unknown
                 : state == "W" ? OutboxState::Owed
                                : OutboxState::Sending;
    entry = read;
    return true;
}

// Always writes an 'O' line, so a BatchPost read from a 'P' line comes back as "O … batch S". For
// example, linked id 42, 1250 cents, no invoice, batch 0, Sale, Sending gives "O <mode> 42 1250 -
// 0 sale S".
std::string OutboxLine(const OutboxEntry& e) {
    return FormatText("O %d %u %lld %s %u %s %c", ModeOf(e.country),
                      static_cast<unsigned>(e.linkedId), static_cast<long long>(e.cents),
                      e.invoice.empty() ? "-" : HexText(e.invoice).c_str(), e.batch,
                      OutboxWord(e.request),
                      e.state == OutboxState::Unknown ? 'U'
                      : e.state == OutboxState::Owed  ? 'W'
                                                      : 'S');
}

// The state is forced to Sending whatever the caller passed. Any earlier line of the same request
// is replaced, so the result is one line.
bool OutboxSending(const std::string& dataPath, OutboxEntry entry) {
    entry.state = OutboxState::Sending;
    const bool written = ChangeEntry(dataPath, entry.country, entry.linkedId, entry.request,
                                     OutboxLine(entry), nullptr);
    if (!written)
        WriteVitalLog(FormatText(
            "***** LinkedTrans- %u: its request could not be written down first: not sent *****\n",
            static_cast<unsigned>(entry.linkedId)));
    return written;
}

// The check and the append happen inside one journal change. A line of any request for the same
// country and linked id, 'P' lines included, blocks the write. `taken` must not be null, and it is
// cleared first.
bool OutboxSendingNew(const std::string& dataPath, OutboxEntry entry, bool* taken) {
    entry.state = OutboxState::Sending;
    *taken = false;
    const bool written =
        ChangeJournalLines(dataPath, kOutboxJournal, [&](std::vector<std::string>& lines) {
            for (const std::string& text : lines) {
                OutboxEntry e;
                if (ReadOutboxLine(text, e) && e.country == entry.country &&
                    e.linkedId == entry.linkedId) {
                    *taken = true;
                    // Returning false reports that nothing was changed, so no line is appended.
                    return false;
                }
            }
            lines.push_back(OutboxLine(entry));
            return true;
        });
    // When `taken` is set, that message wins, and the call returns false whatever
    // ChangeJournalLines returned.
    if (!written || *taken)
        WriteVitalLog(FormatText(
            *taken ? "***** LinkedTrans- %u: another request of it stands: not sent *****\n"
                   : "***** LinkedTrans- %u: its request could not be written down first: not "
                     "sent *****\n",
            static_cast<unsigned>(entry.linkedId)));
    return written && !*taken;
}

// Same path as OutboxSending, but the line is stored with state 'W'.
bool OutboxOwed(const std::string& dataPath, OutboxEntry entry) {
    entry.state = OutboxState::Owed;
    const bool written = ChangeEntry(dataPath, entry.country, entry.linkedId, entry.request,
                                     OutboxLine(entry), nullptr);
    if (!written)
        WriteVitalLog(
            FormatText("***** LinkedTrans- %u: the %s owed could not be written down *****\n",
                       static_cast<unsigned>(entry.linkedId), OutboxWord(entry.request)));
    return written;
}

// The log is written before the journal change and even if that change fails. Only matching 'O'
// lines turn to 'U', with their other fields kept. When no line matches, nothing is added and no
// change is reported.
bool OutboxUnknown(const std::string& dataPath, Country country, std::uint32_t linkedId,
                   OutboxRequest request) {
    WriteVitalLog(FormatText(
        "***** LinkedTrans- %u: the %s request was sent and no answer was stored: it may be on "
        "the processor, waiting for a check *****\n",
        static_cast<unsigned>(linkedId), OutboxWord(request)));
    return ChangeEntry(dataPath, country, linkedId, request, std::string(),
                       [](const OutboxEntry& e) {
                           OutboxEntry unknown = e;
                           unknown.state = OutboxState::Unknown;
                           return OutboxLine(unknown);
                       });
}

// Drops every matching 'O' line and adds nothing. A 'P' line for the same transaction stays.
bool OutboxResolved(const std::string& dataPath, Country country, std::uint32_t linkedId,
                    OutboxRequest request) {
    return ChangeEntry(dataPath, country, linkedId, request, std::string(), nullptr);
}

namespace {

// A 'C' line: its country, charge and refund; false for any other line.
bool ReadCreditedLine(const std::string& line, Country* country, std::uint32_t* chargeId,
                      std::uint32_t* refundId) {
    std::istringstream in(line);
    std::string kind, more;
    long mode = -1;
    long long charge = 0, refund = 0;
    // Exactly four fields, and both ids must be 1..0xFFFFFFFF. A fifth field makes the line not a
    // 'C' line.
    if (!(in >> kind >> mode >> charge >> refund) || kind != "C" || (in >> more) || charge <= 0 ||
        charge > 0xFFFFFFFFLL || refund <= 0 || refund > 0xFFFFFFFFLL)
        return false;
    const std::optional<Country> of = CountryOfMode(static_cast<int>(mode));
    if (!of) return false;
    *country = *of;
    *chargeId = static_cast<std::uint32_t>(charge);
    *refundId = static_cast<std::uint32_t>(refund);
    return true;
}

}  // namespace

// The parsed values are thrown away; only whether the line parses matters.
bool CreditedLine(const std::string& line) {
    Country country = Country::Us;
    std::uint32_t charge = 0, refund = 0;
    return ReadCreditedLine(line, &country, &charge, &refund);
}

// The charge's "credit" entry is keyed by the charge's linked id. Both that entry and any
// identical 'C' line are removed before the 'C' line is appended. Repeating the call for the same
// pair therefore leaves exactly one 'C' line.
bool OutboxCredited(const std::string& dataPath, Country country, std::uint32_t chargeId,
                    std::uint32_t refundId) {
    const std::string line =
        FormatText("C %d %u %u", ModeOf(country), static_cast<unsigned>(chargeId),
                   static_cast<unsigned>(refundId));
    const bool written =
        ChangeJournalLines(dataPath, kOutboxJournal, [&](std::vector<std::string>& lines) {
            std::vector<std::string> left;
            for (const std::string& text : lines) {
                OutboxEntry e;
                if (text == line) continue;
                if (text.size() > 1 && text[0] == 'O' && ReadOutboxLine(text, e) &&
                    Same(e, country, chargeId, OutboxRequest::RefundOf))
                    continue;
                left.push_back(text);
            }
            left.push_back(line);
            lines = std::move(left);
            // The callback always reports a change, because the 'C' line is rewritten every time.
            return true;
        });
    if (!written)
        WriteVitalLog(FormatText(
            "***** LinkedTrans- %u: its refund LinkedTrans- %u could not be written down "
            "as credited *****\n",
            static_cast<unsigned>(chargeId), static_cast<unsigned>(refundId)));
    return written;
}

// Refund ids come back in journal order. The list is empty when no 'C' line names this charge of
// `country`.
std::vector<std::uint32_t> CreditedRefundsOf(const std::string& dataPath, Country country,
                                             std::uint32_t chargeId, bool* read) {
    std::vector<std::uint32_t> refunds;
    std::vector<std::string> lines;
    const bool ok = ReadJournalLines(dataPath, kOutboxJournal, &lines);
    if (read != nullptr) *read = ok;
    for (const std::string& line : lines) {
        Country of = Country::Us;
        std::uint32_t charge = 0, refund = 0;
        if (ReadCreditedLine(line, &of, &charge, &refund) && of == country && charge == chargeId)
            refunds.push_back(refund);
    }
    return refunds;
}

// Returns at the first 'C' line of `country` naming `refundId` as its refund. The ReadJournalLines
// result is not checked; only what `lines` holds is scanned.
bool IsRefundOfACharge(const std::string& dataPath, Country country, std::uint32_t refundId) {
    std::vector<std::string> lines;
    ReadJournalLines(dataPath, kOutboxJournal, &lines);
    for (const std::string& line : lines) {
        Country of = Country::Us;
        std::uint32_t charge = 0, refund = 0;
        if (ReadCreditedLine(line, &of, &charge, &refund) && of == country && refund == refundId)
            return true;
    }
    return false;
}

// Yields the 'O' and 'P' lines in journal order. 'C' lines and any other lines fail ReadOutboxLine
// and are left out.
std::vector<OutboxEntry> OutboxEntries(const std::string& dataPath, bool* read) {
    std::vector<OutboxEntry> entries;
    std::vector<std::string> lines;
    const bool ok = ReadJournalLines(dataPath, kOutboxJournal, &lines);
    if (read != nullptr) *read = ok;
    for (const std::string& line : lines) {
        OutboxEntry e;
        if (ReadOutboxLine(line, e)) entries.push_back(e);
    }
    return entries;
}

// Void and Reversal entries count in any state (sending, unknown or owed), and the set keeps each
// linked id once.
std::set<std::uint32_t> OutboxVoidsOf(const std::string& dataPath, Country country, bool* read) {
    std::set<std::uint32_t> ids;
    for (const OutboxEntry& e : OutboxEntries(dataPath, read))
        if (e.country == country &&
            (e.request == OutboxRequest::Void || e.request == OutboxRequest::Reversal))
            ids.insert(e.linkedId);
    return ids;
}

std::optional<OutboxEntry> OutboxEntryFor(const std::string& dataPath, Country country,
                                          std::uint32_t linkedId, bool* read) {
    std::optional<OutboxEntry> found;
    for (const OutboxEntry& e : OutboxEntries(dataPath, read)) {
        if (e.country != country || e.linkedId != linkedId) continue;
        // A charge speaks first: it is what may be on the card.
        if (!found || (OutboxCharges(e.request) && !OutboxCharges(found->request))) found = e;
    }
    return found;
}

}  // namespace tekra
