// tekra-reg: sets one value of the registry store the library reads (HKCU in
// the folder TEKRA_REGISTRY_ROOT names, HKLM in the machine folder beside it
// or TEKRA_MACHINE_REGISTRY_ROOT, or the default ones), for scripts that
// prepare a workstation: the COM port map, the modem's port, "OnlineEnabled",
// the gateway hosts, the CA file, the print command.
//
//   tekra-reg HKLM|HKCU <key> <name> sz <text>
//   tekra-reg HKLM|HKCU <key> <name> dword <number>
//   tekra-reg HKLM|HKCU <key> <name> binary <hex bytes>
//
// The key is made when missing. Exit codes: 0 set, 1 the store refused,
// 2 usage.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/registry.h"

namespace {

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: tekra-reg HKLM|HKCU <key> <name> sz|dword|binary <value>\n"
        "       (dword: decimal or 0x hex; binary: hex digits, two a byte)\n",
        out);
}

int Usage() {
    PrintUsage(stderr);
    return 2;
}

bool HexBytes(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
        if (*end != '\0') return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        PrintUsage(stdout);
        std::fputs(
            "Sets one value of the registry store the library reads: HKLM in the "
            "machine hive, HKCU in the user's own; the key is made when missing.\n",
            stdout);
        return 0;
    }
    if (argc != 6) return Usage();
    const std::string hiveName = argv[1], key = argv[2], name = argv[3], kind = argv[4],
                      value = argv[5];
    platform::Hive hive;
    if (hiveName == "HKLM") {
        hive = platform::HKEY_LOCAL_MACHINE;
    } else if (hiveName == "HKCU") {
        hive = platform::HKEY_CURRENT_USER;
    } else {
        return Usage();
    }
    std::vector<unsigned char> bytes;
    std::uint32_t type = 0;
    if (kind == "sz") {
        type = platform::REG_SZ;
        bytes.assign(value.begin(), value.end());
        bytes.push_back(0);
    } else if (kind == "dword") {
        char* end = nullptr;
        const unsigned long long number = std::strtoull(value.c_str(), &end, 0);
        if (value.empty() || *end != '\0' || number > 0xFFFFFFFFull) return Usage();
        const auto word = static_cast<std::uint32_t>(number);
        type = platform::REG_DWORD;
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
    } else if (kind == "binary") {
        type = platform::REG_BINARY;
        if (!HexBytes(value, bytes)) return Usage();
    } else {
        return Usage();
    }
    if (platform::RegCreateKey(hive, key) != platform::RegStatus::Ok ||
        platform::RegSetValue(hive, key, name, type, bytes.data(), bytes.size()) !=
            platform::RegStatus::Ok) {
        std::fprintf(stderr, "tekra-reg: the registry store refused %s\\%s\n", key.c_str(),
                     name.c_str());
        return 1;
    }
    return 0;
}
