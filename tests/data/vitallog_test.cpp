/*
 * Checks the vital log: its header and line format, file modes, refusal to follow links, waiting
 * while another writer holds the file, archiving past a size limit, purging old archives, and the
 * library message boxes. The fixture fixes the clock, points the data folder at a temp folder,
 * sets the user name "NAME" and turns logging on, and TearDown resets the context and clock so
 * tests stay independent. Expected text is built from that fixed time, so a dated line reads
 * "01/05/2024  9:05a". Several tests change the retry settings or swap in another clock, so
 * results rest on the call order shown in each test.
 */
#include "QN_TEKRA/data/VitalLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Resources.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/filetimes.h"
#include "platform/os/process.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A fixed clock (5 January 2024, 9:05 local), the log in the test folder
// under the name "NAME", logging on.
class VitalLogTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Every timestamp and archive name in these tests comes from this local time.
        clock_.Set(platform::MakeLocalTime(2024, 1, 5, 9, 5, 0));
        platform::SetClock(&clock_);
        SetDataDir(Dir());
        Context().logUserName = "NAME";
        Context().suppressLog = 0;
        // Message boxes are recorded headless, so they are cleared here and again on teardown.
        platform::Headless().Clear();
    }
    void TearDown() override {
        ResetContext();
        platform::SetClock(nullptr);
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }
    static std::string Header() {
        // The header has no line end; the test below shows the first line following it directly.
        return "Log file created on " + platform::ComputerName(15) + " 01/05/2024  9:05a";
    }
    std::string Log() { return ReadFileBytes(PathOf("QNVital.log")); }

    platform::FakeClock clock_;
};

TEST_F(VitalLogTest, FirstLineRunsOnFromTheHeaderAndLaterLinesAppend) {
    EXPECT_EQ(WriteVitalLog("text"), 1);
    // The first write also creates the file with its header.
    EXPECT_EQ(Log(), Header() + "01/05/2024  9:05a\tNAME - text\r\n");
    clock_.Set(platform::MakeLocalTime(2024, 1, 5, 13, 41, 0));
    EXPECT_EQ(WriteVitalLog("more"), 1);
    EXPECT_EQ(Log(), Header() +
                         "01/05/2024  9:05a\tNAME - text\r\n"
                         "01/05/2024  1:41p\tNAME - more\r\n");
}

// The log and its archive are made without access for others (0640): the
// practice's staff read them.
TEST_F(VitalLogTest, TheLogAndItsArchiveAreClosedToOthers) {
    // A line of kVitalLogArchiveSize bytes plus its prefix pushes the file past the limit, so
    // ArchiveVitalLog below has a file to archive.
    EXPECT_EQ(WriteVitalLog(std::string(kVitalLogArchiveSize, 'x')), 1);
    // Masking with 0027 checks that group write and every access for others are off.
    EXPECT_EQ(platform::FileMode(PathOf("QNVital.log")) & 0027, 0);
    ArchiveVitalLog();
    int archives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
        // rfind with position 0 tests whether the name starts with the archive prefix.
        if (entry.path().filename().string().rfind(kVitalArchivePrefix, 0) != 0) continue;
        ++archives;
        EXPECT_EQ(platform::FileMode(entry.path().string()) & 0027, 0) << entry.path();
    }
    EXPECT_EQ(archives, 1);
}

// A link planted at the log's name is never written through (neither to a
// file nor to a missing target), and a log left open to others is brought to
// the logs' own mode at its next line.
TEST_F(VitalLogTest, ALinkAtTheLogsNameIsNeverFollowedAndALooseLogIsTightened) {
    const std::string victim = PathOf("victim");
    const struct {
        const char* why;
        bool targetExists;
    } cases[] = {{"a link to a file", true}, {"a dangling link", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove(victim);
        if (c.targetExists) WriteFileBytes(victim, "untouched");
        std::filesystem::create_symlink(victim, PathOf("QNVital.log"));
        // Each write through the link must fail and return 0, whether or not the target exists.
        for (int line = 0; line < 3; ++line) EXPECT_EQ(WriteVitalLog("planted?"), 0);
        ArchiveVitalLog();
        EXPECT_EQ(std::filesystem::exists(victim), c.targetExists);
        if (c.targetExists) EXPECT_EQ(ReadFileBytes(victim), "untouched");
        EXPECT_TRUE(std::filesystem::is_symlink(PathOf("QNVital.log")));
        std::filesystem::remove(PathOf("QNVital.log"));
    }
    WriteFileBytes(PathOf("QNVital.log"), "old\r\n");
    for (const unsigned mode : {0666u, 0644u, 0604u}) {
        ASSERT_EQ(::chmod(PathOf("QNVital.log").c_str(), mode), 0);
        EXPECT_EQ(WriteVitalLog("line"), 1);
        // The mode is reduced to 0640 at most: 0666 and 0644 become 0640 and 0604 becomes 0600.
        EXPECT_EQ(platform::FileMode(PathOf("QNVital.log")), static_cast<int>(mode & 0640)) << mode;
    }
    ASSERT_EQ(::chmod(PathOf("QNVital.log").c_str(), 0600), 0);
    EXPECT_EQ(WriteVitalLog("line"), 1);
    // A mode that already allows less is kept rather than widened.
    EXPECT_EQ(platform::FileMode(PathOf("QNVital.log")), 0600) << "a closer mode stays";
    // Tightening changes the mode only; the existing text stays at the start.
    EXPECT_EQ(Log().rfind("old\r\n", 0), 0u);
}

TEST_F(VitalLogTest, LineFeedsBecomeCrLfAndNoLineEndIsAdded) {
    // An existing empty file gets no header, so the log starts straight at the dated line.
    WriteFileBytes(PathOf("QNVital.log"), "");
    EXPECT_EQ(WriteVitalLog("\nProgram Dir: a\nTemp Dir: b\n"), 1);
    // Each "\n" becomes "\r\n", and since the text already ends in one, no further line end is
    // added.
    EXPECT_EQ(Log(), "01/05/2024  9:05a\tNAME - \r\nProgram Dir: a\r\nTemp Dir: b\r\n");
}

TEST_F(VitalLogTest, FolderStepLinesReachTheLogThroughTheHook) {
    // The hook has to be installed before InitDirectories for its folder lines to reach the log.
    InstallVitalLogHook();
    WriteFileBytes(PathOf("QNVital.log"), "");
    InitDirectories(Dir());
    const std::string log = Log();
    EXPECT_EQ(log.rfind("01/05/2024  9:05a\tNAME - \r\nProgram Dir: " + Dir() + "\r\n", 0), 0u)
        << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

struct FolderCase {
    const char* name;
    const char* folder;  // relative to the test folder; "" is the current directory
    const char* file;
};
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class VitalLogFolderTest : public VitalLogTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(VitalLogFolderTest, LogGoesToFolderWithOneSeparator) {
    std::filesystem::create_directory(PathOf("sub"));
    // The folder is relative; an empty one leaves a bare file name, and a trailing separator is
    // not doubled.
    SetDataDir(GetParam().folder);
    EXPECT_EQ(VitalLogPath(), GetParam().file);
    EXPECT_EQ(WriteVitalLog("x"), 1);
    EXPECT_NE(ReadFileBytes(PathOf(GetParam().file)), "");
}

INSTANTIATE_TEST_SUITE_P(Folders, VitalLogFolderTest,
                         ::testing::Values(FolderCase{"Empty", "", "QNVital.log"},
                                           FolderCase{"Plain", "sub", "sub/QNVital.log"},
                                           FolderCase{"Separator", "sub/", "sub/QNVital.log"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VitalLogTest, LoggingOffOrAnUnopenableFileWritesNothing) {
    Context().suppressLog = 1;
    EXPECT_EQ(WriteVitalLog("x"), 0);
    EXPECT_FALSE(platform::FileExists(PathOf("QNVital.log")));
    Context().suppressLog = 0;
    // A missing data folder makes the file unopenable, so nothing is written and the call returns
    // 0.
    SetDataDir(PathOf("missing"));
    EXPECT_EQ(WriteVitalLog("x"), 0);
}

TEST_F(VitalLogTest, ALineWaitsForAnotherWritersOpenAndGivesUpAfterTheRetries) {
    WriteFileBytes(PathOf("QNVital.log"), "");
    platform::File holder;
    // An exclusive open from another handle keeps WriteVitalLog from opening the file.
    ASSERT_EQ(holder.Open(PathOf("QNVital.log"), platform::Access::ReadWrite,
                          platform::ShareMode::Exclusive()),
              platform::FileStatus::Ok);
    VitalLogRetry().openTries = 4;
    const std::int64_t before = clock_.SteadyMs();
    EXPECT_EQ(WriteVitalLog("lost"), 0);
    // With the fake clock each pause adds 20 ms of steady time, so four tries give three pauses,
    // 60 ms.
    EXPECT_EQ(clock_.SteadyMs() - before, 3 * 20);  // three pauses between four tries
    holder.Close();
    EXPECT_EQ(WriteVitalLog("kept"), 1);
}

// Another process writing the log holds it unshared; the line waits for it
// and is written once it lets go.
TEST_F(VitalLogTest, ALineWaitsForAnotherProcessWritingTheLogAndIsWrittenAfter) {
    WriteFileBytes(PathOf("QNVital.log"), "");
    testsupport::ChildProcess child(testsupport::HoldUnshared(PathOf("QNVital.log")));
    // The child answers 'h' once it holds the file, so the write only starts while the file is
    // held.
    ASSERT_EQ(child.Hear(), 'h');
    testsupport::PausingClock clock;
    clock.Set(clock_.Now());
    // This clock lets the child go on its first pause, so the line should succeed after exactly
    // one wait.
    clock.LetGoAtFirstPause(child);
    platform::SetClock(&clock);
    EXPECT_EQ(WriteVitalLog("kept"), 1);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(clock.pauses, 1);
    EXPECT_NE(Log().find("\tNAME - kept"), std::string::npos) << Log();
}

TEST_F(VitalLogTest, NamedLogKeepsTheTextAsGivenAndItsHeaderEndsTheLine) {
    // The named log goes to the test folder, not to the data folder set here.
    SetDataDir(PathOf("elsewhere"));  // not used by the named log
    EXPECT_EQ(WriteNamedLog("first\n", "QN_CONVERSION.log"), 1);
    EXPECT_EQ(WriteNamedLog("second", "QN_CONVERSION.log"), 1);
    EXPECT_EQ(ReadFileBytes(PathOf("QN_CONVERSION.log")),
              Header() + "\n01/05/2024  9:05a\tNAME - first\n01/05/2024  9:05a\tNAME - second");
}

TEST_F(VitalLogTest, SystemErrorsWithATextAreLoggedOthersNot) {
    // This code gives no system text, so no line and no file appear.
    LogSystemError(12002);
    EXPECT_FALSE(platform::FileExists(PathOf("QNVital.log")));
    LogSystemError(ENOENT);
    // ENOENT's system text is logged as the line's text.
    EXPECT_NE(Log().find("\tNAME - No such file or directory\r\n"), std::string::npos);
}

// Two processes writing 1,000 lines each: every line arrives whole.
TEST_F(VitalLogTest, ConcurrentWritersLoseNoLine) {
    // A null clock means real time, so the retry pauses really sleep and the two processes
    // interleave.
    platform::SetClock(nullptr);  // real pauses between tries
    Context().logUserName = "P";
    VitalLogRetry().openTries = 5000;  // generous: a busy machine must not drop lines
    VitalLogRetry().openPauseMs = 1;
    constexpr int kLines = 1000;
    testsupport::ChildProcess child([](testsupport::ChildProcess&) {
        int written = 0;
        for (int i = 0; i < kLines; ++i) written += WriteVitalLog("child " + std::to_string(i));
        return written == kLines ? 0 : 1;
    });
    int written = 0;
    for (int i = 0; i < kLines; ++i) written += WriteVitalLog("parent " + std::to_string(i));
    EXPECT_EQ(written, kLines);
    EXPECT_EQ(child.Wait(), 0);
    std::istringstream log(Log());
    std::set<std::string> texts;
    for (std::string line; std::getline(log, line);) {
        // "\tP - " is five characters, so the text starts at dash + 5; getline leaves the '\r' on
        // each line.
        const std::size_t dash = line.find("\tP - ");
        ASSERT_NE(dash, std::string::npos) << line;
        texts.insert(line.substr(dash + 5));
    }
    // 2000 distinct texts mean no line was lost or merged with another.
    EXPECT_EQ(texts.size(), 2u * kLines);
    EXPECT_TRUE(texts.count("child 999\r") == 1 && texts.count("parent 0\r") == 1);
}

TEST_F(VitalLogTest, LogOfTheLimitStaysAndOneByteMoreIsArchivedWhole) {
    const std::string old(kVitalLogArchiveSize, 'a');
    WriteFileBytes(PathOf("QNVital.log"), old);
    ArchiveVitalLog();
    // A file of exactly the limit is left alone; only a larger one is archived.
    EXPECT_TRUE(Log() == old);

    const std::string bigger = "first bytes" + std::string(kVitalLogArchiveSize - 11, 'b') + "Z";
    ASSERT_EQ(bigger.size(), kVitalLogArchiveSize + 1);
    WriteFileBytes(PathOf("QNVital.log"), bigger);
    ArchiveVitalLog();
    EXPECT_FALSE(platform::FileExists(PathOf("QNVital.log")));
    // The archive name is the prefix plus the fixed time as MMDDYYHHMM, here 0105240905.
    const std::string archive = PathOf("QNVitalOld0105240905.log");
    const std::string note =
        "Archived log file " + PathOf("QNVital.log") + " to " + archive + " 01/05/2024 0905\n";
    const std::string stored = ReadFileBytes(archive);
    EXPECT_EQ(stored.substr(0, note.size() + 20), note + bigger.substr(0, 20));
    // The archive holds a note line naming both files and the time, followed by every byte of the
    // old log.
    EXPECT_TRUE(stored == note + bigger) << "the archive lost or changed old bytes";
    EXPECT_EQ(WriteVitalLog("new"), 1);
    // Once the log is archived, the next write starts a new file with a header.
    EXPECT_EQ(Log().rfind("Log file created on ", 0), 0u);
}

TEST_F(VitalLogTest, ArchiveWithAnEmptyFolderStaysInTheCurrentDirectory) {
    SetDataDir("");
    // With an empty data folder, the log, the archive and the note's paths are all bare relative
    // names.
    WriteFileBytes("QNVital.log", std::string(kVitalLogArchiveSize + 1, 'c'));
    ArchiveVitalLog();
    EXPECT_FALSE(platform::FileExists("QNVital.log"));
    EXPECT_EQ(ReadFileBytes("QNVitalOld0105240905.log")
                  .rfind("Archived log file QNVital.log to "
                         "QNVitalOld0105240905.log ",
                         0),
              0u);
}

TEST_F(VitalLogTest, AFailedCopyLeavesTheLogInPlace) {
    const std::string old(kVitalLogArchiveSize + 1, 'd');
    WriteFileBytes(PathOf("QNVital.log"), old);
    // A folder at the archive's name makes the copy fail, and the log must then stay where it was.
    std::filesystem::create_directory(PathOf("QNVitalOld0105240905.log"));  // cannot be a file
    ArchiveVitalLog();
    EXPECT_TRUE(Log() == old);
}

TEST(VitalArchiveAge, SixtyOneDaysBeforeMidnightIsTheBoundary) {
    const std::time_t midnight = 1704412800;  // any midnight
    struct Case {
        std::time_t created;
        bool expired;
    };
    const Case cases[] = {
        {midnight - 5270400, true},                                   // 61 days before midnight
        {midnight - 5270399, false},                                  // one second later
        {midnight - 9000000, true},  {midnight, false}, {-1, false},  // no creation time: kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VitalArchiveExpired(c.created, midnight), c.expired) << c.created;
    }
}

TEST_F(VitalLogTest, PurgeDeletesOnlyOldArchivesOfThePrefix) {
    for (const char* name : {"QNVitalOld0101240900.log", "QNVitalOld.log", "QNVitalOld1.txt",
                             "Other.log", "QNVital.log"}) {
        WriteFileBytes(PathOf(name), "x");
    }
    const std::time_t created = platform::FileCreationTime(PathOf("QNVitalOld.log"));
    // Today's midnight is then under 61 days after the creation time, so nothing is purged yet.
    clock_.Set(created + 60 * 86400);  // today's midnight is less than 61 days after
    PurgeOldVitalLogs(PathOf("QNVitalOld"));
    EXPECT_TRUE(platform::FileExists(PathOf("QNVitalOld.log")));
    clock_.Set(created + 62 * 86400);
    PurgeOldVitalLogs(PathOf("QNVitalOld"));
    EXPECT_FALSE(platform::FileExists(PathOf("QNVitalOld0101240900.log")));
    EXPECT_FALSE(platform::FileExists(PathOf("QNVitalOld.log")));
    // Names without the prefix and names not ending in ".log" are kept even when old.
    for (const char* kept : {"QNVitalOld1.txt", "Other.log", "QNVital.log"}) {
        EXPECT_TRUE(platform::FileExists(PathOf(kept))) << kept;
    }
}

TEST_F(VitalLogTest, LibraryMessagesAreTaskModalWithTheCaptionWords) {
    // Headless boxes answer MB_OK with IDOK and, below, MB_YESNO with MB_DEFBUTTON2 with the
    // default button's IDNO.
    EXPECT_EQ(ShowLibraryMessage("Saved.", platform::MB_OK), platform::IDOK);
    SetCaptionWords("");
    LibraryResources().AddString(32999, "From the table.");
    EXPECT_EQ(ShowLibraryMessageById(32999, platform::MB_YESNO | platform::MB_DEFBUTTON2),
              platform::IDNO);
    SetCaptionWords("Acme");
    ShowLibraryMessage("x", platform::MB_OK);
    const auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "Norvale Tollis");
    // Every library box gets MB_TASKMODAL added to the flags it was given.
    EXPECT_EQ(boxes[0].flags, platform::MB_OK | platform::MB_TASKMODAL);
    EXPECT_EQ(boxes[1].text, "From the table.");
    EXPECT_EQ(boxes[1].caption, "Norvale Tollis");
    EXPECT_EQ(boxes[1].flags,
              platform::MB_YESNO | platform::MB_DEFBUTTON2 | platform::MB_TASKMODAL);
    // Caption words set before a box go in front of the caption's last word.
    EXPECT_EQ(boxes[2].caption, "Acme Tollis");
}

}  // namespace
