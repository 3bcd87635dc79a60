// Card readers: the card record's bytes, track and name parsing, the
// configuration in QN_TEKRA.ini, the keyboard wedge, and the serial reader on
// a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/links/CardReader.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "platform/devices/comports.h"
#include "platform/devices/hidraw.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"
#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "platform/window/script.h"
#include "tests/support/load_fixture.h"
#include "tests/support/testsupport.h"
#include "tools/peers/pty_card_reader.h"

namespace {

using CardSwiper::CCardData;
using CardSwiper::CLocalCardReader;

// Truncates each int to one byte, so byte tables can be written as brace lists.
std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
    std::vector<unsigned char> out;
    for (int v : values) out.push_back(static_cast<unsigned char>(v));
    return out;
}

// ---- the record's bytes ----------------------------------------------------

TEST(CardDataBytes, EachFieldCarriesTheArchiveLengthPrefix) {
    // Each case pairs an account-number length with the bytes the serialized record must start
    // with.
    struct Case {
        std::size_t length;
        std::vector<unsigned char> prefix;
    };
    const Case cases[] = {
        {0, Bytes({0})},
        {254, Bytes({254})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
        {0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const Case& c : cases) {
        CCardData card;
        card.accountNumber.assign(c.length, '4');
        card.track2 = ";4?";
        std::vector<unsigned char> bytes;
        card.Serialize(bytes);
        ASSERT_GE(bytes.size(), c.prefix.size()) << c.length;
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + c.prefix.size()),
                  c.prefix)
            << c.length;
        // After the prefix come the account text, five empty fields of one zero byte each, then
        // track 2's one-byte prefix and its three characters. For length 0 that is 1 + 0 + 5 + 1 +
        // 3 = 10 bytes.
        EXPECT_EQ(bytes.size(), c.prefix.size() + c.length + 5 + 1 + 3);
        CCardData back;
        std::size_t used = 0;
        // used must equal the whole size, so the round trip consumes every byte and no more.
        ASSERT_TRUE(back.Deserialize(bytes.data(), bytes.size(), &used)) << c.length;
        EXPECT_EQ(used, bytes.size());
        EXPECT_EQ(back.accountNumber, card.accountNumber);
        EXPECT_EQ(back.track2, ";4?");
    }
}

TEST(CardDataBytes, SixteenBitTextIsReadAsEightBit) {
    // "AB" as 16-bit characters, then six empty fields.
    std::vector<unsigned char> bytes =
        Bytes({0xFF, 0xFE, 0xFF, 2, 'A', 0, 'B', 0, 0, 0, 0, 0, 0, 0});
    CCardData card;
    // The seven fields are read with no used pointer passed. The 16-bit text is narrowed to one
    // byte per character.
    ASSERT_TRUE(card.Deserialize(bytes.data(), bytes.size()));
    EXPECT_EQ(card.accountNumber, "AB");
}

TEST(CardDataBytes, APrefixOrTextPastTheEndFailsAndClears) {
    CCardData full;
    full.accountNumber = "4111111111111111";
    full.lastName = "SMITH";
    full.firstName = "JOHN";
    full.expiryYear = "29";
    full.expiryMonth = "12";
    full.track1 = "%B4111111111111111^SMITH/JOHN^2912?";
    full.track2 = ";4111111111111111=2912?";
    std::vector<unsigned char> bytes;
    full.Serialize(bytes);
    // Cuts include an empty buffer and one byte short. Each copy starts from the full record, so
    // the cleared account proves that a failed Deserialize resets the fields it had already read.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{10}, bytes.size() - 1}) {
        CCardData card = full;
        EXPECT_FALSE(card.Deserialize(bytes.data(), cut)) << cut;
        EXPECT_EQ(card.accountNumber, "") << cut;
        EXPECT_FALSE(card.IsComplete());
    }
    // A buffer holding only length bytes, with no text after them, must fail.
    const auto huge = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    CCardData card;
    EXPECT_FALSE(card.Deserialize(huge.data(), huge.size()));
}

// ---- tracks and names ------------------------------------------------------

TEST(CardTracks, TextAndNamesParseAsTheReaderSendsThem) {
    // Each row is a reader text string. SplitTextTracks splits it into tracks, and ParseTracks
    // fills the record from tracks 1 and 2.
    struct Case {
        const char* text;
        const char* account;
        const char* last;
        const char* first;
        const char* yy;
        const char* mm;
        const char* track2;
        bool complete;
    };
    // Rows show that spaces in the account are dropped, a name without '/' is read as first then
    // last, a title after '.' is cut, and a non-digit expiry leaves both date fields empty. A
    // blank account, error tracks, a format code other than B, or text with no sentinel gives
    // nothing.
    const Case cases[] = {
        {"%B4111 1111 1111 1111^SMITH/JOHN^29121010000?;4111111111111111=2912?+E?",
         "4111111111111111", "SMITH", "JOHN", "29", "12", ";4111111111111111=2912?", true},
        {"%B5500000000000004^JOHN SMITH^3001?;5500000000000004=3001?", "5500000000000004", "SMITH",
         "JOHN", "30", "01", ";5500000000000004=3001?", true},
        {"%B5500000000000004^SMITH/JOHN.MR^3001?;E?", "5500000000000004", "SMITH", "JOHN", "30",
         "01", "", false},
        {"%B4111111111111111^SMITH/JOHN^X912?;4?", "4111111111111111", "SMITH", "JOHN", "", "",
         ";4?", false},
        {"%B    ^SMITH/JOHN^2912?;4?", "", "", "", "", "", ";4?", false},
        {"%E?;E?+E?", "", "", "", "", "", "", false},
        {"%A4111^SMITH/JOHN^2912?;4?", "", "", "", "", "", "", false},
        {"no sentinel at all", "", "", "", "", "", "", false},
    };
    for (const Case& c : cases) {
        std::string tracks[3];
        CardSwiper::SplitTextTracks(c.text, tracks);
        CCardData card;
        // The stale account must be cleared, even for rows that parse nothing.
        card.accountNumber = "stale";
        CardSwiper::ParseTracks(tracks[0], tracks[1], card);
        EXPECT_EQ(card.accountNumber, c.account) << c.text;
        EXPECT_EQ(card.lastName, c.last) << c.text;
        EXPECT_EQ(card.firstName, c.first) << c.text;
        EXPECT_EQ(card.expiryYear, c.yy) << c.text;
        EXPECT_EQ(card.expiryMonth, c.mm) << c.text;
        // When nothing was parsed, track 2 and completeness are not checked.
        if (std::string(c.account).empty() && card.track1.empty()) continue;
        EXPECT_EQ(card.track2, c.track2) << c.text;
        EXPECT_EQ(card.IsComplete(), c.complete) << c.text;
    }
    std::string tracks[3];
    // Each track runs from its start sentinel ('%', ';' or '+') through its '?'.
    CardSwiper::SplitTextTracks("%B1^A/B^2901?;1=29?+3?", tracks);
    EXPECT_EQ(tracks[0], "%B1^A/B^2901?");
    EXPECT_EQ(tracks[1], ";1=29?");
    EXPECT_EQ(tracks[2], "+3?");
}

// ---- readers on a test folder ----------------------------------------------

// HID devices for the readers: each listed device hands out the read end of
// its own pipe; the test writes reports (as hidraw gives them) to the other.
class FakeHidSource : public platform::HidSource {
  public:
    // Both pipe ends of every listed device are owned here. Descriptors handed out by Open are
    // duplicates, so they are not closed here.
    ~FakeHidSource() override {
        for (Device& d : devices_) {
            ::close(d.pipe[0]);
            ::close(d.pipe[1]);
        }
    }
    // Lists a device; `opens` false makes its Open fail.
    std::size_t Add(unsigned vendor, unsigned product, const std::vector<unsigned char>& descriptor,
                    bool opens = true) {
        Device d;
        // The path comes from the list index, which is why the log checks later in the file can
        // name fake-hid-2.
        d.info.path = "fake-hid-" + std::to_string(devices_.size());
        d.info.vendorId = vendor;
        d.info.productId = product;
        // The report layout comes from the descriptor, and the descriptor must parse for the
        // device to be usable.
        EXPECT_TRUE(
            platform::ParseReportDescriptor(descriptor.data(), descriptor.size(), d.info.layout));
        // The read end is non-blocking, so an empty pipe never blocks the reader.
        EXPECT_EQ(::pipe2(d.pipe, O_CLOEXEC | O_NONBLOCK), 0);
        d.opens = opens;
        devices_.push_back(d);
        return devices_.size() - 1;
    }
    // A short write fails the test rather than leaving a partial report in the pipe.
    void Send(std::size_t device, const std::vector<unsigned char>& report) {
        ASSERT_EQ(::write(devices_[device].pipe[1], report.data(), report.size()),
                  static_cast<ssize_t>(report.size()));
    }
    std::vector<platform::HidDeviceInfo> Enumerate() override {
        std::vector<platform::HidDeviceInfo> list;
        for (const Device& d : devices_) list.push_back(d.info);
        return list;
    }
    // Returns a new duplicate of the read end, so the reader can close what it opened without
    // closing the fixture's pipe.
    int Open(const std::string& path) override {
        for (const Device& d : devices_)
            if (d.info.path == path && d.opens) return ::fcntl(d.pipe[0], F_DUPFD_CLOEXEC, 0);
        // An unknown path, or a device added with opens false, fails the way an unopenable device
        // node would.
        errno = EACCES;
        return -1;
    }

  private:
    struct Device {
        platform::HidDeviceInfo info;
        int pipe[2] = {-1, -1};
        bool opens = true;
    };
    std::vector<Device> devices_;
};

// A swipe reader's report: three status bytes, the three track lengths, and
// the track arrays of 40, 40 and 8 bytes (no report id).
const std::vector<unsigned char> kSwipeDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08,        // page 0xFF00, 8-bit fields
    0x09, 0x20, 0x09, 0x21, 0x09, 0x22, 0x95, 0x03, 0x81, 0x02,  // status
    0x09, 0x28, 0x09, 0x29, 0x09, 0x2A, 0x95, 0x03, 0x81, 0x02,  // lengths
    0x09, 0x30, 0x95, 0x28, 0x82, 0x02, 0x01,                    // track 1: 40
    0x09, 0x31, 0x95, 0x28, 0x82, 0x02, 0x01,                    // track 2: 40
    0x09, 0x32, 0x95, 0x08, 0x82, 0x02, 0x01, 0xC0,              // track 3: 8
};
// One id byte, three status bytes, three lengths and the three track arrays: 1 + 3 + 3 + 40 + 40 +
// 8 = 95.
constexpr std::size_t kSwipeReportLength = 1 + 3 + 3 + 40 + 40 + 8;

// The report as hidraw gives it (no id byte) with the given lengths.
std::vector<unsigned char> SwipeReport(const std::string& track1, const std::string& track2,
                                       int length1, int length2) {
    // Without the id byte the report is 94 bytes, all zero. Bytes 0 to 2 are status and 3 to 5 are
    // the lengths, with track 3's length left at 0. Track 1's array starts at 6 and track 2's at
    // 46.
    std::vector<unsigned char> report(kSwipeReportLength - 1, 0);
    // The lengths are set apart from the text, so a test can claim more than the 40-byte array
    // holds. Each track string must fit its 40 bytes.
    report[3] = static_cast<unsigned char>(length1);
    report[4] = static_cast<unsigned char>(length2);
    std::copy(track1.begin(), track1.end(), report.begin() + 6);
    std::copy(track2.begin(), track2.end(), report.begin() + 46);
    return report;
}

class CardReaderTest : public testsupport::RegistryTempDirTest {
  protected:
    // Each test gets its own user and common settings folders. The COM1 to COM21 entries are
    // mapped to a path that does not exist, so any port probe fails to open unless a test maps a
    // port to a fake device.
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        user_.emplace("XDG_CONFIG_HOME", PathOf("user"));
        common_.emplace(platform::kCommonAppDataSetting, PathOf("common"));
        platform::Headless().Clear();
        platform::Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        // No HID device or COM port reaches a real device.
        platform::SetHidSource(&hid_);
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey);
        for (int n = 1; n <= 21; ++n) MapPort(n, PathOf("no-such-tty"));
    }
    void TearDown() override {
        // The HID source and the clock are reset before the members are destroyed, so no later
        // test sees a pointer to this test's hid_ or clock.
        platform::SetHidSource(nullptr);
        platform::SetClock(nullptr);
        // The wts setting is cleared so that its value does not carry into the next test.
        CardSwiper::ClearDoNotUseWts();
        common_.reset();
        user_.reset();
        RegistryTempDirTest::TearDown();
    }
    // The stored size counts the terminating NUL.
    void MapPort(int number, const std::string& device) {
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey,
                              "COM" + std::to_string(number), platform::REG_SZ, device.c_str(),
                              device.size() + 1);
    }
    // With no log path set, the reader writes no log, which is why only some tests read
    // reader.log.
    void SetLogPath(const std::string& path) {
        const std::string key = "Software\\Calvora\\TEKRA\\CardReader";
        platform::RegCreateKey(platform::HKEY_CURRENT_USER, key);
        platform::RegSetValue(platform::HKEY_CURRENT_USER, key, "LogFilePath", platform::REG_SZ,
                              path.c_str(), path.size() + 1);
    }
    std::string UserIni() const { return PathOf("user/Calvora/Velmor/QN_TEKRA.ini"); }
    std::string Log() const { return testsupport::ReadFileBytes(PathOf("reader.log")); }
    // Incomplete swipes flash the window: the headless record's count.
    static int Flashes() {
        int count = 0;
        for (const auto& entry : platform::Headless().Record())
            if (entry.kind == platform::RecordEntry::Kind::Flashed) ++count;
        return count;
    }

    FakeHidSource hid_;

  private:
    std::optional<recordstest::EnvValue> user_;
    std::optional<recordstest::EnvValue> common_;
};

// A window that records each swipe message with a copy of the record.
struct SwipeWindow {
    // The first value is the swipe status, which these tests check as 0 for a complete card and 2
    // for a failed or incomplete one. The record is copied while the message is handled.
    platform::Wnd wnd;
    std::vector<std::pair<unsigned, CCardData>> swipes;
    SwipeWindow() {
        wnd.MapMessage(CardSwiper::kSwipeMessage, [this](platform::WPARAM w, platform::LPARAM l) {
            swipes.emplace_back(static_cast<unsigned>(w), *reinterpret_cast<const CCardData*>(l));
            return platform::LRESULT{0};
        });
        wnd.CreateWindow("Card");
    }
    platform::HWND Handle() const { return wnd.GetSafeHwnd(); }
};

// The Port text for types 1 to 4 is USB, USBKB, COMn and KB; type 0 writes it empty. ReadConfig
// returns the type and sets port to 1 for every type except COM.
TEST_F(CardReaderTest, SaveConfigThenReadConfigRoundTripsEachType) {
    struct Case {
        unsigned char type;
        int port;
        const char* text;
    };
    const Case cases[] = {{1, 1, "USB"}, {2, 1, "USBKB"}, {3, 7, "COM7"}, {4, 1, "KB"}, {0, 1, ""}};
    CLocalCardReader reader;
    for (const Case& c : cases) {
        ASSERT_TRUE(reader.SaveConfig(c.type, c.port)) << c.text;
        const std::string bytes = testsupport::ReadFileBytes(UserIni());
        EXPECT_EQ(bytes, std::string("[Card Reader]\r\nPort=") + c.text + "\r\n");
        int port = 0;
        EXPECT_EQ(reader.ReadConfig(port), c.type) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    // Other lines stay as they were.
    testsupport::WriteFileBytes(UserIni(),
                                "; note\n[Other]\nPort=x\n[card reader]\nDoNotUseWts=1\nport=KB\n");
    // The section and key are matched without regard to case. The rewritten line gets the
    // canonical key name and CRLF, while every other line keeps its text and its LF ending.
    ASSERT_TRUE(reader.SaveConfig(3, 2));
    std::string bytes = testsupport::ReadFileBytes(UserIni());
    EXPECT_EQ(bytes, "; note\n[Other]\nPort=x\n[card reader]\nDoNotUseWts=1\nPort=COM2\r\n");
    // SetDoNotUseWts rewrites its existing line in place rather than appending a new one.
    EXPECT_TRUE(CardSwiper::SetDoNotUseWts(false));
    bytes = testsupport::ReadFileBytes(UserIni());
    EXPECT_EQ(bytes, "; note\n[Other]\nPort=x\n[card reader]\nDoNotUseWts=0\r\nPort=COM2\r\n");
    // The stored 0 wins over the true passed in.
    EXPECT_FALSE(CardSwiper::GetDoNotUseWts(true));
}

TEST_F(CardReaderTest, WithoutASettingsFolderTheReaderIsUnconfigured) {
    // With none of the three locations set, there is no ini path, so nothing can be read or saved.
    recordstest::EnvValue noUser("XDG_CONFIG_HOME", std::nullopt);
    recordstest::EnvValue noHome("HOME", std::nullopt);
    recordstest::EnvValue noCommon(platform::kCommonAppDataSetting, std::nullopt);
    CLocalCardReader reader;
    int port = 0;
    EXPECT_EQ(reader.ReadConfig(port), 0);
    EXPECT_FALSE(reader.SaveConfig(1, 1));
    EXPECT_FALSE(CardSwiper::SetDoNotUseWts(true));
}

TEST_F(CardReaderTest, TheKeyboardWedgeCapturesBetweenSentinelAndReturn) {
    SetLogPath(PathOf("reader.log"));
    // Constructed with true, the reader works as a keyboard wedge, and Initialize reports type 4.
    CLocalCardReader reader(true);
    unsigned char type = 0;
    ASSERT_TRUE(reader.Initialize(type));
    EXPECT_EQ(type, 4);
    SwipeWindow window;
    ASSERT_TRUE(reader.ReadCardAsync(window.Handle()));
    // ProcessKeyboardMessage returns 1 when it consumes a message and 0 when the window should get
    // it.
    auto send = [&](unsigned message, platform::WPARAM w) {
        platform::Message m{window.Handle(), message, w, 0};
        return reader.ProcessKeyboardMessage(window.Handle(), &m);
    };
    EXPECT_EQ(send(platform::WM_CHAR, 'a'), 0);  // before the sentinel: passes
    // This byte starts capture. From here every WM_CHAR is consumed until the Return key-up.
    EXPECT_EQ(send(platform::WM_CHAR, 0xB7), 1);
    for (char c : std::string("%B4111111111111111^SMITH/JOHN^2912?;4111111111111111=2912?"))
        EXPECT_EQ(send(platform::WM_CHAR, static_cast<unsigned char>(c)), 1);
    // A key-up other than Return passes through even during capture.
    EXPECT_EQ(send(platform::WM_KEYUP, 'A'), 0);
    EXPECT_EQ(send(platform::WM_KEYUP, platform::VK_RETURN), 1);
    EXPECT_EQ(send(platform::WM_CHAR, 'z'), 0);  // capture over
    // The swipe is posted, not sent, so it arrives only when pending messages are pumped.
    platform::PumpPending();
    ASSERT_EQ(window.swipes.size(), 1u);
    EXPECT_EQ(window.swipes[0].first, 0u);
    EXPECT_EQ(window.swipes[0].second.accountNumber, "4111111111111111");
    EXPECT_EQ(window.swipes[0].second.firstName, "JOHN");

    // An overlong stream stays in bounds and still ends at Return.
    ASSERT_TRUE(reader.ReadCardAsync(window.Handle()));
    EXPECT_EQ(send(platform::WM_CHAR, 0xB7), 1);
    // Capture is bounded: the extra characters are still consumed and are not kept, so the swipe
    // posts as incomplete with status 2.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(send(platform::WM_CHAR, 'Q'), 1);
    EXPECT_EQ(send(platform::WM_KEYUP, platform::VK_RETURN), 1);
    platform::PumpPending();
    ASSERT_EQ(window.swipes.size(), 2u);
    EXPECT_EQ(window.swipes[1].first, 2u);
    EXPECT_FALSE(window.swipes[1].second.IsComplete());
    // The captured text is not written to the reader log.
    EXPECT_EQ(Log().find("QQQ"), std::string::npos);
}

// A card dialog as the card dialogs are: it starts a read when it opens and
// after each swipe, and its message pre-translation offers every message to
// the reader first. Enter does not close it.
class SwipeDialog : public platform::Dialog {
  public:
    explicit SwipeDialog(CardSwiper::CCardReaderBase& reader)
        : Dialog(900, "Swipe"), reader_(reader) {
        // Each swipe restarts the read, so the second stream in the script is also captured.
        MapMessage(CardSwiper::kSwipeMessage, [this](platform::WPARAM w, platform::LPARAM l) {
            swipes.emplace_back(static_cast<unsigned>(w), *reinterpret_cast<const CCardData*>(l));
            reader_.ReadCardAsync(GetSafeHwnd());
            return platform::LRESULT{0};
        });
    }
    std::vector<std::pair<unsigned, CCardData>> swipes;

  protected:
    bool OnInitDialog() override {
        reader_.ReadCardAsync(GetSafeHwnd());
        return Dialog::OnInitDialog();
    }
    // Consumed messages never reach the dialog, which is why the typed stream does not land in its
    // controls.
    bool PreTranslateMessage(platform::Message& message) override {
        if (reader_.ProcessKeyboardMessage(GetSafeHwnd(), &message) != 0) return true;
        return Dialog::PreTranslateMessage(message);
    }
    // The Return that ends a stream must not close the dialog. Only Escape ends it.
    void OnOK() override {}

  private:
    CardSwiper::CCardReaderBase& reader_;
};

TEST_F(CardReaderTest, AWedgeStreamTypedByTheUserGivesTheCardAndAnOverlongOneStaysInBounds) {
    CLocalCardReader reader(true);
    unsigned char type = 0;
    ASSERT_TRUE(reader.Initialize(type));
    SwipeDialog dialog(reader);
    const std::string card = "%B4111111111111111^SMITH/JOHN^2912?;4111111111111111=2912?";
    // Two streams, then Escape, which makes DoModal return IDCANCEL.
    platform::Headless().Run(platform::Script()
                                 .In("Swipe")
                                 .Keys(0, "\xB7" + card + "\r")
                                 .Keys(0, "\xB7" + std::string(1000, 'Q') + "\r")
                                 .Keys(0, "\x1b"));
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    ASSERT_EQ(dialog.swipes.size(), 2u);
    EXPECT_EQ(dialog.swipes[0].first, 0u);
    EXPECT_EQ(dialog.swipes[0].second.accountNumber, "4111111111111111");
    EXPECT_EQ(dialog.swipes[0].second.track2, ";4111111111111111=2912?");
    EXPECT_EQ(dialog.swipes[1].first, 2u);
    EXPECT_EQ(dialog.swipes[1].second.track1, "");
    // Only the overlong stream was incomplete, so there is exactly one flash.
    EXPECT_EQ(Flashes(), 1);
}

// ---- the serial reader on a pseudo-terminal --------------------------------

// The reader (tools/peers) sends its sign-on whenever the port is opened.
using FakeSerialReader = peers::PtyCardReader;

const std::string kSignOn = peers::PtyCardReader::kSignOn;  // 12 bytes ending in CR

TEST_F(CardReaderTest, SearchFindsAReaderOnlyWhenItsSignOnIsDue) {
    SetLogPath(PathOf("reader.log"));
    struct Case {
        std::string signOn;
        unsigned char type;
    };
    // Only the full 12-byte sign-on is accepted. One byte short, or 12 bytes without the final CR,
    // gives type 0 and leaves port at 1.
    const Case cases[] = {{kSignOn, 3}, {"MAGTEK 1.0\r", 0}, {"MAGTEK 1.000", 0}};
    for (const Case& c : cases) {
        // Each device opens a new pseudo-terminal, mapped to COM5 for that one search.
        FakeSerialReader device(c.signOn);
        ASSERT_TRUE(device.Ready());
        MapPort(5, device.Device());
        CLocalCardReader reader;
        int port = 0;
        EXPECT_EQ(reader.SearchForSwiper(port), c.type) << c.signOn.size();
        EXPECT_EQ(port, c.type ? 5 : 1);
    }
    const std::string log = Log();
    EXPECT_EQ(log.rfind("Log file created on ", 0), 0u);
    // The three readers append to one log, and its header is written only when the file is
    // created.
    EXPECT_EQ(log.find("Log file created on ", 1), std::string::npos);
    EXPECT_NE(log.find("Attempting to detect swiper on port: COM5...\r\n"), std::string::npos);
    EXPECT_NE(log.find("** Possible MagTek device detected on COM5.\r\n"), std::string::npos);
    EXPECT_NE(log.find("No MagTek device detected on COM5.\r\n"), std::string::npos);
    // COM1 still points at the missing tty, so the search logs its failed open before reaching
    // COM5.
    EXPECT_NE(log.find("[InitSerialDevice] Can't open COM1. "), std::string::npos);
}

TEST_F(CardReaderTest, ASerialSwipePostsOnceWithTheSevenFields) {
    FakeSerialReader device;
    MapPort(2, device.Device());
    CLocalCardReader reader;
    // Type 3 with port 2 selects the serial reader on COM2.
    ASSERT_TRUE(reader.SaveConfig(3, 2));
    unsigned char type = 0;
    ASSERT_TRUE(reader.Initialize(type));
    ASSERT_EQ(type, 3);
    SwipeWindow window;

    ASSERT_TRUE(reader.ReadCardAsync(window.Handle()));
    device.Swipe("%B4111111111111111^SMITH/JOHN^2912101?;4111111111111111=2912101?+0123?");
    // The post arrives asynchronously, so the test pumps until it appears or 5000 ms pass.
    ASSERT_TRUE(platform::PumpUntil([&] { return !window.swipes.empty(); }, 5000));
    EXPECT_EQ(window.swipes[0].first, 0u);
    const CCardData& card = window.swipes[0].second;
    EXPECT_EQ(card.accountNumber, "4111111111111111");
    EXPECT_EQ(card.lastName, "SMITH");
    EXPECT_EQ(card.firstName, "JOHN");
    EXPECT_EQ(card.expiryYear, "29");
    EXPECT_EQ(card.expiryMonth, "12");
    EXPECT_EQ(card.track1, "%B4111111111111111^SMITH/JOHN^2912101?");
    // Track 3 is sent by the reader but is not a field of the record.
    EXPECT_EQ(card.track2, ";4111111111111111=2912101?");

    // A read error posts 2 with every field empty.
    ASSERT_TRUE(reader.ReadCardAsync(window.Handle()));
    // Error sentinels on all three tracks give status 2 with every field empty.
    device.Swipe("%E?;E?+E?");
    ASSERT_TRUE(platform::PumpUntil([&] { return window.swipes.size() == 2; }, 5000));
    EXPECT_EQ(window.swipes[1].first, 2u);
    EXPECT_EQ(window.swipes[1].second.track1, "");
    EXPECT_EQ(window.swipes[1].second.accountNumber, "");
}

TEST_F(CardReaderTest, ANewReadCancelsThePendingOneAndDestroyingMidReadIsClean) {
    FakeSerialReader device;
    MapPort(2, device.Device());
    auto reader = std::make_unique<CLocalCardReader>();
    ASSERT_TRUE(reader->SaveConfig(3, 2));
    unsigned char type = 0;
    ASSERT_TRUE(reader->Initialize(type));
    SwipeWindow window;
    ASSERT_TRUE(reader->ReadCardAsync(window.Handle()));
    // A second read cancels the pending one. The port is opened again, and the cancelled read
    // posts nothing.
    ASSERT_TRUE(reader->ReadCardAsync(window.Handle()));  // the first ends silently
    EXPECT_EQ(device.Opens(), 2);
    platform::PumpPending();
    EXPECT_TRUE(window.swipes.empty());
    // Destroying the reader mid-read also posts nothing, as the second pump shows.
    reader.reset();  // a read is pending
    platform::PumpPending();
    EXPECT_TRUE(window.swipes.empty());
}

// ---- the USB HID reader ------------------------------------------------------

const std::string kTrack1 = "%B4111111111111111^SMITH/JOHN^291210100?";  // 40: fills its array
// Track 2 fits its 40-byte array. Track 1 is exactly 40 bytes, so it fills its array.
const std::string kTrack2 = ";4111111111111111=2912101?";

TEST_F(CardReaderTest, AHidReaderOfProduct2ReadsItsTracksFromTheReport) {
    SetLogPath(PathOf("reader.log"));
    // The wrong vendor is skipped even though its product number matches.
    hid_.Add(0x046D, 2, kSwipeDescriptor);  // another vendor
    const std::size_t device = hid_.Add(CLocalCardReader::kHidVendorId, 2, kSwipeDescriptor);
    CLocalCardReader reader;
    ASSERT_TRUE(reader.SaveConfig(1, 1));
    unsigned char type = 0;
    ASSERT_TRUE(reader.Initialize(type));
    ASSERT_EQ(type, 1);
    SwipeWindow window;

    // Track 1 says 60 bytes: only its 40-byte array is taken.
    ASSERT_TRUE(reader.ReadCardAsync(window.Handle()));
    // The claimed 60 is cut to the 40-byte array, which holds kTrack1 exactly.
    hid_.Send(device, SwipeReport(kTrack1, kTrack2, 60, static_cast<int>(kTrack2.size())));
    ASSERT_TRUE(platform::PumpUntil([&] { return !window.swipes.empty(); }, 5000));
    EXPECT_EQ(window.swipes[0].first, 0u);
    const CCardData& card = window.swipes[0].second;
    EXPECT_EQ(card.track1, kTrack1);
    EXPECT_EQ(card.track2, kTrack2);
    EXPECT_EQ(card.accountNumber, "4111111111111111");
    EXPECT_EQ(card.lastName, "SMITH");
    EXPECT_EQ(card.expiryMonth, "12");
    EXPECT_EQ(Flashes(), 0);

    // A report with track 1 empty posts 2 and flashes; the next read is
    // cancelled silently by the destructor.
    ASSERT_TRUE(reader.ReadCardAsync(window.Handle()));
    // Track 1 length 0 makes the swipe incomplete even though its bytes are in the report.
    hid_.Send(device, SwipeReport(kTrack1, kTrack2, 0, 5));
    ASSERT_TRUE(platform::PumpUntil([&] { return window.swipes.size() == 2; }, 5000));
    EXPECT_EQ(window.swipes[1].first, 2u);
    EXPECT_EQ(window.swipes[1].second.track1, "");
    EXPECT_EQ(Flashes(), 1);
    // This read is left pending for the destructor to cancel.
    ASSERT_TRUE(reader.ReadCardAsync(window.Handle()));
    // No account digits reach the log.
    EXPECT_EQ(Log().find("4111"), std::string::npos);
}

TEST_F(CardReaderTest, TheLastHidMatchWinsAndProduct1TypesAsAKeyboardBoundByItsReport) {
    SetLogPath(PathOf("reader.log"));
    // Of the four devices with the reader vendor, the product 2 device that will not open is
    // logged and skipped, and product 3 is not a reader. The search returns type 2, the product 1
    // device added after the first one.
    hid_.Add(CLocalCardReader::kHidVendorId, 2, kSwipeDescriptor);
    hid_.Add(CLocalCardReader::kHidVendorId, 1, kSwipeDescriptor);
    hid_.Add(CLocalCardReader::kHidVendorId, 2, kSwipeDescriptor, false);  // will not open
    hid_.Add(CLocalCardReader::kHidVendorId, 3, kSwipeDescriptor);         // not a reader
    CLocalCardReader reader;
    int port = 0;
    EXPECT_EQ(reader.SearchForSwiper(port), 2);
    EXPECT_EQ(port, 1);
    EXPECT_NE(Log().find("Can't open fake-hid-2. "), std::string::npos);
    // Once a HID reader is found, no COM port is probed.
    EXPECT_EQ(Log().find("Attempting to detect"), std::string::npos) << "no COM port tried";

    ASSERT_TRUE(reader.SaveConfig(1, 1));
    unsigned char type = 0;
    ASSERT_TRUE(reader.Initialize(type));
    // Type 1 was saved, but Initialize reports 2, the type of the product 1 reader found.
    ASSERT_EQ(type, 2);
    SwipeWindow window;
    auto type_stream = [&](const std::string& text) {
        ASSERT_TRUE(reader.ReadCardAsync(window.Handle()));
        // This character starts capture for this reader type.
        platform::Message start{window.Handle(), platform::WM_CHAR, 0x1E, 0};
        ASSERT_EQ(reader.ProcessKeyboardMessage(window.Handle(), &start), 1);
        for (char c : text) {
            platform::Message m{window.Handle(), platform::WM_CHAR, static_cast<unsigned char>(c),
                                0};
            reader.ProcessKeyboardMessage(window.Handle(), &m);
        }
        // Return ends the stream, as with the wedge.
        platform::Message end{window.Handle(), platform::WM_KEYUP, platform::VK_RETURN, 0};
        ASSERT_EQ(reader.ProcessKeyboardMessage(window.Handle(), &end), 1);
        platform::PumpPending();
    };
    // Track 2 starts at character 88: past the report's 95 characters its
    // end sentinel is lost.
    type_stream(kTrack1.substr(0, 38) + "?" + std::string(49, 'Z') + kTrack2);
    // The prefix is 38 + 1 + 49 = 88 characters, and kTrack2's 26 characters would end at 114.
    // Past the 95-character bound its end sentinel is lost, so the swipe fails with status 2.
    ASSERT_EQ(window.swipes.size(), 1u);
    EXPECT_EQ(window.swipes[0].first, 2u);
    EXPECT_EQ(window.swipes[0].second.track2, "");
    // 40 + 26 = 66 characters fit within the bound, so this swipe completes.
    type_stream(kTrack1 + kTrack2);
    ASSERT_EQ(window.swipes.size(), 2u);
    EXPECT_EQ(window.swipes[1].first, 0u);
}

// ---- the serial probe on the fake clock ----------------------------------------

TEST_F(CardReaderTest, ASilentSerialPortIsWaitedForOnTheClockAndNotTaken) {
    SetLogPath(PathOf("reader.log"));
    // An empty sign-on means the device sends nothing when the port is opened.
    FakeSerialReader device("");  // silent
    MapPort(5, device.Device());
    // The deadline awaited below shows that the steady time starts at 10000 ms.
    platform::FakeClock clock(0, 10000);
    platform::SetClock(&clock);
    CLocalCardReader reader;
    int port = 0;
    // The search runs on another thread, because it blocks until the test advances the clock.
    auto search = std::async(std::launch::async, [&] { return reader.SearchForSwiper(port); });
    // 20 ms for each of the 64 bytes asked, and 350 ms.
    ASSERT_TRUE(clock.WaitUntilAwaited(10000 + 20 * 64 + 350));
    // The reader waits 20 × 64 + 350 = 1630 ms in all. Advancing exactly that far times the probe
    // out.
    clock.Advance(20 * 64 + 350);
    EXPECT_EQ(search.get(), 0);
    EXPECT_EQ(port, 1);
    EXPECT_NE(Log().find("No MagTek device detected on COM5.\r\n"), std::string::npos);

    // In read mode the sign-on is awaited 1000 ms.
    ASSERT_TRUE(reader.SaveConfig(3, 5));
    unsigned char type = 0;
    // Initialize still succeeds; the silent port is found out only when a read starts.
    ASSERT_TRUE(reader.Initialize(type));
    SwipeWindow window;
    auto read =
        std::async(std::launch::async, [&] { return reader.ReadCardAsync(window.Handle()); });
    // The read waits for the sign-on up to 1000 ms past the current time. When that passes,
    // ReadCardAsync returns false.
    ASSERT_TRUE(clock.WaitUntilAwaited(clock.SteadyMs() + 1000));
    clock.Advance(1000);
    EXPECT_FALSE(read.get());
    EXPECT_NE(Log().find("Timeout expired waiting for sign-on message from device COM5.\r\n"),
              std::string::npos);
    EXPECT_NE(Log().find("Can't open device: COM5\r\n\tError:"), std::string::npos);
}

}  // namespace
