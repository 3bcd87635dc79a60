/*
 * Drives the session returned by Database() against a temporary data folder. The tests cover
 * opening and closing the engine session, creating missing data and index files from their
 * definitions, refusing files that exist but do not match or cannot be opened, waiting for files
 * another process holds, and the engine wrappers that record LastIsamError. The fixture points the
 * data folder and the error message file at the test folder, writing a small message file so codes
 * map to known texts. It also resets the file table, library context and headless message boxes.
 * Outcomes are read from box texts, the descriptor's openFlag and the engine's QueryFileInfo.
 */
#include "QN_TEKRA/data/DBManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/ErrorLog.h"
#include "QN_TEKRA/data/FileDefinitions.h"
#include "QN_TEKRA/data/FileErrors.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/isam/engine.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;

// A merchant-like file: 32-byte records, three indexes in one index file.
struct MerchantFile {
    FileDescriptor descriptor;
    IndexDefinition indexes[3];
    std::unique_ptr<DBFile> file;

    MerchantFile() {
        descriptor.dataFileName = "merchant.dat";
        descriptor.indexFileName = "merchant.idx";
        descriptor.recordName = "MERCHANT";
        descriptor.recordLength = 32;
        descriptor.indexCount = 3;
        // Each definition gives a name, a duplicates flag, a key length and segments whose third
        // value is a length. With duplicates allowed, 4 more bytes count, so the name index is 16
        // + 4 + 4 = 24 and the zip index 10 + 4 = 14.
        indexes[0] = MakeIndexDefinition("MERCHANT ID", 0, 4, {{3, 0, 4, 5}});
        indexes[1] = MakeIndexDefinition("MERCHANT NAME", 1, 24, {{4, 0, 16, 9}, {4, 0, 4, 25}});
        indexes[2] = MakeIndexDefinition("MERCHANT ZIP", 1, 14, {{4, 1, 10, 9}});
        file = std::make_unique<DBFile>(descriptor, indexes, nullptr, 0, 101);
    }
};

class SessionTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        RegisteredFiles().Reset();
        SetDataDir(Dir());
        // Each line is a code followed by its text; the reports checked below quote these texts,
        // and 41803 is a format filled with the index name and two lengths.
        Context().sysErrMessageFilePath = PathOf("TEKRA_syserr.msg");
        testsupport::WriteFileBytes(PathOf("TEKRA_syserr.msg"),
                                    "12 The file cannot be opened.\r\n"
                                    "40180 creating a data file\r\n"
                                    "40200 opening a data file\r\n"
                                    "40230 opening an index file\r\n"
                                    "41803 Index %s: segments give %d bytes, key length %d\r\n");
        platform::Headless().Clear();
    }
    void TearDown() override {
        // A test may leave the session open; it is closed before the engine state is unloaded and
        // the file table is emptied.
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        RegisteredFiles().Reset();
        ResetContext();
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }
    // Collects the texts of the message boxes shown so far, in the order they appeared.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : platform::Headless().Boxes()) texts.push_back(box.text);
        return texts;
    }
};

TEST_F(SessionTest, OpensOnceAndNamesTheSessionAfterTheComputerAndProcess) {
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    // A second Open on an open session still returns 1 and changes nothing.
    EXPECT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    EXPECT_EQ(Database().IsOpen(), 1);
    EXPECT_EQ(Database().FileCount(), 650);
    // The node name joins the computer name and the process id with a slash.
    EXPECT_EQ(Database().NodeName(),
              platform::ComputerName(24) + "/" + std::to_string(platform::ProcessId()));
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

TEST_F(SessionTest, AFailedStartLeavesTheSessionClosed) {
    ASSERT_EQ(isam::InitEngineThreads(2, 0), 0);
    ASSERT_EQ(isam::StartEngine(16, 16, 16), 0);  // this thread already holds an engine
    // Open fails because the engine already runs on this thread; the error is kInstanceRegistered
    // and exactly one box is shown.
    EXPECT_EQ(Database().Open(DBManager::kLibraryFiles), 0);
    EXPECT_FALSE(Database().Opened());
    EXPECT_EQ(LastIsamError(), isam::kInstanceRegistered);
    EXPECT_EQ(platform::Headless().Boxes().size(), 1u);
    platform::Headless().Clear();
    // IsOpen on a closed session returns 0 and shows its own box.
    EXPECT_EQ(Database().IsOpen(), 0);
    ASSERT_EQ(platform::Headless().Boxes().size(), 1u);
    EXPECT_EQ(platform::Headless().Boxes()[0].text, "The database is not open.");

    // Once the engine is stopped, the same Open succeeds.
    ASSERT_EQ(isam::StopEngine(), 0);
    EXPECT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    EXPECT_TRUE(Database().Opened());
}

TEST_F(SessionTest, ANegativeFileCountFailsTheStart) {
    // A negative file count is refused by the engine as bad start parameters.
    EXPECT_EQ(Database().Open(-10), 0);
    EXPECT_EQ(LastIsamError(), isam::kBadStartParameters);
    EXPECT_FALSE(Database().Opened());
}

TEST_F(SessionTest, FilesOpenOnlyInAnOpenSession) {
    MerchantFile merchant;
    // Without an open session the open is refused with one box, before any file is created.
    EXPECT_EQ(OpenDBFile(*merchant.file), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The database is not open."});
    EXPECT_FALSE(std::filesystem::exists(PathOf("merchant.dat")));
}

TEST_F(SessionTest, MissingFilesAreCreatedFromTheirDefinitions) {
    MerchantFile merchant;
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    ASSERT_EQ(OpenDBFile(*merchant.file), 1) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(merchant.descriptor.openFlag, 1);
    EXPECT_EQ(merchant.descriptor.fileMode & 1, 1) << "opened from the data folder: shared";
    EXPECT_TRUE(std::filesystem::exists(PathOf("merchant.dat")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("merchant.idx")));
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());

    // The data file is number 1, and its indexes are numbers 2 to 4. Each index is a member, 0 to
    // 2, of the one index file and has the key length and duplicates flag of its definition.
    EXPECT_EQ(isam::QueryFileInfo(1, isam::kInfoRecordLength), 32);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(isam::QueryFileInfo(2 + i, isam::kInfoKeyLength), merchant.indexes[i].keyLength)
            << i;
        EXPECT_EQ(isam::QueryFileInfo(2 + i, isam::kInfoDuplicates), merchant.indexes[i].duplicates)
            << i;
        EXPECT_EQ(isam::QueryFileInfo(2 + i, isam::kInfoMemberNumber), i) << i;
    }
    EXPECT_EQ(OpenDBFile(*merchant.file), 1) << "already open";

    EXPECT_EQ(CloseDBFile(*merchant.file), 1);
    EXPECT_EQ(merchant.descriptor.openFlag, 0);
    EXPECT_EQ(isam::QueryFileInfo(1, isam::kInfoRecordLength), -1) << "data file closed";

    // The files now exist: the next open reads them and creates nothing.
    auto before = std::filesystem::last_write_time(PathOf("merchant.dat"));
    ASSERT_EQ(OpenDBFile(*merchant.file), 1);
    EXPECT_EQ(isam::QueryFileInfo(4, isam::kInfoKeyLength), 14);
    // An unchanged write time shows the data file was opened, not recreated; number 4 is the zip
    // index with key length 14.
    EXPECT_EQ(std::filesystem::last_write_time(PathOf("merchant.dat")), before);
}

TEST_F(SessionTest, AnExistingFileThatCannotBeOpenedIsReportedAndNeverReplaced) {
    MerchantFile merchant;
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    // Three hundred bytes that do not form a data file: the open must fail without rewriting them.
    testsupport::WriteFileBytes(PathOf("merchant.dat"), std::string(300, 'x'));
    EXPECT_EQ(OpenDBFile(*merchant.file), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("merchant.dat")), std::string(300, 'x'));
    EXPECT_EQ(merchant.descriptor.openFlag, 0);
    std::vector<std::string> texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    // The first box carries the context text that code 40200 has in the message file.
    EXPECT_NE(texts[0].find("opening a data file"), std::string::npos) << texts[0];
}

TEST_F(SessionTest, AFileAnotherProcessHoldsIsWaitedForQuietlyAndOpenedOnceLetGo) {
    // Runs once with the data file held and once with the index file held, so the wait is
    // exercised on both open paths.
    for (const char* held : {"merchant.dat", "merchant.idx"}) {
        SCOPED_TRACE(held);
        MerchantFile merchant;
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        ASSERT_EQ(OpenDBFile(*merchant.file), 1);
        ASSERT_EQ(CloseDBFile(*merchant.file), 1);
        // Hear waits for the child's answer; the test goes on only after the child reports 'h'.
        testsupport::ChildProcess child(testsupport::HoldUnshared(PathOf(held)));
        ASSERT_EQ(child.Hear(), 'h');
        testsupport::PausingClock clock;
        // The clock lets the child go at its first pause, so the open waits once and then
        // succeeds.
        clock.LetGoAtFirstPause(child);
        platform::SetClock(&clock);
        EXPECT_EQ(OpenDBFile(*merchant.file), 1);
        platform::SetClock(nullptr);
        EXPECT_EQ(child.Wait(), 0);
        // One pause and no boxes: the wait produced no report.
        EXPECT_EQ(clock.pauses, 1);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>());
        // Each pass closes the session and empties the file table, so the next pass registers the
        // file afresh from number 1.
        CloseDatabaseAtExit();
        RegisteredFiles().Reset();
    }
}

TEST_F(SessionTest, AFileHeldPastTheWaitIsReportedOnceAndKeptAsItIs) {
    MerchantFile merchant;
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    ASSERT_EQ(OpenDBFile(*merchant.file), 1);
    ASSERT_EQ(CloseDBFile(*merchant.file), 1);
    const std::string before = testsupport::ReadFileBytes(PathOf("merchant.dat"));
    testsupport::ChildProcess child(testsupport::HoldUnshared(PathOf("merchant.dat")));
    ASSERT_EQ(child.Hear(), 'h');
    // The fake clock's steady time afterwards shows how long the open kept waiting.
    platform::FakeClock clock;
    platform::SetClock(&clock);
    EXPECT_EQ(OpenDBFile(*merchant.file), 0);
    platform::SetClock(nullptr);
    // Tell and Hear exchange with the child so it can end; the test expects 'r' from it.
    child.Tell();
    EXPECT_EQ(child.Hear(), 'r');
    EXPECT_EQ(child.Wait(), 0);
    const std::int64_t wait = Context().heldFileWait.count();
    // The open gave up after at least heldFileWait, but before one more heldFilePause had passed.
    EXPECT_GE(clock.SteadyMs(), wait);
    EXPECT_LT(clock.SteadyMs(), wait + Context().heldFilePause.count());
    // One report: the context, then the engine error's text.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Error on file 1 (MERCHANT): error 12, opening a data file.",
                              "The file cannot be opened."}));
    // The failed open leaves the descriptor closed and the data file's bytes as they were.
    EXPECT_EQ(merchant.descriptor.openFlag, 0);
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("merchant.dat")), before);
}

TEST_F(SessionTest, ADataFileOfAnotherRecordLengthIsRefusedAndLeftAsItIs) {
    MerchantFile merchant;
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    // The engine calls use the number the file table gave, so the engine sees the same file the
    // open will use.
    const int number = merchant.descriptor.dataFileNumber;
    ASSERT_EQ(CreateDataFile(number, PathOf("merchant.dat"), 64), 0);  // records of 64, not 32
    ASSERT_EQ(CloseFile(number), 0);
    const auto size = std::filesystem::file_size(PathOf("merchant.dat"));

    // The stored length 64 differs from the descriptor's 32, so the open reports error 13, closes
    // the data file and never creates the index file.
    EXPECT_EQ(OpenDBFile(*merchant.file), 0);
    EXPECT_EQ(merchant.descriptor.openFlag, 0);
    EXPECT_EQ(StoredRecordLength(number), -1) << "closed again";
    EXPECT_FALSE(std::filesystem::exists(PathOf("merchant.idx")));
    const std::vector<std::string> texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Error on file 1 (MERCHANT): error 13, opening a data file.");

    EXPECT_EQ(std::filesystem::file_size(PathOf("merchant.dat")), size);
    // Opening directly shows the file still holds 64-byte records.
    ASSERT_EQ(OpenFile(number, PathOf("merchant.dat"), 0), 0);
    EXPECT_EQ(StoredRecordLength(number), 64) << "not recreated";
    EXPECT_EQ(CloseFile(number), 0);
}

TEST_F(SessionTest, AFolderInThePlaceOfTheDataFileIsNotReplaced) {
    MerchantFile merchant;
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    // A folder named like the data file: the open reports error 12 and leaves the folder in place.
    std::filesystem::create_directory(PathOf("merchant.dat"));
    EXPECT_EQ(OpenDBFile(*merchant.file), 0);
    EXPECT_TRUE(std::filesystem::is_directory(PathOf("merchant.dat")));
    std::vector<std::string> texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Error on file 1 (MERCHANT): error 12, opening a data file.");
}

TEST_F(SessionTest, AFullPathIsUsedAsGivenAndNotShared) {
    const std::string path = PathOf("elsewhere.dat");
    FileDescriptor descriptor;
    // An absolute data file name is used as given, while the data folder is pointed at a subfolder
    // of the test folder.
    descriptor.dataFileName = path.c_str();
    descriptor.recordName = "ELSEWHERE";
    descriptor.recordLength = 20;
    DBFile file(descriptor, nullptr, nullptr, 0);
    SetDataDir(PathOf("data"));
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    ASSERT_EQ(OpenDBFile(file, true), 1);
    // Bit 0 of fileMode stays clear, so a file named by full path is opened unshared.
    EXPECT_EQ(descriptor.fileMode & 1, 0);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(SessionTest, AFileThatCannotBeCreatedIsReported) {
    MerchantFile merchant;
    // The data folder does not exist, so creating merchant.dat fails and the report names the
    // create context.
    SetDataDir(PathOf("no-such-folder"));
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    EXPECT_EQ(OpenDBFile(*merchant.file), 0);
    EXPECT_EQ(merchant.descriptor.openFlag, 0);
    std::vector<std::string> texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find("creating a data file"), std::string::npos) << texts[0];
}

TEST_F(SessionTest, AnIndexFailureLeavesTheFileClosed) {
    MerchantFile merchant;
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    // A folder in the place of the index file makes the index open fail after the data file has
    // opened.
    std::filesystem::create_directory(PathOf("merchant.idx"));
    EXPECT_EQ(OpenDBFile(*merchant.file), 0);
    EXPECT_EQ(merchant.descriptor.openFlag, 0);
    EXPECT_EQ(isam::QueryFileInfo(1, isam::kInfoRecordLength), -1)
        << "the data file was closed again";
    std::vector<std::string> texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    // The report names the index's key file number and index name rather than the data file.
    EXPECT_EQ(texts[0], "Error on file 2 (MERCHANT ID): error 12, opening an index file.");

    // With the obstacle gone the same file opens.
    std::filesystem::remove(PathOf("merchant.idx"));
    // With the folder removed, the index file is created and the same file opens.
    EXPECT_EQ(OpenDBFile(*merchant.file), 1);
}

TEST_F(SessionTest, IndexDefinitionsAreCheckedButTheOpenGoesOn) {
    MerchantFile merchant;
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    // Segments of 16 and 4 bytes with duplicates: key length 24 passes.
    ASSERT_EQ(Database().OpenIndexFile(merchant.descriptor, merchant.indexes, false), 0);
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    ASSERT_EQ(Database().CloseIndexFile(merchant.indexes), 0);

    // Key length 20 no longer matches the 24 the segments give; the box is the 41803 format filled
    // in, and OpenIndexFile still returns 0.
    merchant.indexes[1].keyLength = 20;
    EXPECT_EQ(Database().OpenIndexFile(merchant.descriptor, merchant.indexes, false), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "Index MERCHANT NAME: segments give 24 bytes, key length 20"});

    platform::Headless().Clear();
    ASSERT_EQ(Database().CloseIndexFile(merchant.indexes), 0);
    merchant.indexes[1].keyLength = 24;
    // A segment count of 9 and a segment type of 10 give reports 41801 and 41802, which have no
    // line in the message file, so the boxes are checked only for those numbers.
    merchant.indexes[1].segmentCount = 9;
    merchant.indexes[2].segments[0].type = 10;
    Database().OpenIndexFile(merchant.descriptor, merchant.indexes, false);
    std::vector<std::string> texts = BoxTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts[0].find("41801"), std::string::npos) << texts[0];
    EXPECT_NE(texts.back().find("41802"), std::string::npos) << texts.back();
}

TEST_F(SessionTest, AnUnregisteredFileIsRefused) {
    MerchantFile merchant;
    // With data file number 0 the file has no table number, and the open is refused with a box
    // naming the record.
    merchant.descriptor.dataFileNumber = 0;
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    EXPECT_EQ(OpenDBFile(*merchant.file), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The data file MERCHANT is not registered."});
}

TEST_F(SessionTest, ExitClosesEveryFileAndStopsTheEngine) {
    MerchantFile merchant;
    // A file with no index file and no indexes, opened beside the merchant file.
    FileDescriptor plain;
    plain.dataFileName = "plain.dat";
    plain.recordName = "PLAIN";
    plain.recordLength = 16;
    DBFile plainFile(plain, nullptr, nullptr, 0);
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    ASSERT_EQ(OpenDBFile(*merchant.file), 1);
    ASSERT_EQ(OpenDBFile(plainFile), 1);
    EXPECT_EQ(isam::QueryFileInfo(plain.dataFileNumber, isam::kInfoRecordLength), 16);

    // Closing at exit must close both files, stop the engine without error and show no box.
    CloseDatabaseAtExit();
    EXPECT_EQ(merchant.descriptor.openFlag, 0);
    EXPECT_EQ(plain.openFlag, 0);
    EXPECT_FALSE(Database().Opened());
    EXPECT_EQ(LastIsamError(), 0);
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());

    // A new session can be opened after exit, and the same file opened in it.
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    EXPECT_EQ(OpenDBFile(*merchant.file), 1);
}

TEST_F(SessionTest, ReportFileErrorShowsTheContextAndLogsTheFileLine) {
    SetErrorLogPath(PathOf("errors.log"));
    // Reports file 3 with engine error 12 in the open-data-file context. One box joins the file
    // number, record name, code and context text, the second gives the code's text, and the log
    // gets a FILE line.
    ReportFileError("MERCHANT", 3, 12, kContextOpenDataFile);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Error on file 3 (MERCHANT): error 12, opening a data file.",
                              "The file cannot be opened."}));
    std::string log = testsupport::ReadFileBytes(PathOf("errors.log"));
    EXPECT_NE(log.find("FILE 3, MERCHANT The file cannot be opened."), std::string::npos) << log;
}

TEST_F(SessionTest, EveryEngineCallLeavesItsErrorAsTheLastIsamError) {
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    // File 600 was never opened, so CloseFile fails, and that error becomes LastIsamError.
    int error = CloseFile(600);
    EXPECT_NE(error, 0);
    EXPECT_EQ(LastIsamError(), error);
    // The engine calls accept numbers outside the file table, so file 600 is created directly.
    ASSERT_EQ(CreateDataFile(600, PathOf("scratch.dat"), 40), 0);
    EXPECT_EQ(LastIsamError(), 0);
    EXPECT_EQ(isam::QueryFileInfo(600, isam::kInfoRecordLength), 40);
    EXPECT_EQ(CloseFile(600), 0);
    // A missing file gives 12, the same value as isam::kCannotOpen.
    EXPECT_EQ(OpenFile(600, PathOf("missing.dat"), 0), 12);
    EXPECT_EQ(LastIsamError(), isam::kCannotOpen);
}

TEST_F(SessionTest, RecordAndKeyCallsOnAnOpenFile) {
    MerchantFile merchant;
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    ASSERT_EQ(OpenDBFile(*merchant.file), 1);
    // NewRecord reserves a position in data file 1, the merchant file.
    std::uint32_t position = NewRecord(1);
    ASSERT_GT(position, 0u);
    EXPECT_EQ(LastIsamError(), 0);
    unsigned char image[32] = {0, 0, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(WriteRecord(1, position, image), 0);
    unsigned char back[32] = {};
    EXPECT_EQ(ReadRecord(1, position, back, true), 0);
    EXPECT_EQ(back[5], 7);
    EXPECT_EQ(IsamRecordCount(1), 1u);

    const unsigned char key[4] = {0, 0, 0, 7};
    // Key file 2 is the id index; the key is inserted by hand so the key counts can be checked.
    ASSERT_EQ(isam::InsertIndexKey(2, key, position, isam::kAddMiddleSplit), 0);
    EXPECT_EQ(IndexKeyCount(2), 1u);
    const unsigned char low[4] = {0, 0, 0, 1};
    const unsigned char high[4] = {0, 0, 0, 9};
    // The range from low to high counts the key 7, while a range from 9 to 9 counts nothing.
    EXPECT_EQ(CountKeysInRange(2, low, high), 1u);
    EXPECT_EQ(CountKeysInRange(2, high, high), 0u);

    // Freeing the record drops the record count back to 0.
    EXPECT_EQ(FreeRecordAt(1, position), 0);
    EXPECT_EQ(IsamRecordCount(1), 0u);
    // With the last argument true the read refuses the freed position with kDeletedRecord and
    // leaves it as LastIsamError; with false it returns the raw image, whose first byte is 0xFF.
    int answer = ReadRecord(1, position, back, true);
    EXPECT_EQ(answer, kDeletedRecord);
    EXPECT_EQ(LastIsamError(), kDeletedRecord);
    EXPECT_EQ(ReadRecord(1, position, back, false), 0);
    EXPECT_EQ(back[0], 0xFF);
}

TEST(EngineCallsTest, RecordMarks) {
    const unsigned char resource[] = {0xFE, 0xFE, 0x10, 0x02, 0, 0};
    const unsigned char deleted[] = {0xFF, 0, 0};
    // Cut to five bytes, the resource length reads as 0, and a single byte is not recognised as a
    // resource record.
    EXPECT_TRUE(IsResourceRecord(resource, sizeof resource));
    EXPECT_EQ(ResourceRecordLength(resource, sizeof resource), 0x210u);
    EXPECT_EQ(ResourceRecordLength(resource, 5), 0u);
    EXPECT_FALSE(IsResourceRecord(deleted, sizeof deleted));
    EXPECT_FALSE(IsResourceRecord(resource, 1));
    EXPECT_TRUE(IsDeletedRecord(deleted, sizeof deleted));
    EXPECT_FALSE(IsDeletedRecord(resource, sizeof resource));
}

TEST(EngineCallsTest, TheLogonSettingKeepsItsDefault) {
    // The user id is checked only by its length.
    EXPECT_EQ(EngineLogonSetting().password, "VOLTR");
    EXPECT_EQ(EngineLogonSetting().userId.size(), 5u);
}

}  // namespace
