#pragma once
// The support access code: the check of the Velmor ID and authorization
// number that technical support gives out over the telephone before the
// merchant settings may be opened.
//
// Each installation holds a practice key that support derived from its
// master key and the practice's Velmor ID; a key read off one workstation
// opens only that practice, and the master key never leaves support.
//
// | where                                   | name               | content                    |
// |-----------------------------------------|--------------------|----------------------------|
// | registry store, HKEY_LOCAL_MACHINE      | "SupportAccessKey" | REG_BINARY, 32 bytes: the  |
// | "Software\Calvora\TEKRA"                |                    | practice key, set at       |
// |                                         |                    | installation               |
// | the same key                            | "SupportPhone"     | REG_SZ, the number the     |
// |                                         |                    | access dialog asks to call |
//
// Derivations (HMAC-SHA-256 throughout):
//
// | value               | computed as                                                     |
// |---------------------|-----------------------------------------------------------------|
// | practice key        | HMAC(master key, Velmor ID)                                     |
// | message of an hour  | "<Velmor ID>|<YYYYMMDD>|<HH>", the practice's local date and    |
// |                     | hour (24-hour clock, two digits)                                |
// | authorization number| the first 8 bytes of HMAC(practice key, message), big-endian,   |
// |                     | mod 10^12, as 12 decimal digits with leading zeros              |
//
// A number is accepted in the local hour it was issued for and in the next
// hour of the same local date, never on another date. Without a practice
// key every number is refused. The check keeps no state and logs nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace tekra {

constexpr const char kSupportAccessKeyValue[] = "SupportAccessKey";
constexpr const char kSupportPhoneValue[] = "SupportPhone";
// Shown until the installation sets the support telephone number.
constexpr const char kDefaultSupportPhone[] = "(the support number of your installation)";
constexpr std::size_t kSupportKeyLength = 32;
constexpr std::size_t kAccessNumberLength = 12;
// The longest Velmor ID the access dialog takes.
constexpr std::size_t kVelmorIdMaxLength = 8;

using SupportKey = std::vector<std::uint8_t>;

// The practice key of a Velmor ID under support's master key.
SupportKey PracticeSupportKey(const SupportKey& masterKey, const std::string& velmorId);

// The authorization number of `velmorId` for the local date `date`
// ("YYYYMMDD") and `hour` (0-23) under the practice key.
std::string AccessNumberFor(const SupportKey& practiceKey, const std::string& velmorId,
                            const std::string& date, int hour);

// The practice key of the registry store; false when there is none or its
// value is not 32 bytes of REG_BINARY.
bool ReadSupportAccessKey(SupportKey* key);
// Stores the practice key (the key path made when missing); false on failure.
bool StoreSupportAccessKey(const SupportKey& key);

// True when `authNumber` is the number of `velmorId` for the local date and
// hour of `time` (seconds since 1970) or for the hour before on the same
// date, under the registry store's practice key. Empty texts, a number that
// is not 12 characters, no key, or a time without a local date: false.
bool IsValidAccessCode(std::string velmorId, std::string authNumber, std::int64_t time);
// The same under the given practice key.
bool IsValidAccessCodeUnder(const SupportKey& practiceKey, const std::string& velmorId,
                            const std::string& authNumber, std::int64_t time);

// The support telephone number of the registry store, else the default.
std::string SupportPhone();

}  // namespace tekra
