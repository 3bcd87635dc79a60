/*
 * Locates, syncs and reads the card readers' settings file and keeps the one cached flag from it.
 * Both readers sync the two copies first and then read the per-user copy, so a file present only
 * for all users reaches the user.
 */
#include "QN_TEKRA/records/payments/CardReaderSettings.h"

#include <cstdlib>

#include "QN_TEKRA/data/Paths.h"
#include "platform/os/inifile.h"
#include "platform/os/paths.h"

namespace CardSwiper {
namespace {

// One byte, as the card-reader code reads it; constant-initialised so that
// no constructor order matters at load.
unsigned char doNotUseWts = 0;

}  // namespace

std::string GetSettingsFolder(bool common) {
    const std::string base =
        common ? platform::CommonAppDataFolder() : platform::UserAppDataFolder();
    // An unknown base folder gives an empty path, which every caller takes as no settings.
    if (base.empty()) return std::string();
    const std::string folder = tekra::JoinPath(tekra::JoinPath(base, "Calvora"), "Velmor");
    return platform::CreateFolderPath(folder) ? folder : std::string();
}

void GetIniFilePath(std::string& path, bool common) {
    const std::string folder = GetSettingsFolder(common);
    path = folder.empty() ? std::string() : tekra::JoinPath(folder, kIniFileName);
}

void SyncIniFiles() {
    std::string user;
    std::string common;
    GetIniFilePath(user, false);
    GetIniFilePath(common, true);
    if (user.empty() || common.empty()) return;
    // Order matters: the all-users copy first seeds a missing user copy, then a still-missing
    // all-users copy is seeded from the user copy, so one existing copy is enough for both.
    platform::CopyFileIfMissing(common, user);
    platform::CopyFileIfMissing(user, common);
}

bool GetDoNotUseWts(bool reload) {
    if (reload) LoadDoNotUseWts();
    return doNotUseWts != 0;
}

void LoadDoNotUseWts() noexcept {
    try {
        // Cleared first so that an early return or an exception leaves the flag off.
        doNotUseWts = 0;
        SyncIniFiles();
        std::string path;
        GetIniFilePath(path, false);
        if (path.empty()) return;
        doNotUseWts =
            platform::GetProfileInt(path, kCardReaderSection, kDoNotUseWtsKey, 0) != 0 ? 1 : 0;
    } catch (...) {
        doNotUseWts = 0;
    }
}

bool SetDoNotUseWts(bool value) {
    // The cache changes even when no path is known or the write fails.
    doNotUseWts = value ? 1 : 0;
    std::string path;
    GetIniFilePath(path, false);
    if (path.empty()) return false;
    return platform::WriteProfileString(path, kCardReaderSection, kDoNotUseWtsKey,
                                        value ? "1" : "0");
}

void ClearDoNotUseWts() noexcept {
    doNotUseWts = 0;
}

bool IsRemoteSession(bool forget) {
    // 0 unknown, 1 local, 2 remote.
    static int cached = 0;
    if (forget) cached = 0;
    // Example: an empty endpoint caches 1 (local); any text caches 2.
    if (cached == 0) cached = platform::RemoteChannelEndpoint().empty() ? 1 : 2;
    return cached == 2;
}

unsigned char PortTypeFromText(const std::string& text, int& port) {
    std::string upper = text.substr(0, kPortTextLength);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "KB") return 4;
    if (upper == "USB") return 1;
    if (upper == "USBKB") return 2;
    // Prefix test: "COM3" and "com12x" give ports 3 and 12; "COM", "COM0" or "COMX" give type 0
    // and leave `port` unchanged.
    if (upper.rfind("COM", 0) == 0) {
        // strtol, not atoi: the text may hold more digits than an int.
        const long number = std::strtol(upper.c_str() + 3, nullptr, 10);
        if (number > 0 && number <= 0x7FFFFFFF) {
            port = static_cast<int>(number);
            return 3;
        }
    }
    return 0;
}

unsigned char ReadLocalPortConfig(int& port) {
    // Preset so that an empty path, or a text that is not a COM port, still leaves port 1.
    port = 1;
    SyncIniFiles();
    std::string path;
    GetIniFilePath(path, false);
    if (path.empty()) return 0;
    const std::string text = platform::GetProfileString(path, kCardReaderSection, kPortKey,
                                                        kDefaultPort, kPortTextLength);
    return PortTypeFromText(text, port);
}

}  // namespace CardSwiper
