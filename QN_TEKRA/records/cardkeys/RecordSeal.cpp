#include "QN_TEKRA/records/cardkeys/RecordSeal.h"

#include <crypto++/hmac.h>
#include <crypto++/misc.h>
#include <crypto++/osrng.h>
#include <crypto++/secblock.h>
#include <crypto++/sha.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "platform/os/file.h"
#include "platform/os/filetimes.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"

namespace tekra {
namespace {

constexpr char kSealLabel[] = "TEKRA record seal 1";
constexpr std::size_t kMacBytes = kRecordMacDigits / 2;

using SharedKey = std::shared_ptr<const CryptoPP::SecByteBlock>;

// The sealing key of the current pair, made once a pair and shared by every
// MAC made under it (wiped when the last of them lets it go); null when
// this workstation holds no pair.
SharedKey SealingKey() {
    static std::mutex mutex;
    static std::weak_ptr<const CardDataKeyPair> madeFor;
    static SharedKey made;
    const std::shared_ptr<const CardDataKeyPair> pair = CardDataKeys();
    if (!pair || pair->privateKey.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (madeFor.lock() != pair) {
        CryptoPP::HMAC<CryptoPP::SHA256> hmac(pair->privateKey.data(), pair->privateKey.size());
        auto key =
            std::make_shared<CryptoPP::SecByteBlock>(CryptoPP::HMAC<CryptoPP::SHA256>::DIGESTSIZE);
        hmac.CalculateDigest(*key, reinterpret_cast<const CryptoPP::byte*>(kSealLabel),
                             sizeof kSealLabel - 1);
        made = std::move(key);
        madeFor = pair;
    }
    return made;
}

bool MacBytes(const std::string& context, const std::string& bytes, CryptoPP::byte* out) {
    const SharedKey key = SealingKey();
    if (!key) return false;
    CryptoPP::HMAC<CryptoPP::SHA256> hmac(*key, key->size());
    const CryptoPP::byte separator = 0;
    hmac.Update(reinterpret_cast<const CryptoPP::byte*>(context.data()), context.size());
    hmac.Update(&separator, 1);
    hmac.Update(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    CryptoPP::byte digest[CryptoPP::HMAC<CryptoPP::SHA256>::DIGESTSIZE];
    hmac.Final(digest);
    std::copy(digest, digest + kMacBytes, out);
    CryptoPP::SecureWipeBuffer(digest, sizeof digest);
    return true;
}

std::string Hex(const CryptoPP::byte* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string RecordMac(const std::string& context, const std::string& bytes) {
    CryptoPP::byte mac[kMacBytes];
    if (!MacBytes(context, bytes, mac)) return std::string();
    return Hex(mac, kMacBytes);
}

bool RecordMacMatches(const std::string& context, const std::string& bytes,
                      const std::string& mac) {
    if (!LooksLikeRecordMac(mac)) return false;
    const std::string own = RecordMac(context, bytes);
    if (own.size() != mac.size()) return false;
    return CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(own.data()),
                                     reinterpret_cast<const CryptoPP::byte*>(mac.data()),
                                     own.size());
}

bool LooksLikeRecordMac(const std::string& text) {
    if (text.size() != kRecordMacDigits) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

namespace {

constexpr char kSealedRecordsPath[] = "Software\\Calvora\\TEKRA\\SealedRecords";

std::string SealedValueName(const std::string& name) {
    const std::string mac = RecordMac("sealed record", name);
    return mac.empty() ? std::string() : "R" + mac.substr(0, 16);
}

}  // namespace

bool RecordSealedHere(const std::string& name) {
    const std::string value = SealedValueName(name);
    if (value.empty()) return false;
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    return platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kSealedRecordsPath, value, &type,
                                   &data) == platform::RegStatus::Ok &&
           type == platform::REG_DWORD;
}

bool NoteRecordSealedHere(const std::string& name) {
    const std::string value = SealedValueName(name);
    if (value.empty()) return false;
    if (RecordSealedHere(name)) return true;
    const std::uint32_t one = 1;
    return platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kSealedRecordsPath) ==
               platform::RegStatus::Ok &&
           platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kSealedRecordsPath, value,
                                 platform::REG_DWORD, &one, sizeof one) == platform::RegStatus::Ok;
}

namespace {

constexpr char kFolderIdContext[] = "data folder id";
constexpr char kFolderPlaceContext[] = "data folder place";
constexpr char kFolderSeenContext[] = "data folder seen at";
constexpr char kDataFoldersPath[] = "Software\\Calvora\\TEKRA\\DataFolders";
constexpr char kFolderAfterContext[] = "data folder after";
constexpr char kPlaceWord[] = "place ";
constexpr char kAfterWord[] = "after ";
constexpr std::size_t kFolderIdBytes = 16;
constexpr std::size_t kFolderIdFileLimit = 256;
constexpr std::size_t kJournalFileLimit = 16u << 20;
// The first line of a journal sealed in its chain (SettlementJournal.cpp).
constexpr char kChainedJournalMark[] = "TEKRA chained journal #";

std::string FolderOf(const std::string& dataPath) {
    return dataPath.empty() ? std::string(".") : dataPath;
}

std::string InFolder(const std::string& dataPath, const std::string& name) {
    if (dataPath.empty()) return name;
    return dataPath.back() == '/' ? dataPath + name : dataPath + "/" + name;
}

std::string FolderIdPath(const std::string& dataPath) {
    return InFolder(dataPath, kDataFolderIdFile);
}

// "<id> #<MAC>", "place <number> #<MAC of id and number>" and, for an id
// support made in place of another, "after <id> #<MAC of both ids>".
std::string SealedId(const std::string& id, std::uint64_t place,
                     const std::string& after = std::string()) {
    const std::string mac = RecordMac(kFolderIdContext, id);
    const std::string number = std::to_string(place);
    const std::string placeMac = RecordMac(kFolderPlaceContext, id + " " + number);
    if (mac.empty() || placeMac.empty()) return std::string();
    std::string text = id + " #" + mac + "\n" + kPlaceWord + number + " #" + placeMac + "\n";
    if (!after.empty())
        text += kAfterWord + after + " #" + RecordMac(kFolderAfterContext, id + " " + after) + "\n";
    return text;
}

// What an id file holds when it is sealed by this installation.
struct IdFile {
    std::string id;
    bool bound = false;  // false in the form from before, which names no place
    std::uint64_t place = 0;
    std::string after;  // the id it was made in place of, if any
};

bool IdOf(const std::string& bytes, IdFile* file) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < bytes.size()) {
        auto end = bytes.find('\n', from);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        from = end + 1;
    }
    if (lines.empty() || lines.size() > 3) return false;
    const std::string& first = lines[0];
    const std::string digits = first.substr(0, kFolderIdBytes * 2);
    if (digits.size() != kFolderIdBytes * 2 ||
        first.size() != digits.size() + 2 + kRecordMacDigits ||
        first.compare(digits.size(), 2, " #") != 0 ||
        !LooksLikeRecordMac(digits.substr(0, kRecordMacDigits)) ||
        !RecordMacMatches(kFolderIdContext, digits, first.substr(digits.size() + 2)))
        return false;
    IdFile read;
    read.id = digits;
    // Further lines: the place, then what it followed, each sealed with the
    // id; anything else is not this installation's.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const auto seal = line.rfind(" #");
        if (seal == std::string::npos) return false;
        const std::string mac = line.substr(seal + 2);
        if (i == 1 && line.compare(0, sizeof kPlaceWord - 1, kPlaceWord) == 0) {
            const std::string number =
                line.substr(sizeof kPlaceWord - 1, seal - (sizeof kPlaceWord - 1));
            if (number.empty() || number.size() > 20 ||
                number.find_first_not_of("0123456789") != std::string::npos ||
                !RecordMacMatches(kFolderPlaceContext, digits + " " + number, mac))
                return false;
            read.bound = true;
            read.place = std::stoull(number);
        } else if (i == 2 && line.compare(0, sizeof kAfterWord - 1, kAfterWord) == 0) {
            const std::string before =
                line.substr(sizeof kAfterWord - 1, seal - (sizeof kAfterWord - 1));
            if (!LooksLikeRecordMac(before) ||
                !RecordMacMatches(kFolderAfterContext, digits + " " + before, mac))
                return false;
            read.after = before;
        } else {
            return false;
        }
    }
    *file = read;
    return true;
}

std::string IdProblem(const std::string& path, const std::string& why) {
    WriteVitalLog(FormatText("***** ERROR - The data folder's identity %s: %s *****\n",
                             path.c_str(), why.c_str()));
    return FormatText(
        "The identity of the data folder (%s) %s. Nothing was changed or sent; please call "
        "technical support.",
        path.c_str(), why.c_str());
}

// This workstation's record of the id it saw in the folder at `resolved`
// (the machine hive, "Software\Calvora\TEKRA\DataFolders": a REG_SZ, the
// id, named "F" and 16 hex digits of a MAC of the folder's path).
std::string SeenValueName(const std::string& resolved) {
    const std::string mac = RecordMac(kFolderSeenContext, resolved);
    return mac.empty() ? std::string() : "F" + mac.substr(0, 16);
}

std::string IdSeenAt(const std::string& resolved) {
    const std::string value = SeenValueName(resolved);
    if (value.empty() || resolved.empty()) return std::string();
    return platform::RegQueryString(platform::HKEY_LOCAL_MACHINE, kDataFoldersPath, value);
}

void NoteIdSeenAt(const std::string& resolved, const std::string& id) {
    const std::string value = SeenValueName(resolved);
    if (value.empty() || resolved.empty() || IdSeenAt(resolved) == id) return;
    if (platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kDataFoldersPath) !=
            platform::RegStatus::Ok ||
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kDataFoldersPath, value,
                              platform::REG_SZ, id.c_str(),
                              id.size() + 1) != platform::RegStatus::Ok)
        WriteVitalLog("***** ERROR - Could not note the data folder's identity as seen *****\n");
}

// True when the folder holds a journal sealed in its chain (under an id) or
// the record of its journals: a folder that was sealed before (its id gone)
// is no new folder. Journals from before the chain name no id.
bool HoldsJournals(const std::string& dataPath) {
    for (const std::string& name : platform::ListFiles(FolderOf(dataPath))) {
        if (name == kDataFolderSeenFile) return true;
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".jnl") != 0) continue;
        std::string bytes;
        const platform::RegularFileRead read =
            platform::ReadBoundedRegularFile(InFolder(dataPath, name), kJournalFileLimit, bytes);
        if (read != platform::RegularFileRead::Ok ||
            bytes.find(kChainedJournalMark) != std::string::npos)
            return true;
    }
    return false;
}

std::string RandomHex(std::size_t bytes) {
    std::vector<CryptoPP::byte> raw(bytes);
    CryptoPP::AutoSeededRandomPool().GenerateBlock(raw.data(), raw.size());
    return Hex(raw.data(), raw.size());
}

// Makes a new id in the folder without replacing what another workstation
// may have put there first: Ok, Exists (read it) or Failed.
platform::FileStatus MakeId(const std::string& path, std::uint64_t place, std::string* made,
                            const std::string& after = std::string()) {
    *made = RandomHex(kFolderIdBytes);
    const std::string temp = path + "." + RandomHex(8) + ".new";
    const std::string sealed = SealedId(*made, place, after);
    if (sealed.empty() ||
        platform::ReplaceFileContents(temp, sealed, platform::ModeUnderUmask(0666)) !=
            platform::FileStatus::Ok)
        return platform::FileStatus::Failed;
    const platform::FileStatus put = platform::RenameFileExclusive(temp, path);
    if (put != platform::FileStatus::Ok) platform::RemoveFile(temp);
    if (put == platform::FileStatus::Ok)
        WriteVitalLog(FormatText("The data folder's identity %s was made\n", path.c_str()));
    return put == platform::FileStatus::Ok || put == platform::FileStatus::Exists
               ? put
               : platform::FileStatus::Failed;
}

// The id this process last read and checked in a folder, with what it was
// checked against: the keys, the folder's place and path, the id file's
// bytes and the machine hive's stamp when the hive's seen value was that id.
// A journal is read many times a call; while none of these has changed the
// check would find what it found, and the id is served without it.
struct CheckedFolderId {
    std::shared_ptr<const CardDataKeyPair> keys;
    std::string dataPath;
    std::uint64_t place = 0;
    std::string resolved;
    std::string bytes;
    std::string hive;
    std::string id;
};
std::mutex checkedIdMutex;
CheckedFolderId checkedId;

// The id checked before, when nothing it was checked against has changed;
// else "".
std::string StillCheckedId(const CheckedFolderId& now) {
    std::lock_guard<std::mutex> lock(checkedIdMutex);
    if (checkedId.id.empty() || !now.keys || checkedId.keys != now.keys ||
        checkedId.dataPath != now.dataPath || checkedId.place != now.place ||
        checkedId.resolved != now.resolved || checkedId.bytes != now.bytes ||
        checkedId.hive != platform::HiveStamp(platform::HKEY_LOCAL_MACHINE))
        return std::string();
    return checkedId.id;
}

// Keeps `now` (its id just checked in bytes that were not rewritten) once
// the hive is seen to hold it as the folder's id under one stamp.
void KeepCheckedId(CheckedFolderId now) {
    now.hive = platform::HiveStamp(platform::HKEY_LOCAL_MACHINE);
    if (now.hive.empty() || !now.keys || IdSeenAt(now.resolved) != now.id ||
        platform::HiveStamp(platform::HKEY_LOCAL_MACHINE) != now.hive)
        return;
    std::lock_guard<std::mutex> lock(checkedIdMutex);
    checkedId = std::move(now);
}

}  // namespace

std::string DataFolderId(const std::string& dataPath, std::string* problem) {
    const std::string path = FolderIdPath(dataPath);
    const auto fail = [&](const std::string& why) {
        const std::string text = IdProblem(path, why);
        if (problem != nullptr) *problem = text;
        return std::string();
    };
    if (RecordMac(kFolderIdContext, "").empty())
        return fail("cannot be read: this workstation lacks the installation's keys");
    const std::uint64_t place = platform::FolderNumber(FolderOf(dataPath));
    const std::string resolved = platform::ResolvedFolderPath(FolderOf(dataPath));
    if (place == 0 || resolved.empty())
        return fail("cannot be read: the folder cannot be looked at");
    CheckedFolderId now;
    now.keys = CardDataKeys();
    now.dataPath = dataPath;
    now.place = place;
    now.resolved = resolved;
    if (platform::ReadBoundedRegularFile(path, kFolderIdFileLimit, now.bytes) ==
        platform::RegularFileRead::Ok) {
        const std::string still = StillCheckedId(now);
        if (!still.empty()) return still;
    }
    const std::string seen = IdSeenAt(resolved);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A second turn reads the id another workstation put in place.
        std::string bytes;
        IdFile file;
        switch (platform::ReadBoundedRegularFile(path, kFolderIdFileLimit, bytes)) {
            case platform::RegularFileRead::Ok: {
                if (!IdOf(bytes, &file)) return fail("is not one this installation made");
                const std::string& id = file.id;
                if (file.bound && file.place != place)
                    return fail(
                        "was made for another folder: this folder is a copy, or was put back "
                        "from one");
                // An id support made in place of the one seen is taken.
                if (!seen.empty() && seen != id && seen != file.after)
                    return fail("is not the one this workstation last saw in this folder");
                if (!file.bound) {
                    // The form from before names no place: bound to this one,
                    // the id kept.
                    if (platform::ReplaceFileContents(path, SealedId(id, place),
                                                      platform::ModeUnderUmask(0666)) !=
                        platform::FileStatus::Ok)
                        return fail("cannot be bound to its folder");
                    WriteVitalLog(
                        FormatText("The data folder's identity %s was bound to its "
                                   "folder\n",
                                   path.c_str()));
                }
                NoteIdSeenAt(resolved, id);
                if (file.bound) {
                    now.bytes = bytes;
                    now.id = id;
                    KeepCheckedId(std::move(now));
                }
                return id;
            }
            case platform::RegularFileRead::NotRegular:
                return fail("is not a regular file");
            case platform::RegularFileRead::TooLarge:
                return fail("is not one this installation made");
            case platform::RegularFileRead::Failed:
                return fail("cannot be read (" +
                            platform::SystemErrorText(platform::LastSystemError()) + ")");
            case platform::RegularFileRead::Missing: {
                // A folder whose journals this workstation saw, or that
                // holds journals, does not start again under a new id.
                if (!seen.empty())
                    return fail("is gone, though this workstation saw it in this folder");
                if (HoldsJournals(dataPath))
                    return fail("is gone, though the folder holds journals made under it");
                std::string made;
                const platform::FileStatus put = MakeId(path, place, &made);
                if (put == platform::FileStatus::Failed) return fail("cannot be made");
                if (put == platform::FileStatus::Ok) {
                    NoteIdSeenAt(resolved, made);
                    return made;
                }
                break;  // another made it first: read it
            }
        }
    }
    return fail("cannot be made");
}

bool ResetDataFolderId(const std::string& dataPath, std::string* id, std::string* what) {
    const std::string path = FolderIdPath(dataPath);
    const std::uint64_t place = platform::FolderNumber(FolderOf(dataPath));
    const std::string resolved = platform::ResolvedFolderPath(FolderOf(dataPath));
    if (RecordMac(kFolderIdContext, "").empty() || place == 0 || resolved.empty()) {
        *what = "the identity cannot be reset here (no keys, or the folder cannot be looked at)";
        return false;
    }
    std::string bytes;
    IdFile file;
    const platform::RegularFileRead read =
        platform::ReadBoundedRegularFile(path, kFolderIdFileLimit, bytes);
    const bool sealed = read == platform::RegularFileRead::Ok && IdOf(bytes, &file);
    if (sealed && (!file.bound || file.place == place)) {
        if (!file.bound && platform::ReplaceFileContents(path, SealedId(file.id, place, file.after),
                                                         platform::ModeUnderUmask(0666)) !=
                               platform::FileStatus::Ok) {
            *what = "the identity cannot be bound to its folder";
            return false;
        }
        *id = file.id;
        *what = "identity " + file.id + " kept";
    } else {
        // Whatever stands at the name is kept beside it, never deleted.
        std::string aside;
        if (read != platform::RegularFileRead::Missing) {
            aside = path + "." + RandomHex(4) + ".reset";
            if (platform::RenameFileExclusive(path, aside) != platform::FileStatus::Ok) {
                *what = "the identity in place cannot be moved aside";
                return false;
            }
        }
        // The new id names the one it replaces, so that the workstations
        // that saw that one take it without a reset of their own.
        const std::string seen = IdSeenAt(resolved);
        const std::string after = sealed ? file.id : seen;
        std::string made;
        if (MakeId(path, place, &made, after) != platform::FileStatus::Ok) {
            *what = "a new identity cannot be made";
            return false;
        }
        *id = made;
        *what =
            "new identity " + made +
            (aside.empty() ? std::string(" (none was there)") : ", the one there kept as " + aside);
    }
    NoteIdSeenAt(resolved, *id);
    return true;
}

std::string FolderSealContext(const std::string& folderId, const std::string& context) {
    return "folder " + folderId + " " + context;
}

}  // namespace tekra
