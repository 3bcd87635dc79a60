#pragma once
// Key images: the bytes an index compares, unsigned, first difference
// deciding. A key is built from the packed record image, segment after
// segment without gaps, each from the segment's record offset:
//
// | type    | value in the record (little-endian) | key bytes                          |
// |---------|-------------------------------------|------------------------------------|
// | 0, 8, 9 | unsigned 16-bit                     | 2, big-endian                      |
// | 1       | signed 16-bit                       | 2, big-endian, of value ^ 0x8000   |
// | 2       | signed 32-bit                       | 4, big-endian, of value ^ 0x80000000 |
// | 3       | unsigned 32-bit                     | 4, big-endian                      |
// | 4       | text of the segment length          | the segment's bytes (see below)    |
// | 5       | one character                       | 1, as stored                       |
// | 6       | 8-byte value                        | none: never part of a key          |
// | 7       | phone value, 18 bytes               | the 18 bytes in order: prefix (1), |
// |         |                                     | area (4), number (8), extension (5)|
//
// Text segments, upper-cased (every key the record operations build): each
// byte through the fixed upper-case table (ASCII letters only: never the
// process locale, indexes depend on the order), blanks from the first NUL up
// to the last byte, the last byte NUL. Not upper-cased: the bytes as stored,
// then from the end backwards every white-space or NUL byte becomes NUL up
// to the first other byte.
//
// A duplicates index ends every key with 4 more bytes: the record position,
// big-endian; the key length counts them.
//
// Null rules (rule byte of a segment): 1 keeps a non-empty segment, 2 an
// empty one; bit 4 asks the record-specific key test once the segments
// before passed. Empty means: types 0, 3, 8, 9 all bytes zero; 1 the bytes
// 80 00; 2 the bytes 80 00 00 00; 4 every byte NUL or blank; 5 a zero byte;
// 7 a blank prefix and only NUL or blank bytes at 1-4, 5-8 and 13-16. A
// segment of any other type is never judged empty or non-empty: its rule
// fails.
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "QN_TEKRA/data/DBFile.h"
#include "QN_TEKRA/data/Phone.h"
#include "QN_TEKRA/data/String.h"

namespace tekra {

// Segment types of an index definition.
enum SegmentType : std::int32_t {
    kSegmentUnsigned16 = 0,
    kSegmentSigned16 = 1,
    kSegmentSigned32 = 2,
    kSegmentUnsigned32 = 3,
    kSegmentText = 4,
    kSegmentChar = 5,
    kSegmentEightByte = 6,
    kSegmentPhone = 7,
    kSegmentUnsigned16Date = 8,
    kSegmentUnsigned16Time = 9,
};

// Null-rule bits of a segment.
constexpr std::uint8_t kRuleNonEmpty = 1;
constexpr std::uint8_t kRuleEmpty = 2;
constexpr std::uint8_t kRuleKeyTest = 4;

// Region-key mode whose keys start with 100 and the region number.
constexpr std::uint16_t kRegionKeyMode = 3;
constexpr std::uint16_t kRegionKeyLead = 100;

// Bytes of the position that ends a duplicates key.
constexpr int kKeyPositionBytes = 4;

// Key images are built in buffers of this size.
using KeyBuffer = unsigned char[kMaxKeyLength];

// The fixed upper-case table of keys.
unsigned char KeyUpperCase(unsigned char byte);

// Writes the key of `index` for the packed record `image` at `position`
// into `key` (at most kMaxKeyLength bytes; segments past that are cut).
// Returns 1 when the key passes its null rules (it belongs in the index),
// else 0.
int BuildIndexKey(const IndexDefinition& index, const unsigned char* image, std::uint32_t position,
                  unsigned char* key, bool upperCase);
// 1 when every segment of the key passes its rule, else 0.
int KeyPassesNullRules(const IndexDefinition& index, const unsigned char* key);

// Unsigned byte comparison over the key length, less the position bytes of
// a duplicates index: -1, 0 or 1.
int CompareKeyImages(const IndexDefinition& index, const unsigned char* a, const unsigned char* b);
// True when `key` is at or after `low` and at or before `high` over the
// whole key length; a null bound does not limit.
bool KeyInRange(const IndexDefinition& index, const unsigned char* key, const unsigned char* low,
                const unsigned char* high);
// The rebuild's comparator: unsigned bytes over `keyLength`, less the
// position bytes when `duplicates` is set and `unique` is not: -1, 0 or 1.
int CompareKeyBytes(const unsigned char* a, const unsigned char* b, int keyLength, bool duplicates,
                    bool unique);

// The lowest or highest key of a region: 0x00 or 0xFF over the key length;
// a region-key index starts with 100 and the region, both big-endian 16-bit
// (region 0 stands for 0 in the low key and 0xFFFF in the high one); a
// duplicates index ends with 0x00000000 or 0x7FFFFFFF.
enum class BoundarySide { Low, High };
void BoundaryKey(const IndexDefinition& index, BoundarySide side, std::uint16_t region,
                 unsigned char* key);

// One value of a key segment, typed: a number (for the 16- and 32-bit
// types), a text, a character, an 8-byte real or a phone value.
class KeyValue {
  public:
    enum class Kind { Number, Text, Character, Real, Phone };

    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, char>) KeyValue(T number)
        : kind_(Kind::Number), number_(static_cast<std::int64_t>(number)) {}  // NOLINT
    KeyValue(char ch)
        : kind_(Kind::Character), number_(static_cast<unsigned char>(ch)) {}    // NOLINT
    KeyValue(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}  // NOLINT
    KeyValue(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}   // NOLINT
    KeyValue(const String& text) : kind_(Kind::Text), text_(text.GetText()) {}  // NOLINT
    KeyValue(double real) : kind_(Kind::Real), real_(real) {}                   // NOLINT
    KeyValue(const PHONE& phone) : kind_(Kind::Phone), phone_(phone) {}         // NOLINT

    Kind GetKind() const { return kind_; }
    std::int64_t Number() const { return number_; }
    const std::string& Text() const { return text_; }
    char Character() const { return static_cast<char>(number_); }
    double Real() const { return real_; }
    const PHONE& Phone() const { return phone_; }

  private:
    Kind kind_;
    std::int64_t number_ = 0;
    std::string text_;
    double real_ = 0;
    PHONE phone_;
};

// The value of segment `segment` (0-based) of a key image: numbers back from
// big-endian with the sign bit restored, text up to its NUL upper-cased, one
// character, the phone parts. False (and `value` untouched) for a segment
// number out of range or a segment of type 6 or an unknown type.
bool KeySegmentToValue(const IndexDefinition& index, int segment, const unsigned char* key,
                       KeyValue& value);

// Writes one value per segment, in segment order, at the segments' record
// offsets of `image` (`imageLength` bytes): 16-bit numbers for types 0, 1,
// 8, 9; 32-bit for 2, 3 (little-endian, cut to their width); a text with its
// NUL, cut to the segment length; a character (or a number) for 5; a real
// for 6; a phone for 7. False, with the image partly written, when the list
// is shorter than the segments, a value's kind does not fit its segment or
// a segment lies outside the image.
bool FillImageFromValues(const IndexDefinition& index, unsigned char* image,
                         std::size_t imageLength, std::span<const KeyValue> values);

// Writes the segment values of a key back into a packed image (the inverse
// of the key rules; text upper-cased when asked, type 6 left alone). Segments
// outside the image are skipped.
void KeyToImage(const IndexDefinition& index, const unsigned char* key, unsigned char* image,
                std::size_t imageLength, bool upperCase);

}  // namespace tekra
