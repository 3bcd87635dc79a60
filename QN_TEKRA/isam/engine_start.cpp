// Engine start and stop, session name, option bits and statistics.
#include <algorithm>
#include <cstring>
#include <new>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/lock_table.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "QN_TEKRA/isam/pool.h"
#include "QN_TEKRA/isam/statistics.h"
#include "platform/os/clock.h"

namespace isam {
namespace {

// The scratch block is tried at 2048, 1024 and 512 bytes; the next halving, 256, falls below
// kScratchLeast and ends the loop.
constexpr std::size_t kScratchSize = 2048;
constexpr std::size_t kScratchLeast = 512;
// Node sizes are 16-bit fields of every index header: 511 sectors (65,408
// bytes) at most, else a created index would record a wrapped node size.
constexpr int kMostNodeSectors = 511;

// The scratch block: 2048 bytes, halved on failure down to 512, all 0xFF.
bool AllocateScratch(EngineInstance& inst) {
    // Each failed Allocate halves the request: 2048, then 1024, then 512, and at 256 the loop
    // condition fails and the function gives up. The span keeps the size that succeeded, so users
    // of the block must read inst.scratch.size() rather than assume 2048.
    for (std::size_t size = kScratchSize; size >= kScratchLeast; size /= 2) {
        if (void* block = inst.memory->Allocate(size)) {
            inst.scratch = std::span<std::uint8_t>(static_cast<std::uint8_t*>(block), size);
            std::fill(inst.scratch.begin(), inst.scratch.end(), 0xFF);
            return true;
        }
    }
    // On failure inst.scratch is left untouched; BuildEngine turns this result into bad_alloc.
    return false;
}

// Allocates what a start builds; false (everything freed) on any failure.
bool BuildEngine(EngineInstance& inst, int files) {
    // The pools come first because the node pool and the lock table are built on *inst.memory. Any
    // exception thrown here, whether from make_unique, a constructor, the scratch step or the slot
    // vector, lands in the catch, where ResetEngineState undoes what was built.
    try {
        inst.memory =
            std::make_unique<MemoryPools>(inst.nodeSize, inst.indexBuffers, inst.dataBuffers);
        // std::max gives the node pool at least one buffer when the caller asks for 0 or fewer
        // index buffers; MemoryPools still receives the count as given.
        inst.nodePool = std::make_unique<NodePool>(*inst.memory, std::max(inst.indexBuffers, 1),
                                                   inst.nodeSize, inst.nodeShift);
        inst.locks = std::make_unique<LockTable>(*inst.memory);
        inst.load = std::make_unique<BulkLoad>();
        // A scratch failure is thrown as bad_alloc so that it takes the same cleanup path as a
        // failed allocation.
        if (!AllocateScratch(inst)) throw std::bad_alloc();
        inst.slots.clear();
        // The vector gets files + 1 entries while slotCount becomes files: with 20 files there are
        // 21 entries, and loops bounded by slotCount walk numbers 0 to 19. SlotForNumber keeps the
        // same one-extra layout when it grows the table.
        inst.slots.resize(static_cast<std::size_t>(files) + 1);
    } catch (...) {
        inst.ResetEngineState();
        return false;
    }
    // slotCount is set only after every allocation has succeeded.
    inst.slotCount = files;
    return true;
}

// Returns 7 plus the floor of log2(sectors), 7 being the shift of one 128-byte sector: 4 sectors
// give 9 (512 bytes) and 1 gives 7. Counts that are not powers of two round down, so 3 sectors
// (384 bytes) give 8.
int ShiftOf(int sectors) {
    int shift = 7;
    while (sectors > 1) {
        sectors >>= 1;
        ++shift;
    }
    return shift;
}

// Closes every open host; files whose option word is 1 after all others.
void CloseAllFiles(EngineInstance& inst) {
    // Pass 0 closes hosts whose header option word is not 1, and pass 1 closes those whose word is
    // 1. Slots that are empty, not hosts or not open are skipped in both passes.
    for (int pass = 0; pass < 2; ++pass) {
        for (int number = 0; number < inst.slotCount; ++number) {
            FileControlBlock* fcb = inst.slots[number].get();
            if (!fcb || !fcb->IsHost() || !fcb->IsOpen()) continue;
            if ((fcb->header.optionWord == 1) != (pass == 1)) continue;
            CallArgs close;
            close.function = kFnCloseFile;
            close.file = static_cast<std::int16_t>(number);
            // The close's result is not looked at, so one failed close does not stop the others.
            HandleCloseFile(inst, close);
        }
    }
}

}  // namespace

// The user flags, format bytes and handle limit are stored before the started test, so a second
// start updates them and then returns kAlreadySetUp. nodeSectors must lie in 1 to 511, and files
// must not be negative, although zero is accepted. With nodeSectors 4 the engine gets nodeSize 512
// and nodeShift 9.
int HandleStartEngine(EngineInstance& inst, CallArgs& args) {
    const auto* block = static_cast<const StartEngineBlock*>(args.pointer);
    if (!block) return kNullBlock;
    if (block->userFlags & kUserFlagRefused) return kServiceNotSupported;
    inst.userFlags = block->userFlags;
    inst.formatBytes[0] = 2;
    inst.formatBytes[1] = 1;
    inst.formatBytes[2] = 4;
    inst.handleLimit = Settings().handleLimit;
    if (inst.started) return kAlreadySetUp;
    if (block->nodeSectors <= 0 || block->nodeSectors > kMostNodeSectors || block->files < 0) {
        return kBadStartParameters;
    }
    inst.nodeSectors = block->nodeSectors;
    inst.nodeSize = block->nodeSectors * 128;
    inst.nodeShift = ShiftOf(block->nodeSectors);
    inst.indexBuffers = block->indexBuffers;
    inst.dataBuffers = block->dataBuffers;
    // On failure BuildEngine has already freed what it built and started is still false.
    if (!BuildEngine(inst, block->files)) return kNoStartMemory;
    inst.tempSeed = static_cast<std::uint32_t>(platform::ActiveClock().Now());
    inst.openHandles = 0;
    // started is set last, so every early return above leaves the engine unstarted.
    inst.started = true;
    return kOk;
}

// Files are closed while the pools and the slot table still exist, because ResetEngineState then
// releases them. The instance is unregistered only when ownerThread is nonzero.
int HandleStopEngine(EngineInstance& inst, CallArgs&) {
    if (!inst.started) return kStopNotStarted;
    CloseAllFiles(inst);
    inst.ResetEngineState();
    if (inst.ownerThread != 0) UnregisterInstance(nullptr);
    return kOk;
}

// Only clears eng_errcode and reports success; the call's arguments are not read.
int HandleSessionNodeName(EngineInstance& inst, CallArgs&) {
    inst.eng_errcode = 0;
    return kOk;
}

// Reads the option bits from *args.value and the mode from *args.length, so both must point at
// valid words, and writes the answer back into *args.value. Any bit in kRefused is rejected
// outright. Bits in kAloneBits must come with no other bits and with a mode from kOptionsClear to
// kOptionsRead, and for them a replace becomes a set.
int HandleEngineOptions(EngineInstance& inst, CallArgs& args) {
    constexpr std::uint32_t kRefused = 0x402e10;
    constexpr std::uint32_t kAloneBits = 0x24;
    constexpr std::uint32_t kKeptOnReplace = 0x106010;
    const std::uint32_t bits = static_cast<std::uint32_t>(*args.value);
    std::int32_t mode = *args.length;
    if (bits & kRefused) return kBadSelector;
    if (bits & kAloneBits) {
        if ((bits & ~kAloneBits) != 0 || mode < kOptionsClear || mode > kOptionsRead)
            return kBadSelector;
        if (mode == kOptionsReplace) mode = kOptionsSet;
    }
    // With the value bit, the mode word itself is stored as the value. A caller passing
    // kOptionsRead with this bit stores the number of kOptionsRead as optionValue and then sets
    // the bits, because any mode other than kOptionsClear becomes kOptionsSet.
    if (bits & kOptionValueBit) {
        inst.optionValue = mode;
        mode = mode != kOptionsClear ? kOptionsSet : kOptionsClear;
    }
    switch (mode) {
        case kOptionsClear:
            inst.optionBits &= ~bits;
            break;
        case kOptionsReplace:
            // Replace keeps only those old bits that lie inside kKeptOnReplace and adds the new
            // ones; the rest of the old word is dropped.
            inst.optionBits = (inst.optionBits & kKeptOnReplace) | bits;
            break;
        case kOptionsSet:
            inst.optionBits |= bits;
            break;
        case kOptionsRead:
            break;
        case kOptionsValue:
            *args.value = inst.optionValue;
            return kOk;
        default:
            return kBadSelector;
    }
    *args.value = static_cast<std::int32_t>(inst.optionBits);
    return kOk;
}

// The eight counters are copied by aggregate initialisation, which is positional, so their order
// here must match the fields of CounterStatistics.
int HandleCounterStatistics(EngineInstance& inst, CallArgs& args) {
    auto* block = static_cast<CounterStatistics*>(args.pointer);
    if (!block) return kNullBlock;
    if (!inst.started) return kNotStarted;
    *block = CounterStatistics{
        inst.stats.nodeRequests, inst.stats.nodeHits,     inst.stats.reads, inst.stats.bytesRead,
        inst.stats.writes,       inst.stats.bytesWritten, inst.stats.opens, inst.stats.closes};
    return kOk;
}

int HandleSettingStatistics(EngineInstance& inst, CallArgs& args) {
    auto* block = static_cast<SettingStatistics*>(args.pointer);
    if (!block) return kNullBlock;
    // Before a start the call still succeeds: every 32-bit word of the block is filled with
    // kNotStarted (47), so the caller learns the state from the block and not from the result.
    if (!inst.started) {
        std::int32_t* words = reinterpret_cast<std::int32_t*>(block);
        std::fill(words, words + sizeof(SettingStatistics) / 4, kNotStarted);
        return kOk;
    }
    *block = SettingStatistics{};
    block->files = inst.slotCount;
    block->nodeSize = inst.nodeSize;
    block->indexBuffers = inst.indexBuffers;
    block->dataBuffers = inst.dataBuffers;
    block->handleLimit = inst.handleLimit;
    return kOk;
}

int HandleFileStatistics(EngineInstance& inst, CallArgs& args) {
    auto* block = static_cast<FileStatistics*>(args.pointer);
    if (!block) return kNullBlock;
    if (!inst.started) return kNotStarted;
    *block = FileStatistics{};
    // Counts every open block up to slotCount without the host test that CloseAllFiles makes.
    for (int number = 0; number < inst.slotCount; ++number) {
        const FileControlBlock* fcb = inst.slots[number].get();
        if (fcb && fcb->IsOpen()) ++block->openFiles;
    }
    block->openHandles = inst.openHandles;
    // The read and write counters and the clock value are cast into 32-bit fields.
    block->reads = static_cast<std::int32_t>(inst.stats.reads);
    block->writes = static_cast<std::int32_t>(inst.stats.writes);
    block->now = static_cast<std::int32_t>(platform::ActiveClock().Now());
    return kOk;
}

}  // namespace isam
