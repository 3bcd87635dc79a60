/*
 * Checks the layout of the 128-byte file header in two ways. A table-driven test sets one field at
 * a time and requires its bytes to land little-endian at the listed offset, with every other byte
 * zero. It also requires that Decode followed by Encode gives back the same bytes. Engine tests
 * then make real data and index files and compare their headers with golden strings built by
 * Golden. A last group checks where a data file's first record lies, both through the engine's
 * reported ends and through FirstRecordOffset directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "QN_TEKRA/isam/file_header.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

// Every field of the header table: its offset, its width and a setter.
struct FieldCase {
    // Used as the test's name, so it must be a valid gtest name; the member's own spelling, as the
    // macro stringizes it, always is.
    const char* name;
    int offset;
    int width;
    // Casts the value to the member's own type first, so a one-byte field keeps only the low byte
    // of what it is given.
    std::function<void(FileHeader&, std::uint32_t)> set;
};

// Lets gtest print a case by its field name rather than dumping the struct's bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

// #member turns the member's spelling into the case name, and decltype gives the lambda the
// member's own type for its cast.
#define FIELD(member, offset, width)                                                               \
    FieldCase {                                                                                    \
#member, offset, width,                                                                    \
            [](FileHeader & h, std::uint32_t v) { h.member = static_cast<decltype(h.member)>(v); } \
    }

// Offsets rise through the header; the bytes no row names (28-39 and 116-127) are covered only by
// the round-trip test below.
const FieldCase kFields[] = {
    FIELD(physicalEndLess1, 0, 4), FIELD(chainHead, 4, 4),     FIELD(logicalEndLess1, 8, 4),
    FIELD(rootNode, 12, 4),        FIELD(firstLeaf, 16, 4),    FIELD(serial, 20, 4),
    FIELD(count, 24, 4),           FIELD(formatWord, 40, 2),   FIELD(nodeSize, 42, 2),
    FIELD(recordLength, 44, 2),    FIELD(extentSize, 46, 2),   FIELD(modeWord, 48, 2),
    FIELD(secondModeWord, 50, 2),  FIELD(leafArea, 52, 2),     FIELD(nodeArea, 54, 2),
    FIELD(updateFlag, 56, 1),      FIELD(keyType, 57, 1),      FIELD(duplicates, 58, 1),
    FIELD(keyTypeBit10, 59, 1),    FIELD(padByte, 60, 1),      FIELD(formatByte61, 61, 1),
    FIELD(formatByte62, 62, 1),    FIELD(formatByte63, 63, 1), FIELD(fileType, 64, 2),
    FIELD(keyLength, 66, 2),       FIELD(memberCount, 68, 2),  FIELD(memberNumber, 70, 2),
    FIELD(word72, 72, 4),          FIELD(word76, 76, 4),       FIELD(headerOffset, 80, 4),
    FIELD(word84, 84, 4),          FIELD(word88, 88, 4),       FIELD(optionWord, 92, 2),
    FIELD(quarterNode, 94, 2),     FIELD(lengthMarker, 96, 2), FIELD(extendedFlags, 98, 2),
    FIELD(headerKind, 100, 4),     FIELD(word104, 104, 4),     FIELD(writeCounter, 108, 4),
    FIELD(closeTime, 112, 4),
};

class HeaderFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HeaderFieldTest, EncodesAtItsOffsetLittleEndianAndDecodesBack) {
    const FieldCase& c = GetParam();
    // Keeps the top `width` bytes of the pattern: width 4 gives 0xA1B2C3D4, 2 gives 0xA1B2, 1
    // gives 0xA1, so every byte of the field is nonzero and a misplaced byte shows.
    const std::uint32_t value = 0xA1B2C3D4u >> (8 * (4 - c.width));
    FileHeader h;
    c.set(h, value);
    std::uint8_t bytes[kHeaderSize];
    h.Encode(bytes);
    for (int i = 0; i < kHeaderSize; ++i) {
        // Every byte outside the field must stay zero, so the rest of a freshly made FileHeader
        // must encode to zeros.
        const bool inField = i >= c.offset && i < c.offset + c.width;
        const std::uint8_t expected =
            inField ? static_cast<std::uint8_t>(value >> (8 * (i - c.offset))) : 0;
        EXPECT_EQ(bytes[i], expected) << "byte " << i;
    }
    // Re-encoding the decoded header must give the same 128 bytes, so Decode reads back each field
    // Encode wrote.
    FileHeader back = FileHeader::Decode(bytes);
    std::uint8_t again[kHeaderSize];
    back.Encode(again);
    EXPECT_EQ(0, std::memcmp(bytes, again, kHeaderSize));
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderFieldTest, ::testing::ValuesIn(kFields),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderBytes, ReservedRangesRoundTrip) {
    std::uint8_t bytes[kHeaderSize];
    // Bytes run 3, 10, 17, ... wrapping mod 256, so neighbours always differ and a byte that
    // Decode drops or shifts, including in the unnamed gaps, breaks the comparison.
    for (int i = 0; i < kHeaderSize; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::uint8_t again[kHeaderSize];
    FileHeader::Decode(bytes).Encode(again);
    EXPECT_EQ(0, std::memcmp(bytes, again, kHeaderSize));
}

// A golden header: 128 zero bytes with the listed little-endian values.
std::string Golden(std::initializer_list<std::tuple<int, int, std::uint32_t>> fields) {
    std::string bytes(kHeaderSize, '\0');
    for (auto [offset, width, value] : fields) {
        // Writes the low byte first: {46, 2, 512} puts 0x00 at byte 46 and 0x02 at byte 47.
        for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
    }
    return bytes;
}

TEST_F(EngineTest, DataFileHeaderMatchesGoldenBytes) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "rec10.dat", 10, 512, 0x40), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    const std::string bytes = Bytes("rec10.dat");
    // 130 bytes means the header plus two bytes and no records: 130 is the first multiple of 10
    // from 128 on.
    ASSERT_EQ(bytes.size(), 130u);
    // Both ends-less-one hold 129, that is 130 - 1, the first record's offset less one.
    EXPECT_EQ(bytes.substr(0, kHeaderSize), Golden({{0, 4, 129},
                                                    {8, 4, 129},
                                                    {40, 2, 129},
                                                    {44, 2, 10},
                                                    {46, 2, 512},
                                                    {48, 2, 0x40},
                                                    {50, 2, 0x40},
                                                    {58, 1, 1},
                                                    {61, 1, 2},
                                                    {62, 1, 1},
                                                    {63, 1, 4},
                                                    {96, 2, 255},
                                                    {100, 4, 47},
                                                    {108, 4, 1}}));
    // The two bytes between the header and the first record are written as 0xFF.
    EXPECT_EQ(bytes.substr(128), "\xFF\xFF");
}

TEST_F(EngineTest, IndexFileHeaderMatchesGoldenBytes) {
    Start(16, 4);  // 512-byte nodes
    ASSERT_EQ(MakeIndexFile(3, "keys.idx", 8, 0x10, 0, 2, 1024, kModeExclusive), 0);
    ASSERT_EQ(DefineIndexMember(3, 12, 0, 1, 1), 0);
    ASSERT_EQ(CloseFileNumber(3), 0);
    const std::string bytes = Bytes("keys.idx");
    // 2 members: the first node lies at the multiple of 512 at or above 256 + 512 + 127.
    ASSERT_EQ(bytes.size(), 1024u);
    // 41 entries of 12 bytes fit in 494 bytes: the leaf area is 12 x 41 - 8.
    EXPECT_EQ(bytes.substr(0, kHeaderSize),
              Golden({{0, 4, 1023}, {8, 4, 1023}, {40, 2, 129},  {42, 2, 512},  {46, 2, 1024},
                      {52, 2, 484}, {54, 2, 494}, {57, 1, 0x10}, {59, 1, 0x10}, {60, 1, 32},
                      {61, 1, 2},   {62, 1, 1},   {63, 1, 4},    {64, 2, 1},    {66, 2, 8},
                      {68, 2, 2},   {94, 2, 128}, {96, 2, 255},  {100, 4, 40},  {108, 4, 1}}));
    // Member 1: bytes 12-127 at 128 + 12; its first 12 bytes stay new space.
    // With duplicates 494 / 12 = 41 keys fit: the leaf area is 12 x 40.
    EXPECT_EQ(bytes.substr(128, 12), std::string(12, '\xFF'));
    EXPECT_EQ(bytes.substr(128 + 12, kHeaderSize - 12), Golden({{40, 2, 129},
                                                                {42, 2, 512},
                                                                {46, 2, 1024},
                                                                {52, 2, 480},
                                                                {54, 2, 494},
                                                                {58, 1, 1},
                                                                {60, 1, 32},
                                                                {61, 1, 2},
                                                                {62, 1, 1},
                                                                {63, 1, 4},
                                                                {64, 2, 1},
                                                                {66, 2, 12},
                                                                {70, 2, 1},
                                                                {80, 4, 128},
                                                                {94, 2, 128},
                                                                {96, 2, 255},
                                                                {100, 4, 40},
                                                                {108, 4, 1}})
                                                            .substr(12));
    EXPECT_EQ(bytes.substr(256), std::string(1024 - 256, '\xFF'));  // member 2 never defined
}

struct FirstRecordCase {
    int recordLength;
    std::int32_t firstRecord;
};
void PrintTo(const FirstRecordCase& c, std::ostream* os) {
    *os << c.recordLength;
}

// Mixes the engine fixture with a parameter so each record length runs against a freshly started
// engine.
class FirstRecordTest : public EngineTest, public ::testing::WithParamInterface<FirstRecordCase> {};

TEST_P(FirstRecordTest, LiesAtTheFirstMultipleOfTheLengthFrom128) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "f.dat", GetParam().recordLength, 0, kModeExclusive), 0);
    // With no record allocated yet, the logical end and the physical end both equal the first
    // record's offset.
    EXPECT_EQ(QueryFileInfo(0, kInfoLogicalEnd), GetParam().firstRecord);   // logical end
    EXPECT_EQ(QueryFileInfo(0, kInfoPhysicalEnd), GetParam().firstRecord);  // physical end
    EXPECT_EQ(FirstRecordOffset(GetParam().recordLength),
              static_cast<std::uint32_t>(GetParam().firstRecord));
}

// 5 gives 130 (26 x 5), and 200 gives 200 because a length above 128 is its own first multiple.
INSTANTIATE_TEST_SUITE_P(Lengths, FirstRecordTest,
                         ::testing::Values(FirstRecordCase{10, 130}, FirstRecordCase{200, 200},
                                           FirstRecordCase{128, 128}, FirstRecordCase{5, 130}),
                         [](const auto& info) { return std::to_string(info.param.recordLength); });

TEST(FirstRecordOffset, IsTheFirstMultipleOfTheLengthFromTheHeaderOn) {
    // A length of 0 yields 128 rather than a division by zero, 64 yields 128 because 128 is
    // already a multiple, and 569 yields itself.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {100, 200}, {128, 128}, {129, 129}, {1, 128}, {50, 150}, {569, 569}, {0, 128}, {64, 128}};
    for (const auto& [length, offset] : cases)
        EXPECT_EQ(FirstRecordOffset(length), offset) << "record length " << length;
}

}  // namespace
}  // namespace isam::test
