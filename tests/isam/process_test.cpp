/*
 * Checks what one engine process sees of another's hold on a data file: an exclusive open shuts
 * out the other process, record lock bytes block across processes until released, exclusive opens
 * take no lock bytes, and the header lock nests. Each test starts a testsupport::ChildProcess that
 * runs its own engine. Parent and child then trade signals through Tell/Hear and
 * TellParent/HearParent, so the parent checks only while the child is known to hold its open or
 * lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

// The child runs an engine of its own (its own instance and open files).
int ChildEngine() {
    return StartEngine(16, 16, 4);
}

TEST_F(EngineTest, ExclusiveOpenRefusesTheOtherProcess) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    // The child returns 1 if its engine or open fails. Otherwise it signals the parent and keeps
    // the exclusive open until the parent tells it to finish.
    testsupport::ChildProcess child([](testsupport::ChildProcess& self) {
        if (ChildEngine() != 0 || OpenFileNumber(0, "a.dat", kModeExclusive) != 0) return 1;
        self.TellParent();
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(child.Hear(), 'x');
    // While the child holds the file exclusively, both a shared and an exclusive open are refused
    // with kCannotOpen.
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeShared), kCannotOpen);
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeExclusive), kCannotOpen);
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
    // The child has exited and its open went with it, so a shared open now succeeds.
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeShared), 0);
}

TEST_F(EngineTest, LockBytesBetweenProcesses) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    testsupport::ChildProcess child([](testsupport::ChildProcess& self) {
        if (ChildEngine() != 0 || OpenFileNumber(0, "a.dat", kModeShared) != 0) return 1;
        FileControlBlock* fcb = GetThreadInstance()->slots[0].get();
        const std::uint32_t n = RecordLockNumber(*fcb, 140);
        if (LockFileRegion(*GetThreadInstance(), *fcb, n, LockAction::Trial, LockTarget::Record) !=
            0) {
            return 2;
        }
        self.TellParent();  // holding the byte
        self.HearParent();  // the parent will now wait for it
        // The pause lets the parent enter its waiting lock call before the byte is freed, so that
        // call really has to retry.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (LockFileRegion(*GetThreadInstance(), *fcb, n, LockAction::Unlock, LockTarget::Record) !=
            0) {
            return 3;
        }
        self.HearParent();
        return 0;
    });
    // Open only once the child is done opening: both opens rewrite the shared
    // header under its lock, and the short test waits could refuse one of them.
    ASSERT_EQ(child.Hear(), 'x');
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeShared), 0);
    EngineInstance& inst = *Instance();
    FileControlBlock& fcb = *Slot(0);
    const std::uint32_t n = RecordLockNumber(fcb, 140);
    // Position 140 maps to lock number 7. Lock bytes count down from 0x100000000 - 0x40001, so
    // number 7 sits 7 bytes below that.
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(LockByteOffset(n), 0x100000000ull - 0x40001 - 7);
    EXPECT_EQ(LockFileRegion(inst, fcb, n, LockAction::Trial, LockTarget::Record), kLockRefused);
    // With the retry settings still at their defaults the wait gives up, and a node target reports
    // that with its own code.
    EXPECT_EQ(LockFileRegion(inst, fcb, n, LockAction::Wait, LockTarget::Node), kNodeLockRefused);
    // 36000 retries of 5 ms give 180 s before the wait would give up.
    Settings().lockRetries = 36000;  // 3 minutes: a guard, not a bound
    Settings().lockPauseMs = 5;
    child.Tell();
    EXPECT_EQ(LockFileRegion(inst, fcb, n, LockAction::Wait, LockTarget::Record), 0);
    EXPECT_EQ(fcb.locksHeld, 1);
    EXPECT_EQ(LockFileRegion(inst, fcb, n, LockAction::Unlock, LockTarget::Record), 0);
    // The single lock was already released, so a second unlock fails.
    EXPECT_EQ(LockFileRegion(inst, fcb, n, LockAction::Unlock, LockTarget::Record), kUnlockFailed);
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(EngineTest, ExclusiveFilesLockNothingAndLockBytesStayAboveTheData) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    // On an exclusive open a lock call succeeds but leaves locksHeld at 0.
    EXPECT_EQ(LockFileRegion(*Instance(), *Slot(0), 3, LockAction::Trial, LockTarget::Record), 0);
    EXPECT_EQ(Slot(0)->locksHeld, 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeShared), 0);
    // Lock 3's byte, 0x100000000 - 0x40001 - 3, now lies below the data end 0xFFFFFFF0, so the
    // lock is refused with kLockRegionReached.
    Slot(0)->header.physicalEndLess1 = 0xFFFFFFF0u;  // as if the file had grown that far
    EXPECT_EQ(LockFileRegion(*Instance(), *Slot(0), 3, LockAction::Trial, LockTarget::Record),
              kLockRegionReached);
}

TEST_F(EngineTest, HeaderLockNests) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeShared), 0);
    ASSERT_EQ(LockHeader(*Instance(), *Slot(0)), 0);
    ASSERT_EQ(LockHeader(*Instance(), *Slot(0)), 0);
    ASSERT_EQ(UnlockHeader(*Instance(), *Slot(0)), 0);
    // A second process opens with no sharing and returns 0 only if header byte LockByteOffset(0)
    // is locked elsewhere. That shows the outer LockHeader still holds it.
    testsupport::ChildProcess probe([](testsupport::ChildProcess&) {
        platform::File file;
        if (file.Open("a.dat", platform::Access::ReadWrite, platform::ShareMode::None()) !=
            platform::FileStatus::Ok) {
            return 1;
        }
        return file.RangeLockedElsewhere(LockByteOffset(0), 1) ? 0 : 2;
    });
    EXPECT_EQ(probe.Wait(), 0);  // still held after the inner unlock
    ASSERT_EQ(UnlockHeader(*Instance(), *Slot(0)), 0);
}

}  // namespace
}  // namespace isam::test
