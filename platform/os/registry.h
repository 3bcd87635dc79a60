#pragma once
// The registry of the desktop platform as a key/value store in files.
//
// Each hive is one file "<root>/<hive name>.reg" under the root folder
// $TEKRA_REGISTRY_ROOT (default "$XDG_CONFIG_HOME/QN_TEKRA/registry", with
// "$HOME/.config" when XDG_CONFIG_HOME is unset). Key paths are spelled as
// the design spells them ("Software\Brevant\Halvix\Caches"), components
// separated by '\' (empty components are ignored); key and value names
// compare without case and keep the spelling of their creation.
//
// Hive file: one record a line, fields separated by TAB, lines ending in LF.
//
// | field | content                         | meaning                        |
// |-------|---------------------------------|--------------------------------|
// | 0     | "K" or "V"                      | a key, or a value of a key     |
// | 1     | key path                        | full path under the hive       |
// | 2     | value name ("V" only)           | "" is the key's default value  |
// | 3     | decimal type ("V" only)         | REG_SZ 1, REG_EXPAND_SZ 2,     |
// |       |                                 | REG_BINARY 3, REG_DWORD 4      |
// | 4     | lower-case hex bytes ("V" only) | the data exactly as set; a     |
// |       |                                 | string keeps its NUL, a DWORD  |
// |       |                                 | is 4 bytes little-endian       |
//
// Every change reads the hive, changes it and writes it to a temporary file
// "<hive name>.reg.<uuid>.tmp" (made exclusively, mode 0600, never
// through a link) that is renamed over the hive, under an exclusive lock of
// "<hive name>.lock" (opened without following a link), so that no change of
// another process is lost. A hive file that does not parse is reported as
// unreadable and never rewritten. Names holding TAB, CR or LF are refused.
//
// The store's folders (the root and, for the default root, the "QN_TEKRA"
// folder above it) are the user's own: made with mode 0700, and refused
// (`RegStatus::Unsafe`, with a log line) when one is owned by another user,
// is open to others or is a link. Without HOME and XDG_CONFIG_HOME the home
// folder comes from the password database; without one the store refuses
// every change (never a shared folder in its place).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class Hive { CurrentUser, LocalMachine };
constexpr Hive HKEY_CURRENT_USER = Hive::CurrentUser;
constexpr Hive HKEY_LOCAL_MACHINE = Hive::LocalMachine;

constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;

enum class RegStatus {
    Ok,
    NotFound,  // no such key or value
    BadName,   // a name the store cannot hold
    Damaged,   // the hive file does not parse
    Failed,    // the file system refused
    Unsafe,    // the store's folder is another user's or open to others, or
               // no home folder is known
};

// Where the store's refusals are written (one line each, without a line
// end) besides the debugger output; the library points it at its log.
using RegistryLogSink = void (*)(const char* line);
void SetRegistryLogSink(RegistryLogSink sink);

// The root folder of the store; "" when no home folder is known.
std::string RegistryRoot();
// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* HiveName(Hive hive);

bool RegKeyExists(Hive hive, const std::string& path);
// Creates the key and every missing parent. Ok when it exists afterwards.
RegStatus RegCreateKey(Hive hive, const std::string& path);
// Reads a value: its type and bytes.
RegStatus RegQueryValue(Hive hive, const std::string& path, const std::string& name,
                        std::uint32_t* type, std::vector<unsigned char>* data);
// A string value (REG_SZ or REG_EXPAND_SZ) up to its NUL; "" when missing or
// of another type.
std::string RegQueryString(Hive hive, const std::string& path, const std::string& name);
// Sets a value of an existing key (NotFound when the key is missing).
RegStatus RegSetValue(Hive hive, const std::string& path, const std::string& name,
                      std::uint32_t type, const void* data, std::size_t size);
RegStatus RegDeleteValue(Hive hive, const std::string& path, const std::string& name);
// Deletes the key with all its subkeys and values.
RegStatus RegDeleteTree(Hive hive, const std::string& path);
// Names of the direct subkeys, ordered without case.
std::vector<std::string> RegEnumSubkeys(Hive hive, const std::string& path);

}  // namespace platform
