#pragma once
// The data folder's own settings key: the key of the secret fields of the
// settings files (the Canadian gateway password of Merchant.ini; the EFT
// secrets of QN_TEKRA/eft/EftSecrets.h), in place
// of the field cipher's built-in key that anyone with the source knows.
//
// | where                                   | name              | content                      |
// |-----------------------------------------|-------------------|------------------------------|
// | registry store, HKEY_LOCAL_MACHINE      | "SettingsKey"     | REG_BINARY, 32 random bytes  |
// | "Software\Calvora\TEKRA"                |                   | (beside the card data pair)  |
// | data folder                             | "SettingsKey.id"  | the key's id: 16 lower-case  |
// |                                         |                   | hex digits, no line end; made|
// |                                         |                   | once, never replaced         |
//
// Key id: the first 8 bytes of SHA-256("TEKRA settings key" + key), in hex.
// A data folder initialised for the first time gets a key (with its card
// data key pair); a folder from before has no "SettingsKey.id" and keeps the
// field cipher's built-in key until `MoveFolderToOwnSettingsKey` moves it.
// Never downwards: a folder without the id is sealed with the workstation's
// key when it holds one, and a folder that shows sealed values is refused
// (NoKey) on a workstation without it; only a folder with neither falls to
// the built-in key.
// The key travels with the card data pair in the tekra_cardkeys export.
//
// Sealed field (the value text of a settings line, all printable):
//
// | part      | length | content                                                |
// |-----------|--------|--------------------------------------------------------|
// | mark      | 8      | "$TEKRA1$"                                             |
// | key id    | 16     | the id of the key it was sealed under                  |
// | separator | 1      | "$"                                                    |
// | body      | 2 * n  | hex of the 12-byte AES-GCM nonce, the ciphertext of the|
// |           |        | field's bytes and the 16-byte tag (AES-256-GCM, the    |
// |           |        | line's key name as associated data)                    |
//
// A value without the mark is a field of the built-in cipher (at most 40
// bytes, so never taken for a sealed one).
#include <cstdint>
#include <string>
#include <vector>

namespace tekra {

constexpr const char kSettingsKeyValue[] = "SettingsKey";
constexpr const char kSettingsKeyIdFile[] = "SettingsKey.id";
constexpr const char kSealedFieldMark[] = "$TEKRA1$";
constexpr std::size_t kSettingsKeyLength = 32;

// The log line of a save in a folder without "SettingsKey.id" on a
// workstation that holds a settings key: it seals with that key.
constexpr const char kSettingsKeyIdMissingLine[] =
    "The data folder names no settings key (SettingsKey.id is missing): the secret is sealed with "
    "this workstation's settings key, never the built-in one; run tekra_cardkeys own-settings-key "
    "to name it again\n";

// The log line of a workstation that lacks the data folder's settings key.
constexpr const char kSettingsKeyMissingLine[] =
    "Settings key of the data folder is missing on this workstation: the sealed settings (the "
    "gateway password, the EFT passwords, the ACH merchants' keys) are neither read nor written; "
    "import the installation's keys with tekra_cardkeys\n";

using SettingsKeyBytes = std::vector<std::uint8_t>;

std::string SettingsKeyId(const SettingsKeyBytes& key);
// The key of the registry store; false when there is none (or a damaged one).
bool ReadStoredSettingsKey(SettingsKeyBytes* key);
bool StoreSettingsKey(const SettingsKeyBytes& key);
// The id the data folder names, "" when it has none (a folder from before).
std::string FolderSettingsKeyId(const std::string& dataFolder);

// What a data folder from before the settings key (one with its card data
// public key but no "SettingsKey.id") is told: a line of its log at every
// initialisation and a box once in the set-up hub (%s: the folder, twice).
constexpr const char kBuiltInSettingsKeyText[] =
    "Data folder %s is from before the settings key: its secrets are sealed with the built-in "
    "key, which anybody with the library's source knows; see \"The settings key\" in the "
    "installer's guide, docs/installing.md (run tekra_cardkeys own-settings-key %s once on one "
    "workstation, then carry the keys to the others with tekra_cardkeys export and import).";
bool FolderUsesBuiltInSettingsKey(const std::string& dataFolder);

// The start-up step of a new data folder: makes a key when the store has
// none, stores it and names it in the folder. True when the folder names the
// store's key afterwards.
bool GiveFolderItsSettingsKey(const std::string& dataFolder);

bool IsSealedField(const std::string& value);

enum class SettingsFieldStatus {
    Sealed,   // done with the folder's key
    BuiltIn,  // the folder uses the built-in cipher: the caller applies it
    NoKey,    // the folder's key is not in this store: nothing done, one log line
    Damaged,  // a sealed value that does not open (changed, or another key)
};

// Seals `plain` for the line `lineKey` when the folder has its own key.
SettingsFieldStatus SealSettingsField(const std::string& dataFolder, const std::string& lineKey,
                                      const std::string& plain, std::string* value);
// Opens a sealed `value`; BuiltIn when it is not sealed.
SettingsFieldStatus OpenSettingsField(const std::string& lineKey, const std::string& value,
                                      std::string* plain);

// Moves a data folder from the built-in cipher to its own key: the store's
// key (made when missing) is named in the folder, and the line `lineKey`
// of every "*.ini" file of the folder that holds a built-in field is sealed
// again (each file replaced whole, its mode kept). False with `error` set
// when the folder names another key or a file cannot be rewritten.
bool MoveFolderToOwnSettingsKey(const std::string& dataFolder, const std::string& lineKey,
                                std::string* error);

}  // namespace tekra
