#include <gtest/gtest.h>

#include <map>

#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/RegionalSettings.h"
#include "tests/data/regional_fixture.h"

namespace tekra {
namespace {

// A date reads one way for a practice: a United States practice always
// month first with the year whole; a Canadian one as the workstation's
// regional settings order it.
TEST(DateTextTest, OneFormForThePracticesCountry) {
    struct Case {
        int countryMode;
        std::map<std::string, std::string> regional;
        const char* picture;
        const char* shown;
    };
    const Case cases[] = {
        {0, {}, "MM/dd/yyyy", "12/05/2026"},
        {0, {{"iDate", "1"}, {"sDate", "-"}}, "MM/dd/yyyy", "12/05/2026"},
        {1, {}, "MM/dd/yyyy", "12/05/2026"},
        {1, {{"iDate", "1"}}, "dd/MM/yyyy", "05/12/2026"},
        {1, {{"iDate", "2"}, {"sDate", "-"}}, "yyyy-MM-dd", "2026-12-05"},
    };
    SYSDATE day;
    day.SetMDY(12, 5, 2026);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        UseRegionalValues(&c.regional);
        EXPECT_EQ(DatePicture(c.countryMode), c.picture);
        EXPECT_EQ(DateText(day, c.countryMode), c.shown);
        EXPECT_EQ(DateText(SYSDATE(), c.countryMode), "");
    }
    UseRegionalValues(nullptr);
}

}  // namespace
}  // namespace tekra
