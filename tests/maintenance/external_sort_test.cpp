// The external merge sort on real files: runs, merges, ties across runs, the
// progress texts, failures, work-file names in use and a temporary folder on
// another file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/maintenance/ExternalSort.h"
#include "platform/window/headless.h"
#include "tests/support/testsupport.h"

namespace tekra {
namespace {

// 8-byte records: a 4-byte big-endian key, then the record's input index.
constexpr std::size_t kLength = 8;

// Reads four bytes as an unsigned big-endian value, most significant byte first. For example,
// bytes 00 00 01 02 give 258. It inverts PutWord.
std::uint32_t Word(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}
// Writes the value most significant byte first, so 258 becomes 00 00 01 02. Byte order then
// matches numeric order, which is what lets ByKey compare keys with memcmp.
void PutWord(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}
// Compares only the 4-byte key and ignores the index stored after it. Records with equal keys
// therefore compare equal, and their final order is left to the sort, which the tie test checks.
int ByKey(const unsigned char* a, const unsigned char* b) {
    return std::memcmp(a, b, 4);
}

// Each test gets a scratch folder whose "tmp" subfolder is the sort's temporary folder. The
// headless window state is cleared on both sides of the test.
class ExternalSortTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The folder must exist before it is made the temporary folder; TempFiles counts what the
        // sort leaves there.
        std::filesystem::create_directory(PathOf("tmp"));
        SetTempDir(PathOf("tmp"));
        platform::Headless().Clear();
    }
    void TearDown() override {
        // Tear-down undoes SetUp in reverse order, before the base class removes the scratch
        // folder.
        ResetContext();
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }
    // Records with keys `key(i)`, written to `path`.
    template <class Key>
    static void WriteRecords(const std::string& path, std::size_t count, Key key,
                             const std::string& tail = std::string()) {
        // The buffer holds exactly `count` whole records. `tail` goes after them, so a tail
        // shorter than kLength leaves a partial record at the end.
        std::string bytes(count * kLength, '\0');
        for (std::size_t i = 0; i < count; ++i) {
            // Record i holds key(i) and then i itself, so after sorting the second word shows
            // which input record landed at each position.
            auto* record = reinterpret_cast<unsigned char*>(&bytes[i * kLength]);
            PutWord(record, key(i));
            PutWord(record + 4, static_cast<std::uint32_t>(i));
        }
        testsupport::WriteFileBytes(path, bytes + tail);
    }
    // Decodes the file back into (key, input index) pairs.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> ReadRecords(
        const std::string& path) {
        const std::string bytes = testsupport::ReadFileBytes(path);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
        // Reads whole records only, so trailing bytes shorter than kLength are ignored. For
        // example, 2003 bytes give 250 records.
        for (std::size_t at = 0; at + kLength <= bytes.size(); at += kLength) {
            const auto* record = reinterpret_cast<const unsigned char*>(&bytes[at]);
            records.emplace_back(Word(record), Word(record + 4));
        }
        return records;
    }
    // Collects every progress text in call order and checks the return code against `expected`: 0
    // on success, and 1 in the failure cases below.
    std::vector<std::string> Sort(const std::string& path, int expected = 0) {
        std::vector<std::string> texts;
        EXPECT_EQ(ExternalSortFile(path, kLength, ByKey,
                                   [&](const std::string& text) { texts.push_back(text); }),
                  expected);
        return texts;
    }
    // Counts the top-level entries in the sort's temporary folder. When no temporary folder is
    // set, it falls back to "tmp".
    std::size_t TempFiles() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(
                 GetTempDir().empty() ? PathOf("tmp") : GetTempDir()))
            ++count;
        return count;
    }
};

// Even an empty input produces one progress text, the empty one the sort ends with. The file is
// kept at size 0 and no work file is left behind.
TEST_F(ExternalSortTest, AnEmptyFileStaysEmpty) {
    testsupport::WriteFileBytes(PathOf("keys.dat"), "");
    EXPECT_EQ(Sort(PathOf("keys.dat")), std::vector<std::string>{""});
    EXPECT_TRUE(std::filesystem::exists(PathOf("keys.dat")));
    EXPECT_EQ(std::filesystem::file_size(PathOf("keys.dat")), 0u);
    EXPECT_EQ(TempFiles(), 0u);
}

// 37 and 250 share no factor, so (i * 37) % 250 visits every key 0..249 once. The sorted key at
// position i must then be i. The 3-byte "xyz" forms a partial record.
TEST_F(ExternalSortTest, OneRunIsSortedInMemoryAndReportedAsItGoes) {
    WriteRecords(
        PathOf("keys.dat"), 250, [](std::size_t i) { return (i * 37) % 250; }, "xyz");
    EXPECT_EQ(Sort(PathOf("keys.dat")),
              (std::vector<std::string>{"Sorting...   250", "Merging...      100",
                                        "Merging...      200", ""}));
    const auto records = ReadRecords(PathOf("keys.dat"));
    ASSERT_EQ(records.size(), 250u);
    // The partial record at the end is dropped.
    EXPECT_EQ(std::filesystem::file_size(PathOf("keys.dat")), 250 * kLength);
    for (std::uint32_t i = 0; i < 250; ++i) EXPECT_EQ(records[i].first, i);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(ExternalSortTest, RunsMergeInOrderWithEarlierRunsFirstOnTies) {
    // perRun is how many records one run buffer holds. Three full runs plus 1000 records make four
    // runs, hence four "Sorting..." texts.
    const std::size_t perRun = kSortRunBuffer / kLength;
    const std::size_t count = perRun * 3 + 1000;
    // Few distinct keys: every key occurs in every run.
    WriteRecords(PathOf("keys.dat"), count, [](std::size_t i) { return (i * 7919) % 64; });
    const auto texts = Sort(PathOf("keys.dat"));
    // rfind at position 0 matches only a prefix, so this counts texts that start with
    // "Sorting...".
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.rfind("Sorting...", 0) == 0; }),
              4);
    const auto records = ReadRecords(PathOf("keys.dat"));
    ASSERT_EQ(records.size(), count);
    std::vector<bool> seen(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        // `seen` marks each input index that comes out. Together with the size check, it proves no
        // record was lost or doubled.
        seen[records[i].second] = true;
        if (i == 0) continue;
        ASSERT_LE(records[i - 1].first, records[i].first) << i;
        if (records[i - 1].first == records[i].first) {
            // Dividing an input index by perRun gives its run: with perRun 1000, index 2500 is in
            // run 2. Equal keys must come out from the same or an earlier run. Order within a
            // single run is not checked.
            ASSERT_LE(records[i - 1].second / perRun, records[i].second / perRun) << i;
        }
    }
    // Every index seen in a list of exactly `count` entries means each input record appears once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(count));
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(ExternalSortTest, WorkFileNamesInUseAreLeftAlone) {
    // These two files already sit in the temporary folder under the names this test uses as
    // work-file names. The sort must work around them, leaving both unchanged, and a count of
    // exactly 2 afterwards means it left nothing of its own.
    testsupport::WriteFileBytes(PathOf("tmp/sw1$$$$.$$$"), "another run's");
    testsupport::WriteFileBytes(PathOf("tmp/sw2$$$$.$$$"), "work files");
    // Keys run from 10 down to 1, so a sorted file starts with key 1.
    WriteRecords(PathOf("keys.dat"), 10, [](std::size_t i) { return 10 - i; });
    Sort(PathOf("keys.dat"));
    EXPECT_EQ(ReadRecords(PathOf("keys.dat")).front().first, 1u);
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("tmp/sw1$$$$.$$$")), "another run's");
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("tmp/sw2$$$$.$$$")), "work files");
    EXPECT_EQ(TempFiles(), 2u);
}

TEST_F(ExternalSortTest, ATemporaryFolderOnAnotherFileSystem) {
    // /dev/shm is normally a memory file system separate from the test folder. Moving a file
    // between the two cannot use a plain rename, and the sort must still finish there.
    const std::string shm = "/dev/shm";
    if (!std::filesystem::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
    // The scratch folder's name keeps concurrent tests from sharing one temporary folder.
    const std::string temp =
        shm + "/tekra-sort-" + std::filesystem::path(Dir()).filename().string();
    std::filesystem::create_directory(temp);
    SetTempDir(temp);
    // Keys 5000 down to 1: a fully reversed input.
    WriteRecords(PathOf("keys.dat"), 5000, [](std::size_t i) { return 5000 - i; });
    Sort(PathOf("keys.dat"));
    const auto records = ReadRecords(PathOf("keys.dat"));
    ASSERT_EQ(records.size(), 5000u);
    EXPECT_EQ(records.front().first, 1u);
    EXPECT_EQ(records.back().first, 5000u);
    // The sort must empty its temporary folder; remove_all then only removes the folder the test
    // made.
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    std::filesystem::remove_all(temp);
    // Nothing stays beside the input either.
    std::size_t beside = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Dir())) ++beside;
    EXPECT_EQ(beside, 2u);  // keys.dat and tmp
}

TEST_F(ExternalSortTest, AFailureLeavesTheInputAsItWas) {
    WriteRecords(PathOf("keys.dat"), 10, [](std::size_t i) { return 10 - i; });
    const std::string before = testsupport::ReadFileBytes(PathOf("keys.dat"));
    // A record length of 0 fails with 1, and a null progress callback is accepted.
    EXPECT_EQ(ExternalSortFile(PathOf("keys.dat"), 0, ByKey, nullptr), 1);
    // A record longer than the run buffer also fails with 1.
    EXPECT_EQ(ExternalSortFile(PathOf("keys.dat"), kSortRunBuffer + 1, ByKey, nullptr), 1);
    EXPECT_EQ(Sort(PathOf("missing.dat"), 1), std::vector<std::string>{""});
    // A temporary folder that cannot take the work files.
    SetTempDir(PathOf("no-such-folder"));
    EXPECT_EQ(Sort(PathOf("keys.dat"), 1), std::vector<std::string>{""});
    // After every failure above, the input is byte for byte what it was.
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("keys.dat")), before);
    EXPECT_FALSE(std::filesystem::exists(PathOf("missing.dat")));
}

}  // namespace
}  // namespace tekra
