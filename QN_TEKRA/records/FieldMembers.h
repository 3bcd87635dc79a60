#pragma once
// Field-table entries of the host files name no record member: each record
// class answers `GetFieldVar` itself, through a table of its own that pairs
// field ids with its members.
#include <cstdint>
#include <span>

#include "QN_TEKRA/data/DBFile.h"
#include "QN_TEKRA/data/DBVar.h"

namespace tekra {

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

}  // namespace tekra
