/*
 * Checks the zip-code record and the ZipVar field built on it against a real record file.
 * ZipFileDef describes the 65-byte file with its six fields and one index, and the fixture hands
 * it to SetZipFile before each test and clears the zip cache. ZipVar looks a code up in the cache
 * first and in the file after, unless bypass is set; ZIP::Update refreshes the cache while the
 * base DBRec::Update does not. The tests write records through ZIP and read them back raw or
 * through ZipVar.
 */
#include "QN_TEKRA/data/Zip.h"

#include <gtest/gtest.h>

#include "QN_TEKRA/data/ZipVar.h"
#include "tests/data/record_file_fixture.h"

namespace recordtest {
namespace {

// The zip-code file as its registration defines it: 65-byte records, one
// unique index on the zip code.
struct ZipFileDef {
    FileDescriptor descriptor;
    IndexDefinition indexes[1];
    FieldDefinition fields[6];
    std::unique_ptr<DBFile> file;

    ZipFileDef() {
        descriptor.dataFileName = "zip.dat";
        descriptor.indexFileName = "zip.idx";
        descriptor.recordName = "ZIP CODE";
        descriptor.recordLength = 65;
        descriptor.indexCount = 1;
        // The one index is named like the record and keys on the 10-byte zip code at offset 11.
        indexes[0] = MakeIndex("ZIP CODE", 0, {{4, 0, 10, 11}});
        fields[0] = TestFile::Field(1, 5, 2, FieldOf<&ZIP::DateCreated>);
        fields[1] = TestFile::Field(2, 7, 2, FieldOf<&ZIP::LastUpdateTime>);
        fields[2] = TestFile::Field(3, 9, 2, FieldOf<&ZIP::LastUpdate>);
        fields[3] = TestFile::Field(4, 11, 10, FieldOf<&ZIP::ZipCode>);
        fields[4] = TestFile::Field(5, 21, 31, FieldOf<&ZIP::City>);
        fields[5] = TestFile::Field(6, 52, 3, FieldOf<&ZIP::State>);
        // Six fields match the six definitions filled above; the record type is passed to the
        // file.
        file = std::make_unique<DBFile>(descriptor, indexes, fields, 6, kZipRecordType);
    }
};

class ZipTest : public RecordFileTest {
  protected:
    void SetUp() override {
        RecordFileTest::SetUp();
        zipFile_ = std::make_unique<ZipFileDef>();
        // The cache may hold entries from an earlier test, so it is cleared along with setting the
        // file.
        SetZipFile(zipFile_->file.get());
        ZipCache().Clear();
    }
    void TearDown() override {
        // The global file pointer is cleared before the definitions it points into are destroyed.
        SetZipFile(nullptr);
        RecordFileTest::TearDown();
        zipFile_.reset();
    }
    std::int32_t AddZip(const char* code, const char* city, const char* state) {
        ZIP zip;
        zip.ZipCode = code;
        zip.City = city;
        zip.State = state;
        EXPECT_EQ(zip.Add(), 1);
        // The position lets tests read the raw record back.
        return zip.Position();
    }

    std::unique_ptr<ZipFileDef> zipFile_;
};

TEST_F(ZipTest, StoredLayoutAndDescription) {
    const std::int32_t position = AddZip("12345", "Springfield", "IL");
    unsigned char image[65];
    ASSERT_EQ(ReadRecord(zipFile_->descriptor.dataFileNumber, position, image, true), 0);
    // The code is blank-padded to nine characters and ends in a nul; the state likewise has a nul
    // after "IL".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 11), 10), std::string("12345    \0", 10));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 21), 11), "Springfield");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 52), 3), std::string("IL\0", 3));
    // Bytes 5 and 6 hold the creation date, set when the record is added.
    EXPECT_NE(image[5] | image[6], 0);  // created today
    ZIP zip;
    ASSERT_EQ(zip.ReadByZipCode("12345"), 1);
    EXPECT_EQ(std::string(zip.Description().GetText()), "Springfield, IL");
    EXPECT_EQ(zip.RecordType(), 10);
    EXPECT_EQ(zip.ReadByZipCode("99999"), 0);
}

TEST_F(ZipTest, AZipFieldLooksTheCodeUpInTheFileThenInTheCache) {
    const std::int32_t position = AddZip("12345", "Springfield", "IL");
    // Trailing blanks in the code still find the record.
    ZipVar field("12345  ");
    EXPECT_EQ(std::string(field.Zip().City.GetText()), "Springfield");
    EXPECT_EQ(field.Zip().Position(), position);
    EXPECT_EQ(ZipCache().Count(), 1);

    // Renamed in the file behind the cache: the field still gets the cached city.
    {
        ZIP stored;
        ASSERT_EQ(stored.ReadByZipCode("12345"), 1);
        stored.City = "Shelbyville";
        ASSERT_EQ(stored.LockRecord(), 1);
        // The base update writes the file without touching the cache, leaving it stale on purpose.
        ASSERT_EQ(stored.DBRec::Update(), 1);  // the base update: no cache refresh
        stored.UnlockRecord();
    }
    ZipVar cached("12345");
    EXPECT_EQ(std::string(cached.Zip().City.GetText()), "Springfield");
    ZipVar bypassed;
    bypassed.SetBypass(1);
    bypassed.SetZip("12345");
    // Bypass skips the cache and reads the file, so it sees the new city.
    EXPECT_EQ(std::string(bypassed.Zip().City.GetText()), "Shelbyville");

    ZipVar unknown("99999");
    // An unknown code still formats as its digits but brings no city; a blank code formats as
    // empty.
    EXPECT_EQ(std::string(unknown.Format().GetText()), "99999");
    EXPECT_EQ(std::string(unknown.Zip().City.GetText()), "");
    ZipVar blank("   ");
    EXPECT_EQ(std::string(blank.Format().GetText()), "");
}

TEST_F(ZipTest, WritingAZipRecordRefreshesItsCacheEntry) {
    AddZip("54321", "Old Town", "OH");
    ZipVar first("54321");  // cached now
    ZIP stored;
    ASSERT_EQ(stored.ReadByZipCode("54321"), 1);
    stored.City = "New Town";
    ASSERT_EQ(stored.LockRecord(), 1);
    // Unlike the base update, ZIP::Update refreshes the cached entry, so the next lookup sees the
    // new city.
    ASSERT_EQ(stored.Update(), 1);
    stored.UnlockRecord();
    ZipVar second("54321");
    EXPECT_EQ(std::string(second.Zip().City.GetText()), "New Town");
}

TEST_F(ZipTest, AZipFieldStoresItsCodeAndComparesByIt) {
    AddZip("12345", "Springfield", "IL");
    ZipVar field("123456789");
    // Nine digits format as ZIP+4 with a hyphen after the fifth.
    EXPECT_EQ(std::string(field.FormatZipPlus4().GetText()), "12345-6789");
    unsigned char place[10];
    field.ToRecord(place, 10);
    // ToRecord writes the digits and a nul into the ten bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(place), 10), std::string("123456789\0", 10));

    unsigned char stored[10] = {'1', '2', '3', '4', '5', ' ', ' ', ' ', ' ', 0};
    ZipVar read;
    read.FromRecord(stored, 10);
    EXPECT_EQ(std::string(read.Zip().City.GetText()), "Springfield");
    ZipVar textOnly;
    textOnly.SetBypass(1);
    // With bypass set, FromRecord only takes the code and makes no lookup, so the city stays
    // empty.
    textOnly.FromRecord(stored, 10);
    EXPECT_EQ(std::string(textOnly.Zip().City.GetText()), "");
    EXPECT_EQ(std::string(textOnly.Format().GetText()), "12345");

    // Equals compares codes only, so the looked-up and text-only fields match while the nine-digit
    // one does not.
    EXPECT_EQ(read.Equals(textOnly), 1);
    EXPECT_EQ(read.Equals(field), 0);
    std::unique_ptr<DBVar> clone = read.Clone();
    EXPECT_EQ(clone->TypeId(), kTypeZip);
    EXPECT_EQ(clone->Equals(read), 1);
    read.Clear();
    EXPECT_EQ(std::string(read.Format().GetText()), "");
}

}  // namespace
}  // namespace recordtest
