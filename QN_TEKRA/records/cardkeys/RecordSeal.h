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
//
// The data folder's own identity binds a seal to its folder: every data
// folder gets, the first time something is sealed in it, an id of its own
// kept in the folder, itself sealed and bound to the folder it was made in:
//
// | file            | content                                                |
// |-----------------|--------------------------------------------------------|
// | "DataFolder.id" | 32 lower-case hex digits (16 random bytes), one blank, |
// |                 | "#" and the MAC of those digits in "data folder id";   |
// |                 | a second line "place <number> #<MAC>": the folder's    |
// |                 | number in its file system (`platform::FolderNumber`),  |
// |                 | the MAC of the digits, one blank and the number in     |
// |                 | "data folder place"; for an id support made in place  |
// |                 | of another, a third line "after <id> #<MAC>": the id   |
// |                 | it replaced, the MAC of both ids (new, one blank, old) |
// |                 | in "data folder after"                                 |
//
// A seal bound to the folder is made in the context `FolderSealContext`:
// "folder <id> " and the record's own context, so that a line sealed in one
// data folder (a training copy, a restored copy) is refused in another even
// though every folder of the installation shares its key. The id is made
// once, exclusively (two workstations making it at once keep one); a file
// at its name that is not the sealed id (planted, copied from another
// installation, a link or a FIFO) is refused and never replaced, so that
// nothing bound to the folder can be sealed or read until support looks.
//
// The folder cannot start again under another id without support:
// - a copy of the folder (a training copy, a backup put back) is another
//   folder with another number: its id, made for the first, is refused;
// - each workstation keeps, in its machine hive
//   ("Software\Calvora\TEKRA\DataFolders", a REG_SZ named "F" and 16 hex
//   digits of a MAC of the folder's resolved path in "data folder seen at"),
//   the id it saw at each folder: a missing id, or another one, where it
//   saw one is refused (unless support made it in place of the one seen);
// - no new id is made in a folder that holds journals ("*.jnl") or the
//   record of its journals (`kDataFolderSeenFile`), whatever the workstation.
// An id from before (without its place) is bound to the folder it is read
// in, the id kept. Only support's reset (`ResetDataFolderId`) sets a refused
// id aside and makes a new one.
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

constexpr const char kDataFolderIdFile[] = "DataFolder.id";
// The data folder's record of the last sequence number of each of its
// journals (kept by the journal layer, SettlementJournal.cpp).
constexpr const char kDataFolderSeenFile[] = "DataFolder.seen";

// The identity of the data folder `dataPath` (32 hex digits), made when
// it has none; "" when this workstation lacks the key, or the id cannot be
// read or made (`problem` then says why, and the log).
std::string DataFolderId(const std::string& dataPath, std::string* problem = nullptr);
// Support's reset (behind the support access code, logged by the caller):
// keeps the folder's id when it is sealed and bound to this folder (an id
// from before is bound to it), else sets whatever stands at its name aside
// ("DataFolder.id.<8 hex digits>.reset", never deleted) and makes a new
// one after it (the id set aside, else the one this workstation saw there);
// this workstation notes the id as the folder's. False when nothing
// could be done; `what` says what was done or why not.
bool ResetDataFolderId(const std::string& dataPath, std::string* id, std::string* what);
// The context of a seal bound to the folder of id `folderId`.
std::string FolderSealContext(const std::string& folderId, const std::string& context);

}  // namespace tekra
