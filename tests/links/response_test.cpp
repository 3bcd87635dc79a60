/*
 * Checks how CResponseMessage reads a stored reply with Parse. Mode 0 reads the fixed-position
 * record and its FS- and GS-separated tail, mode 1 reads an XML gateway answer, and other modes do
 * nothing. Each test stores bytes through SetMessage, parses them, and checks the typed fields and
 * the fixture's log, with Reset returning every field to empty between cases. A short record
 * throws MessageBufferError at the field it cannot fill, and the earlier fields are kept. The last
 * test feeds random and mutated input to show that parsing ends either in fields or in that error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/links/LinkErrors.h"
#include "QN_TEKRA/links/RequestMessage.h"
#include "QN_TEKRA/links/ResponseMessage.h"
#include "tests/links/link_fixture.h"

namespace {

using namespace tekra;

const std::string FS(1, '\x1c');
const std::string GS(1, '\x1d');

// Indexes 0-66 of a response, laid out from the position table.
std::string Fixed(const std::string& responseCode = "00") {
    return std::string("E4.") + "Y" + "00010003" + "5" + "0017" + responseCode + "AB1234" +
           "121226" + "093000" + "APPROVED  AB1234" + "Z" + "RRN123456789" + "X";
}

class ResponseTest : public linktest::LinkTest {
  protected:
    // SetMessage must succeed; an ASSERT inside a helper returns only from the helper, so callers
    // go on running after a failure.
    void Store(const std::string& bytes) { ASSERT_TRUE(response_.SetMessage(CUCharArray(bytes))); }
    void ParseVisaNet(const std::string& bytes) {
        Store(bytes);
        // Mode 0 selects the fixed-position record parser.
        response_.Parse(0);
    }
    CResponseMessage response_;
};

TEST_F(ResponseTest, FullResponseFillsEveryField) {
    ASSERT_EQ(Fixed().size(), 67u);
    // After offset 67 come the identifier up to the first FS and the validation code up to the
    // second. Then come GS groups: "034" with a two-character production code, "061" with one
    // indicator character, and "025" without its FS-separated amount, which leaves PartialAmount
    // at 0.
    ParseVisaNet(Fixed() + "012345678901234" + FS + "VC12" + FS + GS + "034" + "  " + GS + "061N" +
                 GS + "025X");
    EXPECT_STREQ(response_.ReturnedACI, "Y");
    EXPECT_STREQ(response_.AuthSourceCode, "5");
    EXPECT_STREQ(response_.SequenceNumber, "0017");
    EXPECT_STREQ(response_.ResponseCode, "00");
    // Response code "00" converts to numeric result 0.
    EXPECT_EQ(response_.NumericResult.Value(), 0);
    EXPECT_STREQ(response_.ApprovalCode, "AB1234");
    EXPECT_STREQ(response_.LocalDate, "121226");
    EXPECT_STREQ(response_.LocalTime, "093000");
    EXPECT_STREQ(response_.ResponseText, "APPROVED  AB1234");
    EXPECT_STREQ(response_.AVSResultCode, "Z");
    EXPECT_STREQ(response_.RetrievalReference, "RRN123456789");
    EXPECT_STREQ(response_.TransactionIdentifier, "012345678901234");
    EXPECT_STREQ(response_.ValidationCode, "VC12");
    EXPECT_STREQ(response_.CardProductionCode, "  ");
    EXPECT_STREQ(response_.Group061Indicator, "N");
    EXPECT_EQ(response_.PartialAmount, 0);
    const std::string log = Log();
    // The card production code is logged even when it is two blanks.
    for (const char* line :
         {"\tParsing Message . . .\r\n", "\tCard Production Code:  \r\n", "\tReturned ACI:Y\r\n",
          "\tVisaNet response code:00\r\n", "\tVisaNet approval code:AB1234\r\n",
          "\tVisaNet response text:APPROVED  AB1234\r\n", "\tAVS Result Code:Z\r\n",
          "\tVisaNet response parsed\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(ResponseTest, IdentifierValidationAndGroupCases) {
    // Each tail follows the 67 fixed bytes. The identifier is cut to 15 characters and is all
    // zeros when no FS is found or the first FS sits right at 67; the validation code is cut to 4
    // characters and is blank-filled when missing.
    const struct {
        std::string tail;
        const char* identifier;
        const char* validation;
        const char* production;
        const char* indicator;
    } cases[] = {
        {FS + "VC12" + FS, "000000000000000", "VC12", "", ""},  // first FS at 67
        {"1234567890123456789" + FS + "VALIDATION" + FS, "123456789012345", "VALI", "", ""},
        {"12345" + FS + FS, "12345", "    ", "", ""},  // adjacent FS
        {"12345" + FS + "AB" + FS, "12345", "AB", "", ""},
        {"12345" + FS + "AB", "12345", "    ", "", ""},  // no second FS
        {"12345", "000000000000000", "    ", "", ""},    // no FS at all
        {"1" + FS + FS + GS + "034A1" + GS + "061Q", "1", "    ", "",
         "Q"},  // printable code dropped
        {"1" + FS + FS + GS + "034\x01\x02" + GS + "061Z", "1", "    ", "\x01\x02", " "},
        {"1" + FS + FS + GS + "034 A", "1", "    ", "", ""},  // either printable: empty
        {"1" + FS + FS + GS + "061", "1", "    ", "", " "},
        {"1" + FS + FS + GS + "03", "1", "    ", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(linktest::ToHex(c.tail));
        // Reset first, so that a case cannot inherit a field from the previous one.
        response_.Reset();
        ParseVisaNet(Fixed() + c.tail);
        EXPECT_STREQ(response_.TransactionIdentifier, c.identifier);
        EXPECT_STREQ(response_.ValidationCode, c.validation);
        EXPECT_STREQ(response_.CardProductionCode, c.production);
        EXPECT_STREQ(response_.Group061Indicator, c.indicator);
    }
}

TEST_F(ResponseTest, ShortResponsesFailAtTheirFieldWithTheEarlierFieldsStored) {
    // The lengths fall around field ends in the Fixed layout: 4 bytes reach the ACI at 3, 12 stop
    // before the auth source at 12, 15 stop inside the sequence, 40 reach past the time that ends
    // at 36, 53 cover the text ending at 52, and 60 cover the AVS code at 53 but not the reference
    // ending at 65.
    const struct {
        int length;
        const char* aci;
        const char* sequence;
        const char* time;
        const char* text;
        const char* avs;
    } cases[] = {
        {0, "", "", "", "", ""},
        {3, "", "", "", "", ""},
        {4, "Y", "", "", "", ""},
        {12, "Y", "", "", "", ""},
        {15, "Y", "", "", "", ""},
        {40, "Y", "0017", "093000", "", ""},
        {53, "Y", "0017", "093000", "APPROVED  AB1234", ""},
        {60, "Y", "0017", "093000", "APPROVED  AB1234", "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        response_.Reset();
        Store(Fixed().substr(0, c.length));
        EXPECT_THROW(response_.Parse(0), MessageBufferError);
        EXPECT_STREQ(response_.ReturnedACI, c.aci);
        EXPECT_STREQ(response_.SequenceNumber, c.sequence);
        EXPECT_STREQ(response_.LocalTime, c.time);
        EXPECT_STREQ(response_.ResponseText, c.text);
        EXPECT_STREQ(response_.AVSResultCode, c.avs);
        // No case reaches the identifier after the fixed part.
        EXPECT_STREQ(response_.TransactionIdentifier, "");
    }
    // 40 bytes: everything up to the time is stored.
    response_.Reset();
    Store(Fixed().substr(0, 40));
    EXPECT_THROW(response_.Parse(0), MessageBufferError);
    EXPECT_STREQ(response_.AuthSourceCode, "5");
    EXPECT_STREQ(response_.ResponseCode, "00");
    EXPECT_STREQ(response_.ApprovalCode, "AB1234");
    EXPECT_STREQ(response_.LocalDate, "121226");
}

TEST_F(ResponseTest, PartialApprovalTakesTheAmountAfterTheFourthFieldSeparator) {
    // Response code "10" goes with a partial approval; the amount is the twelve digits after the
    // fourth FS inside the "025" group.
    const std::string head = Fixed("10") + "12345" + FS + "VC12" + FS;
    ParseVisaNet(head + GS + "025" + FS + "a" + FS + "b" + FS + "c" + FS + "000000001234");
    EXPECT_EQ(response_.PartialAmount, 1234);
    EXPECT_EQ(response_.NumericResult.Value(), 10);

    response_.Reset();
    // A trailing FS after the digits is accepted, and the twelve digits are read as 123456789.
    ParseVisaNet(head + GS + "025" + FS + "a" + FS + "b" + FS + "c" + FS + "000123456789" + FS);
    EXPECT_EQ(response_.PartialAmount, 123456789);
}

TEST_F(ResponseTest, PartialApprovalShortOfItsBytesFails) {
    const std::string head = Fixed("10") + "12345" + FS + "VC12" + FS;
    // Failing forms: only three FS in the group, "025" without a GS before it, fewer than twelve
    // digits, and twelve nines.
    const std::string cases[] = {
        head + GS + "025" + FS + "a" + FS + "b" + FS + "000000001234",        // one FS short
        head + "025" + FS + "a" + FS + "b" + FS + "c" + FS + "000000001234",  // no GS
        head + GS + "025" + FS + "a" + FS + "b" + FS + "c" + FS + "1234",     // short digits
        head + GS + "025" + FS + "a" + FS + "b" + FS + "c" + FS + "999999999999",
    };
    for (const auto& bytes : cases) {
        response_.Reset();
        Store(bytes);
        EXPECT_THROW(response_.Parse(0), MessageBufferError);
        EXPECT_STREQ(response_.TransactionIdentifier, "12345");  // read before the failure
    }
}

TEST_F(ResponseTest, ResetClearsEverything) {
    ParseVisaNet(Fixed() + "12345" + FS + "VC12" + FS);
    // These fields are set outside Parse, so the test shows Reset clears them too.
    response_.ResultNumber = 3;
    response_.Gateway.PNRef = "9";
    response_.BatchNumber.SetValue(7);
    response_.Reset();
    // ResultNumber goes back to -1, not 0.
    EXPECT_EQ(response_.ResultNumber, -1);
    EXPECT_STREQ(response_.ReturnedACI, "");
    EXPECT_STREQ(response_.ValidationCode, "");
    EXPECT_EQ(response_.Gateway.PNRef, "");
    EXPECT_EQ(response_.BatchNumber.Value(), 0u);
    CUCharArray bytes;
    // Reset also empties the stored bytes.
    ASSERT_TRUE(response_.CopyMessage(bytes));
    EXPECT_TRUE(bytes.IsEmpty());
    response_.Parse(7);  // unknown modes do nothing
    EXPECT_STREQ(response_.ReturnedACI, "");
}

// Wraps the children in an XML declaration and a Response element with optional attributes, the
// shape that Parse(1) reads.
std::string Answer(const std::string& children, const std::string& attributes = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Response" + attributes + ">\n" + children +
           "</Response>\n";
}

TEST_F(ResponseTest, GatewayAnswerFillsTheTextsAndValues) {
    // The ExtData text holds comma-separated key=value tokens followed by entity-escaped elements,
    // including a nested ExtReceiptData; the parser decodes the entities and reads both forms.
    const std::string xml = Answer(
        "  <Result>0</Result>\n  <RespMSG>Approved &amp; done</RespMSG>\n  <Message>AP</Message>\n"
        "  <AuthCode>123456</AuthCode>\n  <PNRef>7789</PNRef>\n  <HostCode>H1</HostCode>\n"
        "  <GetAVSResult>Y</GetAVSResult>\n  <GetAVSResultTXT>Match</GetAVSResultTXT>\n"
        "  <GetStreetMatchTXT>Match</GetStreetMatchTXT>\n  <GetZipMatchTXT>Match</GetZipMatchTXT>\n"
        "  <GetCVResult>M</GetCVResult>\n  <GetCVResultTXT>Match</GetCVResultTXT>\n"
        "  <GetCommercialCard>False</GetCommercialCard>\n"
        "  <ExtData>InvNum=INV1,CardType=VISA,BatchNum=42,Net_Count=3,Net_Amount=12.50,Settle_DT=x,"
        "&lt;Trans_Id&gt;T77&lt;/Trans_Id&gt;&lt;Val_Code&gt;V9&lt;/Val_Code&gt;"
        "&lt;ExtReceiptData&gt;&lt;Issuer&gt;MC&lt;/Issuer&gt;&lt;TotalAuthAmount&gt;12.34&lt;/"
        "TotalAuthAmount&gt;"
        "&lt;TicketNumber&gt;TK&lt;/TicketNumber&gt;&lt;InvNum&gt;INV2&lt;/InvNum&gt;"
        "&lt;EntryMode&gt;Manual&lt;/EntryMode&gt;&lt;/ExtReceiptData&gt;</ExtData>\n",
        " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns=\"http://TPISoft.com/SmartPayments/\"");
    Store(xml);
    // Mode 1 reads the stored bytes as the XML answer.
    response_.Parse(1);
    const GatewayTexts& g = response_.Gateway;
    EXPECT_EQ(g.Result, "0");
    EXPECT_EQ(g.RespMSG, "Approved & done");
    EXPECT_EQ(g.Message, "AP");
    EXPECT_EQ(g.AuthCode, "123456");
    EXPECT_EQ(g.PNRef, "7789");
    EXPECT_EQ(g.HostCode, "H1");
    EXPECT_EQ(g.GetAVSResult, "Y");
    EXPECT_EQ(g.GetCVResultTXT, "Match");
    EXPECT_EQ(g.GetCommercialCard, "False");
    EXPECT_EQ(g.Message1, "");
    EXPECT_EQ(g.InvNum, "INV1");
    EXPECT_EQ(g.CardType, "VISA");  // the Issuer does not replace it
    EXPECT_EQ(g.BatchNum, "42");
    EXPECT_EQ(g.Net_Count, "3");
    EXPECT_EQ(g.Net_Amount, "12.50");
    EXPECT_EQ(g.Trans_Id, "T77");
    EXPECT_EQ(g.Val_Code, "V9");
    EXPECT_EQ(response_.NumericResult.Value(), 0);
    EXPECT_EQ(response_.AuthorizationCode.ToStd(), "123456");
    EXPECT_EQ(response_.AVSResult.Value(), 'Y');
    EXPECT_EQ(response_.CVResult.Value(), 'M');
    EXPECT_EQ(response_.BatchNumber.Value(), 42u);
    EXPECT_EQ(response_.NetCount.Value(), 3);
    // "12.50" converts to 1250 cents, and the TotalAuthAmount "12.34" converts to 1234.
    EXPECT_EQ(response_.NetAmount.Cents(), 1250);
    // A Settle_DT value of "x" leaves the settle date at today's serial.
    EXPECT_EQ(response_.SettleDate.Serial(), SYSDATE::Today().Serial());
    EXPECT_EQ(response_.TransactionId.ToStd(), "T77");  // the ticket number does not replace it
    EXPECT_EQ(response_.ValCode.ToStd(), "V9");
    EXPECT_EQ(response_.AuthorizedAmount.Cents(), 1234);
    EXPECT_EQ(response_.EntryMode.ToStd(), "Manual");
    const std::string log = Log();
    for (const char* line :
         {"\tResponse XML loaded and parsed . . .\r\n", "\tGlobal authorization code:123456\r\n",
          "\tGlobal response message:Approved & done\r\n", "\tGlobal result:0\r\n",
          "\tGLOBAL response parsed\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    // Only the log was made.
    int files = 0;
    // Directory entries are counted rather than named, so any extra file written during parsing
    // fails the check.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir())) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(ResponseTest, GatewayExtDataCases) {
    const struct {
        const char* ext;  // as it arrives, escaped
        const char* batch;
        std::uint32_t batchValue;
        const char* cardType;
        std::int32_t netCents;
        const char* transId;
        const char* invNum;
    } cases[] = {
        {"BatchNum=17, CardType=AMEX", "17", 17, "AMEX", 0, "", ""},
        {"&lt;Trans_Id&gt;T1&lt;/Trans_Id&gt;", "", 0, "", 0, "T1", ""},
        {"Net_Amount=5.25&lt;Trans_Id&gt;T2&lt;/Trans_Id&gt;,CardType=X", "", 0, "", 525, "T2", ""},
        {"&lt;ExtReceiptData&gt;&lt;Issuer&gt;MC&lt;/Issuer&gt;&lt;TicketNumber&gt;TK&lt;/"
         "TicketNumber&gt;"
         "&lt;InvNum&gt;I9&lt;/InvNum&gt;&lt;/ExtReceiptData&gt;",
         "", 0, "MC", 0, "TK", "I9"},
        {"CardType=VISA,,BatchNum=5", "", 0, "VISA", 0, "", ""},  // an empty token ends the walk
        {"BatchNum=", "", 0, "", 0, "", ""},
    };
    // ParseGatewayResponse takes the XML text directly. Cases: a blank after a comma still reads
    // CardType. A token after an element is not read, so CardType=X stays empty. An Issuer fills a
    // missing CardType and a TicketNumber fills a missing Trans_Id. After ",," the walk stops, so
    // BatchNum=5 is never read, and an empty BatchNum value leaves both forms empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        response_.Reset();
        response_.ParseGatewayResponse(
            Answer("<Result>0</Result><ExtData>" + std::string(c.ext) + "</ExtData>"));
        EXPECT_EQ(response_.Gateway.BatchNum, c.batch);
        EXPECT_EQ(response_.BatchNumber.Value(), c.batchValue);
        EXPECT_EQ(response_.Gateway.CardType, c.cardType);
        EXPECT_EQ(response_.NetAmount.Cents(), c.netCents);
        EXPECT_EQ(response_.TransactionId.ToStd(), c.transId);
        EXPECT_EQ(response_.Gateway.InvNum, c.invNum);
    }
}

TEST_F(ResponseTest, GatewayAnswersWithoutAUsableResponseLeaveTheReset) {
    const char* cases[] = {
        "<Response><Result>0</Result>",  // malformed
        "not xml at all",
        "",
        "<Other><Result>0</Result></Other>",  // no Response
        "<Response/>",                        // no children
        "<Response></Response>",
    };
    // Malformed XML, empty input, non-XML text, a root with no Response and a Response with no
    // children all leave the fields as Reset set them.
    for (const char* xml : cases) {
        SCOPED_TRACE(xml);
        response_.Reset();
        response_.ParseGatewayResponse(xml);
        EXPECT_EQ(response_.Gateway.Result, "");
        EXPECT_EQ(response_.NumericResult.Value(), 0);
        EXPECT_EQ(response_.ResultNumber, -1);
    }
    // A Response nested anywhere is found; the first one counts.
    response_.Reset();
    // The Response nested inside Body comes first in document order and supplies 23; the later one
    // with 9 is ignored.
    response_.ParseGatewayResponse(
        "<Envelope><Body><Response><Result>23</Result></Response></Body><Response><Result>9</"
        "Result></Response>"
        "</Envelope>");
    EXPECT_EQ(response_.Gateway.Result, "23");
    EXPECT_EQ(response_.NumericResult.Value(), 23);
}

// Random and mutated answers end in fields or the typed error, never worse.
TEST_F(ResponseTest, SeededRandomAndMutatedAnswersParseOrFailCleanly) {
    Context().suppressLog = 1;  // thousands of answers: the log is not what is tested here
    // A fixed seed, so every run sees the same inputs and a failure can be repeated.
    std::mt19937 random(20261212);
    // Seeds: a full record with both GS groups, and a partial approval with its amount.
    const std::string visaSeeds[] = {
        Fixed() + "012345678901234" + FS + "VC12" + FS + GS + "034  " + GS + "061N",
        Fixed("10") + "12345" + FS + "VC12" + FS + GS + "025" + FS + "a" + FS + "b" + FS + "c" +
            FS + "000000001234",
    };
    const std::string xmlSeed = Answer(
        "<Result>0</Result><AuthCode>1</"
        "AuthCode><ExtData>BatchNum=4,CardType=V,&lt;Trans_Id&gt;T&lt;/Trans_Id&gt;"
        "&lt;ExtReceiptData&gt;&lt;Issuer&gt;MC&lt;/Issuer&gt;&lt;/ExtReceiptData&gt;</ExtData>");
    // The alphabet includes an embedded NUL; subtracting one from sizeof leaves out only the
    // terminator the literal adds.
    const char alphabet[] = "\x1c\x1d\x00<>/&;=,01AZ ";
    auto mutate = [&](std::string bytes) {
        // One to eight edits, each one a random byte overwrite, a deletion of one to four bytes,
        // an insert from the alphabet, or a cut at the position. The emptiness check stops the
        // edits once nothing is left, since the modulo by size would otherwise divide by zero.
        int edits = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < edits && !bytes.empty(); ++i) {
            std::size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0:
                    bytes[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    bytes.erase(at, 1 + random() % 4);
                    break;
                case 2:
                    bytes.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
                    break;
                default:
                    bytes.resize(at);
                    break;
            }
        }
        return bytes;
    };
    int parsed = 0;
    int failed = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string bytes;
        // Every fifth round is pure noise of up to 119 bytes. Otherwise odd rounds mutate a record
        // seed, with round % 4 / 2 alternating between the two seeds, and even rounds mutate the
        // XML seed.
        if (round % 5 == 0) {
            bytes.resize(random() % 120);
            for (char& c : bytes) c = static_cast<char>(random() % 256);
        } else {
            bytes = mutate(round % 2 ? visaSeeds[round % 4 / 2] : xmlSeed);
        }
        response_.Reset();
        Store(bytes);
        try {
            // The mode follows the round's parity, so noise is tried against both parsers; only
            // MessageBufferError may escape.
            response_.Parse(round % 2 ? 0 : 1);
            ++parsed;
        } catch (const MessageBufferError&) {
            ++failed;
        }
        // The same bytes are then sent through both parsers: mode 0 may throw the typed error,
        // while mode 1 is called without a try block, so it must not throw at all.
        response_.Reset();
        Store(bytes);
        try {
            response_.Parse(0);
        } catch (const MessageBufferError&) {
        }
        response_.Parse(1);
    }
    // Both outcomes must occur over the 1500 rounds, so neither path goes untested.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(failed, 0);
}

}  // namespace
