#pragma once
// Regional (locale) values of the workstation.
//
// There is no locale database to ask here, and the C library's locale is
// process-wide (changing it would change the host), so it is never touched.
// A value is found under the current user's "Control Panel\International" key
// of the registry store, named after the locale item ("iDate", "sDate",
// "sShortDate" ...); `subkey` names a key below it ("Calendars\TwoDigitYearMax"
// for the two-digit-year limits). Absent values leave the caller's default.
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The user's value of `item` under "Control Panel\International\<subkey>"
// (subkey empty for the key itself); nullopt when it is not set.
std::optional<std::string> UserRegionalValue(const std::string& subkey, const std::string& item);

// The system default locale has no values of its own here: always nullopt.
std::optional<std::string> SystemRegionalValue(const std::string& subkey, const std::string& item);

// Replaces where user values come from (tests; null restores the registry).
using RegionalValueSource =
    std::function<std::optional<std::string>(const std::string& subkey, const std::string& item)>;
void SetRegionalValueSource(RegionalValueSource source);

}  // namespace platform
