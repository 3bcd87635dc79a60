#include "QN_TEKRA/payments/SettlementJournal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <type_traits>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/RecordSeal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/file.h"
#include "platform/os/filetimes.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"

namespace tekra {
namespace {

constexpr const char kNoInvoice[] = "-";

std::string JournalPath(const std::string& dataPath, const char* name) {
    return SettingsFilePath(dataPath, name);
}

bool ReadLine(const std::string& line, JournalEntry& entry) {
    std::istringstream in(line);
    std::string kind;
    long mode = -1, linked = -1, batch = -1, day = -1, bank = -1;
    if (!(in >> kind >> mode >> linked >> batch >> day >> bank)) return false;
    const std::optional<Country> country =
        mode == 0 || mode == 1 ? CountryOfMode(static_cast<int>(mode)) : std::nullopt;
    if ((kind != "A" && kind != "D" && kind != "S") || !country || linked <= 0 || batch < 0 ||
        batch > 0xFFFF || day < 0 || day > 0xFFFF || bank < 0)
        return false;
    JournalEntry read{kind[0],
                      *country,
                      static_cast<std::uint32_t>(linked),
                      static_cast<std::uint16_t>(batch),
                      static_cast<std::uint16_t>(day),
                      static_cast<std::uint32_t>(bank),
                      false,
                      0,
                      std::string()};
    // The record it speaks for; a line from before ends here.
    long long cents = 0;
    std::string hex, invoice;
    if (in >> cents) {
        if (!(in >> hex)) return false;
        if (hex != kNoInvoice && !TextFromHex(hex, &invoice)) return false;
        read.bound = true;
        read.cents = cents;
        read.invoice = invoice;
    }
    entry = read;
    return true;
}

std::string LineOf(const JournalEntry& e) {
    return FormatText("%c %d %u %u %u %u %lld %s", e.kind, ModeOf(e.country),
                      static_cast<unsigned>(e.linkedId), static_cast<unsigned>(e.batch),
                      static_cast<unsigned>(e.day), static_cast<unsigned>(e.bankBatch),
                      static_cast<long long>(e.cents),
                      e.invoice.empty() ? kNoInvoice : HexText(e.invoice).c_str());
}

// ---- the journal layer -----------------------------------------------------
//
// A journal's lines are chained: each carries its sequence number and a MAC
// that covers the seal of the line before it, so that no line can be taken
// out, moved, put back from an older copy of the journal or carried in from
// another data folder without the check failing.
//
// | line  | form                                                           |
// |-------|----------------------------------------------------------------|
// | first | "TEKRA chained journal #<seq> <MAC>"                           |
// | each  | "<line> #<seq> <MAC>": the line as the journal's writer wrote  |
// |       | it, one blank, "#", its sequence number (decimal, one more than|
// |       | the line before), one blank and its MAC                        |
// | last  | "TEKRA journal end <lines> #<seq> <MAC>": the count of lines   |
// |       | between first and last                                         |
// | after | lines refused (see below), kept as they stand, never read      |
//
// MAC: `RecordMac` (32 hex digits) in the context `FolderSealContext` of the
// data folder's id and "journal <name>", of the MAC of the line before ("" for
// the first), one blank, the sequence number, one blank and the line. Every
// change writes the whole journal again, numbered on from the last line of
// the journal it read: sequence numbers only grow. Each workstation keeps in
// its machine hive the last sequence number it has seen of each journal of
// each data folder ("Software\Calvora\TEKRA\SealedJournals", an 8-byte
// REG_BINARY named "J" and 16 hex digits of a MAC of the folder's id and the
// journal's name). The data folder keeps the same for every workstation, so
// that one which never saw the later journal, or whose hive lost what it
// saw, learns it there:
//
// | file              | line                                                 |
// |-------------------|------------------------------------------------------|
// | "DataFolder.seen" | "<journal> <seq> #<MAC>": the last sequence number   |
// |                   | written of the journal, its MAC in the context       |
// |                   | `FolderSealContext` of the folder's id and "journal  |
// |                   | seen" of "<journal> <seq>"                           |
//
// It is written after each journal (under the same lock); what a journal
// must reach is the higher of the two records. A line that does not check
// is not read.
//
// A journal fails the check (it is not read, the caller stops before
// anything is sent and says why) when a line of the chain does not match, is
// out of sequence or is missing, the last line is missing or counts another
// number of lines, its last sequence number is below what this workstation
// or the folder's record hold (an older copy put back), or it is gone, or
// has no chain, while either saw it chained. A workstation without the
// installation's keys reads no journal at all.
//
// Lines without a chained seal (from before the chain, sealed the earlier
// way or not sealed at all, or planted) are never trusted: a line that
// speaks for a record is kept in its held form only, which holds the record
// for the operator's check and moves no money ('A' and 'S' settlement lines
// become 'D', held; an approval 'K' becomes the post 'P' waiting for a
// check; held and posted lines, and approval lines too short to read, stay
// as they are; lines of other kinds are refused); the journal is written
// again at once with them chained in that form, logged, and the read says so
// (`problem`). Lines with no held form are refused as before.
// A journal put back from an older copy together with the folder's record,
// on a workstation whose hive never saw (or lost) the later one, cannot be
// told from the folder itself.

constexpr const char kChainMark[] = "TEKRA chained journal";
constexpr const char kChainEnd[] = "TEKRA journal end ";
constexpr const char kApprovalJournalName[] = "CCAuthorized.jnl";
constexpr const char kSeenJournalsPath[] = "Software\\Calvora\\TEKRA\\SealedJournals";
constexpr std::size_t kSeenFileLimit = 64u << 10;

// A journal as read: the lines it says (without seals), the lines kept as
// they stand (refused), and whether it must be written again in the chained
// form (from before, or lines held).
struct JournalFile {
    bool read = false;
    std::string problem;
    std::vector<std::string> lines;
    std::vector<std::string> refused;
    bool fromBefore = false;
    std::size_t held = 0;       // untrusted lines kept in their held form
    std::uint64_t lastSeq = 0;  // of the chain read (or the last seen)
};

// What this process last checked of each file of the journal layer (a
// journal, the folder's record of them): the file is read every time, since
// another workstation may have written it, but bytes identical to the last
// ones checked under the same keys, in the same context, take the result of
// that check in place of a MAC a line again. Any other bytes are checked
// afresh. Only what follows from the bytes alone is kept: what a journal must
// reach, and the logs, are decided on every read.
template <class Found>
class KeptChecks {
  public:
    // What `check` finds in `bytes` of the file at `path` in `context`.
    template <class Check>
    std::shared_ptr<const Found> Of(const std::string& path, const std::string& context,
                                    const std::string& bytes, Check&& check) {
        const std::shared_ptr<const CardDataKeyPair> keys = CardDataKeys();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = kept_.find(path);
            if (keys && it != kept_.end() && it->second.keys.lock() == keys &&
                it->second.context == context && it->second.bytes == bytes)
                return it->second.found;
        }
        auto found = std::make_shared<const Found>(check());
        // A check made while the keys changed is not kept.
        if (!keys || CardDataKeys() != keys) return found;
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.size() >= kKeptFiles && kept_.count(path) == 0) kept_.clear();
        kept_[path] = Kept{keys, context, bytes, found};
        return found;
    }

  private:
    // A process serves a few data folders: a few files each.
    static constexpr std::size_t kKeptFiles = 32;
    struct Kept {
        std::weak_ptr<const CardDataKeyPair> keys;
        std::string context;
        std::string bytes;
        std::shared_ptr<const Found> found;
    };
    std::mutex mutex_;
    std::map<std::string, Kept> kept_;  // by the file's path
};

std::string ChainContext(const std::string& folderId, const char* name) {
    return FolderSealContext(folderId, std::string("journal ") + name);
}

std::string ChainBytes(const std::string& previous, std::uint64_t seq, const std::string& line) {
    return previous + " " + std::to_string(seq) + " " + line;
}

// "<line> #<seq> <MAC>": false when `text` has no chained seal's form.
bool SplitChained(const std::string& text, std::string* line, std::uint64_t* seq,
                  std::string* mac) {
    const auto at = text.rfind(" #");
    if (at == std::string::npos) return false;
    const std::string seal = text.substr(at + 2);
    const auto blank = seal.find(' ');
    if (blank == std::string::npos || blank == 0 || blank > 19 ||
        !LooksLikeRecordMac(seal.substr(blank + 1)))
        return false;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < blank; ++i) {
        if (seal[i] < '0' || seal[i] > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(seal[i] - '0');
    }
    *line = text.substr(0, at);
    *seq = n;
    *mac = seal.substr(blank + 1);
    return true;
}

// "<line> #<MAC>" (the earlier seal, bound to the journal's name only).
bool SplitSeal(const std::string& sealed, std::string* line, std::string* mac) {
    const auto at = sealed.rfind(" #");
    if (at == std::string::npos || !LooksLikeRecordMac(sealed.substr(at + 2))) return false;
    *line = sealed.substr(0, at);
    *mac = sealed.substr(at + 2);
    return true;
}

// What an untrusted line of journal `name` may still say: its held form,
// or "" (refused).
std::string HeldForm(const char* name, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return std::string();
    if (std::string(name) == kSettlementJournal) {
        JournalEntry entry;
        if (!ReadLine(line, entry)) return std::string();
        return "D" + line.substr(1);
    }
    if (std::string(name) == kApprovalJournalName) {
        if (words[0] == "P" || words[0][0] == '0' || words[0][0] == '1') return line;
        // An outbox line: whatever its state, a request whose outcome waits
        // for the operator (it is never sent on such a line's word).
        if (words[0] == "O") {
            if (words.size() != 8 || (words[7] != "S" && words[7] != "U" && words[7] != "W"))
                return std::string();
            std::string held = words[0];
            for (std::size_t i = 1; i < 7; ++i) held += " " + words[i];
            return held + " U";
        }
        // A refund of a charge stored: it moves nothing, it keeps the charge
        // from being voided.
        if (words[0] == "C") return CreditedLine(line) ? line : std::string();
        if (words[0] != "K") return std::string();
        // Short of a record's figures it reads as nothing (and is logged so).
        if (words.size() < 6) return line;
        std::string held = "P";
        for (std::size_t i = 1; i < 6; ++i) held += " " + words[i];
        return held;
    }
    return std::string();
}

std::string SeenValueName(const std::string& folderId, const char* name) {
    const std::string mac = RecordMac("journal seen", folderId + " " + name);
    return mac.empty() ? std::string() : "J" + mac.substr(0, 16);
}

std::uint64_t SeenHere(const std::string& folderId, const char* name) {
    const std::string value = SeenValueName(folderId, name);
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    if (value.empty() ||
        platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kSeenJournalsPath, value, &type,
                                &data) != platform::RegStatus::Ok ||
        type != platform::REG_BINARY || data.size() != 8)
        return 0;
    std::uint64_t seq = 0;
    for (int i = 7; i >= 0; --i) seq = (seq << 8) | data[static_cast<std::size_t>(i)];
    return seq;
}

void NoteSeenHere(const std::string& folderId, const char* name, std::uint64_t seq) {
    if (seq <= SeenHere(folderId, name)) return;
    const std::string value = SeenValueName(folderId, name);
    unsigned char data[8];
    for (int i = 0; i < 8; ++i) data[i] = static_cast<unsigned char>(seq >> (8 * i));
    if (value.empty() ||
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kSeenJournalsPath) !=
            platform::RegStatus::Ok ||
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kSeenJournalsPath, value,
                              platform::REG_BINARY, data, sizeof data) != platform::RegStatus::Ok)
        WriteVitalLog(FormatText("***** ERROR - Could not note %s as seen *****\n", name));
}

using SeenJournals = std::map<std::string, std::uint64_t>;

// The last sequence number of each journal that the folder's record `bytes`
// holds in `context`.
SeenJournals CheckSeenRecord(const std::string& bytes, const std::string& context) {
    SeenJournals seen;
    std::istringstream in(bytes);
    for (std::string text; std::getline(in, text);) {
        std::string line, mac;
        if (!SplitSeal(text, &line, &mac) || !RecordMacMatches(context, line, mac)) continue;
        const auto blank = line.rfind(' ');
        if (blank == std::string::npos || blank + 1 >= line.size() || blank + 21 < line.size() ||
            line.find_first_not_of("0123456789", blank + 1) != std::string::npos)
            continue;
        const std::uint64_t seq = std::stoull(line.substr(blank + 1));
        std::uint64_t& kept = seen[line.substr(0, blank)];
        if (seq > kept) kept = seq;
    }
    return seen;
}

// Kept for the process's whole life (never destroyed: a read at exit finds it).
KeptChecks<SeenJournals>& CheckedSeenRecords() {
    static auto* kept = new KeptChecks<SeenJournals>;
    return *kept;
}

// The folder's record: the last sequence number of each journal.
SeenJournals SeenInFolder(const std::string& dataPath, const std::string& folderId) {
    const std::string path = JournalPath(dataPath, kDataFolderSeenFile);
    std::string bytes;
    if (platform::ReadBoundedRegularFile(path, kSeenFileLimit, bytes) !=
        platform::RegularFileRead::Ok)
        return SeenJournals();
    const std::string context = FolderSealContext(folderId, "journal seen");
    return *CheckedSeenRecords().Of(path, context, bytes,
                                    [&] { return CheckSeenRecord(bytes, context); });
}

// Notes `seq` of journal `name` in the folder's record (under the folder's
// change lock).
void NoteSeenInFolder(const std::string& dataPath, const std::string& folderId, const char* name,
                      std::uint64_t seq) {
    SeenJournals seen = SeenInFolder(dataPath, folderId);
    if (seen[name] >= seq) return;
    seen[name] = seq;
    const std::string context = FolderSealContext(folderId, "journal seen");
    std::string text;
    for (const auto& [journal, last] : seen) {
        if (last == 0) continue;
        const std::string line = journal + " " + std::to_string(last);
        text += line + " #" + RecordMac(context, line) + "\n";
    }
    if (platform::ReplaceFileContents(JournalPath(dataPath, kDataFolderSeenFile), text,
                                      platform::ModeUnderUmask(0666)) != platform::FileStatus::Ok)
        WriteVitalLog(FormatText("***** ERROR - Could not note %s as written in %s *****\n", name,
                                 kDataFolderSeenFile));
}

// What a journal of the folder must reach: the higher of this workstation's
// record (`here`, given when the caller has read it) and the folder's.
std::uint64_t SeenAnywhere(const std::string& dataPath, const std::string& folderId,
                           const char* name, std::uint64_t here) {
    const SeenJournals folder = SeenInFolder(dataPath, folderId);
    const auto it = folder.find(name);
    return it != folder.end() && it->second > here ? it->second : here;
}

std::uint64_t SeenAnywhere(const std::string& dataPath, const std::string& folderId,
                           const char* name) {
    return SeenAnywhere(dataPath, folderId, name, SeenHere(folderId, name));
}

std::string Unreadable(const char* name, const std::string& why) {
    WriteVitalLog(FormatText("***** ERROR - Cannot read %s: %s *****\n", name, why.c_str()));
    return FormatText(
        "The journal %s of the data folder cannot be read (%s). Nothing was changed or sent; "
        "please call technical support.",
        name, why.c_str());
}

std::string FailsCheck(const char* name, const std::string& why) {
    WriteVitalLog(FormatText("***** ERROR - %s fails its check: %s *****\n", name, why.c_str()));
    return FormatText(
        "The journal %s of the data folder fails its check (%s): it may have been cut, "
        "reordered or copied. Nothing was changed or sent; please call technical support.",
        name, why.c_str());
}

// The folder's id for the journals; "" (and `problem`) when none.
std::string JournalFolderId(const std::string& dataPath, const char* name, std::string* problem) {
    if (RecordMac("journal", "").empty()) {
        *problem = Unreadable(name,
                              "this workstation lacks the installation's keys and reads no "
                              "journal");
        return std::string();
    }
    std::string why;
    const std::string id = DataFolderId(dataPath, &why);
    if (id.empty()) *problem = why;
    return id;
}

// What the bytes of journal `name` say, checked in `context`: it follows
// from the bytes alone.
struct CheckedJournal {
    std::string why;  // the fault in the bytes; "" when none
    bool chained = false;
    bool ended = false;
    std::uint64_t lastSeq = 0;  // of the chain's last line
    // The chained lines, then the untrusted lines' held forms.
    std::vector<std::string> lines;
    std::vector<std::string> refused;
    bool fromBefore = false;
    std::size_t held = 0;
};

CheckedJournal CheckJournal(const char* name, const std::string& context,
                            const std::string& bytes) {
    CheckedJournal file;
    std::vector<std::string> untrusted;
    std::string previous;
    std::uint64_t nextSeq = 0;
    bool endCountOk = false;
    std::size_t between = 0;
    std::string& why = file.why;
    std::istringstream in(bytes);
    for (std::string text; std::getline(in, text) && why.empty();) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) continue;
        std::string line, mac;
        std::uint64_t seq = 0;
        if (SplitChained(text, &line, &seq, &mac)) {
            if (file.ended) {
                why = "a line after its last";
            } else if (!file.chained && line != kChainMark) {
                why = "its first line is missing";
            } else if ((file.chained && seq != nextSeq) ||
                       !RecordMacMatches(context, ChainBytes(previous, seq, line), mac)) {
                why = "a line does not follow the one before";
            } else if (!file.chained) {
                file.chained = true;
            } else if (line.compare(0, sizeof kChainEnd - 1, kChainEnd) == 0) {
                file.ended = true;
                endCountOk = line.substr(sizeof kChainEnd - 1) == std::to_string(between);
                file.lastSeq = seq;
            } else {
                ++between;
                file.lines.push_back(line);
            }
            previous = mac;
            nextSeq = seq + 1;
            continue;
        }
        // Not chained: the earlier seal's mark is dropped, any other line is
        // untrusted.
        if (!file.chained) file.fromBefore = true;
        if (SplitSeal(text, &line, &mac) && RecordMacMatches(name, line, mac)) {
            if (line != "TEKRA sealed journal") untrusted.push_back(line);
        } else {
            untrusted.push_back(text);
        }
    }
    if (why.empty() && file.chained && !file.ended) why = "its last line is missing";
    if (why.empty() && file.ended && !endCountOk) why = "lines are missing";
    if (!why.empty()) {
        file.lines.clear();
        return file;
    }
    for (const std::string& line : untrusted) {
        const std::string held = HeldForm(name, line);
        if (held.empty()) {
            file.refused.push_back(line);
        } else {
            file.lines.push_back(held);
            ++file.held;
        }
    }
    if (file.held != 0) file.fromBefore = true;
    return file;
}

KeptChecks<CheckedJournal>& CheckedJournals() {
    static auto* kept = new KeptChecks<CheckedJournal>;
    return *kept;
}

JournalFile LoadJournal(const std::string& dataPath, const char* name,
                        const std::string& folderId) {
    JournalFile file;
    if (folderId.empty()) return file;  // the caller has said why
    const std::string path = JournalPath(dataPath, name);
    std::string bytes;
    switch (platform::ReadBoundedRegularFile(path, kJournalLimit, bytes)) {
        case platform::RegularFileRead::Ok:
        case platform::RegularFileRead::Missing:
            break;
        case platform::RegularFileRead::NotRegular:
            file.problem = Unreadable(name, "not a regular file");
            return file;
        case platform::RegularFileRead::TooLarge:
            file.problem = Unreadable(name, "larger than 16 MiB");
            return file;
        case platform::RegularFileRead::Failed:
            file.problem = Unreadable(name, platform::SystemErrorText(platform::LastSystemError()));
            return file;
    }
    const std::string context = ChainContext(folderId, name);
    const std::shared_ptr<const CheckedJournal> checked = CheckedJournals().Of(
        path, context, bytes, [&] { return CheckJournal(name, context, bytes); });
    const std::uint64_t here = SeenHere(folderId, name);
    const std::uint64_t seen = SeenAnywhere(dataPath, folderId, name, here);
    std::string why = checked->why;
    if (why.empty() && checked->ended && checked->lastSeq < seen) why = "an older copy of it";
    if (why.empty() && !checked->chained && seen > 0)
        why = bytes.empty() ? "it is gone" : "it is not the journal this workstation last saw";
    if (!why.empty()) {
        file.problem = FailsCheck(name, why);
        return file;
    }
    file.lines = checked->lines;
    file.refused = checked->refused;
    file.fromBefore = checked->fromBefore;
    file.held = checked->held;
    file.lastSeq = checked->chained ? checked->lastSeq : seen;
    if (file.held != 0)
        WriteVitalLog(FormatText(
            "***** %zu line(s) of %s refused as written: not sealed in its chain; held for the "
            "operator's check, never trusted *****\n",
            file.held, name));
    if (!file.refused.empty())
        WriteVitalLog(
            FormatText("***** %zu line(s) of %s refused: not written by this library; kept, never "
                       "read *****\n",
                       file.refused.size(), name));
    // Only a later number than this workstation's record is noted.
    if (checked->ended && file.lastSeq > here) NoteSeenHere(folderId, name, file.lastSeq);
    file.read = true;
    return file;
}

// Removes what a writer that died left of `path` ("<journal>.<id>.tmp"):
// under the change lock no writer is at work.
void RemoveStaleCopies(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const std::string& name : platform::ListFiles(folder)) {
        if (name.size() <= base.size() + 5 || name.compare(0, base.size() + 1, base + ".") != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        platform::RemoveFile(folder.empty() ? name : folder + "/" + name);
    }
}

// Writes `lines` chained, numbered on from `seq`, then `refused` as they
// stand, and notes the last number (the caller holds the folder's change
// lock).
bool WriteChain(const std::string& dataPath, const char* name, const std::string& folderId,
                const std::vector<std::string>& lines, const std::vector<std::string>& refused,
                std::uint64_t seq);

// ---- the settlement journal ------------------------------------------------

bool ChangeJournal(const std::string& dataPath,
                   const std::function<bool(std::vector<std::string>&)>& change) {
    return ChangeJournalLines(dataPath, kSettlementJournal, change);
}

// True when `e` speaks for the record `r` as it stands.
template <class Record>
bool BoundTo(const JournalEntry& e, const Record& r) {
    if (!e.bound) return true;
    const bool batch =
        r.wBatchNum.Value() == e.batch || (e.kind == 'D' && r.wBatchNum.Value() == 0);
    return batch && AuthorizedAmountOf(r).Cents() == e.cents && InvoiceOf(r) == e.invoice;
}

void LogUnbound(const JournalEntry& e) {
    WriteVitalLog(FormatText(
        "\tSettlement journal line ignored, it does not match its record: LinkedTrans- %u\n",
        static_cast<unsigned>(e.linkedId)));
}

// The entries of `country` that speak for their records: a line that names
// a pending record it does not match is left out (logged).
std::vector<JournalEntry> BoundEntries(const std::string& dataPath, Country country, bool* read) {
    std::vector<JournalEntry> bound;
    // One record for every line: each find reads its record whole, and the
    // lines only read.
    CountryRecord record(country);
    for (const JournalEntry& e : ReadSettlementJournal(dataPath, read)) {
        if (e.country != country) continue;
        bool matches = true;
        record.Visit([&](auto& r) {
            const IndexDefinition* index = IndexNamed(*r.File(), kLinkedTransIdIndex);
            if (index == nullptr || r.FindByValues(*index, true, {e.linkedId}) <= 0) return;
            if (IsPending(r) && !BoundTo(e, r)) matches = false;
        });
        if (matches)
            bound.push_back(e);
        else
            LogUnbound(e);
    }
    return bound;
}

enum class Outcome { Marked, NotPending, Locked, Unbound };

// Marks the accepted record of `e` when it is still pending.
Outcome MarkFromEntry(const JournalEntry& e) {
    Outcome outcome = Outcome::NotPending;
    CountryRecord(e.country).Visit([&](auto& r) {
        const IndexDefinition* index = IndexNamed(*r.File(), kLinkedTransIdIndex);
        if (index == nullptr || r.FindByValues(*index, true, {e.linkedId}) <= 0) return;
        if (!IsPending(r)) return;
        if (!BoundTo(e, r)) {
            outcome = Outcome::Unbound;
            return;
        }
        if (e.kind != 'A') {
            outcome = Outcome::Locked;  // held, or sent without an answer: stays
            return;
        }
        r.SetQuiet(1);
        if (!r.LockRecord()) {
            WriteVitalLog("Cannot Lock the Visanet record\n");
            outcome = Outcome::Locked;
            return;
        }
        if (r.Reread() == 0 && IsPending(r)) {
            if (!BoundTo(e, r)) {
                outcome = Outcome::Unbound;
            } else {
                SettledDateOf(r).SetSerial(e.day);
                r.wBatchNum.SetValue(e.batch);
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BaseGLOBALTRANS_LIB>)
                    r.SettleBatchNumber.SetValue(e.bankBatch);
                outcome = r.Update() == 1 ? Outcome::Marked : Outcome::Locked;
            }
        }
        r.UnlockRecord();
    });
    return outcome;
}

}  // namespace

namespace {

// The reads kept by this thread's open `SharedJournalReads`.
struct SharedRead {
    std::string dataPath;
    std::string name;
    bool read = false;
    std::vector<std::string> lines;
};
thread_local std::vector<SharedRead>* sharedReads = nullptr;

SharedRead* SharedReadOf(const std::string& dataPath, const char* name) {
    if (sharedReads == nullptr) return nullptr;
    for (SharedRead& kept : *sharedReads)
        if (kept.dataPath == dataPath && kept.name == name) return &kept;
    return nullptr;
}

void ForgetSharedRead(const std::string& dataPath, const char* name) {
    if (sharedReads == nullptr) return;
    std::erase_if(*sharedReads, [&](const SharedRead& kept) {
        return kept.dataPath == dataPath && kept.name == name;
    });
}

}  // namespace

SharedJournalReads::SharedJournalReads() {
    if (sharedReads != nullptr) return;
    sharedReads = new std::vector<SharedRead>;
    owner_ = true;
}

SharedJournalReads::~SharedJournalReads() {
    if (!owner_) return;
    delete sharedReads;
    sharedReads = nullptr;
}

void SharedJournalReads::Forget() {
    if (sharedReads != nullptr) sharedReads->clear();
}

bool ReadJournalLines(const std::string& dataPath, const char* name,
                      std::vector<std::string>* lines, std::string* problem) {
    if (problem == nullptr) {
        if (const SharedRead* kept = SharedReadOf(dataPath, name)) {
            *lines = kept->lines;
            return kept->read;
        }
    }
    std::string why;
    const std::string folderId = JournalFolderId(dataPath, name, &why);
    JournalFile file = LoadJournal(dataPath, name, folderId);
    if (!file.read) {
        if (problem != nullptr) *problem = file.problem.empty() ? why : file.problem;
        lines->clear();
        if (sharedReads != nullptr && problem == nullptr)
            sharedReads->push_back(SharedRead{dataPath, name, false, {}});
        return false;
    }
    // Lines from before are read in their held form; a reader that tells
    // the user (`problem`) chains the journal at once and says so. A reader
    // that tells nobody leaves that to the next run or change: the lines
    // stay held meanwhile, and the run that chains them says so.
    if (file.fromBefore && problem != nullptr) {
        ChangeJournalLines(dataPath, name, [](std::vector<std::string>&) { return false; });
        if (file.held != 0 && problem != nullptr)
            *problem = FormatText(
                "The journal %s of the data folder held %zu line(s) that this library cannot "
                "trust (from before, or not written by it). They move no money: the sales they "
                "name are held for your check (shown as sent without an answer, or held, in the "
                "pending lists).",
                name, file.held);
    }
    *lines = std::move(file.lines);
    if (sharedReads != nullptr && problem == nullptr)
        sharedReads->push_back(SharedRead{dataPath, name, true, *lines});
    return true;
}

std::vector<std::string> ReadJournalLines(const std::string& dataPath, const char* name) {
    std::vector<std::string> lines;
    ReadJournalLines(dataPath, name, &lines);
    return lines;
}

bool ChangeJournalLines(const std::string& dataPath, const char* name,
                        const std::function<bool(std::vector<std::string>&)>& change) {
    ForgetSharedRead(dataPath, name);
    const std::string path = JournalPath(dataPath, name);
    std::string why;
    const std::string folderId = JournalFolderId(dataPath, name, &why);
    if (folderId.empty()) return false;
    platform::FolderChangeLock lock(path);
    if (!lock.Held()) {
        WriteVitalLog(
            FormatText("***** ERROR - Could not lock the data folder to change %s *****\n", name));
        return false;
    }
    RemoveStaleCopies(path);
    JournalFile file = LoadJournal(dataPath, name, folderId);
    if (!file.read) return false;
    std::vector<std::string> lines = std::move(file.lines);
    if (!change(lines) && !file.fromBefore) return true;
    if (lines.empty() && file.refused.empty() && !platform::FileExists(path)) return true;
    return WriteChain(dataPath, name, folderId, lines, file.refused, file.lastSeq);
}

namespace {

bool WriteChain(const std::string& dataPath, const char* name, const std::string& folderId,
                const std::vector<std::string>& lines, const std::vector<std::string>& refused,
                std::uint64_t seq) {
    const std::string path = JournalPath(dataPath, name);
    const std::string context = ChainContext(folderId, name);
    std::string previous;
    bool sealed = true;
    std::string text;
    const auto add = [&](const std::string& line) {
        ++seq;
        const std::string mac = RecordMac(context, ChainBytes(previous, seq, line));
        sealed = sealed && !mac.empty();
        text += line + " #" + std::to_string(seq) + " " + mac + "\n";
        previous = mac;
    };
    add(kChainMark);
    for (const std::string& line : lines) add(line);
    add(kChainEnd + std::to_string(lines.size()));
    for (const std::string& line : refused) text += line + "\n";
    const bool written =
        sealed && platform::ReplaceFileContents(path, text, platform::ModeUnderUmask(0666)) ==
                      platform::FileStatus::Ok;
    if (!written) WriteVitalLog(std::string("***** ERROR - Could not write ") + name + " *****\n");
    if (written) {
        NoteSeenHere(folderId, name, seq);
        NoteSeenInFolder(dataPath, folderId, name, seq);
    }
    return written;
}

}  // namespace

std::vector<JournalEntry> ReadSettlementJournal(const std::string& dataPath, bool* read) {
    std::vector<JournalEntry> entries;
    std::vector<std::string> lines;
    const bool ok = ReadJournalLines(dataPath, kSettlementJournal, &lines);
    if (read != nullptr) *read = ok;
    for (const std::string& line : lines) {
        JournalEntry entry;
        if (ReadLine(line, entry)) entries.push_back(entry);
    }
    return entries;
}

bool JournalBatch(const std::string& dataPath, char kind, Country country,
                  const PreparedBatch& batch, std::uint32_t bankBatch) {
    const auto today = static_cast<std::uint16_t>(SYSDATE::Today().Serial());
    const std::set<std::uint32_t> ids(batch.linkedIds.begin(), batch.linkedIds.end());
    return ChangeJournal(dataPath, [&](std::vector<std::string>& lines) {
        // What an earlier step of this send wrote for these records goes.
        std::erase_if(lines, [&](const std::string& line) {
            JournalEntry e;
            return ReadLine(line, e) && e.kind == 'S' && e.country == country &&
                   ids.count(e.linkedId) != 0;
        });
        if (kind == 0) return true;
        for (std::size_t i = 0; i < batch.linkedIds.size(); ++i) {
            const JournalEntry e{kind,
                                 country,
                                 batch.linkedIds[i],
                                 batch.batchNumber,
                                 today,
                                 bankBatch,
                                 true,
                                 i < batch.amounts.size() ? batch.amounts[i] : 0,
                                 i < batch.invoices.size() ? batch.invoices[i] : std::string()};
            lines.push_back(LineOf(e));
        }
        return true;
    });
}

int SettleFromJournal(const std::string& dataPath, Country country, std::string* problem) {
    // A journal that cannot be read stops here; the change (none) seals a
    // journal from before and removes what a writer that died left.
    std::vector<std::string> lines;
    if (!ReadJournalLines(dataPath, kSettlementJournal, &lines, problem)) return -1;
    if (!ChangeJournal(dataPath, [](std::vector<std::string>&) { return false; })) {
        if (problem != nullptr)
            *problem = FormatText(
                "The journal %s of the data folder cannot be changed. Nothing was changed or "
                "sent; please call technical support.",
                kSettlementJournal);
        return -1;
    }
    bool read = true;
    const std::vector<JournalEntry> entries = ReadSettlementJournal(dataPath, &read);
    if (!read) return -1;
    std::set<std::uint32_t> done;
    int marked = 0;
    for (const JournalEntry& e : entries) {
        if (e.country != country) continue;
        const Outcome outcome = MarkFromEntry(e);
        if (outcome == Outcome::Unbound) LogUnbound(e);
        if (outcome == Outcome::Locked || outcome == Outcome::Unbound) continue;
        if (outcome == Outcome::Marked) ++marked;
        done.insert(e.linkedId);
    }
    if (done.empty()) return marked;
    ChangeJournal(dataPath, [&](std::vector<std::string>& lines) {
        std::vector<std::string> kept;
        for (const std::string& line : lines) {
            JournalEntry entry;
            if (ReadLine(line, entry) && entry.country == country &&
                done.count(entry.linkedId) != 0)
                continue;
            kept.push_back(line);
        }
        const bool changed = kept.size() != lines.size();
        lines = std::move(kept);
        return changed;
    });
    return marked;
}

std::set<std::uint32_t> JournalHeldIds(const std::string& dataPath, Country country, bool* read) {
    std::set<std::uint32_t> ids;
    for (const JournalEntry& e : BoundEntries(dataPath, country, read))
        if (e.kind == 'A' || e.kind == 'D') ids.insert(e.linkedId);
    return ids;
}

std::set<std::uint32_t> DuplicateHeldIds(const std::string& dataPath, Country country) {
    std::set<std::uint32_t> ids;
    for (const JournalEntry& e : BoundEntries(dataPath, country, nullptr))
        if (e.kind == 'D') ids.insert(e.linkedId);
    return ids;
}

std::map<std::uint32_t, std::uint16_t> UnansweredIds(const std::string& dataPath, Country country,
                                                     bool* read) {
    std::map<std::uint32_t, std::uint16_t> ids;
    for (const JournalEntry& e : BoundEntries(dataPath, country, read))
        if (e.kind == 'S') ids[e.linkedId] = e.batch;
    return ids;
}

bool ResetJournals(const std::string& dataPath, std::string* report) {
    SharedJournalReads::Forget();
    platform::FolderChangeLock lock(JournalPath(dataPath, kSettlementJournal));
    if (!lock.Held()) {
        *report = "the data folder cannot be locked";
        WriteVitalLog("***** ERROR - Support's reset of the journals: " + *report + " *****\n");
        return false;
    }
    std::string id, done;
    if (!ResetDataFolderId(dataPath, &id, &done)) {
        *report = done;
        WriteVitalLog("***** ERROR - Support's reset of the journals: " + *report + " *****\n");
        return false;
    }
    bool whole = true;
    for (const char* name : {kSettlementJournal, kApprovalJournalName}) {
        const std::string path = JournalPath(dataPath, name);
        std::string bytes;
        const platform::RegularFileRead read =
            platform::ReadBoundedRegularFile(path, kJournalLimit, bytes);
        if (read == platform::RegularFileRead::Missing) {
            done += FormatText("; %s: none", name);
            continue;
        }
        if (read != platform::RegularFileRead::Ok) {
            done += FormatText("; %s: cannot be read, left as it is", name);
            whole = false;
            continue;
        }
        // Every line it says, in its held form: nothing a reset journal
        // holds moves money; the operator checks each record it names.
        std::vector<std::string> held, refused;
        std::uint64_t top = SeenAnywhere(dataPath, id, name);
        std::istringstream in(bytes);
        for (std::string text; std::getline(in, text);) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            if (text.empty()) continue;
            std::string line, mac;
            std::uint64_t seq = 0;
            if (SplitChained(text, &line, &seq, &mac)) {
                if (seq > top) top = seq;
                if (line == kChainMark || line.compare(0, sizeof kChainEnd - 1, kChainEnd) == 0)
                    continue;
            } else if (SplitSeal(text, &line, &mac)) {
                if (line == "TEKRA sealed journal") continue;
            } else {
                line = text;
            }
            const std::string form = HeldForm(name, line);
            if (form.empty())
                refused.push_back(line);
            else
                held.push_back(form);
        }
        // The journal as it was stays beside it.
        const std::string aside = path + "." + platform::NewUuidText().substr(0, 8) + ".reset";
        if (platform::ReplaceFileContents(aside, bytes, platform::ModeUnderUmask(0666)) !=
                platform::FileStatus::Ok ||
            !WriteChain(dataPath, name, id, held, refused, top)) {
            done += FormatText("; %s: cannot be written again, left as it is", name);
            whole = false;
            continue;
        }
        done += FormatText(
            "; %s: %zu line(s) held for the operator's check, %zu refused, the journal as it was "
            "kept as %s",
            name, held.size(), refused.size(), aside.c_str());
    }
    *report = done;
    WriteVitalLog(FormatText("***** %sSupport's reset of the journals of %s: %s *****\n",
                             whole ? "" : "ERROR - ", dataPath.c_str(), done.c_str()));
    return whole;
}

}  // namespace tekra
