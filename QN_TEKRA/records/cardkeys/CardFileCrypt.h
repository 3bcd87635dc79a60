#pragma once
// Hybrid encryption of card data: a fresh 32-byte session key enciphers the
// data with AES-256-CBC (PKCS #7 padding, fixed IV), and the session key is
// wrapped with RSAES-OAEP-SHA-1 under the installation's public key.
//
// Encrypted form ("CRYPT" file), byte for byte, nothing else in it:
//
// | offset | length | content                                                  |
// |--------|--------|----------------------------------------------------------|
// | 0      | 5      | "CRYPT", no terminator (not compared when reading)       |
// | 5      | 148    | the 74-byte OAEP ciphertext of the session key as        |
// |        |        | upper-case hex digits, high digit first, no separators   |
// | 153    | n      | AES-256-CBC ciphertext of the whole input, PKCS #7       |
// |        |        | padded: n = (input length / 16 + 1) * 16                 |
//
// IV: the first 16 characters of "k4m2p8r1t6v3x9z0b5d7f2h4j8n1q3s6", for
// every file and both directions (harmless, since every session key is new).
// All 32 session-key bytes are the AES key and all 32 are wrapped, zero
// bytes included. The RSA modulus must be exactly 74 bytes (585-592 bits):
// it fixes the 148 digits. Keys are DER: the public key an X.509
// SubjectPublicKeyInfo, the private key a PKCS #8 PrivateKeyInfo.
//
// Version 2 (every new write of the card-field cipher): the sender makes a
// fresh X25519 key pair, agrees a secret with the installation's X25519
// public key, derives the key and nonce from it with HKDF-SHA-256 and seals
// the data with ChaCha20-Poly1305 (RFC 8439), which also detects any change.
//
// | offset | length | content                                                  |
// |--------|--------|----------------------------------------------------------|
// | 0      | 6      | "CRYPT2"                                                 |
// | 6      | 32     | the sender's one-time X25519 public key                  |
// | 38     | n      | ChaCha20-Poly1305 ciphertext of the n input bytes        |
// | 38 + n | 16     | its Poly1305 tag                                         |
//
// | value          | computed as                                                     |
// |----------------|-----------------------------------------------------------------|
// | shared secret  | X25519(one-time private key, installation's public key); an     |
// |                | all-zero result (a low-order key) is refused                    |
// | key, nonce     | HKDF-SHA-256(secret, salt = one-time public key + installation's|
// |                | public key, info = "TEKRA card data 2"): 32 + 12 bytes          |
// | associated data| bytes 0-37 and the caller's context (the card area's record)    |
//
// A version 1 form never starts with "CRYPT2" where it matters: the card
// area tells the two apart by its own marker (CardDataCipher.h).
//
// No function here throws: every failure of the crypto library becomes a
// result of 0 (or a status other than `CryptStatus::Ok`).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tekra {

using CryptBytes = std::vector<std::uint8_t>;

constexpr const char kCryptMarker[] = "CRYPT";
constexpr std::size_t kCryptMarkerLength = 5;
constexpr std::size_t kWrappedKeyLength = 74;
constexpr std::size_t kWrappedKeyHexLength = 2 * kWrappedKeyLength;
constexpr std::size_t kCryptHeaderLength = kCryptMarkerLength + kWrappedKeyHexLength;  // 153
constexpr std::size_t kSessionKeyLength = 32;
constexpr std::size_t kCryptBlockLength = 16;
constexpr const char kCryptIvText[] = "k4m2p8r1t6v3x9z0b5d7f2h4j8n1q3s6";

// Message box texts and captions (system-modal, OK, no owner). An open
// failure reads "Error#:<errno> Dos Error#:<errno> Cannot open crypt
// filename: <path>".
constexpr const char kCryptCaption[] = "HXCRYPTDLL";
constexpr const char kKeyTooSmallText[] = "Message too long for this key.";
constexpr const char kEncryptOutputCaption[] = "HXCRYPTDLL - ENCRYPT ERROR 1";
constexpr const char kEncryptTempCaption[] = "HXCRYPTDLL- ENCRYPT ERROR 2";
constexpr const char kDecryptInputCaption[] = "HXCRYPTDLL- DECRYPT ERROR 1";
constexpr const char kDecryptTempCaption[] = "HXCRYPTDLL-DECRYPT ERROR 2";

enum class CryptStatus {
    Ok,
    KeyTooSmall,  // OAEP-SHA-1 under the key holds fewer than 32 bytes (box shown)
    BadKey,       // the key does not decode, or its modulus is not 74 bytes
    BadData,      // short or damaged input: wrap, body or padding
};

// Encrypts `length` bytes in memory into the "CRYPT" form (`*crypt` is
// replaced). The public key is DER.
CryptStatus SealCardData(const CryptBytes& publicKey, const std::uint8_t* data, std::size_t length,
                         CryptBytes* crypt);
// Decrypts the "CRYPT" form in memory into `*plain`. The private key is DER.
// BadData unless the unwrapped key has exactly 32 bytes and the body
// decrypts and unpads.
CryptStatus OpenCardData(const CryptBytes& privateKey, const std::uint8_t* crypt,
                         std::size_t length, CryptBytes* plain);

constexpr const char kCrypt2Marker[] = "CRYPT2";
constexpr std::size_t kCrypt2MarkerLength = 6;
constexpr std::size_t kX25519KeyLength = 32;
constexpr std::size_t kCrypt2TagLength = 16;
constexpr std::size_t kCrypt2HeaderLength = kCrypt2MarkerLength + kX25519KeyLength;  // 38
constexpr const char kCrypt2Info[] = "TEKRA card data 2";

// A new X25519 key pair (32 bytes each); false when the library fails.
bool MakeX25519KeyPair(CryptBytes* privateKey, CryptBytes* publicKey);
// The public key of an X25519 private key; false for a key of another size.
bool X25519PublicOf(const CryptBytes& privateKey, CryptBytes* publicKey);

// Seals `length` bytes into the version 2 form (`*crypt` replaced) for the
// installation's X25519 public key, `context` bound as associated data.
CryptStatus SealCardData2(const CryptBytes& publicKey, const std::uint8_t* data, std::size_t length,
                          const CryptBytes& context, CryptBytes* crypt);
// Opens the version 2 form with the installation's X25519 private key: BadKey
// for a key of another size, BadData for anything changed, another key or
// another context (nothing written to `*plain` then).
CryptStatus OpenCardData2(const CryptBytes& privateKey, const std::uint8_t* crypt,
                          std::size_t length, const CryptBytes& context, CryptBytes* plain);

// Upper-case hex text of `length` bytes, two digits a byte.
std::string EncodeHexUpper(const std::uint8_t* data, std::size_t length);
// Decodes hex digits of either case, ignoring white space around them; false
// for any other character or an odd count.
bool DecodeHexText(std::string_view text, CryptBytes* bytes);

// Encrypts the file `inputPath` into the "CRYPT" file `outputPath` (created,
// or replaced when it exists). `key` is the public key as hex text of its
// DER, or, when the low byte of `keyFromFile` is not 0, the name of a file
// holding that text. 1 when the output was written whole; 0 otherwise, and
// no output is left behind. The AES body passes through a temporary file
// "encrypt_<uuid>.tmp" in the library's temporary folder, created
// exclusively with mode 0600 and removed before returning.
// Boxes: the output cannot be created ("HXCRYPTDLL - ENCRYPT ERROR 1"), the
// temporary file cannot be created ("HXCRYPTDLL- ENCRYPT ERROR 2"), the key
// is too small ("Message too long for this key.", "HXCRYPTDLL"). An
// unreadable input or key, and a key of the wrong size, give 0 silently.
int EncryptCardFile(const char* key, const char* outputPath, const char* inputPath,
                    int keyFromFile);
// Decrypts the "CRYPT" file `inputPath` into `outputPath` (created or
// replaced). `key` is the private key as hex text of its DER, or the name of
// a file holding it (as above). 1 when the output was written whole; 0
// otherwise, and no output is left behind: a short file, a damaged wrapped
// key (one that does not unwrap to exactly 32 bytes), a body that does not
// decrypt or unpad, or a bad key. The body is copied through a temporary
// file "crypt_<uuid>.tmp" as above.
// Boxes: the input cannot be opened ("HXCRYPTDLL- DECRYPT ERROR 1"), the
// temporary file cannot be created ("HXCRYPTDLL-DECRYPT ERROR 2").
int DecryptCardFile(const char* key, const char* inputPath, const char* outputPath,
                    int keyFromFile);

}  // namespace tekra
