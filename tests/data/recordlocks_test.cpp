/*
 * Tests the in-process record lock list, and how Find and LockRecord use it together with engine
 * locks. Another object in the same process is refused through the list at once. A lock held by
 * another process is tried three times, with a pause before each retry. A read that finds a
 * deleted record keeps no lock. While the lock report runs, the record's busy flag is lowered.
 */
#include "QN_TEKRA/data/RecordLocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/data/record_file_fixture.h"

namespace recordtest {
namespace {

TEST(RecordLockList, OneEntryPerOwnerAndPositionAndFreedPlacesAreReused) {
    RecordLockList list;
    // An entry is keyed by file, position and owner, and adding the same three a second time
    // returns 0.
    EXPECT_EQ(list.AddLockEntry(3, 200, "HOST/1"), 1);
    EXPECT_EQ(list.AddLockEntry(3, 200, "HOST/1"), 0) << "already held by this owner";
    EXPECT_EQ(list.AddLockEntry(3, 200, "HOST/2"), 1);
    EXPECT_EQ(list.AddLockEntry(4, 200, "HOST/1"), 1) << "another file";
    EXPECT_EQ(list.Count(3), 2);
    EXPECT_EQ(list.RemoveLockEntry(3, 200, "HOST/1"), 1);
    EXPECT_EQ(list.RemoveLockEntry(3, 200, "HOST/1"), 0);
    EXPECT_EQ(list.Count(3), 1);
    // The new entry takes the place freed by the removal, so the count is back to 2.
    EXPECT_EQ(list.AddLockEntry(3, 300, "HOST/1"), 1);
    EXPECT_EQ(list.Count(3), 2);
    // File numbers 650 and -1 fall outside the list's range, so both adding and removing them
    // return 0.
    EXPECT_EQ(list.AddLockEntry(650, 1, "HOST/1"), 0);
    EXPECT_EQ(list.AddLockEntry(-1, 1, "HOST/1"), 0);
    EXPECT_EQ(list.RemoveLockEntry(650, 1, "HOST/1"), 0);
    // Owners are kept to 31 characters, on both sides.
    const std::string longOwner(40, 'n');
    // Only the first 31 characters of the owner are stored. The 31-character prefix therefore
    // counts as a duplicate, and a 41-character owner matches the stored entry on removal.
    EXPECT_EQ(list.AddLockEntry(5, 1, longOwner), 1);
    EXPECT_EQ(list.AddLockEntry(5, 1, longOwner.substr(0, 31)), 0);
    EXPECT_EQ(list.RemoveLockEntry(5, 1, longOwner + "x"), 1);
}

TEST_F(RecordFileTest, TwoObjectsOfOneProcessCannotLockTheSameRecord) {
    const std::int32_t a = AddRecord(10, "alice", 1, 100);
    AddRecord(20, "bob", 2, 200);
    const IndexDefinition& ids = test->Index(kIdIndex);
    TestRec first(*test->file);
    first.id.SetValue(10);
    // With false, Find also locks what it reads. The third object passes true and holds no lock.
    ASSERT_EQ(first.Find(ids, false, kSearchExact, nullptr, nullptr), a);
    EXPECT_EQ(first.LockHeld(), 1);
    EXPECT_EQ(first.HasLock(), 1);
    EXPECT_EQ(RecordLocks().Count(Data()), 1);

    platform::Headless().Clear();
    TestRec second(*test->file);
    second.id.SetValue(10);
    // Find still returns the position and fills the fields, even though the lock is refused.
    EXPECT_EQ(second.Find(ids, false, kSearchExact, nullptr, nullptr), a) << "still read";
    EXPECT_EQ(second.LastError(), kRecordLockedElsewhere);
    EXPECT_EQ(second.LockHeld(), 0);
    EXPECT_EQ(second.HasLock(), 0);
    EXPECT_STREQ(second.name.GetText(), "alice");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The TEST record is in use by another user."});
    // The refusal comes from the in-process list, so the engine was never retried.
    EXPECT_EQ(PauseCounter::Count(), 0) << "the engine granted the lock at once";

    // Quiet records are not told; a released lock can be taken.
    platform::Headless().Clear();
    // A quiet record gets the same refusal but shows no box.
    second.SetQuiet(1);
    EXPECT_EQ(second.LockRecord(), 0);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
    // Unlocking removes the list entry, which lets the second object take the lock.
    EXPECT_EQ(first.UnlockRecord(), 1);
    EXPECT_EQ(first.LockHeld(), 0);
    EXPECT_EQ(second.LockRecord(), 1);
    EXPECT_EQ(second.LastError(), 0);
    EXPECT_EQ(second.UnlockRecord(), 1);
    EXPECT_EQ(RecordLocks().Count(Data()), 0);

    // Without a lock nothing is listed.
    TestRec third(*test->file);
    third.id.SetValue(20);
    EXPECT_GT(third.Find(ids, true, kSearchExact, nullptr, nullptr), 0);
    EXPECT_EQ(third.LockHeld(), 0);
    EXPECT_EQ(RecordLocks().Count(Data()), 0);
}

TEST_F(RecordFileTest, ARecordLockedByAnotherProcessIsReadAfterThreeAttempts) {
    const std::int32_t a = AddRecord(10, "alice", 1, 100);
    // The child needs an engine and open files of its own: the parent's
    // session ends before the fork and starts again after it.
    CloseDatabaseAtExit();
    // This body runs in the forked child. Each nonzero return marks the step that failed. The
    // child holds the lock until the parent tells it to let go.
    testsupport::ChildProcess child([this](testsupport::ChildProcess& self) {
        if (Database().Open(DBManager::kLibraryFiles) != 1) return 1;
        TestRec holder(*test->file);
        holder.id.SetValue(10);
        if (holder.Find(test->Index(kIdIndex), false, kSearchExact, nullptr, nullptr) <= 0)
            return 2;
        if (holder.LockHeld() != 1) return 3;
        self.TellParent();  // holding the record
        self.HearParent();
        return 0;
    });
    // The parent waits here until the child holds the record.
    ASSERT_EQ(child.Hear(), 'x');
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    platform::Headless().Clear();
    // Restarting the clock makes the pause count begin at zero after the reopen.
    PauseCounter::Start();

    TestRec record(*test->file);
    record.id.SetValue(10);
    EXPECT_EQ(record.Find(test->Index(kIdIndex), false, kSearchExact, nullptr, nullptr), a);
    EXPECT_EQ(record.LastError(), kRecordLockedElsewhere);
    EXPECT_EQ(record.LockHeld(), 0);
    EXPECT_STREQ(record.name.GetText(), "alice");
    // The three attempts give three pauses that total 300 ms.
    EXPECT_EQ(PauseCounter::Count(), 3);
    EXPECT_EQ(PauseCounter::Total(), std::chrono::milliseconds(300));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The TEST record is in use by another user."});
    // The failed lock leaves nothing in the list.
    EXPECT_EQ(RecordLocks().Count(Data()), 0);

    // An explicit lock fails the same way; once the child is gone it is held.
    platform::Headless().Clear();
    record.SetQuiet(1);
    EXPECT_EQ(record.LockRecord(), 0);
    // The explicit lock makes three more attempts, which brings the count to 6.
    EXPECT_EQ(PauseCounter::Count(), 6);
    // The child is told to let go. Once it has exited with 0, the engine grants the lock.
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(record.LockRecord(), 1);
    EXPECT_EQ(RecordLocks().Count(Data()), 1);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(RecordFileTest, AFindThatReadsADeletedRecordKeepsNoLockOnIt) {
    const std::int32_t a = AddRecord(10, "alice", 1, 100);
    // The record's place is freed but its keys stay, so a find by id reaches a deleted record.
    ASSERT_EQ(FreeRecordAt(Data(), static_cast<std::uint32_t>(a)), 0);  // keys left behind
    const IndexDefinition& ids = test->Index(kIdIndex);
    TestRec stale(*test->file);
    stale.id.SetValue(10);
    // Find returns 0 with kDeletedRecord and leaves no lock or list entry behind.
    EXPECT_EQ(stale.Find(ids, false, kSearchExact, nullptr, nullptr), 0);
    EXPECT_EQ(stale.LastError(), kDeletedRecord);
    EXPECT_EQ(stale.LockHeld(), 0);
    EXPECT_EQ(RecordLocks().Count(Data()), 0);

    // The freed place holds the next record, which the process can lock.
    ASSERT_EQ(AddRecord(11, "bob", 2, 200), a);
    platform::Headless().Clear();
    TestRec fresh(*test->file);
    fresh.id.SetValue(11);
    EXPECT_EQ(fresh.Find(ids, false, kSearchExact, nullptr, nullptr), a);
    EXPECT_EQ(fresh.LastError(), 0);
    // No stale entry for position a blocks the new record's lock.
    EXPECT_EQ(fresh.LockHeld(), 1);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(RecordFileTest, ABusyFlagIsDownWhileTheLockReportShows) {
    AddRecord(10, "alice", 1, 100);
    const IndexDefinition& ids = test->Index(kIdIndex);
    TestRec first(*test->file);
    first.id.SetValue(10);
    ASSERT_GT(first.Find(ids, false, kSearchExact, nullptr, nullptr), 0);

    struct Recorder : TestRec {
        using TestRec::TestRec;
        // This override records the flag and the session text instead of showing a box.
        void ReportLocked(const char* sessionText) override {
            flagWhileShown = busy;
            sessionSeen = sessionText;
            ++reports;
        }
        std::int32_t busy = 1;
        std::int32_t flagWhileShown = -1;
        std::string sessionSeen = "unset";
        int reports = 0;
    } second(*test->file);
    // The flag starts at 1. It must read 0 during the report and be back to 1 afterwards.
    second.SetBusyFlag(&second.busy);
    second.id.SetValue(10);
    second.Find(ids, false, kSearchExact, nullptr, nullptr);
    EXPECT_EQ(second.reports, 1);
    EXPECT_EQ(second.flagWhileShown, 0);
    EXPECT_EQ(second.busy, 1);
    EXPECT_EQ(second.sessionSeen, "") << "the engine does not name the holder";
}

}  // namespace
}  // namespace recordtest
