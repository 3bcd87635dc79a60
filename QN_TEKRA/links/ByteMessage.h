#pragma once
// The guarded base of every processor message: the message buffer, even
// parity and the longitudinal redundancy check (LRC).
//
// Parity is even over the seven data bits: bit 7 is set when bits 0-6 hold
// an odd number of ones and cleared otherwise; a zero byte stays zero. The
// LRC is the XOR of the bytes from a position to the end of the buffer; a
// request takes it from position 1 (after the STX, through the ETX 0x03)
// before parity, and parity then covers every byte, STX and LRC included.
//
// Every operation that reads or changes the message buffer holds the
// message's mutex for its duration, waiting at most `BufferWaits()` (500 ms,
// 800 ms for `CopyMessage`). A wait that runs out shows the library box
// "Unable to access authorization message buffer." with the stop icon.
#include <mutex>

#include "QN_TEKRA/links/UCharArray.h"

namespace tekra {

constexpr const char kBufferBusyText[] = "Unable to access authorization message buffer.";

// How long the operations wait for a message's mutex; tests shorten them.
struct MessageBufferWaits {
    int waitMs = 500;
    int copyWaitMs = 800;
};
MessageBufferWaits& BufferWaits();

class CByteMessage {
  public:
    CByteMessage() = default;
    virtual ~CByteMessage() = default;
    CByteMessage(const CByteMessage&) = delete;
    CByteMessage& operator=(const CByteMessage&) = delete;

    // Empties `destination` and copies the whole message buffer into it.
    // False (box shown, "Unable to access authorization message
    // buffer.\n" logged, destination untouched) when the wait runs out.
    bool CopyMessage(CUCharArray& destination);
    // Replaces the message buffer with `source`; false (box shown, buffer
    // untouched) when the wait runs out.
    bool SetMessage(const CUCharArray& source);
    // Gives every byte even parity; leaves the buffer as it was (box shown)
    // when the wait runs out.
    void SetParity();
    // True when every byte has even parity over its eight bits; the buffer
    // then holds the bytes with bit 7 cleared. False, with the buffer as it
    // was, at the first odd byte or when the buffer cannot be copied out or
    // stored back. Holds the mutex twice (copy out, store back), not in
    // between.
    bool CheckParity();
    // XOR of the bytes from `first` (0-based) to the end; 0 when the buffer
    // is not longer than `first` and (box shown) when the wait runs out.
    // `MessageBufferError` for a negative `first`.
    unsigned char ComputeLRC(int first);
    // True when `expected` equals `ComputeLRC(0)`.
    bool CheckLRC(unsigned char expected);

    // The mutex that guards the message buffer (a test holds it to see the
    // time-out).
    std::timed_mutex& BufferMutex() { return mutex_; }

  protected:
    CUCharArray message_;
    // Kept beside the message for the subclasses; no operation here uses it.
    CUCharArray auxiliary_;

  private:
    bool Lock(int waitMs);
    std::timed_mutex mutex_;
};

// Even parity over bits 0-6 for one byte (zero stays zero).
unsigned char WithEvenParity(unsigned char byte);

}  // namespace tekra
