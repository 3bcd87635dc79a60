/*
 * Exercises the card-data key pair across registry stores that share one data folder: preparing a
 * pair, publishing its public key, exporting it under a passphrase and importing it elsewhere. It
 * also covers damaged export files, an export racing a link swap, refused replacement of a
 * different pair, a missing published file, a damaged stored pair, and two first starts at once.
 * The fixture switches stores through an environment variable, reads the stored pair, lists the
 * data folder and counts transaction-log lines. It also seals and opens a 65-byte card image with
 * CardDataCipher bound to one record, so an image sealed under one store can be opened under
 * another.
 */
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"

#include <crypto++/rsa.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/cardkeys/CardDataCipher.h"
#include "platform/os/registry.h"
#include "tests/records/cardkeys/card_fixture.h"

namespace {

using namespace tekra;
using testsupport::ReadFileBytes;

// Iteration count handed to every export except in the link-swap test, which passes 1.
constexpr std::uint32_t kFastIterations = 1000;
constexpr char kPassphrase[] = "correct horse battery";

// Two workstations: two registry stores over one data folder.
class CardDataKeysTest : public cardtest::CardDataTest {
  protected:
    // The last setenv argument 1 overwrites any earlier value, so every key call after this in the
    // same process uses the named store until the next switch.
    void UseStore(const char* name) { ::setenv("TEKRA_REGISTRY_ROOT", PathOf(name).c_str(), 1); }
    std::string PublishedKey() const { return ReadFileBytes(PathOf("data/CardDataPublicKey.der")); }
    static std::string Text(const std::vector<std::uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }
    // The result of ReadStoredCardDataKeys is ignored, so a store without a pair yields whatever a
    // default-constructed pair holds.
    static CardDataKeyPair Stored() {
        CardDataKeyPair pair;
        ReadStoredCardDataKeys(&pair);
        return pair;
    }
    // The data folder's files but its transaction log.
    std::set<std::string> DataFiles() const {
        std::set<std::string> files = Listing(PathOf("data"));
        files.erase(kVitalLogName);
        return files;
    }
    // Each search restarts one byte past the last hit, so overlapping matches count: "aa" in "aaa"
    // counts 2.
    int LogLines(const std::string& text) const {
        const std::string log = ReadFileBytes(PathOf("data/") + kVitalLogName);
        int count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
    // A sealed card image made under the current store: 65 text bytes, key
    // block, tail.
    struct Sealed {
        // The 74-byte key block matches the 74-byte modulus the first test checks for the
        // generated public key.
        std::array<std::uint8_t, 65> text;
        std::array<std::uint8_t, 74> keyBlock;
        std::array<std::uint8_t, 15> tail;
    };
    static const char* CardText() {
        return "JANE           DOE            5500000000000004      1230902101234";
    }
    // The record the image belongs to.
    static std::vector<std::uint8_t> Binding() { return cardtest::Bytes("CCtrans.dat 7 ACCT-1"); }
    // Enciphers the card text in place and fills the key block and tail; success means Transform
    // returned exactly 1, and the written tail length is not checked.
    static bool Seal(Sealed* sealed) {
        std::memcpy(sealed->text.data(), CardText(), 65);
        std::size_t tailLength = 0;
        CardDataCipher cipher(0x42, CardDataCipher::kEncipher);
        cipher.Bind(Binding());
        return cipher.Transform(sealed->text.data(), 65, sealed->keyBlock.data(), 74,
                                sealed->tail.data(), &tailLength) == 1;
    }
    // Takes the image by value, so the caller's copy stays sealed for later attempts; the text is
    // copied out only when deciphering returns 1.
    static bool Open(Sealed sealed, std::string* text) {
        std::size_t tailLength = 15;
        CardDataCipher cipher(0x42, CardDataCipher::kDecipher);
        cipher.Bind(Binding());
        if (cipher.Transform(sealed.text.data(), 65, sealed.keyBlock.data(), 74, sealed.tail.data(),
                             &tailLength) != 1)
            return false;
        text->assign(sealed.text.begin(), sealed.text.end());
        return true;
    }
};

TEST_F(CardDataKeysTest, TwoStoresOnOneDataFolder) {
    UseStore("first");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    const CardDataKeyPair pair = Stored();
    ASSERT_TRUE(CardDataKeyPairFits(pair));
    CryptoPP::RSA::PublicKey publicKey;
    CryptoPP::ArraySource source(pair.publicKey.data(), pair.publicKey.size(), true);
    publicKey.Load(source);
    // The public exponent is checked as 17 and the modulus as 74 bytes.
    EXPECT_EQ(publicKey.GetModulus().ByteCount(), 74u);
    EXPECT_EQ(publicKey.GetPublicExponent(), CryptoPP::Integer(17));
    EXPECT_EQ(PublishedKey(), Text(pair.publicKey));
    // Generation leaves exactly these three files beside the log.
    EXPECT_EQ(DataFiles(), (std::set<std::string>{"CardDataPublicKey.der", kCardDataKey2File,
                                                  "SettingsKey.id"}));

    // A restart keeps both.
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Ready);
    EXPECT_EQ(Text(Stored().privateKey), Text(pair.privateKey));
    EXPECT_EQ(PublishedKey(), Text(pair.publicKey));
    Sealed sealed;
    ASSERT_TRUE(Seal(&sealed));

    // The second workstation may not make a pair of its own.
    UseStore("second");
    // The second store finds the published key but no pair of its own, so it must import rather
    // than generate, logs the import line once and creates no registry key.
    EXPECT_EQ(PrepareCardDataKeys(), CardKeyState::NeedsImport);
    EXPECT_EQ(LogLines(kCardKeyImportLine), 1);
    EXPECT_FALSE(platform::RegKeyExists(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath));
    EXPECT_EQ(PublishedKey(), Text(pair.publicKey));
    // A decipher object built under a store without the pair reports failure, and the sealed image
    // cannot be opened.
    EXPECT_TRUE(CardDataCipher(0x42, CardDataCipher::kDecipher).Failed());
    std::string text;
    EXPECT_FALSE(Open(sealed, &text));
    EXPECT_EQ(LogLines(kCardKeyImportLine), 1) << "the cipher reuses the start-up result";

    // The first exports, the second imports.
    UseStore("first");
    const std::string exported = PathOf("pair.tekrakey");
    // The export is written with owner read and write permission only.
    ASSERT_EQ(ExportCardDataKeys(exported, kPassphrase, kFastIterations), CardKeyFileStatus::Ok);
    EXPECT_EQ(std::filesystem::status(exported).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string file = ReadFileBytes(exported);
    // A 32-byte slice of the private key, starting at offset 40, must not appear in the export
    // file as plain bytes.
    EXPECT_EQ(file.find(Text(pair.privateKey).substr(40, 32)), std::string::npos);
    // A second export to an existing path returns Exists and leaves the file's bytes untouched.
    EXPECT_EQ(ExportCardDataKeys(exported, kPassphrase, kFastIterations),
              CardKeyFileStatus::Exists);
    EXPECT_EQ(ReadFileBytes(exported), file);

    UseStore("second");
    // A passphrase that differs only in the case of its last letter is rejected, as is an empty
    // one, and neither leaves the store able to decipher.
    EXPECT_EQ(ImportCardDataKeys(exported, "correct horse batterY"),
              CardKeyFileStatus::WrongPassphrase);
    EXPECT_EQ(ImportCardDataKeys(exported, ""), CardKeyFileStatus::WrongPassphrase);
    EXPECT_TRUE(CardDataCipher(0x42, CardDataCipher::kDecipher).Failed());
    ASSERT_EQ(ImportCardDataKeys(exported, kPassphrase), CardKeyFileStatus::Ok);
    EXPECT_EQ(PrepareCardDataKeys(), CardKeyState::Ready);
    // After import the image sealed under the first store opens to the same text, and the import
    // line is still counted once.
    ASSERT_TRUE(Open(sealed, &text));
    EXPECT_EQ(text, CardText());
    EXPECT_EQ(LogLines(kCardKeyImportLine), 1);
    // The second pair travelled with the first: the area was of the second
    // form, and both stores hold the same X25519 key.
    EXPECT_TRUE(IsCardArea2(sealed.keyBlock.data(), 74));
    // Both stores must hold the same second key, and the second store's public half must equal the
    // published second-key file.
    std::vector<std::uint8_t> second, secondPublic, first, firstPublic;
    ASSERT_TRUE(ReadStoredCardDataKey2(&second, &secondPublic));
    UseStore("first");
    ASSERT_TRUE(ReadStoredCardDataKey2(&first, &firstPublic));
    EXPECT_EQ(second, first);
    EXPECT_EQ(Text(secondPublic), ReadFileBytes(PathOf("data/") + kCardDataKey2File));
}

TEST_F(CardDataKeysTest, ExportFilesAreSealed) {
    // With no pair prepared yet, export reports NoPair.
    EXPECT_EQ(ExportCardDataKeys(PathOf("none.tekrakey"), kPassphrase, kFastIterations),
              CardKeyFileStatus::NoPair);
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    // A seven-character passphrase is refused as weak, and no file is created.
    EXPECT_EQ(ExportCardDataKeys(PathOf("weak.tekrakey"), "1234567", kFastIterations),
              CardKeyFileStatus::WeakPassphrase);
    EXPECT_FALSE(std::filesystem::exists(PathOf("weak.tekrakey")));
    const std::string exported = PathOf("pair.tekrakey");
    ASSERT_EQ(ExportCardDataKeys(exported, kPassphrase, kFastIterations), CardKeyFileStatus::Ok);
    const std::string sound = ReadFileBytes(exported);

    struct Case {
        const char* what;
        std::size_t offset;
        CardKeyFileStatus status;
        // By default each case flips the lowest bit of one byte.
        unsigned char flip = 0x01;
    };
    // Each case damages one byte of a sound export. A changed magic, or the high bit of the
    // version byte, gives NotKeyFile. The low bit of the version byte and every later field give
    // WrongPassphrase, so those damages are reported the same way as a wrong passphrase.
    for (const Case& c : {Case{"magic", 0, CardKeyFileStatus::NotKeyFile},
                          Case{"version", 8, CardKeyFileStatus::NotKeyFile, 0x80},
                          Case{"an older version", 8, CardKeyFileStatus::WrongPassphrase},
                          Case{"iterations", 12, CardKeyFileStatus::WrongPassphrase},
                          Case{"salt", 20, CardKeyFileStatus::WrongPassphrase},
                          Case{"nonce", 30, CardKeyFileStatus::WrongPassphrase},
                          Case{"payload", 100, CardKeyFileStatus::WrongPassphrase},
                          Case{"tag", sound.size() - 1, CardKeyFileStatus::WrongPassphrase}}) {
        std::string damaged = sound;
        damaged[c.offset] ^= c.flip;
        testsupport::WriteFileBytes(PathOf("damaged"), damaged);
        EXPECT_EQ(ImportCardDataKeys(PathOf("damaged"), kPassphrase), c.status) << c.what;
    }
    // A file cut to 50 bytes reads as not a key file, and a path that does not exist gives
    // CannotRead.
    testsupport::WriteFileBytes(PathOf("damaged"), sound.substr(0, 50));
    EXPECT_EQ(ImportCardDataKeys(PathOf("damaged"), kPassphrase), CardKeyFileStatus::NotKeyFile);
    EXPECT_EQ(ImportCardDataKeys(PathOf("missing"), kPassphrase), CardKeyFileStatus::CannotRead);
    // Importing the pair the store already holds is accepted.
    EXPECT_EQ(ImportCardDataKeys(exported, kPassphrase), CardKeyFileStatus::Ok) << "the same pair";
}

// The export, run as root by the installer, writes only through the file it
// made: a helper process that swaps the name for a link to another file as
// soon as the export file appears never gets a byte written there. A folder
// that others than its owner may change is refused before anything is made.
TEST_F(CardDataKeysTest, AnExportThroughASwappedLinkWritesNothingOutsideItsFile) {
    // The pair must exist first, so each export has something to write.
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    const std::string folder = PathOf("export");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::string victim = PathOf("victim");
    testsupport::WriteFileBytes(victim, "root's own file");
    const std::string name = folder + "/keys";
    constexpr int kRounds = 150;
    // Each round the helper waits for 'g', plants a link to the victim, then spins up to 200000
    // lstat checks for a regular file at the export name. It renames the link over that file and
    // answers 'd'. It exits 0 if any swap succeeded, 2 if the link cannot be made and 3 if no swap
    // happened.
    testsupport::ChildProcess swapper([&](testsupport::ChildProcess& self) {
        const std::string link = folder + "/link";
        int swapped = 0;
        // Each round: wait (bounded) for the export's file, then put the
        // link in its place.
        for (int round = 0; round < kRounds; ++round) {
            if (self.HearParent() != 'g') break;
            ::unlink(link.c_str());
            if (::symlink(victim.c_str(), link.c_str()) != 0) return 2;
            for (int spin = 0; spin < 200000; ++spin) {
                struct stat info {};
                if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                    if (::rename(link.c_str(), name.c_str()) == 0) ++swapped;
                    break;
                }
            }
            self.TellParent('d');
        }
        return swapped > 0 ? 0 : 3;
    });
    int written = 0;
    // Removing the name, then signalling, then waiting for 'd' keeps the two processes in
    // lockstep, so each round races one fresh export against one swap.
    for (int round = 0; round < kRounds; ++round) {
        ::unlink(name.c_str());
        swapper.Tell('g');
        if (ExportCardDataKeys(name, kPassphrase, 1) == CardKeyFileStatus::Ok) ++written;
        ASSERT_EQ(swapper.Hear(), 'd');
    }
    ASSERT_EQ(swapper.Wait(), 0) << "the helper never swapped the name";
    EXPECT_GT(written, 0);
    // Compared, not printed: a victim overwritten would hold the sealed pair.
    EXPECT_TRUE(ReadFileBytes(victim) == "root's own file") << "written through the link";

    // Group write and others write are each tried alone; either makes the folder refused as
    // FolderOpen.
    for (const auto mode :
         {std::filesystem::perms::group_write, std::filesystem::perms::others_write}) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | mode);
        ::unlink(name.c_str());
        EXPECT_EQ(ExportCardDataKeys(name, kPassphrase, 1), CardKeyFileStatus::FolderOpen);
        // symlink_status is used so that even a dangling link at the name counts as something
        // made.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name)));
    }
}

TEST_F(CardDataKeysTest, AnImportNeverDropsAnotherPairUnasked) {
    UseStore("first");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    ASSERT_EQ(ExportCardDataKeys(PathOf("first.tekrakey"), kPassphrase, kFastIterations),
              CardKeyFileStatus::Ok);
    // The second store got a pair of its own for another data folder.
    UseStore("second");
    std::filesystem::create_directory(PathOf("other"));
    // The second store generates its own pair against a different data folder, and the test then
    // points back at the shared one.
    SetDataDir(PathOf("other"));
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    const CardDataKeyPair own = Stored();
    SetDataDir(PathOf("data"));

    // An import that would replace a different stored pair is refused with PairDiffers and leaves
    // that pair in place. The third argument true permits the replacement.
    EXPECT_EQ(ImportCardDataKeys(PathOf("first.tekrakey"), kPassphrase),
              CardKeyFileStatus::PairDiffers);
    EXPECT_EQ(Text(Stored().privateKey), Text(own.privateKey));
    EXPECT_EQ(PrepareCardDataKeys(), CardKeyState::NeedsImport);
    EXPECT_EQ(ImportCardDataKeys(PathOf("first.tekrakey"), kPassphrase, true),
              CardKeyFileStatus::Ok);
    EXPECT_EQ(PrepareCardDataKeys(), CardKeyState::Ready);
}

TEST_F(CardDataKeysTest, APairWithoutItsFileRepublishesIt) {
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    const CardDataKeyPair pair = Stored();
    // With the pair still stored, preparing rewrites the deleted public-key file from it and
    // reports Ready rather than Generated.
    std::filesystem::remove(PathOf("data/CardDataPublicKey.der"));
    EXPECT_EQ(PrepareCardDataKeys(), CardKeyState::Ready);
    EXPECT_EQ(PublishedKey(), Text(pair.publicKey));
    EXPECT_EQ(Text(Stored().privateKey), Text(pair.privateKey));
    EXPECT_EQ(DataFiles(), (std::set<std::string>{"CardDataPublicKey.der", kCardDataKey2File,
                                                  "SettingsKey.id"}));
}

TEST_F(CardDataKeysTest, ADamagedStoredPairIsNeverReplacedByANewOne) {
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    CardDataKeyPair pair = Stored();
    std::filesystem::remove(PathOf("data/CardDataPublicKey.der"));
    // Bit 0x10 of the private key's middle byte is flipped and the damaged pair is stored back.
    pair.privateKey[pair.privateKey.size() / 2] ^= 0x10;
    ASSERT_TRUE(StoreCardDataKeys(pair));
    // A damaged stored pair gives NeedsImport. The public-key file is not republished, and the
    // damaged pair is neither replaced nor removed.
    EXPECT_EQ(PrepareCardDataKeys(), CardKeyState::NeedsImport);
    EXPECT_FALSE(std::filesystem::exists(PathOf("data/CardDataPublicKey.der")));
    EXPECT_EQ(Text(Stored().privateKey), Text(pair.privateKey));
}

// Two workstations starting at once against a new data folder: only one
// pair wins.
TEST_F(CardDataKeysTest, OfTwoFirstStartsOnlyOneMakesThePair) {
    UseStore("first");
    // The child switches to the second store in its own process, waits for the parent's signal and
    // returns its state as its exit code. The parent prepares right after signalling, so both
    // start together.
    testsupport::ChildProcess child([this](testsupport::ChildProcess& self) {
        UseStore("second");
        self.HearParent();
        return static_cast<int>(PrepareCardDataKeys());
    });
    child.Tell();
    const CardKeyState mine = PrepareCardDataKeys();
    const auto theirs = static_cast<CardKeyState>(child.Wait());
    // Exactly one of the two may report Generated; the other must report NeedsImport.
    EXPECT_TRUE((mine == CardKeyState::Generated && theirs == CardKeyState::NeedsImport) ||
                (mine == CardKeyState::NeedsImport && theirs == CardKeyState::Generated))
        << static_cast<int>(mine) << " " << static_cast<int>(theirs);
    // The winner's stored public key is the published one, the loser has no registry key, and the
    // data folder holds a single set of key files.
    UseStore(mine == CardKeyState::Generated ? "first" : "second");
    EXPECT_EQ(PublishedKey(), Text(Stored().publicKey));
    UseStore(mine == CardKeyState::Generated ? "second" : "first");
    EXPECT_FALSE(platform::RegKeyExists(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath));
    EXPECT_EQ(DataFiles(), (std::set<std::string>{"CardDataPublicKey.der", kCardDataKey2File,
                                                  "SettingsKey.id"}));
}

}  // namespace
