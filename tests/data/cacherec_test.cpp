/*
 * Exercises a cached record class against a real fixture file and a shared CDataBaseCache,
 * checking when reads, keyed finds, updates, writes and deletes are answered from the cache and
 * when they go to the file. The fixture installs a fake clock, so entry freshness moves only
 * through Advance, and points the registry root at the test folder. Each test adds records with
 * AddCached. It then changes the stored image directly with RenameInFile, so the name field shows
 * whether an answer came from the cache or from the file.
 */
#include "QN_TEKRA/data/CacheRec.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os/clock.h"
#include "tests/data/record_file_fixture.h"

namespace recordtest {
namespace {

// The TEST layout of the fixture as a cached record class, on its own file
// "cached.dat". Cache segments: id (5, 4) and code (25, 2).
class CachedRec : public CCacheRec {
  public:
    static constexpr CacheKeySegment kSegments[] = {{"Id", 3, 1, 5, 4}, {"Code", 1, 1, 25, 2}};

    // The capacity reaches the cache only through the first record built on it; later records
    // passing another capacity leave it unchanged, as the first test shows.
    CachedRec(DBFile& file, CDataBaseCache& cache, std::int32_t capacity = 3)
        : CCacheRec(file, cache, kSegments, 2, 1, "Test Records", "Test", capacity) {}
    // Clears all six fields so a reused record keeps nothing from an earlier read.
    void Reset() override {
        id.Clear();
        name.Clear();
        code.Clear();
        ref.Clear();
        balance.Clear();
        phone.Clear();
    }

    UlongVar id;
    StringVar name;
    IntVar code;
    UlongVar ref;
    LongVar balance;
    PhoneVar phone;
};

// The TEST layout over the cached record class, in "cached.dat".
struct CachedFile : LayoutFile<CachedRec> {
    CachedFile() : LayoutFile<CachedRec>("cached", "CACHED", 51) {}
};

class CacheRecTest : public RecordFileTest {
  protected:
    // The fake clock is installed before any record or cache exists, so entry ages are measured on
    // it and only Advance makes them stale.
    void SetUp() override {
        RecordFileTest::SetUp();
        setenv("TEKRA_REGISTRY_ROOT", PathOf("reg").c_str(), 1);
        platform::SetClock(&clock_);
        cached_ = std::make_unique<CachedFile>();
        cache_ = std::make_unique<CDataBaseCache>();
    }
    // Releases in reverse of SetUp: the cache goes before the fake clock is unhooked, and the file
    // layout is released only after the base fixture's teardown.
    void TearDown() override {
        cache_.reset();
        platform::SetClock(nullptr);
        unsetenv("TEKRA_REGISTRY_ROOT");
        RecordFileTest::TearDown();
        cached_.reset();
    }
    DBFile& File() { return *cached_->file; }
    // Adds a record through the cache and returns its file position; Add is expected to return 1
    // on success.
    std::int32_t AddCached(std::uint32_t id, const char* name, std::int16_t code) {
        CachedRec record(File(), *cache_);
        record.id.SetValue(id);
        record.name = name;
        record.code.SetValue(code);
        record.ref.SetValue(id);  // the REF index is unique too
        EXPECT_EQ(record.Add(), 1);
        return record.Position();
    }
    // Renames the stored record behind the cache's back.
    void RenameInFile(std::int32_t position, const char* name) {
        // Reads the raw image, writes the 16-byte name field at offset 9 and stores the image
        // again without touching the cache, so a later cached read still shows the old name.
        unsigned char image[kTestRecordLength];
        ASSERT_EQ(ReadRecord(cached_->descriptor.dataFileNumber, position, image, true), 0);
        StringVar text(name);
        text.ToRecord(image + 9, 16);
        ASSERT_EQ(WriteRecord(cached_->descriptor.dataFileNumber, position, image), 0);
    }

    platform::FakeClock clock_{0, 5000};
    std::unique_ptr<CachedFile> cached_;
    std::unique_ptr<CDataBaseCache> cache_;
};

TEST_F(CacheRecTest, TheFirstRecordConfiguresTheCacheAndLaterOnesShareIt) {
    CachedRec first(File(), *cache_, 3);
    EXPECT_TRUE(cache_->WholeRecordEntries());
    EXPECT_EQ(cache_->EntryLength(), kTestRecordLength);
    EXPECT_EQ(cache_->GetCapacity(), 3);
    EXPECT_EQ(cache_->Description(), "Test Records");
    EXPECT_EQ(cache_->RegistryName(), "Test");
    EXPECT_EQ(first.IsCached(), 1);
    CachedRec second(File(), *cache_, 40);
    EXPECT_EQ(cache_->GetCapacity(), 3);
}

TEST_F(CacheRecTest, ReadsByPositionAreServedFromFreshEntries) {
    const std::int32_t position = AddCached(1, "alpha", 11);
    EXPECT_EQ(cache_->Count(), 1);
    RenameInFile(position, "beta");
    CachedRec record(File(), *cache_);
    EXPECT_EQ(record.ReadAt(position), 0);
    EXPECT_EQ(std::string(record.name.GetText()), "alpha");  // the cached image
    // 3600001 ms is one millisecond past an hour; after it the entry counts as stale and the read
    // goes to the file.
    clock_.Advance(3600001);
    EXPECT_EQ(record.ReadAt(position), 0);
    EXPECT_EQ(std::string(record.name.GetText()), "beta");  // stale: read from the file
    // With the cache turned off, Reread goes to the file at once and needs no clock advance.
    record.SetUseCache(0);
    RenameInFile(position, "gamma");
    EXPECT_EQ(record.Reread(), 0);
    EXPECT_EQ(std::string(record.name.GetText()), "gamma");
}

TEST_F(CacheRecTest, KeyedFindsUseTheCacheExceptOnDuplicatesIndexes) {
    const std::int32_t position = AddCached(1, "alpha", 11);
    RenameInFile(position, "beta");
    CachedRec record(File(), *cache_);
    record.code.SetValue(11);
    DBRec::Image buffer = record.GetPackedBuffer();
    // The code index is searched through the cache, so the old name in the cached image comes back
    // although the file now says beta.
    EXPECT_EQ(record.FindWithCache(cached_->indexes[kCodeIndex], buffer.data(), 0), position);
    EXPECT_EQ(std::string(record.name.GetText()), "alpha");
    EXPECT_EQ(record.id.Value(), 1u);

    CachedRec byName(File(), *cache_);
    byName.name = "alpha";
    buffer = byName.GetPackedBuffer();
    // A find on the name index is not answered from the cache, so the renamed text stored in the
    // file comes back.
    EXPECT_EQ(byName.FindWithCache(cached_->indexes[kNameIndex], buffer.data(), 0), position);
    EXPECT_EQ(std::string(byName.name.GetText()), "beta");  // read from the file

    CachedRec missing(File(), *cache_);
    missing.code.SetValue(99);
    buffer = missing.GetPackedBuffer();
    // A key held neither in the cache nor in the file gives 0.
    EXPECT_EQ(missing.FindWithCache(cached_->indexes[kCodeIndex], buffer.data(), 0), 0);
}

TEST_F(CacheRecTest, AMissedKeyedFindCachesWhatTheFileHolds) {
    const std::int32_t position = AddCached(2, "delta", 12);
    // Clearing the cache forces the keyed find to miss; it reads the file and then stores what it
    // found with a hit count of 0.
    cache_->Clear();
    CachedRec record(File(), *cache_);
    record.id.SetValue(2);
    DBRec::Image buffer = record.GetPackedBuffer();
    EXPECT_EQ(record.FindWithCache(cached_->indexes[kIdIndex], buffer.data(), 0), position);
    EXPECT_EQ(cache_->Count(), 1);
    EXPECT_EQ(cache_->HitsOf(position), 0);
}

TEST_F(CacheRecTest, AFailedUpdateLeavesNoEntryAndASuccessfulOneCachesTheNewRecord) {
    AddCached(1, "alpha", 11);
    const std::int32_t second = AddCached(2, "bravo", 12);
    CachedRec record(File(), *cache_);
    ASSERT_EQ(record.ReadAt(second), 0);
    // Update needs the record locked first; LockRecord returns 1 when it succeeds.
    ASSERT_EQ(record.LockRecord(), 1);
    record.code.SetValue(11);  // taken by the first record: the unique key refuses it
    EXPECT_EQ(record.Update(), 0);
    // HitsOf returns -1 when the position has no entry: the refused update dropped the entry that
    // ReadAt had made.
    EXPECT_EQ(cache_->HitsOf(second), -1);

    record.code.SetValue(13);
    record.name = "charlie";
    EXPECT_EQ(record.Update(), 1);
    record.UnlockRecord();
    CachedRec reader(File(), *cache_);
    // The file is renamed after the successful update, so reading charlie shows the update put the
    // new image in the cache.
    RenameInFile(second, "behind");
    EXPECT_EQ(reader.ReadAt(second), 0);
    EXPECT_EQ(std::string(reader.name.GetText()), "charlie");
}

TEST_F(CacheRecTest, AFailedWriteLeavesNoEntryAndDeleteDropsIt) {
    const std::int32_t position = AddCached(1, "alpha", 11);
    CachedRec record(File(), *cache_);
    ASSERT_EQ(record.ReadAt(position), 0);
    ASSERT_GE(cache_->HitsOf(position), 0);
    // Closing the file makes WriteData fail, and that failure removes the entry made by ReadAt.
    CloseDBFile(File());
    record.name = "unwritten";
    EXPECT_NE(record.WriteData(), 0);
    EXPECT_EQ(cache_->HitsOf(position), -1);
    ASSERT_EQ(OpenDBFile(File()), 1);

    // After reopening, a successful write puts the entry back and Delete removes it again.
    EXPECT_EQ(record.WriteData(), 0);
    EXPECT_GE(cache_->HitsOf(position), 0);
    ASSERT_EQ(record.LockRecord(), 1);
    EXPECT_EQ(record.Delete(), 1);
    EXPECT_EQ(cache_->HitsOf(position), -1);
}

}  // namespace
}  // namespace recordtest
