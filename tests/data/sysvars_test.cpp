/*
 * Tests the counter functions on a flat record file. A CounterRecord opened on sys.dat hands out
 * ids by reading a counter's stored bytes, returning the old value and writing the adjusted one
 * back, under a byte-range lock at the counter's position with kCounterLockBit set. Tests read the
 * file bytes directly to check that only the counter's bytes are written, that another process
 * sees the lock, and that a held lock leads to a retry question answered through a replaceable UI
 * backend. Child processes hold locks or take ids at the same time, synchronised by
 * single-character messages.
 */
#include "QN_TEKRA/data/SysVars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "platform/os/file.h"
#include "platform/window/messagebox.h"
#include "tests/data/flat_record_fixture.h"
#include "tests/support/testsupport.h"

namespace {

using flattest::CounterRecord;
using flattest::kRecordLength;
using testsupport::ChildProcess;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The lock range of the 4-byte counter at offset 40: its position with the counter-lock bit set,
// not the plain offset.
constexpr std::uint64_t kReminderLock = 40 | tekra::kCounterLockBit;

// Answers each box through a caller's function and keeps its text.
class AnsweringBackend : public platform::UiBackend {
  public:
    explicit AnsweringBackend(std::function<int()> answer) : answer_(std::move(answer)) {}
    int MessageBox(const std::string& text, const std::string&, unsigned flags) override {
        texts.push_back(text);
        flags_.push_back(flags);
        return answer_();
    }
    // Texts and flags of every box asked, in order.
    std::vector<std::string> texts;
    std::vector<unsigned> flags_;

  private:
    std::function<int()> answer_;
};

class SysVarsTest : public testsupport::TempDirTest {
  protected:
    // Each test starts with sys.dat opened as a counter record in a fresh temp dir.
    void SetUp() override {
        TempDirTest::SetUp();
        platform::Headless().Clear();
        ASSERT_EQ(record_.OpenCounters("sys.dat"), 1);
    }
    // Removes any backend a test installed before its locals are destroyed, and clears recorded
    // boxes.
    void TearDown() override {
        platform::SetUiBackend(nullptr);
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }
    // Reads the counter at offset 40 straight from the file as a little-endian 32-bit value,
    // independent of the record's view.
    std::uint32_t StoredReminder() {
        const std::string bytes = ReadFileBytes("sys.dat");
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[40 + i]);
        return value;
    }
    // A child that holds the lock of [position, position + length) until told.
    static ChildProcess::Body HoldLock(std::uint64_t position, std::uint64_t length) {
        // The child opens sys.dat read-write and locks the same bit-set range the record uses,
        // then signals and waits twice: once to release, once to exit; any failure exits 1. A bare
        // TellParent sends x.
        return [=](ChildProcess& self) {
            platform::File file;
            if (file.Open("sys.dat", platform::Access::ReadWrite, platform::ShareMode::None()) !=
                    platform::FileStatus::Ok ||
                file.LockRange(position | tekra::kCounterLockBit, length) !=
                    platform::FileStatus::Ok) {
                return 1;
            }
            self.TellParent();  // holding
            self.HearParent();  // release now
            file.UnlockRange(position | tekra::kCounterLockBit, length);
            self.TellParent();  // released
            self.HearParent();
            return 0;
        };
    }

    CounterRecord record_;
};

// A take (last argument 1) returns the stored value and stores it plus one: 100 then 101, leaving
// 102 in the file and in the record's field. The unsigned counter at 0 gives 1 and leaves 2 in
// practice; the signed one at 22 gives -5 and leaves -4.
TEST_F(SysVarsTest, TakingTwiceGivesNThenNPlusOneAndLeavesNPlusTwo) {
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(40), 0, 1, 1), 100u);
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(40), 0, 1, 1), 101u);
    EXPECT_EQ(StoredReminder(), 102u);
    EXPECT_EQ(record_.reminder.Value(), 102u);
    EXPECT_EQ(record_.AdjustUintCounter(record_.At(0), 0, 1, 1), 1u);
    EXPECT_EQ(record_.AdjustLongCounter(record_.At(22), 0, 1, 1), -5);
    EXPECT_EQ(record_.claim.Value(), -4);
    EXPECT_EQ(record_.practice.Value(), 2u);
}

// With last argument 0 the call gives back the expected id only if it equals the stored value
// minus one: with 101 stored, 99 and 101 change nothing and 100 lowers it to 100. Each call
// returns the value stored before it.
TEST_F(SysVarsTest, AnIdIsGivenBackOnlyWhenItWasTheLastOneHandedOut) {
    record_.AdjustUlongCounter(record_.At(40), 0, 1, 1);  // stores 101
    struct Case {
        std::uint32_t expected;
        std::uint32_t storedAfter;
    };
    for (const Case& c : {Case{99, 101}, Case{101, 101}, Case{100, 100}}) {
        const std::uint32_t before = StoredReminder();
        EXPECT_EQ(record_.AdjustUlongCounter(record_.At(40), c.expected, 1, 0), before);
        EXPECT_EQ(StoredReminder(), c.storedAfter) << c.expected;
    }
}

// The take rereads the record from the file, so another writer's changes to byte 2 and byte 60
// survive and reach the record's fields, and the written file differs only in the counter byte.
TEST_F(SysVarsTest, OnlyTheCountersBytesAreWrittenOverAnotherWritersChanges) {
    std::string bytes = ReadFileBytes("sys.dat");
    bytes[2] = 9;     // another workstation took account ids meanwhile
    bytes[60] = 'Z';  // and renamed the practice
    WriteFileBytes("sys.dat", bytes);
    record_.account.SetValue(1);  // this object's stale view
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(40), 0, 1, 1), 100u);
    EXPECT_EQ(record_.account.Value(), 9u);
    bytes[40] = 101;
    EXPECT_EQ(ReadFileBytes("sys.dat"), bytes);
}

// Offset 62 belongs to no field; its four stored bytes, 500 little-endian, are taken and 501 is
// written back.
TEST_F(SysVarsTest, ACounterNoFieldCoversIsTakenFromItsStoredBytes) {
    std::string bytes = ReadFileBytes("sys.dat");
    bytes.replace(62, 4, std::string("\xf4\x01\x00\x00", 4));  // 500
    WriteFileBytes("sys.dat", bytes);
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(62), 0, 1, 1), 500u);
    EXPECT_EQ(ReadFileBytes("sys.dat").substr(62, 4), std::string("\xf5\x01\x00\x00", 4));
}

// The child checks that the lock covers exactly kReminderLock to kReminderLock + 3, not the
// neighbouring bytes or plain offset 40, and that it is gone after the parent unlocks. LockRange's
// last argument 1 locks and 0 unlocks.
TEST_F(SysVarsTest, TheCountersLockLiesAtItsPositionWithBit30AndIsSeenByAnotherProcess) {
    ChildProcess child([](ChildProcess& self) {
        platform::File file;
        if (file.Open("sys.dat", platform::Access::ReadWrite, platform::ShareMode::None()) !=
            platform::FileStatus::Ok) {
            return 1;
        }
        self.HearParent();  // parent holds the lock
        const bool seen = file.RangeLockedElsewhere(kReminderLock, 4) &&
                          file.RangeLockedElsewhere(kReminderLock + 3, 1) &&
                          !file.RangeLockedElsewhere(kReminderLock - 1, 1) &&
                          !file.RangeLockedElsewhere(kReminderLock + 4, 1) &&
                          !file.RangeLockedElsewhere(40, 4);
        self.TellParent();
        self.HearParent();  // parent released
        const bool freed = !file.RangeLockedElsewhere(kReminderLock, 4);
        return seen && freed ? 0 : 2;
    });
    ASSERT_EQ(record_.LockRange(40, 4, 1), 1);
    child.Tell();
    child.Hear();
    ASSERT_EQ(record_.LockRange(40, 4, 0), 1);
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
}

// Both processes take ids from 100 at once; 2000 distinct ids from 100 to 2099 and 2100 stored
// show that no take was lost or repeated under the lock.
TEST_F(SysVarsTest, TwoProcessesTakingAThousandIdsEachGetDisjointSets) {
    constexpr int kTakes = 1000;
    auto take = [](std::ostream& out) {
        CounterRecord record;
        if (record.OpenCounters("sys.dat") != 1) return false;
        for (int i = 0; i < kTakes; ++i) {
            const std::uint32_t id = record.AdjustUlongCounter(record.At(40), 0, 1, 1);
            if (id == 0) return false;
            out << id << '\n';
        }
        return true;
    };
    ChildProcess child([&](ChildProcess&) {
        std::ostringstream ids;
        const bool ok = take(ids);
        WriteFileBytes("child.ids", ids.str());
        return ok ? 0 : 1;
    });
    std::ostringstream mine;
    EXPECT_TRUE(take(mine));
    ASSERT_EQ(child.Wait(), 0);
    std::set<std::uint32_t> all;
    std::istringstream parentIds(mine.str()), childIds(ReadFileBytes("child.ids"));
    for (std::uint32_t id; parentIds >> id;) all.insert(id);
    for (std::uint32_t id; childIds >> id;) all.insert(id);
    EXPECT_EQ(all.size(), 2u * kTakes);
    EXPECT_EQ(*all.begin(), 100u);
    EXPECT_EQ(*all.rbegin(), 100u + 2 * kTakes - 1);
    EXPECT_EQ(StoredReminder(), 100u + 2 * kTakes);
}

// While the child holds the lock, a take asks to retry. The first answer No fails the take with 0
// and leaves 100 stored; on the second take the answer first lets the child release, then Yes
// retries and succeeds.
TEST_F(SysVarsTest, AHeldLockAsksAndNoGivesZeroWhileYesAfterTheReleaseSucceeds) {
    ChildProcess child(HoldLock(40, 4));
    ASSERT_EQ(child.Hear(), 'x');
    int asked = 0;
    AnsweringBackend ui([&]() {
        if (++asked == 1) return platform::IDNO;
        child.Tell();  // the other workstation finishes
        child.Hear();
        return platform::IDYES;
    });
    platform::SetUiBackend(&ui);
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(40), 0, 1, 1), 0u);
    EXPECT_EQ(StoredReminder(), 100u);
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(40), 0, 1, 1), 100u);
    EXPECT_EQ(StoredReminder(), 101u);
    ASSERT_EQ(ui.texts.size(), 2u);
    EXPECT_EQ(ui.texts[0],
              "Unable to lock the system file. Another user is using it.\n\nDo you want to try "
              "again?");
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
}

// Locks cover only a counter's own bytes: the held range 120-121 does not block the counter at
// 122, while the counter at 120 asks and fails on No.
TEST_F(SysVarsTest, NeighbouringCountersNeverWaitForEachOther) {
    ChildProcess child(HoldLock(120, 2));
    ASSERT_EQ(child.Hear(), 'x');
    AnsweringBackend ui([] { return platform::IDNO; });
    platform::SetUiBackend(&ui);
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(122), 0, 1, 1), 2u);
    EXPECT_EQ(record_.AdjustUintCounter(record_.At(120), 0, 1, 1), 0u);  // held: asked, No
    EXPECT_EQ(ui.texts.size(), 1u);
    child.Tell();
    child.Hear();
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
}

// Cut to 44 bytes, the file still holds the counter's bytes but not the rest of the record, yet
// the take fails with 0 and writes nothing.
TEST_F(SysVarsTest, ATruncatedFileFailsTheTakeWithoutWriting) {
    const std::string shortFile = ReadFileBytes("sys.dat").substr(0, 44);
    WriteFileBytes("sys.dat", shortFile);
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(40), 0, 1, 1), 0u);
    EXPECT_EQ(ReadFileBytes("sys.dat"), shortFile);
    // The lock was given back: another record can take it.
    CounterRecord other;
    other.OpenCounters("sys.dat");
    EXPECT_EQ(other.LockRange(40, 4, 1), 1);
}

// LockDescriptorRange and UnlockDescriptorRange return 0 on success and leave the handle's
// position at 17. A range locked this way blocks the record's LockRange, which asks and fails on
// No; unlocking again gives -1, and a negative position gives 1.
TEST_F(SysVarsTest, DescriptorRangesLockAtTheGivenPlaceAndKeepTheFilePosition) {
    tekra::PositionedHandle file;
    ASSERT_EQ(file.Open("sys.dat", tekra::kModeUntranslated, 3, 0, 0), 1);
    ASSERT_EQ(file.Seek(17), 1);
    EXPECT_EQ(tekra::LockDescriptorRange(file, 40, 4), 0);
    EXPECT_EQ(file.Position(), 17);
    AnsweringBackend ui([] { return platform::IDNO; });
    platform::SetUiBackend(&ui);
    EXPECT_EQ(record_.LockRange(40, 4, 1), 0);  // held by the other handle: asked, No
    EXPECT_EQ(ui.texts.size(), 1u);
    EXPECT_EQ(tekra::UnlockDescriptorRange(file, 40, 4), 0);
    EXPECT_EQ(tekra::UnlockDescriptorRange(file, 40, 4), -1);  // not held any more
    EXPECT_EQ(tekra::LockDescriptorRange(file, -1, 4), 1);     // no such position
    EXPECT_EQ(file.Position(), 17);
}

// A pointer outside the record image, a counter running past its end and a closed record each give
// 0 and leave the stored value at 100.
TEST_F(SysVarsTest, CountersOutsideTheImageOrOnAClosedFileGiveZero) {
    unsigned char elsewhere[4] = {};
    EXPECT_EQ(record_.AdjustUlongCounter(elsewhere, 0, 1, 1), 0u);
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(kRecordLength - 3), 0, 1, 1), 0u);
    record_.Close();
    EXPECT_EQ(record_.AdjustUlongCounter(record_.At(40), 0, 1, 1), 0u);
    const auto boxes = platform::Headless().Boxes();
    EXPECT_FALSE(boxes.empty());  // 8020 for the reads, 43900 for the seek
    EXPECT_EQ(StoredReminder(), 100u);
}

}  // namespace
