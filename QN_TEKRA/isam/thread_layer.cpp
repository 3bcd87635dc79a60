/*
 * Keeps one engine instance per thread in a mutex-guarded table, starts host threads that register
 * before their starter goes on, and provides numbered message queues that also serve as counting
 * semaphores. Queue numbers index a global vector guarded by its own mutex. Each queue has its own
 * mutex and condition variable, and the vector's lock is released before a queue's lock is taken.
 * A semaphore wait is an untimed read, a try is a read with time-out 0, and a release is a write.
 */
#include "QN_TEKRA/isam/thread_layer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "QN_TEKRA/isam/engine_internal.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"

namespace isam {

int ThreadTable::SetUp(int maxThreads, int mode) {
    std::lock_guard<std::mutex> hold(mutex_);
    // A second SetUp before TearDown is refused and keeps the first limits.
    if (setUp_) return kAlreadySetUp;
    setUp_ = true;
    maxThreads_ = maxThreads;
    mode_ = mode;
    return kOk;
}

void ThreadTable::TearDown() {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.clear();
    cachedThread_ = 0;
    cachedBlock_ = nullptr;
    setUp_ = false;
}

EngineInstance* ThreadTable::Find(std::int64_t thread) {
    std::lock_guard<std::mutex> hold(mutex_);
    // One-entry cache of the last thread found. It is trusted only while a block is cached, so an
    // empty cache always falls through to the map.
    if (cachedBlock_ && cachedThread_ == thread) return cachedBlock_;
    auto it = entries_.find(thread);
    if (it == entries_.end()) return nullptr;
    cachedThread_ = thread;
    cachedBlock_ = it->second.get();
    return cachedBlock_;
}

EngineInstance* ThreadTable::FindOrAdd(std::int64_t thread, int* error) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = entries_.find(thread);
    if (it != entries_.end()) return it->second.get();
    // Only mode bit 0x01 limits the table. With maxThreads 4 a fifth entry is still added (size 4
    // < 5) and a sixth gets kThreadTableFull; without the bit the map grows freely.
    if ((mode_ & 0x01) && static_cast<int>(entries_.size()) >= maxThreads_ + 1) {
        *error = kThreadTableFull;
        return nullptr;
    }
    // nothrow turns a failed allocation into kNoInstanceMemory instead of an exception. The new
    // block is not cached; the next Find caches it.
    auto block = std::unique_ptr<EngineInstance>(new (std::nothrow) EngineInstance);
    if (!block) {
        *error = kNoInstanceMemory;
        return nullptr;
    }
    EngineInstance* raw = block.get();
    entries_.emplace(thread, std::move(block));
    return raw;
}

void ThreadTable::Remove(std::int64_t thread) {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.erase(thread);
    // The cache must be dropped together with the entry, or Find would hand back the freed block.
    if (cachedThread_ == thread) {
        cachedThread_ = 0;
        cachedBlock_ = nullptr;
    }
}

ThreadTable& ThreadLayer() {
    static ThreadTable table;
    return table;
}

namespace {

struct Queue {
    bool open = false;
    bool counting = false;
    int count = 0;
    std::deque<std::vector<std::uint8_t>> messages;
    std::mutex mutex;
    std::condition_variable ready;
};

std::mutex g_queueTable;
std::vector<std::unique_ptr<Queue>> g_queues;  // grows in steps of 8

// The table lock covers only the lookup. Queue objects are only closed and reused, never freed
// before TermEngineThreads, so the pointer stays usable after the lock is released.
Queue* QueueOf(int number, int* error) {
    std::lock_guard<std::mutex> hold(g_queueTable);
    if (number < 1 || number > static_cast<int>(g_queues.size()) || !g_queues[number - 1]) {
        *error = kBadQueueNumber;
        return nullptr;
    }
    Queue* queue = g_queues[number - 1].get();
    if (!queue->open) {
        *error = kQueueNotOpen;
        return nullptr;
    }
    return queue;
}

bool Waiting(const Queue& q) {
    return q.counting ? q.count > 0 : !q.messages.empty();
}

// Steps of a timed wait: the active clock sleeps this long between looks.
constexpr std::int64_t kWaitStepMs = 2;

// Waits under `lock` for the queue to hold something: false on time-out. A
// timed wait runs on the active clock (platform/os/clock.h), so a fake clock
// drives it; an untimed one waits for the queue's signal.
bool WaitReady(Queue& q, std::unique_lock<std::mutex>& lock, int timeoutMs) {
    if (timeoutMs < 0) {
        q.ready.wait(lock, [&] { return Waiting(q); });
        return true;
    }
    platform::Clock& clock = platform::ActiveClock();
    // A timed wait polls instead of waiting on the signal. With timeout 5 it sleeps 2, 2 and 1 ms,
    // unlocking each time so writers can add. A timeout of 0 fails at once when nothing is
    // waiting.
    const std::int64_t deadline = clock.SteadyMs() + timeoutMs;
    while (!Waiting(q)) {
        const std::int64_t left = deadline - clock.SteadyMs();
        if (left <= 0) return false;
        lock.unlock();
        clock.SleepMs(std::min(left, kWaitStepMs));
        lock.lock();
    }
    return true;
}

}  // namespace

int InitEngineThreads(int maxThreads, int mode) {
    return ThreadLayer().SetUp(maxThreads, mode);
}

int TermEngineThreads() {
    {
        std::lock_guard<std::mutex> hold(g_queueTable);
        g_queues.clear();
    }
    SetCurrentInstance(nullptr);
    ClearInstanceRing();
    ThreadLayer().TearDown();
    return kOk;
}

int StartEngineThread(void (*body)(void*), void* argument) {
    std::mutex started;
    std::condition_variable signal;
    bool registered = false;
    try {
        // The worker registers itself before signalling, so the starter returns only after the
        // thread has a table entry. An error from FindOrAdd is ignored, and body runs anyway.
        std::thread worker([&, body, argument] {
            const std::int64_t self = platform::CurrentThreadId();
            int error = 0;
            ThreadLayer().FindOrAdd(self, &error);
            {
                std::lock_guard<std::mutex> hold(started);
                registered = true;
            }
            signal.notify_one();
            body(argument);
            // After body returns, the thread's instance is unregistered under the engine lock, and
            // then its table entry is erased, which frees the block.
            eng_acquire(kFnUnregisterInstance);
            UnregisterInstance(nullptr);
            eng_release(kFnUnregisterInstance);
            ThreadLayer().Remove(self);
        });
        std::unique_lock<std::mutex> wait(started);
        signal.wait(wait, [&] { return registered; });
        worker.detach();
    } catch (...) {
        return kThreadNotStarted;
    }
    return kOk;
}

int CreateMessageQueue(int count) {
    std::lock_guard<std::mutex> hold(g_queueTable);
    std::size_t slot = 0;
    while (slot < g_queues.size() && g_queues[slot] && g_queues[slot]->open) ++slot;
    try {
        if (slot == g_queues.size()) g_queues.resize(g_queues.size() + 8);
        if (!g_queues[slot]) g_queues[slot] = std::make_unique<Queue>();
    } catch (...) {
        return -10;
    }
    Queue& q = *g_queues[slot];
    q.open = true;
    // A count of 0 or below makes a message queue; a count above 0 makes a counting queue that
    // starts at that count.
    q.counting = count > 0;
    q.count = count > 0 ? count : 0;
    q.messages.clear();
    return static_cast<int>(slot) + 1;
}

int WriteMessageQueue(int queue, const void* bytes, int length, int mode) {
    int error = 0;
    Queue* q = QueueOf(queue, &error);
    if (!q) return error;
    {
        std::lock_guard<std::mutex> hold(q->mutex);
        if (q->counting) {
            ++q->count;
        } else {
            std::vector<std::uint8_t> message;
            try {
                const auto* p = static_cast<const std::uint8_t*>(bytes);
                // A null pointer or a length of 0 or less queues an empty message. Any mode other
                // than 2 appends at the tail.
                if (length > 0 && p) message.assign(p, p + length);
                if (mode == 2) {
                    q->messages.push_front(std::move(message));
                } else {
                    q->messages.push_back(std::move(message));
                }
            } catch (...) {
                return kNoQueueMemory;
            }
        }
    }
    // The notification comes after the queue lock is released, and yield gives a woken reader a
    // chance to run.
    q->ready.notify_all();
    std::this_thread::yield();
    return kOk;
}

int ReadMessageQueue(int queue, void* buffer, int length, int timeoutMs, int* received) {
    if (received) *received = 0;
    int error = 0;
    Queue* q = QueueOf(queue, &error);
    if (!q) return error;
    std::unique_lock<std::mutex> lock(q->mutex);
    if (!WaitReady(*q, lock, timeoutMs)) return kWaitTimedOut;
    if (q->counting) {
        --q->count;
        return kOk;
    }
    const std::vector<std::uint8_t>& first = q->messages.front();
    // A message that does not fit, or any message when buffer is null, stays queued, and *received
    // stays 0.
    if (!buffer || static_cast<int>(first.size()) > length) return kMessageTooLong;
    if (!first.empty()) std::memcpy(buffer, first.data(), first.size());
    if (received) *received = static_cast<int>(first.size());
    q->messages.pop_front();
    return kOk;
}

int PeekMessageQueue(int queue, int timeoutMs) {
    int error = 0;
    Queue* q = QueueOf(queue, &error);
    // Errors are negated so they cannot be taken for a length, which is 0 or more.
    if (!q) return -error;
    std::unique_lock<std::mutex> lock(q->mutex);
    if (!WaitReady(*q, lock, timeoutMs)) return -kWaitTimedOut;
    return q->counting ? 0 : static_cast<int>(q->messages.front().size());
}

int CountMessageQueue(int queue) {
    int error = 0;
    Queue* q = QueueOf(queue, &error);
    if (!q) return -error;
    std::lock_guard<std::mutex> hold(q->mutex);
    return q->counting ? q->count : static_cast<int>(q->messages.size());
}

int CloseMessageQueue(int queue) {
    int error = 0;
    Queue* q = QueueOf(queue, &error);
    if (!q) return error;
    std::lock_guard<std::mutex> hold(q->mutex);
    // The queue stays in its slot for reuse, and later lookups of its number get kQueueNotOpen.
    q->open = false;
    q->messages.clear();
    q->count = 0;
    return kOk;
}

int CreateEngineSemaphore(int* handle, int count) {
    if (count < 1) return kBadCount;
    if (!handle) return kNullBlock;
    // Any non-zero handle counts as created, so callers must start from 0; a successful close sets
    // it back to 0.
    if (*handle != 0) return kAlreadyCreated;
    const int queue = CreateMessageQueue(count);
    if (queue < 0) return kNoQueueMemory;
    *handle = queue;
    return kOk;
}

int WaitEngineSemaphore(int handle) {
    return ReadMessageQueue(handle, nullptr, 0, -1, nullptr);
}
int TryEngineSemaphore(int handle) {
    return ReadMessageQueue(handle, nullptr, 0, 0, nullptr);
}
int ReleaseEngineSemaphore(int handle) {
    return WriteMessageQueue(handle, nullptr, 0, 1);
}

int CloseEngineSemaphore(int* handle) {
    if (!handle) return kNullBlock;
    const int rc = CloseMessageQueue(*handle);
    if (rc == kOk) *handle = 0;
    return rc;
}

}  // namespace isam
