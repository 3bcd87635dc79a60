// Generated histories: a seeded generator draws short histories of money
// exports of a practice in the United States (over HTTPS, some with the
// practice's second merchant beside the default one) or in Canada (on the
// gateway, where a void goes out with a delete): silent sales of a card on
// file, refunds of any earlier transaction (a Canadian Return),
// voids, deletes, the host calling an export again, spread
// over the programs of the front desk's workstations, some of them running
// at once, with a fault drawn for the processor's posts (the line cut
// before the request is taken, the answer lost, the programs killed while
// the processor holds its answer, an answer naming another request, a
// decline, a part approved of a sale or of a refund), and settlements of
// the merchant's batch between them, each the first call of a program (some
// of them beside another workstation's sales, refunds, voids and deletes), with a
// fault drawn for their posts (the connection cut before the batch is
// taken, the answer lost, the programs killed while the processor holds
// it, a refusal, an acceptance or a refusal naming another batch, an
// acceptance with another record count; the gateway's CaptureAll is
// refused, or answered with another count) and the operator's answer when a
// batch waits unanswered (what the bank says, or leave it for a check).
// Some United States histories settle over the workstation's modem, to a
// settlement host that deposits a batch as its trailer comes in (the
// connection cut is EOT for the host's ENQ, the answer lost is the line
// dropped after the trailer, the kill comes while the host is silent
// after it), their programs one at a time.
// Each history runs through tekra-host against the processor peers, and
// then the peers' own ledgers (as one, in the order they took the
// requests) are held against the books (`Breaches`, with
// what the outbox holds as unknown), against what the host was told,
// against what each refund takes back (a credit only for a charge the
// processor took and did not void, and no more than it charged) and
// against what each deposit carries (only what the processor holds
// approved and not voided, each once, and one merchant's alone). Books
// whose journal or trail cannot be read fail the history.
//
// A block of histories is a practice's day (or days of `kDay` histories):
// the histories go on with the same books and the same processor, each
// with ids and amounts of its own by its place in the day, and the front
// desks' programs stay open from one history to the next (tekra-host
// --input), as a front desk's program does; one killed is started again
// at its next call. A settlement is a call of a desk's program too, the
// operator's answers given it just before (TekraHostUseScript), and a desk's
// later calls have a user with no answers again. After each history the whole day's ledger is held
// against the day's books, and this history's credits and deposits against
// what the processor held. The peer starts over with each history's
// script (its post counts, its transcript emptied). A failing history
// prints its seed, the seeds of the day before it, and the shortest
// history found that still fails after them (steps and faults dropped
// while it fails; programs that ran at once may meet in another order when
// it runs again); the day then starts over. TEKRA_HISTORIES=<n> runs n
// histories a block instead of the default; TEKRA_HISTORY_SEED=<seed>[,...]
// runs those histories alone as one day, drawn or not, and shows how each
// ran.
//
// A breach known today and not mended is kept out of the default draw by
// `kPendingMends` with its reason, printed by each block.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/frame/card_host_fixture.h"
#include "tests/frame/exactly_once_fixture.h"

namespace frametest {
namespace {

// A queued sale is the batch authorization's (CreateBatchAuthorization),
// charged by a batch run (DoBatchAuthorizations).
enum class Op { kSale, kQueue, kBatch, kRefund, kVoid, kDelete, kSettle };
enum class Fault { kNone, kCut, kLost, kKill, kOther, kDecline, kPartial, kPartialCredit };
// The faults of a settlement post (a batch, counted apart from the
// authorization posts).
enum class SettleFault {
    kNone,
    kCut,           // the connection closed before the batch is taken
    kLost,          // the batch taken and deposited, its answer lost
    kKill,          // the programs killed while the processor holds its answer
    kRefused,       // the batch refused
    kOtherBatch,    // an acceptance naming another batch (this one deposited)
    kOtherRefusal,  // a refusal naming another batch
    kDisagrees,     // an acceptance whose record count is not the batch's
};
// What the operator answers when a settlement asks about a batch sent
// without an answer: what the bank says (it holds the batch, or send it
// again as it went), or leave it waiting for a check.
enum class Word { kTheBankSays, kLeave };

const char* Name(Op op) {
    switch (op) {
        case Op::kSale:
            return "sale";
        case Op::kQueue:
            return "queued sale";
        case Op::kBatch:
            return "batch run";
        case Op::kRefund:
            return "refund";
        case Op::kVoid:
            return "void";
        case Op::kDelete:
            return "delete";
        case Op::kSettle:
            return "settlement";
    }
    return "";
}
const char* Name(SettleFault fault) {
    switch (fault) {
        case SettleFault::kNone:
            return "none";
        case SettleFault::kCut:
            return "cut before taken";
        case SettleFault::kLost:
            return "answer lost";
        case SettleFault::kKill:
            return "killed while held";
        case SettleFault::kRefused:
            return "refused";
        case SettleFault::kOtherBatch:
            return "accepted, naming another batch";
        case SettleFault::kOtherRefusal:
            return "refused, naming another batch";
        case SettleFault::kDisagrees:
            return "accepted with another record count";
    }
    return "";
}
const char* Name(Fault fault) {
    switch (fault) {
        case Fault::kNone:
            return "none";
        case Fault::kCut:
            return "cut before taken";
        case Fault::kLost:
            return "answer lost";
        case Fault::kKill:
            return "killed while held";
        case Fault::kOther:
            return "answer names another request";
        case Fault::kDecline:
            return "declined";
        case Fault::kPartial:
            return "part approved (a sale)";
        case Fault::kPartialCredit:
            return "part approved (a refund)";
    }
    return "";
}

// The practice's two merchants: the default one, and a second one with a
// card on file of its own.
constexpr std::uint32_t kDefaultMerchant = 59999;
constexpr std::uint32_t kSecondMerchant = 12;
// The linked id of each merchant's card on file.
std::string CardOnFile(std::uint32_t merchant) {
    return merchant == kSecondMerchant ? "812" : "800";
}
// The second merchant's number at the processor, and its gateway login
// (the default merchant's are the settings' own and "tollis").
constexpr char kSecondMerchantNumber[] = "412000000012";
constexpr char kSecondLogin[] = "twelve";

// One export call of a history. A sale or refund makes the transaction `id`
// of `cents` (each of its own amount); a refund, void or delete names the
// transaction `target`; `again` calls an earlier step's export once more as
// it was called.
struct Step {
    Op op = Op::kSale;
    std::uint32_t id = 0;
    long cents = 0;
    std::uint32_t target = 0;
    int run = 0;  // the program (tekra-host run) that calls it
    bool again = false;
    Word word = Word::kTheBankSays;  // a settlement: the operator's answer
    // The merchant a sale, refund or settlement goes under (the practice's
    // second merchant, or the default one).
    std::uint32_t merchant = kDefaultMerchant;
};

// The operations that make a transaction of their own.
bool Makes(Op op) {
    return op == Op::kSale || op == Op::kQueue || op == Op::kRefund;
}
bool Charges(Op op) {
    return op == Op::kSale || op == Op::kQueue;
}

struct History {
    std::uint32_t seed = 0;
    bool canadian = false;  // the practice in Canada, on the gateway
    std::vector<Step> steps;
    std::map<int, Fault> faults;              // the processor's post number (from 1) -> its fault
    std::map<int, SettleFault> settleFaults;  // the settlement post number (from 1) -> its fault
    std::set<int> alongside;  // programs started with the one before, both running at once
    // The settlements sent over the workstation's modem (the United
    // States), to a host that deposits a batch as its trailer comes in;
    // the programs then run one at a time.
    bool modem = false;
    // Its place in the practice's day (from 0): the histories of a day go
    // on with the same books, each its ids and amounts of its own.
    int place = 0;
};

std::string Describe(const History& h) {
    std::ostringstream text;
    text << "history of seed " << h.seed << (h.canadian ? " (Canada, the gateway)" : "")
         << (h.modem ? " (settling over the modem)" : "") << ", the day's history " << h.place + 1
         << ":";
    int run = -1;
    for (const Step& s : h.steps) {
        if (s.run != run) {
            text << "\n  program " << (run = s.run) + 1;
            if (h.alongside.count(run) != 0) text << " (with program " << run << ")";
            text << ":";
        }
        text << "\n    " << (s.again ? "again: " : "") << Name(s.op);
        if (s.op == Op::kSettle)
            text << (s.word == Word::kLeave ? " (a batch unanswered: left for a check)"
                                            : " (a batch unanswered: what the bank says)");
        if (s.merchant != kDefaultMerchant && s.op != Op::kVoid && s.op != Op::kDelete)
            text << " (merchant " << s.merchant << ")";
        if (s.op == Op::kBatch || s.op == Op::kSettle) continue;
        text << " " << s.id;
        if (Makes(s.op)) text << " of " << s.cents << " cents";
        if (s.op == Op::kRefund || s.op == Op::kVoid || s.op == Op::kDelete)
            text << " (" << (s.op == Op::kRefund ? "of " : "") << s.target << ")";
    }
    for (const auto& [post, fault] : h.faults) text << "\n  post " << post << ": " << Name(fault);
    for (const auto& [post, fault] : h.settleFaults)
        text << "\n  settlement " << (h.modem ? "call " : "post ") << post << ": " << Name(fault);
    return text.str();
}

// The histories a day holds at most: each history's amounts are its own in
// the day's books, by its place (the processor's ledger and the books are
// held against each other by amount).
constexpr int kDay = 30;

// A part approved of the post `post` of the history at `place` of its day:
// an amount no step asks for (above every refund of the day, below every
// sale).
long PartOf(int post, int place) {
    return 1000 + post + 10 * place;
}

// The history drawn put at `place` of its day: ids and amounts of its own
// (a sale's between 3500 and 9500 cents, a refund's between 100 and 1000).
History Placed(History h, int place) {
    h.place = place;
    for (Step& s : h.steps) {
        if (s.id == 0) continue;  // a batch run, a settlement
        s.id += 100 * static_cast<std::uint32_t>(place);
        if (s.target != 0) s.target += 100 * static_cast<std::uint32_t>(place);
        if (Charges(s.op)) s.cents += 1500 + 200 * place;
        if (s.op == Op::kRefund) s.cents += 30 * place;
    }
    return h;
}

// The draw: a deterministic generator (its own arithmetic, the same on every
// library) from `seed`.
class Draw {
  public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}
    int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

  private:
    std::mt19937 engine_;
};

History Generate(std::uint32_t seed) {
    History h;
    h.seed = seed;
    Draw draw(seed);
    const int length = 2 + draw.Below(3);
    std::vector<const Step*> made;
    int run = 0;
    h.steps.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        if (i > 0 && draw.Chance(35)) ++run;
        Step s;
        s.run = run;
        const int pick = draw.Below(100);
        if (!h.steps.empty() && pick < 15) {
            s = h.steps[static_cast<std::size_t>(draw.Below(static_cast<int>(h.steps.size())))];
            s.run = run;
            s.again = true;
        } else {
            s.op = pick < 36      ? Op::kSale
                   : pick < 46    ? Op::kQueue
                   : pick < 54    ? Op::kBatch
                   : made.empty() ? Op::kSale
                   : pick < 74    ? Op::kRefund
                   : pick < 88    ? Op::kVoid
                                  : Op::kDelete;
            s.id = 1000 + static_cast<std::uint32_t>(i);
            if (Charges(s.op)) s.cents = 2000 + 37 * i;
            if (s.op == Op::kRefund) s.cents = 100 + 7 * i;
            if (s.op == Op::kRefund || s.op == Op::kVoid || s.op == Op::kDelete)
                s.target =
                    made[static_cast<std::size_t>(draw.Below(static_cast<int>(made.size())))]->id;
        }
        h.steps.push_back(s);
        if (!s.again && Makes(s.op)) made.push_back(&h.steps.back());
    }
    static constexpr Fault kFaults[] = {Fault::kCut,          Fault::kLost,    Fault::kKill,
                                        Fault::kOther,        Fault::kDecline, Fault::kPartial,
                                        Fault::kPartialCredit};
    for (int post = 1; post <= length + 1; ++post)
        if (draw.Chance(30))
            h.faults[post] = kFaults[draw.Below(static_cast<int>(std::size(kFaults)))];
    // Which programs run at once: a draw of its own, so that a seed's
    // steps and faults stay what they were without it.
    Draw together(seed ^ 0x9E3779B9u);
    for (int program = 1; program <= run; ++program)
        if (together.Chance(40)) h.alongside.insert(program);
    // The country: a draw of its own. The gateway approves no part: a
    // Canadian history has no part approvals.
    Draw country(seed ^ 0xCA11AE0u);
    h.canadian = country.Chance(35);
    if (h.canadian)
        std::erase_if(h.faults, [](const auto& fault) {
            return fault.second == Fault::kPartial || fault.second == Fault::kPartialCredit;
        });
    // Settlements, each a program of its own between the others' steps,
    // and their posts' faults: a draw of their own as well.
    Draw settling(seed ^ 0x5E7721u);
    if (settling.Chance(55)) {
        const int settlements = 1 + settling.Below(2);
        for (int n = 0; n < settlements; ++n) {
            Step s;
            s.op = Op::kSettle;
            s.run = -1;
            s.word = settling.Chance(70) ? Word::kTheBankSays : Word::kLeave;
            const int at = settling.Below(static_cast<int>(h.steps.size()) + 1);
            h.steps.insert(h.steps.begin() + at, s);
        }
        static constexpr SettleFault kSettleFaults[] = {
            SettleFault::kCut,      SettleFault::kLost,       SettleFault::kKill,
            SettleFault::kRefused,  SettleFault::kOtherBatch, SettleFault::kOtherRefusal,
            SettleFault::kDisagrees};
        for (int post = 1; post <= settlements + 1; ++post)
            if (settling.Chance(45))
                h.settleFaults[post] =
                    kSettleFaults[settling.Below(static_cast<int>(std::size(kSettleFaults)))];
        // The programs numbered again: a settlement begins one, the first
        // call of its program, which goes on with the steps of the program
        // it was drawn in (or of the next one, drawn at a program's
        // start); the program after it is not started with it.
        std::set<int> alongside;
        int program = -1, original = -1;
        bool settling = false;  // the program began with a settlement
        bool joined = false;    // ... and has taken the steps of `original`
        for (Step& s : h.steps) {
            if (s.op == Op::kSettle) {
                s.run = ++program;
                settling = true;
                joined = false;
                continue;
            }
            const bool same = s.run == original;
            if (settling && (!joined || same)) {
                joined = true;
            } else if (!same || program < 0) {
                if (!settling && program >= 0 && h.alongside.count(s.run) != 0)
                    alongside.insert(program + 1);
                ++program;
                settling = false;
            }
            original = s.run;
            s.run = program;
        }
        h.alongside = alongside;
        // A settlement beside another workstation: the program after a
        // settlement's is started with it (a draw of its own), but for one
        // that queues or runs the batch (the operator's first question is
        // whether the queued sales go now: it is answered before the run).
        Draw beside(seed ^ 0xB351DEu);
        for (std::size_t i = 0; i < h.steps.size(); ++i) {
            if (h.steps[i].op != Op::kSettle || !beside.Chance(40)) continue;
            const int next = h.steps[i].run + 1;
            bool batch = false, found = false;
            for (const Step& s : h.steps) {
                if (s.run != next) continue;
                found = true;
                batch = batch || s.op == Op::kQueue || s.op == Op::kBatch || s.op == Op::kSettle;
            }
            if (found && !batch) h.alongside.insert(next);
        }
    }
    // The practice's second merchant (a draw of its own): each sale, queued
    // sale and settlement goes under either merchant, a refund under its
    // charge's.
    Draw merchants(seed ^ 0x3E2C12u);
    if (merchants.Chance(40)) {
        for (Step& s : h.steps) {
            if (s.again) continue;
            if (Charges(s.op) || s.op == Op::kSettle)
                s.merchant = merchants.Chance(50) ? kSecondMerchant : kDefaultMerchant;
            if (s.op == Op::kRefund)
                for (const Step& t : h.steps)
                    if (!t.again && t.id == s.target && Makes(t.op)) s.merchant = t.merchant;
        }
        // A step called again goes as it went.
        for (Step& s : h.steps)
            if (s.again)
                for (const Step& t : h.steps)
                    if (!t.again && t.op == s.op && t.id == s.id) s.merchant = t.merchant;
    }
    // The settlements over the modem (a draw of its own, in the United
    // States): a settlement's program holds it alone (the calls drawn after
    // it in its program go in a program of their own), and the programs run
    // one at a time, the modem's line being one.
    Draw link(seed ^ 0x30DE3u);
    h.modem = !h.canadian && link.Chance(40) &&
              std::any_of(h.steps.begin(), h.steps.end(),
                          [](const Step& s) { return s.op == Op::kSettle; });
    if (h.modem) {
        h.alongside.clear();
        int shift = 0;
        for (std::size_t i = 0; i < h.steps.size(); ++i) {
            if (i > 0 && h.steps[i].op != Op::kSettle && h.steps[i - 1].op == Op::kSettle &&
                h.steps[i].run + shift == h.steps[i - 1].run)
                ++shift;
            h.steps[i].run += shift;
        }
    }
    return h;
}

// Breaches known today that no mend has reached yet: a history that
// matches `Matches` is not drawn by default (the next seed is), and the
// reason is printed with a seed that draws it.
struct PendingMend {
    const char* reason;
    bool (*matches)(const History&);
    std::uint32_t seed;  // a seed whose history shows the breach
};
// None known today.
const std::vector<PendingMend> kPendingMends = {};

bool Pending(const History& h) {
    for (const PendingMend& m : kPendingMends)
        if (m.matches != nullptr && m.matches(h)) return true;
    return false;
}

class HistoriesTest : public CardHostFixture, public testing::WithParamInterface<int> {
  protected:
    // The peers, the data folder with the card on file, and the snapshot
    // each history starts from.
    void Prepare() {
        vendors_ = std::make_unique<testsupport::RefundVendorPeer>(Folder("vendors"));
        ASSERT_TRUE(vendors_->Ready());
        UseRefundVendors(*vendors_);
        const std::string folder = Folder("processor");
        scriptPath_ = folder + "/processor_script.json";
        processor_ = std::make_unique<testsupport::ProcessorPeer>(folder, Script({}));
        ASSERT_TRUE(processor_->Ready());
        UseProcessor(*processor_);
        modem_ = std::make_unique<testsupport::ModemPeer>(Folder("modem"), ModemScript({}));
        ASSERT_TRUE(modem_->Ready());
        Initialise();
        Write([] {
            AddCard(800, "ANN", "HOLLOWAY");
            // The second merchant's card on file.
            AddCard(812, "ANN", "HOLLOWAY", static_cast<std::uint16_t>(kSecondMerchant));
        });
        // The second merchant's settings: the default ones under a name of
        // its own.
        std::string merchant = testsupport::ReadFileBytes(Data() + "/Merchant.ini");
        ASSERT_EQ(merchant.rfind("Name=", 0), 0u) << merchant;
        merchant.replace(5, merchant.find('\r') - 5, "Twelve Street Dental");
        testsupport::WriteFileBytes(Data() + "/Merchant_12.ini", merchant);
        std::filesystem::copy_file(Data() + "/Practice.ini", Data() + "/Practice_12.ini");
        // Each merchant known to the processor by a number of its own.
        Write([&] {
            tekra::PaymentSettings& settings = tekra::Settings();
            ASSERT_EQ(settings.LoadSettings("Practice.ini", "Merchant.ini", Data()), 1);
            // As the requests carry it: a number of twelve digits.
            merchantNumber_ = std::to_string(
                static_cast<long long>(std::atof(settings.Merchant.VisaMerchantNumber.GetText())));
            ASSERT_EQ(settings.LoadSettings("Practice_12.ini", "Merchant_12.ini", Data()), 1);
            settings.Merchant.VisaMerchantNumber = kSecondMerchantNumber;
            ASSERT_EQ(settings.SaveSettings("Practice_12.ini", "Merchant_12.ini", Data(), 1, 0), 1);
        });
        for (const bool canadian : {false, true}) {
            // The same practice in Canada: each merchant on the gateway
            // under a login of its own, the card on file captured there.
            if (canadian)
                Write([&] {
                    UseCanadianGateway(processor_->Host());
                    AddCanadianCardOnFile(800);
                    tekra::PaymentSettings& settings = tekra::Settings();
                    ASSERT_EQ(settings.LoadSettings("Practice_12.ini", "Merchant_12.ini", Data()),
                              1);
                    settings.Practice.CountryCode.SetValue(124);
                    settings.Merchant.GatewayHost = processor_->Host().c_str();
                    settings.Merchant.GatewayPath = tekra::kCanadianGatewayPath;
                    settings.Merchant.OnlineUser = kSecondLogin;
                    settings.Merchant.OnlineMerchantId = "12";
                    settings.Merchant.OnlinePassword = "gw-twelve";
                    ASSERT_EQ(
                        settings.SaveSettings("Practice_12.ini", "Merchant_12.ini", Data(), 1, 0),
                        1);
                    AddCanadianCardOnFile(812, static_cast<std::uint16_t>(kSecondMerchant));
                });
            const std::string snapshot = Snapshot(canadian);
            std::filesystem::create_directories(snapshot);
            for (const char* part : kParts)
                CopyPart(scratch_.root + "/" + part, snapshot + "/" + part);
        }
    }

    // The processor's script for a history's faults (restarted when it
    // changes: each run of a history numbers its script).
    std::string Script(const History& h) {
        std::string posts;
        int last = 0;
        for (const auto& [post, fault] : h.faults) last = std::max(last, post);
        std::string lose, cut, hold;
        auto add = [](std::string& list, int post) {
            list += (list.empty() ? "" : ", ") + std::to_string(post);
        };
        for (int post = 1; post <= last + 1; ++post) {
            const auto at = h.faults.find(post);
            const Fault fault = at == h.faults.end() ? Fault::kNone : at->second;
            std::string keys;
            if (fault == Fault::kOther)
                keys =
                    h.canadian ? R"("answer_invoice": "INV999")" : R"("answer_sequence": "0999")";
            if (fault == Fault::kDecline)
                keys = h.canadian ? R"("result": "12", "message": "DECLINED")"
                                  : R"("code": "05", "approval": "", "text": "DECLINED")";
            // A part is approved of a sale, or of a refund; anything else
            // the post may be is approved whole.
            const std::string part =
                R"("code": "10", "approval": "222222", "text": "PARTIAL", "partial_amount": )" +
                std::to_string(PartOf(post, h.place));
            const std::string whole = R"({"code": "00", "approval": "123456", "text": "APPROVED"})";
            if (fault == Fault::kPartial)
                keys = part + R"(, "by_code": {"CR": )" + whole + R"(, "59": )" + whole +
                       R"(, "5A": )" + whole + "}";
            if (fault == Fault::kPartialCredit) keys = R"("by_code": {"CR": {)" + part + "}}";
            if (fault == Fault::kCut) add(cut, post);
            if (fault == Fault::kLost) add(lose, post);
            if (fault == Fault::kKill) add(hold, post);
            posts += (post > 1 ? ", {" : "{") + keys + "}";
        }
        // The settlement posts: each its answer, and the faults of the
        // connection.
        std::string settle, capture, settleCut, settleLose, settleHold;
        int lastSettle = 0;
        for (const auto& [post, fault] : h.settleFaults) lastSettle = std::max(lastSettle, post);
        for (int post = 1; post <= lastSettle + 1; ++post) {
            const auto at = h.settleFaults.find(post);
            const SettleFault fault = at == h.settleFaults.end() ? SettleFault::kNone : at->second;
            std::string keys;
            // The gateway's CaptureAll names no batch of the terminal's: its
            // refusal, or an answer whose count is not the charges'.
            if (h.canadian) {
                keys = R"("from_charges": true)";
                if (fault == SettleFault::kRefused || fault == SettleFault::kOtherRefusal)
                    keys = R"("result": "12", "text": "Refused")";
                if (fault == SettleFault::kOtherBatch || fault == SettleFault::kDisagrees)
                    keys = R"("from_charges": true, "count_off": 5)";
                capture += (post > 1 ? ", {" : "{") + keys + "}";
                keys.clear();
            }
            if (fault == SettleFault::kRefused) keys = R"("code": "R")";
            if (fault == SettleFault::kOtherBatch) keys = R"("answer_batch": "123")";
            if (fault == SettleFault::kOtherRefusal) keys = R"("code": "R", "answer_batch": "123")";
            if (fault == SettleFault::kDisagrees) keys = R"("answer_count": "000000099")";
            if (fault == SettleFault::kCut) add(settleCut, post);
            if (fault == SettleFault::kLost) add(settleLose, post);
            if (fault == SettleFault::kKill) add(settleHold, post);
            settle += (post > 1 ? ", {" : "{") + keys + "}";
        }
        if (capture.empty()) capture = R"({"from_charges": true})";
        return R"({"restart_on_change": true, "charges_from_ledger": true, "history": )" +
               std::to_string(++histories_) +
               R"(, "user": "tollis", "password": "gw-secret", "logins": {")" + kSecondLogin +
               R"(": "gw-twelve"}, "strict_voids": true, "capture": [)" + capture + "]" +
               R"(, "code": "00", "approval": "123456", "text": "APPROVED", "posts": [)" + posts +
               "], \"close_before_at\": [" + cut + "], \"lose_answer_at\": [" + lose +
               "], \"hold_at\": [" + hold + "], \"settle\": [" + settle +
               "], \"settle_faults\": {\"close_before_at\": [" + settleCut +
               "], \"lose_answer_at\": [" + settleLose + "], \"hold_at\": [" + settleHold + "]}}";
    }

    // The modem's settlement host for a history's faults, one a call: the
    // line cut before the batch (EOT for the host's ENQ), dropped once its
    // trailer is in (the batch deposited, its answer lost), the programs
    // killed while the host is silent after the trailer (deposited too),
    // or the answers of the faults above.
    std::string ModemScript(const History& h) const {
        std::string calls;
        int last = 0;
        for (const auto& [call, fault] : h.settleFaults) last = std::max(last, call);
        for (int call = 1; call <= last + 1; ++call) {
            const auto at = h.settleFaults.find(call);
            const SettleFault fault = at == h.settleFaults.end() ? SettleFault::kNone : at->second;
            std::string keys;
            if (fault == SettleFault::kCut) keys = R"("eot_after": "start")";
            if (fault == SettleFault::kLost) keys = R"("drop": true)";
            if (fault == SettleFault::kKill) keys = R"("silent_after_trailer": true)";
            if (fault == SettleFault::kRefused) keys = R"("code": "R")";
            if (fault == SettleFault::kOtherBatch) keys = R"("answer_batch": "123")";
            if (fault == SettleFault::kOtherRefusal) keys = R"("code": "R", "answer_batch": "123")";
            if (fault == SettleFault::kDisagrees) keys = R"("answer_count": "000000099")";
            calls += std::string(call > 1 ? ", " : "") + R"({"batches": [{)" + keys + "}]}";
        }
        return R"({"restart_on_change": true, "history": )" + std::to_string(histories_) +
               R"(, "host": "settle", "commit_at_trailer": true, "calls": [)" + calls + "]}";
    }
    // The processor's ledger and the modem host's, as one, in the order
    // the two took their requests.
    std::vector<LedgerEntry> Ledgers() const {
        return ReadLedgers({processor_->LedgerPath(), modem_->LedgerPath()});
    }
    // The workstation on line (HTTPS) or on its modem.
    static void OnLine(bool online) {
        const unsigned char value[2] = {static_cast<unsigned char>(online ? 1 : 0), 0};
        SetValue(platform::HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA", "OnlineEnabled",
                 platform::REG_BINARY, value, sizeof value);
    }

    // A new day: the front desks' programs ended, the data folder and the
    // stores put back as made, the peer's ledger emptied.
    void StartDay(bool canadian) { Restore(Snapshot(canadian), false); }
    // The state of the day so far kept in `folder` (the desks' programs
    // ended first, so that all they wrote is in their files), and put back.
    void Keep(const std::string& folder) {
        StopDesks();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const char* part : kParts) CopyPart(scratch_.root + "/" + part, folder + "/" + part);
        testsupport::WriteFileBytes(folder + "/ledger",
                                    testsupport::ReadFileBytes(processor_->LedgerPath()));
        testsupport::WriteFileBytes(folder + "/modem-ledger",
                                    testsupport::ReadFileBytes(modem_->LedgerPath()));
    }
    // Without `ledgers` the peers' ledgers are emptied.
    void Restore(const std::string& folder, bool ledgers) {
        StopDesks();
        for (const char* part : kParts) PutBack(folder + "/" + part, scratch_.root + "/" + part);
        // The peers append to their ledger files: each is written in place.
        for (const auto& [path, kept] : {std::pair{processor_->LedgerPath(), "/ledger"},
                                         std::pair{modem_->LedgerPath(), "/modem-ledger"}}) {
            std::filesystem::resize_file(path, 0);
            if (!ledgers) continue;
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out << testsupport::ReadFileBytes(folder + kept);
        }
    }
    void Restore(const std::string& folder) { Restore(folder, true); }

    // The front desks' programs end (as at the end of a day); one that
    // ends badly fails the test, as does a failure the histories did not
    // judge (a settlement that refused before its operator's questions was
    // judged by its history).
    void StopDesks() {
        for (std::size_t d = 0; d < desks_.size(); ++d) StopDesk(d);
    }
    void StopDesk(std::size_t d) {
        if (d >= desks_.size() || desks_[d].host.pid < 0) return;
        Desk& desk = desks_[d];
        const HostResult r = Finish(desk.host);
        desk.host = {};
        EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 600);
        const std::string unjudged = r.err.substr(std::min(desk.judged, r.err.size()));
        EXPECT_EQ(unjudged.find("failure: "), std::string::npos) << unjudged.substr(0, 600);
    }
    // The calls of a program sent to front desk `d`, its program started
    // first when none runs; the answers it will then have given. With an
    // `operator_` script (a settlement's), the calls are answered by that
    // user; else by none (the desk's user before is replaced by one with no
    // steps when it had some).
    std::size_t Send(std::size_t d, std::vector<std::vector<std::string>> calls,
                     const std::string* operator_ = nullptr) {
        if (desks_.size() <= d) desks_.resize(d + 1);
        Desk& desk = desks_[d];
        if (desk.host.pid < 0) {
            std::vector<std::string> args = Args("", {});
            args.insert(args.begin(), "--input");
            desk.host =
                testsupport::StartHost(scratch_, args, "desk-" + std::to_string(runs_), true);
            desk.sent = 1;  // the initialisation
            desk.scripted = false;
            desk.offLine = false;
            desk.judged = 0;
        }
        if (desk.offLine) {
            calls.insert(calls.begin(), InitCall());
            desk.offLine = false;
        }
        if (operator_ != nullptr || desk.scripted) {
            const std::string path = PathOf("operator-" + std::to_string(d) + ".script");
            testsupport::WriteFileBytes(path, operator_ != nullptr ? *operator_ : "");
            calls.insert(calls.begin(), {"TekraHostUseScript", path});
            desk.scripted = operator_ != nullptr;
        }
        desk.sent += calls.size();
        // A program killed meanwhile reads nothing: it is seen ended.
        testsupport::WriteCalls(desk.host.input, calls);
        return desk.sent;
    }
    // The answers a front desk's program has given.
    static std::size_t Answered(const std::string& out) {
        std::size_t answers = 0;
        for (auto at = out.find(") = "); at != std::string::npos; at = out.find(") = ", at + 1))
            ++answers;
        return answers;
    }

    // Puts the peer's transcript back as new and gives the peer the
    // history's script.
    void Begin(const History& h) {
        processor_->TakeFailures();
        modem_->TakeFailures();
        std::filesystem::resize_file(processor_->TranscriptPath(), 0);
        std::filesystem::resize_file(modem_->TranscriptPath(), 0);
        const std::string fresh = scriptPath_ + ".new";
        testsupport::WriteFileBytes(fresh, Script(h));
        std::filesystem::rename(fresh, scriptPath_);
        const std::string modemScript = Folder("modem") + "/modem_script.json";
        testsupport::WriteFileBytes(modemScript + ".new", ModemScript(h));
        std::filesystem::rename(modemScript + ".new", modemScript);
    }

    // A folder of the workstation's setting copied whole, its own mode kept
    // (the machine hive's folder must keep its owner's mode).
    static void CopyPart(const std::string& from, const std::string& to) {
        if (!std::filesystem::exists(from)) return;
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
        std::filesystem::permissions(to, std::filesystem::status(from).permissions());
    }
    // A folder of the workstation's setting put back from `from` in place:
    // the folder itself stays (emptied first), so that the data folder keeps
    // its place in the file system and is not taken for a copy of itself
    // (which reads no journal and sends nothing).
    static void PutBack(const std::string& from, const std::string& to) {
        if (!std::filesystem::exists(from)) {
            std::filesystem::remove_all(to);
            return;
        }
        if (std::filesystem::is_directory(to)) {
            std::vector<std::filesystem::path> inside;
            for (const auto& entry : std::filesystem::directory_iterator(to))
                inside.push_back(entry.path());
            for (const auto& path : inside) std::filesystem::remove_all(path);
        } else {
            std::filesystem::remove_all(to);
        }
        CopyPart(from, to);
    }

    // The card on file as the host gives it.
    static std::string CardInfo(bool canadian, bool refund) {
        if (canadian) return "ANN\nHOLLOWAY\n************1111\n1229\nK1A0B1\nSale\nM\n0\nMANUAL\n";
        return refund ? "ANN\nHOLLOWAY\n************1111\n1229\n60601\n54\nM\n00\nX\n"
                      : "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn "
                        "Holloway\n";
    }
    static std::vector<std::string> Call(const Step& s, bool canadian) {
        const std::string id = std::to_string(s.id);
        switch (s.op) {
            case Op::kSale:
            case Op::kQueue:
                // A charge of the card on file, now or queued for the batch.
                return {
                    s.op == Op::kSale ? "ProcessSilentAuthorization" : "CreateBatchAuthorization",
                    id,
                    std::to_string(s.cents),
                    CardInfo(canadian, false),
                    "HOL01",
                    std::to_string(s.merchant),
                    CardOnFile(s.merchant),
                    "Ann Holloway",
                    s.op == Op::kSale ? "ignored" : "0"};
            case Op::kBatch:
                return {"DoBatchAuthorizations"};
            case Op::kRefund:
                return {"CreateRefund",
                        id,
                        std::to_string(s.cents),
                        CardInfo(canadian, true),
                        "HOL01",
                        std::to_string(s.merchant),
                        std::to_string(s.target),
                        "",
                        "0",
                        kPatientAddress,
                        kPracticeAddress};
            case Op::kVoid:
                return {"ReverseTransaction", std::to_string(s.target), kPatientAddress,
                        kPracticeAddress};
            case Op::kDelete:
                return {"DeleteCCTrans", std::to_string(s.target), "Ann Holloway", kPatientAddress,
                        kPracticeAddress};
            case Op::kSettle:
                // Canada: the gateway's CaptureAll.
                if (canadian) return {"ShowSendingDialog"};
                return {"ShowSendingMerchantDialog", std::to_string(s.merchant)};
        }
        return {};
    }

    // The operator at a settlement: the question about the stored
    // authorizations answered No when a sale is queued; asked about a
    // batch sent without an answer, what the bank says (it holds the
    // batch when the processor deposited it, else it goes again as it
    // went) or No to both (it waits for a check). The rest is left to the
    // boxes' defaults, and the run's window closes when it is done.
    // Books it cannot read are a breach (`breaches`).
    std::string Operator(const History& h, const Step& s, std::vector<std::string>& breaches) {
        std::string script;
        std::map<std::uint32_t, std::uint16_t> unanswered;
        bool queued = false;
        Write([&] {
            // A merchant's settlement asks about its own batches, and
            // about the sales queued under either merchant.
            std::string unreadable;
            const std::vector<BookRecord> books =
                ReadBooks(Data(), &unreadable, &unanswered,
                          h.canadian ? tekra::Country::Canada : tekra::Country::Us);
            if (!unreadable.empty())
                breaches.push_back("before a settlement, the books: " + unreadable);
            for (const BookRecord& r : books) {
                if (r.merchant != s.merchant) unanswered.erase(r.linked);
                queued = queued || r.state == "queued";
            }
        });
        if (queued) script += "window box\nanswer no\n";
        if (unanswered.empty()) return script;
        if (s.word == Word::kLeave)
            return script + "window box\nanswer no\nwindow box\nanswer no\n";
        // The gateway's deposit names a batch of its own: the bank holds
        // the capture when its last one was approved.
        const int batch = unanswered.begin()->second;
        bool holds = false;
        for (const LedgerEntry& e : Ledgers())
            if (e.kind == "deposit")
                holds = h.canadian ? e.approved
                                   : holds || (e.approved && std::atoi(e.id.c_str()) == batch);
        if (holds) return script + "window box\nanswer yes\n";
        return script + "window box\nanswer no\nwindow box\nanswer yes\n";
    }

    // The posts the processor has seen in this history: the
    // authorization posts, or the settlement posts.
    // The transcript is read again only when it has grown (the waits look
    // in every few milliseconds).
    std::size_t Posts(bool settlement = false) {
        std::error_code error;
        const auto size = std::filesystem::file_size(processor_->TranscriptPath(), error);
        if (error || size != transcriptSize_) {
            transcriptSize_ = error ? 0 : size;
            posts_[0] = posts_[1] = 0;
            std::istringstream transcript(testsupport::ReadFileBytes(processor_->TranscriptPath()));
            for (std::string line; std::getline(transcript, line);)
                ++posts_[line.find("x-Visa-II/x-settle") != std::string::npos ||
                                 line.find("\"CaptureAll\"") != std::string::npos
                             ? 1
                             : 0];
        }
        if (!settlement) return posts_[0];
        // Over the modem: each call the host answered, the last one once
        // its batch's trailer is in.
        const auto modemSize = std::filesystem::file_size(modem_->TranscriptPath(), error);
        if (error || modemSize != modemSize_) {
            modemSize_ = error ? 0 : modemSize;
            std::vector<bool> trailers;  // each call answered: its trailer in
            std::istringstream transcript(testsupport::ReadFileBytes(modem_->TranscriptPath()));
            for (std::string line; std::getline(transcript, line);) {
                if (line.find(R"("event": "dial")") != std::string::npos &&
                    line.find(R"("outcome": "connect")") != std::string::npos)
                    trailers.push_back(false);
                if (!trailers.empty() && line.find(R"("event": "record")") != std::string::npos &&
                    line.find(R"("kind": "T")") != std::string::npos)
                    trailers.back() = true;
            }
            modemPosts_ = trailers.empty() ? 0 : trailers.size() - (trailers.back() ? 0 : 1);
        }
        return posts_[1] + modemPosts_;
    }
    std::uintmax_t transcriptSize_ = 0, modemSize_ = 0;
    std::size_t posts_[2] = {0, 0};
    std::size_t modemPosts_ = 0;

    // What the host was told of each sale and refund of the steps [from,
    // to) that a program ran: 0 is "nothing moved", and a delete's 1
    // "gone". An amount once told stands (a call again of a sale that
    // exists is refused with 0); a 0 after a "may be" (-1) is the host's
    // word from then on.
    static void NoteWords(const History& h, std::size_t from, std::size_t to,
                          const std::string& out, std::map<std::uint32_t, std::string>& word,
                          std::map<std::uint32_t, bool>& toldNothing) {
        std::map<std::string, int> nth;
        for (std::size_t i = from; i < to; ++i) {
            const Step& s = h.steps[i];
            if (s.op == Op::kSettle) continue;
            const std::string name = Call(s, h.canadian)[0];
            const std::string result = ResultOf(out, name, ++nth[name]);
            // A sale or refund called again and not answered (its program
            // killed): the host's earlier word no longer stands.
            if (result.empty() && Makes(s.op)) toldNothing[s.id] = false;
            if (result.empty()) continue;
            std::string& said = word[s.id];
            if ((s.op == Op::kSale || s.op == Op::kRefund) &&
                (said.empty() || said == "0" || said == "-1")) {
                said = result;
                toldNothing[s.id] = result == "0";
            }
            // A deleted transaction's id is free: a sale under it again is
            // a new one.
            if (s.op == Op::kDelete && result == "1") {
                toldNothing[s.target] = true;
                word.erase(s.target);
            }
        }
    }

    // Runs the history; the breaches found (none: it holds).
    std::vector<std::string> RunHistory(const History& h, std::string* seen) {
        Begin(h);
        // What the ledger held before: the history's own entries follow.
        const std::size_t ledgerBefore = Ledgers().size();
        std::map<std::uint32_t, bool> toldNothing;
        std::map<std::uint32_t, std::string> word;
        // The posts the programs are killed at: (settlement, post number).
        std::set<std::pair<bool, int>> kills;
        for (const auto& [post, fault] : h.faults)
            if (fault == Fault::kKill) kills.insert({false, post});
        for (const auto& [post, fault] : h.settleFaults)
            if (fault == SettleFault::kKill) kills.insert({true, post});
        std::vector<std::string> breaches;
        for (std::size_t from = 0; from < h.steps.size();) {
            // The programs that run at once: each its steps, started together.
            struct Program {
                std::size_t from = 0, to = 0;
                std::vector<std::vector<std::string>> calls;
                testsupport::RunningHost host;  // the front desk's program
                bool killed = false;
                // The desk, what its output and errors held before these
                // calls, and its answers after them.
                int desk = -1;
                std::size_t out = 0, err = 0, answers = 0;
                std::uintmax_t seenSize = 0;  // the output's size when last read
                std::size_t answered = 0;     // ... and the answers it held
            };
            std::vector<Program> programs;
            std::size_t to = from;
            do {
                Program p;
                p.from = to;
                while (to < h.steps.size() && h.steps[to].run == h.steps[p.from].run)
                    p.calls.push_back(Call(h.steps[to++], h.canadian));
                p.to = to;
                programs.push_back(p);
            } while (to < h.steps.size() && h.alongside.count(h.steps[to].run) != 0);
            // A kill whose post went by in an earlier program is spent.
            const std::size_t postsBefore = Posts(), settledBefore = Posts(true);
            std::erase_if(kills, [&](const std::pair<bool, int>& kill) {
                return kill.second <= static_cast<int>(kill.first ? settledBefore : postsBefore);
            });
            // The programs are the calls of the front desks' programs, the
            // first of those running at once at the first desk, the next at
            // the second. A settlement is the first call of its program,
            // answered by the operator's script, given before it.
            // A settlement over the modem: the workstation off line for it.
            const bool overModem = h.modem && h.steps[from].op == Op::kSettle;
            if (overModem) OnLine(false);
            std::size_t desks = 0;
            for (Program& p : programs) {
                p.desk = static_cast<int>(desks++);
                if (desks_.size() > static_cast<std::size_t>(p.desk) &&
                    desks_[static_cast<std::size_t>(p.desk)].host.pid >= 0) {
                    const Desk& desk = desks_[static_cast<std::size_t>(p.desk)];
                    p.out = testsupport::ReadFileBytes(desk.host.outPath).size();
                    p.err = testsupport::ReadFileBytes(desk.host.errPath).size();
                }
                const bool settles = h.steps[p.from].op == Op::kSettle;
                const std::string answers = settles ? Operator(h, h.steps[p.from], breaches) : "";
                p.answers =
                    Send(static_cast<std::size_t>(p.desk), p.calls, settles ? &answers : nullptr);
                p.host = desks_[static_cast<std::size_t>(p.desk)].host;
            }
            auto ended = [](const testsupport::RunningHost& host) {
                siginfo_t info{};
                return ::waitid(P_PID, static_cast<id_t>(host.pid), &info,
                                WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid != 0;
            };
            // A program runs until it ends; a front desk's until it has
            // answered these calls (or ends).
            auto running = [&](Program& p) {
                if (ended(p.host)) return false;
                // The output read again only when it has grown.
                std::error_code error;
                const auto size = std::filesystem::file_size(p.host.outPath, error);
                if (!error && size != p.seenSize) {
                    p.seenSize = size;
                    p.answered = Answered(testsupport::ReadFileBytes(p.host.outPath));
                }
                return p.answered < p.answers;
            };
            while (!kills.empty()) {
                const bool settlement = kills.begin()->first;
                const std::size_t post = static_cast<std::size_t>(kills.begin()->second);
                // The first kill due: an authorization post's or a
                // settlement post's, whichever the processor holds first.
                const std::size_t settlePost = [&] {
                    for (const auto& kill : kills)
                        if (kill.first) return static_cast<std::size_t>(kill.second);
                    return std::size_t{0};
                }();
                auto due = [&] {
                    if (!settlement && Posts() >= post) return kills.begin();
                    if (settlePost != 0 && Posts(true) >= settlePost)
                        return kills.find({true, static_cast<int>(settlePost)});
                    return kills.end();
                };
                const bool reached = testsupport::WaitUntil([&] {
                    if (due() != kills.end()) return true;
                    bool any = false;
                    for (Program& p : programs) any = any || running(p);
                    if (!any) return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return false;
                });
                const auto kill = due();
                if (!reached || kill == kills.end()) break;  // all ended first
                // Which program holds the post is not known: every one
                // still running is killed (a held post waits for its
                // program to go).
                kills.erase(kill);
                for (Program& p : programs)
                    if (running(p)) {
                        ::kill(p.host.pid, SIGKILL);
                        p.killed = true;
                    }
            }
            // The programs are killed once the processor holds a post they
            // are to be killed at (above); else they end by themselves, and
            // the front desks answer.
            testsupport::WaitUntil([&] {
                for (Program& p : programs)
                    if (running(p)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        return false;
                    }
                return true;
            });
            for (Program& p : programs) {
                // A front desk's program killed, or ended, is done with; one
                // that did not answer is killed.
                HostResult r;
                Desk& desk = desks_[static_cast<std::size_t>(p.desk)];
                const bool gone = p.killed || ended(p.host) || running(p);
                if (gone) {
                    if (!p.killed) ::kill(p.host.pid, SIGKILL);
                    r = Finish(p.host);
                    desk.host = {};
                    if (!p.killed && r.exitCode == -1) r.exitCode = 9;
                } else {
                    // What these calls wrote (the whole is scanned when the
                    // program ends).
                    r.exitCode = 0;
                    r.out = testsupport::ReadFileBytes(p.host.outPath);
                    r.err = testsupport::ReadFileBytes(p.host.errPath);
                    desk.judged = r.err.size();
                }
                r.out = r.out.substr(std::min(p.out, r.out.size()));
                r.err = r.err.substr(std::min(p.err, r.err.size()));
                if (!gone) {
                    EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.out));
                    EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.err));
                }
                const int program = h.steps[p.from].run + 1;
                if (!p.killed && r.exitCode != 0)
                    breaches.push_back("program " + std::to_string(program) + " ended with " +
                                       std::to_string(r.exitCode) + ": " + r.err.substr(0, 300));
                // The operator answered each question the program asked. A
                // settlement that refuses before it asks (a void of the day
                // not yet confirmed holds back the gateway's CaptureAll) shows
                // a box with no answer to choose: its answers go unused.
                const auto failure = r.err.find("failure: ");
                const bool refusedFirst =
                    h.steps[p.from].op == Op::kSettle && failure != std::string::npos &&
                    r.err.find("the message box has no button", failure) != std::string::npos;
                if (!p.killed && failure != std::string::npos && !refusedFirst)
                    breaches.push_back(
                        "program " + std::to_string(program) +
                        ": the operator and the program parted: " + r.err.substr(failure, 300));
                NoteWords(h, p.from, p.to, r.out, word, toldNothing);
                if (seen != nullptr) {
                    *seen +=
                        "\nprogram " + std::to_string(program) + (p.killed ? " (killed):" : ":");
                    for (const std::string& text : {r.out, r.err}) {
                        std::istringstream lines(text);
                        for (std::string line; std::getline(lines, line);)
                            if (line.rfind("box: ", 0) == 0 ||
                                line.find(") = ") != std::string::npos)
                                *seen += "\n  " + line.substr(0, 240);
                    }
                }
            }
            // The desk's program that settled over the modem holds the
            // settings it read off line: it is initialised again before its
            // next calls.
            if (overModem) {
                OnLine(true);
                if (!desks_.empty()) desks_[0].offLine = desks_[0].host.pid >= 0;
            }
            from = to;
        }
        // The day's ledger and books held against each other; the credits
        // against this history's refunds, and the deposits this history
        // made against all the processor held.
        const std::vector<LedgerEntry> ledger = Ledgers();
        const std::vector<LedgerEntry> own(
            ledger.begin() + static_cast<long>(std::min(ledgerBefore, ledger.size())),
            ledger.end());
        std::vector<BookRecord> books;
        std::string unreadable;
        Write([&] { books = ReadBooks(Data(), &unreadable); });
        if (!unreadable.empty()) breaches.push_back("the books: " + unreadable);
        for (const std::string& b : Breaches(ledger, books, false, {800})) breaches.push_back(b);
        for (const std::string& b : CreditBreaches(h, own)) breaches.push_back(b);
        for (const std::string& b : DepositBreaches(ledger, ledgerBefore)) breaches.push_back(b);
        for (const std::string& b : MerchantBreaches(own, books)) breaches.push_back(b);
        for (const std::string& b : LedgerMerchantBreaches(h, own)) breaches.push_back(b);
        for (const BookRecord& r : books)
            if (toldNothing[r.linked] && r.state != "voided" && r.state != "queued" &&
                r.state != "deleted")
                breaches.push_back("the host was told nothing moved for " + Describe(r));
        for (const std::string& line : processor_->TakeFailures())
            breaches.push_back("the processor refused: " + line.substr(0, 300));
        for (const std::string& line : modem_->TakeFailures())
            breaches.push_back("the modem's host refused: " + line.substr(0, 300));
        if (seen != nullptr && h.modem) {
            *seen += "\nthe modem's host:";
            // A record by its place and kind (its bytes left out).
            for (const std::string& line : modem_->Transcript()) {
                const bool record = line.find(R"("event": "record")") != std::string::npos;
                *seen += "\n  " + line.substr(0, record ? line.find(R"(, "hex": )") : 110);
            }
        }
        if (seen != nullptr) {
            *seen += "\nledger (this history's entries):";
            for (const LedgerEntry& e : own) *seen += "\n  " + frametest::Describe(e);
            *seen += "\nbooks (the day's):";
            for (const BookRecord& r : books)
                *seen += "\n  " + frametest::Describe(r) +
                         (r.invoice.empty() ? "" : " (invoice " + r.invoice + ")");
        }
        return breaches;
    }

    // Each credit the processor took, held against the transaction its
    // refund names: a charge the processor took (by the amount it asked),
    // not voided, and credited no more than it was charged (less the
    // credits the processor voided since).
    static std::vector<std::string> CreditBreaches(const History& h,
                                                   const std::vector<LedgerEntry>& ledger) {
        std::vector<std::string> breaches;
        std::map<std::string, const LedgerEntry*> voided;  // "<link> <sequence>"
        for (const LedgerEntry& e : ledger)
            if (e.kind == "void" && e.approved) voided[e.link + " " + e.id] = &e;
        std::map<std::uint32_t, long> credited;
        // The credits counted, by "<link> <id>": the charge and the amount.
        std::map<std::string, std::pair<std::uint32_t, long>> counted;
        for (const LedgerEntry& credit : ledger) {
            if (credit.kind == "void" && credit.approved) {
                const auto back = counted.find(credit.link + " " + credit.id);
                if (back != counted.end()) {
                    credited[back->second.first] -= back->second.second;
                    counted.erase(back);
                }
            }
            if (credit.kind != "credit" || !credit.approved) continue;
            const Step* refund = nullptr;
            for (const Step& s : h.steps)
                if (s.op == Op::kRefund && s.cents == credit.asked) refund = &s;
            if (refund == nullptr) continue;
            const Step* charge = nullptr;
            for (const Step& s : h.steps)
                if (!s.again && s.id == refund->target) charge = &s;
            const std::string what = "credit of refund " + std::to_string(refund->id) + " (" +
                                     std::to_string(credit.asked) + " cents) for ";
            if (charge == nullptr || !Charges(charge->op)) {
                breaches.push_back(
                    what + "a transaction that is no charge: " + std::to_string(refund->target));
                continue;
            }
            const LedgerEntry* taken = nullptr;
            for (const LedgerEntry& e : ledger)
                if ((e.kind == "authorization" || e.kind == "charge") && e.approved &&
                    e.asked == charge->cents)
                    taken = &e;
            if (taken == nullptr)
                breaches.push_back(what + "sale " + std::to_string(charge->id) +
                                   ", which the processor never took");
            else if (voided.count(taken->link + " " + taken->id) != 0)
                breaches.push_back(what + "sale " + std::to_string(charge->id) +
                                   ", which the processor voided");
            else if ((credited[charge->id] += credit.amount) > taken->amount)
                breaches.push_back("sale " + std::to_string(charge->id) + " of " +
                                   std::to_string(taken->amount) + " cents credited " +
                                   std::to_string(credited[charge->id]) + " cents");
            counted[credit.link + " " + credit.id] = {charge->id, credit.amount};
        }
        return breaches;
    }

    // Each charge, credit and deposit the processor took, held against its
    // merchant: a sale's or refund's request goes under the merchant of its
    // step, and a deposit carries its own merchant's transactions alone.
    std::vector<std::string> LedgerMerchantBreaches(const History& h,
                                                    const std::vector<LedgerEntry>& ledger) const {
        auto known = [&](std::uint32_t merchant) -> std::string {
            if (h.canadian) return merchant == kSecondMerchant ? kSecondLogin : "tollis";
            return merchant == kSecondMerchant ? kSecondMerchantNumber : merchantNumber_;
        };
        std::map<long, std::uint32_t> ofAmount;  // a step's amount -> its merchant
        for (const Step& s : h.steps)
            if (!s.again && Makes(s.op)) ofAmount[s.cents] = s.merchant;
        std::vector<std::string> breaches;
        for (const LedgerEntry& e : ledger) {
            const bool request =
                e.kind == "authorization" || e.kind == "charge" || e.kind == "credit";
            const auto step = ofAmount.find(e.asked);
            if (request && step != ofAmount.end() && e.merchant != known(step->second))
                breaches.push_back(frametest::Describe(e) + " went under " + e.merchant +
                                   ", not under merchant " + std::to_string(step->second));
            if (e.kind != "deposit" || !e.approved) continue;
            for (const std::string& detail : e.details) {
                const auto of =
                    ofAmount.find(std::atol(detail.substr(detail.rfind(' ') + 1).c_str()));
                if (of != ofAmount.end() && e.merchant != known(of->second))
                    breaches.push_back("deposit " + e.id + " of " + e.merchant + " carries " +
                                       detail + " of merchant " + std::to_string(of->second));
            }
        }
        return breaches;
    }

    // Each transaction a deposit carries, held against what the processor
    // holds when it deposits: an approved charge (or credit) of its amount
    // not voided before. A sale voided, never authorized, or whose
    // authorization the processor does not hold is never deposited.
    // Only the deposits from entry `from` of the ledger are held so (the
    // earlier ones were held by the histories that made them).
    static std::vector<std::string> DepositBreaches(const std::vector<LedgerEntry>& ledger,
                                                    std::size_t from) {
        std::vector<std::string> breaches;
        std::size_t at = 0;
        std::map<long, int> held[2];  // [refund] amount -> approved, not voided
        std::map<std::string, std::pair<int, long>> byNumber;  // "<link> <id>" -> kind, amount
        for (const LedgerEntry& e : ledger) {
            if (at++ < from && e.kind == "deposit") continue;
            if (!e.approved) continue;
            const bool sale = e.kind == "authorization" || e.kind == "charge";
            if (sale || e.kind == "credit") {
                ++held[sale ? 0 : 1][e.amount];
                byNumber[e.link + " " + e.id] = {sale ? 0 : 1, e.amount};
            }
            if (e.kind == "void") {
                const auto voided = byNumber.find(e.link + " " + e.id);
                if (voided != byNumber.end()) --held[voided->second.first][voided->second.second];
            }
            if (e.kind != "deposit") continue;
            for (const std::string& detail : e.details) {
                // "<code> <cents>" (VisaNet), "<kind> <invoice> <cents>" (the gateway).
                const std::string code = detail.substr(0, detail.find(' '));
                const long cents = std::atol(detail.substr(detail.rfind(' ') + 1).c_str());
                const int refund = code == "CR" || code == "credit" ? 1 : 0;
                if (held[refund][cents] <= 0)
                    breaches.push_back("deposit " + e.id + " carries " + detail +
                                       ", which the processor holds no " +
                                       (refund ? "credit" : "charge") +
                                       " of (never taken, or "
                                       "voided)");
            }
        }
        return breaches;
    }

    // Each deposit held against the books: a settlement deposits one
    // merchant's transactions, never another's.
    static std::vector<std::string> MerchantBreaches(const std::vector<LedgerEntry>& ledger,
                                                     const std::vector<BookRecord>& books) {
        std::vector<std::string> breaches;
        for (const LedgerEntry& e : ledger) {
            if (e.kind != "deposit" || !e.approved) continue;
            std::set<std::uint32_t> merchants;
            for (const std::string& detail : e.details) {
                const long cents = std::atol(detail.substr(detail.rfind(' ') + 1).c_str());
                // A settled record deleted since keeps no merchant in its
                // trail: it names none.
                for (const BookRecord& r : books)
                    if (r.cents == cents && r.state != "deleted") merchants.insert(r.merchant);
            }
            if (merchants.size() > 1)
                breaches.push_back("deposit " + e.id + " carries transactions of merchants " +
                                   std::to_string(*merchants.begin()) + " and " +
                                   std::to_string(*merchants.rbegin()));
        }
        return breaches;
    }

    // The shortest history found that still fails: each step, then each
    // fault, dropped while the history still fails (at most `budget` runs).
    // Each run starts from the state kept in `eve` (the day before it).
    History Shrink(History h, int budget, const std::string& eve) {
        eve_ = eve;
        for (bool dropped = true; dropped && budget > 0;) {
            dropped = false;
            for (std::size_t i = 0; i < h.steps.size() && budget > 0; ++i) {
                History shorter = h;
                shorter.steps.erase(shorter.steps.begin() + static_cast<long>(i));
                --budget;
                if (!RunFromEve(shorter, nullptr).empty()) {
                    h = shorter;
                    dropped = true;
                    --i;
                }
            }
            DropFaults(h, &History::faults, budget, dropped);
            DropFaults(h, &History::settleFaults, budget, dropped);
        }
        return h;
    }

    // Each fault of `faults` dropped while the history still fails.
    template <class Faults>
    void DropFaults(History& h, Faults History::*faults, int& budget, bool& dropped) {
        for (auto at = (h.*faults).begin(); at != (h.*faults).end() && budget > 0;) {
            History fewer = h;
            (fewer.*faults).erase(at->first);
            --budget;
            if (!RunFromEve(fewer, nullptr).empty()) {
                const int post = at->first;
                h = fewer;
                dropped = true;
                at = (h.*faults).upper_bound(post);
            } else {
                ++at;
            }
        }
    }

    std::vector<std::string> RunFromEve(const History& h, std::string* seen) {
        Restore(eve_);
        // The day put back is the same data folder, its journals read as
        // they were kept (a folder taken for a copy reads none).
        Write([&] {
            std::vector<std::string> lines;
            std::string problem;
            EXPECT_TRUE(tekra::ReadJournalLines(Data(), tekra::kOutboxJournal, &lines, &problem))
                << problem;
        });
        return RunHistory(h, seen);
    }

    void TearDown() override {
        StopDesks();
        CardHostFixture::TearDown();
    }

    // The programs of the front desks, kept running from history to
    // history of a day (one started again when it was killed).
    struct Desk {
        testsupport::RunningHost host;  // pid -1: none runs
        std::size_t sent = 0;           // the calls sent it
        bool scripted = false;          // its user has an operator's steps
        bool offLine = false;           // it settled over the modem since it was initialised
        std::size_t judged = 0;         // its errors the histories judged (their bytes)
    };
    std::vector<Desk> desks_;
    std::string eve_;  // the state a failing history is shortened from

    static constexpr const char* kParts[] = {"reg", "reg.machine", "appdata", "common",
                                             "cwd", "tmp",         "data"};
    std::unique_ptr<testsupport::RefundVendorPeer> vendors_;
    std::unique_ptr<testsupport::ProcessorPeer> processor_;
    std::unique_ptr<testsupport::ModemPeer> modem_;
    std::string scriptPath_;
    // The folder of the snapshot a history of the country starts from.
    std::string Snapshot(bool canadian) const {
        return PathOf(canadian ? "snapshot-canada" : "snapshot");
    }
    int histories_ = 0;           // histories run, each script numbered
    std::string merchantNumber_;  // the default merchant's number at the processor
};

// The histories of a block (`TEKRA_HISTORIES` asks for another count), and
// the blocks, each a CTest entry of its own: a block is a practice's days of
// `kDay` histories, in the United States or (every third block, from the
// second) in Canada. A block's start (the peers, the first initialisation,
// the snapshots, the desks' first programs) costs a few histories, and
// several on a loaded machine: a block is a long day.
int HistoriesPerBlock() {
    const char* asked = std::getenv("TEKRA_HISTORIES");
    return asked != nullptr ? std::atoi(asked) : 38;
}
constexpr int kBlocks = 8;
bool CanadianBlock(int block) {
    return block % 3 == 1;
}

// The seeds `TEKRA_HISTORY_SEED` names ("<seed>[,<seed>...]": one day's
// histories in that order); none when it is not set.
std::vector<std::uint32_t> AskedSeeds() {
    std::vector<std::uint32_t> seeds;
    const char* asked = std::getenv("TEKRA_HISTORY_SEED");
    if (asked == nullptr) return seeds;
    std::istringstream list(asked);
    for (std::string seed; std::getline(list, seed, ',');)
        seeds.push_back(static_cast<std::uint32_t>(std::stoul(seed)));
    return seeds;
}

TEST_P(HistoriesTest, TheLedgerAndTheBooksAgree) {
    for (const PendingMend& m : kPendingMends)
        if (m.matches != nullptr)
            std::printf("not drawn, pending mend: %s (seed %u)\n", m.reason, m.seed);
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ::signal(SIGPIPE, SIG_IGN);  // a desk killed while its calls are written
    std::vector<std::uint32_t> seeds = AskedSeeds();
    const bool asked = !seeds.empty();
    bool canadian = CanadianBlock(GetParam());
    if (asked) {
        if (GetParam() != 0) return;
        canadian = Generate(seeds.front()).canadian;
        for (std::uint32_t seed : seeds)
            ASSERT_EQ(Generate(seed).canadian, canadian) << "a day is in one country: " << seed;
    } else {
        const int count = HistoriesPerBlock();
        for (std::uint32_t seed = static_cast<std::uint32_t>(GetParam()) * 100000u + 1;
             static_cast<int>(seeds.size()) < count; ++seed) {
            const History h = Generate(seed);
            if (h.canadian == canadian && !Pending(h)) seeds.push_back(seed);
        }
    }
    std::string drawn;
    for (std::uint32_t seed : seeds) drawn += (drawn.empty() ? "" : ",") + std::to_string(seed);
    std::printf("%zu histories (%s), seeds %s\n", seeds.size(),
                canadian ? "Canada" : "the United States", drawn.c_str());
    std::vector<std::uint32_t> day;  // the seeds of the day so far
    StartDay(canadian);
    for (std::uint32_t seed : seeds) {
        if (static_cast<int>(day.size()) == kDay) {
            StartDay(canadian);
            day.clear();
        }
        const History h = Placed(Generate(seed), static_cast<int>(day.size()));
        std::string seen;
        const std::vector<std::string> breaches = RunHistory(h, &seen);
        // Histories asked for by their seeds are shown as they ran.
        if (asked) std::printf("%s%s\n", Describe(h).c_str(), seen.c_str());
        if (breaches.empty()) {
            day.push_back(seed);
            continue;
        }
        std::string found, earlier;
        for (const std::string& b : breaches) found += "\n  " + b;
        for (std::uint32_t before : day) earlier += std::to_string(before) + ",";
        // Shortened from the day as it was before it: the day's histories
        // run again from a new day first.
        StartDay(canadian);
        for (std::size_t at = 0; at < day.size(); ++at)
            RunHistory(Placed(Generate(day[at]), static_cast<int>(at)), nullptr);
        const std::string eve = PathOf("eve");
        Keep(eve);
        const History shortest = Shrink(h, 30, eve);
        std::string shortSeen;
        std::string shortFound;
        for (const std::string& b : RunFromEve(shortest, &shortSeen)) shortFound += "\n  " + b;
        ADD_FAILURE() << Describe(h) << found << seen
                      << "\nthe day's histories before it (TEKRA_HISTORY_SEED=" << earlier << seed
                      << " runs the day again): " << day.size()
                      << "\nshortened, still failing (after the day's histories before it):\n"
                      << Describe(shortest) << shortFound << shortSeen;
        StartDay(canadian);
        day.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, HistoriesTest, testing::Range(0, kBlocks));

// The checks against the ledger themselves: a credit the processor voided
// takes back what it credited, so that the charge may be refunded again.
class HistoryChecksTest : public HistoriesTest {};

TEST_F(HistoryChecksTest, ACreditVoidedIsNoLongerCountedAgainstItsCharge) {
    History h;
    h.steps = {
        {Op::kSale, 1000, 2000}, {Op::kRefund, 1001, 1500, 1000}, {Op::kRefund, 1002, 1400, 1000}};
    auto entry = [](const char* kind, const char* id, long cents) {
        LedgerEntry e;
        e.kind = kind;
        e.link = "https";
        e.id = id;
        e.amount = e.asked = cents;
        e.approved = true;
        return e;
    };
    struct Case {
        const char* name;
        bool voided;  // the first credit voided before the second
        const char* breach;
    };
    for (const Case& c :
         {Case{"the first credit voided", true, ""},
          Case{"both credits stand", false, "sale 1000 of 2000 cents credited 2900 cents"}}) {
        SCOPED_TRACE(c.name);
        std::vector<LedgerEntry> ledger = {entry("authorization", "0001", 2000),
                                           entry("credit", "0002", 1500)};
        if (c.voided) ledger.push_back(entry("void", "0002", 1500));
        ledger.push_back(entry("credit", "0003", 1400));
        std::string found;
        for (const std::string& b : CreditBreaches(h, ledger)) found += b;
        EXPECT_EQ(found, c.breach);
    }
}

// Books whose journal or trail cannot be read are not books without marks:
// the history that reads them fails, naming what could not be read.
TEST_F(HistoryChecksTest, AJournalThatCannotBeReadIsNamed) {
    ASSERT_NO_FATAL_FAILURE(Initialise());
    Write([] { AddUs(900, kVisa, 2500); });  // a sale the journals may mark
    for (const char* name :
         {tekra::kOutboxJournal, tekra::kSettlementJournal, tekra::kDeletedTrailName}) {
        SCOPED_TRACE(name);
        const std::string path = Data() + "/" + name;
        std::string unreadable;
        Write([&] { ReadBooks(Data(), &unreadable); });
        EXPECT_EQ(unreadable, "");
        std::filesystem::remove_all(path);
        std::filesystem::create_directory(path);  // no file to read
        Write([&] { ReadBooks(Data(), &unreadable); });
        EXPECT_NE(unreadable.find(name), std::string::npos) << unreadable;
        std::filesystem::remove_all(path);
    }
}

}  // namespace
}  // namespace frametest
