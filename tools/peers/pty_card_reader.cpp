/*
 * Pretends to be a serial card reader on a pseudo-terminal. The constructor opens the master side,
 * puts the line side into raw mode and watches its node for opens; device_ is set only once every
 * step succeeds, so any failure leaves Ready() false. A watcher thread answers each open with the
 * sign-on, and Swipe writes from the caller's thread. writeMutex_ keeps those two writers from
 * interleaving their bytes.
 */
#include "tools/peers/pty_card_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace peers {

PtyCardReader::PtyCardReader(std::string signOn) : signOn_(std::move(signOn)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) return;
    // Raw, so that the bytes reach the port unchanged.
    const int line = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line < 0) return;
    termios settings{};
    ::tcgetattr(line, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(line, TCSANOW, &settings);
    ::close(line);
    // The watch is added after the line was closed, so the constructor's own open is neither
    // counted nor answered.
    watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch_ < 0 || ::inotify_add_watch(watch_, name, IN_OPEN) < 0) return;
    device_ = name;
    watcher_ = std::thread([this] { Watch(); });
}

PtyCardReader::~PtyCardReader() {
    stop_ = true;
    // Joined before the descriptors close, so Watch never reads or writes a closed one.
    if (watcher_.joinable()) watcher_.join();
    if (watch_ >= 0) ::close(watch_);
    if (master_ >= 0) ::close(master_);
}

// Every open of the line shows as an IN_OPEN event of its node.
void PtyCardReader::Watch() {
    while (!stop_) {
        pollfd item{watch_, POLLIN, 0};
        if (::poll(&item, 1, 5) <= 0) continue;
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(watch_, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Each record is the fixed header plus len name bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (!(event->mask & IN_OPEN)) continue;
            ++opens_;
            std::lock_guard<std::mutex> lock(writeMutex_);
            if (!signOn_.empty()) (void)!::write(master_, signOn_.data(), signOn_.size());
        }
    }
}

void PtyCardReader::Swipe(const std::string& tracks) {
    // "%E?" goes out as four bytes, the last one a CR.
    const std::string bytes = tracks + "\r";
    std::lock_guard<std::mutex> lock(writeMutex_);
    (void)!::write(master_, bytes.data(), bytes.size());
}

}  // namespace peers
