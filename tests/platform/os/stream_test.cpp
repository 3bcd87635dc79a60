/*
 * Tests Stream, a stdio-like stream attached to an already open File with an fopen-style mode
 * string and a caller-given buffer. In text mode, writes turn LF into CR LF and reads turn CR LF
 * into LF, while Tell and Seek count bytes on disk. Binary mode passes bytes through unchanged.
 * Also covered are append, buffered and unbuffered writes, line reading, and refusal of a mode the
 * file's access does not allow.
 */
#include "platform/os/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using platform::Access;
using platform::Disposition;
using platform::File;
using platform::FileStatus;
using platform::ShareMode;
using platform::Stream;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// buffer_ is a member so it lives as long as stream_, which is handed only its pointer.
class StreamTest : public testsupport::TempDirTest {
  protected:
    // Opens `name` and attaches a stream with `mode` and a buffer of `size`.
    void OpenStream(const std::string& name, Access access, const std::string& mode,
                    std::size_t size) {
        // OpenAlways creates a missing file, so tests that write a new name need no setup.
        ASSERT_EQ(file_.Open(name, access, ShareMode::None(), Disposition::OpenAlways),
                  FileStatus::Ok);
        buffer_.assign(size, '\0');
        ASSERT_TRUE(stream_.Attach(file_, mode, buffer_.data(), size));
    }
    std::string ReadAll() {
        std::string out;
        char c;
        while (stream_.Read(&c, 1) == 1) out.push_back(c);
        return out;
    }

    File file_;
    std::vector<char> buffer_;
    Stream stream_;
};

TEST_F(StreamTest, TextModeWritesCrLfAndSettingsLinesEndInCrCrLf) {
    OpenStream("t.ini", Access::ReadWrite, "w", 512);
    // The return counts the 5 characters given. On disk the LF gains a CR before it, so "a=b\r\n"
    // becomes "a=b\r\r\n", and with "x\r\ny\r\n" that makes 12 bytes.
    EXPECT_EQ(stream_.WriteText("a=b\r\n"), 5u);
    EXPECT_EQ(stream_.WriteText("x\ny\n"), 4u);
    EXPECT_EQ(stream_.Tell(), 12) << "positions count bytes on disk";
    EXPECT_EQ(stream_.Close(), 0);
    EXPECT_EQ(ReadFileBytes("t.ini"), "a=b\r\r\nx\r\ny\r\n");
}

// Reads through buffers of several sizes so that a CR LF pair straddles the
// end of the buffer somewhere.
TEST_F(StreamTest, TextModeReadsCrLfAsLfAtAnyBufferSize) {
    // Only a CR directly before an LF is dropped. "cd\r\r\n" reads as "cd\r\n", a lone CR before
    // 'f' stays, and the final CR at end of file stays. This turns 17 disk bytes into 13
    // characters.
    const std::string disk = "ab\r\ncd\r\r\ne\rf\r\n\r\n\r";
    const std::string expected = "ab\ncd\r\ne\rf\n\n\r";
    // Sizes 2 to 5 place a CR LF pair across a buffer edge somewhere in the text.
    for (std::size_t size : {0u, 2u, 3u, 4u, 5u, 512u}) {
        WriteFileBytes("r.txt", disk);
        OpenStream("r.txt", Access::Read, "r", size);
        EXPECT_EQ(ReadAll(), expected) << "buffer " << size;
        EXPECT_TRUE(stream_.Eof());
        // After reading everything, Tell is the disk size 17, not the 13 characters delivered.
        EXPECT_EQ(stream_.Tell(), static_cast<std::int64_t>(disk.size()));
        stream_.Close();
    }
}

TEST_F(StreamTest, BinaryModeKeepsBytes) {
    OpenStream("b.dat", Access::ReadWrite, "w+b", 16);
    stream_.WriteText("a\nb\r\n");
    // Read-write binary mode lets the stream seek back and read what it just wrote, with no CR
    // added.
    ASSERT_EQ(stream_.Seek(0), 0);
    EXPECT_EQ(ReadAll(), "a\nb\r\n");
    stream_.Close();
    EXPECT_EQ(ReadFileBytes("b.dat"), "a\nb\r\n");
}

TEST_F(StreamTest, LinesAndReturnToANotedPosition) {
    // "One=1\r\r\n" reads back as "One=1\r\n" with its terminator kept, and Tell is then 8 disk
    // bytes though 7 characters were returned.
    WriteFileBytes("s.ini", "One=1\r\r\nTwo=2\r\r\nThree=3");
    OpenStream("s.ini", Access::Read, "r", 64);
    std::string line;
    ASSERT_TRUE(stream_.GetLine(line));
    EXPECT_EQ(line, "One=1\r\n");
    std::int64_t noted = stream_.Tell();
    EXPECT_EQ(noted, 8);
    ASSERT_TRUE(stream_.GetLine(line));
    EXPECT_EQ(line, "Two=2\r\n");
    ASSERT_EQ(stream_.Seek(noted), 0);
    char small[5];
    // A 5-byte array takes 4 characters plus the NUL, so the next GetLine returns the rest of that
    // line, "2\r\n".
    ASSERT_TRUE(stream_.GetLine(small, sizeof small));
    EXPECT_STREQ(small, "Two=");
    ASSERT_TRUE(stream_.GetLine(line));
    ASSERT_TRUE(stream_.GetLine(line));
    // A last line with no terminator is still returned, and only the call after it fails.
    EXPECT_EQ(line, "Three=3");
    EXPECT_FALSE(stream_.GetLine(line));
    EXPECT_TRUE(stream_.Eof());
}

TEST_F(StreamTest, AppendWritesAtEndAfterSeekAndUnbufferedWritesGoOutAtOnce) {
    WriteFileBytes("a.log", "old");
    // In append mode writes land at the end even after Seek(0). A buffer size of 0 makes each
    // write reach the disk at once.
    OpenStream("a.log", Access::ReadWrite, "a+b", 0);
    ASSERT_EQ(stream_.Seek(0), 0);
    stream_.WriteText("new");
    EXPECT_EQ(ReadFileBytes("a.log"), "oldnew") << "unbuffered: on disk before close";
    ASSERT_EQ(stream_.Seek(0), 0);
    EXPECT_EQ(ReadAll(), "oldnew");
    stream_.Close();
}

TEST_F(StreamTest, BufferedWritesWaitForFlush) {
    // With a 64-byte buffer, "abc" stays in memory until Flush.
    OpenStream("w.dat", Access::ReadWrite, "r+b", 64);
    stream_.WriteText("abc");
    EXPECT_EQ(ReadFileBytes("w.dat"), "");
    EXPECT_EQ(stream_.Flush(), 0);
    EXPECT_EQ(ReadFileBytes("w.dat"), "abc");
    // A buffer smaller than the data flushes as it fills.
    stream_.WriteText(std::string(200, 'x'));
    // 192 is three full 64-byte buffers. Close then writes the rest, making 3 + 200 = 203 bytes.
    EXPECT_GE(ReadFileBytes("w.dat").size(), 192u);
    stream_.Close();
    EXPECT_EQ(ReadFileBytes("w.dat").size(), 203u);
}

TEST_F(StreamTest, ModeMustMatchFileAccess) {
    WriteFileBytes("m.dat", "x");
    ASSERT_EQ(file_.Open("m.dat", Access::Read, ShareMode::None()), FileStatus::Ok);
    // The file is open for reading only, so "r+" is refused, "q" is no mode at all, and plain "r"
    // with no buffer is accepted.
    EXPECT_FALSE(stream_.Attach(file_, "r+", nullptr, 0));
    EXPECT_FALSE(stream_.Attach(file_, "q", nullptr, 0));
    ASSERT_TRUE(stream_.Attach(file_, "r", nullptr, 0));
    // A write through a read-only stream writes nothing and sets the error flag. A negative seek
    // returns -1.
    EXPECT_EQ(stream_.Write("y", 1), 0u);
    EXPECT_TRUE(stream_.Error());
    EXPECT_EQ(stream_.Seek(-1), -1);
}

}  // namespace
