#pragma once
// `CCacheRec`: a record that reads through its class's `CDataBaseCache` and
// keeps it current on every write.
//
// Reads by position are served from a fresh whole-record entry; a miss reads
// the stored record and caches it. Keyed finds on indexes without duplicate
// keys try the cache first (`FindWithCache`). Writes, each only while the
// record's use-cache flag is on:
//
// | operation   | order                                                        |
// |-------------|--------------------------------------------------------------|
// | `Update`    | drop the entry of the position; `DBRec::Update`; on success  |
// |             | put the record, on failure leave no entry                    |
// | `WriteData` | drop the entry of the position; `DBRec::WriteData`; put the  |
// |             | record only when the write succeeded                         |
// | `Delete`    | drop the entry of the position; `DBRec::Delete`              |
// | `Add`       | `DBRec::Add`; on success put the record                      |
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/DataBaseCache.h"

namespace tekra {

class CCacheRec : public DBRec {
  public:
    // No file and no cache (the record class binds its file later).
    CCacheRec();
    // On `file`, no cache.
    explicit CCacheRec(DBFile& file);
    // On `file` with `cache`, which the first such record configures while
    // the cache has no key segments: the segments (whole-record entries of
    // the record length when `wholeRecord` is non-zero, else key-only), the
    // capacity, then with a table the registry settings of `registryName`,
    // then the description when one is given.
    CCacheRec(DBFile& file, CDataBaseCache& cache, const CacheKeySegment* segments,
              std::int32_t segmentCount, int wholeRecord, const char* description,
              const std::string& registryName, std::int32_t capacity);

    // ---- operations of the record base ---------------------------------------

    int WriteData() override;
    int IsCached() const override { return 1; }
    int Update() override;
    int Delete() override;
    int Add() override;
    // Makes `position` current, then `Reread`.
    int ReadAt(std::int32_t position) override;
    // With a position above 0: the image by `ReadBuffer`, unpacked when it
    // was read. The read's error (0 when read or served from the cache).
    int Reread() override;
    // A record-length image, filled by `ReadImageAt` when the position is
    // above 0.
    Image ReadBuffer() override;

    // ---- its own operations ------------------------------------------------------

    // `ReadImageAt` of the current position.
    virtual int ReadCurrent(unsigned char* buffer);
    // Sets the busy flag, then `ReadAt`.
    virtual int ReadAtWithBusyFlag(std::int32_t position, std::int32_t* busyFlag);
    // The record at `position` into `buffer` (record length): from a fresh
    // whole-record entry, else read from the file and, when read, cached.
    // 0 when read; the read's error otherwise.
    virtual int ReadImageAt(unsigned char* buffer, std::int32_t position);

    // Switches the cache on (non-zero) or off for this record object.
    void SetUseCache(std::int32_t flag) { useCache_ = flag; }
    // The keyed find with the cache in front: on indexes that allow
    // duplicate keys, or with the cache off, the record base's find (without
    // a lock). Otherwise a fresh entry matching every segment of the index is
    // unpacked into the fields; a miss finds through the record base and
    // caches what it found. The record's position, 0 when none.
    std::int32_t FindWithCache(const IndexDefinition& index, unsigned char* buffer, int mode);
    CDataBaseCache* Cache() const { return cache_; }
    // Switches this record to the shared `cache`, configured as the cached
    // constructor does (only while it has no key segments).
    void UseSharedCache(CDataBaseCache& cache, const CacheKeySegment* segments,
                        std::int32_t segmentCount, int wholeRecord, const char* description,
                        const std::string& registryName, std::int32_t capacity);
    // Takes `other`'s use-cache flag and cache.
    void CopyCacheUse(const CCacheRec& other) {
        useCache_ = other.useCache_;
        cache_ = other.cache_;
    }

  private:
    bool UsingCache() const { return useCache_ != 0 && cache_ != nullptr; }

    std::int32_t useCache_ = 0;
    CDataBaseCache* cache_ = nullptr;
};

}  // namespace tekra
