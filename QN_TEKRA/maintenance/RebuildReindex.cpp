/*
 * Rebuilds one fixed-length data file and its index from the records themselves.
 * RebuildReindexFile resets the document's status fields and runs a Rebuild. Its Run calls Hold,
 * Scan, SortAll, FindRefused, BuildIndex and Commit in that order and stops at the first nonzero
 * code. Each step reads what earlier steps left in the Rebuild's members: the work files, the
 * deleted and refused positions, the active count and the end position. Progress goes to the
 * document's strings and the vital log, and SetRebuildStepHook lets a caller observe named steps.
 * CUtilitesForCC::Run drives this for the merchant file and the country's transaction file, then
 * rewrites card data of the latter.
 */
#include "QN_TEKRA/maintenance/RebuildReindex.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <set>

#include "QN_TEKRA/cards/ProgressWnd.h"
#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/KeyImage.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/Utility.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/maintenance/ExternalSort.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/os/file.h"
#include "platform/window/messagebox.h"
#include "platform/window/window.h"

namespace tekra {
namespace {

// The fixed-length data file's header fields the rebuild sets (the rest
// come from a header the engine makes fresh), little-endian:
//
// | offset | field                       |
// |--------|-----------------------------|
// | 0      | physical end - 1            |
// | 4      | deleted-record chain head   |
// | 8      | logical end - 1             |
// | 20     | record serial (kept as was) |
// | 24     | active-record count         |
constexpr std::size_t kPhysicalEndAt = 0;
constexpr std::size_t kChainHeadAt = 4;
constexpr std::size_t kLogicalEndAt = 8;
constexpr std::size_t kSerialAt = 20;
constexpr std::size_t kCountAt = 24;
// Two of these in the first two bytes of a slot start a resource record, whose little-endian
// length follows at offset 2.
constexpr unsigned char kResourceMark = 0xFE;
// NewFileName gives up after this many taken names, e.g. "temp0.dat" through "temp0_99.dat".
constexpr int kMaxNameTries = 100;
// BuildIndex refreshes the shown KeysWritten count once per this many loaded keys, then once more
// at the end of each index.
constexpr int kKeysWrittenRefresh = 100;

// A function-local static, so the hook exists before any rebuild runs and is shared by every
// Rebuild in the process; empty until SetRebuildStepHook sets it.
std::function<void(const std::string&)>& StepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
void Step(const char* step) {
    if (StepHook()) StepHook()(step);
}

// Reads 4 bytes as little-endian, the byte order of the data file header and of the resource
// record length.
std::uint32_t ReadLe(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}
void PutLe(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}
// Positions are appended to unique work records big-endian so that memcmp orders equal keys by
// position: 0x00000100 sorts before 0x00000200, so the record earlier in the file comes first.
void PutBe(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}
std::uint32_t ReadBe(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::string Commas(std::uint32_t value) {
    return FormatUlongWithCommas(value).GetString();
}

// The first name of `name(attempt)` under which a new file can be made
// (exclusively); the file is made and closed (empty) unless `keep` is
// given, which gets it open.
template <class Name>
std::string NewFileName(Name&& name, platform::File* keep = nullptr) {
    // Only a name that already exists moves on to the next attempt; any other open failure ends
    // the search at once with an empty string.
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const std::string path = name(attempt);
        platform::File file;
        const platform::FileStatus status =
            file.Open(path, platform::Access::ReadWrite, platform::ShareMode::Exclusive(),
                      platform::Disposition::CreateNew, 0660);
        if (status == platform::FileStatus::Ok) {
            if (keep != nullptr) *keep = std::move(file);
            return path;
        }
        if (status != platform::FileStatus::Exists) break;
    }
    return std::string();
}
// Attempt 0 gives the plain name, later ones insert a number: ("temp0", 0, ".dat") gives
// "temp0.dat", ("temp0", 2, ".dat") gives "temp0_2.dat".
std::string Numbered(const std::string& base, int attempt, const std::string& suffix) {
    return attempt == 0 ? base + suffix : base + "_" + std::to_string(attempt) + suffix;
}

// The per-index state of one rebuild. Scan fills keysAdded and writes the work file at path;
// BuildIndex counts keysLoaded while it reads that file back. sortLength is keyLength plus 4 for
// an index without duplicates (the big-endian position), else keyLength alone.
struct WorkEntry {
    const IndexDefinition* index = nullptr;
    bool duplicates = false;
    std::uint32_t keysLoaded = 0;
    std::uint32_t keysAdded = 0;
    std::size_t keyLength = 0;
    std::size_t sortLength = 0;
    std::string path;
    platform::StreamFile stream;
};

// One rebuild: the state of its steps.
class Rebuild {
  public:
    // indexCount_ is capped at kRebuildMostIndexes because the document's per-index arrays have
    // exactly that many slots; indexes beyond it are neither scanned nor rebuilt.
    Rebuild(CHXUtilsRebuildReindexDoc& doc, DBFile& file)
        : doc_(doc),
          file_(file),
          descriptor_(file.Descriptor()),
          recordLength_(static_cast<std::size_t>(descriptor_.recordLength)),
          indexCount_(std::min(descriptor_.indexCount, kRebuildMostIndexes)) {}
    // Removes every work file and, unless Commit has already moved it into place and cleared the
    // name, the new index file, so a failed or partial rebuild leaves no temporary files behind.
    ~Rebuild() {
        for (WorkEntry& entry : work_) {
            entry.stream.Close();
            if (!entry.path.empty()) platform::RemoveFile(entry.path);
        }
        if (!newIndexPath_.empty()) platform::RemoveFile(newIndexPath_);
    }

    int Run();

  private:
    // Shows and logs the code with the data path and returns it unchanged. Run passes a positive
    // code like this back to the caller.
    int Fail(int code) {
        const std::string message =
            FormatText(" - Error Code %d  File %s\n", code, dataPath_.c_str());
        doc_.MessageText = message;
        ShowLibraryMessage(message, platform::MB_OK);
        WriteVitalLog("UNSUCCESSFUL REINDEX");
        WriteVitalLog(message);
        return code;
    }
    // Returns the given code. Most callers pass -1, which Run turns into 0 once the message has
    // been shown and logged.
    int Say(const char* text, int code) {
        doc_.MessageText = text;
        ShowLibraryMessage(text, platform::MB_OK);
        WriteVitalLog(text);
        return code;
    }
    int Hold();
    int Scan();
    int SortAll();
    void FindRefused();
    int BuildIndex();
    int Commit();
    int WriteRejects();
    int WriteChainAndHeader();

    CHXUtilsRebuildReindexDoc& doc_;
    DBFile& file_;
    FileDescriptor& descriptor_;
    std::size_t recordLength_;
    int indexCount_;
    std::string dataPath_;
    std::string indexPath_;
    std::string newIndexName_;
    std::string newIndexPath_;
    platform::File data_;
    platform::File index_;
    // A deque, because Scan keeps a reference from emplace_back while later entries are added, and
    // deque growth at the end leaves existing elements in place.
    std::deque<WorkEntry> work_;
    // Slot positions of deleted records, ascending in scan order; WriteChainAndHeader links them
    // last to first.
    std::vector<std::uint32_t> deleted_;
    // Positions of records refused by a unique index. It is ordered, so the rejects file and the
    // freed slots follow file order.
    std::set<std::uint32_t> refused_;
    // Active records seen by Scan, counting neither deleted slots nor resource records.
    std::uint32_t active_ = 0;
    // The position after the last whole slot Scan read. The header stores end_ - 1 as both
    // physical and logical end.
    std::uint32_t end_ = 0;
};

// Opens both files exclusively, so an open held anywhere else shows up as a sharing violation and
// stops the rebuild before anything is written.
int Rebuild::Hold() {
    dataPath_ = MakeDataPath(descriptor_.dataFileName);
    indexPath_ = MakeDataPath(descriptor_.indexFileName ? descriptor_.indexFileName : "");
    // Held by no other open, in this process or another.
    const platform::FileStatus data =
        data_.Open(dataPath_, platform::Access::ReadWrite, platform::ShareMode::Exclusive());
    if (data == platform::FileStatus::SharingViolation) return Fail(isam::kNoOpenFile);
    if (data != platform::FileStatus::Ok) {
        return Say(FormatText("File %s does not exist\n", descriptor_.dataFileName).c_str(), -1);
    }
    if (indexCount_ > 0) {
        const platform::FileStatus index =
            index_.Open(indexPath_, platform::Access::ReadWrite, platform::ShareMode::Exclusive());
        if (index == platform::FileStatus::SharingViolation) return Fail(isam::kNoOpenFile);
    }
    return 0;
}

int Rebuild::Scan() {
    for (int n = 0; n < indexCount_; ++n) {
        WorkEntry& entry = work_.emplace_back();
        entry.index = &file_.Indexes()[n];
        entry.duplicates = entry.index->duplicates == 1;
        entry.keyLength = entry.index->keyLength;
        // Unique indexes get the position appended so memcmp sorts by key and then by file
        // position. An index with duplicates already ends its key image with the position, and
        // BuildIndex reads it from the last 4 bytes in both cases.
        entry.sortLength = entry.keyLength + (entry.duplicates ? 0 : 4);
        doc_.IndexName[static_cast<std::size_t>(n)] = entry.index->name ? entry.index->name : "";
        entry.path = NewFileName([&](int attempt) {
            return MakeDataPath(Numbered("temp" + std::to_string(n), attempt, ".dat"));
        });
        // The work file name is reserved by an exclusive create in NewFileName, then reopened here
        // as a stream and truncated.
        if (entry.path.empty() ||
            entry.stream.Create(entry.path, platform::Disposition::CreateAlways) !=
                platform::FileStatus::Ok)
            return Say("Error opening sorting work file", -1);
        doc_.IndexStatus[static_cast<std::size_t>(n)] = "Writing key file";
    }
    const std::int64_t size = data_.Size();
    // Reads whole records per block: with 128-byte records, 32000 / 128 gives 250 records, or
    // 32000 bytes. Records longer than the block are still read one at a time.
    const std::size_t perBlock = std::max<std::size_t>(1, kRebuildBlock / recordLength_);
    std::vector<unsigned char> block(perBlock * recordLength_);
    unsigned char key[kMaxKeyLength + 4];
    std::uint32_t position = isam::FirstRecordOffset(static_cast<std::uint32_t>(recordLength_));
    for (;;) {
        std::size_t done = 0;
        // Each pass reads from position, not from the end of the last block, so a resource record
        // that reaches past its block is skipped correctly by the next read.
        if (data_.ReadAt(position, block.data(), block.size(), &done) ==
            platform::FileStatus::Failed)
            return Fail(isam::kScanBeyondSlots);
        // Trailing bytes short of a whole record are not counted. The next read then returns fewer
        // bytes than one record, slots is 0 and the scan ends with end_ before that partial slot.
        const std::size_t slots = done / recordLength_;
        if (slots == 0) break;
        std::size_t slot = 0;
        while (slot < slots) {
            const unsigned char* record = block.data() + slot * recordLength_;
            // Deleted slots only go into deleted_; they give no keys and are not counted in
            // active_.
            if (record[0] == isam::kDeletedRecordMark) {
                deleted_.push_back(position);
                position += static_cast<std::uint32_t>(recordLength_);
                ++slot;
            } else if (record[0] == kResourceMark && record[1] == kResourceMark) {
                // A length that cannot be would never end the scan or skip
                // every record behind it.
                const std::uint32_t length = ReadLe(record + 2);
                if (length < recordLength_ || static_cast<std::int64_t>(position) + length > size)
                    return Fail(isam::kScanBeyondSlots);
                // The slots the resource record covers are skipped whole: with 100-byte records a
                // length of 250 covers 2 slots, so position advances by 200.
                const std::size_t covered = length / recordLength_;
                position += static_cast<std::uint32_t>(covered * recordLength_);
                slot += covered;
            } else {
                ++active_;
                for (WorkEntry& entry : work_) {
                    // A zero return means this record gets no key in this index: nothing is
                    // written and keysAdded is not counted.
                    if (BuildIndexKey(*entry.index, record, position, key, true) == 0) continue;
                    if (!entry.duplicates) PutBe(key + entry.keyLength, position);
                    if (entry.stream.Write(key, entry.sortLength) != platform::FileStatus::Ok)
                        return Say("Error writing key file, out of disk space?", -1);
                    ++entry.keysAdded;
                }
                position += static_cast<std::uint32_t>(recordLength_);
                ++slot;
            }
        }
        for (int n = 0; n < indexCount_; ++n)
            doc_.KeysToAdd[static_cast<std::size_t>(n)] = Commas(work_[n].keysAdded);
        doc_.RecordsRead = Commas(active_);
    }
    // Every work stream is closed here, and a failed close is treated as a full disk, because
    // buffered key bytes may not have reached the file.
    end_ = position;
    for (WorkEntry& entry : work_) {
        doc_.WarningText.clear();
        if (entry.stream.Close() != platform::FileStatus::Ok)
            return Say("Error writing key file, out of disk space?", -1);
    }
    Step("scanned");
    return 0;
}

// Sorts each work file in place as fixed-length records compared as raw bytes over the whole
// sortLength, so key and then position decide the order.
int Rebuild::SortAll() {
    for (WorkEntry& entry : work_) {
        const std::size_t length = entry.sortLength;
        Step("sorting");
        if (ExternalSortFile(
                entry.path, length,
                [length](const unsigned char* a, const unsigned char* b) {
                    return std::memcmp(a, b, length);
                },
                [](const std::string& text) { WriteVitalLog(text); }) != 0)
            return Say("Error occured while sorting", -1);
    }
    return 0;
}

// Reads the sorted work records of an entry one at a time.
class SortedReader {
  public:
    explicit SortedReader(const WorkEntry& entry) : length_(entry.sortLength) {
        stream_.OpenForReading(entry.path);
        block_.resize(std::max<std::size_t>(1, kRebuildBlock / length_) * length_);
    }
    // Returns a pointer into the reader's buffer that stays valid only until the next call. It
    // returns null at the end of the file or on a read error, and bytes short of a whole record at
    // the end are dropped.
    const unsigned char* Next() {
        if (pos_ + length_ > filled_) {
            std::size_t done = 0;
            if (stream_.Read(block_.data(), block_.size(), &done) != platform::FileStatus::Ok)
                return nullptr;
            filled_ = done - done % length_;
            pos_ = 0;
            if (filled_ == 0) return nullptr;
        }
        const unsigned char* record = block_.data() + pos_;
        pos_ += length_;
        return record;
    }

  private:
    std::size_t length_;
    platform::StreamFile stream_;
    std::vector<unsigned char> block_;
    std::size_t filled_ = 0;
    std::size_t pos_ = 0;
};

// keeper holds the key of the last record in the run that was not refused. Because equal keys come
// sorted by position, the first unrefused record of each key keeps it and every later one with the
// same key is refused. Example: P1 and P2 share a key in index A, so P2 is refused. In index B, P2
// and P3 share a key, but P2 is now skipped and P3 keeps its key.
void Rebuild::FindRefused() {
    // Until no index refuses more: a record refused by one index no longer
    // holds its key in another.
    for (bool changed = true; changed;) {
        changed = false;
        for (const WorkEntry& entry : work_) {
            // Indexes with duplicates allow equal keys, so they refuse nothing.
            if (entry.duplicates) continue;
            SortedReader reader(entry);
            std::vector<unsigned char> keeper;
            while (const unsigned char* record = reader.Next()) {
                const std::uint32_t position = ReadBe(record + entry.keyLength);
                if (refused_.count(position) != 0) continue;
                if (!keeper.empty() && std::memcmp(keeper.data(), record, entry.keyLength) == 0) {
                    refused_.insert(position);
                    changed = true;
                    continue;
                }
                keeper.assign(record, record + entry.keyLength);
            }
        }
    }
    doc_.DuplicateCount = static_cast<std::uint32_t>(refused_.size());
}

// The engine builds the new index under a fresh name beside the old one, so the live index stays
// untouched until Commit replaces it.
int Rebuild::BuildIndex() {
    if (indexCount_ == 0) return 0;
    newIndexPath_ = NewFileName([&](int attempt) {
        return MakeDataPath(Numbered(descriptor_.indexFileName, attempt, ".new"));
    });
    if (newIndexPath_.empty()) return Say("Error loading key value into index", -1);
    // The engine makes the new file with its members.
    platform::RemoveFile(newIndexPath_);
    // Kept in a member because building holds its c_str() while the engine opens the file.
    newIndexName_ = newIndexPath_;
    FileDescriptor building = descriptor_;
    building.indexFileName = newIndexName_.c_str();
    const int opened = Database().OpenIndexFile(building, file_.Indexes(), true);
    if (opened != 0) return Fail(opened);
    int result = 0;
    for (int n = 0; n < indexCount_ && result == 0; ++n) {
        WorkEntry& entry = work_[static_cast<std::size_t>(n)];
        doc_.IndexStatus[static_cast<std::size_t>(n)] = "Writing sorted keys";
        Step("loading");
        SortedReader reader(entry);
        // The first key loaded uses kLoadStart and every later one kLoadAppend. kLoadFinish is
        // sent only when at least one key went in, including after a failed append that followed
        // earlier keys.
        int phase = isam::kLoadStart;
        while (const unsigned char* record = reader.Next()) {
            const std::uint32_t position = ReadBe(record + entry.sortLength - 4);
            // Refused records get no key in any index, including indexes with duplicates, where
            // the position is read from the last 4 bytes of the work record.
            if (refused_.count(position) != 0) continue;
            const int status =
                isam::AppendSortedKey(entry.index->keyFileNumber, record, position, phase);
            if (status != 0) {
                result = Say("Error loading key value into index", status);
                doc_.WarningText = "WARNING! DUP RECORDS FOUND";
                break;
            }
            phase = isam::kLoadAppend;
            if (++entry.keysLoaded % kKeysWrittenRefresh == 0)
                doc_.KeysWritten[static_cast<std::size_t>(n)] = Commas(entry.keysLoaded);
        }
        if (phase == isam::kLoadAppend)
            isam::AppendSortedKey(entry.index->keyFileNumber, nullptr, 0, isam::kLoadFinish);
        doc_.KeysWritten[static_cast<std::size_t>(n)] = Commas(entry.keysLoaded);
    }
    // The index file is closed even after a load error, and the load error takes precedence over
    // the close result.
    const int closed = Database().CloseIndexFile(file_.Indexes());
    if (result != 0) return result;
    if (closed != 0) return Fail(closed);
    return 0;
}

// Copies each refused record, ascending by position, to a new rejects file that NewFileName leaves
// open. It runs first in Commit, before WriteChainAndHeader overwrites those slots.
int Rebuild::WriteRejects() {
    if (refused_.empty()) return 0;
    platform::File rejects;
    doc_.RejectsPath = NewFileName(
        [&](int attempt) { return Numbered(dataPath_, attempt, ".rejects"); }, &rejects);
    if (doc_.RejectsPath.empty()) return Say("Error writing duplicate record number", -1);
    std::vector<unsigned char> entry(8 + recordLength_);
    std::uint64_t at = 0;
    for (const std::uint32_t position : refused_) {
        PutLe(entry.data(), position);
        PutLe(entry.data() + 4, static_cast<std::uint32_t>(recordLength_));
        std::size_t done = 0;
        if (data_.ReadAt(position, entry.data() + 8, recordLength_, &done) !=
                platform::FileStatus::Ok ||
            rejects.WriteAt(at, entry.data(), entry.size()) != platform::FileStatus::Ok)
            return Say("Error writing duplicate record number", -1);
        at += entry.size();
    }
    if (rejects.Flush() != platform::FileStatus::Ok || rejects.Close() != 0)
        return Say("Error writing duplicate record number", -1);
    WriteVitalLog(FormatText("     REFUSED RECORDS KEPT IN: %s\n", doc_.RejectsPath.c_str()));
    return 0;
}

// Worked chain: deleted slots A < B < C give A→0, B→A, C→B and head C. Refused R1 < R2 then give
// R1→C, R2→R1 and head R2. Only the 4 link bytes are written for deleted slots, whose mark is
// already there. Refused slots get the mark and the link together.
int Rebuild::WriteChainAndHeader() {
    // The chain from the last deleted slot to the first; then each refused
    // record freed in front of it (its slot marked deleted and linked), as
    // the engine frees a record, in the file itself: a crash leaves no file
    // of the engine open and unclean.
    std::uint32_t head = 0;
    // Byte 0 is the deleted mark and the remaining four bytes start at zero, so the first link
    // written points to 0, the end of the chain.
    unsigned char link[5] = {isam::kDeletedRecordMark};
    for (const std::uint32_t position : deleted_) {
        PutLe(link + 1, head);
        if (data_.WriteAt(position + 1, link + 1, 4) != platform::FileStatus::Ok)
            return Say("Error writing data file header", -1);
        head = position;
    }
    if (data_.Flush() != platform::FileStatus::Ok) return Say("Error writing data file header", -1);
    Step("chain linked");
    std::uint32_t freed = 0;
    for (const std::uint32_t position : refused_) {
        PutLe(link + 1, head);
        if (data_.WriteAt(position, link, sizeof link) != platform::FileStatus::Ok ||
            data_.Flush() != platform::FileStatus::Ok)
            return Say("Error writing data file header", -1);
        head = position;
        ++freed;
        Step("freed");
    }

    // A fresh header as the engine makes it, under a name of its own.
    const std::string headerPath = NewFileName(
        [&](int attempt) { return MakeDataPath(Numbered("header$$", attempt, ".$$$")); });
    if (headerPath.empty()) return Say("Could no open file TmpHeaderFileName", -1);
    platform::RemoveFile(headerPath);
    // The engine makes a complete empty data file of this record length under a temporary name.
    // Its header is then borrowed and that file is closed and removed.
    const int made = isam::MakeDataFile(descriptor_.dataFileNumber, headerPath.c_str(),
                                        static_cast<int>(recordLength_), kRebuildExtentSize, 0);
    if (made != 0) {
        platform::RemoveFile(headerPath);
        return Fail(made);
    }
    isam::CloseFileNumber(descriptor_.dataFileNumber);
    const std::size_t first = isam::FirstRecordOffset(static_cast<std::uint32_t>(recordLength_));
    std::vector<unsigned char> header(first);
    std::vector<unsigned char> old(first);
    platform::File fresh;
    std::size_t done = 0;
    const bool read = fresh.Open(headerPath, platform::Access::Read, platform::ShareMode::None()) ==
                          platform::FileStatus::Ok &&
                      fresh.ReadAt(0, header.data(), first, &done) == platform::FileStatus::Ok &&
                      data_.ReadAt(0, old.data(), first, &done) == platform::FileStatus::Ok;
    fresh.Close();
    platform::RemoveFile(headerPath);
    if (!read) return Say("Could no open file TmpHeaderFileName", -1);
    PutLe(header.data() + kPhysicalEndAt, end_ - 1);
    PutLe(header.data() + kChainHeadAt, head);
    PutLe(header.data() + kLogicalEndAt, end_ - 1);
    // The record serial is carried over from the old header, so serials handed out after the
    // rebuild continue from where they were.
    std::memcpy(header.data() + kSerialAt, old.data() + kSerialAt, 4);
    // Freed refused records were counted active by Scan, so they are subtracted here.
    PutLe(header.data() + kCountAt, active_ - freed);
    // The whole header goes out in one write after the chain is linked, so the new chain head and
    // count appear together.
    if (data_.WriteAt(0, header.data(), first) != platform::FileStatus::Ok ||
        data_.Flush() != platform::FileStatus::Ok)
        return Say("Error writing data file header", -1);
    return 0;
}

// The order matters: rejects are copied before their slots are freed, and the index is replaced
// before the data header changes. index_ is closed first because this process holds it
// exclusively.
int Rebuild::Commit() {
    if (const int code = WriteRejects()) return code;
    if (indexCount_ > 0) {
        index_.Close();
        if (platform::ReplaceFileExclusive(newIndexPath_, indexPath_) != platform::FileStatus::Ok)
            return Fail(isam::kNoOpenFile);
        // Cleared so the destructor does not remove the path, which now names nothing.
        newIndexPath_.clear();
        Step("index replaced");
    }
    if (const int code = WriteChainAndHeader()) return code;
    data_.Close();
    if (!refused_.empty())
        WriteVitalLog(FormatText("     WARNING! %s RECORDS DELETED\n",
                                 Commas(static_cast<std::uint32_t>(refused_.size())).c_str()));
    return 0;
}

// A negative code is an error already shown and logged by Say and comes back as 0; only positive
// codes reach the caller.
int Rebuild::Run() {
    if (const int code = Hold()) return code < 0 ? 0 : code;
    if (const int code = Scan()) return code < 0 ? 0 : code;
    if (const int code = SortAll()) return code < 0 ? 0 : code;
    FindRefused();
    if (const int code = BuildIndex()) return code < 0 ? 0 : code;
    if (const int code = Commit()) return code < 0 ? 0 : code;
    return 0;
}

}  // namespace

void SetRebuildStepHook(std::function<void(const std::string& step)> hook) {
    StepHook() = std::move(hook);
}

// Resets the warning, rejects and duplicate fields, so after the call they describe only this
// rebuild. The key table is logged only when the rebuild returns 0.
int CHXUtilsRebuildReindexDoc::RebuildReindexFile(DBFile& file, int /*keepDeleted*/) {
    DataPath = GetDataDir();
    DataFile = file.Descriptor().dataFileName ? file.Descriptor().dataFileName : "";
    WriteVitalLog(FormatText("DataPath: %s\n DataFile: %s\n", DataPath.c_str(), DataFile.c_str()));
    platform::WaitCursor wait;
    DuplicateCount = 0;
    WarningText.clear();
    RejectsPath.clear();
    MessageText = FormatText("     REINDEX FILE: %s\n", DataFile.c_str());
    WriteVitalLog(MessageText);
    const int result = Rebuild(*this, file).Run();
    if (result == 0 && ShowKeyCounts) LogKeyTable(file.Descriptor().indexCount);
    return result;
}

void CHXUtilsRebuildReindexDoc::LogKeyTable(int indexCount) const {
    WriteVitalLog("                 Index Name            Keys To Add   Keys Written\n");
    WriteVitalLog("                 ------------------------------------------------\n");
    // A count of a million and more is wider than its column: it widens the
    // line rather than losing its last digits.
    for (int n = 0; n < std::min(indexCount, kRebuildMostIndexes); ++n)
        WriteVitalLog(FormatText("                 %-20.20s     %8s       %8s\n",
                                 IndexName[static_cast<std::size_t>(n)].c_str(),
                                 KeysToAdd[static_cast<std::size_t>(n)].c_str(),
                                 KeysWritten[static_cast<std::size_t>(n)].c_str()));
    WriteVitalLog("\n");
}

namespace {

// The rebuilt transaction file's card areas of the first form, written
// again in the second (the new card data key).
void RewriteCardData(DBFile& file, HostFile which) {
    // A file without the linked-transaction index gets no card data rewrite.
    const IndexDefinition* index = IndexNamed(file, kLinkedTransIdIndex);
    if (index == nullptr) return;
    std::unique_ptr<CardTransactionRec> record;
    if (which == HostFile::CreditcardTransaction)
        record = std::make_unique<BaseVISANETTRANS_LIB>(file);
    else
        record = std::make_unique<BaseGLOBALTRANS_LIB>(file);
    int skipped = 0;
    // A negative count means no new card data key was available, and nothing was rewritten.
    const int rewritten = RewriteOldCardAreas(*record, *index, &skipped);
    if (rewritten < 0) {
        WriteVitalLog(
            "Card data stays in the old form: this workstation holds no new card data key "
            "(tekra_cardkeys new-card-key, or import the installation's keys)\n");
        return;
    }
    WriteVitalLog(
        FormatText("Card data of %d records rewritten under the new card data key\n", rewritten));
    if (skipped > 0)
        WriteVitalLog(FormatText(
            "Card data of %d records left as it is (locked elsewhere or unreadable)\n", skipped));
}

}  // namespace

void CUtilitesForCC::Run() {
    CProgressWnd progress(nullptr, "Rebuild/Reindex", 4, 390, false);
    progress.CenterWindow();
    progress.SetRange(0, 2, 1);
    CHXUtilsRebuildReindexDoc doc;
    // finished chooses whether the opening line ends with a newline and whether a closing line is
    // logged; the global transport target has neither.
    struct Target {
        HostFile file;
        const char* names;
        bool finished;
    };
    std::vector<Target> targets{{HostFile::Merchant, "merchant.dat and merchant.idx", true}};
    // CountryMode 0 adds the credit card transaction file, 1 the global transport one, and any
    // other value rebuilds the merchant file alone.
    if (CountryMode == 0)
        targets.push_back({HostFile::CreditcardTransaction, "CCTrans.dat and CCTrans.idx", true});
    else if (CountryMode == 1)
        targets.push_back(
            {HostFile::GlobaltransportTransaction, "GTTrans.dat and GTTrans.idx", false});
    for (const Target& target : targets) {
        DBFile* file = HostDBFile(target.file);
        // A file the host layer does not give is skipped without stepping the progress bar.
        if (file == nullptr) continue;
        progress.SetText("Rebuilding/Reindexing %s", target.names);
        WriteVitalLog(FormatText("***** Rebuilding/Reindexing %s *****\n", target.names));
        WriteVitalLog(FormatText(target.finished ? "Opening files: %s\n" : "Opening files: %s",
                                 file->Descriptor().dataFileName));
        // The rebuild's own open mode; the record layer's opens after it keep
        // the file's usual (shared) mode.
        const std::uint16_t mode = file->Descriptor().fileMode;
        // Mode 2 is set only around the rebuild and restored at once, so RewriteCardData and later
        // opens use the file's usual mode. The rebuild's result is not checked, and the card data
        // rewrite runs either way.
        file->Descriptor().fileMode = 2;
        doc.RebuildReindexFile(*file, 0);
        file->Descriptor().fileMode = mode;
        if (target.file != HostFile::Merchant) RewriteCardData(*file, target.file);
        if (target.finished)
            WriteVitalLog(
                FormatText("***** Finished Rebuilding/Reindexing %s *****\n", target.names));
        progress.StepIt();
    }
    ShowLibraryMessage("Rebuild/Reindex has completed.", platform::MB_OK);
    progress.ShowWindow(platform::SW_MINIMIZE);
    progress.DestroyWindow();
}

}  // namespace tekra
