// Describing and adjusting open files: free numbers, header attributes, mode,
// header values, serial numbers, names and flushes.
#include <cstring>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "platform/window/messagebox.h"

namespace isam {
namespace {

// Any number at or past slotCount counts as free, because no slot exists for it yet. Below that, a
// number is free when its slot holds no control block or the block's state is kSlotFree.
bool SlotFree(const EngineInstance& inst, int number) {
    if (number >= inst.slotCount) return true;
    const FileControlBlock* fcb = inst.slots[number].get();
    return !fcb || fcb->state == kSlotFree;
}

// Writes the whole headers of the host and each member.
int RewriteAllHeaders(FileControlBlock& host) {
    // The host's header is written first, then each member in chain order. The loop stops at the
    // first failed write and returns that code, so later members keep their old headers on disk.
    int rc = WriteFileHeader(host);
    for (FileControlBlock* m = host.nextMember; m && rc == kOk; m = m->nextMember) {
        rc = WriteFileHeader(*m);
    }
    return rc;
}

}  // namespace

// block[1] gives the count n of consecutive free numbers wanted, and block[0] receives the first
// number of such a run. block[0] is set to -1 before any check, so every early return leaves -1.
// Finding no run still returns kOk, so the caller must test block[0].
int HandleFindFreeFiles(EngineInstance& inst, CallArgs& args) {
    auto* block = static_cast<std::int32_t*>(args.pointer);
    if (!block) return kNullBlock;
    const int n = block[1];
    block[0] = -1;
    if (!inst.started) return kNotStarted;
    if (n < 1) return kOk;
    // A run broken by a taken number skips past it. For example, with n=3 and only number 2 taken:
    // start 0 gives run=2, start becomes 2, then ++start moves it to 3.
    for (int start = 0; start + n <= kMostFileNumbers; ++start) {
        int run = 0;
        while (run < n && SlotFree(inst, start + run)) ++run;
        if (run < n) {
            start += run;
            continue;
        }
        // When the run reaches past the existing slots, a slot is asked for the highest number of
        // the run. If that fails, the answer stays -1 but the return is still kOk.
        if (start + n > inst.slotCount) {
            int error = kOk;
            if (!SlotForNumber(inst, start + n - 1, &error)) return kOk;
        }
        block[0] = start;
        return kOk;
    }
    return kOk;
}

// args.integer selects the value. Most answers come from the opened file's own header, even when
// it is a member; the two ends come from the host. The answer is narrowed to 32 bits into
// *args.value. An unknown selector returns kBadSelector and leaves *args.value untouched.
int HandleQueryFileInfo(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    FileControlBlock* host = fcb->Host();
    const FileHeader& h = fcb->header;
    std::int64_t answer = 0;
    switch (args.integer) {
        case kInfoRecordLength:
            answer = h.recordLength;
            break;
        case kInfoKeyLength:
            answer = h.keyLength;
            break;
        case kInfoFileType:
            answer = h.fileType;
            break;
        case kInfoModeWord:
            answer = h.modeWord;
            break;
        case kInfoLockHashShift:
            answer = fcb->lockHashShift;
            break;
        case kInfoKeyType:
            answer = h.keyType;
            break;
        case kInfoDuplicates:
            answer = h.duplicates;
            break;
        case kInfoLogicalEnd:
        case kInfoPhysicalEnd: {
            // The lead is refreshed before either end is read. A failed refresh returns its code
            // and writes no answer.
            const int rc = RefreshHeaderLead(*host);
            if (rc != kOk) return rc;
            answer = args.integer == kInfoLogicalEnd ? host->header.LogicalEnd()
                                                     : host->header.PhysicalEnd();
            break;
        }
        case kInfoNodeSize:
            answer = h.nodeSize;
            break;
        case kInfoMemberNumber:
            answer = h.memberNumber;
            break;
        case kInfoPadByte:
            answer = h.padByte;
            break;
        case kInfoZero15:
            answer = 0;
            break;
        // These three selectors give fixed answers whatever the file: 32 for the most keys, and
        // zero for the other two.
        case kInfoMostKeys:
            answer = 32;
            break;
        case kInfoZero18:
            answer = 0;
            break;
        case kInfoHeaderKind:
            answer = h.headerKind;
            break;
        case kInfoFormatByte:
            // A stored zero is reported as 1.
            answer = h.formatByte62 ? h.formatByte62 : 1;
            break;
        case kInfoExtentSize:
            answer = h.extentSize;
            break;
        case kInfoOptionWord:
            answer = h.optionWord;
            break;
        case kInfoWord76:
            answer = h.word76;
            break;
        case kInfoUpdateFlag:
            answer = h.updateFlag;
            break;
        default:
            return kBadSelector;
    }
    *args.value = static_cast<std::int32_t>(answer);
    return kOk;
}

// The mode is refused for a shared host. Its variable bit must match the host's kind: for example,
// kModeVariable on a file that is not a variable data file gives kWrongFileKind. The host and
// every member receive the same mode word, and a second word keeping only the kSetModeSecondBits.
// All headers are then rewritten.
int HandleSetFileMode(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    FileControlBlock* host = fcb->Host();
    if (host->IsShared()) return kSharedRefused;
    const std::uint16_t mode = static_cast<std::uint16_t>(args.integer);
    if (((mode & kModeVariable) != 0) != (host->header.fileType == kVariableDataFile)) {
        return kWrongFileKind;
    }
    host->header.modeWord = mode;
    host->header.secondModeWord = mode & kSetModeSecondBits;
    for (FileControlBlock* m = host->nextMember; m; m = m->nextMember) {
        m->header.modeWord = host->header.modeWord;
        m->header.secondModeWord = host->header.secondModeWord;
    }
    return RewriteAllHeaders(*host);
}

int HandleSetHeaderValue(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    const int kind = args.integer;
    const std::uint32_t value = static_cast<std::uint32_t>(*args.value);
    // On a shared host, only kinds carrying the kHeaderShared bit are accepted.
    if (fcb->Host()->IsShared() && !(kind & kHeaderShared)) return kSharedRefused;
    // The opened file's own header is changed, which for a member is the member's header, not the
    // host's.
    FileHeader& h = fcb->header;
    switch (kind) {
        case kHeaderSerial:
            h.serial = value;
            break;
        case kHeaderCloseTime:
            h.closeTime = value;
            break;
        case kHeaderCount:
            h.count = value;
            break;
        case kHeaderWord88:
            h.word88 = value;
            break;
        case kHeaderLogicalEnd:
            // The ends are stored less one: a value of 100 is kept as 99, and a value of 0 wraps
            // to 0xFFFFFFFF.
            h.logicalEndLess1 = value - 1;
            break;
        case kHeaderPhysicalEnd:
            h.physicalEndLess1 = value - 1;
            break;
        case kHeaderChainHead:
            h.chainHead = value;
            break;
        case kHeaderFormatByte62:
            h.formatByte62 = static_cast<std::uint8_t>(value);
            break;
        case kHeaderFormatByte61:
            h.formatByte61 = static_cast<std::uint8_t>(value);
            break;
        case kHeaderExtendedFlags:
            h.extendedFlags = static_cast<std::uint16_t>(value);
            break;
        case kHeaderSetExtendedFlags:
            h.extendedFlags |= static_cast<std::uint16_t>(value);
            break;
        case kHeaderClearExtendedFlags:
            h.extendedFlags &= static_cast<std::uint16_t>(~value);
            break;
        // Only a host may change its extent size; a member gets -1 and kBadSelector. The value is
        // narrowed to 16 bits and adjusted against the node size for an index, or the record
        // length otherwise.
        case kHeaderExtentSize: {
            if (!fcb->IsHost()) {
                *args.value = -1;
                return kBadSelector;
            }
            const std::uint32_t unit = h.fileType == kIndexFile ? h.nodeSize : h.recordLength;
            h.extentSize = AdjustedExtent(static_cast<std::uint16_t>(value), unit);
            break;
        }
        // This flag lives only in the control block, so it returns before any header write. Index
        // files are refused.
        case kHeaderRefuseChanges:
            if (fcb->IsIndex()) return kWrongFileKind;
            fcb->refuseChanges = value != 0;
            return kOk;
        default:
            return kBadSelector;
    }
    // The change is taken, the file marked changed, then the header written. Each step runs only
    // if the one before succeeded.
    ChangeScope change(inst);
    int rc = change.Take(*fcb);
    if (rc == kOk) rc = MarkFileChanged(*fcb);
    if (rc == kOk) rc = WriteFileHeader(*fcb);
    return rc;
}

int HandleRecordSerial(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    *args.value = 0;
    if (!fcb) return error;
    if (fcb->IsIndex()) return kWrongFileKind;
    // Without the serial-number option, the current serial is read from the refreshed lead and
    // reported without being incremented.
    if (!(inst.optionBits & kOptionSerialNumbers)) {
        const int rc = RefreshHeaderLead(*fcb);
        if (rc != kOk) return rc;
        *args.value = static_cast<std::int32_t>(fcb->header.serial);
        return kOk;
    }
    int rc = CheckUpdatable(*fcb);
    if (rc != kOk) return rc;
    // The serial is the lead's: taken as every writer of it takes it.
    ChangeScope change(inst);
    if (change.Take(*fcb) != kOk) return change.Failed();
    // The header lock is taken and the lead re-read, so the increment starts from the serial on
    // disk, not from a stale copy.
    rc = LockHeaderInChange(inst, *fcb);
    if (rc != kOk) return rc;
    rc = RefreshHeaderLead(*fcb);
    // A serial of 0xFFFFFFFF would wrap to 0, so it is refused with kSerialWraps.
    if (rc == kOk && fcb->header.serial + 1 == 0) rc = kSerialWraps;
    if (rc == kOk) {
        ++fcb->header.serial;
        rc = MarkFileChanged(*fcb);
        if (rc == kOk) rc = WriteHeaderLead(*fcb);
        // When the mark or the write fails, the in-memory serial is stepped back so it is not left
        // ahead of the file.
        if (rc != kOk) --fcb->header.serial;
    }
    // The header lock is released on every path once taken, failures included.
    UnlockHeaderInChange(inst, *fcb);
    if (rc == kOk) *args.value = static_cast<std::int32_t>(fcb->header.serial);
    return rc;
}

// Only selector 0 is accepted. A member reports its host's name. *args.length must hold the name
// plus its terminating zero: "a.dat" needs 6.
int HandleFileName(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    char* buffer = static_cast<char*>(args.pointer);
    if (!buffer) return kNullBlock;
    if (args.integer != 0) return kBadSelector;
    const std::string& name = fcb->Host()->name;
    if (*args.length <= 0 || name.size() + 1 > static_cast<std::size_t>(*args.length)) {
        return kNameTooLong;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return kOk;
}

namespace {

// The node pool's pending nodes for this file are flushed first, then the host's platform handle.
// A host that is not open, or has no handle, returns kOk. A failed flush keeps the system error
// and returns kFlushRefused.
int FlushOne(EngineInstance& inst, FileControlBlock& fcb) {
    if (inst.nodePool) {
        const int rc = inst.nodePool->FlushFile(inst, fcb);
        if (rc != kOk) return rc;
    }
    FileControlBlock* host = fcb.Host();
    if (host->state != kSlotOpen || !host->handle) return kOk;  // closed on demand: nothing pending
    if (host->handle->Flush() != platform::FileStatus::Ok) {
        inst.systemError = host->handle->SystemError();
        return kFlushRefused;
    }
    return kOk;
}

}  // namespace

int HandleFlush(EngineInstance& inst, CallArgs& args) {
    // -1 flushes every open host in slot order, skipping members and stopping at the first
    // failure.
    if (args.file == -1) {
        if (!inst.started) return kNotStarted;
        for (int n = 0; n < inst.slotCount; ++n) {
            FileControlBlock* fcb = inst.slots[n].get();
            if (!fcb || !fcb->IsHost() || !fcb->IsOpen()) continue;
            const int rc = FlushOne(inst, *fcb);
            if (rc != kOk) return rc;
        }
        return kOk;
    }
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, &error);
    if (!fcb) return error;
    // A specific number must be a host, otherwise kBadMember is returned.
    if (!fcb->IsHost()) return kBadMember;
    return FlushOne(inst, *fcb);
}

// This shows a message and returns kBadFormat whatever the arguments.
int HandleParameterFiles(EngineInstance&, CallArgs&) {
    platform::MessageBox("\n\nPARAMETER FILE SUPPORT DISABLED\n\n", "", platform::MB_OK);
    return kBadFormat;
}

}  // namespace isam
