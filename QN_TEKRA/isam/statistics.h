#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// Blocks filled by the statistics calls (kFnCounterStatistics,
// kFnSettingStatistics, kFnFileStatistics). All fields are
// 32-bit little-endian words in the order listed.
#include <cstdint>

namespace isam {

// kFnCounterStatistics: the engine's eight counters.
struct CounterStatistics {
    std::uint32_t nodeRequests;
    std::uint32_t nodeHits;
    std::uint32_t reads;
    std::uint32_t bytesRead;
    std::uint32_t writes;
    std::uint32_t bytesWritten;
    std::uint32_t opens;
    std::uint32_t closes;
};

// kFnSettingStatistics: the settings with their fixed markers; -1 where the engine keeps no
// value. Every word is kNotStarted when the engine is not started.
struct SettingStatistics {
    std::int32_t marker92 = 92;
    std::int32_t marker32 = 32;
    std::int32_t marker12 = 12;
    std::int32_t marker1 = 1;
    std::int32_t marker15 = 15;
    std::int32_t files = -1;
    std::int32_t nodeSize = -1;
    std::int32_t indexBuffers = -1;
    std::int32_t dataBuffers = -1;
    std::int32_t handleLimit = -1;
    std::int32_t transactionLog = -1;
    std::int32_t checkpoints = -1;
};

// kFnFileStatistics: open files and input/output with the current time.
struct FileStatistics {
    std::int32_t openFiles = 0;
    std::int32_t openHandles = 0;
    std::int32_t reads = 0;
    std::int32_t writes = 0;
    std::int32_t now = 0;
};

// The blocks are plain words, back to back.
static_assert(sizeof(CounterStatistics) == 8 * 4);
static_assert(sizeof(SettingStatistics) == 12 * 4);
static_assert(sizeof(FileStatistics) == 5 * 4);

}  // namespace isam
