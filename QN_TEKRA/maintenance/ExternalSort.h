#pragma once
// `ExternalSortFile`: sorts a file of fixed-length records on disk with a
// caller's comparator, whatever its size. The input is read in runs of the
// run buffer, each run sorted in memory (Hoare quicksort on the middle
// record) and merged with everything merged so far through two work files
// in the temporary folder; on equal records the earlier runs come first.
//
// | item        | value                                                      |
// |-------------|------------------------------------------------------------|
// | record      | 1 to 0x30000 bytes; a trailing partial record is dropped   |
// | run buffer  | 0x30000 bytes: floor(0x30000 / record length) records     |
// | input reads | at most 32000 bytes (at least one record) a read           |
// | work files  | "sw1$$$$.$$$" and "sw2$$$$.$$$" in the temporary folder,   |
// |             | each made new and exclusive; a name in use gives           |
// |             | "sw1$$$01.$$$", "sw1$$$02.$$$", ...                        |
// | sink texts  | "Sorting... %5ld" a run; "Merging... %8lu" every 100th     |
// |             | record a merge writes; "" at the end                       |
//
// The sorted result replaces the input in one rename; when the temporary
// folder lies on another file system it is first copied into a new file
// beside the input. The input is never deleted first: any failure leaves it
// as it was, and no work file stays behind.
//
// Each merge reads every record merged so far once more: a file of R runs
// is read about R times in all.
#include <cstddef>
#include <functional>
#include <string>

namespace tekra {

constexpr std::size_t kSortRunBuffer = 0x30000;
constexpr std::size_t kSortReadBlock = 32000;
constexpr std::size_t kSortStreamBuffer = 32000;
constexpr int kSortMergeReport = 100;
constexpr const char kSortWorkName1[] = "sw1$$$$.$$$";
constexpr const char kSortWorkName2[] = "sw2$$$$.$$$";
constexpr const char kSortNoMemoryText[] = "NOT ENOUGH MEMORY AVAILABLE FOR SORTING";
constexpr unsigned kMsgSortNoMemory = 44100;

// Negative, zero or positive, as `a` sorts before, with or after `b`.
using SortCompare = std::function<int(const unsigned char* a, const unsigned char* b)>;
// Takes each progress text; may be empty.
using SortSink = std::function<void(const std::string& text)>;

// 0 when the file at `path` holds its records in ascending order, 1 on any
// failure (the input untouched).
int ExternalSortFile(const std::string& path, std::size_t recordLength, const SortCompare& compare,
                     const SortSink& sink);

// Sorts `count` records of `recordLength` bytes in `records` in memory.
// False (nothing sorted) when the pivot buffer cannot be had.
bool QuickSortRecords(unsigned char* records, std::size_t count, std::size_t recordLength,
                      const SortCompare& compare);

// Test seam: called after each merge with the number of runs merged so far;
// a child process may end itself there.
void SetSortMergeHook(std::function<void(int runs)> hook);

}  // namespace tekra
