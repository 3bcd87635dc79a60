/*
 * Implements the size-class allocator declared in pool.h, which keeps each class as a list of
 * chunks. A chunk is one byte array plus a taken flag per element and a stack of free element
 * indexes. `Take`/`Give` go straight to a class, while `Allocate` picks the smallest general class
 * whose element holds the request plus a 4-byte size word, or falls back to a heap block tracked
 * in `heapBlocks_`. `Free` reads that size word back to check the class. Only the constructor sets
 * element and chunk sizes, so every chunk of a class spans the same bytes, and `GiveTo` and
 * `GeneralClassHolding` rely on that to test addresses.
 */
#include "QN_TEKRA/isam/pool.h"

#include <algorithm>
#include <cstring>

#include "QN_TEKRA/isam/errors.h"
#include "QN_TEKRA/isam/instance.h"
#include "QN_TEKRA/isam/status_log.h"

namespace isam {
namespace {

constexpr int kGeneralChunkBytes = 2048;
constexpr int kLeastChunkElements = 4;
constexpr int kBufferChunkBytes = 64000;
constexpr int kBufferChunkStep = 65536;
constexpr int kMostBufferSteps = 4;
constexpr int kNodeExtra = 132;

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8.
std::size_t UpTo4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

}  // namespace

MemoryPools::MemoryPools(int nodeSize, int indexBuffers, int dataBuffers) {
    for (int c = 0; c <= kPoolRecordLast; ++c) {
        classes_[c].elementSize = kPoolElementSizes[c];
        // A general class of 20-byte elements gets 2048 / 20 = 102 per chunk; the 568-byte record
        // class gets 3, raised to the least of 4.
        classes_[c].chunkElements = std::max(
            kGeneralChunkBytes / static_cast<int>(kPoolElementSizes[c]), kLeastChunkElements);
    }
    const std::size_t node = static_cast<std::size_t>(std::max(nodeSize, 0));
    classes_[kPoolIndexBuffers].elementSize = UpTo4(node + kNodeExtra);
    classes_[kPoolDataBuffers].elementSize = std::max<std::size_t>(UpTo4(node), 4);
    // Bytes all buffers would need, in long long: 100 index buffers with 1024-byte nodes give 100
    // x 1156 = 115,600, so m = 115,600 / 65,536 + 1 = 2.
    const long long bytes =
        static_cast<long long>(std::max(indexBuffers, 0)) * (node + kNodeExtra) +
        static_cast<long long>(std::max(dataBuffers, 0)) * node;
    const int m =
        static_cast<int>(std::min<long long>(bytes / kBufferChunkStep + 1, kMostBufferSteps));
    for (int c : {kPoolIndexBuffers, kPoolDataBuffers}) {
        // Caps a chunk at 64,000 bytes: 1156-byte elements fit 55, so 3 x m = 6 wins; the max
        // keeps one element even when one element exceeds 64,000 bytes.
        const int fit = kBufferChunkBytes / static_cast<int>(classes_[c].elementSize);
        classes_[c].chunkElements = std::max(std::min(3 * m, fit), 1);
    }
}

MemoryPools::~MemoryPools() {
    for (void* block : heapBlocks_) ::operator delete(block);
}

MemoryPools::SizeClass& MemoryPools::ClassAt(int poolClass) {
    if (poolClass < 0 || poolClass >= kPoolClasses) InternalStop(kStopPoolClass);
    return classes_[poolClass];
}

const MemoryPools::SizeClass& MemoryPools::ClassAt(int poolClass) const {
    if (poolClass < 0 || poolClass >= kPoolClasses) InternalStop(kStopPoolClass);
    return classes_[poolClass];
}

int MemoryPools::GeneralClassFor(std::size_t n) {
    if (n == 0 || n > kPoolLargestRequest) return -1;
    for (int c = kPoolGeneralFirst; c <= kPoolGeneralLast; ++c) {
        if (n + kPoolSizeWord <= kPoolElementSizes[c]) return c;
    }
    return -1;
}

// The first chunk with a free element is reused, so a new chunk is made only when every chunk is
// full.
void* MemoryPools::TakeFrom(SizeClass& sizeClass) {
    Chunk* chunk = nullptr;
    for (auto& candidate : sizeClass.chunks) {
        if (!candidate->free.empty()) {
            chunk = candidate.get();
            break;
        }
    }
    if (!chunk) {
        const int n = sizeClass.chunkElements;
        auto fresh = std::unique_ptr<Chunk>(new (std::nothrow) Chunk);
        if (!fresh) return nullptr;
        fresh->memory.reset(new (std::nothrow) std::uint8_t[sizeClass.elementSize * n]);
        if (!fresh->memory) return nullptr;
        try {
            fresh->taken.assign(static_cast<std::size_t>(n), 0);
            fresh->free.reserve(static_cast<std::size_t>(n));
            // Pushed in reverse so `back()` hands out element 0 first.
            for (int i = n - 1; i >= 0; --i) fresh->free.push_back(i);
            sizeClass.chunks.push_back(std::move(fresh));
        } catch (const std::bad_alloc&) {
            // Every allocation here is nothrow or caught, so running out answers null rather than
            // throwing.
            return nullptr;
        }
        chunk = sizeClass.chunks.back().get();
    }
    const int index = chunk->free.back();
    chunk->free.pop_back();
    chunk->taken[static_cast<std::size_t>(index)] = 1;
    return chunk->memory.get() + sizeClass.elementSize * static_cast<std::size_t>(index);
}

// Finds the holding chunk by address range, then checks the offset lands on an element start and
// that the element is taken.
void MemoryPools::GiveTo(SizeClass& sizeClass, void* element) {
    const auto* at = static_cast<const std::uint8_t*>(element);
    const std::size_t span =
        sizeClass.elementSize * static_cast<std::size_t>(sizeClass.chunkElements);
    for (auto it = sizeClass.chunks.begin(); it != sizeClass.chunks.end(); ++it) {
        Chunk& chunk = **it;
        const std::uint8_t* base = chunk.memory.get();
        if (at < base || at >= base + span) continue;
        const std::size_t offset = static_cast<std::size_t>(at - base);
        if (offset % sizeClass.elementSize != 0) InternalStop(kStopPoolMisaligned);
        const std::size_t index = offset / sizeClass.elementSize;
        if (!chunk.taken[index]) InternalStop(kStopPoolFreedTwice);
        chunk.taken[index] = 0;
        chunk.free.push_back(static_cast<int>(index));
        // A wholly free chunk goes back to the heap only if another chunk remains, so a class
        // keeps one chunk once it has made one; the loop returns right after the erase.
        if (static_cast<int>(chunk.free.size()) == sizeClass.chunkElements &&
            sizeClass.chunks.size() > 1) {
            sizeClass.chunks.erase(it);
        }
        return;
    }
    InternalStop(kStopPoolWrongClass);
}

void* MemoryPools::Allocate(std::size_t n) {
    if (n == 0 || n > kPoolLargestRequest) InternalStop(kStopPoolSize);
    // For n = 100 the class is 3 (132 holds 104, 68 does not); n = 2048 needs 2052 and is class 7;
    // n = 2049 goes to the heap.
    const int c = GeneralClassFor(n);
    std::uint8_t* block = nullptr;
    if (c >= 0) {
        block = static_cast<std::uint8_t*>(TakeFrom(classes_[c]));
    } else {
        block = static_cast<std::uint8_t*>(::operator new(n + kPoolSizeWord, std::nothrow));
        if (block) {
            try {
                // Recording the heap block lets `Free` and the destructor tell it from a chunk
                // element; if recording fails the block is released and null returned.
                heapBlocks_.insert(block);
            } catch (const std::bad_alloc&) {
                ::operator delete(block);
                block = nullptr;
            }
        }
    }
    if (!block) return nullptr;
    const std::uint32_t size = static_cast<std::uint32_t>(n);
    // The size word sits at the block's start through memcpy, so no alignment is assumed; the
    // caller gets the address 4 bytes past it.
    std::memcpy(block, &size, kPoolSizeWord);
    return block + kPoolSizeWord;
}

int MemoryPools::GeneralClassHolding(const void* block) const {
    const auto* at = static_cast<const std::uint8_t*>(block);
    for (int c = kPoolGeneralFirst; c <= kPoolGeneralLast; ++c) {
        const SizeClass& sizeClass = classes_[c];
        const std::size_t span =
            sizeClass.elementSize * static_cast<std::size_t>(sizeClass.chunkElements);
        for (const auto& chunk : sizeClass.chunks) {
            const std::uint8_t* base = chunk->memory.get();
            if (at >= base && at < base + span) return c;
        }
    }
    return -1;
}

void MemoryPools::Free(void* caller) {
    if (!caller) return;
    std::uint8_t* block = static_cast<std::uint8_t*>(caller) - kPoolSizeWord;
    // Only memory the pools still hold is read: a block found nowhere was
    // given back already (or never came from here).
    const bool heap = heapBlocks_.count(block) != 0;
    const int c = heap ? -1 : GeneralClassHolding(block);
    if (!heap && c < 0) InternalStop(kStopPoolFreedTwice);
    std::uint32_t size = 0;
    std::memcpy(&size, block, kPoolSizeWord);
    if (size == 0 || size > kPoolLargestRequest) InternalStop(kStopPoolSizeWord);
    // A heap block's size maps to -1, matching `c`; a chunk element must carry a size whose class
    // is the chunk's own.
    if (GeneralClassFor(size) != c) InternalStop(kStopPoolWrongClass);
    if (heap) {
        heapBlocks_.erase(block);
        ::operator delete(block);
        return;
    }
    GiveTo(classes_[c], block);
}

void* MemoryPools::Take(int poolClass) {
    // `ClassAt` stops on a class number outside 0-21 before any chunk is touched.
    return TakeFrom(ClassAt(poolClass));
}

void MemoryPools::Give(int poolClass, void* element) {
    if (!element) return;
    GiveTo(ClassAt(poolClass), element);
}

std::size_t MemoryPools::ElementSize(int poolClass) const {
    return ClassAt(poolClass).elementSize;
}

int MemoryPools::ChunkElements(int poolClass) const {
    return ClassAt(poolClass).chunkElements;
}

int MemoryPools::ChunkCount(int poolClass) const {
    return static_cast<int>(ClassAt(poolClass).chunks.size());
}

int MemoryPools::FreeElements(int poolClass) const {
    int free = 0;
    for (const auto& chunk : ClassAt(poolClass).chunks)
        free += static_cast<int>(chunk->free.size());
    return free;
}

// Each heap block counts as one; each chunk adds its elements minus its free ones.
int MemoryPools::InUse() const {
    int used = static_cast<int>(heapBlocks_.size());
    for (const SizeClass& sizeClass : classes_) {
        for (const auto& chunk : sizeClass.chunks) {
            used += sizeClass.chunkElements - static_cast<int>(chunk->free.size());
        }
    }
    return used;
}

void FileBlockRelease::operator()(FileControlBlock* fcb) const {
    // `Destroy` runs the record's destructor before giving its element back to class 17.
    pools->Destroy<kPoolFileBlocks>(fcb);
}

}  // namespace isam
