// The function table and the dispatcher.
#include "QN_TEKRA/isam/dispatcher.h"

#include <array>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/maintenance.h"
#include "QN_TEKRA/isam/isam_layer.h"
#include "QN_TEKRA/isam/status_log.h"

namespace isam {
namespace {

constexpr std::uint16_t kFlagIsamError = 0x100;
constexpr std::uint16_t kFlagValue = 0x200;
constexpr std::uint16_t kFlagLength = 0x400;
constexpr int kHighestLowByte = 228;

// Answers of numbers without a handler of their own in this build.
int CompiledOut(EngineInstance&, CallArgs&) {
    return kNotAvailable;
}
int NotSupported(EngineInstance&, CallArgs&) {
    return kServiceNotSupported;
}
int NotInBuild401(EngineInstance&, CallArgs&) {
    return kNotInBuild401;
}
int NotInBuild430(EngineInstance&, CallArgs&) {
    return kNotInBuild430;
}
int NotInBuild513(EngineInstance&, CallArgs&) {
    return kNotInBuild513;
}
int DoesNothing(EngineInstance&, CallArgs&) {
    return kOk;
}

// 9156: closes the file number it names, answers -1 and 401.
int CloseAndRefuse(EngineInstance& inst, CallArgs& args) {
    CallArgs close = args;
    HandleCloseFile(inst, close);
    *args.value = -1;
    return kNotInBuild401;
}

constexpr std::uint8_t F = kSlotFile, P = kSlotPointer, V = kSlotValue, P2 = kSlotPointer2,
                       L = kSlotLength, I = kSlotInteger;

// Every accepted number, flag bits included. No two share a low byte.
constexpr FunctionEntry kFunctions[] = {
    // engine and instances
    {12398, HandleStartEngine, P},
    {12655, HandleStartEngine, P},
    {8202, HandleStopEngine, 0},
    {8307, HandleSessionNodeName, P},
    {9864, HandleEngineOptions, V | L},
    {10450, HandleCounterStatistics, P},
    {10455, HandleSettingStatistics, P},
    {10464, HandleFileStatistics, P},
    {11461, HandleTempName, P | L},
    {11835, NotSupported, 0},
    // files
    {8332, HandleMakeDataFile, F | P},
    {8333, HandleMakeIndexFile, F | P},
    {142, HandleDefineMember, F | P},
    {8394, HandleOpenFile, F | P},
    {12, HandleCloseFile, F},
    {3, HandleDeleteFile, F},
    {36, HandleRenameFile, P | P2},
    {8393, HandleFindFreeFiles, P},
    {682, HandleQueryFileInfo, F | V | I},
    {674, HandleRecordSerial, F | V},
    {1, HandleSetFileMode, F | I},
    {728, HandleSetHeaderValue, F | V | I},
    {3147, HandleFileName, F | P | L | I},
    {8221, HandleFlush, F},
    {8545, HandleMakeFileSet, F | P},
    {12634, HandleParameterFiles, F | P},
    {12635, HandleParameterFiles, F | P},
    {1102, DoesNothing, F},
    {8467, NotInBuild430, F},
    {8468, NotInBuild430, F},
    {8469, NotInBuild430, F},
    {1483, NotInBuild430, F},
    {8384, NotInBuild513, F},
    {kFnFiles273, HandleKeepCurrentRecord, F},
    {kFnFiles274, HandleRestoreCurrentRecord, F},
    // buffers and locks
    {30, CompiledOut, F},
    {258, CompiledOut, F},
    {982, CompiledOut, F | P},
    {1856, CompiledOut, F},
    {1860, CompiledOut, F},
    {2236, CompiledOut, F},
    {8218, CompiledOut, F},
    {8475, CompiledOut, F},
    {8476, CompiledOut, F},
    {9425, CompiledOut, F},
    // data records
    {671, HandleAllocateRecord, F | V},
    {575, HandleWriteRecord, F | P | V},
    {2622, HandleReadRecord, F | P | V},
    {577, HandleFreeRecord, F | V},
    {672, HandleCountActive, F | V},
    {673, HandleCountEntries, F | V},
    {716, HandleRecordLock, F | V | I},
    // index keys
    {642, HandleInsertKey, F | P | V | I},
    {643, HandleAppendSortedKey, F | P | V | I},
    {644, HandleRemoveKey, F | P | V},
    {666, HandleRemoveUniqueKey, F | P | V},
    {667, HandleFindEqualKey, F | P | V},
    {1749, HandleFindAtOffset, F | P | V | P2 | L},
    {19100, HandleFindFirstKey, F | V | P2},
    {19101, HandleFindLastKey, F | V | P2},
    {17046, HandleFindAtOrAfter, F | P | V | P2},
    {17047, HandleFindAfter, F | P | V | P2},
    {17048, HandleFindBefore, F | P | V | P2},
    {17049, HandleFindAtOrBefore, F | P | V | P2},
    {724, HandleCountKeysBetween, F | P | V},
    {3517, HandleReadCurrentKey, F | P2 | L},
    {717, CompiledOut, F | P | V | P2},
    {19144, CompiledOut, F | V | P2 | I},
    {349, CompiledOut, F},
    {352, CompiledOut, F},
    {926, CompiledOut, F},
    {2238, CompiledOut, F},
    {8548, CompiledOut, F},
    {8562, CompiledOut, F},
    {8871, CompiledOut, F},
    {19108, CompiledOut, F},
    {19109, CompiledOut, F},
    // ISAM layer (the numbers without a handler answer 6)
    {261, CompiledOut, F},
    {296, CompiledOut, F},
    {297, CompiledOut, F},
    {338, CompiledOut, F},
    {339, CompiledOut, F},
    {340, CompiledOut, F},
    {341, CompiledOut, F},
    {342, CompiledOut, F},
    {2346, CompiledOut, F},
    {2347, CompiledOut, F},
    {2348, CompiledOut, F},
    {2349, CompiledOut, F},
    {2350, CompiledOut, F},
    {2883, CompiledOut, F},
    {2903, CompiledOut, F},
    {3042, CompiledOut, F},
    {8452, CompiledOut, F},
    {8205, CompiledOut, F},
    {8206, CompiledOut, F},
    {8208, CompiledOut, F},
    {8223, CompiledOut, F},
    {8399, CompiledOut, F | P},
    {8867, CompiledOut, F},
    {kFnClearTransactionMark, HandleClearTransactionMark, 0},
    {kFnMakeContexts, HandleMakeContextTable, 0},
    {kFnSwitchContext, HandleSwitchContext, F},
    {kFnFreeContexts, HandleFreeContexts, 0},
    {kFnIsam336, HandleFirstInSet, F | P | P2 | I},
    {kFnIsam337, HandleLastInSet, F | P | P2 | I},
    {2351, CompiledOut, F},
    {2352, CompiledOut, F},
    {2356, CompiledOut, F},
    // maintenance
    {kFnNotAvailable49, NotInBuild401, F},
    {kFnNotAvailable51, NotInBuild401, F},
    {kFnSetIndexPadByte, HandleSetIndexPadByte, F | P},
    {kFnNotAvailable123, NotInBuild401, F},
    {kFnNotAvailable124, NotInBuild401, F},
    {kFnRebuildIndexesExclusive, HandleRebuildIndexesExclusive, F | P},
    {kFnRebuildIndexesShared, HandleRebuildIndexesShared, F | P},
    {kFnRebuildIndexesInPlace, HandleRebuildIndexesInPlace, F | P},
    {kFnNotAvailable1149, NotInBuild401, F},
    {kFnNotAvailable1150, NotInBuild401, F},
    {kFnNotAvailableAnswerZero, HandleNotAvailableAnswerZero, F},
    {kFnNotAvailable2098, NotInBuild401, F},
    {kFnCloseAllFiles, HandleCloseAllFiles, 0},
    {kFnRebuildFileSet, HandleRebuildFileSet, F | P},
    {kFnCreateFileSet, HandleCreateFileSet, F | P},
    {kFnCompactFileSet, HandleCompactFileSet, F | P},
    {kFnClearError, HandleClearError, 0},
    // not available in this build
    {53, NotInBuild401, F},
    {1407, NotInBuild401, F},
    {3767, NotInBuild401, F | V | L},
    {4022, NotInBuild401, F | V | L},
    {4024, NotInBuild401, F | V | L},
    {4025, NotInBuild401, F | V | L},
    {9156, CloseAndRefuse, F | V},
    {kFnAttachFilter, HandleAttachFilter, F | P},
    // compiled out
    {38, CompiledOut, F},
    {264, CompiledOut, F},
    {311, CompiledOut, F},
    {312, CompiledOut, F},
    {325, CompiledOut, F},
    {326, CompiledOut, F},
    {327, CompiledOut, F},
    {328, CompiledOut, F},
    {329, CompiledOut, F},
    {578, CompiledOut, F},
    {1400, CompiledOut, F},
    {1401, CompiledOut, F},
    {1596, CompiledOut, F},
    {2361, CompiledOut, F},
    {2408, CompiledOut, F},
    {2409, CompiledOut, F},
    {2410, CompiledOut, F},
    {2411, CompiledOut, F},
    {2412, CompiledOut, F},
    {2413, CompiledOut, F},
    {3146, CompiledOut, F},
    {3450, CompiledOut, F},
    {3645, CompiledOut, F},
    {8214, CompiledOut, F},
    {8308, CompiledOut, F},
    {8550, CompiledOut, F},
    {1461, CompiledOut, F | L},
    {1716, CompiledOut, F | V | L},
    {8872, CompiledOut, F | V},
    {9444, NotSupported, 0},
    {10211, NotSupported, 0},
};

// Low byte -> table entry.
struct ByLowByte {
    std::array<const FunctionEntry*, 256> entries{};
    ByLowByte() {
        for (const FunctionEntry& entry : kFunctions) entries[entry.number & 0xFF] = &entry;
    }
};

const ByLowByte& Index() {
    static const ByLowByte index;
    return index;
}

}  // namespace

const FunctionEntry* FindFunction(std::uint16_t number) {
    const FunctionEntry* entry = Index().entries[number & 0xFF];
    return entry && entry->number == number ? entry : nullptr;
}

int DispatchRawFunction(std::uint16_t function, std::int16_t file, void* pointer,
                        std::int32_t* value, void* pointer2, std::int32_t* length,
                        std::int32_t integer) {
    EngineInstance* inst = CurrentInstance();
    if (!inst) {
        eng_release(function);
        return kNoInstance;
    }
    inst->eng_errcode = 0;
    const int low = function & 0xFF;
    if (low == 0 || low > kHighestLowByte) {
        inst->eng_errcode = kBadFunction;
        eng_release(function);
        return kBadFunction;
    }
    std::int32_t valueCell = 0;
    std::int32_t lengthCell = 0;
    std::int32_t* valueSlot = (function & kFlagValue) && value ? value : &valueCell;
    std::int32_t* lengthSlot = (function & kFlagLength) && length ? length : &lengthCell;
    int rc;
    bool answerZero = false;
    const FunctionEntry* entry = FindFunction(function);
    if (!entry) {
        WriteStatusLine("Bad raw function #. fn", function);
        rc = kBadFunction;
    } else {
        CallArgs args;
        args.function = function;
        args.file = (entry->slots & kSlotFile) ? file : 0;
        args.pointer = (entry->slots & kSlotPointer) ? pointer : nullptr;
        args.value = valueSlot;
        args.pointer2 = (entry->slots & kSlotPointer2) ? pointer2 : nullptr;
        args.length = lengthSlot;
        args.integer = (entry->slots & kSlotInteger) ? integer : 0;
        if (function & kFlagIsamError) inst->isamError = 0;
        rc = entry->handler(*inst, args);
        answerZero = args.answerZero;
    }
    inst->eng_errcode = static_cast<std::int16_t>(rc);
    int result = answerZero ? kOk : rc;
    if ((function & kFlagIsamError) && function != kFnCloseAllFiles) {
        if (inst->isamError == 0) inst->isamError = inst->eng_errcode;
        result = inst->isamError;
    }
    eng_release(function);
    return result;
}

}  // namespace isam
