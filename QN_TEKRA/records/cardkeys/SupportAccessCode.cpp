/*
 * Derives and checks support access numbers. HMAC-SHA-256 turns a master key and Velmor ID into a
 * practice key, and that key, the ID, a local date and an hour into a 12-digit number.
 * `IsValidAccessCode` reads no key: it passes the ID and number to the separate access check
 * program and trusts only its exit code, while `IsValidAccessCodeUnder` compares in-process for a
 * caller that already holds the key. The key file and check program come from build constants
 * unless test switches override them.
 */
#include "QN_TEKRA/records/cardkeys/SupportAccessCode.h"

#include <crypto++/hmac.h>
#include <crypto++/misc.h>
#include <crypto++/sha.h>

#include <cstdio>
#include <ctime>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"
#include "platform/os/spawn.h"
#include "platform/os/testswitch.h"

namespace tekra {
namespace {

using Mac = CryptoPP::HMAC<CryptoPP::SHA256>;

// The digest is always `Mac::DIGESTSIZE` (32) bytes, whatever the key length.
SupportKey MacOf(const SupportKey& key, const std::string& message) {
    SupportKey digest(Mac::DIGESTSIZE);
    Mac mac(key.data(), key.size());
    mac.CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(message.data()),
                        message.size());
    return digest;
}

// Equal texts of the same length, in time independent of where they differ.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(a.data()),
                                     reinterpret_cast<const CryptoPP::byte*>(b.data()), a.size());
}

}  // namespace

SupportKey PracticeSupportKey(const SupportKey& masterKey, const std::string& velmorId) {
    return MacOf(masterKey, velmorId);
}

std::string AccessNumberFor(const SupportKey& practiceKey, const std::string& velmorId,
                            const std::string& date, int hour) {
    char hourText[16];
    // The hour is zero-padded, so 7 becomes "07" and the message reads "<ID>|<date>|07", matching
    // the two-digit hour of the header's derivation.
    std::snprintf(hourText, sizeof hourText, "%02d", hour);
    const SupportKey digest = MacOf(practiceKey, velmorId + "|" + date + "|" + hourText);
    std::uint64_t value = 0;
    // The first 8 digest bytes are packed big-endian: a digest starting 00 00 00 00 00 00 01 00
    // gives 256, printed as "000000000256".
    for (int i = 0; i < 8; ++i) value = (value << 8) | digest[static_cast<std::size_t>(i)];
    char number[kAccessNumberLength + 1];
    std::snprintf(number, sizeof number, "%012llu",
                  static_cast<unsigned long long>(value % 1000000000000ULL));
    return number;
}

std::string SupportAccessKeyFile() {
    std::string folder = platform::TestSwitch("TEKRA_ACCESS_KEY_DIR");
    if (folder.empty()) {
        const std::string user = platform::TestSwitch("TEKRA_REGISTRY_ROOT");
        // With only TEKRA_REGISTRY_ROOT set to R, the folder is "R.access".
        folder = user.empty() ? std::string(TEKRA_ACCESS_KEY_DIR) : user + ".access";
    }
    return folder + "/" + kSupportAccessKeyValue;
}

std::string AccessCheckProgram() {
    if (std::string program = platform::TestSwitch("TEKRA_ACCESS_CHECK"); !program.empty())
        return program;
    return platform::TestSwitchesOn() ? TEKRA_BUILT_ACCESS_CHECK : TEKRA_ACCESS_CHECK_PROGRAM;
}

bool ReadSupportAccessKey(SupportKey* key) {
    std::string bytes;
    const bool read = platform::ReadBoundedRegularFile(SupportAccessKeyFile(), kSupportKeyLength,
                                                       bytes) == platform::RegularFileRead::Ok &&
                      bytes.size() == kSupportKeyLength;
    if (read) key->assign(bytes.begin(), bytes.end());
    platform::WipeSecret(bytes);
    return read;
}

bool StoreSupportAccessKey(const SupportKey& key) {
    if (key.size() != kSupportKeyLength) return false;
    const std::string file = SupportAccessKeyFile();
    // The folder is everything before the last '/', created with setgid mode 02750 so the key file
    // can carry the folder's group.
    const std::string folder = file.substr(0, file.rfind('/'));
    if (!platform::CreateFolderPath(folder, 02750)) return false;
    std::string bytes(key.begin(), key.end());
    const bool stored =
        platform::ReplaceFileContents(file, bytes, 0640) == platform::FileStatus::Ok;
    platform::WipeSecret(bytes);
    // The machine hive copy is deleted only after the file is written, so a failed write leaves
    // the older copy in place; a value already absent counts as success.
    if (!stored) return false;
    const platform::RegStatus removed = platform::RegDeleteValue(
        platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath, kSupportAccessKeyValue);
    return removed == platform::RegStatus::Ok || removed == platform::RegStatus::NotFound;
}

bool ReadLegacySupportAccessKey(SupportKey* key) {
    std::uint32_t type = 0;
    // A value of another type or of a length other than 32 bytes is treated as absent.
    return platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kCardDataKeyPath,
                                   kSupportAccessKeyValue, &type, key) == platform::RegStatus::Ok &&
           type == platform::REG_BINARY && key->size() == kSupportKeyLength;
}

bool IsValidAccessCodeUnder(const SupportKey& practiceKey, const std::string& velmorId,
                            const std::string& authNumber, std::int64_t time) {
    if (velmorId.empty() || authNumber.empty() || authNumber.size() != kAccessNumberLength ||
        practiceKey.size() != kSupportKeyLength)
        return false;
    const std::time_t when = static_cast<std::time_t>(time);
    // A time that does not survive the round trip through `time_t` is refused rather than
    // truncated to another moment.
    if (static_cast<std::int64_t>(when) != time) return false;
    const std::tm local = platform::LocalTime(when);
    const int year = local.tm_year + 1900;
    // A moment without a local date (localtime failed) leaves the day 0.
    if (local.tm_mday < 1 || year < 1970 || year > 9999) return false;
    char date[48];
    std::snprintf(date, sizeof date, "%04d%02d%02d", year, local.tm_mon + 1, local.tm_mday);
    // Both candidates are always compared, so the time taken does not tell
    // which hour matched.
    const bool thisHour =
        SameText(AccessNumberFor(practiceKey, velmorId, date, local.tm_hour), authNumber);
    // At hour 0 there is no earlier hour on the same date, so a number issued for 23 stops working
    // at midnight.
    const bool hourBefore =
        local.tm_hour > 0 &&
        SameText(AccessNumberFor(practiceKey, velmorId, date, local.tm_hour - 1), authNumber);
    return thisHour || hourBefore;
}

bool IsValidAccessCode(std::string velmorId, std::string authNumber, std::int64_t time) {
    // Input goes to the check as newline-separated lines, so a newline inside either text would
    // shift the fields; such texts are refused here.
    if (velmorId.empty() || authNumber.empty() || authNumber.size() != kAccessNumberLength ||
        velmorId.size() > kVelmorIdMaxLength || velmorId.find('\n') != std::string::npos ||
        authNumber.find('\n') != std::string::npos)
        return false;
    std::string input = velmorId + "\n" + authNumber + "\n";
    // The check runs with no environment of ours: nothing the caller set
    // reaches the program that may read the key. A build with the test
    // switches passes on the switches the check reads, and nothing else.
    std::vector<std::string> environment;
    for (const char* name : {"TEKRA_ACCESS_KEY_DIR", "TEKRA_REGISTRY_ROOT"})
        if (std::string value = platform::TestSwitch(name); !value.empty())
            environment.push_back(std::string(name) + "=" + value);
    // The time travels as a decimal argument. The ID and number go on standard input, not the
    // argument list.
    const platform::ProgramRun run = platform::RunProgramInEnvironment(
        {AccessCheckProgram(), std::to_string(time)}, input, environment, true, true);
    // The input held the authorization number, so it is wiped once the check has run.
    platform::WipeSecret(input);
    // Exit codes 1, 2 and 3 are all refusals here, as is a program that failed to start.
    return run.started && run.exitCode == 0;
}

std::string SupportPhone() {
    const std::string phone = platform::RegQueryString(platform::HKEY_LOCAL_MACHINE,
                                                       kCardDataKeyPath, kSupportPhoneValue);
    // An empty or missing registry value gives the placeholder text.
    return phone.empty() ? std::string(kDefaultSupportPhone) : phone;
}

}  // namespace tekra
