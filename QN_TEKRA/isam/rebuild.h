#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The engine's repair tool for fixed-length data files and their indexes.
//
// The data rebuild checks and mends a data file's header and rebuilds the
// deleted-record chain, the record count and the ends of the file by walking
// every record slot. The index rebuild builds each active record's key, sorts
// the keys (sort_merge.h) and bulk-loads them into an index its caller made
// empty. Duplicate key values and bad serial numbers are listed in a text
// listing, or written to a rejected-record file that the purge works off.
// Questions and progress go to the console (platform/os/console.h); the end of
// the console's input answers "n", which changes nothing. A data rebuild
// whose record length question finds no answer at all (no operator) refuses
// and leaves the file as it was: walking the slots at a length nobody chose
// would write chain links into the middle of records.
//
// Record slot markers: 0xFF in the first byte = deleted (bytes 1-4 hold the
// chain link); 0xFE 0xFE = resource record, its 4-byte length at bytes 2-5.
// A resource record whose length cannot be (below the record length, not a
// whole number of slots, or reaching beyond the file) marks a damaged slot:
// the data rebuild rejects it (into the listing or the rejected-record file)
// and goes on with the next slot; the index rebuild passes over it, as reads
// do.
//
// Rejected-record file (binary, no header), one entry a rejected record, all
// numbers little-endian:
//
// | offset | size   | field           |
// |--------|--------|-----------------|
// | 0      | 4      | record position |
// | 4      | 4      | record length n |
// | 8      | n      | record bytes    |
//
// Sort record of an index rebuild: the key image, then (index without
// duplicates) the record position, big-endian, so that equal values order by
// position and the first record in file order keeps its key.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QN_TEKRA/isam/instance.h"
#include "QN_TEKRA/isam/key_segment.h"
#include "platform/os/file.h"

namespace isam {

// Record slot markers.
constexpr std::uint8_t kDeletedMark = 0xFF;
constexpr std::uint8_t kResourceMark = 0xFE;
constexpr int kResourceHeadSize = 30;
// A serial number that is never adopted.
constexpr std::uint32_t kBadSerial = 0xFFFFFFFF;
// Segment mode (masked with 0x10F) of the serial-number segment.
constexpr std::uint16_t kSerialModeMask = 0x10F;
constexpr std::uint16_t kSerialSegmentMode = 3;
// Slots between two progress marks "d".
constexpr int kProgressSlots = 128;

// What the rebuild needs of one index: the file number of the (member) index
// to load, its key and the segments its keys are built from.
struct RebuildIndexSpec {
    int keyFile = -1;
    int keyLength = 0;
    bool duplicates = false;
    std::vector<KeySegment> segments;  // a negative offset ends the list
    const std::uint8_t* collating = nullptr;
    const KeySchema* schema = nullptr;
    // A key made only of `nullByte` is not added (`nullTest`).
    bool nullTest = false;
    std::uint8_t nullByte = 0;
    // A conditional index holds only the records its condition accepts.
    std::function<bool(const std::uint8_t* record)> accept;
};

// Where rejected records go: a text listing, a rejected-record file, or
// nowhere (then a reject makes the index rebuild fail with 2 or 605; a
// damaged slot is only reported on the console and stays as it is).
struct RebuildRejects {
    platform::StreamFile* stream = nullptr;
    bool rejectFile = false;  // binary entries instead of listing lines
    std::string listingName;  // named in the listing's lines
    long duplicates = 0;      // out
    long badSerials = 0;      // out
    long damaged = 0;         // out: damaged slots of the data rebuild
};

// ---- console ------------------------------------------------------------------

// Reads lines until one starts with Y/y (1) or N/n (0); any other line asks
// again. End of input answers 0.
int AskYesNoConsole();
// 1 when the header field holds the parameter value. Otherwise the operator
// is shown both and asked: yes stores the parameter value (0), no keeps the
// header's (1).
int CheckHeaderWord(std::uint16_t* headerField, int parameterValue, const char* name);
int CheckHeaderByte(std::uint8_t* headerField, int parameterValue, const char* name);
// The same texts and question, without storing: the answer.
int AskDiscrepancy(int headerValue, int parameterValue, const char* name);

// ---- rebuild --------------------------------------------------------------------

// Rebuilds the data file `name` under the free file number `file`: 0 or the
// error (also set with `SetIsamError`). The file is closed again at the end.
// Damaged slots go to `rejects` (counted in `damaged`); they stay in the file
// outside the deleted chain, counted with the active records, for the purge
// to delete. 13 when the record length differs and no answer came: the file
// is left untouched.
int RebuildDataFile(EngineInstance& inst, int file, const std::string& name, int recordLength,
                    int extentSize, int fileMode, RebuildRejects* rejects = nullptr);
// Rebuilds the first member (or the single index) of an index file the caller
// made empty, from the open data file `dataFile`.
int RebuildIndexFile(EngineInstance& inst, int dataFile, int keyNumber,
                     const RebuildIndexSpec& index, RebuildRejects* rejects);
// The same for member `member` of the open host index file `hostFile` (26 when
// it is not open, 23 for a member outside 1 to its member count).
int RebuildAdditionalIndex(EngineInstance& inst, int dataFile, int hostFile, int member,
                           int keyNumber, const RebuildIndexSpec& index, RebuildRejects* rejects);
// The common work of the two: the keys of every active record, sorted and
// bulk-loaded; rejects counted in `rejects`.
int RebuildIndexMember(EngineInstance& inst, int dataFile, int keyNumber,
                       const RebuildIndexSpec& index, RebuildRejects* rejects);
// Appends the record at `position` of the data file to the rejected-record
// file: 0, 122 (variable-length file), the read's error or 37.
int WriteRejectedRecord(EngineInstance& inst, platform::StreamFile* stream, FileControlBlock& data,
                        std::uint32_t position);

// Text of a printf format of this engine's own (never a caller's text).
__attribute__((format(printf, 1, 2))) std::string FormatConsoleText(const char* format, ...);
// Writes to the maintenance tools' console (platform/os/console.h).
void SayToConsole(const std::string& text);

// The key image as the listing dumps it: lines of 16 bytes, a tab, "%02x "
// per byte, three blanks, the bytes as characters ('.' outside 32-126).
std::string DumpKeyImage(const std::uint8_t* key, int length);

}  // namespace isam
