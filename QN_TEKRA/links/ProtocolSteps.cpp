/*
 * Shared dialogue steps for the processor protocols over a CHostConnection. Stage changes are
 * logged through EnterStage. Writes, waits, error counting and hang-ups drive the connection's
 * modem link, timers and progress reports. A received frame is taken by TakeReceivedFrame and then
 * verified by StoreAndCheckFrame, in that order, before any parse.
 */
#include "QN_TEKRA/links/ProtocolSteps.h"

#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/RequestMessage.h"
#include "platform/text/cstring.h"

namespace tekra {

const char* StageLogLine(int stage) {
    switch (stage) {
        case STAGE_REQUEST:
            return "STAGE_REQUEST\n";
        case STAGE_RESPONSE:
            return "STAGE_RESPONSE\n";
        case STAGE_ACKNOWLEDGE:
            return "STAGE_ACKNOWLEDGE\n";
        case STAGE_HEADER:
            return "STAGE_HEADER\n";
        case STAGE_PARAMETER:
            return "STAGE_PARAMETER\n";
        case STAGE_DETAIL:
            return "STAGE_DETAIL\n";
        case STAGE_TRAILER:
            return "STAGE_TRAILER\n";
        case STAGE_NO_RESPONSE:
            return "STAGE_NO_RESPONSE\n";
        default:
            // Stage 0 and any unknown number yield an empty line, which EnterStage then skips.
            return "";
    }
}

void EnterStage(CHostConnection& link, int stage) {
    link.stage = stage;
    const char* line = StageLogLine(stage);
    if (*line) WriteVitalLog(line);
}

bool WriteControl(CHostConnection& link, std::initializer_list<unsigned char> bytes) {
    CUCharArray message;
    for (unsigned char byte : bytes) message.Add(byte);
    // All the bytes go out together as one message rather than in one write each.
    return link.ModemLink().Write(message);
}

void LogWrongStage(int stage) {
    platform::CString line;
    line.Format("\tTAPIReadCompleted System message, wrong stage:%d\n", stage);
    WriteVitalLog(line.str());
}

void PostWriteCompleted(CHostConnection& link) {
    link.PostCommand(ID_WRITE_COMPLETED);
}

void AwaitAnswer(CHostConnection& link, const char* clearedLine, int nextStage, int timer,
                 unsigned ms) {
    // The input was dropped as the write began (the writer's purge).
    WriteVitalLog(clearedLine);
    if (nextStage >= 0) EnterStage(link, nextStage);
    // The timer starts before the progress report, so the wait is already being timed when the
    // owner hears of it.
    link.StartTimer(timer, ms);
    link.SendProgress(PROGRESS_WAITING);
}

void AcceptGoodAnswer(CHostConnection& link, bool quiet) {
    WriteVitalLog("\t\tno errors in Response Message\n");
    EnterStage(link, STAGE_ACKNOWLEDGE);
    if (!quiet) link.SendProgress(PROGRESS_ACKNOWLEDGING);
}

bool CountErrorOverLimit(CHostConnection& link, unsigned attempts) {
    ++link.errorCounter;
    // The counter goes up before the test: with attempts 3, the fourth error is the first to
    // return true.
    return link.errorCounter > static_cast<int>(attempts);
}

void HangUpWithProgress(CHostConnection& link, int progress) {
    // Hanging up first means that an observer receiving the progress code already sees the call
    // ended.
    link.HangUp();
    link.SendProgress(progress);
}

bool TakeReceivedFrame(CHostConnection& link, bool ssl, CUCharArray& bytes, int& checksum) {
    CUCharArray frame;
    // -1 marks the HTTPS path, which later makes StoreAndCheckFrame skip the LRC test.
    checksum = -1;
    if (ssl) {
        frame = CUCharArray(link.responseText);
    } else {
        if (!link.ModemLink().GetInput(frame)) return false;
        checksum = link.ModemLink().GetChecksum();
        if (checksum < 0) return false;
    }
    // An empty frame from either path is refused here rather than being passed on to the parse.
    if (frame.IsEmpty()) {
        WriteVitalLog("\t\tempty Response Message\n");
        return false;
    }
    // Drops the first byte, the STX, and keeps the rest.
    bytes = CUCharArray(std::string_view(frame.ToBytes()).substr(1));
    return true;
}

bool StoreAndCheckFrame(CByteMessage& message, const CUCharArray& bytes, int checksum) {
    if (!message.SetMessage(bytes)) return false;
    if (!message.CheckParity()) return false;
    if (checksum < 0) return true;
    // The reader keeps neither the ETX nor the checksum, but the sender's LRC
    // covers the ETX.
    return message.CheckLRC(static_cast<unsigned char>(checksum ^ kETX));
}

void LogUnreadableResponse(const char* what) {
    WriteVitalLog(std::string("\t\tunreadable Response Message: ") + what + "\n");
}

}  // namespace tekra
