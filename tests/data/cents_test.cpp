/*
 * Checks CentsText in its plain, Dollar and Refund forms against a table of cent amounts, then the
 * ordering and Count of Cents.
 */
#include "QN_TEKRA/data/Cents.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

using namespace tekra;

// Each form's text, byte for byte as the lists, reports, requests and logs
// have always shown it.
TEST(CentsText, EachFormAsTheLibraryShowsIt) {
    const struct {
        std::int64_t cents;
        const char* plain;
        const char* dollar;
        const char* refund;
    } cases[] = {
        {0, "0.00", "$0.00", "-0.00"},
        {5, "0.05", "$0.05", "-0.05"},
        {1234, "12.34", "$12.34", "-12.34"},
        {123456, "1234.56", "$1234.56", "-1234.56"},
        {-1234, "-12.34", "-$12.34", "--12.34"},
        {-5, "-0.05", "-$0.05", "--0.05"},
        {INT64_MIN, "-92233720368547758.08", "-$92233720368547758.08", "--92233720368547758.08"},
    };
    // Dollar puts the minus sign before the dollar sign, and Refund prefixes a minus to the plain
    // text, so negatives show two; INT64_MIN still prints its full magnitude.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cents);
        EXPECT_EQ(CentsText(Cents(c.cents)), c.plain);
        EXPECT_EQ(CentsText(Cents(c.cents), MoneyForm::Dollar), c.dollar);
        EXPECT_EQ(CentsText(Cents(c.cents), MoneyForm::Refund), c.refund);
    }
    EXPECT_LT(Cents(-1), Cents());
    EXPECT_EQ(Cents(7).Count(), 7);
}

}  // namespace
