// The small rules of initialisation and the frame: receipt options, merchant
// suffixes, amounts, the exception wall, the message-file install and the
// ACH log archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/settings/Application.h"
#include "platform/os/clock.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

using namespace tekra;

// Values 0, 1 and 2 are stored as given, and every other value, including both int32 extremes, is
// stored as 1. The given value is streamed on failure so the failing case is named.
TEST(ReceiptOption, ZeroToTwoAreKeptEverythingElseGivesOne) {
    const struct {
        int given, stored;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {-1, 1}, {INT32_MIN, 1}, {INT32_MAX, 1}};
    for (const auto& c : cases) EXPECT_EQ(StoredReceiptOption(c.given), c.stored) << c.given;
}

// Id 59999 leaves both names alone. Any other id inserts "_<id>" before the first dot, or at the
// end when there is none. If the merchant name already holds the suffix, neither name changes, but
// a practice name holding it still gets another, so Practice_7.ini becomes Practice_7_7.ini. A
// name starting with a dot stays as it is, and an empty name becomes just the suffix.
TEST(MerchantSuffix, GoesBeforeTheFirstDotOfBothNamesUnlessTheMerchantNameHasIt) {
    const struct {
        std::int64_t id;
        const char *merchant, *practice, *merchantOut, *practiceOut;
    } cases[] = {
        {59999, "Merchant.ini", "Practice.ini", "Merchant.ini", "Practice.ini"},
        {7, "Merchant.ini", "Practice.ini", "Merchant_7.ini", "Practice_7.ini"},
        {12, "Merchant.ini", "Practice.ini", "Merchant_12.ini", "Practice_12.ini"},
        {7, "Merchant_7.ini", "Practice.ini", "Merchant_7.ini", "Practice.ini"},
        {7, "Merchant.ini", "Practice_7.ini", "Merchant_7.ini", "Practice_7_7.ini"},
        {7, "Merchant", "Practice", "Merchant_7", "Practice_7"},
        {7, ".ini", ".ini", ".ini", ".ini"},
        {7, "a.b.ini", "p.x.ini", "a_7.b.ini", "p_7.x.ini"},
        {7, "", "", "_7", "_7"},
    };
    for (const auto& c : cases) {
        // Copies are needed because ApplyMerchantSuffix rewrites both strings in place.
        std::string merchant = c.merchant, practice = c.practice;
        ApplyMerchantSuffix(c.id, merchant, practice);
        EXPECT_EQ(merchant, c.merchantOut) << c.merchant;
        EXPECT_EQ(practice, c.practiceOut) << c.practice;
    }
}

// The data directory is pointed at the temporary directory so the export log lands there. The
// library context is reset before that directory is removed, so no shared state carries into the
// next test.
class ExportFrameTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SetDataDir(Dir());
    }
    void TearDown() override {
        ResetContext();
        TempDirTest::TearDown();
    }
};

// RunExport catches both std::exception and non-standard throws, returns the given failure value
// (0 or -1), and logs the message or "unknown exception" under the export's name to QNVital.log. A
// body that returns normally has its value passed through.
TEST_F(ExportFrameTest, ABodyThatThrowsGivesTheFailureValueAndNullTextsReadEmpty) {
    EXPECT_EQ(RunExport("Thrower", 0, []() -> int { throw std::runtime_error("boom"); }), 0);
    EXPECT_EQ(RunExport("Thrower", -1, []() -> int { throw 42; }), -1);
    EXPECT_EQ(RunExport("Fine", 0, [] { return 7; }), 7);
    // HostText turns a null pointer into an empty string instead of failing.
    EXPECT_EQ(HostText(nullptr), "");
    EXPECT_EQ(HostText("a b"), "a b");
    const std::string log = testsupport::ReadFileBytes(PathOf("QNVital.log"));
    EXPECT_NE(log.find("Thrower failed: boom"), std::string::npos);
    EXPECT_NE(log.find("Thrower failed: unknown exception"), std::string::npos);
}

class FolderTest : public testsupport::TempDirTest {};

// The fixture directory is taken as the working directory, so "data" resolves under it, while
// absolute and empty paths come back unchanged.
TEST_F(FolderTest, ARelativeDataPathIsMadeAbsoluteOnce) {
    const std::string cwd = Dir();
    EXPECT_EQ(AbsoluteDataPath("data"), cwd + "/data");
    EXPECT_EQ(AbsoluteDataPath("/abs/data"), "/abs/data");
    EXPECT_EQ(AbsoluteDataPath(""), "");
}

// Both message files sit in the source folder. Only the one missing from the data folder is
// copied, so the local edit of TEKRA.msg survives.
TEST_F(FolderTest, MessageFilesAreCopiedWhenMissingAndNeverOverwritten) {
    testsupport::WriteFileBytes(PathOf("TEKRA.msg"), "shipped");
    testsupport::WriteFileBytes(PathOf("TEKRA_syserr.msg"), "shipped sys");
    std::filesystem::create_directory(PathOf("data"));
    testsupport::WriteFileBytes(PathOf("data/TEKRA.msg"), "local edit");
    InstallMessageFiles(Dir(), PathOf("data"));
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("data/TEKRA.msg")), "local edit");
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("data/TEKRA_syserr.msg")), "shipped sys");
    // Other workstations' users read the installed copy as any file made
    // in the folder: no private mode of its own.
    EXPECT_EQ(std::filesystem::status(PathOf("data/TEKRA_syserr.msg")).permissions(),
              std::filesystem::status(PathOf("data/TEKRA.msg")).permissions());
}

// A fake clock is installed for the whole test so archive names and the note's timestamp are
// fixed. TearDown clears it so later tests are not left on it.
class AchArchiveTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // 2026-03-04 09:05 local time.
        clock_.Set(platform::MakeLocalTime(2026, 3, 4, 9, 5, 0));
        platform::SetClock(&clock_);
    }
    void TearDown() override {
        platform::SetClock(nullptr);
        TempDirTest::TearDown();
    }
    platform::FakeClock clock_;
};

// The limit is 0x100000 bytes. A log of exactly that size stays in place, while one byte more
// renames it to ACH_Trans plus the clock's month, day and two-digit year. It then appends a note
// naming source, target, the date and the HHMM time.
TEST_F(AchArchiveTest, OneMebibyteStaysOneByteMoreIsArchivedWithTheNoteAtItsEnd) {
    const std::string exact(0x100000, 'a');
    testsupport::WriteFileBytes(PathOf("ACH_Trans.log"), exact);
    ArchiveAchTransLogIn(Dir());
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("ACH_Trans.log")), exact);

    testsupport::WriteFileBytes(PathOf("ACH_Trans.log"), exact + "b");
    ArchiveAchTransLogIn(Dir());
    EXPECT_FALSE(std::filesystem::exists(PathOf("ACH_Trans.log")));
    const std::string archived = testsupport::ReadFileBytes(PathOf("ACH_Trans030426.log"));
    // ASSERT rather than EXPECT, so the slicing checks below only run once the note is known to be
    // present.
    ASSERT_GT(archived.size(), exact.size() + 1);
    EXPECT_EQ(archived.substr(0, exact.size() + 1), exact + "b");
    EXPECT_EQ(archived.substr(exact.size() + 1), "Archived log file " + PathOf("ACH_Trans.log") +
                                                     " to " + PathOf("ACH_Trans030426.log") +
                                                     " 03/04/2026 0905\n");
}

// When that day's archive already exists, both files are left as they were: the oversized log
// keeps all 0x100001 bytes and the earlier archive is not overwritten.
TEST_F(AchArchiveTest, AnArchiveOfTheSameDayIsNeverReplaced) {
    testsupport::WriteFileBytes(PathOf("ACH_Trans030426.log"), "earlier");
    testsupport::WriteFileBytes(PathOf("ACH_Trans.log"), std::string(0x100001, 'a'));
    ArchiveAchTransLogIn(Dir());
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("ACH_Trans030426.log")), "earlier");
    EXPECT_EQ(testsupport::ReadFileBytes(PathOf("ACH_Trans.log")).size(), 0x100001u);
}

}  // namespace
}  // namespace frametest
