/*
 * Picks the merchant and practice settings files out of one folder's listing and works out the
 * merchant number from the merchant file's name. FindSettingsFiles passes the folder's file names
 * to MatchSettingsFiles. That function sorts them, skips names not ending in .ini, and writes each
 * match into a single SettingsFiles value, so a later match overwrites an earlier one.
 * MerchantIdFromFileName cuts a fixed-length prefix and the extension, then parses what is left
 * with ReadLong, which clamps to the 32-bit range. SearchFolder only picks the folder; it does not
 * look inside it.
 */
#include "TollisV1DateFixUtility/SettingsFileSearch.h"

#include <algorithm>
#include <limits>

#include "platform/os/filetimes.h"

namespace datefix {
namespace {

// Only ASCII A to Z are changed and every other byte is kept, so comparisons do not depend on the
// locale.
std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// atol's reading: blanks, a sign, then digits up to the first other
// character; a value past the 32-bit range stops at its end.
std::int32_t ReadLong(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Capping at kHighest + 1 keeps the value small for any number of digits. With the sign
        // applied afterwards, "-2147483648" lands exactly on kLowest, while "99999999999" stops at
        // 2147483648 and clamps to 2147483647.
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), kHighest + 1);
    }
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp(value, kLowest, kHighest));
}

}  // namespace

std::string SearchFolder(const std::string& dataPath, const std::string& programFolder) {
    std::string folder = dataPath.empty() ? programFolder : dataPath;
    const std::size_t slash = folder.rfind('/');
    // For example, "/srv/data/x" becomes "/srv/data/". A path without '/' is kept whole.
    if (slash != std::string::npos) folder.erase(slash + 1);
    return folder;
}

std::int32_t MerchantIdFromFileName(const std::string& lowerName) {
    if (lowerName == "merchant.ini") return kDefaultMerchantId;
    // "merchant_" is 9 characters; the 4 from the first "." on are ".ini".
    std::string number = lowerName.size() > 9 ? lowerName.substr(9) : std::string();
    const std::size_t dot = number.find('.');
    // "merchant_12.ini" gives "12.ini" and then "12". "my_merchant_3.ini" gives "nt_3.ini" and
    // then "nt_3", which ReadLong reads as 0.
    if (dot != std::string::npos) number.erase(dot, 4);
    return ReadLong(number);
}

bool IsIniFileName(const std::string& name) {
    return name.size() >= 4 && Lower(name.substr(name.size() - 4)) == ".ini";
}

SettingsFiles MatchSettingsFiles(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string lowerA = Lower(a), lowerB = Lower(b);
        // The raw-name tie-break gives names that differ only in case a fixed order.
        // "Merchant.ini" sorts before "merchant.ini".
        return lowerA != lowerB ? lowerA < lowerB : a < b;
    });
    SettingsFiles found;
    for (const std::string& name : names) {
        if (!IsIniFileName(name)) continue;
        const std::string lower = Lower(name);
        // "merchant" is tested first, so a name holding both words counts only as the merchant
        // file.
        if (lower.find("merchant") != std::string::npos) {
            found.merchantId = MerchantIdFromFileName(lower);
            found.merchantIniFile = name;
            found.merchantFound = true;
        } else if (lower.find("practice") != std::string::npos) {
            found.practiceIniFile = name;
            found.practiceFound = true;
        }
    }
    return found;
}

SettingsFiles FindSettingsFiles(const std::string& folder) {
    return MatchSettingsFiles(platform::ListFiles(folder));
}

}  // namespace datefix
