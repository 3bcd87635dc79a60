/*
 * Tests FlatRec through the counter record fixture: opening a missing file writes the default
 * record, rereads and writes touch only the bytes of fields that have a width, and open, read and
 * write report failure for a negative offset, a short file and a path that cannot be created. A
 * race test checks that a file made by another workstation during creation is kept. Each test runs
 * in its own temporary directory.
 */
#include "QN_TEKRA/data/FlatRec.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/os/file.h"
#include "platform/window/messagebox.h"
#include "tests/data/flat_record_fixture.h"
#include "tests/support/testsupport.h"

namespace {

using flattest::CounterRecord;
using flattest::kRecordLength;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Clears the headless message-box state before and after each test so boxes from one test do not
// carry into the next.
class FlatRecTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        platform::Headless().Clear();
    }
    void TearDown() override {
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }
};

// Numbers are little-endian, -5 as FB FF FF FF; the 20-byte name is padded with blanks and its
// 20th byte left as NUL.
TEST_F(FlatRecTest, MissingFileIsCreatedWithExactlyTheDefaultRecord) {
    CounterRecord record;
    ASSERT_EQ(record.OpenCounters("sys.dat"), 1);
    const std::string bytes = ReadFileBytes("sys.dat");
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kRecordLength));
    std::string expected(kRecordLength, '\0');
    expected[0] = 1;                                  // practice
    expected[2] = 1;                                  // account
    expected.replace(22, 4, "\xfb\xff\xff\xff");      // claim -5
    expected[40] = 100;                               // reminder
    expected.replace(60, 19, "CORPORATION NAME   ");  // blanks, then the NUL
    expected[120] = 8;
    expected[122] = 2;
    EXPECT_EQ(bytes, expected);
}

// Reread replaces the stored members from the file but keeps the 99 of the width-0 member; Write
// changes byte 40 and leaves byte 90 and the uncovered byte 200 as the file had them.
TEST_F(FlatRecTest, FieldsOfWidthZeroAndUncoveredBytesAreLeftAlone) {
    CounterRecord record;
    ASSERT_EQ(record.OpenCounters("sys.dat"), 1);
    std::string bytes = ReadFileBytes("sys.dat");
    bytes[90] = '\xab';   // where the unstored member would lie
    bytes[200] = '\xcd';  // no field
    bytes[40] = 7;
    WriteFileBytes("sys.dat", bytes);
    record.unstored.SetValue(99);
    ASSERT_EQ(record.Reread(), 1);
    EXPECT_EQ(record.reminder.Value(), 7u);
    EXPECT_EQ(record.unstored.Value(), 99u);
    record.reminder.SetValue(8);
    ASSERT_EQ(record.Write(), 1);
    bytes = ReadFileBytes("sys.dat");
    EXPECT_EQ(bytes[40], 8);
    EXPECT_EQ(bytes[90], '\xab');
    EXPECT_EQ(bytes[200], '\xcd');
}

// ReadAt(-1) returns 0 and leaves every member as if read from zeros; Write then returns 0, and
// ReadFirst brings back the stored reminder of 100.
TEST_F(FlatRecTest, NegativeOffsetGivesMembersFromZerosAndZero) {
    CounterRecord record;
    ASSERT_EQ(record.OpenCounters("sys.dat"), 1);
    EXPECT_EQ(record.ReadAt(-1), 0);
    EXPECT_EQ(record.reminder.Value(), 0u);
    EXPECT_EQ(record.name.GetText(), std::string(""));
    EXPECT_EQ(record.Write(), 0);
    EXPECT_EQ(record.ReadFirst(), 1);
    EXPECT_EQ(record.reminder.Value(), 100u);
}

// A 30-byte file is shorter than the 240-byte record: the file opens, the read is marked Short,
// and Write refuses, so the file keeps its 30 bytes.
TEST_F(FlatRecTest, ShortStoredRecordFailsTheReadAndRefusesTheWrite) {
    WriteFileBytes("sys.dat", std::string(30, '\x01'));
    CounterRecord record;
    EXPECT_EQ(record.OpenCounters("sys.dat"), 0);  // open, but the record is not whole
    EXPECT_TRUE(record.IsOpen());
    EXPECT_EQ(record.LastRead(), tekra::ImageRead::Short);
    EXPECT_EQ(record.Write(), 0);
    EXPECT_EQ(ReadFileBytes("sys.dat"), std::string(30, '\x01'));
}

// Another workstation makes the file (and takes a counter from it) while
// this one is making it: the record is theirs, never replaced by defaults.
TEST_F(FlatRecTest, AFileMadeMeanwhileElsewhereIsKept) {
    // Writes the file of the other workstation the first time the record asks for its packed
    // image; std::exchange empties theirs, so later calls only pack.
    class Raced : public CounterRecord {
      public:
        tekra::FlatRec::Image GetPackedBuffer() override {
            if (!theirs.empty()) WriteFileBytes("sys.dat", std::exchange(theirs, std::string()));
            return CounterRecord::GetPackedBuffer();
        }
        std::string theirs;
    };
    std::string theirs(kRecordLength, '\0');
    theirs[40] = 101;  // the reminder counter, one taken
    Raced record;
    record.theirs = theirs;
    ASSERT_EQ(record.OpenCounters("sys.dat"), 1);
    EXPECT_EQ(record.reminder.Value(), 101u);
    EXPECT_EQ(ReadFileBytes("sys.dat"), theirs);
}

// The parent directory does not exist, so creating the file fails, the record stays closed and no
// file appears.
TEST_F(FlatRecTest, FileThatCannotBeCreatedFailsTheOpen) {
    CounterRecord record;
    EXPECT_EQ(record.OpenCounters(PathOf("missing/sys.dat")), 0);
    EXPECT_FALSE(record.IsOpen());
    EXPECT_FALSE(platform::FileExists(PathOf("missing/sys.dat")));
}

// GetFieldVar counts entries from 0, so 3 is the fourth entry, the reminder, and 8 lies past the
// eight entries. RecordOffset adds whole 240-byte records to the header: record 3 with a 14-byte
// header starts at 14 + 720 = 734.
TEST_F(FlatRecTest, CopyTakesTheOtherRecordsValuesFieldsAreFoundByEntryAndRecordsFollowTheHeader) {
    CounterRecord a;
    CounterRecord b;
    ASSERT_EQ(a.OpenCounters("sys.dat"), 1);
    a.reminder.SetValue(555);
    a.name = "X";
    b.OpenCounters("other.dat");
    b.CopyFrom(a);
    EXPECT_EQ(b.reminder.Value(), 555u);
    EXPECT_EQ(b.name.GetText(), std::string("X"));
    EXPECT_EQ(b.GetFieldVar(3), &b.reminder);
    EXPECT_EQ(b.GetFieldVar(3)->TypeId(), tekra::kTypeUlong);
    EXPECT_EQ(b.GetFieldVar(8), nullptr);
    EXPECT_EQ(b.GetFieldVar(-1), nullptr);
    b.SetHeaderOffset(14);
    EXPECT_EQ(b.RecordOffset(0), 14);
    EXPECT_EQ(b.RecordOffset(3), 14 + 3 * kRecordLength);
}

}  // namespace
