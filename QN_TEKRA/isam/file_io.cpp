// The engine's thin layer over the platform file: opens under the open-handle
// limit, creates, closes and positioned transfers. Failures keep the system
// error in the instance.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/held_writes.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "QN_TEKRA/isam/status_log.h"
#include "QN_TEKRA/isam/undo_log.h"

namespace isam {
namespace {

std::function<void()>& WriteFault() {
    static std::function<void()> fault;
    return fault;
}

// Growth of a shared data file past its view after which the view is made again.
constexpr std::uint64_t kDataViewStep = 1024 * 1024;
// Distance from the end of the previous read within which a read is a walk's.
constexpr std::uint64_t kDataViewNear = 64 * 1024;
// The first touch of a view costs about ten transfers of a record or a node
// (measured: 20-30 us against 2-3 us on a virtual machine, whose page
// tables the host keeps as well), and maps the pages around it too; a copy
// from them costs a small part of one. A lone read of a stretch of the file
// is a transfer the first times; the stretch is read often enough for its
// first touch to pay at the next. So a stretch read a few times only (a
// large file's records or leaves read at random) costs at most about twice
// its transfers, and one read often the transfers of its first visits more.
// Reads are counted by visit: the record read last read again is not a
// visit of its own.
constexpr std::uint64_t kReadStretch = 64 * 1024;
constexpr std::uint8_t kLoneReadsBeforeView = 10;
// Room a view of a whole file takes behind the file's end, so that the nodes
// and records the file gains lie inside the view as soon as they lie in it.
constexpr std::uint64_t kWholeViewRoom = 4 * 1024 * 1024;

std::atomic<std::uint64_t> g_writesInPlace{0};

// The longest record read kept for a second read under the change lock.
constexpr std::size_t kLockedReadMost = 1024;

bool CountsAgainstLimit(const FileControlBlock& fcb) {
    return (fcb.mode & kModeStayOpen) == 0;
}

// What was kept of the file behind a handle goes with the handle: once it is
// closed, another open may change or replace the file.
void DropHandleCaches(FileControlBlock& host) {
    host.windows.Clear();
    host.headView.reset();
    host.headViewTried = false;
    host.dataView.reset();
    host.dataViewRefused = false;
    host.lastDataRead = 0;
    host.lastDataStart = 0;
    host.loneReads.clear();
    host.knownSize = 0;
    host.soundNodes.clear();
    ForgetLockedRead(host);
    if (host.deferredState) host.deferredState->identityKnown = false;
    CloseUndoLog(host);
}

// Closes the least recently used open host that holds no locks and may be
// closed, marking it closed-on-demand. False when there is none.
bool CloseLeastRecentlyUsed(EngineInstance& inst) {
    FileControlBlock* oldest = nullptr;
    for (auto& slot : inst.slots) {
        FileControlBlock* fcb = slot.get();
        if (!fcb || !fcb->IsHost() || fcb->state != kSlotOpen || !fcb->handle ||
            !fcb->handle->IsOpen() || fcb->locksHeld > 0 || fcb->changeDepth > 0 ||
            !CountsAgainstLimit(*fcb)) {
            continue;
        }
        if (!oldest || fcb->lastUse < oldest->lastUse) oldest = fcb;
    }
    if (!oldest) return false;
    // A kept log's changes reach the disk as at a close (a checkpoint): the
    // close of the file may come while its handle is closed, and finds
    // nothing to checkpoint then. A failed checkpoint leaves the log kept
    // for the next change or close.
    CheckpointAtClose(inst, *oldest);
    // Its writer mark goes with the handle: its changes are no longer open.
    LeaveChangesForClose(inst, *oldest);
    oldest->writerSlot = -1;
    DropHandleCaches(*oldest);
    oldest->handle->Close();
    oldest->state = kSlotClosedOnDemand;
    --inst.openHandles;
    return true;
}

int HandleLimit(const EngineInstance& inst) {
    return inst.handleLimit > 0 ? inst.handleLimit : Settings().handleLimit;
}

void Touch(EngineInstance& inst, FileControlBlock& fcb) {
    fcb.Host()->lastUse = ++inst.useClock;
}

int SeekError(FileControlBlock& fcb) {
    WriteStatusLine("SEEK_ERR...");
    WriteStatusLine(fcb.Host()->name);
    return kSeekFailed;
}

bool RetryAfterCloseOne(platform::FileStatus status, EngineInstance& inst) {
    return status == platform::FileStatus::TooManyOpen && CloseLeastRecentlyUsed(inst);
}

// Only a data file opened exclusively: nobody else changes it behind the
// windows, and an index's nodes have their own buffers.
bool KeepsReadWindows(const FileControlBlock& host) {
    return !host.IsShared() && !host.IsIndex();
}

// Serves a read from a window, reading one first when the read follows on from
// the previous one. False leaves the read to a transfer of its own (which
// also reports a failure as it always has).
bool ServedFromWindow(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                      void* buffer, std::size_t length) {
    ReadWindows& windows = host.windows;
    if (windows.Serve(position, buffer, length)) return true;
    if (!windows.FollowsOn(position, length)) return false;
    const std::uint64_t start = windows.WindowStart(position, length);
    std::uint8_t* into = windows.Take(start);
    ++inst.stats.reads;
    std::size_t done = 0;
    // The end of the file cuts the window short.
    const platform::FileStatus status =
        host.handle->ReadAt(start, into, ReadWindows::kWindowSize, &done);
    windows.Keep(status == platform::FileStatus::Failed ? 0 : done);
    inst.stats.bytesRead += static_cast<std::uint32_t>(done);
    return windows.Serve(position, buffer, length);
}

// The bytes at `position` copied out of the file's view, counted as a read.
// A file cut short below them by another program: false, and the transfer
// reports it as before.
bool CopiedFromView(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                    void* buffer, std::size_t length) {
    if (!host.dataView->CopyOut(position, buffer, length)) return false;
    ++inst.stats.reads;
    inst.stats.bytesRead += static_cast<std::uint32_t>(length);
    return true;
}

// Whether the stretch of a lone read at `position` has been read often
// enough for the view to pay; counts this read when not.
bool ReadOftenEnough(FileControlBlock& host, std::uint64_t position) {
    const std::uint64_t stretch = position / kReadStretch;
    if (stretch >= host.loneReads.size()) {
        host.loneReads.resize(std::max(stretch, host.knownSize / kReadStretch) + 1);
    }
    std::uint8_t& reads = host.loneReads[stretch];
    if (reads >= kLoneReadsBeforeView) return true;
    ++reads;
    return false;
}

// A data file opened shared: every process may change any record at any
// time, so each read takes the bytes the file holds at that moment. On a
// local file system a walk's reads copy them out of a view of the whole file
// (its pages are the file's own, which every process's writes change at
// once) instead of with a transfer, and so do lone reads (a lookup's record,
// a delete's check of its mark) of a stretch read often.
// Bytes beyond the view are read from the file until the file has grown by a
// step past it; then the view is made again. False leaves the read to a
// transfer of its own.
bool ServedFromDataView(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                        void* buffer, std::size_t length) {
    if (!host.IsShared() || host.IsIndex() || host.dataViewRefused) return false;
    const std::uint64_t end = position + length;
    // A walk reads near the read before it and on from it; bytes of the
    // record read last read again are a lone read.
    const std::uint64_t last = host.lastDataRead;
    const std::uint64_t lastStart = host.lastDataStart;
    host.lastDataRead = end;
    host.lastDataStart = position;
    // Pages copied out of before serve every read.
    if (host.dataView && end <= host.dataView->Length() && host.dataView->Touched(position, length))
        return CopiedFromView(inst, host, position, buffer, length);
    // The record read last read again (a delete's check of its mark, the
    // free chain's link an add follows) is the same visit of its stretch: it
    // is not counted, so that one visit never makes the first touch.
    const bool again = position < last && end > lastStart;
    const bool walk =
        last != 0 && position + kDataViewNear >= last && position <= last + kDataViewNear && !again;
    if (!walk && (again || !ReadOftenEnough(host, position))) return false;
    if (!host.dataView || end > host.dataView->Length()) {
        const std::uint64_t viewed = host.dataView ? host.dataView->Length() : 0;
        if (!InsideKnownSize(host, end) || (viewed != 0 && host.knownSize < viewed + kDataViewStep))
            return false;
        host.dataView.reset();
        host.dataView =
            host.handle->MapHead(static_cast<std::size_t>(host.knownSize), host.knownSize);
        if (!host.dataView) {
            host.dataViewRefused = true;
            return false;
        }
    }
    return CopiedFromView(inst, host, position, buffer, length);
}

// An index opened shared, or any file opened exclusively, on a local file
// system: its nodes and records are copied out of a view of the whole file
// instead of read with a transfer. The view's pages are the file's own, which
// every process's writes change at once, so the copy gives the bytes a read
// would give at that moment; a shared node is still read under its lock byte
// as before. Only bytes inside the largest size seen are copied (the view
// reaches past the end); a node or record the file has grown by since then
// makes the size be asked again. False leaves the read to a transfer.
bool ServedFromWholeView(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                         void* buffer, std::size_t length) {
    if ((host.IsShared() && !host.IsIndex()) || host.dataViewRefused) return false;
    const std::uint64_t end = position + length;
    if (!InsideKnownSize(host, end)) return false;
    // A shared index's node in a stretch not read often enough yet is a
    // transfer, as a shared data file's lone record: one process's walks
    // touch the same few stretches near the root again and again, and its
    // leaves of a large index each now and then.
    const bool touched =
        host.dataView && end <= host.dataView->Length() && host.dataView->Touched(position, length);
    if (host.IsShared() && !touched && !ReadOftenEnough(host, position)) return false;
    if (!host.dataView || end > host.dataView->Length()) {
        host.dataView.reset();
        host.dataView =
            host.handle->MapHead(static_cast<std::size_t>(host.knownSize + kWholeViewRoom), end);
        if (!host.dataView) {
            host.dataViewRefused = true;
            return false;
        }
    }
    return CopiedFromView(inst, host, position, buffer, length);
}

}  // namespace

int OpenFileHandle(EngineInstance& inst, FileControlBlock& fcb, const std::string& path,
                   std::uint16_t mode) {
    const bool readOnly = (mode & kModeReadOnly) && !(mode & kModeShared);
    const bool shared = (mode & (kModeShared | kModeReadOnly)) != 0;
    const platform::Access access = readOnly ? platform::Access::Read : platform::Access::ReadWrite;
    const platform::ShareMode share =
        shared ? platform::ShareMode::None() : platform::ShareMode::Exclusive();
    const bool counted = (mode & kModeStayOpen) == 0;
    if (counted && inst.openHandles >= HandleLimit(inst)) CloseLeastRecentlyUsed(inst);
    if (!fcb.handle) fcb.handle = std::make_unique<platform::File>();
    DropHandleCaches(fcb);
    platform::FileStatus status = fcb.handle->Open(path, access, share);
    if (RetryAfterCloseOne(status, inst)) status = fcb.handle->Open(path, access, share);
    if (status != platform::FileStatus::Ok) {
        inst.systemError = fcb.handle->SystemError();
        return -1;
    }
    if (counted) ++inst.openHandles;
    ++inst.stats.opens;
    Touch(inst, fcb);
    return 0;
}

int CreateFileHandle(EngineInstance& inst, FileControlBlock& fcb, const std::string& path) {
    if (inst.openHandles >= HandleLimit(inst)) CloseLeastRecentlyUsed(inst);
    if (!fcb.handle) fcb.handle = std::make_unique<platform::File>();
    auto create = [&] {
        return fcb.handle->Open(path, platform::Access::ReadWrite, platform::ShareMode::Exclusive(),
                                platform::Disposition::CreateNew);
    };
    platform::FileStatus status = create();
    if (RetryAfterCloseOne(status, inst)) status = create();
    if (status != platform::FileStatus::Ok) {
        inst.systemError = fcb.handle->SystemError();
        inst.eng_errcode = -1;
        return -1;
    }
    ++inst.openHandles;
    Touch(inst, fcb);
    return 0;
}

int CloseFileHandle(EngineInstance& inst, FileControlBlock& fcb) {
    FileControlBlock* host = fcb.Host();
    if (!host->handle || !host->handle->IsOpen()) return 0;
    // Held writes of a change left open reach the file before its handle goes.
    LetHeldWritesGo(inst);
    DropHandleCaches(*host);
    if (CountsAgainstLimit(*host)) --inst.openHandles;
    ++inst.stats.closes;
    if (host->handle->Close() != 0) {
        inst.systemError = host->handle->SystemError();
        return -1;
    }
    return 0;
}

int EnsureFileHandle(EngineInstance& inst, FileControlBlock& fcb) {
    FileControlBlock* host = fcb.Host();
    if (host->state == kSlotClosedOnDemand) {
        if (OpenFileHandle(inst, *host, host->name, host->mode) != 0) return kReopenFailed;
        host->state = kSlotOpen;
        if (host->IsShared() && !host->IsReadOnly()) {
            // The writer mark went with the handle, and a close elsewhere may
            // have cleared the update flag meanwhile: the next change sets it again.
            TakeWriterMark(*host);
            if (host->header.updateFlag == kUpdateFlagChanged) host->header.updateFlag = 0;
        }
    }
    if (!host->handle || !host->handle->IsOpen()) return kNoFile;
    Touch(inst, fcb);
    return kOk;
}

int SeekFileHandle(FileControlBlock& fcb, std::int64_t position) {
    FileControlBlock* host = fcb.Host();
    if (!host->handle || !host->handle->IsOpen() || position < 0 ||
        position > std::numeric_limits<std::uint32_t>::max()) {
        return kSeekFailed;
    }
    return kOk;
}

namespace {

// A record of a shared data file read while this open holds the file's
// change lock (shared redo runs: undo_log.h). Headers are left out: their
// bookkeeping bytes are written under the header lock alone.
bool ReadUnderChangeLock(const FileControlBlock& host, std::uint64_t position, std::size_t length) {
    return host.IsShared() && !host.IsIndex() && host.deferredState &&
           host.deferredState->changeLockHeld && length <= kLockedReadMost &&
           position >= HeadersEnd(host);
}

bool ServedFromLockedRead(FileControlBlock& host, std::uint64_t position, void* buffer,
                          std::size_t length) {
    const DeferredState& state = *host.deferredState;
    if (state.lockedRead.empty() || state.lockedReadWrites != WritesInPlace() ||
        position < state.lockedReadAt ||
        position + length > state.lockedReadAt + state.lockedRead.size())
        return false;
    std::memcpy(buffer, state.lockedRead.data() + (position - state.lockedReadAt), length);
    return true;
}

void KeepLockedRead(FileControlBlock& host, std::uint64_t position, const void* bytes,
                    std::size_t length) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    DeferredState& state = *host.deferredState;
    state.lockedRead.assign(from, from + length);
    state.lockedReadAt = position;
    state.lockedReadWrites = WritesInPlace();
}

int ReadFromFile(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position, void* buffer,
                 std::size_t length) {
    int rc = EnsureFileHandle(inst, fcb);
    if (rc != kOk) return rc;
    if (SeekFileHandle(fcb, static_cast<std::int64_t>(position)) != kOk) return SeekError(fcb);
    FileControlBlock& host = *fcb.Host();
    if (KeepsReadWindows(host) && ServedFromWindow(inst, host, position, buffer, length)) {
        return kOk;
    }
    if (ServedFromDataView(inst, host, position, buffer, length)) return kOk;
    if (ServedFromWholeView(inst, host, position, buffer, length)) return kOk;
    const bool locked = ReadUnderChangeLock(host, position, length);
    if (locked && ServedFromLockedRead(host, position, buffer, length)) return kOk;
    platform::File& file = *host.handle;
    ++inst.stats.reads;
    inst.stats.bytesRead += static_cast<std::uint32_t>(length);
    std::size_t done = 0;
    if (file.ReadAt(position, buffer, length, &done) != platform::FileStatus::Ok) {
        inst.systemError = file.SystemError();
        return kShortRead;
    }
    if (locked && done == length) KeepLockedRead(host, position, buffer, length);
    return kOk;
}

}  // namespace

int ReadAtPosition(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                   void* buffer, std::size_t length) {
    FileControlBlock& host = *fcb.Host();
    // A shared redo run's commits that other processes published: read
    // again while a checkpoint began or ended meanwhile.
    const bool redo = Settings().sharedRedo && host.IsShared();
    for (;;) {
        std::uint64_t words = 0;
        int rc = redo ? CatchUpSharedRedo(inst, host, &words) : kOk;
        // Bytes kept whole over the stretch (a record freed, then taken
        // again from the free chain in the same run) are laid over it all
        // below: the file's bytes are not wanted.
        if (rc == kOk && !KeptCovers(host, position, length))
            rc = ReadFromFile(inst, fcb, position, buffer, length);
        // A durable or deferred change's writes not yet in the file (held_writes.h).
        if (rc == kOk && HasHeldBytes(inst, host))
            OverlayHeldWrites(inst, host, position, buffer, length);
        if (rc != kOk || !redo || !SharedRedoMoved(inst, host, words)) return rc;
    }
}

int ReadAvailableAt(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                    void* buffer, std::size_t length, std::size_t* done) {
    *done = 0;
    int rc = EnsureFileHandle(inst, fcb);
    if (rc != kOk) return rc;
    if (SeekFileHandle(fcb, static_cast<std::int64_t>(position)) != kOk) return SeekError(fcb);
    platform::File& file = *fcb.Host()->handle;
    ++inst.stats.reads;
    if (file.ReadAt(position, buffer, length, done) == platform::FileStatus::Failed) {
        inst.systemError = file.SystemError();
        return kShortRead;
    }
    inst.stats.bytesRead += static_cast<std::uint32_t>(*done);
    if (HasHeldBytes(inst, *fcb.Host()))
        OverlayHeldWrites(inst, *fcb.Host(), position, buffer, *done);
    return kOk;
}

namespace {

// The head view of a shared file (open for reading and writing: one that
// takes stores), made at its first use; null when the file has none. Its
// first `*headers` bytes are the file's headers: every header lies in the
// file from its making on, and files never shrink.
platform::MappedHead* HeadView(FileControlBlock& host, std::uint64_t* headers) {
    *headers = std::min<std::uint64_t>(kHeadViewSize,
                                       std::uint64_t{kHeaderSize} * (host.header.memberCount + 1u));
    if (!host.headViewTried) {
        host.headViewTried = true;
        host.headView = host.handle->MapHead(kHeadViewSize, *headers, !host.IsReadOnly());
    }
    return host.headView.get();
}

// A write of the leads of a shared file's headers (ends, chain, root, first
// leaf, serial, count) that changes several words, made in a change of the
// file: each changed word is one store into the head view. The change holds
// the file's change lock, so no other writer comes between the stores, and
// its log saved the leads before the write (they belong to the change): a
// writer killed between two stores leaves a change marked under way, which
// the next reader or writer mends from the log as it mends one killed after
// a transfer. A reader beside a live writer may see the new words before
// the last one is stored, as it may see a transfer's bytes land. Only whole
// aligned four-byte words inside the write, and only leads: the other header
// bytes are each open's bookkeeping, never rolled back, written under the
// header's lock byte. False, the write then a transfer, otherwise; a store
// that fails on the way leaves the rest to the transfer too. `held`: the
// view's bytes before the write, `first` and `last` the first and last of
// them it changes.
bool StoredWordByWord(FileControlBlock& host, platform::MappedHead& view, std::uint64_t position,
                      const std::uint8_t* bytes, const std::uint8_t* held, std::size_t length,
                      std::size_t first, std::size_t last) {
    constexpr std::uint64_t kWord = 4;
    if (!HeaderInChange(host)) return false;
    const std::uint64_t from = (position + first) / kWord * kWord;
    const std::uint64_t to = (position + last) / kWord * kWord + kWord;
    if (from < position || to > position + length) return false;
    auto changed = [&](std::uint64_t word) {
        const std::size_t at = static_cast<std::size_t>(word - position);
        return std::memcmp(held + at, bytes + at, kWord) != 0;
    };
    for (std::uint64_t word = from; word < to; word += kWord) {
        if (changed(word) && word % kHeaderSize + kWord > kHeaderLeadSize) return false;
    }
    for (std::uint64_t word = from; word < to; word += kWord) {
        if (changed(word) &&
            !view.StoreWord(word, bytes + static_cast<std::size_t>(word - position), kWord))
            return false;
    }
    return true;
}

// Most writes of a shared file's header change one aligned word of it: a
// member's key count with its change counter, or the change counter alone.
// Such a write is one store into the head view instead of a transfer. The
// file holds the same bytes after it as after the transfer, another process
// sees the word old or new, and a writer killed at any instruction leaves it
// whole, as a transfer of a header does. A write that changes more than one
// word is a transfer, as is every write of a file without a writable view
// (exclusive, read-only, or on a network file system, where another
// workstation need not see a view's stores before the lock is freed).
bool StoredInHeadView(FileControlBlock& fcb, std::uint64_t position, const void* buffer,
                      std::size_t length) {
    FileControlBlock& host = *fcb.Host();
    if (!host.IsShared() || length == 0 || length > kHeadViewSize) return false;
    std::uint64_t headers = 0;
    platform::MappedHead* view = HeadView(host, &headers);
    if (!view || !view->Writable() || position + length > headers ||
        !InsideKnownSize(fcb, position + length)) {
        return false;
    }
    std::uint8_t held[kHeadViewSize];
    if (!view->CopyOut(position, held, length)) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t first = 0;
    while (first < length && held[first] == bytes[first]) ++first;
    if (first == length) return true;  // the file holds these bytes already
    std::size_t last = length - 1;
    while (held[last] == bytes[last]) --last;
    // The narrowest aligned word inside the write that holds every change.
    for (std::size_t width = 1; width <= 8; width *= 2) {
        const std::uint64_t word = (position + first) / width * width;
        if (word < position || word + width > position + length) break;
        if (word + width > position + last) {
            return view->StoreWord(word, bytes + (word - position), width);
        }
    }
    return StoredWordByWord(host, *view, position, bytes, held, length, first, last);
}

}  // namespace

int PeekHeadByte(FileControlBlock& host, std::uint64_t position) {
    if (!host.IsShared() || !host.handle || !host.handle->IsOpen()) return -1;
    std::uint64_t headers = 0;
    const platform::MappedHead* view = HeadView(host, &headers);
    std::uint8_t byte = 0;
    if (!view || position >= headers || !view->CopyOut(position, &byte, 1)) return -1;
    return byte;
}

bool StoreHeadByte(FileControlBlock& host, std::uint64_t position, std::uint8_t value) {
    if (!host.IsShared() || !host.handle || !host.handle->IsOpen()) return false;
    std::uint64_t headers = 0;
    platform::MappedHead* view = HeadView(host, &headers);
    return view && view->Writable() && position < headers && view->StoreWord(position, &value, 1);
}

std::uint64_t HeadersEnd(const FileControlBlock& host) {
    return std::uint64_t{kHeaderSize} * (host.header.memberCount + 1u);
}

bool PeekNodeSequence(FileControlBlock& host, NodeSequence* sequence) {
    if (!host.IsShared() || !host.IsIndex() || !host.handle || !host.handle->IsOpen()) return false;
    std::uint64_t headers = 0;
    const platform::MappedHead* view = HeadView(host, &headers);
    if (!view || headers < kHeaderSize) return false;
    const auto* words = reinterpret_cast<const std::uint64_t*>(view->Bytes() + kNodeSequenceOffset);
    sequence->words = __atomic_load_n(words, __ATOMIC_ACQUIRE);
    return true;
}

bool NodeSequenceStands(FileControlBlock& host, const NodeSequence& before) {
    std::atomic_thread_fence(std::memory_order_acquire);
    NodeSequence after;
    if (!PeekNodeSequence(host, &after)) return false;
    return after.words >> 32 == before.words >> 32;
}

bool AdvanceSequenceWord(platform::File& file, platform::MappedHead* view, int offset, bool odd) {
    std::uint8_t bytes[4];
    bool known = false;
    if (view && view->Writable() && view->Length() >= kHeaderSize) {
        PutU32(bytes,
               __atomic_load_n(reinterpret_cast<const std::uint32_t*>(view->Bytes() + offset),
                               __ATOMIC_ACQUIRE));
        known = true;
    }
    std::size_t done = 0;
    if (!known && (file.ReadAt(static_cast<std::uint64_t>(offset), bytes, sizeof bytes, &done) !=
                       platform::FileStatus::Ok ||
                   done != sizeof bytes)) {
        return false;
    }
    const std::uint32_t word = GetU32(bytes);
    // Always on: a reader that saw the word before compares it, whatever
    // the parity a dead writer left.
    PutU32(bytes, word + (((word & 1u) != 0) == odd ? 2u : 1u));
    if (known) return view->StoreWord(static_cast<std::uint64_t>(offset), bytes, sizeof bytes);
    return file.WriteAt(static_cast<std::uint64_t>(offset), bytes, sizeof bytes) ==
           platform::FileStatus::Ok;
}

bool AdvanceNodeSequence(FileControlBlock& host, int offset, bool odd) {
    if (!host.IsShared() || !host.IsIndex() || !host.handle || !host.handle->IsOpen()) return true;
    std::uint64_t headers = 0;
    return AdvanceSequenceWord(*host.handle, HeadView(host, &headers), offset, odd);
}

// Without a head view (a network file system) the word is read and stored
// as one aligned transfer of its 8 bytes: the machine whose disk holds the
// file serves them from the pages its own processes' views show.
bool ReadCommitWord(FileControlBlock& host, std::uint64_t* words) {
    if (!host.IsShared() || host.IsIndex() || !host.handle || !host.handle->IsOpen()) return false;
    std::uint64_t headers = 0;
    const platform::MappedHead* view = HeadView(host, &headers);
    if (headers < kHeaderSize) return false;
    if (!view) {
        std::uint8_t bytes[8];
        std::size_t done = 0;
        if (host.handle->ReadAt(kCommitWordOffset, bytes, sizeof bytes, &done) !=
                platform::FileStatus::Ok ||
            done != sizeof bytes)
            return false;
        *words = GetU32(bytes) | std::uint64_t{GetU32(bytes + 4)} << 32;
        return true;
    }
    const auto* word = reinterpret_cast<const std::uint64_t*>(view->Bytes() + kCommitWordOffset);
    *words = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    return true;
}

bool StoreCommitWord(FileControlBlock& host, std::uint64_t words) {
    std::uint64_t headers = 0;
    platform::MappedHead* view = HeadView(host, &headers);
    if (headers < kHeaderSize || (view && !view->Writable())) return false;
    std::uint8_t bytes[8];
    PutU32(bytes, static_cast<std::uint32_t>(words));
    PutU32(bytes + 4, static_cast<std::uint32_t>(words >> 32));
    if (!view)
        return host.handle->WriteAt(kCommitWordOffset, bytes, sizeof bytes) ==
               platform::FileStatus::Ok;
    return view->StoreWord(kCommitWordOffset, bytes, sizeof bytes);
}

bool ReadBytesToSave(FileControlBlock& host, std::uint64_t position, void* buffer,
                     std::size_t length, std::size_t* done) {
    *done = length;
    const std::uint64_t end = position + length;
    std::uint64_t headers = 0;
    if (host.IsShared() && end <= kHeadViewSize) {
        const platform::MappedHead* view = HeadView(host, &headers);
        if (view && end <= headers && view->CopyOut(position, buffer, length)) return true;
    }
    // An exclusive data file's read windows hold what the file holds (and
    // what this open wrote into it since).
    if (KeepsReadWindows(host) && host.windows.Serve(position, buffer, length)) return true;
    // An index's whole-file view, made as a read of a node would make it: a
    // change writes the nodes it read, so their pages are there already. A
    // data file's view only where its pages were copied from before: a
    // record written for the first time is not worth a page of the view.
    if (host.IsIndex() && !host.dataViewRefused &&
        (!host.dataView || end > host.dataView->Length())) {
        host.dataView.reset();
        host.dataView =
            host.handle->MapHead(static_cast<std::size_t>(host.knownSize + kWholeViewRoom), end);
        if (!host.dataView) host.dataViewRefused = true;
    }
    if (host.dataView && end <= host.dataView->Length() &&
        ((host.IsIndex() && !host.IsShared()) || host.dataView->Touched(position, length)) &&
        host.dataView->CopyOut(position, buffer, length)) {
        return true;
    }
    *done = 0;
    return host.handle->ReadAt(position, buffer, length, done) != platform::FileStatus::Failed;
}

int WriteAtPosition(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                    const void* buffer, std::size_t length) {
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        WriteStatusLine("Warning: write size request > 2GB");
        WriteStatusLine(fcb.Host()->name);
        return kTransferTooLarge;
    }
    int rc = EnsureFileHandle(inst, fcb);
    if (rc != kOk) return rc;
    if (SeekFileHandle(fcb, static_cast<std::int64_t>(position)) != kOk) return SeekError(fcb);
    FileControlBlock& host = *fcb.Host();
    rc = SaveBeforeWrite(inst, host, position, length, buffer);
    if (rc != kOk) return rc;
    if (WriteFault()) WriteFault()();
    ++inst.stats.writes;
    inst.stats.bytesWritten += static_cast<std::uint32_t>(length);
    if (HoldsWrites(inst, host) && DeferredChange(inst, host) && position < HeadersEnd(host)) {
        // A deferred change holds only the lead of each header, which its
        // commit holds too; the rest is the open's bookkeeping (the update
        // flag and the undo log's mark before it), written at once and in
        // order, as a kill-safe change's writes are.
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        const std::uint64_t end = position + length;
        const std::uint64_t headers = std::min(end, HeadersEnd(host));
        for (std::uint64_t at = position; at < headers;) {
            const std::uint64_t block = at / kHeaderSize * kHeaderSize;
            const std::uint64_t lead = block + kHeaderLeadSize;
            const std::uint64_t to = std::min(headers, at < lead ? lead : block + kHeaderSize);
            const std::uint8_t* from = bytes + (at - position);
            const auto piece = static_cast<std::size_t>(to - at);
            if (at < lead) {
                HoldWrite(inst, host, at, from, piece);
                host.windows.Wrote(at, from, piece);
            } else if (const int rc = WriteThrough(inst, host, at, from, piece); rc != kOk) {
                return rc;
            }
            at = to;
        }
        if (headers == end) return kOk;
        buffer = bytes + (headers - position);
        length = static_cast<std::size_t>(end - headers);
        position = headers;
    }
    if (HoldsWrites(inst, host)) {
        // A durable change: the file's bytes wait for its commit; new
        // space past the end is written at once (held_writes.h).
        InsideKnownSize(host, position + length);
        const std::size_t held = position >= host.knownSize
                                     ? 0
                                     : static_cast<std::size_t>(std::min<std::uint64_t>(
                                           length, host.knownSize - position));
        if (held > 0) {
            HoldWrite(inst, host, position, buffer, held);
            host.windows.Wrote(position, buffer, held);
        }
        if (held == length) return kOk;
        position += held;
        buffer = static_cast<const std::uint8_t*>(buffer) + held;
        length -= held;
    }
    return WriteThrough(inst, host, position, buffer, length);
}

std::uint64_t WritesInPlace() {
    return g_writesInPlace.load(std::memory_order_relaxed);
}

void CountWriteInPlace() {
    g_writesInPlace.fetch_add(1, std::memory_order_relaxed);
}

void ForgetLockedRead(FileControlBlock& host) {
    if (host.deferredState) host.deferredState->lockedRead.clear();
}

int WriteThrough(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                 const void* buffer, std::size_t length) {
    platform::File& file = *host.handle;
    if (position + length > HeadersEnd(host)) CountWriteInPlace();
    if (StoredInHeadView(host, position, buffer, length)) {
        host.windows.Wrote(position, buffer, length);
        return kOk;
    }
    ForgetSoundNodes(host, position, length);
    // Every node write of a shared index, in a change or outside one (a
    // bulk load), is framed by the second sequence word: a reader takes no
    // half of it without a lock, and a writer in its change takes no node
    // lock byte (NodesInChange).
    const bool framed = host.IsShared() && host.IsIndex() && position >= HeadersEnd(host);
    if (framed && !AdvanceNodeSequence(host, kLoneWriteSequenceOffset, true)) return kShortWrite;
    const bool written = file.WriteAt(position, buffer, length) == platform::FileStatus::Ok;
    if (framed && !AdvanceNodeSequence(host, kLoneWriteSequenceOffset, false) && written) {
        host.windows.Wrote(position, buffer, length);
        return kShortWrite;
    }
    if (!written) {
        inst.systemError = file.SystemError();
        host.windows.Clear();  // the file may hold part of the write
        return kShortWrite;
    }
    host.windows.Wrote(position, buffer, length);
    host.knownSize = std::max<std::uint64_t>(host.knownSize, position + length);
    return kOk;
}

void RunWriteFault() {
    if (WriteFault()) WriteFault()();
}

void SetWriteFault(std::function<void()> fault) {
    WriteFault() = std::move(fault);
}

int ReadSharedHeaderBytes(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                          void* buffer, std::size_t length) {
    FileControlBlock& host = *fcb.Host();
    if (!host.IsShared()) return ReadAtPosition(inst, fcb, position, buffer, length);
    const int rc = EnsureFileHandle(inst, fcb);
    if (rc != kOk) return rc;
    std::uint64_t headers = 0;
    const platform::MappedHead* view = HeadView(host, &headers);
    if (!view || position + length > headers) {
        return ReadAtPosition(inst, fcb, position, buffer, length);
    }
    if (Settings().sharedRedo) {
        // The leads belong to the commits: kept over the head view's bytes.
        const int caught = CatchUpSharedRedo(inst, host);
        if (caught != kOk) return caught;
    }
    std::memcpy(buffer, view->Bytes() + position, length);
    if (Settings().sharedRedo ? HasHeldBytes(inst, host) : !inst.heldWrites.empty())
        OverlayHeldWrites(inst, host, position, buffer, length);
    return kOk;
}

bool InsideKnownSize(FileControlBlock& fcb, std::uint64_t end) {
    FileControlBlock& host = *fcb.Host();
    if (end <= host.knownSize) return true;
    if (!host.handle) return false;
    const std::int64_t size = host.handle->Size();
    if (size < 0) return false;
    host.knownSize = std::max<std::uint64_t>(host.knownSize, static_cast<std::uint64_t>(size));
    return end <= host.knownSize;
}

namespace {

// Locks the transferred bytes like a waiting lock byte; false when every try
// was refused.
bool LockTransfer(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                  std::size_t length) {
    if (EnsureFileHandle(inst, fcb) != kOk) return false;
    platform::File& file = *fcb.Host()->handle;
    for (LockWait wait(Settings().lockRetries + 1, 1); wait.Next();) {
        if (file.LockRange(position, length) == platform::FileStatus::Ok) return true;
        // Never wait holding lock bytes for held writes (held_writes.h).
        if (HoldsUnlocks(inst)) {
            LetHeldWritesGo(inst);
            if (file.LockRange(position, length) == platform::FileStatus::Ok) return true;
        }
    }
    inst.systemError = file.SystemError();
    return false;
}

}  // namespace

int ReadAtPositionLocked(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                         void* buffer, std::size_t length) {
    if (!LockTransfer(inst, fcb, position, length)) return kShortRead;
    const int rc = ReadAtPosition(inst, fcb, position, buffer, length);
    fcb.Host()->handle->UnlockRange(position, length);
    return rc;
}

int WriteAtPositionLocked(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                          const void* buffer, std::size_t length) {
    if (!LockTransfer(inst, fcb, position, length)) return kShortWrite;
    const int rc = WriteAtPosition(inst, fcb, position, buffer, length);
    if (!HoldUnlockRange(inst, *fcb.Host(), position, length))
        fcb.Host()->handle->UnlockRange(position, length);
    return rc;
}

int FillNewSpace(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t from,
                 std::uint64_t to) {
    if (inst.scratch.empty()) return kNoStartMemory;
    // A data file's extent in one transfer (it took one a scratch block).
    static constexpr std::size_t kFillPiece = 64 * 1024;
    static constexpr auto kFill = [] {
        std::array<std::uint8_t, kFillPiece> bytes{};
        bytes.fill(0xFF);
        return bytes;
    }();
    while (from < to) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kFill.size()));
        const int rc = WriteAtPosition(inst, fcb, from, kFill.data(), piece);
        if (rc != kOk) return rc;
        from += piece;
    }
    return kOk;
}

}  // namespace isam
