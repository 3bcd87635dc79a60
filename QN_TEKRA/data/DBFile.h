#pragma once
// Load-time definitions of the indexed data files and the file table that
// hands out their engine file numbers.
//
// Every data file is described once by three static tables (filled by the
// load-time registrations) and one `DBFile` that registers them:
//
// FileDescriptor:
//
// | member          | type          | meaning                                          |
// |-----------------|---------------|--------------------------------------------------|
// | dataFileNumber  | int16         | 0 in the table; assigned at registration         |
// | fileMode        | uint16        | engine open mode of both files; the shared bit   |
// |                 |               | (1) is added when opened from the data folder    |
// | dataFileName    | text          | e.g. "merchant.dat"; may be null                 |
// | indexFileName   | text          | e.g. "merchant.idx"; may be null                 |
// | recordName      | text          | e.g. "MERCHANT"; messages and default names      |
// | recordLength    | int32         | bytes per record, 16-bit when the file is made   |
// | idBlock[4]      | int32 x 4     | id width, id offset, third value, counter offset |
// | indexCount      | int32         | 0 to kMaxIndexes                                 |
// | openFlag        | int32         | 1 while data and index files are open            |
// | keyFileNumbers  | int16 x 24    | copies of the indexes' key-file numbers          |
//
// IndexDefinition (one per index; the first is the index file's host index,
// the others its members):
//
// | member        | type        | meaning                                               |
// |---------------|-------------|-------------------------------------------------------|
// | name          | text        | index name                                            |
// | keyFileNumber | int16       | assigned at registration                              |
// | duplicates    | uint16      | 1: the key ends with the 4-byte big-endian position   |
// | keyLength     | uint16      | bytes, those 4 included; 1-128                        |
// | segmentCount  | uint16      | 1-8                                                   |
// | regionMode    | uint16      | 0 none; 3 the key starts with region 100 and office   |
// | segments[8]   | IndexSegment| type (int32, 0-9), null rule (uint8), length (uint8,  |
// |               |             | 1-128), record offset (uint16, below 4000)            |
//
// FieldDefinition (one per field, in the record class's member order):
//
// | member        | type        | meaning                                               |
// |---------------|-------------|-------------------------------------------------------|
// | fieldId       | uint32      | the schema's field number                             |
// | recordOffset  | int32       | offset in the packed record (first field at 5)        |
// | width         | int32       | width on disk; 0 = not stored                         |
// | member        | FieldMember | the record object's field (accessor, not an offset)   |
// | memberName    | text        | e.g. "_Id"                                            |
// | typeCode      | int32       | the field class's type id                             |
// | fieldFlag     | int32       | 0 or 1                                                |
// | displayLevel  | int32       | 0, 1 or 2                                             |
// | displayName   | text        |                                                       |
// | shortName     | text        |                                                       |
// | description   | text        |                                                       |
// | linkCount     | int32       | link items the table catalogue appended               |
// | linkIndex     | index       | index used for link lookups: the first link's (null = |
// |               |             | none)                                                 |
// | links         | LinkItem    | the link items (null = none; owned by the file)       |
//
// LinkItem (a link: the field refers to a record of another file; a child
// relation: the field lists the children of a parent record); at most
// kMaxLinkItems per field, further ones are not added:
//
// | member        | type        | meaning                                               |
// |---------------|-------------|-------------------------------------------------------|
// | targetType    | int32       | record type of the target (link) or parent file       |
// | targetFieldId | uint32      | the field in that file                                |
// | spare         | int32       | always 0                                              |
// | ownerType     | int32       | record type of the file that owns the field           |
// | lookupIndex   | index       | link: the target file's index searched with the value |
// | childIndex    | index       | child relation: the owner's index listing children    |
// | title, code   | text        | child relation: e.g. "Patient Claims", "REL_PatClms"  |
//
// Catalogue members of a file, filled only by its definers while it is
// built: up to 8 list columns (title, field id, display width), 8 computed
// columns (title, code, formatter) and 6 related-record columns (title, code,
// record type of the related file, finder); columns past the limit are
// dropped without a message.
//
// The file table holds at most 110 files in registration order. Numbers come
// from one counter that starts at 1: a registered file whose data-file number
// is 0 takes the counter's value and each index the following ones.
//
// Process-wide and unguarded: registration runs at load time, one thread.
#include <array>
#include <cstdint>
#include <vector>

#include "QN_TEKRA/data/DBVar.h"
#include "QN_TEKRA/data/String.h"
#include "QN_TEKRA/isam/engine.h"

namespace tekra {

class DBRec;
class DBFile;

constexpr int kMaxLinkItems = 20;
constexpr int kMaxListColumns = 8;
constexpr int kMaxComputedColumns = 8;
constexpr int kMaxRelatedColumns = 6;

constexpr int kMaxIndexes = 24;
constexpr int kMaxSegments = 8;
constexpr int kMaxKeyLength = isam::kMostKeyLength;

struct FileDescriptor {
    std::int16_t dataFileNumber = 0;
    std::uint16_t fileMode = 0;
    const char* dataFileName = nullptr;
    const char* indexFileName = nullptr;
    const char* recordName = nullptr;
    std::int32_t recordLength = 0;
    std::int32_t idBlock[4] = {0, 0, 0, 0};
    std::int32_t indexCount = 0;
    std::int32_t openFlag = 0;
    std::array<std::int16_t, kMaxIndexes> keyFileNumbers{};
};

struct IndexSegment {
    std::int32_t type = 0;
    std::uint8_t nullRule = 0;
    std::uint8_t length = 0;
    std::uint16_t recordOffset = 0;
};

struct IndexDefinition {
    const char* name = nullptr;
    std::int16_t keyFileNumber = 0;
    std::uint16_t duplicates = 0;
    std::uint16_t keyLength = 0;
    std::uint16_t segmentCount = 0;
    std::uint16_t regionMode = 0;
    std::array<IndexSegment, kMaxSegments> segments{};
};

// The field object of a record for one field-table entry.
using FieldMember = DBVar* (*)(DBRec& record);

struct FieldDefinition {
    std::uint32_t fieldId = 0;
    std::int32_t recordOffset = 0;
    std::int32_t width = 0;
    FieldMember member = nullptr;
    const char* memberName = nullptr;
    std::int32_t typeCode = 0;
    std::int32_t fieldFlag = 0;
    std::int32_t displayLevel = 0;
    const char* displayName = nullptr;
    const char* shortName = nullptr;
    const char* description = nullptr;
    std::int32_t linkCount = 0;
    const IndexDefinition* linkIndex = nullptr;
    struct LinkItem* links = nullptr;
};

struct LinkItem {
    std::int32_t targetType = 0;
    std::uint32_t targetFieldId = 0;
    std::int32_t spare = 0;
    std::int32_t ownerType = 0;
    const IndexDefinition* lookupIndex = nullptr;
    const IndexDefinition* childIndex = nullptr;
    const char* title = nullptr;
    const char* code = nullptr;
};

struct ListColumn {
    const char* title;
    std::uint32_t fieldId;
    std::int32_t width;
};
struct ComputedColumn {
    const char* title;
    const char* code;
    // The column text of `record` (a record of the file's class).
    String (*format)(DBRec& record);
};
struct RelatedColumn {
    const char* title;
    const char* code;
    std::int32_t recordType;
    // Makes `related` (a record of the related file) the record related to
    // `record`.
    void (*find)(DBRec& record, DBRec& related);
};

// The record type whose field table is filled from a second table of the
// same layout when its file is defined (`SetSharedLayoutFields`).
constexpr int kSharedLayoutRecordType = 7;

// The table that files of record type kSharedLayoutRecordType copy their
// field entries from (id to description; the link count is set to 0). Null
// (the default): nothing is copied. The registrations set it before they
// define such a file.
void SetSharedLayoutFields(const FieldDefinition* source);

class DBFile {
  public:
    using CreateRecord = DBRec* (*)();
    using DefineCallback = void (*)(DBFile& file);

    // Full form. `lookup` null means the primary index; empty names mean the
    // record name. The relations callback and then the list-columns callback
    // run before the names are set; `create` is only stored.
    DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
           int fieldCount, int recordType, CreateRecord create, DefineCallback relations,
           IndexDefinition* primary, DefineCallback listColumns, int catalogueValue,
           IndexDefinition* lookup, const char* displayName, const char* shortName,
           int catalogueFlag);
    // Without list columns: catalogue value 2, flag 0; the relations callback
    // runs before the names are set.
    DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
           int fieldCount, int recordType, CreateRecord create, DefineCallback relations,
           const char* displayName, const char* shortName);
    // Typed: both names are the record name; catalogue value 2, flag 1.
    DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
           int fieldCount, int recordType);
    // Untyped: record type -1, otherwise as typed.
    DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
           int fieldCount);
    // A file that ends leaves the file table (its numbers stay used).
    ~DBFile();
    DBFile(const DBFile&) = delete;
    DBFile& operator=(const DBFile&) = delete;

    FileDescriptor& Descriptor() const { return *descriptor_; }
    IndexDefinition* Indexes() const { return indexes_; }
    IndexDefinition* PrimaryIndex() const { return primary_; }
    IndexDefinition* LookupIndex() const { return lookup_; }
    FieldDefinition* Fields() const { return fields_; }
    int FieldCount() const { return fieldCount_; }
    int RecordType() const { return recordType_; }
    CreateRecord RecordFactory() const { return create_; }
    int CatalogueValue() const { return catalogueValue_; }
    int CatalogueFlag() const { return catalogueFlag_; }
    const String& DisplayName() const { return displayName_; }
    const String& ShortName() const { return shortName_; }
    const char* RecordName() const;
    // The catalogue's relation items of this file.
    std::vector<void*>& Relations() { return relations_; }

    // ---- the table catalogue (the definers call these while the file is built)

    // Appends a link item to the first field with `fieldId`, the file's own
    // type as owner; nothing when no field has that id or it holds
    // kMaxLinkItems already. 1 when added.
    int AddLink(std::uint32_t fieldId, std::int32_t targetType, std::uint32_t targetFieldId,
                const IndexDefinition* lookup);
    int AddChildRelation(std::uint32_t fieldId, const char* title, const char* code,
                         std::int32_t parentType, std::uint32_t parentFieldId,
                         const IndexDefinition* childIndex, std::int32_t ownerType);
    // 1 when added, 0 when the file holds its limit of such columns.
    int AddListColumn(const ListColumn& column);
    int AddComputedColumn(const ComputedColumn& column);
    int AddRelatedColumn(const RelatedColumn& column);
    const std::vector<ListColumn>& ListColumns() const { return listColumns_; }
    const std::vector<ComputedColumn>& ComputedColumns() const { return computedColumns_; }
    const std::vector<RelatedColumn>& RelatedColumns() const { return relatedColumns_; }

  private:
    DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
           int fieldCount, int recordType, CreateRecord create);
    void CopySharedLayoutFields();
    void SetNames(const char* displayName, const char* shortName);
    LinkItem* NextLinkItem(std::uint32_t fieldId, FieldDefinition*& field);

    FileDescriptor* descriptor_;
    IndexDefinition* indexes_;
    IndexDefinition* primary_;
    IndexDefinition* lookup_;
    FieldDefinition* fields_;
    int fieldCount_;
    int recordType_;
    CreateRecord create_;
    DefineCallback relationsCallback_ = nullptr;
    DefineCallback listColumnsCallback_ = nullptr;
    std::vector<void*> relations_;
    // The link items of each field (room for kMaxLinkItems each, made on the
    // first item), and the columns.
    std::vector<std::vector<LinkItem>> linkItems_;
    std::vector<ListColumn> listColumns_;
    std::vector<ComputedColumn> computedColumns_;
    std::vector<RelatedColumn> relatedColumns_;
    int catalogueValue_ = 2;
    String displayName_;
    String shortName_;
    int catalogueFlag_ = 1;
};

class FileTable {
  public:
    static constexpr int kMaxFiles = 110;

    // Clears the file's open flag and appends it; a data-file number of 0
    // takes numbers from the counter (data file, then each index). With 110
    // files registered already, message 8002 is shown and the file stays
    // unregistered with number 0. 1 when registered, else 0.
    int Register(DBFile& file);
    int Count() const { return count_; }
    DBFile* At(int index) const { return index >= 0 && index < count_ ? files_[index] : nullptr; }
    // The number the next registration starts at.
    std::int16_t NextFileNumber() const { return nextNumber_; }
    // Takes the file out of the table (nothing when it is not in it).
    void Remove(const DBFile& file);
    // Forgets every registration; the counter starts at 1 again.
    void Reset();

  private:
    std::array<DBFile*, kMaxFiles> files_{};
    int count_ = 0;
    std::int16_t nextNumber_ = 1;
};

// The process-wide file table.
FileTable& RegisteredFiles();
inline int RegisterDBFile(DBFile& file) {
    return RegisteredFiles().Register(file);
}

}  // namespace tekra
