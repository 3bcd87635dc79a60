/*
 * Exercises MemoryPools: fixed classes of equal-sized elements carved from chunks, a general
 * Allocate/Free path that picks the smallest class fitting a request and writes its size in a word
 * just before the block, and direct Take/Give by class number. The tests pin down the class
 * limits, element and chunk sizes, and when chunks are made and released. They also check that
 * each kind of misuse ends the process with its internal stop code. The last test checks that a
 * started engine draws its buffers, file blocks, lock entries and scratch block from its pools and
 * returns them.
 */
#include "QN_TEKRA/isam/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "QN_TEKRA/isam/lock_table.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

// Classes double from 16 bytes: 16 is the largest request for class 0, 17 moves to class 1, and so
// on up to 2048 in class 7. Both 0 and anything above 2048 get -1.
TEST(MemoryPoolClasses, GeneralRequestsTakeTheSmallestClassHoldingTheSizeWord) {
    const struct {
        std::size_t n;
        int poolClass;
    } cases[] = {{1, 0},     {16, 0},  {17, 1},        {32, 1},       {33, 2},
                 {64, 2},    {65, 3},  {128, 3},       {129, 4},      {256, 4},
                 {512, 5},   {513, 6}, {1024, 6},      {1025, 7},     {2048, 7},
                 {2049, -1}, {0, -1},  {16777216, -1}, {16777217, -1}};
    for (const auto& c : cases) EXPECT_EQ(MemoryPools::GeneralClassFor(c.n), c.poolClass) << c.n;
}

// Each general class element is its power of two plus 4, e.g. 16 + 4 = 20 for class 0. The
// expected chunk counts up to class 19 equal 2048 divided by the element size, rounded down but at
// least 4: 2048 / 20 gives 102, while 2048 / 516 gives 3, which becomes 4.
TEST(MemoryPoolClasses, ElementAndChunkSizes) {
    MemoryPools pools(2048, 16, 16);
    const struct {
        int poolClass;
        std::size_t element;
        int chunk;
    } cases[] = {
        {0, 20, 102},
        {1, 36, 56},
        {2, 68, 30},
        {3, 132, 15},
        {4, 260, 7},
        {5, 516, 4},
        {6, 1028, 4},
        {7, 2052, 4},
        {8, 32, 64},
        {9, 32, 64},
        {10, 8, 256},
        {11, 12, 170},
        {12, 32, 64},
        {13, 32, 64},
        {14, 32, 64},
        {15, 232, 8},
        {16, 44, 46},
        {17, 568, 4},
        {18, 24, 85},
        {19, 32, 64},
        // m = (16 x 2180 + 16 x 2048) / 65536 + 1 = 2: 3 x 2 per chunk
        {20, 2180, 6},
        {21, 2048, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pools.ElementSize(c.poolClass), c.element) << c.poolClass;
        EXPECT_EQ(pools.ChunkElements(c.poolClass), c.chunk) << c.poolClass;
    }
}

TEST(MemoryPoolClasses, BufferChunksFollowTheBufferCountsAndStayUnder64000Bytes) {
    const struct {
        int nodeSize, indexBuffers, dataBuffers;
        int indexChunk, dataChunk;
    } cases[] = {
        {512, 1, 1, 3, 3},           // m = 1
        {2048, 1024, 1024, 12, 12},  // m capped at 4
        {16384, 16, 16, 3, 3},       // 3 x 4 elements, but 64,000 bytes hold only 3
        {32640, 16, 16, 1, 1},       // not even two fit: one element a chunk
        {130, 0, 0, 3, 3},           // elements up to a multiple of 4: 264 and 132
    };
    for (const auto& c : cases) {
        MemoryPools pools(c.nodeSize, c.indexBuffers, c.dataBuffers);
        EXPECT_EQ(pools.ChunkElements(kPoolIndexBuffers), c.indexChunk) << c.nodeSize;
        EXPECT_EQ(pools.ChunkElements(kPoolDataBuffers), c.dataChunk) << c.nodeSize;
        // Both buffer classes must keep their element sizes on 4-byte multiples whatever the node
        // size.
        EXPECT_EQ(pools.ElementSize(kPoolIndexBuffers) % 4, 0u);
        EXPECT_EQ(pools.ElementSize(kPoolDataBuffers) % 4, 0u);
    }
}

TEST(MemoryPool, GeneralBlocksCarryTheirSizeWord) {
    MemoryPools pools(512, 4, 4);
    // Sizes on either side of class bounds, plus two above 2048 that have no class. Those two
    // still get a size word and count in InUse but skip the chunk check.
    for (std::size_t n : {1u, 16u, 17u, 2048u, 2049u, 100000u}) {
        auto* block = static_cast<std::uint8_t*>(pools.Allocate(n));
        ASSERT_NE(block, nullptr);
        std::uint32_t word = 0;
        // The word just before the returned address holds the requested size, not the element
        // size: a request of 17 reads back 17, not 36.
        std::memcpy(&word, block - kPoolSizeWord, sizeof word);
        EXPECT_EQ(word, n);
        std::memset(block, 0xA5, n);  // the whole block is the caller's
        const int poolClass = MemoryPools::GeneralClassFor(n);
        if (poolClass >= 0) {
            EXPECT_EQ(pools.ChunkCount(poolClass), 1) << n;
        }
        EXPECT_EQ(pools.InUse(), 1);
        pools.Free(block);
        EXPECT_EQ(pools.InUse(), 0);
    }
}

TEST(MemoryPool, AnEmptyChunkGoesBackWhileItsClassKeepsAnother) {
    MemoryPools pools(512, 4, 4);
    const int perChunk = pools.ChunkElements(10);
    std::vector<void*> taken;
    // Taking one chunk's worth plus two more forces class 10 to make a second chunk.
    for (int i = 0; i < perChunk + 2; ++i) taken.push_back(pools.Take(10));
    EXPECT_EQ(pools.ChunkCount(10), 2);
    // Every element of the first chunk back: the chunk goes, the second stays.
    for (int i = 0; i < perChunk; ++i) pools.Give(10, taken[i]);
    EXPECT_EQ(pools.ChunkCount(10), 1);
    // Once the first chunk goes, only the second chunk's perChunk elements remain, two of them
    // still taken, hence perChunk - 2 free.
    EXPECT_EQ(pools.FreeElements(10), perChunk - 2);
    // The last chunk of a class is kept even when all of it is free.
    pools.Give(10, taken[perChunk]);
    pools.Give(10, taken[perChunk + 1]);
    EXPECT_EQ(pools.ChunkCount(10), 1);
    EXPECT_EQ(pools.FreeElements(10), perChunk);
    EXPECT_EQ(pools.InUse(), 0);
    // A freed element is handed out again before a new chunk is made.
    void* again = pools.Take(10);
    EXPECT_EQ(pools.ChunkCount(10), 1);
    pools.Give(10, again);
}

// Each misuse stops a fork of the test at its statement (the "fast" death
// test style): the pools are the child's own, made in the statement.
class PoolMisuseTest : public testsupport::TempDirTest {};

// Each case forks a child that builds its own pools and misuses them. The child must exit with the
// stop code's low byte, since an exit status keeps only 8 bits, and must print the internal-error
// message naming the full code.
TEST_F(PoolMisuseTest, MisuseIsAnInternalStop) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const struct {
        const char* what;
        int stop;
        std::function<void(MemoryPools&)> misuse;
    } cases[] = {
        {"general block freed twice", kStopPoolFreedTwice,
         [](MemoryPools& pools) {
             void* block = pools.Allocate(40);
             pools.Free(block);
             pools.Free(block);
         }},
        {"heap block freed twice", kStopPoolFreedTwice,
         [](MemoryPools& pools) {
             void* block = pools.Allocate(5000);
             pools.Free(block);
             pools.Free(block);
         }},
        {"element given back twice", kStopPoolFreedTwice,
         [](MemoryPools& pools) {
             void* element = pools.Take(kPoolLockEntries);
             pools.Give(kPoolLockEntries, element);
             pools.Give(kPoolLockEntries, element);
         }},
        {"element given to another class", kStopPoolWrongClass,
         [](MemoryPools& pools) {
             pools.Take(8);
             pools.Give(9, pools.Take(8));
         }},
        {"address inside an element", kStopPoolMisaligned,
         [](MemoryPools& pools) {
             auto* element = static_cast<std::uint8_t*>(pools.Take(15));
             pools.Give(15, element + 8);
         }},
        {"size word overwritten", kStopPoolSizeWord,
         [](MemoryPools& pools) {
             auto* block = static_cast<std::uint8_t*>(pools.Allocate(10));
             std::memset(block - kPoolSizeWord, 0, kPoolSizeWord);
             pools.Free(block);
         }},
        {"size word of another class", kStopPoolWrongClass,
         [](MemoryPools& pools) {
             auto* block = static_cast<std::uint8_t*>(pools.Allocate(10));
             const std::uint32_t other = 100;
             std::memcpy(block - kPoolSizeWord, &other, sizeof other);
             pools.Free(block);
         }},
        {"address never handed out", kStopPoolFreedTwice,
         [](MemoryPools& pools) {
             // A zeroed stack buffer the pools never issued is expected to stop with
             // kStopPoolFreedTwice.
             std::uint8_t bytes[16] = {};
             pools.Free(bytes + kPoolSizeWord);
         }},
        {"request of 0 bytes", kStopPoolSize, [](MemoryPools& pools) { pools.Allocate(0); }},
        {"request above 16 MB", kStopPoolSize,
         [](MemoryPools& pools) { pools.Allocate(kPoolLargestRequest + 1); }},
        {"class out of range", kStopPoolClass, [](MemoryPools& pools) { pools.Take(22); }},
    };
    for (const auto& c : cases) {
        const std::string message =
            "Unexpected internal ISAM engine error #" + std::to_string(c.stop);
        EXPECT_EXIT(
            {
                MemoryPools pools(512, 4, 4);
                c.misuse(pools);
            },
            ::testing::ExitedWithCode(c.stop & 0xFF), message)
            << c.what;
    }
}

// The started engine takes its buffers, file control blocks, lock entries and
// scratch block from its pools and gives them back.
TEST_F(EngineTest, EngineAllocationsComeFromItsPools) {
    // With 16 buffers on each side, index buffer elements are 2048 + 132 bytes, the same as class
    // 20 in the sizes test above.
    Start(16, 16);
    MemoryPools& pools = *Instance()->memory;
    EXPECT_EQ(pools.ElementSize(kPoolIndexBuffers), 2048u + 132u);
    EXPECT_EQ(pools.ChunkCount(kPoolIndexBuffers), 3);  // 16 buffers, 6 a chunk
    EXPECT_EQ(pools.ChunkCount(7), 1);                  // the 2048-byte scratch block
    std::uint32_t word = 0;
    // The scratch block came from Allocate, so its 2048 size word sits before its data, and it
    // fills the single class 7 chunk.
    std::memcpy(&word, Instance()->scratch.data() - kPoolSizeWord, sizeof word);
    EXPECT_EQ(word, 2048u);
    // No file is open yet, so no file-block chunk exists. Making the two files then needs two
    // chunks.
    EXPECT_EQ(pools.ChunkCount(kPoolFileBlocks), 0);
    ASSERT_EQ(MakeDataFile(0, "r.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(MakeIndexFile(1, "r.idx", 4, 0, 0, 5, 0, kModeExclusive), 0);
    EXPECT_EQ(pools.ChunkCount(kPoolFileBlocks), 2);  // 7 file control blocks, 4 a chunk
    const int before = pools.InUse();
    std::vector<std::uint32_t> positions;
    // Each allocated record holds one lock entry, so 100 entries at 85 a chunk need two chunks.
    for (int i = 0; i < 100; ++i) positions.push_back(AllocateRecord(0));
    EXPECT_EQ(Instance()->locks->Count(), 100);
    EXPECT_EQ(pools.ChunkCount(kPoolLockEntries), 2);  // 85 entries a chunk
    // Releasing every lock brings InUse back to its earlier count. One lock chunk is freed and the
    // class keeps its last one, as in the chunk test above.
    for (std::uint32_t p : positions) ASSERT_EQ(SetRecordLock(0, kLockModeRelease, p), 0);
    EXPECT_EQ(pools.InUse(), before);
    EXPECT_EQ(pools.ChunkCount(kPoolLockEntries), 1);
}

}  // namespace
}  // namespace isam::test
