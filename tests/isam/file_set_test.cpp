#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

TEST(FileSetBlockLayout, BlocksLieBackToBack) {
    EXPECT_EQ(offsetof(FileSetBlock, data), 0u);
    EXPECT_EQ(offsetof(FileSetBlock, index), 308u);
    EXPECT_EQ(offsetof(FileSetBlock, definitions), 622u);
    EXPECT_EQ(offsetof(FileSetBlock, members), 624u);
    EXPECT_EQ(sizeof(DefineMemberBlock), 20u);
    EXPECT_EQ(sizeof(FileSetBlock), 624u + 31u * 20u);
    // Field by field through the bytes: the nested blocks keep their layouts.
    FileSetBlock set{};
    set.data.recordLength = 0x0102;
    set.index.keyLength = 0x0304;
    set.index.members = 0x0506;
    set.definitions = 0x0708;
    set.members[30].member = 0x090a;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&set);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x0102);
    EXPECT_EQ(bytes[308] | bytes[309] << 8, 0x0304);
    EXPECT_EQ(bytes[318] | bytes[319] << 8, 0x0506);
    EXPECT_EQ(bytes[622] | bytes[623] << 8, 0x0708);
    EXPECT_EQ(bytes[624 + 30 * 20 + 10] | bytes[624 + 30 * 20 + 11] << 8, 0x090a);
}

class FileSetTest : public EngineTest {
  protected:
    // Data file "s.dat" (records of 40), index "s.idx" with a 4-byte key of
    // its own and `members` members of 8-byte keys with duplicates.
    static FileSetBlock Set(int members) {
        FileSetBlock set{};
        set.data.recordLength = 40;
        CopyBoundedText(set.data.fileName, sizeof set.data.fileName, "s.dat");
        set.index.keyLength = 4;
        set.index.members = static_cast<std::int16_t>(members);
        CopyBoundedText(set.index.fileName, sizeof set.index.fileName, "s.idx");
        set.definitions = static_cast<std::int16_t>(members);
        for (int m = 1; m <= members; ++m) {
            DefineMemberBlock& key = set.members[m - 1];
            key.keyLength = 8;
            key.duplicates = 1;
            key.member = static_cast<std::int16_t>(m);
        }
        return set;
    }
    bool Exists(const char* name) const { return std::filesystem::exists(PathOf(name)); }
};

TEST_F(FileSetTest, MakesTheDataFileItsIndexFileAndEveryMember) {
    Start(40, 4);
    const FileSetBlock set = Set(31);
    ASSERT_EQ(MakeFileSet(3, &set), 0);
    EXPECT_EQ(QueryFileInfo(3, kInfoRecordLength), 40);  // record length
    EXPECT_EQ(QueryFileInfo(4, kInfoKeyLength), 4);      // the index file's own key
    EXPECT_EQ(QueryFileInfo(4 + 31, kInfoMemberNumber), 31);
    EXPECT_EQ(QueryFileInfo(4 + 31, kInfoKeyLength), 8);
    EXPECT_EQ(QueryFileInfo(4 + 31, kInfoDuplicates), 1);  // duplicates
    const std::uint32_t position = AllocateRecord(3);
    ASSERT_NE(position, 0u);
    const std::uint8_t key[8] = {'k', 'e', 'y', '!', 0, 0, 0, 0};
    ASSERT_EQ(InsertIndexKey(4 + 17, key, position, kAddMiddleSplit), 0);
    ASSERT_EQ(CloseFileNumber(4), 0);
    ASSERT_EQ(CloseFileNumber(3), 0);
    // The set opens again as any data file and index file do.
    ASSERT_EQ(OpenFileNumber(3, "s.dat", kModeExclusive), 0);
    ASSERT_EQ(OpenFileNumber(4, "s.idx", kModeExclusive), 0);
    std::uint8_t stored[8] = {'k', 'e', 'y', '!'};  // duplicates: the position ends the key
    for (int b = 0; b < 4; ++b) stored[4 + b] = static_cast<std::uint8_t>(position >> (24 - 8 * b));
    EXPECT_EQ(FindEqualKey(4 + 17, stored), position);
    EXPECT_EQ(CountIndexEntries(4 + 16), 0u);
}

TEST_F(FileSetTest, TheDescriptionIsCheckedBeforeAnyFileIsMade) {
    Start(40, 4);
    const struct {
        const char* what;
        int code;
        std::function<void(FileSetBlock&)> change;
    } cases[] = {
        {"32 members", kSetTooManyIndexes, [](FileSetBlock& s) { s.index.members = 32; }},
        {"32 definitions", kSetTooManyIndexes, [](FileSetBlock& s) { s.definitions = 32; }},
        {"fewer definitions", kSetMemberCount, [](FileSetBlock& s) { s.definitions = 1; }},
        {"negative count", kSetMemberCount,
         [](FileSetBlock& s) { s.index.members = s.definitions = -1; }},
        {"entry out of place", kSetMemberCount, [](FileSetBlock& s) { s.members[1].member = 1; }},
        {"own key of 129", kSetKeyDiffers, [](FileSetBlock& s) { s.index.keyLength = 129; }},
        {"own key of 0", kSetKeyDiffers, [](FileSetBlock& s) { s.index.keyLength = 0; }},
        {"member key type", kSetKeyDiffers, [](FileSetBlock& s) { s.members[0].keyType = 0x01; }},
        {"member key too long for the node", kSetKeyDiffers,
         [](FileSetBlock& s) { s.members[1].keyLength = 500; }},
        {"duplicates with 4 bytes", kSetKeyDiffers,
         [](FileSetBlock& s) { s.members[1].keyLength = 4; }},
    };
    for (const auto& c : cases) {
        FileSetBlock set = Set(2);
        c.change(set);
        EXPECT_EQ(MakeFileSet(3, &set), c.code) << c.what;
        EXPECT_FALSE(Exists("s.dat")) << c.what;
        EXPECT_EQ(FindFreeFileNumbers(36), 0) << c.what;
    }
    EXPECT_EQ(MakeFileSet(3, nullptr), kNullBlock);
    // A name that fills its field is cut before the field's last byte.
    FileSetBlock set = Set(0);
    std::memset(set.data.fileName, 'd', sizeof set.data.fileName);
    ASSERT_EQ(MakeFileSet(3, &set), 0);
    EXPECT_TRUE(Exists(std::string(255, 'd').c_str()));
}

TEST_F(FileSetTest, AFailedCreateClosesWhatTheSetMade) {
    Start(40, 4);
    ASSERT_EQ(MakeIndexFile(0, "s.idx", 4, 0, 0, 0, 0, kModeExclusive),
              0);  // the index name is taken
    ASSERT_EQ(CloseFileNumber(0), 0);
    const FileSetBlock set = Set(2);
    EXPECT_EQ(MakeFileSet(3, &set), kCannotCreateIndex);
    EXPECT_EQ(QueryFileInfo(3, kInfoRecordLength), -1);
    EXPECT_EQ(EngineErrorCode(), kNoOpenFile);                 // the data file was closed
    ASSERT_EQ(OpenFileNumber(3, "s.dat", kModeExclusive), 0);  // closed cleanly, not lost
    ASSERT_EQ(CloseFileNumber(3), 0);
    // A set whose data file exists fails first, making nothing.
    EXPECT_EQ(MakeFileSet(3, &set), kCannotCreateData);
    EXPECT_EQ(FindFreeFileNumbers(36), 0);
    // Once the names are free the same numbers take the set.
    std::filesystem::remove(PathOf("s.dat"));
    std::filesystem::remove(PathOf("s.idx"));
    EXPECT_EQ(MakeFileSet(3, &set), 0);
}

}  // namespace
}  // namespace isam::test
