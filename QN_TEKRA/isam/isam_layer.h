#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The ISAM layer: a data file tied to its indexes, so that callers work with
// whole records. An add adds every key, a delete removes them, a rewrite moves
// the keys that changed, each undone in reverse when a step fails; keyed,
// ordered and physical reads make a record current for every index of its data
// file. Besides: the ISAM lock mode, lock-scope transactions with savepoints,
// partial-key sets, saved contexts, filters and the file-set operations
// (close, delete, names, index definitions) that maintenance uses.
//
// Everything here expects the serializer held and the instance current (the
// handlers of the dispatcher, or `WithEngine` for callers outside it). Each
// operation answers the ISAM error (0 = success), stored with its file number
// through `SetIsamError`.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/condition.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/function_numbers.h"
#include "QN_TEKRA/isam/key_segment.h"

namespace isam {

// Limits of the ISAM tables.
constexpr int kIsamMostFiles = 650;
constexpr int kIsamMostSegments = 12;
constexpr int kIsamMostIndexes = 32;
constexpr int kIsamReadTries = 10;
constexpr int kContextBuckets = 6;

// Flags of an index's ISAM entry.
enum IsamIndexFlags : std::uint8_t {
    kIsamNullKeyTest = 0x01,  // low four bits: a key made only of the null byte is not added
    kIsamConditional = 0x30,  // the index holds only records its condition accepts
};

// Option bits of an add or rewrite call.
enum IsamCallOptions : int {
    kIsamUnlockAfterAdd = 0x01,
    kIsamUnlockAfterRewrite = 0x02,
};

// ISAM lock modes.
enum IsamLockMode : int {
    kIsamLockNone = 0,
    kIsamLockRelease = 1,
    kIsamLockWrite = 2,
    kIsamLockWriteWait = 3,
    kIsamLockRead = 4,
    kIsamLockSuspend = 5,
    kIsamLockResumeWrite = 6,
    kIsamLockResumeRead = 7,
    kIsamLockResumeWait = 8,
    kIsamLockReadEntry = 11,
    kIsamLockMode12 = 12,
    kIsamLockMode13 = 13,
    kIsamLockResumeReadEntry = 14,
};

// Release modes of a transaction's end.
enum IsamReleaseMode : int {
    kReleaseAll = 0,
    kReleaseInside = ')',      // locks taken inside the transaction
    kReleaseNotOutside = '*',  // every lock not taken outside one
};

// Extension flag of a definition: its files carry no extension.
constexpr std::uint16_t kDefinitionNoExtensions = 0x200;

// One index of a file-set definition.
struct IsamIndexDefinition {
    int keyLength = 0;
    int keyType = 0;
    bool duplicates = false;
    int member = 0;                    // member number in its index file (0: the host)
    std::vector<KeySegment> segments;  // a negative offset ends the list
    std::string nameText;
    std::string fileName;                 // its own file name, when it has one
    std::vector<std::uint8_t> collating;  // 512-byte alternate collating table, when present
    int padByte = -1;                     // -1: none
    std::uint8_t nullFlags = 0;           // kIsamNullKeyTest
    std::uint8_t nullByte = 0;
    std::string condition;  // conditional index: the records it holds
};

// A data file with its indexes. Index i has file number dataFile + 1 + i.
struct IsamFileDefinition {
    int dataFile = 0;
    int recordLength = 0;
    int extentSize = 0;
    int fileMode = 0;
    std::uint16_t flags = 0;  // kDefinitionNoExtensions
    std::string baseName;
    std::vector<IsamIndexDefinition> indexes;
    std::shared_ptr<const RecordSchema> schema;
    bool checkSchemaModes = false;  // typed segments are checked against the schema
};

// The parameter record of the file-creation and maintenance entries.
struct IsamFileParameters {
    char owner[32] = {};
    char password[10] = {};
    char dataExtension[8] = {};
    char indexExtension[8] = {};
    int file = 0;
    const IsamFileDefinition* definition = nullptr;
};

// ISAM entry of one file number.
struct IsamEntry {
    IsamEntry() = default;
    IsamEntry(IsamEntry&&) = default;
    IsamEntry& operator=(IsamEntry&&) = default;
    std::int16_t setIndex = -1;
    std::int16_t dataFile = -1;  // the data file of an index (itself for a data file)
    std::int16_t keyNumber = 0;
    std::uint8_t flags = 0;
    std::uint8_t nullByte = 0;
    std::uint8_t variable = 0;  // a segment has mode 4 or 5
    // index
    int member = 0;
    int keyLength = 0;
    bool duplicates = false;
    std::vector<KeySegment> segments;
    std::vector<std::uint8_t> collating;
    Expression condition;
    // The current record's key in this index. A read through another index
    // leaves it to be built when first asked for (`currentPending`, from the
    // data file's `currentRecord`): every read of it goes through
    // CurrentKeyReady(), every write clears `currentPending`.
    std::vector<std::uint8_t> currentKey;
    bool currentValid = false;
    bool currentPending = false;
    std::vector<std::uint8_t> previousKey;
    bool previousValid = false;
    // data file
    std::vector<std::int16_t> members;
    std::uint32_t currentPosition = 0;
    // The record last made current, as read, and its position: the source of
    // its indexes' pending current keys.
    std::vector<std::uint8_t> currentRecord;
    std::uint32_t currentRecordPosition = 0;
    std::uint32_t previousPosition = 0;
    int serialOffset = -1;
    int serialLength = 0;
    std::shared_ptr<const RecordSchema> schema;
    KeySchema keySchema;
    Expression filter;
    int activeContext = -1;

    bool isData = false;
    bool isIndex = false;
};

struct SavedIndex {
    std::int16_t file = 0;
    int keyLength = 0;
    bool valid = false;
    std::vector<std::uint8_t> key;
};

struct SavedContext {
    std::int16_t id = 0;
    std::int16_t dataFile = 0;
    std::uint32_t position = 0;
    std::vector<SavedIndex> indexes;
};

// Saved contexts hashed by id into `buckets`; `inUse` marks every id held, so
// that looking for a free id, or for an id not held, reads no chain.
struct ContextTable {
    std::vector<std::vector<SavedContext>> buckets;
    std::vector<bool> inUse = std::vector<bool>(0x10000);  // by id as unsigned
    std::int16_t lastId = -1;
    SavedContext* Find(std::int16_t id);
    // A new context of `id` (not held yet) in its chain.
    SavedContext& Add(std::int16_t id);
    // Drops every context `drop` names.
    template <class Drop>
    void EraseWhere(Drop drop) {
        for (auto& chain : buckets) {
            std::erase_if(chain, [&](const SavedContext& c) {
                if (!drop(c)) return false;
                inUse[static_cast<std::uint16_t>(c.id)] = false;
                return true;
            });
        }
    }
    int Count() const;
};

// ISAM state of an engine instance.
struct IsamState {
    std::vector<IsamEntry> entries;  // by file number
    int lockMode = kIsamLockNone;
    bool transaction = false;
    int savepoints = 0;
    bool justAdded = false;
    std::vector<std::uint8_t> lastReadKey;
    // The key a read builds from the record it found, to check it against
    // the key that found it (kept to spare an allocation every read).
    std::vector<std::uint8_t> checkKey;
    // The key a search found (kept likewise).
    std::vector<std::uint8_t> foundKey;
    // the active set
    int setIndex = -1;
    std::vector<std::uint8_t> setPrefix;
    std::vector<std::uint8_t> setKey;
    std::unique_ptr<ContextTable> contexts;
    // Test seam: runs between a key search and the read of its record.
    std::function<void()> afterKeyFound;
};

// Runs `body(instance)` under the serializer with the calling thread's
// instance current: for callers outside the dispatcher. 129 without one.
int WithEngine(const std::function<int(EngineInstance&)>& body);

// Registers an unnamed instance for the calling thread when it has none,
// builds the ISAM tables for `files` numbers and starts the engine (an engine
// started already is kept). 104 above 650 files; 125 when the tables exist.
int IsamInit(int indexBuffers, int files, int nodeSectors);

// ---- definitions and file sets ---------------------------------------------
int DefineIsamIndex(EngineInstance& inst, const IsamFileDefinition& definition, int index,
                    int member);
// Every index of a definition, in order.
int DefineIsamFile(EngineInstance& inst, const IsamFileDefinition& definition);
int CloseIsamFile(EngineInstance& inst, const IsamFileDefinition& definition);
int DeleteIsamFile(EngineInstance& inst, const IsamFileDefinition& definition);
void FillIsamFileParameters(IsamFileParameters* parameters, const IsamFileDefinition& definition,
                            const char* owner, const char* password, const char* dataExtension,
                            const char* indexExtension);
// The name of the data file (or of index `index`'s file); `extension` gets
// the extension alone. Empty when the name would not fit 256 bytes.
std::string IsamFileName(const IsamFileParameters& parameters, bool indexFile, int index = 0,
                         std::string* extension = nullptr);
// Writes every key of an index (without its duplicates suffix) and its 4-byte
// record position, back to back, to a new plain file; `*written` keys.
int ExtractIndexKeys(EngineInstance& inst, int hostFile, int member, const std::string& path,
                     std::uint32_t* written);

// ---- conditions and filters --------------------------------------------------
// Compiles `text` against the record schema of `file`'s data file: 597 when it
// has none or the text does not compile. `out` may be null (a test only).
int CheckConditionText(EngineInstance& inst, int file, const char* text, Expression* out);
// The value of a condition for a record: 0 on an error.
std::int32_t EvaluateCondition(const ExprNode* expression, const std::uint8_t* record,
                               int recordLength, const RecordSchema* schema);
// The filter attached to a data file (function 293), or null.
const ExprNode* FileFilter(EngineInstance& inst, int dataFile);
int AttachFileFilter(EngineInstance& inst, int file, const char* text);

// ---- records -------------------------------------------------------------------
// Reads take the call's lock request bits (kReadLockTrial, kReadLockWait of
// engine.h): the record is locked before it is read, on every try.
int AddIsamRecord(EngineInstance& inst, int dataFile, std::uint8_t* record, int options = 0);
int DeleteIsamRecord(EngineInstance& inst, int dataFile);
int RewriteIsamRecord(EngineInstance& inst, int dataFile, const std::uint8_t* record,
                      int options = 0);
// By index order, or physical order for a data file.
int FirstIsamRecord(EngineInstance& inst, int file, std::uint8_t* buffer, int lockBits = 0);
int LastIsamRecord(EngineInstance& inst, int file, std::uint8_t* buffer, int lockBits = 0);
int NextIsamRecord(EngineInstance& inst, int file, std::uint8_t* buffer, int lockBits = 0);
int PreviousIsamRecord(EngineInstance& inst, int file, std::uint8_t* buffer, int lockBits = 0);
// Keyed reads ('E', 'G', 'H', 'M', 'N'). `target` has the index's key
// length; for an index with duplicates its last 4 bytes are set by the mode
// (0x00 for 'E', 'G', 'N'; 0xFF for 'H', 'M'), so the value alone decides.
int ReadIsamKeyed(EngineInstance& inst, int index, const std::uint8_t* target, FindMode mode,
                  std::uint8_t* buffer, int lockBits = 0);
// The index's current key (zeros when none).
int CurrentKeyOfIndex(EngineInstance& inst, int index, std::uint8_t* buffer);
// Mode 1 keeps the current record as the previous one, mode 0 makes the
// previous one current again; other modes 116.
int SwapCurrentRecord(EngineInstance& inst, int file, int mode);

// ---- locks and transactions ------------------------------------------------
int SetIsamLockMode(EngineInstance& inst, int mode);
int BeginLockTransaction(EngineInstance& inst, int mode);
int CommitLockTransaction(EngineInstance& inst, int mode);
int AbortLockTransaction(EngineInstance& inst, int mode);
// Ends an active lock transaction without releasing its locks; 71 without one.
int ClearTransactionMark(EngineInstance& inst);
// The new savepoint number (0 and error 71 without a transaction).
int SetSavepoint(EngineInstance& inst);
int RestoreSavepoint(EngineInstance& inst, int n);

// ---- sets -----------------------------------------------------------------------
// `target` null: the key is built from `buffer`, the caller's record.
int FirstInSet(EngineInstance& inst, int index, const std::uint8_t* target, int prefixLength,
               std::uint8_t* buffer, int lockBits = 0);
int LastInSet(EngineInstance& inst, int index, const std::uint8_t* target, int prefixLength,
              std::uint8_t* buffer, int lockBits = 0);
int SetFromCurrentKey(EngineInstance& inst, int index, int prefixLength, std::uint8_t* buffer,
                      int lockBits = 0);
int NextInSet(EngineInstance& inst, int index, std::uint8_t* buffer, int lockBits = 0);
int PreviousInSet(EngineInstance& inst, int index, std::uint8_t* buffer, int lockBits = 0);

// ---- contexts -------------------------------------------------------------------
int MakeContextTable(EngineInstance& inst);
// `id` -1 takes a new id; the id saved goes to `*saved`.
int SaveIsamContext(EngineInstance& inst, int file, int id, std::int16_t* saved);
int RestoreIsamContext(EngineInstance& inst, int id);
int FreeIsamContext(EngineInstance& inst, int id);
int FreeIsamContexts(EngineInstance& inst, int dataFile);
int FreeContextTable(EngineInstance& inst);

}  // namespace isam
