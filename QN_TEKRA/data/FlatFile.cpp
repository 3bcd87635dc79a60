/*
 * Implements the host file base, a path text plus a platform handle, and the flat file of numbered
 * fixed-length records with the record object that moves field values in and out of it. Every file
 * operation first calls `Open`, which opens the file on demand and, for a new empty file, writes
 * the header while holding the end lock. A record's place is computed by `RecordOffset`, and the
 * record count comes from the file size. `NewFlatRec` turns the field table into record images,
 * reading with `Unpack` and writing with `Pack`. It remembers whether it holds the end lock in
 * `holdsEnd_`; `Write`, `Insert` and its destructor release that lock, so appends from several
 * workstations happen one at a time.
 */
#include "QN_TEKRA/data/FlatFile.h"

#include <cstring>
#include <stdexcept>

#include "QN_TEKRA/data/Paths.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"

namespace tekra {
namespace {

// Read and write, made when missing; deny none (the workstations share it).
constexpr unsigned kReadWriteCreate = 3;
constexpr unsigned kDenyNone = 0;

// Any slash or backslash counts as a folder, so "data/rates.dat" is used as given while
// "rates.dat" goes through `MakeDataPath`.
bool HasFolder(const std::string& name) {
    return name.find_first_of("/\\") != std::string::npos;
}

}  // namespace

HXFile::~HXFile() {
    handle_.Close();
}

void HXFile::SetPath(const char* path) {
    // The throw comes before the close, so a null text leaves both the old name and the open
    // handle as they were.
    if (path == nullptr) throw std::invalid_argument("HXFile::SetPath: no path text");
    handle_.Close();
    name_ = path;
}

bool HXFile::SetPathText(const char* path) noexcept {
    try {
        SetPath(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Only a header flag of exactly 1 gives the 14-byte header; any other value puts record 0 at byte
// 0.
FlatFile::FlatFile(std::string name, std::int32_t recordLength, const FlatFileField* fields,
                   std::int32_t fieldCount, int headerFlag)
    : HXFile(std::move(name)),
      recordLength_(recordLength),
      headerLength_(headerFlag == 1 ? kFlatFileHeaderLength : 0),
      fields_(fields),
      fieldCount_(fieldCount) {}

std::string FlatFile::FullPath() const {
    return HasFolder(name_) ? name_ : MakeDataPath(name_);
}

int FlatFile::Open() {
    if (handle_.IsOpen()) return 1;
    // Rejecting a record length of 0 or less here means the division in `RecordCount` never sees
    // zero.
    if (name_.empty() || recordLength_ <= 0) return 0;
    if (handle_.Open(FullPath(), 0, kReadWriteCreate, kDenyNone, 0) == 0) return 0;
    if (headerLength_ == 0) return 1;
    // A new file gets its header; the end lock keeps two makers apart.
    if (LockEnd() == 0) {
        handle_.Close();
        return 0;
    }
    int ok = 1;
    // Both openers test the size while holding the end lock, so the second one sees 14 bytes and
    // skips writing. Record length 300 is stored as 0x2C, 0x01, and bytes 12-13 stay zero from the
    // initializer.
    if (handle_.File().Size() == 0) {
        unsigned char header[kFlatFileHeaderLength] = {};
        // Subtracting 1 drops the literal's NUL, so exactly the 10 tag bytes are copied.
        std::memcpy(header, kFlatFileTag, sizeof kFlatFileTag - 1);
        header[10] = static_cast<unsigned char>(recordLength_ & 0xFF);
        header[11] = static_cast<unsigned char>((recordLength_ >> 8) & 0xFF);
        ok = handle_.File().WriteAt(0, header, sizeof header) == platform::FileStatus::Ok ? 1 : 0;
    }
    // The unlock comes before any close because `UnlockEnd` needs the handle open.
    UnlockEnd();
    if (ok == 0) handle_.Close();
    return ok;
}

std::int32_t FlatFile::RecordCount() {
    if (Open() == 0) return -1;
    const std::int64_t size = handle_.File().Size();
    // A negative size (an error) gives -1; a file shorter than its header counts as empty.
    if (size < headerLength_) return size < 0 ? -1 : 0;
    // Integer division drops a trailing partial record: with header 14, length 100 and size 314
    // the count is 3.
    return static_cast<std::int32_t>((size - headerLength_) / recordLength_);
}

int FlatFile::ReadImage(std::int32_t index, unsigned char* image) {
    if (index < 0 || Open() == 0) return 0;
    // Zero-filling first leaves zeros past a short read, but only a full record-length read
    // returns 1, so a read past the end gives 0.
    std::memset(image, 0, static_cast<std::size_t>(recordLength_));
    std::size_t done = 0;
    const platform::FileStatus status =
        handle_.File().ReadAt(static_cast<std::uint64_t>(RecordOffset(index)), image,
                              static_cast<std::size_t>(recordLength_), &done);
    return status == platform::FileStatus::Ok && done == static_cast<std::size_t>(recordLength_)
               ? 1
               : 0;
}

int FlatFile::WriteImage(std::int32_t index, const unsigned char* image) {
    if (index < 0 || Open() == 0) return 0;
    return handle_.File().WriteAt(static_cast<std::uint64_t>(RecordOffset(index)), image,
                                  static_cast<std::size_t>(recordLength_)) ==
                   platform::FileStatus::Ok
               ? 1
               : 0;
}

// Takes no lock itself; `NewFlatRec::Insert` holds the end lock around it. An index equal to the
// count just appends.
int FlatFile::InsertImage(std::int32_t index, const unsigned char* image) {
    const std::int32_t count = RecordCount();
    if (index < 0 || count < 0 || index > count) return 0;
    std::vector<unsigned char> moved(static_cast<std::size_t>(recordLength_));
    // Copies from the last record backward so each slot is written only after its own record has
    // moved on: with count 3 and index 1 the moves are 2→3, then 1→2, then the image goes to 1. A
    // failure part-way leaves the records partly shifted.
    for (std::int32_t i = count; i > index; --i) {
        if (ReadImage(i - 1, moved.data()) == 0 || WriteImage(i, moved.data()) == 0) return 0;
    }
    return WriteImage(index, image);
}

int FlatFile::LockRecord(std::int32_t index) {
    if (index < 0 || Open() == 0) return 0;
    // The range is moved up by the base so record locks never overlap the end lock: header 14,
    // length 100, index 2 locks [0x20000000 + 214, + 100).
    return handle_.File().LockRange(kFlatRecordLockBase + RecordOffset(index),
                                    static_cast<std::uint64_t>(recordLength_)) ==
                   platform::FileStatus::Ok
               ? 1
               : 0;
}

int FlatFile::UnlockRecord(std::int32_t index) {
    // Does not open the file, because a file that is not open holds no lock.
    if (index < 0 || !handle_.IsOpen()) return 0;
    return handle_.File().UnlockRange(kFlatRecordLockBase + RecordOffset(index),
                                      static_cast<std::uint64_t>(recordLength_)) ==
                   platform::FileStatus::Ok
               ? 1
               : 0;
}

int FlatFile::LockEnd() {
    if (!handle_.IsOpen()) return 0;
    for (int attempt = 0; attempt < kEndLockAttempts; ++attempt) {
        const platform::FileStatus status = handle_.File().LockRange(kFlatEndLock, 1);
        if (status == platform::FileStatus::Ok) return 1;
        // Only a conflict is retried, with a 1 ms sleep each time; any other status fails at once.
        if (status != platform::FileStatus::LockConflict) return 0;
        platform::ActiveClock().SleepMs(1);
    }
    return 0;
}

int FlatFile::UnlockEnd() {
    if (!handle_.IsOpen()) return 0;
    return handle_.File().UnlockRange(kFlatEndLock, 1) == platform::FileStatus::Ok ? 1 : 0;
}

NewFlatRec::~NewFlatRec() {
    // A record destroyed while holding the end lock never leaves it taken.
    UnlockEnd();
}

DBVar* NewFlatRec::GetFieldVar(std::int32_t field) {
    if (file_ == nullptr || field < 0 || field >= file_->FieldCount()) return nullptr;
    const FlatFileField& entry = file_->Fields()[field];
    return entry.member ? entry.member(*this) : nullptr;
}

void NewFlatRec::Unpack(unsigned char* image) {
    if (file_ == nullptr) return;
    for (int i = 0; i < file_->FieldCount(); ++i) {
        const FlatFileField& entry = file_->Fields()[i];
        DBVar* field = GetFieldVar(i);
        // Fields without an accessor, with width 0, or running past the record length are skipped.
        if (field != nullptr && entry.width > 0 &&
            entry.recordOffset + entry.width <= file_->RecordLength())
            field->FromRecord(image + entry.recordOffset, entry.width);
    }
}

void NewFlatRec::Pack(unsigned char* image) {
    if (file_ == nullptr) return;
    for (int i = 0; i < file_->FieldCount(); ++i) {
        const FlatFileField& entry = file_->Fields()[i];
        DBVar* field = GetFieldVar(i);
        if (field != nullptr && entry.width > 0 &&
            entry.recordOffset + entry.width <= file_->RecordLength())
            field->ToRecord(image + entry.recordOffset, entry.width);
    }
}

int NewFlatRec::Read(std::int32_t index) {
    if (file_ == nullptr) return 0;
    std::vector<unsigned char> image(static_cast<std::size_t>(file_->RecordLength()));
    if (file_->ReadImage(index, image.data()) == 0) return 0;
    Unpack(image.data());
    current_ = index;
    return 1;
}

int NewFlatRec::Lock(std::int32_t index) {
    return file_ ? file_->LockRecord(index) : 0;
}

int NewFlatRec::Unlock(std::int32_t index) {
    return file_ ? file_->UnlockRecord(index) : 0;
}

int NewFlatRec::Write(std::int32_t index) {
    if (file_ == nullptr || index < 0) return 0;
    const std::int32_t count = file_->RecordCount();
    int written = 0;
    // An index above the count is refused. An index equal to the count appends, starting from
    // zeros.
    if (count >= 0 && index <= count) {
        std::vector<unsigned char> image(static_cast<std::size_t>(file_->RecordLength()), 0);
        // Reading the stored record first keeps the bytes that no field covers.
        if (index < count) file_->ReadImage(index, image.data());
        Pack(image.data());
        written = file_->WriteImage(index, image.data());
    }
    if (written != 0) current_ = index;
    // The end lock is released whether or not the write succeeded.
    UnlockEnd();
    return written;
}

int NewFlatRec::Insert(std::int32_t index) {
    if (file_ == nullptr) return 0;
    const bool held = holdsEnd_;
    // When the end lock is already held from an earlier `LockEnd`, it is not taken again. Either
    // way it is released below.
    if (!held && LockEnd() == 0) return 0;
    // Starts from zeros, so bytes no field covers are zero in the inserted record.
    std::vector<unsigned char> image(static_cast<std::size_t>(file_->RecordLength()), 0);
    Pack(image.data());
    const int written = file_->InsertImage(index, image.data());
    if (written != 0) current_ = index;
    UnlockEnd();
    return written;
}

std::int32_t NewFlatRec::SeekEnd() {
    if (file_ == nullptr) return -1;
    const std::int32_t count = file_->RecordCount();
    // Moves only the current index and takes no lock; callers that append call `LockEnd`
    // themselves.
    if (count >= 0) current_ = count;
    return count;
}

int NewFlatRec::LockEnd() {
    if (holdsEnd_) return 1;
    // Opens first because `FlatFile::LockEnd` fails on a closed handle.
    if (file_ == nullptr || file_->Open() == 0) return 0;
    holdsEnd_ = file_->LockEnd() != 0;
    return holdsEnd_ ? 1 : 0;
}

void NewFlatRec::UnlockEnd() {
    if (!holdsEnd_) return;
    // The flag is cleared before the release, and the release result is not checked.
    holdsEnd_ = false;
    if (file_ != nullptr) file_->UnlockEnd();
}

}  // namespace tekra
