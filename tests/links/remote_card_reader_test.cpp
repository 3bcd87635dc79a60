// The remote card reader against the client-side agent (tools/peers), run in
// the test's process, on the card channel.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QN_TEKRA/links/RemoteCardReader.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/network/channelsocket.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"
#include "platform/window/headless.h"
#include "tests/support/card_scan.h"
#include "tests/support/load_fixture.h"
#include "tests/support/testsupport.h"
#include "tools/peers/card_agent.h"

namespace {

using CardSwiper::CCardData;
using CardSwiper::CRemoteCardReader;
using Bytes = std::vector<unsigned char>;

using peers::CardAgent;

// Builds agent options with only the channel choice set: true selects the dynamic channel, false
// the static one, as the greeting test checks through IsDynamic. Tests then override the port,
// version, fault or read behaviour they need.
CardAgent::Options Agent(bool dynamic) {
    CardAgent::Options options;
    options.dynamic = dynamic;
    return options;
}

// Gives each test a temp directory with a private channel folder, points the remote channel
// setting at it, and routes the channel's log to a file. Log() reads that file back, so a test can
// check what the reader wrote.
class RemoteCardReaderTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        // The folder must be 0700: AChannelFolderOpenToOthersIsRefused shows the reader refuses a
        // folder others can read (0755).
        channelFolder_ = PathOf("channel");
        ::mkdir(channelFolder_.c_str(), 0700);
        // Held in an optional so TearDown can drop the endpoint setting before the base class
        // tears down the directory.
        endpoint_.emplace(platform::kRemoteChannelSetting, channelFolder_);
        platform::Headless().Clear();
        platform::Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        // The reader's log path comes from this registry value; the size counts the terminating
        // NUL of the REG_SZ string.
        const std::string key = "Software\\Calvora\\TEKRA\\VirtualChannel";
        const std::string log = PathOf("channel.log");
        platform::RegCreateKey(platform::HKEY_CURRENT_USER, key);
        platform::RegSetValue(platform::HKEY_CURRENT_USER, key, "LogFilePath", platform::REG_SZ,
                              log.c_str(), log.size() + 1);
    }
    // The fake clocks live on test stacks, so the global clock pointer is cleared before they go.
    // The remote-session flag is set back to true because some tests change it.
    void TearDown() override {
        platform::SetClock(nullptr);
        endpoint_.reset();
        CardSwiper::IsRemoteSession(true);
        RegistryTempDirTest::TearDown();
    }
    std::string Log() const { return testsupport::ReadFileBytes(PathOf("channel.log")); }
    // Runs `operation` on its own thread and lets the fake clock pass each
    // of `waits` (ms) in turn once the operation waits for exactly that long.
    template <class F>
    auto OnTheClock(platform::FakeClock& clock, std::vector<int> waits, F operation) {
        // std::launch::async forces a real thread: the operation blocks on the fake clock while
        // this thread advances it.
        auto done = std::async(std::launch::async, operation);
        for (int wait : waits) {
            EXPECT_TRUE(clock.WaitUntilAwaited(clock.SteadyMs() + wait)) << "no wait of " << wait;
            clock.Advance(wait);
        }
        auto result = done.get();
        EXPECT_TRUE(clock.AwaitedDeadlines().empty());
        return result;
    }
    std::string channelFolder_;

  private:
    std::optional<recordstest::EnvValue> endpoint_;
};

// Versions 1.1 and below are refused and 1.2 and 2.0 accepted, on both channels. The type starts
// at 9 to show Initialize writes it in every case. The greeting the reader sends is the same
// whatever version the agent reports.
TEST_F(RemoteCardReaderTest, HelloAcceptsClientsAbove1Point1OnEitherChannel) {
    struct Case {
        bool dynamic;
        unsigned major;
        unsigned minor;
        bool accepted;
    };
    const Case cases[] = {{true, 1, 1, false},
                          {true, 1, 2, true},
                          {true, 2, 0, true},
                          {false, 1, 2, true},
                          {false, 1, 1, false}};
    for (const Case& c : cases) {
        CardAgent::Options options = Agent(c.dynamic);
        options.major = c.major;
        options.minor = c.minor;
        CardAgent agent(channelFolder_, options);
        ASSERT_TRUE(agent.Ready());
        CRemoteCardReader reader;
        unsigned char type = 9;
        EXPECT_EQ(reader.Initialize(type), c.accepted) << c.major << "." << c.minor;
        EXPECT_EQ(type, 0);
        EXPECT_EQ(reader.IsDynamic(), c.dynamic);
        ASSERT_FALSE(agent.Requests().empty());
        EXPECT_EQ(agent.Requests()[0], (Bytes{CardSwiper::HELLO, 1, 0, 0, 0}));
    }
}

// ReadConfig returns the port type and fills in the port number (3 and 4 here). SaveConfig's
// values are kept by the agent, so the next ReadConfig returns 4 and 6. A wrong echo makes
// ReadConfig return 0 with port 1, and makes SaveConfig fail.
TEST_F(RemoteCardReaderTest, ConfigAndSearchRepliesAreCheckedAndShortOnesFail) {
    CardAgent::Options options = Agent(true);
    options.portType = 3;
    options.portNumber = 4;
    CardAgent agent(channelFolder_, options);
    ASSERT_TRUE(agent.Ready());
    CRemoteCardReader reader;
    int port = 0;
    EXPECT_EQ(reader.ReadConfig(port), 3);
    EXPECT_EQ(port, 4);
    EXPECT_EQ(reader.SearchForSwiper(port), 3);
    EXPECT_TRUE(reader.SaveConfig(4, 6));
    EXPECT_EQ(agent.Requests().back(), (Bytes{CardSwiper::OP_SAVE_CONFIG, 4, 6}));
    EXPECT_EQ(reader.ReadConfig(port), 4);
    EXPECT_EQ(port, 6);
    agent.SetFault(CardAgent::Fault::WrongEcho);
    EXPECT_EQ(reader.ReadConfig(port), 0);
    EXPECT_EQ(port, 1);
    EXPECT_FALSE(reader.SaveConfig(1, 1));
    agent.SetFault(CardAgent::Fault::ShortReply);
    EXPECT_EQ(reader.ReadConfig(port), 0);
    EXPECT_NE(
        Log().find("[WaitForResponseAndVerify] Invalid/Unexpected response received. Status = 0, "
                   "OpCode = 6 (Expecting: 5)"),
        std::string::npos);
}

// Four swipes are queued in order: a full record with status 0, failure code 3 with no data, a
// record cut to 20 bytes, and a lone status byte. Each ReadCardAsync posts one message. The
// expected statuses are 0, 3, 2, 2, so both malformed replies post 2, and only the first card is
// complete.
TEST_F(RemoteCardReaderTest, CardRepliesPostTheirStatusAndMalformedRecordsPost2) {
    CCardData card;
    card.accountNumber = "4111111111111111";
    card.lastName = "SMITH";
    card.firstName = "JOHN";
    card.expiryYear = "29";
    card.expiryMonth = "12";
    card.track1 = "%B4111111111111111^SMITH/JOHN^2912?";
    card.track2 = ";4111111111111111=2912?";
    Bytes record;
    card.Serialize(record);
    // Without the channel header: a record, a failure code, a record cut
    // short, a reply below the minimum.
    CardAgent agent(channelFolder_, Agent(false));
    ASSERT_TRUE(agent.Ready());
    agent.QueueSwipe(0, record);
    agent.QueueSwipe(3, {});
    agent.QueueSwipe(0, Bytes(record.begin(), record.begin() + 20));
    agent.QueueRawSwipe({0});
    platform::Wnd window;
    std::vector<std::pair<unsigned, CCardData>> got;
    // Copies the card the LPARAM points at into got, with the WPARAM status.
    window.MapMessage(CardSwiper::kSwipeMessage, [&](platform::WPARAM w, platform::LPARAM l) {
        got.emplace_back(static_cast<unsigned>(w), *reinterpret_cast<const CCardData*>(l));
        return platform::LRESULT{0};
    });
    ASSERT_TRUE(window.CreateWindow("Card"));
    CRemoteCardReader reader;
    const unsigned expected[] = {0, 3, 2, 2};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        ASSERT_TRUE(reader.ReadCardAsync(window.GetSafeHwnd()));
        // Pumps messages for up to 5000 ms until this read's message has arrived.
        ASSERT_TRUE(platform::PumpUntil([&] { return got.size() == i + 1; }, 5000)) << i;
        EXPECT_EQ(got[i].first, expected[i]) << i;
        EXPECT_EQ(got[i].second.IsComplete(), i == 0) << i;
    }
    EXPECT_EQ(got[0].second.track2, card.track2);
    const std::string log = Log();
    EXPECT_NE(log.find("Swipe failed. Code: 3.\r\n"), std::string::npos);
    // The log records the failure code but no card number in any form the scan knows.
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));
}

TEST_F(RemoteCardReaderTest, AChannelFolderOpenToOthersIsRefused) {
    CardAgent agent(channelFolder_, Agent(false));
    ASSERT_TRUE(agent.Ready());
    ::chmod(channelFolder_.c_str(), 0755);
    CRemoteCardReader reader;
    int port = 0;
    EXPECT_EQ(reader.ReadConfig(port), 0);
    EXPECT_NE(Log().find("open to others"), std::string::npos);
    ::chmod(channelFolder_.c_str(), 0700);
}

// In a remote session the factory gives the remote reader; passing true gives the local one.
TEST_F(RemoteCardReaderTest, TheFactoryGivesARemoteReaderInARemoteSessionUnlessTold) {
    CardSwiper::IsRemoteSession(true);
    std::unique_ptr<CardSwiper::CCardReaderBase> remote(CardSwiper::CreateCardReader(false));
    EXPECT_NE(dynamic_cast<CRemoteCardReader*>(remote.get()), nullptr);
    std::unique_ptr<CardSwiper::CCardReaderBase> local(CardSwiper::CreateCardReader(true));
    EXPECT_NE(dynamic_cast<CardSwiper::CLocalCardReader*>(local.get()), nullptr);
}

// The silent agent never replies, so every call runs its full timeout. The trace: the greeting
// waits 2500 ms; the search first gives an unanswered read 2000 ms to cancel, then waits 15000.
// SaveConfig waits 2000 then 2500. The card read and the reader's destruction each wait 2000.
TEST_F(RemoteCardReaderTest, SilenceMeetsEachWaitAsTheFakeClockPassesIt) {
    CardAgent agent(channelFolder_, Agent(true));
    ASSERT_TRUE(agent.Ready());
    agent.SetFault(CardAgent::Fault::Silent);
    platform::FakeClock clock(0, 50000);
    platform::SetClock(&clock);
    auto reader = std::make_unique<CRemoteCardReader>();
    unsigned char type = 0;
    // The greeting's reply: 2500 ms.
    EXPECT_FALSE(OnTheClock(clock, {2500}, [&] { return reader->Initialize(type); }));
    EXPECT_NE(Log().find("[WaitForEvent] MsgWaitForMultipleObjects(2500) -> Code: 258\r\n"),
              std::string::npos);
    // The unanswered read is given 2000 ms before it is cancelled, then the
    // search waits 15000 ms.
    int port = 0;
    EXPECT_EQ(OnTheClock(clock, {2000, 15000}, [&] { return reader->SearchForSwiper(port); }), 0);
    EXPECT_EQ(port, 1);
    EXPECT_NE(
        Log().find("[CancelAllPendingIo] WaitForSingle/MultipleObjects: Timeout expired!\r\n"),
        std::string::npos);
    EXPECT_NE(Log().find("MsgWaitForMultipleObjects(15000)"), std::string::npos);
    EXPECT_FALSE(OnTheClock(clock, {2000, 2500}, [&] { return reader->SaveConfig(3, 2); }));
    // A card read waits for the client without limit; destroying the reader
    // gives it 2000 ms.
    platform::Wnd window;
    ASSERT_TRUE(window.CreateWindow("Card"));
    EXPECT_TRUE(
        OnTheClock(clock, {2000}, [&] { return reader->ReadCardAsync(window.GetSafeHwnd()); }));
    EXPECT_TRUE(OnTheClock(clock, {2000}, [&] {
        reader.reset();
        return true;
    }));
    // All waits together send six requests; only each one's first byte, the opcode, is checked.
    ASSERT_TRUE(agent.WaitForRequests(6));
    const std::vector<Bytes> requests = agent.Requests();
    ASSERT_EQ(requests.size(), 6u);
    const unsigned char expected[] = {CardSwiper::HELLO,
                                      CardSwiper::OP_CANCEL_CARD_READ,
                                      CardSwiper::OP_SEARCH_FOR_SWIPER,
                                      CardSwiper::OP_SAVE_CONFIG,
                                      CardSwiper::OP_CANCEL_CARD_READ,
                                      CardSwiper::OP_READ_CARD_DATA};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(requests[i][0], expected[i]) << i;
}

// The agent never reads, so cancels pile up in the channel until a write blocks. Each cancel runs
// on its own thread. It is polled every millisecond, and the first awaited deadline must be
// exactly 1000 ms ahead. Up to 200 cancels are tried to reach that point.
TEST_F(RemoteCardReaderTest, AClientThatReadsNothingMeetsTheWriteWaits) {
    CardAgent::Options options = Agent(false);
    options.reads = false;
    CardAgent agent(channelFolder_, options);
    ASSERT_TRUE(agent.Ready());
    platform::FakeClock clock(0, 50000);
    platform::SetClock(&clock);
    auto reader = std::make_unique<CRemoteCardReader>();
    // Cancels fill the channel; once it is full a cancel's write waits
    // 1000 ms.
    bool full = false;
    for (int i = 0; i < 200 && !full; ++i) {
        auto cancel = std::async(std::launch::async, [&] { reader->CancelRead(); });
        while (cancel.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            const auto deadlines = clock.AwaitedDeadlines();
            // Once the full channel has been seen, the loop only waits for that cancel to finish.
            if (full || deadlines.empty()) continue;
            EXPECT_EQ(deadlines, std::vector<std::int64_t>{clock.SteadyMs() + 1000});
            clock.Advance(1000);
            full = true;
        }
        cancel.get();
    }
    ASSERT_TRUE(full);
    EXPECT_NE(Log().find("MsgWaitForMultipleObjects(1000) -> Code: 258"), std::string::npos);
    // The stuck write is given 2000 ms, then the next one waits 2500 ms and
    // no reply is awaited.
    int port = 0;
    // ReadConfig first gives the stuck write 2000 ms, then its own write 2500 ms, and returns 0
    // without awaiting a reply.
    EXPECT_EQ(OnTheClock(clock, {2000, 2500}, [&] { return reader->ReadConfig(port); }), 0);
    EXPECT_TRUE(OnTheClock(clock, {2000}, [&] {
        reader.reset();
        return true;
    }));
}

// The agent lives only in the inner scope. The later ReadConfig finds its end of the channel gone
// and returns 0.
TEST_F(RemoteCardReaderTest, AShortGreetingFailsAndSoDoesAClosedChannel) {
    CRemoteCardReader reader;
    {
        CardAgent agent(channelFolder_, Agent(false));
        ASSERT_TRUE(agent.Ready());
        agent.SetFault(CardAgent::Fault::ShortReply);
        unsigned char type = 0;
        EXPECT_FALSE(reader.Initialize(type));
        EXPECT_NE(Log().find("The client's version is missing from its reply."), std::string::npos);
    }
    int port = 0;
    EXPECT_EQ(reader.ReadConfig(port), 0);
    EXPECT_NE(Log().find("the channel was closed"), std::string::npos);
}

TEST_F(RemoteCardReaderTest, APeerOfAnotherUserIsRefused) {
    // Only root can drop to another user after binding, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run a listener under another user";
    // The listener is bound by us and listens as another user: the peer's
    // credentials are those it listened with.
    const std::string path = channelFolder_ + "/" + CardSwiper::kStaticChannel;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child binds as root, drops to uid and gid 65534, then listens, so the listener's
    // credentials are the other user's. The pipe byte tells the parent the socket is listening.
    // The child then blocks on a read until the reader disconnects.
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 1) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        char byte;
        (void)!::read(peer, &byte, 1);  // until the reader goes
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    {
        // Scoped so the reader is gone before the log is checked. The child is then killed,
        // reaped, and its socket file removed.
        CRemoteCardReader reader;
        int port = 0;
        EXPECT_EQ(reader.ReadConfig(port), 0);
    }
    EXPECT_NE(Log().find("the channel peer runs under another user"), std::string::npos);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::unlink(path.c_str());
}

// With no opt-out, the workstation settings take the port type and number from the client's reader
// (3 and 4). Once SetDoNotUseWts(true) is set, loading gives the local defaults of 1 and 1,
// replacing the preset 9. The opt-out is cleared at the end so later tests start without it.
TEST_F(RemoteCardReaderTest, TheWorkstationSettingsReadThePortThroughTheFactory) {
    recordstest::EnvValue user("XDG_CONFIG_HOME", PathOf("user"));
    recordstest::EnvValue common(platform::kCommonAppDataSetting, PathOf("common"));
    CardAgent::Options options = Agent(true);
    options.portType = 3;
    options.portNumber = 4;
    CardAgent agent(channelFolder_, options);
    ASSERT_TRUE(agent.Ready());
    CardSwiper::IsRemoteSession(true);
    CardSwiper::ClearDoNotUseWts();
    tekra::PaymentSettings remote;
    remote.LoadWorkstationSettings();
    EXPECT_EQ(remote.Workstation.ReaderPortType, 3) << "the client's reader";
    EXPECT_EQ(remote.Workstation.ReaderComPort, 4);
    ASSERT_TRUE(CardSwiper::SetDoNotUseWts(true));
    tekra::PaymentSettings local;
    local.Workstation.ReaderComPort = 9;
    local.LoadWorkstationSettings();
    EXPECT_EQ(local.Workstation.ReaderPortType, 1) << "the local reader's default \"USB\"";
    EXPECT_EQ(local.Workstation.ReaderComPort, 1);
    CardSwiper::ClearDoNotUseWts();
}

}  // namespace
