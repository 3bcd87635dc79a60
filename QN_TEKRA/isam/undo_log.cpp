#include "QN_TEKRA/isam/undo_log.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include "QN_TEKRA/isam/changed_runs.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/held_writes.h"
#include "QN_TEKRA/isam/little_endian.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"

namespace isam {
namespace {

// A log an earlier build left: a 16-byte header, one change.
constexpr char kMagicOne[8] = {'Q', 'N', 'U', 'N', 'D', 'O', '1', '\0'};
constexpr std::size_t kLogHeaderOneSize = 16;
constexpr char kMagic[8] = {'Q', 'N', 'U', 'N', 'D', 'O', '2', '\0'};
constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kSequenceAt = 8;
constexpr std::size_t kStateAt = 12;
constexpr std::size_t kDoneAt = 16;
constexpr std::size_t kKindAt = 20;
constexpr std::size_t kBootAt = 24;
constexpr std::size_t kEntryHeadSize = 20;
constexpr std::uint32_t kStateHeld = 1;
constexpr std::uint32_t kStateLetGo = 0;
// A log longer than this is not one of the engine's (a call writes a few
// nodes and headers; a compaction runs on a file opened exclusively and
// saves at most its headers and the records it moves).
constexpr std::uint64_t kMostLogBytes = 1ull << 31;
// The most a log's follower keeps of its read buffer between two looks.
constexpr std::size_t kFollowImageKept = 256u << 10;
// The log's first bytes are written through a view of it (its file made at
// least this long; a log never shrinks), the rest by transfers: a change's
// entries fit, and the pages of a kept run's long log, cleaned by each
// checkpoint's sync, would cost a page fault each to store into again.
constexpr std::uint64_t kLogViewSpan = 256ull << 10;
// A log is read this much at a time, as far as its entries go.
constexpr std::uint64_t kReadPiece = 64ull << 10;

// Immediate further tries before the pauses begin, as a lock byte's.
constexpr int kLockSpins = 16;

std::atomic<std::uint64_t> g_mended{0};
// What the mends of this process cost the processes its locks held
// meanwhile (MendCosts).
std::atomic<std::uint64_t> g_mendSyncs{0};
std::atomic<std::int64_t> g_longestMendMicros{0};
std::atomic<std::uint64_t> g_mendBusyPauses{0};
// The syncs this thread made while it looked for or mended a dead writer's
// change, or checkpointed a log for it.
thread_local std::uint64_t t_syncsInMends = 0;

// When this thread's mend under way began on its processor clock, or -1.
// Read only once a log is read for a mend: reading the clock is a system
// call, and the common change finds nothing to mend.
thread_local std::int64_t t_mendStartMicros = -1;

void StartMendClock() {
    if (t_mendStartMicros < 0) t_mendStartMicros = platform::ThreadCpuMicros();
}

// One look for a dead writer's change under the change lock: when it mended
// one, its syncs and its time on a processor are counted (the time another
// process is held by the lock, whatever the machine's load).
class MendMeasure {
  public:
    MendMeasure() : mended_(g_mended.load()), syncs_(t_syncsInMends), outer_(t_mendStartMicros) {
        t_mendStartMicros = -1;
    }
    ~MendMeasure() {
        const std::int64_t start = t_mendStartMicros;
        t_mendStartMicros = outer_;
        if (g_mended.load() == mended_) return;
        g_mendSyncs += t_syncsInMends - syncs_;
        const std::int64_t spent = start < 0 ? 0 : platform::ThreadCpuMicros() - start;
        std::int64_t longest = g_longestMendMicros.load();
        while (spent > longest && !g_longestMendMicros.compare_exchange_weak(longest, spent)) {
        }
    }
    MendMeasure(const MendMeasure&) = delete;
    MendMeasure& operator=(const MendMeasure&) = delete;

  private:
    std::uint64_t mended_;
    std::uint64_t syncs_;
    std::int64_t outer_;
};

std::uint32_t Fnv(const std::uint8_t* bytes, std::size_t length, std::uint32_t hash) {
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}
constexpr std::uint32_t kFnvStart = 2166136261u;

// The machine's boot, as a kept log records it.
std::uint64_t BootMark() {
    const std::string id = platform::BootId();
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : id) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// FNV-1a of an entry's 16 head bytes and its saved bytes: the check of
// every entry an earlier build wrote.
std::uint32_t ByteSumCheck(const std::uint8_t* head, const std::uint8_t* bytes,
                           std::size_t length) {
    return Fnv(bytes, length, Fnv(head, 16, kFnvStart));
}

// The check of an entry: its 16 head bytes and its saved bytes taken eight
// at a time in four interleaved sums (FNV-1a's one multiply a byte made the
// check the dearest step of a change: about 8,000 cycles a saved node). A
// torn entry (its writer killed or its power cut while it was written)
// fails it as surely as FNV-1a's.
class WordSum {
  public:
    void Add(const std::uint8_t* bytes, std::size_t length) {
        total_ += length;
        std::size_t at = 0;
        for (; at + 32 <= length; at += 32) {
            for (int lane = 0; lane < 4; ++lane) Mix(lanes_[lane], Word(bytes + at + 8 * lane));
        }
        for (; at + 8 <= length; at += 8) Mix(lanes_[0], Word(bytes + at));
        std::uint64_t tail = 0;
        for (std::size_t i = 0; at + i < length; ++i)
            tail |= std::uint64_t{bytes[at + i]} << (8 * i);
        if (at < length) Mix(lanes_[1], tail);
    }
    std::uint32_t Value() const {
        std::uint64_t hash = total_;
        for (std::uint64_t lane : lanes_) Mix(hash, lane);
        return static_cast<std::uint32_t>(hash ^ (hash >> 32));
    }

  private:
    static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    // The eight bytes as a little-endian number: one load where the
    // machine is little-endian (assembled byte by byte, it was most of the
    // check's time).
    static std::uint64_t Word(const std::uint8_t* p) {
        std::uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&word, p, sizeof word);
        } else {
            for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
        }
        return word;
    }
    static void Mix(std::uint64_t& hash, std::uint64_t word) {
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    std::uint64_t lanes_[4] = {kFnvStart, 1, 2, 3};
    std::uint64_t total_ = 0;
};

std::uint32_t EntryCheck(const std::uint8_t* head, const std::uint8_t* bytes, std::size_t length) {
    WordSum sum;
    sum.Add(head, 16);
    sum.Add(bytes, length);
    return sum.Value();
}

// Whether an entry read back is whole: its check is this build's or, for an
// entry an earlier build wrote (a log it left, or a run it began that this
// build went on with), FNV-1a's.
bool EntryWhole(const std::uint8_t* entry, const std::uint8_t* bytes, std::size_t length) {
    const std::uint32_t check = GetU32(entry + 16);
    return check == EntryCheck(entry, bytes, length) || check == ByteSumCheck(entry, bytes, length);
}

constexpr std::uint32_t kNameEntry = 0xFFFFFFFFu;
constexpr std::uint32_t kLeadEntry = 0xFFFFFFFEu;
constexpr std::uint32_t kCommitEntry = 0xFFFFFFFDu;
constexpr std::uint32_t kRedoEntry = 0x80000000u;  // plus the file's number

// Appends an entry of `sequence` to `buffer`.
void AddEntry(std::vector<std::uint8_t>& buffer, std::uint32_t sequence, std::uint32_t file,
              std::uint32_t position, const std::uint8_t* bytes, std::size_t length) {
    const std::size_t head = buffer.size();
    buffer.resize(head + kEntryHeadSize + length);
    std::uint8_t* entry = buffer.data() + head;
    PutU32(entry, sequence);
    PutU32(entry + 4, static_cast<std::uint32_t>(length));
    PutU32(entry + 8, position);
    PutU32(entry + 12, file);
    if (length > 0) std::memcpy(entry + kEntryHeadSize, bytes, length);
    PutU32(entry + 16, EntryCheck(entry, entry + kEntryHeadSize, length));
}
// A mend that needs a file another process holds: the caller frees what it
// holds and tries again.
constexpr int kMendBusy = -1;

bool Synced(platform::File& file, bool durable) {
    return !durable || file.Flush() == platform::FileStatus::Ok;
}

// A sync of a mend or of the checkpoint it makes: counted.
bool SyncedInMend(platform::File& file) {
    ++t_syncsInMends;
    return Synced(file, true);
}
int LetGoInMend(UndoLog& log, bool durable) {
    if (durable) ++t_syncsInMends;
    return log.LetGo(durable);
}

// Sets or clears the change mark of a shared file's header (byte 117):
// one store into its head view, or a transfer of the byte for a file
// without a view that takes stores (a network file system). False when
// the byte could not be written.
// An index's node sequence moves on after the mark is set and before it is
// cleared (file_header.h): a reader that read a node without its lock byte
// meanwhile sees it move and reads again under the lock.
bool MarkChange(FileControlBlock& host, std::uint8_t value) {
    if (value == 0 && !AdvanceNodeSequence(host, kNodeSequenceOffset, false)) return false;
    const bool marked =
        StoreHeadByte(host, kChangeUnderWayOffset, value) ||
        host.handle->WriteAt(kChangeUnderWayOffset, &value, 1) == platform::FileStatus::Ok;
    return marked && (value == 0 || AdvanceNodeSequence(host, kNodeSequenceOffset, true));
}

bool TryChangeLock(platform::File& file) {
    return file.LockRange(kChangeLock, 1) == platform::FileStatus::Ok;
}

int TakeChangeLock(EngineInstance& inst, FileControlBlock& host) {
    platform::File& file = *host.handle;
    const int tries = 1 + Settings().lockRetries;
    for (LockWait wait(tries + kLockSpins, kLockSpins + 1); wait.Next();) {
        if (TryChangeLock(file)) {
            ++host.locksHeld;
            if (Settings().sharedRedo) host.Deferred().changeLockHeld = true;
            ForgetLockedRead(host);
            return kOk;
        }
    }
    inst.systemError = file.SystemError();
    return kLockRefused;
}

void FreeChangeLock(FileControlBlock& host) {
    if (host.handle && host.handle->IsOpen() &&
        host.handle->UnlockRange(kChangeLock, 1) == platform::FileStatus::Ok) {
        --host.locksHeld;
    }
    if (host.deferredState) host.deferredState->changeLockHeld = false;
    ForgetLockedRead(host);
}

// Whether the open host `fcb` is the file `path` names: a log's names are
// as the process that wrote them opened the files, which another may have
// opened by another path (relative, absolute, through a link).
bool OpenAt(const FileControlBlock& fcb, const std::string& path) {
    return fcb.name == path || (fcb.handle && fcb.handle->IsFileAt(path));
}

// The absolute path of the open file `fcb` (made at its first use).
const std::string& AbsoluteName(FileControlBlock& fcb) {
    std::string& absolute = fcb.Deferred().absoluteName;
    if (absolute.empty()) absolute = platform::AbsolutePath(fcb.name);
    return absolute;
}

// The name the log of `owner`'s change gives the file `fcb` (a name entry,
// a pointer to that log): in a run of a shared redo lead, whose log
// processes with other working folders read, its absolute path; else the
// name as the caller opened the file.
const std::string& NameInLog(FileControlBlock& fcb, const FileControlBlock& owner) {
    return Settings().sharedRedo && owner.sharedRedo ? AbsoluteName(fcb) : fcb.name;
}

// An open host of this instance on `path` that holds its change lock (or
// the file alone), or null.
FileControlBlock* HeldHost(EngineInstance& inst, const std::string& path) {
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (fcb && fcb->IsHost() && fcb->changeDepth > 0 && fcb->handle && fcb->handle->IsOpen() &&
            OpenAt(*fcb, path)) {
            return fcb;
        }
    }
    return nullptr;
}

// Whether the file is an index (its header's file type).
bool HoldsIndex(platform::File& file) {
    std::uint8_t type[2] = {};
    std::size_t done = 0;
    constexpr std::uint64_t kFileTypeOffset = 64;
    return file.ReadAt(kFileTypeOffset, type, sizeof type, &done) == platform::FileStatus::Ok &&
           done == sizeof type && GetU16(type) == kIndexFile;
}

// A file written back: each header's change counter goes one on under its
// header lock, so that every open drops the node buffers it read while the
// dead writer's change lay in the file (data files have none: harmless).
int PublishMend(platform::File& file) {
    std::uint8_t head[kHeaderSize];
    std::size_t done = 0;
    if (file.ReadAt(0, head, sizeof head, &done) != platform::FileStatus::Ok) return kShortRead;
    const FileHeader h = FileHeader::Decode(head);
    if (!h.IsIndex()) return kOk;
    for (std::uint32_t m = 0; m <= h.memberCount && m < kMostMembers + 1u; ++m) {
        const std::uint64_t lock = LockByteOffset(m);
        bool locked = false;
        for (LockWait wait(Settings().lockRetries + 1, kLockSpins + 1); !locked && wait.Next();)
            locked = file.LockRange(lock, 1) == platform::FileStatus::Ok;
        if (!locked) return kLockRefused;
        const std::uint64_t at = std::uint64_t{kHeaderSize} * m + kChangeCounterOffset;
        std::uint8_t counter[4];
        int rc = kOk;
        if (file.ReadAt(at, counter, sizeof counter, &done) != platform::FileStatus::Ok) {
            rc = kShortRead;
        } else {
            PutU32(counter, GetU32(counter) + 1);
            if (file.WriteAt(at, counter, sizeof counter) != platform::FileStatus::Ok)
                rc = kShortWrite;
        }
        file.UnlockRange(lock, 1);
        if (rc != kOk) return rc;
    }
    return kOk;
}

// A file a mend writes back: the engine's own handle when this instance
// holds the file, else one of the mend's own under the change lock.
struct MendTarget {
    platform::File* file = nullptr;
    FileControlBlock* host = nullptr;
    std::unique_ptr<platform::File> own;
    bool locked = false;  // the change lock taken on the host's handle
    ~MendTarget() {
        if (own && own->IsOpen()) {
            own->UnlockRange(kChangeLock, 1);
            own->Close();
        }
        if (locked) FreeChangeLock(*host);
    }
};

// An open host of this instance on `path` outside any change, or null.
FileControlBlock* IdleHost(EngineInstance& inst, const std::string& path) {
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (fcb && fcb->IsHost() && fcb->changeDepth == 0 && fcb->handle && fcb->handle->IsOpen() &&
            !fcb->IsReadOnly() && OpenAt(*fcb, path)) {
            return fcb;
        }
    }
    return nullptr;
}

// Finds or takes the file `path` for a mend: 0, kMendBusy (another process
// holds it), or kCannotOpen.
int TakeTarget(EngineInstance& inst, const std::string& path, MendTarget* target) {
    if (FileControlBlock* held = HeldHost(inst, path)) {
        target->host = held;
        target->file = held->handle.get();
        return kOk;
    }
    // Open in this instance outside a change: through its own handle (a
    // second handle's lock would meet this one's), under its change lock.
    if (FileControlBlock* idle = IdleHost(inst, path)) {
        if (idle->IsShared()) {
            if (!TryChangeLock(*idle->handle)) return kMendBusy;
            ++idle->locksHeld;
            target->locked = true;
        }
        target->host = idle;
        target->file = idle->handle.get();
        return kOk;
    }
    target->own = std::make_unique<platform::File>();
    const platform::FileStatus status =
        target->own->Open(path, platform::Access::ReadWrite, platform::ShareMode::None());
    if (status == platform::FileStatus::SharingViolation) return kMendBusy;
    if (status != platform::FileStatus::Ok) return kCannotOpen;
    if (!TryChangeLock(*target->own)) {
        target->own->Close();
        return kMendBusy;
    }
    target->file = target->own.get();
    return kOk;
}

// Whether the file a log names by its absolute path (a shared redo run's
// names) is gone from a folder that is still there: removed or renamed
// since, its bytes of the log have nowhere to go, and the other files'
// are written all the same. A relative name (resolved against another
// process's working folder) or a folder out of reach (a network folder
// gone) tells nothing: the log stays.
bool GoneFromItsFolder(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos || platform::AbsolutePath(name) != name) return false;
    return !platform::FileExists(name) && platform::FolderExists(name.substr(0, slash + 1));
}

int CheckpointDeferred(EngineInstance& inst, FileControlBlock& lead);
bool FrameSharedRun(FileControlBlock& lead, bool begin, std::uint64_t publish = 0);
bool FrameRunOfFile(platform::File& file, bool begin, std::uint64_t publish = 0);
bool SharedRedoLead(FileControlBlock& host);
void ForgetSharedRun(EngineInstance& inst, FileControlBlock& lead);

// Writes back what a log holds of unfinished changes into `lead` (the log's
// own file) and the files it names: a held log's whole change; a kept log's
// change after its done ones (a killed writer's), or, begun in another boot
// (a power cut), every change since its checkpoint; in a durable run, a
// committed change is written again instead, and the mend checkpoints. With
// `checkpoint` (and always for a whole log) the files are then synced and the log let go with
// the other files' logs that point to it; else the undone change is counted
// done. The caller holds the lead's change lock (or the file alone).
// Whatever the files' mode, the bytes written back reach the disk before the
// log is let go, and the letting go before the mend answers: a power cut
// during or after a mend (an open mends before its caller can say how the
// file is kept) never leaves the dead writer's half change without its log.
int MendLog(EngineInstance& inst, UndoLog& log, const std::string& leadPath, platform::File& lead,
            FileControlBlock* leadHost, bool checkpoint) {
    constexpr bool durable = true;
    std::vector<std::uint8_t> image;
    std::vector<UndoEntry> entries;
    std::vector<std::string> names;
    std::string unused;
    std::uint32_t unusedSequence = 0;
    std::uint64_t end = 0;
    const bool kept = log.LastState() == UndoState::Kept;
    // This open's own deferred run: nothing of it is a dead writer's.
    if (kept && leadHost && leadHost->DeferredRun() && &leadHost->Undo() == &log)
        return checkpoint ? CheckpointDeferred(inst, *leadHost) : kOk;
    const bool redo = kept && log.Redo();
    // A shared redo run of this boot: a dead writer wrote nothing of it in
    // place but a checkpoint's bytes, which every process keeps over the
    // files, and the others read its commits from the log. Its whole
    // commits left unpublished are adopted by the next change, which writes
    // over its torn tail: nothing to write back, nothing synced under the
    // locks.
    if (!checkpoint && redo && log.Deferred() && !log.FromAnotherBoot() && leadHost &&
        (leadHost->sharedRedo || SharedRedoLead(*leadHost)))
        return kOk;
    // A deferred run's files hold none of its changes: all are written again.
    const bool whole = !kept || log.FromAnotherBoot() || log.Deferred();
    StartMendClock();
    int rc =
        log.Read(&image, &entries, &names, &unused, &unusedSequence, &end, whole ? 0 : log.Done());
    if (rc != kOk) return rc;
    if (!whole) {
        std::erase_if(entries, [&](const UndoEntry& e) { return e.head < log.Done(); });
        if (entries.empty() && !checkpoint) return end > log.Done() ? log.MarkDoneAt(end) : kOk;
    }
    checkpoint = checkpoint || whole;
    std::vector<bool> needed(names.size(), checkpoint);
    for (const UndoEntry& e : entries) needed[e.file] = true;
    std::vector<std::unique_ptr<MendTarget>> targets(names.size());
    for (std::size_t n = 1; n < names.size(); ++n) {
        if (!needed[n]) continue;
        targets[n] = std::make_unique<MendTarget>();
        rc = TakeTarget(inst, names[n], targets[n].get());
        if (rc == kCannotOpen && (entries.empty() || GoneFromItsFolder(names[n]))) {
            targets[n].reset();  // a file gone since: nothing of it to give back
            continue;
        }
        if (rc != kOk) return rc;
    }
    auto fileOf = [&](std::uint32_t n) -> platform::File* {
        if (n == 0) return &lead;
        return n < targets.size() && targets[n] ? targets[n]->file : nullptr;
    };
    auto put = [&](const UndoEntry& e) {
        platform::File* file = fileOf(e.file);
        if (!file) return true;
        RunWriteFault();  // a kill among the writes: the log still holds them all
        CountWriteInPlace();
        return file->WriteAt(e.position, image.data() + e.at, e.length) == platform::FileStatus::Ok;
    };
    // A durable run: the changes up to the last commit written again in
    // order, the change after it undone. Otherwise every entry undone.
    std::size_t committed = 0;
    if (redo) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].kind == EntryKind::Commit) committed = i + 1;
    }
    if (redo && !checkpoint) {
        // The undoing is committed itself (the saved bytes as the new ones),
        // unsynced, before its writes: a power cut that writes the run's
        // committed changes again leaves this one undone, a kill of this
        // mend leaves it to the next, and nothing is synced under the locks.
        static thread_local std::vector<RedoPiece> pieces;
        pieces.clear();
        for (std::size_t i = entries.size(); i-- > committed;) {
            const UndoEntry& e = entries[i];
            if (e.kind == EntryKind::Undo)
                pieces.push_back({e.file, e.position, image.data() + e.at, e.length});
        }
        if (!pieces.empty() && log.CommitAt(end, pieces, names, &end) != kOk) return kShortWrite;
    }
    // Unsynced commits (a kill-safe run's) written in place and let go: the
    // log reaches the disk first, so that a power cut among the files'
    // writes and syncs leaves every commit there to be written again.
    if (checkpoint && redo && log.Deferred() && committed > 0) {
        ++t_syncsInMends;
        if (log.Sync() != kOk) return kShortWrite;
    }
    // The bytes written back into an index are framed as every node write
    // of a shared index is (file_io.cpp), so that a reader copying a node
    // meanwhile takes it again under the locks.
    std::vector<platform::File*> indexes;
    for (const UndoEntry& e : entries) {
        platform::File* file = fileOf(e.file);
        if (file && std::find(indexes.begin(), indexes.end(), file) == indexes.end() &&
            HoldsIndex(*file)) {
            indexes.push_back(file);
        }
    }
    auto frame = [&](bool odd) {
        for (platform::File* file : indexes) {
            if (!AdvanceSequenceWord(*file, nullptr, kLoneWriteSequenceOffset, odd)) return false;
        }
        return true;
    };
    if (!frame(true)) return kShortWrite;
    // A shared redo run written in place is framed by its generation (a
    // reader caught up with it reads on beside; one that is not reads again),
    // and the whole commits it writes in place (a dead writer's unpublished
    // ones among them) are published first: a reader keeps them over what
    // it reads meanwhile, never a part of one.
    const std::uint64_t wholeEnd = committed < entries.size() ? entries[committed].head : end;
    const bool sharedRun =
        redo && log.Deferred() && leadHost && (leadHost->sharedRedo || SharedRedoLead(*leadHost));
    if (sharedRun && !FrameSharedRun(*leadHost, true, wholeEnd)) return kShortWrite;
    // The run of a data file this process has not open (a lone change or an
    // open of an index or of a set's other data file whose bytes it holds
    // mends it): framed through that file. So is the run of a shared file
    // being opened here (not known as a lead yet), and the run a process
    // that does not commit by redo meets in a file it opened shared (a
    // workstation over the network, without views of the files, beside the
    // one whose disk holds them; or one with the setting off): the other
    // processes keep the run's commits over the files until the generation
    // moves, and would lay them over the changes this one writes in place.
    const bool opening =
        leadHost && !leadHost->IsOpen() && leadHost->IsShared() && !leadHost->IsReadOnly();
    const bool runOfFile =
        redo && log.Deferred() && !sharedRun && (!leadHost || opening || leadHost->IsShared());
    if (runOfFile && !FrameRunOfFile(lead, true, wholeEnd)) return kShortWrite;
    for (std::size_t i = 0; i < committed; ++i)
        if (entries[i].kind == EntryKind::Redo && !put(entries[i])) return kShortWrite;
    for (std::size_t i = entries.size(); i-- > committed;)
        if (entries[i].kind == EntryKind::Undo && !put(entries[i])) return kShortWrite;
    if (!frame(false)) return kShortWrite;
    if (checkpoint) {
        for (std::size_t n = 0; n < names.size(); ++n) {
            platform::File* file = fileOf(static_cast<std::uint32_t>(n));
            if (file && !SyncedInMend(*file)) return kShortWrite;
        }
        RunWriteFault();  // a kill before the letting go: the next mend writes the log again
        rc = LetGoInMend(log, durable);
        if (rc == kOk) RunWriteFault();  // a kill after it: the frame and the pointers left
        if (rc == kOk && sharedRun) {
            if (!FrameSharedRun(*leadHost, false)) return kShortWrite;
            ForgetSharedRun(inst, *leadHost);
        }
        if (rc == kOk && runOfFile && !FrameRunOfFile(lead, false)) return kShortWrite;
    } else {
        rc = log.MarkDoneAt(end);
    }
    if (rc != kOk) return rc;
    // What the engine kept of the files goes; other processes drop theirs
    // at the change counters.
    const bool wrote = whole || !entries.empty();
    auto forget = [&](FileControlBlock* host, platform::File& file) -> int {
        if (!wrote) return kOk;
        if (host) {
            host->windows.Clear();
            if (inst.nodePool) inst.nodePool->ForgetFile(*host);
        }
        return PublishMend(file);
    };
    rc = forget(leadHost, lead);
    for (std::size_t n = 1; n < names.size() && rc == kOk; ++n) {
        if (!targets[n]) continue;
        rc = forget(targets[n]->host, *targets[n]->file);
        if (!checkpoint) continue;
        UndoLog pointer;
        if (rc == kOk && pointer.Open(UndoLogPath(names[n]), false) == platform::FileStatus::Ok &&
            pointer.State() == UndoState::HeldElsewhere) {
            std::string lead2;
            std::uint32_t sequence = 0;
            std::vector<std::string> unusedNames;
            if (pointer.Read(&image, &entries, &unusedNames, &lead2, &sequence) == kOk &&
                (lead2 == leadPath || (leadHost && lead2 == NameInLog(*leadHost, *leadHost))) &&
                sequence == log.Sequence()) {
                rc = LetGoInMend(pointer, durable);
                // The engine's own object of that log reads it again.
                if (rc == kOk && targets[n]->host && targets[n]->host->undoLog &&
                    targets[n]->host->undoLog->IsOpen())
                    targets[n]->host->undoLog->State();
            }
        }
    }
    if (wrote) ++g_mended;
    return rc;
}

// The change mark of a shared file's header: from its head view, or, for a
// file without one (a network file system), read from the file.
bool ChangeMarked(FileControlBlock& host) {
    const int peeked = PeekHeadByte(host, kChangeUnderWayOffset);
    if (peeked >= 0) return peeked == kChangeUnderWay;
    std::uint8_t mark = 0;
    std::size_t done = 0;
    return host.handle->ReadAt(kChangeUnderWayOffset, &mark, 1, &done) ==
               platform::FileStatus::Ok &&
           done == 1 && mark == kChangeUnderWay;
}

// A file's own log `own` held elsewhere: the first file's log is mended
// when it still holds that change, else the pointer is old and goes. A
// kept first file's log is checkpointed (this file leaves its run) when
// `leaving` (a change of this file follows that is not of a set of that
// same first file); else only the dead writer's change after its done ones
// is undone, syncing nothing, and the pointer stays for the run.
int MendPointer(EngineInstance& inst, UndoLog& own, bool durable, bool leaving) {
    std::vector<std::uint8_t> image;
    std::vector<UndoEntry> entries;
    std::vector<std::string> names;
    std::string leadPath;
    std::uint32_t leadSequence = 0;
    StartMendClock();
    int rc = own.Read(&image, &entries, &names, &leadPath, &leadSequence);
    if (rc != kOk) return rc;
    // A set's first file is taken first, and mended then: its log kept with
    // that run still covers this file.
    if (FileControlBlock* taking = inst.changeSetTaking) {
        UndoLog& held = taking->Undo();
        if (OpenAt(*taking, leadPath) && held.IsOpen() && held.LastState() == UndoState::Kept &&
            held.Sequence() == leadSequence && !held.FromAnotherBoot())
            return kOk;
    }
    // Every change that takes this file holds its change lock, which this
    // call holds: a first file's log still held with that change is a dead
    // writer's. One let go or gone on needs nothing of the first file.
    UndoLog log;
    auto holds = [&](UndoState state) {
        return state == UndoState::Held || state == UndoState::Kept;
    };
    if (log.Open(UndoLogPath(leadPath), false) != platform::FileStatus::Ok || !holds(log.State()) ||
        log.Sequence() != leadSequence) {
        return LetGoInMend(own, durable);
    }
    MendTarget lead;
    rc = TakeTarget(inst, leadPath, &lead);
    if (rc == kCannotOpen) return LetGoInMend(own, durable);  // its file is gone
    if (rc != kOk) return rc;
    UndoLog* held = &log;
    if (lead.host) {
        if (!lead.host->Undo().IsOpen() &&
            lead.host->Undo().Open(UndoLogPath(leadPath), false) != platform::FileStatus::Ok)
            return kCannotOpen;
        held = &lead.host->Undo();
        if (!held->Started()) held->State();
    } else {
        log.State();
    }
    if (holds(held->LastState()) && held->Sequence() == leadSequence && !held->Started()) {
        // A durable first file's log, or a kept one of another boot, is
        // written back whole and let go whatever `leaving` says.
        const bool whole = held->LastState() == UndoState::Held || held->FromAnotherBoot();
        rc = MendLog(inst, *held, leadPath, *lead.file, lead.host, leaving);
        if (rc == kOk && (leaving || whole) && own.State() == UndoState::HeldElsewhere)
            rc = LetGoInMend(own, durable);
        return rc;
    }
    // This process's own change goes on with that kept run (it holds the
    // first file's change lock): the run still holds this file's bytes of
    // the change that pointed here, and its checkpoint lets the pointer go.
    // Let go now, a reader of this file alone would read past them, and a
    // lone change of it would write beside them, under the run's older ones.
    if (held->Started() && held->LastState() == UndoState::Kept &&
        held->Sequence() == leadSequence && !held->FromAnotherBoot())
        return kOk;
    return LetGoInMend(own, durable);
}

// Mends what the host's own log holds from a dead writer: 0, kMendBusy, or
// the failure. `look`: a kept log is read for a change after its done ones
// (else only when the file's change mark says one was under way).
int MendHost(EngineInstance& inst, FileControlBlock& host, bool look) {
    switch (host.Undo().State()) {
        case UndoState::Held:
            return MendLog(inst, host.Undo(), host.name, *host.handle, &host, true);
        case UndoState::HeldElsewhere:
            // Joining a set of the first file it points to, as this open
            // wrote it: nothing to read.
            if (FileControlBlock* taking = inst.changeSetTaking;
                taking && taking->undoLog && taking->Undo().LastState() == UndoState::Kept &&
                host.Undo().PointsTo(NameInLog(*taking, *taking), taking->Undo().Sequence()) &&
                !taking->Undo().FromAnotherBoot())
                return kOk;
            // A look (a read, an open) leaves the file in the first file's run.
            return MendPointer(inst, host.Undo(), host.durableChanges, !look);
        case UndoState::Kept:
            if (look || host.Undo().FromAnotherBoot() || (host.IsShared() && ChangeMarked(host)))
                return MendLog(inst, host.Undo(), host.name, *host.handle, &host, false);
            break;
        case UndoState::LetGo:
            break;
    }
    return kOk;
}

// The log of an open host, made when `create`; NotFound when there is none.
platform::FileStatus OpenLog(FileControlBlock& host, bool create) {
    if (host.Undo().IsOpen()) return platform::FileStatus::Ok;
    return host.Undo().Open(UndoLogPath(host.name), create);
}

bool InSet(const EngineInstance& inst, const FileControlBlock& host) {
    return host.changeLead || (!inst.changeSet.empty() && inst.changeSet[0] == &host);
}

bool Durable(const EngineInstance& inst, const FileControlBlock& host) {
    return DurableChange(inst, host);
}

// Whether a change of the host commits by its new bytes (durable or
// deferred): nothing of what its writes replace is saved before them.
bool CommitsRedo(const EngineInstance& inst, const FileControlBlock& host) {
    return DurableChange(inst, host) || DeferredChange(inst, host);
}

// Whether a change of the host goes into a log kept from one checkpoint to
// the next (the kill-safe mode), or is held and let go alone (durable and
// checked files: a checked file's log holds only the change under way, for
// after a power cut its update flag sends it to the whole-file check).
bool KeptRun(const EngineInstance& inst, const FileControlBlock& host) {
    if (InSet(inst, host)) return !inst.changeSetDurable && inst.changeSetKept;
    return !host.durableChanges && host.wholeChanges;
}

// A kept log of a host in a change of this process let go: the files it
// names synced first. 0, kMendBusy (a file it names is in another's
// change), or the failure.
int Checkpoint(EngineInstance& inst, FileControlBlock& host) {
    if (host.DeferredRun()) return CheckpointDeferred(inst, host);
    if (host.Undo().LastState() != UndoState::Kept || host.Undo().Started()) return kOk;
    return MendLog(inst, host.Undo(), host.name, *host.handle, &host, true);
}

// Where a file's records or nodes begin: after its headers (the data file's
// one, an index's and each of its members'), whose bytes past the lead are
// each open's bookkeeping.
std::uint64_t RecordsFrom(const FileControlBlock& host) {
    return std::uint64_t{kHeaderSize} * (host.header.memberCount + 1u);
}

// Calls `run(at, end)` for each run of the `length` bytes where `after`
// differs from `before`: runs closer than an entry's head are one.
template <typename Run>
void ForEachChangedRun(const std::uint8_t* before, const std::uint8_t* after, std::size_t length,
                       Run&& run) {
    isam::ForEachChangedRun(before, after, length, kEntryHeadSize, run);
}

// Saves in `log` the runs of `before` (found at `position` of file `file`)
// that `after` changes, in one write: runs closer than an entry's head are
// saved as one.
int SaveChangedRuns(UndoLog& log, std::uint32_t file, std::uint64_t position,
                    const std::uint8_t* before, const std::uint8_t* after, std::size_t length) {
    static thread_local std::vector<UndoLog::Run> runs;
    runs.clear();
    ForEachChangedRun(before, after, length, [](std::size_t at, std::size_t end) {
        runs.push_back({at, end - at});
    });
    return log.SaveRuns(file, static_cast<std::uint32_t>(position), before, runs);
}

// Starts the change in the host's log or, in a change set, in the first
// file's, when it has not begun, and names the host there (a set's other
// file points to the first file's log first). 0 or the failure.
int PrepareLog(EngineInstance& inst, FileControlBlock& host) {
    FileControlBlock& owner = host.changeLead ? *host.changeLead : host;
    UndoLog& log = owner.Undo();
    const bool durable = Durable(inst, host);
    const bool deferred = !durable && DeferredChange(inst, host);
    // Bytes kept for another run (or for a change not of this kind) reach
    // the file first: this change reads and saves what the file holds.
    if (host.DeferredLead() && (!deferred || host.DeferredLead() != &owner)) {
        const int rc = CheckpointDeferred(inst, *host.DeferredLead());
        if (rc != kOk) return rc;
    }
    if (log.Started() && (!host.changeLead || host.changePointed)) return kOk;
    const bool kept = !durable && KeptRun(inst, host);
    const bool run = kept || durable;
    const std::uint32_t kind = durable    ? UndoLog::kDurableRun
                               : deferred ? UndoLog::kDeferredRun
                                          : 0;
    int rc = kOk;
    // A deferred run whose log was closed with the file's handle: its own
    // commits are there, but this object no longer knows where they end.
    if (!log.Started() && owner.DeferredRun() && !log.KnowsRun()) {
        rc = CheckpointDeferred(inst, owner);
        if (rc != kOk) return rc;
    }
    if (!log.Started()) {
        log.WriteThroughView(!run);
        // A change held alone, or one of the other kind of run, ends the
        // kept run before it (the files synced).
        if (!run || log.Kind() != kind) rc = Checkpoint(inst, owner);
        if (rc == kOk) rc = run ? log.StartKept(kind) : log.Start(false);
        if (rc == kOk && deferred) owner.Deferred().run = true;
    }
    if (rc == kOk && host.changeLead && !host.changePointed) {
        UndoLog& own = host.Undo();
        if (own.LastState() == UndoState::Kept) rc = Checkpoint(inst, host);
        own.WriteThroughView(!run);
        // A kept run's pointer lasts the first file's run: it reaches the
        // disk before this file's first write of it.
        const std::string& leadName = NameInLog(owner, owner);
        if (rc == kOk && !own.PointsTo(leadName, log.Sequence()))
            rc = own.PointTo(leadName, log.Sequence(), run);
        // A durable change's name entries wait for its commit and go in its
        // write (or before the bytes it saves for an early write): nothing
        // in the log refers to them before either.
        if (rc == kOk && (durable || deferred)) log.DeferEntries();
        if (rc == kOk) rc = log.SaveName(host.changeIndex, NameInLog(host, owner), false);
        host.changePointed = rc == kOk;
    }
    return rc == kMendBusy ? kLockRefused : rc;
}

// Saves the bytes of [position, position + length) that lie inside the file,
// in the host's own log or, in a change set, in the first file's. `after`:
// the bytes the write puts there, when known.
int SaveRange(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
              std::uint64_t length, std::vector<std::uint8_t>& scratch, const std::uint8_t* after) {
    if (length == 0) return kOk;
    if (!InsideKnownSize(host, position + length)) {
        if (position >= host.knownSize) return kOk;  // new space: nothing to give back
        length = host.knownSize - position;
    }
    const bool durable = Durable(inst, host);
    // A durable or deferred change's writes wait for its commit, whose new
    // bytes alone recover it: the bytes they replace are saved only when
    // they must go to the files before it (SaveBeforeEarlyWrite; never of a
    // deferred change).
    if (durable || DeferredChange(inst, host)) return PrepareLog(inst, host);
    scratch.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    if (!ReadBytesToSave(host, position, scratch.data(), scratch.size(), &done)) return kShortRead;
    FileControlBlock& owner = host.changeLead ? *host.changeLead : host;
    UndoLog& log = owner.Undo();
    const bool kept = !durable && KeptRun(inst, host);
    int rc = PrepareLog(inst, host);
    if (rc != kOk) return rc;
    // A durable change's entries reach the disk together, before the writes
    // they cover (held_writes.h). A kill-safe one syncs the log only before
    // the first write of a stretch since the run began. A checked file syncs
    // nothing: after a power cut its update flag sends it to the whole-file
    // check, whatever its log holds.
    const std::string key = host.changeLead ? host.name : std::string();
    bool first = false;
    if (!durable && host.wholeChanges) {
        if (!log.KnowsStartSize(key)) {
            const std::int64_t size = host.handle->Size();
            if (size < 0) return kShortRead;
            log.NoteStartSize(key, static_cast<std::uint64_t>(size));
        }
        first = !log.BeyondStart(key, position) && !log.Covered(key, position, done);
    }
    if (first && position >= RecordsFrom(host)) {
        // The first write of a stretch since the run began saves the page
        // around it, as far as the file's records or nodes went when the run
        // began: the log's one sync covers that page's later writes too.
        const std::uint64_t page = std::max<std::uint64_t>(1, Settings().coverPage);
        const std::uint64_t from = std::max(RecordsFrom(host), position / page * page);
        const std::uint64_t to = std::min(
            {(position + done + page - 1) / page * page, host.knownSize, log.StartSize(key)});
        if (from <= position && to >= position + done && to - from > done) {
            scratch.resize(static_cast<std::size_t>(to - from));
            std::size_t got = 0;
            if (!ReadBytesToSave(host, from, scratch.data(), scratch.size(), &got))
                return kShortRead;
            position = from;
            done = got;
        }
    }
    const std::uint32_t file = host.changeLead ? host.changeIndex : 0;
    if (kept && host.wholeChanges) {
        // The change's writes wait for the end of the change (or a lock it
        // must wait for), and its entries go to the log in one transfer
        // before them, not one each (held_writes.h).
        HoldWritesFromNow(inst);
        log.DeferEntries();
    }
    // A stretch of a kept run whose bytes of the run's beginning the log
    // holds synced needs only what this change alters, for a kill: a byte
    // written again as it was is as it was whatever the disk keeps of it.
    // (A write of a node rewrites the whole node for a key or two.)
    if (kept && host.wholeChanges && !first && after)
        return SaveChangedRuns(log, file, position, scratch.data(), after, done);
    rc = log.Save(file, static_cast<std::uint32_t>(position), scratch.data(), done, false);
    if (rc == kOk && first) {
        // The write waits, with every later one of the change, for the
        // log's one sync (held_writes.h).
        log.CoverAtSync(key, position, done);
        HoldWritesFromNow(inst);
    }
    return rc;
}

}  // namespace

std::string UndoLogPath(const std::string& path) {
    return path + ".undo";
}

// ---- the log ------------------------------------------------------------------

platform::FileStatus UndoLog::Open(const std::string& path, bool create) {
    return OpenAs(path, create, platform::Access::ReadWrite);
}

platform::FileStatus UndoLog::OpenToRead(const std::string& path) {
    return OpenAs(path, false, platform::Access::Read);
}

platform::FileStatus UndoLog::OpenAs(const std::string& path, bool create,
                                     platform::Access access) {
    view_.reset();
    headView_.reset();
    headViewRefused_ = false;
    headReads_ = 0;
    grownSize_ = 0;
    viewRefused_ = false;
    viewedSize_ = 0;
    deferring_ = false;
    pending_.clear();
    started_ = false;
    end_ = done_ = kLogHeaderSize;
    state_ = UndoState::LetGo;
    keptKnown_ = false;
    covered_.clear();
    pendingCovers_.clear();
    startSizes_.clear();
    keptChanges_ = 0;
    pointed_ = false;
    auto open = [&](platform::Disposition disposition) {
        return file_.Open(path, access, platform::ShareMode::None(), disposition);
    };
    platform::FileStatus status = open(platform::Disposition::OpenExisting);
    if (status == platform::FileStatus::NotFound && create) {
        status = open(platform::Disposition::OpenAlways);
        // A new log's name lasts a power cut only once its folder is synced:
        // before that, a change it covers could reach the disk without it.
        // Whoever made it or met it just made syncs, before any change. A
        // file system that syncs no folder (EINVAL) keeps its names its own way.
        int error = 0;
        if (status == platform::FileStatus::Ok &&
            platform::SyncFolderOf(path, &error) != platform::FileStatus::Ok && error != EINVAL) {
            file_.Close();
            return platform::FileStatus::Failed;
        }
    }
    // The sequence goes on from the log's, so that no entry left from an
    // earlier change is taken for one of the next.
    sequence_ = 0;
    bootTells_ = status != platform::FileStatus::Ok || file_.OnlyThisMachineWrites();
    if (status == platform::FileStatus::Ok) State();
    return status;
}

void UndoLog::Close() {
    WritePending();
    WriteDone();
    view_.reset();
    headView_.reset();
    file_.Close();
    started_ = false;
    unsynced_ = false;
    durableEnd_ = 0;
}

UndoState UndoLog::State() {
    std::uint8_t head[kLogHeaderSize];
    std::size_t done = 0;
    WriteDone();
    state_ = UndoState::LetGo;
    if (view_ && viewedSize_ >= sizeof head && view_->CopyOut(0, head, sizeof head)) {
        done = sizeof head;
    } else if (headView_ && headView_->CopyOut(0, head, sizeof head)) {
        done = sizeof head;
    } else if (file_.ReadAt(0, head, sizeof head, &done) != platform::FileStatus::Ok ||
               done < kLogHeaderOneSize) {
        return state_;
    } else if (done == sizeof head && !headView_ && !headViewRefused_ && ++headReads_ >= 2) {
        // The view shows the file's own pages, which every process's writes
        // change at once: what the next reads would transfer. None on a
        // network file system.
        headView_ = file_.MapHead(sizeof head, sizeof head, true);
        headViewRefused_ = !headView_;
    }
    const bool one = std::memcmp(head, kMagicOne, sizeof kMagicOne) == 0;
    if (!one && (std::memcmp(head, kMagic, sizeof kMagic) != 0 || done < kLogHeaderSize))
        return state_;
    sequence_ = GetU32(head + kSequenceAt);
    const std::uint32_t state = GetU32(head + kStateAt);
    done_ = one ? kLogHeaderOneSize : GetU32(head + kDoneAt);
    boot_ = one ? 0 : GetU32(head + kBootAt) | std::uint64_t{GetU32(head + kBootAt + 4)} << 32;
    // A kind this build does not know is none of its runs: taken as the
    // undo form, whose entries the redo ones are not.
    kind_ = one ? 0 : GetU32(head + kKindAt);
    begunOverTheNetwork_ = kind_ == kUndoRunOverTheNetwork;
    if (kind_ > kDeferredRun) kind_ = 0;
    if (state == static_cast<std::uint32_t>(UndoState::Held)) state_ = UndoState::Held;
    if (state == static_cast<std::uint32_t>(UndoState::HeldElsewhere))
        state_ = UndoState::HeldElsewhere;
    // Only this build keeps a log: an earlier one's state 3 is not its own.
    if (!one && state == static_cast<std::uint32_t>(UndoState::Kept)) state_ = UndoState::Kept;
    return state_;
}

bool UndoLog::FromAnotherBoot() const {
    // A run of new bytes (durable, deferred) is written again whole at no
    // loss, so on a network folder its boot still counts: a run another
    // workstation began is replayed and checkpointed before this one goes
    // on, which also rewrites what a file server's power cut may have lost.
    if (!(bootTells_ || Redo()) || boot_ == BootMark()) return false;
    if (Redo() || !begunOverTheNetwork_) return true;
    // Written through a file server on this machine: the workstation's boot
    // tells nothing of this machine's page cache. A log changed since this
    // machine started holds the run as that workstation left it; one last
    // changed before is a power cut's or a restart's of this machine.
    const std::int64_t changed = file_.ChangeTime();
    const std::int64_t started = platform::BootTime();
    return changed < 0 || started == 0 || changed < started;
}

int UndoLog::Append(std::uint32_t file, std::uint32_t position, const std::uint8_t* bytes,
                    std::size_t length, bool durable, UndoState start) {
    const Run run{0, length};
    return AppendRuns(file, position, bytes,
                      bytes ? std::span<const Run>(&run, 1) : std::span<const Run>(), durable,
                      start);
}

int UndoLog::AppendRuns(std::uint32_t file, std::uint32_t position, const std::uint8_t* bytes,
                        std::span<const Run> runs, bool durable, UndoState start) {
    std::uint64_t at = end_;
    std::uint64_t boot = 0;
    buffer_.clear();
    commitBuffered_ = false;
    if (!started_) {
        // The first entry goes with the header that makes the log held.
        ++sequence_;
        buffer_.resize(kLogHeaderSize);
        std::memcpy(buffer_.data(), kMagic, sizeof kMagic);
        PutU32(buffer_.data() + kSequenceAt, sequence_);
        PutU32(buffer_.data() + kStateAt, static_cast<std::uint32_t>(start));
        PutU32(buffer_.data() + kDoneAt, static_cast<std::uint32_t>(kLogHeaderSize));
        if (start == UndoState::Kept) {
            PutU32(buffer_.data() + kKindAt,
                   startKind_ == 0 && !bootTells_ ? kUndoRunOverTheNetwork : startKind_);
        }
        // Only a kept run is read for its boot; a change held alone is
        // mended whole whatever boot wrote it (0 there).
        boot = start == UndoState::Kept ? BootMark() : 0;
        PutU32(buffer_.data() + kBootAt, static_cast<std::uint32_t>(boot));
        PutU32(buffer_.data() + kBootAt + 4, static_cast<std::uint32_t>(boot >> 32));
        at = 0;
    }
    for (const Run& run : runs) {
        AddEntry(buffer_, sequence_, file, position + static_cast<std::uint32_t>(run.from),
                 bytes + run.from, run.length);
    }
    if (buffer_.empty()) return kOk;
    if (deferring_ && started_ && !durable) {
        // Written with the change's other entries before its first write.
        if (pending_.empty()) pendingAt_ = at;
        pending_.insert(pending_.end(), buffer_.begin(), buffer_.end());
        end_ = at + buffer_.size();
        unsynced_ = true;
        return kOk;
    }
    if (!pending_.empty() && WritePending() != kOk) return kShortWrite;
    bool written = false;
    if (at == 0 && viewWrites_ && Viewed(buffer_.size())) {
        // Stores come in no set order for another process, nor for a kill
        // during a copy: the header's state, which makes the log held, goes
        // last, after the entry and the rest of the header.
        written = Put(kDoneAt, buffer_.data() + kDoneAt, buffer_.size() - kDoneAt) &&
                  Put(0, buffer_.data(), kStateAt) && Put(kStateAt, buffer_.data() + kStateAt, 4);
    } else {
        written = Put(at, buffer_.data(), buffer_.size());
    }
    if (!written || !Synced(file_, durable)) return kShortWrite;
    unsynced_ = !durable;
    if (!started_) {
        state_ = start;
        kind_ = start == UndoState::Kept ? startKind_ : 0;
        begunOverTheNetwork_ = start == UndoState::Kept && startKind_ == 0 && !bootTells_;
        done_ = kLogHeaderSize;
        doneUnwritten_ = false;
        boot_ = boot;
        keptKnown_ = false;
        pointed_ = false;
    }
    started_ = true;
    end_ = at + buffer_.size();
    return kOk;
}

int UndoLog::StartKept(std::uint32_t kind) {
    if (started_) return kOk;
    if (state_ == UndoState::Kept && !FromAnotherBoot() && kind_ == kind) {
        // The run goes on. Another writer's changes since this object's
        // last one only append to it: the entries this object synced still
        // hold its stretches' bytes of the run's beginning, and the sizes it
        // noted still lie past the run's first ends. A run begun anew (a
        // checkpoint came between) or one this object's mend rewrote leaves
        // them unknown: they are saved again.
        if (!keptKnown_ || keptSequence_ != sequence_ || keptEnd_ != done_) durableEnd_ = 0;
        if (!keptKnown_ || keptSequence_ != sequence_ || keptEnd_ > done_) {
            covered_.clear();
            pendingCovers_.clear();
            startSizes_.clear();
            keptChanges_ = 0;
        }
        keptKnown_ = true;
        keptSequence_ = sequence_;
        keptEnd_ = done_;
        end_ = done_;
        started_ = true;
        return kOk;
    }
    startKind_ = kind;
    const int rc = Append(0, 0, nullptr, 0, false, UndoState::Kept);
    startKind_ = 0;
    if (rc != kOk) return rc;
    covered_.clear();
    pendingCovers_.clear();
    startSizes_.clear();
    keptChanges_ = 0;
    keptKnown_ = true;
    keptSequence_ = sequence_;
    keptEnd_ = end_;
    return kOk;
}

int UndoLog::Commit(std::span<const RedoPiece> pieces, bool synced) {
    if (!started_) return kShortWrite;
    return AppendCommit(end_, pieces, {}, synced);
}

int UndoLog::CommitAt(std::uint64_t at, std::span<const RedoPiece> pieces,
                      std::span<const std::string> names, std::uint64_t* end) {
    const int rc = AppendCommit(at, pieces, names, false);
    if (rc == kOk) *end = end_;
    return rc;
}

int UndoLog::AppendCommit(std::uint64_t at, std::span<const RedoPiece> pieces,
                          std::span<const std::string> names, bool synced) {
    buffer_.clear();
    commitBuffered_ = false;
    // Entries gathered just before the commit (the names of the change's
    // files) go in its one write.
    if (!pending_.empty() && pendingAt_ + pending_.size() == at) {
        buffer_.swap(pending_);
        at = pendingAt_;
        deferring_ = false;
    } else if (WritePending() != kOk) {
        return kShortWrite;
    }
    for (std::size_t n = 1; n < names.size(); ++n) {
        AddEntry(buffer_, sequence_, kNameEntry, static_cast<std::uint32_t>(n),
                 reinterpret_cast<const std::uint8_t*>(names[n].data()), names[n].size());
    }
    for (const RedoPiece& piece : pieces)
        AddEntry(buffer_, sequence_, kRedoEntry + piece.file, piece.position, piece.bytes,
                 piece.length);
    AddEntry(buffer_, sequence_, kCommitEntry, 0, nullptr, 0);
    if (!Grown(at + buffer_.size())) return kShortWrite;
    if (synced && !viewWrites_ && unsyncedFrom_ == UINT64_MAX && durableEnd_ == at) {
        if (file_.WriteAtSynced(at, buffer_.data(), buffer_.size()) != platform::FileStatus::Ok)
            return kShortWrite;
        end_ = durableEnd_ = at + buffer_.size();
        unsynced_ = false;
        commitBuffered_ = true;
        commitAt_ = at;
        return kOk;
    }
    if (!Put(at, buffer_.data(), buffer_.size())) return kShortWrite;
    end_ = at + buffer_.size();
    unsynced_ = true;
    commitBuffered_ = true;
    commitAt_ = at;
    return synced ? Sync() : kOk;
}

std::span<const std::uint8_t> UndoLog::LastCommit(std::uint64_t* at) const {
    if (!commitBuffered_) return {};
    *at = commitAt_;
    return buffer_;
}

int UndoLog::WritePending() {
    deferring_ = false;
    if (pending_.empty()) return kOk;
    const bool written = Put(pendingAt_, pending_.data(), pending_.size());
    pending_.clear();
    return written ? kOk : kShortWrite;
}

int UndoLog::MarkDone(bool othersLook) {
    if (WritePending() != kOk) return kShortWrite;
    // A redo run of files opened alone keeps `done` in memory: its mend
    // reads the log from its start. A shared one's moves with one store
    // into the header's view where it has one (its state says kept already).
    if (othersLook && DoneStoredInView()) {
        unsyncedFrom_ = std::min<std::uint64_t>(unsyncedFrom_, kDoneAt);
        unsynced_ = true;
        doneUnwritten_ = false;
    } else if (othersLook || kind_ == 0 || state_ != UndoState::Kept) {
        std::uint8_t bytes[8];
        PutU32(bytes, static_cast<std::uint32_t>(UndoState::Kept));
        PutU32(bytes + 4, static_cast<std::uint32_t>(end_));
        if (!Put(kStateAt, bytes, sizeof bytes, kind_ != kDurableRun)) return kShortWrite;
        unsynced_ = true;
        doneUnwritten_ = false;
    } else {
        doneUnwritten_ = true;
    }
    started_ = false;
    state_ = UndoState::Kept;
    done_ = keptEnd_ = end_;
    ++keptChanges_;
    return kOk;
}

bool UndoLog::DoneStoredInView() {
    if (kind_ != kDeferredRun || state_ != UndoState::Kept || !headView_ ||
        !headView_->Writable() || end_ > UINT32_MAX)
        return false;
    std::uint8_t state[4];
    if (!headView_->CopyOut(kStateAt, state, sizeof state) ||
        GetU32(state) != static_cast<std::uint32_t>(UndoState::Kept))
        return false;
    std::uint8_t bytes[4];
    PutU32(bytes, static_cast<std::uint32_t>(end_));
    return headView_->StoreWord(kDoneAt, bytes, sizeof bytes);
}

bool UndoLog::WriteDone() {
    if (!doneUnwritten_ || !file_.IsOpen()) return true;
    std::uint8_t bytes[4];
    PutU32(bytes, static_cast<std::uint32_t>(done_));
    if (!Put(kDoneAt, bytes, sizeof bytes, false)) return false;
    doneUnwritten_ = false;
    unsynced_ = true;
    return true;
}

int UndoLog::MarkDoneAt(std::uint64_t end) {
    end_ = end;
    const int rc = MarkDone();
    // What this object knew of the run is not what the log now holds.
    keptKnown_ = false;
    return rc;
}

bool UndoLog::CheckpointDue() const {
    return keptChanges_ >= Settings().checkpointChanges || done_ >= Settings().checkpointLogBytes;
}

bool UndoLog::Covered(const std::string& key, std::uint64_t position, std::uint64_t length) const {
    const auto file = covered_.find(key);
    if (file == covered_.end()) return false;
    auto it = file->second.upper_bound(position);
    if (it == file->second.begin()) return false;
    --it;
    return it->second >= position + length;
}

void UndoLog::Cover(const std::string& key, std::uint64_t position, std::uint64_t length) {
    auto& stretches = covered_[key];
    std::uint64_t from = position;
    std::uint64_t to = position + length;
    auto it = stretches.upper_bound(from);
    if (it != stretches.begin() && std::prev(it)->second >= from) --it;
    while (it != stretches.end() && it->first <= to) {
        from = std::min(from, it->first);
        to = std::max(to, it->second);
        it = stretches.erase(it);
    }
    stretches.emplace(from, to);
}

std::uint64_t UndoLog::StartSize(const std::string& key) const {
    const auto it = startSizes_.find(key);
    return it == startSizes_.end() ? 0 : it->second;
}

bool UndoLog::BeyondStart(const std::string& key, std::uint64_t position) const {
    const auto it = startSizes_.find(key);
    return it != startSizes_.end() && position >= it->second;
}

bool UndoLog::PointsTo(const std::string& leadPath, std::uint32_t leadSequence) const {
    return pointed_ && state_ == UndoState::HeldElsewhere && sequence_ == pointedOwn_ &&
           pointedLeadSequence_ == leadSequence && pointedLead_ == leadPath;
}

int UndoLog::Start(bool durable) {
    return Append(0, 0, nullptr, 0, durable, UndoState::Held);
}

int UndoLog::Save(std::uint32_t file, std::uint32_t position, const std::uint8_t* before,
                  std::size_t length, bool durable) {
    return Append(file, position, before, length, durable, UndoState::Held);
}

int UndoLog::SaveRuns(std::uint32_t file, std::uint32_t position, const std::uint8_t* before,
                      std::span<const Run> runs) {
    if (runs.empty()) return kOk;
    return AppendRuns(file, position, before, runs, false, UndoState::Held);
}

int UndoLog::SaveName(std::uint32_t file, const std::string& path, bool durable) {
    return Append(kNameEntry, file, reinterpret_cast<const std::uint8_t*>(path.data()), path.size(),
                  durable, UndoState::Held);
}

int UndoLog::PointTo(const std::string& leadPath, std::uint32_t leadSequence, bool durable) {
    const int rc =
        Append(kLeadEntry, leadSequence, reinterpret_cast<const std::uint8_t*>(leadPath.data()),
               leadPath.size(), durable, UndoState::HeldElsewhere);
    if (rc == kOk) {
        pointed_ = true;
        pointedOwn_ = sequence_;
        pointedLead_ = leadPath;
        pointedLeadSequence_ = leadSequence;
    }
    return rc;
}

int UndoLog::WriteState(UndoState state, bool durable) {
    if (WritePending() != kOk || !WriteDone()) return kShortWrite;
    std::uint8_t bytes[4];
    PutU32(bytes, static_cast<std::uint32_t>(state));
    if (!Put(kStateAt, bytes, sizeof bytes) || !Synced(file_, durable)) {
        return kShortWrite;
    }
    unsynced_ = !durable;
    state_ = state;
    return kOk;
}

bool UndoLog::Viewed(std::uint64_t end) {
    if (view_ && end <= viewedSize_) return true;
    if (viewRefused_ || end > kLogViewSpan) return false;
    const std::int64_t size = file_.Size();
    if (size < 0) return false;
    if (static_cast<std::uint64_t>(size) < kLogViewSpan &&
        file_.Truncate(kLogViewSpan) != platform::FileStatus::Ok) {
        return false;
    }
    if (!view_) view_ = file_.MapHead(kLogViewSpan, kLogViewSpan, true);
    if (!view_ || !view_->Writable()) {
        view_.reset();
        viewRefused_ = true;  // a network file system: transfers
        return false;
    }
    viewedSize_ = kLogViewSpan;
    return true;
}

bool UndoLog::Grown(std::uint64_t end) {
    if (end <= grownSize_) return true;
    const std::int64_t size = file_.Size();
    if (size < 0) return false;
    grownSize_ = static_cast<std::uint64_t>(size);
    if (end <= grownSize_) return true;
    // Zeros end the entries as a let-go log's old ones do: no entry of a
    // run has sequence 0.
    static const std::uint8_t kZeros[64 << 10] = {};
    // A step at a time: a commit's sync then finds the file's size and
    // blocks as they were, and writes its bytes alone (growing the file at
    // each commit made each sync write the file system's journal too).
    const std::uint64_t step = std::max<std::uint64_t>(1, Settings().logGrowth);
    const std::uint64_t to = (end + step - 1) / step * step;
    while (grownSize_ < to) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - grownSize_, sizeof kZeros));
        if (file_.WriteAt(grownSize_, kZeros, piece) != platform::FileStatus::Ok) return false;
        grownSize_ += piece;
    }
    return true;
}

bool UndoLog::Put(std::uint64_t at, const void* bytes, std::size_t length, bool needed) {
    if (needed) unsyncedFrom_ = std::min(unsyncedFrom_, at);
    if (viewWrites_ && Viewed(at + length)) {
        const bool word = (length == 4 || length == 8) && at % length == 0;
        if (word ? view_->StoreWord(at, bytes, length) : view_->Store(at, bytes, length))
            return true;
        // Cut short by another program: the transfer below says what holds.
        viewedSize_ = 0;
    }
    return file_.WriteAt(at, bytes, length) == platform::FileStatus::Ok;
}

int UndoLog::Sync() {
    if (WritePending() != kOk || file_.Flush() != platform::FileStatus::Ok) return kShortWrite;
    unsynced_ = false;
    unsyncedFrom_ = UINT64_MAX;
    durableEnd_ = end_;
    for (const PendingCover& cover : pendingCovers_) Cover(cover.key, cover.position, cover.length);
    pendingCovers_.clear();
    return kOk;
}

void UndoLog::CoverAtSync(const std::string& key, std::uint64_t position, std::uint64_t length) {
    pendingCovers_.push_back({key, position, length});
}

int UndoLog::LetGo(bool durable) {
    const int rc = WriteState(UndoState::LetGo, durable);
    if (rc == kOk) {
        started_ = false;
        end_ = done_ = kLogHeaderSize;
        keptKnown_ = false;
        covered_.clear();
        pendingCovers_.clear();
        startSizes_.clear();
        keptChanges_ = 0;
        pointed_ = false;
    }
    return rc;
}

int UndoLog::Read(std::vector<std::uint8_t>* image, std::vector<UndoEntry>* entries,
                  std::vector<std::string>* names, std::string* leadPath,
                  std::uint32_t* leadSequence, std::uint64_t* end, std::uint64_t from) {
    if (WritePending() != kOk) return kShortRead;
    entries->clear();
    names->assign(1, std::string());
    leadPath->clear();
    *leadSequence = 0;
    if (end) *end = 0;
    const std::int64_t size = file_.Size();
    if (size < 0) return kShortRead;
    std::uint64_t length = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), kMostLogBytes);
    // The file is read as far as its entries go: it grows a megabyte at a
    // time, and a let-go log's file keeps its old entries. Its room is
    // taken once, as long as the file (pages not read into stay untouched):
    // a kept run's log grows to its bound, and buffers doubled up to that
    // size, each given back, would teach the allocator to keep as much.
    // The entries before `from` (a kept run's done changes, read at each
    // checkpoint for the names of its files) pass through a window of a few
    // pieces: `image` holds the log from `base` on.
    image->clear();
    image->reserve(static_cast<std::size_t>(from == 0 ? length : 2 * kReadPiece));
    std::uint64_t base = 0;
    bool failed = false;
    auto hold = [&](std::uint64_t upto) {
        if (upto <= base + image->size()) return true;
        if (upto > length || failed) return false;
        const std::size_t have = image->size();
        const std::uint64_t want = std::min<std::uint64_t>(
            length - base,
            std::max<std::uint64_t>({upto - base, 2 * std::uint64_t{have}, kReadPiece}));
        image->resize(static_cast<std::size_t>(want));
        std::size_t done = 0;
        failed = file_.ReadAt(base + have, image->data() + have, image->size() - have, &done) ==
                 platform::FileStatus::Failed;
        image->resize(have + done);
        if (image->size() < want) length = base + image->size();  // cut short meanwhile
        return !failed && upto <= base + image->size();
    };
    if (!hold(kLogHeaderOneSize)) return kShortRead;
    const std::uint8_t* log = image->data();
    const std::size_t first =
        std::memcmp(log, kMagicOne, sizeof kMagicOne) == 0 ? kLogHeaderOneSize : kLogHeaderSize;
    const std::uint32_t sequence = GetU32(log + kSequenceAt);
    // A name entry says which file its number means from there on (a kept
    // log holds several changes, whose sets may number their files apart).
    std::vector<std::uint32_t> named(1, 0);
    constexpr std::uint32_t kUnnamed = 0xFFFFFFFFu;
    std::size_t at = first;
    while (true) {
        if (at < from && at - base >= kReadPiece) {
            image->erase(image->begin(), image->begin() + static_cast<std::ptrdiff_t>(at - base));
            base = at;
        }
        if (!hold(at + kEntryHeadSize)) break;
        const std::size_t count = GetU32(image->data() + (at - base) + 4);
        if (GetU32(image->data() + (at - base)) != sequence || !hold(at + kEntryHeadSize + count))
            break;
        const std::uint8_t* entry = image->data() + (at - base);
        const std::uint8_t* bytes = entry + kEntryHeadSize;
        if (!EntryWhole(entry, bytes, count)) break;
        const std::uint32_t file = GetU32(entry + 12);
        const std::uint32_t position = GetU32(entry + 8);
        if (file == kNameEntry) {
            if (position > kMostFileNumbers || position == 0) break;
            const std::string path(reinterpret_cast<const char*>(bytes), count);
            auto found = std::find(names->begin() + 1, names->end(), path);
            if (found == names->end()) {
                names->push_back(path);
                found = names->end() - 1;
            }
            if (named.size() <= position) named.resize(position + 1, kUnnamed);
            named[position] = static_cast<std::uint32_t>(found - names->begin());
        } else if (file == kLeadEntry) {
            leadPath->assign(reinterpret_cast<const char*>(bytes), count);
            *leadSequence = position;
        } else if (file == kCommitEntry) {
            if (at >= from)
                entries->push_back({0, 0, at - base + kEntryHeadSize, 0, at, EntryKind::Commit});
        } else {
            // A number no name entry gave: a file of the change the kill
            // cut short before its name (its writes had not begun).
            const bool redo = file >= kRedoEntry;
            const std::uint32_t number = redo ? file - kRedoEntry : file;
            const std::uint32_t index = number < named.size() ? named[number] : kUnnamed;
            if (index != kUnnamed && at >= from)
                entries->push_back({index, position, at - base + kEntryHeadSize, count, at,
                                    redo ? EntryKind::Redo : EntryKind::Undo});
        }
        at += kEntryHeadSize + count;
    }
    if (failed) return kShortRead;
    if (end) *end = at;
    return kOk;
}

void CommitFollower::Forget() {
    following_ = false;
    sequence_ = 0;
    at_ = 0;
    names_.clear();
    named_.clear();
    image_ = decltype(image_)();
}

bool CommitFollower::ReadWholeEntries(platform::File& log, std::uint64_t to) {
    image_.clear();
    std::uint64_t at = at_;
    std::uint8_t head[kEntryHeadSize];
    std::size_t done = 0;
    while (to - at >= kEntryHeadSize) {
        if (log.ReadAt(at, head, sizeof head, &done) == platform::FileStatus::Failed) return false;
        bytesRead_ += done;
        const std::uint64_t count = GetU32(head + 4);
        if (done < sizeof head || GetU32(head) != sequence_ || count > to - at - sizeof head) break;
        const std::size_t from = image_.size();
        image_.resize(from + sizeof head + static_cast<std::size_t>(count));
        std::memcpy(image_.data() + from, head, sizeof head);
        if (log.ReadAt(at + sizeof head, image_.data() + from + sizeof head,
                       static_cast<std::size_t>(count), &done) == platform::FileStatus::Failed)
            return false;
        bytesRead_ += done;
        if (done < count || !EntryWhole(image_.data() + from, image_.data() + from + sizeof head,
                                        static_cast<std::size_t>(count))) {
            image_.resize(from);
            break;
        }
        at += sizeof head + count;
    }
    return true;
}

CommitFollower::Outcome CommitFollower::ReadLogRun(platform::File& log, std::uint32_t* sequence) {
    std::uint8_t head[kLogHeaderSize];
    std::size_t done = 0;
    if (log.ReadAt(0, head, sizeof head, &done) == platform::FileStatus::Failed)
        return Outcome::Failed;
    if (done < sizeof head || std::memcmp(head, kMagic, sizeof kMagic) != 0)
        return Outcome::RunMoved;
    *sequence = logSequence_ = GetU32(head + kSequenceAt);
    return Outcome::Followed;
}

CommitFollower::Outcome CommitFollower::Follow(platform::File& log, std::uint64_t to,
                                               const Apply& apply, std::uint64_t keepFrom,
                                               std::uint32_t logRun) {
    std::uint32_t sequence = logRun;
    if (logRun != 0) {
        logSequence_ = logRun;
    } else if (const Outcome found = ReadLogRun(log, &sequence); found != Outcome::Followed) {
        return found;
    }
    if (!following_) {
        Forget();
        following_ = true;
        sequence_ = sequence;
        at_ = kLogHeaderSize;
        names_.assign(1, std::string());
        named_.assign(1, 0);
    }
    const bool whole = to == kWholeCommits;
    if (sequence != sequence_ || (!whole && (to < at_ || to > kMostLogBytes)))
        return Outcome::RunMoved;
    if (to == at_) return Outcome::Followed;
    std::size_t done = 0;
    if (whole) {
        // Mostly nothing follows the commits said done: one entry's head
        // tells, before the rest of the log is read.
        std::uint8_t head[kEntryHeadSize];
        if (log.ReadAt(at_, head, sizeof head, &done) == platform::FileStatus::Failed)
            return Outcome::Failed;
        bytesRead_ += done;
        if (done < sizeof head || GetU32(head) != sequence_) return Outcome::Followed;
        const std::int64_t size = log.Size();
        if (size < 0) return Outcome::Failed;
        to = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), kMostLogBytes);
        if (to <= at_) return Outcome::Followed;
        // The bytes past the commits are often an earlier run's, whose
        // words may match the sequence by chance: each entry is checked
        // whole before the log is read on.
        if (!ReadWholeEntries(log, to)) return Outcome::Failed;
        std::size_t lastCommit = 0;
        if (const Outcome found = CheckImage(log, true, false, &lastCommit);
            found != Outcome::Followed)
            return found;
        // The names as far as the last commit: those of a change after it
        // are read again with it.
        Take(std::span<const std::uint8_t>(image_.data(), lastCommit), &apply, keepFrom);
        at_ += lastCommit;
    } else {
        // The commits said done are read a piece at a time, each piece as
        // far as its last whole commit, checked whole before it is handed
        // over: as a look up to that commit's end would be, the next piece
        // goes on from there. The read buffer then stays within the bound
        // it is kept to: a catch-up over a long stretch (a process that
        // did not look while others made many changes) makes no new pages
        // to fill. A commit longer than a piece is read whole.
        std::size_t piece = kFollowImageKept;
        while (at_ < to) {
            const std::uint64_t left = to - at_;
            image_.clear();
            image_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, piece)));
            if (log.ReadAt(at_, image_.data(), image_.size(), &done) ==
                platform::FileStatus::Failed)
                return Outcome::Failed;
            bytesRead_ += done;
            if (done < image_.size()) return Outcome::RunMoved;
            const bool cut = image_.size() < left;
            std::size_t lastCommit = 0;
            if (const Outcome found = CheckImage(log, false, cut, &lastCommit);
                found != Outcome::Followed)
                return found;
            if (lastCommit == 0) {
                piece *= 2;  // the piece ends inside its first commit
                continue;
            }
            Take(std::span<const std::uint8_t>(image_.data(), lastCommit), &apply, keepFrom);
            at_ += lastCommit;
        }
    }
    // A long look's image (a run's commits read at once) is not kept
    // between looks: most read one commit or none.
    if (image_.capacity() > kFollowImageKept) image_ = decltype(image_)();
    return Outcome::Followed;
}

CommitFollower::Outcome CommitFollower::CheckImage(platform::File& log, bool whole, bool cut,
                                                   std::size_t* lastCommit) {
    // Read while another process let the log go and began it anew: what was
    // read may belong to either run.
    std::uint32_t sequence = 0;
    if (const Outcome found = ReadLogRun(log, &sequence); found != Outcome::Followed) return found;
    if (sequence != sequence_) return Outcome::RunMoved;
    // Every entry up to `to` whole and of the run, ending with a commit:
    // nothing is handed over before the whole stretch is known to be so.
    // An entry of no commit's bytes (a saved stretch, a file number no name
    // gave) is passed over, as a log's whole reading passes it over. A
    // stretch `cut` short of `to` ends where the next read goes on: an
    // entry that reaches past it is read again there.
    std::size_t at = 0;
    *lastCommit = 0;
    while (at < image_.size()) {
        const std::uint8_t* entry = image_.data() + at;
        const std::size_t count = image_.size() - at < kEntryHeadSize ? 0 : GetU32(entry + 4);
        if (cut &&
            (image_.size() - at < kEntryHeadSize || count > image_.size() - at - kEntryHeadSize))
            break;
        if (image_.size() - at < kEntryHeadSize || GetU32(entry) != sequence_ ||
            count > image_.size() - at - kEntryHeadSize ||
            !EntryWhole(entry, entry + kEntryHeadSize, count)) {
            if (whole) break;
            return Outcome::RunMoved;
        }
        const std::uint32_t file = GetU32(entry + 12);
        const std::uint32_t position = GetU32(entry + 8);
        if (file == kNameEntry && (position > kMostFileNumbers || position == 0)) {
            if (whole) break;
            return Outcome::RunMoved;
        }
        if (file == kCommitEntry) *lastCommit = at + kEntryHeadSize;
        at += kEntryHeadSize + count;
    }
    if (!whole && !cut && *lastCommit != image_.size()) return Outcome::RunMoved;
    return Outcome::Followed;
}

bool CommitFollower::Pass(std::uint64_t at, std::span<const std::uint8_t> entries) {
    if (!following_ || at != at_ || entries.empty() || entries.size() > kMostLogBytes - at_)
        return false;
    std::size_t lastCommit = 0;
    for (std::size_t n = 0; n < entries.size();) {
        const std::uint8_t* entry = entries.data() + n;
        if (entries.size() - n < kEntryHeadSize || GetU32(entry) != sequence_ ||
            GetU32(entry + 4) > entries.size() - n - kEntryHeadSize)
            return false;
        const std::uint32_t file = GetU32(entry + 12);
        const std::uint32_t position = GetU32(entry + 8);
        if (file == kNameEntry && (position > kMostFileNumbers || position == 0)) return false;
        n += kEntryHeadSize + GetU32(entry + 4);
        if (file == kCommitEntry) lastCommit = n;
    }
    if (lastCommit != entries.size()) return false;
    Take(entries, nullptr, 0);
    at_ += lastCommit;
    return true;
}

void CommitFollower::Take(std::span<const std::uint8_t> entries, const Apply* apply,
                          std::uint64_t keepFrom) {
    constexpr std::uint32_t kUnnamed = 0xFFFFFFFFu;
    std::vector<std::uint32_t>& named = named_;
    std::vector<std::string>& names = names_;
    for (std::size_t at = 0; at < entries.size();) {
        const std::uint8_t* entry = entries.data() + at;
        const std::size_t count = GetU32(entry + 4);
        const std::uint32_t file = GetU32(entry + 12);
        const std::uint32_t position = GetU32(entry + 8);
        if (file == kNameEntry) {
            const std::string path(reinterpret_cast<const char*>(entry + kEntryHeadSize), count);
            auto found = std::find(names.begin() + 1, names.end(), path);
            if (found == names.end()) {
                names.push_back(path);
                found = names.end() - 1;
            }
            if (named.size() <= position) named.resize(position + 1, kUnnamed);
            named[position] = static_cast<std::uint32_t>(found - names.begin());
        } else if (apply && file >= kRedoEntry && file != kLeadEntry && file != kCommitEntry &&
                   file - kRedoEntry < named.size() && named[file - kRedoEntry] != kUnnamed &&
                   at_ + at >= keepFrom) {
            (*apply)(names[named[file - kRedoEntry]], position, entry + kEntryHeadSize, count);
        }
        at += kEntryHeadSize + count;
    }
}

// ---- shared redo runs ---------------------------------------------------------

namespace {

constexpr std::uint64_t kGenerationShift = 32;

std::uint32_t CommitsEnd(std::uint64_t words) {
    return static_cast<std::uint32_t>(words);
}

std::uint32_t Generation(std::uint64_t words) {
    return static_cast<std::uint32_t>(words >> kGenerationShift);
}

std::uint64_t CommitWords(std::uint32_t generation, std::uint64_t end) {
    return (std::uint64_t{generation} << kGenerationShift) | static_cast<std::uint32_t>(end);
}

// Whether the host is a shared data file whose kill-safe changes commit by
// redo: known at its first look (the head view holds the commit word).
bool SharedRedoLead(FileControlBlock& host) {
    // A file being opened: its header (and kind) is not known yet.
    if (!Settings().sharedRedo || !host.IsShared() || !host.IsOpen() || host.IsIndex() ||
        !host.IsHost())
        return false;
    std::uint64_t words = 0;
    host.sharedRedo = ReadCommitWord(host, &words);
    return host.sharedRedo;
}

// What this process keeps of the run of `lead` forgotten: the run was
// checkpointed (its bytes are in the files), or is read again from its
// start. The files' cached bytes and node buffers go with it.
void ForgetSharedRun(EngineInstance& inst, FileControlBlock& lead) {
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (!fcb || !fcb->IsHost() || (fcb != &lead && fcb->DeferredLead() != &lead)) continue;
        if (!fcb->HasDeferredBytes() && fcb != &lead) continue;
        ForgetKept(*fcb);
        fcb->Deferred().lead = nullptr;
        fcb->windows.Clear();
        if (inst.nodePool) inst.nodePool->ForgetFile(*fcb);
    }
    DeferredState& state = lead.Deferred();
    state.run = false;
    state.caughtUpTo = 0;
    state.follower.Forget();
    state.readAgainAtOpen = false;
    state.keptIn.clear();
}

// The open host this process holds of the file `path` (a log's name entry,
// as the process that wrote it named the file: the same file may be open
// here by another path, relative or through a link).
FileControlBlock* OpenHostOf(EngineInstance& inst, const std::string& path) {
    auto open = [](const FileControlBlock* fcb) {
        return fcb && fcb->IsHost() && fcb->handle && fcb->handle->IsOpen();
    };
    for (auto& slot : inst.slots) {
        if (open(slot.get()) &&
            (slot->name == path || (slot->IsShared() && AbsoluteName(*slot) == path)))
            return slot.get();
    }
    // By the files' identities: the path's read once, each open's once in
    // its life.
    platform::FileIdentity named;
    if (!platform::IdentifyFile(path, &named)) return nullptr;
    for (auto& slot : inst.slots) {
        if (!open(slot.get())) continue;
        DeferredState& state = slot->Deferred();
        if (!state.identityKnown) state.identityKnown = slot->handle->Identity(&state.identity);
        if (state.identityKnown && state.identity == named) return slot.get();
    }
    return nullptr;
}

// Whether `lead` is a data file opened for its commit word alone (an
// instance's `wordLeads`): it is read through, never locked nor written.
bool WordLead(const FileControlBlock& lead) {
    return lead.IsReadOnly() && !lead.IsOpen();
}

// The data file `path` opened for the commit word and log of its shared
// redo runs alone (read-only, its header's first block for the word), or
// null when it cannot be, or is no data file with a head view.
FileControlBlock* OpenWordLead(EngineInstance& inst, const std::string& path) {
    for (auto& lead : inst.wordLeads)
        if (lead->name == path) return lead.get();
    auto lead = std::make_unique<FileControlBlock>();
    lead->name = path;
    lead->mode = kModeReadOnly;
    lead->handle = std::make_unique<platform::File>();
    if (lead->handle->Open(path, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok)
        return nullptr;
    std::uint8_t bytes[kHeaderSize];
    std::size_t done = 0;
    if (lead->handle->ReadAt(0, bytes, sizeof bytes, &done) != platform::FileStatus::Ok ||
        done != sizeof bytes)
        return nullptr;
    lead->header = FileHeader::Decode(bytes);
    lead->header.memberCount = 0;
    std::uint64_t words = 0;
    if (lead->header.IsIndex() || !ReadCommitWord(*lead, &words)) return nullptr;
    lead->sharedRedo = true;
    inst.wordLeads.push_back(std::move(lead));
    return inst.wordLeads.back().get();
}

// The lead of the shared redo runs that hold bytes of the shared file
// `file` (an index's nodes, or a set's other data file's records), as the
// file's own log names it (a set's pointer to its first file's log, which
// stays until that run's checkpoint): the open host of that data file here,
// else the file opened for its word alone. Once found it stays the file's
// while the file is open: the pointer goes at the run's checkpoint, which
// the word's generation tells. Null when the log names none and none was
// found before.
FileControlBlock* LeadNamedByLog(EngineInstance& inst, FileControlBlock& file) {
    if (!Settings().sharedRedo || !file.IsHost() || !file.IsOpen() || !file.IsShared())
        return nullptr;
    DeferredState& state = file.Deferred();
    if (!state.pointer) state.pointer = std::make_unique<UndoLog>();
    UndoLog& own = *state.pointer;
    if ((own.IsOpen() || own.OpenToRead(UndoLogPath(file.name)) == platform::FileStatus::Ok) &&
        own.State() == UndoState::HeldElsewhere &&
        (state.namedLead.empty() || own.Sequence() != state.namedSequence)) {
        std::vector<std::uint8_t> image;
        std::vector<UndoEntry> entries;
        std::vector<std::string> names;
        std::string path;
        std::uint32_t sequence = 0;
        if (own.Read(&image, &entries, &names, &path, &sequence) == kOk && !path.empty()) {
            state.namedHostKnown = state.namedHostKnown && path == state.namedLead;
            state.namedLead = path;
            state.namedSequence = own.Sequence();
        }
    }
    if (state.namedLead.empty()) return nullptr;
    if (!state.namedHostKnown) {
        state.namedHost = OpenHostOf(inst, state.namedLead);
        state.namedHostKnown = true;
    }
    if (FileControlBlock* open = state.namedHost) {
        return open != &file && open->IsShared() && !open->IsIndex() &&
                       (open->sharedRedo || SharedRedoLead(*open))
                   ? open
                   : nullptr;
    }
    if (!state.wordLead) state.wordLead = OpenWordLead(inst, state.namedLead);
    return state.wordLead;
}

// Keeps the commits of `lead`'s run from where this open stopped up to
// `end` (the published end; with `adopt`, every whole commit the log holds,
// whose end `*end` then answers). 0 or kShortRead.
int KeepCommits(EngineInstance& inst, FileControlBlock& lead, std::uint64_t* end, bool adopt) {
    DeferredState& state = lead.Deferred();
    // Commits said done short of those kept under the same generation: the
    // run kept was let go unframed (an open's checkpoint) and a newer one
    // begun, whose commits are read from its start.
    if (!adopt && *end < state.caughtUpTo) ForgetSharedRun(inst, lead);
    if (!adopt && *end <= state.caughtUpTo) return kOk;
    UndoLog& log = lead.Undo();
    // An open that changes nothing (read-only, or for the word alone) reads
    // the log read-only: its user may not write the files.
    const platform::FileStatus opened = log.IsOpen() ? platform::FileStatus::Ok
                                        : lead.IsReadOnly()
                                            ? log.OpenToRead(UndoLogPath(lead.name))
                                            : log.Open(UndoLogPath(lead.name), false);
    if (opened != platform::FileStatus::Ok) return adopt ? kOk : kShortRead;
    // The log is read on from where the last look stopped, never again from
    // its start: the run's names kept from the commits read before.
    CommitFollower& follower = state.follower;
    if (follower.At() > state.caughtUpTo) follower.Forget();
    std::uint64_t keepFrom = state.caughtUpTo;
    std::vector<FileControlBlock*> touched;
    std::vector<std::pair<std::string, FileControlBlock*>> hosts;
    const CommitFollower::Apply keep = [&](const std::string& path, std::uint32_t position,
                                           const std::uint8_t* bytes, std::size_t length) {
        // A data file opened for its word alone keeps nothing of its own.
        if (path.empty() && WordLead(lead)) return;
        FileControlBlock* host = &lead;
        if (!path.empty()) {
            auto named = std::find_if(hosts.begin(), hosts.end(),
                                      [&](const auto& h) { return h.first == path; });
            if (named == hosts.end())
                named = hosts.emplace(hosts.end(), path, OpenHostOf(inst, path));
            host = named->second;
        }
        if (!host) {
            // A file this process has not open: read at its open.
            state.readAgainAtOpen = true;
            return;
        }
        KeepCommitted(*host, position, bytes, length);
        host->Deferred().lead = &lead;
        if (host != &lead &&
            std::find(state.keptIn.begin(), state.keptIn.end(), host) == state.keptIn.end())
            state.keptIn.push_back(host);
        if (std::find(touched.begin(), touched.end(), host) == touched.end())
            touched.push_back(host);
    };
    // Only whole commits: the entries after the last commit entry are a
    // change under way or a killed writer's torn tail. A look that fails
    // keeps nothing of its stretch; one whose run moved starts anew next.
    std::uint64_t to = adopt ? keepFrom : *end;
    // An adoption holds the change lock and has just read the log's header.
    const std::uint32_t logRun = adopt ? log.Sequence() : 0;
    bool followed = to == 0 || follower.Follow(log.File(), to, keep, keepFrom, logRun) ==
                                   CommitFollower::Outcome::Followed;
    if (!followed && follower.Following() && follower.LogRun() != follower.Run()) {
        // The run kept was let go with no new generation (its bytes are in
        // place: a log is let go only after they are) and the log holds a
        // newer one, under the same word: what this open kept goes, and
        // the newer run is read from its start.
        ForgetSharedRun(inst, lead);
        touched.clear();
        keepFrom = 0;
        to = adopt ? 0 : *end;
        followed = to == 0 || follower.Follow(log.File(), to, keep, keepFrom, logRun) ==
                                  CommitFollower::Outcome::Followed;
    }
    if (followed && follower.At() > state.caughtUpTo)
        state.caughtUpTo = static_cast<std::uint32_t>(follower.At());
    if (followed && adopt)
        followed = follower.Follow(log.File(), CommitFollower::kWholeCommits, keep, keepFrom,
                                   logRun) == CommitFollower::Outcome::Followed;
    if (!followed) follower.Forget();
    const std::uint64_t last = std::max<std::uint64_t>(follower.At(), state.caughtUpTo);
    for (FileControlBlock* host : touched) {
        host->windows.Clear();
        if (host->IsIndex() && inst.nodePool) inst.nodePool->ForgetFile(*host);
    }
    state.caughtUpTo = static_cast<std::uint32_t>(last);
    if (!followed) return kShortRead;  // the log does not hold them (yet)
    *end = last;
    return kOk;
}

// Whether the log of the shared redo lead `lead` holds no run: let go, or
// none at all.
bool LogHoldsNoRun(FileControlBlock& lead) {
    UndoLog& log = lead.Undo();
    const platform::FileStatus opened =
        log.IsOpen() ? platform::FileStatus::Ok : log.Open(UndoLogPath(lead.name), false);
    if (opened == platform::FileStatus::NotFound) return true;
    return opened == platform::FileStatus::Ok && log.State() == UndoState::LetGo;
}

// Catches up with the run of the shared redo lead `lead`: 0 or kShortRead.
int CatchUpLead(EngineInstance& inst, FileControlBlock& lead, std::uint64_t* seen) {
    // A checkpoint may let the log go between the look at the word and the
    // read of the log: the word is read again and the look made again.
    for (int tries = 0; tries < 8; ++tries) {
        std::uint64_t words = 0;
        if (!ReadCommitWord(lead, &words)) return kOk;
        if (seen) *seen = words;
        DeferredState& state = lead.Deferred();
        const std::uint32_t generation = Generation(words) & ~1u;
        if (generation != state.generation) {
            ForgetSharedRun(inst, lead);
            state.generation = generation;
        }
        std::uint64_t end = CommitsEnd(words);
        const int rc = KeepCommits(inst, lead, &end, false);
        if (rc == kOk) return kOk;
        std::uint64_t again = 0;
        if (!ReadCommitWord(lead, &again)) return rc;
        if (again != words) continue;
        // An unmoved word that names commits a log holding no run lacks: a
        // log is let go only once the files hold its run, and commits that
        // a power cut took from the log (the word reached the disk, they did
        // not) are nowhere. The files are read, as they are, until the next
        // change or open settles the word (a reader may not store it).
        if (!LogHoldsNoRun(lead)) return rc;
        ForgetSharedRun(inst, lead);
        return kOk;
    }
    return kShortRead;
}

// The lead whose commit word a read of `host` looks at.
FileControlBlock* SharedRedoLeadOf(EngineInstance& inst, FileControlBlock& host) {
    if (host.IsOpen() && !host.IsIndex())
        return host.sharedRedo || SharedRedoLead(host) ? &host : nullptr;
    if (host.DeferredLead() && host.DeferredLead()->sharedRedo) return host.DeferredLead();
    if (FileControlBlock* named = LeadNamedByLog(inst, host)) return named;
    // An index none of whose nodes a commit kept yet: the first data file
    // open here whose run may write them.
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (fcb && fcb->IsHost() && (fcb->sharedRedo || SharedRedoLead(*fcb))) return fcb;
    }
    return nullptr;
}

// Under the change lock of the shared redo lead `lead`: a word that names
// commits, or a checkpoint under way, while the log holds no run was left
// by a power cut (the word reached the disk, the log's run did not) or by
// a checkpoint killed once it had let the log go. The files hold all that
// lasts of the run: the word begins the next generation, with no commits.
// False when it could not be stored.
bool SettleCommitWord(EngineInstance& inst, FileControlBlock& lead) {
    std::uint64_t words = 0;
    if (!ReadCommitWord(lead, &words)) return true;
    if (CommitsEnd(words) == 0 && Generation(words) % 2 == 0) return true;
    UndoLog& log = lead.Undo();
    const platform::FileStatus opened =
        log.IsOpen() ? platform::FileStatus::Ok : log.Open(UndoLogPath(lead.name), false);
    if (opened == platform::FileStatus::Ok && log.State() != UndoState::LetGo) return true;
    if (opened != platform::FileStatus::Ok && opened != platform::FileStatus::NotFound)
        return true;  // unread: the run may hold them
    const std::uint32_t next = (Generation(words) | 1u) + 1u;
    if (!StoreCommitWord(lead, CommitWords(next, 0))) return false;
    ForgetSharedRun(inst, lead);
    lead.Deferred().generation = next;
    return true;
}

// The change of the shared redo lead `lead` (this process holds its change
// lock): every whole commit of the run caught up with, those a killed
// writer left unpublished adopted (published now), so that the change
// appends after them. 0 or kShortRead.
int AdoptCommits(EngineInstance& inst, FileControlBlock& lead) {
    if (!SettleCommitWord(inst, lead)) return kShortWrite;
    int rc = CatchUpLead(inst, lead, nullptr);
    if (rc != kOk) return rc;
    std::uint64_t words = 0;
    if (!ReadCommitWord(lead, &words)) return kOk;
    if (lead.Undo().State() != UndoState::Kept || !lead.Undo().Deferred()) return kOk;
    std::uint64_t end = CommitsEnd(words);
    rc = KeepCommits(inst, lead, &end, true);
    if (rc != kOk) return rc;
    if (end > CommitsEnd(words)) {
        if (lead.Undo().Done() < end && lead.Undo().MarkDoneAt(end) != kOk) return kShortWrite;
        if (!StoreCommitWord(lead, CommitWords(Generation(words), end))) return kShortWrite;
    }
    return kOk;
}

// The commit of a change of the shared redo lead `lead` published (its log
// done up to it): the word moves to the log's end. 0 or kShortWrite.
int PublishCommit(FileControlBlock& lead) {
    if (!lead.sharedRedo || !lead.Undo().Deferred()) return kOk;
    std::uint64_t words = 0;
    if (!ReadCommitWord(lead, &words)) return kShortWrite;
    const std::uint64_t end = lead.Undo().End();
    DeferredState& state = lead.Deferred();
    if (state.caughtUpTo == CommitsEnd(words)) {
        state.caughtUpTo = static_cast<std::uint32_t>(end);
        // This open's own commit: its names taken from the bytes it wrote,
        // where the next change would read them back.
        std::uint64_t at = 0;
        const std::span<const std::uint8_t> commit = lead.Undo().LastCommit(&at);
        if (!commit.empty() && at + commit.size() == end) state.follower.Pass(at, commit);
    }
    return StoreCommitWord(lead, CommitWords(Generation(words), end)) ? kOk : kShortWrite;
}

// Frames a checkpoint's or a mend's in-place writes of a shared redo run:
// the generation odd before them (the word's end stays, frozen under the
// change lock, or says the commits done up to `publish` when it names
// fewer), and after the log is let go the next even generation with no
// commits. False when the word could not be stored.
bool FrameSharedRun(FileControlBlock& lead, bool begin, std::uint64_t publish) {
    std::uint64_t words = 0;
    if (!ReadCommitWord(lead, &words)) return true;
    const std::uint32_t generation = Generation(words);
    if (begin)
        return StoreCommitWord(lead, CommitWords(generation | 1u, std::max<std::uint64_t>(
                                                                      CommitsEnd(words), publish)));
    const std::uint32_t next = (generation | 1u) + 1u;
    if (!StoreCommitWord(lead, CommitWords(next, 0))) return false;
    // This open's kept bytes of the run are in the files now.
    lead.Deferred().generation = next;
    lead.Deferred().caughtUpTo = 0;
    lead.Deferred().follower.Forget();
    return true;
}

// The same framing through a view of the data file `file` of the mend's
// own; its beginning says the commits done up to `publish` when the word
// names fewer. Without a view (a network file system: the machine whose
// disk holds the file reads the word through its views of the same pages)
// the word is read and written as one aligned transfer. True when done, or
// when the file has no commit word to store (an index; a view that takes no
// stores).
bool FrameRunOfFile(platform::File& file, bool begin, std::uint64_t publish) {
    auto next = [&](std::uint64_t words) {
        const std::uint32_t generation = Generation(words);
        return begin ? CommitWords(generation | 1u,
                                   std::max<std::uint64_t>(CommitsEnd(words), publish))
                     : CommitWords((generation | 1u) + 1u, 0);
    };
    std::uint8_t bytes[8];
    auto encode = [&](std::uint64_t words) {
        PutU32(bytes, static_cast<std::uint32_t>(words));
        PutU32(bytes + 4, static_cast<std::uint32_t>(words >> kGenerationShift));
    };
    const std::unique_ptr<platform::MappedHead> view =
        file.MapHead(kHeadViewSize, kHeaderSize, true);
    if (view) {
        if (!view->Writable() || FileHeader::Decode(view->Bytes()).IsIndex()) return true;
        const auto* word =
            reinterpret_cast<const std::uint64_t*>(view->Bytes() + kCommitWordOffset);
        encode(next(__atomic_load_n(word, __ATOMIC_ACQUIRE)));
        return view->StoreWord(kCommitWordOffset, bytes, sizeof bytes);
    }
    if (HoldsIndex(file)) return true;
    std::size_t done = 0;
    if (file.ReadAt(kCommitWordOffset, bytes, sizeof bytes, &done) != platform::FileStatus::Ok ||
        done != sizeof bytes)
        return false;
    encode(next(GetU32(bytes) | std::uint64_t{GetU32(bytes + 4)} << kGenerationShift));
    return file.WriteAt(kCommitWordOffset, bytes, sizeof bytes) == platform::FileStatus::Ok;
}

// The open hosts found for the leads indexes' logs name are looked for
// again (a file was opened or closed).
void ForgetNamedHosts(EngineInstance& inst) {
    for (auto& slot : inst.slots) {
        if (slot && slot->deferredState) slot->deferredState->namedHostKnown = false;
    }
}

}  // namespace

int CatchUpSharedRedo(EngineInstance& inst, FileControlBlock& host, std::uint64_t* words) {
    if (!Settings().sharedRedo || !host.IsShared()) return kOk;
    if (host.IsOpen() && !host.IsIndex()) {
        if (!host.sharedRedo && !SharedRedoLead(host)) return kOk;
        DeferredState& state = host.Deferred();
        const std::uint32_t generation = state.generation;
        state.namedLooked = nullptr;
        int rc = CatchUpLead(inst, host, words);
        // A set's other file: the run of the set's first file holds its
        // newer bytes until that run's checkpoint, which this file's own
        // word does not tell.
        FileControlBlock* named = rc == kOk ? LeadNamedByLog(inst, host) : nullptr;
        if (!named) return rc;
        // A new run of its own forgot what this open kept of the file,
        // those of the named run among them: that run is read again.
        if (state.generation != generation && WordLead(*named)) ForgetSharedRun(inst, *named);
        rc = CatchUpLead(inst, *named, &state.namedWords);
        if (rc == kOk) state.namedLooked = named;
        return rc;
    }
    // An index, or a file being opened (the open mended its own run): the
    // data files open here whose runs may hold its bytes.
    const FileControlBlock* looked = SharedRedoLeadOf(inst, host);
    int rc = kOk;
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (rc == kOk && fcb && fcb->IsHost() && (fcb->sharedRedo || SharedRedoLead(*fcb)))
            rc = CatchUpLead(inst, *fcb, fcb == looked ? words : nullptr);
    }
    // The lead the index's own log names, when this process has it not open.
    FileControlBlock* named = LeadNamedByLog(inst, host);
    if (rc == kOk && named && WordLead(*named))
        rc = CatchUpLead(inst, *named, named == looked ? words : nullptr);
    return rc;
}

int SettleSharedRunAtOpen(EngineInstance& inst, FileControlBlock& host) {
    if (!Settings().sharedRedo || !host.IsShared() || host.IsReadOnly() || host.IsIndex() ||
        !host.handle || !host.handle->IsOpen())
        return kOk;
    if (!TryChangeLock(*host.handle)) return kOk;  // that change settles it
    ++host.locksHeld;
    const bool stored = SettleCommitWord(inst, host);
    FreeChangeLock(host);
    return stored ? kOk : kShortWrite;
}

void ReadSharedRunsAgain(EngineInstance& inst) {
    if (!Settings().sharedRedo) return;
    // Only a run whose commits read so far reached a file not open here
    // then: the others hold no bytes of the new file.
    auto again = [&](FileControlBlock& lead) {
        if (lead.deferredState && lead.deferredState->readAgainAtOpen) ForgetSharedRun(inst, lead);
    };
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (fcb && fcb->IsHost() && fcb->sharedRedo) again(*fcb);
    }
    for (auto& lead : inst.wordLeads) again(*lead);
    ForgetNamedHosts(inst);
}

void LeaveSharedRuns(EngineInstance& inst, const FileControlBlock& closed) {
    if (!Settings().sharedRedo) return;
    auto leave = [&](FileControlBlock& lead) {
        if (!lead.deferredState || &lead == &closed) return;
        std::vector<const FileControlBlock*>& kept = lead.deferredState->keptIn;
        if (std::erase(kept, &closed) > 0) lead.deferredState->readAgainAtOpen = true;
    };
    for (auto& slot : inst.slots) {
        if (slot && slot->IsHost()) leave(*slot);
    }
    for (auto& lead : inst.wordLeads) leave(*lead);
}

void CloseUnusedWordLeads(EngineInstance& inst) {
    ForgetNamedHosts(inst);
    std::erase_if(inst.wordLeads, [&](const std::unique_ptr<FileControlBlock>& lead) {
        for (auto& slot : inst.slots) {
            if (slot && slot->IsOpen() && slot->deferredState &&
                slot->deferredState->wordLead == lead.get())
                return false;
        }
        for (auto& slot : inst.slots) {
            if (slot && slot->DeferredLead() == lead.get()) slot->deferredState->lead = nullptr;
        }
        return true;
    });
}

bool SharedRedoMoved(EngineInstance& inst, FileControlBlock& host, std::uint64_t words) {
    FileControlBlock* lead = SharedRedoLeadOf(inst, host);
    std::uint64_t now = 0;
    if (!lead || !ReadCommitWord(*lead, &now)) return false;
    if (Generation(now) != Generation(words)) return true;
    // A data file's bytes the run its log points to holds: that run's
    // checkpoint writes them in place.
    FileControlBlock* named = lead == &host ? host.Deferred().namedLooked : nullptr;
    return named && ReadCommitWord(*named, &now) &&
           Generation(now) != Generation(host.Deferred().namedWords);
}

// ---- changes ------------------------------------------------------------------

bool DurableChange(const EngineInstance& inst, const FileControlBlock& host) {
    return InSet(inst, host) ? inst.changeSetDurable : host.durableChanges;
}

bool DeferredChange(const EngineInstance& inst, const FileControlBlock& host) {
    if (InSet(inst, host)) return inst.changeSetDeferred;
    return !host.durableChanges && host.wholeChanges && (!host.IsShared() || host.sharedRedo);
}

bool SharedRedoChangeUnderWay(const EngineInstance& inst) {
    if (!Settings().sharedRedo) return false;
    if (!inst.changeSet.empty()) return inst.changeSetDeferred && inst.changeSet[0]->sharedRedo;
    for (const auto& slot : inst.slots) {
        const FileControlBlock* fcb = slot.get();
        if (fcb && fcb->IsHost() && fcb->changeDepth > 0 && fcb->sharedRedo &&
            DeferredChange(inst, *fcb))
            return true;
    }
    return false;
}

namespace {

// Walks the stretches of [position, position + length) that a change saves
// and writes again: of a header, only its lead (the rest is each open's
// bookkeeping, which a change neither saves nor writes again); past the
// headers, all of it. `visit(from, to)` answers 0 or a failure, which ends
// the walk and is answered.
template <typename Visit>
int ForEachChangedStretch(const FileControlBlock& host, std::uint64_t position, std::size_t length,
                          Visit visit) {
    const std::uint64_t end = position + length;
    const std::uint64_t headers = RecordsFrom(host);
    for (std::uint64_t block = position / kHeaderSize; block * kHeaderSize < std::min(end, headers);
         ++block) {
        const std::uint64_t lead = block * kHeaderSize;
        const std::uint64_t from = std::max(position, lead);
        const std::uint64_t to = std::min(end, lead + kHeaderLeadSize);
        if (from < to) {
            const int rc = visit(from, to);
            if (rc != kOk) return rc;
        }
    }
    const std::uint64_t from = std::max(position, headers);
    return from < end ? visit(from, end) : kOk;
}

// Keeps what a durable change writes at [position, position + length) for
// its commit, stretch by stretch as a change saves them.
void KeepRedo(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
              std::size_t length, const std::uint8_t* after) {
    ForEachChangedStretch(host, position, length, [&](std::uint64_t from, std::uint64_t to) {
        const std::uint8_t* bytes = after + (from - position);
        auto& writes = inst.redoWrites;
        // A node or header written again at once for the next step.
        if (!writes.empty() && writes.back().host == &host && writes.back().position == from &&
            writes.back().bytes.size() == to - from) {
            std::memcpy(writes.back().bytes.data(), bytes, static_cast<std::size_t>(to - from));
            return kOk;
        }
        writes.push_back(
            {&host, from, std::vector<std::uint8_t>(bytes, bytes + (to - from)), host.knownSize});
        return kOk;
    });
}

// Redo pieces this short are committed whole: a stretch's entry head costs
// as much as this many bytes of it.
constexpr std::size_t kSmallestCompared = 4 * kEntryHeadSize;

// Appends to `pieces` the redo pieces of `writes[i]` (a write of file
// `file` of the change): of an index's nodes that were in the file before
// the write, only the stretches it altered of what they held before it (the
// file's bytes, which its held writes have not reached, under the change's
// earlier writes), and the rest whole. The altered stretches replayed in
// order after the changes before give the same bytes as the whole writes.
// Bytes no write altered are the same before and after the change, so a
// stretch left out is never one the files could lack.
void AddRedoPieces(const EngineInstance& inst, std::span<const EngineInstance::HeldWrite> writes,
                   std::size_t i, std::uint32_t file, std::vector<RedoPiece>& pieces) {
    const EngineInstance::HeldWrite& w = writes[i];
    FileControlBlock& host = *w.host;
    const std::size_t length = w.bytes.size();
    const std::size_t inside =
        w.position >= w.sizeBefore
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(length, w.sizeBefore - w.position));
    static thread_local std::vector<std::uint8_t> before;
    before.resize(inside);
    // Only of an index: its bytes are read from its whole-file view (or a
    // transfer), which its held writes have not reached; a data file's read
    // windows hold them.
    std::size_t done = 0;
    const bool compared = !inst.redoWritesLetGoEarly && inside >= kSmallestCompared &&
                          host.IsIndex() && w.position >= RecordsFrom(host) &&
                          ReadBytesToSave(host, w.position, before.data(), inside, &done) &&
                          done == inside;
    if (!compared) {
        pieces.push_back({file, static_cast<std::uint32_t>(w.position), w.bytes.data(), length});
        return;
    }
    // A deferred run's earlier changes are not in the file yet.
    OverlayDeferred(host, w.position, before.data(), inside);
    const std::uint64_t end = w.position + inside;
    for (std::size_t j = 0; j < i; ++j) {
        const EngineInstance::HeldWrite& e = writes[j];
        if (e.host != w.host) continue;
        const std::uint64_t from = std::max(w.position, e.position);
        const std::uint64_t to = std::min<std::uint64_t>(end, e.position + e.bytes.size());
        if (from < to)
            std::memcpy(before.data() + (from - w.position), e.bytes.data() + (from - e.position),
                        static_cast<std::size_t>(to - from));
    }
    const std::uint8_t* after = w.bytes.data();
    std::size_t tail = inside;  // where the new space after the compared bytes starts
    ForEachChangedRun(before.data(), after, inside, [&](std::size_t at, std::size_t stop) {
        // A stretch that reaches the end of what was compared goes on
        // with the new space after it.
        if (stop == inside) stop = tail = length;
        pieces.push_back(
            {file, static_cast<std::uint32_t>(w.position + at), after + at, stop - at});
    });
    if (tail < length)
        pieces.push_back(
            {file, static_cast<std::uint32_t>(w.position + tail), after + tail, length - tail});
}

// Commits the durable change of `lead` (a set's first file, or a file
// changed alone): what it wrote in each of its files goes to the lead's log
// in one write, synced once. Only then do its held writes go to the files.
// 0, or the failure (the change then never reaches the files whole).
int CommitRedo(EngineInstance& inst, FileControlBlock& lead) {
    auto ofLead = [&](const EngineInstance::HeldWrite& w) {
        return w.host == &lead || w.host->changeLead == &lead;
    };
    auto& writes = inst.redoWrites;
    if (std::none_of(writes.begin(), writes.end(), ofLead)) return kOk;
    // Writes let go before it that failed: the change is undone, never done.
    int rc = kOk;
    for (const auto& w : writes) {
        if (ofLead(w) && w.host->heldWritesFailed) rc = kShortWrite;
    }
    // A file that the change wrote only past its end is named here.
    for (const auto& w : writes) {
        if (rc == kOk && ofLead(w)) rc = PrepareLog(inst, *w.host);
    }
    // A deferred change's commit needs no sync: its writes wait in memory
    // for the checkpoint, which syncs the log before them.
    const bool deferred = lead.Undo().Deferred();
    static thread_local std::vector<RedoPiece> pieces;
    pieces.clear();
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const auto& w = writes[i];
        if (ofLead(w))
            AddRedoPieces(inst, writes, i, w.host == &lead ? 0 : w.host->changeIndex, pieces);
    }
    if (rc == kOk) {
        RunWriteFault();  // a kill before the commit: the change is undone
        rc = lead.Undo().Commit(pieces, !deferred);
    }
    if (deferred) {
        for (const auto& w : writes) {
            if (rc == kOk && ofLead(w)) w.host->Deferred().lead = &lead;
        }
        if (rc == kOk) {
            KeepDeferredWrites(inst, lead);
        } else {
            DropDeferredWrites(inst, lead);
            for (const auto& w : writes)
                if (ofLead(w)) w.host->heldWritesFailed = true;
        }
    }
    std::erase_if(writes, ofLead);
    if (writes.empty()) inst.redoWritesLetGoEarly = false;
    if (rc == kOk) RunWriteFault();  // a kill after it: the change is written again
    return rc;
}

// Whether the kept shared redo run of `lead`, as this open followed it,
// names a file this process has not open to write (whose bytes it did not
// keep, or may not write through its own handle).
bool RunNamesFileNotOpenToWrite(EngineInstance& inst, FileControlBlock& lead) {
    UndoLog& log = lead.Undo();
    if (!log.IsOpen() || log.LastState() != UndoState::Kept || !log.Deferred()) return false;
    const std::vector<std::string>& names = lead.Deferred().follower.Names();
    return std::any_of(names.begin() + std::min<std::size_t>(1, names.size()), names.end(),
                       [&](const std::string& name) {
                           const FileControlBlock* host =
                               name.empty() ? &lead : OpenHostOf(inst, name);
                           return !host || host->IsReadOnly();
                       });
}

// The checkpoint of the deferred run in `lead`'s log: the log synced (every
// commit of the run on the disk), the bytes kept for the run written to
// each of its files and the files synced, then the log let go, synced, and
// the other files' pointers to it. A kill anywhere in it leaves the log
// kept, whose mend writes every commit again. Outside a change of the run
// (a change under way: a later one checkpoints). 0 or the failure (the run
// and its kept bytes stay).
int CheckpointDeferred(EngineInstance& inst, FileControlBlock& lead) {
    // A file of the run closed for the open-file limit while this runs
    // keeps its bytes (they are the block's, not the handle's) for the
    // loop below: one checkpoint at a time.
    DeferredState& state = lead.Deferred();
    if (state.checkpointing) return kOk;
    if (lead.undoLog && lead.undoLog->Started()) return kOk;
    // A lead read for its word alone writes nothing: a writer of the run
    // checkpoints it, and this open only forgets it.
    if (WordLead(lead)) {
        ForgetSharedRun(inst, lead);
        return kOk;
    }
    // A shared run is checkpointed under its change lock, caught up with
    // every commit (the bytes this open writes are then the newest); when
    // another process holds the lock, that one's checkpoint or a later
    // open's writes the run, and this open only forgets it, as one that
    // may not write the files (read-only) always does.
    bool locked = false;
    if (lead.sharedRedo && !state.changeLockHeld) {
        if (lead.IsReadOnly() || !lead.handle || !lead.handle->IsOpen() ||
            !TryChangeLockToRead(lead)) {
            ForgetSharedRun(inst, lead);
            return kOk;
        }
        locked = true;
        const int rc = AdoptCommits(inst, lead);
        if (rc != kOk) {
            FreeChangeLock(lead);
            return rc;
        }
    }
    // A run that holds bytes of a file this open has not open (another
    // process's change of a set's other data file, or of an index, that this
    // one only caught up with) is written in place from its log, whole, as a
    // dead writer's is: an open keeps bytes only of the files it has open,
    // and the log let go with the rest of them not in place would lose them.
    // So is one of a file open here to read only, which its handle cannot
    // write.
    if (lead.sharedRedo && RunNamesFileNotOpenToWrite(inst, lead)) {
        // The mend syncs the log first, as below.
        state.checkpointing = true;
        state.run = false;  // the whole log's mend, not this open's kept bytes
        int rc = MendLog(inst, lead.Undo(), lead.name, *lead.handle, &lead, true);
        state.checkpointing = false;
        // A file of the run in another's change: that change's mend, or a
        // later checkpoint, writes the run; this open reads it again.
        if (rc == kMendBusy) {
            ForgetSharedRun(inst, lead);
            rc = kOk;
        }
        if (locked) FreeChangeLock(lead);
        return rc;
    }
    if (lead.sharedRedo && !FrameSharedRun(lead, true)) {
        if (locked) FreeChangeLock(lead);
        return kShortWrite;
    }
    state.checkpointing = true;
    std::vector<FileControlBlock*> hosts;
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (fcb && fcb->IsHost() && fcb->DeferredLead() == &lead) hosts.push_back(fcb);
    }
    auto logOpen = [&] {
        return lead.Undo().IsOpen() ||
               lead.Undo().Open(UndoLogPath(lead.name), false) == platform::FileStatus::Ok;
    };
    const bool kept = logOpen() && lead.Undo().LastState() == UndoState::Kept;
    const std::uint32_t sequence = lead.Undo().Sequence();
    int rc = kept ? lead.Undo().Sync() : kOk;
    // Each file written and synced: the commits that cover its bytes are
    // on the disk already.
    for (FileControlBlock* host : hosts) {
        if (rc == kOk) rc = EnsureFileHandle(inst, *host);
        if (rc == kOk) rc = WriteDeferred(inst, *host);
        if (rc == kOk) rc = EnsureFileHandle(inst, *host);
        if (rc == kOk && host->handle->Flush() != platform::FileStatus::Ok) {
            inst.systemError = host->handle->SystemError();
            rc = kShortWrite;
        }
    }
    if (rc == kOk && kept) {
        RunWriteFault();  // a kill before the letting go: the next open writes the run again
        rc = logOpen() ? lead.Undo().LetGo(true) : kCannotOpen;
    }
    for (FileControlBlock* host : hosts) {
        if (rc != kOk || host == &lead || !host->undoLog || !host->Undo().IsOpen()) continue;
        if (host->Undo().PointsTo(NameInLog(lead, lead), sequence)) rc = host->Undo().LetGo(true);
    }
    for (FileControlBlock* host : hosts)
        if (rc == kOk) host->deferredState->lead = nullptr;
    if (rc == kOk) state.run = false;
    // A failed checkpoint leaves the generation odd: the run stays in the
    // log, and the next change's mend writes it again (readers read on
    // beside it, caught up).
    if (rc == kOk && lead.sharedRedo && !FrameSharedRun(lead, false)) rc = kShortWrite;
    if (locked) FreeChangeLock(lead);
    state.checkpointing = false;
    return rc;
}

// Whether the kept run of the host's log calls for a checkpoint: its
// changes or log bytes, or, of a deferred run, the bytes kept in memory.
bool CheckpointDue(const EngineInstance& inst, const FileControlBlock& host) {
    if (host.undoLog && host.undoLog->CheckpointDue()) return true;
    if (!host.DeferredRun()) return false;
    std::uint64_t bytes = 0;
    for (const auto& slot : inst.slots) {
        const FileControlBlock* fcb = slot.get();
        if (fcb && fcb->DeferredLead() == &host) bytes += fcb->deferredState->size;
    }
    return bytes >= Settings().checkpointLogBytes;
}

// Takes the host's change lock and mends what a dead writer left, trying
// again while a mend needs a file another process holds. That process
// holds it for a few system calls (its own look for a dead writer's
// change, or that change's mend): the next tries come at once, as a lock
// byte's do, and the pauses only after them.
int TakeAndMend(EngineInstance& inst, FileControlBlock& host, bool create, bool look) {
    LockWait wait(kLockSpins + Settings().lockRetries + 1, kLockSpins + 1);
    int rc = kLockRefused;
    while (wait.Next()) {
        if (host.IsShared()) {
            rc = TakeChangeLock(inst, host);
            if (rc != kOk) break;
        }
        const platform::FileStatus opened = OpenLog(host, create);
        if (opened == platform::FileStatus::Ok) {
            MendMeasure measure;
            rc = MendHost(inst, host, look);
        } else if (opened != platform::FileStatus::NotFound || create) {
            inst.systemError = host.Undo().SystemError();
            rc = kCannotOpen;
        } else {
            rc = kOk;
        }
        if (rc == kOk) break;
        if (host.IsShared()) FreeChangeLock(host);
        if (rc != kMendBusy) break;
        rc = kLockRefused;
    }
    // Every pause came after a mend that needed a file another process held.
    g_mendBusyPauses += static_cast<std::uint64_t>(wait.Pauses());
    return rc;
}

// A change of the shared index `index` alone (no set takes it) whose nodes
// the shared redo run of a data file holds: that run reaches the files
// first, under the data file's change lock. The change reads and writes
// the nodes in place, and the run's newer images of them would hide its
// reads and, at its checkpoint, write over its writes. kMendBusy while
// another process holds that lock (its change may add to the run): the
// caller lets the index's lock go before it tries again, as the set that
// holds the data file's lock takes the index's after it.
int CheckpointRunUnderIndex(EngineInstance& inst, FileControlBlock& index) {
    if (!index.IsIndex() || inst.changeSetTaking || !inst.changeSet.empty()) return kOk;
    FileControlBlock* lead = index.DeferredLead();
    if (!lead || !lead->sharedRedo || lead == &index) return kOk;
    // A lead this process reads for its word alone: the index's own mend,
    // under that lead's change lock, wrote in place the run its log points
    // to (and no other run takes the index while this change holds its
    // lock); what this open kept of it goes.
    if (WordLead(*lead)) {
        ForgetSharedRun(inst, *lead);
        return kOk;
    }
    if (lead->Deferred().changeLockHeld) return CheckpointDeferred(inst, *lead);
    if (!TryChangeLockToRead(*lead)) return kMendBusy;
    int rc = AdoptCommits(inst, *lead);
    if (rc == kOk) rc = CheckpointDeferred(inst, *lead);
    FreeChangeLockToRead(*lead);
    return rc;
}

// Takes the shared host's change lock, its dead writer's change mended, and
// catches up with other processes' commits (the change reads and appends
// after them); tries again while a run a lone index change must write
// first is in another process's change.
int TakeCaughtUp(EngineInstance& inst, FileControlBlock& host) {
    LockWait wait(kLockSpins + Settings().lockRetries + 1, kLockSpins + 1);
    int rc = kLockRefused;
    while (wait.Next()) {
        rc = TakeAndMend(inst, host, true, false);
        if (rc != kOk || !Settings().sharedRedo) return rc;
        rc = !host.IsIndex() && (host.sharedRedo || SharedRedoLead(host))
                 ? AdoptCommits(inst, host)
                 : CatchUpSharedRedo(inst, host);
        if (rc == kOk) rc = CheckpointRunUnderIndex(inst, host);
        if (rc == kOk) return kOk;
        FreeChangeLock(host);
        if (rc != kMendBusy) return rc;
        rc = kLockRefused;
    }
    g_mendBusyPauses += static_cast<std::uint64_t>(wait.Pauses());
    return rc;
}

// Whether a change of the shared index `host` alone comes while a set of
// this process led by a shared redo data file is under way: the set's run
// may hold the index's nodes, newer than the file's, and a change of its
// own would read and write the nodes beside them (the run, under way,
// cannot be written in place first), and the run's checkpoint would write
// over it. So too a change of another shared data file alone whose bytes
// the set's run holds (an earlier set of both): a run of its own would
// hold the newer bytes, and whoever reads or writes both runs in place
// after it would lay the set's older ones over them.
bool JoinsSharedRedoSet(const EngineInstance& inst, const FileControlBlock& host) {
    return Settings().sharedRedo && host.IsShared() && host.changeDepth == 0 &&
           !inst.changeSet.empty() && !inst.changeSetTaking && inst.changeSetDeferred &&
           inst.changeSet[0]->sharedRedo && !InSet(inst, host) &&
           (host.IsIndex() || host.DeferredLead() == inst.changeSet[0]);
}

// Such a change joins the set, taken after its files as a set takes them:
// it commits with the set, and the set's end ends it. 0 or the failure of
// the change's start (the set goes on without it).
int JoinSharedRedoSet(EngineInstance& inst, FileControlBlock& host) {
    FileControlBlock& lead = *inst.changeSet[0];
    inst.changeSetTaking = &lead;
    const int rc = BeginChange(inst, host);
    inst.changeSetTaking = nullptr;
    if (rc != kOk) return rc;
    host.changeLead = &lead;
    host.changeIndex = static_cast<std::uint32_t>(inst.changeSet.size());
    host.changePointed = false;
    inst.changeSet.push_back(&host);
    ++host.changeDepth;  // the caller's; the set's end ends the one above
    return kOk;
}

}  // namespace

int BeginChange(EngineInstance& inst, FileControlBlock& fcb) {
    FileControlBlock& host = *fcb.Host();
    if (host.IsReadOnly()) return kOk;
    if (JoinsSharedRedoSet(inst, host)) return JoinSharedRedoSet(inst, host);
    if (host.changeDepth++ > 0) return kOk;
    host.heldWritesFailed = false;
    int rc = EnsureFileHandle(inst, host);
    // A file opened exclusively was mended at its open: nobody else writes it.
    if (rc == kOk && host.IsShared()) {
        rc = TakeCaughtUp(inst, host);
        if (rc == kOk) NodeImagesAtChangeStart(host);
        // Readers see the change under way before its first write.
        if (rc == kOk && !MarkChange(host, kChangeUnderWay)) {
            NodeImagesAtChangeEnd(host, false);
            FreeChangeLock(host);
            rc = kShortWrite;
        }
    } else if (rc == kOk && OpenLog(host, true) != platform::FileStatus::Ok) {
        inst.systemError = host.Undo().SystemError();
        rc = kCannotOpen;
    } else if (rc == kOk && host.Undo().LastState() == UndoState::HeldElsewhere) {
        // A file opened alone that a kept first file's log still covers.
        rc = MendHost(inst, host, false);
        if (rc == kMendBusy) rc = kLockRefused;
    }
    if (rc != kOk) --host.changeDepth;
    return rc;
}

int EndChange(EngineInstance& inst, FileControlBlock& fcb) {
    FileControlBlock& host = *fcb.Host();
    if (host.IsReadOnly() || host.changeDepth == 0) return kOk;
    if (--host.changeDepth > 0) return kOk;
    // A durable change's writes reach the file after its commit; a deferred
    // one's are kept until the checkpoint (held_writes.h).
    int rc = CommitsRedo(inst, host) ? CommitRedo(inst, host) : kOk;
    // A shared redo change's lock bytes are freed once its commit is published.
    const bool publishes = host.sharedRedo && DeferredChange(inst, host);
    if (rc != kOk)
        rc = DropHeldWrites(inst, rc);
    else
        rc = publishes ? LetHeldWritesGoBeforePublishing(inst) : LetHeldWritesGo(inst);
    if (rc == kOk && HeldWritesFailed(host)) rc = kShortWrite;
    host.heldWritesFailed = false;
    if (rc == kOk && host.Undo().Started()) {
        RunWriteFault();  // a kill between the file's last write and the letting go
        if (host.Undo().LastState() != UndoState::Kept) {
            rc = host.Undo().LetGo(false);  // a checked file's change
        } else {
            rc = host.Undo().MarkDone(host.IsShared());
            if (rc == kOk && DeferredChange(inst, host)) rc = PublishCommit(host);
            if (publishes) FreeHeldUnlocks(inst);
            // A checkpoint that needs a file another holds waits for a later change.
            if (rc == kOk && CheckpointDue(inst, host) && Checkpoint(inst, host) == kShortWrite)
                rc = kShortWrite;
        }
    }
    if (publishes) FreeHeldUnlocks(inst);
    if (host.IsShared()) {
        // A log left held keeps the mark: the next reader or writer mends it.
        const bool unmarked = rc == kOk && MarkChange(host, 0);
        NodeImagesAtChangeEnd(host, unmarked);
        FreeChangeLock(host);
    }
    return rc;
}

namespace {

// Whether the dead writer's change marked on the shared file `host` went
// into a shared redo run of this boot, read through logs opened read-only:
// such a change wrote nothing of the files in place (a data file's own run;
// an index whose log points to the run its data file's log holds now), and
// a reader keeps the run's published commits over the files.
bool MarkedChangeInSharedRun(FileControlBlock& host) {
    if (!Settings().sharedRedo) return false;
    std::string leadPath = host.name;
    std::uint32_t leadSequence = 0;
    bool pointed = false;
    if (host.IsIndex()) {
        UndoLog own;
        std::vector<std::uint8_t> image;
        std::vector<UndoEntry> entries;
        std::vector<std::string> names;
        if (own.OpenToRead(UndoLogPath(host.name)) != platform::FileStatus::Ok ||
            own.State() != UndoState::HeldElsewhere ||
            own.Read(&image, &entries, &names, &leadPath, &leadSequence) != kOk || leadPath.empty())
            return false;
        pointed = true;
    } else if (!host.sharedRedo && !SharedRedoLead(host)) {
        return false;
    }
    UndoLog run;
    if (run.OpenToRead(UndoLogPath(leadPath)) != platform::FileStatus::Ok) return false;
    return run.State() == UndoState::Kept && run.Deferred() && !run.FromAnotherBoot() &&
           (!pointed || run.Sequence() == leadSequence);
}

// A dead writer's change found by an open that cannot write the file (read
// only): mended through handles of its own when this process may write the
// files, else kNotClosedCleanly (no read shows half of the change; the
// next writer or open mends it), or, when the change went into a shared
// redo run of this boot, 0: the read goes on beside its mark. A live
// writer's change: 0, read beside.
// kMendBusy when the mend needs a file another process holds, or, once one
// did (`waiting`), while another process holds this file's change lock.
int MendForReader(EngineInstance& inst, FileControlBlock& host, bool waiting) {
    const int beside = waiting ? kMendBusy : kOk;
    MendTarget self;
    const int taken = TakeTarget(inst, host.name, &self);
    if (taken == kMendBusy) return beside;  // a live writer holds the change lock
    if (taken != kOk) {
        if (!TryChangeLock(*host.handle)) return beside;
        host.handle->UnlockRange(kChangeLock, 1);
        return MarkedChangeInSharedRun(host) ? kOk : kNotClosedCleanly;
    }
    UndoLog log;
    const platform::FileStatus opened = log.Open(UndoLogPath(host.name), false);
    if (opened != platform::FileStatus::Ok && opened != platform::FileStatus::NotFound)
        return kNotClosedCleanly;
    int rc = kOk;
    // Synced as a durable file's: this open does not know the file's mode.
    constexpr bool kDurable = true;
    if (opened == platform::FileStatus::Ok) {
        switch (log.State()) {
            case UndoState::Held:
            case UndoState::Kept:
                rc = MendLog(inst, log, host.name, *self.file, &host, false);
                break;
            case UndoState::HeldElsewhere:
                // The first file's mend takes this file through a handle of
                // its own, under the change lock: this one's goes first.
                self.own->UnlockRange(kChangeLock, 1);
                rc = MendPointer(inst, log, kDurable, false);
                if (rc == kOk && !TryChangeLock(*self.own)) return kOk;  // a writer came
                break;
            case UndoState::LetGo:
                break;
        }
    }
    if (rc != kOk) return rc;
    host.windows.Clear();
    if (inst.nodePool) inst.nodePool->ForgetFile(host);
    if (host.IsIndex() && !AdvanceSequenceWord(*self.file, nullptr, kNodeSequenceOffset, false)) {
        return kShortWrite;
    }
    const std::uint8_t none = 0;
    return self.file->WriteAt(kChangeUnderWayOffset, &none, 1) == platform::FileStatus::Ok
               ? kOk
               : kShortWrite;
}

// One look of a reader's open that may write the file: as MendForReader,
// through the open's own handle.
int MendToRead(EngineInstance& inst, FileControlBlock& host, bool waiting) {
    // A live writer holds the lock in its change: the read goes on as it
    // always did beside a writer. A free lock with the mark is a dead one's.
    if (!TryChangeLock(*host.handle)) return waiting ? kMendBusy : kOk;
    ++host.locksHeld;
    ++host.changeDepth;  // the mend writes this file through this open
    int rc = kOk;
    if (OpenLog(host, true) == platform::FileStatus::Ok) rc = MendHost(inst, host, true);
    --host.changeDepth;
    // A change whose mend found a file taken keeps its mark: a writer that
    // then took this file would find no mark and take the dead writer's
    // entries for done (a kept log's), and readers would read its half.
    if (rc == kOk && !MarkChange(host, 0)) rc = kShortWrite;
    FreeChangeLock(host);
    return rc;
}

}  // namespace

int MendBeforeRead(EngineInstance& inst, int file) {
    if (!inst.started || file < 0 || file >= inst.slotCount) return kOk;
    FileControlBlock* fcb = inst.slots[static_cast<std::size_t>(file)].get();
    if (!fcb || !fcb->IsOpen()) return kOk;
    FileControlBlock& host = *fcb->Host();
    // A file opened exclusively was mended at its open; a call inside a
    // change of this open reads what it writes.
    if (!host.IsShared() || host.changeDepth > 0) return kOk;
    // A handle closed for the open-file limit is opened again, as the read
    // would: the mark is read through it.
    if (EnsureFileHandle(inst, host) != kOk) return kOk;  // the read answers the failure
    // Only a mark in the head view costs a system call: the common read
    // finds none and goes on.
    if (!ChangeMarked(host)) return kOk;
    // A dead writer's change whose mend needs the other file of its change
    // while another process holds that file's change lock (a writer taking
    // the files in their order, or a reader of that file looking for the
    // same change) is not read: that process lets the lock go within a few
    // system calls, or mends the change itself. The read tries again, as a
    // writer's change does (TakeAndMend), until the mark is gone or it can
    // mend: it waits for that mend (and a writer's change after it), never
    // for a close.
    LockWait wait(kLockSpins + Settings().lockRetries + 1, kLockSpins + 1);
    bool waiting = false;
    int rc = kLockRefused;
    while (wait.Next()) {
        if (waiting && !ChangeMarked(host)) {
            rc = kOk;
            break;
        }
        MendMeasure measure;
        rc = host.IsReadOnly() ? MendForReader(inst, host, waiting)
                               : MendToRead(inst, host, waiting);
        if (rc != kMendBusy) break;
        waiting = true;
        rc = kLockRefused;
    }
    g_mendBusyPauses += static_cast<std::uint64_t>(wait.Pauses());
    return rc;
}

int SaveBeforeWrite(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                    std::size_t length, const void* after) {
    auto At = [](const void* bytes, std::uint64_t offset) -> const std::uint8_t* {
        return bytes ? static_cast<const std::uint8_t*>(bytes) + offset : nullptr;
    };
    if (host.changeDepth == 0 || !host.undoLog || !host.undoLog->IsOpen()) return kOk;
    static thread_local std::vector<std::uint8_t> scratch;
    const int rc =
        ForEachChangedStretch(host, position, length, [&](std::uint64_t from, std::uint64_t to) {
            return SaveRange(inst, host, from, to - from, scratch, At(after, from - position));
        });
    if (rc != kOk) return rc;
    if (after && CommitsRedo(inst, host)) KeepRedo(inst, host, position, length, At(after, 0));
    return kOk;
}

bool TryChangeLockToRead(FileControlBlock& host) {
    if (!host.handle || !host.handle->IsOpen() || !TryChangeLock(*host.handle)) return false;
    ++host.locksHeld;
    if (Settings().sharedRedo) host.Deferred().changeLockHeld = true;
    ForgetLockedRead(host);
    return true;
}

void FreeChangeLockToRead(FileControlBlock& host) {
    FreeChangeLock(host);
}

int SaveBeforeEarlyWrite(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                         std::size_t length) {
    if (host.changeDepth == 0 || !host.undoLog || !host.undoLog->IsOpen() || !Durable(inst, host))
        return kOk;
    FileControlBlock* lead = host.changeLead ? host.changeLead : &host;
    const auto& writes = inst.redoWrites;
    if (std::none_of(writes.begin(), writes.end(), [&](const EngineInstance::HeldWrite& w) {
            return w.host == lead || w.host->changeLead == lead;
        }))
        return kOk;  // committed: its commit recovers it
    inst.redoWritesLetGoEarly = true;
    static thread_local std::vector<std::uint8_t> scratch;
    return ForEachChangedStretch(
        host, position, length, [&](std::uint64_t from, std::uint64_t to) -> int {
            if (!InsideKnownSize(host, to)) {
                if (from >= host.knownSize) return kOk;
                to = host.knownSize;
            }
            // From the file itself: an exclusive data file's read windows
            // already hold the change's held writes.
            scratch.resize(static_cast<std::size_t>(to - from));
            std::size_t done = 0;
            if (host.handle->ReadAt(from, scratch.data(), scratch.size(), &done) ==
                platform::FileStatus::Failed)
                return kShortRead;
            int rc = PrepareLog(inst, host);
            if (rc != kOk) return rc;
            UndoLog& log = (host.changeLead ? *host.changeLead : host).Undo();
            const std::uint32_t file = host.changeLead ? host.changeIndex : 0;
            return log.Save(file, static_cast<std::uint32_t>(from), scratch.data(), done, false);
        });
}

int MendAtOpen(EngineInstance& inst, FileControlBlock& host, bool* mended) {
    *mended = false;
    if (host.IsReadOnly()) return kOk;
    const std::uint64_t before = g_mended.load();
    ++host.changeDepth;  // the mend writes this file through this open
    const int rc = TakeAndMend(inst, host, false, true);
    --host.changeDepth;
    if (rc != kOk) return rc;
    if (host.IsShared()) {
        // Under the change lock no writer is in a change: a mark of one is
        // a dead writer's, whose change was mended above.
        if (ChangeMarked(host)) MarkChange(host, 0);
        FreeChangeLock(host);
    }
    *mended = g_mended.load() != before;
    return kOk;
}

int CheckpointAtClose(EngineInstance& inst, FileControlBlock& host, bool last) {
    if (host.changeDepth > 0) return kOk;
    // Bytes kept for a deferred run reach the file before its handle goes.
    if (host.DeferredLead()) {
        const int rc = CheckpointDeferred(inst, *host.DeferredLead());
        if (rc != kOk) return rc;
    }
    if (host.IsReadOnly() || !host.undoLog || !host.undoLog->IsOpen() || !host.handle ||
        !host.handle->IsOpen()) {
        return kOk;
    }
    // Another writer in a change of the file checkpoints at its own close.
    // A file's last close here checkpoints a run still kept once that change
    // (or another's look, or its checkpoint) is over, and when a file of the
    // log is in another's change: two closes at once each left the run to
    // the other, whose close could meet a lock of this one's, and the run
    // stayed for the next open. The wait is for those changes, never for a
    // close; a close for the open-file limit, inside this process's calls,
    // only tries.
    LockWait wait(last ? kLockSpins + Settings().lockRetries + 1 : 1, kLockSpins + 1);
    int rc = kOk;
    while (wait.Next()) {
        if (host.IsShared()) {
            if (!TryChangeLock(*host.handle)) {
                if (!last || host.Undo().LastState() != UndoState::Kept) break;
                continue;
            }
            ++host.locksHeld;
            if (Settings().sharedRedo) host.Deferred().changeLockHeld = true;
            ForgetLockedRead(host);
        }
        ++host.changeDepth;  // the checkpoint writes this file through this open
        rc = kOk;
        if (host.Undo().State() == UndoState::Kept) {
            rc = MendLog(inst, host.Undo(), host.name, *host.handle, &host, true);
            if (rc == kOk && host.IsShared() && ChangeMarked(host)) MarkChange(host, 0);
        }
        --host.changeDepth;
        if (host.IsShared()) FreeChangeLock(host);
        if (rc != kMendBusy) break;
        // A file of the log in another's change past every try: a later
        // close or change checkpoints, and a dead writer's change left in
        // the log keeps its mark for the next reader or writer to mend.
        rc = kOk;
    }
    return rc;
}

int LeaveRunsNamingFile(EngineInstance& inst, FileControlBlock& host) {
    if (host.IsShared() || host.IsReadOnly() || !host.undoLog || !host.undoLog->IsOpen())
        return kOk;
    LockWait wait(kLockSpins + Settings().lockRetries + 1, kLockSpins + 1);
    int rc = kLockRefused;
    while (wait.Next()) {
        ++host.changeDepth;  // the mend writes this file through this open
        switch (host.Undo().State()) {
            case UndoState::HeldElsewhere:
                rc = MendPointer(inst, host.Undo(), host.durableChanges, true);
                break;
            case UndoState::Held:
            case UndoState::Kept:
                rc = MendLog(inst, host.Undo(), host.name, *host.handle, &host, true);
                break;
            case UndoState::LetGo:
                rc = kOk;
                break;
        }
        --host.changeDepth;
        if (rc != kMendBusy) break;
        rc = kLockRefused;
    }
    g_mendBusyPauses += static_cast<std::uint64_t>(wait.Pauses());
    return rc;
}

void CloseUndoLog(FileControlBlock& host) {
    if (host.undoLog) host.undoLog->Close();
    host.changeDepth = 0;
    host.changeLead = nullptr;
    host.changePointed = false;
}

ChangeScope::~ChangeScope() {
    for (auto it = more_.rbegin(); it != more_.rend(); ++it) EndChange(inst_, **it);
    if (first_) EndChange(inst_, *first_);
}

ChangeSetScope::~ChangeSetScope() {
    if (started_) EndChangeSet(inst_);
}

int ChangeSetScope::Begin(const std::vector<FileControlBlock*>& files) {
    return BeginChangeSet(inst_, files, &started_);
}

int ChangeScope::Take(FileControlBlock& fcb) {
    if (failed_ != kOk) return failed_;
    failed_ = BeginChange(inst_, fcb);
    if (failed_ != kOk) return failed_;
    if (!first_) {
        first_ = &fcb;
    } else {
        more_.push_back(&fcb);
    }
    return failed_;
}

int BeginChangeSet(EngineInstance& inst, const std::vector<FileControlBlock*>& files,
                   bool* started) {
    *started = false;
    if (!inst.changeSet.empty()) return kOk;  // the set under way covers the call
    std::vector<FileControlBlock*> hosts;
    for (FileControlBlock* fcb : files) {
        FileControlBlock* host = fcb->Host();
        if (host->IsReadOnly() || std::find(hosts.begin(), hosts.end(), host) != hosts.end())
            continue;
        hosts.push_back(host);
    }
    inst.changeSetTaking = hosts.empty() ? nullptr : hosts[0];
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const int rc = BeginChange(inst, *hosts[i]);
        if (rc != kOk) {
            inst.changeSetTaking = nullptr;
            while (i-- > 0) EndChange(inst, *hosts[i]);
            return rc;
        }
    }
    inst.changeSetTaking = nullptr;
    inst.changeSet = hosts;
    inst.changeSetDurable = false;
    inst.changeSetKept = false;
    bool exclusive = true;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        inst.changeSetDurable = inst.changeSetDurable || hosts[i]->durableChanges;
        inst.changeSetKept = inst.changeSetKept || hosts[i]->wholeChanges;
        // A shared set led by a shared redo data file commits by redo too.
        exclusive = exclusive && (!hosts[i]->IsShared() || hosts[0]->sharedRedo);
        if (i == 0) continue;
        hosts[i]->changeLead = hosts[0];
        hosts[i]->changeIndex = static_cast<std::uint32_t>(i);
        hosts[i]->changePointed = false;
    }
    inst.changeSetDeferred = exclusive && inst.changeSetKept && !inst.changeSetDurable;
    *started = true;
    return kOk;
}

int EndChangeSet(EngineInstance& inst) {
    if (inst.changeSet.empty()) return kOk;
    FileControlBlock& lead = *inst.changeSet[0];
    // A durable set's writes reach the files after its commit; a deferred
    // one's are kept until the checkpoint.
    int rc = inst.changeSetDurable || inst.changeSetDeferred ? CommitRedo(inst, lead) : kOk;
    const std::vector<FileControlBlock*> hosts = std::move(inst.changeSet);
    inst.changeSet.clear();
    const bool kept = lead.Undo().LastState() == UndoState::Kept;
    // The set's held writes in the files, after the logs that cover them; a
    // shared redo set's lock bytes once its commit is published.
    const bool publishes = inst.changeSetDeferred && lead.sharedRedo;
    if (rc != kOk)
        rc = DropHeldWrites(inst, rc);
    else
        rc = publishes ? LetHeldWritesGoBeforePublishing(inst) : LetHeldWritesGo(inst);
    for (FileControlBlock* host : hosts) {
        if (rc == kOk && HeldWritesFailed(*host)) rc = kShortWrite;
    }
    if (rc == kOk && lead.Undo().Started()) {
        RunWriteFault();  // a kill before the set is done
        if (!kept) {
            rc = lead.Undo().LetGo(false);  // checked files' change
        } else {
            const bool shared =
                std::any_of(hosts.begin(), hosts.end(),
                            [](const FileControlBlock* h) { return h->IsShared(); });
            rc = lead.Undo().MarkDone(shared);
            if (rc == kOk && inst.changeSetDeferred) rc = PublishCommit(lead);
        }
    }
    if (publishes) FreeHeldUnlocks(inst);
    // A set that failed keeps every log held (the next change undoes it).
    if (rc != kOk) {
        for (FileControlBlock* host : hosts) host->heldWritesFailed = true;
    }
    for (std::size_t i = 1; i < hosts.size(); ++i) {
        FileControlBlock& host = *hosts[i];
        if (host.changePointed && rc == kOk) {
            RunWriteFault();
            // A checked set's pointer is old once the first file's log is
            // let go (the next change lets it go, if a kill comes first); a
            // kept run's stays for the first file's run.
            if (!kept)
                rc = host.Undo().LetGo(false);
            else
                host.Undo().Pause();
        }
        host.changeLead = nullptr;
        host.changePointed = false;
    }
    // A checkpoint that needs a file another holds waits for a later change.
    if (rc == kOk && kept && CheckpointDue(inst, lead) && Checkpoint(inst, lead) == kShortWrite)
        rc = kShortWrite;
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it) {
        const int ended = EndChange(inst, **it);
        if (rc == kOk) rc = ended;
    }
    return rc;
}

std::uint64_t ChangesMended() {
    return g_mended.load();
}

MendCosts MendCostsSoFar() {
    return {g_mended.load(), g_mendSyncs.load(), g_longestMendMicros.load(),
            g_mendBusyPauses.load()};
}

void ForgetLongestMend() {
    g_longestMendMicros = 0;
}

}  // namespace isam
