#include "tools/peers/pty_card_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace peers {

PtyCardReader::PtyCardReader(std::string signOn) : signOn_(std::move(signOn)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) return;
    // Raw, so that the bytes reach the port unchanged. Opening and closing
    // the line once also puts it in the hung-up state the watcher starts in.
    const int line = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line < 0) return;
    termios settings{};
    ::tcgetattr(line, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(line, TCSANOW, &settings);
    ::close(line);
    device_ = name;
    watcher_ = std::thread([this] { Watch(); });
}

PtyCardReader::~PtyCardReader() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (master_ >= 0) ::close(master_);
}

// The device side hangs up while no one has the port open: an open shows
// as the hang-up clearing.
void PtyCardReader::Watch() {
    bool open = false;
    while (!stop_) {
        pollfd item{master_, 0, 0};
        ::poll(&item, 1, open ? 5 : 0);
        const bool hungUp = (item.revents & POLLHUP) != 0;
        if (open && hungUp) {
            open = false;
        } else if (!open && !hungUp) {
            open = true;
            ++opens_;
            std::lock_guard<std::mutex> lock(writeMutex_);
            if (!signOn_.empty()) (void)!::write(master_, signOn_.data(), signOn_.size());
        }
        if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PtyCardReader::Swipe(const std::string& tracks) {
    const std::string bytes = tracks + "\r";
    std::lock_guard<std::mutex> lock(writeMutex_);
    (void)!::write(master_, bytes.data(), bytes.size());
}

}  // namespace peers
