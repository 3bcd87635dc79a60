#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The writes of a durable change, held until its commit has reached the
// disk (undo_log.h). Each write of the file's bytes is kept in memory, in
// order, and the change's writes go to the files together once its commit
// is synced. A change that must let them go earlier (below) first appends
// the bytes they replace to its log, syncs every log with new entries once,
// then writes them in the order they were made. Reads of this instance see
// its held writes over the file's bytes.
//
// Writes into new space (past the file's end) go at once: nothing refers to
// them until the held writes land, and a change undone leaves them unused.
//
// Another process reads a byte range only under its lock byte, or beside a
// live writer as ever. So while writes are held, the lock bytes the change
// frees are held too, and freed after the writes are in the files: no other
// process sees a lock free before the bytes it guards. A call never waits
// while it holds them: a lock it cannot take at once first lets the held
// writes go (one more log sync), and only then waits, so no process can
// wait on a held byte while this one waits on it. A shared redo change
// (undo_log.h) holds the bytes it frees, with no writes held, until its
// commit is published; before a wait it frees them and writes nothing.
#include <cstddef>
#include <cstdint>
#include <span>

#include "QN_TEKRA/isam/instance.h"

namespace isam {

// A kill-safe change (undo_log.h) holds its writes the same way from its
// first write of the file's bytes: its entries go to the log together, in
// one transfer, before the writes they cover (not one transfer an entry),
// and the change syncs its log once for all the stretches that need the log
// synced before their first write, not once each. Only the logs with such
// a stretch are synced.
//
// Whether the host's writes are held now: a durable or deferred change of
// it under way, or a kill-safe one since its first such write.
bool HoldsWrites(const EngineInstance& inst, const FileControlBlock& host);
// Holds the writes of every change under way from now until
// `LetHeldWritesGo` (a kill-safe change's write that waits for its log).
void HoldWritesFromNow(EngineInstance& inst);
// Keeps a write of the host's existing bytes until `LetHeldWritesGo` (of a
// deferred change: until its commit, then until the run's checkpoint).
void HoldWrite(EngineInstance& inst, FileControlBlock& host, std::uint64_t position,
               const void* bytes, std::size_t length);
// Lays the host's held writes over `buffer`, which holds the file's bytes
// from `position`: the kept bytes of its deferred run first, then the
// writes of the change under way, in order.
void OverlayHeldWrites(const EngineInstance& inst, const FileControlBlock& host,
                       std::uint64_t position, void* buffer, std::size_t length);
// When writes are held, or a shared redo change is under way (its commit
// not yet published, undo_log.h): keeps the host's one-byte locks at
// `bytes` (each held) to free after them, and answers true; false: free
// them now.
bool HoldUnlocks(EngineInstance& inst, FileControlBlock& host,
                 std::span<const std::uint64_t> bytes);
// The same for a lock of the range [offset, offset + length).
bool HoldUnlockRange(EngineInstance& inst, FileControlBlock& host, std::uint64_t offset,
                     std::uint64_t length);
// Whether lock bytes are held for the held writes (a lock refused now must
// let them go before it waits).
bool HoldsUnlocks(const EngineInstance& inst);
// Every log with entries not yet synced synced (a kill-safe change's: every
// log a held write waits for), the held writes written in order, the held
// lock bytes freed. 0, or kShortWrite (the logs that cover
// the writes stay held: the next change undoes them).
int LetHeldWritesGo(EngineInstance& inst);
// The same, but the held lock bytes stay held until `FreeHeldUnlocks`: the
// end of a shared redo change, whose commit is published after its writes
// are kept, and only then are the bytes it guards seen by the next taker.
int LetHeldWritesGoBeforePublishing(EngineInstance& inst);
// The held lock bytes freed (a shared redo change's commit published, or
// failed).
void FreeHeldUnlocks(EngineInstance& inst);
// A change that cannot be done (its commit failed): its held writes never
// reach the files, the held lock bytes are freed, and the changes under
// way are marked failed. Answers `failure`.
int DropHeldWrites(EngineInstance& inst, int failure);
// Whether writing held writes failed since the host's change began: its
// log must not be let go.
bool HeldWritesFailed(const FileControlBlock& host);

// ---- a deferred run (undo_log.h): files opened exclusively, kill-safe ------

// The deferred change of `lead` committed (its new bytes in the log): the
// writes it held of each of its files are kept over the files' bytes until
// the run's checkpoint.
void KeepDeferredWrites(EngineInstance& inst, const FileControlBlock& lead);
// The deferred change of `lead` that could not commit: its held writes go,
// and never reach the files.
void DropDeferredWrites(EngineInstance& inst, const FileControlBlock& lead);
// Lays the host's kept bytes alone over `buffer` (a read of the file's own
// bytes that a commit compares with).
void OverlayDeferred(const FileControlBlock& host, std::uint64_t position, void* buffer,
                     std::size_t length);
// Whether one stretch of the host's kept bytes holds all of [position,
// position + length): a read there takes nothing from the file.
bool KeptCovers(const FileControlBlock& host, std::uint64_t position, std::size_t length);
// Keeps `length` bytes at `position` over the host's kept bytes (a commit
// of a shared redo run that another process published).
void KeepCommitted(FileControlBlock& host, std::uint64_t position, const std::uint8_t* bytes,
                   std::size_t length);
// The host's kept bytes forgotten (its run's checkpoint wrote them).
void ForgetKept(FileControlBlock& host);
// The host's kept bytes written to its file, by position, and forgotten:
// 0, or the failure (those not yet written stay kept).
int WriteDeferred(EngineInstance& inst, FileControlBlock& host);

// Whether reads of the host must be laid over with bytes not yet in its file.
inline bool HasHeldBytes(const EngineInstance& inst, const FileControlBlock& host) {
    return !inst.heldWrites.empty() || !inst.deferringWrites.empty() || host.HasDeferredBytes();
}

}  // namespace isam
