/*
 * Checks tekra::String. Its capacity grows in 16-byte steps, and its stored length is kept apart
 * from the NUL-terminated text, so the length can exceed the text. An emptied string points at
 * shared empty text until something writes to it. The tests also cover trimming, substrings and
 * padding, each with its own length rule, plus in-place edits, concatenation, unsigned byte
 * comparison and the cap on formatted length.
 */
#include "QN_TEKRA/data/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using tekra::String;

// The text bytes of the buffer up to `count`, NULs shown as '0'.
std::string Bytes(const String& s, int count) {
    // Reads count bytes from the start of the buffer past any NUL, so count must stay within the
    // capacity.
    std::string out(s.GetText(), static_cast<std::size_t>(count));
    for (char& c : out) {
        if (c == '\0') c = '0';
    }
    return out;
}

TEST(StringTest, CapacityGrowsInSixteenByteSteps) {
    // The result is the next multiple of 16 strictly above n, leaving room for the NUL: 15→16,
    // 16→32, 100→112. A negative n acts as 0.
    EXPECT_EQ(String::RoundCapacity(0), 16);
    EXPECT_EQ(String::RoundCapacity(15), 16);
    EXPECT_EQ(String::RoundCapacity(16), 32);
    EXPECT_EQ(String::RoundCapacity(100), 112);
    EXPECT_EQ(String::RoundCapacity(-4), 16);

    String s;
    EXPECT_EQ(s.GetCapacity(), 16);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(s.IsBlank());
    // Sixteen characters need 17 bytes, so the capacity rounds to 32.
    s.AssignText("0123456789abcdef");
    EXPECT_EQ(s.GetCapacity(), 32);
    EXPECT_EQ(s.GetLength(), 16);
    s.AssignText("ab");
    EXPECT_EQ(s.GetCapacity(), 32) << "the buffer never shrinks";
}

TEST(StringTest, EmptiedStringPointsAtSharedTextAndStaysUsable) {
    String s("abc");
    // Empty gives up the buffer, so the capacity is 0 and OwnsBuffer is false.
    s.Empty();
    EXPECT_FALSE(s.OwnsBuffer());
    EXPECT_EQ(s.GetCapacity(), 0);
    EXPECT_STREQ(s.GetText(), "");
    // Every writer leaves the shared text alone.
    s.FillBlanks();
    s.TrimRight();
    s.TrimLeft();
    s.MakeUpper();
    s.DeleteBlankFill(0, 1);
    EXPECT_TRUE(s.IsBlank());
    EXPECT_EQ(s.Mid(0, 3).GetLength(), 0);
    String other;
    other.Empty();
    EXPECT_STREQ(other.GetText(), "");
    // The first append gives s a buffer of its own and leaves the shared text untouched.
    s.AppendText("xy");
    EXPECT_STREQ(s.GetText(), "xy");
    EXPECT_STREQ(other.GetText(), "") << "the shared empty text was written";
}

TEST(StringTest, SetLengthKeepsTextAndChangesEquality) {
    String s("ab");
    // The text stays "ab" but the stored length is 5. Equality also compares lengths, so it fails.
    s.SetLength(5);
    EXPECT_STREQ(s.GetText(), "ab");
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_FALSE(s.EqualsText("ab"));
    EXPECT_FALSE(s.EqualsString(String("ab")));
    EXPECT_EQ(s.NotEquals(String("ab")), 1);
    // Ordering reads up to the NUL, so the two compare equal there.
    EXPECT_TRUE(s.IsLessOrEqual(String("ab")));
    EXPECT_TRUE(s.IsGreaterOrEqual(String("ab")));
    // Appends keep the surplus.
    s.AppendText("c");
    // The append writes after the text "ab", giving "abc", and adds 1 to the stored length: 5+1=6.
    EXPECT_EQ(s.GetLength(), 6);
    EXPECT_STREQ(s.GetText(), "abc");
}

TEST(StringTest, SubstringsKeepAskedLength) {
    String s("abc");
    // Left(5) on three characters copies all three but records length 5. Mid(3,2) starts at the
    // end, so its length is 0.
    String left = s.Left(5);
    EXPECT_STREQ(left.GetText(), "abc");
    EXPECT_EQ(left.GetLength(), 5);
    EXPECT_STREQ(s.Right(2).GetText(), "bc");
    EXPECT_STREQ(s.Mid(1, 1).GetText(), "b");
    EXPECT_EQ(s.Mid(3, 2).GetLength(), 0);
    EXPECT_STREQ(s.Right(5).GetText(), "abc");
}

TEST(StringTest, PadToCutsOrPadsAndKeepsLargerLength) {
    String longer("abcdefgh");
    // PadTo(6) keeps at most 5 text characters. "abcdefgh" is cut to "abcde" but keeps length 8,
    // while "ab" is blank-padded to 5 characters and given length 6.
    longer.PadTo(6);
    EXPECT_STREQ(longer.GetText(), "abcde");
    EXPECT_EQ(longer.GetLength(), 8);
    String shorter("ab");
    shorter.PadTo(6);
    EXPECT_STREQ(shorter.GetText(), "ab   ");
    EXPECT_EQ(shorter.GetLength(), 6);
}

TEST(StringTest, TrimsFollowTheirOwnLengthRules) {
    String blanks("  ");
    blanks.TrimRight();
    EXPECT_STREQ(blanks.GetText(), "");
    EXPECT_EQ(blanks.GetLength(), 0);

    String s("  ab");
    // TrimLeft moves "ab" to the front and blanks the tail, so the buffer reads "ab  " while the
    // length 2 makes EqualsText("ab") hold.
    s.TrimLeft();
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_STREQ(s.GetText(), "ab  ");
    EXPECT_TRUE(s.EqualsText("ab"));

    // TrimRight drops tabs and newlines as well as blanks.
    String t("ab \t\n");
    t.TrimRight();
    EXPECT_STREQ(t.GetText(), "ab");
}

TEST(StringTest, AppendAfterTrimLeftStaysInsideBuffer) {
    // TrimLeft leaves the NUL beyond the length; an append must not run past
    // the buffer that the shorter length sized.
    String s("              ab");  // 16 characters, capacity 32
    s.TrimLeft();
    s.AppendText("0123456789012345678901234567");
    EXPECT_LT(std::strlen(s.GetText()), static_cast<std::size_t>(s.GetCapacity()));
    s.InsertChar(0, 'x');
    EXPECT_LT(std::strlen(s.GetText()), static_cast<std::size_t>(s.GetCapacity()));
}

TEST(StringTest, SelfAssignmentChangesNothing) {
    String s("hello");
    const char* before = s.GetText();
    // Assigning a string to itself keeps the same buffer pointer.
    s.Assign(s);
    EXPECT_EQ(s.GetText(), before);
    EXPECT_STREQ(s.GetText(), "hello");
    s.AssignText(s.GetText() + 1);  // a text from our own buffer
    EXPECT_STREQ(s.GetText(), "ello");
}

TEST(StringTest, AtClampsToLength) {
    String s("abc");
    // At(i) points at character i. Any index past the length 3 clamps to the NUL at 3.
    EXPECT_EQ(s.At(1), s.GetText() + 1);
    EXPECT_EQ(s.At(6), s.GetText() + 3);
    EXPECT_EQ(*s.At(6), '\0');
}

TEST(StringTest, EditsInPlace) {
    String s("abcdef");
    // Deleting 2 characters at 1 removes "bc", shifts "def" left and blanks the freed tail,
    // keeping length 6. At 4 the remaining text is already blank, so a count of 10 changes
    // nothing.
    s.DeleteBlankFill(1, 2);
    EXPECT_STREQ(s.GetText(), "adef  ");
    EXPECT_EQ(s.GetLength(), 6);
    s.DeleteBlankFill(4, 10);
    EXPECT_STREQ(s.GetText(), "adef  ");

    String ins("ace");
    // Each index counts the characters already inserted. Index 5 equals the length, so 'f' is
    // appended.
    ins.InsertChar(1, 'b');
    ins.InsertChar(3, 'd');
    ins.InsertChar(5, 'f');
    EXPECT_STREQ(ins.GetText(), "abcdef");
    EXPECT_EQ(ins.GetLength(), 6);

    String up("abz{~A9");
    // Only a–z are raised; '{' and '~', which follow 'z', stay as they are.
    up.MakeUpper();
    EXPECT_STREQ(up.GetText(), "ABZ{~A9");

    String blanks("xyz");
    // The three text bytes become blanks and the rest of the 16-byte buffer becomes NULs.
    blanks.FillBlanks();
    EXPECT_EQ(Bytes(blanks, 16), "   0000000000000");

    String filled(4, '*');
    EXPECT_STREQ(filled.GetText(), "****");
    // Two '#' are written and the bytes after them become NULs.
    filled.SetLengthFill(2, '#');
    EXPECT_EQ(Bytes(filled, 5), "##000");
}

TEST(StringTest, ConstructionAndConcatenation) {
    EXPECT_STREQ(String('x').GetText(), "x");
    String joined = String("ab") + "cd" + 'e';
    EXPECT_TRUE(joined.EqualsText("abcde"));
    EXPECT_TRUE(('<' + String("x") + String(">")).EqualsText("<x>"));
    EXPECT_TRUE(("pre" + String("fix")).EqualsText("prefix"));
    String copy(joined);
    EXPECT_TRUE(copy.EqualsString(joined));
    EXPECT_TRUE(String("abc").IsLess(String("abd")));
    EXPECT_TRUE(String("\xE0").IsGreater(String("a"))) << "bytes compare unsigned";
    String s;
    // Each appender returns the string, so calls chain.
    s.AppendChar('q').CatChar('r').CatText("st");
    EXPECT_TRUE(s.EqualsText("qrst"));
}

TEST(StringTest, FormatKeepsLongResults) {
    String s;
    // 300 'x', '|' and "42" make 303 characters, so Format must grow the buffer.
    s.Format("%s|%d", std::string(300, 'x').c_str(), 42);
    EXPECT_EQ(s.GetLength(), 303);
    EXPECT_EQ(s.ToStd(), std::string(300, 'x') + "|42");

    String huge;
    // The width asks for 70000 characters, but the length stops at kMaxLength, whose rounded
    // capacity is 65520.
    huge.Format("%070000d", 1);
    EXPECT_EQ(huge.GetLength(), String::kMaxLength);
    EXPECT_EQ(huge.GetCapacity(), 65520);
}

TEST(StringTest, BlankTestCoversWhiteSpaceOnly) {
    // Only empty or white-space text counts as blank.
    EXPECT_TRUE(String().IsBlank());
    EXPECT_TRUE(String(" \t ").IsBlank());
    EXPECT_FALSE(String(" a ").IsBlank());
}

}  // namespace
