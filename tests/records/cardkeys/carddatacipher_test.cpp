/*
 * Tests CardDataCipher and CipherCardFields on a 505-byte card record image. The five card slots
 * hold 65 text bytes, and enciphering rewrites them in place together with a 15-byte tail and a
 * 74-byte key block. New areas are written only in the second form, under the installation's
 * second key pair and bound to a record binding, while first-form areas sealed by test helpers are
 * still read. The fixture prepares fresh keys in a temporary registry and data folder. Every
 * refused call is checked to leave the image unchanged byte for byte.
 */
#include "QN_TEKRA/records/cardkeys/CardDataCipher.h"

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>
#include <crypto++/oaep.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/CardFileCrypt.h"
#include "platform/os/registry.h"
#include "tests/records/cardkeys/card_fixture.h"
#include "tests/support/first_card_form.h"

namespace {

using namespace tekra;
using Image = std::vector<unsigned char>;

// The United States card transaction image: 505 bytes, the five card slots
// and the cipher areas at their stored offsets.
constexpr std::size_t kImageLength = 505;
// Offset of the two-byte date; Cipher passes its first byte to CardDataCipher as the key byte.
constexpr std::size_t kDateCreated = 5;
struct Slot {
    std::size_t offset;
    std::size_t width;
};
// Each slot keeps its last byte as a terminator, so the slots carry 15+15+22+4+9 = 65 text bytes,
// the count that CipherCardFields returns on success.
constexpr Slot kFName{93, 16}, kLName{109, 16}, kAcctNo{20, 23}, kExpDate{125, 5},
    kZipCode{130, 10};
// Byte 306 holds the tail's length, the 15-byte tail follows at 307, and the 74-byte key block
// starts at 322, so the cipher areas run from 306 to 395.
constexpr std::size_t kTailLengthAt = 306, kTailAt = 307, kKeyAt = 322;

// Zeroes the whole slot and then copies at most width-1 bytes, so the terminator always stays 0;
// MACALLISTER-RO, at 14 bytes, fits whole in its 16-byte slot.
void Put(Image& image, Slot slot, const std::string& text) {
    std::memset(image.data() + slot.offset, 0, slot.width);
    std::memcpy(image.data() + slot.offset, text.data(), std::min(text.size(), slot.width - 1));
}

Image CardImage() {
    Image image(kImageLength, 0);
    image[kDateCreated] = 0xA7;  // serial day 0x99A7: key byte 0xA7
    image[kDateCreated + 1] = 0x99;
    Put(image, kFName, "JENNIFER");
    Put(image, kLName, "MACALLISTER-RO");
    Put(image, kAcctNo, "4111111111111111");
    Put(image, kExpDate, "1229");
    Put(image, kZipCode, "90210");
    return image;
}

// The same five slots, in the form the first-form and unbound sealing helpers take.
std::array<testsupport::FirstFormSlot, 5> Slots() {
    return {{{kFName.offset, kFName.width},
             {kLName.offset, kLName.width},
             {kAcctNo.offset, kAcctNo.width},
             {kExpDate.offset, kExpDate.width},
             {kZipCode.offset, kZipCode.width}}};
}

// Holds pointers into image, so CipherCardFields rewrites the slots in place; they stay valid only
// while image is not resized.
std::vector<CardFieldSlot> Fields(Image& image) {
    std::vector<CardFieldSlot> fields;
    for (Slot slot : {kFName, kLName, kAcctNo, kExpDate, kZipCode})
        fields.push_back({image.data() + slot.offset, slot.width});
    return fields;
}

// The record an area belongs to, as the payment records make it.
const CryptBytes kBinding = cardtest::Bytes(std::string("TEKRA card area\0CCtrans.dat\0", 28) +
                                            std::string("\x01\x02\x03\x04"
                                                        "ACCT-1",
                                                        10));

// Runs the record's cipher step over `image`, as the payment record's pack
// (direction 0) and unpack (1) do.
std::size_t Cipher(Image& image, int direction, const CryptBytes& binding = kBinding) {
    // Bind must come before CipherCardFields, because the binding is what the area is sealed to or
    // checked against.
    CardDataCipher cipher(image[kDateCreated], direction);
    cipher.Bind(binding);
    // Passed by pointer: the call sets the tail length, and it is stored back only on success, so
    // a refused call leaves the length byte as it was.
    std::size_t tailLength = image[kTailLengthAt];
    int fieldCount = 0;
    const auto fields = Fields(image);
    const std::size_t done =
        CipherCardFields(cipher, image.data() + kKeyAt, kCardKeyBlockLength, image.data() + kTailAt,
                         &tailLength, &fieldCount, fields);
    // Zero means refused; the tests below rely on a refused call leaving the whole image
    // untouched.
    if (done != 0) {
        EXPECT_EQ(fieldCount, 5);
        image[kTailLengthAt] = static_cast<unsigned char>(tailLength);
    }
    return done;
}

bool Contains(const Image& image, const std::string& text) {
    return std::search(image.begin(), image.end(), text.begin(), text.end()) != image.end();
}

class CardDataCipherTest : public cardtest::CardDataTest {
  protected:
    void SetUp() override {
        CardDataTest::SetUp();
        // The registry and data folder are fresh, so preparing the keys makes new pairs instead of
        // reading stored ones.
        ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    }
    // The installation as it was before its second pair: nothing is
    // written, the first form is read.
    void DropSecondPair() {
        // Deleting both registry values and the folder file returns the installation to its state
        // before the second pair; preparing the keys then reports Ready from the first pair alone.
        for (const char* name : {kCardDataKey2PublicValue, kCardDataKey2PrivateValue})
            ASSERT_EQ(
                platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath, name),
                platform::RegStatus::Ok);
        ASSERT_TRUE(std::filesystem::remove(PathOf("data/") + kCardDataKey2File));
        ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Ready);
        ASSERT_FALSE(CardDataCipher(0, CardDataCipher::kEncipher).WritesVersion2());
    }
    // The image's card slots sealed in the first form, as an installation
    // before the second pair stored them.
    static void SealFirstForm(Image& image) {
        // Seals with the first-form helper under the record's own key byte, so Cipher can read the
        // result.
        ASSERT_TRUE(testsupport::SealFirstCardForm(image, Slots(), kTailLengthAt, kTailAt, kKeyAt,
                                                   image[kDateCreated]));
    }
};

// Each table must be the exact inverse of its partner: 66 text positions (65 text bytes plus one
// fixed entry) and 80 block positions (65 text bytes plus the 15-byte tail).
TEST(CardCipherTables, PermutationsAreBijectionsWithExactInverses) {
    for (std::size_t i = 0; i < 66; ++i) {
        ASSERT_LT(kTextPermutation[i], 66u);
        EXPECT_EQ(kInverseTextPermutation[kTextPermutation[i]], i);
    }
    EXPECT_EQ(kTextPermutation[65], 65u) << "the unused entry stays in place";
    for (std::size_t i = 0; i < 80; ++i) {
        ASSERT_LT(kBlockPermutation[i], 80u);
        EXPECT_EQ(kInverseBlockPermutation[kBlockPermutation[i]], i);
    }
    // A table change would make every stored record unreadable.
    EXPECT_EQ(kTextPermutation[0], 18u);
    EXPECT_EQ(kBlockPermutation[79], 17u);
    EXPECT_EQ(kCardPad[0], 0x60);
    EXPECT_EQ(kCardPad[64], 0x1C);
}

TEST_F(CardDataCipherTest, FiveFieldsRoundTripInMemoryWithoutAFile) {
    const Image plain = CardImage();
    Image image = plain;
    // Listings taken before and after show that enciphering and deciphering make no file in the
    // temporary folder or the working folder.
    const auto tempBefore = Listing(PathOf("tmp"));
    const auto currentBefore = Listing(Dir());
    ASSERT_EQ(Cipher(image, CardDataCipher::kEncipher), 65u);
    EXPECT_EQ(Listing(PathOf("tmp")), tempBefore);
    EXPECT_EQ(Listing(Dir()), currentBefore);

    // 411111 checks that not even the account's leading digits remain in clear.
    for (const char* text :
         {"JENNIFER", "MACALLISTER", "4111111111111111", "411111", "1229", "90210"})
        EXPECT_FALSE(Contains(image, text)) << text;
    // After enciphering, the length byte reads 15, so the 65 text bytes and the tail fill the
    // 80-byte block.
    EXPECT_EQ(image[kTailLengthAt], 15);
    // Each slot's terminator stays 0, so the record's strings still end inside their slots.
    for (Slot slot : {kFName, kLName, kAcctNo, kExpDate, kZipCode})
        EXPECT_EQ(image[slot.offset + slot.width - 1], 0) << slot.offset;
    // Only the card slots and the cipher areas changed.
    for (std::size_t i = 0; i < kImageLength; ++i) {
        // Bytes 20 to 42 are the account slot, 93 to 139 the name, expiry and zip slots
        // (93+16+16+5+10 = 140), and 306 to 395 the tail length, tail and key block.
        const bool cardArea = (i >= 20 && i < 43) || (i >= 93 && i < 140) || (i >= 306 && i < 396);
        if (!cardArea) {
            EXPECT_EQ(image[i], plain[i]) << i;
        }
    }

    Image again = plain;
    ASSERT_EQ(Cipher(again, CardDataCipher::kEncipher), 65u);
    EXPECT_NE(again, image) << "a fresh session key for every pack";

    // Only bytes before 306 are compared, because after deciphering the cipher areas still hold
    // key data.
    ASSERT_EQ(Cipher(image, CardDataCipher::kDecipher), 65u);
    for (std::size_t i = 0; i < kTailLengthAt; ++i) EXPECT_EQ(image[i], plain[i]) << i;
    EXPECT_EQ(Listing(PathOf("tmp")), tempBefore);
    EXPECT_EQ(Listing(Dir()), currentBefore);
}

// An area of the first form, sealed by hand down to Crypto++ itself, is
// read by the library; its key block and body are a "CRYPT" file that the
// file API reads.
TEST_F(CardDataCipherTest, AnAreaOfTheFirstFormSealedByHandIsRead) {
    const Image plain = CardImage();
    Image image = plain;
    ASSERT_NO_FATAL_FAILURE(SealFirstForm(image));
    EXPECT_FALSE(IsCardArea2(image.data() + kKeyAt, kCardKeyBlockLength));
    for (const char* text : {"JENNIFER", "MACALLISTER", "4111111111111111", "1229", "90210"})
        EXPECT_FALSE(Contains(image, text)) << text;

    // Rebuilds the stored block by hand: the 65 slot bytes, then the 15 tail bytes at 65, each
    // placed through kBlockPermutation.
    std::uint8_t stored[80];
    std::size_t n = 0;
    for (Slot slot : {kFName, kLName, kAcctNo, kExpDate, kZipCode})
        for (std::size_t i = 0; i + 1 < slot.width; ++i) stored[n++] = image[slot.offset + i];
    std::memcpy(stored + 65, image.data() + kTailAt, 15);
    std::uint8_t block[80];
    for (std::size_t i = 0; i < 80; ++i) block[kBlockPermutation[i]] = stored[i];
    std::string crypt = "CRYPT";
    for (std::size_t i = 0; i < 74; ++i) {
        char digits[3];
        // Each key-block byte is stored XOR the record's key byte (0xA7 here), and is written as
        // two upper-case hex digits after the CRYPT tag.
        std::snprintf(digits, sizeof digits, "%02X", image[kKeyAt + i] ^ 0xA7);
        crypt += digits;
    }
    crypt.append(reinterpret_cast<const char*>(block), 80);
    CardDataKeyPair keys;
    ASSERT_TRUE(ReadStoredCardDataKeys(&keys));
    testsupport::WriteFileBytes(PathOf("rebuilt.crypt"), crypt);
    const std::string privateHex = EncodeHexUpper(keys.privateKey.data(), keys.privateKey.size());
    // A result of 1 means the file opened; the output holds the 65 text bytes still permuted and
    // padded.
    ASSERT_EQ(DecryptCardFile(privateHex.c_str(), PathOf("rebuilt.crypt").c_str(),
                              PathOf("rebuilt.plain").c_str(), 0),
              1);
    const std::string padded = testsupport::ReadFileBytes(PathOf("rebuilt.plain"));
    ASSERT_EQ(padded.size(), 65u);
    n = 0;
    std::uint8_t text[65];
    for (Slot slot : {kFName, kLName, kAcctNo, kExpDate, kZipCode})
        for (std::size_t i = 0; i + 1 < slot.width; ++i) text[n++] = plain[slot.offset + i];
    // Output byte i equals the plain text byte at kTextPermutation[i] XOR kCardPad[i], which pins
    // both tables to the stored form.
    for (std::size_t i = 0; i < 65; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(padded[i]), text[kTextPermutation[i]] ^ kCardPad[i])
            << i;

    // Read under any binding: the first form has no room for one.
    ASSERT_EQ(Cipher(image, CardDataCipher::kDecipher, cardtest::Bytes("another record")), 65u);
    for (std::size_t i = 0; i < kTailLengthAt; ++i) EXPECT_EQ(image[i], plain[i]) << i;
}

// The second form: every field where the table puts it, the text opened
// again, and an area of the first form still read and, written again, in
// the second.
TEST_F(CardDataCipherTest, TheSecondFormFillsTheSameAreaAndTheFirstIsStillRead) {
    const Image plain = CardImage();
    Image image = plain;
    // A freshly prepared store holds the second pair, so even a cipher built with key byte 0
    // writes version 2.
    ASSERT_TRUE(CardDataCipher(0, CardDataCipher::kEncipher).WritesVersion2());
    ASSERT_EQ(Cipher(image, CardDataCipher::kEncipher), 65u);
    const std::uint8_t* key = image.data() + kKeyAt;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), 6), "CRYPT2");
    EXPECT_TRUE(IsCardArea2(key, kCardKeyBlockLength));
    // Twenty zero bytes end at byte 74, so the zero run starts at kCard2ZeroOffset = 54.
    EXPECT_EQ(Image(key + kCard2ZeroOffset, key + 74), Image(20, 0));
    EXPECT_NE(Image(image.begin() + kTailAt, image.begin() + kTailAt + 15), Image(15, 0));
    EXPECT_EQ(image[kTailLengthAt], 15);
    for (const char* text : {"JENNIFER", "MACALLISTER", "4111111111111111", "1229", "90210"})
        EXPECT_FALSE(Contains(image, text)) << text;
    for (std::size_t i = 0; i < kImageLength; ++i) {
        const bool cardArea = (i >= 20 && i < 43) || (i >= 93 && i < 140) || (i >= 306 && i < 396);
        if (!cardArea) {
            EXPECT_EQ(image[i], plain[i]) << i;
        }
    }
    // The slots' ciphertext, one-time key and tag (stored XOR the key byte)
    // form the file form of CardFileCrypt.h, opened by the installation's
    // X25519 private key.
    CardDataKeyPair keys;
    ASSERT_TRUE(ReadStoredCardDataKey2(&keys.privateKey2, &keys.publicKey2));
    // The file form is the header taken from the key block, then the 65 ciphertext bytes taken
    // from the slots, then the 16-byte tag with the key byte XORed back out.
    CryptBytes crypt(key, key + kCrypt2HeaderLength);
    for (Slot slot : {kFName, kLName, kAcctNo, kExpDate, kZipCode})
        crypt.insert(crypt.end(), image.begin() + slot.offset,
                     image.begin() + slot.offset + slot.width - 1);
    for (std::size_t i = 0; i < 16; ++i) crypt.push_back(key[kCard2TagOffset + i] ^ 0xA7);
    CryptBytes text;
    // Under an empty binding the same bytes give BadData, so the tag covers the binding as well as
    // the text.
    EXPECT_EQ(OpenCardData2(keys.privateKey2, crypt.data(), crypt.size(), {}, &text),
              CryptStatus::BadData)
        << "bound to its record";
    ASSERT_EQ(OpenCardData2(keys.privateKey2, crypt.data(), crypt.size(), kBinding, &text),
              CryptStatus::Ok);
    Image expected;
    for (Slot slot : {kFName, kLName, kAcctNo, kExpDate, kZipCode})
        expected.insert(expected.end(), plain.begin() + slot.offset,
                        plain.begin() + slot.offset + slot.width - 1);
    EXPECT_EQ(Image(text.begin(), text.end()), expected);

    Image opened = image;
    // The tail is overwritten with 0x5A and the area still opens, so the second form needs nothing
    // from the tail.
    std::fill(opened.begin() + kTailAt, opened.begin() + kTailAt + 15, 0x5A);  // not read
    ASSERT_EQ(Cipher(opened, CardDataCipher::kDecipher), 65u);
    for (std::size_t i = 0; i < kTailLengthAt; ++i) EXPECT_EQ(opened[i], plain[i]) << i;

    // A first-form area, written before the second pair came, is read
    // after it and written again in the second form.
    ASSERT_NO_FATAL_FAILURE(DropSecondPair());
    Image old = plain;
    // With only the first pair held, enciphering is refused and leaves the image as it was.
    EXPECT_EQ(Cipher(old, CardDataCipher::kEncipher), 0u) << "the first form is never written";
    EXPECT_EQ(old, plain);
    ASSERT_NO_FATAL_FAILURE(SealFirstForm(old));
    std::string error;
    // Adding a new second pair leaves the first-form area readable, and enciphering it again
    // writes the second form.
    ASSERT_TRUE(MakeCardDataKey2(&error)) << error;
    ASSERT_EQ(Cipher(old, CardDataCipher::kDecipher), 65u);
    for (std::size_t i = 0; i < kTailLengthAt; ++i) EXPECT_EQ(old[i], plain[i]) << i;
    ASSERT_EQ(Cipher(old, CardDataCipher::kEncipher), 65u);
    EXPECT_TRUE(IsCardArea2(old.data() + kKeyAt, kCardKeyBlockLength));
    // The area of the first test, under the second pair made before, opens
    // no more: each pair opens its own.
    EXPECT_EQ(Cipher(image, CardDataCipher::kDecipher), 0u);
}

TEST_F(CardDataCipherTest, DamagedOrMiskeyedRecordsStayAsTheyAre) {
    Image sealed = CardImage();
    ASSERT_EQ(Cipher(sealed, CardDataCipher::kEncipher), 65u);
    struct Case {
        const char* what;
        std::size_t offset;
        unsigned char value;
    };
    // Three damages: a wrong key byte, one key-block byte flipped with XOR 0x5A (a value of 0
    // selects the flip), and a tail length of 14 instead of 15.
    for (const Case& c : {Case{"key byte", kDateCreated, 0xA6}, Case{"key block", kKeyAt + 10, 0},
                          Case{"tail length", kTailLengthAt, 14}}) {
        Image image = sealed;
        image[c.offset] =
            c.value == 0 ? static_cast<unsigned char>(image[c.offset] ^ 0x5A) : c.value;
        const Image before = image;
        EXPECT_EQ(Cipher(image, CardDataCipher::kDecipher), 0u) << c.what;
        EXPECT_EQ(image, before) << c.what;
    }
    // A refused record shows no message box.
    EXPECT_TRUE(Boxes().empty());
}

// The slots must be exactly five and carry 65 text bytes once their terminators are taken off:
// widths 16+16+23+5+11 give 66, a last width of 9 gives 64, and a sixth slot, even an empty one,
// is refused.
TEST_F(CardDataCipherTest, FieldsThatDoNotTotalSixtyFiveBytesAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::size_t> widths;
    };
    for (const Case& c :
         {Case{"one byte over", {16, 16, 23, 5, 11}}, Case{"one byte short", {16, 16, 23, 5, 9}},
          Case{"a sixth field", {16, 16, 23, 5, 10, 2}},
          Case{"an empty slot", {16, 16, 23, 5, 10, 0}}}) {
        // Filled with 'x' so that any partial write would show in the comparison.
        std::vector<unsigned char> buffer(200, 'x');
        std::vector<CardFieldSlot> fields;
        std::size_t at = 0;
        for (std::size_t width : c.widths) {
            fields.push_back({buffer.data() + at, width});
            at += width;
        }
        const auto before = buffer;
        std::uint8_t keyBlock[74] = {};
        std::uint8_t tail[15] = {};
        std::size_t tailLength = 0;
        int fieldCount = 0;
        CardDataCipher cipher(1, CardDataCipher::kEncipher);
        EXPECT_EQ(CipherCardFields(cipher, keyBlock, 74, tail, &tailLength, &fieldCount, fields),
                  0u)
            << c.what;
        EXPECT_EQ(buffer, before) << c.what << ": no field left half done or in clear";
    }
}

// Once SetDataDir is called below, a new cipher reports Failed, and enciphering returns 0 with the
// image unchanged.
TEST_F(CardDataCipherTest, WithoutAUsableKeyPairTheFailureFlagIsSet) {
    EXPECT_FALSE(CardDataCipher(0, CardDataCipher::kEncipher).Failed());
    SetDataDir("");
    CardDataCipher cipher(0, CardDataCipher::kEncipher);
    EXPECT_TRUE(cipher.Failed());
    Image image = CardImage();
    const Image before = image;
    EXPECT_EQ(Cipher(image, CardDataCipher::kEncipher), 0u);
    EXPECT_EQ(image, before);
}

// An area opens only for the record it was sealed for: another file,
// linked id or account (or none) leaves it shut and unchanged.
TEST_F(CardDataCipherTest, AnAreaOpensOnlyUnderTheBindingItWasSealedFor) {
    const Image plain = CardImage();
    Image sealed = plain;
    ASSERT_EQ(Cipher(sealed, CardDataCipher::kEncipher), 65u);
    // The binding is the NUL-separated area tag and file name, then four id bytes and the account;
    // the 38-byte case is 16+12+4+6. Changing any part, or giving no binding, keeps the area shut.
    const std::string name("TEKRA card area\0CCtrans.dat\0", 28);
    for (const auto& [what, other] :
         {std::pair{"another linked id", name + std::string("\x01\x02\x03\x05"
                                                            "ACCT-1",
                                                            10)},
          std::pair{"another account", name + std::string("\x01\x02\x03\x04"
                                                          "ACCT-2",
                                                          10)},
          std::pair{"another file", std::string("TEKRA card area\0GTtrans.dat\0\x01\x02\x03\x04"
                                                "ACCT-1",
                                                38)},
          std::pair{"no binding", std::string()}}) {
        Image image = sealed;
        EXPECT_EQ(Cipher(image, CardDataCipher::kDecipher, cardtest::Bytes(other)), 0u) << what;
        EXPECT_EQ(image, sealed) << what;
    }
    Image image = plain;
    // Enciphering with an empty binding is refused, so no area is ever written unbound.
    EXPECT_EQ(Cipher(image, CardDataCipher::kEncipher, {}), 0u) << "nothing is sealed unbound";
    EXPECT_EQ(image, plain);
}

// An area of the second form stored before areas were bound (an empty
// binding) still opens where it lies, and says so.
TEST_F(CardDataCipherTest, AnAreaFromBeforeBindingStillOpensAndIsToldApart) {
    const Image plain = CardImage();
    Image image = plain;
    ASSERT_TRUE(testsupport::SealUnboundSecondForm(image, Slots(), kTailLengthAt, kTailAt, kKeyAt,
                                                   image[kDateCreated]));

    CardDataCipher cipher(image[kDateCreated], CardDataCipher::kDecipher);
    cipher.Bind(kBinding);
    // Set by hand because this test calls CipherCardFields directly instead of going through
    // Cipher.
    std::size_t tailLength = 15;
    int fieldCount = 0;
    ASSERT_EQ(CipherCardFields(cipher, image.data() + kKeyAt, 74, image.data() + kTailAt,
                               &tailLength, &fieldCount, Fields(image)),
              65u);
    // OpenedUnbound reports that the area opened without a binding; an area sealed bound and
    // opened under its binding reports false.
    EXPECT_TRUE(cipher.OpenedUnbound());
    for (std::size_t i = 0; i < kTailLengthAt; ++i) EXPECT_EQ(image[i], plain[i]) << i;

    Image bound = plain;
    ASSERT_EQ(Cipher(bound, CardDataCipher::kEncipher), 65u);
    CardDataCipher again(bound[kDateCreated], CardDataCipher::kDecipher);
    again.Bind(kBinding);
    ASSERT_EQ(CipherCardFields(again, bound.data() + kKeyAt, 74, bound.data() + kTailAt,
                               &tailLength, &fieldCount, Fields(bound)),
              65u);
    EXPECT_FALSE(again.OpenedUnbound());
}

// Nothing is written but the second form under this store's own pair, and
// only while the folder names that pair: a folder file replaced or removed
// turns no save to the first form or to another key. Reading goes on.
TEST_F(CardDataCipherTest, WithoutTheStoresSecondPairNamedByTheFolderNothingIsWritten) {
    Image readable = CardImage();
    ASSERT_EQ(Cipher(readable, CardDataCipher::kEncipher), 65u);
    CryptBytes otherPrivate, otherPublic;
    ASSERT_TRUE(MakeX25519KeyPair(&otherPrivate, &otherPublic));
    const std::string file = PathOf("data/") + kCardDataKey2File;
    const std::string own = testsupport::ReadFileBytes(file);
    struct Case {
        const char* what;
        std::string folderFile;  // "" removes it
        bool dropStore;
        CardKey2State state;
        bool reads;
    };
    // Replacing the folder file gives FolderDiffers, and reading still works; dropping the store's
    // pair gives NotHeld or None, and reading fails. In no case is anything written.
    for (const Case& c : {
             Case{"another key in the folder", std::string(otherPublic.begin(), otherPublic.end()),
                  false, CardKey2State::FolderDiffers, true},
             Case{"other bytes in the folder", "not a key", false, CardKey2State::FolderDiffers,
                  true},
             Case{"a store without the folder's key", own, true, CardKey2State::NotHeld, false},
             Case{"neither", "", true, CardKey2State::None, false},
         }) {
        SCOPED_TRACE(c.what);
        if (c.dropStore)
            for (const char* name : {kCardDataKey2PublicValue, kCardDataKey2PrivateValue})
                platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath, name);
        // The folder file is removed every round and rewritten unless the case wants it gone. A
        // dropped store stays dropped for the cases after it, which is why the two dropping cases
        // come last.
        std::filesystem::remove(file);
        if (!c.folderFile.empty()) testsupport::WriteFileBytes(file, c.folderFile);
        ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Ready);
        CardDataCipher cipher(0, CardDataCipher::kEncipher);
        EXPECT_FALSE(cipher.WritesVersion2());
        EXPECT_EQ(cipher.WriteState(), c.state);
        Image image = CardImage();
        const Image before = image;
        EXPECT_EQ(Cipher(image, CardDataCipher::kEncipher), 0u);
        EXPECT_EQ(image, before);
        Image opened = readable;
        EXPECT_EQ(Cipher(opened, CardDataCipher::kDecipher), c.reads ? 65u : 0u);
        // The refusal text names the folder file in every state.
        const std::string text = CardKey2RefusalText(c.state);
        EXPECT_NE(text.find(file), std::string::npos) << text;
        // The dropping cases have no pair in the store to restore, so their round ends here.
        if (c.dropStore) continue;
        // The store's own key put back: writing goes on.
        std::filesystem::remove(file);
        // With the store's own bytes written back, the cipher writes version 2 again.
        testsupport::WriteFileBytes(file, own);
        ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Ready);
        EXPECT_TRUE(CardDataCipher(0, CardDataCipher::kEncipher).WritesVersion2());
    }
}

}  // namespace
