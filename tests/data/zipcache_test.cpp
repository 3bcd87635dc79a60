/*
 * Checks the zip-code cache against a fake record type whose stored records live in one shared
 * in-memory map. Each test fills a ZipCacheOf<FakeZip> through Add, Lookup and RefreshEntry. The
 * cache reads back through the fake's ReadByZipCode, ZipCodeText, RecordPosition and CopyRecord.
 * TearDown empties the shared map so no test sees another's records, and a last test checks the
 * dash that FormatZipPlus4Text puts into long codes.
 */
#include "QN_TEKRA/data/ZipCache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using tekra::ZipCacheOf;

// A zip record over an in-memory zip file keyed by the code without
// trailing blanks.
struct FakeZip {
    std::string zipCode;
    std::string city;
    std::int32_t position = 0;

    // One map serves every FakeZip, held in a function-local static; tests write to it directly
    // and the fixture clears it after each test.
    static std::map<std::string, FakeZip>& File() {
        static std::map<std::string, FakeZip> file;
        return file;
    }
    std::string ZipCodeText() const { return zipCode; }
    std::int32_t RecordPosition() const { return position; }
    void CopyRecord(const FakeZip& other) { *this = other; }
    int ReadByZipCode(const std::string& code) {
        // Looks up the trimmed key, so "12345  " finds a record stored under "12345"; when nothing
        // is stored it returns 0 and leaves *this unchanged.
        auto found = File().find(tekra::ZipCodeKey(code));
        if (found == File().end()) return 0;
        *this = found->second;
        return 1;
    }
};

FakeZip Zip(const char* code, const char* city, std::int32_t position) {
    return FakeZip{code, city, position};
}

class ZipCacheTest : public ::testing::Test {
  protected:
    void TearDown() override { FakeZip::File().clear(); }
    int AddZip(const char* code, const char* city, std::int32_t position) {
        FakeZip zip = Zip(code, city, position);
        return cache_.Add(zip);
    }
    int Refresh(const char* code, const char* city, std::int32_t position) {
        FakeZip zip = Zip(code, city, position);
        return cache_.RefreshEntry(zip);
    }
    ZipCacheOf<FakeZip> cache_;
};

TEST_F(ZipCacheTest, CodesWithTrailingBlanksFindTheSameEntry) {
    EXPECT_EQ(AddZip("12345", "Springfield", 128), 1);
    FakeZip typed = Zip("12345   ", "", 0);
    EXPECT_EQ(cache_.Lookup(typed), 1);
    EXPECT_EQ(typed.city, "Springfield");
    FakeZip other = Zip("12346", "", 0);
    EXPECT_EQ(cache_.Lookup(other), 0);
    EXPECT_EQ(other.city, "");
    EXPECT_EQ(AddZip("12345 \t", "Elsewhere", 200), 1);  // same code: a hit only
    EXPECT_EQ(cache_.Count(), 1);
    std::int32_t hits = 0;
    cache_.Entries().GetHits(cache_.Entries().Head(), &hits);
    // One hit comes from the blank-padded lookup and one from the repeated add, whose tab is
    // trimmed like the spaces.
    EXPECT_EQ(hits, 2);
}

TEST_F(ZipCacheTest, UnstoredRecordsAreNotCachedAndAFullCacheReplacesTheLeastHit) {
    // A position of 0 makes Add refuse the record and return 0, so nothing is cached.
    EXPECT_EQ(AddZip("99999", "Nowhere", 0), 0);
    EXPECT_EQ(cache_.Count(), 0);
    // Fifty codes, 10000 to 10049, fill the cache; the next add must replace one of them rather
    // than grow the count.
    for (int i = 0; i < 50; ++i) AddZip(std::to_string(10000 + i).c_str(), "c", 128 + i);
    FakeZip first = Zip("10000", "", 0);
    cache_.Lookup(first);  // 10000 now has a hit; 10001 is the first least-hit
    AddZip("20000", "new", 999);
    EXPECT_EQ(cache_.Count(), 50);
    FakeZip evicted = Zip("10001", "", 0);
    EXPECT_EQ(cache_.Lookup(evicted), 0);
    FakeZip added = Zip("20000", "", 0);
    EXPECT_EQ(cache_.Lookup(added), 1);
    EXPECT_EQ(cache_.Lookup(first), 1);
}

TEST_F(ZipCacheTest, RefreshTakesTheStoredRecordOfTheSameCode) {
    AddZip("12345", "Old Town", 128);
    FakeZip::File()["12345"] = Zip("12345", "New Town", 128);
    // The city passed here is dropped: the refresh reads the file's record for the trimmed code
    // instead.
    EXPECT_EQ(Refresh("12345  ", "ignored", 128), 1);
    FakeZip typed = Zip("12345", "", 0);
    cache_.Lookup(typed);
    EXPECT_EQ(typed.city, "New Town");
    FakeZip::File().clear();  // gone from the file: the entry goes too
    Refresh("12345", "", 128);
    EXPECT_EQ(cache_.Count(), 0);
    // A code that is neither cached nor in the file still reports 1.
    EXPECT_EQ(Refresh("55555", "", 1), 1);
}

TEST(ZipPlus4Test, ADashFollowsTheFifthCharacterOfLongerCodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"123456789", "12345-6789"},
        {"12345-6789", "12345-6789"},
        {"123456", "12345-6"},
        {"12345", "12345"},
        {"", ""},
        {"ABCDEFG", "ABCDE-FG"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(tekra::FormatZipPlus4Text(text), expected) << text;
    }
}

}  // namespace
