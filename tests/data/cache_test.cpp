/*
 * Tests CCacheList, a bounded list of owned objects with hit counts, and CDataBaseCache.
 * CDataBaseCache keeps fixed-length records, or only their key segments, which can be found by
 * record position or by key. Entries age against a fake clock, and settings are read from the
 * registry and written back to it. DataBaseCacheTest installs the fake clock in SetUp and removes
 * it in TearDown, so cache time moves only through Advance. kSegments and Record describe the
 * record layout, and the KeySpan arrays choose which bytes a key search compares.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "QN_TEKRA/data/CacheList.h"
#include "QN_TEKRA/data/DataBaseCache.h"
#include "QN_TEKRA/data/Registry.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;

TEST(CacheListTest, AFullListReplacesTheFirstLeastHitEntryInPlace) {
    // While there is room, Add returns 0 and evicts nothing.
    CCacheList<std::string> list(3);
    for (const char* name : {"A", "B", "C"}) {
        EXPECT_EQ(list.Add(std::make_unique<std::string>(name), nullptr), 0);
    }
    // Touching the head twice gives A two hits.
    list.Touch(list.Head());
    list.Touch(list.Head());  // hits 2, 0, 0
    std::unique_ptr<std::string> evicted;
    // On a full list, Add returns 1 and hands back the first entry with the fewest hits, which is
    // B ahead of C. D takes B's place, so the order becomes A, D, C.
    EXPECT_EQ(list.Add(std::make_unique<std::string>("D"), &evicted), 1);
    ASSERT_NE(evicted, nullptr);
    EXPECT_EQ(*evicted, "B");
    std::string order;
    for (auto p = list.Head(); p != list.End(); p = list.Next(p)) {
        std::int32_t hits = -1;
        list.GetHits(p, &hits);
        order += *list.ObjectAt(p) + std::to_string(hits);
    }
    EXPECT_EQ(order, "A2D0C0");
    EXPECT_EQ(list.Count(), 3);
}

TEST(CacheListTest, RemovingHandsTheObjectBackAndCapacityIsAtLeastOne) {
    CCacheList<int> list;
    // The default capacity is 50. Removing at End returns -1.
    EXPECT_EQ(list.GetCapacity(), 50);
    std::unique_ptr<int> out;
    EXPECT_EQ(list.RemoveAt(list.End(), &out), -1);
    list.Add(std::make_unique<int>(7), nullptr);
    EXPECT_EQ(list.RemoveAt(list.Head(), &out), 0);
    EXPECT_EQ(*out, 7);
    EXPECT_EQ(list.Count(), 0);
    for (std::int32_t bad : {0, -3}) {
        // Capacities below 1 are raised to 1.
        list.SetCapacity(bad);
        EXPECT_EQ(list.GetCapacity(), 1);
    }
    list.Add(std::make_unique<int>(1), nullptr);
    // With capacity 1, adding replaces the only entry and returns 1 rather than refusing.
    EXPECT_EQ(list.Add(std::make_unique<int>(2), nullptr), 1);  // replaced, never lost room
    EXPECT_EQ(*list.ObjectAt(list.Head()), 2);
}

// A 20-byte record: a 6-byte code at 5 and a 4-byte id at 11 (both
// compared), a 5-byte note at 15 (not compared).
constexpr std::int32_t kLength = 20;
constexpr CacheKeySegment kSegments[] = {
    {"Code", 4, 1, 5, 6},
    {"Id", 3, 1, 11, 4},
    {"Note", 4, 0, 15, 5},
};
// Each span is an offset and a length: the code alone, or the code followed by the id.
constexpr KeySpan kCodeIndex[] = {{5, 6}};
constexpr KeySpan kCodeIdIndex[] = {{5, 6}, {11, 4}};

// The image starts zero-filled. The code and note are copied without their terminators, and the id
// is the single byte at 11.
std::string Record(const char* code, std::uint8_t id, const char* note) {
    std::string image(kLength, '\0');
    image.replace(5, std::strlen(code), code);
    image[11] = static_cast<char>(id);
    image.replace(15, std::strlen(note), note);
    return image;
}
const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

class DataBaseCacheTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        platform::SetClock(&clock_);
    }
    void TearDown() override {
        platform::SetClock(nullptr);
        RegistryTempDirTest::TearDown();
    }
    // The written length includes the terminating NUL, and RegistryText returns that NUL as part
    // of the text.
    static void SetRegistryText(const std::string& name, const char* value, const char* text) {
        RegistryKey key;
        key.SetPath(MakeHostRegistryKey("Caches"));
        ASSERT_EQ(key.Open(name, 1, platform::HKEY_LOCAL_MACHINE), 1);
        ASSERT_EQ(key.SetValue(value, platform::REG_SZ, text,
                               static_cast<std::uint32_t>(std::strlen(text) + 1)),
                  1);
    }
    static std::string RegistryText(const std::string& name, const char* value) {
        std::uint32_t type = 0;
        std::vector<unsigned char> data;
        if (platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE,
                                    MakeHostRegistryKey("Caches") + "\\" + name, value, &type,
                                    &data) != platform::RegStatus::Ok ||
            type != platform::REG_SZ) {
            return "<none>";
        }
        return std::string(data.begin(), data.end());
    }

    platform::FakeClock clock_{0, 1000};
};

TEST_F(DataBaseCacheTest, EntriesStayFreshForExactlyTheRefreshInterval) {
    CDataBaseCache cache;
    cache.SetKeySegments(kSegments, 3, kLength);
    const std::string stored = Record("ABC", 1, "n");
    // After exactly 3600000 ms (one hour) the entry is still found and copied out. One more
    // millisecond makes the find miss and frees the entry. Two refresh minutes give 2*60000 =
    // 120000 ms.
    cache.PutImage(Bytes(stored), 384);
    std::string image(kLength, '\0');
    clock_.Advance(3600000);
    EXPECT_EQ(cache.FindByPosition(reinterpret_cast<unsigned char*>(image.data()), 384), 1);
    EXPECT_EQ(image, stored);
    clock_.Advance(1);
    EXPECT_EQ(cache.FindByPosition(reinterpret_cast<unsigned char*>(image.data()), 384), 0);
    EXPECT_EQ(cache.Count(), 0);  // the stale entry was freed
    cache.SetRefreshMinutes(2);
    EXPECT_EQ(cache.RefreshIntervalMs(), 120000);
}

TEST_F(DataBaseCacheTest, FindByKeyMatchesWholeRecordsOnTheIndexSegments) {
    CDataBaseCache cache;
    cache.SetKeySegments(kSegments, 3, kLength);
    cache.PutImage(Bytes(Record("ABC", 1, "first")), 384);
    cache.PutImage(Bytes(Record("XYZ", 2, "secnd")), 404);
    std::string search = Record("XYZ", 9, "");
    std::int32_t position = 0;
    // kCodeIndex compares only the code, so "XYZ" with id 9 matches the XYZ entry. The whole
    // stored record is copied over the search, and the position comes back as 404.
    EXPECT_EQ(
        cache.FindByKey(reinterpret_cast<unsigned char*>(search.data()), kCodeIndex, &position), 1);
    EXPECT_EQ(position, 404);
    EXPECT_EQ(search, Record("XYZ", 2, "secnd"));
    search = Record("XYZ", 9, "");
    // kCodeIdIndex also compares the id, and 9 does not equal 2, so the search misses.
    EXPECT_EQ(
        cache.FindByKey(reinterpret_cast<unsigned char*>(search.data()), kCodeIdIndex, &position),
        0);
    // Both entries are now one millisecond past the hour. The ABC search misses, and the count
    // drops from 2 to 1.
    clock_.Advance(3600001);
    search = Record("ABC", 1, "");
    EXPECT_EQ(
        cache.FindByKey(reinterpret_cast<unsigned char*>(search.data()), kCodeIndex, &position), 0);
    EXPECT_EQ(cache.Count(), 1);
}

TEST_F(DataBaseCacheTest, KeyOnlyEntriesHoldTheSegmentsAndMatchWhenAllIndexSegmentsAreCached) {
    CDataBaseCache cache;
    // Length 0 makes entries hold only the segments: 6 + 4 + 5 gives 15 bytes, the uncompared Note
    // included.
    cache.SetKeySegments(kSegments, 3, 0);
    EXPECT_FALSE(cache.WholeRecordEntries());
    EXPECT_EQ(cache.EntryLength(), 15);
    cache.PutRecord(Bytes(Record("ABC", 1, "note")), 384);
    std::string search = Record("ABC", 1, "");
    search[0] = 'k';  // bytes outside the segments are left alone
    std::int32_t position = 0;
    EXPECT_EQ(
        cache.FindByKey(reinterpret_cast<unsigned char*>(search.data()), kCodeIdIndex, &position),
        1);
    std::string expected = Record("ABC", 1, "note");
    expected[0] = 'k';
    EXPECT_EQ(search, expected);
    // The span {0,2} is not a cached segment, so the search misses even though the code matches.
    const KeySpan notCached[] = {{5, 6}, {0, 2}};
    EXPECT_EQ(
        cache.FindByKey(reinterpret_cast<unsigned char*>(search.data()), notCached, &position), 0);
    search = Record("ABC", 2, "");
    EXPECT_EQ(
        cache.FindByKey(reinterpret_cast<unsigned char*>(search.data()), kCodeIdIndex, &position),
        0);
}

TEST_F(DataBaseCacheTest, PutReplacesTheEntryOfTheSameRecord) {
    CDataBaseCache cache;
    cache.SetKeySegments(kSegments, 3, kLength);
    // Putting at the same position 384 replaces that entry and counts one hit.
    cache.PutRecord(Bytes(Record("ABC", 1, "v1")), 384);
    cache.PutRecord(Bytes(Record("QQQ", 7, "v2")), 384);  // same position
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.HitsOf(384), 1);
    // With position 0, the entry is matched on its compared code and id. It then has 2 hits and is
    // found at position 0.
    cache.PutRecord(Bytes(Record("QQQ", 7, "v3")), 0);  // no position: same compared keys
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.HitsOf(0), 2);
    cache.PutRecord(Bytes(Record("QQQ", 8, "v3")), 0);  // another id: a new entry
    EXPECT_EQ(cache.Count(), 2);
    // Both entries are now at position 0. Each DropPosition removes one of them, and the third
    // call finds none.
    EXPECT_EQ(cache.DropPosition(0), 1);
    EXPECT_EQ(cache.DropPosition(0), 1);
    EXPECT_EQ(cache.DropPosition(0), 0);
}

TEST_F(DataBaseCacheTest, AFullCacheFreesItsLeastHitEntry) {
    CDataBaseCache cache;
    cache.SetKeySegments(kSegments, 3, kLength);
    // At capacity 2, the second put of record 200 gives it a hit. C then evicts 100, which has no
    // hits. HitsOf returns -1 for an absent entry and 0 for a new one.
    cache.SetCapacity(2);
    cache.PutImage(Bytes(Record("A", 1, "")), 100);
    cache.PutImage(Bytes(Record("B", 2, "")), 200);
    cache.PutImage(Bytes(Record("B", 2, "")), 200);  // a hit for 200
    cache.PutImage(Bytes(Record("C", 3, "")), 300);
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.HitsOf(100), -1);
    EXPECT_EQ(cache.HitsOf(300), 0);
}

TEST_F(DataBaseCacheTest, UseCacheZeroMakesFindsMissAndPutsDoNothing) {
    SetRegistryText("Zip", "Cache Size", "40");
    SetRegistryText("Zip", "Use Cache", "0");
    CDataBaseCache cache;
    cache.SetKeySegments(kSegments, 3, kLength);
    // "Use Cache" set to 0 still loads successfully with capacity 40. The cache is not in use, so
    // puts store nothing and finds miss.
    EXPECT_EQ(cache.LoadSettings("Zip"), 1);
    EXPECT_EQ(cache.GetCapacity(), 40);
    EXPECT_FALSE(cache.IsInUse());
    cache.PutImage(Bytes(Record("A", 1, "")), 100);
    EXPECT_EQ(cache.Count(), 0);
    std::string image(kLength, '\0');
    EXPECT_EQ(cache.FindByPosition(reinterpret_cast<unsigned char*>(image.data()), 100), 0);
}

struct SettingsCase {
    const char* name;
    // loaded is what LoadSettings should return. savedSize and savedUse are what the registry
    // holds after the load.
    const char* size;      // null: value missing
    const char* useCache;  // null: value missing
    int loaded;
    const char* error;
    std::int32_t capacity;
    const char* savedSize;  // the registry after the load
    const char* savedUse;
};
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class CacheSettingsTest : public DataBaseCacheTest,
                          public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(CacheSettingsTest, SettingsAreReadAndWrittenBackOnFailure) {
    const SettingsCase& c = GetParam();
    if (c.size != nullptr) SetRegistryText("Rooms", "Cache Size", c.size);
    if (c.useCache != nullptr) SetRegistryText("Rooms", "Use Cache", c.useCache);
    {
        CDataBaseCache cache;
        EXPECT_EQ(cache.LoadSettings("Rooms"), c.loaded);
        EXPECT_EQ(cache.SettingsError(), c.error);
        EXPECT_EQ(cache.GetCapacity(), c.capacity);
        // Stored text is compared with its terminating NUL. Every Use Cache value here is one
        // character, which makes 2 bytes.
        EXPECT_EQ(RegistryText("Rooms", "Cache Size"),
                  std::string(c.savedSize, std::strlen(c.savedSize) + 1));
        EXPECT_EQ(RegistryText("Rooms", "Use Cache"), std::string(c.savedUse, 2));
        // The destructor writes this capacity of 7 back to the registry.
        cache.SetCapacity(7);
    }
    EXPECT_EQ(RegistryText("Rooms", "Cache Size"), std::string("7", 2));  // saved at destruction
}

// A missing key or value fails with its own message, and the defaults, or a size already read, are
// written back. Sizes 0 and -4 load, leaving capacity 1, while the registry keeps the text as
// stored.
INSTANTIATE_TEST_SUITE_P(
    Registry, CacheSettingsTest,
    ::testing::Values(
        SettingsCase{"NoKey", nullptr, nullptr, 0, "Unable to open registry key", 25, "25", "1"},
        SettingsCase{"NoSize", nullptr, "1", 0, "Unable to query cache size", 25, "25", "1"},
        SettingsCase{"NoUseCache", "30", nullptr, 0, "Unable to use cache field", 30, "30", "1"},
        SettingsCase{"Both", "30", "5", 1, "", 30, "30", "5"},
        SettingsCase{"ZeroSize", "0", "1", 1, "", 1, "0", "1"},
        SettingsCase{"NegativeSize", "-4", "1", 1, "", 1, "-4", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataBaseCacheTest, CachesJoinAndLeaveTheProcessWideList) {
    // Counts are taken relative to before, because other caches may already be on the list.
    const std::size_t before = DataBaseCaches().size();
    {
        CDataBaseCache a;
        CDataBaseCache b;
        // Each cache joins the end of the list when it is built and leaves when it is destroyed. A
        // new cache has capacity 25. With no registry name from LoadSettings, SaveSettings writes
        // nothing and returns 1.
        EXPECT_EQ(DataBaseCaches().size(), before + 2);
        EXPECT_EQ(DataBaseCaches().back(), &b);
        EXPECT_EQ(a.Description(), "Database Cache");
        EXPECT_EQ(a.GetCapacity(), 25);
        EXPECT_EQ(a.SaveSettings(), 1);  // no registry name: nothing to write
    }
    EXPECT_EQ(DataBaseCaches().size(), before);
}

}  // namespace
