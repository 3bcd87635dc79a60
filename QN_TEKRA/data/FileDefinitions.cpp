/*
 * Fills index and field definitions from arguments, narrowing the index counts to 16-bit fields.
 */
#include "QN_TEKRA/data/FileDefinitions.h"

namespace tekra {

IndexDefinition MakeIndexDefinition(const char* name, int duplicates, int keyLength,
                                    std::initializer_list<IndexSegment> segments, int regionMode) {
    IndexDefinition index;
    index.name = name;
    // These casts keep only the low 16 bits, so 65536 becomes 0.
    index.duplicates = static_cast<std::uint16_t>(duplicates);
    index.keyLength = static_cast<std::uint16_t>(keyLength);
    index.regionMode = static_cast<std::uint16_t>(regionMode);
    int count = 0;
    for (const IndexSegment& segment : segments) {
        // Segments past kMaxSegments are dropped, and segmentCount records only those copied; for
        // example, kMaxSegments + 2 segments give segmentCount kMaxSegments.
        if (count == kMaxSegments) break;
        index.segments[static_cast<std::size_t>(count++)] = segment;
    }
    index.segmentCount = static_cast<std::uint16_t>(count);
    return index;
}

FieldDefinition MakeFieldDefinition(std::uint32_t id, int offset, int width, FieldMember member,
                                    const char* name, int typeCode) {
    FieldDefinition field;
    field.fieldId = id;
    field.recordOffset = offset;
    field.width = width;
    field.member = member;
    field.memberName = name;
    field.typeCode = typeCode;
    return field;
}

}  // namespace tekra
