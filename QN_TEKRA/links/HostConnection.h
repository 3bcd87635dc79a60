#pragma once
// The link between one protocol run (an authorization, a batch or a
// settlement) and the card processor: a dial-up call through `CDataTapi`
// with redial of a primary and then a secondary number, or an HTTPS post.
// It owns the run's timers and reports progress (ids and codes in
// LinkIds.h) to its owner window, or to an observer (LinkObserver.h).
//
// Timers: `StartTimer` arms TIMER n on a hidden window of the connection
// (on the run's thread, on the platform clock). When it falls due it is
// stopped and posted as command 0x8026 + n; it reaches `OnCmdMsg` (an owner
// window offers its commands to this object first), which hands it to
// `OnTimerCommand` (protocols override it). A fall whose timer was stopped
// or started again before its command was handled is dropped. On an HTTPS
// run TIMER0 and TIMER1 only log.
//
// With an observer the connection takes its own commands (the modem's
// completions, the timers, the answers of a post) on that hidden window and
// reports progress to the observer: nobody routes anything to it. The
// caller's thread must pump while the run lasts (`PumpUntilOver`).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/links/DataTapi.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/LinkObserver.h"
#include "platform/window/window.h"

namespace tekra {

class HostTimerWindow;

class CHostConnection : public platform::CommandTarget {
  public:
    static constexpr std::size_t kMaxDialString = CDataTapi::kMaxDialString;
    static constexpr std::size_t kMaxAnswer = 65536;

    CHostConnection();  // no owner
    CHostConnection(platform::Wnd* owner, const std::string& primaryPhone,
                    const std::string& secondaryPhone);
    // A run that reports to `observer` and takes its own commands; `link`
    // the merchant's values (the workstation's modem strings and online flag
    // among them) for the whole run.
    CHostConnection(LinkObserver& observer, const HostLinkSettings& link,
                    const std::string& primaryPhone, const std::string& secondaryPhone);
    ~CHostConnection() override;
    CHostConnection(const CHostConnection&) = delete;
    CHostConnection& operator=(const CHostConnection&) = delete;

    // First dial of the primary number. False after progress 16 or 17.
    bool Dial();
    // The next dial: the same number until it was dialled 1 + redial
    // attempts times, then the secondary; then the "VisaNet Host is
    // unavailable" box and no further dial.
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

  protected:
    // The merchant values a post goes out with (gateway host, path and
    // login). The base takes the links' settings as they are when the post
    // is made; a run that carries its own merchants' values gives those.
    virtual HostLinkSettings PostSettings() const;

    // A timer command of the run (n = 0..4). The base logs TIMER0 and
    // TIMER1 and runs the expiry routine; protocols add TIMER2..TIMER4.
    virtual void OnTimerCommand(int n);

  private:
    friend class HostTimerWindow;
    void TimerFell(int id);
    bool OpenTheLine();
    bool StartTheCall(const std::string& number);

    // The hidden window of the timers (and, with an observer, of the
    // commands), made on first use.
    HostTimerWindow& Mailbox();
    // True when somebody takes the run's commands.
    bool Takes() const;

    CDataTapi modem_;
    platform::Wnd* owner_ = nullptr;
    LinkObserver* observer_ = nullptr;
    std::optional<HostLinkSettings> link_;  // the run's own values
    std::unique_ptr<HostTimerWindow> timers_;
    std::array<bool, kTimerCount> armed_{};
    std::array<bool, kTimerCount> fell_{};
};

}  // namespace tekra
