#pragma once
// The link between one protocol run (an authorization, a batch or a
// settlement) and the card processor: a dial-up call through `CDataTapi`
// with redial of a primary and then a secondary number, or an HTTPS post.
// It owns the run's timers and reports progress to its owner window
// (ids and codes in LinkIds.h).
//
// Timers: `StartTimer` arms TIMER n on a hidden window of the connection
// (on the owner's thread). When it falls due it is stopped and posted to the
// owner as command 0x8026 + n; the owner offers it to this object first
// (`OnCmdMsg`), which hands it to `OnTimerCommand` (protocols override it).
// A fall whose timer was stopped or started again before its command was
// handled is dropped. On an HTTPS run TIMER0 and TIMER1 only log.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/links/DataTapi.h"
#include "QN_TEKRA/links/LinkIds.h"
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

  protected:
    // A timer command of the run (n = 0..4). The base logs TIMER0 and
    // TIMER1 and runs the expiry routine; protocols add TIMER2..TIMER4.
    virtual void OnTimerCommand(int n);

  private:
    friend class HostTimerWindow;
    void TimerFell(int id);
    bool OpenTheLine();
    bool StartTheCall(const std::string& number);

    CDataTapi modem_;
    platform::Wnd* owner_ = nullptr;
    std::unique_ptr<HostTimerWindow> timers_;
    std::array<bool, kTimerCount> armed_{};
    std::array<bool, kTimerCount> fell_{};
};

}  // namespace tekra
