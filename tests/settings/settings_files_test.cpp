// Practice.ini, Merchant.ini, the workstation values and the merchant list.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "QN_TEKRA/data/FieldCipher.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/SettingsKey.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/Merchant.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/registry.h"
#include "tests/settings/settings_fixture.h"

namespace settingstest {
namespace {

// The 40-byte block the field cipher makes of a password padded with blanks.
std::string PasswordBlock(const std::string& password) {
    // Tests saving and loading the Practice.ini and Merchant.ini pair, the workstation values in
    // the per-user registry, the merchant list in the host database and the per-folder settings
    // key that seals the Canadian gateway password. Saves go through SettingsFilesTest to the
    // fixture's folder and are compared with golden bytes. Each loader case edits the golden
    // lines, writes both files, loads into a fresh object and checks the object, the message boxes
    // and the possibly rewritten Merchant.ini. SettingsKeyTest switches the registry store through
    // TEKRA_REGISTRY_ROOT to show what a workstation without the folder key can read.
    char block[40];
    std::memset(block, ' ', sizeof block);
    std::memcpy(block, password.data(), password.size());
    FieldCipher(0).TransformBuffer(block, sizeof block);
    return std::string(block, sizeof block);
}

bool LineSafe(const std::string& block) {
    // A block fits on one ini line only if it has no NUL, CR or LF; the explicit length 3 keeps
    // the NUL in the search set.
    return block.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

// A password whose block a line can carry, and one whose block it cannot.
std::string PasswordWhere(bool safe) {
    // Tries pw0, pw1 and so on until the block's line safety matches the request; the loop has no
    // bound, so both kinds must occur among these candidates.
    for (int i = 0;; ++i) {
        const std::string candidate = "pw" + std::to_string(i);
        if (LineSafe(PasswordBlock(candidate)) == safe) return candidate;
    }
}

// Helpers that run the settings calls on the fixture's folder Dir() and reach the per-user values
// under kSettingsRegistryKey directly.
class SettingsFilesTest : public SettingsTest {
  protected:
    int Save(PaymentSettings& s, int writePractice = 1, int saveWorkstation = 1) {
        return s.SaveSettings("Practice.ini", "Merchant.ini", Dir(), writePractice,
                              saveWorkstation);
    }
    // A local object loads with the process-wide data path, as the library's
    // callers give it.
    int Load(PaymentSettings& s) {
        SetDataDir(Dir());
        return s.LoadSettings("Practice.ini", "Merchant.ini", Dir());
    }

    // Fails the test, naming the value, when it cannot be read; the registry type is returned only
    // when asked for.
    std::vector<unsigned char> RegistryBytes(const char* name, std::uint32_t* type = nullptr) {
        std::uint32_t t = 0;
        std::vector<unsigned char> data;
        EXPECT_EQ(platform::RegQueryValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name,
                                          &t, &data),
                  platform::RegStatus::Ok)
            << name;
        if (type) *type = t;
        return data;
    }
    void SetRegistry(const char* name, const std::string& bytes) {
        // The key is created first so a write into a fresh store succeeds, and values go in as
        // REG_BINARY so the loader sees the raw bytes.
        platform::RegCreateKey(platform::HKEY_CURRENT_USER, kSettingsRegistryKey);
        platform::RegSetValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name,
                              platform::REG_BINARY, bytes.data(), bytes.size());
    }
};

TEST_F(SettingsFilesTest, AUnitedStatesSaveWritesBothFilesByteForByteAndLoadsBackEqual) {
    PaymentSettings known;
    FillKnown(known);
    // The files must match the golden bytes exactly, CR CR LF line ends included.
    ASSERT_EQ(Save(known), 1);
    EXPECT_EQ(FileBytes("Practice.ini"), PracticeGolden());
    EXPECT_EQ(FileBytes("Merchant.ini"), UsMerchantGolden());

    PaymentSettings loaded;
    ASSERT_EQ(Load(loaded), 1);
    // The round trip gives an equal object with both loaded flags set; no box and an unchanged
    // Merchant.ini show the loader found nothing to repair.
    EXPECT_EQ(loaded, known);
    EXPECT_TRUE(loaded.Practice.PracticeLoaded.Value());
    EXPECT_TRUE(loaded.Merchant.MerchantLoaded.Value());
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(FileBytes("Merchant.ini"), UsMerchantGolden()) << "nothing to rewrite";
}

TEST_F(SettingsFilesTest, ACanadianSaveWritesTheGatewayLinesAndTheEncipheredPassword) {
    // The process-wide object is set to Canada as well, as the loader cases do for Canadian files.
    Settings().Practice.CountryCode.SetValue(124);
    PaymentSettings known;
    FillKnown(known);
    known.Practice.CountryCode.SetValue(124);
    known.Practice.CurrencyCode.SetValue(124);
    known.Merchant.Address = "";
    known.Merchant.PartialAuths.SetValue(false);
    known.Merchant.GatewayHost = "gw.example.ca";
    known.Merchant.GatewayPath = kCanadianGatewayPath;
    known.Merchant.OnlineUser = "dentaluser";
    known.Merchant.OnlineMerchantId = "556677";
    // A password whose enciphered block has no NUL, CR or LF, so it can stand on its line.
    const std::string password = PasswordWhere(true);
    known.Merchant.OnlinePassword = password.c_str();
    ASSERT_EQ(Save(known), 1);

    std::vector<std::string> lines = MerchantLeading();
    // In Canadian mode the host and path go on one OnlineTransServer line, and user and merchant
    // id are joined by '/' on OnlineTransUid.
    lines.push_back(std::string("OnlineTransServer=gw.example.ca") + kCanadianGatewayPath);
    lines.push_back("OnlineTransUid=dentaluser/556677");
    // The password is written as the raw 40-byte block FieldCipher(0) makes of the blank-padded
    // text.
    lines.push_back("EncryptedOnlineTransPassword=" + PasswordBlock(password));
    lines.push_back("Reserve5=Reserved");
    EXPECT_EQ(FileBytes("Merchant.ini"), Lines(lines));
    std::string practice = PracticeGolden();
    // Only the two country lines differ from the United States golden file; 15 and 16 are the
    // lengths of the replaced texts.
    practice.replace(practice.find("CountryCode=840"), 15, "CountryCode=124");
    practice.replace(practice.find("CurrencyCode=840"), 16, "CurrencyCode=124");
    EXPECT_EQ(FileBytes("Practice.ini"), practice);

    PaymentSettings loaded;
    ASSERT_EQ(Load(loaded), 1);
    EXPECT_EQ(loaded, known);
    // The loader deciphers the block and drops the blank padding, returning the bare password.
    EXPECT_STREQ(loaded.Merchant.OnlinePassword.GetText(), password.c_str());
}

TEST_F(SettingsFilesTest, APasswordWhoseBlockALineCannotCarryRefusesTheSave) {
    // The pair's own country decides its lines, not the process-wide one's.
    PaymentSettings s;
    FillKnown(s);
    s.Practice.CountryCode.SetValue(124);
    s.Merchant.OnlinePassword = PasswordWhere(false).c_str();
    // The refusal comes before any write, so Merchant.ini stays empty, and exactly one box names
    // the online password.
    EXPECT_EQ(Save(s), 0);
    EXPECT_EQ(FileBytes("Merchant.ini"), "") << "nothing written";
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("online password"), std::string::npos);
}

TEST_F(SettingsFilesTest, ASaveCutsLongerOldFilesAtTheirNewEnd) {
    // Old files of 5000 bytes are longer than the new content; equality with the golden bytes
    // shows the old tail is cut off.
    WriteFile("Practice.ini", std::string(5000, 'x'));
    WriteFile("Merchant.ini", std::string(5000, 'y'));
    PaymentSettings known;
    FillKnown(known);
    ASSERT_EQ(Save(known), 1);
    EXPECT_EQ(FileBytes("Practice.ini"), PracticeGolden());
    EXPECT_EQ(FileBytes("Merchant.ini"), UsMerchantGolden());
}

TEST_F(SettingsFilesTest, ALineThatCannotBeWrittenFailsTheSave) {
    PaymentSettings known;
    FillKnown(known);
    ASSERT_EQ(Save(known), 1);  // the merchant list then needs no change
    // A child whose files may not grow past 200 bytes: the Merchant.ini
    // lines beyond fail. It opens the engine session of its own.
    CloseDatabaseAtExit();
    // The child takes the file-size limit so the parent keeps its own limit and database session;
    // it returns 0 only when the save returned 0 and exactly one error box appeared.
    testsupport::ChildProcess child([this, &known](testsupport::ChildProcess&) {
        if (Database().Open(DBManager::kLibraryFiles) != 1) return 3;
        ::signal(SIGXFSZ, SIG_IGN);
        // With RLIMIT_FSIZE at 200 bytes, writes beyond that offset fail; SIGXFSZ is ignored just
        // above so they fail with an error instead of ending the child.
        const rlimit limit{200, 200};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        // Clears the boxes the child inherited so only this save's boxes are counted.
        platform::Headless().Clear();
        const int result = known.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 0);
        const auto boxes = platform::Headless().Boxes();
        return result == 0 && boxes.size() == 1 && boxes[0].flags & platform::MB_ICONERROR ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(FileBytes("Practice.ini"), PracticeGolden()) << "not written after the failure";
}

TEST_F(SettingsFilesTest, ASaveIsRefusedWithoutAMerchantIdOrNumber) {
    PaymentSettings s;
    FillKnown(s);
    s.MerchantId = 0;
    // A MerchantId of 0 and a merchant number of blanks are both refused with the same box;
    // neither creates Merchant.ini, and the zero id is logged.
    EXPECT_EQ(Save(s), 0);
    s.MerchantId = 59999;
    s.Merchant.VisaMerchantNumber = "   ";
    EXPECT_EQ(Save(s), 0);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>(2, "Invalid Merchant Id settings will not be saved."));
    EXPECT_EQ(platform::Headless().Boxes()[0].caption, "Tollis Service");
    EXPECT_FALSE(platform::FileExists(PathOf("Merchant.ini")));
    EXPECT_NE(Log().find("ERROR: Invalid Merchant ID: 0\r\n"), std::string::npos);
}

TEST_F(SettingsFilesTest, TheMerchantListFollowsTheSavedNames) {
    PaymentSettings s;
    FillKnown(s);
    ASSERT_EQ(Save(s), 1);
    DBFile& file = *HostDBFile(HostFile::Merchant);
    Base_MERCHANT record(file);
    // Index 0 of the merchant file is searched by id; 59999 is the default MerchantId the save
    // used.
    ASSERT_GT(record.FindByValues(file.Indexes()[0], true, {59999u}), 0);
    EXPECT_STREQ(record._strMerchantName.GetText(), "By Provider ID");
    EXPECT_STREQ(record._strMerchantINI.GetText(), "Merchant.ini");
    // A second save under the same id keeps the name already stored.
    ASSERT_EQ(Save(s), 1);
    ASSERT_GT(record.FindByValues(file.Indexes()[0], true, {59999u}), 0);
    EXPECT_STREQ(record._strMerchantName.GetText(), "By Provider ID") << "kept by a later save";

    // Merchant 7 with a long name; another merchant 8 whose name is blank
    // takes the "Name=" line of its file.
    Base_MERCHANT other(file);
    other.Reset();
    other._Id.SetValue(8);
    other._strMerchantINI = "Merchant_8.ini";
    ASSERT_EQ(other.Add(), 1);
    // Merchant 8 has a blank list name and a file whose Name line has blanks around it; the save
    // for merchant 7 fills it from that line, trimmed.
    WriteFile("Merchant_8.ini", Lines({"Name=  Eighth Street Dental  ", "City=x"}));
    s.MerchantId = 7;
    s.Merchant.Name = "  A very long practice name that goes past forty characters";
    ASSERT_EQ(s.SaveSettings("Practice_7.ini", "Merchant_7.ini", Dir(), 1, 0), 1);
    Base_MERCHANT seven(file);
    ASSERT_GT(seven.FindByValues(file.Indexes()[0], true, {7u}), 0);
    // The list name loses its leading blanks and is cut to 38 characters.
    EXPECT_STREQ(seven._strMerchantName.GetText(), "A very long practice name that goes pa");
    // The practice file name given to the save is stored next to the merchant file name.
    EXPECT_STREQ(seven._strPracticeINI.GetText(), "Practice_7.ini");
    Base_MERCHANT eight(file);
    ASSERT_GT(eight.FindByValues(file.Indexes()[0], true, {8u}), 0);
    EXPECT_STREQ(eight._strMerchantName.GetText(), "Eighth Street Dental");
}

TEST_F(SettingsFilesTest, AMerchantAddedElsewhereMeanwhileIsUpdated) {
    // The record exists already; the list update must not fail on it.
    DBFile& file = *HostDBFile(HostFile::Merchant);
    Base_MERCHANT earlier(file);
    earlier.Reset();
    earlier._Id.SetValue(59999);
    earlier._strMerchantINI = "Old.ini";
    ASSERT_EQ(earlier.Add(), 1);
    PaymentSettings s;
    FillKnown(s);
    ASSERT_EQ(Save(s), 1);
    // The save updates the existing record instead of adding, so no add-failure box appears and
    // the file name becomes Merchant.ini.
    for (const std::string& text : BoxTexts()) EXPECT_NE(text, "Could Not Add Merchant Record.");
    Base_MERCHANT record(file);
    ASSERT_GT(record.FindByValues(file.Indexes()[0], true, {59999u}), 0);
    EXPECT_STREQ(record._strMerchantINI.GetText(), "Merchant.ini");
}

// ---- the loader -------------------------------------------------------------

struct LoaderCase {
    // Label shown through SCOPED_TRACE.
    const char* name;
    // Changes the golden line lists by index before they are written.
    std::function<void(std::vector<std::string>& practice, std::vector<std::string>& merchant)>
        edit;
    // The country the process-wide object holds during the load.
    std::uint16_t country;  // of the process-wide object
    // Gets the loaded object, the box texts and the Merchant.ini bytes read after the load, since
    // the loader may rewrite that file.
    std::function<void(const PaymentSettings& s, const std::vector<std::string>& boxes,
                       const std::string& merchantFile)>
        check;
};

// Splits the golden Practice.ini at each CR CR LF and drops the separators, giving one entry per
// line.
std::vector<std::string> PracticeLines() {
    std::vector<std::string> lines;
    std::string text = SettingsTest::PracticeGolden();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 3;
    }
    return lines;
}

TEST_F(SettingsFilesTest, TheLoaderCases) {
    const std::string plainHostFile = "SSLAddress=127.0.0.1:8443";
    // A host whose enciphered block a line can carry.
    std::string cipherHost;
    std::string cipherText;
    // Tries pay0.example.com/x, pay1 and so on until the 40-byte block is line safe and has no 's'
    // or 'S', keeping it apart from the hosts with "ssl" that the cases treat as plain text.
    for (int i = 0; cipherText.empty() || !LineSafe(cipherText) ||
                    cipherText.find_first_of("sS") != std::string::npos;
         ++i) {
        cipherHost = "pay" + std::to_string(i) + ".example.com/x";
        char block[40];
        std::memset(block, ' ', sizeof block);
        std::memcpy(block, cipherHost.data(), cipherHost.size());
        FieldCipher(0).TransformBuffer(block, sizeof block);
        cipherText.assign(block, sizeof block);
    }

    // Each case's merchant lines are the 17 leading lines followed by SSLAddress at index 17,
    // Address, PartialAuths and Reserve5.
    const LoaderCase cases[] = {
        {"one-letter key gives an empty value; two letters take the text",
         [](auto& p, auto&) {
             // S=12 has a one-letter key, so its value is empty and StoreNumber stays 0, while the
             // two-letter TZ=9 is read.
             p[0] = "S=12";
             p[5] = "TZ=9";
         },
         840,
         [](const PaymentSettings& s, const auto&, const auto&) {
             EXPECT_EQ(s.Practice.StoreNumber.Value(), 0);
             EXPECT_EQ(s.Practice.TimeZone.Value(), 9);
         }},
        {"a DisableLogging line after RecordLog is skipped",
         [](auto& p, auto&) { p.insert(p.begin() + 20, "DisableLogging=Y"); }, 840,
         [](const PaymentSettings& s, const auto& boxes, const auto&) {
             // The extra line, placed at index 20 after RecordLog, is skipped: the later Practice
             // lines and the merchant file still load and no box appears.
             EXPECT_TRUE(s.Practice.ShowUnsettled.Value());
             EXPECT_TRUE(s.Merchant.MerchantLoaded.Value());
             EXPECT_TRUE(boxes.empty());
         }},
        {"a reserved United States host becomes the production host and is saved",
         [](auto&, auto& m) { m[17] = "SSLAddress=Reserved"; }, 840,
         [](const PaymentSettings& s, const auto&, const auto& file) {
             // "Reserved" is replaced with the built-in United States host and path, and the host
             // is written back to the file.
             EXPECT_EQ(s.Merchant.GatewayHost.ToStd(), kDefaultUsGatewayHost);
             EXPECT_EQ(s.Merchant.GatewayPath.ToStd(), kUsGatewayPath);
             EXPECT_NE(file.find(std::string("SSLAddress=") + kDefaultUsGatewayHost),
                       std::string::npos);
         }},
        {"a plain test host without \"ssl\" survives",
         [plainHostFile](auto&, auto& m) { m[17] = plainHostFile; }, 840,
         [](const PaymentSettings& s, const auto&, const auto&) {
             // A host without "ssl" is kept as written, not deciphered.
             EXPECT_EQ(s.Merchant.GatewayHost.ToStd(), "127.0.0.1:8443");
         }},
        {"an enciphered host is deciphered",
         [cipherText](auto&, auto& m) { m[17] = "SSLAddress=" + cipherText; }, 840,
         [cipherHost](const PaymentSettings& s, const auto&, const auto&) {
             // A host that passes none of the plain-text tests is deciphered back to its clear
             // text.
             EXPECT_EQ(s.Merchant.GatewayHost.ToStd(), cipherHost);
         }},
        {"a merchant file cut short stops at its first missing line",
         [](auto&, auto& m) { m.resize(5); }, 840,
         [](const PaymentSettings& s, const auto& boxes, const auto&) {
             // With only five merchant lines, the values up to the cut load and later ones keep
             // their defaults; one incomplete-data box appears and MerchantLoaded stays false.
             EXPECT_STREQ(s.Merchant.VisaMerchantNumber.GetText(), "999912345678");
             EXPECT_EQ(s.Merchant.MerchantCategoryCode.Value(), 0);
             EXPECT_EQ(boxes, std::vector<std::string>{kIncompleteData});
             EXPECT_FALSE(s.Merchant.MerchantLoaded.Value());
         }},
        {"a practice file cut short is reported once", [](auto& p, auto&) { p.resize(22); }, 840,
         [](const PaymentSettings& s, const auto& boxes, const auto&) {
             // A Practice.ini cut to 22 lines gives one box, and the empty Merchant name shows the
             // merchant file is then not read.
             EXPECT_EQ(boxes, std::vector<std::string>{kIncompleteData});
             EXPECT_FALSE(s.Practice.PracticeLoaded.Value());
             EXPECT_STREQ(s.Merchant.Name.GetText(), "") << "merchant lines not read";
         }},
        {"no TerminalNumber line and no registry value keeps the number and rewrites",
         [](auto&, auto& m) { m.erase(m.begin() + 16); }, 840,
         [](const PaymentSettings& s, const auto&, const auto& file) {
             // m[16] is the TerminalNumber line; with it gone and no registry value the number
             // stays 1 and the loader writes the line back.
             EXPECT_EQ(s.Workstation.TerminalNumber.Value(), 1);
             EXPECT_STREQ(s.Merchant.Address.GetText(), "1 Main St");
             EXPECT_NE(file.find("TerminalNumber=1\r\r\n"), std::string::npos);
         }},
        {"a short Canadian server and a uid starting with '/' are blanked",
         [](auto& p, auto& m) {
             // Cutting to 17 lines drops the United States lines so the Canadian ones follow the
             // leading lines.
             p[1] = "CountryCode=124";
             m.resize(17);
             m.push_back("OnlineTransServer=gw/x");
             m.push_back("OnlineTransUid=/123456");
             m.push_back("EncryptedOnlineTransPassword=" + PasswordBlock(PasswordWhere(true)));
             m.push_back("Reserve5=Reserved");
         },
         124,
         [](const PaymentSettings& s, const auto&, const auto&) {
             // The server gw/x is too short to be taken and a uid starting with '/' has no user,
             // so host, user and id are blanked, while the password still reads.
             EXPECT_EQ(s.Merchant.GatewayHost.ToStd(), kDefaultCanadianGatewayHost)
                 << "blanked, then the production host";
             EXPECT_STREQ(s.Merchant.OnlineUser.GetText(), "");
             EXPECT_STREQ(s.Merchant.OnlineMerchantId.GetText(), "");
             EXPECT_STREQ(s.Merchant.OnlinePassword.GetText(), PasswordWhere(true).c_str());
         }},
        {"a Canadian server without '/' blanks host and path; a user and a number split",
         [](auto& p, auto& m) {
             // A server without '/' blanks host and path, while user/42 splits at its '/'.
             p[1] = "CountryCode=124";
             m.resize(17);
             m.push_back("OnlineTransServer=gatewayhostonly");
             m.push_back("OnlineTransUid=user/42");
             m.push_back("EncryptedOnlineTransPassword=" + PasswordBlock(""));
             m.push_back("Reserve5=Reserved");
         },
         124,
         [](const PaymentSettings& s, const auto&, const auto&) {
             // The blank path and host then take the Canadian defaults.
             EXPECT_EQ(s.Merchant.GatewayPath.ToStd(), kCanadianGatewayPath)
                 << "blank, then the default";
             EXPECT_EQ(s.Merchant.GatewayHost.ToStd(), kDefaultCanadianGatewayHost);
             EXPECT_STREQ(s.Merchant.OnlineUser.GetText(), "user");
             EXPECT_STREQ(s.Merchant.OnlineMerchantId.GetText(), "42");
         }},
    };
    for (const LoaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes are cleared and the process-wide country set for each case, so BoxTexts holds only
        // this load's messages.
        platform::Headless().Clear();
        Settings().Practice.CountryCode.SetValue(c.country);
        std::vector<std::string> practice = PracticeLines();
        std::vector<std::string> merchant = MerchantLeading();
        for (const char* line : {"SSLAddress=ssl.gateway.example", "Address=1 Main St",
                                 "PartialAuths=Y", "Reserve5=Reserved"})
            merchant.push_back(line);
        c.edit(practice, merchant);
        WriteFile("Practice.ini", Lines(practice));
        WriteFile("Merchant.ini", Lines(merchant));
        PaymentSettings s;
        // Every case must still load with result 1; the checks look at what was taken, repaired or
        // reported.
        EXPECT_EQ(Load(s), 1);
        c.check(s, BoxTexts(), FileBytes("Merchant.ini"));
    }
}

TEST_F(SettingsFilesTest, TheTerminalNumberComesFromTheRegistryWhenTheLineIsMissing) {
    std::vector<std::string> merchant = MerchantLeading();
    // Dropping the last leading line removes TerminalNumber, so the loader turns to the
    // TERMINALNUM registry value.
    merchant.pop_back();
    for (const char* line : {"SSLAddress=ssl.gateway.example", "Address=1 Main St",
                             "PartialAuths=Y", "Reserve5=Reserved"})
        merchant.push_back(line);
    WriteFile("Practice.ini", PracticeGolden());
    WriteFile("Merchant.ini", Lines(merchant));
    // Four little-endian bytes giving 9.
    SetRegistry("TERMINALNUM", std::string("\x09\0\0\0", 4));
    PaymentSettings s;
    EXPECT_EQ(Load(s), 1);
    EXPECT_EQ(s.Workstation.TerminalNumber.Value(), 9);

    WriteFile("Merchant.ini", Lines(merchant));
    SetRegistry("TERMINALNUM", std::string("\0\0\0\0", 4));
    PaymentSettings zero;
    // Object and registry both hold 0 here, so there is no nonzero number to keep; the load
    // returns 1 with an error box and MerchantLoaded false.
    zero.Workstation.TerminalNumber.SetValue(0);
    EXPECT_EQ(Load(zero), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error reading the terminal number string\n"});
    EXPECT_FALSE(zero.Merchant.MerchantLoaded.Value());
}

TEST_F(SettingsFilesTest, LoadNewMerchantLoadsTheSuffixedPairTwice) {
    PaymentSettings known;
    FillKnown(known);
    known.MerchantId = 7;
    ASSERT_EQ(known.SaveSettings("Practice_7.ini", "Merchant_7.ini", Dir(), 1, 0), 1);
    PaymentSettings s;
    SetDataDir(Dir());
    // The id 7 picks the _7 file pair; the merchant part equals the saved one, and the log line
    // appears twice because the pair is loaded twice.
    EXPECT_TRUE(s.LoadNewMerchant(7));
    EXPECT_EQ(s.Merchant, known.Merchant);
    EXPECT_EQ(s.MerchantId, 7);
    EXPECT_TRUE(s.HoldsMerchant(7));
    EXPECT_EQ(s.LoadedMerchantIni, "Merchant_7.ini");
    EXPECT_EQ(s.LoadedPracticeIni, "Practice_7.ini");
    const std::string log = Log();
    const std::string line = "Loading Merchant ini file name: Merchant_7.ini";
    std::size_t count = 0;
    // Counts occurrences by restarting each search one past the previous hit.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
}

// A merchant file cut short (as earlier versions wrote it) still switches:
// the lines it lacks take their defaults, never the values of the merchant
// loaded before, and the user is told once.
TEST_F(SettingsFilesTest, LoadNewMerchantGivesTheLinesAFileLacksTheirDefaults) {
    PaymentSettings known;
    FillKnown(known);
    known.MerchantId = 7;
    ASSERT_EQ(known.SaveSettings("Practice_7.ini", "Merchant_7.ini", Dir(), 1, 0), 1);
    const std::string cut = FileBytes("Merchant_7.ini");
    // Cuts the file just before the Copies line, so Format is read and Copies, PartialAuths and
    // the gateway lines are missing.
    WriteFile("Merchant_7.ini", cut.substr(0, cut.find("Copies=")));
    SetDataDir(Dir());
    PaymentSettings s;
    FillKnown(s);
    // The object holds Copies 4 and PartialAuths true beforehand; after the switch they are the
    // defaults 1 and false, not these values.
    s.Merchant.Copies.SetValue(4);
    s.Merchant.PartialAuths.SetValue(true);
    EXPECT_TRUE(s.LoadNewMerchant(7));
    EXPECT_STREQ(s.Merchant.Format.GetText(), "F1") << "read before the cut";
    EXPECT_EQ(s.Merchant.Copies.Value(), 1);
    EXPECT_FALSE(s.Merchant.PartialAuths.Value());
    EXPECT_EQ(s.Merchant.GatewayHost.ToStd(), kDefaultUsGatewayHost);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kIncompleteData});
    // A cut file is not a failed switch: the failure line is not logged.
    EXPECT_EQ(Log().find("Could not Load Settings: LoadNewMerchant"), std::string::npos);

    // A pair that will not load leaves the object as it was.
    std::filesystem::remove(PathOf("Practice_7.ini"));
    std::filesystem::remove(PathOf("Merchant_7.ini"));
    PaymentSettings kept;
    FillKnown(kept);
    EXPECT_FALSE(kept.LoadNewMerchant(7));
    EXPECT_EQ(kept.MerchantId, kDefaultMerchantId);
    EXPECT_STREQ(kept.Merchant.Name.GetText(), "Main Street Dental");
    EXPECT_NE(Log().find("Could not Load Settings: LoadNewMerchant"), std::string::npos);
}

TEST_F(SettingsFilesTest, AnEmptyDataPathFindsNoFile) {
    // An empty folder gives an empty path, a name with ".." is refused, and a name that differs
    // only in case is found under its name on disk.
    EXPECT_EQ(SettingsFilePath("", "Practice.ini"), "");
    EXPECT_EQ(SettingsFilePath(Dir(), "../Practice.ini"), "");
    WriteFile("PRACTICE.INI", "x");
    EXPECT_EQ(SettingsFilePath(Dir(), "Practice.ini"), PathOf("PRACTICE.INI"));
}

// ---- workstation values -----------------------------------------------------

TEST_F(SettingsFilesTest, TheWorkstationValuesAreWrittenWithTheirBytes) {
    PaymentSettings s;
    s.Workstation.DialPrefix = "9,";
    s.Workstation.DialPostfix = "";
    s.Workstation.ModemInit = "AT&F";
    s.Workstation.ModemInitPort.SetValue(0x0102);
    s.Workstation.OnlineEnabled.SetValue(false);
    s.Workstation.DisableLogging.SetValue(true);
    EXPECT_EQ(s.SaveWorkstationSettings(4, 0), 1);
    // SaveWorkstationSettings stores its first argument as ReaderPortType.
    EXPECT_EQ(s.Workstation.ReaderPortType, 4);
    using Bytes = std::vector<unsigned char>;
    std::uint32_t type = 0;
    // Texts are stored as REG_BINARY with their NUL terminator.
    EXPECT_EQ(RegistryBytes("PREFIX", &type), (Bytes{'9', ',', 0}));
    EXPECT_EQ(type, platform::REG_BINARY);
    EXPECT_EQ(RegistryBytes("POSTFIX"), (Bytes{0}));
    EXPECT_EQ(RegistryBytes("INIT"), (Bytes{'A', 'T', '&', 'F', 0}));
    // INIT_PORT holds four little-endian bytes: 0x0102 gives 2, 1, 0, 0.
    EXPECT_EQ(RegistryBytes("INIT_PORT"), (Bytes{2, 1, 0, 0}));
    // OnlineEnabled is stored in two bytes and DisableLogging in four.
    EXPECT_EQ(RegistryBytes("OnlineEnabled"), (Bytes{0, 0}));
    EXPECT_EQ(RegistryBytes("DisableLogging"), (Bytes{1, 0, 0, 0}));

    // The reader layer answers the port reading (here: COM7).
    SetReaderPortConfigFunction([](std::int32_t& port) -> std::uint8_t {
        // The reader layer's answer gives ReaderComPort 7 and ReaderPortType 3.
        port = 7;
        return 3;
    });
    PaymentSettings back;
    back.LoadWorkstationSettings();
    // Puts back the fixture's port function for the later tests.
    SetReaderPortConfigFunction(LocalReaderPort);
    EXPECT_STREQ(back.Workstation.DialPrefix.GetText(), "9,");
    EXPECT_STREQ(back.Workstation.ModemInit.GetText(), "AT&F");
    EXPECT_EQ(back.Workstation.ModemInitPort.Value(), 0x0102);
    EXPECT_FALSE(back.Workstation.OnlineEnabled.Value());
    EXPECT_TRUE(back.Workstation.DisableLogging.Value());
    EXPECT_EQ(back.Workstation.ReaderPortType, 3);
    EXPECT_EQ(back.Workstation.ReaderComPort, 7);
}

TEST_F(SettingsFilesTest, RegistryTextsAreReadUpToTheirSizeOrFirstNul) {
    SetRegistry("PREFIX", "9,");                      // no NUL
    SetRegistry("INIT", std::string("AT\0junk", 7));  // stops at the NUL
    SetRegistry("POSTFIX", std::string(101, 'x'));    // longer than 100 bytes: not read
    PaymentSettings s;
    s.Workstation.DialPostfix = "kept";
    s.LoadWorkstationSettings();
    EXPECT_STREQ(s.Workstation.DialPrefix.GetText(), "9,");
    EXPECT_STREQ(s.Workstation.ModemInit.GetText(), "AT");
    // A value that cannot be read leaves the member as it was, so POSTFIX keeps "kept".
    EXPECT_STREQ(s.Workstation.DialPostfix.GetText(), "kept");
    EXPECT_TRUE(s.Workstation.OnlineEnabled.Value()) << "unreadable: yes";
}

TEST_F(SettingsFilesTest, ARemoteSessionTakesTheGatewayWithoutReadingTheFlag) {
    // The stored flag is off, yet in a remote session OnlineEnabled comes out on and the port type
    // comes from the reader layer, not from the object's 9.
    SetRegistry("OnlineEnabled", std::string("\0\0", 2));
    recordstest::EnvValue endpoint(platform::kRemoteChannelSetting, PathOf("agent.sock"));
    CardSwiper::IsRemoteSession(true);
    PaymentSettings s;
    s.Workstation.ReaderPortType = 9;
    s.LoadWorkstationSettings();
    EXPECT_TRUE(s.Workstation.OnlineEnabled.Value());
    EXPECT_EQ(s.Workstation.ReaderPortType, 1) << "from the reader layer";
    CardSwiper::IsRemoteSession(true);
}

TEST_F(SettingsFilesTest, WithoutTheKeyTheLoadCreatesIt) {
    PaymentSettings s;
    s.Workstation.OnlineEnabled.SetValue(false);
    s.LoadWorkstationSettings();
    // With no key in the store, the load sets OnlineEnabled and writes the two bytes 1, 0.
    EXPECT_TRUE(s.Workstation.OnlineEnabled.Value());
    EXPECT_EQ(RegistryBytes("OnlineEnabled"), (std::vector<unsigned char>{1, 0}));
}

// ---- damaged files ----------------------------------------------------------

TEST_F(SettingsFilesTest, MutatedSettingsFilesLoadWithoutHarm) {
    PaymentSettings known;
    FillKnown(known);
    ASSERT_EQ(Save(known), 1);
    const std::string practice = FileBytes("Practice.ini");
    const std::string merchant = FileBytes("Merchant.ini");
    // A fixed seed makes the 120 rounds repeatable.
    std::mt19937 random(19);
    const char specials[] = {'=', '\r', '\n', '\0', '/', ' ', '\xff'};
    for (int round = 0; round < 120; ++round) {
        // Every third round uses Canada, so both country paths of the loader see damaged input.
        Settings().Practice.CountryCode.SetValue(round % 3 == 0 ? 124 : 840);
        std::string p = practice;
        std::string m = merchant;
        for (std::string* text : {&p, &m}) {
            // One to eight edits per file: overwrite a byte with a random or special character,
            // truncate, insert up to 69999 'A's, or erase up to 39 bytes.
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int e = 0; e < edits && !text->empty(); ++e) {
                const std::size_t at = random() % text->size();
                switch (random() % 5) {
                    case 0:
                        (*text)[at] = static_cast<char>(random());
                        break;
                    case 1:
                        (*text)[at] = specials[random() % sizeof specials];
                        break;
                    case 2:
                        text->resize(at);
                        break;
                    case 3:
                        text->insert(at, std::string(random() % 70000, 'A'));
                        break;
                    default:
                        text->erase(at, random() % 40);
                        break;
                }
            }
        }
        WriteFile("Practice.ini", p);
        WriteFile("Merchant.ini", m);
        platform::Headless().Clear();
        PaymentSettings s;
        s.MerchantId = 5;
        // The load must return 1 whatever the damage.
        EXPECT_EQ(Load(s), 1);
    }
}

}  // namespace
}  // namespace settingstest

namespace settingstest {
namespace {

// The data folder's own settings key for the Canadian gateway password.
class SettingsKeyTest : public SettingsFilesTest {
  protected:
    void SaveCanadian(const std::string& password) {
        // Switches the process-wide object to Canada too, then saves the Canadian pair with the
        // given password.
        Settings().Practice.CountryCode.SetValue(124);
        PaymentSettings known;
        FillKnown(known);
        known.Practice.CountryCode.SetValue(124);
        known.Merchant.GatewayHost = "gw.example.ca";
        known.Merchant.GatewayPath = kCanadianGatewayPath;
        known.Merchant.OnlineUser = "dentaluser";
        known.Merchant.OnlineMerchantId = "556677";
        known.Merchant.OnlinePassword = password.c_str();
        ASSERT_EQ(Save(known), 1);
    }
    // Returns the text after the password key up to the next CR, or an empty string when the line
    // is missing.
    std::string PasswordValue() {
        const std::string text = FileBytes("Merchant.ini");
        const std::string key = "EncryptedOnlineTransPassword=";
        const std::size_t at = text.find(key);
        if (at == std::string::npos) return "";
        return text.substr(at + key.size(), text.find('\r', at) - at - key.size());
    }
    std::string LoadedPassword() {
        PaymentSettings loaded;
        EXPECT_EQ(Load(loaded), 1);
        return loaded.Merchant.OnlinePassword.ToStd();
    }
    // Applies FieldCipher(1) to a zero-padded 40-byte copy to show what the built-in key makes of
    // a stored value.
    static std::string BuiltInReading(const std::string& value) {
        char block[41] = {};
        std::memcpy(block, value.data(), std::min<std::size_t>(value.size(), 40));
        FieldCipher(1).TransformBuffer(block, 40);
        return std::string(block, 40);
    }
    // Points the registry store at a folder under the test directory; the tests switch back to
    // "reg" when they are done.
    void UseStore(const char* name) { ::setenv("TEKRA_REGISTRY_ROOT", PathOf(name).c_str(), 1); }
};

TEST_F(SettingsKeyTest, AFreshFolderSealsThePasswordUnderItsOwnKey) {
    // With the folder key in place the save seals the password: the value starts with
    // kSealedFieldMark and neither the file nor the built-in reading holds the clear text.
    ASSERT_TRUE(GiveFolderItsSettingsKey(Dir()));
    const std::string password = "Secret-Pass-77";
    SaveCanadian(password);
    const std::string value = PasswordValue();
    EXPECT_EQ(value.rfind(kSealedFieldMark, 0), 0u) << value;
    EXPECT_EQ(FileBytes("Merchant.ini").find(password), std::string::npos);
    // The built-in key reads nothing of it.
    EXPECT_EQ(BuiltInReading(value).find(password), std::string::npos);
    EXPECT_EQ(LoadedPassword(), password);
}

TEST_F(SettingsKeyTest, AFolderFromBeforeStillReadsAndMovesToItsOwnKeyWithOneCommand) {
    const std::string password = "Legacy-Pass-12";
    // Without a folder key the password is stored under the built-in cipher; the move then
    // rewrites the named field sealed and the load still returns the password.
    SaveCanadian(password);
    EXPECT_EQ(BuiltInReading(PasswordValue()).substr(0, password.size()), password);
    EXPECT_EQ(LoadedPassword(), password);
    std::string error;
    ASSERT_TRUE(MoveFolderToOwnSettingsKey(Dir(), "EncryptedOnlineTransPassword", &error)) << error;
    EXPECT_EQ(PasswordValue().rfind(kSealedFieldMark, 0), 0u);
    EXPECT_EQ(FileBytes("Merchant.ini").find(password), std::string::npos);
    EXPECT_EQ(LoadedPassword(), password);
}

TEST_F(SettingsKeyTest, TheKeyTravelsWithTheCardKeysAndAStoreWithoutItReadsNoClearText) {
    // The card key pair is stored and, with the folder key, exported under a passphrase.
    CardDataKeyPair pair;
    ASSERT_TRUE(MakeCardDataKeyPair(&pair));
    ASSERT_TRUE(StoreCardDataKeys(pair));
    ASSERT_TRUE(GiveFolderItsSettingsKey(Dir()));
    const std::string password = "Travel-Pass-31";
    SaveCanadian(password);
    const std::string sealed = PasswordValue();
    ASSERT_EQ(ExportCardDataKeys(PathOf("keys.export"), "long passphrase", 1000),
              CardKeyFileStatus::Ok);

    // A second workstation without the key: a log line, no clear text, and
    // a save keeps the sealed value as it was.
    UseStore("reg2");
    // In the fresh reg2 store the load gives an empty password and a log line, and the save writes
    // the sealed value back unchanged, not a blank.
    PaymentSettings second;
    ASSERT_EQ(Load(second), 1);
    EXPECT_STREQ(second.Merchant.OnlinePassword.GetText(), "");
    EXPECT_NE(Log().find("Settings key of the data folder is missing on this workstation"),
              std::string::npos);
    ASSERT_EQ(Save(second), 1);
    EXPECT_EQ(PasswordValue(), sealed);
    EXPECT_EQ(Log().find(password), std::string::npos);

    // The import brings the key: the password reads.
    ASSERT_EQ(ImportCardDataKeys(PathOf("keys.export"), "long passphrase"), CardKeyFileStatus::Ok);
    EXPECT_EQ(LoadedPassword(), password);
    UseStore("reg");
}

// The keys live in the machine hive, apart from the user's folder that
// holds the sealed ACH secrets: a copy of the user's registry folder alone
// opens neither them nor the folder's gateway password, while the
// workstation itself still reads them all.
TEST_F(SettingsKeyTest, ACopyOfTheUsersRegistryFolderAloneOpensNoSecret) {
    CardDataKeyPair pair;
    ASSERT_TRUE(MakeCardDataKeyPair(&pair));
    ASSERT_TRUE(StoreCardDataKeys(pair));
    ASSERT_TRUE(GiveFolderItsSettingsKey(Dir()));
    const std::string password = "Copied-Pass-45";
    SaveCanadian(password);
    // A user-hive key where a sealed ACH password is stored as REG_SZ with its NUL.
    const std::string merchant = "Software\\Calvora\\TEKRA\\ACH\\Merchants\\01";
    std::string sealed;
    ASSERT_EQ(SealSettingsField(Dir(), "ACH Password", "Ach-Secret-9", &sealed),
              SettingsFieldStatus::Sealed);
    ASSERT_EQ(platform::RegCreateKey(platform::HKEY_CURRENT_USER, merchant),
              platform::RegStatus::Ok);
    ASSERT_EQ(platform::RegSetValue(platform::HKEY_CURRENT_USER, merchant, "Password",
                                    platform::REG_SZ, sealed.c_str(), sealed.size() + 1),
              platform::RegStatus::Ok);

    std::filesystem::copy(PathOf("reg"), PathOf("copy"), std::filesystem::copy_options::recursive);
    // owner_all makes the copied store readable and writable for the test.
    std::filesystem::permissions(PathOf("copy"), std::filesystem::perms::owner_all);
    UseStore("copy");
    const std::string copied =
        platform::RegQueryString(platform::HKEY_CURRENT_USER, merchant, "Password");
    EXPECT_EQ(copied, sealed) << "the copy holds the sealed value";
    std::string plain;
    // Under the copy the sealed value is there but opens with NoKey, the gateway password loads
    // empty and no card keys are found.
    EXPECT_EQ(OpenSettingsField("ACH Password", copied, &plain), SettingsFieldStatus::NoKey);
    EXPECT_EQ(plain, "");
    EXPECT_EQ(LoadedPassword(), "");
    CardDataKeyPair none;
    EXPECT_FALSE(ReadStoredCardDataKeys(&none));

    UseStore("reg");
    // Back in the original store the same sealed value opens and the gateway password loads.
    EXPECT_EQ(OpenSettingsField("ACH Password", copied, &plain), SettingsFieldStatus::Sealed);
    EXPECT_EQ(plain, "Ach-Secret-9");
    EXPECT_EQ(LoadedPassword(), password);
}

}  // namespace
}  // namespace settingstest
