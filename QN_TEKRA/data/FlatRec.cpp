/*
 * Implements a flat record bound to its own positioned handle, read and written at a byte offset
 * rather than by record number. `Open` stores the field table, creates a missing file holding the
 * packed default record, opens it and reads the first record. Each read goes through
 * `ReadImageAt`, which sorts the outcome into `ImageRead`. `ReadBuffer` keeps that outcome in
 * `lastRead_`, which `Reread` and `Write` then check. `Write` reads, packs over the image and
 * writes back, so bytes no field covers survive.
 */
#include "QN_TEKRA/data/FlatRec.h"

#include <algorithm>

#include "QN_TEKRA/data/FileReports.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tekra {

namespace {

constexpr unsigned kOpenMode = kModeUntranslated;
constexpr unsigned kReadWrite = 3;

// True when the field is stored and lies inside the image.
bool Stored(const FlatFieldDefinition& field, std::int32_t recordLength) {
    // The sum is taken in 64 bits so a large offset plus width cannot overflow. For example,
    // offset 10 with width 4 fits a length of 14 but not 13.
    return field.width > 0 && field.recordOffset >= 0 &&
           static_cast<std::int64_t>(field.recordOffset) + field.width <= recordLength;
}

}  // namespace

FlatRec::~FlatRec() {
    file_.Close();
}

DBVar* FlatRec::GetFieldVar(std::int32_t index) {
    if (index < 0 || index >= fieldCount_ || fields_[index].member == nullptr) return nullptr;
    return fields_[index].member(*this);
}

void FlatRec::Unpack(unsigned char* image) {
    for (std::int32_t i = 0; i < fieldCount_; ++i) {
        const FlatFieldDefinition& field = fields_[i];
        if (!Stored(field, recordLength_)) continue;
        if (DBVar* var = GetFieldVar(i)) var->FromRecord(image + field.recordOffset, field.width);
    }
}

void FlatRec::Pack(unsigned char* image) {
    for (std::int32_t i = 0; i < fieldCount_; ++i) {
        const FlatFieldDefinition& field = fields_[i];
        if (!Stored(field, recordLength_)) continue;
        if (DBVar* var = GetFieldVar(i)) var->ToRecord(image + field.recordOffset, field.width);
    }
}

ImageRead FlatRec::ReadImageAt(std::int64_t offset, Image& image) {
    image.assign(static_cast<std::size_t>(std::max(recordLength_, 0)), 0);
    // A record length of 0 or less leaves an empty image, which is reported as nothing stored.
    if (offset < 0 || image.empty()) return ImageRead::NothingStored;
    const std::uint32_t got =
        file_.ReadAt(offset, image.data(), static_cast<std::uint32_t>(image.size()));
    if (got == image.size()) return ImageRead::Complete;
    if (got > 0) {
        std::fill(image.begin() + got, image.end(), 0);
        return ImageRead::Short;
    }
    // Nothing arrived: the end of the file, or a refusal already reported.
    const std::int64_t size = file_.IsOpen() ? file_.File().Size() : -1;
    return size >= 0 && size <= offset ? ImageRead::NothingStored : ImageRead::Failed;
}

FlatRec::Image FlatRec::ReadBuffer() {
    Image image;
    lastRead_ = ReadImageAt(currentOffset_, image);
    return image;
}

// Zeros with the members packed in: this is both the default content of a new file and the image
// `CopyFrom` takes.
FlatRec::Image FlatRec::GetPackedBuffer() {
    Image image(static_cast<std::size_t>(std::max(recordLength_, 0)), 0);
    Pack(image.data());
    return image;
}

int FlatRec::Write() {
    if (currentOffset_ < 0 || recordLength_ <= 0) return 0;
    Image image = ReadBuffer();
    // NothingStored is allowed, so writing at or past the end uses a zero image.
    if (lastRead_ == ImageRead::Short || lastRead_ == ImageRead::Failed) return 0;
    Pack(image.data());
    return file_.WriteAt(currentOffset_, image.data(), static_cast<std::uint32_t>(image.size())) ==
                   image.size()
               ? 1
               : 0;
}

int FlatRec::ReadAt(std::int64_t offset) {
    // The offset is kept even when the read fails, so a later `Write` still goes there.
    currentOffset_ = offset;
    return Reread();
}

int FlatRec::Reread() {
    Image image = ReadBuffer();
    // An image is empty only for a record length of 0 or less. Otherwise members are unpacked even
    // after a missing or short read, and take zeros where nothing arrived.
    if (image.empty()) return 0;
    Unpack(image.data());
    return currentOffset_ >= 0 && lastRead_ == ImageRead::Complete ? 1 : 0;
}

int FlatRec::OpenWithSpare(const std::string& path, const FlatFieldDefinition* fields,
                           std::int32_t fieldCount, std::int32_t recordLength, unsigned share,
                           int retry, int /*spare*/) {
    return Open(path, fields, fieldCount, recordLength, share, retry);
}

int FlatRec::Open(const std::string& path, const FlatFieldDefinition* fields,
                  std::int32_t fieldCount, std::int32_t recordLength, unsigned share, int retry) {
    fields_ = fields;
    // A null table or a negative count leaves no fields, so `GetFieldVar` returns null for every
    // index.
    fieldCount_ = fields != nullptr ? std::max(fieldCount, 0) : 0;
    recordLength_ = recordLength;
    Reset();
    if (recordLength_ <= 0) return 0;
    if (!platform::FileExists(path) && !CreateWithDefaults(path, retry)) return 0;
    if (file_.Open(path, kOpenMode, kReadWrite, share, retry) == 0) return 0;
    return ReadFirst();
}

// The default record goes at `RecordOffset(0)` in a file opened exclusively and unpublished, and
// `Publish` only makes it visible once it is written. A negative offset fails before anything is
// made.
bool FlatRec::CreateWithDefaults(const std::string& path, int retry) {
    const Image image = GetPackedBuffer();
    const std::int64_t offset = RecordOffset(0);
    platform::File made;
    platform::FileStatus status =
        offset < 0 ? platform::FileStatus::Failed
                   : made.OpenUnpublished(platform::AbsolutePath(path), platform::Access::ReadWrite,
                                          platform::ShareMode::Exclusive());
    if (status == platform::FileStatus::Ok)
        status = made.WriteAt(static_cast<std::uint64_t>(offset), image.data(), image.size());
    if (status == platform::FileStatus::Ok) status = made.Publish();
    const int error = made.SystemError();
    if (made.Close() != 0 && status == platform::FileStatus::Ok) {
        // Published but perhaps not whole.
        platform::RemoveFile(path);
        status = platform::FileStatus::Failed;
    }
    // Made meanwhile by another workstation: theirs is the record.
    if (status == platform::FileStatus::Ok || status == platform::FileStatus::Exists) return true;
    // A failure is reported only when the retry flag is set; otherwise it just returns false.
    if (retry != 0) ActiveFileReports().FileError(error, path, platform::SystemErrorText(error));
    return false;
}

int FlatRec::Close() {
    return file_.Close();
}

int FlatRec::ReadFirst() {
    return ReadAt(RecordOffset(0));
}

void FlatRec::CopyFrom(FlatRec& other) {
    Image image = other.GetPackedBuffer();
    // Copies only when the other image has exactly this record's length. The fields are matched by
    // their offsets in the image, not by field id.
    if (image.size() == static_cast<std::size_t>(std::max(recordLength_, 0)) && !image.empty()) {
        Unpack(image.data());
    }
}

}  // namespace tekra
