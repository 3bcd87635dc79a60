/*
 * Drives a modem on a serial port as a dial-up data line. OpenLine runs InitModem's init strings
 * and records the line's texts. Dial then claims the process-wide call flag, configures the port,
 * sends ATDT and starts a watcher thread that reads the modem's result codes. Every thread posts
 * call-state events to a hidden window on the dialling thread. There DeliverCallEvent drops events
 * of older generations, and OnCallState either starts the reader and writer workers on CONNECT or
 * tears the call down through StopCall. The workers exchange framed messages through mutex-guarded
 * input, output and checksum buffers, and each pauses after one message until ResumeReader or
 * Write releases it.
 */
#include "QN_TEKRA/links/DataTapi.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "platform/devices/comports.h"
#include "platform/os/clock.h"
#include "platform/os/debugout.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

using platform::OutputDebugString;

// Set while a call is handled anywhere in the process.
std::atomic<bool> callHandled{false};

// Private messages for the hidden event window: call-state events from the line's threads, and
// command ids to forward to sink_.
constexpr unsigned kCallEventMessage = platform::WM_APP + 60;
constexpr unsigned kCommandMessage = platform::WM_APP + 61;
// How long Write, GetInput, GetChecksum and the worker threads wait for a buffer mutex before
// giving up.
constexpr auto kBufferWait = std::chrono::milliseconds(500);

// Bytes the reader delivers as a whole message of one byte when they arrive outside an STX frame.
bool IsControlByte(unsigned char byte) {
    switch (byte) {
        case ENQ:
        case ACK:
        case DC2:
        case ETB:
        case EOT:
        case BEL:
        case DLE:
        case NAK:
            return true;
        default:
            return false;
    }
}

bool StartsWith(const std::string& text, const char* prefix) {
    // rfind starting at position 0 can only match at the very start, so this is true only for a
    // leading prefix; an empty prefix always matches.
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

// A hidden window on the dialling thread that receives the call-state
// events of the line's threads.
class CallEventWindow : public platform::Wnd {
  public:
    explicit CallEventWindow(CDataTapi& line) {
        // lParam carries the state in its low byte and the reason in the next one, as
        // PostCallEvent packs them; wParam is the generation the event was posted for.
        MapMessage(kCallEventMessage, [&line](platform::WPARAM wParam, platform::LPARAM lParam) {
            line.DeliverCallEvent(static_cast<unsigned>(wParam),
                                  static_cast<CDataTapi::CallState>(lParam & 0xFF),
                                  static_cast<CDataTapi::Reason>((lParam >> 8) & 0xFF));
            return platform::LRESULT{0};
        });
        // Runs on the thread that owns the window, so sink_ is called there and not on a worker
        // thread.
        MapMessage(kCommandMessage, [&line](platform::WPARAM id, platform::LPARAM) {
            line.DeliverCommand(static_cast<int>(id));
            return platform::LRESULT{0};
        });
    }
    ~CallEventWindow() override { DestroyForDestructor(); }
};

CDataTapi::CDataTapi() = default;

CDataTapi::~CDataTapi() {
    // Shutdown ends any call first; the StopThreads that follows also joins workers when no call
    // was marked handled.
    Shutdown();
    StopThreads();
    delete eventWindow_;
}

bool CDataTapi::CallBeingHandled() {
    // Process-wide, so a second CDataTapi also sees a call made through another instance.
    return callHandled.load();
}

const char* CDataTapi::ReasonText(Reason reason) {
    switch (reason) {
        case Reason::Unknown:
            return "Disconnected: Unknown reason";
        case Reason::Rejected:
            return "Remote Party rejected call";
        case Reason::PickedUp:
            return "Disconnected: Local phone picked up";
        case Reason::Forwarded:
            return "Disconnected: Forwarded";
        case Reason::Busy:
            return "Disconnected: Busy";
        case Reason::NoAnswer:
            return "Disconnected: No Answer";
        case Reason::BadAddress:
            return "Disconnected: Bad Address";
        case Reason::Unreachable:
            return "Disconnected: Unreachable";
        case Reason::Congestion:
            return "Disconnected: Congestion";
        case Reason::Incompatible:
            return "Disconnected: Incompatible";
        case Reason::Unavail:
            return "Disconnected: Unavail";
        case Reason::NoDialtone:
            return "Disconnected: No Dial Tone";
    }
    // Reached only for a value outside the listed enumerators, since every named case returns
    // above.
    return "Disconnected: LINECALLSTATE; Bad Reason";
}

void CDataTapi::Refuse(const std::string& text) {
    // Refusals go to noticeSink_ when one is set, and only otherwise to a message box.
    if (noticeSink_)
        noticeSink_(text);
    else
        ShowLibraryMessage(text, platform::MB_ICONSTOP);
}

bool CDataTapi::OpenLine(const std::string& dialText, const std::string& appText,
                         const std::string& lineText) {
    if (callHandled) {
        Refuse("A call is already being handled.");
        return false;
    }
    // The init strings are sent on every call, even when the line is already open.
    InitModem();
    // A second OpenLine on an open line keeps the texts from the first.
    if (lineOpen_) return true;
    if (platform::ModemComPort() == 0) {
        Refuse("There are no communication devices installed.");
        return false;
    }
    lineOpen_ = true;
    // Over-long texts are cut: the dial text to kMaxDialString characters, the others to 63.
    dialBuffer_ = dialText.substr(0, kMaxDialString);
    appText_ = appText.substr(0, 63);
    lineText_ = lineText.substr(0, 63);
    return true;
}

bool CDataTapi::Dial(const std::string& dialString) {
    WriteVitalLog("\t** Dialing: " + dialString + " **\n");
    // The early check refuses without claiming the flag; the compare-exchange below is what
    // actually claims it, so two racing dials cannot both pass.
    if (callHandled) {
        Refuse("A call is already being handled.");
        return false;
    }
    if (!lineOpen_) {
        Refuse("Line was not properly initialized.");
        return false;
    }
    int comPort = platform::ModemComPort();
    if (comPort == 0) {
        Refuse("There are no telephony devices installed on the machine.");
        return false;
    }
    if (dialString.size() > kMaxDialString) {
        Refuse("Dial failed.  TAPI device is in use by another application.");
        return false;
    }
    bool expected = false;
    if (!callHandled.compare_exchange_strong(expected, true)) {
        Refuse("A call is already being handled.");
        return false;
    }
    // From here on, every failure path clears callHandled again, either directly or through
    // StopCall.
    dialBuffer_ = dialString;
    std::string device = platform::ComPortDevice(comPort);
    auto opened = port_.Open(device);
    if (opened != platform::SerialPort::OpenResult::Ok) {
        callHandled = false;
        if (opened == platform::SerialPort::OpenResult::InUse)
            Refuse(
                "Line is already in use by a non-TAPI application or by another TAPI Service "
                "Provider.\n");
        else if (opened == platform::SerialPort::OpenResult::NotFound)
            Refuse("Error on phone line.");
        else
            Refuse("Unable to Use Phone Line\n");
        return false;
    }
    OutputDebugString("Name of device is: " + device + "\n");
    // Settings are saved before they are changed, so RestoreSettings on failure or in StopCall
    // puts the port back as it was found.
    if (!port_.SaveSettings() || !port_.SetRaw8N1(kBaud)) {
        port_.RestoreSettings();
        port_.Close();
        callHandled = false;
        Refuse("Modem setup error: byte size.");
        return false;
    }
    // The window is created once and kept for later calls, so it lives on the thread that made the
    // first dial.
    if (!eventWindow_) {
        eventWindow_ = new CallEventWindow(*this);
        eventWindow_->CreateWindow("TAPI line");
    }
    // Whatever an earlier call left unread in the line (its CONNECT, its
    // host's last bytes) is no answer to this dial.
    port_.DiscardReceived();
    events_ = eventWindow_->GetSafeHwnd();
    // Events tagged with an older generation are dropped by DeliverCallEvent, so a late report
    // from an earlier call cannot act on this one.
    unsigned generation = ++generation_;
    dialling_ = true;
    std::string command = "ATDT" + dialString + "\r";
    if (!port_.Write(command.data(), command.size(), 2000)) {
        OutputDebugString("lineMakeCall failed.\n");
        Refuse("Dial failed.  TAPI device is in use by another application.");
        // callHandled is already set here, so StopCall closes the port and releases the call flag.
        StopCall();
        return false;
    }
    OutputDebugString("lineMakeCall executed.\n");
    watching_ = true;
    // Each of the line's threads is a busy worker for as long as it runs
    // (it posts what it hears before it ends), counted from before it
    // starts.
    watcher_ = std::thread([this, generation, busy = std::make_shared<platform::BusyWorker>()] {
        WatchDial(generation);
    });
    OutputDebugString("lineMakeCall succeeded.\n");
    return true;
}

// Posts exactly one event and returns, or returns silently once watching_ is cleared by
// StopWatcher.
void CDataTapi::WatchDial(unsigned generation) {
    std::string line;
    unsigned char chunk[64];
    while (watching_) {
        // The 100 ms read timeout lets the loop notice watching_ going false.
        int n = port_.Read(chunk, sizeof chunk, 100);
        if (n < 0) {
            PostCallEvent(generation, CallState::Disconnected, Reason::Unknown);
            return;
        }
        for (int i = 0; i < n; ++i) {
            // The parity bit is stripped. Characters beyond 80 are dropped, and a line is judged
            // only when CR or LF ends it.
            char c = static_cast<char>(chunk[i] & 0x7F);
            if (c != '\r' && c != '\n') {
                if (line.size() < 80) line += c;
                continue;
            }
            std::string result = Trimmed(line);
            line.clear();
            CallState state = CallState::Idle;
            Reason reason = Reason::Unknown;
            if (StartsWith(result, "CONNECT")) {
                state = CallState::Connected;
                // The host may already speak: its bytes stay for the reader.
                if (i + 1 < n) port_.Unread(chunk + i + 1, static_cast<std::size_t>(n - i - 1));
            } else if (result == "BUSY") {
                state = CallState::Busy;
            } else if (result == "NO CARRIER" || result == "NO ANSWER") {
                // The comma operator sets both the state and the reason in one statement.
                state = CallState::Disconnected, reason = Reason::NoAnswer;
            } else if (result == "NO DIALTONE" || result == "NO DIAL TONE") {
                state = CallState::Disconnected, reason = Reason::NoDialtone;
            } else if (result == "ERROR") {
                state = CallState::Disconnected, reason = Reason::BadAddress;
            } else {
                // Any line not matched above is ignored, and reading goes on.
                continue;  // the echo, OK, RING and blank lines
            }
            PostCallEvent(generation, state, reason);
            return;
        }
    }
}

void CDataTapi::PostCallEvent(unsigned generation, CallState state, Reason reason) {
    platform::PostMessage(
        events_, kCallEventMessage, generation,
        static_cast<platform::LPARAM>(state) | (static_cast<platform::LPARAM>(reason) << 8));
}

void CDataTapi::DeliverCallEvent(unsigned generation, CallState state, Reason reason) {
    // Events are also dropped while StopCall runs or after it has released the call, so a worker's
    // report of an interrupted read does nothing.
    if (generation != generation_ || !callHandled || stopping_) return;  // another call's event
    OnCallState(state, reason);
}

void CDataTapi::OnCallState(CallState state, Reason reason) {
    switch (state) {
        case CallState::Idle:
            StopCall();
            PostCommand(ID_LINE_BUSY);
            WriteVitalLog("\tTAPI STATUS: LINECALLSTATE_IDLE\n");
            break;
        case CallState::Busy:
        case CallState::SpecialInfo:
            StopCall();
            PostCommand(ID_LINE_BUSY);
            WriteVitalLog(state == CallState::Busy ? "\tTAPI STATUS: LINECALLSTATE_BUSY\n"
                                                   : "\tTAPI STATUS: LINECALLSTATE_SPECIALINFO\n");
            break;
        case CallState::Connected:
            // Queued before anything the reader posts: the owner swaps its
            // timers before it sees the host's first byte, so a TIMER1
            // started late cannot drop the call in the middle of a dialogue.
            PostCommand(ID_CONNECTED);
            // Passed the current generation so the workers' events match the checks in
            // DeliverCallEvent.
            StartWorkers(generation_);
            break;
        case CallState::Disconnected:
            lastDisconnect_ = ReasonText(reason);
            OutputDebugString(lastDisconnect_ + "\n");
            // Refused only when dialling_ is false; otherwise the owner learns of it only through
            // ID_LINE_BUSY, with the text kept in lastDisconnect_.
            if (!dialling_) Refuse(lastDisconnect_);
            StopCall();
            PostCommand(ID_LINE_BUSY);
            WriteVitalLog("\tTAPI STATUS: LINECALLSTATE_DISCONNECTED\n");
            break;
    }
}

void CDataTapi::PostCommand(int id) {
    // With a sink, the id goes round the event window so sink_ runs on that window's thread;
    // without one, the owner gets it as a WM_COMMAND with the id in the low word.
    if (sink_) {
        platform::PostMessage(events_, kCommandMessage, static_cast<platform::WPARAM>(id), 0);
        return;
    }
    platform::PostMessage(owner_, platform::WM_COMMAND,
                          platform::MAKEWPARAM(static_cast<unsigned>(id), 0), 0);
}

void CDataTapi::DeliverCommand(int id) {
    // Ids arriving after sink_ was cleared are dropped.
    if (sink_) sink_(id);
}

void CDataTapi::StopWatcher() {
    watching_ = false;
    // Interrupt makes a blocked Read return, so the join cannot wait out a read timeout.
    port_.Interrupt();
    if (watcher_.joinable()) watcher_.join();
}

void CDataTapi::StopCall() {
    // stopping_ guards against re-entry from anything StopCall triggers, and a call that was never
    // claimed needs no teardown.
    if (stopping_ || !callHandled) return;
    stopping_ = true;
    dialling_ = false;
    OutputDebugString("Stopping Call in progress\n");
    ++generation_;  // what the line's threads still report belongs to this call
    // The threads stop before the port closes, so none of them reads or writes a closed port.
    StopWatcher();
    StopThreads();
    if (port_.IsOpen()) {
        // Dropping DTR hangs the modem up before the original settings return and the port closes.
        port_.DropDtr();
        OutputDebugString("Call Dropped.\n");
        port_.RestoreSettings();
        port_.Close();
        OutputDebugString("Line Closed.\n");
    }
    callHandled = false;
    OutputDebugString("Call stopped\n");
    PostCommand(ID_CALL_STOPPED);
    stopping_ = false;
}

void CDataTapi::Shutdown() {
    StopCall();
    lineOpen_ = false;
    OutputDebugString("TAPI uninitialized.\n");
}

// Waits until the resume flag is set or keepGoing is cleared, then consumes the flag, so each
// Resume releases exactly one pass; a Resume made before the wait is not lost.
void CDataTapi::Suspend(bool& resume, std::atomic<bool>& keepGoing) {
    std::unique_lock<std::mutex> lock(suspendMutex_);
    suspendChanged_.wait(lock, [&] { return resume || !keepGoing; });
    resume = false;
}

void CDataTapi::Resume(bool& resume) {
    std::lock_guard<std::mutex> lock(suspendMutex_);
    resume = true;
    suspendChanged_.notify_all();
}

void CDataTapi::StartWorkers(unsigned generation) {
    StopThreads();
    {
        std::lock_guard<std::mutex> lock(suspendMutex_);
        // Clears resumes left from an earlier call, so new workers do not start a pass nobody
        // asked for.
        readerResume_ = writerResume_ = false;
    }
    running_ = true;
    reader_ = std::thread([this, generation, busy = std::make_shared<platform::BusyWorker>()] {
        ReaderLoop(generation);
    });
    writerRunning_ = true;
    writer_ =
        std::thread([this, busy = std::make_shared<platform::BusyWorker>()] { WriterLoop(); });
}

void CDataTapi::StopThreads() {
    {
        // The flags change under the mutex so a worker between its predicate check and its wait
        // cannot miss the notify.
        std::lock_guard<std::mutex> lock(suspendMutex_);
        running_ = false;
        writerRunning_ = false;
        suspendChanged_.notify_all();
    }
    port_.Interrupt();
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
}

void CDataTapi::ResumeReader() {
    Resume(readerResume_);
}

bool CDataTapi::Write(const CUCharArray& bytes) {
    // Copies the bytes into output_ and wakes the writer; returns false if the buffer stays locked
    // beyond kBufferWait.
    if (!outputMutex_.TryLockFor(kBufferWait)) {
        Refuse("Unable to access authorization output buffer.");
        return false;
    }
    output_ = bytes;
    outputMutex_.Unlock();
    Resume(writerResume_);
    return true;
}

bool CDataTapi::GetInput(CUCharArray& bytes) {
    if (!inputMutex_.TryLockFor(kBufferWait)) {
        Refuse("Unable to access authorization input buffer.");
        return false;
    }
    // Returns a copy of the last message the reader stored, including its leading STX or lone
    // control byte.
    bytes = input_;
    inputMutex_.Unlock();
    return true;
}

int CDataTapi::GetChecksum() {
    if (!checksumMutex_.TryLockFor(kBufferWait)) {
        Refuse("Unable to access authorization checksum buffer.");
        return -1;
    }
    // Only the low seven bits of the stored checksum byte are returned; -1 marks a lock timeout.
    int value = checksum_ & 0x7F;
    checksumMutex_.Unlock();
    return value;
}

void CDataTapi::PurgeInput() {
    port_.Purge();
}

// Sends one buffer per resume. A failed lock or write posts ID_IO_FAILED and ends the thread, so
// no further writes go out until StartWorkers runs again.
void CDataTapi::WriterLoop() {
    for (;;) {
        Suspend(writerResume_, writerRunning_);
        if (!writerRunning_) return;
        if (!outputMutex_.TryLockFor(kBufferWait)) {
            OutputDebugString("Unable to access authorization output buffer.\n");
            PostCommand(ID_IO_FAILED);
            return;
        }
        // What came in before this message is stale; the answer to it may
        // arrive as soon as the last byte is out, before the owner hears
        // that the write completed, so the input is dropped now, not then.
        port_.Purge();
        bool written =
            port_.Write(output_.GetData(), static_cast<std::size_t>(output_.GetSize()), 30000);
        outputMutex_.Unlock();
        if (!written) {
            PostCommand(ID_IO_FAILED);
            return;
        }
        PostCommand(ID_WRITE_COMPLETED);
    }
}

// Frames persist across reads: the message, inData and wantChecksum carry over until a message
// completes or overflows. For example, STX 'A' 'B' ETX 0x35 stores STX,'A','B' as the message and
// 0x35 as the checksum.
void CDataTapi::ReaderLoop(unsigned generation) {
    std::vector<unsigned char> message;
    bool inData = false;
    bool wantChecksum = false;
    std::string skipped;  // text outside messages, for the modem's own "NO CARRIER"
    unsigned char chunk[kMaxMessage];
    while (running_) {
        int n = port_.Read(chunk, sizeof chunk, 100);
        // A timeout keeps the loop polling running_ every 100 ms.
        if (n == 0) continue;
        if (n < 0) {
            PostCallEvent(generation, CallState::Disconnected, Reason::Unknown);
            return;
        }
        bool complete = false;
        bool overflow = false;
        unsigned char checksum = 0;
        int used = 0;
        for (; used < n && !complete && !overflow; ++used) {
            unsigned char byte = chunk[used];
            if (wantChecksum) {
                checksum = byte;
                complete = true;
            } else if (inData) {
                if (byte == ETX) {
                    wantChecksum = true;
                } else {
                    message.push_back(byte);
                    // The leading STX counts toward kMaxMessage, and passing it ends the frame as
                    // a failure.
                    overflow = message.size() > kMaxMessage;
                }
            } else if (IsControlByte(byte)) {
                message.assign(1, byte);
                complete = true;
            } else if (byte == STX) {
                message.assign(1, byte);
                inData = true;
                skipped.clear();
            } else {
                skipped += static_cast<char>(byte & 0x7F);
                // Only the last 32 characters are kept, enough to catch "NO CARRIER" even when it
                // is split across reads.
                if (skipped.size() > 32) skipped.erase(0, skipped.size() - 32);
                if (skipped.find("NO CARRIER") != std::string::npos) {
                    PostCallEvent(generation, CallState::Disconnected, Reason::Unknown);
                    return;
                }
            }
        }
        if (!complete && !overflow) continue;
        // Bytes after a complete or overflowing message are handed back to the port instead of
        // being parsed here.
        if (used < n) port_.Unread(chunk + used, static_cast<std::size_t>(n - used));
        if (complete) {
            bool input = inputMutex_.TryLockFor(kBufferWait);
            // The locks are taken input first, then checksum; if the second fails, the first is
            // released before the thread ends with ID_IO_FAILED.
            bool sum = input && checksumMutex_.TryLockFor(kBufferWait);
            if (!sum) {
                if (input) inputMutex_.Unlock();
                OutputDebugString(!input ? "Unable to access authorization input buffer.\n"
                                         : "Unable to access authorization checksum buffer.\n");
                PostCommand(ID_IO_FAILED);
                return;
            }
            input_ = CUCharArray(
                std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
            checksum_ = checksum;
            checksumMutex_.Unlock();
            inputMutex_.Unlock();
        }
        PostCommand(complete ? ID_READ_COMPLETED : ID_IO_FAILED);
        port_.Purge();
        message.clear();
        inData = wantChecksum = false;
        skipped.clear();
        // The first message is read without a resume; each later one waits for ResumeReader, or
        // for StopThreads to clear running_.
        Suspend(readerResume_, running_);
    }
}

void CDataTapi::InitModem() {
    // A port number of 0 turns the init strings off.
    if (initPort_ == 0) return;
    std::vector<std::string> commands;
    // A blank init string falls back to AT&F and then AT&F1, each sent on a fresh open of the
    // port.
    if (Trimmed(initString_).empty())
        commands = {"AT&F", "AT&F1"};
    else
        commands = {initString_};
    char name[32];
    std::snprintf(name, sizeof name, "COM%d:", initPort_);
    for (const auto& command : commands) {
        platform::SerialPort port;
        if (port.Open(platform::ComPortDeviceByName(name)) != platform::SerialPort::OpenResult::Ok)
            continue;
        port.SaveSettings();
        port.SetRaw8N1(kBaud);
        std::string line = command + "\r";
        // The write timeout grows with the command: "AT&F\r" is 5 bytes, so 150 + 10 = 160 ms.
        port.Write(line.data(), line.size(), 150 + 2 * static_cast<int>(line.size()));
        platform::ActiveClock().SleepMs(200);
        // At most 199 bytes: 800 ms plus 2 a byte in all, 200 ms between bytes.
        std::string answer;
        auto start = std::chrono::steady_clock::now();
        const int total = 800 + 2 * 199;
        while (answer.size() < 199) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
            int wait = static_cast<int>(total - spent);
            // Once bytes have arrived, a 200 ms gap ends the answer. For example, first bytes
            // after 300 ms leave 898 ms of the 1198 ms budget, but each further wait is capped at
            // 200 ms.
            if (!answer.empty()) wait = std::min(wait, 200);
            if (wait <= 0) break;
            unsigned char chunk[199];
            // Asking for at most 199 minus what is held keeps the answer within 199 bytes.
            int n = port.Read(chunk, 199 - answer.size(), wait);
            if (n <= 0) break;
            answer.append(reinterpret_cast<char*>(chunk), static_cast<std::size_t>(n));
        }
        std::string shown;
        for (char c : answer)
            shown += (c == '\r' || c == '\n') ? std::string("  ") : std::string(1, c);
        WriteVitalLog("\tInit With: " + command + ".  Visa Net Response: " + shown + "\n");
        port.RestoreSettings();
        port.Close();
    }
}

}  // namespace tekra
