#pragma once
// The keyed byte cipher of short secret fields in the settings files
// (passwords, user ids, account numbers), and the shared pseudo-random
// generator that it leaves its state in.
//
// A field is transformed in place and keeps its length; any byte value may
// result (0, LF and CR included), so callers store exactly the field length.
// The key is 14 bytes followed by one zero byte, and the key walk covers all
// 15: stored fields depend on the zero byte. Data enciphered under one key
// reads back only under the same 14 bytes.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tekra {

using FieldCipherKey = std::array<std::uint8_t, 14>;

// The key in use. On first use it is read from the setting: the REG_BINARY
// value "FieldCipherKey" (exactly 14 bytes) of HKEY_CURRENT_USER
// "Software\Calvora\TEKRA"; without a usable value it is the built-in
// default, the key every existing installation enciphered with.
// SetFieldCipherKey replaces it for the rest of the process.
constexpr const char kFieldCipherKeyPath[] = "Software\\Calvora\\TEKRA";
constexpr const char kFieldCipherKeyValue[] = "FieldCipherKey";
const FieldCipherKey& CurrentFieldCipherKey();
const FieldCipherKey& DefaultFieldCipherKey();
void SetFieldCipherKey(const FieldCipherKey& key);

class FieldCipher {
  public:
    // Direction: 0 enciphers, non-zero deciphers.
    explicit FieldCipher(std::uint32_t decipher = 0) : decipher_(decipher) {}
    void SetDecipher(std::uint32_t decipher) { decipher_ = decipher; }

    // Transforms `length` bytes of `buffer` with the current key and stream
    // offset 0; returns `length` (0 for a null buffer).
    std::size_t TransformBuffer(std::uint8_t* buffer, std::size_t length) const;
    std::size_t TransformBuffer(char* buffer, std::size_t length) const {
        return TransformBuffer(reinterpret_cast<std::uint8_t*>(buffer), length);
    }

    // Transforms with `key`, whose bytes 0..lastKeyIndex are walked in turn,
    // at `streamOffset`; returns `length` (0 for a null buffer or key).
    std::size_t TransformWithKey(std::uint8_t* buffer, std::size_t length, const std::uint8_t* key,
                                 std::size_t lastKeyIndex, std::uint32_t streamOffset) const;

  private:
    std::uint32_t decipher_;
};

// Steps the shared generator (state * 214021 + 1437949) and returns bits
// 16-31 of the new state; 21 on the first call after load.
std::uint16_t NextRandom();

}  // namespace tekra
