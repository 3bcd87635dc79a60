/*
 * Downloads online-payment files over SFTP, merges them into Tollis.dat, archives that file by day
 * and prints a report of it. The SFTP login lives in TLFTPSettings.ini, with the password sealed
 * through EftSecrets. CFtpProgress runs connect, list, download, process and delete as steps
 * driven by the SFTP component's callbacks, and every callback returns at once when ended_ is set.
 * An import journal names the files already merged until the server confirms their deletion, so
 * such a file is not merged again. The report path reads Tollis.dat, writes fixed-width rows to
 * TollisReport.txt and previews them through FtpDv's paging.
 */
#include "QN_TEKRA/eft/OnlinePayments.h"

#include <algorithm>
#include <utility>

#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/RegionalSettings.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/EftSecrets.h"
#include "QN_TEKRA/eft/WodSftpDlg.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"

namespace tekra {

namespace {

constexpr const char kSettingsFile[] = "TLFTPSettings.ini";
constexpr const char kDataFile[] = "Tollis.dat";
constexpr const char kReportFile[] = "TollisReport.txt";
constexpr const char kImportJournal[] = "OnlineImported.txt";
// A date with its whole year and two blanks before the kind.
constexpr std::size_t kReportDateWidth = 12;
constexpr const char kNoData[] =
    "Unable to locate Online Payment data.  Either download your files if you haven't done "
    "so; or contact support for assistance.";

// Right-pads with blanks; longer text is returned whole, so a long value pushes the later report
// columns right instead of being cut.
std::string Pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Empty when from is past the end, so short lines and names give blank fields instead of making
// substr throw.
std::string Field(const std::string& text, std::size_t from, std::size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string();
}

// The lines of a text file as a text-mode read gives them.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        auto end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        // One trailing CR is dropped so CRLF and LF files give the same lines; a final newline
        // adds no empty last line because the loop stops at the end of the bytes.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// CreateAlways replaces any existing file. The result is true only when the write, the flush and
// the close all succeed, and the file is closed even after a failed write.
bool WriteNew(const std::string& path, const std::string& bytes, unsigned mode = 0660) {
    platform::File file;
    if (file.Open(path, platform::Access::Write, platform::ShareMode::DenyWrite(),
                  platform::Disposition::CreateAlways, mode) != platform::FileStatus::Ok)
        return false;
    const bool written = file.WriteAt(0, bytes.data(), bytes.size()) == platform::FileStatus::Ok &&
                         file.Flush() == platform::FileStatus::Ok;
    return file.Close() == 0 && written;
}

// The format's three int slots take month, day and four-digit year in that order; with
// "%2.2d%2.2d%4.4d", month 3 and day 5 give "0305" followed by the year.
std::string Today(const char* format) {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    return FormatText(format, now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
}

std::string LastComponent(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// The registry bytes are cut at the first NUL because REG_SZ data carries its terminator; a
// missing or empty value falls back to kDefaultOnlineHost.
std::string DefaultOnlinePaymentHost() {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey,
                                kOnlineHostValue, &type, &data) == platform::RegStatus::Ok) {
        std::string text(data.begin(), data.end());
        text = text.substr(0, text.find('\0'));
        if (!text.empty()) return text;
    }
    return kDefaultOnlineHost;
}

std::string OnlinePath(const std::string& folder, const std::string& name) {
    std::string path = folder;
    EnsureTrailingSeparator(path);
    return path + name;
}

// found turns true only when UserId, Password or ServerName has a non-empty value, so a file with
// only other keys counts as not found. ServerName falls back to the registry host afterwards, even
// when nothing was found.
bool LoadFtpSettings(const std::string& folder, FtpSettings& settings) {
    std::string bytes;
    bool found = false;
    if (platform::ReadFileContents(OnlinePath(folder, kSettingsFile), bytes)) {
        for (const std::string& line : Lines(bytes)) {
            const auto equals = line.find('=');
            // Lines without '=' and keys shorter than two characters are skipped.
            if (equals == std::string::npos || equals < 2) continue;
            const std::string key = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            if (value.empty()) continue;
            if (key == "UserId") {
                settings.userId = value;
            } else if (key == "Password") {
                // A sealed password opens in place; a sealed one that cannot be opened leaves
                // password empty and sets passwordUnreadable so the dialog can warn; a value that
                // is not sealed text is read as the older block-cipher form.
                switch (OpenEftSecret(kOnlinePasswordField, value, &settings.password)) {
                    case SettingsFieldStatus::Sealed:
                        break;
                    case SettingsFieldStatus::NoKey:
                    case SettingsFieldStatus::Damaged:
                        settings.passwordUnreadable = true;
                        break;
                    case SettingsFieldStatus::BuiltIn:
                        settings.password = DecipherPasswordBlock(value, kOnlinePasswordBlock);
                        break;
                }
            } else if (key == "ServerName") {
                settings.serverName = value;
            } else {
                continue;
            }
            found = true;
        }
    }
    if (settings.serverName.empty()) settings.serverName = DefaultOnlinePaymentHost();
    return found;
}

// At most kOnlinePasswordBlock characters are sealed. A folder without its own key gets the
// block-cipher form instead, and a key missing on this workstation stops the save with the key
// message and writes nothing.
bool SaveFtpSettings(const std::string& folder, const FtpSettings& settings) {
    std::string block;
    const SettingsFieldStatus sealing = SealEftSecret(
        kOnlinePasswordField, settings.password.substr(0, kOnlinePasswordBlock), &block);
    if (sealing == SettingsFieldStatus::NoKey || sealing == SettingsFieldStatus::Damaged) {
        platform::MessageBox(kEftKeyMissingMessage, "Error Saving Settings", platform::MB_OK);
        return false;
    }
    if (sealing == SettingsFieldStatus::BuiltIn)
        block = EncipherPasswordBlock(settings.password, kOnlinePasswordBlock);
    // The password block has to sit on one INI line, so a form BlockFitsLine rejects refuses the
    // save before the file is touched.
    if (!BlockFitsLine(block)) {
        platform::MessageBox(
            "This password cannot be stored in the settings file. Please choose another "
            "password.",
            "Error Saving Settings", platform::MB_OK);
        return false;
    }
    // The file is rewritten whole with CRLF lines, so keys other than these three are dropped.
    const std::string bytes = "UserId=" + settings.userId + "\r\nPassword=" + block +
                              "\r\nServerName=" + settings.serverName + "\r\n";
    if (!WriteNew(OnlinePath(folder, kSettingsFile), bytes)) {
        platform::MessageBox("Unable To save Online Payment settings.", "Error Saving Settings",
                             platform::MB_OK);
        return false;
    }
    return true;
}

// Appends one timestamped CRLF line to a log named for the day, FTP_LOG followed by MMDDYYYY; a
// failed append only shows a message box.
void FtpLog(const std::string& folder, const std::string& message) {
    const std::string path = OnlinePath(folder, "FTP_LOG" + Today("%2.2d%2.2d%4.4d") + ".log");
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    const std::string stamp =
        FormatText("%2.2d/%2.2d/%4.4d %2.2d:%2.2d:%2.2d", now.tm_mon + 1, now.tm_mday,
                   now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
    // Read by the practice's staff only, as the payment files are.
    if (!platform::AppendToFile(path, stamp + "   " + message + "\r\n", 0640u)) {
        platform::MessageBox(FormatText("Could Not Open Log File: %s", path.c_str()),
                             "Logging Error", platform::MB_OK);
    }
}

// Classifies by the start of the file name after any path: "ACH..." or "CC..."; anything else
// gives an empty kind, which callers treat as unknown.
std::string OnlineFileKind(const std::string& remoteName) {
    const std::string name = LastComponent(remoteName);
    if (name.rfind("ACH", 0) == 0) return "ACH";
    if (name.rfind("CC", 0) == 0) return "CC";
    return std::string();
}

// Each line of at least 21 characters is prefixed with the kind and the six characters after it in
// the name: "/CC123456.txt" puts "CC, 123456, " before every line.
std::string TollisLines(const std::string& remoteName, const std::string& bytes) {
    const std::string kind = OnlineFileKind(remoteName);
    if (kind.empty()) return std::string();
    const std::string date = Field(LastComponent(remoteName), kind.size(), 6);
    std::string out;
    for (std::string line : Lines(bytes)) {
        if (line.size() < 21) continue;
        // An amount after the last comma with no point gets ".00", so "..., 25" becomes "...,
        // 25.00"; the comma > 0 test leaves out a line whose only comma is its first character.
        const auto comma = line.rfind(',');
        if (comma != std::string::npos && comma > 0 && line.find('.', comma) == std::string::npos)
            line += ".00";
        out += kind + ", " + date + ", " + line + "\r\n";
    }
    return out;
}

// Accepts names that pass SafeRemoteName, start with ACH or CC, then six digits, with a '.'
// somewhere after them: "CC123456.txt" passes, while "CC12345.txt" (a point inside the six) and
// "ACH.txt" (too short) fail.
bool OnlinePaymentFileName(const std::string& name) {
    if (!SafeRemoteName(name)) return false;
    const std::string kind = OnlineFileKind(name);
    if (kind.empty() || name.size() < kind.size() + 6) return false;
    const std::string date = name.substr(kind.size(), 6);
    if (date.find_first_not_of("0123456789") != std::string::npos) return false;
    return name.find('.', kind.size() + 6) != std::string::npos;
}

std::string OnlineImportJournal(const std::string& folder) {
    return OnlinePath(folder, kImportJournal);
}

// Accepts either the data file or its folder: a path ending in ".dat" is kept, and a folder gets
// Tollis.dat, with '/' added only when no separator ends it.
std::string OnlineDataFile(const std::string& text) {
    if (EndsWith(text, ".dat")) return text;
    if (EndsWith(text, "/") || EndsWith(text, "\\")) return text + kDataFile;
    return text + "/" + kDataFile;
}

// Empty when the path has no separator.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Splits on the first six commas only, so the seventh field keeps any later commas, and pads to
// seven fields. Field 4 is fixed-width: two 10-character ID slots, where the first that is neither
// all zeros nor all blanks wins and otherwise " " is used, then two 15-character name parts with
// '*' removed.
OnlinePayment ParseTollisLine(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        const auto comma = line.find(',', at);
        if (comma == std::string::npos) break;
        fields.push_back(line.substr(at, comma - at));
        at = comma + 1;
    }
    // After a trailing comma, at equals line.size(), which gives an empty last field.
    fields.push_back(at <= line.size() ? line.substr(at) : std::string());
    fields.resize(std::max<std::size_t>(fields.size(), 7));
    OnlinePayment p;
    const auto firstComma = line.find(',');
    // The kind follows where the first comma falls in a line TollisLines wrote: "CC," puts it at 2
    // and "ACH," at 3.
    p.kind = firstComma == 2 ? "Credit Card" : firstComma == 3 ? "ACH" : "Unknown";
    p.date = Trimmed(fields[1]);
    const std::string& block = fields[4];
    auto idOf = [](const std::string& id) {
        return id.size() == 10 && id != "0000000000" && id != std::string(10, ' ');
    };
    const std::string first = Field(block, 0, 10);
    const std::string second = Field(block, 10, 10);
    p.id = idOf(first) ? first : idOf(second) ? second : " ";
    auto namePart = [](std::string part) {
        part.erase(std::remove(part.begin(), part.end(), '*'), part.end());
        return Trimmed(part);
    };
    p.name = Trimmed(namePart(Field(block, 20, 15)) + " " + namePart(Field(block, 35, 15)));
    p.authorization = Trimmed(fields[5]);
    p.amount = Trimmed(fields[6]);
    return p;
}

// Reads digits until a non-digit, a second point or a third decimal, and truncates rather than
// rounds: "12.345" gives 1234, while "$5" or "-3" give 0 because the first character stops the
// scan.
std::int64_t AmountCents(const std::string& amount) {
    std::string digits;
    int after = -1;  // digits after the point; -1 before it
    for (const char c : amount) {
        if (c == '.') {
            if (after >= 0) break;
            after = 0;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (after >= 2) break;
        digits += c;
        if (after >= 0) ++after;
    }
    // Whole cents: "25" and "25." are 2500, "25.5" is 2550.
    for (int i = std::max(after, 0); i < 2; ++i) digits += '0';
    // digits is never empty here, since the padding adds at least one character. Keeping only the
    // last 17 digits keeps stoll in range; any higher digits are dropped.
    if (digits.size() > 17) digits.erase(0, digits.size() - 17);
    return std::stoll(digits);
}

// An MMDDYY batch date becomes the regional date form; anything that is not six digits, or not a
// real day, is shown as "MM/DD/YY" built from its raw characters.
std::string OnlineBatchDateText(const std::string& date, int countryMode) {
    const bool digits =
        date.size() == 6 && date.find_first_not_of("0123456789") == std::string::npos;
    DateParts parts;
    if (digits) {
        parts.month = static_cast<std::uint16_t>(std::stoi(date.substr(0, 2)));
        parts.day = static_cast<std::uint16_t>(std::stoi(date.substr(2, 2)));
        // The century the regional settings give a two-digit year.
        const int last = CurrentRegionalSettings().twoDigitYearMax;
        const int first = last - 99;
        const int yy = std::stoi(date.substr(4, 2));
        // Places YY in the hundred-year window ending at twoDigitYearMax: with 2049, first is
        // 1950, so "49" gives 2049 and "50" gives 1950.
        parts.year = static_cast<std::uint16_t>(first + (yy - first % 100 + 100) % 100);
    }
    if (!digits || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
        parts.day > DaysInMonthOf(parts.month, parts.year))
        return Field(date, 0, 2) + "/" + Field(date, 2, 2) + "/" + Field(date, 4, 2);
    return DateText(parts, countryMode);
}

// count and total are reset first, then every non-blank data line adds one padded row; total
// accumulates cents through AmountCents.
std::string BuildTollisReport(const std::string& dataBytes, int countryMode, int& count,
                              std::int64_t& total) {
    count = 0;
    total = 0;
    DateParts today;
    today.SetToday();
    std::string report = "\r\n\r\n\r\n" + std::string(27, ' ') +
                         "Online Payment Report for: " + DateText(today, countryMode) + "\r\n\r\n";
    report += Pad("Date", kReportDateWidth) + Pad("Type", 15) + Pad("Name", 30) + Pad("ID", 15) +
              Pad("Auth. Number", 14) + "Amount\r\n\r\n";
    for (const std::string& line : Lines(dataBytes)) {
        if (Trimmed(line).empty()) continue;
        const OnlinePayment p = ParseTollisLine(line);
        report += Pad(OnlineBatchDateText(p.date, countryMode), kReportDateWidth) +
                  Pad(p.kind, 15) + Pad(p.name, 30) + Pad(p.id, 15) + Pad(p.authorization, 14) +
                  Pad("$" + p.amount, 19) + "\r\n";
        ++count;
        total += AmountCents(p.amount);
    }
    return report;
}

// Archives the data file as its name without ".dat" plus today's MMDDYYYY plus ".dat". If that
// archive exists, the data is appended to it in 255-byte pieces and the data file is removed;
// otherwise the data file is renamed to it. Returns 1 on success and 0 after any failure.
int CleanupOnlinePayments(const std::string& dataFile) {
    constexpr const char kUnreadable[] =
        "If Online Payment transactions were received today please contact support for "
        "assistance.";
    if (!platform::FileExists(dataFile)) {
        ShowLibraryMessage("Unable to locate Online Payment data to archive.  Data access error.",
                           platform::MB_OK);
        return 0;
    }
    const std::string base =
        EndsWith(dataFile, ".dat") ? dataFile.substr(0, dataFile.size() - 4) : dataFile;
    const std::string archive = base + Today("%2.2d%2.2d%4.4d") + ".dat";
    if (platform::FileExists(archive)) {
        platform::File out;
        if (out.Open(archive, platform::Access::Write, platform::ShareMode::DenyWrite(),
                     platform::Disposition::OpenExisting) != platform::FileStatus::Ok) {
            platform::MessageBox(
                "Cannot open archived file for today. Please rename Tollis.dat to save.",
                "File Access Error", platform::MB_OK);
            return 0;
        }
        std::string bytes;
        if (!platform::ReadFileContents(dataFile, bytes)) {
            platform::MessageBox(kUnreadable, "Error archiving files", platform::MB_OK);
            return 0;
        }
        const std::int64_t size = out.Size();
        if (size < 0) return 0;
        std::uint64_t at = static_cast<std::uint64_t>(size);
        for (std::size_t from = 0; from < bytes.size(); from += 255) {
            const std::size_t piece = std::min<std::size_t>(255, bytes.size() - from);
            if (out.WriteAt(at, bytes.data() + from, piece) != platform::FileStatus::Ok) {
                // A failed piece truncates the archive back to its earlier size, so no partial
                // append stays in it.
                out.Truncate(static_cast<std::uint64_t>(size));
                platform::MessageBox(
                    "Cannot open archived file for today. Please rename Tollis.dat to save.",
                    "File Access Error", platform::MB_OK);
                return 0;
            }
            at += piece;
        }
        // The data file is removed only after the appended bytes are flushed and the archive
        // closed.
        if (out.Flush() != platform::FileStatus::Ok || out.Close() != 0) return 0;
        RemoveFile(dataFile);
        return 1;
    }
    if (platform::RenameFileExclusive(dataFile, archive) != platform::FileStatus::Ok) {
        platform::MessageBox(kUnreadable, "Error archiving files", platform::MB_OK);
        return 0;
    }
    return 1;
}

// ---- settings dialog ---------------------------------------------------------

CFtpSetting::CFtpSetting(std::string folder, platform::Wnd* parent)
    : platform::Dialog(kFtpSettingDialog, "Online Payment Settings", parent),
      folder_(std::move(folder)) {
    using platform::ControlKind;
    platform::ControlDeclaration user{kIdcFtpUser, ControlKind::Edit, "", "User Name: "};
    platform::ControlDeclaration pass{kIdcFtpPassword, ControlKind::Edit, "", "Password:"};
    pass.style = platform::kStylePassword;
    // The box takes at most kOnlinePasswordBlock characters, the length SaveFtpSettings seals.
    pass.limit = kOnlinePasswordBlock;
    platform::ControlDeclaration server{kIdcFtpServer, ControlKind::Edit, "", "Server Name:"};
    DeclareControl(user);
    DeclareControl(pass);
    DeclareControl(server);
    DeclareControl(
        {kIdcFtpSave, ControlKind::Button, "Save", "", "", 0, platform::kStyleDefaultButton});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
    // Only Save is mapped here; Cancel goes through the OnCancel override below.
    MapCommand(kIdcFtpSave, [this] { OnSave(); });
}

// The exchange fields are set before the base OnInitDialog runs. loaded_ is 1 when the file had
// any of the three values.
bool CFtpSetting::OnInitDialog() {
    LayOutInRows();
    if (!folder_.empty()) {
        FtpSettings settings;
        loaded_ = LoadFtpSettings(folder_, settings) ? 1 : 0;
        userId = settings.userId;
        password = settings.password;
        serverName = settings.serverName;
        if (settings.passwordUnreadable)
            platform::MessageBox(kEftKeyMissingMessage, "Online Payment Settings", platform::MB_OK);
    }
    return platform::Dialog::OnInitDialog();
}

void CFtpSetting::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcFtpUser, userId);
    exchange.Text(kIdcFtpPassword, password);
    exchange.MaxChars(kIdcFtpPassword, password, kOnlinePasswordBlock);
    exchange.Text(kIdcFtpServer, serverName);
}

// loaded_ becomes 0 as soon as a save is tried, so Loaded() reports 0 after Save. The dialog stays
// open when the save fails.
void CFtpSetting::OnSave() {
    if (!UpdateData(true)) return;
    loaded_ = 0;
    if (SaveFtpSettings(folder_, {userId, password, serverName})) EndDialog(platform::IDOK);
}

void CFtpSetting::OnCancel() {
    // The dialog's Cancel button closes it with OK.
    EndDialog(platform::IDOK);
}

// ---- download ------------------------------------------------------------------

CFtpProgress::CFtpProgress(std::string folder, platform::Wnd* parent)
    : platform::Dialog(kFtpProgressDialog, "File Download Progress", parent),
      folder_(std::move(folder)) {
    DeclareControl({kIdcFtpProgress, platform::ControlKind::ProgressBar, ""});
    dataPath_ = OnlinePath(folder_, kDataFile);
    // Settings load at construction, so the warning shows before the dialog appears; OnInitDialog
    // then refuses to connect when any value is empty.
    settingsFound_ = !folder_.empty() && LoadFtpSettings(folder_, settings_);
    if (!settingsFound_) {
        platform::MessageBox(
            "Unable to load settings.  Please enter the appropriate values (UserId, Password, & "
            "Server Name) in the Online Payment Settings before downloading files.",
            "Error Loading Online Payment Settings", platform::MB_OK);
    }
}

CFtpProgress::~CFtpProgress() {
    // Unadvise comes first, so no callback reaches a dialog that is being destroyed.
    if (component_) component_->Unadvise();
    component_.reset();  // the running call ends first
    // Copies of a run left early: their files are still on the server.
    for (const std::string& local : localFiles_) RemoveFile(local);
    if (!runFolder_.empty()) platform::RemoveEmptyFolder(runFolder_);
}

// ended_ is set once by Cancel or Finish; every callback and Finish return when it is set, so
// events arriving after EndDialog do nothing.
void CFtpProgress::Cancel() {
    if (ended_) return;
    ended_ = true;
    EndDialog(platform::IDCANCEL);
}

void CFtpProgress::OnCancel() {
    Cancel();
}

// Starts the chain: the sink is advised before Connect, and the connection's result arrives in
// OnConnected.
bool CFtpProgress::OnInitDialog() {
    LayOutInRows();
    platform::Dialog::OnInitDialog();
    if (folder_.empty()) {
        platform::MessageBox("Working Directory Value Is Blank. Must Have A Valid File Path",
                             "Initilaztion Error", platform::MB_OK);
        Cancel();
        return true;
    }
    component_ = std::make_unique<SftpComponent>();
    sink_.SetDialog(this);
    component_->Advise(*this, &sink_);
    if (settings_.userId.empty() || settings_.password.empty() || settings_.serverName.empty()) {
        platform::MessageBox("Information Required To Connect To SFTP Server Is Missing.",
                             "Initilaztion Error", platform::MB_OK);
        Cancel();
        return true;
    }
    component_->SetLogin(settings_.userId);
    component_->SetPassword(settings_.password);
    // The dialog's copy of the password is overwritten with NULs once it has been handed to the
    // component.
    std::fill(settings_.password.begin(), settings_.password.end(), '\0');
    settings_.password.clear();
    component_->SetHostName(settings_.serverName);
    component_->SetPort(22);
    component_->SetRemotePath("/");
    component_->Connect(settings_.serverName, component_->Port());
    return true;
}

void CFtpProgress::OnConnected(int errorNumber, const std::string& errorText) {
    if (ended_) return;
    if (errorNumber == platform::kSftpErrorHostKey) {
        // The server's key is unknown or changed: its reason and fingerprint,
        // as the EFT transfer shows them; no settings value would help.
        const std::string text = "Unable to connect to server.  " + errorText;
        Log(text);
        platform::MessageBox(text, "Error Initializing Connection", platform::MB_OK);
        Cancel();
        return;
    }
    // Any other connection error points the user at the settings screen.
    if (errorNumber != 0) {
        platform::MessageBox(
            "Unable to connect to server.  Please review values in the Online Payment Settings "
            "screen.",
            "Error Initializing Connection", platform::MB_OK);
        Cancel();
        return;
    }
    Log("Connected To Server");
    // Listing, downloading and deleting all rely on the journal, so the run's lists are reset and
    // the journal is loaded before ListDir.
    step_ = kListing;
    remoteFiles_.clear();
    localFiles_.clear();
    listed_.clear();
    std::string problem;
    if (!LoadImportJournal(OnlineImportJournal(folder_), &journal_, &problem)) {
        // Which files were imported is unknown: nothing is taken or deleted.
        Log(problem);
        problems_ += problem + "\n";
        Finish();
        return;
    }
    platform::WaitCursor wait;
    // The names come through OnListItems, and the listing's end comes through OnDone in the
    // kListing step; a listing that cannot start cancels the dialog.
    if (!component_->ListDir("/")) {
        platform::MessageBox("Unknown Error While Downloading Files.", "Error Downloading Files",
                             platform::MB_OK);
        Cancel();
    }
}

// The listing is separated by CR, and an LF after a CR is skipped. Every non-empty name, refused
// ones included, goes into listed_, which ForgetDeletedFiles uses to tell deleted files from
// present ones; only names that pass OnlinePaymentFileName are queued, with a leading "/".
void CFtpProgress::OnListItems(const std::string& listing) {
    if (ended_) return;
    for (std::size_t at = 0; at < listing.size();) {
        auto end = listing.find('\r', at);
        if (end == std::string::npos) end = listing.size();
        std::string name = listing.substr(at, end - at);
        at = end + 1;
        if (at < listing.size() && listing[at] == '\n') ++at;
        if (name.empty()) continue;
        listed_.push_back(name);
        if (!SafeRemoteName(name)) {
            Log(FormatText("Refused File Name On SFTP Server (%zu characters), left on the server",
                           name.size()));
            continue;
        }
        if (name.find('.') == std::string::npos) {
            const std::string text =
                FormatText("Unidentified File On SFTP Server, Filename: %s", name.c_str());
            Log(text);
            platform::MessageBox(text, "Unidentified File Type", platform::MB_OK);
            continue;
        }
        if (!OnlinePaymentFileName(name)) {
            Log(FormatText("Unable to identify file type: %s", name.c_str()));
            continue;
        }
        remoteFiles_.push_back("/" + name);
        Log(FormatText("File to download: %s", name.c_str()));
    }
}

// A file whose progress reaches its total counts as completed; Finish reports that count as the
// files downloaded.
void CFtpProgress::OnProgress(std::int64_t position, std::int64_t total) {
    if (ended_) return;
    if (position == total) ++completed_;
}

// Fetches remoteFiles_[index_] into the run folder under its last component; OnDone advances
// index_. localFiles_ grows in the same order, so localFiles_[i] matches remoteFiles_[i]. Once all
// are fetched, Process takes over.
void CFtpProgress::DownloadCurrent() {
    if (index_ >= remoteFiles_.size()) {
        Process();
        return;
    }
    const std::string& remote = remoteFiles_[index_];
    const std::string local = OnlinePath(runFolder_, LastComponent(remote));
    localFiles_.push_back(local);
    Log(FormatText("Downloading File From SFTP Server: %s", remote.c_str()));
    component_->GetFile(local, remote);
}

void CFtpProgress::Process() {
    step_ = kProcessing;
    // A Tollis.dat of an earlier download goes into the day's archive first:
    // its payments are gone from the server.
    if (platform::FileExists(dataPath_) && CleanupOnlinePayments(dataPath_) != 1) {
        Log(FormatText("Unable To Archive %s; the files stay on the server", dataPath_.c_str()));
        problems_ += "Tollis.dat could not be archived; nothing was imported.\n";
        RemoveLocalCopies();
        Finish();
        return;
    }
    std::string data;
    std::vector<ImportedFile> imported;
    processedRemote_.clear();
    bool leftOver = false;
    for (std::size_t i = 0; i < localFiles_.size(); ++i) {
        std::string bytes;
        // Files whose download failed, that exceed the download limit or that cannot be read are
        // skipped and never reach processedRemote_, so they stay on the server.
        if (!downloaded_[i] ||
            platform::FileSizeOf(localFiles_[i]) > platform::kSftpDownloadLimit ||
            !platform::ReadFileContents(localFiles_[i], bytes))
            continue;
        const std::string name = LastComponent(remoteFiles_[i]);
        // The journal entry pairs the name with a hash of the folder, the name and the content.
        const ImportedFile file{name, ContentHash(folder_, name, bytes)};
        const TakenRecord taken = TakenBefore(journal_, folder_, name, bytes);
        if (taken == TakenRecord::OnlyInAnOldLine) {
            // An earlier form of the record says so, which anyone could have
            // written: neither imported nor deleted, left for a check.
            const std::string text = FormatText(
                "%s may have been imported before (an earlier form of the record says so, "
                "which cannot be trusted): it is not imported and stays on the server; please "
                "check it.",
                name.c_str());
            Log(text);
            problems_ += text + "\n";
            continue;
        }
        if (taken == TakenRecord::Yes) {
            // Taken by an earlier download whose deletion was not confirmed.
            Log(FormatText("Already Imported, Not Imported Again: %s", name.c_str()));
            ++repeated_;
            // A repeated file is still queued for deletion, since its payments were merged by an
            // earlier download.
            processedRemote_.push_back(remoteFiles_[i]);
            continue;
        }
        std::string lines = TollisLines(remoteFiles_[i], bytes);
        // One download takes at most kTollisDataLimit bytes of payments; a
        // file past it stays whole on the server for the next download.
        if (data.size() + lines.size() > kTollisDataLimit) {
            Log(FormatText(
                "Payments Over %lld Bytes In One Download, File Left On The SFTP Server: "
                "%s",
                static_cast<long long>(kTollisDataLimit), remoteFiles_[i].c_str()));
            leftOver = true;
            continue;
        }
        data += lines;
        imported.push_back(file);
        processedRemote_.push_back(remoteFiles_[i]);
    }
    if (leftOver)
        platform::MessageBox(
            "Some online payment files are too large for one download and stay on the server. "
            "Please download again to receive them.",
            "Files Received", platform::MB_OK);
    // Tollis.dat is replaced with this run's lines alone, even when there are none; any earlier
    // file was archived at the start of Process.
    if (platform::ReplaceFileContents(dataPath_, data, 0660) != platform::FileStatus::Ok) {
        Log(FormatText("Unknown Error Processeing File: %s", dataPath_.c_str()));
        problems_ += "Tollis.dat could not be written; nothing was imported.\n";
        RemoveLocalCopies();
        Finish();
        return;
    }
    // Which files were imported is kept until the server confirms their
    // deletion: a download after a cut imports none of them again.
    journal_.insert(journal_.end(), imported.begin(), imported.end());
    // A failed journal save is only logged, and the run still goes on to delete the files.
    if (!SaveImportJournal(OnlineImportJournal(folder_), journal_))
        Log("Unable To Record The Imported Files");
    RemoveLocalCopies();
    if (cut_) {
        // The session is gone: the deletion waits for the next download.
        notDeleted_ += static_cast<int>(processedRemote_.size());
        Finish();
        return;
    }
    step_ = kDeleting;
    index_ = 0;
    DeleteCurrent();
}

// Deletes each downloaded copy still present, reporting each failure, then removes the run folder
// if it is empty.
void CFtpProgress::RemoveLocalCopies() {
    for (const std::string& local : localFiles_) {
        if (!platform::FileExists(local)) continue;
        if (RemoveFile(local) != 0) {
            platform::MessageBox(FormatText("Error Deleting File: %s", local.c_str()), "Error ",
                                 platform::MB_OK);
        }
    }
    if (!runFolder_.empty()) platform::RemoveEmptyFolder(runFolder_);
}

// Each deletion's result reaches OnDone in the kDeleting step, which advances index_ and calls
// back here until processedRemote_ is used up.
void CFtpProgress::DeleteCurrent() {
    if (index_ >= processedRemote_.size()) {
        Finish();
        return;
    }
    Log(FormatText("Deleting File On SFTP Server: %s", processedRemote_[index_].c_str()));
    component_->DeleteFile(processedRemote_[index_]);
}

// One handler for the end of every SFTP operation, dispatched on step_; a lost connection sets
// cut_, which Process reads to skip the deletions.
void CFtpProgress::OnDone(int errorNumber, const std::string& errorText) {
    if (ended_) return;
    const bool cut = errorNumber == platform::kSftpErrorConnectionLost;
    if (cut) cut_ = true;
    if (errorNumber != 0) {
        const std::string text = FormatText(
            "Error Encountered While Communicating With SFTP Site\n Error Number: %d\n Error "
            "Text: %s",
            errorNumber, errorText.c_str());
        Log(text);
        platform::MessageBox(text, "Online Payments Error", platform::MB_OK);
    }
    auto* bar = Item<platform::ProgressCtrl>(kIdcFtpProgress);
    switch (step_) {
        case kListing:
            if (errorNumber != 0) {
                problems_ += "The list of files on the SFTP server could not be read.\n";
                Finish();
                return;
            }
            // Runs only after a listing without error, so a journal entry is dropped only when a
            // complete listing lacks its name.
            ForgetDeletedFiles();
            if (remoteFiles_.empty()) {
                Finish();
                return;
            }
            // Each run gets a fresh folder named with a new UUID, so copies from different runs
            // cannot collide.
            runFolder_ = OnlinePath(folder_, "OnlineDownload." + platform::NewUuidText());
            if (!platform::CreateFolderPath(runFolder_, 0770)) {
                Log(FormatText("Could Not Create The Folder %s", runFolder_.c_str()));
                problems_ += "No folder could be made for the files; nothing was received.\n";
                runFolder_.clear();
                Finish();
                return;
            }
            step_ = kDownloading;
            if (bar != nullptr) {
                bar->SetRange32(0, static_cast<int>(remoteFiles_.size()));
                bar->SetStep(1);
                bar->SetPos(0);
            }
            index_ = 0;
            DownloadCurrent();
            return;
        case kDownloading:
            if (bar != nullptr) bar->StepIt();
            // downloaded_ keeps one success flag per attempted file in index order; Process reads
            // it to skip failed downloads.
            downloaded_.push_back(errorNumber == 0);
            if (errorNumber != 0) ++notReceived_;
            ++index_;
            if (cut) {
                // What arrived whole is imported; the rest waits on the server.
                notReceived_ += static_cast<int>(remoteFiles_.size() - index_);
                // After a cut, the lists are trimmed to the files attempted so far, so
                // localFiles_, remoteFiles_ and downloaded_ have the same length for Process.
                localFiles_.resize(downloaded_.size());
                remoteFiles_.resize(downloaded_.size());
                Process();
                return;
            }
            DownloadCurrent();
            return;
        case kDeleting:
            if (errorNumber == 0) {
                // Only a confirmed deletion removes the file from the journal; an unconfirmed one
                // stays recorded, so the next download does not merge it again.
                ForgetImported(LastComponent(processedRemote_[index_]));
            } else {
                ++notDeleted_;
            }
            ++index_;
            if (cut) {
                notDeleted_ += static_cast<int>(processedRemote_.size() - index_);
                Finish();
                return;
            }
            DeleteCurrent();
            return;
        default:
            Cancel();
            return;
    }
}

void CFtpProgress::ForgetDeletedFiles() {
    // A file of the record that the server no longer lists was deleted.
    const std::size_t before = journal_.size();
    // The journal is saved only when an entry was dropped.
    journal_.erase(std::remove_if(journal_.begin(), journal_.end(),
                                  [this](const ImportedFile& file) {
                                      return std::find(listed_.begin(), listed_.end(), file.name) ==
                                             listed_.end();
                                  }),
                   journal_.end());
    if (journal_.size() != before && !SaveImportJournal(OnlineImportJournal(folder_), journal_))
        Log("Unable To Record The Imported Files");
}

// Drops every journal entry with this name and saves only when one was removed.
void CFtpProgress::ForgetImported(const std::string& name) {
    const std::size_t before = journal_.size();
    journal_.erase(std::remove_if(journal_.begin(), journal_.end(),
                                  [&name](const ImportedFile& file) { return file.name == name; }),
                   journal_.end());
    if (journal_.size() != before && !SaveImportJournal(OnlineImportJournal(folder_), journal_))
        Log("Unable To Record The Imported Files");
}

void CFtpProgress::Finish() {
    if (ended_) return;
    if (auto* bar = Item<platform::ProgressCtrl>(kIdcFtpProgress)) {
        bar->SetRange32(0, 100);
        bar->SetPos(100);
    }
    std::string text;
    // With nothing completed, no problems and nothing missed, the run reports that there were no
    // files. Otherwise each part ends in '\n', and the text cannot be empty there, so pop_back
    // removes the final newline.
    if (completed_ <= 0 && problems_.empty() && notReceived_ == 0) {
        text = "There Are No Files To Be Received At This Time.";
    } else {
        if (completed_ > 0) text = FormatText("Successfully Downloaded %d Files.\n", completed_);
        if (repeated_ > 0)
            text += FormatText("%d of them had been imported before and were not imported again.\n",
                               repeated_);
        if (notReceived_ > 0)
            text += FormatText(
                "%d Files could not be received; they stay on the SFTP server for the next "
                "download.\n",
                notReceived_);
        if (notDeleted_ > 0)
            text += FormatText(
                "%d Files were not confirmed deleted on the SFTP server; the next download will "
                "not "
                "import them again.\n",
                notDeleted_);
        text += problems_;
        text.pop_back();
    }
    Log(text);
    platform::MessageBox(text, "Files Received", platform::MB_OK | platform::MB_TASKMODAL);
    remoteFiles_.clear();
    localFiles_.clear();
    // Finish runs only from the component's callbacks, so component_ exists here.
    if (component_->Connected()) component_->Disconnect();
    ended_ = true;
    const bool clean = problems_.empty() && notReceived_ == 0 && notDeleted_ == 0;
    // OK when the run was clean or at least one file completed; OnlineDownload then returns
    // Completed(), and returns 0 otherwise.
    EndDialog(clean || completed_ > 0 ? platform::IDOK : platform::IDCANCEL);
}

// ---- report ----------------------------------------------------------------------
//
// | part            | position                                             |
// |-----------------|------------------------------------------------------|
// | a page's lines  | first at 500, second at 1000, then 250 apart; a line |
// |                 | past 5500 starts a new page at 500                   |
// | every line      | x 0, "Courier" 10 pt, weight 600                     |
// | the total line  | last page, 400 below its last line                   |

FtpDv::FtpDv(std::vector<std::string> lines, std::int64_t total)
    : lines_(std::move(lines)), total_(total) {}

// Pads the 55-character label to 91 columns (89 + 12 - 10) before the dollar total.
std::string FtpDv::TotalLine() const {
    return Pad("Total Amount of all Payments Received:                 ",
               89 + kReportDateWidth - 10) +
           CentsText(Cents(total_), MoneyForm::Dollar);
}

// Repeats PrintPage's layout to find each page's first line. The rows on the first page sit at
// 500, 1000, 1250 … 5500, which is 20 lines, so the 21st line, at 5750, starts page two at 500.
int FtpDv::PreparePrinting(platform::PrintInfo& info) {
    pageStarts_.assign(1, 0);
    int y = 0;
    std::size_t onPage = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i, ++onPage) {
        y = onPage == 0 ? 500 : onPage == 1 ? 1000 : y + 250;
        if (y > 5500) {
            pageStarts_.push_back(i);
            onPage = 0;
            y = 500;
        }
    }
    SetPageCount(static_cast<int>(pageStarts_.size()));
    return CPrintHelper::PreparePrinting(info);
}

void FtpDv::PrintPage(platform::DC& dc, platform::PrintInfo& info) {
    if (pageStarts_.empty()) pageStarts_.assign(1, 0);
    // Page numbers are 1-based; page 0, or a page past the end, is clamped into range.
    const std::size_t page = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(info.currentPage, 1)) - 1, pageStarts_.size() - 1);
    const std::size_t first = pageStarts_[page];
    const std::size_t last = page + 1 < pageStarts_.size() ? pageStarts_[page + 1] : lines_.size();
    LOGFONT font;
    MakeLogFont(font, "Courier", 10, 600, 0, 0);
    const platform::Font previous = dc.SelectFont(font.ToFont());
    dc.SetBkMode(platform::TRANSPARENT);
    auto text = [&dc](const std::string& value, int y) {
        platform::Rect rect{0, y, 4800, y + 200};
        dc.DrawText(value, rect, platform::DT_LEFT | platform::DT_SINGLELINE | platform::DT_NOCLIP);
    };
    int y = 500;
    for (std::size_t i = first; i < last; ++i) {
        // The y steps repeat PreparePrinting's, so the page breaks it computed hold here.
        y = i == first ? 500 : i == first + 1 ? 1000 : y + 250;
        text(lines_[i], y);
    }
    if (page + 1 == pageStarts_.size()) text(TotalLine(), y + 400);
    // Restores the font that was selected before the page was drawn.
    dc.SelectFont(previous);
}

// ---- exports ---------------------------------------------------------------------

int OnlineLoadSettings(const std::string& folder) {
    // After the dialog closes, Loaded() is 0 once Save has been pressed.
    CFtpSetting dialog(folder);
    dialog.DoModal();
    return dialog.Loaded();
}

int OnlineDownload(const std::string& folder) {
    CFtpProgress dialog(folder);
    return dialog.DoModal() == platform::IDOK ? dialog.Completed() : 0;
}

namespace {

// Builds the report of `dataFile` in `folder` and previews it; 1 on success.
int ReportAndPreview(const std::string& dataFile, const std::string& folder, int countryMode,
                     const char* failureText) {
    // The report is written to TollisReport.txt and read back, so the preview shows the saved
    // text; the total comes from BuildTollisReport, not from the file.
    std::string bytes;
    std::string report;
    int count = 0;
    std::int64_t total = 0;
    bool failed = false;
    if (!platform::ReadFileContents(dataFile, bytes)) {
        ShowLibraryMessage(
            "Unable to create your Online Payment report, check permissions on the: " + folder +
                "folder.",
            platform::MB_OK);
        failed = true;
    } else {
        report = BuildTollisReport(bytes, countryMode, count, total);
        if (!WriteNew(OnlinePath(folder, kReportFile), report)) {
            ShowLibraryMessage("Unable to create Online Payment report.", platform::MB_OK);
            failed = true;
        }
    }
    if (failed) {
        ShowLibraryMessage(failureText, platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }
    std::string written;
    if (!platform::ReadFileContents(OnlinePath(folder, kReportFile), written)) {
        ShowLibraryMessage(failureText, platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }
    FtpDv view(Lines(written), total);
    view.PrintPreview(std::string());
    return 1;
}

}  // namespace

int OnlineViewReport(const std::string& text, int countryMode) {
    // text may name the data file or its folder; the report goes into the data file's own folder.
    const std::string dataFile = OnlineDataFile(text);
    if (!platform::FileExists(dataFile)) {
        ShowLibraryMessage(kNoData, platform::MB_OK);
        return 0;
    }
    return ReportAndPreview(dataFile, FolderOf(dataFile), countryMode,
                            "Unable to create report file, if you haven't downloaded your data "
                            "yet please do so, and/or call support for assistance.");
}

int OnlineViewPastReport(int countryMode) {
    platform::FileOpenRequest request;
    request.defaultExtension = "dat";
    request.initialName = "Tollis*.dat";
    request.mustExist = true;
    std::string chosen;
    if (!platform::GetOpenFileName(request, chosen)) {
        ShowLibraryMessage("Unable to launch 'Open' dialog.  File access error.",
                           platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }
    // A chosen file that fails this check gets the no-data message and no report.
    if (!platform::PathAccessible(chosen, 4)) {
        ShowLibraryMessage(kNoData, platform::MB_OK);
        return 0;
    }
    return ReportAndPreview(chosen, FolderOf(chosen), countryMode,
                            "Unable to create report file, if you haven't downloaded your data "
                            "yet please do so; and/or call support for assistance.");
}

int OnlineCleanup(const std::string& text) {
    // text may name the data file or its folder; returns CleanupOnlinePayments' 1 or 0.
    return CleanupOnlinePayments(OnlineDataFile(text));
}

}  // namespace tekra
