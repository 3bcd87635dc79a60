/*
 * Plays the client end of the card channel for tests. The constructor starts listening and starts
 * a worker thread. That thread accepts one connection, reads requests one at a time, records each
 * one and sends whatever Answer returns. Test code queues card replies and reads the recorded
 * requests from its own thread. mutex_ guards the socket pointer, the swipe queue and the request
 * list, while stop_ and fault_ are atomics that are checked without it.
 */
#include "tools/peers/card_agent.h"

#include <chrono>

namespace peers {
namespace {

// Opcodes of the card channel.
enum : unsigned char {
    kHello = 0,
    kReadCardData = 1,
    kCancelCardRead = 2,
    kSearchForSwiper = 3,
    kSaveConfig = 4,
    kReadConfig = 5,
};

// The channel PDU header of the dynamic channel: length, then flags (first
// and last part), both 32-bit little-endian.
Bytes ChannelHeader(std::size_t length) {
    Bytes header;
    // Writes two words, the length and then the flags value 3, each low byte first; a 7-byte reply
    // gets 07 00 00 00 03 00 00 00 in front.
    for (std::uint32_t value : {static_cast<std::uint32_t>(length), 3u})
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return header;
}

}  // namespace

CardAgent::CardAgent(const std::string& folder, Options options) : options_(options) {
    // The channel name follows options.dynamic; the thread starts even when Listen fails, and
    // Ready() then reports false.
    ready_ = listener_.Listen(folder, options.dynamic ? "NVL.Tollis" : "QNTEKRA");
    thread_ = std::thread([this] { Run(); });
}

CardAgent::~CardAgent() {
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Interrupt wakes a Receive that Run is waiting on without limit, so join can return; the
        // lock pairs with Run's stop_ check after the socket is made.
        if (socket_) socket_->Interrupt();
    }
    thread_.join();
}

void CardAgent::QueueSwipe(unsigned char status, const Bytes& payload) {
    Bytes reply{status, kReadCardData};
    reply.insert(reply.end(), payload.begin(), payload.end());
    std::lock_guard<std::mutex> lock(mutex_);
    swipes_.push_back(std::move(reply));
}

void CardAgent::QueueRawSwipe(const Bytes& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    swipes_.push_back(reply);
}

std::vector<Bytes> CardAgent::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool CardAgent::WaitForRequests(std::size_t count, int limitMs) {
    // Polls every 5 ms; a limit of 12 checks at 0, 5 and 10 ms and once more after the loop, so a
    // zero limit still checks once.
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (Requests().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Requests().size() >= count;
}

std::vector<Bytes> CardAgent::Answer(const Bytes& request) {
    if (request.empty()) return {};
    const unsigned char op = request[0];
    // Read once, so a SetFault from another thread cannot switch faults partway through one
    // answer.
    const Fault fault = fault_;
    // A cancel never gets a reply, whatever the fault.
    if (fault == Fault::Silent || op == kCancelCardRead) return {};
    Bytes reply;
    switch (op) {
        case kHello:
            reply = {0,
                     op,
                     0,
                     static_cast<unsigned char>(options_.major),
                     static_cast<unsigned char>(options_.major >> 8),
                     static_cast<unsigned char>(options_.minor),
                     static_cast<unsigned char>(options_.minor >> 8)};
            break;
        case kReadCardData: {
            std::lock_guard<std::mutex> lock(mutex_);
            if (swipes_.empty()) return {};  // the card comes later, or never
            reply = swipes_.front();
            swipes_.pop_front();
            break;
        }
        case kSearchForSwiper:
        case kReadConfig:
            reply = {0, op, options_.portType, options_.portNumber};
            break;
        case kSaveConfig:
            // A save shorter than three bytes still gets its ok reply but keeps the old port
            // values.
            if (request.size() >= 3) {
                options_.portType = request[1];
                options_.portNumber = request[2];
            }
            reply = {0, op};
            break;
        default:
            reply = {1, op};
            break;
    }
    // An echo of opcode 5 becomes 6.
    if (fault == Fault::WrongEcho) reply[1] = static_cast<unsigned char>(op + 1);
    // A seven-byte hello reply keeps only its status 0 and opcode 0.
    if (fault == Fault::ShortReply) reply.resize(2);
    return {reply};
}

void CardAgent::Run() {
    int fd = -1;
    // Accept is retried with a short wait so that stop_ is seen while no client connects; only one
    // connection is ever taken.
    while (!stop_ && (fd = listener_.Accept(20)) < 0) {
    }
    if (fd < 0) return;
    {
        // The destructor sees the socket (and wakes it) or this sees stop_.
        std::lock_guard<std::mutex> lock(mutex_);
        socket_ = std::make_unique<platform::ChannelSocket>(fd);
        if (stop_) return;
    }
    while (!options_.reads && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!stop_) {
        unsigned char buffer[2048];
        std::size_t got = 0;
        // Waits without limit; the destructor's Interrupt or any status other than Ok ends the
        // thread.
        if (socket_->Receive(buffer, sizeof buffer, &got, -1) !=
            platform::ChannelSocket::Status::Ok)
            return;
        const Bytes request(buffer, buffer + got);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before answering, so a request shows up in Requests even when it gets no
            // reply.
            requests_.push_back(request);
        }
        for (Bytes reply : Answer(request)) {
            if (options_.dynamic) {
                const Bytes header = ChannelHeader(reply.size());
                reply.insert(reply.begin(), header.begin(), header.end());
            }
            socket_->Send(reply.data(), reply.size(), 1000);
        }
    }
}

}  // namespace peers
