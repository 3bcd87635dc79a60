#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// Engine internals used directly by the maintenance utilities and by the
// engine's own handlers. Everything here expects the serializer to be held
// (one engine call at a time) unless it says otherwise.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "QN_TEKRA/isam/errors.h"
#include "QN_TEKRA/isam/file_header.h"
#include "QN_TEKRA/isam/instance.h"

namespace isam {

// ---- instances (instance_ring.cpp) -------------------------------------------

// The instance the engine works on, or null.
EngineInstance* CurrentInstance();
void SetCurrentInstance(EngineInstance* instance);
// The calling thread's block from the thread table, or null. Takes the
// engine's critical section.
EngineInstance* GetThreadInstance();
// Makes the calling thread's registered instance current; with none, parks
// the ring and clears the current pointer. Called by `eng_acquire`.
void MakeCallerCurrent();

// Registers an unnamed instance for the calling thread. 0 with the serializer
// left taken (the next dispatcher call gives it back); kNamedInstance for a
// name; kInstanceRegistered when the thread has one already;
// kNoInstanceMemory without memory.
int RegisterInstance(const char* name);
// 0, kNoInstanceRegistered (no instance at all) or kInstanceNotFound. Null
// name: by thread id.
int MakeInstanceCurrent(const char* name);
// Unlinks the calling thread's instance: 0, kNamedInstance,
// kNoInstanceRegistered or kInstanceNotFound. Expects the
// serializer held.
int UnregisterInstance(const char* name);

// Forgets the ring and the parked pointer (the thread table is going away).
void ClearInstanceRing();

// Stores `code` in `eng_errcode`, the ISAM error and the last-error slot with
// the file it concerns; returns the code.
int SetIsamError(int code, int file);
// Stores `code` in `eng_errcode` of the current instance and returns it.
int SetError(int code);

// A temporary name "<base>T1234567" (`base` is a folder with its separator, or
// a name's lead), proved free by an exclusive create whatever the user flags:
// 0, or 17 when no free name was found.
int MakeTempNameAt(EngineInstance& inst, const std::string& base, std::string* name);

// ---- serializer (serializer.cpp) ----------------------------------------

void eng_acquire(std::uint16_t function);
void eng_release(std::uint16_t function);
// Test seam: forces the nesting count (to reach the unbalanced-release stop).
void SetSerializerDepthForTest(int depth);

// ---- file table and headers (file_control.cpp) --------------------------

// The block of an open file: kNotStarted, kBadFileNumber or kNoOpenFile in
// `*error` and null on failure.
FileControlBlock* LookupOpenFile(EngineInstance& inst, int number, int* error);
// The block for a create or open of `number`: grows the table once to
// number + 32 slots (at most kMostFileNumbers); kBadFileNumber when the
// number stays outside; creates
// the block on first use. A slot in a state other than n/y/m/v/w stops the
// engine with kStopBadSlotState.
FileControlBlock* SlotForNumber(EngineInstance& inst, int number, int* error);
// Checks a slot's state byte (kStopBadSlotState for an unknown one).
void CheckSlotState(const FileControlBlock& fcb);

// Reads the file's 128-byte header from its offset into the block.
// 0, kSeekFailed / kShortRead on a failed transfer.
int LoadFileHeader(FileControlBlock& fcb);
// Writes the whole header (a member: bytes 12-127 at offset + 12), adding 1 to
// the write counter. Without `lead`, a shared file's header from byte 40 on
// only: the lead and change counter belong to the writers in a change
// (`HeaderInChange`). 0 or the transfer error.
int WriteFileHeader(FileControlBlock& fcb, bool lead = true);
// Writes the lead bytes 0-27 (ends, chain head, root, first leaf, serial and
// count) at the header's offset.
int WriteHeaderLead(FileControlBlock& fcb);
// Re-reads the lead bytes of a shared file's header (a no-op for a file opened
// exclusively, whose copy is always current). For an index it reads the
// change counter with them: when the counter moved, the node buffers held for
// the index are dropped.
int RefreshHeaderLead(FileControlBlock& fcb);
// A shared index whose nodes this open wrote: raises the change counter under
// the header lock, so that other opens drop the nodes they hold. Every call
// that wrote nodes publishes before it answers. 0 or the transfer error.
int PublishNodeChanges(EngineInstance& inst, FileControlBlock& fcb);
// Writes the lead under the header lock after a refresh, publishing the node
// changes of a shared index in the same transfer.
int WriteHeaderLeadPublishing(FileControlBlock& fcb);
// Marks the first change of this open of the file: update flag 255 on disk.
// A shared file's flag is read again and set under the header lock.
int MarkFileChanged(FileControlBlock& fcb);
// Shared writers: whether another process holds the host open for changes
// (its writer mark), and taking this open's mark (once its open has passed
// the update-flag test, and again when a handle closed on demand is reopened).
bool OtherWritersOpen(FileControlBlock& host);
void TakeWriterMark(FileControlBlock& host);
// Gives this open's writer mark back (a closing open, under the header lock,
// so that the next closer no longer counts it).
void DropWriterMark(FileControlBlock& host);
// Under the host's header lock, with the update flag 255: whether a writer
// that had changes open is gone without closing (its changing-writers bit
// set, its writer mark held by nobody); this open's own bit does not count.
bool DeadWriterMarked(EngineInstance& inst, FileControlBlock& host);
// Under the host's header lock: takes this open's changing-writers bit off
// (a close, or a handle closed on demand, that leaves the flag set).
int ClearChangingWriter(EngineInstance& inst, FileControlBlock& host);
// Takes this open's changing-writers bit off under the header lock before
// its handle is closed on demand; the reopen marks it again at its next change.
void LeaveChangesForClose(EngineInstance& inst, FileControlBlock& host);

// ---- platform layer (file_io.cpp) ---------------------------------------

// Opens `path` for the engine mode bits: read-only when 0x08 without 0x01,
// shared when 0x01 or 0x08, else exclusive. Honours the open-handle limit.
// 0, or -1 with the instance's system error set.
int OpenFileHandle(EngineInstance& inst, FileControlBlock& fcb, const std::string& path,
                   std::uint16_t mode);
// Creates `path` new, read-write and exclusive. 0, or -1 (`eng_errcode` -1).
int CreateFileHandle(EngineInstance& inst, FileControlBlock& fcb, const std::string& path);
// Closes the host's handle: 0 or -1.
int CloseFileHandle(EngineInstance& inst, FileControlBlock& fcb);
// Reopens a file closed for the handle limit; 0 or kReopenFailed.
int EnsureFileHandle(EngineInstance& inst, FileControlBlock& fcb);
// Validates an absolute position for the next transfer: 0 or kSeekFailed.
int SeekFileHandle(FileControlBlock& fcb, std::int64_t position);
// Positioned transfers of the host's handle: 0, kSeekFailed, kShortRead
// (read) or kShortWrite (write).
int ReadAtPosition(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                   void* buffer, std::size_t length);
int WriteAtPosition(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                    const void* buffer, std::size_t length);
// The transfer (or store into the head view) of a write, with nothing saved
// or held: 0 or kShortWrite. The held writes of a durable change go this way.
int WriteThrough(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                 const void* buffer, std::size_t length);
// One read of up to `length` bytes straight from the file (no read window):
// `*done` gets the bytes the file held there. 0, kSeekFailed or kShortRead
// (a failed read).
int ReadAvailableAt(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                    void* buffer, std::size_t length, std::size_t* done);
// Test seam: runs before every write of `WriteAtPosition` (a crash test stops
// the process at a chosen write); empty: nothing runs.
void SetWriteFault(std::function<void()> fault);
// Runs the write fault, where a write of the engine's own (its undo log's)
// stands for a write of the file.
void RunWriteFault();
// A byte of a shared file's headers as its head view shows it (no system
// call), or -1 when the file has no view (not shared, its handle closed, a
// network file system).
int PeekHeadByte(FileControlBlock& host, std::uint64_t position);
// Stores a byte of a shared file's headers through its head view (one store,
// no system call); false when the file has no view that takes stores.
bool StoreHeadByte(FileControlBlock& host, std::uint64_t position, std::uint8_t value);
// The node sequence of a shared index (file_header.h, host bytes 120-127):
// every node write of a shared index is framed by its second word, so a
// node read without a lock is whole when that word was even before the
// read and had not moved by its end.
struct NodeSequence {
    std::uint64_t words = 0;  // bytes 120-127 as one little-endian load
    bool Even() const { return (words & 0x0000000100000000ull) == 0; }
};
// The sequence from the host's head view (no system call); false when the
// file has none (not a shared index, its handle closed, a network file
// system): its nodes are read under the change lock.
bool PeekNodeSequence(FileControlBlock& host, NodeSequence* sequence);
// After a read begun at `before`: whether no node was written meanwhile.
bool NodeSequenceStands(FileControlBlock& host, const NodeSequence& before);
// Moves the sequence word at `offset` of the index file behind `file` on to
// its next odd (`odd`) or even value (by two when it is that already),
// through `view` when it takes stores, else by transfers. The caller is the
// word's only writer (it holds the change lock, or, for the second word,
// writes nodes outside a change: a bulk load, under its header lock). False when the word
// could not be written.
bool AdvanceSequenceWord(platform::File& file, platform::MappedHead* view, int offset, bool odd);
// The same for an open host; true at once for a file that is not a shared
// index.
bool AdvanceNodeSequence(FileControlBlock& host, int offset, bool odd);
// The commit word of a shared data file (file_header.h, bytes 120-127: the
// commits' end low, the generation high), one load from its head view;
// false when the file has none (a network file system: no shared redo run).
bool ReadCommitWord(FileControlBlock& host, std::uint64_t* words);
// Stores it with one store instruction (the caller holds the change lock).
bool StoreCommitWord(FileControlBlock& host, std::uint64_t words);
// The end of a file's headers (the host's and its members').
std::uint64_t HeadersEnd(const FileControlBlock& host);
// Writes of this process into a file's existing bytes (a write through an
// open, a log's bytes written back), counted: bytes read before the count
// moved may be stale.
std::uint64_t WritesInPlace();
void CountWriteInPlace();
// A shared data file's change lock let go: the record read under it is
// forgotten.
void ForgetLockedRead(FileControlBlock& host);
// The bytes the file itself holds at [position, position + length), inside
// its known size (no held write laid over them), for the undo log to save
// before a write replaces them: copied from a view of the file where one
// holds them (a shared file's head view, an exclusive data file's read
// windows, an index's whole-file view), else one transfer. The view's pages
// are the file's own, so the copy is what the transfer would give. `*done`:
// the bytes got (fewer at a file cut short). False when the transfer failed.
bool ReadBytesToSave(FileControlBlock& host, std::uint64_t position, void* buffer,
                     std::size_t length, std::size_t* done);
// Reads bytes of a shared file's headers (the first kHeadViewSize bytes, up
// to the end of the last member's header): from the file's head view where
// the file system gives one, which shows every process's writes without a
// transfer, else as `ReadAtPosition`.
int ReadSharedHeaderBytes(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                          void* buffer, std::size_t length);
// The same under a lock of the transferred bytes (waiting like a lock byte);
// kShortRead / kShortWrite when the lock cannot be had: the transfer never
// goes ahead unlocked.
int ReadAtPositionLocked(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                         void* buffer, std::size_t length);
int WriteAtPositionLocked(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                          const void* buffer, std::size_t length);
// Whether the file behind the handle reaches `end` bytes. The size is asked
// of the system only past the largest size seen through this handle: the
// engine's files never shrink.
bool InsideKnownSize(FileControlBlock& fcb, std::uint64_t end);
// Writes 0xFF bytes over [from, to), up to 64 KiB a transfer; kNoStartMemory
// before the engine has its scratch block.
int FillNewSpace(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t from, std::uint64_t to);

// ---- lock primitive (file_locks.cpp) -------------------------------------

enum class LockAction { Wait, Trial, Unlock };
enum class LockTarget { Record, Node };

// The byte of lock number n: 2^32 - 0x40001 - n.
std::uint64_t LockByteOffset(std::uint32_t n);
std::uint32_t RecordLockNumber(const FileControlBlock& fcb, std::uint32_t position);
std::uint32_t NodeLockNumber(const FileControlBlock& fcb, std::uint32_t position);
inline std::uint32_t HeaderLockNumber(const FileControlBlock& fcb) {
    return fcb.member;
}

// Takes, tries or frees lock byte n of the file. Files not opened 0x01 or 0x08
// lock nothing (0). Waiting: one try, a few more at once, then tries after
// growing pauses as long in all as `Settings().lockRetries` pauses of
// `Settings().lockPauseMs` (LockWait). Failures: kLockRefused / kNodeLockRefused,
// kUnlockFailed / kNodeUnlockFailed (record / node), kLockRegionReached when
// the physical end reaches the lock byte.
int LockFileRegion(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t n, LockAction action,
                   LockTarget target);
// The tries of a waiting lock: the first ones at once, then tries after
// pauses that grow from 1 ms to `Settings().lockPauseMs`, until the pauses
// add up to what the fixed pauses of the same loop did (`total` tries, the
// ones from `firstPaused` on each after one `lockPauseMs`). Another process
// holds a lock for a few system calls as a rule: a waiter then wakes soon
// after it is freed, and still waits as long in all before it is refused.
// A try falls on every multiple of `lockPauseMs` (a growing pause that would
// pass one is shortened to end on it): a lock freed by n pauses' time is
// taken by then, never later than the fixed pauses took it.
class LockWait {
  public:
    LockWait(int total, int firstPaused);
    // Before each try, the first included: false when none is left; pauses
    // when the tries at once are spent.
    bool Next();
    // Pauses made so far.
    int Pauses() const { return pauses_; }

  private:
    int attempt_ = 0;
    int total_;
    int firstPaused_;
    std::int64_t leftMs_;  // of the pauses the fixed ones would have made
    std::int64_t nextMs_ = 1;
    std::int64_t sleptMs_ = 0;
    int pauses_ = 0;
};

// Whether this process is in a change of any shared file: it then holds
// change locks that another process, holding the change lock of a file
// this one waits for, may wait for.
bool InAnyChange(const EngineInstance& inst);

// Header lock of the file's header (nests: the platform counts holds).
int LockHeader(EngineInstance& inst, FileControlBlock& fcb);
int UnlockHeader(EngineInstance& inst, FileControlBlock& fcb);
// No lock byte held beside the header's.
inline constexpr std::uint32_t kNoHeldLock = 0xFFFFFFFFu;
// Frees the header lock and lock byte `held` (held by this open too) at once:
// one system call where the handle holds nothing between the two bytes.
// Inside a change (`HeaderInChange`) the header has no byte to free: only
// a data file's `held` goes (an index's node byte was never taken,
// `NodesInChange`).
int UnlockHeaderWith(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t held);
// The header lock of a call that changes the header's lead (ends, chain,
// root, first leaf, serial, count) or its change counter. Every writer of
// those bytes of a shared file takes the file's change lock first
// (undo_log.h) and holds it throughout, so one in a change needs no byte of
// its own for them: nothing is taken or freed then (no system call). The
// other header bytes (update flag, undo mark, changing-writers bits, close
// time) are still written under the header's lock byte, inside a change or
// not, as are the lead and counter by a call outside one.
bool HeaderInChange(const FileControlBlock& fcb);
int LockHeaderInChange(EngineInstance& inst, FileControlBlock& fcb);
int UnlockHeaderInChange(EngineInstance& inst, FileControlBlock& fcb);
// Whether a writer of the index's nodes goes without their lock bytes: a
// call in a change of the shared file holds its change lock, so no other
// writer changes a node meanwhile, and a reader takes a node whole by the
// node sequence (every node write of a shared index is framed by its
// second word) or under the change lock (node_pool.cpp), never by a node's
// lock byte alone. A writer outside a change (a bulk load) still takes them.
inline bool NodesInChange(const FileControlBlock& fcb) {
    return HeaderInChange(fcb);
}

// ---- file growth and update checks (data_records.cpp) --------------------------

// Places a new item of `unit` bytes behind the host's logical end (aligned up
// to a multiple of `unit` when `align`), growing the physical end by the
// extent and writing the new space 0xFF. The caller holds the header lock and
// writes the header. The position, or 0 with kEndWraps or the
// transfer error in `*error`. With `fillLater` nothing is written: the caller
// fills the new space itself (the compaction's copy, which writes the records
// over it and 0xFF behind them).
std::uint32_t GrowFile(EngineInstance& inst, FileControlBlock& host, std::uint32_t unit, bool align,
                       int* error, bool fillLater = false);
// Before a change: kReadOnly, kChangesRefused (marked against changes) or
// kNeedsTransactions.
int CheckUpdatable(const FileControlBlock& fcb);
// Header count of the key or data file under its header lock: re-read, add
// `delta`, write bytes 0-27. `held`: a lock byte the caller holds (the node it
// changed), freed with the header lock, also when the header lock fails.
int AddToHeaderCount(EngineInstance& inst, FileControlBlock& fcb, int delta,
                     std::uint32_t held = kNoHeldLock);

}  // namespace isam
