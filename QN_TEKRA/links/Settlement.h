#pragma once
// The settlement run: the day's batches, one a merchant, sent to the
// processor over one connection.
//
// Dial-up: the host opens each batch with ENQ; the terminal sends the
// header, parameter, detail and trailer records (SettlementRecords.h), the
// host acknowledging each record with ACK and BEL in turn; it answers the
// trailer with the batch (trailer) response, which the terminal checks,
// acknowledges with ACK and reads. The next batch waits for the host's ENQ.
//
// Stages (ProtocolSteps.h): 0 wait for ENQ, 2 RESPONSE, 3 ACKNOWLEDGE,
// 4 HEADER, 5 PARAMETER, 6 DETAIL, 7 TRAILER, 8 NO_RESPONSE.
//
// What a received byte does (`OnReadCompleted`). An acknowledgement is in
// order when it is ACK while the toggle is 1 or BEL while it is 0:
//
// | stage   | byte                 | action                                     |
// |---------|----------------------|--------------------------------------------|
// | 0       | ENQ or NAK           | stop TIMER1; stage 4; toggle 1; header     |
// | 0       | EOT                  | terminate (13)                             |
// | 4, 5, 6 | ack in order         | stop TIMER2 (and TIMER3 after our ENQ);    |
// |         |                      | counter 0; enquiry 0; toggle inverted;     |
// |         |                      | 4: parameter, 5 and 6: next detail or the  |
// |         |                      | trailer (stage 7)                          |
// | 4, 5, 6 | ack out of sequence  | after our ENQ: stop TIMER3, the record     |
// |         |                      | again while send attempts allow (else 7);  |
// |         |                      | without: abort (6)                         |
// | 4       | ENQ or NAK           | header again while send attempts allow     |
// | 5, 6    | NAK                  | the record again while send attempts allow |
// | 4..7    | STX                  | stage 2; check the response                |
// | 4..7    | EOT                  | terminate (13)                             |
// | 7       | NAK                  | trailer again while send attempts allow    |
// | 2, 7    | DC2                  | keep reading                               |
// | 2       | STX                  | stop TIMER4; check the response            |
// | 2, 3    | EOT                  | terminate (13)                             |
// | any     | other                | "line noice"; keep reading                 |
//
// What a completed write does (`OnWriteCompleted`):
//
// | stage | written | then                                                      |
// |-------|---------|-----------------------------------------------------------|
// | 4..6  | record  | clear the receive buffer, TIMER2, progress 5, read        |
// | 7     | trailer | the same with TIMER4                                      |
// | 4..7  | ENQ     | the same with TIMER3                                      |
// | 2     | NAK     | the same with TIMER4                                      |
// | 3     | ACK     | progress 19; a duplicate or no batch left: hang up,       |
// |       |         | progress 20; else the next batch, stage 0, TIMER1, read   |
// | 8     | DLE EOT | hang up, progress 14                                      |
//
// Timers: TIMER2 (no acknowledgement) writes ENQ; TIMER3 (no answer to the
// ENQ) and TIMER4 (no batch response) write DLE EOT in stage 8. Every end
// of the run (terminate, abort, limits, the last batch) stops every timer.
//
// The host may answer a write before its completion is handled (the host's
// reply to our ENQ can overtake the ENQ's completion, and the record sent
// again on it is then written too). Completions are matched to the writes
// in order; one that a later write has overtaken only logs its line: the
// wait (purge, timer, progress 5, reading) belongs to the last write.
//
// The batch response is checked (parity, LRC) before it is acknowledged:
// only a frame that fails these checks is answered with NAK. A frame that
// passes is acknowledged and then read into the batch's trailer response;
// one that does not read (too short for its fields) is logged as unreadable
// and leaves the batch with no result (kind 0): progress 19 reports it like
// any other answer.
//
// HTTPS: one POST a batch, the next after the previous answer was read,
// each with its batch's own merchant values (`CSettlementBatch::Link`):
// VisaNet posts the batch's records joined ("x-settle"); the gateway posts
// "CaptureAll" with empty card fields and the ExtData
// "<ExtData><CardType>CREDIT:DEBIT</CardType></ExtData>". Progress 19 a
// batch, 20 once after the last. A VisaNet answer that fails its checks
// cannot be asked for again: the run ends with progress 8. A post that fails
// (no answer, an error status, a refused request) ends the run with
// progress 15.
//
// A call that drops (the modem's NO CARRIER) before the current batch's
// trailer went out is redialled by the connection; the host opens the
// current batch again with ENQ and the batch goes again from its header with
// every detail: nothing of what the dropped call sent counts. One that drops
// after the trailer is not: the host may have taken the batch (its trailer
// is never acknowledged), so the run ends there without its answer and the
// batch waits for the operator's check, as every unanswered request does. A
// batch answer counts as accepted only in the call that sent the batch
// through its trailer.
//
// Results: each batch keeps the answer read for it in this run (`Start`
// clears them). Whatever way the run ends, the batches the processor
// accepted are those whose trailer response says so (`AcceptedBatches`);
// a VisaNet batch answered "duplicate batch" ends the run on either path
// (progress 20 after its progress 19): nothing after it is sent;
// a batch not answered, or answered unreadably, has no result.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/links/HostConnection.h"
#include "QN_TEKRA/links/RequestMessage.h"
#include "QN_TEKRA/links/ResponseMessage.h"
#include "QN_TEKRA/links/SettlementRecords.h"

namespace tekra {

// One merchant's batch. It owns its detail records.
class CSettlementBatch {
  public:
    CHeaderRecord Header;
    CParameterRecord Parameter;
    CTrailerRecord Trailer;
    std::vector<std::unique_ptr<CDetailRecord>> Details;
    CTrailerResponseRecord Response;
    // The gateway host, path and login of the batch's merchant: its post
    // goes out with these whichever merchant the process holds.
    std::optional<HostLinkSettings> Link;

    CDetailRecord& AddDetail() { return *Details.emplace_back(std::make_unique<CDetailRecord>()); }
    // True when the processor's answer to this batch accepted it.
    bool Accepted() const { return Response.ResultKind == kBatchAccepted; }
    // A byte of this batch may have reached the processor in this run (its
    // header written to the call, or its post past the connection's
    // handshake); false for a batch the run never got to.
    bool mayHaveLeft = false;
};

// What the user is told of a post whose request may have reached the
// processor without an answer (the transport's words go to the log).
constexpr const char kSettlementUnanswered[] =
    "The settlement batch may have reached the bank; no answer came. Check with the bank before "
    "sending it again.";
constexpr const char kDepositUnanswered[] =
    "The deposit request may have reached the processor; it was not confirmed. Check with the "
    "processor before sending it again.";

class CCreditCardSettlement : public CHostConnection {
  public:
    CCreditCardSettlement(platform::Wnd* owner, const std::string& primaryPhone,
                          const std::string& secondaryPhone);
    // A run that reports to `observer`, with `link` for the whole run (each
    // batch's own merchant values still go with its post).
    CCreditCardSettlement(LinkObserver& observer, const HostLinkSettings& link,
                          const std::string& primaryPhone, const std::string& secondaryPhone);
    ~CCreditCardSettlement() override;

    // The batches, in sending order; the settlement owns them.
    std::vector<std::unique_ptr<CSettlementBatch>> Batches;
    CSettlementBatch& AddBatch() {
        return *Batches.emplace_back(std::make_unique<CSettlementBatch>());
    }

    void Start();
    bool OnCmdMsg(int id, int code) override;

    void SendHeader();
    void SendParameter();
    void SendNextDetail();
    void ResendDetail();
    void SendTrailer();
    // True when the record may be sent again; false after ending the run
    // with progress 7.
    bool CheckSendAttempts();
    void AbortOutOfSequence();
    void Terminate();
    void CheckResponse(int mode);
    // Posts the next batch; a failed post ends the run with progress 15.
    void SendHttps(int mode);
    // The batches the processor accepted in this run, in sending order.
    std::vector<CSettlementBatch*> AcceptedBatches() const;

    CSettlementBatch* CurrentBatch() const { return current_; }

    unsigned timer2Ms = 16000;  // waiting for a record's acknowledgement
    unsigned timer3Ms = 4000;   // waiting after the terminal's ENQ
    unsigned timer4Ms = 30000;  // waiting for the batch response
    int ackToggle = 1;          // 1: ACK expected next, 0: BEL
    int enquiryFlag = 1;        // 1 after the terminal asked a silent host

  protected:
    void OnTimerCommand(int n) override;
    // The current batch's trailer went out in this call: the host may have
    // taken the batch, so a call that drops now is not redialled (the batch
    // would go twice); the run ends without its answer.
    bool AnswerOwed() const override;
    // Tells the user the batch may be at the bank (`kSettlementUnanswered`).
    void EndUnanswered() override;
    // The current batch's merchant values when it carries them.
    HostLinkSettings PostSettings() const override;

  private:
    void OnReadCompleted();
    void OnWriteCompleted();
    void OnAcknowledgement(unsigned char byte);
    void ResendStageRecord();
    // The host opened the current batch in this call (its ENQ).
    void OpenBatchInCall();
    void AfterRecordWrite(const char* line, int timer, unsigned duration, const char* clearedLine);
    void BatchAnswered();
    // True when `batch`'s answer ends the run (a VisaNet duplicate).
    bool EndsTheRun(const CSettlementBatch& batch) const;
    bool TakeNextBatch();
    void SendRecord(CByteMessage& record);
    void WriteBytes(const CUCharArray& bytes);
    void WriteControl(std::initializer_list<unsigned char> bytes);
    void Resume();
    void EndRun(int progress);
    std::string JoinedRecords(CSettlementBatch& batch);

    CRequestMessage request_;
    CResponseMessage response_;
    CSettlementBatch* current_ = nullptr;
    std::size_t detailPosition_ = 0;
    CDetailRecord* currentDetail_ = nullptr;
    std::size_t nextBatch_ = 0;
    CTrailerResponseRecord scratch_;  // the batch response while it is checked
    // First bytes of the writes whose completion has not come yet, oldest
    // first.
    std::deque<unsigned char> pendingWrites_;
    bool readerHeld_ = false;   // the modem reader waits for `Resume`
    bool trailerSent_ = false;  // this call sent the current batch whole
};

}  // namespace tekra
