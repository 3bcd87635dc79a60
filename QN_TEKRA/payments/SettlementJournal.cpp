#include "QN_TEKRA/payments/SettlementJournal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <type_traits>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/records/cardkeys/RecordSeal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/file.h"
#include "platform/os/filetimes.h"

namespace tekra {
namespace {

constexpr const char kSealMark[] = "TEKRA sealed journal";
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

// A journal as read: the lines it says (without seals), the lines kept as
// they stand (refused), and whether it is from before.
struct JournalFile {
    bool read = false;
    std::string problem;
    std::vector<std::string> lines;
    std::vector<std::string> refused;
    bool fromBefore = false;  // lines without seals in a journal never sealed
};

// "<line> #<MAC>": the line, or false when `sealed` has no seal's form.
bool SplitSeal(const std::string& sealed, std::string* line, std::string* mac) {
    const auto at = sealed.rfind(" #");
    if (at == std::string::npos || !LooksLikeRecordMac(sealed.substr(at + 2))) return false;
    *line = sealed.substr(0, at);
    *mac = sealed.substr(at + 2);
    return true;
}

std::string Sealed(const char* name, const std::string& line) {
    const std::string mac = RecordMac(name, line);
    return mac.empty() ? std::string() : line + " #" + mac;
}

std::string Unreadable(const char* name, const std::string& why) {
    WriteVitalLog(FormatText("***** ERROR - Cannot read %s: %s *****\n", name, why.c_str()));
    return FormatText(
        "The journal %s of the data folder cannot be read (%s). Nothing was changed or sent; "
        "please call technical support.",
        name, why.c_str());
}

JournalFile LoadJournal(const std::string& dataPath, const char* name) {
    JournalFile file;
    std::string bytes;
    switch (platform::ReadBoundedRegularFile(JournalPath(dataPath, name), kJournalLimit, bytes)) {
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
    std::vector<std::string> plain;
    bool sealedJournal = false;
    std::istringstream in(bytes);
    for (std::string text; std::getline(in, text);) {
        if (text.empty()) continue;
        std::string line, mac;
        if (!SplitSeal(text, &line, &mac)) {
            plain.push_back(text);
            continue;
        }
        if (RecordMac(name, line).empty()) {
            file.problem = Unreadable(name, "this workstation lacks the installation's keys");
            return file;
        }
        if (!RecordMacMatches(name, line, mac)) {
            file.refused.push_back(text);
            continue;
        }
        sealedJournal = true;
        if (line != kSealMark) file.lines.push_back(line);
    }
    // Unsealed lines are from before only in a journal this workstation
    // has never seen sealed.
    if (sealedJournal || RecordSealedHere(name)) {
        file.refused.insert(file.refused.end(), plain.begin(), plain.end());
    } else if (!plain.empty()) {
        file.fromBefore = true;
        file.lines.insert(file.lines.end(), plain.begin(), plain.end());
    }
    if (!file.refused.empty())
        WriteVitalLog(
            FormatText("***** %zu line(s) of %s refused: not written by this library; kept, never "
                       "read *****\n",
                       file.refused.size(), name));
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
    for (const JournalEntry& e : ReadSettlementJournal(dataPath, read)) {
        if (e.country != country) continue;
        bool matches = true;
        CountryRecord(country).Visit([&](auto& r) {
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

bool ReadJournalLines(const std::string& dataPath, const char* name,
                      std::vector<std::string>* lines, std::string* problem) {
    JournalFile file = LoadJournal(dataPath, name);
    if (!file.read) {
        if (problem != nullptr) *problem = file.problem;
        lines->clear();
        return false;
    }
    // Lines from before are read this once: the journal is sealed at once.
    if (file.fromBefore)
        ChangeJournalLines(dataPath, name, [](std::vector<std::string>&) { return false; });
    else
        NoteRecordSealedHere(name);
    *lines = std::move(file.lines);
    return true;
}

std::vector<std::string> ReadJournalLines(const std::string& dataPath, const char* name) {
    std::vector<std::string> lines;
    ReadJournalLines(dataPath, name, &lines);
    return lines;
}

bool ChangeJournalLines(const std::string& dataPath, const char* name,
                        const std::function<bool(std::vector<std::string>&)>& change) {
    const std::string path = JournalPath(dataPath, name);
    platform::FolderChangeLock lock(path);
    if (!lock.Held()) {
        WriteVitalLog(
            FormatText("***** ERROR - Could not lock the data folder to change %s *****\n", name));
        return false;
    }
    RemoveStaleCopies(path);
    JournalFile file = LoadJournal(dataPath, name);
    if (!file.read) return false;
    std::vector<std::string> lines = std::move(file.lines);
    if (!change(lines) && !file.fromBefore) return true;
    if (lines.empty() && file.refused.empty() && !platform::FileExists(path)) return true;
    std::string text = Sealed(name, kSealMark);
    bool sealed = !text.empty();
    text += "\n";
    for (const std::string& line : lines) {
        const std::string one = Sealed(name, line);
        sealed = sealed && !one.empty();
        text += one + "\n";
    }
    for (const std::string& line : file.refused) text += line + "\n";
    const bool written =
        sealed && platform::ReplaceFileContents(path, text, platform::ModeUnderUmask(0666)) ==
                      platform::FileStatus::Ok;
    if (!written) WriteVitalLog(std::string("***** ERROR - Could not write ") + name + " *****\n");
    if (written) NoteRecordSealedHere(name);
    return written;
}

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

}  // namespace tekra
