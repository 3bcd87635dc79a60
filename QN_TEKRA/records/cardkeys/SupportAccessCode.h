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
// | the access key folder (the build's      | "SupportAccessKey" | the practice key, 32 bytes,|
// | TEKRA_ACCESS_KEY_DIR, default           |                    | file mode 0640; set at     |
// | "/var/lib/QN_TEKRA/access", owned by    |                    | installation               |
// | root and the access check's group, mode |                    |                            |
// | 2750)                                   |                    |                            |
// | registry store, HKEY_LOCAL_MACHINE      | "SupportPhone"     | REG_SZ, the number the     |
// | "Software\Calvora\TEKRA"                |                    | access dialog asks to call |
//
// The key is read by the access check alone ("tekra-access-check", the
// build's TEKRA_ACCESS_CHECK_PROGRAM, installed setgid to the key folder's
// group), never by the library: the machine hive's group (every user of the
// library) cannot read it, so no workstation user can compute a number. The
// library hands the check the Velmor ID and the number on its standard
// input and the time as its argument, and takes its exit code:
//
// | exit | meaning                                      |
// |------|----------------------------------------------|
// | 0    | the number is valid                          |
// | 1    | it is not                                    |
// | 3    | no practice key is installed (all refused)   |
// | 2    | wrong usage                                  |
//
// A practice key left in the machine hive ("SupportAccessKey", REG_BINARY)
// by an older installation is never used; "tekra-access-code move-key" moves
// it into the key folder. A build with the test switches takes the folder
// from TEKRA_ACCESS_KEY_DIR, else "$TEKRA_REGISTRY_ROOT.access", and the
// check from TEKRA_ACCESS_CHECK, else the one it built.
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

// The file of the practice key, and the access check that alone reads it.
std::string SupportAccessKeyFile();
std::string AccessCheckProgram();
// The practice key of the key folder; false when there is none or it is
// not 32 bytes (only the access check and the installer can read it).
bool ReadSupportAccessKey(SupportKey* key);
// Stores the practice key in the key folder (made when missing, mode 2750)
// and removes any older copy from the machine hive; false on failure.
bool StoreSupportAccessKey(const SupportKey& key);
// The practice key an older installation left in the machine hive; false
// when there is none.
bool ReadLegacySupportAccessKey(SupportKey* key);

// True when `authNumber` is the number of `velmorId` for the local date and
// hour of `time` (seconds since 1970) or for the hour before on the same
// date, as the access check finds under the installed practice key. Empty
// texts, a number that is not 12 characters, no key, no check, or a time
// without a local date: false.
bool IsValidAccessCode(std::string velmorId, std::string authNumber, std::int64_t time);
// The same under the given practice key.
bool IsValidAccessCodeUnder(const SupportKey& practiceKey, const std::string& velmorId,
                            const std::string& authNumber, std::int64_t time);

// The support telephone number of the registry store, else the default.
std::string SupportPhone();

}  // namespace tekra
