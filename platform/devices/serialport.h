#pragma once
// A serial device (a modem or a card reader) in raw mode.
//
// The port is opened exclusively: TIOCEXCL refuses further opens of the
// device and an flock on it refuses them too (also to root, whom TIOCEXCL
// lets through). The line settings found at open can be saved and put back.
// Reads poll; any thread may wake a blocked read through `Interrupt`.
//
// Received bytes pass through a buffer of the port. `Purge` drops only the
// bytes that were received before the last completed write began, so an
// answer that the other side sent to that write is never lost, however fast.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

struct pollfd;

namespace platform {

class SerialPort {
  public:
    enum class OpenResult { Ok, NotFound, InUse, Failed };

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `device` for reading and writing, exclusively, as no controlling
    // terminal. InUse when another open holds it.
    OpenResult Open(const std::string& device);
    bool IsOpen() const { return fd_ >= 0; }
    // Closes the port (the other side sees the line close).
    void Close();

    // Keeps the current line settings; RestoreSettings puts them back.
    bool SaveSettings();
    bool RestoreSettings();
    bool HasSavedSettings() const { return saved_; }
    // Raw mode (every byte passes unchanged), `baud`, 8 data bits, no
    // parity, one stop bit, receiver on, modem lines honoured.
    bool SetRaw8N1(unsigned baud);
    // Drops DTR (a modem hangs up). False where the device has no DTR.
    bool DropDtr();

    // Writes every byte; waits at most `timeoutMs` (negative: no limit) for
    // room. False on an error, a hang-up or the time running out.
    bool Write(const void* data, std::size_t size, int timeoutMs = -1);
    // Waits at most `timeoutMs` (negative: no limit) for bytes and copies at
    // most `max` of them. The count; 0 on time-out or interrupt; -1 when the
    // line closed or failed.
    int Read(unsigned char* buffer, std::size_t max, int timeoutMs);
    // The same, with the time-out on the active clock (platform/os/clock.h), so
    // that a fake clock drives it.
    int ReadOnActiveClock(unsigned char* buffer, std::size_t max, std::int64_t timeoutMs);
    // Gives back the last `size` bytes a Read copied (they are read again).
    void Unread(const unsigned char* data, std::size_t size);
    // Bytes that can be read now without waiting (-1: the line closed).
    long BytesWaiting();
    void Purge();
    // Drops every byte received so far, those the device still holds
    // included: what was left in the line before an exchange begins is no
    // answer to it.
    void DiscardReceived();
    // Wakes a Read that waits now (or the next one).
    void Interrupt();

  private:
    bool Pull();  // moves what the device holds into the buffer; false on hang-up
    // Buffered bytes into `buffer`: the count, 0 when none, -1 after a hang-up.
    int TakeBuffered(unsigned char* buffer, std::size_t max);
    // Takes what a poll of the device and the wake pipe found; false when
    // the wake pipe was the reason.
    bool AfterPoll(const ::pollfd& device, const ::pollfd& wake);
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    bool saved_ = false;
    alignas(8) unsigned char savedSettings_[128] = {};
    std::mutex mutex_;
    std::deque<unsigned char> buffer_;
    std::uint64_t consumed_ = 0;   // bytes taken out of the buffer so far
    std::uint64_t received_ = 0;   // bytes put into the buffer so far
    std::uint64_t purgeMark_ = 0;  // received_ when the last completed write began
    bool hungUp_ = false;
};

}  // namespace platform
