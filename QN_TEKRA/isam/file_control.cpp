// The file slot table and the reading and writing of file headers.
#include <algorithm>
#include <new>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "QN_TEKRA/isam/pool.h"
#include "QN_TEKRA/isam/status_log.h"
#include "platform/os/file.h"

namespace isam {
namespace {

constexpr int kTableGrowth = 32;

bool KnownState(char state) {
    return state == kSlotFree || state == kSlotOpen || state == kSlotMember ||
           state == kSlotClosedOnDemand || state == kSlotOpenOther;
}

// Every process that holds a file open shared for changes holds one byte of
// this row (beyond 4 GiB, above the platform's share markers) from the moment
// its open passed the update-flag test: an update flag of 255 on a file where
// another process holds one belongs to that process's open, not to a crash.
constexpr std::uint64_t kWriterMarks = platform::kShareBase + 0x100;
constexpr int kWriterMarkCount = 256;

// Beside the marks, which go with their process, the header keeps which of
// them had changes open (header bytes 32-39, one bit for each of the first 64
// marks): set under the header lock at the open's first change, taken off by
// its close. A bit still set whose mark nobody holds is a writer that died
// with its changes open, even while other writers keep the file open; the
// flag then stays for the next open to check. The first change after a clean
// flag starts the bits afresh, so bits from before a clean close, a rebuild
// or a check mean nothing.
constexpr int kChangingWriterBits = kChangingWritersSize * 8;

bool HasChangingBit(const FileControlBlock& host) {
    return host.writerSlot >= 0 && host.writerSlot < kChangingWriterBits;
}

int ReadChangingWriters(EngineInstance& inst, FileControlBlock& host, std::uint8_t* bits) {
    return ReadAtPosition(inst, host, kChangingWritersOffset, bits, kChangingWritersSize);
}

std::uint64_t HeaderOffset(const FileControlBlock& fcb) {
    return static_cast<std::uint64_t>(kHeaderSize) * fcb.member;
}

}  // namespace

void CheckSlotState(const FileControlBlock& fcb) {
    if (!KnownState(fcb.state)) InternalStop(kStopBadSlotState);
}

FileControlBlock* LookupOpenFile(EngineInstance& inst, int number, int* error) {
    if (!inst.started) {
        *error = kNotStarted;
        return nullptr;
    }
    if (number < 0 || number >= inst.slotCount) {
        *error = kBadFileNumber;
        return nullptr;
    }
    FileControlBlock* fcb = inst.slots[number].get();
    if (fcb) CheckSlotState(*fcb);
    if (!fcb || !fcb->IsOpen()) {
        *error = kNoOpenFile;
        return nullptr;
    }
    fcb->Host()->lastUse = ++inst.useClock;
    return fcb;
}

FileControlBlock* SlotForNumber(EngineInstance& inst, int number, int* error) {
    if (!inst.started) {
        *error = kNotStarted;
        return nullptr;
    }
    if (number < 0) {
        *error = kBadFileNumber;
        return nullptr;
    }
    if (number >= inst.slotCount) {
        const int grown = std::min(number + kTableGrowth, kMostFileNumbers);
        if (number >= grown) {
            *error = kBadFileNumber;
            return nullptr;
        }
        try {
            inst.slots.resize(static_cast<std::size_t>(grown) + 1);
        } catch (...) {
            *error = kBadFileNumber;
            return nullptr;
        }
        inst.slotCount = grown;
    }
    auto& slot = inst.slots[number];
    if (!slot) {
        slot = FileBlockPtr(inst.memory->Make<kPoolFileBlocks, FileControlBlock>(),
                            FileBlockRelease{inst.memory.get()});
        if (!slot) {
            *error = kNoFileBlockMemory;
            return nullptr;
        }
        slot->number = static_cast<std::int16_t>(number);
    }
    CheckSlotState(*slot);
    return slot.get();
}

int LoadFileHeader(FileControlBlock& fcb) {
    EngineInstance* inst = CurrentInstance();
    std::uint8_t bytes[kHeaderSize];
    const int rc = ReadAtPosition(*inst, fcb, HeaderOffset(fcb), bytes, sizeof bytes);
    if (rc != kOk) return rc;
    fcb.header = FileHeader::Decode(bytes);
    return kOk;
}

int WriteFileHeader(FileControlBlock& fcb, bool lead) {
    EngineInstance* inst = CurrentInstance();
    if (!lead && fcb.Host()->IsShared()) {
        ++fcb.header.writeCounter;
        std::uint8_t bytes[kHeaderSize];
        fcb.header.Encode(bytes);
        constexpr int kBehind = kChangingWritersOffset + kChangingWritersSize;
        const int end = fcb.member == 0 ? kChangeUnderWayOffset : kHeaderSize;
        return WriteAtPosition(*inst, fcb, HeaderOffset(fcb) + kBehind, bytes + kBehind,
                               static_cast<std::size_t>(end - kBehind));
    }
    if (fcb.IsIndex() && fcb.Host()->IsShared()) {
        // Another open may have raised the change counter since this copy
        // was read: it never goes back.
        std::uint8_t counter[4];
        const int rc = ReadSharedHeaderBytes(*inst, fcb, HeaderOffset(fcb) + kChangeCounterOffset,
                                             counter, sizeof counter);
        if (rc != kOk) return rc;
        fcb.header.changeCounter = GetU32(counter);
    }
    ++fcb.header.writeCounter;
    std::uint8_t bytes[kHeaderSize];
    fcb.header.Encode(bytes);
    if (fcb.member == 0 && !fcb.IsShared())
        return WriteAtPosition(*inst, fcb, 0, bytes, kHeaderSize);
    if (fcb.member == 0) {
        // The changing-writers bits belong to each writer's own marking and
        // closing under the header lock, the change mark and the node
        // sequence behind it to the writer in a change: a copy read earlier
        // never goes back.
        int rc = WriteAtPosition(*inst, fcb, 0, bytes, kChangingWritersOffset);
        constexpr int kBehind = kChangingWritersOffset + kChangingWritersSize;
        if (rc == kOk) {
            rc = WriteAtPosition(*inst, fcb, kBehind, bytes + kBehind,
                                 kChangeUnderWayOffset - kBehind);
        }
        return rc;
    }
    return WriteAtPosition(*inst, fcb, HeaderOffset(fcb) + 12, bytes + 12, kHeaderSize - 12);
}

int WriteHeaderLead(FileControlBlock& fcb) {
    EngineInstance* inst = CurrentInstance();
    std::uint8_t bytes[kHeaderLeadSize];
    fcb.header.EncodeLead(bytes);
    const int skip = fcb.member == 0 ? 0 : 12;
    return WriteAtPosition(*inst, fcb, HeaderOffset(fcb) + skip, bytes + skip,
                           kHeaderLeadSize - skip);
}

namespace {

// A shared index's counter as just read: node buffers read under another value
// may be older than the file.
void NoteChangeCounter(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t counter) {
    fcb.header.changeCounter = counter;
    if (counter == fcb.cachedCounter) return;
    if (inst.nodePool) inst.nodePool->ForgetFile(fcb);
    fcb.cachedCounter = counter;
}

bool PublishesChanges(FileControlBlock& fcb) {
    return fcb.IsIndex() && fcb.Host()->IsShared();
}

}  // namespace

int RefreshHeaderLead(FileControlBlock& fcb) {
    if (!fcb.Host()->IsShared()) return kOk;
    EngineInstance* inst = CurrentInstance();
    std::uint8_t bytes[kLeadAndCounterSize];
    const bool index = fcb.IsIndex();
    const int rc = ReadSharedHeaderBytes(*inst, fcb, HeaderOffset(fcb), bytes,
                                         index ? kLeadAndCounterSize : kHeaderLeadSize);
    if (rc != kOk) return rc;
    fcb.header.DecodeLead(bytes);
    if (index) NoteChangeCounter(*inst, fcb, GetU32(bytes + kChangeCounterOffset));
    return kOk;
}

int PublishNodeChanges(EngineInstance& inst, FileControlBlock& fcb) {
    if (!fcb.nodesChanged || !PublishesChanges(fcb)) return kOk;
    int rc = LockHeaderInChange(inst, fcb);
    if (rc != kOk) return rc;
    std::uint8_t bytes[4];
    const std::uint64_t at = HeaderOffset(fcb) + kChangeCounterOffset;
    rc = ReadSharedHeaderBytes(inst, fcb, at, bytes, sizeof bytes);
    if (rc == kOk) {
        NoteChangeCounter(inst, fcb, GetU32(bytes));
        PutU32(bytes, fcb.cachedCounter + 1);
        rc = WriteAtPosition(inst, fcb, at, bytes, sizeof bytes);
    }
    if (rc == kOk) {
        fcb.header.changeCounter = fcb.cachedCounter = fcb.cachedCounter + 1;
        fcb.nodesChanged = false;
    }
    UnlockHeaderInChange(inst, fcb);
    return rc;
}

int WriteHeaderLeadPublishing(FileControlBlock& fcb) {
    if (!fcb.nodesChanged || !PublishesChanges(fcb)) return WriteHeaderLead(fcb);
    EngineInstance* inst = CurrentInstance();
    const std::uint32_t counter = fcb.header.changeCounter + 1;
    std::uint8_t bytes[kLeadAndCounterSize];
    fcb.header.EncodeLead(bytes);
    PutU32(bytes + kChangeCounterOffset, counter);
    const int skip = fcb.member == 0 ? 0 : 12;
    const int rc = WriteAtPosition(*inst, fcb, HeaderOffset(fcb) + skip, bytes + skip,
                                   kLeadAndCounterSize - skip);
    if (rc != kOk) return rc;
    fcb.header.changeCounter = fcb.cachedCounter = counter;
    fcb.nodesChanged = false;
    return kOk;
}

// The marks on either side of this open's own: a network file system asks
// its server, which counts a lock of this open's own inside the span as
// another's.
bool OtherWritersOpen(FileControlBlock& host) {
    if (!host.handle || !host.handle->IsOpen()) return false;
    const int own = host.writerSlot;
    if (own < 0) return host.handle->RangeLockedElsewhere(kWriterMarks, kWriterMarkCount);
    return (own > 0 && host.handle->RangeLockedElsewhere(kWriterMarks, own)) ||
           (own + 1 < kWriterMarkCount &&
            host.handle->RangeLockedElsewhere(kWriterMarks + own + 1, kWriterMarkCount - own - 1));
}

void TakeWriterMark(FileControlBlock& host) {
    host.writerSlot = -1;
    if (!host.handle || !host.handle->IsOpen()) return;
    for (int i = 0; i < kWriterMarkCount; ++i) {
        if (host.handle->LockRange(kWriterMarks + i, 1) == platform::FileStatus::Ok) {
            host.writerSlot = i;
            return;
        }
    }
}

void DropWriterMark(FileControlBlock& host) {
    host.writerSlot = -1;
    if (!host.handle || !host.handle->IsOpen()) return;
    for (int i = 0; i < kWriterMarkCount; ++i) host.handle->UnlockRange(kWriterMarks + i, 1);
}

bool DeadWriterMarked(EngineInstance& inst, FileControlBlock& host) {
    if (!host.handle || !host.handle->IsOpen()) return false;
    // Under the undo log a dead writer's change is mended by the next one:
    // its bit asks for no check.
    std::uint8_t mark = 0;
    if (ReadAtPosition(inst, host, kUndoMarkOffset, &mark, 1) == kOk && mark == kUndoMark)
        return false;
    std::uint8_t bits[kChangingWritersSize];
    if (ReadChangingWriters(inst, host, bits) != kOk) return false;
    for (int i = 0; i < kChangingWriterBits; ++i) {
        if (!(bits[i / 8] & (1u << (i % 8))) || i == host.writerSlot) continue;
        if (!host.handle->RangeLockedElsewhere(kWriterMarks + i, 1)) return true;
    }
    return false;
}

int ClearChangingWriter(EngineInstance& inst, FileControlBlock& host) {
    if (!HasChangingBit(host)) return kOk;
    std::uint8_t bits[kChangingWritersSize];
    int rc = ReadChangingWriters(inst, host, bits);
    const int at = host.writerSlot / 8;
    const auto bit = static_cast<std::uint8_t>(1u << (host.writerSlot % 8));
    if (rc != kOk || !(bits[at] & bit)) return rc;
    bits[at] = static_cast<std::uint8_t>(bits[at] & ~bit);
    return WriteAtPosition(inst, host, kChangingWritersOffset + at, bits + at, 1);
}

void LeaveChangesForClose(EngineInstance& inst, FileControlBlock& host) {
    if (!host.IsShared() || host.IsReadOnly() || !HasChangingBit(host) ||
        host.header.updateFlag != kUpdateFlagChanged) {
        return;
    }
    if (LockHeader(inst, host) != kOk)
        return;  // the bit stays: a check too many, never one too few
    ClearChangingWriter(inst, host);
    UnlockHeader(inst, host);
}

int MarkFileChanged(FileControlBlock& fcb) {
    FileControlBlock* host = fcb.Host();
    if (host->header.updateFlag == kUpdateFlagChanged) return kOk;
    const std::uint8_t flag = kUpdateFlagChanged;
    EngineInstance& inst = *CurrentInstance();
    // The undo log's mark before the flag: a flag without it is taken for
    // an unlogged writer's, and checked whole. An open whose caller may leave
    // changes of several calls half made takes the mark off, whoever set it.
    const std::uint8_t mark = host->wholeChanges ? kUndoMark : 0;
    host->header.reserved116[0] = mark;
    if (!host->IsShared()) {
        int rc = WriteAtPosition(inst, *host, kUndoMarkOffset, &mark, 1);
        if (rc == kOk) rc = WriteAtPosition(inst, *host, kUpdateFlagOffset, &flag, 1);
        if (rc == kOk) host->header.updateFlag = kUpdateFlagChanged;
        return rc;
    }
    // Shared: the byte on disk is every open's; another one may have set it.
    int rc = LockHeader(inst, *host);
    if (rc != kOk) return rc;
    std::uint8_t onDisk = 0;
    rc = ReadAtPosition(inst, *host, kUpdateFlagOffset, &onDisk, 1);
    // This open's changing-writers bit before the flag: a flag set without
    // it would read as another writer's.
    if (rc == kOk && HasChangingBit(*host)) {
        std::uint8_t bits[kChangingWritersSize] = {};
        if (onDisk == kUpdateFlagChanged) rc = ReadChangingWriters(inst, *host, bits);
        bits[host->writerSlot / 8] |= static_cast<std::uint8_t>(1u << (host->writerSlot % 8));
        if (rc == kOk) {
            rc = WriteAtPosition(inst, *host, kChangingWritersOffset, bits, sizeof bits);
        }
    }
    // The first writer since the flag was clean sets the mark; any writer
    // without whole changes takes it off.
    if (rc == kOk && (onDisk != kUpdateFlagChanged || mark == 0))
        rc = WriteAtPosition(inst, *host, kUndoMarkOffset, &mark, 1);
    if (rc == kOk && onDisk != kUpdateFlagChanged) {
        rc = WriteAtPosition(inst, *host, kUpdateFlagOffset, &flag, 1);
    }
    if (rc == kOk) host->header.updateFlag = kUpdateFlagChanged;
    UnlockHeader(inst, *host);
    return rc;
}

}  // namespace isam
