/*
 * Shared setup for the record-file tests. It holds the TestRec class, whose six fields mirror the
 * table below. LayoutFile builds the descriptor, index definitions and field table that point into
 * its own strings, then constructs the DBFile. PauseCounter installs a fake clock that counts lock
 * pauses. RecordFileTest resets the registry, points the data directory at a temporary one and
 * opens the library database before each test creates its TestFile. TearDown undoes those steps in
 * reverse.
 */
#pragma once
// A registered data file with four indexes on real engine files, and the
// record class over it.
//
// TEST record, 100 bytes (the first record lies at 200):
//
// | offset | width | field   | class     |
// |--------|-------|---------|-----------|
// | 5      | 4     | id      | UlongVar  |
// | 9      | 16    | name    | StringVar |
// | 25     | 2     | code    | IntVar    |
// | 27     | 4     | ref     | UlongVar  |
// | 31     | 4     | balance | LongVar   |
// | 35     | 18    | phone   | PhoneVar  |
//
// Indexes: 0 "TEST ID" (id, unique); 1 "TEST CODE" (code, unique, rule 1:
// a code of 0 stays out); 2 "TEST NAME" (name, duplicates); 3 "TEST REF"
// (ref, unique).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/data/StringVar.h"
#include "platform/os/clock.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace recordtest {

using namespace tekra;

// The values are the positions of each index in LayoutFile::indexes.
enum { kIdIndex = 0, kCodeIndex = 1, kNameIndex = 2, kRefIndex = 3 };
constexpr int kTestRecordLength = 100;

class TestRec : public DBRec {
  public:
    explicit TestRec(DBFile& file) : DBRec(file) {}
    // Counts each call in resets, so a test can see when a reset happened.
    void Reset() override {
        ++resets;
        id.Clear();
        name.Clear();
        code.Clear();
        ref.Clear();
        balance.Clear();
        phone.Clear();
    }
    // Leaves balance and phone as they are.
    void Set(std::uint32_t newId, const char* newName, std::int16_t newCode, std::uint32_t newRef) {
        id.SetValue(newId);
        name = newName;
        code.SetValue(newCode);
        ref.SetValue(newRef);
    }

    UlongVar id;
    StringVar name;
    IntVar code;
    UlongVar ref;
    LongVar balance;
    PhoneVar phone;
    int resets = 0;
};

// This is declared only. It is used inside decltype to recover the record class from a member
// pointer's type.
template <class Record, class Value>
Record RecordOfMember(Value Record::*);

// The field-table accessor of a record class's member.
template <auto Member>
DBVar* FieldOf(DBRec& record) {
    using Record = decltype(RecordOfMember(Member));
    // Casts to the member's own class, so the DBRec passed in must really be of that class.
    return &(static_cast<Record&>(record).*Member);
}

inline IndexDefinition MakeIndex(const char* name, int duplicates,
                                 std::vector<IndexSegment> segments) {
    IndexDefinition index;
    index.name = name;
    index.duplicates = static_cast<std::uint16_t>(duplicates);
    // A duplicates index adds 4 bytes to the key, and a type-7 segment counts as 18 bytes whatever
    // its length. For example, TEST NAME is 4 + 16 = 20, while TEST ID is 4. In each segment, the
    // last number is the field's offset and the one before it is its width.
    int length = duplicates ? 4 : 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        index.segments[i] = segments[i];
        length += segments[i].type == 7 ? 18 : segments[i].length;
    }
    index.segmentCount = static_cast<std::uint16_t>(segments.size());
    index.keyLength = static_cast<std::uint16_t>(length);
    return index;
}

// The TEST layout registered for any record class with those members, under
// "<stem>.dat"/"<stem>.idx" and index names "<record name> ID" and so on.
template <class Record>
struct LayoutFile {
    // The texts the descriptor and index definitions point into.
    std::string dataName, indexName, recordName, indexNames[4];
    // The strings are declared before these tables so they are built first. The c_str pointers
    // stored in the tables then stay valid for the object's life.
    FileDescriptor descriptor;
    IndexDefinition indexes[4];
    FieldDefinition fields[6];
    std::unique_ptr<DBFile> file;

    explicit LayoutFile(const std::string& stem = "test", const std::string& record = "TEST",
                        int recordType = 50)
        : dataName(stem + ".dat"),
          indexName(stem + ".idx"),
          recordName(record),
          indexNames{record + " ID", record + " CODE", record + " NAME", record + " REF"} {
        // The descriptor keeps the strings' buffers, so the strings must never be changed after
        // construction.
        descriptor.dataFileName = dataName.c_str();
        descriptor.indexFileName = indexName.c_str();
        descriptor.recordName = recordName.c_str();
        descriptor.recordLength = kTestRecordLength;
        descriptor.indexCount = 4;
        indexes[kIdIndex] = MakeIndex(indexNames[kIdIndex].c_str(), 0, {{3, 0, 4, 5}});
        indexes[kCodeIndex] = MakeIndex(indexNames[kCodeIndex].c_str(), 0, {{1, 1, 2, 25}});
        indexes[kNameIndex] = MakeIndex(indexNames[kNameIndex].c_str(), 1, {{4, 0, 16, 9}});
        indexes[kRefIndex] = MakeIndex(indexNames[kRefIndex].c_str(), 0, {{3, 0, 4, 27}});
        fields[0] = Field(1, 5, 4, FieldOf<&Record::id>);
        fields[1] = Field(2, 9, 16, FieldOf<&Record::name>);
        fields[2] = Field(3, 25, 2, FieldOf<&Record::code>);
        fields[3] = Field(4, 27, 4, FieldOf<&Record::ref>);
        fields[4] = Field(5, 31, 4, FieldOf<&Record::balance>);
        fields[5] = Field(6, 35, 18, FieldOf<&Record::phone>);
        // The DBFile is built last, once every table it is given has been filled.
        file = std::make_unique<DBFile>(descriptor, indexes, fields, 6, recordType);
    }
    static FieldDefinition Field(std::uint32_t id, int offset, int width, FieldMember member) {
        FieldDefinition field;
        field.fieldId = id;
        field.recordOffset = offset;
        field.width = width;
        field.member = member;
        return field;
    }
    const IndexDefinition& Index(int i) const { return indexes[i]; }
    // Asks the engine for the key count of index i through that index's keyFileNumber.
    std::uint32_t KeyCount(int i) const { return IndexKeyCount(indexes[i].keyFileNumber); }
    // A copy would keep pointers into the source object's strings, so copying is deleted.
    LayoutFile(const LayoutFile&) = delete;
    LayoutFile& operator=(const LayoutFile&) = delete;
};

using TestFile = LayoutFile<TestRec>;

// Counts the lock pauses instead of waiting them.
struct PauseCounter {
    // Reads the sleep count of the one shared clock.
    static int Count() { return Clock().sleeps; }
    static std::chrono::milliseconds Total() {
        // Reads the fake clock's steady milliseconds. The lock tests expect this to equal the sum
        // of the pauses since Start.
        return std::chrono::milliseconds(Clock().SteadyMs());
    }
    // A fresh clock at the real date (records stamp today's date).
    static void Start() {
        // Replaces the shared clock with a fresh one, which zeroes the count, and installs it.
        // Stop uninstalls it again.
        Clock() = Counting(platform::SystemClock().Now());
        platform::SetClock(&Clock());
    }
    static void Stop() { platform::SetClock(nullptr); }

  private:
    struct Counting : platform::FakeClock {
        using FakeClock::FakeClock;
        // Counts the pause, then lets FakeClock handle it.
        void SleepMs(std::int64_t ms) override {
            ++sleeps;
            FakeClock::SleepMs(ms);
        }
        int sleeps = 0;
    };
    static Counting& Clock() {
        // A function-local static, so every test in the process shares this one clock.
        static Counting clock;
        return clock;
    }
};

class RecordFileTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The registry is reset and the directory set before the database opens. The ASSERT stops
        // the test if the open fails.
        RegisteredFiles().Reset();
        SetDataDir(Dir());
        platform::Headless().Clear();
        PauseCounter::Start();
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        test = std::make_unique<TestFile>();
    }
    void TearDown() override {
        // Closes the database only if a test has not already closed it, as one does before
        // forking.
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        test.reset();
        RegisteredFiles().Reset();
        PauseCounter::Stop();
        SetKeyTestHook(nullptr);
        ResetContext();
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }

    // Adds a record; its position.
    std::int32_t AddRecord(std::uint32_t id, const char* name, std::int16_t code,
                           std::uint32_t ref) {
        TestRec record(*test->file);
        record.Set(id, name, code, ref);
        // A failed add is reported, but the helper still returns the record's position.
        EXPECT_EQ(record.Add(), 1) << "add of id " << id;
        return record.Position();
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : platform::Headless().Boxes()) texts.push_back(box.text);
        return texts;
    }
    // The data file number that RecordLocks uses as its file key.
    int Data() const { return test->descriptor.dataFileNumber; }

    std::unique_ptr<TestFile> test;
};

}  // namespace recordtest
