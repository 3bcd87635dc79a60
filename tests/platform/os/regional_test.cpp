/*
 * Checks that regional values are read from the user's Control Panel\International key in the test
 * registry. Subkeys are read too, DWORD values come back as decimal text, and names compare
 * without case. A source set with SetRegionalValueSource takes precedence until nullptr restores
 * the registry.
 */
#include "platform/os/regional.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os/registry.h"
#include "tests/support/testsupport.h"

namespace {

using namespace platform;

class RegionalValues : public testsupport::RegistryTempDirTest {
  protected:
    void SetText(const std::string& key, const std::string& name, const std::string& text) {
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, key), RegStatus::Ok);
        // text.size() + 1 passes the terminating NUL along with the text.
        ASSERT_EQ(RegSetValue(HKEY_CURRENT_USER, key, name, REG_SZ, text.c_str(), text.size() + 1),
                  RegStatus::Ok);
    }
};

TEST_F(RegionalValues, ComeFromTheUsersInternationalKey) {
    // Before any value is set the key is missing, and the lookup gives no value at all rather than
    // an empty string.
    EXPECT_EQ(UserRegionalValue("", "sDate"), std::nullopt);
    SetText("Control Panel\\International", "sDate", ".");
    SetText("Control Panel\\International\\Calendars\\TwoDigitYearMax", "1", "2049");
    std::uint32_t order = 1;
    ASSERT_EQ(RegSetValue(HKEY_CURRENT_USER, "Control Panel\\International", "iDate", REG_DWORD,
                          &order, sizeof order),
              RegStatus::Ok);
    EXPECT_EQ(UserRegionalValue("", "SDATE"), ".");  // names compare without case
    EXPECT_EQ(UserRegionalValue("", "iDate"), "1");
    EXPECT_EQ(UserRegionalValue("Calendars\\TwoDigitYearMax", "1"), "2049");
    EXPECT_EQ(UserRegionalValue("", "sTime"), std::nullopt);
    // Only the user's key was filled, so the same item reads as absent on the system side.
    EXPECT_EQ(SystemRegionalValue("", "sDate"), std::nullopt);
}

TEST_F(RegionalValues, AReplacedSourceWinsUntilRestored) {
    SetText("Control Panel\\International", "sDate", ".");
    SetRegionalValueSource([](const std::string&, const std::string& item) {
        return item == "sDate" ? std::optional<std::string>("-") : std::nullopt;
    });
    EXPECT_EQ(UserRegionalValue("", "sDate"), "-");
    SetRegionalValueSource(nullptr);
    EXPECT_EQ(UserRegionalValue("", "sDate"), ".");
}

}  // namespace
