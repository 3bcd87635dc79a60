#include "QN_TEKRA/data/DBFile.h"

#include <algorithm>
#include <type_traits>

#include "QN_TEKRA/data/Prompts.h"

namespace tekra {

namespace {

constexpr std::uint32_t kMsgFileTableFull = 8002;

const FieldDefinition*& SharedLayoutSource() {
    static const FieldDefinition* source = nullptr;
    return source;
}

const char* TextOrEmpty(const char* text) {
    return text ? text : "";
}

}  // namespace

void SetSharedLayoutFields(const FieldDefinition* source) {
    SharedLayoutSource() = source;
}

// ---- DBFile --------------------------------------------------------------------

DBFile::DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
               int fieldCount, int recordType, CreateRecord create)
    : descriptor_(&descriptor),
      indexes_(indexes),
      primary_(indexes),
      lookup_(indexes),
      fields_(fields),
      fieldCount_(fieldCount),
      recordType_(recordType),
      create_(create) {}

DBFile::DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
               int fieldCount, int recordType, CreateRecord create, DefineCallback relations,
               IndexDefinition* primary, DefineCallback listColumns, int catalogueValue,
               IndexDefinition* lookup, const char* displayName, const char* shortName,
               int catalogueFlag)
    : DBFile(descriptor, indexes, fields, fieldCount, recordType, create) {
    primary_ = primary;
    lookup_ = lookup ? lookup : primary;
    relationsCallback_ = relations;
    listColumnsCallback_ = listColumns;
    catalogueValue_ = catalogueValue;
    catalogueFlag_ = catalogueFlag;
    CopySharedLayoutFields();
    if (relationsCallback_) relationsCallback_(*this);
    if (listColumnsCallback_) listColumnsCallback_(*this);
    SetNames(displayName, shortName);
    RegisterDBFile(*this);
}

DBFile::DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
               int fieldCount, int recordType, CreateRecord create, DefineCallback relations,
               const char* displayName, const char* shortName)
    : DBFile(descriptor, indexes, fields, fieldCount, recordType, create) {
    primary_ = nullptr;
    lookup_ = nullptr;
    relationsCallback_ = relations;
    catalogueValue_ = 2;
    catalogueFlag_ = 0;
    CopySharedLayoutFields();
    if (relationsCallback_) relationsCallback_(*this);
    SetNames(displayName, shortName);
    RegisterDBFile(*this);
}

DBFile::DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
               int fieldCount, int recordType)
    : DBFile(descriptor, indexes, fields, fieldCount, recordType, nullptr) {
    SetNames(nullptr, nullptr);
    RegisterDBFile(*this);
}

DBFile::DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
               int fieldCount)
    : DBFile(descriptor, indexes, fields, fieldCount, -1) {}

DBFile::~DBFile() {
    RegisteredFiles().Remove(*this);
}

const char* DBFile::RecordName() const {
    return TextOrEmpty(descriptor_->recordName);
}

void DBFile::SetNames(const char* displayName, const char* shortName) {
    displayName_ = *TextOrEmpty(displayName) ? displayName : RecordName();
    shortName_ = *TextOrEmpty(shortName) ? shortName : RecordName();
}

void DBFile::CopySharedLayoutFields() {
    const FieldDefinition* source = SharedLayoutSource();
    if (recordType_ != kSharedLayoutRecordType || !source || !fields_) return;
    for (int i = 0; i < fieldCount_; ++i) {
        const std::int32_t links = 0;
        const IndexDefinition* linkIndex = fields_[i].linkIndex;
        fields_[i] = source[i];
        fields_[i].linkCount = links;
        fields_[i].linkIndex = linkIndex;
    }
}

// ---- FileTable -----------------------------------------------------------------

int FileTable::Register(DBFile& file) {
    FileDescriptor& descriptor = file.Descriptor();
    descriptor.openFlag = 0;
    if (count_ >= kMaxFiles) {
        ShowResourceMessage(kMsgFileTableFull, file.RecordName());
        return 0;
    }
    files_[count_++] = &file;
    if (descriptor.dataFileNumber == 0) {
        descriptor.dataFileNumber = nextNumber_++;
        int indexes = descriptor.indexCount;
        if (indexes > kMaxIndexes) indexes = kMaxIndexes;
        for (int i = 0; i < indexes && file.Indexes(); ++i) {
            std::int16_t number = nextNumber_++;
            file.Indexes()[i].keyFileNumber = number;
            descriptor.keyFileNumbers[static_cast<std::size_t>(i)] = number;
        }
    }
    return 1;
}

void FileTable::Remove(const DBFile& file) {
    auto end = files_.begin() + count_;
    auto found = std::find(files_.begin(), end, &file);
    if (found == end) return;
    std::copy(found + 1, end, found);
    files_[static_cast<std::size_t>(--count_)] = nullptr;
}

void FileTable::Reset() {
    files_.fill(nullptr);
    count_ = 0;
    nextNumber_ = 1;
}

// Trivially destructible, so static files that end after it still find it.
static_assert(std::is_trivially_destructible_v<FileTable>);

FileTable& RegisteredFiles() {
    static FileTable table;
    return table;
}

}  // namespace tekra
