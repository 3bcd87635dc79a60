/*
 * Checks the text helpers against fixed expectations: trimming with a chosen blank set, reading a
 * fixed-width field up to its first nul, hex encoding and decoding, printf-style formatting, and
 * cents shown as a signed decimal amount. Each test builds its inputs inline and compares whole
 * results, streaming the input into the failure message so a bad row names itself.
 */
#include "QN_TEKRA/data/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

using namespace tekra;

// A character outside the chosen set stops the trim, so "\v a \f" stays whole under kLineBlanks
// but loses both ends under kWhiteSpace; TrimmedRight keeps the leading blanks.
TEST(Trimmed, EachBlankSetTrimsOnlyItsOwnCharacters) {
    const struct {
        const char* text;
        std::string_view blanks;
        const char* both;
        const char* right;
    } cases[] = {
        {"  a b  ", kSpaces, "a b", "  a b"},    {"\t a \r\n", kSpaces, "\t a \r\n", "\t a \r\n"},
        {"\t a \r\n", kLineBlanks, "a", "\t a"}, {"\v a \f", kLineBlanks, "\v a \f", "\v a \f"},
        {"\v a \f", kWhiteSpace, "a", "\v a"},   {"", kLineBlanks, "", ""},
        {" \t\r\n", kLineBlanks, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trimmed(c.text, c.blanks), c.both) << '"' << c.text << '"';
        EXPECT_EQ(TrimmedRight(c.text, c.blanks), c.right) << '"' << c.text << '"';
    }
}

TEST(FieldText, StopsAtTheFirstNulOrTheFieldsEnd) {
    const char full[4] = {'A', 'B', 'C', 'D'};
    const char cut[4] = {'A', '\0', 'C', 'D'};
    const char empty[4] = {};
    EXPECT_EQ(FieldText(full), "ABCD");
    EXPECT_EQ(FieldText(cut), "A");
    EXPECT_EQ(FieldText(empty), "");
}

TEST(HexText, EveryByteRoundTripsAndOnlyItsOwnFormReads) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const std::string hex = HexText(bytes);
    EXPECT_EQ(hex.substr(0, 6), "000102");
    EXPECT_EQ(hex.substr(hex.size() - 4), "feff");
    std::string back;
    ASSERT_TRUE(TextFromHex(hex, &back));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(HexText("INV7"), "494e5637");
    // "4E" fails as well as odd lengths, non-hex digits, blanks and signs, so only the lower-case
    // form HexText writes is read back.
    for (const char* bad : {"4", "4G", "4E", "49 4e", "-"})
        EXPECT_FALSE(TextFromHex(bad, &back)) << bad;
}

TEST(FormatText, WritesTheWholeTextHoweverLong) {
    // A 5000-character argument checks that the result is never cut at a fixed buffer size.
    const std::string part(5000, 'x');
    EXPECT_EQ(FormatText("%s-%d", part.c_str(), 42), part + "-42");
    EXPECT_EQ(FormatText("%s", ""), "");
}

TEST(FormatCents, SignFirstThenTheMagnitude) {
    const struct {
        std::int64_t cents;
        const char* text;
    } cases[] = {
        {0, "0.00"},   {5, "0.05"},     {1234, "12.34"}, {-1234, "-12.34"},
        {-5, "-0.05"}, {-100, "-1.00"}, {100, "1.00"},   {INT64_MIN, "-92233720368547758.08"}};
    // INT64_MIN cannot be negated inside an int64, yet the table expects all of its magnitude,
    // 9223372036854775808, shown as 92233720368547758.08.
    for (const auto& c : cases) EXPECT_EQ(FormatCents(c.cents), c.text) << c.cents;
}

}  // namespace
