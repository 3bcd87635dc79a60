/*
 * Reads, parses and rewrites the settlement journal, and settles records from it.
 * ChangeJournalLines makes every change: under the folder change lock it reads the whole file,
 * lets a callback edit the list of lines, and writes the list back whole only when the callback
 * reports a change. JournalBatch appends one line for each record of a batch. SettleFromJournal
 * marks each pending record through MarkFromEntry, then removes, in a second locked change, the
 * lines whose records need no more work. JournalHeldIds and DuplicateHeldIds answer from a fresh
 * read on each call.
 */
#include "QN_TEKRA/cards/SettlementJournal.h"

#include <cstdio>
#include <sstream>
#include <type_traits>

#include "QN_TEKRA/cards/SettlementBatches.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/file.h"

namespace tekra {
namespace {

// Octal permission bits for the rewritten file: read and write for owner and group, read for
// others.
constexpr unsigned kJournalMode = 0664;

std::string JournalPath(const char* name = kSettlementJournal) {
    return SettingsFilePath(Settings().DataPath(), name);
}

// Parses six blank-separated fields and rejects the line when one is missing or out of range. Kind
// must be A or D, mode 0 or 1, linked id above 0, batch and day within 0..65535, and bank batch
// not negative. "A 1 4021 17 300 88" reads, but a batch of 70000 does not; anything after the
// sixth field is not looked at.
bool ReadLine(const std::string& line, JournalEntry& entry) {
    std::istringstream in(line);
    std::string kind;
    long mode = -1, linked = -1, batch = -1, day = -1, bank = -1;
    if (!(in >> kind >> mode >> linked >> batch >> day >> bank)) return false;
    if ((kind != "A" && kind != "D") || (mode != 0 && mode != 1) || linked <= 0 || batch < 0 ||
        batch > 0xFFFF || day < 0 || day > 0xFFFF || bank < 0)
        return false;
    entry = JournalEntry{kind[0],
                         static_cast<int>(mode),
                         static_cast<std::uint32_t>(linked),
                         static_cast<std::uint16_t>(batch),
                         static_cast<std::uint16_t>(day),
                         static_cast<std::uint32_t>(bank)};
    return true;
}

// Formats an entry in the field order ReadLine expects, ending in a newline.
std::string LineOf(const JournalEntry& e) {
    return FormatText("%c %d %u %u %u %u\n", e.kind, e.mode, static_cast<unsigned>(e.linkedId),
                      static_cast<unsigned>(e.batch), static_cast<unsigned>(e.day),
                      static_cast<unsigned>(e.bankBatch));
}

// Splits text at newlines, dropping empty lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A file that cannot be opened reads as empty text, so as a journal with no lines. Reading stops
// at the first failed or empty read.
std::string ReadJournalText(const char* name = kSettlementJournal) {
    platform::StreamFile file;
    if (file.OpenForReading(JournalPath(name)) != platform::FileStatus::Ok) return std::string();
    std::string text;
    char buffer[4096];
    std::size_t done = 0;
    while (file.Read(buffer, sizeof buffer, &done) == platform::FileStatus::Ok && done > 0)
        text.append(buffer, done);
    file.Close();
    return text;
}

// Applies a change to the settlement journal file itself.
template <class Change>
bool ChangeJournal(Change&& change) {
    return ChangeJournalLines(kSettlementJournal, change);
}

// The result for one entry: Marked and NotPending let its line go, while Locked keeps it for a
// later run.
enum class Outcome { Marked, NotPending, Locked };

// Marks the accepted record of `e` when it is still pending.
Outcome MarkFromEntry(const JournalEntry& e) {
    // The default covers no record for the linked id, or a record no longer pending; either way
    // the entry has nothing left to do.
    Outcome outcome = Outcome::NotPending;
    CountryRecord(e.mode).Visit([&](auto& r) {
        const IndexDefinition* index = IndexNamed(*r.File(), kLinkedTransIdIndex);
        if (index == nullptr || r.FindByValues(*index, true, {e.linkedId}) <= 0) return;
        if (!IsPending(r)) return;
        // A 'D' entry whose record is still pending counts as Locked, so its line stays; once the
        // record is not pending, the entry falls to NotPending and is dropped.
        if (e.kind != 'A') {
            outcome = Outcome::Locked;  // held: stays
            return;
        }
        // SetQuiet(1) comes before the lock attempt. A failed lock is logged and the entry waits
        // for a later run.
        r.SetQuiet(1);
        if (!r.LockRecord()) {
            WriteVitalLog("Cannot Lock the Visanet record\n");
            outcome = Outcome::Locked;
            return;
        }
        // The record is read again and checked again under the lock, since it may have been
        // settled between the find and the lock; if it was, the outcome stays NotPending.
        if (r.Reread() == 0 && IsPending(r)) {
            SettledDateOf(r).SetSerial(e.day);
            r.wBatchNum.SetValue(e.batch);
            // Only the gateway record type carries the gateway's batch number.
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BaseGLOBALTRANS_LIB>)
                r.SettleBatchNumber.SetValue(e.bankBatch);
            // Any update result other than 1 keeps the line, as a lock failure does.
            outcome = r.Update() == 1 ? Outcome::Marked : Outcome::Locked;
        }
        r.UnlockRecord();
    });
    return outcome;
}

}  // namespace

std::vector<std::string> ReadJournalLines(const char* name) {
    return Lines(ReadJournalText(name));
}

bool ChangeJournalLines(const char* name,
                        const std::function<bool(std::vector<std::string>&)>& change) {
    const std::string path = JournalPath(name);
    // The lock spans the read, the change and the write, so two edits cannot interleave.
    platform::FolderChangeLock lock(path);
    std::vector<std::string> lines = Lines(ReadJournalText(name));
    // When the callback reports no change, nothing is written and the call counts as success.
    if (!change(lines)) return true;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    // Emptying a journal that does not exist creates no file.
    if (text.empty() && !platform::FileExists(path)) return true;
    const bool written =
        platform::ReplaceFileContents(path, text, kJournalMode) == platform::FileStatus::Ok;
    if (!written) WriteVitalLog(std::string("***** ERROR - Could not write ") + name + " *****\n");
    return written;
}

std::vector<JournalEntry> ReadSettlementJournal() {
    std::vector<JournalEntry> entries;
    for (const std::string& line : Lines(ReadJournalText())) {
        JournalEntry entry;
        if (ReadLine(line, entry)) entries.push_back(entry);
    }
    return entries;
}

bool JournalBatch(char kind, int mode, const PreparedBatch& batch, std::uint32_t bankBatch) {
    // The serial day is cut to 16 bits, the width the day field keeps.
    const auto today = static_cast<std::uint16_t>(SYSDATE::Today().Serial());
    return ChangeJournal([&](std::vector<std::string>& lines) {
        for (std::uint32_t id : batch.linkedIds) {
            std::string line = LineOf({kind, mode, id, batch.batchNumber, today, bankBatch});
            // LineOf's newline is removed because ChangeJournalLines adds one to every line when
            // writing.
            line.pop_back();
            lines.push_back(line);
        }
        return true;
    });
}

int SettleFromJournal(int mode) {
    const std::vector<JournalEntry> entries = ReadSettlementJournal();
    std::set<std::uint32_t> done;
    int marked = 0;
    for (const JournalEntry& e : entries) {
        // Entries of the other mode are left alone, both here and in the rewrite below.
        if (e.mode != mode) continue;
        const Outcome outcome = MarkFromEntry(e);
        if (outcome == Outcome::Locked) continue;
        if (outcome == Outcome::Marked) ++marked;
        // Removal is keyed by linked id, so every line of this mode for that id goes, whatever its
        // kind.
        done.insert(e.linkedId);
    }
    // With nothing to remove, the journal is not rewritten.
    if (done.empty()) return marked;
    // The lines are read again under the lock, so entries added since the first read survive
    // unless their id was handled; unreadable lines are kept too.
    ChangeJournal([&](std::vector<std::string>& lines) {
        std::vector<std::string> kept;
        for (const std::string& line : lines) {
            JournalEntry entry;
            if (ReadLine(line, entry) && entry.mode == mode && done.count(entry.linkedId) != 0)
                continue;
            kept.push_back(line);
        }
        // Reporting no change skips the write.
        const bool changed = kept.size() != lines.size();
        lines = std::move(kept);
        return changed;
    });
    return marked;
}

// Accepted and duplicate entries both count, since either keeps its record out of a send.
std::set<std::uint32_t> JournalHeldIds(int mode) {
    std::set<std::uint32_t> ids;
    for (const JournalEntry& e : ReadSettlementJournal())
        if (e.mode == mode) ids.insert(e.linkedId);
    return ids;
}

std::set<std::uint32_t> DuplicateHeldIds(int mode) {
    std::set<std::uint32_t> ids;
    for (const JournalEntry& e : ReadSettlementJournal())
        if (e.mode == mode && e.kind == 'D') ids.insert(e.linkedId);
    return ids;
}

}  // namespace tekra
