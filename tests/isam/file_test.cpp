/*
 * Tests the engine's file-level calls through the EngineTest fixture: creating data and index
 * files, defining index members, opening, closing, header changes, renaming, deleting, searching
 * for free numbers, temporary names and the handle limit. Creation tests are parameterized so that
 * each case breaks two checks at once, and the expected code shows which check the engine runs
 * first. Open tests patch header bytes of a closed file and reopen it, restoring each byte before
 * the next check is reached. Start's second argument sets the index node size: the comment here
 * gives 512 bytes for 4, and a test name gives 2048 for 16.
 */
#include <gtest/gtest.h>

#include "platform/os/clock.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

// One data-file creation case. The expected code alone shows which of the two broken conditions
// the engine checked first.
struct CreateCase {
    const char* name;
    int file;
    int recordLength;
    int mode;
    bool preexisting;  // a file of that name exists already
    bool slotInUse;
    int expected;
};
// Lets gtest print a failing parameter as its case name rather than as raw bytes.
void PrintTo(const CreateCase& c, std::ostream* os) {
    *os << c.name;
}

class DataCreateTest : public EngineTest, public ::testing::WithParamInterface<CreateCase> {};

// The checks run in this order: 53, 22, 46, 53 (variable length), 21, 17.
TEST_P(DataCreateTest, ChecksInOrder) {
    const CreateCase& c = GetParam();
    Start(16);
    // The preexisting file holds "old", so a refused create can be shown to have left it
    // untouched.
    if (c.preexisting) testsupport::WriteFileBytes(PathOf("x.dat"), "old");
    if (c.slotInUse) {
        // Slot 5 is taken by another file, so a create on number 5 collides with it.
        ASSERT_EQ(MakeDataFile(5, "other.dat", 20, 0, kModeExclusive), 0);
    }
    EXPECT_EQ(MakeDataFile(c.file, "x.dat", c.recordLength, 0, c.mode), c.expected);
    if (c.expected != 0) {
        // A refused create must write nothing: a preexisting file still reads "old", and a new
        // name reads as empty.
        EXPECT_EQ(Bytes("x.dat"), c.preexisting ? "old" : "");
    }
}

// Each case name doubles as the test name. In TransactionsBeforeNumber, number 700 is beyond the
// 650-slot cap and the mode is unsupported; kNotSupported proves that the mode is checked before
// the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataCreateTest,
    ::testing::Values(
        CreateCase{"TransactionsBeforeNumber", 700, 2, kModeTransactions, false, false,
                   kNotSupported},
        CreateCase{"Mode200BeforeNumber", 700, 2, kModeCreateRefused, false, false, kNotSupported},
        CreateCase{"NumberBeforeSlot", 700, 2, kModeVariable, false, false, kBadFileNumber},
        CreateCase{"SlotBeforeVariable", 5, 2, kModeVariable, false, true, kFileNumberInUse},
        CreateCase{"VariableBeforeLength", 5, 2, kModeVariable, false, false, kNotSupported},
        CreateCase{"LengthBeforeExisting", 5, 4, 0, true, false, kRecordTooShort},
        CreateCase{"ExistingFile", 5, 20, 0, true, false, kCannotCreateData},
        CreateCase{"Created", 5, 20, 0, false, false, kOk}),
    [](const auto& info) { return std::string(info.param.name); });

// One index creation case. The members field is the number of member slots that follow the index
// file number.
struct IndexCase {
    const char* name;
    int file;
    int keyLength;
    int keyType;
    int members;
    int mode;
    int expected;
};
void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << c.name;
}

class IndexCreateTest : public EngineTest, public ::testing::WithParamInterface<IndexCase> {};

// 23, 22, 53, 46, then 20 before 45, then 52 and 16; 512-byte nodes.
TEST_P(IndexCreateTest, ChecksInOrder) {
    const IndexCase& c = GetParam();
    Start(16, 4);
    ASSERT_EQ(MakeDataFile(3, "used.dat", 20, 0, kModeExclusive), 0);
    testsupport::WriteFileBytes(PathOf("exists.idx"), "x");
    // Only the ExistingFile case uses the name that already exists on disk, so no other case can
    // fail on the name.
    const char* name = c.expected == kCannotCreateIndex ? "exists.idx" : "new.idx";
    EXPECT_EQ(MakeIndexFile(c.file, name, c.keyLength, c.keyType, 0, c.members, 0, c.mode),
              c.expected);
}

// MembersBeyondTable puts the index at 630, whose 31 members would reach 661, past the 650 cap.
// FewerThanThreeKeysBefore45 uses a 500-byte key in 512-byte nodes, so fewer than three keys fit;
// it fails on that before the key-length check, even though 500 also exceeds 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexCreateTest,
    ::testing::Values(IndexCase{"ThirtyTwoMembers", 0, 8, 0, 32, kModeTransactions, kBadMember},
                      IndexCase{"MembersBeyondTable", 630, 8, 0, 31, kModeTransactions,
                                kBadFileNumber},
                      IndexCase{"Transactions", 0, 8, 0, 3, kModeTransactions, kNotSupported},
                      IndexCase{"MemberSlotInUse", 1, 500, 0, 3, 0, kFileNumberInUse},
                      IndexCase{"FewerThanThreeKeysBefore45", 0, 500, 3, 0, 0, kTooFewKeysPerNode},
                      IndexCase{"KeyLength129", 0, 129, 3, 0, 0, kKeyTooLong},
                      IndexCase{"KeyTypeLowBits", 0, 8, 0x04, 0, 0, kBadKeyType},
                      IndexCase{"ExistingFile", 0, 8, 0, 0, 0, kCannotCreateIndex},
                      IndexCase{"Created", 0, 8, 0, 2, 0, kOk}),
    [](const auto& info) { return std::string(info.param.name); });

// With 2048-byte nodes many 129-byte keys fit, so kKeyTooLong comes from the 128-byte key limit,
// not from node space.
TEST_F(EngineTest, KeyLength129In2048ByteNodesGives45) {
    Start(16, 16);
    EXPECT_EQ(MakeIndexFile(0, "k.idx", 129, 0, 0, 0, 0, kModeExclusive), kKeyTooLong);
}

TEST_F(EngineTest, DefineMemberChecks) {
    Start(16, 4);
    ASSERT_EQ(MakeDataFile(0, "d.dat", 20, 0, kModeExclusive), 0);
    // The index on number 1 has two members, which take numbers 2 and 3.
    ASSERT_EQ(MakeIndexFile(1, "k.idx", 8, 0, 0, 2, 0, kModeExclusive), 0);
    // Number 0 is a data file, so no member can be defined on it.
    EXPECT_EQ(DefineIndexMember(0, 8, 0, 0, 1), kWrongFileKind);
    // Member 3 is beyond the two members the index was made with.
    EXPECT_EQ(DefineIndexMember(1, 8, 0, 0, 3), kBadMember);
    EXPECT_EQ(DefineIndexMember(1, 8, 0, 0, 1), kOk);
    // Defining the same member twice is refused, because its slot is already taken.
    EXPECT_EQ(DefineIndexMember(1, 8, 0, 0, 1), kFileNumberInUse);
    EXPECT_EQ(QueryFileInfo(2, kInfoMemberNumber), 1);
    // A member number cannot be closed on its own; only its index file's number can be.
    EXPECT_EQ(CloseFileNumber(2), kBadMember);
}

// After Start(100), creating on number 120 grows the table to 120 + 32 = 152, so number 200 stays
// out of range. After Start(640), number 645 would give 677, which is capped at 650, so numbers
// run 0 to 649 and 650 is refused.
TEST_F(EngineTest, TableGrowsOnceToNumberPlus32CappedAt650) {
    Start(100);
    ASSERT_EQ(MakeDataFile(120, "a.dat", 20, 0, kModeExclusive), 0);
    EXPECT_EQ(Instance()->slotCount, 152);
    EXPECT_EQ(CloseFileNumber(200), kBadFileNumber);
    ASSERT_EQ(StopEngine(), 0);
    Start(640);
    ASSERT_EQ(MakeDataFile(645, "b.dat", 20, 0, kModeExclusive), 0);
    EXPECT_EQ(Instance()->slotCount, 650);
    EXPECT_EQ(MakeDataFile(650, "c.dat", 20, 0, kModeExclusive), kBadFileNumber);
    EXPECT_EQ(OpenFileNumber(650, "b.dat", kModeExclusive), kBadFileNumber);
}

// Rewrites header bytes of a closed file.
void Patch(const std::string& path, std::size_t offset, const std::string& bytes) {
    // Reads the whole file, overwrites bytes.size() bytes at offset and writes it back. The file
    // must be closed, and offset plus size must lie inside it.
    std::string all = testsupport::ReadFileBytes(path);
    all.replace(offset, bytes.size(), bytes);
    testsupport::WriteFileBytes(path, all);
}

TEST_F(EngineTest, OpenChecks) {
    Start(16, 4);
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    EXPECT_EQ(OpenFileNumber(0, "", kModeExclusive), kEmptyName);
    EXPECT_EQ(OpenFileNumber(0, "missing.dat", kModeExclusive), kCannotOpen);
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeExclusive), 0);
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeExclusive), kFileNumberInUse);
    ASSERT_EQ(CloseFileNumber(0), 0);

    // Byte 56 is the update flag: the tests below show 255 after a change and 0 after a clean
    // close.
    Patch(PathOf("a.dat"), 56, "\xFF");  // never closed after changes
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeExclusive), kNotClosedCleanly);
    // kModeAcceptUnclean lets the open go through, and the file then reports its update flag as
    // 'R'.
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeAcceptUnclean), 0);
    EXPECT_EQ(QueryFileInfo(0, kInfoUpdateFlag), 'R');
    ASSERT_EQ(CloseFileNumber(0), 0);

    // Each later step first restores the byte the previous step broke, so only one header fault is
    // present at a time.
    Patch(PathOf("a.dat"), 56, std::string(1, '\0'));
    Patch(PathOf("a.dat"), 40, std::string("\x82\x00", 2));
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeExclusive), kBadFormat);
    Patch(PathOf("a.dat"), 40, std::string("\x81\x00", 2));
    Patch(PathOf("a.dat"), 64, std::string("\x03\x00", 2));
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeExclusive), kBadHeader);
    Patch(PathOf("a.dat"), 64, std::string("\x00\x00", 2));
    Patch(PathOf("a.dat"), 56, "c");
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeExclusive), kCompacted);
    Patch(PathOf("a.dat"), 56, std::string(1, '\0'));
    // The file is a fixed-length data file, so asking for variable mode fails on file kind.
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeVariable), kWrongFileKind);
    Patch(PathOf("a.dat"), 98, std::string("\x01\x00", 2));
    EXPECT_EQ(OpenFileNumber(0, "a.dat", kModeExclusive), kMirrorMissing);
    // Opening without the mirror is allowed in this mode, but the status log records the file's
    // name under a notice line.
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeAcceptMissingMirror), 0);
    EXPECT_NE(Bytes(kStatusLogName).find("\tFollowing file is opened without mirror ...\n"),
              std::string::npos);
    EXPECT_NE(Bytes(kStatusLogName).find("\ta.dat\n"), std::string::npos);
}

TEST_F(EngineTest, OpenOfAnIndexWithLargerNodesGives40) {
    // An index made with 1024-byte nodes cannot be opened once the engine runs with 512-byte
    // nodes.
    Start(16, 8);
    ASSERT_EQ(MakeIndexFile(0, "k.idx", 8, 0, 0, 0, 0, kModeExclusive), 0);
    ASSERT_EQ(StopEngine(), 0);
    Start(16, 4);
    EXPECT_EQ(OpenFileNumber(0, "k.idx", kModeExclusive), kNodeTooLarge);
}

TEST_F(EngineTest, OpenOfAnIndexWithAnUndefinedMemberFails) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(0, "k.idx", 8, 0, 0, 1, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    // A member that is made but never defined keeps the member state even after its index is
    // closed.
    EXPECT_EQ(Slot(1)->state, kSlotMember);  // never defined: keeps "m"
    ASSERT_EQ(StopEngine(), 0);
    Start(16, 4);
    EXPECT_EQ(OpenFileNumber(0, "k.idx", kModeExclusive),
              kBadKeyType);  // the member block is new space
}

TEST_F(EngineTest, BlankFileGetsMinus539) {
    Start();
    testsupport::WriteFileBytes(PathOf("blank.dat"), std::string(300, '\xFF'));
    EXPECT_EQ(OpenFileNumber(0, "blank.dat", kModeExclusive),
              kMirrorMissing);  // all bits set: mirror first
    EXPECT_EQ(Instance()->systemError, -539);
}

TEST_F(EngineTest, CloseAfterChangesClearsTheFlagAndStampsTheTime) {
    // The fake clock makes the close time stamp predictable, so it can be compared exactly at
    // offset 112.
    platform::FakeClock clock(1700000000);
    platform::SetClock(&clock);
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    // Changing the serial counter counts as a change, so the update flag at byte 56 is set on disk
    // at once.
    ASSERT_EQ(SetHeaderValue(0, 41, kHeaderSerial), 0);  // serial counter: a change
    EXPECT_EQ(static_cast<unsigned char>(Bytes("a.dat")[56]), 255);
    clock.Set(4000000000);  // beyond 2038: stored unsigned
    ASSERT_EQ(CloseFileNumber(0), 0);
    const std::string bytes = Bytes("a.dat");
    EXPECT_EQ(bytes[56], 0);
    EXPECT_EQ(U32At(bytes, 112), 4000000000u);
    // The serial value 41 set earlier is stored at offset 20.
    EXPECT_EQ(U32At(bytes, 20), 41u);
    platform::SetClock(nullptr);
}

// A shared opener sets the update flag at its first change; its close, with
// no other process holding the file open, clears it and stamps the time.
TEST_F(EngineTest, SharedOpenersMarkTheirFirstChange) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeShared), 0);
    // A shared opener may not set header values directly.
    EXPECT_EQ(SetHeaderValue(0, 41, kHeaderSerial), kSharedRefused);
    // Serial numbers stay 0 until the serial-number option is on; the first one after that is 1
    // and also sets the update flag.
    EXPECT_EQ(RecordSerialNumber(0), 0);
    EXPECT_EQ(Bytes("a.dat")[56], 0);
    ASSERT_EQ(SetEngineOptions(kOptionSerialNumbers, kOptionsSet), kOptionSerialNumbers);
    EXPECT_EQ(RecordSerialNumber(0), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(Bytes("a.dat")[56]), 255);
    EXPECT_EQ(U32At(Bytes("a.dat"), 20), 1u);  // the count is on disk at once
    ASSERT_EQ(CloseFileNumber(0), 0);
    EXPECT_EQ(Bytes("a.dat")[56], 0);
    EXPECT_NE(U32At(Bytes("a.dat"), 112), 0u);
}

TEST_F(EngineTest, HeaderValuesAndModes) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    // The requested extent of 5000 is stored as 16384.
    EXPECT_EQ(SetHeaderValue(0, 5000, kHeaderExtentSize), 0);  // extent, adjusted
    EXPECT_EQ(QueryFileInfo(0, kInfoExtentSize), 16384);
    EXPECT_EQ(SetHeaderValue(0, 1, 99), kBadSelector);
    EXPECT_EQ(SetHeaderValue(0, 1, kHeaderRefuseChanges), 0);  // refuse changes, no write
    EXPECT_EQ(SetFileMode(0, kModeVariable), kWrongFileKind);
    EXPECT_EQ(SetFileMode(0, 0x40), 0);
    EXPECT_EQ(QueryFileInfo(0, kInfoModeWord), 0x40);
    char name[16];
    EXPECT_EQ(GetEngineFileName(0, name, sizeof name), 0);
    EXPECT_STREQ(name, "a.dat");
    // "a.dat" needs 6 bytes with its terminator, so a 5-byte buffer is refused.
    EXPECT_EQ(GetEngineFileName(0, name, 5), kNameTooLong);
    EXPECT_EQ(FlushFileNumber(0), 0);
    // A number of -1 is accepted as well and returns 0.
    EXPECT_EQ(FlushFileNumber(-1), 0);
}

TEST_F(EngineTest, DeleteAndRename) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    EXPECT_EQ(RenameEngineFile("a.dat", "b.dat"), kRenameRefused);  // held open
    EXPECT_EQ(DeleteFileNumber(0), 0);
    EXPECT_FALSE(platform::FileExists(PathOf("a.dat")));
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(MakeDataFile(1, "c.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    // Renaming onto an existing name is refused even when both files are closed.
    EXPECT_EQ(RenameEngineFile("a.dat", "c.dat"), kRenameRefused);  // never replaces
    EXPECT_EQ(RenameEngineFile("a.dat", "b.dat"), 0);
    ASSERT_EQ(OpenFileNumber(0, "b.dat", kModeShared), 0);
    // A file opened shared cannot be deleted by number.
    EXPECT_EQ(DeleteFileNumber(0), kCannotDeleteInMode);
}

TEST_F(EngineTest, FreeNumbersAndTemporaryNames) {
    Start(4);
    ASSERT_EQ(MakeDataFile(1, "a.dat", 20, 0, kModeExclusive), 0);
    // Returns the first number that starts a run of the requested count of free slots. Slot 0 is
    // free, so a single slot gives 0.
    EXPECT_EQ(FindFreeFileNumbers(1), 0);
    // Slot 1 is taken, so the first two adjacent free slots are 2 and 3.
    EXPECT_EQ(FindFreeFileNumbers(2), 2);
    // Five free slots from 2 would reach 6, past the four-slot table, so the table grows to hold
    // them.
    EXPECT_EQ(FindFreeFileNumbers(5), 2);  // grows the table
    char name[300] = "base_";
    Instance()->userFlags |= 0x80;
    EXPECT_EQ(MakeTemporaryName(name, sizeof name), 0);
    // The name is the prefix "base_" followed by 8 generated characters starting with 'T', 13 in
    // all.
    ASSERT_EQ(std::string(name).size(), 13u);
    EXPECT_EQ(std::string(name).substr(0, 6), "base_T");
    EXPECT_FALSE(platform::FileExists(PathOf(name)));  // proved free, deleted again
    char small[10] = "base_";
    // Ten bytes cannot hold a 13-character name plus its terminator.
    EXPECT_EQ(MakeTemporaryName(small, sizeof small), kNameTooLong);
    char plain[300] = "";
    EXPECT_EQ(MakeTemporaryName(plain, sizeof plain), 0);
    EXPECT_FALSE(platform::FileExists(plain));  // proved free, removed again
    EXPECT_EQ(MakeDataFile(3, plain, 20, 0, kModeExclusive), 0) << "the caller creates it";
    EXPECT_EQ(CloseFileNumber(3), 0);
    platform::RemoveFile(plain);
}

TEST_F(EngineTest, HandleLimitClosesTheLeastRecentlyUsedAndReopensOnUse) {
    // With only two handles, a third open file forces one handle to be closed on demand.
    Settings().handleLimit = 2;
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(MakeDataFile(1, "b.dat", 20, 0, kModeExclusive), 0);
    // Querying file 0 makes it the most recently used, so file 1 becomes the one closed for file
    // 2.
    EXPECT_EQ(QueryFileInfo(0, kInfoLogicalEnd), 140);  // 0 is now the most recently used
    ASSERT_EQ(MakeDataFile(2, "c.dat", 20, 0, kModeExclusive), 0);
    EXPECT_EQ(Slot(1)->state, kSlotClosedOnDemand);
    EXPECT_EQ(Slot(0)->state, kSlotOpen);
    EXPECT_EQ(QueryFileInfo(1, kInfoRecordLength), 20);  // from the block, no reopen needed
    // A header write on a slot closed on demand reopens it, closing another so the handle count
    // stays at the limit of two.
    EXPECT_EQ(SetHeaderValue(1, 9, kHeaderSerial), 0);   // a write reopens it
    EXPECT_EQ(Slot(1)->state, kSlotOpen);
    EXPECT_EQ(Instance()->openHandles, 2);
    EXPECT_EQ(CloseFileNumber(0), 0);
    EXPECT_EQ(CloseFileNumber(1), 0);
    EXPECT_EQ(CloseFileNumber(2), 0);
    // The value written through the reopened handle reached the disk at offset 20.
    EXPECT_EQ(U32At(Bytes("b.dat"), 20), 9u);
}

}  // namespace
}  // namespace isam::test
