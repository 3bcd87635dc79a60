/*
 * Tests the FHandle and FStream file wrappers: how the access and share numbers given to Open or
 * the constructors decide whether a file opens, where bytes land, text translation, buffering, and
 * which message boxes appear. Each fixture runs in a temporary directory and clears the headless
 * message-box recorder first, so each test counts only its own boxes. The last open argument
 * enables the retry question. Cross-process tests drive a child through single-character messages
 * so each side knows when the file is held or released, and /dev/full covers failing writes and
 * flushes.
 */
#include "QN_TEKRA/data/SysFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "QN_TEKRA/data/FileReports.h"
#include "QN_TEKRA/data/Resources.h"
#include "platform/text/wsprintf.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace {

using tekra::FHandle;
using tekra::FStream;
using testsupport::ChildProcess;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Base fixture: Boxes returns what the headless UI has recorded since SetUp cleared it.
class SysFileTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        platform::Headless().Clear();
    }
    std::vector<platform::ShownBox> Boxes() { return platform::Headless().Boxes(); }
};

// One row of the access table: the access code, whether f.dat exists beforehand, whether Open
// should succeed, and the file bytes after writing xy.
struct AccessCase {
    unsigned access;
    bool fileExists;
    bool opens;
    std::string after;  // file bytes after writing "xy" when the handle can write
};

void PrintTo(const AccessCase& c, std::ostream* os) {
    *os << "access " << c.access << (c.fileExists ? " existing" : " missing");
}

class AccessFlagsTest : public SysFileTest, public ::testing::WithParamInterface<AccessCase> {};

// Access 1 only reads, so only writing handles check bytes. A writing handle writes two bytes at
// its start position, so an existing abc becomes xyc when kept, and abcxy under access 6, which
// appends.
TEST_P(AccessFlagsTest, OpensAsTheTableSays) {
    const AccessCase& c = GetParam();
    if (c.fileExists) WriteFileBytes("f.dat", "abc");
    FHandle handle;
    EXPECT_EQ(handle.Open("f.dat", 0, c.access, 0, 0), c.opens ? 1 : 0);
    if (c.opens && c.access != 1) {
        EXPECT_EQ(handle.Write("xy", 2), 2u);
        handle.Close();
        EXPECT_EQ(ReadFileBytes("f.dat"), c.after);
    }
    EXPECT_TRUE(Boxes().empty()) << "the retry flag is clear";
}

// Access 1 needs the file to exist; 2 and 7 create it; 2 and 3 write over an existing file from
// its start without truncating.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessFlagsTest,
    ::testing::Values(AccessCase{1, true, true, ""}, AccessCase{1, false, false, ""},
                      AccessCase{2, false, true, "xy"}, AccessCase{2, true, true, "xyc"},
                      AccessCase{3, true, true, "xyc"}, AccessCase{6, true, true, "abcxy"},
                      AccessCase{7, false, true, "xy"}));

// These access codes match no table row: FHandle shows one box with 42901 and the path even with
// the retry flag clear, and neither FHandle nor FStream creates the file.
TEST_F(SysFileTest, UnusableAccessFlagsShow42901AndNeverOpen) {
    for (unsigned access : {0u, 4u, 5u, 8u}) {
        platform::Headless().Clear();
        FHandle handle;
        EXPECT_EQ(handle.Open("never.dat", 0, access, 0, 0), 0) << access;
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << access;
        EXPECT_NE(boxes[0].text.find("42901"), std::string::npos);
        EXPECT_NE(boxes[0].text.find("never.dat"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists("never.dat"));
        FStream stream;
        EXPECT_EQ(stream.Open("never.dat", 0, access, 0, 512, 1), 0);
        EXPECT_FALSE(std::filesystem::exists("never.dat"));
    }
}

// kModeTruncate in the mode empties the existing file on open.
TEST_F(SysFileTest, TruncateBitEmptiesAnExistingFile) {
    WriteFileBytes("t.dat", "abcdef");
    FHandle handle("t.dat", tekra::kModeTruncate, 3, 0, 1);
    ASSERT_TRUE(handle.IsOpen());
    handle.Close();
    EXPECT_EQ(ReadFileBytes("t.dat"), "");
}

// WriteAt positions before writing and Write continues after those bytes: writing at 4 into a new
// file leaves a zero byte at 3, and ! lands at 8. ReadAt from 3 asks for 16 but gets the 6 bytes
// up to the end. A negative Seek fails with a box, and Open on an open handle returns 1 and
// ignores the new path.
TEST_F(SysFileTest, HandleMovesBytesAtItsPosition) {
    FHandle handle("h.dat", tekra::kModeUntranslated, 3, 3, 1);
    ASSERT_TRUE(handle.IsOpen());
    EXPECT_EQ(handle.FullPath(), std::filesystem::absolute("h.dat").string());
    EXPECT_EQ(handle.GivenPath(), "h.dat");
    EXPECT_EQ(handle.WriteAt(4, "wxyz", 4), 4u);
    EXPECT_EQ(handle.Write("!", 1), 1u);
    char buffer[16] = {};
    EXPECT_EQ(handle.ReadAt(3, buffer, 16), 6u) << "a short read is not a failure";
    EXPECT_EQ(std::memcmp(buffer, "\0wxyz!", 6), 0);
    EXPECT_EQ(handle.Seek(-1), 0);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(handle.Open("other.dat", 0, 3, 0, 1), 1) << "already open: nothing done";
    EXPECT_FALSE(std::filesystem::exists("other.dat"));
}

// With retry on, a missing file gives one kMsgFileError box filled with the error code, the given
// path and the system's text for that code.
TEST_F(SysFileTest, FailedOpenWithRetryShows8020) {
    FHandle handle;
    EXPECT_EQ(handle.Open("missing.dat", 0, 1, 0, 1), 0);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              platform::FormatTyped(tekra::ResourceText(tekra::kMsgFileError),
                                    {2, "missing.dat", platform::SystemErrorText(2)}));
    EXPECT_NE(boxes[0].text.find("missing.dat"), std::string::npos);
    EXPECT_EQ(boxes[0].caption, "Norvale Tollis");
}

// Transfers on a handle that never opened fail and each shows its own box; Close then returns 0.
TEST_F(SysFileTest, ClosedHandleReportsEveryTransfer) {
    FHandle handle;
    char byte;
    EXPECT_EQ(handle.Read(&byte, 1), 0u);
    EXPECT_EQ(handle.Seek(0), 0);
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(handle.Close(), 0);
}

// The null device name matches in any letter case, creates nothing in the directory, and is not
// held, so a second deny-all open still succeeds. A successful stream Write returns 1.
TEST_F(SysFileTest, NullDeviceInAnyCaseOpensNoFileHere) {
    FStream stream("nUl", 0, 2, 3, 512, 1);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.Write("data\n", 5), 1);
    FStream second("NUL", 0, 2, 3, 512, 1);
    EXPECT_TRUE(second.IsOpen()) << "the null device is never held";
    EXPECT_EQ(stream.Close(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(Dir()));
    EXPECT_TRUE(Boxes().empty());
}

// Text mode turns each newline into carriage return plus newline on write, so a line already
// ending in \r\n gets a second carriage return, and folds \r\n back to \n on read: three bytes
// read give x, newline, y. The next read gives kEndOfFileIndication and sets Eof without a box,
// and after Seek(0) reading works again. kModeUntranslated reads the raw bytes.
TEST_F(SysFileTest, TextStreamWritesSettingsLineByteExactAndReadsItBack) {
    FStream out("Merchant.ini", 0, 2, 3, 512, 1);
    ASSERT_TRUE(out.IsOpen());
    const char line[] = "a=b\r\n";
    EXPECT_EQ(out.Write(line, 5), 1);
    EXPECT_EQ(out.Close(), 0);
    EXPECT_EQ(ReadFileBytes("Merchant.ini"), "a=b\r\r\n");

    WriteFileBytes("m.txt", "x\r\ny");
    FStream in("m.txt", 0, 1, 1, 512, 1);
    char buffer[3] = {};
    EXPECT_EQ(in.Read(buffer, 3), 1);
    EXPECT_EQ(std::string(buffer, 3), "x\ny");
    EXPECT_EQ(in.Read(buffer, 1), tekra::kEndOfFileIndication);
    ASSERT_NE(in.Stream(), nullptr);
    EXPECT_TRUE(in.Stream()->Eof());
    EXPECT_EQ(in.Seek(0), 0);
    EXPECT_EQ(in.Read(buffer, 1), 1);
    EXPECT_TRUE(Boxes().empty()) << "end of file shows nothing";

    FStream raw("m.txt", tekra::kModeUntranslated, 1, 0, 0, 1);
    char bytes[4];
    EXPECT_EQ(raw.Read(bytes, 4), 1);
    EXPECT_EQ(std::string(bytes, 4), "x\r\ny");
}

// A requested buffer above 65535 is cut to 65535; 0 leaves the stream unbuffered, so written bytes
// reach the file before Close, and Close drops the stream.
TEST_F(SysFileTest, StreamBufferIsCutTo65535AndZeroIsUnbuffered) {
    FStream big("big.dat", 0, 3, 0, 100000, 1);
    EXPECT_EQ(big.BufferSize(), 65535u);
    ASSERT_NE(big.Stream(), nullptr);
    EXPECT_TRUE(big.Stream()->IsBuffered());
    FStream none("none.dat", 0, 3, 0, 0, 1);
    EXPECT_EQ(none.BufferSize(), 0u);
    EXPECT_FALSE(none.Stream()->IsBuffered());
    EXPECT_EQ(none.Write("abc", 3), 1);
    EXPECT_EQ(ReadFileBytes("none.dat"), "abc");
    EXPECT_EQ(none.Close(), 0);
    EXPECT_EQ(none.Stream(), nullptr);
    EXPECT_FALSE(none.IsOpen());
}

// A deny-all holder refuses a second open from this same process; readers that deny writing admit
// each other but refuse a writer. Without the retry flag these refusals show no box.
TEST_F(SysFileTest, ShareTypeThreeRefusesSecondOpenOfThisProcessSilently) {
    FHandle first("s.dat", 0, 3, 3, 0);
    ASSERT_TRUE(first.IsOpen());
    FHandle second("s.dat", 0, 1, 0, 0);
    EXPECT_FALSE(second.IsOpen());
    WriteFileBytes("r.dat", "r");
    FHandle reader("r.dat", 0, 1, 1, 0);  // read, deny write
    FHandle otherReader("r.dat", 0, 1, 1, 0);
    EXPECT_TRUE(otherReader.IsOpen());
    FHandle writer("r.dat", 0, 2, 0, 0);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_TRUE(Boxes().empty());
}

// A read/write holder with each share type against a plain reader and a plain
// writer; a type outside 0-3 passes share code 0 and so denies nothing.
TEST_F(SysFileTest, ShareTypesDecideWhichLaterOpensAreRefused) {
    struct Case {
        unsigned share;
        bool readerOpens;
        bool writerOpens;
    };
    // Share 1 admits the reader only, share 2 the writer only, share 3 neither.
    const Case cases[] = {{0, true, true},   {1, true, false}, {2, false, true},
                          {3, false, false}, {4, true, true},  {9, true, true}};
    WriteFileBytes("share.dat", "x");
    for (const Case& c : cases) {
        // The holder closes at the end of each pass, so the next share type starts with the file
        // free.
        FHandle holder("share.dat", 0, 3, c.share, 0);
        ASSERT_TRUE(holder.IsOpen()) << "share " << c.share;
        FHandle reader("share.dat", 0, 1, 0, 0);
        EXPECT_EQ(reader.IsOpen(), c.readerOpens) << "share " << c.share;
        FHandle writer("share.dat", 0, 2, 0, 0);
        EXPECT_EQ(writer.IsOpen(), c.writerOpens) << "share " << c.share;
    }
    EXPECT_TRUE(Boxes().empty());
}

// Answers the retry question only after the other process has closed.
class CloseChildThenAnswer : public platform::UiBackend {
  public:
    explicit CloseChildThenAnswer(ChildProcess& child) : child_(child) {}
    // Sends c, the child's cue to close, and blocks until the child reports d; only then is the
    // box recorded and answered by the headless backend.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        child_.Tell('c');
        child_.Hear();
        return platform::Headless().MessageBox(text, caption, flags);
    }

  private:
    ChildProcess& child_;
};

TEST_F(SysFileTest, ExclusiveOpenInAnotherProcessAsksAndYesRetriesAfterClose) {
    WriteFileBytes("shared.dat", "x");
    // The child opens with deny-all share, reports o, closes on the parent's next message, reports
    // d, and exits 0 after one more message; a failed open exits 1.
    ChildProcess child([](ChildProcess& self) {
        FHandle held("shared.dat", 0, 3, 3, 0);
        if (!held.IsOpen()) return 1;
        self.TellParent('o');
        self.HearParent();
        held.Close();
        self.TellParent('d');
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(child.Hear(), 'o');

    // Without the retry flag the refused open fails and shows nothing.
    FHandle silent("shared.dat", 0, 1, 0, 0);
    EXPECT_FALSE(silent.IsOpen());
    EXPECT_TRUE(Boxes().empty());

    // The backend is installed only around the asking open and removed again before its object
    // goes out of scope.
    CloseChildThenAnswer backend(child);
    platform::SetUiBackend(&backend);
    FHandle asking("shared.dat", 0, 1, 0, 1);
    platform::SetUiBackend(nullptr);
    EXPECT_TRUE(asking.IsOpen());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The file shared.dat is in use by another user.\n\n" +
                                 tekra::ResourceText(tekra::kMsgFileLockedRetry));
    // The question offers Yes and No with Yes as the default; the recorded answer is Yes, so the
    // open is retried after the child closed.
    EXPECT_EQ(boxes[0].flags & 0x0F, platform::MB_YESNO);
    EXPECT_EQ(boxes[0].flags & 0x0F00, platform::MB_DEFBUTTON1) << "Yes is the default";
    EXPECT_EQ(boxes[0].answer, platform::IDYES);
    // Lets the child finish so Wait returns its exit code.
    child.Tell('e');
    EXPECT_EQ(child.Wait(), 0);
}

// This process holds the file itself; the first Yes only leads to a second question, and No ends
// the retries with a failure box naming the file.
TEST_F(SysFileTest, RetryAnsweredNoShows8020) {
    FHandle held("busy.dat", 0, 3, 3, 0);
    ASSERT_TRUE(held.IsOpen());
    platform::Headless().QueueAnswer(platform::IDYES);
    platform::Headless().QueueAnswer(platform::IDNO);
    FHandle asking("busy.dat", 0, 1, 0, 1);
    EXPECT_FALSE(asking.IsOpen());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u) << "two questions, then the failure";
    EXPECT_NE(boxes[2].text.find("busy.dat"), std::string::npos);
}

}  // namespace

namespace {

// /dev/full takes every open and refuses every write with "no space".
class FullDeviceTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Skips the test where the device is missing, before clearing the recorder.
        if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
        platform::Headless().Clear();
    }
};

// A 512-byte buffered stream takes the write into its buffer and returns 1; the flush at Close
// fails, so Close returns nonzero but still closes, with one kMsgCloseFailed box naming the path
// and the system error text. Unbuffered, the same write fails at once with 0, as does an FHandle
// write, each with its own box.
TEST_F(FullDeviceTest, FailedFlushAtCloseShows8019AndFailedWriteShows8020) {
    tekra::FStream buffered("/dev/full", 0, 2, 0, 512, 1);
    ASSERT_TRUE(buffered.IsOpen());
    EXPECT_EQ(buffered.Write("abc", 3), 1) << "still in the buffer";
    EXPECT_NE(buffered.Close(), 0);
    EXPECT_FALSE(buffered.IsOpen());
    auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, platform::FormatTyped(tekra::ResourceText(tekra::kMsgCloseFailed),
                                                   {"/dev/full", platform::SystemErrorText(28)}));

    platform::Headless().Clear();
    tekra::FStream direct("/dev/full", 0, 2, 0, 0, 1);
    ASSERT_TRUE(direct.IsOpen());
    EXPECT_EQ(direct.Write("abc", 3), 0);
    tekra::FHandle handle("/dev/full", 0, 2, 0, 1);
    EXPECT_EQ(handle.Write("abc", 3), 0u);
    boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.rfind("File error 28 on /dev/full.", 0), 0u) << boxes[0].text;
}

}  // namespace
