/*
 * Checks that key-segment transforms make raw field bytes compare, through CompareKeys, in the
 * order of the values they hold, or turn into an exact expected byte string. Field and Decimal
 * build the raw bytes, Transformed applies one mode, and the parameterized suites run one mode per
 * case. Further tests cover refused modes and schemas, ModeForFieldType, a collating table, and
 * BuildRecordKey joining record segments and a trailing number into one key.
 */
#include "QN_TEKRA/isam/key_segment.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "QN_TEKRA/isam/errors.h"
#include "QN_TEKRA/isam/node.h"

namespace isam::test {
namespace {

// Gives the value's raw bytes as a record would store them, one per byte of its type: 8 for a
// double, 2 for an int16_t.
template <typename T>
std::vector<std::uint8_t> Field(T value) {
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));  // the record holds it little-endian
    return bytes;
}

// Works on its own copy with field index 0, no collating table and no schema. A nonzero status
// fails the test without stopping it, and the bytes come back either way so the caller's check
// still runs.
std::vector<std::uint8_t> Transformed(std::vector<std::uint8_t> bytes, std::uint16_t mode) {
    EXPECT_EQ(TransformKeySegment(0, mode, static_cast<int>(bytes.size()), bytes.data(), nullptr,
                                  nullptr),
              0);
    return bytes;
}

// 10-byte decimal: sign, exponent, 16 packed digits least significant byte
// first; `digits` is the value's digit string.
std::vector<std::uint8_t> Decimal(bool negative, int exponent, std::uint64_t digits) {
    std::vector<std::uint8_t> bytes(10, 0);
    bytes[0] = negative ? 0x80 : 0;
    bytes[1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(exponent));
    // Two digits per byte, the more significant in the high nibble: digits 12 gives bytes[2] =
    // 0x12 with zeros after it, and digits 5 gives bytes[2] = 0x05.
    for (int i = 0; i < 8; ++i) {
        const int low = static_cast<int>(digits % 10);
        digits /= 10;
        const int high = static_cast<int>(digits % 10);
        digits /= 10;
        bytes[2 + i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return bytes;
}

struct OrderCase {
    const char* name;
    std::uint16_t mode;
    std::vector<std::vector<std::uint8_t>> ascending;  // record fields in key order
};
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Only neighbours are compared, each transformed on its own. Every case uses one field width, so
// the lower key's size is also the higher one's, and the keys must differ strictly.
TEST_P(KeyOrderTest, KeysOrderLikeTheValues) {
    const OrderCase& c = GetParam();
    for (std::size_t i = 1; i < c.ascending.size(); ++i) {
        const auto lower = Transformed(c.ascending[i - 1], c.mode);
        const auto higher = Transformed(c.ascending[i], c.mode);
        EXPECT_LT(CompareKeys(lower.data(), higher.data(), static_cast<int>(lower.size())), 0)
            << "between values " << i - 1 << " and " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KeyOrderTest,
    ::testing::Values(
        OrderCase{"Float",
                  9,
                  {Field(-1e9), Field(-1.5), Field(-0.25), Field(0.0), Field(1.5), Field(3e9)}},
        OrderCase{"FloatDescending", 9 | kSegmentDescending, {Field(1.5), Field(0.0), Field(-1.5)}},
        OrderCase{"Signed",
                  8,
                  {Field<std::int32_t>(INT_MIN), Field<std::int32_t>(-1), Field<std::int32_t>(0),
                   Field<std::int32_t>(1)}},
        OrderCase{"SignedShort",
                  8,
                  {Field<std::int16_t>(-300), Field<std::int16_t>(-1), Field<std::int16_t>(0),
                   Field<std::int16_t>(2)}},
        OrderCase{
            "Unsigned",
            1,
            {Field<std::uint32_t>(1), Field<std::uint32_t>(256), Field<std::uint32_t>(0x01000000)}},
        OrderCase{"Decimal",
                  10,
                  {Decimal(true, 3, 5), Decimal(false, 0, 7), Decimal(false, 1, 12),
                   Decimal(false, 2, 12), Decimal(false, 3, 5)}},
        OrderCase{"Descending", kSegmentDescending, {{'b'}, {'a'}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BytesCase {
    const char* name;
    std::uint16_t mode;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
};
void PrintTo(const BytesCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(KeyBytesTest, TransformsAsTabled) {
    EXPECT_EQ(Transformed(GetParam().in, GetParam().mode), GetParam().out);
}

// The expected EndJustified result swaps the two letters and turns the trailing zero byte into a
// space, while Upper leaves '{' and '1' as they are.
INSTANTIATE_TEST_SUITE_P(
    Modes, KeyBytesTest,
    ::testing::Values(
        BytesCase{"Plain", 0, {3, 2, 1}, {3, 2, 1}}, BytesCase{"Reversed", 1, {1, 2, 3}, {3, 2, 1}},
        BytesCase{"Serial", 3, {1, 2}, {2, 1}},
        BytesCase{"Upper", 2, {'a', 'z', '{', '1'}, {'A', 'Z', '{', '1'}},
        BytesCase{"PackedSmall", 6, {0x05, 0x12}, {0xF5, 0x12}},
        BytesCase{"PackedLarge", 6, {0x12, 0x34}, {0x07, 0x65}},
        BytesCase{"EndJustified", kSegmentEndJustified, {'A', 'B', ' ', 0}, {'B', 'A', ' ', ' '}},
        BytesCase{"DecimalZeroShift",
                  10,
                  {0, 2, 0x12, 0, 0, 0, 0, 0, 0, 0},
                  {1, 0x80 + 2 - 14, 0x12, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Modes 4, 11 and 0x100 are refused outright. Mode 12 needs a schema, and with a one-entry schema
// field index 1 lies beyond it. The record segment {6, 4} fails because 6 + 4 = 10 runs past the
// 8-byte record.
TEST(KeySegment, Errors) {
    std::uint8_t bytes[10] = {};
    EXPECT_EQ(TransformKeySegment(0, 4, 4, bytes, nullptr, nullptr), kBadSegmentMode);
    EXPECT_EQ(TransformKeySegment(0, 11, 4, bytes, nullptr, nullptr), kBadSegmentMode);
    EXPECT_EQ(TransformKeySegment(0, 0x100, 4, bytes, nullptr, nullptr), kBadSegmentMode);
    EXPECT_EQ(TransformKeySegment(0, 12, 4, bytes, nullptr, nullptr), kNoSchema);
    KeySchema schema;
    schema.fieldTypes = {40};
    EXPECT_EQ(TransformKeySegment(1, 12, 4, bytes, nullptr, &schema), kFieldBeyondSchema);
    const std::uint8_t record[8] = {};
    std::uint8_t key[8];
    EXPECT_EQ(BuildRecordKey({{6, 4, 0, 0}}, record, 8, 8, false, 0, nullptr, nullptr, key),
              kSegmentBeyondRecord);
    EXPECT_EQ(BuildRecordKey({{2, -1, 0, 0}}, record, 8, 8, false, 0, nullptr, nullptr, key),
              kSegmentBeyondRecord);  // a negative length copies nothing
}

TEST(KeySegment, SchemaTypesChooseTheMode) {
    EXPECT_EQ(ModeForFieldType(10), 0);
    EXPECT_EQ(ModeForFieldType(33), 8);
    EXPECT_EQ(ModeForFieldType(44), 1);
    EXPECT_EQ(ModeForFieldType(90), 9);
    EXPECT_EQ(ModeForFieldType(105), 10);
    EXPECT_EQ(ModeForFieldType(200), 0);  // above 170 counts as 146
    // Mode 12 takes the field's mode from its schema type: field 1 has type 44, which maps to 1,
    // and mode 1 reverses, so {1, 2} begins with 2. Mode 13 on field 0 is expected to upper-case
    // 'a'.
    KeySchema schema;
    schema.fieldTypes = {0, 44};
    std::uint8_t text[2] = {'a', 'b'};
    ASSERT_EQ(TransformKeySegment(0, 13, 2, text, nullptr, &schema), 0);
    EXPECT_EQ(text[0], 'A');
    std::uint8_t number[2] = {1, 2};
    ASSERT_EQ(TransformKeySegment(1, 12, 2, number, nullptr, &schema), 0);
    EXPECT_EQ(number[0], 2);
}

TEST(KeySegment, CollatingTableAndRecordKeys) {
    // Each byte value gets two table bytes: its collating weight, here 255 - b, and a 0. So byte
    // 10 becomes 245.
    std::uint8_t table[512];
    for (int b = 0; b < 256; ++b) {
        table[2 * b] = static_cast<std::uint8_t>(255 - b);
        table[2 * b + 1] = 0;
    }
    std::uint8_t bytes[1] = {10};
    ASSERT_EQ(TransformKeySegment(0, kSegmentCollating, 1, bytes, table, nullptr), 0);
    EXPECT_EQ(bytes[0], 245);
    const std::uint8_t record[8] = {0, 'x', 'y', 0x34, 0x12, 0, 0, 0};
    std::uint8_t key[8];
    // Segments read as {offset, length, mode, ...}. Bytes 3-4 (0x34, 0x12) reversed by mode 1 give
    // 0x12, 0x34, and bytes 1-2 upper-cased by mode 2 give 'X', 'Y'. With the flag true,
    // 0x01020304 fills the last four bytes, most significant first.
    ASSERT_EQ(BuildRecordKey({{3, 2, 1, 0}, {1, 2, 2, 0}}, record, 8, 8, true, 0x01020304, nullptr,
                             nullptr, key),
              0);
    const std::uint8_t expected[8] = {0x12, 0x34, 'X', 'Y', 1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(key, expected, 8));
}

}  // namespace
}  // namespace isam::test
