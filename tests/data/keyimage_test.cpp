/*
 * Tests for turning record images into index keys and back. BuildIndexKey writes each segment of
 * an IndexDefinition into one key, one segment after another. KeyToImage and KeySegmentToValue
 * read keys back into images or typed values. CompareKeyImages, KeyInRange and CompareKeyBytes
 * order keys. The helpers place a single field at offset 5 of a zeroed 64-byte image and size a
 * one-segment index to match. Null rules and the key test hook decide, through BuildIndexKey's 1
 * or 0 result, whether a record gets a key at all.
 */
#include "QN_TEKRA/data/KeyImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBVar.h"
#include "QN_TEKRA/data/RecordServices.h"

namespace {

using namespace tekra;
using Bytes = std::vector<unsigned char>;

// Builds a one-segment index whose field starts at image offset 5, with the key length derived
// from the type.
IndexDefinition OneSegment(std::int32_t type, std::uint8_t length, std::uint8_t rule = 0,
                           int duplicates = 0) {
    IndexDefinition index;
    index.name = "ONE";
    index.segmentCount = 1;
    index.duplicates = static_cast<std::uint16_t>(duplicates);
    index.segments[0] = IndexSegment{type, rule, length, 5};
    // Key bytes per type: phone 18, text (type 4) its own length, types 2 and 3 four, type 5 one,
    // and every other type two.
    const int bytes =
        type == kSegmentPhone
            ? 18
            : (type == 4 ? length : (type == 2 || type == 3 ? 4 : (type == 5 ? 1 : 2)));
    // A duplicates index adds 4 bytes for the record position, so type 3 with duplicates gives 4 +
    // 4 = 8, the key length used in the duplicates test.
    index.keyLength = static_cast<std::uint16_t>(bytes + (duplicates ? 4 : 0));
    return index;
}

// The KeyBuffer is zero-initialised, so bytes that BuildIndexKey does not write read as 0. Only
// keyLength bytes are returned. position is the record position that a duplicates index appends,
// and upper selects upper-casing of text.
Bytes KeyOf(const IndexDefinition& index, const Bytes& image, std::uint32_t position = 0,
            bool upper = true) {
    KeyBuffer key{};
    BuildIndexKey(index, image.data(), position, key, upper);
    return Bytes(key, key + index.keyLength);
}

// The field must fit in the 59 bytes after offset 5; the rest of the image stays zero.
Bytes ImageWith(const Bytes& field) {
    Bytes image(64, 0);
    std::memcpy(image.data() + 5, field.data(), field.size());
    return image;
}

// Little-endian, as values are stored in images: 0x1234 becomes {0x34, 0x12}.
Bytes Le16(std::uint16_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
}
Bytes Le32(std::uint32_t v) {
    Bytes b(4);
    PutU32(b.data(), v);
    return b;
}
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A segment type, its stored little-endian bytes and the expected key bytes; the key size is also
// used as the segment length.
struct NumberCase {
    std::int32_t type;
    Bytes stored;
    Bytes key;
};

// gtest uses this to label a failing parameter by its type alone.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << "type " << c.type;
}

class NumberKeyTest : public ::testing::TestWithParam<NumberCase> {};

// Round trip: the key must come out of the image, and KeyToImage must put the same stored bytes
// back at offset 5 of a zeroed image.
TEST_P(NumberKeyTest, StoredValueBecomesBigEndianKeyAndBack) {
    const NumberCase& c = GetParam();
    const IndexDefinition index = OneSegment(c.type, static_cast<std::uint8_t>(c.key.size()));
    EXPECT_EQ(KeyOf(index, ImageWith(c.stored)), c.key);

    Bytes back(64, 0);
    KeyToImage(index, c.key.data(), back.data(), back.size(), true);
    EXPECT_EQ(Bytes(back.begin() + 5, back.begin() + 5 + c.stored.size()), c.stored);
}

// Signed types 1 and 2 flip the top bit, so -1 (0xFFFF) becomes 7F FF and 0 becomes 80 00. Types
// 0, 3, 8 and 9 only turn into big-endian order, e.g. 2359 = 0x0937 gives 09 37. Type 5 copies its
// byte.
INSTANTIATE_TEST_SUITE_P(
    Types, NumberKeyTest,
    ::testing::Values(NumberCase{1, Le16(0xFFFF), {0x7F, 0xFF}},  // -1
                      NumberCase{1, Le16(0), {0x80, 0x00}}, NumberCase{1, Le16(1), {0x80, 0x01}},
                      NumberCase{0, Le16(0x1234), {0x12, 0x34}},
                      NumberCase{8, Le16(0xABCD), {0xAB, 0xCD}},
                      NumberCase{9, Le16(2359), {0x09, 0x37}},
                      NumberCase{2, Le32(0xFFFFFFFF), {0x7F, 0xFF, 0xFF, 0xFF}},  // -1
                      NumberCase{2, Le32(5), {0x80, 0x00, 0x00, 0x05}},
                      NumberCase{3, Le32(0x01020304), {0x01, 0x02, 0x03, 0x04}},
                      NumberCase{5, {'Q'}, {'Q'}}));

// Because of the flipped sign bit, byte order matches numeric order: 7F FF (-1) sorts before 80 00
// (0), which sorts before 80 01 (1).
TEST(KeyImage, SignedKeysSortAsTheirValues) {
    const IndexDefinition index = OneSegment(kSegmentSigned16, 2);
    const Bytes minus = KeyOf(index, ImageWith(Le16(0xFFFF)));
    const Bytes zero = KeyOf(index, ImageWith(Le16(0)));
    const Bytes one = KeyOf(index, ImageWith(Le16(1)));
    EXPECT_EQ(CompareKeyImages(index, minus.data(), zero.data()), -1);
    EXPECT_EQ(CompareKeyImages(index, zero.data(), one.data()), -1);
}

// With upper-casing, the trailing NULs of a 6-byte field become blanks but the last key byte is 0,
// giving "ABC  " then 0. Without upper-casing, everything after the text is 0.
TEST(KeyImage, TextIsBlankPaddedWhenUpperCasedAndNulTrimmedOtherwise) {
    const IndexDefinition index = OneSegment(kSegmentText, 6);
    const Bytes image = ImageWith(Text(std::string("abc\0\0\0", 6)));
    EXPECT_EQ(KeyOf(index, image, 0, true), (Bytes{'A', 'B', 'C', ' ', ' ', 0}));
    EXPECT_EQ(KeyOf(index, image, 0, false), (Bytes{'a', 'b', 'c', 0, 0, 0}));
    // Trailing white space goes too without upper-casing; inner blanks stay.
    EXPECT_EQ(KeyOf(index, ImageWith(Text("a b \t ")), 0, false), (Bytes{'a', ' ', 'b', 0, 0, 0}));
}

// Only a–z change; '{', the byte just after 'z', and bytes above 0x7F come back unchanged.
TEST(KeyImage, UpperCasingIsTheFixedAsciiTable) {
    EXPECT_EQ(KeyUpperCase('a'), 'A');
    EXPECT_EQ(KeyUpperCase('z'), 'Z');
    EXPECT_EQ(KeyUpperCase('{'), '{');
    EXPECT_EQ(KeyUpperCase(0xE9), 0xE9);  // no code page: accented bytes stay
}

// The value bytes 00 00 00 07 are followed by the position in big-endian order: 1000 = 0x03E8.
// CompareKeyImages ignores the position, so 1000 and 2000 compare equal. KeyInRange does count it:
// the key at 2000 is above a high bound at 1000. CompareKeyBytes ignores the last four bytes only
// with the flags true, false; the other two calls let the position decide.
TEST(KeyImage, DuplicatesKeyEndsWithThePositionAndComparesWithoutIt) {
    const IndexDefinition index = OneSegment(kSegmentUnsigned32, 4, 0, 1);
    const Bytes image = ImageWith(Le32(7));
    const Bytes at1000 = KeyOf(index, image, 1000);
    EXPECT_EQ(at1000, (Bytes{0, 0, 0, 7, 0x00, 0x00, 0x03, 0xE8}));
    const Bytes at2000 = KeyOf(index, image, 2000);
    EXPECT_EQ(CompareKeyImages(index, at1000.data(), at2000.data()), 0);
    EXPECT_FALSE(KeyInRange(index, at2000.data(), nullptr, at1000.data()));
    EXPECT_TRUE(KeyInRange(index, at1000.data(), at1000.data(), at2000.data()));
    EXPECT_EQ(CompareKeyBytes(at1000.data(), at2000.data(), 8, true, false), 0);
    EXPECT_EQ(CompareKeyBytes(at1000.data(), at2000.data(), 8, true, true), -1);
    EXPECT_EQ(CompareKeyBytes(at2000.data(), at1000.data(), 8, false, false), 1);
}

// The memcpy sizes include each terminating NUL: 1 + 4 + 8 + 5 = 18 bytes. The key repeats them
// unchanged, and KeySegmentToValue yields a Phone-kind value with the same fields.
TEST(KeyImage, PhoneSegmentTakesTheEighteenBytesInOrder) {
    PHONE phone;
    phone.Prefix = '1';
    std::memcpy(phone.AreaCode, "303", 4);
    std::memcpy(phone.Number, "5551234", 8);
    std::memcpy(phone.Extension, "42\0\0", 5);
    Bytes stored(18);
    std::memcpy(stored.data(), &phone, 18);
    const IndexDefinition index = OneSegment(kSegmentPhone, 18);
    EXPECT_EQ(KeyOf(index, ImageWith(stored)), stored);

    KeyValue value(0);
    ASSERT_TRUE(KeySegmentToValue(index, 0, stored.data(), value));
    ASSERT_EQ(value.GetKind(), KeyValue::Kind::Phone);
    EXPECT_STREQ(value.Phone().Number, "5551234");
    EXPECT_EQ(value.Phone().Prefix, '1');
}

// Key bytes follow segment order, not image offsets: 4 text bytes ("AB", a blank, then 0), 80 02
// for the signed 2, then 'x', giving 7 bytes. Segment number 3 does not exist, so reading it
// fails.
TEST(KeyImage, SegmentsFollowEachOtherWithoutGaps) {
    IndexDefinition index;
    index.segmentCount = 3;
    index.segments[0] = IndexSegment{kSegmentText, 0, 4, 10};
    index.segments[1] = IndexSegment{kSegmentSigned16, 0, 2, 5};
    index.segments[2] = IndexSegment{kSegmentChar, 0, 1, 20};
    index.keyLength = 7;
    Bytes image(32, 0);
    std::memcpy(image.data() + 10, "ab", 2);
    PutU16(image.data() + 5, 2);
    image[20] = 'x';
    EXPECT_EQ(KeyOf(index, image), (Bytes{'A', 'B', ' ', 0, 0x80, 0x02, 'x'}));

    KeyValue value(0);
    const Bytes key = KeyOf(index, image);
    ASSERT_TRUE(KeySegmentToValue(index, 1, key.data(), value));
    EXPECT_EQ(value.Number(), 2);
    ASSERT_TRUE(KeySegmentToValue(index, 0, key.data(), value));
    // The text comes back with its padding blank but without the final 0 byte.
    EXPECT_EQ(value.Text(), "AB ");
    ASSERT_TRUE(KeySegmentToValue(index, 2, key.data(), value));
    EXPECT_EQ(value.Character(), 'x');
    EXPECT_FALSE(KeySegmentToValue(index, 3, key.data(), value));
}

// Reading back undoes the sign flip: 0xFFFE gives -2 and 0xFFFFFF9C gives -100. The eight-byte
// type has no value kind, so it is refused.
TEST(KeyImage, SignedValuesComeBackWithTheirSign) {
    const IndexDefinition i16 = OneSegment(kSegmentSigned16, 2);
    const IndexDefinition i32 = OneSegment(kSegmentSigned32, 4);
    KeyValue value(0);
    ASSERT_TRUE(KeySegmentToValue(i16, 0, KeyOf(i16, ImageWith(Le16(0xFFFE))).data(), value));
    EXPECT_EQ(value.Number(), -2);
    ASSERT_TRUE(KeySegmentToValue(i32, 0, KeyOf(i32, ImageWith(Le32(0xFFFFFF9C))).data(), value));
    EXPECT_EQ(value.Number(), -100);
    EXPECT_FALSE(KeySegmentToValue(OneSegment(kSegmentEightByte, 8), 0, Bytes(8).data(), value));
}

// empty tells whether the stored bytes count as an empty field for that type; name labels the case
// in gtest output.
struct RuleCase {
    const char* name;
    std::int32_t type;
    std::uint8_t length;
    Bytes stored;
    bool empty;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class NullRuleTest : public ::testing::TestWithParam<RuleCase> {};

// BuildIndexKey returns 1 when the record belongs in the index and 0 when it is left out.
// kRuleNonEmpty keeps only non-empty fields, kRuleEmpty keeps only empty ones, and rule 0 keeps
// every record.
TEST_P(NullRuleTest, RuleOneKeepsNonEmptyAndRuleTwoEmptySegments) {
    const RuleCase& c = GetParam();
    const Bytes image = ImageWith(c.stored);
    KeyBuffer key{};
    EXPECT_EQ(
        BuildIndexKey(OneSegment(c.type, c.length, kRuleNonEmpty), image.data(), 0, key, true),
        c.empty ? 0 : 1);
    EXPECT_EQ(BuildIndexKey(OneSegment(c.type, c.length, kRuleEmpty), image.data(), 0, key, true),
              c.empty ? 1 : 0);
    EXPECT_EQ(BuildIndexKey(OneSegment(c.type, c.length, 0), image.data(), 0, key, true), 1);
}

// Starts with 18 zero bytes and puts the prefix at 0, area at 1, number at 5 and extension at 13.
// Strings are copied without their NUL, so unused bytes stay 0.
Bytes PhoneBytes(char prefix, const char* area, const char* number, const char* extension) {
    Bytes b(18, 0);
    b[0] = static_cast<unsigned char>(prefix);
    std::memcpy(b.data() + 1, area, std::strlen(area));
    std::memcpy(b.data() + 5, number, std::strlen(number));
    std::memcpy(b.data() + 13, extension, std::strlen(extension));
    return b;
}

// Zero numbers and dates are empty. Text made only of blanks and NULs is empty, and any other
// character makes it non-empty. A zero char is empty, but a blank char is not. A phone is empty
// while its prefix, area, number and extension hold only blanks or zeros; a set byte 17 alone
// still leaves it empty.
INSTANTIATE_TEST_SUITE_P(
    Types, NullRuleTest,
    ::testing::Values(RuleCase{"unsigned16_zero", 0, 2, Le16(0), true},
                      RuleCase{"unsigned16_one", 0, 2, Le16(1), false},
                      RuleCase{"signed16_zero", 1, 2, Le16(0), true},
                      RuleCase{"signed16_minus1", 1, 2, Le16(0xFFFF), false},
                      RuleCase{"signed32_zero", 2, 4, Le32(0), true},
                      RuleCase{"signed32_one", 2, 4, Le32(1), false},
                      RuleCase{"unsigned32_zero", 3, 4, Le32(0), true},
                      RuleCase{"date_zero", 8, 2, Le16(0), true},
                      RuleCase{"text_blank", 4, 6, Text(std::string("  \0\0  ", 6)), true},
                      RuleCase{"text_word", 4, 6, Text("  a"), false},
                      RuleCase{"char_zero", 5, 1, {0}, true},
                      RuleCase{"char_blank", 5, 1, {' '}, false},
                      RuleCase{"phone_blank", 7, 18, PhoneBytes(' ', "   ", "       ", "    "),
                               true},
                      RuleCase{"phone_extension_only_byte17", 7, 18,
                               [] {
                                   Bytes b = PhoneBytes(' ', "", "", "");
                                   b[17] = 'x';  // outside the tested windows
                                   return b;
                               }(),
                               true},
                      RuleCase{"phone_number", 7, 18, PhoneBytes(' ', "", "5551234", ""), false},
                      RuleCase{"phone_extension", 7, 18, PhoneBytes(' ', "", "", "12"), false},
                      RuleCase{"phone_prefix", 7, 18, PhoneBytes('1', "", "", ""), false}));

// Even all-zero bytes are refused by both rules for the eight-byte type, so neither keeps the
// record.
TEST(KeyImage, AnEightByteSegmentFailsBothRules) {
    const Bytes image = ImageWith(Bytes(8, 0));
    KeyBuffer key{};
    EXPECT_EQ(
        BuildIndexKey(OneSegment(kSegmentEightByte, 8, kRuleNonEmpty), image.data(), 0, key, true),
        0);
    EXPECT_EQ(
        BuildIndexKey(OneSegment(kSegmentEightByte, 8, kRuleEmpty), image.data(), 0, key, true), 0);
}

// The counters live in function-local statics, so the plain function that SetKeyTestHook takes can
// record its calls without captured state.
struct HookLog {
    static int& Calls() {
        static int calls = 0;
        return calls;
    }
    static bool& AutoOpenSuppressedSeen() {
        static bool seen = false;
        return seen;
    }
    static bool Accept(const IndexDefinition& index, const unsigned char* key, int segment) {
        ++Calls();
        // While the guard is in scope, SuppressAutoOpen reads true; the test checks that it reads
        // false again once BuildIndexKey returns.
        AutoOpenSuppressed guard;
        AutoOpenSuppressedSeen() = SuppressAutoOpen();
        KeyValue value(0);
        return KeySegmentToValue(index, segment, key, value) && value.Character() == 'E';
    }
};

// The second segment carries kRuleKeyTest. With no hook registered, the record is left out. With
// the hook, it is asked exactly once and its answer decides. If the first segment already fails
// its non-empty rule, the hook is never called.
TEST(KeyImage, RuleBitFourAsksTheKeyTestOnceTheSegmentsBeforePassed) {
    IndexDefinition index;
    index.segmentCount = 2;
    index.segments[0] = IndexSegment{kSegmentUnsigned16, kRuleNonEmpty, 2, 5};
    index.segments[1] = IndexSegment{kSegmentChar, kRuleKeyTest, 1, 7};
    index.keyLength = 3;
    Bytes image(16, 0);
    PutU16(image.data() + 5, 9);
    image[7] = 'E';
    KeyBuffer key{};

    // The hook is process-wide, so it is cleared here and again at the end so that no other test
    // sees it.
    SetKeyTestHook(nullptr);
    EXPECT_EQ(BuildIndexKey(index, image.data(), 0, key, true), 0) << "no test registered";

    SetKeyTestHook(HookLog::Accept);
    HookLog::Calls() = 0;
    EXPECT_EQ(BuildIndexKey(index, image.data(), 0, key, true), 1);
    EXPECT_EQ(HookLog::Calls(), 1);
    EXPECT_TRUE(HookLog::AutoOpenSuppressedSeen());
    EXPECT_FALSE(SuppressAutoOpen());

    image[7] = 'A';
    EXPECT_EQ(BuildIndexKey(index, image.data(), 0, key, true), 0);
    PutU16(image.data() + 5, 0);  // the first segment fails: the test is not asked
    HookLog::Calls() = 0;
    EXPECT_EQ(BuildIndexKey(index, image.data(), 0, key, true), 0);
    EXPECT_EQ(HookLog::Calls(), 0);
    SetKeyTestHook(nullptr);
}

// In kRegionKeyMode, both boundary keys begin with the two bytes 0 and 100. Low zeroes the rest.
// High puts FF in the next four bytes and 7F FF FF FF in the four position bytes. A third argument
// of 7 replaces bytes 2–3 with 00 07. Without region mode, High ignores that argument and is all
// FF.
TEST(KeyImage, BoundaryKeysFillAndCarryTheRegion) {
    IndexDefinition index = OneSegment(kSegmentText, 6, 0, 1);
    index.regionMode = kRegionKeyMode;
    KeyBuffer low{};
    KeyBuffer high{};
    BoundaryKey(index, BoundarySide::Low, 0, low);
    BoundaryKey(index, BoundarySide::High, 0, high);
    EXPECT_EQ(Bytes(low, low + 10), (Bytes{0, 100, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(high, high + 10),
              (Bytes{0, 100, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}));
    BoundaryKey(index, BoundarySide::High, 7, high);
    EXPECT_EQ(Bytes(high, high + 4), (Bytes{0, 100, 0, 7}));

    const IndexDefinition plain = OneSegment(kSegmentUnsigned32, 4);
    BoundaryKey(plain, BoundarySide::High, 3, high);
    EXPECT_EQ(Bytes(high, high + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Each value is written at its segment's offset in stored form: -3 as 0xFFFD and 70000 as a u32,
// little-endian. "abcdefgh" is cut to 4 characters plus a NUL to fit the 5-byte segment. The call
// fails for a value of the wrong kind, for fewer values than segments, and for an image too short
// for the segments.
TEST(KeyImage, ValuesFillTheSegmentsByTypeAndWrongKindsAreRefused) {
    IndexDefinition index;
    index.segmentCount = 4;
    index.segments[0] = IndexSegment{kSegmentSigned16, 0, 2, 5};
    index.segments[1] = IndexSegment{kSegmentUnsigned32, 0, 4, 7};
    index.segments[2] = IndexSegment{kSegmentText, 0, 5, 11};
    index.segments[3] = IndexSegment{kSegmentChar, 0, 1, 16};
    index.keyLength = 12;
    // 0xAA filler shows any byte that the call did not write.
    Bytes image(32, 0xAA);
    const KeyValue values[] = {-3, 70000u, "abcdefgh", 'Z'};
    ASSERT_TRUE(FillImageFromValues(index, image.data(), image.size(), values));
    EXPECT_EQ(GetU16(image.data() + 5), 0xFFFD);
    EXPECT_EQ(GetU32(image.data() + 7), 70000u);
    EXPECT_EQ(Bytes(image.begin() + 11, image.begin() + 16), (Bytes{'a', 'b', 'c', 'd', 0}));
    EXPECT_EQ(image[16], 'Z');

    const KeyValue textForNumber[] = {"1", 1, "a", 'a'};
    EXPECT_FALSE(FillImageFromValues(index, image.data(), image.size(), textForNumber));
    const KeyValue tooFew[] = {1, 2};
    EXPECT_FALSE(FillImageFromValues(index, image.data(), image.size(), tooFew));
    // The char segment sits at offset 16, beyond a 12-byte image.
    EXPECT_FALSE(FillImageFromValues(index, image.data(), 12, values)) << "segment outside image";
}

}  // namespace
