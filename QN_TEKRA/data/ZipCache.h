#pragma once
// The zip-code cache: a `CCacheList` of capacity 50 whose objects are zip
// records, consulted when a zip code is entered. Zip codes are compared as
// texts without their trailing white space, on both sides.
//
// The cache is written over the zip record class `Zip`, which offers:
//   std::string ZipCodeText() const;      its `ZipCode` text
//   std::int32_t RecordPosition() const;  its record position (0 = none)
//   void CopyRecord(Zip& other);          takes every field of `other`
//   int ReadByZipCode(const std::string& code);
//                                         reads the record of `code` through
//                                         the zip file's first index; 1 when
//                                         found
// and is default-constructible. The library's one zip cache is
// `ZipCacheOf<ZIP>`.
#include <cstdint>
#include <memory>
#include <string>

#include "QN_TEKRA/data/CacheList.h"
#include "QN_TEKRA/data/String.h"

namespace tekra {

constexpr std::int32_t kZipCacheCapacity = 50;

// The zip code as the cache compares it: trailing white space dropped.
inline std::string ZipCodeKey(const std::string& code) {
    String text(code.c_str());
    text.TrimRight();
    return text.ToStd();
}

// A zip code of six or more characters with a '-' after its fifth
// character (unless one is there already); shorter texts as they are.
inline std::string FormatZipPlus4Text(const std::string& code) {
    if (code.size() < 6 || code[5] == '-') return code;
    return code.substr(0, 5) + "-" + code.substr(5);
}

template <class Zip>
class ZipCacheOf {
  public:
    using List = CCacheList<Zip>;

    ZipCacheOf() : entries_(kZipCacheCapacity) {}
    ~ZipCacheOf() { Clear(); }
    ZipCacheOf(const ZipCacheOf&) = delete;
    ZipCacheOf& operator=(const ZipCacheOf&) = delete;

    // 1 when a record of the same zip code is cached: it is copied into
    // `zip` and its hit count raised; 0 otherwise.
    int Lookup(Zip& zip) {
        typename List::Position at = Find(zip.ZipCodeText());
        if (at == entries_.End()) return 0;
        zip.CopyRecord(*entries_.ObjectAt(at));
        entries_.Touch(at);
        return 1;
    }

    // 1 when the record is cached afterwards: a record of the same zip code
    // only gets a hit; otherwise a copy is added (a full cache replaces its
    // least-hit entry and frees the old record). 0 when the record has no
    // record position (it is not stored).
    int Add(Zip& zip) {
        if (zip.RecordPosition() == 0) return 0;
        typename List::Position at = Find(zip.ZipCodeText());
        if (at != entries_.End()) {
            entries_.Touch(at);
            return 1;
        }
        auto copy = std::make_unique<Zip>();
        copy->CopyRecord(zip);
        entries_.Add(std::move(copy), nullptr);
        return 1;
    }

    // After `zip` was written: an entry of the same zip code takes the
    // record as the file now holds it (read again by its key). Always 1.
    int RefreshEntry(Zip& zip) {
        typename List::Position at = Find(zip.ZipCodeText());
        if (at == entries_.End()) return 1;
        Zip stored;
        if (stored.ReadByZipCode(zip.ZipCodeText()) == 1) {
            entries_.ObjectAt(at)->CopyRecord(stored);
        } else {
            entries_.RemoveAt(at, nullptr);  // no longer in the file
        }
        return 1;
    }

    // Frees every cached record.
    void Clear() { entries_.RemoveAll(); }
    std::int32_t Count() const { return entries_.Count(); }
    List& Entries() { return entries_; }

  private:
    typename List::Position Find(const std::string& code) {
        const std::string key = ZipCodeKey(code);
        for (auto p = entries_.Head(); p != entries_.End(); p = List::Next(p)) {
            if (ZipCodeKey(entries_.ObjectAt(p)->ZipCodeText()) == key) return p;
        }
        return entries_.End();
    }

    List entries_;
};

}  // namespace tekra
