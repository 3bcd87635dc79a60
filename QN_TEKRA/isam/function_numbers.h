#pragma once
// The engine's function numbers: the one table that the client entry points
// and the dispatcher both use.
//
// A number's low byte (1 to 228) selects the operation; its high byte holds
// flag bits that are part of the number (the dispatcher compares all 16 bits):
//
// | bit    | meaning                                                          |
// |--------|------------------------------------------------------------------|
// | 0x100  | the call answers the ISAM-level error, not the low-level one     |
// | 0x200  | the call has a value argument passed by pointer                  |
// | 0x400  | the call has a length argument passed by pointer                 |
//
// Numbers named by their group and number only have no handler of their own
// in this build: they answer the group's stub code.
#include <cstdint>

namespace isam {

// clang-format off
enum EngineFunction : std::uint16_t {
    // engine and instances
    kFnStartEngine = 12398,
    kFnStartEngineIsam = 12655,
    kFnStopEngine = 8202,
    kFnSessionNodeName = 8307,
    kFnEngineOptions = 9864,
    kFnCounterStatistics = 10450,
    kFnSettingStatistics = 10455,
    kFnFileStatistics = 10464,
    kFnTempName = 11461,
    kFnServerCall11835 = 11835,
    // files
    kFnMakeDataFile = 8332,
    kFnMakeIndexFile = 8333,
    kFnDefineMember = 142,
    kFnOpenFile = 8394,
    kFnCloseFile = 12,
    kFnDeleteFile = 3,
    kFnRenameFile = 36,
    kFnFindFreeFiles = 8393,
    kFnQueryFileInfo = 682,
    kFnRecordSerial = 674,
    kFnSetFileMode = 1,
    kFnSetHeaderValue = 728,
    kFnFileName = 3147,
    kFnFlush = 8221,
    kFnMakeFileSet = 8545,
    kFnParameterFileSet = 12634,
    kFnParameterFileSetIsam = 12635,
    kFnNoOperation = 1102,
    kFnUnavailable8467 = 8467,
    kFnUnavailable8468 = 8468,
    kFnUnavailable8469 = 8469,
    kFnUnavailable1483 = 1483,
    kFnUnavailable8384 = 8384,
    kFnFiles273 = 273,
    kFnFiles274 = 274,
    // buffers and locks
    kFnBuffers30 = 30,
    kFnBuffers258 = 258,
    kFnBuffers982 = 982,
    kFnBuffers1856 = 1856,
    kFnBuffers1860 = 1860,
    kFnBuffers2236 = 2236,
    kFnBuffers8218 = 8218,
    kFnBuffers8475 = 8475,
    kFnBuffers8476 = 8476,
    kFnBuffers9425 = 9425,
    // data records
    kFnAllocateRecord = 671,
    kFnWriteRecord = 575,
    kFnReadRecord = 2622,
    kFnFreeRecord = 577,
    kFnCountActive = 672,
    kFnCountEntries = 673,
    kFnRecordLock = 716,
    // index keys
    kFnInsertKey = 642,
    kFnAppendSortedKey = 643,
    kFnRemoveKey = 644,
    kFnRemoveUniqueKey = 666,
    kFnFindEqualKey = 667,
    kFnFindAtOffset = 1749,
    kFnFindFirstKey = 19100,
    kFnFindLastKey = 19101,
    kFnFindAtOrAfter = 17046,
    kFnFindAfter = 17047,
    kFnFindBefore = 17048,
    kFnFindAtOrBefore = 17049,
    kFnCountKeysBetween = 724,
    kFnReadCurrentKey = 3517,
    kFnEstimateKeysBetween = 717,
    kFnKeyAtPercentage = 19144,
    kFnKeys349 = 349,
    kFnKeys352 = 352,
    kFnKeys926 = 926,
    kFnKeys2238 = 2238,
    kFnKeys8548 = 8548,
    kFnKeys8562 = 8562,
    kFnKeys8871 = 8871,
    kFnKeys19108 = 19108,
    kFnKeys19109 = 19109,
    // ISAM layer (answers 6 until it is built)
    kFnIsam261 = 261,
    kFnIsam296 = 296,
    kFnIsam297 = 297,
    kFnIsam338 = 338,
    kFnIsam339 = 339,
    kFnIsam340 = 340,
    kFnIsam341 = 341,
    kFnIsam342 = 342,
    kFnIsam2346 = 2346,
    kFnIsam2347 = 2347,
    kFnIsam2348 = 2348,
    kFnIsam2349 = 2349,
    kFnIsam2350 = 2350,
    kFnIsam2883 = 2883,
    kFnIsam2903 = 2903,
    kFnIsam3042 = 3042,
    kFnIsam8452 = 8452,
    kFnIsam8205 = 8205,
    kFnIsam8206 = 8206,
    kFnIsam8208 = 8208,
    kFnIsam8223 = 8223,
    kFnIsam8399 = 8399,
    kFnIsam8867 = 8867,
    kFnClearTransactionMark = 8207,
    kFnMakeContexts = 8454,
    kFnSwitchContext = 8455,
    kFnFreeContexts = 8459,
    kFnIsam336 = 336,
    kFnIsam337 = 337,
    kFnIsam2351 = 2351,
    kFnIsam2352 = 2352,
    kFnIsam2356 = 2356,
    // maintenance
    kFnNotAvailable49 = 49,
    kFnNotAvailable51 = 51,
    kFnSetIndexPadByte = 54,
    kFnNotAvailable123 = 123,
    kFnNotAvailable124 = 124,
    kFnRebuildIndexesExclusive = 354,
    kFnRebuildIndexesShared = 355,
    kFnRebuildIndexesInPlace = 359,
    kFnNotAvailable1149 = 1149,
    kFnNotAvailable1150 = 1150,
    kFnNotAvailableAnswerZero = 1702,
    kFnNotAvailable2098 = 2098,
    kFnCloseAllFiles = 8457,
    kFnRebuildFileSet = 8542,
    kFnCreateFileSet = 8543,
    kFnCompactFileSet = 8549,
    kFnClearError = 9897,
    // not available in this build
    kFnUnavailable53 = 53,
    kFnUnavailable1407 = 1407,
    kFnUnavailable3767 = 3767,
    kFnUnavailable4022 = 4022,
    kFnUnavailable4024 = 4024,
    kFnUnavailable4025 = 4025,
    kFnCloseAndRefuse = 9156,
    kFnAttachFilter = 293,
    // compiled out
    kFnCompiledOut38 = 38,
    kFnCompiledOut264 = 264,
    kFnCompiledOut311 = 311,
    kFnCompiledOut312 = 312,
    kFnCompiledOut325 = 325,
    kFnCompiledOut326 = 326,
    kFnCompiledOut327 = 327,
    kFnCompiledOut328 = 328,
    kFnCompiledOut329 = 329,
    kFnCompiledOut578 = 578,
    kFnCompiledOut1400 = 1400,
    kFnCompiledOut1401 = 1401,
    kFnCompiledOut1596 = 1596,
    kFnCompiledOut2361 = 2361,
    kFnCompiledOut2408 = 2408,
    kFnCompiledOut2409 = 2409,
    kFnCompiledOut2410 = 2410,
    kFnCompiledOut2411 = 2411,
    kFnCompiledOut2412 = 2412,
    kFnCompiledOut2413 = 2413,
    kFnCompiledOut3146 = 3146,
    kFnCompiledOut3450 = 3450,
    kFnCompiledOut3645 = 3645,
    kFnCompiledOut8214 = 8214,
    kFnCompiledOut8308 = 8308,
    kFnCompiledOut8550 = 8550,
    kFnCompiledOut1461 = 1461,
    kFnCompiledOut1716 = 1716,
    kFnCompiledOut8872 = 8872,
    kFnServerCall9444 = 9444,
    kFnServerCall10211 = 10211,
    // not accepted by the dispatcher: their calls end with `kBadFunction`
    kFnServerCustom8412 = 8412,
    kFnRefused1729 = 1729,
    kFnRefused10264 = 10264,
    // serializer number of an instance's unregistration
    kFnUnregisterInstance = 187,
};
// clang-format on

constexpr std::uint16_t kFunctionIsamError = 0x100;
constexpr std::uint16_t kFunctionValue = 0x200;
constexpr std::uint16_t kFunctionLength = 0x400;
// The highest low byte of an accepted number.
constexpr int kHighestFunctionLowByte = 228;

}  // namespace isam
