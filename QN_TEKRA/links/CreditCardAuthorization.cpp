/*
 * Runs the card processor's authorization dialogue over a host connection, by modem or by HTTPS.
 * CAuthorizationProtocol turns link commands into stage steps. OnReadCompleted reads the host's
 * control bytes and sends the request. CheckResponse sorts answers into good and bad:
 * AnswerBadResponse sends a NAK or ends the run, and AcknowledgeGoodResponse sends an ACK or posts
 * a write completion. The subclasses supply the bytes written and what follows the
 * acknowledgement. CCreditCardAuthorization builds and parses a single request.
 * CCreditCardBatchAuthorization walks RequestList with next_, one exchange per request, over one
 * call or one post each. The handlers share stage, nakPending, requestLeft, errorCounter, failed
 * and completed.
 */
#include "QN_TEKRA/links/CreditCardAuthorization.h"

#include <cstdio>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/ProtocolSteps.h"

namespace tekra {
namespace {

// This text has no newline, because the single authorization logs it bare while the batch adds the
// attempt count. With receiveAttempts 3 the batch line ends "attempts(3)" followed by a newline.
const char kLimitLine[] = "\tconnection terminated: bank exceeded allowed # of resend attempts";
std::string BatchLimitLine(unsigned receiveAttempts) {
    return FormatText("%s(%d)\n", kLimitLine, static_cast<int>(receiveAttempts));
}

// Logged in place of the limit line when an HTTPS response has errors, since no NAK can follow a
// POST.
const char kNoResendLine[] =
    "\tconnection terminated: an online response with errors cannot be sent again\n";

}  // namespace

// ---- shared dialogue ----

CAuthorizationProtocol::CAuthorizationProtocol(LinkObserver& observer, const HostLinkSettings& link,
                                               const std::string& primaryPhone,
                                               const std::string& secondaryPhone)
    : CHostConnection(observer, link, primaryPhone, secondaryPhone) {}

CAuthorizationProtocol::CAuthorizationProtocol(platform::Wnd* owner,
                                               const std::string& primaryPhone,
                                               const std::string& secondaryPhone)
    : CHostConnection(owner, primaryPhone, secondaryPhone) {}

// A null reason only sets the mark. Callers pass null when Dial has already sent its progress or
// the notice box is already shown.
void CAuthorizationProtocol::SetFailed(const char* why) {
    failed = true;
    if (why) WriteVitalLog(why);
}

// The link's own commands are flagged first, so that once stopFlag is set they are swallowed
// (true) and every other id passes on unhandled (false).
bool CAuthorizationProtocol::OnCmdMsg(int id, int code) {
    bool linkCommand = id == ID_READ_COMPLETED || id == ID_WRITE_COMPLETED || id == ID_LINE_BUSY ||
                       id == ID_CONNECTED || id == ID_IO_FAILED ||
                       (id >= ID_TIMER0 && id <= ID_TIMER2);
    if (stopFlag) return linkCommand;  // the dialog is tearing the run down
    if (id == ID_READ_COMPLETED) {
        OnReadCompleted();
        return true;
    }
    if (id == ID_WRITE_COMPLETED) {
        OnWriteCompleted();
        return true;
    }
    // Ids above TIMER2 up to TIMER4 are left unhandled here and are not passed to the connection.
    if (id > ID_TIMER2 && id <= ID_TIMER4) return false;  // settlement timers only
    return CHostConnection::OnCmdMsg(id, code);
}

// Only TIMER2, the wait for the response, is handled here. TIMER1 and the others keep the
// connection's own expiry handling.
void CAuthorizationProtocol::OnTimerCommand(int n) {
    if (n != 2) {
        CHostConnection::OnTimerCommand(n);
        return;
    }
    WriteVitalLog("\t\t\tTIMER2 expired - VisaNet failed to respond to transaction request\n");
    EndUnanswered();
}

// This is true only on a dial-up run whose request was written (requestLeft is set by SendRequest)
// and whose stage is 1 to 3. An HTTPS run never owes an answer in this sense.
bool CAuthorizationProtocol::AnswerOwed() const {
    return requestLeft && !sslFlag &&
           (stage == STAGE_REQUEST || stage == STAGE_RESPONSE || stage == STAGE_ACKNOWLEDGE);
}

// The call is hung up before the box is shown, and failed is set before progress 15, so the dialog
// already sees the mark when the progress arrives.
void CAuthorizationProtocol::EndUnanswered() {
    HangUp();
    Notice("VisaNet failed to respond to transaction request.", std::string(), NoticeIcon::Stop);
    // The run is over: the dialog hears it as a failed connection.
    SetFailed(nullptr);
    SendProgress(PROGRESS_IO_FAILED);
}

// The stage is entered before the bytes are fetched, so a refused request leaves stage 1 with
// requestLeft unchanged. Clearing nakPending makes OnWriteCompleted log a request rather than a
// NAK.
void CAuthorizationProtocol::SendRequest() {
    EnterStage(*this, STAGE_REQUEST);
    CUCharArray bytes;
    if (!RequestBytes(bytes)) return;  // the buffer's box is shown
    nakPending = 0;
    requestLeft = true;
    SendProgress(PROGRESS_WRITING);
    ModemLink().Write(bytes);
}

void CAuthorizationProtocol::Terminate() {
    HangUpWithProgress(*this, PROGRESS_HOST_EOT);
    WriteVitalLog("\tconnection terminated\n");
}

// In gateway mode (processorMode 1) modem bytes are dropped, and so is a completion that has no
// input. Only the first byte of the input is looked at.
void CAuthorizationProtocol::OnReadCompleted() {
    if (sslFlag) {
        HttpsReadCompleted();
        return;
    }
    if (processorMode != 0) return;
    CUCharArray input;
    if (!ModemLink().GetInput(input) || input.IsEmpty()) {
        ModemLink().ResumeReader();
        return;
    }
    const unsigned char event = input.GetAt(0);
    // In stages 1 and 3 the byte is dropped and the reader is not resumed. The pending write's
    // completion moves the run on instead.
    if (stage != STAGE_WAIT_ENQ && stage != STAGE_RESPONSE) return;
    // The stage picks the timer to stop: TIMER1 while waiting for ENQ, TIMER2 while waiting for
    // the response.
    const bool waiting = stage == STAGE_WAIT_ENQ;
    if (event == ENQ || event == NAK) {
        WriteVitalLog(event == ENQ ? "\treceived ENQUIRY\n" : "\treceived NEG_ACKNOWLEDGMENT\n");
        StopTimer(waiting ? TIMER1 : TIMER2);
        SendRequest();
    } else if (!waiting && event == ACK) {
        WriteVitalLog("\treceived AFFIRM_ACKNOWLEDGMENT\n");
        ModemLink().ResumeReader();
    } else if (!waiting && event == STX) {
        WriteVitalLog("\treceived Response Message\n");
        StopTimer(TIMER2);
        CheckResponse(processorMode, false);
    } else if (event == EOT) {
        WriteVitalLog("\treceived END_OF_TRANSMISSION\n");
        StopTimer(TIMER2);
        Terminate();
    } else {
        WriteVitalLog(NoiseLine(stage));
        ModemLink().ResumeReader();
    }
}

// The HTTPS path has its own handler. Here a written request or NAK moves the run to stage 2 with
// TIMER2 running for timer2Ms (35000 ms by default), and a written ACK goes to the subclass.
void CAuthorizationProtocol::OnWriteCompleted() {
    if (sslFlag) {
        HttpsWriteCompleted();
        return;
    }
    if (stage == STAGE_REQUEST) {
        WriteVitalLog(nakPending ? "\tsent NEGATIVE_ACKNOWLEDGEMENT\n"
                                 : "\tsent Request Message\n");
        AwaitAnswer(*this, "\tcleared receive buffer\n", STAGE_RESPONSE, TIMER2, timer2Ms);
        ModemLink().ResumeReader();
    } else if (stage == STAGE_ACKNOWLEDGE) {
        AcknowledgementWritten();
    }
}

// Past the attempt limit, or over HTTPS, the call is hung up with progress 8. Otherwise nakPending
// is set and the stage returns to 1, so the NAK's write completion logs the NAK line and waits for
// the repeat in stage 2.
void CAuthorizationProtocol::AnswerBadResponse(bool ssl, const std::string& limitLine,
                                               bool logResend) {
    const bool overLimit = CountErrorOverLimit(*this, receiveAttempts);
    // Over HTTPS no NAK can ask for the answer again: the run ends here.
    if (overLimit || ssl) {
        HangUp();
        WriteVitalLog(overLimit ? limitLine : std::string(kNoResendLine));
        SendProgress(PROGRESS_RECEIVE_LIMIT);
        return;
    }
    nakPending = 1;
    EnterStage(*this, STAGE_REQUEST);
    if (logResend)
        WriteVitalLog(FormatText(
            "\tresending stage request, resend counter incremented -- cur: %d, max: %d\n",
            errorCounter, static_cast<int>(receiveAttempts)));
    SendProgress(PROGRESS_WRITING);
    if (!ssl) WriteControl(*this, {NAK});
}

// Over HTTPS nothing is written, so a write completion is posted instead, and HttpsWriteCompleted
// runs as though an ACK had gone out.
void CAuthorizationProtocol::AcknowledgeGoodResponse(bool ssl, bool quiet) {
    AcceptGoodAnswer(*this, quiet);
    if (ssl)
        PostWriteCompleted(*this);
    else
        WriteControl(*this, {ACK});
}

// ---- one authorization ----

CCreditCardAuthorization::CCreditCardAuthorization() : CCreditCardAuthorization(nullptr, "", "") {}

CCreditCardAuthorization::CCreditCardAuthorization(LinkObserver& observer,
                                                   const HostLinkSettings& link,
                                                   const std::string& primaryPhone,
                                                   const std::string& secondaryPhone)
    : CAuthorizationProtocol(observer, link, primaryPhone, secondaryPhone) {}

CCreditCardAuthorization::CCreditCardAuthorization(platform::Wnd* owner,
                                                   const std::string& primaryPhone,
                                                   const std::string& secondaryPhone)
    : CAuthorizationProtocol(owner, primaryPhone, secondaryPhone) {}

CCreditCardAuthorization::~CCreditCardAuthorization() = default;

// The same line is used in stage 0 and stage 2, spelling included.
const char* CCreditCardAuthorization::NoiseLine(int) const {
    return "\treceived line noice\n";
}

bool CCreditCardAuthorization::RequestBytes(CUCharArray& bytes) {
    return Request.CopyMessage(bytes);
}

// These are the two values a decline clears. ResultNumber -1 marks the response as having no
// result.
void CCreditCardAuthorization::ClearResults() {
    completed = 0;
    Response.ResultNumber = -1;
}

void CCreditCardAuthorization::Complete() {
    completed = 1;
    SendProgress(PROGRESS_AUTHORIZED);
}

// Keyed entry joins account, expiry, two empty fields and then the CVD, or the track when there is
// no CVD or the entry character is neither 'M' nor 'N'. For example "4111", "1225", 'N', "123"
// gives 4111 FS 1225 FS FS 123.
void CCreditCardAuthorization::BuildCustomerData(bool keyed) {
    const std::string fs(1, static_cast<char>(kFS));
    if (keyed) {
        bool withCvd = (CardPresentChar == 'M' || CardPresentChar == 'N') && !Cvd.empty();
        CustomerData = AccountNumber + fs + ExpiryDate + fs + fs + (withCvd ? Cvd : TrackData);
    } else {
        // A swipe's customer data is its track (unless the dialog set it).
        CustomerData = (CustomerData.empty() ? TrackData : CustomerData) + fs;
    }
}

// A void ("59") copies the stored answer's retrieval reference when there is one, so the void
// names the earlier transaction. Otherwise it keeps the caller's reference.
void CCreditCardAuthorization::BuildVisaNetRequest() {
    if (TransactionCode == "59" && Response.RetrievalReference[0] != '\0')
        RetrievalReference = Response.RetrievalReference;
    Request.CardholderBillingZip = BillingZip;
    Request.CardholderLastName = LastName;
    Request.CardholderFirstName = FirstName;
    Request.CardBrand = CardBrand;
    VisaNetRequestFields fields;
    fields.customerData = CustomerData;
    fields.transactionAmount = AmountCents;
    fields.settlementAmount = SettlementAmount;
    fields.authorizationCode = TransactionCode;
    fields.transactionIdentifier = TransactionIdentifier;
    fields.cardholderIdCode = CardPresentChar;
    fields.accountDataSource = EntryChar;
    fields.sequenceNumber = SequenceNumber;
    fields.approvalCode = ApprovalCode;
    fields.localDate = LocalDate;
    fields.localTime = LocalTime;
    fields.retrievalReferenceNumber = RetrievalReference;
    fields.cvv2 = Cvd;
    fields.applicationType = ApplicationType;
    fields.applicationTypeOverride = ApplicationTypeOverride;
    fields.street = Street;
    Request.BuildVisaNetRequest(fields);
}

// The name is joined with a space only when both parts are present: "ANN" with an empty last name
// gives "ANN".
void CCreditCardAuthorization::BuildGatewayRequest() {
    GlobalRequestFields fields;
    fields.TransType = TransType;
    fields.CardNum = AccountNumber;
    fields.ExpDate = ExpiryDate;
    fields.MagData = TrackData;
    fields.NameOnCard =
        FirstName.empty() || LastName.empty() ? FirstName + LastName : FirstName + " " + LastName;
    fields.amount = AmountCents;
    fields.InvNum = InvoiceNumber;
    fields.PNRef = PNRef;
    fields.Zip = BillingZip;
    fields.Street = Street;
    fields.CVNum = Cvd;
    fields.ExtData = ExtData;
    Request.BuildGlobalRequest(fields, 1);
}

// A parse that GuardedParse reports as failed clears the response code and the numeric result.
void CCreditCardAuthorization::ParseResponse(int mode) {
    if (!GuardedParse([&] { Response.Parse(mode); })) {
        Response.ResponseCode[0] = '\0';
        Response.NumericResult.Clear();
    }
}

// The marks are reset first, so a refused start leaves failed set and completed 0. Customer data
// is built only for an asynchronous VisaNet run whose caller did not supply it. Gateway mode needs
// HTTPS. A dial-up VisaNet run only dials, and the host's ENQ drives the rest.
void CCreditCardAuthorization::Authorize(bool keyed, bool synchronous) {
    failed = false;
    completed = 0;
    stage = STAGE_WAIT_ENQ;
    this->synchronous = synchronous;
    if (processorMode == 0 && !synchronous && !CustomerDataGiven) BuildCustomerData(keyed);
    if (processorMode == 1) {
        if (!sslFlag) {
            SetFailed("\tgateway authorization needs the online setting, nothing sent\n");
            return;
        }
        BuildGatewayRequest();
    } else {
        BuildVisaNetRequest();
        if (!sslFlag) {
            if (synchronous) {
                SetFailed("\tsynchronous authorization cannot dial, nothing sent\n");
                return;
            }
            if (!Dial()) SetFailed(nullptr);  // progress 16 or 17 was sent
            return;
        }
    }
    CUCharArray bytes;
    if (!Request.CopyMessage(bytes) || !PostHttps(bytes, 1)) {
        SetFailed("\tauthorization post failed\n");
        return;
    }
    // The response is parsed here only if CheckResponse accepted it, which leaves the stage at
    // ACKNOWLEDGE. A rejected synchronous reply leaves completed 0.
    if (synchronous && responseReady) {
        CheckResponse(processorMode, true);
        if (stage == STAGE_ACKNOWLEDGE) {
            ParseResponse(processorMode);
            completed = 1;
        }
    }
}

// A gateway answer is stored whole without frame checks and then acknowledged by a posted write
// completion. A VisaNet frame is taken and checked. Modes other than 0 and 1 do nothing.
void CCreditCardAuthorization::CheckResponse(int mode, bool ssl) {
    if (mode == 1) {
        if (!ssl) return;
        WriteVitalLog("\t\tOnline Response Message\n");
        EnterStage(*this, STAGE_ACKNOWLEDGE);
        Response.Reset();
        Response.SetMessage(CUCharArray(responseText));
        if (!synchronous) SendProgress(PROGRESS_ACKNOWLEDGING);
        PostWriteCompleted(*this);
        return;
    }
    if (mode != 0) return;
    if (ssl) Response.Reset();
    bool good = false;
    // good starts false, so a frame whose reading fails inside GuardedParse counts as a bad
    // response.
    GuardedParse([&] {
        CUCharArray bytes;
        int checksum = -1;
        good = TakeReceivedFrame(*this, ssl, bytes, checksum) &&
               StoreAndCheckFrame(Response, bytes, checksum);
    });
    if (!good) {
        WriteVitalLog("\t\terrors in Response Message\n");
        AnswerBadResponse(ssl, kLimitLine, false);
        return;
    }
    AcknowledgeGoodResponse(ssl, synchronous);
}

// In gateway mode an answer outside stage 2 is dropped silently. In VisaNet mode a wrong stage is
// logged.
void CCreditCardAuthorization::HttpsReadCompleted() {
    if (processorMode == 1) {
        if (stage == STAGE_RESPONSE) CheckResponse(1, true);
        return;
    }
    if (stage != STAGE_RESPONSE) {
        LogWrongStage(stage);
        return;
    }
    // Over HTTPS a body whose first byte is not STX is a bad response, and it ends the run at once
    // with progress 8.
    if (responseText.empty() || static_cast<unsigned char>(responseText[0]) != STX) {
        // Not a frame: a response with errors, which nothing can ask for again.
        WriteVitalLog("\tonline response received, missing SOT character\n");
        WriteVitalLog("\t\terrors in Response Message\n");
        AnswerBadResponse(true, kLimitLine, false);
        return;
    }
    WriteVitalLog("\tonline response received, sent for parsing\n");
    CheckResponse(0, true);
}

// This runs from the write completion that was posted in stage 3, and only there does it parse and
// complete.
void CCreditCardAuthorization::HttpsWriteCompleted() {
    if (stage != STAGE_ACKNOWLEDGE) {
        LogWrongStage(stage);
        return;
    }
    WriteVitalLog("\tonline response acknowledged, parsing message\n");
    ParseResponse(processorMode);
    WriteVitalLog("\tonline response parsed, updating view\n");
    Complete();
}

// A single dial-up authorization hangs up right after its ACK, then parses, and only then sets
// completed with progress 3.
void CCreditCardAuthorization::AcknowledgementWritten() {
    WriteVitalLog("\tsent AFFIRM_ACKNOWLEDGMENT\n");
    HangUp();
    ParseResponse(0);
    Complete();
}

// ---- batch ----

CCreditCardBatchAuthorization::CCreditCardBatchAuthorization()
    : CCreditCardBatchAuthorization(nullptr, "", "") {}

// next_ starts at the end, so RequestsRemain is false until Start points it at the head.
CCreditCardBatchAuthorization::CCreditCardBatchAuthorization(platform::Wnd* owner,
                                                             const std::string& primaryPhone,
                                                             const std::string& secondaryPhone)
    : CAuthorizationProtocol(owner, primaryPhone, secondaryPhone), next_(RequestList.End()) {
    unansweredNotice = kBatchPostUnanswered;
}

CCreditCardBatchAuthorization::CCreditCardBatchAuthorization(LinkObserver& observer,
                                                             const HostLinkSettings& link,
                                                             const std::string& primaryPhone,
                                                             const std::string& secondaryPhone)
    : CAuthorizationProtocol(observer, link, primaryPhone, secondaryPhone),
      next_(RequestList.End()) {
    unansweredNotice = kBatchPostUnanswered;
}

// A RequestLink, when set, gives each post the merchant values of its own request. Without a
// current request the run's settings apply.
HostLinkSettings CCreditCardBatchAuthorization::PostSettings() const {
    if (RequestLink && CurrentRequest != nullptr) return RequestLink(*CurrentRequest);
    return CAuthorizationProtocol::PostSettings();
}

CCreditCardBatchAuthorization::~CCreditCardBatchAuthorization() = default;

// The two stages log differently spelled lines, matching the single authorization in stage 2 only.
const char* CCreditCardBatchAuthorization::NoiseLine(int stage) const {
    return stage == STAGE_WAIT_ENQ ? "\treceived line noise\n" : "\treceived line noice\n";
}

// This is fetched at each stage-1 write, including repeats after ENQ or NAK, so BeforeSend is
// asked every time. A refusal during a call hangs it up.
bool CCreditCardBatchAuthorization::RequestBytes(CUCharArray& bytes) {
    if (!CurrentRequest) return false;
    if (!MayGoOut()) {
        if (IsCallInProgress()) HangUp();
        return false;
    }
    return CurrentRequest->CopyMessage(bytes);
}

// When BeforeSend is unset, every request may go out. A refusal sets failed and sends progress 15.
bool CCreditCardBatchAuthorization::MayGoOut() {
    if (!BeforeSend || BeforeSend(*CurrentRequest)) return true;
    SetFailed("\tthe request could not be marked as sent: nothing more sent\n");
    SendProgress(PROGRESS_IO_FAILED);
    return false;
}

bool CCreditCardBatchAuthorization::RequestsRemain() {
    return next_ != RequestList.End();
}

// Over HTTPS, SendNext takes the first request itself. By modem the first request becomes current
// before dialling, and the host's ENQ sends it. An empty dial-up list returns with nothing started
// and failed clear.
void CCreditCardBatchAuthorization::Start() {
    failed = false;
    stage = STAGE_WAIT_ENQ;
    next_ = RequestList.GetHeadPosition();
    if (sslFlag) {
        SendNext();
    } else if (processorMode == 0) {
        if (RequestList.IsEmpty()) return;
        CurrentRequest = (next_++)->get();
        if (!Dial()) SetFailed(nullptr);  // progress 16 or 17 was sent
    } else {
        SetFailed("\tgateway authorization needs the online setting, nothing sent\n");
    }
}

// An empty list is only logged, and a spent list returns silently.
void CCreditCardBatchAuthorization::SendNext() {
    if (RequestList.IsEmpty()) {
        WriteVitalLog("Request list is empty");
        return;
    }
    if (!RequestsRemain()) return;
    // The request is taken before BeforeSend is asked, so a refused request still counts as used.
    CurrentRequest = (next_++)->get();
    if (!MayGoOut()) {
        StopAllTimers();  // the run ends here: nothing waits for an answer
        return;
    }
    CUCharArray bytes;
    if (!CurrentRequest->CopyMessage(bytes) || bytes.IsEmpty()) {
        WriteVitalLog("Could Not Get MsgBuffer");
    } else if (PostHttps(bytes, 1)) {
        // A successful post returns here, and its answer arrives through HttpsReadCompleted.
        return;
    }
    // Nothing more can come of this run: end it as a failed connection.
    StopAllTimers();
    SetFailed("\tauthorization post failed\n");
    SendProgress(PROGRESS_IO_FAILED);
}

// Every response is appended and linked to its request, bad ones too. A request answered badly and
// then well has two entries pointing at it.
void CCreditCardBatchAuthorization::CheckResponse(int mode, bool ssl) {
    if (mode == 1) {
        if (!ssl) return;
        WriteVitalLog("\t\tOnline Response Message\n");
        CBatchResponseMessage* response =
            ResponseList.AddTail(std::make_unique<CBatchResponseMessage>());
        response->AnswersRequest = CurrentRequest;
        CurrentResponse = response;
        response->SetMessage(CUCharArray(responseText));
        EnterStage(*this, STAGE_ACKNOWLEDGE);
        if (!synchronous) SendProgress(PROGRESS_ACKNOWLEDGING);
        PostWriteCompleted(*this);
        return;
    }
    if (mode != 0) return;
    // Kept even when it proves bad.
    CBatchResponseMessage* response =
        ResponseList.AddTail(std::make_unique<CBatchResponseMessage>());
    response->AnswersRequest = CurrentRequest;
    CurrentResponse = response;
    bool good = false;
    GuardedParse([&] {
        CUCharArray bytes;
        int checksum = -1;
        good = TakeReceivedFrame(*this, ssl, bytes, checksum) &&
               StoreAndCheckFrame(*response, bytes, checksum);
    });
    if (!good) {
        WriteVitalLog("\t\terrors in Response Message\n");
        // Unlike the single authorization, the batch logs the resend counter and the limit line
        // with its count.
        AnswerBadResponse(ssl, BatchLimitLine(receiveAttempts), true);
        return;
    }
    AcknowledgeGoodResponse(ssl, false);
}

// Nothing happens until a response has been recorded.
void CCreditCardBatchAuthorization::ParseCurrentResponse(int mode) {
    if (!CurrentResponse) return;
    if (!GuardedParse([&] { CurrentResponse->Parse(mode); })) {
        CurrentResponse->ResponseCode[0] = '\0';
        CurrentResponse->NumericResult.Clear();
    }
}

// The call stays up after each ACK. errorCounter is reset so each request gets the full receive
// attempts. Stage 0 with TIMER1 then waits for the host's ENQ for the next request. After the last
// one the call is hung up with progress 20.
void CCreditCardBatchAuthorization::AcknowledgementWritten() {
    WriteVitalLog("\tsent AFFIRM_ACKNOWLEDGMENT\n");
    ParseCurrentResponse(0);
    SendProgress(PROGRESS_RESPONSE_PARSED);
    if (RequestsRemain()) {
        errorCounter = 0;
        CurrentRequest = (next_++)->get();
        stage = STAGE_WAIT_ENQ;
        StartTimer(TIMER1, timer1Ms);
        ModemLink().ResumeReader();  // the host opens the next exchange with ENQ
    } else {
        HangUpWithProgress(*this, PROGRESS_RUN_FINISHED);
    }
}

// TIMER1 was started in HttpsWriteCompleted before the next post. A gateway answer skips the STX
// check.
void CCreditCardBatchAuthorization::HttpsReadCompleted() {
    // The answer is in: the wait that began with the post is over.
    StopTimer(TIMER1);
    if (stage != STAGE_RESPONSE) {
        LogWrongStage(stage);
        return;
    }
    if (processorMode == 0 &&
        (responseText.empty() || static_cast<unsigned char>(responseText[0]) != STX)) {
        WriteVitalLog("\tonline response received, missing SOT character\n");
        WriteVitalLog("\t\terrors in Response Message\n");
        AnswerBadResponse(true, BatchLimitLine(receiveAttempts), true);
        return;
    }
    CheckResponse(processorMode, true);
}

// Progress 19 follows each parse. TIMER1 is started before SendNext, so the next post's wait is
// timed, and a failing SendNext stops every timer again.
void CCreditCardBatchAuthorization::HttpsWriteCompleted() {
    ParseCurrentResponse(processorMode);
    SendProgress(PROGRESS_RESPONSE_PARSED);
    if (RequestsRemain()) {
        StartTimer(TIMER1, timer1Ms);
        ModemLink().ResumeReader();
        SendNext();
    } else {
        SendProgress(PROGRESS_RUN_FINISHED);
    }
}

}  // namespace tekra
