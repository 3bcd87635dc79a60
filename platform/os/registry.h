#pragma once
// The registry of the desktop platform as a key/value store in files.
//
// Each hive is one file "<hive folder>/<hive name>.reg", the two hives in
// folders of their own, as the desktop platform keeps the machine's keys
// apart from a user's settings: a copy of the user's folder holds none of
// the machine hive (the installation's keys), so nothing sealed under those
// keys opens with it.
//
// | hive               | folder                                   | who may read it            |
// |--------------------|------------------------------------------|----------------------------|
// | HKEY_CURRENT_USER  | $TEKRA_REGISTRY_ROOT, default            | the user alone: the folder |
// |                    | "$XDG_CONFIG_HOME/QN_TEKRA/registry"     | the user's, mode 0700;     |
// |                    | ("$HOME/.config" when XDG_CONFIG_HOME is | files 0600                 |
// |                    | unset)                                   |                            |
// | HKEY_LOCAL_MACHINE | the build's TEKRA_MACHINE_HIVE_DIR,      | the installation's owner   |
// |                    | default "/var/lib/QN_TEKRA/registry"     | and group: the folder made |
// |                    | (made by the installation); in a build   | 2770, owned by this user or|
// |                    | with the test switches only:             | root, nothing for others;  |
// |                    | $TEKRA_MACHINE_REGISTRY_ROOT, else       | files 0660                 |
// |                    | "$TEKRA_REGISTRY_ROOT.machine" when      |                            |
// |                    | TEKRA_REGISTRY_ROOT is set               |                            |
//
// A machine hive left in the user's folder by an older library
// ("<user folder>/HKEY_LOCAL_MACHINE.reg") is moved into the machine folder
// at its first use, once, with a log line: its values join the machine
// hive's; a value that differs from the machine hive's stays behind in
// "HKEY_LOCAL_MACHINE.reg.unmoved" (logged) and the machine hive's is kept.
// While the machine folder cannot take it, the machine hive is reported as
// unreadable (the old file stays where it is).
//
// Key paths are spelled as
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
// "<hive name>.reg.<uuid>.tmp" (made exclusively, with the hive's mode,
// never through a link) that is renamed over the hive, under an exclusive
// lock of "<hive name>.lock" (opened without following a link), so that no
// change of another process is lost. A hive file that does not parse is
// reported as unreadable and never rewritten. Names holding TAB, CR or LF
// are refused.
//
// The user's folders (the root and, for the default root, the "QN_TEKRA"
// folder above it) are the user's own: made with mode 0700, and refused
// (`RegStatus::Unsafe`, with a log line) when one is owned by another user,
// is open to others or is a link. The machine folder is refused the same
// way when it is a link, belongs to another user than this one or root, or
// is open to others. Without HOME and XDG_CONFIG_HOME the home folder comes
// from the password database; without one the user's hive refuses every
// change (never a shared folder in its place).
#include <cstdint>
#include <string>
#include <string_view>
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

// The folder of the user's hive; "" when no home folder is known.
std::string RegistryRoot();
// The folder of the machine hive.
std::string MachineRegistryRoot();
// The file of a hive ("" when its folder is unknown).
std::string HiveFile(Hive hive);
// True when `path` is the file `HiveFile` names for the hive now; for the
// machine hive without building that name (a caller may ask at every
// record it seals).
bool IsHiveFile(Hive hive, std::string_view path);
// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* HiveName(Hive hive);
// The hive file's change stamp: a text that differs after every change of
// the hive (each change puts a new file in place: its device, inode, size
// and modification and change times in nanoseconds); "" when the file is
// missing or cannot be looked at. A reader that kept what it read under one
// stamp reads again when the stamp differs.
std::string HiveStamp(Hive hive);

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

// An exclusive lock named `name` beside the hive, between processes and
// threads alike, held for the life of the object: a caller that reads
// values, decides on them and writes them back holds it throughout, so that
// two processes never decide on the same values. It is a file
// "<hive name>.<name>.lock" of the hive's folder (never through a link);
// the store's own changes may be made while it is held.
class RegLock {
  public:
    RegLock(Hive hive, const std::string& name);
    ~RegLock();
    RegLock(const RegLock&) = delete;
    RegLock& operator=(const RegLock&) = delete;
    // False when the hive's folder is refused or the file cannot be locked.
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace platform
