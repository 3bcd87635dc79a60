#include "QN_TEKRA/data/FieldCipher.h"

#include <algorithm>
#include <vector>

#include "platform/os/registry.h"

namespace tekra {

// One step of a byte at position i with key byte K and stream offset s (all
// sums and products 32-bit with wrap-around, "bits a-b" taken after a shift):
//
//   s    = offset when <= 65535, else (offset >> 16) ^ i ^ offset
//   r0   = bits 16-31 of ((K + i) * A + C)            A = 214021, C = 1437949
//   x1   = (r0 + K + s + i) * A + C
//   sel  = (((bits 16-23 of x1) + s + i) mod 256 ^ K) mod 13
//   x2   = x1 * A + C,  x3 = x2 * A + C               shared state := x3
//   m    = ((bits 16-23 of x2) + i + K + s) mod 256 ^ (bits 16-23 of x3)
//
//   sel    encipher                    decipher
//   0      (~c ^ m) + 1                ~((c - 1) ^ m)
//   1-7    rol(c, sel) ^ m             ror(c ^ m, sel)
//   8      rol(~c, 3) ^ m              ~ror(c ^ m, 3)
//   9      rol(~(c ^ m), 3)            ~ror(c, 3) ^ m
//   10     ~(ror(c, 2) ^ m)            rol(~c ^ m, 2)
//   11     c ^ m                       c ^ m
//   12     rol(c ^ 0xEE, 4) ^ m        rol(c ^ m ^ 0xEE, 4)
//
// The key position steps after every byte and returns to 0 after the last
// key index. Mask and selector depend only on key, position and offset.

namespace {

constexpr std::uint32_t kMultiplier = 214021;
constexpr std::uint32_t kIncrement = 1437949;

constexpr FieldCipherKey kDefaultKey = {0x4B, 0x17, 0x6E, 0x23, 0x58, 0x0D, 0x71,
                                        0x3A, 0x62, 0x29, 0x45, 0x1C, 0x7F, 0x36};

FieldCipherKey g_key = kDefaultKey;
bool g_keyRead = false;
std::uint32_t g_state = 0;

std::uint32_t Step(std::uint32_t x) {
    return x * kMultiplier + kIncrement;
}

std::uint8_t Rol(std::uint8_t c, unsigned n) {
    n &= 7;
    return static_cast<std::uint8_t>((c << n) | (c >> ((8 - n) & 7)));
}

std::uint8_t Ror(std::uint8_t c, unsigned n) {
    n &= 7;
    return static_cast<std::uint8_t>((c >> n) | (c << ((8 - n) & 7)));
}

std::uint8_t Not(std::uint8_t c) {
    return static_cast<std::uint8_t>(~c);
}

std::uint8_t Encipher(std::uint8_t c, unsigned selector, std::uint8_t m) {
    switch (selector) {
        case 0:
            return static_cast<std::uint8_t>((Not(c) ^ m) + 1);
        case 8:
            return Rol(Not(c), 3) ^ m;
        case 9:
            return Rol(Not(c ^ m), 3);
        case 10:
            return Not(Ror(c, 2) ^ m);
        case 11:
            return c ^ m;
        case 12:
            return Rol(c ^ 0xEE, 4) ^ m;
        default:
            return Rol(c, selector) ^ m;
    }
}

std::uint8_t Decipher(std::uint8_t c, unsigned selector, std::uint8_t m) {
    switch (selector) {
        case 0:
            return Not(static_cast<std::uint8_t>(c - 1) ^ m);
        case 8:
            return Not(Ror(c ^ m, 3));
        case 9:
            return Not(Ror(c, 3)) ^ m;
        case 10:
            return Rol(Not(c) ^ m, 2);
        case 11:
            return c ^ m;
        case 12:
            return Rol(c ^ m ^ 0xEE, 4);
        default:
            return Ror(c ^ m, selector);
    }
}

}  // namespace

const FieldCipherKey& CurrentFieldCipherKey() {
    if (!g_keyRead) {
        g_keyRead = true;
        std::uint32_t type = 0;
        std::vector<unsigned char> data;
        platform::RegStatus status = platform::RegQueryValue(
            platform::HKEY_CURRENT_USER, kFieldCipherKeyPath, kFieldCipherKeyValue, &type, &data);
        if (status == platform::RegStatus::Ok && type == platform::REG_BINARY &&
            data.size() == g_key.size())
            std::copy(data.begin(), data.end(), g_key.begin());
    }
    return g_key;
}

const FieldCipherKey& DefaultFieldCipherKey() {
    return kDefaultKey;
}

void SetFieldCipherKey(const FieldCipherKey& key) {
    g_key = key;
    g_keyRead = true;
}

std::size_t FieldCipher::TransformBuffer(std::uint8_t* buffer, std::size_t length) const {
    const FieldCipherKey& current = CurrentFieldCipherKey();
    std::array<std::uint8_t, 15> key{};
    std::copy(current.begin(), current.end(), key.begin());
    return TransformWithKey(buffer, length, key.data(), 14, 0);
}

std::size_t FieldCipher::TransformWithKey(std::uint8_t* buffer, std::size_t length,
                                          const std::uint8_t* key, std::size_t lastKeyIndex,
                                          std::uint32_t offset) const {
    if (!buffer || !key) return 0;
    std::size_t j = 0;
    for (std::size_t pos = 0; pos < length; ++pos) {
        auto i = static_cast<std::uint32_t>(pos);
        std::uint32_t k = key[j];
        std::uint32_t s = offset <= 65535 ? offset : (offset >> 16) ^ i ^ offset;
        std::uint32_t r0 = Step(k + i) >> 16;
        std::uint32_t x1 = Step(r0 + k + s + i);
        unsigned selector = (((((x1 >> 16) & 0xFF) + s + i) & 0xFF) ^ k) % 13;
        std::uint32_t x2 = Step(x1);
        std::uint32_t x3 = Step(x2);
        g_state = x3;
        auto m = static_cast<std::uint8_t>(((((x2 >> 16) & 0xFF) + i + k + s) & 0xFF) ^
                                           ((x3 >> 16) & 0xFF));
        buffer[pos] =
            decipher_ ? Decipher(buffer[pos], selector, m) : Encipher(buffer[pos], selector, m);
        j = j == lastKeyIndex ? 0 : j + 1;
    }
    return length;
}

std::uint16_t NextRandom() {
    g_state = Step(g_state);
    return static_cast<std::uint16_t>(g_state >> 16);
}

}  // namespace tekra
