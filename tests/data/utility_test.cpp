/*
 * Checks the general utility helpers: number and byte-size formatting, person names, field masks,
 * array insert and delete, and the fixed-width character field routines. Most formatting cases sit
 * in one parameterised table whose rows each hold a name, a lambda producing a string and the
 * expected text. InsertInto and DeleteFrom turn array calls into strings, so those rows compare as
 * text too. A second group checks FormatPersonNameString and TestTextsAgainstCharSet, which works
 * on String objects.
 */
#include "QN_TEKRA/data/Utility.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QN_TEKRA/data/FixedText.h"

namespace {

using namespace tekra;

// Array cases show the array as its items and the count after the call.
std::string InsertInto(std::string items, std::size_t index) {
    // Sixteen zero bytes leave room to insert past the items; only the first count bytes go into
    // the result.
    char array[16] = {};
    items.copy(array, items.size());
    std::uint16_t count = static_cast<std::uint16_t>(items.size());
    // The count is passed by reference and grows when the insert succeeds; done is the returned
    // flag shown before the colon.
    int done = InsertArrayItem(array, "+", index, 1, count);
    return std::to_string(done) + ":" + std::string(array, count);
}

std::string DeleteFrom(std::string items, std::size_t index) {
    char array[16] = {};
    items.copy(array, items.size());
    std::uint32_t count = static_cast<std::uint32_t>(items.size());
    // The count is shrunk by the call, so the result shows only the items still in use.
    DeleteArrayItem(array, index, 1, count);
    return std::string(array, count);
}

struct UtilityCase {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
};

// Printing only the name keeps failure messages short, as the lambda has no readable form.
void PrintTo(const UtilityCase& c, std::ostream* os) {
    *os << c.name;
}

class UtilityTexts : public ::testing::TestWithParam<UtilityCase> {};

TEST_P(UtilityTexts, GiveTheExpectedText) {
    EXPECT_EQ(GetParam().run(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UtilityTexts,
    ::testing::Values(
        UtilityCase{"commas", [] { return FormatLongWithCommas(1234567).str(); }, "1,234,567"},
        UtilityCase{"commas_negative", [] { return FormatLongWithCommas(-1234).str(); }, "-1,234"},
        UtilityCase{"commas_zero", [] { return FormatLongWithCommas(0).str(); }, "0"},
        UtilityCase{"commas_min", [] { return FormatLongWithCommas(INT32_MIN).str(); },
                    "-2,147,483,648"},
        UtilityCase{"commas_1000", [] { return FormatLongWithCommas(1000).str(); }, "1,000"},
        UtilityCase{"commas_999", [] { return FormatLongWithCommas(999).str(); }, "999"},
        UtilityCase{"commas_inner_zeros", [] { return FormatLongWithCommas(1000005).str(); },
                    "1,000,005"},
        UtilityCase{"ucommas_max", [] { return FormatUlongWithCommas(4294967295u).str(); },
                    "4,294,967,295"},
        UtilityCase{"bytes_1023", [] { return std::string(FormatByteSize(1023, 0)); },
                    "1023 Bytes"},
        UtilityCase{"bytes_1024", [] { return std::string(FormatByteSize(1024, 1)); }, "1.0 KB"},
        UtilityCase{"bytes_negative", [] { return std::string(FormatByteSize(-5000, 0)); },
                    "-5000 Bytes"},
        UtilityCase{"bytes_mb", [] { return std::string(FormatByteSize(1572864, 2)); }, "1.50 MB"},
        UtilityCase{"bytes_pb", [] { return std::string(FormatByteSize(1LL << 50, 0)); }, "1 ??"},
        UtilityCase{"bytes_beyond", [] { return std::string(FormatByteSize(1LL << 61, 0)); },
                    "2048 ??"},
        UtilityCase{"name_fits",
                    [] { return std::string(FormatPersonName("Ann ", "B", "Lee", 0)); },
                    "Ann B Lee"},
        UtilityCase{"name_no_middle",
                    [] { return std::string(FormatPersonName("Ann", "  ", "Lee", 1)); },
                    "Lee, Ann"},
        UtilityCase{"name_initials",
                    [] {
                        // Long parts shrink to initials with points; in the next row only the
                        // middle name does.
                        return std::string(
                            FormatPersonName("Elizabeth", "Margaret", "Worthington-Kay", 1));
                    },
                    "Worthington-Kay, E. M."},
        UtilityCase{
            "name_middle_initial",
            [] { return std::string(FormatPersonName("Elizabeth", "Ann", "Worthingtons", 0)); },
            "Elizabeth A. Worthingtons"},
        UtilityCase{
            "name_parts_cut",
            [] { return std::string(FormatPersonName("", "", "Abcdefghijklmnopqrstuvwxyz", 0)); },
            " Abcdefghijklmno"},
        UtilityCase{"mask_ssn",
                    [] { return std::string(ApplyFieldMask("123456789", "ddd-dd-dddd")); },
                    "123-45-6789"},
        UtilityCase{"mask_short", [] { return std::string(ApplyFieldMask("1234", "ddd-dd-dddd")); },
                    "123-4 -    "},
        UtilityCase{"mask_hidden",
                    [] { return std::string(ApplyFieldMask("123456789", "HHH-HH-dddd")); },
                    "   -  -6789"},
        UtilityCase{"mask_literals", [] { return std::string(ApplyFieldMask("ab", "(x)-Z")); },
                    "(a)-Z"},
        UtilityCase{"mask_capped",
                    [] { return std::string(ApplyFieldMask("", std::string(100, '-').c_str())); },
                    std::string(80, '-')},
        UtilityCase{"insert_middle", [] { return InsertInto("abc", 1); }, "1:a+bc"},
        UtilityCase{"insert_at_count", [] { return InsertInto("abc", 3); }, "1:abc+"},
        UtilityCase{"insert_past_count", [] { return InsertInto("abc", 4); }, "1:abc+"},
        UtilityCase{"insert_refused", [] { return InsertInto("abc", 5); }, "0:abc"},
        UtilityCase{"insert_refused_65535", [] { return InsertInto("", 65535); }, "0:"},
        UtilityCase{"delete_middle", [] { return DeleteFrom("abcd", 1); }, "acd"},
        UtilityCase{"delete_past_end", [] { return DeleteFrom("abcd", 9); }, "abc"},
        UtilityCase{"delete_empty", [] { return DeleteFrom("", 0); }, ""}));

TEST(FixedFields, CopyPadReverse) {
    char field[6];
    // The copy keeps one byte for a nul, so eight characters give five plus the nul, and the
    // return points just past the six-byte field.
    EXPECT_EQ(CopyTextToFixedField("abcdefgh", field, 6), field + 6);
    EXPECT_EQ(std::string(field, 6), std::string("abcde\0", 6));
    CopyTextToFixedField("ab", field, 6);
    // A shorter text leaves the rest of the field filled with nuls.
    EXPECT_EQ(std::string(field, 6), std::string("ab\0\0\0\0", 6));
    BlankPadFixedField(field, 6);
    // Padding turns the nuls into blanks but keeps the last byte as nul.
    EXPECT_EQ(std::string(field, 6), std::string("ab   \0", 6));
    char bytes[] = {1, 2, 3, 4};
    ReverseBytes(bytes, 4);
    EXPECT_EQ(std::string(bytes, 4), std::string("\4\3\2\1", 4));
    // A length of zero leaves the bytes as they were.
    ReverseBytes(bytes, 0);
    EXPECT_EQ(bytes[0], 4);
}

TEST(FixedFields, BoundedCopiesAndTrims) {
    char out[4] = "zzz";
    // The size includes the terminator, so a size of 4 holds three characters; a null source gives
    // empty text.
    EXPECT_STREQ(CopyTextBounded(out, "abcdef", 4), "abc");
    EXPECT_STREQ(CopyTextBounded(out, "", 4), "");
    EXPECT_STREQ(CopyTextBounded(out, nullptr, 4), "");
    std::string longText(200, 'x');
    // The expected result is 131 characters even though the input has 200.
    EXPECT_EQ(std::string(TrimRightCopy(longText.c_str())).size(), 131u);
    EXPECT_STREQ(TrimRightCopy("ab \t\r\n"), "ab");
    EXPECT_EQ(HasNonBlank(" \t"), 0);
    EXPECT_EQ(HasNonBlank(" x"), 1);
    char trimmed[8];
    EXPECT_STREQ(CopyTrimRight("a b  ", trimmed), "a b");
    EXPECT_STREQ(SkipBlanks("  ab"), "ab");
}

TEST(FixedFields, CentreAndJustify) {
    char out[8];
    CenterText("  ab  ", out, 7);
    // "ab" is centred in 7 columns: 5 blanks, 2 before and 3 after.
    EXPECT_STREQ(out, "  ab   ");
    CenterText("abcdefghij", out, 7);
    // Text longer than the width is cut to the width.
    EXPECT_STREQ(out, "abcdefg");
    RightJustifyText(" ab ", out, 7);
    EXPECT_STREQ(out, "     ab");
}

TEST(FixedFields, InPlaceEdits) {
    char text[] = "abcdef";
    DeleteCharsPadded(text, 1, 2);
    // Deleting two characters at index 1 shifts the tail left and pads with blanks, so the length
    // stays 6.
    EXPECT_STREQ(text, "adef  ");
    DeleteCharsPadded(text, 4, 9);
    // Deleting from index 4 past the end removes only blanks and pads with blanks, so the text is
    // unchanged.
    EXPECT_STREQ(text, "adef  ");
    char buffer[] = "abcd";
    // The insert shifts within the four characters, so the last one, 'd', drops off.
    EXPECT_EQ(InsertCharShifting('X', buffer, 1, 4), 1u);
    EXPECT_STREQ(buffer, "aXbc");
    char dest[] = "......";
    CopyChars(dest, "abcdef", 4);
    // With a count of 4 only three characters are copied and no nul is written, so the dots after
    // them remain.
    EXPECT_STREQ(dest, "abc...");
    char cut[] = "name;x,y";
    // The text is cut at ';', the first character in the set that occurs.
    EXPECT_EQ(CutAtAnyOf(cut, ",;"), 0);
    EXPECT_STREQ(cut, "name");
    EXPECT_EQ(HasPrefix("abc", "ab"), 1);
    EXPECT_EQ(HasPrefix("ab", "abc"), 0);
    // The match ignores case, and a null set matches nothing.
    EXPECT_EQ(CharInSet('y', "YN"), 1);
    EXPECT_EQ(CharInSet('x', "YN"), 0);
    EXPECT_EQ(CharInSet('x', nullptr), 0);
    const std::int32_t values[] = {'M', 'F', 0};
    // The int list ends at 0 and also matches without regard to case.
    EXPECT_EQ(CharInIntSet('f', values), 1);
    EXPECT_EQ(CharInIntSet('q', values), 0);
}

TEST(FieldMaskLetters, ElevenRowsThenTheEnd) {
    int rows = 0;
    while (FieldMaskLetters[rows].letter) ++rows;
    EXPECT_EQ(rows, 11);
    EXPECT_EQ(std::string(FieldMaskLetters[5].firstSet).size(), 95u);  // H
    EXPECT_EQ(std::string(FieldMaskLetters[0].firstSet).size(), 61u);  // A
}

}  // namespace

namespace {

using namespace tekra;

TEST(PersonNameString, UsesWholePartsAndBlankAsEmpty) {
    // Unlike FormatPersonName, a middle name of blanks counts as empty and no part is cut at 15
    // characters.
    EXPECT_EQ(FormatPersonNameString("Ann", "  ", "Lee", 0).ToStd(), "Ann Lee");
    EXPECT_EQ(FormatPersonNameString("Elizabeth", "Margaret", "Worthington-Kay", 1).ToStd(),
              "Worthington-Kay, E. M.");
    EXPECT_EQ(FormatPersonNameString("", "", "Abcdefghijklmnopqrstuvwxyz0123", 0).ToStd(),
              " Abcdefghijklmnopqrstuvwxyz0123");
}

struct CharSetCase {
    const char* set;
    const char* first;
    const char* second;
    int result;
};

void PrintTo(const CharSetCase& c, std::ostream* os) {
    *os << "'" << c.set << "' '" << c.first << "' '" << c.second << "'";
}

class CharSetTest : public ::testing::TestWithParam<CharSetCase> {};

TEST_P(CharSetTest, Answers) {
    const CharSetCase& c = GetParam();
    // The String objects can be changed by the call, so each row builds its own.
    String set(c.set);
    String first(c.first);
    String second(c.second);
    EXPECT_EQ(TestTextsAgainstCharSet(set, first, second), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharSetTest,
    ::testing::Values(CharSetCase{" ", "", "x", 1}, CharSetCase{" ", "a", "", 0},
                      CharSetCase{"AB", "  xa", "", 1}, CharSetCase{"AB", "xyz", "", 0},
                      CharSetCase{"AB", "   ", "", 1}, CharSetCase{"A B", "x b", "", 0},
                      CharSetCase{"AB", "a", "zzb", 0}, CharSetCase{"AB", "a", "zz", 1},
                      CharSetCase{"AB", "z", "zz", 0}));

// Besides its answer, the call upper-cases both texts in place, as the checks below show.
TEST(CharSetTest, UpperCasesTheTextsInPlace) {
    String set("AB");
    String first(" ab");
    String second("cd");
    TestTextsAgainstCharSet(set, first, second);
    EXPECT_EQ(first.ToStd(), " AB");
    EXPECT_EQ(second.ToStd(), "CD");
}

}  // namespace
