#pragma once
// Field-table entries of the host files name no record member: each record
// class answers `GetFieldVar` itself, through a table of its own that pairs
// field ids (or member names) with its members.
//
// The host record classes pair by member name (`NamedMember`): the k-th
// entry of the field table with a name takes the k-th table row with that
// name (USERINFO's 25 "SecuritySettings" entries take the 25 characters in
// order). Entries a class names no member for (the layout's unnamed or
// filler entries) get a field object of their type code (`OtherFields`),
// so every stored byte of a record survives a read and a rewrite.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "QN_TEKRA/data/DBFile.h"
#include "QN_TEKRA/data/DBVar.h"

namespace tekra {

class DBRec;

template <class Record>
struct MemberOfField {
    std::uint32_t fieldId;
    DBVar* (*get)(Record& record);
};

// The accessor of the field member `Member` (a `DBVar`) of its record class.
template <class Record, auto Member>
DBVar* FieldMemberOf(Record& record) {
    return &(record.*Member);
}

// The member that `table` pairs with `fieldId`; null when none.
template <class Record>
DBVar* MemberForField(Record& record, std::span<const MemberOfField<Record>> table,
                      std::uint32_t fieldId) {
    for (const MemberOfField<Record>& entry : table)
        if (entry.fieldId == fieldId) return entry.get(record);
    return nullptr;
}

// The field objects of the entries without a named member: one per entry,
// made on first use from its type code and width; copies are deep.
class OtherFields {
  public:
    OtherFields() = default;
    OtherFields(const OtherFields& other) { *this = other; }
    OtherFields& operator=(const OtherFields& other);
    DBVar* For(int field, const FieldDefinition& definition);

  private:
    std::map<int, std::unique_ptr<DBVar>> fields_;
};

template <class Record>
struct NamedMember {
    const char* name;
    DBVar* (*get)(Record& record);
};

// Resolves field-table entries to a class's named members once per field
// table.
template <class Record>
class MemberTable {
  public:
    using Get = DBVar* (*)(Record& record);

    explicit MemberTable(std::span<const NamedMember<Record>> named) : named_(named) {}

    // The accessor of entry `field` of `file`; null when the class names no
    // member for it.
    Get For(const DBFile& file, int field) {
        if (file.Fields() != resolvedFor_) Resolve(file);
        return byField_[static_cast<std::size_t>(field)];
    }

  private:
    void Resolve(const DBFile& file);

    std::span<const NamedMember<Record>> named_;
    const FieldDefinition* resolvedFor_ = nullptr;
    std::vector<Get> byField_;
};

bool SameMemberName(const char* a, const char* b);

template <class Record>
void MemberTable<Record>::Resolve(const DBFile& file) {
    byField_.assign(static_cast<std::size_t>(file.FieldCount()), nullptr);
    for (int i = 0; i < file.FieldCount(); ++i) {
        const char* name = file.Fields()[i].memberName;
        if (name == nullptr || *name == '\0') continue;
        int skip = 0;
        for (int k = 0; k < i; ++k)
            if (SameMemberName(file.Fields()[k].memberName, name)) ++skip;
        for (const NamedMember<Record>& entry : named_) {
            if (!SameMemberName(entry.name, name)) continue;
            if (skip-- > 0) continue;
            byField_[static_cast<std::size_t>(i)] = entry.get;
            break;
        }
    }
    resolvedFor_ = file.Fields();
}

// `GetFieldVar` of a host record class: the named member of entry `field`,
// else its field object in `others`; null out of range.
template <class Record>
DBVar* HostFieldVar(Record& record, MemberTable<Record>& table, OtherFields& others,
                    std::int32_t field) {
    const DBFile* file = record.File();
    if (file == nullptr || file->Fields() == nullptr || field < 0 || field >= file->FieldCount())
        return nullptr;
    if (auto get = table.For(*file, field)) return get(record);
    return others.For(field, file->Fields()[field]);
}

}  // namespace tekra
