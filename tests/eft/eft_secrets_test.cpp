// The EFT secrets under the installation's settings key: the ACH merchants'
// Key and Password in the registry store, the two SFTP passwords and the
// account data of the returns archive. A copy of the store and the data
// folder without the key gives none of them, not even under the field
// cipher's built-in key; with the key the library reads and uses them; old
// forms are still read and sealed at the next save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/eft/AchMerchants.h"
#include "QN_TEKRA/eft/CanadianReturns.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/EftSecrets.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "tests/eft/eft_fixture.h"

namespace efttest {
namespace {

constexpr const char kAchKey[] = "ACHKEY-7731-secret";
constexpr const char kAchPassword[] = "AchPass-9902";
constexpr const char kCanadianPassword[] = "EftCa-Pass-5518";
constexpr const char kAccount[] = "998877665544";
const std::string kReturnLine = "T1|REF1|901|02282024|10.00|DB|Smith|John|" + std::string(kAccount);

class EftSecretsTest : public EftTest {
  protected:
    void WriteAchConfig() {
        WriteFile("achcfg/ACH-CFG.INI", std::string("[Merchant-1]\r\nName=Main\r\nId=M1\r\n") +
                                            "Password=" + kAchPassword + "\r\nKey=" + kAchKey +
                                            "\r\n");
    }
    // Every secret written the ways the library writes them.
    void WriteAll() {
        std::filesystem::create_directories(PathOf("achcfg"));
        WriteAchConfig();
        ASSERT_EQ(ImportAchConfig(PathOf("achcfg/ACH-CFG.INI")), 1) << Log();
        std::filesystem::remove_all(PathOf("achcfg"));
        ASSERT_TRUE(SaveCanadianSettings(Dir(), {"127.0.0.1", "login", kCanadianPassword}));
        ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, "127.0.0.1"}));
        std::string entry;
        ASSERT_TRUE(ReturnLineToArchiveEntry(kReturnLine, entry));
        ASSERT_FALSE(WriteReturnsArchive(Dir(), {entry}).empty());
    }
    std::string Archive() { return FileBytes("EFT_Canadian/Returns/CanEFTReturns02282024.dat"); }
    std::string RegistryValue(const char* name, std::uint32_t* type) {
        std::vector<unsigned char> data;
        platform::RegQueryValue(platform::HKEY_CURRENT_USER, std::string(kAchMerchantsKey) + "\\00",
                                name, type, &data);
        std::string text(data.begin(), data.end());
        return text.substr(0, text.find('\0'));
    }
    // The stored forms of each secret, as a copy of the store and folder
    // shows them.
    struct Stored {
        std::string achKey, achPassword, canadian, online, account;
    };
    Stored StoredForms() {
        Stored s;
        std::uint32_t type = 0;
        s.achKey = RegistryValue("Key", &type);
        s.achPassword = RegistryValue("Password", &type);
        const std::string canadian = FileBytes("ACH-CFG.INI");
        const auto at = canadian.find("Password:") + 9;
        s.canadian = canadian.substr(at, canadian.find('\r', at) - at);
        const std::string online = FileBytes("TLFTPSettings.ini");
        const auto from = online.find("Password=") + 9;
        s.online = online.substr(from, online.find('\r', from) - from);
        const std::string archive = Archive();
        const auto field = archive.rfind('|') + 1;
        s.account = archive.substr(field, archive.find('\r', field) - field);
        return s;
    }
    // Every byte of the registry store and the data folder.
    std::string EverythingOnDisk() {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir()))
            if (entry.is_regular_file()) all += testsupport::ReadFileBytes(entry.path().string());
        return all;
    }
    static std::string BuiltIn(const std::string& stored) {
        std::string text = stored;
        FieldCipher(1).TransformBuffer(text.data(), text.size());
        return text;
    }
};

TEST_F(EftSecretsTest, ACopyWithoutTheSettingsKeyGivesNoSecretAndWithTheKeyTheyAreUsed) {
    ASSERT_TRUE(GiveFolderItsSettingsKey(Dir()));
    ASSERT_NO_FATAL_FAILURE(WriteAll());

    const Stored stored = StoredForms();
    const struct {
        const char* what;
        std::string value, secret;
        int block;  // the old form's block size, 0: the whole value
    } cases[] = {
        {"ACH Key", stored.achKey, kAchKey, 0},
        {"ACH Password", stored.achPassword, kAchPassword, 0},
        {"ACH-CFG.INI password", stored.canadian, kCanadianPassword, kPasswordBlock},
        {"TLFTPSettings.ini password", stored.online, kPassword, kOnlinePasswordBlock},
        {"archived account", stored.account, kAccount, kPasswordBlock},
    };
    const std::string disk = EverythingOnDisk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(IsSealedField(c.value)) << c.value;
        // The built-in key gives nothing back, whichever way it is tried.
        EXPECT_EQ(BuiltIn(c.value).find(c.secret), std::string::npos);
        if (c.block != 0) {
            EXPECT_NE(DecipherPasswordBlock(c.value.substr(0, c.block), c.block), c.secret);
        }
        EXPECT_EQ(disk.find(c.secret), std::string::npos);
        if (c.block != 0) {
            EXPECT_EQ(disk.find(EncipherPasswordBlock(c.secret, c.block)), std::string::npos);
        }
    }

    // A workstation without the key: nothing in clear, and it says so.
    std::vector<unsigned char> key;
    std::uint32_t type = 0;
    ASSERT_EQ(platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath,
                                      kSettingsKeyValue, &type, &key),
              platform::RegStatus::Ok);
    ASSERT_EQ(
        platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath, kSettingsKeyValue),
        platform::RegStatus::Ok);
    const std::vector<MERCHANT> without = LoadAchMerchants();
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].Key, "");
    EXPECT_EQ(without[0].Password, "");
    CanadianSettings canadian;
    ASSERT_TRUE(LoadCanadianSettings(Dir(), canadian));
    EXPECT_EQ(canadian.password, "");
    EXPECT_TRUE(canadian.passwordUnreadable);
    FtpSettings online;
    LoadFtpSettings(Dir(), online);
    EXPECT_EQ(online.password, "");
    EXPECT_TRUE(online.passwordUnreadable);
    const auto lines = ReadReturnsArchive(Archive());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "T1|REF1|901|02282024|10.00|DB|Smith|John|");
    EXPECT_NE(Log().find("The ACH Key cannot be read: the installation's settings key is "
                         "missing on this workstation"),
              std::string::npos);
    // Saving there is refused and changes nothing.
    const std::string before = FileBytes("TLFTPSettings.ini");
    EXPECT_FALSE(SaveFtpSettings(Dir(), {kUser, "typed-here", "127.0.0.1"}));
    EXPECT_EQ(BoxTexts().back(), kEftKeyMissingMessage);
    EXPECT_EQ(FileBytes("TLFTPSettings.ini"), before);
    EXPECT_EQ(StoredForms().achKey, stored.achKey) << "a load rewrites nothing it cannot read";

    // With the key: read back, and the online password logs in.
    ASSERT_EQ(
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath, kSettingsKeyValue,
                              platform::REG_BINARY, key.data(), key.size()),
        platform::RegStatus::Ok);
    const std::vector<MERCHANT> with = LoadAchMerchants();
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(with[0].Key, kAchKey);
    EXPECT_EQ(with[0].Password, kAchPassword);
    CanadianSettings readBack;
    ASSERT_TRUE(LoadCanadianSettings(Dir(), readBack));
    EXPECT_EQ(readBack.password, kCanadianPassword);
    EXPECT_EQ(ReadReturnsArchive(Archive()).at(0), kReturnLine);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, server_->Host()}));
    testsupport::WriteFileBytes(PathOf("server/CC010224.txt"), "X,Y,0123456789abcdefghij,A,1\r\n");
    platform::Headless().Clear();
    EXPECT_EQ(OnlineDownload(Dir()), 1) << Log();
    EXPECT_FALSE(OnServer("CC010224.txt"));
}

TEST_F(EftSecretsTest, OldFormsAreStillReadAndSealedAtTheNextSave) {
    // A data folder from before: the field cipher's forms.
    ASSERT_NO_FATAL_FAILURE(WriteAll());
    std::uint32_t type = 0;
    RegistryValue("Key", &type);
    EXPECT_EQ(type, platform::REG_BINARY);
    const Stored old = StoredForms();
    EXPECT_EQ(old.canadian, EncipherPasswordBlock(kCanadianPassword));
    EXPECT_FALSE(IsSealedField(old.online));
    const std::string oldArchive = Archive();

    ASSERT_TRUE(GiveFolderItsSettingsKey(Dir()));
    // The registry's values are sealed by the load that reads them.
    const std::vector<MERCHANT> merchants = LoadAchMerchants();
    ASSERT_EQ(merchants.size(), 1u);
    EXPECT_EQ(merchants[0].Key, kAchKey);
    EXPECT_EQ(merchants[0].Password, kAchPassword);
    EXPECT_TRUE(IsSealedField(RegistryValue("Key", &type)));
    EXPECT_EQ(type, platform::REG_SZ);
    EXPECT_TRUE(IsSealedField(RegistryValue("Password", &type)));
    EXPECT_EQ(LoadAchMerchants().at(0).Key, kAchKey);
    // The files' passwords by the next save.
    CanadianSettings canadian;
    ASSERT_TRUE(LoadCanadianSettings(Dir(), canadian));
    EXPECT_EQ(canadian.password, kCanadianPassword);
    ASSERT_TRUE(SaveCanadianSettings(Dir(), canadian));
    FtpSettings online;
    ASSERT_TRUE(LoadFtpSettings(Dir(), online));
    EXPECT_EQ(online.password, kPassword);
    ASSERT_TRUE(SaveFtpSettings(Dir(), online));
    const Stored sealed = StoredForms();
    EXPECT_TRUE(IsSealedField(sealed.canadian)) << sealed.canadian;
    EXPECT_TRUE(IsSealedField(sealed.online)) << sealed.online;
    CanadianSettings again;
    ASSERT_TRUE(LoadCanadianSettings(Dir(), again));
    EXPECT_EQ(again.password, kCanadianPassword);
    EXPECT_EQ(again.login, "login");
    FtpSettings onlineAgain;
    ASSERT_TRUE(LoadFtpSettings(Dir(), onlineAgain));
    EXPECT_EQ(onlineAgain.password, kPassword);
    EXPECT_EQ(onlineAgain.serverName, "127.0.0.1");
    // An archive keeps its old entries readable beside the new sealed ones.
    std::string entry;
    ASSERT_TRUE(ReturnLineToArchiveEntry(kReturnLine, entry));
    ASSERT_FALSE(WriteReturnsArchive(Dir(), {entry}).empty());
    EXPECT_EQ(Archive().rfind(oldArchive, 0), 0u);
    EXPECT_EQ(ReadReturnsArchive(Archive()), (std::vector<std::string>{kReturnLine, kReturnLine}));
}

// A folder that had its settings key never falls back to the built-in key
// when "SettingsKey.id" goes: a workstation holding the key keeps sealing
// with it; one without it refuses the save with a box and changes nothing.
TEST_F(EftSecretsTest, AFolderThatLostItsSettingsKeyIdNeverSealsWithTheBuiltInKey) {
    ASSERT_TRUE(GiveFolderItsSettingsKey(Dir()));
    ASSERT_NO_FATAL_FAILURE(WriteAll());
    std::vector<unsigned char> key;
    std::uint32_t type = 0;
    ASSERT_EQ(platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath,
                                      kSettingsKeyValue, &type, &key),
              platform::RegStatus::Ok);
    ASSERT_TRUE(std::filesystem::remove(PathOf(kSettingsKeyIdFile)));

    // This workstation holds the key: the ACH merchants, the EFT Canada and
    // the online SFTP passwords are sealed under it again.
    std::filesystem::create_directories(PathOf("achcfg"));
    WriteAchConfig();
    ASSERT_EQ(ImportAchConfig(PathOf("achcfg/ACH-CFG.INI")), 1) << Log();
    std::filesystem::remove_all(PathOf("achcfg"));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {"127.0.0.1", "login", kCanadianPassword}));
    ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, "127.0.0.1"}));
    const Stored kept = StoredForms();
    for (const std::string& value : {kept.achKey, kept.achPassword, kept.canadian, kept.online})
        EXPECT_TRUE(IsSealedField(value)) << value;
    CanadianSettings readBack;
    ASSERT_TRUE(LoadCanadianSettings(Dir(), readBack));
    EXPECT_EQ(readBack.password, kCanadianPassword);

    // A workstation without the key: every save is refused with a box.
    ASSERT_EQ(
        platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath, kSettingsKeyValue),
        platform::RegStatus::Ok);
    const std::string canadian = FileBytes("ACH-CFG.INI");
    const std::string online = FileBytes("TLFTPSettings.ini");
    platform::Headless().Clear();
    EXPECT_FALSE(SaveCanadianSettings(Dir(), {"127.0.0.1", "login", "typed-here"}));
    EXPECT_FALSE(SaveFtpSettings(Dir(), {kUser, "typed-here", "127.0.0.1"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kEftKeyMissingMessage, kEftKeyMissingMessage}));
    EXPECT_EQ(FileBytes("ACH-CFG.INI"), canadian);
    EXPECT_EQ(FileBytes("TLFTPSettings.ini"), online);
    std::filesystem::create_directories(PathOf("achcfg"));
    WriteAchConfig();
    EXPECT_EQ(ImportAchConfig(PathOf("achcfg/ACH-CFG.INI")), 0);
    std::filesystem::remove_all(PathOf("achcfg"));
    EXPECT_EQ(RegistryValue("Key", &type), "") << "no merchant stored under the built-in key";
    EXPECT_EQ(EverythingOnDisk().find(EncipherPasswordBlock("typed-here")), std::string::npos);
}

}  // namespace
}  // namespace efttest
