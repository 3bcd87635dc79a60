#pragma once
// The seal of the small text records that decide what is settled,
// authorized or imported (the settlement and approval journals, the import
// records of the downloads): a keyed MAC under the installation's key, so
// that a line planted or changed by anyone without that key is refused.
//
// | part    | content                                                       |
// |---------|---------------------------------------------------------------|
// | key     | HMAC-SHA-256 of "TEKRA record seal 1" under the installation's|
// |         | card data private key (CardDataKeys.h): every workstation of  |
// |         | the installation holds it, a copied data folder does not      |
// | MAC     | HMAC-SHA-256 under that key of the context (the record's file |
// |         | name), one NUL byte and the bytes sealed, cut to its first 16 |
// |         | bytes: 32 lower-case hex digits                               |
//
// A workstation without the installation's pair (NeedsImport) seals and
// checks nothing: every call answers "" or false.
//
// Records from before the seal are read once: a workstation notes, in the
// machine hive beside the keys ("Software\Calvora\TEKRA\SealedRecords",
// a REG_DWORD 1 named "R" and the first 16 digits of the MAC of the
// record's name in the context "sealed record"), each record it has read
// or written sealed; from then on it refuses that record's unsealed lines,
// even in a file deleted and made again.
#include <cstddef>
#include <string>

namespace tekra {

constexpr std::size_t kRecordMacDigits = 32;

// The MAC of `bytes` in `context`; "" when this workstation lacks the key.
std::string RecordMac(const std::string& context, const std::string& bytes);
// True when `mac` is the MAC of `bytes` in `context` (compared in constant
// time); false without the key.
bool RecordMacMatches(const std::string& context, const std::string& bytes, const std::string& mac);
// True when `text` has the form of a MAC (32 lower-case hex digits).
bool LooksLikeRecordMac(const std::string& text);

// Whether this workstation has noted the record `name` sealed (above).
bool RecordSealedHere(const std::string& name);
// Notes it; false when it cannot be noted (no key, the hive refused).
bool NoteRecordSealedHere(const std::string& name);

}  // namespace tekra
