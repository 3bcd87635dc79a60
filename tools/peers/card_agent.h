#pragma once
// The client-side agent of a remote-desktop session, for tests, run in the
// test's process: listens on the card channel in the channel folder
// ("NVL.Tollis", replies behind an 8-byte channel header, or "QNTEKRA"
// without one) and answers each request as a client with a reader would:
//
// | request              | reply (status, opcode echoed, payload)           |
// |----------------------|--------------------------------------------------|
// | HELLO                | 0, 0, unused byte, major and minor (16-bit LE)   |
// | OP_READ_CARD_DATA    | the next queued swipe; none while none is queued |
// | OP_CANCEL_CARD_READ  | none                                             |
// | OP_SEARCH_FOR_SWIPER | 0, 3, the reader's port type and number          |
// | OP_SAVE_CONFIG       | 0, 4 (the type and number are kept)              |
// | OP_READ_CONFIG       | 0, 5, the kept port type and number              |
// | any other            | 1, the opcode                                    |
//
// Faults: silent (reads but never answers), a wrong opcode echoed, replies
// cut to status and opcode; or an agent that never reads at all.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/network/channelsocket.h"

namespace peers {

using Bytes = std::vector<unsigned char>;

class CardAgent {
  public:
    struct Options {
        bool dynamic = true;  // "NVL.Tollis"; false: "QNTEKRA"
        unsigned major = 1;
        unsigned minor = 2;
        unsigned char portType = 1;  // the client's reader: "USB"
        unsigned char portNumber = 1;
        bool reads = true;  // false: takes the connection, never reads it
    };
    enum class Fault { None, Silent, WrongEcho, ShortReply };

    CardAgent(const std::string& folder, Options options);
    ~CardAgent();
    CardAgent(const CardAgent&) = delete;
    CardAgent& operator=(const CardAgent&) = delete;

    bool Ready() const { return ready_; }
    void SetFault(Fault fault) { fault_ = fault; }
    // The reply to the next card read: `status` and, after the opcode,
    // `payload` (for status 0 the card record).
    void QueueSwipe(unsigned char status, const Bytes& payload);
    // ... sent as it is (a reply cut short, for instance).
    void QueueRawSwipe(const Bytes& reply);
    // The requests read so far, in order.
    std::vector<Bytes> Requests();
    // Waits until `count` requests were read; false only past `limitMs` of
    // real time (a guard against a hang, three minutes by default).
    bool WaitForRequests(std::size_t count, int limitMs = 180000);

  private:
    void Run();
    std::vector<Bytes> Answer(const Bytes& request);

    Options options_;
    platform::ChannelListener listener_;
    std::unique_ptr<platform::ChannelSocket> socket_;
    bool ready_ = false;
    std::atomic<Fault> fault_{Fault::None};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::deque<Bytes> swipes_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

}  // namespace peers
