#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// External sort of fixed-length records in unsigned byte order, used by the
// rebuild to order the keys of an index before they are bulk-loaded.
//
// Records are gathered in memory blocks; when the blocks or the pointer array
// are full the gathered records are sorted and written as a run file; runs
// are merged into one; the caller then takes the records back one at a time.
// When everything fits in memory no file is written.
//
// Work files lie in the current folder and are made exclusively (a name that
// exists already is never opened: another name is taken). Each is an engine
// data file: a 128-byte header, then the records.
//
// | file        | name                                                        |
// |-------------|-------------------------------------------------------------|
// | work name   | "sw" + 6 hex digits of the clock's low 24 bits, least       |
// |             | significant digit first, 'A'-'F' above 9, then ".00"       |
// | run n       | the work name with "%03d" of n after the point              |
// | merge output| the work name with 'X' as its last character ("...00X")     |
//
// Limits: at most 5 memory blocks of b bytes, b = min(16000, 1024000 /
// (blocks + 5)); the pointer array holds min(16000, 4 b) / 4 records. A sort
// given a memory size instead splits that size into the blocks, and its
// pointer array holds as many records as the blocks do. Below 1000 records the
// array is Shell-sorted, from 1000 on sorted with eight bytes of each record
// beside its pointer (introsort), the records that agree in them by their
// next eight, and so on. The runs are merged
// once, when the input ends, in one pass over all of them (a heap of the
// runs' current records); only when 64 runs are written before the end are
// they merged into one at once, which then goes on as the first run. Equal
// records of two runs come out from the later run first. Run files are
// written and read in transfers of the block size (of 64 KiB for a sort
// given a memory size).
//
// Every call answers the sort status (0 or one of `SortStatus`), which also
// goes into the engine error as status + 370.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/isam/instance.h"

namespace isam {

enum SortStatus : int {
    kSortOk = 0,
    kSortDeleteAtFinish = 101,
    kSortNoBlock = 107,
    kSortAddBeforeStart = 108,
    kSortInputEnded = 109,
    kSortRecordTooLarge = 110,
    kSortEndNotStarted = 111,
    kSortNoMemory = 112,
    kSortNoCurrentRecord = 113,
    kSortRunNotOpened = 114,
    kSortOutputNotOpened = 115,
    kSortOutputBlockTooSmall = 116,
    kSortRunReadFailed = 117,
    kSortRunPosition = 118,
    kSortNegativeRemainder = 119,
    kSortOutputCloseFailed = 120,
    kSortRunCloseFailed = 121,
    kSortRunDeleteFailed = 122,
    kSortRenameFailed = 123,
    kSortRunCloseAfterWrite = 124,
    kSortRunNotCreated = 125,
    kSortWriteFailed = 126,
};

// The engine error of a sort status.
constexpr int kSortErrorBase = 370;

constexpr int kSortMostBlocks = 5;
constexpr int kSortBufferSize = 16000;  // the instance's sort buffer size
constexpr int kSortMemoryLimit = 1024000;
constexpr int kSortQuicksortFrom = 1000;
// Runs merged in one pass; a sort given a memory size moves run files in
// transfers of this many bytes.
constexpr int kSortMostRuns = 64;
constexpr int kSortTransferSize = 64 * 1024;

// One run file: its records from offset 128 on, read through an input block.
struct SortRun {
    std::string name;
    platform::File file;
    std::uint64_t next = 0;     // file position of the next block to read
    std::uint32_t left = 0;     // records in the file not yet read into the block
    std::uint32_t inBlock = 0;  // records of the block not yet delivered
    std::uint32_t count = 0;    // records the run holds
    std::uint8_t* current = nullptr;
    bool ended = false;
};

struct SortWork {
    EngineInstance* inst = nullptr;
    int length = 0;
    int compareLength = 0;  // bytes compared (the record length; tests shorten it)
    int blocks = 0;
    int blockSize = 0;
    int transferSize = 0;  // bytes of each run file read or write
    std::size_t mostPointers = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> memory;  // the blocks
    int block = 0;                                        // block being filled
    int fill = 0;                                         // its fill offset
    std::vector<std::uint8_t*> pointers;
    std::vector<std::pair<std::uint64_t, std::uint8_t*>> words;  // the prefix sort's array
    std::vector<SortRun> runs;
    std::vector<std::string> stale;       // merge outputs left by a failed step
    std::uint32_t stem = 0;               // clock value behind the file names
    std::size_t delivered = 0;            // next record of an in-memory sort
    std::vector<std::uint8_t> readBlock;  // input block of the merged run
    bool started = false;
    bool inputEnded = false;
    bool inMemory = false;
    bool sized = false;  // given a memory size: its memory goes on to the next such sort
    int status = 0;
};

// Creates the work area and its buffers: null with the engine error set
// (status + 370) when memory is short. `memory` (bytes of records held before
// a run is written) replaces the block limits above when it is not 0.
std::unique_ptr<SortWork> StartSort(EngineInstance& inst, int recordLength, int blocks,
                                    std::size_t memory = 0);
int AddSortRecord(SortWork* sort, const std::uint8_t* record);
// Ends the input and delivers the first record in order (`*ended` when there
// is none).
int EndSortInput(SortWork* sort, std::uint8_t* first, bool* ended);
// The next record in order; `*ended` after the last.
int NextSortRecord(SortWork* sort, std::uint8_t* record, bool* ended);
// Closes and deletes every work file and frees the buffers (101 when a file
// cannot be deleted). The work area may then be dropped.
int FinishSort(SortWork* sort);
// A sort given a memory size leaves its blocks and arrays to the next such
// sort of the engine (a rebuild sorts the keys of each index in turn, and
// fresh memory costs a page fault a page); this gives them back.
void ReleaseSortMemory(EngineInstance& inst);

// Work files a sort holds at the moment (tests).
std::vector<std::string> SortWorkFiles(const SortWork& sort);
// Orders `n` records by their pointers, comparing their first `length` bytes,
// as the sort does (Shell sort below 1000, the prefix sort from 1000).
void SortRecordPointers(std::uint8_t** records, std::size_t n, int length);

}  // namespace isam
