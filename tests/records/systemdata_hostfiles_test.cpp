// A new system record counts what the host files hold.
#include <gtest/gtest.h>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/HostFieldRecord.h"
#include "QN_TEKRA/records/LoadSequence.h"
#include "QN_TEKRA/records/SystemData.h"
#include "platform/messagebox.h"
#include "tests/records/load_fixture.h"

namespace {

using namespace tekra;

// Points the data directory at the test directory and opens the library files for each test.
// Afterwards it closes and unloads them and resets the directory to empty.
class SystemDataHostFilesTest : public recordstest::LoadedTest {
  protected:
    void SetUp() override {
        LoadedTest::SetUp();
        // Clearing recorded boxes here lets the final check see only boxes raised during the test.
        platform::Headless().Clear();
        SetDataDir(Dir());
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    }
    void TearDown() override {
        // Closing only when opened keeps a failed SetUp from closing files that never opened.
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        SetDataDir("");
        platform::Headless().Clear();
        LoadedTest::TearDown();
    }
    // Adds a record to `file` with the number `value` in the field stored
    // at `offset` and the text `text` in the one at `textOffset` (if any).
    static void AddRecord(HostFile which, int offset, std::uint32_t value, int textOffset = -1,
                          const char* text = "") {
        DBFile& file = *HostDBFile(which);
        HostFieldRecord record(file);
        // Zero-width entries sharing an offset are skipped, so only the stored field receives the
        // value. The default textOffset of -1 matches no field, since the schema keeps offsets
        // non-negative.
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            if (entry.recordOffset == offset && entry.width > 0)
                record.GetFieldVar(i)->SetNumber(&value);
            if (entry.recordOffset == textOffset && entry.width > 0)
                record.GetFieldVar(i)->Parse(text);
        }
        // Add returning 1 means the record was stored.
        ASSERT_EQ(record.Add(), 1);
    }
};

TEST_F(SystemDataHostFilesTest, ThreeCountersStartAboveWhatTheHostFilesHold) {
    // Conditions 100 to 103: two keys lie from 101 to 102.
    for (std::uint16_t id : {100, 101, 102, 103}) {
        const std::uint32_t value = id;
        AddRecord(HostFile::MedicalConditions, 6, value);
    }
    AddRecord(HostFile::AdaCaseDetails, 5, 1, 11, "A");
    AddRecord(HostFile::AdaCaseDetails, 5, 2, 11, "B");
    AddRecord(HostFile::AdaCaseDetails, 5, 3, 11, "C");
    AddRecord(HostFile::DsDocument, 11, 9, 15, "nine");
    AddRecord(HostFile::DsDocument, 11, 5, 15, "five");

    // Reset derives the counters from the stored records. AdaCaseDetails hold 1 to 3 and give 4,
    // and documents hold 9 and 5 and give 10 whatever the insertion order. TransId is 1 because no
    // transactions were added.
    SYSTEMDATA record;
    record.Reset();
    EXPECT_EQ(record.MedHistConditionsId.Value(), 3);
    EXPECT_EQ(record.AdaCaseDetailsId.Value(), 4u);
    EXPECT_EQ(record.DataSyncDocumentId.Value(), 10u);
    EXPECT_EQ(record.TransId.Value(), 1u);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

}  // namespace
