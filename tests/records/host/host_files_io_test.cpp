// Every registered file is created on first use in an empty data folder and
// takes a record through the record base, which reads back the same.
#include <gtest/gtest.h>

#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/HostFieldRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/schema/HostSchema.h"
#include "platform/os/file.h"
#include "platform/window/messagebox.h"
#include "tests/support/load_fixture.h"

namespace {

using namespace tekra;

// A record image with a recognisable value in every stored field.
std::vector<unsigned char> SampleImage(const DBFile& file) {
    // The image is the record length in zero bytes; fields with no width are skipped and keep
    // their zeros.
    std::vector<unsigned char> image(static_cast<std::size_t>(file.Descriptor().recordLength), 0);
    for (int f = 0; f < file.FieldCount(); ++f) {
        const FieldDefinition& field = file.Fields()[f];
        if (field.width <= 0) continue;
        unsigned char* at = image.data() + field.recordOffset;
        switch (field.typeCode) {
            case 7:
            case 19:
            case 23:
                // Type codes 7, 19 and 23 get letters over all but their last byte, which stays 0.
                // A 4-byte field numbered 2 becomes 'C', 'D', 'E', 0.
                for (int k = 0; k + 1 < field.width; ++k)
                    at[k] = static_cast<unsigned char>('A' + (f + k) % 26);
                break;
            case 9:
            case 10:
                // Codes 9 and 10 are left all zero.
                break;
            default:
                // Any other type gets one nonzero byte, 1 to 7, at its first position.
                at[0] = static_cast<unsigned char>(1 + f % 7);
                break;
        }
    }
    return image;
}

// The same setup as HostFilesTest, except that the system counter record is not opened.
class HostFilesIoTest : public recordstest::LoadedTest {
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
};

TEST_F(HostFilesIoTest, EveryFileIsCreatedOnFirstUseAndReadsBackARecord) {
    for (int i = 0; i < kHostFileCount; ++i) {
        const auto which = static_cast<HostFile>(i);
        DBFile& file = *HostDBFile(which);
        SCOPED_TRACE(file.RecordName());
        // ScheduleHist has no data file name and is skipped, so every other host file must open.
        if (which == HostFile::ScheduleHist) {
            // No file names: never opened.
            EXPECT_EQ(file.Descriptor().dataFileName, nullptr);
            continue;
        }
        // Building the record is enough to open the file: the open flag and the data and index
        // files are checked right after it.
        HostFieldRecord record(file);
        ASSERT_EQ(file.Descriptor().openFlag, 1);
        EXPECT_TRUE(platform::FileExists(PathOf(file.Descriptor().dataFileName)));
        if (file.Descriptor().indexFileName) {
            EXPECT_TRUE(platform::FileExists(PathOf(file.Descriptor().indexFileName)));
        }
        std::vector<unsigned char> image = SampleImage(file);
        record.Unpack(image.data());
        // Add reports 1 and leaves a positive position, which the second record reads at.
        ASSERT_EQ(record.Add(), 1);
        ASSERT_GT(record.Position(), 0);
        const DBRec::Image stored = record.GetPackedBuffer();

        HostFieldRecord back(file);
        // ReadAt reports success as 0, unlike Add's 1. The packed image must then equal the one
        // that was added.
        ASSERT_EQ(back.ReadAt(record.Position()), 0);
        EXPECT_EQ(back.GetPackedBuffer(), stored);
        if (file.Descriptor().indexCount > 0) {
            HostFieldRecord found(file);
            // The fields are copied into a third record so the lookup starts from the stored
            // values.
            found.CopyFieldsFrom(back);
            // The first index keys the record unless its null rules keep it out.
            unsigned char key[kMaxKeyLength] = {};
            // A key of 0 means the null rules keep the record out of the first index; only a built
            // key is looked up, and it must lead back to the same position.
            if (found.BuildKey(file.Indexes()[0], key, true) != 0) {
                EXPECT_EQ(found.Find(file.Indexes()[0], true, 0, nullptr, nullptr),
                          record.Position());
            }
        }
        // The lock left by the add is released before the next file.
        record.UnlockRecord();
    }
    // Nothing in the loop may raise a message box.
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

}  // namespace
