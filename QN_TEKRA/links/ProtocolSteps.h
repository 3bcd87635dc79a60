#pragma once
// Steps that every processor dialogue over a `CHostConnection` shares: the
// stage change with its log name, the control bytes written to the host, the
// wait for the host's answer after a write, the count of bad answers, the
// hang-up that reports a progress code, the reading and checking of one
// received frame, and the guard around a parse of the processor's answer.
//
// A received frame, as the protocols take it:
//
// | path   | bytes taken                       | dropped    | checks                  |
// |--------|-----------------------------------|------------|-------------------------|
// | modem  | the reader's message: STX, data   | the STX    | parity; LRC: the XOR of |
// |        | (ETX and the checksum byte are    |            | the data and the ETX    |
// |        | not in it)                        |            | equals `GetChecksum`    |
// | HTTPS  | the response text: STX, data,     | the STX    | parity                  |
// |        | ETX, LRC                          |            |                         |
//
// An empty or missing text, a frame that cannot be stored or a bound error
// while reading it make the frame "with errors": the caller answers it as a
// bad response (NAK), never with an exception.
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "QN_TEKRA/links/ByteMessage.h"
#include "QN_TEKRA/links/HostConnection.h"

namespace tekra {

// Stage numbers of the dialogues and their log lines.
enum ProtocolStage : int {
    STAGE_WAIT_ENQ = 0,
    STAGE_REQUEST = 1,
    STAGE_RESPONSE = 2,
    STAGE_ACKNOWLEDGE = 3,
    STAGE_HEADER = 4,
    STAGE_PARAMETER = 5,
    STAGE_DETAIL = 6,
    STAGE_TRAILER = 7,
    STAGE_NO_RESPONSE = 8,
};

// "STAGE_REQUEST\n" and so on; "" for stage 0.
const char* StageLogLine(int stage);

// stage := `stage`, and its line to the transaction log (none for stage 0).
void EnterStage(CHostConnection& link, int stage);

// Writes the control bytes (as they travel, parity included) on the modem
// link. False when the output buffer could not be had (box shown).
bool WriteControl(CHostConnection& link, std::initializer_list<unsigned char> bytes);

// "\tTAPIReadCompleted System message, wrong stage:<stage>\n": a completion
// that came in a stage that does not expect it (it is dropped).
void LogWrongStage(int stage);

// Over HTTPS nothing is written: the answer's "write completed" command
// (0x8011) is posted to whoever takes the run's commands (`PostCommand`).
void PostWriteCompleted(CHostConnection& link);

// After a write the host must answer (the modem's input was purged as the
// write began, so an answer already in is kept): `clearedLine` logged, the stage := `nextStage`
// (unless -1), `timer` started for `ms`, progress 5. The caller then lets the reader go on.
void AwaitAnswer(CHostConnection& link, const char* clearedLine, int nextStage, int timer,
                 unsigned ms);

// A good answer: "\t\tno errors in Response Message\n", stage 3 and progress 9
// (unless `quiet`). The caller then acknowledges it: ACK on the modem, the
// posted 0x8011 over HTTPS.
void AcceptGoodAnswer(CHostConnection& link, bool quiet);

// One more error: the error counter counts up; true when it is now above
// `attempts` (the run must end).
bool CountErrorOverLimit(CHostConnection& link, unsigned attempts);

// call in progress := 0, the modem link's `StopCall` and `StopThreads`, then
// the progress code.
void HangUpWithProgress(CHostConnection& link, int progress);

// The bytes of one received frame without its STX: the modem link's input
// (with `checksum` from `GetChecksum`) or, with `ssl`, the link's response
// text (`checksum` -1). False, with a log line, when there is nothing to
// take (empty text, buffers busy).
bool TakeReceivedFrame(CHostConnection& link, bool ssl, CUCharArray& bytes, int& checksum);

// Stores `bytes` in `message` and checks its parity and, when `checksum` is
// not -1, the LRC over the data and the ETX. True when the frame is good; the
// message then holds the bytes with bit 7 cleared.
bool StoreAndCheckFrame(CByteMessage& message, const CUCharArray& bytes, int checksum);

// Runs `parse`; an answer that cannot be read (bound error, invalid argument)
// logs "\t\tunreadable Response Message: <what>\n" and gives false. Whatever
// the parse stored before it failed stays.
template <class Parse>
bool GuardedParse(Parse&& parse);

void LogUnreadableResponse(const char* what);

template <class Parse>
bool GuardedParse(Parse&& parse) {
    try {
        parse();
        return true;
    } catch (const std::logic_error& error) {  // bound errors, invalid arguments
        LogUnreadableResponse(error.what());
        return false;
    }
}

}  // namespace tekra
