/*
 * Carries messages over local SOCK_SEQPACKET sockets between processes of the same user. Connect
 * checks that the channel folder belongs to the effective user and grants no group or other
 * permissions, then refuses a peer running under another uid. Send and Receive never block inside
 * the socket calls: they wait in poll with a timeout. They also watch a non-blocking pipe, so
 * another thread's Interrupt wakes them with Status::Interrupted. ChannelListener binds the named
 * socket and hands accepted descriptors to ChannelSocket(int).
 */
#include "platform/network/channelsocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// The path plus its terminating NUL must fit in sun_path, so a path exactly as long as sun_path is
// refused.
bool MakeAddress(const std::string& folder, const std::string& name, sockaddr_un& address) {
    const std::string path = folder + "/" + name;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

// Adopts a descriptor such as one from ChannelListener::Accept. If the wake pipe cannot be made,
// everything is closed, so later calls report Closed.
ChannelSocket::ChannelSocket(int fd) : fd_(fd) {
    if (fd_ >= 0 && !MakeWake()) Close();
}

ChannelSocket::~ChannelSocket() {
    Close();
}

// Both pipe ends are non-blocking, so drain loops stop once the pipe is empty and Interrupt never
// blocks on a full pipe.
bool ChannelSocket::MakeWake() {
    return ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0;
}

bool ChannelSocket::Connect(const std::string& folder, const std::string& name,
                            std::string* error) {
    Close();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (error) *error = "the channel folder is missing";
        return false;
    }
    // Any of the 077 bits set means group or others have some permission on the folder.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        if (error) *error = "the channel folder is not the user's own or is open to others";
        return false;
    }
    sockaddr_un address{};
    if (!MakeAddress(folder, name, address)) {
        if (error) *error = "the channel path is too long";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Requests wait for their replies, so a few fit: a client that reads
    // nothing fills the channel at once and the sender's wait tells.
    const int sendBuffer = kSendBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED reports the credentials of the process on the other end, checked here against
    // the effective uid.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        if (error) *error = "the channel peer runs under another user";
        ::close(fd);
        return false;
    }
    // fd_ is set before the pipe is made, so Close on failure releases the socket as well.
    fd_ = fd;
    if (!MakeWake()) {
        Close();
        if (error) *error = std::strerror(errno);
        return false;
    }
    return true;
}

void ChannelSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    for (int& end : wake_) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

ChannelSocket::Status ChannelSocket::Send(const void* data, std::size_t size, int timeoutMs) {
    if (fd_ < 0) return Status::Closed;
    while (true) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. A partial send returns
        // Failed, since a record goes out whole or not at all.
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<std::size_t>(n) == size ? Status::Ok : Status::Failed;
        if (errno == EPIPE || errno == ECONNRESET) return Status::Closed;
        if (errno != EAGAIN && errno != EINTR) return Status::Failed;
        pollfd p[2] = {{fd_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
        // Each pass restarts the full timeout. EINTR from send or poll loops back to retry the
        // send.
        const int ready = ::poll(p, 2, timeoutMs);
        if (ready == 0) return Status::TimedOut;
        if (ready < 0 && errno != EINTR) return Status::Failed;
        // The drain consumes every pending wake byte, so several Interrupt calls end only one
        // wait.
        if (p[1].revents & POLLIN) {
            char drain[16];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
            return Status::Interrupted;
        }
    }
}

ChannelSocket::Status ChannelSocket::Receive(void* data, std::size_t max, std::size_t* got,
                                             int timeoutMs) {
    *got = 0;
    if (fd_ < 0) return Status::Closed;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(p, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // A ready count of 0 means the timeout expired with neither the socket nor the pipe ready.
    if (ready == 0) return Status::TimedOut;
    if (ready < 0) return Status::Failed;
    // The wake wins even when data is also waiting; that data stays queued for the next call.
    if (p[1].revents & POLLIN) {
        char drain[16];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        return Status::Interrupted;
    }
    // On a seqpacket socket, a record longer than max is cut to max bytes, and the rest is
    // dropped.
    const ssize_t n = ::recv(fd_, data, max, MSG_DONTWAIT);
    if (n == 0) return Status::Closed;
    if (n < 0) return Status::Failed;
    *got = static_cast<std::size_t>(n);
    return Status::Ok;
}

// If the pipe is full, the write fails silently; a wake is already pending in that case.
void ChannelSocket::Interrupt() {
    if (wake_[1] >= 0) {
        const char byte = 1;
        (void)!::write(wake_[1], &byte, 1);
    }
}

// Drops a stale wake so it does not abort the next Send or Receive.
void ChannelSocket::ClearInterrupt() {
    char drain[16];
    if (wake_[0] >= 0)
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
}

ChannelListener::~ChannelListener() {
    Close();
}

bool ChannelListener::Listen(const std::string& folder, const std::string& name) {
    Close();
    sockaddr_un address{};
    if (!MakeAddress(folder, name, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = address.sun_path;
    return true;
}

// Returns -1 when the listener is closed, on timeout or poll error, or when accept4 fails.
int ChannelListener::Accept(int timeoutMs) {
    if (fd_ < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void ChannelListener::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    fd_ = -1;
    path_.clear();
}

}  // namespace platform
