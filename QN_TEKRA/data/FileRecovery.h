#pragma once
// The check of a data file left open for changes by a workstation that
// stopped (killed, switched off): its update flag still says "changed" and
// no live writer holds the file, so the engine refuses a plain open with
// isam::kNotClosedCleanly. `OpenDBFile` runs the check and opens the file
// again; the engine's numbered interface keeps its answer for callers that
// open plainly.
//
// | step    | what                                                        |
// |---------|-------------------------------------------------------------|
// | hold    | the data file held against every writer (a reader may look  |
// |         | at its flag), the index file held by no other open and read |
// |         | read-only (accepting the flag): held by another check ->    |
// |         | Busy, by workstations that still have it open ->            |
// |         | WritersOpen (a writer that died beside live ones is found   |
// |         | by the engine's writer marks; the live ones go on working)  |
// | walk    | every active record's key of every index looked up in the   |
// |         | index, and each index's count compared with the keys made   |
// | mend    | only when an index disagrees: a new index file beside the   |
// |         | old one with every key, renamed over it in one step; the    |
// |         | data header's active count when it differs                  |
// | clear   | the update flags of the data file and of every index, last  |
// | log     | "Recovered <file> after a workstation stopped, the file     |
// |         | damaged otherwise (...): ..." with the records, the keys    |
// |         | mended and the time taken                                   |
//
// A check killed halfway leaves the flags set: the next open checks again
// (a new index not yet renamed is made again from the start). What cannot be
// mended (a unique key held by two records, an index the engine cannot
// build) is copied beside the file ("<file>.unmended", numbered when taken),
// named in a box and in the log; nothing is deleted and the file stays
// refused.
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/DBFile.h"

namespace tekra {

enum class RecoveryResult {
    Clean,        // nothing to do: the flags are clear (another open mended it)
    Recovered,    // checked, mended where needed, flags cleared
    Busy,         // another workstation's check holds the file
    WritersOpen,  // other workstations have the file open: the check waits
                  // for a moment when none does
    Failed,       // cannot be mended: kept beside, box shown
};

struct RecoveryReport {
    std::uint32_t records = 0;
    std::uint32_t keysMended = 0;
    bool indexRebuilt = false;
    bool countMended = false;
    std::int64_t milliseconds = 0;
};

// The text of the box a workstation sees while it waits for another's check,
// and the line it adds while other workstations still have the file open.
extern const char* const kFileBeingCheckedText;
extern const char* const kCheckWaitsForWritersText;

// Whether the data file `path` is held by a check: an open for changes is
// refused while a reader still sees its update flag set.
bool FileBeingChecked(const std::string& path);

// Checks and mends `file` (closed in this process) as the table above says.
RecoveryResult RecoverUncleanFile(DBFile& file, bool fullPath, RecoveryReport* report = nullptr);

}  // namespace tekra
