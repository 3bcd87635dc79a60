// Loading and saving the settings object: the two settings files, the
// workstation values in the registry and the merchant list.
#include "QN_TEKRA/settings/SettingsFiles.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "QN_TEKRA/data/FieldCipher.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/cardkeys/SettingsKey.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "QN_TEKRA/records/payments/Merchant.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsLines.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// A settings file `name` held elsewhere (`where` says so, `path` its path):
// logged, then asked whether to load it again (a box, or the run's
// question), or told when no one can answer; -1 to try again, 0 not.
int HeldSettingsFile(const char* name, const std::string& where, const std::string& path,
                     SettingsProblem* problem) {
    // Each held file is logged by its display name before anyone is asked, so the log shows every
    // violation, including those the user later cancels.
    LogSettings("Access Violation on %s\n", name);
    const std::string question =
        where + "\n\nWould you like to retry to load the " + std::string(name) + " file?";
    // The answer comes from one of three places. A problem with an `ask` callback decides itself,
    // true meaning retry. A problem without one gets the message text, the service caption and
    // stop set to false, and the load is cancelled. With no problem object at all, a Retry/Cancel
    // box asks the user.
    const int answer =
        problem != nullptr && problem->ask
            ? (problem->ask(question, kServiceCaption, true) ? platform::IDRETRY
                                                             : platform::IDCANCEL)
        : problem != nullptr
            ? (problem->text = where, problem->caption = kServiceCaption, problem->stop = false,
               platform::IDCANCEL)
            : platform::MessageBox(question, kServiceCaption, platform::MB_RETRYCANCEL);
    // Retry returns -1, which makes LoadSettings call LoadFiles again from the start. Cancel
    // returns 0, so the whole load reports no settings.
    if (answer == platform::IDRETRY) {
        LogSettings("Attempting To Reload %s file: %s\n", name, path.c_str());
        return -1;
    }
    LogSettings("Canceled Loading %s file: %s\n", name, path.c_str());
    return 0;
}

}  // namespace

// ---- line format ------------------------------------------------------------

void LogSettings(const char* format, ...) {
    // The arguments are formatted into one string and released with va_end before the write,
    // because the log call takes only the finished text.
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextList(format, args);
    va_end(args);
    WriteVitalLog(text);
}

// The value is everything after the first '=', with every CR and LF in it dropped. The key itself
// is never compared. An '=' at index 0 or 1, or none at all, yields an empty value. Example:
// "Name=Shop\r\n" gives "Shop", while "A=5" gives "" because the '=' sits at index 1.
std::string SettingValue(const std::string& line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals < 2) return std::string();
    std::string value;
    for (std::size_t i = equals + 1; i < line.size(); ++i)
        if (line[i] != '\r' && line[i] != '\n') value += line[i];
    return value;
}

namespace {

// The settings file a load is reading (null outside a load) and the files
// whose missing lines the user was told of: a file is reported once a
// process, however often it is loaded.
thread_local const std::string* readingFile = nullptr;
// readingFile is per thread, but the set of reported files is shared by every thread, so inserts
// into it are serialised by this mutex.
std::mutex reportedMutex;
// This is a function-local static, so the set is built on first use and lives for the rest of the
// process.
std::set<std::string>& ReportedFiles() {
    static std::set<std::string> files;
    return files;
}

// This is a scope guard. It points readingFile at `path` and restores the earlier pointer on exit,
// so nested reads stack correctly. Only the address is kept, so `path` must outlive the guard.
class ReadingFile {
  public:
    explicit ReadingFile(const std::string& path) : previous_(readingFile) { readingFile = &path; }
    ~ReadingFile() { readingFile = previous_; }
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

  private:
    const std::string* previous_;
};

// True when the file being read lacks lines for the first time this process
// (or no load names one).
bool FirstReportOfIncompleteFile() {
    // Outside a load there is no file name to remember, so the message is shown every time.
    if (readingFile == nullptr) return true;
    std::lock_guard<std::mutex> lock(reportedMutex);
    // insert's second member is true only when the path was new. A second call for the same file
    // therefore returns false, and the message is not shown again.
    return ReportedFiles().insert(*readingFile).second;
}

}  // namespace

// Reads one line and stores its value by position, because the key is ignored. A stream error
// throws SettingsFileError with the system error. End of file reports incomplete data, at most
// once per file, and returns 1. Otherwise it returns 0, and a null field just consumes the line.
int ReadSettingLine(platform::Stream& stream, DBVar* field) {
    std::string line;
    if (!stream.GetLine(line)) {
        if (stream.Error()) throw SettingsFileError{stream.SystemError()};
        if (FirstReportOfIncompleteFile()) {
            ShowLibraryMessage(kIncompleteData, platform::MB_ICONERROR);
            if (readingFile != nullptr)
                WriteVitalLog(std::string(kIncompleteData) + " " + *readingFile + "\n");
        }
        return 1;
    }
    if (field != nullptr) {
        const std::string value = SettingValue(line);
        field->Parse(String(value.c_str()));
    }
    return 0;
}

// Each line ends with CRLF and is flushed at once, so a failing write shows up at the line that
// caused it: -1 when the flush or the stream fails.
int WriteSettingLine(platform::Stream& stream, const std::string& key, const std::string& value) {
    const std::string line = key + "=" + value + "\r\n";
    stream.WriteText(line);
    if (stream.Flush() != 0 || stream.Error()) return -1;
    return 0;
}

// Open closes whatever this object held before, so one object can be opened again. An empty path,
// which SettingsFilePath returns for a rejected name, gives NotFound without touching the file
// system.
platform::FileStatus SettingsFile::Open(const std::string& path, platform::Access access,
                                        platform::ShareMode share,
                                        platform::Disposition disposition) {
    Close();
    if (path.empty()) return platform::FileStatus::NotFound;
    const platform::FileStatus status = file_.Open(path, access, share, disposition);
    if (status != platform::FileStatus::Ok) return status;
    // The stream mode follows the access: "r" for reading and "r+" for any other access. This lets
    // a save overwrite the file from its start without truncating it first.
    const char* mode = access == platform::Access::Read ? "r" : "r+";
    // The stream runs on this object's own buffer. If it cannot be attached, the file is closed
    // again so no open handle is left, and the result is Failed.
    if (!stream_.Attach(file_, mode, buffer_, sizeof buffer_)) {
        file_.Close();
        return platform::FileStatus::Failed;
    }
    return status;
}

// The flush comes first so that Tell reports the bytes actually written. The file is then
// truncated at that point, so a shorter rewrite leaves none of the old tail. Example: an old
// 900-byte file rewritten with 850 bytes loses its last 50.
bool SettingsFile::CutHere() {
    if (stream_.Flush() != 0) return false;
    const std::int64_t end = stream_.Tell();
    return end >= 0 && file_.Truncate(static_cast<std::uint64_t>(end)) == platform::FileStatus::Ok;
}

// The stream is closed only when attached, then the file. Open calls this before every open.
void SettingsFile::Close() {
    if (stream_.IsAttached()) stream_.Close();
    file_.Close();
}

// Only a plain file name inside the data folder is accepted. An empty folder or name, ".", "..",
// or any '/' or '\' gives an empty path, which Open turns into NotFound. A '/' is added when the
// folder lacks one, then the platform lookup resolves the name's case.
std::string SettingsFilePath(const std::string& dataPath, const std::string& name) {
    if (dataPath.empty() || name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos) {
        return std::string();
    }
    std::string path = dataPath;
    if (path.back() != '/') path += '/';
    return platform::FindExistingFileNoCase(path + name);
}

namespace {

using platform::FileStatus;

// The field in the text form it is written to the files in.
std::string Text(const DBVar& field) {
    return field.Format().ToStd();
}

// Blanks a text in place: its length stays, every character becomes ' '.
void Blank(StringVar& text) {
    // Example: a text of length 5 becomes five spaces, not an empty string.
    text = std::string(static_cast<std::size_t>(text.GetLength()), ' ').c_str();
}

// Both strings are upper-cased as unsigned char so that bytes above 127 do not reach toupper as
// negative values.
bool ContainsNoCase(const std::string& text, const char* part) {
    std::string upper = text;
    std::string wanted = part;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(wanted) != std::string::npos;
}

// A host that is stored in plain text: it names "ssl", or holds only the
// characters of a host name and port.
bool IsPlainHost(const std::string& host) {
    // Any host that names "ssl" in any case counts as plain, whatever else it holds. Otherwise
    // every character must be a letter, digit, '.', '-' or ':'. Example: "host-1.local:443" is
    // plain; a host with any other byte is treated as enciphered by ApplyGatewayDefaults.
    if (ContainsNoCase(host, "ssl")) return true;
    for (char c : host) {
        const bool hostChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
        if (!hostChar) return false;
    }
    return true;
}

// A raw line for the position probes; false at the end.
bool ProbeLine(platform::Stream& stream, std::string& line) {
    // Unlike ReadSettingLine, reaching the end here shows no message. The caller seeks back in
    // either case where it needs to, and only a stream error throws.
    line.clear();
    if (!stream.GetLine(line)) {
        if (stream.Error()) throw SettingsFileError{stream.SystemError()};
        return false;
    }
    return true;
}

// A registry text: at most `limit` bytes, up to its size or first NUL.
std::optional<std::string> RegistryText(const char* name, std::size_t limit) {
    // The value's registry type is not checked. A failed query, or data longer than `limit`, gives
    // nullopt, and the caller then keeps the value it had. SetBinaryText stores a trailing NUL,
    // which the cut at the first NUL removes. Example: bytes "ABCDE\0" read back as "ABCDE".
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (platform::RegQueryValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name, &type,
                                &data) != platform::RegStatus::Ok ||
        data.size() > limit) {
        return std::nullopt;
    }
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

// Only a value of exactly four bytes counts, read little-endian. Example: bytes 2C 01 00 00 give
// 300.
std::optional<std::uint32_t> RegistryNumber(const char* name) {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (platform::RegQueryValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name, &type,
                                &data) != platform::RegStatus::Ok ||
        data.size() != 4) {
        return std::nullopt;
    }
    // The top byte is widened to uint32_t before its shift of 24, so that a byte of 0x80 or more
    // is never shifted within a signed int.
    return static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                      static_cast<std::uint32_t>(data[3]) << 24);
}

// Every workstation value, text or number, is stored as REG_BINARY under the settings key of the
// current user.
void SetBinary(const char* name, const void* data, std::size_t size) {
    platform::RegSetValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey, name,
                          platform::REG_BINARY, data, size);
}

void SetBinaryText(const char* name, const StringVar& text) {
    // The length plus one includes the text's terminating NUL, which RegistryText strips again on
    // reading.
    SetBinary(name, text.GetText(), static_cast<std::size_t>(text.GetLength()) + 1);
}

void SetBinaryNumber(const char* name, std::uint32_t value) {
    // Little-endian, the same byte order RegistryNumber reads.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    SetBinary(name, bytes, sizeof bytes);
}

// Names stored in the merchant list: cut to 40 characters, trimmed.
std::string ListName(const std::string& name) {
    // The name is cut to 40 characters before it is trimmed, so leading spaces count toward the
    // 40. Example: "  Shop  " becomes "Shop".
    StringVar text(name.substr(0, 40).c_str());
    text.TrimLeft();
    text.TrimRight();
    return text.ToStd();
}

bool SameNoCase(const std::string& a, const std::string& b) {
    // Strings of different lengths differ, so the characters are compared only when the lengths
    // match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The index of the first '/' in `text`, -1 when there is none.
int SlashAt(const StringVar& text) {
    // The pointer difference is the index. Example: "ab/c" gives 2.
    const char* at = std::strchr(text.GetText(), '/');
    return at == nullptr ? -1 : static_cast<int>(at - text.GetText());
}

// "OnlineTransServer": host and path, split at the first '/'. A value
// shorter than 8 or without a host blanks both. False at the file's end.
bool ReadGatewayServer(platform::Stream& m, MerchantSettings& merchant) {
    StringVar text;
    const bool read = ReadSettingLine(m, &text) == 0;
    const int slash = SlashAt(text);
    if (!read || text.GetLength() < 8 || slash < 1) {
        if (read && text.GetLength() >= 8) merchant.GatewayPath = text;
        Blank(merchant.GatewayHost);
        Blank(merchant.GatewayPath);
        return read;
    }
    merchant.GatewayHost = text.Left(slash);
    merchant.GatewayPath = text.Mid(slash, text.GetLength() - slash);
    return true;
}

// "OnlineTransUid": user "/" merchant id. A value shorter than 4 or
// without a user blanks both. False at the file's end.
bool ReadGatewayLogin(platform::Stream& m, MerchantSettings& merchant) {
    // Example: "user/12345" gives user "user" and merchant id "12345", without the slash. A slash
    // at index 0 or none at all blanks both, so their lengths are kept.
    StringVar text;
    const bool read = ReadSettingLine(m, &text) == 0;
    const int slash = SlashAt(text);
    if (!read || text.GetLength() < 4 || slash < 1) {
        Blank(merchant.OnlineUser);
        Blank(merchant.OnlineMerchantId);
        return read;
    }
    merchant.OnlineUser = text.Left(slash);
    merchant.OnlineMerchantId = text.Mid(slash + 1, text.GetLength() - slash - 1);
    return true;
}

// The password line's key also names the sealed field it holds.
const char* PasswordLineKey() {
    // This is the key of the first SealedPassword line in the table, or "" when the table has
    // none. Sealing and opening use it to name the field.
    for (const SettingsLine& line : SettingsLines())
        if (line.format == LineFormat::SealedPassword) return line.key;
    return "";
}

// The result of one save open. Retry restarts the whole save, while Cancel and Failed end it with
// 0.
enum class OpenOutcome { Opened, Retry, Cancel, Failed };

// The save's open of one settings file: one retry after 1000 ms on a sharing
// violation, then the question.
// Opens a settings file to read it. Another workstation saving the file
// holds it for a moment: the open is tried again for up to
// kLoadWaitMs before the sharing violation is reported, so workstations
// starting together do not ask their users.
constexpr std::int64_t kLoadWaitMs = 2000;
constexpr int kLoadPauseMs = 50;

// Every open shares the file for reading only and never creates it. A sharing violation is retried
// every 50 ms until 2000 ms after the first try, by the steady clock, which is about 40 tries. Any
// other status, including success, is returned at once.
FileStatus OpenForLoad(SettingsFile& file, const std::string& path) {
    const std::int64_t until = platform::ActiveClock().SteadyMs() + kLoadWaitMs;
    for (;;) {
        const FileStatus status =
            file.Open(path, platform::Access::Read, platform::ShareMode::DenyWrite(),
                      platform::Disposition::OpenExisting);
        if (status != FileStatus::SharingViolation || platform::ActiveClock().SteadyMs() >= until) {
            return status;
        }
        platform::ActiveClock().SleepMs(kLoadPauseMs);
    }
}

OpenOutcome OpenForSave(SettingsFile& file, const std::string& path, const std::string& dataPath,
                        platform::ShareMode share, const char* which, const char* question,
                        const char* lowerName) {
    // OpenAlways creates a missing file, so a save can write a file a load never found.
    FileStatus status =
        file.Open(path, platform::Access::ReadWrite, share, platform::Disposition::OpenAlways);
    bool violation = status == FileStatus::SharingViolation;
    if (violation) {
        // One pause of 1000 ms and one more try come before the user is asked, so a save by
        // another workstation that ends quickly goes unnoticed.
        LogSettings("Access Violation on %s attempting rety\n", which);
        platform::ActiveClock().SleepMs(1000);
        status =
            file.Open(path, platform::Access::ReadWrite, share, platform::Disposition::OpenAlways);
        violation = status == FileStatus::SharingViolation;
        if (violation) {
            LogSettings("Retry Failed to open %s\n", which);
            // `question` is a format string whose %s receives the path. Retry sends the caller
            // back through its whole save loop, not just this open.
            const int answer = platform::MessageBox(FormatText(question, path.c_str()),
                                                    kServiceCaption, platform::MB_RETRYCANCEL);
            if (answer == platform::IDRETRY) {
                LogSettings("Attempting To Save The %s file: %s\n", which, path.c_str());
                return OpenOutcome::Retry;
            }
            LogSettings("Canceled Saving %s file: %s\n", which, path.c_str());
            return OpenOutcome::Cancel;
        }
    }
    // Any status other than Ok and a held file ends here. The failure is shown to the user and
    // logged with both the file path and the data path.
    if (status == FileStatus::Ok) return OpenOutcome::Opened;
    if (!violation) {
        LogSettings("Error Number: %u - Opening %s SaveSettings - Path:%s\n",
                    static_cast<unsigned>(file.SystemError()), which, path.c_str());
    }
    ShowLibraryMessage(FormatText("Unable to open the %s settings file.", lowerName),
                       platform::MB_ICONERROR);
    LogSettings("**** Error opening the %s settings file *****\n File Path: %s\n Data Path: %s\n",
                lowerName, path.c_str(), dataPath.c_str());
    return OpenOutcome::Failed;
}

}  // namespace

// ---- the password block -----------------------------------------------------

bool PaymentSettings::EncipherPassword(std::string& value) {
    // A data folder with its own settings key seals the password under it.
    switch (SealSettingsField(DataPath(), PasswordLineKey(),
                              Merchant.OnlinePassword.ToStd().substr(0, 40), &value)) {
        // The data folder's key sealed the password, and `value` already holds the sealed line
        // text.
        case SettingsFieldStatus::Sealed:
            return true;
        // With no key, or a field that could not be opened on loading, the line is written back
        // exactly as it was read. This keeps a password that cannot be sealed here from being lost
        // or overwritten.
        case SettingsFieldStatus::NoKey:
        case SettingsFieldStatus::Damaged:
            value = PasswordFieldAsRead;
            return true;
        // BuiltIn falls through to the fixed field cipher below.
        case SettingsFieldStatus::BuiltIn:
            break;
    }
    // The block is always 40 bytes: the password, cut to 40, padded with spaces, with a NUL at
    // index 40. CipherBuffer must therefore hold at least 41 bytes.
    std::memset(CipherBuffer, ' ', 40);
    CipherBuffer[40] = '\0';
    const std::string password = Merchant.OnlinePassword.ToStd().substr(0, 40);
    std::memcpy(CipherBuffer, password.data(), password.size());
    FieldCipher(0).TransformBuffer(CipherBuffer, 40);
    value.assign(CipherBuffer, 40);
    // The buffer is zeroed at once, so neither the password nor its block stays in the object.
    std::memset(CipherBuffer, 0, sizeof CipherBuffer);
    // The block must not hold a NUL, CR or LF. A CR or LF would split the line, and SettingValue
    // drops both on reading, so SaveSettings refuses the save when this returns false.
    return value.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

void PaymentSettings::DecipherPassword(const std::string& value) {
    // The raw line is kept, so that EncipherPassword can write it back unchanged when this folder
    // cannot seal.
    PasswordFieldAsRead = value;
    std::string plain;
    switch (OpenSettingsField(PasswordLineKey(), value, &plain)) {
        // The opened password is parsed, trimmed and marked with status 0, and the plain copy is
        // wiped as soon as it is stored.
        case SettingsFieldStatus::Sealed:
            Merchant.OnlinePassword.Parse(String(plain.c_str()));
            Merchant.OnlinePassword.TrimRight();
            Merchant.OnlinePassword.SetStatus(0);
            platform::WipeSecret(plain);
            return;
        // A damaged field is logged, then, like a missing key, leaves the password empty. The raw
        // line stays in PasswordFieldAsRead for the next save.
        case SettingsFieldStatus::Damaged:
            LogSettings(
                "The gateway password of the Merchant settings file cannot be opened "
                "with this data folder's settings key\n");
            [[fallthrough]];
        case SettingsFieldStatus::NoKey:
            Merchant.OnlinePassword = "";
            return;
        case SettingsFieldStatus::BuiltIn:
            break;
    }
    // Zeroing first means a value shorter than 40 bytes leaves NULs after it. Because the whole
    // buffer is zeroed, index 40 is a NUL too, so the result ends as a C string.
    std::memset(CipherBuffer, 0, sizeof CipherBuffer);
    std::memcpy(CipherBuffer, value.data(), std::min<std::size_t>(value.size(), 40));
    FieldCipher(1).TransformBuffer(CipherBuffer, 40);
    Merchant.OnlinePassword.Parse(String(CipherBuffer));
    Merchant.OnlinePassword.TrimRight();
    Merchant.OnlinePassword.SetStatus(0);
    std::memset(CipherBuffer, 0, sizeof CipherBuffer);
}

// ---- load -------------------------------------------------------------------

bool PaymentSettings::ApplyGatewayDefaults() {
    // True when a missing gateway value was filled in, which tells LoadFiles to rewrite the files.
    bool save = false;
    const int mode = GetCountryMode();
    if (mode == 0) {
        const std::string host = Merchant.GatewayHost.ToStd();
        // Mode 0 treats an empty host and the placeholder "Reserved" alike, and puts the
        // production host in their place.
        if (host.empty() || SameNoCase(host, "Reserved")) {
            Merchant.GatewayHost = UsProductionGatewayHost().c_str();
            LogSettings("SSL Server string was empty setting it to production server.\n");
            save = true;
        } else if (!IsPlainHost(host)) {
            std::memset(CipherBuffer, 0, sizeof CipherBuffer);
            std::memcpy(CipherBuffer, host.data(), std::min<std::size_t>(host.size(), 40));
            FieldCipher(1).TransformBuffer(CipherBuffer, 40);
            Merchant.GatewayHost = CipherBuffer;
            Merchant.GatewayHost.TrimRight();
            std::memset(CipherBuffer, 0, sizeof CipherBuffer);
        }
        // The path is trimmed in a copy, so a path of only spaces counts as empty, but a stored
        // path keeps its own padding.
        StringVar path = Merchant.GatewayPath;
        path.TrimRight();
        if (path.GetLength() == 0) {
            Merchant.GatewayPath = kUsGatewayPath;
            LogSettings("SSL Server string was empty setting it to production server.\n");
            save = true;
        }
    } else if (mode == 1) {
        // In mode 1 only an empty host is replaced. Online use is always switched on, and a blank
        // path gets the Canadian path without asking for a save.
        if (Merchant.GatewayHost.GetLength() == 0) {
            Merchant.GatewayHost = CanadianProductionGatewayHost().c_str();
            LogSettings("SSL Server string was empty setting it to production server.\n");
            save = true;
        }
        Workstation.OnlineEnabled.SetValue(true);
        if (Merchant.GatewayPath.IsBlank()) Merchant.GatewayPath = kCanadianGatewayPath;
    }
    return save;
}

int PaymentSettings::LoadSettings(const std::string& practiceIni, const std::string& merchantIni,
                                  const std::string& dataPath, SettingsProblem* problem) {
    // Reset first, so a load that ends in 0 leaves no merchant id recorded.
    loadedMerchantId_ = 0;
    for (;;) {
        const int result = LoadFiles(practiceIni, merchantIni, dataPath, problem);
        // -1 is the user's retry of a held file, and the whole load is attempted again.
        if (result == -1) continue;
        if (result != 0) {
            // Only a load that returned nonzero records the merchant and its file names, which
            // SaveLoadedPair later writes back to.
            loadedMerchantId_ = MerchantId;
            LoadedPracticeIni = practiceIni;
            LoadedMerchantIni = merchantIni;
        }
        return result;
    }
}

// One load attempt: 1 or 0 as LoadSettings, -1 when the user asked to retry.
int PaymentSettings::LoadFiles(const std::string& practiceIni, const std::string& merchantIni,
                               const std::string& dataPath, SettingsProblem* problem) {
    LogSettings("Loading Practice ini file name: %s \n", practiceIni.c_str());
    LogSettings("Loading Merchant ini file name: %s \n", merchantIni.c_str());
    LogSettings("Data Path: %s\n", dataPath.c_str());
    // Set true only when every merchant line, or an import, completed.
    lastLoadComplete_ = false;
    // The registry values are read on every attempt, before any file, so they hold even when the
    // files cannot be opened.
    LoadWorkstationSettings();
    // The codes are reset only before a first load. A reload keeps what the object already holds
    // for any line the files lack.
    if (!Practice.PracticeLoaded.Value()) Practice.ResetCodes();
    if (!Merchant.MerchantLoaded.Value()) Merchant.ResetCodes();

    // This is the common successful end: a receipt option of 0 becomes 1, and the result is always
    // 1, even when the read stopped early.
    const auto finish = [this]() {
        if (ReceiptOption() == 0) Merchant.RecieptOpt.SetValue(1);
        return 1;
    };
    // All four phone fields get the file's phone format, so numbers parse and print the same way
    // the save writes them.
    const auto setPhoneFormats = [this]() {
        Practice.PrimaryAuthPhone.SetPhoneFormat(kSettingsPhoneFormat);
        Practice.SecondaryAuthPhone.SetPhoneFormat(kSettingsPhoneFormat);
        Practice.PrimarySettlePhone.SetPhoneFormat(kSettingsPhoneFormat);
        Practice.SecondarySettlePhone.SetPhoneFormat(kSettingsPhoneFormat);
    };

    SettingsFile practice;
    const std::string practicePath = SettingsFilePath(dataPath, practiceIni);
    FileStatus status = OpenForLoad(practice, practicePath);
    // A file held by another workstation after the wait ends the attempt with HeldSettingsFile's
    // -1, meaning retry, or 0.
    if (status == FileStatus::SharingViolation)
        return HeldSettingsFile(
            "Practice.ini",
            FormatText(
                "There was an error attempting to access the practice.ini file at location:\n%s",
                practicePath.c_str()),
            practicePath, problem);
    if (status != FileStatus::Ok) {
        LogSettings("Error Number: %u - Opening Practice.ini LoadSettings Path: %s\n",
                    static_cast<unsigned>(practice.SystemError()), practicePath.c_str());
        bool cancelled = false;
        // A missing or unopenable practice file starts a terminal-profile import in mode 0. If the
        // import answers 0, the load returns 0 and holds no settings.
        if (ImportVisaNetIni(0, practiceIni, merchantIni, dataPath, &cancelled) == 0) {
            // The first initialisation stops here: say why, not just 0.
            if (cancelled)
                ShowLibraryMessage(kNoTerminalProfileChosen, platform::MB_ICONEXCLAMATION);
            return 0;
        }
        // A host's first initialisation runs unattended: the log says what
        // was loaded (a box here would be one its scripts never answered).
        LogSettings("VisaNet.ini was loaded: the settings of \"%s\" were saved to %s and %s.\n",
                    Merchant.Name.GetText(), merchantIni.c_str(), practiceIni.c_str());
        // An import that saved both files counts as a complete load.
        setPhoneFormats();
        lastLoadComplete_ = true;
        return finish();
    }

    SettingsFile merchant;
    bool merchantOpen = false;
    const std::string merchantPath = SettingsFilePath(dataPath, merchantIni);
    status = OpenForLoad(merchant, merchantPath);
    if (status == FileStatus::SharingViolation)
        return HeldSettingsFile(
            "Merchant.ini",
            FormatText(
                "There was an error attempting to acess the Merchant.ini file at location:\n%s",
                merchantPath.c_str()),
            merchantPath, problem);
    // The import of the merchant part runs after the practice lines are read:
    // its save writes Practice.ini from memory, which must then hold the
    // file's values, not the defaults.
    bool importMerchant = false;
    // A missing merchant file is not fatal here: the practice lines are still read, then the
    // merchant part is imported.
    if (status != FileStatus::Ok) {
        LogSettings("Error Number: %u - Opening Merchant.ini LoadSettings - Path:%s\n",
                    static_cast<unsigned>(merchant.SystemError()), merchantPath.c_str());
        importMerchant = true;
    } else {
        merchantOpen = true;
    }

    bool save = false;
    bool lastRead = false;
    try {
        // While this is in scope, an incomplete-data message names the practice file.
        const ReadingFile readingPractice(practicePath);
        platform::Stream& p = practice.Lines();
        const SettingsParts parts{&Practice, &Merchant, &Workstation};
        // Lines are matched by their order in the table, not by their keys, so each case must
        // consume exactly the lines the save writes.
        ForEachLine(LineFile::Practice, [&](const SettingsLine& line) {
            switch (line.format) {
                // An unread row consumes no line in the file.
                case LineFormat::Unread:
                    return;
                // An obsolete line may or may not be present. The next line is consumed only when
                // it contains the row's key; otherwise the stream seeks back, so the following row
                // reads it.
                case LineFormat::Obsolete: {
                    const std::int64_t before = p.Tell();
                    std::string probe;
                    if (!ProbeLine(p, probe) || probe.find(line.key) == std::string::npos)
                        p.Seek(before);
                    return;
                }
                // The formats are set before the phone is parsed, then the line is read like any
                // other value.
                case LineFormat::Phone:
                    setPhoneFormats();
                    [[fallthrough]];
                default:
                    // Every line is read; the last one read tells whether
                    // the file was complete.
                    lastRead = ReadSettingLine(p, line.member.In(parts)) == 0;
            }
        });

        // Merchant lines are read only when the practice file was complete. Otherwise they keep
        // their earlier or default values.
        if (merchantOpen && lastRead) {
            const ReadingFile readingMerchant(merchantPath);
            platform::Stream& m = merchant.Lines();
            for (const SettingsLine& line : SettingsLines()) {
                if (line.file != LineFile::Merchant) continue;
                // Ordinary rows read the next line. A Probed row first checks whether its key is
                // there.
                if (line.format != LineFormat::Probed) {
                    lastRead = ReadSettingLine(m, line.member.In(parts)) == 0;
                } else {
                    // Files from before the terminal number moved here hold
                    // the next line in its place: the registry's number then.
                    const std::int64_t before = m.Tell();
                    std::string probe;
                    const bool there =
                        ProbeLine(m, probe) && probe.find(line.key) != std::string::npos;
                    // The stream always seeks back, so that ReadSettingLine reads the probed line
                    // itself when it belongs here.
                    m.Seek(before);
                    if (there) {
                        lastRead = ReadSettingLine(m, line.member.In(parts)) == 0;
                    } else {
                        // Files without the line take the terminal number from the registry value
                        // "TERMINALNUM", cut to 16 bits.
                        if (const auto number = RegistryNumber("TERMINALNUM"))
                            Workstation.TerminalNumber.SetValue(
                                static_cast<std::uint16_t>(*number));
                        // A terminal number still 0 stops the merchant read as incomplete, so the
                        // file is not rewritten.
                        if (Workstation.TerminalNumber.Value() == 0) {
                            ShowLibraryMessage("Error reading the terminal number string\n",
                                               platform::MB_ICONEXCLAMATION);
                            LogSettings("Error reading the terminal number string\n");
                            lastRead = false;
                        } else {
                            // A number taken from the registry asks for a save, which writes the
                            // line into its new place in the file.
                            save = true;
                        }
                    }
                }
                // The first missing line ends the read, and every later row keeps its value.
                if (!lastRead) break;
            }
            // The country lines follow the common merchant lines in the same file, exactly as
            // SaveSettings writes them.
            if (lastRead) lastRead = ReadCountryLines(m);
            lastLoadComplete_ = lastRead;
        }
    } catch (const SettingsFileError& error) {
        // A read error shows the system's text and closes both files. A missing merchant file is
        // still imported, and otherwise the load ends as a success with whatever was read.
        ShowLibraryMessage(platform::SystemErrorText(error.systemError), platform::MB_ICONERROR);
        practice.Close();
        merchant.Close();
        if (importMerchant && ImportVisaNetIni(2, practiceIni, merchantIni, dataPath) == 0)
            return 0;
        return finish();
    }
    if (importMerchant) {
        // The practice file is closed first because the import's save opens it for writing, which
        // the read's DenyWrite sharing would block.
        practice.Close();
        if (ImportVisaNetIni(2, practiceIni, merchantIni, dataPath) == 0) return 0;
        lastLoadComplete_ = lastRead;
    }

    // Gateway defaults apply only to a merchant file that was read. Their save flag joins the
    // terminal number's.
    if (merchantOpen && ApplyGatewayDefaults()) save = true;
    // Both files are closed before the save opens them again with stricter sharing.
    practice.Close();
    merchant.Close();
    // A merchant file read only in part is not rewritten: its missing lines
    // would be replaced by whatever the object held before.
    if (merchantOpen && save && lastLoadComplete_)
        SaveSettings(practiceIni, merchantIni, DataPath(), 0, 0, problem);
    // The loaded flags are set only when the last line read succeeded, so a later incomplete load
    // does not reset the codes.
    if (lastRead) {
        Practice.PracticeLoaded.SetValue(true);
        Merchant.MerchantLoaded.SetValue(true);
    }
    return finish();
}

// Step of the load: the lines of this pair's own country (its practice
// file, read before). True when every line was read.
bool PaymentSettings::ReadCountryLines(platform::Stream& m) {
    // Only modes 0 and 1 have country lines. Any other mode reads none and counts as complete.
    const int mode = GetCountryMode();
    if (mode != 0 && mode != 1) return true;
    const SettingsParts parts{&Practice, &Merchant, &Workstation};
    for (const SettingsLine& line : SettingsLines()) {
        // Mode 0 reads the US rows and mode 1 the Canadian rows, in table order.
        if (line.file != (mode == 0 ? LineFile::MerchantUS : LineFile::MerchantCA)) continue;
        bool read = true;
        switch (line.format) {
            case LineFormat::GatewayServer:
                read = ReadGatewayServer(m, Merchant);
                break;
            case LineFormat::GatewayLogin:
                read = ReadGatewayLogin(m, Merchant);
                break;
            // The password line is read as raw text and handed to DecipherPassword, which keeps it
            // and fills OnlinePassword.
            case LineFormat::SealedPassword: {
                StringVar text;
                read = ReadSettingLine(m, &text) == 0;
                if (read) DecipherPassword(text.ToStd());
                break;
            }
            default:
                read = ReadSettingLine(m, line.member.In(parts)) == 0;
        }
        if (!read) return false;
    }
    return true;
}

// ---- save -------------------------------------------------------------------

void PaymentSettings::UpdateMerchantList(const std::string& practiceIni,
                                         const std::string& merchantIni,
                                         const std::string& dataPath) {
    // Without a merchant database the list is left alone.
    DBFile* file = HostDBFile(HostFile::Merchant);
    if (file == nullptr) return;
    // The default merchant is always listed as "By Provider ID". Any other merchant is listed by
    // its name, cut and trimmed as ListName does.
    const std::string name = MerchantId == kDefaultMerchantId ? std::string("By Provider ID")
                                                              : ListName(Merchant.Name.ToStd());
    const auto fill = [&](Base_MERCHANT& record) {
        record._strMerchantINI = merchantIni.c_str();
        record._strPracticeINI = practiceIni.c_str();
        record._strMerchantName = name.c_str();
    };
    // Merchants are found by id through the file's first index.
    const IndexDefinition& byId = file->Indexes()[0];
    Base_MERCHANT record(*file);
    bool walk = false;
    if (record.FindByValues(byId, true, {static_cast<std::uint32_t>(MerchantId)}) > 0) {
        // A changed merchant file name or a blank list name rewrites all three fields, then fills
        // blank names across the list. A name that differs only case-insensitively is updated
        // alone.
        if (record._strMerchantINI.ToStd() != merchantIni || record._strMerchantName.IsBlank()) {
            fill(record);
            record.LockRecord();
            record.Update();
            record.UnlockRecord();
            walk = true;
        } else if (!SameNoCase(record._strMerchantName.ToStd(), name)) {
            // The default merchant keeps "By Provider ID" here too.
            LogSettings("Updating Merchant name for Merch ID: %d\n Old Name: %s\n New Name: %s\n",
                        MerchantId, record._strMerchantName.GetText(), name.c_str());
            record._strMerchantName = name.c_str();
            record.LockRecord();
            record.Update();
            record.UnlockRecord();
        }
    } else {
        // No record yet: a new one is built from the id and the three fields.
        record.Reset();
        record._Id.SetValue(static_cast<std::uint32_t>(MerchantId));
        fill(record);
        // Another workstation may add the merchant meanwhile: its record is
        // then taken, with no report of the duplicate key.
        record.SetQuietDuplicate(true);
        // A failed add, such as a record another workstation added meanwhile, is looked up again
        // and updated. Only when no record can be found is the failure shown.
        if (record.Add() != 1) {
            Base_MERCHANT again(*file);
            if (again.FindByValues(byId, true, {static_cast<std::uint32_t>(MerchantId)}) > 0) {
                fill(again);
                again.LockRecord();
                again.Update();
                again.UnlockRecord();
            } else {
                ShowLibraryMessage("Could Not Add Merchant Record.", platform::MB_OK);
                LogSettings("Error trying to save data to the Merchant data file");
            }
        }
        walk = true;
    }
    if (!walk) return;
    LogSettings("Updating Merchant names in Database\n");
    Base_MERCHANT each(*file);
    // Every record with a blank name is filled from the first line of its own merchant file, if
    // that file opens and its first line holds "Name=".
    for (std::int32_t at = each.FindFirst(byId, nullptr, nullptr); at > 0;
         at = each.FindNext(byId, false, nullptr, nullptr)) {
        if (!each._strMerchantName.IsBlank()) continue;
        const std::string path = SettingsFilePath(dataPath, each._strMerchantINI.ToStd());
        SettingsFile merchant;
        if (merchant.Open(path, platform::Access::Read, platform::ShareMode::DenyWrite(),
                          platform::Disposition::OpenExisting) != FileStatus::Ok) {
            LogSettings("Could not open Merchant.ini file at location: %s", path.c_str());
            continue;
        }
        std::string first;
        if (!merchant.Lines().GetLine(first)) continue;
        const std::size_t at5 = first.find("Name=");
        if (at5 == std::string::npos) continue;
        std::string value;
        // The value is the line from its sixth character on, without CR or LF, then cut and
        // trimmed by ListName.
        for (char c : first.substr(5))
            if (c != '\r' && c != '\n') value += c;
        each._strMerchantName = ListName(value).c_str();
        each.LockRecord();
        each.Update();
        each.UnlockRecord();
        LogSettings("Updated Merchant ID: %d with Merchant Name %s\n",
                    static_cast<int>(each._Id.Value()), each._strMerchantName.GetText());
    }
}

int PaymentSettings::SaveSettings(const std::string& practiceIni, const std::string& merchantIni,
                                  const std::string& dataPath, int writePractice,
                                  int saveWorkstation, SettingsProblem* problem) {
    // The loop runs again when the user asks to retry a held file. Each pass repeats the logging,
    // the checks and the merchant list update.
    for (;;) {
        LogSettings("DataPath location: %s \n", dataPath.c_str());
        LogSettings("Merchant Number Loaded: %d \n", MerchantId);
        LogSettings("Saving Practice ini file name: %s \n", practiceIni.c_str());
        LogSettings("Saving Merchant ini file name: %s \n", merchantIni.c_str());
        // A merchant id of 0 or a blank Visa merchant number saves nothing. A problem object
        // receives the message instead of a box, with stop false.
        if (MerchantId == 0 || Merchant.VisaMerchantNumber.IsBlank()) {
            constexpr const char kInvalid[] = "Invalid Merchant Id settings will not be saved.";
            if (problem != nullptr)
                problem->text = kInvalid, problem->caption = kServiceCaption, problem->stop = false;
            else
                platform::MessageBox(kInvalid, kServiceCaption, platform::MB_OK);
            LogSettings("ERROR: Invalid Merchant ID: %u\n", static_cast<unsigned>(MerchantId));
            return 0;
        }
        // The pair's own country decides its lines, whichever merchant the
        // process holds.
        const int mode = GetCountryMode();
        std::string passwordBlock;
        // Only mode 1 writes the password block. A block that cannot sit on one line stops the
        // save before any file is opened.
        if (mode == 1 && !EncipherPassword(passwordBlock)) {
            ShowLibraryMessage(
                "The online password cannot be stored in the Merchant settings "
                "file. Please choose another password; the settings were not "
                "saved.",
                platform::MB_ICONERROR);
            LogSettings(
                "ERROR: The enciphered online password holds a line break or a zero "
                "byte; settings not saved\n");
            return 0;
        }
        if (saveWorkstation != 0) SaveWorkstationSettings(Workstation.ReaderPortType, 0);
        // The merchant list is updated before either file is opened, so it changes even if the
        // open fails later.
        UpdateMerchantList(practiceIni, merchantIni, dataPath);

        SettingsFile practice;
        // The practice file is opened only on request, denying other readers while it is
        // rewritten. The merchant file below is always opened exclusively.
        if (writePractice != 0) {
            const OpenOutcome outcome = OpenForSave(
                practice, SettingsFilePath(dataPath, practiceIni), dataPath,
                platform::ShareMode::DenyRead(), "Practice.ini",
                "There was an error attempting to access the practice.ini file at location:\n%s\n\n"
                "Would you like to retry to save the Practice.ini file?",
                "Practice");
            if (outcome == OpenOutcome::Retry) continue;
            if (outcome != OpenOutcome::Opened) return 0;
        }
        SettingsFile merchant;
        const OpenOutcome outcome = OpenForSave(
            merchant, SettingsFilePath(dataPath, merchantIni), dataPath,
            platform::ShareMode::Exclusive(), "Merchant.ini",
            "There was an error attempting to access the Merchant.ini file at location:\n%s\n\n"
            "Would you like to retry to load the Merchant.ini file??",
            "Merchant");
        // A retry of the merchant file first closes the practice file this pass opened, and the
        // next pass opens it again.
        if (outcome == OpenOutcome::Retry) {
            practice.Close();
            continue;
        }
        if (outcome != OpenOutcome::Opened) return 0;

        bool failed = false;
        // A failed line is reported and ends the writing; the save then
        // answers 0.
        const auto write = [&failed](SettingsFile& file, const char* key,
                                     const std::string& value) {
            // After the first failed line, every later write does nothing, so one failure shows
            // one message.
            if (failed || WriteSettingLine(file.Lines(), key, value) == 0) return;
            failed = true;
            ShowLibraryMessage(platform::SystemErrorText(file.Lines().SystemError()),
                               platform::MB_ICONERROR);
        };
        const SettingsParts parts{&Practice, &Merchant, &Workstation};
        // Writes one table in load order. Obsolete rows are dropped from the file. Reserved and
        // unread rows get "Reserved", keeping every later line at its position.
        const auto writeLines = [&](SettingsFile& file, LineFile which) {
            ForEachLine(which, [&](const SettingsLine& line) {
                switch (line.format) {
                    case LineFormat::Obsolete:
                        return;
                    case LineFormat::Reserved:
                    case LineFormat::Unread:
                        return write(file, line.key, "Reserved");
                    case LineFormat::Phone:
                        // Phone rows hold phones; the file always takes format 2.
                        return write(file, line.key,
                                     static_cast<const PhoneVar*>(line.member.In(parts))
                                         ->FormatStyle(kSettingsPhoneFormat)
                                         .ToStd());
                    // Host and path are written as one value, which ReadGatewayServer splits again
                    // at the first '/'.
                    case LineFormat::GatewayServer:
                        return write(file, line.key,
                                     Text(Merchant.GatewayHost) + Text(Merchant.GatewayPath));
                    // The user's trailing spaces are trimmed before the '/', so ReadGatewayLogin
                    // finds the split at the user's end.
                    case LineFormat::GatewayLogin: {
                        StringVar user = Merchant.OnlineUser;
                        user.TrimRight();
                        return write(file, line.key,
                                     user.ToStd() + "/" + Text(Merchant.OnlineMerchantId));
                    }
                    case LineFormat::SealedPassword:
                        return write(file, line.key, passwordBlock);
                    case LineFormat::Value:
                    case LineFormat::Probed:
                        return write(file, line.key, Text(*line.member.In(parts)));
                }
            });
        };
        // The common merchant rows come first, then this country's rows, the same order LoadFiles
        // and ReadCountryLines read.
        writeLines(merchant, LineFile::Merchant);
        if (mode == 0) writeLines(merchant, LineFile::MerchantUS);
        if (mode == 1) writeLines(merchant, LineFile::MerchantCA);
        // The end of the new text is cut off only after a write without failure, so a failed save
        // leaves the tail of the old file.
        if (!failed && !merchant.CutHere()) failed = true;
        // The practice file is written only when the merchant file succeeded.
        if (writePractice != 0 && !failed) {
            writeLines(practice, LineFile::Practice);
            if (!failed && !practice.CutHere()) failed = true;
        }
        return failed ? 0 : 1;
    }
}

std::string MerchantIniOf(std::int32_t merchantId) {
    // The default merchant uses the fixed file name. Any other id is numbered: example, id 7 gives
    // "Merchant_7.ini".
    return merchantId == kDefaultMerchantId ? std::string(kMerchantIni)
                                            : FormatText("Merchant_%d.ini", merchantId);
}

std::string PracticeIniOf(std::int32_t merchantId) {
    return merchantId == kDefaultMerchantId ? std::string(kPracticeIni)
                                            : FormatText("Practice_%d.ini", merchantId);
}

bool PaymentSettings::LoadNewMerchant(int merchantId) {
    const std::string merchantIni = MerchantIniOf(merchantId);
    const std::string practiceIni = PracticeIniOf(merchantId);
    const std::string dataPath = DataPath();
    // A fresh object: what the files lack keeps its default.
    PaymentSettings fresh;
    fresh.MerchantId = merchantId;
    fresh.PracticeIniName = PracticeIniName;
    fresh.MerchantIniName = MerchantIniName;
    // Both loads must answer nonzero before this object is replaced. Otherwise it keeps its
    // earlier settings and false is returned.
    if (fresh.LoadSettings(practiceIni, merchantIni, dataPath) != 0 &&
        fresh.LoadSettings(practiceIni, merchantIni, dataPath) != 0) {
        *this = fresh;
        Practice.PracticeLoaded = fresh.Practice.PracticeLoaded;
        Merchant.MerchantLoaded = fresh.Merchant.MerchantLoaded;
        PasswordFieldAsRead = fresh.PasswordFieldAsRead;
        MerchantId = merchantId;
        LoadedPracticeIni = practiceIni;
        LoadedMerchantIni = merchantIni;
        loadedMerchantId_ = merchantId;
        lastLoadComplete_ = fresh.lastLoadComplete_;
        return true;
    }
    LogSettings("Could not Load Settings: LoadNewMerchant");
    return false;
}

bool LoadMerchantSettings(std::int32_t merchantId, PaymentSettings& into,
                          SettingsProblem* problem) {
    // A merchant the process already holds is copied from the shared settings without reading any
    // file.
    PaymentSettings& loaded = Settings();
    if (loaded.HoldsMerchant(merchantId)) {
        into = loaded;
        into.MerchantId = merchantId;
        return true;
    }
    const std::string practiceIni = PracticeIniOf(merchantId);
    const std::string merchantIni = MerchantIniOf(merchantId);
    const std::string dataPath = loaded.DataPath();
    // A missing file would start the terminal-settings import in the middle
    // of a run.
    if (!platform::FileExists(SettingsFilePath(dataPath, practiceIni)) ||
        !platform::FileExists(SettingsFilePath(dataPath, merchantIni))) {
        LogSettings("The settings files of merchant %d are missing: %s, %s\n", merchantId,
                    practiceIni.c_str(), merchantIni.c_str());
        return false;
    }
    // A fresh object: what the files lack keeps its default, not the values
    // of the merchant `into` held before.
    PaymentSettings fresh;
    fresh.MerchantId = merchantId;
    // A load answering 0 leaves `into` untouched.
    if (fresh.LoadSettings(practiceIni, merchantIni, dataPath, problem) == 0) return false;
    into = fresh;
    into.MerchantId = merchantId;
    return true;
}

int PaymentSettings::SaveLoadedPair(int writePractice, int saveWorkstation) {
    // The pair of the last successful load is used only when both its names are set. Otherwise the
    // configured names are.
    const bool loaded = !LoadedMerchantIni.empty() && !LoadedPracticeIni.empty();
    return SaveSettings(loaded ? LoadedPracticeIni : PracticeIniName,
                        loaded ? LoadedMerchantIni : MerchantIniName, DataPath(), writePractice,
                        saveWorkstation);
}

// ---- workstation values -----------------------------------------------------

namespace {
// The callback can be set from any thread, and each load reads it once.
std::atomic<ReaderPortConfigFunction> readerPortConfig{nullptr};
}  // namespace

void SetReaderPortConfigFunction(ReaderPortConfigFunction function) {
    readerPortConfig.store(function);
}

void PaymentSettings::LoadWorkstationSettings() {
    // The port starts at 1 and the callback may change it. Without a callback the reader type is 0
    // and the port stays 1.
    std::int32_t port = 1;
    const ReaderPortConfigFunction readConfig = readerPortConfig.load();
    Workstation.ReaderPortType = readConfig != nullptr ? readConfig(port) : 0;
    Workstation.ReaderComPort = port;
    // Without the registry key, online use is switched on and the defaults are written, which
    // creates the key.
    if (!platform::RegKeyExists(platform::HKEY_CURRENT_USER, kSettingsRegistryKey)) {
        Workstation.OnlineEnabled.SetValue(true);
        SaveWorkstationSettings(Workstation.ReaderPortType, 0);
        return;
    }
    // Texts longer than 100 bytes, or missing values, leave the field as it was.
    if (const auto text = RegistryText("PREFIX", 100)) Workstation.DialPrefix = text->c_str();
    if (const auto text = RegistryText("POSTFIX", 100)) Workstation.DialPostfix = text->c_str();
    if (const auto text = RegistryText("INIT", 100)) Workstation.ModemInit = text->c_str();
    if (const auto number = RegistryNumber("INIT_PORT"))
        Workstation.ModemInitPort.SetValue(static_cast<std::uint16_t>(*number));
    // A remote session always enables online use. Otherwise the first byte of "OnlineEnabled"
    // decides, and a missing or empty value means enabled.
    if (CardSwiper::IsRemoteSession()) {
        Workstation.OnlineEnabled.SetValue(true);
    } else {
        std::uint32_t type = 0;
        std::vector<unsigned char> data;
        const bool read =
            platform::RegQueryValue(platform::HKEY_CURRENT_USER, kSettingsRegistryKey,
                                    "OnlineEnabled", &type, &data) == platform::RegStatus::Ok &&
            !data.empty();
        Workstation.OnlineEnabled.SetValue(read ? data[0] != 0 : true);
    }
    const auto logging = RegistryNumber("DisableLogging");
    // A missing or malformed value means logging stays on.
    Workstation.DisableLogging.SetValue(logging ? *logging != 0 : false);
}

void PaymentSettings::WriteWorkstationValues() {
    // The key is created or opened. If that fails, nothing is written.
    if (platform::RegCreateKey(platform::HKEY_CURRENT_USER, kSettingsRegistryKey) !=
        platform::RegStatus::Ok) {
        return;
    }
    // Two bytes are written: the flag and a NUL. LoadWorkstationSettings reads only the first.
    const unsigned char online[2] = {
        static_cast<unsigned char>(Workstation.OnlineEnabled.Value() ? 1 : 0), 0};
    SetBinary("OnlineEnabled", online, sizeof online);
    SetBinaryText("POSTFIX", Workstation.DialPostfix);
    SetBinaryText("INIT", Workstation.ModemInit);
    SetBinaryText("PREFIX", Workstation.DialPrefix);
    SetBinaryNumber("INIT_PORT", Workstation.ModemInitPort.Value());
    SetBinaryNumber("DisableLogging", Workstation.DisableLogging.Value() ? 1u : 0u);
}

int PaymentSettings::SaveWorkstationSettings(std::uint8_t readerPortType, int alsoSaveFiles) {
    Workstation.ReaderPortType = readerPortType;
    WriteWorkstationValues();
    // The files are saved with the practice file written and the workstation values not written
    // again, since they were just stored.
    if (alsoSaveFiles != 0) return SaveLoadedPair(1, 0);
    return 1;
}

}  // namespace tekra
