// The function table and the dispatcher.
#include "QN_TEKRA/isam/dispatcher.h"

#include <array>

#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/file_set_maintenance.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/isam_layer.h"
#include "QN_TEKRA/isam/status_log.h"

namespace isam {
namespace {

// Answers of numbers without a handler of their own in this build.
int CompiledOut(EngineInstance&, CallArgs&) {
    // Each stub ignores the instance and arguments and answers one fixed code. Many function
    // numbers in the table share a stub, so the code tells the caller which kind of absence it met
    // rather than which number it called.
    return kNotAvailable;
}
// Bound to the server-call numbers, which answer kServiceNotSupported instead of kNotAvailable.
int NotSupported(EngineInstance&, CallArgs&) {
    return kServiceNotSupported;
}
// The three NotInBuild stubs differ only in the code they answer; a row picks one by the build
// that number belongs to.
int NotInBuild401(EngineInstance&, CallArgs&) {
    return kNotInBuild401;
}
int NotInBuild430(EngineInstance&, CallArgs&) {
    return kNotInBuild430;
}
int NotInBuild513(EngineInstance&, CallArgs&) {
    return kNotInBuild513;
}
// Bound to kFnNoOperation with the file slot, so a call still passes through MendBeforeRead for
// its file before answering kOk.
int DoesNothing(EngineInstance&, CallArgs&) {
    return kOk;
}

// kFnCloseAndRefuse: closes the file number it names, answers -1 and kNotInBuild401.
int CloseAndRefuse(EngineInstance& inst, CallArgs& args) {
    // The close handler gets a copy of the arguments, so its answerZero stays off `args`. Its
    // value pointer is the same cell, though, and whatever it writes there is overwritten by the
    // -1 below.
    CallArgs close = args;
    HandleCloseFile(inst, close);
    *args.value = -1;
    // The close handler's result is dropped: the caller gets kNotInBuild401 whether the close
    // succeeded or not.
    return kNotInBuild401;
}

constexpr std::uint8_t F = kSlotFile, P = kSlotPointer, V = kSlotValue, P2 = kSlotPointer2,
                       L = kSlotLength, I = kSlotInteger;

// Every accepted number, flag bits included. No two share a low byte.
constexpr FunctionEntry kFunctions[] = {
    // engine and instances
    {kFnStartEngine, HandleStartEngine, P},
    {kFnStartEngineIsam, HandleStartEngine, P},
    {kFnStopEngine, HandleStopEngine, 0},
    {kFnSessionNodeName, HandleSessionNodeName, P},
    {kFnEngineOptions, HandleEngineOptions, V | L},
    {kFnCounterStatistics, HandleCounterStatistics, P},
    {kFnSettingStatistics, HandleSettingStatistics, P},
    {kFnFileStatistics, HandleFileStatistics, P},
    {kFnTempName, HandleTempName, P | L},
    {kFnServerCall11835, NotSupported, 0},
    // files
    {kFnMakeDataFile, HandleMakeDataFile, F | P},
    {kFnMakeIndexFile, HandleMakeIndexFile, F | P},
    {kFnDefineMember, HandleDefineMember, F | P},
    {kFnOpenFile, HandleOpenFile, F | P},
    {kFnCloseFile, HandleCloseFile, F},
    {kFnDeleteFile, HandleDeleteFile, F},
    {kFnRenameFile, HandleRenameFile, P | P2},
    {kFnFindFreeFiles, HandleFindFreeFiles, P},
    {kFnQueryFileInfo, HandleQueryFileInfo, F | V | I},
    {kFnRecordSerial, HandleRecordSerial, F | V},
    {kFnSetFileMode, HandleSetFileMode, F | I},
    {kFnSetHeaderValue, HandleSetHeaderValue, F | V | I},
    {kFnFileName, HandleFileName, F | P | L | I},
    {kFnFlush, HandleFlush, F},
    {kFnMakeFileSet, HandleMakeFileSet, F | P},
    {kFnParameterFileSet, HandleParameterFiles, F | P},
    {kFnParameterFileSetIsam, HandleParameterFiles, F | P},
    {kFnNoOperation, DoesNothing, F},
    {kFnUnavailable8467, NotInBuild430, F},
    {kFnUnavailable8468, NotInBuild430, F},
    {kFnUnavailable8469, NotInBuild430, F},
    {kFnUnavailable1483, NotInBuild430, F},
    {kFnUnavailable8384, NotInBuild513, F},
    {kFnFiles273, HandleKeepCurrentRecord, F},
    {kFnFiles274, HandleRestoreCurrentRecord, F},
    // buffers and locks
    {kFnBuffers30, CompiledOut, F},
    {kFnBuffers258, CompiledOut, F},
    {kFnBuffers982, CompiledOut, F | P},
    {kFnBuffers1856, CompiledOut, F},
    {kFnBuffers1860, CompiledOut, F},
    {kFnBuffers2236, CompiledOut, F},
    {kFnBuffers8218, CompiledOut, F},
    {kFnBuffers8475, CompiledOut, F},
    {kFnBuffers8476, CompiledOut, F},
    {kFnBuffers9425, CompiledOut, F},
    // data records
    {kFnAllocateRecord, HandleAllocateRecord, F | V},
    {kFnWriteRecord, HandleWriteRecord, F | P | V},
    {kFnReadRecord, HandleReadRecord, F | P | V | I},
    {kFnFreeRecord, HandleFreeRecord, F | V},
    {kFnCountActive, HandleCountActive, F | V},
    {kFnCountEntries, HandleCountEntries, F | V},
    {kFnRecordLock, HandleRecordLock, F | V | I},
    // index keys
    {kFnInsertKey, HandleInsertKey, F | P | V | I},
    {kFnAppendSortedKey, HandleAppendSortedKey, F | P | V | I},
    {kFnRemoveKey, HandleRemoveKey, F | P | V},
    {kFnRemoveUniqueKey, HandleRemoveUniqueKey, F | P | V},
    {kFnFindEqualKey, HandleFindEqualKey, F | P | V},
    {kFnFindAtOffset, HandleFindAtOffset, F | P | V | P2 | L},
    {kFnFindFirstKey, HandleFindFirstKey, F | V | P2},
    {kFnFindLastKey, HandleFindLastKey, F | V | P2},
    {kFnFindAtOrAfter, HandleFindAtOrAfter, F | P | V | P2},
    {kFnFindAfter, HandleFindAfter, F | P | V | P2},
    {kFnFindBefore, HandleFindBefore, F | P | V | P2},
    {kFnFindAtOrBefore, HandleFindAtOrBefore, F | P | V | P2},
    {kFnCountKeysBetween, HandleCountKeysBetween, F | P | V},
    {kFnReadCurrentKey, HandleReadCurrentKey, F | P2 | L},
    {kFnEstimateKeysBetween, CompiledOut, F | P | V | P2},
    {kFnKeyAtPercentage, CompiledOut, F | V | P2 | I},
    {kFnKeys349, CompiledOut, F},
    {kFnKeys352, CompiledOut, F},
    {kFnKeys926, CompiledOut, F},
    {kFnKeys2238, CompiledOut, F},
    {kFnKeys8548, CompiledOut, F},
    {kFnKeys8562, CompiledOut, F},
    {kFnKeys8871, CompiledOut, F},
    {kFnKeys19108, CompiledOut, F},
    {kFnKeys19109, CompiledOut, F},
    // ISAM layer (the numbers without a handler answer 6)
    {kFnIsam261, CompiledOut, F},
    {kFnIsam296, CompiledOut, F},
    {kFnIsam297, CompiledOut, F},
    {kFnIsam338, CompiledOut, F},
    {kFnIsam339, CompiledOut, F},
    {kFnIsam340, CompiledOut, F},
    {kFnIsam341, CompiledOut, F},
    {kFnIsam342, CompiledOut, F},
    {kFnIsam2346, CompiledOut, F},
    {kFnIsam2347, CompiledOut, F},
    {kFnIsam2348, CompiledOut, F},
    {kFnIsam2349, CompiledOut, F},
    {kFnIsam2350, CompiledOut, F},
    {kFnIsam2883, CompiledOut, F},
    {kFnIsam2903, CompiledOut, F},
    {kFnIsam3042, CompiledOut, F},
    {kFnIsam8452, CompiledOut, F},
    {kFnIsam8205, CompiledOut, F},
    {kFnIsam8206, CompiledOut, F},
    {kFnIsam8208, CompiledOut, F},
    {kFnIsam8223, CompiledOut, F},
    {kFnIsam8399, CompiledOut, F | P},
    {kFnIsam8867, CompiledOut, F},
    {kFnClearTransactionMark, HandleClearTransactionMark, 0},
    {kFnMakeContexts, HandleMakeContextTable, 0},
    {kFnSwitchContext, HandleSwitchContext, F},
    {kFnFreeContexts, HandleFreeContexts, 0},
    {kFnIsam336, HandleFirstInSet, F | P | P2 | I},
    {kFnIsam337, HandleLastInSet, F | P | P2 | I},
    {kFnIsam2351, CompiledOut, F},
    {kFnIsam2352, CompiledOut, F},
    {kFnIsam2356, CompiledOut, F},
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
    {kFnUnavailable53, NotInBuild401, F},
    {kFnUnavailable1407, NotInBuild401, F},
    {kFnUnavailable3767, NotInBuild401, F | V | L},
    {kFnUnavailable4022, NotInBuild401, F | V | L},
    {kFnUnavailable4024, NotInBuild401, F | V | L},
    {kFnUnavailable4025, NotInBuild401, F | V | L},
    {kFnCloseAndRefuse, CloseAndRefuse, F | V},
    {kFnAttachFilter, HandleAttachFilter, F | P},
    // compiled out
    {kFnCompiledOut38, CompiledOut, F},
    {kFnCompiledOut264, CompiledOut, F},
    {kFnCompiledOut311, CompiledOut, F},
    {kFnCompiledOut312, CompiledOut, F},
    {kFnCompiledOut325, CompiledOut, F},
    {kFnCompiledOut326, CompiledOut, F},
    {kFnCompiledOut327, CompiledOut, F},
    {kFnCompiledOut328, CompiledOut, F},
    {kFnCompiledOut329, CompiledOut, F},
    {kFnCompiledOut578, CompiledOut, F},
    {kFnCompiledOut1400, CompiledOut, F},
    {kFnCompiledOut1401, CompiledOut, F},
    {kFnCompiledOut1596, CompiledOut, F},
    {kFnCompiledOut2361, CompiledOut, F},
    {kFnCompiledOut2408, CompiledOut, F},
    {kFnCompiledOut2409, CompiledOut, F},
    {kFnCompiledOut2410, CompiledOut, F},
    {kFnCompiledOut2411, CompiledOut, F},
    {kFnCompiledOut2412, CompiledOut, F},
    {kFnCompiledOut2413, CompiledOut, F},
    {kFnCompiledOut3146, CompiledOut, F},
    {kFnCompiledOut3450, CompiledOut, F},
    {kFnCompiledOut3645, CompiledOut, F},
    {kFnCompiledOut8214, CompiledOut, F},
    {kFnCompiledOut8308, CompiledOut, F},
    {kFnCompiledOut8550, CompiledOut, F},
    {kFnCompiledOut1461, CompiledOut, F | L},
    {kFnCompiledOut1716, CompiledOut, F | V | L},
    {kFnCompiledOut8872, CompiledOut, F | V},
    {kFnServerCall9444, NotSupported, 0},
    {kFnServerCall10211, NotSupported, 0},
};

// Low byte -> table entry.
struct ByLowByte {
    // One pointer per possible low byte, nullptr where no row has that low byte. Filling in table
    // order means a later row with an equal low byte would replace the earlier one.
    std::array<const FunctionEntry*, 256> entries{};
    ByLowByte() {
        for (const FunctionEntry& entry : kFunctions) entries[entry.number & 0xFF] = &entry;
    }
};

// A function-local static, so the index is built once on first use, and C++ makes that first
// initialization thread-safe.
const ByLowByte& Index() {
    static const ByLowByte index;
    return index;
}

}  // namespace

// Lookup is one array index on the low byte, then an exact compare of the whole number. A number
// sharing a row's low byte but differing in its high byte, flag bits included, finds that row and
// is rejected with nullptr.
const FunctionEntry* FindFunction(std::uint16_t number) {
    const FunctionEntry* entry = Index().entries[number & 0xFF];
    return entry && entry->number == number ? entry : nullptr;
}

// Validates the number, chooses argument cells, mends the named file, runs the handler and turns
// its code into the answer. Every path, the early returns included, ends with
// eng_release(function).
int DispatchRawFunction(std::uint16_t function, std::int16_t file, void* pointer,
                        std::int32_t* value, void* pointer2, std::int32_t* length,
                        std::int32_t integer) {
    // Without a current instance there is nowhere to store an error code, so only the release is
    // done before kNoInstance is returned.
    EngineInstance* inst = CurrentInstance();
    if (!inst) {
        eng_release(function);
        return kNoInstance;
    }
    // Cleared up front so that whatever is stored later is this call's code, not one left by an
    // earlier call.
    inst->eng_errcode = 0;
    // Low byte 0 and low bytes above kHighestFunctionLowByte are refused before the table is
    // consulted, with the code also kept in eng_errcode.
    const int low = function & 0xFF;
    if (low == 0 || low > kHighestFunctionLowByte) {
        inst->eng_errcode = kBadFunction;
        eng_release(function);
        return kBadFunction;
    }
    // Local cells stand in when the number lacks the value or length flag or the caller passed
    // null. Handlers may therefore always write through args.value and args.length, and such
    // writes are simply discarded.
    std::int32_t valueCell = 0;
    std::int32_t lengthCell = 0;
    std::int32_t* valueSlot = (function & kFunctionValue) && value ? value : &valueCell;
    std::int32_t* lengthSlot = (function & kFunctionLength) && length ? length : &lengthCell;
    int rc;
    // A handler sets answerZero in its CallArgs when the caller should see kOk while eng_errcode
    // keeps the real code.
    bool answerZero = false;
    const FunctionEntry* entry = FindFunction(function);
    // A low byte in range that matches no row exactly is written to the status log with the number
    // and answered kBadFunction.
    if (!entry) {
        WriteStatusLine("Bad raw function #. fn", function);
        rc = kBadFunction;
    } else {
        CallArgs args;
        args.function = function;
        // Arguments whose slot bit the row lacks are zeroed, so a handler sees only the caller
        // data its row declares.
        args.file = (entry->slots & kSlotFile) ? file : 0;
        args.pointer = (entry->slots & kSlotPointer) ? pointer : nullptr;
        args.value = valueSlot;
        args.pointer2 = (entry->slots & kSlotPointer2) ? pointer2 : nullptr;
        args.length = lengthSlot;
        args.integer = (entry->slots & kSlotInteger) ? integer : 0;
        // isamError starts at 0 for ISAM-flagged numbers, so a non-zero value afterwards was set
        // during this call.
        if (function & kFunctionIsamError) inst->isamError = 0;
        // A dead writer's half-made change of the file is mended before
        // anything of it is read.
        rc = (entry->slots & kSlotFile) ? MendBeforeRead(*inst, args.file) : kOk;
        // The handler runs only when mending succeeded; otherwise the mend's code becomes the
        // call's code.
        if (rc == kOk) rc = entry->handler(*inst, args);
        // Read from the handler's args only on this branch; the unknown-number path keeps false.
        answerZero = args.answerZero;
    }
    // eng_errcode always keeps the handler's code, narrowed to 16 bits, even when answerZero hides
    // it from the return value.
    inst->eng_errcode = static_cast<std::int16_t>(rc);
    int result = answerZero ? kOk : rc;
    // ISAM-flagged numbers answer isamError instead, overriding answerZero; kFnCloseAllFiles is
    // excluded and answers as an engine call. Example: the handler returns 3, sets answerZero and
    // leaves isamError 0; isamError becomes 3 and the call returns 3, not 0.
    if ((function & kFunctionIsamError) && function != kFnCloseAllFiles) {
        if (inst->isamError == 0) inst->isamError = inst->eng_errcode;
        result = inst->isamError;
    }
    // Released only after both codes are stored, matching the release on the two early returns.
    eng_release(function);
    return result;
}

}  // namespace isam
