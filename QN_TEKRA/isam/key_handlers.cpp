// Handlers of the key calls.
#include <algorithm>
#include <cstring>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/handlers.h"
#include "QN_TEKRA/isam/param_blocks.h"

namespace isam {
namespace {

// The open index of the call: 48 for a data file.
FileControlBlock* KeyFileOf(EngineInstance& inst, const CallArgs& args, int* error) {
    FileControlBlock* fcb = LookupOpenFile(inst, args.file, error);
    // A failed lookup returns null with its own error; an open file that is not an index is
    // refused with kWrongFileKind.
    if (fcb && !fcb->IsIndex()) {
        *error = kWrongFileKind;
        return nullptr;
    }
    return fcb;
}

std::uint32_t PositionOf(const CallArgs& args) {
    // The caller's value cell carries the record position in, read as unsigned, so a negative
    // value becomes a large position.
    return static_cast<std::uint32_t>(*args.value);
}

std::uint8_t* Bytes(void* pointer) {
    return static_cast<std::uint8_t*>(pointer);
}

// Runs a search that answers a position into the value cell.
template <typename Search>
int Find(EngineInstance& inst, CallArgs& args, bool needsTarget, Search search) {
    *args.value = 0;
    // The value cell was cleared above, so any early return leaves position 0 in it.
    int error = kOk;
    FileControlBlock* fcb = KeyFileOf(inst, args, &error);
    if (!fcb) return error;
    if (needsTarget && !args.pointer) return kNullBlock;
    KeyIndex index(inst, *fcb);
    std::uint32_t position = 0;
    // The position is stored even when rc is an error, so the caller sees whatever the search left
    // there.
    const int rc = search(index, &position);
    *args.value = static_cast<std::int32_t>(position);
    return rc;
}

int FindByMode(EngineInstance& inst, CallArgs& args, FindMode mode) {
    // Mode searches take the search key from pointer and write the key found to pointer2.
    return Find(inst, args, true, [&](KeyIndex& index, std::uint32_t* position) {
        return index.FindKey(Bytes(args.pointer), mode, Bytes(args.pointer2), position);
    });
}

}  // namespace

int HandleInsertKey(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = KeyFileOf(inst, args, &error);
    if (!fcb) return error;
    if (!args.pointer) return kNullBlock;
    // The file's change is taken before the key is added and is held until change goes out of
    // scope after AddKey returns.
    ChangeScope change(inst);
    if (change.Take(*fcb) != kOk) return change.Failed();
    return KeyIndex(inst, *fcb).AddKey(Bytes(args.pointer), PositionOf(args), args.integer);
}

int HandleAppendSortedKey(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = KeyFileOf(inst, args, &error);
    if (!fcb) return error;
    // kLoadFinish closes the load and needs no key, while every other step needs one; unlike
    // insert and remove, no change of the file is taken here.
    if (!args.pointer && args.integer != kLoadFinish) return kNullBlock;
    return KeyIndex(inst, *fcb).BulkLoadKey(Bytes(args.pointer), PositionOf(args), args.integer);
}

int HandleRemoveKey(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = KeyFileOf(inst, args, &error);
    if (!fcb) return error;
    if (!args.pointer) return kNullBlock;
    ChangeScope change(inst);
    if (change.Take(*fcb) != kOk) return change.Failed();
    // The delete is given both the key bytes and the record position from the value cell.
    return KeyIndex(inst, *fcb).DeleteKey(Bytes(args.pointer), PositionOf(args));
}

int HandleRemoveUniqueKey(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = KeyFileOf(inst, args, &error);
    ChangeScope change(inst);
    if (fcb && change.Take(*fcb) != kOk) return change.Failed();
    // The position RemoveUniqueKey reports reaches the value cell through Find.
    return Find(inst, args, true, [&](KeyIndex& index, std::uint32_t* position) {
        return index.RemoveUniqueKey(Bytes(args.pointer), position);
    });
}

int HandleFindEqualKey(EngineInstance& inst, CallArgs& args) {
    return FindByMode(inst, args, kFindEqual);
}
int HandleFindAtOrAfter(EngineInstance& inst, CallArgs& args) {
    return FindByMode(inst, args, kFindAtOrAfter);
}
int HandleFindAfter(EngineInstance& inst, CallArgs& args) {
    return FindByMode(inst, args, kFindAfter);
}
int HandleFindBefore(EngineInstance& inst, CallArgs& args) {
    return FindByMode(inst, args, kFindBefore);
}
int HandleFindAtOrBefore(EngineInstance& inst, CallArgs& args) {
    return FindByMode(inst, args, kFindAtOrBefore);
}

int HandleFindFirstKey(EngineInstance& inst, CallArgs& args) {
    // First and last need no search key, so pointer may be null; the key found goes to pointer2.
    return Find(inst, args, false, [&](KeyIndex& index, std::uint32_t* position) {
        return index.FirstKey(Bytes(args.pointer2), position);
    });
}

int HandleFindLastKey(EngineInstance& inst, CallArgs& args) {
    return Find(inst, args, false, [&](KeyIndex& index, std::uint32_t* position) {
        return index.LastKey(Bytes(args.pointer2), position);
    });
}

int HandleFindAtOffset(EngineInstance& inst, CallArgs& args) {
    // The number of steps comes from the length cell, before the search starts.
    const std::int32_t steps = *args.length;
    return Find(inst, args, true, [&](KeyIndex& index, std::uint32_t* position) {
        int rc = index.FindKey(Bytes(args.pointer), kFindAtOrAfter, Bytes(args.pointer2), position);
        // Example: with steps 2 the answer is two keys past the first key at or after pointer;
        // position 0 stops the walk early and is what the caller gets.
        for (std::int32_t i = 0; rc == kOk && *position != 0 && i < steps; ++i) {
            rc = index.NextKey(Bytes(args.pointer2), position);
        }
        return rc;
    });
}

int HandleCountKeysBetween(EngineInstance& inst, CallArgs& args) {
    // Find's position starts at 0 and is stored into the value cell, so counting into it returns
    // the count there.
    return Find(inst, args, true, [&](KeyIndex& index, std::uint32_t* count) {
        const std::uint8_t* low = Bytes(args.pointer);
        // The upper bound key sits kCountKeysSecondKey bytes after the lower one in the same
        // block.
        const std::uint8_t* high = low + kCountKeysSecondKey;
        const int k = index.Shape().keyLength;
        std::vector<std::uint8_t> key(static_cast<std::size_t>(k));
        std::uint32_t position = 0;
        int rc = index.FindKey(low, kFindAtOrAfter, key.data(), &position);
        // Keys equal to high still count; e.g. keys 3, 5, 7 with low 4 and high 7 give 2.
        while (rc == kOk && position != 0 && CompareKeys(key.data(), high, k) <= 0) {
            ++*count;
            rc = index.NextKey(key.data(), &position);
        }
        return rc;
    });
}

int HandleReadCurrentKey(EngineInstance& inst, CallArgs& args) {
    int error = kOk;
    FileControlBlock* fcb = KeyFileOf(inst, args, &error);
    if (!fcb) return error;
    if (!args.pointer2) return kNullBlock;
    // A zero current entry or no saved key means there is no current key to read.
    if (fcb->currentEntry == 0 || fcb->currentKey.empty()) return kKeyNotFound;
    // At most the caller's length is copied, and a negative length copies nothing; e.g. a 10-byte
    // key with length 4 copies 4 bytes and adds no terminator.
    const std::size_t length = std::min<std::size_t>(
        fcb->currentKey.size(), static_cast<std::size_t>(std::max(*args.length, 0)));
    std::memcpy(args.pointer2, fcb->currentKey.data(), length);
    return kOk;
}

}  // namespace isam
