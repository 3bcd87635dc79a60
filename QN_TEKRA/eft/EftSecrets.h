#pragma once
// The secret fields of the EFT settings, sealed under the installation's
// settings key (QN_TEKRA/records/SettingsKey.h, the key the data folder
// names) as the gateway password of Merchant.ini is:
//
// | field                        | where                                 | name (associated data) |
// |------------------------------|---------------------------------------|------------------------|
// | an ACH merchant's Key        | registry store, HKEY_CURRENT_USER     | "ACH Key"              |
// | an ACH merchant's Password   | "...\ACH\Merchants\NN", REG_SZ        | "ACH Password"         |
// | the EFT Canada SFTP password | "ACH-CFG.INI", after "Password:"      | "Password"             |
// | the online-payment SFTP      | "TLFTPSettings.ini", after            | "TLFTP Password"       |
// | password                     | "Password="                           |                        |
// | a return's account data      | the returns archive, field 9          | "EFT Account"          |
//
// A sealed value is the "$TEKRA1$" text of SettingsKey.h (printable, no
// "|", CR or LF). A data folder that has no key of its own yet keeps the
// field cipher's forms (BuiltIn: the caller writes the old form), and every
// old form is still read; a value read in an old form is written back
// sealed at the next save once the folder has its key. A workstation
// without the folder's key neither reads nor writes a sealed value: the
// reader gets no text, and a line in "QNVital.log" names the field.
#include <string>

#include "QN_TEKRA/records/cardkeys/SettingsKey.h"

namespace tekra {

constexpr const char kAchKeyField[] = "ACH Key";
constexpr const char kAchPasswordField[] = "ACH Password";
constexpr const char kCanadianPasswordField[] = "Password";
constexpr const char kOnlinePasswordField[] = "TLFTP Password";
constexpr const char kReturnAccountField[] = "EFT Account";

// The message of a settings dialog on a workstation that lacks the key.
constexpr const char kEftKeyMissingMessage[] =
    "The password is sealed with the installation's settings key, which this workstation does "
    "not hold: it cannot be read or stored here. Import the installation's keys with "
    "tekra_cardkeys.";

// Seals `plain` as the field `name` under the key of the library's data
// folder. Sealed: `value` holds the sealed text. BuiltIn: the folder has no
// key of its own (the caller writes the old form). NoKey: the key is not on
// this workstation (logged; nothing written to `value`).
SettingsFieldStatus SealEftSecret(const std::string& name, const std::string& plain,
                                  std::string* value);
// Opens a sealed `value` of the field `name`: Sealed with `plain` set;
// BuiltIn when `value` is no sealed text (the caller reads the old form);
// NoKey or Damaged (logged, naming the field) with `plain` left empty.
SettingsFieldStatus OpenEftSecret(const std::string& name, const std::string& value,
                                  std::string* plain);

}  // namespace tekra
