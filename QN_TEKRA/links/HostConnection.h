#pragma once
// The link between one protocol run (an authorization, a batch or a
// settlement) and the card processor: a dial-up call through `CDataTapi`
// with redial of a primary and then a secondary number, or an HTTPS post.
// It owns the run's timers and reports progress (ids and codes in
// LinkIds.h) to its owner window, or to an observer (LinkObserver.h).
//
// Timers: `StartTimer` arms TIMER n as a deadline on the platform clock,
// served by the loop of the run's thread (the loop that delivers the
// modem's events and the answers of a post; no window carries them). When
// it falls due it is posted as command 0x8026 + n; it reaches `OnCmdMsg`
// (an owner window offers its commands to this object first), which hands
// it to `OnTimerCommand` (protocols override it). A fall whose timer was
// stopped or started again before its command was handled is dropped. On
// an HTTPS run TIMER0 and TIMER1 only log.
//
// With an observer the connection takes its own commands (the modem's
// completions through the line, the timers and the answers of a post
// through the run's loop) and reports progress to the observer: nobody
// routes anything to it. The caller's thread must pump while the run lasts
// (`PumpUntilOver`, or a dialog's modal loop).
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/links/DataTapi.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/LinkObserver.h"
#include "QN_TEKRA/links/MessageFields.h"
#include "platform/window/window.h"

namespace tekra {

// The boxes of a post that reached no processor (nothing was sent): an
// authorization, a settlement.
constexpr char kProcessorUnreached[] =
    "The processor could not be reached; the card was not charged.";
constexpr char kProcessorUnreachedNothingSent[] =
    "The processor could not be reached; nothing was sent.";

class CHostConnection : public platform::CommandTarget {
  public:
    static constexpr std::size_t kMaxDialString = CDataTapi::kMaxDialString;
    static constexpr std::size_t kMaxAnswer = 65536;

    CHostConnection();  // no owner
    // A run for an owner window; it takes the links' settings (the
    // process's merchant, or an installed provider) when it dials or posts.
    CHostConnection(platform::Wnd* owner, const std::string& primaryPhone,
                    const std::string& secondaryPhone);
    // A run that reports to `observer` and takes its own commands; `link`
    // the merchant's values (the workstation's modem strings, modem
    // initialisation and online flag among them) for the whole run: it never
    // looks at the process's merchant. The line's refusals are notices too.
    CHostConnection(LinkObserver& observer, const HostLinkSettings& link,
                    const std::string& primaryPhone, const std::string& secondaryPhone);
    ~CHostConnection() override;
    CHostConnection(const CHostConnection&) = delete;
    CHostConnection& operator=(const CHostConnection&) = delete;

    // First dial of the primary number. False after progress 16 or 17.
    bool Dial();
    // The next dial: the same number until it was dialled 1 + redial
    // attempts times, then the secondary; then the "VisaNet Host is
    // unavailable" box and no further dial. While an answer is owed
    // (`AnswerOwed`) nothing is dialled: a new call would send the request
    // again, so the run ends unanswered (`EndUnanswered`).
    void Redial();
    // One HTTPS exchange; kind 1 authorization, any other settlement. True
    // when a valid answer is in `responseText` (0x800F posted); false on
    // every failure (logged, shown), never throws.
    bool PostHttps(const CUCharArray& message, int kind);
    void StartTimer(int id, unsigned milliseconds);
    void StopTimer(int id);
    void StopAllTimers();
    virtual void OnTimerExpired(int id);
    void HangUp();
    bool IsCallInProgress() const { return callInProgress != 0; }
    // The observer no longer wants this run (it dropped it): its timers
    // and the commands it posted itself end, and nothing more reaches the
    // observer (a notice becomes the library's box).
    void Disown();

    // Commands: 0x8009, 0x800B, 0x800D and the timer commands.
    bool OnCmdMsg(int id, int code) override;
    void OnLineBusy();
    void OnConnected();
    void OnIoFailed();

    // The dial string for `number`: the first 12 characters of the trimmed
    // prefix, the number, the trimmed postfix; "" when longer than 63.
    static std::string BuildDialString(const std::string& prefix, const std::string& number,
                                       const std::string& postfix);

    CDataTapi& ModemLink() { return modem_; }
    platform::Wnd* Owner() const { return owner_; }
    void SendProgress(int code);
    // What the run has to tell the user: to the observer, else the
    // library's box.
    void Notice(const std::string& text, const std::string& caption = std::string(),
                NoticeIcon icon = NoticeIcon::None);
    // Posts command `id` to whoever takes the run's commands (the owner
    // window, or this connection itself); nothing without either.
    void PostCommand(int id);
    // Pumps the calling thread until `over` gives true or `boundMs` of the
    // platform clock pass; the last value of `over`.
    static bool PumpUntilOver(const std::function<bool()>& over, std::int64_t boundMs);

    // Settings of the run (the dialog copies them in).
    unsigned timer0Ms = 45000;
    unsigned timer1Ms = 15000;
    unsigned redialAttempts = 3;
    unsigned sendAttempts = 0;
    unsigned receiveAttempts = 0;
    bool synchronous = false;
    bool responseReady = false;
    bool postAborted = false;
    int processorMode = 0;  // 0 VisaNet, 1 Canadian gateway
    std::string primaryPhone;
    std::string secondaryPhone;
    int stage = 0;
    int callInProgress = 0;
    int dialCounter = 0;
    int errorCounter = 0;
    int nakPending = 0;
    int onSecondary = 0;
    std::string responseText;
    bool sslFlag = false;
    // True once the run's request may have reached the processor: written
    // to the call, or posted past the connection's handshake. A run that
    // failed before (no line, no connection) sent nothing.
    bool requestLeft = false;
    // True when the run's last post made no connection with the processor
    // (refused, unreachable, no handshake): nothing of it was sent, and the
    // user was told so in plain words.
    bool unreached = false;
    // What the user is told when a post's request may have reached the
    // processor and no answer came (the connection made, the answer lost);
    // empty: nothing (the run's path tells its user itself). The
    // transport's words go to the log in either case.
    std::string unansweredNotice;

  protected:
    // The merchant values of the run: those its maker gave (the observer
    // constructor); a run made for an owner window takes the links' settings
    // as they are when it dials or posts.
    HostLinkSettings RunSettings() const;
    // The merchant values a post goes out with (gateway host, path and
    // login): the run's, unless the run carries several merchants' values.
    virtual HostLinkSettings PostSettings() const;

    // A timer command of the run (n = 0..4). The base logs TIMER0 and
    // TIMER1 and runs the expiry routine; protocols add TIMER2..TIMER4.
    virtual void OnTimerCommand(int n);

    // True while a request of the run may have reached the processor and
    // its answer has not been taken. The base never owes one.
    virtual bool AnswerOwed() const { return false; }
    // Ends a run whose call dropped while an answer was owed: hung up,
    // progress 15. Protocols say what the user is told.
    virtual void EndUnanswered();

  private:
    void MakeTimers();
    void TimerFell(int id);
    // The next of the commands this connection posted to itself.
    void DeliverOwnCommand();
    bool OpenTheLine();
    bool StartTheCall(const std::string& number);

    // True when somebody takes the run's commands.
    bool Takes() const;

    CDataTapi modem_;
    platform::Wnd* owner_ = nullptr;
    LinkObserver* observer_ = nullptr;
    // A run made for a merchant logs its message fields as that merchant's
    // practice says, while it lives.
    std::optional<FieldLogScope> fieldLog_;
    bool disowned_ = false;
    std::optional<HostLinkSettings> link_;  // the run's own values
    std::array<std::unique_ptr<platform::LoopTimer>, kTimerCount> timers_;
    // With an observer: the commands posted to itself, delivered one a turn
    // of the run's loop in the order posted.
    std::deque<int> ownCommands_;
    platform::LoopTimer ownCommandTurn_{[this] { DeliverOwnCommand(); }};
    std::array<bool, kTimerCount> armed_{};
    std::array<bool, kTimerCount> fell_{};
};

}  // namespace tekra
