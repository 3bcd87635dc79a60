// tekra-access-code: support's side of the access lock of the merchant
// settings, and the installer's step that gives a practice its key.
//
//   tekra-access-code new-master FILE
//       (support, once) makes the master key: the new file FILE (mode 0600)
//       holds 32 random bytes as 64 hex digits
//   tekra-access-code practice-key MASTER VELMOR-ID FILE
//       (support, per practice) writes the practice key of VELMOR-ID to the
//       new file FILE (mode 0600), for the installer
//   tekra-access-code install FILE
//       (installer, as root, on every workstation of the practice) stores the
//       practice key of FILE in the access key folder, which only the access
//       check's group reads (QN_TEKRA/records/cardkeys/SupportAccessCode.h),
//       and removes any older copy from the machine hive
//   tekra-access-code move-key
//       (installer, as root, once after an upgrade) moves the practice key an
//       older installation kept in the machine hive into the key folder
//   tekra-access-code phone TEXT
//       (installer) stores the support telephone number the access dialog
//       shows (REG_SZ "SupportPhone" beside the key)
//   tekra-access-code issue MASTER VELMOR-ID YYYY-MM-DD HH
//       (support, on a call) prints the authorization number of VELMOR-ID for
//       the practice's local date and hour (00-23)
//
// The master key never leaves support: a workstation holds only its
// practice's key, which opens that practice alone. A number is accepted in
// the hour it was issued for and the next hour of the same date. Key files
// are never printed. The store is the one of TEKRA_REGISTRY_ROOT, as for the
// library. Exit 0 on success, 1 on failure, 2 on wrong usage.
#include <crypto++/misc.h>
#include <crypto++/osrng.h>

#include <cstdio>
#include <string>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/SupportAccessCode.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"

namespace {

using tekra::SupportKey;

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: tekra-access-code new-master FILE\n"
        "       tekra-access-code practice-key MASTER VELMOR-ID FILE\n"
        "       tekra-access-code install FILE\n"
        "       tekra-access-code move-key\n"
        "       tekra-access-code phone TEXT\n"
        "       tekra-access-code issue MASTER VELMOR-ID YYYY-MM-DD HH\n",
        out);
}

int Usage() {
    PrintUsage(stderr);
    return 2;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "tekra-access-code: %s\n", why.c_str());
    return 1;
}

// Wiped from memory on every way out.
struct Secret {
    SupportKey bytes;
    ~Secret() {
        if (!bytes.empty()) CryptoPP::SecureWipeBuffer(bytes.data(), bytes.size());
    }
};

bool AllDigits(const std::string& text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

bool ValidVelmorId(const std::string& id) {
    return AllDigits(id) && id.size() <= tekra::kVelmorIdMaxLength;
}

// A key file: 64 hex digits, then at most white space.
bool ReadKeyFile(const std::string& path, SupportKey* key) {
    platform::File file;
    if (file.Open(path, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok)
        return false;
    char text[160] = {};
    std::size_t done = 0;
    const platform::FileStatus read = file.ReadAt(0, text, sizeof text, &done);
    if (read != platform::FileStatus::Ok && read != platform::FileStatus::ShortTransfer)
        return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const std::size_t digits = 2 * tekra::kSupportKeyLength;
    bool ok = done >= digits;
    for (std::size_t i = digits; ok && i < done; ++i)
        ok = text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t';
    key->assign(tekra::kSupportKeyLength, 0);
    for (std::size_t i = 0; ok && i < tekra::kSupportKeyLength; ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        ok = high >= 0 && low >= 0;
        if (ok) (*key)[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(text), sizeof text);
    return ok;
}

// Writes the new file `path` (mode 0600) with the key in hex.
bool WriteKeyFile(const std::string& path, const SupportKey& key) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : key) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    text.push_back('\n');
    // Made and written through one descriptor: the name is never opened
    // again, so a link swapped in for it meanwhile leads the key nowhere.
    const bool written =
        platform::CreateFileThroughDescriptor(path, text, 0600) == platform::FileStatus::Ok;
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(text.data()), text.size());
    return written;
}

// "YYYY-MM-DD" to "YYYYMMDD"; false when it is no calendar date.
bool DateDigits(const std::string& text, std::string* digits) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    const std::string year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
    if (!AllDigits(year) || !AllDigits(month) || !AllDigits(day)) return false;
    const int y = std::stoi(year), m = std::stoi(month), d = std::stoi(day);
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    *digits = year + month + day;
    return true;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (argc == 2 && (command == "--help" || command == "-h")) {
        PrintUsage(stdout);
        std::fputs(
            "Support makes its master key and a practice's key and issues the numbers; the "
            "installer stores the practice key and the support number in this workstation's "
            "machine hive. Key files are made with mode 0600 and never printed.\n",
            stdout);
        return 0;
    }
    if (command == "new-master" && argc == 3) {
        Secret master;
        master.bytes.assign(tekra::kSupportKeyLength, 0);
        CryptoPP::AutoSeededRandomPool pool;
        pool.GenerateBlock(master.bytes.data(), master.bytes.size());
        if (!WriteKeyFile(argv[2], master.bytes))
            return Fail(std::string("cannot make the new file ") + argv[2]);
        return 0;
    }
    if (command == "practice-key" && argc == 5) {
        if (!ValidVelmorId(argv[3])) return Fail("a Velmor ID is 1 to 8 decimal digits");
        Secret master, practice;
        if (!ReadKeyFile(argv[2], &master.bytes))
            return Fail(std::string("no master key in ") + argv[2]);
        practice.bytes = tekra::PracticeSupportKey(master.bytes, argv[3]);
        if (!WriteKeyFile(argv[4], practice.bytes))
            return Fail(std::string("cannot make the new file ") + argv[4]);
        return 0;
    }
    if (command == "install" && argc == 3) {
        Secret practice;
        if (!ReadKeyFile(argv[2], &practice.bytes))
            return Fail(std::string("no practice key in ") + argv[2]);
        if (!tekra::StoreSupportAccessKey(practice.bytes))
            return Fail("cannot write the access key folder or the registry store");
        return 0;
    }
    if (command == "move-key" && argc == 2) {
        Secret practice;
        if (!tekra::ReadLegacySupportAccessKey(&practice.bytes))
            return Fail("no practice key in the machine hive");
        if (!tekra::StoreSupportAccessKey(practice.bytes))
            return Fail("cannot write the access key folder or the registry store");
        return 0;
    }
    if (command == "phone" && argc == 3) {
        const std::string phone = argv[2];
        const platform::Hive hive = platform::HKEY_LOCAL_MACHINE;
        if (phone.empty() ||
            platform::RegCreateKey(hive, tekra::kCardDataKeyPath) != platform::RegStatus::Ok ||
            platform::RegSetValue(hive, tekra::kCardDataKeyPath, tekra::kSupportPhoneValue,
                                  platform::REG_SZ, phone.c_str(),
                                  phone.size() + 1) != platform::RegStatus::Ok)
            return Fail("cannot write the registry store");
        return 0;
    }
    if (command == "issue" && argc == 6) {
        const std::string velmorId = argv[3];
        std::string date;
        const std::string hour = argv[5];
        if (!ValidVelmorId(velmorId)) return Fail("a Velmor ID is 1 to 8 decimal digits");
        if (!DateDigits(argv[4], &date)) return Fail("the date is YYYY-MM-DD");
        if (hour.size() != 2 || !AllDigits(hour) || std::stoi(hour) > 23)
            return Fail("the hour is 00 to 23");
        Secret master, practice;
        if (!ReadKeyFile(argv[2], &master.bytes))
            return Fail(std::string("no master key in ") + argv[2]);
        practice.bytes = tekra::PracticeSupportKey(master.bytes, velmorId);
        std::printf(
            "%s\n",
            tekra::AccessNumberFor(practice.bytes, velmorId, date, std::stoi(hour)).c_str());
        return 0;
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
