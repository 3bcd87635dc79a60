/*
 * Binds record objects to registered data files and moves values between each object's field
 * members and a flat record image, using the file's field table for offsets and widths. Reads,
 * finds and key walks go through the engine, and each result lands in `lastError_` and
 * `position_`. `CheckReadResult` and `CheckLockResult` then decide what state the object keeps and
 * which box is shown. Adds, updates and deletes pair the data write with key entries collected in
 * a KeyMAN for every index, inside a RecordChange scope. When a key step fails, the data step is
 * undone where it can be, or the record is marked for a rebuild.
 */
#include "QN_TEKRA/data/DBRec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/FileErrors.h"
#include "QN_TEKRA/data/IndexCalls.h"
#include "QN_TEKRA/data/KeyMAN.h"
#include "QN_TEKRA/data/KeySearch.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/Prompts.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/data/Resources.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// A region argument with this value stands for the group setting in force: `CountKeys` maps it to
// `GroupIndexSetting()`.
constexpr std::uint16_t kCurrentRegion = 0xFFFF;

// 8017 and 8018 show in a plain OK box without caption.
void ShowPlainMessage(std::uint32_t id) {
    platform::MessageBox(ResourceText(id), "", platform::MB_OK);
}

}  // namespace

// This text is empty, so `ReportLocked` shows only the locked-record message and never the second,
// session line.
const char* LockSessionText() {
    return "";
}

// No file is bound: `RecordName` gives "" and `FieldCount` gives 0 until `BindFile`.
DBRec::DBRec() = default;

// Message 8003 is shown for a file without a data number. The file is opened only when it is
// registered, not yet open, auto-open is not suppressed and the session is open. `autoOpened_`
// records that this object did the opening. The number and length are copied even when they are
// zero.
DBRec::DBRec(DBFile& file) : file_(&file) {
    FileDescriptor& descriptor = file.Descriptor();
    if (descriptor.dataFileNumber == 0)
        ShowResourceMessage(kMsgFileNotRegistered,
                            descriptor.dataFileName ? descriptor.dataFileName : "");
    if (descriptor.dataFileNumber != 0 && descriptor.openFlag == 0 && !SuppressAutoOpen() &&
        Database().Opened() && OpenDBFile(file) == 1)
        autoOpened_ = 1;
    dataFile_ = descriptor.dataFileNumber;
    recordLength_ = descriptor.recordLength;
}

// Unlike the constructor, this never opens the file or shows a message; it only takes the file's
// number and record length.
void DBRec::BindFile(DBFile& file) {
    file_ = &file;
    dataFile_ = file.Descriptor().dataFileNumber;
    recordLength_ = file.Descriptor().recordLength;
}

// Copies the object's state but not its field values (`CopyRecord` adds those). `packRefused_` and
// `needsRebuild_` are not copied.
void DBRec::Assign(const DBRec& other) {
    quiet_ = other.quiet_;
    quietDuplicate_ = other.quietDuplicate_;
    busyFlag_ = other.busyFlag_;
    deletedCheck_ = other.deletedCheck_;
    DateCreated = other.DateCreated;
    LastUpdate = other.LastUpdate;
    LastUpdateTime = other.LastUpdateTime;
    lastError_ = other.lastError_;
    position_ = other.position_;
    recordLength_ = other.recordLength_;
    dataFile_ = other.dataFile_;
    lockHeld_ = other.lockHeld_;
    file_ = other.file_;
    missingMessage_ = other.missingMessage_;
    forceAllKeys_ = other.forceAllKeys_;
    reportGuard_ = other.reportGuard_;
    autoOpened_ = other.autoOpened_;
    linkWorkspace = other.linkWorkspace;
}

const char* DBRec::RecordName() const {
    return file_ ? file_->RecordName() : "";
}

// A missing file or field table gives 0, and a negative count is clamped to 0.
int DBRec::FieldCount() const {
    return file_ && file_->Fields() ? std::max(file_->FieldCount(), 0) : 0;
}

// The flag is cleared while the box is up and then set to 1, whatever it held before.
template <class Show>
void DBRec::WithBusyFlagOff(Show show) {
    if (busyFlag_) *busyFlag_ = 0;
    show();
    if (busyFlag_) *busyFlag_ = 1;
}

// Does nothing when the object has no descriptor.
void DBRec::ReportError(int error, std::uint32_t context) {
    if (const FileDescriptor* descriptor = Descriptor())
        ReportFileError(*descriptor, error, context);
}

// ---- fields and images -------------------------------------------------------

DBVar* DBRec::GetFieldVar(std::int32_t field) {
    if (field < 0 || field >= FieldCount()) return nullptr;
    const FieldDefinition& definition = file_->Fields()[field];
    return definition.member ? definition.member(*this) : nullptr;
}

// Skips fields of non-positive width or negative offset, and fields that run past the record. With
// a record length of 100, a field at offset 96 of width 8 ends at 104 and is skipped.
template <class Visit>
void DBRec::ForEachStoredField(unsigned char* image, Visit visit) {
    for (int i = 0; i < FieldCount(); ++i) {
        const FieldDefinition& definition = file_->Fields()[i];
        if (definition.width <= 0 || definition.recordOffset < 0 ||
            definition.recordOffset + definition.width > recordLength_)
            continue;
        if (DBVar* field = GetFieldVar(i))
            visit(*field, image + definition.recordOffset, definition.width);
    }
}

void DBRec::Unpack(unsigned char* image) {
    ForEachStoredField(
        image, [](DBVar& field, unsigned char* at, int width) { field.FromRecord(at, width); });
}

void DBRec::Pack(unsigned char* image) {
    ForEachStoredField(
        image, [](DBVar& field, unsigned char* at, int width) { field.ToRecord(at, width); });
}

// Zero-filled, `recordLength_` bytes long; empty when the length is negative.
DBRec::Image DBRec::NewRecordBuffer() {
    return Image(static_cast<std::size_t>(std::max(recordLength_, 0)), 0);
}

DBRec::Image DBRec::GetPackedBuffer() {
    Image image = NewRecordBuffer();
    Pack(image.data());
    return image;
}

// Only the key fields are packed; every other byte stays zero.
DBRec::Image DBRec::GetKeyImage() {
    Image image = NewRecordBuffer();
    PackKeyFields(image.data());
    return image;
}

// With no current position nothing is read: the zeroed image comes back and `lastError_` is
// untouched. A failed read can clear `position_` through `CheckReadResult`.
DBRec::Image DBRec::ReadBuffer() {
    Image image = NewRecordBuffer();
    if (position_ > 0) {
        lastError_ = static_cast<std::int16_t>(
            ReadRecord(dataFile_, CurrentPosition(), image.data(), deletedCheck_ != 0));
        CheckReadResult(image.data());
    }
    return image;
}

// Writes the data image only; no key entries are changed, so an altered key field would leave the
// index pointing at old key values.
int DBRec::WriteData() {
    LastUpdate.SetDate(SYSDATE::Today());
    LastUpdateTime.SetNow();
    // Packing may set `packRefused_`; it is cleared first so that only this pack's refusal counts.
    packRefused_ = false;
    Image image = GetPackedBuffer();
    if (packRefused_) return lastError_ = kPackRefused;
    lastError_ = static_cast<std::int16_t>(WriteRecord(dataFile_, CurrentPosition(), image.data()));
    return lastError_;
}

int DBRec::ReadAt(std::int32_t position) {
    position_ = position;
    return Reread();
}

// Fields are replaced only on error 0. A record locked elsewhere passes `CheckReadResult` but
// leaves `lastError_` non-zero, so the fields are left as they were.
int DBRec::Reread() {
    if (position_ > 0) {
        Image image = ReadBuffer();
        if (lastError_ == 0) Unpack(image.data());
    }
    return lastError_;
}

// Fills the caller's buffer without unpacking. The result check still works on this object's own
// `position_`, not on `position`.
int DBRec::ReadRawAt(std::int32_t position, unsigned char* buffer) {
    lastError_ = static_cast<std::int16_t>(
        ReadRecord(dataFile_, static_cast<std::uint32_t>(position), buffer, deletedCheck_ != 0));
    CheckReadResult(buffer);
    return lastError_;
}

// Compares the complete packed images byte for byte, stamped dates included.
int DBRec::SameImage(DBRec& other) {
    const Image mine = GetPackedBuffer();
    const Image theirs = other.GetPackedBuffer();
    return mine == theirs ? 1 : 0;
}

DBVar* DBRec::FieldVarById(std::uint32_t fieldId) {
    for (int i = 0; i < FieldCount(); ++i)
        if (file_->Fields()[i].fieldId == fieldId) return GetFieldVar(i);
    return nullptr;
}

// The buffer takes the larger of the two lengths so all of `other`'s fields fit; fields beyond
// this record's length are skipped when unpacking.
void DBRec::CopyFieldsFrom(DBRec& other) {
    Image image(static_cast<std::size_t>(std::max({recordLength_, other.recordLength_, 0})), 0);
    other.Pack(image.data());
    Unpack(image.data());
}

// `Assign` runs first, so the copy uses `other`'s file, field table and record length. `AfterCopy`
// runs once the fields are in place.
DBRec& DBRec::CopyRecord(DBRec& other) {
    Assign(other);
    CopyFieldsFrom(other);
    AfterCopy();
    return *this;
}

String DBRec::Description() {
    return String(ResourceText(kMsgRecordDescription).c_str());
}

// ---- read and lock results ------------------------------------------------------

int DBRec::CheckReadResult(const unsigned char* image) {
    switch (lastError_) {
        case 0:
            if (position_ > 0) return 1;
            Reset();
            return 0;
        case kRecordLockedElsewhere:
            return 1;
        case kDeletedRecord:
            WithBusyFlagOff([&] { ShowResourceMessage(missingMessage_); });
            RemoveStaleKeys(image);
            position_ = 0;
            return 0;
        case kBeyondEndOfFile:
            break;
        default:
            ReportError(lastError_, kContextReadRecord);
            break;
    }
    Reset();
    position_ = 0;
    return 0;
}

// Builds remove entries for every index from `image` at the current position, so it must run
// before `position_` is cleared.
void DBRec::RemoveStaleKeys(const unsigned char* image) {
    if (!file_ || position_ <= 0) return;
    KeyMAN keys(file_->Descriptor(), file_->Indexes());
    keys.AddKeyEntriesForAllIndexes(kRemoveKeyEntry, image, CurrentPosition());
    keys.Apply();
}

// `lockHeld_` becomes 1 only when a lock was asked for and not refused. `reportGuard_` keeps a
// refusal from being reported again while its box is shown. The answer is 0 only after such a
// report.
int DBRec::CheckLockResult(bool noLock) {
    lockHeld_ = !noLock && lastError_ != kRecordLockedElsewhere ? 1 : 0;
    if (noLock || lastError_ != kRecordLockedElsewhere || reportGuard_) return 1;
    reportGuard_ = 1;
    WithBusyFlagOff([&] { ReportLocked(LockSessionText()); });
    reportGuard_ = 0;
    return 0;
}

// `quiet_` silences both boxes.
void DBRec::ReportLocked(const char* sessionText) {
    if (quiet_) return;
    ShowResourceMessage(kMsgRecordLocked, RecordName());
    if (sessionText && *sessionText) MessageBoxPrintf(kLockedBySessionText, sessionText);
}

// ---- finds -----------------------------------------------------------------------

std::int32_t DBRec::FindFromBuffer(const IndexDefinition& index, unsigned char* image, bool noLock,
                                   int mode, const unsigned char* low, const unsigned char* high) {
    lastError_ = 0;
    LockRetries() = static_cast<std::int16_t>(noLock ? 0 : LockRetryCount());
    const std::uint32_t found = FindAndReadRecord(image, dataFile_, index, noLock, mode, low, high);
    position_ = static_cast<std::int32_t>(found);
    lastError_ = LastIsamError();
    CheckLockResult(noLock);
    if (CheckReadResult(image))
        Unpack(image);
    else
        lockHeld_ = 0;  // no record: the find released any lock it took
    return position_;
}

// Searches using the whole packed image of the current fields.
std::int32_t DBRec::Find(const IndexDefinition& index, bool noLock, int mode,
                         const unsigned char* low, const unsigned char* high) {
    Image image = GetPackedBuffer();
    return FindFromBuffer(index, image.data(), noLock, mode, low, high);
}

int DBRec::FindUnlocked(const IndexDefinition& index) {
    Image image = GetPackedBuffer();
    return FindFromBuffer(index, image.data(), true, kSearchExact, nullptr, nullptr) > 0 ? 1 : 0;
}

// When the values cannot fill the image, the fields are reset, the position is cleared and 0 comes
// back with no error set.
std::int32_t DBRec::FindByValueList(const IndexDefinition& index, bool noLock,
                                    std::span<const KeyValue> values) {
    Image image = NewRecordBuffer();
    if (!FillImageFromValues(index, image.data(), image.size(), values)) {
        lastError_ = 0;
        position_ = 0;
        Reset();
        return 0;
    }
    return FindFromBuffer(index, image.data(), noLock, kSearchExact, nullptr, nullptr);
}

// A deleted record keeps its position here so `CheckReadResult` can remove its stale keys. For
// example, found 4096 with `kDeletedRecord` sets `position_` to 4096, the keys at 4096 are
// removed, and then the position becomes 0.
std::int32_t DBRec::AfterWalk(std::uint32_t found, Image& image) {
    lastError_ = LastIsamError();
    position_ =
        lastError_ == 0 || lastError_ == kDeletedRecord ? static_cast<std::int32_t>(found) : 0;
    // Without a record read, `image` holds only the keys' fields the walk
    // started from: the fields stay as they are.
    if (CheckReadResult(image.data()) && found != 0) Unpack(image.data());
    return position_;
}

// Walks start from the key fields only, held in a zeroed image.
std::int32_t DBRec::FindFirst(const IndexDefinition& index, const unsigned char* low,
                              const unsigned char* high) {
    Image image = GetKeyImage();
    lastError_ = 0;
    return AfterWalk(FindFirstRecord(image.data(), dataFile_, index, low, high), image);
}

std::int32_t DBRec::FindLast(const IndexDefinition& index, const unsigned char* low,
                             const unsigned char* high) {
    Image image = GetKeyImage();
    lastError_ = 0;
    return AfterWalk(FindLastRecord(image.data(), dataFile_, index, low, high), image);
}

// Steps from the current position and key fields; `wrap`, `low` and `high` go through to the
// engine unchanged.
std::int32_t DBRec::FindNext(const IndexDefinition& index, bool wrap, const unsigned char* low,
                             const unsigned char* high) {
    Image image = GetKeyImage();
    lastError_ = 0;
    return AfterWalk(
        StepAndReadNext(image.data(), dataFile_, CurrentPosition(), index, wrap, low, high), image);
}

std::int32_t DBRec::FindPrev(const IndexDefinition& index, bool wrap, const unsigned char* low,
                             const unsigned char* high) {
    Image image = GetKeyImage();
    lastError_ = 0;
    return AfterWalk(
        StepAndReadPrev(image.data(), dataFile_, CurrentPosition(), index, wrap, low, high), image);
}

// Neither the position nor the fields change; errors are reported against the index.
std::int32_t DBRec::SeekKey(const IndexDefinition& index, unsigned char* key, int mode) {
    Image image = GetKeyImage();
    const std::uint32_t found = SearchKey(image.data(), index, key, mode, nullptr, nullptr);
    if (LastIsamError() != 0) ReportFileError(index, LastIsamError(), kContextKeySearch);
    return static_cast<std::int32_t>(found);
}

std::int32_t DBRec::NextKey(const IndexDefinition& index, unsigned char* key, bool wrap,
                            const unsigned char* low, const unsigned char* high) {
    const std::uint32_t found = StepNextKey(index, key, wrap, low, high);
    if (LastIsamError() != 0) ReportFileError(index, LastIsamError(), kContextKeySearch);
    return static_cast<std::int32_t>(found);
}

// Builds the key with position 0 and fetches the first key at or after it. The found key is copied
// back, capped at `kMaxKeyLength` bytes, and any engine error answers 0.
std::int32_t DBRec::SeekKeyByValues(const IndexDefinition& index, unsigned char* key,
                                    std::initializer_list<KeyValue> values) {
    Image image = NewRecordBuffer();
    if (!FillImageFromValues(index, image.data(), image.size(),
                             std::span<const KeyValue>(values.begin(), values.size())))
        return 0;
    BuildIndexKey(index, image.data(), 0, key, true);
    KeyBuffer found{};
    const std::uint32_t position = KeyAtOrAfter(index.keyFileNumber, key, found);
    if (position > 0 && LastIsamError() == 0)
        std::memcpy(key, found, std::min<std::size_t>(index.keyLength, kMaxKeyLength));
    return static_cast<std::int32_t>(LastIsamError() == 0 ? position : 0);
}

int DBRec::BuildKey(const IndexDefinition& index, unsigned char* key, bool upperCase) {
    Image image = GetKeyImage();
    return BuildIndexKey(index, image.data(), CurrentPosition(), key, upperCase);
}

// Starts from the full packed image so non-key fields keep their values, lays the key over it,
// then unpacks.
void DBRec::SetFromKey(const IndexDefinition& index, const unsigned char* key, bool upperCase) {
    Image image = GetPackedBuffer();
    KeyToImage(index, key, image.data(), image.size(), upperCase);
    Unpack(image.data());
}

// Counts the whole key file outside multi-office mode or for an index without regions. Otherwise
// it counts between the regions' boundary keys: lowRegion 0xFFFF with group setting 3 starts at
// region 3's low boundary.
std::uint32_t DBRec::CountKeys(const IndexDefinition& index, std::uint16_t lowRegion,
                               std::uint16_t highRegion) {
    if (MultiOfficeMode() == 0 || index.regionMode == 0) return IndexKeyCount(index.keyFileNumber);
    const auto region = [](std::uint16_t r) {
        return r == kCurrentRegion ? GroupIndexSetting() : r;
    };
    KeyBuffer low{};
    KeyBuffer high{};
    BoundaryKey(index, BoundarySide::Low, region(lowRegion), low);
    BoundaryKey(index, BoundarySide::High, region(highRegion), high);
    return CountKeysInRange(index.keyFileNumber, low, high);
}

int DBRec::IsFileEmpty() {
    return IsamRecordCount(dataFile_) < 1 ? 1 : 0;
}

// ---- changes -------------------------------------------------------------------------

void DBRec::FailAdd(std::uint32_t position, int error) {
    lockHeld_ = 0;
    const int freeError = FreeRecordAt(dataFile_, position);
    if (freeError != 0) {
        // A live record with no keys stays behind: only a rebuild finds it.
        ReportError(freeError, kContextFreeRecord);
        needsRebuild_ = 1;
    }
    UnlockRecordEntry(dataFile_, position);
    position_ = 0;
    lastError_ = static_cast<std::int16_t>(error);
}

// Stamps the creation and update dates and packs the fields. It allocates a slot, writes the
// image, then adds key entries for every index. A failure after allocation frees the slot again.
int DBRec::Add() {
    DateCreated.SetDate(SYSDATE::Today());
    LastUpdate.SetDate(SYSDATE::Today());
    LastUpdateTime.SetNow();
    packRefused_ = false;
    Image image = GetPackedBuffer();
    if (packRefused_) {
        lastError_ = kPackRefused;
        return 0;
    }
    // Being on a record is reported, but the add still goes on and makes a new record.
    if (position_ != 0) ReportError(0, kContextAddWhileCurrent);
    lastError_ = 0;
    RecordChange change(file_->Descriptor(), file_->Indexes());
    const std::uint32_t position = NewRecord(dataFile_);
    lastError_ = LastIsamError();
    // Read as signed, so a zero answer or one with the top bit set counts as a failed allocation.
    if (static_cast<std::int32_t>(position) <= 0) {
        ReportError(lastError_, kContextAllocateRecord);
        position_ = 0;
        return 0;
    }
    int error = WriteRecord(dataFile_, position, image.data());
    if (error != 0) {
        ReportError(error, kContextWriteRecord);
        FailAdd(position, error);
        return 0;
    }
    KeyMAN keys(file_->Descriptor(), file_->Indexes());
    const Image keyImage = GetKeyImage();
    keys.AddKeyEntriesForAllIndexes(kAddKeyEntry, keyImage.data(), position);
    error = keys.Apply();
    if (error != 0) {
        // `quietDuplicate_` silences only duplicate-key errors; the slot is freed either way.
        if (!(quietDuplicate_ && error == isam::kDuplicateKey))
            ReportFileError(*keys.FailingEntryIndex(), error, kContextChangeKey);
        FailAdd(position, error);
        return 0;
    }
    position_ = static_cast<std::int32_t>(position);
    lastError_ = 0;
    return 1;
}

// The position must be the first record offset F plus a whole number of records. With a length of
// 100, F+300 passes and F+150 fails.
bool DBRec::OnRecordGrid() const {
    const auto first = static_cast<std::int32_t>(
        isam::FirstRecordOffset(static_cast<std::uint32_t>(recordLength_)));
    return position_ > 0 && recordLength_ > 0 && position_ >= first &&
           (position_ - first) % recordLength_ == 0;
}

int DBRec::Update() {
    if (!OnRecordGrid()) {
        ShowPlainMessage(kMsgNoRecordPosition);
        return 0;
    }
    // The old copy is sized before anything else, so a lack of memory stops the update before any
    // write.
    Image old;
    try {
        old.resize(static_cast<std::size_t>(recordLength_));
    } catch (const std::bad_alloc&) {
        ShowPlainMessage(kMsgUpdateNoMemory);
        return 0;
    }
    // Packing over the stored image keeps bytes no field covers. A read error, including a record
    // locked elsewhere, ends the update here.
    Image image = ReadBuffer();
    if (lastError_ != 0) return 0;
    old = image;
    LastUpdate.SetDate(SYSDATE::Today());
    LastUpdateTime.SetNow();
    packRefused_ = false;
    Pack(image.data());
    if (packRefused_) {
        lastError_ = kPackRefused;
        return 0;
    }
    PrepareImage(image.data());
    PrepareImage(old.data());
    BeforeUpdate();

    const std::uint32_t position = CurrentPosition();
    RecordChange change(file_->Descriptor(), file_->Indexes());
    KeyMAN keys(file_->Descriptor(), file_->Indexes());
    // Only indexes whose key changed get a remove and an add, unless `forceAllKeys_` is set. A
    // change to a non-key field moves no keys.
    for (int i = 0; i < IndexCountOf(file_->Descriptor()); ++i) {
        const IndexDefinition& index = file_->Indexes()[i];
        KeyBuffer newKey{};
        KeyBuffer oldKey{};
        BuildIndexKey(index, image.data(), position, newKey, true);
        BuildIndexKey(index, old.data(), position, oldKey, true);
        if (CompareKeyImages(index, newKey, oldKey) == 0 && !forceAllKeys_) continue;
        keys.AddKeyEntry(kRemoveKeyEntry, old.data(), position, index);
        keys.AddKeyEntry(kAddKeyEntry, image.data(), position, index);
    }
    // Data is written before keys so that a key failure can write the old image back.
    int error = WriteRecord(dataFile_, position, image.data());
    lastError_ = static_cast<std::int16_t>(error);
    if (error != 0) {
        ReportError(error, kContextWriteRecord);
        return 0;
    }
    error = keys.Apply();
    if (error != 0) {
        lastError_ = static_cast<std::int16_t>(error);
        ReportFileError(*keys.FailingEntryIndex(), error, kContextChangeKey);
        const int restoreError = WriteRecord(dataFile_, position, old.data());
        if (restoreError != 0) {
            // The new image now lies under the old keys: only a rebuild mends it.
            ReportError(restoreError, kContextWriteRecord);
            needsRebuild_ = 1;
        }
        lastError_ = static_cast<std::int16_t>(error);
        return 0;
    }
    return 1;
}

// The keys are built from the current key fields, not the stored image. The key result is not
// checked before the slot is freed.
int DBRec::Delete() {
    const std::uint32_t position = CurrentPosition();
    RecordChange change(file_->Descriptor(), file_->Indexes());
    KeyMAN keys(file_->Descriptor(), file_->Indexes());
    const Image image = GetKeyImage();
    keys.AddKeyEntriesForAllIndexes(kRemoveKeyEntry, image.data(), position);
    keys.Apply();
    const int error = FreeRecordAt(dataFile_, position);
    lastError_ = static_cast<std::int16_t>(error);
    if (error != 0) {
        ReportError(error, kContextFreeRecord);
        return 0;
    }
    return 1;
}

// ---- locks ---------------------------------------------------------------------------

void DBRec::ResetState() {
    quiet_ = 0;
    quietDuplicate_ = false;
    lockHeld_ = 0;
    position_ = 0;
    busyFlag_ = nullptr;
    reportGuard_ = 0;
    missingMessage_ = kMsgRecordMissing;
    forceAllKeys_ = 0;
}

// 1 when there is no current record or a lock is held.
int DBRec::HasLock() const {
    return position_ == 0 || lockHeld_ ? 1 : 0;
}

// Tries a trial-mode lock with the configured retries and answers with the resulting `lockHeld_`.
int DBRec::LockRecord() {
    LockRetries() = static_cast<std::int16_t>(LockRetryCount());
    lastError_ = static_cast<std::int16_t>(
        LockRecordWithRetry(dataFile_, isam::kLockModeTrial, CurrentPosition()));
    CheckLockResult(false);
    return lockHeld_;
}

// Always answers 1; the flag is cleared before the engine is asked to unlock.
int DBRec::UnlockRecord() {
    lockHeld_ = 0;
    UnlockRecordEntry(dataFile_, CurrentPosition());
    return 1;
}

}  // namespace tekra
