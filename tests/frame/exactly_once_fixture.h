#pragma once
// The exactly-once check's two sides and their comparison:
// - the processor's own ledger, which the processor peers keep
//   (tools/peers/ledger.py): what the processor took and holds, whatever
//   the terminal made of the answers;
// - the books: each card transaction record of the data folder in the
//   state the library gives it (`ReadBooks`, the one place that reads it);
// - `Breaches`: what the books and the ledger disagree on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/payments/DeletedTrail.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/support/testsupport.h"

namespace frametest {

// One request the processor took.
struct LedgerEntry {
    int entry = 0;
    std::string kind;  // "authorization", "charge", "credit", "void", "deposit"
    std::string link;  // "modem", "https", "gateway"
    std::string id;    // sequence number, invoice or batch number
    long amount = 0;   // cents
    long asked = 0;    // cents the request asked (a partial approval grants less)
    bool approved = false;
    int nth = 0;  // how often the processor took this same request
    bool delivered = false;
    std::vector<std::string> details;  // a deposit's transactions
    // Whose request: the VisaNet merchant number, or the gateway's login.
    std::string merchant;
    double at = 0;  // when the processor took it (seconds)
};

namespace ledger_detail {
// The value after `"key": ` in a JSON line, as text (strings unquoted).
inline std::string Value(const std::string& line, const std::string& key) {
    const std::string mark = "\"" + key + "\": ";
    const auto at = line.find(mark);
    if (at == std::string::npos) return "";
    const auto from = at + mark.size();
    if (line[from] == '"') return line.substr(from + 1, line.find('"', from + 1) - from - 1);
    const auto end = line.find_first_of(",}", from);
    return line.substr(from, end - from);
}
inline std::vector<std::string> List(const std::string& line, const std::string& key) {
    std::vector<std::string> items;
    const std::string mark = "\"" + key + "\": [";
    const auto at = line.find(mark);
    if (at == std::string::npos) return items;
    const std::string inside = line.substr(at + mark.size(), line.find(']', at) - at - mark.size());
    for (auto open = inside.find('"'); open != std::string::npos;
         open = inside.find('"', inside.find('"', open + 1) + 1)) {
        const auto close = inside.find('"', open + 1);
        items.push_back(inside.substr(open + 1, close - open - 1));
    }
    return items;
}
}  // namespace ledger_detail

// The ledger file's entries, in the order the processor took them.
inline std::vector<LedgerEntry> ReadLedger(const std::string& path) {
    using namespace ledger_detail;
    std::vector<LedgerEntry> entries;
    std::set<int> delivered;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"delivered\": ") != std::string::npos) {
            delivered.insert(std::stoi(Value(line, "delivered")));
            continue;
        }
        if (line.find("\"entry\": ") == std::string::npos) continue;
        LedgerEntry e;
        e.entry = std::stoi(Value(line, "entry"));
        e.kind = Value(line, "kind");
        e.link = Value(line, "link");
        e.id = Value(line, "id");
        e.amount = std::stol(Value(line, "amount"));
        const std::string asked = Value(line, "asked");
        e.asked = asked.empty() ? e.amount : std::stol(asked);
        e.approved = Value(line, "approved") == "true";
        e.nth = std::stoi(Value(line, "nth"));
        e.details = List(line, "details");
        e.merchant = Value(line, "merchant");
        const std::string at = Value(line, "at");
        e.at = at.empty() ? 0 : std::stod(at);
        entries.push_back(e);
    }
    for (LedgerEntry& e : entries) e.delivered = delivered.count(e.entry) != 0;
    return entries;
}

// The ledgers at `paths` as one, in the order their processors took the
// requests, each request's count (`nth`) taken across them.
inline std::vector<LedgerEntry> ReadLedgers(const std::vector<std::string>& paths) {
    std::vector<LedgerEntry> all;
    for (const std::string& path : paths) {
        const std::vector<LedgerEntry> one = ReadLedger(path);
        all.insert(all.end(), one.begin(), one.end());
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const LedgerEntry& a, const LedgerEntry& b) { return a.at < b.at; });
    std::map<std::string, int> seen;
    for (LedgerEntry& e : all)
        e.nth = ++seen[e.kind + " " + e.link + " " + e.id + " " + std::to_string(e.amount)];
    return all;
}

inline std::string Describe(const LedgerEntry& e) {
    std::ostringstream text;
    text << e.kind << " " << e.link << " #" << e.id << " " << e.amount << " cents "
         << (e.approved ? "approved" : "not approved") << (e.delivered ? "" : ", answer lost")
         << (e.nth > 1 ? ", taken " + std::to_string(e.nth) + " times" : "");
    return text.str();
}

// One card transaction record as the books show it.
struct BookRecord {
    std::uint32_t linked = 0;
    std::uint32_t merchant = 0;  // the merchant whose record it is
    bool canadian = false;
    bool refund = false;
    long cents = 0;
    std::string invoice;
    // "authorized", "settled", "unknown" (sent, no answer stored), "held"
    // (a settlement's answer kept for the operator or the next run),
    // "voided", "queued" (a batch run would send it), "deleted" (settled,
    // deleted from the books: its money trail kept).
    std::string state;
};

inline std::string Describe(const BookRecord& r) {
    return std::string(r.canadian ? "Canadian " : "") + (r.refund ? "refund " : "sale ") +
           std::to_string(r.linked) + " of " + std::to_string(r.cents) + " cents " + r.state;
}

// The records of both countries' files in the data folder `data`, cards on
// file left out, each in the state the library's own marks give it. Run
// inside `AsAnotherWorkstation`. A journal or trail that cannot be read
// leaves the marks unknown: it is named in `unreadable`, or (none given) it
// fails the test. `unanswered` (given): what `UnansweredIds` gives for
// `unansweredOf`, read once with the books.
inline std::vector<BookRecord> ReadBooks(
    const std::string& data, std::string* unreadable = nullptr,
    std::map<std::uint32_t, std::uint16_t>* unanswered = nullptr,
    tekra::Country unansweredOf = tekra::Country::Us) {
    using namespace tekra;
    std::vector<BookRecord> books;
    std::string problems;
    auto note = [&](bool read, const std::string& name) {
        if (!read && problems.find(name) == std::string::npos)
            problems += (problems.empty() ? "" : ", ") + name;
    };
    // The outbox (whose journal also holds the batch run's posts) read once.
    bool outboxRead = true;
    const std::vector<OutboxEntry> outbox = OutboxEntries(data, &outboxRead);
    note(outboxRead, kOutboxJournal);
    // The trail is missing until a settled transaction is deleted.
    const std::filesystem::path trail = std::filesystem::path(data) / kDeletedTrailName;
    std::error_code error;
    if (std::filesystem::exists(trail, error) || error)
        note(std::filesystem::is_regular_file(trail, error) && std::ifstream(trail).good(),
             kDeletedTrailName);
    const std::vector<DeletedSettled> deleted = DeletedSettledOf(data);
    for (Country country : {Country::Us, Country::Canada}) {
        const bool canadian = country == Country::Canada;
        DBFile* file = HostDBFile(canadian ? HostFile::GlobaltransportTransaction
                                           : HostFile::CreditcardTransaction);
        if (file == nullptr) continue;
        const IndexDefinition* index = IndexNamed(*file, "LINKED TRANS ID");
        if (index == nullptr) continue;
        // Each record as its file has it (voided, settled, authorized); the
        // journals' marks are read after, for a country with records.
        struct Read {
            BookRecord b;
            bool voided = false, settled = false, authorized = false;
        };
        std::vector<Read> records;
        CountryRecord record(country);
        record.Visit([&](auto& r) {
            for (auto at = r.FindFirst(*index, nullptr, nullptr); at > 0;
                 at = r.FindNext(*index, false, nullptr, nullptr)) {
                BookRecord b;
                b.linked = r.LinkedTransId.Value();
                b.merchant = r.ProviderId.Value();
                b.canadian = canadian;
                bool voided = false, settled = false, cardOnFile = false;
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BaseGLOBALTRANS_LIB>) {
                    const std::string type = r.TransType.GetText();
                    cardOnFile = type == "CaptureData";
                    b.refund = type == "Return";
                    voided = r.VoidFlag.Value() || type == "Void";
                    settled = !r.SettleDate.IsEmpty();
                    b.cents =
                        r.AuthAmt_100.Cents() != 0 ? r.AuthAmt_100.Cents() : r.SettlAmt.Cents();
                    b.invoice = r.InvoiceId.GetText();
                } else {
                    const std::string code = r.Code.GetText();
                    cardOnFile = code == "CD";
                    b.refund = code == "CR";
                    voided = code == "59" || code == "5A";
                    settled = !r.DateSettled.IsEmpty();
                    b.cents = r.AuthAmt.Cents() != 0 ? r.AuthAmt.Cents() : r.SettlAmt.Cents();
                    b.invoice = r.strInvoiceId.GetText();
                }
                if (cardOnFile) continue;
                records.push_back({b, voided, settled, r.bAuthorized.Value() != 0});
            }
        });
        const bool wanted = unanswered != nullptr && country == unansweredOf;
        bool unansweredRead = true;
        std::map<std::uint32_t, std::uint16_t> sent;
        if (!records.empty() || wanted) sent = UnansweredIds(data, country, &unansweredRead);
        if (wanted) *unanswered = sent;
        if (!records.empty()) {
            std::set<std::uint32_t> unknown = SentWithoutAnswer(data, country);
            // A void or a partial approval's reversal that went out without
            // an answer: the processor may or may not hold the sale any more.
            for (const OutboxEntry& e : outbox)
                if (e.country == country && e.state != OutboxState::Owed &&
                    (e.request == OutboxRequest::Void || e.request == OutboxRequest::Reversal))
                    unknown.insert(e.linkedId);
            bool heldRead = true;
            const std::set<std::uint32_t> held = JournalHeldIds(data, country, &heldRead);
            note(heldRead && unansweredRead, kSettlementJournal);
            for (Read& read : records) {
                BookRecord& b = read.b;
                b.state = read.voided                    ? "voided"
                          : held.count(b.linked) != 0    ? "held"
                          : sent.count(b.linked) != 0    ? "held"
                          : read.settled                 ? "settled"
                          : unknown.count(b.linked) != 0 ? "unknown"
                          : read.authorized              ? "authorized"
                                                         : "queued";
                books.push_back(b);
            }
        }
        // A settled transaction deleted from the books stays in its money
        // trail.
        for (const DeletedSettled& d : deleted) {
            if (d.country != country) continue;
            BookRecord b;
            b.linked = d.linkedId;
            b.canadian = canadian;
            b.refund = d.refund;
            b.cents = static_cast<long>(d.cents);
            b.invoice = d.invoice;
            b.state = "deleted";
            books.push_back(b);
        }
        // A request in the outbox as unknown whose record is not written
        // (a refund answered for another request, a run killed while it
        // was out): the books hold it there.
        std::vector<OutboxEntry> entries = outbox;
        std::stable_partition(entries.begin(), entries.end(), [](const OutboxEntry& e) {
            return e.request != OutboxRequest::RefundOf;
        });
        for (const OutboxEntry& e : entries) {
            if (e.country != country || e.state == OutboxState::Owed) continue;
            const bool refund =
                e.request == OutboxRequest::Refund || e.request == OutboxRequest::RefundOf;
            if (!refund && !OutboxCharges(e.request)) continue;
            // A refund's mark on its charge ("RefundOf", the charge's id)
            // stands for the refund when the refund has no entry of its own.
            bool written = false;
            for (const BookRecord& b : books)
                if (b.canadian == canadian && b.refund == refund &&
                    (b.linked == e.linkedId ||
                     (e.request == OutboxRequest::RefundOf && b.cents == e.cents)))
                    written = true;
            if (written) continue;
            BookRecord b;
            b.linked = e.linkedId;
            b.canadian = canadian;
            b.refund = refund;
            b.cents = static_cast<long>(e.cents);
            b.invoice = e.invoice;
            b.state = "unknown";
            books.push_back(b);
        }
    }
    if (!problems.empty()) {
        problems = "cannot be read (its marks unknown): " + problems;
        if (unreadable != nullptr)
            *unreadable = problems;
        else
            ADD_FAILURE() << problems;
    }
    return books;
}

// What the books and the processor's ledger disagree on, one line each:
// - a request taken twice (the same request after one approved or not
//   answered, or a second approved one for the same amount) unless
//   `resendAllowed` (the operator decided);
// - what the processor holds (approved charges and credits, less the voids
//   of the same amount) without exactly one record of that amount in a state
//   that says so (authorized, settled, sent without an answer, held); a
//   record of it shown voided, gone, or queued to be sent again;
// - a record shown as money moved (authorized, settled) that the processor
//   does not hold;
// - a transaction deposited twice; a deposited one not shown settled or
//   held.
// Each scenario gives each of its transactions an amount of its own; the
// records `before` were approved before the scenario began (the ledger
// does not have them).
inline std::vector<std::string> Breaches(const std::vector<LedgerEntry>& ledger,
                                         const std::vector<BookRecord>& books, bool resendAllowed,
                                         const std::set<std::uint32_t>& before = {}) {
    std::vector<std::string> breaches;
    std::map<long, int> heldSales, heldCredits, voids;
    std::map<std::string, int> deposited;
    // A void names its sale by the sale's number (a VisaNet void carries
    // no amount of its own): the sales by link and number.
    std::map<std::string, long> sales, credits;
    // A request is sent again only after an outcome not known as a refusal:
    // one declined with its answer delivered may go again on a new call.
    std::map<std::string, bool> mayHold;
    for (const LedgerEntry& e : ledger) {
        bool& held = mayHold[e.kind + " " + e.link + " " + e.id + " " + std::to_string(e.amount)];
        if (e.nth > 1 && e.kind != "deposit" && !resendAllowed && held)
            breaches.push_back("sent again: " + Describe(e));
        held = held || e.approved || !e.delivered;
        if (!e.approved) continue;
        if (e.kind == "authorization" || e.kind == "charge") {
            ++heldSales[e.amount];
            sales[e.link + " " + e.id] = e.amount;
        }
        if (e.kind == "credit") {
            ++heldCredits[e.amount];
            credits[e.link + " " + e.id] = e.amount;
        }
        // The gateway's void names what it voids by its invoice: a sale, or
        // a Return (its credit taken back).
        if (e.kind == "void") {
            const auto sale = sales.find(e.link + " " + e.id);
            const auto credit = credits.find(e.link + " " + e.id);
            if (sale == sales.end() && credit != credits.end())
                --heldCredits[credit->second];
            else
                ++voids[sale != sales.end() ? sale->second : e.amount];
        }
        if (e.kind == "deposit")
            for (const std::string& d : e.details) ++deposited[e.link + " " + d];
    }
    for (auto& [amount, count] : voids) {
        const int taken = std::min(count, heldSales[amount]);
        heldSales[amount] -= taken;
    }
    for (auto& [amount, count] : heldSales)
        if (count > 1 && !resendAllowed)
            breaches.push_back("charged " + std::to_string(count) +
                               " times: " + std::to_string(amount) + " cents");
    auto holds = [](const std::string& state) {
        return state == "authorized" || state == "settled" || state == "unknown" ||
               state == "held" || state == "deleted";
    };
    for (bool refund : {false, true}) {
        std::map<long, int>& held = refund ? heldCredits : heldSales;
        std::map<long, std::vector<const BookRecord*>> byAmount;
        for (const BookRecord& r : books)
            if (r.refund == refund) byAmount[r.cents].push_back(&r);
        for (const auto& [amount, count] : held) {
            if (count == 0) continue;
            int shown = 0;
            std::string seen;
            for (const BookRecord* r : byAmount[amount]) {
                if (holds(r->state)) ++shown;
                seen += " [" + Describe(*r) + "]";
            }
            if (shown != std::min(count, 1) || byAmount[amount].size() != 1u)
                breaches.push_back(std::string("the processor holds a ") +
                                   (refund ? "credit" : "charge") + " of " +
                                   std::to_string(amount) + " cents; the books show" +
                                   (seen.empty() ? " nothing" : seen));
        }
        for (const auto& [amount, records] : byAmount) {
            if (held.count(amount) != 0 && held.at(amount) > 0) continue;
            for (const BookRecord* r : records)
                if ((r->state == "authorized" || r->state == "settled" || r->state == "deleted") &&
                    before.count(r->linked) == 0)
                    breaches.push_back(
                        "the books show money moved that the processor does not "
                        "hold: " +
                        Describe(*r));
        }
    }
    for (const auto& [detail, count] : deposited) {
        if (count > 1)
            breaches.push_back("deposited " + std::to_string(count) + " times: " + detail);
        // "<link> <code> <cents>" (VisaNet) or "gateway <kind> <invoice> <cents>"
        // (a record of a batch run keeps its invoice behind the merchant's
        // number; a Return goes out under an invoice of its own making and
        // is known by its amount).
        std::istringstream words(detail);
        std::string link, code, invoice, cents;
        words >> link >> code;
        if (link == "gateway") words >> invoice;
        if (invoice == "-") invoice.clear();
        words >> cents;
        const bool refund = code == "CR" || code == "credit";
        bool shown = false;
        for (const BookRecord& r : books)
            if (r.refund == refund && std::to_string(r.cents) == cents &&
                (invoice.empty() || r.invoice.ends_with(invoice) ||
                 (refund && link == "gateway")) &&
                (r.state == "settled" || r.state == "held" || r.state == "deleted"))
                shown = true;
        if (!shown) breaches.push_back("deposited, and not shown settled: " + detail);
    }
    return breaches;
}

}  // namespace frametest
