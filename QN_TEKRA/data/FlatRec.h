#pragma once
// Flat records: one record of fixed length at a byte position of a plain
// file, without indexes and without the storage engine.
//
// Stored image (record-length bytes at the record's position):
//
// | offset              | size       | meaning                                  |
// |---------------------|------------|------------------------------------------|
// | field's offset      | its width  | the field's stored form, for every field |
// |                     |            | of the field table with a width above 0  |
// | any byte no field   |            | kept as the file holds it: a write reads |
// | covers              |            | the stored image and packs over it       |
//
// The record of a one-record file lies at the header offset (0); multi-record
// files place record i at header offset + i * record length
// (`RecordOffset`).
//
// A field-table entry names the field's member through an accessor (see
// `FlatField`) rather than an offset into the object: offsets into
// polymorphic classes are not portable. A flat record is no `DBRec`, so it
// has its own entry type with the four values it uses.
#include <cstdint>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBVar.h"
#include "QN_TEKRA/data/Record.h"
#include "QN_TEKRA/data/SysFile.h"

namespace tekra {

class FlatRec;

// The field object of a flat record for one field-table entry.
using FlatFieldMember = DBVar* (*)(FlatRec& record);

// One field of a flat record.
struct FlatFieldDefinition {
    std::uint32_t fieldId = 0;
    std::int32_t recordOffset = 0;  // offset of the value in the stored image
    std::int32_t width = 0;         // bytes in the stored image; 0 = not stored
    FlatFieldMember member = nullptr;
};

// The entry of the field member `Member` (a `DBVar`) of record class
// `Record`.
template <class Record, auto Member>
constexpr FlatFieldDefinition FlatField(std::uint32_t id, std::int32_t offset, std::int32_t width) {
    return FlatFieldDefinition{id, offset, width, [](FlatRec& record) -> DBVar* {
                                   return &(static_cast<Record&>(record).*Member);
                               }};
}

// An `FHandle` that tells its current position (the counter locks are taken
// relative to it).
class PositionedHandle : public FHandle {
  public:
    std::int64_t Position() const { return position_; }
};

// What a read of the stored image found.
enum class ImageRead {
    Complete,       // record-length bytes
    NothingStored,  // the file ends at or before the record (or the offset is negative)
    Short,          // some bytes, fewer than the record length
    Failed,         // the file refused the read (reported with 8020)
};

class FlatRec : public RECORD {
  public:
    using Image = std::vector<unsigned char>;

    FlatRec() = default;
    // Closes the file.
    ~FlatRec() override;
    FlatRec(const FlatRec&) = delete;
    FlatRec& operator=(const FlatRec&) = delete;

    // The field object of entry `index`; null outside the table.
    DBVar* GetFieldVar(std::int32_t index) override;
    // Every field with a width reads its value from `image` / writes it
    // there (text fields zero the blanks they cut in the image).
    void Unpack(unsigned char* image) override;
    void Pack(unsigned char* image) override;
    // A new image of record-length bytes read at the current offset; zeros
    // where nothing was read (all zeros for a negative offset or a failed
    // read). `LastRead` tells what the read found.
    virtual Image ReadBuffer();
    // A new image: zeros with the members packed in.
    virtual Image GetPackedBuffer();
    // Reads the stored image, packs the members over it and writes it back
    // at the current offset. 1 when written; 0 for a negative offset, a read
    // that failed or found only part of the record (the stored bytes no
    // field covers would be lost), or a failed write.
    virtual int Write();
    // Makes `offset` current, then `Reread`.
    virtual int ReadAt(std::int64_t offset);
    // Reads the image at the current offset and unpacks it (members from
    // zeros when nothing could be read). 1 when the whole record was read;
    // 0 for a negative offset or a missing, short or failed read.
    virtual int Reread();
    // The members' defaults; none here.
    void Reset() override {}
    // `Open` with a further argument that is ignored.
    virtual int OpenWithSpare(const std::string& path, const FlatFieldDefinition* fields,
                              std::int32_t fieldCount, std::int32_t recordLength, unsigned share,
                              int retry, int spare);
    // Takes the field table and record length and resets the members; a
    // missing file is first created holding the default record (zeros with
    // the defaults packed in); then the file is opened for reading and
    // writing with the caller's share type and retry flag and the first
    // record is read. 1 when open and read; 0 when the creation, the open or
    // the read fails. The new file appears under its name only once it holds
    // the whole record, and never replaces one that another process made
    // meanwhile (whose counters may already have been taken).
    virtual int Open(const std::string& path, const FlatFieldDefinition* fields,
                     std::int32_t fieldCount, std::int32_t recordLength, unsigned share, int retry);
    // The file's close result (0 when nothing was open).
    virtual int Close();
    // `ReadAt` the first record.
    virtual int ReadFirst();
    // `other`'s packed image, unpacked into this record.
    virtual void CopyFrom(FlatRec& other);

    // Where record `index` of the file starts.
    std::int64_t RecordOffset(std::int32_t index) const {
        return headerOffset_ + static_cast<std::int64_t>(index) * recordLength_;
    }
    // Bytes before the first record (0 for a one-record file).
    void SetHeaderOffset(std::int64_t offset) { headerOffset_ = offset; }
    std::int64_t CurrentOffset() const { return currentOffset_; }
    std::int32_t RecordLength() const { return recordLength_; }
    ImageRead LastRead() const { return lastRead_; }
    bool IsOpen() const { return file_.IsOpen(); }

  protected:
    // Makes `path` holding the default record; true also when another
    // process made it meanwhile. A failure is reported (8020) with the
    // retry flag set.
    bool CreateWithDefaults(const std::string& path, int retry);
    // Reads the stored image at `offset` into `image` (record-length bytes,
    // zero-filled first).
    ImageRead ReadImageAt(std::int64_t offset, Image& image);

    PositionedHandle file_;
    std::int32_t recordLength_ = 0;
    std::int64_t currentOffset_ = 0;
    std::int64_t headerOffset_ = 0;
    const FlatFieldDefinition* fields_ = nullptr;
    std::int32_t fieldCount_ = 0;
    ImageRead lastRead_ = ImageRead::NothingStored;
};

}  // namespace tekra
