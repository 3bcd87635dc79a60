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
#include "platform/os/registry.h"

namespace tekra {
namespace {

constexpr char kSealLabel[] = "TEKRA record seal 1";
constexpr std::size_t kMacBytes = kRecordMacDigits / 2;

// The sealing key of the current pair, made once a pair.
bool SealingKey(CryptoPP::SecByteBlock* key) {
    static std::mutex mutex;
    static std::weak_ptr<const CardDataKeyPair> madeFor;
    static CryptoPP::SecByteBlock made;
    const std::shared_ptr<const CardDataKeyPair> pair = CardDataKeys();
    if (!pair || pair->privateKey.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex);
    if (madeFor.lock() != pair) {
        CryptoPP::HMAC<CryptoPP::SHA256> hmac(pair->privateKey.data(), pair->privateKey.size());
        made.New(CryptoPP::HMAC<CryptoPP::SHA256>::DIGESTSIZE);
        hmac.CalculateDigest(made, reinterpret_cast<const CryptoPP::byte*>(kSealLabel),
                             sizeof kSealLabel - 1);
        madeFor = pair;
    }
    *key = made;
    return true;
}

bool MacBytes(const std::string& context, const std::string& bytes, CryptoPP::byte* out) {
    CryptoPP::SecByteBlock key;
    if (!SealingKey(&key)) return false;
    CryptoPP::HMAC<CryptoPP::SHA256> hmac(key, key.size());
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
constexpr std::size_t kFolderIdBytes = 16;
constexpr std::size_t kFolderIdFileLimit = 256;

std::string FolderIdPath(const std::string& dataPath) {
    if (dataPath.empty()) return kDataFolderIdFile;
    return dataPath.back() == '/' ? dataPath + kDataFolderIdFile
                                  : dataPath + "/" + kDataFolderIdFile;
}

std::string SealedId(const std::string& id) {
    const std::string mac = RecordMac(kFolderIdContext, id);
    return mac.empty() ? std::string() : id + " #" + mac + "\n";
}

// The id an id file holds when it is sealed by this installation.
bool IdOf(const std::string& bytes, std::string* id) {
    const std::string digits = bytes.substr(0, kFolderIdBytes * 2);
    if (digits.size() != kFolderIdBytes * 2 ||
        bytes.size() < digits.size() + 2 + kRecordMacDigits ||
        bytes.compare(digits.size(), 2, " #") != 0)
        return false;
    std::string mac = bytes.substr(digits.size() + 2);
    while (!mac.empty() && (mac.back() == '\n' || mac.back() == '\r')) mac.pop_back();
    if (!LooksLikeRecordMac(digits.substr(0, kRecordMacDigits)) ||
        !RecordMacMatches(kFolderIdContext, digits, mac))
        return false;
    *id = digits;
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

}  // namespace

std::string DataFolderId(const std::string& dataPath, std::string* problem) {
    std::string why;
    if (RecordMac(kFolderIdContext, "").empty()) {
        why = "cannot be read: this workstation lacks the installation's keys";
    } else {
        const std::string path = FolderIdPath(dataPath);
        for (int attempt = 0; attempt < 2 && why.empty(); ++attempt) {
            // A second turn reads the id another workstation put in place.
            std::string bytes, id;
            switch (platform::ReadBoundedRegularFile(path, kFolderIdFileLimit, bytes)) {
                case platform::RegularFileRead::Ok:
                    if (IdOf(bytes, &id)) return id;
                    why = "is not one this installation made";
                    break;
                case platform::RegularFileRead::NotRegular:
                    why = "is not a regular file";
                    break;
                case platform::RegularFileRead::TooLarge:
                    why = "is not one this installation made";
                    break;
                case platform::RegularFileRead::Failed:
                    why = "cannot be read (" +
                          platform::SystemErrorText(platform::LastSystemError()) + ")";
                    break;
                case platform::RegularFileRead::Missing: {
                    // Made beside it and put in place without replacing
                    // what another workstation may have put there first.
                    CryptoPP::byte raw[kFolderIdBytes];
                    CryptoPP::AutoSeededRandomPool().GenerateBlock(raw, sizeof raw);
                    CryptoPP::byte tag[8];
                    CryptoPP::AutoSeededRandomPool().GenerateBlock(tag, sizeof tag);
                    const std::string made = Hex(raw, sizeof raw);
                    const std::string temp = path + "." + Hex(tag, sizeof tag) + ".new";
                    if (platform::ReplaceFileContents(temp, SealedId(made),
                                                      platform::ModeUnderUmask(0666)) !=
                        platform::FileStatus::Ok) {
                        why = "cannot be made";
                        break;
                    }
                    const platform::FileStatus put = platform::RenameFileExclusive(temp, path);
                    if (put != platform::FileStatus::Ok) platform::RemoveFile(temp);
                    if (put == platform::FileStatus::Ok) {
                        WriteVitalLog(
                            FormatText("The data folder's identity %s was made\n", path.c_str()));
                        return made;
                    }
                    if (put != platform::FileStatus::Exists) why = "cannot be made";
                    break;  // another made it first: read it
                }
            }
        }
        if (!why.empty()) {
            const std::string text = IdProblem(path, why);
            if (problem != nullptr) *problem = text;
            return std::string();
        }
    }
    if (why.empty()) why = "cannot be made";
    if (problem != nullptr) *problem = IdProblem(FolderIdPath(dataPath), why);
    return std::string();
}

std::string FolderSealContext(const std::string& folderId, const std::string& context) {
    return "folder " + folderId + " " + context;
}

}  // namespace tekra
