#include "QN_TEKRA/records/cardkeys/RecordSeal.h"

#include <crypto++/hmac.h>
#include <crypto++/misc.h>
#include <crypto++/secblock.h>
#include <crypto++/sha.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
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

}  // namespace tekra
