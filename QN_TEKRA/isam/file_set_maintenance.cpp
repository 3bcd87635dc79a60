// File-set creation, rebuild, purge and compaction (see file_set_maintenance.h).
#include "QN_TEKRA/isam/file_set_maintenance.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/data_records.h"
#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "QN_TEKRA/isam/rebuild.h"
#include "QN_TEKRA/isam/sort_merge.h"
#include "QN_TEKRA/isam/status_log.h"
#include "platform/os/console.h"
#include "platform/os/file.h"

namespace isam {
namespace {

// RecordBuffer sizes its buffer to the record length or to this floor, whichever is larger. For
// example, a record length of 12 gives a 30-byte buffer and a record length of 200 gives 200
// bytes.
constexpr int kRecordBufferFloor = 30;
// Bytes of records the compaction reads or writes at once.
constexpr std::size_t kCopyBlockSize = 256 * 1024;
// Width of each of the two zero-filled text fields that follow the base name in a packed
// definition. Unpacking skips both, 128 bytes in all.
constexpr std::size_t kTextField = 64;
// Width of each of the two extension fields at the end of a packed definition. At most 7
// characters are stored, so a zero byte always remains.
constexpr std::size_t kExtensionField = 8;
// Size of the fixed head of a packed definition. The per-index records start at this offset.
constexpr std::size_t kDefinitionField = 36;
// A collating table is passed to key building, index rebuild and the ISAM entries only when it is
// exactly this many bytes long. Packing always reserves this many bytes for a table that is
// present.
constexpr std::size_t kCollatingSize = 512;
// Bytes a pad byte takes in a packed definition. Only the first of them holds the value.
constexpr std::size_t kPadField = 4;
// Each packed key segment is three 16-bit values in this order: offset, length and mode.
constexpr std::size_t kSegmentBytes = 6;
// RebuildFileSet refuses, with kWrongFileKind, any definition whose file mode has this bit set.
constexpr std::uint16_t kDefinitionModeRefused = 0x200;
// These bits are cleared from the definition's mode on every create and open made here, so those
// files are opened without the shared and read-only bits.
constexpr std::uint16_t kExclusiveBits = kModeShared | kModeReadOnly;

// Bits in byte 10 of each packed index record. They say which optional parts of that index follow
// in the text area. The parts appear in flag order: name, file name, table, pad.
enum PackedParts : std::uint8_t {
    kPartName = 0x01,
    kPartFileName = 0x02,
    kPartTable = 0x04,
    kPartPad = 0x08,
};

// Holds the test hook that CopyActiveRecords calls after each record it copies. It is stored as a
// function-local static, so it exists from first use. It stays empty until SetCompactionCopyFault
// gives it a function.
std::function<int(long)>& CopyFault() {
    static std::function<int(long)> fault;
    return fault;
}

std::string Format(const char* format, auto... args) {
    return FormatConsoleText(format, args...);
}

void Say(const std::string& text) {
    SayToConsole(text);
}

// Passes kOk through untouched. Any other code is recorded against `file` by SetIsamError, and
// that call's return value is handed back.
int Fail(int code, int file) {
    return code == kOk ? kOk : SetIsamError(code, file);
}

int CloseNumber(EngineInstance& inst, int file) {
    CallArgs close;
    close.file = static_cast<std::int16_t>(file);
    return HandleCloseFile(inst, close);
}

int DeleteNumber(EngineInstance& inst, int file) {
    CallArgs remove;
    remove.file = static_cast<std::int16_t>(file);
    return HandleDeleteFile(inst, remove);
}

// The lookup's error code is dropped: any failure to find the number counts as "not open".
bool IsOpenNumber(EngineInstance& inst, int file) {
    int error = kOk;
    return LookupOpenFile(inst, file, &error) != nullptr;
}

// Opens an existing file under `file` through the open handler. The name goes into the block's
// fixed field with the field's size as the bound.
int OpenNumber(EngineInstance& inst, int file, const std::string& name, std::uint16_t mode) {
    OpenFileBlock block{};
    block.openMode = mode;
    CopyBoundedText(block.fileName, sizeof block.fileName, name.c_str());
    CallArgs open;
    open.file = static_cast<std::int16_t>(file);
    open.pointer = &block;
    return HandleOpenFile(inst, open);
}

// Creates a fixed data file under `file`. The record length and extent size are stored in 16-bit
// fields of the create block.
int MakeData(EngineInstance& inst, int file, const std::string& name, int recordLength,
             int extentSize, int mode) {
    CreateDataBlock block{};
    block.recordLength = static_cast<std::int16_t>(recordLength);
    block.extentSize = static_cast<std::int16_t>(extentSize);
    block.fileMode = static_cast<std::uint16_t>(mode);
    CopyBoundedText(block.fileName, sizeof block.fileName, name.c_str());
    CallArgs make;
    make.file = static_cast<std::int16_t>(file);
    make.pointer = &block;
    return HandleMakeDataFile(inst, make);
}

// The first of `n` consecutive free file numbers, or -1.
int FreeNumbers(EngineInstance& inst, int n) {
    // Slot 0 starts at -1 and slot 1 carries the wanted count. Whatever the handler leaves in slot
    // 0 is returned, and the handler's own return value is not examined.
    std::int32_t block[2] = {-1, n};
    CallArgs find;
    find.pointer = block;
    HandleFindFreeFiles(inst, find);
    return block[0];
}

// The numbers of a set: `first` given, or the first free run when negative.
// 47 without a file table, 46 when one is taken, 22 out of range.
int TakeNumbers(EngineInstance& inst, int first, int count, int* out) {
    // The started check comes first, because the lookups below need the engine's file table.
    if (!inst.started) return kNotStarted;
    // A negative `first` asks for any free run of `count` numbers; the second check catches a
    // search that found none.
    if (first < 0) first = FreeNumbers(inst, count);
    if (first < 0) return kBadFileNumber;
    // Every number in the run must map to a slot and be free. For example, first 5 and count 3
    // checks 5, 6 and 7. The first slot error or busy slot ends the check, and `out` is left
    // unset.
    for (int n = first; n < first + count; ++n) {
        int error = kOk;
        FileControlBlock* fcb = SlotForNumber(inst, n, &error);
        if (!fcb) return error;
        if (fcb->state != kSlotFree) return kFileNumberInUse;
    }
    *out = first;
    return kOk;
}

// Index `i` of a definition: whether it has an index file of its own, and
// the member count of that file (the indexes after it without their own).
bool IsHostIndex(const IsamFileDefinition& def, std::size_t i) {
    // Index 0 always has its own file. Any later index with member 0 starts a new file, and the
    // ones after it with nonzero member values share it. For example, member values 0,1,2,0,1 give
    // hosts at 0 and 3.
    return i == 0 || def.indexes[i].member == 0;
}
// Counts the indexes after `host` up to the next host or the end. With member values 0,1,2,0,1,
// host 0 has 2 members and host 3 has 1.
int MembersOf(const IsamFileDefinition& def, std::size_t host) {
    int members = 0;
    for (std::size_t j = host + 1; j < def.indexes.size() && !IsHostIndex(def, j); ++j) ++members;
    return members;
}

// A segment with a negative offset ends the list: it and every segment after it are left out. An
// index whose first segment is negative yields no segments.
std::vector<KeySegment> SegmentsOf(const IsamIndexDefinition& index) {
    std::vector<KeySegment> segments;
    for (const KeySegment& s : index.segments) {
        if (s.offset < 0) break;
        segments.push_back(s);
    }
    return segments;
}

// Creates index `i`'s file (a host) or defines it as the next member of the
// host before it, loads its ISAM definition when the ISAM layer is set up,
// and sets its pad byte. `number` is its file number, `host` the host's.
int MakeIndex(EngineInstance& inst, const IsamFileParameters& parameters,
              const IsamFileDefinition& def, std::size_t i, int number, int host, bool afresh,
              bool defineIsam) {
    // `number` is where this index lives: a host's own file number, or a member's number counted
    // from its host.
    const IsamIndexDefinition& index = def.indexes[i];
    int rc = kOk;
    if (IsHostIndex(def, i)) {
        // An empty name means IsamFileName could not build it, and that is reported as
        // kNameTooLong.
        const std::string name = IsamFileName(parameters, true, static_cast<int>(i));
        if (name.empty()) return kNameTooLong;
        if (afresh) {
            // Creates are exclusive: the old index file goes first, once no
            // other open holds it.
            int systemError = 0;
            const platform::FileStatus gone = platform::DeleteFileExclusive(name, &systemError);
            // A missing old file is fine. Any other delete failure keeps the operating system's
            // code in the instance and stops with kDeleteRefused.
            if (gone != platform::FileStatus::Ok && gone != platform::FileStatus::NotFound) {
                inst.systemError = systemError;
                return kDeleteRefused;
            }
        }
        CreateIndexBlock block{};
        block.keyLength = static_cast<std::int16_t>(index.keyLength);
        block.extentSize = static_cast<std::int16_t>(def.extentSize);
        // The new index file takes the definition's mode without the shared and read-only bits.
        block.fileMode = static_cast<std::uint16_t>(def.fileMode & ~kExclusiveBits);
        block.keyType = static_cast<std::int16_t>(index.keyType);
        block.duplicates = index.duplicates ? 1 : 0;
        // The host is created knowing how many members will be defined into it afterwards.
        block.members = static_cast<std::int16_t>(MembersOf(def, i));
        CopyBoundedText(block.fileName, sizeof block.fileName, name.c_str());
        CallArgs make;
        make.file = static_cast<std::int16_t>(number);
        make.pointer = &block;
        rc = HandleMakeIndexFile(inst, make);
    } else {
        DefineMemberBlock block{};
        block.keyLength = static_cast<std::int16_t>(index.keyLength);
        block.keyType = static_cast<std::int16_t>(index.keyType);
        block.duplicates = index.duplicates ? 1 : 0;
        // A member's number is its distance from the host. For example, host 4 and number 6 give
        // member 2.
        block.member = static_cast<std::int16_t>(number - host);
        CallArgs define;
        define.file = static_cast<std::int16_t>(host);
        define.pointer = &block;
        // The member is defined inside the host file that is already open, so no new file is
        // created for it.
        rc = HandleDefineMember(inst, define);
    }
    if (rc != kOk) return rc;
    if (defineIsam) {
        IsamFileDefinition at = def;
        // Index numbers follow the data file one by one, so the data file sits i+1 below index i.
        // For example, number 7 with i = 2 gives data file 4.
        at.dataFile = number - 1 - static_cast<int>(i);
        rc = DefineIsamIndex(inst, at, static_cast<int>(i), number - host);
        if (rc != kOk) return rc;
    }
    // A negative pad byte means "none set": the header keeps whatever the create gave it. The
    // value goes to SetIndexPadByte as a one-character string.
    if (index.padByte >= 0) {
        const char pad[2] = {static_cast<char>(index.padByte), 0};
        rc = SetIndexPadByte(inst, number, pad);
    }
    return rc;
}

// What the rebuild needs of index `i` at file number `number`.
RebuildIndexSpec SpecOf(EngineInstance& inst, const IsamFileDefinition& def, std::size_t i,
                        int number, int dataFile, KeySchema* keySchema,
                        std::vector<Expression>* conditions) {
    // The spec stores pointers to the schema and the collating table and captures a node pointer.
    // The KeySchema and condition storage therefore belong to the caller and must outlive the
    // spec.
    const IsamIndexDefinition& index = def.indexes[i];
    RebuildIndexSpec spec;
    spec.keyFile = number;
    spec.keyLength = index.keyLength;
    spec.duplicates = index.duplicates;
    spec.segments = SegmentsOf(index);
    // A collating table of any length other than 512 bytes is ignored here.
    if (index.collating.size() == kCollatingSize) spec.collating = index.collating.data();
    if (def.schema) {
        *keySchema = def.schema->KeyTypes();
        spec.schema = keySchema;
    }
    spec.nullTest = (index.nullFlags & kIsamNullKeyTest) != 0;
    spec.nullByte = index.nullByte;
    // Each index with a condition adds one entry to the caller's vector. The caller reserves one
    // entry per index, so the vector never reallocates and earlier entries keep their place while
    // their filters are in use.
    if (!index.condition.empty()) {
        conditions->emplace_back();
        Expression& condition = conditions->back();
        // If the condition text does not check out, no accept test is set on the spec. The error
        // from CheckConditionText is not passed on.
        if (CheckConditionText(inst, dataFile, index.condition.c_str(), &condition) == kOk) {
            const ExprNode* node = condition.get();
            const RecordSchema* schema = def.schema.get();
            const int length = def.recordLength;
            // The filter receives only the record pointer. The record length and schema are taken
            // from the definition when the spec is built.
            spec.accept = [node, schema, length](const std::uint8_t* record) {
                return EvaluateCondition(node, record, length, schema) != 0;
            };
        }
    }
    return spec;
}

// Creates every index file of a definition afresh under `first` + i and
// rebuilds each member from the open data file. The index files are closed
// at the end; a failure closes and deletes what was made.
int MakeAndRebuildIndexes(EngineInstance& inst, const IsamFileParameters& parameters,
                          const IsamFileDefinition& def, int dataFile, int first,
                          RebuildRejects* rejects, bool allHeaders, int* failedFile) {
    // The indexes' sorts hand their memory on to each other; it goes back here.
    struct SortMemory {
        // Holds a reference to the instance so the destructor can release the sort memory on every
        // return path, early breaks included.
        EngineInstance& inst;
        ~SortMemory() { ReleaseSortMemory(inst); }
    } sortMemory{inst};
    // Only host numbers are recorded. Members live inside their host's file, so deleting or
    // closing the host covers them.
    std::vector<int> made;
    std::vector<Expression> conditions;
    conditions.reserve(def.indexes.size());
    int rc = kOk;
    // Index 0 is always a host, so `host` is set on the first pass before any member uses it.
    int host = first;
    *failedFile = dataFile;
    for (std::size_t i = 0; i < def.indexes.size() && rc == kOk; ++i) {
        const int number = first + static_cast<int>(i);
        if (IsHostIndex(def, i)) host = number;
        *failedFile = number;
        // Each index file is deleted and created anew, and the ISAM definition is not loaded here.
        rc = MakeIndex(inst, parameters, def, i, number, host, true, false);
        if (rc != kOk) break;
        if (number == host) made.push_back(number);
        const IsamIndexDefinition& index = def.indexes[i];
        // The header is rewritten when every header is asked for, or when the index carries a pad
        // byte or collating table the create did not set. Members pass kKeepMemberCount so their
        // host's count is left alone.
        const bool inLine = allHeaders || index.padByte >= 0 || !index.collating.empty();
        if (inLine) {
            rc = UpdateIndexHeader(inst, true, index, number,
                                   number == host ? MembersOf(def, i) : kKeepMemberCount);
            if (rc != kOk) break;
        }
        KeySchema keySchema;
        const RebuildIndexSpec spec =
            SpecOf(inst, def, i, number, dataFile, &keySchema, &conditions);
        // A host is rebuilt as a whole file. A member is rebuilt into its host under its member
        // number, number minus host.
        rc = number == host ? RebuildIndexFile(inst, dataFile, static_cast<int>(i), spec, rejects)
                            : RebuildAdditionalIndex(inst, dataFile, host, number - host,
                                                     static_cast<int>(i), spec, rejects);
    }
    if (rc != kOk) {
        // Undone newest first. A file that cannot be deleted is at least closed, so its number is
        // freed.
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if (DeleteNumber(inst, *it) != kOk) CloseNumber(inst, *it);
        }
        return rc;
    }
    // Every host is closed even after a close fails. Only the first failure is reported, with its
    // number in `failedFile`.
    for (int number : made) {
        const int closed = CloseNumber(inst, number);
        if (closed != kOk && rc == kOk) {
            rc = closed;
            *failedFile = number;
        }
    }
    return rc;
}

int RecordBuffer(const IsamFileDefinition& def, std::vector<std::uint8_t>* buffer) {
    try {
        // An allocation failure is returned as kNoDefinitionMemory rather than thrown.
        buffer->assign(static_cast<std::size_t>(std::max(def.recordLength, kRecordBufferFloor)), 0);
    } catch (const std::bad_alloc&) {
        return kNoDefinitionMemory;
    }
    return kOk;
}

// Returns null when the call's pointer or its definition is missing. The handlers then answer
// kNullBlock without recording an error against a file.
const IsamFileParameters* ParametersOf(const CallArgs& args) {
    const auto* parameters = static_cast<const IsamFileParameters*>(args.pointer);
    return parameters && parameters->definition ? parameters : nullptr;
}

// ---- the purge of rejected records ------------------------------------------------

int PurgeFailed(const std::string& line) {
    // Every purge failure is written to the status log as a line of text, and the return code is
    // always kPurgeFailed.
    WriteStatusLine(line);
    return kPurgeFailed;
}

}  // namespace

// Deletes from the file set each record listed in the reject file. Each entry is 8 bytes, a 32-bit
// slot position and a 32-bit length, followed by that many bytes of the record. The keys the
// record would have in every index are removed first, then its slot is released. At most
// `expected` entries are processed. Every file opened here is closed again before returning.
int PurgeRejectedRecords(EngineInstance& inst, const IsamFileParameters& parameters,
                         const IsamFileDefinition& def, int dataFile, const std::string& rejectName,
                         long expected) {
    const std::string dataName = IsamFileName(parameters, false);
    // The data file and each host index file are opened under the set's own numbers, data then
    // data+1+i, so the lookups by number below find them.
    int rc = OpenNumber(inst, dataFile, dataName, kPurgeOpenMode);
    std::vector<int> opened;
    if (rc == kOk) opened.push_back(dataFile);
    for (std::size_t i = 0; i < def.indexes.size() && rc == kOk; ++i) {
        if (!IsHostIndex(def, i)) continue;
        const int number = dataFile + 1 + static_cast<int>(i);
        rc = OpenNumber(inst, number, IsamFileName(parameters, true, static_cast<int>(i)),
                        kPurgeOpenMode);
        if (rc == kOk) opened.push_back(number);
    }
    // Closes, newest first, only the files this call managed to open.
    auto closeSet = [&] {
        for (auto it = opened.rbegin(); it != opened.rend(); ++it) CloseNumber(inst, *it);
    };
    if (rc != kOk) {
        closeSet();
        return PurgeFailed("Could not process any rejected records (dat)");
    }
    platform::StreamFile in;
    if (in.OpenForReading(rejectName) != platform::FileStatus::Ok) {
        closeSet();
        return PurgeFailed("Could not process any rejected records (tmp)");
    }
    int error = kOk;
    FileControlBlock* data = LookupOpenFile(inst, dataFile, &error);
    const std::uint32_t length = data->header.recordLength;
    const std::int64_t dataSize = data->handle->Size();
    std::vector<std::uint8_t> record(length);
    std::vector<std::uint8_t> slot(length);
    long processed = 0;
    int result = kOk;
    // Variable-length data files are refused inside the loop, so a purge with `expected` 0 still
    // succeeds on them.
    while (processed < expected && result == kOk) {
        if (data->header.fileType == kVariableDataFile) {
            result = kServiceNotSupported;
            break;
        }
        std::uint8_t head[8];
        std::size_t got = 0;
        // A reject file that ends before `expected` entries have been read is reported with the
        // count already purged.
        if (in.Read(head, sizeof head, &got) != platform::FileStatus::Ok || got != sizeof head) {
            result = PurgeFailed(Format("Only found %ld records", processed));
            break;
        }
        const std::uint32_t position = GetU32(head);
        const std::uint32_t size = GetU32(head + 4);
        // A length other than the record length, or a position off the
        // file's slots, is a damaged entry: nothing is read into the buffer.
        if (size != length || position < FirstRecordOffset(length) ||
            (position - FirstRecordOffset(length)) % length != 0 ||
            static_cast<std::int64_t>(position) + length > dataSize) {
            result = PurgeFailed(
                Format("Unexpected rejected record entry(%d) after processing %ld records",
                       kScanBeyondSlots, processed));
            break;
        }
        if (in.Read(record.data(), length, &got) != platform::FileStatus::Ok || got != length) {
            result = PurgeFailed(Format("Only found %ld records", processed));
            break;
        }
        // Each index's key is rebuilt from the rejected record's bytes and its position, exactly
        // as the rebuild would have made it, so the entry to delete can be found.
        for (std::size_t i = 0; i < def.indexes.size() && result == kOk; ++i) {
            const IsamIndexDefinition& index = def.indexes[i];
            // Each index, members included, is looked up under data+1+i; a member number resolves
            // through its host opened above.
            FileControlBlock* keyFile =
                LookupOpenFile(inst, dataFile + 1 + static_cast<int>(i), &error);
            if (!keyFile) {
                result = PurgeFailed(
                    Format("Unexpected key delete error(%d) after processing %ld records", error,
                           processed));
                break;
            }
            KeySchema keySchema;
            if (def.schema) keySchema = def.schema->KeyTypes();
            std::vector<std::uint8_t> key(static_cast<std::size_t>(index.keyLength));
            int rc2 = BuildRecordKey(
                SegmentsOf(index), record.data(), static_cast<int>(length), index.keyLength,
                index.duplicates, position,
                index.collating.size() == kCollatingSize ? index.collating.data() : nullptr,
                def.schema ? &keySchema : nullptr, key.data());
            if (rc2 == kOk) rc2 = KeyIndex(inst, *keyFile).DeleteKey(key.data(), position);
            // A key that is missing, or that is held by another record's position, is not an
            // error. A rejected record often never got its key into the index.
            if (rc2 != kOk && rc2 != kKeyPositionDiffers && rc2 != kKeyNotFound) {
                result = PurgeFailed(
                    Format("Unexpected key delete error(%d) after processing %ld records", rc2,
                           processed));
            }
        }
        if (result != kOk) break;
        int rc3 = ReadAtPosition(inst, *data, position, slot.data(), length);
        // An already-deleted slot is not released again, so two entries for the same position
        // release it only once.
        if (rc3 == kOk && slot[0] != kDeletedMark) rc3 = ReleaseRecord(inst, *data, position);
        if (rc3 != kOk) {
            result = PurgeFailed(
                Format("Could not mark record %ld deleted(err:%d) after processing %ld records",
                       static_cast<long>(position), rc3, processed));
            break;
        }
        ++processed;
    }
    // The completion line is logged only when every expected entry was purged. The open files are
    // closed on every path.
    in.Close();
    if (result == kOk) WriteStatusLine("Completed automatic purge of rejected data records.");
    closeSet();
    return result;
}

// ---- create ------------------------------------------------------------------------

int CreateFileSet(EngineInstance& inst, const IsamFileParameters& parameters) {
    // The definition is copied so its data file number can be set to the number actually taken,
    // without changing the caller's block.
    if (!parameters.definition) return Fail(kNullBlock, parameters.file);
    const IsamFileDefinition& given = *parameters.definition;
    const int count = static_cast<int>(given.indexes.size());
    if (count > kFileSetMostIndexes) return Fail(kSetTooManyIndexes, parameters.file);
    int first = 0;
    // The set needs count+1 consecutive numbers, the data file followed by one per index. A
    // negative parameters.file picks any free run.
    int rc = TakeNumbers(inst, parameters.file, count + 1, &first);
    if (rc != kOk) return Fail(rc, parameters.file);
    IsamFileDefinition def = given;
    def.dataFile = first;
    IsamFileParameters at = parameters;
    at.file = first;
    at.definition = &def;
    const std::string dataName = IsamFileName(at, false);
    // IsamFileName is given the copied parameters, so names are built from the taken number and
    // the copied definition.
    if (dataName.empty()) return Fail(kNameTooLong, first);
    rc = MakeData(inst, first, dataName, def.recordLength, def.extentSize, def.fileMode);
    if (rc != kOk) return Fail(rc, first);
    std::vector<int> made{first};
    int host = first + 1;
    int failed = first;
    // `host` starts at the first index's number, and index 0 always resets it anyway. Old index
    // files are not deleted first (afresh is false). The ISAM definition is loaded only when the
    // ISAM layer exists.
    for (std::size_t i = 0; i < def.indexes.size() && rc == kOk; ++i) {
        const int number = first + 1 + static_cast<int>(i);
        if (IsHostIndex(def, i)) host = number;
        failed = number;
        rc = MakeIndex(inst, at, def, i, number, host, false, inst.isam != nullptr);
        if (rc == kOk && number == host) made.push_back(number);
    }
    if (rc == kOk) return kOk;
    // Undone in reverse: the files made so far are deleted and their table
    // entries cleared.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (DeleteNumber(inst, *it) != kOk) CloseNumber(inst, *it);
    }
    // The ISAM entries loaded for the set are closed as well, so a failed create leaves none of
    // them behind.
    if (inst.isam) CloseIsamFile(inst, def);
    // The error is recorded against the number that failed: the data file if nothing else was
    // tried, otherwise the last index attempted.
    return SetIsamError(rc, failed);
}

// ---- index rebuild -------------------------------------------------------------------

int RebuildFileSetIndexes(EngineInstance& inst, const IsamFileParameters& parameters,
                          IndexRebuildForm form) {
    if (!parameters.definition) return Fail(kNullBlock, parameters.file);
    const IsamFileDefinition& def = *parameters.definition;
    const int dataFile = parameters.file;
    if (def.indexes.empty()) return Fail(kSetWithoutIndexes, dataFile);
    int error = kOk;
    // The data file must already be open as a host file of data, not an index.
    FileControlBlock* data = dataFile >= 0 ? LookupOpenFile(inst, dataFile, &error) : nullptr;
    if (!data || !data->IsHost() || data->IsIndex()) return Fail(kSetDataNotOpen, dataFile);
    if (def.indexes.size() > static_cast<std::size_t>(kFileSetMostIndexes)) {
        return Fail(kSetTooManyIndexes, dataFile);
    }
    // The first index must have at least one segment before a negative offset, or there is no key
    // to build.
    if (SegmentsOf(def.indexes.front()).empty()) return Fail(kSetIndexNoSegments, dataFile);
    const bool shared = data->IsShared();
    // Exclusive rebuilds refuse a shared data file. In-place rebuilds accept one only when its
    // header carries the extended filter flag. Shared rebuilds accept any.
    if (shared && form == IndexRebuildForm::Exclusive) return Fail(kSharedRefused, dataFile);
    if (shared && form == IndexRebuildForm::InPlace &&
        !(data->header.extendedFlags & kExtendedFilter)) {
        return Fail(kSharedRefused, dataFile);
    }
    std::vector<std::uint8_t> buffer;
    // The buffer is allocated only as a memory check. A failure stops before any index file is
    // touched.
    int rc = RecordBuffer(def, &buffer);
    if (rc != kOk) return Fail(rc, dataFile);
    const int count = static_cast<int>(def.indexes.size());
    int first = dataFile + 1;
    // In place, the set's own numbers data+1..data+count are used. Open host index files there are
    // closed first so the numbers become free. For example, data file 10 with 3 indexes uses 11,
    // 12 and 13.
    if (form == IndexRebuildForm::InPlace) {
        for (std::size_t i = 0; i < def.indexes.size(); ++i) {
            const int number = first + static_cast<int>(i);
            if (IsHostIndex(def, i) && IsOpenNumber(inst, number)) {
                rc = CloseNumber(inst, number);
                if (rc != kOk) return Fail(rc, number);
            }
        }
        rc = TakeNumbers(inst, first, count, &first);
    } else {
        // The other forms build the indexes under any free run of numbers.
        rc = TakeNumbers(inst, -1, count, &first);
    }
    if (rc != kOk) return Fail(rc, first);
    int failed = dataFile;
    // No reject listing is kept, and headers are rewritten only for indexes with a pad byte or
    // table.
    rc = MakeAndRebuildIndexes(inst, parameters, def, dataFile, first, nullptr, false, &failed);
    return rc == kOk ? kOk : SetIsamError(rc, failed);
}

// ---- file-set rebuild with listing or purge --------------------------------------

int RebuildFileSet(EngineInstance& inst, const IsamFileParameters& parameters) {
    if (!parameters.definition) return Fail(kNullBlock, parameters.file);
    const IsamFileDefinition& given = *parameters.definition;
    // parameters.file carries the rebuild option. The same value is also passed to TakeNumbers as
    // the first number, where a negative value asks for a free run.
    const int option = parameters.file;
    const bool purge = option == kRebuildPurge || option == kRebuildPurgeAllHeaders;
    const bool allHeaders = option == kRebuildAllHeaders || option == kRebuildPurgeAllHeaders;
    if (given.fileMode & kDefinitionModeRefused) return Fail(kWrongFileKind, option);
    const int count = static_cast<int>(given.indexes.size());
    if (count > kFileSetMostIndexes) return Fail(kSetTooManyIndexes, option);
    std::vector<std::uint8_t> buffer;
    // An allocation failure is reported as kNoRecordBuffer against the option value.
    if (RecordBuffer(given, &buffer) != kOk) return Fail(kNoRecordBuffer, option);
    int first = 0;
    int rc = TakeNumbers(inst, option, count + 1, &first);
    if (rc != kOk) return Fail(rc, option);
    IsamFileDefinition def = given;
    def.dataFile = first;
    IsamFileParameters at = parameters;
    at.file = first;
    at.definition = &def;
    const std::string dataName = IsamFileName(at, false);
    if (dataName.empty()) return Fail(kNameTooLong, first);

    // The listing or rejected-record file lies beside the data file: the
    // rejected records' only copy must not sit in a folder that is cleared.
    // It is made first: the data rebuild rejects damaged slots into it.
    std::string listingName;
    // The temporary name is made in the data file's folder, and CreateNew means an existing file
    // of that name is not reused.
    rc = MakeTempNameAt(inst, FolderOfPath(dataName), &listingName);
    auto stream = std::make_unique<platform::StreamFile>();
    if (rc == kOk &&
        stream->Create(listingName, platform::Disposition::CreateNew) != platform::FileStatus::Ok) {
        rc = kCannotOpen;
    }
    if (rc != kOk) return Fail(rc, first);
    RebuildRejects rejects;
    rejects.stream = stream.get();
    // Purging asks the rebuild to write full rejected records for PurgeRejectedRecords to read
    // back. Otherwise the file is a listing for the user.
    rejects.rejectFile = purge;
    rejects.listingName = listingName;
    // Used only before the indexes are built: it closes and removes the listing along with the
    // failed data rebuild.
    auto dropListing = [&] {
        stream->Close();
        platform::RemoveFile(listingName);
    };
    // The data file is rewritten first, and damaged slots are sent to the listing. The indexes are
    // then built against the rebuilt data file.
    rc = RebuildDataFile(inst, first, dataName, def.recordLength, def.extentSize, def.fileMode,
                         &rejects);
    if (rc != kOk) {
        dropListing();
        return rc;
    }
    // The rebuilt data file must be open under `first` for the index rebuild to read from.
    rc = OpenNumber(inst, first, dataName,
                    static_cast<std::uint16_t>(def.fileMode & ~kExclusiveBits));
    if (rc != kOk) {
        dropListing();
        return Fail(rc, first);
    }
    int failed = first;
    rc = MakeAndRebuildIndexes(inst, at, def, first, first + 1, &rejects, allHeaders, &failed);
    // The data file is closed whatever the index result. Its close failure is reported only when
    // everything else succeeded.
    const int closed = CloseNumber(inst, first);
    if (rc == kOk && closed != kOk) {
        rc = closed;
        failed = first;
    }
    // Duplicate keys and bad serials come from the index rebuild. Damaged records come from the
    // data rebuild.
    const long keyRejects = rejects.duplicates + rejects.badSerials;
    const long rejected = keyRejects + rejects.damaged;
    // The stream is closed before the file is read back. A failed close means the listing may be
    // incomplete, so it counts as a short write.
    const bool written = stream->Close() == platform::FileStatus::Ok;
    if (rc == kOk && !written) {
        rc = kShortWrite;
        failed = first;
    }
    if (rc != kOk || rejected == 0) {
        // When records were rejected while purging, the file is kept even on failure, since it
        // holds those records.
        if (rejected == 0 || !purge) platform::RemoveFile(listingName);
        return rc == kOk ? kOk : SetIsamError(rc, failed);
    }
    if (keyRejects != 0) {
        WriteStatusLine(
            Format("%ld duplicate key(s) and/or bad serial number(s) rejected...", keyRejects));
    }
    if (rejects.damaged != 0) {
        WriteStatusLine(Format("%ld damaged record(s) rejected...", rejects.damaged));
    }
    WriteStatusLine(dataName);
    WriteStatusLine(listingName);
    // Without a purge, the listing is kept, the user is pointed to it, and kRejectsListed is
    // recorded as the error even though the rebuild succeeded.
    if (!purge) {
        if (keyRejects != 0) {
            Say(Format("\nSee %s for details on duplicate keys and/or bad serial numbers.\n",
                       listingName.c_str()));
        }
        if (rejects.damaged != 0) {
            Say(Format("\nSee %s for details on damaged records.\n", listingName.c_str()));
        }
        return SetIsamError(kRejectsListed, first);
    }
    Say("\nSee ENGSTAT.LOG for details on automatic purging of duplicate keys and/or bad serial "
        "numbers\n");
    // The rejected-record file is read back, and each listed record's keys and slot are removed.
    // It is not deleted afterwards.
    rc = PurgeRejectedRecords(inst, at, def, first, listingName, rejected);
    // A complete purge is still recorded as kRejectsPurged, so the caller learns that records were
    // dropped.
    return SetIsamError(rc == kOk ? kRejectsPurged : rc, first);
}

// ---- compaction ----------------------------------------------------------------------

int CopyActiveRecords(EngineInstance& inst, FileControlBlock& source, FileControlBlock& target,
                      int recordLength) {
    // Only fixed-length data files are copied, slot by slot.
    if (source.header.fileType != kFixedDataFile || target.header.fileType != kFixedDataFile) {
        return kWrongFileKind;
    }
    // The copy must be an unshared data file with an empty chain head, so that every record it
    // receives is appended at the end.
    if (target.IsIndex() || target.Host()->IsShared() || target.header.chainHead != 0) {
        return kWrongFileKind;
    }
    int rc = CheckUpdatable(target);
    if (rc != kOk) return rc;
    const std::uint32_t length = static_cast<std::uint32_t>(recordLength);
    // The records move in blocks of whole slots: a read of many slots of the
    // source, a write of many records of the copy.
    const std::size_t slots = std::max<std::size_t>(1, kCopyBlockSize / length);
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    try {
        // The read buffer is never smaller than kResourceHeadSize; the write buffer holds exactly
        // `slots` records.
        in.assign(std::max<std::size_t>(slots * length, kResourceHeadSize), 0);
        out.assign(slots * length, 0);
    } catch (const std::bad_alloc&) {
        return kNoRecordBuffer;
    }
    const std::uint64_t end = source.header.LogicalEnd();
    std::uint64_t inStart = 0;
    std::size_t inValid = 0;
    std::uint64_t outStart = 0;
    std::size_t outFill = 0;
    auto flush = [&]() -> int {
        if (outFill == 0) return kOk;
        const int written = WriteAtPosition(inst, target, outStart, out.data(), outFill);
        outFill = 0;
        return written;
    };
    FileHeader& h = target.header;
    long deleted = 0;
    long resources = 0;
    long copied = 0;
    // The walk runs slot by slot from the first slot offset to the source's logical end, and a
    // partial slot at the end is not read.
    for (std::uint64_t position = FirstRecordOffset(length); position + length <= end;
         position += length) {
        // A new read happens only when the slot is not wholly inside what was last read. It starts
        // at this slot and asks for at most the buffer size or what remains before the end.
        if (position < inStart || position + length > inStart + inValid) {
            inStart = position;
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), end - position));
            rc = ReadAvailableAt(inst, source, position, in.data(), want, &inValid);
            // A read that returns less than one whole record is treated as a short read and stops
            // the copy.
            if (rc == kOk && inValid < length) rc = kShortRead;
            if (rc != kOk) return rc;
        }
        const std::uint8_t* slot = in.data() + (position - inStart);
        if (slot[0] == kDeletedMark) {
            ++deleted;
            continue;
        }
        // Two leading resource marks identify a resource record. It is counted and left out of the
        // copy.
        if (length > 1 && slot[0] == kResourceMark && slot[1] == kResourceMark) {
            Say("\nResources not supported, but encountered\n");
            ++resources;
            continue;
        }
        // The copy's header moves on as a new record's would; the space the
        // records do not cover is filled once at the end.
        if (h.serial + 1 == 0) return kSerialWraps;
        // The copy is marked changed before its first record, and only once.
        if (copied == 0) {
            rc = MarkFileChanged(target);
            if (rc != kOk) return rc;
        }
        ++h.serial;
        ++h.count;
        int error = kOk;
        // GrowFile hands back where the new record goes, and 0 means failure with the reason in
        // `error`.
        const std::uint32_t at = GrowFile(inst, target, length, false, &error, true);
        if (at == 0) return error;
        // Pending records are written in one piece only while their positions run on. A gap
        // flushes them first, so the next piece starts at its own position.
        if (outFill != 0 && at != outStart + outFill) {
            rc = flush();
            if (rc != kOk) return rc;
        }
        if (outFill == 0) outStart = at;
        std::memcpy(out.data() + outFill, slot, length);
        outFill += length;
        // The write buffer is flushed as soon as another record would not fit, so the memcpy above
        // never overruns it.
        if (outFill + length > out.size()) {
            rc = flush();
            if (rc != kOk) return rc;
        }
        ++copied;
        // A nonzero answer from the hook stops the copy with that code after `copied` records.
        if (CopyFault()) {
            rc = CopyFault()(copied);
            if (rc != kOk) return rc;
        }
    }
    rc = flush();
    // Nothing is filled and no header lead is written when no record was copied, so an empty
    // source leaves the copy as it was created.
    if (rc == kOk && copied != 0) rc = FillNewSpace(inst, target, h.LogicalEnd(), h.PhysicalEnd());
    if (rc == kOk && copied != 0) rc = WriteHeaderLead(target);
    if (rc != kOk) return rc;
    if (deleted == 0 && resources == 0) {
        Say("\n\nNo deleted or resource records were encountered.\n");
    } else {
        Say(
            Format("\n\n%ld deleted records were removed & %ld resource records were "
                   "encountered.\nBe sure to rebuild indices.\n",
                   deleted, resources));
    }
    return kOk;
}

// Copies the live records of the data file at `path` into a new file at `temporaryPath`, then puts
// the copy in the original's place. Both files are opened under two consecutive free numbers of
// their own. Any failure before the replacement leaves the original as it was and removes the
// temporary file.
int CompactDataFile(EngineInstance& inst, int file, const std::string& path,
                    const std::string& temporaryPath, int recordLength, int extentSize, int mode) {
    Say(Format("\n\nCompressing data file %s.", path.c_str()));
    const std::uint16_t exclusive = static_cast<std::uint16_t>(mode & ~kExclusiveBits);
    int numbers = FreeNumbers(inst, 2);
    if (numbers < 0) return Fail(kBadFileNumber, file);
    const int source = numbers;
    const int target = numbers + 1;
    int rc = OpenNumber(inst, source, path, exclusive);
    if (rc != kOk) {
        Say(Format("\nERROR: could not open %s", path.c_str()));
        return Fail(rc, file);
    }
    int error = kOk;
    FileControlBlock* from = LookupOpenFile(inst, source, &error);
    // The mode's variable-length bit must agree with the file's own type, or nothing is created.
    if (((mode & kModeVariable) != 0) != (from->header.fileType == kVariableDataFile)) {
        Say("\nERROR: FIXED / VLENGTH inconsistency.");
        CloseNumber(inst, source);
        return Fail(kVariableRefused, file);
    }
    rc = MakeData(inst, target, temporaryPath, recordLength, extentSize, exclusive);
    if (rc != kOk) {
        Say(Format("\nERROR: could not create temporary file %s", temporaryPath.c_str()));
        CloseNumber(inst, source);
        return Fail(rc, file);
    }
    FileControlBlock* to = LookupOpenFile(inst, target, &error);
    WriteStatusLine("Compression: started.");
    // Both being variable-length passes the check above but is still refused here.
    if (from->header.fileType == kVariableDataFile) {
        Say("\n\nAttempt to compact variable record length data file."
            "\nCompaction compiled with variable length data records disabled."
            "\nRebuild the engine with variable-length data enabled\n");
        rc = kVariableRefused;
    } else {
        rc = CopyActiveRecords(inst, *from, *to, recordLength);
    }
    if (rc == kOk) {
        // The copy carries the compacted mark until its indexes are rebuilt,
        // and reaches the disk before it takes the original's place.
        to->header.serial = from->header.serial;
        to->header.updateFlag = kUpdateFlagCompacted;
        rc = WriteFileHeader(*to);
        // The header must reach the disk before the copy replaces the original.
        if (rc == kOk && to->handle->Flush() != platform::FileStatus::Ok) rc = kShortWrite;
    }
    if (rc != kOk) {
        WriteStatusLine("Compression: data file error", rc);
        CloseNumber(inst, source);
        // The temporary file is removed by path as well as by number.
        DeleteNumber(inst, target);
        platform::RemoveFile(temporaryPath);
        return Fail(rc, file);
    }
    WriteStatusLine("Compression: data file completed ...");
    WriteStatusLine(path);
    WriteStatusLine(temporaryPath);
    const int closedSource = CloseNumber(inst, source);
    // The close must not stamp the mark away: the header was written.
    to->header.updateFlag = 0;
    const int closedTarget = CloseNumber(inst, target);
    // If either close fails, the temporary file is removed and the original stays unreplaced.
    if (closedSource != kOk || closedTarget != kOk) {
        platform::RemoveFile(temporaryPath);
        return Fail(closedSource != kOk ? closedSource : closedTarget, file);
    }
    int systemError = 0;
    // An exclusive replace fails while another open still holds either file. The system code is
    // kept in the instance.
    if (platform::ReplaceFileExclusive(temporaryPath, path, &systemError) !=
        platform::FileStatus::Ok) {
        inst.systemError = systemError;
        WriteStatusLine("Compression: rename error", kRenameRefused);
        platform::RemoveFile(temporaryPath);
        return Fail(kRenameRefused, file);
    }
    WriteStatusLine("Compression: original deleted.");
    WriteStatusLine("Compression: temporary renamed.");
    return kOk;
}

// Compacts the data file, then rebuilds every index in place against it. The compacted mark stays
// in the data file's header until the indexes are rebuilt.
int CompactFileSet(EngineInstance& inst, const IsamFileParameters& parameters) {
    if (!parameters.definition) return Fail(kNullBlock, parameters.file);
    const IsamFileDefinition& def = *parameters.definition;
    const int file = parameters.file;
    if (!inst.started) return Fail(kNotStarted, file);
    if (def.indexes.size() > static_cast<std::size_t>(kFileSetMostIndexes)) {
        return Fail(kSetTooManyIndexes, file);
    }
    int taken = 0;
    // All count+1 numbers from `file` must be free, since the in-place rebuild reuses them. The
    // number returned is not used again.
    int rc = TakeNumbers(inst, file, static_cast<int>(def.indexes.size()) + 1, &taken);
    if (rc != kOk) return Fail(rc, file);
    const std::string dataName = IsamFileName(parameters, false);
    if (dataName.empty()) return Fail(kNameTooLong, file);
    std::string temporary;
    rc = MakeTempNameAt(inst, FolderOfPath(dataName), &temporary);
    if (rc != kOk) return Fail(rc, file);
    rc = CompactDataFile(inst, file, dataName, temporary, def.recordLength, def.extentSize,
                         def.fileMode);
    // CompactDataFile has already recorded its error against `file`, so the code is returned as it
    // is.
    if (rc != kOk) return rc;
    if (def.indexes.empty()) return kOk;
    rc = OpenNumber(
        inst, file, dataName,
        static_cast<std::uint16_t>((def.fileMode & ~kExclusiveBits) | kModeAcceptUnclean));
    if (rc == kOk) {
        rc = RebuildFileSetIndexes(inst, parameters, IndexRebuildForm::InPlace);
        int error = kOk;
        FileControlBlock* data = LookupOpenFile(inst, file, &error);
        // The mark is cleared and written only after every index was rebuilt.
        if (rc == kOk && data) {
            data->header.updateFlag = 0;  // indexes rebuilt: the mark goes
            rc = WriteFileHeader(*data);
        }
        // Otherwise the compacted mark stays (the close writes it back).
        if (rc != kOk && data) data->header.updateFlag = kUpdateFlagCompacted;
        const int closed = CloseNumber(inst, file);
        // A close failure is reported only when everything before it succeeded.
        if (rc == kOk) rc = closed;
    }
    if (rc != kOk) {
        WriteStatusLine("Compression: index error", rc);
        return Fail(rc, file);
    }
    WriteStatusLine("Compression: indices completed.");
    return kOk;
}

// ---- headers, pad bytes, close ----------------------------------------------------------

int UpdateIndexHeader(EngineInstance& inst, bool enabled, const IsamIndexDefinition& index,
                      int file, int memberCount) {
    // A disabled call does nothing and reports success.
    if (!enabled) return kOk;
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, file, &error);
    if (!fcb) return error;
    if (!fcb->IsIndex()) return kWrongFileKind;
    FileHeader& h = fcb->header;
    // An index file whose key length, duplicate setting or key type differs from the definition is
    // refused before anything is written.
    if (h.keyLength != index.keyLength || (h.duplicates != 0) != index.duplicates ||
        h.keyType != index.keyType) {
        return kSetKeyDiffers;
    }
    bool changed = false;
    // An index without a pad byte gets kBlankPad, so an old pad is replaced either way.
    const std::uint8_t pad =
        index.padByte >= 0 ? static_cast<std::uint8_t>(index.padByte) : kBlankPad;
    if (h.padByte != pad) {
        h.padByte = pad;
        changed = true;
    }
    if (memberCount != kKeepMemberCount && h.memberCount != memberCount) {
        h.memberCount = static_cast<std::uint16_t>(memberCount);
        changed = true;
    }
    // The table is stored only in the ISAM entry for `file`, and that call's result is not
    // checked.
    if (index.collating.size() == kCollatingSize)
        StoreFileBlock(inst, file, index.collating.data());
    // The header is written only if the pad byte or member count actually changed.
    return changed ? WriteFileHeader(*fcb) : kOk;
}

int SetIndexPadByte(EngineInstance& inst, int file, const char* pad) {
    int error = kOk;
    FileControlBlock* fcb = LookupOpenFile(inst, file, &error);
    if (!fcb) return error;
    // Checks run in this order: the number is open, the host is unshared, the file is an index,
    // then a pad was given.
    if (fcb->Host()->IsShared()) return kSharedRefused;
    if (!fcb->IsIndex()) return kNotInBuild401;
    if (!pad) return kNullBlock;
    // Only the first character of `pad` is used.
    fcb->header.padByte = static_cast<std::uint8_t>(pad[0]);
    int rc = WriteFileHeader(*fcb);
    // The host file is flushed so the new pad reaches the disk. A failed flush is reported as
    // kShortWrite.
    if (rc == kOk && fcb->Host()->handle &&
        fcb->Host()->handle->Flush() != platform::FileStatus::Ok) {
        rc = kShortWrite;
    }
    return rc;
}

int CloseAllFiles(EngineInstance& inst) {
    // With no engine or no slots, only the error code is cleared.
    if (!inst.started || inst.slots.empty()) {
        inst.eng_errcode = kOk;
        return kOk;
    }
    CallArgs flush;
    flush.file = -1;
    // Everything is flushed once before any file is closed.
    HandleFlush(inst, flush);
    int first = kOk;
    // Only open host slots are closed, since members go with their host. Every close is tried, and
    // the first failure is recorded against its number and returned.
    for (int n = 0; n < inst.slotCount; ++n) {
        FileControlBlock* fcb = inst.slots[static_cast<std::size_t>(n)].get();
        if (!fcb || !fcb->IsHost() || !fcb->IsOpen()) continue;
        const int rc = CloseNumber(inst, n);
        if (rc != kOk && first == kOk) first = SetIsamError(rc, n);
    }
    return first;
}

int StoreFileBlock(EngineInstance& inst, int file, const std::uint8_t* block) {
    if (!block) return kNullBlock;
    // The ISAM layer must exist and `file` must index one of its entries.
    if (!inst.isam || file < 0 || file >= static_cast<int>(inst.isam->entries.size())) {
        return kBadFileNumber;
    }
    // Exactly kCollatingSize bytes are copied from `block`.
    inst.isam->entries[static_cast<std::size_t>(file)].collating.assign(block,
                                                                        block + kCollatingSize);
    return kOk;
}

// ---- names --------------------------------------------------------------------------------

std::string FolderOfPath(const std::string& path) {
    // Keeps everything up to and including the last backslash, slash or colon. For example,
    // "C:\data\cust.dat" gives "C:\data\". A bare "cust.dat" gives an empty string.
    const std::size_t last = path.find_last_of("\\/:");
    if (last == std::string::npos) return {};
    return path.substr(0, last + 1);
}

// Moves every index file name that lies in the base name's folder into the folder of `path`. For
// example, base "old/x", index "old/x1.idx" and path "new/y" turn the index into "new/x1.idx". It
// returns false when `path` has no folder or no name was moved.
bool SetFileSetFolder(IsamFileDefinition* definition, const std::string& path) {
    const std::string to = FolderOfPath(path);
    if (to.empty()) return false;
    const std::string from = FolderOfPath(definition->baseName);
    bool changed = false;
    for (IsamIndexDefinition& index : definition->indexes) {
        // With a base name that has no folder, `from` is empty, so every index name without a
        // folder matches and gets the new folder as a prefix.
        if (index.fileName.empty() || FolderOfPath(index.fileName) != from) continue;
        index.fileName = to + index.fileName.substr(from.size());
        changed = true;
    }
    return changed;
}

// ---- packed definition ----------------------------------------------------------------------

namespace {

// Stores `v` as 16 bits in the byte order PutU16 uses.
void PutI16(std::vector<std::uint8_t>& b, std::size_t at, int v) {
    PutU16(b.data() + at, static_cast<std::uint16_t>(v));
}
std::int16_t GetI16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(GetU16(p));
}
// Appends the text followed by one zero byte.
void Append(std::vector<std::uint8_t>& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}
void AppendField(std::vector<std::uint8_t>& b, const char* text, std::size_t width) {
    const std::size_t at = b.size();
    b.resize(at + width, 0);
    // A null text leaves the field all zeros. At most width-1 characters are copied, so the field
    // always ends in a zero byte. For example, "DAT" in 8 bytes gives D, A, T and five zeros.
    if (text) std::strncpy(reinterpret_cast<char*>(b.data() + at), text, width - 1);
}

}  // namespace

// Lays out, in order: a 36-byte head, one fixed record per index, the key segments of every index,
// the base name, two blank 64-byte fields, each index's optional parts, and the two extensions.
// Only the first `indexCount` indexes are packed.
int PackFileDefinition(const IsamFileDefinition& def, int indexCount, const char* dataExtension,
                       const char* indexExtension, std::vector<std::uint8_t>* block) {
    // At least one index must be packed, and no more than the definition has.
    if (indexCount < 1 || indexCount > static_cast<int>(def.indexes.size())) {
        return kBadDefinition;
    }
    try {
        std::vector<std::uint8_t>& b = *block;
        b.assign(kDefinitionField + kPackedIndexSize * static_cast<std::size_t>(indexCount), 0);
        int segmentCount = 0;
        for (int i = 0; i < indexCount; ++i) {
            const IsamIndexDefinition& index = def.indexes[static_cast<std::size_t>(i)];
            const std::size_t at =
                kDefinitionField + kPackedIndexSize * static_cast<std::size_t>(i);
            // Only segments before a negative offset are packed, and this count is stored with the
            // index.
            const int segments = static_cast<int>(SegmentsOf(index).size());
            segmentCount += segments;
            PutI16(b, at, index.keyLength);
            PutI16(b, at + 2, index.keyType);
            PutI16(b, at + 4, index.duplicates ? 1 : 0);
            PutI16(b, at + 6, segments);
            PutI16(b, at + 8, index.member);
            // Byte 10 records which optional parts follow for this index; UnpackFileDefinition
            // reads them back in the same order.
            b[at + 10] = static_cast<std::uint8_t>((index.nameText.empty() ? 0 : kPartName) |
                                                   (index.fileName.empty() ? 0 : kPartFileName) |
                                                   (index.collating.empty() ? 0 : kPartTable) |
                                                   (index.padByte < 0 ? 0 : kPartPad));
            b[at + 11] = index.nullFlags;
            b[at + 12] = index.nullByte;
        }
        // The head is written after the loop, because the segment total is known only then.
        PutI16(b, 0, def.dataFile);
        PutI16(b, 2, def.recordLength);
        PutI16(b, 4, def.extentSize);
        PutI16(b, 6, def.fileMode);
        PutI16(b, 8, indexCount);
        PutI16(b, 10, def.flags);
        PutI16(b, 12, segmentCount);
        for (int i = 0; i < indexCount; ++i) {
            for (const KeySegment& s : SegmentsOf(def.indexes[static_cast<std::size_t>(i)])) {
                const std::size_t at = b.size();
                b.resize(at + kSegmentBytes, 0);
                PutI16(b, at, s.offset);
                PutI16(b, at + 2, s.length);
                PutI16(b, at + 4, s.mode);
            }
        }
        Append(b, def.baseName);
        AppendField(b, "", kTextField);
        AppendField(b, "", kTextField);
        for (int i = 0; i < indexCount; ++i) {
            const IsamIndexDefinition& index = def.indexes[static_cast<std::size_t>(i)];
            if (!index.nameText.empty()) Append(b, index.nameText);
            if (!index.fileName.empty()) Append(b, index.fileName);
            // A table present but shorter than 512 bytes is padded with zeros to the full size.
            if (!index.collating.empty()) {
                const std::size_t at = b.size();
                b.resize(at + kCollatingSize, 0);
                std::memcpy(b.data() + at, index.collating.data(),
                            std::min(kCollatingSize, index.collating.size()));
            }
            if (index.padByte >= 0) {
                const std::size_t at = b.size();
                b.resize(at + kPadField, 0);
                b[at] = static_cast<std::uint8_t>(index.padByte);
            }
        }
        AppendField(b, dataExtension, kExtensionField);
        AppendField(b, indexExtension, kExtensionField);
    } catch (const std::bad_alloc&) {
        return kNoDefinitionMemory;
    }
    return kOk;
}

int UnpackFileDefinition(const std::vector<std::uint8_t>& block, IsamFileDefinition* def,
                         std::string* dataExtension, std::string* indexExtension) {
    const std::uint8_t* p = block.data();
    const std::size_t size = block.size();
    // Every read below is checked against the block size. A block too short for any part it needs
    // is kBadDefinition.
    if (size < kDefinitionField) return kBadDefinition;
    const int indexes = GetI16(p + 8);
    if (indexes < 1 ||
        kDefinitionField + kPackedIndexSize * static_cast<std::size_t>(indexes) > size) {
        return kBadDefinition;
    }
    std::size_t at = kDefinitionField + kPackedIndexSize * static_cast<std::size_t>(indexes);
    // Reads a zero-terminated string at `at` and moves past its zero. If no zero byte is found
    // before the end, it fails and `at` is left where it was.
    auto text = [&](std::string* out) {
        const void* end = std::memchr(p + at, 0, size - at);
        if (!end) return false;
        const std::size_t n = static_cast<const std::uint8_t*>(end) - (p + at);
        out->assign(reinterpret_cast<const char*>(p + at), n);
        at += n + 1;
        return true;
    };
    // True when n more bytes are available from `at`.
    auto need = [&](std::size_t n) { return at + n <= size; };
    *def = IsamFileDefinition{};
    def->dataFile = GetI16(p);
    def->recordLength = GetI16(p + 2);
    def->extentSize = GetI16(p + 4);
    def->fileMode = GetU16(p + 6);
    def->flags = GetU16(p + 10);
    std::vector<std::uint8_t> parts;
    for (int i = 0; i < indexes; ++i) {
        const std::uint8_t* r =
            p + kDefinitionField + kPackedIndexSize * static_cast<std::size_t>(i);
        IsamIndexDefinition index;
        index.keyLength = GetI16(r);
        index.keyType = GetI16(r + 2);
        index.duplicates = GetI16(r + 4) != 0;
        // Each index's own segment count decides how many segments are read. The total stored in
        // the head is not read.
        const int segments = GetI16(r + 6);
        index.member = GetI16(r + 8);
        parts.push_back(r[10]);
        index.nullFlags = r[11];
        index.nullByte = r[12];
        // A negative count, or one whose segments alone would run past the block, stops the
        // unpack.
        if (segments < 0 || !need(kSegmentBytes * static_cast<std::size_t>(segments))) {
            return kBadDefinition;
        }
        def->indexes.push_back(std::move(index));
        def->indexes.back().segments.resize(static_cast<std::size_t>(segments));
    }
    for (IsamIndexDefinition& index : def->indexes) {
        for (KeySegment& s : index.segments) {
            if (!need(kSegmentBytes)) return kBadDefinition;
            s.offset = GetI16(p + at);
            s.length = GetI16(p + at + 2);
            s.mode = GetU16(p + at + 4);
            at += kSegmentBytes;
        }
    }
    // The base name must end with a zero byte, and the two 64-byte fields after it are skipped.
    if (!text(&def->baseName) || !need(2 * kTextField)) return kBadDefinition;
    at += 2 * kTextField;
    for (std::size_t i = 0; i < def->indexes.size(); ++i) {
        IsamIndexDefinition& index = def->indexes[i];
        // Optional parts are read only where the index's flag byte announced them, in the order
        // they were packed.
        if ((parts[i] & kPartName) && !text(&index.nameText)) return kBadDefinition;
        if ((parts[i] & kPartFileName) && !text(&index.fileName)) return kBadDefinition;
        if (parts[i] & kPartTable) {
            if (!need(kCollatingSize)) return kBadDefinition;
            index.collating.assign(p + at, p + at + kCollatingSize);
            at += kCollatingSize;
        }
        if (parts[i] & kPartPad) {
            if (!need(kPadField)) return kBadDefinition;
            // The pad byte comes back as 0..255, so an unpacked pad is never negative.
            index.padByte = p[at];
            at += kPadField;
        }
    }
    if (!need(2 * kExtensionField)) return kBadDefinition;
    // Each extension is read up to its first zero byte or 8 bytes, whichever comes first.
    dataExtension->assign(reinterpret_cast<const char*>(p + at),
                          strnlen(reinterpret_cast<const char*>(p + at), kExtensionField));
    at += kExtensionField;
    indexExtension->assign(reinterpret_cast<const char*>(p + at),
                           strnlen(reinterpret_cast<const char*>(p + at), kExtensionField));
    return kOk;
}

// ---- structure member types -----------------------------------------------------------------

namespace {

// Sizes of the structure member types: 0 text, 1 16-bit, 2 byte, 3 32-bit,
// 4 byte array, 5 64-bit float, 6 32-bit float.
constexpr int kTypeSizes[] = {1, 2, 1, 4, 1, 8, 4};

int TypeSize(int type) {
    // An unknown type has size 0.
    if (type < 0 || type >= static_cast<int>(std::size(kTypeSizes))) return 0;
    return kTypeSizes[type];
}

}  // namespace

int AlignmentPadding(int offset, int type, int size) {
    // The alignment is the type's size, limited by a positive `size`. For example, offset 5 with
    // type 3 and size 0 gives alignment 4 and padding 3. Type 5 with size 4 aligns to 4.
    const int align = std::min(TypeSize(type), size > 0 ? size : TypeSize(type));
    // Text, byte, byte-array and unknown types never need padding.
    if (align <= 1) return 0;
    const int over = offset % align;
    return over == 0 ? 0 : align - over;
}

// Reverses the bytes of a value of this type in place. It returns 1 when bytes were swapped, and 0
// for one-byte or unknown types or a null pointer.
int SwapByType(int type, std::uint8_t* bytes) {
    const int size = TypeSize(type);
    if (size <= 1 || !bytes) return 0;
    std::reverse(bytes, bytes + size);
    return 1;
}

// ---- handlers and entry forms -------------------------------------------------------------------

int HandleCreateFileSet(EngineInstance& inst, CallArgs& args) {
    const IsamFileParameters* p = ParametersOf(args);
    return p ? CreateFileSet(inst, *p) : kNullBlock;
}
int HandleRebuildIndexesExclusive(EngineInstance& inst, CallArgs& args) {
    const IsamFileParameters* p = ParametersOf(args);
    return p ? RebuildFileSetIndexes(inst, *p, IndexRebuildForm::Exclusive) : kNullBlock;
}
int HandleRebuildIndexesShared(EngineInstance& inst, CallArgs& args) {
    const IsamFileParameters* p = ParametersOf(args);
    return p ? RebuildFileSetIndexes(inst, *p, IndexRebuildForm::Shared) : kNullBlock;
}
int HandleRebuildIndexesInPlace(EngineInstance& inst, CallArgs& args) {
    const IsamFileParameters* p = ParametersOf(args);
    return p ? RebuildFileSetIndexes(inst, *p, IndexRebuildForm::InPlace) : kNullBlock;
}
int HandleRebuildFileSet(EngineInstance& inst, CallArgs& args) {
    const IsamFileParameters* p = ParametersOf(args);
    return p ? RebuildFileSet(inst, *p) : kNullBlock;
}
int HandleCompactFileSet(EngineInstance& inst, CallArgs& args) {
    const IsamFileParameters* p = ParametersOf(args);
    return p ? CompactFileSet(inst, *p) : kNullBlock;
}
int HandleSetIndexPadByte(EngineInstance& inst, CallArgs& args) {
    // The call's pointer is taken as the pad text and its file number as the index file.
    return SetIndexPadByte(inst, args.file, static_cast<const char*>(args.pointer));
}
int HandleCloseAllFiles(EngineInstance& inst, CallArgs&) {
    return CloseAllFiles(inst);
}
int HandleClearError(EngineInstance& inst, CallArgs&) {
    inst.eng_errcode = kOk;
    return kOk;
}
// Marks the answer as zero and reports kNotInBuild401.
int HandleNotAvailableAnswerZero(EngineInstance&, CallArgs& args) {
    args.answerZero = true;
    return kNotInBuild401;
}

// Replaces the compaction copy hook. An empty function turns it off.
void SetCompactionCopyFault(std::function<int(long copied)> fault) {
    CopyFault() = std::move(fault);
}

}  // namespace isam
