#pragma once
// Flat files of the host: fixed-length records one after another in a plain
// file, without indexes and without the storage engine (`FlatFile`), and the
// record objects that read and write them by record number (`NewFlatRec`).
//
// File image:
//
// | offset              | size       | meaning                                   |
// |---------------------|------------|-------------------------------------------|
// | 0                   | 14 or 0    | the header, with header flag 1 (below)    |
// | header + i * length | length     | record i, i from 0; the fields at their   |
// |                     |            | field-table offsets, no header bytes      |
//
// Header (14 bytes, written only when this library makes the file; a
// header read from an existing file is kept as it is and not checked):
//
// | offset | size | meaning                                                 |
// |--------|------|---------------------------------------------------------|
// | 0      | 10   | "HXFLATFILE" (`kFlatFileTag`)                           |
// | 10     | 2    | record length, little-endian                            |
// | 12     | 2    | 0                                                       |
//
// The record count is what the file's size holds: (size - header) / length.
//
// Locks are byte-range locks of the platform on places no byte of the file
// lies at (the counters' lock area of SysVars.h is apart):
//
// | lock                      | range                                            |
// |---------------------------|--------------------------------------------------|
// | record i                  | [0x20000000 + header + i * length, + length)     |
// | the end (appends, inserts) | [0x1FFFFFFF, + 1)                                |
//
// A record object that takes the end (`LockEnd`, which `SeekEnd` of the
// discount records uses) holds it until its next `Write` or `Insert`, or
// `UnlockEnd`: appends of several workstations follow one another and none
// writes over another's record.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBVar.h"
#include "QN_TEKRA/data/Record.h"
#include "QN_TEKRA/data/SysFile.h"

namespace tekra {

class NewFlatRec;

constexpr int kFlatFileHeaderLength = 14;
constexpr char kFlatFileTag[] = "HXFLATFILE";
constexpr std::uint64_t kFlatRecordLockBase = 0x20000000;
constexpr std::uint64_t kFlatEndLock = 0x1FFFFFFF;

// One field of a flat record, with the display name the host shows.
struct FlatFileField {
    std::uint32_t fieldId = 0;
    std::int32_t recordOffset = 0;
    std::int32_t width = 0;
    int typeCode = 0;
    const char* displayName = nullptr;
    DBVar* (*member)(NewFlatRec& record) = nullptr;
};

// The entry of member `Member` (a `DBVar`) of record class `Record`.
template <class Record, auto Member>
constexpr FlatFileField FlatFileEntry(std::uint32_t id, std::int32_t offset, std::int32_t width,
                                      int typeCode, const char* display) {
    return FlatFileField{id,
                         offset,
                         width,
                         typeCode,
                         display,
                         [](NewFlatRec& record) -> DBVar* {
                             return &(static_cast<Record&>(record).*Member); }};
}

// A host file known by its path text.
class HXFile {
  public:
    HXFile() = default;
    explicit HXFile(std::string name) : name_(std::move(name)) {}
    // Closes the file and releases it.
    virtual ~HXFile();
    HXFile(const HXFile&) = delete;
    HXFile& operator=(const HXFile&) = delete;

    // Does nothing; 0.
    int Refresh() { return 0; }
    // The file's path text becomes `path`; a null text throws
    // std::invalid_argument (callers inside the library catch it).
    void SetPath(const char* path);
    // `SetPath` that answers instead of throwing: false for a null text.
    bool SetPathText(const char* path) noexcept;
    // The name given at construction, or the path set since.
    const std::string& Name() const { return name_; }
    int Close() { return handle_.Close(); }
    bool IsOpen() const { return handle_.IsOpen(); }

  protected:
    std::string name_;
    FHandle handle_;
};

class FlatFile : public HXFile {
  public:
    FlatFile() = default;
    FlatFile(std::string name, std::int32_t recordLength, const FlatFileField* fields,
             std::int32_t fieldCount, int headerFlag);

    // Opens the file (a name without a folder lies in the data folder),
    // making it, with its header, when it is missing. 1 when open.
    int Open();
    // The full path the file opens at.
    std::string FullPath() const;

    std::int32_t RecordLength() const { return recordLength_; }
    std::int32_t HeaderLength() const { return headerLength_; }
    const FlatFileField* Fields() const { return fields_; }
    std::int32_t FieldCount() const { return fieldCount_; }
    // Records in the file; -1 when it cannot be opened.
    std::int32_t RecordCount();
    std::int64_t RecordOffset(std::int32_t index) const {
        return headerLength_ + static_cast<std::int64_t>(index) * recordLength_;
    }

    // Whole-record transfers; 1 when done.
    int ReadImage(std::int32_t index, unsigned char* image);
    int WriteImage(std::int32_t index, const unsigned char* image);
    // Moves records index.. one place on and writes `image` at index; 1.
    int InsertImage(std::int32_t index, const unsigned char* image);

    // Byte locks (see the header): 1 when held. The end lock waits for
    // another holder up to `kEndLockAttempts` milliseconds.
    int LockRecord(std::int32_t index);
    int UnlockRecord(std::int32_t index);
    int LockEnd();
    int UnlockEnd();
    static constexpr int kEndLockAttempts = 120000;

  protected:
    std::int32_t recordLength_ = 0;
    std::int32_t headerLength_ = 0;
    const FlatFileField* fields_ = nullptr;
    std::int32_t fieldCount_ = 0;
};

// A record of a `FlatFile`, addressed by record number.
class NewFlatRec : public RECORD {
  public:
    NewFlatRec() = default;
    explicit NewFlatRec(FlatFile* file) : file_(file) {}
    // Binds the record to `file`.
    void NewFlatRecOnFile(FlatFile* file) { file_ = file; }
    FlatFile* File() const { return file_; }

    DBVar* GetFieldVar(std::int32_t field) override;
    void Unpack(unsigned char* image) override;
    void Pack(unsigned char* image) override;
    void Reset() override {}

    // Reads record `index` into the fields and makes it current; 1 when the
    // whole record was read.
    virtual int Read(std::int32_t index);
    // Locks / unlocks record `index`; 1 when held.
    virtual int Lock(std::int32_t index);
    virtual int Unlock(std::int32_t index);
    // Writes the fields as record `index` (bytes no field covers keep what
    // the file holds); `index` equal to the record count appends. Releases
    // the end when this record holds it. 1 when written.
    virtual int Write(std::int32_t index);
    // Inserts the fields as record `index`, the records from there on one
    // place further; 1 when written.
    virtual int Insert(std::int32_t index);
    // The record count becomes the current index (the next write appends);
    // that count, -1 when the file cannot be opened.
    virtual std::int32_t SeekEnd();
    std::int32_t CurrentIndex() const { return current_; }
    // Takes / releases the end of the file for an append (see the header).
    int LockEnd();
    void UnlockEnd();
    bool HoldsEnd() const { return holdsEnd_; }

    ~NewFlatRec() override;
    NewFlatRec(const NewFlatRec&) = delete;
    NewFlatRec& operator=(const NewFlatRec&) = delete;

  protected:
    FlatFile* file_ = nullptr;
    std::int32_t current_ = -1;
    bool holdsEnd_ = false;
};

}  // namespace tekra
