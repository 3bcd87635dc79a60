#pragma once
// Finding the merchant and practice settings files of a data folder.
//
// Every "*.ini" of the folder (the extension compared without case) is
// looked at in name order (lower-cased names, then the names as on disk), so
// that "the last one wins" gives the same files on every run:
//
// | lower-cased name           | found as | merchant number                         |
// |----------------------------|----------|-----------------------------------------|
// | "merchant.ini"             | merchant | 59999, the single default merchant      |
// | other, holds "merchant"    | merchant | the name without its first 9 characters |
// |                            |          | and the 4 from its first "." on, read   |
// |                            |          | as atol reads ("merchant_77.ini": 77)   |
// | holds "practice" (and not  | practice | -                                       |
// | "merchant")                |          |                                         |
//
// Names are kept as found on disk ("Merchant.INI").
#include <cstdint>
#include <string>
#include <vector>

namespace datefix {

constexpr std::int32_t kDefaultMerchantId = 59999;

struct SettingsFiles {
    bool merchantFound = false;
    bool practiceFound = false;
    std::string merchantIniFile;  // as on disk, no folder
    std::string practiceIniFile;  // as on disk, no folder
    std::int32_t merchantId = 0;
    bool BothFound() const { return merchantFound && practiceFound; }
};

// The folder searched: `dataPath` when not empty, else `programFolder`,
// either cut after its last '/' (so it ends in '/' when it has one).
std::string SearchFolder(const std::string& dataPath, const std::string& programFolder);

// The merchant number of a merchant file's lower-cased name, as the table
// above gives it; 0 for a name too short or without digits where they are
// looked for. Never reads past the name's end; a number past the 32-bit range
// gives its nearest end, as atol does.
std::int32_t MerchantIdFromFileName(const std::string& lowerName);

// True when `name` ends in ".ini" whatever its case.
bool IsIniFileName(const std::string& name);

// Looks at `names` (the files of one folder, in any order) as the table says.
SettingsFiles MatchSettingsFiles(std::vector<std::string> names);

// The same over the regular files of `folder`.
SettingsFiles FindSettingsFiles(const std::string& folder);

}  // namespace datefix
