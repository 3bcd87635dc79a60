/*
 * Wraps a serial device in non-blocking raw mode, with a byte queue of its own. Pull moves
 * whatever the device holds into the queue, and Read, ReadOnActiveClock and BytesWaiting all serve
 * from that queue. The mutex guards the queue, the counters and the hang-up flag. received_ and
 * consumed_ count every byte ever queued and taken. Write records received_ at its start as
 * purgeMark_, which lets Purge drop exactly the bytes that arrived earlier. A wake pipe, made in
 * Open and closed in Close, ends a wait in poll when Interrupt writes to it.
 */
#include "platform/devices/serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os/clock.h"

namespace platform {
namespace {

// savedSettings_ is a fixed 128-byte block, so the platform's termios must fit in it.
static_assert(sizeof(termios) <= 128, "saved settings block too small");

speed_t SpeedOf(unsigned baud) {
    // Only these standard rates are offered; any other returns B0, which SetRaw8N1 takes as a
    // refusal.
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

std::int64_t NowMs() {
    using namespace std::chrono;
    // A steady clock, so deadlines do not jump when the wall clock is set.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SerialPort::~SerialPort() {
    Close();
}

SerialPort::OpenResult SerialPort::Open(const std::string& device) {
    // This object already holds a port; its buffer and counters are left untouched.
    if (fd_ >= 0) return OpenResult::InUse;
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENXIO || errno == ENODEV) return OpenResult::NotFound;
        if (errno == EBUSY) return OpenResult::InUse;
        return OpenResult::Failed;
    }
    // The lock is non-blocking: another holder gives EWOULDBLOCK, which is reported as InUse
    // instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return errno == EWOULDBLOCK ? OpenResult::InUse : OpenResult::Failed;
    }
    // Exclusive mode exists only on terminals; other device files skip it.
    if (::isatty(fd) && ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return OpenResult::Failed;
    }
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        return OpenResult::Failed;
    }
    // The counters and the saved flag restart with each port, so Purge and RestoreSettings never
    // use values from an earlier device.
    fd_ = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.clear();
    consumed_ = received_ = purgeMark_ = 0;
    hungUp_ = false;
    saved_ = false;
    return OpenResult::Ok;
}

void SerialPort::Close() {
    if (fd_ < 0) return;
    if (::isatty(fd_)) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // the flock goes with the last descriptor
    fd_ = -1;
    for (int& end : wake_) {
        if (end >= 0) ::close(end);
        end = -1;
    }
    // The counters are kept here; the next Open resets them.
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.clear();
}

bool SerialPort::SaveSettings() {
    termios settings{};
    if (fd_ < 0 || ::tcgetattr(fd_, &settings) != 0) return false;
    // The bytes are kept as they are; RestoreSettings copies them back into a termios of the same
    // layout.
    std::memcpy(savedSettings_, &settings, sizeof settings);
    saved_ = true;
    return true;
}

bool SerialPort::RestoreSettings() {
    // With no SaveSettings since the last Open, there is nothing to restore.
    if (fd_ < 0 || !saved_) return false;
    termios settings{};
    std::memcpy(&settings, savedSettings_, sizeof settings);
    return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
}

bool SerialPort::SetRaw8N1(unsigned baud) {
    termios settings{};
    if (fd_ < 0 || ::tcgetattr(fd_, &settings) != 0) return false;
    ::cfmakeraw(&settings);  // a checksum byte can be any value
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD;
    // Clearing CLOCAL makes the port honour the modem lines, so a loss of carrier reaches poll as
    // a hang-up.
    settings.c_cflag &= ~CLOCAL;
    // With VMIN and VTIME at 0, a read returns at once with what is there, or 0 when nothing is;
    // Pull relies on this.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    speed_t speed = SpeedOf(baud);
    // An unsupported rate is refused before tcsetattr, so the line keeps its settings.
    if (speed == B0) return false;
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
}

bool SerialPort::DropDtr() {
    int bits = TIOCM_DTR;
    return fd_ >= 0 && ::ioctl(fd_, TIOCMBIC, &bits) == 0;
}

bool SerialPort::Write(const void* data, std::size_t size, int timeoutMs) {
    if (fd_ < 0) return false;
    // Whatever is in before the write starts came before it; an answer
    // cannot, so a purge after the write never drops one.
    Pull();
    std::uint64_t mark;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Bytes received up to now came before this write, so none of them can be an answer to it.
        mark = received_;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // Waits in slices of at most 100 ms so that the deadline is checked again; a write that
        // returns 0 also waits.
        int wait = 100;
        if (deadline >= 0) {
            std::int64_t left = deadline - NowMs();
            if (left <= 0) return false;
            wait = static_cast<int>(std::min<std::int64_t>(left, 100));
        }
        pollfd item{fd_, POLLOUT, 0};
        if (::poll(&item, 1, wait) < 0 && errno != EINTR) return false;
        // A hang-up or an error while waiting for room ends the write.
        if (item.revents & (POLLERR | POLLHUP)) return false;
    }
    // tcdrain waits until the bytes have left the port, so the write completes only once they are
    // sent.
    if (::isatty(fd_)) ::tcdrain(fd_);
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a completed write moves the purge mark; a failed write leaves the previous mark in
    // place.
    purgeMark_ = mark;
    return true;
}

bool SerialPort::Pull() {
    unsigned char chunk[512];
    // Reads until the device is empty; EINTR retries the read.
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            buffer_.insert(buffer_.end(), chunk, chunk + n);
            received_ += static_cast<std::uint64_t>(n);
            continue;
        }
        // Raw mode reads 0 when nothing is there (a hang-up shows in poll).
        if (n == 0) return true;
        if (errno != EAGAIN && errno != EINTR) {
            // A pseudo-terminal whose other side closed reads EIO.
            std::lock_guard<std::mutex> lock(mutex_);
            hungUp_ = true;
            return false;
        }
        if (errno == EAGAIN) return true;
    }
}

int SerialPort::TakeBuffered(unsigned char* buffer, std::size_t max) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued bytes are served before a hang-up is reported, so data that came before the hang-up
    // is still delivered.
    if (!buffer_.empty()) {
        std::size_t n = std::min(max, buffer_.size());
        for (std::size_t i = 0; i < n; ++i) buffer[i] = buffer_[i];
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(n));
        consumed_ += n;
        return static_cast<int>(n);
    }
    return hungUp_ ? -1 : 0;
}

bool SerialPort::AfterPoll(const pollfd& device, const pollfd& wake) {
    // The wake pipe is checked first, and draining it makes several Interrupts a single wake. Any
    // device readiness is picked up on the next pass.
    if (wake.revents & POLLIN) {
        char drain[16];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        return false;
    }
    if (device.revents & (POLLIN | POLLHUP | POLLERR)) {
        Pull();
        if (device.revents & (POLLHUP | POLLERR)) {
            std::lock_guard<std::mutex> lock(mutex_);
            // While bytes are still queued, the hang-up is not recorded here, so those bytes are
            // handed out first.
            if (buffer_.empty()) hungUp_ = true;  // the carrier went
        }
    }
    return true;
}

int SerialPort::Read(unsigned char* buffer, std::size_t max, int timeoutMs) {
    if (fd_ < 0) return -1;
    std::int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        if (const int n = TakeBuffered(buffer, max); n != 0) return n;
        int wait = -1;
        if (deadline >= 0) {
            std::int64_t left = deadline - NowMs();
            // A time-out is noticed only when the queue is empty and no time remains; poll's own
            // expiry just loops back here.
            if (left <= 0) return 0;
            wait = static_cast<int>(left);
        }
        pollfd items[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int ready = ::poll(items, 2, wait);
        if (ready < 0 && errno != EINTR) return -1;
        if (!AfterPoll(items[0], items[1])) return 0;
    }
}

int SerialPort::ReadOnActiveClock(unsigned char* buffer, std::size_t max, std::int64_t timeoutMs) {
    if (fd_ < 0) return -1;
    ClockDeadline deadline(timeoutMs);
    for (;;) {
        if (const int n = TakeBuffered(buffer, max); n != 0) return n;
        if (deadline.Expired()) return 0;
        // The deadline's descriptor is polled only when WakeFd is non-negative; otherwise the
        // count passed to poll leaves the third entry out.
        pollfd items[3] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {deadline.WakeFd(), POLLIN, 0}};
        int ready = ::poll(items, deadline.WakeFd() >= 0 ? 3 : 2, deadline.PollTimeoutMs());
        if (ready < 0 && errno != EINTR) return -1;
        // Drained after every poll, whatever woke it.
        deadline.Drain();
        if (!AfterPoll(items[0], items[1])) return 0;
    }
}

void SerialPort::Unread(const unsigned char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.insert(buffer_.begin(), data, data + size);
    // consumed_ is reduced by the same amount, which keeps Purge's count right only when these are
    // the bytes last taken. Example: taking 5 bytes makes consumed_ 5, and unreading 2 makes it 3.
    consumed_ -= size;
}

long SerialPort::BytesWaiting() {
    if (fd_ < 0) return -1;
    // Pulls first, so bytes still held by the device count as waiting. The result is -1 only when
    // nothing is queued and the line has hung up.
    bool open = Pull();
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer_.empty() && (!open || hungUp_)) return -1;
    return static_cast<long>(buffer_.size());
}

void SerialPort::Purge() {
    if (fd_ < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Example: purgeMark_ 10 and consumed_ 4 drop the next 6 queued bytes, the ones received
    // before the last write began; fewer are dropped when fewer are queued.
    while (!buffer_.empty() && consumed_ < purgeMark_) {
        buffer_.pop_front();
        ++consumed_;
    }
}

void SerialPort::DiscardReceived() {
    if (fd_ < 0) return;
    if (::isatty(fd_)) ::tcflush(fd_, TCIFLUSH);
    std::lock_guard<std::mutex> lock(mutex_);
    // consumed_ moves as if the bytes had been read, so later purge marks still line up with the
    // queue.
    consumed_ += buffer_.size();
    buffer_.clear();
}

void SerialPort::Interrupt() {
    // The pipe is non-blocking; when it is full a wake is already pending, so a failed write loses
    // nothing.
    if (wake_[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    }
}

}  // namespace platform
