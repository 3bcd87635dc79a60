/*
 * Keeps the ACH merchants' credentials under per-merchant registry subkeys of the current user. An
 * import reads numbered Merchant sections from an INI file, replaces the whole merchants key and
 * writes each merchant's name and id, plus its key and password sealed under the installation's
 * key. A load reads the subkeys back and rewrites values found in the old forms. Failures are
 * shown in a message box and recorded as the last error under the ACH key, with a local timestamp
 * from FormatAchTime.
 */
#include "QN_TEKRA/eft/AchMerchants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QN_TEKRA/data/FieldCipher.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/eft/EftSecrets.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/os/file.h"
#include "platform/os/filetimes.h"
#include "platform/os/inifile.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"

namespace tekra {

namespace {

using platform::HKEY_CURRENT_USER;

std::string SystemText(int error) {
    std::string text;
    // Only a nonzero error is looked up; zero yields an empty text.
    if (error != 0) platform::KnownSystemErrorText(error, &text);
    return text;
}

void ShowAchError(const std::string& text) {
    platform::MessageBox(text, kAchCaption, platform::MB_OK | platform::MB_ICONERROR);
}

const char* SecretField(const char* name) {
    // Every name other than "Key" maps to the password field.
    return std::string(name) == "Key" ? kAchKeyField : kAchPasswordField;
}

// A registry value as text: a string up to its NUL; a secret sealed under
// the installation's key opened (no text without the key), or in an old
// form (enciphered block, or a string of an older store) with `old` set.
// False when missing or of another type.
bool ReadText(const std::string& key, const char* name, bool secret, std::string& text,
              bool* old = nullptr) {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (platform::RegQueryValue(HKEY_CURRENT_USER, key, name, &type, &data) !=
        platform::RegStatus::Ok)
        return false;
    if (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ) {
        std::string value(data.begin(), data.end());
        const std::size_t end = value.find('\0');
        // A Name value that holds no NUL terminator is refused; other values without one are taken
        // whole.
        if (end == std::string::npos && !secret && std::string(name) == "Name") return false;
        text = value.substr(0, end);
        if (secret) {
            const std::string stored = text;
            // A BuiltIn status means the stored text did not open as a sealed value, so the raw
            // text is kept and flagged as old for rewriting.
            if (OpenEftSecret(SecretField(name), stored, &text) == SettingsFieldStatus::BuiltIn) {
                text = stored;
                *old = true;
            }
        }
        // The full value buffer, which still holds the raw registry data, is wiped before
        // returning.
        platform::WipeSecret(value);
        return true;
    }
    if (secret && type == platform::REG_BINARY) {
        // A binary value is the old enciphered form: it is transformed in place by FieldCipher(1),
        // copied out, and the buffer is zeroed.
        FieldCipher(1).TransformBuffer(data.data(), data.size());
        text.assign(data.begin(), data.end());
        std::fill(data.begin(), data.end(), 0);
        *old = true;
        return true;
    }
    return false;
}

bool WriteString(const std::string& key, const char* name, const std::string& text) {
    // The length includes the terminating NUL, so the stored string carries it.
    return platform::RegSetValue(HKEY_CURRENT_USER, key, name, platform::REG_SZ, text.c_str(),
                                 text.size() + 1) == platform::RegStatus::Ok;
}

// Writes a secret sealed under the installation's key, or enciphered with
// the field cipher while the data folder has no key of its own. NoKey
// writes nothing.
SettingsFieldStatus WriteSecret(const std::string& key, const char* name, std::string text) {
    std::string sealed;
    const SettingsFieldStatus status = SealEftSecret(SecretField(name), text, &sealed);
    bool written = false;
    // Sealed text is written as a string; BuiltIn means no folder key, so the text is enciphered
    // with FieldCipher(0) and stored as binary.
    if (status == SettingsFieldStatus::Sealed) {
        written = WriteString(key, name, sealed);
    } else if (status == SettingsFieldStatus::BuiltIn) {
        FieldCipher(0).TransformBuffer(text.data(), text.size());
        written = platform::RegSetValue(HKEY_CURRENT_USER, key, name, platform::REG_BINARY,
                                        text.data(), text.size()) == platform::RegStatus::Ok;
    } else {
        // Any other status, such as NoKey, returns before anything is written.
        return status;
    }
    platform::WipeSecret(text);
    // A failed registry write turns a good status into Damaged; the plaintext copy is wiped either
    // way.
    return written ? status : SettingsFieldStatus::Damaged;
}

std::string ConfigPathIn(const std::string& folder, const char* name) {
    return platform::FindExistingFileNoCase(JoinPath(folder, name));
}

}  // namespace

std::vector<MERCHANT> LoadAchMerchants() {
    std::vector<MERCHANT> list;
    list.reserve(kMaxAchMerchants);
    const std::vector<std::string> subkeys =
        platform::RegEnumSubkeys(HKEY_CURRENT_USER, kAchMerchantsKey);
    // At most kMaxAchMerchants subkeys are read, in the order the registry enumerates them.
    for (std::size_t i = 0; i < subkeys.size() && i < kMaxAchMerchants; ++i) {
        const std::string key = std::string(kAchMerchantsKey) + "\\" + subkeys[i];
        MERCHANT merchant;
        bool oldKey = false, oldPassword = false;
        // A subkey missing any of the four values, or holding one of another type, is skipped
        // rather than failing the load.
        if (!ReadText(key, "Name", false, merchant.Name) ||
            !ReadText(key, "Id", false, merchant.Id) ||
            !ReadText(key, "Key", true, merchant.Key, &oldKey) ||
            !ReadText(key, "Password", true, merchant.Password, &oldPassword))
            continue;
        // Values of the old forms are sealed as soon as the data folder has
        // its own key.
        if (oldKey) WriteSecret(key, "Key", merchant.Key);
        if (oldPassword) WriteSecret(key, "Password", merchant.Password);
        list.push_back(std::move(merchant));
    }
    list.shrink_to_fit();
    return list;
}

int AchMerchantCount(const std::string& dataFolder) {
    platform::File file;
    if (file.Open(ConfigPathIn(dataFolder, "ACH-CFG.ini"), platform::Access::Read,
                  platform::ShareMode::None()) == platform::FileStatus::Ok) {
        char head[512] = {};
        std::size_t done = 0;
        // At most 511 bytes are read, so only a first line within that span is examined.
        file.ReadAt(0, head, sizeof head - 1, &done);
        std::string line(head, done);
        line = line.substr(0, line.find('\n'));
        // A first line naming Canadian_ACH counts as one merchant without consulting the registry.
        if (line.find("Canadian_ACH") != std::string::npos) return 1;
    }
    return static_cast<int>(LoadAchMerchants().size());
}

bool FolderHoldsAchConfig(const std::string& folder) {
    return platform::FileExists(ConfigPathIn(folder, kAchConfigFile));
}

int ImportAchConfig(const std::string& pathIn) {
    const std::string path = platform::FindExistingFileNoCase(pathIn);
    {
        platform::File file;
        if (file.Open(path, platform::Access::Read, platform::ShareMode::None()) !=
            platform::FileStatus::Ok) {
            const int error = file.SystemError();
            ShowAchError("Can't open configuration file.");
            RecordAchError(SystemText(error));
            return 0;
        }
    }
    // Every earlier merchant is removed before the import, and abort deletes the key again, so a
    // failure part way leaves no merchants at all.
    platform::RegDeleteTree(HKEY_CURRENT_USER, kAchMerchantsKey);
    auto abort = [](const std::string& text) {
        ShowAchError(text);
        platform::RegDeleteTree(HKEY_CURRENT_USER, kAchMerchantsKey);
        return 0;
    };
    int written = 0;
    for (int n = 1; n <= kMaxAchMerchants; ++n) {
        const std::string section = FormatText("Merchant-%d", n);
        auto read = [&](const char* key) {
            return platform::GetProfileString(path, section, key, "", kAchValueLength);
        };
        const std::string name = read("Name");
        // Sections are read from Merchant-1 upward; the first one without a Name ends the import,
        // so a numbering gap cuts it short.
        if (name.empty()) break;
        const std::string id = read("Id");
        const std::string password = read("Password");
        const std::string key = read("Key");
        if (id.empty() || password.empty() || key.empty()) {
            const std::string text = FormatText(
                "Load aborted.\r\nOne of more required values are missing from section \"%s.\"",
                section.c_str());
            RecordAchError(text);
            return abort(text);
        }
        // Subkeys are numbered by the merchants written so far, starting at 00, so Merchant-1
        // lands in subkey 00.
        const std::string subkey = FormatText("%s\\%s\\%02d", kAchKey, "Merchants", written);
        const platform::RegStatus created = platform::RegCreateKey(HKEY_CURRENT_USER, subkey);
        bool stored = created == platform::RegStatus::Ok;
        stored = stored && WriteString(subkey, "Name", name) && WriteString(subkey, "ID", id);
        SettingsFieldStatus secret = SettingsFieldStatus::Damaged;
        // The key is written only after the password was stored under a usable status, so a NoKey
        // or Damaged password stops there.
        if (stored) {
            secret = WriteSecret(subkey, "Password", password);
            if (secret != SettingsFieldStatus::NoKey && secret != SettingsFieldStatus::Damaged)
                secret = WriteSecret(subkey, "Key", key);
        }
        // NoKey gets its own message because nothing can be stored without the installation's
        // settings key.
        if (secret == SettingsFieldStatus::NoKey) {
            const std::string text =
                "Load aborted.\r\nThe installation's settings key is missing on this "
                "workstation: the merchants' keys cannot be stored. Import the installation's "
                "keys with tekra_cardkeys.";
            RecordAchError(text);
            return abort(text);
        }
        if (!stored || secret == SettingsFieldStatus::Damaged) {
            RecordAchError(SystemText(platform::LastSystemError()));
            return abort(
                FormatText("Load aborted.\r\nUnable to create to the registry key\r\n\"%s.\"",
                           subkey.c_str()));
        }
        ++written;
    }
    return written;
}

int LoadAchConfigFile(const std::string& startFolder) {
    platform::FolderBrowseRequest request;
    request.title = "Select ACH configuration file location:";
    request.initialFolder = startFolder;
    request.validate = FolderHoldsAchConfig;
    std::string folder;
    // -1 tells a cancelled folder choice apart from an import that wrote no merchants (0).
    if (!platform::BrowseForFolder(request, folder)) return -1;
    return ImportAchConfig(JoinPath(folder, kAchConfigFile));
}

bool RecordAchError(const std::string& text) {
    // The ACH key is created first so the two values have a parent; the result is true only when
    // both values were written.
    platform::RegCreateKey(HKEY_CURRENT_USER, kAchKey);
    const std::string when =
        FormatAchTime("%m/%d/%Y %I:%M:%S %p %z", platform::ActiveClock().Now());
    const bool message = WriteString(kAchKey, "LastErrorMessage", text);
    const bool on = WriteString(kAchKey, "LastErrorOn", when);
    return message && on;
}

std::string FormatAchTime(const char* format, std::time_t when) {
    const std::tm local = platform::LocalTime(when);
    std::string out;
    for (const char* c = format; *c != '\0'; ++c) {
        // Plain characters, and a lone '%' at the end of the format, are copied unchanged.
        if (*c != '%' || c[1] == '\0') {
            out += *c;
            continue;
        }
        ++c;
        char part[32] = {};
        switch (*c) {
            case 'm':
                std::snprintf(part, sizeof part, "%02d", local.tm_mon + 1);
                break;
            case 'd':
                std::snprintf(part, sizeof part, "%02d", local.tm_mday);
                break;
            case 'Y':
                std::snprintf(part, sizeof part, "%04d", local.tm_year + 1900);
                break;
            case 'y':
                std::snprintf(part, sizeof part, "%02d", (local.tm_year + 1900) % 100);
                break;
            case 'H':
                std::snprintf(part, sizeof part, "%02d", local.tm_hour);
                break;
            case 'I':
                // On the 12-hour clock, hour 0 prints 12 and hour 13 prints 01.
                std::snprintf(part, sizeof part, "%02d",
                              local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12);
                break;
            case 'M':
                std::snprintf(part, sizeof part, "%02d", local.tm_min);
                break;
            case 'S':
                std::snprintf(part, sizeof part, "%02d", local.tm_sec);
                break;
            case 'p':
                std::snprintf(part, sizeof part, "%s", local.tm_hour < 12 ? "AM" : "PM");
                break;
            case 'z': {
                // tm_gmtoff is in seconds east of UTC: -18000 gives an offset of -300 minutes,
                // printed as -0500.
                const long offset = local.tm_gmtoff / 60;
                const long minutes = std::labs(offset);
                std::snprintf(part, sizeof part, "%c%02ld%02ld", offset < 0 ? '-' : '+',
                              minutes / 60, minutes % 60);
                break;
            }
            case '%':
                part[0] = '%';
                break;
            // An unknown directive such as %q is passed through as its two characters.
            default:
                part[0] = '%';
                part[1] = *c;
                break;
        }
        out += part;
    }
    return out;
}

}  // namespace tekra
