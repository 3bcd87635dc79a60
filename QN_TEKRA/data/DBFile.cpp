/*
 * Describes each data file at load time and registers it in one process-wide table that numbers
 * its engine files. Each public constructor delegates to the private one; the fuller forms then
 * copy a shared field layout, run the definer callbacks and set the names, and every form ends by
 * registering. Link items live in per-field vectors owned by the file while the static field table
 * points into them, so the destructor clears those pointers.
 */
#include "QN_TEKRA/data/DBFile.h"

#include <algorithm>
#include <type_traits>

#include "QN_TEKRA/data/Prompts.h"

namespace tekra {

namespace {

constexpr std::uint32_t kMsgFileTableFull = 8002;

// Set by SetSharedLayoutFields and read by each later CopySharedLayoutFields; null means nothing
// is copied.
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

// The shared layout is copied before the callbacks run, because the copy resets every field's
// links and would wipe any link items the relations callback adds.
DBFile::DBFile(FileDescriptor& descriptor, IndexDefinition* indexes, FieldDefinition* fields,
               int fieldCount, int recordType, CreateRecord create, DefineCallback relations,
               IndexDefinition* primary, DefineCallback listColumns, int catalogueValue,
               IndexDefinition* lookup, const char* displayName, const char* shortName,
               int catalogueFlag)
    : DBFile(descriptor, indexes, fields, fieldCount, recordType, create) {
    primary_ = primary;
    // A null lookup index falls back to the primary index, which may itself be null.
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

// No callbacks and no shared-layout copy; catalogue value 2 and flag 1 come from the member
// defaults.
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
    // The items die with the file: the static field table forgets them.
    for (std::size_t i = 0; i < linkItems_.size() && fields_; ++i) {
        if (linkItems_[i].empty()) continue;
        fields_[i].links = nullptr;
        fields_[i].linkCount = 0;
        fields_[i].linkIndex = nullptr;
    }
}

// Appends an empty item to the first field with the id. On the first item the outer vector gets
// one slot per field, and each inner vector reserves kMaxLinkItems, so later appends never
// reallocate and the field's links pointer and earlier items stay valid. Null when no field
// matches or the field already holds 20 items.
LinkItem* DBFile::NextLinkItem(std::uint32_t fieldId, FieldDefinition*& field) {
    for (int i = 0; i < fieldCount_ && fields_; ++i) {
        if (fields_[i].fieldId != fieldId) continue;
        if (linkItems_.empty()) linkItems_.resize(static_cast<std::size_t>(fieldCount_));
        std::vector<LinkItem>& items = linkItems_[static_cast<std::size_t>(i)];
        if (items.size() >= static_cast<std::size_t>(kMaxLinkItems)) return nullptr;
        if (items.empty()) items.reserve(kMaxLinkItems);
        field = &fields_[i];
        items.emplace_back();
        field->links = items.data();
        field->linkCount = static_cast<std::int32_t>(items.size());
        return &items.back();
    }
    return nullptr;
}

int DBFile::AddLink(std::uint32_t fieldId, std::int32_t targetType, std::uint32_t targetFieldId,
                    const IndexDefinition* lookup) {
    FieldDefinition* field = nullptr;
    LinkItem* item = NextLinkItem(fieldId, field);
    if (item == nullptr) return 0;
    item->targetType = targetType;
    item->targetFieldId = targetFieldId;
    item->ownerType = recordType_;
    item->lookupIndex = lookup;
    // Only the first link sets the field's lookup index.
    if (field->linkCount == 1) field->linkIndex = lookup;
    return 1;
}

// As AddLink, but the caller gives the owner type and the field's link index is left unchanged.
int DBFile::AddChildRelation(std::uint32_t fieldId, const char* title, const char* code,
                             std::int32_t parentType, std::uint32_t parentFieldId,
                             const IndexDefinition* childIndex, std::int32_t ownerType) {
    FieldDefinition* field = nullptr;
    LinkItem* item = NextLinkItem(fieldId, field);
    if (item == nullptr) return 0;
    item->targetType = parentType;
    item->targetFieldId = parentFieldId;
    item->ownerType = ownerType;
    item->childIndex = childIndex;
    item->title = title;
    item->code = code;
    return 1;
}

namespace {

// At the limit the column is dropped and 0 is returned.
template <class Column>
int Append(std::vector<Column>& columns, const Column& column, int limit) {
    if (static_cast<int>(columns.size()) >= limit) return 0;
    columns.push_back(column);
    return 1;
}

}  // namespace

int DBFile::AddListColumn(const ListColumn& column) {
    return Append(listColumns_, column, kMaxListColumns);
}

int DBFile::AddComputedColumn(const ComputedColumn& column) {
    return Append(computedColumns_, column, kMaxComputedColumns);
}

int DBFile::AddRelatedColumn(const RelatedColumn& column) {
    return Append(relatedColumns_, column, kMaxRelatedColumns);
}

const char* DBFile::RecordName() const {
    return TextOrEmpty(descriptor_->recordName);
}

void DBFile::SetNames(const char* displayName, const char* shortName) {
    // A null or empty name falls back to the record name, which is empty text when the descriptor
    // has none.
    displayName_ = *TextOrEmpty(displayName) ? displayName : RecordName();
    shortName_ = *TextOrEmpty(shortName) ? shortName : RecordName();
}

void DBFile::CopySharedLayoutFields() {
    const FieldDefinition* source = SharedLayoutSource();
    // The source must hold at least fieldCount_ entries.
    if (recordType_ != kSharedLayoutRecordType || !source || !fields_) return;
    for (int i = 0; i < fieldCount_; ++i) {
        const std::int32_t links = 0;
        const IndexDefinition* linkIndex = fields_[i].linkIndex;
        // Each entry is replaced whole except its link index, and its count and items are reset so
        // that no item pointer is shared with the source.
        fields_[i] = source[i];
        fields_[i].linkCount = links;
        fields_[i].linkIndex = linkIndex;
        fields_[i].links = nullptr;
    }
}

// ---- FileTable -----------------------------------------------------------------

int FileTable::Register(DBFile& file) {
    FileDescriptor& descriptor = file.Descriptor();
    // Cleared before the capacity check, so a file refused by a full table is still marked closed.
    descriptor.openFlag = 0;
    if (count_ >= kMaxFiles) {
        ShowResourceMessage(kMsgFileTableFull, file.RecordName());
        return 0;
    }
    files_[count_++] = &file;
    // With the counter at 1 and 3 indexes, the data file gets 1 and the indexes get 2, 3 and 4,
    // and the next file starts at 5. A null index table numbers only the data file.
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
    // Later entries shift down one place, keeping registration order; the counter is not rewound.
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

// Made on first use, so registrations run from other static initializers find it constructed.
FileTable& RegisteredFiles() {
    static FileTable table;
    return table;
}

}  // namespace tekra
