#include "platform/os/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "platform/os/debugout.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/testswitch.h"

namespace platform {

namespace {

struct Value {
    std::string name;
    std::uint32_t type = REG_SZ;
    std::vector<unsigned char> data;
};

struct Key {
    std::string path;                     // spelling of the creation
    std::map<std::string, Value> values;  // by lower-case name
};

// Keys by lower-case canonical path.
using HiveData = std::map<std::string, Key>;

std::string Lower(std::string out) {
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool NameIsStorable(const std::string& name) {
    return name.find_first_of("\t\r\n") == std::string::npos;
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

std::string Join(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    return out;
}

// The path's parts (`Components`) joined again: in one pass, as every
// call of the store names its key this way.
std::string Canonical(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            if (!out.empty()) out += '\\';
            out.append(path, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

constexpr const char kMachineRootSetting[] = "TEKRA_MACHINE_REGISTRY_ROOT";
constexpr const char kDefaultMachineRoot[] = TEKRA_MACHINE_HIVE_DIR;
// The machine folder beside an explicit user folder.
constexpr const char kMachineFolderSuffix[] = ".machine";
// Where an older library kept a machine hive moved that could not be merged.
constexpr const char kUnmovedSuffix[] = ".unmoved";

std::string HiveFolderOf(Hive hive) {
    return hive == Hive::CurrentUser ? RegistryRoot() : MachineRegistryRoot();
}

std::string HivePath(Hive hive) {
    return HiveFile(hive);
}

// The permission bits of a hive's files: the user's alone, or the
// installation's owner and group.
unsigned HiveFileMode(Hive hive) {
    return hive == Hive::CurrentUser ? 0600 : 0660;
}

std::atomic<RegistryLogSink> logSink{nullptr};
std::mutex refusalsMutex;
std::set<std::string> refusalsLogged;

constexpr const char kNoHomeLine[] =
    "Registry store refused: no home folder is known for this account (set HOME, "
    "XDG_CONFIG_HOME or TEKRA_REGISTRY_ROOT)";

// One line of the store's refusals, once a process: to the sink the library
// installs (its log), and always to the debugger output.
void LogRefusal(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(refusalsMutex);
        if (!refusalsLogged.insert(text).second) return;
    }
    OutputDebugString(text + "\n");
    if (RegistryLogSink sink = logSink.load()) sink(text.c_str());
}

// The account's home folder from the password database; "" when unknown.
std::string HomeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return std::string();
    return found->pw_dir;
}

// The folder as the store needs it: a folder (not a link to one) of this
// user, closed to everybody else. Made with mode 0700 when missing.
RegStatus EnsurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return RegStatus::Failed;
    const FileStatus status = CheckPrivateFolder(path);
    if (status == FileStatus::NotFound) return RegStatus::Failed;
    if (status != FileStatus::Ok) {
        LogRefusal("Registry store refused: the folder " + path +
                   " is not this user's own or is open to others (it must be the user's, mode "
                   "0700)");
        return RegStatus::Unsafe;
    }
    return RegStatus::Ok;
}

// The read side of `PrepareRoot`: a missing root is fine (nothing stored
// yet); an existing one must be the user's own.
RegStatus CheckExistingRoot(const std::string& root) {
    if (root.empty()) {
        LogRefusal(kNoHomeLine);
        return RegStatus::Unsafe;
    }
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0)
        return errno == ENOENT ? RegStatus::Ok : RegStatus::Failed;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        LogRefusal("Registry store refused: the folder " + root +
                   " is not this user's own or is open to others (it must be the user's, mode "
                   "0700)");
        return RegStatus::Unsafe;
    }
    return RegStatus::Ok;
}

// Makes the missing parents of the root (mode 0700, taken as they are when
// they exist) and checks the store's own folders: the root and, for the
// default root, the product folder above it.
RegStatus PrepareRoot(const std::string& root) {
    if (root.empty()) {
        LogRefusal(kNoHomeLine);
        return RegStatus::Unsafe;
    }
    const std::size_t slash = root.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreateFolderPath(root.substr(0, slash)))
        return RegStatus::Failed;
    const char* explicitRoot = std::getenv("TEKRA_REGISTRY_ROOT");
    if ((explicitRoot == nullptr || *explicitRoot == '\0') && slash != std::string::npos &&
        slash > 0) {
        const RegStatus parent = EnsurePrivateFolder(root.substr(0, slash));
        if (parent != RegStatus::Ok) return parent;
    }
    return EnsurePrivateFolder(root);
}

// The machine folder as the store needs it: a folder (not a link) of this
// user or root that others may not use; the installation's group may.
RegStatus CheckMachineFolder(const std::string& root, bool missingIsOk) {
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0) {
        if (errno == ENOENT && missingIsOk) return RegStatus::Ok;
        return RegStatus::Failed;
    }
    if (!S_ISDIR(info.st_mode) || (info.st_uid != ::geteuid() && info.st_uid != 0) ||
        (info.st_mode & 007) != 0) {
        LogRefusal("Registry store refused: the machine folder " + root +
                   " is a link, belongs to another user than this one or root, or is open to "
                   "others (it must be the installation's, mode 2770)");
        return RegStatus::Unsafe;
    }
    return RegStatus::Ok;
}

// Makes the machine folder when missing (mode 2770: its files keep the
// installation's group) and checks it.
RegStatus PrepareMachineRoot(const std::string& root) {
    const std::size_t slash = root.rfind('/');
    const bool parentMade =
        slash == std::string::npos || slash == 0 || CreateFolderPath(root.substr(0, slash), 0755);
    if (parentMade && ::mkdir(root.c_str(), 0700) == 0) ::chmod(root.c_str(), 02770);
    if (!parentMade || !FolderExists(root)) {
        LogRefusal("Registry store: the machine folder " + root +
                   " cannot be made (the installation makes it: see the installer's guide, "
                   "docs/installing.md)");
        return RegStatus::Failed;
    }
    return CheckMachineFolder(root, false);
}

RegStatus CheckHiveFolder(Hive hive) {
    return hive == Hive::CurrentUser ? CheckExistingRoot(RegistryRoot())
                                     : CheckMachineFolder(MachineRegistryRoot(), true);
}

RegStatus PrepareHiveFolder(Hive hive) {
    return hive == Hive::CurrentUser ? PrepareRoot(RegistryRoot())
                                     : PrepareMachineRoot(MachineRegistryRoot());
}

std::string ToHex(const std::vector<unsigned char>& data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (unsigned char b : data) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::optional<std::vector<unsigned char>> FromHex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<unsigned char> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]);
        int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return out;
}

std::vector<std::string> SplitTabs(std::string_view line) {
    std::vector<std::string> fields;
    fields.reserve(5);  // a value's line
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.emplace_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Reads the bytes of the hive file `path`; a missing file reads as none
// (an empty hive).
RegStatus ReadHiveText(const std::string& path, std::string& text) {
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? RegStatus::Ok : RegStatus::Failed;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return RegStatus::Failed;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return RegStatus::Ok;
}

RegStatus ParseHive(const std::string& text, HiveData& out) {
    out.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return RegStatus::Damaged;
        auto fields = SplitTabs(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (fields.size() == 2 && fields[0] == "K") {
            Key& key = out[Lower(fields[1])];
            if (key.path.empty()) key.path = fields[1];
            continue;
        }
        if (fields.size() != 5 || fields[0] != "V") return RegStatus::Damaged;
        auto data = FromHex(fields[4]);
        char* typeEnd = nullptr;
        unsigned long type = std::strtoul(fields[3].c_str(), &typeEnd, 10);
        if (!data || fields[3].empty() || *typeEnd != '\0') return RegStatus::Damaged;
        Key& key = out[Lower(fields[1])];
        if (key.path.empty()) key.path = fields[1];
        key.values[Lower(fields[2])] =
            Value{fields[2], static_cast<std::uint32_t>(type), std::move(*data)};
    }
    return RegStatus::Ok;
}

// Reads the hive file `path`; a missing file is an empty hive.
RegStatus ReadHiveFile(const std::string& path, HiveData& out) {
    out.clear();
    std::string text;
    const RegStatus read = ReadHiveText(path, text);
    return read != RegStatus::Ok ? read : ParseHive(text, out);
}

// The hive read afresh each time: the bytes read or written last of each
// hive file and what they parse to, so that a file that holds the same
// bytes is not parsed again (a program reads its settings many times a
// call, and reads again what it has just written; another process may have
// changed any of them since). What this process wrote is kept as the hive
// it wrote: those bytes parse to it.
using SharedHive = std::shared_ptr<const HiveData>;
struct ParsedHive {
    std::string text;
    SharedHive data;
};
std::mutex& ParsedMutex() {
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}
std::map<std::string, ParsedHive>& ParsedHives() {
    static std::map<std::string, ParsedHive>& parsed = *new std::map<std::string, ParsedHive>;
    return parsed;
}

// What `text`, the bytes of the hive file `path`, parse to when they are
// the bytes read or written last; null otherwise.
SharedHive ParsedBefore(const std::string& path, const std::string& text) {
    std::lock_guard<std::mutex> lock(ParsedMutex());
    const auto last = ParsedHives().find(path);
    return last != ParsedHives().end() && last->second.text == text ? last->second.data : nullptr;
}

void KeepParsed(const std::string& path, std::string text, SharedHive data) {
    std::lock_guard<std::mutex> lock(ParsedMutex());
    ParsedHives()[path] = ParsedHive{std::move(text), std::move(data)};
}

// The readers' hive.
RegStatus ReadHiveShared(const std::string& path, SharedHive& out) {
    std::string text;
    const RegStatus read = ReadHiveText(path, text);
    if (read != RegStatus::Ok) return read;
    if (SharedHive before = ParsedBefore(path, text)) {
        out = std::move(before);
        return RegStatus::Ok;
    }
    auto data = std::make_shared<HiveData>();
    const RegStatus status = ParseHive(text, *data);
    if (status != RegStatus::Ok) return status;
    out = data;
    KeepParsed(path, std::move(text), std::move(data));
    return RegStatus::Ok;
}

// Reads the hive; a missing file (or folder) is an empty hive. A folder
// that is not as the store needs it is not read: another user could have
// planted its values.
RegStatus Load(Hive hive, HiveData& out) {
    out.clear();
    const RegStatus folder = CheckHiveFolder(hive);
    if (folder != RegStatus::Ok) return folder;
    const std::string path = HivePath(hive);
    std::string text;
    const RegStatus read = ReadHiveText(path, text);
    if (read != RegStatus::Ok) return read;
    if (const SharedHive before = ParsedBefore(path, text)) {
        out = *before;
        return RegStatus::Ok;
    }
    return ParseHive(text, out);
}

// Writes `data` as the hive's file; what was written is kept as read.
RegStatus Save(Hive hive, HiveData data) {
    std::string text;
    for (const auto& [lowerPath, key] : data) {
        text.append("K\t").append(key.path).append("\n");
        for (const auto& [lowerName, value] : key.values) {
            text.append("V\t")
                .append(key.path)
                .append("\t")
                .append(value.name)
                .append("\t")
                .append(std::to_string(value.type))
                .append("\t")
                .append(ToHex(value.data))
                .append("\n");
        }
    }
    const std::string path = HivePath(hive);
    if (ReplaceFileContents(path, text, HiveFileMode(hive)) != FileStatus::Ok)
        return RegStatus::Failed;
    KeepParsed(path, std::move(text), std::make_shared<const HiveData>(std::move(data)));
    return RegStatus::Ok;
}

// Opens and locks (exclusively, waiting) the lock file `name` of the
// hive's folder; the descriptor, or -1 with `status` set.
int TakeLockFile(Hive hive, const std::string& name, RegStatus* status) {
    *status = PrepareHiveFolder(hive);
    if (*status != RegStatus::Ok) return -1;
    *status = RegStatus::Failed;
    // Never through a link, never truncated: the lock file only carries
    // the lock.
    const std::string path = HiveFolderOf(hive) + "/" + name;
    const unsigned mode = HiveFileMode(hive);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == ELOOP) LogRefusal("Registry store refused: " + path + " is a link");
        return -1;
    }
    // The user's lock is the user's own; the machine's may be another
    // member's of the installation, never open to others.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (hive == Hive::CurrentUser ? info.st_uid != ::geteuid() : (info.st_mode & 007) != 0)) {
        ::close(fd);
        return -1;
    }
    // The installation's group shares the machine hive's locks, whatever
    // the umask of the process that made one.
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode) ::fchmod(fd, mode);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    *status = RegStatus::Ok;
    return fd;
}

// Holds the hive's change lock for the life of the object.
class ChangeLock {
  public:
    explicit ChangeLock(Hive hive) {
        fd_ = TakeLockFile(hive, std::string(HiveName(hive)) + ".lock", &status_);
    }
    ~ChangeLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the flock
    }
    bool Held() const { return fd_ >= 0; }
    RegStatus Status() const { return status_; }

  private:
    int fd_ = -1;
    RegStatus status_ = RegStatus::Failed;
};

// Moves a machine hive that an older library kept in the user's folder
// into the machine folder (see the header). Ok when there is none (left).
RegStatus MoveMachineHiveOutOfUserFolder() {
    const std::string userRoot = RegistryRoot();
    if (userRoot.empty()) return RegStatus::Ok;
    const std::string old = userRoot + "/" + HiveName(Hive::LocalMachine) + ".reg";
    struct stat info {};
    if (::lstat(old.c_str(), &info) != 0 || old == HivePath(Hive::LocalMachine))
        return RegStatus::Ok;
    // Only the user's own folder is trusted with the installation's keys.
    if (CheckExistingRoot(userRoot) != RegStatus::Ok) return RegStatus::Ok;
    ChangeLock lock(Hive::LocalMachine);
    if (!lock.Held()) {
        LogRefusal("Registry store: the machine hive " + old + " cannot be moved to " +
                   MachineRegistryRoot() + "; it is not used until it can");
        return lock.Status() == RegStatus::Ok ? RegStatus::Failed : lock.Status();
    }
    HiveData moving;
    const RegStatus read = ReadHiveFile(old, moving);
    if (read != RegStatus::Ok) {
        LogRefusal("Registry store: the machine hive " + old + " cannot be read; it is not moved");
        return read;
    }
    if (::lstat(old.c_str(), &info) != 0) return RegStatus::Ok;  // another process moved it
    HiveData machine;
    const RegStatus current = ReadHiveFile(HivePath(Hive::LocalMachine), machine);
    if (current != RegStatus::Ok) return current;
    std::vector<std::string> differing;
    for (const auto& [lowerPath, key] : moving) {
        Key& target = machine[lowerPath];
        if (target.path.empty()) target.path = key.path;
        for (const auto& [lowerName, value] : key.values) {
            auto found = target.values.find(lowerName);
            if (found == target.values.end()) {
                target.values[lowerName] = value;
            } else if (found->second.type != value.type || found->second.data != value.data) {
                differing.push_back(key.path + "\\" + value.name);
            }
        }
    }
    const RegStatus saved = Save(Hive::LocalMachine, std::move(machine));
    if (saved != RegStatus::Ok) {
        LogRefusal("Registry store: the machine hive " + old + " cannot be moved to " +
                   HivePath(Hive::LocalMachine) + "; it is not used until it can");
        return saved;
    }
    if (differing.empty()) {
        ::unlink(old.c_str());
        LogRefusal("Registry store: the machine hive moved from " + old + " to " +
                   HivePath(Hive::LocalMachine));
    } else {
        const std::string kept = old + kUnmovedSuffix;
        ::rename(old.c_str(), kept.c_str());
        std::string names;
        for (const std::string& name : differing) names += (names.empty() ? "" : ", ") + name;
        LogRefusal("Registry store: the machine hive moved from " + old + " to " +
                   HivePath(Hive::LocalMachine) + " except the values that differ there (" + names +
                   "), which stay in " + kept);
    }
    ::unlink((userRoot + "/" + HiveName(Hive::LocalMachine) + ".lock").c_str());
    return RegStatus::Ok;
}

// Load for the readers: a machine hive is moved out of the user's folder
// first.
RegStatus LoadForReading(Hive hive, SharedHive& out) {
    out.reset();
    if (hive == Hive::LocalMachine) {
        const RegStatus moved = MoveMachineHiveOutOfUserFolder();
        if (moved != RegStatus::Ok) return moved;
    }
    const RegStatus folder = CheckHiveFolder(hive);
    if (folder != RegStatus::Ok) return folder;
    return ReadHiveShared(HivePath(hive), out);
}

// Runs `change` on the hive under the change lock and saves it when the
// change answers Ok.
template <typename Change>
RegStatus Modify(Hive hive, Change change) {
    if (hive == Hive::LocalMachine) {
        const RegStatus moved = MoveMachineHiveOutOfUserFolder();
        if (moved != RegStatus::Ok) return moved;
    }
    ChangeLock lock(hive);
    if (!lock.Held()) return lock.Status();
    HiveData data;
    RegStatus status = Load(hive, data);
    if (status != RegStatus::Ok) return status;
    status = change(data);
    if (status != RegStatus::Ok) return status;
    return Save(hive, std::move(data));
}

}  // namespace

std::string RegistryRoot() {
    if (const char* root = std::getenv("TEKRA_REGISTRY_ROOT"); root != nullptr && *root != '\0') {
        return root;
    }
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        config = std::string(home) + "/.config";
    } else {
        // A service account without HOME: its home from the password
        // database, never a shared folder.
        const std::string accountHome = HomeFromPasswordDatabase();
        if (accountHome.empty()) return std::string();
        config = accountHome + "/.config";
    }
    return config + "/QN_TEKRA/registry";
}

namespace {

// The machine hive's folder in its two parts (the second empty or the
// machine folder's suffix), read from the environment without copying it.
struct MachineRootParts {
    std::string_view root;
    std::string_view suffix;
};

MachineRootParts MachineRoot() {
    // The installation's folder, unless a test-switch build is given a
    // scratch one.
    if (TestSwitchesOn()) {
        const char* root = std::getenv(kMachineRootSetting);
        if (root != nullptr && *root != '\0') return {root, {}};
        const char* user = std::getenv("TEKRA_REGISTRY_ROOT");
        if (user != nullptr && *user != '\0') return {user, kMachineFolderSuffix};
    }
    return {kDefaultMachineRoot, {}};
}

}  // namespace

std::string MachineRegistryRoot() {
    const MachineRootParts parts = MachineRoot();
    std::string root;
    root.reserve(parts.root.size() + parts.suffix.size());
    return root.append(parts.root).append(parts.suffix);
}

std::string HiveFile(Hive hive) {
    const std::string folder = HiveFolderOf(hive);
    if (folder.empty()) return std::string();
    const std::string_view name = HiveName(hive);
    std::string path;
    path.reserve(folder.size() + 1 + name.size() + 4);
    return path.append(folder).append("/").append(name).append(".reg");
}

bool IsHiveFile(Hive hive, std::string_view path) {
    if (hive == Hive::CurrentUser) return HiveFile(hive) == path;
    // The machine hive's name compared part by part: no text is built.
    const MachineRootParts parts = MachineRoot();
    const std::string_view name = HiveName(hive);
    for (const std::string_view part :
         {parts.root, parts.suffix, std::string_view("/"), name, std::string_view(".reg")}) {
        if (path.substr(0, part.size()) != part) return false;
        path.remove_prefix(part.size());
    }
    return path.empty();
}

std::string HiveStamp(Hive hive) {
    const std::string path = HiveFile(hive);
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::string();
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
           std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_ctim.tv_sec) + "." +
           std::to_string(info.st_ctim.tv_nsec);
}

RegLock::RegLock(Hive hive, const std::string& name) {
    RegStatus status = RegStatus::Failed;
    if (NameIsStorable(name) && name.find('/') == std::string::npos)
        fd_ = TakeLockFile(hive, std::string(HiveName(hive)) + "." + name + ".lock", &status);
}

RegLock::~RegLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the flock
}

void SetRegistryLogSink(RegistryLogSink sink) {
    logSink.store(sink);
}

const char* HiveName(Hive hive) {
    return hive == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

bool RegKeyExists(Hive hive, const std::string& path) {
    SharedHive data;
    if (LoadForReading(hive, data) != RegStatus::Ok) return false;
    return data->count(Lower(Canonical(path))) != 0;
}

RegStatus RegCreateKey(Hive hive, const std::string& path) {
    auto parts = Components(path);
    if (parts.empty()) return RegStatus::BadName;
    for (const auto& part : parts) {
        if (!NameIsStorable(part)) return RegStatus::BadName;
    }
    if (RegKeyExists(hive, path)) return RegStatus::Ok;
    return Modify(hive, [&](HiveData& data) {
        for (std::size_t n = 1; n <= parts.size(); ++n) {
            // A missing parent takes the spelling given here.
            std::string lower = Lower(Join(parts, n));
            Key& key = data[lower];
            if (key.path.empty()) {
                std::string parentPath;
                if (n > 1) parentPath = data[Lower(Join(parts, n - 1))].path + "\\";
                key.path = parentPath + parts[n - 1];
            }
        }
        return RegStatus::Ok;
    });
}

std::string RegQueryString(Hive hive, const std::string& path, const std::string& name) {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (RegQueryValue(hive, path, name, &type, &data) != RegStatus::Ok) return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
    std::string text(data.begin(), data.end());
    const auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

RegStatus RegQueryValue(Hive hive, const std::string& path, const std::string& name,
                        std::uint32_t* type, std::vector<unsigned char>* data) {
    SharedHive shared;
    RegStatus status = LoadForReading(hive, shared);
    if (status != RegStatus::Ok) return status;
    const HiveData& hiveData = *shared;
    auto key = hiveData.find(Lower(Canonical(path)));
    if (key == hiveData.end()) return RegStatus::NotFound;
    auto value = key->second.values.find(Lower(name));
    if (value == key->second.values.end()) return RegStatus::NotFound;
    if (type) *type = value->second.type;
    if (data) *data = value->second.data;
    return RegStatus::Ok;
}

RegStatus RegSetValue(Hive hive, const std::string& path, const std::string& name,
                      std::uint32_t type, const void* data, std::size_t size) {
    if (!NameIsStorable(name)) return RegStatus::BadName;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> copy(bytes, bytes + (data ? size : 0));
    return Modify(hive, [&](HiveData& hiveData) {
        auto key = hiveData.find(Lower(Canonical(path)));
        if (key == hiveData.end()) return RegStatus::NotFound;
        Value& value = key->second.values[Lower(name)];
        if (value.name.empty()) value.name = name;
        value.type = type;
        value.data = copy;
        return RegStatus::Ok;
    });
}

RegStatus RegDeleteValue(Hive hive, const std::string& path, const std::string& name) {
    return Modify(hive, [&](HiveData& hiveData) {
        auto key = hiveData.find(Lower(Canonical(path)));
        if (key == hiveData.end() || key->second.values.erase(Lower(name)) == 0) {
            return RegStatus::NotFound;
        }
        return RegStatus::Ok;
    });
}

RegStatus RegDeleteTree(Hive hive, const std::string& path) {
    const std::string lower = Lower(Canonical(path));
    if (lower.empty()) return RegStatus::BadName;
    return Modify(hive, [&](HiveData& hiveData) {
        if (hiveData.erase(lower) == 0) return RegStatus::NotFound;
        const std::string prefix = lower + "\\";
        for (auto it = hiveData.lower_bound(prefix);
             it != hiveData.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
            it = hiveData.erase(it);
        }
        return RegStatus::Ok;
    });
}

std::vector<std::string> RegEnumSubkeys(Hive hive, const std::string& path) {
    std::vector<std::string> names;
    SharedHive shared;
    if (LoadForReading(hive, shared) != RegStatus::Ok) return names;
    const HiveData& hiveData = *shared;
    const std::string lower = Lower(Canonical(path));
    const std::string prefix = lower.empty() ? std::string() : lower + "\\";
    std::map<std::string, std::string> ordered;
    for (const auto& [keyLower, key] : hiveData) {
        if (keyLower.compare(0, prefix.size(), prefix) != 0 || keyLower.size() == prefix.size()) {
            continue;
        }
        std::string rest = keyLower.substr(prefix.size());
        if (rest.find('\\') != std::string::npos) continue;
        auto parts = Components(key.path);
        ordered[rest] = parts.empty() ? rest : parts.back();
    }
    for (const auto& [lowerName, name] : ordered) names.push_back(name);
    return names;
}

}  // namespace platform
