#pragma once
// Builders of index and field definitions (DBFile.h) for definitions made at
// run time: test files, benchmarks and registrations that fill their tables
// in code. Static schema tables are plain aggregates and need none of them.
#include <cstdint>
#include <initializer_list>

#include "QN_TEKRA/data/DBFile.h"

namespace tekra {

// An index named `name` over `segments` (type, null rule, length, record
// offset), at most kMaxSegments of them (further ones are ignored).
IndexDefinition MakeIndexDefinition(const char* name, int duplicates, int keyLength,
                                    std::initializer_list<IndexSegment> segments,
                                    int regionMode = 0);

// A field-table entry: id, offset and width in the record, the member
// accessor (null: the record class answers `GetFieldVar` itself), and
// optionally the name and type code.
FieldDefinition MakeFieldDefinition(std::uint32_t id, int offset, int width,
                                    FieldMember member = nullptr, const char* name = nullptr,
                                    int typeCode = 0);

}  // namespace tekra
