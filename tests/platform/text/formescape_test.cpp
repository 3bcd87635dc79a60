/*
 * Checks FormEscape's percent-encoding. Letters, digits and -._~ pass through, and each other
 * byte, including high and NUL bytes, becomes % followed by two upper-case hex digits.
 */
#include "platform/text/formescape.h"

#include <gtest/gtest.h>

namespace {

TEST(FormEscapeTest, OnlyTheUnreservedBytesPass) {
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"1234", "1234"},
        {"a b", "a%20b"},
        {"&+=%<>/?#\"'", "%26%2B%3D%25%3C%3E%2F%3F%23%22%27"},
        {"\xe9\xff", "%E9%FF"},
        {std::string("\0\x1c", 2), "%00%1C"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::FormEscape(c.in), c.out) << c.in;
}

TEST(FormEscapeTest, LongValuesAreEscapedWhole) {
    const std::string value(2000, '&');
    const std::string escaped = platform::FormEscape(value);
    // Each '&' becomes the three characters %26, so 2000 of them give 6000 with no length cap.
    EXPECT_EQ(escaped.size(), 6000u);
    EXPECT_EQ(escaped.substr(5997), "%26");
}

}  // namespace
