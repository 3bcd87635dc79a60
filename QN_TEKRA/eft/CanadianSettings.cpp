/*
 * Reads and writes the four-line ACH-CFG.INI settings for Canadian EFT, and backs the dialog that
 * edits them. LoadCanadianSettings opens the file while denying writes and splits it into at most
 * four lines. It then checks the header and picks out the host, password and login by their
 * labels; the password goes through OpenEftSecret, or DecipherPasswordBlock for an unsealed block.
 * SaveCanadianSettings seals or enciphers the password, refuses a block that would break its line,
 * and rewrites the whole file. The dialog loads on init and saves on OK only when no field is
 * empty; both file paths offer a retry loop on sharing violations.
 */
#include "QN_TEKRA/eft/CanadianSettings.h"

#include <vector>

#include "QN_TEKRA/data/FieldCipher.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/eft/EftSecrets.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// Pause before the file is opened again after the user picks Retry, giving the other holder time
// to let go.
constexpr std::int64_t kRetryPauseMs = 1500;

// Returns the button pressed; callers treat anything but IDRETRY as cancel.
int Ask(const std::string& text) {
    return platform::MessageBox(text, kServiceCaption, platform::MB_RETRYCANCEL);
}

// The text after the first ":" of the first line (of lines 2-4) holding
// `label`; found false when none does.
std::string ValueOf(const std::vector<std::string>& lines, const std::string& label, bool& found) {
    // Starting at index 1 keeps the header out of the search, and the label may sit anywhere in
    // the line; the value is cut at the first colon only, so "Hostname:box:2200" gives "box:2200".
    for (std::size_t i = 1; i < lines.size() && i < 4; ++i) {
        if (lines[i].find(label) == std::string::npos) continue;
        found = true;
        return lines[i].substr(lines[i].find(':') + 1);
    }
    return std::string();
}

}  // namespace

// The caller's folder string is copied, so its own form is left as it was.
std::string CanadianSettingsPath(const std::string& dataFolder) {
    std::string folder = dataFolder;
    EnsureTrailingSeparator(folder);
    return folder + "ACH-CFG.INI";
}

// Blanks pad the block and the password overwrites its start, with anything past blockSize cut:
// "abc" gives "abc" plus 37 blanks, enciphered in place by FieldCipher(0), so the result is always
// blockSize bytes.
std::string EncipherPasswordBlock(const std::string& password, int blockSize) {
    std::string block(static_cast<std::size_t>(blockSize), ' ');
    block.replace(0, std::min(password.size(), block.size()),
                  password.substr(0, static_cast<std::size_t>(blockSize)));
    FieldCipher(0).TransformBuffer(block.data(), block.size());
    return block;
}

// A short block is padded with NULs to blockSize and FieldCipher(1) reverses the encipher; text is
// then cut at the first NUL and the padding blanks are trimmed, so "abc" plus 37 blanks comes back
// as "abc".
std::string DecipherPasswordBlock(const std::string& block, int blockSize) {
    std::string plain(static_cast<std::size_t>(blockSize), '\0');
    plain.replace(0, std::min(block.size(), plain.size()),
                  block.substr(0, static_cast<std::size_t>(blockSize)));
    FieldCipher(1).TransformBuffer(plain.data(), plain.size());
    plain = plain.substr(0, plain.find('\0'));
    return Trimmed(plain, kSpaces);
}

bool BlockFitsLine(const std::string& block) {
    // The three bytes are given with an explicit length because a plain literal would stop at its
    // NUL.
    return block.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

// False on an open failure, a cancelled retry or a wrong header; a label that is not found leaves
// that field of `settings` untouched.
bool LoadCanadianSettings(const std::string& dataFolder, CanadianSettings& settings) {
    const std::string path = CanadianSettingsPath(dataFolder);
    WriteVitalLog(FormatText("Loading ACH-CFG ini file: %s\n", path.c_str()));
    platform::File file;
    for (;;) {
        const platform::FileStatus status =
            file.Open(path, platform::Access::Read, platform::ShareMode::DenyWrite());
        if (status == platform::FileStatus::Ok) break;
        if (status == platform::FileStatus::SharingViolation) {
            const std::string text = FormatText(
                "Access Violation on ACH-CFG.INI while loading settings\n File Location: %s\n",
                path.c_str());
            WriteVitalLog(text);
            if (Ask(text + "\n\nWould you like to retry the load?\n") == platform::IDRETRY) {
                // After the pause the loop tries the open again, as often as the user keeps
                // choosing Retry.
                platform::ActiveClock().SleepMs(kRetryPauseMs);
                continue;
            }
            WriteVitalLog("Cancled Loading ACH-CFG.INI\n");
            return false;
        }
        // Any failure other than a sharing violation is only logged, with no prompt.
        WriteVitalLog(FormatText("Cannot open ACH-CFG.INI (error %d): %s\n", file.SystemError(),
                                 path.c_str()));
        return false;
    }
    const std::int64_t size = file.Size();
    // A negative size is read as an empty file.
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::size_t got = 0;
    if (!bytes.empty()) file.ReadAt(0, bytes.data(), bytes.size(), &got);
    // Shrinking to the bytes actually read keeps a short read from leaving trailing NULs.
    bytes.resize(got);
    file.Close();
    // Lines as a text-mode read gives them: CR LF is one line end.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size() && lines.size() < 4;) {
        auto end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        // Only one CR is dropped, so the password line "Password:blk" CR CR LF comes out as
        // "Password:blk" plus one CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    // An empty file or a first line without "Canadian_ACH" is refused with a message box.
    if (lines.empty() || lines[0].find("Canadian_ACH") == std::string::npos) {
        const std::string text =
            FormatText("Wrong ACH-CFG.INI loaded\n File Location: %s\n", path.c_str());
        WriteVitalLog(text);
        platform::MessageBox(text, kServiceCaption, platform::MB_OK);
        return false;
    }
    // `found` is reset before each lookup because ValueOf sets it but never clears it.
    bool found = false;
    if (std::string host = ValueOf(lines, "Hostname:", found); found) settings.host = host;
    found = false;
    if (std::string block = ValueOf(lines, "Password:", found); found) {
        // The sealed form is handed over without its trailing CRs, while the raw `block` is kept
        // for the unsealed case, where a CR may be a cipher byte.
        std::string sealed = block;
        while (!sealed.empty() && sealed.back() == '\r') sealed.pop_back();
        switch (OpenEftSecret(kCanadianPasswordField, sealed, &settings.password)) {
            case SettingsFieldStatus::Sealed:
                break;
            case SettingsFieldStatus::NoKey:
            case SettingsFieldStatus::Damaged:
                // Without the key the flag is raised and the dialog warns the user; the password
                // keeps whatever OpenEftSecret left in it.
                settings.passwordUnreadable = true;
                break;
            case SettingsFieldStatus::BuiltIn:
                // A trailing CR of the CR CR LF end belongs to the line, not the block.
                if (block.size() > static_cast<std::size_t>(kPasswordBlock))
                    block.resize(kPasswordBlock);
                // Deciphered with the default 40-byte block size.
                settings.password = DecipherPasswordBlock(block);
                break;
        }
    }
    found = false;
    if (std::string login = ValueOf(lines, "Login:", found); found) settings.login = login;
    return true;
}

bool SaveCanadianSettings(const std::string& dataFolder, const CanadianSettings& settings) {
    const std::string path = CanadianSettingsPath(dataFolder);
    std::string block;
    const SettingsFieldStatus sealing =
        SealEftSecret(kCanadianPasswordField, settings.password.substr(0, kPasswordBlock), &block);
    if (sealing == SettingsFieldStatus::NoKey || sealing == SettingsFieldStatus::Damaged) {
        platform::MessageBox(kEftKeyMissingMessage, kServiceCaption, platform::MB_OK);
        return false;
    }
    // Without a folder key the old enciphered block is written instead; EncipherPasswordBlock does
    // its own cut to 40.
    if (sealing == SettingsFieldStatus::BuiltIn) block = EncipherPasswordBlock(settings.password);
    // The line check applies to sealed text as well as to the enciphered block.
    if (!BlockFitsLine(block)) {
        WriteVitalLog("The EFT Canada password cannot be stored in ACH-CFG.INI\n");
        platform::MessageBox(
            "This password cannot be stored in the settings file. Please choose another "
            "password.",
            kServiceCaption, platform::MB_OK);
        return false;
    }
    // The CR CR LF after the password matches what the loader expects; its one CR pop leaves a CR
    // that is stripped or cut away.
    const std::string bytes = "[Canadian_ACH]\r\nHostname:" + settings.host +
                              "\r\nPassword:" + block + "\r\r\nLogin:" + settings.login + "\r\n";
    platform::File file;
    for (;;) {
        const platform::FileStatus status =
            file.Open(path, platform::Access::Write, platform::ShareMode::DenyRead(),
                      platform::Disposition::CreateAlways, 0600);
        if (status == platform::FileStatus::Ok) break;
        if (status == platform::FileStatus::SharingViolation) {
            const std::string text = FormatText(
                "Access Violation on ACH-CFG.INI while attempting to Save.\nFile Location: %s\n",
                path.c_str());
            WriteVitalLog(text);
            if (Ask(text + "\n\nWould you like to retry the save?\n") == platform::IDRETRY) {
                platform::ActiveClock().SleepMs(kRetryPauseMs);
                continue;
            }
            WriteVitalLog("Cancled Saving ACH-CFG.INI\n");
            return false;
        }
        WriteVitalLog(FormatText("Cannot save ACH-CFG.INI (error %d): %s\n", file.SystemError(),
                                 path.c_str()));
        return false;
    }
    // Flush runs only when the write succeeded, and Close is always tried; a failure at any of the
    // three is logged with the system error.
    const bool written = file.WriteAt(0, bytes.data(), bytes.size()) == platform::FileStatus::Ok &&
                         file.Flush() == platform::FileStatus::Ok;
    if (file.Close() != 0 || !written) {
        WriteVitalLog(FormatText("Cannot save ACH-CFG.INI (error %d): %s\n", file.SystemError(),
                                 path.c_str()));
        return false;
    }
    return true;
}

// The password edit is masked and limited to kPasswordBlock characters, the same length the stored
// block holds; OK is the default button.
CanadianACHSettings::CanadianACHSettings(const std::string& folder, platform::Wnd* parent)
    : platform::Dialog(kCanadianSettingsDialog, "Canadian EFT Settings Dialog ", parent),
      dataFolder(folder) {
    using platform::ControlKind;
    platform::ControlDeclaration hostEdit{kIdcCanadianHost, ControlKind::Edit, "", "Host Name:"};
    platform::ControlDeclaration loginEdit{kIdcCanadianLogin, ControlKind::Edit, "", "Login ID:"};
    platform::ControlDeclaration passwordEdit{kIdcCanadianPassword, ControlKind::Edit, "",
                                              "Password:"};
    passwordEdit.style = platform::kStylePassword;
    passwordEdit.limit = kPasswordBlock;
    DeclareControl(hostEdit);
    DeclareControl(loginEdit);
    DeclareControl(passwordEdit);
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "OK", "", "", 0, platform::kStyleDefaultButton});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
}

bool CanadianACHSettings::OnInitDialog() {
    LayOutInRows();
    CanadianSettings settings;
    // A data folder without the file starts empty: OK makes it.
    const bool missing = !platform::FileExists(CanadianSettingsPath(dataFolder));
    if (!missing && !LoadCanadianSettings(dataFolder, settings)) {
        // A failed or cancelled load closes the dialog at once with 0.
        EndDialog(0);
        return true;
    }
    host = settings.host;
    login = settings.login;
    password = settings.password;
    // The warning comes after the fields are copied, so the dialog still opens with the host and
    // login filled in.
    if (settings.passwordUnreadable)
        platform::MessageBox(kEftKeyMissingMessage, kServiceCaption, platform::MB_OK);
    return platform::Dialog::OnInitDialog();
}

void CanadianACHSettings::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcCanadianHost, host);
    exchange.Text(kIdcCanadianLogin, login);
    exchange.Text(kIdcCanadianPassword, password);
    // The password is limited to kPasswordBlock characters in the exchange as well as by the
    // control.
    exchange.MaxChars(kIdcCanadianPassword, password, kPasswordBlock);
}

void CanadianACHSettings::OnOK() {
    // Pulls the controls into the members; if that fails the dialog stays open.
    if (!UpdateData(true)) return;
    // Each empty field says so, in this order; nothing is written then.
    bool complete = true;
    // Every field is checked, so one press of OK can show up to three messages.
    for (const auto& [value, text] : {std::pair{&host, "The host name cannot be empty."},
                                      std::pair{&login, "The login cannot be empty."},
                                      std::pair{&password, "The password cannot be empty."}}) {
        if (!value->empty()) continue;
        platform::MessageBox(text, kServiceCaption, platform::MB_OK);
        complete = false;
    }
    if (!complete) return;
    // The dialog closes only after a successful save; otherwise it stays open, and Save has
    // already shown or logged why.
    if (SaveCanadianSettings(dataFolder, {host, login, password})) EndDialog(platform::IDOK);
}

}  // namespace tekra
