/*
 * Runs FormatTyped, a printf-style formatter fed a vector of typed FormatArg values, over a table
 * of cases. Each case gives the exact text expected. A conversion with no matching argument of the
 * right kind is copied literally. FormatTypedBounded is also checked, since it cuts the result to
 * a buffer size.
 */
#include "platform/text/wsprintf.h"

#include <gtest/gtest.h>

namespace {

using platform::FormatArg;
using platform::FormatTyped;

struct FormatCase {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
};

// Lets gtest name each parameterised case in failure output by its format string.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.format;
}

class TypedFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TypedFormat, FollowsTheRules) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatTyped(c.format, c.args), c.expected);
}

// Printing -1 with %lu is expected to give 4294967295, so l-sized values here are 32 bits wide. A
// width of 99999 is not taken and is printed literally, and so is a lone % at the end. %% prints
// one %.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedFormat,
    ::testing::Values(FormatCase{"Error %u in %s", {7u, "a.dat"}, "Error 7 in a.dat"},
                      FormatCase{"%5d|%-5d|%05d", {-12, 3, 42}, "  -12|3    |00042"},
                      FormatCase{"%ld %lu %lx %X", {-1, -1, 255, 255}, "-1 4294967295 ff FF"},
                      FormatCase{"%I64d", {-5000000000LL}, "-5000000000"},
                      FormatCase{"%.3s|%6s|%-4s|", {"abcdef", "ab", "x"}, "abc|    ab|x   |"},
                      FormatCase{"%c%c", {'o', 107}, "ok"},
                      FormatCase{"%05c|%#d|%#x|%-3c|", {'a', 5, 255, 'b'}, "    a|5|0xff|b  |"},
                      FormatCase{"100%% sure", {}, "100% sure"},
                      // Missing arguments and wrong kinds print literally.
                      FormatCase{"%s%s%n", {}, "%s%s%n"},
                      FormatCase{"%d and %s", {"text", 5}, "%d and %s"},
                      FormatCase{"%u then %s", {1u}, "1 then %s"},
                      // Conversions the rules do not know take no argument.
                      FormatCase{"%f %p %*d %s", {"x"}, "%f %p %*d x"},
                      FormatCase{"%99999d", {1}, "%99999d"},
                      FormatCase{"trailing %", {}, "trailing %"}));

TEST(TypedFormatBounded, CutsToTheBuffer) {
    std::vector<FormatArg> args{std::string(300, 'y')};
    // The buffer size counts a terminator, so 256 leaves 255 characters, 4 leaves "yyy" and 0
    // leaves empty text.
    EXPECT_EQ(platform::FormatTypedBounded(256, "%s", args).size(), 255u);
    EXPECT_EQ(platform::FormatTypedBounded(4, "%s", args), "yyy");
    EXPECT_EQ(platform::FormatTypedBounded(0, "%s", args), "");
}

}  // namespace
