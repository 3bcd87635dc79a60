/*
 * Exercises the record class DBRec through the fixture's TestRec over the data file test.dat and
 * its four indexes: id, name, code and ref. Each test adds records with the fixture's AddRecord,
 * then drives finds, walks, adds, updates and deletes. It checks return values and side effects:
 * key counts per index, record counts, raw file bytes and the message boxes the headless platform
 * collected. Failures are provoked by colliding keys, bad positions, freed records, a read-only
 * file, a pack that refuses its image and injected engine faults, which pins down how each change
 * undoes itself and what it reports. The record's state is read back through its fields,
 * Position(), LastError(), resets and NeedsRebuild().
 */
#include "QN_TEKRA/data/DBRec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QN_TEKRA/data/IndexCalls.h"
#include "QN_TEKRA/data/KeyMAN.h"
#include "QN_TEKRA/data/Resources.h"
#include "tests/data/record_file_fixture.h"

namespace recordtest {
namespace {

TEST_F(RecordFileTest, ConstructionOpensTheFileAndAnUnregisteredFileIsShown) {
    TestRec record(*test->file);
    // The first record built on a closed file opens it and reports that it did, and the
    // descriptor's openFlag follows.
    EXPECT_EQ(record.AutoOpened(), 1);
    EXPECT_EQ(test->descriptor.openFlag, 1);
    EXPECT_EQ(record.RecordLength(), kTestRecordLength);
    EXPECT_EQ(record.DataFileNumber(), Data());
    TestRec second(*test->file);
    EXPECT_EQ(second.AutoOpened(), 0) << "already open";

    // Closed again so the suppressed construction below meets a closed file: under suppression the
    // record neither opens it nor reports an open.
    CloseDBFile(*test->file);
    {
        AutoOpenSuppressed suppressed;
        TestRec quiet(*test->file);
        EXPECT_EQ(quiet.AutoOpened(), 0);
        EXPECT_EQ(test->descriptor.openFlag, 0);
    }

    // A file with data file number 0: instead of opening it, the record shows a box naming the
    // data file.
    FileDescriptor loose;
    loose.dataFileName = "loose.dat";
    IndexDefinition none[1];
    DBFile unregistered(loose, none, nullptr, 0, 1);
    loose.dataFileNumber = 0;  // as if the file table had been full
    // Earlier boxes are cleared so the check below sees only the orphan's message.
    platform::Headless().Clear();
    TestRec orphan(unregistered);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The data file loose.dat is not registered."});
}

TEST_F(RecordFileTest, AddedRecordsAreFoundExactlyByRangeAndInKeyOrder) {
    // Positions come out in add order, 200, 300, 400, whatever the key order, and each add puts
    // one key into each of the four indexes.
    const std::int32_t p1 = AddRecord(30, "carol", 3, 300);
    const std::int32_t p2 = AddRecord(10, "alice", 1, 100);
    const std::int32_t p3 = AddRecord(20, "bob", 2, 200);
    EXPECT_EQ(p1, 200);
    EXPECT_EQ(p2, 300);
    EXPECT_EQ(p3, 400);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(test->KeyCount(i), 3u) << "index " << i;

    TestRec record(*test->file);
    record.id.SetValue(20);
    // An exact find fills every field from the stored image, not just the key field, as name and
    // ref show.
    EXPECT_EQ(record.Find(test->Index(kIdIndex), true, kSearchExact, nullptr, nullptr), p3);
    EXPECT_STREQ(record.name.GetText(), "bob");
    EXPECT_EQ(record.ref.Value(), 200u);

    // Name search is upper-cased: "BOB" finds "bob".
    EXPECT_EQ(record.FindByValues(test->Index(kNameIndex), true, {"BOB"}), p3);
    EXPECT_EQ(record.FindByValues(test->Index(kIdIndex), true, {10}), p2);
    EXPECT_STREQ(record.name.GetText(), "alice");

    // Range mode: the first key at or after, inside low/high.
    KeyBuffer low{};
    KeyBuffer high{};
    // With the other bytes zero, byte 3 of the id key bounds the ids to 15 through 25.
    low[3] = 15;
    high[3] = 25;
    record.Reset();
    record.id.SetValue(15);
    // The range find starts from the record's id: from 15 it lands on id 20, the first key at or
    // after it inside the bounds, while from 26 it lies past the high bound and returns 0.
    EXPECT_EQ(record.Find(test->Index(kIdIndex), true, kSearchInRange, low, high), p3);
    record.id.SetValue(26);
    EXPECT_EQ(record.Find(test->Index(kIdIndex), true, kSearchInRange, low, high), 0);

    const IndexDefinition& ids = test->Index(kIdIndex);
    // Id order is 10 (p2), 20 (p3), 30 (p1); with wrap false a step off either end returns 0, and
    // with wrap true it goes round.
    EXPECT_EQ(record.FindFirst(ids, nullptr, nullptr), p2);
    EXPECT_EQ(record.FindNext(ids, false, nullptr, nullptr), p3);
    EXPECT_EQ(record.FindNext(ids, false, nullptr, nullptr), p1);
    EXPECT_EQ(record.id.Value(), 30u);
    EXPECT_EQ(record.FindNext(ids, true, nullptr, nullptr), p2) << "wraps to the first";
    EXPECT_EQ(record.FindPrev(ids, true, nullptr, nullptr), p1) << "wraps to the last";
    EXPECT_EQ(record.FindPrev(ids, false, nullptr, nullptr), p3);
    EXPECT_EQ(record.FindLast(ids, nullptr, nullptr), p1);
    // With bounds, the first and the last key are both id 20, the only one between 15 and 25.
    EXPECT_EQ(record.FindFirst(ids, low, high), p3);
    EXPECT_EQ(record.FindLast(ids, low, high), p3);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(RecordFileTest, AMissResetsTheRecordAndLeavesNoPosition) {
    AddRecord(10, "alice", 1, 100);
    TestRec record(*test->file);
    const IndexDefinition& ids = test->Index(kIdIndex);
    // FindLast puts the record on the only key, so the next step has nowhere to go.
    ASSERT_GT(record.FindLast(ids, nullptr, nullptr), 0);
    const int resets = record.resets;
    // On a miss the record is reset: the resets counter rises by one, Position() goes to 0 and the
    // fields are cleared, as id 0 shows below.
    EXPECT_EQ(record.FindNext(ids, false, nullptr, nullptr), 0);
    EXPECT_EQ(record.Position(), 0);
    EXPECT_EQ(record.resets, resets + 1);

    record.id.SetValue(99);
    EXPECT_EQ(record.Find(ids, true, kSearchExact, nullptr, nullptr), 0);
    EXPECT_EQ(record.resets, resets + 2);
    EXPECT_EQ(record.id.Value(), 0u);
    // A text that is not a number, given for the id index, also ends as a miss, with a reset and
    // no box.
    EXPECT_EQ(record.FindByValues(ids, true, {"not a number"}), 0);
    EXPECT_EQ(record.resets, resets + 3);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(RecordFileTest, ARuleOneKeyWithAZeroValueStaysOutOfItsIndex) {
    // Code follows the null rule (verdict 0 for code 0 in the key manager test): a zero code adds
    // no key, so only the id index gets one and a search for 0 finds nothing.
    AddRecord(10, "alice", 0, 100);
    EXPECT_EQ(test->KeyCount(kCodeIndex), 0u);
    EXPECT_EQ(test->KeyCount(kIdIndex), 1u);
    TestRec record(*test->file);
    EXPECT_EQ(record.FindByValues(test->Index(kCodeIndex), true, {0}), 0);
}

TEST_F(RecordFileTest, UpdateTouchesOnlyTheIndexesWhoseKeyChangedUnlessForced) {
    AddRecord(10, "alice", 1, 100);
    TestRec record(*test->file);
    ASSERT_GT(record.FindByValues(test->Index(kIdIndex), true, {10}), 0);
    // Take the entries of the code and ref indexes away behind the record's
    // back: an index the update touches gets its entry back.
    KeyBuffer key{};
    // BuildKey returns 1, the verdict that the key belongs in its index; each key is then removed
    // straight from its key file at the record's position.
    ASSERT_EQ(record.BuildKey(test->Index(kCodeIndex), key, true), 1);
    ASSERT_EQ(RemoveKey(test->Index(kCodeIndex).keyFileNumber, key, record.Position()), 0);
    ASSERT_EQ(record.BuildKey(test->Index(kRefIndex), key, true), 1);
    ASSERT_EQ(RemoveKey(test->Index(kRefIndex).keyFileNumber, key, record.Position()), 0);

    // Balance is in no index, ref is, and code is unchanged: only the ref index is touched, so the
    // missing code key stays missing and the ref key comes back under 101.
    record.balance.SetValue(555);
    record.ref.SetValue(101);
    ASSERT_EQ(record.Update(), 1);
    EXPECT_EQ(test->KeyCount(kCodeIndex), 0u) << "unchanged key: not touched";
    EXPECT_EQ(test->KeyCount(kRefIndex), 1u) << "changed key: added";

    // A second record reads the stored image to show that the data write went through.
    TestRec reread(*test->file);
    ASSERT_EQ(reread.ReadAt(record.Position()), 0);
    EXPECT_EQ(reread.balance.Value(), 555);
    EXPECT_EQ(reread.ref.Value(), 101u);

    // Forced, Update rewrites every index's key, which puts the code key back, and each index ends
    // with exactly one entry.
    record.SetForceAllKeys(1);
    ASSERT_EQ(record.Update(), 1);
    EXPECT_EQ(test->KeyCount(kCodeIndex), 1u) << "forced: every key rewritten";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(test->KeyCount(i), 1u) << "index " << i;
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(RecordFileTest, UpdateOffTheRecordGridShows8017AndChangesNothing) {
    const std::int32_t position = AddRecord(10, "alice", 1, 100);
    ASSERT_EQ(position, 200);
    const std::string before = testsupport::ReadFileBytes(PathOf("test.dat"));
    // Zero, a position between records (250), one before the first record (100) and a negative one
    // are all refused: Update returns 0 and shows one box with the no-position text and an empty
    // caption.
    for (std::int32_t bad : {0, 250, 100, -300}) {
        platform::Headless().Clear();
        TestRec record(*test->file);
        record.Set(11, "changed", 2, 101);
        record.SetPosition(bad);
        EXPECT_EQ(record.Update(), 0) << "position " << bad;
        ASSERT_EQ(platform::Headless().Boxes().size(), 1u);
        EXPECT_EQ(platform::Headless().Boxes()[0].text, ResourceText(kMsgNoRecordPosition));
        EXPECT_EQ(platform::Headless().Boxes()[0].caption, "");
    }
    // After all four attempts the file's bytes are unchanged.
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("test.dat")), before);
}

TEST_F(RecordFileTest, AFailedSecondKeyRestoresBothOldKeysAndNamesTheSecondIndex) {
    const std::int32_t a = AddRecord(10, "alice", 5, 100);
    AddRecord(20, "bob", 7, 200);
    TestRec record(*test->file);
    ASSERT_EQ(record.ReadAt(a), 0);
    record.code.SetValue(6);   // first changed index: fine
    record.ref.SetValue(200);  // second: collides with bob
    platform::Headless().Clear();
    // The failed Update returns 0 with the duplicate-key error, and its first box names the
    // colliding index, TEST REF.
    EXPECT_EQ(record.Update(), 0);
    EXPECT_EQ(record.LastError(), isam::kDuplicateKey);
    const auto texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find("TEST REF"), std::string::npos) << texts[0];

    TestRec check(*test->file);
    // Code 5 and ref 100 find alice again and code 6 finds nothing: both changed indexes hold
    // their old keys.
    EXPECT_EQ(check.FindByValues(test->Index(kCodeIndex), true, {5}), a);
    EXPECT_EQ(check.FindByValues(test->Index(kCodeIndex), true, {6}), 0);
    EXPECT_EQ(check.FindByValues(test->Index(kRefIndex), true, {100}), a);
    EXPECT_EQ(check.ref.Value(), 100u) << "old image written back";
    // Two entries each mean that no stray key from the failed change is left.
    EXPECT_EQ(test->KeyCount(kCodeIndex), 2u);
    EXPECT_EQ(test->KeyCount(kRefIndex), 2u);
}

TEST_F(RecordFileTest, ARollbackNeverInsertsAKeyThatTheNullRulesKeepOut) {
    // Alice has no code key, so when the ref collision rolls the change back, her old code 0 is
    // not inserted, and bob's code stays the only entry.
    const std::int32_t a = AddRecord(10, "alice", 0, 100);  // code 0: not in its index
    AddRecord(20, "bob", 7, 200);
    TestRec record(*test->file);
    ASSERT_EQ(record.ReadAt(a), 0);
    record.code.SetValue(6);
    record.ref.SetValue(200);
    EXPECT_EQ(record.Update(), 0);
    EXPECT_EQ(test->KeyCount(kCodeIndex), 1u) << "only bob's code";
    TestRec check(*test->file);
    EXPECT_EQ(check.FindByValues(test->Index(kCodeIndex), true, {0}), 0);
}

TEST_F(RecordFileTest, AddTakesBackItsKeysAndFreesThePositionOnAKeyError) {
    AddRecord(10, "alice", 1, 100);
    platform::Headless().Clear();
    TestRec record(*test->file);
    record.Set(20, "bob", 2, 100);  // ref collides, after three keys were added
    // The failed add returns 0 and leaves Position() at 0; the file still holds only alice, so the
    // keys already added for bob were taken out and his new record was freed.
    EXPECT_EQ(record.Add(), 0);
    EXPECT_EQ(record.Position(), 0);
    EXPECT_EQ(record.LastError(), isam::kDuplicateKey);
    EXPECT_EQ(IsamRecordCount(Data()), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(test->KeyCount(i), 1u) << "index " << i;
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_NE(BoxTexts()[0].find("TEST REF"), std::string::npos);

    // The freed position is handed out again.
    record.ref.SetValue(200);
    // 300 is the next position after alice's 200, so getting it shows the failed add's record was
    // returned to the engine.
    EXPECT_EQ(record.Add(), 1);
    EXPECT_EQ(record.Position(), 300);
}

TEST_F(RecordFileTest, AddWhileARecordIsCurrentIsReportedAndGoesOn) {
    const std::int32_t a = AddRecord(10, "alice", 1, 100);
    TestRec record(*test->file);
    ASSERT_EQ(record.ReadAt(a), 0);
    record.Set(20, "bob", 2, 200);
    platform::Headless().Clear();
    // Add on a record that already sits at a position shows a file-error box but still adds at a
    // new position, leaving two records.
    EXPECT_EQ(record.Add(), 1);
    EXPECT_FALSE(platform::Headless().Boxes().empty()) << "the file-error report";
    EXPECT_NE(record.Position(), a);
    EXPECT_EQ(IsamRecordCount(Data()), 2u);
}

TEST_F(RecordFileTest, DeleteRemovesEveryKeyAndFreesTheRecord) {
    const std::int32_t a = AddRecord(10, "alice", 1, 100);
    AddRecord(20, "bob", 2, 200);
    TestRec record(*test->file);
    ASSERT_EQ(record.ReadAt(a), 0);
    // Delete leaves Position() at the deleted record, and IsFileEmpty returns 0 because bob
    // remains.
    EXPECT_EQ(record.Delete(), 1);
    EXPECT_EQ(record.Position(), a);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(test->KeyCount(i), 1u) << "index " << i;
    EXPECT_EQ(IsamRecordCount(Data()), 1u);
    EXPECT_EQ(record.IsFileEmpty(), 0);
}

TEST_F(RecordFileTest, ReadingADeletedRecordShows8004AndRemovesItsStaleKeys) {
    const std::int32_t a = AddRecord(10, "alice", 1, 100);
    AddRecord(20, "bob", 2, 200);
    // The data record is freed through the engine while its keys stay in every index.
    ASSERT_EQ(FreeRecordAt(Data(), static_cast<std::uint32_t>(a)), 0);  // keys left behind
    ASSERT_EQ(test->KeyCount(kIdIndex), 2u);

    std::int32_t busy = 1;
    TestRec record(*test->file);
    // The busy flag handed to the record is expected to stay 1 through the failed read.
    record.SetBusyFlag(&busy);
    platform::Headless().Clear();
    // Reading the freed record returns kDeletedRecord, resets the position, shows the
    // record-missing text and removes alice's stale key from each index.
    EXPECT_EQ(record.ReadAt(a), kDeletedRecord);
    EXPECT_EQ(record.Position(), 0);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ResourceText(kMsgRecordMissing)});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(test->KeyCount(i), 1u) << "index " << i;
}

TEST_F(RecordFileTest, ReadingBeyondTheEndResetsQuietly) {
    AddRecord(10, "alice", 1, 100);
    TestRec record(*test->file);
    // A position far past the last record reads as beyond the end of the file: a reset with no
    // box, unlike a deleted record.
    EXPECT_EQ(record.ReadAt(200 + 50 * kTestRecordLength), kBeyondEndOfFile);
    EXPECT_EQ(record.Position(), 0);
    EXPECT_EQ(record.resets, 1);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(RecordFileTest, FindNextSkipsDeletedAndMismatchedEntries) {
    const std::int32_t p1 = AddRecord(1, "a", 1, 1);
    const std::int32_t p2 = AddRecord(2, "b", 2, 2);
    const std::int32_t p3 = AddRecord(3, "c", 3, 3);
    const std::int32_t p4 = AddRecord(4, "d", 4, 4);
    // Record 2 is freed with its keys left behind.
    ASSERT_EQ(FreeRecordAt(Data(), static_cast<std::uint32_t>(p2)), 0);
    // Record 3's stored id changes without its key: its entry no longer matches.
    TestRec raw(*test->file);
    ASSERT_EQ(raw.ReadAt(p3), 0);
    raw.id.SetValue(33);
    ASSERT_EQ(raw.WriteData(), 0);

    const IndexDefinition& ids = test->Index(kIdIndex);
    TestRec record(*test->file);
    // From id 1 the next step passes the stale key of record 2 and the key 3 whose record now
    // holds 33, landing on id 4; the step back skips both the same way.
    ASSERT_EQ(record.FindFirst(ids, nullptr, nullptr), p1);
    EXPECT_EQ(record.FindNext(ids, false, nullptr, nullptr), p4);
    EXPECT_EQ(record.FindPrev(ids, false, nullptr, nullptr), p1);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(RecordFileTest, AWrappingWalkOverOnlyStaleEntriesEnds) {
    std::vector<std::int32_t> positions;
    // All three records are freed below, so every id key points at a freed record.
    for (std::uint32_t id = 1; id <= 3; ++id) positions.push_back(AddRecord(id, "x", 0, id));
    for (std::int32_t p : positions)
        ASSERT_EQ(FreeRecordAt(Data(), static_cast<std::uint32_t>(p)), 0);
    const IndexDefinition& ids = test->Index(kIdIndex);
    TestRec record(*test->file);
    // Starting before, inside and after the key range, each wrapping walk in either direction must
    // end with 0 and LastError 0.
    for (std::uint32_t start : {0u, 2u, 9u}) {
        record.id.SetValue(start);
        EXPECT_EQ(record.FindNext(ids, true, nullptr, nullptr), 0) << "from " << start;
        EXPECT_EQ(record.LastError(), 0);
        record.id.SetValue(start);
        EXPECT_EQ(record.FindPrev(ids, true, nullptr, nullptr), 0) << "from " << start;
    }
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(RecordFileTest, ADuplicatesWalkVisitsEqualKeysOnceInPositionOrder) {
    const std::int32_t p1 = AddRecord(1, "same", 1, 1);
    AddRecord(2, "other", 2, 2);
    const std::int32_t p3 = AddRecord(3, "same", 3, 3);
    const std::int32_t p4 = AddRecord(4, "same", 4, 4);
    const IndexDefinition& names = test->Index(kNameIndex);
    TestRec record(*test->file);
    KeyBuffer low{};
    KeyBuffer high{};
    record.name = "same";
    // The name key is the uppercased name followed by the position in its last four bytes; zeroing
    // those in low and filling them with FF in high spans every record named SAME.
    record.BuildKey(names, low, true);
    std::memcpy(high, low, names.keyLength);
    std::memset(low + names.keyLength - 4, 0x00, 4);
    std::memset(high + names.keyLength - 4, 0xFF, 4);

    std::vector<std::int32_t> visited;
    // The walk runs from the first key to 0 inside the bounds: the three equal names come back in
    // position order, and "other" is skipped.
    for (std::int32_t p = record.FindFirst(names, low, high); p != 0;
         p = record.FindNext(names, false, low, high))
        visited.push_back(p);
    EXPECT_EQ(visited, (std::vector<std::int32_t>{p1, p3, p4}));

    // Exact finds on a duplicates index match whatever the position.
    record.name = "SAME";
    EXPECT_EQ(record.Find(names, true, kSearchExact, nullptr, nullptr), p1);
}

TEST_F(RecordFileTest, CountKeysCountsTheWholeIndexWithoutTheMultiOfficeSwitch) {
    AddRecord(1, "a", 1, 1);
    AddRecord(2, "b", 0, 2);
    TestRec record(*test->file);
    // With the multi-office switch off the region arguments narrow nothing: both ids count, while
    // the code index counts only the one non-zero code.
    EXPECT_EQ(record.CountKeys(test->Index(kIdIndex), 0, 0xFFFF), 2u);
    EXPECT_EQ(record.CountKeys(test->Index(kCodeIndex), 0, 0xFFFF), 1u);
}

TEST_F(RecordFileTest, KeysSeekStepAndComeBackIntoTheFields) {
    const std::int32_t p1 = AddRecord(10, "alice", 1, 100);
    const std::int32_t p2 = AddRecord(20, "bob", 2, 200);
    const IndexDefinition& ids = test->Index(kIdIndex);
    TestRec record(*test->file);
    KeyBuffer key{};
    record.id.SetValue(5);
    // SeekKey builds the search key from id 5 into key and returns the position of the first key
    // at or after it; NextKey then steps on from that buffer.
    EXPECT_EQ(record.SeekKey(ids, key, kSearchInRange), p1);
    EXPECT_EQ(record.NextKey(ids, key, false, nullptr, nullptr), p2);
    EXPECT_EQ(record.NextKey(ids, key, false, nullptr, nullptr), 0);
    EXPECT_EQ(record.Position(), 0) << "key steps read no record";

    // SeekKeyByValues searches from the value 15 and lands on id 20; SetFromKey copies the key's
    // field back into the record.
    EXPECT_EQ(record.SeekKeyByValues(ids, key, {15}), p2);
    record.SetFromKey(ids, key, true);
    EXPECT_EQ(record.id.Value(), 20u);

    TestRec other(*test->file);
    other.Set(20, "x", 0, 0);
    record.Set(20, "x", 0, 0);
    // Two records set to the same values have the same image, and after CopyRecord, other matches
    // record.
    EXPECT_EQ(record.SameImage(other), 1);
    other.CopyRecord(record);
    EXPECT_EQ(other.SameImage(record), 1);
    // Field ids map to members: 4 gives ref, and ids without a field give nullptr.
    EXPECT_EQ(record.FieldVarById(4), &record.ref);
    EXPECT_EQ(record.FieldVarById(99), nullptr);
    EXPECT_EQ(record.GetFieldVar(6), nullptr);
}

}  // namespace
}  // namespace recordtest

namespace recordtest {
namespace {

TEST_F(RecordFileTest, TheRecordImageKeepsTheBytesNoFieldCovers) {
    TestRec record(*test->file);
    // The values make each field's bytes recognisable, and the negative code and balance show as
    // two's complement.
    record.Set(0x01020304, "ab", -2, 7);
    record.balance.SetValue(-5);
    // The image starts filled with 0xAA, so the bytes Pack leaves alone stay visible.
    DBRec::Image image(kTestRecordLength, 0xAA);
    record.Pack(image.data());
    // Layout from the checks: id at 5, name from 9 with byte 24 NUL, code as two bytes at 25, ref
    // at 27, balance at 31, and from 53 to the end Pack writes nothing.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(image[i], 0xAA) << "byte " << i << " is the engine's";
    EXPECT_EQ(GetU32(image.data() + 5), 0x01020304u);
    EXPECT_EQ(image[9], 'a');
    EXPECT_EQ(image[24], 0) << "text fields end in NUL";
    EXPECT_EQ(GetU16(image.data() + 25), 0xFFFE);
    EXPECT_EQ(GetU32(image.data() + 27), 7u);
    EXPECT_EQ(GetU32(image.data() + 31), 0xFFFFFFFBu);
    for (int i = 53; i < kTestRecordLength; ++i) EXPECT_EQ(image[i], 0xAA) << "byte " << i;

    TestRec back(*test->file);
    // Unpack reads the same offsets back into the fields.
    back.Unpack(image.data());
    EXPECT_EQ(back.id.Value(), 0x01020304u);
    EXPECT_STREQ(back.name.GetText(), "ab");
    EXPECT_EQ(back.code.Value(), -2);
    EXPECT_EQ(back.balance.Value(), -5);

    // A rewrite packs over the stored image: bytes no field covers survive.
    const std::int32_t position = AddRecord(10, "alice", 1, 100);
    image.assign(kTestRecordLength, 0);
    // Read straight from the engine: the stored record's first byte is 0.
    ASSERT_EQ(ReadRecord(Data(), static_cast<std::uint32_t>(position), image.data(), true), 0);
    EXPECT_EQ(image[0], 0);
    // Byte 60 lies where no field reaches; it is set in the stored record before the update goes
    // through the record.
    image[60] = 0x5A;
    ASSERT_EQ(WriteRecord(Data(), static_cast<std::uint32_t>(position), image.data()), 0);
    ASSERT_EQ(record.ReadAt(position), 0);
    record.balance.SetValue(1);
    ASSERT_EQ(record.Update(), 1);
    // The update packed over the stored image, so byte 60 survives while balance now holds 1.
    ASSERT_EQ(ReadRecord(Data(), static_cast<std::uint32_t>(position), image.data(), true), 0);
    EXPECT_EQ(image[60], 0x5A);
    EXPECT_EQ(GetU32(image.data() + 31), 1u);
}

TEST_F(RecordFileTest, AForcedUpdateThatFailsKeepsEveryUnchangedKey) {
    const std::int32_t a = AddRecord(10, "alice", 5, 100);
    AddRecord(20, "bob", 7, 200);
    TestRec record(*test->file);
    ASSERT_EQ(record.ReadAt(a), 0);
    record.SetForceAllKeys(1);
    record.ref.SetValue(200);  // the last index collides after three rewritten keys
    EXPECT_EQ(record.Update(), 0);
    // Every index still has two entries: the keys the forced update rewrote before the collision
    // were put back.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(test->KeyCount(i), 2u) << "index " << i;
    TestRec check(*test->file);
    EXPECT_EQ(check.FindByValues(test->Index(kIdIndex), true, {10}), a);
    EXPECT_EQ(check.FindByValues(test->Index(kCodeIndex), true, {5}), a);
    EXPECT_EQ(check.FindByValues(test->Index(kNameIndex), true, {"ALICE"}), a);
}

// A record whose pack refuses its image while `refuse` is set.
class RefusingRec : public TestRec {
  public:
    using TestRec::TestRec;
    // Packs as usual, then, while refuse is set, calls RefusePackedImage, so the write that asked
    // for the image fails with kPackRefused.
    void Pack(unsigned char* image) override {
        TestRec::Pack(image);
        if (refuse) RefusePackedImage();
    }
    // Set by the test between calls; each Pack reads it anew.
    bool refuse = false;
};
using RefusingFile = LayoutFile<RefusingRec>;

TEST_F(RecordFileTest, AWriteWhosePackIsRefusedWritesNothingAndFails) {
    // Drops the fixture's file and clears the registry, so RefusingFile can open the same test.dat
    // with RefusingRec as its record.
    test.reset();
    RegisteredFiles().Reset();
    RefusingFile file;
    const IndexDefinition& ids = file.Index(kIdIndex);
    RefusingRec first(*file.file);
    first.Set(10, "alice", 1, 100);
    // Alice is added while packing is allowed, so there is a record to update.
    ASSERT_EQ(first.Add(), 1);
    const std::string before = testsupport::ReadFileBytes(PathOf("test.dat"));

    RefusingRec record(*file.file);
    record.Set(20, "bob", 2, 200);
    record.refuse = true;
    // A refused add returns 0 with kPackRefused and gets no position.
    EXPECT_EQ(record.Add(), 0);
    EXPECT_EQ(record.LastError(), kPackRefused);
    EXPECT_EQ(record.Position(), 0);

    // The record moves to alice's position while refuse is still set, so Update and WriteData fail
    // the same way.
    ASSERT_EQ(record.FindByValues(ids, false, {10}), first.Position());
    record.name = "changed";
    EXPECT_EQ(record.Update(), 0);
    EXPECT_EQ(record.LastError(), kPackRefused);
    EXPECT_EQ(record.WriteData(), kPackRefused);
    // The unchanged bytes, the single record and one key per index show that none of the refused
    // writes touched the file.
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("test.dat")), before);
    EXPECT_EQ(IsamRecordCount(file.descriptor.dataFileNumber), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(file.KeyCount(i), 1u) << "index " << i;

    record.refuse = false;
    EXPECT_EQ(record.Update(), 1) << "the next pack decides anew";
    EXPECT_EQ(record.FindByValues(ids, true, {10}), first.Position());
    EXPECT_STREQ(record.name.GetText(), "changed");
}

TEST_F(RecordFileTest, ChangesRefusedByTheFileAreReportedWithTheirContextAndChangeNothing) {
    const std::int32_t a = AddRecord(10, "alice", 1, 100);
    // The file is reopened with the read-only mode bit, so the engine refuses each change.
    ASSERT_EQ(CloseDBFile(*test->file), 1);
    test->descriptor.fileMode |= isam::kModeReadOnly;
    ASSERT_EQ(OpenDBFile(*test->file), 1);
    struct MessageFile {
        // Writes a message file that maps engine contexts to texts and points the context at it;
        // the destructor clears the path when the test ends.
        explicit MessageFile(const std::string& path) {
            Context().sysErrMessageFilePath = path;
            testsupport::WriteFileBytes(path,
                                        "40130 freeing a deleted record\r\n"
                                        "40140 allocating a new record\r\n"
                                        "40150 writing a record\r\n");
        }
        ~MessageFile() { Context().sysErrMessageFilePath.clear(); }
    } messages(PathOf("TEKRA_syserr.msg"));
    struct Case {
        const char* change;
        int (*run)(TestRec& record, std::int32_t at);
        const char* context;
    };
    // Each case makes one change and names the context text its report must contain.
    const Case cases[] = {
        {"add",
         [](TestRec& record, std::int32_t) {
             record.Set(20, "bob", 2, 200);
             return record.Add();
         },
         "allocating a new record"},
        {"update",
         [](TestRec& record, std::int32_t at) {
             record.ReadAt(at);
             record.Set(11, "alicia", 3, 101);
             return record.Update();
         },
         "writing a record"},
        {"delete",
         [](TestRec& record, std::int32_t at) {
             record.ReadAt(at);
             return record.Delete();
         },
         "freeing a deleted record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        platform::Headless().Clear();
        TestRec record(*test->file);
        // After each refused change the file still has one record, one key per index and alice's
        // stored name.
        EXPECT_EQ(c.run(record, a), 0);
        const std::vector<std::string> texts = BoxTexts();
        ASSERT_FALSE(texts.empty());
        EXPECT_NE(texts[0].find(c.context), std::string::npos) << texts[0];
        EXPECT_EQ(IsamRecordCount(Data()), 1u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(test->KeyCount(i), 1u) << "index " << i;
        TestRec stored(*test->file);
        ASSERT_EQ(stored.ReadAt(a), 0);
        EXPECT_STREQ(stored.name.GetText(), "alice");
    }
}

// Failures of the step that undoes a failed change: the change is reported,
// the failed undo too, and the record says the file needs a rebuild.
class UndoFailureTest : public RecordFileTest {
  protected:
    // Points the context at a message file holding the texts the undo reports quote.
    void SetUp() override {
        RecordFileTest::SetUp();
        Context().sysErrMessageFilePath = PathOf("TEKRA_syserr.msg");
        testsupport::WriteFileBytes(Context().sysErrMessageFilePath,
                                    "40130 freeing a deleted record\r\n"
                                    "40150 writing a record\r\n"
                                    "40160 changing a key\r\n");
    }
    // Faults injected by a test are cleared before the fixture tears down.
    void TearDown() override {
        ClearEngineFaults();
        RecordFileTest::TearDown();
    }
    // True when any shown box contains the text.
    bool Shown(const char* text) {
        for (const std::string& box : BoxTexts())
            if (box.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(UndoFailureTest, UpdateWhoseOldImageCannotBeWrittenBackIsMarkedForRebuild) {
    const std::int32_t a = AddRecord(10, "alice", 5, 100);
    AddRecord(20, "bob", 7, 200);
    TestRec record(*test->file);
    ASSERT_EQ(record.ReadAt(a), 0);
    record.ref.SetValue(200);  // collides with bob
    platform::Headless().Clear();
    // The first WriteRecord call writes the new image; the second, the write-back of the old
    // image, fails as a short write.
    InjectEngineFault(EngineCallFault::WriteRecord, 2, isam::kShortWrite);  // the write-back
    // Update still returns 0 with the duplicate-key error, its cause, marks the record for rebuild
    // and reports both the key change and the failed write.
    EXPECT_EQ(record.Update(), 0);
    EXPECT_EQ(record.LastError(), isam::kDuplicateKey);
    EXPECT_EQ(record.NeedsRebuild(), 1);
    EXPECT_TRUE(Shown("changing a key"));
    EXPECT_TRUE(Shown("writing a record"));
    // What the mark stands for: the new image lies under the old keys.
    TestRec check(*test->file);
    EXPECT_EQ(check.FindByValues(test->Index(kRefIndex), true, {100}), a);
    // The stored ref is 200, while the ref index still finds alice under 100.
    EXPECT_EQ(check.ref.Value(), 200u);
}

TEST_F(UndoFailureTest, UpdateWhoseOldImageIsWrittenBackIsNotMarked) {
    const std::int32_t a = AddRecord(10, "alice", 5, 100);
    AddRecord(20, "bob", 7, 200);
    TestRec record(*test->file);
    ASSERT_EQ(record.ReadAt(a), 0);
    record.ref.SetValue(200);
    // Without a fault the same collision rolls back fully and leaves no mark.
    EXPECT_EQ(record.Update(), 0);
    EXPECT_EQ(record.NeedsRebuild(), 0);
}

TEST_F(UndoFailureTest, AddWhoseNewRecordCannotBeFreedReportsItAndIsMarkedForRebuild) {
    AddRecord(10, "alice", 1, 100);
    TestRec record(*test->file);
    record.Set(20, "bob", 2, 100);  // ref collides
    platform::Headless().Clear();
    // The first FreeRecord call, the one that would give back the new record, fails.
    InjectEngineFault(EngineCallFault::FreeRecord, 1, isam::kShortWrite);
    EXPECT_EQ(record.Add(), 0);
    EXPECT_EQ(record.Position(), 0);
    EXPECT_EQ(record.LastError(), isam::kDuplicateKey);
    EXPECT_EQ(record.NeedsRebuild(), 1);
    EXPECT_TRUE(Shown("freeing a deleted record"));
    // What the mark stands for: a live record that no index finds.
    EXPECT_EQ(IsamRecordCount(Data()), 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(test->KeyCount(i), 1u) << "index " << i;

    TestRec clean(*test->file);
    clean.Set(30, "carol", 3, 300);
    // The mark belongs to each record: a new record that adds cleanly is not marked.
    EXPECT_EQ(clean.Add(), 1);
    EXPECT_EQ(clean.NeedsRebuild(), 0);
}

TEST_F(RecordFileTest, AReadOfAClosedFileIsReportedAndResets) {
    const std::int32_t a = AddRecord(10, "alice", 1, 100);
    TestRec record(*test->file);
    // With the file closed under an existing record, the read fails: it returns nonzero, resets
    // the record and shows one file-error report.
    ASSERT_EQ(CloseDBFile(*test->file), 1);
    platform::Headless().Clear();
    EXPECT_NE(record.ReadAt(a), 0);
    EXPECT_EQ(record.Position(), 0);
    EXPECT_EQ(record.resets, 1);
    EXPECT_FALSE(platform::Headless().Boxes().empty()) << "the file-error report";
}

}  // namespace
}  // namespace recordtest

namespace recordtest {
namespace {

TEST_F(RecordFileTest, CountKeysOfARegionIndexCountsBetweenTheRegionsBoundaryKeys) {
    // Ids laid out as region keys: 100 in the high half, the region below.
    AddRecord((100u << 16) | 1, "a", 1, 1);
    AddRecord((100u << 16) | 2, "b", 2, 2);
    AddRecord(5, "c", 3, 3);
    // The id index switches to region keys after the adds, so every count below sees the same
    // three keys.
    test->indexes[kIdIndex].regionMode = kRegionKeyMode;
    TestRec record(*test->file);
    const IndexDefinition& ids = test->Index(kIdIndex);
    // With the multi-office switch off the region arguments are ignored and all three keys count.
    EXPECT_EQ(record.CountKeys(ids, 1, 1), 3u) << "multi-office switch off";

    // The multi-office switch goes on with group setting 2; now the region arguments narrow the
    // count, while an index without region mode still counts all three.
    MultiOfficeMode() = 1;
    GroupIndexSetting() = 2;
    EXPECT_EQ(record.CountKeys(ids, 1, 1), 1u);
    EXPECT_EQ(record.CountKeys(ids, 0, 0), 2u) << "region 0: every region";
    EXPECT_EQ(record.CountKeys(ids, 0xFFFF, 0xFFFF), 1u) << "the current region";
    EXPECT_EQ(record.CountKeys(test->Index(kRefIndex), 1, 1), 3u) << "no region mode";
}

}  // namespace
}  // namespace recordtest

namespace recordtest {
namespace {

TEST_F(RecordFileTest, TheKeyManagerBuildsOneEntryPerIndexWithItsVerdictUpToItsCapacity) {
    TestRec record(*test->file);
    // Code 0 gives the code index a verdict of 0; the image comes from GetPackedBuffer.
    record.Set(9, "zed", 0, 4);
    const DBRec::Image image = record.GetPackedBuffer();
    KeyMAN keys(test->descriptor, test->indexes);
    // One add entry per index at position 1000, then one remove entry per index: the manager holds
    // eight, so the ninth entry is dropped.
    keys.AddKeyEntriesForAllIndexes(kAddKeyEntry, image.data(), 1000);
    keys.AddKeyEntriesForAllIndexes(kRemoveKeyEntry, image.data(), 1000);
    keys.AddKeyEntry(kAddKeyEntry, image.data(), 1000, test->Index(kIdIndex));  // full: dropped
    ASSERT_EQ(keys.EntryCount(), 8);
    // The entries follow call order, so EntryAt(kNameIndex) is the name's add entry and EntryAt(4)
    // is the first remove entry.
    const KeyEntry& name = keys.EntryAt(kNameIndex);
    EXPECT_EQ(name.kind, kAddKeyEntry);
    EXPECT_EQ(name.index, &test->Index(kNameIndex));
    EXPECT_EQ(name.position, 1000u);
    EXPECT_EQ(name.verdict, 1);
    // The name key is the uppercased name padded with spaces, then 1000 big-endian in bytes 16 to
    // 19 (00 00 03 E8).
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.key), 4), "ZED ");
    EXPECT_EQ(name.key[16], 0x00);
    EXPECT_EQ(name.key[18], 0x03);
    EXPECT_EQ(name.key[19], 0xE8);
    EXPECT_EQ(keys.EntryAt(kCodeIndex).verdict, 0) << "rule 1, code 0";
    EXPECT_EQ(keys.EntryAt(4).kind, kRemoveKeyEntry);
    // No entry failed, so there is no failing index.
    EXPECT_EQ(keys.FailingEntryIndex(), nullptr);
}

TEST_F(RecordFileTest, TheLockReportNamesTheSessionOnlyWhenOneIsGiven) {
    TestRec record(*test->file);
    // An empty session gives only the generic in-use text; a given session adds the session line
    // after it.
    record.ReportLocked("");
    record.ReportLocked("WS1/42");
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"The TEST record is in use by another user.",
                                        "The TEST record is in use by another user.",
                                        "This record has been locked by session WS1/42"}));
    EXPECT_STREQ(record.Description().GetText(), "Record");
}

TEST_F(RecordFileTest, WithoutTheDeletedCheckADeletedRecordIsReadAsItIs) {
    const std::int32_t a = AddRecord(10, "alice", 1, 100);
    ASSERT_EQ(FreeRecordAt(Data(), static_cast<std::uint32_t>(a)), 0);
    TestRec record(*test->file);
    // With the deleted check off, ReadAt loads a freed record like a live one: no reset, no box,
    // and its stale key stays in place.
    record.SetDeletedCheck(0);
    EXPECT_EQ(record.ReadAt(a), 0);
    EXPECT_EQ(record.Position(), a);
    EXPECT_STREQ(record.name.GetText(), "alice");
    EXPECT_TRUE(platform::Headless().Boxes().empty());
    EXPECT_EQ(test->KeyCount(kIdIndex), 1u);
}

}  // namespace
}  // namespace recordtest
