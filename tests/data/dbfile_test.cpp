/*
 * Tests how building a DBFile registers it in the process-wide table that RegisteredFiles returns.
 * The tests cover numbering of data and key files, the table's limit, the point at which catalogue
 * callbacks run relative to name setting, and copying of shared layout fields. The fixture resets
 * that table and clears the headless message boxes around each test, and TearDown also clears the
 * shared layout fields, since all of them outlive a single test. Definition supplies a descriptor
 * and an index array; the DBFile constructor writes the numbers it assigns back into them.
 */
#include "QN_TEKRA/data/DBFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window/messagebox.h"

namespace {

using namespace tekra;

class FileTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisteredFiles().Reset();
        platform::Headless().Clear();
    }
    void TearDown() override {
        RegisteredFiles().Reset();
        SetSharedLayoutFields(nullptr);
        platform::Headless().Clear();
    }
};

struct Definition {
    FileDescriptor descriptor;
    std::vector<IndexDefinition> indexes;

    // openFlag starts at 1 so the numbering test can see the constructor reset it to 0.
    explicit Definition(int indexCount, const char* name = "MERCHANT") {
        descriptor.dataFileName = "merchant.dat";
        descriptor.indexFileName = "merchant.idx";
        descriptor.recordName = name;
        descriptor.recordLength = 569;
        descriptor.indexCount = indexCount;
        descriptor.openFlag = 1;
        indexes.resize(static_cast<std::size_t>(indexCount));
    }
};

TEST_F(FileTableTest, NumbersRunFromOneAcrossDataFilesAndTheirIndexes) {
    Definition first(3);
    Definition second(1, "ACCOUNT");
    DBFile firstFile(first.descriptor, first.indexes.data(), nullptr, 0, 101);
    DBFile secondFile(second.descriptor, second.indexes.data(), nullptr, 0);

    // The first data file takes number 1 and its three indexes 2 to 4; the second file continues
    // at 5 with its index at 6, leaving 7 as the next number.
    EXPECT_EQ(first.descriptor.dataFileNumber, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first.indexes[static_cast<std::size_t>(i)].keyFileNumber, 2 + i);
        EXPECT_EQ(first.descriptor.keyFileNumbers[static_cast<std::size_t>(i)], 2 + i);
    }
    EXPECT_EQ(second.descriptor.dataFileNumber, 5);
    EXPECT_EQ(second.indexes[0].keyFileNumber, 6);
    EXPECT_EQ(RegisteredFiles().NextFileNumber(), 7);
    EXPECT_EQ(first.descriptor.openFlag, 0);
    ASSERT_EQ(RegisteredFiles().Count(), 2);
    // At is zero-based: entry 1 is the second file registered.
    EXPECT_EQ(RegisteredFiles().At(1), &secondFile);
    // A file built without a record type reports -1.
    EXPECT_EQ(secondFile.RecordType(), -1);
    EXPECT_EQ(firstFile.RecordType(), 101);
}

TEST_F(FileTableTest, ADescriptorWithItsOwnNumberTakesNoneFromTheCounter) {
    Definition fixed(2);
    fixed.descriptor.dataFileNumber = 40;
    DBFile file(fixed.descriptor, fixed.indexes.data(), nullptr, 0);
    // A preset data file number is kept, no key file numbers are assigned and the counter stays at
    // 1.
    EXPECT_EQ(fixed.descriptor.dataFileNumber, 40);
    EXPECT_EQ(fixed.indexes[0].keyFileNumber, 0);
    EXPECT_EQ(RegisteredFiles().NextFileNumber(), 1);
}

TEST_F(FileTableTest, TheHundredAndEleventhFileIsRefusedAndTheProcessGoesOn) {
    std::vector<std::unique_ptr<Definition>> definitions;
    std::vector<std::unique_ptr<DBFile>> files;
    // Files without indexes take one number each; the count check below shows kMaxFiles is 110.
    for (int i = 0; i < FileTable::kMaxFiles; ++i) {
        definitions.push_back(std::make_unique<Definition>(0));
        files.push_back(
            std::make_unique<DBFile>(definitions.back()->descriptor, nullptr, nullptr, 0));
    }
    EXPECT_EQ(RegisteredFiles().Count(), 110);
    EXPECT_EQ(definitions.back()->descriptor.dataFileNumber, 110);
    EXPECT_TRUE(platform::Headless().Boxes().empty());

    Definition extra(2, "OVERFLOW");
    // The refused file gets no numbers, is not added to the table, and produces one message box
    // naming its record.
    DBFile refused(extra.descriptor, extra.indexes.data(), nullptr, 0);
    EXPECT_EQ(RegisteredFiles().Count(), 110);
    EXPECT_EQ(extra.descriptor.dataFileNumber, 0);
    EXPECT_EQ(extra.indexes[0].keyFileNumber, 0);
    auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("OVERFLOW"), std::string::npos) << boxes[0].text;
}

// Records what the catalogue callbacks saw of the file.
std::vector<std::string> g_calls;

// The callbacks record the names they see, so an empty name shows the callback ran before the
// constructor set names.
void Relations(DBFile& file) {
    g_calls.push_back("relations:" + file.DisplayName().ToStd());
}
void Columns(DBFile& file) {
    g_calls.push_back("columns:" + file.ShortName().ToStd());
}

TEST_F(FileTableTest, CallbacksRunBeforeTheNamesAreSet) {
    g_calls.clear();
    Definition full(2);
    DBFile fullFile(full.descriptor, full.indexes.data(), nullptr, 0, 3, nullptr, Relations,
                    &full.indexes[1], Columns, 5, nullptr, "Merchants", "", 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"relations:", "columns:"}));
    // The primary index passed also serves as the lookup index, and the catalogue value 5 and flag
    // 0 are kept as passed.
    EXPECT_EQ(fullFile.DisplayName().ToStd(), "Merchants");
    EXPECT_EQ(fullFile.ShortName().ToStd(), "MERCHANT");
    EXPECT_EQ(fullFile.PrimaryIndex(), &full.indexes[1]);
    EXPECT_EQ(fullFile.LookupIndex(), &full.indexes[1]);
    EXPECT_EQ(fullFile.CatalogueValue(), 5);
    EXPECT_EQ(fullFile.CatalogueFlag(), 0);

    g_calls.clear();
    Definition phone(1, "PHONEREC");
    // In this shorter form an empty display name falls back to the record name, and the catalogue
    // value defaults to 2.
    DBFile phoneFile(phone.descriptor, phone.indexes.data(), nullptr, 0, 60, nullptr, Relations, "",
                     "");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"relations:"}));
    EXPECT_EQ(phoneFile.DisplayName().ToStd(), "PHONEREC");
    EXPECT_EQ(phoneFile.CatalogueValue(), 2);
    EXPECT_EQ(phoneFile.CatalogueFlag(), 0);

    Definition typed(1, "CCTRANS");
    // Record type 101 yields catalogue flag 1, where type 60 above gave 0.
    DBFile typedFile(typed.descriptor, typed.indexes.data(), nullptr, 0, 101);
    EXPECT_EQ(typedFile.DisplayName().ToStd(), "CCTRANS");
    EXPECT_EQ(typedFile.CatalogueValue(), 2);
    EXPECT_EQ(typedFile.CatalogueFlag(), 1);
}

TEST_F(FileTableTest, SharedLayoutRecordTypeCopiesTheFirstElevenColumnsAndClearsTheLinkCount) {
    IndexDefinition link;
    FieldDefinition source[2] = {
        {43000, 5, 4, nullptr, "_Id", 1, 1, 2, "ID", "Id", "The id", 9, nullptr},
        {43001, 9, 16, nullptr, "_Name", 7, 0, 1, "Name", "Nm", "", 9, nullptr}};
    FieldDefinition target[2];
    target[0].linkIndex = &link;
    target[1].linkCount = 3;
    // The source fields are registered globally before the file is built; TearDown clears them
    // again.
    SetSharedLayoutFields(source);
    Definition claims(0, "COMPLETED CLAIM");
    // With kSharedLayoutRecordType the constructor copies from the shared fields into target.
    DBFile file(claims.descriptor, nullptr, target, 2, kSharedLayoutRecordType, nullptr, nullptr,
                nullptr, nullptr, 2, nullptr, "", "", 1);
    EXPECT_EQ(target[0].fieldId, 43000u);
    EXPECT_STREQ(target[0].description, "The id");
    // Copied values arrive, while linkIndex keeps the target's own pointer and linkCount is zeroed
    // even where it was 3.
    EXPECT_EQ(target[0].linkCount, 0);
    EXPECT_EQ(target[0].linkIndex, &link);
    EXPECT_EQ(target[1].width, 16);
    EXPECT_EQ(target[1].typeCode, 7);
    EXPECT_EQ(target[1].linkCount, 0);

    FieldDefinition untouched[1];
    Definition other(0, "OTHER");
    // Record type 6 copies nothing, so the default fieldId of 0 remains.
    DBFile otherFile(other.descriptor, nullptr, untouched, 1, 6, nullptr, nullptr, nullptr, nullptr,
                     2, nullptr, "", "", 1);
    EXPECT_EQ(untouched[0].fieldId, 0u);
}

}  // namespace
