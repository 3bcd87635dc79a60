// Instances: the thread table, the ring of registered instances and the
// current pointer.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/engine_internal.h"
#include "QN_TEKRA/isam/isam_layer.h"
#include "QN_TEKRA/isam/lock_table.h"
#include "QN_TEKRA/isam/node_pool.h"
#include "QN_TEKRA/isam/pool.h"
#include "QN_TEKRA/isam/thread_layer.h"
#include "platform/os/process.h"

namespace isam {
namespace {

// Keeps the registered engine instances in a circular singly linked ring, each named by its
// thread's id, with one current pointer and a parked pointer that keeps the ring reachable while
// no instance is current. RegisterInstance links the calling thread's block from the thread layer
// in after the current one. MakeInstanceCurrent and MakeCallerCurrent pick the current instance by
// that name, and UnregisterInstance unlinks and clears it. The error setters record codes in the
// current instance.
EngineInstance* g_current = nullptr;
EngineInstance* g_parked = nullptr;

// The decimal thread id is the name each by-thread lookup compares against: thread 4242 gives
// "4242".
std::string ThreadName(std::int64_t thread) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(thread));
    return text;
}

// Goes once round the ring from `start`, stopping on coming back to it or on a null link (an
// unlinked block's `next` is null).
EngineInstance* FindInRing(EngineInstance* start, const std::string& name) {
    if (!start) return nullptr;
    EngineInstance* at = start;
    do {
        if (name == at->name) return at;
        at = at->next;
    } while (at && at != start);
    return nullptr;
}

}  // namespace

EngineSettings& Settings() {
    static EngineSettings settings;
    return settings;
}

EngineInstance::EngineInstance() = default;
EngineInstance::~EngineInstance() {
    ResetEngineState();  // the slots and buffers go back before their pools
}

void EngineInstance::ResetEngineState() {
    started = false;
    changeSet.clear();
    changeSetTaking = nullptr;
    holdKeptWrites = false;
    heldWrites.clear();
    heldUnlocks.clear();
    redoWrites.clear();
    redoWritesLetGoEarly = false;
    changeSetNesting = 0;
    slots.clear();
    wordLeads.clear();
    slotCount = 0;
    nodeSectors = nodeSize = nodeShift = 0;
    indexBuffers = dataBuffers = 0;
    nodePool.reset();
    locks.reset();
    load.reset();
    spareSortBlocks.clear();
    spareSortBlockSize = 0;
    // Swapping with empty vectors gives back their storage, not just their elements.
    decltype(spareSortPointers)().swap(spareSortPointers);
    decltype(spareSortWords)().swap(spareSortWords);
    // `scratch` is a block of `memory`, so it is freed before the pools themselves are reset just
    // below.
    if (memory && !scratch.empty()) memory->Free(scratch.data());
    scratch = {};
    memory.reset();
    openHandles = 0;
    lastSerial = 0;
    isam.reset();
    lockTransaction = false;
}

EngineInstance* CurrentInstance() {
    return g_current;
}
void SetCurrentInstance(EngineInstance* instance) {
    g_current = instance;
}

EngineInstance* GetThreadInstance() {
    return ThreadLayer().Find(platform::CurrentThreadId());
}

// With no registered block for this thread, the current instance is parked rather than lost, so
// later searches can still start from it.
void MakeCallerCurrent() {
    EngineInstance* mine = GetThreadInstance();
    if (mine && mine->registered) {
        g_current = mine;
        return;
    }
    if (g_current) g_parked = g_current;
    g_current = nullptr;
}

int RegisterInstance(const char* name) {
    if (name && *name) return kNamedInstance;
    eng_acquire(kFnUnregisterInstance);
    const std::int64_t thread = platform::CurrentThreadId();
    const std::string threadName = ThreadName(thread);
    EngineInstance* previous = g_current;
    // A parked ring is made current only so the search below can start from it.
    if (!g_current && g_parked) {
        g_current = g_parked;
        g_parked = nullptr;
    }
    // Already registered: the current and parked pointers go back to how they were, and the
    // serializer is released.
    if (FindInRing(g_current, threadName)) {
        if (!previous) g_parked = g_current;
        g_current = previous;
        eng_release(kFnUnregisterInstance);
        return kInstanceRegistered;
    }
    int error = 0;
    EngineInstance* block = ThreadLayer().FindOrAdd(thread, &error);
    if (!block) {
        eng_release(kFnUnregisterInstance);
        return error;
    }
    // A reused block starts clear; only its link words survive.
    std::memset(block->name, 0, sizeof block->name);
    block->ResetEngineState();
    block->eng_errcode = block->isamError = block->isamErrorFile = block->lastError = 0;
    block->systemError = 0;
    block->userFlags = 0;
    block->optionBits = 0;
    block->optionValue = 0;
    block->handleLimit = 0;
    std::snprintf(block->name, sizeof block->name, "%s", threadName.c_str());
    block->ownerThread = thread;
    block->registered = true;
    // The new block goes right after the current one; a first block links to itself, forming a
    // ring of one.
    if (g_current) {
        block->next = g_current->next;
        g_current->next = block;
    } else {
        block->next = block;
    }
    g_current = block;
    return kOk;  // the serializer stays taken
}

int MakeInstanceCurrent(const char* name) {
    // A by-thread miss below parks the current instance, so no other thread's instance stays
    // current.
    EngineInstance* start = g_current ? g_current : g_parked;
    if (!start) return kNoInstanceRegistered;
    const bool byThread = !name || !*name;
    const std::string wanted = byThread ? ThreadName(platform::CurrentThreadId()) : name;
    if (EngineInstance* match = FindInRing(start, wanted)) {
        g_current = match;
        g_parked = nullptr;
        return kOk;
    }
    if (byThread && g_current) {
        g_parked = g_current;
        g_current = nullptr;
    }
    return kInstanceNotFound;
}

int UnregisterInstance(const char* name) {
    if (name && *name) return kNamedInstance;
    EngineInstance* start = g_current ? g_current : g_parked;
    if (!start) return kNoInstanceRegistered;
    EngineInstance* mine = FindInRing(start, ThreadName(platform::CurrentThreadId()));
    if (!mine) return kInstanceNotFound;
    EngineInstance* before = mine;
    while (before->next != mine) before = before->next;
    EngineInstance* other = mine->next == mine ? nullptr : mine->next;
    before->next = mine->next;
    mine->next = nullptr;
    mine->registered = false;
    mine->ResetEngineState();
    // When the unregistered block was current, or none was, the next member becomes current: null
    // when it was the ring's only block.
    if (g_current == mine || g_current == nullptr) g_current = other;
    if (g_parked == mine) g_parked = other;
    return kOk;
}

int SetIsamError(int code, int file) {
    EngineInstance* inst = CurrentInstance();
    // With no current instance nothing is recorded; the code is still answered.
    if (!inst) return code;
    inst->eng_errcode = static_cast<std::int16_t>(code);
    inst->isamError = static_cast<std::int16_t>(code);
    inst->lastError = static_cast<std::int16_t>(code);
    inst->isamErrorFile = static_cast<std::int16_t>(file);
    return code;
}

int SetError(int code) {
    if (EngineInstance* inst = CurrentInstance())
        inst->eng_errcode = static_cast<std::int16_t>(code);
    return code;
}

}  // namespace isam

namespace isam {
// Only the two pointers are forgotten: the blocks keep their links and state.
void ClearInstanceRing() {
    g_current = nullptr;
    g_parked = nullptr;
}
}  // namespace isam
