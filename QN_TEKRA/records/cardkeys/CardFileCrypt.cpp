/*
 * Encrypts and decrypts card data in two forms. The older form encrypts the data with AES-CBC and
 * PKCS padding under a fresh session key, wraps that key with RSA-OAEP under the installation's
 * public key, and puts the wrap as a marker plus hex digits in front of the body. SealCardData and
 * OpenCardData apply it to memory buffers; EncryptCardFile and DecryptCardFile apply it to files
 * and stage the body in a private temporary file. The version 2 form has a one-time X25519 key
 * agree with the installation's key, derives a ChaCha20-Poly1305 key and nonce with HKDF-SHA-256,
 * and authenticates the header together with a caller's context. Each public entry turns library
 * exceptions into a status or 0.
 */
#include "QN_TEKRA/records/cardkeys/CardFileCrypt.h"

#include <crypto++/aes.h>
#include <crypto++/chachapoly.h>
#include <crypto++/filters.h>
#include <crypto++/hkdf.h>
#include <crypto++/modes.h>
#include <crypto++/oaep.h>
#include <crypto++/osrng.h>
#include <crypto++/queue.h>
#include <crypto++/rsa.h>
#include <crypto++/secblock.h>
#include <crypto++/sha.h>
#include <crypto++/xed25519.h>

#include <cstring>
#include <memory>

#include "QN_TEKRA/data/Paths.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

using CryptoPP::SecByteBlock;

// Size of each read in the pump and copy loops; a short read is handled through the returned
// count, not through this size.
constexpr std::size_t kChunk = 4096;
// Permissions of a plain output the decryption creates.
constexpr unsigned kPlainFileMode = 0600;
// A key file holds a few hundred hex digits; anything far larger is not one.
constexpr std::int64_t kMaxKeyFileSize = 64 * 1024;

// Both directions of the CBC form take their IV from this one text, so changing it makes every
// area and file sealed before unreadable.
const std::uint8_t* Iv() {
    return reinterpret_cast<const std::uint8_t*>(kCryptIvText);
}

// An OK-only, system-modal box; every failure the file functions show to the user passes through
// here.
void ShowCryptBox(const std::string& text, const char* caption) {
    platform::MessageBox(text, caption, platform::MB_OK | platform::MB_SYSTEMMODAL);
}

// "Error#:<n> Dos Error#:<n> Cannot open crypt filename: <path>": Linux has
// one error number, so both places show errno.
void ShowOpenFailure(int error, const std::string& path, const char* caption) {
    ShowCryptBox("Error#:" + std::to_string(error) + " Dos Error#:" + std::to_string(error) +
                     " Cannot open crypt filename: " + path,
                 caption);
}

// The value 0-15 of one hex digit in either case, for example 'b' gives 11; -1 tells callers the
// decode failed.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Only these four characters count; DecodeHexText trims them from the ends only, so "AB CD" still
// fails.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The key argument of the file functions: the hex text itself, or the text
// of the file it names.
bool ReadKeyArgument(const char* key, int keyFromFile, CryptBytes* der) {
    // A null key fails quietly: the callers return 0 without a box.
    if (key == nullptr) return false;
    // Only the low byte of `keyFromFile` chooses, so 0x100 counts as zero and `key` is decoded as
    // hex text.
    if ((keyFromFile & 0xFF) == 0) return DecodeHexText(key, der);
    platform::File file;
    if (file.Open(key, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok)
        return false;
    const std::int64_t size = file.Size();
    // A failed size query (negative) or a file over 64 KiB is refused before any buffer is
    // allocated.
    if (size < 0 || size > kMaxKeyFileSize) return false;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    // The result of `done` is not compared with the size: a short read leaves '\0' characters,
    // which are not hex digits, so the decode below then fails.
    if (size > 0 && file.ReadAt(0, text.data(), text.size(), &done) != platform::FileStatus::Ok)
        return false;
    const bool decoded = DecodeHexText(text, der);
    // The text may be a private key in hex, so it is wiped before the string frees it.
    CryptoPP::SecureWipeBuffer(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    return decoded;
}

// Each file or area gets its own random key of kSessionKeyLength bytes.
SecByteBlock NewSessionKey() {
    CryptoPP::AutoSeededRandomPool pool;
    SecByteBlock key(kSessionKeyLength);
    pool.GenerateBlock(key, key.size());
    return key;
}

// Wraps the 32-byte session key under the public key into 74 bytes. The
// library throws on a key that does not decode.
CryptStatus WrapSessionKey(const CryptBytes& publicKey, const SecByteBlock& sessionKey,
                           std::uint8_t (&wrapped)[kWrappedKeyLength]) {
    // Load decodes the DER; one that does not decode throws, which Guarded or the file wrappers
    // catch.
    CryptoPP::RSA::PublicKey key;
    CryptoPP::ArraySource source(publicKey.data(), publicKey.size(), true);
    key.Load(source);
    CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(key);
    // OAEP with SHA-1 needs 2·20+2 bytes of padding, so a 74-byte modulus leaves 74−42 = 32 bytes,
    // exactly the session key; a smaller modulus shows the box and gives KeyTooSmall.
    if (encryptor.FixedMaxPlaintextLength() < sessionKey.size()) {
        ShowCryptBox(kKeyTooSmallText, kCryptCaption);
        return CryptStatus::KeyTooSmall;
    }
    // A larger modulus would give a longer wrap than the format's 148 digits.
    if (encryptor.FixedCiphertextLength() != kWrappedKeyLength) return CryptStatus::BadKey;
    CryptoPP::AutoSeededRandomPool pool;
    // OAEP padding is random, so two wraps of the same session key differ.
    encryptor.Encrypt(pool, sessionKey, sessionKey.size(), wrapped);
    return CryptStatus::Ok;
}

CryptStatus UnwrapSessionKey(const CryptBytes& privateKey, const std::uint8_t* wrapped,
                             SecByteBlock* sessionKey) {
    CryptoPP::RSA::PrivateKey key;
    CryptoPP::ArraySource source(privateKey.data(), privateKey.size(), true);
    key.Load(source);
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key);
    // A private key whose modulus is not 74 bytes cannot have made this wrap, so it is refused
    // before any decryption.
    if (decryptor.FixedCiphertextLength() != kWrappedKeyLength) return CryptStatus::BadKey;
    CryptoPP::AutoSeededRandomPool pool;
    SecByteBlock plain(decryptor.FixedMaxPlaintextLength());
    const CryptoPP::DecodingResult result =
        decryptor.Decrypt(pool, wrapped, kWrappedKeyLength, plain);
    // A wrong private key, a changed header and a plaintext of another length all give BadData;
    // the caller cannot tell them apart.
    if (!result.isValidCoding || result.messageLength != kSessionKeyLength)
        return CryptStatus::BadData;
    // Only the first kSessionKeyLength bytes are kept; `plain` is a SecByteBlock, so it is wiped
    // when it goes out of scope.
    sessionKey->Assign(plain, kSessionKeyLength);
    return CryptStatus::Ok;
}

// The header "CRYPT" + 148 digits.
std::string CryptHeader(const std::uint8_t (&wrapped)[kWrappedKeyLength]) {
    // Uppercase hex of the wrap, high digit first: 74 bytes give 148 digits, and the body follows
    // directly after this text.
    return std::string(kCryptMarker, kCryptMarkerLength) +
           EncodeHexUpper(wrapped, kWrappedKeyLength);
}

// The marker itself is not compared here; the caller must supply at least marker length plus 148
// readable bytes. Each digit pair gives one byte, for example "1F" gives 31, and any non-hex
// character fails.
bool ParseWrappedKey(const std::uint8_t* header, std::uint8_t (&wrapped)[kWrappedKeyLength]) {
    const char* digits = reinterpret_cast<const char*>(header) + kCryptMarkerLength;
    for (std::size_t i = 0; i < kWrappedKeyLength; ++i) {
        const int high = HexValue(digits[2 * i]);
        const int low = HexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        wrapped[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// Turns library exceptions and allocation failures into BadData so that callers get a status;
// other exception types still pass through.
template <typename Run>
CryptStatus Guarded(Run run) {
    try {
        return run();
    } catch (const CryptoPP::Exception&) {
        return CryptStatus::BadData;
    } catch (const std::bad_alloc&) {
        return CryptStatus::BadData;
    }
}

// Runs `source` from `offset` to its end through `filter` into `sink` at
// `sinkOffset`. False on a read or write failure; the library throws on a
// body that does not decrypt.
bool Pump(platform::File& source, std::uint64_t offset,
          CryptoPP::StreamTransformationFilter& filter, platform::File& sink,
          std::uint64_t sinkOffset) {
    // One SecByteBlock serves for reading and draining, so chunks of plain data are wiped when it
    // is freed.
    SecByteBlock buffer(kChunk);
    auto drain = [&]() {
        // Draining after each Put keeps what the filter holds to about one chunk plus a block.
        while (filter.MaxRetrievable() > 0) {
            const std::size_t n = filter.Get(buffer, buffer.size());
            if (sink.WriteAt(sinkOffset, buffer, n) != platform::FileStatus::Ok) return false;
            sinkOffset += n;
        }
        return true;
    };
    for (;;) {
        std::size_t done = 0;
        const platform::FileStatus status = source.ReadAt(offset, buffer, buffer.size(), &done);
        // Only a Failed status aborts the copy; a read that returns zero bytes is taken as the end
        // of the source.
        if (status == platform::FileStatus::Failed) return false;
        if (done == 0) break;
        filter.Put(buffer, done);
        offset += done;
        if (!drain()) return false;
    }
    // MessageEnd adds the PKCS padding when encrypting, or checks and strips it when decrypting;
    // bad padding throws out of Pump.
    filter.MessageEnd();
    return drain();
}

// Removes what a failed call made.
void Discard(platform::File& file) {
    // A file that never opened is left alone; otherwise the file is closed first and then removed
    // by its path.
    if (!file.IsOpen()) return;
    const std::string path = file.Path();
    file.Close();
    platform::RemoveFile(path);
}

// The temporary file of one call: created exclusively with mode 0600 in the
// library's temporary folder, removed when the call ends.
class TempCryptFile {
  public:
    // Only the name is chosen here; nothing exists on disk until Create.
    explicit TempCryptFile(const char* prefix)
        : path_(MakeTempPath(MakeUniqueFileName(prefix, ".tmp"))) {}
    ~TempCryptFile() {
        // Only a file this object made is removed, so a name clash that makes Create fail never
        // deletes someone else's file.
        if (made_) {
            file_.Close();
            platform::RemoveFile(path_);
        }
    }
    TempCryptFile(const TempCryptFile&) = delete;
    TempCryptFile& operator=(const TempCryptFile&) = delete;

    // False with the system error number when it cannot be made.
    bool Create(int* error) {
        if (!platform::CreatePrivateFile(path_, error)) return false;
        // Set before the open, so even a file that then fails to open is removed by the
        // destructor.
        made_ = true;
        if (file_.Open(path_, platform::Access::ReadWrite, platform::ShareMode::Exclusive()) !=
            platform::FileStatus::Ok) {
            *error = file_.SystemError();
            return false;
        }
        return true;
    }
    platform::File& File() { return file_; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    platform::File file_;
    bool made_ = false;
};

// Steps: open (and truncate) the output, make the session key, open the input, encrypt it into the
// temporary file, then read the key and wrap the session key, write the header and copy the body
// after it. A bad key is therefore found only after the whole input has been encrypted. Returns 1
// only when the output closes and exists.
int EncryptFile(const char* key, const char* outputPath, const char* inputPath, int keyFromFile) {
    TempCryptFile temp("encrypt");
    platform::File output;
    // CreateAlways replaces an existing output as soon as this succeeds, and every later failure
    // discards it, so a failed call leaves no output.
    if (output.Open(outputPath, platform::Access::Write, platform::ShareMode::DenyWrite(),
                    platform::Disposition::CreateAlways) != platform::FileStatus::Ok) {
        ShowOpenFailure(output.SystemError(), outputPath, kEncryptOutputCaption);
        return 0;
    }
    const SecByteBlock sessionKey = NewSessionKey();

    platform::File input;
    if (input.Open(inputPath, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok) {
        // An input that cannot be opened shows no box, unlike the output and the temporary file.
        Discard(output);
        return 0;
    }
    int error = 0;
    if (!temp.Create(&error)) {
        ShowOpenFailure(error, temp.Path(), kEncryptTempCaption);
        Discard(output);
        return 0;
    }
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes(sessionKey, sessionKey.size(), Iv());
    CryptoPP::StreamTransformationFilter encryptor(aes, nullptr,
                                                   CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING);
    // The temporary file is removed by `temp`'s destructor on every return path.
    if (!Pump(input, 0, encryptor, temp.File(), 0)) {
        Discard(output);
        return 0;
    }
    input.Close();

    CryptBytes publicKey;
    std::uint8_t wrapped[kWrappedKeyLength];
    if (!ReadKeyArgument(key, keyFromFile, &publicKey) ||
        Guarded([&]() { return WrapSessionKey(publicKey, sessionKey, wrapped); }) !=
            CryptStatus::Ok) {
        Discard(output);
        return 0;
    }
    const std::string header = CryptHeader(wrapped);
    // The header goes at offset 0 and the body at header.size() onward, as the loop below writes
    // it.
    if (output.WriteAt(0, header.data(), header.size()) != platform::FileStatus::Ok) {
        Discard(output);
        return 0;
    }
    SecByteBlock buffer(kChunk);
    std::uint64_t offset = 0;
    for (;;) {
        std::size_t done = 0;
        if (temp.File().ReadAt(offset, buffer, buffer.size(), &done) ==
                platform::FileStatus::Failed ||
            (done > 0 &&
             output.WriteAt(header.size() + offset, buffer, done) != platform::FileStatus::Ok)) {
            Discard(output);
            return 0;
        }
        if (done == 0) break;
        offset += done;
    }
    // A failed close may leave a partial file, so the output is removed by its path.
    if (output.Close() != 0) {
        platform::RemoveFile(outputPath);
        return 0;
    }
    return platform::FileExists(outputPath) ? 1 : 0;
}

// Steps: open the input, read and parse the header, read the key and unwrap, copy the encrypted
// body to the temporary file, then create the plain output with mode 0600 and decrypt into it. The
// output is opened only after the unwrap succeeds, so a wrong key never touches an existing output
// file.
int DecryptFile(const char* key, const char* inputPath, const char* outputPath, int keyFromFile) {
    TempCryptFile temp("crypt");
    platform::File input;
    if (input.Open(inputPath, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok) {
        ShowOpenFailure(input.SystemError(), inputPath, kDecryptInputCaption);
        return 0;
    }
    std::uint8_t header[kCryptHeaderLength];
    std::size_t done = 0;
    std::uint8_t wrapped[kWrappedKeyLength];
    // A file shorter than its header is no encrypted file: nothing to unwrap.
    if (input.ReadAt(0, header, sizeof header, &done) != platform::FileStatus::Ok ||
        done != sizeof header || !ParseWrappedKey(header, wrapped))
        return 0;
    CryptBytes privateKey;
    SecByteBlock sessionKey;
    const bool unwrapped = ReadKeyArgument(key, keyFromFile, &privateKey) &&
                           Guarded([&]() {
                               return UnwrapSessionKey(privateKey, wrapped, &sessionKey);
                           }) == CryptStatus::Ok;
    // The private key bytes are wiped whether or not the unwrap succeeded.
    CryptoPP::SecureWipeBuffer(privateKey.data(), privateKey.size());
    if (!unwrapped) return 0;

    int error = 0;
    if (!temp.Create(&error)) {
        ShowOpenFailure(error, temp.Path(), kDecryptTempCaption);
        return 0;
    }
    SecByteBlock buffer(kChunk);
    std::uint64_t offset = 0;
    for (;;) {
        done = 0;
        // A failure during this copy returns before the output is opened.
        if (input.ReadAt(kCryptHeaderLength + offset, buffer, buffer.size(), &done) ==
                platform::FileStatus::Failed ||
            (done > 0 && temp.File().WriteAt(offset, buffer, done) != platform::FileStatus::Ok))
            return 0;
        if (done == 0) break;
        offset += done;
    }
    input.Close();

    // The plain card data: readable by this account only.
    platform::File output;
    // CreateAlways truncates an existing plain output.
    if (output.Open(outputPath, platform::Access::Write, platform::ShareMode::DenyWrite(),
                    platform::Disposition::CreateAlways,
                    kPlainFileMode) != platform::FileStatus::Ok)
        return 0;
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption aes(sessionKey, sessionKey.size(), Iv());
    CryptoPP::StreamTransformationFilter decryptor(aes, nullptr,
                                                   CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING);
    bool written = false;
    // Bad padding (a wrong body or key) throws inside Pump; catching it here lets Discard remove
    // the partly written plain output.
    try {
        written = Pump(temp.File(), 0, decryptor, output, 0);
    } catch (const CryptoPP::Exception&) {
        written = false;
    }
    if (!written) {
        Discard(output);
        return 0;
    }
    if (output.Close() != 0) {
        platform::RemoveFile(outputPath);
        return 0;
    }
    return platform::FileExists(outputPath) ? 1 : 0;
}

}  // namespace

// Two digits per byte, high nibble first: 0x3A gives "3A".
std::string EncodeHexUpper(const std::uint8_t* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(2 * length, '0');
    for (std::size_t i = 0; i < length; ++i) {
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return text;
}

// " 0aFF\n" gives {0x0A, 0xFF}. An odd digit count returns before `bytes` is touched, while a bad
// digit clears `bytes`.
bool DecodeHexText(std::string_view text, CryptBytes* bytes) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    if (text.size() % 2 != 0) return false;
    bytes->assign(text.size() / 2, 0);
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            bytes->clear();
            return false;
        }
        (*bytes)[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// The memory counterpart of EncryptFile: header text followed by the CBC body in one buffer. PKCS
// padding always adds 1-16 bytes, so 30 bytes of data give a 32-byte body and 32 give 48.
CryptStatus SealCardData(const CryptBytes& publicKey, const std::uint8_t* data, std::size_t length,
                         CryptBytes* crypt) {
    return Guarded([&]() {
        const SecByteBlock sessionKey = NewSessionKey();
        std::uint8_t wrapped[kWrappedKeyLength];
        const CryptStatus status = WrapSessionKey(publicKey, sessionKey, wrapped);
        if (status != CryptStatus::Ok) return status;
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes(sessionKey, sessionKey.size(), Iv());
        CryptoPP::StreamTransformationFilter encryptor(
            aes, nullptr, CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING);
        encryptor.Put(data, length);
        encryptor.MessageEnd();
        const std::string header = CryptHeader(wrapped);
        crypt->assign(header.begin(), header.end());
        // After MessageEnd the filter holds the whole body, so one Get takes all of it.
        const std::size_t bodyLength = static_cast<std::size_t>(encryptor.MaxRetrievable());
        crypt->resize(header.size() + bodyLength);
        encryptor.Get(crypt->data() + header.size(), bodyLength);
        return CryptStatus::Ok;
    });
}

// `plain` is resized only after decryption succeeds, so on any failure it is left as it was; a
// body with bad padding throws and Guarded returns BadData.
CryptStatus OpenCardData(const CryptBytes& privateKey, const std::uint8_t* crypt,
                         std::size_t length, CryptBytes* plain) {
    return Guarded([&]() {
        std::uint8_t wrapped[kWrappedKeyLength];
        if (length < kCryptHeaderLength || !ParseWrappedKey(crypt, wrapped))
            return CryptStatus::BadData;
        SecByteBlock sessionKey;
        const CryptStatus status = UnwrapSessionKey(privateKey, wrapped, &sessionKey);
        if (status != CryptStatus::Ok) return status;
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption aes(sessionKey, sessionKey.size(), Iv());
        CryptoPP::StreamTransformationFilter decryptor(
            aes, nullptr, CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING);
        decryptor.Put(crypt + kCryptHeaderLength, length - kCryptHeaderLength);
        decryptor.MessageEnd();
        plain->resize(static_cast<std::size_t>(decryptor.MaxRetrievable()));
        decryptor.Get(plain->data(), plain->size());
        return CryptStatus::Ok;
    });
}

int EncryptCardFile(const char* key, const char* outputPath, const char* inputPath,
                    int keyFromFile) {
    // Null paths return before anything is opened, so nothing is removed.
    if (outputPath == nullptr || inputPath == nullptr) return 0;
    try {
        return EncryptFile(key, outputPath, inputPath, keyFromFile);
    } catch (const CryptoPP::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    // Reached only when EncryptFile threw; what it wrote under the output path is removed.
    platform::RemoveFile(outputPath);
    return 0;
}

int DecryptCardFile(const char* key, const char* inputPath, const char* outputPath,
                    int keyFromFile) {
    // Null paths are refused before any file is touched.
    if (inputPath == nullptr || outputPath == nullptr) return 0;
    try {
        return DecryptFile(key, inputPath, outputPath, keyFromFile);
    } catch (const CryptoPP::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    // Every step that writes the output catches for itself; nothing of ours
    // is left to remove here.
    return 0;
}

namespace {

// One HKDF output of 44 bytes holds both: the first 32 bytes are the key and the last 12 the
// nonce.
constexpr std::size_t kCrypt2KeyLength = 32;
constexpr std::size_t kCrypt2NonceLength = 12;

// The key and nonce of a version 2 form: HKDF-SHA-256 of the X25519 secret.
// False when the agreement fails (a low-order or damaged public key).
bool Crypt2KeyAndNonce(const std::uint8_t* privateKey, const std::uint8_t* otherPublic,
                       const std::uint8_t* senderPublic, const std::uint8_t* installationPublic,
                       SecByteBlock* keyAndNonce) {
    // Both sides call this: sealing passes the one-time private key and the installation's public
    // key, opening passes the installation's private key and the one-time public key. Both reach
    // the same shared secret, and the salt (sender's key, then installation's key) must be given
    // in the same order.
    CryptoPP::x25519 agreement;
    SecByteBlock shared(agreement.AgreedValueLength());
    if (!agreement.Agree(shared, privateKey, otherPublic)) return false;
    std::uint8_t salt[2 * kX25519KeyLength];
    std::memcpy(salt, senderPublic, kX25519KeyLength);
    std::memcpy(salt + kX25519KeyLength, installationPublic, kX25519KeyLength);
    keyAndNonce->New(kCrypt2KeyLength + kCrypt2NonceLength);
    CryptoPP::HKDF<CryptoPP::SHA256> hkdf;
    // sizeof − 1 drops the terminating zero of kCrypt2Info, so it must stay an array, not a
    // pointer.
    hkdf.DeriveKey(keyAndNonce->data(), keyAndNonce->size(), shared.data(), shared.size(), salt,
                   sizeof salt, reinterpret_cast<const std::uint8_t*>(kCrypt2Info),
                   sizeof kCrypt2Info - 1);
    return true;
}

// The header followed by the caller's context; opening with a different context fails verification
// even though the bytes are unchanged.
CryptBytes Crypt2AssociatedData(const std::uint8_t* header, const CryptBytes& context) {
    CryptBytes data(header, header + kCrypt2HeaderLength);
    data.insert(data.end(), context.begin(), context.end());
    return data;
}

}  // namespace

bool MakeX25519KeyPair(CryptBytes* privateKey, CryptBytes* publicKey) {
    try {
        CryptoPP::AutoSeededRandomPool pool;
        CryptoPP::x25519 agreement;
        SecByteBlock secret(agreement.PrivateKeyLength());
        SecByteBlock open(agreement.PublicKeyLength());
        // Writes into SecByteBlocks, which wipe the secret when they go out of scope; the copies
        // in the callers' vectors are theirs to wipe.
        agreement.GenerateKeyPair(pool, secret, open);
        privateKey->assign(secret.begin(), secret.end());
        publicKey->assign(open.begin(), open.end());
        return true;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

// Lets OpenCardData2 rebuild the installation's public key for the salt from the private key
// alone.
bool X25519PublicOf(const CryptBytes& privateKey, CryptBytes* publicKey) {
    if (privateKey.size() != kX25519KeyLength) return false;
    try {
        CryptoPP::AutoSeededRandomPool pool;
        CryptoPP::x25519 agreement;
        SecByteBlock open(agreement.PublicKeyLength());
        agreement.GeneratePublicKey(pool, privateKey.data(), open);
        publicKey->assign(open.begin(), open.end());
        return true;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

CryptStatus SealCardData2(const CryptBytes& publicKey, const std::uint8_t* data, std::size_t length,
                          const CryptBytes& context, CryptBytes* crypt) {
    if (publicKey.size() != kX25519KeyLength) return CryptStatus::BadKey;
    try {
        CryptBytes oneTimePrivate, oneTimePublic;
        // The nonce is derived together with the key from a fresh one-time pair, so each seal gets
        // its own key and nonce.
        if (!MakeX25519KeyPair(&oneTimePrivate, &oneTimePublic)) return CryptStatus::BadKey;
        SecByteBlock keyAndNonce;
        const bool agreed = Crypt2KeyAndNonce(oneTimePrivate.data(), publicKey.data(),
                                              oneTimePublic.data(), publicKey.data(), &keyAndNonce);
        // The one-time private key is wiped right after agreement; from then on only the holder of
        // the installation's private key can open the result.
        CryptoPP::SecureWipeBuffer(oneTimePrivate.data(), oneTimePrivate.size());
        if (!agreed) return CryptStatus::BadKey;
        // Layout: the header (marker, then the one-time public key), a ciphertext as long as the
        // data, then the tag.
        CryptBytes out(kCrypt2HeaderLength + length + kCrypt2TagLength);
        std::memcpy(out.data(), kCrypt2Marker, kCrypt2MarkerLength);
        std::memcpy(out.data() + kCrypt2MarkerLength, oneTimePublic.data(), kX25519KeyLength);
        // Built from `out` after the marker and public key are written, so the header bytes
        // themselves are authenticated.
        const CryptBytes associated = Crypt2AssociatedData(out.data(), context);
        CryptoPP::ChaCha20Poly1305::Encryption cipher;
        const std::uint8_t* nonce = keyAndNonce.data() + kCrypt2KeyLength;
        cipher.SetKeyWithIV(keyAndNonce.data(), kCrypt2KeyLength, nonce, kCrypt2NonceLength);
        cipher.EncryptAndAuthenticate(out.data() + kCrypt2HeaderLength,
                                      out.data() + kCrypt2HeaderLength + length, kCrypt2TagLength,
                                      nonce, kCrypt2NonceLength, associated.data(),
                                      associated.size(), data, length);
        // `crypt` is replaced only on success; a throw leaves it as it was.
        crypt->swap(out);
        return CryptStatus::Ok;
    } catch (const CryptoPP::Exception&) {
        return CryptStatus::BadData;
    }
}

CryptStatus OpenCardData2(const CryptBytes& privateKey, const std::uint8_t* crypt,
                          std::size_t length, const CryptBytes& context, CryptBytes* plain) {
    if (privateKey.size() != kX25519KeyLength) return CryptStatus::BadKey;
    // Key size, minimum length and marker are checked before any cryptography runs.
    if (crypt == nullptr || length < kCrypt2HeaderLength + kCrypt2TagLength ||
        std::memcmp(crypt, kCrypt2Marker, kCrypt2MarkerLength) != 0)
        return CryptStatus::BadData;
    try {
        CryptBytes installationPublic;
        if (!X25519PublicOf(privateKey, &installationPublic)) return CryptStatus::BadKey;
        const std::uint8_t* oneTimePublic = crypt + kCrypt2MarkerLength;
        SecByteBlock keyAndNonce;
        // The one-time public key is both the other party's key and the sender half of the salt,
        // mirroring SealCardData2.
        if (!Crypt2KeyAndNonce(privateKey.data(), oneTimePublic, oneTimePublic,
                               installationPublic.data(), &keyAndNonce))
            return CryptStatus::BadData;
        const std::size_t bodyLength = length - kCrypt2HeaderLength - kCrypt2TagLength;
        const CryptBytes associated = Crypt2AssociatedData(crypt, context);
        CryptBytes out(bodyLength);
        CryptoPP::ChaCha20Poly1305::Decryption cipher;
        const std::uint8_t* nonce = keyAndNonce.data() + kCrypt2KeyLength;
        cipher.SetKeyWithIV(keyAndNonce.data(), kCrypt2KeyLength, nonce, kCrypt2NonceLength);
        // The tag sits right after the ciphertext; if verification fails, the partly decrypted
        // bytes are wiped and `plain` stays untouched.
        if (!cipher.DecryptAndVerify(out.data(), crypt + kCrypt2HeaderLength + bodyLength,
                                     kCrypt2TagLength, nonce, kCrypt2NonceLength, associated.data(),
                                     associated.size(), crypt + kCrypt2HeaderLength, bodyLength)) {
            CryptoPP::SecureWipeBuffer(out.data(), out.size());
            return CryptStatus::BadData;
        }
        plain->swap(out);
        // After the swap, `out` holds `plain`'s earlier contents, which are wiped here.
        CryptoPP::SecureWipeBuffer(out.data(), out.size());
        return CryptStatus::Ok;
    } catch (const CryptoPP::Exception&) {
        return CryptStatus::BadData;
    }
}

}  // namespace tekra
