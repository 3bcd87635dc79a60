#pragma once
// The system counter file: one flat record at byte 0 of a plain file that
// every workstation shares, holding the unique-id counters of the record
// types. A counter's position in the record image is its byte position in
// the file.
//
// Counters (little-endian, as the field classes store them):
//
// | kind                | size | operation            |
// |---------------------|------|----------------------|
// | unsigned 32-bit     | 4    | `AdjustUlongCounter` |
// | signed 32-bit       | 4    | `AdjustLongCounter`  |
// | unsigned 16-bit     | 2    | `AdjustUintCounter`  |
//
// Locks: the counter at [p, p + n) is locked as the byte range
// [p | 0x40000000, (p | 0x40000000) + n) of the same file. The locks never
// cover the data, so reads and writes of the record are never blocked by
// them; every process that honours the scheme is excluded from changing the
// counter at the same time. Each lock is held only while one counter
// changes; there is no in-process lock besides.
#include <cstdint>

#include "QN_TEKRA/data/FlatRec.h"

namespace tekra {

constexpr std::uint64_t kCounterLockBit = 0x40000000;
constexpr std::uint32_t kMsgSystemFileLock = 8008;    // locking failed
constexpr std::uint32_t kMsgSystemFileUnlock = 8007;  // unlocking failed
constexpr std::uint32_t kSysErrLockSeek = 43900;      // system-error file: seek before a lock

// Lock modes of `LockFileRange`.
enum LockFileMode : int {
    kUnlockRange = 0,
    kLockRangeTenTries = 1,
    kLockRangeOnce = 2,  // modes 3 and 4 act as 1 and 2
};

// Locks (or, mode 0, unlocks) `length` bytes at the handle's current
// position OR 0x40000000. Modes 1 and 3 try up to 10 times in a row, 2 and 4
// once. 0 when done; -1 when the range is held elsewhere, was not held (for
// an unlock) or the handle is closed.
int LockFileRange(PositionedHandle& file, int mode, std::uint32_t length);
// Seeks to `position`, tries one lock (or an unlock) of `length` bytes there
// and seeks back. 0 when done; 1 when the seek failed; -1 when the lock or
// unlock failed.
int LockDescriptorRange(PositionedHandle& file, std::int64_t position, std::uint32_t length);
int UnlockDescriptorRange(PositionedHandle& file, std::int64_t position, std::uint32_t length);

class SYSVARS : public FlatRec {
  public:
    // Takes the counter `counter` (an address inside the image) under its
    // lock: re-reads the stored record, adds `step` (add flag set) or, add
    // flag clear, gives `step` back only when the stored value less `step`
    // equals `expected`; writes the counter's bytes alone and unlocks.
    // Returns the stored value before the change; 0 when the counter does
    // not lie in the image, the lock was refused, or the record could not be
    // read whole under the lock or the counter written (then nothing is
    // written and the counter keeps its stored value).
    std::uint32_t AdjustUlongCounter(unsigned char* counter, std::uint32_t expected,
                                     std::uint32_t step, int add);
    std::int32_t AdjustLongCounter(unsigned char* counter, std::int32_t expected, std::int32_t step,
                                   int add);
    std::uint16_t AdjustUintCounter(unsigned char* counter, std::uint16_t expected,
                                    std::uint16_t step, int add);

    // Locks (flag 1) or unlocks (flag 0) the counter bytes [position,
    // position + length): three quick tries, then the question (8008 or
    // 8007, a blank line, 8009 and "?", Yes by default); Yes tries again. 1
    // when done; 0 when the user answered No, or after system-error message
    // 43900 when the file could not be positioned.
    int LockRange(std::int64_t position, std::uint32_t length, int lock);
    // Whether the last counter change failed (its 0 is then no value taken
    // from a counter that stood at 0).
    bool LastAdjustFailed() const { return adjustFailed_; }

    void SetLockTries(std::uint16_t tries) { lockTries_ = tries; }

  protected:
    // The packed record image of the subclass (record-length bytes, owned by
    // it); null until the subclass sets it.
    void SetImage(unsigned char* image) { image_ = image; }
    unsigned char* Image() const { return image_; }

  private:
    // The steps shared by the three counter kinds.
    template <class Value>
    Value AdjustCounter(unsigned char* counter, Value expected, Value step, int add);

    unsigned char* image_ = nullptr;
    std::uint16_t lockTries_ = 3;
    bool adjustFailed_ = false;
};

}  // namespace tekra
