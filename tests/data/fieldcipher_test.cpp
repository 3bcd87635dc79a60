/*
 * Tests FieldCipher, a reversible byte transform keyed by a 14-byte key setting: built with 0 it
 * enciphers a buffer in place, and built with 1 or 7 it reverses that. Transforms also move the
 * state behind NextRandom, so tests that need untouched state or an unread key setting check it in
 * a death-test child process. Each test reads and writes its own registry store.
 */
#include "QN_TEKRA/data/FieldCipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/registry.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;

// Each test reads the key setting from a registry store of its own.
class FieldCipherTest : public testsupport::RegistryTempDirTest {};

// Copies text into a field of the given length, padding with blanks and cutting anything longer.
std::vector<std::uint8_t> Field(const std::string& text, std::size_t length) {
    std::vector<std::uint8_t> field(length, ' ');
    for (std::size_t i = 0; i < text.size() && i < length; ++i)
        field[i] = static_cast<std::uint8_t>(text[i]);
    return field;
}

// At each length, enciphering must change the bytes, give the same result from a second separate
// transform, return the length, and be undone by FieldCipher(1).
TEST_F(FieldCipherTest, RoundTripsAtTheFieldLengthsInUse) {
    for (std::size_t length : {5u, 16u, 40u, 49u}) {
        auto plain = Field("Secret#42", length);
        auto field = plain;
        EXPECT_EQ(FieldCipher(0).TransformBuffer(field.data(), field.size()), length);
        EXPECT_NE(field, plain) << length;
        auto again = plain;
        FieldCipher(0).TransformBuffer(again.data(), again.size());
        EXPECT_EQ(again, field) << "enciphering is repeatable at " << length;
        EXPECT_EQ(FieldCipher(1).TransformBuffer(field.data(), field.size()), length);
        EXPECT_EQ(field, plain) << length;
    }
}

// Covers all 256 byte values three times over at offsets of zero, small, either side of 65536 and
// large. As the zero-key-byte test shows, the length argument is one less than the key bytes
// walked, so 14 walks all 15 bytes here, the final 0 included.
TEST_F(FieldCipherTest, EveryByteValueRoundTripsAtEveryPositionAndOffset) {
    std::uint8_t key[15] = {200, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255, 0};
    for (std::uint32_t offset : {0u, 7u, 65535u, 65536u, 0x12345678u}) {
        std::vector<std::uint8_t> plain(256 * 3);
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i);
        auto field = plain;
        FieldCipher(0).TransformWithKey(field.data(), field.size(), key, 14, offset);
        FieldCipher(7).TransformWithKey(field.data(), field.size(), key, 14, offset);
        EXPECT_EQ(field, plain) << offset;
    }
}

// A zero length or a null buffer transforms nothing and returns 0.
TEST_F(FieldCipherTest, EmptyFieldsAndMissingBuffers) {
    std::uint8_t byte = 'x';
    EXPECT_EQ(FieldCipher().TransformBuffer(&byte, 0), 0u);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(FieldCipher().TransformBuffer(static_cast<std::uint8_t*>(nullptr), 5), 0u);
}

// The default transform is set against a 14-byte walk of the same key (length argument 13): the
// first 14 output bytes agree and the 15th differs, showing the default walk takes a fifteenth,
// zero byte.
TEST_F(FieldCipherTest, TheZeroKeyByteIsPartOfTheWalk) {
    const FieldCipherKey& key = DefaultFieldCipherKey();
    std::uint8_t with[16];
    std::uint8_t without[16];
    std::uint8_t walk15[15];
    for (std::size_t i = 0; i < 14; ++i) walk15[i] = key[i];
    walk15[14] = 0;
    std::fill(std::begin(with), std::end(with), ' ');
    std::fill(std::begin(without), std::end(without), ' ');
    FieldCipher().TransformBuffer(with, 16);
    FieldCipher().TransformWithKey(without, 16, walk15, 13, 0);  // 14 key bytes only
    EXPECT_EQ(std::string(with, with + 14), std::string(without, without + 14));
    EXPECT_NE(with[14], without[14]);
}

// Pins the default key and the algorithm: stored settings depend on both.
TEST_F(FieldCipherTest, GoldenFortyNineByteField) {
    auto field = Field("Password1", 49);
    FieldCipher().TransformBuffer(field.data(), field.size());
    static const std::uint8_t kGolden[49] = {
        0x54, 0x65, 0x52, 0x69, 0x09, 0xD3, 0x21, 0x39, 0x5A, 0x06, 0x7B, 0x16, 0xF3,
        0xCA, 0x52, 0xB1, 0xEA, 0x42, 0xDF, 0x87, 0x7E, 0x29, 0xC1, 0x68, 0x1B, 0x84,
        0x0C, 0x9B, 0x88, 0x24, 0x42, 0x18, 0x10, 0x32, 0x1C, 0x04, 0x97, 0xF5, 0x11,
        0xC1, 0x48, 0xF2, 0x97, 0xB8, 0xFE, 0x9A, 0x5E, 0x5A, 0x91};
    EXPECT_EQ(field, std::vector<std::uint8_t>(kGolden, kGolden + 49));
}

// A fresh store yields the built-in key; flipping bits of its first byte changes the output, and
// the default is restored before the check so later tests in this process see it.
TEST_F(FieldCipherTest, KeyIsASettingWithTheBuiltInDefault) {
    EXPECT_EQ(CurrentFieldCipherKey(), DefaultFieldCipherKey());
    auto plain = Field("abc", 16);
    auto byDefault = plain;
    FieldCipher().TransformBuffer(byDefault.data(), byDefault.size());
    FieldCipherKey other = DefaultFieldCipherKey();
    other[0] ^= 0x55;
    SetFieldCipherKey(other);
    auto byOther = plain;
    FieldCipher().TransformBuffer(byOther.data(), byOther.size());
    SetFieldCipherKey(DefaultFieldCipherKey());
    EXPECT_NE(byOther, byDefault);
}

TEST_F(FieldCipherTest, NextRandomGivesTwentyOneRightAfterLoad) {
    // The threadsafe style re-runs the test binary for the child, so its state is that of a
    // freshly loaded program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so that no earlier test has moved the shared state.
    EXPECT_EXIT(std::exit(NextRandom() == 21 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Transforming the same byte again puts the generator back where it was, so the two values that
// follow repeat.
TEST_F(FieldCipherTest, NextRandomContinuesFromTheLastTransformedByte) {
    std::uint8_t byte = 'a';
    FieldCipher().TransformBuffer(&byte, 1);
    // The state after one byte is x3 of position 0; two more steps of the
    // generator follow from it.
    std::uint16_t first = NextRandom();
    std::uint16_t second = NextRandom();
    FieldCipher().TransformBuffer(&byte, 1);
    EXPECT_EQ(NextRandom(), first);
    EXPECT_EQ(NextRandom(), second);
}

// The child process reads a stored 14-byte key on first use and sees its last byte of 14; a
// 13-byte value is not taken and the default key applies instead.
TEST_F(FieldCipherTest, KeySettingIsReadOnFirstUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* key = "Software\\Calvora\\TEKRA";
    const unsigned char bytes[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    ASSERT_EQ(platform::RegCreateKey(platform::HKEY_CURRENT_USER, key), platform::RegStatus::Ok);
    ASSERT_EQ(platform::RegSetValue(platform::HKEY_CURRENT_USER, key, "FieldCipherKey",
                                    platform::REG_BINARY, bytes, sizeof bytes),
              platform::RegStatus::Ok);
    // A fresh process, so that the key has not been read yet.
    EXPECT_EXIT(std::exit(CurrentFieldCipherKey()[13] == 14 ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
    ASSERT_EQ(platform::RegSetValue(platform::HKEY_CURRENT_USER, key, "FieldCipherKey",
                                    platform::REG_BINARY, bytes, 13),
              platform::RegStatus::Ok);
    EXPECT_EXIT(std::exit(CurrentFieldCipherKey() == DefaultFieldCipherKey() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
