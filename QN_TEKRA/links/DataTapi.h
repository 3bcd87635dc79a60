#pragma once
// The dial-up line to the card processor: a Hayes AT modem on a serial port
// standing for the telephony line, and the data call over it as a byte pipe.
//
// The modem is the COM port of the registry store's modem entry
// (platform/devices/comports.h). `Dial` writes "ATDT" + dial string + CR; the
// modem's answer becomes a call-state event, handled on the thread that
// dialled (the owner's thread):
//
// | modem answer                  | call state   | reason text                       |
// |-------------------------------|--------------|-----------------------------------|
// | "CONNECT..."                  | Connected    |                                   |
// | "BUSY"                        | Busy         |                                   |
// | "NO CARRIER", "NO ANSWER"     | Disconnected | "Disconnected: No Answer"         |
// | "NO DIALTONE", "NO DIAL TONE" | Disconnected | "Disconnected: No Dial Tone"      |
// | "ERROR"                       | Disconnected | "Disconnected: Bad Address"       |
// | after CONNECT: the line closes, or "NO CARRIER" outside a message |
// |                               | Disconnected | "Disconnected: Unknown reason"    |
//
// A call the program stops itself (`StopCall`) reports nothing more. One
// call at a time in the process. Each of the line's threads (the dial's
// watcher, the reader, the writer) is a busy worker (platform/window) from
// before it starts until it ends, so that the scripted user does not close
// a window while the line will still report to it.
//
// Framing of the connected call (the reader thread): outside a message a
// single control byte (ENQ, ACK, DC2, ETB, EOT, BEL, DLE, NAK, with their
// parity bits) is a whole message; STX starts a data message that ends with
// ETX and the checksum byte after it; any other byte is dropped. The message
// handed over runs from STX (or the control byte) up to ETX, which is not
// included, nor the checksum (`GetChecksum`). More than 512 bytes in one
// message is a failure of the line. After each message the reader purges
// what came before and waits for `ResumeReader`.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QN_TEKRA/links/UCharArray.h"
#include "platform/devices/serialport.h"
#include "platform/window/window.h"

namespace tekra {

class CallEventWindow;

// A lock whose wait is bounded: a flag under a plain mutex and a condition
// (which the thread checker follows, unlike a timed mutex's wait).
class BoundedLock {
  public:
    bool TryLockFor(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!freed_.wait_for(lock, wait, [this] { return !held_; })) return false;
        held_ = true;
        return true;
    }
    void Unlock() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        freed_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool held_ = false;
};

class CDataTapi {
  public:
    enum class CallState { Idle, Busy, SpecialInfo, Connected, Disconnected };
    enum class Reason {
        Unknown,
        Rejected,
        PickedUp,
        Forwarded,
        Busy,
        NoAnswer,
        BadAddress,
        Unreachable,
        Congestion,
        Incompatible,
        Unavail,
        NoDialtone
    };
    static constexpr std::size_t kMaxMessage = 512;
    static constexpr std::size_t kMaxDialString = 63;
    static constexpr unsigned kBaud = 2400;

    CDataTapi();
    virtual ~CDataTapi();
    CDataTapi(const CDataTapi&) = delete;
    CDataTapi& operator=(const CDataTapi&) = delete;

    // Refuses while a call is handled ("A call is already being handled.");
    // runs `InitModem`; with no modem configured shows "There are no
    // communication devices installed." and fails.
    bool OpenLine(const std::string& dialText, const std::string& appText,
                  const std::string& lineText);
    // Opens the modem port, sets 2400 8N1 raw and writes the dial command.
    // True when the command was written; the call's outcome comes later as
    // a call-state event. Every refusal shows its text (MB_ICONSTOP), or goes
    // to the notice sink.
    bool Dial(const std::string& dialString);
    // Ends the call: stops the workers, drops DTR, puts the port's settings
    // back and closes it (the line closes); posts 0x802B.
    void StopCall();
    // `StopCall`, then forgets the line.
    void Shutdown();
    // Hands bytes to the writer thread. False when the output buffer could
    // not be had within 500 ms ("Unable to access authorization output
    // buffer." shown).
    bool Write(const CUCharArray& bytes);
    void ResumeReader();
    // The last message. False after the box "Unable to access authorization
    // input buffer.".
    bool GetInput(CUCharArray& bytes);
    // The checksum byte AND 0x7F; -1 after the box "Unable to access
    // authorization checksum buffer.".
    int GetChecksum();
    void StopThreads();
    // Optional AT initialisation on the `ModemInitPort` COM port (0: none)
    // with the given string (blank: "AT&F" then "AT&F1"), as the merchant's
    // workstation values say (`SetModemInit`).
    void InitModem();
    void SetModemInit(int port, const std::string& initString) {
        initPort_ = port;
        initString_ = initString;
    }
    // Drops received bytes (as the reader's purge).
    void PurgeInput();

    // Where the line's commands (0x8009.. of LinkIds.h) go: posted to the
    // owner window, or, with a sink, handed to it on the dialling thread by
    // the line's own event queue (in the order they were posted).
    void SetOwner(platform::HWND owner) { owner_ = owner; }
    void SetCommandSink(std::function<void(int)> sink) { sink_ = std::move(sink); }
    // Where the line's refusals go (on the dialling thread); unset: the
    // library's box with the stop icon.
    void SetNoticeSink(std::function<void(const std::string&)> sink) {
        noticeSink_ = std::move(sink);
    }
    platform::HWND Owner() const { return owner_; }
    const std::string& DialBuffer() const { return dialBuffer_; }
    // The reason of the last Disconnected state ("" before one).
    const std::string& LastDisconnectText() const { return lastDisconnect_; }
    static bool CallBeingHandled();
    static const char* ReasonText(Reason reason);

  protected:
    virtual void OnCallState(CallState state, Reason reason);

  private:
    friend class CallEventWindow;

    void PostCommand(int id);
    void PostCallEvent(unsigned generation, CallState state, Reason reason);
    void DeliverCallEvent(unsigned generation, CallState state, Reason reason);
    void DeliverCommand(int id);
    void WatchDial(unsigned generation);
    void ReaderLoop(unsigned generation);
    void WriterLoop();
    void StartWorkers(unsigned generation);
    void StopWatcher();
    void Suspend(bool& resume, std::atomic<bool>& keepGoing);
    void Resume(bool& resume);
    void Refuse(const std::string& text);

    platform::SerialPort port_;
    std::atomic<platform::HWND> owner_{0};
    std::function<void(int)> sink_;
    std::function<void(const std::string&)> noticeSink_;
    int initPort_ = 0;
    std::string initString_;
    std::atomic<platform::HWND> events_{0};
    CallEventWindow* eventWindow_ = nullptr;
    std::atomic<unsigned> generation_{0};
    bool lineOpen_ = false;
    bool stopping_ = false;
    bool dialling_ = false;
    std::string dialBuffer_, appText_, lineText_;
    std::string lastDisconnect_;

    std::atomic<bool> watching_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> writerRunning_{false};
    std::thread watcher_, reader_, writer_;
    std::mutex suspendMutex_;
    std::condition_variable suspendChanged_;
    bool readerResume_ = false;
    bool writerResume_ = false;

    BoundedLock inputMutex_, outputMutex_, checksumMutex_;
    CUCharArray input_, output_;
    unsigned char checksum_ = 0;
};

}  // namespace tekra
