/*
 * Drives a card reader on the far side of a remote-desktop channel. Each call frames an opcode and
 * payload into one shared buffer and writes it, and all calls but a cancel then read a reply that
 * must start with status 0 and the echoed opcode. SendCommand opens the channel on first use,
 * trying the dynamic channel before the static one, and cancels anything pending before it reuses
 * the buffer. RunIo runs blocking reads and slow writes on one I/O thread: it stores length_ and
 * ioStatus_, then sets event_, which the caller's thread waits on. A card read's completion
 * instead posts the swipe to the dialog's window.
 */
#include "QN_TEKRA/links/RemoteCardReader.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/network/channelsocket.h"
#include "platform/os/paths.h"
#include "platform/window/window.h"

#ifndef TEKRA_VERSION_MAJOR
// These defaults apply when the build does not set a version, so HELLO then sends 1.0.
#define TEKRA_VERSION_MAJOR 1
#define TEKRA_VERSION_MINOR 0
#endif

namespace CardSwiper {
namespace {

// Any other value gives nullptr, so SendCommand logs the opcode's number instead.
const char* OpcodeName(unsigned char opcode) {
    switch (opcode) {
        case HELLO:
            return "HELLO";
        case OP_READ_CARD_DATA:
            return "OP_READ_CARD_DATA";
        case OP_CANCEL_CARD_READ:
            return "OP_CANCEL_CARD_READ";
        case OP_SEARCH_FOR_SWIPER:
            return "OP_SEARCH_FOR_SWIPER";
        case OP_SAVE_CONFIG:
            return "OP_SAVE_CONFIG";
        case OP_READ_CONFIG:
            return "OP_READ_CONFIG";
        default:
            return nullptr;
    }
}

// All in milliseconds: most writes and replies, a cancel's shorter write, the long search reply,
// and how long CancelAllPendingIo lets an operation run before it interrupts it.
constexpr int kWriteWaitMs = 2500;
constexpr int kReplyWaitMs = 2500;
constexpr int kCancelWriteWaitMs = 1000;
constexpr int kSearchReplyWaitMs = 15000;
constexpr int kCancelWaitMs = 2000;
constexpr int kWaitTimeout = 258;  // the wait's code for a time-out

// Failed and any value outside the enum both fall through to the generic failure text.
const char* StatusText(int status) {
    switch (static_cast<platform::ChannelSocket::Status>(status)) {
        case platform::ChannelSocket::Status::Ok:
            return "done";
        case platform::ChannelSocket::Status::TimedOut:
            return "time-out";
        case platform::ChannelSocket::Status::Interrupted:
            return "cancelled";
        case platform::ChannelSocket::Status::Closed:
            return "the channel was closed";
        case platform::ChannelSocket::Status::Failed:
            break;
    }
    return "the channel failed";
}

}  // namespace

void GetModuleVersion(unsigned& major, unsigned& minor) {
    major = TEKRA_VERSION_MAJOR;
    minor = TEKRA_VERSION_MINOR;
}

CRemoteCardReader::CRemoteCardReader() {
    logPath_ = ReadLogFilePath(kReaderName);
}

// Pending I/O must end and the I/O thread must be joined before the channel goes, since RunIo uses
// channel_ and writes into this object.
CRemoteCardReader::~CRemoteCardReader() {
    CancelAllPendingIo();
    channel_.reset();
}

bool CRemoteCardReader::OpenRemoteSession() {
    const std::string folder = platform::RemoteChannelEndpoint();
    auto channel = std::make_unique<platform::ChannelSocket>();
    std::string error;
    // This is reset first so that a static fallback leaves StripReply expecting no header.
    dynamic_ = false;
    if (!folder.empty() && channel->Connect(folder, kDynamicChannel, &error)) {
        dynamic_ = true;
    } else {
        // A failed dynamic connect is logged, then the same socket tries the static channel; an
        // empty endpoint skips both connects.
        Log("[OpenRemoteSession]WTSVirtualChannelOpen%s: %s", "Ex", error.c_str());
        error.clear();
        if (folder.empty() || !channel->Connect(folder, kStaticChannel, &error)) {
            Log("[OpenRemoteSession]WTSVirtualChannelOpen%s: %s", "", error.c_str());
            return false;
        }
    }
    // channel_ is kept only on success, so it stays null after a failure and the next SendCommand
    // tries again.
    channel_ = std::move(channel);
    return true;
}

void CRemoteCardReader::CancelAllPendingIo() {
    if (!channel_) return;
    // An idle reader has its event set and passes at once; a pending operation gets kCancelWaitMs,
    // then Interrupt makes RunIo's blocking call return.
    if (!event_.Wait(kCancelWaitMs)) {
        Log("[CancelAllPendingIo] WaitForSingle/MultipleObjects: Timeout expired!");
        channel_->Interrupt();
    }
    // The I/O thread ends with its completion, if it runs one.
    if (ioThread_.joinable()) ioThread_.join();
    // Setting the event again marks the reader idle, whichever path led here.
    channel_->ClearInterrupt();
    event_.Set();
}

// The -1 time limit blocks until the operation ends or is interrupted. ioStatus_ and length_ are
// written before the event is set, so a waiter that sees the event reads final values.
void CRemoteCardReader::RunIo(bool write, platform::HWND window) {
    platform::ChannelSocket::Status status;
    if (write) {
        status = channel_->Send(buffer_.data(), length_, -1);
    } else {
        std::size_t got = 0;
        status = channel_->Receive(buffer_.data(), buffer_.size(), &got, -1);
        length_ = got;
    }
    ioStatus_ = static_cast<int>(status);
    event_.Set();
    if (window != 0) OnSwipeResponseReceived(window);
}

bool CRemoteCardReader::SendCommand(unsigned char opcode, const unsigned char* payload,
                                    std::size_t length) {
    if (const char* name = OpcodeName(opcode))
        Log("Opcode: %s", name);
    else
        Log("Unknown opcode: %d", opcode);
    // The channel is opened lazily; a failed open fails only this command.
    if (!channel_ && !OpenRemoteSession()) return false;
    CancelAllPendingIo();
    if (!event_.IsSet()) return false;
    // Byte 0 holds the opcode, so a 2000-byte payload is cut to 1607 and length_ becomes 1608.
    if (length > kChannelBufferSize - 1) length = kChannelBufferSize - 1;
    buffer_[0] = opcode;
    std::copy(payload, payload + length, buffer_.begin() + 1);
    length_ = length + 1;
    // A write that fits at once completes here; one that must wait for room
    // goes on in the background.
    const auto status = channel_->Send(buffer_.data(), length_, 0);
    // Any result but a time-out, failures included, ends here with the event still set, so the
    // caller's WaitForEvent returns at once and its status check reports a failure.
    if (status != platform::ChannelSocket::Status::TimedOut) {
        ioStatus_ = static_cast<int>(status);
        return true;
    }
    // The event is reset before the thread starts, so waiters block until RunIo has repeated the
    // write without a time limit.
    event_.Reset();
    ioThread_ = std::thread(&CRemoteCardReader::RunIo, this, true, platform::HWND{0});
    return true;
}

bool CRemoteCardReader::BeginReceiveOperation(platform::HWND window) {
    // A pending operation still owns the shared buffer, so no read starts over it.
    if (!channel_ || !event_.IsSet()) return false;
    // The last operation ended (its event is set): its thread is done.
    if (ioThread_.joinable()) ioThread_.join();
    event_.Reset();
    ioThread_ = std::thread(&CRemoteCardReader::RunIo, this, false, window);
    return true;
}

bool CRemoteCardReader::WaitForEvent(int timeoutMs) {
    // On a time-out the operation keeps running; the next CancelAllPendingIo collects it.
    if (platform::PumpUntilSet(event_, timeoutMs)) return true;
    Log("[WaitForEvent] MsgWaitForMultipleObjects(%d) -> Code: %d", timeoutMs, kWaitTimeout);
    return false;
}

bool CRemoteCardReader::StripReply(const unsigned char* data, std::size_t size,
                                   const unsigned char** reply, std::size_t* length) const {
    // On the dynamic channel, 9 bytes fail and 10 bytes give a reply of length 2 with an empty
    // payload.
    const std::size_t header = dynamic_ ? kDynamicHeaderSize : 0;
    if (size < header + 2) return false;
    *reply = data + header;
    *length = size - header;
    return true;
}

bool CRemoteCardReader::WaitForResponseAndVerify(unsigned char opcode, int replyWaitMs,
                                                 int writeWaitMs,
                                                 std::vector<unsigned char>& payload) {
    payload.clear();
    // A write that times out here stays pending for the next command to cancel.
    if (!WaitForEvent(writeWaitMs)) return false;
    if (ioStatus_ != static_cast<int>(platform::ChannelSocket::Status::Ok)) {
        Log("[SendCommand]Channel async write failed: %s", StatusText(ioStatus_));
        return false;
    }
    // Without a window no completion posts the reply; this thread waits for it instead.
    if (!BeginReceiveOperation(0) || !WaitForEvent(replyWaitMs)) return false;
    if (ioStatus_ != static_cast<int>(platform::ChannelSocket::Status::Ok)) {
        // An interrupted read was cancelled on purpose, so only other failures are logged.
        if (ioStatus_ != static_cast<int>(platform::ChannelSocket::Status::Interrupted))
            Log("[WaitForResponseAndVerify] GetOverlappedResult: %s", StatusText(ioStatus_));
        return false;
    }
    const unsigned char* reply = nullptr;
    std::size_t length = 0;
    if (!StripReply(buffer_.data(), length_, &reply, &length)) {
        Log("[WaitForResponseAndVerify] Reply too short: %d bytes.", static_cast<int>(length_));
        return false;
    }
    if (reply[0] != 0 || reply[1] != opcode) {
        Log("[WaitForResponseAndVerify] Invalid/Unexpected response received. Status = %d, OpCode "
            "= "
            "%d (Expecting: %d)",
            reply[0], reply[1], opcode);
        return false;
    }
    // length counts status and opcode, so the payload is length - 2 bytes.
    payload.assign(reply + 2, reply + length);
    return true;
}

bool CRemoteCardReader::Initialize(unsigned char& type) {
    type = 0;
    unsigned major = 0;
    unsigned minor = 0;
    GetModuleVersion(major, minor);
    // Each number goes out 16-bit little-endian: version 1.0 sends 1, 0, 0, 0.
    const unsigned char hello[4] = {
        static_cast<unsigned char>(major & 0xFF), static_cast<unsigned char>(major >> 8),
        static_cast<unsigned char>(minor & 0xFF), static_cast<unsigned char>(minor >> 8)};
    std::vector<unsigned char> payload;
    if (!SendCommand(HELLO, hello, sizeof hello) ||
        !WaitForResponseAndVerify(HELLO, kReplyWaitMs, kWriteWaitMs, payload))
        return false;
    // The client's major is in bytes 1-2 and its minor in bytes 3-4, so five bytes are needed.
    if (payload.size() < 5) {
        Log("[Initialize] The client's version is missing from its reply.");
        return false;
    }
    const unsigned clientMajor = payload[1] | (payload[2] << 8);
    const unsigned clientMinor = payload[3] | (payload[4] << 8);
    // Client 1.1 fails, while 1.2 and 2.0 pass; type stays 0 in every case.
    return clientMajor > 1 || (clientMajor == 1 && clientMinor >= 2);
}

// On any failure, port stays 1 and 0 is returned as the type.
unsigned char CRemoteCardReader::AskPort(unsigned char opcode, int replyWaitMs, int& port) {
    port = 1;
    const unsigned char zero[2] = {0, 0};
    std::vector<unsigned char> payload;
    if (!SendCommand(opcode, zero, sizeof zero) ||
        !WaitForResponseAndVerify(opcode, replyWaitMs, kWriteWaitMs, payload))
        return 0;
    if (payload.size() < 2) {
        Log("[WaitForResponseAndVerify] The port type and number are missing from the reply.");
        return 0;
    }
    port = payload[1];
    return payload[0];
}

unsigned char CRemoteCardReader::SearchForSwiper(int& port) {
    port = 1;
    // A running card read is stopped first: SendCommand cancels the local read and the cancel
    // opcode goes to the client.
    CancelRead();
    return AskPort(OP_SEARCH_FOR_SWIPER, kSearchReplyWaitMs, port);
}

unsigned char CRemoteCardReader::ReadConfig(int& port) {
    return AskPort(OP_READ_CONFIG, kReplyWaitMs, port);
}

bool CRemoteCardReader::SaveConfig(unsigned char type, int port) {
    // The port is cut to one byte, so port 300 is sent as 44.
    const unsigned char config[2] = {type, static_cast<unsigned char>(port)};
    std::vector<unsigned char> payload;
    return SendCommand(OP_SAVE_CONFIG, config, sizeof config) &&
           WaitForResponseAndVerify(OP_SAVE_CONFIG, kReplyWaitMs, kWriteWaitMs, payload);
}

void CRemoteCardReader::CancelRead() {
    const unsigned char zero[2] = {0, 0};
    // Only the write is awaited and any reply is never read; a write still pending after
    // kCancelWriteWaitMs is cancelled by the next command.
    if (SendCommand(OP_CANCEL_CARD_READ, zero, sizeof zero)) WaitForEvent(kCancelWriteWaitMs);
}

bool CRemoteCardReader::ReadCardAsync(platform::HWND window) {
    CancelRead();
    card_.Clear();
    const unsigned char zero[2] = {0, 0};
    // Only the write is awaited here; the reply is read on the I/O thread, whose completion posts
    // it to window.
    if (!SendCommand(OP_READ_CARD_DATA, zero, sizeof zero) || !WaitForEvent(kWriteWaitMs))
        return false;
    if (ioStatus_ != static_cast<int>(platform::ChannelSocket::Status::Ok)) {
        Log("[SendCommand]Channel async write failed: %s", StatusText(ioStatus_));
        return false;
    }
    return BeginReceiveOperation(window);
}

void CRemoteCardReader::OnSwipeResponseReceived(platform::HWND window) {
    const auto status = static_cast<platform::ChannelSocket::Status>(ioStatus_);
    // An interrupted read was cancelled by a later command, so nothing is posted.
    if (status == platform::ChannelSocket::Status::Interrupted) return;  // cancelled
    if (status != platform::ChannelSocket::Status::Ok) {
        Log("[OnSwipeResponseReceived] GetOverlappedResult: %s", StatusText(ioStatus_));
        return;
    }
    Log("Data received: %d bytes.", static_cast<int>(length_));
    card_.Clear();
    const unsigned char* reply = nullptr;
    std::size_t length = 0;
    // 2 is posted for a short reply or a record that fails to parse, a non-zero client status is
    // posted as received, and 0 only after Deserialize succeeds.
    unsigned swipeStatus = 2;
    if (!StripReply(buffer_.data(), length_, &reply, &length)) {
        // Too short to be a reply: the dialog reads again.
        Log("Card reply too short: %d bytes.", static_cast<int>(length_));
    } else if (reply[0] != 0) {
        swipeStatus = reply[0];
        Log("Swipe failed. Code: %d.", reply[0]);
    } else {
        // A 300-byte reply after the header leaves 298 record bytes, which are capped to 254.
        const std::size_t recordBytes = std::min(length - 2, kCardRecordBytes);
        if (card_.Deserialize(reply + 2, recordBytes)) {
            swipeStatus = 0;
        } else {
            Log("Card record malformed: %d bytes.", static_cast<int>(recordBytes));
        }
    }
    // The message carries the address of card_, whose contents change when the next read starts.
    platform::PostMessage(window, kSwipeMessage, swipeStatus,
                          reinterpret_cast<platform::LPARAM>(&card_));
}

}  // namespace CardSwiper
