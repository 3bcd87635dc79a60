// Rebuild of data files and index members (see rebuild.h).
#include "QN_TEKRA/isam/rebuild.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "QN_TEKRA/isam/sort_merge.h"
#include "QN_TEKRA/isam/status_log.h"
#include "platform/os/console.h"

namespace isam {
namespace {

// The extents `EffectiveExtent` falls back on: the default for records up to kSmallRecordLimit
// bytes, the large extent for records up to its own size.
constexpr int kDefaultExtent = 16384;
constexpr int kLargeExtent = 32768;
constexpr int kSmallRecordLimit = 2048;
// A parameter extent is kept only when it is above this floor and above the record length.
constexpr int kExtentFloor = 16383;
// `DumpKeyImage` shows this many key bytes a line.
constexpr int kDumpWidth = 16;
// Bytes outside this range show as '.' in the dump's text column.
constexpr int kPrintableLow = 32;
constexpr int kPrintableHigh = 126;
// Record positions in sort records and rejected-record entries take four bytes.
constexpr std::size_t kPositionBytes = 4;
// Bytes of keys the rebuild's sort holds before it writes a run: the keys of
// an index of a few hundred thousand records sort in memory, with no run file
// written, merged and read back. A smaller file's sort takes what the keys of
// all its slots fill (two keys a block more, never less than the floor), so
// it still sorts in memory: the blocks and their pointer array are made for
// each index, and eight megabytes of them cost a small file set's rebuild
// more than its keys did.
constexpr std::size_t kRebuildSortMemory = 8 * 1024 * 1024;
// The least the sort gets however few slots the file has.
constexpr std::size_t kRebuildSortFloor = 64 * 1024;

// The sort memory for the keys of `dataBytes` of a data file whose slots are
// `recordLength` bytes long, `keyLength` bytes a key.
std::size_t RebuildSortMemory(std::int64_t dataBytes, int recordLength, int keyLength) {
    // A missing handle (size -1) or a non-positive length gives the full amount.
    if (dataBytes < 0 || recordLength <= 0 || keyLength <= 0) return kRebuildSortMemory;
    const std::uint64_t slots =
        static_cast<std::uint64_t>(dataBytes) / static_cast<std::uint64_t>(recordLength);
    const std::uint64_t key = static_cast<std::uint64_t>(keyLength);
    // Every block may leave less than a key unfilled.
    if (slots >= kRebuildSortMemory / key) return kRebuildSortMemory;
    // For 1000 slots and a 24-byte key this is (1000 + 2 × kSortMostBlocks) × 24, which is then
    // held between the floor and eight megabytes.
    const std::uint64_t needed = (slots + 2 * static_cast<std::uint64_t>(kSortMostBlocks)) * key;
    return static_cast<std::size_t>(std::min<std::uint64_t>(
        kRebuildSortMemory, std::max<std::uint64_t>(kRebuildSortFloor, needed)));
}

// Formats in the manner of printf through `FormatConsoleText`, so each argument must match its
// conversion.
std::string Format(const char* format, auto... args) {
    return FormatConsoleText(format, args...);
}

void Say(const std::string& text) {
    SayToConsole(text);
}

// Only prints the question; the caller reads the answer.
void ShowDiscrepancy(int headerValue, int parameterValue, const char* name) {
    Say(Format("\n\nWARNING: %s discrepancy.", name));
    Say(Format("\nParameter file %s = %d", name, parameterValue));
    Say(Format("\n        Header %s = %d", name, headerValue));
    Say("\n\nUse parameter file value? (y or n)>> ");
}

// 1 yes, 0 no, -1 at the end of the console's input (nobody answered).
int ReadYesNoAnswer() {
    std::string line;
    for (;;) {
        // Only the first character counts. An empty or other line asks again; end of input gives
        // -1 at once.
        if (!platform::ReadConsoleLine(&line)) return -1;
        if (!line.empty() && (line[0] == 'Y' || line[0] == 'y')) return 1;
        if (!line.empty() && (line[0] == 'N' || line[0] == 'n')) return 0;
        Say("Improper choice. Try again (y or n)>> ");
    }
}

// Reads four bytes most significant first, the order `PutBigEndian` writes.
std::uint32_t BigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}
void PutBigEndian(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Closes a file the rebuild opened, without the close's header stamp: a
// failed rebuild leaves the file marked as it found or made it.
void DropFile(EngineInstance& inst, FileControlBlock& fcb) {
    // The pool drops the file's nodes before the handle closes. The slot is then left free, so the
    // number can be opened again.
    if (inst.nodePool) inst.nodePool->ForgetFile(fcb);
    CloseFileHandle(inst, fcb);
    fcb.handle.reset();
    fcb.state = kSlotFree;
    fcb.nextMember = nullptr;
    fcb.locksHeld = 0;
    fcb.name.clear();
}

// Goes through the ordinary close handler, so unlike `DropFile` the header gets the close's stamp.
int CloseNumber(EngineInstance& inst, int file) {
    CallArgs close;
    close.file = static_cast<std::int16_t>(file);
    return HandleCloseFile(inst, close);
}

// Serves the walk's reads of slots from blocks of the file read at once: the
// walk goes through the file in order, and one transfer of many slots costs
// what one of a single slot does. A slot is read once (a later write to a
// slot the walk passed is never read back from the block).
class SlotBlocks {
  public:
    static constexpr std::size_t kBlockSize = 128 * 1024;
    // The bytes [position, position + length) in the block (valid until the
    // next call), or null with kShortRead at the end of the file or the
    // read's error in `*rc`.
    std::uint8_t* Get(EngineInstance& inst, FileControlBlock& fcb, std::uint64_t position,
                      std::size_t length, int* rc) {
        *rc = kOk;
        // Refills when the range is not wholly inside the block. The new block starts at the
        // requested position and is at least `length` bytes. For example, with a block over [0,
        // 131072), a 100-byte slot at 131000 ends at 131100, so the block is read again from
        // 131000.
        if (position < start_ || position + length > start_ + valid_) {
            bytes_.resize(std::max(kBlockSize, length));
            start_ = position;
            valid_ = 0;
            *rc = ReadAvailableAt(inst, fcb, position, bytes_.data(), bytes_.size(), &valid_);
            // Fewer bytes than the range needs means the file ended inside it.
            if (*rc == kOk && length > valid_) *rc = kShortRead;
            if (*rc != kOk) return nullptr;
        }
        return bytes_.data() + (position - start_);
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t start_ = 0;
    std::size_t valid_ = 0;
};

// Walks the record slots of a fixed-length data file from the first slot,
// calling `visit(position, slot)` for each deleted or active slot; resource
// records are stepped over. A resource mark whose length cannot be (below the
// record length, not whole slots, or reaching beyond the file) is a damaged
// slot: `damaged(position, length)`, and the walk goes on at the next slot.
// Ends at the end of the file (36 is success); 512 when more slots are read
// than the file holds.
template <typename Visit, typename Damaged>
int WalkSlots(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t* end, Visit visit,
              Damaged damaged) {
    const std::uint32_t length = fcb.header.recordLength;
    // Without a handle the size is -1. That and a zero record length (which would divide by zero
    // below) both end the walk with kShortRead.
    const std::int64_t size = fcb.handle ? fcb.handle->Size() : -1;
    if (length == 0 || size < 0) return kShortRead;
    const std::uint64_t slots = static_cast<std::uint64_t>(size) / length;
    std::uint64_t position = FirstRecordOffset(length);
    std::uint64_t reads = 0;
    SlotBlocks blocks;
    int rc = kOk;
    for (;;) {
        // The `+ 1` allows the last read, the one that meets the end of the file.
        if (++reads > slots + 1) {
            rc = kScanBeyondSlots;
            break;
        }
        std::uint8_t* slot = blocks.Get(inst, fcb, position, length, &rc);
        // Meeting the end of the file ends the walk with success; `position` is then where the
        // slots end.
        if (rc == kShortRead) {
            rc = kOk;
            break;
        }
        if (rc != kOk) break;
        // A resource record starts with two mark bytes and carries its whole length at byte 2.
        if (length >= 2 && slot[0] == kResourceMark && slot[1] == kResourceMark) {
            if (length < kResourceHeadSize) {
                // A slot shorter than the resource head is read again at head length, so the
                // length field is in the buffer.
                slot = blocks.Get(inst, fcb, position, kResourceHeadSize, &rc);
                if (rc != kOk) break;
            }
            const std::uint32_t whole = GetU32(slot + 2);
            // Take 64-byte slots: a whole length of 192 is three slots. The walk moves on 128 here
            // and 64 below, to the slot after the record.
            if (whole < length || whole % length != 0 ||
                position + whole > static_cast<std::uint64_t>(size)) {
                // A damaged mark moves the walk on by one slot only.
                rc = damaged(static_cast<std::uint32_t>(position), whole);
                if (rc != kOk) break;
            } else {
                position += whole - length;
            }
        } else {
            rc = visit(static_cast<std::uint32_t>(position), slot);
            if (rc != kOk) break;
        }
        // Prints a progress dot every kProgressSlots reads.
        if (reads % kProgressSlots == 0) Say("d");
        position += length;
        // Positions are handed on as 32-bit values, so the walk stops once it passes 4 GiB.
        if (position > 0xFFFFFFFFull) {
            rc = kScanBeyondSlots;
            break;
        }
    }
    *end = static_cast<std::uint32_t>(position);
    return rc;
}

// The same, passing over damaged slots: they hold no record.
template <typename Visit>
int WalkSlots(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t* end, Visit visit) {
    // Counts a damaged slot as success and does nothing with it.
    return WalkSlots(inst, fcb, end, visit,
                     [](std::uint32_t, std::uint32_t) { return static_cast<int>(kOk); });
}

// A stream without a reject file is a text listing naming rejects; a stream with one takes the
// rejected records' bytes.
bool IsListing(const RebuildRejects* rejects) {
    return rejects && rejects->stream && !rejects->rejectFile;
}

void ToListing(RebuildRejects* rejects, const std::string& text) {
    if (IsListing(rejects)) rejects->stream->Write(text);  // a failure shows at the close
}

// The data scan. A damaged slot stays as it is, outside the chain and counted
// with the active records (the purge deletes it as it deletes any rejected
// record); it is named on the console and in the listing, or its bytes go to
// the rejected-record file.
int ScanDataFile(EngineInstance& inst, FileControlBlock& fcb, const std::string& name,
                 RebuildRejects* rejects, long* damagedSlots) {
    // A zero `chain` ends the free chain. Each deleted slot is linked to the one found before it,
    // so the head is the last deleted slot. With deleted slots at 200 and 600, slot 200 gets 0,
    // slot 600 gets 200, and the head is 600.
    std::uint32_t chain = 0;
    std::uint32_t active = 0;
    std::uint32_t end = 0;
    long damaged = 0;
    const std::uint32_t length = fcb.header.recordLength;
    int rc = WalkSlots(
        inst, fcb, &end,
        [&](std::uint32_t position, std::uint8_t* slot) {
            if (slot[0] != kDeletedMark) {
                ++active;
                return static_cast<int>(kOk);
            }
            // The link is put in the block's copy of the slot and written to the file;
            // `SlotBlocks` hands out each slot once, so changing the copy does no harm.
            PutU32(slot + 1, chain);
            const int written = WriteAtPosition(inst, fcb, position, slot, length);
            // The chain moves on only after the write succeeds.
            if (written == kOk) chain = position;
            return written;
        },
        [&](std::uint32_t position, std::uint32_t claimed) {
            Say(Format("\nWARNING: record at offset %ld is damaged (resource length %lu); rejected",
                       static_cast<long>(position), static_cast<unsigned long>(claimed)));
            // A damaged slot counts as active even though it is not a record.
            ++active;
            if (IsListing(rejects)) {
                // The heading goes out only before the first damaged slot of the scan.
                if (damaged == 0) {
                    ToListing(rejects, Format("\nDamaged record(s) found in %s:\n", name.c_str()));
                }
                ToListing(rejects, Format("damaged record rejected for recpos=%ld (%lxx)\n",
                                          static_cast<long>(position),
                                          static_cast<unsigned long>(position)));
            } else if (rejects && rejects->stream) {
                const int written = WriteRejectedRecord(inst, rejects->stream, fcb, position);
                if (written != kOk) return written;
            }
            ++damaged;
            return static_cast<int>(kOk);
        });
    *damagedSlots = damaged;
    // On a failed walk the header in memory is left as it was.
    if (rc != kOk) return rc;
    fcb.header.chainHead = chain;
    fcb.header.count = active;
    // `end` is where the slots end, so these hold the last byte's position.
    fcb.header.logicalEndLess1 = end - 1;
    fcb.header.physicalEndLess1 = end - 1;
    return WriteFileHeader(fcb);
}

// An extent of 4096 with 100-byte records is not above the floor and gives 16384. Records of 3000
// bytes give 32768, records of 40000 give 40000, and an extent of 20000 with 100-byte records
// stays 20000.
int EffectiveExtent(int extentSize, int recordLength) {
    if (extentSize > recordLength && extentSize > kExtentFloor) return extentSize;
    if (recordLength <= kSmallRecordLimit) return kDefaultExtent;
    if (recordLength <= kLargeExtent) return kLargeExtent;
    return recordLength;
}

// The header checks and mends of a data rebuild. `*rebuild` when the data
// must be scanned; a refusal returns its error.
int CheckDataHeader(FileControlBlock& fcb, int recordLength, int extentSize, int fileMode,
                    bool* rebuild) {
    FileHeader& h = fcb.header;
    // Refuses before anything is changed or written.
    if (h.formatWord != kFormatWord) {
        Say("\nData file version incompatibility detected.");
        return kBadFormat;
    }
    // An option word of 1 marks a file set, which this mode cannot rebuild.
    if (h.optionWord == 1) {
        Say("\nFile set must carry the file-set mode in its mode argument.");
        return kWrongFileKind;
    }
    const bool fileVariable = h.fileType == kVariableDataFile;
    if (((fileMode & kModeVariable) != 0) != fileVariable) {
        Say("\nAttempt to change fixed/variable length status.");
        return kVariableRefused;
    }
    bool changed = false;
    // A rebuilt data file is made a lone file, not a member.
    if (h.memberCount != 0 || h.memberNumber != 0) {
        h.memberCount = 0;
        h.memberNumber = 0;
        changed = true;
    }
    // The compacted flag is cleared after warning about the indices. Any other nonzero flag stays,
    // which makes the scan below run.
    if (h.updateFlag == kUpdateFlagCompacted) {
        Say("\nData File has been compacted. Associated indices must be rebuilt.");
        h.updateFlag = 0;
        changed = true;
    } else if (h.updateFlag != 0) {
        Say(Format("\nData File is corrupt (flag = %d).", h.updateFlag));
    }
    // The record length decides where every slot lies: without an answer
    // (no operator) nothing is changed at all.
    bool lengthTaken = false;
    if (h.recordLength != recordLength) {
        ShowDiscrepancy(h.recordLength, recordLength, "data record length");
        const int answer = ReadYesNoAnswer();
        // No answer returns before any header write, so the changes made so far stay in memory
        // only; the caller then drops the file without the close's stamp.
        if (answer < 0) {
            Say("\n\nNo answer to the record length question: the data file is left as it "
                "was.");
            return kBadHeader;
        }
        // A "no" keeps the header's length, and no scan is then asked for on its account.
        if (answer == 1) {
            h.recordLength = static_cast<std::uint16_t>(recordLength);
            lengthTaken = true;
        }
    }
    if (EffectiveExtent(extentSize, recordLength) != h.extentSize) {
        // The header is compared with the effective extent; a "yes" stores the parameter's extent
        // as given.
        if (CheckHeaderWord(&h.extentSize, extentSize, "file extension size") == 0) changed = true;
    }
    // The refusal comes after the prompts, and nothing changed so far is written.
    if (fileVariable) {
        Say("\n\nAttempt to rebuild variable record length data file."
            "\nREBUILD.C compiled with variable length data disabled."
            "\nRebuild the engine with variable-length data enabled\n");
        return kVariableRefused;
    }
    // Makes the header describe a plain fixed-length data file.
    if (h.fileType != kFixedDataFile || h.headerOffset != 0) {
        h.fileType = kFixedDataFile;
        h.headerOffset = 0;
        changed = true;
    }
    if (changed || lengthTaken) {
        const int rc = WriteFileHeader(fcb);
        if (rc != kOk) return rc;
    }
    *rebuild = h.updateFlag != 0 || lengthTaken;
    return kOk;
}

// The serial-number segment of an index: the first whose mode masked with
// 0x10F is 3; null when there is none.
const KeySegment* SerialSegment(const RebuildIndexSpec& index) {
    // The segment list ends at the first negative offset.
    for (const KeySegment& segment : index.segments) {
        if (segment.offset < 0) break;
        if ((segment.mode & kSerialModeMask) == kSerialSegmentMode) return &segment;
    }
    return nullptr;
}

// `kSortOk` from a failed step means the error is in `inst.eng_errcode`; other statuses are moved
// by kSortErrorBase into the engine's error numbers.
int SortError(EngineInstance& inst, int status) {
    return status == kSortOk ? inst.eng_errcode : status + kSortErrorBase;
}

}  // namespace

// ---- console ------------------------------------------------------------------

std::string FormatConsoleText(const char* format, ...) {
    // Formats twice: once to measure, once into the string. `va_copy` is needed because the first
    // `vsnprintf` uses up the list.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative count (a formatting error) gives an empty string.
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The `+ 1` lets the terminator land on the string's own trailing null.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void SayToConsole(const std::string& text) {
    platform::WriteConsole(text);
}

int AskYesNoConsole() {
    // End of input counts as "n".
    return std::max(ReadYesNoAnswer(), 0);  // end of input: "n"
}

int AskDiscrepancy(int headerValue, int parameterValue, const char* name) {
    ShowDiscrepancy(headerValue, parameterValue, name);
    return AskYesNoConsole();
}

// Returns 1 when the header keeps its value (equal, or the operator declines) and 0 when it took
// the parameter's value.
int CheckHeaderWord(std::uint16_t* headerField, int parameterValue, const char* name) {
    if (*headerField == parameterValue) return 1;
    if (AskDiscrepancy(*headerField, parameterValue, name) == 0) return 1;
    *headerField = static_cast<std::uint16_t>(parameterValue);
    return 0;
}

// As `CheckHeaderWord`, for a one-byte field.
int CheckHeaderByte(std::uint8_t* headerField, int parameterValue, const char* name) {
    if (*headerField == parameterValue) return 1;
    if (AskDiscrepancy(*headerField, parameterValue, name) == 0) return 1;
    *headerField = static_cast<std::uint8_t>(parameterValue);
    return 0;
}

// ---- data file --------------------------------------------------------------------

int RebuildDataFile(EngineInstance& inst, int file, const std::string& name, int recordLength,
                    int extentSize, int fileMode, RebuildRejects* rejects) {
    Say(Format("\n\nExamining data file %s.", name.c_str()));
    int error = kOk;
    // The number must name a free slot; the rebuild opens the file itself.
    FileControlBlock* fcb = SlotForNumber(inst, file, &error);
    if (!fcb) return SetIsamError(error, file);
    if (fcb->state != kSlotFree) return SetIsamError(kFileNumberInUse, file);
    fcb->host = fcb;
    fcb->member = 0;
    fcb->nextMember = nullptr;
    fcb->name = name;
    // The file is opened writable for this open only: the shared and read-only bits are removed.
    fcb->mode = static_cast<std::uint16_t>(fileMode & ~(kModeShared | kModeReadOnly));
    if (OpenFileHandle(inst, *fcb, name, fcb->mode) != 0) {
        fcb->handle.reset();
        fcb->name.clear();
        return SetIsamError(kCannotOpen, file);
    }
    fcb->state = kSlotOpen;
    fcb->lastUse = ++inst.useClock;
    int rc = LoadFileHeader(*fcb);
    bool rebuild = false;
    if (rc == kOk) rc = CheckDataHeader(*fcb, recordLength, extentSize, fileMode, &rebuild);
    // With nothing to scan, the ordinary close writes any header mends and stamps the file.
    if (rc == kOk && !rebuild) {
        Say("\n\nNo data file rebuild necessary.");
        rc = CloseNumber(inst, file);
        return rc == kOk ? kOk : SetIsamError(rc, file);
    }
    if (rc == kOk) {
        // The file is marked changed, with no records and no root, and written before the scan. A
        // scan cut short therefore leaves it marked for another rebuild.
        Say("\n\nRebuilding data file.\n");
        FileHeader& h = fcb->header;
        h.formatWord = kFormatWord;
        h.updateFlag = kUpdateFlagChanged;
        h.count = 0;
        h.rootNode = 0;
        rc = WriteFileHeader(*fcb);
    }
    long damaged = 0;
    if (rc == kOk) rc = ScanDataFile(inst, *fcb, name, rejects, &damaged);
    // Damaged slots are counted into the caller's totals even when the scan fails.
    if (rejects) rejects->damaged += damaged;
    if (rc != kOk) {
        // On failure the file closes without the close's stamp, keeping the changed flag just
        // written.
        DropFile(inst, *fcb);
        return SetIsamError(rc, file);
    }
    std::string done = Format("\nData file rebuild complete (%ld bytes",
                              static_cast<long>(fcb->header.LogicalEnd()));
    done += fcb->header.fileType != kFixedDataFile
                ? std::string(").")
                : Format(" / %ld active records).", static_cast<long>(fcb->header.count));
    if (damaged != 0) {
        const std::string rejected = Format("\n%ld damaged record(s) rejected.", damaged);
        done += rejected;
        ToListing(rejects, rejected);
    }
    Say(done);
    rc = CloseNumber(inst, file);
    return rc == kOk ? kOk : SetIsamError(rc, file);
}

// ---- index members ------------------------------------------------------------------

std::string DumpKeyImage(const std::uint8_t* key, int length) {
    // Each line shows up to 16 bytes in hex, then the same bytes as text; a 20-byte key gives a
    // line of 16 and a line of 4.
    std::string text;
    for (int at = 0; at < length; at += kDumpWidth) {
        const int n = std::min(kDumpWidth, length - at);
        text += '\t';
        for (int i = 0; i < n; ++i) text += Format("%02x ", key[at + i]);
        text += "   ";
        for (int i = 0; i < n; ++i) {
            const int c = key[at + i];
            text += (c < kPrintableLow || c > kPrintableHigh) ? '.' : static_cast<char>(c);
        }
        text += '\n';
    }
    return text;
}

int WriteRejectedRecord(EngineInstance& inst, platform::StreamFile* stream, FileControlBlock& data,
                        std::uint32_t position) {
    if (data.header.fileType == kVariableDataFile) return kVariableRefused;
    const std::uint32_t length = data.header.recordLength;
    // An entry is the position, the record length, then the record, each read back from the data
    // file.
    std::vector<std::uint8_t> entry(2 * kPositionBytes + length);
    PutU32(entry.data(), position);
    PutU32(entry.data() + kPositionBytes, length);
    const int rc = ReadAtPosition(inst, data, position, entry.data() + 2 * kPositionBytes, length);
    if (rc != kOk) return rc;
    // A null stream counts as a failed write.
    if (!stream || stream->Write(entry.data(), entry.size()) != platform::FileStatus::Ok) {
        WriteStatusLine("Could not write rebuild-duplicate-key temporary file", kShortWrite);
        return kShortWrite;
    }
    return kOk;
}

int RebuildIndexMember(EngineInstance& inst, int dataFile, int keyNumber,
                       const RebuildIndexSpec& index, RebuildRejects* rejects) {
    int error = kOk;
    // The data file must already be open and fixed-length. The key file must be an open index
    // whose key length and duplicates setting match the spec.
    FileControlBlock* data = LookupOpenFile(inst, dataFile, &error);
    if (!data) return SetIsamError(error, dataFile);
    if (data->header.fileType == kVariableDataFile) return SetIsamError(kVariableRefused, dataFile);
    if (data->header.fileType != kFixedDataFile) return SetIsamError(kWrongFileKind, dataFile);
    FileControlBlock* keyFile = LookupOpenFile(inst, index.keyFile, &error);
    if (!keyFile) return SetIsamError(error, index.keyFile);
    if (!keyFile->IsIndex()) return SetIsamError(kWrongFileKind, index.keyFile);
    const int keyLength = index.keyLength;
    if (keyLength != keyFile->header.keyLength ||
        index.duplicates != (keyFile->header.duplicates != 0)) {
        return SetIsamError(kSetKeyDiffers, index.keyFile);
    }
    const KeySegment* serial = SerialSegment(index);
    // A unique index's sort records get the four-byte position after the key, so it can be
    // recovered after the sort: a 10-byte key sorts as 14 bytes. A duplicates index's key already
    // ends with the position (see below).
    const int sortLength = keyLength + (index.duplicates ? 0 : static_cast<int>(kPositionBytes));
    const std::int64_t dataBytes = data->handle ? data->handle->Size() : -1;
    std::unique_ptr<SortWork> sort =
        StartSort(inst, sortLength, kSortMostBlocks,
                  RebuildSortMemory(dataBytes, data->header.recordLength, sortLength));
    if (!sort) return SetIsamError(inst.eng_errcode, index.keyFile);
    // Runs `FinishSort` on every return from here.
    struct Finish {
        SortWork* sort;
        ~Finish() { FinishSort(sort); }
    } finish{sort.get()};

    const int recordLength = data->header.recordLength;
    std::vector<KeySegment> segments;
    for (const KeySegment& s : index.segments) {
        if (s.offset < 0) break;
        segments.push_back(s);
    }
    std::vector<std::uint8_t> sortRecord(static_cast<std::size_t>(sortLength));
    bool serialChanged = false;
    bool badSerialHeading = false;
    std::uint32_t end = 0;
    // The caller's count from earlier calls is kept apart, so the total is set once after the
    // walk.
    const long badBefore = rejects ? rejects->badSerials : 0;
    long badSerials = 0;
    int rc = WalkSlots(inst, *data, &end, [&](std::uint32_t position, std::uint8_t* record) {
        // Deleted records and records the spec's filter turns down get no key.
        if (record[0] == kDeletedMark) return static_cast<int>(kOk);
        if (index.accept && !index.accept(record)) return static_cast<int>(kOk);
        // The serial is read only when its four bytes lie inside the record.
        if (serial && serial->offset + 4 <= recordLength) {
            const std::uint32_t value = GetU32(record + serial->offset);
            // A record with this serial goes into neither the sort nor the index. It is named in
            // the listing or written to the reject file.
            if (value == kBadSerial) {
                Say(Format("\nWARNING: record at offset %ld has a serial number of 0xFFFFFFFF",
                           static_cast<long>(position)));
                ++badSerials;
                if (IsListing(rejects)) {
                    if (!badSerialHeading) {
                        ToListing(rejects,
                                  Format("\nBad serial number(s) found for %s, keyno=%d:\n",
                                         rejects->listingName.c_str(), keyNumber));
                        badSerialHeading = true;
                    }
                    ToListing(rejects, Format("serial number rejected for recpos=%ld (%lxx)\n",
                                              static_cast<long>(position),
                                              static_cast<unsigned long>(position)));
                } else if (rejects && rejects->stream) {
                    const int written = WriteRejectedRecord(inst, rejects->stream, *data, position);
                    if (written != kOk) return written;
                }
                return static_cast<int>(kOk);
            }
            // The header's serial is raised to the highest serial found, and written after the
            // load.
            if (value > data->header.serial) {
                data->header.serial = value;
                serialChanged = true;
            }
        }
        const int built =
            BuildRecordKey(segments, record, recordLength, keyLength, index.duplicates, position,
                           index.collating, index.schema, sortRecord.data());
        if (built != kOk) return built;
        if (index.nullTest) {
            // The null test leaves out the four position bytes a duplicates key ends with.
            const int value = keyLength - (index.duplicates ? static_cast<int>(kPositionBytes) : 0);
            bool allNull = true;
            // A key whose bytes all equal the null byte is left out of the index.
            for (int i = 0; i < value && allNull; ++i) allNull = sortRecord[i] == index.nullByte;
            if (allNull) return static_cast<int>(kOk);
        }
        if (!index.duplicates) PutBigEndian(sortRecord.data() + keyLength, position);
        const int added = AddSortRecord(sort.get(), sortRecord.data());
        return added == kSortOk ? static_cast<int>(kOk) : SortError(inst, added);
    });
    // The caller's total includes this walk's bad serials even when it fails.
    if (rejects) rejects->badSerials = badBefore + badSerials;
    if (rc != kOk) return SetIsamError(rc, dataFile);

    KeyIndex tree(inst, *keyFile);
    bool ended = false;
    // Ends the input and gives the first record in sorted order; `ended` says there was none.
    int status = EndSortInput(sort.get(), sortRecord.data(), &ended);
    std::vector<std::uint8_t> previous;
    bool loading = false;
    bool duplicateHeading = false;
    long duplicates = 0;
    while (status == kSortOk && !ended) {
        const std::uint8_t* key = sortRecord.data();
        // A duplicates key ends with the position. A unique index's position follows the key,
        // where it was put above.
        const std::uint32_t position = index.duplicates
                                           ? BigEndian(key + keyLength - kPositionBytes)
                                           : BigEndian(key + keyLength);
        // Sorted order puts equal keys next to each other, so comparing with the last key loaded
        // finds them. The first of a run is loaded and the rest are rejected.
        if (!index.duplicates && !previous.empty() &&
            std::memcmp(previous.data(), key, static_cast<std::size_t>(keyLength)) == 0) {
            ++duplicates;
            if (IsListing(rejects)) {
                if (!duplicateHeading) {
                    ToListing(rejects, Format("\nDuplicate key(s) found for %s, keyno=%d:\n",
                                              rejects->listingName.c_str(), keyNumber));
                    duplicateHeading = true;
                }
                ToListing(rejects, Format("key value rejected for recpos=%ld (%lxx)\n",
                                          static_cast<long>(position),
                                          static_cast<unsigned long>(position)));
                ToListing(rejects, DumpKeyImage(key, keyLength) + "\n");
            } else if (rejects && rejects->stream) {
                rc = WriteRejectedRecord(inst, rejects->stream, *data, position);
                if (rc != kOk) break;
            }
        } else {
            // The first key starts the bulk load; later keys append to it.
            rc = tree.BulkLoadKey(key, position, loading ? kLoadAppend : kLoadStart);
            if (rc != kOk) break;
            loading = true;
            previous.assign(key, key + keyLength);
        }
        status = NextSortRecord(sort.get(), sortRecord.data(), &ended);
    }
    if (rejects) rejects->duplicates += duplicates;
    // The load is finished only if it was started. When no key was loaded, the tree is not
    // touched.
    if (loading) {
        const int finished = tree.BulkLoadKey(nullptr, 0, kLoadFinish);
        if (rc == kOk) rc = finished;
    }
    if (rc == kOk && status != kSortOk) rc = SortError(inst, status);
    // The raised serial is written only when everything before it succeeded.
    if (rc == kOk && serialChanged) rc = WriteFileHeader(*data);
    if (rc == kOk) {
        const int finished = FinishSort(sort.get());
        if (finished != kSortOk) rc = SortError(inst, finished);
    }
    if (rc != kOk) return SetIsamError(rc, index.keyFile);
    return kOk;
}

namespace {

// The closing lines of an index rebuild, and the error of rejects that no
// listing or rejected-record file took.
int ReportIndexRebuild(EngineInstance& inst, const char* completeFormat, int keyNumber,
                       const RebuildIndexSpec& index, RebuildRejects* rejects, long duplicates,
                       long badSerials) {
    int error = kOk;
    // Without an open key file, only the reject lines are reported.
    FileControlBlock* keyFile = LookupOpenFile(inst, index.keyFile, &error);
    std::string text;
    if (keyFile) {
        // The count shown is the header's, read again after the load.
        RefreshHeaderLead(*keyFile);
        text = Format(completeFormat, static_cast<long>(keyFile->header.count));
    }
    if (duplicates != 0) {
        text += Format("\nkeyno=%d: %ld entries rejected (duplicates).", keyNumber, duplicates);
    }
    if (badSerials != 0) {
        text +=
            Format("\nkeyno=%d: %ld entries rejected (bad serial numbers).", keyNumber, badSerials);
    }
    Say(text);
    ToListing(rejects, text);
    // Rejects that no stream took are reported as an error, with duplicates coming before bad
    // serials.
    if ((duplicates != 0 || badSerials != 0) && !(rejects && rejects->stream)) {
        return SetIsamError(duplicates != 0 ? kDuplicateKey : kBadSerialRejected, index.keyFile);
    }
    return kOk;
}

}  // namespace

int RebuildIndexFile(EngineInstance& inst, int dataFile, int keyNumber,
                     const RebuildIndexSpec& index, RebuildRejects* rejects) {
    Say("\n\nRebuilding index file.");
    RebuildRejects none;
    // Without caller totals, a local record collects the counts. Differences before and after are
    // taken, since the caller's totals may carry earlier calls.
    RebuildRejects* into = rejects ? rejects : &none;
    const long duplicates = into->duplicates;
    const long badSerials = into->badSerials;
    const int rc = RebuildIndexMember(inst, dataFile, keyNumber, index, into);
    if (rc != kOk) return rc;
    // The caller's `rejects`, possibly null, decides whether a listing gets the report.
    return ReportIndexRebuild(inst, "\nIndex file rebuild complete (%ld entries added).", keyNumber,
                              index, rejects, into->duplicates - duplicates,
                              into->badSerials - badSerials);
}

int RebuildAdditionalIndex(EngineInstance& inst, int dataFile, int hostFile, int member,
                           int keyNumber, const RebuildIndexSpec& index, RebuildRejects* rejects) {
    Say(Format("\n\nRebuilding additional index #%d ", member));
    int error = kOk;
    FileControlBlock* host = LookupOpenFile(inst, hostFile, &error);
    if (!host) return SetIsamError(kNoOpenFile, hostFile);
    // Members are numbered from 1 up to the host header's member count.
    if (member < 1 || member > host->header.memberCount) return SetIsamError(kBadMember, hostFile);
    RebuildIndexSpec spec = index;
    // A member's file number is the host's plus the member: host 5, member 2 is file 7.
    spec.keyFile = hostFile + member;
    RebuildRejects none;
    RebuildRejects* into = rejects ? rejects : &none;
    const long duplicates = into->duplicates;
    const long badSerials = into->badSerials;
    // The counts are collected as in `RebuildIndexFile`, with the spec pointed at the member.
    const int rc = RebuildIndexMember(inst, dataFile, keyNumber, spec, into);
    if (rc != kOk) return rc;
    return ReportIndexRebuild(
        inst, "\nAdditional index member rebuild complete (%ld entries added).", keyNumber, spec,
        rejects, into->duplicates - duplicates, into->badSerials - badSerials);
}

}  // namespace isam
