#pragma once
// The card-reader channel of a remote-desktop session: a Unix-domain socket
// of the sequenced-packet kind in the channel folder, so that one write stays
// one message for the reader on the other side.
//
// | name         | channel                                        |
// |--------------|------------------------------------------------|
// | "NVL.Tollis" | the dynamic channel (replies carry an 8-byte   |
// |              | header)                                        |
// | "QNTEKRA"    | the static channel (no header)                 |
//
// The channel carries card data, so a connection is made only when the
// folder belongs to the calling user and is closed to everyone else, and the
// peer runs under the calling user's id. Waits poll the socket with a time-out;
// any thread may wake a waiting Receive through Interrupt.
#include <cstddef>
#include <string>

namespace platform {

class ChannelSocket {
  public:
    enum class Status { Ok, TimedOut, Interrupted, Closed, Failed };

    ChannelSocket() = default;
    explicit ChannelSocket(int fd);
    ~ChannelSocket();
    ChannelSocket(const ChannelSocket&) = delete;
    ChannelSocket& operator=(const ChannelSocket&) = delete;

    // Connects to channel `name` in `folder`; false with `error` set when the
    // folder or the peer fails the checks above or nothing listens.
    bool Connect(const std::string& folder, const std::string& name, std::string* error);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // The send buffer asked for a connection made by Connect.
    static constexpr int kSendBufferBytes = 8192;

    // Writes one message; waits at most `timeoutMs` (negative: no limit)
    // for room. Interrupt wakes the wait.
    Status Send(const void* data, std::size_t size, int timeoutMs);
    // Reads one message (cut to `max`) into `data`; `got` gets its size.
    // Waits at most `timeoutMs` (negative: no limit).
    Status Receive(void* data, std::size_t max, std::size_t* got, int timeoutMs);
    // Wakes a Send or Receive that waits now (or the next one).
    void Interrupt();
    // Drops a wake-up that no Receive took.
    void ClearInterrupt();

  private:
    bool MakeWake();
    int fd_ = -1;
    int wake_[2] = {-1, -1};
};

// The other end (the client-side agent, and tests): listens on channel
// `name` in `folder`.
class ChannelListener {
  public:
    ~ChannelListener();
    bool Listen(const std::string& folder, const std::string& name);
    // The next connection, or -1 after `timeoutMs`; the caller wraps it in a
    // ChannelSocket.
    int Accept(int timeoutMs);
    void Close();

  private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace platform
