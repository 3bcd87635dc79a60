/*
 * Tests message-file lookup, message boxes, message-based file reports and the error log. The
 * fixture writes two message files into a temporary folder and points the context at them. It
 * fixes the clock and makes every regional lookup return nothing, so that defaults apply. Boxes
 * are recorded by platform::Headless instead of being shown, and tests read them back through
 * Boxes(). TearDown undoes each of these settings so that later tests start clean.
 */
#include "QN_TEKRA/data/MessageFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "QN_TEKRA/data/ErrorLog.h"
#include "QN_TEKRA/data/FileReports.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/RegionalSettings.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/os/regional.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A data folder with both message files, a fixed clock (5 January 2024,
// 9:05 local), the default regional values and an empty box record.
class MessageFileTest : public testsupport::TempDirTest {
  protected:
    // The value source is set before ReloadRegionalSettings so that the reloaded settings take the
    // defaults.
    void SetUp() override {
        TempDirTest::SetUp();
        clock_.Set(platform::MakeLocalTime(2024, 1, 5, 9, 5, 0));
        platform::SetClock(&clock_);
        platform::SetRegionalValueSource(
            [](const std::string&, const std::string&) -> std::optional<std::string> {
                return std::nullopt;
            });
        ReloadRegionalSettings();
        platform::Headless().Clear();
        appPath_ = PathOf("TEKRA.msg");
        sysPath_ = PathOf("TEKRA_syserr.msg");
        Context().messageFilePath = appPath_;
        Context().sysErrMessageFilePath = sysPath_;
        // The lines cover a duplicate number (the first wins), a tab separator, a "\n" escape, a
        // line with no number, and printf directives. The 600 line has 127 'A's followed on the
        // same line by "700 …", which makes it longer than the kept text. The last line has no
        // line end.
        WriteFileBytes(appPath_,
                       "100 First message\r\n"
                       "200\tTwo lines:\\nsecond\r\n"
                       "100 A later 100\r\n"
                       "no number on this line\r\n"
                       "600 " +
                           std::string(127, 'A') +
                           "700 not a message of its own\r\n"
                           "300 Unsafe %s%s%n text\r\n"
                           "310 Count %d of %s\r\n"
                           "400 Last line without an end");
        WriteFileBytes(sysPath_, "42901 The file %s cannot be opened: bad access flags.\n");
    }
    // Clears the reporter installed by UseMessageFileReports as well as the context paths, clock
    // and regional source.
    void TearDown() override {
        ResetContext();
        SetFileReports(nullptr);
        platform::SetRegionalValueSource(nullptr);
        platform::SetClock(nullptr);
        ReloadRegionalSettings();
        platform::Headless().Clear();
        TempDirTest::TearDown();
    }
    std::vector<platform::ShownBox> Boxes() { return platform::Headless().Boxes(); }

    platform::FakeClock clock_;
    std::string appPath_;
    std::string sysPath_;
};

// A line without a number is found under 0, and a last line without a line end is still read.
TEST_F(MessageFileTest, FindsTheFirstLineWithTheNumber) {
    EXPECT_EQ(LookupMessageText(appPath_, 100), "First message");
    EXPECT_EQ(LookupMessageText(appPath_, 200), "Two lines:\nsecond");
    EXPECT_EQ(LookupMessageText(appPath_, 400), "Last line without an end");
    EXPECT_EQ(LookupMessageText(appPath_, 0), "no number on this line");
    EXPECT_TRUE(Boxes().empty());
}

// The text is cut to kMessageTextLength: 127 'A's plus "700 " is 131 characters. The cut-off "700"
// is not a message, so looking up 700 gives the not-found text with the file's absolute path.
TEST_F(MessageFileTest, LongLinesAreCutAndTheirTailIsNoMessage) {
    std::string text = LookupMessageText(appPath_, 600);
    EXPECT_EQ(text.size(), kMessageTextLength);
    EXPECT_EQ(text, std::string(127, 'A') + "700 ");
    std::string full = std::filesystem::absolute(appPath_).string();
    EXPECT_EQ(LookupMessageText(appPath_, 700),
              "Error No. 700. No error description found in message file " + full + ".");
}

// An empty path returns an empty string. A missing file gives a shorter not-found text that names
// no file.
TEST_F(MessageFileTest, MissingNumberFileAndPath) {
    std::string full = std::filesystem::absolute(appPath_).string();
    EXPECT_EQ(LookupMessageText(appPath_, 999),
              "Error No. 999. No error description found in message file " + full + ".");
    EXPECT_EQ(LookupMessageText("", 100), "");
    EXPECT_EQ(LookupMessageText(PathOf("missing.msg"), 5),
              "Error No. 5. No error description available.");
}

// The text is used as a format only when arguments are passed and match its directives. Without
// arguments, "%s%s%n" is shown as stored. With one string for "%d of %s", the raw text is shown.
// AppMessageBox returns IDOK when no answer is queued.
TEST_F(MessageFileTest, TextsAreFormatsForTypedArgumentsOnly) {
    ShowAppMessage(300);
    ShowAppMessage(310, 3, "a.dat");
    ShowAppMessage(310, "a.dat");
    EXPECT_EQ(AppMessageBox(100), platform::IDOK);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "Unsafe %s%s%n text");
    EXPECT_EQ(boxes[1].text, "Count 3 of a.dat");
    EXPECT_EQ(boxes[2].text, "Count %d of %s");
    EXPECT_EQ(boxes[0].caption, "Norvale Electronic Payment Processing");
    EXPECT_EQ(boxes[0].flags, platform::MB_OK);
}

// 42901 from the system file supplies the access-flags text. AskRetry shows a yes/no box, and the
// queued IDNO makes it return false.
TEST_F(MessageFileTest, FileReportsGoThroughTheMessageRoutines) {
    UseMessageFileReports();
    ActiveFileReports().AccessFlagsError("x.dat");
    platform::Headless().QueueAnswer(platform::IDNO);
    EXPECT_FALSE(ActiveFileReports().AskRetry("x.dat"));
    ActiveFileReports().FileError(2, "x.dat", "No such file or directory");
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "The file x.dat cannot be opened: bad access flags.");
    EXPECT_EQ(boxes[1].text,
              "The file x.dat is in use by another user.\n\nDo you want to try again");
    EXPECT_EQ(boxes[1].flags, platform::MB_YESNO);
    EXPECT_EQ(boxes[2].text, "File error 2 on x.dat.\nNo such file or directory");
}

// Returns 0 and creates no file while no log path is set.
TEST_F(MessageFileTest, ErrorLogIsOffWhileItsPathIsEmpty) {
    EXPECT_EQ(WriteErrorLog(42, "text", nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(PathOf("err.log")));
}

// An entry is the date, the clock's time "905a", the number right-aligned in 5 columns, and the
// computer name cut to 15 characters and padded to 20, then CRLF. Each text follows with 20 blanks
// in front. ErrorLogPrintf appends a one-line entry ending in CRLF and also shows the text in a
// box.
TEST_F(MessageFileTest, ErrorLogEntryIsByteExact) {
    SetErrorLogPath(PathOf("err.log"));
    EXPECT_EQ(WriteErrorLog(42, "first text", "second"), 1);
    std::string computer = platform::ComputerName(15);
    computer.resize(20, ' ');
    std::string expected = "1/5/2024    905a    HXWIN ERROR #    42   Computer: " + computer +
                           "\r\n" + std::string(19, ' ') + " first text" + std::string(19, ' ') +
                           " second";
    EXPECT_EQ(ReadFileBytes(PathOf("err.log")), expected);

    ErrorLogPrintf("Count %d", 7);
    EXPECT_EQ(ReadFileBytes(PathOf("err.log")),
              expected + "1/5/2024    905a    Computer: " + computer + " - Count 7\r\n");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Count 7");
}

// The shown text is cut to 127 characters and the logged text to 255.
TEST_F(MessageFileTest, ShowAndLogCutsTheShownAndLoggedTexts) {
    SetErrorLogPath(PathOf("err.log"));
    std::string shown(200, 's');
    std::string logged(300, 'l');
    ShowAndLogError(9, logged.c_str(), shown.c_str());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, std::string(127, 's'));
    std::string log = ReadFileBytes(PathOf("err.log"));
    EXPECT_NE(log.find(std::string(19, ' ') + " " + std::string(255, 'l')), std::string::npos);
    EXPECT_EQ(log.find(std::string(256, 'l')), std::string::npos);

    ShowAndLogAppMessage(310, 2, "b.dat");
    EXPECT_EQ(Boxes().back().text, "Count 2 of b.dat");
    EXPECT_NE(ReadFileBytes(PathOf("err.log")).find("HXWIN ERROR #   310"), std::string::npos);
}

// Every message number the system requests must be found, so no lookup may fall back to the "Error
// No." text. The loop adds 40130 to 40230 in steps of 10, which is 11 more numbers. Message 3300
// in the application file must span more than one line.
TEST(ShippedMessageFiles, HoldEveryNumberTheSystemAsksFor) {
    // From the checkout (the compiler's name of this file may be relative to
    // the build folder, not to where the test runs).
    auto folder = std::filesystem::path(TEKRA_SAMPLES_DIR).parent_path().parent_path() /
                  "QN_TEKRA/data/messages";
    std::vector<std::uint32_t> sysErr = {220,   240,   40290, 40300, 40400, 41801,
                                         41802, 41803, 42901, 43900, 44001, 44100};
    for (std::uint32_t n = 40130; n <= 40230; n += 10) sysErr.push_back(n);
    for (std::uint32_t n : sysErr) {
        std::string text = LookupMessageText((folder / "TEKRA_syserr.msg").string(), n);
        EXPECT_EQ(text.find("Error No."), std::string::npos) << n;
    }
    std::string app = LookupMessageText((folder / "TEKRA.msg").string(), 3300);
    EXPECT_EQ(app.find("Error No."), std::string::npos);
    EXPECT_NE(app.find('\n'), std::string::npos);
}

}  // namespace
