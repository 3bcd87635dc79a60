#pragma once
// The workstation settings file "QN_TEKRA.ini" of the card readers and the
// cached "DoNotUseWts" flag read from it when the library is loaded.
//
// The file has two copies: a per-user one in "<per-user application
// data>/Calvora/Velmor" and an all-users one in "<all-users application
// data>/Calvora/Velmor" (platform/os/paths.h names both folders). Section
// "Card Reader", key "DoNotUseWts": integer, 0 by default; nonzero keeps the
// card readers to the local reader in a remote session.
//
// These routines keep no state besides the cached flag and use no other
// global object, so the load sequence may call them.
#include <cstddef>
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
// Sets the cached flag and writes "1" or "0" to the per-user copy; true
// when written.
bool SetDoNotUseWts(bool value);
// Forgets the cached flag (the unload step).
void ClearDoNotUseWts() noexcept;

// True when the library runs in a remote-desktop session: the channel
// agent's endpoint is configured (platform::RemoteChannelEndpoint). Computed
// once per process and cached; `forget` drops the cache (tests).
bool IsRemoteSession(bool forget = false);

// Port types of the card readers, and the [Card Reader] "Port" text of each:
//
// | type | "Port" text                     | device                          |
// |------|---------------------------------|---------------------------------|
// | 0    | anything else                   | none                            |
// | 1    | "USB" (the default)             | USB HID swipe reader            |
// | 2    | "USBKB"                         | USB reader as a keyboard        |
// | 3    | "COM%d" (port number 1 or more) | serial reader on a COM port     |
// | 4    | "KB"                            | keyboard-wedge reader           |
//
// Case is ignored; the text is cut to 20 characters before it is read.
constexpr const char kPortKey[] = "Port";
constexpr const char kDefaultPort[] = "USB";
constexpr std::size_t kPortTextLength = 20;
// The port type of a "Port" text; for type 3 `port` gets the number (it is
// left as it was otherwise).
unsigned char PortTypeFromText(const std::string& text, int& port);
// The local reader's configuration: both copies made to exist, then "Port"
// read from the per-user copy. `port` is preset to 1. Type 0 for an empty
// settings path.
unsigned char ReadLocalPortConfig(int& port);

}  // namespace CardSwiper
