// The serializer: one engine call at a time in the whole process.
//
// The desktop mutex is recursive for its owner, so a nested entry reaches the
// kStopRecursiveAcquire stop instead of deadlocking: the owner is checked before locking.
#include <atomic>
#include <mutex>

#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/status_log.h"
#include "platform/os/process.h"

namespace isam {
namespace {

std::mutex g_serializer;
std::atomic<std::int64_t> g_owner{0};
int g_depth = 0;  // changed only by the owner

bool Bypasses(std::uint16_t function) {
    return (function & 0xFF) > kHighestFunctionLowByte;
}

}  // namespace

void eng_acquire(std::uint16_t function) {
    if (Bypasses(function)) return;
    const std::int64_t self = platform::CurrentThreadId();
    if (g_owner.load() != self) {
        g_serializer.lock();
        g_owner.store(self);
    }
    if (++g_depth > 1) {
        WriteStatusLine("Recursive eng_acquire:", function);
        InternalStop(kStopRecursiveAcquire);
    }
    MakeCallerCurrent();
}

void eng_release(std::uint16_t function) {
    if (Bypasses(function)) return;
    const std::int64_t self = platform::CurrentThreadId();
    if (g_owner.load() != self || g_depth == 0) {
        WriteStatusLine("Zero eng_release:", function);
        InternalStop(kStopZeroRelease);
    }
    if (g_depth > 1) {
        WriteStatusLine("Recursive eng_release:", function);
        InternalStop(kStopRecursiveRelease);
    }
    g_depth = 0;
    g_owner.store(0);
    g_serializer.unlock();
}

void SetSerializerDepthForTest(int depth) {
    g_depth = depth;
}

}  // namespace isam
