#pragma once
// The ACH merchants: the list imported from "ACH-CFG.INI" into the current
// user's registry store, and the ACH key's values.
//
// "ACH-CFG.INI" (a profile file; its name found whatever its case), United
// States layout: sections "Merchant-1" to "Merchant-25", read in order until
// the first empty or missing Name; every value cut at 515 characters.
//
// | key in the file | registry value | type                  | role              |
// |-----------------|----------------|-----------------------|-------------------|
// | "Name"          | "Name"         | REG_SZ                | shown in the list |
// | "Id"            | "ID"           | REG_SZ                | MerchantID, RefID |
// | "Key"           | "Key"          | REG_SZ, sealed        | RegKey            |
// | "Password"      | "Password"     | REG_SZ, sealed        | kept, never sent  |
//
// Key and Password are sealed under the installation's settings key
// (EftSecrets.h) and opened on load. While the data folder has no key of
// its own they are REG_BINARY, enciphered with the field cipher over their
// whole length (no terminating zero); such a value, or a plain REG_SZ of an
// older store, is still read and is written back sealed by the load once
// the folder has its key. On a workstation without the key a merchant's Key
// and Password load empty (a submission with it is refused) and an import
// is refused. Neither is logged or shown.
//
// Canadian layout: a first line holding "Canadian_ACH" (CanadianSettings.h);
// such a file counts as one merchant.
//
// Registry, HKEY_CURRENT_USER "Software\Calvora\TEKRA\ACH":
//
// | value or key        | type      | content                                      |
// |---------------------|-----------|----------------------------------------------|
// | "Merchants\%02d"    | key       | one per merchant, by its load position 00-24 |
// | "LastMarchantIndex" | REG_DWORD | the merchant of the last submission          |
// | "LastTransaction"   | REG_SZ    | "SCode: %d\r\nTrans ID: %d\r\nAuth Code: %s\r\n|
// |                     |           | Status: %s\r\nMessage: %s" (with its NUL)    |
// | "LastErrorMessage"  | REG_SZ    | the last error's text                        |
// | "LastErrorOn"       | REG_SZ    | its time, "%m/%d/%Y %I:%M:%S %p %z"          |
#include <ctime>
#include <string>
#include <vector>

namespace tekra {

struct MERCHANT {
    std::string Name;
    std::string Id;
    std::string Key;
    std::string Password;
};

constexpr int kMaxAchMerchants = 25;
constexpr int kAchValueLength = 515;
constexpr const char kAchKey[] = "Software\\Calvora\\TEKRA\\ACH";
constexpr const char kAchMerchantsKey[] = "Software\\Calvora\\TEKRA\\ACH\\Merchants";
constexpr const char kAchConfigFile[] = "ACH-CFG.INI";
constexpr const char kAchCaption[] = "ACH";

// The merchants of the registry store in enumeration order (at most 25; a
// subkey missing a value, or whose Name is no string, is skipped).
std::vector<MERCHANT> LoadAchMerchants();

// The data folder's "ACH-CFG.ini" (any case): 1 when its first line holds
// "Canadian_ACH", else the size of the registry list.
int AchMerchantCount(const std::string& dataFolder);

// True when `folder` holds "ACH-CFG.INI" in any case.
bool FolderHoldsAchConfig(const std::string& folder);

// Imports the file at `path` into the registry store (replacing the whole
// "Merchants" subtree): the number of merchants written, or 0 after the
// failure's message box (caption "ACH", error icon) and recorded error; a
// failed import leaves the subtree empty.
int ImportAchConfig(const std::string& path);

// The folder browser ("Select ACH configuration file location:", OK only
// where the file lies) and the import: -1 when cancelled, else as
// ImportAchConfig.
int LoadAchConfigFile(const std::string& startFolder);

// Records `text` as "LastErrorMessage" with "LastErrorOn" now; true when
// both were written.
bool RecordAchError(const std::string& text);

// `format` with the conversions %m %d %Y %y %H %I %M %S %p %z (English
// AM/PM, the zone as +hhmm) of the local time `when`, whatever the host's
// locale; other characters as they stand.
std::string FormatAchTime(const char* format, std::time_t when);

}  // namespace tekra
