#pragma once
// The workstation settings file "QN_TEKRA.ini" of the card readers and the
// cached "DoNotUseWts" flag read from it when the library is loaded.
//
// The file has two copies: a per-user one in "<per-user application
// data>/Calvora/Velmor" and an all-users one in "<all-users application
// data>/Calvora/Velmor" (platform/paths.h names both folders). Section
// "Card Reader", key "DoNotUseWts": integer, 0 by default; nonzero keeps the
// card readers to the local reader in a remote session.
//
// These routines keep no state besides the cached flag and use no other
// global object, so the load sequence may call them.
#include <string>

namespace CardSwiper {

constexpr const char kIniFileName[] = "QN_TEKRA.ini";
constexpr const char kCardReaderSection[] = "Card Reader";
constexpr const char kDoNotUseWtsKey[] = "DoNotUseWts";

// The settings folder (per-user, or all-users when `common`), created when
// missing; empty when the base folder is not known or the folder cannot be
// made.
std::string GetSettingsFolder(bool common);
// "<settings folder>/QN_TEKRA.ini" into `path`; empty when the folder is.
void GetIniFilePath(std::string& path, bool common);
// Copies the all-users file to the per-user path, then the per-user file to
// the all-users path, each only where the target is missing.
void SyncIniFiles();
// The cached flag; with `reload` the copies are synced and the flag read
// again from the per-user file first.
bool GetDoNotUseWts(bool reload);
// The load step: syncs the copies and reads the flag (clear for an empty
// path, a missing file or key, or 0). Never throws.
void LoadDoNotUseWts() noexcept;
// Forgets the cached flag (the unload step).
void ClearDoNotUseWts() noexcept;

}  // namespace CardSwiper
