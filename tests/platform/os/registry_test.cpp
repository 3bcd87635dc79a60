#include "platform/os/registry.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::vector<unsigned char> Query(platform::Hive hive, const std::string& key,
                                     const std::string& name, std::uint32_t* type = nullptr) {
        std::vector<unsigned char> data;
        EXPECT_EQ(platform::RegQueryValue(hive, key, name, type, &data), RegStatus::Ok) << name;
        return data;
    }
};

TEST_F(RegistryStoreTest, KeysCompareWithoutCaseAndKeepTheirSpelling) {
    EXPECT_EQ(platform::RegistryRoot(), PathOf("reg"));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA"));
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA\\ACH"),
              RegStatus::Ok);
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "software\\calvora\\tekra\\Modem"),
              RegStatus::Ok);
    EXPECT_TRUE(platform::RegKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\calvora\\Tekra\\"));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA"));
    EXPECT_EQ(platform::RegEnumSubkeys(HKEY_CURRENT_USER, "Software\\CALVORA\\tekra"),
              (std::vector<std::string>{"ACH", "Modem"}));
    EXPECT_EQ(platform::RegEnumSubkeys(HKEY_CURRENT_USER, ""),
              (std::vector<std::string>{"Software"}));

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
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, key, ""), (std::vector<unsigned char>{0, '\t', '\n'}));

    ASSERT_EQ(
        platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "CACHE SIZE", platform::REG_SZ, "7", 2),
        RegStatus::Ok);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, key, "Cache Size"), (std::vector<unsigned char>{'7', 0}));
    ASSERT_EQ(platform::RegDeleteValue(HKEY_LOCAL_MACHINE, key, "count"), RegStatus::Ok);
    EXPECT_EQ(platform::RegQueryValue(HKEY_LOCAL_MACHINE, key, "Count", nullptr, nullptr),
              RegStatus::NotFound);
    EXPECT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, "No\\Such", "x", platform::REG_SZ, "", 1),
              RegStatus::NotFound);
    EXPECT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "bad\tname", platform::REG_SZ, "", 1),
              RegStatus::BadName);

    auto perms = std::filesystem::status(PathOf("reg/HKEY_LOCAL_MACHINE.reg")).permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RegistryStoreTest, DamagedHiveIsNeverRewritten) {
    std::filesystem::create_directories(PathOf("reg"));
    std::filesystem::permissions(PathOf("reg"), std::filesystem::perms::owner_all);
    testsupport::WriteFileBytes(PathOf("reg/HKEY_CURRENT_USER.reg"), "K\tA\nV\tA\tx\t1\tzz\n");
    EXPECT_EQ(platform::RegQueryValue(HKEY_CURRENT_USER, "A", "x", nullptr, nullptr),
              RegStatus::Damaged);
    EXPECT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "B"), RegStatus::Damaged);
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("reg/HKEY_CURRENT_USER.reg")),
              "K\tA\nV\tA\tx\t1\tzz\n");
}

TEST_F(RegistryStoreTest, ChangesOfTwoProcessesAreAllKept) {
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "Shared"), RegStatus::Ok);
    constexpr int kEach = 20;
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

namespace {

std::vector<std::string> g_refusals;
void KeepRefusal(const char* line) {
    g_refusals.emplace_back(line);
}

// The store's folder and files against another local user.
class RegistryFolderTest : public RegistryStoreTest {
  protected:
    void SetUp() override {
        RegistryStoreTest::SetUp();
        g_refusals.clear();
        platform::SetRegistryLogSink(&KeepRefusal);
    }
    void TearDown() override {
        platform::SetRegistryLogSink(nullptr);
        RegistryStoreTest::TearDown();
    }
};

TEST_F(RegistryFolderTest, AFolderOfAnotherUserOrOpenToOthersIsRefused) {
    // Run as root the folder is given to another user; else mode 0777
    // (anybody may plant files in it) stands for that.
    struct Case {
        const char* name;
        bool otherOwner;
    } cases[] = {{"open to others", false}, {"another user's", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0) continue;
        const std::string folder =
            PathOf(std::string("planted-") + (c.otherOwner ? "owner" : "mode"));
        std::filesystem::create_directory(folder);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        }
        // A value planted there is not taken.
        testsupport::WriteFileBytes(
            folder + "/HKEY_LOCAL_MACHINE.reg",
            "K\tSoftware\\Calvora\\TEKRA\\Https\n"
            "V\tSoftware\\Calvora\\TEKRA\\Https\tCAFile\t1\t2f746d702f782e70656d00\n");
        ::setenv("TEKRA_REGISTRY_ROOT", folder.c_str(), 1);
        g_refusals.clear();
        EXPECT_EQ(platform::RegQueryString(HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Https",
                                           "CAFile"),
                  "");
        const std::string key = "KEY-FROM-THIS-MACHINE";
        EXPECT_EQ(platform::RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA"),
                  RegStatus::Unsafe);
        EXPECT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Https",
                                        "CardDataPrivateKey", platform::REG_BINARY, key.data(),
                                        key.size()),
                  RegStatus::Unsafe);
        // Nothing of the machine hive is written into the folder.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
        EXPECT_EQ(testsupport::ReadFileBytes(folder + "/HKEY_LOCAL_MACHINE.reg").find(key),
                  std::string::npos);
        ASSERT_FALSE(g_refusals.empty());
        EXPECT_NE(g_refusals[0].find("Registry store refused: the folder " + folder),
                  std::string::npos)
            << g_refusals[0];
        ::chown(folder.c_str(), 0, 0);
    }
}

TEST_F(RegistryFolderTest, NewStoreFoldersAreTheUsersOwnAndPrivate) {
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "Software"), RegStatus::Ok);
    const auto perms = std::filesystem::status(PathOf("reg")).permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_all);
    EXPECT_TRUE(g_refusals.empty());
}

TEST_F(RegistryFolderTest, LinksPlantedAtTheTemporaryHiveOrLockNameAreNotFollowed) {
    ASSERT_EQ(platform::RegCreateKey(HKEY_LOCAL_MACHINE, "Software"), RegStatus::Ok);
    const std::string victim = PathOf("victim");
    testsupport::WriteFileBytes(victim, "untouched");
    // The temporary names a writer of this process could pick.
    const std::string tempPrefix =
        PathOf("reg/HKEY_LOCAL_MACHINE.reg.tmp.") + std::to_string(::getpid());
    std::filesystem::create_symlink(victim, tempPrefix);
    const std::string secret = "SECRET";
    EXPECT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, "Software", "V", platform::REG_BINARY,
                                    secret.data(), secret.size()),
              RegStatus::Ok);
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "untouched");
    EXPECT_TRUE(std::filesystem::is_symlink(tempPrefix));
    // A link at the lock name: the change is refused, the target left alone.
    std::filesystem::remove(PathOf("reg/HKEY_LOCAL_MACHINE.lock"));
    std::filesystem::create_symlink(victim, PathOf("reg/HKEY_LOCAL_MACHINE.lock"));
    EXPECT_NE(platform::RegSetValue(HKEY_LOCAL_MACHINE, "Software", "W", platform::REG_BINARY,
                                    secret.data(), secret.size()),
              RegStatus::Ok);
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "untouched");
    // A dangling link at the lock name does not make its target either.
    std::filesystem::remove(PathOf("reg/HKEY_LOCAL_MACHINE.lock"));
    std::filesystem::create_symlink(PathOf("made-through-link"),
                                    PathOf("reg/HKEY_LOCAL_MACHINE.lock"));
    EXPECT_NE(platform::RegSetValue(HKEY_LOCAL_MACHINE, "Software", "W", platform::REG_BINARY,
                                    secret.data(), secret.size()),
              RegStatus::Ok);
    EXPECT_FALSE(std::filesystem::exists(PathOf("made-through-link")));
    std::filesystem::remove(PathOf("reg/HKEY_LOCAL_MACHINE.lock"));
    std::filesystem::remove(tempPrefix);
}

TEST_F(RegistryFolderTest, WithoutHomeSettingsTheAccountsHomeIsTakenNeverASharedFolder) {
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    ::unsetenv("TEKRA_REGISTRY_ROOT");
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    const passwd* entry = ::getpwuid(::geteuid());
    const std::string root = platform::RegistryRoot();
    if (home) ::setenv("HOME", savedHome.c_str(), 1);
    if (xdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(root, std::string(entry->pw_dir) + "/.config/QN_TEKRA/registry");
    EXPECT_NE(root.rfind("/tmp", 0), 0u);
}

}  // namespace
