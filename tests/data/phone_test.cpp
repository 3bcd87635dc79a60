/*
 * Tests the PHONE part's stored layout, the text Format builds for each style, and how
 * PhoneNumberEquals compares phones. PHONE holds a one-byte prefix and three NUL-ended digit
 * fields in 18 bytes. Sample builds the one fixed phone that every test starts from.
 */
#include "QN_TEKRA/data/Phone.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

using tekra::PHONE;

// Each memcpy length counts the terminating NUL. For example, "303" copies 4 bytes, so AreaCode[3]
// is NUL.
PHONE Sample() {
    PHONE phone;
    phone.Prefix = '1';
    std::memcpy(phone.AreaCode, "303", 4);
    std::memcpy(phone.Number, "5551234", 8);
    std::memcpy(phone.Extension, "0042", 5);
    return phone;
}

TEST(PhoneTest, StoredImageFollowsTheLayoutTable) {
    EXPECT_EQ(offsetof(PHONE, Prefix), 0u);
    EXPECT_EQ(offsetof(PHONE, AreaCode), 1u);
    EXPECT_EQ(offsetof(PHONE, Number), 5u);
    EXPECT_EQ(offsetof(PHONE, Extension), 13u);

    // The 18 bytes are 1 + 4 + 8 + 5, which is the Extension offset of 13 plus its 5 bytes.
    unsigned char image[18];
    PHONE phone = Sample();
    std::memcpy(image, &phone, sizeof image);
    // The literal is split after each "\0" so that the next digits are not read as part of an
    // octal escape. Without the split, "\05" would be a single character.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 18), std::string("1303\0"
                                                                           "5551234\0"
                                                                           "0042\0",
                                                                           18));
    PHONE back;
    std::memcpy(&back, image, sizeof back);
    EXPECT_EQ(tekra::PhoneNumberEquals(back, phone), 1);

    // A default-constructed PHONE is space-filled with a NUL at the end of each part, and its
    // prefix is a space.
    PHONE cleared;
    std::memcpy(image, &cleared, sizeof image);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 18), std::string("    \0"
                                                                           "       \0"
                                                                           "    \0",
                                                                           18));
}

struct FormatCase {
    int style;
    int punctuate;
    const char* expected;
};

// Names each parameter by style and punctuation in gtest output instead of dumping its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << "style " << c.style << (c.punctuate ? " punctuated" : " plain");
}

class PhoneFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PhoneFormatTest, BuildsTheStyle) {
    tekra::String text;
    Sample().Format(text, GetParam().style, GetParam().punctuate);
    EXPECT_STREQ(text.GetText(), GetParam().expected);
}

// The cases show what each style adds. 1 gives area and number, 2 adds the prefix, 3 adds the
// prefix and extension, 4 gives area, number and extension, 5 gives the number only and 6 the area
// code only. Punctuation adds the parentheses, the dash and " x".
INSTANTIATE_TEST_SUITE_P(
    Styles, PhoneFormatTest,
    ::testing::Values(FormatCase{1, 1, "(303)555-1234"}, FormatCase{1, 0, "3035551234"},
                      FormatCase{2, 1, "1(303)555-1234"}, FormatCase{2, 0, "13035551234"},
                      FormatCase{3, 1, "1(303)555-1234 x0042"}, FormatCase{3, 0, "130355512340042"},
                      FormatCase{4, 1, "(303)555-1234 x0042"}, FormatCase{5, 1, "555-1234"},
                      FormatCase{5, 0, "5551234"}, FormatCase{6, 1, "(303)"},
                      FormatCase{6, 0, "303"}));

TEST(PhoneTest, EqualityComparesEachPartUpToItsNul) {
    PHONE a = Sample();
    PHONE b = Sample();
    // The two extensions differ only after their NUL.
    std::memcpy(a.Extension, "00\0Q", 5);
    std::memcpy(b.Extension, "00\0Z", 5);
    EXPECT_EQ(tekra::PhoneNumberEquals(a, b), 1) << "bytes after a NUL do not count";
    b.Prefix = ' ';
    EXPECT_EQ(tekra::PhoneNumberEquals(a, b), 0);
    PHONE c = Sample();
    c.AreaCode[2] = '4';
    EXPECT_EQ(tekra::PhoneNumberEquals(Sample(), c), 0);
    PHONE d = Sample();
    // Cutting the last digit leaves "555123", which compares unequal to "5551234".
    d.Number[6] = '\0';
    EXPECT_EQ(tekra::PhoneNumberEquals(Sample(), d), 0);
}

}  // namespace
