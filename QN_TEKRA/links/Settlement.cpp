/*
 * Runs a credit card settlement: each batch's header, parameter, detail and trailer records go to
 * the processor, and each answer is stored on its batch. Over the modem line, `OnReadCompleted`
 * dispatches on the stage and the first byte received. Answers alternate ACK and BEL, NAK or ENQ
 * triggers a resend, and STX carries the answer frame. `OnWriteCompleted` matches each finished
 * write to the first byte queued in `pendingWrites_` and then arms the answer timer; timers 2 to 4
 * send ENQ or drop the call. Over HTTPS, `SendHttps` posts one batch at a time; `CheckResponse`
 * and `OnWriteCompleted` chain the answer into the next post. `stage`, `current_`, `nextBatch_`
 * and `trailerSent_` are shared by all these paths.
 */
#include "QN_TEKRA/links/Settlement.h"

#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/ProcessorAnswer.h"
#include "QN_TEKRA/links/ProtocolSteps.h"
#include "QN_TEKRA/links/XmlText.h"

namespace tekra {

namespace {

// These values are also the `Parse` modes of `CResponseMessage`: 0 reads a VisaNet record, 1 a
// gateway XML answer.
constexpr int kVisaNetMode = 0;
constexpr int kGatewayMode = 1;

}  // namespace

CCreditCardSettlement::CCreditCardSettlement(platform::Wnd* owner, const std::string& primary,
                                             const std::string& secondary)
    : CHostConnection(owner, primary, secondary) {}

CCreditCardSettlement::CCreditCardSettlement(LinkObserver& observer, const HostLinkSettings& link,
                                             const std::string& primary,
                                             const std::string& secondary)
    : CHostConnection(observer, link, primary, secondary) {}

// Timers must stop before the object goes, since each expiry calls back into it.
CCreditCardSettlement::~CCreditCardSettlement() {
    StopAllTimers();
}

// Advances to the next batch and resets its detail cursor; returns false once every batch has been
// taken.
bool CCreditCardSettlement::TakeNextBatch() {
    if (nextBatch_ >= Batches.size()) return false;
    current_ = Batches[nextBatch_++].get();
    detailPosition_ = 0;
    currentDetail_ = nullptr;
    return true;
}

// Clears every batch's results before the run so stale results from an earlier run cannot be
// reported. Over HTTPS, `SendHttps` takes the first batch itself; on the modem only VisaNet mode
// dials, and gateway mode without HTTPS sends nothing.
void CCreditCardSettlement::Start() {
    stage = STAGE_WAIT_ENQ;
    nextBatch_ = 0;
    for (auto& batch : Batches) {
        batch->Response.ClearResults();  // results are this run's
        batch->mayHaveLeft = false;
    }
    if (sslFlag) {
        SendHttps(processorMode);
        return;
    }
    if (processorMode == kVisaNetMode && TakeNextBatch()) Dial();
}

bool CCreditCardSettlement::OnCmdMsg(int id, int code) {
    if (id == ID_READ_COMPLETED) {
        OnReadCompleted();
        return true;
    }
    if (id == ID_WRITE_COMPLETED) {
        OnWriteCompleted();
        return true;
    }
    return CHostConnection::OnCmdMsg(id, code);
}

// ---- writing ---------------------------------------------------------------

void CCreditCardSettlement::WriteBytes(const CUCharArray& bytes) {
    // The first byte of each write is queued so its completion can be told apart; a write the link
    // refuses is unqueued at once.
    if (bytes.IsEmpty()) return;
    pendingWrites_.push_back(bytes.GetAt(0));
    if (!ModemLink().Write(bytes)) pendingWrites_.pop_back();  // no completion will come
}

// Only the first control byte is queued, so the pair {DLE, EOT} completes as DLE.
void CCreditCardSettlement::WriteControl(std::initializer_list<unsigned char> bytes) {
    pendingWrites_.push_back(*bytes.begin());
    if (!tekra::WriteControl(*this, bytes)) pendingWrites_.pop_back();
}

void CCreditCardSettlement::Resume() {
    // The reader waits after each message it delivers; a second resume
    // while it reads would let it run past the next one.
    if (!readerHeld_) return;
    readerHeld_ = false;
    ModemLink().ResumeReader();
}

void CCreditCardSettlement::SendRecord(CByteMessage& record) {
    CUCharArray bytes;
    record.CopyMessage(bytes);
    SendProgress(PROGRESS_WRITING);
    WriteBytes(bytes);
}

void CCreditCardSettlement::SendHeader() {
    // Marked before sending: from here on the processor may hold part of this batch.
    current_->mayHaveLeft = true;
    SendRecord(current_->Header);
}

void CCreditCardSettlement::OpenBatchInCall() {
    // Whatever an earlier call sent of this batch is lost with that call:
    // the batch goes again from its header with every detail.
    detailPosition_ = 0;
    // Queued writes belong to the earlier call, so they are dropped rather than matched against
    // this call's completions.
    currentDetail_ = nullptr;
    trailerSent_ = false;
    pendingWrites_.clear();
    current_->Response.ClearResults();
}

// True only on the modem line once the trailer has gone out.
bool CCreditCardSettlement::AnswerOwed() const {
    return !sslFlag && trailerSent_;
}

void CCreditCardSettlement::EndUnanswered() {
    WriteVitalLog(
        "\tTHE LINE DROPPED AFTER THE TRAILER: NOT REDIALED, THE BATCH WAITS FOR A CHECK\n");
    // After the warning notice, the base class ends the call.
    Notice(kSettlementUnanswered, std::string(), NoticeIcon::Warning);
    CHostConnection::EndUnanswered();
}

void CCreditCardSettlement::SendParameter() {
    SendRecord(current_->Parameter);
}

// Each acknowledged detail sends the next; after the last one the stage becomes trailer. Example:
// with 3 details, acknowledgements send details 0, 1 and 2, and the fourth sends the trailer.
void CCreditCardSettlement::SendNextDetail() {
    if (detailPosition_ < current_->Details.size()) {
        currentDetail_ = current_->Details[detailPosition_++].get();
        SendRecord(*currentDetail_);
        return;
    }
    EnterStage(*this, STAGE_TRAILER);
    // Set before the send so `BatchAnswered` can tell an answer to a whole batch from an early
    // one.
    trailerSent_ = true;
    SendTrailer();
}

void CCreditCardSettlement::ResendDetail() {
    // Before any detail has been sent there is nothing to resend.
    if (currentDetail_) SendRecord(*currentDetail_);
}

void CCreditCardSettlement::SendTrailer() {
    SendRecord(current_->Trailer);
}

// Repeats whichever record the current stage last sent, after a NAK, an ENQ or an out-of-sequence
// answer.
void CCreditCardSettlement::ResendStageRecord() {
    if (stage == STAGE_HEADER) SendHeader();
    if (stage == STAGE_PARAMETER) SendParameter();
    if (stage == STAGE_DETAIL) ResendDetail();
    if (stage == STAGE_TRAILER) SendTrailer();
}

// ---- ends of the run ---------------------------------------------------------

void CCreditCardSettlement::EndRun(int progress) {
    // The reader hold and the write queue are cleared before hanging up, so no completion from
    // this call is matched afterwards.
    readerHeld_ = false;
    pendingWrites_.clear();
    HangUpWithProgress(*this, progress);  // every timer of the run stops with the call
}

// Returns false after ending the run when the send attempts pass their limit; callers resend only
// on true.
bool CCreditCardSettlement::CheckSendAttempts() {
    if (CountErrorOverLimit(*this, sendAttempts)) {
        EndRun(PROGRESS_SEND_LIMIT);
        return false;
    }
    return true;
}

void CCreditCardSettlement::AbortOutOfSequence() {
    EndRun(PROGRESS_ACK_OUT_OF_SEQUENCE);
}

void CCreditCardSettlement::Terminate() {
    EndRun(PROGRESS_HOST_EOT);
    WriteVitalLog("\tconnection terminated\n");
}

// ---- reading -----------------------------------------------------------------

void CCreditCardSettlement::OnAcknowledgement(unsigned char byte) {
    // The host alternates: ACK is expected while `ackToggle` is 1, BEL while it is 0. Header
    // acknowledged by ACK turns it to 0, parameter by BEL back to 1, and so on.
    const bool inOrder = (byte == ACK && ackToggle == 1) || (byte == BEL && ackToggle == 0);
    WriteVitalLog(std::string(byte == ACK ? "\treceived AFFIRM_ACKNOWLEDGMENT" : "\treceived BEL") +
                  (inOrder ? "\n" : " out of sequence\n"));
    if (!inOrder) {
        // After our own ENQ an out-of-order answer means the host missed the record, so it is
        // resent; without an enquiry the sequence is broken and the run ends.
        if (enquiryFlag) {
            StopTimer(TIMER3);
            if (CheckSendAttempts()) ResendStageRecord();
        } else {
            StopTimer(TIMER2);
            AbortOutOfSequence();
        }
        return;
    }
    StopTimer(TIMER2);
    if (enquiryFlag) StopTimer(TIMER3);  // the host answered our enquiry
    errorCounter = 0;
    enquiryFlag = 0;
    ackToggle = !ackToggle;
    // A header acknowledgement sends the parameter; a parameter acknowledgement enters the detail
    // stage; in the detail stage each one sends the next detail or the trailer.
    if (stage == STAGE_HEADER) {
        EnterStage(*this, STAGE_PARAMETER);
        SendParameter();
    } else {
        if (stage == STAGE_PARAMETER) EnterStage(*this, STAGE_DETAIL);
        SendNextDetail();
    }
}

void CCreditCardSettlement::OnReadCompleted() {
    // Over HTTPS a completed read is the posted answer, accepted only while the response is
    // awaited.
    if (sslFlag) {
        if (stage != STAGE_RESPONSE) {
            LogWrongStage(stage);
            return;
        }
        CheckResponse(processorMode);
        return;
    }
    // The reader waits after each delivered message until `Resume`, so the hold is recorded before
    // any branch can resume it.
    readerHeld_ = true;
    CUCharArray input;
    // Only the first byte decides the branch; a failed or empty read gives 0, which falls to the
    // line-noise branch.
    const unsigned char byte = ModemLink().GetInput(input) && !input.IsEmpty() ? input.GetAt(0) : 0;
    const bool recordStage = stage >= STAGE_HEADER && stage <= STAGE_TRAILER;
    // The trailer's answer is awaited on TIMER4, every other record's on TIMER2.
    const int recordTimer = stage == STAGE_TRAILER ? TIMER4 : TIMER2;

    if (stage == STAGE_WAIT_ENQ && (byte == ENQ || byte == NAK)) {
        WriteVitalLog(byte == ENQ ? "\treceived ENQUIRY\n" : "\treceived NEG_ACKNOWLEDGMENT\n");
        StopTimer(TIMER1);
        EnterStage(*this, STAGE_HEADER);
        // The first record of a batch is answered by ACK, so the toggle starts at 1.
        ackToggle = 1;
        OpenBatchInCall();
        SendHeader();
    } else if ((stage == STAGE_HEADER || stage == STAGE_PARAMETER || stage == STAGE_DETAIL) &&
               (byte == ACK || byte == BEL)) {
        OnAcknowledgement(byte);
    } else if (recordStage && (byte == NAK || (stage == STAGE_HEADER && byte == ENQ))) {
        WriteVitalLog(byte == ENQ ? "\treceived ENQUIRY\n" : "\treceived NEG_ACKNOWLEDGMENT\n");
        StopTimer(recordTimer);
        if (enquiryFlag) StopTimer(TIMER3);
        if (CheckSendAttempts()) ResendStageRecord();
    } else if ((recordStage || stage == STAGE_RESPONSE) && byte == STX) {
        WriteVitalLog("\treceived Batch Response Message\n");
        StopTimer(stage == STAGE_RESPONSE ? TIMER4 : recordTimer);
        if (enquiryFlag) StopTimer(TIMER3);
        if (stage != STAGE_RESPONSE) {
            errorCounter = 0;
            EnterStage(*this, STAGE_RESPONSE);
        }
        CheckResponse(processorMode);
    } else if ((stage == STAGE_TRAILER || stage == STAGE_RESPONSE) && byte == DC2) {
        WriteVitalLog("\treceived DEVICE_CONTROL_2\n");
        Resume();
    } else if (byte == EOT && stage != STAGE_NO_RESPONSE) {
        // Every end of the run stops all its timers.
        WriteVitalLog("\treceived END_OF_TRANSMISSION\n");
        // EOT in the no-response stage is ignored, since the disconnect already ends the run
        // there.
        Terminate();
    } else {
        WriteVitalLog("\treceived line noice\n");
        Resume();
    }
}

// In gateway mode the HTTPS answer text is stored in `response_` and handed on through a posted
// write completion. In VisaNet mode the frame is checked into `scratch_`; a whole frame is
// acknowledged, a bad one gets NAK until the receive limit.
void CCreditCardSettlement::CheckResponse(int mode) {
    if (mode == kGatewayMode) {
        if (!sslFlag) return;
        WriteVitalLog("\t\tOnline Response Message\n");
        EnterStage(*this, STAGE_ACKNOWLEDGE);
        current_->Response.ClearResults();
        response_.Reset();
        response_.SetMessage(CUCharArray(responseText));
        PostWriteCompleted(*this);
        return;
    }
    scratch_.ClearResults();
    CUCharArray bytes;
    int checksum = -1;
    const bool framed =
        !sslFlag || (!responseText.empty() && static_cast<unsigned char>(responseText[0]) == STX);
    bool good = framed && TakeReceivedFrame(*this, sslFlag, bytes, checksum) &&
                StoreAndCheckFrame(scratch_, bytes, checksum);
    // The trailer response reads one form whichever way it came.
    if (good && checksum >= 0) good = CompleteModemFrame(scratch_, checksum);
    if (good) {
        // The frame came whole: it is acknowledged whether or not it reads.
        // One that does not read reaches the batch with no result.
        if (!GuardedParse([this] { scratch_.Parse(0); })) scratch_.ClearResults();
        // Over HTTPS no ACK goes on the line, so the write completion is posted directly.
        AcceptGoodAnswer(*this, false);
        if (sslFlag)
            PostWriteCompleted(*this);
        else
            WriteControl({ACK});
        return;
    }
    WriteVitalLog("\t\terrors in Response Message\n");
    const bool overLimit = CountErrorOverLimit(*this, receiveAttempts);
    // Over HTTPS a bad answer cannot be asked for again.
    if (sslFlag || overLimit) {
        EndRun(PROGRESS_RECEIVE_LIMIT);
        return;
    }
    // The NAK's completion starts TIMER4 for the retransmitted answer.
    WriteControl({NAK});
}

// ---- completed writes ----------------------------------------------------------

void CCreditCardSettlement::AfterRecordWrite(const char* line, int timer, unsigned duration,
                                             const char* clearedLine) {
    WriteVitalLog(line);
    // The answer timer starts and the reader resumes only after the last queued write, so the
    // timer measures from the record the host is answering.
    if (!pendingWrites_.empty()) return;  // overtaken: the later write waits
    AwaitAnswer(*this, clearedLine, -1, timer, duration);
    Resume();
}

bool CCreditCardSettlement::EndsTheRun(const CSettlementBatch& batch) const {
    // The processor holds that batch already: whatever follows waits for
    // the operator.
    return processorMode == kVisaNetMode && batch.Response.ResultKind == kBatchDuplicate;
}

// Copies the answer into the current batch's trailer response, parsing the gateway XML or taking
// over the VisaNet frame and its fields from `scratch_`.
void CCreditCardSettlement::BatchAnswered() {
    CTrailerResponseRecord& response = current_->Response;
    if (processorMode == kGatewayMode) {
        response_.Parse(1);
        response.FillFromGatewayAnswer(response_.Gateway);
        response.Parse(1);
    } else {
        CUCharArray bytes;
        scratch_.CopyMessage(bytes);
        response.SetMessage(bytes);
        static_cast<TrailerResponseFields&>(response) = scratch_;
        // Only the answer to a call that carried the whole batch settles it.
        if (!sslFlag && !trailerSent_ && response.ResultKind == kBatchAccepted) {
            WriteVitalLog("	batch answered before its trailer was sent: not settled\n");
            response.ResultKind = kBatchNoResult;
        }
    }
    SendProgress(PROGRESS_RESPONSE_PARSED);
}

void CCreditCardSettlement::OnWriteCompleted() {
    if (sslFlag) {
        if (stage != STAGE_ACKNOWLEDGE) {
            LogWrongStage(stage);
            return;
        }
        BatchAnswered();
        // Over HTTPS the next batch is posted only when one remains and the processor did not
        // report this one as a duplicate.
        if (nextBatch_ < Batches.size() && !EndsTheRun(*current_))
            SendHttps(processorMode);
        else
            SendProgress(PROGRESS_RUN_FINISHED);
        return;
    }
    // A completion with nothing queued belongs to nothing sent on this call and is ignored.
    if (pendingWrites_.empty()) return;
    const unsigned char written = pendingWrites_.front();
    pendingWrites_.pop_front();
    if (stage >= STAGE_HEADER && stage <= STAGE_TRAILER && written == STX) {
        static const char* const kSent[] = {"\tsent Header Record\n", "\tsent Parameter Record\n",
                                            "\tsent Detail Record\n", "\tsent Trailer Record\n"};
        const bool trailer = stage == STAGE_TRAILER;
        // `kSent` is indexed by the stage offset, so header, parameter, detail and trailer must be
        // consecutive stage values in that order; STAGE_DETAIL gives index 2.
        AfterRecordWrite(kSent[stage - STAGE_HEADER], trailer ? TIMER4 : TIMER2,
                         trailer ? timer4Ms : timer2Ms, "\t\tcleared receive buffer\n");
    } else if (stage >= STAGE_HEADER && stage <= STAGE_TRAILER && written == ENQ) {
        AfterRecordWrite("\tsent ENQUIRY\n", TIMER3, timer3Ms, "\t\tcleared receive buffer\n");
    } else if (stage == STAGE_RESPONSE && written == NAK) {
        AfterRecordWrite("\tsent NEG_ACKNOWLEDGMENT\n", TIMER4, timer4Ms,
                         "\tcleared receive buffer\n");
    } else if (stage == STAGE_ACKNOWLEDGE && written == ACK) {
        WriteVitalLog("\tsent AFFIRM_ACKNOWLEDGMENT\n");
        BatchAnswered();
        if (EndsTheRun(*current_) || !TakeNextBatch()) {
            EndRun(PROGRESS_RUN_FINISHED);
            return;
        }
        // Between batches the host must open the next with ENQ within TIMER1.
        stage = STAGE_WAIT_ENQ;
        trailerSent_ = false;  // the answered batch is over; the next one not begun
        StartTimer(TIMER1, timer1Ms);
        Resume();  // the host opens the next batch with ENQ
    } else if (stage == STAGE_NO_RESPONSE && written == DLE) {
        WriteVitalLog("\tsent DISCONNECT END_OF_TRANSMISSION pair\n");
        WriteVitalLog("\tconnection terminated, no response from the host\n");
        EndRun(PROGRESS_NO_RESPONSE);
    }
}

// ---- timers ------------------------------------------------------------------------

void CCreditCardSettlement::OnTimerCommand(int n) {
    // Timers 0 and 1 belong to the base connection.
    if (n <= 1) {
        CHostConnection::OnTimerCommand(n);
        return;
    }
    if (n == 2) {
        WriteVitalLog("\t\t\tTIMER2 expired\n");
        StopTimer(TIMER2);
        // No answer to a record: ENQ asks the host to repeat its answer, and the flag makes an
        // out-of-order reply trigger a resend instead of ending the run.
        enquiryFlag = 1;
        WriteControl({ENQ});
        return;
    }
    WriteVitalLog(n == 3 ? "\t\t\tTIMER3 expired\n" : "\t\t\tTIMER4 expired\n");
    StopTimer(n == 3 ? TIMER3 : TIMER4);
    // TIMER3 (no answer to ENQ) or TIMER4 (no answer to the trailer or NAK) drops the call with
    // DLE EOT; that write's completion ends the run.
    EnterStage(*this, STAGE_NO_RESPONSE);
    WriteControl({DLE, EOT});
}

// ---- HTTPS -----------------------------------------------------------------------------

std::string CCreditCardSettlement::JoinedRecords(CSettlementBatch& batch) {
    // Builds one HTTPS body from the batch's records in line order: header, parameter, every
    // detail, trailer.
    std::string body;
    CUCharArray bytes;
    auto add = [&](CByteMessage& record) {
        record.CopyMessage(bytes);
        body += bytes.ToBytes();
    };
    add(batch.Header);
    add(batch.Parameter);
    for (auto& detail : batch.Details) add(*detail);
    add(batch.Trailer);
    return body;
}

void CCreditCardSettlement::SendHttps(int mode) {
    // Takes the next batch itself; with none left it returns without ending the run.
    if (!TakeNextBatch()) return;
    unansweredNotice = mode == kVisaNetMode ? kSettlementUnanswered : kDepositUnanswered;
    // Cleared before the post and read after it, so `mayHaveLeft` reflects only this batch's post.
    requestLeft = false;  // this batch's post
    bool posted = false;
    if (mode == kVisaNetMode) {
        posted = PostHttps(CUCharArray(JoinedRecords(*current_)), 2);
    } else {
        // Gateway mode posts a "CaptureAll" request with card type "CREDIT:DEBIT" instead of the
        // batch's records.
        GlobalRequestFields fields;
        fields.TransType = "CaptureAll";
        fields.ExtData = MakeXmlElement("ExtData", MakeXmlElement("CardType", "CREDIT:DEBIT"));
        request_.BuildGlobalRequest(fields, 1);
        CUCharArray bytes;
        posted = request_.CopyMessage(bytes) && PostHttps(bytes, 2);
    }
    current_->mayHaveLeft = posted || requestLeft;
    if (posted) return;
    // Nothing more can come of this run: the batches answered so far keep
    // their results, this one and those after it have none.
    WriteVitalLog("\tsettlement post failed\n");
    EndRun(PROGRESS_IO_FAILED);
}

HostLinkSettings CCreditCardSettlement::PostSettings() const {
    // A batch's own link settings, when present, override the connection's settings for its post.
    if (current_ != nullptr && current_->Link) return *current_->Link;
    return CHostConnection::PostSettings();
}

// Returns non-owning pointers, in batch order, valid while `Batches` holds the batches.
std::vector<CSettlementBatch*> CCreditCardSettlement::AcceptedBatches() const {
    std::vector<CSettlementBatch*> accepted;
    for (const auto& batch : Batches)
        if (batch->Accepted()) accepted.push_back(batch.get());
    return accepted;
}

}  // namespace tekra
