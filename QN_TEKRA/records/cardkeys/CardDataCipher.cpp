/*
 * Enciphers and deciphers the 65 card text bytes of a record image, along with their 74-byte key
 * block and 15-byte tail. CipherCardFields gathers the field slots into one 65-byte buffer, runs
 * CardDataCipher::Transform over it and scatters the result back. Transform always writes the
 * second form through Transform2. When reading, the key block's marker and zero run select
 * Transform2; otherwise the first form is unscrambled with the fixed permutations and pad around
 * FileStep. The key pair comes from CardDataKeys at construction, and Bind must run before
 * enciphering.
 */
#include "QN_TEKRA/records/cardkeys/CardDataCipher.h"

#include <crypto++/misc.h>
#include <crypto++/osrng.h>

#include <cstring>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/CardFileCrypt.h"

namespace tekra {

namespace {

// Builds the inverse so that inverse[permutation[i]] == i; the entries must be 0 to N-1, each
// exactly once. Example with N = 3: {2, 0, 1} sets inverse[2] = 0, inverse[0] = 1 and inverse[1] =
// 2, giving {1, 2, 0}.
template <std::size_t N>
constexpr std::array<std::uint32_t, N> Inverse(const std::array<std::uint32_t, N>& permutation) {
    std::array<std::uint32_t, N> inverse{};
    for (std::uint32_t i = 0; i < N; ++i) inverse[permutation[i]] = i;
    return inverse;
}

// Transform reads only the first 65 entries (i < 65); the full table is what Inverse works on.
constexpr std::array<std::uint32_t, 66> kText = {
    18, 25, 44, 17, 53, 33, 43, 14, 9,  47, 10, 58, 36, 38, 28, 49, 40, 27, 8,  56, 0,  39,
    21, 2,  42, 15, 48, 46, 24, 59, 23, 60, 19, 50, 32, 20, 11, 41, 12, 63, 54, 55, 22, 4,
    35, 45, 57, 3,  34, 26, 30, 31, 64, 6,  61, 37, 62, 7,  29, 1,  52, 13, 51, 16, 5,  65,
};

constexpr std::array<std::uint32_t, 80> kBlock = {
    5,  50, 38, 45, 47, 71, 14, 28, 64, 31, 42, 77, 54, 15, 4,  59, 41, 36, 63, 18,
    20, 49, 51, 3,  21, 23, 7,  66, 60, 35, 33, 78, 8,  2,  29, 27, 9,  65, 43, 12,
    56, 62, 74, 68, 40, 76, 57, 19, 16, 55, 10, 44, 11, 1,  30, 52, 48, 75, 53, 13,
    79, 34, 26, 25, 72, 67, 39, 61, 6,  73, 32, 24, 37, 0,  58, 22, 70, 69, 46, 17,
};

// Bytes wiped when the work buffer goes.
template <std::size_t N>
struct WorkBuffer {
    // Sized at compile time, so the destructor below wipes the whole array.
    std::array<std::uint8_t, N> bytes{};
    // Runs on every return path, including the early returns in Transform and CipherCardFields, so
    // intermediate text never outlives the call.
    ~WorkBuffer() { CryptoPP::SecureWipeBuffer(bytes.data(), bytes.size()); }
    std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
    std::uint8_t* data() { return bytes.data(); }
};

}  // namespace

// The inverses are computed once at static initialisation from the same tables, so a changed table
// keeps its inverse in step.
const std::array<std::uint32_t, 66> kTextPermutation = kText;
const std::array<std::uint32_t, 66> kInverseTextPermutation = Inverse(kText);
const std::array<std::uint32_t, 80> kBlockPermutation = kBlock;
const std::array<std::uint32_t, 80> kInverseBlockPermutation = Inverse(kBlock);
// Transform XORs only the first 65 bytes (i < length) into the unscrambled text.
const std::array<std::uint8_t, 100> kCardPad = {
    0x60, 0x94, 0x59, 0x05, 0xBA, 0xF3, 0x65, 0x07, 0x06, 0xB1, 0x44, 0xF0, 0x41, 0x5B, 0x39,
    0xC1, 0x56, 0x95, 0xCA, 0x20, 0xB4, 0x45, 0xF7, 0x52, 0x13, 0x3B, 0x93, 0xD5, 0x46, 0x8D,
    0x44, 0x33, 0xBA, 0xF1, 0xFF, 0xD6, 0xAB, 0x9A, 0x7F, 0xF0, 0x39, 0x64, 0xDD, 0xFD, 0xEC,
    0xE0, 0x83, 0xE6, 0x0D, 0x33, 0x0E, 0xBE, 0x39, 0x86, 0xB2, 0x9F, 0x2E, 0x04, 0x1E, 0xC9,
    0xA4, 0xE9, 0x47, 0x90, 0x1C, 0x03, 0x6E, 0x2D, 0xAE, 0xE7, 0xC5, 0x10, 0xFC, 0xB5, 0x82,
    0xC5, 0x77, 0x58, 0x14, 0x8D, 0xE9, 0x9A, 0x73, 0x82, 0xF4, 0xDA, 0xEB, 0x89, 0x62, 0x35,
    0x5F, 0x03, 0x24, 0x41, 0xDB, 0xDC, 0xD1, 0xD5, 0x37, 0xF9,
};

// keys_ is null when CardDataKeys holds no ready pair for the current data folder; failed_ then
// makes Transform and FileStep return 0 before they touch keys_, and WriteState report None.
CardDataCipher::CardDataCipher(std::uint8_t keyByte, int direction)
    : keyByte_(keyByte), direction_(direction), keys_(CardDataKeys()) {
    failed_ = keys_ == nullptr;
}

// The copy outlives the caller's span. An empty binding makes enciphering return 0, and makes
// deciphering try only the unbound form.
void CardDataCipher::Bind(std::span<const std::uint8_t> binding) {
    binding_.assign(binding.begin(), binding.end());
}

// Rebuilds the first form's bytes in memory: the marker, the key block in upper-case hex, then the
// 65 text bytes and the tail. It opens them with the installation's RSA private key. Text is
// overwritten only when opening succeeds and yields exactly 65 bytes; the plain copy is wiped
// either way.
std::size_t CardDataCipher::FileStep(std::uint8_t* text, std::size_t length, std::uint8_t* keyBlock,
                                     std::size_t keyBlockLength, std::uint8_t* tail,
                                     std::size_t* tailLength) {
    // The first form is read, never written.
    if (failed_ || direction_ != kDecipher || length != kCardTextLength ||
        keyBlockLength != kCardKeyBlockLength)
        return 0;
    if (*tailLength != kCardTailLength) return 0;
    const std::string header = std::string(kCryptMarker, kCryptMarkerLength) +
                               EncodeHexUpper(keyBlock, kCardKeyBlockLength);
    CryptBytes crypt(header.begin(), header.end());
    crypt.insert(crypt.end(), text, text + length);
    crypt.insert(crypt.end(), tail, tail + *tailLength);
    CryptBytes plain;
    const bool opened =
        OpenCardData(keys_->privateKey, crypt.data(), crypt.size(), &plain) == CryptStatus::Ok &&
        plain.size() == length;
    if (opened) std::memcpy(text, plain.data(), length);
    CryptoPP::SecureWipeBuffer(plain.data(), plain.size());
    return opened ? length : 0;
}

// True only for a non-null block of exactly 74 bytes that starts with the version 2 marker and is
// zero from kCard2ZeroOffset (54) to the end, 20 bytes; anything else is read as the first form.
bool IsCardArea2(const std::uint8_t* keyBlock, std::size_t keyBlockLength) {
    if (keyBlock == nullptr || keyBlockLength != kCardKeyBlockLength ||
        std::memcmp(keyBlock, kCrypt2Marker, kCrypt2MarkerLength) != 0)
        return false;
    for (std::size_t i = kCard2ZeroOffset; i < kCardKeyBlockLength; ++i)
        if (keyBlock[i] != 0) return false;
    return true;
}

// Each covered byte is XORed with from ^ to, so a byte stored as v ^ from becomes v ^ to. Example:
// v = 0x5A, from = 0x01, to = 0x03: stored 0x5B, then 0x5B ^ 0x02 = 0x59 = 0x5A ^ 0x03. For
// version 2 only the tag bytes change, so the marker and zero run still identify the block
// afterwards.
void RekeyCardKeyBlock(std::uint8_t* keyBlock, std::uint8_t from, std::uint8_t to) {
    const bool second = IsCardArea2(keyBlock, kCardKeyBlockLength);
    const std::size_t first = second ? kCard2TagOffset : 0;
    const std::size_t end = second ? kCard2TagOffset + kCrypt2TagLength : kCardKeyBlockLength;
    for (std::size_t i = first; i < end; ++i) keyBlock[i] ^= from ^ to;
}

// The failure flag is tested first because keys_ is null whenever it is set. Usable means the
// second public key matches the data folder's file.
bool CardDataCipher::WritesVersion2() const {
    return !failed_ && keys_->key2State == CardKey2State::Usable &&
           keys_->publicKey2.size() == kX25519KeyLength;
}

CardKey2State CardDataCipher::WriteState() const {
    return failed_ ? CardKey2State::None : keys_->key2State;
}

// Success also needs exactly 65 plain bytes, the length Transform2 copies back into the text.
bool CardDataCipher::Open2(const CryptBytes& crypt, const CryptBytes& context,
                           CryptBytes* plain) const {
    return OpenCardData2(keys_->privateKey2, crypt.data(), crypt.size(), context, plain) ==
               CryptStatus::Ok &&
           plain->size() == kCardTextLength;
}

// Enciphering seals the 65 bytes and lays the form out over the record's fields. Deciphering
// rebuilds the form from those fields and opens it, first under the binding, then with an empty
// context. Every failure returns 0 before text is written.
int CardDataCipher::Transform2(std::uint8_t* text, std::uint8_t* keyBlock, std::uint8_t* tail,
                               std::size_t* tailLength) {
    // The tag is stored XORed with the key byte, as the first form's key
    // block is: an area read under another creation date does not open, and
    // a kept area follows a record's new date without being opened.
    if (direction_ == kEncipher) {
        if (binding_.empty() || !WritesVersion2()) return 0;
        CryptBytes crypt;
        // The sealed form must be exactly header, 65 ciphertext bytes and tag, because the copies
        // below take fixed offsets into it.
        if (SealCardData2(keys_->publicKey2, text, kCardTextLength, binding_, &crypt) !=
                CryptStatus::Ok ||
            crypt.size() != kCrypt2HeaderLength + kCardTextLength + kCrypt2TagLength)
            return 0;
        // Zeroing first leaves the bytes from kCard2ZeroOffset to the end at zero, which
        // IsCardArea2 needs to recognise the block as version 2.
        std::memset(keyBlock, 0, kCardKeyBlockLength);
        std::memcpy(keyBlock, crypt.data(), kCrypt2HeaderLength);
        std::memcpy(keyBlock + kCard2TagOffset,
                    crypt.data() + kCrypt2HeaderLength + kCardTextLength, kCrypt2TagLength);
        for (std::size_t i = 0; i < kCrypt2TagLength; ++i)
            keyBlock[kCard2TagOffset + i] ^= keyByte_;
        // The ciphertext lies between header and tag in the sealed form, and replaces the text in
        // place.
        std::memcpy(text, crypt.data() + kCrypt2HeaderLength, kCardTextLength);
        // Not read back: random, so that no stored area holds a fixed run.
        CryptoPP::AutoSeededRandomPool().GenerateBlock(tail, kCardTailLength);
        *tailLength = kCardTailLength;
        return 1;
    }
    // Without the second private key (PrepareSecond leaves it empty when the store holds none),
    // nothing is tried.
    if (*tailLength != kCardTailLength || keys_->privateKey2.empty()) return 0;
    // Reassembles header, ciphertext and tag, with the key byte XORed back out of the tag; under a
    // wrong key byte the tag does not verify and the open fails.
    CryptBytes crypt(keyBlock, keyBlock + kCrypt2HeaderLength);
    crypt.insert(crypt.end(), text, text + kCardTextLength);
    for (std::size_t i = 0; i < kCrypt2TagLength; ++i)
        crypt.push_back(keyBlock[kCard2TagOffset + i] ^ keyByte_);
    CryptBytes plain;
    // The bound open is tried first. The unbound fallback below also runs when no binding was
    // given, and only it sets openedUnbound_.
    bool opened = !binding_.empty() && Open2(crypt, binding_, &plain);
    // An area from before areas were bound: read where it lies.
    if (!opened && Open2(crypt, CryptBytes(), &plain)) opened = openedUnbound_ = true;
    if (opened) std::memcpy(text, plain.data(), kCardTextLength);
    CryptoPP::SecureWipeBuffer(plain.data(), plain.size());
    return opened ? 1 : 0;
}

int CardDataCipher::Transform(std::uint8_t* text, std::size_t length, std::uint8_t* keyBlock,
                              std::size_t keyBlockLength, std::uint8_t* tail,
                              std::size_t* tailLength) {
    if (failed_ || text == nullptr || keyBlock == nullptr || tail == nullptr ||
        tailLength == nullptr || length != kCardTextLength || keyBlockLength != kCardKeyBlockLength)
        return 0;
    // Cleared on each call, so OpenedUnbound reports only the latest Transform.
    openedUnbound_ = false;
    // Every area written is of the second form; the first is only read.
    if (direction_ == kEncipher || IsCardArea2(keyBlock, keyBlockLength))
        return Transform2(text, keyBlock, tail, tailLength);
    // Holds the 80-byte unscrambled block; wiped on each return after it.
    WorkBuffer<kCardBlockLength> block;
    if (*tailLength != kCardTailLength) return 0;
    std::uint8_t wrapped[kCardKeyBlockLength];
    // XORs the key byte out of a local copy, so the caller's key block stays as stored.
    for (std::size_t i = 0; i < kCardKeyBlockLength; ++i) wrapped[i] = keyBlock[i] ^ keyByte_;
    // Undoes the block permutation: stored byte i (text first, then tail) goes back to
    // block[kBlockPermutation[i]].
    for (std::size_t i = 0; i < kCardBlockLength; ++i)
        block[kBlockPermutation[i]] = i < length ? text[i] : tail[i - length];
    // Block bytes 65 to 79 are the unscrambled tail, which FileStep takes separately from the 65
    // text bytes.
    std::uint8_t cipherTail[kCardTailLength];
    std::memcpy(cipherTail, block.data() + length, kCardTailLength);
    std::size_t cipherTailLength = kCardTailLength;
    // FileStep deciphers block[0..64] in place; on failure the caller's text has not been written.
    if (FileStep(block.data(), length, wrapped, kCardKeyBlockLength, cipherTail,
                 &cipherTailLength) != length)
        return 0;
    // Removes the pad and undoes the text permutation in one pass: text[kTextPermutation[i]] =
    // block[i] ^ kCardPad[i].
    for (std::size_t i = 0; i < length; ++i) text[kTextPermutation[i]] = block[i] ^ kCardPad[i];
    return 1;
}

std::size_t CipherCardFields(CardDataCipher& cipher, std::uint8_t* keyBlock,
                             std::size_t keyBlockLength, std::uint8_t* tail,
                             std::size_t* tailLength, int* fieldCount,
                             std::span<const CardFieldSlot> fields) {
    // Room for at most 8 fields; more returns 0 before any slot is read.
    std::array<DatFieldStruc, 8> gathered{};
    if (fields.size() > gathered.size()) return 0;
    WorkBuffer<kCardTextLength> text;
    std::size_t total = 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const CardFieldSlot& field = fields[f];
        // A null slot or zero width is refused; a width of 0 would make width - 1 wrap to the
        // largest size_t.
        if (field.slot == nullptr || field.width == 0) return 0;
        // Example: widths 16, 16, 23, 5 and 10 give 15 + 15 + 22 + 4 + 9 = 65 bytes, exactly one
        // text.
        const std::size_t count = field.width - 1;
        // Every field is enciphered or none: a field beyond the 65 bytes
        // would stay in clear.
        if (count > kCardTextLength - total) return 0;
        DatFieldStruc& entry = gathered[f];
        entry.slot = field.slot;
        entry.count = count;
        std::memcpy(entry.text.data(), field.slot, count);
        entry.text[count] = 0;
        std::memcpy(text.data() + total, field.slot, count);
        total += count;
    }
    // Set once every field has passed the checks, even when the total falls short or the cipher
    // fails.
    if (fieldCount != nullptr) *fieldCount = static_cast<int>(fields.size());
    std::size_t scattered = 0;
    // Below 65 bytes the cipher never runs and 0 is returned. After Transform returns 1, slots are
    // refilled in gathering order, and each is NUL-terminated at width - 1.
    if (total == kCardTextLength &&
        cipher.Transform(text.data(), total, keyBlock, keyBlockLength, tail, tailLength) == 1) {
        for (std::size_t f = 0; f < fields.size(); ++f) {
            std::memcpy(gathered[f].slot, text.data() + scattered, gathered[f].count);
            gathered[f].slot[gathered[f].count] = 0;
            scattered += gathered[f].count;
        }
    }
    // The per-field copies are wiped before returning, whether or not the cipher ran.
    for (DatFieldStruc& entry : gathered)
        CryptoPP::SecureWipeBuffer(entry.text.data(), entry.text.size());
    return scattered;
}

}  // namespace tekra
