/*
 * Keeps the installation's card-data keys: an RSA pair and a second X25519 pair, held as binary
 * values under kCardDataKeyPath, with their public halves published as files in the data folder.
 * PrepareLocked checks the store against the folder and makes a pair for a folder new to card
 * data. It caches the result in g_prepared under g_mutex; CardDataKeys returns that pair and
 * prepares again when the data folder or hive file changes. Export and Import move the private
 * keys and settings key through a passphrase-sealed file. Import, MakeCardDataKey2 and
 * PrepareCardDataKeys clear or redo the cache.
 */
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/gcm.h>
#include <crypto++/misc.h>
#include <crypto++/osrng.h>
#include <crypto++/pwdbased.h>
#include <crypto++/rsa.h>
#include <crypto++/secblock.h>
#include <crypto++/sha.h>

#include <cstring>
#include <mutex>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/cardkeys/CardFileCrypt.h"
#include "QN_TEKRA/records/cardkeys/SettingsKey.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"

namespace tekra {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Logged by Fail for each Failed state it returns.
constexpr const char kStoreFailedLine[] =
    "Card data key pair could not be made, stored or published in the data folder";
// A larger file is refused as unreadable, not reported as missing.
constexpr std::int64_t kMaxFileSize = 64 * 1024;

constexpr char kExportMagic[] = "TEKRAKEY";
constexpr std::size_t kMagicLength = 8;
// Export always writes version 3; Import accepts 1 to 3 and parses by the file's own version byte.
constexpr std::uint8_t kExportVersion = 3;  // 1: no settings key; 2: no second pair
constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;
// Magic 8 + version 1 + iterations 4 + salt 16 + nonce 12 = 41. The whole header is GCM associated
// data, so a changed version or iteration count fails the tag check.
constexpr std::size_t kExportHeaderLength =
    kMagicLength + 1 + 4 + kSaltLength + kNonceLength;  // 41
// Import refuses a count of zero or above this; Export replaces such a count with
// kCardKeyExportIterations.
constexpr std::uint32_t kMaxExportIterations = 10000000;

// The last preparation's result, with the data folder and hive file it was made for, so
// CardDataKeys can tell when it no longer applies.
struct PreparedKeys {
    bool prepared = false;
    std::string dataDir;
    std::string registryRoot;
    CardKeyState state = CardKeyState::NoDataFolder;
    // Set only for Ready or Generated; null for every other state.
    std::shared_ptr<const CardDataKeyPair> pair;
};

// Guards g_prepared; PrepareLocked expects its caller to hold it.
std::mutex g_mutex;
PreparedKeys g_prepared;

// Overwrites before clearing, so the old contents do not stay in the vector's storage.
void Wipe(Bytes& bytes) {
    CryptoPP::SecureWipeBuffer(bytes.data(), bytes.size());
    bytes.clear();
}

// Whole small file; `*missing` tells a missing file from one that cannot be
// read.
bool ReadSmallFile(const std::string& path, Bytes* bytes, bool* missing) {
    *missing = false;
    platform::File file;
    const platform::FileStatus status =
        file.Open(path, platform::Access::Read, platform::ShareMode::None());
    // Only NotFound counts as missing. Any other open failure returns false with *missing clear,
    // which callers treat as a file that cannot be read.
    if (status == platform::FileStatus::NotFound) *missing = true;
    if (status != platform::FileStatus::Ok) return false;
    const std::int64_t size = file.Size();
    if (size < 0 || size > kMaxFileSize) return false;
    bytes->assign(static_cast<std::size_t>(size), 0);
    std::size_t done = 0;
    // An empty file reads as success with no bytes.
    return size == 0 ||
           (file.ReadAt(0, bytes->data(), bytes->size(), &done) == platform::FileStatus::Ok &&
            done == bytes->size());
}

// An absent, unreadable, non-REG_BINARY or empty value all give false alike.
bool ReadBinaryValue(const char* name, Bytes* bytes) {
    std::uint32_t type = 0;
    return platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath, name, &type,
                                   bytes) == platform::RegStatus::Ok &&
           type == platform::REG_BINARY && !bytes->empty();
}

// Any status but NotFound counts, including an unreadable or wrongly typed value. This keeps
// Prepare from making a new pair over a half or damaged store.
bool AnyStoredValue() {
    Bytes bytes;
    std::uint32_t type = 0;
    const bool any = platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath,
                                             kCardDataPublicKeyValue, &type,
                                             &bytes) != platform::RegStatus::NotFound ||
                     platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath,
                                             kCardDataPrivateKeyValue, &type,
                                             &bytes) != platform::RegStatus::NotFound;
    Wipe(bytes);
    return any;
}

// Results are not checked; StoreCardDataKeys calls this after a write that failed part way.
void RemoveStoredValues() {
    platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath,
                             kCardDataPublicKeyValue);
    platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath,
                             kCardDataPrivateKeyValue);
}

// Done: renamed into place; Lost: the name already existed; Failed: anything else.
enum class Publish { Done, Lost, Failed };

// Writes the public key under a unique name in the data folder and renames
// it to its place without replacing: of two workstations only one wins, and
// no reader sees half a file.
Publish PublishPublicKey(const Bytes& publicKey, const char* name = kCardDataPublicKeyFile) {
    // The temporary file lives in the data folder itself, so the rename stays within one folder.
    const std::string temp = MakeDataPath(MakeUniqueFileName("CardDataPublicKey", ".tmp"));
    platform::File file;
    if (file.Open(temp, platform::Access::Write, platform::ShareMode::Exclusive(),
                  platform::Disposition::CreateNew) != platform::FileStatus::Ok)
        return Publish::Failed;
    const bool written =
        file.WriteAt(0, publicKey.data(), publicKey.size()) == platform::FileStatus::Ok &&
        file.Close() == 0;
    // Closes again for the case where WriteAt failed and the first Close was skipped.
    file.Close();
    if (!written) {
        platform::RemoveFile(temp);
        return Publish::Failed;
    }
    const platform::FileStatus status = platform::RenameFileExclusive(temp, MakeDataPath(name));
    if (status == platform::FileStatus::Ok) return Publish::Done;
    platform::RemoveFile(temp);
    // Exists means another writer placed the file first; callers then read that file.
    return status == platform::FileStatus::Exists ? Publish::Lost : Publish::Failed;
}

bool PublishedKey(Bytes* publicKey, bool* missing) {
    return ReadSmallFile(MakeDataPath(kCardDataPublicKeyFile), publicKey, missing);
}

bool PublishedKey2(Bytes* publicKey, bool* missing) {
    return ReadSmallFile(MakeDataPath(kCardDataKey2File), publicKey, missing);
}

// The pair matches the data folder's public key.
CardKeyState Compare(const CardDataKeyPair& pair, bool fits, const Bytes& published) {
    if (fits && pair.publicKey == published) return CardKeyState::Ready;
    WriteVitalLog(kCardKeyImportLine);
    return CardKeyState::NeedsImport;
}

CardKeyState Fail() {
    WriteVitalLog(kStoreFailedLine);
    return CardKeyState::Failed;
}

// Decides in this order. No data folder. An unreadable hive. A folder file present, compared with
// the store. A folder file unreadable, failure. A missing folder file with an empty store: a new
// pair is made, published, then stored. Otherwise a fitting stored pair is republished. Example: a
// workstation that loses the rename race on a fresh folder ends at NeedsImport and keeps no
// private key.
CardKeyState Prepare(std::shared_ptr<CardDataKeyPair>& pair) {
    if (GetDataDir().empty()) return CardKeyState::NoDataFolder;
    {
        // A hive that cannot be read is neither "no pair" nor "another pair".
        Bytes probe;
        std::uint32_t type = 0;
        const platform::RegStatus status = platform::RegQueryValue(
            platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath, kCardDataPublicKeyValue, &type, &probe);
        if (status != platform::RegStatus::Ok && status != platform::RegStatus::NotFound)
            return CardKeyState::StoreUnreadable;
    }
    // publicKey may already be filled when the private value is absent; fits is false then.
    const bool stored = ReadStoredCardDataKeys(pair.get());
    const bool fits = stored && CardDataKeyPairFits(*pair);
    Bytes published;
    bool missing = false;
    if (PublishedKey(&published, &missing)) return Compare(*pair, fits, published);
    // A folder file that exists but cannot be read is a failure, never a reason to publish over
    // it.
    if (!missing) return Fail();

    // Only a store with neither value gets a new pair; a store with either value falls through to
    // the fits check.
    if (!stored && !AnyStoredValue()) {
        if (!MakeCardDataKeyPair(pair.get())) return Fail();
        // Publishing comes before storing, so only the workstation whose file took the name keeps
        // its private key.
        switch (PublishPublicKey(pair->publicKey)) {
            case Publish::Done:
                if (StoreCardDataKeys(*pair)) return CardKeyState::Generated;
                // Takes the published file back, so the folder does not name a key whose private
                // half was never stored.
                platform::RemoveFile(MakeDataPath(kCardDataPublicKeyFile));
                return Fail();
            case Publish::Lost:
                // Another key took the name first; this pair is dropped and the installation's
                // keys must be imported.
                Wipe(pair->privateKey);
                pair->publicKey.clear();
                WriteVitalLog(kCardKeyImportLine);
                return CardKeyState::NeedsImport;
            case Publish::Failed:
                return Fail();
        }
    }
    // A stored pair that is damaged is kept as it is: it may still be
    // mended or replaced by an import, never silently by a new pair.
    if (!fits) {
        WriteVitalLog(kCardKeyImportLine);
        return CardKeyState::NeedsImport;
    }
    // A fitting stored pair with no folder file is published again from the store.
    switch (PublishPublicKey(pair->publicKey)) {
        case Publish::Done:
            return CardKeyState::Ready;
        case Publish::Lost:
            // Lost the race: the file that won is read and compared.
            if (PublishedKey(&published, &missing)) return Compare(*pair, fits, published);
            return Fail();
        case Publish::Failed:
            break;
    }
    return Fail();
}

// The second pair for a folder whose first pair is ready: a new folder gets
// one; otherwise the store's is taken, and published here when the folder
// names none yet. Never fatal for reading: the store's pair reads its areas
// whatever the folder names; writing needs `CardKey2State::Usable`.
void PrepareSecond(CardDataKeyPair* pair, bool generated) {
    Bytes privateKey, publicKey;
    // Only a stored pair whose public value matches its private key counts
    // (ReadStoredCardDataKey2).
    bool stored = ReadStoredCardDataKey2(&privateKey, &publicKey);
    // A new second pair is made only for a folder that just got its first pair; an existing folder
    // never gets one here.
    if (!stored && generated) {
        stored = MakeX25519KeyPair(&privateKey, &publicKey) && StoreCardDataKey2(privateKey);
        if (!stored) Wipe(privateKey);
    }
    Bytes published;
    bool missing = false;
    bool named = PublishedKey2(&published, &missing);
    // Publishing is tried only when the file is missing. The outcome is judged by reading the file
    // back, so a lost race shows up as a different published key.
    if (!named && missing && stored) {
        PublishPublicKey(publicKey, kCardDataKey2File);
        named = PublishedKey2(&published, &missing);
    }
    if (!stored) {
        Wipe(privateKey);
        // Without the private key: NotHeld when the folder names a key, None when it names none.
        pair->key2State = named ? CardKey2State::NotHeld : CardKey2State::None;
        WriteVitalLog(named ? kCardKey2ImportLine : kCardKey2NoneLine);
        return;
    }
    const bool same = named && published == publicKey;
    // Kept even when the folder differs, so areas already written can still be read.
    pair->privateKey2 = std::move(privateKey);
    pair->publicKey2 = std::move(publicKey);
    // A folder file that names another key, or cannot be read, is never
    // written under: it may have been put there to turn saves elsewhere.
    pair->key2State = same ? CardKey2State::Usable : CardKey2State::FolderDiffers;
    if (!same) WriteVitalLog(kCardKey2DiffersLine);
}

CardKeyState PrepareLocked() {
    // A fresh object each time: pairs already handed out are never changed, and their holders keep
    // the old keys until they ask again.
    auto pair = std::make_shared<CardDataKeyPair>();
    CardKeyState state = CardKeyState::Failed;
    try {
        state = Prepare(pair);
    } catch (const CryptoPP::Exception&) {
        state = Fail();
    }
    // Filled for every state, failures included, so CardDataKeys does not retry until the folder
    // or hive changes or the cache is cleared.
    g_prepared.prepared = true;
    g_prepared.dataDir = GetDataDir();
    g_prepared.registryRoot = platform::HiveFile(platform::HKEY_LOCAL_MACHINE);
    g_prepared.state = state;
    // A data folder new to card data is new: it gets its own settings key.
    if (state == CardKeyState::Generated) GiveFolderItsSettingsKey(GetDataDir());
    if (state == CardKeyState::Ready || state == CardKeyState::Generated) {
        try {
            // Exceptions here are swallowed: the first pair stays usable, and key2State keeps
            // whatever value it held when the exception was thrown.
            PrepareSecond(pair.get(), state == CardKeyState::Generated);
        } catch (const CryptoPP::Exception&) {
        }
    }
    // A null pair makes CardDataCipher set its failure flag.
    g_prepared.pair = (state == CardKeyState::Ready || state == CardKeyState::Generated)
                          ? std::shared_ptr<const CardDataKeyPair>(pair)
                          : nullptr;
    return state;
}

// Example: 100000 (0x000186A0) is written as 00 01 86 A0.
void PutBigEndian(std::uint32_t value, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t GetBigEndian(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
           (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
}

// PBKDF2-HMAC-SHA256 gives a 32-byte key, so the GCM below is AES-256. With purpose byte 0 and
// time limit 0, exactly `iterations` rounds run.
CryptoPP::SecByteBlock SealingKey(const std::string& passphrase, const std::uint8_t* salt,
                                  std::uint32_t iterations) {
    CryptoPP::SecByteBlock key(32);
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> pbkdf;
    pbkdf.DeriveKey(key, key.size(), 0, reinterpret_cast<const CryptoPP::byte*>(passphrase.data()),
                    passphrase.size(), salt, kSaltLength, iterations, 0);
    return key;
}

// Four fields, each a big-endian 4-byte length (four lengths, hence 16) followed by its bytes:
// public key, private key, settings key, second private key. Example: with no settings key and no
// second key, the last two lengths are 0 and the payload is 16 + public + private bytes. The
// second public key is not written; ParsePayload derives it.
Bytes Payload(const CardDataKeyPair& pair, const Bytes& settingsKey) {
    Bytes payload(16 + pair.publicKey.size() + pair.privateKey.size() + settingsKey.size() +
                  pair.privateKey2.size());
    PutBigEndian(static_cast<std::uint32_t>(pair.publicKey.size()), payload.data());
    std::memcpy(payload.data() + 4, pair.publicKey.data(), pair.publicKey.size());
    std::uint8_t* second = payload.data() + 4 + pair.publicKey.size();
    PutBigEndian(static_cast<std::uint32_t>(pair.privateKey.size()), second);
    std::memcpy(second + 4, pair.privateKey.data(), pair.privateKey.size());
    std::uint8_t* third = second + 4 + pair.privateKey.size();
    PutBigEndian(static_cast<std::uint32_t>(settingsKey.size()), third);
    if (!settingsKey.empty()) std::memcpy(third + 4, settingsKey.data(), settingsKey.size());
    std::uint8_t* fourth = third + 4 + settingsKey.size();
    PutBigEndian(static_cast<std::uint32_t>(pair.privateKey2.size()), fourth);
    if (!pair.privateKey2.empty())
        std::memcpy(fourth + 4, pair.privateKey2.data(), pair.privateKey2.size());
    return payload;
}

// Version 1 payloads end after the private key; version 2 adds the settings
// key's length (0 or 32) and bytes.
bool ParsePayload(const Bytes& payload, std::uint8_t version, CardDataKeyPair* pair,
                  Bytes* settingsKey) {
    // The minimum is the first two length fields.
    if (payload.size() < 8) return false;
    const std::size_t publicLength = GetBigEndian(payload.data());
    // Bounds publicLength so that the public key and the second length prefix both lie inside the
    // payload, without an addition that could overflow.
    if (publicLength > payload.size() - 8) return false;
    const std::uint8_t* second = payload.data() + 4 + publicLength;
    const std::size_t privateLength = GetBigEndian(second);
    // The bytes that follow the second length prefix.
    const std::size_t rest = payload.size() - 8 - publicLength;
    if (privateLength > rest) return false;
    pair->publicKey.assign(payload.data() + 4, second);
    pair->privateKey.assign(second + 4, second + 4 + privateLength);
    settingsKey->clear();
    // Version 1 must end exactly after the private key.
    if (version == 1) return privateLength == rest;
    // Versions 2 and 3 need room for the settings key's length.
    if (rest - privateLength < 4) return false;
    const std::uint8_t* third = second + 4 + privateLength;
    const std::size_t keyLength = GetBigEndian(third);
    const std::size_t left = rest - privateLength - 4;
    if (keyLength != 0 && keyLength != kSettingsKeyLength) return false;
    // Version 2 must end exactly after the settings key; version 3 needs 4 more bytes for the
    // second key's length.
    if (version == 2 ? keyLength != left : keyLength + 4 > left) return false;
    settingsKey->assign(third + 4, third + 4 + keyLength);
    if (version == 2) return true;
    const std::uint8_t* fourth = third + 4 + keyLength;
    const std::size_t key2Length = GetBigEndian(fourth);
    // The second key must fill the rest exactly and be either empty or of X25519 length.
    if (key2Length != left - keyLength - 4 || (key2Length != 0 && key2Length != kX25519KeyLength))
        return false;
    pair->privateKey2.assign(fourth + 4, fourth + 4 + key2Length);
    // Its public half is derived, not read from the file.
    return key2Length == 0 || X25519PublicOf(pair->privateKey2, &pair->publicKey2);
}

// The stored first pair must fit before anything else is done. A second key that fails its check
// is left out, as is a settings key that cannot be read.
CardKeyFileStatus Export(const std::string& path, const std::string& passphrase,
                         std::uint32_t iterations) {
    CardDataKeyPair pair;
    if (!ReadStoredCardDataKeys(&pair) || !CardDataKeyPairFits(pair))
        return CardKeyFileStatus::NoPair;
    if (!ReadStoredCardDataKey2(&pair.privateKey2, &pair.publicKey2)) pair.privateKey2.clear();
    if (passphrase.size() < kMinPassphraseLength) return CardKeyFileStatus::WeakPassphrase;
    // Zero or an out-of-range count falls back to kCardKeyExportIterations.
    if (iterations == 0 || iterations > kMaxExportIterations) iterations = kCardKeyExportIterations;

    Bytes settingsKey;
    if (!ReadStoredSettingsKey(&settingsKey)) settingsKey.clear();
    Bytes payload = Payload(pair, settingsKey);
    Wipe(settingsKey);
    // Sized once: the pointers below stay valid.
    Bytes file(kExportHeaderLength + payload.size() + kTagLength);
    std::memcpy(file.data(), kExportMagic, kMagicLength);
    file[kMagicLength] = kExportVersion;
    PutBigEndian(iterations, file.data() + kMagicLength + 1);
    // Offsets: magic 0-7, version 8, iterations 9-12, salt 13-28, nonce 29-40; the body starts at
    // 41.
    std::uint8_t* salt = file.data() + kMagicLength + 5;
    std::uint8_t* nonce = salt + kSaltLength;
    CryptoPP::AutoSeededRandomPool pool;
    pool.GenerateBlock(salt, kSaltLength);
    pool.GenerateBlock(nonce, kNonceLength);

    const CryptoPP::SecByteBlock key = SealingKey(passphrase, salt, iterations);
    CryptoPP::GCM<CryptoPP::AES>::Encryption gcm;
    gcm.SetKeyWithIV(key, key.size(), nonce, kNonceLength);
    std::uint8_t* body = file.data() + kExportHeaderLength;
    // The ciphertext goes into the body and the 16-byte tag right after it; the header is
    // authenticated, not enciphered.
    gcm.EncryptAndAuthenticate(body, body + payload.size(), kTagLength, nonce, kNonceLength,
                               file.data(), kExportHeaderLength, payload.data(), payload.size());
    Wipe(payload);

    // Written through the descriptor that made it, never reopened by name:
    // run as root in a folder of the installer's, a name swapped for a link
    // leads the write nowhere else.
    const platform::FileStatus status =
        platform::CreateFileThroughDescriptor(path, std::string(file.begin(), file.end()), 0600);
    switch (status) {
        case platform::FileStatus::Ok:
            return CardKeyFileStatus::Ok;
        case platform::FileStatus::Exists:
            return CardKeyFileStatus::Exists;
        case platform::FileStatus::AccessDenied:
            return CardKeyFileStatus::FolderOpen;
        default:
            return CardKeyFileStatus::CannotWrite;
    }
}

CardKeyFileStatus Import(const std::string& path, const std::string& passphrase, bool replace) {
    Bytes file;
    bool missing = false;
    if (!ReadSmallFile(path, &file, &missing)) return CardKeyFileStatus::CannotRead;
    // A file shorter than header plus tag, with another magic, or with a version outside 1 to 3 is
    // not a key file.
    if (file.size() < kExportHeaderLength + kTagLength ||
        std::memcmp(file.data(), kExportMagic, kMagicLength) != 0 || file[kMagicLength] < 1 ||
        file[kMagicLength] > kExportVersion)
        return CardKeyFileStatus::NotKeyFile;
    const std::uint32_t iterations = GetBigEndian(file.data() + kMagicLength + 1);
    if (iterations == 0 || iterations > kMaxExportIterations) return CardKeyFileStatus::NotKeyFile;
    const std::uint8_t* salt = file.data() + kMagicLength + 5;
    const std::uint8_t* nonce = salt + kSaltLength;
    const std::uint8_t* body = file.data() + kExportHeaderLength;
    // The tag is the file's last 16 bytes.
    const std::size_t bodyLength = file.size() - kExportHeaderLength - kTagLength;

    const CryptoPP::SecByteBlock key = SealingKey(passphrase, salt, iterations);
    CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
    gcm.SetKeyWithIV(key, key.size(), nonce, kNonceLength);
    Bytes payload(bodyLength);
    // A wrong passphrase and a changed file look alike here: both fail the tag check.
    if (!gcm.DecryptAndVerify(payload.data(), body + bodyLength, kTagLength, nonce, kNonceLength,
                              file.data(), kExportHeaderLength, body, bodyLength)) {
        Wipe(payload);
        return CardKeyFileStatus::WrongPassphrase;
    }
    CardDataKeyPair pair;
    Bytes settingsKey;
    // Parsed by the version the file itself states.
    const bool parsed = ParsePayload(payload, file[kMagicLength], &pair, &settingsKey);
    Wipe(payload);
    if (!parsed || !CardDataKeyPairFits(pair)) {
        Wipe(settingsKey);
        return CardKeyFileStatus::NotKeyFile;
    }
    // The settings key travels with the pair: another one already stored is
    // kept unless replaced, as the pair is.
    Bytes storedSettingsKey;
    // Counts as a difference only when the file carries a settings key and the store already holds
    // another.
    const bool settingsDiffer = !settingsKey.empty() && ReadStoredSettingsKey(&storedSettingsKey) &&
                                storedSettingsKey != settingsKey;
    Wipe(storedSettingsKey);
    if (settingsDiffer && !replace) {
        Wipe(settingsKey);
        return CardKeyFileStatus::PairDiffers;
    }

    CardDataKeyPair stored;
    // Same only when both halves match byte for byte.
    const bool same = ReadStoredCardDataKeys(&stored) && stored.publicKey == pair.publicKey &&
                      stored.privateKey == pair.privateKey;
    // The second pair likewise: another one stored is kept unless replaced.
    const bool key2Differs = !pair.privateKey2.empty() &&
                             ReadStoredCardDataKey2(&stored.privateKey2, &stored.publicKey2) &&
                             stored.privateKey2 != pair.privateKey2;
    // Without replace, a different pair is refused only when the store holds something; an empty
    // store takes the import.
    if ((!same && AnyStoredValue() && !replace) || (key2Differs && !replace)) {
        Wipe(settingsKey);
        return CardKeyFileStatus::PairDiffers;
    }
    // Stores run in the order second key, pair, settings key; the pair is written only when it
    // differs.
    if (!pair.privateKey2.empty() && !StoreCardDataKey2(pair.privateKey2)) {
        Wipe(settingsKey);
        return CardKeyFileStatus::CannotStore;
    }
    if (!same && !StoreCardDataKeys(pair)) {
        Wipe(settingsKey);
        return CardKeyFileStatus::CannotStore;
    }
    // An export without a settings key leaves any stored one as it is.
    const bool settingsStored = settingsKey.empty() || StoreSettingsKey(settingsKey);
    Wipe(settingsKey);
    return settingsStored ? CardKeyFileStatus::Ok : CardKeyFileStatus::CannotStore;
}

}  // namespace

// Only the private halves are wiped; the public ones are published anyway.
CardDataKeyPair::~CardDataKeyPair() {
    CryptoPP::SecureWipeBuffer(privateKey.data(), privateKey.size());
    CryptoPP::SecureWipeBuffer(privateKey2.data(), privateKey2.size());
}

// Up to 16 tries for a modulus of exactly kWrappedKeyLength bytes with public exponent 17; both
// keys are kept as DER. If every try misses or Crypto++ throws, the result is false and the pair
// is not touched.
bool MakeCardDataKeyPair(CardDataKeyPair* pair) {
    try {
        CryptoPP::AutoSeededRandomPool pool;
        for (int attempt = 0; attempt < 16; ++attempt) {
            CryptoPP::InvertibleRSAFunction parameters;
            parameters.Initialize(pool, kCardDataModulusBits, 17);
            if (parameters.GetModulus().ByteCount() != kWrappedKeyLength) continue;
            const CryptoPP::RSA::PrivateKey privateKey(parameters);
            const CryptoPP::RSA::PublicKey publicKey(parameters);
            Bytes publicDer;
            Bytes privateDer;
            CryptoPP::VectorSink publicSink(publicDer);
            publicKey.Save(publicSink);
            CryptoPP::VectorSink privateSink(privateDer);
            privateKey.Save(privateSink);
            pair->publicKey = std::move(publicDer);
            // The old private key is wiped before it is replaced.
            Wipe(pair->privateKey);
            pair->privateKey = std::move(privateDer);
            return true;
        }
    } catch (const CryptoPP::Exception&) {
    }
    return false;
}

// Fits when both DER halves load, the modulus has kWrappedKeyLength bytes, both halves share
// modulus and public exponent, and the private key passes Validate at level 1. Any load error
// gives false.
bool CardDataKeyPairFits(const CardDataKeyPair& pair) {
    try {
        CryptoPP::RSA::PublicKey publicKey;
        CryptoPP::ArraySource publicSource(pair.publicKey.data(), pair.publicKey.size(), true);
        publicKey.Load(publicSource);
        CryptoPP::RSA::PrivateKey privateKey;
        CryptoPP::ArraySource privateSource(pair.privateKey.data(), pair.privateKey.size(), true);
        privateKey.Load(privateSource);
        CryptoPP::AutoSeededRandomPool pool;
        return publicKey.GetModulus().ByteCount() == kWrappedKeyLength &&
               privateKey.GetModulus() == publicKey.GetModulus() &&
               privateKey.GetPublicExponent() == publicKey.GetPublicExponent() &&
               privateKey.Validate(pool, 1);
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

// The public value is read first, so it may be filled even when the result is false.
bool ReadStoredCardDataKeys(CardDataKeyPair* pair) {
    return ReadBinaryValue(kCardDataPublicKeyValue, &pair->publicKey) &&
           ReadBinaryValue(kCardDataPrivateKeyValue, &pair->privateKey);
}

// The private value is written first. On any failure both values are deleted, so a half-written
// pair is not left for AnyStoredValue to find.
bool StoreCardDataKeys(const CardDataKeyPair& pair) {
    const platform::Hive hive = platform::HKEY_LOCAL_MACHINE;
    const bool stored = platform::RegCreateKey(hive, kCardDataKeyPath) == platform::RegStatus::Ok &&
                        platform::RegSetValue(hive, kCardDataKeyPath, kCardDataPrivateKeyValue,
                                              platform::REG_BINARY, pair.privateKey.data(),
                                              pair.privateKey.size()) == platform::RegStatus::Ok &&
                        platform::RegSetValue(hive, kCardDataKeyPath, kCardDataPublicKeyValue,
                                              platform::REG_BINARY, pair.publicKey.data(),
                                              pair.publicKey.size()) == platform::RegStatus::Ok;
    if (!stored) RemoveStoredValues();
    return stored;
}

// The stored public value must equal the one derived from the private key; otherwise the private
// key is wiped and the result is false.
bool ReadStoredCardDataKey2(Bytes* privateKey, Bytes* publicKey) {
    Bytes derived;
    const bool fits = ReadBinaryValue(kCardDataKey2PrivateValue, privateKey) &&
                      ReadBinaryValue(kCardDataKey2PublicValue, publicKey) &&
                      X25519PublicOf(*privateKey, &derived) && derived == *publicKey;
    if (!fits) Wipe(*privateKey);
    return fits;
}

// The public value is derived from the private key, so the two values written always agree.
bool StoreCardDataKey2(const Bytes& privateKey) {
    Bytes publicKey;
    const platform::Hive hive = platform::HKEY_LOCAL_MACHINE;
    return X25519PublicOf(privateKey, &publicKey) &&
           platform::RegCreateKey(hive, kCardDataKeyPath) == platform::RegStatus::Ok &&
           platform::RegSetValue(hive, kCardDataKeyPath, kCardDataKey2PrivateValue,
                                 platform::REG_BINARY, privateKey.data(),
                                 privateKey.size()) == platform::RegStatus::Ok &&
           platform::RegSetValue(hive, kCardDataKeyPath, kCardDataKey2PublicValue,
                                 platform::REG_BINARY, publicKey.data(),
                                 publicKey.size()) == platform::RegStatus::Ok;
}

// Clears the cache under the lock, so the next CardDataKeys prepares again. It refuses when the
// folder names another key or its file cannot be read, and makes a pair only when the store holds
// none. It publishes when the folder has no file, and succeeds only if the folder file then names
// the stored key.
bool MakeCardDataKey2(std::string* error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (GetDataDir().empty()) {
        *error = "no data folder";
        return false;
    }
    g_prepared.prepared = false;
    Bytes privateKey, publicKey, published;
    const bool stored = ReadStoredCardDataKey2(&privateKey, &publicKey);
    // Only the public half is needed for the checks below.
    Wipe(privateKey);
    bool missing = false;
    const bool named = PublishedKey2(&published, &missing);
    if (named && (!stored || published != publicKey)) {
        *error = std::string("the data folder's ") + kCardDataKey2File +
                 " names another key: import the installation's keys instead";
        return false;
    }
    if (!named && !missing) {
        *error = std::string("the data folder's ") + kCardDataKey2File + " cannot be read";
        return false;
    }
    if (!stored &&
        (!MakeX25519KeyPair(&privateKey, &publicKey) || !StoreCardDataKey2(privateKey))) {
        Wipe(privateKey);
        *error = "the new key pair cannot be made or stored in the registry store";
        return false;
    }
    Wipe(privateKey);
    // Lost is not an error here; the read-back below decides whether the winning file names this
    // key.
    if (!named && PublishPublicKey(publicKey, kCardDataKey2File) == Publish::Failed) {
        *error = std::string("cannot write ") + kCardDataKey2File + " in the data folder";
        return false;
    }
    if (!PublishedKey2(&published, &missing) || published != publicKey) {
        *error = std::string("the data folder's ") + kCardDataKey2File +
                 " names another key: import the installation's keys instead";
        return false;
    }
    return true;
}

// Usable gives an empty string.
std::string CardKey2RefusalText(CardKey2State state) {
    const std::string file = MakeDataPath(kCardDataKey2File);
    switch (state) {
        case CardKey2State::Usable:
            break;
        case CardKey2State::NotHeld:
            return "The data folder's card data key " + file +
                   " is not held by this workstation. The record with card data was not saved. "
                   "Import the installation's keys here with tekra_cardkeys.";
        case CardKey2State::FolderDiffers:
            return "The card data key file " + file +
                   " is not this installation's key (it was replaced or damaged). The record "
                   "with card data was not saved. Put the installation's key file back "
                   "(tekra_cardkeys "
                   "new-card-key on this workstation writes it again when it is missing) or call "
                   "support.";
        case CardKey2State::None:
            return "This installation has no card data key of the current form (" + file +
                   "). The record with card data was not saved. Make the key once with "
                   "tekra_cardkeys new-card-key and import it on the other workstations.";
    }
    return {};
}

// Prepares again whatever the cache holds.
CardKeyState PrepareCardDataKeys() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return PrepareLocked();
}

// Prepares again when nothing is cached, the data folder changed, or the hive file differs. May
// return null; CardDataCipher then sets its failure flag.
std::shared_ptr<const CardDataKeyPair> CardDataKeys() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Asked at every record sealed or opened: the folders are compared
    // where they stand, without a copy.
    if (!g_prepared.prepared || g_prepared.dataDir != Context().folders.data ||
        !platform::IsHiveFile(platform::HKEY_LOCAL_MACHINE, g_prepared.registryRoot))
        PrepareLocked();
    return g_prepared.pair;
}

CardKeyFileStatus ExportCardDataKeys(const std::string& path, const std::string& passphrase,
                                     std::uint32_t iterations) {
    // Crypto++ exceptions become CannotWrite.
    try {
        return Export(path, passphrase, iterations);
    } catch (const CryptoPP::Exception&) {
        return CardKeyFileStatus::CannotWrite;
    }
}

CardKeyFileStatus ImportCardDataKeys(const std::string& path, const std::string& passphrase,
                                     bool replace) {
    CardKeyFileStatus status;
    // Crypto++ exceptions become NotKeyFile.
    try {
        status = Import(path, passphrase, replace);
    } catch (const CryptoPP::Exception&) {
        status = CardKeyFileStatus::NotKeyFile;
    }
    // The cache is cleared only after a successful import, so the next CardDataKeys picks up the
    // new store.
    if (status == CardKeyFileStatus::Ok) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_prepared.prepared = false;
    }
    return status;
}

const char* CardKeyFileStatusText(CardKeyFileStatus status) {
    switch (status) {
        case CardKeyFileStatus::Ok:
            return "done";
        case CardKeyFileStatus::NoPair:
            return "this workstation holds no card data key pair";
        case CardKeyFileStatus::WeakPassphrase:
            return "the passphrase must have at least 8 characters";
        case CardKeyFileStatus::Exists:
            return "the file exists already; name a new file";
        case CardKeyFileStatus::CannotWrite:
            return "the file cannot be written";
        case CardKeyFileStatus::FolderOpen:
            return "the file's folder may be changed by other users (or cannot be used): name "
                   "a file in a folder only its owner may change";
        case CardKeyFileStatus::CannotRead:
            return "the file cannot be read";
        case CardKeyFileStatus::NotKeyFile:
            return "the file is not a card data key export, or it is damaged";
        case CardKeyFileStatus::WrongPassphrase:
            return "wrong passphrase, or the file was changed";
        case CardKeyFileStatus::PairDiffers:
            return "this workstation holds another key pair; export it first, then import with "
                   "--replace";
        case CardKeyFileStatus::CannotStore:
            return "the key pair cannot be stored in the registry store";
    }
    // Returned for a value outside the listed cases.
    return "unknown";
}

}  // namespace tekra
