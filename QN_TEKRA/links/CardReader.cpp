/*
 * Reads magnetic cards from a local swiper and posts the parsed card to a window. Initialize picks
 * the reader type (1 and 2 from a HID search, 3 a COM port, 4 keyboard only) from the
 * configuration and sizes buffer_. ReadCardAsync then either starts a worker thread that reads the
 * HID device or the serial port, or arms keyboard capture that ProcessKeyboardMessage feeds. Every
 * path ends in Post, which sends kSwipeMessage with a pointer to card_. CancelRead must finish,
 * interrupting any pending read under portMutex_ and joining the thread, before buffer_ or card_
 * are reused. The card record is also written to and read from length-prefixed archive strings.
 */
#include "QN_TEKRA/links/CardReader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/links/RemoteCardReader.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/devices/comports.h"
#include "platform/devices/hidraw.h"
#include "platform/devices/serialport.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/inifile.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"

namespace CardSwiper {
namespace {

// ---- archive strings ------------------------------------------------------

void PutLength(std::vector<unsigned char>& out, std::size_t length) {
    const auto put16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    };
    // Examples: 200 is written as the single byte 0xC8, 300 as 0xFF 0x2C 0x01, and 70000 (0x11170)
    // as 0xFF 0xFF 0xFF followed by 0x70 0x11 0x01 0x00.
    if (length < 0xFF) {
        out.push_back(static_cast<unsigned char>(length));
    } else if (length < 0xFFFE) {
        out.push_back(0xFF);
        put16(static_cast<std::uint32_t>(length));
    } else {
        out.push_back(0xFF);
        put16(0xFFFF);
        const auto v = static_cast<std::uint32_t>(length);
        put16(v & 0xFFFF);
        put16(v >> 16);
    }
}

// Reads archive strings written in the PutLength layout from a fixed byte range. at_ only moves
// forward and never passes size_.
class ArchiveReader {
  public:
    ArchiveReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Used() const { return at_; }

    bool ReadString(std::string& text) {
        bool wide = false;
        std::uint64_t length = 0;
        if (!ReadLength(wide, length)) return false;
        const std::uint64_t bytes = wide ? length * 2 : length;
        // A length that claims more bytes than remain fails the read before anything is copied,
        // and text keeps its previous contents.
        if (bytes > size_ - at_) return false;
        text.clear();
        if (wide) {
            // 16-bit characters become 8-bit ones; those beyond one byte
            // become '?', as the narrowing conversion gives them.
            for (std::uint64_t i = 0; i < length; ++i) {
                const unsigned ch = data_[at_ + 2 * i] | (data_[at_ + 2 * i + 1] << 8);
                text.push_back(ch < 0x100 ? static_cast<char>(ch) : '?');
            }
        } else {
            text.assign(reinterpret_cast<const char*>(data_ + at_),
                        static_cast<std::size_t>(length));
        }
        at_ += static_cast<std::size_t>(bytes);
        return true;
    }

  private:
    bool Byte(std::uint32_t& v) {
        if (at_ >= size_) return false;
        v = data_[at_++];
        return true;
    }
    bool Word(std::uint32_t& v) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        if (!Byte(lo) || !Byte(hi)) return false;
        v = lo | (hi << 8);
        return true;
    }
    // Mirrors PutLength. A byte below 0xFF is the length. Otherwise a 16-bit word follows, where
    // 0xFFFE marks 16-bit characters, a value below 0xFFFF is the length, and 0xFFFF means two
    // more words follow and form a 32-bit length.
    bool ReadLength(bool& wide, std::uint64_t& length) {
        std::uint32_t b = 0;
        if (!Byte(b)) return false;
        if (b < 0xFF) {
            length = b;
            return true;
        }
        std::uint32_t w = 0;
        if (!Word(w)) return false;
        if (w == 0xFFFE) {
            // The 16-bit character marker: a length follows as above.
            if (wide) return false;
            wide = true;
            return ReadLength(wide, length);
        }
        if (w < 0xFFFF) {
            length = w;
            return true;
        }
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        if (!Word(lo) || !Word(hi)) return false;
        length = lo | (static_cast<std::uint64_t>(hi) << 16);
        return true;
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// ---- tokenizing as strtok does ---------------------------------------------

class Tokenizer {
  public:
    explicit Tokenizer(std::string text) : text_(std::move(text)) {}
    // Skips leading delimiters, takes up to the next one and steps over it.
    std::string Next(const char* delimiters) {
        std::size_t begin = text_.find_first_not_of(delimiters, at_);
        if (begin == std::string::npos) {
            at_ = text_.size();
            return std::string();
        }
        std::size_t end = text_.find_first_of(delimiters, begin);
        if (end == std::string::npos) {
            at_ = text_.size();
            return text_.substr(begin);
        }
        // Steps over exactly one delimiter. Any further delimiters are skipped at the start of the
        // next call.
        at_ = end + 1;
        return text_.substr(begin, end - begin);
    }

  private:
    std::string text_;
    std::size_t at_ = 0;
};

}  // namespace

// ---- the card record -------------------------------------------------------

void CCardData::Clear() {
    for (std::string* field :
         {&accountNumber, &lastName, &firstName, &expiryYear, &expiryMonth, &track1, &track2})
        field->clear();
}

// Every one of the seven fields must be non-empty. Post uses this check to choose status 0 over
// status 2.
bool CCardData::IsComplete() const {
    for (const std::string* field :
         {&accountNumber, &lastName, &firstName, &expiryYear, &expiryMonth, &track1, &track2})
        if (field->empty()) return false;
    return true;
}

// Appends the fields in a fixed order: account, last name, first name, year, month, track 1 and
// track 2. Deserialize reads them back in the same order.
void CCardData::Serialize(std::vector<unsigned char>& out) const {
    for (const std::string* field :
         {&accountNumber, &lastName, &firstName, &expiryYear, &expiryMonth, &track1, &track2}) {
        PutLength(out, field->size());
        out.insert(out.end(), field->begin(), field->end());
    }
}

// Either all seven fields are read, or all of them are cleared and *used is set to 0. On success
// *used is the number of bytes consumed, so a caller can step to the next record.
bool CCardData::Deserialize(const unsigned char* data, std::size_t size, std::size_t* used) {
    ArchiveReader reader(data, size);
    for (std::string* field :
         {&accountNumber, &lastName, &firstName, &expiryYear, &expiryMonth, &track1, &track2}) {
        if (!reader.ReadString(*field)) {
            Clear();
            if (used) *used = 0;
            return false;
        }
    }
    if (used) *used = reader.Used();
    return true;
}

// ---- tracks ----------------------------------------------------------------

void SplitTextTracks(const std::string& text, std::string tracks[3]) {
    for (int i = 0; i < 3; ++i) tracks[i].clear();
    // Example: "%B123^DOE/JOHN^2512?;123=2512?" splits at each '?' into track 1
    // "%B123^DOE/JOHN^2512?", track 2 ";123=2512?" and an empty track 3. Text after a NUL is
    // ignored, and text that has no '?', or starts with one, leaves all three tracks empty.
    const std::string whole = text.substr(0, text.find('\0'));
    const std::size_t e = whole.find('?');
    if (e == std::string::npos || e == 0) return;
    tracks[0] = whole.substr(0, e + 1);
    // A track that is exactly "%E?", ";E?" or "+E?" is kept as empty.
    if (tracks[0] == "%E?") tracks[0].clear();
    const std::size_t g = whole.find('?', e + 1);
    if (g == std::string::npos) return;
    tracks[1] = whole.substr(e + 1, g - e);
    if (tracks[1] == ";E?") tracks[1].clear();
    tracks[2] = whole.substr(g + 1);
    if (tracks[2] == "+E?") tracks[2].clear();
}

void ReportTracks(const platform::HidReportLayout& layout, const unsigned char* report,
                  std::size_t size, std::string tracks[3]) {
    // On the vendor page, usage 0x30+i holds the bytes of track i+1 and usage 0x28+i holds its
    // length. A track whose bytes are missing stays empty, and a missing length also gives an
    // empty track.
    constexpr std::uint16_t kTrackPage = 0xFF00;
    for (int i = 0; i < 3; ++i) {
        tracks[i].clear();
        std::vector<unsigned char> bytes;
        if (!platform::GetUsageValueArray(layout, kTrackPage, static_cast<std::uint16_t>(0x30 + i),
                                          report, size, bytes))
            continue;
        std::uint32_t length = 0;
        if (!platform::GetUsageValue(layout, kTrackPage, static_cast<std::uint16_t>(0x28 + i),
                                     report, size, length))
            length = 0;
        // A length beyond the array would read past it: the array is all.
        tracks[i].assign(bytes.begin(),
                         bytes.begin() + std::min<std::size_t>(length, bytes.size()));
    }
}

void ParseTracks(const std::string& track1, const std::string& track2, CCardData& card) {
    card.Clear();
    // Only a track 1 starting with "%B" is parsed. Otherwise the card stays fully cleared, even
    // when track 2 has data.
    if (track1.rfind("%B", 0) != 0) return;
    // The raw tracks are stored before any field is checked, so a card that stops early below
    // still carries them. Track 2 is kept as it is and never parsed.
    card.track1 = track1;
    card.track2 = track2;
    Tokenizer fields(track1.substr(2));
    std::string account = fields.Next("^");
    std::string compact;
    for (char c : account)
        if (c != ' ') compact.push_back(c);
    card.accountNumber = compact;
    // Example: for "%B4111 1111^DOE/JOHN^2512101?" the account becomes "41111111", the name
    // "DOE/JOHN" and the rest "2512101".
    if (compact.empty()) return;
    const std::string name = fields.Next("^");
    if (name.empty()) return;
    const std::string rest = fields.Next("?");

    Tokenizer names(name);
    // For "DOE/JOHN", the last name is taken up to a digit or '/' ("DOE") and the first name runs
    // up to '/', space or '.' ("JOHN").
    card.lastName = names.Next("0123456789/");
    card.firstName = names.Next("/ .");
    // For a name with no '/', such as "JOHN DOE", the first pass gives the last name "JOHN DOE"
    // and an empty first name. This second pass then splits it into first name "JOHN" and last
    // name "DOE".
    if (card.firstName.empty() && !card.lastName.empty()) {
        Tokenizer again(name);
        card.firstName = again.Next(" .");
        card.lastName = again.Next("/.");
    }
    // Expiry is read only when the rest starts with a digit: "2512101" gives year "25" and month
    // "12". A rest of only two characters leaves the month empty.
    if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
        card.expiryYear = rest.substr(0, 2);
        card.expiryMonth = rest.size() > 2 ? rest.substr(2, 2) : std::string();
    }
}

// Types 2 and 4 deliver the card as typed characters through ProcessKeyboardMessage instead of
// through a read thread.
bool IsKeyboardReaderPort(unsigned char type) {
    return type == 2 || type == 4;
}

// Reads the LogFilePath value from the current user's registry key for the named reader. Any
// failure, or a value that is not a string type, returns empty, and an empty path turns logging
// off.
std::string ReadLogFilePath(const std::string& readerName) {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    const std::string key = std::string("Software\\Calvora\\TEKRA\\") + readerName;
    if (platform::RegQueryValue(platform::HKEY_CURRENT_USER, key, "LogFilePath", &type, &data) !=
        platform::RegStatus::Ok)
        return std::string();
    if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) return std::string();
    // At most 1024 bytes are used, and the text stops at the first NUL, which drops the terminator
    // stored with the string.
    if (data.size() > 1024) data.resize(1024);
    std::string path(data.begin(), data.end());
    return path.substr(0, path.find('\0'));
}

// ---- the log ---------------------------------------------------------------

void CCardReaderBase::Log(const char* format, ...) {
    // logMutex_ keeps lines from the read thread and the calling thread from mixing in the file.
    // Nothing is formatted when no log path is set.
    std::lock_guard<std::mutex> lock(logMutex_);
    if (logPath_.empty()) return;
    va_list args;
    va_start(args, format);
    std::string line = tekra::FormatTextList(format, args);
    va_end(args);
    line += "\r\n";
    // The callback builds a heading line, "Log file created on" followed by the computer name and
    // the local time as MM/DD/YYYY HH:MM.
    platform::AppendToFile(logPath_, line, [] {
        const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%2.2d/%2.2d/%4.4d %2.2d:%2.2d\r\n", now.tm_mon + 1,
                      now.tm_mday, now.tm_year + 1900, now.tm_hour, now.tm_min);
        return "Log file created on " + platform::ComputerName(255) + " " + stamp;
    });
}

// ---- the local reader ------------------------------------------------------

CLocalCardReader::CLocalCardReader(bool keyboardOnly) : keyboardOnly_(keyboardOnly) {
    logPath_ = ReadLogFilePath(kReaderName);
}

CLocalCardReader::~CLocalCardReader() {
    CancelRead();
}

// Always returns true; the result is in type, where 0 means no reader. Port defaults to 1 when the
// configuration is not read.
bool CLocalCardReader::Initialize(unsigned char& type) {
    int port = 1;
    unsigned char found = 0;
    if (keyboardOnly_) {
        found = 4;
    } else {
        found = ReadConfig(port);
    }
    comPort_ = port;
    // A configured type 1 is replaced by the HID search result, which can also be 2 or 0. Every
    // other type uses the keyboard buffer size instead.
    if (found == 1) {
        found = SearchHidDevices();
    } else {
        reportLength_ = kKeyboardBufferSize;
    }
    // buffer_ only grows, and it keeps one extra byte for the terminator. It is not sized when no
    // reader was found, and ReadCardAsync then refuses to start.
    if (found != 0 && reportLength_ != 0 && buffer_.size() < reportLength_ + 1)
        buffer_.resize(reportLength_ + 1);
    type_ = found;
    type = found;
    return true;
}

unsigned char CLocalCardReader::ReadConfig(int& port) {
    return ReadLocalPortConfig(port);
}

// Writes USB, USBKB, COMn or KB for types 1 to 4. Any other type writes an empty value.
bool CLocalCardReader::SaveConfig(unsigned char type, int port) {
    std::string path;
    GetIniFilePath(path, false);
    if (path.empty()) return false;
    std::string text;
    switch (type) {
        case 1:
            text = "USB";
            break;
        case 2:
            text = "USBKB";
            break;
        case 3:
            text = "COM" + std::to_string(port);
            break;
        case 4:
            text = "KB";
            break;
        default:
            break;
    }
    if (!platform::WriteProfileString(path, kCardReaderSection, kPortKey, text)) {
        Log("Unable to write to the config file. %s",
            platform::SystemErrorText(platform::LastSystemError()).c_str());
        return false;
    }
    return true;
}

// Returns the open port only after a valid sign-on. The caller then owns it, and every failure
// returns null after logging the reason.
std::unique_ptr<platform::SerialPort> CLocalCardReader::InitSerialDevice(int port, bool detection) {
    const std::string name = "COM" + std::to_string(port);
    if (detection) Log("Attempting to detect swiper on port: %s...", name.c_str());
    auto serial = std::make_unique<platform::SerialPort>();
    const std::string device = platform::ComPortDevice(port);
    if (device.empty() || serial->Open(device) != platform::SerialPort::OpenResult::Ok) {
        Log("[InitSerialDevice] Can't open %s. %s", name.c_str(),
            platform::SystemErrorText(platform::LastSystemError()).c_str());
        return nullptr;
    }
    if (!serial->SetRaw8N1(9600)) {
        Log("Unable to set %s settings. %s", name.c_str(),
            platform::SystemErrorText(platform::LastSystemError()).c_str());
        return nullptr;
    }
    // The sign-on: up to 64 bytes; a gap of 200 ms between bytes ends it.
    constexpr std::size_t kSignOnMax = 64;
    constexpr int kIntervalMs = 200;
    // Detection allows 20*64+350 = 1630 ms in all, and a normal open allows 1000 ms.
    const int totalMs = detection ? 20 * static_cast<int>(kSignOnMax) + 350 : 1000;
    unsigned char signOn[kSignOnMax];
    std::size_t got = 0;
    const std::int64_t start = platform::ActiveClock().SteadyMs();
    while (got < kSignOnMax) {
        const std::int64_t left = totalMs - (platform::ActiveClock().SteadyMs() - start);
        if (left <= 0) break;
        // The first read may wait the whole remaining time. After that, a read waits at most 200
        // ms, so a pause in the data ends the sign-on.
        const int wait = got == 0 ? static_cast<int>(left)
                                  : static_cast<int>(std::min<std::int64_t>(left, kIntervalMs));
        const int n = serial->ReadOnActiveClock(signOn + got, kSignOnMax - got, wait);
        if (n < 0) {
            Log("Unable to read from device on %s. %s", name.c_str(),
                platform::SystemErrorText(platform::LastSystemError()).c_str());
            return nullptr;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0 && !detection) {
        Log("Timeout expired waiting for sign-on message from device %s.", name.c_str());
        return nullptr;
    }
    // Only a sign-on of exactly 12 bytes whose last byte is 13 is accepted.
    if (got == 12 && signOn[11] == 13) {
        if (detection) Log("** Possible MagTek device detected on %s.", name.c_str());
        return serial;
    }
    if (detection)
        Log("No MagTek device detected on %s.", name.c_str());
    else
        Log("Unexpected response from device on %s.", name.c_str());
    return nullptr;
}

unsigned char CLocalCardReader::SearchHidDevices() {
    // hidDevice_ is reset first, so a search that finds nothing leaves no stale device.
    hidDevice_ = platform::HidDeviceInfo();
    unsigned char found = 0;
    for (const platform::HidDeviceInfo& device : platform::ActiveHidSource().Enumerate()) {
        if (device.vendorId != kHidVendorId || (device.productId != 1 && device.productId != 2))
            continue;
        // The ids come from the device list; the device must also open.
        platform::HidDevice probe;
        if (!probe.Open(device)) {
            Log("Can't open %s. %s", device.path.c_str(),
                platform::SystemErrorText(platform::LastSystemError()).c_str());
            continue;
        }
        // The loop does not stop at the first match, so the last matching device that opens is
        // kept. Product 2 gives type 1 and product 1 gives type 2.
        hidDevice_ = device;
        reportLength_ = device.layout.inputReportLength;
        found = device.productId == 2 ? 1 : 2;
    }
    return found;
}

unsigned char CLocalCardReader::SearchForSwiper(int& port) {
    port = 1;
    // HID devices are tried first, then COM1 to COM21 in turn. A COM hit returns type 3 with its
    // number in port.
    if (const unsigned char hid = SearchHidDevices(); hid != 0) return hid;
    for (int number = 1; number <= 21; ++number) {
        if (InitSerialDevice(number, true)) {
            port = number;
            return 3;
        }
    }
    return 0;
}

bool CLocalCardReader::ReadCardAsync(platform::HWND window) {
    // Joins any previous read before buffer_ and card_ are reused. card_ is cleared here, so a
    // window must finish reading a posted card before the next call.
    CancelRead();
    card_.Clear();
    if (type_ == 0) return false;
    if (IsKeyboardReaderPort(type_)) {
        // Keyboard types start no thread. They only arm capture_ so ProcessKeyboardMessage waits
        // for the start character.
        capture_ = -1;
        return true;
    }
    if (type_ == 1) {
        auto device = std::make_unique<platform::HidDevice>();
        if (!device->Open(hidDevice_)) {
            Log("Can't open device: %s\r\n\tError:%s", hidDevice_.path.c_str(),
                platform::SystemErrorText(platform::LastSystemError()).c_str());
            return false;
        }
        if (buffer_.empty()) return false;
        cancelled_ = false;
        {
            std::lock_guard<std::mutex> lock(portMutex_);
            // Published under portMutex_ before the thread starts, so CancelRead can interrupt a
            // read that is still blocked. The thread owns the device it is given.
            pendingDevice_ = device.get();
        }
        readThread_ = std::thread(&CLocalCardReader::HidReadLoop, this, std::move(device),
                                  hidDevice_.layout, window);
        return true;
    }
    if (type_ != 3) return false;
    std::unique_ptr<platform::SerialPort> serial = InitSerialDevice(comPort_, false);
    if (!serial) {
        const std::string name = "COM" + std::to_string(comPort_);
        Log("Can't open device: %s\r\n\tError:%s", name.c_str(),
            platform::SystemErrorText(platform::LastSystemError()).c_str());
        return false;
    }
    if (buffer_.empty()) return false;
    cancelled_ = false;
    {
        std::lock_guard<std::mutex> lock(portMutex_);
        pendingPort_ = serial.get();
    }
    readThread_ = std::thread(&CLocalCardReader::SerialReadLoop, this, std::move(serial), window);
    return true;
}

void CLocalCardReader::SerialReadLoop(std::unique_ptr<platform::SerialPort> serial,
                                      platform::HWND window) {
    // Text types keep the last byte for the terminator.
    const std::size_t room = buffer_.size() - 1;
    std::size_t got = 0;
    bool failed = false;
    while (got < room && !cancelled_) {
        // The first read waits without limit for a swipe. After the first bytes, a gap of 200 ms
        // ends the message.
        const int n = serial->Read(buffer_.data() + got, room - got, got == 0 ? -1 : 200);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) {
            // An empty read ends the message once data has arrived or after a cancel. Before any
            // data it simply waits again.
            if (got > 0 || cancelled_) break;
            continue;
        }
        got += static_cast<std::size_t>(n);
    }
    {
        // Cleared before the port is destroyed on return, so CancelRead never interrupts a port
        // that is gone.
        std::lock_guard<std::mutex> lock(portMutex_);
        pendingPort_ = nullptr;
    }
    if (cancelled_) return;
    // A failure after some bytes have arrived still delivers those bytes. Only a failure before
    // any data is logged and dropped.
    if (failed && got == 0) {
        Log("[OnAsyncSwipeResponseReceived] GetOverlappedResult: %s",
            platform::SystemErrorText(platform::LastSystemError()).c_str());
        return;
    }
    if (got == 0) return;
    buffer_[got] = 0;
    Deliver(window);
}

void CLocalCardReader::HidReadLoop(std::unique_ptr<platform::HidDevice> device,
                                   platform::HidReportLayout layout, platform::HWND window) {
    std::size_t got = 0;
    const auto result = device->ReadReport(buffer_.data(), buffer_.size(), &got);
    // Taken right after the read, before other calls can change the last error that is logged
    // below.
    const int error = platform::LastSystemError();
    {
        std::lock_guard<std::mutex> lock(portMutex_);
        pendingDevice_ = nullptr;
    }
    // A cancelled or interrupted read returns without posting anything.
    if (cancelled_ || result == platform::HidDevice::ReadResult::Interrupted) return;
    if (result == platform::HidDevice::ReadResult::Failed) {
        Log("[OnAsyncSwipeResponseReceived] GetOverlappedResult: %s",
            platform::SystemErrorText(error).c_str());
        return;
    }
    if (got == 0) return;
    std::string tracks[3];
    ReportTracks(layout, buffer_.data(), got, tracks);
    ParseTracks(tracks[0], tracks[1], card_);
    Post(window);
}

void CLocalCardReader::Deliver(platform::HWND window) {
    std::string tracks[3];
    SplitTextTracks(std::string(reinterpret_cast<const char*>(buffer_.data())), tracks);
    ParseTracks(tracks[0], tracks[1], card_);
    Post(window);
}

void CLocalCardReader::Post(platform::HWND window) {
    // Status 0 means every card field was filled; status 2 means some were not, and the window is
    // also flashed. The posted pointer refers to card_, which stays owned by this reader.
    const unsigned status = card_.IsComplete() ? 0 : 2;
    if (status == 2) platform::FlashWindowEx(window, 3, 100);
    platform::PostMessage(window, kSwipeMessage, status,
                          reinterpret_cast<platform::LPARAM>(&card_));
}

void CLocalCardReader::CancelRead() {
    if (IsKeyboardReaderPort(type_)) capture_ = -1;
    if (readThread_.joinable()) {
        // Set before the interrupt, so a loop woken by it sees the cancel and returns without
        // posting.
        cancelled_ = true;
        {
            std::lock_guard<std::mutex> lock(portMutex_);
            if (pendingPort_) pendingPort_->Interrupt();
            if (pendingDevice_) pendingDevice_->Interrupt();
        }
        readThread_.join();
    }
}

long CLocalCardReader::ProcessKeyboardMessage(platform::HWND window, platform::Message* message) {
    if (!IsKeyboardReaderPort(type_) || message == nullptr) return 0;
    // capture_ is -1 while waiting for the start character and otherwise the next write position
    // in buffer_. The return value is 1 for a message that was consumed.
    if (capture_ < 0) {
        if (message->message != platform::WM_CHAR) return 0;
        // Type 4 starts on character 0xB7 and type 2 on 0x1E. The window gets focus so the
        // characters that follow reach it.
        const unsigned char sentinel = type_ == 4 ? 0xB7 : 0x1E;
        if ((message->wParam & 0xFF) != sentinel) return 0;
        if (platform::Wnd* wnd = platform::Wnd::FromHandle(window)) wnd->SetFocus();
        capture_ = 0;
        return 1;
    }
    // Only the key-up of Return ends the capture, which terminates the text and delivers it. Other
    // key-ups pass on.
    if (message->message == platform::WM_KEYUP) {
        if (message->wParam != platform::VK_RETURN) return 0;
        buffer_[static_cast<std::size_t>(capture_)] = 0;
        capture_ = -1;
        Deliver(window);
        return 1;
    }
    if (message->message == platform::WM_CHAR) {
        // The last byte stays for the terminator: characters beyond the
        // buffer are dropped, Return still ends the capture.
        if (static_cast<std::size_t>(capture_) + 1 < buffer_.size()) {
            buffer_[static_cast<std::size_t>(capture_)] =
                static_cast<unsigned char>(message->wParam & 0xFF);
            ++capture_;
        }
        return 1;
    }
    return 0;
}

CCardReaderBase* CreateCardReader(bool doNotUseRemoting) {
    // The caller owns the returned reader. The remote reader is chosen only in a remote session,
    // and only when remoting is not turned off.
    if (IsRemoteSession() && !doNotUseRemoting) return new CRemoteCardReader();
    return new CLocalCardReader(false);
}

namespace {

// A temporary reader of the kind the workstation would use reads the configured type, and port
// stays 1 when the configuration gives none.
std::uint8_t ReadWorkstationReaderConfig(std::int32_t& port) {
    port = 1;
    std::unique_ptr<CCardReaderBase> reader(CreateCardReader(GetDoNotUseWts(false)));
    int number = 1;
    const unsigned char type = reader->ReadConfig(number);
    port = number;
    return type;
}

[[maybe_unused]] const bool workstationReaderInstalled = InstallWorkstationReader();

}  // namespace

bool InstallWorkstationReader() {
    // Registers the reader above as the source of the port configuration. Calling it again
    // registers the same function again.
    tekra::SetReaderPortConfigFunction(ReadWorkstationReaderConfig);
    return true;
}

}  // namespace CardSwiper
