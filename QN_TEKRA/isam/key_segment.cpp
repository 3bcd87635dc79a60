/*
 * Turns record fields into key bytes that compare as plain unsigned bytes, first difference
 * deciding. BuildRecordKey copies each segment into a zeroed key buffer and hands it to
 * TransformKeySegment. That function applies the segment's mode, chosen directly or through the
 * schema field type by ModeForFieldType. It then applies the end-justify, collating and descending
 * flags, always in that order. Each transform works in place on the segment's slice of the key.
 */
#include "QN_TEKRA/isam/key_segment.h"

#include <algorithm>
#include <cstring>

#include "QN_TEKRA/isam/errors.h"

namespace isam {
namespace {

// Segments after the twelfth are ignored even if the vector holds more.
constexpr int kMaxSegments = 12;
constexpr int kDecimalLength = 10;

// Mode by field type / 8.
constexpr std::uint8_t kModeByTypeBlock[] = {
    0, 0,  0, 0,  // 0-31
    8, 1,  8, 1,  // 32-63
    8, 1,  1, 9,  // 64-95 (64-71 -> 8, 72-87 -> 1, 88-95 -> 9)
    9, 10, 9, 1,  // 96-127 (96-103 -> 9, 104-111 -> 10, 112-119 -> 9, 120-127 -> 1)
};

void Reverse(std::uint8_t* bytes, int length) {
    std::reverse(bytes, bytes + length);
}

void PackedDecimal(std::uint8_t* bytes, int length) {
    // Example: {0x01, 0x23} becomes {0xF1, 0x23}; {0x12} becomes 0x99 - 0x12 = 0x87 and then 0x07
    // after the high nibble is cleared.
    if (length < 1) return;
    if (bytes[0] < 0x10) {
        bytes[0] |= 0xF0;
        return;
    }
    for (int i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(0x99 - bytes[i]);
    bytes[0] &= 0x0F;
}

// Sign byte, exponent byte, 16 packed digits least significant byte first.
void TenByteDecimal(std::uint8_t* bytes) {
    std::uint8_t digits[16];
    // Bytes 9 down to 2 give the 16 digit nibbles, most significant first; bytes 0 and 1 are read
    // as sign and exponent.
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t b = bytes[9 - i];  // most significant byte first
        digits[2 * i] = b >> 4;
        digits[2 * i + 1] = b & 0x0F;
    }
    int zeros = 0;
    while (zeros < 16 && digits[zeros] == 0) ++zeros;
    std::uint8_t shifted[16] = {};
    for (int i = zeros; i < 16; ++i) shifted[i - zeros] = digits[i];
    // Each leading zero digit shifted out lowers the exponent by one; all-zero digits give zeros =
    // 16 and eight zero digit bytes.
    const std::int8_t exponent = static_cast<std::int8_t>(bytes[1] - zeros);
    const std::uint8_t sign = bytes[0];
    bytes[0] = sign == 0 ? 1 : 0;
    // Flipping the top bit makes a signed exponent order correctly as an unsigned byte.
    bytes[1] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(exponent) ^ 0x80);
    for (int i = 0; i < 8; ++i) {
        bytes[2 + i] = static_cast<std::uint8_t>((shifted[2 * i] << 4) | shifted[2 * i + 1]);
    }
}

void EndJustify(std::uint8_t* bytes, int length, std::uint8_t pad) {
    // Zero bytes count as trailing pad as well as the pad byte itself.
    int trailing = 0;
    while (trailing < length &&
           (bytes[length - 1 - trailing] == pad || bytes[length - 1 - trailing] == 0)) {
        ++trailing;
    }
    std::memmove(bytes + trailing, bytes, static_cast<std::size_t>(length - trailing));
    std::memset(bytes, pad, static_cast<std::size_t>(trailing));
    // Example: "AB  " with pad ' ' has 2 trailing; the shift gives "  AB", and the reversal gives
    // "BA  ".
    Reverse(bytes, length);
}

}  // namespace

int ModeForFieldType(int type) {
    // Example: type 200 counts as 146, block 18, which is past the 16 table entries, so the mode
    // is 0.
    if (type > 170) type = 146;
    const int block = type / 8;
    if (block >= static_cast<int>(sizeof kModeByTypeBlock)) return 0;
    return kModeByTypeBlock[block];
}

int TransformKeySegment(int fieldNumber, std::uint16_t modeWord, int length, std::uint8_t* bytes,
                        const std::uint8_t* collating, const KeySchema* schema) {
    if (modeWord & kSegmentRefused) return kBadSegmentMode;
    int mode = modeWord & 0x0F;
    if (mode >= 12) {
        if (!schema) return kNoSchema;
        if (fieldNumber < 0 || fieldNumber >= static_cast<int>(schema->fieldTypes.size())) {
            return kFieldBeyondSchema;
        }
        const int typed = ModeForFieldType(schema->fieldTypes[fieldNumber]);
        // A typed mode that resolves to 0 is upper-cased instead, but only for modes 13 and 15.
        mode = typed == 0 && (mode == 13 || mode == 15) ? 2 : typed;
    }
    bool descending = (modeWord & kSegmentDescending) != 0;
    switch (mode) {
        case 0:
        case 7:
            break;
        case 1:
        case 3:
            Reverse(bytes, length);
            break;
        case 2:
            for (int i = 0; i < length; ++i) {
                if (bytes[i] >= 'a' && bytes[i] <= 'z')
                    bytes[i] = static_cast<std::uint8_t>(bytes[i] - 32);
            }
            break;
        case 6:
            PackedDecimal(bytes, length);
            break;
        case 8:
            Reverse(bytes, length);
            if (length > 0) bytes[0] ^= 0x80;
            break;
        case 9:
            Reverse(bytes, length);
            if (length > 0) {
                if (bytes[0] & 0x80) {
                    // A set top bit flips the segment's direction, so the descending step below
                    // inverts it, or leaves it as is when the segment is already descending.
                    descending = !descending;
                } else {
                    bytes[0] |= 0x80;
                }
            }
            break;
        case 10:
            if (length != kDecimalLength) return kBadSegmentMode;
            TenByteDecimal(bytes);
            break;
        default:
            return kBadSegmentMode;
    }
    if (modeWord & kSegmentEndJustified) EndJustify(bytes, length, schema ? schema->padByte : ' ');
    // The table holds 2-byte entries, and each byte is replaced by the first byte of its entry;
    // without a table the flag does nothing.
    if ((modeWord & kSegmentCollating) && collating) {
        for (int i = 0; i < length; ++i) bytes[i] = collating[2 * bytes[i]];
    }
    // Inversion comes last, so it covers bytes already changed by collating and justification.
    if (descending) {
        for (int i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
    }
    return kOk;
}

int BuildRecordKey(const std::vector<KeySegment>& segments, const std::uint8_t* record,
                   int recordLength, int keyLength, bool duplicates, std::uint32_t position,
                   const std::uint8_t* collating, const KeySchema* schema, std::uint8_t* key) {
    // Zeroing first leaves key bytes past the last segment as zero.
    std::memset(key, 0, static_cast<std::size_t>(keyLength));
    int at = 0;
    const int count = std::min(static_cast<int>(segments.size()), kMaxSegments);
    // The first negative offset ends the list.
    for (int i = 0; i < count && segments[i].offset >= 0; ++i) {
        const KeySegment& s = segments[i];
        if (s.length < 0 || s.offset + s.length > recordLength || at + s.length > keyLength) {
            return kSegmentBeyondRecord;
        }
        std::memcpy(key + at, record + s.offset, static_cast<std::size_t>(s.length));
        const int rc = TransformKeySegment(s.field, s.mode, s.length, key + at, collating, schema);
        if (rc != kOk) return rc;
        at += s.length;
    }
    // Example: position 0x01020304 writes 01 02 03 04 into the last four bytes, over any segment
    // bytes there; position 0 leaves them as built.
    if (duplicates && position != 0 && keyLength >= 4) {
        std::uint8_t* p = key + keyLength - 4;
        for (int b = 0; b < 4; ++b) p[b] = static_cast<std::uint8_t>(position >> (24 - 8 * b));
    }
    return kOk;
}

}  // namespace isam
