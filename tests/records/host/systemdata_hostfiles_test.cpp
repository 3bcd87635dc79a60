// A new system record counts what the host files hold.
#include <gtest/gtest.h>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/HostFieldRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "platform/window/messagebox.h"
#include "tests/support/load_fixture.h"

namespace {

using namespace tekra;

class SystemDataHostFilesTest : public recordstest::LoadedTest {
  protected:
    void SetUp() override {
        LoadedTest::SetUp();
        platform::Headless().Clear();
        SetDataDir(Dir());
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    }
    void TearDown() override {
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        ResetContext();
        platform::Headless().Clear();
        LoadedTest::TearDown();
    }
    struct Number {
        int offset;
        std::uint32_t value;
    };
    // Adds a record to `file` with the numbers in the fields stored at their
    // offsets and `text` in the one at `textOffset` (if any).
    static void AddRecord(HostFile which, std::initializer_list<Number> numbers,
                          int textOffset = -1, const char* text = "") {
        DBFile& file = *HostDBFile(which);
        HostFieldRecord record(file);
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            if (entry.width == 0) continue;
            for (const Number& number : numbers) {
                if (entry.recordOffset != number.offset) continue;
                const std::uint16_t narrow = static_cast<std::uint16_t>(number.value);
                record.GetFieldVar(i)->SetNumber(
                    entry.width == 2 ? static_cast<const void*>(&narrow) : &number.value);
            }
            if (entry.recordOffset == textOffset) record.GetFieldVar(i)->Parse(text);
        }
        ASSERT_EQ(record.Add(), 1);
    }
};

TEST_F(SystemDataHostFilesTest, ThreeCountersStartAboveWhatTheHostFilesHold) {
    // The first segment of the conditions' first index takes the values:
    // two keys lie from the key of 101 to the key of 102.
    const DBFile& conditions = *HostDBFile(HostFile::MedicalConditions);
    const int lead = conditions.Indexes()[0].segments[0].recordOffset;
    const int id = conditions.Indexes()[0].segments[1].recordOffset;
    AddRecord(HostFile::MedicalConditions, {{lead, 100}, {id, 1}});
    AddRecord(HostFile::MedicalConditions, {{lead, 101}, {id, 1}});
    AddRecord(HostFile::MedicalConditions, {{lead, 101}, {id, 2}});
    AddRecord(HostFile::MedicalConditions, {{lead, 102}, {id, 1}});  // after the key of 102
    AddRecord(HostFile::MedicalConditions, {{lead, 103}, {id, 0}});
    AddRecord(HostFile::AdaCaseDetails, {{5, 1}}, 11, "A");
    AddRecord(HostFile::AdaCaseDetails, {{5, 2}}, 11, "B");
    AddRecord(HostFile::AdaCaseDetails, {{5, 3}}, 11, "C");
    AddRecord(HostFile::DsDocument, {{11, 9}}, 15, "nine");
    AddRecord(HostFile::DsDocument, {{11, 5}}, 15, "five");

    SYSTEMDATA record;
    record.Reset();
    EXPECT_EQ(record.MedHistConditionsId.Value(), 3);
    EXPECT_EQ(record.AdaCaseDetailsId.Value(), 4u);
    EXPECT_EQ(record.DataSyncDocumentId.Value(), 10u);
    EXPECT_EQ(record.TransId.Value(), 1u);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

}  // namespace
