/*
 * Exercises the engine's ISAM layer on a set made of data file 0 and index files 1 to 3: a unique
 * id index, a unique name index and a group index that allows duplicates. Rec lays out the
 * 100-byte record that AddIsamRecord consumes, the read calls fill and RewriteIsamRecord takes.
 * IdKey and NameKey build the key images that keyed and set reads compare against. SetUp must run
 * IsamInit and fill `def` before MakeSet creates the files and hands `def` to DefineIsamFile, and
 * Reopen and Open move the same file numbers to another open mode. The tests then check engine
 * state directly: the current position in entries[0], the lock table's count, index entry counts,
 * and the ids that Walk meets.
 */
#include "QN_TEKRA/isam/isam_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QN_TEKRA/isam/lock_table.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "tests/isam/engine_fixture.h"
#include "tests/isam/tree_check.h"

namespace isam::test {
namespace {

// Serves as the data file's record length, each Rec buffer's size and the length given to filter
// evaluation. The tests show records added one after another land 100 apart: the first at 200, the
// second at 300, the third at 400.
constexpr int kLength = 100;  // physical order starts at 200

// Record: live byte, id u32 LE @5, name 8 bytes @9, group u16 LE @17,
// serial u32 @20, amount i32 @24.
struct Rec {
    // The buffer starts zeroed, so the live byte, the chain bytes, the pad and the serial stay 0
    // unless the engine or a test writes them. A default Rec is simply a read buffer of the full
    // record length.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kLength, 0);
    Rec() = default;
    // PutU32 stores amount's bits after the cast, so a negative amount keeps its two's-complement
    // pattern.
    Rec(std::uint32_t id, const char* name, std::uint16_t group = 0, std::int32_t amount = 0) {
        PutU32(bytes.data() + 5, id);
        // The name is blanked first, so "ONE" is stored as "ONE" plus five spaces, which NameKey
        // reproduces. An empty name gives eight blanks, the value the null-key index test relies
        // on to get no name key.
        std::memset(bytes.data() + 9, ' ', 8);
        // Only the first 8 characters are copied, so a longer name is cut to fit the 8-byte field.
        std::memcpy(bytes.data() + 9, name, std::min<std::size_t>(std::strlen(name), 8));
        PutU16(bytes.data() + 17, group);
        PutU32(bytes.data() + 24, static_cast<std::uint32_t>(amount));
    }
    // Reads back the id the first index keys on; Walk and the tests identify records by this
    // value.
    std::uint32_t Id() const { return GetU32(bytes.data() + 5); }
    std::uint8_t* data() { return bytes.data(); }
};

// Builds the big-endian image, so byte order matches numeric order: 10 gives 00 00 00 0A, which
// sorts before 20 (00 00 00 14). The id index is built from the little-endian field at offset 5,
// yet these images find its records in id order.
std::vector<std::uint8_t> IdKey(std::uint32_t id) {
    return {static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
            static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

std::vector<std::uint8_t> NameKey(const char* name) {
    // Pads and truncates the same way the Rec constructor does, so NameKey("ONE") equals the name
    // key stored for Rec(…, "ONE").
    std::vector<std::uint8_t> key(8, ' ');
    std::memcpy(key.data(), name, std::min<std::size_t>(std::strlen(name), 8));
    return key;
}

// A data file (0) with three indexes: unique id (1), unique name (2), group
// with duplicates (3).
class IsamTest : public EngineTest {
  protected:
    // The 32 passed here becomes the size of the entries table, which
    // TablesGrowForHigherFileNumbers checks before it grows.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(IsamInit(16, 32, 4), 0);
        schema = std::make_shared<RecordSchema>();
        // The listed sizes, laid end to end, give the offsets in Rec's layout comment: live 0,
        // chain 1, id 5, name 9 (spanning two 4-byte fields), group 17, pad 19, serial 20, amount
        // 24, 28 bytes in all. Conditions and filters such as "group > 5" and "amount > 1" are
        // evaluated against this schema.
        schema->fields = {
            {"live", kFieldUInt8},  {"chain", kFieldUInt32},  {"id", kFieldUInt32},
            {"name1", kFieldInt32}, {"name2", kFieldInt32},   {"group", kFieldUInt16},
            {"pad", kFieldUInt8},   {"serial", kFieldUInt32}, {"amount", kFieldInt32}};
        schema->packing = 1;
        def.dataFile = 0;
        def.recordLength = kLength;
        def.baseName = "set";
        def.schema = schema;
        // The segments give the offset and length in the record first: id is 4 bytes at 5, name 8
        // bytes at 9, group 2 bytes at 17. The group index is 6 bytes long because a duplicates
        // key holds the 2-byte value plus 4 bytes of position, which IndexDefinitionsAreChecked
        // relies on.
        def.indexes = {Index(4, false, {{5, 4, 1}}), Index(8, false, {{9, 8, 0}}),
                       Index(6, true, {{17, 2, 1}})};
    }

    // Fills only key length, duplicates and segments; condition, null flags, member and file name
    // stay at their defaults until a test sets them on `def`.
    static IsamIndexDefinition Index(int keyLength, bool duplicates, std::vector<KeySegment> segs) {
        IsamIndexDefinition d;
        d.keyLength = keyLength;
        d.duplicates = duplicates;
        d.segments = std::move(segs);
        return d;
    }

    // Makes the files of `def` (shared or not) and loads the definition.
    void MakeSet(int mode = 0) {
        ASSERT_EQ(MakeDataFile(0, "set.dat", kLength, 0, 0), 0);
        // Index i of `def` goes to file number i+1, named set<i>.idx, so the id index is file 1 in
        // set0.idx. Its key length and duplicates flag must agree with what DefineIsamFile later
        // receives; IndexDefinitionsAreChecked shows a mismatch refused.
        for (std::size_t i = 0; i < def.indexes.size(); ++i) {
            const auto& d = def.indexes[i];
            const std::string name = "set" + std::to_string(i) + ".idx";
            ASSERT_EQ(MakeIndexFile(static_cast<int>(i) + 1, name.c_str(), d.keyLength, 0,
                                    d.duplicates ? 1 : 0, 0, 0, 0),
                      0);
        }
        // The files are created open, so a nonzero mode closes and reopens them before the
        // definition is loaded.
        if (mode != 0) Reopen(mode);
        ASSERT_EQ(DefineIsamFile(Inst(), def), 0);
    }

    void Reopen(int mode) {
        // Runs to size inclusive, covering the data file 0 and every index file up to 3.
        for (std::size_t i = 0; i <= def.indexes.size(); ++i) {
            ASSERT_EQ(CloseFileNumber(static_cast<int>(i)), 0);
        }
        Open(mode);
    }

    void Open(int mode) {
        ASSERT_EQ(OpenFileNumber(0, "set.dat", mode), 0);
        for (std::size_t i = 0; i < def.indexes.size(); ++i) {
            const std::string name = "set" + std::to_string(i) + ".idx";
            ASSERT_EQ(OpenFileNumber(static_cast<int>(i) + 1, name.c_str(), mode), 0);
        }
    }

    // Dereferences without a check, so it is valid only between IsamInit and StopEngine; after
    // StopEngine the instance is null.
    static EngineInstance& Inst() { return *Instance(); }

    // Works on data file 0. Without kIsamUnlockAfterAdd the added record stays locked, which shows
    // in the lock count of 1 in the duplicate-key test; with the option the count is 0.
    int Add(Rec r, int options = 0) { return AddIsamRecord(Inst(), 0, r.data(), options); }

    // Ids of the records met from First on, in `file`'s order.
    std::vector<std::uint32_t> Walk(int file) {
        std::vector<std::uint32_t> ids;
        Rec r;
        // Stops at the first nonzero return, so any error, not only the end, ends the walk. File 0
        // walks physical order and files 1 to 3 walk key order. The last record found stays
        // current, which OrderedReadsKeepTheCurrentRecordPastTheEnds relies on.
        for (int rc = FirstIsamRecord(Inst(), file, r.data()); rc == 0;
             rc = NextIsamRecord(Inst(), file, r.data())) {
            ids.push_back(r.Id());
        }
        return ids;
    }

    // Shared with def.schema and passed to EvaluateCondition in the filter test.
    std::shared_ptr<RecordSchema> schema;
    // Tests change indexes, conditions and flags here before calling MakeSet, so those changes
    // reach DefineIsamFile.
    IsamFileDefinition def;
};

TEST_F(IsamTest, ADuplicateSecondKeyLeavesNoFirstKeyAndThePositionOnTheChain) {
    MakeSet();
    ASSERT_EQ(Add(Rec(1, "ALPHA")), 0);
    // entries[0] belongs to the data file; its current position is the record just added, which
    // goes at 200.
    const std::uint32_t first = Inst().isam->entries[0].currentPosition;
    EXPECT_EQ(first, 200u);
    // Id 2 is new, but "ALPHA" is already taken in the unique name index, so the add fails there
    // and isamErrorFile names file 2.
    EXPECT_EQ(Add(Rec(2, "ALPHA")), kDuplicateKey);
    EXPECT_EQ(IsamErrorCode(), kDuplicateKey);
    EXPECT_EQ(Inst().isamErrorFile, 2);
    // A result of 0 means the key is absent, so the id key 2 added before the name clash was taken
    // out again.
    EXPECT_EQ(FindEqualKey(1, IdKey(2).data()), 0u);
    EXPECT_EQ(CountIndexEntries(1), 1u);
    EXPECT_EQ(CountIndexEntries(3), 1u);
    EXPECT_EQ(CountActiveRecords(0), 1u);
    // The slot at 300 written for the refused record heads the free chain, and the next add reuses
    // it.
    EXPECT_EQ(Slot(0)->header.chainHead, 300u);
    // The first add ran without the unlock option, so its lock stays; the refused add leaves none.
    EXPECT_EQ(Inst().locks->Count(), 1);  // only the first record's lock
    // The freed position is the next one given.
    ASSERT_EQ(Add(Rec(2, "BETA")), 0);
    EXPECT_EQ(Inst().isam->entries[0].currentPosition, 300u);
    EXPECT_EQ(Walk(1), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(IsamTest, OrderedReadsKeepTheCurrentRecordPastTheEnds) {
    MakeSet();
    // Added as 30, 10, 20, they sit at 200, 300 and 400, all in group 1. Equal group keys order by
    // position, so the group walk gives 30, 10, 20.
    for (std::uint32_t id : {30u, 10u, 20u}) {
        ASSERT_EQ(Add(Rec(id, ("N" + std::to_string(id)).c_str(), 1), kIsamUnlockAfterAdd), 0);
    }
    EXPECT_EQ(Inst().locks->Count(), 0);
    EXPECT_EQ(Walk(1), (std::vector<std::uint32_t>{10, 20, 30}));
    Rec r;
    // The walk ended with 101 at 30; 30 stays current for every index.
    EXPECT_EQ(NextIsamRecord(Inst(), 1, r.data()), kNoSuchRecord);
    std::vector<std::uint8_t> key(4);
    // Copies the id index's key of the current record; after the walk ran off the end, that record
    // is still 30.
    ASSERT_EQ(CurrentKeyOfIndex(Inst(), 1, key.data()), 0);
    EXPECT_EQ(key, IdKey(30));
    ASSERT_EQ(PreviousIsamRecord(Inst(), 1, r.data()), 0);
    EXPECT_EQ(r.Id(), 20u);
    // The current record is shared by the indexes: from 20, the next name after N20 is N30.
    ASSERT_EQ(NextIsamRecord(Inst(), 2, r.data()), 0);  // names: N10 N20 N30
    EXPECT_EQ(r.Id(), 30u);
    ASSERT_EQ(LastIsamRecord(Inst(), 1, r.data()), 0);
    EXPECT_EQ(r.Id(), 30u);
    ASSERT_EQ(FirstIsamRecord(Inst(), 1, r.data()), 0);
    // A step back from the first record fails and leaves 10 current, as the following key check
    // shows.
    EXPECT_EQ(PreviousIsamRecord(Inst(), 1, r.data()), kNoSuchRecord);
    ASSERT_EQ(CurrentKeyOfIndex(Inst(), 1, key.data()), 0);
    EXPECT_EQ(key, IdKey(10));
    // The duplicates index orders equal groups by position.
    EXPECT_EQ(Walk(3), (std::vector<std::uint32_t>{30, 10, 20}));
}

TEST_F(IsamTest, PhysicalOrderStartsAt200AndSkipsDeletedSlots) {
    MakeSet();
    // Ids 1 to 4 go to 200, 300, 400 and 500.
    for (std::uint32_t id = 1; id <= 4; ++id) {
        ASSERT_EQ(Add(Rec(id, ("P" + std::to_string(id)).c_str())), 0);
    }
    Rec r;
    ASSERT_EQ(FirstIsamRecord(Inst(), 0, r.data()), 0);
    EXPECT_EQ(Inst().isam->entries[0].currentPosition, 200u);
    EXPECT_EQ(Walk(0), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(2).data(), kFindEqual, r.data()), 0);
    // Deletes id 2 at 300, made current by the keyed read.
    ASSERT_EQ(DeleteIsamRecord(Inst(), 0), 0);
    // A freed variable slot (0xFE 0xFE) is stepped over by its stored length.
    std::uint8_t mark[6] = {0xFE, 0xFE};
    // The mark overwrites the first 6 bytes of id 3's slot at 400 with a stored length of 200. A
    // forward step from 400 then lands at 600, past the last record at 500, so the walk also
    // misses id 4.
    PutU32(mark + 2, 2 * kLength);
    ASSERT_EQ(WriteAtPosition(Inst(), *Slot(0), 400, mark, sizeof mark), 0);
    EXPECT_EQ(Walk(0), (std::vector<std::uint32_t>{1}));  // 3 is skipped with the slot
    // Read from the end, id 4 at 500 is still found; the step back from there goes over 400 and
    // the deleted 300 to reach 200.
    ASSERT_EQ(LastIsamRecord(Inst(), 0, r.data()), 0);
    EXPECT_EQ(r.Id(), 4u);
    ASSERT_EQ(PreviousIsamRecord(Inst(), 0, r.data()), 0);  // back over 400 and 300
    EXPECT_EQ(r.Id(), 1u);
    EXPECT_EQ(PreviousIsamRecord(Inst(), 0, r.data()), kNoSuchRecord);
    EXPECT_EQ(Inst().isam->entries[0].currentPosition, 200u);
    // A stored length of 0 still moves on.
    PutU32(mark + 2, 0);
    // With a length of 0, the walk still goes from 400 to 500 and finds id 4.
    ASSERT_EQ(WriteAtPosition(Inst(), *Slot(0), 400, mark, sizeof mark), 0);
    EXPECT_EQ(Walk(0), (std::vector<std::uint32_t>{1, 4}));
}

TEST_F(IsamTest, KeyedReadsByMode) {
    MakeSet();
    for (std::uint32_t id : {10u, 20u, 30u}) {
        // Ids 10, 20 and 30 go to 200, 300 and 400, in groups 1, 1 and 2.
        ASSERT_EQ(Add(Rec(id, ("K" + std::to_string(id)).c_str(), id == 30 ? 2 : 1)), 0);
    }
    // Each case gives a target id, a find mode, the expected return and, on success, the id
    // expected.
    const struct {
        std::uint32_t target;
        FindMode mode;
        int rc;
        std::uint32_t id;
    } cases[] = {
        {20, kFindEqual, 0, 20},
        {25, kFindEqual, kNoSuchRecord, 0},
        {20, kFindAtOrAfter, 0, 20},
        {25, kFindAtOrAfter, 0, 30},
        {20, kFindAfter, 0, 30},
        {30, kFindAfter, kNoSuchRecord, 0},
        {25, kFindAtOrBefore, 0, 20},
        {20, kFindBefore, 0, 10},
        {10, kFindBefore, kNoSuchRecord, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        SCOPED_TRACE(static_cast<char>(c.mode));
        Rec r;
        EXPECT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(c.target).data(), c.mode, r.data()), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(r.Id(), c.id);
        }
    }
    // Through the duplicates index the value alone decides.
    std::vector<std::uint8_t> group = {0, 1, 0x12, 0x34, 0x56, 0x78};
    Rec r;
    // The first two bytes of the target hold group value 1, big-endian. Equal gives the first of
    // the group (10), AtOrBefore gives its last (20), and After gives the first past it (30).
    ASSERT_EQ(ReadIsamKeyed(Inst(), 3, group.data(), kFindEqual, r.data()), 0);
    EXPECT_EQ(r.Id(), 10u);
    ASSERT_EQ(ReadIsamKeyed(Inst(), 3, group.data(), kFindAtOrBefore, r.data()), 0);
    EXPECT_EQ(r.Id(), 20u);
    ASSERT_EQ(ReadIsamKeyed(Inst(), 3, group.data(), kFindAfter, r.data()), 0);
    EXPECT_EQ(r.Id(), 30u);
    // Group value 3 is absent, so Equal finds nothing.
    group[1] = 3;
    EXPECT_EQ(ReadIsamKeyed(Inst(), 3, group.data(), kFindEqual, r.data()), kNoSuchRecord);
    // File 0 is the data file, so a keyed read on it is refused as the wrong kind.
    EXPECT_EQ(ReadIsamKeyed(Inst(), 0, group.data(), kFindEqual, r.data()), kWrongFileKind);
}

TEST_F(IsamTest, RewriteMovesChangedKeysAndUndoesAFailedOne) {
    MakeSet();
    // Ids 1 and 2 sit at 200 and 300, both in group 5.
    ASSERT_EQ(Add(Rec(1, "ONE", 5)), 0);
    ASSERT_EQ(Add(Rec(2, "TWO", 5)), 0);
    Rec r;
    // The keyed read makes id 1 current, and the rewrite acts on the current record.
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(1).data(), kFindEqual, r.data()), 0);
    // A new id and group: those keys move, the name key stays.
    Rec changed(7, "ONE", 6);
    ASSERT_EQ(RewriteIsamRecord(Inst(), 0, changed.data()), 0);
    EXPECT_EQ(FindEqualKey(1, IdKey(1).data()), 0u);
    EXPECT_EQ(FindEqualKey(1, IdKey(7).data()), 200u);
    EXPECT_EQ(FindEqualKey(2, NameKey("ONE").data()), 200u);
    EXPECT_EQ(CountIndexEntries(3), 2u);
    // Group 5 (id 2) sorts before group 6 (id 7).
    EXPECT_EQ(Walk(3), (std::vector<std::uint32_t>{2, 7}));
    // A rewrite whose name is taken: the id key added before it is taken back.
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(7).data(), kFindEqual, r.data()), 0);
    Rec clash(8, "TWO", 9);
    // The new id 8 would get its key first, then the name "TWO" clashes. The id key 8 is removed,
    // id 7's key and group 6 remain, and the data at 200 still holds id 7.
    EXPECT_EQ(RewriteIsamRecord(Inst(), 0, clash.data()), kDuplicateKey);
    EXPECT_EQ(Inst().isamErrorFile, 2);
    EXPECT_EQ(FindEqualKey(1, IdKey(8).data()), 0u);
    EXPECT_EQ(FindEqualKey(1, IdKey(7).data()), 200u);
    EXPECT_EQ(Walk(1), (std::vector<std::uint32_t>{2, 7}));
    EXPECT_EQ(Walk(3), (std::vector<std::uint32_t>{2, 7}));
    ASSERT_EQ(ReadRecordAt(0, 200, r.data()), 0);
    EXPECT_EQ(r.Id(), 7u);
    // The unlock option releases the record after the rewrite.
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(7).data(), kFindEqual, r.data()), 0);
    // Rewrites the record unchanged, so only the unlock option is tested.
    ASSERT_EQ(RewriteIsamRecord(Inst(), 0, r.data(), kIsamUnlockAfterRewrite), 0);
    EXPECT_FALSE(Inst().locks->AnyWhere([](const LockEntry& e) { return e.position == 200; }));
}

TEST_F(IsamTest, DeleteNeedsACurrentRecordAndRemovesEveryKey) {
    MakeSet();
    // Nothing has been read or added yet, so there is no current record.
    EXPECT_EQ(DeleteIsamRecord(Inst(), 0), kNoCurrentRecord);
    // File 1 is an index, not the data file, so the delete is refused as the wrong kind.
    EXPECT_EQ(DeleteIsamRecord(Inst(), 1), kWrongFileKind);
    ASSERT_EQ(Add(Rec(1, "ONE", 5)), 0);
    ASSERT_EQ(Add(Rec(2, "TWO", 5)), 0);
    // The add just made leaves id 2 current, so id 2 is deleted, as the name walk showing only id
    // 1 confirms.
    ASSERT_EQ(DeleteIsamRecord(Inst(), 0), 0);
    EXPECT_EQ(CountIndexEntries(1), 1u);
    EXPECT_EQ(CountIndexEntries(2), 1u);
    EXPECT_EQ(CountIndexEntries(3), 1u);
    EXPECT_EQ(CountActiveRecords(0), 1u);
    EXPECT_EQ(Walk(2), (std::vector<std::uint32_t>{1}));
}

TEST_F(IsamTest, TheOtherIndexesKeepTheKeysOfTheRecordAsRead) {
    MakeSet();
    ASSERT_EQ(Add(Rec(1, "ONE", 5)), 0);
    ASSERT_EQ(Add(Rec(2, "TWO", 6)), 0);
    Rec r;
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(1).data(), kFindEqual, r.data()), 0);
    // The caller's buffer changes after the read: the current keys are still
    // those of the record read.
    r = Rec(1, "NEW", 9);
    std::vector<std::uint8_t> key(8);
    ASSERT_EQ(CurrentKeyOfIndex(Inst(), 2, key.data()), 0);
    EXPECT_EQ(key, NameKey("ONE"));
    // Removes the keys of the record as read ("ONE", group 5), not those now in the buffer.
    ASSERT_EQ(DeleteIsamRecord(Inst(), 0), 0);
    EXPECT_EQ(FindEqualKey(2, NameKey("ONE").data()), 0u);
    EXPECT_EQ(Walk(2), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(Walk(3), (std::vector<std::uint32_t>{2}));
    // A walk through one index, then a rewrite moves the other indexes' keys
    // of the record the walk stands on.
    ASSERT_EQ(Add(Rec(3, "THREE", 5)), 0);
    ASSERT_EQ(FirstIsamRecord(Inst(), 1, r.data()), 0);
    ASSERT_EQ(NextIsamRecord(Inst(), 1, r.data()), 0);
    ASSERT_EQ(r.Id(), 3u);
    Rec renamed(3, "ZED", 1);
    // Id 3 moves from group 5 to group 1 and its name from THREE to ZED. The group walk then gives
    // 3 (group 1) before 2 (group 6).
    ASSERT_EQ(RewriteIsamRecord(Inst(), 0, renamed.data()), 0);
    EXPECT_EQ(FindEqualKey(2, NameKey("THREE").data()), 0u);
    EXPECT_EQ(Walk(2), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(Walk(3), (std::vector<std::uint32_t>{3, 2}));
    EXPECT_EQ(CountIndexEntries(3), 2u);
}

TEST_F(IsamTest, ConditionalAndNullKeysAndTheSerialSegment) {
    // Index 2 of def is the group index, file 3, keyed only when the condition holds.
    def.indexes[2].condition = "group > 5";
    // Index 1 of def is the name index, file 2; with a blank as the null byte, a name of all
    // blanks gets no key.
    def.indexes[1].nullFlags = kIsamNullKeyTest;
    def.indexes[1].nullByte = ' ';
    // Adds a fourth index, file 4, on the 4 bytes at offset 20, where the serial sits.
    def.indexes.push_back(Index(4, false, {{20, 4, 3}}));  // serial number
    MakeSet();
    EXPECT_EQ(Inst().isam->entries[3].flags & kIsamConditional, kIsamConditional);
    // Group 3 fails "group > 5" and the name is eight blanks, so only the id and serial keys are
    // made.
    ASSERT_EQ(Add(Rec(1, "", 3)), 0);     // blank name, group 3: only id and serial keys
    ASSERT_EQ(Add(Rec(2, "TWO", 9)), 0);  // every key
    EXPECT_EQ(CountIndexEntries(1), 2u);
    EXPECT_EQ(CountIndexEntries(2), 1u);
    EXPECT_EQ(CountIndexEntries(3), 1u);
    EXPECT_EQ(Walk(3), (std::vector<std::uint32_t>{2}));
    Rec r;
    // Id 2 is at 300; the engine has written 2 into its serial field.
    ASSERT_EQ(ReadRecordAt(0, 300, r.data()), 0);
    EXPECT_EQ(GetU32(r.data() + 20), 2u);  // the second serial number
    EXPECT_EQ(Walk(4), (std::vector<std::uint32_t>{1, 2}));
    // A record that leaves the condition loses its key there; deleting the
    // first (which never had a group key) leaves that index alone.
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(2).data(), kFindEqual, r.data()), 0);
    // Sets group 1 in the record just read, so the rewrite drops its group key.
    PutU16(r.data() + 17, 1);
    ASSERT_EQ(RewriteIsamRecord(Inst(), 0, r.data()), 0);
    EXPECT_EQ(CountIndexEntries(3), 0u);
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(1).data(), kFindEqual, r.data()), 0);
    // Id 1 never had a name or group key, so its delete leaves those indexes' single entries
    // alone.
    ASSERT_EQ(DeleteIsamRecord(Inst(), 0), 0);
    EXPECT_EQ(CountIndexEntries(1), 1u);
    EXPECT_EQ(CountIndexEntries(2), 1u);
    // A condition that does not compile, or no schema to compile it against.
    def.indexes[2].condition = "group >";
    // The third argument is the position in def.indexes, here the group index.
    EXPECT_EQ(DefineIsamIndex(Inst(), def, 2, 0), kBadCondition);
    def.schema = nullptr;
    def.indexes[2].condition = "group > 5";
    EXPECT_EQ(DefineIsamIndex(Inst(), def, 2, 0), kBadCondition);
}

TEST_F(IsamTest, IndexDefinitionsAreChecked) {
    MakeSet();
    IsamFileDefinition bad = def;
    // Thirteen segments sum to a length of 4, which matches the key, yet they are refused for
    // their number; twelve are accepted.
    bad.indexes[0].segments.assign(13, KeySegment{5, 0, 0});
    bad.indexes[0].segments[0].length = 4;
    EXPECT_EQ(DefineIsamIndex(Inst(), bad, 0, 0), kTooManySegments);
    bad.indexes[0].segments.resize(12);
    EXPECT_EQ(DefineIsamIndex(Inst(), bad, 0, 0), 0);
    // The -1 segment ends the list, so the 4-byte segment after it is not counted; counted, it
    // would make the total 8 against a key of 4.
    bad.indexes[0].segments.push_back(KeySegment{-1, 0, 0});  // ends the list
    bad.indexes[0].segments.push_back(KeySegment{5, 4, 0});
    EXPECT_EQ(DefineIsamIndex(Inst(), bad, 0, 0), 0);
    // Seven bytes against an 8-byte key.
    bad.indexes[1].segments = {{9, 7, 0}};
    EXPECT_EQ(DefineIsamIndex(Inst(), bad, 1, 0), kSegmentLengths);
    // Six segment bytes against the 2 left for the value.
    bad.indexes[2].segments = {{17, 6, 1}};  // duplicates: key length less 4
    EXPECT_EQ(DefineIsamIndex(Inst(), bad, 2, 0), kSegmentLengths);
    bad.indexes[1].segments = {{9, 8, 12}};
    bad.indexes[1].segments[0].field = 20;
    bad.checkSchemaModes = true;
    // Field 20 lies beyond the schema's nine fields, which is checked only when checkSchemaModes
    // is set.
    EXPECT_EQ(DefineIsamIndex(Inst(), bad, 1, 0), kFieldBeyondSchema);
    bad.indexes[1].keyLength = 6;
    bad.indexes[1].segments = {{9, 6, 0}};
    // The definition is consistent in itself, but index file 2 was made with 8-byte keys.
    EXPECT_EQ(DefineIsamIndex(Inst(), bad, 1, 0), kSetKeyDiffers);  // the file's keys are 8
}

TEST_F(IsamTest, LockModesFollowTheirTransitions) {
    MakeSet(0x01);
    IsamState& s = *Inst().isam;
    // Each case gives the starting mode, the requested mode, whether a lock is held, the expected
    // return and the resulting mode. The table shows 5 from 0 leaving 0, 6, 7, 8 and 14 after 5
    // giving 2, 4, 3 and 11, and 99 leaving the mode as it was.
    const struct {
        int from;
        int mode;
        bool held;
        int rc;
        int to;
    } cases[] = {
        {0, 2, false, 0, 2}, {2, 4, true, 0, 4},           {3, 11, true, 0, 11},
        {12, 3, true, 0, 3}, {0, 2, true, kLocksHeld, 0},  {2, 2, true, kLocksHeld, 2},
        {2, 2, false, 0, 2}, {2, 12, true, kLocksHeld, 2}, {4, 13, false, 0, 13},
        {4, 5, false, 0, 5}, {0, 5, false, 0, 0},          {5, 6, false, 0, 2},
        {5, 7, false, 0, 4}, {5, 8, false, 0, 3},          {5, 14, false, 0, 11},
        {3, 7, false, 0, 3}, {3, 1, true, 0, 3},           {0, 1, true, 0, 2},
        {4, 0, true, 0, 0},  {2, 99, false, 0, 2},
    };
    Rec r(1, "ONE");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.mode));
        // Setting mode 0 first clears every lock, so held reflects only this case.
        ASSERT_EQ(SetIsamLockMode(Inst(), 0), 0);
        // Forces the starting mode directly instead of going through a transition.
        s.lockMode = c.from;
        if (c.held) {
            ASSERT_EQ(Inst().locks->LockRecord(Inst(), *Slot(0), 200, 4, kLockForIsam), 0);
        }
        EXPECT_EQ(SetIsamLockMode(Inst(), c.mode), c.rc);
        EXPECT_EQ(s.lockMode, c.to);
        // Modes 0 and 1 leave no lock in the table, whether or not one was held.
        if (c.mode == 0 || c.mode == 1) {
            EXPECT_EQ(Inst().locks->Count(), 0);
        }
    }
    ASSERT_EQ(SetIsamLockMode(Inst(), 0), 0);
    // With a lock mode, reads lock what they find (flag 0x01).
    ASSERT_EQ(Add(Rec(1, "ONE"), kIsamUnlockAfterAdd), 0);
    ASSERT_EQ(SetIsamLockMode(Inst(), 2), 0);
    // Under mode 2 the record found is locked with the kLockForIsam flag.
    ASSERT_EQ(FirstIsamRecord(Inst(), 1, r.data()), 0);
    EXPECT_TRUE(Inst().locks->AnyWhere(
        [](const LockEntry& e) { return e.position == 200 && (e.flags & kLockForIsam); }));
    EXPECT_EQ(SetIsamLockMode(Inst(), 12), kLocksHeld);
    ASSERT_EQ(SetIsamLockMode(Inst(), 0), 0);
    EXPECT_EQ(Inst().locks->Count(), 0);
    // With the ISAM state gone, setting a mode reports it uninitialised.
    Inst().isam.reset();
    EXPECT_EQ(SetIsamLockMode(Inst(), 2), kIsamNotInitialised);
}

TEST_F(IsamTest, LockTransactionsAndSavepoints) {
    MakeSet(0x01);
    for (std::uint32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(Add(Rec(id, ("T" + std::to_string(id)).c_str()), kIsamUnlockAfterAdd), 0);
    }
    // Without a transaction, a commit is refused; SetSavepoint returns 0 and leaves the same error
    // code.
    EXPECT_EQ(CommitLockTransaction(Inst(), 0), kNoTransactionMark);
    EXPECT_EQ(SetSavepoint(Inst()), 0);
    EXPECT_EQ(IsamErrorCode(), kNoTransactionMark);
    // A lock taken outside, then two inside.
    ASSERT_EQ(SetRecordLock(0, 2, 200), 0);
    ASSERT_EQ(BeginLockTransaction(Inst(), 5), 0);  // 5 counts as 11
    EXPECT_EQ(Inst().isam->lockMode, kIsamLockReadEntry);
    EXPECT_EQ(BeginLockTransaction(Inst(), 2), kTransactionActive);
    ASSERT_EQ(SetRecordLock(0, 2, 300), 0);
    ASSERT_EQ(SetRecordLock(0, 2, 400), 0);
    // Savepoints are numbered from 1 within the transaction.
    EXPECT_EQ(SetSavepoint(Inst()), 1);
    EXPECT_EQ(SetSavepoint(Inst()), 2);
    EXPECT_EQ(SetSavepoint(Inst()), 3);
    // Four is beyond the three savepoints set.
    EXPECT_EQ(RestoreSavepoint(Inst(), 4), kNoTransactionMark);
    EXPECT_EQ(RestoreSavepoint(Inst(), -1), 0);  // counter + n + 1 = 3
    EXPECT_EQ(Inst().isam->savepoints, 3);
    // 3 + (-3) + 1 gives 1.
    EXPECT_EQ(RestoreSavepoint(Inst(), -3), 0);  // 1
    EXPECT_EQ(Inst().isam->savepoints, 1);
    EXPECT_EQ(RestoreSavepoint(Inst(), -3), kNoTransactionMark);  // would be -1
    // A commit with ')' keeps the lock taken outside and the read-entry mode.
    ASSERT_EQ(CommitLockTransaction(Inst(), ')'), 0);
    EXPECT_EQ(Inst().locks->Count(), 1);  // the lock from outside stays
    EXPECT_EQ(Inst().isam->lockMode, kIsamLockReadEntry);
    // '*' releases what was not taken outside; 0 everything and the mode.
    ASSERT_EQ(BeginLockTransaction(Inst(), 2), 0);
    ASSERT_EQ(SetRecordLock(0, 2, 300), 0);
    ASSERT_EQ(AbortLockTransaction(Inst(), '*'), 0);
    EXPECT_EQ(Inst().locks->Count(), 1);
    ASSERT_EQ(BeginLockTransaction(Inst(), 2), 0);
    ASSERT_EQ(SetRecordLock(0, 2, 300), 0);
    // Abort with 0 drops every lock, the outside one included, and resets the mode to none.
    ASSERT_EQ(AbortLockTransaction(Inst(), 0), 0);
    EXPECT_EQ(Inst().locks->Count(), 0);
    EXPECT_EQ(Inst().isam->lockMode, kIsamLockNone);
    EXPECT_EQ(AbortLockTransaction(Inst(), 0), kNoTransactionMark);
    // 8207 clears a pending mark, 71 without one.
    EXPECT_EQ(CallEngine(kFnClearTransactionMark, 0), kNoTransactionMark);
    ASSERT_EQ(BeginLockTransaction(Inst(), 2), 0);
    EXPECT_EQ(CallEngine(kFnClearTransactionMark, 0), 0);
    EXPECT_FALSE(Inst().isam->transaction);
}

TEST_F(IsamTest, SetsStayInsideTheirPrefix) {
    def.indexes[1] = Index(8, false, {{9, 8, 0}});
    MakeSet();
    std::uint32_t id = 0;
    for (const char* name : {"AB1", "AB2", "AC1", "AA9", "AB3"}) {
        ASSERT_EQ(Add(Rec(++id, name), kIsamUnlockAfterAdd), 0);
    }
    // Returns the first 3 bytes of the name field, enough to tell the test names apart.
    auto names = [](Rec& r) { return std::string(reinterpret_cast<char*>(r.data() + 9), 3); };
    Rec r;
    // With a prefix length of 2, only "AB" counts, so the set holds AB1, AB2 and AB3 and skips AA9
    // and AC1.
    const std::vector<std::uint8_t> target = NameKey("ABZZZ");
    ASSERT_EQ(FirstInSet(Inst(), 2, target.data(), 2, r.data()), 0);
    EXPECT_EQ(names(r), "AB1");
    std::vector<std::string> seen{names(r)};
    int rc;
    while ((rc = NextInSet(Inst(), 2, r.data())) == 0) seen.push_back(names(r));
    EXPECT_EQ(rc, kNoSuchRecord);
    EXPECT_EQ(seen, (std::vector<std::string>{"AB1", "AB2", "AB3"}));
    ASSERT_EQ(LastInSet(Inst(), 2, target.data(), 2, r.data()), 0);
    EXPECT_EQ(names(r), "AB3");
    ASSERT_EQ(PreviousInSet(Inst(), 2, r.data()), 0);
    EXPECT_EQ(names(r), "AB2");
    // The active set is on index 2, so stepping through index 1 is refused.
    EXPECT_EQ(NextInSet(Inst(), 1, r.data()), kSetNotActive);
    // From the caller's record, and from the current key.
    Rec probe(0, "AC");
    // A null target takes the key from the caller's record: "AC" with prefix 2 gives the set
    // holding only AC1.
    ASSERT_EQ(FirstInSet(Inst(), 2, nullptr, 2, probe.data()), 0);
    EXPECT_EQ(names(probe), "AC1");
    EXPECT_EQ(NextInSet(Inst(), 2, probe.data()), kNoSuchRecord);
    ASSERT_EQ(ReadIsamKeyed(Inst(), 2, NameKey("AA9").data(), kFindEqual, r.data()), 0);
    // Builds a set from the current key AA9 with a prefix of 1, so the set is every name starting
    // with "A" and the next after AA9 is AB1.
    ASSERT_EQ(SetFromCurrentKey(Inst(), 2, 1, r.data()), 0);
    EXPECT_EQ(names(r), "AA9");
    ASSERT_EQ(NextInSet(Inst(), 2, r.data()), 0);
    EXPECT_EQ(names(r), "AB1");
    // The dispatcher's set numbers: 336 fills with 0x00, 337 with 0xFF.
    EXPECT_EQ(CallEngine(kFnIsam336, 2, const_cast<std::uint8_t*>(target.data()), nullptr, r.data(),
                         nullptr, 2),
              0);
    EXPECT_EQ(names(r), "AB1");
    EXPECT_EQ(CallEngine(kFnIsam337, 2, const_cast<std::uint8_t*>(target.data()), nullptr, r.data(),
                         nullptr, 2),
              0);
    EXPECT_EQ(names(r), "AB3");
    const std::vector<std::uint8_t> none = NameKey("Q");
    EXPECT_EQ(CallEngine(kFnIsam336, 2, const_cast<std::uint8_t*>(none.data()), nullptr, r.data(),
                         nullptr, 1),
              kNoSuchRecord);
}

TEST_F(IsamTest, ContextsSaveAndRestoreCurrentPositions) {
    MakeSet();
    for (std::uint32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(Add(Rec(id, ("C" + std::to_string(id)).c_str()), kIsamUnlockAfterAdd), 0);
    }
    // A second call finds the table already there.
    EXPECT_EQ(CallEngine(kFnMakeContexts, 0), 0);
    EXPECT_EQ(CallEngine(kFnMakeContexts, 0), kContextExists);
    Rec r;
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(1).data(), kFindEqual, r.data()), 0);
    // Preset to -5, so the check shows SaveIsamContext wrote the new id, 0.
    std::int16_t a = -5;
    ASSERT_EQ(SaveIsamContext(Inst(), 0, -1, &a), 0);
    EXPECT_EQ(a, 0);
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(3).data(), kFindEqual, r.data()), 0);
    std::int16_t b = -5;
    ASSERT_EQ(SaveIsamContext(Inst(), 0, -1, &b), 0);
    EXPECT_EQ(b, 1);
    ASSERT_EQ(PreviousIsamRecord(Inst(), 1, r.data()), 0);  // now at 2, context b active
    // Restoring a saves the active context b first (at 2), then puts 1 back.
    ASSERT_EQ(RestoreIsamContext(Inst(), a), 0);
    ASSERT_EQ(NextIsamRecord(Inst(), 1, r.data()), 0);
    EXPECT_EQ(r.Id(), 2u);
    ASSERT_EQ(CallEngine(kFnSwitchContext, b), 0);
    ASSERT_EQ(NextIsamRecord(Inst(), 2, r.data()), 0);
    EXPECT_EQ(r.Id(), 3u);
    EXPECT_EQ(CallEngine(kFnSwitchContext, 77), kContextNotInUse);
    EXPECT_EQ(FreeIsamContext(Inst(), 77), kContextNotInUse);
    ASSERT_EQ(FreeIsamContext(Inst(), a), 0);
    EXPECT_EQ(RestoreIsamContext(Inst(), a), kContextNotInUse);
    // Ids wrap after -2 to 0, skipping ids in use.
    Inst().isam->contexts->lastId = -3;
    std::int16_t id = 0;
    ASSERT_EQ(SaveIsamContext(Inst(), 0, -1, &id), 0);
    EXPECT_EQ(id, -2);
    ASSERT_EQ(SaveIsamContext(Inst(), 0, -1, &id), 0);
    EXPECT_EQ(id, 0);
    ASSERT_EQ(SaveIsamContext(Inst(), 0, -1, &id), 0);
    EXPECT_EQ(id, 2);  // 1 is in use
    // One index alone; a key length that no longer matches gives 591.
    ASSERT_EQ(SaveIsamContext(Inst(), 2, 40, &id), 0);
    EXPECT_EQ(Inst().isam->contexts->Find(40)->indexes.size(), 1u);
    // Changing the current key length makes the saved context no longer match; it is put back so
    // the tables stay consistent.
    Inst().isam->entries[2].keyLength = 6;
    EXPECT_EQ(RestoreIsamContext(Inst(), 40), kContextMismatch);
    Inst().isam->entries[2].keyLength = 8;
    ASSERT_EQ(FreeIsamContexts(Inst(), 0), 0);
    EXPECT_EQ(Inst().isam->contexts->Count(), 0);
    EXPECT_EQ(CallEngine(kFnFreeContexts, 0), 0);
    EXPECT_EQ(CallEngine(kFnMakeContexts, 0), 0);
}

TEST_F(IsamTest, CurrentRecordKeptAndPutBack) {
    MakeSet();
    for (std::uint32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(Add(Rec(id, ("S" + std::to_string(id)).c_str()), kIsamUnlockAfterAdd), 0);
    }
    Rec r;
    // Id 1 becomes current, and function 273 keeps it; after Last moves to 3, function 274 puts 1
    // back, so Next gives 2.
    ASSERT_EQ(FirstIsamRecord(Inst(), 1, r.data()), 0);
    EXPECT_EQ(CallEngine(kFnFiles273, 1), 0);
    ASSERT_EQ(LastIsamRecord(Inst(), 1, r.data()), 0);
    EXPECT_EQ(CallEngine(kFnFiles274, 0), 0);
    ASSERT_EQ(NextIsamRecord(Inst(), 1, r.data()), 0);
    EXPECT_EQ(r.Id(), 2u);
    // A selector of 2 is refused.
    EXPECT_EQ(SwapCurrentRecord(Inst(), 0, 2), kBadSelector);
}

TEST_F(IsamTest, FileNamesOfASet) {
    IsamFileParameters p;
    FillIsamFileParameters(&p, def, "owner", "pw", nullptr, nullptr);
    std::string ext;
    // With no extensions given, the data file gets ".dat" and the index file ".idx".
    EXPECT_EQ(IsamFileName(p, false, 0, &ext), "set.dat");
    EXPECT_EQ(ext, ".dat");
    EXPECT_EQ(IsamFileName(p, true), "set.idx");
    // An extension of blanks gives the index file no extension at all.
    FillIsamFileParameters(&p, def, nullptr, nullptr, ".D", "   ");
    EXPECT_EQ(IsamFileName(p, false), "set.D");
    EXPECT_EQ(IsamFileName(p, true, 0, &ext), "set");
    EXPECT_EQ(ext, "");
    def.indexes[1].fileName = "own";
    FillIsamFileParameters(&p, def, nullptr, nullptr, nullptr, ".K");
    EXPECT_EQ(IsamFileName(p, true, 1), "own.K");
    // Changed after FillIsamFileParameters, yet it still affects the name, so p reflects def's
    // later changes.
    def.flags = kDefinitionNoExtensions;
    EXPECT_EQ(IsamFileName(p, false), "set");
    def.flags = 0;
    // 250 characters plus ".dat" make 254, 255 with the terminating zero. With 251 the total
    // reaches 256 and the name is refused as empty.
    def.baseName = std::string(250, 'n');
    EXPECT_EQ(IsamFileName(p, false).size(), 254u);  // 255 bytes with the zero
    def.baseName = std::string(251, 'n');
    EXPECT_EQ(IsamFileName(p, false), "");  // 256 bytes with the zero
}

TEST_F(IsamTest, ExtractedKeysAreTheValueThenThePosition) {
    MakeSet();
    // Both records share group 0x0102; id 2 at 200 precedes id 1 at 300 in the duplicates index
    // because equal values order by position.
    ASSERT_EQ(Add(Rec(2, "B", 0x0102)), 0);
    ASSERT_EQ(Add(Rec(1, "A", 0x0102)), 0);
    std::uint32_t written = 0;
    ASSERT_EQ(ExtractIndexKeys(Inst(), 3, 0, PathOf("keys.out"), &written), 0);
    EXPECT_EQ(written, 2u);
    // Group 0x0102 as a reversed u16, then each LE position, in key order.
    EXPECT_EQ(Bytes("keys.out"),
              std::string("\x01\x02\xC8\x00\x00\x00\x01\x02\x2C\x01\x00\x00", 12));
    ASSERT_EQ(ExtractIndexKeys(Inst(), 1, 0, PathOf("ids.out"), &written), 0);
    EXPECT_EQ(Bytes("ids.out"), std::string("\0\0\0\x01\x2C\x01\0\0\0\0\0\x02\xC8\0\0\0", 16));
    // The extract is a new file: one already under the name stays as it is.
    testsupport::WriteFileBytes(PathOf("kept.out"), "mine");
    // The extract must create its file, so an existing one is refused and keeps its content.
    EXPECT_EQ(ExtractIndexKeys(Inst(), 1, 0, PathOf("kept.out"), &written), kCannotOpen);
    EXPECT_EQ(Bytes("kept.out"), "mine");
    // The id index file holds no member 1.
    EXPECT_EQ(ExtractIndexKeys(Inst(), 1, 1, PathOf("x.out"), &written), kBadMember);
    EXPECT_EQ(ExtractIndexKeys(Inst(), 0, 0, PathOf("x.out"), &written), kWrongFileKind);
    // Every failure above leaves the count at 0.
    EXPECT_EQ(written, 0u);
}

TEST_F(IsamTest, FileSetsCloseAndDeleteTogether) {
    MakeSet();
    ASSERT_EQ(CloseIsamFile(Inst(), def), 0);
    // Closing the set takes the index entries off file 1, and the data file is no longer open.
    EXPECT_FALSE(Inst().isam->entries[1].isIndex);
    EXPECT_EQ(CountActiveRecords(0), 0u);
    EXPECT_EQ(EngineErrorCode(), kNoOpenFile);
    Open(0x01);
    // The set is open with mode 0x01, under which deleting is refused and set.dat keeps its
    // content.
    EXPECT_EQ(DeleteIsamFile(Inst(), def), kCannotDeleteInMode);
    EXPECT_NE(Bytes("set.dat"), "");
    Reopen(0);
    ASSERT_EQ(DeleteIsamFile(Inst(), def), 0);
    EXPECT_EQ(Bytes("set.dat"), "");
    EXPECT_EQ(Bytes("set2.idx"), "");
}

TEST_F(IsamTest, FiltersAttachOnlyWhereTheHeaderAllows) {
    MakeSet();
    // Without the extended filter header value, attaching is refused.
    EXPECT_EQ(CallEngine(kFnAttachFilter, 0, const_cast<char*>("amount > 1")), kNotInBuild401);
    ASSERT_EQ(SetHeaderValue(0, kExtendedFilter, 20), 0);
    // A condition that does not compile leaves no filter attached.
    EXPECT_EQ(CallEngine(kFnAttachFilter, 0, const_cast<char*>("amount >")), kBadCondition);
    EXPECT_EQ(FileFilter(Inst(), 0), nullptr);
    EXPECT_EQ(CallEngine(kFnAttachFilter, 0, const_cast<char*>("amount > 1")), 0);
    ASSERT_NE(FileFilter(Inst(), 0), nullptr);
    Rec r(1, "F", 0, 5);
    // The record's amount of 5 satisfies "amount > 1", so the evaluation returns 1.
    EXPECT_EQ(EvaluateCondition(FileFilter(Inst(), 0), r.data(), kLength, schema.get()), 1);
    Reopen(0x01);
    // Once the set is reopened with mode 0x01, attaching a filter is refused.
    EXPECT_EQ(CallEngine(kFnAttachFilter, 0, const_cast<char*>("amount > 1")), kSharedRefused);
}

// Records the filter turns away are not there for any read: ordered walks in
// both directions and physical order pass over them, keyed and set reads go
// on to the next record that passes (or 101), and a record turned away is
// never made current nor left locked.
TEST_F(IsamTest, EveryReadPassesOverTheRecordsTheFilterTurnsAway) {
    MakeSet();
    // Amounts are id times 10, so the filter passes only ids 2 (group 8) and 5 (group 7).
    const std::uint16_t groups[] = {8, 8, 7, 7, 7, 8};  // of ids 1-6
    for (std::uint32_t id = 1; id <= 6; ++id) {
        const std::string name(1, static_cast<char>('A' + id - 1));
        ASSERT_EQ(Add(Rec(id, name.c_str(), groups[id - 1], static_cast<std::int32_t>(id) * 10),
                      kIsamUnlockAfterAdd),
                  0);
    }
    ASSERT_EQ(SetHeaderValue(0, kExtendedFilter, 20), 0);
    ASSERT_EQ(CallEngine(kFnAttachFilter, 0, const_cast<char*>("amount == 20 || amount == 50")), 0);
    const std::vector<std::uint32_t> passing{2, 5};
    EXPECT_EQ(Walk(0), passing);  // physical order
    EXPECT_EQ(Walk(1), passing);
    EXPECT_EQ(Walk(2), passing);
    // Group 7 (id 5) sorts before group 8 (id 2).
    EXPECT_EQ(Walk(3), (std::vector<std::uint32_t>{5, 2}));  // group 7 before group 8
    for (int file : {0, 1}) {
        std::vector<std::uint32_t> back;
        Rec r;
        for (int rc = LastIsamRecord(Inst(), file, r.data()); rc == 0;
             rc = PreviousIsamRecord(Inst(), file, r.data())) {
            back.push_back(r.Id());
        }
        EXPECT_EQ(back, (std::vector<std::uint32_t>{5, 2})) << file;
        EXPECT_EQ(IsamErrorCode(), kNoSuchRecord);
    }
    auto group = [](std::uint16_t g) {
        return std::vector<std::uint8_t>{
            static_cast<std::uint8_t>(g >> 8), static_cast<std::uint8_t>(g), 0, 0, 0, 0};
    };
    struct Keyed {
        int index;
        std::vector<std::uint8_t> target;
        FindMode mode;
        std::uint32_t id;  // 0: 101
    };
    // Examples: id 3 fails the filter, so Equal on it gives 101 while AtOrAfter goes on over 3 and
    // 4 to 5. Group 8 holds ids 1, 2 and 6 in position order; AtOrBefore on it passes over 6 and 1
    // fails, so it gives 2.
    const Keyed reads[] = {
        {1, IdKey(3), kFindEqual, 0},      {1, IdKey(2), kFindEqual, 2},
        {1, IdKey(3), kFindAtOrAfter, 5},  {1, IdKey(2), kFindAfter, 5},
        {1, IdKey(4), kFindAtOrBefore, 2}, {1, IdKey(5), kFindBefore, 2},
        {1, IdKey(2), kFindBefore, 0},     {1, IdKey(5), kFindAfter, 0},
        {2, NameKey("C"), kFindEqual, 0},  {2, NameKey("C"), kFindAtOrAfter, 5},
        {3, group(7), kFindEqual, 5},      {3, group(9), kFindEqual, 0},
        {3, group(8), kFindAtOrBefore, 2},
    };
    for (const Keyed& k : reads) {
        // The current record stays where the last read that found one left it.
        Rec before;
        // Each case starts from id 2, current at 300, so a failed read can be seen to leave that
        // position.
        ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(2).data(), kFindEqual, before.data()), 0);
        Rec r;
        const int rc = ReadIsamKeyed(Inst(), k.index, k.target.data(), k.mode, r.data());
        // The case's position in the table, used to tag failure messages.
        const int at = static_cast<int>(&k - reads);
        if (k.id == 0) {
            EXPECT_EQ(rc, kNoSuchRecord) << at;
            EXPECT_EQ(Inst().isam->entries[0].currentPosition, 300u) << at;
        } else {
            EXPECT_EQ(rc, 0) << at;
            EXPECT_EQ(r.Id(), k.id) << at;
        }
    }
    Rec r;
    // Group 7 holds ids 3, 4 and 5, of which only 5 passes, so the set has no next.
    ASSERT_EQ(FirstInSet(Inst(), 3, group(7).data(), 2, r.data()), 0);
    EXPECT_EQ(r.Id(), 5u);
    EXPECT_EQ(NextInSet(Inst(), 3, r.data()), kNoSuchRecord);
    ASSERT_EQ(LastInSet(Inst(), 3, group(8).data(), 2, r.data()), 0);
    EXPECT_EQ(r.Id(), 2u);
    EXPECT_EQ(PreviousInSet(Inst(), 3, r.data()), kNoSuchRecord);
    // Under a lock mode only the record returned stays locked.
    ASSERT_EQ(SetIsamLockMode(Inst(), kIsamLockWrite), 0);
    // The read passes over ids 3 and 4 to reach 5, and only 5 stays locked.
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(3).data(), kFindAtOrAfter, r.data()), 0);
    EXPECT_EQ(r.Id(), 5u);
    EXPECT_EQ(Inst().locks->Count(), 1);
    ASSERT_EQ(SetIsamLockMode(Inst(), kIsamLockNone), 0);
    EXPECT_EQ(Inst().locks->Count(), 0);
}

// Context ids run out once every one of the 65535 is held: 592, until one
// is freed.
TEST_F(IsamTest, ContextIdsRunOutWith592) {
    MakeSet();
    ASSERT_EQ(Add(Rec(1, "ONE"), kIsamUnlockAfterAdd), 0);
    ASSERT_EQ(MakeContextTable(Inst()), 0);
    std::int16_t id = 0;
    // Three saves take ids 0, 1 and 2.
    for (int n = 0; n < 3; ++n) ASSERT_EQ(SaveIsamContext(Inst(), 0, -1, &id), 0);
    EXPECT_EQ(id, 2);
    // Every other id held (the table filled directly: 65,532 saves take long).
    ContextTable& table = *Inst().isam->contexts;
    // Ids 3 to 65534 are cast to int16, so 65534 becomes -2. With 0 to 2 this holds every id but
    // -1, 65535 in all.
    for (int n = 3; n < 0xFFFF; ++n) table.Add(static_cast<std::int16_t>(n)).dataFile = 0;
    EXPECT_EQ(table.Count(), 0xFFFF);
    id = 99;
    EXPECT_EQ(SaveIsamContext(Inst(), 0, -1, &id), kNoContextFree);
    EXPECT_EQ(IsamErrorCode(), kNoContextFree);
    // A refused save leaves the caller's id untouched.
    EXPECT_EQ(id, 99);
    ASSERT_EQ(FreeIsamContext(Inst(), 1234), 0);
    ASSERT_EQ(SaveIsamContext(Inst(), 0, -1, &id), 0);
    EXPECT_EQ(id, 1234);
    EXPECT_EQ(SaveIsamContext(Inst(), 0, -1, &id), kNoContextFree);
    ASSERT_EQ(FreeIsamContexts(Inst(), 0), 0);
    ASSERT_EQ(SaveIsamContext(Inst(), 0, -1, &id), 0);
    // After every context is freed, the next id is 1235, one past the last given, not 0.
    EXPECT_EQ(id, 1235);
}

TEST_F(IsamTest, InitRegistersAnUnnamedInstanceOnce) {
    EXPECT_EQ(IsamInit(16, 32, 4), kAlreadySetUp);
    // 651 is over the limit, and 650 is accepted after the engine is stopped.
    EXPECT_EQ(IsamInit(16, 651, 4), kIsamTooManyFiles);
    ASSERT_EQ(StopEngine(), 0);
    EXPECT_EQ(Instance(), nullptr);
    ASSERT_EQ(IsamInit(16, 650, 4), 0);  // a fresh instance for this thread
    ASSERT_NE(Instance(), nullptr);
    EXPECT_EQ(Instance()->name[0] != '\0', true);
    EXPECT_EQ(Inst().isam->entries.size(), 650u);
}

// A set whose numbers lie beyond the tables made at start: they grow, and
// the entries already held stay where they are.
TEST_F(IsamTest, TablesGrowForHigherFileNumbers) {
    ASSERT_EQ(Inst().isam->entries.size(), 32u);
    // Data file 30 with indexes 31 to 33 lies beyond the 32 entries, so the table grows to 34,
    // numbers 0 to 33.
    def.dataFile = 30;
    ASSERT_EQ(MakeDataFile(30, "hi.dat", kLength, 0, 0), 0);
    for (int i = 0; i < 3; ++i) {
        const std::string name = "hi" + std::to_string(i) + ".idx";
        const auto& d = def.indexes[static_cast<std::size_t>(i)];
        ASSERT_EQ(
            MakeIndexFile(31 + i, name.c_str(), d.keyLength, 0, d.duplicates ? 1 : 0, 0, 0, 0), 0);
    }
    ASSERT_EQ(DefineIsamFile(Inst(), def), 0);
    EXPECT_EQ(Inst().isam->entries.size(), 34u);
    Rec r(5, "HIGH", 2);
    ASSERT_EQ(AddIsamRecord(Inst(), 30, r.data()), 0);
    // File 33 is the group index of the set.
    ASSERT_EQ(FirstIsamRecord(Inst(), 33, r.data()), 0);
    EXPECT_EQ(r.Id(), 5u);
}

// A record whose key no longer rebuilds to the key that found it, or that is
// marked deleted or freed, is 160 after 10 tries; the lock each try takes by
// the call's lock request bits is given back. A good read keeps its lock.
TEST_F(IsamTest, ChangedRecordsUnderTheKeyAreTriedTenTimes) {
    MakeSet();
    ASSERT_EQ(Add(Rec(1, "ONE"), kIsamUnlockAfterAdd), 0);
    Rec original;
    ASSERT_EQ(ReadRecordAt(0, 200, original.data()), 0);
    const struct {
        const char* what;
        std::vector<std::uint8_t> head;  // bytes written at the record's start
    } cases[] = {
        {"key field changed", {0, 0, 0, 0, 0, 9}},
        {"deleted", {0xFF, 0, 0, 0, 0, 1}},
        {"freed variable space", {0xFE, 0xFE, 0, 0, 0, 1}},
    };
    // Counts the engine's calls of the afterKeyFound hook, one per try.
    int tries = 0;
    Inst().isam->afterKeyFound = [&] { ++tries; };
    Rec r;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WriteAtPosition(Inst(), *Slot(0), 200, c.head.data(), c.head.size()), 0);
        tries = 0;
        EXPECT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(1).data(), kFindEqual, r.data(), kReadLockWait),
                  kRecordChanged);
        EXPECT_EQ(tries, 10);
        EXPECT_EQ(Inst().locks->Count(), 0);
    }
    ASSERT_EQ(WriteRecordAt(0, 200, original.data()), 0);
    tries = 0;
    // With the original restored, one try suffices and the record stays locked.
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(1).data(), kFindEqual, r.data(), kReadLockWait), 0);
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(Inst().locks->Count(), 1);
    Inst().isam->afterKeyFound = nullptr;
}

// The child deletes the record the parent's key found before the parent
// reads it: the read is tried again and finds the next record, or 101.
TEST_F(IsamTest, ARecordDeletedBetweenKeyAndReadIsRetried) {
    MakeSet();
    for (std::uint32_t id : {10u, 20u, 30u}) {
        ASSERT_EQ(Add(Rec(id, ("R" + std::to_string(id)).c_str()), kIsamUnlockAfterAdd), 0);
    }
    Reopen(0x01);
    // The child opens the set shared and, for 20 and then 30, tells the parent it is ready, waits
    // for 'd' and deletes that record.
    testsupport::ChildProcess child([this](testsupport::ChildProcess& self) {
        if (IsamInit(16, 32, 4) != 0) return 1;
        if (OpenFileNumber(0, "set.dat", 0x01) != 0) return 2;
        for (int i = 0; i < 3; ++i) {
            const std::string name = "set" + std::to_string(i) + ".idx";
            if (OpenFileNumber(i + 1, name.c_str(), 0x01) != 0) return 3;
        }
        if (DefineIsamFile(*Instance(), def) != 0) return 4;
        for (std::uint32_t id : {20u, 30u}) {
            self.TellParent();
            if (self.HearParent() != 'd') return 0;
            Rec r;
            if (ReadIsamKeyed(*Instance(), 1, IdKey(id).data(), kFindEqual, r.data()) != 0)
                return 5;
            if (DeleteIsamRecord(*Instance(), 0) != 0) return 6;
        }
        self.TellParent();
        return 0;
    });
    ASSERT_EQ(child.Hear(), 'x');
    int found = 0;
    // On the first key found, the parent has the child delete it and waits until that is done;
    // later tries run undisturbed.
    Inst().isam->afterKeyFound = [&] {
        if (found++ == 0) {
            child.Tell('d');
            EXPECT_EQ(child.Hear(), 'x');
        }
    };
    Rec r;
    // The key 20 is found first, its record is gone by the time of the read, and the retry reaches
    // 30.
    ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(15).data(), kFindAtOrAfter, r.data()), 0);
    EXPECT_EQ(found, 2);  // 20 was deleted under the reader; the retry found 30
    EXPECT_EQ(r.Id(), 30u);
    found = 0;
    // The hook's first call has the child delete 30, so the read gives 101 after one try.
    EXPECT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(30).data(), kFindEqual, r.data()), kNoSuchRecord);
    EXPECT_EQ(found, 1);
    Inst().isam->afterKeyFound = nullptr;
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Walk(1), (std::vector<std::uint32_t>{10}));
}

// With a lock mode, a record another process holds is refused (42) and does
// not become current.
// The three indexes as members of one index file, opened shared.
class MemberIndexTest : public IsamTest {
  protected:
    // All three indexes become members of set0.idx, file 1, with key lengths 4, 8 and 6 matching
    // def. Both files are reopened shared before the definition is loaded.
    void SetUp() override {
        IsamTest::SetUp();
        def.indexes[1].member = 1;
        def.indexes[2].member = 2;
        ASSERT_EQ(MakeDataFile(0, "set.dat", kLength, 0, 0), 0);
        ASSERT_EQ(MakeIndexFile(1, "set0.idx", 4, 0, 0, 2, 0, 0), 0);
        ASSERT_EQ(DefineIndexMember(1, 8, 0, 0, 1), 0);
        ASSERT_EQ(DefineIndexMember(1, 6, 0, 1, 2), 0);
        ASSERT_EQ(CloseFileNumber(0), 0);
        ASSERT_EQ(CloseFileNumber(1), 0);
        ASSERT_EQ(OpenFileNumber(0, "set.dat", kModeShared), 0);
        ASSERT_EQ(OpenFileNumber(1, "set0.idx", kModeShared), 0);
        ASSERT_EQ(DefineIsamFile(Inst(), def), 0);
    }
    // Re-reads the header lead so the root node number is current, then returns the offset of that
    // node's lock byte.
    static std::uint64_t LeafByte(int keyFile) {
        FileControlBlock& fcb = *Slot(keyFile);
        RefreshHeaderLead(fcb);
        return LockByteOffset(NodeLockNumber(fcb, fcb.header.rootNode));
    }
};

// A record's keys go under one taking of the index file's change lock,
// which stands for their members' header locks and their leaves' lock
// bytes: a leaf's byte another open holds (no writer of this engine does in
// a change) holds the add off no more, and the add takes no byte of its own.
TEST_F(MemberIndexTest, KeysInTheirChangeWaitForNoLeafByte) {
    ASSERT_EQ(Add(Rec(1, "ONE", 5), kIsamUnlockAfterAdd), 0);
    // The lock count of the writer's handle before the add, so the end can show nothing was left
    // held.
    const std::size_t writerMark = Slot(1)->handle->LocksHeld();
    platform::File other;
    ASSERT_EQ(other.Open("set0.idx", platform::Access::ReadWrite, platform::ShareMode::None()),
              platform::FileStatus::Ok);
    const std::uint64_t nameLeaf = LeafByte(2);
    // Another open of the index file holds the name leaf's byte for the whole add.
    ASSERT_EQ(other.LockRange(nameLeaf, 1), platform::FileStatus::Ok);

    // The probe counts pauses taken through the clock, so 0 pauses means the add never waited on
    // the byte.
    FirstPauseProbe probe;
    platform::SetClock(&probe);
    const int rc = Add(Rec(2, "TWO", 5), kIsamUnlockAfterAdd);
    platform::SetClock(nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(probe.pauses, 0);
    other.UnlockRange(nameLeaf, 1);
    for (int keyFile = 1; keyFile <= 3; ++keyFile) EXPECT_EQ(CountIndexEntries(keyFile), 2u);
    EXPECT_EQ(Walk(2), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(Walk(3), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(Slot(1)->handle->LocksHeld(), writerMark);
}

// Records added and deleted with their keys batched, through splits of every
// member's leaves: the trees and counts stay whole and no lock stays held.
TEST_F(MemberIndexTest, BatchedKeysSplitAndDeleteAsAlone) {
    constexpr std::uint32_t kRecords = 300;
    const std::size_t writerMark = Slot(1)->handle->LocksHeld();
    for (std::uint32_t id = 1; id <= kRecords; ++id) {
        // 7919 is coprime with 1000, so id*7919 mod 1000 differs for ids 1 to 300 and the unique
        // name index takes every record: id 1 gives N919, id 2 gives N838.
        const std::string name = "N" + std::to_string(id * 7919 % 1000);
        ASSERT_EQ(
            Add(Rec(id, name.c_str(), static_cast<std::uint16_t>(id % 7)), kIsamUnlockAfterAdd), 0);
    }
    // Deletes every even id, leaving 150 keys in each member.
    for (std::uint32_t id = 2; id <= kRecords; id += 2) {
        Rec r;
        ASSERT_EQ(ReadIsamKeyed(Inst(), 1, IdKey(id).data(), kFindEqual, r.data()), 0);
        ASSERT_EQ(DeleteIsamRecord(Inst(), 0), 0);
    }
    for (int keyFile = 1; keyFile <= 3; ++keyFile) {
        SCOPED_TRACE(keyFile);
        EXPECT_EQ(CheckTree(keyFile).size(), kRecords / 2);
        EXPECT_EQ(CountIndexEntries(keyFile), kRecords / 2);
    }
    std::vector<std::uint32_t> odd;
    for (std::uint32_t id = 1; id <= kRecords; id += 2) odd.push_back(id);
    EXPECT_EQ(Walk(1), odd);
    EXPECT_EQ(Slot(1)->handle->LocksHeld(), writerMark);
}

TEST_F(IsamTest, PostReadLocksKeepOtherProcessesOut) {
    MakeSet();
    ASSERT_EQ(Add(Rec(1, "L"), kIsamUnlockAfterAdd), 0);
    ASSERT_EQ(Add(Rec(2, "M"), kIsamUnlockAfterAdd), 0);
    Reopen(0x01);
    // The child opens set.dat shared, locks the 4 bytes at 200 (id 1), and keeps them until the
    // parent tells it to stop.
    testsupport::ChildProcess child([](testsupport::ChildProcess& self) {
        if (StartEngine(16, 16, 4) != 0) return 1;
        if (OpenFileNumber(0, "set.dat", 0x01) != 0 || SetRecordLock(0, 2, 200) != 0) return 2;
        self.TellParent();
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(child.Hear(), 'x');
    ASSERT_EQ(SetIsamLockMode(Inst(), kIsamLockWrite), 0);
    Rec r;
    // The first record by id is 1, held by the child, so the read is refused. The current position
    // stays at 300, the record added last, and no lock is left.
    EXPECT_EQ(FirstIsamRecord(Inst(), 1, r.data()), kLockRefused);
    EXPECT_EQ(Inst().isam->entries[0].currentPosition, 300u);
    EXPECT_EQ(Inst().locks->Count(), 0);
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
    // Once the child exits, its lock is gone, and the read succeeds with one lock held.
    ASSERT_EQ(FirstIsamRecord(Inst(), 1, r.data()), 0);
    EXPECT_EQ(Inst().locks->Count(), 1);
}

}  // namespace
}  // namespace isam::test
