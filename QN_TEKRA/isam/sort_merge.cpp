// External sort/merge of fixed-length records (see sort_merge.h).
#include "QN_TEKRA/isam/sort_merge.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "QN_TEKRA/isam/engine_internal.h"
#include "platform/os/clock.h"

namespace isam {
namespace {

// The default block size divides kSortMemoryLimit by the block count plus these five, then caps it
// at kSortBufferSize; StartSort does this only when no memory amount is given.
constexpr int kReserveBlocks = 5;  // b <= 1024000 / (blocks + 5)
// The default pointer count is sized as if each pointer took four bytes: min(kSortBufferSize, 4 *
// blockSize) / 4.
constexpr std::size_t kPointerBytes = 4;
// A work file is tried under at most this many stems before its creation fails.
constexpr int kNameTries = 64;

void SortPointers(SortWork& sort);

// Unsigned byte order (the sign of memcmp), eight bytes at a time: the
// records are short, and this stays inline in the sort's loops.
inline int Compare(const std::uint8_t* a, const std::uint8_t* b, int length) {
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x == y) continue;
        // Swapping the bytes on a little-endian host makes the first byte the most significant, so
        // comparing the words as numbers gives the same sign as comparing the bytes from left to
        // right.
        if constexpr (std::endian::native == std::endian::little) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
        }
        return x < y ? -1 : 1;
    }
    // The tail shorter than a word is compared byte by byte. For example, length 13 is compared as
    // one word, then 5 single bytes.
    for (; i < length; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// With no work area, the status is only returned. Otherwise it is stored, and an error also sets
// the engine error to status + kSortErrorBase. kSortOk leaves the engine error as it was.
int Status(SortWork* sort, int status) {
    if (!sort) return status;
    sort->status = status;
    if (status != kSortOk && sort->inst)
        sort->inst->eng_errcode = static_cast<std::int16_t>(status + kSortErrorBase);
    return status;
}

// "sw" + the low 24 bits as six hexadecimal digits, least significant first.
std::string Stem(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string name = "sw";
    // The low digit comes first, so 0x123456 gives "sw654321".
    for (int i = 0; i < 6; ++i) name += kDigits[(value >> (4 * i)) & 0x0F];
    return name;
}

std::string RunName(std::uint32_t stem, int run) {
    char tail[8];
    // The run number is taken modulo 1000 to keep three digits: run 1002 gives ".002".
    std::snprintf(tail, sizeof tail, ".%03d", run % 1000);
    return Stem(stem) + tail;
}

std::string OutputName(std::uint32_t stem) {
    // The ".00X" suffix cannot collide with a numbered run of the same stem.
    return Stem(stem) + ".00X";
}

// Creates a work file exclusively under the name `nameOf(stem)`; a name that
// exists already moves the stem on. Writes the engine data header.
template <typename NameOf>
bool CreateWorkFile(SortWork& sort, NameOf nameOf, platform::File* file, std::string* name) {
    // CreateNew with exclusive sharing reports Exists for a taken name. The stem, shared by the
    // whole sort, then moves on by one within 24 bits. Later work files continue from the new
    // stem, while runs already made keep their stored names.
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        *name = nameOf(sort.stem);
        const platform::FileStatus status =
            file->Open(*name, platform::Access::ReadWrite, platform::ShareMode::Exclusive(),
                       platform::Disposition::CreateNew);
        if (status == platform::FileStatus::Exists) {
            sort.stem = (sort.stem + 1) & 0xFFFFFF;
            continue;
        }
        if (status != platform::FileStatus::Ok) return false;
        // The header gives the work file the engine's fixed data layout with the sort's record
        // length, so records begin at kHeaderSize, where BlockWriter starts writing.
        FileHeader h;
        h.formatWord = kFormatWord;
        h.recordLength = static_cast<std::uint16_t>(sort.length);
        h.duplicates = 1;
        h.fileType = kFixedDataFile;
        h.headerKind = kDataHeaderKind;
        h.lengthMarker = 255;
        std::uint8_t bytes[kHeaderSize];
        h.Encode(bytes);
        // A failed header write closes and removes the file and gives up, without trying another
        // stem.
        if (file->WriteAt(0, bytes, sizeof bytes) != platform::FileStatus::Ok) {
            file->Close();
            platform::RemoveFile(*name);
            return false;
        }
        return true;
    }
    return false;
}

// Writes records through an output block of the block size.
class BlockWriter {
  public:
    // The writer owns one block of the given size. Records are packed into it and written at
    // `at_`, which starts past the header.
    BlockWriter(platform::File& file, int blockSize, int length)
        : file_(file), block_(static_cast<std::size_t>(blockSize)), length_(length) {}
    int Put(const std::uint8_t* record) {
        // A record longer than the whole block could never be placed.
        if (length_ > static_cast<int>(block_.size())) return kSortOutputBlockTooSmall;
        // A record that does not fit entirely in the block flushes the block first, so no record
        // spans two writes. For example, with a 1000-byte block and 300-byte records, three
        // records (900 bytes) are written together before the fourth is placed.
        if (fill_ + static_cast<std::size_t>(length_) > block_.size()) {
            const int rc = Flush();
            if (rc != kSortOk) return rc;
        }
        std::memcpy(block_.data() + fill_, record, static_cast<std::size_t>(length_));
        fill_ += static_cast<std::size_t>(length_);
        return kSortOk;
    }
    int Flush() {
        // Flush writes only what has been put. Callers must flush after the last Put, or those
        // records never reach the file.
        if (fill_ == 0) return kSortOk;
        if (file_.WriteAt(at_, block_.data(), fill_) != platform::FileStatus::Ok) {
            return kSortWriteFailed;
        }
        at_ += fill_;
        fill_ = 0;
        return kSortOk;
    }

  private:
    platform::File& file_;
    std::vector<std::uint8_t> block_;
    std::size_t fill_ = 0;
    std::uint64_t at_ = kHeaderSize;
    int length_;
};

// Fills a run's input block from its file; 117 on a failed or short read.
int ReadRunBlock(SortWork& sort, SortRun& run, std::vector<std::uint8_t>& block) {
    // A block holds whole records only. For example, a 4096-byte block of 300-byte records takes
    // 13, and 196 bytes stay unused; fewer are taken when the run has fewer left.
    const std::uint32_t fit =
        static_cast<std::uint32_t>(block.size()) / static_cast<std::uint32_t>(sort.length);
    const std::uint32_t take = std::min(fit, run.left);
    // With nothing left, the run is marked ended with no current record. The heap and
    // NextSortRecord both test these two fields.
    if (take == 0) {
        run.ended = true;
        run.current = nullptr;
        return kSortOk;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(take) * static_cast<std::size_t>(sort.length);
    std::size_t done = 0;
    // A short read fails just as an error does, since the file size was checked against the run's
    // count on opening.
    if (run.file.ReadAt(run.next, block.data(), bytes, &done) != platform::FileStatus::Ok ||
        done != bytes) {
        return kSortRunReadFailed;
    }
    run.next += bytes;
    run.left -= take;
    run.inBlock = take;
    run.current = block.data();
    return kSortOk;
}

// Steps a run to its next record.
int AdvanceRun(SortWork& sort, SortRun& run, std::vector<std::uint8_t>& block) {
    // `inBlock` counts the current record too, so zero here means the run was stepped past its
    // last record.
    if (run.inBlock == 0) return kSortNegativeRemainder;
    --run.inBlock;
    if (run.inBlock > 0) {
        run.current += sort.length;
        return kSortOk;
    }
    // Stepping off the block's last record reads the next block, which may end the run instead.
    return ReadRunBlock(sort, run, block);
}

// Opens a run for reading from offset 128.
int OpenRunForReading(SortWork& sort, SortRun& run, std::vector<std::uint8_t>& block) {
    if (run.file.Open(run.name, platform::Access::Read, platform::ShareMode::Exclusive()) !=
        platform::FileStatus::Ok) {
        return kSortRunNotOpened;
    }
    const std::int64_t size = run.file.Size();
    // The file must be exactly the header plus `count` records. For example, 10 records of 20
    // bytes need kHeaderSize + 200 bytes; anything else fails before reading.
    const std::uint64_t expected = kHeaderSize + static_cast<std::uint64_t>(run.count) *
                                                     static_cast<std::uint64_t>(sort.length);
    if (size < 0 || static_cast<std::uint64_t>(size) != expected) return kSortRunPosition;
    run.next = kHeaderSize;
    run.left = run.count;
    run.inBlock = 0;
    run.ended = false;
    return ReadRunBlock(sort, run, block);
}

// The runs' current records in a heap, the smallest on top; of equal
// records the later run's comes first.
class RunHeap {
  public:
    // The heap holds run indexes, not records. The order is looked up each time through the runs'
    // `current` pointers, compared over compareLength.
    RunHeap(SortWork& sort) : sort_(sort) {}
    void Push(std::size_t run) {
        heap_.push_back(run);
        for (std::size_t at = heap_.size() - 1; at > 0;) {
            const std::size_t parent = (at - 1) / 2;
            // Sift up: the new run climbs while its record orders before its parent's.
            if (!Before(heap_[at], heap_[parent])) break;
            std::swap(heap_[at], heap_[parent]);
            at = parent;
        }
    }
    bool Empty() const { return heap_.empty(); }
    std::size_t Top() const { return heap_.front(); }
    // The top run moved on to its next record (or ended: it leaves the heap).
    void TopMoved(bool ended) {
        // An ended run is replaced by the last entry. In either case the root is then sifted down,
        // because an advanced top record may now be larger than its children. A heap of one simply
        // empties.
        if (ended) {
            heap_.front() = heap_.back();
            heap_.pop_back();
        }
        const std::size_t n = heap_.size();
        for (std::size_t at = 0;;) {
            std::size_t best = at;
            const std::size_t left = 2 * at + 1;
            if (left < n && Before(heap_[left], heap_[best])) best = left;
            if (left + 1 < n && Before(heap_[left + 1], heap_[best])) best = left + 1;
            if (best == at) return;
            std::swap(heap_[at], heap_[best]);
            at = best;
        }
    }

  private:
    bool Before(std::size_t a, std::size_t b) const {
        const int c = Compare(sort_.runs[a].current, sort_.runs[b].current, sort_.compareLength);
        // On equal records, the higher run index wins.
        return c < 0 || (c == 0 && a > b);
    }
    SortWork& sort_;
    std::vector<std::size_t> heap_;
};

// Merges every run into one in a single pass; the result takes the first
// run's name.
int MergeRuns(SortWork& sort) {
    // With fewer than two runs there is nothing to merge, and a single run keeps its own name.
    if (sort.runs.size() < 2) return kSortOk;
    std::vector<std::vector<std::uint8_t>> inputs(sort.runs.size());
    for (std::size_t r = 0; r < sort.runs.size(); ++r) {
        // Each run gets its own input block of the transfer size, kept for the whole merge.
        inputs[r].resize(static_cast<std::size_t>(sort.transferSize));
        const int rc = OpenRunForReading(sort, sort.runs[r], inputs[r]);
        if (rc != kSortOk) return rc;
    }
    SortRun out;
    if (!CreateWorkFile(sort, OutputName, &out.file, &out.name)) return kSortOutputNotOpened;
    // The output's name is listed as stale, so FinishSort removes it if the merge stops before the
    // rename.
    sort.stale.push_back(out.name);
    BlockWriter writer(out.file, sort.transferSize, sort.length);
    std::uint64_t total = 0;
    for (const SortRun& run : sort.runs) total += run.count;
    RunHeap heap(sort);
    for (std::size_t r = 0; r < sort.runs.size(); ++r) {
        // Runs whose first read found no records never enter the heap.
        if (!sort.runs[r].ended && sort.runs[r].current) heap.Push(r);
    }
    std::uint64_t written = 0;
    while (!heap.Empty()) {
        const std::size_t r = heap.Top();
        SortRun& best = sort.runs[r];
        int rc = writer.Put(best.current);
        // The record is written before the run advances, because advancing may refill the block
        // and overwrite the bytes `current` points at.
        if (rc == kSortOk) rc = AdvanceRun(sort, best, inputs[r]);
        if (rc != kSortOk) return rc;
        ++written;
        heap.TopMoved(best.ended || !best.current);
    }
    // The number written must equal the runs' summed counts, or the merge fails.
    if (written != total) return kSortNoCurrentRecord;
    int rc = writer.Flush();
    if (rc != kSortOk) return rc;
    if (out.file.Close() != 0) return kSortOutputCloseFailed;
    for (SortRun& run : sort.runs) {
        if (run.file.Close() != 0) return kSortRunCloseFailed;
    }
    const std::string first = sort.runs.front().name;
    // Each name is cleared once its file is removed, so FinishSort does not remove it again. If a
    // removal fails partway, the remaining names stay for FinishSort.
    for (SortRun& run : sort.runs) {
        if (platform::RemoveFile(run.name) != platform::FileStatus::Ok) return kSortRunDeleteFailed;
        run.name.clear();
    }
    // The output takes the first run's name. If the rename fails, the runs are cleared, while the
    // output stays listed as stale.
    if (platform::RenameFileExclusive(out.name, first) != platform::FileStatus::Ok) {
        sort.runs.clear();
        return kSortRenameFailed;
    }
    // After the rename, the output's name no longer exists, so it leaves the stale list.
    sort.stale.pop_back();
    // The merged run carries only its name and count. Its file stays closed until
    // OpenRunForReading.
    SortRun merged;
    merged.name = first;
    merged.count = static_cast<std::uint32_t>(total);
    sort.runs.clear();
    sort.runs.push_back(std::move(merged));
    return kSortOk;
}

// Sorts the gathered records and writes them as the next run.
int WriteRun(SortWork& sort) {
    SortPointers(sort);
    SortRun run;
    // The current run count becomes the new run's suffix, so runs are numbered .000, .001 and so
    // on.
    const int number = static_cast<int>(sort.runs.size());
    if (!CreateWorkFile(
            sort, [number](std::uint32_t stem) { return RunName(stem, number); }, &run.file,
            &run.name)) {
        return kSortRunNotCreated;
    }
    // The count is taken from the pointers before they are written.
    run.count = static_cast<std::uint32_t>(sort.pointers.size());
    const std::string name = run.name;
    sort.runs.push_back(std::move(run));
    // The run is referred to through the vector, because it was moved into it.
    SortRun& added = sort.runs.back();
    BlockWriter writer(added.file, sort.transferSize, sort.length);
    for (std::uint8_t* record : sort.pointers) {
        const int rc = writer.Put(record);
        if (rc != kSortOk) return rc;
    }
    int rc = writer.Flush();
    if (rc != kSortOk) return rc;
    if (added.file.Close() != 0) return kSortRunCloseAfterWrite;
    // Emptying the pointers and resetting block and fill lets AddSortRecord refill the blocks from
    // the start.
    sort.pointers.clear();
    sort.block = 0;
    sort.fill = 0;
    // At kSortMostRuns, all runs are merged into one under run 0's name, so the next run is
    // numbered 1 again.
    if (sort.runs.size() >= static_cast<std::size_t>(kSortMostRuns)) return MergeRuns(sort);
    return kSortOk;
}

// Shell sort with gaps 1, 4, 13, 40 and so on, starting from the largest gap with 3g+1 <= n. For
// example, n = 50 starts at 40, then uses 13, 4 and 1. Only the pointers move.
void ShellSort(std::uint8_t** a, std::size_t n, int length) {
    std::size_t gap = 1;
    while (3 * gap + 1 <= n) gap = 3 * gap + 1;
    for (; gap > 0; gap /= 3) {
        for (std::size_t i = gap; i < n; ++i) {
            std::uint8_t* v = a[i];
            std::size_t j = i;
            while (j >= gap && Compare(a[j - gap], v, length) > 0) {
                a[j] = a[j - gap];
                j -= gap;
            }
            a[j] = v;
        }
    }
}

// Eight bytes of a record from `offset` as a number in their byte order
// (zeros behind the record's end: every record is as long, so the zeros
// order alike).
std::uint64_t Word(const std::uint8_t* record, int offset, int length) {
    std::uint64_t value = 0;
    if (length - offset >= 8) {
        std::memcpy(&value, record + offset, sizeof value);
        if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
        return value;
    }
    // With fewer than eight bytes left, they fill the number from the top. For example, length 11
    // at offset 8 puts three bytes at bits 56, 48 and 40, and the low five bytes stay zero.
    for (int i = 0; offset + i < length; ++i)
        value |= std::uint64_t{record[offset + i]} << (56 - 8 * i);
    return value;
}

// (eight bytes of the record as a number, the record)
using WordItem = std::pair<std::uint64_t, std::uint8_t*>;

// Orders items whose records agree in their first `offset` bytes by the eight
// bytes from `offset` (the number beside each pointer), then each group that
// agrees in those too by the next eight: comparisons stay on the numbers, and
// a record is read once a level instead of once a comparison. Keys that share
// a long prefix (names, dates) cost a few passes, not a cache miss a compare.
void SortByWords(WordItem* first, WordItem* last, int offset, int length) {
    for (;;) {
        // Within a level, items are ordered by their numbers alone; the records are not read.
        std::sort(first, last,
                  [](const WordItem& a, const WordItem& b) { return a.first < b.first; });
        // The next level looks at the following eight bytes. Once these pass the record's length,
        // equal numbers mean equal records and the sort ends.
        offset += 8;
        if (offset >= length) return;
        // Every group but the last goes a level down here; the last one loops.
        WordItem* group = first;
        while (group != last) {
            WordItem* end = group + 1;
            while (end != last && end->first == group->first) ++end;
            if (end - group > 1) {
                // Only the items of a group whose numbers tie are given the next eight bytes of
                // their records.
                for (WordItem* i = group; i != end; ++i) i->first = Word(i->second, offset, length);
                // A tied group at the end is handled by the outer loop instead of by recursion, so
                // a single long tie does not deepen the stack.
                if (end == last) {
                    first = group;
                    break;
                }
                SortByWords(group, end, offset, length);
            }
            group = end;
        }
        // Reaching the end means no tied group was left for the loop.
        if (group == last) return;
    }
}

// From 1000 records on: the pointers sorted with eight bytes of their records
// beside them (introsort), word by word; `items` is the array for it.
void PrefixSort(std::uint8_t** records, std::size_t n, int length, std::vector<WordItem>& items) {
    // The caller's vector is reused, so repeated runs of a sort do not allocate the array again.
    items.resize(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = {Word(records[i], 0, length), records[i]};
    SortByWords(items.data(), items.data() + n, 0, length);
    // The pointers are written back in the sorted order of their items.
    for (std::size_t i = 0; i < n; ++i) records[i] = items[i].second;
}

// As `SortRecordPointers`, the prefix sort's array kept in the work area.
void SortPointers(SortWork& sort) {
    const std::size_t n = sort.pointers.size();
    if (n < 2) return;
    // Below kSortQuicksortFrom pointers, the shell sort is used; at and above it, the prefix sort.
    if (n < static_cast<std::size_t>(kSortQuicksortFrom)) {
        ShellSort(sort.pointers.data(), n, sort.compareLength);
    } else {
        PrefixSort(sort.pointers.data(), n, sort.compareLength, sort.words);
    }
}

}  // namespace

// Same as SortPointers, with a fresh item array for each call because there is no work area to
// keep it in.
void SortRecordPointers(std::uint8_t** records, std::size_t n, int length) {
    if (n < 2) return;
    if (n < static_cast<std::size_t>(kSortQuicksortFrom)) {
        ShellSort(records, n, length);
    } else {
        std::vector<WordItem> items;
        PrefixSort(records, n, length, items);
    }
}

std::unique_ptr<SortWork> StartSort(EngineInstance& inst, int recordLength, int blocks,
                                    std::size_t memory) {
    // The block count is capped at kSortMostBlocks. A count or record length below 1 fails with
    // kSortNoBlock.
    if (blocks > kSortMostBlocks) blocks = kSortMostBlocks;
    if (blocks < 1 || recordLength < 1) {
        inst.eng_errcode = static_cast<std::int16_t>(kSortNoBlock + kSortErrorBase);
        return nullptr;
    }
    auto sort = std::unique_ptr<SortWork>(new (std::nothrow) SortWork);
    if (!sort) {
        inst.eng_errcode = static_cast<std::int16_t>(kSortNoMemory + kSortErrorBase);
        return nullptr;
    }
    sort->inst = &inst;
    sort->length = recordLength;
    sort->compareLength = recordLength;
    sort->blocks = blocks;
    // The stem comes from the low 24 bits of the clock; CreateWorkFile moves on from a taken name.
    sort->stem = static_cast<std::uint32_t>(platform::ActiveClock().Now()) & 0xFFFFFF;
    const std::size_t length = static_cast<std::size_t>(recordLength);
    // With a memory amount, each block is memory / blocks but at least one record: 100000 bytes
    // over 4 blocks gives 25000. Without one, the default limit applies.
    std::size_t size = memory != 0
                           ? std::max(length, memory / static_cast<std::size_t>(blocks))
                           : static_cast<std::size_t>(std::min(
                                 kSortBufferSize, kSortMemoryLimit / (blocks + kReserveBlocks)));
    // The blocks and arrays the last sort of this size left.
    if (memory != 0 && inst.spareSortBlockSize == size &&
        inst.spareSortBlocks.size() >= static_cast<std::size_t>(blocks)) {
        for (int b = 0; b < blocks; ++b) {
            sort->memory.push_back(std::move(inst.spareSortBlocks[static_cast<std::size_t>(b)]));
        }
        sort->pointers = std::move(inst.spareSortPointers);
        sort->words = std::move(inst.spareSortWords);
        ReleaseSortMemory(inst);  // a block more than this sort's is not kept
        sort->pointers.clear();
        sort->words.clear();
        sort->blockSize = static_cast<int>(size);
        // The pointer limit is records per block times blocks: 25000 / 30 = 833 records, times 4
        // blocks gives 3332.
        sort->mostPointers = size / length * static_cast<std::size_t>(blocks);
        try {
            sort->pointers.reserve(sort->mostPointers);  // adding never allocates
        } catch (const std::bad_alloc&) {
            // Clearing the blocks sends the sort through the allocation loop below.
            sort->memory.clear();  // made afresh below, smaller when need be
        }
    }
    // Each attempt that cannot get the pointer array or every block halves the block size and
    // tries again.
    for (; sort->memory.empty();) {
        bool ok = true;
        // A sized sort can hold as many pointers as its blocks hold records. The default holds at
        // most kSortBufferSize / 4 pointers.
        const std::size_t pointers =
            memory != 0
                ? size / length * static_cast<std::size_t>(blocks)
                : std::min<std::size_t>(kSortBufferSize, kPointerBytes * size) / kPointerBytes;
        try {
            sort->pointers.clear();
            sort->pointers.reserve(pointers);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        sort->memory.clear();
        for (int b = 0; ok && b < blocks; ++b) {
            std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
            if (!block)
                ok = false;
            else
                sort->memory.push_back(std::move(block));
        }
        if (ok) {
            sort->blockSize = static_cast<int>(size);
            sort->mostPointers = pointers;
            break;
        }
        sort->memory.clear();
        size /= 2;
        // Halving stops once a block can no longer hold one record: 25000, 12500 and so on down to
        // below the length, which fails with kSortNoMemory.
        if (size < length) {
            inst.eng_errcode = static_cast<std::int16_t>(kSortNoMemory + kSortErrorBase);
            return nullptr;
        }
    }
    // Sized sorts move run data in transfer-size blocks of at least one record; the default moves
    // it in blocks of the block size.
    sort->transferSize = memory != 0 ? std::max(kSortTransferSize, recordLength) : sort->blockSize;
    // Only sized sorts leave their memory to the instance in FinishSort.
    sort->sized = memory != 0;
    sort->started = true;
    return sort;
}

int AddSortRecord(SortWork* sort, const std::uint8_t* record) {
    if (!sort || !sort->started) return Status(sort, kSortAddBeforeStart);
    if (sort->inputEnded) return Status(sort, kSortInputEnded);
    if (sort->length > sort->blockSize) return Status(sort, kSortRecordTooLarge);
    for (;;) {
        // A full pointer array or all blocks used writes a run first. A block without room for the
        // record moves on to the next block.
        if (sort->pointers.size() < sort->mostPointers && sort->block < sort->blocks) {
            if (sort->fill + sort->length <= sort->blockSize) {
                std::uint8_t* at =
                    sort->memory[static_cast<std::size_t>(sort->block)].get() + sort->fill;
                std::memcpy(at, record, static_cast<std::size_t>(sort->length));
                sort->pointers.push_back(at);
                sort->fill += sort->length;
                return Status(sort, kSortOk);
            }
            ++sort->block;
            sort->fill = 0;
            continue;
        }
        // WriteRun resets the pointers, block and fill, so the next loop places the record.
        const int rc = WriteRun(*sort);
        if (rc != kSortOk) return Status(sort, rc);
    }
}

int EndSortInput(SortWork* sort, std::uint8_t* first, bool* ended) {
    *ended = true;
    if (!sort || !sort->started) return Status(sort, kSortEndNotStarted);
    if (sort->inputEnded) return Status(sort, kSortInputEnded);
    sort->inputEnded = true;
    // If no run was written, everything is still in memory and is delivered from the sorted
    // pointers.
    if (sort->runs.empty()) {
        SortPointers(*sort);
        sort->inMemory = true;
        sort->delivered = 0;
    } else {
        // Otherwise, the gathered rest becomes the last run, all runs merge into one, and that run
        // is read from its start.
        if (!sort->pointers.empty()) {
            const int rc = WriteRun(*sort);
            if (rc != kSortOk) return Status(sort, rc);
        }
        int rc = MergeRuns(*sort);
        if (rc != kSortOk) return Status(sort, rc);
        // The merged run is read through an input block of the transfer size.
        sort->readBlock.assign(static_cast<std::size_t>(sort->transferSize), 0);
        rc = OpenRunForReading(*sort, sort->runs.front(), sort->readBlock);
        if (rc != kSortOk) return Status(sort, rc);
        sort->delivered = 0;
    }
    // The first record comes back the same way as every later one.
    return NextSortRecord(sort, first, ended);
}

int NextSortRecord(SortWork* sort, std::uint8_t* record, bool* ended) {
    *ended = true;
    if (!sort || !sort->started || !sort->inputEnded) return Status(sort, kSortEndNotStarted);
    if (sort->inMemory) {
        // Past the last pointer, `ended` stays true and the call still succeeds.
        if (sort->delivered >= sort->pointers.size()) return Status(sort, kSortOk);
        std::memcpy(record, sort->pointers[sort->delivered++],
                    static_cast<std::size_t>(sort->length));
        *ended = false;
        return Status(sort, kSortOk);
    }
    if (sort->runs.empty()) return Status(sort, kSortOk);
    SortRun& run = sort->runs.front();
    if (run.ended || !run.current) return Status(sort, kSortOk);
    std::memcpy(record, run.current, static_cast<std::size_t>(sort->length));
    *ended = false;
    ++sort->delivered;
    // The run advances after the copy; its last record ends it or reads the next block.
    return Status(sort, AdvanceRun(*sort, run, sort->readBlock));
}

int FinishSort(SortWork* sort) {
    if (!sort) return kSortOk;
    int rc = kSortOk;
    for (SortRun& run : sort->runs) {
        run.file.Close();
        // A failed removal counts only if the file is still there.
        if (!run.name.empty() && platform::RemoveFile(run.name) != platform::FileStatus::Ok &&
            platform::FileExists(run.name)) {
            rc = kSortDeleteAtFinish;
        }
    }
    for (const std::string& name : sort->stale) {
        if (platform::RemoveFile(name) != platform::FileStatus::Ok && platform::FileExists(name)) {
            rc = kSortDeleteAtFinish;
        }
    }
    sort->runs.clear();
    sort->stale.clear();
    // A sized sort hands its blocks and its emptied arrays to the instance, where the next sort of
    // the same size picks them up.
    if (sort->sized && sort->inst && !sort->memory.empty()) {
        // Left to the next sort of this size (`ReleaseSortMemory` gives it back).
        EngineInstance& inst = *sort->inst;
        inst.spareSortBlocks = std::move(sort->memory);
        inst.spareSortBlockSize = static_cast<std::size_t>(sort->blockSize);
        sort->pointers.clear();
        inst.spareSortPointers = std::move(sort->pointers);
        sort->words.clear();
        inst.spareSortWords = std::move(sort->words);
    }
    sort->memory.clear();
    sort->pointers.clear();
    // After a hand-over these arrays are already empty. Otherwise, shrink_to_fit gives their
    // memory back.
    sort->pointers.shrink_to_fit();
    sort->words.clear();
    sort->words.shrink_to_fit();
    sort->readBlock.clear();
    sort->started = false;
    return Status(sort, rc);
}

void ReleaseSortMemory(EngineInstance& inst) {
    inst.spareSortBlocks.clear();
    inst.spareSortBlockSize = 0;
    // Swapping with an empty vector frees the capacity, which clear alone would keep.
    decltype(inst.spareSortPointers)().swap(inst.spareSortPointers);
    decltype(inst.spareSortWords)().swap(inst.spareSortWords);
}

// Lists the files that may still be on disk: every run that still has a name, then the stale
// names.
std::vector<std::string> SortWorkFiles(const SortWork& sort) {
    std::vector<std::string> names;
    for (const SortRun& run : sort.runs) {
        if (!run.name.empty()) names.push_back(run.name);
    }
    for (const std::string& name : sort.stale) names.push_back(name);
    return names;
}

}  // namespace isam
