/*
 * Tests the file-backed registry, where each hive is one file under RegistryRoot named after the
 * hive, such as HKEY_LOCAL_MACHINE.reg. Key paths use backslashes, match regardless of case and
 * keep the spelling they were first created with. Values keep their type and raw bytes, and value
 * names also match regardless of case. A hive file that does not parse is reported as Damaged and
 * left untouched, and writes made by two processes at once are all kept.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::RegStatus;
using testsupport::ChildProcess;

class RegistryStoreTest : public testsupport::RegistryTempDirTest {
  protected:
    // Expects Ok, tagging any failure with the value name, and returns the raw bytes. The type is
    // filled in only when a pointer is given.
    std::vector<unsigned char> Query(platform::Hive hive, const std::string& key,
                                     const std::string& name, std::uint32_t* type = nullptr) {
        std::vector<unsigned char> data;
        EXPECT_EQ(platform::RegQueryValue(hive, key, name, type, &data), RegStatus::Ok) << name;
        return data;
    }
};

TEST_F(RegistryStoreTest, KeysCompareWithoutCaseAndKeepTheirSpelling) {
    // The fixture points the store at its own "reg" folder.
    EXPECT_EQ(platform::RegistryRoot(), PathOf("reg"));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA"));
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA\\ACH"),
              RegStatus::Ok);
    // The lowercase spelling lands under the existing key, so the listing below shows "ACH" and
    // "Modem" under one parent, and the root still lists "Software" as first spelled.
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "software\\calvora\\tekra\\Modem"),
              RegStatus::Ok);
    // Creating a deep key made its parents too, and a trailing backslash still finds the key.
    EXPECT_TRUE(platform::RegKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\calvora\\Tekra\\"));
    // Keys belong to one hive only.
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA"));
    EXPECT_EQ(platform::RegEnumSubkeys(HKEY_CURRENT_USER, "Software\\CALVORA\\tekra"),
              (std::vector<std::string>{"ACH", "Modem"}));
    EXPECT_EQ(platform::RegEnumSubkeys(HKEY_CURRENT_USER, ""),
              (std::vector<std::string>{"Software"}));

    // The tree goes but its parent stays, and a second delete reports NotFound.
    ASSERT_EQ(platform::RegDeleteTree(HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA"),
              RegStatus::Ok);
    EXPECT_FALSE(platform::RegKeyExists(HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA\\ACH"));
    EXPECT_TRUE(platform::RegKeyExists(HKEY_CURRENT_USER, "Software\\Calvora"));
    EXPECT_EQ(platform::RegDeleteTree(HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA"),
              RegStatus::NotFound);
}

TEST_F(RegistryStoreTest, ValuesKeepTypeAndBytes) {
    const std::string key = "Software\\Brevant\\Halvix\\Caches\\Zip";
    ASSERT_EQ(platform::RegCreateKey(HKEY_LOCAL_MACHINE, key), RegStatus::Ok);
    // A REG_SZ is passed with its terminating NUL, so "50" is 3 bytes and is queried back with
    // that NUL.
    ASSERT_EQ(
        platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "Cache Size", platform::REG_SZ, "50", 3),
        RegStatus::Ok);
    const unsigned char dword[4] = {0x39, 0x30, 0, 0};
    ASSERT_EQ(
        platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "Count", platform::REG_DWORD, dword, 4),
        RegStatus::Ok);
    const unsigned char binary[3] = {0, '\t', '\n'};
    ASSERT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "", platform::REG_BINARY, binary, 3),
              RegStatus::Ok);
    std::uint32_t type = 0;
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, key, "cache size", &type),
              (std::vector<unsigned char>{'5', '0', 0}));
    EXPECT_EQ(type, platform::REG_SZ);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, key, "COUNT", &type),
              (std::vector<unsigned char>{0x39, 0x30, 0, 0}));
    EXPECT_EQ(type, platform::REG_DWORD);
    // An empty name is a value name like any other.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, key, ""), (std::vector<unsigned char>{0, '\t', '\n'}));

    // A name that differs only in case overwrites the existing value rather than adding a second
    // one.
    ASSERT_EQ(
        platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "CACHE SIZE", platform::REG_SZ, "7", 2),
        RegStatus::Ok);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, key, "Cache Size"), (std::vector<unsigned char>{'7', 0}));
    ASSERT_EQ(platform::RegDeleteValue(HKEY_LOCAL_MACHINE, key, "count"), RegStatus::Ok);
    EXPECT_EQ(platform::RegQueryValue(HKEY_LOCAL_MACHINE, key, "Count", nullptr, nullptr),
              RegStatus::NotFound);
    // Setting a value does not create a missing key.
    EXPECT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, "No\\Such", "x", platform::REG_SZ, "", 1),
              RegStatus::NotFound);
    // The hive file separates its fields with tabs, as the damaged text below shows, and a name
    // holding a tab is refused.
    EXPECT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "bad\tname", platform::REG_SZ, "", 1),
              RegStatus::BadName);

    // The hive file is readable and writable by its owner only.
    auto perms = std::filesystem::status(PathOf("reg/HKEY_LOCAL_MACHINE.reg")).permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RegistryStoreTest, DamagedHiveIsNeverRewritten) {
    std::filesystem::create_directories(PathOf("reg"));
    // The last field of the value line does not parse as data.
    testsupport::WriteFileBytes(PathOf("reg/HKEY_CURRENT_USER.reg"), "K\tA\nV\tA\tx\t1\tzz\n");
    EXPECT_EQ(platform::RegQueryValue(HKEY_CURRENT_USER, "A", "x", nullptr, nullptr),
              RegStatus::Damaged);
    // Writes are refused as well, and the file stays byte for byte as it was, so nothing the
    // parser could not read is lost.
    EXPECT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "B"), RegStatus::Damaged);
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("reg/HKEY_CURRENT_USER.reg")),
              "K\tA\nV\tA\tx\t1\tzz\n");
}

TEST_F(RegistryStoreTest, ChangesOfTwoProcessesAreAllKept) {
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "Shared"), RegStatus::Ok);
    constexpr int kEach = 20;
    // Each writer waits for the parent's signal so that both run at once. It sets 20 values named
    // by its prefix, and exits with 1 on the first failure.
    auto writer = [](const std::string& prefix) {
        return [prefix](ChildProcess& self) {
            self.HearParent();
            for (int i = 0; i < kEach; ++i) {
                std::string name = prefix + std::to_string(i);
                if (platform::RegSetValue(HKEY_CURRENT_USER, "Shared", name, platform::REG_SZ,
                                          name.c_str(), name.size() + 1) != RegStatus::Ok) {
                    return 1;
                }
            }
            return 0;
        };
    };
    ChildProcess first(writer("a"));
    ChildProcess second(writer("b"));
    first.Tell();
    second.Tell();
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    // All 40 names must be present, so neither process's changes overwrote the other's.
    for (int i = 0; i < kEach; ++i) {
        for (const char* prefix : {"a", "b"}) {
            std::string name = prefix + std::to_string(i);
            EXPECT_EQ(platform::RegQueryValue(HKEY_CURRENT_USER, "Shared", name, nullptr, nullptr),
                      RegStatus::Ok)
                << name;
        }
    }
}

}  // namespace
