/*
 * Changes the counters of the shared counter record under byte-range locks. `LockFileRange` locks
 * at the handle's current position, and the descriptor helpers seek, lock and seek back.
 * `SYSVARS::LockRange` adds rounds of tries with a user question between them. `AdjustCounter`
 * reads the record again under the lock, changes one counter in the image and writes back only
 * that counter's bytes. The little-endian and wrapping helpers let the three counter widths share
 * one template.
 */
#include "QN_TEKRA/data/SysVars.h"

#include <cstring>
#include <type_traits>

#include "QN_TEKRA/data/FileReports.h"
#include "QN_TEKRA/data/MessageFiles.h"
#include "QN_TEKRA/data/Prompts.h"
#include "QN_TEKRA/data/Resources.h"
#include "platform/os/file.h"

namespace tekra {

namespace {

constexpr int kLockAttemptsInARow = 10;

// Reads from the highest byte down, so the bytes 01 02 load as 0x0201.
template <class Value>
Value LoadLittleEndian(const unsigned char* place) {
    std::make_unsigned_t<Value> value = 0;
    for (std::size_t i = sizeof(Value); i-- > 0;) value = (value << 8) | place[i];
    return static_cast<Value>(value);
}

// Stores the lowest byte first, the mirror of `LoadLittleEndian`, so a store followed by a load
// gives the same value back.
template <class Value>
void StoreLittleEndian(unsigned char* place, Value value) {
    auto bits = static_cast<std::make_unsigned_t<Value>>(value);
    for (std::size_t i = 0; i < sizeof(Value); ++i) {
        place[i] = static_cast<unsigned char>(bits & 0xFF);
        bits = static_cast<std::make_unsigned_t<Value>>(bits >> 8);
    }
}

// Wrapping arithmetic, also for the signed counter.
template <class Value>
Value Plus(Value a, Value b) {
    using U = std::make_unsigned_t<Value>;
    // The sum is done in the unsigned type, so a signed counter wraps instead of overflowing: for
    // a 32-bit counter, INT32_MAX plus 1 gives INT32_MIN.
    return static_cast<Value>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <class Value>
Value Minus(Value a, Value b) {
    using U = std::make_unsigned_t<Value>;
    return static_cast<Value>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}

}  // namespace

int LockFileRange(PositionedHandle& file, int mode, std::uint32_t length) {
    if (!file.IsOpen() || file.Position() < 0) return -1;
    // The lock bit is ORed onto the position, so position 8 locks at 0x40000008.
    const std::uint64_t offset = static_cast<std::uint64_t>(file.Position()) | kCounterLockBit;
    if (mode == kUnlockRange) {
        return file.File().UnlockRange(offset, length) == platform::FileStatus::Ok ? 0 : -1;
    }
    // Every mode other than 1 and 3 (and the unlock) gets one try; the ten tries follow each other
    // with no wait between them.
    const int attempts = mode == 1 || mode == 3 ? kLockAttemptsInARow : 1;
    for (int i = 0; i < attempts; ++i) {
        if (file.File().LockRange(offset, length) == platform::FileStatus::Ok) return 0;
    }
    return -1;
}

namespace {

int DescriptorRange(PositionedHandle& file, std::int64_t position, std::uint32_t length, int mode) {
    const std::int64_t before = file.Position();
    // A seek that fails or lands elsewhere answers 1 before any lock is tried; the seek back at
    // the end is not checked.
    if (file.Seek(position) == 0 || file.Position() != position) return 1;
    const int result = LockFileRange(file, mode, length);
    file.Seek(before);
    return result;
}

}  // namespace

int LockDescriptorRange(PositionedHandle& file, std::int64_t position, std::uint32_t length) {
    return DescriptorRange(file, position, length, kLockRangeOnce);
}

int UnlockDescriptorRange(PositionedHandle& file, std::int64_t position, std::uint32_t length) {
    return DescriptorRange(file, position, length, kUnlockRange);
}

int SYSVARS::LockRange(std::int64_t position, std::uint32_t length, int lock) {
    if (file_.Seek(position) == 0) {
        ShowSysErrMessage(kSysErrLockSeek);
        return 0;
    }
    const int mode = lock != 0 ? kLockRangeOnce : kUnlockRange;
    for (;;) {
        // Each round makes `lockTries_` single tries (3 by default); with 0 tries every round goes
        // straight to the question.
        for (std::uint16_t attempt = 0; attempt < lockTries_; ++attempt) {
            if (LockFileRange(file_, mode, length) == 0) return 1;
        }
        const std::uint32_t question = lock != 0 ? kMsgSystemFileLock : kMsgSystemFileUnlock;
        // Only a No answer (0) gives up; any other answer starts a new round of tries, with no
        // limit.
        if (AskQuestion(PromptResourceText(question), PromptResourceText(kMsgFileLockedRetry), 1) ==
            0) {
            return 0;
        }
    }
}

template <class Value>
Value SYSVARS::AdjustCounter(unsigned char* counter, Value expected, Value step, int add) {
    constexpr std::uint32_t width = sizeof(Value);
    // The flag is set at the start, so every early return below leaves it set.
    adjustFailed_ = true;
    // The length check comes first so that `recordLength_ - width` cannot go below zero; with a
    // 10-byte record a 4-byte counter may start at byte 6 at most.
    if (image_ == nullptr || counter < image_ || recordLength_ < static_cast<std::int32_t>(width) ||
        counter > image_ + (recordLength_ - width)) {
        return 0;
    }
    const std::int64_t position = counter - image_;

    Reread();
    Pack(image_);
    // The record is read again after the lock is taken, because another process could change the
    // counter between the first read and the lock.
    const int locked = LockRange(position, width, 1);
    int readWhole = ReadFirst();
    Pack(image_);
    // When the lock was refused there is nothing to unlock; the image keeps the record as just
    // read.
    if (locked == 0) return 0;
    // The counter's own bytes as stored, also where no field covers them.
    if (readWhole != 0 && file_.ReadAt(position, counter, width) != width) readWhole = 0;
    if (readWhole == 0) {
        // The stored value is unknown: changing it could hand out an id twice.
        LockRange(position, width, 0);
        return 0;
    }

    const Value old = LoadLittleEndian<Value>(counter);
    if (add != 0) {
        StoreLittleEndian(counter, Plus(old, step));
    } else if (Minus(old, step) == expected) {
        StoreLittleEndian(counter, Minus(old, step));
    }
    const bool written = file_.WriteAt(position, counter, width) == width;
    // On a failed write the image bytes go back to the old value, so the image matches what is
    // stored.
    if (!written) StoreLittleEndian(counter, old);

    LockRange(position, width, 0);
    Unpack(image_);
    adjustFailed_ = !written;
    // The caller gets the value before the change; a real 0 differs from a failure only by
    // `LastAdjustFailed()`.
    return written ? old : 0;
}

std::uint32_t SYSVARS::AdjustUlongCounter(unsigned char* counter, std::uint32_t expected,
                                          std::uint32_t step, int add) {
    return AdjustCounter<std::uint32_t>(counter, expected, step, add);
}

std::int32_t SYSVARS::AdjustLongCounter(unsigned char* counter, std::int32_t expected,
                                        std::int32_t step, int add) {
    return AdjustCounter<std::int32_t>(counter, expected, step, add);
}

std::uint16_t SYSVARS::AdjustUintCounter(unsigned char* counter, std::uint16_t expected,
                                         std::uint16_t step, int add) {
    return AdjustCounter<std::uint16_t>(counter, expected, step, add);
}

}  // namespace tekra
