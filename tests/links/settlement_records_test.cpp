// The settlement records byte for byte, and the reading of the trailer
// response.
#include <gtest/gtest.h>

#include <bit>

#include "QN_TEKRA/links/LinkErrors.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/ProcessorAnswer.h"
#include "QN_TEKRA/links/ProtocolSteps.h"
#include "QN_TEKRA/links/ResponseMessage.h"
#include "QN_TEKRA/links/SettlementRecords.h"
#include "tests/links/link_fixture.h"
#include "tests/support/card_scan.h"

namespace {

using namespace tekra;
using linktest::FromHex;
using linktest::ToHex;
using linktest::WithoutParity;

// ETX closes every answer that Answer builds, and its byte is part of that answer's LRC.
const std::string ETB(1, '\x17');
const std::string ETX(1, '\x03');

// Copies the built record's buffer, with its STX, parity bits and LRC as they stand. A failed copy
// is recorded as a non-fatal failure, and whatever the array holds is still returned.
std::string BytesOf(CByteMessage& record) {
    CUCharArray bytes;
    EXPECT_TRUE(record.CopyMessage(bytes));
    return bytes.ToBytes();
}

// Checks the frame (STX, even parity everywhere, the LRC from position 1)
// and gives the record's text between STX and its end byte.
std::string FieldsOf(const std::string& bytes, char end) {
    // The smallest frame is STX, its end byte and the LRC.
    EXPECT_GE(bytes.size(), 3u);
    // Each raw byte, the STX and LRC included, must have an even count of set bits.
    for (unsigned char c : bytes) EXPECT_EQ(std::popcount(c) % 2, 0) << ToHex(bytes);
    std::string plain = WithoutParity(bytes);
    // STX is checked in raw form: 0x02 has one set bit, so its even-parity form is 0x82.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x82);
    // The end byte sits just before the LRC, checked with parity stripped (ETB for most records,
    // ETX for the trailer).
    EXPECT_EQ(plain[plain.size() - 2], end);
    unsigned char lrc = 0;
    // The XOR starts after STX and runs through the end byte, over the stripped bytes. It is
    // compared with the stripped LRC.
    for (std::size_t i = 1; i + 1 < plain.size(); ++i) lrc ^= static_cast<unsigned char>(plain[i]);
    EXPECT_EQ(lrc, static_cast<unsigned char>(plain.back()));
    // Drops STX at the front and the end byte and LRC at the back, which leaves size minus 3
    // characters.
    return plain.substr(1, plain.size() - 3);
}

// Masks off the parity bit, so the expected values are plain 7-bit checksums.
unsigned char LrcOf(const std::string& bytes) {
    return static_cast<unsigned char>(bytes.back() & 0x7F);
}

// Fills every field a plain Visa sale needs and returns the same object, so a caller can chain
// Build or change single fields afterwards.
CDetailRecord& VisaSale(CDetailRecord& detail) {
    detail.TransactionCode = "54";
    detail.CardholderIdCode = '@';
    detail.AccountDataSource = 'D';
    detail.AccountNumber = "4111111111111111";
    detail.RequestedACI = 'Y';
    detail.ReturnedACI = 'A';
    detail.AuthSourceCode = '5';
    detail.SequenceNumber = 17;
    detail.ResponseCode = "00";
    detail.AuthorizationCode = "123456";
    detail.LocalDate = "1212";
    detail.LocalTime = "93005";
    detail.AVSResultCode = 'Y';
    detail.TransactionIdentifier = "12345";
    detail.ValidationCode = "ABCD";
    detail.SettlementAmount = 1234;
    detail.Group061Indicator = "N";
    return detail;
}

class SettlementRecordTest : public linktest::LinkTest {};

TEST_F(SettlementRecordTest, HeaderIsBlankFilledAndMatchesTheGoldenBytes) {
    CHeaderRecord header;
    header.AcquirerBIN = 123456;
    header.MerchantNumber = 98765432109.0;
    header.StoreNumber = 1;
    header.TerminalNumber = 3;
    header.DeviceCode = 'C';
    header.CurrencyCode = 840;
    header.TimeZoneDiff = 705;
    header.BatchTransmissionDate = 1212;
    header.BatchNumber = 7;
    // Flag 0 gives application type '3' as the second character, shown as "K3." below.
    header.Build(0);
    std::string bytes = BytesOf(header);
    EXPECT_EQ(ToHex(bytes),
              "824b332e5a48c0c0c050b1b233b43536303030303030303030303030a039b8b73635b433b2b130393030"
              "30b130303033c3d2"
              "b8b4303030b73035b1b2b1b23030b73030303033b8b242b2b83517b2");
    // The 78 bytes are 75 characters of text plus STX, ETB and LRC. The time zone 705 goes out as
    // "00705" and batch number 7 as "007".
    EXPECT_EQ(bytes.size(), 78u);
    EXPECT_EQ(LrcOf(bytes), 0x32);
    EXPECT_EQ(FieldsOf(bytes, '\x17'),
              "K3.ZH@@@P123456000000000000 98765432109"
              "00010003CR840"
              "00705"
              "1212"
              "007"
              "0"
              "000382"
              "B285");
    // A non-zero flag gives application type '1'.
    header.Build(1);
    // Rebuilding the same object replaces its bytes; only the application type is checked this
    // time.
    EXPECT_EQ(FieldsOf(BytesOf(header), '\x17').substr(0, 3), "K1.");
}

TEST_F(SettlementRecordTest, ParameterAndTrailer) {
    CParameterRecord parameter;
    parameter.CountryCode = 840;
    parameter.CityCode = "60601";
    parameter.MerchantCategoryCode = 8021;
    parameter.MerchantName = "BRIGHT SMILE DENTAL";
    parameter.MerchantCity = "CHICAGO";
    parameter.MerchantState = "ILLINOIS";  // cut to two, left-aligned
    parameter.LocationNumber = "00001";
    parameter.TerminalIdNumber = 12345678;
    parameter.Build(0);
    std::string bytes = BytesOf(parameter);
    // The 81 bytes are 78 characters of text plus 3 framing bytes. The city code is blank-filled
    // to 9, the name to 25 and the city to 13 characters.
    EXPECT_EQ(bytes.size(), 81u);
    EXPECT_EQ(FieldsOf(bytes, '\x17'),
              "K3.ZP@@@@840"
              "60601    "
              "8021"
              "BRIGHT SMILE DENTAL      "
              "CHICAGO      "
              "IL"
              "00001"
              "12345678");
    // This rebuild uses the two letters that "ILLINOIS" was cut to above, and the LRC is checked
    // on it.
    parameter.MerchantState = "IL";
    parameter.Build(0);
    EXPECT_EQ(LrcOf(BytesOf(parameter)), 0x73);

    CTrailerRecord trailer;
    trailer.BatchTransmissionDate = 1212;
    trailer.BatchNumber = 7;
    trailer.BatchRecordCount = 4;
    trailer.BatchHashingTotal = 1234;
    trailer.BatchNetDeposit = 1234;
    trailer.Build(0);
    bytes = BytesOf(trailer);
    // The 76 bytes are 73 characters plus framing. The record count goes out in 9 digits, and each
    // of the three amounts in 16 zero-filled digits, the unset one as zeros.
    EXPECT_EQ(bytes.size(), 76u);
    EXPECT_EQ(LrcOf(bytes), 0x58);
    // The trailer is the only record here closed with ETX rather than ETB.
    EXPECT_EQ(FieldsOf(bytes, '\x03'),
              "K3.ZT@@@@1212007000000004"
              "0000000000001234"
              "0000000000000000"
              "0000000000001234");
}

TEST_F(SettlementRecordTest, VisaDetailZeroFillsTheIdentifierAndCarriesTheGroupFields) {
    CDetailRecord detail;
    VisaSale(detail).Build(0);
    std::string bytes = BytesOf(detail);
    // The account number is blank-filled to 22 characters, sequence 17 goes out as "0017", time
    // "93005" as "093005", and the identifier is zero-filled to 15 digits.
    EXPECT_EQ(bytes.size(), 142u);
    EXPECT_EQ(LrcOf(bytes), 0x30);
    EXPECT_EQ(FieldsOf(bytes, '\x17'),
              "K3.ZDP@@@54@D4111111111111111      YA50017"
              "00123456"
              "1212093005Y000000000012345ABCD 000"
              "000000001234000000001234@RB@B01101B54141"
              "001  0010SQI01N");
    // For a plain sale, Build leaves the amount as it was set. The special cases below show it
    // being zeroed.
    EXPECT_EQ(detail.SettlementAmount, 1234);
}

TEST_F(SettlementRecordTest, SpecialAndAmericanExpressDetails) {
    struct Case {
        const char* name;
        const char* account;
        const char* code;
        char source;
        const char* middle;  // returned ACI .. record type
        // A blank tail means no group fields follow the POS data code.
        const char* tail;    // what follows the POS data code
    } cases[] = {
        // A special Mastercard: blank returned ACI, no authorized amount.
        {"mastercard 5A", "5500000000000004", "5A", '5', " 50017", ""},
        {"mastercard source E", "5500000000000004", "54", 'E', " E0017", ""},
        // A special Visa: no group fields.
        {"visa 5A", "4111111111111111", "5A", '5', "A50017", ""},
        {"amex", "378282246310005", "54", '5', "A50017",
         "BRIGHT SMILE DENTAL                   "
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
         "CHICAGO              "
         "IL "
         "840"
         "60601          "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDetailRecord detail;
        VisaSale(detail);
        detail.AccountNumber = c.account;
        detail.TransactionCode = c.code;
        detail.AuthSourceCode = c.source;
        // Location fields are set for every case, but only the American Express case carries them.
        // Its tail has the name blank-filled to 38, the 40-character address cut to 38, the city
        // to 21 and the region to 3, then country 840 and the postal code blank-filled to 15.
        detail.LocationName = "BRIGHT SMILE DENTAL";
        detail.LocationAddress = std::string(40, 'A');
        detail.LocationCity = "CHICAGO";
        detail.LocationRegion = "IL";
        detail.LocationPostalCode = "60601";
        detail.Build(0);
        std::string fields = FieldsOf(BytesOf(detail), '\x17');
        // A record is special when its code is "5A" or its authorization source is 'E'. Its second
        // amount is then zeros, and Build sets SettlementAmount to 0.
        const bool special = std::string(c.code) == "5A" || c.source == 'E';
        // The account is padded to 22: 16 blanks-plus-digits worth 6 blanks for Mastercard and
        // Visa, 7 for the 15-digit American Express number.
        std::string expected = std::string("K3.ZDP@@@") + c.code + "@D" + std::string(c.account) +
                               std::string(22 - std::strlen(c.account), ' ') + "Y" + c.middle +
                               "00123456"
                               "1212093005Y000000000012345ABCD 000"
                               "000000001234" +
                               (special ? "000000000000" : "000000001234") +
                               (std::string(c.account)[0] == '3' ? "@@b@" : "@@B@") +
                               "B01101B54141" + c.tail;
        EXPECT_EQ(fields, expected);
        EXPECT_EQ(detail.SettlementAmount, special ? 0 : 1234);
    }
}

// A forced or off-line sale has no response characters: they go out blank.
// No record built from unset members holds a NUL byte.
TEST_F(SettlementRecordTest, UnsetOneCharacterFieldsGoOutBlankNeverNul) {
    CDetailRecord forced;
    VisaSale(forced);
    // NUL marks an unset one-character field. In the expected text, the returned ACI and
    // authorization source show as two blanks ("Y  0017"), and the AVS code as a blank after the
    // time.
    forced.ReturnedACI = '\0';
    forced.AuthSourceCode = '\0';
    forced.AVSResultCode = '\0';
    forced.Build(0);
    std::string bytes = BytesOf(forced);
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << ToHex(bytes);
    EXPECT_EQ(FieldsOf(bytes, '\x17'),
              "K3.ZDP@@@54@D4111111111111111      Y  0017"
              "00123456"
              "1212093005 000000000012345ABCD 000"
              "000000001234000000001234@RB@B01101B54141"
              "001  0010SQI01N");

    CHeaderRecord header;
    CParameterRecord parameter;
    CDetailRecord detail;
    CTrailerRecord trailer;
    // Each record is built from default members only, to show that no NUL escapes into any of the
    // four kinds.
    header.Build(0);
    parameter.Build(0);
    detail.Build(0);
    trailer.Build(0);
    for (CByteMessage* record :
         std::initializer_list<CByteMessage*>{&header, &parameter, &detail, &trailer}) {
        bytes = BytesOf(*record);
        EXPECT_EQ(bytes.find('\0'), std::string::npos) << ToHex(bytes);
    }
    // Index 47 is the device code, 'C' in the header test above. Unset, it is a blank followed by
    // the fixed 'R'.
    EXPECT_EQ(FieldsOf(BytesOf(header), '\x17').substr(47, 2), " R");  // the device code
    // Id code, data source, the empty account, requested and returned ACI
    // and the authorization source.
    EXPECT_EQ(FieldsOf(BytesOf(detail), '\x17').substr(9, 31), std::string(27, ' ') + "0000");
}

TEST_F(SettlementRecordTest, TheLogMasksTheCardNumberAndKeepsTheLabelsAsTheyStand) {
    RecordLog(true);
    CParameterRecord parameter;
    parameter.Build(0);
    CDetailRecord detail;
    VisaSale(detail).Build(0);
    std::string log = Log();
    // Labels are matched character for character as the records write them into the log.
    EXPECT_NE(log.find("\tRecort Format             = K"), std::string::npos);
    EXPECT_NE(log.find("\tReimbersement Attrib.     = 0"), std::string::npos);
    // Only the last four digits stay visible, behind twelve asterisks.
    EXPECT_NE(log.find("\tCardholder Account No     = ************1111"), std::string::npos) << log;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));
    EXPECT_NE(log.find("\t**** End of Detail Message ****"), std::string::npos);
}

// A VisaNet trailer response as the protocol hands it over: the bytes after
// STX, through ETX, then the LRC.
std::string Answer(const std::string& code, const std::string& rest,
                   const std::string& count = "000000010") {
    // The layout is: prefix, 9-digit record count, 16-digit amount, 2-character response code, two
    // blanks, batch number "007", the code's own text, then ETX. There is no STX and no parity.
    // The plain XOR covers every byte through ETX.
    std::string data = "K1.ZR@@@@" + count + "0000000000123456" + code + "  " + "007" + rest + ETX;
    unsigned char lrc = 0;
    for (unsigned char c : data) lrc ^= c;
    return data + static_cast<char>(lrc);
}

// kind, details and errorKind are what GetResult returns and fills in for the answer.
struct ParseCase {
    const char* name;
    std::string answer;
    int kind;
    const char* text;
    int details;
    int errorKind;
};

TEST_F(SettlementRecordTest, TrailerResponsesReadIntoTheirResults) {
    const std::string unknownType =
        "Unknown Error Record Type 'X' specified in Trailer Response.\n \tPossible Reasons:\n "
        "\t\tAmerican Express Or "
        "Discover Card submitted with out being registered to do so.\t\tInvalid merchant "
        "information specified for "
        "the practice.";
    // An accepted batch reports the count minus the header, parameter and trailer records: 10 - 3
    // = 7. Error kinds follow the record letter: H 1, P 2, D 3, T 4. An unknown letter gives 0
    // with the explanatory text. Field numbers 0 and 12 fall outside the tables, and error data is
    // cut to 32 characters.
    const ParseCase cases[] = {
        {"accepted", Answer("GB", "ACCEPTED "), 1, "ACCEPTED", 7, 0},
        {"duplicate", Answer("QD", "1212"), 2, "DUPLICATE BATCH WAS SENT 1212", 0, 0},
        {"detail field 25", Answer("RB", "V0003D25000001234   "), 3,
         "INVALID VALUE \"000001234\" IN FIELD \"Authorized Amount\" OF DETAIL RECORD", 8, 3},
        {"header field 9", Answer("RB", "V0001H09 98765432109"), 3,
         "INVALID VALUE \" 98765432109\" IN FIELD \"Merchant #\" OF HEADER RECORD", 0, 1},
        {"field 0", Answer("RB", "V0002P00X"), 3,
         "INVALID VALUE \"X\" IN FIELD \"BAD FIELD NUMBER: 0\" OF PARAMETER RECORD", 0, 2},
        {"past the end", Answer("RB", "V0004T12X"), 3,
         "INVALID VALUE \"X\" IN FIELD \"BAD FIELD NUMBER: 12\" OF TRAILER RECORD", 0, 4},
        {"error data cut at 32", Answer("RB", "V0003D09" + std::string(40, '9')), 3,
         "INVALID VALUE \"99999999999999999999999999999999\" IN FIELD \"Cardholder Account #\" OF "
         "DETAIL RECORD",
         8, 3},
        {"no error data", Answer("RB", "V0003D09"), 3,
         "INVALID VALUE \"\" IN FIELD \"Cardholder Account #\" OF DETAIL RECORD", 8, 3},
        {"unknown record type", Answer("RB", "V0003X09ABC"), 3, unknownType.c_str(), 0, 0},
        {"unknown code", Answer("XX", "ANYTHING "), 0, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the shown message boxes so that each case counts only its own. Only an unknown
        // code shows one.
        platform::Headless().Clear();
        CTrailerResponseRecord response;
        response.SetMessage(CUCharArray(c.answer));
        response.Parse(0);
        std::string text;
        // Starting at -1 proves that GetResult writes both outputs in every case.
        int details = -1, errorKind = -1;
        EXPECT_EQ(response.GetResult(text, details, errorKind), c.kind);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(details, c.details);
        EXPECT_EQ(errorKind, c.errorKind);
        EXPECT_EQ(platform::Headless().Boxes().size(), c.kind == 0 ? 1u : 0u);
    }
}

TEST_F(SettlementRecordTest, AnUnknownCodeKeepsTheEarlierKindAndShortAnswersFail) {
    CTrailerResponseRecord response;
    response.SetMessage(CUCharArray(Answer("GB", "ACCEPTED ")));
    response.Parse(0);
    // An unknown code still replaces the stored code, but ResultKind keeps the value from the
    // earlier parse.
    response.SetMessage(CUCharArray(Answer("ZZ", "")));
    response.Parse(0);
    EXPECT_EQ(response.ResultKind, kBatchAccepted);
    EXPECT_EQ(std::string(response.BatchResponseCode), "ZZ");
    // Too short for the batch number, then for the text of an accepted batch.
    for (std::string answer :
         {Answer("GB", "").substr(0, 38), Answer("GB", "ACCEP"), std::string()}) {
        CTrailerResponseRecord shortOne;
        shortOne.SetMessage(CUCharArray(answer));
        EXPECT_THROW(shortOne.Parse(0), MessageBufferError);
    }
    // Other modes do nothing.
    CTrailerResponseRecord untouched;
    // Parse with a mode other than 0 or 1 leaves a fresh record at kind 0.
    untouched.Parse(7);
    EXPECT_EQ(untouched.ResultKind, 0);
}

TEST_F(SettlementRecordTest, GatewayAnswersFillTheFieldsAndClassify) {
    struct Case {
        const char* result;
        const char* code;
        int kind;
    } cases[] = {{"0", "00", 1},   {"12", "12", 3}, {"13", "13", 3}, {"", "UN", 0},
                 {"abc", "UN", 0}, {"5", "5", 4},   {"-1", "-1", 4}, {"101", "OT", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        platform::Headless().Clear();
        GatewayTexts answer;
        answer.Result = c.result;
        answer.BatchNum = "1234";
        answer.RespMSG = "Batch accepted ok";
        answer.Message = "All good";
        answer.Net_Count = "7";
        answer.Net_Amount = "123.45";
        CTrailerResponseRecord response;
        response.FillFromGatewayAnswer(answer);
        response.Parse(1);
        EXPECT_EQ(std::string(response.BatchResponseCode), c.code);
        EXPECT_EQ(response.ResultKind, c.kind);
        // Only the last three digits of "1234" are kept, and the response text is cut to 9
        // characters.
        EXPECT_EQ(std::string(response.BatchNumber), "234");
        EXPECT_EQ(std::string(response.BatchResponseText), "Batch acc");
        EXPECT_EQ(std::string(response.ErrorData), "All good");
        // Net_Count 7 is stored as 7 + 3 records, zero-filled to 9 digits. "123.45" becomes 12345
        // cents in 16 digits.
        EXPECT_EQ(std::string(response.BatchRecordCount), "000000010");
        EXPECT_EQ(std::string(response.BatchNetDeposit), "0000000000012345");
        EXPECT_EQ(platform::Headless().Boxes().size(), c.kind == 0 ? 1u : 0u);
        std::string text;
        int details = 0, errorKind = 0;
        response.GetResult(text, details, errorKind);
        if (c.kind == 1) {
            // An accepted gateway batch reports Net_Count as its detail count.
            EXPECT_EQ(details, 7);
        }
    }
}

TEST_F(SettlementRecordTest, ModemAndHttpsAnswersTakeOneFormAndReadTheSame) {
    // The processor's frame: STX, data and ETX with parity, the LRC over them.
    std::string data = Answer("RB", "V0003D25000001234   ");
    // Removes the plain LRC, leaving the data through ETX for framing with parity.
    data.pop_back();  // the plain LRC
    std::string frame(1, '\x82');
    unsigned char lrc = 0;
    for (unsigned char c : data) {
        const unsigned char p = WithEvenParity(c);
        frame += static_cast<char>(p);
        // The LRC is taken over the bytes with parity applied, starting after STX.
        lrc ^= p;
    }
    frame += static_cast<char>(lrc);
    // The modem link keeps the data without ETX, and the checksum apart.
    CTrailerResponseRecord viaModem, viaHttps;
    // The modem form drops STX at the front and ETX and LRC at the back; the checksum is passed
    // separately with parity masked off.
    const std::string modemData = frame.substr(1, frame.size() - 3);
    ASSERT_TRUE(StoreAndCheckFrame(viaModem, CUCharArray(modemData), lrc & 0x7F));
    ASSERT_TRUE(CompleteModemFrame(viaModem, lrc & 0x7F));
    // The HTTPS form hands over everything after STX, with -1 in place of a separate checksum.
    ASSERT_TRUE(StoreAndCheckFrame(viaHttps, CUCharArray(frame.substr(1)), -1));
    CUCharArray a, b;
    viaModem.CopyMessage(a);
    viaHttps.CopyMessage(b);
    // Both links must leave identical stored messages, so Parse cannot tell them apart.
    EXPECT_EQ(a, b);
    std::string texts[2];
    for (CTrailerResponseRecord* response : {&viaModem, &viaHttps}) {
        response->Parse(0);
        int details = 0, kind = 0;
        // The pointer comparison gives index 0 for the modem record and 1 for the HTTPS record.
        response->GetResult(texts[response == &viaHttps], details, kind);
        // The trailing blanks of the error data are kept here but trimmed in the text GetResult
        // builds.
        EXPECT_EQ(std::string(response->ErrorData), "000001234   ");
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(texts[0],
              "INVALID VALUE \"000001234\" IN FIELD \"Authorized Amount\" OF DETAIL RECORD");
}

}  // namespace
