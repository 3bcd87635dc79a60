#include "QN_TEKRA/isam/undo_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/held_writes.h"
#include "QN_TEKRA/isam/little_endian.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "platform/os/clock.h"

namespace isam {
namespace {

constexpr char kMagic[8] = {'Q', 'N', 'U', 'N', 'D', 'O', '1', '\0'};
constexpr std::size_t kLogHeaderSize = 16;
constexpr std::size_t kSequenceAt = 8;
constexpr std::size_t kStateAt = 12;
constexpr std::size_t kEntryHeadSize = 20;
constexpr std::uint32_t kStateHeld = 1;
constexpr std::uint32_t kStateLetGo = 0;
// A log longer than this is not one of the engine's (a call writes a few
// nodes and headers; a compaction runs on a file opened exclusively and
// saves at most its headers and the records it moves).
constexpr std::uint64_t kMostLogBytes = 1ull << 31;

// The change lock: one byte beyond 4 GiB, past the writer marks
// (file_control.cpp), held by the one call that changes a shared file.
constexpr std::uint64_t kChangeLock = platform::kShareBase + 0x100 + 256;
// Immediate further tries before the pauses begin, as a lock byte's.
constexpr int kLockSpins = 16;

std::atomic<std::uint64_t> g_mended{0};

std::uint32_t Fnv(const std::uint8_t* bytes, std::size_t length, std::uint32_t hash) {
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}
constexpr std::uint32_t kFnvStart = 2166136261u;

std::uint32_t EntryCheck(const std::uint8_t* head, const std::uint8_t* bytes, std::size_t length) {
    return Fnv(bytes, length, Fnv(head, 16, kFnvStart));
}

constexpr std::uint32_t kNameEntry = 0xFFFFFFFFu;
constexpr std::uint32_t kLeadEntry = 0xFFFFFFFEu;
// A mend that needs a file another process holds: the caller frees what it
// holds and tries again.
constexpr int kMendBusy = -1;

bool Synced(platform::File& file, bool durable) {
    return !durable || file.Flush() == platform::FileStatus::Ok;
}

// Sets or clears the change mark of a shared file's header (byte 117):
// one store into its head view, or a transfer of the byte for a file
// without a view that takes stores (a network file system). False when
// the byte could not be written.
bool MarkChange(FileControlBlock& host, std::uint8_t value) {
    if (StoreHeadByte(host, kChangeUnderWayOffset, value)) return true;
    return host.handle->WriteAt(kChangeUnderWayOffset, &value, 1) == platform::FileStatus::Ok;
}

bool TryChangeLock(platform::File& file) {
    return file.LockRange(kChangeLock, 1) == platform::FileStatus::Ok;
}

int TakeChangeLock(EngineInstance& inst, FileControlBlock& host) {
    platform::File& file = *host.handle;
    const int tries = 1 + Settings().lockRetries;
    for (int attempt = 0; attempt < tries + kLockSpins; ++attempt) {
        if (attempt > kLockSpins) platform::ActiveClock().SleepMs(Settings().lockPauseMs);
        if (TryChangeLock(file)) {
            ++host.locksHeld;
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
}

// An open host of this instance on `path` that holds its change lock (or
// the file alone), or null.
FileControlBlock* HeldHost(EngineInstance& inst, const std::string& path) {
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (fcb && fcb->IsHost() && fcb->changeDepth > 0 && fcb->name == path && fcb->handle &&
            fcb->handle->IsOpen()) {
            return fcb;
        }
    }
    return nullptr;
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
        for (int attempt = 0; attempt <= Settings().lockRetries && !locked; ++attempt) {
            if (attempt > kLockSpins) platform::ActiveClock().SleepMs(Settings().lockPauseMs);
            locked = file.LockRange(lock, 1) == platform::FileStatus::Ok;
        }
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
    ~MendTarget() {
        if (own && own->IsOpen()) {
            own->UnlockRange(kChangeLock, 1);
            own->Close();
        }
    }
};

// Finds or takes the file `path` for a mend: 0, kMendBusy (another process
// holds it), or kCannotOpen.
int TakeTarget(EngineInstance& inst, const std::string& path, MendTarget* target) {
    if (FileControlBlock* held = HeldHost(inst, path)) {
        target->host = held;
        target->file = held->handle.get();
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

// Writes a held log's saved bytes back into `lead` (the log's own file) and
// the files it names, then lets the log go and the other files' logs that
// point to it. The caller holds the lead's change lock (or the file alone).
// Whatever the files' mode, the bytes written back reach the disk before the
// log is let go, and the letting go before the mend answers: a power cut
// during or after a mend (an open mends before its caller can say how the
// file is kept) never leaves the dead writer's half change without its log.
int MendLog(EngineInstance& inst, UndoLog& log, const std::string& leadPath, platform::File& lead,
            FileControlBlock* leadHost) {
    constexpr bool durable = true;
    std::vector<std::uint8_t> image;
    std::vector<UndoEntry> entries;
    std::vector<std::string> names;
    std::string unused;
    std::uint32_t unusedSequence = 0;
    int rc = log.Read(&image, &entries, &names, &unused, &unusedSequence);
    if (rc != kOk) return rc;
    std::vector<std::unique_ptr<MendTarget>> targets(names.size());
    for (std::size_t n = 1; n < names.size(); ++n) {
        if (names[n].empty()) continue;
        targets[n] = std::make_unique<MendTarget>();
        rc = TakeTarget(inst, names[n], targets[n].get());
        if (rc != kOk) return rc;
    }
    auto fileOf = [&](std::uint32_t n) -> platform::File* {
        if (n == 0) return &lead;
        return n < targets.size() && targets[n] ? targets[n]->file : nullptr;
    };
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        platform::File* file = fileOf(it->file);
        if (!file) continue;  // named by an entry the kill cut short
        if (file->WriteAt(it->position, image.data() + it->at, it->length) !=
            platform::FileStatus::Ok) {
            return kShortWrite;
        }
    }
    for (std::size_t n = 0; n < names.size(); ++n) {
        platform::File* file = fileOf(static_cast<std::uint32_t>(n));
        if (file && !Synced(*file, durable)) return kShortWrite;
    }
    rc = log.LetGo(durable);
    if (rc != kOk) return rc;
    // What the engine kept of the files goes; other processes drop theirs
    // at the change counters.
    auto forget = [&](FileControlBlock* host, platform::File& file) {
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
        UndoLog pointer;
        if (rc == kOk && pointer.Open(UndoLogPath(names[n]), false) == platform::FileStatus::Ok &&
            pointer.State() == UndoState::HeldElsewhere) {
            std::string lead2;
            std::uint32_t sequence = 0;
            if (pointer.Read(&image, &entries, &names, &lead2, &sequence) == kOk &&
                lead2 == leadPath && sequence == log.Sequence()) {
                rc = pointer.LetGo(durable);
            }
        }
    }
    ++g_mended;
    return rc;
}

// A file's own log `own` held elsewhere: the first file's log is mended
// when it still holds that change, else the pointer is old and goes.
int MendPointer(EngineInstance& inst, UndoLog& own, bool durable) {
    std::vector<std::uint8_t> image;
    std::vector<UndoEntry> entries;
    std::vector<std::string> names;
    std::string leadPath;
    std::uint32_t leadSequence = 0;
    int rc = own.Read(&image, &entries, &names, &leadPath, &leadSequence);
    if (rc != kOk) return rc;
    // Every change that takes this file holds its change lock, which this
    // call holds: a first file's log still held with that change is a dead
    // writer's. One let go or gone on needs nothing of the first file.
    UndoLog log;
    if (log.Open(UndoLogPath(leadPath), false) != platform::FileStatus::Ok ||
        log.State() != UndoState::Held || log.Sequence() != leadSequence) {
        return own.LetGo(durable);
    }
    MendTarget lead;
    rc = TakeTarget(inst, leadPath, &lead);
    if (rc == kCannotOpen) return own.LetGo(durable);  // its file is gone
    if (rc != kOk) return rc;
    UndoLog& held = lead.host ? lead.host->Undo() : log;
    if (held.State() == UndoState::Held && held.Sequence() == leadSequence && !held.Started())
        return MendLog(inst, held, leadPath, *lead.file, lead.host);
    return own.LetGo(durable);
}

// Mends what the host's own log holds from a dead writer: 0, kMendBusy, or
// the failure.
int MendHost(EngineInstance& inst, FileControlBlock& host) {
    switch (host.Undo().State()) {
        case UndoState::Held:
            return MendLog(inst, host.Undo(), host.name, *host.handle, &host);
        case UndoState::HeldElsewhere:
            return MendPointer(inst, host.Undo(), host.durableChanges);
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

bool Durable(const EngineInstance& inst, const FileControlBlock& host) {
    return host.durableChanges || (host.changeLead && inst.changeSetDurable);
}

// Saves the bytes of [position, position + length) that lie inside the file,
// in the host's own log or, in a change set, in the first file's.
int SaveRange(FileControlBlock& host, std::uint64_t position, std::uint64_t length,
              std::vector<std::uint8_t>& scratch) {
    if (length == 0) return kOk;
    if (!InsideKnownSize(host, position + length)) {
        if (position >= host.knownSize) return kOk;  // new space: nothing to give back
        length = host.knownSize - position;
    }
    scratch.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    if (host.handle->ReadAt(position, scratch.data(), scratch.size(), &done) ==
        platform::FileStatus::Failed) {
        return kShortRead;
    }
    // A durable change's entries reach the disk together, before the writes
    // they cover (held_writes.h); the fast mode never syncs them.
    constexpr bool kSynced = false;
    if (!host.changeLead)
        return host.Undo().Save(0, static_cast<std::uint32_t>(position), scratch.data(), done,
                                kSynced);
    FileControlBlock& lead = *host.changeLead;
    int rc = lead.Undo().Start(kSynced);
    if (rc == kOk && !host.changePointed) {
        rc = host.Undo().PointTo(lead.name, lead.Undo().Sequence(), kSynced);
        if (rc == kOk) rc = lead.Undo().SaveName(host.changeIndex, host.name, kSynced);
        host.changePointed = rc == kOk;
    }
    if (rc == kOk)
        rc = lead.Undo().Save(host.changeIndex, static_cast<std::uint32_t>(position),
                              scratch.data(), done, kSynced);
    return rc;
}

}  // namespace

std::string UndoLogPath(const std::string& path) {
    return path + ".undo";
}

// ---- the log ------------------------------------------------------------------

platform::FileStatus UndoLog::Open(const std::string& path, bool create) {
    started_ = false;
    end_ = kLogHeaderSize;
    auto open = [&](platform::Disposition disposition) {
        return file_.Open(path, platform::Access::ReadWrite, platform::ShareMode::None(),
                          disposition);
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
    if (status == platform::FileStatus::Ok) State();
    return status;
}

void UndoLog::Close() {
    file_.Close();
    started_ = false;
    unsynced_ = false;
}

UndoState UndoLog::State() {
    std::uint8_t head[kLogHeaderSize];
    std::size_t done = 0;
    if (file_.ReadAt(0, head, sizeof head, &done) != platform::FileStatus::Ok ||
        done != sizeof head || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
        return UndoState::LetGo;
    }
    sequence_ = GetU32(head + kSequenceAt);
    const std::uint32_t state = GetU32(head + kStateAt);
    if (state == static_cast<std::uint32_t>(UndoState::Held)) return UndoState::Held;
    if (state == static_cast<std::uint32_t>(UndoState::HeldElsewhere))
        return UndoState::HeldElsewhere;
    return UndoState::LetGo;
}

int UndoLog::Append(std::uint32_t file, std::uint32_t position, const std::uint8_t* bytes,
                    std::size_t length, bool durable, UndoState start) {
    std::uint64_t at = end_;
    buffer_.clear();
    if (!started_) {
        // The first entry goes with the header that makes the log held.
        ++sequence_;
        buffer_.resize(kLogHeaderSize);
        std::memcpy(buffer_.data(), kMagic, sizeof kMagic);
        PutU32(buffer_.data() + kSequenceAt, sequence_);
        PutU32(buffer_.data() + kStateAt, static_cast<std::uint32_t>(start));
        at = 0;
    }
    if (bytes) {
        const std::size_t head = buffer_.size();
        buffer_.resize(head + kEntryHeadSize + length);
        std::uint8_t* entry = buffer_.data() + head;
        PutU32(entry, sequence_);
        PutU32(entry + 4, static_cast<std::uint32_t>(length));
        PutU32(entry + 8, position);
        PutU32(entry + 12, file);
        std::memcpy(entry + kEntryHeadSize, bytes, length);
        PutU32(entry + 16, EntryCheck(entry, bytes, length));
    }
    if (buffer_.empty()) return kOk;
    if (file_.WriteAt(at, buffer_.data(), buffer_.size()) != platform::FileStatus::Ok ||
        !Synced(file_, durable)) {
        return kShortWrite;
    }
    unsynced_ = !durable;
    started_ = true;
    end_ = at + buffer_.size();
    return kOk;
}

int UndoLog::Start(bool durable) {
    return Append(0, 0, nullptr, 0, durable, UndoState::Held);
}

int UndoLog::Save(std::uint32_t file, std::uint32_t position, const std::uint8_t* before,
                  std::size_t length, bool durable) {
    return Append(file, position, before, length, durable, UndoState::Held);
}

int UndoLog::SaveName(std::uint32_t file, const std::string& path, bool durable) {
    return Append(kNameEntry, file, reinterpret_cast<const std::uint8_t*>(path.data()), path.size(),
                  durable, UndoState::Held);
}

int UndoLog::PointTo(const std::string& leadPath, std::uint32_t leadSequence, bool durable) {
    return Append(kLeadEntry, leadSequence, reinterpret_cast<const std::uint8_t*>(leadPath.data()),
                  leadPath.size(), durable, UndoState::HeldElsewhere);
}

int UndoLog::WriteState(UndoState state, bool durable) {
    std::uint8_t bytes[4];
    PutU32(bytes, static_cast<std::uint32_t>(state));
    if (file_.WriteAt(kStateAt, bytes, sizeof bytes) != platform::FileStatus::Ok ||
        !Synced(file_, durable)) {
        return kShortWrite;
    }
    unsynced_ = !durable;
    return kOk;
}

int UndoLog::Sync() {
    if (file_.Flush() != platform::FileStatus::Ok) return kShortWrite;
    unsynced_ = false;
    return kOk;
}

int UndoLog::LetGo(bool durable) {
    const int rc = WriteState(UndoState::LetGo, durable);
    if (rc == kOk) {
        started_ = false;
        end_ = kLogHeaderSize;
    }
    return rc;
}

int UndoLog::Read(std::vector<std::uint8_t>* image, std::vector<UndoEntry>* entries,
                  std::vector<std::string>* names, std::string* leadPath,
                  std::uint32_t* leadSequence) {
    entries->clear();
    names->assign(1, std::string());
    leadPath->clear();
    *leadSequence = 0;
    const std::int64_t size = file_.Size();
    if (size < 0) return kShortRead;
    const std::uint64_t length =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), kMostLogBytes);
    image->resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    if (file_.ReadAt(0, image->data(), image->size(), &done) == platform::FileStatus::Failed)
        return kShortRead;
    image->resize(done);
    if (image->size() < kLogHeaderSize) return kShortRead;
    const std::uint8_t* log = image->data();
    const std::uint32_t sequence = GetU32(log + kSequenceAt);
    std::size_t at = kLogHeaderSize;
    while (at + kEntryHeadSize <= image->size()) {
        const std::uint8_t* entry = log + at;
        const std::size_t count = GetU32(entry + 4);
        if (GetU32(entry) != sequence || count > image->size() - at - kEntryHeadSize) break;
        const std::uint8_t* bytes = entry + kEntryHeadSize;
        if (GetU32(entry + 16) != EntryCheck(entry, bytes, count)) break;
        const std::uint32_t file = GetU32(entry + 12);
        const std::uint32_t position = GetU32(entry + 8);
        if (file == kNameEntry) {
            if (position > kMostFileNumbers) break;
            if (names->size() <= position) names->resize(position + 1);
            (*names)[position].assign(reinterpret_cast<const char*>(bytes), count);
        } else if (file == kLeadEntry) {
            leadPath->assign(reinterpret_cast<const char*>(bytes), count);
            *leadSequence = position;
        } else {
            entries->push_back({file, position, at + kEntryHeadSize, count});
        }
        at += kEntryHeadSize + count;
    }
    return kOk;
}

// ---- changes ------------------------------------------------------------------

namespace {

// Takes the host's change lock and mends what a dead writer left, trying
// again while a mend needs a file another process holds.
int TakeAndMend(EngineInstance& inst, FileControlBlock& host, bool create) {
    for (int attempt = 0;; ++attempt) {
        if (host.IsShared()) {
            const int rc = TakeChangeLock(inst, host);
            if (rc != kOk) return rc;
        }
        const platform::FileStatus opened = OpenLog(host, create);
        int rc = kOk;
        if (opened == platform::FileStatus::Ok) {
            rc = MendHost(inst, host);
        } else if (opened != platform::FileStatus::NotFound || create) {
            inst.systemError = host.Undo().SystemError();
            rc = kCannotOpen;
        }
        if (rc == kOk) return kOk;
        if (host.IsShared()) FreeChangeLock(host);
        if (rc != kMendBusy) return rc;
        if (attempt >= Settings().lockRetries) return kLockRefused;
        platform::ActiveClock().SleepMs(Settings().lockPauseMs);
    }
}

}  // namespace

int BeginChange(EngineInstance& inst, FileControlBlock& fcb) {
    FileControlBlock& host = *fcb.Host();
    if (host.IsReadOnly()) return kOk;
    if (host.changeDepth++ > 0) return kOk;
    host.heldWritesFailed = false;
    int rc = EnsureFileHandle(inst, host);
    // A file opened exclusively was mended at its open: nobody else writes it.
    if (rc == kOk && host.IsShared()) {
        rc = TakeAndMend(inst, host, true);
        // Readers see the change under way before its first write.
        if (rc == kOk && !MarkChange(host, kChangeUnderWay)) {
            FreeChangeLock(host);
            rc = kShortWrite;
        }
    } else if (rc == kOk && OpenLog(host, true) != platform::FileStatus::Ok) {
        inst.systemError = host.Undo().SystemError();
        rc = kCannotOpen;
    }
    if (rc != kOk) --host.changeDepth;
    return rc;
}

int EndChange(EngineInstance& inst, FileControlBlock& fcb) {
    FileControlBlock& host = *fcb.Host();
    if (host.IsReadOnly() || host.changeDepth == 0) return kOk;
    if (--host.changeDepth > 0) return kOk;
    // A durable change's writes reach the file after its log (held_writes.h).
    int rc = LetHeldWritesGo(inst);
    if (rc == kOk && HeldWritesFailed(host)) rc = kShortWrite;
    host.heldWritesFailed = false;
    if (rc == kOk && host.Undo().Started()) {
        RunWriteFault();  // a kill between the file's last write and the letting go
        if (!Synced(*host.handle, Durable(inst, host))) rc = kShortWrite;
        // A file whose writes did not reach the disk keeps its log held: the
        // next change undoes what may be half there.
        if (rc == kOk) rc = host.Undo().LetGo(Durable(inst, host));
    }
    if (host.IsShared()) {
        // A log left held keeps the mark: the next reader or writer mends it.
        if (rc == kOk) MarkChange(host, 0);
        FreeChangeLock(host);
    }
    return rc;
}

namespace {

// A dead writer's change found by an open that cannot write the file (read
// only): mended through handles of its own when this process may write the
// files, else kNotClosedCleanly (no read shows half of the change; the
// next writer or open mends it). A live writer's change: 0, read beside.
int MendForReader(EngineInstance& inst, FileControlBlock& host) {
    MendTarget self;
    const int taken = TakeTarget(inst, host.name, &self);
    if (taken == kMendBusy) return kOk;  // a live writer holds the change lock
    if (taken != kOk) {
        if (!TryChangeLock(*host.handle)) return kOk;
        host.handle->UnlockRange(kChangeLock, 1);
        return kNotClosedCleanly;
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
                rc = MendLog(inst, log, host.name, *self.file, &host);
                break;
            case UndoState::HeldElsewhere:
                // The first file's mend takes this file through a handle of
                // its own, under the change lock: this one's goes first.
                self.own->UnlockRange(kChangeLock, 1);
                rc = MendPointer(inst, log, kDurable);
                if (rc == kOk && !TryChangeLock(*self.own)) return kOk;  // a writer came
                break;
            case UndoState::LetGo:
                break;
        }
    }
    if (rc == kMendBusy) return kOk;  // a file of its change is taken: its writer mends
    if (rc != kOk) return rc;
    host.windows.Clear();
    if (inst.nodePool) inst.nodePool->ForgetFile(host);
    const std::uint8_t none = 0;
    return self.file->WriteAt(kChangeUnderWayOffset, &none, 1) == platform::FileStatus::Ok
               ? kOk
               : kShortWrite;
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
    if (host.IsReadOnly()) return MendForReader(inst, host);
    // A live writer holds the lock in its change: the read goes on as it
    // always did beside a writer. A free lock with the mark is a dead one's.
    if (!TryChangeLock(*host.handle)) return kOk;
    ++host.locksHeld;
    ++host.changeDepth;  // the mend writes this file through this open
    int rc = OpenLog(host, true) == platform::FileStatus::Ok ? MendHost(inst, host) : kOk;
    --host.changeDepth;
    if (rc == kMendBusy) rc = kOk;  // a file of its change is taken: its writer mends
    if (rc == kOk && !MarkChange(host, 0)) rc = kShortWrite;
    FreeChangeLock(host);
    return rc;
}

int SaveBeforeWrite(EngineInstance&, FileControlBlock& host, std::uint64_t position,
                    std::size_t length) {
    if (host.changeDepth == 0 || !host.undoLog || !host.undoLog->IsOpen()) return kOk;
    static thread_local std::vector<std::uint8_t> scratch;
    const std::uint64_t end = position + length;
    const std::uint64_t headers = std::uint64_t{kHeaderSize} * (host.header.memberCount + 1u);
    for (std::uint64_t block = position / kHeaderSize; block * kHeaderSize < std::min(end, headers);
         ++block) {
        const std::uint64_t lead = block * kHeaderSize;
        const std::uint64_t from = std::max(position, lead);
        const std::uint64_t to = std::min(end, lead + kHeaderLeadSize);
        if (from < to) {
            const int rc = SaveRange(host, from, to - from, scratch);
            if (rc != kOk) return rc;
        }
    }
    const std::uint64_t from = std::max(position, headers);
    return from < end ? SaveRange(host, from, end - from, scratch) : kOk;
}

int MendAtOpen(EngineInstance& inst, FileControlBlock& host, bool* mended) {
    *mended = false;
    if (host.IsReadOnly()) return kOk;
    const std::uint64_t before = g_mended.load();
    ++host.changeDepth;  // the mend writes this file through this open
    const int rc = TakeAndMend(inst, host, false);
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

void CloseUndoLog(FileControlBlock& host) {
    if (host.undoLog) host.undoLog->Close();
    host.changeDepth = 0;
    host.changeLead = nullptr;
    host.changePointed = false;
}

ChangeScope::~ChangeScope() {
    for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) EndChange(inst_, **it);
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
    if (failed_ == kOk) taken_.push_back(&fcb);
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
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const int rc = BeginChange(inst, *hosts[i]);
        if (rc != kOk) {
            while (i-- > 0) EndChange(inst, *hosts[i]);
            return rc;
        }
    }
    inst.changeSet = hosts;
    inst.changeSetDurable = false;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        inst.changeSetDurable = inst.changeSetDurable || hosts[i]->durableChanges;
        if (i == 0) continue;
        hosts[i]->changeLead = hosts[0];
        hosts[i]->changeIndex = static_cast<std::uint32_t>(i);
        hosts[i]->changePointed = false;
    }
    *started = true;
    return kOk;
}

int EndChangeSet(EngineInstance& inst) {
    if (inst.changeSet.empty()) return kOk;
    const std::vector<FileControlBlock*> hosts = std::move(inst.changeSet);
    inst.changeSet.clear();
    const bool durable = inst.changeSetDurable;
    int rc = kOk;
    FileControlBlock& lead = *hosts[0];
    // The set's held writes in the files, after the logs that cover them.
    rc = LetHeldWritesGo(inst);
    for (FileControlBlock* host : hosts) {
        if (rc == kOk && HeldWritesFailed(*host)) rc = kShortWrite;
    }
    if (rc == kOk && lead.Undo().Started()) {
        RunWriteFault();  // a kill before the set is done
        for (FileControlBlock* host : hosts) {
            if (rc == kOk && !Synced(*host->handle, durable)) rc = kShortWrite;
        }
        if (rc == kOk) rc = lead.Undo().LetGo(durable);
    }
    // A set that failed keeps every log held (the next change undoes it).
    if (rc != kOk) {
        for (FileControlBlock* host : hosts) host->heldWritesFailed = true;
    }
    for (std::size_t i = 1; i < hosts.size(); ++i) {
        FileControlBlock& host = *hosts[i];
        if (host.changePointed && rc == kOk) {
            RunWriteFault();
            rc = host.Undo().LetGo(false);  // an old pointer is let go by the next change
        }
        host.changeLead = nullptr;
        host.changePointed = false;
    }
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it) {
        const int ended = EndChange(inst, **it);
        if (rc == kOk) rc = ended;
    }
    return rc;
}

std::uint64_t ChangesMended() {
    return g_mended.load();
}

}  // namespace isam
