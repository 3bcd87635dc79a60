#pragma once
// The card-field cipher: the five card fields of a stored card transaction
// (first name, last name, card number, expiry, postal code: 15 + 15 + 22 + 4
// + 9 = 65 text bytes) enciphered inside the record image, keyed by the low
// byte of the record's date of creation.
//
// Encipher (n = 65 text bytes; decipher is the exact reverse):
//
// | step | what                                                              |
// |------|-------------------------------------------------------------------|
// | 1    | text permutation: work[i] = text[kTextPermutation[i]], i < 65     |
// | 2    | work[i] ^= kCardPad[i]                                            |
// | 3    | "CRYPT" form of the 65 bytes in memory (CardFileCrypt.h): the     |
// |      | 74-byte wrapped key goes to the key block, the 80-byte body to    |
// |      | 65 text bytes and a 15-byte tail                                  |
// | 4    | block = text (65) + tail (15)                                     |
// | 5    | block permutation: out[i] = block[kBlockPermutation[i]], i < 80   |
// | 6    | key block bytes ^= key byte                                       |
// | 7    | text = out[0..64], tail = out[65..79]                             |
//
// Stored form in a card transaction image: the five card slots hold the
// first 65 bytes of the permuted block (each slot its width - 1 bytes, then
// NUL); the tail (15 bytes), the tail length (15) and the 74-byte key block
// have fields of their own.
//
// Version 2, the only form written, in the same fields (the record layouts
// do not change); version 1 is still read, never written:
//
// | field       | bytes | content                                             |
// |-------------|-------|-----------------------------------------------------|
// | card slots  | 65    | ChaCha20-Poly1305 ciphertext of the 65 text bytes   |
// |             |       | (the version 2 form of CardFileCrypt.h, bytes 38 to |
// |             |       | 102), each slot's width - 1 bytes, then NUL         |
// | tail        | 15    | random bytes, not read                              |
// | tail length | 1     | 15, as in version 1                                 |
// | key block   | 74    | 0-5: "CRYPT2"; 6-37: the one-time X25519 public key;|
// |             |       | 38-53: the Poly1305 tag XOR the key byte (each      |
// |             |       | byte); 54-73: zero                                  |
//
// The area is bound to its record: the caller's binding (the record's file,
// linked id and account, CardTransactionRec.h) is authenticated with bytes
// 0-37 of the form, so an area moved to another record, another file or
// another account does not open. Areas written before the binding (an empty
// context) still open where they lie (`OpenedUnbound`), and the record's
// next write binds them; until then such an area, moved, still opens, as
// areas of version 1 do (their form has no room for a binding).
//
// As with the first form's key block, the key byte is folded into the
// stored tag: an area read under another creation date does not open, and a
// kept area that cannot be opened still follows its record to a new date
// (`RekeyCardKeyBlock`). The key block of version 1 is random bytes: the
// marker and the 20 zero bytes (208 bits) tell them apart.
//
// The tables are fixed for the life of the stored data; they scramble the
// format and hold no secret. The RSA pair is the installation's
// (CardDataKeys.h). Nothing is written to any file on the way.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"

namespace tekra {

constexpr std::size_t kCardTextLength = 65;
constexpr std::size_t kCardTailLength = 15;
constexpr std::size_t kCardBlockLength = kCardTextLength + kCardTailLength;  // 80
constexpr std::size_t kCardKeyBlockLength = 74;
constexpr std::size_t kCard2KeyOffset = 6;
constexpr std::size_t kCard2TagOffset = 38;
constexpr std::size_t kCard2ZeroOffset = 54;

// True when the key block is of version 2.
bool IsCardArea2(const std::uint8_t* keyBlock, std::size_t keyBlockLength);
// Moves a stored key block (74 bytes) from the key byte `from` to `to`
// without opening it: the whole block of version 1, the tag of version 2.
void RekeyCardKeyBlock(std::uint8_t* keyBlock, std::uint8_t from, std::uint8_t to);

// Text permutation (66 entries, 65 used), block permutation (80) and XOR
// pad (100 bytes, 65 used); the inverses are derived from them.
extern const std::array<std::uint32_t, 66> kTextPermutation;
extern const std::array<std::uint32_t, 66> kInverseTextPermutation;
extern const std::array<std::uint32_t, 80> kBlockPermutation;
extern const std::array<std::uint32_t, 80> kInverseBlockPermutation;
extern const std::array<std::uint8_t, 100> kCardPad;

class CardDataCipher {
  public:
    static constexpr int kEncipher = 0;
    static constexpr int kDecipher = 1;

    // Takes the installation's key pair for the current data folder. The
    // failure flag is set when there is none that fits (the key start-up
    // step then wrote its log line); `Transform` then gives 0.
    CardDataCipher(std::uint8_t keyByte, int direction);

    // The record the area belongs to (bytes the caller makes of it; copied).
    // Enciphering needs one; deciphering checks it.
    void Bind(std::span<const std::uint8_t> binding);

    // Enciphers or deciphers `length` (65) bytes of `text` in place. The key
    // block (74 bytes) and the tail (`*tailLength` bytes, room for 15) are
    // written when enciphering and read when deciphering; the tail length is
    // set to 15 when enciphering and must be 15 when deciphering. 1 on
    // success; 0 (nothing changed) on any failure: another length, the
    // failure flag, enciphering without a binding or without a usable
    // second pair (`WriteState`), a damaged key block or ciphertext, an area
    // bound to another record.
    int Transform(std::uint8_t* text, std::size_t length, std::uint8_t* keyBlock,
                  std::size_t keyBlockLength, std::uint8_t* tail, std::size_t* tailLength);

    // The first form's hybrid step of `Transform` on the scrambled text, in
    // memory: deciphering only. The number of text bytes produced (65), or 0
    // on failure (always when enciphering).
    std::size_t FileStep(std::uint8_t* text, std::size_t length, std::uint8_t* keyBlock,
                         std::size_t keyBlockLength, std::uint8_t* tail, std::size_t* tailLength);

    int Direction() const { return direction_; }
    std::uint8_t KeyByte() const { return keyByte_; }
    // The failure flag: clear when the key pair is usable.
    bool Failed() const { return failed_; }
    // True when enciphering can run: the second pair is usable for writing.
    bool WritesVersion2() const;
    // Why enciphering cannot run when the failure flag is clear.
    CardKey2State WriteState() const;
    // True after a decipher that opened a version 2 area written without a
    // binding (before areas were bound).
    bool OpenedUnbound() const { return openedUnbound_; }

  private:
    // `Transform` in version 2.
    int Transform2(std::uint8_t* text, std::uint8_t* keyBlock, std::uint8_t* tail,
                   std::size_t* tailLength);
    bool Open2(const std::vector<std::uint8_t>& crypt, const std::vector<std::uint8_t>& context,
               std::vector<std::uint8_t>* plain) const;

    std::uint8_t keyByte_;
    int direction_;
    bool failed_ = false;
    bool openedUnbound_ = false;
    std::vector<std::uint8_t> binding_;
    std::shared_ptr<const CardDataKeyPair> keys_;
};

// One card field of a record image: the slot's address and its width (text
// bytes + NUL).
struct CardFieldSlot {
    unsigned char* slot;
    std::size_t width;
};

// One gathered field: where it goes back, how many text bytes it gave, and a
// copy of them with a NUL.
struct DatFieldStruc {
    unsigned char* slot = nullptr;
    std::size_t count = 0;
    std::array<unsigned char, kCardTextLength + 1> text{};
};

// Gathers width - 1 bytes of each field in the order given, runs the cipher
// over the 65 bytes and scatters the result back, each slot ending in NUL.
// `*fieldCount` becomes the number of fields gathered; `*tailLength` is an
// output when enciphering and an input when deciphering. Returns the number
// of bytes scattered back (65); 0 and the image unchanged when the fields do
// not total exactly 65 bytes (no field is ever left in clear) or the cipher
// fails.
std::size_t CipherCardFields(CardDataCipher& cipher, std::uint8_t* keyBlock,
                             std::size_t keyBlockLength, std::uint8_t* tail,
                             std::size_t* tailLength, int* fieldCount,
                             std::span<const CardFieldSlot> fields);

}  // namespace tekra
