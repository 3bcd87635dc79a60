#pragma once
// `CDataBaseCache`: the shared cache of record images of one record class,
// in front of the storage engine. Entries expire after the refresh interval;
// the capacity and the in-use switch live in the registry.
//
// Entry (one heap block per cached record):
//
// | offset           | size         | meaning                                   |
// |------------------|--------------|-------------------------------------------|
// | 0                | entry length | whole-record entries: the packed record;  |
// |                  |              | key-only entries: the key segments side   |
// |                  |              | by side in table order                    |
// | entry length     | 4            | record position (0 = none)                |
// | entry length + 4 | 8            | time stored, milliseconds of the steady   |
// |                  |              | clock (64-bit: never wraps)               |
//
// Key-segment table entry (read-only, owned by the record class): name, field
// type code, compare flag (0: not compared when matching a record), offset
// of the segment in the record image, length.
//
// Freshness: an entry is fresh while stored time + refresh interval >= now.
// A find that lands on a stale entry removes and frees it, and misses.
//
// Registry: HKEY_LOCAL_MACHINE "Software\Brevant\Halvix\Caches\<name>",
// string values (with their NUL) "Cache Size" (decimal capacity) and
// "Use Cache" ("0": not used; anything else: used).
//
// The caches take no locks: they belong to the one thread that calls the
// library at a time.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "QN_TEKRA/data/CacheList.h"
#include "QN_TEKRA/data/DBFile.h"

namespace tekra {

class DBRec;

constexpr std::int32_t kDefaultDataBaseCacheCapacity = 25;
constexpr std::int64_t kDefaultCacheRefreshMs = 3600000;
constexpr const char kDefaultCacheDescription[] = "Database Cache";
constexpr const char kCachesRegistryKey[] = "Caches";
constexpr const char kCacheSizeValue[] = "Cache Size";
constexpr const char kUseCacheValue[] = "Use Cache";
constexpr std::uint32_t kCacheSettingTextLength = 1000;

// Texts of the settings failures.
constexpr const char kCacheKeyFailed[] = "Unable to open registry key";
constexpr const char kCacheSizeQueryFailed[] = "Unable to query cache size";
constexpr const char kUseCacheQueryFailed[] = "Unable to use cache field";
constexpr const char kCacheSizeSetFailed[] = "Unable to set the cache size";
constexpr const char kUseCacheSetFailed[] = "Unable to set use cache field";

struct CacheKeySegment {
    const char* name;
    std::int32_t fieldType;
    std::int32_t compare;  // 0: not compared when matching a record
    std::int32_t recordOffset;
    std::int32_t length;
};

// One segment of an index, as the finds compare it: where it lies in the
// record image and how long it is.
struct KeySpan {
    std::int32_t recordOffset;
    std::int32_t length;
};

struct CacheEntry {
    std::vector<unsigned char> data;
    std::int32_t position = 0;
    std::int64_t storedMs = 0;
};

class CDataBaseCache {
  public:
    // Capacity 25, enabled, refresh interval one hour, "Database Cache", no
    // key segments; joins the process-wide list of caches.
    CDataBaseCache();
    // Saves the settings, frees the entries and leaves the list.
    ~CDataBaseCache();
    CDataBaseCache(const CDataBaseCache&) = delete;
    CDataBaseCache& operator=(const CDataBaseCache&) = delete;

    // `recordLength` 0: key-only entries of the segments' total length;
    // otherwise whole-record entries of that length.
    void SetKeySegments(const CacheKeySegment* table, std::int32_t count,
                        std::int32_t recordLength);
    bool HasKeySegments() const { return segments_ != nullptr; }
    void SetCapacity(std::int32_t capacity) { entries_.SetCapacity(capacity); }
    std::int32_t GetCapacity() const { return entries_.GetCapacity(); }
    void SetDescription(const std::string& text) { description_ = text; }
    const std::string& Description() const { return description_; }
    void SetRefreshMinutes(std::int32_t minutes) { refreshMs_ = std::int64_t{minutes} * 60000; }
    std::int64_t RefreshIntervalMs() const { return refreshMs_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool WholeRecordEntries() const { return wholeRecord_; }
    std::int32_t EntryLength() const { return entryLength_; }
    std::int32_t Count() const { return entries_.Count(); }

    // In use: enabled, not switched off in the registry, and caches on for
    // the process.
    bool IsInUse() const;

    // Remembers `name` and reads the settings of its key. 1 when both values
    // were read; 0 when the key or a value could not be read (the failure's
    // text in `SettingsError`), after writing the current values back.
    int LoadSettings(const std::string& name);
    // Writes "Cache Size" and "Use Cache" (creating the key) when the cache
    // has a registry name. 1 when written, or when there is no name; 0 on a
    // failure (its text in `SettingsError`).
    int SaveSettings();
    const std::string& RegistryName() const { return registryName_; }
    const std::string& SettingsError() const { return settingsError_; }

    // 1 with the entry copied into `image` when a fresh entry has the
    // position; 0 otherwise. `image` holds a whole record.
    int FindByPosition(unsigned char* image, std::int32_t position);
    // 1 with the entry copied into `image` and its position in `*position`
    // when a fresh entry matches every segment of the index (`index`)
    // between `image` and the entry; 0 otherwise.
    int FindByKey(unsigned char* image, std::span<const KeySpan> index, std::int32_t* position);
    // The same over the segments of an index definition.
    int FindByKey(unsigned char* image, const IndexDefinition& index, std::int32_t* position);
    // Stores a record's packed image and position: over the entry that
    // matches the record (same position when it has one, else equal compared
    // key segments), raising its hits; else, when in use, as a new entry.
    void PutRecord(const unsigned char* image, std::int32_t position);
    // `PutRecord` of a record's packed fields and position.
    void Put(DBRec& record);
    // The same for a raw image read at `position`, matched by position only.
    void PutImage(const unsigned char* image, std::int32_t position);
    // 1 when an entry of the position was removed and freed.
    int DropPosition(std::int32_t position);
    // Removes and frees every entry.
    void Clear() { entries_.RemoveAll(); }

    // Hit count of the entry of a position; -1 when there is none.
    std::int32_t HitsOf(std::int32_t position);

  private:
    using List = CCacheList<CacheEntry>;

    bool IsFresh(const CacheEntry& entry) const;
    // The entry's data from a record image / back into a record image.
    void CopyFromImage(const unsigned char* image, std::vector<unsigned char>& data) const;
    void CopyToImage(const CacheEntry& entry, unsigned char* image) const;
    bool MatchesRecord(const CacheEntry& entry, const unsigned char* image,
                       std::int32_t position) const;
    bool MatchesKey(const CacheEntry& entry, const unsigned char* image,
                    std::span<const KeySpan> index) const;
    // Overwrites `at` or adds a new entry (when in use).
    void Store(List::Position at, const unsigned char* image, std::int32_t position);
    // Entry offset of segment `i` (key-only entries pack the segments).
    std::int32_t EntryOffsetOf(std::int32_t i) const;
    int FailSettings(const char* text);

    List entries_{kDefaultDataBaseCacheCapacity};
    const CacheKeySegment* segments_ = nullptr;
    std::int32_t segmentCount_ = 0;
    std::vector<std::int32_t> packedOffsets_;  // key-only entries: where each segment lies
    std::int32_t entryLength_ = 0;
    bool wholeRecord_ = false;
    bool enabled_ = true;
    std::int64_t refreshMs_ = kDefaultCacheRefreshMs;
    std::string description_ = kDefaultCacheDescription;
    std::string registryName_;
    bool notUsed_ = false;
    std::string settingsError_;
};

// Every live cache, in creation order.
const std::vector<CDataBaseCache*>& DataBaseCaches();
// The process-wide switch of all caches (on).
bool DataBaseCachesOn();

}  // namespace tekra
