#pragma once
// The card reader of a remote-desktop session: the reader sits at the
// user's client computer and a client-side agent answers over the card
// channel (platform/network/channelsocket.h). The channel is opened on the first
// command and kept until the reader is destroyed.
//
// Request: opcode (1 byte), payload (at most 1607 bytes).
// Reply: on "NVL.Tollis" an 8-byte header first (skipped); then status
// (1 byte, 0 success), the opcode echoed (1 byte), payload.
//
// | opcode | name                 | request payload   | reply payload            | write | reply   |
// |--------|----------------------|-------------------|--------------------------|-------|---------|
// | 0      | HELLO                | our major, minor  | byte 0 unused; client    | 2500  | 2500    |
// |        |                      | (16-bit LE each)  | major, minor (16-bit LE) |       |         |
// | 1      | OP_READ_CARD_DATA    | 0, 0              | status 0: the card       | 2500  | (async) |
// |        |                      |                   | record in <= 254 bytes   |       |         |
// | 2      | OP_CANCEL_CARD_READ  | 0, 0              | not read                 | 1000  | -       |
// | 3      | OP_SEARCH_FOR_SWIPER | 0, 0              | port type, port number   | 2500  | 15000   |
// | 4      | OP_SAVE_CONFIG       | type, port        | none                     | 2500  | 2500    |
// | 5      | OP_READ_CONFIG       | 0, 0              | port type, port number   | 2500  | 2500    |
//
// The client must be above version 1.1. Times are in milliseconds.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "QN_TEKRA/links/CardReader.h"
#include "platform/os/event.h"

namespace platform {
class ChannelSocket;
}

namespace CardSwiper {

enum RemoteOpcode : unsigned char {
    HELLO = 0,
    OP_READ_CARD_DATA = 1,
    OP_CANCEL_CARD_READ = 2,
    OP_SEARCH_FOR_SWIPER = 3,
    OP_SAVE_CONFIG = 4,
    OP_READ_CONFIG = 5,
};

constexpr std::size_t kChannelBufferSize = 1608;
constexpr std::size_t kDynamicHeaderSize = 8;
constexpr std::size_t kCardRecordBytes = 254;
constexpr const char kDynamicChannel[] = "NVL.Tollis";
constexpr const char kStaticChannel[] = "QNTEKRA";

// This library's version (major, minor), as HELLO sends it.
void GetModuleVersion(unsigned& major, unsigned& minor);

// One operation is in flight at a time: a write or a read runs on an I/O
// thread that sets the reader's event when it ends (the event is set while
// nothing is pending). The dialog's thread waits for the event with a
// pumping wait on the active clock; a card read's completion runs on the I/O
// thread and posts the swipe.
class CRemoteCardReader : public CCardReaderBase {
  public:
    static constexpr const char kReaderName[] = "VirtualChannel";

    CRemoteCardReader();
    ~CRemoteCardReader() override;

    bool Initialize(unsigned char& type) override;
    bool ReadCardAsync(platform::HWND window) override;
    void CancelRead() override;
    unsigned char SearchForSwiper(int& port) override;
    long ProcessKeyboardMessage(platform::HWND, platform::Message*) override { return 0; }
    unsigned char ReadConfig(int& port) override;
    bool SaveConfig(unsigned char type, int port) override;

    const CCardData& CardData() const { return card_; }
    bool IsDynamic() const { return dynamic_; }

  private:
    bool OpenRemoteSession();
    // Cancels what is pending and starts writing opcode + payload.
    bool SendCommand(unsigned char opcode, const unsigned char* payload, std::size_t length);
    // Waits up to 2000 ms for the pending operation, cancels it after that,
    // and waits for a running completion.
    void CancelAllPendingIo();
    // Starts reading one reply; with a window, the completion posts it.
    bool BeginReceiveOperation(platform::HWND window);
    bool WaitForEvent(int timeoutMs);
    // Waits for the write and the reply; `payload` gets what follows status
    // and opcode.
    bool WaitForResponseAndVerify(unsigned char opcode, int replyWaitMs, int writeWaitMs,
                                  std::vector<unsigned char>& payload);
    // The reply without the channel header; false when below the minimum.
    bool StripReply(const unsigned char* data, std::size_t size, const unsigned char** reply,
                    std::size_t* length) const;
    unsigned char AskPort(unsigned char opcode, int replyWaitMs, int& port);
    void RunIo(bool write, platform::HWND window);
    void OnSwipeResponseReceived(platform::HWND window);

    std::unique_ptr<platform::ChannelSocket> channel_;
    bool dynamic_ = false;
    CCardData card_;
    platform::Event event_{true};
    std::thread ioThread_;
    // The buffer of the operation in flight and its outcome (written by the
    // I/O thread before it sets the event).
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kChannelBufferSize);
    std::size_t length_ = 0;
    int ioStatus_ = 0;  // platform::ChannelSocket::Status
};

}  // namespace CardSwiper
