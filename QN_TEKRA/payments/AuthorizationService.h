#pragma once
// `CAuthorizationService`: one card transaction's rules without a window.
// It holds the transaction's inputs (as the exports or the dialog's fields
// give them), the two transaction records, the protocol object of the
// current attempt, the merchant it works for and the notices it tells its
// user through (both given by its maker) and, for a silent run, the context
// of the stored record's merchant. The authorization dialog
// (AuthorizationDlg.h) is a view over it; the silent sale, void and refund
// (SilentTransactions.cpp) run on it alone.
//
// | step              | method               | reads                        | writes                   |
// |-------------------|----------------------|------------------------------|--------------------------|
// | request           | `BuildRequest`       | fields, inputs, merchant,    | the link's request, the  |
// |                   |                      | mode's record                | invoice, the record's    |
// |                   |                      |                              | sequence and codes       |
// | answer            | `ReadAnswer`         | the link's response          | status, auth #, amount,  |
// |                   |                      |                              | the mode's record        |
// | record            | `SaveTransaction`    | fields, inputs               | the mode's record (Add)  |
// | refund amount     | `UpdateRefundRecord` | the amount                   | a loaded refund record   |
// | silent runs       | `SilentCCTrans` ...  | a stored record, its         | the stored record        |
// |                   |                      | merchant's context           |                          |
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QN_TEKRA/links/LinkObserver.h"
#include "QN_TEKRA/payments/CardFieldChecks.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/payments/MoneyGate.h"
#include "QN_TEKRA/payments/ResponseInterpretation.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"

namespace platform {
class Wnd;
}

namespace tekra {

// The answer texts a transaction written without a call stores (a sale
// off-line or placed in the batch, a credit): no processor said them.
constexpr const char kOffLineAnswerText[] = "OFFLINE - NA";
constexpr const char kCreditAnswerText[] = "CREDIT - NA";

class CCreditCardAuthorization;
class CRequestMessage;
class PaymentSettings;

// A VisaNet request's merchant and terminal fields from a merchant's
// settings (its number, city code and names; the practice's store, codes
// and language indicator; the workstation's terminal), under `countryCode`.
void FillRequestMerchant(CRequestMessage& request, const PaymentSettings& settings,
                         std::uint16_t countryCode);

class CAuthorizationService {
  public:
    // A run for no merchant of its own (a silent run takes the stored
    // record's; a request built carries blank merchant fields), telling its
    // user through the library's boxes.
    CAuthorizationService();
    // A run for `merchant`, telling its user through `notices` (which
    // outlives the run).
    CAuthorizationService(MerchantContext merchant, RunNotices& notices);
    virtual ~CAuthorizationService();
    CAuthorizationService(const CAuthorizationService&) = delete;
    CAuthorizationService& operator=(const CAuthorizationService&) = delete;

    // The six checked fields with their states, the mode (0 VisaNet, 1
    // gateway), the country (840, 124), the Off Line, place-in-batch and
    // vendor-refund flags, and the status text and colour.
    class Form : public CardFieldChecks {
      public:
        explicit Form(CAuthorizationService& service) : service_(service) {}
        // The number is also written into the mode's record (a swiped one
        // is taken from there); likewise the expiry.
        void CheckAccountNumber() override;
        void CheckExpiry() override;
        // The brand is that of the swiped number when there is one.
        void CheckCvd() override;
        // A failing field's box is a notice of the run.
        void TellField(const std::string& text) override;

      private:
        // The full number of a swipe, from the mode's record ("" when keyed).
        void TakeSwipedNumber();
        CAuthorizationService& service_;
    };
    Form Fields{*this};

    // Set by the export: "Sale" or "Return" ("Force" and "Void" are known
    // to the request and the record).
    std::string Kind = "Sale";
    std::string LastName, FirstName;
    std::string PatientName, AccountId, MerchantIdText;
    int CardPresent = 1;
    int CvdIllegible = 0;
    std::uint32_t MerchantId = 0;
    std::uint32_t LinkedTransId = 0;
    // The export's name-and-address texts (name, then the street on the
    // second line).
    std::string PatientAddressText;
    std::string PracticeAddressText;
    // The earlier transaction's reference (gateway PNRef).
    std::string ReferenceText;

    bool RecordAdded = false;
    // The record added before the request went out, locked until its
    // answer is stored or the request is over (`AddSendingRecord`).
    bool SendingRecordAdded = false;
    bool RefundUpdate = false;
    // The account number came from the card reader: the full number is in
    // the mode's record, the form shows it masked.
    bool Swiped = false;
    bool KeyedEntry = true;
    bool StoredCard = false;
    // Card-present marks of the VisaNet and the gateway transaction.
    int VisaNetCardPresent = 1;
    int GatewayCardPresent = 1;
    std::string TrackText;
    std::string InvoiceNumber;
    // The answer is read without showing anything.
    bool Silent = false;
    // "$<requested amount>" of a partial approval, for the receipt.
    std::string RequestedAmountText;
    // An answer was approved: the record is written with it.
    bool Approved = false;
    // A void without the practice name and address text.
    bool NoPracticeAddress = false;
    // A silent sale leaves the stored record's lock held at its end, in the
    // mode's record (`TransactionRecord`), for the caller to release: the
    // caller that made the record keeps it from other workstations until it
    // has kept or removed it.
    bool KeepRecordLocked = false;
    // The caller wrote the sale's (or refund's) "sending" entry in the outbox, just
    // before this run: that entry is this run's own, not an earlier request.
    bool SendingWrittenByCaller = false;
    // The gate a caller opened already for the request a silent run sends
    // (it holds what the caller locked and the entry it wrote), or the
    // dialog's for the request it has out; none: each silent run opens its
    // own (MoneyGate.h).
    MoneyGate* Gate = nullptr;
    // A silent refund: the refund's own linked id, whose outbox entry the
    // run writes; a silent Return of a refund: the charge it takes back,
    // held locked with the refund until the Return is answered.
    std::uint32_t RefundLinkedId = 0;
    std::uint32_t ChargeId = 0;
    // A silent refund the processor approved in part ("10"): the amount it
    // credited, which the refund is stored for (none: the whole, or nothing).
    std::optional<std::int64_t> RefundCreditedPart;
    // How the last silent run's request ended.
    GateOutcome SendOutcome = GateOutcome::NotSent;

    BaseVISANETTRANS_LIB VisaNetRecord;
    BaseGLOBALTRANS_LIB GatewayRecord;

    // What a silent run's protocol object reports to (made by the first
    // silent run; it outlives the protocol object).
    std::unique_ptr<LinkObserver> SilentObserver;
    // The protocol object of the current attempt (none between attempts).
    std::unique_ptr<CCreditCardAuthorization> Authorization;
    // The context of the stored record's merchant, taken by each silent run
    // (none before the first): the run's own merchant when the record names
    // it, else that merchant's own pair (`LoadMerchant`).
    std::unique_ptr<MerchantContext> StoredMerchant;
    // Loads another merchant's context for a silent run.
    // (The run's own: a settings file held elsewhere is told to its notices.)
    MerchantLoader LoadMerchant;
    // Prints the receipt of a silent void asked to print (`linkedId`, the
    // record's merchant's context); a run given none prints nothing.
    std::function<void(std::uint32_t linkedId, const MerchantContext& merchant)> PrintVoidReceipt;
    // A merchant's reserved name was replaced by the practice's and its pair
    // saved (`BuildRequest`): told the new context.
    std::function<void(const MerchantContext&)> OnMerchantSaved;

    // The merchant the run works for, as given.
    const MerchantContext& Merchant() const { return merchant_; }
    void SetMerchant(MerchantContext merchant) { merchant_ = std::move(merchant); }
    RunNotices& Notices() const { return *notices_; }

    // The mode's transaction record: VisaNet (mode 0) or gateway (mode 1).
    CardTransactionRec& TransactionRecord();

    // Runs the field checks (see CardFieldChecks::ValidateFields); the id
    // of the first field to fix, or 0. A view reads its controls first.
    virtual int ValidateFields(int startId, bool quiet);

    // A new protocol object owned by `owner` with the phones and timers of
    // `settings`, as `Authorization` (the former one is dropped first).
    void MakeLink(platform::Wnd* owner, PaymentSettings& settings);
    // The same reporting to `observer`, with the links' values of `settings`.
    void MakeLink(LinkObserver& observer, PaymentSettings& settings);
    // The same reporting to `observer` with the phones, timers and link of
    // `merchant`.
    void MakeLink(LinkObserver& observer, const MerchantContext& merchant);
    // Fills the protocol object's request from the fields, the inputs, the
    // mode's record and the run's merchant; takes the next sequence number
    // (into the record and the invoice number).
    void BuildRequest();
    // Reads the protocol object's response into approval or decline (does
    // nothing without a protocol object): status text and colour, the
    // authorization number, the mode's record (answer fields, approved mark,
    // a granted amount), the cents and the amount text; an approval sets
    // `Approved`, a VisaNet decline clears the protocol object's two result
    // values. Returns the reading.
    ResponseReading ReadAnswer();
    // True when the link's answer names this request (AnswerMatch.h; through
    // `Gate` when one is given); a mismatch is logged.
    bool AnswersThisRequest() const;
    // Writes the mode's transaction record once (`RecordAdded` after the
    // add); true when it is written. Without an approval it is written
    // unauthorized (off line, in the batch or a credit); a missing field is
    // named in a notice and nothing is written.
    virtual bool SaveTransaction();
    // Before a sale's or refund's first byte goes out (its outbox entry
    // written already): its record is added as sent and not authorized, and
    // kept locked (`SendingRecordAdded`), so that a run killed or cut off
    // with the request out leaves the transaction in the books, waiting for
    // a check; `SaveTransaction` then writes an approval into it. False
    // when it cannot be added (nothing may go out).
    bool AddSendingRecord();
    // The request is over without an approval stored: the record added
    // before it is kept (`keep`: the request left, the processor may hold
    // it) or deleted (declined, or it never left); its lock is let go.
    // True when a record was kept.
    bool EndSendingRecord(bool keep);
    // Writes the new amount into a loaded refund record; false on failure
    // (logged).
    bool UpdateRefundRecord();

    // The card of the account's last transaction (`AccountId`, the mode's
    // file, newest first) taken as a stored card: the holder's names, the
    // number (into the mode's record; the form shows it masked), the
    // expiry, the postal code (an unusable one is logged and left out) and
    // the card-present mark. False when the account has none (or no id).
    bool TakeLastCard();

    // The five-character name code of a patient name ("Smith" -> "Smith",
    // "Jo Li" -> "LiJo ").
    static std::string NameCode(const std::string& patientName);
    // The invoice number of a request with sequence number `sequence`.
    std::string BuildInvoiceNumber(int sequence) const;
    // The gateway's extended data of the request.
    std::string BuildExtData() const;
    // The address verification text of a VisaNet request.
    std::string BuildAvsText() const;

    // Silent transactions (SilentTransactions.cpp): a stored transaction,
    // found by its linked id (`key` as text), run through the processor
    // without a window. A sale: 1 when an answer was stored (the record's
    // approved mark tells which); `flag` is stored as the payment plan
    // mark. A void (receipt by `PrintVoidReceipt` when `print`): 1 when
    // reversed. A refund: 1 when approved. A sale and a void hold the
    // stored record's lock from before the request until the answer is
    // stored: a record another workstation holds gives 0 with nothing sent
    // (the caller may call again), and an answer that cannot be stored
    // gives 0 (logged).
    int SilentCCTrans(const std::string& key, int flag);
    int SilentCCTransReversal(const std::string& key, int print);
    int SilentCCTransRefund(std::uint32_t linkedId);

  private:
    // The request's merchant and terminal fields, from `settings`.
    void FillMerchantFields(const PaymentSettings& settings);
    void RecordResponse(const ResponseReading& reading);
    // The card, holder, amount, kind and ids of the mode's record from the
    // fields and inputs (`offLine`: with the typed approval number).
    void FillRecordFields(bool offLine);
    void SaveReservedMerchantName();
    // The mode's transaction record written without a call.
    void FillUnauthorizedAnswer(CardTransactionRec& record, bool creditReturn);

    MerchantContext merchant_;
    RunNotices* notices_;
};

}  // namespace tekra
