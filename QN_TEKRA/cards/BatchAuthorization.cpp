/*
 * Queues unauthorized card transaction records as batch authorization requests and writes the
 * answers back onto those records. Mode 0 reads the credit card transaction file and mode 1 the
 * global transport file. Each queue path first stores approvals that an earlier run could not
 * save, then walks the authorization queue index. It reloads merchant settings when the provider
 * id changes, stamps a fresh sequence number on each record, and queues a request carrying the
 * record's position and linked id. UpdateRecords drains the answers, re-reads each record by
 * position, and copies approved fields in only while the linked id still matches; an approval that
 * cannot be written is kept in a journal file. A process-wide map from request to merchant link
 * settings, installed around the batch dialog, gives each post its own merchant's gateway.
 */
#include "QN_TEKRA/cards/BatchAuthorization.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "QN_TEKRA/cards/AuthorizationService.h"
#include "QN_TEKRA/cards/ResponseInterpretation.h"
#include "QN_TEKRA/cards/SettlementJournal.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/TimeOfDay.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"

namespace tekra {
namespace {

// Joins the card number, expiry and zip into the request's single customer data text; the doubled
// separator between expiry and zip leaves one empty field.
constexpr char kFieldSeparator = 0x1C;
// Filled with the record's linked id, this text is the log line that Rewrite writes when a lock or
// an update fails.
constexpr const char kLockLine[] = "Cannot lock VisaNet file LinkedTrans- %u\n";

// What a request keeps of its record.
constexpr int kRecordPosition = 0;
// These are indexes into request->Values, and index 2 holds the sequence number. The position
// finds the record again when its answer arrives, and the linked id confirms that the record there
// is still the same transaction.
constexpr int kRecordLinkedId = 1;

// "MM/DD/YYYY at h:mma" of now, as the run's first and last lines show it.
std::string NowStamp() {
    // The date half comes from the platform's active clock. The time half comes from Time::Now
    // formatted with style 0.
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    char date[40];  // room for any int in each field
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", now.tm_mon + 1, now.tm_mday,
                  now.tm_year + 1900);
    return std::string(date) + " at " + Time::Now().Format(0).ToStd();
}

std::string Money(const DollarVar& amount) {
    // Formats with FormatMoney style 1. The result is used in log lines and notices, and as the
    // requested amount handed to InterpretResponse.
    return amount.FormatMoney(1).ToStd();
}

// A date of the answer's "MMDDYY" text; no date when it is not one.
void SetAnswerDate(DateVar& date, const std::string& text) {
    // Any text that is not exactly six digits clears the date to serial 0; for example, both
    // "12345" and "12/05/" do.
    if (text.size() != 6 || text.find_first_not_of("0123456789") != std::string::npos) {
        date.SetSerial(0);
        return;
    }
    const unsigned month = static_cast<unsigned>(std::stoi(text.substr(0, 2)));
    const unsigned day = static_cast<unsigned>(std::stoi(text.substr(2, 2)));
    // Two-digit years map to 2000–2099, so "071524" gives month 7, day 15, year 2024. Month and
    // day are passed to FromParts as parsed, without a range check here.
    const unsigned year = 2000u + static_cast<unsigned>(std::stoi(text.substr(4, 2)));
    date.SetSerial(SYSDATE::FromParts(day, month, year));
}

// Digits and blanks only.
bool SequenceDigits(const std::string& text) {
    // An empty string also passes, so UpdateUsAnswer checks for emptiness separately.
    return text.find_first_not_of("0123456789 ") == std::string::npos;
}

// Rewrites a record under its lock; false (logged) when the lock is not taken.
bool Rewrite(CardTransactionRec& record, const std::string& lockLine) {
    // A LockRecord result of 0 means the lock was not taken, and Update is then never attempted.
    if (record.LockRecord() == 0) {
        WriteVitalLog(lockLine);
        return false;
    }
    // Only an Update result of 1 counts as written. The lock is released before a failed write is
    // logged.
    const bool written = record.Update() == 1;
    record.UnlockRecord();
    if (!written) WriteVitalLog(lockLine);
    return written;
}

// The merchant fields of a request from a merchant's settings.
void FillMerchant(CRequestMessage& request, PaymentSettings& settings) {
    request.AcquirerBIN = settings.GetAcquirerBIN().Value();
    // Numeric settings are narrowed to 16 bits here and below, so values above 65535 wrap.
    request.StoreNumber = static_cast<std::uint16_t>(settings.GetStoreNumber().Value());
    request.TerminalNumber = static_cast<std::uint16_t>(settings.GetTerminalNumber().Value());
    request.DeviceCode = settings.GetDeviceCode().Value();
    request.MerchantCategoryCode =
        static_cast<std::uint16_t>(settings.GetMerchantCategoryCode().Value());
    request.CountryCode = static_cast<std::uint16_t>(settings.GetCountryCode().Value());
    request.CurrencyCode = static_cast<std::uint16_t>(settings.GetCurrencyCode().Value());
    request.TimeZoneDiff = static_cast<std::uint16_t>(settings.GetTimeZone().Value());
    request.RequestedACI = settings.GetRequestedACI().Value();
    request.MerchantName = settings.Merchant.Name.GetText();
    request.MerchantCity = settings.Merchant.City.GetText();
    request.MerchantState = settings.Merchant.State.GetText();
}

// The settings of the merchant whose records follow, in the run's own
// object. False when its pair does not load.
bool LoadMerchant(std::uint32_t merchantId, PaymentSettings& copy) {
    // LoadMerchantSettings fills `copy` in place, so the caller reuses one PaymentSettings object
    // for every merchant of the run.
    return LoadMerchantSettings(static_cast<std::int32_t>(merchantId), copy);
}

// The gateway address and credentials of each queued request's merchant:
// a post of the run (one a request over HTTPS or to the Canadian gateway)
// goes out with those of the merchant its record names. Installed as the
// links' provider for the run (unless a provider is installed already);
// one batch dialog runs at a time.
struct RequestLinks {
    // Keyed by the address of each queued request; RememberLinks fills it while queueing, and only
    // RemoveLinks clears it.
    std::map<const CBatchRequestMessage*, HostLinkSettings> byRequest;
    // True only when this code set the provider, so RemoveLinks never clears a provider that
    // something else installed.
    bool installed = false;
};

RequestLinks& TheRequestLinks() {
    // A function-local static, so there is one instance for the process, built on first use.
    static RequestLinks links;
    return links;
}

void RememberLinks(const CBatchRequestMessage* request, const PaymentSettings& merchant) {
    // An entry already at the same address is overwritten, so it holds the latest merchant.
    TheRequestLinks().byRequest[request] = HostLinkSettingsFrom(merchant);
}

void InstallLinksFor(const CCreditCardBatchAuthorization* batch) {
    RequestLinks& links = TheRequestLinks();
    // Returns without installing when already installed or when another provider exists; posts
    // then use whatever that provider supplies.
    if (links.installed || HostLinkSettingsProviderInstalled()) return;
    links.installed = true;
    // The provider captures the batch pointer, so the batch must live until RemoveRequestLinks
    // runs.
    SetHostLinkSettingsProvider([batch] {
        const RequestLinks& all = TheRequestLinks();
        const auto at = batch->CurrentRequest != nullptr ? all.byRequest.find(batch->CurrentRequest)
                                                         : all.byRequest.end();
        // With no current request, or no entry remembered for it, the global Settings() merchant
        // is used.
        return at != all.byRequest.end() ? at->second : HostLinkSettingsFrom(Settings());
    });
}

void RemoveLinks() {
    RequestLinks& links = TheRequestLinks();
    // The provider is reset only if this code installed it, but the map is cleared in every case.
    if (links.installed) SetHostLinkSettingsProvider(nullptr);
    links.installed = false;
    links.byRequest.clear();
}

// The positions of the queued records in index order (the queue ends at
// the first authorized record).
template <class Record>
std::vector<std::int32_t> QueuedPositions(Record& r) {
    std::vector<std::int32_t> positions;
    // When the file has no queue index, an empty list comes back, and the callers report that as
    // none queued.
    const IndexDefinition* index = AuthorizationQueueIndex(*r.File());
    if (index == nullptr) return positions;
    r.Reset();
    // The walk ends when FindFirst or FindNext returns a position of 0 or less.
    for (std::int32_t at = r.FindFirst(*index, nullptr, nullptr); at > 0;
         at = r.FindNext(*index, false, nullptr, nullptr)) {
        // The walk stops at the first authorized record instead of skipping it, so no record after
        // it in index order is collected.
        if (r.bAuthorized.Value()) break;
        positions.push_back(at);
    }
    return positions;
}

// ---- approvals that could not be stored --------------------------------------
//
// An approval whose record cannot be locked or rewritten (another
// workstation holds it) is kept in "CCAuthorized.jnl" in the data folder,
// one line an approval: the mode, the linked id, then "name=value" pairs of
// the approval's fields (the value as hexadecimal text of its bytes; no
// card data), separated by blanks. The next run stores them before it
// queues anything and never sends those records again: the card is
// authorized once.

constexpr const char kApprovalJournal[] = "CCAuthorized.jnl";
using ApprovalFields = std::map<std::string, std::string>;

std::string Hex(const std::string& text) {
    std::string hex;
    // Each byte becomes two lowercase hex digits, so values holding blanks or '=' survive the
    // blank-separated line; for example, "A 1" becomes "412031".
    for (unsigned char c : text) hex += FormatText("%02x", static_cast<unsigned>(c));
    return hex;
}

std::string Unhex(const std::string& hex) {
    std::string text;
    // Reads two digits at a time. A trailing odd digit is dropped, and a pair that is not hex
    // parses as byte 0.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        text += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return text;
}

std::string CharText(char c) {
    // A NUL char is stored as empty text, and FirstOf turns empty text back into NUL, so the round
    // trip keeps '\0'.
    return c == '\0' ? std::string() : std::string(1, c);
}
char FirstOf(const std::string& text) {
    return text.empty() ? '\0' : text[0];
}

ApprovalFields ApprovalOf(const BaseVISANETTRANS_LIB& r) {
    // These names are the journal keys that ApplyApproval reads back. SEQ is empty whenever the
    // sequence number's status is not 0.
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
    // A missing name reads as empty text, which leaves strings empty, chars NUL and numbers 0.
    auto at = [&](const char* name) {
        const auto found = f.find(name);
        return found == f.end() ? std::string() : found->second;
    };
    r.ReturnedACI.SetValue(FirstOf(at("ACI")));
    r.ResponseCode = at("RC").c_str();
    r.AVSResultCode.SetValue(FirstOf(at("AVS")));
    r.AuthSourceCode.SetValue(FirstOf(at("ASC")));
    // The stored serial is narrowed back to 16 bits.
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
    // An empty SEQ gives value 0 with status 1, and any written number gives status 0.
    r.SequenceNo.SetStatus(sequence.empty() ? 1 : 0);
    // The record is marked authorized whichever fields were present in the line.
    r.bAuthorized.SetValue(true);
}

ApprovalFields ApprovalOf(const BaseGLOBALTRANS_LIB& r) {
    // Global records keep the reference, result, AVS, codes, transaction id and text, but no
    // sequence number.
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

bool ReadApprovalLine(const std::string& line, int& mode, std::uint32_t& linked,
                      ApprovalFields& fields) {
    std::istringstream in(line);
    long m = -1, id = 0;
    // A line starts with mode 0 or 1 and a positive linked id. For example, "0 4711 RC=3030" gives
    // mode 0, linked id 4711 and RC "00".
    if (!(in >> m >> id) || (m != 0 && m != 1) || id <= 0) return false;
    mode = static_cast<int>(m);
    linked = static_cast<std::uint32_t>(id);
    for (std::string pair; in >> pair;) {
        const auto equals = pair.find('=');
        // One pair without '=' rejects the whole line, though pairs before it are already in
        // `fields`.
        if (equals == std::string::npos) return false;
        // A repeated name keeps its last value.
        fields[pair.substr(0, equals)] = Unhex(pair.substr(equals + 1));
    }
    return true;
}

// Keeps the approval of `record` for the next run; false when the journal
// cannot be written either (logged).
template <class Record>
bool JournalApproval(int mode, const Record& record) {
    std::string line =
        FormatText("%d %u", mode, static_cast<unsigned>(record.LinkedTransId.Value()));
    // Pairs come out in std::map key order, which is alphabetical, not in the order ApprovalOf
    // lists them.
    for (const auto& [name, value] : ApprovalOf(record)) line += " " + name + "=" + Hex(value);
    WriteVitalLog(FormatText("\tApproval kept to be stored later: LinkedTrans- %u\n",
                             static_cast<unsigned>(record.LinkedTransId.Value())));
    // The callback appends the line and returns true to mark the lines as changed.
    return ChangeJournalLines(kApprovalJournal, [&](std::vector<std::string>& lines) {
        lines.push_back(line);
        return true;
    });
}

// Stores the kept approvals of `mode` whose records can be locked now; the
// linked ids still kept afterwards.
std::set<std::uint32_t> StoreKeptApprovals(int mode) {
    std::set<std::uint32_t> stored, kept;
    for (const std::string& line : ReadJournalLines(kApprovalJournal)) {
        int lineMode = -1;
        std::uint32_t linked = 0;
        ApprovalFields fields;
        // Unreadable lines and lines of the other mode are skipped here and stay in the journal.
        if (!ReadApprovalLine(line, lineMode, linked, fields) || lineMode != mode) continue;
        bool done = false;
        // The generic lambda works on whichever record type CountryRecord(mode) visits.
        CountryRecord(mode).Visit([&](auto& r) {
            const IndexDefinition* index = IndexNamed(*r.File(), kLinkedTransIdIndex);
            // A missing index, or no record for the linked id, counts as done, so the journal line
            // is dropped.
            if (index == nullptr || r.FindByValues(*index, true, {linked}) <= 0) {
                done = true;  // gone: nothing to store
                return;
            }
            r.SetQuiet(1);
            // When the lock fails, done stays false and the id is kept, so this run's queue leaves
            // that record out.
            if (!r.LockRecord()) return;
            if (r.Reread() == 0) {
                // A record that is already authorized keeps its own fields, and only the Update
                // result decides done.
                if (!r.bAuthorized.Value()) ApplyApproval(r, fields);
                done = r.bAuthorized.Value() && r.Update() == 1;
            }
            r.UnlockRecord();
        });
        (done ? stored : kept).insert(linked);
    }
    // The journal is rewritten only when at least one approval was stored.
    if (!stored.empty()) {
        // Lines are read again inside ChangeJournalLines, so a line added since the first read
        // stays unless it matches a stored id of this mode.
        ChangeJournalLines(kApprovalJournal, [&](std::vector<std::string>& lines) {
            std::vector<std::string> left;
            for (const std::string& line : lines) {
                int lineMode = -1;
                std::uint32_t linked = 0;
                ApprovalFields fields;
                if (ReadApprovalLine(line, lineMode, linked, fields) && lineMode == mode &&
                    stored.count(linked) != 0)
                    continue;
                left.push_back(line);
            }
            const bool changed = left.size() != lines.size();
            lines = std::move(left);
            // Returns false when no line was dropped.
            return changed;
        });
    }
    // Ids whose lines fail to parse never enter either set.
    return kept;
}

}  // namespace

BatchQueueResult BatchAuthorizationRun::Queue() {
    // Mode 0 queues the US file and mode 1 the Canadian file; any other mode sends nothing.
    return Mode == 0 ? QueueUs() : (Mode == 1 ? QueueCanadian() : BatchQueueResult::kNotSent);
}

void BatchAuthorizationRun::InstallRequestLinks() {
    // Batch must exist, because the provider reads Batch->CurrentRequest at each post.
    InstallLinksFor(Batch.get());
}

void BatchAuthorizationRun::RemoveRequestLinks() {
    RemoveLinks();
}

void BatchAuthorizationRun::DeleteRequestsAndAnswers() {
    // Without a batch there is nothing to clear.
    if (!Batch) return;
    Batch->RequestList.RemoveAll();
    Batch->ResponseList.RemoveAll();
    // The current pointers are cleared along with the lists, so they never point at removed
    // messages.
    Batch->CurrentRequest = nullptr;
    Batch->CurrentResponse = nullptr;
}

void BatchAuthorizationRun::Status(const std::string& text) {
    // With no callback set, the text is dropped.
    if (OnStatus) OnStatus(text);
}

void BatchAuthorizationRun::Notice(const std::string& text) {
    if (OnNotice) OnNotice(text);
}

BatchQueueResult BatchAuthorizationRun::QueueUs() {
    DBFile* file = HostDBFile(HostFile::CreditcardTransaction);
    if (file == nullptr) return BatchQueueResult::kNotSent;
    // Approvals an earlier run could not store are stored first; those
    // still kept are never sent again.
    const std::set<std::uint32_t> kept = StoreKeptApprovals(0);
    BaseVISANETTRANS_LIB r(*file);
    std::vector<std::int32_t> positions;
    // A record that fails to read, or whose linked id is still journaled, is left out.
    for (std::int32_t position : QueuedPositions(r))
        if (r.ReadAt(position) == 0 && kept.count(r.LinkedTransId.Value()) == 0)
            positions.push_back(position);
    // kNoneQueued differs from kNotSent: the file is there but holds nothing to send.
    if (positions.empty()) return BatchQueueResult::kNoneQueued;
    Status("PREPARING RECORDS FOR BATCH AUTHORIZATION.");
    WriteVitalLog("***** Batch Authorization Initiated " + NowStamp() + " *****\n");
    PaymentSettings merchant = Settings();
    bool first = true;
    std::uint32_t merchantId = 0;
    for (std::int32_t position : positions) {
        // Each record is read again since the scan, and one that no longer reads is skipped.
        if (r.ReadAt(position) != 0) continue;
        // Settings reload only when the provider id changes from the previous record. Records
        // grouped by merchant load once, while alternating ids reload on every change.
        if (first || r.ProviderId.Value() != merchantId) {
            first = false;
            merchantId = r.ProviderId.Value();
            if (!LoadMerchant(merchantId, merchant)) {
                // Nothing goes out: the export reports the run as failed.
                WriteVitalLog("Could not Load Settings: OnStartBatchAuthorization");
                return BatchQueueResult::kMerchantNotLoaded;
            }
        }
        auto request = std::make_unique<CBatchRequestMessage>();
        WriteVitalLog(std::string("\t***** Batch Authorization for ") + r.PatientName.GetText() +
                      "*****\n");
        FillMerchant(*request, merchant);
        // Remembered per request, so the provider installed by InstallLinksFor hands out this
        // merchant's settings for its post.
        RememberLinks(request.get(), merchant);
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
        // Sources 'H' and 'D' are sent as source 'X' with cardholder id code 'M'.
        if (fields.accountDataSource == 'H' || fields.accountDataSource == 'D') {
            fields.cardholderIdCode = 'M';
            fields.accountDataSource = 'X';
        }
        const std::string fs(1, kFieldSeparator);
        fields.customerData = number + fs + r.ExpDate.GetText() + fs + fs + r.ZipCode.GetText();
        fields.transactionAmount = r.AuthAmt.Cents();
        fields.authorizationCode = "54";
        // Each record takes a new id from the global Settings(), not from the merchant's copy. The
        // id is kept on the request and on the record.
        const int sequence = Settings().TakeNextTransID();
        fields.sequenceNumber = sequence;
        request->Values[2] = sequence;
        r.SequenceNo.SetValue(static_cast<std::uint16_t>(sequence));
        Rewrite(r, FormatText(kLockLine, r.LinkedTransId.Value()));
        request->BuildVisaNetRequest(fields);
        Batch->RequestList.AddTail(std::move(request));
    }
    // kNotSent means no request made it into the list.
    return Batch->RequestList.IsEmpty() ? BatchQueueResult::kNotSent : BatchQueueResult::kQueued;
}

BatchQueueResult BatchAuthorizationRun::QueueCanadian() {
    DBFile* file = HostDBFile(HostFile::GlobaltransportTransaction);
    if (file == nullptr) return BatchQueueResult::kNotSent;
    const std::set<std::uint32_t> kept = StoreKeptApprovals(1);
    BaseGLOBALTRANS_LIB r(*file);
    std::vector<std::int32_t> positions;
    for (std::int32_t position : QueuedPositions(r))
        if (r.ReadAt(position) == 0 && kept.count(r.LinkedTransId.Value()) == 0)
            positions.push_back(position);
    if (positions.empty()) return BatchQueueResult::kNoneQueued;
    Status("PREPARING RECORDS FOR BATCH AUTHORIZATION.");
    WriteVitalLog("***** Batch Authorization Initiated " + NowStamp() + " *****\n");
    PaymentSettings merchant = Settings();
    bool first = true;
    std::uint32_t merchantId = 0;
    // Only processorMode 1 fills the card fields and builds the gateway request below.
    const bool gateway = Batch->processorMode == 1;
    for (std::int32_t position : positions) {
        if (r.ReadAt(position) != 0) continue;
        if (first || r.ProviderId.Value() != merchantId) {
            first = false;
            merchantId = r.ProviderId.Value();
            if (!LoadMerchant(merchantId, merchant)) {
                WriteVitalLog("Could not Load Settings: OnStartBatchAuthorization");
                return BatchQueueResult::kMerchantNotLoaded;
            }
        }
        auto request = std::make_unique<CBatchRequestMessage>();
        WriteVitalLog(std::string("\t***** Batch Authorization for ") + r.PatientName.GetText() +
                      "*****\n");
        FillMerchant(*request, merchant);
        RememberLinks(request.get(), merchant);
        request->Values[kRecordPosition] = position;
        request->Values[kRecordLinkedId] = static_cast<std::int32_t>(r.LinkedTransId.Value());
        request->Texts[0] = r.PatientName.GetText();
        const std::string kind = Trimmed(r.TransType.GetText());
        const int sequence = Settings().TakeNextTransID();
        request->Values[2] = sequence;
        r.SequenceNo.SetValue(static_cast<std::uint16_t>(sequence));
        Rewrite(r, FormatText(kLockLine, r.LinkedTransId.Value()));
        GlobalRequestFields fields;
        fields.TransType = kind;
        // A return refers to the original transaction by its PNRef when one is stored.
        if (kind == "Return" && r.PNRef.Value() > 0) fields.PNRef = std::to_string(r.PNRef.Value());
        // A forced sale carries the record's approval code in the extension data, which reaches
        // the request through ToXml only on the gateway path.
        if (kind == "Force") request->ExtData.AuthCode = Trimmed(r.ApprovalCode.GetText());
        const std::string invoice = r.InvoiceId.GetText();
        // Keeps the last 16 characters, so an 18-character invoice "ABCDEFGHIJKLMNOPQR" is sent as
        // "CDEFGHIJKLMNOPQR".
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
    return Batch->RequestList.IsEmpty() ? BatchQueueResult::kNotSent : BatchQueueResult::kQueued;
}

void BatchAuthorizationRun::UpdateRecords(std::string& status) {
    // Accepted and Declined are members and are not reset here. The rejection note therefore
    // depends on the run's total declines.
    status = kBatchUpdatingText;
    while (Batch && !Batch->ResponseList.IsEmpty()) {
        // Removing the head takes ownership, so each answer is destroyed at the end of its
        // iteration.
        const std::unique_ptr<CBatchResponseMessage> answer = Batch->ResponseList.RemoveHead();
        // CurrentResponse is cleared when it points at the answer about to be destroyed.
        if (Batch->CurrentResponse == answer.get()) Batch->CurrentResponse = nullptr;
        // Every mode other than 1 takes the US path.
        if (Mode == 1)
            UpdateCanadianAnswer(*answer);
        else
            UpdateUsAnswer(*answer);
    }
    if (Declined > 0) status += kRejectionNote;
    WriteVitalLog("***** Updating Authorization Responses " + NowStamp() + " *****\n");
    WriteVitalLog(FormatText("\t\tAccepted: %d      Declined: %d\n\n", Accepted, Declined));
}

void BatchAuthorizationRun::UpdateUsAnswer(CBatchResponseMessage& answer) {
    const std::string sequenceText = FieldText(answer.SequenceNumber);
    const std::string responseText = FieldText(answer.ResponseText);
    const std::string code = Trimmed(FieldText(answer.ResponseCode));
    DBFile* file = HostDBFile(HostFile::CreditcardTransaction);
    // The position travels on the request the answer belongs to. An answer without a request gets
    // 0 and is counted as declined.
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
    // When the record at that position fails to read or now has a different linked id, it is left
    // untouched.
    if (record.ReadAt(position) != 0 || static_cast<std::int32_t>(record.LinkedTransId.Value()) !=
                                            answer.AnswersRequest->Values[kRecordLinkedId]) {
        ++Declined;
        WriteVitalLog(FormatText(
            "***** Batch answer without its transaction, no record changed: Trans Seq No: %s "
            "Response: %s *****\n",
            sequenceText.c_str(), responseText.c_str()));
        return;
    }
    const std::string requested = Money(record.AuthAmt);
    // Read as a mode 0 sale and judged against the requested amount text.
    const ResponseReading reading =
        InterpretResponse(0, CardTransactionKind::Sale, answer, requested);
    // The response text is set before the approval check, but a declined record is never
    // rewritten, so the text is not saved.
    record.strResponseText = responseText.c_str();
    if (!reading.approved) {
        ++Declined;
        const std::string line =
            FormatText("Trans Seq No: %s  Patient: %s Amount: %s", sequenceText.c_str(),
                       record.PatientName.GetText(), requested.c_str());
        WriteVitalLog(line);
        WriteVitalLog(FormatText("*** AUTH REJECTION -  %s  ***\n\tResponse: %s \n", line.c_str(),
                                 responseText.c_str()));
        return;
    }
    ++Accepted;
    record.ReturnedACI.SetValue(answer.ReturnedACI[0]);
    record.ResponseCode = FieldText(answer.ResponseCode).c_str();
    record.AVSResultCode.SetValue(answer.AVSResultCode[0]);
    record.AuthSourceCode.SetValue(answer.AuthSourceCode[0]);
    SetAnswerDate(record.Date, FieldText(answer.LocalDate));
    // strtoul stops at the first non-digit, so a non-numeric time reads as 0.
    record.Time.SetValue(static_cast<std::uint32_t>(std::strtoul(answer.LocalTime, nullptr, 10)));
    record.Identifier = FieldText(answer.TransactionIdentifier).c_str();
    record.ValidationCode = FieldText(answer.ValidationCode).c_str();
    record.AuthCode = FieldText(answer.ApprovalCode).c_str();
    record.strRefNumber = FieldText(answer.RetrievalReference).c_str();
    record.strCardProductCode = FieldText(answer.CardProductionCode).c_str();
    record.strSpendQualID = FieldText(answer.Group061Indicator).c_str();
    // Digits and blanks such as " 12" store 12 with status 0. Empty or other text stores 0 with
    // status 1.
    if (!sequenceText.empty() && SequenceDigits(sequenceText)) {
        record.SequenceNo.SetValue(
            static_cast<std::uint16_t>(std::strtoul(sequenceText.c_str(), nullptr, 10)));
        record.SequenceNo.SetStatus(0);
    } else {
        record.SequenceNo.SetValue(0);
        record.SequenceNo.SetStatus(1);
    }
    record.bAuthorized.SetValue(true);
    const std::string lockLine = FormatText(kLockLine, record.LinkedTransId.Value());
    // The lock is tried within its budget; an approval that still cannot be
    // stored is kept for the next run, which stores it and never sends the
    // card again.
    record.SetQuiet(1);
    // With code "10", a failed write is not journaled; the partial branch below tries again with
    // the partial amount.
    if (!Rewrite(record, lockLine) && code != "10") {
        JournalApproval(0, record);
        return;
    }
    // A full approval ends here once it is written.
    if (code != "10") return;

    // A partial approval: stored for the part, then taken back at once.
    record.AuthAmt.SetCents(answer.PartialAmount);
    // The partial amount replaces the requested one before this second write.
    Rewrite(record, lockLine);
    // Formatted after the change, so the notices show the partial amount.
    const std::string granted = Money(record.AuthAmt);
    Notice(
        FormatText("You have requested an authorization for %s\r\nHowever only %s is available "
                   "for authorization.\r\nReversing the partial amount.\r\nPlease contact Velmor "
                   "Support for help with this batch.",
                   requested.c_str(), granted.c_str()));
    // The batch's call is over; the reversal makes its own.
    if (Batch && Batch->IsCallInProgress()) Batch->HangUp();
    // The reversal is a Return of "0.00" for the record's linked id, with the country taken from
    // global Settings().
    CAuthorizationService reversal;
    reversal.Fields.Mode = Mode;
    reversal.Fields.Country = static_cast<int>(Settings().GetCountryCode().Value());
    reversal.Kind = "Return";
    reversal.Fields.Amount = "0.00";
    reversal.NoPracticeAddress = true;
    // A non-zero result is taken as success, and the answer then moves from Accepted to Declined.
    if (reversal.SilentCCTransReversal(std::to_string(record.LinkedTransId.Value()), 0) != 0) {
        WriteVitalLog(FormatText("Reversal for %s Successful\r\n", granted.c_str()));
        WriteVitalLog(FormatText("Trans Seq No: %s  Patient: %s Amount: %s", sequenceText.c_str(),
                                 record.PatientName.GetText(), granted.c_str()));
        --Accepted;
        ++Declined;
        return;
    }
    Notice(
        FormatText("The partially authorized transaction for %s for the amount %s was attempted "
                   "to be reversed. This transaction failed and cannot be reversed at this "
                   "time.\r\nPlease contact Velmor Support for help with this error.",
                   record.PatientName.GetText(), granted.c_str()));
    // On failure the record keeps its partial approval, and Accepted keeps counting it.
    WriteVitalLog(FormatText("Reversal for %s Failed\r\n", granted.c_str()));
}

void BatchAuthorizationRun::UpdateCanadianAnswer(CBatchResponseMessage& answer) {
    const GatewayTexts& texts = answer.Gateway;
    DBFile* file = HostDBFile(HostFile::GlobaltransportTransaction);
    const std::int32_t position =
        answer.AnswersRequest != nullptr ? answer.AnswersRequest->Values[kRecordPosition] : 0;
    // `found` owns the record and is reset when the position fails to read or the linked id no
    // longer matches.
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
    // Read as a mode 1 sale, with no requested amount text.
    const ResponseReading reading = InterpretResponse(1, CardTransactionKind::Sale, answer, "");
    // Counted before the lock is tried, so the totals count answers even when their records cannot
    // be written.
    if (reading.approved)
        ++Accepted;
    else
        ++Declined;
    // A failed lock is only logged. The fields are still set in memory, but Update is attempted
    // only under the lock.
    const bool locked = record.LockRecord() != 0;
    if (!locked)
        WriteVitalLog("Failed to lock the batch authorization transaction record for an update.\n");
    record.ResultText = texts.RespMSG.c_str();
    // A declined record is unlocked without an Update, so the ResultText set above is not saved.
    if (!reading.approved) {
        const std::string line =
            FormatText("Trans Seq No: %s  Patient: %s Amount: %s", texts.PNRef.c_str(),
                       record.PatientName.GetText(), Money(record.AuthAmt_100).c_str());
        WriteVitalLog(line);
        WriteVitalLog(FormatText("*** AUTH REJECTION -  %s  ***\n\tResponse: %s \n", line.c_str(),
                                 texts.RespMSG.c_str()));
        if (locked) record.UnlockRecord();
        return;
    }
    record.PNRef.SetValue(static_cast<std::int32_t>(std::strtol(texts.PNRef.c_str(), nullptr, 10)));
    record.Result.SetValue(
        static_cast<std::int32_t>(std::strtol(texts.Result.c_str(), nullptr, 10)));
    // An empty AVS result is stored as a blank.
    record.AVSResp.SetValue(texts.GetAVSResult.empty() ? ' ' : texts.GetAVSResult[0]);
    record.ValCode = texts.Val_Code.c_str();
    record.ApprovalCode = texts.AuthCode.c_str();
    const std::string stored = Trimmed(record.TransactionId.GetText());
    // Only a blank or all-zero stored transaction id is replaced, and only by a non-empty id from
    // the answer.
    if ((stored.empty() || stored == "000000000000000") && !texts.Trans_Id.empty())
        record.TransactionId = texts.Trans_Id.c_str();
    record.bAuthorized.SetValue(true);
    // Written is false when the lock was not taken or when Update did not return 1.
    const bool written = locked && record.Update() == 1;
    if (locked) record.UnlockRecord();
    // Kept for the next run when it cannot be stored now.
    if (!written) JournalApproval(1, record);
}

}  // namespace tekra
