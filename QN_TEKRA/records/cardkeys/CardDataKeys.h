#pragma once
// The installation's RSA key pair of the card-data cipher.
//
// One pair per installation (per data folder), made by the first workstation
// that starts against the data folder and imported by the others:
//
// | where                                   | name                   | content                    |
// |-----------------------------------------|------------------------|----------------------------|
// | registry store, HKEY_LOCAL_MACHINE      | "CardDataPublicKey"    | REG_BINARY, X.509          |
// | "Software\Calvora\TEKRA"                |                        | SubjectPublicKeyInfo DER   |
// | (the same key)                          | "CardDataPrivateKey"   | REG_BINARY, PKCS #8        |
// |                                         |                        | PrivateKeyInfo DER         |
// | data folder                             | "CardDataPublicKey.der"| the public key DER; made   |
// |                                         |                        | once, never replaced       |
//
// | registry store, HKEY_LOCAL_MACHINE      | "CardDataKey2Public"   | REG_BINARY, the X25519     |
// | "Software\Calvora\TEKRA"                |                        | public key (32 bytes)      |
// | (the same key)                          | "CardDataKey2Private"  | REG_BINARY, its private key|
// |                                         |                        | (32 bytes)                 |
// | data folder                             | "CardDataKey2.pub"     | the X25519 public key (32  |
// |                                         |                        | bytes); made once, never   |
// |                                         |                        | replaced                   |
//
// The second pair (X25519) seals every card area written (version 2 of
// CardFileCrypt.h); the RSA pair only reads the older areas, nothing is ever
// written under it again. A new data folder gets both pairs; an installation
// from before gets the second one from "tekra_cardkeys new-card-key" on one
// workstation, and the others take it with the export and import below.
// The folder's "CardDataKey2.pub" only names the key: a workstation writes
// under the key of its own store, and only while the folder names that same
// key. Until then (`CardKey2State`) no card data is saved on it: a folder
// file replaced by other bytes cannot turn saves to a weaker form or to
// another key.
//
// The modulus is 74 bytes (592 bits, e = 17): the first stored card format
// fixes it. The data folder holds no secret: a copied data folder reveals no card
// data. The private key leaves a workstation only in a passphrase-sealed
// export file (below).
//
// Export file (made by `ExportCardDataKeys`, mode 0600, created exclusively):
//
// | offset | length | content                                              |
// |--------|--------|------------------------------------------------------|
// | 0      | 8      | "TEKRAKEY"                                           |
// | 8      | 1      | format version 3 (versions 1 and 2 are still read)   |
// | 9      | 4      | PBKDF2-HMAC-SHA-256 iterations, big-endian           |
// | 13     | 16     | PBKDF2 salt (random)                                 |
// | 29     | 12     | AES-GCM nonce (random)                               |
// | 41     | n + 16 | AES-256-GCM ciphertext and 16-byte tag of the        |
// |        |        | payload, bytes 0-40 authenticated as associated data |
//
// Payload: public key length (4 bytes, big-endian), public key DER, private
// key length (4 bytes, big-endian), private key DER, then (version 2) the
// settings key's length (4 bytes, big-endian: 0 or 32) and the settings key
// of the store (QN_TEKRA/records/cardkeys/SettingsKey.h), then (version 3)
// the X25519 private key's length (4 bytes, big-endian: 0 or 32) and the
// key.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tekra {

constexpr const char kCardDataKeyPath[] = "Software\\Calvora\\TEKRA";
constexpr const char kCardDataPublicKeyValue[] = "CardDataPublicKey";
constexpr const char kCardDataPrivateKeyValue[] = "CardDataPrivateKey";
constexpr const char kCardDataPublicKeyFile[] = "CardDataPublicKey.der";
constexpr const char kCardDataKey2PublicValue[] = "CardDataKey2Public";
constexpr const char kCardDataKey2PrivateValue[] = "CardDataKey2Private";
constexpr const char kCardDataKey2File[] = "CardDataKey2.pub";
constexpr unsigned kCardDataModulusBits = 592;
constexpr std::uint32_t kCardKeyExportIterations = 600000;

// The log line of a workstation whose pair is missing or does not fit.
constexpr const char kCardKeyImportLine[] =
    "Card data key pair of this workstation is missing or does not match the data folder: "
    "import the installation's pair with tekra_cardkeys";

// The log line of a workstation that lacks the data folder's second pair.
constexpr const char kCardKey2ImportLine[] =
    "The data folder has the new card data key (X25519) but this workstation does not hold it: "
    "no card data is saved and new card data cannot be read here; import the installation's "
    "keys with tekra_cardkeys";
// The log line of a workstation whose second pair differs from the one the
// data folder names.
constexpr const char kCardKey2DiffersLine[] =
    "The data folder's card data key file CardDataKey2.pub is not this installation's key: no "
    "card data is saved until the file is the installation's again";
// The log line of an installation that has no second pair at all.
constexpr const char kCardKey2NoneLine[] =
    "The installation has no card data key of the current form: no card data is saved until "
    "it is made with tekra_cardkeys new-card-key";

// Whether card data can be written: only under the second pair of this
// workstation's store, named by the data folder.
enum class CardKey2State {
    Usable,         // the store's pair, and the folder names it
    NotHeld,        // the folder names a key this store does not hold
    FolderDiffers,  // the folder names another key than the store's
    None,           // neither the store nor the folder has one
};

struct CardDataKeyPair {
    std::vector<std::uint8_t> publicKey;   // SubjectPublicKeyInfo DER
    std::vector<std::uint8_t> privateKey;  // PKCS #8 DER; wiped when destroyed
    // The second pair of this store (X25519, 32 bytes each), empty when the
    // store has none. Held for reading even when `key2State` refuses writes.
    std::vector<std::uint8_t> publicKey2;
    std::vector<std::uint8_t> privateKey2;  // wiped when destroyed
    CardKey2State key2State = CardKey2State::None;
    ~CardDataKeyPair();
};

// The text of the box of a save refused for `state` (not Usable): what
// happened, the folder's key file by its full name, and what to do.
std::string CardKey2RefusalText(CardKey2State state);
constexpr const char kCardKey2RefusalCaption[] = "Card data not saved";

enum class CardKeyState {
    Ready,            // the stored pair fits the data folder's public key
    Generated,        // a new pair was made, stored and published in the data folder
    NoDataFolder,     // the data folder is not set
    NeedsImport,      // the data folder has a public key that this store's pair
                      // (missing, damaged or another) does not match; one log line
    Failed,           // the store or the data folder refused a write; one log line
    StoreUnreadable,  // the machine hive of the registry store is damaged or
                      // refused (`kStoreUnreadableText`); nothing is made
};

// What the start-up tells the user and logs in the data folder when the
// machine hive cannot be read ("%s" is the hive file).
constexpr const char kStoreUnreadableText[] =
    "The machine settings of this workstation cannot be read: the registry store file %s is "
    "damaged or was refused. Card data cannot be stored on this workstation until the file is "
    "repaired or replaced and the card data keys are imported again with tekra_cardkeys.";

// The start-up step, called right after `InitDirectories`:
// - no pair, no public-key file: make a pair, publish the file (exclusively:
//   of two workstations only one wins), then store the pair;
// - a pair, no file: publish the file;
// - a file and no pair, or a pair whose public half differs: NeedsImport,
//   nothing is made.
// The result is kept for `CardDataKeys`. Thread-safe.
CardKeyState PrepareCardDataKeys();

// The pair for the current data folder and registry store: the one the
// start-up step found (the step runs first when it has not run for them).
// Null when the state is not Ready or Generated.
std::shared_ptr<const CardDataKeyPair> CardDataKeys();

// Makes a new pair with a 74-byte modulus. False when the library fails.
bool MakeCardDataKeyPair(CardDataKeyPair* pair);
// True when both halves decode, the modulus is 74 bytes and the private key
// belongs to the public key.
bool CardDataKeyPairFits(const CardDataKeyPair& pair);

// The pair stored in the registry store; false when either value is missing.
bool ReadStoredCardDataKeys(CardDataKeyPair* pair);
bool StoreCardDataKeys(const CardDataKeyPair& pair);

// The second pair of the store; false when there is none or it does not
// fit (32-byte keys, the public one that of the private one).
bool ReadStoredCardDataKey2(std::vector<std::uint8_t>* privateKey,
                            std::vector<std::uint8_t>* publicKey);
bool StoreCardDataKey2(const std::vector<std::uint8_t>& privateKey);
// Gives the installation its second pair: makes one when the store has
// none, stores it and publishes its public key in the current data folder
// (once: an existing file is never replaced). False with `error` set when
// the folder names another key or a step fails.
bool MakeCardDataKey2(std::string* error);

enum class CardKeyFileStatus {
    Ok,
    NoPair,          // export: this store holds no pair
    WeakPassphrase,  // fewer than 8 characters
    Exists,          // export: the file exists (it is never replaced)
    CannotWrite,
    FolderOpen,  // export: the folder may be changed by others than its owner
    CannotRead,
    NotKeyFile,       // not an export file, or a damaged one
    WrongPassphrase,  // or a file changed after export
    PairDiffers,      // import: the store holds another pair (use `replace`)
    CannotStore,
};
constexpr std::size_t kMinPassphraseLength = 8;

// Writes the stored pair to the new file `path`, sealed with `passphrase`,
// through the descriptor that creates it (platform::CreateFileThroughDescriptor):
// a folder that others than its owner may change is refused (FolderOpen).
CardKeyFileStatus ExportCardDataKeys(const std::string& path, const std::string& passphrase,
                                     std::uint32_t iterations = kCardKeyExportIterations);
// Reads an export file and stores its pair. A different pair already stored
// is kept unless `replace` is true (it may be the only copy of other data's
// key).
CardKeyFileStatus ImportCardDataKeys(const std::string& path, const std::string& passphrase,
                                     bool replace = false);
// A one-line text of a status, for the command's messages.
const char* CardKeyFileStatusText(CardKeyFileStatus status);

}  // namespace tekra
