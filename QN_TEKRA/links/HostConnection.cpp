/*
 * Carries one protocol run's link to the card processor, either as a modem call with deadline
 * timers and redials or as one HTTPS post. The constructor fixes where commands and progress go:
 * an owner window receives posted WM_COMMAND and sent progress messages, while an observer run
 * queues its own commands and feeds them one per loop turn into OnCmdMsg. Dial opens the line,
 * arms TIMER0 and dials the primary number. Busy lines and timer commands come back through
 * OnCmdMsg and lead to Redial, which drops the call and dials again, moving to the secondary
 * number once the counter passes the redial attempts. PostHttps builds the request from the run's
 * settings, sorts the transport's failures and leaves a valid body in responseText.
 */
#include "QN_TEKRA/links/HostConnection.h"

#include <cctype>
#include <cstdio>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "platform/network/https.h"
#include "platform/os/clock.h"
#include "platform/os/debugout.h"
#include "platform/text/formescape.h"

namespace tekra {
namespace {

// Lowers each byte through unsigned char before comparing, so content types match in any case;
// strings of different length never match.
bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// No owner and no observer, so Takes is false and no timer ever arms.
CHostConnection::CHostConnection() : CHostConnection(nullptr, "", "") {}

CHostConnection::CHostConnection(platform::Wnd* owner, const std::string& primary,
                                 const std::string& secondary)
    : primaryPhone(primary), secondaryPhone(secondary), owner_(owner) {
    // Only the processor mode and online flag are taken now; dial and post values are read again
    // later through RunSettings.
    HostLinkSettings settings = CurrentHostLinkSettings();
    processorMode = settings.canada ? 1 : 0;
    sslFlag = settings.onlineEnabled;
    MakeTimers();
}

CHostConnection::CHostConnection(LinkObserver& observer, const HostLinkSettings& link,
                                 const std::string& primary, const std::string& secondary)
    : primaryPhone(primary), secondaryPhone(secondary), observer_(&observer), link_(link) {
    fieldLog_.emplace(link.recordLog);
    processorMode = link.canada ? 1 : 0;
    sslFlag = link.onlineEnabled;
    // The line's commands reach OnCmdMsg directly on the dialling thread; once disowned they are
    // dropped.
    modem_.SetCommandSink([this](int id) {
        if (!disowned_) OnCmdMsg(id, 0);
    });
    modem_.SetNoticeSink(
        [this](const std::string& text) { Notice(text, std::string(), NoticeIcon::Stop); });
    MakeTimers();
}

// Each callback carries its index n, so TimerFell gets TIMER0 + n back.
void CHostConnection::MakeTimers() {
    for (int n = 0; n < kTimerCount; ++n)
        timers_[n] = std::make_unique<platform::LoopTimer>([this, n] { TimerFell(TIMER0 + n); });
}

// The timers' callbacks capture this, so they are cancelled before the line is shut down.
CHostConnection::~CHostConnection() {
    StopAllTimers();
    modem_.Shutdown();
}

bool CHostConnection::Takes() const {
    return observer_ != nullptr || (owner_ && owner_->IsWindow());
}

// With an observer the id is queued and the zero-delay turn is armed only if it is not already
// armed, so one turn serves the queue and DeliverOwnCommand re-arms while ids remain. Without an
// observer, only a live owner window gets the command; otherwise it is lost.
void CHostConnection::PostCommand(int id) {
    if (observer_ != nullptr) {
        if (disowned_) return;
        ownCommands_.push_back(id);
        if (!ownCommandTurn_.Armed()) ownCommandTurn_.Arm(0);
        return;
    }
    if (owner_ && owner_->IsWindow())
        platform::PostMessage(owner_->GetSafeHwnd(), platform::WM_COMMAND,
                              platform::MAKEWPARAM(static_cast<unsigned>(id), 0), 0);
}

// Only observer runs can be disowned; clearing the queue and cancelling the turn means commands
// already posted never arrive.
void CHostConnection::Disown() {
    if (observer_ == nullptr) return;
    disowned_ = true;
    StopAllTimers();
    ownCommands_.clear();
    ownCommandTurn_.Cancel();
}

void CHostConnection::DeliverOwnCommand() {
    if (ownCommands_.empty()) return;
    const int id = ownCommands_.front();
    ownCommands_.pop_front();
    if (!ownCommands_.empty()) ownCommandTurn_.Arm(0);
    OnCmdMsg(id, 0);  // last: the handler may end the run and this object
}

bool CHostConnection::PumpUntilOver(const std::function<bool()>& over, std::int64_t boundMs) {
    return platform::PumpUntil(over, boundMs);
}

// A disowned run falls back to the library box even though an observer is set.
void CHostConnection::Notice(const std::string& text, const std::string& caption, NoticeIcon icon) {
    if (observer_ != nullptr && !disowned_)
        observer_->OnLinkNotice(text, caption, icon);
    else
        ShowNoticeBox(text, caption, icon);
}

// Progress to a window is sent, not posted, so the window has handled it before this returns.
void CHostConnection::SendProgress(int code) {
    if (observer_ != nullptr) {
        if (!disowned_) observer_->OnLinkProgress(code);
        return;
    }
    if (owner_ && owner_->IsWindow())
        platform::SendMessage(owner_->GetSafeHwnd(), WM_LINK_PROGRESS,
                              static_cast<platform::WPARAM>(code), 0);
}

std::string CHostConnection::BuildDialString(const std::string& prefix, const std::string& number,
                                             const std::string& postfix) {
    // Example: prefix "9, " trims to "9,", number "5551234" and empty postfix give "9,5551234".
    // The prefix is cut to 12 characters after trimming; a result of 64 or more characters becomes
    // "", which callers take as not dialled.
    std::string dial = TrimmedRight(prefix).substr(0, 12) + number + TrimmedRight(postfix);
    return dial.size() > kMaxDialString ? "" : dial;
}

// The init values are handed over before OpenLine, which runs InitModem. The owner handle is set
// only for window runs; observer runs get the line's commands through the sink set in the
// constructor.
bool CHostConnection::OpenTheLine() {
    const HostLinkSettings settings = RunSettings();
    modem_.SetModemInit(settings.modemInitPort, settings.modemInitString);
    if (!modem_.OpenLine("", "Tollis", "VisaNet Host")) {
        SendProgress(PROGRESS_LINE_UNAVAILABLE);
        WriteVitalLog("TAPI is in use by another call.\n");
        return false;
    }
    if (observer_ == nullptr) modem_.SetOwner(owner_ ? owner_->GetSafeHwnd() : 0);
    return true;
}

// A failed dial clears callInProgress and stops the TIMER0 just armed by Dial or Redial, so the
// run ends with dial-failed progress instead of redialling.
bool CHostConnection::StartTheCall(const std::string& number) {
    if (!modem_.Dial(number)) {
        platform::OutputDebugString("Dial call failed.\n");
        callInProgress = 0;
        StopTimer(TIMER0);  // the run is over: nothing may redial it
        SendProgress(PROGRESS_DIAL_FAILED);
        WriteVitalLog("Dial call failed.\n");
        return false;
    }
    return true;
}

bool CHostConnection::Dial() {
    if (!OpenTheLine()) return false;
    const HostLinkSettings settings = RunSettings();
    std::string dial = BuildDialString(settings.dialPrefix, primaryPhone, settings.dialPostfix);
    if (dial.empty()) {
        WriteVitalLog("Dial string longer than 63 characters, not dialled.\n");
        SendProgress(PROGRESS_DIAL_FAILED);
        return false;
    }
    // If no connect arrives within timer0Ms, TIMER0 falls and OnTimerExpired redials.
    StartTimer(TIMER0, timer0Ms);
    SendProgress(PROGRESS_DIALING);
    callInProgress = 1;
    return StartTheCall(dial);
}

void CHostConnection::Redial() {
    // While an answer may be owed, a new call would resend the request, so the run ends instead.
    if (AnswerOwed()) {
        EndUnanswered();
        return;
    }
    // Workers and timers stop before the port is purged and shut, so no event or timer fall of the
    // dropped call lands after the new dial.
    modem_.StopThreads();
    StopTimer(TIMER0);
    StopAllTimers();  // the waits of the dropped call end with it
    callInProgress = 0;
    modem_.PurgeInput();
    modem_.Shutdown();
    platform::ActiveClock().SleepMs(50);
    // Worked with redialAttempts 3: Dial and redials 1 to 3 use the primary (counter 0 to 3);
    // redial 4 makes the counter 4, sets onSecondary and resets it to 0, dialling the secondary;
    // redials 5 to 7 stay there; redial 8 reaches 4 with onSecondary 1 and shows the box with 4 *
    // 2 = 8 attempts, dialling no more.
    ++dialCounter;
    if (dialCounter > static_cast<int>(redialAttempts) && onSecondary == 1) {
        char text[96];
        std::snprintf(text, sizeof text, "VisaNet Host is unavailable. Dial attempts: %d",
                      dialCounter * 2);
        Notice(text, std::string(), NoticeIcon::Stop);
        dialCounter = 0;
        return;
    }
    // On a refused line OpenTheLine has already reported progress; stage is reset either way.
    if (!OpenTheLine()) {
        stage = 0;
        return;
    }
    stage = 0;
    if (dialCounter > static_cast<int>(redialAttempts)) {
        dialCounter = 0;
        onSecondary = 1;
    }
    const HostLinkSettings settings = RunSettings();
    std::string dial = BuildDialString(
        settings.dialPrefix, onSecondary ? secondaryPhone : primaryPhone, settings.dialPostfix);
    if (dial.empty()) {
        WriteVitalLog("Dial string longer than 63 characters, not dialled.\n");
        SendProgress(PROGRESS_DIAL_FAILED);
        return;
    }
    StartTimer(TIMER0, timer0Ms);
    callInProgress = 1;
    SendProgress(onSecondary ? PROGRESS_REDIAL_SECONDARY : PROGRESS_REDIAL_PRIMARY);
    StartTheCall(dial);
}

// Arms only when somebody takes the commands and the id is TIMER0 to TIMER4; clearing fell_ makes
// OnCmdMsg drop a fall still queued from an earlier arming.
void CHostConnection::StartTimer(int id, unsigned milliseconds) {
    if (!Takes() || id < TIMER0 || id > TIMER4) return;
    timers_[id - TIMER0]->Arm(milliseconds);
    armed_[id - TIMER0] = true;
    fell_[id - TIMER0] = false;
    WriteVitalLog(FormatText("\t\t\tTIMER%ld started\n", static_cast<long>(id - TIMER0)));
}

// Clearing both flags drops any fall already posted but not yet handled.
void CHostConnection::StopTimer(int id) {
    if (!Takes() || id < TIMER0 || id > TIMER4) return;
    timers_[id - TIMER0]->Cancel();
    armed_[id - TIMER0] = false;
    fell_[id - TIMER0] = false;
    WriteVitalLog(FormatText("\t\t\tTIMER%ld stopped\n", static_cast<long>(id - TIMER0)));
}

void CHostConnection::StopAllTimers() {
    for (int n = 0; n < kTimerCount; ++n) {
        timers_[n]->Cancel();
        armed_[n] = fell_[n] = false;
    }
}

// A fall for a timer no longer armed is ignored; otherwise it is marked and posted, and OnCmdMsg
// acts on it only if fell_ is still set on arrival.
void CHostConnection::TimerFell(int id) {
    if (id < TIMER0 || id > TIMER4) return;
    int n = id - TIMER0;
    if (!armed_[n]) return;
    armed_[n] = false;
    fell_[n] = true;
    PostCommand(ID_TIMER0 + n);
}

// Only TIMER0 and TIMER1 are handled here; TIMER2 to TIMER4 are left to protocols that override.
void CHostConnection::OnTimerCommand(int n) {
    if (n > 1) return;
    WriteVitalLog("\tTIMER EXPIRED\n");
    OnTimerExpired(TIMER0 + n);
}

// TIMER0 ends the dial wait and redials; TIMER1, armed at connect, drops the connected call before
// redialling. An HTTPS run only logs both.
void CHostConnection::OnTimerExpired(int id) {
    if (id == TIMER0) {
        WriteVitalLog("\t\t\tTIMER0 expired\n");
        if (sslFlag) return;  // an HTTPS run has no call to redial
        Redial();
    } else if (id == TIMER1) {
        WriteVitalLog("\t\t\tTIMER1 expired\n");
        if (sslFlag) return;
        callInProgress = 0;
        modem_.StopCall();
        Redial();
    }
}

// Clears the call flag and timers, then stops the call and the line's worker threads.
void CHostConnection::HangUp() {
    callInProgress = 0;
    StopAllTimers();
    modem_.StopCall();
    modem_.StopThreads();
}

// True for every id this object owns, including stale timer commands it drops; false for any other
// id.
bool CHostConnection::OnCmdMsg(int id, int) {
    switch (id) {
        case ID_LINE_BUSY:
            OnLineBusy();
            return true;
        case ID_CONNECTED:
            OnConnected();
            return true;
        case ID_IO_FAILED:
            OnIoFailed();
            return true;
        default:
            break;
    }
    // The timer ids are taken as consecutive, so id - ID_TIMER0 indexes fell_ the same way
    // TimerFell posted it.
    if (id >= ID_TIMER0 && id <= ID_TIMER4) {
        int n = id - ID_TIMER0;
        if (!fell_[n]) return true;  // stopped or restarted since it fell
        fell_[n] = false;
        OnTimerCommand(n);
        return true;
    }
    return false;
}

// A busy or dropped line redials unless the request may already have gone out.
void CHostConnection::OnLineBusy() {
    if (AnswerOwed()) {
        WriteVitalLog("\tTAPI LINE DROPPED AFTER THE REQUEST, NOT REDIALED\n");
        EndUnanswered();
        return;
    }
    WriteVitalLog("\tTAPI LINE BUSY, REDIALING\n");
    Redial();
}

void CHostConnection::EndUnanswered() {
    HangUp();
    SendProgress(PROGRESS_IO_FAILED);
}

// Connect swaps the dial deadline for the exchange deadline of timer1Ms.
void CHostConnection::OnConnected() {
    WriteVitalLog("\tTAPI CONNECTED\n");
    StopTimer(TIMER0);
    StartTimer(TIMER1, timer1Ms);
}

void CHostConnection::OnIoFailed() {
    WriteVitalLog("\tTAPI IO FAILED\n");
    HangUp();
    SendProgress(PROGRESS_IO_FAILED);
}

// Observer runs use their own copied values; window runs read the current settings on every call,
// so a change between dial and redial applies.
HostLinkSettings CHostConnection::RunSettings() const {
    return link_ ? *link_ : CurrentHostLinkSettings();
}

HostLinkSettings CHostConnection::PostSettings() const {
    return RunSettings();
}

// The function try block turns any exception into false with responseReady cleared.
bool CHostConnection::PostHttps(const CUCharArray& message, int kind) try {
    const HostLinkSettings settings = PostSettings();
    platform::HttpsRequest request;
    request.agent = "Vital SSL CreditCard Session";
    request.maxBody = kMaxAnswer;
    request.headers = {"Accept: text/*", "User-Agent: Halvix"};
    std::string bytes = message.ToBytes();
    // Mode 1 sends form-encoded login fields ahead of the message bytes; mode 0 sends the raw
    // bytes with a content type chosen by kind.
    if (processorMode == 1) {
        request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        request.body = "GlobalUserName=" + platform::FormEscape(settings.onlineUser) +
                       "&GlobalPassword=" + platform::FormEscape(settings.onlinePassword) + "&" +
                       bytes;
        request.host = settings.canadaHost;
        request.path = settings.canadaPath;
    } else {
        request.headers.push_back(std::string("Content-Type: x-Visa-II/") +
                                  (kind == 1 ? "x-auth" : "x-settle"));
        request.body = bytes;
        request.host = settings.visaNetHost;
        request.path = settings.visaNetPath;
        WriteVitalLog("GetHTTPConnection...\n");
    }
    // Reset before any early return, so each post reports only its own outcome.
    responseReady = false;
    postAborted = false;
    unreached = false;
    platform::WaitCursor wait;
    if (!platform::ValidHttpsHost(request.host)) {
        WriteVitalLog("GetHTTPConnection FAILED ...\n");
        Notice(("The gateway host name \"" + request.host + "\" is not valid.").substr(0, 256));
        return false;
    }
    WriteVitalLog("Sending SSL Request....\n");
    // Mode 1 is not checked here, since its body still carries the login fields.
    if (processorMode == 0 && message.IsEmpty()) {
        const char text[] =
            "Request message size is ZERO, cannot continue Authorization, Re-Attempt "
            "Authorization\n";
        Notice(text, "Error MESSAGE");
        WriteVitalLog(text);
        postAborted = true;
        return false;
    }
    platform::HttpsResponse answer = platform::HttpsPost(request);
    // requestLeft is only ever set here, so once one post connects it stays true for the rest of
    // the run.
    if (answer.connected) requestLeft = true;
    using Failure = platform::HttpsResponse::Failure;
    if (answer.unreached && !answer.connected) {
        // No connection, so no byte of the request went out: the card was
        // not charged. The transport's own words go to the log only.
        unreached = true;
        WriteVitalLog("GetHTTPConnection FAILED ...\n");
        WriteVitalLog("The processor could not be reached: " + answer.error + "\n");
        // Kind 1 gets the wording that says the card was not charged.
        Notice(kind == 1 ? kProcessorUnreached : kProcessorUnreachedNothingSent);
        return false;
    }
    if (answer.failure == Failure::Host) {
        WriteVitalLog("GetHTTPConnection FAILED ...\n");
        Notice(answer.error.substr(0, 256));
        return false;
    }
    if (answer.failure == Failure::Send) {
        WriteVitalLog("***Sending SSL Request  FAILED....\n");
        WriteVitalLog("EXCEPTION - Send Request Failed:" + answer.error + "\n");
        // Past the handshake the request may have reached the processor:
        // the user hears the run's own words (or those of the path, which
        // keeps the request for a check), never the transport's.
        if (!answer.connected)
            Notice(answer.error.substr(0, 256));
        else if (!unansweredNotice.empty())
            Notice(unansweredNotice);
        return false;
    }
    // A read failure shows only the run's own unansweredNotice, if one is set.
    if (answer.failure == Failure::Read) {
        WriteVitalLog("EXCEPTION - Read Response returns " + answer.contentType + " with code " +
                      std::to_string(answer.status) + ", \nbut could not read response:\n" +
                      answer.error + "\n");
        if (!unansweredNotice.empty()) Notice(unansweredNotice);
        return false;
    }
    if (answer.status == 200) {
        WriteVitalLog("QueryinfostatusCode worked.\n");
        WriteVitalLog(FormatText("QueryInfoStatusCode returns, status code: %ld\n",
                                 static_cast<long>(answer.status)));
    } else {
        WriteVitalLog(FormatText("QueryInfoStatusCode failed/ returned failure: %ld\n",
                                 static_cast<long>(answer.status)));
    }
    WriteVitalLog(answer.contentType.empty() ? "queryinfo failed.\n" : "Queryinfo worked.\n");
    WriteVitalLog("Call removeall.\n");
    responseText.clear();
    std::string errorText;
    // Mode 1 accepts any content type containing text/xml; mode 0 needs an exact match ignoring
    // case.
    bool valid = processorMode == 1 ? answer.contentType.find("text/xml") != std::string::npos
                                    : EqualsNoCase(answer.contentType, "x-data/xact-response");
    // Valid only with a non-empty body, status 200 and an accepted type; stage 2 marks the
    // response stage.
    if (!answer.body.empty() && answer.status == 200 && valid) {
        stage = 2;
        WriteVitalLog("STAGE_RESPONSE\n");
        WriteVitalLog(FormatText("Processing valid SSL response: Status code %ld\n",
                                 static_cast<long>(answer.status)));
        responseText = answer.body;
        responseReady = true;
    } else {
        WriteVitalLog("Processing invalid SSL response...\n");
        // The head names an error code for the error type and a status code otherwise; the content
        // type is cut to 200 characters so the head fits its 512-byte buffer, and the body follows
        // it in the notice.
        const char* format = EqualsNoCase(answer.contentType, "x-data/xact-error")
                                 ? "Error Code: %ld\n\n%s\n\n"
                                 : "Status Code: %ld\n\n%s\n\n";
        char head[512];
        std::snprintf(head, sizeof head, format, answer.status,
                      answer.contentType.substr(0, 200).c_str());
        errorText = head;
        WriteVitalLog(errorText);
        errorText += answer.body;
        responseReady = false;
    }
    // The invalid branch always leaves a non-empty head here, so every invalid answer is shown and
    // returns false.
    if (!errorText.empty()) {
        Notice(errorText);
        return false;
    }
    PostCommand(ID_READ_COMPLETED);
    if (synchronous) responseReady = true;
    return true;
} catch (const std::exception& error) {
    WriteVitalLog(std::string("EXCEPTION -Error Unknown exception for Read Responce: ") +
                  error.what() + "\n");
    responseReady = false;
    return false;
}

}  // namespace tekra
