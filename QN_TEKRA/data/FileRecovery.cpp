/*
 * Checks and mends a data file whose update flag was left set by a stopped workstation.
 * `RecoverUncleanFile` resets the report and runs one `Check`. `Check::Run` holds the data file
 * against writers and reads its header. It opens the index read-only, collects the entries every
 * active record should have, and compares them with a walk of each index. When the two disagree,
 * it builds a new index beside the old one and swaps it in. It then clears the index flags and,
 * last, the data file's flag. A file that cannot be mended is copied beside as ".unmended" and
 * reported in the vital log and a box. `FileBeingChecked` lets another workstation see that a
 * check holds the file.
 */
#include "QN_TEKRA/data/FileRecovery.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/KeyImage.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/errors.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/window/messagebox.h"

namespace tekra {

const char* const kFileBeingCheckedText =
    "The card file is being checked after a workstation stopped";
const char* const kCheckWaitsForWritersText =
    "The check begins as soon as the other workstations have closed the file";

namespace {

// Why `path` cannot be held for a check: another check holds it against
// writers (no open for changes gets in), or workstations have it open.
RecoveryResult HeldBy(const std::string& path) {
    // The answer rests only on this probe. A read-write probe refused with a sharing violation
    // counts as Busy, and any other outcome counts as WritersOpen.
    return platform::ProbeOpen(path, platform::Access::ReadWrite, platform::ShareMode::None()) ==
                   platform::FileStatus::SharingViolation
               ? RecoveryResult::Busy
               : RecoveryResult::WritersOpen;
}

// The header fields the check reads or sets, little-endian; each member of
// an index file has its own header, 128 bytes on from the one before:
//
// | offset | size | field                                        |
// |--------|------|----------------------------------------------|
// | 8      | 4    | logical end - 1                              |
// | 24     | 4    | active records (data) or key entries (index) |
// | 44     | 2    | record length (data)                         |
// | 56     | 1    | update flag: 0 clean, 255 changed, 'R' seen  |
// |        |      | unclean by an open that accepted it          |
// | 68     | 2    | member count (index host)                    |
constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kLogicalEndAt = 8;
constexpr std::size_t kCountAt = 24;
constexpr std::size_t kRecordLengthAt = 44;
constexpr std::size_t kUpdateFlagAt = 56;
constexpr std::size_t kMemberCountAt = 68;
// Together with `kFlagSeenUnclean`, these are the only flag values `Unclean` accepts. Any other
// nonzero value makes `Run` answer Clean.
constexpr unsigned char kFlagChanged = 255;
constexpr unsigned char kFlagSeenUnclean = 'R';
// A record whose first two bytes are this mark spans several slots. Its total byte length is
// stored little-endian at bytes 2 to 5, and `Walk` skips it.
constexpr unsigned char kResourceMark = 0xFE;
// Byte size of each read when copying a file or walking records.
constexpr std::size_t kBlock = 32000;

// Bytes are taken from the highest address down, so {0x34, 0x12} with size 2 gives 0x1234.
std::uint32_t GetLe(const unsigned char* bytes, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// Reads the 4-byte big-endian position that `Entry` appends to each key.
std::uint32_t GetBe(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

bool Unclean(unsigned char flag) {
    return flag == kFlagChanged || flag == kFlagSeenUnclean;
}

// With `fullPath` the name is used as given. Otherwise `MakeDataPath` builds the path.
std::string PathOf(const char* name, bool fullPath) {
    return fullPath ? std::string(name) : MakeDataPath(name);
}

// A name beside `path` that no file has: "<path>.unmended", then with a number.
std::string FreeNameBeside(const std::string& path, const char* suffix) {
    // If "a.dat.unmended" exists, the next candidates are "a.dat.unmended1", "a.dat.unmended2" and
    // so on. The loop stops at the number 999.
    std::string name = path + suffix;
    for (int n = 1; platform::FileExists(name) && n < 1000; ++n)
        name = path + suffix + std::to_string(n);
    return name;
}

// Copies from offset 0 in 32000-byte blocks until a read returns no bytes. It returns false when
// creating, reading, writing or closing fails.
bool CopyWhole(platform::File& from, const std::string& to) {
    platform::StreamFile out;
    if (out.Create(to) != platform::FileStatus::Ok) return false;
    std::vector<unsigned char> block(kBlock);
    std::uint64_t at = 0;
    for (;;) {
        std::size_t done = 0;
        if (from.ReadAt(at, block.data(), block.size(), &done) == platform::FileStatus::Failed)
            return false;
        if (done == 0) break;
        if (out.Write(block.data(), done) != platform::FileStatus::Ok) return false;
        at += done;
    }
    return out.Close() == platform::FileStatus::Ok;
}

// One pass over one data file and its index file. It owns the data handle `data_`. `indexOpen_`
// records whether the host key file number is open, so every path out closes it.
class Check {
  public:
    Check(DBFile& file, bool fullPath, RecoveryReport& report)
        : file_(file),
          descriptor_(file.Descriptor()),
          report_(report),
          dataPath_(PathOf(descriptor_.dataFileName, fullPath)) {
        const int count = descriptor_.indexCount;
        // Indexes count only when the file has index definitions and an index file name. The count
        // is clamped to the range 0 to `kMaxIndexes`.
        indexCount_ = file.Indexes() && descriptor_.indexFileName
                          ? std::clamp(count, 0, static_cast<int>(kMaxIndexes))
                          : 0;
        if (indexCount_ > 0) indexPath_ = PathOf(descriptor_.indexFileName, fullPath);
    }
    ~Check() {
        // Closes the index on any early return from `Run` that left it open.
        if (indexOpen_) CloseFile(Host().keyFileNumber);
    }

    RecoveryResult Run();

  private:
    // Index 0 is the host. Its key file number opens and closes the whole index file, and a new
    // index addresses its members as host + i.
    const IndexDefinition& Host() const { return file_.Indexes()[0]; }
    RecoveryResult Hold();
    // Calls `each` with every active record and its position; false when the
    // data file cannot be read.
    template <typename Each>
    bool Walk(Each each);
    bool CollectKeys();
    bool Compare();
    bool BuildNewIndex(std::string* why);
    bool ClearIndexFlags();
    RecoveryResult CannotMend(const std::string& why);

    DBFile& file_;
    FileDescriptor& descriptor_;
    RecoveryReport& report_;
    std::string dataPath_;
    std::string indexPath_;
    int indexCount_ = 0;
    platform::File data_;
    // The data file's first 128 bytes as `Hold` read them. The later header writes go to the same
    // offsets in the file.
    unsigned char header_[kHeaderSize] = {};
    std::size_t recordLength_ = 0;
    bool indexOpen_ = false;
    // Set from the engine's update flag of the index, so an index that is unclean while the data
    // file is clean is still checked.
    bool indexUnclean_ = false;
    // Counts every record `Walk` hands to `CollectKeys`. It is compared with the header's active
    // count at offset 24.
    std::uint32_t active_ = 0;
    // Per index, its entries as the records give them (`Entry`), sorted.
    std::vector<std::vector<std::string>> keys_;
};

// Recovered here only means "held, go on". Clean on a failed open or a short header read leaves
// the error to the caller's own open.
RecoveryResult Check::Hold() {
    // Writers are refused, readers may look at the header meanwhile: a
    // workstation whose open is refused finds the flag still set and waits
    // for this check.
    const platform::FileStatus held =
        data_.Open(dataPath_, platform::Access::ReadWrite, platform::ShareMode::DenyWrite());
    if (held == platform::FileStatus::SharingViolation) return HeldBy(dataPath_);
    if (held != platform::FileStatus::Ok) return RecoveryResult::Clean;  // the open reports it
    std::size_t done = 0;
    if (data_.ReadAt(0, header_, kHeaderSize, &done) != platform::FileStatus::Ok ||
        done != kHeaderSize)
        return RecoveryResult::Clean;
    recordLength_ = GetLe(header_ + kRecordLengthAt, 2);
    // Without indexes, holding the data file is enough.
    if (indexCount_ == 0) return RecoveryResult::Recovered;
    // Any other open of the index (a reader) is waited for like a writer.
    if (platform::ProbeOpen(indexPath_, platform::Access::ReadWrite,
                            platform::ShareMode::Exclusive()) ==
        platform::FileStatus::SharingViolation)
        return HeldBy(indexPath_);
    // Read-only: an index that agrees is left exactly as it was (no mode
    // word or header rewritten by the open or the close).
    const int opened =
        OpenFile(Host().keyFileNumber, indexPath_, isam::kModeReadOnly | isam::kModeAcceptUnclean);
    // `kCannotOpen` while the file exists means another open holds it. When the index file does
    // not exist, `indexOpen_` stays false, and `Compare` then treats every index as disagreeing,
    // so a new index gets built.
    if (opened == isam::kCannotOpen && platform::FileExists(indexPath_)) return HeldBy(indexPath_);
    if (opened == 0) {
        indexOpen_ = true;
        // A nonzero engine flag marks the index as unclean even when the data flag is clear.
        indexUnclean_ = isam::QueryFileInfo(Host().keyFileNumber, isam::kInfoUpdateFlag) != 0;
    }
    return RecoveryResult::Recovered;
}

template <typename Each>
bool Check::Walk(Each each) {
    // A record length of 0 yields no records and counts as a successful read.
    if (recordLength_ == 0) return true;
    // The header stores the logical end minus one. A stored 1023 gives an end of 1024.
    const std::uint64_t end = std::uint64_t{GetLe(header_ + kLogicalEndAt, 4)} + 1;
    // At least one record fits per block even when a record is longer than 32000 bytes.
    const std::size_t perBlock = std::max<std::size_t>(1, kBlock / recordLength_);
    std::vector<unsigned char> block(perBlock * recordLength_);
    std::uint64_t position = isam::FirstRecordOffset(static_cast<std::uint32_t>(recordLength_));
    // Only whole records that end at or before the logical end are visited.
    while (position + recordLength_ <= end) {
        std::size_t done = 0;
        // Asks for whole records only, capped at the block. With 100-byte records and 250 bytes
        // left, it asks for 200.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
            block.size(), (end - position) / recordLength_ * recordLength_));
        if (data_.ReadAt(position, block.data(), want, &done) == platform::FileStatus::Failed)
            return false;
        const std::size_t slots = done / recordLength_;
        // A read that returns less than one whole record ends the walk as read.
        if (slots == 0) break;
        std::size_t slot = 0;
        while (slot < slots) {
            const unsigned char* record = block.data() + slot * recordLength_;
            if (record[0] == isam::kDeletedRecordMark) {
                ++slot;
                position += recordLength_;
            } else if (record[0] == kResourceMark && record[1] == kResourceMark) {
                // A length shorter than one record cannot span its own slot, so the walk fails. A
                // length of 350 with 100-byte records skips 3 slots and 300 bytes. This may carry
                // `slot` past the block, which ends the inner loop at the right position.
                const std::uint32_t length = GetLe(record + 2, 4);
                if (length < recordLength_) return false;
                const std::size_t covered = length / recordLength_;
                slot += covered;
                position += covered * recordLength_;
            } else {
                // The callback returning false stops the walk as failed.
                if (!each(record, static_cast<std::uint32_t>(position))) return false;
                ++slot;
                position += recordLength_;
            }
        }
    }
    return true;
}

// Every index entry as one string: the key image, then the record position
// (4 bytes, big-endian), so that byte order is the index's order.
std::string Entry(const unsigned char* key, int keyLength, std::uint32_t position) {
    // Key "AB" at position 0x00010203 becomes the bytes 'A', 'B', 0x00, 0x01, 0x02, 0x03. Sorting
    // the strings therefore orders entries by key first and position second.
    std::string entry(reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength));
    for (int shift = 24; shift >= 0; shift -= 8)
        entry.push_back(static_cast<char>(position >> shift));
    return entry;
}

// The entries of every index as the records give them, sorted; false when
// the data file cannot be read.
bool Check::CollectKeys() {
    // One list of entries per index, refilled on each call.
    keys_.assign(static_cast<std::size_t>(indexCount_), {});
    unsigned char key[kMaxKeyLength + 4];
    const bool read = Walk([&](const unsigned char* record, std::uint32_t position) {
        ++active_;
        for (int i = 0; i < indexCount_; ++i) {
            const IndexDefinition& index = file_.Indexes()[i];
            // When `BuildIndexKey` returns 0, the record gets no entry in that index.
            if (BuildIndexKey(index, record, position, key, true) == 0) continue;
            keys_[static_cast<std::size_t>(i)].push_back(Entry(key, index.keyLength, position));
        }
        return true;
    });
    // The lists are sorted even after a failed walk, but the false result makes `Run` stop with
    // `CannotMend`.
    for (auto& entries : keys_) std::sort(entries.begin(), entries.end());
    return read;
}

// True when every index holds exactly the keys of the active records: each
// index walked from its first key to its last beside the sorted keys.
bool Check::Compare() {
    // Starts false when indexes exist but none could be opened. In that case every expected entry
    // is counted as mended and a rebuild follows.
    bool agree = indexOpen_ || indexCount_ == 0;
    unsigned char key[kMaxKeyLength + 4];
    unsigned char previous[kMaxKeyLength + 4];
    for (int i = 0; i < indexCount_; ++i) {
        const auto n = static_cast<std::size_t>(i);
        const std::vector<std::string>& expected = keys_[n];
        if (!indexOpen_) {
            report_.keysMended += static_cast<std::uint32_t>(expected.size());
            continue;
        }
        const IndexDefinition& index = file_.Indexes()[i];
        // The engine's own entry count is also compared, so an index whose walk matches but whose
        // count does not is rebuilt too.
        const std::uint32_t entries = isam::CountIndexEntries(index.keyFileNumber);
        // A damaged index could lead a walk round in circles: it stops
        // past the most entries either side can hold.
        const std::size_t most = std::max<std::size_t>(expected.size(), entries) + 1;
        std::vector<std::string> found;
        // A position of 0 means there is no further key.
        std::uint32_t position = isam::FindFirstKey(index.keyFileNumber, key);
        while (position != 0 && found.size() < most) {
            found.push_back(Entry(key, index.keyLength, position));
            // `FindKeyAfter` writes the next key into `key`, so the current key is kept apart as
            // the starting point.
            std::memcpy(previous, key, index.keyLength);
            position = isam::FindKeyAfter(index.keyFileNumber, previous, key);
        }
        if (found == expected && entries == expected.size()) continue;
        agree = false;
        std::vector<std::string> missing;
        std::set_symmetric_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                                      std::back_inserter(missing));
        // Entries found in only one of the two lists count as mended: found {a,b} and expected
        // {b,c} give 2. At least 1 is counted when only the engine's count differed.
        report_.keysMended += static_cast<std::uint32_t>(std::max<std::size_t>(missing.size(), 1));
    }
    return agree;
}

// Sorted entries put equal keys next to each other. Comparing only the first `keyLength` bytes
// ignores the position suffix, so two records with one key are caught in any index whose
// `duplicates` is not 1.
bool Check::BuildNewIndex(std::string* why) {
    const IndexDefinition* indexes = file_.Indexes();
    for (int i = 0; i < indexCount_; ++i) {
        if (indexes[i].duplicates == 1) continue;
        const auto& entries = keys_[static_cast<std::size_t>(i)];
        const auto keyLength = static_cast<std::size_t>(indexes[i].keyLength);
        for (std::size_t e = 1; e < entries.size(); ++e) {
            if (entries[e].compare(0, keyLength, entries[e - 1], 0, keyLength) == 0) {
                *why = FormatText("two records hold one key of the index %s",
                                  indexes[i].name ? indexes[i].name : "");
                return false;
            }
        }
    }
    const std::string fresh = indexPath_ + ".new";
    // A new index a check killed halfway left behind is this check's own work.
    if (platform::FileExists(fresh)) platform::RemoveFile(fresh);
    *why = "its index cannot be built from its records";
    // A negative result means no free file numbers. The members of the new index are addressed as
    // host + i.
    const int host = isam::FindFreeFileNumbers(indexCount_);
    if (host < 0) return false;
    int rc =
        CreateIndexFile(host, fresh, indexes[0].keyLength, indexes[0].duplicates, indexCount_ - 1);
    for (int m = 1; rc == 0 && m < indexCount_; ++m)
        rc = CreateIndexMember(host, indexes[m].keyLength, indexes[m].duplicates, m);
    if (rc != 0) {
        platform::RemoveFile(fresh);
        return false;
    }
    // The sorted keys loaded as the rebuild loads them.
    for (int i = 0; rc == 0 && i < indexCount_; ++i) {
        // The first key is loaded with `kLoadStart` and the rest with `kLoadAppend`. An index with
        // no entries, or whose first append failed, never reaches `kLoadFinish`.
        int phase = isam::kLoadStart;
        for (const std::string& entry : keys_[static_cast<std::size_t>(i)]) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(entry.data());
            // The key bytes begin the entry, and the record position is its last 4 bytes.
            const std::uint32_t position = GetBe(bytes + entry.size() - 4);
            rc = isam::AppendSortedKey(host + i, bytes, position, phase);
            if (rc != 0) break;
            phase = isam::kLoadAppend;
        }
        if (phase == isam::kLoadAppend) {
            // A started load is always finished, even after a failed append. The finish's own
            // error counts only when nothing failed before it.
            const int finished = isam::AppendSortedKey(host + i, nullptr, 0, isam::kLoadFinish);
            if (rc == 0) rc = finished;
        }
    }
    const bool closed = CloseFile(host) == 0;
    if (rc != 0 || !closed) {
        platform::RemoveFile(fresh);
        return false;
    }
    // The old index is replaced in one step. A ".new" file left by a failure here is removed by
    // the next check.
    if (platform::ReplaceFileExclusive(fresh, indexPath_) != platform::FileStatus::Ok) return false;
    report_.indexRebuilt = true;
    return true;
}

// Runs after `Run` has closed the index, so the exclusive open does not collide with this
// process's own open.
bool Check::ClearIndexFlags() {
    platform::File index;
    if (index.Open(indexPath_, platform::Access::ReadWrite, platform::ShareMode::Exclusive()) !=
        platform::FileStatus::Ok)
        return false;
    unsigned char host[kHeaderSize];
    std::size_t done = 0;
    if (index.ReadAt(0, host, kHeaderSize, &done) != platform::FileStatus::Ok ||
        done != kHeaderSize)
        return false;
    // There are member count + 1 headers, 128 bytes apart. With 2 members, the flags sit at
    // offsets 56, 184 and 312.
    const std::uint32_t members = GetLe(host + kMemberCountAt, 2);
    const unsigned char clean = 0;
    for (std::uint32_t m = 0; m <= members; ++m) {
        const std::uint64_t at = std::uint64_t{m} * kHeaderSize + kUpdateFlagAt;
        unsigned char flag = 0;
        if (index.ReadAt(at, &flag, 1, &done) != platform::FileStatus::Ok) return false;
        // Only flags that are set are rewritten.
        if (flag != 0 && index.WriteAt(at, &clean, 1) != platform::FileStatus::Ok) return false;
    }
    return index.Flush() == platform::FileStatus::Ok;
}

RecoveryResult Check::CannotMend(const std::string& why) {
    // The index is closed before it is reopened below to be copied.
    if (indexOpen_) {
        CloseFile(Host().keyFileNumber);
        indexOpen_ = false;
    }
    std::string kept = FreeNameBeside(dataPath_, ".unmended");
    // The data copy reads through the handle `Hold` still keeps.
    const bool copied = CopyWhole(data_, kept);
    std::string keptIndex;
    if (indexCount_ > 0) {
        platform::File index;
        keptIndex = FreeNameBeside(indexPath_, ".unmended");
        if (index.Open(indexPath_, platform::Access::Read, platform::ShareMode::DenyWrite()) !=
                platform::FileStatus::Ok ||
            !CopyWhole(index, keptIndex))
            keptIndex.clear();
    }
    // An empty name makes the log and the box say that no copy could be kept. Both flags stay set,
    // so the file stays refused.
    if (!copied) kept.clear();
    WriteVitalLog(FormatText("The file %s could not be mended after a workstation stopped (%s); ",
                             dataPath_.c_str(), why.c_str()) +
                  (kept.empty() ? std::string("no copy could be kept\n")
                                : FormatText("a copy is kept as %s\n", kept.c_str())));
    std::string text = FormatText(
        "The file %s was left open by a workstation that stopped and could not be mended (%s).\n\n",
        dataPath_.c_str(), why.c_str());
    text += kept.empty() ? std::string("No copy of it could be kept beside it.")
                         : FormatText("A copy of it is kept as %s.", kept.c_str());
    text += " Nothing was deleted. Please call support.";
    platform::MessageBox(text, CaptionText(), platform::MB_OK | platform::MB_ICONSTOP);
    return RecoveryResult::Failed;
}

RecoveryResult Check::Run() {
    // A steady clock measures the time reported in the log.
    const std::int64_t start = platform::ActiveClock().SteadyMs();
    const RecoveryResult held = Hold();
    // Busy, WritersOpen and Clean from `Hold` are passed straight to the caller.
    if (held != RecoveryResult::Recovered) return held;
    const bool dataUnclean = Unclean(header_[kUpdateFlagAt]);
    if (header_[kUpdateFlagAt] != 0 && !dataUnclean) return RecoveryResult::Clean;  // not a crash's
    // Clean only when both flags are clear and the index opened, or there is none. An index that
    // could not be opened goes on to be rebuilt.
    if (!dataUnclean && !indexUnclean_ && (indexOpen_ || indexCount_ == 0))
        return RecoveryResult::Clean;
    if (!CollectKeys()) return CannotMend("its records cannot be read");
    // The read-only open is closed before the rebuild, because the index file is replaced.
    if (!Compare()) {
        if (indexOpen_) {
            CloseFile(Host().keyFileNumber);
            indexOpen_ = false;
        }
        std::string why;
        if (!BuildNewIndex(&why)) return CannotMend(why);
    }
    if (indexOpen_) {
        CloseFile(Host().keyFileNumber);
        indexOpen_ = false;
    }
    // The index is closed in every case before its flags are cleared through an exclusive open.
    if (indexCount_ > 0 && !ClearIndexFlags()) return CannotMend("its index cannot be written");
    // The data file last: while its flag is set, the next open checks again.
    if (GetLe(header_ + kCountAt, 4) != active_) {
        unsigned char count[4];
        // Little-endian: 0x01020304 is written as 04 03 02 01.
        for (int i = 0; i < 4; ++i) count[i] = static_cast<unsigned char>(active_ >> (8 * i));
        if (data_.WriteAt(kCountAt, count, sizeof count) != platform::FileStatus::Ok)
            return CannotMend("its header cannot be written");
        report_.countMended = true;
    }
    const unsigned char clean = 0;
    // When only the index was unclean, the data header's flag is already 0 and is left untouched.
    // A cleared flag is flushed before the check counts as done.
    if (header_[kUpdateFlagAt] != 0 &&
        (data_.WriteAt(kUpdateFlagAt, &clean, 1) != platform::FileStatus::Ok ||
         data_.Flush() != platform::FileStatus::Ok))
        return CannotMend("its header cannot be written");
    report_.records = active_;
    report_.milliseconds = platform::ActiveClock().SteadyMs() - start;
    WriteVitalLog(FormatText(
        "Recovered %s after a workstation stopped, the file damaged otherwise (a disk error, "
        "another program writing it, or an earlier build's change): %u records, %u keys "
        "mended%s, %lld ms\n",
        dataPath_.c_str(), report_.records, report_.keysMended,
        report_.indexRebuilt ? " (index rebuilt)" : "",
        static_cast<long long>(report_.milliseconds)));
    return RecoveryResult::Recovered;
}

}  // namespace

// Opens as a reader only. It returns false when the file cannot be opened or its flag cannot be
// read, and true when the flag is 255 or 'R'.
bool FileBeingChecked(const std::string& path) {
    platform::File peek;
    if (peek.Open(path, platform::Access::Read, platform::ShareMode::None()) !=
        platform::FileStatus::Ok)
        return false;
    unsigned char flag = 0;
    std::size_t done = 0;
    return peek.ReadAt(kUpdateFlagAt, &flag, 1, &done) == platform::FileStatus::Ok && done == 1 &&
           Unclean(flag);
}

RecoveryResult RecoverUncleanFile(DBFile& file, bool fullPath, RecoveryReport* report) {
    RecoveryReport local;
    RecoveryReport& out = report ? *report : local;
    // The caller's report is reset even when the file turns out clean.
    out = RecoveryReport{};
    // A descriptor without a data file name is answered as Clean without any file being touched.
    if (!file.Descriptor().dataFileName) return RecoveryResult::Clean;
    Check check(file, fullPath, out);
    return check.Run();
}

}  // namespace tekra
