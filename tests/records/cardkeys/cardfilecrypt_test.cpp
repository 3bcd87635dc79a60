/*
 * Tests the card file encryption through the pair of calls that encrypt and decrypt a file, with
 * keys given as hex text or as key files. It also covers the in-memory seal and open, which
 * produce the same bytes as the file form, a second form built on X25519, HKDF-SHA-256 and
 * ChaCha20-Poly1305, and the hex text codec. Every file test uses the fixture's In, Out and Back
 * paths under one key pair, made once per process by TestPair and shared by all tests. Results are
 * judged by sizes, header text, round trips, absent output and temporary files, and the message
 * boxes the fixture records.
 */
#include "QN_TEKRA/records/cardkeys/CardFileCrypt.h"

#include <crypto++/chachapoly.h>
#include <crypto++/hkdf.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>
#include <crypto++/xed25519.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "tests/records/cardkeys/card_fixture.h"

namespace {

using namespace tekra;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Holds the shared pair as uppercase hex text, the form EncryptCardFile and DecryptCardFile take
// when the low byte of their flag is zero.
struct HexPair {
    std::string publicHex;
    std::string privateHex;
};

const HexPair& TestPair() {
    // A function-local static, so the lambda runs once and every test in the process shares one
    // pair; EXPECT_TRUE is used because gtest's ASSERT macros cannot be used in a lambda that
    // returns a value.
    static const HexPair pair = [] {
        CardDataKeyPair keys;
        EXPECT_TRUE(MakeCardDataKeyPair(&keys));
        return HexPair{EncodeHexUpper(keys.publicKey.data(), keys.publicKey.size()),
                       EncodeHexUpper(keys.privateKey.data(), keys.privateKey.size())};
    }();
    return pair;
}

// A public key of `bits` with e = 17, as hex text.
std::string PublicKeyHex(unsigned bits) {
    CryptoPP::AutoSeededRandomPool pool;
    CryptoPP::InvertibleRSAFunction parameters;
    // Generates a fresh modulus of the requested size with public exponent 17; only the public
    // half is saved below, so the private half is never available to a test.
    parameters.Initialize(pool, bits, 17);
    std::vector<std::uint8_t> der;
    CryptoPP::VectorSink sink(der);
    // Save writes the DER encoding of the public key into der through the sink, and that is what
    // the library receives as hex.
    CryptoPP::RSA::PublicKey(parameters).Save(sink);
    return EncodeHexUpper(der.data(), der.size());
}

class CardFileCryptTest : public cardtest::CardDataTest {
  protected:
    void SetUp() override {
        CardDataTest::SetUp();
        // The plain file handed to the encryption and the plain file asked of
        // the decryption hold card numbers by design; the encrypted file not.
        AllowCardNumbersIn(In());
        AllowCardNumbersIn(Back());
    }
    // All three files sit in the fixture's folder; the first test's listing expects exactly these
    // names beside data and tmp.
    std::string In() const { return PathOf("plain.bin"); }
    std::string Out() const { return PathOf("card.crypt"); }
    std::string Back() const { return PathOf("back.bin"); }

    // Writes plain to In and encrypts it into Out with the public key as hex text (flag 0); the
    // library returns 1 on success and 0 on failure.
    int Encrypt(const std::string& plain) {
        WriteFileBytes(In(), plain);
        return EncryptCardFile(TestPair().publicHex.c_str(), Out().c_str(), In().c_str(), 0);
    }
    // Decrypts Out into Back with the shared private key as hex text, so it only succeeds after an
    // Encrypt in the same test.
    int Decrypt() {
        return DecryptCardFile(TestPair().privateHex.c_str(), Out().c_str(), Back().c_str(), 0);
    }
    // tmp is the fixture's temporary folder; it must be empty after every call, whether the call
    // succeeded or failed.
    void ExpectNoTemporaryFiles() { EXPECT_TRUE(Listing(PathOf("tmp")).empty()); }
};

// The body is the input padded up to the next multiple of 16, always gaining 1 to 16 bytes: 0 and
// 15 become 16, 16 becomes 32, 65 becomes 80, and 5000 becomes 5008, which is 313 blocks.
TEST_F(CardFileCryptTest, LayoutAndRoundTripByInputLength) {
    struct Case {
        std::size_t input;
        std::size_t body;
    };
    for (const Case& c : {Case{0, 16}, Case{1, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32},
                          Case{65, 80}, Case{5000, 5008}}) {
        std::string plain(c.input, '\0');
        // i * 7 wraps in char and gives varied bytes, so a decrypt that returned zeros or a
        // shifted body would not match.
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
        ASSERT_EQ(Encrypt(plain), 1) << c.input;
        const std::string crypt = ReadFileBytes(Out());
        ASSERT_EQ(crypt.size(), kCryptHeaderLength + c.body) << c.input;
        EXPECT_EQ(crypt.substr(0, 5), "CRYPT");
        // Bytes 5 to 152 must be uppercase hex digits only; 148 digits hold exactly the 74-byte
        // wrap named in the bad-key test.
        EXPECT_EQ(crypt.substr(5, 148).find_first_not_of("0123456789ABCDEF"), std::string::npos)
            << c.input;
        ASSERT_EQ(Decrypt(), 1) << c.input;
        EXPECT_EQ(ReadFileBytes(Back()), plain) << c.input;
    }
    // Only the fixture's own entries and the three files remain, so no stray output or staging
    // file is left beside them.
    EXPECT_EQ(Listing(Dir()),
              (std::set<std::string>{"back.bin", "card.crypt", "data", "plain.bin", "tmp"}));
    ExpectNoTemporaryFiles();
    // A successful run shows no message box at all.
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CardFileCryptTest, AnExistingOutputIsReplacedAndEachEncryptionDiffers) {
    // A longer existing Out must be replaced whole, not overwritten in place; any leftover bytes
    // would fail the size check below.
    WriteFileBytes(Out(), std::string(1000, 'x'));
    ASSERT_EQ(Encrypt("4111111111111111"), 1);
    const std::string first = ReadFileBytes(Out());
    // Sixteen input bytes pad to 32 body bytes, so the size stays the same for both runs.
    EXPECT_EQ(first.size(), kCryptHeaderLength + 32);
    ASSERT_EQ(Encrypt("4111111111111111"), 1);
    const std::string second = ReadFileBytes(Out());
    ASSERT_EQ(second.size(), first.size());
    // The same input under the same key must give a different wrapped key and a different body on
    // each run.
    EXPECT_NE(first.substr(5, 148), second.substr(5, 148)) << "new session key and OAEP seed";
    EXPECT_NE(first.substr(kCryptHeaderLength), second.substr(kCryptHeaderLength));
    // Back is filled first with 500 bytes, so the decrypt must replace it rather than write into
    // it.
    WriteFileBytes(Back(), std::string(500, 'y'));
    ASSERT_EQ(Decrypt(), 1);
    EXPECT_EQ(ReadFileBytes(Back()), "4111111111111111");
}

// The plain card data is made readable by this account only, whatever the
// umask lets through.
TEST_F(CardFileCryptTest, ANewPlainOutputIsPrivate) {
    ASSERT_EQ(Encrypt("4111111111111111"), 1);
    // Back must not exist yet, so the mode checked below comes from the decrypt creating the file,
    // not from an older file.
    ASSERT_FALSE(std::filesystem::exists(Back()));
    ASSERT_EQ(Decrypt(), 1);
    namespace fs = std::filesystem;
    // Masking with perms::all keeps only the permission bits; the result must be exactly read and
    // write for the owner.
    EXPECT_EQ(fs::status(Back()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CardFileCryptTest, TheMarkerIsNotCompared) {
    ASSERT_EQ(Encrypt("Jane Q Public"), 1);
    std::string crypt = ReadFileBytes(Out());
    // The first five header bytes are replaced, and the decrypt still succeeds, so decryption does
    // not check them.
    crypt.replace(0, 5, "XYZZY");
    WriteFileBytes(Out(), crypt);
    ASSERT_EQ(Decrypt(), 1);
    EXPECT_EQ(ReadFileBytes(Back()), "Jane Q Public");
}

TEST_F(CardFileCryptTest, DamagedFilesGiveZeroAndNoOutput) {
    ASSERT_EQ(Encrypt(std::string(40, 'A')), 1);
    const std::string sound = ReadFileBytes(Out());
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string wrapDigit = sound;
    // Flips one digit of the wrapped key between A and B, so the header is still valid hex and
    // only unwrapping can fail.
    wrapDigit[40] = wrapDigit[40] == 'A' ? 'B' : 'A';
    std::string notHex = sound;
    // G is not a hex digit, so parsing the header fails at offset 77.
    notHex[77] = 'G';
    // Dropping one byte leaves a body that is no longer whole 16-byte blocks; noBody keeps the
    // header alone.
    std::string shortBody = sound.substr(0, sound.size() - 1);
    std::string noBody = sound.substr(0, kCryptHeaderLength);
    for (const Case& c : {Case{"wrapped key digit", wrapDigit}, Case{"not a hex digit", notHex},
                          Case{"body cut", shortBody}, Case{"no body", noBody},
                          Case{"header cut", sound.substr(0, 100)}}) {
        WriteFileBytes(Out(), c.bytes);
        EXPECT_EQ(Decrypt(), 0) << c.what;
        // A failed decrypt leaves no Back file, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(Back())) << c.what;
    }
    ExpectNoTemporaryFiles();
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CardFileCryptTest, BadKeysGiveZeroWithoutABoxOrOutput) {
    WriteFileBytes(In(), "5500000000000004");
    // Keys that are empty, not hex, valid hex too short to be a key, and non-hex of even length
    // are all refused before any output appears.
    for (const char* key : {"", "not a key", "3082", "ZZ"}) {
        EXPECT_EQ(EncryptCardFile(key, Out().c_str(), In().c_str(), 0), 0) << key;
        EXPECT_FALSE(std::filesystem::exists(Out())) << key;
    }
    // A key larger than the format's 74-byte wrap.
    EXPECT_EQ(EncryptCardFile(PublicKeyHex(1024).c_str(), Out().c_str(), In().c_str(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(Out()));
    // The public key cannot decrypt.
    ASSERT_EQ(Encrypt("5500000000000004"), 1);
    // The public key given as the private key fails, as does 0102, which decodes as hex but is no
    // key.
    EXPECT_EQ(DecryptCardFile(TestPair().publicHex.c_str(), Out().c_str(), Back().c_str(), 0), 0);
    EXPECT_EQ(DecryptCardFile("0102", Out().c_str(), Back().c_str(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(Back()));
    EXPECT_TRUE(Boxes().empty());
    ExpectNoTemporaryFiles();
}

TEST_F(CardFileCryptTest, KeysFromFilesByTheLowByteOfTheFlag) {
    // The trailing CRLF and LF check that key files may end with a line break.
    WriteFileBytes(PathOf("public.hex"), TestPair().publicHex + "\r\n");
    WriteFileBytes(PathOf("private.hex"), TestPair().privateHex + "\n");
    WriteFileBytes(In(), "1225");
    // Flags 1 and 0x201 both have a nonzero low byte, so each names a key file; the higher bits
    // are ignored.
    ASSERT_EQ(EncryptCardFile(PathOf("public.hex").c_str(), Out().c_str(), In().c_str(), 1), 1);
    ASSERT_EQ(DecryptCardFile(PathOf("private.hex").c_str(), Out().c_str(), Back().c_str(), 0x201),
              1);
    EXPECT_EQ(ReadFileBytes(Back()), "1225");
    std::filesystem::remove(Out());
    // 0x100 has a zero low byte: the name is taken as hex text and fails.
    EXPECT_EQ(EncryptCardFile(PathOf("public.hex").c_str(), Out().c_str(), In().c_str(), 0x100), 0);
    // A missing key file gives 0 with no output and, per the check below, no box.
    EXPECT_EQ(EncryptCardFile(PathOf("missing.hex").c_str(), Out().c_str(), In().c_str(), 1), 0);
    EXPECT_FALSE(std::filesystem::exists(Out()));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CardFileCryptTest, AKeyTooSmallForTheSessionKeyIsRefusedWithItsBox) {
    WriteFileBytes(In(), "4111111111111111");
    // 584 bits give a 73-byte modulus, one byte short of the 74-byte wrap, so encryption stops
    // with exactly one system-modal box and no output.
    EXPECT_EQ(EncryptCardFile(PublicKeyHex(584).c_str(), Out().c_str(), In().c_str(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(Out()));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Message too long for this key.");
    EXPECT_EQ(boxes[0].caption, "HXCRYPTDLL");
    EXPECT_EQ(boxes[0].flags, platform::MB_OK | platform::MB_SYSTEMMODAL);
    ExpectNoTemporaryFiles();
}

TEST_F(CardFileCryptTest, FilesThatCannotBeOpenedShowTheirBoxes) {
    const std::string missingFolder = PathOf("no-such-folder");
    // Error 2 is the operating system's "no such file" code; each box text ends with the path that
    // could not be opened.
    const std::string enoent = "Error#:2 Dos Error#:2 Cannot open crypt filename: ";
    WriteFileBytes(In(), "4111111111111111");
    // Leaves a valid Out for the decrypt that runs after the temporary folder is broken.
    ASSERT_EQ(Encrypt("4111111111111111"), 1);

    EXPECT_EQ(EncryptCardFile(TestPair().publicHex.c_str(), (missingFolder + "/out").c_str(),
                              In().c_str(), 0),
              0);
    EXPECT_EQ(DecryptCardFile(TestPair().privateHex.c_str(), (missingFolder + "/in").c_str(),
                              Back().c_str(), 0),
              0);
    // With the temporary folder missing, both calls fail when they stage their temporary files,
    // which gives the ERROR 2 boxes.
    SetTempDir(missingFolder);
    EXPECT_EQ(EncryptCardFile(TestPair().publicHex.c_str(), PathOf("other.crypt").c_str(),
                              In().c_str(), 0),
              0);
    EXPECT_FALSE(std::filesystem::exists(PathOf("other.crypt")));
    EXPECT_EQ(Decrypt(), 0);
    EXPECT_FALSE(std::filesystem::exists(Back()));

    const auto boxes = Boxes();
    // The boxes come in call order; the captions differ in their spacing, and each one is compared
    // exactly.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, enoent + missingFolder + "/out");
    EXPECT_EQ(boxes[0].caption, "HXCRYPTDLL - ENCRYPT ERROR 1");
    EXPECT_EQ(boxes[1].text, enoent + missingFolder + "/in");
    EXPECT_EQ(boxes[1].caption, "HXCRYPTDLL- DECRYPT ERROR 1");
    EXPECT_EQ(boxes[2].caption, "HXCRYPTDLL- ENCRYPT ERROR 2");
    // rfind at position 0 returning 0 means the text starts with that prefix; the staging name
    // after it is random.
    EXPECT_EQ(boxes[2].text.rfind(enoent + missingFolder + "/encrypt_", 0), 0u) << boxes[2].text;
    EXPECT_EQ(boxes[3].caption, "HXCRYPTDLL-DECRYPT ERROR 2");
    EXPECT_EQ(boxes[3].text.rfind(enoent + missingFolder + "/crypt_", 0), 0u) << boxes[3].text;
    for (const auto& box : boxes) EXPECT_EQ(box.flags, platform::MB_OK | platform::MB_SYSTEMMODAL);
    // "<prefix>_" + 36-character UUID + ".tmp".
    EXPECT_EQ(boxes[2].text.size(), enoent.size() + missingFolder.size() + 1 + 8 + 36 + 4);
}

// The in-memory seal and open use the same byte layout as the files, so each side can read what
// the other wrote.
TEST_F(CardFileCryptTest, MemoryFormIsTheFileForm) {
    CardDataKeyPair keys;
    ASSERT_TRUE(DecodeHexText(TestPair().publicHex, &keys.publicKey));
    ASSERT_TRUE(DecodeHexText(TestPair().privateHex, &keys.privateKey));
    const std::string plain = "Sealed in memory";
    CryptBytes crypt;
    ASSERT_EQ(SealCardData(keys.publicKey, reinterpret_cast<const std::uint8_t*>(plain.data()),
                           plain.size(), &crypt),
              CryptStatus::Ok);
    WriteFileBytes(Out(), std::string(crypt.begin(), crypt.end()));
    ASSERT_EQ(Decrypt(), 1);
    EXPECT_EQ(ReadFileBytes(Back()), plain);

    ASSERT_EQ(Encrypt(plain), 1);
    const std::string file = ReadFileBytes(Out());
    CryptBytes opened;
    ASSERT_EQ(OpenCardData(keys.privateKey, reinterpret_cast<const std::uint8_t*>(file.data()),
                           file.size(), &opened),
              CryptStatus::Ok);
    EXPECT_EQ(std::string(opened.begin(), opened.end()), plain);
    // 152 bytes do not even hold the marker and the 148 digits, so the open reports BadData
    // instead of reading past the end.
    EXPECT_EQ(OpenCardData(keys.privateKey, reinterpret_cast<const std::uint8_t*>(file.data()), 152,
                           &opened),
              CryptStatus::BadData);
}

// The second form, field by field as its table gives it: decoded here by
// hand from Crypto++'s own X25519, HKDF and ChaCha20-Poly1305; a change of
// any field, of the context or of the key opens nothing.
TEST(CardFileCrypt2, EveryFieldEncodesAndDecodesAsTheTableSays) {
    CryptBytes privateKey, publicKey;
    ASSERT_TRUE(MakeX25519KeyPair(&privateKey, &publicKey));
    // An X25519 public key is 32 bytes, the size the layout below reserves for the one-time key.
    ASSERT_EQ(publicKey.size(), 32u);
    CryptBytes derived;
    // The public key is derived again from the private key and must match the one made with it.
    ASSERT_TRUE(X25519PublicOf(privateKey, &derived));
    EXPECT_EQ(derived, publicKey);
    const std::string plain = "JANE HOLLOWAY 4111111111111111 1229 30301 and then some more";
    // A one-byte context that the seal binds as associated data; the case table shows that
    // changing it to 0xA6 opens nothing.
    const CryptBytes context{0xA7};
    CryptBytes crypt;
    ASSERT_EQ(SealCardData2(publicKey, reinterpret_cast<const std::uint8_t*>(plain.data()),
                            plain.size(), context, &crypt),
              CryptStatus::Ok);
    // The layout is a 6-byte marker, a 32-byte one-time public key, a body as long as the plain
    // text with no padding, and a 16-byte tag.
    ASSERT_EQ(crypt.size(), 6 + 32 + plain.size() + 16);
    EXPECT_EQ(std::string(crypt.begin(), crypt.begin() + 6), "CRYPT2");
    // The card number must not appear anywhere in the sealed bytes.
    EXPECT_EQ(std::string(crypt.begin(), crypt.end()).find("4111111111111111"), std::string::npos);

    // By hand: the secret, HKDF-SHA-256 (salt: one-time key + installation
    // key; info "TEKRA card data 2") to key and nonce, then the AEAD over
    // the body with bytes 0-37 and the context as associated data.
    CryptoPP::x25519 agreement;
    CryptoPP::SecByteBlock shared(32);
    // The agreement pairs the installation's private key with the one-time public key at bytes 6
    // to 37.
    ASSERT_TRUE(agreement.Agree(shared, privateKey.data(), crypt.data() + 6));
    CryptBytes salt(crypt.begin() + 6, crypt.begin() + 38);
    // The salt is 64 bytes: the one-time key first, then the installation's public key.
    salt.insert(salt.end(), publicKey.begin(), publicKey.end());
    // 44 bytes is a 32-byte ChaCha20 key followed by a 12-byte nonce.
    std::uint8_t keyAndNonce[44];
    CryptoPP::HKDF<CryptoPP::SHA256>().DeriveKey(
        keyAndNonce, sizeof keyAndNonce, shared.data(), shared.size(), salt.data(), salt.size(),
        reinterpret_cast<const std::uint8_t*>("TEKRA card data 2"), 17);
    // The associated data is the marker and the one-time key (bytes 0 to 37), followed by the
    // context byte.
    CryptBytes associated(crypt.begin(), crypt.begin() + 38);
    associated.push_back(0xA7);
    std::string body(plain.size(), '\0');
    CryptoPP::ChaCha20Poly1305::Decryption aead;
    aead.SetKeyWithIV(keyAndNonce, 32, keyAndNonce + 32, 12);
    // Crypto++'s argument order is output, tag and tag size, nonce, associated data, then the
    // ciphertext; the tag starts right after the body at 38 + plain.size().
    ASSERT_TRUE(aead.DecryptAndVerify(reinterpret_cast<std::uint8_t*>(body.data()),
                                      crypt.data() + 38 + plain.size(), 16, keyAndNonce + 32, 12,
                                      associated.data(), associated.size(), crypt.data() + 38,
                                      plain.size()));
    EXPECT_EQ(body, plain);

    CryptBytes opened;
    ASSERT_EQ(OpenCardData2(privateKey, crypt.data(), crypt.size(), context, &opened),
              CryptStatus::Ok);
    EXPECT_EQ(std::string(opened.begin(), opened.end()), plain);

    CryptBytes otherPrivate, otherPublic;
    ASSERT_TRUE(MakeX25519KeyPair(&otherPrivate, &otherPublic));
    const struct {
        const char* what;
        std::size_t at;  // the byte changed; SIZE_MAX for none
        CryptBytes context;
        bool otherKey;
        CryptStatus status;
    } cases[] = {
        {"the marker", 0, context, false, CryptStatus::BadData},
        {"the one-time key", 20, context, false, CryptStatus::BadData},
        {"the body", 38, context, false, CryptStatus::BadData},
        {"the tag", crypt.size() - 1, context, false, CryptStatus::BadData},
        {"the context", SIZE_MAX, {0xA6}, false, CryptStatus::BadData},
        {"another installation's key", SIZE_MAX, context, true, CryptStatus::BadData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CryptBytes changed = crypt;
        if (c.at != SIZE_MAX) changed[c.at] ^= 0x01;
        // out starts with sentinel bytes, so any write on failure, even a clear, would show.
        CryptBytes out{1, 2, 3};
        EXPECT_EQ(OpenCardData2(c.otherKey ? otherPrivate : privateKey, changed.data(),
                                changed.size(), c.context, &out),
                  c.status);
        EXPECT_EQ(out, (CryptBytes{1, 2, 3})) << "nothing written";
    }
    // 53 bytes are one short of the marker, key and tag with no body, so the open reports BadData.
    EXPECT_EQ(OpenCardData2(privateKey, crypt.data(), 6 + 32 + 15, context, &opened),
              CryptStatus::BadData);
    // A 31-byte key is the wrong size for X25519 and gives BadKey, not BadData, for both open and
    // seal.
    EXPECT_EQ(OpenCardData2(CryptBytes(31, 1), crypt.data(), crypt.size(), context, &opened),
              CryptStatus::BadKey);
    EXPECT_EQ(SealCardData2(CryptBytes(31, 1), crypt.data(), 4, context, &opened),
              CryptStatus::BadKey);
}

TEST(CardHexText, DecodesBothCasesAroundWhiteSpaceOnly) {
    CryptBytes bytes;
    // White space around the digits is allowed, and both cases decode; encoding gives uppercase
    // back.
    EXPECT_TRUE(DecodeHexText(" 00aBfF\r\n", &bytes));
    EXPECT_EQ(bytes, (CryptBytes{0x00, 0xAB, 0xFF}));
    EXPECT_EQ(EncodeHexUpper(bytes.data(), bytes.size()), "00ABFF");
    // An odd length, a non-hex digit, a space between digits and a 0x prefix are each refused.
    for (const char* bad : {"0", "0g", "00 11", "0x11"})
        EXPECT_FALSE(DecodeHexText(bad, &bytes)) << bad;
}

}  // namespace
