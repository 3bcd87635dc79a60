/*
 * Keeps recently used record images of one record class in a capacity-limited list and exchanges
 * its settings with the registry. Each cache adds itself to a process-wide vector when built and
 * leaves it when destroyed. SetKeySegments fixes the entry layout (whole record, or packed key
 * segments), and the copy and match helpers read that layout. Entries already stored keep the
 * layout they were copied with. Puts look for an existing entry by position or key and let Store
 * overwrite it or add one. Finds walk the list from its head, and a stale first match is removed
 * and reported as a miss.
 */
#include "QN_TEKRA/data/DataBaseCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "QN_TEKRA/data/DBRec.h"
#include "QN_TEKRA/data/Registry.h"
#include "platform/os/clock.h"

namespace tekra {

namespace {

// A function-local static is built on first use, so the vector exists before the first cache
// constructor runs, whatever the order of static initialisation.
std::vector<CDataBaseCache*>& CacheRegistry() {
    static std::vector<CDataBaseCache*> caches;
    return caches;
}

// Returns false instead of reading past the entry when the range falls outside it. For example, at
// 10 and length 8 on 16 bytes of data gives 18 > 16, so the result is false.
bool SameBytes(const unsigned char* a, const std::vector<unsigned char>& data, std::int32_t at,
               std::int32_t length) {
    if (at < 0 || length < 0 || static_cast<std::size_t>(at) + length > data.size()) return false;
    return std::memcmp(a, data.data() + at, static_cast<std::size_t>(length)) == 0;
}

// The decimal value of a stored text (up to its NUL); 0 when it has none.
std::int32_t DecimalValue(const std::vector<char>& text) {
    // atol skips leading whitespace and stops at the first character that is not part of the
    // number, so "25 entries" gives 25.
    return static_cast<std::int32_t>(std::atol(text.data()));
}

}  // namespace

const std::vector<CDataBaseCache*>& DataBaseCaches() {
    return CacheRegistry();
}

// Always true, so IsInUse depends only on enabled_ and notUsed_.
bool DataBaseCachesOn() {
    return true;
}

CDataBaseCache::CDataBaseCache() {
    // The cache's address is kept in the registry, which is why copying is deleted.
    CacheRegistry().push_back(this);
}

CDataBaseCache::~CDataBaseCache() {
    // The settings are written back while the cache is still listed. With no registry name this
    // does nothing, and its result is ignored.
    SaveSettings();
    Clear();
    auto& caches = CacheRegistry();
    // Erase-remove drops every occurrence of this pointer.
    caches.erase(std::remove(caches.begin(), caches.end(), this), caches.end());
}

// Only the table pointer is kept, so the table must outlive the cache. A null table or a negative
// count gives no segments.
void CDataBaseCache::SetKeySegments(const CacheKeySegment* table, std::int32_t count,
                                    std::int32_t recordLength) {
    segments_ = table;
    segmentCount_ = table != nullptr ? std::max(count, 0) : 0;
    wholeRecord_ = recordLength != 0;
    if (wholeRecord_) {
        // Whole-record entries index segments by their record offsets, so packedOffsets_ is left
        // as it was and never read.
        entryLength_ = recordLength;
        return;
    }
    entryLength_ = 0;
    packedOffsets_.clear();
    // Running sum of the segment lengths. For lengths 4, 2 and 8, the offsets are 0, 4 and 6, and
    // the entry length is 14.
    for (std::int32_t i = 0; i < segmentCount_; ++i) {
        packedOffsets_.push_back(entryLength_);
        entryLength_ += segments_[i].length;
    }
}

bool CDataBaseCache::IsInUse() const {
    return enabled_ && !notUsed_ && DataBaseCachesOn();
}

bool CDataBaseCache::IsFresh(const CacheEntry& entry) const {
    // With the one-hour default, an entry stored at 1000 ms is fresh up to and including 3601000
    // ms. A negative refresh interval makes every entry stale at once.
    return entry.storedMs + refreshMs_ >= platform::ActiveClock().SteadyMs();
}

std::int32_t CDataBaseCache::EntryOffsetOf(std::int32_t i) const {
    // i must be below segmentCount_.
    return wholeRecord_ ? segments_[i].recordOffset : packedOffsets_[i];
}

void CDataBaseCache::CopyFromImage(const unsigned char* image,
                                   std::vector<unsigned char>& data) const {
    // The entry is zero-filled to the entry length (0 if negative). A whole-record copy reads that
    // many bytes from image, which is why Put checks the image size first.
    data.assign(static_cast<std::size_t>(std::max(entryLength_, 0)), 0);
    if (wholeRecord_) {
        std::memcpy(data.data(), image, data.size());
        return;
    }
    for (std::int32_t i = 0, at = 0; i < segmentCount_; at += segments_[i].length, ++i) {
        std::memcpy(data.data() + at, image + segments_[i].recordOffset,
                    static_cast<std::size_t>(segments_[i].length));
    }
}

void CDataBaseCache::CopyToImage(const CacheEntry& entry, unsigned char* image) const {
    if (wholeRecord_) {
        // Copies the bytes the entry was stored with, not the current entry length.
        std::memcpy(image, entry.data.data(), entry.data.size());
        return;
    }
    for (std::int32_t i = 0, at = 0; i < segmentCount_; at += segments_[i].length, ++i) {
        std::memcpy(image + segments_[i].recordOffset, entry.data.data() + at,
                    static_cast<std::size_t>(segments_[i].length));
    }
}

bool CDataBaseCache::MatchesRecord(const CacheEntry& entry, const unsigned char* image,
                                   std::int32_t position) const {
    // Position 0 means none, so it never matches by position. An equal nonzero position matches
    // without comparing any key.
    if (position != 0 && position == entry.position) return true;
    // Without a compared segment nothing identifies the record: no match
    // (rather than every entry matching).
    int compared = 0;
    // Every segment with a nonzero compare flag must be equal; one difference rejects the entry.
    for (std::int32_t i = 0; i < segmentCount_; ++i) {
        const CacheKeySegment& segment = segments_[i];
        if (segment.compare == 0) continue;
        if (!SameBytes(image + segment.recordOffset, entry.data, EntryOffsetOf(i),
                       segment.length)) {
            return false;
        }
        ++compared;
    }
    return compared > 0;
}

bool CDataBaseCache::MatchesKey(const CacheEntry& entry, const unsigned char* image,
                                std::span<const KeySpan> index) const {
    // An empty index never matches.
    if (index.empty()) return false;
    if (wholeRecord_) {
        // A whole-record entry is laid out like the image, so each span is compared at the same
        // offset on both sides. A span out of the entry's range fails through SameBytes.
        return std::all_of(index.begin(), index.end(), [&](const KeySpan& s) {
            return SameBytes(image + s.recordOffset, entry.data, s.recordOffset, s.length);
        });
    }
    // Counts the table segments whose record offset appears in the index and whose bytes are
    // equal. The segment's own length is used, not the span's. An index span with no table segment
    // at its offset can never be counted. For example, two spans where one segment differs give 1
    // ≠ 2, so there is no match.
    std::size_t matched = 0;
    for (std::int32_t i = 0; i < segmentCount_; ++i) {
        const CacheKeySegment& segment = segments_[i];
        const bool inIndex = std::any_of(index.begin(), index.end(), [&](const KeySpan& s) {
            return s.recordOffset == segment.recordOffset;
        });
        if (inIndex &&
            SameBytes(image + segment.recordOffset, entry.data, EntryOffsetOf(i), segment.length)) {
            ++matched;
        }
    }
    return matched == index.size();
}

// The position is compared as given, so a search for 0 lands on an entry stored without a
// position.
int CDataBaseCache::FindByPosition(unsigned char* image, std::int32_t position) {
    if (!IsInUse()) return 0;
    for (List::Position p = entries_.Head(); p != entries_.End(); p = List::Next(p)) {
        const CacheEntry& entry = *entries_.ObjectAt(p);
        if (entry.position != position) continue;
        if (!IsFresh(entry)) {
            // Returns at once, so the loop never advances from the removed position.
            entries_.RemoveAt(p, nullptr);
            return 0;
        }
        CopyToImage(entry, image);
        return 1;
    }
    return 0;
}

// Only the first matching entry is considered. If it is stale, the find misses even when a later
// matching entry is fresh.
int CDataBaseCache::FindByKey(unsigned char* image, std::span<const KeySpan> index,
                              std::int32_t* position) {
    if (!IsInUse()) return 0;
    for (List::Position p = entries_.Head(); p != entries_.End(); p = List::Next(p)) {
        const CacheEntry& entry = *entries_.ObjectAt(p);
        if (!MatchesKey(entry, image, index)) continue;
        if (!IsFresh(entry)) {
            entries_.RemoveAt(p, nullptr);
            return 0;
        }
        CopyToImage(entry, image);
        if (position != nullptr) *position = entry.position;
        return 1;
    }
    return 0;
}

int CDataBaseCache::FindByKey(unsigned char* image, const IndexDefinition& index,
                              std::int32_t* position) {
    KeySpan spans[kMaxSegments];
    // Segments past kMaxSegments are not compared.
    const std::size_t count = std::min<std::size_t>(index.segmentCount, kMaxSegments);
    for (std::size_t i = 0; i < count; ++i) {
        spans[i] = KeySpan{index.segments[i].recordOffset, index.segments[i].length};
    }
    return FindByKey(image, std::span<const KeySpan>(spans, count), position);
}

void CDataBaseCache::Store(List::Position at, const unsigned char* image, std::int32_t position) {
    // An existing entry is overwritten even when the cache is not in use. Its stored time is
    // reset, so its freshness starts again.
    if (at != entries_.End()) {
        CacheEntry& entry = *entries_.ObjectAt(at);
        CopyFromImage(image, entry.data);
        entry.position = position;
        entry.storedMs = platform::ActiveClock().SteadyMs();
        entries_.Touch(at);
        return;
    }
    // New entries are added only while in use.
    if (!IsInUse()) return;
    auto entry = std::make_unique<CacheEntry>();
    CopyFromImage(image, entry->data);
    entry->position = position;
    entry->storedMs = platform::ActiveClock().SteadyMs();
    entries_.Add(std::move(entry), nullptr);  // an evicted entry is freed
}

void CDataBaseCache::PutRecord(const unsigned char* image, std::int32_t position) {
    List::Position at = entries_.Head();
    // The first entry that MatchesRecord accepts is overwritten; if none does, at ends at End and
    // a new entry is added.
    while (at != entries_.End() && !MatchesRecord(*entries_.ObjectAt(at), image, position)) {
        at = List::Next(at);
    }
    Store(at, image, position);
}

void CDataBaseCache::Put(DBRec& record) {
    const DBRec::Image image = record.GetPackedBuffer();
    // A whole-record image shorter than the entry length is not cached, since CopyFromImage would
    // read past it. Key-only images are not size-checked.
    if (static_cast<std::int32_t>(image.size()) < entryLength_ && wholeRecord_) return;
    PutRecord(image.data(), record.Position());
}

void CDataBaseCache::PutImage(const unsigned char* image, std::int32_t position) {
    List::Position at = entries_.Head();
    // Position 0 is compared like any other, so an image at 0 overwrites the first entry stored
    // without a position.
    while (at != entries_.End() && entries_.ObjectAt(at)->position != position) {
        at = List::Next(at);
    }
    Store(at, image, position);
}

int CDataBaseCache::DropPosition(std::int32_t position) {
    // Only the first entry of the position is removed.
    for (List::Position p = entries_.Head(); p != entries_.End(); p = List::Next(p)) {
        if (entries_.ObjectAt(p)->position == position) {
            entries_.RemoveAt(p, nullptr);
            return 1;
        }
    }
    return 0;
}

std::int32_t CDataBaseCache::HitsOf(std::int32_t position) {
    for (List::Position p = entries_.Head(); p != entries_.End(); p = List::Next(p)) {
        std::int32_t hits = 0;
        // If GetHits fails for a matching entry, the search goes on to later entries.
        if (entries_.ObjectAt(p)->position == position && entries_.GetHits(p, &hits)) return hits;
    }
    return -1;
}

// Returns 0, so callers can return its result directly.
int CDataBaseCache::FailSettings(const char* text) {
    settingsError_ = text;
    return 0;
}

int CDataBaseCache::LoadSettings(const std::string& name) {
    registryName_ = name;
    settingsError_.clear();
    int loaded = 0;
    {
        RegistryKey key;
        key.SetPath(MakeHostRegistryKey(kCachesRegistryKey));
        // The buffer is one byte longer than the size offered and zero-filled, so the text stays
        // NUL-terminated even when a value fills all 1000 bytes.
        std::vector<char> text(kCacheSettingTextLength + 1, '\0');
        std::uint32_t size = kCacheSettingTextLength;
        if (key.Open(name, 0, platform::HKEY_LOCAL_MACHINE) == 0) {
            FailSettings(kCacheKeyFailed);
        } else if (key.QueryValue(kCacheSizeValue, text.data(), &size) == 0) {
            FailSettings(kCacheSizeQueryFailed);
        } else {
            SetCapacity(DecimalValue(text));  // at least 1
            // size is passed by pointer, so it is reset to the full length before the second
            // query.
            std::fill(text.begin(), text.end(), '\0');
            size = kCacheSettingTextLength;
            if (key.QueryValue(kUseCacheValue, text.data(), &size) == 0) {
                FailSettings(kUseCacheQueryFailed);
            } else {
                // atol gives 0 for "0" and for text that does not start with a number, such as
                // "abc"; either means not used.
                notUsed_ = DecimalValue(text) == 0;
                loaded = 1;
            }
        }
    }  // the key is closed before the values are written back
    // On failure the current values are written back. SaveSettings clears settingsError_, so the
    // load failure's text is restored unless the save failed too, in which case the save's text is
    // kept.
    if (loaded == 0) {
        const std::string failure = settingsError_;
        SaveSettings();
        if (settingsError_.empty()) settingsError_ = failure;
    }
    return loaded;
}

int CDataBaseCache::SaveSettings() {
    // With no name, the call succeeds and settingsError_ is left untouched.
    if (registryName_.empty()) return 1;
    settingsError_.clear();
    RegistryKey key;
    key.SetPath(MakeHostRegistryKey(kCachesRegistryKey));
    if (key.Open(registryName_, 1, platform::HKEY_LOCAL_MACHINE) == 0) {
        return FailSettings(kCacheKeyFailed);
    }
    // Written as decimal text with its NUL, hence size + 1 bytes.
    const std::string size = std::to_string(GetCapacity());
    if (key.SetValue(kCacheSizeValue, platform::REG_SZ, size.c_str(),
                     static_cast<std::uint32_t>(size.size() + 1)) == 0) {
        return FailSettings(kCacheSizeSetFailed);
    }
    // IsInUse includes enabled_, so a disabled cache writes "0", and a later LoadSettings then
    // sets notUsed_.
    const char* use = IsInUse() ? "1" : "0";
    // Two bytes: the digit and its NUL.
    if (key.SetValue(kUseCacheValue, platform::REG_SZ, use, 2) == 0) {
        return FailSettings(kUseCacheSetFailed);
    }
    return 1;
}

}  // namespace tekra
