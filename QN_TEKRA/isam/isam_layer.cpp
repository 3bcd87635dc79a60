// The ISAM layer: records with all their keys, current records, reads,
// locks, transactions, sets, contexts and file sets (see isam_layer.h).
#include "QN_TEKRA/isam/isam_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "QN_TEKRA/isam/data_records.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/key_batch.h"
#include "QN_TEKRA/isam/lock_table.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "platform/os/file.h"

namespace isam {
namespace {

constexpr std::uint8_t kDeletedMark = 0xFF;
constexpr std::uint8_t kVariableMark = 0xFE;
// Bytes at the end of a key in an index with duplicates that are not part of the key value;
// IndexKey, ReadIsamKeyed and ExtractIndexKeys work with keyLength minus these, so a 12-byte key
// holds an 8-byte value.
constexpr int kDuplicatesSuffix = 4;
// lastReadKey keeps at most this many leading bytes of the key of the last record read.
constexpr std::size_t kLastReadKeyBytes = 128;
// A collating table, when a definition gives one, must be exactly this many bytes.
constexpr std::size_t kCollatingBytes = 512;
// A file name with its terminating zero must stay under this size, or IsamFileName gives back an
// empty name.
constexpr std::size_t kMostNameBytes = 256;
constexpr int kModeMask = 0x0F;        // segment mode bits
constexpr int kNullTestMask = 0x0F;    // null-key test bits of an entry's flags
constexpr int kLockModeBits = 0x0F;    // lock mode bits of a transaction's mode
constexpr int kFirstVariableMode = 4;  // modes 4 and 5: variable segments
constexpr int kLastVariableMode = 5;
// Positions are unsigned 32-bit values: PhysicalRead stops with kBeyondEnd when a forward step
// would pass the largest one.
constexpr std::int64_t kLastPosition = 0xFFFFFFFFll;
// A segment of this mode marks where AddIsamRecord writes the instance's serial number into a new
// record.
constexpr int kSerialSegmentMode = 3;
// Segment modes from this one up take a schema field, checked in DefineIsamIndex when the
// definition asks for it.
constexpr int kFirstTypedMode = 12;
// Passed as the user flags when IsamInit starts the engine.
constexpr std::uint16_t kStartUserFlags = 33;
// A record the data file's filter turns away (never an answer of a call).
constexpr int kFilteredOut = -1000;

// kOk goes through untouched; any other code is recorded by SetIsamError against the file, and its
// result is returned, so a public call can end in `return Fail(rc, file)`.
int Fail(int code, int file) {
    return code == kOk ? kOk : SetIsamError(code, file);
}

// True for modes in the ranges kIsamLockWrite to kIsamLockRead and kIsamLockReadEntry to
// kIsamLockMode13; SetIsamLockMode uses it to decide whether a mode may be switched directly or
// suspended.
bool ActiveLockMode(int mode) {
    return (mode >= kIsamLockWrite && mode <= kIsamLockRead) ||
           (mode >= kIsamLockReadEntry && mode <= kIsamLockMode13);
}

// A record slot deleted (0xFF) or freed as variable space (0xFE 0xFE).
bool DeletedSlot(const std::uint8_t* record) {
    // The second byte is read only when the first is the variable mark, so a single deleted mark
    // is enough to pass a slot over.
    return record[0] == kDeletedMark || (record[0] == kVariableMark && record[1] == kVariableMark);
}

// The entry of a file number, the table grown to it. The table's room for
// every number is kept from the start, so growing never moves the entries
// (callers hold pointers to two of them at once).
IsamEntry* EntryOf(IsamState& s, int file) {
    // Any number outside 0 to kIsamMostFiles - 1 has no entry; callers turn the null into
    // kBadFileNumber or a similar code.
    if (file < 0 || file >= kIsamMostFiles) return nullptr;
    // Room for every file number is kept, so that an entry never moves while
    // a caller holds it.
    if (s.entries.capacity() < static_cast<std::size_t>(kIsamMostFiles)) {
        s.entries.reserve(kIsamMostFiles);
    }
    // New slots are default entries; e.g. a table of 3 asked for file 7 grows to 8 entries, all
    // within the reserved room.
    if (file >= static_cast<int>(s.entries.size()))
        s.entries.resize(static_cast<std::size_t>(file) + 1);
    return &s.entries[static_cast<std::size_t>(file)];
}

// A data file of the call with its ISAM entry.
struct DataSet {
    int file = -1;
    FileControlBlock* fcb = nullptr;
    IsamEntry* entry = nullptr;
    // The fixed record length of the data file's header; only valid once OpenData has set fcb.
    int RecordLength() const { return fcb->header.recordLength; }
};

// An index of the call with its entry and its data file.
struct IndexSet {
    int file = -1;
    FileControlBlock* fcb = nullptr;
    IsamEntry* entry = nullptr;
    DataSet data;
};

// Fills `d` only when the file is open and not an index; the first time a data file is seen its
// entry is marked as data with itself as its data file, which lets later calls treat data files
// and indexes alike through entry->dataFile.
int OpenData(EngineInstance& inst, int file, DataSet* d) {
    if (!inst.isam) return kIsamNotInitialised;
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, file, &error);
    if (!fcb) return error;
    if (fcb->IsIndex()) return kWrongFileKind;
    IsamEntry* entry = EntryOf(*inst.isam, file);
    if (!entry) return kBadFileNumber;
    if (!entry->isData) {
        entry->isData = true;
        entry->dataFile = static_cast<std::int16_t>(file);
    }
    d->file = file;
    d->fcb = fcb;
    d->entry = entry;
    return kOk;
}

// The open key file of an index entry: 608 when its key length is not the
// one the definition gave.
int OpenKeyFile(EngineInstance& inst, int file, const IsamEntry& entry, FileControlBlock** out) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, file, &error);
    if (!fcb) return error;
    if (!fcb->IsIndex()) return kWrongFileKind;
    // The key length stored in the open index must equal the defined one, so no key is built
    // against a file of another shape.
    if (KeyIndex(inst, *fcb).Shape().keyLength != entry.keyLength) return kSetKeyDiffers;
    *out = fcb;
    return kOk;
}

int OpenIndex(EngineInstance& inst, int file, IndexSet* ix) {
    if (!inst.isam) return kIsamNotInitialised;
    IsamEntry* entry = EntryOf(*inst.isam, file);
    if (!entry) return kBadFileNumber;
    // An entry not defined as an index: a file that is open there is the wrong kind, otherwise the
    // lookup's own error is returned.
    if (!entry->isIndex) {
        int error = kOk;
        return LookupOpenFile(inst, file, &error) ? kWrongFileKind : error;
    }
    int rc = OpenKeyFile(inst, file, *entry, &ix->fcb);
    if (rc != kOk) return rc;
    ix->file = file;
    ix->entry = entry;
    // The index's data file is opened too, so ix.data is ready for ReadFoundRecord and its filter.
    return OpenData(inst, entry->dataFile, &ix->data);
}

// The key index `ix` holds for a record; `*present` false when it holds none
// (a condition that rejects the record, or a key made only of the null byte).
int IndexKey(const IsamEntry& data, const IsamEntry& ix, const std::uint8_t* record,
             int recordLength, std::uint32_t position, std::vector<std::uint8_t>* key,
             bool* present) {
    *present = false;
    // A condition that gives zero means the record has no key in this index; it is evaluated
    // against the data file's schema.
    if (ix.condition &&
        EvaluateCondition(ix.condition.get(), record, recordLength, data.schema.get()) == 0) {
        return kOk;
    }
    // The key is sized to the full key length and zeroed before BuildRecordKey writes the segments
    // (and the position suffix for duplicates).
    key->assign(static_cast<std::size_t>(ix.keyLength), 0);
    const int rc = BuildRecordKey(ix.segments, record, recordLength, ix.keyLength, ix.duplicates,
                                  position, ix.collating.empty() ? nullptr : ix.collating.data(),
                                  data.schema ? &data.keySchema : nullptr, key->data());
    if (rc != kOk) return rc;
    if ((ix.flags & kNullTestMask) == kIsamNullKeyTest) {
        // Only the value bytes are tested against nullByte; e.g. keyLength 12 with duplicates
        // tests the first 8 bytes, leaving the position suffix out.
        const int value = ix.keyLength - (ix.duplicates ? kDuplicatesSuffix : 0);
        if (std::all_of(key->begin(), key->begin() + value,
                        [&](std::uint8_t b) { return b == ix.nullByte; })) {
            return kOk;
        }
    }
    *present = true;
    return kOk;
}

// The record at `position` becomes current for its data file and every index.
// `built`: the key of index `builtFor` from this record, built already (the
// key that found it).
// The keys of the other indexes are built when first asked for: a walk
// through one index builds none of them.
void MakeCurrent(IsamState& s, DataSet& d, std::uint32_t position, const std::uint8_t* record,
                 const IsamEntry* builtFor = nullptr,
                 const std::vector<std::uint8_t>* built = nullptr) {
    // currentPosition can later be moved by SwapCurrentRecord or RestoreIsamContext, while
    // currentRecordPosition stays with the copied record, so CurrentKeyReady builds a pending key
    // from that copy at its own position.
    d.entry->currentPosition = position;
    d.entry->currentRecord.assign(record, record + d.RecordLength());
    d.entry->currentRecordPosition = position;
    for (std::int16_t k : d.entry->members) {
        IsamEntry& ix = s.entries[static_cast<std::size_t>(k)];
        if (&ix == builtFor && built) {
            ix.currentKey.assign(built->begin(), built->end());
            ix.currentValid = true;
            ix.currentPending = false;
            continue;
        }
        // The key of every other index is marked pending and built by CurrentKeyReady only when
        // asked for, so a walk through one index builds one key per record.
        ix.currentPending = true;
    }
}

// Index `ix`'s current key, built now when it was left pending: the same key
// MakeCurrent would have built from the same record.
IsamEntry& CurrentKeyReady(IsamState& s, IsamEntry& ix) {
    if (!ix.currentPending) return ix;
    ix.currentPending = false;
    ix.currentValid = false;
    // With no usable data file or no copied record the key stays not valid: the index then has no
    // current key.
    if (ix.dataFile < 0 || static_cast<std::size_t>(ix.dataFile) >= s.entries.size()) return ix;
    const IsamEntry& data = s.entries[static_cast<std::size_t>(ix.dataFile)];
    if (data.currentRecord.empty()) return ix;
    bool present = false;
    const int rc =
        IndexKey(data, ix, data.currentRecord.data(), static_cast<int>(data.currentRecord.size()),
                 data.currentRecordPosition, &ix.currentKey, &present);
    // A record the index holds no key for (condition false or all-null value) leaves the index
    // with no current key.
    ix.currentValid = rc == kOk && present;
    return ix;
}

bool HoldsAnyLock(const EngineInstance& inst, int file, std::uint32_t position) {
    return inst.locks->HoldsAny(file, position);
}

// The lock of a record found while an ISAM lock mode is set (not suspended).
// `*taken` when this call made the lock.
int PostReadLock(EngineInstance& inst, DataSet& d, std::uint32_t position, bool* taken) {
    *taken = false;
    const IsamState& s = *inst.isam;
    // No lock is taken when no mode is set or the mode is suspended.
    if (s.lockMode == kIsamLockNone || s.lockMode == kIsamLockSuspend) return kOk;
    const bool held = HoldsAnyLock(inst, d.file, position);
    std::uint8_t flags = kLockForIsam;
    // AddIsamRecord sets justAdded around its call, so the lock of a freshly placed record carries
    // kLockAlreadyHeld.
    if (s.justAdded) flags |= kLockAlreadyHeld;
    inst.eng_errcode = 0;
    const int rc = inst.locks->LockRecord(inst, *d.fcb, position, s.lockMode, flags);
    *taken = rc == kOk && !held;
    return rc;
}

// One record read carrying the call's lock request bits (kReadLockTrial,
// kReadLockWait).
int ReadWithBits(EngineInstance& inst, FileControlBlock& fcb, std::uint32_t position,
                 std::uint8_t* buffer, int lockBits) {
    // ReadFoundRecord passes the call's lock bits through here; PhysicalRead's look at a slot
    // passes 0.
    return ReadRecord(inst, fcb, position, buffer, lockBits);
}

// Locks (by the lock mode), reads and checks the record a key or a physical
// step found, then makes it current. 160 when it was deleted under the reader
// or, read through an index, no longer carries the key that found it;
// kFilteredOut (lock given back, nothing made current) when the data file's
// filter turns it away.
int ReadFoundRecord(EngineInstance& inst, DataSet& d, const IsamEntry* ix, std::uint32_t position,
                    const std::vector<std::uint8_t>* foundKey, std::uint8_t* buffer, int lockBits) {
    // A lock this read takes (by the lock mode or the call's request bits)
    // is given back when the record turns out changed.
    const bool heldBefore = HoldsAnyLock(inst, d.file, position);
    bool taken = false;
    int rc = PostReadLock(inst, d, position, &taken);
    if (rc != kOk) return rc;
    auto undo = [&] {
        // Gives back a lock only when none was held before this read and one is held now, so a
        // lock the caller already had outlives a retry.
        if (!heldBefore && HoldsAnyLock(inst, d.file, position)) {
            inst.locks->UnlockRecord(inst, *d.fcb, position);
        }
    };
    rc = ReadWithBits(inst, *d.fcb, position, buffer, lockBits);
    if (rc != kOk) {
        undo();
        return rc;
    }
    // A slot deleted between finding and reading it: the caller may search again.
    if (DeletedSlot(buffer)) {
        undo();
        return kRecordChanged;
    }
    if (ix) {
        // Read through an index: the record still carries the key that found
        // it (that key is then its current key in the index).
        bool present = false;
        // checkKey is a buffer kept in the state and reused on every read through an index.
        std::vector<std::uint8_t>& key = inst.isam->checkKey;
        rc = IndexKey(*d.entry, *ix, buffer, d.RecordLength(), position, &key, &present);
        // The rebuilt key is compared with the whole found key, position suffix included for
        // duplicates, so any change to the key's fields counts as a changed record.
        if (rc != kOk || !present || key != *foundKey) {
            undo();
            return kRecordChanged;
        }
    }
    // The filter is tested last, after the lock is held and the key checked; a zero from it gives
    // the lock back and makes nothing current.
    if (d.entry->filter && EvaluateCondition(d.entry->filter.get(), buffer, d.RecordLength(),
                                             d.entry->schema.get()) == 0) {
        undo();
        return kFilteredOut;
    }
    // The found key goes on to MakeCurrent, so this index's current key is set without a rebuild;
    // a physical read passes none and every index is left pending.
    MakeCurrent(*inst.isam, d, position, buffer, ix, foundKey);
    return kOk;
}

using KeySearch = std::function<int(KeyIndex&, std::uint8_t*, std::uint32_t*)>;

// Search and read through an index, tried again (with the call's lock request
// bits each time) while the record changed under the reader, at most 10 times.
// A key outside `prefix` counts as not found. A record the data file's filter
// turns away is passed over: the search goes on from its key in `onward`
// (kFindAfter or kFindBefore; 0 when a read of one key has nothing further).
int SearchAndRead(EngineInstance& inst, IndexSet& ix, const KeySearch& search,
                  const std::vector<std::uint8_t>* prefix, std::uint8_t* buffer,
                  std::vector<std::uint8_t>* found, int lockBits, int onward) {
    if (!buffer) return kNullRecordBuffer;
    IsamState& s = *inst.isam;
    int rc = kRecordChanged;
    std::vector<std::uint8_t> passed;  // the key of the last record filtered out
    // The loop runs only while the record changed; any other result ends it, e.g. two changed
    // reads then a good one use three tries.
    for (int tries = 0; tries < kIsamReadTries && rc == kRecordChanged; ++tries) {
        KeyIndex index(inst, *ix.fcb);
        // The found key is held in the state's foundKey buffer, which ReadFoundRecord and
        // MakeCurrent receive by address.
        std::vector<std::uint8_t>& key = s.foundKey;
        key.assign(static_cast<std::size_t>(ix.entry->keyLength), 0);
        std::uint32_t position = 0;
        // After a filtered record the caller's search is not repeated: the next key is sought from
        // the passed one in the `onward` direction.
        rc = passed.empty() ? search(index, key.data(), &position)
                            : index.FindKey(passed.data(), static_cast<FindMode>(onward),
                                            key.data(), &position);
        if (rc != kOk) break;
        // Position 0 means no key found; a key whose first bytes differ from `prefix` is outside
        // the range, e.g. prefix A B rejects a key starting A C.
        if (position == 0 || (prefix && !std::equal(prefix->begin(), prefix->end(), key.begin()))) {
            rc = kNoSuchRecord;
            break;
        }
        // A hook, when set, called between finding a key and reading its record.
        if (s.afterKeyFound) s.afterKeyFound();
        rc = ReadFoundRecord(inst, ix.data, ix.entry, position, &key, buffer, lockBits);
        if (rc == kFilteredOut) {
            if (onward == 0) {
                rc = kNoSuchRecord;
                break;
            }
            passed = key;
            rc = kRecordChanged;
            --tries;  // not a try: the next key is another record
            continue;
        }
        if (rc == kOk) {
            // Only on success: lastReadKey keeps up to kLastReadKeyBytes of the key, and `found`
            // the whole key for the set functions.
            s.lastReadKey.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                key.size(), kLastReadKeyBytes)));
            if (found) *found = key;
        }
    }
    return rc;
}

// Physical order: from `start`, stepping by `direction` over deleted slots
// and records the filter turns away.
// Passing the first record is 27, passing the end 30; both, and a short read,
// are reported as 101.
int PhysicalRead(EngineInstance& inst, DataSet& d, std::int64_t start, int direction,
                 std::uint8_t* buffer, int lockBits) {
    if (!buffer) return kNullRecordBuffer;
    const std::int64_t length = d.RecordLength();
    // The offset of the first record slot for this record length; a position below it is before
    // every record.
    const std::int64_t first = FirstRecordOffset(static_cast<std::uint32_t>(length));
    std::int64_t position = start;
    int rc = kOk;
    for (;;) {
        if (position < first) {
            rc = kBeforeFirstRecord;
            break;
        }
        if (position > kLastPosition) {
            rc = kBeyondEnd;
            break;
        }
        const auto at = static_cast<std::uint32_t>(position);
        // The slot is first read with no lock request, only to see whether it is deleted.
        rc = ReadWithBits(inst, *d.fcb, at, buffer, 0);
        if (rc != kOk) break;
        if (!DeletedSlot(buffer)) {
            rc = ReadFoundRecord(inst, d, nullptr, at, nullptr, buffer, lockBits);
            // A live slot is read again through ReadFoundRecord with the lock and the call's bits;
            // a changed or filtered record is stepped over like a deleted slot.
            if (rc != kRecordChanged && rc != kFilteredOut) break;
        }
        std::int64_t step = length;
        if (direction > 0 && buffer[0] == kVariableMark && buffer[1] == kVariableMark) {
            // A freed variable slot gives its own length; one shorter than a
            // record would never move on.
            step = std::max<std::int64_t>(GetU32(buffer + 2), length);
        }
        // Backward steps move by the record length alone: a freed slot's own length is used only
        // going forwards.
        position += direction > 0 ? step : -length;
    }
    // The walk's end in either direction and a short read all mean "no such record" to the caller.
    if (rc == kBeforeFirstRecord || rc == kBeyondEnd || rc == kShortRead) rc = kNoSuchRecord;
    return rc;
}

// Deletes keys added so far (newest first).
void TakeBackKeys(EngineInstance& inst,
                  const std::vector<std::pair<int, std::vector<std::uint8_t>>>& added,
                  std::uint32_t position) {
    // Undoes in reverse of the order added; a key file no longer open is passed over and each
    // step's result is not returned, so every recorded key is tried.
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
        int error = kOk;
        if (FileControlBlock* kf = LookupOpenFile(inst, it->first, &error)) {
            KeyIndex(inst, *kf).DeleteKey(it->second.data(), position);
        }
    }
}

// Adds keys deleted so far back (newest first).
void PutBackKeys(EngineInstance& inst,
                 const std::vector<std::pair<int, std::vector<std::uint8_t>>>& deleted,
                 std::uint32_t position) {
    // Each key goes back with kAddMustBeIndex, as AddIsamRecord and RewriteIsamRecord add them.
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
        int error = kOk;
        if (FileControlBlock* kf = LookupOpenFile(inst, it->first, &error)) {
            KeyIndex(inst, *kf).AddKey(it->second.data(), position, kAddMustBeIndex);
        }
    }
}

// Starts the batch a record's keys go in (key_batch.h) when its indexes are
// all members of one index file and their member numbers run without a gap.
void StartKeyBatch(EngineInstance& inst, const std::vector<std::int16_t>& members,
                   std::optional<KeyBatch>* batch) {
    FileControlBlock* host = nullptr;
    int low = 0;
    int high = -1;
    for (std::int16_t k : members) {
        int error = kOk;
        FileControlBlock* kf = LookupOpenFile(inst, k, &error);
        // Any member not open, not an index or hosted by another file leaves `batch` empty, and
        // keys then go one by one.
        if (!kf || !kf->IsIndex() || (host && kf->Host() != host)) return;
        host = kf->Host();
        // low and high track the smallest and largest member number: members 2, 3, 4 give 4 - 2 +
        // 1 = 3, the member count, so the batch starts; members 2 and 4 give 3 against 2 and none
        // does.
        low = high < 0 ? kf->member : std::min<int>(low, kf->member);
        high = std::max<int>(high, kf->member);
    }
    if (host && static_cast<std::size_t>(high - low + 1) == members.size())
        batch->emplace(inst, *host, low, high);
}

// A record's change is one change of the data file and the files of its
// indexes, taken in the definition's order (every process takes them in the
// same order) before any lock of theirs: whole or not at all.
int TakeRecordFiles(EngineInstance& inst, const DataSet& d, ChangeSetScope& change) {
    // The data file first, then each index file in members order; an index file that is not open
    // is left out.
    std::vector<FileControlBlock*> files{d.fcb};
    for (std::int16_t k : d.entry->members) {
        int error = kOk;
        if (FileControlBlock* kf = LookupOpenFile(inst, k, &error)) files.push_back(kf);
    }
    return change.Begin(files);
}

void UnlockIfHeld(EngineInstance& inst, DataSet& d, std::uint32_t position) {
    if (HoldsAnyLock(inst, d.file, position)) inst.locks->UnlockRecord(inst, *d.fcb, position);
}

// Files of a definition that own a system file: the data file and each
// index file that is not a member of another.
std::vector<int> HostFiles(const IsamFileDefinition& def) {
    // Index i lives in file dataFile + 1 + i; e.g. data file 10 with indexes of members 0, 1, 0
    // gives files 10, 11 and 13.
    std::vector<int> files{def.dataFile};
    for (std::size_t i = 0; i < def.indexes.size(); ++i) {
        if (def.indexes[i].member == 0) files.push_back(def.dataFile + 1 + static_cast<int>(i));
    }
    return files;
}

void ResetEntries(EngineInstance& inst, const IsamFileDefinition& def) {
    if (!inst.isam) return;
    IsamState& s = *inst.isam;
    // The data file's saved contexts go first, as they refer to the entries cleared below.
    FreeIsamContexts(inst, def.dataFile);
    // i from 0 to the index count covers the data file (i 0) and each index file (dataFile + i).
    for (std::size_t i = 0; i <= def.indexes.size(); ++i) {
        const int file = def.dataFile + static_cast<int>(i);
        // A set active on any of these files ends with them.
        if (s.setIndex == file) s.setIndex = -1;
        if (IsamEntry* e = EntryOf(s, file)) *e = IsamEntry{};
    }
}

}  // namespace

// ---- state ----------------------------------------------------------------------

SavedContext* ContextTable::Find(std::int16_t id) {
    // inUse is indexed by the id taken as unsigned 16 bits, so -1 is slot 65535; an id not marked
    // there is not searched for, and the bucket is that same value modulo the bucket count.
    if (buckets.empty() || !inUse[static_cast<std::uint16_t>(id)]) return nullptr;
    auto& chain = buckets[static_cast<std::uint16_t>(id) % buckets.size()];
    for (SavedContext& c : chain) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

SavedContext& ContextTable::Add(std::int16_t id) {
    // No check for an existing id: SaveIsamContext calls Find first. buckets must not be empty,
    // which EnsureContexts sees to.
    auto& chain = buckets[static_cast<std::uint16_t>(id) % buckets.size()];
    chain.push_back(SavedContext{});
    inUse[static_cast<std::uint16_t>(id)] = true;
    chain.back().id = id;
    return chain.back();
}

int ContextTable::Count() const {
    int n = 0;
    // The number of saved contexts, summed over all buckets.
    for (const auto& chain : buckets) n += static_cast<int>(chain.size());
    return n;
}

int WithEngine(const std::function<int(EngineInstance&)>& body) {
    // The engine lock is held for the whole body, and both error codes are cleared first so an
    // error seen afterwards is the body's own; with no current instance the body never runs.
    eng_acquire(kFnIsam261);
    EngineInstance* inst = CurrentInstance();
    if (!inst) {
        eng_release(kFnIsam261);
        return kNoInstance;
    }
    inst->eng_errcode = 0;
    inst->isamError = 0;
    const int rc = body(*inst);
    eng_release(kFnIsam261);
    return rc;
}

int IsamInit(int indexBuffers, int files, int nodeSectors) {
    // More files than kIsamMostFiles are refused before any instance is made.
    if (files > kIsamMostFiles) return Fail(kIsamTooManyFiles, 0);
    EngineInstance* mine = GetThreadInstance();
    const bool registered = mine && mine->registered;
    // A thread with a registered instance takes the engine lock here; otherwise an unnamed
    // instance is registered for it.
    if (registered) {
        eng_acquire(kFnIsam261);
    } else {
        // An unnamed instance for this thread: named ones are refused.
        const int rc = RegisterInstance(nullptr);
        if (rc != kOk) return rc;
    }
    EngineInstance& inst = *CurrentInstance();
    int rc = kOk;
    // A second IsamInit on the same instance is refused and keeps the existing state.
    if (inst.isam) {
        rc = kAlreadySetUp;
    } else {
        try {
            auto state = std::make_unique<IsamState>();
            // Room for every file number is reserved at once, so EntryOf's growth never moves an
            // entry.
            state->entries.reserve(kIsamMostFiles);
            state->entries.resize(static_cast<std::size_t>(std::max(files, 0)));
            inst.isam = std::move(state);
        } catch (const std::bad_alloc&) {
            rc = kIsamNoMemory;
        }
        // The engine is started only if this instance has not started it; if the start fails the
        // ISAM state is dropped so a later IsamInit can try again.
        if (rc == kOk && !inst.started) {
            StartEngineBlock block{};
            block.files = static_cast<std::int16_t>(files);
            block.userFlags = kStartUserFlags;
            block.indexBuffers = static_cast<std::int16_t>(indexBuffers);
            // Data buffers are given the same count as index buffers.
            block.dataBuffers = static_cast<std::int16_t>(indexBuffers);
            block.nodeSectors = static_cast<std::int16_t>(nodeSectors);
            CallArgs args;
            args.pointer = &block;
            rc = HandleStartEngine(inst, args);
            if (rc != kOk) inst.isam.reset();
        }
    }
    if (rc != kOk) SetIsamError(rc, 0);
    // An instance this call registered is unregistered again on failure, leaving the thread as it
    // was.
    if (rc != kOk && !registered) UnregisterInstance(nullptr);
    eng_release(kFnIsam261);
    return rc;
}

// ---- definitions and file sets ----------------------------------------------

int DefineIsamIndex(EngineInstance& inst, const IsamFileDefinition& def, int index, int member) {
    if (!inst.isam) return Fail(kIsamNotInitialised, def.dataFile);
    if (index < 0 || index >= static_cast<int>(def.indexes.size())) {
        return Fail(kBadMember, def.dataFile);
    }
    const IsamIndexDefinition& d = def.indexes[static_cast<std::size_t>(index)];
    // Index `index` of the definition always lives in file dataFile + 1 + index.
    const int keyFile = def.dataFile + 1 + index;
    IsamState& s = *inst.isam;
    IsamEntry* data = EntryOf(s, def.dataFile);
    IsamEntry* ix = EntryOf(s, keyFile);
    if (!data || !ix) return Fail(kBadFileNumber, keyFile);
    std::vector<KeySegment> segments;
    int total = 0;
    for (const KeySegment& seg : d.segments) {
        // A segment with a negative offset ends the list; any after it are ignored.
        if (seg.offset < 0) break;
        segments.push_back(seg);
        total += seg.length;
    }
    if (segments.size() > static_cast<std::size_t>(kIsamMostSegments)) {
        return Fail(kTooManySegments, keyFile);
    }
    // Segment lengths must add up to the key value; e.g. keyLength 14 with duplicates needs
    // segments totalling 10 bytes.
    if (total != d.keyLength - (d.duplicates ? kDuplicatesSuffix : 0)) {
        return Fail(kSegmentLengths, keyFile);
    }
    if (def.checkSchemaModes) {
        for (const KeySegment& seg : segments) {
            // Only typed modes need a schema field; lower modes are not checked.
            if ((seg.mode & kModeMask) < kFirstTypedMode) continue;
            if (!def.schema) return Fail(kNoSchema, keyFile);
            if (seg.field < 0 || seg.field >= static_cast<int>(def.schema->fields.size())) {
                return Fail(kFieldBeyondSchema, keyFile);
            }
        }
    }
    if (!d.collating.empty() && d.collating.size() != kCollatingBytes) {
        return Fail(kBadSelector, keyFile);
    }
    int error = kOk;
    // An index file already open must carry the defined key length; one not yet open is not
    // checked here.
    if (FileControlBlock* kf = LookupOpenFile(inst, keyFile, &error)) {
        if (!kf->IsIndex()) return Fail(kWrongFileKind, keyFile);
        if (KeyIndex(inst, *kf).Shape().keyLength != d.keyLength) {
            return Fail(kSetKeyDiffers, keyFile);
        }
    }
    const bool known =
        std::find(data->members.begin(), data->members.end(), keyFile) != data->members.end();
    // An index already a member is redefined in place and does not count against kIsamMostIndexes.
    if (!known && data->members.size() >= static_cast<std::size_t>(kIsamMostIndexes)) {
        return Fail(kSetTooManyIndexes, keyFile);
    }
    // The data file's side first: a condition compiles against its schema.
    data->isData = true;
    data->dataFile = static_cast<std::int16_t>(def.dataFile);
    data->schema = def.schema;
    data->keySchema = def.schema ? def.schema->KeyTypes() : KeySchema{};
    Expression condition;
    if (!d.condition.empty()) {
        // The condition compiles against the schema just set on the data entry, through the data
        // file's own number.
        const int rc = CheckConditionText(inst, def.dataFile, d.condition.c_str(), &condition);
        if (rc != kOk) return Fail(rc, keyFile);
    }
    // The index joins the data file's members only after every check has passed.
    if (!known) data->members.push_back(static_cast<std::int16_t>(keyFile));
    std::uint8_t variable = 0;
    for (const KeySegment& seg : segments) {
        const int mode = seg.mode & kModeMask;
        // Each serial segment overwrites the data file's serial place, so the last one in the list
        // wins.
        if (mode == kSerialSegmentMode) {
            data->serialOffset = seg.offset;
            data->serialLength = seg.length;
        }
        if (mode >= kFirstVariableMode && mode <= kLastVariableMode) variable = 1;
    }
    *ix = IsamEntry{};
    ix->isIndex = true;
    ix->dataFile = static_cast<std::int16_t>(def.dataFile);
    ix->keyNumber = static_cast<std::int16_t>(index);
    // The null-test bits come from the definition; kIsamConditional records that a condition was
    // compiled.
    ix->flags = static_cast<std::uint8_t>((d.nullFlags & kNullTestMask) |
                                          (condition ? kIsamConditional : 0));
    ix->nullByte = d.nullByte;
    ix->variable = variable;
    ix->member = member;
    ix->keyLength = d.keyLength;
    ix->duplicates = d.duplicates;
    ix->segments = std::move(segments);
    ix->collating = d.collating;
    ix->condition = std::move(condition);
    return kOk;
}

int DefineIsamFile(EngineInstance& inst, const IsamFileDefinition& def) {
    // Indexes are defined in order and the first failure stops the rest; those already defined
    // stay.
    for (std::size_t i = 0; i < def.indexes.size(); ++i) {
        const int rc = DefineIsamIndex(inst, def, static_cast<int>(i), def.indexes[i].member);
        if (rc != kOk) return rc;
    }
    // With no indexes the data file is only checked to be open and marked as a data file.
    if (def.indexes.empty()) {
        DataSet d;
        return Fail(OpenData(inst, def.dataFile, &d), def.dataFile);
    }
    return kOk;
}

int CloseIsamFile(EngineInstance& inst, const IsamFileDefinition& def) {
    int first = kOk;
    int firstFile = def.dataFile;
    // Every host file is closed even after a failure; the first failing file and its code are what
    // get reported.
    for (int file : HostFiles(def)) {
        CallArgs close;
        close.file = static_cast<std::int16_t>(file);
        const int rc = HandleCloseFile(inst, close);
        if (rc != kOk && first == kOk) {
            first = rc;
            firstFile = file;
        }
    }
    // Entries and contexts are cleared whether or not each close succeeded.
    ResetEntries(inst, def);
    return Fail(first, firstFile);
}

int DeleteIsamFile(EngineInstance& inst, const IsamFileDefinition& def) {
    const std::vector<int> files = HostFiles(def);
    for (int file : files) {  // every file is checked before any goes
        int error = kOk;
        FileControlBlock* fcb = LookupOpenFile(inst, file, &error);
        if (!fcb) return Fail(error, file);
        // A file open in a shared mode refuses deletion, and nothing is deleted.
        if (fcb->IsShared()) return Fail(kCannotDeleteInMode, file);
    }
    int first = kOk;
    int firstFile = def.dataFile;
    for (int file : files) {
        CallArgs remove;
        remove.file = static_cast<std::int16_t>(file);
        const int rc = HandleDeleteFile(inst, remove);
        if (rc != kOk && first == kOk) {
            first = rc;
            firstFile = file;
        }
    }
    ResetEntries(inst, def);
    return Fail(first, firstFile);
}

void FillIsamFileParameters(IsamFileParameters* p, const IsamFileDefinition& def, const char* owner,
                            const char* password, const char* dataExtension,
                            const char* indexExtension) {
    *p = IsamFileParameters{};
    // The texts are copied bounded by each field's size; every other field starts from its
    // default.
    CopyBoundedText(p->owner, sizeof p->owner, owner);
    CopyBoundedText(p->password, sizeof p->password, password);
    CopyBoundedText(p->dataExtension, sizeof p->dataExtension, dataExtension);
    CopyBoundedText(p->indexExtension, sizeof p->indexExtension, indexExtension);
    p->file = def.dataFile;
    p->definition = &def;
}

std::string IsamFileName(const IsamFileParameters& p, bool indexFile, int index,
                         std::string* extension) {
    const IsamFileDefinition* def = p.definition;
    const char* given = indexFile ? p.indexExtension : p.dataExtension;
    const std::size_t width = indexFile ? sizeof p.indexExtension : sizeof p.dataExtension;
    // An extension field may fill its width with no terminating zero: the text ends at the first
    // zero or at the width.
    std::string ext(given, std::find(given, given + width, '\0'));
    // An empty field takes the default extension; a field of spaces only means no extension at
    // all.
    if (ext.empty()) ext = indexFile ? ".idx" : ".dat";
    if (ext.find_first_not_of(' ') == std::string::npos) ext.clear();
    if (def && (def->flags & kDefinitionNoExtensions)) ext.clear();
    if (extension) *extension = ext;
    // With no definition only the extension is given back, and the name is empty.
    if (!def) return {};
    std::string base = def->baseName;
    // An index with its own file name uses it in place of the data file's base name.
    if (indexFile && index >= 0 && index < static_cast<int>(def->indexes.size()) &&
        !def->indexes[static_cast<std::size_t>(index)].fileName.empty()) {
        base = def->indexes[static_cast<std::size_t>(index)].fileName;
    }
    std::string name = base + ext;
    // e.g. a 255-character name needs 256 bytes with its zero and is refused with an empty name.
    if (name.size() + 1 >= kMostNameBytes) return {};  // with its terminating zero
    return name;
}

int ExtractIndexKeys(EngineInstance& inst, int hostFile, int member, const std::string& path,
                     std::uint32_t* written) {
    *written = 0;
    int error = kOk;
    FileControlBlock* host = LookupOpenFile(inst, hostFile, &error);
    if (!host) return Fail(error, hostFile);
    if (!host->IsIndex()) return Fail(kWrongFileKind, hostFile);
    // Member 0 is the host file itself; members run up to the host's memberCount.
    if (member < 0 || member > host->header.memberCount) return Fail(kBadMember, hostFile);
    FileControlBlock* kf = LookupOpenFile(inst, hostFile + member, &error);
    if (!kf) return Fail(error, hostFile + member);
    KeyIndex index(inst, *kf);
    const KeyShape shape = index.Shape();
    // The value length leaves out the duplicates suffix, since the position is written separately.
    const std::size_t value =
        static_cast<std::size_t>(shape.keyLength - (shape.duplicates ? kDuplicatesSuffix : 0));
    // The extract is a new file: a file already under the name is the
    // caller's and stays as it is.
    platform::StreamFile out;
    if (out.Create(path, platform::Disposition::CreateNew) != platform::FileStatus::Ok) {
        return Fail(kCannotOpen, hostFile + member);
    }
    std::vector<std::uint8_t> key(static_cast<std::size_t>(shape.keyLength));
    std::uint32_t position = 0;
    std::uint32_t count = 0;
    int rc = index.FirstKey(key.data(), &position);
    // Each key goes out as its value followed by its 4-byte position, in index order; e.g. a
    // 12-byte key with duplicates writes 8 + 4 bytes.
    while (rc == kOk && position != 0) {
        std::uint8_t pos[4];
        PutU32(pos, position);
        if (out.Write(key.data(), value) != platform::FileStatus::Ok ||
            out.Write(pos, sizeof pos) != platform::FileStatus::Ok) {
            rc = kShortWrite;
            break;
        }
        ++count;
        rc = index.NextKey(key.data(), &position);
    }
    // A failing close is reported only when every write succeeded.
    if (out.Close() != platform::FileStatus::Ok && rc == kOk) rc = kShortWrite;
    if (rc != kOk) return Fail(rc, hostFile + member);
    *written = count;
    return kOk;
}

// ---- conditions and filters ------------------------------------------------------

int CheckConditionText(EngineInstance& inst, int file, const char* text, Expression* out) {
    // `out` is cleared first, so on any failure it holds no expression.
    if (out) out->reset();
    if (!inst.isam || !text) return Fail(kBadCondition, file);
    IsamEntry* entry = EntryOf(*inst.isam, file);
    // A data file or an index both work: each entry names the data file whose schema compiles the
    // text.
    if (!entry || entry->dataFile < 0) return Fail(kBadCondition, file);
    IsamEntry* data = EntryOf(*inst.isam, entry->dataFile);
    if (!data || !data->schema) return Fail(kBadCondition, file);
    Expression tree;
    if (CompileExpression(text, *data->schema, &tree) != kExprOk) return Fail(kBadCondition, file);
    if (out) *out = std::move(tree);
    return kOk;
}

std::int32_t EvaluateCondition(const ExprNode* expression, const std::uint8_t* record,
                               int recordLength, const RecordSchema* schema) {
    // With no schema the expression is evaluated against an empty field list.
    static const RecordSchema kNoFields;
    const Evaluation r =
        EvaluateExpression(expression, record, recordLength, schema ? *schema : kNoFields);
    // Any evaluation error other than divide by zero counts as false; after a divide by zero the
    // result is used as computed.
    if (r.error != kExprOk && r.error != kExprDivideByZero) return 0;
    // A floating result is true when non-zero; an integer result is returned as it is.
    if (r.valueClass == kValueFloat) return r.real != 0 ? 1 : 0;
    return r.integer;
}

const ExprNode* FileFilter(EngineInstance& inst, int dataFile) {
    // Files without an entry have no filter.
    if (!inst.isam || dataFile < 0 || dataFile >= static_cast<int>(inst.isam->entries.size())) {
        return nullptr;
    }
    return inst.isam->entries[static_cast<std::size_t>(dataFile)].filter.get();
}

int AttachFileFilter(EngineInstance& inst, int file, const char* text) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, file, &error);
    if (!fcb) return error;
    // A file whose host is open shared refuses a filter.
    if (fcb->Host()->IsShared()) return kSharedRefused;
    // Only a data file built with kExtendedFilter takes a filter.
    if (!(fcb->header.extendedFlags & kExtendedFilter) || fcb->IsIndex()) return kNotInBuild401;
    Expression tree;
    const int rc = CheckConditionText(inst, file, text, &tree);
    if (rc != kOk) return rc;
    // CheckConditionText grew the table to this file, so the entry exists; a new filter replaces
    // the old one.
    inst.isam->entries[static_cast<std::size_t>(file)].filter = std::move(tree);
    return kOk;
}

// ---- records -------------------------------------------------------------------

int AddIsamRecord(EngineInstance& inst, int dataFile, std::uint8_t* record, int options) {
    DataSet d;
    int rc = OpenData(inst, dataFile, &d);
    if (rc != kOk) return Fail(rc, dataFile);
    if (!record) return Fail(kNullRecordBuffer, dataFile);
    IsamState& s = *inst.isam;
    // The data file and all its index files are taken as one change before anything is written,
    // and the scope is kept to the end of the call.
    ChangeSetScope change(inst);
    rc = TakeRecordFiles(inst, d, change);
    if (rc != kOk) return Fail(rc, dataFile);
    // Position 0 means no slot could be had; rc then carries the reason.
    const std::uint32_t position = NewRecordPosition(inst, *d.fcb, &rc);
    if (position == 0) return Fail(rc, dataFile);
    const int length = d.RecordLength();
    const IsamEntry& data = *d.entry;
    // The serial goes in only when its segment lies inside the record, e.g. offset 10 and length 4
    // need at least 14 bytes; bytes past the first 4 are zeroed.
    if (data.serialOffset >= 0 && data.serialOffset + data.serialLength <= length) {
        std::uint8_t serial[4];
        PutU32(serial, inst.lastSerial);
        std::memset(record + data.serialOffset, 0, static_cast<std::size_t>(data.serialLength));
        std::memcpy(record + data.serialOffset, serial,
                    static_cast<std::size_t>(std::min(data.serialLength, 4)));
    }
    bool taken = false;
    // Marks the lock of the new slot as already held for as long as PostReadLock runs.
    s.justAdded = true;
    rc = PostReadLock(inst, d, position, &taken);
    s.justAdded = false;
    if (rc == kOk) rc = WriteRecord(inst, *d.fcb, position, record);
    if (rc != kOk) {
        // On failure the slot is given back and any lock on it dropped.
        ReleaseRecord(inst, *d.fcb, position);
        UnlockIfHeld(inst, d, position);
        return Fail(rc, dataFile);
    }
    std::vector<std::pair<int, std::vector<std::uint8_t>>> added;
    std::optional<KeyBatch> batch;
    StartKeyBatch(inst, data.members, &batch);
    for (std::int16_t k : data.members) {
        const IsamEntry& ix = s.entries[static_cast<std::size_t>(k)];
        FileControlBlock* kf = nullptr;
        std::vector<std::uint8_t> key;
        bool present = false;
        rc = OpenKeyFile(inst, k, ix, &kf);
        // An index holding no key for this record (condition false or all-null value) gets none,
        // and nothing is recorded to take back.
        if (rc == kOk) rc = IndexKey(data, ix, record, length, position, &key, &present);
        if (rc == kOk && present)
            rc = KeyIndex(inst, *kf).AddKey(key.data(), position, kAddMustBeIndex);
        if (rc != kOk) {
            // The batch is ended before the keys already added are taken back.
            batch.reset();
            TakeBackKeys(inst, added, position);
            ReleaseRecord(inst, *d.fcb, position);
            UnlockIfHeld(inst, d, position);
            return Fail(rc, k);
        }
        if (present) added.emplace_back(k, std::move(key));
    }
    batch.reset();
    // The new record becomes current; every index key is left pending, built from the copy when
    // asked for.
    MakeCurrent(s, d, position, record);
    if (options & kIsamUnlockAfterAdd) UnlockIfHeld(inst, d, position);
    return kOk;
}

int DeleteIsamRecord(EngineInstance& inst, int dataFile) {
    DataSet d;
    int rc = OpenData(inst, dataFile, &d);
    if (rc != kOk) return Fail(rc, dataFile);
    const std::uint32_t position = d.entry->currentPosition;
    // Delete works on the current record only.
    if (position == 0) return Fail(kNoCurrentRecord, dataFile);
    IsamState& s = *inst.isam;
    ChangeSetScope change(inst);
    rc = TakeRecordFiles(inst, d, change);
    if (rc != kOk) return Fail(rc, dataFile);
    std::vector<std::pair<int, std::vector<std::uint8_t>>> deleted;
    std::optional<KeyBatch> batch;
    StartKeyBatch(inst, d.entry->members, &batch);
    for (std::int16_t k : d.entry->members) {
        // Each key deleted is the index's current key; an index with no valid current key holds
        // none for this record and is passed over.
        const IsamEntry& ix = CurrentKeyReady(s, s.entries[static_cast<std::size_t>(k)]);
        if (!ix.currentValid) continue;
        FileControlBlock* kf = nullptr;
        rc = OpenKeyFile(inst, k, ix, &kf);
        if (rc == kOk) rc = KeyIndex(inst, *kf).DeleteKey(ix.currentKey.data(), position);
        if (rc != kOk) {
            batch.reset();
            // Keys deleted so far are put back, so a failure leaves every index as it was.
            PutBackKeys(inst, deleted, position);
            return Fail(rc, k);
        }
        deleted.emplace_back(k, ix.currentKey);
    }
    batch.reset();
    // The slot is released only after every key is gone; if the release fails the keys go back.
    rc = ReleaseRecord(inst, *d.fcb, position);
    if (rc != kOk) {
        PutBackKeys(inst, deleted, position);
        return Fail(rc, dataFile);
    }
    return kOk;
}

int RewriteIsamRecord(EngineInstance& inst, int dataFile, const std::uint8_t* record, int options) {
    DataSet d;
    int rc = OpenData(inst, dataFile, &d);
    if (rc != kOk) return Fail(rc, dataFile);
    if (!record) return Fail(kNullRecordBuffer, dataFile);
    const std::uint32_t position = d.entry->currentPosition;
    if (position == 0) return Fail(kNoCurrentRecord, dataFile);
    IsamState& s = *inst.isam;
    ChangeSetScope change(inst);
    rc = TakeRecordFiles(inst, d, change);
    if (rc != kOk) return Fail(rc, dataFile);
    // Steps done, to be undone in reverse: keys added and keys deleted.
    std::vector<std::pair<int, std::vector<std::uint8_t>>> added;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> deleted;
    std::vector<int> order;  // 1 added, 0 deleted, in the order done
    // Walking `order` backwards, `a` and `del` each move through their own list newest first, so
    // every step is undone in exactly the reverse order.
    auto undo = [&] {
        auto a = added.rbegin();
        auto del = deleted.rbegin();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            if (*it == 1) {
                TakeBackKeys(inst, {*a++}, position);
            } else {
                PutBackKeys(inst, {*del++}, position);
            }
        }
    };
    for (std::int16_t k : d.entry->members) {
        const IsamEntry& ix = CurrentKeyReady(s, s.entries[static_cast<std::size_t>(k)]);
        FileControlBlock* kf = nullptr;
        std::vector<std::uint8_t> key;
        bool present = false;
        rc = OpenKeyFile(inst, k, ix, &kf);
        if (rc == kOk)
            rc = IndexKey(*d.entry, ix, record, d.RecordLength(), position, &key, &present);
        // Nothing is done for an index whose key is unchanged, or that holds no key either before
        // or after.
        if (rc == kOk && present == ix.currentValid && (!present || key == ix.currentKey)) continue;
        // The new key is added before the old one is deleted; e.g. key A to B adds B then deletes
        // A, and a failure deleting A takes B back.
        if (rc == kOk && present) {
            rc = KeyIndex(inst, *kf).AddKey(key.data(), position, kAddMustBeIndex);
            if (rc == kOk) {
                added.emplace_back(k, key);
                order.push_back(1);
            }
        }
        if (rc == kOk && ix.currentValid) {
            rc = KeyIndex(inst, *kf).DeleteKey(ix.currentKey.data(), position);
            if (rc == kOk) {
                deleted.emplace_back(k, ix.currentKey);
                order.push_back(0);
            }
        }
        if (rc != kOk) {
            undo();
            return Fail(rc, k);
        }
    }
    // The record is written only once every index agrees with it; a failing write undoes all key
    // steps.
    rc = WriteRecord(inst, *d.fcb, position, record);
    if (rc != kOk) {
        undo();
        return Fail(rc, dataFile);
    }
    // Rebuilds the current record from the new copy, leaving every index key pending.
    MakeCurrent(s, d, position, record);
    if (options & kIsamUnlockAfterRewrite) UnlockIfHeld(inst, d, position);
    return kOk;
}

namespace {

// First / last / next / previous: by the index, or physically for a data file.
int OrderedRead(EngineInstance& inst, int file, std::uint8_t* buffer, int step, int lockBits) {
    if (!inst.isam) return Fail(kIsamNotInitialised, file);
    IsamEntry* entry = EntryOf(*inst.isam, file);
    if (entry && entry->isIndex) {
        IndexSet ix;
        int rc = OpenIndex(inst, file, &ix);
        if (rc != kOk) return Fail(rc, file);
        KeySearch search;
        // Steps 0 and 2 (first, last) need no current key; steps 1 and 3 search after or before
        // it.
        if (step == 0 || step == 2) {
            search = [step](KeyIndex& index, std::uint8_t* key, std::uint32_t* position) {
                return step == 0 ? index.FirstKey(key, position) : index.LastKey(key, position);
            };
        } else {
            CurrentKeyReady(*inst.isam, *ix.entry);
            // An index with no current key cannot step.
            if (!ix.entry->currentValid) return Fail(kNoCurrentRecord, file);
            // The current key changes only when a record is made current,
            // which ends the search: it is searched from where it stands.
            const std::vector<std::uint8_t>* from = &ix.entry->currentKey;
            const FindMode mode = step == 1 ? kFindAfter : kFindBefore;
            search = [from, mode](KeyIndex& index, std::uint8_t* key, std::uint32_t* position) {
                return index.FindKey(from->data(), mode, key, position);
            };
        }
        // A filtered record is passed over moving away from the start: forwards for first and
        // next, backwards for last and previous.
        const int onward = step == 0 || step == 1 ? kFindAfter : kFindBefore;
        return Fail(SearchAndRead(inst, ix, search, nullptr, buffer, nullptr, lockBits, onward),
                    file);
    }
    DataSet d;
    int rc = OpenData(inst, file, &d);
    if (rc != kOk) return Fail(rc, file);
    const std::int64_t length = d.RecordLength();
    std::int64_t start = 0;
    switch (step) {
        case 0:
            start = FirstRecordOffset(static_cast<std::uint32_t>(length));
            break;
        case 2:
            // The header lead is read again before LogicalEnd is used; the last slot starts one
            // record length before that end.
            rc = RefreshHeaderLead(*d.fcb);
            if (rc != kOk) return Fail(rc, file);
            start = static_cast<std::int64_t>(d.fcb->header.LogicalEnd()) - length;
            break;
        default:
            if (d.entry->currentPosition == 0) return Fail(kNoCurrentRecord, file);
            // e.g. current 1000 and length 100: next starts at 1100, previous at 900.
            start = static_cast<std::int64_t>(d.entry->currentPosition) +
                    (step == 1 ? length : -length);
            break;
    }
    return Fail(PhysicalRead(inst, d, start, step == 0 || step == 1 ? 1 : -1, buffer, lockBits),
                file);
}

}  // namespace

// Steps: 0 first, 1 next, 2 last, 3 previous.
int FirstIsamRecord(EngineInstance& inst, int file, std::uint8_t* buffer, int lockBits) {
    return OrderedRead(inst, file, buffer, 0, lockBits);
}
int NextIsamRecord(EngineInstance& inst, int file, std::uint8_t* buffer, int lockBits) {
    return OrderedRead(inst, file, buffer, 1, lockBits);
}
int LastIsamRecord(EngineInstance& inst, int file, std::uint8_t* buffer, int lockBits) {
    return OrderedRead(inst, file, buffer, 2, lockBits);
}
int PreviousIsamRecord(EngineInstance& inst, int file, std::uint8_t* buffer, int lockBits) {
    return OrderedRead(inst, file, buffer, 3, lockBits);
}

int ReadIsamKeyed(EngineInstance& inst, int index, const std::uint8_t* target, FindMode mode,
                  std::uint8_t* buffer, int lockBits) {
    IndexSet ix;
    const int rc = OpenIndex(inst, index, &ix);
    if (rc != kOk) return Fail(rc, index);
    if (!target) return Fail(kNullBlock, index);
    const int length = ix.entry->keyLength;
    // `target` must hold keyLength bytes.
    std::vector<std::uint8_t> key(target, target + length);
    const bool dup = ix.entry->duplicates;
    const int value = length - (dup ? kDuplicatesSuffix : 0);
    FindMode search = mode;
    if (dup) {
        // With duplicates the position suffix is filled so the search lands past or before every
        // record of the value: 0xFF for after and at-or-before, 0x00 otherwise.
        const bool high = mode == kFindAfter || mode == kFindAtOrBefore;
        std::fill(key.begin() + value, key.end(), high ? 0xFF : 0x00);
        // An equal read with duplicates searches at-or-after the value with a zero suffix, so it
        // reaches the first record of that value.
        if (mode == kFindEqual) search = kFindAtOrAfter;
    }
    const KeySearch find = [&](KeyIndex& idx, std::uint8_t* out, std::uint32_t* position) {
        const int r = idx.FindKey(key.data(), search, out, position);
        // For that equal read, a found key whose value differs becomes not found (position 0).
        if (r == kOk && *position != 0 && mode == kFindEqual && dup &&
            !std::equal(key.begin(), key.begin() + value, out)) {
            *position = 0;
        }
        return r;
    };
    // Past a record the filter turns away: an equal read goes on only among
    // equal values (an index with duplicates), the others in their direction.
    const bool up = mode == kFindEqual || mode == kFindAtOrAfter || mode == kFindAfter;
    // An equal read without duplicates has nothing further (onward 0); kFindAtOrBefore, for
    // example, passes filtered records backwards.
    const int onward = mode == kFindEqual && !dup ? 0 : up ? kFindAfter : kFindBefore;
    const std::vector<std::uint8_t> equal(key.begin(), key.begin() + value);
    // For equal reads the value bytes also bound the onward search through `prefix`, keeping it to
    // records of the value.
    return Fail(SearchAndRead(inst, ix, find, mode == kFindEqual ? &equal : nullptr, buffer,
                              nullptr, lockBits, onward),
                index);
}

int CurrentKeyOfIndex(EngineInstance& inst, int index, std::uint8_t* buffer) {
    if (!inst.isam) return Fail(kIsamNotInitialised, index);
    IsamEntry* entry = EntryOf(*inst.isam, index);
    if (!entry || !entry->isIndex) return Fail(kWrongFileKind, index);
    // `buffer` must hold keyLength bytes.
    if (!buffer) return Fail(kNullBlock, index);
    const auto length = static_cast<std::size_t>(entry->keyLength);
    CurrentKeyReady(*inst.isam, *entry);
    if (entry->currentValid) {
        std::memcpy(buffer, entry->currentKey.data(), length);
    } else {
        // An index with no current key gives all zeros.
        std::memset(buffer, 0, length);
    }
    return kOk;
}

int SwapCurrentRecord(EngineInstance& inst, int file, int mode) {
    if (!inst.isam) return Fail(kIsamNotInitialised, file);
    IsamEntry* entry = EntryOf(*inst.isam, file);
    // A data file or any index works: either entry names the data file whose current record is
    // kept or restored.
    if (!entry || entry->dataFile < 0) return Fail(kWrongFileKind, file);
    if (mode != 0 && mode != 1) return Fail(kBadSelector, file);
    IsamEntry& data = inst.isam->entries[static_cast<std::size_t>(entry->dataFile)];
    // Mode 1 keeps the current position and keys as previous; mode 0 makes the kept ones current
    // again.
    const bool keep = mode == 1;
    if (keep) {
        data.previousPosition = data.currentPosition;
    } else {
        data.currentPosition = data.previousPosition;
    }
    for (std::int16_t k : data.members) {
        IsamEntry& ix =
            CurrentKeyReady(*inst.isam, inst.isam->entries[static_cast<std::size_t>(k)]);
        if (keep) {
            ix.previousKey = ix.currentKey;
            ix.previousValid = ix.currentValid;
        } else {
            ix.currentKey = ix.previousKey;
            ix.currentValid = ix.previousValid;
        }
    }
    return kOk;
}

// ---- locks and transactions --------------------------------------------------

namespace {

bool IsamHeld(const LockEntry& e) {
    return (e.flags & (kLockForIsam | kLockInTransaction)) != 0;
}

}  // namespace

int SetIsamLockMode(EngineInstance& inst, int mode) {
    if (!inst.isam) return Fail(kIsamNotInitialised, 0);
    IsamState& s = *inst.isam;
    switch (mode) {
        case kIsamLockNone:
        case kIsamLockRelease: {
            const int previous = s.lockMode;
            // Both release every lock held for ISAM or inside a transaction.
            const int rc = inst.locks->ReleaseWhere(inst, IsamHeld);
            // None clears the mode; release keeps the previous mode, or takes write mode when none
            // was set.
            s.lockMode = mode == kIsamLockNone       ? kIsamLockNone
                         : previous == kIsamLockNone ? kIsamLockWrite
                                                     : previous;
            return Fail(rc, 0);
        }
        case kIsamLockWrite:
        case kIsamLockWriteWait:
        case kIsamLockRead:
        case kIsamLockReadEntry:
            // Switching between two different active modes is allowed with locks held; any other
            // entry into a mode needs no ISAM lock held.
            if (ActiveLockMode(s.lockMode) && s.lockMode != mode) {
                s.lockMode = mode;
                return kOk;
            }
            [[fallthrough]];
        case kIsamLockMode12:
        case kIsamLockMode13:
            if (inst.locks->AnyWhere(IsamHeld)) return Fail(kLocksHeld, 0);
            s.lockMode = mode;
            return kOk;
        case kIsamLockSuspend:
            // Suspend only from an active mode; otherwise nothing changes.
            if (ActiveLockMode(s.lockMode)) s.lockMode = kIsamLockSuspend;
            return kOk;
        case kIsamLockResumeWrite:
        case kIsamLockResumeRead:
        case kIsamLockResumeWait:
        case kIsamLockResumeReadEntry:
            // A resume picks its mode only while suspended; otherwise nothing changes.
            if (s.lockMode == kIsamLockSuspend) {
                s.lockMode = mode == kIsamLockResumeWrite  ? kIsamLockWrite
                             : mode == kIsamLockResumeRead ? kIsamLockRead
                             : mode == kIsamLockResumeWait ? kIsamLockWriteWait
                                                           : kIsamLockReadEntry;
            }
            return kOk;
        default:
            // Any other mode is accepted and changes nothing.
            return kOk;
    }
}

int BeginLockTransaction(EngineInstance& inst, int mode) {
    if (!inst.isam) return Fail(kIsamNotInitialised, 0);
    IsamState& s = *inst.isam;
    if (s.transaction) return Fail(kTransactionActive, 0);
    // Only the low four bits of `mode` pick the lock mode; a suspend there becomes read-entry.
    int lockMode = mode & kLockModeBits;
    if (lockMode == kIsamLockSuspend) lockMode = kIsamLockReadEntry;
    s.lockMode = lockMode;
    s.transaction = true;
    // Savepoints are numbered afresh within each transaction.
    s.savepoints = 0;
    inst.lockTransaction = true;
    return kOk;
}

namespace {

int EndLockTransaction(EngineInstance& inst, int mode) {
    if (!inst.isam) return Fail(kIsamNotInitialised, 0);
    IsamState& s = *inst.isam;
    if (!s.transaction) return Fail(kNoTransactionMark, 0);
    // The transaction ends before any lock is released, so it is over even when a release fails.
    s.transaction = false;
    s.savepoints = 0;
    inst.lockTransaction = false;
    int rc = kOk;
    switch (mode) {
        case kReleaseAll:
            rc = inst.locks->ReleaseWhere(inst, [](const LockEntry&) { return true; });
            s.lockMode = kIsamLockNone;
            break;
        case kReleaseInside:
            rc = inst.locks->ReleaseWhere(
                inst, [](const LockEntry& e) { return (e.flags & kLockInTransaction) != 0; });
            break;
        case kReleaseNotOutside:
            rc = inst.locks->ReleaseWhere(
                inst, [](const LockEntry& e) { return (e.flags & kLockOutsideTransaction) == 0; });
            break;
        // Any other mode releases nothing and keeps the lock mode.
        default:
            break;
    }
    return Fail(rc, 0);
}

}  // namespace

int CommitLockTransaction(EngineInstance& inst, int mode) {
    // Commit and abort take the same path here: both end the transaction and release locks as
    // `mode` asks.
    return EndLockTransaction(inst, mode);
}

int AbortLockTransaction(EngineInstance& inst, int mode) {
    return EndLockTransaction(inst, mode);
}

int ClearTransactionMark(EngineInstance& inst) {
    // Ends the transaction without releasing any lock or changing the lock mode.
    if (!inst.isam || !inst.isam->transaction) return Fail(kNoTransactionMark, 0);
    inst.isam->transaction = false;
    inst.isam->savepoints = 0;
    inst.lockTransaction = false;
    return kOk;
}

int SetSavepoint(EngineInstance& inst) {
    if (!inst.isam || !inst.isam->transaction) {
        // With no transaction the error is recorded and 0 returned; savepoints are numbered from
        // 1, so 0 never names one.
        Fail(kNoTransactionMark, 0);
        return 0;
    }
    return ++inst.isam->savepoints;
}

int RestoreSavepoint(EngineInstance& inst, int n) {
    if (!inst.isam || !inst.isam->transaction) return Fail(kNoTransactionMark, 0);
    IsamState& s = *inst.isam;
    // A negative n counts from the newest: with 3 savepoints, -1 gives 3 and -2 gives 2.
    if (n < 0) n = s.savepoints + n + 1;
    if (s.savepoints == 0 || n < 0 || n > s.savepoints) return Fail(kNoTransactionMark, 0);
    // Only the count changes: savepoints after n are forgotten.
    s.savepoints = n;
    return kOk;
}

// ---- sets -----------------------------------------------------------------------

namespace {

int StartSet(EngineInstance& inst, int index, const std::uint8_t* target, bool fromRecord,
             int prefixLength, std::uint8_t fill, FindMode mode, std::uint8_t* buffer,
             int lockBits) {
    IndexSet ix;
    int rc = OpenIndex(inst, index, &ix);
    if (rc != kOk) return Fail(rc, index);
    if (!buffer) return Fail(kNullRecordBuffer, index);
    const int length = ix.entry->keyLength;
    std::vector<std::uint8_t> key(static_cast<std::size_t>(length));
    // With no target the search key is built from the record in `buffer`, with position 0 in a
    // duplicates suffix.
    if (fromRecord) {
        rc = BuildRecordKey(
            ix.entry->segments, buffer, ix.data.RecordLength(), length, ix.entry->duplicates, 0,
            ix.entry->collating.empty() ? nullptr : ix.entry->collating.data(),
            ix.data.entry->schema ? &ix.data.entry->keySchema : nullptr, key.data());
        if (rc != kOk) return Fail(rc, index);
    } else {
        if (!target) return Fail(kNullBlock, index);
        std::memcpy(key.data(), target, key.size());
    }
    // e.g. keyLength 10, prefix 4 and fill 0x00 search at-or-after the first 4 bytes followed by
    // six zeros.
    const int prefix = std::clamp(prefixLength, 0, length);
    std::fill(key.begin() + prefix, key.end(), fill);
    std::vector<std::uint8_t> setPrefix(key.begin(), key.begin() + prefix);
    std::vector<std::uint8_t> found;
    rc = SearchAndRead(
        inst, ix,
        [&](KeyIndex& idx, std::uint8_t* out, std::uint32_t* position) {
            return idx.FindKey(key.data(), mode, out, position);
        },
        &setPrefix, buffer, &found, lockBits, mode == kFindAtOrAfter ? kFindAfter : kFindBefore);
    if (rc != kOk) return Fail(rc, index);
    IsamState& s = *inst.isam;
    // Only a successful start makes this index the set; one set is active at a time, so starting
    // another ends the last.
    s.setIndex = index;
    s.setPrefix = std::move(setPrefix);
    s.setKey = std::move(found);
    return kOk;
}

int StepInSet(EngineInstance& inst, int index, FindMode mode, std::uint8_t* buffer, int lockBits) {
    if (!inst.isam) return Fail(kIsamNotInitialised, index);
    IsamState& s = *inst.isam;
    // Steps only in the index whose set is active.
    if (s.setIndex != index) return Fail(kSetNotActive, index);
    IndexSet ix;
    const int rc = OpenIndex(inst, index, &ix);
    if (rc != kOk) return Fail(rc, index);
    // A copy, since setKey is replaced only after the read succeeds.
    const std::vector<std::uint8_t> from = s.setKey;
    std::vector<std::uint8_t> found;
    const int read = SearchAndRead(
        inst, ix,
        [&](KeyIndex& idx, std::uint8_t* out, std::uint32_t* position) {
            return idx.FindKey(from.data(), mode, out, position);
        },
        &s.setPrefix, buffer, &found, lockBits, mode);
    if (read != kOk) return Fail(read, index);
    s.setKey = std::move(found);
    return kOk;
}

}  // namespace

int FirstInSet(EngineInstance& inst, int index, const std::uint8_t* target, int prefixLength,
               std::uint8_t* buffer, int lockBits) {
    // A null target takes the key from the record in `buffer`; the fill of zeros after the prefix
    // with at-or-after finds the first key with it.
    return StartSet(inst, index, target, target == nullptr, prefixLength, 0x00, kFindAtOrAfter,
                    buffer, lockBits);
}

int LastInSet(EngineInstance& inst, int index, const std::uint8_t* target, int prefixLength,
              std::uint8_t* buffer, int lockBits) {
    // The fill of 0xFF after the prefix with at-or-before finds the last key with it.
    return StartSet(inst, index, target, target == nullptr, prefixLength, 0xFF, kFindAtOrBefore,
                    buffer, lockBits);
}

int SetFromCurrentKey(EngineInstance& inst, int index, int prefixLength, std::uint8_t* buffer,
                      int lockBits) {
    if (!inst.isam) return Fail(kIsamNotInitialised, index);
    IsamEntry* entry = EntryOf(*inst.isam, index);
    if (!entry || !entry->isIndex) return Fail(kWrongFileKind, index);
    CurrentKeyReady(*inst.isam, *entry);
    if (!entry->currentValid) return Fail(kNoCurrentRecord, index);
    // A copy, as the read in StartSet makes a new current key.
    const std::vector<std::uint8_t> key = entry->currentKey;
    return StartSet(inst, index, key.data(), false, prefixLength, 0x00, kFindAtOrAfter, buffer,
                    lockBits);
}

int NextInSet(EngineInstance& inst, int index, std::uint8_t* buffer, int lockBits) {
    return StepInSet(inst, index, kFindAfter, buffer, lockBits);
}

int PreviousInSet(EngineInstance& inst, int index, std::uint8_t* buffer, int lockBits) {
    return StepInSet(inst, index, kFindBefore, buffer, lockBits);
}

// ---- contexts -------------------------------------------------------------------

namespace {

ContextTable* EnsureContexts(IsamState& s, int* error) {
    if (!s.contexts) {
        try {
            s.contexts = std::make_unique<ContextTable>();
            // Buckets are sized at once, as ContextTable::Add needs them.
            s.contexts->buckets.resize(kContextBuckets);
        } catch (const std::bad_alloc&) {
            s.contexts.reset();
            *error = kIsamNoMemory;
            return nullptr;
        }
    }
    return s.contexts.get();
}

// The next free id after the last one given: ids wrap after -2 to 0 (-1
// asks for a new id and is never given).
int NewContextId(ContextTable& t, std::int16_t* id) {
    std::int16_t next = t.lastId;
    // 0xFFFF tries cover every id but -1; when all are in use kNoContextFree is returned.
    for (int tries = 0; tries < 0xFFFF; ++tries) {
        // e.g. last id 5 tries 6; 32767 goes on to -32768 by unsigned arithmetic; -2 wraps to 0,
        // passing -1 by.
        next = next == -2 ? 0 : static_cast<std::int16_t>(static_cast<std::uint16_t>(next) + 1u);
        if (!t.inUse[static_cast<std::uint16_t>(next)]) {
            t.lastId = next;
            *id = next;
            return kOk;
        }
    }
    return kNoContextFree;
}

void Capture(IsamState& s, SavedContext& c, const std::vector<std::int16_t>& indexes) {
    const IsamEntry& data = s.entries[static_cast<std::size_t>(c.dataFile)];
    // Only the data file's position is saved, not its record copy.
    c.position = data.currentPosition;
    c.indexes.clear();
    for (std::int16_t k : indexes) {
        const IsamEntry& ix = CurrentKeyReady(s, s.entries[static_cast<std::size_t>(k)]);
        // The key length is saved with the key, so RestoreIsamContext can check the index still
        // has the same shape.
        c.indexes.push_back(SavedIndex{k, ix.keyLength, ix.currentValid, ix.currentKey});
    }
}

std::vector<std::int16_t> SavedFiles(const SavedContext& c) {
    std::vector<std::int16_t> files;
    for (const SavedIndex& si : c.indexes) files.push_back(si.file);
    return files;
}

}  // namespace

int MakeContextTable(EngineInstance& inst) {
    if (!inst.isam) return Fail(kIsamNotInitialised, 0);
    // A second table is refused; the one in place keeps its contexts.
    if (inst.isam->contexts) return Fail(kContextExists, 0);
    int error = kOk;
    if (!EnsureContexts(*inst.isam, &error)) return Fail(kContextNoMemory, 0);
    return kOk;
}

int SaveIsamContext(EngineInstance& inst, int file, int id, std::int16_t* saved) {
    if (!inst.isam) return Fail(kIsamNotInitialised, file);
    IsamState& s = *inst.isam;
    IsamEntry* entry = EntryOf(s, file);
    if (!entry) return Fail(kBadFileNumber, file);
    int dataFile = file;
    std::vector<std::int16_t> indexes;
    // From an index only that index's key is saved; from a data file every member index's key.
    if (entry->isIndex) {
        dataFile = entry->dataFile;
        const IsamEntry& data = s.entries[static_cast<std::size_t>(dataFile)];
        // An index that is no longer a member of its data file cannot be saved.
        if (std::find(data.members.begin(), data.members.end(), file) == data.members.end()) {
            return Fail(kWrongFileKind, file);
        }
        indexes.push_back(static_cast<std::int16_t>(file));
    } else {
        DataSet d;
        const int rc = OpenData(inst, file, &d);
        if (rc != kOk) return Fail(rc, file);
        indexes = d.entry->members;
    }
    int error = kOk;
    ContextTable* table = EnsureContexts(s, &error);
    if (!table) return Fail(error, file);
    std::int16_t chosen = static_cast<std::int16_t>(id);
    // -1 asks for a new id; any other id is used as given, replacing a context already saved under
    // it.
    if (id == -1) {
        const int rc = NewContextId(*table, &chosen);
        if (rc != kOk) return Fail(rc, file);
    }
    try {
        SavedContext* c = table->Find(chosen);
        if (!c) c = &table->Add(chosen);
        c->id = chosen;
        c->dataFile = static_cast<std::int16_t>(dataFile);
        Capture(s, *c, indexes);
    } catch (const std::bad_alloc&) {
        return Fail(kIsamNoMemory, file);
    }
    // The saved context becomes the one active on the data file.
    s.entries[static_cast<std::size_t>(dataFile)].activeContext = chosen;
    if (saved) *saved = chosen;
    return kOk;
}

int RestoreIsamContext(EngineInstance& inst, int id) {
    if (!inst.isam) return Fail(kIsamNotInitialised, 0);
    IsamState& s = *inst.isam;
    SavedContext* c = s.contexts ? s.contexts->Find(static_cast<std::int16_t>(id)) : nullptr;
    if (!c) return Fail(kContextNotInUse, 0);
    IsamEntry* data = EntryOf(s, c->dataFile);
    if (!data || !data->isData) return Fail(kContextMismatch, c->dataFile);
    for (const SavedIndex& si : c->indexes) {
        const IsamEntry* ix = EntryOf(s, si.file);
        // All checks run before anything changes, so a mismatch leaves the current state as it
        // was.
        if (!ix || !ix->isIndex || ix->dataFile != c->dataFile || ix->keyLength != si.keyLength) {
            return Fail(kContextMismatch, si.file);
        }
    }
    // The context active on the data file keeps where the file stands now.
    if (data->activeContext >= 0 && data->activeContext != id) {
        if (SavedContext* active =
                s.contexts->Find(static_cast<std::int16_t>(data->activeContext))) {
            // The context being left is refreshed with where the data file stands, so switching
            // back returns to it.
            if (active->dataFile == c->dataFile) Capture(s, *active, SavedFiles(*active));
        }
    }
    // Only position and keys come back, not the record copy; the keys are marked not pending, so
    // they are not rebuilt from that copy.
    data->currentPosition = c->position;
    for (const SavedIndex& si : c->indexes) {
        IsamEntry& ix = s.entries[static_cast<std::size_t>(si.file)];
        ix.currentKey = si.key;
        ix.currentValid = si.valid;
        ix.currentPending = false;
    }
    data->activeContext = id;
    return kOk;
}

int FreeIsamContext(EngineInstance& inst, int id) {
    if (!inst.isam) return Fail(kIsamNotInitialised, 0);
    IsamState& s = *inst.isam;
    if (!s.contexts || !s.contexts->Find(static_cast<std::int16_t>(id))) {
        return Fail(kContextNotInUse, 0);
    }
    // Every context with this id goes, in whichever bucket it sits.
    s.contexts->EraseWhere([&](const SavedContext& c) { return c.id == id; });
    for (IsamEntry& e : s.entries) {
        // Any data file with this context active is left with none.
        if (e.activeContext == id) e.activeContext = -1;
    }
    return kOk;
}

int FreeIsamContexts(EngineInstance& inst, int dataFile) {
    if (!inst.isam) return Fail(kIsamNotInitialised, dataFile);
    IsamState& s = *inst.isam;
    if (s.contexts) {
        // Every context saved for this data file goes; the others stay.
        s.contexts->EraseWhere([&](const SavedContext& c) { return c.dataFile == dataFile; });
    }
    if (IsamEntry* e = EntryOf(s, dataFile)) e->activeContext = -1;
    return kOk;
}

int FreeContextTable(EngineInstance& inst) {
    if (!inst.isam) return Fail(kIsamNotInitialised, 0);
    // Drops the table and every saved context; MakeContextTable or the next save makes a new one.
    inst.isam->contexts.reset();
    for (IsamEntry& e : inst.isam->entries) e.activeContext = -1;
    return kOk;
}

// ---- handlers of the dispatcher ----------------------------------------------------

int HandleKeepCurrentRecord(EngineInstance& inst, CallArgs& args) {
    // Mode 1 keeps the current record and keys.
    return SwapCurrentRecord(inst, args.file, 1);
}
int HandleRestoreCurrentRecord(EngineInstance& inst, CallArgs& args) {
    // Mode 0 brings the kept record and keys back.
    return SwapCurrentRecord(inst, args.file, 0);
}
int HandleAttachFilter(EngineInstance& inst, CallArgs& args) {
    // args.pointer carries the condition text.
    return AttachFileFilter(inst, args.file, static_cast<const char*>(args.pointer));
}
int HandleFirstInSet(EngineInstance& inst, CallArgs& args) {
    // args.pointer is the target key (null builds it from the record), args.integer the prefix
    // length, args.pointer2 the record buffer.
    return FirstInSet(inst, args.file, static_cast<const std::uint8_t*>(args.pointer), args.integer,
                      static_cast<std::uint8_t*>(args.pointer2));
}
int HandleLastInSet(EngineInstance& inst, CallArgs& args) {
    return LastInSet(inst, args.file, static_cast<const std::uint8_t*>(args.pointer), args.integer,
                     static_cast<std::uint8_t*>(args.pointer2));
}
int HandleClearTransactionMark(EngineInstance& inst, CallArgs&) {
    return ClearTransactionMark(inst);
}
int HandleMakeContextTable(EngineInstance& inst, CallArgs&) {
    return MakeContextTable(inst);
}
int HandleSwitchContext(EngineInstance& inst, CallArgs& args) {
    // args.file carries the context id, not a file number.
    return RestoreIsamContext(inst, args.file);
}
int HandleFreeContexts(EngineInstance& inst, CallArgs&) {
    return FreeContextTable(inst);
}

}  // namespace isam
