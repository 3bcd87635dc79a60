/*
 * Checks the file-backed registry store, which keeps each hive as a text file in a folder taken
 * from environment settings. The user hive and the machine hive live in separate folders. The
 * tests cover names compared without case, values kept with their type and bytes, a damaged hive
 * refused and left as it is, and changes by child processes kept and seen. Through a log sink that
 * collects refusal lines, they also check folders of another user or open to all, links at
 * temporary and lock names, the default root from the account's home, and the move of a machine
 * hive out of the user's folder.
 */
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
    // Wraps RegQueryValue. It fails the current test, naming the value, when the status is not Ok,
    // and returns whatever bytes the query left in the vector.
    std::vector<unsigned char> Query(platform::Hive hive, const std::string& key,
                                     const std::string& name, std::uint32_t* type = nullptr) {
        std::vector<unsigned char> data;
        EXPECT_EQ(platform::RegQueryValue(hive, key, name, type, &data), RegStatus::Ok) << name;
        return data;
    }
};

TEST_F(RegistryStoreTest, KeysCompareWithoutCaseAndKeepTheirSpelling) {
    // The user hive's root is the reg subfolder of the test's temporary folder, and later checks
    // look for files there.
    EXPECT_EQ(platform::RegistryRoot(), PathOf("reg"));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA"));
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA\\ACH"),
              RegStatus::Ok);
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "software\\calvora\\tekra\\Modem"),
              RegStatus::Ok);
    // A trailing backslash and a different case still name the key that was created first.
    EXPECT_TRUE(platform::RegKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\calvora\\Tekra\\"));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA"));
    // The subkeys keep the spelling of their first creation (ACH, not the lower-case form of the
    // second call). The parent keys were made by the deeper RegCreateKey calls along the way.
    EXPECT_EQ(platform::RegEnumSubkeys(HKEY_CURRENT_USER, "Software\\CALVORA\\tekra"),
              (std::vector<std::string>{"ACH", "Modem"}));
    EXPECT_EQ(platform::RegEnumSubkeys(HKEY_CURRENT_USER, ""),
              (std::vector<std::string>{"Software"}));

    // Deleting the tree removes the key and all its subkeys but keeps its parent. Deleting it a
    // second time reports NotFound.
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
    // The byte count 3 includes the NUL of "50", and the query gives that NUL back too.
    ASSERT_EQ(
        platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "Cache Size", platform::REG_SZ, "50", 3),
        RegStatus::Ok);
    const unsigned char dword[4] = {0x39, 0x30, 0, 0};
    ASSERT_EQ(
        platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "Count", platform::REG_DWORD, dword, 4),
        RegStatus::Ok);
    const unsigned char binary[3] = {0, '\t', '\n'};
    // An empty value name is accepted. The binary data holds NUL, tab and newline, which hive
    // lines separate fields and records with, and all three must come back intact.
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

    // Setting the name in another case overwrites the stored value instead of adding a second one,
    // and its size drops from 3 bytes to 2.
    ASSERT_EQ(
        platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "CACHE SIZE", platform::REG_SZ, "7", 2),
        RegStatus::Ok);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, key, "Cache Size"), (std::vector<unsigned char>{'7', 0}));
    ASSERT_EQ(platform::RegDeleteValue(HKEY_LOCAL_MACHINE, key, "count"), RegStatus::Ok);
    EXPECT_EQ(platform::RegQueryValue(HKEY_LOCAL_MACHINE, key, "Count", nullptr, nullptr),
              RegStatus::NotFound);
    // RegSetValue does not create a missing key; it reports NotFound.
    EXPECT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, "No\\Such", "x", platform::REG_SZ, "", 1),
              RegStatus::NotFound);
    // A tab in a value name is refused as BadName, because hive lines use tabs as field
    // separators.
    EXPECT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, key, "bad\tname", platform::REG_SZ, "", 1),
              RegStatus::BadName);

    // The machine hive file is mode 0660: read and write for owner and group, nothing for others.
    auto perms =
        std::filesystem::status(PathOf("reg.machine/HKEY_LOCAL_MACHINE.reg")).permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                         std::filesystem::perms::group_read | std::filesystem::perms::group_write);
}

TEST_F(RegistryStoreTest, DamagedHiveIsNeverRewritten) {
    // The folder is made owner-only first, so the store does not refuse it and only the hive's
    // content is at fault.
    std::filesystem::create_directories(PathOf("reg"));
    std::filesystem::permissions(PathOf("reg"), std::filesystem::perms::owner_all);
    // The value line's data field "zz" is not hex, so the hive as a whole reads as Damaged.
    testsupport::WriteFileBytes(PathOf("reg/HKEY_CURRENT_USER.reg"), "K\tA\nV\tA\tx\t1\tzz\n");
    EXPECT_EQ(platform::RegQueryValue(HKEY_CURRENT_USER, "A", "x", nullptr, nullptr),
              RegStatus::Damaged);
    // A write is refused too, and the file keeps exactly the bytes written above.
    EXPECT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "B"), RegStatus::Damaged);
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("reg/HKEY_CURRENT_USER.reg")),
              "K\tA\nV\tA\tx\t1\tzz\n");
}

// After the parent's signal, each child sets 20 values of its own under one key. Every value of
// both children must be there afterwards, so a write that dropped the other child's changes fails
// the test.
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

// A reader sees each change another process makes, one that keeps the
// hive's size too, and a hive damaged since it was last read.
TEST_F(RegistryStoreTest, AReaderSeesEachChangeOfAnotherProcess) {
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, "Shared"), RegStatus::Ok);
    // "one", "two" and "six" are all three bytes, so the hive's size does not change between
    // writes, yet the reader must see each new text.
    for (const std::string text : {"one", "two", "six"}) {
        ChildProcess writer([&](ChildProcess&) {
            return platform::RegSetValue(HKEY_CURRENT_USER, "Shared", "v", platform::REG_SZ,
                                         text.c_str(), text.size() + 1) == RegStatus::Ok
                       ? 0
                       : 1;
        });
        ASSERT_EQ(writer.Wait(), 0);
        EXPECT_EQ(platform::RegQueryString(HKEY_CURRENT_USER, "Shared", "v"), text);
    }
    const std::string hive = PathOf("reg/HKEY_CURRENT_USER.reg");
    // The appended line lacks the type and data fields, which damages the hive after it was read.
    // The next query must notice this and report Damaged.
    testsupport::WriteFileBytes(hive, testsupport::ReadFileBytes(hive) + "V\tShared\n");
    EXPECT_EQ(platform::RegQueryValue(HKEY_CURRENT_USER, "Shared", "v", nullptr, nullptr),
              RegStatus::Damaged);
}

// What this process wrote reads the same from its own hive as from the
// file parsed afresh (the same hive with a line that changes nothing
// added): spellings, types and bytes of each value, empty ones too.
TEST_F(RegistryStoreTest, WhatThisProcessWroteReadsAsTheFileParsedAfresh) {
    struct Case {
        const char* key;
        const char* name;
        std::uint32_t type;
        std::string bytes;
    };
    // The first two keys differ only in case, so both values land in one key. The binary data
    // holds NUL bytes, and the last value is zero bytes long.
    const Case cases[] = {
        {"Software\\Calvora\\TEKRA\\SealedJournals", "J0123456789abcdef", platform::REG_BINARY,
         std::string("\x07\0\0\0\0\0\0\x01", 8)},
        {"software\\CALVORA\\tekra\\SealedJournals", "jFEDCBA9876543210", platform::REG_DWORD,
         std::string("\1\0\0\0", 4)},
        {"Software\\Other", "", platform::REG_SZ, std::string("text\0", 5)},
        {"Software\\Other", "Empty", platform::REG_BINARY, std::string()},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(platform::RegCreateKey(HKEY_LOCAL_MACHINE, c.key), RegStatus::Ok) << c.key;
        ASSERT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, c.key, c.name, c.type, c.bytes.data(),
                                        c.bytes.size()),
                  RegStatus::Ok)
            << c.name;
    }
    auto readAll = [&] {
        std::vector<std::string> seen;
        for (const Case& c : cases) {
            std::uint32_t type = 0;
            const std::vector<unsigned char> data = Query(HKEY_LOCAL_MACHINE, c.key, c.name, &type);
            seen.push_back(std::to_string(type) + ":" + std::string(data.begin(), data.end()));
        }
        // The subkey spellings under software are added to the lists being compared.
        for (const std::string& name : platform::RegEnumSubkeys(HKEY_LOCAL_MACHINE, "software"))
            seen.push_back("subkey " + name);
        return seen;
    };
    const std::vector<std::string> own = readAll();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(own[i], std::to_string(cases[i].type) + ":" + cases[i].bytes) << cases[i].name;
    const std::string hive = platform::HiveFile(HKEY_LOCAL_MACHINE);
    // SOFTWARE differs from the stored key only in case, so the added line names a key that
    // already exists.
    testsupport::WriteFileBytes(hive, testsupport::ReadFileBytes(hive) + "K\tSOFTWARE\n");
    EXPECT_EQ(readAll(), own);
}

}  // namespace

namespace {

// Collects each line passed to the registry log sink, so tests can check what was refused or
// moved. It is cleared in SetUp and before each case.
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
        // The sink is set for each test and reset to nullptr in TearDown, so no later test writes
        // into g_refusals.
        platform::SetRegistryLogSink(&KeepRefusal);
    }
    void TearDown() override {
        platform::SetRegistryLogSink(nullptr);
        RegistryStoreTest::TearDown();
    }
};

TEST_F(RegistryFolderTest, AFolderOfAnotherUserOrOpenToOthersIsRefused) {
    // Run as root the folder is given to another user; else mode 0777
    // (anybody may plant files in it) stands for that. The user's folder
    // and the machine folder alike.
    struct Case {
        const char* name;
        bool otherOwner;
        platform::Hive hive;
        const char* setting;
    } cases[] = {
        {"user's, open to others", false, HKEY_CURRENT_USER, "TEKRA_REGISTRY_ROOT"},
        {"user's, another user's", true, HKEY_CURRENT_USER, "TEKRA_REGISTRY_ROOT"},
        {"machine, open to others", false, HKEY_LOCAL_MACHINE, "TEKRA_MACHINE_REGISTRY_ROOT"},
        {"machine, another user's", true, HKEY_LOCAL_MACHINE, "TEKRA_MACHINE_REGISTRY_ROOT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a folder to another user, so those cases are skipped for anyone else.
        if (c.otherOwner && ::geteuid() != 0) continue;
        const std::string folder = PathOf(std::string("planted-") + c.name);
        std::filesystem::create_directory(folder);
        if (c.otherOwner) {
            // The folder goes to uid and gid 65534 with owner-only mode, so the test user is not
            // its owner.
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        }
        // A value planted there is not taken.
        const std::string hiveFile = std::string(platform::HiveName(c.hive)) + ".reg";
        // A hive file is put in the folder first. If the store read it, the query below would
        // return its CAFile string instead of an empty one.
        testsupport::WriteFileBytes(
            folder + "/" + hiveFile,
            "K\tSoftware\\Calvora\\TEKRA\\Https\n"
            "V\tSoftware\\Calvora\\TEKRA\\Https\tCAFile\t1\t2f746d702f782e70656d00\n");
        ::setenv(c.setting, folder.c_str(), 1);
        g_refusals.clear();
        EXPECT_EQ(platform::RegQueryString(c.hive, "Software\\Calvora\\TEKRA\\Https", "CAFile"),
                  "");
        const std::string key = "KEY-FROM-THIS-MACHINE";
        // Creating a key and writing a value are both refused with Unsafe.
        EXPECT_EQ(platform::RegCreateKey(c.hive, "Software\\Calvora\\TEKRA"), RegStatus::Unsafe);
        EXPECT_EQ(
            platform::RegSetValue(c.hive, "Software\\Calvora\\TEKRA\\Https", "CardDataPrivateKey",
                                  platform::REG_BINARY, key.data(), key.size()),
            RegStatus::Unsafe);
        // Nothing of the hive is written into the folder.
        std::vector<std::string> names;
        // Only the hive put there beforehand may be in the folder: no lock file and no temporary
        // file were made, and the key text must not appear in the hive.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{hiveFile});
        EXPECT_EQ(testsupport::ReadFileBytes(folder + "/" + hiveFile).find(key), std::string::npos);
        ASSERT_FALSE(g_refusals.empty());
        // The first refusal line names the folder it refused.
        EXPECT_NE(g_refusals[0].find("folder " + folder), std::string::npos) << g_refusals[0];
        ::chown(folder.c_str(), 0, 0);
        ::unsetenv("TEKRA_MACHINE_REGISTRY_ROOT");
        ::setenv("TEKRA_REGISTRY_ROOT", PathOf("reg").c_str(), 1);
    }
}

TEST_F(RegistryFolderTest, NewStoreFoldersAreTheUsersOwnAndPrivate) {
    // The first write makes the reg folder. It must be owner-only (0700) and nothing may be logged
    // as refused.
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
        PathOf("reg.machine/HKEY_LOCAL_MACHINE.reg.tmp.") + std::to_string(::getpid());
    // The link is at this process's temporary-name prefix. The write must still succeed without
    // writing through it.
    std::filesystem::create_symlink(victim, tempPrefix);
    const std::string secret = "SECRET";
    EXPECT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, "Software", "V", platform::REG_BINARY,
                                    secret.data(), secret.size()),
              RegStatus::Ok);
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "untouched");
    EXPECT_TRUE(std::filesystem::is_symlink(tempPrefix));
    // A link at the lock name: the change is refused, the target left alone.
    std::filesystem::remove(PathOf("reg.machine/HKEY_LOCAL_MACHINE.lock"));
    std::filesystem::create_symlink(victim, PathOf("reg.machine/HKEY_LOCAL_MACHINE.lock"));
    // EXPECT_NE fixes only that the change is refused, not which failing status reports it.
    EXPECT_NE(platform::RegSetValue(HKEY_LOCAL_MACHINE, "Software", "W", platform::REG_BINARY,
                                    secret.data(), secret.size()),
              RegStatus::Ok);
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "untouched");
    // A dangling link at the lock name does not make its target either.
    std::filesystem::remove(PathOf("reg.machine/HKEY_LOCAL_MACHINE.lock"));
    // This time the link points to a name that does not exist, so opening the lock must not create
    // that file.
    std::filesystem::create_symlink(PathOf("made-through-link"),
                                    PathOf("reg.machine/HKEY_LOCAL_MACHINE.lock"));
    EXPECT_NE(platform::RegSetValue(HKEY_LOCAL_MACHINE, "Software", "W", platform::REG_BINARY,
                                    secret.data(), secret.size()),
              RegStatus::Ok);
    EXPECT_FALSE(std::filesystem::exists(PathOf("made-through-link")));
    std::filesystem::remove(PathOf("reg.machine/HKEY_LOCAL_MACHINE.lock"));
    std::filesystem::remove(tempPrefix);
}

// HOME and XDG_CONFIG_HOME are saved and unset, so RegistryRoot must fall back on the account's
// password entry. Both are restored before any assertion, so a failing check cannot leave them
// unset.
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
    // The root must not lie under /tmp.
    EXPECT_NE(root.rfind("/tmp", 0), 0u);
}

// The machine hive's file is told without its name built (asked at every
// record sealed): the same answer as the name, wherever the folder comes
// from.
TEST_F(RegistryFolderTest, TheMachineHiveFileIsToldAsItsNameIs) {
    // One pass uses the default machine folder beside reg; the other sets
    // TEKRA_MACHINE_REGISTRY_ROOT.
    for (const bool ownRoot : {false, true}) {
        if (ownRoot) ::setenv("TEKRA_MACHINE_REGISTRY_ROOT", PathOf("machine").c_str(), 1);
        const std::string file = platform::HiveFile(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(file, (ownRoot ? PathOf("machine") : PathOf("reg.machine")) +
                            "/HKEY_LOCAL_MACHINE.reg");
        EXPECT_TRUE(platform::IsHiveFile(HKEY_LOCAL_MACHINE, file)) << file;
        // The near misses are one character added, one dropped at either end, an empty string, the
        // user hive, and the machine file under the other root. Each one must be rejected unless
        // it equals the file.
        for (const std::string& other :
             {file + "x", file.substr(0, file.size() - 1), file.substr(1), std::string(),
              platform::HiveFile(HKEY_CURRENT_USER), PathOf("reg.machine/HKEY_LOCAL_MACHINE.reg"),
              PathOf("machine/HKEY_LOCAL_MACHINE.reg")}) {
            if (other != file)
                EXPECT_FALSE(platform::IsHiveFile(HKEY_LOCAL_MACHINE, other)) << other;
        }
        EXPECT_TRUE(platform::IsHiveFile(HKEY_CURRENT_USER, platform::HiveFile(HKEY_CURRENT_USER)));
        ::unsetenv("TEKRA_MACHINE_REGISTRY_ROOT");
    }
}

// The machine hive (the installation's keys) and the user's hive live in
// folders of their own: a copy of the user's folder holds none of the
// machine hive's values.
TEST_F(RegistryFolderTest, ACopyOfTheUsersFolderHoldsNothingOfTheMachineHive) {
    const std::string path = "Software\\Calvora\\TEKRA";
    const std::string secret = "MACHINE-ONLY-KEY";
    ASSERT_EQ(platform::RegCreateKey(HKEY_LOCAL_MACHINE, path), RegStatus::Ok);
    ASSERT_EQ(platform::RegSetValue(HKEY_LOCAL_MACHINE, path, "SettingsKey", platform::REG_BINARY,
                                    secret.data(), secret.size()),
              RegStatus::Ok);
    ASSERT_EQ(platform::RegCreateKey(HKEY_CURRENT_USER, path), RegStatus::Ok);
    ASSERT_EQ(platform::RegSetValue(HKEY_CURRENT_USER, path, "OnlineEnabled", platform::REG_BINARY,
                                    "\1", 2),
              RegStatus::Ok);
    EXPECT_EQ(platform::HiveFile(HKEY_CURRENT_USER), PathOf("reg/HKEY_CURRENT_USER.reg"));
    EXPECT_EQ(platform::HiveFile(HKEY_LOCAL_MACHINE), PathOf("reg.machine/HKEY_LOCAL_MACHINE.reg"));
    // lstat reports a link at the folder name as a link rather than giving its target's mode.
    struct stat info {};
    ASSERT_EQ(::lstat(PathOf("reg.machine").c_str(), &info), 0);
    // 02770 is setgid plus full rights for owner and group, and none for others.
    EXPECT_EQ(info.st_mode & 07777, 02770u) << "the installation's owner and group";
    ASSERT_EQ(::lstat(PathOf("reg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "the user's alone";
    for (const auto& entry : std::filesystem::directory_iterator(PathOf("reg"))) {
        EXPECT_EQ(entry.path().filename().string().find("HKEY_LOCAL_MACHINE"), std::string::npos);
        // Hive lines store data as hex, so the search is for hex text, not plain text.
        EXPECT_EQ(testsupport::ReadFileBytes(entry.path().string()).find("4d414348494e45"),
                  std::string::npos);
    }

    // The copy is made owner-only so the store accepts it as the user's folder.
    std::filesystem::copy(PathOf("reg"), PathOf("copy"), std::filesystem::copy_options::recursive);
    std::filesystem::permissions(PathOf("copy"), std::filesystem::perms::owner_all);
    ::setenv("TEKRA_REGISTRY_ROOT", PathOf("copy").c_str(), 1);
    // With the user root moved to the copy, the machine folder follows the copy's name, and no
    // machine hive exists there. The machine value is NotFound, while the user value still reads.
    EXPECT_EQ(platform::RegQueryValue(HKEY_LOCAL_MACHINE, path, "SettingsKey", nullptr, nullptr),
              RegStatus::NotFound);
    EXPECT_EQ(platform::RegQueryValue(HKEY_CURRENT_USER, path, "OnlineEnabled", nullptr, nullptr),
              RegStatus::Ok);
    EXPECT_TRUE(g_refusals.empty());
}

// A machine hive an older library left in the user's folder moves out at
// its first use, once and logged, and keeps every value; one that differs
// from the machine hive's stays behind, named; a machine folder that cannot
// be made leaves it in place and the machine hive unreadable.
TEST_F(RegistryFolderTest, AnOlderMachineHiveMovesOutOfTheUsersFolderOnce) {
    const std::string path = "Software\\Calvora\\TEKRA";
    const struct {
        const char* name;
        const char* machineHive;  // the machine folder's hive before, or null
        bool folderBlocked;
        RegStatus read;
        const char* other;  // "Other" afterwards
        bool kept;          // the old file stays behind as ".unmoved"
    } cases[] = {
        {"into a new machine folder", nullptr, false, RegStatus::Ok, "old", false},
        {"beside a value that differs",
         "K\tSoftware\\Calvora\\TEKRA\nV\tSoftware\\Calvora\\TEKRA\tOther\t1\t6e657700\n", false,
         RegStatus::Ok, "new", true},
        {"no machine folder can be made", nullptr, true, RegStatus::Failed, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own user root, so the machine folder beside it, root.machine, starts
        // out fresh.
        const std::string root = PathOf(std::string("old-") + c.name);
        const std::string old = root + "/HKEY_LOCAL_MACHINE.reg";
        ASSERT_TRUE(std::filesystem::create_directory(root));
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        // "SettingsKey" = "key", "Other" = "old" (strings keep their NUL).
        const std::string oldHive =
            "K\tSoftware\\Calvora\\TEKRA\n"
            "V\tSoftware\\Calvora\\TEKRA\tSettingsKey\t3\t6b6579\n"
            "V\tSoftware\\Calvora\\TEKRA\tOther\t1\t6f6c6400\n";
        testsupport::WriteFileBytes(old, oldHive);
        ::setenv("TEKRA_REGISTRY_ROOT", root.c_str(), 1);
        // A regular file in place of a parent means the machine folder cannot be made.
        if (c.folderBlocked) {
            testsupport::WriteFileBytes(PathOf("a-file"), "");
            ::setenv("TEKRA_MACHINE_REGISTRY_ROOT", PathOf("a-file/registry").c_str(), 1);
        }
        if (c.machineHive) {
            // In the differing case a machine hive already exists, and its Other differs from the
            // old file's.
            ASSERT_TRUE(std::filesystem::create_directory(root + ".machine"));
            std::filesystem::permissions(root + ".machine", std::filesystem::perms::owner_all);
            testsupport::WriteFileBytes(root + ".machine/HKEY_LOCAL_MACHINE.reg", c.machineHive);
        }
        g_refusals.clear();
        std::uint32_t type = 0;
        std::vector<unsigned char> data;
        // SettingsKey comes from the old hive whenever the move succeeds. Other reads "old" when
        // the whole old hive moved in, and "new" when the machine hive already held a different
        // value.
        EXPECT_EQ(platform::RegQueryValue(HKEY_LOCAL_MACHINE, path, "SettingsKey", &type, &data),
                  c.read);
        EXPECT_EQ(platform::RegQueryString(HKEY_LOCAL_MACHINE, path, "Other"), c.other);
        if (c.folderBlocked) {
            EXPECT_EQ(testsupport::ReadFileBytes(old), oldHive) << "left in place";
            ::unsetenv("TEKRA_MACHINE_REGISTRY_ROOT");
        } else {
            EXPECT_EQ(std::string(data.begin(), data.end()), "key");
            EXPECT_FALSE(std::filesystem::exists(old));
            // The old file leaves its name in both cases. Where a value differed, it is kept
            // beside that name as .unmoved.
            EXPECT_EQ(std::filesystem::exists(old + ".unmoved"), c.kept);
            ASSERT_EQ(g_refusals.size(), 1u);
            EXPECT_NE(g_refusals[0].find("moved from " + old + " to " + root +
                                         ".machine/HKEY_LOCAL_MACHINE.reg"),
                      std::string::npos)
                << g_refusals[0];
            // The log line names Other only when its value differed.
            EXPECT_EQ(g_refusals[0].find("Other") != std::string::npos, c.kept) << g_refusals[0];
            // Once: later uses find nothing to move.
            EXPECT_EQ(
                platform::RegSetValue(HKEY_LOCAL_MACHINE, path, "Later", platform::REG_SZ, "x", 2),
                RegStatus::Ok);
            EXPECT_EQ(g_refusals.size(), 1u);
        }
    }
    ::setenv("TEKRA_REGISTRY_ROOT", PathOf("reg").c_str(), 1);
}

}  // namespace
