#include "QN_TEKRA/payments/BatchAuthorization.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/TimeOfDay.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/payments/AnswerMatch.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/ResponseInterpretation.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"

namespace tekra {
namespace {

constexpr char kFieldSeparator = 0x1C;
constexpr const char kLockLine[] = "Cannot lock VisaNet file LinkedTrans- %u\n";
constexpr const char kHeldElsewhereLine[] =
    "\tBatch Authorization: LinkedTrans- %u is held by another workstation, left for it\n";
constexpr const char kWaitingLine[] =
    "***** Batch Authorization: LinkedTrans- %u was sent and no answer was stored: waiting for "
    "a check *****\n";

// What a request keeps of its record.
constexpr int kRecordPosition = 0;
constexpr int kRecordLinkedId = 1;

// "MM/DD/YYYY at h:mma" of now, as the run's first and last lines show it.
std::string NowStamp() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    char date[40];  // room for any int in each field
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", now.tm_mon + 1, now.tm_mday,
                  now.tm_year + 1900);
    return std::string(date) + " at " + Time::Now().Format(0).ToStd();
}

std::string Money(const DollarVar& amount) {
    return amount.FormatMoney(1).ToStd();
}

// A date of the answer's "MMDDYY" text; no date when it is not one.
void SetAnswerDate(DateVar& date, const std::string& text) {
    if (text.size() != 6 || text.find_first_not_of("0123456789") != std::string::npos) {
        date.SetSerial(0);
        return;
    }
    const unsigned month = static_cast<unsigned>(std::stoi(text.substr(0, 2)));
    const unsigned day = static_cast<unsigned>(std::stoi(text.substr(2, 2)));
    const unsigned year = 2000u + static_cast<unsigned>(std::stoi(text.substr(4, 2)));
    date.SetSerial(SYSDATE::FromParts(day, month, year));
}

// Digits and blanks only.
bool SequenceDigits(const std::string& text) {
    return text.find_first_not_of("0123456789 ") == std::string::npos;
}

// The gateway address and credentials of each queued request's merchant:
// a post of the run (one a request over HTTPS or to the Canadian gateway)
// goes out with those of the merchant its record names (between requests,
// those of the run's own merchant). Installed as the links' provider for
// the run (unless a provider is installed already); one batch dialog runs at
// a time.
struct RequestLinks {
    std::map<const CBatchRequestMessage*, HostLinkSettings> byRequest;
    HostLinkSettings between;
    bool installed = false;
};

RequestLinks& TheRequestLinks() {
    static RequestLinks links;
    return links;
}

void RememberLinks(const CBatchRequestMessage* request, const MerchantContext& merchant) {
    TheRequestLinks().byRequest[request] = merchant.link;
}

void InstallLinksFor(const CCreditCardBatchAuthorization* batch, const HostLinkSettings& between) {
    RequestLinks& links = TheRequestLinks();
    if (links.installed || HostLinkSettingsProviderInstalled()) return;
    links.installed = true;
    links.between = between;
    SetHostLinkSettingsProvider([batch] {
        const RequestLinks& all = TheRequestLinks();
        const auto at = batch->CurrentRequest != nullptr ? all.byRequest.find(batch->CurrentRequest)
                                                         : all.byRequest.end();
        return at != all.byRequest.end() ? at->second : all.between;
    });
}

void RemoveLinks() {
    RequestLinks& links = TheRequestLinks();
    if (links.installed) SetHostLinkSettingsProvider(nullptr);
    links.installed = false;
    links.byRequest.clear();
}

// The positions of the queued records in index order (the queue ends at
// the first authorized record).
template <class Record>
std::vector<std::int32_t> QueuedPositions(Record& r) {
    std::vector<std::int32_t> positions;
    const IndexDefinition* index = AuthorizationQueueIndex(*r.File());
    if (index == nullptr) return positions;
    r.Reset();
    for (std::int32_t at = r.FindFirst(*index, nullptr, nullptr); at > 0;
         at = r.FindNext(*index, false, nullptr, nullptr)) {
        if (r.bAuthorized.Value()) break;
        positions.push_back(at);
    }
    return positions;
}

// ---- the approval journal ----------------------------------------------------
//
// What a run knows of a record that the record does not show yet is kept in
// "CCAuthorized.jnl" in the data folder, one line a record, its fields
// separated by one blank:
//
// | field     | content                                                     |
// |-----------|-------------------------------------------------------------|
// | kind      | 'K' an approval kept to be stored (its record could not be  |
// |           | written); 'P' posted: the request went out, no answer is    |
// |           | stored yet                                                  |
// | mode      | 0 VisaNet records, 1 gateway records                        |
// | linked id | the record's `LinkedTransId`                                |
// | cents     | the record's authorized amount in cents                     |
// | invoice   | the record's invoice number, hexadecimal text of its bytes  |
// |           | ("-" when it has none)                                      |
// | batch     | the record's batch number                                   |
// | fields    | 'K' only: "name=value" pairs of the approval's fields (the  |
// |           | value as hexadecimal text of its bytes; no card data)       |
//
// A line in the earlier form of this journal ("mode linked name=hex ...",
// an approval kept without its record's values) binds by its linked id
// alone and counts as a 'P' line: its sale waits for a check.
//
// A line speaks only for the record it names as it stands: nothing is
// stored on the word of a line whose amount, invoice or batch differs from
// its record. Such a line still says that its sale went out (for the line's
// figures), so that sale waits for a check as a 'P' line's does (logged); a
// line that does not read names nothing and is ignored (logged). A 'K'
// line that matches its record is stored before the next run queues
// anything, and its record is never sent again. A 'P' line is written (flushed) before its request
// goes out and removed once the answer is stored; while it stands its record is sent by no run: it
// waits for a check (the log and the pending list say so) until the record is authorized (by hand,
// from the processor's answer) or the operator releases it to be sent again.

constexpr const char* kApprovalJournal = kOutboxJournal;
using ApprovalFields = std::map<std::string, std::string>;

std::string CharText(char c) {
    return c == '\0' ? std::string() : std::string(1, c);
}
char FirstOf(const std::string& text) {
    return text.empty() ? '\0' : text[0];
}

const StringVar& InvoiceOf(const BaseVISANETTRANS_LIB& r) {
    return r.strInvoiceId;
}
const StringVar& InvoiceOf(const BaseGLOBALTRANS_LIB& r) {
    return r.InvoiceId;
}

ApprovalFields ApprovalOf(const BaseVISANETTRANS_LIB& r) {
    return {{"ACI", CharText(r.ReturnedACI.Value())},
            {"RC", r.ResponseCode.GetText()},
            {"AVS", CharText(r.AVSResultCode.Value())},
            {"ASC", CharText(r.AuthSourceCode.Value())},
            {"DATE", std::to_string(r.Date.Serial())},
            {"TIME", std::to_string(r.Time.Value())},
            {"ID", r.Identifier.GetText()},
            {"VAL", r.ValidationCode.GetText()},
            {"AUTH", r.AuthCode.GetText()},
            {"REF", r.strRefNumber.GetText()},
            {"CPC", r.strCardProductCode.GetText()},
            {"SQI", r.strSpendQualID.GetText()},
            {"SEQ", r.SequenceNo.Status() == 0 ? std::to_string(r.SequenceNo.Value()) : ""},
            {"TEXT", r.strResponseText.GetText()}};
}

void ApplyApproval(BaseVISANETTRANS_LIB& r, const ApprovalFields& f) {
    auto at = [&](const char* name) {
        const auto found = f.find(name);
        return found == f.end() ? std::string() : found->second;
    };
    r.ReturnedACI.SetValue(FirstOf(at("ACI")));
    r.ResponseCode = at("RC").c_str();
    r.AVSResultCode.SetValue(FirstOf(at("AVS")));
    r.AuthSourceCode.SetValue(FirstOf(at("ASC")));
    r.Date.SetSerial(static_cast<std::uint16_t>(std::strtoul(at("DATE").c_str(), nullptr, 10)));
    r.Time.SetValue(static_cast<std::uint32_t>(std::strtoul(at("TIME").c_str(), nullptr, 10)));
    r.Identifier = at("ID").c_str();
    r.ValidationCode = at("VAL").c_str();
    r.AuthCode = at("AUTH").c_str();
    r.strRefNumber = at("REF").c_str();
    r.strCardProductCode = at("CPC").c_str();
    r.strSpendQualID = at("SQI").c_str();
    r.strResponseText = at("TEXT").c_str();
    const std::string sequence = at("SEQ");
    r.SequenceNo.SetValue(static_cast<std::uint16_t>(std::strtoul(sequence.c_str(), nullptr, 10)));
    r.SequenceNo.SetStatus(sequence.empty() ? 1 : 0);
    r.bAuthorized.SetValue(true);
}

ApprovalFields ApprovalOf(const BaseGLOBALTRANS_LIB& r) {
    return {{"PNREF", std::to_string(r.PNRef.Value())},
            {"RESULT", std::to_string(r.Result.Value())},
            {"AVS", CharText(r.AVSResp.Value())},
            {"VAL", r.ValCode.GetText()},
            {"AUTH", r.ApprovalCode.GetText()},
            {"TRANS", r.TransactionId.GetText()},
            {"TEXT", r.ResultText.GetText()}};
}

void ApplyApproval(BaseGLOBALTRANS_LIB& r, const ApprovalFields& f) {
    auto at = [&](const char* name) {
        const auto found = f.find(name);
        return found == f.end() ? std::string() : found->second;
    };
    r.PNRef.SetValue(static_cast<std::int32_t>(std::strtol(at("PNREF").c_str(), nullptr, 10)));
    r.Result.SetValue(static_cast<std::int32_t>(std::strtol(at("RESULT").c_str(), nullptr, 10)));
    r.AVSResp.SetValue(FirstOf(at("AVS")));
    r.ValCode = at("VAL").c_str();
    r.ApprovalCode = at("AUTH").c_str();
    r.TransactionId = at("TRANS").c_str();
    r.ResultText = at("TEXT").c_str();
    r.bAuthorized.SetValue(true);
}

// One line of the journal (see the table above).
struct JournalLine {
    char kind = 'K';
    int mode = -1;
    std::uint32_t linked = 0;
    std::int32_t cents = 0;
    std::string invoice;
    unsigned batch = 0;
    ApprovalFields fields;
    // An approval kept in the earlier form ("mode linked name=hex ...",
    // without its record's amount, invoice and batch): it cannot be bound to
    // its record, so it is stored by nobody; dropping it would leave its sale
    // queued for a run to charge again. It counts as a post waiting for a
    // check, bound by its linked id alone.
    bool earlierForm = false;
    // The outbox's entry of a sale or refund sent outside this run:
    // it counts as a post waiting for a check, bound by its linked id alone
    // (its record may come after it, or never), and it stays when its record
    // is gone.
    bool outbox = false;
};

// The line of `kind` for `r` as it stands; a 'K' line carries its approval.
template <class Record>
JournalLine LineFor(char kind, int mode, const Record& r) {
    JournalLine line{kind,
                     mode,
                     r.LinkedTransId.Value(),
                     AuthorizedAmountOf(r).Cents(),
                     InvoiceOf(r).GetText(),
                     r.wBatchNum.Value(),
                     {}};
    if (kind == 'K') line.fields = ApprovalOf(r);
    return line;
}

std::string TextOf(const JournalLine& line) {
    std::string text =
        FormatText("%c %d %u %d %s %u", line.kind, line.mode, static_cast<unsigned>(line.linked),
                   static_cast<int>(line.cents),
                   line.invoice.empty() ? "-" : HexText(line.invoice).c_str(), line.batch);
    for (const auto& [name, value] : line.fields) text += " " + name + "=" + HexText(value);
    return text;
}

// The approval fields "name=hex ..." that follow a line's own fields.
bool ReadFields(std::istringstream& in, ApprovalFields& fields) {
    for (std::string pair; in >> pair;) {
        const auto equals = pair.find('=');
        if (equals == std::string::npos ||
            !TextFromHex(pair.substr(equals + 1), &fields[pair.substr(0, equals)]))
            return false;
    }
    return true;
}

bool ReadEarlierLine(const std::string& text, JournalLine& line) {
    std::istringstream in(text);
    long mode = -1, linked = 0;
    if (!(in >> mode >> linked) || (mode != 0 && mode != 1) || linked <= 0 || linked > 0xFFFFFFFFL)
        return false;
    ApprovalFields fields;
    if (!ReadFields(in, fields) || fields.empty()) return false;
    line = JournalLine{};
    line.kind = 'P';
    line.mode = static_cast<int>(mode);
    line.linked = static_cast<std::uint32_t>(linked);
    line.earlierForm = true;
    return true;
}

// True for a line of the outbox's own ('O', and 'C' a refund of a charge
// stored).
bool OutboxOwnLine(const std::string& text) {
    return text.size() > 1 && (text[0] == 'O' || text[0] == 'C') && text[1] == ' ';
}

bool ReadLine(const std::string& text, JournalLine& line) {
    if (!text.empty() && (text[0] == '0' || text[0] == '1')) return ReadEarlierLine(text, line);
    if (OutboxOwnLine(text)) {
        OutboxEntry entry;
        if (!ReadOutboxLine(text, entry) || !OutboxHoldsRecord(entry.request)) return false;
        line = JournalLine{};
        line.kind = 'P';
        line.mode = ModeOf(entry.country);
        line.linked = entry.linkedId;
        line.cents = static_cast<std::int32_t>(entry.cents);
        line.invoice = entry.invoice;
        line.batch = entry.batch;
        line.outbox = true;
        return true;
    }
    std::istringstream in(text);
    std::string kind, invoice;
    long mode = -1, linked = 0, cents = 0, batch = -1;
    if (!(in >> kind >> mode >> linked >> cents >> invoice >> batch)) return false;
    if ((kind != "K" && kind != "P") || (mode != 0 && mode != 1) || linked <= 0 ||
        linked > 0xFFFFFFFFL || batch < 0 || batch > 0xFFFF || cents < INT32_MIN ||
        cents > INT32_MAX)
        return false;
    line = JournalLine{kind[0],
                       static_cast<int>(mode),
                       static_cast<std::uint32_t>(linked),
                       static_cast<std::int32_t>(cents),
                       {},
                       static_cast<unsigned>(batch),
                       {}};
    if (invoice != "-" && !TextFromHex(invoice, &line.invoice)) return false;
    if (!ReadFields(in, line.fields)) return false;
    return line.kind == 'K' || line.fields.empty();
}

// True when `line` speaks for `r` as it stands.
template <class Record>
bool Binds(const JournalLine& line, const Record& r) {
    if (line.earlierForm || line.outbox) return line.linked == r.LinkedTransId.Value();
    return line.linked == r.LinkedTransId.Value() && line.cents == AuthorizedAmountOf(r).Cents() &&
           line.invoice == InvoiceOf(r).GetText() && line.batch == r.wBatchNum.Value();
}

void LogUnbound(std::uint32_t linked) {
    WriteVitalLog(
        FormatText("***** %s line for LinkedTrans- %u does not match its record: nothing "
                   "is stored on its word, its sale waits for a check *****\n",
                   kApprovalJournal, static_cast<unsigned>(linked)));
}

// Removes the lines of `mode` and `linked` of the kinds in `kinds`, then adds
// `added` (when not empty), in one change; false when the journal cannot be
// written (logged).
bool ChangeLinesOf(const std::string& dataPath, int mode, std::uint32_t linked,
                   const std::string& kinds, const std::string& added) {
    return ChangeJournalLines(dataPath, kApprovalJournal, [&](std::vector<std::string>& lines) {
        std::vector<std::string> left;
        for (const std::string& text : lines) {
            JournalLine line;
            if (ReadLine(text, line) && line.mode == mode && line.linked == linked &&
                kinds.find(line.kind) != std::string::npos)
                continue;
            left.push_back(text);
        }
        if (!added.empty()) left.push_back(added);
        const bool changed = left.size() != lines.size() || !added.empty();
        lines = std::move(left);
        return changed;
    });
}

// What the journal says of the records of `mode`, each line checked against
// its record: `visit(line, record)` for each line (found by linked id,
// without a lock; `stale` when the record is gone). A line that does not
// bind to its record is visited as a post 'P' without fields (logged): its
// sale waits for a check. Lines that do not read are logged and skipped.
template <class Visit>
void ForEachBoundLine(const std::string& dataPath, int mode, Visit&& visit) {
    for (const std::string& text : ReadJournalLines(dataPath, kApprovalJournal)) {
        JournalLine line;
        if (!ReadLine(text, line)) {
            if (OutboxOwnLine(text)) continue;  // a request that holds no record
            WriteVitalLog(std::string("***** ") + kApprovalJournal +
                          " line that does not read ignored *****\n");
            continue;
        }
        if (line.mode != mode) continue;
        CountryRecord(mode).Visit([&](auto& r) {
            const IndexDefinition* index = IndexNamed(*r.File(), kLinkedTransIdIndex);
            if (index == nullptr || r.FindByValues(*index, true, {line.linked}) <= 0) {
                visit(line, text, r, true);
                return;
            }
            if (!Binds(line, r)) {
                LogUnbound(line.linked);
                JournalLine post = line;
                post.kind = 'P';
                post.fields.clear();
                visit(post, text, r, false);
                return;
            }
            visit(line, text, r, false);
        });
    }
}

// True when the journal holds a line that names `r`: a post with no answer
// stored, an approval kept since the queue was read (the next run stores
// it), or a line that does not match it (its sale waits for a check).
template <class Record>
bool MarkedPosted(const std::string& dataPath, int mode, const Record& r) {
    for (const std::string& text : ReadJournalLines(dataPath, kApprovalJournal)) {
        JournalLine line;
        if (ReadLine(text, line) && line.mode == mode && line.linked == r.LinkedTransId.Value()) {
            if (line.kind == 'K' && Binds(line, r)) return true;  // stored by the next run
            if (!Binds(line, r)) LogUnbound(line.linked);
            WriteVitalLog(FormatText(kWaitingLine, static_cast<unsigned>(line.linked)));
            return true;
        }
    }
    return false;
}

// Stores the kept approvals of `mode` whose records can be locked now and
// drops the lines that are done (stored, or their record authorized, settled
// or gone); the linked ids that stay out of the run: approvals still kept
// and posts waiting for a check (logged).
std::set<std::uint32_t> StoreKeptApprovals(const std::string& dataPath, int mode) {
    std::set<std::string> done;
    std::set<std::uint32_t> out;
    ForEachBoundLine(
        dataPath, mode, [&](const JournalLine& line, const std::string& text, auto& r, bool gone) {
            if (gone && line.outbox) return;  // its record may come yet, or never
            if (gone || r.bAuthorized.Value() || !SettledDateOf(r).IsEmpty()) {
                done.insert(text);
                return;
            }
            if (line.kind == 'P') {
                WriteVitalLog(FormatText(kWaitingLine, static_cast<unsigned>(line.linked)));
                out.insert(line.linked);
                return;
            }
            r.SetQuiet(1);
            bool stored = false;
            if (r.LockRecord()) {
                if (r.Reread() == 0 && Binds(line, r) && !r.bAuthorized.Value()) {
                    ApplyApproval(r, line.fields);
                    stored = r.Update() == 1;
                }
                r.UnlockRecord();
            }
            if (stored)
                done.insert(text);
            else
                out.insert(line.linked);
        });
    if (!done.empty()) {
        ChangeJournalLines(dataPath, kApprovalJournal, [&](std::vector<std::string>& lines) {
            std::vector<std::string> left;
            for (const std::string& line : lines)
                if (done.count(line) == 0) left.push_back(line);
            const bool changed = left.size() != lines.size();
            lines = std::move(left);
            return changed;
        });
    }
    return out;
}

}  // namespace

std::set<std::uint32_t> SentWithoutAnswer(const std::string& dataPath, Country country) {
    std::set<std::uint32_t> ids;
    ForEachBoundLine(
        dataPath, ModeOf(country),
        [&](const JournalLine& line, const std::string&, auto& r, bool gone) {
            if (line.kind == 'P' && !gone && !r.bAuthorized.Value() && SettledDateOf(r).IsEmpty())
                ids.insert(line.linked);
        });
    return ids;
}

bool MarkPostOutside(const std::string& dataPath, const BaseVISANETTRANS_LIB& record) {
    return ChangeLinesOf(dataPath, 0, record.LinkedTransId.Value(), "P",
                         TextOf(LineFor('P', 0, record)));
}

bool MarkPostOutside(const std::string& dataPath, const BaseGLOBALTRANS_LIB& record) {
    return ChangeLinesOf(dataPath, 1, record.LinkedTransId.Value(), "P",
                         TextOf(LineFor('P', 1, record)));
}

void PostAnswered(const std::string& dataPath, Country country, std::uint32_t linkedId) {
    ChangeLinesOf(dataPath, ModeOf(country), linkedId, "P", "");
}

bool ReleaseSentWithoutAnswer(const std::string& dataPath, Country country,
                              std::uint32_t linkedId) {
    WriteVitalLog(
        FormatText("***** LinkedTrans- %u: released by the operator to be sent again *****\n",
                   static_cast<unsigned>(linkedId)));
    return ChangeLinesOf(dataPath, ModeOf(country), linkedId, "P", "");
}

BatchAuthorizationRun::BatchAuthorizationRun()
    : BatchAuthorizationRun(MerchantContext(), LibraryBoxes()) {}

BatchAuthorizationRun::BatchAuthorizationRun(MerchantContext merchant, RunNotices& notices)
    : LoadMerchant(MerchantLoaderTelling(notices)),
      merchant_(std::move(merchant)),
      notices_(&notices) {}

MerchantContext* BatchAuthorizationRun::MerchantOf(std::uint32_t merchantId) {
    const auto known = merchants_.find(merchantId);
    if (known != merchants_.end()) return &known->second;
    const auto id = static_cast<std::int32_t>(merchantId);
    MerchantContext context;
    if (merchant_.merchantId == id && id != 0)
        context = merchant_;
    else if (!LoadMerchant || !LoadMerchant(id, context))
        return nullptr;
    return &merchants_.emplace(merchantId, std::move(context)).first->second;
}

BatchQueueResult BatchAuthorizationRun::Queue() {
    heldElsewhere_ = 0;
    problem_.clear();
    merchants_.clear();
    // The journal decides what was posted or approved already: a run that
    // cannot read it sends nothing.
    std::vector<std::string> lines;
    if (Mode && !ReadJournalLines(DataFolderOf(merchant_), kApprovalJournal, &lines, &problem_))
        return BatchQueueResult::kJournalUnusable;
    // Lines it could not trust were found and held: the user is told.
    if (!problem_.empty()) {
        notices_->Notice(problem_, std::string(), NoticeIcon::Warning);
        problem_.clear();
    }
    // What earlier runs owe first: a partial approval left unreversed.
    ReverseOwed();
    const BatchQueueResult result =
        !Mode ? BatchQueueResult::kNotSent : (*Mode == Country::Us ? QueueUs() : QueueCanadian());
    if (result != BatchQueueResult::kQueued) ReleaseRecords();
    return result;
}

void BatchAuthorizationRun::Post() {
    if (!Batch) return;
    MoneyGate::StartBatch(
        *Batch,
        [this](const CBatchRequestMessage& request) {
            return GateOf(request.Values[kRecordPosition]);
        },
        [this](const CBatchRequestMessage& request) { return MarkPosted(request); });
}

bool BatchAuthorizationRun::AnswersPost(std::int32_t position, const RequestNames& asked,
                                        const RequestNames& answer, std::uint32_t linked) {
    const std::string what =
        FormatText("the batch post of LinkedTrans- %u", static_cast<unsigned>(linked));
    MoneyGate* gate = GateOf(position);
    return gate != nullptr ? gate->Matches(asked, answer, what) : AnswerIsFor(asked, answer, what);
}

MoneyGate* BatchAuthorizationRun::GateOf(std::int32_t position) const {
    const auto gate = gates_.find(position);
    return gate == gates_.end() ? nullptr : gate->second.get();
}

void BatchAuthorizationRun::InstallRequestLinks() {
    InstallLinksFor(Batch.get(), merchant_.link);
}

void BatchAuthorizationRun::RemoveRequestLinks() {
    RemoveLinks();
}

void BatchAuthorizationRun::DeleteRequestsAndAnswers() {
    ReleaseRecords();
    marked_.clear();
    if (!Batch) return;
    Batch->RequestList.RemoveAll();
    Batch->ResponseList.RemoveAll();
    Batch->CurrentRequest = nullptr;
    Batch->CurrentResponse = nullptr;
}

void BatchAuthorizationRun::Status(const std::string& text) {
    if (OnStatus) OnStatus(text);
}

void BatchAuthorizationRun::Notice(const std::string& text) {
    if (OnNotice) OnNotice(text);
}

template <class Record>
bool BatchAuthorizationRun::Claim(Record& r, std::int32_t position) {
    const auto id = static_cast<unsigned>(r.LinkedTransId.Value());
    r.SetQuiet(1);
    if (r.LockRecord() == 0) {
        WriteVitalLog(FormatText(kHeldElsewhereLine, id));
        ++heldElsewhere_;
        return false;
    }
    // Read again under the lock: another workstation may have sent it since
    // the queue was read (authorized, or posted with no answer stored). The
    // request's gate holds the record as the run does and asks the table
    // under the lock (a refusal is logged).
    auto gate = std::make_unique<MoneyGate>(merchant_, *Mode, quiet_);
    if (r.Reread() != 0 || r.bAuthorized.Value() || !SettledDateOf(r).IsEmpty() ||
        MarkedPosted(DataFolderOf(merchant_), RunMode(), r) ||
        !gate->Hold(r, r.LinkedTransId.Value()) ||
        !gate->Ask(MoneyOperation::BatchPost, r.LinkedTransId.Value()).allowed) {
        r.UnlockRecord();
        return false;
    }
    held_.insert(position);
    gates_[position] = std::move(gate);
    // The line written before its request goes out.
    lines_[position] = TextOf(LineFor('P', RunMode(), r));
    return true;
}

// A sequence number stored, or the record given back (logged): a request
// whose record cannot be written is not sent.
template <class Record>
bool BatchAuthorizationRun::StoreSequence(Record& r, std::int32_t position, int sequence) {
    r.SequenceNo.SetValue(static_cast<std::uint16_t>(sequence));
    if (r.Update() == 1) {
        lines_[position] = TextOf(LineFor('P', RunMode(), r));
        return true;
    }
    WriteVitalLog(FormatText(kLockLine, r.LinkedTransId.Value()));
    Release(position);
    return false;
}

void BatchAuthorizationRun::Release(std::int32_t position) {
    if (held_.erase(position) == 0) return;
    lines_.erase(position);
    gates_.erase(position);
    CountryRecord(RunMode()).Visit([&](auto& r) {
        r.SetPosition(position);
        r.UnlockRecord();
    });
}

void BatchAuthorizationRun::ReleaseRecords() {
    const std::set<std::int32_t> held = held_;
    for (std::int32_t position : held) Release(position);
}

bool BatchAuthorizationRun::MarkPosted(const CBatchRequestMessage& request) {
    const std::int32_t position = request.Values[kRecordPosition];
    const auto line = lines_.find(position);
    if (held_.count(position) == 0 || line == lines_.end()) {
        WriteVitalLog(
            FormatText("***** Batch request for LinkedTrans- %u not sent: its record is "
                       "not held by this run *****\n",
                       static_cast<unsigned>(request.Values[kRecordLinkedId])));
        return false;
    }
    if (marked_.count(position) != 0) return true;  // a repeat of the same request
    const auto linked = static_cast<std::uint32_t>(request.Values[kRecordLinkedId]);
    if (!ChangeLinesOf(DataFolderOf(merchant_), RunMode(), linked, "P", line->second)) return false;
    marked_.insert(position);
    return true;
}

void BatchAuthorizationRun::Answered(std::int32_t position, std::uint32_t linked,
                                     const std::string& kept) {
    if (marked_.erase(position) != 0 || !kept.empty())
        ChangeLinesOf(DataFolderOf(merchant_), RunMode(), linked, "P", kept);
}

BatchQueueResult BatchAuthorizationRun::QueueUs() {
    DBFile* file = HostDBFile(HostFile::CreditcardTransaction);
    if (file == nullptr) return BatchQueueResult::kNotSent;
    // Approvals an earlier run could not store are stored first; those
    // still kept, and the posts waiting for a check, are never sent again.
    const std::set<std::uint32_t> kept = StoreKeptApprovals(DataFolderOf(merchant_), 0);
    BaseVISANETTRANS_LIB r(*file);
    std::vector<std::int32_t> positions;
    for (std::int32_t position : QueuedPositions(r))
        if (r.ReadAt(position) == 0 && kept.count(r.LinkedTransId.Value()) == 0)
            positions.push_back(position);
    if (positions.empty()) return BatchQueueResult::kNoneQueued;
    Status("PREPARING RECORDS FOR BATCH AUTHORIZATION.");
    WriteVitalLog("***** Batch Authorization Initiated " + NowStamp() + " *****\n");
    for (std::int32_t position : positions) {
        if (r.ReadAt(position) != 0) continue;
        MerchantContext* merchant = MerchantOf(r.ProviderId.Value());
        if (merchant == nullptr) {
            // Nothing goes out: the export reports the run as failed.
            WriteVitalLog("Could not Load Settings: OnStartBatchAuthorization");
            return BatchQueueResult::kMerchantNotLoaded;
        }
        // Held by this run from here until its answer is stored.
        if (!Claim(r, position)) continue;
        auto request = std::make_unique<CBatchRequestMessage>();
        WriteVitalLog(std::string("\t***** Batch Authorization for ") + r.PatientName.GetText() +
                      "*****\n");
        FillRequestMerchant(
            *request, merchant->settings,
            static_cast<std::uint16_t>(merchant->settings.GetCountryCode().Value()));
        RememberLinks(request.get(), *merchant);
        const std::string number = r.AcctNo.GetText();
        request->CardBrand = GetCardTypeFromNumber(number.c_str());
        request->CardholderBillingZip = Trimmed(r.ZipCode.GetText());
        request->CardholderFirstName = r.FName.GetText();
        request->CardholderLastName = r.LName.GetText();
        request->Values[kRecordPosition] = position;
        request->Values[kRecordLinkedId] = static_cast<std::int32_t>(r.LinkedTransId.Value());
        request->Texts[0] = r.PatientName.GetText();
        VisaNetRequestFields fields;
        fields.cardholderIdCode = r.CardholderIdCode.Value();
        fields.accountDataSource = r.AcctDataSourceCode.Value();
        if (fields.accountDataSource == 'H' || fields.accountDataSource == 'D') {
            fields.cardholderIdCode = 'M';
            fields.accountDataSource = 'X';
        }
        const std::string fs(1, kFieldSeparator);
        fields.customerData = number + fs + r.ExpDate.GetText() + fs + fs + r.ZipCode.GetText();
        fields.transactionAmount = r.AuthAmt.Cents();
        fields.authorizationCode = "54";
        SettingsProblem problem = ProblemFor(*notices_);
        const int sequence = merchant->settings.TakeNextTransID(&problem);
        TellSettingsProblem(*notices_, problem);
        fields.sequenceNumber = sequence;
        request->Values[2] = sequence;
        if (!StoreSequence(r, position, sequence)) continue;
        request->BuildVisaNetRequest(fields);
        Batch->RequestList.AddTail(std::move(request));
    }
    return Queued();
}

BatchQueueResult BatchAuthorizationRun::QueueCanadian() {
    DBFile* file = HostDBFile(HostFile::GlobaltransportTransaction);
    if (file == nullptr) return BatchQueueResult::kNotSent;
    const std::set<std::uint32_t> kept = StoreKeptApprovals(DataFolderOf(merchant_), 1);
    BaseGLOBALTRANS_LIB r(*file);
    std::vector<std::int32_t> positions;
    for (std::int32_t position : QueuedPositions(r))
        if (r.ReadAt(position) == 0 && kept.count(r.LinkedTransId.Value()) == 0)
            positions.push_back(position);
    if (positions.empty()) return BatchQueueResult::kNoneQueued;
    Status("PREPARING RECORDS FOR BATCH AUTHORIZATION.");
    WriteVitalLog("***** Batch Authorization Initiated " + NowStamp() + " *****\n");
    const bool gateway = Batch->processorMode == 1;
    for (std::int32_t position : positions) {
        if (r.ReadAt(position) != 0) continue;
        MerchantContext* merchant = MerchantOf(r.ProviderId.Value());
        if (merchant == nullptr) {
            WriteVitalLog("Could not Load Settings: OnStartBatchAuthorization");
            return BatchQueueResult::kMerchantNotLoaded;
        }
        if (!Claim(r, position)) continue;
        auto request = std::make_unique<CBatchRequestMessage>();
        WriteVitalLog(std::string("\t***** Batch Authorization for ") + r.PatientName.GetText() +
                      "*****\n");
        FillRequestMerchant(
            *request, merchant->settings,
            static_cast<std::uint16_t>(merchant->settings.GetCountryCode().Value()));
        RememberLinks(request.get(), *merchant);
        request->Values[kRecordPosition] = position;
        request->Values[kRecordLinkedId] = static_cast<std::int32_t>(r.LinkedTransId.Value());
        request->Texts[0] = r.PatientName.GetText();
        const std::string kind = Trimmed(r.TransType.GetText());
        SettingsProblem problem = ProblemFor(*notices_);
        const int sequence = merchant->settings.TakeNextTransID(&problem);
        TellSettingsProblem(*notices_, problem);
        request->Values[2] = sequence;
        if (!StoreSequence(r, position, sequence)) continue;
        GlobalRequestFields fields;
        fields.TransType = kind;
        if (kind == "Return" && r.PNRef.Value() > 0) fields.PNRef = std::to_string(r.PNRef.Value());
        if (kind == "Force") request->ExtData.AuthCode = Trimmed(r.ApprovalCode.GetText());
        const std::string invoice = r.InvoiceId.GetText();
        fields.InvNum = invoice.size() > 16 ? invoice.substr(invoice.size() - 16) : invoice;
        if (gateway) {
            fields.CardNum = r.CardNum.GetText();
            fields.ExpDate = r.ExpDate.GetText();
            fields.NameOnCard = std::string(r.FName.GetText()) + " " + r.LName.GetText();
            fields.amount = r.AuthAmt_100.Cents();
            fields.Zip = Trimmed(r.Zip.GetText());
            fields.ExtData = request->ExtData.ToXml();
            request->BuildGlobalRequest(fields, 1);
        }
        Batch->RequestList.AddTail(std::move(request));
    }
    return Queued();
}

// Records that were queued when read and that another workstation sent
// before this run could claim them leave none waiting here.
BatchQueueResult BatchAuthorizationRun::Queued() const {
    if (!Batch->RequestList.IsEmpty()) return BatchQueueResult::kQueued;
    return heldElsewhere_ > 0 ? BatchQueueResult::kHeldElsewhere : BatchQueueResult::kNoneQueued;
}

void BatchAuthorizationRun::StoreAnswers() {
    while (Batch && !Batch->ResponseList.IsEmpty()) {
        const std::unique_ptr<CBatchResponseMessage> answer = Batch->ResponseList.RemoveHead();
        if (Batch->CurrentResponse == answer.get()) Batch->CurrentResponse = nullptr;
        if (Mode == Country::Canada)
            UpdateCanadianAnswer(*answer);
        else
            UpdateUsAnswer(*answer);
    }
}

void BatchAuthorizationRun::UpdateRecords(std::string& status) {
    status = kBatchUpdatingText;
    // A post that made no connection with the processor sent nothing (the
    // box said the card was not charged): its sale is not left waiting for
    // a check, the next run sends it.
    if (Batch && Batch->unreached && Batch->CurrentRequest != nullptr) {
        const CBatchRequestMessage& unsent = *Batch->CurrentRequest;
        const std::int32_t position = unsent.Values[kRecordPosition];
        const auto linked = static_cast<std::uint32_t>(unsent.Values[kRecordLinkedId]);
        if (marked_.count(position) != 0) {
            WriteVitalLog(
                FormatText("***** LinkedTrans- %u: its post reached no processor; "
                           "nothing was sent, it stays queued *****\n",
                           static_cast<unsigned>(linked)));
            Answered(position, linked, "");
        }
        Batch->unreached = false;
    }
    StoreAnswers();
    ReversePartials();
    if (Declined > 0) status += kRejectionNote;
    WriteVitalLog("***** Updating Authorization Responses " + NowStamp() + " *****\n");
    WriteVitalLog(FormatText("\t\tAccepted: %d      Declined: %d\n\n", Accepted, Declined));
}

// An answer that says nothing (it failed its checks, or was never parsed):
// the post it answers stays marked, waiting for a check.
void BatchAuthorizationRun::Unanswered(const CBatchResponseMessage& answer,
                                       const std::string& reference) {
    ++Declined;
    const unsigned linked =
        answer.AnswersRequest != nullptr
            ? static_cast<unsigned>(answer.AnswersRequest->Values[kRecordLinkedId])
            : 0u;
    WriteVitalLog(
        FormatText("***** Batch answer that cannot be read, no record changed: Trans "
                   "Seq No: %s LinkedTrans- %u waits for a check *****\n",
                   reference.c_str(), linked));
}

void BatchAuthorizationRun::UpdateUsAnswer(CBatchResponseMessage& answer) {
    const std::string sequenceText = FieldText(answer.SequenceNumber);
    const std::string responseText = FieldText(answer.ResponseText);
    const std::string code = Trimmed(FieldText(answer.ResponseCode));
    DBFile* file = HostDBFile(HostFile::CreditcardTransaction);
    const std::int32_t position =
        answer.AnswersRequest != nullptr ? answer.AnswersRequest->Values[kRecordPosition] : 0;
    if (file == nullptr || position <= 0) {
        ++Declined;
        WriteVitalLog(FormatText(
            "***** Batch answer without its transaction, no record changed: Trans Seq No: %s "
            "Response: %s *****\n",
            sequenceText.c_str(), responseText.c_str()));
        return;
    }
    BaseVISANETTRANS_LIB record(*file);
    if (record.ReadAt(position) != 0 || static_cast<std::int32_t>(record.LinkedTransId.Value()) !=
                                            answer.AnswersRequest->Values[kRecordLinkedId]) {
        ++Declined;
        WriteVitalLog(FormatText(
            "***** Batch answer without its transaction, no record changed: Trans Seq No: %s "
            "Response: %s *****\n",
            sequenceText.c_str(), responseText.c_str()));
        return;
    }
    const std::uint32_t linked = record.LinkedTransId.Value();
    // The sequence number the post carried (stored before it went out; a
    // record without one names none).
    RequestNames asked;
    if (record.SequenceNo.Value() != 0) asked.sequence = record.SequenceNo.Value() % 10000;
    if (code.empty() || !AnswersPost(position, asked, AnswerNames(answer, Country::Us), linked)) {
        Unanswered(answer, sequenceText);
        return;
    }
    const std::string requested = Money(record.AuthAmt);
    const ResponseReading reading =
        InterpretResponse(Country::Us, CardTransactionKind::Sale, answer, requested);
    record.strResponseText = responseText.c_str();
    if (!reading.approved) {
        ++Declined;
        const std::string line =
            FormatText("Trans Seq No: %s  Patient: %s Amount: %s", sequenceText.c_str(),
                       record.PatientName.GetText(), requested.c_str());
        WriteVitalLog(line);
        WriteVitalLog(FormatText("*** AUTH REJECTION -  %s  ***\n\tResponse: %s \n", line.c_str(),
                                 responseText.c_str()));
        // A decline is the answer: the record may be sent again.
        Answered(position, linked, "");
        Release(position);
        return;
    }
    ++Accepted;
    record.ReturnedACI.SetValue(answer.ReturnedACI[0]);
    record.ResponseCode = FieldText(answer.ResponseCode).c_str();
    record.AVSResultCode.SetValue(answer.AVSResultCode[0]);
    record.AuthSourceCode.SetValue(answer.AuthSourceCode[0]);
    SetAnswerDate(record.Date, FieldText(answer.LocalDate));
    record.Time.SetValue(static_cast<std::uint32_t>(std::strtoul(answer.LocalTime, nullptr, 10)));
    record.Identifier = FieldText(answer.TransactionIdentifier).c_str();
    record.ValidationCode = FieldText(answer.ValidationCode).c_str();
    record.AuthCode = FieldText(answer.ApprovalCode).c_str();
    record.strRefNumber = FieldText(answer.RetrievalReference).c_str();
    record.strCardProductCode = FieldText(answer.CardProductionCode).c_str();
    record.strSpendQualID = FieldText(answer.Group061Indicator).c_str();
    if (!sequenceText.empty() && SequenceDigits(sequenceText)) {
        record.SequenceNo.SetValue(
            static_cast<std::uint16_t>(std::strtoul(sequenceText.c_str(), nullptr, 10)));
        record.SequenceNo.SetStatus(0);
    } else {
        record.SequenceNo.SetValue(0);
        record.SequenceNo.SetStatus(1);
    }
    record.bAuthorized.SetValue(true);
    // Stored under the lock the run holds; an approval that cannot be
    // written is kept in the journal for the next run, which stores it and
    // never sends the card again.
    const bool partial = code == "10";
    // A partial approval owes its reversal from the moment it is stored:
    // written down first, so that a run that stops before the reversal
    // leaves it owed (the next run reverses it).
    if (partial && !OweReversal(record, answer.PartialAmount)) {
        WriteVitalLog(FormatText(kWaitingLine, static_cast<unsigned>(linked)));
        return;
    }
    const bool written = StoreAnswer(record, position);
    if (!written) {
        WriteVitalLog(FormatText(kLockLine, linked));
        if (!partial) {
            WriteVitalLog(FormatText("\tApproval kept to be stored later: LinkedTrans- %u\n",
                                     static_cast<unsigned>(linked)));
            Answered(position, linked, TextOf(LineFor('K', 0, record)));
            Release(position);
            return;
        }
    }
    if (!partial) {
        Answered(position, linked, "");
        Release(position);
        return;
    }
    // A partial approval: stored for the part, then taken back once the
    // batch's call is over (the record stays held till then).
    record.AuthAmt.SetCents(answer.PartialAmount);
    if (!written || !StoreAnswer(record, position)) {
        // Not stored: the post keeps its mark and waits for a check, never
        // sent again by itself.
        WriteVitalLog(FormatText(kLockLine, linked));
        WriteVitalLog(FormatText(kWaitingLine, static_cast<unsigned>(linked)));
        return;
    }
    Answered(position, linked, "");
    partials_.push_back({position, linked, record.ProviderId.Value(), requested,
                         Money(record.AuthAmt), sequenceText, record.PatientName.GetText(),
                         record.AuthAmt.Cents()});
}

bool BatchAuthorizationRun::StoreAnswer(CardTransactionRec& record, std::int32_t position) {
    if (held_.count(position) != 0) return record.Update() == 1;
    record.SetQuiet(1);
    if (record.LockRecord() == 0) return false;
    const bool written = record.Update() == 1;
    record.UnlockRecord();
    return written;
}

bool BatchAuthorizationRun::OweReversal(const BaseVISANETTRANS_LIB& record, std::int64_t cents) {
    OutboxEntry owed;
    owed.request = OutboxRequest::Reversal;
    owed.country = Country::Us;
    owed.linkedId = record.LinkedTransId.Value();
    owed.cents = cents;
    owed.invoice = record.strInvoiceId.GetText();
    owed.batch = record.wBatchNum.Value();
    return OutboxOwed(DataFolderOf(merchant_), owed);
}

void BatchAuthorizationRun::ReverseOwed() {
    if (Mode != Country::Us) return;
    const std::string folder = DataFolderOf(merchant_);
    DBFile* file = HostDBFile(HostFile::CreditcardTransaction);
    if (file == nullptr) return;
    for (const OutboxEntry& e : OutboxEntries(folder)) {
        if (e.request != OutboxRequest::Reversal || e.country != Country::Us) continue;
        BaseVISANETTRANS_LIB r(*file);
        const IndexDefinition* index = IndexNamed(*file, kLinkedTransIdIndex);
        const bool found = index != nullptr && r.FindByValues(*index, true, {e.linkedId}) > 0;
        // Nothing left to reverse: the sale is gone, settled, reversed or
        // was never stored for the part.
        if (!found || !r.bAuthorized.Value() || !SettledDateOf(r).IsEmpty() ||
            r.AuthAmt.Cents() != e.cents) {
            OutboxResolved(folder, Country::Us, e.linkedId, OutboxRequest::Reversal);
            continue;
        }
        if (e.state != OutboxState::Owed) {
            // Its reversal may be on the processor: the operator decides.
            WriteVitalLog(
                FormatText("***** LinkedTrans- %u: the reversal of its partial approval "
                           "was sent and no answer came: waiting for a check *****\n",
                           static_cast<unsigned>(e.linkedId)));
            Notice(
                FormatText("The reversal of the partial approval for %s (%s) was sent to the "
                           "bank and no answer came: it may be reversed already. Check with "
                           "the bank.",
                           r.PatientName.GetText(), Money(r.AuthAmt).c_str()));
            continue;
        }
        Partial owed{r.Position(),
                     e.linkedId,
                     r.ProviderId.Value(),
                     Money(r.AuthAmt),
                     Money(r.AuthAmt),
                     std::to_string(r.SequenceNo.Value()),
                     r.PatientName.GetText(),
                     e.cents,
                     true};
        partials_.push_back(owed);
    }
    ReversePartials();
}

void BatchAuthorizationRun::ReversePartials() {
    std::vector<Partial> partials;
    partials.swap(partials_);
    const std::string folder = DataFolderOf(merchant_);
    for (const Partial& p : partials) {
        if (p.resumed)
            Notice(FormatText(
                "The partial authorization for %s for the amount %s was not reversed when an "
                "earlier batch run stopped.\r\nReversing the partial amount.",
                p.patient.c_str(), p.granted.c_str()));
        else
            Notice(FormatText(
                "You have requested an authorization for %s\r\nHowever only %s is available "
                "for authorization.\r\nReversing the partial amount.\r\nPlease contact Velmor "
                "Support for help with this batch.",
                p.requested.c_str(), p.granted.c_str()));
        // The batch's call is over; the reversal makes its own.
        if (Batch && Batch->IsCallInProgress()) Batch->HangUp();
        // The reversal takes the record's lock itself.
        Release(p.position);
        // The reversal goes out under the record's own merchant.
        const MerchantContext* found = MerchantOf(p.merchantId);
        const MerchantContext& merchant = found != nullptr ? *found : merchant_;
        CAuthorizationService reversal(merchant, *notices_);
        reversal.LoadMerchant = LoadMerchant;
        reversal.Fields.Mode = Mode.value_or(Country::Us);
        reversal.Fields.Country = static_cast<int>(merchant.settings.GetCountryCode().Value());
        reversal.Kind = "Return";
        reversal.Fields.Amount = "0.00";
        reversal.NoPracticeAddress = true;
        // The reversal writes its owed entry as sending before it goes out
        // and resolves it with its answer; one that cannot be sent stays owed.
        const bool reversed = reversal.SilentCCTransReversal(std::to_string(p.linked), 0) != 0;
        if (reversed) {
            WriteVitalLog(FormatText("Reversal for %s Successful\r\n", p.granted.c_str()));
            WriteVitalLog(FormatText("Trans Seq No: %s  Patient: %s Amount: %s", p.sequence.c_str(),
                                     p.patient.c_str(), p.granted.c_str()));
            --Accepted;
            ++Declined;
            continue;
        }
        WriteVitalLog(FormatText("Reversal for %s Failed\r\n", p.granted.c_str()));
        // A reversal that may be on the processor was told as such already.
        const std::optional<OutboxEntry> left = OutboxEntryFor(folder, Country::Us, p.linked);
        if (left && left->request == OutboxRequest::Reversal && left->state != OutboxState::Owed)
            continue;
        Notice(FormatText(
            "The partially authorized transaction for %s for the amount %s was attempted "
            "to be reversed. This transaction failed and cannot be reversed at this "
            "time.\r\nPlease contact Velmor Support for help with this error.",
            p.patient.c_str(), p.granted.c_str()));
    }
}

void BatchAuthorizationRun::UpdateCanadianAnswer(CBatchResponseMessage& answer) {
    const GatewayTexts& texts = answer.Gateway;
    DBFile* file = HostDBFile(HostFile::GlobaltransportTransaction);
    const std::int32_t position =
        answer.AnswersRequest != nullptr ? answer.AnswersRequest->Values[kRecordPosition] : 0;
    std::unique_ptr<BaseGLOBALTRANS_LIB> found;
    if (file != nullptr && position > 0) {
        found = std::make_unique<BaseGLOBALTRANS_LIB>(*file);
        if (found->ReadAt(position) != 0 ||
            static_cast<std::int32_t>(found->LinkedTransId.Value()) !=
                answer.AnswersRequest->Values[kRecordLinkedId])
            found.reset();
    }
    if (!found) {
        ++Declined;
        WriteVitalLog(
            FormatText("***** Batch answer without its transaction, no record changed: PNRef: %s "
                       "Response: %s *****\n",
                       texts.PNRef.c_str(), texts.RespMSG.c_str()));
        return;
    }
    BaseGLOBALTRANS_LIB& record = *found;
    const std::uint32_t linked = record.LinkedTransId.Value();
    // The invoice the post carried (its last 16 characters).
    RequestNames asked;
    asked.invoice = Trimmed(record.InvoiceId.GetText(), kSpaces);
    if (asked.invoice.size() > 16) asked.invoice = asked.invoice.substr(asked.invoice.size() - 16);
    if (Trimmed(texts.Result).empty() ||
        !AnswersPost(position, asked, AnswerNames(answer, Country::Canada), linked)) {
        Unanswered(answer, texts.PNRef);
        return;
    }
    const ResponseReading reading =
        InterpretResponse(Country::Canada, CardTransactionKind::Sale, answer, "");
    if (reading.approved)
        ++Accepted;
    else
        ++Declined;
    record.ResultText = texts.RespMSG.c_str();
    if (!reading.approved) {
        const std::string line =
            FormatText("Trans Seq No: %s  Patient: %s Amount: %s", texts.PNRef.c_str(),
                       record.PatientName.GetText(), Money(record.AuthAmt_100).c_str());
        WriteVitalLog(line);
        WriteVitalLog(FormatText("*** AUTH REJECTION -  %s  ***\n\tResponse: %s \n", line.c_str(),
                                 texts.RespMSG.c_str()));
        Answered(position, linked, "");
        Release(position);
        return;
    }
    record.PNRef.SetValue(static_cast<std::int32_t>(std::strtol(texts.PNRef.c_str(), nullptr, 10)));
    record.Result.SetValue(
        static_cast<std::int32_t>(std::strtol(texts.Result.c_str(), nullptr, 10)));
    record.AVSResp.SetValue(texts.GetAVSResult.empty() ? ' ' : texts.GetAVSResult[0]);
    record.ValCode = texts.Val_Code.c_str();
    record.ApprovalCode = texts.AuthCode.c_str();
    const std::string stored = Trimmed(record.TransactionId.GetText());
    if ((stored.empty() || stored == "000000000000000") && !texts.Trans_Id.empty())
        record.TransactionId = texts.Trans_Id.c_str();
    record.bAuthorized.SetValue(true);
    const bool written = StoreAnswer(record, position);
    if (!written) {
        WriteVitalLog("Failed to lock the batch authorization transaction record for an update.\n");
        // Kept for the next run when it cannot be stored now.
        Answered(position, linked, TextOf(LineFor('K', 1, record)));
    } else {
        Answered(position, linked, "");
    }
    Release(position);
}

}  // namespace tekra
