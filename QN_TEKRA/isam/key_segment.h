#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// Key segments: the transformation of record bytes into key bytes that
// compare unsigned, first difference deciding.
//
// Segment modes (mode word bits 0-3; bit 0x100 is refused with kBadSegmentMode):
//
// | mode      | transformation                                                      |
// |-----------|---------------------------------------------------------------------|
// | 0, 7      | bytes as they are                                                   |
// | 1, 3      | byte order reversed (little-endian field, big-endian key)           |
// | 2         | ASCII a-z upper-cased                                               |
// | 4, 5, 11  | error 446                                                           |
// | 6         | packed decimal: first byte below 0x10 gets high nibble 0xF; else   |
// |           | every byte b becomes 0x99 - b and the first byte's high nibble 0    |
// | 8         | signed integer: reversed, top bit of the first key byte inverted   |
// | 9         | float: reversed; sign clear -> set; sign set -> descending toggled  |
// | 10        | 10-byte decimal -> 1 for a zero sign byte else 0, exponent ^ 0x80  |
// |           | (less the leading zero digits shifted out), 8 digit bytes MS first |
// | 12-15     | mode by the schema's field type (below); 0 for 13/15 becomes 2      |
//
// Schema field type t (t above 170 counts as 146), by t / 8: 0-31 -> 0;
// 32-39, 48-55, 64-71 -> 8; 40-47, 56-63, 72-87, 120-127 -> 1; 88-103,
// 112-119 -> 9; 104-111 -> 10; 128 and above -> 0.
//
// Flags after the mode, in order: 0x40 end-justified (trailing pad or zero
// bytes move to the front as pad bytes, then the segment is reversed), 0x20
// alternate collating sequence (b -> first byte of entry b of a table of
// 2-byte entries), 0x10 descending (every byte inverted).
#include <cstdint>
#include <vector>

namespace isam {

enum SegmentFlags : std::uint16_t {
    kSegmentDescending = 0x10,
    kSegmentCollating = 0x20,
    kSegmentEndJustified = 0x40,
    kSegmentRefused = 0x100,
};

// The record schema a segment may take its type from.
struct KeySchema {
    std::vector<std::uint8_t> fieldTypes;
    std::uint8_t padByte = ' ';
};

// The mode a schema field type selects.
int ModeForFieldType(int type);

// Transforms `length` bytes in place. 0, or kBadSegmentMode, kNoSchema (typed
// mode without a schema), kFieldBeyondSchema.
int TransformKeySegment(int fieldNumber, std::uint16_t modeWord, int length, std::uint8_t* bytes,
                        const std::uint8_t* collating, const KeySchema* schema);

// One segment of an index: record offset (negative ends the list), length,
// mode word and schema field.
struct KeySegment {
    int offset = -1;
    int length = 0;
    std::uint16_t mode = 0;
    int field = 0;
};

// Builds the key of a record from up to 12 segments; for an index with
// duplicates and a position, the position goes big-endian into the key's last
// 4 bytes. 0, kSegmentBeyondRecord for a segment beyond the record or of negative length, or a
// segment's error.
int BuildRecordKey(const std::vector<KeySegment>& segments, const std::uint8_t* record,
                   int recordLength, int keyLength, bool duplicates, std::uint32_t position,
                   const std::uint8_t* collating, const KeySchema* schema, std::uint8_t* key);

}  // namespace isam
