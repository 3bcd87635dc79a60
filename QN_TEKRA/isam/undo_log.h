#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The undo log of a data or index file: "<file>.undo" beside it. Every engine
// call that changes a file (a record with its header, a key with its node
// splits, root split, merge, free chain, the file's extension, a header) is
// one change: before each write the bytes it replaces go to the log, and
// when the call ends the log is let go. A writer killed at any instruction
// leaves a log that still holds its change; the next call that takes the
// file's change lock (every changing call does, before any other lock of the
// file) finds it and writes the saved bytes back, so the file is as it was
// before the dead writer's call began. Only one call changes a file at a
// time: whoever holds the change lock and finds a held log knows that its
// writer is gone, whatever the number of writers.
//
// Log, little-endian (a log an earlier build left has the magic "QNUNDO1",
// a 16-byte header with sequence and state only, and holds one change):
// clang-format off
// | offset | size | type | field    | meaning                                           |
// |--------|------|------|----------|---------------------------------------------------|
// | 0      | 8    | raw  | magic    | "QNUNDO2" and a 0 byte                            |
// | 8      | 4    | u32  | sequence | the change (held) or the run of changes (kept)    |
// |        |      |      |          | the entries belong to                             |
// | 12     | 4    | u32  | state    | 0 let go; 1 held (a change under way, its saved   |
// |        |      |      |          | bytes here); 2 held elsewhere (this file is in a  |
// |        |      |      |          | change of several files, whose bytes the first    |
// |        |      |      |          | file's log keeps: the entry names it); 3 kept     |
// |        |      |      |          | (the fast and durable modes: the changes since the|
// |        |      |      |          | last checkpoint, done up to `done`)               |
// | 16     | 4    | u32  | done     | kept: the log's bytes of the changes done; the    |
// |        |      |      |          | entries after them are a change under way         |
// | 20     | 4    | u32  | kind     | kept: 0 a kill-safe run (its entries undo), 1 a   |
// |        |      |      |          | durable run (its changes committed by redo        |
// |        |      |      |          | entries), 2 a deferred run (a kill-safe run of    |
// |        |      |      |          | files opened exclusively: committed by redo       |
// |        |      |      |          | entries, unsynced, its writes held until the      |
// |        |      |      |          | checkpoint); 0 otherwise                          |
// | 24     | 8    | u64  | boot     | kept: FNV-1a of the machine's boot id when the    |
// |        |      |      |          | run began                                         |
// | 32     | ...  |      | entries  | one after another, each:                          |
// | +0     | 4    | u32  | sequence | the change it belongs to                          |
// | +4     | 4    | u32  | length   | bytes that follow                                 |
// | +8     | 4    | u32  | position | where they lie in their file                      |
// | +12    | 4    | u32  | file     | 0 this log's file; n the file the name entry n    |
// |        |      |      |          | last named; 0xFFFFFFFF a name entry (position: n, |
// |        |      |      |          | the bytes: the file's path); 0xFFFFFFFE the first |
// |        |      |      |          | file of a change held elsewhere (position: its    |
// |        |      |      |          | log's sequence, the bytes: its path); 0xFFFFFFFD  |
// |        |      |      |          | a commit (no bytes: the redo entries since the    |
// |        |      |      |          | change's first entry are its new bytes, whole);   |
// |        |      |      |          | n + 0x80000000 a redo entry of file n             |
// | +16    | 4    | u32  | check    | word sum (undo_log.cpp) of the 16 bytes before    |
// |        |      |      |          | and the bytes; FNV-1a of them in an entry an      |
// |        |      |      |          | earlier build wrote                               |
// | +20    | length | raw | bytes   | the file's bytes before the change wrote them (a  |
// |        |        |     |         | redo entry: the bytes the change wrote there)     |
// clang-format on
//
// A change of several files spanning several calls (a record with its keys,
// `BeginChangeSet`) keeps every file's saved bytes in the first file's log;
// each other file's log says, before that file's first write, that its
// change is held there. The first file's log is let go first: that is the
// moment the change is done. A file whose log points to a first file's log
// still held (or kept) with that sequence is mended from it; one that points
// to a log let go or gone on belongs to a change that was done.
//
// An entry whose check fails (its writer was killed while writing it) ends
// the log: its write to the file had not begun. Entries are written back in
// reverse order, so the oldest bytes of a range written twice win.
//
// Header bytes: only the lead of each header (bytes 0-27: ends, chain,
// root, first leaf, serial, count) belongs to a change. The rest (change
// counter, changing-writers bits, update flag, close time) is each open's
// bookkeeping, written under the header lock, and is never rolled back: a
// change counter goes only forward.
//
// Durable mode (the card and payment files): the log is kept from one
// checkpoint to the next, as the fast mode's (kind 1). A change's writes are
// held (held_writes.h) and nothing is saved of what they replace; at its end
// the bytes it wrote, in every file of the change (new space too), go to the
// first file's log as redo entries and a commit entry, in one write, and the
// log is synced once (that write alone, when the log before it is on the
// disk): that is the moment the change is done, before its
// writes go to the files (unsynced) and the call answers. The files need no
// sync until the checkpoint. A change is written in place before its commit
// only when it must let its held writes go to wait for a lock: the bytes
// those writes replace are saved then, and synced before them, to undo it if
// it never commits. So the log holds, after
// its done changes, either nothing, a change that committed (its writes
// perhaps half in the files: a killed writer's), or one that did not (its
// writes perhaps in part in the files, each after its saved bytes reached
// the disk). The next writer writes the first's redo entries again, in
// order (each holds whole bytes: writing them twice changes nothing), or
// the second's saved bytes back, in reverse order, committing the undoing
// itself first (its saved bytes as redo entries, unsynced), so that no
// undone change stays between the run's committed ones; it syncs nothing
// under the locks. After a
// power cut (the log begun in another boot) every committed change since
// the checkpoint is written again in order, and the change after the last
// commit undone. A checkpoint (as the fast mode's, and before a change of
// the other mode) syncs the files the log names, then lets the log go,
// synced, before the next change appends to it: a log let go after the
// files reached the disk, and never overwritten before it is let go on the
// disk. A call that answered is never lost; a change is never half there.
// A durable log the previous form left (held: the change's saved bytes, the
// files synced before it is let go) is mended as before: written back whole.
//
// Fast (kill-safe) mode: the log is kept from one checkpoint to the next.
// Each change appends the bytes it replaces, as in the durable mode (its
// writes held from the first, its entries gathered and written to the log
// in one transfer before them, at its end or before a lock it must wait
// for), and ends by moving `done` past them (unsynced): a killed writer's
// change is the entries after `done`, and the next writer undoes it alone.
// The disk may keep the writes of the files and of the log in any order,
// so the first write since the checkpoint of a stretch of a file waits for the log
// to be synced with that stretch's bytes (which the disk then held); later
// writes of it need no sync (and save only the bytes they alter: the rest
// is as the run's synced entries and the change found it), nor do writes
// of space past the file's end at
// the checkpoint (nothing there was in use). After a power cut (the log's boot is not the
// machine's) the whole log is written back, in reverse order: each stretch
// gets the bytes it had at the checkpoint, so the files are as they were
// there. A checkpoint (every `checkpointChanges` changes or
// `checkpointLogBytes` of log, and at the close) syncs the files the log
// names, then lets the log go, synced. A power cut loses at most the
// changes since the last checkpoint, and tears none. The other files of a
// change set keep pointing to the first file's log until its checkpoint.
// A boot in the log tells a power cut only on a file system that this
// machine alone writes (a local one). On a network folder a kept run is
// begun by whichever workstation changed the files first since the
// checkpoint, and the others go on with it while it is open there: its
// boot is another machine's as a rule, which says nothing of a power cut.
// There a workstation that lost its power is one killed, to the files (the
// file server keeps what it wrote; a power cut of the server is the
// server's own to survive), and its change is mended as a killed writer's.
// A durable run there is still written again whole and checkpointed when
// a workstation other than the one that began it takes it: its commits
// are synced, so that costs a checkpoint and loses nothing.
// A checked file (the default mode) keeps its log the same way and syncs
// nothing before its writes: a killed writer's call is undone alone, and
// after a power cut its update flag sends it to the whole-file check.
//
// Deferred (kill-safe) mode: the kill-safe change of files opened
// exclusively, which nobody else reads. The log is kept as a durable one's
// (kind 2): a change's new bytes and its commit go to the first file's log
// in one write, as a durable change's, but unsynced; its writes are not let
// go to the files after it but kept in memory (held_writes.h), over which
// this open reads, until the run's checkpoint. The checkpoint syncs the log
// (every commit on the disk), writes the kept bytes, syncs the files and
// lets the log go, synced. So the files never hold a byte of the run before
// the log that recovers it is on the disk, and nothing is synced between
// two checkpoints. A killed writer left its committed changes in the log
// (the page cache holds it): the next open writes every one of them again,
// in order, and drops the change after the last commit (whose writes never
// reached the files), then checkpoints. After a power cut the same is done
// with the commits the disk kept: the entries read in order up to the first
// that is torn or of another run, so the files hold the run's first
// changes whole, as far as the disk kept them, and nothing torn.
//
// Shared redo runs (`Settings().sharedRedo`, on by default; off, such
// files keep the kill-safe mode above): the kill-safe change of a data
// file opened shared (and of the indexes of its change sets) commits as a
// deferred one, into the data file's log (kind 2), and writes nothing of
// the files' existing bytes in place. Under the change lock, after the
// commit is counted done, it moves the commit word (file_header.h, bytes
// 120-127 of the data file: the commits' end and the run's generation).
// A workstation that reaches the files over the network (no views) reads
// and stores the word by transfers, so that it and the machine whose disk
// holds them follow one run; a run of another boot (the other machine's)
// is written again whole and checkpointed before a change goes on with
// its own. A process that writes in place (the setting off) and meets such
// a run writes it in place whole first, framed through the file.
// Every process keeps the published commits over the files' bytes: before
// a read or a change it reads the word and keeps the commits from where it
// stopped (node buffers and cached bytes of what they wrote go); a change
// also adopts whole commits a killed writer left unpublished. A checkpoint
// (under the change lock, caught up) makes the generation odd, writes the
// kept bytes in place, syncs the files, lets the log go and stores the next
// even generation with no commits; a reader that saw the generation move
// during its read reads again, and one that sees a new generation forgets
// what it kept. A killed writer's run is written again whole by the next
// change's mend, framed the same way. An index finds the run that holds its
// nodes from its own log (the set's pointer names the data file), and so
// does a set's other data file the run that holds its records (its own
// word does not move for them); a process that has not that data file open
// reads the file's word and log through a read-only handle of their own,
// which takes no lock and writes nothing.
// The log names the files of such a run (its name entries, the pointers of
// a set's other files) by their absolute paths: processes whose working
// folders differ read it. A lone change of such an index mends the run its
// log points to (written in place under the data file's change lock,
// framed through the file). A
// lone change of a shared index while a set of the same process led by a
// shared redo data file is under way joins that set (taken after its
// files): the run under way cannot be written in place first. So does a
// lone change of another shared data file whose bytes that run holds.
// The lock bytes a change frees (a record's among them) stay held until
// its commit is published (held_writes.h): the next process to take one
// catches up with the change before it reads. A change that must wait for
// a lock frees them first and writes nothing in place: the taker reads the
// last published change whole, and that byte no longer guards the change
// under way. (Early writes in place, as a durable change's, would show
// the change only where no commit of the run covers the bytes, and would
// leave a killed writer's bytes in place to undo.)
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/os/file.h"

namespace isam {

struct EngineInstance;
struct FileControlBlock;

enum class UndoState : std::uint32_t { LetGo = 0, Held = 1, HeldElsewhere = 2, Kept = 3 };

// The change lock of a shared file: one byte beyond 4 GiB, past the writer
// marks (file_control.cpp), held by the one call that changes the file.
inline constexpr std::uint64_t kChangeLock = platform::kShareBase + 0x100 + 256;

// One saved stretch of a held log, a durable change's new bytes (redo), or
// its commit.
enum class EntryKind : std::uint8_t { Undo, Redo, Commit };
struct UndoEntry {
    std::uint32_t file = 0;  // 0: the log's own file, n: the file of name entry n
    std::uint32_t position = 0;
    std::size_t at = 0;  // of its bytes in the log's image
    std::size_t length = 0;
    std::size_t head = 0;  // of the entry in the log
    EntryKind kind = EntryKind::Undo;
};

// Bytes a durable change wrote, for its commit.
struct RedoPiece {
    std::uint32_t file = 0;  // as an entry's
    std::uint32_t position = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
};

class UndoLog {
  public:
    // Opens the log of the file `path`, making it when `create`: Ok, NotFound
    // (no log and not `create`) or the platform's failure.
    platform::FileStatus Open(const std::string& path, bool create);
    // Opens the log of the file `path` to read what others wrote to it (a
    // reader's catch-up with a shared redo run), read-only: a user who may
    // not write the files may still read their commits. Nothing is ever
    // written through it. Ok, NotFound or the platform's failure.
    platform::FileStatus OpenToRead(const std::string& path);
    bool IsOpen() const { return file_.IsOpen(); }
    // The log's file, for a reader of what other processes append
    // (`CommitFollower`).
    platform::File& File() { return file_; }
    int SystemError() const { return file_.SystemError(); }
    void Close();
    // The state the file holds (another process may have left it), reading
    // its sequence, `done` and boot; LetGo when it cannot be read.
    UndoState State();
    // The state as last read or written by this object.
    UndoState LastState() const { return state_; }
    std::uint32_t Sequence() const { return sequence_; }
    // A kept log: whether it was begun in another boot of the machine (a
    // power cut or a restart came between). On a network file system, where
    // the boot is that of the workstation that began the run, only for a
    // run of new bytes, which is written again whole at no loss: an undo
    // run's whole writing back would undo the others' done changes. An undo
    // run a workstation began over the network, met on the machine whose
    // own disk holds the folder, is of another boot when the log last
    // changed before this machine started.
    bool FromAnotherBoot() const;
    // Whether the log's writes go through a view of it from now on (a
    // checked file's: nothing syncs its log) or as transfers. Stores into a
    // view are in the file at once, as a write is, and cost no system call;
    // but a sync of pages a view wrote costs more than one of written pages.
    void WriteThroughView(bool on) { viewWrites_ = on; }
    // Starts a change (the log held) when none is under way: 0 or kShortWrite.
    int Start(bool durable);
    // Starts a change of a kept run (`redo`: a durable one): after the
    // changes the log holds, or a new run of them (the caller checkpoints a
    // run of the other kind first). 0 or kShortWrite.
    int StartKept(std::uint32_t kind = 0);
    // A kept run: whether its changes commit by redo entries (durable or
    // deferred), and whether it is a deferred one.
    bool Redo() const { return kind_ != 0; }
    bool Deferred() const { return kind_ == kDeferredRun; }
    std::uint32_t Kind() const { return kind_; }
    // Whether the kept run the log holds is one this object wrote last (it
    // knows where its changes end).
    bool KnowsRun() const { return keptKnown_ && keptSequence_ == sequence_; }
    // Where the entries this object wrote or read last end.
    std::uint64_t End() const { return end_; }
    static constexpr std::uint32_t kDurableRun = 1;
    static constexpr std::uint32_t kDeferredRun = 2;
    // The kind word of an undo run begun over the network: its boot is not
    // that of the machine whose disk holds the log. An earlier build takes
    // a kind it does not know for the undo form, which this run is.
    static constexpr std::uint32_t kUndoRunOverTheNetwork = 0x100;
    // Appends the change's new bytes and its commit in one write; with
    // `synced`, synced (the commit point). When every byte of the log before
    // it that a power cut's mend reads is on the disk (this object synced
    // them, or wrote them with their own sync) the write syncs itself
    // alone: the log's header, whose `done` only a kill's mend reads, stays
    // unsynced. 0 or kShortWrite.
    int Commit(std::span<const RedoPiece> pieces, bool synced);
    // The same at `at` of a durable run's log, outside a change (a mend's
    // undoing: its pieces name files as `names` numbers them, each named
    // first). `*end`: where the log's entries now end. 0 or kShortWrite.
    int CommitAt(std::uint64_t at, std::span<const RedoPiece> pieces,
                 std::span<const std::string> names, std::uint64_t* end);
    // Saves `length` bytes `before`, found at `position` of file `file` (0:
    // the log's own), first starting a change when none is under way. With
    // `durable` the log is synced before the answer. 0 or kShortWrite.
    int Save(std::uint32_t file, std::uint32_t position, const std::uint8_t* before,
             std::size_t length, bool durable);
    // Saves the runs of `before` (each from `position` + its `from`) as
    // entries of the change under way, in one write, unsynced: 0 or
    // kShortWrite.
    struct Run {
        std::size_t from = 0;
        std::size_t length = 0;
    };
    int SaveRuns(std::uint32_t file, std::uint32_t position, const std::uint8_t* before,
                 std::span<const Run> runs);
    // Names file `file` of the change under way: 0 or kShortWrite.
    int SaveName(std::uint32_t file, const std::string& path, bool durable);
    // Says that this file's change is held in the log of `leadPath` under
    // `leadSequence`: 0 or kShortWrite.
    int PointTo(const std::string& leadPath, std::uint32_t leadSequence, bool durable);
    // Whether this log points (as this object wrote it, and unchanged since)
    // to the log of `leadPath` under `leadSequence`.
    bool PointsTo(const std::string& leadPath, std::uint32_t leadSequence) const;
    // Whether this process started a change that it has not let go.
    bool Started() const { return started_; }
    // Ends this object's part in a change without writing (a pointer that
    // stays for the first file's kept log).
    void Pause() { started_ = false; }
    // Lets the change go (the file holds it whole): 0 or kShortWrite.
    int LetGo(bool durable);
    // Kept: the change under way done (unsynced), or the log's entries up to
    // `end` counted done (the change after them undone). 0 or kShortWrite.
    // `othersLook`: whether another process may read the log while this one
    // has the change's files open. When none may, a durable or deferred
    // run's `done` stays in this object until the log's header is next read
    // or written here, or the log closed: its commits say which changes are
    // done, and a killed writer's next open writes every committed change
    // after the `done` the log holds (a deferred run's: from its start)
    // again, which changes nothing. A commit's sync then writes the log's
    // end alone, not its header's page too.
    int MarkDone(bool othersLook = true);
    int MarkDoneAt(std::uint64_t end);
    // Kept: whether the changes or bytes since the run began call for a
    // checkpoint.
    bool CheckpointDue() const;
    // Kept: whether the stretch of file `key` (a path; empty: the log's own)
    // is saved in the log and synced since the run began, and saying it is.
    bool Covered(const std::string& key, std::uint64_t position, std::uint64_t length) const;
    void Cover(const std::string& key, std::uint64_t position, std::uint64_t length);
    // Kept: the stretch is saved and its first write waits for the log's
    // next sync, which covers it.
    void CoverAtSync(const std::string& key, std::uint64_t position, std::uint64_t length);
    bool SyncDue() const { return !pendingCovers_.empty(); }
    // Kept: the size of file `key` when this object first saved a stretch of
    // it in the run (no less than its size at the run's beginning), when
    // known. Space from there on held nothing the run's first state refers to.
    bool KnowsStartSize(const std::string& key) const { return startSizes_.count(key) != 0; }
    void NoteStartSize(const std::string& key, std::uint64_t size) { startSizes_[key] = size; }
    bool BeyondStart(const std::string& key, std::uint64_t position) const;
    std::uint64_t StartSize(const std::string& key) const;
    // Whether bytes were written to the log since it was last synced, and
    // the sync of them: 0 or kShortWrite.
    bool Unsynced() const { return unsynced_; }
    int Sync();
    // Kept: the change's next entries are gathered and written together, in
    // one transfer, by `WritePending` (the caller holds the writes they
    // cover until then: held_writes.h), or before anything else this
    // object writes or reads of the log.
    void DeferEntries() { deferring_ = true; }
    bool EntriesPending() const { return !pending_.empty(); }
    // The gathered entries written (and gathering ended): 0 or kShortWrite.
    int WritePending();
    // A held log read whole: its entries of the current sequence (each
    // naming its file by the index of its path in `names`, 0 the log's own,
    // or, held elsewhere, the first file's path and sequence. `*end`: where
    // the entries it could read end; entries that begin before `from` are
    // left out (their names still read, their bytes not kept: `image` then
    // holds the log from some point before the first entry kept on).
    // kShortRead when it cannot be read.
    int Read(std::vector<std::uint8_t>* image, std::vector<UndoEntry>* entries,
             std::vector<std::string>* names, std::string* leadPath, std::uint32_t* leadSequence,
             std::uint64_t* end = nullptr, std::uint64_t from = 0);
    // Kept: the log's bytes of the changes done.
    std::uint64_t Done() const { return done_; }
    // The entries of the last commit this object appended, as written, and
    // where they begin: empty once it has appended anything since.
    std::span<const std::uint8_t> LastCommit(std::uint64_t* at) const;

  private:
    platform::FileStatus OpenAs(const std::string& path, bool create, platform::Access access);
    int Append(std::uint32_t file, std::uint32_t position, const std::uint8_t* bytes,
               std::size_t length, bool durable, UndoState start);
    int AppendRuns(std::uint32_t file, std::uint32_t position, const std::uint8_t* bytes,
                   std::span<const Run> runs, bool durable, UndoState start);
    int WriteState(UndoState state, bool durable);
    // The `done` this object kept back (MarkDone) into the log's header.
    bool WriteDone();
    // A deferred run whose header says it is kept: `done` moved to `end_`
    // with one store into the header's view (no system call; the state word
    // stays as it is). False, with nothing stored, where there is no
    // writable view or the header says otherwise.
    bool DoneStoredInView();
    int AppendCommit(std::uint64_t at, std::span<const RedoPiece> pieces,
                     std::span<const std::string> names, bool synced);
    // Writes `length` bytes at `at` of the log: stores into its view (in the
    // file at once, as a write is), or a transfer where it has none (a
    // network file system). False when the bytes could not be written.
    // `needed`: whether a power cut's mend reads them (not so the state
    // and `done` a durable run's change rewrites).
    bool Put(std::uint64_t at, const void* bytes, std::size_t length, bool needed = true);
    // Whether the log's file holds written bytes (its entries, old ones or
    // zeros) as far as `end`, growing it with zeros a step at a time as
    // needed. False when it could not be grown.
    bool Grown(std::uint64_t end);
    // Whether the view holds [0, end) of the log, growing the file (never
    // shrinking it: another process may hold a view of it) and mapping it
    // again as needed.
    bool Viewed(std::uint64_t end);

    platform::File file_;
    std::unique_ptr<platform::MappedHead> view_;
    bool viewRefused_ = false;
    // A view of the log's header alone, for `State` (the log's writes go
    // as transfers): the header another process wrote is read with no
    // system call. Made at the second read of a whole header by this
    // object (a log opened for one look pays no mapping).
    std::unique_ptr<platform::MappedHead> headView_;
    bool headViewRefused_ = false;
    int headReads_ = 0;
    bool viewWrites_ = false;
    std::uint64_t viewedSize_ = 0;  // the log's size as this object last made or saw it
    std::uint64_t grownSize_ = 0;   // the log's size as this object last grew or saw it
    std::uint32_t sequence_ = 0;
    UndoState state_ = UndoState::LetGo;
    std::uint32_t kind_ = 0;       // of a kept run, as the log says
    std::uint32_t startKind_ = 0;  // the kind of the next run this object begins
    bool started_ = false;
    bool unsynced_ = false;
    std::uint64_t end_ = 0;
    std::uint64_t done_ = 0;
    bool doneUnwritten_ = false;  // `done_` is past the `done` the log holds
    // Where the bytes this object wrote unsynced that a power cut's mend
    // reads begin (none: the largest value), and how far the log is on the
    // disk as this object knows it (0: not known).
    std::uint64_t unsyncedFrom_ = UINT64_MAX;
    std::uint64_t durableEnd_ = 0;
    std::uint64_t boot_ = 0;
    bool begunOverTheNetwork_ = false;  // an undo run's, as the log says
    // Whether the log lies on a file system this machine alone writes,
    // where its boot tells a power cut (known at its open).
    bool bootTells_ = true;
    std::vector<std::uint8_t> buffer_;
    // `buffer_` holds the last commit appended, written at `commitAt_`.
    bool commitBuffered_ = false;
    std::uint64_t commitAt_ = 0;
    bool deferring_ = false;
    std::vector<std::uint8_t> pending_;  // entries gathered for [pendingAt_, end_)
    std::uint64_t pendingAt_ = 0;
    // The kept run this object knows (its sequence and where its done
    // changes ended when this object last wrote it), the changes it made
    // in it, and the stretches covered: another writer's changes in between
    // make them unknown.
    bool keptKnown_ = false;
    std::uint32_t keptSequence_ = 0;
    std::uint64_t keptEnd_ = 0;
    int keptChanges_ = 0;
    std::map<std::string, std::map<std::uint64_t, std::uint64_t>> covered_;
    std::map<std::string, std::uint64_t> startSizes_;
    struct PendingCover {
        std::string key;
        std::uint64_t position = 0;
        std::uint64_t length = 0;
    };
    std::vector<PendingCover> pendingCovers_;
    // The pointer this object wrote: its own sequence then, the first file's.
    bool pointed_ = false;
    std::uint32_t pointedOwn_ = 0;
    std::string pointedLead_;
    std::uint32_t pointedLeadSequence_ = 0;
};

// Follows the committed changes of a deferred run (kind 2) in a log that
// other processes append to, for a process that lays them over its reads of
// the files: each `Follow` reads the commits after those it read before, up
// to `to` (where the last commit said done ends: whole commits only, which
// its writer wrote before it said so), and hands their new bytes over in
// the order they were written. It keeps the run's names, so that a commit
// that names a file by the number an earlier commit gave it is understood
// without reading the log from its start again.
class CommitFollower {
  public:
    enum class Outcome {
        Followed,  // every commit up to `to` handed over
        RunMoved,  // the log holds another run (or none) now: start anew
        Failed,    // the log could not be read
    };
    // `to`: every whole commit the log holds after those read (a killed
    // writer's, not said done; read under the change lock, where nobody
    // appends): the entries after the last of them are a change under way
    // or a torn tail.
    static constexpr std::uint64_t kWholeCommits = UINT64_MAX;
    // `file`: the path a name entry gave, empty for the log's own file.
    using Apply = std::function<void(const std::string& file, std::uint32_t position,
                                     const std::uint8_t* bytes, std::size_t length)>;
    // The entries that begin before `keepFrom` (commits the caller holds
    // already, its own) are read for their names alone. `logRun`: the run
    // the log's header names as the caller read it under the change lock,
    // where nobody begins or lets go a run (0: read here).
    Outcome Follow(platform::File& log, std::uint64_t to, const Apply& apply,
                   std::uint64_t keepFrom = 0, std::uint32_t logRun = 0);
    // Takes the commits this process appended itself at `at` (`entries`,
    // as written, ending with a commit) for their names alone, as `Follow`
    // would, without reading them back from the log: only when they go on
    // from where the follower stopped, in the run it follows. False when
    // not taken (the next `Follow` reads them).
    bool Pass(std::uint64_t at, std::span<const std::uint8_t> entries);
    // The run followed (its sequence) and where its commits read so far end.
    bool Following() const { return following_; }
    std::uint32_t Run() const { return sequence_; }
    std::uint64_t At() const { return at_; }
    // The paths the run's name entries read so far gave its files.
    const std::vector<std::string>& Names() const { return names_; }
    // The run the log's header named at the last `Follow` (0: not read).
    std::uint32_t LogRun() const { return logSequence_; }
    // Forgets the run: the next `Follow` begins with the run the log holds.
    void Forget();
    // The log's bytes the looks read so far, and those the read buffer
    // keeps between two looks.
    std::uint64_t BytesRead() const { return bytesRead_; }
    std::size_t BufferBytes() const { return image_.capacity(); }

  private:
    // Takes the names of `entries` (whole, of the run) and hands over the
    // new bytes of those that begin at or after `keepFrom`.
    void Take(std::span<const std::uint8_t> entries, const Apply* apply, std::uint64_t keepFrom);
    // Reads the run's whole entries from `At()` on, short of `to`, into
    // `image_`, one at a time, each checked before the next is read: past
    // the entries of a run begun anew lie the bytes of an older one, where
    // a record that holds the run's sequence may pass for an entry's head.
    // False when the log could not be read.
    bool ReadWholeEntries(platform::File& log, std::uint64_t to);
    // The run the log holds, by its sequence (kept as `LogRun()`): as a
    // log's whole reading, the entries of the run the header names,
    // whatever its state (a run let go keeps its entries until the next
    // one overwrites them).
    Outcome ReadLogRun(platform::File& log, std::uint32_t* sequence);
    // Checks `image_`, read from `At()` on, after the read: the log still
    // holds the run followed, and its entries are whole and of the run.
    // `*lastCommit`: where the last whole commit in it ends. `whole`: the
    // image is every whole entry the log held (its end, or an entry not
    // whole, ends it); else the commits said done up to the image's end,
    // or with `cut` short of it (an entry that reaches past the image is
    // read again with the next piece).
    Outcome CheckImage(platform::File& log, bool whole, bool cut, std::size_t* lastCommit);

    bool following_ = false;
    std::uint32_t sequence_ = 0;
    std::uint64_t at_ = 0;
    std::uint32_t logSequence_ = 0;
    std::vector<std::string> names_;
    std::vector<std::uint32_t> named_;  // a file number's index in `names_`
    // Grown without setting its new bytes: a read fills them at once (the
    // bytes past a short read are never looked at).
    template <class T>
    struct LeftUnset : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = LeftUnset<U>;
        };
        template <class U>
        void construct(U* at) noexcept {
            ::new (static_cast<void*>(at)) U;
        }
    };
    std::vector<std::uint8_t, LeftUnset<std::uint8_t>> image_;
    std::uint64_t bytesRead_ = 0;
};

// The path of the undo log of the file `path`.
std::string UndoLogPath(const std::string& path);

// ---- changes of a file (the calls that write) -----------------------------

// Whether a change of the host is durable: a set's when any of its files is
// (every file of a set is then changed so), else the file's own mode.
bool DurableChange(const EngineInstance& inst, const FileControlBlock& host);
// Whether a change of the host is deferred: kill-safe, of files opened
// exclusively (a set's when it is kill-safe and all its files are).
bool DeferredChange(const EngineInstance& inst, const FileControlBlock& host);
// Whether a change of a shared redo run is under way in this process: the
// lock bytes it frees stay held until its commit is published
// (held_writes.h), so that the next process to take one reads the change.
bool SharedRedoChangeUnderWay(const EngineInstance& inst);

// Starts a change of the file of `fcb` (its host): takes the file's change
// lock (a file opened shared; waiting like a lock byte), mends a change a
// dead writer left, and saves what the call's writes replace until
// `EndChange`. Nests: only the outermost call does anything. A file opened
// read-only changes nothing: 0 at once. 0, kLockRefused (the lock could not
// be had), or the failure of the log or of the mend.
int BeginChange(EngineInstance& inst, FileControlBlock& fcb);
// Ends the outermost change: the log let go, the change lock freed.
int EndChange(EngineInstance& inst, FileControlBlock& fcb);
// Saves the bytes a write of [position, position + length) will replace,
// when a change of the host is under way (called by every write), but of a
// durable change only starts its log (SaveBeforeEarlyWrite). `after`:
// the bytes the write puts there (a kept run saves only those it alters of
// a stretch it covers), or null.
// A durable change also keeps `after` (the bytes written, less each
// header's bookkeeping) for its commit.
int SaveBeforeWrite(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                    std::size_t length, const void* after = nullptr);
// A durable change saves nothing as it writes: its writes are held and its
// commit holds their new bytes. A held write of the host that must reach
// the file before the change commits (it waits for a lock, held_writes.h)
// first saves the bytes it replaces, for the change's undoing should it
// never commit; unsynced (the writes' release syncs every log first). Of a
// change committed, or not a durable one, nothing. 0 or the failure.
int SaveBeforeEarlyWrite(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
                         std::size_t length);
// Before a call on the open shared file `file` that reads it: when the
// file's header shows a change under way and nobody holds its change lock,
// the change is a dead writer's, and it is mended first, so that no read
// sees half of it; when that mend needs the change's other file and another
// process holds it, the call waits for it (as a writer's change does) and
// mends, or answers kLockRefused once the lock wait is spent, never reading
// the change half made. A live writer's change is read beside as ever. The mark
// is read from the head view (no system call), or from the file when it has
// none (a network file system; a handle closed for the open-file limit is
// opened again first). An open that cannot write the file (read-only)
// mends through handles of its own, or, when it may not write the files,
// answers kNotClosedCleanly instead of half a change. 0 or the failure.
int MendBeforeRead(EngineInstance& inst, int file);
// A reader's hold of the shared file's change lock (one try, no wait):
// while it is held no writer is in a change of the file. A call in a
// change of its own holds it already (the hold nests). False when another
// open holds it.
bool TryChangeLockToRead(FileControlBlock& host);
void FreeChangeLockToRead(FileControlBlock& host);
// At an open for changes, before the header is read: a change that a dead
// writer left is written back (under the change lock for a shared open).
// `*mended`: whether one was. 0 or the failure of the lock or the mend.
int MendAtOpen(EngineInstance& inst, FileControlBlock& host, bool* mended);
// Before a read or a change of the shared file `host`: when its changes (or,
// for an index, those of the data files open here and of the one its own
// log names; for a data file, also those of the one its own log names)
// commit by redo, the commits other processes published since this open
// last looked are kept over the files' bytes, and a run checkpointed
// meanwhile is forgotten (its bytes are in the files). `*words`: the commit
// word of the lead looked at last (for `SharedRedoMoved`). 0, or kShortRead
// (a commit could not be read).
int CatchUpSharedRedo(EngineInstance& inst, FileControlBlock& host, std::uint64_t* words = nullptr);
// At the open of a shared data file whose header is read, when no other
// process is in a change of it: a commit word that names commits its log
// does not hold (a power cut, a checkpoint killed after its letting go)
// begins the next generation. 0 or kShortWrite.
int SettleSharedRunAtOpen(EngineInstance& inst, FileControlBlock& host);
// At the open of a file: what this process kept of the shared redo runs
// whose commits read so far passed over a file not open here (or kept
// bytes in one closed since) is read again from their logs at the next
// look (those commits may hold the new file's bytes). The other runs read
// on from where they stopped.
void ReadSharedRunsAgain(EngineInstance& inst);
// At the close of a file: the runs that kept bytes in it are read again at
// the next open (a new open of the file keeps them anew).
void LeaveSharedRuns(EngineInstance& inst, const FileControlBlock& closed);
// After the close of a file: the data files opened for an index's commit
// word alone that no open index uses any more are closed.
void CloseUnusedWordLeads(EngineInstance& inst);
// After a read begun with `words`: whether a checkpoint or a mend began or
// ended meanwhile (the read is made again), of the lead's run or, for a
// data file, of the run its log named at that catch-up.
bool SharedRedoMoved(EngineInstance& inst, FileControlBlock& host, std::uint64_t words);
// Closes the host's log with its handle.
void CloseUndoLog(FileControlBlock& host);
// Before the host's close: a kept log is checkpointed (its files synced,
// the log let go) when no other writer is in a change of it; with `last`
// (the file's close, outside this process's calls), once another's change
// of it or of a file of the log is over. 0 or the failure of the syncs.
int CheckpointAtClose(EngineInstance& inst, FileControlBlock& host, bool last = false);
// Before the host, opened alone, is renamed or deleted: no log names it
// any more. The kept run its log points to (a set's first file's) is
// written in place and let go with the pointer, under that file's change
// lock (tried again while another process is in a change of it), and its
// own held or kept log is written back or checkpointed and let go. 0,
// kLockRefused, or the failure.
int LeaveRunsNamingFile(EngineInstance& inst, FileControlBlock& host);

// A change of each file in turn for the life of the object; `Failed()` is the
// first failure (the files after it were not taken).
class ChangeScope {
  public:
    explicit ChangeScope(EngineInstance& inst) : inst_(inst) {}
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
    // 0, or the failure of `BeginChange` (kept in `Failed()`).
    int Take(FileControlBlock& fcb);
    int Failed() const { return failed_; }

  private:
    EngineInstance& inst_;
    // The files taken, in order: a call takes one (a change of each call
    // costs no allocation), more go on in `more_`.
    FileControlBlock* first_ = nullptr;
    std::vector<FileControlBlock*> more_;
    int failed_ = 0;
};

// A change of several files (a record with its keys) spanning several calls:
// each file taken in the order given (the data file first, as every process
// does), their saved bytes kept in the first file's log. 0, or the failure
// of a `BeginChange` (nothing is then taken). Inside a set under way nothing
// is done (`*started` false): that set covers the change.
int BeginChangeSet(EngineInstance& inst, const std::vector<FileControlBlock*>& files,
                   bool* started);
// Ends the set: every file's writes whole, then the first file's log let go
// (the change done), the other files' logs, and the change locks.
int EndChangeSet(EngineInstance& inst);

// A change set for the life of the object, when none is under way.
class ChangeSetScope {
  public:
    explicit ChangeSetScope(EngineInstance& inst) : inst_(inst) {}
    ~ChangeSetScope();
    ChangeSetScope(const ChangeSetScope&) = delete;
    ChangeSetScope& operator=(const ChangeSetScope&) = delete;
    int Begin(const std::vector<FileControlBlock*>& files);

  private:
    EngineInstance& inst_;
    bool started_ = false;
};

// Counts of the change machinery, for tests: changes mended (by a call or an
// open) since the process began.
std::uint64_t ChangesMended();
// What the dead writers' changes this process mended cost the processes its
// change locks held meanwhile, counted (not timed on the wall: a loaded
// machine stretches every step): the syncs made under those locks, the
// longest mend's time on a processor, and the pauses of this process's
// changes whose mend needed a file another process held.
struct MendCosts {
    std::uint64_t mends = 0;
    std::uint64_t syncs = 0;
    std::int64_t longestMicros = 0;
    std::uint64_t busyPauses = 0;
};
MendCosts MendCostsSoFar();
// Starts the longest mend's count anew: a process forked from one that
// mended (a test's workstation) then counts its own mends' time alone.
void ForgetLongestMend();

}  // namespace isam
