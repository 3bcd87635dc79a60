/*
 * Sorts a file of fixed-length records that may not fit in memory. ExternalSortFile reads the
 * input in runs that fill the run buffer and sorts each run in memory with QuickSortRecords. It
 * then merges the run with the records merged so far, reading from one work file and writing to
 * the other, and swaps their roles after each run. When every run is merged, the result is renamed
 * over the input, or copied beside it first when a direct rename fails for a reason other than
 * sharing. RecordReader and RecordWriter do the buffered whole-record I/O for the merge, and an
 * optional hook set by SetSortMergeHook is called after each merge.
 */
#include "QN_TEKRA/maintenance/ExternalSort.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "QN_TEKRA/data/MessageFiles.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Prompts.h"
#include "platform/os/file.h"

namespace tekra {
namespace {

// Attempt 0 uses the bare name; attempts 1 to 99 use a two-digit suffix.
constexpr int kMaxNameTries = 100;
// New work files are readable and writable only by their owner.
constexpr unsigned kWorkFileMode = 0600;

// A function-local static, so the hook exists before first use; an empty function means no hook.
std::function<void(int)>& MergeHook() {
    static std::function<void(int)> hook;
    return hook;
}

// "sw1$$$$.$$$", then "sw1$$$01.$$$" ... for the next tries.
std::string TryName(const char* base, int attempt) {
    if (attempt == 0) return base;
    char name[32];
    // Keeps the first three characters of base, e.g. "sw1" and attempt 7 give "sw1$$$07.$$$".
    std::snprintf(name, sizeof name, "%.3s$$$%02d.$$$", base, attempt);
    return name;
}

// A new file made exclusively: the first free name of `name(attempt)`.
template <class Name>
bool CreateExclusive(platform::File& file, std::string& path, Name&& name) {
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        path = name(attempt);
        const platform::FileStatus status =
            file.Open(path, platform::Access::ReadWrite, platform::ShareMode::Exclusive(),
                      platform::Disposition::CreateNew, kWorkFileMode);
        if (status == platform::FileStatus::Ok) return true;
        // Only a name already in use leads to another try; any other status stops, and path is
        // cleared so the caller never removes a file it did not make.
        if (status != platform::FileStatus::Exists) break;
    }
    path.clear();
    return false;
}

// Reads whole records of a file from its start, a block at a time.
class RecordReader {
  public:
    RecordReader(platform::File& file, std::size_t recordLength)
        : file_(file),
          length_(recordLength),
          block_(std::max<std::size_t>(1, kSortStreamBuffer / recordLength) * recordLength) {}
    // 1 a record, 0 at the end, -1 on a read error.
    int Next(unsigned char* record) {
        // Refills once the rest of the filled part cannot hold a whole record.
        if (pos_ + length_ > filled_) {
            std::size_t done = 0;
            const platform::FileStatus status =
                file_.ReadAt(offset_, block_.data(), block_.size(), &done);
            if (status == platform::FileStatus::Failed) return -1;
            offset_ += done;
            // Cut to whole records, so a partial tail is never returned, e.g. 1000 bytes of
            // 300-byte records give 900.
            filled_ = done - done % length_;
            pos_ = 0;
            if (filled_ == 0) return 0;
        }
        std::memcpy(record, block_.data() + pos_, length_);
        pos_ += length_;
        return 1;
    }

  private:
    platform::File& file_;
    std::size_t length_;
    std::vector<unsigned char> block_;
    std::uint64_t offset_ = 0;
    std::size_t filled_ = 0;
    std::size_t pos_ = 0;
};

// Writes records to a file from its start through a stream buffer.
class RecordWriter {
  public:
    explicit RecordWriter(platform::File& file) : file_(file) {
        buffer_.reserve(kSortStreamBuffer);
    }
    bool Put(const unsigned char* bytes, std::size_t length) {
        // Flushes before the buffer would pass the stream size; a single record longer than that
        // is still appended after the flush.
        if (buffer_.size() + length > kSortStreamBuffer && !Flush()) return false;
        buffer_.insert(buffer_.end(), bytes, bytes + length);
        return true;
    }
    bool Flush() {
        if (buffer_.empty()) return true;
        if (file_.WriteAt(offset_, buffer_.data(), buffer_.size()) != platform::FileStatus::Ok)
            return false;
        // The offset advances only after a successful write, and the buffer is kept on failure.
        offset_ += buffer_.size();
        buffer_.clear();
        return true;
    }

  private:
    platform::File& file_;
    std::vector<unsigned char> buffer_;
    std::uint64_t offset_ = 0;
};

// Hoare partition on the middle record; the lower part by recursion, the
// upper one in the loop.
class QuickSort {
  public:
    QuickSort(unsigned char* records, std::size_t length, const SortCompare& compare,
              unsigned char* pivot)
        : records_(records), length_(length), compare_(compare), pivot_(pivot) {}

    void Range(std::ptrdiff_t low, std::ptrdiff_t high) {
        while (low < high) {
            // The pivot is copied out, because swaps move the middle record during the scan.
            std::memcpy(pivot_, At((low + high) / 2), length_);
            std::ptrdiff_t i = low;
            std::ptrdiff_t j = high;
            // i stops at a record not below the pivot and j at one not above it, so records equal
            // to the pivot are swapped too and both scans stay inside the range.
            do {
                while (compare_(At(i), pivot_) < 0) ++i;
                while (compare_(pivot_, At(j)) < 0) --j;
                if (i <= j) {
                    if (i != j) Swap(At(i), At(j));
                    ++i;
                    --j;
                }
            } while (i <= j);
            // After the scans cross, low..j sort at or before the pivot and i..high at or after
            // it.
            if (low < j) Range(low, j);
            low = i;
        }
    }

  private:
    unsigned char* At(std::ptrdiff_t index) {
        return records_ + static_cast<std::size_t>(index) * length_;
    }
    void Swap(unsigned char* a, unsigned char* b) {
        for (std::size_t k = 0; k < length_; ++k) std::swap(a[k], b[k]);
    }

    unsigned char* records_;
    std::size_t length_;
    // Held by reference, so the comparator must outlive this object; QuickSortRecords uses the
    // object only within one expression.
    const SortCompare& compare_;
    unsigned char* pivot_;
};

// Up to `capacity` whole records of the input, at most `kSortReadBlock`
// bytes (at least one record) a read; stops at a short read.
std::size_t ReadSortRun(platform::File& input, std::uint64_t& offset, std::size_t recordLength,
                        unsigned char* buffer, std::size_t capacity, bool& failed) {
    // E.g. 300-byte records give 106 records (31800 bytes) per read.
    const std::size_t perRead = std::max<std::size_t>(1, kSortReadBlock / recordLength);
    std::size_t count = 0;
    while (count < capacity) {
        const std::size_t want = std::min(perRead, capacity - count);
        std::size_t done = 0;
        const platform::FileStatus status =
            input.ReadAt(offset, buffer + count * recordLength, want * recordLength, &done);
        if (status == platform::FileStatus::Failed) {
            failed = true;
            return 0;
        }
        offset += done;
        // Partial-record bytes are skipped by the offset but not counted.
        count += done / recordLength;
        // A short read ends the run; the next call starts at offset and then reads nothing.
        if (done < want * recordLength) break;
    }
    return count;
}

void Report(const SortSink& sink, const char* format, unsigned long value) {
    if (!sink) return;
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    sink(text);
}

// Copies `from` into a new file beside `to`, then renames it over `to`.
bool CopyBesideAndReplace(const std::string& from, const std::string& to) {
    platform::File source;
    if (source.Open(from, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok)
        return false;
    platform::File copy;
    std::string copyPath;
    // The copy is named after the target with ".sorted", then ".sorted1", ".sorted2" and so on.
    if (!CreateExclusive(copy, copyPath, [&](int attempt) {
            return to + ".sorted" + (attempt == 0 ? std::string() : std::to_string(attempt));
        }))
        return false;
    std::vector<unsigned char> block(kSortStreamBuffer);
    std::uint64_t offset = 0;
    bool ok = true;
    for (;;) {
        std::size_t done = 0;
        // A failed read or write stops the copy; a read of zero bytes ends it normally.
        if (source.ReadAt(offset, block.data(), block.size(), &done) ==
                platform::FileStatus::Failed ||
            (done > 0 && copy.WriteAt(offset, block.data(), done) != platform::FileStatus::Ok)) {
            ok = false;
            break;
        }
        if (done == 0) break;
        offset += done;
    }
    ok = ok && copy.Flush() == platform::FileStatus::Ok;
    // Close runs even after an earlier failure, and its result is checked as well.
    ok = copy.Close() == 0 && ok;
    source.Close();
    // On any failure the partial copy is removed and the target keeps its contents.
    if (ok && platform::ReplaceFileExclusive(copyPath, to) == platform::FileStatus::Ok) return true;
    platform::RemoveFile(copyPath);
    return false;
}

// Puts the merged result in the input's place in one rename.
bool PutInPlace(const std::string& merged, const std::string& input) {
    // A plain rename is tried first.
    const platform::FileStatus status = platform::ReplaceFileExclusive(merged, input);
    if (status == platform::FileStatus::Ok) return true;
    // Held by another open: the input stays as it is.
    if (status == platform::FileStatus::SharingViolation) return false;
    // Another file system: a copy beside the input first; the work file,
    // still under its name, goes once the copy is in place.
    if (!CopyBesideAndReplace(merged, input)) return false;
    // The merged file is removed only after its copy has replaced the input.
    platform::RemoveFile(merged);
    return true;
}

}  // namespace

void SetSortMergeHook(std::function<void(int runs)> hook) {
    MergeHook() = std::move(hook);
}

bool QuickSortRecords(unsigned char* records, std::size_t count, std::size_t recordLength,
                      const SortCompare& compare) {
    // Zero or one record is already in order, and no pivot buffer is taken.
    if (count < 2) return true;
    // With nothrow, a failed allocation shows a message and returns false instead of throwing.
    std::unique_ptr<unsigned char[]> pivot(new (std::nothrow) unsigned char[recordLength]);
    if (!pivot) {
        ShowSysErrMessage(kMsgSortNoMemory);
        return false;
    }
    QuickSort(records, recordLength, compare, pivot.get())
        .Range(0, static_cast<std::ptrdiff_t>(count) - 1);
    return true;
}

int ExternalSortFile(const std::string& path, std::size_t recordLength, const SortCompare& compare,
                     const SortSink& sink) {
    // A run must hold at least one record, so records longer than the run buffer are refused, as
    // is an empty comparator.
    if (recordLength < 1 || recordLength > kSortRunBuffer || !compare) return 1;
    platform::File input;
    platform::File work[2];
    std::string workPath[2];
    // Deny-write keeps the input from changing during the sort; both work files exist before any
    // reading.
    bool ok = input.Open(path, platform::Access::Read, platform::ShareMode::DenyWrite()) ==
                  platform::FileStatus::Ok &&
              CreateExclusive(
                  work[0], workPath[0],
                  [](int attempt) { return MakeTempPath(TryName(kSortWorkName1, attempt)); }) &&
              CreateExclusive(work[1], workPath[1], [](int attempt) {
                  return MakeTempPath(TryName(kSortWorkName2, attempt));
              });
    // Index 0 or 1 into work; work[0] starts empty, so the first merge copies only the first run.
    int merged = 0;  // the work file holding what is merged so far
    if (ok) {
        std::unique_ptr<unsigned char[]> run(new (std::nothrow) unsigned char[kSortRunBuffer]());
        std::unique_ptr<unsigned char[]> current(new (std::nothrow) unsigned char[recordLength]);
        if (!run || !current) {
            AlertPrintf(kSortNoMemoryText);
            ok = false;
        }
        // E.g. 0x30000 / 300 = 655 records per run.
        const std::size_t capacity = kSortRunBuffer / recordLength;
        std::uint64_t inputOffset = 0;
        int runs = 0;
        while (ok) {
            bool readFailed = false;
            const std::size_t count =
                ReadSortRun(input, inputOffset, recordLength, run.get(), capacity, readFailed);
            if (readFailed) ok = false;
            // A read failure has already cleared ok, so a zero count then ends the loop on both
            // paths.
            if (count == 0) break;
            Report(sink, "Sorting... %5ld", static_cast<unsigned long>(count));
            // A run that could not be sorted must not reach the result.
            if (!QuickSortRecords(run.get(), count, recordLength, compare)) {
                ok = false;
                break;
            }
            // The other work file is emptied and receives the merge of the records so far with
            // this run.
            const int target = 1 - merged;
            if (work[target].Truncate(0) != platform::FileStatus::Ok) {
                ok = false;
                break;
            }
            RecordReader sofar(work[merged], recordLength);
            RecordWriter out(work[target]);
            unsigned long written = 0;
            auto put = [&](const unsigned char* record) {
                if (!out.Put(record, recordLength)) return false;
                if (++written % kSortMergeReport == 0) Report(sink, "Merging... %8lu", written);
                return true;
            };
            std::size_t next = 0;
            int have = sofar.Next(current.get());
            while (ok && have == 1 && next < count) {
                const unsigned char* record = run.get() + next * recordLength;
                // Only a strictly smaller run record goes first; ties take the record merged
                // earlier, which keeps earlier runs first among equals.
                if (compare(record, current.get()) < 0) {
                    ok = put(record);
                    ++next;
                } else {
                    ok = put(current.get());
                    have = sofar.Next(current.get());
                }
            }
            while (ok && have == 1) {
                ok = put(current.get());
                have = sofar.Next(current.get());
            }
            // A read error on the merged-so-far file fails the sort instead of dropping the rest
            // of it.
            if (have < 0) ok = false;
            for (; ok && next < count; ++next) ok = put(run.get() + next * recordLength);
            ok = ok && out.Flush();
            if (!ok) break;
            // The roles swap only after a full flush, so merged always names a complete result.
            merged = target;
            // The hook receives the number of runs merged so far, 1 after the first merge.
            if (MergeHook()) MergeHook()(++runs);
        }
    }
    input.Close();
    // Close results count only while the sort has succeeded; the unconditional closes below make
    // sure both are shut.
    if (ok && work[1 - merged].IsOpen()) ok = work[1 - merged].Close() == 0;
    if (ok && work[merged].IsOpen()) ok = work[merged].Close() == 0;
    work[0].Close();
    work[1].Close();
    if (ok) {
        // An empty input leaves the first work file empty: the result.
        platform::RemoveFile(workPath[1 - merged]);
        workPath[1 - merged].clear();
        ok = PutInPlace(workPath[merged], path);
        // Once renamed, the name is free: another sort may have taken it
        // meanwhile, and its file is not ours to remove.
        if (ok) workPath[merged].clear();
    }
    // On failure, any work file still under its name is removed; the input is left untouched.
    for (const std::string& name : workPath)
        if (!name.empty() && platform::FileExists(name)) platform::RemoveFile(name);
    // The empty text signals the end to the sink, after success or failure.
    if (sink) sink("");
    return ok ? 0 : 1;
}

}  // namespace tekra
