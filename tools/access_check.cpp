// tekra-access-check: the one program that reads the support access key.
//
//   tekra-access-check SECONDS
//       standard input: the Velmor ID and the authorization number, a line
//       each (at most 64 bytes in all). Exit 0 when the number is valid for
//       the local date and hour of SECONDS (seconds since 1970) or the hour
//       before on the same date, 1 when it is not, 3 when no practice key is
//       installed, 2 on wrong usage.
//
// Installed setgid to the group of the access key folder (root:tekra-access,
// mode 2755), so that the library's users, who are no members of that
// group, can have a number checked but can read neither the key nor any
// number. It prints nothing and logs nothing; the workstation's count of
// wrong numbers is kept by the library's access gate.
#include <crypto++/misc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QN_TEKRA/records/cardkeys/SupportAccessCode.h"
#include "platform/os/console.h"

namespace {

constexpr int kValid = 0;
constexpr int kInvalid = 1;
constexpr int kUsage = 2;
constexpr int kNoKey = 3;

bool AllDigits(const std::string& text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

int Run(int argc, char** argv) {
    if (argc != 2 || !AllDigits(argv[1]) || std::string(argv[1]).size() > 18) return kUsage;
    const long long seconds = std::strtoll(argv[1], nullptr, 10);
    char buffer[65] = {};
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, stdin);
    std::string input(buffer, read);
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(buffer), sizeof buffer);
    const std::size_t first = input.find('\n');
    const std::size_t second = first == std::string::npos ? first : input.find('\n', first + 1);
    if (read == sizeof buffer || second == std::string::npos || second + 1 != input.size()) {
        platform::WipeSecret(input);
        return kUsage;
    }
    const std::string velmorId = input.substr(0, first);
    std::string number = input.substr(first + 1, second - first - 1);
    platform::WipeSecret(input);
    tekra::SupportKey key;
    if (!tekra::ReadSupportAccessKey(&key)) {
        platform::WipeSecret(number);
        return kNoKey;
    }
    const bool valid = tekra::IsValidAccessCodeUnder(key, velmorId, number, seconds);
    CryptoPP::SecureWipeBuffer(key.data(), key.size());
    platform::WipeSecret(number);
    return valid ? kValid : kInvalid;
}

}  // namespace

// Under the sanitizers of a test build: a setgid program reads no options
// from its environment and cannot stop its own threads for the leak check,
// so it runs without it (the other checks stay on).
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "detect_leaks=0";
}
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() {
    return 1;
}

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception&) {
        return kInvalid;
    }
}
