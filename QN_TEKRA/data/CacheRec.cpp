/*
 * Routes a database record's reads and writes through a shared cache of record images. Reads go
 * through ReadImageAt, which serves whole-record entries from the cache by position and otherwise
 * reads the file and stores the image. Keyed finds on indexes without duplicates try the cache
 * first. WriteData, Update and Delete call DropPosition for the record's position before touching
 * the file, and WriteData and Update put the record back only after success. The cache is
 * configured once, by the first record that attaches and finds no key segments set.
 */
#include "QN_TEKRA/data/CacheRec.h"

#include <cstring>

namespace tekra {

CCacheRec::CCacheRec() = default;

CCacheRec::CCacheRec(DBFile& file) : DBRec(file) {}

CCacheRec::CCacheRec(DBFile& file, CDataBaseCache& cache, const CacheKeySegment* segments,
                     std::int32_t segmentCount, int wholeRecord, const char* description,
                     const std::string& registryName, std::int32_t capacity)
    : DBRec(file) {
    UseSharedCache(cache, segments, segmentCount, wholeRecord, description, registryName, capacity);
}

void CCacheRec::UseSharedCache(CDataBaseCache& cache, const CacheKeySegment* segments,
                               std::int32_t segmentCount, int wholeRecord, const char* description,
                               const std::string& registryName, std::int32_t capacity) {
    useCache_ = 1;
    cache_ = &cache;
    if (cache.HasKeySegments()) return;  // configured by the first record of the class
    // The third argument is the record length when whole records are cached, and 0 otherwise.
    cache.SetKeySegments(segments, segmentCount, wholeRecord != 0 ? RecordLength() : 0);
    cache.SetCapacity(capacity);
    // Settings are loaded only when key segments were given.
    if (segments != nullptr) cache.LoadSettings(registryName);
    if (description != nullptr) cache.SetDescription(description);
}

int CCacheRec::WriteData() {
    // The old image is dropped first, so a failed write leaves neither the old nor the new image
    // cached.
    if (UsingCache()) cache_->DropPosition(Position());
    // 0 means success here, unlike Update and Add, which report success as nonzero.
    const int error = DBRec::WriteData();
    // Put only what reached the file: a failed write leaves no entry.
    if (UsingCache() && error == 0) cache_->Put(*this);
    return error;
}

int CCacheRec::Update() {
    if (UsingCache()) cache_->DropPosition(Position());
    const int updated = DBRec::Update();
    if (UsingCache()) {
        if (updated != 0) {
            cache_->Put(*this);
        } else {
            cache_->DropPosition(Position());  // what the update's own read cached
        }
    }
    return updated;
}

int CCacheRec::Delete() {
    if (UsingCache()) cache_->DropPosition(Position());
    return DBRec::Delete();
}

int CCacheRec::Add() {
    // Nothing is dropped before adding; the new record is put only when Add reports nonzero.
    const int added = DBRec::Add();
    if (UsingCache() && added != 0) cache_->Put(*this);
    return added;
}

int CCacheRec::ReadAt(std::int32_t position) {
    SetPosition(position);
    return Reread();
}

int CCacheRec::Reread() {
    // A position at or below 0 reads nothing and returns LastError.
    if (Position() <= 0) return LastError();
    Image image(static_cast<std::size_t>(RecordLength()), 0);
    const int error = ReadImageAt(image.data(), Position());
    // Fields are unpacked only after a successful read, so a failure leaves them as they were.
    if (error == 0) Unpack(image.data());
    return error;
}

DBRec::Image CCacheRec::ReadBuffer() {
    Image image(static_cast<std::size_t>(RecordLength()), 0);
    // The read's result is not reported. With no position, the image stays all zeros.
    if (Position() > 0) ReadImageAt(image.data(), Position());
    return image;
}

int CCacheRec::ReadCurrent(unsigned char* buffer) {
    return ReadImageAt(buffer, Position());
}

int CCacheRec::ReadAtWithBusyFlag(std::int32_t position, std::int32_t* busyFlag) {
    // The flag is set before the read, so ReadAt runs with it in place.
    SetBusyFlag(busyFlag);
    return ReadAt(position);
}

int CCacheRec::ReadImageAt(unsigned char* buffer, std::int32_t position) {
    if (!UsingCache()) return ReadRawAt(position, buffer);
    // Only whole-record entries can fill the buffer by position; a hit returns 0 without touching
    // the file.
    if (cache_->WholeRecordEntries() && cache_->FindByPosition(buffer, position) == 1) return 0;
    const int error = ReadRawAt(position, buffer);
    // Successful file reads are stored for the next read at this position.
    if (error == 0) cache_->PutImage(buffer, position);
    return error;
}

std::int32_t CCacheRec::FindWithCache(const IndexDefinition& index, unsigned char* buffer,
                                      int mode) {
    // Indexes that allow duplicates bypass the cache, since a key there need not name a single
    // record.
    if (index.duplicates != 0 || !UsingCache()) {
        return FindFromBuffer(index, buffer, true, mode, nullptr, nullptr);
    }
    std::int32_t position = 0;
    // On a hit the buffer has been filled, so the fields and position come from the cached record.
    if (cache_->FindByKey(buffer, index, &position) == 1) {
        Unpack(buffer);
        SetPosition(position);
        return position;
    }
    const std::int32_t found = FindFromBuffer(index, buffer, true, mode, nullptr, nullptr);
    // A nonzero result is a found position, and the record is put for later finds.
    if (found != 0) cache_->Put(*this);
    return found;
}

}  // namespace tekra
