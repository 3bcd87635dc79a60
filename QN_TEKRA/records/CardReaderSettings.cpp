/*
 * Finds, syncs and reads the card readers' settings file and caches its one flag in `doNotUseWts`.
 * `LoadDoNotUseWts` fills the cache and `GetDoNotUseWts` answers from it.
 */
#include "QN_TEKRA/records/CardReaderSettings.h"

#include "QN_TEKRA/data/Paths.h"
#include "platform/inifile.h"
#include "platform/paths.h"

namespace CardSwiper {
namespace {

// One byte, as the card-reader code reads it; constant-initialised so that
// no constructor order matters at load.
unsigned char doNotUseWts = 0;

}  // namespace

std::string GetSettingsFolder(bool common) {
    const std::string base =
        common ? platform::CommonAppDataFolder() : platform::UserAppDataFolder();
    if (base.empty()) return std::string();
    const std::string folder = tekra::JoinPath(tekra::JoinPath(base, "Calvora"), "Velmor");
    // The answer is also empty when the folder cannot be created, so callers treat a failed create
    // like an unknown base.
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
    // The shared copy goes first, so a new user starts from it; then the user's copy seeds a
    // missing shared one.
    platform::CopyFileIfMissing(common, user);
    platform::CopyFileIfMissing(user, common);
}

bool GetDoNotUseWts(bool reload) {
    if (reload) LoadDoNotUseWts();
    return doNotUseWts != 0;
}

void LoadDoNotUseWts() noexcept {
    try {
        // The flag is cleared before any step, so an early return or a caught exception leaves it
        // off. The catch keeps exceptions out of this noexcept function, where they would end the
        // program.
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

void ClearDoNotUseWts() noexcept {
    doNotUseWts = 0;
}

}  // namespace CardSwiper
