#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "QN_TEKRA/isam/lock_table.h"
#include "platform/os/file.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

constexpr int kLength = 20;  // first record at 140

class RecordTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Start();
    }
    void Make(int mode = 0) {
        ASSERT_EQ(MakeDataFile(0, "r.dat", kLength, 0, kModeExclusive), 0);
        if (mode != 0) {
            ASSERT_EQ(CloseFileNumber(0), 0);
            ASSERT_EQ(OpenFileNumber(0, "r.dat", mode), 0);
        }
    }
    std::uint32_t Add(char fill) {
        const std::uint32_t position = AllocateRecord(0);
        std::string record(kLength, fill);
        record[0] = 0;
        EXPECT_EQ(WriteRecordAt(0, position, record.data()), 0);
        return position;
    }
    std::string HeaderLead() { return Bytes("r.dat").substr(0, 28); }
};

TEST_F(RecordTest, NewRecordsGrowTheFileAndCount) {
    Make();
    EXPECT_EQ(Add('a'), 140u);
    EXPECT_EQ(Add('b'), 160u);
    EXPECT_EQ(CountActiveRecords(0), 2u);
    EXPECT_EQ(RecordSerialNumber(0), 2);
    EXPECT_EQ(QueryFileInfo(0, kInfoLogicalEnd), 180);
    char record[kLength];
    ASSERT_EQ(ReadRecordAt(0, 160, record), 0);
    EXPECT_EQ(record[1], 'b');
}

TEST_F(RecordTest, DeletedRecordsAreReusedLastFirst) {
    Make();
    const std::uint32_t a = Add('a');
    const std::uint32_t b = Add('b');
    Add('c');
    ASSERT_EQ(FreeRecord(0, a), 0);
    ASSERT_EQ(FreeRecord(0, b), 0);
    EXPECT_EQ(CountActiveRecords(0), 1u);
    const std::string bytes = Bytes("r.dat");
    EXPECT_EQ(U32At(bytes, 4), b);  // chain head
    EXPECT_EQ(static_cast<unsigned char>(bytes[b]), 0xFF);
    EXPECT_EQ(U32At(bytes, b + 1), a);
    EXPECT_EQ(U32At(bytes, a + 1), 0u);
    EXPECT_EQ(AllocateRecord(0), b);
    EXPECT_EQ(AllocateRecord(0), a);
    EXPECT_EQ(AllocateRecord(0), 200u);
}

TEST_F(RecordTest, ASecondReleaseIsRefusedAnywhereInTheChain) {
    Make();
    const std::uint32_t a = Add('a');
    const std::uint32_t b = Add('b');
    ASSERT_EQ(FreeRecord(0, a), 0);
    ASSERT_EQ(FreeRecord(0, b), 0);
    const std::string before = HeaderLead();
    EXPECT_EQ(FreeRecord(0, b), kAlreadyDeleted);  // chain top
    EXPECT_EQ(FreeRecord(0, a), kAlreadyDeleted);  // deeper: would make a cycle
    EXPECT_EQ(HeaderLead(), before);
    EXPECT_EQ(CountActiveRecords(0), 0u);
}

TEST_F(RecordTest, BrokenChainGives31AndLeavesTheCounts) {
    Make();
    const std::uint32_t a = Add('a');
    Add('b');
    ASSERT_EQ(FreeRecord(0, a), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    std::string bytes = Bytes("r.dat");
    bytes[a] = 'x';  // the chain top is no longer marked deleted
    testsupport::WriteFileBytes(PathOf("r.dat"), bytes);
    ASSERT_EQ(OpenFileNumber(0, "r.dat", kModeExclusive), 0);
    const std::string before = HeaderLead();
    EXPECT_EQ(AllocateRecord(0), 0u);
    EXPECT_EQ(EngineErrorCode(), kChainTopNotDeleted);
    EXPECT_EQ(HeaderLead(), before);
    EXPECT_EQ(CountActiveRecords(0), 1u);

    bytes[a] = '\xFF';
    PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + a + 1, 150);  // inside another record
    ASSERT_EQ(CloseFileNumber(0), 0);
    testsupport::WriteFileBytes(PathOf("r.dat"), bytes);
    ASSERT_EQ(OpenFileNumber(0, "r.dat", kModeExclusive), 0);
    EXPECT_EQ(AllocateRecord(0), 0u);
    EXPECT_EQ(EngineErrorCode(), kChainTopNotDeleted);
    EXPECT_EQ(RecordSerialNumber(0), 2);
}

TEST_F(RecordTest, PositionAndBufferChecks) {
    Make();
    Add('a');
    char record[kLength];
    EXPECT_EQ(ReadRecordAt(0, 0, record), kRecordPositionZero);
    EXPECT_EQ(ReadRecordAt(0, 160, record), kBeyondEnd);
    EXPECT_EQ(ReadRecordAt(0, 20, record), kBeyondEnd);   // the header
    EXPECT_EQ(ReadRecordAt(0, 145, record), kBeyondEnd);  // inside a record
    EXPECT_EQ(ReadRecordAt(0, 140, nullptr), kNullRecordBuffer);
    EXPECT_EQ(WriteRecordAt(0, 140, nullptr), kNullRecordBuffer);
    EXPECT_EQ(FreeRecord(0, 0), kRecordPositionZero);
    EXPECT_EQ(CountIndexEntries(0), 0u);
    EXPECT_EQ(EngineErrorCode(), kWrongFileKind);
}

// A data file cut short behind its records: a rewrite of a record beyond
// the cut is refused like its read, and the file keeps its size.
TEST_F(RecordTest, WritesBeyondTheEndOfAFileCutShortAreRefused) {
    Make();
    const std::uint32_t a = Add('a');
    const std::uint32_t b = Add('b');
    ASSERT_EQ(CloseFileNumber(0), 0);
    const std::string cut = Bytes("r.dat").substr(0, b + 5);
    testsupport::WriteFileBytes(PathOf("r.dat"), cut);
    ASSERT_EQ(OpenFileNumber(0, "r.dat", kModeExclusive), 0);
    std::string record(kLength, 'z');
    record[0] = 0;
    char back[kLength];
    EXPECT_EQ(ReadRecordAt(0, b, back), kShortRead);
    EXPECT_EQ(WriteRecordAt(0, b, record.data()), kShortWrite);
    EXPECT_EQ(ReadRecordAt(0, b, back), kShortRead);
    EXPECT_EQ(WriteRecordAt(0, a, record.data()), 0);  // inside the file
    ASSERT_EQ(CloseFileNumber(0), 0);
    EXPECT_EQ(Bytes("r.dat").size(), cut.size());
}

TEST_F(RecordTest, ReadOnlyAndRefusingFiles) {
    Make();
    Add('a');
    ASSERT_EQ(SetHeaderValue(0, 1, kHeaderRefuseChanges), 0);
    EXPECT_EQ(AllocateRecord(0), 0u);
    EXPECT_EQ(EngineErrorCode(), kChangesRefused);
    ASSERT_EQ(CloseFileNumber(0), 0);
    ASSERT_EQ(OpenFileNumber(0, "r.dat", kModeReadOnly), 0);
    EXPECT_EQ(FreeRecord(0, 140), kReadOnly);
    char record[kLength];
    EXPECT_EQ(ReadRecordAt(0, 140, record), 0);
}

TEST_F(RecordTest, SharedFileCountsReachTheDiskAtOnce) {
    Make(kModeShared);
    const std::uint32_t a = Add('a');
    EXPECT_EQ(U32At(Bytes("r.dat"), 24), 1u);
    EXPECT_EQ(U32At(Bytes("r.dat"), 20), 1u);
    EXPECT_EQ(U32At(Bytes("r.dat"), 8), 159u);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("r.dat")[56]), 255);  // changed since opened
    ASSERT_EQ(SetRecordLock(0, kLockModeRelease, a), 0);
    EXPECT_EQ(FreeRecord(0, a), 0);
    EXPECT_EQ(U32At(Bytes("r.dat"), 24), 0u);
    EXPECT_EQ(U32At(Bytes("r.dat"), 4), a);
}

TEST_F(RecordTest, LockCheckingWantsTheWriteLock) {
    Make(kModeShared | kModeLockChecking);
    const std::uint32_t a = Add('a');  // locked by the allocation
    ASSERT_EQ(SetRecordLock(0, kLockModeRelease, a), 0);
    char record[kLength] = {};
    EXPECT_EQ(WriteRecordAt(0, a, record), kLockNotHeld);
    EXPECT_EQ(FreeRecord(0, a), kLockNotHeld);
    ASSERT_EQ(SetRecordLock(0, kLockModeTrial, a), 0);
    EXPECT_EQ(SetRecordLock(0, kLockModeTrial, a), 0);  // same kind: no second byte lock
    EXPECT_EQ(Slot(0)->locksHeld, 1);
    EXPECT_EQ(WriteRecordAt(0, a, record), 0);
    EXPECT_EQ(FreeRecord(0, a), 0);  // frees the lock too
    EXPECT_EQ(Slot(0)->locksHeld, 0);
    EXPECT_EQ(SetRecordLock(0, kLockModeRelease, a), kUnlockFailed);
}

TEST_F(RecordTest, ReadLockBitsLockOnlyTheirOwnRead) {
    Make(kModeShared);
    const std::uint32_t a = Add('a');
    ASSERT_EQ(SetRecordLock(0, kLockModeRelease, a), 0);
    char record[kLength];
    // A locked read that fails before reading leaves nothing for the next read.
    EXPECT_EQ(ReadRecordAtLocked(5, a, record, kReadLockTrial), kNoOpenFile);
    ASSERT_EQ(ReadRecordAt(0, a, record), 0);
    EXPECT_EQ(Instance()->locks->Count(), 0);
    ASSERT_EQ(ReadRecordAtLocked(0, a, record, kReadLockTrial), 0);
    EXPECT_EQ(Instance()->locks->HoldsLock(*Slot(0), kLockWrite, a), 0);
    ASSERT_EQ(SetRecordLock(0, kLockModeReleaseAll, 0), 0);  // every lock of the file
    EXPECT_EQ(Instance()->locks->Count(), 0);
    ASSERT_EQ(ReadRecordAt(0, a, record), 0);
    EXPECT_EQ(Instance()->locks->Count(), 0);
}

TEST_F(RecordTest, LockTableBucketsAscendWithTheTail) {
    Make(kModeShared);
    for (int i = 0; i < 40; ++i) Add('x');
    ASSERT_EQ(SetRecordLock(0, kLockModeReleaseAll, 0), 0);
    const std::uint32_t positions[] = {900, 140, 540, 340, 740};
    for (std::uint32_t p : positions) ASSERT_EQ(SetRecordLock(0, kLockModeRead, p), 0);
    for (int b = 0; b < LockTable::kBuckets; ++b) {
        const auto in = Instance()->locks->BucketPositions(b);
        EXPECT_TRUE(std::is_sorted(in.begin(), in.end()));
    }
    EXPECT_EQ(Instance()->locks->Count(), 5);
    EXPECT_EQ(Slot(0)->locksHeld, 0);  // read locks are recorded only
}

TEST(LockTableHash, SpreadsRecordsOverEveryBucketAndStaysInRange) {
    // Consecutive records of one file (shifted by the record length's bits)
    // reach every bucket.
    std::set<int> used;
    for (std::uint32_t n = 0; n < 64; ++n) used.insert(LockTable::BucketOf(128 + 32 * n, 3, 5));
    EXPECT_EQ(used.size(), static_cast<std::size_t>(LockTable::kBuckets));
    // High positions and negative file numbers still give a bucket of the table.
    for (std::uint32_t position : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        for (int file : {-1, 0, 649}) {
            for (int shift : {0, 4, 12}) {
                const int bucket = LockTable::BucketOf(position, file, shift);
                EXPECT_GE(bucket, 0);
                EXPECT_LT(bucket, LockTable::kBuckets);
            }
        }
    }
}

TEST_F(RecordTest, RecordLocksBetweenProcesses) {
    Make(kModeShared);
    const std::uint32_t a = Add('a');
    ASSERT_EQ(SetRecordLock(0, kLockModeRelease, a), 0);
    testsupport::ChildProcess child([a](testsupport::ChildProcess& self) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(0, "r.dat", kModeShared) != 0) return 1;
        if (SetRecordLock(0, kLockModeTrial, a) != 0) return 2;
        self.TellParent();
        self.HearParent();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (SetRecordLock(0, kLockModeRelease, a) != 0) return 3;
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(child.Hear(), 'x');
    EXPECT_EQ(SetRecordLock(0, kLockModeTrial, a), kLockRefused);
    EXPECT_EQ(Instance()->locks->Count(), 0);  // a refused lock leaves no entry
    char record[kLength];
    EXPECT_EQ(ReadRecordAtLocked(0, a, record, kReadLockTrial), kLockRefused);
    Settings().lockRetries = 36000;  // 3 minutes: a guard, not a bound
    Settings().lockPauseMs = 5;
    child.Tell();
    EXPECT_EQ(SetRecordLock(0, kLockModeWait, a), 0);  // waits until the child lets go
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
}

// A record lock held by another open of the file: a waiter first pauses 1
// ms, not a whole `lockPauseMs`, so it wakes soon after the holder lets go;
// one never let go is refused after the same wait in all as ever.
TEST_F(RecordTest, AWaiterWakesSoonAfterAFreedLockAndWaitsAsLongBeforeRefusal) {
    Make(kModeShared);
    const std::uint32_t a = Add('a');
    ASSERT_EQ(SetRecordLock(0, kLockModeRelease, a), 0);
    const std::uint64_t byte = LockByteOffset(RecordLockNumber(*Slot(0), a));
    struct Case {
        bool freed;  // the holder lets go at the waiter's first pause
        int rc;
        std::int64_t sleptMs;
    };
    for (const Case& c : {Case{true, 0, 1}, Case{false, kLockRefused, 3 * 50}}) {
        SCOPED_TRACE(c.freed ? "freed" : "held");
        platform::File other;
        ASSERT_EQ(
            other.Open(PathOf("r.dat"), platform::Access::ReadWrite, platform::ShareMode::None()),
            platform::FileStatus::Ok);
        ASSERT_EQ(other.LockRange(byte, 1), platform::FileStatus::Ok);
        Settings().lockRetries = 3;
        Settings().lockPauseMs = 50;
        FirstPauseProbe clock;
        if (c.freed) clock.onFirstPause = [&] { other.UnlockRange(byte, 1); };
        platform::SetClock(&clock);
        const int rc = SetRecordLock(0, kLockModeWait, a);
        platform::SetClock(nullptr);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(clock.SteadyMs(), c.sleptMs);
        if (rc == 0) ASSERT_EQ(SetRecordLock(0, kLockModeRelease, a), 0);
        other.Close();
    }
}

// A holder that lets go at any time up to the wait's end is noticed by the
// next multiple of `lockPauseMs` (the library's 50 ms): a mend of up to 100
// ms never keeps a workstation waiting longer. The growing pauses come
// first, and the wait before refusal is as long as ever, in as many pauses.
TEST_F(RecordTest, AWaiterTakesAFreedLockByTheNextWholePause) {
    Make(kModeShared);
    const std::uint32_t a = Add('a');
    ASSERT_EQ(SetRecordLock(0, kLockModeRelease, a), 0);
    const std::uint64_t byte = LockByteOffset(RecordLockNumber(*Slot(0), a));
    constexpr std::int64_t kNever = -1;
    struct Case {
        int pauseMs;
        int retries;
        std::int64_t freedAtMs;  // the holder lets go once this much is slept
        int rc;
        std::int64_t sleptMs;  // when the waiter took the lock or was refused
        std::vector<std::int64_t> firstTriesMs;
    };
    const Case cases[] = {
        {50, 3001, 64, 0, 100, {1, 3, 7, 15, 31, 50, 100}},
        {50, 3001, 100, 0, 100, {}},
        {50, 3001, 101, 0, 150, {}},
        {50, 3, kNever, kLockRefused, 150, {1, 3, 7, 15, 31, 50, 100, 150}},
        {50, 3001, kNever, kLockRefused, 3001 * 50, {}},
        {5, 10, 4, 0, 5, {1, 3, 5}},
        {1, 3, kNever, kLockRefused, 3, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.pauseMs << " ms x " << c.retries << ", freed at " << c.freedAtMs);
        platform::File other;
        ASSERT_EQ(
            other.Open(PathOf("r.dat"), platform::Access::ReadWrite, platform::ShareMode::None()),
            platform::FileStatus::Ok);
        ASSERT_EQ(other.LockRange(byte, 1), platform::FileStatus::Ok);
        Settings().lockRetries = c.retries;
        Settings().lockPauseMs = c.pauseMs;
        struct TryClock : platform::FakeClock {
            std::function<void(std::int64_t)> slept;
            void SleepMs(std::int64_t ms) override {
                EXPECT_LE(ms, Settings().lockPauseMs);
                FakeClock::SleepMs(ms);
                slept(SteadyMs());
            }
        } clock;
        std::vector<std::int64_t> triesMs;
        bool held = true;
        clock.slept = [&](std::int64_t now) {
            triesMs.push_back(now);
            if (held && c.freedAtMs != kNever && now >= c.freedAtMs) {
                other.UnlockRange(byte, 1);
                held = false;
            }
        };
        platform::SetClock(&clock);
        const int rc = SetRecordLock(0, kLockModeWait, a);
        platform::SetClock(nullptr);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(clock.SteadyMs(), c.sleptMs);
        const std::vector<std::int64_t> first(
            triesMs.begin(), triesMs.begin() + std::min(triesMs.size(), c.firstTriesMs.size()));
        EXPECT_EQ(first, c.firstTriesMs);
        // Every multiple of the pause up to the end has its try.
        const std::set<std::int64_t> tried(triesMs.begin(), triesMs.end());
        for (std::int64_t at = c.pauseMs; at <= clock.SteadyMs(); at += c.pauseMs)
            ASSERT_EQ(tried.count(at), 1u) << at;
        if (c.freedAtMs == kNever) {
            // The growing pauses up to the first whole one, then one try a
            // whole pause.
            const auto growing = std::count_if(triesMs.begin(), triesMs.end(),
                                               [&](std::int64_t at) { return at < c.pauseMs; });
            EXPECT_EQ(static_cast<std::int64_t>(triesMs.size()), growing + c.retries);
        }
        if (rc == 0) ASSERT_EQ(SetRecordLock(0, kLockModeRelease, a), 0);
        other.Close();
    }
}

}  // namespace
}  // namespace isam::test
