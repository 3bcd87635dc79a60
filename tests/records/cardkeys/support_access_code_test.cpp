// The support access code: known keys and moments against numbers computed
// apart from this code, and the practice key of the access key folder.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/SupportAccessCode.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/os/spawn.h"
#include "tests/support/load_fixture.h"
#include "tests/support/testsupport.h"

namespace recordstest {
namespace {

using namespace tekra;

// Support's master key of the table: the bytes 0 to 31.
SupportKey Master() {
    // Appends 0 to 31 in order, giving the 32-byte master key that the table's numbers were
    // computed with.
    SupportKey key;
    for (int i = 0; i < 32; ++i) key.push_back(static_cast<std::uint8_t>(i));
    return key;
}

// Lowercase hex, high nibble first, two digits per byte, the same form the expected keys use.
std::string Hex(const SupportKey& key) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : key) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

// Converts a local wall time, at second 0, to the clock's value; the expected numbers depend on
// local date and hour, not on UTC.
std::int64_t At(int year, int month, int day, int hour, int minute) {
    return platform::MakeLocalTime(year, month, day, hour, minute, 0);
}

// Computed apart from this code (Python's hmac and hashlib):
//   practice = HMAC-SHA256(master, id)
//   number   = int.from_bytes(HMAC-SHA256(practice, f"{id}|{date}|{hour:02d}")[:8], "big")
//              % 10**12, as 12 digits
TEST(SupportAccessCode, PracticeKeysAndNumbersAgreeWithTheIssuingProcedure) {
    const struct {
        const char* id;
        const char* practiceKey;
    } keys[] = {
        {"12345678", "b2be66f797c511bd2a34dfb060838661a6882b3f98f54af9cd34a6c66ae8afe4"},
        {"42", "7df989924b2ebf8832c80802d1213a8a21a062a23877f0718effe501daee1703"},
        {"00000007", "90b4a0c70eed080efba683e820c86f5c39e3b23767bf52cf6ca6e80d3c30516c"},
    };
    // Each practice key is derived from the same master key and the id as text, so only the id
    // changes the result.
    for (const auto& k : keys)
        EXPECT_EQ(Hex(PracticeSupportKey(Master(), k.id)), k.practiceKey) << k.id;

    // The date is YYYYMMDD text and the hour is 0 to 23, the same fields the access number is
    // computed from.
    const struct {
        const char* id;
        const char* date;
        int hour;
        const char* number;
    } numbers[] = {
        {"12345678", "20261213", 9, "828936586889"}, {"12345678", "20261213", 10, "295536075107"},
        {"12345678", "20261213", 0, "507117030648"}, {"12345678", "20261213", 23, "807335150497"},
        {"12345678", "20261214", 9, "350658955995"}, {"42", "20261213", 10, "095198560126"},
        {"00000007", "20261213", 9, "586227788511"},
    };
    for (const auto& n : numbers) {
        // The number is returned as 12 digits with its leading zeros kept, as the row for id 42
        // shows.
        EXPECT_EQ(AccessNumberFor(PracticeSupportKey(Master(), n.id), n.id, n.date, n.hour),
                  n.number)
            << n.id << " " << n.date << " " << n.hour;
    }
}

TEST(SupportAccessCode, ANumberHoldsForItsHourAndTheNextOfTheSameDateOnly) {
    const struct {
        const char* id;
        const char* number;
        std::int64_t when;
        bool accepted;
        const char* why;
    } cases[] = {
        {"12345678", "828936586889", At(2026, 12, 13, 9, 0), true, "its hour"},
        {"12345678", "828936586889", At(2026, 12, 13, 9, 59), true, "its hour, last minute"},
        {"12345678", "828936586889", At(2026, 12, 13, 10, 59), true, "the next hour"},
        {"12345678", "828936586889", At(2026, 12, 13, 11, 0), false, "two hours later"},
        {"12345678", "828936586889", At(2026, 12, 13, 8, 59), false, "the hour before"},
        {"12345678", "828936586889", At(2026, 12, 14, 9, 30), false, "the next day"},
        {"12345678", "828936586889", At(2026, 12, 12, 9, 30), false, "the day before"},
        {"12345678", "507117030648", At(2026, 12, 13, 0, 5), true, "midnight's hour"},
        {"12345678", "507117030648", At(2026, 12, 13, 1, 5), true, "after midnight's hour"},
        {"12345678", "807335150497", At(2026, 12, 13, 23, 59), true, "the last hour"},
        {"12345678", "807335150497", At(2026, 12, 14, 0, 1), false, "past midnight"},
        {"42", "095198560126", At(2026, 12, 13, 10, 0), true, "a short id"},
        {"12345678", "095198560126", At(2026, 12, 13, 10, 0), false, "another Velmor ID"},
        {"00000007", "586227788511", At(2026, 12, 13, 9, 0), true, "leading zeros"},
        {"7", "586227788511", At(2026, 12, 13, 9, 0), false, "the id without its zeros"},
        {"12345678", "828936586880", At(2026, 12, 13, 9, 0), false, "one digit off"},
        {"12345678", "", At(2026, 12, 13, 9, 0), false, "no number"},
        {"", "828936586889", At(2026, 12, 13, 9, 0), false, "no Velmor ID"},
        {"12345678", "82893658688", At(2026, 12, 13, 9, 0), false, "11 digits"},
        {"12345678", "8289365868890", At(2026, 12, 13, 9, 0), false, "13 digits"},
        {"12345678", "0828936586889", At(2026, 12, 13, 9, 0), false, "a leading zero more"},
        {"12345678", "828936586889", INT64_MAX, false, "no local date"},
        {"12345678", "828936586889", -1000000000000000000LL, false, "before 1970"},
    };
    // The window covers the number's own hour and the next hour of the same local date: 9:00 to
    // 10:59 for hour 9, while hour 23 has no next hour, so 0:01 the next day is refused.
    for (const auto& c : cases) {
        EXPECT_EQ(
            IsValidAccessCodeUnder(PracticeSupportKey(Master(), c.id), c.id, c.number, c.when),
            c.accepted)
            << c.why;
    }
    // Another practice's key opens nothing here.
    EXPECT_FALSE(IsValidAccessCodeUnder(PracticeSupportKey(Master(), "42"), "12345678",
                                        "828936586889", At(2026, 12, 13, 9, 0)));
    // A 16-byte key is refused outright, even with a number that is right under the 32-byte
    // practice key.
    EXPECT_FALSE(IsValidAccessCodeUnder(SupportKey(16, 1), "12345678", "828936586889",
                                        At(2026, 12, 13, 9, 0)));
}

class StoredSupportKeyTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The registry root points into the scratch folder, so the test's hive never touches a
        // real one.
        registry_.emplace("TEKRA_REGISTRY_ROOT", PathOf("reg"));
    }
    void TearDown() override {
        // The variable is reset before the base TearDown runs, the reverse of the order SetUp set
        // things up in.
        registry_.reset();
        TempDirTest::TearDown();
    }
    std::optional<EnvValue> registry_;
};

TEST_F(StoredSupportKeyTest, TheStoresPracticeKeyChecksAndNoUsableKeyRefusesAll) {
    const std::int64_t nine = At(2026, 12, 13, 9, 15);
    // With no key stored every code is refused, and the phone falls back to the built-in default.
    EXPECT_FALSE(IsValidAccessCode("12345678", "828936586889", nine)) << "no key installed";
    EXPECT_EQ(SupportPhone(), kDefaultSupportPhone);

    const SupportKey practice = PracticeSupportKey(Master(), "12345678");
    ASSERT_TRUE(StoreSupportAccessKey(practice));
    EXPECT_TRUE(IsValidAccessCode("12345678", "828936586889", nine));
    // The same number is refused one day later, at the same time of day.
    EXPECT_FALSE(IsValidAccessCode("12345678", "828936586889", At(2026, 12, 14, 9, 15)));

    // The practice key is in the key folder, not in the machine hive that
    // every user of the library reads; a key left there by an older
    // installation opens nothing until it is moved, and a key file of
    // another size is no key.
    const platform::Hive hive = platform::HKEY_LOCAL_MACHINE;
    EXPECT_EQ(
        platform::RegQueryValue(hive, kCardDataKeyPath, kSupportAccessKeyValue, nullptr, nullptr),
        platform::RegStatus::NotFound);
    // With the key file removed, the key is put only in the machine hive, where it used to be
    // kept; it must not be accepted from there.
    ASSERT_TRUE(std::filesystem::remove(SupportAccessKeyFile()));
    ASSERT_EQ(platform::RegCreateKey(hive, kCardDataKeyPath), platform::RegStatus::Ok);
    ASSERT_EQ(platform::RegSetValue(hive, kCardDataKeyPath, kSupportAccessKeyValue,
                                    platform::REG_BINARY, practice.data(), practice.size()),
              platform::RegStatus::Ok);
    EXPECT_FALSE(IsValidAccessCode("12345678", "828936586889", nine)) << "the hive's key";
    // A key file holding 16 of the 32 bytes is no key.
    testsupport::WriteFileBytes(SupportAccessKeyFile(),
                                std::string(practice.begin(), practice.begin() + 16));
    EXPECT_FALSE(IsValidAccessCode("12345678", "828936586889", nine)) << "16 bytes";
    SupportKey moved;
    // After the key is read from the hive and stored as a file, the hive no longer gives one, so
    // the move is one way.
    ASSERT_TRUE(ReadLegacySupportAccessKey(&moved));
    ASSERT_TRUE(StoreSupportAccessKey(moved));
    EXPECT_TRUE(IsValidAccessCode("12345678", "828936586889", nine)) << "moved";
    EXPECT_FALSE(ReadLegacySupportAccessKey(&moved)) << "nothing left in the hive";
    // A 31-byte key is refused by the store.
    EXPECT_FALSE(StoreSupportAccessKey(SupportKey(31, 0)));

    const std::string phone = "1-800-555-0199";
    // The size passed for a REG_SZ value counts the terminating zero.
    platform::RegSetValue(hive, kCardDataKeyPath, kSupportPhoneValue, platform::REG_SZ,
                          phone.c_str(), phone.size() + 1);
    EXPECT_EQ(SupportPhone(), phone);
}

// The access check, which may read the key, gets none of the caller's
// environment: a variable the user set does not reach it (the test build
// passes on its two test switches alone).
TEST_F(StoredSupportKeyTest, TheAccessCheckStartsWithoutTheCallersEnvironment) {
    const std::string check = PathOf("check.sh");
    // The script exits 0 only if the probe variable and HOME are both unset and the registry root
    // is still set.
    testsupport::WriteFileBytes(check,
                                "#!/bin/sh\n[ -z \"$TEKRA_LEAK_PROBE\" ] && [ -z \"$HOME\" ] && "
                                "[ -n \"$TEKRA_REGISTRY_ROOT\" ]\n");
    ASSERT_EQ(::chmod(check.c_str(), 0700), 0);
    EnvValue program("TEKRA_ACCESS_CHECK", check);
    EnvValue probe("TEKRA_LEAK_PROBE", std::string("set by the user"));
    // The script never checks the number, so a true result means only that it ran with the
    // stripped environment and exited 0.
    EXPECT_TRUE(IsValidAccessCode("12345678", "828936586889", At(2026, 12, 13, 9, 15)));
}

// The key file and the access check as an installation lays them out:
// root:<access group>, the folder 2750, the file 0640, the check setgid to
// the group. A workstation user (a member of the machine hive's group but
// not of the access group) reads neither the key nor anything in the hive
// to compute a number from, yet has numbers checked; the same check without
// its setgid bit cannot read the key either. Needs root and useradd.
TEST_F(StoredSupportKeyTest, AWorkstationUserHasNumbersCheckedButCannotReadTheKey) {
    // The test needs root, useradd and setpriv; it is skipped when any one of them is missing.
    if (::geteuid() != 0 || platform::RunProgram({"useradd", "--help"}, true, true).exitCode != 0 ||
        platform::RunProgram({"setpriv", "--help"}, true, true).exitCode != 0)
        GTEST_SKIP() << "needs root, useradd and setpriv to make a workstation user";
    // The process id keeps the account and group names apart between concurrent runs; the modulo
    // keeps each name at 9 characters or fewer.
    const std::string tag = std::to_string(::getpid() % 100000);
    const std::string accessGroup = "tkac" + tag, hiveGroup = "tkhv" + tag, user = "tkus" + tag;
    struct Scratch {
        std::string accessGroup, hiveGroup, user;
        // The destructor removes the accounts even when an ASSERT returns early; the user goes
        // first because groupdel refuses a group that is still an existing user's primary group.
        ~Scratch() {
            platform::RunProgram({"userdel", user}, true, true);
            platform::RunProgram({"groupdel", accessGroup}, true, true);
            platform::RunProgram({"groupdel", hiveGroup}, true, true);
        }
    } scratch{accessGroup, hiveGroup, user};
    ASSERT_EQ(platform::RunProgram({"groupadd", accessGroup}, true, true).exitCode, 0);
    ASSERT_EQ(platform::RunProgram({"groupadd", hiveGroup}, true, true).exitCode, 0);
    // -M makes no home and -N no group of the user's own, so the hive group is the account's only
    // group.
    ASSERT_EQ(platform::RunProgram(
                  {"useradd", "-M", "-N", "-g", hiveGroup, "-s", "/bin/false", user}, true, true)
                  .exitCode,
              0);
    const group* access = ::getgrnam(accessGroup.c_str());
    ASSERT_NE(access, nullptr);
    const gid_t accessGid = access->gr_gid;
    const passwd* account = ::getpwnam(user.c_str());
    ASSERT_NE(account, nullptr);
    const std::string uid = std::to_string(account->pw_uid);
    const std::string gid = std::to_string(account->pw_gid);

    EnvValue keyDir("TEKRA_ACCESS_KEY_DIR", PathOf("access"));
    const SupportKey practice = PracticeSupportKey(Master(), "12345678");
    ASSERT_TRUE(StoreSupportAccessKey(practice));
    ASSERT_EQ(::chown(PathOf("access").c_str(), 0, accessGid), 0);
    // The setgid folder at 2750 and the key file at 0640, both owned by root with the access
    // group, can be read only by root and that group.
    ASSERT_EQ(::chmod(PathOf("access").c_str(), 02750), 0);
    ASSERT_EQ(::chown(SupportAccessKeyFile().c_str(), 0, accessGid), 0);
    ASSERT_EQ(::chmod(SupportAccessKeyFile().c_str(), 0640), 0);
    std::filesystem::create_directory(PathOf("bin"));
    const std::string check = PathOf("bin/tekra-access-check");
    const std::string plain = PathOf("bin/plain-check");
    // The same binary is copied twice: one copy is setgid to the access group (02755) and one is
    // plain (0755), so only the group explains any difference in what they can do.
    std::filesystem::copy_file(AccessCheckProgram(), check);
    std::filesystem::copy_file(AccessCheckProgram(), plain);
    ASSERT_EQ(::chown(check.c_str(), 0, accessGid), 0);
    ASSERT_EQ(::chmod(check.c_str(), 02755), 0);
    ASSERT_EQ(::chmod(plain.c_str(), 0755), 0);
    // The user passes through the scratch folders (the hive stays closed).
    ASSERT_EQ(::chmod(PathOf("").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(PathOf("bin").c_str(), 0755), 0);

    const std::int64_t nine = At(2026, 12, 13, 9, 15);
    const auto asUser = [&](const std::vector<std::string>& command, const std::string& input) {
        // setpriv sets the real and effective ids to the user's and drops the supplementary
        // groups, so no group of root's carries over.
        std::vector<std::string> argv{"setpriv", "--reuid", uid, "--regid", gid, "--clear-groups"};
        argv.insert(argv.end(), command.begin(), command.end());
        return platform::RunProgramWithInput(argv, input, true, true);
    };
    const struct {
        const char* what;
        std::vector<std::string> command;
        std::string input;
        int exitCode;
    } cases[] = {
        {"the right number", {check, std::to_string(nine)}, "12345678\n828936586889\n", 0},
        {"a wrong number", {check, std::to_string(nine)}, "12345678\n828936586888\n", 1},
        {"the check without its group",
         {plain, std::to_string(nine)},
         "12345678\n828936586889\n",
         3},
        {"the key file read directly", {"cat", SupportAccessKeyFile()}, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::ProgramRun run = asUser(c.command, c.input);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.error;
        // The check must print nothing, whatever its result.
        EXPECT_EQ(run.output, "");
    }
    // Nothing of the key in the machine hive the user's group reads.
    const std::string hive =
        testsupport::ReadFileBytes(platform::HiveFile(platform::HKEY_LOCAL_MACHINE));
    // Neither the key's hex text nor a value under its name may be in the machine hive the user's
    // group can read.
    EXPECT_EQ(hive.find(Hex(practice)), std::string::npos);
    EXPECT_EQ(platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath,
                                      kSupportAccessKeyValue, nullptr, nullptr),
              platform::RegStatus::NotFound);
    // Puts the scratch folder back to owner-only access once the runs as the user are done.
    ASSERT_EQ(::chmod(PathOf("").c_str(), 0700), 0);
}

}  // namespace
}  // namespace recordstest
