/*
 * Tests the CString text class against its expected results. Formatting grows to the whole result,
 * and substring calls clamp positions that fall outside the text. The tests also cover finding and
 * replacing, trimming and case changes, comparison of bytes as unsigned values, and
 * FormatString1's replacement of %1 markers.
 */
#include "platform/text/cstring.h"

#include <gtest/gtest.h>

namespace {

using platform::CString;

TEST(CString, FormatKeepsTheWholeResultAtExactSize) {
    CString text;
    // The 300 'x' characters, one dash and 42 padded to five digits give 300 + 1 + 5 = 306
    // characters, so any cut in the formatted result shows as a shorter length.
    text.Format("%s-%05d", std::string(300, 'x').c_str(), 42);
    EXPECT_EQ(text.GetLength(), 306);
    EXPECT_EQ(text.Right(6), "-00042");
    text.AppendFormat("%c", '!');
    EXPECT_EQ(text.Right(2), "2!");
}

TEST(CString, SubstringsClampToTheText) {
    CString text("abcdef");
    EXPECT_EQ(text.Left(2), "ab");
    // A negative count gives empty text, and a count past the end gives the whole text.
    EXPECT_EQ(text.Left(-1), "");
    EXPECT_EQ(text.Left(99), "abcdef");
    EXPECT_EQ(text.Mid(4), "ef");
    EXPECT_EQ(text.Mid(1, 3), "bcd");
    // Mid from position 9 in six characters is empty, and Mid(5, 9) keeps only the one character
    // that is left.
    EXPECT_EQ(text.Mid(9, 3), "");
    EXPECT_EQ(text.Mid(5, 9), "f");
    EXPECT_EQ(text.Right(2), "ef");
    EXPECT_EQ(text.Right(70), "abcdef");
}

TEST(CString, FindAndReplace) {
    CString text("a.b.c");
    EXPECT_EQ(text.Find('.'), 1);
    EXPECT_EQ(text.Find('.', 2), 3);
    EXPECT_EQ(text.Find('x'), -1);
    EXPECT_EQ(text.Find("b.c"), 2);
    EXPECT_EQ(text.Find(".", 9), -1);
    EXPECT_EQ(text.ReverseFind('.'), 3);
    EXPECT_EQ(text.Replace('.', '/'), 2);
    EXPECT_EQ(text, "a/b/c");
    EXPECT_EQ(text.Replace("/", "--"), 2);
    EXPECT_EQ(text, "a--b--c");
    // An empty search text makes no replacements and returns 0.
    EXPECT_EQ(text.Replace("", "x"), 0);
}

TEST(CString, TrimAndCase) {
    CString text(" \t ab c\r\n");
    EXPECT_EQ(CString(text).TrimLeft(), "ab c\r\n");
    EXPECT_EQ(CString(text).TrimRight(), " \t ab c");
    EXPECT_EQ(text.Trim(), "ab c");
    EXPECT_EQ(CString("xxaxx").Trim('x'), "a");
    EXPECT_EQ(CString("0012").TrimLeft("0"), "12");
    // Only ASCII letters change case, and the high byte at the end stays as it is.
    EXPECT_EQ(CString("ab1-\xe9").MakeUpper(), "AB1-\xe9");
    EXPECT_EQ(CString("AbC").MakeLower(), "abc");
}

TEST(CString, ComparesBytesUnsigned) {
    EXPECT_LT(CString("abc").Compare("abd"), 0);
    // The high byte sorts after 'a', so bytes compare as unsigned values.
    EXPECT_GT(CString("\xe9").Compare("a"), 0);
    EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_TRUE("x" == CString("x"));
    EXPECT_TRUE(CString("x") != "y");
    EXPECT_EQ(CString("a") + "b" + CString("c") + 'd', "abcd");
}

TEST(CString, OneArgumentFormattingReplacesEveryMarker) {
    CString out;
    platform::FormatString1(out, "File %1 is locked (%1).", "a.dat");
    EXPECT_EQ(out, "File a.dat is locked (a.dat).");
    // A null argument leaves text that has no markers unchanged.
    platform::FormatString1(out, "plain", nullptr);
    EXPECT_EQ(out, "plain");
}

}  // namespace
