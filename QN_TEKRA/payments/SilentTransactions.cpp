// The authorization service's silent transactions: a stored transaction run
// through the processor without a window. Each run: the protocol object is
// made anew, reporting to the service's silent observer; the stored record is
// found by its linked id; the context of its merchant is taken
// (`StoredMerchant`: the service's own merchant when the record names it,
// else that merchant's own pair by the service's `LoadMerchant`); the
// request is filled from it and the record; the run waits for its end; the
// answer is read silently and written back. What the run has to tell its
// user goes through the service's notices. A sale or a void finds its record under
// the record's lock and keeps it until the answer is written: a record held
// by another workstation is never sent ("Cannot lock VisaNet file
// LinkedTrans- <id>" in the log, the run gives 0), and an answer that cannot
// be written is logged and the run gives 0. A sale's post is marked in
// "CCAuthorized.jnl" before it goes out and the mark removed once its answer
// is stored, or at once when the request never left (no line, no
// connection): a sale whose request may have reached the processor and
// whose answer never came is sent by no batch run (it waits for a check).
// A void first looks the sale up
// in the settlement journal ("CCSettle.jnl"): a sale the processor accepted
// for deposit whose record could not be marked is marked settled there and
// then, and its void is refused as for any settled sale.
//
// | run      | status text                                  | log line                          |
// |----------|----------------------------------------------|-----------------------------------|
// | sale     | "PREPARING RECORD FOR SILENT AUTHORIZATION." | "***** Silent Authorization       |
// |          |                                              | Initiated <date> at <time> *****" |
// | void     | "PREPARING RECORD FOR REVERSAL."             | "***** Silent Reversal Initiated" |
// | refund   | "PREPARING RECORD FOR REFUND."               | "***** Silent Refund Initiated"   |
// | any, not | "TRANSACTION CANNOT BE ACCESSED."            |                                   |
// | found    |                                              |                                   |
//
// Waiting: over HTTPS the post is synchronous. Over the modem the call is
// dialled and the thread's queue is pumped until the answer is parsed
// (progress 3), the run fails (progress 8 or 13-17, or nothing could start)
// or TIMER2 ends it (progress 15); a bound on the platform clock covers
// every dial, redial and timer of the run.
//
// The link settings of a run come from the same merchant context as its
// request, given to the protocol object it makes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"

namespace tekra {
namespace {

constexpr char kFieldSeparator = 0x1C;
constexpr const char kCannotAccess[] = "TRANSACTION CANNOT BE ACCESSED.";
constexpr const char kOffLineVoid[] =
    "This was an offline transaction.\nIt has been removed from the pending settlement and "
    "patient\xE2\x80\x99s ledger, but it could not be voided.\nThe cardholder\xE2\x80\x99s issuing "
    "bank will release the funds to the account.";
constexpr std::uint16_t kRemovedBatch = 2500;
constexpr std::uint16_t kRemovedSettleSerial = 32;

enum class SilentKind { Sale, Reversal, Refund };

struct KindTexts {
    const char* status;
    const char* initiated;
    const char* settingsFailure;
};
constexpr KindTexts kKindTexts[] = {
    {"PREPARING RECORD FOR SILENT AUTHORIZATION.", "***** Silent Authorization Initiated ",
     "Could not Load Settings: SilentCCTrans"},
    {"PREPARING RECORD FOR REVERSAL.", "***** Silent Reversal Initiated ",
     "Could not Load Settings: SilentCCTransReversal"},
    {"PREPARING RECORD FOR REFUND.", "***** Silent Refund Initiated ",
     "Could not Load Settings: SilentCCTransRefund"},
};

const KindTexts& TextsOf(SilentKind kind) {
    return kKindTexts[static_cast<int>(kind)];
}

// The linked id a key text names; 0 when it names none.
std::uint32_t KeyId(const std::string& key) {
    const std::string text = Trimmed(key);
    if (text.empty() || text.size() > 10) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    const unsigned long long id = std::strtoull(text.c_str(), nullptr, 10);
    return id > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(id);
}

// What a silent run's protocol object reports: its progress codes are kept,
// its notices go to the service's.
class SilentLinkObserver : public LinkObserver {
  public:
    explicit SilentLinkObserver(RunNotices& notices) : notices_(notices) {}
    void OnLinkProgress(int code) override { codes.push_back(code); }
    void OnLinkNotice(const std::string& text, const std::string& caption,
                      NoticeIcon icon) override {
        notices_.Notice(text, caption, icon);
    }
    // A progress code that ends the run without an answer.
    bool Ended() const {
        for (int code : codes)
            if (code == PROGRESS_RECEIVE_LIMIT ||
                (code >= PROGRESS_HOST_EOT && code <= PROGRESS_DIAL_FAILED))
                return true;
        return false;
    }
    std::vector<int> codes;

  private:
    RunNotices& notices_;
};

std::string NowDateText() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", now.tm_mon + 1, now.tm_mday,
                  now.tm_year + 1900);
    return text;
}

std::string NowTimeText() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    return text;
}

// The time of day as HHMMSS.
std::uint32_t NowHhmmss() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    return static_cast<std::uint32_t>(now.tm_hour * 10000 + now.tm_min * 100 + now.tm_sec);
}

std::uint16_t NowHhmm() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    return static_cast<std::uint16_t>(now.tm_hour * 100 + now.tm_min);
}

// "MMDDYY" of a stored date.
std::string DateMmddyy(const SYSDATE& date) {
    const DateParts parts = DateParts::FromSysDate(date);
    char text[16];
    std::snprintf(text, sizeof text, "%02u%02u%02u", parts.month % 100u, parts.day % 100u,
                  parts.year % 100u);
    return text;
}

// Takes the context of the stored record's merchant into `own`: the
// service's own merchant when the record names it, else that merchant's own
// pair, whichever merchant the process holds. False when it does not load.
bool TakeStoredMerchant(CAuthorizationService& service, std::uint32_t merchantId,
                        MerchantContext& own) {
    const auto id = static_cast<std::int32_t>(merchantId);
    if (service.Merchant().merchantId == id && id != 0) {
        own = service.Merchant();
        return true;
    }
    return service.LoadMerchant && service.LoadMerchant(id, own);
}

// A new merchant context for one run, held by the service.
MerchantContext& NewStoredMerchant(CAuthorizationService& service) {
    service.StoredMerchant = std::make_unique<MerchantContext>();
    return *service.StoredMerchant;
}

// A new protocol object, reporting to the service's silent observer, with
// the phones, timers and link of the record's merchant.
void MakeSilentLink(CAuthorizationService& service, const MerchantContext& own) {
    service.Authorization.reset();
    if (!service.SilentObserver)
        service.SilentObserver = std::make_unique<SilentLinkObserver>(service.Notices());
    static_cast<SilentLinkObserver&>(*service.SilentObserver).codes.clear();
    service.MakeLink(*service.SilentObserver, own);
}

// Runs the filled request to its end through `gate`; true when an answer
// was parsed.
bool RunLink(CAuthorizationService& service, MoneyGate& gate, bool keyed) {
    CCreditCardAuthorization& link = *service.Authorization;
    auto& observer = static_cast<SilentLinkObserver&>(*service.SilentObserver);
    if (link.sslFlag || link.processorMode == 1) {
        if (!gate.Send(link, keyed, true)) return false;
        return link.completed == 1;
    }
    link.CustomerDataGiven = true;
    if (!gate.Send(link, keyed, false)) return false;
    if (link.failed) return false;
    // Every dial of both numbers with its timers, then the response's.
    const std::int64_t bound =
        (static_cast<std::int64_t>(link.timer0Ms) + link.timer1Ms + link.timer2Ms + 1000) *
            (2 * (static_cast<std::int64_t>(link.redialAttempts) + 2)) +
        60000;
    CHostConnection::PumpUntilOver(
        [&] { return link.completed == 1 || link.failed || observer.Ended(); }, bound);
    if (link.IsCallInProgress() && link.completed != 1) link.HangUp();
    return link.completed == 1;
}

// The customer data of a stored card: number, expiry, and `last` after
// two separators.
std::string StoredCustomerData(const std::string& number, const std::string& expiry,
                               const std::string& last) {
    const std::string fs(1, kFieldSeparator);
    return number + fs + expiry + fs + fs + last;
}

constexpr const char kLockLine[] = "Cannot lock VisaNet file LinkedTrans- %u\n";

// Releases the stored record's lock, when held, at the end of a run.
class RecordRelease {
  public:
    explicit RecordRelease(CardTransactionRec& record, bool keep = false)
        : record_(record), keep_(keep) {}
    ~RecordRelease() {
        if (!keep_ && record_.LockHeld()) record_.UnlockRecord();
    }
    RecordRelease(const RecordRelease&) = delete;
    RecordRelease& operator=(const RecordRelease&) = delete;

  private:
    CardTransactionRec& record_;
    bool keep_;
};

// The steps every silent run shares, up to the request: the stored record
// (`stored`, found into it), the invoice number, the status and log lines,
// the record's merchant (`own`). False (after its status or log line) to end the run.
// A sale and a void find the record under its lock (the lock's retries,
// quietly): a record another workstation holds ends the run with the lock
// line before anything is sent, and the answer is stored under the lock it
// was sent under. A refund holds its charge's record so, though it writes
// nothing there: no void of the charge goes while the refund is out.
bool Prepare(CAuthorizationService& service, SilentKind kind, std::uint32_t id,
             CardTransactionRec& stored, MerchantContext& own) {
    service.Silent = true;
    const IndexDefinition* index = IndexNamed(*stored.File(), "LINKED TRANS ID");
    // A record the caller's gate holds already is read as it stands.
    const bool lock = service.Gate == nullptr || !service.Gate->Holds(id);
    if (lock) stored.SetQuiet(1);
    if (id == 0 || index == nullptr || stored.FindByValues(*index, !lock, {id}) <= 0) {
        service.Fields.StatusText = kCannotAccess;
        return false;
    }
    const bool us = service.Fields.Mode == tekra::Country::Us;
    if (lock && stored.LockHeld() == 0) {
        WriteVitalLog(FormatText(kLockLine, id));
        // A void of a record another workstation holds is told why it does
        // not go when the state says it (being sent there, or a refund of it).
        if (kind == SilentKind::Reversal)
            MoneyStates(service.Merchant(), us ? Country::Us : Country::Canada)
                .Ask(MoneyOperation::Void, id, &service.Notices());
        return false;
    }
    auto* visanet = us ? static_cast<BaseVISANETTRANS_LIB*>(&stored) : nullptr;
    auto* gateway = us ? nullptr : static_cast<BaseGLOBALTRANS_LIB*>(&stored);
    service.LinkedTransId = id;
    service.PatientName = us ? visanet->PatientName.GetText() : gateway->PatientName.GetText();
    service.AccountId = us ? visanet->strAccountID.GetText() : gateway->strAccountID.GetText();
    const int sequence = us ? visanet->SequenceNo.Value() : gateway->SequenceNo.Value();
    service.InvoiceNumber = service.BuildInvoiceNumber(sequence);
    const KindTexts& texts = TextsOf(kind);
    service.Fields.StatusText = texts.status;
    WriteVitalLog(std::string(texts.initiated) + NowDateText() + " at " + NowTimeText() +
                  " *****\n");
    if (stored.CardDataUnreadable()) {
        WriteVitalLog(
            FormatText("Linked Trans: %u - the card data cannot be read on this "
                       "workstation, nothing sent\n",
                       id));
        return false;
    }
    const std::uint32_t merchant = us ? visanet->ProviderId.Value() : gateway->ProviderId.Value();
    service.MerchantId = merchant;
    if (!TakeStoredMerchant(service, merchant, own)) {
        WriteVitalLog(texts.settingsFailure);
        return false;
    }
    const std::string holder =
        us ? std::string(visanet->FName.GetText()) + " " + visanet->LName.GetText()
           : std::string(gateway->FName.GetText()) + " " + gateway->LName.GetText();
    const char* lead = kind == SilentKind::Sale     ? "\t***** Silent Authorization for "
                       : kind == SilentKind::Refund ? "\t***** Transaction Refund for "
                       : us                         ? "\t***** Transaction Reversal for "
                                                    : "\t***** Silent Transaction Reversal for ";
    WriteVitalLog(lead + holder + " *****\n");
    return true;
}

// The request's card fields from a stored VisaNet record.
void FillFromVisaNet(CAuthorizationService& service, const BaseVISANETTRANS_LIB& stored) {
    CCreditCardAuthorization& link = *service.Authorization;
    link.AccountNumber = stored.AcctNo.GetText();
    link.ExpiryDate = stored.ExpDate.GetText();
    link.FirstName = stored.FName.GetText();
    link.LastName = stored.LName.GetText();
    link.BillingZip = Trimmed(stored.ZipCode.GetText());
    link.InvoiceNumber = service.InvoiceNumber;
    const char entry = stored.AcctDataSourceCode.Value();
    link.EntryChar = entry == '\0' || entry == ' ' ? 'X' : entry;
    link.CardBrand = static_cast<std::int16_t>(GetCardTypeFromNumber(link.AccountNumber.c_str()));
    link.CustomerData = StoredCustomerData(link.AccountNumber, link.ExpiryDate, std::string());
}

// The five approval values of a stored VisaNet transaction, as a void or a
// refund sends them back.
void FillApprovalValues(CCreditCardAuthorization& link, const BaseVISANETTRANS_LIB& stored) {
    link.TransactionIdentifier = std::string(stored.Identifier.GetText()).substr(0, 16);
    link.ApprovalCode = std::string(stored.AuthCode.GetText()).substr(0, 6);
    link.LocalDate = DateMmddyy(stored.Date);
    link.LocalTime = FormatText("%06u", static_cast<unsigned>(stored.Time.Value() % 1000000u));
    link.RetrievalReference = std::string(stored.strRefNumber.GetText()).substr(0, 12);
    link.SequenceNumber = stored.SequenceNo.Value();
    link.AmountCents = 0;
}

// The request's card fields from a stored gateway record.
void FillFromGateway(CAuthorizationService& service, const BaseGLOBALTRANS_LIB& stored,
                     const std::string& kind) {
    CCreditCardAuthorization& link = *service.Authorization;
    link.AccountNumber = stored.CardNum.GetText();
    link.ExpiryDate = stored.ExpDate.GetText();
    link.FirstName = stored.FName.GetText();
    link.LastName = stored.LName.GetText();
    link.BillingZip = Trimmed(stored.Zip.GetText());
    link.InvoiceNumber = service.InvoiceNumber;
    link.AmountCents = stored.AuthAmt_100.Cents();
    link.SequenceNumber = stored.SequenceNo.Value();
    link.TransType = kind;
    const std::int32_t reference = stored.PNRef.Value();
    link.PNRef = kind == "Sale" || reference == 0 ? std::string() : std::to_string(reference);
    link.EntryChar = std::string(stored.EntryMode.GetText()) == "MAGNETICSTRIPE" ? 'D' : 'X';
    link.CardPresentChar = 'N';
    link.ExtData = "<EntryMode>" + std::string(stored.EntryMode.GetText()) + "</EntryMode>";
    link.CardBrand = static_cast<std::int16_t>(GetCardTypeFromNumber(link.AccountNumber.c_str()));
}

bool KeyedGateway(const BaseGLOBALTRANS_LIB& stored) {
    return std::string(stored.EntryMode.GetText()) == kManualEntryMode;
}

// Rewrites a stored record under the lock its run holds; false (logged)
// when the write fails.
bool Store(CardTransactionRec& record, std::uint32_t id) {
    if (record.LockHeld() != 0 && record.Update() == 1) return true;
    WriteVitalLog(FormatText("Cannot store VisaNet file LinkedTrans- %u\n", id));
    return false;
}

constexpr const char kSettledUseRefund[] =
    "This transaction has been settled.\nTransactions that have been settled must use Refund.";

// A sale the processor accepted for deposit whose record a settlement run
// could not mark (journalled in "CCSettle.jnl"): marked now, under the lock
// the run holds, as that run would have marked it. True when the journal
// names it: the bank deposits it, so it is never voided. The journal is the
// one in the run's data folder.
template <class Record>
bool SettledByJournal(Country country, Record& stored, std::uint32_t id,
                      const CAuthorizationService& service) {
    if (!IsPending(stored)) return false;
    for (const JournalEntry& e : ReadSettlementJournal(DataFolderOf(service.Merchant()))) {
        if (e.kind != 'A' || e.country != country || e.linkedId != id) continue;
        SettledDateOf(stored).SetSerial(e.day);
        stored.wBatchNum.SetValue(e.batch);
        if constexpr (std::is_same_v<Record, BaseGLOBALTRANS_LIB>)
            stored.SettleBatchNumber.SetValue(e.bankBatch);
        const bool marked = stored.LockHeld() != 0 && stored.Update() == 1;
        WriteVitalLog(FormatText(marked ? "***** LinkedTrans- %u was accepted for deposit in "
                                          "batch %u: marked settled, not reversed *****\n"
                                        : "***** LinkedTrans- %u was accepted for deposit in "
                                          "batch %u: not reversed (not marked yet) *****\n",
                                 id, static_cast<unsigned>(e.batch)));
        MoneyStates::Judge(MoneyOperation::Void, MoneyState::Accepted, id, &service.Notices());
        return true;
    }
    return false;
}

// A sale's post that got no answer stored. A request that may have reached
// the processor keeps its mark in "CCAuthorized.jnl": no run sends the sale
// again, it waits for a check (its caller keeps the record). One that never
// left (no line, no connection) is unmarked: nothing was charged.
void SaleUnanswered(CAuthorizationService& service, Country country, std::uint32_t id) {
    if (service.Authorization && service.Authorization->requestLeft) {
        WriteVitalLog(
            FormatText("***** Silent Authorization: LinkedTrans- %u was sent and no "
                       "answer was stored: waiting for a check *****\n",
                       id));
        return;
    }
    PostAnswered(DataFolderOf(service.Merchant()), country, id);
}

// An answer that arrived but could not be stored: logged, never reported
// as stored (the record stays as it was; the card is not captured from it).
void AnswerNotStored(std::uint32_t id) {
    WriteVitalLog(FormatText(
        "***** Silent answer for LinkedTrans- %u received but not stored, reported as failed "
        "*****\n",
        id));
}

// What the user of a silent sale is told when its post may have reached
// the processor and no answer came (the transport's words go to the log).
constexpr const char kSaleUnanswered[] =
    "This sale was sent to the bank and no answer came: the card may have been charged. Check "
    "with the bank before you send it again.";
constexpr const char kVoidUnanswered[] =
    "The void of this sale was sent to the bank and no answer came: it may be voided "
    "already. Check with the bank before anything else is done with this sale.";

// The gate of a silent run: the caller's, or the run's own.
class RunGate {
  public:
    RunGate(CAuthorizationService& service, Country country) {
        if (service.Gate == nullptr)
            own_ = std::make_unique<MoneyGate>(service.Merchant(), country, service.Notices());
        gate_ = service.Gate != nullptr ? service.Gate : own_.get();
    }
    MoneyGate& operator*() const { return *gate_; }
    MoneyGate* operator->() const { return gate_; }

  private:
    std::unique_ptr<MoneyGate> own_;
    MoneyGate* gate_ = nullptr;
};

// The void (or, for a queued Canadian refund, the send of its Return) of the
// record the run holds locked, through `gate`: the table asked under the
// locks (a refund's charge held too). False (told, logged) when it may not
// go. Its entry is then written (a void's, or a partial approval's
// reversal's) or the caller's adopted (a queued refund's Return).
bool VoidAllowed(const CAuthorizationService& service, MoneyGate& gate, CardTransactionRec& stored,
                 std::uint32_t id) {
    if (!gate.Hold(stored, id)) return false;
    if (service.ChargeId != 0 && !gate.Holds(service.ChargeId) &&
        !gate.HoldLinked(service.ChargeId))
        return false;
    const bool own = service.SendingWrittenByCaller;
    // Only a Canadian queued refund goes out by this run (as its Return);
    // a United States one was never sent: there is nothing to take back.
    const MoneyOperation operation = service.Fields.Mode == tekra::Country::Canada &&
                                             gate.Read(id, own) == MoneyState::RefundQueued
                                         ? MoneyOperation::Refund
                                         : MoneyOperation::Void;
    return gate.Ask(operation, id, own).allowed;
}

// The void's entry, just before it goes.
bool VoidSending(const CAuthorizationService& service, MoneyGate& gate, std::uint32_t id,
                 std::int64_t cents) {
    if (gate.Judged() == MoneyState::RefundQueued) {
        if (!gate.EntryStands()) gate.Adopt(OutboxRequest::Refund, id);
        return true;
    }
    OutboxEntry entry;
    entry.linkedId = id;
    entry.request =
        gate.Judged() == MoneyState::PartialOwed ? OutboxRequest::Reversal : OutboxRequest::Void;
    entry.cents = cents;
    entry.invoice = service.InvoiceNumber;
    return gate.Sending(entry);
}

// The void's request ended without its answer stored: one that may have
// reached the processor is told.
void VoidUnanswered(const CAuthorizationService& service, MoneyGate& gate) {
    gate.Unanswered();
    if (gate.Outcome() == GateOutcome::Unanswered && gate.Judged() != MoneyState::RefundQueued)
        service.Notices().Notice(kVoidUnanswered, std::string(), NoticeIcon::Warning);
}

// The silent sale of the record the run holds locked, through `gate`: the
// table asked under the lock (the entry the caller wrote for this very sale
// says "sending": the sale is still the queued one it added).
bool SaleThroughGate(const CAuthorizationService& service, MoneyGate& gate,
                     CardTransactionRec& stored, std::uint32_t id) {
    if (!gate.Hold(stored, id)) return false;
    return gate.Ask(MoneyOperation::SilentSale, id, service.SendingWrittenByCaller).allowed;
}

// Each sale its own number, as the dialog's: the invoice names this request
// alone (a sale under the id of a deleted one is another request, and an
// answer is matched to its request by it), given in `sequence`. False when
// the number cannot be stored: nothing is sent.
template <class Record>
bool NumberTheSale(CAuthorizationService& service, MerchantContext& own, Record& stored,
                   std::uint32_t id, int& sequence) {
    SettingsProblem problem = ProblemFor(service.Notices());
    sequence = own.settings.TakeNextTransID(&problem);
    TellSettingsProblem(service.Notices(), problem);
    stored.SequenceNo.SetValue(static_cast<std::uint16_t>(sequence));
    service.InvoiceNumber = service.BuildInvoiceNumber(sequence);
    return Store(stored, id);
}

}  // namespace

int CAuthorizationService::SilentCCTrans(const std::string& key, int flag) {
    const std::uint32_t id = KeyId(key);
    MerchantContext& own = NewStoredMerchant(*this);
    Fields.Cents = 0;
    if (Fields.Mode == tekra::Country::Canada) {
        BaseGLOBALTRANS_LIB& stored = GatewayRecord;
        RecordRelease release(stored, KeepRecordLocked);
        RunGate gate(*this, Country::Canada);
        SendOutcome = GateOutcome::NotSent;
        if (!Prepare(*this, SilentKind::Sale, id, stored, own)) return 0;
        if (!SaleThroughGate(*this, *gate, stored, id)) return 0;
        MakeSilentLink(*this, own);
        Authorization->unansweredNotice = kSaleUnanswered;
        FillMerchantFields(own.settings);
        int sequence = 0;
        if (!NumberTheSale(*this, own, stored, id, sequence)) return 0;
        Kind = "Sale";
        Fields.Cents = stored.AuthAmt_100.Cents();
        Fields.Amount = CentsText(Cents(Fields.Cents));
        FillFromGateway(*this, stored, "Sale");
        if (!MarkPostOutside(DataFolderOf(merchant_), stored)) {
            Fields.Cents = 0;
            return 0;
        }
        gate->Marked();
        if (!RunLink(*this, *gate, KeyedGateway(stored))) {
            gate->Unanswered();
            SendOutcome = gate->Outcome();
            SaleUnanswered(*this, Country::Canada, id);
            Fields.Cents = 0;
            return 0;
        }
        if (ReadAnswer().answersAnother) {
            gate->Unanswered();
            SendOutcome = gate->Outcome();
            SaleUnanswered(*this, Country::Canada, id);
            Fields.Cents = 0;
            return 0;
        }
        stored.InvoiceId = InvoiceNumber.c_str();
        stored.Date.SetDate(SYSDATE::Today());
        stored.Time.SetValue(NowHhmmss());
        if (!Store(stored, id)) {
            AnswerNotStored(id);
            gate->Unanswered();
            SendOutcome = gate->Outcome();
            Fields.Cents = 0;
            return 0;
        }
        PostAnswered(DataFolderOf(merchant_), Country::Canada, id);
        gate->Stored();
        SendOutcome = gate->Outcome();
        if (!stored.bAuthorized.Value()) Fields.Cents = 0;
        return 1;
    }
    if (Fields.Mode != tekra::Country::Us) return 0;
    BaseVISANETTRANS_LIB& stored = VisaNetRecord;
    RecordRelease release(stored, KeepRecordLocked);
    RunGate gate(*this, Country::Us);
    SendOutcome = GateOutcome::NotSent;
    if (!Prepare(*this, SilentKind::Sale, id, stored, own)) return 0;
    if (!SaleThroughGate(*this, *gate, stored, id)) return 0;
    MakeSilentLink(*this, own);
    Authorization->unansweredNotice = kSaleUnanswered;
    CCreditCardAuthorization& link = *Authorization;
    FillMerchantFields(own.settings);
    int sequence = 0;
    if (!NumberTheSale(*this, own, stored, id, sequence)) return 0;
    Kind = "Sale";
    Fields.Cents = stored.AuthAmt.Cents();
    Fields.Amount = CentsText(Cents(Fields.Cents));
    Fields.Postal = Trimmed(stored.ZipCode.GetText());
    FillFromVisaNet(*this, stored);
    link.SequenceNumber = sequence;
    link.TransactionCode = "54";
    link.AmountCents = static_cast<std::int32_t>(Fields.Cents);
    const char holder = stored.CardholderIdCode.Value();
    link.CardPresentChar = holder == '\0' || holder == ' ' ? 'N' : holder;
    link.Street = BuildAvsText();
    if (!MarkPostOutside(DataFolderOf(merchant_), stored)) {
        Fields.Cents = 0;
        return 0;
    }
    gate->Marked();
    if (!RunLink(*this, *gate, link.EntryChar == 'X')) {
        gate->Unanswered();
        SendOutcome = gate->Outcome();
        SaleUnanswered(*this, Country::Us, id);
        Fields.Cents = 0;
        return 0;
    }
    const ResponseReading reading = ReadAnswer();
    if (reading.answersAnother) {
        gate->Unanswered();
        SendOutcome = gate->Outcome();
        SaleUnanswered(*this, Country::Us, id);
        Fields.Cents = 0;
        return 0;
    }
    stored.strInvoiceId = InvoiceNumber.c_str();
    stored.Date.SetDate(SYSDATE::Today());
    stored.Time.SetValue(NowHhmmss());
    stored.IsPaymentPlan.SetValue(flag != 0);
    if (!Store(stored, id)) {
        AnswerNotStored(id);
        gate->Unanswered();
        SendOutcome = gate->Outcome();
        Fields.Cents = 0;
        return 0;
    }
    PostAnswered(DataFolderOf(merchant_), Country::Us, id);
    gate->Stored();
    SendOutcome = gate->Outcome();
    if (!reading.approved) Fields.Cents = 0;
    return 1;
}

int CAuthorizationService::SilentCCTransReversal(const std::string& key, int print) {
    const std::uint32_t id = KeyId(key);
    MerchantContext& own = NewStoredMerchant(*this);
    if (Fields.Mode == tekra::Country::Canada) {
        DBFile* file = HostDBFile(HostFile::GlobaltransportTransaction);
        if (file == nullptr) return 0;
        BaseGLOBALTRANS_LIB stored(*file);
        RecordRelease release(stored);
        RunGate gate(*this, Country::Canada);
        SendOutcome = GateOutcome::NotSent;
        if (!Prepare(*this, SilentKind::Reversal, id, stored, own)) return 0;
        if (SettledByJournal(Country::Canada, stored, id, *this)) return 0;
        if (!VoidAllowed(*this, *gate, stored, id)) return 0;
        MakeSilentLink(*this, own);
        FillMerchantFields(own.settings);
        // A queued refund goes out as its Return; anything else, a credited
        // Return too, is voided (a Return sent again would credit twice).
        const std::string kind = gate->Judged() == MoneyState::RefundQueued ? "Return" : "Void";
        Kind = kind;
        FillFromGateway(*this, stored, kind);
        if (!VoidSending(*this, *gate, id, stored.AuthAmt_100.Cents())) return 0;
        if (!RunLink(*this, *gate, KeyedGateway(stored))) {
            VoidUnanswered(*this, *gate);
            SendOutcome = gate->Outcome();
            return 0;
        }
        const ResponseReading reading = ReadAnswer();
        if (reading.answersAnother) {  // an answer for another request: still unknown
            VoidUnanswered(*this, *gate);
            SendOutcome = gate->Outcome();
            return 0;
        }
        if (!reading.approved) {
            gate->Stored();
            SendOutcome = gate->Outcome();
            return 0;
        }
        // A voided sale: neither a charge nor a refund in any total, settled
        // out of every run. A Return credited stays a Return, authorized and
        // unsettled: the gateway's next CaptureAll takes it with its charge.
        // It keeps the reference the gateway gave it (it went out naming its
        // charge's): a void of it names the Return, never the charge.
        if (kind == "Void") {
            stored.TransType = "Void";
            stored.SettleDate.SetDate(SYSDATE::Today());
        } else {
            stored.PNRef.SetValue(static_cast<std::int32_t>(
                std::strtol(Trimmed(Authorization->Response.Gateway.PNRef).c_str(), nullptr, 10)));
            stored.bAuthorized.SetValue(true);
        }
        stored.LastUpdate.SetDate(SYSDATE::Today());
        stored.LastUpdateTime.SetHHMM(NowHhmm());
        if (!Store(stored, id)) {
            AnswerNotStored(id);
            VoidUnanswered(*this, *gate);
            SendOutcome = gate->Outcome();
            return 0;
        }
        gate->Stored();
        SendOutcome = gate->Outcome();
        Fields.Cents = stored.AuthAmt_100.Cents();
        return 1;
    }
    if (Fields.Mode != tekra::Country::Us) return 0;
    DBFile* file = HostDBFile(HostFile::CreditcardTransaction);
    if (file == nullptr) return 0;
    BaseVISANETTRANS_LIB stored(*file);
    RecordRelease release(stored);
    RunGate gate(*this, Country::Us);
    SendOutcome = GateOutcome::NotSent;
    if (!Prepare(*this, SilentKind::Reversal, id, stored, own)) return 0;
    if (SettledByJournal(Country::Us, stored, id, *this)) return 0;
    if (!VoidAllowed(*this, *gate, stored, id)) return 0;
    // Settled first: a settled off-line sale (or a card on file, stored
    // off-line with its settled day 1) is the bank's or no sale at all,
    // and is never rewritten here.
    if (!stored.DateSettled.IsEmpty()) {
        const bool reversed = Trimmed(stored.ResponseCode.GetText()) == "XX";
        Notices().Notice(
            reversed ? "Transaction already Reversed, cannot proceed." : kSettledUseRefund,
            std::string(), NoticeIcon::Stop);
        return 0;
    }
    // A refund of a charge credited on line went out under its charge's
    // approval values: a void of it would name the charge, and void the
    // charge in its place. It stays, and so does its charge. One stored
    // before the journal kept a line of each credited refund was stored
    // "off line" whether or not it went out: the processor's approval code
    // and answer text in the record tell the one credited on line.
    if (IsRefund(stored) && ((!stored.IsOffLine.Value() &&
                              IsRefundOfACharge(DataFolderOf(Merchant()), Country::Us, id)) ||
                             CreditedBeforeItsLine(stored))) {
        Notices().Notice(
            "This refund was credited to the card by the bank: a void of it would void its "
            "sale instead. It is kept as it is, and settled with its sale.",
            std::string(), NoticeIcon::Stop);
        WriteVitalLog(FormatText("Linked Trans: %d - a refund credited on line is not voided\n",
                                 static_cast<int>(id)));
        return 0;
    }
    if (stored.IsOffLine.Value()) {
        Notices().Notice(kOffLineVoid, std::string(), NoticeIcon::Information);
        stored.wBatchNum.SetValue(kRemovedBatch);
        stored.ManualSettle.SetValue('Y');
        stored.DateSettled.SetSerial(kRemovedSettleSerial);
        Store(stored, id);
        WriteVitalLog("**** LinkedID:  " + std::to_string(id) +
                      " Offline transaction attempted to be Reveresed - Removed from Settlment "
                      "- Batch 2500 ****\n");
        return 0;
    }
    if (Trimmed(stored.strRefNumber.GetText()).empty()) {
        Notices().Notice("This transaction was created in version 2.8 and cannot be reversed.",
                         std::string(), NoticeIcon::Stop);
        WriteVitalLog(FormatText("Linked Trans: %d - 2.8 Transaction cannot reverse\n",
                                 static_cast<int>(id)));
        return 0;
    }
    MakeSilentLink(*this, own);
    CCreditCardAuthorization& link = *Authorization;
    FillMerchantFields(own.settings);
    Kind = "Void";
    FillFromVisaNet(*this, stored);
    FillApprovalValues(link, stored);
    link.TransactionCode = "59";
    link.CardPresentChar = '@';
    if (!VoidSending(*this, *gate, id, stored.AuthAmt.Cents())) return 0;
    if (!RunLink(*this, *gate, link.EntryChar == 'X')) {
        VoidUnanswered(*this, *gate);
        SendOutcome = gate->Outcome();
        return 0;
    }
    const ResponseReading reading = ReadAnswer();
    if (reading.answersAnother) {  // nothing of it is stored: still unknown
        VoidUnanswered(*this, *gate);
        SendOutcome = gate->Outcome();
        return 0;
    }
    const std::string code = FieldText(link.Response.ResponseCode);
    if (reading.approved) {
        stored.DateSettled.SetDate(SYSDATE::Today());
        stored.ResponseCode = "XX";
        stored.ReversalNote = kReversalNote;
        stored.Code = "5A";
        stored.LastUpdate.SetDate(SYSDATE::Today());
        stored.LastUpdateTime.SetHHMM(NowHhmm());
        if (!Store(stored, id)) {
            AnswerNotStored(id);
            VoidUnanswered(*this, *gate);
            SendOutcome = gate->Outcome();
            return 0;
        }
    }
    gate->Stored();
    SendOutcome = gate->Outcome();
    if (code != "00") {
        Notices().Notice(FormatText("Error reversing transaction %d.", static_cast<int>(id)),
                         std::string(), NoticeIcon::Stop);
        WriteVitalLog(
            FormatText("***** Transaction Reversal Response Code: %s *****\n", code.c_str()));
        if (!reading.approved) return 0;
    } else {
        WriteVitalLog(
            FormatText("Transaction reversed.  Authorization Code %s is no longer valid.\n",
                       link.ApprovalCode.c_str()));
        if (print != 0 && PrintVoidReceipt) PrintVoidReceipt(id, own);
    }
    Fields.Cents = stored.AuthAmt.Cents();
    return 1;
}

int CAuthorizationService::SilentCCTransRefund(std::uint32_t linkedId) {
    MerchantContext& own = NewStoredMerchant(*this);
    if (Fields.Mode != tekra::Country::Us) {
        // The gateway refunds through a Return of its own (the refund record
        // is voided back as a Return).
        return 0;
    }
    DBFile* file = HostDBFile(HostFile::CreditcardTransaction);
    if (file == nullptr) return 0;
    BaseVISANETTRANS_LIB stored(*file);
    RecordRelease release(stored);
    RunGate gate(*this, Country::Us);
    SendOutcome = GateOutcome::NotSent;
    const std::int64_t refundCents = Fields.Cents;
    // The charge held and asked under its lock: no void of it goes while
    // its refund is out.
    if (!Prepare(*this, SilentKind::Refund, linkedId, stored, own) ||
        (!gate->Holds(linkedId) && !gate->Hold(stored, linkedId)) ||
        (!gate->Asked() && !gate->Ask(MoneyOperation::Refund, linkedId).allowed)) {
        Fields.Cents = 0;
        return 0;
    }
    if (Trimmed(stored.strRefNumber.GetText()).empty()) {
        Notices().Notice("This transaction was created in version 2.8 and cannot be Refunded.",
                         std::string(), NoticeIcon::Stop);
        WriteVitalLog(FormatText("Linked Trans: %d - 2.8 Transaction cannot Refunded\n",
                                 static_cast<int>(linkedId)));
        Fields.Cents = 0;
        return 0;
    }
    MakeSilentLink(*this, own);
    CCreditCardAuthorization& link = *Authorization;
    FillMerchantFields(own.settings);
    Kind = "Return";
    if (Fields.Postal.empty()) Fields.Postal = Trimmed(stored.ZipCode.GetText());
    FillFromVisaNet(*this, stored);
    FillApprovalValues(link, stored);
    // The refund asks for its own amount (the record stored and the deposit
    // carry the same).
    link.AmountCents = static_cast<std::int32_t>(refundCents);
    link.TransactionCode = "CR";
    link.CardPresentChar = '@';
    link.Street = BuildAvsText();
    link.CustomerData =
        StoredCustomerData(link.AccountNumber, link.ExpiryDate, Trimmed(stored.ZipCode.GetText()));
    Fields.Amount = CentsText(Cents(refundCents));
    // The refund's entry: its caller's gate wrote it, or it is written here.
    if (!gate->EntryStands()) {
        OutboxEntry entry;
        entry.request = OutboxRequest::Refund;
        entry.linkedId = RefundLinkedId;
        entry.cents = refundCents;
        if (SendingWrittenByCaller) {
            gate->Adopt(entry.request, entry.linkedId);
        } else if (!gate->Sending(entry)) {
            Fields.Cents = 0;
            return 0;
        }
    }
    if (!RunLink(*this, *gate, link.EntryChar == 'X')) {
        gate->Unanswered();
        SendOutcome = gate->Outcome();
        Fields.Cents = 0;
        return 0;
    }
    const ResponseReading reading = ReadAnswer();
    if (reading.answersAnother) {
        gate->Unanswered();
        SendOutcome = gate->Outcome();
        Fields.Cents = 0;
        return 0;
    }
    const std::string code = FieldText(link.Response.ResponseCode);
    // A part approved is credited on the card: the refund is kept for the
    // amount the processor gives, and its user told so.
    const bool part = reading.approved && Trimmed(code) == "10";
    RefundCreditedPart.reset();
    if (part) RefundCreditedPart = reading.grantedCents;
    Fields.Cents = !reading.approved ? 0 : part ? reading.grantedCents : stored.AuthAmt.Cents();
    // The answer is read: a caller's gate is ended once the caller stored
    // the refund it answers.
    SendOutcome = GateOutcome::Stored;
    if (Gate == nullptr) gate->Stored();
    WriteVitalLog(FormatText("***** Transaction Refund Response Code: %s *****\n", code.c_str()));
    if (part) {
        Notices().Notice(
            FormatText("The bank approved this refund in part: it credited %s to the card (%s "
                       "was asked). The refund is kept for the amount credited.",
                       CentsText(Cents(reading.grantedCents), MoneyForm::Dollar).c_str(),
                       CentsText(Cents(refundCents), MoneyForm::Dollar).c_str()),
            std::string(), NoticeIcon::Information);
        return 1;
    }
    if (code != "00" && code != "85") {
        Notices().Notice(FormatText("Error reversing transaction %d.", static_cast<int>(linkedId)),
                         std::string(), NoticeIcon::Stop);
        return 0;
    }
    return reading.approved ? 1 : 0;
}

}  // namespace tekra
