/*
 * Implements the guarded message buffer declared in the header. Each operation first takes the
 * message's timed mutex through Lock, which waits the time held in the shared BufferWaits settings
 * and shows the busy box when that time runs out. A lock_guard then adopts the held mutex so it is
 * released on every return. CheckParity does not take the mutex itself but is built from
 * CopyMessage and SetMessage, and CheckLRC is built on ComputeLRC.
 */
#include "QN_TEKRA/links/ByteMessage.h"

#include <bit>
#include <chrono>

#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/LinkErrors.h"
#include "platform/window/messagebox.h"

namespace tekra {

// A function-local static, so every message shares the one settings object, and a test that
// changes its waits changes them for all messages.
MessageBufferWaits& BufferWaits() {
    static MessageBufferWaits waits;
    return waits;
}

// Example: 0x41 has two ones in bits 0-6 and stays 0x41, while 0x43 has three and becomes 0xC3.
// Any bit 7 already present is dropped first.
unsigned char WithEvenParity(unsigned char byte) {
    if (byte == 0) return 0;
    auto data = static_cast<unsigned char>(byte & 0x7F);
    return std::popcount(data) % 2 ? static_cast<unsigned char>(data | 0x80) : data;
}

bool CByteMessage::Lock(int waitMs) {
    if (mutex_.try_lock_for(std::chrono::milliseconds(waitMs))) return true;
    ShowLibraryMessage(kBufferBusyText, platform::MB_OK | platform::MB_ICONSTOP);
    return false;
}

bool CByteMessage::CopyMessage(CUCharArray& destination) {
    if (!Lock(BufferWaits().copyWaitMs)) {
        WriteVitalLog(std::string(kBufferBusyText) + "\n");
        return false;
    }
    // The mutex is already held by Lock; adopt_lock hands it to the guard so it is unlocked on
    // return without being locked a second time.
    std::lock_guard<std::timed_mutex> held(mutex_, std::adopt_lock);
    destination = message_;
    return true;
}

bool CByteMessage::SetMessage(const CUCharArray& source) {
    if (!Lock(BufferWaits().waitMs)) return false;
    std::lock_guard<std::timed_mutex> held(mutex_, std::adopt_lock);
    message_ = source;
    return true;
}

void CByteMessage::SetParity() {
    if (!Lock(BufferWaits().waitMs)) return;
    std::lock_guard<std::timed_mutex> held(mutex_, std::adopt_lock);
    for (int i = 0; i < message_.GetSize(); ++i)
        message_.SetAt(i, WithEvenParity(message_.GetAt(i)));
}

bool CByteMessage::CheckParity() {
    CUCharArray copy;
    if (!CopyMessage(copy)) return false;
    for (int i = 0; i < copy.GetSize(); ++i) {
        unsigned char byte = copy.GetAt(i);
        if (byte == 0) continue;
        // The count is over all eight bits, so the data bits and the parity bit together must hold
        // an even number of ones.
        if (std::popcount(byte) % 2) return false;
        copy.SetAt(i, static_cast<unsigned char>(byte & 0x7F));
    }
    return SetMessage(copy);
}

unsigned char CByteMessage::ComputeLRC(int first) {
    if (first < 0) throw MessageBufferError("LRC from a negative position");
    if (!Lock(BufferWaits().waitMs)) return 0;
    std::lock_guard<std::timed_mutex> held(mutex_, std::adopt_lock);
    unsigned char lrc = 0;
    // Example: for the buffer 0x02 0x31 0x03 and first = 1, the result is 0x31 ^ 0x03 = 0x32.
    for (int i = first; i < message_.GetSize(); ++i) lrc ^= message_.GetAt(i);
    return lrc;
}

bool CByteMessage::CheckLRC(unsigned char expected) {
    return expected == ComputeLRC(0);
}

}  // namespace tekra
