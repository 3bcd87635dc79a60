/*
 * Keeps one AES settings key per installation in the machine hive, seals settings values with it
 * under AES-GCM, and gives each data folder a 16-hex-digit id file that names the key it uses. A
 * sealed value is the sealed-field mark, the key's id, "$", and the hex of nonce, ciphertext and
 * tag. The value's line key is authenticated with it, so it opens only under that key name.
 * Opening finds the key by the id inside the value. MoveFolderToOwnSettingsKey names a key for the
 * folder first, then rewrites the folder's unsealed .ini values as sealed ones.
 */
#include "QN_TEKRA/records/cardkeys/SettingsKey.h"

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/gcm.h>
#include <crypto++/misc.h>
#include <crypto++/osrng.h>
#include <crypto++/sha.h>

#include <algorithm>
#include <cstring>

#include "QN_TEKRA/data/FieldCipher.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "platform/os/file.h"
#include "platform/os/filetimes.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"

namespace tekra {

namespace {

// Length in hex digits of a key id, which is half as many bytes of the SHA-256 digest.
constexpr std::size_t kIdLength = 16;
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;
// The sizeof of the mark's char array counts its terminating NUL, so one is taken off to get the
// mark's visible length.
constexpr std::size_t kMarkLength = sizeof kSealedFieldMark - 1;

// Two lower-case digits per byte, high nibble first: the byte 0x3c gives "3c".
std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

// Refuses odd lengths and any digit outside 0-9 and a-f, upper case included. An empty text gives
// empty bytes and true, and callers check the size afterwards.
bool FromHex(const std::string& text, SettingsKeyBytes* out) {
    if (text.size() % 2 != 0) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

std::string IdFilePath(const std::string& dataFolder) {
    return JoinPath(dataFolder, kSettingsKeyIdFile);
}

// Names `id` in the folder, once: of two workstations only the first wins.
bool PublishId(const std::string& dataFolder, const std::string& id) {
    // Opening with CreateNew fails when the file already exists, so a second workstation cannot
    // overwrite an id already published.
    platform::File file;
    if (file.Open(IdFilePath(dataFolder), platform::Access::Write, platform::ShareMode::Exclusive(),
                  platform::Disposition::CreateNew) != platform::FileStatus::Ok)
        return false;
    return file.WriteAt(0, id.data(), id.size()) == platform::FileStatus::Ok && file.Close() == 0;
}

// The store's key when it is the one the folder names.
bool FolderKey(const std::string& folderId, SettingsKeyBytes* key) {
    // Succeeds only when the stored key hashes to the id asked for. An id file that reads
    // "unreadable" or names another installation's key therefore finds no key.
    return ReadStoredSettingsKey(key) && SettingsKeyId(*key) == folderId;
}

std::string Seal(const SettingsKeyBytes& key, const std::string& lineKey,
                 const std::string& plain) {
    // The body is laid out as nonce, then ciphertext of the same length as the plain text, then
    // tag. A 5-byte value gives 12 + 5 + 16 = 33 bytes, or 66 hex digits.
    SettingsKeyBytes body(kNonceLength + plain.size() + kTagLength);
    CryptoPP::AutoSeededRandomPool pool;
    // A fresh random nonce for every seal, so sealing the same value twice gives different texts.
    pool.GenerateBlock(body.data(), kNonceLength);
    CryptoPP::GCM<CryptoPP::AES>::Encryption gcm;
    gcm.SetKeyWithIV(key.data(), key.size(), body.data(), kNonceLength);
    // The line key goes in as authenticated data. A sealed value copied under another key name
    // fails verification when opened.
    gcm.EncryptAndAuthenticate(
        body.data() + kNonceLength, body.data() + kNonceLength + plain.size(), kTagLength,
        body.data(), kNonceLength, reinterpret_cast<const CryptoPP::byte*>(lineKey.data()),
        lineKey.size(), reinterpret_cast<const CryptoPP::byte*>(plain.data()), plain.size());
    return std::string(kSealedFieldMark) + SettingsKeyId(key) + "$" + Hex(body.data(), body.size());
}

bool EndsWithIni(const std::string& name) {
    // Compares the last four characters ignoring ASCII case, so "Site.INI" counts; names shorter
    // than four characters never do.
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".ini";
}

bool ReadSmallText(const std::string& path, std::string* text) {
    platform::File file;
    if (file.Open(path, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok)
        return false;
    const std::int64_t size = file.Size();
    // A size that cannot be read, or one over 1 MiB (1048576 bytes), is refused rather than
    // loaded. An empty file counts as read, with empty text.
    if (size < 0 || size > (1 << 20)) return false;
    text->assign(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    return size == 0 ||
           (file.ReadAt(0, text->data(), text->size(), &done) == platform::FileStatus::Ok &&
            done == text->size());
}

// True when a settings file of the folder holds a sealed value.
bool FolderHoldsSealedFields(const std::string& dataFolder) {
    // Any readable .ini file that holds the mark anywhere in it is enough for the folder to count
    // as holding sealed values.
    for (const std::string& name : platform::ListFiles(dataFolder)) {
        std::string text;
        if (EndsWithIni(name) && ReadSmallText(JoinPath(dataFolder, name), &text) &&
            text.find(kSealedFieldMark) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::string SettingsKeyId(const SettingsKeyBytes& key) {
    CryptoPP::SHA256 hash;
    static const char kLabel[] = "TEKRA settings key";
    hash.Update(reinterpret_cast<const CryptoPP::byte*>(kLabel), sizeof kLabel - 1);
    hash.Update(key.data(), key.size());
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    hash.Final(digest);
    // The key id is the first 8 bytes of SHA-256 over the label and the key, written as 16 hex
    // digits.
    return Hex(digest, kIdLength / 2);
}

bool ReadStoredSettingsKey(SettingsKeyBytes* key) {
    std::uint32_t type = 0;
    // The value must exist, be REG_BINARY and have exactly kSettingsKeyLength bytes. A value of
    // the wrong type or size counts as no key.
    return platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath,
                                   kSettingsKeyValue, &type, key) == platform::RegStatus::Ok &&
           type == platform::REG_BINARY && key->size() == kSettingsKeyLength;
}

bool StoreSettingsKey(const SettingsKeyBytes& key) {
    const platform::Hive hive = platform::HKEY_LOCAL_MACHINE;
    return key.size() == kSettingsKeyLength &&
           platform::RegCreateKey(hive, kCardDataKeyPath) == platform::RegStatus::Ok &&
           platform::RegSetValue(hive, kCardDataKeyPath, kSettingsKeyValue, platform::REG_BINARY,
                                 key.data(), key.size()) == platform::RegStatus::Ok;
}

std::string FolderSettingsKeyId(const std::string& dataFolder) {
    platform::File file;
    if (file.Open(IdFilePath(dataFolder), platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok)
        return std::string();
    // Only the first 16 bytes are read, and anything after them is ignored. A missing file gives
    // "", while a shorter file gives "unreadable", which never matches a key id.
    char text[kIdLength] = {};
    std::size_t done = 0;
    if (file.ReadAt(0, text, sizeof text, &done) != platform::FileStatus::Ok || done != kIdLength)
        return std::string("unreadable");
    return std::string(text, kIdLength);
}

bool FolderUsesBuiltInSettingsKey(const std::string& dataFolder) {
    // A folder that has the card data public key but names no settings key is one whose values
    // still use the built-in form.
    return !dataFolder.empty() &&
           platform::FileExists(JoinPath(dataFolder, kCardDataPublicKeyFile)) &&
           FolderSettingsKeyId(dataFolder).empty();
}

bool GiveFolderItsSettingsKey(const std::string& dataFolder) {
    try {
        SettingsKeyBytes key;
        // The stored key is reused when there is one, so every folder given a key from this
        // workstation names the same key.
        if (!ReadStoredSettingsKey(&key)) {
            key.assign(kSettingsKeyLength, 0);
            CryptoPP::AutoSeededRandomPool pool;
            pool.GenerateBlock(key.data(), key.size());
            if (!StoreSettingsKey(key)) return false;
        }
        // Whether this call published the id is not what decides the result. Reading the file back
        // does, so losing the race to a workstation with the same key still succeeds, and an id
        // naming another key gives false.
        PublishId(dataFolder, SettingsKeyId(key));
        return FolderSettingsKeyId(dataFolder) == SettingsKeyId(key);
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

bool IsSealedField(const std::string& value) {
    return value.compare(0, kMarkLength, kSealedFieldMark) == 0;
}

SettingsFieldStatus SealSettingsField(const std::string& dataFolder, const std::string& lineKey,
                                      const std::string& plain, std::string* value) {
    const std::string folderId = FolderSettingsKeyId(dataFolder);
    SettingsKeyBytes key;
    // Cases when the folder names no key: with a stored key, seal with it and log the missing id.
    // Without one, a folder already showing sealed values gets NoKey. Otherwise the result is
    // BuiltIn and the caller keeps the old form.
    if (folderId.empty()) {
        // No id: a folder from before, or one whose id was removed. A secret
        // is never sealed with a weaker key than the folder had: the
        // workstation's key goes on sealing, and a folder that shows sealed
        // values takes nothing from a workstation without it.
        if (ReadStoredSettingsKey(&key)) {
            WriteVitalLog(kSettingsKeyIdMissingLine);
        } else if (FolderHoldsSealedFields(dataFolder)) {
            WriteVitalLog(kSettingsKeyMissingLine);
            return SettingsFieldStatus::NoKey;
        } else {
            return SettingsFieldStatus::BuiltIn;
        }
    } else if (!FolderKey(folderId, &key)) {
        WriteVitalLog(kSettingsKeyMissingLine);
        return SettingsFieldStatus::NoKey;
    }
    try {
        *value = Seal(key, lineKey, plain);
    } catch (const CryptoPP::Exception&) {
        return SettingsFieldStatus::NoKey;
    }
    CryptoPP::SecureWipeBuffer(key.data(), key.size());
    return SettingsFieldStatus::Sealed;
}

SettingsFieldStatus OpenSettingsField(const std::string& lineKey, const std::string& value,
                                      std::string* plain) {
    if (!IsSealedField(value)) return SettingsFieldStatus::BuiltIn;
    // Where the hex body starts: the mark, the 16-digit key id, and then the "$" at bodyAt - 1.
    const std::size_t bodyAt = kMarkLength + kIdLength + 1;
    SettingsKeyBytes body;
    // At least 28 body bytes, or 56 hex digits, are needed even for an empty value: the 12-byte
    // nonce plus the 16-byte tag.
    if (value.size() < bodyAt || value[bodyAt - 1] != '$' ||
        !FromHex(value.substr(bodyAt), &body) || body.size() < kNonceLength + kTagLength)
        return SettingsFieldStatus::Damaged;
    SettingsKeyBytes key;
    // The key is found by the id written in the value, not by the folder's id file. A value sealed
    // under a key this workstation lacks gets NoKey.
    if (!FolderKey(value.substr(kMarkLength, kIdLength), &key)) {
        WriteVitalLog(kSettingsKeyMissingLine);
        return SettingsFieldStatus::NoKey;
    }
    const std::size_t length = body.size() - kNonceLength - kTagLength;
    std::string out(length, '\0');
    bool opened = false;
    try {
        CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
        gcm.SetKeyWithIV(key.data(), key.size(), body.data(), kNonceLength);
        // DecryptAndVerify checks the tag over the ciphertext and the line key. A changed byte or
        // another line key gives false, and the caller reports Damaged.
        opened = gcm.DecryptAndVerify(reinterpret_cast<CryptoPP::byte*>(out.data()),
                                      body.data() + kNonceLength + length, kTagLength, body.data(),
                                      kNonceLength,
                                      reinterpret_cast<const CryptoPP::byte*>(lineKey.data()),
                                      lineKey.size(), body.data() + kNonceLength, length);
    } catch (const CryptoPP::Exception&) {
    }
    CryptoPP::SecureWipeBuffer(key.data(), key.size());
    if (!opened) return SettingsFieldStatus::Damaged;
    *plain = out;
    return SettingsFieldStatus::Sealed;
}

bool MoveFolderToOwnSettingsKey(const std::string& dataFolder, const std::string& lineKey,
                                std::string* error) {
    const std::string named = FolderSettingsKeyId(dataFolder);
    SettingsKeyBytes key;
    // An id file naming a key not held here, "unreadable" included, stops the move before anything
    // is rewritten.
    if (!named.empty() && !FolderKey(named, &key)) {
        *error = "the data folder names a settings key that this workstation does not hold";
        return false;
    }
    if (named.empty() && !GiveFolderItsSettingsKey(dataFolder)) {
        *error = "the settings key cannot be made, stored or named in the data folder";
        return false;
    }
    // The id is read back from the file, not taken from the call above, so that the sealing below
    // uses the key the folder actually names.
    if (!FolderKey(FolderSettingsKeyId(dataFolder), &key)) {
        *error = "the settings key cannot be read back";
        return false;
    }
    const std::string prefix = lineKey + "=";
    for (const std::string& name : platform::ListFiles(dataFolder)) {
        if (!EndsWithIni(name)) continue;
        const std::string path = JoinPath(dataFolder, name);
        std::string text;
        if (!ReadSmallText(path, &text)) continue;
        std::string out;
        bool changed = false;
        std::size_t start = 0;
        // Splits the file into lines, each keeping its own "\n", so that joining the lines back
        // together rebuilds the file byte for byte apart from the values replaced.
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(start, end - start);
            start = end;
            if (line.compare(0, prefix.size(), prefix) == 0) {
                std::size_t valueEnd = line.size();
                // Drops the trailing CR and LF from the value, while line.substr(valueEnd) below
                // keeps them in the rewritten line.
                while (valueEnd > prefix.size() &&
                       (line[valueEnd - 1] == '\r' || line[valueEnd - 1] == '\n'))
                    --valueEnd;
                const std::string value = line.substr(prefix.size(), valueEnd - prefix.size());
                // Values already sealed are left as they are, so running the move twice changes
                // nothing the second time.
                if (!IsSealedField(value)) {
                    char block[41] = {};
                    // At most 40 bytes of the old value are passed through FieldCipher(1). The
                    // plain text stops at the first NUL in the result, or after 40 bytes, and
                    // trailing blanks are then dropped.
                    std::memcpy(block, value.data(), std::min<std::size_t>(value.size(), 40));
                    FieldCipher(1).TransformBuffer(block, 40);
                    std::string plain(block, ::strnlen(block, 40));
                    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(block),
                                               sizeof block);
                    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
                    line = prefix + Seal(key, lineKey, plain) + line.substr(valueEnd);
                    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(plain.data()),
                                               plain.size());
                    changed = true;
                }
            }
            out += line;
        }
        if (!changed) continue;
        // The rewritten file keeps the mode of the old one, or 0644 when that mode cannot be read.
        // Any failed rewrite ends the move with an error naming the file.
        const int mode = platform::FileMode(path);
        if (platform::ReplaceFileContents(path, out,
                                          mode >= 0 ? static_cast<unsigned>(mode) : 0644) !=
            platform::FileStatus::Ok) {
            *error = "cannot rewrite " + path;
            return false;
        }
    }
    CryptoPP::SecureWipeBuffer(key.data(), key.size());
    return true;
}

}  // namespace tekra
