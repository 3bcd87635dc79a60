#pragma once
// Magnetic-stripe card readers ("swipers").
//
// A card dialog or the workstation set-up makes a reader with
// `CreateCardReader`, configures or detects it, and starts a read with
// `ReadCardAsync`. Each swipe is posted to the given window as
// kSwipeMessage, wParam = status (0 complete, 2 incomplete), lParam = the
// reader's own `CCardData` (the next read clears it). Nothing is shown to the
// user: failures give false or type 0 and a line in the reader's log.
//
// Port types (kept in [Card Reader] "Port" of QN_TEKRA.ini, see
// QN_TEKRA/records/payments/CardReaderSettings.h):
//
// | type | "Port" text | device                                   |
// |------|-------------|------------------------------------------|
// | 0    | ""          | none                                     |
// | 1    | "USB"       | USB HID swipe reader                     |
// | 2    | "USBKB"     | USB reader in keyboard emulation (wedge) |
// | 3    | "COM%d"     | serial reader on a COM port              |
// | 4    | "KB"        | keyboard-wedge reader                    |
//
// `CCardData` on the wire (no class header): the seven fields below in
// order, each an 8-bit string with the archive length prefix:
//
// | length L              | prefix                              |
// |-----------------------|-------------------------------------|
// | below 255             | 1 byte L                            |
// | below 0xFFFE          | 0xFF, 16-bit L (little-endian)      |
// | otherwise             | 0xFF, 0xFFFF, 32-bit L              |
// | reading only: 16-bit  | 0xFF, 0xFFFE, then one of the above |
// | characters            | counting 16-bit characters          |
//
// Tracks of the USB HID reader (type 1): in its input report, usage page
// 0xFF00:
//
// | track | length (value) | bytes (array of 8-bit values) |
// |-------|----------------|-------------------------------|
// | 1     | 0x28           | 0x30                          |
// | 2     | 0x29           | 0x31                          |
// | 3     | 0x2A           | 0x32                          |
// Each track is its array cut to its length (a length beyond the array
// takes the whole array); a track whose array cannot be read is empty. The
// HID readers are vendor 0x0801: product 2 is read as reports (type 1),
// product 1 types as a keyboard (type 2, its wedge bound by the report
// length); the last such device listed wins.
//
// Track and name parsing (text readers: serial and keyboard):
//
// | step          | rule                                                          |
// |---------------|---------------------------------------------------------------|
// | tracks        | track 1 = text up to and with the first '?' (not at 0),       |
// |               | track 2 = after it up to and with the next '?', track 3 = the |
// |               | rest; "%E?", ";E?", "+E?" (read errors) become empty          |
// | gate          | nothing is filled unless track 1 starts with "%B"             |
// | account       | from the third character up to '^', blanks removed; empty:   |
// |               | stop                                                          |
// | name          | up to the next '^'; empty: stop                               |
// | last name     | name up to one of "0123456789/"                               |
// | first name    | then up to one of "/ ."                                       |
// | re-split      | first name empty, last not: first = up to ' ' or '.', last = |
// |               | then up to '/' or '.' (JOHN SMITH)                            |
// | expiry        | rest up to '?': must start with a digit; YY then MM           |
// Tokens skip leading delimiters, as string tokenizing does.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/hidraw.h"
#include "platform/window/window.h"

namespace platform {
class HidDevice;
class SerialPort;
}  // namespace platform

namespace CardSwiper {

constexpr unsigned kSwipeMessage = platform::WM_APP + 10;  // 0x800A

class CCardData {
  public:
    std::string accountNumber;
    std::string lastName;
    std::string firstName;
    std::string expiryYear;
    std::string expiryMonth;
    std::string track1;
    std::string track2;

    void Clear();
    bool IsComplete() const;
    // Appends the seven fields to `out`.
    void Serialize(std::vector<unsigned char>& out) const;
    // Reads the seven fields from the `size` bytes at `data`; `used` gets the
    // bytes taken. False (and the record cleared) when a prefix or a text
    // runs past the end.
    bool Deserialize(const unsigned char* data, std::size_t size, std::size_t* used = nullptr);
};

// The three tracks of a text read (see the table above).
void SplitTextTracks(const std::string& text, std::string tracks[3]);
// The three tracks of a HID input report (`size` bytes, id byte first).
void ReportTracks(const platform::HidReportLayout& layout, const unsigned char* report,
                  std::size_t size, std::string tracks[3]);
// Clears `card` and fills it from tracks 1 and 2 (see the table above).
void ParseTracks(const std::string& track1, const std::string& track2, CCardData& card);

bool IsKeyboardReaderPort(unsigned char type);

// HKEY_CURRENT_USER "Software\Calvora\TEKRA\<reader name>" "LogFilePath";
// empty when missing.
std::string ReadLogFilePath(const std::string& readerName);

class CCardReaderBase {
  public:
    virtual ~CCardReaderBase() = default;
    virtual bool Initialize(unsigned char& type) = 0;
    virtual bool ReadCardAsync(platform::HWND window) = 0;
    virtual void CancelRead() = 0;
    virtual unsigned char SearchForSwiper(int& port) = 0;
    virtual long ProcessKeyboardMessage(platform::HWND window, platform::Message* message) = 0;
    virtual unsigned char ReadConfig(int& port) = 0;
    virtual bool SaveConfig(unsigned char type, int port) = 0;

    // Appends a printf-style line (and "\r\n") to the log file, under one
    // lock; a file this call made starts with "Log file created on ...".
    // Nothing when no log file is configured. Never given card text.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::string& LogFilePath() const { return logPath_; }

  protected:
    std::string logPath_;

  private:
    std::mutex logMutex_;
};

class CLocalCardReader : public CCardReaderBase {
  public:
    static constexpr const char kReaderName[] = "CardReader";
    static constexpr std::size_t kKeyboardBufferSize = 256;

    explicit CLocalCardReader(bool keyboardOnly = false);
    ~CLocalCardReader() override;

    bool Initialize(unsigned char& type) override;
    bool ReadCardAsync(platform::HWND window) override;
    void CancelRead() override;
    unsigned char SearchForSwiper(int& port) override;
    long ProcessKeyboardMessage(platform::HWND window, platform::Message* message) override;
    unsigned char ReadConfig(int& port) override;
    bool SaveConfig(unsigned char type, int port) override;

    const CCardData& CardData() const { return card_; }
    unsigned char PortType() const { return type_; }

    // The serial probe: opens COM `port` at 9600 8N1 and takes the sign-on
    // (exactly 12 bytes ending in CR). Detection mode waits 20 ms a byte
    // plus 350 ms in all; read mode waits up to 1000 ms. Null when the port
    // did not answer.
    std::unique_ptr<platform::SerialPort> InitSerialDevice(int port, bool detection);

    static constexpr unsigned kHidVendorId = 0x0801;
    // The HID devices of the active source: the type of the last reader found
    // (1 for product 2, 2 for product 1), 0 when none; keeps its path and
    // report layout.
    unsigned char SearchHidDevices();

  private:
    void Deliver(platform::HWND window);  // parses the buffer's text and posts
    void Post(platform::HWND window);     // posts the parsed record
    void SerialReadLoop(std::unique_ptr<platform::SerialPort> port, platform::HWND window);
    void HidReadLoop(std::unique_ptr<platform::HidDevice> device, platform::HidReportLayout layout,
                     platform::HWND window);

    CCardData card_;
    unsigned char type_ = 0;
    int comPort_ = 1;
    bool keyboardOnly_ = false;
    int capture_ = -1;  // keyboard capture position; -1: waiting for the sentinel
    std::vector<unsigned char> buffer_;
    std::size_t reportLength_ = 0;
    platform::HidDeviceInfo hidDevice_;  // the HID reader found, if any

    // The pending read: its thread and the port or device it waits on.
    std::thread readThread_;
    std::mutex portMutex_;
    platform::SerialPort* pendingPort_ = nullptr;
    platform::HidDevice* pendingDevice_ = nullptr;
    std::atomic<bool> cancelled_{false};
};

// The reader for this process: in a remote-desktop session, unless
// `doNotUseRemoting`, the remote reader; else a local reader with the
// keyboard-only flag clear. The caller owns it.
CCardReaderBase* CreateCardReader(bool doNotUseRemoting);

// Gives the workstation settings their port reading (a reader from the
// factory with the cached "DoNotUseWts" flag, its ReadConfig, then deleted).
// Runs when this file's objects are initialised; the library calls it too,
// which keeps them in. Returns true.
bool InstallWorkstationReader();

}  // namespace CardSwiper
