/*
 * Checks the registry key wrapper. MakeHostRegistryKey joins a name under a fixed host path.
 * Values written by a child process can be read back in this process with any letter case, and a
 * query reports the size it needs when the buffer is too small. Each hive keeps its own keys.
 * Every call on a key that is not open answers 0. Each TEST_F runs under
 * testsupport::RegistryTempDirTest.
 */
#include "QN_TEKRA/data/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/testsupport.h"

namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using tekra::RegistryKey;
using testsupport::ChildProcess;

class RegistryKeyTest : public testsupport::RegistryTempDirTest {};

// The name is joined after the fixed host path with one backslash, as both expected strings show.
TEST(HostRegistryKeyTest, JoinsUnderTheHostsKey) {
    EXPECT_EQ(tekra::MakeHostRegistryKey("Caches"), "Software\\Brevant\\Halvix\\Caches");
    EXPECT_EQ(tekra::MakeHostRegistryKey("HX_PATHS"), "Software\\Brevant\\Halvix\\HX_PATHS");
}

TEST_F(RegistryKeyTest, StringAndDwordValuesSurviveANewProcessInBothHives) {
    // The writer runs in a child process. Its return codes 1 to 5 mark the step that failed and 0
    // marks success, so the value from Wait() shows which step broke.
    ChildProcess writer([](ChildProcess&) {
        RegistryKey caches;
        caches.SetPath(tekra::MakeHostRegistryKey("Caches"));
        if (caches.Open("Zip Codes", 1, HKEY_LOCAL_MACHINE) != 1) return 1;
        // The size 3 counts "50" and its NUL.
        if (caches.SetValue("Cache Size", platform::REG_SZ, "50", 3) != 1) return 2;
        RegistryKey card;
        card.SetPath(tekra::MakeHostRegistryKey(""));
        if (card.Open("CreditCard", 1, HKEY_CURRENT_USER) != 1) return 3;
        std::uint32_t luhn = 1;
        if (card.SetValue("LUHN", platform::REG_DWORD, &luhn, 4) != 1) return 4;
        return card.Close() == 1 ? 0 : 5;
    });
    ASSERT_EQ(writer.Wait(), 0);

    RegistryKey caches;
    caches.SetPath(tekra::MakeHostRegistryKey("Caches"));
    // Both the key and the value are named in lower case here, so the lookups ignore case.
    ASSERT_EQ(caches.Open("zip codes", 0, HKEY_LOCAL_MACHINE), 1);
    char text[16] = {};
    std::uint32_t size = sizeof text;
    ASSERT_EQ(caches.QueryValue("cache size", text, &size), 1);
    EXPECT_EQ(size, 3u);
    EXPECT_STREQ(text, "50");
    // Two bytes is one short of the stored 3, so the query answers 0 and writes the needed size
    // back through the pointer.
    std::uint32_t tooSmall = 2;
    EXPECT_EQ(caches.QueryValue("Cache Size", text, &tooSmall), 0);
    EXPECT_EQ(tooSmall, 3u) << "the size needed";

    RegistryKey card;
    // The path is written out in full here instead of coming from MakeHostRegistryKey.
    card.SetPath("Software\\Brevant\\Halvix");
    ASSERT_EQ(card.Open("CreditCard", 0, HKEY_CURRENT_USER), 1);
    std::uint32_t luhn = 0;
    size = sizeof luhn;
    ASSERT_EQ(card.QueryValue("LUHN", &luhn, &size), 1);
    EXPECT_EQ(luhn, 1u);
    // The key was written only under HKEY_CURRENT_USER, so opening it under HKEY_LOCAL_MACHINE
    // without the create flag answers 0.
    EXPECT_EQ(card.Open("CreditCard", 0, HKEY_LOCAL_MACHINE), 0) << "the other hive";
}

// The first Open passes 0 and fails on the missing key, while Open with 1 succeeds, so 1 lets Open
// create the key. After that, an absent value still answers 0 and Close answers 1.
TEST_F(RegistryKeyTest, ClosedOrMissingKeysAnswerZero) {
    RegistryKey key;
    key.SetPath(tekra::MakeHostRegistryKey("Missing"));
    EXPECT_EQ(key.Open("Nothing", 0, HKEY_CURRENT_USER), 0);
    EXPECT_FALSE(key.IsOpen());
    std::uint32_t size = 4;
    char buffer[4];
    EXPECT_EQ(key.QueryValue("x", buffer, &size), 0);
    EXPECT_EQ(key.SetValue("x", platform::REG_SZ, "", 1), 0);
    EXPECT_EQ(key.Close(), 0);
    ASSERT_EQ(key.Open("Something", 1, HKEY_CURRENT_USER), 1);
    EXPECT_EQ(key.QueryValue("absent", buffer, &size), 0);
    EXPECT_EQ(key.Close(), 1);
}

}  // namespace
