// The exactly-once check: each money path of the library run through
// tekra-host with the program killed (SIGKILL) while a request is out, the
// line cut, or the answer lost on its way, then run again or resolved as an
// operator would; where a path can race, two workstations run it at once.
// After each scenario the processor peer's own ledger is compared with the
// books (`Breaches`): everything the processor holds has exactly one record
// in a state that says so, nothing was sent twice without the operator's
// decision, nothing the processor holds is shown gone, voided or unsent.
//
// The scenarios are the table below: a new path or fault is one row. A row
// whose breach is a fault known today names it in `pendingMend` and is
// skipped with that reason while the breach stays; once the books agree it
// passes by itself, and the name can go.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/frame/card_host_fixture.h"
#include "tests/frame/exactly_once_fixture.h"

namespace frametest {
namespace {

using tekra::Country;

enum class Path {
    kDialogSale,  // DoAuthorization, the card keyed in the dialog
    kRefund,      // DoRefund, the card keyed in the dialog
    kSilentSale,  // ProcessSilentAuthorization on a card on file
    kBatchPost,   // DoBatchAuthorizations of three queued sales
    kForcedSale,  // DoBatchAuthorizations of a queued forced sale (the bank's number typed)
    kVoid,        // ReverseTransaction of a sale made in the dialog
    kDelete,      // DeleteCCTrans of a sale made in the dialog
    kPartial,     // a dialog sale approved in part, the part reversed
    kSettlement,  // ShowSendingMerchantDialog: one VisaNet batch
    kCaptureAll,  // ShowSendingDialog: the gateway's CaptureAll after a batch run
};
enum class Link { kModem, kHttps };
enum class Fault {
    kNone,
    kCut,          // the line drops (modem) or the connection closes before the request is taken
    kLostAnswer,   // the processor takes the request; its answer never arrives
    kKill,         // SIGKILL while the processor holds the answer
    kKillAtBox,    // the connection refused; SIGKILL while the box that tells it is open
    kOtherAnswer,  // the processor answers with another request's number (sequence, invoice)
};
enum class FollowUp {
    kNone,
    kRunAgain,  // the host calls the same export again (after a kill: once the files are rebuilt)
    kBatchRun,  // the operator starts the batch authorization run
    kRunAgainThenBatchRun,  // the host calls it again, then the operator starts the batch run
    kDelete,                // the host deletes the transaction (DeleteCCTrans)
    kDeleteThenRunAgain,    // the host deletes it, then calls the export again
    kCheckWithBank,         // settles again; asked about the batch sent without an answer, the
                            // operator says what the bank says (it holds it, or send it again)
};

struct Scenario {
    const char* name;
    Path path;
    Link link;
    Country country;
    Fault fault;
    int step;  // the send (from 1) the fault hits
    FollowUp followUp;
    int workstations;         // programs running the path at once
    const char* pendingMend;  // a breach known today ("" none): the row is skipped with it
};

constexpr Country kUs = Country::Us;
constexpr Country kCa = Country::Canada;

// clang-format off
const Scenario kScenarios[] = {
    // name                            path               link          country fault              step follow-up           ws pending mend
    {"DialogSaleModemCut",             Path::kDialogSale, Link::kModem, kUs, Fault::kCut,           1, FollowUp::kRunAgain, 1, ""},
    {"DialogSaleModemLostAnswer",      Path::kDialogSale, Link::kModem, kUs, Fault::kLostAnswer,    1, FollowUp::kRunAgain, 1, ""},
    {"DialogSaleHttpsLostAnswer",      Path::kDialogSale, Link::kHttps, kUs, Fault::kLostAnswer,    1, FollowUp::kRunAgain, 1, ""},
    {"DialogSaleHttpsKilled",          Path::kDialogSale, Link::kHttps, kUs, Fault::kKill,          1, FollowUp::kRunAgain, 1, ""},
    {"DialogSaleGatewayLostAnswer",    Path::kDialogSale, Link::kHttps, kCa, Fault::kLostAnswer,    1, FollowUp::kRunAgain, 1, ""},
    {"DialogSaleGatewayKilled",        Path::kDialogSale, Link::kHttps, kCa, Fault::kKill,          1, FollowUp::kRunAgain, 1, ""},
    {"DialogSaleModemOtherAnswer",     Path::kDialogSale, Link::kModem, kUs, Fault::kOtherAnswer,   1, FollowUp::kNone,     1, ""},
    {"DialogSaleHttpsOtherAnswer",     Path::kDialogSale, Link::kHttps, kUs, Fault::kOtherAnswer,   1, FollowUp::kNone,     1, ""},
    {"DialogSaleGatewayOtherAnswer",   Path::kDialogSale, Link::kHttps, kCa, Fault::kOtherAnswer,   1, FollowUp::kNone,     1, ""},
    {"RefundModemLostAnswer",          Path::kRefund,     Link::kModem, kUs, Fault::kLostAnswer,    1, FollowUp::kRunAgain, 1, ""},
    {"RefundGatewayLostAnswer",        Path::kRefund,     Link::kHttps, kCa, Fault::kLostAnswer,    1, FollowUp::kRunAgain, 1, ""},
    {"SilentSaleHttpsLostAnswerBatch", Path::kSilentSale, Link::kHttps, kUs, Fault::kLostAnswer,    1, FollowUp::kBatchRun, 1, ""},
    {"SilentSaleHttpsLostAnswerAgain", Path::kSilentSale, Link::kHttps, kUs, Fault::kLostAnswer,    1, FollowUp::kRunAgain, 1, ""},
    {"SilentSaleHttpsLostAnswerDelete",Path::kSilentSale, Link::kHttps, kUs, Fault::kLostAnswer,    1, FollowUp::kDelete,   1, ""},
    {"SilentSaleHttpsOtherAnswer",     Path::kSilentSale, Link::kHttps, kUs, Fault::kOtherAnswer,   1, FollowUp::kBatchRun, 1, ""},
    {"SilentSaleModemCutBatch",        Path::kSilentSale, Link::kModem, kUs, Fault::kCut,           1, FollowUp::kBatchRun, 1, ""},
    {"SilentSaleHttpsKilled",          Path::kSilentSale, Link::kHttps, kUs, Fault::kKill,          1, FollowUp::kBatchRun, 1, ""},
    {"SilentSaleKilledAtItsBox",       Path::kSilentSale, Link::kHttps, kUs, Fault::kKillAtBox,     1, FollowUp::kRunAgainThenBatchRun, 1, ""},
    {"BatchPostHttpsKilledFirst",      Path::kBatchPost,  Link::kHttps, kUs, Fault::kKill,          1, FollowUp::kRunAgain, 1, ""},
    {"BatchPostHttpsKilledThird",      Path::kBatchPost,  Link::kHttps, kUs, Fault::kKill,          3, FollowUp::kRunAgain, 1, ""},
    {"BatchPostHttpsLostAnswer",       Path::kBatchPost,  Link::kHttps, kUs, Fault::kLostAnswer,    2, FollowUp::kRunAgain, 1, ""},
    {"BatchPostGatewayKilled",         Path::kBatchPost,  Link::kHttps, kCa, Fault::kKill,          2, FollowUp::kRunAgain, 1, ""},
    {"BatchPostGatewayLostAnswer",     Path::kBatchPost,  Link::kHttps, kCa, Fault::kLostAnswer,    1, FollowUp::kRunAgain, 1, ""},
    {"BatchPostHttpsOtherAnswer",      Path::kBatchPost,  Link::kHttps, kUs, Fault::kOtherAnswer,   1, FollowUp::kRunAgain, 1, ""},
    {"BatchPostGatewayOtherAnswer",    Path::kBatchPost,  Link::kHttps, kCa, Fault::kOtherAnswer,   1, FollowUp::kRunAgain, 1, ""},
    {"ForcedSaleGatewayKilled",        Path::kForcedSale, Link::kHttps, kCa, Fault::kKill,          1, FollowUp::kRunAgain, 1, ""},
    {"BatchPostHttpsTwoWorkstations",  Path::kBatchPost,  Link::kHttps, kUs, Fault::kNone,          0, FollowUp::kNone,     2, ""},
    {"BatchPostGatewayTwoWorkstations",Path::kBatchPost,  Link::kHttps, kCa, Fault::kNone,          0, FollowUp::kNone,     2, ""},
    {"VoidModemLostAnswer",            Path::kVoid,       Link::kModem, kUs, Fault::kLostAnswer,    2, FollowUp::kNone,     1, ""},
    {"VoidHttpsLostAnswer",            Path::kVoid,       Link::kHttps, kUs, Fault::kLostAnswer,    2, FollowUp::kNone,     1, ""},
    {"VoidHttpsCut",                   Path::kVoid,       Link::kHttps, kUs, Fault::kCut,           2, FollowUp::kRunAgain, 1, ""},
    {"VoidGatewayLostAnswer",          Path::kVoid,       Link::kHttps, kCa, Fault::kLostAnswer,    2, FollowUp::kNone,     1, ""},
    {"DeleteModemVoidLost",            Path::kDelete,     Link::kModem, kUs, Fault::kLostAnswer,    2, FollowUp::kNone,     1, ""},
    {"DeleteHttpsVoidLost",            Path::kDelete,     Link::kHttps, kUs, Fault::kLostAnswer,    2, FollowUp::kNone,     1, ""},
    {"DeleteHttpsVoidCut",             Path::kDelete,     Link::kHttps, kUs, Fault::kCut,           2, FollowUp::kNone,     1, ""},
    {"DeleteGatewayVoidLost",          Path::kDelete,     Link::kHttps, kCa, Fault::kLostAnswer,    2, FollowUp::kNone,     1, ""},
    {"PartialReversalHttpsLost",       Path::kPartial,    Link::kHttps, kUs, Fault::kLostAnswer,    2, FollowUp::kNone,     1, ""},
    {"PartialReversalHttpsKilled",     Path::kPartial,    Link::kHttps, kUs, Fault::kKill,          2, FollowUp::kBatchRun, 1, ""},
    {"SettlementModemCut",             Path::kSettlement, Link::kModem, kUs, Fault::kCut,           1, FollowUp::kCheckWithBank, 1, ""},
    {"SettlementModemKilled",          Path::kSettlement, Link::kModem, kUs, Fault::kKill,          1, FollowUp::kCheckWithBank, 1, ""},
    {"SettlementHttpsLostAnswer",      Path::kSettlement, Link::kHttps, kUs, Fault::kLostAnswer,    1, FollowUp::kCheckWithBank, 1, ""},
    {"SettlementHttpsLostAnswerDelete",Path::kSettlement, Link::kHttps, kUs, Fault::kLostAnswer,    1, FollowUp::kDeleteThenRunAgain, 1, ""},
    {"SettlementHttpsKilled",          Path::kSettlement, Link::kHttps, kUs, Fault::kKill,          1, FollowUp::kCheckWithBank, 1, ""},
    {"SettlementTwoWorkstations",      Path::kSettlement, Link::kHttps, kUs, Fault::kNone,          0, FollowUp::kNone,     2, ""},
    {"CaptureAllLostAnswer",           Path::kCaptureAll, Link::kHttps, kCa, Fault::kLostAnswer,    1, FollowUp::kCheckWithBank, 1, ""},
    {"CaptureAllKilled",               Path::kCaptureAll, Link::kHttps, kCa, Fault::kKill,          1, FollowUp::kCheckWithBank, 1, ""},
    {"CaptureAllTwoWorkstations",      Path::kCaptureAll, Link::kHttps, kCa, Fault::kNone,          0, FollowUp::kNone,     2, ""},
};
// clang-format on

constexpr char kSettleButton[] = "window #3130\nclick 1\n";
constexpr char kBatchButton[] = "window #3180\nclick 1\n";
// A script step that never comes: the windows stay as they are.
constexpr char kNeverWindow[] = "window \"No such window\"\nclick 1\n";

class ExactlyOnceTest : public CardHostFixture, public testing::WithParamInterface<Scenario> {
  protected:
    const Scenario& S() const { return GetParam(); }
    bool Canadian() const { return S().country == Country::Canada; }
    bool OverModem() const { return S().link == Link::kModem; }

    // The fault's keys for the processor peer's script ("" none).
    std::string FaultKeys(bool settlement) const {
        const Scenario& s = S();
        const std::string n = std::to_string(s.step);
        if (s.fault == Fault::kOtherAnswer)
            return Canadian() ? R"("answer_invoice": "INV999")" : R"("answer_sequence": "0999")";
        if (OverModem()) {
            if (settlement) {
                if (s.fault == Fault::kCut) return R"("drop_after_trailer": {"7": 1})";
                if (s.fault == Fault::kKill) return R"("batches": [{"silent_after": 5}])";
                return "";
            }
            std::string keys;
            if (s.fault == Fault::kCut) keys = R"("no_carrier_mid": true)";
            if (s.fault == Fault::kLostAnswer || s.fault == Fault::kKill)
                keys = R"("silent_after_request": true)";
            if (keys.empty() || s.step <= 1) return keys;
            // A later send: each one a call of its own, the calls before it
            // answered as the script says.
            std::string calls = "\"calls\": [";
            for (int call = 1; call < s.step; ++call) calls += "{}, ";
            return calls + "{" + keys + "}]";
        }
        if (s.workstations > 1) {
            // The first workstation's first post is held until the others
            // have run, so that they run while it is in flight.
            const std::string hold = R"("hold_at": 1, "release_file": ")" + Released() + "\"";
            return settlement ? "\"settle_faults\": {" + hold + "}" : hold;
        }
        std::string key;
        if (s.fault == Fault::kCut || s.fault == Fault::kKillAtBox) key = "close_before_at";
        if (s.fault == Fault::kLostAnswer) key = "lose_answer_at";
        if (s.fault == Fault::kKill) key = "hold_at";
        if (key.empty()) return "";
        const std::string keys = "\"" + key + "\": " + n;
        return settlement ? "\"settle_faults\": {" + keys + "}" : keys;
    }
    // The file whose making answers the post held for the workstations.
    std::string Released() const { return scratch_.root + "/released"; }
    static std::string Json(std::vector<std::string> parts) {
        std::string json = "{";
        for (const std::string& part : parts) {
            if (part.empty()) continue;
            if (json.size() > 1) json += ", ";
            json += part;
        }
        return json + "}";
    }

    // The processor peer of the scenario, with the fault or without it.
    void StartPeer(bool withFault) {
        const bool settlement = S().path == Path::kSettlement || S().path == Path::kCaptureAll;
        const std::string fault = withFault ? FaultKeys(settlement) : "";
        const std::string folder = Folder("peer-" + std::to_string(++peers_));
        std::string answer = R"("code": "00", "approval": "123456", "text": "APPROVED")";
        if (S().path == Path::kPartial)
            answer =
                R"("code": "10", "approval": "222222", "text": "PARTIAL", "partial_amount": 750,)"
                R"( "by_code": {"59": {"code": "00", "approval": "", "text": "REVERSED"}})";
        // The gateway closes the two queued sales' batch with their count
        // and net amount.
        if (S().path == Path::kCaptureAll)
            answer += R"(, "capture": {"count": "2", "amount": "41.43"})";
        if (OverModem()) {
            if (modem_)
                for (const std::string& line : modem_->TakeFailures()) refused_.push_back(line);
            modem_.reset();
            UseModem();
            const std::string host = S().path == Path::kSettlement ? R"("host": "settle")" : "";
            modem_ = std::make_unique<testsupport::ModemPeer>(folder, Json({host, answer, fault}));
            ASSERT_TRUE(modem_->Ready());
            ledgers_.push_back(modem_->LedgerPath());
            return;
        }
        const std::string login = Canadian() ? R"("user": "tollis", "password": "gw-secret")" : "";
        processor_ =
            std::make_unique<testsupport::ProcessorPeer>(folder, Json({login, answer, fault}));
        ASSERT_TRUE(processor_->Ready());
        ledgers_.push_back(processor_->LedgerPath());
        if (!Canadian()) UseProcessor(*processor_);
    }

    // The data folder, the country, the peer and what the path needs stored.
    void Prepare() {
        const Scenario& s = S();
        if (s.path == Path::kRefund) {
            vendors_ = std::make_unique<testsupport::RefundVendorPeer>(Folder("vendors"));
            ASSERT_TRUE(vendors_->Ready());
            UseRefundVendors(*vendors_);
        }
        // The paths that make their sale first make it before the send the
        // fault hits (the step counts from it).
        const bool saleFirst =
            s.path == Path::kVoid || s.path == Path::kDelete || s.path == Path::kCaptureAll;
        ASSERT_NO_FATAL_FAILURE(StartPeer(true));
        // The preparation, the scenario's own run and what follows the
        // fault (a run again, the batch run, the operator's check) in one
        // program, but for a kill (`RunScenario`).
        KeepDesk();
        Initialise();
        // The modem's wait for an answer that will not come: one second.
        std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
        const auto at = practice.find("Timer2A=");
        ASSERT_NE(at, std::string::npos);
        practice.replace(at, practice.find('\r', at) - at, "Timer2A=1");
        testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
        Write([&] {
            if (Canadian()) UseCanadianGateway(processor_->Host());
            if (s.path == Path::kSilentSale) AddUs(800, kVisa, 0, true);
            if (s.path == Path::kBatchPost && !Canadian()) AddCard(800, "ANN", "HOLLOWAY");
            if (s.path == Path::kBatchPost && Canadian())
                for (std::uint32_t id : {61u, 62u, 63u}) QueueCanadian(id, 1000 + id);
            if (s.path == Path::kCaptureAll)
                for (std::uint32_t id : {71u, 72u}) QueueCanadian(id, 2000 + id);
            if (s.path == Path::kForcedSale) QueueCanadian(81, 1081, true);
            if (s.path == Path::kSettlement) {
                StoreForSettlement(1, "54", 2500);
                StoreForSettlement(2, "CR", 1000);
                StoreForSettlement(3, "54", 1250);
                before_ = {1, 2, 3};
            }
        });
        if (s.path == Path::kBatchPost && !Canadian()) {
            const std::string info =
                "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
            std::vector<std::vector<std::string>> queue;
            for (int i = 1; i <= 3; ++i)
                queue.push_back({"CreateBatchAuthorization", std::to_string(3000 + i),
                                 std::to_string(1000 + i), info, "ACC7", "59999", "800", "", "0"});
            const HostResult queued = Run("", queue);
            ASSERT_EQ(ResultOf(queued.out, "CreateBatchAuthorization", 3), "1") << queued.err;
        }
        if (saleFirst && s.path == Path::kCaptureAll) {
            const HostResult r = Run(kBatchButton, {{"DoBatchAuthorizations"}});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        } else if (saleFirst) {
            const HostResult r = Run(SaleUser() + "click 1\n", {Sale("700", "2000")});
            ASSERT_EQ(ResultOf(r.out, "DoAuthorization"), "2000") << r.out << r.err;
        }
    }

    static void QueueCanadian(std::uint32_t linked, std::int32_t cents, bool forced = false) {
        testsupport::StoredSale sale = CanadianSale(linked);
        if (forced) sale.Kind(testsupport::SaleKind::kForced).Approval("654321");
        sale.Present('M')
            .Patient("Ann Holloway")
            .Invoice("INV" + std::to_string(linked))
            .Amount(cents)
            .Authorized(false)
            .Merchant(59999)
            .Add();
    }
    static void StoreForSettlement(std::uint32_t linked, const char* code, std::int32_t cents) {
        testsupport::StoredSale::Us(linked)
            .Holder("ANN", "HOLLOWAY")
            .Card(kVisa)
            .Expiry("1229")
            .Patient("Ann Holloway")
            .Code(code)
            .Present('M')
            .Keyed()
            .Approval("123456")
            .UsFields([](tekra::BaseVISANETTRANS_LIB& r) { r.ResponseCode = "00"; })
            .Date(tekra::SYSDATE::Today().Serial())
            .Time(101500)
            .AuthAmount(cents)
            .Authorized()
            .Merchant(59999)
            .Batch(7)
            .Add();
    }

    // The user keys the card (with its CVD for a sale) and submits; what
    // follows is left to the defaults (boxes their default button, an idle
    // dialog closed).
    std::string KeyedCard(bool cvd) const {
        return std::string("window #3001\ntype 3024 \"HOLLOWAY\"\ntype 3027 \"ANN\"\n") +
               "type 3020 \"" + kVisa + "\"\ntype 3029 \"1229\"\n" +
               (cvd ? "type 3033 \"123\"\n" : "") + "type 3030 \"" +
               (Canadian() ? "K1A0B1" : "60601") + "\"\ncheck 3154 0\nclick 3003\n";
    }
    std::string SaleUser() const { return KeyedCard(true); }

    // The scenario's call and the user at it.
    std::vector<std::vector<std::string>> Calls() const {
        const std::string info =
            "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
        switch (S().path) {
            case Path::kDialogSale:
                return {Sale("500", "1250")};
            case Path::kPartial:
                return {Sale("510", "1250")};
            case Path::kRefund:
                return {{"DoRefund", "1500", "HOL01", "59999", "520", "Ann Holloway",
                         kPatientAddress, "", kPracticeAddress, "60601"}};
            case Path::kSilentSale:
                return {{"ProcessSilentAuthorization", "530", "1800", info, "HOL01", "59999", "800",
                         "", "ignored"}};
            case Path::kBatchPost:
            case Path::kForcedSale:
                return {{"DoBatchAuthorizations"}};
            case Path::kVoid:
                return {{"ReverseTransaction", "700", kPatientAddress, kPracticeAddress}};
            case Path::kDelete:
                return {
                    {"DeleteCCTrans", "700", "Ann Holloway", kPatientAddress, kPracticeAddress}};
            case Path::kSettlement:
                return {{"ShowSendingMerchantDialog", "59999"}};
            case Path::kCaptureAll:
                return {{"ShowSendingDialog"}};
        }
        return {};
    }
    // The user of the scenario's call, who answers each box the run shows
    // and each window it leaves open: a step the run never reaches, or a
    // box no step answers, would leave the user waiting (a failure).
    // - a dialog sale or refund whose answer never came says so in a box;
    //   the same call run again (`retry`) is refused in a box;
    // - a partial approval is closed with OK, and its notice answered;
    // - a batch post or settlement that lost its answer says so in a box
    //   over the run's window before its Close can be reached;
    // - a workstation after the first (`workstation`) finds the merchant's
    //   settlement running elsewhere (a box), or the batch's sales in use
    //   there (said in the window).
    std::string User(bool retry = false, int workstation = 0) const {
        const Fault fault = S().fault;
        const std::string box = "window box\nanswer ok\n";
        switch (S().path) {
            case Path::kDialogSale:
                return retry ? box : SaleUser() + box;
            case Path::kPartial:
                return SaleUser() +
                       "click 1\nwindow box \"Partial Authorization Notice\"\nanswer ok\n";
            case Path::kRefund:
                return retry ? box : KeyedCard(false) + box;
            case Path::kBatchPost:
            case Path::kForcedSale:
                if (retry || fault != Fault::kLostAnswer) return kBatchButton;
                return box + kBatchButton;
            case Path::kSettlement:
            case Path::kCaptureAll: {
                // Run again, the operator's check with the bank (its boxes
                // answered before this user) decides what goes.
                // A modem call cut after the trailer is told as well.
                const bool told = !retry && (fault == Fault::kLostAnswer || workstation > 0 ||
                                             (fault == Fault::kCut && OverModem()));
                return (told ? box : "") + kSettleButton;
            }
            default:
                return "";
        }
    }

    // The operator's answers when a settlement batch waits for a check
    // with the bank ("" when none waits): the bank holds it when the
    // processor's ledger has its deposit; else it is sent again as it went.
    std::string BankCheck() {
        bool waits = false;
        Write([&] { waits = !tekra::UnansweredIds(Data(), S().country).empty(); });
        if (!waits) return "";
        for (const LedgerEntry& e : Ledger())
            if (e.kind == "deposit" && e.approved) return "window box\nanswer yes\n";
        return "window box\nanswer no\nwindow box\nanswer yes\n";
    }

    // Each run's user answers every box and window its scenario shows: a
    // step left waiting, or a window no step answers, ends in the scripted
    // user's failure (after its guard wait), and fails the row.
    HostResult Run(const std::string& script, const std::vector<std::vector<std::string>>& calls) {
        HostResult r = CardHostFixture::Run(script, calls);
        ExpectUserKeptUp(r.err);
        return r;
    }
    HostResult Finish(const testsupport::RunningHost& running) {
        HostResult r = CardHostFixture::Finish(running);
        ExpectUserKeptUp(r.err);
        return r;
    }
    void ExpectUserKeptUp(const std::string& err) const {
        const auto at = err.find("failure: ");
        if (at == std::string::npos) return;
        // The boxes the run showed, to match the script to them.
        std::string boxes;
        for (auto box = err.find("box: "); box != std::string::npos;
             box = err.find("box: ", box + 1))
            boxes += "\n  " + err.substr(box, err.find('\n', box) - box);
        ADD_FAILURE() << "the scripted user and the program parted: "
                      << err.substr(at, err.find('\n', at) - at) << boxes;
    }

    // How many requests the processor has taken so far (all its ledgers).
    std::size_t Taken() const {
        std::size_t taken = 0;
        for (const std::string& path : ledgers_) taken += ReadLedger(path).size();
        return taken;
    }
    // The program is killed while the processor holds its answer (or, at a
    // box, while the box is open).
    void RunKilled() {
        const std::size_t before = Taken();
        // The user goes as far as the send the fault holds, then waits; a
        // partial approval's notice is answered: the kill comes with its
        // reversal out.
        const bool dialog = S().path == Path::kDialogSale || S().path == Path::kRefund ||
                            S().path == Path::kPartial;
        const std::string user = S().path == Path::kPartial ? User()
                                 : dialog                   ? KeyedCard(S().path != Path::kRefund)
                                                            : std::string();
        const testsupport::RunningHost host = Start(user + kNeverWindow, Calls());
        if (S().fault == Fault::kKillAtBox) {
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                return testsupport::ReadFileBytes(host.errPath).find("box: ") != std::string::npos;
            }));
        } else if (S().path == Path::kSettlement && OverModem()) {
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                for (const std::string& line : modem_->Transcript())
                    if (line.find(R"("kind": "T")") != std::string::npos) return true;
                return false;
            }));
        } else {
            // The step counts the authorization posts from the scenario's
            // start, or the settlement posts from this run's.
            const bool settlement = S().path == Path::kSettlement || S().path == Path::kCaptureAll;
            const std::size_t step = static_cast<std::size_t>(S().step);
            const std::size_t want = settlement ? before + step : step;
            EXPECT_TRUE(testsupport::WaitUntil([&] { return Taken() >= want; }));
        }
        ::kill(host.pid, SIGKILL);
        Finish(host);
    }

    void RunScenario() {
        const Scenario& s = S();
        const bool killed = s.fault == Fault::kKill || s.fault == Fault::kKillAtBox;
        if (killed) {
            RunKilled();
        } else if (s.workstations > 1) {
            // The others (the front desk's program, open since the
            // preparation) run while the first workstation's post is out.
            const std::size_t before = Taken();
            const testsupport::RunningHost first = StartBeside(User(), Calls());
            EXPECT_TRUE(testsupport::WaitUntil([&] { return Taken() > before; }));
            for (int i = 1; i < s.workstations; ++i) {
                const HostResult r = Run(User(false, i), Calls());
                EXPECT_EQ(r.exitCode, 0) << r.err;
                NoteHostsWord(r.out);
            }
            testsupport::WriteFileBytes(Released(), "");
            const HostResult r = Finish(first);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            NoteHostsWord(r.out);
        } else {
            const HostResult r = Run(User(), Calls());
            EXPECT_EQ(r.exitCode, 0) << r.err;
            NoteHostsWord(r.out);
        }
        // After a kill, what follows is a program started anew that finds
        // what the killed one left on disk (its later runs go to it); after
        // another fault, the front desk's program goes on with it, as the
        // practice's program that met the fault does.
        if (killed) {
            EndDesk();
            KeepDesk();
        }
        if (OverModem()) {
            ASSERT_NO_FATAL_FAILURE(StartPeer(false));
        }
        switch (s.followUp) {
            case FollowUp::kNone:
                break;
            case FollowUp::kRunAgain:
                NoteHostsWord(Run(User(true), Calls()).out);
                break;
            case FollowUp::kBatchRun:
                // A partial approval's reversal that went out unanswered is
                // shown in a box as the run opens.
                Run(std::string(s.path == Path::kPartial ? "window box\nanswer ok\n" : "") +
                        kBatchButton,
                    {{"DoBatchAuthorizations"}});
                break;
            case FollowUp::kRunAgainThenBatchRun:
                NoteHostsWord(Run(User(true), Calls()).out);
                Run(kBatchButton, {{"DoBatchAuthorizations"}});
                break;
            case FollowUp::kDelete:
            case FollowUp::kDeleteThenRunAgain:
                NoteHostsWord(Run("", {{"DeleteCCTrans", std::to_string(Target()), "Ann Holloway",
                                        kPatientAddress, kPracticeAddress}})
                                  .out);
                if (s.followUp == FollowUp::kDeleteThenRunAgain)
                    Run(BankCheck() + User(true), Calls());
                break;
            case FollowUp::kCheckWithBank:
                Run(BankCheck() + User(true), Calls());
                break;
        }
        EndDesk();
    }
    // What the host was told of a sale or refund it asked for by its linked
    // id: 0 (nothing charged, or for a delete: gone) is kept as its word.
    void NoteHostsWord(const std::string& out) {
        for (const char* name : {"DoAuthorization", "DoRefund", "ProcessSilentAuthorization"}) {
            const std::string result = ResultOf(out, name);
            if (result.empty()) continue;
            const std::vector<std::vector<std::string>> calls = Calls();
            const std::string linked = name == std::string("DoRefund") ? calls[0][4] : calls[0][1];
            toldNothing_[static_cast<std::uint32_t>(std::stoul(linked))] = result == "0";
        }
        if (ResultOf(out, "DeleteCCTrans") == "1") toldNothing_[Target()] = true;
    }
    // The linked id of the transaction a follow-up names.
    std::uint32_t Target() const {
        switch (S().path) {
            case Path::kSilentSale:
                return 530;
            case Path::kSettlement:
                return 1;
            case Path::kVoid:
            case Path::kDelete:
                return 700;
            default:
                return 500;
        }
    }

    // The processor's ledgers as one, each request's count across them.
    std::vector<LedgerEntry> Ledger() const { return ReadLedgers(ledgers_); }
    std::vector<BookRecord> Books() {
        std::vector<BookRecord> books;
        Write([&] { books = ReadBooks(Data()); });
        return books;
    }

    std::unique_ptr<testsupport::RefundVendorPeer> vendors_;
    std::unique_ptr<testsupport::ModemPeer> modem_;
    std::unique_ptr<testsupport::ProcessorPeer> processor_;
    std::vector<std::string> ledgers_;
    std::vector<std::string> refused_;  // failures noted by the peers gone already
    std::set<std::uint32_t> before_;
    std::map<std::uint32_t, bool> toldNothing_;  // linked id -> the host was last told 0
    int peers_ = 0;
};

TEST_P(ExactlyOnceTest, TheBooksHoldWhatTheProcessorHolds) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(RunScenario());
    const std::vector<LedgerEntry> ledger = Ledger();
    const std::vector<BookRecord> books = Books();
    std::vector<std::string> breaches = Breaches(ledger, books, false, before_);
    // The host was told nothing was charged, and the processor holds it.
    for (const BookRecord& r : books)
        if (toldNothing_[r.linked] && r.state != "voided" && r.state != "queued")
            breaches.push_back("the host was told 0 for " + Describe(r));
    // What the processor refused (a batch it had accepted, sent again).
    std::vector<std::string> refused = refused_;
    for (testsupport::CheckedPeer* peer : {static_cast<testsupport::CheckedPeer*>(processor_.get()),
                                           static_cast<testsupport::CheckedPeer*>(modem_.get())})
        if (peer != nullptr)
            for (const std::string& line : peer->TakeFailures()) refused.push_back(line);
    for (const std::string& line : refused)
        breaches.push_back("the processor refused: " + line.substr(0, 300));
    // An answer naming another request was logged and stored nothing.
    if (S().fault == Fault::kOtherAnswer) {
        EXPECT_NE(Log().find("***** The answer names "), std::string::npos);
    }
    std::string found;
    for (const std::string& breach : breaches) found += "\n  " + breach;
    std::string seen = "\nledger:";
    for (const LedgerEntry& e : ledger) seen += "\n  " + Describe(e);
    seen += "\nbooks:";
    for (const BookRecord& r : books) seen += "\n  " + Describe(r);
    if (*S().pendingMend != '\0' && !breaches.empty())
        GTEST_SKIP() << "pending mend: " << S().pendingMend << found;
    EXPECT_TRUE(breaches.empty()) << found << seen;
    // The processor heard something in every scenario but a refused
    // connection.
    if (S().fault != Fault::kKillAtBox) EXPECT_FALSE(ledger.empty()) << seen;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ExactlyOnceTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace frametest
