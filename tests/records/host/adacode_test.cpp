/*
 * Exercises the AdaCode procedure-code value and its AdaCodeVar record field without any open
 * database. A value holds the code times 100 plus a two-digit suffix, so 111050 is code 1110 with
 * suffix 50. The tests cover formatting by style, parsing text into that scaled number, choosing a
 * category from value ranges, and the field's four-byte storage, cloning and clearing. Message
 * boxes go to the headless log, which the fixture clears before and after each test so that box
 * counts belong to one test.
 */
#include "QN_TEKRA/records/host/AdaCode.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/window/messagebox.h"

namespace {

using namespace tekra;

class AdaCodeTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::Headless().Clear(); }
    void TearDown() override { platform::Headless().Clear(); }
};

// Style 1 prints code.suffix with a zero-padded suffix (111005 gives "1110.05"), style 2 prints
// the suffix alone, and style 0 prints the code alone. A zero suffix gives the bare code in every
// listed style, including 7.
TEST_F(AdaCodeTest, FormatsByStyleAndAZeroSuffixGivesTheCodeAlone) {
    struct Case {
        std::uint32_t value;
        int style;
        const char* text;
    };
    const Case cases[] = {
        {111000, 0, "1110"}, {111000, 1, "1110"},    {111000, 2, "1110"},
        {111000, 7, "1110"}, {111050, 0, "1110"},    {111050, 1, "1110.50"},
        {111050, 2, "50"},   {111005, 1, "1110.05"}, {0, 1, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdaCode(c.value).Format(c.style).ToStd(), c.text) << c.value << " " << c.style;
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(AdaCodeTest, AnUnknownStyleShowsMessage8023AndGivesTheCode) {
    // Style 3 with a non-zero suffix shows exactly one box with this text and falls back to the
    // bare code.
    EXPECT_EQ(AdaCode(111050).Format(3).ToStd(), "1110");
    ASSERT_EQ(platform::Headless().Boxes().size(), 1u);
    EXPECT_EQ(platform::Headless().Boxes()[0].text, "Unknown procedure code format.");
}

// Without a registered procedure-code file only the number is read.
TEST_F(AdaCodeTest, ParsesNumbersWithoutTheCodeFile) {
    struct Case {
        const char* text;
        std::uint32_t before;
        std::uint32_t after;
    };
    // An optional single leading D or d is accepted, and a fraction is read as hundredths, so
    // "1110.5" gives 111050. Blank text gives 0. Malformed text ("X1110", a lone "D", "DD1110")
    // keeps the previous 7. Numbers beyond 99999999 once scaled ("1000000", "1e300", "4294967296")
    // give 0 instead of keeping 7.
    const Case cases[] = {
        {"D1110", 7, 111000}, {"d1110", 7, 111000}, {"1110.5", 7, 111050},
        {"", 7, 0},           {"   ", 7, 0},        {"X1110", 7, 7},
        {"D", 7, 7},          {"DD1110", 7, 7},     {"999999.99", 7, 99999999},
        {"1000000", 7, 0},    {"1e300", 7, 0},      {"4294967296", 7, 0},
    };
    for (const Case& c : cases) {
        AdaCode code(c.before);
        code.Parse(c.text);
        EXPECT_EQ(code.Value(), c.after) << '"' << c.text << '"';
    }
}

TEST_F(AdaCodeTest, CategoriesFollowTheFirstMatchingRange) {
    struct Case {
        std::uint32_t value;
        int category;
    };
    // The narrow bands are checked before their enclosing band. For example, 251000–266400 gives
    // 12 and 270000–289999 gives 8, although the numbers around them give 3. Values below 10000,
    // 20001–39999 and 1000000 give 1.
    const Case cases[] = {
        {0, 1},        {9'999, 1},    {10'000, 0},   {20'000, 0},    {20'001, 1},   {39'999, 1},
        {40'000, 0},   {99'999, 0},   {100'000, 2},  {199'999, 2},   {200'000, 3},  {250'999, 3},
        {251'000, 12}, {266'400, 12}, {266'401, 3},  {266'499, 3},   {269'999, 3},  {270'000, 8},
        {289'999, 8},  {290'000, 3},  {294'999, 3},  {295'000, 13},  {295'599, 13}, {295'600, 3},
        {299'999, 3},  {300'000, 4},  {400'000, 5},  {500'000, 6},   {600'000, 7},  {700'000, 9},
        {800'000, 10}, {900'000, 11}, {999'999, 11}, {1'000'000, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(AdaCode(c.value).Category(), c.category) << c.value;
}

// ToRecord writes exactly four bytes, low byte first, so 0x01020304 becomes 04 03 02 01. The 0xEE
// guard bytes on either side show that nothing outside the given span is touched.
TEST_F(AdaCodeTest, TheFieldStoresFourLittleEndianBytesAndClearsToStyleOne) {
    AdaCodeVar field(0x01020304);
    field.SetStyle(2);
    unsigned char bytes[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    field.ToRecord(bytes + 1, 4);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(bytes[1], 0x04);
    EXPECT_EQ(bytes[4], 0x01);
    EXPECT_EQ(bytes[5], 0xEE);
    AdaCodeVar read;
    read.FromRecord(bytes + 1, 4);
    EXPECT_EQ(read.Value(), 0x01020304u);
    EXPECT_EQ(field.TypeId(), 16);
    EXPECT_EQ(field.Size(), 16);

    // The clone keeps the value, the type and style 2. Equals also compares type: a UlongVar
    // holding the same number is not equal.
    auto clone = field.Clone();
    EXPECT_EQ(clone->TypeId(), 16);
    EXPECT_EQ(clone->GetNumber(), 0x01020304);
    EXPECT_EQ(static_cast<AdaCodeVar&>(*clone).Style(), 2);
    EXPECT_EQ(clone->Equals(field), 1);
    EXPECT_EQ(UlongVar(0x01020304).Equals(field), 0);

    // Clear zeroes the value and resets the style to 1. That is why Format() with no argument then
    // prints "1110.50" after SetNumber reads the raw 32-bit value through its pointer.
    field.Clear();
    EXPECT_EQ(field.Value(), 0u);
    EXPECT_EQ(field.Style(), 1);
    const std::uint32_t raw = 111050;
    field.SetNumber(&raw);
    EXPECT_EQ(field.Format().ToStd(), "1110.50");
    field.Parse("D2740");
    EXPECT_EQ(field.Value(), 274000u);
}

}  // namespace
