/*
 * Wraps each index-key and record-lock operation of the ISAM engine in a small lambda and passes
 * it to ErrorCall (for calls that return an error code) or ValueCall (for calls that return a
 * record position), so callers get the engine's result while the shared last-error state is kept
 * current.
 */
#include "QN_TEKRA/data/IndexCalls.h"

#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/isam/engine.h"

namespace tekra {

int InsertKey(int keyFile, const void* key, std::uint32_t position) {
    // Insertion always passes isam::kAddMiddleSplit; every other wrapper hands its arguments to
    // the engine unchanged.
    return ErrorCall(
        [&] { return isam::InsertIndexKey(keyFile, key, position, isam::kAddMiddleSplit); });
}

int RemoveKey(int keyFile, const void* key, std::uint32_t position) {
    return ErrorCall([&] { return isam::RemoveIndexKey(keyFile, key, position); });
}

std::uint32_t FirstKey(int keyFile, void* keyOut) {
    // The Find calls copy the found key into `keyOut` and return its position, which ValueCall
    // passes back.
    return ValueCall([&] { return isam::FindFirstKey(keyFile, keyOut); });
}

std::uint32_t LastKey(int keyFile, void* keyOut) {
    return ValueCall([&] { return isam::FindLastKey(keyFile, keyOut); });
}

std::uint32_t KeyAtOrAfter(int keyFile, const void* target, void* keyOut) {
    return ValueCall([&] { return isam::FindKeyAtOrAfter(keyFile, target, keyOut); });
}

std::uint32_t KeyAfter(int keyFile, const void* target, void* keyOut) {
    return ValueCall([&] { return isam::FindKeyAfter(keyFile, target, keyOut); });
}

std::uint32_t KeyBefore(int keyFile, const void* target, void* keyOut) {
    return ValueCall([&] { return isam::FindKeyBefore(keyFile, target, keyOut); });
}

std::uint32_t KeyAtOrBefore(int keyFile, const void* target, void* keyOut) {
    return ValueCall([&] { return isam::FindKeyAtOrBefore(keyFile, target, keyOut); });
}

int RecordLock(int file, int lockMode, std::uint32_t position) {
    return ErrorCall([&] { return isam::SetRecordLock(file, lockMode, position); });
}

}  // namespace tekra
