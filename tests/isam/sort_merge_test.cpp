/*
 * Tests the sort-merge module in its call order: StartSort, an optional compareLength,
 * AddSortRecord for each record, EndSortInput (which hands back the first record or reports the
 * end), NextSortRecord until ended, then FinishSort. SortAll and Delivered drive that sequence and
 * collect the output. WorkFiles lists the "sw" files in the test folder, so a test can see when
 * runs spill to disk and check that none are left after the finish. The cases cover the in-memory
 * pointer sort, single and early merges, sizing a sort from a memory budget, reusing spare blocks
 * between sorts, the order of equal records from different runs, error statuses, and work-file
 * naming.
 */
#include "QN_TEKRA/isam/sort_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "platform/os/clock.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

// Records of 8 bytes: a 4-byte big-endian key and a 4-byte tag.
using Record = std::array<std::uint8_t, 8>;
// The key is written big-endian so that a byte-wise compare orders records by number. For example,
// key 0x00000102 becomes bytes 00 00 01 02 and sorts after key 0x000000FF.
Record Make(std::uint32_t key, std::uint32_t tag) {
    Record r{};
    for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(key >> (24 - 8 * i));
    PutU32(r.data() + 4, tag);
    return r;
}
// Reverses Make's big-endian packing of bytes 0-3. The tag in bytes 4-7 is read back elsewhere
// with GetU32.
std::uint32_t KeyOf(const Record& r) {
    return (std::uint32_t{r[0]} << 24) | (std::uint32_t{r[1]} << 16) | (std::uint32_t{r[2]} << 8) |
           r[3];
}

class SortTest : public EngineTest {
  protected:
    // Each test begins with an engine started on the fixture's defaults.
    void SetUp() override {
        EngineTest::SetUp();
        Start();
    }
    void TearDown() override {
        // A test may point the engine at a FakeClock held in a local variable. Resetting the clock
        // here keeps the engine from holding a pointer to that clock after the test body ends.
        platform::SetClock(nullptr);
        EngineTest::TearDown();
    }
    // Work files ("sw...") in the current folder.
    std::vector<std::string> WorkFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
            const std::string name = entry.path().filename().string();
            // rfind at position 0 works as a prefix test, so only names beginning with "sw" count.
            if (name.rfind("sw", 0) == 0) names.push_back(name);
        }
        return names;
    }
    // Ends the input of `sort` and returns its records in delivered order;
    // the sort is finished.
    static std::vector<Record> Delivered(SortWork* sort) {
        std::vector<Record> out;
        Record r{};
        bool ended = false;
        // EndSortInput already delivers the first record into r, or sets ended when there was no
        // input. This is why the loop stores r before it asks for the next record.
        if (EndSortInput(sort, r.data(), &ended) != kSortOk) {
            ADD_FAILURE() << "the input could not be ended";
            return out;
        }
        while (!ended) {
            out.push_back(r);
            if (NextSortRecord(sort, r.data(), &ended) != kSortOk) {
                ADD_FAILURE() << "the next record could not be read";
                return out;
            }
        }
        EXPECT_EQ(FinishSort(sort), kSortOk);
        return out;
    }
    // Sorts `input` and returns the records in delivered order.
    std::vector<Record> SortAll(const std::vector<Record>& input, int compareLength = 8,
                                std::vector<std::string>* seen = nullptr) {
        auto sort = StartSort(*Instance(), 8, kSortMostBlocks);
        EXPECT_TRUE(sort);
        if (!sort) return {};
        // Only the first compareLength bytes are compared. With 4, the tags are ignored, so the
        // order of equal keys shows how the runs were merged.
        sort->compareLength = compareLength;
        for (const Record& r : input) EXPECT_EQ(AddSortRecord(sort.get(), r.data()), kSortOk);
        std::vector<Record> out;
        Record r{};
        bool ended = false;
        EXPECT_EQ(EndSortInput(sort.get(), r.data(), &ended), kSortOk);
        // Taken after the input has ended, while the final merged run is still being read, so it
        // shows the files that stay on disk during delivery.
        if (seen) *seen = WorkFiles();
        while (!ended) {
            out.push_back(r);
            EXPECT_EQ(NextSortRecord(sort.get(), r.data(), &ended), kSortOk);
        }
        EXPECT_EQ(FinishSort(sort.get()), kSortOk);
        // FinishSort must have removed every run file it created.
        EXPECT_TRUE(WorkFiles().empty());
        return out;
    }
};

TEST_F(SortTest, ShellSortBelowAThousandAndQuicksortFromAThousandOrderAlike) {
    std::mt19937 random(7);
    for (std::size_t n : {999u, 1000u, 5000u}) {
        std::vector<Record> records(n);
        // Keys modulo 300 and tags modulo 5 produce many duplicates. std::sort over std::array
        // compares byte by byte, which matches an 8-byte record compare.
        for (auto& r : records) r = Make(random() % 300, random() % 5);  // many equal records
        std::vector<std::uint8_t*> pointers;
        for (auto& r : records) pointers.push_back(r.data());
        // Only the pointers are reordered; records stays in input order, so the copy taken for
        // expected is unsorted.
        SortRecordPointers(pointers.data(), pointers.size(), 8);
        std::vector<Record> sorted;
        for (auto* p : pointers) sorted.push_back(*reinterpret_cast<Record*>(p));
        std::vector<Record> expected = records;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected) << n;
    }
}

// Longer records that agree in their first bytes (as names and dates of one
// prefix do) are ordered by their later bytes too, whatever their length.
TEST_F(SortTest, LongRecordsSharingTheirFirstBytesOrderByEveryByte) {
    std::mt19937 random(11);
    for (int length : {9, 13, 24, 40}) {
        std::vector<std::vector<std::uint8_t>> records(3000);
        for (auto& r : records) {
            // Bytes 0-7 are always 'n'. Bytes 8, 13, 18 and so on take values 0-2, and the last
            // byte takes 0-3. For length 9, byte 8 is also the last byte, so the later assignment
            // overwrites it.
            r.assign(static_cast<std::size_t>(length), 'n');  // a shared first part
            for (int i = 8; i < length; i += 5) {
                r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random() % 3);
            }
            r.back() = static_cast<std::uint8_t>(random() % 4);  // many equal records
        }
        std::vector<std::uint8_t*> pointers;
        for (auto& r : records) pointers.push_back(r.data());
        SortRecordPointers(pointers.data(), pointers.size(), length);
        std::vector<std::vector<std::uint8_t>> sorted;
        for (auto* p : pointers) sorted.emplace_back(p, p + length);
        std::vector<std::vector<std::uint8_t>> expected = records;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected) << length;
    }
}

TEST_F(SortTest, InputThatFitsInMemoryWritesNoFile) {
    std::vector<Record> input;
    // 7919 shares no factor with 3000, so n*7919 mod 3000 hits each key 0-2999 exactly once. The
    // output must therefore hold key n at index n.
    for (std::uint32_t n = 0; n < 3000; ++n) input.push_back(Make((n * 7919) % 3000, n));
    std::vector<std::string> seen;
    const auto out = SortAll(input, 8, &seen);
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(out.size(), input.size());
    for (std::uint32_t n = 0; n < out.size(); ++n) EXPECT_EQ(KeyOf(out[n]), n);
}

TEST_F(SortTest, RunsAreMergedAndRemoved) {
    // 4000 records fill the pointer array: 25,000 records make 7 runs, merged
    // whenever 4 are written.
    std::vector<Record> input;
    std::mt19937 random(3);
    for (std::uint32_t n = 0; n < 25000; ++n) input.push_back(Make(random(), n));
    std::vector<std::string> seen;
    const auto out = SortAll(input, 8, &seen);
    EXPECT_EQ(seen.size(), 1u);  // the merged run being read
    std::vector<Record> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out, expected);
}

TEST_F(SortTest, MoreRunsThanOnePassMergesAreMergedEarlyAndStillComeOutInOrder) {
    // Runs of 4000 records: 70 runs, of which the first 64 are merged into one
    // before the input ends.
    std::vector<Record> input;
    std::mt19937 random(5);
    // 280,000 records spread over only 50,000 keys repeat every key. Comparing whole records, tags
    // included, checks the full 8-byte order after the early merge.
    for (std::uint32_t n = 0; n < 70u * 4000u; ++n) input.push_back(Make(random() % 50000, n));
    std::vector<std::string> seen;
    const auto out = SortAll(input, 8, &seen);
    EXPECT_EQ(seen.size(), 1u);
    std::vector<Record> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(out == expected);
}

TEST_F(SortTest, ASortGivenAMemorySizeHoldsThatMuchBeforeItWritesARun) {
    auto sort = StartSort(*Instance(), 8, kSortMostBlocks, 64 * 1024);
    ASSERT_TRUE(sort);
    EXPECT_EQ(sort->mostPointers, 8190u);  // 5 blocks of 13107 bytes, 1638 records each
    EXPECT_EQ(sort->transferSize, kSortTransferSize);
    std::mt19937 random(9);
    std::vector<Record> input;
    for (std::uint32_t n = 0; n < 8190; ++n) input.push_back(Make(random(), n));
    for (const Record& r : input) ASSERT_EQ(AddSortRecord(sort.get(), r.data()), kSortOk);
    EXPECT_TRUE(WorkFiles().empty());
    input.push_back(Make(7, 8190));  // one more: the first run is written
    ASSERT_EQ(AddSortRecord(sort.get(), input.back().data()), kSortOk);
    EXPECT_EQ(WorkFiles().size(), 1u);
    const std::vector<Record> out = Delivered(sort.get());
    EXPECT_TRUE(WorkFiles().empty());
    std::sort(input.begin(), input.end());
    EXPECT_TRUE(out == input);
}

// A rebuild sorts the keys of its indexes in turn: each sort given a memory
// size takes the blocks the last one left, and delivers its own records only.
TEST_F(SortTest, ASortGivenAMemorySizeLeavesItsMemoryToTheNextUntilItIsGivenBack) {
    EngineInstance& inst = *Instance();
    std::mt19937 random(13);
    for (std::uint32_t count : {6000u, 2500u, 20000u}) {  // the last one writes runs
        std::vector<Record> input;
        for (std::uint32_t n = 0; n < count; ++n) input.push_back(Make(random(), n));
        // Recorded before StartSort. The first sort finds no spare blocks; each later sort should
        // find the blocks left by the one before it.
        const bool spare = !inst.spareSortBlocks.empty();
        auto sort = StartSort(inst, 8, kSortMostBlocks, 64 * 1024);
        ASSERT_TRUE(sort);
        EXPECT_TRUE(inst.spareSortBlocks.empty());  // taken, or none yet
        EXPECT_EQ(spare, count != 6000u);
        for (const Record& r : input) ASSERT_EQ(AddSortRecord(sort.get(), r.data()), kSortOk);
        const std::vector<Record> out = Delivered(sort.get());
        // Delivered has finished the sort, which hands its blocks back to the instance's spare
        // list.
        EXPECT_EQ(inst.spareSortBlocks.size(), static_cast<std::size_t>(kSortMostBlocks));
        std::sort(input.begin(), input.end());
        EXPECT_TRUE(out == input) << count;
    }
    // Clears the spare blocks and releases the pointer array's storage; shrinking capacity to zero
    // is the proof.
    ReleaseSortMemory(inst);
    EXPECT_TRUE(inst.spareSortBlocks.empty());
    EXPECT_EQ(inst.spareSortPointers.capacity(), 0u);
    EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(SortTest, EqualRecordsOfTwoRunsComeFromTheLaterRunFirst) {
    std::vector<Record> input;
    // Each group of 4000 fills the pointer array once, so the two groups become separate runs that
    // share every key.
    for (std::uint32_t n = 0; n < 4000; ++n) input.push_back(Make(n, 1));  // run 0
    for (std::uint32_t n = 0; n < 4000; ++n) input.push_back(Make(n, 2));  // run 1
    const auto out = SortAll(input, 4);                                    // compare the keys only
    ASSERT_EQ(out.size(), 8000u);
    for (std::uint32_t n = 0; n < 4000; ++n) {
        // Each key appears twice in a row: the record tagged 2 (the later run) at index 2n, and
        // the one tagged 1 at 2n+1.
        EXPECT_EQ(KeyOf(out[2 * n]), n);
        EXPECT_EQ(GetU32(out[2 * n].data() + 4), 2u);
        EXPECT_EQ(GetU32(out[2 * n + 1].data() + 4), 1u);
    }
}

TEST_F(SortTest, RecordLargerThanABlockFailsOnTheFirstAdd) {
    // StartSort accepts a record length one byte over the block size; the refusal comes only when
    // a record is added.
    auto sort = StartSort(*Instance(), kSortBufferSize + 1, kSortMostBlocks);
    ASSERT_TRUE(sort);
    std::vector<std::uint8_t> record(kSortBufferSize + 1, 1);
    EXPECT_EQ(AddSortRecord(sort.get(), record.data()), kSortRecordTooLarge);
    // The engine's error code is the sort status offset by kSortErrorBase.
    EXPECT_EQ(EngineErrorCode(), kSortRecordTooLarge + kSortErrorBase);
    EXPECT_EQ(FinishSort(sort.get()), kSortOk);
}

TEST_F(SortTest, CallsOutOfOrderAnswerTheirStatus) {
    auto sort = StartSort(*Instance(), 8, 9);  // cut to 5 blocks
    ASSERT_TRUE(sort);
    EXPECT_EQ(sort->blocks, kSortMostBlocks);
    EXPECT_EQ(sort->blockSize, kSortBufferSize);
    Record r = Make(1, 1);
    bool ended = false;
    // Asking for the next record before the input has ended is refused with its own status and
    // leaves the sort usable.
    EXPECT_EQ(NextSortRecord(sort.get(), r.data(), &ended), kSortEndNotStarted);
    EXPECT_EQ(EndSortInput(sort.get(), r.data(), &ended), kSortOk);
    EXPECT_TRUE(ended);  // nothing was added
    EXPECT_EQ(AddSortRecord(sort.get(), r.data()), kSortInputEnded);
    EXPECT_EQ(FinishSort(sort.get()), kSortOk);
    // Once the sort is finished, it answers like a sort that was never started, the same as a null
    // sort.
    EXPECT_EQ(AddSortRecord(sort.get(), r.data()), kSortAddBeforeStart);
    EXPECT_EQ(AddSortRecord(nullptr, r.data()), kSortAddBeforeStart);
}

TEST_F(SortTest, AnExistingFileUnderAWorkNameIsNeverOpened) {
    // The clock fixes the names: "sw" + 0x123456 least significant digit first.
    platform::FakeClock clock(0x7F123456);
    platform::SetClock(&clock);
    const std::string run0 = "sw654321.000";
    const std::string merged = "sw654321.00X";
    testsupport::WriteFileBytes(PathOf(run0), "not ours");
    testsupport::WriteFileBytes(PathOf(merged), "not ours either");
    std::vector<Record> input;
    // Keys fall from 20000 to 1, so delivery must count upward from 1. 20000 records are enough to
    // force runs onto disk under the clock-derived names.
    for (std::uint32_t n = 0; n < 20000; ++n) input.push_back(Make(20000 - n, n));
    auto sort = StartSort(*Instance(), 8, kSortMostBlocks);
    ASSERT_TRUE(sort);
    for (const Record& r : input) ASSERT_EQ(AddSortRecord(sort.get(), r.data()), kSortOk);
    Record r{};
    bool ended = false;
    ASSERT_EQ(EndSortInput(sort.get(), r.data(), &ended), kSortOk);
    std::uint32_t count = 0;
    while (!ended) {
        EXPECT_EQ(KeyOf(r), ++count);
        ASSERT_EQ(NextSortRecord(sort.get(), r.data(), &ended), kSortOk);
    }
    EXPECT_EQ(count, 20000u);
    EXPECT_EQ(FinishSort(sort.get()), kSortOk);
    // The files planted under the work names keep their contents, so the sort wrote its runs
    // elsewhere.
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf(run0)), "not ours");
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf(merged)), "not ours either");
    std::filesystem::remove(PathOf(run0));
    std::filesystem::remove(PathOf(merged));
    // After the planted files are deleted, no "sw" file remains, showing that the sort removed
    // every file it created itself.
    EXPECT_TRUE(WorkFiles().empty());
}

}  // namespace
}  // namespace isam::test
