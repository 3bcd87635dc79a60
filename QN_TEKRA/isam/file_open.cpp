// Opening, closing, deleting and renaming files by file number.
#include <algorithm>
#include <cstring>
#include <vector>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/lock_table.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "QN_TEKRA/isam/status_log.h"
#include "QN_TEKRA/isam/undo_log.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"

namespace isam {
namespace {

constexpr std::int64_t kSmallFile = 196608;
constexpr int kBlankFileError = -539;
constexpr std::uint8_t kUncleanInBlock = 'R';

// A file of at most 192 KiB that holds nothing but 0xFF bytes.
bool IsBlankFile(const std::string& path) {
    platform::File file;
    if (file.Open(path, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok) {
        return false;
    }
    const std::int64_t size = file.Size();
    if (size < 0 || size > kSmallFile) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    file.ReadAt(0, bytes.data(), bytes.size(), &done);
    if (done != bytes.size()) return false;
    for (std::uint8_t b : bytes) {
        if (b != 0xFF) return false;
    }
    return true;
}

// Sizes that every later transfer relies on: a record of at least 5 bytes;
// an index node that holds its header, the leaf area and the high key, with
// the key rules of a create: a duplicates key longer than its 4-byte
// position, at least 3 branch entries a node and room for 2 leaf entries.
bool GeometryValid(const FileHeader& h) {
    if (h.fileType == kFixedDataFile) return h.recordLength >= 5;
    if (h.fileType != kIndexFile) return true;
    const int k = h.keyLength;
    const int leafEntry = h.duplicates ? k : k + 4;
    return h.nodeSize >= 128 && k >= 1 && !(h.duplicates && k <= 4) &&
           (h.nodeSize - 18) / (k + 4) >= 3 && h.leafArea >= 2 * leafEntry &&
           18 + h.leafArea + k <= h.nodeSize;
}

// The header tests of an open, in their order (the member tests follow).
int CheckHeader(const EngineInstance& inst, const FileHeader& h, std::uint16_t mode) {
    if ((h.extendedFlags & kExtendedMirror) &&
        !(mode & (kModeAcceptMissingMirror | kModeReadOnly))) {
        return kMirrorMissing;
    }
    if (h.fileType > 2 || h.optionWord > 6 || (h.memberCount != 0 && h.fileType != kIndexFile) ||
        !GeometryValid(h)) {
        return kBadHeader;
    }
    if (h.nodeSize > inst.nodeSize) return kNodeTooLarge;
    if ((mode & kModeVariable) && h.fileType != kVariableDataFile) return kWrongFileKind;
    if (h.formatWord != kFormatWord) return kBadFormat;
    if (h.keyLength >= 129) return kKeyTooLong;
    if (h.updateFlag == kUpdateFlagCompacted && !(mode & kModeAcceptUnclean)) return kCompacted;
    if (h.memberCount > kFileSetMostMembers || h.memberNumber != 0) return kBadMember;
    if (h.fileType == kVariableDataFile) return kNotSupported;
    // This engine has no transaction support: a transaction file opens read-only only.
    if ((h.modeWord & kModeTransactions) && !(mode & kModeReadOnly)) return kNotSupported;
    return kOk;
}

void FreeSlot(FileControlBlock& fcb) {
    fcb.state = kSlotFree;
    fcb.nextMember = nullptr;
    fcb.locksHeld = 0;
    fcb.refuseChanges = false;
    fcb.currentNode = 0;
    fcb.currentEntry = 0;
    fcb.currentKey.clear();
    fcb.leafDepth = -1;
    fcb.cachedCounter = 0;
    fcb.nodesChanged = false;
    fcb.nodeImagesKnown = false;
    fcb.nodeImagesTrusted = false;
    fcb.nodeImagesInChange = false;
    fcb.writerSlot = -1;
    fcb.changeDepth = 0;
    fcb.durableChanges = false;
    fcb.wholeChanges = false;
    fcb.changeLead = nullptr;
    fcb.changePointed = false;
    fcb.deferredState.reset();
    // The next open of the slot reads the file's commit word for itself.
    fcb.sharedRedo = false;
}

// Reads and checks the member headers and takes their slots.
int OpenMembers(EngineInstance& inst, FileControlBlock& host, std::vector<FileControlBlock*>& out) {
    for (int m = 1; m <= host.header.memberCount; ++m) {
        int error = kOk;
        FileControlBlock* member = SlotForNumber(inst, host.number + m, &error);
        if (!member) return error;
        member->host = &host;
        member->member = static_cast<std::uint16_t>(m);
        std::uint8_t bytes[kHeaderSize];
        if (ReadAtPosition(inst, host, static_cast<std::uint64_t>(kHeaderSize) * m, bytes,
                           sizeof bytes) != kOk) {
            return kMemberBlockMissing;
        }
        FileHeader h = FileHeader::Decode(bytes);
        if (h.keyType & 0x0f) return kBadKeyType;
        h.nodeSize = host.header.nodeSize;  // members share the host's nodes
        if (h.keyLength >= 129 || !GeometryValid(h)) return kBadHeader;
        if (member->state != kSlotFree) return kFileNumberInUse;
        member->header = h;
        out.push_back(member);
    }
    return kOk;
}

// Rewrites a shared file's header under the header lock from a fresh copy,
// applying `change` (never to the lead or change counter, which are left as
// the file holds them: the writers in a change own them), so that no other
// process's counts are rolled back.
template <typename Change>
int RewriteHeaderLocked(EngineInstance& inst, FileControlBlock& fcb, Change change) {
    if (!fcb.Host()->IsShared()) {
        change(fcb.header);
        return WriteFileHeader(fcb);
    }
    int rc = LockHeader(inst, fcb);
    if (rc != kOk) return rc;
    FileHeader kept = fcb.header;
    rc = LoadFileHeader(fcb);
    if (rc == kOk) {
        change(fcb.header);
        rc = WriteFileHeader(fcb, false);
    } else {
        fcb.header = kept;
    }
    UnlockHeader(inst, fcb);
    return rc;
}

// A bulk load into the file's index or one of its members that never reached
// its last phase ends with the file: it can neither go on in another file
// that takes the number later nor keep every later load refused with 58.
void EndUnfinishedLoad(EngineInstance& inst, const FileControlBlock& host) {
    if (!inst.load || inst.load->keyFile < 0) return;
    for (const FileControlBlock* f = &host; f; f = f->nextMember) {
        if (f->number == inst.load->keyFile) {
            *inst.load = BulkLoad{};
            return;
        }
    }
}

// A shared open reads the update flag again under the header lock: 255 while
// another process holds the file open for changes is that process's, and
// this open starts unmarked; 255 with no such process, or with a writer gone
// whose changes were open, is a crash's. An open for changes that goes ahead
// takes its writer mark in the same section.
int SharedUpdateFlag(EngineInstance& inst, FileControlBlock& fcb, std::uint16_t mode) {
    int rc = LockHeader(inst, fcb);
    if (rc != kOk) return rc;
    std::uint8_t flag = 0;
    rc = ReadAtPosition(inst, fcb, kUpdateFlagOffset, &flag, 1);
    if (rc == kOk && flag == kUpdateFlagChanged) {
        std::uint8_t mark = 0;
        rc = ReadAtPosition(inst, fcb, kUndoMarkOffset, &mark, 1);
        fcb.header.reserved116[0] = mark;
    }
    if (rc == kOk) {
        // Changes kept in the undo log: a dead writer's was mended before
        // this open read the flag, and every other change is whole.
        if (flag == kUpdateFlagChanged && fcb.header.reserved116[0] == kUndoMark) flag = 0;
        if (flag == kUpdateFlagChanged && OtherWritersOpen(fcb) && !DeadWriterMarked(inst, fcb))
            flag = 0;
        fcb.header.updateFlag = flag;
        if ((flag == 0 || (mode & kModeAcceptUnclean)) && !fcb.IsReadOnly()) TakeWriterMark(fcb);
    }
    UnlockHeader(inst, fcb);
    return rc;
}

// A shared close clears the update flag only when no other process holds
// the file open for changes and no writer died with changes open: that
// one's crash must still show. An open that accepted an unclean file and
// changed nothing leaves the flag as it found it. A close that leaves the
// flag takes its own changing-writers bit off.
int SettleSharedUpdateFlag(EngineInstance& inst, FileControlBlock& fcb) {
    int rc = LockHeader(inst, fcb);
    if (rc != kOk) return rc;
    std::uint8_t flag = 0;
    rc = ReadAtPosition(inst, fcb, kUpdateFlagOffset, &flag, 1);
    const bool clears = rc == kOk && flag == kUpdateFlagChanged &&
                        fcb.header.updateFlag != kUncleanInBlock && !OtherWritersOpen(fcb) &&
                        !DeadWriterMarked(inst, fcb);
    if (rc == kOk && flag == kUpdateFlagChanged && !clears) rc = ClearChangingWriter(inst, fcb);
    if (clears) {
        const std::uint8_t noMark = 0;
        rc = WriteAtPosition(inst, fcb, kUndoMarkOffset, &noMark, 1);
        std::uint8_t stamp[4];
        PutU32(stamp, static_cast<std::uint32_t>(platform::ActiveClock().Now()));
        const std::uint8_t clean = 0;
        for (const FileControlBlock* f = &fcb; f && rc == kOk; f = f->nextMember) {
            const std::uint64_t at = static_cast<std::uint64_t>(kHeaderSize) * f->member;
            rc = WriteAtPosition(inst, fcb, at + kCloseTimeOffset, stamp, sizeof stamp);
            if (rc == kOk) rc = WriteAtPosition(inst, fcb, at + kUpdateFlagOffset, &clean, 1);
        }
    }
    // Gone before the header lock is: another process closing right after
    // this one must not count it, or neither would clear the flag.
    DropWriterMark(fcb);
    UnlockHeader(inst, fcb);
    return rc;
}

int FailOpen(EngineInstance& inst, FileControlBlock& fcb, std::vector<FileControlBlock*>& members,
             int error) {
    CloseFileHandle(inst, fcb);
    fcb.handle.reset();
    if (IsBlankFile(fcb.name)) inst.systemError = kBlankFileError;
    for (FileControlBlock* member : members) FreeSlot(*member);
    FreeSlot(fcb);
    return error;
}

}  // namespace

int HandleOpenFile(EngineInstance& inst, CallArgs& args) {
    const auto* block = static_cast<const OpenFileBlock*>(args.pointer);
    if (!block) return kNullBlock;
    if (block->fileName[0] == '\0') return kEmptyName;
    int error = kOk;
    FileControlBlock* fcb = SlotForNumber(inst, args.file, &error);
    if (!fcb) return error;
    if (fcb->state != kSlotFree) return kFileNumberInUse;
    std::uint16_t mode = block->openMode;
    if (mode & kModeReadOnly) mode &= ~kModeShared;
    if (mode & kModeOpenStayOpen) mode |= kModeStayOpen;
    const std::string name(block->fileName, strnlen(block->fileName, sizeof block->fileName));
    fcb->host = fcb;
    fcb->member = 0;
    fcb->mode = mode;
    fcb->name = name;
    if (OpenFileHandle(inst, *fcb, name, mode) != 0) {
        fcb->handle.reset();
        FreeSlot(*fcb);
        return kCannotOpen;
    }
    std::vector<FileControlBlock*> members;
    // A change a dead writer left is undone before anything of the file is read.
    bool mended = false;
    if (MendAtOpen(inst, *fcb, &mended) != kOk) return FailOpen(inst, *fcb, members, kCannotOpen);
    ReadSharedRunsAgain(inst);
    if (LoadFileHeader(*fcb) != kOk) return FailOpen(inst, *fcb, members, kBadHeader);
    int rc = CheckHeader(inst, fcb->header, mode);
    if (rc == kOk) rc = SettleSharedRunAtOpen(inst, *fcb);
    if (rc == kOk) rc = OpenMembers(inst, *fcb, members);
    if (rc != kOk) return FailOpen(inst, *fcb, members, rc);
    if (fcb->IsShared()) rc = SharedUpdateFlag(inst, *fcb, mode);
    if (rc != kOk) return FailOpen(inst, *fcb, members, rc);
    // Exclusive: a flag of 255 beside the undo log's mark is a dead writer's,
    // whose change was mended above.
    if (!fcb->IsShared() && fcb->header.updateFlag == kUpdateFlagChanged &&
        fcb->header.reserved116[0] == kUndoMark) {
        fcb->header.updateFlag = 0;
    }
    const bool unclean = fcb->header.updateFlag != 0;
    if (unclean && !(mode & kModeAcceptUnclean)) {
        return FailOpen(inst, *fcb, members, kNotClosedCleanly);
    }
    if ((fcb->header.extendedFlags & kExtendedMirror) && !(mode & kModeReadOnly)) {
        WriteStatusLine("Following file is opened without mirror ...");
        WriteStatusLine(name);
        fcb->header.extendedFlags &= ~kExtendedMirror;
    }
    std::uint16_t second = fcb->header.secondModeWord;
    std::uint16_t effective = static_cast<std::uint16_t>((mode & kOpenCallerBits) | second);
    if (second & kModeTransactions) effective &= ~kModeClearedByTransactions;
    fcb->mode = effective;
    if (effective != fcb->header.modeWord && !(mode & kModeReadOnly)) {
        rc = RewriteHeaderLocked(inst, *fcb, [&](FileHeader& h) { h.modeWord = effective; });
        if (rc != kOk) return FailOpen(inst, *fcb, members, rc);
    }
    if (unclean) fcb->header.updateFlag = kUncleanInBlock;
    FileControlBlock* last = fcb;
    for (FileControlBlock* member : members) {
        member->state = kSlotOpen;
        member->mode = fcb->mode;
        member->name = name;
        last->nextMember = member;
        last = member;
    }
    last->nextMember = nullptr;
    fcb->state = kSlotOpen;
    fcb->lastUse = ++inst.useClock;
    return kOk;
}

int HandleCloseFile(EngineInstance& inst, CallArgs& args) {
    if (!inst.started) return kNotStarted;
    if (args.file < 0 || args.file >= inst.slotCount) return kBadFileNumber;
    FileControlBlock* fcb = inst.slots[args.file].get();
    if (fcb) CheckSlotState(*fcb);
    if (fcb && !fcb->IsHost() && fcb->state != kSlotFree) return kBadMember;
    if (!fcb || !fcb->IsOpen()) return kNoOpenFile;
    EndUnfinishedLoad(inst, *fcb);
    // A change of several files that takes this one ends with it.
    if (std::find(inst.changeSet.begin(), inst.changeSet.end(), fcb) != inst.changeSet.end()) {
        EndChangeSet(inst);
        inst.changeSetNesting = 0;
    }
    int rc = kOk;
    if (inst.nodePool) rc = inst.nodePool->FlushFile(inst, *fcb);
    if (inst.locks) inst.locks->ReleaseFileLocks(inst, *fcb, true);
    const std::uint8_t flag = fcb->header.updateFlag;
    if (fcb->IsShared() && !fcb->IsReadOnly()) {
        const int settled =
            EnsureFileHandle(inst, *fcb) == kOk ? SettleSharedUpdateFlag(inst, *fcb) : kOk;
        if (rc == kOk) rc = settled;
    } else if (flag != 0 && !fcb->IsReadOnly() && EnsureFileHandle(inst, *fcb) == kOk) {
        const std::uint32_t now = static_cast<std::uint32_t>(platform::ActiveClock().Now());
        const bool changed = flag == kUpdateFlagChanged;
        auto stamp = [&](FileHeader& h) {
            if (changed) {
                h.closeTime = now;
                h.updateFlag = 0;
                h.reserved116[0] = 0;
            } else {
                h.updateFlag = flag;
            }
        };
        int written = RewriteHeaderLocked(inst, *fcb, stamp);
        for (FileControlBlock* m = fcb->nextMember; m && written == kOk; m = m->nextMember) {
            written = RewriteHeaderLocked(inst, *m, stamp);
        }
        if (rc == kOk) rc = written;
    }
    if (inst.nodePool) inst.nodePool->ForgetFile(*fcb);
    for (FileControlBlock* m = fcb->nextMember; m;) {
        FileControlBlock* next = m->nextMember;
        if (inst.nodePool) inst.nodePool->ForgetFile(*m);
        FreeSlot(*m);
        m = next;
    }
    // A kept log's changes reach the disk at the close (a checkpoint).
    const int checkpointed = CheckpointAtClose(inst, *fcb, !InAnyChange(inst));
    if (rc == kOk) rc = checkpointed;
    // The undo log of a file this open held alone goes with the close once
    // it is let go: nobody else may have it open. A shared file's stays,
    // for another open may be writing it this moment.
    const bool dropLog = !fcb->IsShared() && fcb->undoLog && fcb->undoLog->IsOpen() &&
                         fcb->undoLog->State() == UndoState::LetGo;
    const int closed = CloseFileHandle(inst, *fcb);
    if (dropLog) platform::RemoveFile(UndoLogPath(fcb->name));
    // A deferred run whose checkpoint failed stays in its log, which the
    // next open of its first file writes again: its other files forget it.
    for (auto& slot : inst.slots) {
        if (slot && slot->DeferredLead() == fcb) slot->deferredState->lead = nullptr;
    }
    LeaveSharedRuns(inst, *fcb);
    fcb->handle.reset();
    FreeSlot(*fcb);
    CloseUnusedWordLeads(inst);
    if (closed != 0) return kCloseRefused;
    return rc;
}

int HandleDeleteFile(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    if (!fcb->IsHost()) return kBadMember;
    if (fcb->IsShared()) return kCannotDeleteInMode;
    // No run may name the file once it is gone: a file made again under
    // its name would take the run's bytes of this one. Its log goes with
    // the close.
    if (const int rc = LeaveRunsNamingFile(inst, *fcb); rc != kOk) return rc;
    const std::string name = fcb->name;
    CallArgs close = args;
    const int rc = HandleCloseFile(inst, close);
    if (rc != kOk) return rc;
    int systemError = 0;
    if (platform::DeleteFileExclusive(name, &systemError) != platform::FileStatus::Ok) {
        inst.systemError = systemError;
        return kDeleteRefused;
    }
    return kOk;
}

namespace {

// Renames a file no one holds open. A file with a log beside it may have
// bytes in a run that names it by its name (its own, or a set's first
// file's its log points to): it is opened alone through the engine (the
// open mends a dead writer's change as any open does), those runs are
// written in place and let go, its log goes, and it is renamed while that
// open still holds it, so that no other run can begin meanwhile. Nothing
// then names the file, whose bytes are whole. kRenameRefused when it cannot
// be opened alone (another holds it open) or the rename fails.
int RenameHeldAlone(EngineInstance& inst, const std::string& from, const std::string& to) {
    // A number past every slot in use: its members' numbers after it are free.
    int number = 0;
    for (int n = 0; n < inst.slotCount; ++n)
        if (inst.slots[n] && inst.slots[n]->state != kSlotFree) number = n + 1;
    OpenFileBlock block{};
    CopyBoundedText(block.fileName, sizeof block.fileName, from.c_str());
    block.openMode = kModeExclusive;
    CallArgs open{};
    open.file = static_cast<std::int16_t>(number);
    open.pointer = &block;
    if (HandleOpenFile(inst, open) != kOk) return kRenameRefused;
    FileControlBlock& held = *inst.slots[number];
    int rc = LeaveRunsNamingFile(inst, held);
    // Let go: nobody can write it while this open holds the file alone.
    if (rc == kOk && held.undoLog && held.undoLog->IsOpen()) {
        CloseUndoLog(held);
        platform::RemoveFile(UndoLogPath(from));
    }
    int systemError = 0;
    if (rc == kOk && platform::RenameHeldFile(from, to, &systemError) != platform::FileStatus::Ok) {
        inst.systemError = systemError;
        rc = kRenameRefused;
    }
    CallArgs close{};
    close.file = static_cast<std::int16_t>(number);
    const int closed = HandleCloseFile(inst, close);
    return rc != kOk ? rc : closed;
}

}  // namespace

int HandleRenameFile(EngineInstance& inst, CallArgs& args) {
    const char* from = static_cast<const char*>(args.pointer);
    const char* to = static_cast<const char*>(args.pointer2);
    if (!from || !to || !*from || !*to) return kEmptyName;
    // Held alone first: no run can begin under it while the log is looked for.
    platform::File file;
    platform::FileStatus status = platform::HoldExclusively(from, file);
    if (status == platform::FileStatus::Ok && platform::FileExists(UndoLogPath(from))) {
        file.Close();
        return RenameHeldAlone(inst, from, to);
    }
    int systemError = file.SystemError();
    if (status == platform::FileStatus::Ok)
        status = platform::RenameHeldFile(from, to, &systemError);
    if (status != platform::FileStatus::Ok) {
        inst.systemError = systemError;
        return kRenameRefused;
    }
    return kOk;
}

}  // namespace isam
