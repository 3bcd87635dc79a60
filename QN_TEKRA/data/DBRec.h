#pragma once
// `DBRec`: the base of every indexed record class. One object holds the
// field values of one record of one data file (its `DBFile`), packs them
// into the fixed-length record image and back, finds records through any
// index of the file, adds, rewrites and deletes records while the key
// manager keeps every index in step, and locks the record it will change.
//
// The packed record image (record-length bytes, where records lie and the
// engine's deleted mark and chain link) is described in
// QN_TEKRA/isam/records.h. The fields lie from byte 5 on, each at its
// field-table offset and width; bytes no field covers keep what the buffer
// held (0 in a new record, the stored bytes in a rewrite). Key images:
// KeyImage.h.
//
// A record is empty (position 0: a new record to add) or positioned on a
// stored record, locked by this object or not (`LockHeld`). Finds position
// it, or empty it and call `Reset` when nothing is found; `Add` positions it
// on the new record; `Update` and `Delete` act on the current position and
// lock nothing themselves: callers lock first (`HasLock`).
//
// Failures are shown by message id (8003 file not registered, 8004 record
// missing or deleted, 8005 locked by another session, 8017 `Update` without
// a valid position, 8018 `Update` without memory) and through file-error
// reports (FileErrors.h) with the context of the failing step.
//
// Record objects are used on the calling thread only.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "QN_TEKRA/data/DBFile.h"
#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/KeyImage.h"
#include "QN_TEKRA/data/KeySearch.h"
#include "QN_TEKRA/data/Record.h"
#include "QN_TEKRA/data/String.h"
#include "QN_TEKRA/isam/engine.h"

namespace tekra {

constexpr std::uint32_t kMsgRecordMissing = 8004;
constexpr std::uint32_t kMsgRecordLocked = 8005;
constexpr std::uint32_t kMsgRecordDescription = 8006;
constexpr std::uint32_t kMsgNoRecordPosition = 8017;
constexpr std::uint32_t kMsgUpdateNoMemory = 8018;
constexpr const char kLockedBySessionText[] = "This record has been locked by session %s";
constexpr int kDefaultLockRetryCount = 3;

// Last errors a record keeps besides the engine's codes.
constexpr std::int16_t kRecordLockedElsewhere = -1;
constexpr std::int16_t kBeyondEndOfFile = isam::kBeyondEnd;
// A pack refused its image (see `RefusePackedImage`): nothing was written.
constexpr std::int16_t kPackRefused = -3;

class DBRec : public RECORD {
  public:
    using Image = std::vector<unsigned char>;

    // The workspace of link lookups, copied by `Assign`.
    struct LinkWorkspace {
        unsigned char key[kMaxKeyLength] = {};
        std::int32_t words[2] = {0, 0};
        String firstText;
        std::int32_t firstWord = 0;
        String secondText;
        std::int32_t lastWords[3] = {0, 0, 0};
    };

    // Binds the record to `file`: shows 8003 when the file was never
    // registered; opens the file when it is closed, the session is open and
    // automatic opening is not suppressed (`AutoOpened` then answers 1).
    explicit DBRec(DBFile& file);
    // A record without a file (bound later by the cached records).
    DBRec();
    ~DBRec() override = default;
    DBRec(const DBRec&) = delete;
    DBRec& operator=(const DBRec&) = delete;

    // Copies every base member of `other` (a record of the same class).
    void Assign(const DBRec& other);

    // ---- virtual operations ------------------------------------------------------

    // The field object of field-table entry `field`; null out of range.
    DBVar* GetFieldVar(std::int32_t field) override;
    // Every field with a width reads / writes its stored form.
    void Unpack(unsigned char* image) override;
    void Pack(unsigned char* image) override;
    // A zeroed image; with a current position the stored record read into
    // it (deleted check per flag), the last error kept and checked.
    virtual Image ReadBuffer();
    // A zeroed image holding the packed fields.
    virtual Image GetPackedBuffer();
    // A zeroed image holding what the keys of every index are built from
    // (`PackKeyFields`): the walks, key searches and key changes need no more.
    Image GetKeyImage();
    // The fields of `Pack` that an index may read; by default all of
    // `Pack`. A record whose pack also does costly work that no key reads
    // (the sealing of a card area) leaves that out.
    virtual void PackKeyFields(unsigned char* image) { Pack(image); }
    // Stamps the update date and time, packs and rewrites the record at the
    // current position without touching an index. The engine's error;
    // `kPackRefused` (nothing written) when the pack refused its image.
    virtual int WriteData();
    // Makes `position` current, then `Reread`. The last error.
    virtual int ReadAt(std::int32_t position);
    // With a current position: reads and, without error, unpacks. The last
    // error.
    virtual int Reread();
    void Reset() override = 0;
    virtual int RecordType() const { return 0; }
    // Searches `index` with the key of `image` (mode 0 exact, 1 first in
    // low/high), locks the record unless `noLock`, reads it into `image` and
    // unpacks it. A record locked elsewhere is still read (last error -1,
    // 8005 shown unless quiet). The position, 0 when none (then `Reset`);
    // without a usable record no lock is kept (`LockHeld` 0).
    virtual std::int32_t FindFromBuffer(const IndexDefinition& index, unsigned char* image,
                                        bool noLock, int mode, const unsigned char* low,
                                        const unsigned char* high);
    virtual int IsCached() const { return 0; }
    // Attempts of a lock by this record.
    virtual int LockRetryCount() const { return kDefaultLockRetryCount; }
    virtual const IndexDefinition& MapIndexForRegion(const IndexDefinition& index) { return index; }
    virtual void BeforeUpdate() {}
    virtual void PrepareImage(unsigned char* /*image*/) {}
    // The field object with that id (first match); null when none.
    virtual DBVar* FieldVarById(std::uint32_t fieldId);
    virtual Image NewRecordBuffer();
    // Unless quiet: 8005 with the record name, then, for a non-empty
    // session text, "This record has been locked by session %s".
    virtual void ReportLocked(const char* sessionText);
    // Rewrites the current record and the keys that changed (every key when
    // forced). 1 on success; 0 after 8017 / 8018, a failed read, a refused
    // pack or a failed write (nothing changed) or a failed key change (old
    // keys and old image restored; when the old image cannot be written back,
    // that write is reported too and `NeedsRebuild` answers 1).
    virtual int Update();
    // Removes the current record's keys, then frees the record. 1 when the
    // record was freed; the position stays.
    virtual int Delete();
    // Adds the fields as a new record. 1 with the new position current; the
    // engine keeps the new record locked (`LockHeld` stays 0). 0 on failure,
    // the new position freed again (when that free fails it is reported and
    // `NeedsRebuild` answers 1: a live record without keys stays behind); 0
    // with nothing allocated when the pack refused its image. With
    // `SetQuietDuplicate`, a key that another process added first is not
    // reported: 0 with `LastError` isam::kDuplicateKey, for the caller to
    // take the other record.
    virtual int Add();
    virtual std::int32_t FindFirst(const IndexDefinition& index, const unsigned char* low,
                                   const unsigned char* high);
    virtual std::int32_t FindNext(const IndexDefinition& index, bool wrap, const unsigned char* low,
                                  const unsigned char* high);
    virtual std::int32_t FindPrev(const IndexDefinition& index, bool wrap, const unsigned char* low,
                                  const unsigned char* high);
    virtual std::int32_t FindLast(const IndexDefinition& index, const unsigned char* low,
                                  const unsigned char* high);
    virtual void AssignNewId() {}
    virtual void ReleaseId() {}
    virtual int InitNewRecord() { return 1; }
    // 1 when the data file holds no active record.
    virtual int IsFileEmpty();
    // `FindFromBuffer` (exact) on an image filled from one value per
    // segment; 0 (and `Reset`) when the values do not fit the segments.
    virtual std::int32_t FindByValueList(const IndexDefinition& index, bool noLock,
                                         std::span<const KeyValue> values);
    // The text of message 8006.
    virtual String Description();
    virtual void AfterCopy() {}
    // Keys of the index: between the region's boundary keys when the
    // multi-office switch is on and the index has a region mode (region
    // 0xFFFF: the current region), else the whole index.
    virtual std::uint32_t CountKeys(const IndexDefinition& index, std::uint16_t lowRegion,
                                    std::uint16_t highRegion);
    virtual int IsDescriptionBlank() { return 0; }
    // Exact find on the packed fields without lock; 1 when found.
    virtual int FindUnlocked(const IndexDefinition& index);
    virtual void SetDefaultOffice(std::int32_t, std::int32_t) {}
    // Stores `id` as the record's own id (the classes with an id member).
    virtual void SetId(std::uint32_t /*id*/) {}
    // Takes the fields of `other` (same layout) through a packed image.
    virtual void CopyFieldsFrom(DBRec& other);
    // Assign, CopyFieldsFrom, AfterCopy.
    virtual DBRec& CopyRecord(DBRec& other);

    // ---- non-virtual operations --------------------------------------------

    void ResetState();
    // 1 when a write is allowed: no current record, or its lock is held.
    int HasLock() const;
    // Locks the current record with retries; the lock-held flag.
    int LockRecord();
    // Releases it; 1.
    int UnlockRecord();
    std::int32_t Find(const IndexDefinition& index, bool noLock, int mode, const unsigned char* low,
                      const unsigned char* high);
    std::int32_t FindByValues(const IndexDefinition& index, bool noLock,
                              std::initializer_list<KeyValue> values) {
        return FindByValueList(index, noLock,
                               std::span<const KeyValue>(values.begin(), values.size()));
    }
    // Builds the key of the packed fields into `key` and searches (mode 0
    // exact, else at or after) without reading; engine errors reported with
    // context 240. The position.
    std::int32_t SeekKey(const IndexDefinition& index, unsigned char* key, int mode);
    // One key step after `key`; engine errors reported with context 240.
    std::int32_t NextKey(const IndexDefinition& index, unsigned char* key, bool wrap,
                         const unsigned char* low, const unsigned char* high);
    // The first key at or after the key of the values, into `key`; the
    // position (0 when none, or the values do not fit).
    std::int32_t SeekKeyByValues(const IndexDefinition& index, unsigned char* key,
                                 std::initializer_list<KeyValue> values);
    // The key of the current fields and position; the null-rule verdict.
    int BuildKey(const IndexDefinition& index, unsigned char* key, bool upperCase);
    // Writes a key's segment values back into the fields.
    void SetFromKey(const IndexDefinition& index, const unsigned char* key, bool upperCase);
    int SameImage(DBRec& other);
    // Reads the stored record at `position` into `buffer` (record length)
    // and checks it; the last error.
    int ReadRawAt(std::int32_t position, unsigned char* buffer);

    // ---- state -------------------------------------------------------------

    DBFile* File() const { return file_; }
    const char* RecordName() const;
    std::int32_t Position() const { return position_; }
    void SetPosition(std::int32_t position) { position_ = position; }
    std::int16_t LastError() const { return lastError_; }
    std::int32_t RecordLength() const { return recordLength_; }
    std::int16_t DataFileNumber() const { return dataFile_; }
    std::int16_t LockHeld() const { return lockHeld_; }
    std::int32_t AutoOpened() const { return autoOpened_; }
    // 1 after a failed change left the data file and its indexes out of step
    // (a stored image under keys of another, or a record without keys): the
    // file needs a rebuild.
    std::int32_t NeedsRebuild() const { return needsRebuild_; }
    void SetQuiet(std::int32_t quiet) { quiet_ = quiet; }
    void SetQuietDuplicate(bool quiet) { quietDuplicate_ = quiet; }
    void SetBusyFlag(std::int32_t* flag) { busyFlag_ = flag; }
    void SetDeletedCheck(std::int32_t check) { deletedCheck_ = check; }
    void SetMissingRecordMessage(std::uint32_t id) { missingMessage_ = id; }
    void SetForceAllKeys(std::int32_t force) { forceAllKeys_ = force; }

    DateVar DateCreated;
    DateVar LastUpdate;
    TimeVar LastUpdateTime;
    LinkWorkspace linkWorkspace;

  protected:
    // Called by a `Pack` whose image must not reach the file (its protected
    // fields could not be sealed): the `Add`, `Update` or `WriteData` that
    // asked for the pack writes nothing and fails with `kPackRefused`.
    void RefusePackedImage() { packRefused_ = true; }
    // Binds a record built without a file (the cached records) to `file`:
    // its data-file number and record length. Opens nothing.
    void BindFile(DBFile& file);
    // After every read: 1 when the image holds a usable record. Deleted
    // (-2): 8004, the stale keys removed, position 0. Beyond the end
    // (kBeyondEndOfFile):
    // `Reset`, position 0. Other errors: report (40170), then as beyond the
    // end. No
    // error at position 0: `Reset`.
    int CheckReadResult(const unsigned char* image);
    // After a read that may have locked: sets the lock-held flag; reports a
    // record locked elsewhere. 0 when that report was made.
    int CheckLockResult(bool noLock);

  private:
    template <class Show>
    void WithBusyFlagOff(Show show);
    // Calls `visit(field, bytes, width)` for every field stored inside the record.
    template <class Visit>
    void ForEachStoredField(unsigned char* image, Visit visit);
    std::uint32_t CurrentPosition() const { return static_cast<std::uint32_t>(position_); }
    const FileDescriptor* Descriptor() const { return file_ ? &file_->Descriptor() : nullptr; }
    int FieldCount() const;
    bool OnRecordGrid() const;
    void RemoveStaleKeys(const unsigned char* image);
    void FailAdd(std::uint32_t position, int error);
    void ReportError(int error, std::uint32_t context);
    // Takes the result of a record-level find: position, checks, unpack.
    std::int32_t AfterWalk(std::uint32_t found, Image& image);

    std::int32_t quiet_ = 0;
    bool quietDuplicate_ = false;
    std::int32_t* busyFlag_ = nullptr;
    std::int32_t deletedCheck_ = 1;
    std::int16_t lastError_ = 0;
    std::int32_t position_ = 0;
    std::int32_t recordLength_ = 0;
    std::int16_t dataFile_ = 0;
    std::int16_t lockHeld_ = 0;
    DBFile* file_ = nullptr;
    std::uint32_t missingMessage_ = kMsgRecordMissing;
    std::int32_t forceAllKeys_ = 0;
    std::int32_t reportGuard_ = 0;
    std::int32_t autoOpened_ = 0;
    std::int32_t needsRebuild_ = 0;
    // Set by `RefusePackedImage`; cleared before each pack for a write.
    bool packRefused_ = false;
};

// The session text of a record locked elsewhere: empty (the engine does not
// tell who holds a lock).
const char* LockSessionText();

}  // namespace tekra
