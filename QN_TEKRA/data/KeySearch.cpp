/*
 * Finds keys in one index, walks them step by step and reads the records they point to. The engine
 * finders are passed in as function pointers, so one Step serves both directions and one
 * EndKeyInRange serves both ends. Walk builds on StepNextKey or StepPrevKey and checks each entry
 * against its record. After its engine calls, each helper checks the last ISAM error, so an engine
 * error turns its result into 0.
 */
#include "QN_TEKRA/data/KeySearch.h"

#include <algorithm>
#include <cstring>

#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/IndexCalls.h"
#include "QN_TEKRA/data/KeyImage.h"
#include "QN_TEKRA/data/RecordLocks.h"

namespace tekra {

namespace {

// The last ISAM error FindAndReadRecord leaves when the lock could not be taken; it replaces the
// read's error.
constexpr std::int16_t kLockFailed = -1;

int FullLength(const IndexDefinition& index) {
    // Keys are copied and compared at the index's own length, capped at the buffer size so that a
    // long key definition never runs past a KeyBuffer.
    return std::min<int>(index.keyLength, kMaxKeyLength);
}

void CopyKey(const IndexDefinition& index, unsigned char* to, const unsigned char* from) {
    std::memcpy(to, from, static_cast<std::size_t>(FullLength(index)));
}

// Whole-length comparison, position bytes included.
int CompareFull(const IndexDefinition& index, const unsigned char* a, const unsigned char* b) {
    // memcmp orders the bytes as unsigned values; Walk uses only the sign of the result.
    return std::memcmp(a, b, static_cast<std::size_t>(FullLength(index)));
}

bool Failed() {
    // Each engine call leaves its error there, so this reflects only the most recent call.
    return LastIsamError() != 0;
}

// A read that reached the record: a live one, or a deleted one (-2).
bool ReadReached(int error) {
    return error == 0 || error == kDeletedRecord;
}

using Finder = std::uint32_t (*)(int keyFile, const void* target, void* keyOut);
using EndFinder = std::uint32_t (*)(int keyFile, void* keyOut);

// The find writes into a scratch buffer, so on any failure `key` keeps the last accepted key. A
// zero position with no error means the end of the index, and only then does `wrap` restart from
// the opposite end. A found key outside low/high ends the walk rather than being skipped.
std::uint32_t Step(const IndexDefinition& index, unsigned char* key, bool wrap,
                   const unsigned char* low, const unsigned char* high, Finder next,
                   EndFinder restart) {
    KeyBuffer found{};
    std::uint32_t position = next(index.keyFileNumber, key, found);
    if (position == 0 && !Failed() && wrap) position = restart(index.keyFileNumber, found);
    if (position == 0 || Failed()) return 0;
    if (!KeyInRange(index, found, low, high)) return 0;
    CopyKey(index, key, found);
    return position;
}

std::uint32_t EndKeyInRange(const IndexDefinition& index, const unsigned char* bound,
                            const unsigned char* low, const unsigned char* high,
                            unsigned char* keyOut, Finder near, EndFinder end) {
    // Cleared first so that a failed search leaves no stale bytes in `keyOut`. Without a bound,
    // the end key of the index is taken with no range check.
    std::memset(keyOut, 0, kMaxKeyLength);
    if (!bound) {
        const std::uint32_t position = end(index.keyFileNumber, keyOut);
        return Failed() ? 0 : position;
    }
    const std::uint32_t position = near(index.keyFileNumber, bound, keyOut);
    if (position == 0 || Failed()) return 0;
    return KeyInRange(index, keyOut, low, high) ? position : 0;
}

std::uint32_t ReadFound(unsigned char* image, int dataFile, std::uint32_t position) {
    if (position == 0) return 0;
    return ReadReached(ReadRecord(dataFile, position, image, true)) ? position : 0;
}

// `forward`: the walk of FindNext, else of FindPrev.
std::uint32_t Walk(unsigned char* image, int dataFile, std::uint32_t position,
                   const IndexDefinition& index, bool wrap, const unsigned char* low,
                   const unsigned char* high, bool forward) {
    KeyBuffer start{};
    KeyBuffer walk{};
    KeyBuffer previous{};
    KeyBuffer built{};
    BuildIndexKey(index, image, position, start, true);
    CopyKey(index, walk, start);
    bool wrapped = false;
    for (;;) {
        CopyKey(index, previous, walk);
        const std::uint32_t found = forward ? StepNextKey(index, walk, wrap, low, high)
                                            : StepPrevKey(index, walk, wrap, low, high);
        if (found == 0) return 0;
        const int direction = forward ? 1 : -1;
        // A second wrap, or a key past the start after the wrap, means the
        // walk went round the index: every entry on the way was stale.
        const bool wrapsNow = direction * CompareFull(index, walk, previous) <= 0;
        const bool roundAgain = wrapsNow && wrapped;
        wrapped = wrapped || wrapsNow;
        // Example, forward with wrap over entries A, B, C, starting at B: C lies after B. The step
        // to A goes back, so `wrapped` is set. The step to B equals the start and is still read,
        // so if A and C are stale, the starting record itself is returned. Reaching C again is
        // past the start after the wrap and ends the walk.
        if (roundAgain || (wrapped && direction * CompareFull(index, walk, start) > 0)) {
            // The round trip is not an engine error, so the error left by the last step is
            // cleared.
            LastIsamError() = 0;
            return 0;
        }
        // Records whose read gives any nonzero result, deleted ones included, are skipped rather
        // than ending the walk.
        if (ReadRecord(dataFile, found, image, true) != 0) continue;
        // Rebuilding the key from the record just read and comparing it with CompareKeyImages
        // tells a live entry from one whose record no longer has that key.
        BuildIndexKey(index, image, 0, built, true);
        if (CompareKeyImages(index, built, walk) == 0) return Failed() ? 0 : found;
    }
}

}  // namespace

std::uint32_t FindKey(const IndexDefinition& index, unsigned char* key, int mode,
                      const unsigned char* low, const unsigned char* high) {
    KeyBuffer found{};
    const std::uint32_t position = KeyAtOrAfter(index.keyFileNumber, key, found);
    if (position == 0 || Failed()) return Failed() ? 0 : position;
    // Exact mode neither checks the range nor copies the found key over `key`.
    if (mode == kSearchExact) return CompareKeyImages(index, found, key) == 0 ? position : 0;
    if (!KeyInRange(index, found, low, high)) return 0;
    CopyKey(index, key, found);
    return position;
}

std::uint32_t SearchKey(const unsigned char* image, const IndexDefinition& index,
                        unsigned char* key, int mode, const unsigned char* low,
                        const unsigned char* high) {
    const int verdict = BuildIndexKey(index, image, 0, key, true);
    // A key that fails its null rules (verdict 0) is not in the index, so no exact search is made
    // for it; range mode still searches from its image.
    if (verdict == 0 && mode == kSearchExact) return 0;
    return FindKey(index, key, mode, low, high);
}

std::uint32_t StepNextKey(const IndexDefinition& index, unsigned char* key, bool wrap,
                          const unsigned char* low, const unsigned char* high) {
    return Step(index, key, wrap, low, high, KeyAfter, FirstKey);
}

std::uint32_t StepPrevKey(const IndexDefinition& index, unsigned char* key, bool wrap,
                          const unsigned char* low, const unsigned char* high) {
    return Step(index, key, wrap, low, high, KeyBefore, LastKey);
}

std::uint32_t FirstKeyInRange(const IndexDefinition& index, const unsigned char* low,
                              const unsigned char* high, unsigned char* keyOut) {
    // `low` serves both as the starting point and as the low bound of the range.
    return EndKeyInRange(index, low, low, high, keyOut, KeyAtOrAfter, FirstKey);
}

std::uint32_t LastKeyInRange(const IndexDefinition& index, const unsigned char* low,
                             const unsigned char* high, unsigned char* keyOut) {
    return EndKeyInRange(index, high, low, high, keyOut, KeyAtOrBefore, LastKey);
}

std::uint32_t FindAndReadRecord(unsigned char* image, int dataFile, const IndexDefinition& index,
                                bool noLock, int mode, const unsigned char* low,
                                const unsigned char* high) {
    KeyBuffer key{};
    const std::uint32_t position = SearchKey(image, index, key, mode, low, high);
    if (position == 0) return 0;
    // The record is read whether or not the lock was taken.
    const bool lockFailed =
        !noLock && LockRecordWithRetry(dataFile, isam::kLockModeTrial, position) != 0;
    const int error = ReadRecord(dataFile, position, image, true);
    if (!noLock && !lockFailed && error != 0) {
        // No usable record is found here, so no lock stays listed for the
        // place: the next record stored there must be lockable again.
        UnlockRecordEntry(dataFile, position);
        // Set again after the unlock so that the caller sees the read's error rather than the
        // unlock's.
        LastIsamError() = static_cast<std::int16_t>(error);
    }
    if (lockFailed) LastIsamError() = kLockFailed;
    return ReadReached(error) ? position : 0;
}

std::uint32_t FindFirstRecord(unsigned char* image, int dataFile, const IndexDefinition& index,
                              const unsigned char* low, const unsigned char* high) {
    KeyBuffer key{};
    return ReadFound(image, dataFile, FirstKeyInRange(index, low, high, key));
}

std::uint32_t FindLastRecord(unsigned char* image, int dataFile, const IndexDefinition& index,
                             const unsigned char* low, const unsigned char* high) {
    KeyBuffer key{};
    return ReadFound(image, dataFile, LastKeyInRange(index, low, high, key));
}

std::uint32_t StepAndReadNext(unsigned char* image, int dataFile, std::uint32_t position,
                              const IndexDefinition& index, bool wrap, const unsigned char* low,
                              const unsigned char* high) {
    return Walk(image, dataFile, position, index, wrap, low, high, true);
}

std::uint32_t StepAndReadPrev(unsigned char* image, int dataFile, std::uint32_t position,
                              const IndexDefinition& index, bool wrap, const unsigned char* low,
                              const unsigned char* high) {
    return Walk(image, dataFile, position, index, wrap, low, high, false);
}

}  // namespace tekra
