#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// Engine instances, file control blocks and the engine's settings.
//
// Everything the engine knows lives in an `EngineInstance`: one per calling
// thread, registered in a ring, one of them current. Handlers reach their state
// through `CurrentInstance()`; one engine call at a time holds the serializer
// (serializer.h), so the instance and everything it owns is used unguarded.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/isam/file_header.h"
#include "QN_TEKRA/isam/read_window.h"
#include "QN_TEKRA/isam/undo_log.h"
#include "platform/os/file.h"

namespace isam {

class MemoryPools;
class NodePool;
class LockTable;
class KeyBatch;
struct BulkLoad;
struct IsamState;

struct FileControlBlock;

// What a file opened exclusively in the kill-safe mode keeps of a deferred
// run (undo_log.h): the bytes its committed changes wrote over the file's
// since the run's checkpoint, by position, none overlapping another, kept
// until that checkpoint; the first file whose log's run holds them (set too
// when the run only wrote new space of the file, which the checkpoint
// syncs); and, of that first file, whether this open's run is under way in
// its log and whether its checkpoint is.
struct DeferredState {
    std::map<std::uint64_t, std::vector<std::uint8_t>> bytes;
    std::uint64_t size = 0;
    // A bit for each 512-byte block of the file that a stretch kept since
    // `bytes` was last empty reached (stretches past the bits' reach set
    // `keptBeyondBlocks`): a read of blocks with no bit set has nothing to
    // lay over it, and looks no further.
    std::vector<std::uint64_t> keptBlocks;
    bool keptBeyondBlocks = false;
    FileControlBlock* lead = nullptr;
    bool run = false;
    bool checkpointing = false;
    // A shared lead whose kill-safe changes commit by redo: the run's
    // generation (even) and the end of its commits that this open keeps.
    std::uint32_t generation = 0;
    std::uint32_t caughtUpTo = 0;
    // The reader of the run's commits, where it stopped (no further than
    // `caughtUpTo`: this open's own commits are read for their names alone).
    CommitFollower follower;
    // A shared lead: the commits read so far passed over bytes of a file
    // not open here, or kept bytes in a file closed since (`keptIn`, the
    // other files they reached, compared only): the run is read again from
    // its start at the next open of a file.
    bool readAgainAtOpen = false;
    std::vector<const FileControlBlock*> keptIn;
    // This open holds the file's change lock (kept with shared redo runs on).
    bool changeLockHeld = false;
    // A data file whose change lock this open holds: the bytes of its last
    // record read by a transfer meanwhile. Nobody else writes the file's
    // records while the lock is held (every change takes it), so they stay
    // the file's until the lock goes or this process writes a file in place
    // (`WritesInPlace` moves): a second read of them (a delete's look at
    // the mark of the record it read) makes no transfer.
    std::uint64_t lockedReadAt = 0;
    std::uint64_t lockedReadWrites = 0;
    std::vector<std::uint8_t> lockedRead;  // empty: none
    // An index, or a set's other data file: its own log, read for the
    // first file it names (a set's pointer to that file's shared redo run),
    // that path as last read and the log's sequence then, the open host of
    // that file here (by whatever path it was opened; looked for again after
    // an open or a close), and that data file opened here for its commit
    // word alone when this process has it not open (one of the instance's
    // `wordLeads`).
    std::unique_ptr<UndoLog> pointer;
    std::string namedLead;
    std::uint32_t namedSequence = 0;
    FileControlBlock* namedHost = nullptr;
    bool namedHostKnown = false;
    FileControlBlock* wordLead = nullptr;
    // A data file: the lead its log named at its last catch-up (null when
    // none), and that lead's commit word then (for a read's look at a
    // checkpoint meanwhile).
    FileControlBlock* namedLooked = nullptr;
    std::uint64_t namedWords = 0;
    // The file's absolute path, as a shared redo run's log names it (made
    // at its first use there), and the open file's identity (read at its
    // first use: a log's name reached by another path is matched by it).
    std::string absoluteName;
    bool identityKnown = false;
    platform::FileIdentity identity;
};

// Engine settings that tests shorten (process-wide; read at each use).
struct EngineSettings {
    int lockRetries = 3001;  // further tries of a waiting lock after the first
    int lockPauseMs = 50;    // pause between two tries
    int handleLimit = 500;   // open system handles before the least recently used is closed
    // A kill-safe file's log is let go (its files synced) once it holds this
    // many changes or bytes (undo_log.h).
    int checkpointChanges = 10000;
    std::uint64_t checkpointLogBytes = 16u << 20;
    // A kill-safe run saves and covers at least this much of a file around
    // a stretch's first write (the page: undo_log.cpp).
    std::uint64_t coverPage = 4096;
    // A durable run's log grows this much at a time, written with zeros
    // before the commits that need it (undo_log.cpp).
    std::uint64_t logGrowth = 1u << 20;
    // A kill-safe change of a data file opened shared commits by redo, as
    // one of files opened exclusively, and is published by the file's
    // commit word (undo_log.h, shared redo runs; read and stored by
    // transfers on a network folder, where there is no head view). Off:
    // such changes are written in place and undone by their saved bytes.
    bool sharedRedo = true;
};
EngineSettings& Settings();

// Slot states of the file table.
enum SlotState : char {
    kSlotFree = 'n',
    kSlotOpen = 'y',
    kSlotMember = 'm',
    kSlotClosedOnDemand = 'v',
    kSlotOpenOther = 'w',
};

// One file number's block. A host (data file or host index) owns the system
// handle; a member index points to its host and shares the handle.
struct FileControlBlock {
    FileHeader header;
    char state = kSlotFree;
    std::unique_ptr<platform::File> handle;  // host only
    std::string name;
    FileControlBlock* host = nullptr;  // self for a host
    FileControlBlock* nextMember = nullptr;
    std::int16_t number = 0;
    std::uint16_t member = 0;
    std::uint16_t mode = 0;  // effective open mode
    int locksHeld = 0;       // byte locks held through this file (host)
    bool refuseChanges = false;
    std::uint64_t lastUse = 0;  // use order for the open-handle limit
    int lockHashShift = 0;
    // Current key of an index (next/previous continue from it).
    std::uint32_t currentNode = 0;
    int currentEntry = 0;
    // A shared index (host): the change epoch of the node buffers this open
    // read or wrote in its changes (see `nodeImagesAt`).
    std::uint32_t nodeImageEpoch = 0;
    std::vector<std::uint8_t> currentKey;
    // Branch levels above the leaves at the last descent (-1: none yet).
    int leafDepth = -1;
    // A shared index: the change counter under which the node buffers held
    // for it are good, and whether this open wrote nodes it has not yet
    // published by raising the counter.
    std::uint32_t cachedCounter = 0;
    bool nodesChanged = false;
    // A shared index (host): whether `nodeImagesAt` is known, whether the
    // change under way may take the buffers stamped with `nodeImageEpoch`
    // as the file's, and whether a change of this open is under way (its
    // reads and writes stamp the buffers). Beside the flag above: the
    // block fits its memory-pool class.
    bool nodeImagesKnown = false;
    bool nodeImagesTrusted = false;
    bool nodeImagesInChange = false;
    // A file opened shared for changes (host): the writer mark it holds, -1
    // for none.
    int writerSlot = -1;
    // A data file opened exclusively (host): the windows its walks read.
    ReadWindows windows;
    // A file opened shared (host): the view of its headers, when its file
    // system gives one (tried once for each handle).
    std::unique_ptr<platform::MappedHead> headView;
    bool headViewTried = false;
    // Host on a local file system: the view of the whole file that a shared
    // data file's walks copy records out of, and every read of a shared index
    // or of a file opened exclusively (tried once for each handle, made again
    // as the file grows).
    std::unique_ptr<platform::MappedHead> dataView;
    bool dataViewRefused = false;
    std::uint64_t lastDataRead = 0;       // end of the previous read, 0: none
    std::uint64_t lastDataStart = 0;      // and its start
    std::vector<std::uint8_t> loneReads;  // lone reads of each 64 KiB of a shared data file
    // Host: the largest size the file was seen to have through this handle.
    std::uint64_t knownSize = 0;
    // An index host opened exclusively: a bit for each node found sound by
    // the order checks of a node read (btree.cpp) and not written since. The
    // file is the open's alone, so such a node read again needs no check.
    std::vector<std::uint64_t> soundNodes;
    // An index host: the batch of a record's keys going as one change of
    // the file (key_batch.h), while there is one.
    KeyBatch* keyBatch = nullptr;
    // Host: the undo log of the changes this open makes (undo_log.h), the
    // nesting of the change under way (0: none), and whether its changes
    // reach the disk before a call answers (durable mode).
    std::unique_ptr<UndoLog> undoLog;  // made at the first use
    int changeDepth = 0;
    bool durableChanges = false;
    // Host in a change set (undo_log.h): the set's first file, whose log
    // keeps this file's saved bytes (null: its own log), this file's number
    // in that log, and whether its own log points there yet.
    FileControlBlock* changeLead = nullptr;
    std::uint32_t changeIndex = 0;
    bool changePointed = false;
    // Host: a held write of the change under way could not be written
    // (held_writes.h): its log stays held for the next change to undo.
    bool heldWritesFailed = false;
    // Host: every change of this open is whole under the undo logs (the
    // caller makes its changes of several calls change sets): a flag left
    // by a dead writer then needs no check (file_header.h, byte 116).
    bool wholeChanges = false;
    // Host: a shared data file whose kill-safe changes commit by redo (known
    // at its first change or read: `Settings().sharedRedo` and a head view).
    bool sharedRedo = false;
    // Host opened exclusively in the kill-safe mode (undo_log.h, deferred
    // mode): what its deferred run keeps (made at the first use).
    std::unique_ptr<struct DeferredState> deferredState;
    // A shared index (host): the node sequence (file_header.h) as this
    // open's last change of it left it, when every node buffer of
    // `nodeImageEpoch` then held the file's bytes. A change that begins with
    // the sequence there (no node written or mended by anyone since) takes
    // those buffers as the file's; any other begins a new epoch.
    std::uint64_t nodeImagesAt = 0;

    FileControlBlock* Host() { return host ? host : this; }
    DeferredState& Deferred() {
        if (!deferredState) deferredState = std::make_unique<DeferredState>();
        return *deferredState;
    }
    bool HasDeferredBytes() const { return deferredState && !deferredState->bytes.empty(); }
    FileControlBlock* DeferredLead() const { return deferredState ? deferredState->lead : nullptr; }
    bool DeferredRun() const { return deferredState && deferredState->run; }
    UndoLog& Undo() {
        if (!undoLog) undoLog = std::make_unique<UndoLog>();
        return *undoLog;
    }
    bool IsHost() const { return host == nullptr || host == this; }
    bool IsShared() const { return (mode & (kModeShared | kModeReadOnly)) != 0; }
    bool IsReadOnly() const { return (mode & kModeReadOnly) != 0; }
    bool IsOpen() const { return state == kSlotOpen || state == kSlotClosedOnDemand; }
    bool IsIndex() const { return header.fileType == kIndexFile; }
};

// Gives a file control block back to the memory pools it was made in.
struct FileBlockRelease {
    MemoryPools* pools = nullptr;
    void operator()(FileControlBlock* fcb) const;
};
using FileBlockPtr = std::unique_ptr<FileControlBlock, FileBlockRelease>;

struct EngineStats {
    std::uint32_t nodeRequests = 0;
    std::uint32_t nodeHits = 0;
    std::uint32_t reads = 0;
    std::uint32_t bytesRead = 0;
    std::uint32_t writes = 0;
    std::uint32_t bytesWritten = 0;
    std::uint32_t opens = 0;
    std::uint32_t closes = 0;
};

struct EngineInstance {
    EngineInstance();
    ~EngineInstance();
    EngineInstance(const EngineInstance&) = delete;
    EngineInstance& operator=(const EngineInstance&) = delete;

    std::int16_t eng_errcode = 0;
    std::int16_t isamError = 0;
    std::int16_t isamErrorFile = 0;
    std::int16_t lastError = 0;
    int systemError = 0;
    char name[32] = {};
    std::int64_t ownerThread = 0;
    EngineInstance* next = nullptr;
    bool registered = false;
    std::uint16_t userFlags = 0;
    std::uint32_t optionBits = 0;
    std::int32_t optionValue = 0;
    int openHandles = 0;
    int handleLimit = 0;

    bool started = false;
    std::vector<FileBlockPtr> slots;  // slotCount + 1 entries, blocks from `memory`
    int slotCount = 0;
    int nodeSectors = 0;
    int nodeSize = 0;
    int nodeShift = 0;
    int indexBuffers = 0;
    int dataBuffers = 0;
    std::uint8_t formatBytes[3] = {0, 0, 0};
    std::span<std::uint8_t> scratch;  // 0xFF bytes for new file space (a pool block)
    std::uint32_t tempSeed = 0;
    std::uint64_t useClock = 0;
    EngineStats stats;

    // Freed last (`ResetEngineState`, also run by the destructor): the file
    // blocks, node buffers, lock entries and scratch block go back first.
    std::unique_ptr<MemoryPools> memory;  // the engine's memory pools
    std::unique_ptr<NodePool> nodePool;   // the index node buffers
    std::unique_ptr<LockTable> locks;
    std::unique_ptr<BulkLoad> load;
    // What a finished sort leaves to the next sort of the same rebuild
    // (sort_merge.h): its blocks, whose pages are touched already, and its
    // arrays. Given back by `ReleaseSortMemory`.
    std::vector<std::unique_ptr<std::uint8_t[]>> spareSortBlocks;
    std::size_t spareSortBlockSize = 0;
    std::vector<std::uint8_t*> spareSortPointers;
    std::vector<std::pair<std::uint64_t, std::uint8_t*>> spareSortWords;
    std::uint32_t lastSerial = 0;
    // Record locks taken now belong to a lock transaction (flag 0x04, else 0x08).
    bool lockTransaction = false;
    // The change set under way (undo_log.h): its hosts in order, whether
    // any of them is durable, and, when none is, whether any keeps its log
    // from one checkpoint to the next (the kill-safe mode).
    std::vector<FileControlBlock*> changeSet;
    bool changeSetDurable = false;
    bool changeSetKept = false;
    // A kill-safe set whose files are all opened exclusively (deferred).
    bool changeSetDeferred = false;
    // While a set's files are taken: its first file (a later file's log
    // that points to it is kept).
    FileControlBlock* changeSetTaking = nullptr;
    int changeSetNesting = 0;  // of the caller's file changes (engine.h)
    // A durable change's writes held until its commit is synced, in the
    // order they were made, and the lock bytes it freed meanwhile
    // (held_writes.h); `counted`: one of the host's `locksHeld`.
    struct HeldWrite {
        FileControlBlock* host = nullptr;
        std::uint64_t position = 0;
        std::vector<std::uint8_t> bytes;
        // Of a write kept for a commit: the file's size before it (what
        // lies from there on was new space, written at once).
        std::uint64_t sizeBefore = 0;
    };
    struct HeldUnlock {
        FileControlBlock* host = nullptr;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        bool counted = false;
    };
    std::vector<HeldWrite> heldWrites;
    std::vector<HeldUnlock> heldUnlocks;
    // The writes of a deferred change under way (undo_log.h), held until its
    // commit and then kept over its files' bytes until the checkpoint; never
    // let go before its commit (its files are nobody else's).
    std::vector<HeldWrite> deferringWrites;
    // What the durable changes under way wrote (held or not), in order, for
    // their commits (undo_log.h).
    std::vector<HeldWrite> redoWrites;
    // Held writes of a durable change went to the files before its commit
    // (held_writes.h): the files no longer show what its writes found.
    bool redoWritesLetGoEarly = false;
    // Data files opened for the commit word and log of their shared redo
    // runs alone, for indexes open here without them (undo_log.cpp): never
    // locked nor written through, closed with the last such index.
    std::vector<std::unique_ptr<FileControlBlock>> wordLeads;
    // A kill-safe change holds its writes too, from its first write of a
    // stretch that its log must reach the disk before, until the log's one
    // sync for all of them.
    bool holdKeptWrites = false;
    // The ISAM layer's tables and state (isam_layer.h); null until set up.
    std::unique_ptr<IsamState> isam;

    // Clears the engine state, keeping the ring link and identity.
    void ResetEngineState();
};

}  // namespace isam
