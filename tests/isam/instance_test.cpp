/*
 * Uses GoogleTest to pin the engine's documented return codes for instance registration, start and
 * stop, options, statistics blocks, the status log, message queues, semaphores, started threads
 * and the call serializer. Tests that replace the clock through platform::SetClock restore it with
 * nullptr before they end. EngineStopTest runs its death tests in a subfolder of the test's own
 * folder, so the parent process can read the status log that the dying child wrote.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "QN_TEKRA/isam/statistics.h"
#include "QN_TEKRA/isam/thread_layer.h"
#include "platform/os/clock.h"
#include "platform/window/messagebox.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

// Starting again while an instance is registered is refused, and the open data file keeps its
// record length of 20.
TEST_F(EngineTest, RegisteringTwiceGives518AndKeepsTheFirst) {
    Start();
    ASSERT_EQ(MakeDataFile(1, "a.dat", 20, 0, kModeExclusive), 0);
    EXPECT_EQ(StartEngine(16, 16, 4), kInstanceRegistered);
    EXPECT_EQ(QueryFileInfo(1, kInfoRecordLength),
              20);  // the first instance is still current and started
}

// Registering by name is refused, leaves no current instance, and unregistering by name gives the
// same code.
TEST_F(EngineTest, NamedRegistrationGives536AndChangesNothing) {
    EXPECT_EQ(RegisterInstance("named"), kNamedInstance);
    EXPECT_EQ(CurrentInstance(), nullptr);
    EXPECT_EQ(UnregisterInstance("named"), kNamedInstance);
}

// Before any start, even a null name is refused. After Start, lookup by the instance's own name
// succeeds.
TEST_F(EngineTest, InstanceLookupCodes) {
    EXPECT_EQ(MakeInstanceCurrent(nullptr), kNoInstanceRegistered);
    Start();
    EXPECT_EQ(MakeInstanceCurrent("no such"), kInstanceNotFound);
    EXPECT_EQ(MakeInstanceCurrent(Instance()->name), kOk);
}

// The thread layer is already set up when the test body runs, so another setup call is refused.
TEST_F(EngineTest, ThreadLayerSetUpTwiceGives125) {
    EXPECT_EQ(InitEngineThreads(2, 0), kAlreadySetUp);
}

TEST_F(EngineTest, StartAndStopCodes) {
    // Zero node sectors are refused, and the failed start leaves no instance registered.
    EXPECT_EQ(StartEngine(16, 16, 0), kBadStartParameters);
    EXPECT_EQ(Instance(), nullptr);  // a failed start unregisters
    EXPECT_EQ(StartEngine(16, -1, 4), kBadStartParameters);
    // A node is 128 bytes per sector: 512 sectors would give 65,536 bytes, and the 4 sectors used
    // by Start give the 512 checked below.
    EXPECT_EQ(StartEngine(16, 16, 512), kBadStartParameters);  // 65,536-byte nodes
    EXPECT_EQ(StartEngineWithLogon(16, 16, 4, 16, kUserFlagRefused, "u", "p", "s"),
              kServiceNotSupported);
    Start();
    StartEngineBlock block{};
    block.nodeSectors = 4;
    // A raw start call to an engine that is already running gives the same already-set-up code.
    EXPECT_EQ(CallEngine(kFnStartEngine, 0, &block), kAlreadySetUp);
    EXPECT_EQ(Instance()->nodeSize, 512);
    EXPECT_EQ(Instance()->slotCount, 16);
    // The slot table holds one entry more than the slot count: 16 files give 17 entries.
    EXPECT_EQ(Instance()->slots.size(), 17u);
    ASSERT_EQ(Instance()->scratch.size(), 2048u);
    EXPECT_EQ(Instance()->scratch[0], 0xFF);
    EXPECT_EQ(StopEngine(), kOk);
    EXPECT_EQ(Instance(), nullptr);  // stop unregisters the thread's instance
    // Once stopped, the thread has no instance, so a second stop gets kNoInstance.
    EXPECT_EQ(StopEngine(), kNoInstance);
}

TEST_F(EngineTest, StopOfAnEngineNeverStartedGives410) {
    ASSERT_EQ(RegisterInstance(nullptr), kOk);
    eng_release(kFnUnregisterInstance);  // the registration leaves the serializer taken
    // Registered but never started, stop and file creation each give their own not-started code.
    EXPECT_EQ(StopEngine(), kStopNotStarted);
    EXPECT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), kNotStarted);
}

TEST_F(EngineTest, EngineOptionRules) {
    Start();
    EXPECT_EQ(SetEngineOptions(0x10, kOptionsSet), -1);  // inside 0x402e10
    EXPECT_EQ(EngineErrorCode(), kBadSelector);
    // On success the call returns the resulting option bits. A refused selector returns -1 and
    // sets the error code.
    EXPECT_EQ(SetEngineOptions(kOptionSerialNumbers, kOptionsSet), kOptionSerialNumbers);
    EXPECT_EQ(SetEngineOptions(0x04 | 0x80, kOptionsSet), -1);    // 0x24 only alone
    EXPECT_EQ(SetEngineOptions(0x04, kOptionsReplace), 0x80004);  // mode 1 counts as 2
    EXPECT_EQ(SetEngineOptions(kOptionSerialNumbers, kOptionsClear), 0x04);
    EXPECT_EQ(SetEngineOptions(0x08, 7), 0x0c);  // value bit: mode kept, counts as 2
    // With kOptionsValue, a zero selector reads back the mode value 7 stored by the call above.
    EXPECT_EQ(SetEngineOptions(0, kOptionsValue), 7);
    EXPECT_EQ(SetEngineOptions(0x1, 9), -1);
}

TEST_F(EngineTest, StatisticsBlocks) {
    CounterStatistics counters{};
    SettingStatistics settings;
    Start();
    // A null block is refused before any statistics are gathered.
    EXPECT_EQ(CallEngine(kFnCounterStatistics, 0, nullptr), kNullBlock);
    EXPECT_EQ(CallEngine(kFnCounterStatistics, 0, &counters), kOk);
    EXPECT_EQ(CallEngine(kFnSettingStatistics, 0, &settings), kOk);
    // Once started, marker92 reads 92 and files holds the configured file count.
    EXPECT_EQ(settings.marker92, 92);
    EXPECT_EQ(settings.files, 16);
}

TEST_F(EngineTest, SettingsBlockWithoutEngineHoldsMarker47) {
    ASSERT_EQ(RegisterInstance(nullptr), kOk);
    eng_release(kFnUnregisterInstance);
    SettingStatistics settings;
    EXPECT_EQ(CallEngine(kFnSettingStatistics, 0, &settings), kOk);
    // Without a started engine, the block's fields are filled with 47.
    EXPECT_EQ(settings.marker92, 47);
    EXPECT_EQ(settings.checkpoints, 47);
}

TEST_F(EngineTest, AThreadWithoutInstanceGets129WhileAnotherIsStarted) {
    Start();
    int answer = -1;
    // The other thread has no instance of its own, so it gets kNoInstance even though this
    // thread's engine is started.
    std::thread other([&] { answer = CloseFileNumber(0); });
    other.join();
    EXPECT_EQ(answer, kNoInstance);
    EXPECT_EQ(CloseFileNumber(0), kNoOpenFile);  // ours is current again
}

TEST_F(EngineTest, StatusEntryFormat) {
    // The entry is the asctime stamp of local time, a tab, the text, ": value" when the value is
    // nonzero, and a newline.
    platform::FakeClock clock(86400 * 365);
    platform::SetClock(&clock);
    const std::string entry = StatusEntryText("Message", 12);
    const std::string stamp = platform::AsctimeText(platform::LocalTime(clock.Now()));
    EXPECT_EQ(entry, stamp + "\tMessage: 12\n");
    EXPECT_EQ(StatusEntryText("Plain", 0), stamp + "\tPlain\n");
    // The real clock is restored so later tests run on it.
    platform::SetClock(nullptr);
}

TEST_F(EngineTest, UnwritableStatusLogShowsItsBoxOnceAndTheCallGoesOn) {
    // A directory under the status log's name makes opening the log fail, and two bad calls must
    // still produce only one box.
    std::filesystem::create_directory(kStatusLogName);  // cannot be opened for append
    Start();
    platform::Headless().Clear();
    EXPECT_EQ(CallEngine(kFnServerCustom8412, 0), kBadFunction);
    EXPECT_EQ(CallEngine(kFnServerCustom8412, 0), kBadFunction);
    EXPECT_EQ(CloseFileNumber(1), kNoOpenFile);  // the engine goes on
    const auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "\nEngine status log failure: Bad raw function #. fn (8412)\n");
    EXPECT_EQ(boxes[0].caption, "");
}

TEST_F(EngineTest, MessageQueuesAndSemaphores) {
    const int queue = CreateMessageQueue(0);
    ASSERT_GT(queue, 0);
    EXPECT_EQ(WriteMessageQueue(queue, "abc", 3, 1), kOk);
    // Written at priority 2, "z" goes to the head and is read before "abc".
    EXPECT_EQ(WriteMessageQueue(queue, "z", 1, 2), kOk);  // to the head
    EXPECT_EQ(CountMessageQueue(queue), 2);
    EXPECT_EQ(PeekMessageQueue(queue, 0), 1);
    char buffer[8] = {};
    int received = 0;
    EXPECT_EQ(ReadMessageQueue(queue, buffer, 8, 0, &received), kOk);
    EXPECT_EQ(std::string(buffer, received), "z");
    // A 2-byte buffer is too short for "abc". The next read with 3 bytes still gets it, so the
    // refused read left the message queued.
    EXPECT_EQ(ReadMessageQueue(queue, buffer, 2, 0, &received), kMessageTooLong);
    EXPECT_EQ(ReadMessageQueue(queue, buffer, 3, 0, &received), kOk);
    // With the queue empty, a zero timeout returns at once as timed out.
    EXPECT_EQ(ReadMessageQueue(queue, buffer, 3, 0, &received), kWaitTimedOut);
    EXPECT_EQ(CloseMessageQueue(queue), kOk);
    EXPECT_EQ(WriteMessageQueue(queue, "a", 1, 1), kQueueNotOpen);
    // A closed queue number and an out-of-range number give different codes.
    EXPECT_EQ(WriteMessageQueue(99, "a", 1, 1), kBadQueueNumber);

    int semaphore = 0;
    // A count of 0 is refused. A second create into a variable that already holds a semaphore is
    // refused too.
    EXPECT_EQ(CreateEngineSemaphore(&semaphore, 0), kBadCount);
    ASSERT_EQ(CreateEngineSemaphore(&semaphore, 1), kOk);
    EXPECT_EQ(CreateEngineSemaphore(&semaphore, 1), kAlreadyCreated);
    EXPECT_EQ(TryEngineSemaphore(semaphore), kOk);
    // The single count is taken, so a second try times out. The releaser thread then lets the
    // blocking wait return.
    EXPECT_EQ(TryEngineSemaphore(semaphore), kWaitTimedOut);
    std::thread releaser([&] { ReleaseEngineSemaphore(semaphore); });
    EXPECT_EQ(WaitEngineSemaphore(semaphore), kOk);
    releaser.join();
    EXPECT_EQ(CloseEngineSemaphore(&semaphore), kOk);
    // Closing zeroes the caller's semaphore variable.
    EXPECT_EQ(semaphore, 0);
}

TEST_F(EngineTest, TimedQueueWaitsRunOnTheActiveClock) {
    // The fake steady clock starts at 1000 ms, as the check below relies on.
    platform::FakeClock clock(0, 1000);
    platform::SetClock(&clock);
    const int queue = CreateMessageQueue(0);
    ASSERT_GT(queue, 0);
    char buffer[4] = {};
    int received = 0;
    // A minute of waiting passes on the fake clock alone.
    EXPECT_EQ(ReadMessageQueue(queue, buffer, 4, 60 * 1000, &received), kWaitTimedOut);
    // The timed-out read advanced the fake clock by exactly the 60,000 ms asked for.
    EXPECT_EQ(clock.SteadyMs(), 1000 + 60 * 1000);
    EXPECT_EQ(WriteMessageQueue(queue, "ab", 2, 1), kOk);
    EXPECT_EQ(ReadMessageQueue(queue, buffer, 4, 60 * 1000, &received), kOk);
    EXPECT_EQ(clock.SteadyMs(), 1000 + 60 * 1000);  // a ready queue does not wait
    EXPECT_EQ(CloseMessageQueue(queue), kOk);
    platform::SetClock(nullptr);
}

// The thread body counts its runs in the atomic passed as its argument.
void CountCall(void* argument) {
    ++*static_cast<std::atomic<int>*>(argument);
}

TEST_F(EngineTest, StartedThreadRunsItsBody) {
    std::atomic<int> calls{0};
    ASSERT_EQ(StartEngineThread(CountCall, &calls), kOk);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return calls != 0; }));
    // After the body is seen to run, it must have run exactly once.
    EXPECT_EQ(calls, 1);
}

// Death tests run in a folder of their own so the parent can read the status
// log that the dying child wrote. The child is a fork at the statement (the
// "fast" style): it holds nothing a start of its own would give it. The
// folder is inside the test's own, so that two runs of the program at once
// (two checkouts' test runs on one machine) never share or remove it.
class EngineStopTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The stop folder lies inside the test's own folder and is created fresh for each test.
        shared_ = std::filesystem::path(Dir()) / "stop";
        std::filesystem::create_directories(shared_);
    }
    void TearDown() override {
        // The folder is removed before the base teardown runs.
        std::filesystem::remove_all(shared_);
        EngineTest::TearDown();
    }
    void EnterShared() { std::filesystem::current_path(shared_); }
    std::string SharedLog() {
        return testsupport::ReadFileBytes((shared_ / kStatusLogName).string());
    }
    std::filesystem::path shared_;
};

TEST_F(EngineStopTest, RecursiveAcquireStopsWith1101) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // A second acquire of a serializing number on one thread stops the engine. The exit status
    // keeps only the low byte of the stop code.
    EXPECT_EXIT(
        {
            EnterShared();
            eng_acquire(kFnCloseFile);
            eng_acquire(kFnCloseFile);
        },
        ::testing::ExitedWithCode(kStopRecursiveAcquire & 0xFF),
        "Unexpected internal ISAM engine error #1101 \\(eng_errcode=0\\)");
    // The log is read from the shared folder, because the child changed into it before stopping.
    const std::string log = SharedLog();
    EXPECT_NE(log.find("\tRecursive eng_acquire:: 12\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tUnexpected internal ISAM engine error #1101 (eng_errcode=0)\n"),
              std::string::npos)
        << log;
}

TEST_F(EngineStopTest, UnbalancedReleasesStop) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // A release with nothing taken stops with 1103.
    EXPECT_EXIT(
        {
            EnterShared();
            eng_release(kFnCloseFile);
        },
        ::testing::ExitedWithCode(kStopZeroRelease & 0xFF), "error #1103");
    EXPECT_NE(SharedLog().find("\tZero eng_release:: 12\n"), std::string::npos);
    // Each EXPECT_EXIT forks a fresh child. The forced depth of 2 turns this single release into a
    // recursive-release stop.
    EXPECT_EXIT(
        {
            EnterShared();
            eng_acquire(kFnCloseFile);
            SetSerializerDepthForTest(2);
            eng_release(kFnCloseFile);
        },
        ::testing::ExitedWithCode(kStopRecursiveRelease & 0xFF), "error #1102");
    EXPECT_NE(SharedLog().find("\tRecursive eng_release:: 12\n"), std::string::npos);
}

TEST_F(EngineStopTest, CatastrophicStopExits100) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // A catastrophic stop exits with 100 and prints its position in hex followed by "x".
    EXPECT_EXIT(CatastrophicStop(3, 77, 5, 0x1a00), ::testing::ExitedWithCode(100),
                "engcatend: M3 L77 F5 P1a00x  ErrorCode=0");
}

// When the status log cannot be opened, an internal stop exits with 10 rather than with the stop
// code.
TEST_F(EngineStopTest, InternalStopWithoutStatusLogExits10) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            EnterShared();
            std::filesystem::create_directory(kStatusLogName);
            InternalStop(222);
        },
        ::testing::ExitedWithCode(10), "error #222");
}

// A number whose low byte is above 228 passes the serializer untouched:
// released with nothing taken, or taken inside another call, it stops nothing
// (a number that takes the serializer stops the engine in both cases, above).
TEST_F(EngineTest, NumbersAbove228BypassTheSerializer) {
    eng_release(0x1E5);  // low byte 229: no zero-release stop
    // The close holds the serializer across the bypassing calls below.
    eng_acquire(kFnCloseFile);
    eng_acquire(0x1E5);  // no recursive-acquire stop
    eng_acquire(0x1E5);
    eng_release(0x1E5);
    eng_release(0x1E5);
    eng_release(kFnCloseFile);  // the close's own count was untouched
    // A bypassing release after everything has been released still stops nothing.
    eng_release(0x1E5);
}

}  // namespace
}  // namespace isam::test
