/*
 * Converts between packed record images, typed KeyValues and index key images. BuildIndexKey walks
 * the segments, encoding each from its record offset through SegmentKeyBytes into consecutive key
 * bytes, then judges the result with the null rules and the optional key-test hook.
 * KeySegmentToValue and KeyToImage read a key back using the same running offset (the sum of
 * KeyBytesOf over earlier segments), and FillImageFromValues writes typed values into a record
 * image. Every walk caps the segment count at kMaxSegments and stops before a segment would run
 * past kMaxKeyLength, so all of them agree on where each segment lies.
 */
#include "QN_TEKRA/data/KeyImage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "QN_TEKRA/data/DBVar.h"
#include "QN_TEKRA/data/FixedText.h"
#include "QN_TEKRA/data/RecordServices.h"

namespace tekra {

namespace {

// A phone segment is the same 18 bytes in the record and in the key.
constexpr int kPhoneLength = 18;

// Built at compile time: only 'a' to 'z' change (for example 'q' becomes 'Q'), and every other
// byte, including all bytes above 127, maps to itself.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
    return table;
}
constexpr std::array<unsigned char, 256> kUpperTable = MakeUpperTable();

bool IsWhiteSpace(unsigned char byte) {
    // The range '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage return.
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}
bool IsNulOrBlank(unsigned char byte) {
    return byte == 0 || byte == ' ';
}

// Bytes a segment takes in the key.
int KeyBytesOf(const IndexSegment& segment) {
    switch (segment.type) {
        case kSegmentUnsigned16:
        case kSegmentSigned16:
        case kSegmentUnsigned16Date:
        case kSegmentUnsigned16Time:
            return 2;
        case kSegmentSigned32:
        case kSegmentUnsigned32:
            return 4;
        case kSegmentChar:
            return 1;
        case kSegmentPhone:
            return kPhoneLength;
        case kSegmentText:
            return segment.length;
        // The eight-byte type and unknown types take no key bytes, so they never shift the
        // segments after them.
        default:
            return 0;
    }
}

int SegmentCount(const IndexDefinition& index) {
    // Guards the fixed segments array against a count larger than it holds.
    return std::min<int>(index.segmentCount, kMaxSegments);
}

// Length compared by the searches: the key less a duplicates index's
// position.
int ValueLength(const IndexDefinition& index) {
    int length = std::min<int>(index.keyLength, kMaxKeyLength);
    // Example: keyLength 30 on a duplicates index compares 26 bytes; a length below 4 clamps to 0,
    // which compares equal.
    if (index.duplicates == 1) length -= kKeyPositionBytes;
    return std::max(length, 0);
}

int CompareBytes(const unsigned char* a, const unsigned char* b, int length) {
    // The result of memcmp is reduced to -1, 0 or 1; a zero or negative length always compares
    // equal.
    const int result = length > 0 ? std::memcmp(a, b, static_cast<std::size_t>(length)) : 0;
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void PutBigEndian(unsigned char* at, std::uint32_t value, int bytes) {
    // Most significant byte first, so unsigned byte order matches numeric order: 0x1234 over 2
    // bytes gives 12 34.
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<unsigned char>(value);
        value >>= 8;
    }
}
std::uint32_t GetBigEndian(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
    return value;
}

void TextKeyUpper(const unsigned char* field, unsigned char* out, int length) {
    for (int i = 0; i < length; ++i) out[i] = kUpperTable[field[i]];
    // The whole field is upper-cased, bytes after its terminator included, before
    // BlankPadFixedField normalizes the tail.
    BlankPadFixedField(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
}

void TextKeyAsStored(const unsigned char* field, unsigned char* out, int length) {
    std::memcpy(out, field, static_cast<std::size_t>(length));
    // Only trailing bytes change: "AB \0" of length 4 becomes 'A','B',0,0, while interior blanks
    // stay.
    for (int i = length - 1; i >= 0 && (out[i] == 0 || IsWhiteSpace(out[i])); --i) out[i] = 0;
}

// The key bytes of one segment from its place in the record.
void SegmentKeyBytes(const IndexSegment& segment, const unsigned char* field, unsigned char* out,
                     bool upperCase) {
    switch (segment.type) {
        case kSegmentUnsigned16:
        case kSegmentUnsigned16Date:
        case kSegmentUnsigned16Time:
            PutBigEndian(out, GetU16(field), 2);
            break;
        case kSegmentSigned16:
            // Flipping the sign bit makes negatives sort first: -1 (0xFFFF) gives 7F FF, 0 gives
            // 80 00, and 1 gives 80 01.
            PutBigEndian(out, GetU16(field) ^ 0x8000u, 2);
            break;
        case kSegmentSigned32:
            // Same sign-bit flip over 32 bits, so INT32_MIN encodes as 00 00 00 00.
            PutBigEndian(out, GetU32(field) ^ 0x80000000u, 4);
            break;
        case kSegmentUnsigned32:
            PutBigEndian(out, GetU32(field), 4);
            break;
        case kSegmentText:
            if (upperCase)
                TextKeyUpper(field, out, segment.length);
            else
                TextKeyAsStored(field, out, segment.length);
            break;
        case kSegmentChar:
            out[0] = field[0];
            break;
        case kSegmentPhone:
            std::memcpy(out, field, kPhoneLength);
            break;
        default:
            // Types with no key bytes write nothing.
            break;
    }
}

// Whether a segment's key bytes hold the empty value; -1 for a type that is
// never judged.
int SegmentIsEmpty(const IndexSegment& segment, const unsigned char* bytes) {
    const int length = KeyBytesOf(segment);
    switch (segment.type) {
        case kSegmentUnsigned16:
        case kSegmentUnsigned32:
        case kSegmentUnsigned16Date:
        case kSegmentUnsigned16Time:
            return std::all_of(bytes, bytes + length, [](unsigned char b) { return b == 0; });
        case kSegmentSigned16:
            // 80 00 is the encoding of 0, so a signed segment is empty when its value is 0.
            return bytes[0] == 0x80 && bytes[1] == 0;
        case kSegmentSigned32:
            return bytes[0] == 0x80 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
        case kSegmentText:
            return std::all_of(bytes, bytes + length, IsNulOrBlank);
        case kSegmentChar:
            return bytes[0] == 0;
        case kSegmentPhone:
            // Indexes 1-8 and 13-16 are checked; bytes 9-12 and 17 are not examined.
            return bytes[0] == ' ' && std::all_of(bytes + 1, bytes + 9, IsNulOrBlank) &&
                   std::all_of(bytes + 13, bytes + 17, IsNulOrBlank);
        default:
            return -1;
    }
}

bool PassesEmptinessRule(const IndexSegment& segment, const unsigned char* bytes) {
    // Only bits 1 and 2 are judged here; bit 4 is handled by the caller. With both bits set, no
    // segment can pass: an empty one fails the first test and a non-empty one fails the second.
    const std::uint8_t rule = segment.nullRule & (kRuleNonEmpty | kRuleEmpty);
    if (rule == 0) return true;
    const int empty = SegmentIsEmpty(segment, bytes);
    // A rule on a type that cannot be judged rejects the key.
    if (empty < 0) return false;
    if ((rule & kRuleNonEmpty) && empty) return false;
    if ((rule & kRuleEmpty) && !empty) return false;
    return true;
}

bool SegmentFits(const IndexSegment& segment, int bytes, std::size_t imageLength) {
    return static_cast<std::size_t>(segment.recordOffset) + static_cast<std::size_t>(bytes) <=
           imageLength;
}

// Writes record format (little-endian, via PutU16 and the like), not key format; numbers are cut
// to the field width, so 70000 in a 16-bit field stores 4464.
bool WriteValue(const IndexSegment& segment, const KeyValue& value, unsigned char* field) {
    using Kind = KeyValue::Kind;
    switch (segment.type) {
        case kSegmentUnsigned16:
        case kSegmentSigned16:
        case kSegmentUnsigned16Date:
        case kSegmentUnsigned16Time:
            if (value.GetKind() != Kind::Number) return false;
            PutU16(field, static_cast<std::uint16_t>(value.Number()));
            return true;
        case kSegmentSigned32:
        case kSegmentUnsigned32:
            if (value.GetKind() != Kind::Number) return false;
            PutU32(field, static_cast<std::uint32_t>(value.Number()));
            return true;
        case kSegmentText:
            if (value.GetKind() != Kind::Text) return false;
            CopyTextToFixedField(value.Text().c_str(), reinterpret_cast<char*>(field),
                                 segment.length);
            return true;
        case kSegmentChar:
            // A Character keeps its byte in number_, so Number() serves both kinds.
            if (value.GetKind() != Kind::Character && value.GetKind() != Kind::Number) return false;
            field[0] = static_cast<unsigned char>(value.Number());
            return true;
        case kSegmentEightByte:
            if (value.GetKind() != Kind::Real) return false;
            // Stores the double's bit pattern unchanged.
            PutU64(field, std::bit_cast<std::uint64_t>(value.Real()));
            return true;
        case kSegmentPhone:
            if (value.GetKind() != Kind::Phone) return false;
            std::memcpy(field, &value.Phone(), kPhoneLength);
            return true;
        default:
            return false;
    }
}

// Bytes a segment takes in the record.
int RecordBytesOf(const IndexSegment& segment) {
    // The eight-byte type takes 8 record bytes but no key bytes, so record-space checks must use
    // this rather than KeyBytesOf.
    return segment.type == kSegmentEightByte ? 8 : KeyBytesOf(segment);
}

}  // namespace

unsigned char KeyUpperCase(unsigned char byte) {
    return kUpperTable[byte];
}

int BuildIndexKey(const IndexDefinition& index, const unsigned char* image, std::uint32_t position,
                  unsigned char* key, bool upperCase) {
    // Zeroing the whole buffer keeps any bytes after the last segment at 0, so they compare equal;
    // `key` must hold kMaxKeyLength bytes.
    std::memset(key, 0, kMaxKeyLength);
    int at = 0;
    for (int s = 0; s < SegmentCount(index); ++s) {
        const IndexSegment& segment = index.segments[static_cast<std::size_t>(s)];
        const int bytes = KeyBytesOf(segment);
        // The first segment that would overflow ends the loop, so later segments are dropped even
        // when they would fit.
        if (at + bytes > kMaxKeyLength) break;
        SegmentKeyBytes(segment, image + segment.recordOffset, key + at, upperCase);
        at += bytes;
    }
    if (index.duplicates == 1) {
        const int end = std::min<int>(index.keyLength, kMaxKeyLength);
        // The position goes at the end of keyLength, not right after the last segment; any gap
        // before it stays zero.
        if (end >= kKeyPositionBytes) PutBigEndian(key + end - kKeyPositionBytes, position, 4);
    }
    // The rules see the encoded key, so text rules judge the upper-cased or trimmed bytes.
    return KeyPassesNullRules(index, key);
}

int KeyPassesNullRules(const IndexDefinition& index, const unsigned char* key) {
    int at = 0;
    for (int s = 0; s < SegmentCount(index); ++s) {
        const IndexSegment& segment = index.segments[static_cast<std::size_t>(s)];
        const int bytes = KeyBytesOf(segment);
        if (at + bytes > kMaxKeyLength) break;
        // The first failing segment decides; a segment's key test runs only after its own
        // emptiness rule and every earlier segment have passed.
        if (!PassesEmptinessRule(segment, key + at)) return 0;
        if (segment.nullRule & kRuleKeyTest) {
            const KeyTestHook hook = CurrentKeyTestHook();
            // With no hook installed, any segment that asks for the key test rejects the key.
            if (!hook || !hook(index, key, s)) return 0;
        }
        at += bytes;
    }
    return 1;
}

int CompareKeyImages(const IndexDefinition& index, const unsigned char* a, const unsigned char* b) {
    // On a duplicates index, two keys with the same value at different positions compare equal.
    return CompareBytes(a, b, ValueLength(index));
}

bool KeyInRange(const IndexDefinition& index, const unsigned char* key, const unsigned char* low,
                const unsigned char* high) {
    // Unlike CompareKeyImages, this includes the position bytes of a duplicates index.
    const int length = std::min<int>(index.keyLength, kMaxKeyLength);
    if (low && CompareBytes(key, low, length) < 0) return false;
    if (high && CompareBytes(key, high, length) > 0) return false;
    return true;
}

int CompareKeyBytes(const unsigned char* a, const unsigned char* b, int keyLength, bool duplicates,
                    bool unique) {
    // A duplicates index flagged unique compares the whole key, position included.
    const int length = duplicates && !unique ? keyLength - kKeyPositionBytes : keyLength;
    return CompareBytes(a, b, length);
}

void BoundaryKey(const IndexDefinition& index, BoundarySide side, std::uint16_t region,
                 unsigned char* key) {
    const bool high = side == BoundarySide::High;
    const int length = std::min<int>(index.keyLength, kMaxKeyLength);
    // Filling first gives every byte outside the region prefix and the position its extreme value.
    std::memset(key, high ? 0xFF : 0x00, static_cast<std::size_t>(length));
    if (index.regionMode == kRegionKeyMode && length >= 4) {
        PutBigEndian(key, kRegionKeyLead, 2);
        // Example: region 5, low side, gives 00 64 00 05; region 0, high side, gives 00 64 FF FF.
        PutBigEndian(key + 2, region == 0 && high ? 0xFFFFu : region, 2);
    }
    if (index.duplicates == 1 && length >= kKeyPositionBytes)
        PutBigEndian(key + length - kKeyPositionBytes, high ? 0x7FFFFFFFu : 0u, 4);
}

bool KeySegmentToValue(const IndexDefinition& index, int segment, const unsigned char* key,
                       KeyValue& value) {
    // Each segment's offset is the sum of the key bytes of the segments before it, the same layout
    // BuildIndexKey writes.
    if (segment < 0 || segment >= SegmentCount(index)) return false;
    int at = 0;
    for (int s = 0; s < segment; ++s) at += KeyBytesOf(index.segments[static_cast<std::size_t>(s)]);
    const IndexSegment& seg = index.segments[static_cast<std::size_t>(segment)];
    // Rejects a segment that BuildIndexKey would have cut off.
    if (at + KeyBytesOf(seg) > kMaxKeyLength) return false;
    const unsigned char* bytes = key + at;
    switch (seg.type) {
        case kSegmentUnsigned16:
        case kSegmentUnsigned16Date:
        case kSegmentUnsigned16Time:
            value = KeyValue(static_cast<std::uint16_t>(GetBigEndian(bytes, 2)));
            return true;
        case kSegmentSigned16:
            value = KeyValue(static_cast<std::int16_t>(GetBigEndian(bytes, 2) ^ 0x8000u));
            return true;
        case kSegmentSigned32:
            value = KeyValue(static_cast<std::int32_t>(GetBigEndian(bytes, 4) ^ 0x80000000u));
            return true;
        case kSegmentUnsigned32:
            value = KeyValue(GetBigEndian(bytes, 4));
            return true;
        case kSegmentText: {
            std::string text;
            // Reads up to the first NUL or the segment length and upper-cases again, so a key
            // built without upper-casing still yields upper-case text; any blank padding before
            // that NUL stays in the text.
            for (int i = 0; i < seg.length && bytes[i] != 0; ++i)
                text.push_back(static_cast<char>(kUpperTable[bytes[i]]));
            value = KeyValue(std::move(text));
            return true;
        }
        case kSegmentChar:
            value = KeyValue(static_cast<char>(bytes[0]));
            return true;
        case kSegmentPhone: {
            PHONE phone;
            std::memcpy(&phone, bytes, kPhoneLength);
            value = KeyValue(phone);
            return true;
        }
        default:
            return false;
    }
}

bool FillImageFromValues(const IndexDefinition& index, unsigned char* image,
                         std::size_t imageLength, std::span<const KeyValue> values) {
    const int count = SegmentCount(index);
    // Values beyond the segment count are ignored.
    if (values.size() < static_cast<std::size_t>(count)) return false;
    for (int s = 0; s < count; ++s) {
        const IndexSegment& segment = index.segments[static_cast<std::size_t>(s)];
        // The record extent is checked before writing, using 8 bytes for the eight-byte type.
        if (!SegmentFits(segment, RecordBytesOf(segment), imageLength)) return false;
        if (!WriteValue(segment, values[static_cast<std::size_t>(s)], image + segment.recordOffset))
            return false;
    }
    return true;
}

void KeyToImage(const IndexDefinition& index, const unsigned char* key, unsigned char* image,
                std::size_t imageLength, bool upperCase) {
    int at = 0;
    for (int s = 0; s < SegmentCount(index); ++s) {
        const IndexSegment& segment = index.segments[static_cast<std::size_t>(s)];
        const int bytes = KeyBytesOf(segment);
        if (at + bytes > kMaxKeyLength) break;
        const unsigned char* from = key + at;
        // The key offset advances before the fit check, so a skipped segment does not shift the
        // segments after it.
        at += bytes;
        if (!SegmentFits(segment, bytes, imageLength)) continue;
        unsigned char* field = image + segment.recordOffset;
        switch (segment.type) {
            case kSegmentUnsigned16:
            case kSegmentUnsigned16Date:
            case kSegmentUnsigned16Time:
                PutU16(field, static_cast<std::uint16_t>(GetBigEndian(from, 2)));
                break;
            case kSegmentSigned16:
                PutU16(field, static_cast<std::uint16_t>(GetBigEndian(from, 2) ^ 0x8000u));
                break;
            case kSegmentSigned32:
                PutU32(field, GetBigEndian(from, 4) ^ 0x80000000u);
                break;
            case kSegmentUnsigned32:
                PutU32(field, GetBigEndian(from, 4));
                break;
            case kSegmentText:
                for (int i = 0; i < bytes; ++i)
                    field[i] = upperCase ? kUpperTable[from[i]] : from[i];
                break;
            case kSegmentChar:
            // Character and phone bytes are identical in the record and in the key.
            case kSegmentPhone:
                std::memcpy(field, from, static_cast<std::size_t>(bytes));
                break;
            default:
                break;
        }
    }
}

}  // namespace tekra
