/*
 * Takes and releases record locks for this session by pairing each engine lock with an entry in
 * the process-wide RecordLockList. Entries are keyed by data file, record position and the
 * session's node name cut to 31 characters. LockRecordWithRetry reads its attempt count and pause
 * from the library context and reports its outcome both as its result and through LastIsamError.
 */
#include "QN_TEKRA/data/RecordLocks.h"

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/IndexCalls.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "platform/os/clock.h"

namespace tekra {

namespace {

constexpr std::int16_t kLockFailed = -1;

std::string OwnerText(const std::string& owner) {
    return owner.substr(0, kLockOwnerLength);
}

bool ValidFile(int file) {
    return file >= 0 && file < kLockListFiles;
}

std::string SessionOwner() {
    return OwnerText(Database().NodeName());
}

// Up to `attempts` engine locks, pausing after every failure.
bool EngineLockWithRetries(int file, int lockMode, std::uint32_t position, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (RecordLock(file, lockMode, position) == 0) return true;
        // The sleep follows every failure, including the last one. Three failing attempts at 100
        // ms therefore cost about 300 ms.
        platform::ActiveClock().SleepMs(LockRetryPause().count());
    }
    return false;
}

}  // namespace

std::int16_t& LockRetries() {
    return Context().lockRetries;
}

std::chrono::milliseconds& LockRetryPause() {
    return Context().lockRetryPause;
}

int RecordLockList::AddLockEntry(int file, std::uint32_t position, const std::string& owner) {
    if (!ValidFile(file)) return 0;
    const std::string text = OwnerText(owner);
    std::vector<Entry>& entries = files_[file];
    Entry* freePlace = nullptr;
    for (Entry& entry : entries) {
        // An identical held entry rejects the add even when a free place exists earlier in the
        // list.
        if (entry.used && entry.position == position && entry.owner == text) return 0;
        if (!freePlace && !entry.used) freePlace = &entry;
    }
    if (freePlace) {
        *freePlace = Entry{text, position, true};
    } else {
        entries.push_back(Entry{text, position, true});
    }
    return 1;
}

int RecordLockList::RemoveLockEntry(int file, std::uint32_t position, const std::string& owner) {
    if (!ValidFile(file)) return 0;
    const std::string text = OwnerText(owner);
    for (Entry& entry : files_[file]) {
        if (entry.used && entry.position == position && entry.owner == text) {
            // The place is reset rather than erased, so a later add can reuse it and the other
            // entries keep their places.
            entry = Entry{};
            return 1;
        }
    }
    return 0;
}

int RecordLockList::Count(int file) const {
    if (!ValidFile(file)) return 0;
    int count = 0;
    for (const Entry& entry : files_[file])
        if (entry.used) ++count;
    return count;
}

void RecordLockList::Clear() {
    for (std::vector<Entry>& entries : files_) entries.clear();
}

RecordLockList& RecordLocks() {
    static RecordLockList list;
    return list;
}

int LockRecordWithRetry(int file, int lockMode, std::uint32_t position) {
    const int attempts = LockRetries();
    // With 0 or fewer attempts no engine lock is tried, and `held` starts true.
    bool held = attempts <= 0 || EngineLockWithRetries(file, lockMode, position, attempts);
    // The list is checked only after the engine grants the lock. A second object of this process
    // asking for a record the session already holds therefore gets -1 here.
    if (held) held = RecordLocks().AddLockEntry(file, position, SessionOwner()) == 1;
    LastIsamError() = held ? 0 : kLockFailed;
    return LastIsamError();
}

int UnlockRecordEntry(int file, std::uint32_t position) {
    const int removed = RecordLocks().RemoveLockEntry(file, position, SessionOwner());
    // The engine release is tried even when no list entry was removed.
    const int unlocked = RecordLock(file, isam::kLockModeRelease, position) == 0;
    return removed || unlocked ? 1 : 0;
}

}  // namespace tekra
