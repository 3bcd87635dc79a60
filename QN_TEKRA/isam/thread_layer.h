#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The engine's thread layer: the thread table (one instance block per thread
// known to the engine), threads started for a host, message queues and
// semaphores. The engine starts no thread of its own.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "QN_TEKRA/isam/instance.h"

namespace isam {

class ThreadTable {
  public:
    // kAlreadySetUp when already set up. Mode bit 0x01: one more entry than
    // `maxThreads` and no growth (a further thread gets kThreadTableFull).
    int SetUp(int maxThreads, int mode);
    // Frees every entry; the table can be set up again.
    void TearDown();
    EngineInstance* Find(std::int64_t thread);
    // The thread's block, added when missing: null with kThreadTableFull or
    // kNoInstanceMemory in `*error`.
    EngineInstance* FindOrAdd(std::int64_t thread, int* error);
    void Remove(std::int64_t thread);
    std::mutex& CriticalSection() { return mutex_; }

  private:
    std::mutex mutex_;
    bool setUp_ = false;
    int maxThreads_ = 0;
    int mode_ = 0;
    std::map<std::int64_t, std::unique_ptr<EngineInstance>> entries_;
    std::int64_t cachedThread_ = 0;
    EngineInstance* cachedBlock_ = nullptr;
};

ThreadTable& ThreadLayer();

// Sets up the thread layer: 0 or kAlreadySetUp.
int InitEngineThreads(int maxThreads, int mode);
// Frees every message queue, then the thread table. 0.
int TermEngineThreads();

// Starts `body(argument)` on a new thread that is registered in the thread
// table before this returns; 0 or kThreadNotStarted. When `body` returns, the thread gives
// back its instance and leaves the table.
int StartEngineThread(void (*body)(void*), void* argument);

// Message queues: numbers from 1. Counting queues (count > 0 at creation) only
// count. Errors: kBadQueueNumber, kQueueNotOpen, kNoQueueMemory.
int CreateMessageQueue(int count);  // queue number, or -10 when memory is short
// Mode 1 appends at the tail, 2 puts the message at the head.
int WriteMessageQueue(int queue, const void* bytes, int length, int mode);
// Waits up to `timeoutMs` (negative: no limit) for a message; copies it (at
// most `length` bytes) and sets `*received`. kWaitTimedOut on time-out; kMessageTooLong for a null
// buffer or a message longer than the buffer (the message stays queued).
int ReadMessageQueue(int queue, void* buffer, int length, int timeoutMs, int* received);
// Waits like a read, then the first message's length without taking it (a
// counting queue answers 0 once its count is above 0); errors negated.
int PeekMessageQueue(int queue, int timeoutMs);
// Messages waiting, or the count of a counting queue; errors negated.
int CountMessageQueue(int queue);
int CloseMessageQueue(int queue);

// Semaphores are counting queues. Create: kBadCount for a count below 1, kAlreadyCreated when
// `*handle` is already in use (not 0).
int CreateEngineSemaphore(int* handle, int count);
int WaitEngineSemaphore(int handle);
int TryEngineSemaphore(int handle);  // kWaitTimedOut when not available
int ReleaseEngineSemaphore(int handle);
int CloseEngineSemaphore(int* handle);

}  // namespace isam
