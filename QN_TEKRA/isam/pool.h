#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// The engine's memory pools: 22 size classes of fixed-size elements, each
// class taken from the heap in chunks. One set per started engine instance,
// made first at start-up and freed last at stop. The engine's records (file
// control blocks, lock entries), its index buffers and its general blocks
// (the scratch block) come from here. The data-buffer class makes no chunk
// in this engine: data records are read and written directly, uncached.
//
// | class | element bytes                        | holds                             |
// |-------|--------------------------------------|-----------------------------------|
// | 0-7   | 20 36 68 132 260 516 1028 2052       | general blocks of up to 16, 32,   |
// |       |                                      | 64 ... 2048 bytes, with size word |
// | 8-19  | 32 32 8 12 32 32 32 232 44 568 24 32 | engine records                    |
// | 20    | node size + 132, up to a multiple 4  | index buffers (node + one entry)  |
// | 21    | node size, up to a multiple of 4     | data buffers                      |
//
// Chunk of a general or record class: 2048 / element bytes elements, at
// least 4. Chunk of a buffer class: 3 x m elements, m = (index buffers x
// (node size + 132) + data buffers x node size) / 65536 + 1, at most 4, and
// no more elements than fit in 64,000 bytes (at least one). A chunk whose
// elements are all free again goes back to the heap when its class has
// another chunk.
//
// General block (`Allocate`, n bytes, 0 < n <= 16,777,216): the smallest
// general class whose element holds n + 4 bytes; above 2048 bytes a heap
// block of n + 4 bytes. The caller's address lies behind the size word and
// is aligned to 4 bytes only: general blocks hold bytes.
//
// | offset | size | type               | meaning              |
// |--------|------|--------------------|----------------------|
// | 0      | 4    | uint32, host order | the requested size n |
// | 4      | n    | bytes              | the caller's block   |
//
// Misuse is an internal stop (the process ends):
// - 7479 a general request outside 1 to 16,777,216 bytes;
// - 7480 a freed block whose size word is out of range;
// - 7490 an element or block freed twice (or never handed out);
// - 7491 an element given to a class none of whose chunks holds it, or a
//   block whose size word names another class than the one holding it;
// - 7492 an address inside a chunk but not at an element's start;
// - 7493 a class number outside 0-21.
// A chunk that cannot be allocated is no stop: the call answers null and the
// caller reports the memory error its own contract names (10 at start-up,
// 603 for a file control block, 113 for a lock entry; 68 where none is named).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

namespace isam {

enum PoolClass : int {
    kPoolGeneralFirst = 0,
    kPoolGeneralLast = 7,
    kPoolRecordFirst = 8,
    kPoolFileBlocks = 17,   // 568-byte records
    kPoolLockEntries = 18,  // 24-byte records
    kPoolRecordLast = 19,
    kPoolIndexBuffers = 20,
    kPoolDataBuffers = 21,
    kPoolClasses = 22,
};

constexpr std::size_t kPoolLargestRequest = 16777216;
constexpr std::size_t kPoolSizeWord = 4;
constexpr std::size_t kPoolElementSizes[kPoolRecordLast + 1] = {
    20, 36, 68, 132, 260, 516, 1028, 2052, 32, 32, 8, 12, 32, 32, 32, 232, 44, 568, 24, 32};

class MemoryPools {
  public:
    // The buffer classes' element and chunk sizes follow the node size and
    // the two buffer counts given at start-up.
    MemoryPools(int nodeSize, int indexBuffers, int dataBuffers);
    ~MemoryPools();
    MemoryPools(const MemoryPools&) = delete;
    MemoryPools& operator=(const MemoryPools&) = delete;

    // General class of a request of n bytes; -1 for a heap block (n above
    // 2048) and for n outside 1 to 16,777,216.
    static int GeneralClassFor(std::size_t n);

    // A general block of n bytes (contents undefined), or null when no chunk
    // or heap block can be had. n outside 1 to 16,777,216: stop 7479.
    void* Allocate(std::size_t n);
    // Gives a general block back; null does nothing.
    void Free(void* block);

    // One element of a record or buffer class, or null when no chunk can be
    // had. The element is aligned to the largest power of two dividing its
    // size (at most 16).
    void* Take(int poolClass);
    void Give(int poolClass, void* element);

    // A record built in an element of record class C (null as `Take`) /
    // destroyed and given back.
    template <int C, class T, class... Args>
    T* Make(Args&&... args) {
        static_assert(C >= kPoolRecordFirst && C <= kPoolRecordLast);
        static_assert(sizeof(T) <= kPoolElementSizes[C] && kPoolElementSizes[C] % alignof(T) == 0);
        void* element = Take(C);
        return element ? new (element) T(std::forward<Args>(args)...) : nullptr;
    }
    template <int C, class T>
    void Destroy(T* record) {
        if (!record) return;
        record->~T();
        Give(C, record);
    }

    std::size_t ElementSize(int poolClass) const;
    int ChunkElements(int poolClass) const;
    int ChunkCount(int poolClass) const;
    int FreeElements(int poolClass) const;
    // Elements and heap blocks handed out and not given back.
    int InUse() const;

  private:
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> memory;
        std::vector<std::uint8_t> taken;  // one flag per element
        std::vector<int> free;            // indexes of free elements
    };
    struct SizeClass {
        std::size_t elementSize = 0;
        int chunkElements = 0;
        std::vector<std::unique_ptr<Chunk>> chunks;
    };

    SizeClass& ClassAt(int poolClass);
    const SizeClass& ClassAt(int poolClass) const;
    // The general class one of whose chunks holds `block`, or -1.
    int GeneralClassHolding(const void* block) const;
    void* TakeFrom(SizeClass& sizeClass);
    void GiveTo(SizeClass& sizeClass, void* element);

    SizeClass classes_[kPoolClasses];
    std::unordered_set<void*> heapBlocks_;
};

}  // namespace isam
