// The dial-up link against the modem simulator on a pseudo-terminal, on the
// fake clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "QN_TEKRA/links/DataTapi.h"
#include "platform/devices/comports.h"
#include "platform/devices/serialport.h"
#include "platform/os/registry.h"
#include "tests/links/host_link_fixture.h"

namespace {

using hostlinktest::CountOf;
using hostlinktest::Framed;
using hostlinktest::Hex;
using tekra::CHostConnection;

// A protocol stand-in: keeps every message the reader delivers and lets the
// reader go on.
class Receiver : public CHostConnection {
  public:
    using CHostConnection::CHostConnection;
    // Each delivered message and the checksum read right after it are pushed together, so
    // messages[i] pairs with checksums[i]; every other command, timer commands included, goes on
    // to the base connection unchanged.
    bool OnCmdMsg(int id, int code) override {
        if (id == tekra::ID_READ_COMPLETED) {
            tekra::CUCharArray bytes;
            ModemLink().GetInput(bytes);
            messages.emplace_back(bytes.GetData(), bytes.GetData() + bytes.GetSize());
            checksums.push_back(ModemLink().GetChecksum());
            ModemLink().ResumeReader();
            return true;
        }
        return CHostConnection::OnCmdMsg(id, code);
    }
    std::vector<std::vector<unsigned char>> messages;
    std::vector<int> checksums;
};

// A bare authorization dialogue over the link: the request on ENQ, it again
// on NAK, ACK for a response, hang-up on EOT.
class Dialogue : public CHostConnection {
  public:
    Dialogue(platform::Wnd* owner, std::vector<unsigned char> request)
        : CHostConnection(owner, "111", "222"), request_(std::move(request)) {}
    // Reacts to each delivered message in turn: ENQ or NAK sends the stored request again, EOT
    // hangs up and marks the dialogue done, and anything else is kept as a host response and
    // answered with ACK.
    bool OnCmdMsg(int id, int code) override {
        if (id != tekra::ID_READ_COMPLETED) return CHostConnection::OnCmdMsg(id, code);
        tekra::CUCharArray bytes;
        ModemLink().GetInput(bytes);
        std::vector<unsigned char> message(bytes.GetData(), bytes.GetData() + bytes.GetSize());
        if (message == std::vector<unsigned char>{tekra::ENQ} ||
            message == std::vector<unsigned char>{tekra::NAK}) {
            ModemLink().Write(hostlinktest::Bytes(request_));
        } else if (message == std::vector<unsigned char>{tekra::EOT}) {
            // This branch returns before ResumeReader, so no further read is resumed on a line
            // that has just been hung up.
            HangUp();
            done = true;
            return true;
        } else {
            // Every message other than ENQ, NAK or EOT counts as a response, so a test can check
            // how many answers the host gave as well as what they held.
            responses.push_back(message);
            ModemLink().Write(hostlinktest::Bytes({tekra::ACK}));
        }
        ModemLink().ResumeReader();
        return true;
    }
    std::vector<std::vector<unsigned char>> responses;
    bool done = false;

  private:
    // The framed request bytes, written out whole each time the host sends ENQ or NAK.
    std::vector<unsigned char> request_;
};

class ModemLinkTest : public hostlinktest::HostLinkTest {
  protected:
    bool HasCode(int code) const {
        for (int c : progress_)
            if (c == code) return true;
        return false;
    }
};

// The modem connects and the host stays silent, so the call stays up after CONNECT and the test
// can look at the line's settings during the call and again after hang-up.
TEST_F(ModemLinkTest, DialInitialisesConnectsSwapsTimersAndRestoresTheLineAtHangUp) {
    testsupport::ModemPeer modem(Dir(), R"({"default": "connect", "host": "silence"})");
    ASSERT_TRUE(modem.Ready());
    settings_.modemInitPort = 3;
    // The trailing spaces on prefix and postfix are dropped from the dial line: the transcript
    // expects "ATDT9,W5551234#" with none left in it.
    settings_.dialPrefix = "9,W  ";
    settings_.dialPostfix = "#  ";
    // Line settings the link must put back.
    int fd = ::open(modem.Device().c_str(), O_RDWR | O_NOCTTY);
    // The test opens the pseudo-terminal itself and sets a known speed and canonical mode, so the
    // link's changes during the call can be told apart from what it must put back.
    ASSERT_GE(fd, 0);
    termios before{};
    ::tcgetattr(fd, &before);
    ::cfsetispeed(&before, B9600);
    ::cfsetospeed(&before, B9600);
    // ICANON is set on purpose: it must read as cleared during the call and as set again after
    // hang-up.
    before.c_lflag |= ICANON;
    ::tcsetattr(fd, TCSANOW, &before);
    ::tcgetattr(fd, &before);

    CHostConnection link(&owner_, "5551234", "5559999");
    owner_.SetCommandTarget(&link);
    ASSERT_TRUE(link.Dial());
    ASSERT_TRUE(PumpFor([&] { return LogHas("\tTAPI CONNECTED\n"); }));
    // Connecting adds no progress code of its own: only the dialing code is reported up to the
    // connected log line.
    EXPECT_EQ(progress_, (std::vector<int>{tekra::PROGRESS_DIALING}));
    auto lines = modem.Transcript();
    EXPECT_EQ(CountOf(lines, R"("line": "AT&F")"), 1);
    EXPECT_EQ(CountOf(lines, R"("line": "AT&F1")"), 1);
    EXPECT_EQ(CountOf(lines, R"("line": "ATDT9,W5551234#")"), 1);
    std::string log = Log();
    EXPECT_NE(log.find("\tInit With: AT&F.  Visa Net Response:     OK    \r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\t** Dialing: 9,W5551234# **"), std::string::npos);
    auto started1 = log.find("TIMER1 started");
    auto stopped0 = log.find("TIMER0 stopped");
    ASSERT_NE(started1, std::string::npos);
    // A missing "TIMER0 stopped" gives npos, the largest size_t, so this comparison also fails
    // when the stop was never logged.
    EXPECT_LT(stopped0, started1);
    EXPECT_TRUE(link.IsCallInProgress());

    termios during{};
    ::tcgetattr(fd, &during);
    // During the call the link runs the line at 2400 baud with canonical input off.
    EXPECT_EQ(::cfgetospeed(&during), speed_t(B2400));
    EXPECT_EQ(during.c_lflag & ICANON, 0u);

    link.HangUp();
    termios after{};
    ::tcgetattr(fd, &after);
    EXPECT_EQ(::cfgetospeed(&after), speed_t(B9600));
    // Both the local and the control flags must match what the test set before dialing, not just
    // the speed.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_FALSE(link.IsCallInProgress());
    EXPECT_FALSE(tekra::CDataTapi::CallBeingHandled());
    // Our own hang-up reports nothing but the stop, and its timers are gone.
    Advance(60000);
    PumpQuietly(100);
    EXPECT_EQ(progress_, (std::vector<int>{tekra::PROGRESS_DIALING}));
    ::close(fd);
}

// Every dial meets a busy modem, so the link works through both numbers until the dial attempts
// run out and a box reports the count.
TEST_F(ModemLinkTest, BusyEverywhereDialsEachNumberFourTimesThenGivesUp) {
    testsupport::ModemPeer modem(Dir(), R"({"default": "busy"})");
    ASSERT_TRUE(modem.Ready());
    CHostConnection link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    ASSERT_TRUE(link.Dial());
    ASSERT_TRUE(PumpFor([&] { return BoxShown("VisaNet Host is unavailable. Dial attempts: 8"); }));
    PumpQuietly(300);
    // Eight codes in all, as many as the dials counted in the transcript below: four to each
    // number.
    EXPECT_EQ(progress_, (std::vector<int>{11, 12, 12, 12, 18, 18, 18, 18}));
    auto lines = modem.Transcript();
    EXPECT_EQ(CountOf(lines, R"("number": "111")"), 4);
    EXPECT_EQ(CountOf(lines, R"("number": "222")"), 4);
    EXPECT_FALSE(link.IsCallInProgress());
    EXPECT_FALSE(tekra::CDataTapi::CallBeingHandled());
}

// The first dial to 111 gets silence and the second connects, so the test can time first the
// unanswered dial and then the silent host.
TEST_F(ModemLinkTest, SilenceRedialsWhenTimer0OrTimer1FallsDue) {
    testsupport::ModemPeer modem(
        Dir(), R"({"numbers": {"111": ["silence", "connect"]}, "host": "silence"})");
    ASSERT_TRUE(modem.Ready());
    CHostConnection link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    ASSERT_TRUE(link.Dial());
    ASSERT_TRUE(PumpFor([&] { return CountOf(modem.Transcript(), R"("event": "dial")") == 1; }));
    // One millisecond short of 45 s nothing more happens; the extra millisecond on the next line
    // is what brings the redial.
    Advance(44999);
    PumpQuietly(50);
    EXPECT_EQ(progress_, (std::vector<int>{11}));
    Advance(1);
    ASSERT_TRUE(PumpFor([&] { return progress_.size() == 2; }));
    EXPECT_EQ(progress_.back(), tekra::PROGRESS_REDIAL_PRIMARY);
    // The second dial connects; the host says nothing for 15 s.
    ASSERT_TRUE(PumpFor([&] { return LogHas("TIMER1 started"); }));
    // After the connect, the host's silence is given 15 s in the same way: at 14999 ms no new
    // code, and at 15000 ms TIMER1 expires and the primary number is dialed again.
    Advance(14999);
    PumpQuietly(50);
    EXPECT_EQ(progress_.size(), 2u);
    Advance(1);
    ASSERT_TRUE(PumpFor([&] { return progress_.size() == 3; }));
    EXPECT_EQ(progress_.back(), tekra::PROGRESS_REDIAL_PRIMARY);
    EXPECT_TRUE(LogHas("\t\t\tTIMER1 expired\n"));
    link.HangUp();
}

// A run's observer in place of an owner window.
struct Recorder : tekra::LinkObserver {
    // Only the notice text is kept; its second text and its icon are dropped.
    void OnLinkProgress(int code) override { progress.push_back(code); }
    void OnLinkNotice(const std::string& text, const std::string&, tekra::NoticeIcon) override {
        notices.push_back(text);
    }
    std::vector<int> progress;
    std::vector<std::string> notices;
};

// The run is built from its own HostLinkSettings and an observer, with no owner window, while the
// process-wide settings hold a different prefix that must never reach the modem.
TEST_F(ModemLinkTest, AnObserversRunDialsWithItsOwnMerchantAndWaitsOnTheClockWithNoWindow) {
    testsupport::ModemPeer modem(
        Dir(), R"({"numbers": {"8,111": ["silence", "connect"]}, "host": "silence"})");
    ASSERT_TRUE(modem.Ready());
    settings_.dialPrefix = "9,W";  // the merchant the process holds
    tekra::HostLinkSettings own;   // the run's merchant
    own.dialPrefix = "8,";
    own.modemInitPort = 3;
    own.modemInitString = "ATE0V1";
    Recorder observer;
    CHostConnection link(observer, own, "111", "222");
    ASSERT_TRUE(link.Dial());
    ASSERT_TRUE(PumpFor([&] { return CountOf(modem.Transcript(), R"("event": "dial")") == 1; }));
    // The run's timers open no "Host connection timers" window; they fall on the fake clock alone.
    for (const auto& window : platform::OpenWindows())
        EXPECT_NE(window.caption, "Host connection timers");
    Advance(44999);
    PumpQuietly(50);
    EXPECT_EQ(observer.progress, (std::vector<int>{tekra::PROGRESS_DIALING}));
    Advance(1);
    ASSERT_TRUE(PumpFor([&] { return observer.progress.size() == 2; }));
    EXPECT_EQ(observer.progress.back(), tekra::PROGRESS_REDIAL_PRIMARY);
    // The second dial connects (the line's news reaches the run itself);
    // the host says nothing for 15 s.
    ASSERT_TRUE(PumpFor([&] { return LogHas("TIMER1 started"); }));
    Advance(14999);
    PumpQuietly(50);
    EXPECT_EQ(observer.progress.size(), 2u);
    Advance(1);
    ASSERT_TRUE(PumpFor([&] { return observer.progress.size() == 3; }));
    EXPECT_TRUE(LogHas("\t\t\tTIMER1 expired\n"));
    // (The peer notes a later dial only once it has seen the line closed,
    // which the run may not do before it dials again: the two dials above
    // are the ones to count.)
    link.HangUp();
    auto lines = modem.Transcript();
    // The run's own initialisation string, on its own port (the peer notes
    // that port's lines apart from the dials').
    EXPECT_GE(CountOf(lines, R"("line": "ATDT8,111")"), 2);
    EXPECT_GE(CountOf(lines, R"("line": "ATE0V1")"), 2);
    // The process's prefix "9,W" must not show up in any transcript line.
    EXPECT_EQ(CountOf(lines, "9,W"), 0);
    EXPECT_TRUE(commands_.empty());  // nothing went through a window
    EXPECT_TRUE(observer.notices.empty());
}

// Each modem answer to the first dial must end in a primary redial and leave a given disconnect
// text behind; busy leaves an empty one.
TEST_F(ModemLinkTest, ModemAnswersBecomeCallStates) {
    struct Case {
        const char* outcome;
        const char* reason;  // "" for busy
    } cases[] = {{"no carrier", "Disconnected: No Answer"},
                 {"no answer", "Disconnected: No Answer"},
                 {"no dialtone", "Disconnected: No Dial Tone"},
                 {"error", "Disconnected: Bad Address"},
                 {"busy", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        std::string script =
            std::string(R"({"numbers": {"111": [")") + c.outcome + R"(", "silence"]}})";
        // The pointer difference gives the case's index, 0 to 4, so each case runs its own peer in
        // its own folder.
        std::string folder = Dir() + "/case" + std::to_string(&c - cases);
        std::filesystem::create_directory(folder);
        testsupport::ModemPeer modem(folder, script);
        ASSERT_TRUE(modem.Ready());
        // The progress list is shared by the whole fixture, so it is cleared for each case before
        // the two-code wait below.
        progress_.clear();
        CHostConnection link(&owner_, "111", "222");
        owner_.SetCommandTarget(&link);
        ASSERT_TRUE(link.Dial());
        ASSERT_TRUE(PumpFor([&] { return progress_.size() == 2; }));
        EXPECT_EQ(progress_[1], tekra::PROGRESS_REDIAL_PRIMARY);
        EXPECT_EQ(link.ModemLink().LastDisconnectText(), c.reason);
        link.HangUp();
        // The target is cleared before the end of the iteration destroys link, so the owner does
        // not keep pointing at it.
        owner_.SetCommandTarget(nullptr);
    }
}

// The peer's host answers with the scripted code, approval and text, and NAKs the first request
// once.
TEST_F(ModemLinkTest, TheSimulatedHostAnswersARequestFromTheScript) {
    testsupport::ModemPeer modem(
        Dir(), R"({"code": "00", "approval": "123456", "text": "APPROVED", "nak": 1})");
    ASSERT_TRUE(modem.Ready());
    Dialogue link(&owner_, Framed("I5999991234567890"));
    owner_.SetCommandTarget(&link);
    ASSERT_TRUE(link.Dial());
    ASSERT_TRUE(PumpFor([&] { return link.done; }));
    ASSERT_EQ(link.responses.size(), 1u);
    std::string text;
    // Starting at 1 skips the response's first byte, and masking with 0x7F strips parity, so the
    // offsets below count from the first byte after it.
    for (std::size_t i = 1; i < link.responses[0].size(); ++i)
        text += static_cast<char>(link.responses[0][i] & 0x7F);
    // Offset 17 holds the two-character code followed at once by the six-character approval;
    // offset 37 holds the text padded with spaces to 16 characters.
    EXPECT_EQ(text.substr(17, 8), "00123456");
    EXPECT_EQ(text.substr(37, 16), "APPROVED        ");
    auto lines = modem.Transcript();
    // Two requests because of the one NAK, and the peer's check passes on both copies.
    EXPECT_EQ(CountOf(lines, R"("event": "request")"), 2);  // NAKed once
    EXPECT_EQ(CountOf(lines, R"("check": "ok")"), 2);
    EXPECT_EQ(CountOf(lines, R"("event": "reply", "hex": "06")"), 1)
        << testing::PrintToString(lines);
    EXPECT_FALSE(link.IsCallInProgress());
}

// The host sends one lone byte, then two stray bytes followed by the frame's first three bytes,
// and after a pause the rest of the frame; the reader must deliver the lone NAK, drop the strays
// and join the frame's two pieces.
TEST_F(ModemLinkTest, FramerDeliversALoneNakDropsNoiseAndJoinsASplitFrame) {
    unsigned char lrc = 0;
    auto frame = Framed("A12345", &lrc);
    // hex.substr(0, 6) is the frame's first three bytes, so the frame is split across two sends
    // 300 ms apart.
    std::string hex = Hex(frame);
    std::string script = R"({"host": [{"send": "95"}, {"pause_ms": 300}, {"send": "4142)" +
                         hex.substr(0, 6) + R"("}, {"pause_ms": 300}, {"send": ")" + hex.substr(6) +
                         R"("}]})";
    testsupport::ModemPeer modem(Dir(), script);
    ASSERT_TRUE(modem.Ready());
    Receiver link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    ASSERT_TRUE(link.Dial());
    ASSERT_TRUE(PumpFor([&] { return link.messages.size() == 2; }));
    EXPECT_EQ(link.messages[0], (std::vector<unsigned char>{tekra::NAK}));
    std::vector<unsigned char> expected(frame.begin(), frame.end() - 2);  // ETX and LRC left out
    EXPECT_EQ(link.messages[1], expected);
    // The reported checksum has its parity bit cleared, so it is compared with the LRC masked to 7
    // bits.
    EXPECT_EQ(link.checksums[1], lrc & 0x7F);
    link.HangUp();
}

// What an earlier call left unread in the line (a call given up as the
// modem connected and the host spoke) is no answer to the next dial: the
// next call waits for its own CONNECT and reads its own host.
TEST_F(ModemLinkTest, BytesLeftInTheLineByAnEarlierCallAreNotTheNextCallsAnswers) {
    // The peer plays two calls with one host byte each; the first is used up by the raw dial below
    // and the second belongs to the link's own dial.
    testsupport::ModemPeer modem(
        Dir(), R"({"calls": [{"host": [{"send": "95"}]}, {"host": [{"send": "05"}]}]})");
    ASSERT_TRUE(modem.Ready());
    int fd = ::open(modem.Device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // The test dials through the pseudo-terminal by hand, 8 bytes including the carriage return,
    // to start the first call without the link.
    ASSERT_EQ(::write(fd, "ATDT111\r", 8), 8);
    // The first call's CONNECT and its host's byte wait unread as it ends.
    const std::size_t left = std::string("\r\nCONNECT 2400\r\n\x95").size();
    int waiting = 0;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return ::ioctl(fd, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= left;
    }));
    // Exactly that many bytes must be waiting, no more, before the descriptor is closed with them
    // still unread.
    ASSERT_EQ(static_cast<std::size_t>(waiting), left);
    ::close(fd);
    // The host has seen the line hang up (a dial made before that would be
    // taken as the first call's request).
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return CountOf(modem.Transcript(), R"("event": "hangup")") >= 1; }));

    Receiver link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    ASSERT_TRUE(link.Dial());
    ASSERT_TRUE(PumpFor([&] { return !link.messages.empty(); }));
    // The first message delivered is the second call's ENQ, not the byte the first call left
    // behind.
    EXPECT_EQ(link.messages[0], (std::vector<unsigned char>{tekra::ENQ}));
    // Two dials: the test's raw one and the link's.
    EXPECT_EQ(CountOf(modem.Transcript(), R"("event": "dial")"), 2);
    link.HangUp();
}

TEST_F(ModemLinkTest, AMessageOverFiveHundredTwelveBytesIsAnIoFailure) {
    // 1200 hex digits make 600 bytes, and with the leading and trailing bytes the message is well
    // over 512 bytes.
    std::string hex = "82" + std::string(1200, '4') + "0300";
    testsupport::ModemPeer modem(Dir(), R"({"host": [{"send": ")" + hex + R"("}]})");
    ASSERT_TRUE(modem.Ready());
    Receiver link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    ASSERT_TRUE(link.Dial());
    ASSERT_TRUE(PumpFor(
        [&] { return !progress_.empty() && progress_.back() == tekra::PROGRESS_IO_FAILED; }));
    // No part of the oversized message is delivered; the reader's failure ends the call instead.
    EXPECT_TRUE(link.messages.empty());
    EXPECT_FALSE(link.IsCallInProgress());
    EXPECT_TRUE(LogHas("\tTAPI IO FAILED\n"));
}

// Bytes sent by the host after the connect end the call with a disconnect whose reason the link
// does not recognise, followed by a redial.
TEST_F(ModemLinkTest, NoCarrierInTheCallIsAnUnknownDisconnect) {
    testsupport::ModemPeer modem(
        Dir(),
        R"({"numbers": {"111": ["connect", "silence"]}, "host": [{"send": "0d0a4e4f2043415252494552"}, {"send": "0d0a"}]})");
    ASSERT_TRUE(modem.Ready());
    Receiver link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    ASSERT_TRUE(link.Dial());
    ASSERT_TRUE(PumpFor([&] { return progress_.size() == 2; }));
    EXPECT_EQ(link.ModemLink().LastDisconnectText(), "Disconnected: Unknown reason");
    link.HangUp();
}

// A child process opens the modem's device first and keeps it open until told to let go, so the
// link's own open must fail.
TEST_F(ModemLinkTest, AModemHeldByAnotherProcessFailsTheDial) {
    testsupport::ModemPeer modem(Dir(), R"({"default": "connect"})");
    ASSERT_TRUE(modem.Ready());
    std::string device = modem.Device();
    testsupport::ChildProcess holder([device](testsupport::ChildProcess& self) {
        platform::SerialPort port;
        bool held = port.Open(device) == platform::SerialPort::OpenResult::Ok;
        self.TellParent(held ? 'y' : 'n');
        self.HearParent();
        return 0;
    });
    // The dial only starts once the child has answered 'y', meaning it really holds the port.
    ASSERT_EQ(holder.Hear(), 'y');
    CHostConnection link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    EXPECT_FALSE(link.Dial());
    EXPECT_EQ(progress_, (std::vector<int>{11, 17}));
    EXPECT_TRUE(BoxShown(
        "Line is already in use by a non-TAPI application or by another TAPI Service Provider.\n"));
    EXPECT_TRUE(LogHas("Dial call failed.\n"));
    EXPECT_FALSE(link.IsCallInProgress());
    // Telling the child lets it leave HearParent and exit with 0, which Wait returns.
    holder.Tell();
    EXPECT_EQ(holder.Wait(), 0);
    // The failed dial leaves no timer that could dial later.
    Advance(60000);
    PumpQuietly(50);
    EXPECT_EQ(progress_, (std::vector<int>{11, 17}));
}

TEST_F(ModemLinkTest, AModemPortWithoutItsDeviceIsADialFailure) {
    // COM3 is registered under a path that does not exist, and the modem is set to port 3, so the
    // link finds a configured modem with no device behind it.
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey);
    std::string missing = Dir() + "/no-modem";
    // The length passed includes the terminating NUL of the path.
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kPortsKey, "COM3",
                          platform::REG_SZ, missing.c_str(), missing.size() + 1);
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kModemKey);
    std::uint32_t port = 3;
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kModemKey, "Port",
                          platform::REG_DWORD, &port, 4);
    CHostConnection link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    EXPECT_FALSE(link.Dial());
    EXPECT_TRUE(BoxShown("Error on phone line."));
    EXPECT_EQ(progress_, (std::vector<int>{11, 17}));
    EXPECT_FALSE(tekra::CDataTapi::CallBeingHandled());
}

// With no modem entries in the registry the dial is refused at once, with a box for a window owner
// and a notice for an observer.
TEST_F(ModemLinkTest, NoModemConfiguredIsLineUnavailable) {
    CHostConnection link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    EXPECT_FALSE(link.Dial());
    EXPECT_EQ(progress_, (std::vector<int>{tekra::PROGRESS_LINE_UNAVAILABLE}));
    EXPECT_TRUE(BoxShown("There are no communication devices installed."));
    EXPECT_TRUE(LogHas("TAPI is in use by another call.\n"));

    // A run with an observer hears the line's refusal; no box opens.
    platform::Headless().Clear();
    Recorder observer;
    // The run gets the fixture's settings and an observer in place of a window, so the refusal
    // reaches it only as a progress code and a notice.
    CHostConnection run(observer, settings_, "111", "222");
    EXPECT_FALSE(run.Dial());
    EXPECT_EQ(observer.progress, (std::vector<int>{tekra::PROGRESS_LINE_UNAVAILABLE}));
    EXPECT_EQ(observer.notices,
              (std::vector<std::string>{"There are no communication devices installed."}));
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(ModemLinkTest, DialStringRule) {
    // The prefix loses its trailing spaces and is cut to 12 characters, and the postfix loses only
    // its trailing spaces, keeping its leading ones: "123456789012" + "555" + "  ,9".
    EXPECT_EQ(CHostConnection::BuildDialString("1234567890123456  ", "555", "  ,9  "),
              "123456789012555  ,9");
    EXPECT_EQ(CHostConnection::BuildDialString("", "555", ""), "555");
    // 2 prefix characters plus 61 digits make 63, the longest dial string built; one more digit
    // gives an empty string.
    EXPECT_EQ(CHostConnection::BuildDialString("9,", std::string(61, '5'), "").size(), 63u);
    EXPECT_EQ(CHostConnection::BuildDialString("9,", std::string(62, '5'), ""), "");
}

// "9," with 62 digits makes 64 characters, so the dial fails before any ATDT line reaches the
// modem.
TEST_F(ModemLinkTest, ADialStringOverSixtyThreeCharactersIsRefused) {
    testsupport::ModemPeer modem(Dir(), R"({"default": "connect"})");
    ASSERT_TRUE(modem.Ready());
    settings_.dialPrefix = "9,";
    CHostConnection link(&owner_, std::string(62, '5'), "222");
    owner_.SetCommandTarget(&link);
    EXPECT_FALSE(link.Dial());
    EXPECT_EQ(progress_, (std::vector<int>{tekra::PROGRESS_DIAL_FAILED}));
    EXPECT_TRUE(LogHas("Dial string longer than 63 characters"));
    EXPECT_EQ(CountOf(modem.Transcript(), "ATDT"), 0);
}

TEST_F(ModemLinkTest, TimerCommandsReachTheExpiryRoutineOnlyForTheirOwnFall) {
    CHostConnection link(&owner_, "111", "222");
    owner_.SetCommandTarget(&link);
    // With sslFlag set the expiry routine only logs, so the timers can be tested without a modem.
    link.sslFlag = true;  // no modem behind: the expiry only logs
    link.StartTimer(tekra::TIMER1, 1000);
    link.StartTimer(tekra::TIMER2, 1000);
    Advance(1000);
    ASSERT_TRUE(PumpFor([&] { return LogHas("\t\t\tTIMER1 expired\n"); }));
    // The expiry is logged for TIMER1 alone.
    EXPECT_EQ(CountOf(std::vector<std::string>{Log()}, "TIMER EXPIRED"), 1);
    // TIMER2 belongs to the protocols: the bare connection takes its command and does nothing.
    PumpQuietly(20);
    // No ID_TIMER2 command is recorded, so TIMER2's fall stays with the bare connection, which
    // ignores it.
    EXPECT_EQ(std::count(commands_.begin(), commands_.end(), tekra::ID_TIMER2), 0);
    // A command whose timer did not fall is ignored.
    EXPECT_TRUE(link.OnCmdMsg(tekra::ID_TIMER0, 0));
    EXPECT_FALSE(LogHas("TIMER0 expired"));
    EXPECT_TRUE(progress_.empty());
    EXPECT_FALSE(tekra::CDataTapi::CallBeingHandled());
}

// The connection is destroyed with two timers still running; five seconds later neither has sent a
// command and the thread holds no timers.
TEST_F(ModemLinkTest, ADestroyedConnectionLeavesNoTimerBehind) {
    {
        CHostConnection link(&owner_, "111", "222");
        link.StartTimer(tekra::TIMER0, 1000);
        link.StartTimer(tekra::TIMER2, 1000);
    }
    Advance(5000);
    PumpQuietly(30);
    EXPECT_TRUE(commands_.empty());
    EXPECT_FALSE(platform::ThreadHasTimers());
}

}  // namespace
