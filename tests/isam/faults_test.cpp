// The mended faults of the engine and the integrity checks on damaged input.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <ostream>

#include "QN_TEKRA/isam/btree.h"
#include "QN_TEKRA/isam/param_blocks.h"
#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

// A data file marked as not closed cleanly is opened by this process and also by a child process.
// The child adds three records. When this process then closes the file with its stale header, the
// child's counts must remain in the file rather than be overwritten.
TEST_F(EngineTest, SharedCloseDoesNotRollBackAnotherProcessCounts) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    std::string bytes = Bytes("a.dat");
    bytes[56] = '\xFF';  // never closed cleanly: openers with 0x4000 rewrite the header on close
    testsupport::WriteFileBytes(PathOf("a.dat"), bytes);
    // Both openers use mode 0x4001, so each of them rewrites the header when it closes.
    ASSERT_EQ(OpenFileNumber(0, "a.dat", 0x4001), 0);
    // The child is a separate process with its own engine. It returns 1, 2 or 3 to show which step
    // failed.
    testsupport::ChildProcess other([](testsupport::ChildProcess&) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(0, "a.dat", 0x4001) != 0) return 1;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t position = AllocateRecord(0);
            // Allocation leaves the new record locked, so each record is released before the next
            // one is allocated.
            if (position == 0 || SetRecordLock(0, kLockModeRelease, position) != 0) return 2;
        }
        return CloseFileNumber(0) == 0 ? 0 : 3;
    });
    // The child must have closed the file, and so written its header, before this process closes
    // its own copy.
    ASSERT_EQ(other.Wait(), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);  // our copy of the header is stale
    const std::string after = Bytes("a.dat");
    EXPECT_EQ(U32At(after, 24), 3u);  // active records
    EXPECT_EQ(U32At(after, 20), 3u);  // serial
    // 199 is 140 + 3 × 20 − 1: the fresh 140-byte file grown by three 20-byte records, with the
    // logical end kept at one less.
    EXPECT_EQ(U32At(after, 8), 199u);
}

// A write of 2^31 bytes, one more than INT32_MAX, is refused with kTransferTooLarge and a warning
// line in the status log.
TEST_F(EngineTest, WritesOf2GbOrMoreAreRefused) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    const char byte = 0;
    // The buffer holds a single byte, so the refusal has to come before any of it is read.
    EXPECT_EQ(WriteAtPosition(*Instance(), *Slot(0), 200, &byte,
                              std::size_t{std::numeric_limits<std::int32_t>::max()} + 1),
              kTransferTooLarge);
    EXPECT_NE(Bytes(kStatusLogName).find("\tWarning: write size request > 2GB\n"),
              std::string::npos);
    // 140 bytes is the size of the freshly made file, which shows nothing was written.
    EXPECT_EQ(Bytes("a.dat").size(), 140u);
}

TEST_F(EngineTest, LockedTransfersNeverGoAheadUnlocked) {
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    // The child opens the file without sharing, locks bytes 100..119, signals the parent and then
    // holds the lock until the parent signals back.
    testsupport::ChildProcess holder([](testsupport::ChildProcess& self) {
        platform::File file;
        if (file.Open("a.dat", platform::Access::ReadWrite, platform::ShareMode::None()) !=
                platform::FileStatus::Ok ||
            file.LockRange(100, 20) != platform::FileStatus::Ok) {
            return 1;
        }
        self.TellParent();
        self.HearParent();
        return 0;
    });
    // The parent waits for the child's 'x' so the range is surely locked before the locked
    // transfers are tried.
    ASSERT_EQ(holder.Hear(), 'x');
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeShared), 0);
    char buffer[20] = {};
    // While the range is held elsewhere, both locked transfers give up with short-transfer codes
    // rather than going ahead without the lock.
    EXPECT_EQ(ReadAtPositionLocked(*Instance(), *Slot(0), 100, buffer, 20), kShortRead);
    EXPECT_EQ(WriteAtPositionLocked(*Instance(), *Slot(0), 100, buffer, 20), kShortWrite);
    // The buffer is all zeros, so if the write had gone through, the range would now read as
    // zeros.
    EXPECT_NE(Bytes("a.dat").substr(100, 20), std::string(20, '\0'));  // untouched
    holder.Tell();
    ASSERT_EQ(holder.Wait(), 0);
    // Once the child has exited and its lock is gone, the same locked write succeeds.
    EXPECT_EQ(WriteAtPositionLocked(*Instance(), *Slot(0), 100, buffer, 20), 0);
}

TEST_F(EngineTest, LockedFilesAreNotClosedForTheHandleLimit) {
    // With a limit of one handle, opening a second file would normally close an idle one to stay
    // within the limit.
    Settings().handleLimit = 1;
    Start();
    ASSERT_EQ(MakeDataFile(0, "a.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    ASSERT_EQ(OpenFileNumber(0, "a.dat", kModeShared), 0);
    // Slot 0 holds its header lock when b.dat is made. Closing its handle would drop the lock, so
    // the engine keeps it open and lets openHandles go over the limit.
    ASSERT_EQ(LockHeader(*Instance(), *Slot(0)), 0);
    ASSERT_EQ(MakeDataFile(1, "b.dat", 20, 0, kModeExclusive), 0);
    EXPECT_EQ(Slot(0)->state, kSlotOpen);
    EXPECT_EQ(Instance()->openHandles, 2);  // over the limit rather than dropping a lock
    // The header lock is released before TearDown stops the engine.
    ASSERT_EQ(UnlockHeader(*Instance(), *Slot(0)), 0);
}

TEST_F(EngineTest, DamagedNodesGiveErrorCodesAndStatusLines) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    const std::uint8_t key[4] = {0, 0, 0, 1};
    ASSERT_EQ(InsertIndexKey(1, key, 10, kAddMiddleSplit), 0);
    // A KeyIndex built directly on the instance and slot, so that Load can be called below the
    // public key calls.
    KeyIndex index(*Instance(), *Slot(1));
    Node node;
    // Position 0 holds the file header and is never a node. Asking to load it gives kNoLeafNode
    // and a "Zero node request" line.
    EXPECT_EQ(index.Load(0, &node), kNoLeafNode);
    EXPECT_NE(Bytes(kStatusLogName).find("\tZero node request (getnode)...\n"), std::string::npos);
    ASSERT_EQ(CloseFileNumber(1), 0);
    std::string bytes = Bytes("k.idx");
    // The byte at offset 16 of the node at 1024 is changed so the node claims member 5 rather than
    // member 0.
    bytes[1024 + 16] = 5;  // the node claims member 5
    testsupport::WriteFileBytes(PathOf("k.idx"), bytes);
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), 0);
    std::uint8_t out[4];
    EXPECT_EQ(FindFirstKey(1, out), 0u);
    EXPECT_EQ(EngineErrorCode(), kBadNodeMember);
    // The E69 line reports file 1, expected member 0 and found member 5. The node offset is
    // printed in hex, so 1024 appears as 400x.
    EXPECT_NE(Bytes(kStatusLogName)
                  .find("\tE69: f#=1 km=0 bm=5 node=400x predsr=0x sucesr=0x numrec=600x\n"),
              std::string::npos)
        << Bytes(kStatusLogName);
    ASSERT_EQ(CloseFileNumber(1), 0);
    bytes[1024 + 16] = 0;
    // The member byte is restored first, so only the entry count at offset 8 of the node is wrong
    // in this second damage.
    bytes[1024 + 8] = 99;  // more entries than the node can hold
    testsupport::WriteFileBytes(PathOf("k.idx"), bytes);
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), 0);
    EXPECT_EQ(FindEqualKey(1, key), 0u);
    EXPECT_EQ(EngineErrorCode(), kBadNodeMember);
}

TEST_F(EngineTest, ChildPointerZeroGives527WithItsLine) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    // Seventy 4-byte keys in 512-byte nodes are enough to split the root. rootNode is then a
    // branch whose first child pointer sits 18 bytes into the node.
    for (std::uint32_t n = 1; n <= 70; ++n) {
        const std::uint8_t key[4] = {0, 0, 0, static_cast<std::uint8_t>(n)};
        ASSERT_EQ(InsertIndexKey(1, key, n, kAddMiddleSplit), 0);
    }
    // The root position is read from the open slot's header before the file is closed and patched
    // on disk.
    const std::uint32_t root = Slot(1)->header.rootNode;
    ASSERT_EQ(CloseFileNumber(1), 0);
    std::string bytes = Bytes("k.idx");
    PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + root + 18, 0);  // first child
    testsupport::WriteFileBytes(PathOf("k.idx"), bytes);
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), 0);
    const std::uint8_t key[4] = {0, 0, 0, 1};
    // The search follows the zeroed child pointer. It answers 0 with kNoLeafNode and logs the
    // findkey line.
    EXPECT_EQ(FindEqualKey(1, key), 0u);
    EXPECT_EQ(EngineErrorCode(), kNoLeafNode);
    EXPECT_NE(Bytes(kStatusLogName).find("\tNo leaf node found during findkey...\n"),
              std::string::npos);
    // An insert walks the same path and fails the same way, but its log line names addkey.
    EXPECT_EQ(InsertIndexKey(1, key, 5, kAddReplacePosition), kNoLeafNode);
    EXPECT_NE(Bytes(kStatusLogName).find("during addkey..."), std::string::npos);
}

// A parent whose entry does not point to the split node (here a damaged one)
// still takes the separator beside the entry found: every key stays reachable.
TEST_F(EngineTest, ParentChildMismatchKeepsEveryKeyReachable) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    // Keys store n as a big-endian number in the last two bytes, so keys 1..100 sort in numeric
    // order.
    auto key = [](std::uint32_t n) {
        return std::array<std::uint8_t, 4>{0, 0, static_cast<std::uint8_t>(n >> 8),
                                           static_cast<std::uint8_t>(n)};
    };
    for (std::uint32_t n = 1; n <= 61; ++n)
        ASSERT_EQ(InsertIndexKey(1, key(n).data(), n, kAddMiddleSplit), 0);
    const std::uint32_t root = Slot(1)->header.rootNode;
    const std::uint32_t first = Slot(1)->header.firstLeaf;
    ASSERT_EQ(CloseFileNumber(1), 0);
    std::string bytes = Bytes("k.idx");
    // The root's second entry (all 0xFF) now points to the first leaf.
    PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + root + 18 + 8, first);
    testsupport::WriteFileBytes(PathOf("k.idx"), bytes);
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), 0);
    // These inserts split the first leaf. Its parent entry is then looked up and does not match,
    // which leads to the "Parent-Child branch error" line.
    for (std::uint32_t n = 62; n <= 100; ++n)
        ASSERT_EQ(InsertIndexKey(1, key(n).data(), n, kAddMiddleSplit), 0);
    const std::string log = Bytes(kStatusLogName);
    EXPECT_NE(log.find("\tParent-Child branch error\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tU"), std::string::npos);
    // Each key was inserted with its own number as the position, so every lookup must return n
    // exactly.
    for (std::uint32_t n = 1; n <= 100; ++n) EXPECT_EQ(FindEqualKey(1, key(n).data()), n) << n;
    // A count of exactly 100 shows the split neither lost nor duplicated any key.
    EXPECT_EQ(CountIndexEntries(1), 100u);
}

// The index is made with 4 × 128 = 512-byte nodes and is then used by an engine started with 16
// sectors.
TEST_F(EngineTest, IndexWithSmallerNodesWorksInALargerEngine) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    ASSERT_EQ(StopEngine(), 0);
    Start(16, 16);  // 2048-byte buffers, 512-byte nodes in the file
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), 0);
    // With 200 keys, each a single low byte of 1..200, the small nodes must split many times
    // inside the larger engine buffers.
    for (std::uint32_t n = 1; n <= 200; ++n) {
        const std::uint8_t key[4] = {0, 0, 0, static_cast<std::uint8_t>(n)};
        ASSERT_EQ(InsertIndexKey(1, key, n, kAddMiddleSplit), 0);
    }
    for (std::uint32_t n = 1; n <= 200; ++n) {
        const std::uint8_t key[4] = {0, 0, 0, static_cast<std::uint8_t>(n)};
        ASSERT_EQ(FindEqualKey(1, key), n);
    }
    // New nodes keep the file's 512-byte size, so the logical end stays a multiple of 512.
    EXPECT_EQ(QueryFileInfo(1, kInfoLogicalEnd) % 512, 0);
}

TEST_F(EngineTest, DamagedSizesInAHeaderGive13) {
    Start(16, 4);
    ASSERT_EQ(MakeDataFile(0, "d.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    std::string data = Bytes("d.dat");
    data[44] = 0;  // record length 0
    testsupport::WriteFileBytes(PathOf("d.dat"), data);
    // The open rejects a header with a zero record length with kBadHeader.
    EXPECT_EQ(OpenFileNumber(0, "d.dat", kModeExclusive), kBadHeader);
    std::string index = Bytes("k.idx");
    index[53] = 0x7F;  // a leaf area beyond the node
    testsupport::WriteFileBytes(PathOf("k.idx"), index);
    EXPECT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), kBadHeader);
}

// A damaged logical end: stored as 0xFFFFFFFF (less one) it is a wrapped end
// (39), rather than a node written over the header at position 0; beyond the
// physical end it is a bad header (13), rather than the gap filled. Either
// way a new record or node is refused and both files stay as they were.
struct LogicalEndCase {
    // The value written at offset 8 of both headers, the logical end.
    std::uint32_t storedEnd;
    // The mode used to reopen the data file. The index is always reopened exclusive.
    int dataOpenMode;
    // The code expected from both the allocation and the insert.
    int expected;
};

void PrintTo(const LogicalEndCase& c, std::ostream* os) {
    *os << "end " << std::hex << c.storedEnd << std::dec << " gives " << c.expected;
}

class DamagedLogicalEndTest : public EngineTest,
                              public ::testing::WithParamInterface<LogicalEndCase> {};

// Both files are made, closed, given the damaged end and reopened. Every new record or node must
// then be refused while both files stay byte for byte as they were.
TEST_P(DamagedLogicalEndTest, NewRecordsAndNodesAreRefusedAndTheFilesKept) {
    const LogicalEndCase& c = GetParam();
    Start(16, 4);
    ASSERT_EQ(MakeDataFile(0, "d.dat", 20, 0, kModeExclusive), 0);
    ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    for (const char* name : {"d.dat", "k.idx"}) {
        // The slot is chosen by the first letter of the name: d.dat was made at 0 and k.idx at 1.
        ASSERT_EQ(CloseFileNumber(name[0] == 'd' ? 0 : 1), 0);
        std::string bytes = Bytes(name);
        PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 8, c.storedEnd);
        testsupport::WriteFileBytes(PathOf(name), bytes);
    }
    ASSERT_EQ(OpenFileNumber(0, "d.dat", c.dataOpenMode), 0);
    ASSERT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), 0);
    // The snapshot is taken after the reopen, so only writes made by the refused calls would show
    // up as differences.
    const std::string data = Bytes("d.dat");
    const std::string index = Bytes("k.idx");
    EXPECT_EQ(AllocateRecord(0), 0u);
    EXPECT_EQ(EngineErrorCode(), c.expected);
    const std::uint8_t key[4] = {0, 0, 0, 1};
    EXPECT_EQ(InsertIndexKey(1, key, 140, kAddMiddleSplit), c.expected);
    EXPECT_EQ(Bytes("d.dat"), data);
    EXPECT_EQ(Bytes("k.idx"), index);
}

// 0xFFFFFFFF with mode 0 gives kEndWraps. 0x7FFFFFFF, beyond the physical end, with mode 0x01
// gives kBadHeader.
INSTANTIATE_TEST_SUITE_P(Ends, DamagedLogicalEndTest,
                         ::testing::Values(LogicalEndCase{0xFFFFFFFF, 0, kEndWraps},
                                           LogicalEndCase{0x7FFFFFFF, 0x01, kBadHeader}));

// Index headers whose key and node sizes no create makes: the open refuses
// them with 13 rather than letting a key transfer run outside its buffer.
struct GeometryCase {
    const char* name;
    // These values are written into the header as 16-bit fields: node size at 42, leaf area at 52
    // and key length at 66.
    std::uint16_t nodeSize, leafArea, keyLength;
    // The duplicates flag, written as the single byte at offset 58.
    std::uint8_t duplicates;
};

void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

// Each row breaks exactly one rule on key and node sizes that the open checks. The rows' names
// state which rule.
const GeometryCase kGeometryCases[] = {
    {"DuplicatesKeyShorterThanItsPosition", 512, 484, 2, 1},
    {"DuplicatesKeyNoLongerThanItsPosition", 512, 484, 4, 1},
    {"LeafAreaBelowTwoEntries", 512, 15, 4, 0},
    {"FewerThanThreeBranchEntries", 128, 74, 33, 0},
};

class DamagedGeometryTest : public EngineTest,
                            public ::testing::WithParamInterface<GeometryCase> {};

// A valid index is made, its geometry fields are overwritten on disk, and the reopen must refuse
// it with kBadHeader.
TEST_P(DamagedGeometryTest, OpenGives13) {
    Start(16, 4);
    ASSERT_EQ(MakeIndexFile(1, "k.idx", 4, 0, 0, 0, 0, kModeExclusive), 0);
    ASSERT_EQ(CloseFileNumber(1), 0);
    std::string bytes = Bytes("k.idx");
    auto* header = reinterpret_cast<std::uint8_t*>(bytes.data());
    PutU16(header + 42, GetParam().nodeSize);
    PutU16(header + 52, GetParam().leafArea);
    PutU16(header + 66, GetParam().keyLength);
    header[58] = GetParam().duplicates;
    testsupport::WriteFileBytes(PathOf("k.idx"), bytes);
    EXPECT_EQ(OpenFileNumber(1, "k.idx", kModeExclusive), kBadHeader);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DamagedGeometryTest, ::testing::ValuesIn(kGeometryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Callers hand these blocks to CallEngine as raw bytes, so the offsets and sizes are pinned. For
// example, the data create's name field runs from 52 to 308, which makes it 256 bytes.
TEST(ParameterBlocks, FieldsLieInOrderAndWidth) {
    EXPECT_EQ(offsetof(CreateDataBlock, fileMode), 4u);
    EXPECT_EQ(offsetof(CreateDataBlock, extendedMode), 6u);
    EXPECT_EQ(offsetof(CreateDataBlock, owner), 10u);
    EXPECT_EQ(offsetof(CreateDataBlock, password), 42u);
    EXPECT_EQ(offsetof(CreateDataBlock, fileName), 52u);
    EXPECT_EQ(sizeof(CreateDataBlock), 308u);
    EXPECT_EQ(offsetof(CreateIndexBlock, members), 10u);
    EXPECT_EQ(offsetof(CreateIndexBlock, extendedMode), 12u);
    EXPECT_EQ(offsetof(CreateIndexBlock, owner), 16u);
    EXPECT_EQ(offsetof(CreateIndexBlock, fileName), 58u);
    EXPECT_EQ(offsetof(DefineMemberBlock, keyType), 6u);
    EXPECT_EQ(offsetof(DefineMemberBlock, member), 10u);
    EXPECT_EQ(offsetof(OpenFileBlock, password), 2u);
    EXPECT_EQ(offsetof(OpenFileBlock, fileName), 12u);
    EXPECT_EQ(offsetof(StartEngineBlock, nodeSectors), 8u);
    EXPECT_EQ(offsetof(StartEngineBlock, userId), 10u);
    EXPECT_EQ(offsetof(StartEngineBlock, serverName), 52u);
}

// A raw create whose name field holds no 0 byte reads no further than the
// field: the 256-character name is too long for the file system.
TEST_F(EngineTest, CreateNamesEndAtTheirField) {
    Start();
    CreateDataBlock data{};
    data.recordLength = 20;
    // The name field is filled to its end with no 0 byte, so the name is read as 256 characters
    // bounded by the field.
    std::memset(data.fileName, 'a', sizeof data.fileName);
    // A 256-character name cannot be created, so each raw create answers its own cannot-create
    // code.
    EXPECT_EQ(CallEngine(kFnMakeDataFile, 0, &data), kCannotCreateData);
    CreateIndexBlock index{};
    index.keyLength = 4;
    std::memset(index.fileName, 'a', sizeof index.fileName);
    EXPECT_EQ(CallEngine(kFnMakeIndexFile, 1, &index), kCannotCreateIndex);
}

// CopyBoundedText copies at most size − 1 characters and ends the copy with a 0. The 13-character
// source therefore becomes the nine characters "012345678".
TEST(ParameterBlocks, TextCopiesAreBounded) {
    char field[10];
    CopyBoundedText(field, sizeof field, "0123456789abc");
    EXPECT_EQ(std::string(field), "012345678");
    // A null source fills all ten bytes with zeros.
    CopyBoundedText(field, sizeof field, nullptr);
    EXPECT_EQ(std::string(field, sizeof field), std::string(10, '\0'));
}

}  // namespace
}  // namespace isam::test
