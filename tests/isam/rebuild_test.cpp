/*
 * Tests rebuilding of data files and index files. On the data side it covers the console question
 * raised when a header word disagrees with the caller's value, rescanning slots to restore counts,
 * ends and the free chain, refusing bad headers without touching the file, and rejecting damaged
 * resource marks. On the index side it covers listing duplicates and bad serials, writing a
 * rejected-record file, and checking that rebuilt trees equal ones built key by key. The fixture's
 * MakeData writes rows through the open file number 0 and keeps their positions. Patch then edits
 * the closed file's bytes to simulate damage before each rebuild runs.
 */
#include "QN_TEKRA/isam/rebuild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "QN_TEKRA/isam/btree.h"
#include "platform/os/console.h"
#include "tests/isam/console_capture.h"
#include "tests/isam/engine_fixture.h"
#include "tests/isam/tree_check.h"

namespace isam::test {
namespace {

// With the first slot at 200, positions[i] is 200 + 100 * i, as the expected offsets 300 and 400
// below show.
constexpr int kLength = 100;  // first record slot at 200
constexpr int kSerialAt = 2;  // the first byte is never 0xFF (a deleted slot)
constexpr int kNameAt = 6;
constexpr int kNameLength = 10;

// Builds a 100-byte row of spaces: 'R' at byte 0, the serial in bytes 2 to 5, and the name in
// bytes 6 to 15, cut to 10 bytes.
std::vector<std::uint8_t> Row(std::uint32_t serial, const std::string& name) {
    std::vector<std::uint8_t> r(kLength, ' ');
    r[0] = 'R';
    PutU32(r.data() + kSerialAt, serial);
    std::memcpy(r.data() + kNameAt, name.data(), std::min<std::size_t>(name.size(), kNameLength));
    return r;
}

// A duplicates index gets 4 more key bytes than the name, so 14 in all. The tests create such
// index files with kNameLength + 4 to match.
RebuildIndexSpec NameIndex(int keyFile, bool duplicates = false) {
    RebuildIndexSpec spec;
    spec.keyFile = keyFile;
    spec.keyLength = kNameLength + (duplicates ? 4 : 0);
    spec.duplicates = duplicates;
    spec.segments = {{kNameAt, kNameLength, 0, 0}, {-1, 0, 0, 0}};
    return spec;
}
// Keys on the 4 serial bytes alone, using the serial segment mode.
RebuildIndexSpec SerialIndex(int keyFile) {
    RebuildIndexSpec spec;
    spec.keyFile = keyFile;
    spec.keyLength = 4;
    spec.segments = {{kSerialAt, 4, kSerialSegmentMode, 0}};
    return spec;
}

class RebuildTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Start(16, 4);
    }
    // Each row goes into the next allocated slot, and its position is kept so tests can free,
    // patch or read that slot later. The file is left open as number 0.
    void MakeData(const std::vector<std::vector<std::uint8_t>>& rows) {
        ASSERT_EQ(MakeDataFile(0, "d.dat", kLength, 0, 0), 0);
        for (const auto& row : rows) {
            const std::uint32_t at = AllocateRecord(0);
            ASSERT_NE(at, 0u);
            ASSERT_EQ(WriteRecordAt(0, at, row.data()), 0);
            positions.push_back(at);
        }
    }
    // A header field of the closed data file, written in place.
    void Patch(std::size_t offset, const std::string& bytes) {
        // Rewrites the whole file with the patched bytes, so the data file must be closed first.
        std::string file = Bytes("d.dat");
        file.replace(offset, bytes.size(), bytes);
        testsupport::WriteFileBytes(PathOf("d.dat"), file);
    }
    std::vector<std::uint32_t> positions;
};

TEST_F(RebuildTest, ConsoleAnswers) {
    struct Case {
        const char* input;
        int result;
        std::uint16_t field;
        int prompts;
    };
    // Input y or Yes adopts the parameter value (0, field 120), and n or N keeps the header (1,
    // field 100). Unrecognised lines reprompt: "maybe", then an empty line, then y gives 2
    // prompts. Input ending with no answer keeps the header, with or without a prompt first.
    const Case cases[] = {
        {"y\n", 0, 120, 0},     {"Yes please\n", 0, 120, 0}, {"n\n", 1, 100, 0},
        {"N", 1, 100, 0},       {"maybe\n\ny\n", 0, 120, 2}, {"", 1, 100, 0},
        {"what?\n", 1, 100, 1},
    };
    for (const Case& c : cases) {
        Console console(c.input);
        std::uint16_t field = 100;
        EXPECT_EQ(CheckHeaderWord(&field, 120, "data record length"), c.result) << c.input;
        EXPECT_EQ(field, c.field) << c.input;
        std::string expected =
            "\n\nWARNING: data record length discrepancy.\nParameter file data record length = "
            "120\n        Header data record length = 100\n\nUse parameter file value? (y or n)>> ";
        for (int i = 0; i < c.prompts; ++i) expected += "Improper choice. Try again (y or n)>> ";
        EXPECT_EQ(console.Output(), expected) << c.input;
    }
    // Equal values ask nothing and print nothing, and the header value is kept (1).
    Console quiet("y\n");
    std::uint16_t same = 7;
    EXPECT_EQ(CheckHeaderWord(&same, 7, "x"), 1);
    EXPECT_EQ(quiet.Output(), "");
    std::uint8_t byte = 1;
    // A differing byte is set to the parameter value 2 and 0 is returned, as for an adopted word.
    EXPECT_EQ(CheckHeaderByte(&byte, 2, "pad"), 0);
    EXPECT_EQ(byte, 2);
}

TEST_F(RebuildTest, CleanDataFileNeedsNoRebuildAndOnlyLosesMemberFields) {
    MakeData({Row(1, "A"), Row(2, "B")});
    ASSERT_EQ(CloseFileNumber(0), 0);
    // Member fields are set nonzero so the test can show the rebuild zeroes them, even though the
    // rest of the clean file stays as it was.
    Patch(68, std::string("\x02\x00\x01\x00", 4));  // member count and number
    const std::string before = Bytes("d.dat");
    Console console;
    EXPECT_EQ(RebuildDataFile(*Instance(), 0, "d.dat", kLength, 0, 0), 0);
    EXPECT_EQ(console.Output(),
              "\n\nExamining data file d.dat.\n\nNo data file rebuild necessary.");
    const std::string after = Bytes("d.dat");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i >= 68 && i < 72) {
            EXPECT_EQ(after[i], 0) << i;
        } else if (i < 108 || i >= 112) {  // the write counter moves on
            EXPECT_EQ(after[i], before[i]) << i;
        }
    }
    // The rebuild leaves file number 0 free again, so it must be reopened before use.
    EXPECT_EQ(Slot(0)->state, kSlotFree);
}

TEST_F(RebuildTest, BrokenChainAndCountsComeBack) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (int i = 0; i < 300; ++i) rows.push_back(Row(i + 1, "R" + std::to_string(i)));
    MakeData(rows);
    for (int i : {10, 150, 299}) ASSERT_EQ(FreeRecord(0, positions[i]), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    // Chain head, count and ends lost; marked unclean.
    Patch(0, std::string(12, '\0'));
    Patch(24, std::string(4, '\0'));
    Patch(56, "\xFF");
    Console console;
    ASSERT_EQ(RebuildDataFile(*Instance(), 0, "d.dat", kLength, 0, 0), 0);
    // End is 200 + 300 * 100 = 30200. The file is 30200 bytes, and 30200 / 100 / 128 = 2 gives the
    // two 'd' progress marks; 300 rows less 3 freed gives 297.
    const std::uint32_t end = positions.back() + kLength;
    EXPECT_EQ(
        console.Output(),
        "\n\nExamining data file d.dat.\nData File is corrupt (flag = 255).\n\nRebuilding "
        "data file.\nd" +
            std::string(std::filesystem::file_size(PathOf("d.dat")) / kLength / 128 - 1, 'd') +
            "\nData file rebuild complete (" + std::to_string(end) +
            " bytes / 297 active records).");
    ASSERT_EQ(OpenFileNumber(0, "d.dat", 0), 0);
    EXPECT_EQ(CountActiveRecords(0), 297u);
    // The chain in slot order: the last deleted slot first.
    EXPECT_EQ(AllocateRecord(0), positions[299]);
    EXPECT_EQ(AllocateRecord(0), positions[150]);
    EXPECT_EQ(AllocateRecord(0), positions[10]);
    EXPECT_EQ(AllocateRecord(0), end);
}

TEST_F(RebuildTest, HeaderRefusals) {
    struct Case {
        std::size_t offset;
        std::string bytes;
        int mode;
        int error;
        const char* line;
    };
    // Each case damages one header field, or for the fixed-length file asks for variable mode. The
    // rebuild must return the error, print its line and leave the file byte for byte unchanged.
    const Case cases[] = {
        {40, std::string("\x80\x00", 2), 0, kBadFormat,
         "\nData file version incompatibility detected."},
        {92, std::string("\x01\x00", 2), 0, kWrongFileKind,
         "\nFile set must carry the file-set mode in its mode argument."},
        {56, "", kModeVariable, kVariableRefused,
         "\nAttempt to change fixed/variable length status."},
    };
    for (const Case& c : cases) {
        MakeData({Row(1, "A")});
        ASSERT_EQ(CloseFileNumber(0), 0);
        if (!c.bytes.empty()) Patch(c.offset, c.bytes);
        const std::string before = Bytes("d.dat");
        Console console;
        EXPECT_EQ(RebuildDataFile(*Instance(), 0, "d.dat", kLength, 0, c.mode), c.error);
        EXPECT_EQ(IsamErrorCode(), c.error);
        EXPECT_NE(console.Output().find(c.line), std::string::npos) << c.line;
        EXPECT_EQ(Bytes("d.dat"), before);
        EXPECT_EQ(Slot(0)->state, kSlotFree);
        // Removing the file and the kept positions lets the next case's MakeData start from an
        // empty file.
        std::filesystem::remove(PathOf("d.dat"));
        positions.clear();
    }
    Console console;
    // A missing file gives kCannotOpen, and a file number that is already open gives
    // kFileNumberInUse.
    EXPECT_EQ(RebuildDataFile(*Instance(), 0, "none.dat", kLength, 0, 0), kCannotOpen);
    ASSERT_EQ(MakeDataFile(1, "busy.dat", kLength, 0, 0), 0);
    EXPECT_EQ(RebuildDataFile(*Instance(), 1, "busy.dat", kLength, 0, 0), kFileNumberInUse);
}

TEST_F(RebuildTest, CompactedFlagIsClearedWithItsMessage) {
    MakeData({Row(1, "A")});
    ASSERT_EQ(CloseFileNumber(0), 0);
    // 'c' in the flag byte marks the file as compacted. The rebuild reports it, clears the flag to
    // 0, and needs no further work.
    Patch(56, "c");
    Console console;
    EXPECT_EQ(RebuildDataFile(*Instance(), 0, "d.dat", kLength, 0, 0), 0);
    EXPECT_EQ(console.Output(),
              "\n\nExamining data file d.dat.\nData File has been compacted. Associated indices "
              "must be rebuilt.\n\nNo data file rebuild necessary.");
    EXPECT_EQ(Bytes("d.dat")[56], 0);
    EXPECT_EQ(OpenFileNumber(0, "d.dat", 0), 0);
}

// A resource mark whose length cannot be (beyond the file, below the record
// length, not whole slots) is a damaged slot: it is named and rejected, left
// as it is for the purge, and the scan goes on with the next slot.
TEST_F(RebuildTest, ADamagedSlotIsRejectedAndTheScanGoesOn) {
    MakeData({Row(1, "A"), Row(2, "B"), Row(3, "C")});
    ASSERT_EQ(CloseFileNumber(0), 0);
    struct Case {
        std::string mark;
        const char* length;
    };
    // A mark is two 0xFE bytes and a 4-byte length, least significant byte first, as the expected
    // lengths show. 1879048192 runs past the 500-byte file, 16 is below one slot, and 150 is not a
    // whole number of slots.
    const Case cases[] = {
        {std::string("\xFE\xFE\x00\x00\x00\x70", 6), "1879048192"},
        {std::string("\xFE\xFE\x10\x00\x00\x00", 6), "16"},   // would step backwards
        {std::string("\xFE\xFE\x96\x00\x00\x00", 6), "150"},  // would leave the slots
    };
    for (const Case& c : cases) {
        // The mark goes into positions[1], which is offset 300 in the expected warning.
        Patch(positions[1], c.mark);
        Patch(56, "\xFF");
        const std::string slot = Bytes("d.dat").substr(positions[1], kLength);
        Console console;
        EXPECT_EQ(RebuildDataFile(*Instance(), 0, "d.dat", kLength, 0, 0), 0) << c.length;
        EXPECT_NE(console.Output().find(std::string("\nWARNING: record at offset 300 is damaged "
                                                    "(resource length ") +
                                        c.length + "); rejected"),
                  std::string::npos)
            << console.Output();
        // The end is 200 + 3 * 100 = 500, and the rejected slot still counts among the 3 active
        // records.
        EXPECT_NE(
            console.Output().find("\nData file rebuild complete (500 bytes / 3 active records)."
                                  "\n1 damaged record(s) rejected."),
            std::string::npos)
            << console.Output();
        const std::string after = Bytes("d.dat");
        EXPECT_EQ(after[56], 0) << c.length;  // clean: a plain open goes ahead
        // The damaged slot's bytes stay exactly as patched, and the record after it still reads
        // back whole.
        EXPECT_EQ(after.substr(positions[1], kLength), slot);
        ASSERT_EQ(OpenFileNumber(0, "d.dat", 0), 0);
        std::vector<std::uint8_t> row(kLength);
        ASSERT_EQ(ReadRecordAt(0, positions[2], row.data()), 0);
        EXPECT_EQ(row, Row(3, "C"));
        ASSERT_EQ(CloseFileNumber(0), 0);
    }
    // A sound one (two slots) is stepped over.
    Patch(positions[1], std::string("\xFE\xFE\xC8\x00\x00\x00", 6));
    Patch(56, "\xFF");
    Console console;
    EXPECT_EQ(RebuildDataFile(*Instance(), 0, "d.dat", kLength, 0, 0), 0);
    EXPECT_EQ(console.Output().find("damaged"), std::string::npos);
    ASSERT_EQ(OpenFileNumber(0, "d.dat", 0), 0);
    EXPECT_EQ(CountActiveRecords(0), 1u);
}

// A record length damaged in the header, and nobody at the console to answer
// the question: the rebuild refuses and the file stays byte for byte as it
// was (a scan at the header's length would write chain links into records).
// An operator's answer decides.
TEST_F(RebuildTest, ADamagedRecordLengthWithoutAnAnswerChangesNothing) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(Row(i + 1, "R" + std::to_string(i)));
    MakeData(rows);
    ASSERT_EQ(FreeRecord(0, positions[4]), 0);
    ASSERT_EQ(CloseFileNumber(0), 0);
    // The header record length becomes 7 while the caller says 100. A record is freed first so the
    // later rebuild has a chain to restore.
    Patch(44, std::string("\x07\x00", 2));
    Patch(56, "\xFF");
    const std::string before = Bytes("d.dat");
    // Both an empty console and an unrecognised answer followed by end of input leave the question
    // unanswered. Each must give kBadHeader with the file unchanged.
    for (const char* input : {"", "what?\n"}) {
        Console console(input);
        EXPECT_EQ(RebuildDataFile(*Instance(), 0, "d.dat", kLength, 0, 0), kBadHeader) << input;
        EXPECT_EQ(IsamErrorCode(), kBadHeader);
        const std::string said = console.Output();
        EXPECT_NE(said.find("\n        Header data record length = 7"), std::string::npos);
        EXPECT_NE(said.find("\n\nNo answer to the record length question: the data file is "
                            "left as it was."),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("complete"), std::string::npos);
        EXPECT_EQ(Bytes("d.dat"), before) << input;
        EXPECT_EQ(Slot(0)->state, kSlotFree);
    }
    // Answering y adopts 100, so the scan uses the real slots: 19 records stay intact and the
    // freed slot is handed out again.
    Console console("y\n");
    ASSERT_EQ(RebuildDataFile(*Instance(), 0, "d.dat", kLength, 0, 0), 0);
    ASSERT_EQ(OpenFileNumber(0, "d.dat", 0), 0);
    EXPECT_EQ(CountActiveRecords(0), 19u);
    std::vector<std::uint8_t> row(kLength);
    for (int i : {0, 5, 19}) {
        ASSERT_EQ(ReadRecordAt(0, positions[i], row.data()), 0);
        EXPECT_EQ(row, rows[i]) << i;
    }
    EXPECT_EQ(AllocateRecord(0), positions[4]);
}

class IndexRebuildTest : public RebuildTest {
  protected:
    // A new stream for `rejects` in the test's folder.
    void Stream(RebuildRejects& rejects, const std::string& name) {
        ASSERT_EQ(stream_.Create(PathOf(name)), platform::FileStatus::Ok);
        rejects.stream = &stream_;
    }
    // The listing as written (the stream is closed first).
    std::string Listing(RebuildRejects& rejects) {
        EXPECT_EQ(rejects.stream->Close(), platform::FileStatus::Ok);
        return testsupport::ReadFileBytes(PathOf("list.txt"));
    }
    platform::StreamFile stream_;
};

TEST_F(IndexRebuildTest, DuplicatesAreListedExactly) {
    // The two SMITH\x01 rows at 300 and 400 share one key, and the later one at 400 is rejected.
    // 400 appears as 190x, its value in hex with an x after it.
    MakeData({Row(1, "JONES"), Row(2, "SMITH\x01"), Row(3, "SMITH\x01"), Row(4, "ADAMS")});
    ASSERT_EQ(MakeIndexFile(1, "n.idx", kNameLength, 0, 0, 0, 0, 0), 0);
    RebuildRejects rejects;
    Stream(rejects, "list.txt");
    rejects.listingName = "list.txt";
    Console console;
    ASSERT_EQ(RebuildIndexFile(*Instance(), 0, 0, NameIndex(1), &rejects), 0);
    EXPECT_EQ(rejects.duplicates, 1);
    const std::string tail =
        "\nIndex file rebuild complete (3 entries added)."
        "\nkeyno=0: 1 entries rejected (duplicates).";
    EXPECT_EQ(Listing(rejects),
              "\nDuplicate key(s) found for list.txt, keyno=0:\n"
              "key value rejected for recpos=400 (190x)\n"
              "\t53 4d 49 54 48 01 20 20 20 20    SMITH.    \n\n" +
                  tail);
    // The console gets only the summary, not the per-key listing.
    EXPECT_EQ(console.Output(), "\n\nRebuilding index file." + tail);
    std::uint8_t key[kNameLength];
    std::memcpy(key, Row(0, "SMITH\x01").data() + kNameAt, kNameLength);
    EXPECT_EQ(FindEqualKey(1, key), 300u);  // the first in sorted order stays
    CheckTree(1);

    // Without a listing the same rebuild reports 2.
    ASSERT_EQ(MakeIndexFile(2, "m.idx", kNameLength, 0, 0, 0, 0, 0), 0);
    // Without a listing the rebuild returns kDuplicateKey, yet the 3 unique entries are still
    // added.
    EXPECT_EQ(RebuildIndexFile(*Instance(), 0, 0, NameIndex(2), nullptr), kDuplicateKey);
    EXPECT_EQ(CountIndexEntries(2), 3u);
    std::filesystem::remove(PathOf("list.txt"));
}

TEST_F(IndexRebuildTest, DumpLinesHoldSixteenBytes) {
    std::uint8_t key[20];
    for (int i = 0; i < 20; ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 31);
    // Each line has a tab, up to 16 hex bytes, four spaces, then the bytes as text with '.' for
    // those not shown. So 20 bytes split into lines of 16 and 4.
    EXPECT_EQ(DumpKeyImage(key, 20),
              "\t1f 2c 39 46 53 60 6d 7a 87 94 a1 ae bb c8 d5 e2    .,9FS`mz........\n"
              "\tef fc 09 16    ....\n");
}

TEST_F(IndexRebuildTest, BadSerialIsRejectedAndNeverAdopted) {
    MakeData({Row(5, "A"), Row(0xFFFFFFFF, "B"), Row(9, "C")});
    ASSERT_EQ(CloseFileNumber(0), 0);
    // Setting the header serial counter to 0 lets the test see which serial the rebuild adopts
    // from the rows.
    Patch(20, std::string(4, '\0'));  // serial counter 0
    ASSERT_EQ(OpenFileNumber(0, "d.dat", 0), 0);
    ASSERT_EQ(MakeIndexFile(1, "s.idx", 4, 0, 0, 0, 0, 0), 0);
    RebuildRejects rejects;
    Stream(rejects, "list.txt");
    rejects.listingName = "list.txt";
    Console console;
    ASSERT_EQ(RebuildIndexFile(*Instance(), 0, 3, SerialIndex(1), &rejects), 0);
    EXPECT_EQ(rejects.badSerials, 1);
    EXPECT_EQ(Listing(rejects),
              "\nBad serial number(s) found for list.txt, keyno=3:\n"
              "serial number rejected for recpos=300 (12cx)\n"
              "\nIndex file rebuild complete (2 entries added)."
              "\nkeyno=3: 1 entries rejected (bad serial numbers).");
    EXPECT_NE(console.Output().find("\nWARNING: record at offset 300 has a serial number of "
                                    "0xFFFFFFFF"),
              std::string::npos);
    // The counter becomes the highest good serial, 9; the rejected 0xFFFFFFFF is not taken. It is
    // written back at offset 20 on close.
    EXPECT_EQ(Slot(0)->header.serial, 9u);
    ASSERT_EQ(CloseFileNumber(0), 0);
    EXPECT_EQ(U32At(Bytes("d.dat"), 20), 9u);
    ASSERT_EQ(OpenFileNumber(0, "d.dat", 0), 0);
    ASSERT_EQ(MakeIndexFile(2, "t.idx", 4, 0, 0, 0, 0, 0), 0);
    // Without a rejects record the same bad serial makes the rebuild return kBadSerialRejected.
    EXPECT_EQ(RebuildIndexFile(*Instance(), 0, 3, SerialIndex(2), nullptr), kBadSerialRejected);
    std::filesystem::remove(PathOf("list.txt"));
}

TEST_F(IndexRebuildTest, RejectedRecordFileHoldsPositionLengthAndBytes) {
    MakeData({Row(1, "SAME"), Row(2, "SAME"), Row(0xFFFFFFFF, "OTHER")});
    ASSERT_EQ(MakeIndexFile(1, "n.idx", kNameLength, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(MakeIndexFile(2, "s.idx", 4, 0, 0, 0, 0, 0), 0);
    RebuildRejects rejects;
    Stream(rejects, "rejects.tmp");
    rejects.rejectFile = true;
    Console console;
    ASSERT_EQ(RebuildIndexFile(*Instance(), 0, 0, NameIndex(1), &rejects), 0);
    ASSERT_EQ(RebuildIndexFile(*Instance(), 0, 1, SerialIndex(2), &rejects), 0);
    ASSERT_EQ(rejects.stream->Close(), platform::FileStatus::Ok);
    EXPECT_EQ(rejects.duplicates, 1);
    EXPECT_EQ(rejects.badSerials, 1);
    const std::string file = Bytes("rejects.tmp");
    // Each rejected record is an 8-byte entry, a position then a length, followed by the record's
    // 100 bytes. Two rejects give 2 * 108 = 216 bytes.
    ASSERT_EQ(file.size(), 2u * (8 + kLength));
    EXPECT_EQ(U32At(file, 0), 300u);  // the duplicate
    EXPECT_EQ(U32At(file, 4), static_cast<std::uint32_t>(kLength));
    const auto row = Row(2, "SAME");
    EXPECT_EQ(file.substr(8, kLength), std::string(row.begin(), row.end()));
    EXPECT_EQ(U32At(file, 8 + kLength), 400u);  // the bad serial
    std::filesystem::remove(PathOf("rejects.tmp"));
}

TEST_F(IndexRebuildTest, RebuiltIndexesMatchAddkeyBuiltOnes) {
    std::mt19937 random(11);
    std::vector<std::vector<std::uint8_t>> rows;
    for (int i = 0; i < 3000; ++i) {
        std::string name;
        // Names drawn from only three letters make duplicate names common among the 3000 rows.
        for (int c = 0; c < kNameLength; ++c) name += static_cast<char>('A' + random() % 3);
        rows.push_back(Row(i + 1, name));
    }
    MakeData(rows);
    // Addkey-built: a duplicates index and, as member 1 of it, the serials.
    ASSERT_EQ(MakeIndexFile(1, "a.idx", kNameLength + 4, 0, 1, 1, 0, 0), 0);
    ASSERT_EQ(DefineIndexMember(1, 4, 0, 0, 1), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::uint8_t key[kNameLength + 4];
        // With the duplicates flag the 14-byte key is built with the record's position as an
        // argument too. InsertIndexKey then adds it under that position.
        ASSERT_EQ(BuildRecordKey(NameIndex(1, true).segments, rows[i].data(), kLength,
                                 kNameLength + 4, true, positions[i], nullptr, nullptr, key),
                  0);
        ASSERT_EQ(InsertIndexKey(1, key, positions[i], 0), 0);
        ASSERT_EQ(BuildRecordKey(SerialIndex(2).segments, rows[i].data(), kLength, 4, false,
                                 positions[i], nullptr, nullptr, key),
                  0);
        ASSERT_EQ(InsertIndexKey(2, key, positions[i], 0), 0);
    }
    ASSERT_EQ(MakeIndexFile(3, "b.idx", kNameLength + 4, 0, 1, 1, 0, 0), 0);
    ASSERT_EQ(DefineIndexMember(3, 4, 0, 0, 1), 0);
    Console console;
    ASSERT_EQ(RebuildIndexFile(*Instance(), 0, 0, NameIndex(3, true), nullptr), 0);
    // Rebuilds member 1 of index file 3 from the data file. The output shows one 'd' per
    // kProgressSlots slots, 3000 / 128 = 23 marks.
    ASSERT_EQ(RebuildAdditionalIndex(*Instance(), 0, 3, 1, 1, SerialIndex(-1), nullptr), 0);
    const std::string said = console.Output();
    const std::string marks(rows.size() / kProgressSlots, 'd');  // one a 128 slots
    EXPECT_NE(said.find("\n\nRebuilding additional index #1 " + marks +
                        "\nAdditional index member rebuild complete (3000 entries added)."),
              std::string::npos)
        << said;
    // File 2 holds the key-by-key serial member of file 1, and file 4 holds the rebuilt one of
    // file 3. Both pairs of trees must match.
    EXPECT_EQ(CheckTree(1), CheckTree(3));
    EXPECT_EQ(CheckTree(2), CheckTree(4));
    // Member 2 was never defined, giving kBadMember. File number 9 is not open, giving
    // kNoOpenFile.
    EXPECT_EQ(RebuildAdditionalIndex(*Instance(), 0, 3, 2, 1, SerialIndex(-1), nullptr),
              kBadMember);
    EXPECT_EQ(RebuildAdditionalIndex(*Instance(), 0, 9, 1, 1, SerialIndex(-1), nullptr),
              kNoOpenFile);
}

}  // namespace
}  // namespace isam::test
