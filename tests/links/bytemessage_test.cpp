/*
 * Tests the message buffer and its helpers: parity and LRC over the bytes of a CByteMessage, how
 * each buffer call behaves when another thread holds the buffer's timed mutex, bounds-checked
 * field reading, searching and appending on a CUCharArray, the masked field log line, and the XML
 * element text helpers. Each fixture test loads bytes with Put and reads them back with Bytes, so
 * every check passes through SetMessage and CopyMessage. Table rows reload the input before each
 * step because SetParity and CheckParity leave their result in the buffer.
 */
#include "QN_TEKRA/links/ByteMessage.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "QN_TEKRA/links/LinkErrors.h"
#include "QN_TEKRA/links/MessageFields.h"
#include "QN_TEKRA/links/XmlText.h"
#include "tests/links/link_fixture.h"

namespace {

using namespace tekra;
using linktest::FromHex;
using linktest::ToHex;

class ByteMessageTest : public linktest::LinkTest {
  protected:
    std::string Bytes() {
        CUCharArray out;
        EXPECT_TRUE(message_.CopyMessage(out));
        return out.ToBytes();
    }
    // ASSERT_TRUE in a void helper returns only from Put, so the calling test goes on after a
    // failed SetMessage.
    void Put(const std::string& bytes) { ASSERT_TRUE(message_.SetMessage(CUCharArray(bytes))); }
    CByteMessage message_;
};

TEST_F(ByteMessageTest, ParityLrcAndCheckTable) {
    const struct {
        const char* input;    // hex
        const char* parity;   // after SetParity
        bool checks;          // CheckParity of the input
        const char* checked;  // buffer after CheckParity
        // For each row, lrc is the XOR of every input byte. For example b182 gives 0xb1 ^ 0x82 =
        // 0x33.
        int lrc;              // ComputeLRC(0) of the input
    } cases[] = {
        {"", "", true, "", 0},
        {"03", "03", true, "03", 0x03},
        {"02", "82", false, "02", 0x02},
        {"31", "b1", false, "31", 0x31},
        {"b182", "b182", true, "3102", 0x33},
        {"00", "00", true, "00", 0x00},
        {"ff", "ff", true, "7f", 0xff},   // seven data bits: bit 7 stays set
        {"80", "00", false, "80", 0x80},  // bit 7 alone is odd; no data bits
        {"b3", "33", false, "b3", 0xb3},  // bit 7 set over an even count is cleared
        {"b1b2", "b1b2", true, "3132", 0x03},
        {"823103", "82b103", false, "823103", 0xb0},  // an odd byte after a good one
    };
    // For example, 823103: SetParity gives 0x31 (three data bits) bit 7, making 82b103.
    // CheckParity stops on that same byte, returns false and leaves the buffer as loaded. When
    // every byte is even, as in b182, the check strips bit 7 from each, giving 3102.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Put(FromHex(c.input));
        EXPECT_EQ(message_.ComputeLRC(0), c.lrc);
        // The value ComputeLRC(0) returned is accepted by CheckLRC for every row, the empty one
        // with 0 included.
        EXPECT_EQ(message_.CheckLRC(static_cast<unsigned char>(c.lrc)), true);
        message_.SetParity();
        EXPECT_EQ(ToHex(Bytes()), c.parity);
        Put(FromHex(c.input));
        EXPECT_EQ(message_.CheckParity(), c.checks);
        EXPECT_EQ(ToHex(Bytes()), c.checked);
    }
}

// Loops over all 256 byte values. The seven data bits pass through unchanged, and bit 7 is set
// only when needed to make the count of set bits even. For example, 0x31 becomes 0xb1.
TEST_F(ByteMessageTest, ParityIsEvenOverTheDataBitsForEveryByte) {
    for (int b = 0; b < 256; ++b) {
        const unsigned char out = WithEvenParity(static_cast<unsigned char>(b));
        EXPECT_EQ(out & 0x7F, b & 0x7F);
        if (b != 0) {
            EXPECT_EQ(__builtin_popcount(out) % 2, 0) << b;
        }
    }
    EXPECT_EQ(WithEvenParity(0x00), 0x00);
}

// The LRC is taken from the given index to the end: from 1 it is 0x44 ^ 0x03 ^ 0x2a = 0x6d. A
// start at or past the length XORs nothing and gives 0, and a negative start throws.
TEST_F(ByteMessageTest, LrcFromAPositionAndPastTheEnd) {
    Put(FromHex("8244032a"));
    EXPECT_EQ(message_.ComputeLRC(1), 0x44 ^ 0x03 ^ 0x2a);
    EXPECT_EQ(message_.ComputeLRC(3), 0x2a);
    EXPECT_EQ(message_.ComputeLRC(4), 0);
    EXPECT_EQ(message_.ComputeLRC(99), 0);
    EXPECT_THROW(message_.ComputeLRC(-1), MessageBufferError);
    // The whole buffer XORs to 0xef, so 0x00 is rejected.
    EXPECT_FALSE(message_.CheckLRC(0x00));
}

// A second thread holds the buffer mutex so that each of the five buffer calls below times out.
// Each call shows one stop box, leaves the buffer as it was and returns false, or 0 for
// ComputeLRC.
TEST_F(ByteMessageTest, HeldBufferTimesOutWithTheStopBox) {
    Put("ABC");
    std::timed_mutex& mutex = message_.BufferMutex();
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard<std::timed_mutex> lock(mutex);
        held.set_value();
        release.get_future().wait();
    });
    // Waiting here ensures the lock is taken before the first call, so no call can slip in ahead
    // of it.
    held.get_future().wait();

    EXPECT_FALSE(message_.SetMessage(CUCharArray(std::string("XYZ"))));
    CUCharArray out(std::string("keep"));
    EXPECT_FALSE(message_.CopyMessage(out));
    EXPECT_EQ(out.ToBytes(), "keep");
    EXPECT_EQ(message_.ComputeLRC(0), 0);
    message_.SetParity();
    EXPECT_FALSE(message_.CheckParity());

    // Releasing before join is required: the holder waits on this promise, so joining first would
    // hang.
    release.set_value();
    holder.join();

    const auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.text, "Unable to access authorization message buffer.");
        EXPECT_EQ(box.flags & platform::MB_ICONSTOP, platform::MB_ICONSTOP);
    }
    // Only the copies log (CopyMessage and the copy of CheckParity).
    const std::string log = Log();
    std::size_t lines = 0;
    // Each search starts one past the last match, so every occurrence is counted once.
    for (std::size_t at = log.find("Unable to access"); at != std::string::npos;
         at = log.find("Unable to access", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(Bytes(), "ABC");
}

// The helpers mix bases. ExtractField takes a 1-based position: position 6 with length 3 reads
// bytes 6 to 8, the last one. FindByte starts at a 0-based index and returns a 1-based position,
// or -1 if there is no match. AppendBytes and GetAt use 0-based indexes.
TEST(MessageFieldsTest, ExtractFindAndAppendStayInsideTheBuffer) {
    const CUCharArray buffer(std::string("ABCDEF\x1cG"));
    char field[4] = {'x', 'x', 'x', 'x'};
    ExtractField(buffer, field, 2, 3);
    EXPECT_STREQ(field, "BCD");
    ExtractField(buffer, field, 6, 3);
    EXPECT_STREQ(field, "F\x1cG");
    EXPECT_THROW(ExtractField(buffer, field, 7, 3), MessageBufferError);
    EXPECT_STREQ(field, "F\x1cG");  // untouched
    EXPECT_THROW(ExtractField(buffer, field, 0, 1), MessageBufferError);
    // A length of 4 needs 5 bytes of field with the terminator, and field holds only 4.
    EXPECT_THROW(ExtractField(buffer, field, 1, 4), MessageBufferError);  // no room for the NUL

    EXPECT_EQ(FindByte(buffer, 0x1c, 0), 7);
    EXPECT_EQ(FindByte(buffer, 'G', 0), 8);  // last index: the length
    EXPECT_EQ(FindByte(buffer, 'Z', 0), -1);
    EXPECT_EQ(FindByte(buffer, 'A', 1), -1);
    EXPECT_EQ(FindByte(buffer, 'A', 8), -1);
    EXPECT_THROW(FindByte(buffer, 'A', -1), MessageBufferError);

    CUCharArray out;
    AppendBytes(out, buffer, 1, 2);
    AppendBytes(out, buffer, 8, 0);
    EXPECT_EQ(out.ToBytes(), "BC");
    EXPECT_THROW(AppendBytes(out, buffer, 7, 2), MessageBufferError);
    EXPECT_THROW(buffer.GetAt(8), MessageBufferError);
}

// ExtractLoggedField and ExtractLoggedChar use the same 1-based positions: 4 picks "1234" and 3
// picks 'A' from "00A1234". Each writes a tab, the label padded to 25 columns, " = " and the
// value.
TEST_F(ByteMessageTest, LoggedExtractsWriteTheirLines) {
    const CUCharArray buffer(std::string("00A1234"));
    char field[5] = {};
    char ch = 0;
    ExtractLoggedField(buffer, "Batch Number", field, 4, 4);
    ExtractLoggedChar(buffer, "Status", ch, 3);
    EXPECT_STREQ(field, "1234");
    EXPECT_EQ(ch, 'A');
    const std::string log = Log();
    EXPECT_NE(log.find("\tBatch Number              = 1234\r\n"), std::string::npos);
    EXPECT_NE(log.find("\tStatus                    = A\r\n"), std::string::npos);
    EXPECT_THROW(ExtractLoggedChar(buffer, "Status", ch, 8), MessageBufferError);
}

// The appended bytes are the formatted value in both passes. Only the log masks them: the date
// becomes one '#' per non-space character, after the kept "&ExpDate=" prefix.
TEST_F(ByteMessageTest, AppendFieldAppendsThePlainValueWhateverTheSwitch) {
    for (bool on : {false, true}) {
        RecordLog(on);
        CUCharArray buffer;
        AppendField(buffer, "ExpDate", "&ExpDate=%s", "12 26");
        AppendField(buffer, "<FS>", "%c", 0x1c);
        EXPECT_EQ(buffer.ToBytes(), "&ExpDate=12 26\x1c");
    }
    const std::string log = Log();
    EXPECT_NE(log.find("\tExpDate                   = &ExpDate=####\r\n"), std::string::npos);
    EXPECT_NE(log.find("\t<FS>\r\n"), std::string::npos);
    // If "12" never appears, both finds return npos and the check still holds.
    EXPECT_EQ(log.find("12"), log.find("12/"));  // only in the date stamps, never the value
}

// In every row, each masked value gets one mask character per non-space character ("JANE DOE"
// gives seven '*'). A "&Name=" prefix is kept. Account numbers keep their last four digits, but
// "&CardNum=123" is too short to be masked. Labels outside the masked set, such as Merchant Name,
// log their value as is.
TEST(MessageFieldsTest, FieldLogMasks) {
    const struct {
        const char* label;
        const char* value;
        const char* logged;
    } cases[] = {
        {"CVNum", "&CVNum=123", "&CVNum=###"},
        {"CVV2 or CID", "10 123", "#####"},
        {"ExpDate", "1226", "####"},
        {"Customer Data", "&MagData=%25B41", "&MagData=******"},
        {"NameOnCard", "JANE DOE", "*******"},
        {"City Code (Zip)", "60601    ", "#####"},
        {"Cardholder Billing  Zip", "60601", "#####"},
        {"Cardholder Billing First Name", "JANE", "****"},
        {"Cardholder Billing Last Name", "DOE", "***"},
        {"Cardholder Account No", "4111 1111 1111 1111", "************1111"},
        {"Cardholder Account No", "&CardNum=4111111111111111", "&CardNum=************1111"},
        {"Cardholder Account No", "&CardNum=123", "&CardNum=123"},
        {"Merchant Name", "BRIGHT SMILE", "BRIGHT SMILE"},
    };
    for (const auto& c : cases) {
        char expected[128];
        std::snprintf(expected, sizeof expected, "\t%-25s = %s\n", c.label, c.logged);
        EXPECT_EQ(FieldLogLine(c.label, c.value), expected) << c.label;
    }
    // A control-character value logs the label alone.
    EXPECT_EQ(FieldLogLine("<GS>", "\x1d"), "\t<GS>\n");
}

// TakeXmlElementText removes the first complete <tag>…</tag> from the source and returns its inner
// text, nested markup included. A close before the open, an open with no close, or a longer tag
// name such as Tx leaves the source untouched and returns "". MakeXmlElement does not escape its
// content. EscapeXmlText leaves double quotes as they are.
TEST(XmlTextTest, TakeElementText) {
    const struct {
        const char* source;
        const char* tag;
        const char* text;
        const char* left;
    } cases[] = {
        {"a<T>1</T>b<T>2</T>", "T", "1", "ab<T>2</T>"},
        {"<T></T>", "T", "", ""},
        {"</T>x<T>", "T", "", "</T>x<T>"},
        {"<T>open", "T", "", "<T>open"},
        {"close</T>", "T", "", "close</T>"},
        {"<Tx>1</Tx>", "T", "", "<Tx>1</Tx>"},
        {"<R><I>V</I></R>", "R", "<I>V</I>", ""},
    };
    for (const auto& c : cases) {
        std::string source = c.source;
        EXPECT_EQ(TakeXmlElementText(source, c.tag), c.text) << c.source;
        EXPECT_EQ(source, c.left) << c.source;
    }
    EXPECT_EQ(MakeXmlElement("A", "<B>x&y</B>"), "<A><B>x&y</B></A>");
    EXPECT_EQ(EscapeXmlText("a&b<c>d\"e"), "a&amp;b&lt;c&gt;d\"e");
}

}  // namespace
