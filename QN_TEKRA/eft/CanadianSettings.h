#pragma once
// The Canadian section of "ACH-CFG.INI" in the data folder and the dialog
// that edits it.
//
// The file, exactly four lines (the line ends as the bytes show them: the
// password line was written "\r\n" through a text-mode stream, so it ends
// CR CR LF):
//
// | line | bytes                        | read as                                  |
// |------|------------------------------|------------------------------------------|
// | 1    | "[Canadian_ACH]" CR LF       | must contain "Canadian_ACH"              |
// | 2    | "Hostname:" host CR LF       | a line holding "Hostname:"; after ":"    |
// | 3    | "Password:" block CR CR LF   | a line holding "Password:"; the 40 bytes |
// |      |                              | after ":"                                |
// | 4    | "Login:" login CR LF         | a line holding "Login:"; after ":"       |
//
// The password (at most 40 characters) is sealed under the installation's
// settings key ("$TEKRA1$" text, EftSecrets.h) in place of the block. While
// the data folder has no key of its own it is the old block: 40 bytes, the
// password followed by blanks, enciphered with the field cipher; such a
// block is still read, and sealed at the next save once the folder has its
// key. The cipher may give any byte; a block holding NUL, CR or LF would cut
// or split its line, so such a password is refused at saving ("choose
// another password") and the file stays as it was. A workstation without
// the key reads no password and refuses to save (kEftKeyMissingMessage).
// The host may carry ":port".
//
// The file is made for its owner only (0600: it holds the SFTP password).
// The settings dialog on a data folder without it opens with empty fields.
// The file is read denying writes and written denying reads; while another
// workstation holds it the user is asked to retry (1500 ms later, on the
// platform clock) or to give up.
#include <string>

#include "platform/window/dialog.h"

namespace tekra {

constexpr int kPasswordBlock = 40;

struct CanadianSettings {
    std::string host;
    std::string login;
    std::string password;
    // The password is sealed under a settings key this workstation lacks.
    bool passwordUnreadable = false;
};

// D + "/ACH-CFG.INI".
std::string CanadianSettingsPath(const std::string& dataFolder);

// The 40-byte enciphered block of `password` (cut to 40 characters), and
// back (deciphered, blanks trimmed).
std::string EncipherPasswordBlock(const std::string& password, int blockSize = kPasswordBlock);
std::string DecipherPasswordBlock(const std::string& block, int blockSize = kPasswordBlock);
// True when the block can stand inside a line.
bool BlockFitsLine(const std::string& block);

bool LoadCanadianSettings(const std::string& dataFolder, CanadianSettings& settings);
// Writes the four lines; false (with its message) when refused or failed.
bool SaveCanadianSettings(const std::string& dataFolder, const CanadianSettings& settings);

constexpr int kCanadianSettingsDialog = 3277;
constexpr int kIdcCanadianHost = 3278;
constexpr int kIdcCanadianLogin = 3279;
constexpr int kIdcCanadianPassword = 3017;

class CanadianACHSettings : public platform::Dialog {
  public:
    CanadianACHSettings(const std::string& dataFolder, platform::Wnd* parent = nullptr);

    std::string host;
    std::string login;
    std::string password;
    std::string dataFolder;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnOK() override;
};

}  // namespace tekra
