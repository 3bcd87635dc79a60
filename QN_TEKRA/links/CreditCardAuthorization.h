#pragma once
// The authorization dialogue with the card processor, over a
// `CHostConnection`: one transaction (`CCreditCardAuthorization`) or a list
// of queued ones over one connection (`CCreditCardBatchAuthorization`).
//
// Dial-up (VisaNet, half duplex): the host opens with ENQ, the terminal
// sends the request, the host answers with the response, the terminal
// acknowledges with ACK (or asks for a repeat with NAK) and the host ends
// with EOT. HTTPS: the request goes out in one POST and the response comes
// back in its body (VisaNet record or the Canadian gateway's XML).
//
// Stages: 0 wait for ENQ, 1 REQUEST (sending the request or a NAK),
// 2 RESPONSE (waiting for the response), 3 ACKNOWLEDGE (a good response is
// being acknowledged); entering 1-3 logs "STAGE_REQUEST\n",
// "STAGE_RESPONSE\n", "STAGE_ACKNOWLEDGE\n".
//
// Dial-up events in `OnReadCompleted` (the first byte of the message):
//
// | stage | byte  | log                                  | action                          |
// |-------|-------|--------------------------------------|---------------------------------|
// | 0     | ENQ   | "\treceived ENQUIRY\n"               | stop TIMER1, `SendRequest`      |
// | 0     | NAK   | "\treceived NEG_ACKNOWLEDGMENT\n"    | stop TIMER1, `SendRequest`      |
// | 0     | EOT   | "\treceived END_OF_TRANSMISSION\n"   | stop TIMER2, `Terminate`        |
// | 0     | other | "\treceived line noice\n" (a batch:  | `ResumeReader`                  |
// |       |       | "\treceived line noise\n")           |                                 |
// | 2     | ENQ   | "\treceived ENQUIRY\n"               | stop TIMER2, `SendRequest`      |
// | 2     | NAK   | "\treceived NEG_ACKNOWLEDGMENT\n"    | stop TIMER2, `SendRequest`      |
// | 2     | ACK   | "\treceived AFFIRM_ACKNOWLEDGMENT\n" | `ResumeReader`                  |
// | 2     | STX   | "\treceived Response Message\n"      | stop TIMER2, `CheckResponse`    |
// | 2     | EOT   | "\treceived END_OF_TRANSMISSION\n"   | stop TIMER2, `Terminate`        |
// | 2     | other | "\treceived line noice\n"            | `ResumeReader`                  |
// | 1, 3  | any   | none                                 | nothing                         |
//
// `OnWriteCompleted` (dial-up):
//
// | stage | log                                        | then                              |
// |-------|--------------------------------------------|-----------------------------------|
// | 1     | "\tsent NEGATIVE_ACKNOWLEDGEMENT\n" (NAK   | purge the receive side, "\tcleared|
// |       | pending) or "\tsent Request Message\n"     | receive buffer\n", stage 2, TIMER2|
// |       |                                            | started, progress 5, resume reader|
// | 3     | "\tsent AFFIRM_ACKNOWLEDGMENT\n"           | hang up, parse, progress 3 (batch:|
// |       |                                            | 19, then the next ENQ or 20)      |
// | other | none                                       | nothing                           |
//
// Timer commands: 0x8026 and 0x8027 log "\tTIMER EXPIRED\n" and run the
// connection's expiry routine with the timer id; 0x8028 (TIMER2, no
// response) logs "\t\t\tTIMER2 expired - VisaNet failed to respond to
// transaction request\n", hangs up, shows "VisaNet failed to respond to
// transaction request." (stop icon), sets `failed` and sends progress 15: the
// run is over.
//
// A call that drops (or a timer that would redial) once the request was
// written and before its answer was taken (stages 1 to 3) is never
// redialled: a new call would send the same request again and charge the
// card twice. The run ends as TIMER2 ends it (box, `failed`, progress 15),
// `requestLeft` set: the caller knows the request may have been charged.
//
// A response with errors is answered with NAK while the receive attempts
// allow, then the run ends with progress 8. Over HTTPS nothing can ask for
// the answer again: the first response with errors (a VisaNet answer
// without its STX among them) ends the run with 8.
//
// Marks for the dialogs (none is a progress code):
//
// | member      | set                                    | cleared                        |
// |-------------|----------------------------------------|--------------------------------|
// | `stopFlag`  | by the dialog before it hangs up and   | never; while set the handlers  |
// |             | deletes the object (Cancel)            | do nothing                     |
// | `completed` | 1 with progress 3 (and after a         | 0 by `ClearResults` (a decline)|
// |             | synchronous run that parsed a response)|                                |
// | `failed`    | no call or post could start: progress  | at the start of `Authorize`    |
// |             | 16 or 17 from the first dial, a post   |                                |
// |             | that failed or was refused, a          |                                |
// |             | synchronous run without SSL, gateway   |                                |
// |             | mode without SSL; TIMER2 fell or the   |                                |
// |             | call dropped after the request (with   |                                |
// |             | progress 15)                           |                                |
//
// "The two result values" a decline clears (`ClearResults`): `completed`
// to 0 and the response's `ResultNumber` to -1.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "QN_TEKRA/links/HostConnection.h"
#include "QN_TEKRA/links/RequestMessage.h"
#include "QN_TEKRA/links/ResponseMessage.h"

namespace tekra {

// What both authorization protocols share: the stage tables, the marks and
// the TIMER2 duration. The subclasses say what is written and what a good
// response leads to.
class CAuthorizationProtocol : public CHostConnection {
  public:
    static constexpr unsigned kDefaultTimer2Ms = 35000;

    CAuthorizationProtocol(LinkObserver& observer, const HostLinkSettings& link,
                           const std::string& primaryPhone, const std::string& secondaryPhone);
    CAuthorizationProtocol(platform::Wnd* owner, const std::string& primaryPhone,
                           const std::string& secondaryPhone);

    // Enter stage 1, clear NAK pending, progress 4, write the request.
    void SendRequest();
    // Reads and checks the received response (mode 0 VisaNet, 1 gateway):
    // good -> stage 3 and ACK (or 0x8011 posted over HTTPS); bad -> NAK, or
    // past the receive attempts (over HTTPS at once) hang-up with progress 8.
    virtual void CheckResponse(int mode, bool ssl) = 0;
    // The host ended the call: hang up, progress 13, "\tconnection
    // terminated\n".
    void Terminate();

    // 0x800F, 0x8011 and the timer commands; the connection's own commands
    // go to `CHostConnection`. Nothing is handled once `stopFlag` is set.
    bool OnCmdMsg(int id, int code) override;
    void OnReadCompleted();
    void OnWriteCompleted();

    unsigned timer2Ms = kDefaultTimer2Ms;
    // Marks (table above).
    bool stopFlag = false;
    int completed = 0;
    bool failed = false;

  protected:
    void OnTimerCommand(int n) override;
    // A request of this exchange was written (stages 1 to 3).
    bool AnswerOwed() const override;
    // The end of TIMER2: the "failed to respond" box, `failed`, progress 15.
    void EndUnanswered() override;
    // The unknown-byte line of stage 0 and stage 2.
    virtual const char* NoiseLine(int stage) const = 0;
    // The bytes written in stage 1 (the request; the batch: the current one).
    virtual bool RequestBytes(CUCharArray& bytes) = 0;
    // The ACK was written (dial-up stage 3).
    virtual void AcknowledgementWritten() = 0;
    // 0x8011 over HTTPS.
    virtual void HttpsWriteCompleted() = 0;
    // The read-completed handler over HTTPS.
    virtual void HttpsReadCompleted() = 0;
    // The response failed its checks: NAK, or past the receive attempts
    // hang-up with progress 8 and `limitLine` logged.
    void AnswerBadResponse(bool ssl, const std::string& limitLine, bool logResend);
    // The response passed: stage 3, progress 9 (unless `quiet`), ACK or 0x8011.
    void AcknowledgeGoodResponse(bool ssl, bool quiet);
    void SetFailed(const char* why);
};

// What a batch run's user is told of a post that may have reached the
// processor with no answer (the transport's words go to the log).
constexpr char kBatchPostUnanswered[] =
    "The sale was sent to the bank and no answer came: it may have been charged. Check with "
    "the bank before you send it again.";

// One authorization. The dialog sets the request inputs below and the
// request's merchant members (`Request`), then calls `Authorize`.
class CCreditCardAuthorization : public CAuthorizationProtocol {
  public:
    CCreditCardAuthorization();  // no owner (class factory, refund export)
    // A run that reports to `observer` with `link` (LinkObserver.h).
    CCreditCardAuthorization(LinkObserver& observer, const HostLinkSettings& link,
                             const std::string& primaryPhone, const std::string& secondaryPhone);
    CCreditCardAuthorization(platform::Wnd* owner, const std::string& primaryPhone,
                             const std::string& secondaryPhone);
    ~CCreditCardAuthorization() override;

    // Starts one authorization (keyed: the account was typed; synchronous:
    // an HTTPS reply is checked and parsed before the call returns, and a
    // dial-up run is refused). Returns with the run started, or with
    // `failed` set and nothing started. A synchronous reply is parsed (and
    // `completed` set) only when it passed its checks.
    void Authorize(bool keyed, bool synchronous);
    void CheckResponse(int mode, bool ssl) override;
    // A decline clears the two result values: `completed` 0 and the
    // response's result number -1.
    void ClearResults();

    // Request inputs, set by the dialog before `Authorize`.
    std::string
        CustomerData;  // built by `Authorize` (asynchronous VisaNet); a synchronous caller sets it
    // The caller set `CustomerData` itself (a silent run over the modem).
    bool CustomerDataGiven = false;
    std::string AccountNumber;  // full card number
    std::string ExpiryDate;     // MMYY
    std::string TrackData;      // swiped track, sentinels removed
    std::string FirstName;      // card holder
    std::string LastName;
    std::string BillingZip;  // ZIP or postal code
    std::string Street;      // address verification text (VisaNet) or street (gateway)
    std::string InvoiceNumber;
    std::string TransType;  // gateway kind: "Sale", "Force", "Return", "Void"
    std::string PNRef;      // gateway reference of an earlier transaction
    std::string ExtData;    // gateway extended data (XML elements)
    // Reversal fields (code "59"/"5A", and a refund's replay).
    std::string ApprovalCode;
    std::string LocalDate;           // MMDDYY
    std::string LocalTime;           // HHMMSS
    std::string RetrievalReference;  // for a void refreshed from `Response`'s stored reference
    std::string TransactionIdentifier;
    std::int32_t SettlementAmount = 0;  // cents, reversal only
    int SequenceNumber = 0;
    char ApplicationType = '0';
    int ApplicationTypeOverride = 0;
    std::int32_t AmountCents = 0;
    std::int16_t CardBrand = 0;          // `GetCardTypeFromNumber`
    std::string TransactionCode = "54";  // "54" sale, "59" void, "CR" return
    char EntryChar = 'X';                // 'X' keyed, or the swipe's character
    char CardPresentChar = 'M';          // 'M' present, 'N' not present, or the swipe's
    std::string Cvd;

    CRequestMessage Request;  // the dialog fills its merchant members
    CResponseMessage Response;

  protected:
    const char* NoiseLine(int stage) const override;
    bool RequestBytes(CUCharArray& bytes) override;
    void AcknowledgementWritten() override;
    void HttpsWriteCompleted() override;
    void HttpsReadCompleted() override;

  private:
    void BuildCustomerData(bool keyed);
    void BuildVisaNetRequest();
    void BuildGatewayRequest();
    // Parses `Response` by mode; a response that cannot be read whole keeps
    // the fields read and loses its response code (so it reads as a decline).
    void ParseResponse(int mode);
    void Complete();
};

// The list of a batch's requests or responses; it owns them. An item keeps
// its address while the list holds it (`AddTail` gives it; an answer points
// at its request). The lists of a batch are made with block size 10
// (allocation only: they behave as plain lists).
template <class T>
class CTypedPtrList {
  public:
    using Position = typename std::list<std::unique_ptr<T>>::iterator;
    explicit CTypedPtrList(int blockSize = 10) : blockSize_(blockSize) {}
    T* AddTail(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    std::unique_ptr<T> RemoveHead() {
        std::unique_ptr<T> item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    bool IsEmpty() const { return items_.empty(); }
    int GetCount() const { return static_cast<int>(items_.size()); }
    Position GetHeadPosition() { return items_.begin(); }
    Position End() { return items_.end(); }
    T* GetAt(Position position) const { return position->get(); }
    void RemoveAll() { items_.clear(); }
    int BlockSize() const { return blockSize_; }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }

  private:
    std::list<std::unique_ptr<T>> items_;
    int blockSize_;
};

// One answer of a batch: the response and the request it answers.
class CBatchResponseMessage : public CResponseMessage {
  public:
    CBatchRequestMessage* AnswersRequest = nullptr;
};

// The batch: requests sent one after the other over one call (each exchange
// opened by the host's ENQ) or one POST each; one response each, kept in
// `ResponseList` in arrival order (a bad response stays next to its good
// repeat). Progress 19 per parsed response, 20 at the end. Over HTTPS a
// request that cannot be posted ends the run with `failed` set and progress
// 15 (no later command would come).
class CCreditCardBatchAuthorization : public CAuthorizationProtocol {
  public:
    CCreditCardBatchAuthorization();
    CCreditCardBatchAuthorization(platform::Wnd* owner, const std::string& primaryPhone,
                                  const std::string& secondaryPhone);
    // A run that reports to `observer` with `link` (LinkObserver.h).
    CCreditCardBatchAuthorization(LinkObserver& observer, const HostLinkSettings& link,
                                  const std::string& primaryPhone,
                                  const std::string& secondaryPhone);
    // The requests and responses go with the batch.
    ~CCreditCardBatchAuthorization() override;

    void Start();
    // The next request over HTTPS.
    void SendNext();
    void CheckResponse(int mode, bool ssl) override;

    CTypedPtrList<CBatchRequestMessage> RequestList{10};
    CTypedPtrList<CBatchResponseMessage> ResponseList{10};
    CBatchRequestMessage* CurrentRequest = nullptr;
    CBatchResponseMessage* CurrentResponse = nullptr;
    CRequestMessage Request;  // work member
    // Asked before each request goes out (each post; each write of a
    // request over the modem, a repeat too): false keeps that request from
    // going out and ends the run as a failed connection (progress 15).
    std::function<bool(const CBatchRequestMessage&)> BeforeSend;
    // The merchant values a request's post goes out with (the queued
    // requests may be several merchants'); unset: the run's own.
    std::function<HostLinkSettings(const CBatchRequestMessage&)> RequestLink;

  protected:
    HostLinkSettings PostSettings() const override;
    const char* NoiseLine(int stage) const override;
    bool RequestBytes(CUCharArray& bytes) override;
    void AcknowledgementWritten() override;
    void HttpsWriteCompleted() override;
    void HttpsReadCompleted() override;

  private:
    bool RequestsRemain();
    void ParseCurrentResponse(int mode);
    // `BeforeSend` for the current request; a refusal ends the run.
    bool MayGoOut();
    CTypedPtrList<CBatchRequestMessage>::Position next_;
};

}  // namespace tekra
