#include "QN_TEKRA/links/RemoteCardReader.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/channelsocket.h"
#include "platform/paths.h"

#ifndef TEKRA_VERSION_MAJOR
#define TEKRA_VERSION_MAJOR 1
#define TEKRA_VERSION_MINOR 0
#endif

namespace CardSwiper {
namespace {

const char* OpcodeName(unsigned char opcode) {
    switch (opcode) {
        case HELLO: return "HELLO";
        case OP_READ_CARD_DATA: return "OP_READ_CARD_DATA";
        case OP_CANCEL_CARD_READ: return "OP_CANCEL_CARD_READ";
        case OP_SEARCH_FOR_SWIPER: return "OP_SEARCH_FOR_SWIPER";
        case OP_SAVE_CONFIG: return "OP_SAVE_CONFIG";
        case OP_READ_CONFIG: return "OP_READ_CONFIG";
        default: return nullptr;
    }
}

constexpr int kWriteWaitMs = 2500;
constexpr int kReplyWaitMs = 2500;
constexpr int kCancelWriteWaitMs = 1000;
constexpr int kSearchReplyWaitMs = 15000;

}  // namespace

void GetModuleVersion(unsigned& major, unsigned& minor) {
    major = TEKRA_VERSION_MAJOR;
    minor = TEKRA_VERSION_MINOR;
}

CRemoteCardReader::CRemoteCardReader() {
    logPath_ = ReadLogFilePath(kReaderName);
}

CRemoteCardReader::~CRemoteCardReader() {
    CancelAllPendingIo();
    channel_.reset();
}

bool CRemoteCardReader::OpenRemoteSession() {
    const std::string folder = platform::RemoteChannelEndpoint();
    auto channel = std::make_unique<platform::ChannelSocket>();
    std::string error;
    dynamic_ = false;
    if (!folder.empty() && channel->Connect(folder, kDynamicChannel, &error)) {
        dynamic_ = true;
    } else {
        Log("[OpenRemoteSession]WTSVirtualChannelOpen%s: %s", "Ex", error.c_str());
        error.clear();
        if (folder.empty() || !channel->Connect(folder, kStaticChannel, &error)) {
            Log("[OpenRemoteSession]WTSVirtualChannelOpen%s: %s", "", error.c_str());
            return false;
        }
    }
    channel_ = std::move(channel);
    return true;
}

void CRemoteCardReader::CancelAllPendingIo() {
    if (readThread_.joinable()) {
        cancelled_ = true;
        if (channel_) channel_->Interrupt();
        readThread_.join();
        if (channel_) channel_->ClearInterrupt();
    }
    cancelled_ = false;
}

bool CRemoteCardReader::SendCommand(unsigned char opcode, const unsigned char* payload,
                                    std::size_t length, int writeWaitMs) {
    if (const char* name = OpcodeName(opcode))
        Log("Opcode: %s", name);
    else
        Log("Unknown opcode: %d", opcode);
    if (!channel_ && !OpenRemoteSession()) return false;
    CancelAllPendingIo();
    if (length > kChannelBufferSize - 1) length = kChannelBufferSize - 1;
    std::vector<unsigned char> buffer;
    buffer.push_back(opcode);
    buffer.insert(buffer.end(), payload, payload + length);
    const auto status = channel_->Send(buffer.data(), buffer.size(), writeWaitMs);
    if (status != platform::ChannelSocket::Status::Ok) {
        Log("[SendCommand]Channel async write failed: %s",
            status == platform::ChannelSocket::Status::TimedOut ? "time-out" : "channel closed");
        return false;
    }
    return true;
}

bool CRemoteCardReader::StripReply(const unsigned char* data, std::size_t size,
                                   const unsigned char** reply, std::size_t* length) const {
    const std::size_t header = dynamic_ ? kDynamicHeaderSize : 0;
    if (size < header + 2) return false;
    *reply = data + header;
    *length = size - header;
    return true;
}

bool CRemoteCardReader::WaitForResponseAndVerify(unsigned char opcode, int replyWaitMs,
                                                 std::vector<unsigned char>& payload) {
    payload.clear();
    std::vector<unsigned char> buffer(kChannelBufferSize);
    std::size_t got = 0;
    const auto status = channel_->Receive(buffer.data(), buffer.size(), &got, replyWaitMs);
    if (status != platform::ChannelSocket::Status::Ok) {
        if (status == platform::ChannelSocket::Status::TimedOut)
            Log("[WaitForEvent] MsgWaitForMultipleObjects(%d) -> Code: %d", replyWaitMs, 258);
        else if (status != platform::ChannelSocket::Status::Interrupted)
            Log("[WaitForResponseAndVerify] GetOverlappedResult: %s", "channel closed");
        return false;
    }
    const unsigned char* reply = nullptr;
    std::size_t length = 0;
    if (!StripReply(buffer.data(), got, &reply, &length)) {
        Log("[WaitForResponseAndVerify] Invalid/Unexpected response received. Status = %d, OpCode = "
            "%d (Expecting: %d)",
            -1, -1, opcode);
        return false;
    }
    if (reply[0] != 0 || reply[1] != opcode) {
        Log("[WaitForResponseAndVerify] Invalid/Unexpected response received. Status = %d, OpCode = "
            "%d (Expecting: %d)",
            reply[0], reply[1], opcode);
        return false;
    }
    payload.assign(reply + 2, reply + length);
    return true;
}

bool CRemoteCardReader::Initialize(unsigned char& type) {
    type = 0;
    unsigned major = 0;
    unsigned minor = 0;
    GetModuleVersion(major, minor);
    const unsigned char hello[4] = {static_cast<unsigned char>(major & 0xFF),
                                    static_cast<unsigned char>(major >> 8),
                                    static_cast<unsigned char>(minor & 0xFF),
                                    static_cast<unsigned char>(minor >> 8)};
    std::vector<unsigned char> payload;
    if (!SendCommand(HELLO, hello, sizeof hello, kWriteWaitMs) ||
        !WaitForResponseAndVerify(HELLO, kReplyWaitMs, payload))
        return false;
    if (payload.size() < 5) return false;  // no room for the client's version
    const unsigned clientMajor = payload[1] | (payload[2] << 8);
    const unsigned clientMinor = payload[3] | (payload[4] << 8);
    return clientMajor > 1 || (clientMajor == 1 && clientMinor >= 2);
}

unsigned char CRemoteCardReader::AskPort(unsigned char opcode, int replyWaitMs, int& port) {
    port = 1;
    const unsigned char zero[2] = {0, 0};
    std::vector<unsigned char> payload;
    if (!SendCommand(opcode, zero, sizeof zero, kWriteWaitMs) ||
        !WaitForResponseAndVerify(opcode, replyWaitMs, payload))
        return 0;
    if (payload.size() < 2) return 0;  // the reply lacks type and port
    port = payload[1];
    return payload[0];
}

unsigned char CRemoteCardReader::SearchForSwiper(int& port) {
    port = 1;
    CancelRead();
    return AskPort(OP_SEARCH_FOR_SWIPER, kSearchReplyWaitMs, port);
}

unsigned char CRemoteCardReader::ReadConfig(int& port) {
    return AskPort(OP_READ_CONFIG, kReplyWaitMs, port);
}

bool CRemoteCardReader::SaveConfig(unsigned char type, int port) {
    const unsigned char config[2] = {type, static_cast<unsigned char>(port)};
    std::vector<unsigned char> payload;
    return SendCommand(OP_SAVE_CONFIG, config, sizeof config, kWriteWaitMs) &&
           WaitForResponseAndVerify(OP_SAVE_CONFIG, kReplyWaitMs, payload);
}

void CRemoteCardReader::CancelRead() {
    const unsigned char zero[2] = {0, 0};
    SendCommand(OP_CANCEL_CARD_READ, zero, sizeof zero, kCancelWriteWaitMs);
}

bool CRemoteCardReader::ReadCardAsync(platform::HWND window) {
    CancelRead();
    card_.Clear();
    const unsigned char zero[2] = {0, 0};
    if (!SendCommand(OP_READ_CARD_DATA, zero, sizeof zero, kWriteWaitMs)) return false;
    readThread_ = std::thread(&CRemoteCardReader::ReceiveSwipe, this, window);
    return true;
}

void CRemoteCardReader::ReceiveSwipe(platform::HWND window) {
    std::vector<unsigned char> buffer(kChannelBufferSize);
    std::size_t got = 0;
    const auto status = channel_->Receive(buffer.data(), buffer.size(), &got, -1);
    if (cancelled_ || status == platform::ChannelSocket::Status::Interrupted) return;
    if (status != platform::ChannelSocket::Status::Ok) {
        Log("[OnSwipeResponseReceived] GetOverlappedResult: %s", "channel closed");
        return;
    }
    Log("Data received: %d bytes.", static_cast<int>(got));
    card_.Clear();
    const unsigned char* reply = nullptr;
    std::size_t length = 0;
    unsigned swipeStatus = 2;
    if (!StripReply(buffer.data(), got, &reply, &length)) {
        // Too short to be a reply: the dialog reads again.
        Log("Card reply too short: %d bytes.", static_cast<int>(got));
    } else if (reply[0] != 0) {
        swipeStatus = reply[0];
        Log("Swipe failed. Code: %d.", reply[0]);
    } else {
        const std::size_t recordBytes = std::min(length - 2, kCardRecordBytes);
        if (card_.Deserialize(reply + 2, recordBytes)) {
            swipeStatus = 0;
        } else {
            Log("Card record malformed: %d bytes.", static_cast<int>(recordBytes));
        }
    }
    if (window != 0)
        platform::PostMessage(window, kSwipeMessage, swipeStatus,
                              reinterpret_cast<platform::LPARAM>(&card_));
}

}  // namespace CardSwiper
