#pragma once
// Record locks with retries, and the process's list of the record locks it
// holds (`RecordLockList`), which also keeps two record objects of this
// process from locking the same record: the engine would grant the second
// its lock, the list does not.
//
// Lock-list entry (one per held lock, in the array of its data file):
//
// | member   | size | meaning                                              |
// |----------|------|------------------------------------------------------|
// | owner    | 32   | the session's node name, at most 31 characters + NUL |
// | position | 4    | the record position                                  |
//
// Process-wide and unguarded: one thread uses the data layer at a time.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tekra {

constexpr int kLockListFiles = 650;
constexpr std::size_t kLockOwnerLength = 31;

// Attempts of the next `LockRecordWithRetry`; the record sets it immediately
// before each lock (its `LockRetryCount`, 0 when no lock is asked).
std::int16_t& LockRetries();
// The pause after every failed attempt (100 ms), slept on the active clock
// (platform/os/clock.h).
std::chrono::milliseconds& LockRetryPause();

class RecordLockList {
  public:
    struct Entry {
        std::string owner;
        std::uint32_t position = 0;
        bool used = false;  // false: a free place left by a removal
    };

    // 1 when entered (first free place, else at the end); 0 when the owner
    // already holds the position, or the file number is not 0-649.
    int AddLockEntry(int file, std::uint32_t position, const std::string& owner);
    // 1 when the first entry of that owner and position was removed; else 0.
    int RemoveLockEntry(int file, std::uint32_t position, const std::string& owner);
    // Held entries of a file.
    int Count(int file) const;
    // Forgets every entry (library exit).
    void Clear();

  private:
    // Per file, in the order the places were first taken.
    std::vector<Entry> files_[kLockListFiles];
};

RecordLockList& RecordLocks();

// Locks the record for this session: with `LockRetries` above 0, up to that
// many engine attempts (mode `lockMode`), pausing after each failure; with 0
// no engine lock is taken. The lock counts as held when the engine granted
// it (or was not asked) and the list took the entry. The last ISAM error and
// the result are 0 when held, -1 when not.
int LockRecordWithRetry(int file, int lockMode, std::uint32_t position);
// Removes the session's list entry, then releases the engine lock. 1 when
// either succeeded, else 0.
int UnlockRecordEntry(int file, std::uint32_t position);

}  // namespace tekra
