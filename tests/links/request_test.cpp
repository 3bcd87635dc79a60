/*
 * Checks how CRequestMessage turns request fields into wire bytes, both for the framed record made
 * by BuildVisaNetRequest and for the form body made by BuildGlobalRequest. Each test fills the
 * shared request_ member, usually through FillMerchant, builds one or more times, and reads the
 * result back through CopyMessage. Body then strips parity and framing so that expected text can
 * be compared as plain characters. Later tests check the field log that the fixture's Log returns,
 * switched by RecordLog or a FieldLogScope, and that card data is masked there. GlobalExtData's
 * XML output is tested on its own at the end.
 */
#include <gtest/gtest.h>

#include <bit>
#include <regex>

#include "QN_TEKRA/links/MessageFields.h"
#include "QN_TEKRA/links/RequestMessage.h"
#include "tests/links/link_fixture.h"
#include "tests/links/merchant_fixture.h"

namespace {

using namespace tekra;
using linktest::FromHex;
using linktest::ToHex;
using linktest::WithoutParity;

// ASCII field separator, group separator and end-of-text bytes, used to spell out expected
// records.
const std::string FS(1, '\x1c');
const std::string GS(1, '\x1d');
const std::string ETX(1, '\x03');

// Sets card brand 1 on top of the shared merchant setup; tests that need another brand overwrite
// CardBrand after this call.
void FillMerchant(CRequestMessage& request) {
    linktest::FillMerchant(request);
    request.CardBrand = 1;
}

// The baseline sale: card number, expiry, an empty field and the CVV are joined by FS, and the
// authorization code is "54", which the void test shows is the code that leaves the reversal
// fields out.
VisaNetRequestFields Sale() {
    VisaNetRequestFields sale;
    sale.customerData = "4111111111111111" + FS + "1226" + FS + FS + "123";
    sale.transactionAmount = 1234;
    sale.authorizationCode = "54";
    sale.cardholderIdCode = 'M';
    sale.accountDataSource = 'X';
    sale.sequenceNumber = 17;
    sale.cvv2 = "123";
    sale.applicationType = '0';
    return sale;
}

class RequestTest : public linktest::LinkTest {
  protected:
    // Builds into request_, then copies the finished buffer out; the copy result is checked with
    // EXPECT, so the calling test goes on running even if the copy fails.
    std::string Build(const VisaNetRequestFields& fields) {
        request_.BuildVisaNetRequest(fields);
        CUCharArray bytes;
        EXPECT_TRUE(request_.CopyMessage(bytes));
        return bytes.ToBytes();
    }
    // The record without parity, STX, ETX and LRC.
    std::string Body(const VisaNetRequestFields& fields) {
        // Parity is stripped first so the ETX check can compare against a plain 0x03; the record
        // ends with ETX and then the LRC, so ETX sits at size minus 2. For the 204-byte sale,
        // substr(1, 201) drops STX at the front and ETX plus LRC at the back.
        std::string plain = WithoutParity(Build(fields));
        EXPECT_EQ(plain.substr(plain.size() - 2, 1), ETX);
        return plain.substr(1, plain.size() - 3);
    }
    // Reused across loop iterations and across repeated builds within one test.
    CRequestMessage request_;
};

TEST_F(RequestTest, SaleComesOutByteForByte) {
    FillMerchant(request_);
    // Byte image of the whole framed sale with parity bits set, compared as hex so that a mismatch
    // shows where it differs.
    const std::string golden =
        "8244302eb1b233b4353639b8b73635b433b2b13039b8303030b130303033c3d2b8b430b8b43036303630b1a0a0"
        "a0a030"
        "30b73035b830b2b1593030b1b735b44dd8b4b1b1b1b1b1b1b1b1b1b1b1b1b1b1b19cb1b2b2369c9cb1b2339c9c"
        "b1b233"
        "b49c9c9c42d2c94748d4a0534dc9ccc5a044c54ed441cca0a0a0a0a0a0c348c9c34147cfa0a0a0a0a0a0c9cc9c"
        "9c9c30"
        "30b7b130a0b1b2331d30b23030303033b8b242b2b8359c9c1d30b2b21d30b236419c1d30b2b74230b1b130b136"
        "35b4b1"
        "b4b11d3033b41d3036b1035f";
    const std::string bytes = Build(Sale());
    EXPECT_EQ(bytes.size(), 204u);
    EXPECT_EQ(ToHex(bytes), golden);
    // Once parity is stripped, the last byte is this record's LRC.
    EXPECT_EQ(WithoutParity(bytes).back(), 0x5F);
}

TEST_F(RequestTest, EveryByteHasEvenParityAndTheLrcCoversStxToEtxExclusiveOfStx) {
    FillMerchant(request_);
    const std::string bytes = Build(Sale());
    // The LRC is the XOR of the low seven bits of every byte from the one after STX through ETX;
    // the loop bounds skip index 0, which is STX, and the last index, which is the LRC itself.
    unsigned char lrc = 0;
    for (std::size_t i = 1; i + 1 < bytes.size(); ++i)
        lrc ^= static_cast<unsigned char>(bytes[i] & 0x7F);
    EXPECT_EQ(lrc, static_cast<unsigned char>(bytes.back() & 0x7F));
    // Even parity: each byte, high bit included, has an even count of set bits.
    for (unsigned char c : bytes) EXPECT_EQ(std::popcount(c) % 2, 0) << std::hex << int(c);
}

TEST_F(RequestTest, MastercardSaleWithoutCvv2EndsWithTheFixedGroups) {
    FillMerchant(request_);
    // Brand 2 with a blank CVV2 and data source 'T'. The expected tail shows no CVV2 group after
    // the three FS that follow the state, and its POS data code differs from the swiped form
    // tested below.
    request_.CardBrand = 2;
    VisaNetRequestFields sale = Sale();
    sale.cvv2 = "   ";
    sale.accountDataSource = 'T';
    const std::string bytes = Build(sale);
    // STX 0x02 has one set bit, so even parity sets the high bit and gives 0x82.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x82);
    const std::string plain = WithoutParity(bytes);
    const std::string tail = "IL" + FS + FS + FS + "020000382B285" + FS + FS + GS + "022" + GS +
                             "026A" + FS + GS + "027B01101654141" + ETX;
    // The tail sits just before the LRC, which is why both the size guard and the substr offset
    // carry an extra 1.
    ASSERT_GT(plain.size(), tail.size() + 1);
    EXPECT_EQ(plain.substr(plain.size() - 1 - tail.size(), tail.size()), tail);
}

TEST_F(RequestTest, SwipedCardTakesTheSwipedPosDataCode) {
    FillMerchant(request_);
    // Data sources 'H' and 'D' both give the swiped POS data code, which has 'B' where the keyed
    // sale in the other tests has '6'.
    for (char source : {'H', 'D'}) {
        VisaNetRequestFields sale = Sale();
        sale.accountDataSource = source;
        EXPECT_NE(Body(sale).find("027B01101B54141"), std::string::npos) << source;
    }
}

TEST_F(RequestTest, VoidCarriesTheReversalFields) {
    FillMerchant(request_);
    // Brand 0 is used here; the expected record ends at the POS data code, with no billing group
    // after it.
    request_.CardBrand = 0;
    VisaNetRequestFields reversal = Sale();
    reversal.authorizationCode = "59";
    // An empty CVV2 leaves out the CVV2 group, so the approval fields run straight into the
    // version group.
    reversal.cvv2 = "";
    reversal.settlementAmount = 1000;
    reversal.transactionIdentifier = "012345678901234";
    reversal.approvalCode = "AB1234";
    reversal.localDate = "121226";
    // Five digits on purpose: the expected record shows the time zero-padded on the left to
    // "093000".
    reversal.localTime = "93000";
    reversal.retrievalReferenceNumber = "RRN123456789";
    // Code "59" adds the settlement amount after the amount. After the merchant state it adds the
    // transaction identifier, then the approval code, date, time and retrieval reference run
    // together without separators.
    const std::string expected =
        "59MX4111111111111111" + FS + "1226" + FS + FS + "123" + FS + FS + "1234" + FS + "1000" +
        FS + FS + "BRIGHT SMILE DENTAL      CHICAGO      IL" + FS + "012345678901234" + FS +
        "AB1234121226093000RRN123456789" + FS + "020000382B285" + FS + FS + GS + "022" + GS +
        "026A" + FS + GS + "027B01101654141";
    const std::string body = Body(reversal);
    EXPECT_EQ(body.substr(body.find("59MX")), expected);
    // A reversal also writes the reversal marker line to the log.
    EXPECT_NE(Log().find("\t****REVERSAL ****"), std::string::npos);

    // Code "5A" is handled as a reversal too, and a time that already has six digits is sent
    // unchanged.
    reversal.authorizationCode = "5A";
    reversal.localTime = "093000";
    EXPECT_NE(Body(reversal).find("5AMX"), std::string::npos);
    EXPECT_NE(Body(reversal).find("AB1234121226093000RRN"), std::string::npos);

    reversal.authorizationCode = "54";  // a sale leaves the reversal fields out
    EXPECT_NE(Body(reversal).find("1234" + FS + FS + FS + "BRIGHT"), std::string::npos);

    // A refund names its charge by the approval values, without a
    // settlement amount and without the reversal line.
    reversal.authorizationCode = "CR";
    // The log size before the refund build, so that the marker search below only looks at lines
    // this build wrote.
    const std::size_t logSize = Log().size();
    const std::string refund = Body(reversal);
    EXPECT_NE(refund.find("1234" + FS + FS + FS + "BRIGHT"), std::string::npos);
    EXPECT_NE(refund.find("IL" + FS + "012345678901234" + FS + "AB1234121226093000RRN123456789" +
                          FS + "020000382B285"),
              std::string::npos);
    EXPECT_EQ(Log().find("\t****REVERSAL ****", logSize), std::string::npos);

    // A refund without stored approval values sends both fields empty.
    for (std::string* value :
         {&reversal.transactionIdentifier, &reversal.approvalCode, &reversal.localDate,
          &reversal.localTime, &reversal.retrievalReferenceNumber})
        value->clear();
    EXPECT_NE(Body(reversal).find("IL" + FS + FS + FS + "020000382B285"), std::string::npos)
        << Body(reversal);
}

TEST_F(RequestTest, Cvv2Forms) {
    FillMerchant(request_);
    request_.CardBrand = 0;
    // Each case gives a raw CVV2 and the exact text expected between the three FS after the
    // merchant state and the version group.
    const struct {
        const char* value;
        std::string group;
    } cases[] = {
        {"123", "00710 123" + GS},
        {" 123 ", "00710 123" + GS},
        {"1234", "007101234" + GS},
        {"XXX", "00720    " + GS},
        {"  ", ""},
        {"", ""},
    };
    // Worked cases: "123" and " 123 " both go out right-aligned in four characters with a leading
    // blank, and four digits fill the slot. A non-digit value changes the fourth character from
    // '1' to '2' and sends four blanks. Blank or empty input leaves out the group and its GS.
    for (const auto& c : cases) {
        VisaNetRequestFields sale = Sale();
        sale.cvv2 = c.value;
        const std::string body = Body(sale);
        // Adding 5 skips "IL" and the three FS after the state; whatever stands before the version
        // group is either the CVV2 group or nothing.
        const std::string between = body.substr(body.find("IL" + FS + FS + FS) + 5);
        EXPECT_EQ(between.substr(0, between.find("020000382")), c.group) << '"' << c.value << '"';
    }
}

TEST_F(RequestTest, AmericanExpressAddsTheBillingGroup) {
    FillMerchant(request_);
    // Brand 3 appends a billing group "029" after the POS data code. It is built from the
    // request's billing zip and names plus digits taken from the sale's street.
    request_.CardBrand = 3;
    request_.CardholderBillingZip = "60601";
    request_.CardholderFirstName = "JANE";
    request_.CardholderLastName = "DOE";
    const struct {
        const char* street;
        const char* address;
    } cases[] = {
        {"123 MAIN ST", "123"},
        {"MAINSTREET", ""},
        {"1234567890123456789 X", "123456789012345"},
    };
    // Only the leading digits of the street go out, at most fifteen: "123 MAIN ST" gives "123", a
    // street that starts with a letter gives an empty field, and nineteen leading digits are cut
    // to the first fifteen.
    for (const auto& c : cases) {
        VisaNetRequestFields sale = Sale();
        sale.street = c.street;
        const std::string body = Body(sale);
        std::string group = "027B01101654141" + GS + "029" + "60601" + FS + c.address + FS + FS +
                            FS + FS + "JANE" + FS + "DOE" + FS;
        // Nine more FS end the group, with every remaining field empty.
        for (int i = 0; i < 9; ++i) group += FS;
        ASSERT_GE(body.size(), group.size());
        EXPECT_EQ(body.substr(body.size() - group.size()), group) << c.street;
    }
}

TEST_F(RequestTest, TerminalZeroIsLoggedAndGoesOutAsOne) {
    FillMerchant(request_);
    // A zero terminal number is not sent as zero: the builder logs an error, writes 1 back into
    // the request, and puts "0001" at body offset 25, which comes after "D0.", six BIN digits,
    // twelve merchant digits and four store digits.
    request_.TerminalNumber = 0;
    const std::string body = Body(Sale());
    EXPECT_EQ(body.substr(25, 4), "0001");
    EXPECT_EQ(request_.TerminalNumber, 1);
    EXPECT_NE(Log().find("ERROR: Terminal Number is ZERO, setting to 1\r\n"), std::string::npos);
}

TEST_F(RequestTest, WideNumbersGrowTheRecordAndOnlyTheTextPrecisionsCut) {
    FillMerchant(request_);
    request_.CardBrand = 0;
    request_.AcquirerBIN = 1234567;
    request_.MerchantNumber = 1234567890123.0;
    request_.StoreNumber = 12345;
    request_.MerchantName = "A NAME LONGER THAN TWENTY-FIVE CHARACTERS";
    request_.MerchantCity = "A CITY LONGER THAN THIRTEEN";
    request_.MerchantState = "I";
    VisaNetRequestFields sale = Sale();
    // A six-digit sequence number also goes out whole; it appears after the ACI 'Y' in the check
    // below.
    sale.sequenceNumber = 123456;
    const std::string body = Body(sale);
    // Numbers wider than usual are written in full: seven BIN digits, thirteen merchant digits and
    // five store digits push the terminal number "0003" to offsets 28 to 31, for 32 characters in
    // all.
    EXPECT_EQ(body.substr(0, 32), "D0.12345671234567890123123450003");
    EXPECT_NE(body.find("Y123456"
                        "54MX"),
              std::string::npos);
    // Text fields are cut instead: the name to 25 characters and the city to 13, while a
    // one-letter state goes out as it is, with no padding.
    EXPECT_NE(body.find("A NAME LONGER THAN TWENTYA CITY LONGER I" + FS), std::string::npos);
}

TEST_F(RequestTest, TextAboveSevenBitsGoesOutAsQuestionMarks) {
    FillMerchant(request_);
    // Bytes above 0x7F, both in text and in the one-character device code, become '?' before
    // parity is added, and the LRC still matches the bytes as sent.
    request_.MerchantName = "CAF\xc9 DENTAL";
    request_.DeviceCode = '\xc3';
    const std::string bytes = Build(Sale());
    EXPECT_NE(WithoutParity(bytes).find("CAF? DENTAL"), std::string::npos);
    EXPECT_NE(WithoutParity(bytes).find("0003?R840840"), std::string::npos);
    unsigned char lrc = 0;
    for (std::size_t i = 1; i + 1 < bytes.size(); ++i)
        lrc ^= static_cast<unsigned char>(bytes[i] & 0x7F);
    EXPECT_EQ(lrc, static_cast<unsigned char>(bytes.back() & 0x7F));
}

// A one-character field left unset goes out as its fill: '0' for the
// application type, a blank for the others; no byte of the record is NUL.
TEST_F(RequestTest, UnsetOneCharacterFieldsGoOutAsTheirFillNeverNul) {
    // The fixture's request_ is used without filling, so every numeric merchant field is zero; the
    // terminal-zero rule still turns its slot into "0001".
    VisaNetRequestFields unset;  // no member of the request set either
    unset.authorizationCode = "54";
    // A NUL application type counts as unset and is sent as '0', which gives "D0.".
    unset.applicationType = '\0';
    const std::string bytes = Build(unset);
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << ToHex(bytes);
    const std::string body = Body(unset);
    EXPECT_EQ(body.substr(0, 66),
              "D0."
              "000000"
              "000000000000"
              "0000"
              "0001"
              " "
              "R"
              "000"
              "000"
              "         "
              "00"
              "000"
              "0000"
              " "
              "0000"
              "54"
              " "
              " " +
                  FS + FS);
    // Set fields go out as they are.
    unset.applicationType = '2';
    unset.cardholderIdCode = 'M';
    unset.accountDataSource = 'X';
    request_.DeviceCode = 'C';
    request_.RequestedACI = 'Y';
    const std::string set = Body(unset);
    // Offsets: the application type is at 1; the device code is at 29, after "D0." and 6+12+4+4
    // digits; the ACI is at 55, followed by the four-digit sequence, the code "54", the cardholder
    // ID and the data source, nine characters in all.
    EXPECT_EQ(set.substr(1, 1), "2");
    EXPECT_EQ(set.substr(29, 1), "C");
    EXPECT_EQ(set.substr(55, 9), "Y000054MX");
}

// With the field log on every label is logged (masked); with it off the
// buffer is the same and no field line is written.
TEST_F(RequestTest, FieldLogFollowsTheSwitchAndNeverHoldsCardData) {
    FillMerchant(request_);
    request_.CardBrand = 3;
    request_.CardholderBillingZip = "60601";
    request_.CardholderFirstName = "JANE";
    request_.CardholderLastName = "DOE";
    VisaNetRequestFields sale = Sale();
    sale.customerData = "%B4111111111111111^DOE/JANE^1226101000000?";
    sale.street = "123 MAIN ST";
    sale.cvv2 = "246";

    // The field log starts off in this fixture, so this build writes no field lines.
    const std::string withoutLog = Build(sale);
    EXPECT_EQ(Log().find("Record Format"), std::string::npos);
    EXPECT_EQ(Log().find("Customer Data"), std::string::npos);

    // Turning the log on must not change a single output byte.
    RecordLog(true);
    EXPECT_EQ(Build(sale), withoutLog);
    // Switching to a reversal with stored approval values makes the reversal-only fields appear,
    // so their labels are logged as well.
    sale.authorizationCode = "59";
    sale.transactionIdentifier = "012345678901234";
    sale.approvalCode = "AB1234";
    sale.localDate = "030527";
    sale.localTime = "093000";
    sale.retrievalReferenceNumber = "RRN123456789";
    Build(sale);
    const std::string log = Log();
    for (const char* label : {"Record Format",
                              "Application Type",
                              "Message Delimiter",
                              "Acquirer BIN",
                              "Merchant Number",
                              "Store Number",
                              "Terminal Number",
                              "Device Code",
                              "Industry Code",
                              "Currency Code",
                              "Country Code",
                              "City Code (Zip)",
                              "Language Indicator",
                              "Time Zone Diff.",
                              "Merchant Cat.Code",
                              "Requested ACI",
                              "Tran.Sequence Number",
                              "Auth.Transaction Code",
                              "Cardholder ID Code",
                              "Account Data Source",
                              "Customer Data",
                              "Transaction Amount",
                              "Settlement Amount",
                              "Merchant Name",
                              "Merchant City",
                              "Merchant State",
                              "Transaction Identifier",
                              "Approval Code",
                              "Local Transaction Date",
                              "Local Transaction Time",
                              "Retrieval Reference Number",
                              "Group III Ver.Number",
                              "CVV2 or CID",
                              "Developer ID",
                              "Version ID",
                              "Prod.Participation Grp",
                              "POS Data Code",
                              "Cardholder Billing  Zip",
                              "Cardholder Billing Address",
                              "Cardholder Billing City",
                              "Cardholder Billing State",
                              "Cardholder Billing Country Code",
                              "Cardholder Billing First Name",
                              "Cardholder Billing Last Name",
                              "Cardholder Billing Phone Num",
                              "Ship-to Postal Code",
                              "Ship-to Address",
                              "Ship-to City",
                              "Ship-to State",
                              "Ship-to Country Code",
                              "Ship-to First Name",
                              "Ship-to Last Name",
                              "Ship-to Phone Number"}) {
        char start[64];
        // Each label is printed left-justified in at least 25 columns and followed by " = ";
        // longer labels, such as the billing last name, push the " = " further right.
        std::snprintf(start, sizeof start, "\t%-25s = ", label);
        EXPECT_NE(log.find(start), std::string::npos) << label;
    }
    // Control bytes are logged by name on their own lines, and the LRC is logged on a line with
    // its value.
    for (const char* control : {"\t<STX>\r\n", "\t<FS>\r\n", "\t<GS>\r\n", "\t<EOT>\r\n"}) {
        EXPECT_NE(log.find(control), std::string::npos) << control;
    }
    EXPECT_NE(log.find("\t<LRC> = "), std::string::npos);
    // Masks: the card data becomes a run of stars, the three-digit CVV2 and both zips become five
    // hashes each, and the last name becomes one star per letter.
    EXPECT_NE(
        log.find("Customer Data             = ******************************************\r\n"),
        std::string::npos);
    EXPECT_NE(log.find("CVV2 or CID               = #####\r\n"), std::string::npos);
    EXPECT_NE(log.find("Cardholder Billing  Zip   = #####\r\n"), std::string::npos);
    EXPECT_NE(log.find("Cardholder Billing Last Name = ***\r\n"), std::string::npos);
    EXPECT_NE(log.find("City Code (Zip)           = #####\r\n"), std::string::npos);
    // None of the card number, the expiry, the track name, the first name or the CVV2 may appear
    // anywhere in the log.
    for (const char* secret : {"4111111111111111", "1226", "DOE/JANE", "JANE", "246"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(RequestTest, GatewayFormEscapesEveryValueAndFormatsCentsExactly) {
    // The values cover every character class the encoder has to handle: quote, ampersand, plus,
    // equals, percent, angle brackets, slash, semicolon, space and a byte above 0x7F.
    GlobalRequestFields form;
    form.TransType = "Sale";
    form.CardNum = "4111111111111111";
    form.ExpDate = "1226";
    form.MagData = "";
    form.NameOnCard = "O'Neil & Sons+Co=100% <Z\xe9>";
    form.amount = 16777215;
    form.InvNum = "INV-1";
    form.PNRef = "0";
    form.Zip = "A1B 2C3";
    form.Street = "1 Rue & Fils+=%<\xe9";
    form.CVNum = "123";
    form.ExtData = "<City>Montr&amp;eal</City>";
    // The second argument is 1 here; the amounts test shows that 0 gives an empty body.
    request_.BuildGlobalRequest(form, 1);
    CUCharArray body;
    ASSERT_TRUE(request_.CopyMessage(body));
    // Keys come out in a fixed order joined by '&'. In values, letters, digits and '-' stay as
    // they are, while the other characters shown become %XX in upper-case hex, 0xE9 included;
    // 16777215 cents becomes "167772.15".
    EXPECT_EQ(
        body.ToBytes(),
        "TransType=Sale&CardNum=4111111111111111&ExpDate=1226&MagData="
        "&NameOnCard=O%27Neil%20%26%20Sons%2BCo%3D100%25%20%3CZ%E9%3E&Amount=167772.15&InvNum=INV-1"
        "&PNRef=0&Zip=A1B%202C3&Street=1%20Rue%20%26%20Fils%2B%3D%25%3C%E9&CVNum=123"
        "&ExtData=%3CCity%3EMontr%26amp%3Beal%3C%2FCity%3E");
}

TEST_F(RequestTest, GatewayAmountsAndTheEmptyBody) {
    const struct {
        const char* kind;
        std::int32_t cents;
        const char* amount;
    } cases[] = {
        {"Sale", 1234, "&Amount=12.34&"},     {"Sale", 5, "&Amount=0.05&"},
        {"Return", -1234, "&Amount=-12.34&"}, {"Sale", 2147483647, "&Amount=21474836.47&"},
        {"CaptureAll", 1234, "&Amount=&"},
    };
    // Cents are split into whole units and two decimals, keeping a leading zero: 5 gives "0.05",
    // -1234 gives "-12.34", and the largest int32 value converts without overflow. "CaptureAll"
    // sends the Amount key with no value.
    for (const auto& c : cases) {
        GlobalRequestFields form;
        form.TransType = c.kind;
        form.amount = c.cents;
        request_.BuildGlobalRequest(form, 1);
        CUCharArray body;
        ASSERT_TRUE(request_.CopyMessage(body));
        EXPECT_NE(body.ToBytes().find(c.amount), std::string::npos) << body.ToBytes();
    }
    GlobalRequestFields form;
    form.TransType = "Sale";
    // With 0 as the second argument the build produces nothing, so CopyMessage succeeds with an
    // empty buffer.
    request_.BuildGlobalRequest(form, 0);
    CUCharArray body;
    ASSERT_TRUE(request_.CopyMessage(body));
    EXPECT_TRUE(body.IsEmpty());
}

// A run made for a merchant logs its fields as that merchant's practice
// says, whatever the held practice says; after it, the held one rules again.
TEST_F(RequestTest, ARunsOwnPracticeDecidesTheFieldLog) {
    // Each pass sets the held switch to the opposite of the run's own practice, so only the scope
    // can explain a field log written inside it.
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own practice logs" : "own practice does not log");
        RecordLog(!own);
        const std::size_t before = Log().size();
        {
            // The scope applies only until its closing brace; the build after it follows the held
            // switch again.
            tekra::FieldLogScope run(own);
            Build(Sale());
        }
        // Searching from the size taken before the build limits the check to lines this build
        // wrote.
        EXPECT_EQ(Log().find("Record Format", before) != std::string::npos, own);
        const std::size_t after = Log().size();
        Build(Sale());
        EXPECT_EQ(Log().find("Record Format", after) != std::string::npos, !own);
    }
}

TEST_F(RequestTest, GatewayFieldLogMasksCardDataBehindItsKeys) {
    RecordLog(true);
    GlobalRequestFields form;
    form.TransType = "Sale";
    form.CardNum = "4111111111111111";
    form.ExpDate = "1226";
    form.MagData = "%B4111111111111111^DOE/JANE^1226?";
    form.NameOnCard = "JANE DOE";
    form.amount = 1234;
    form.Zip = "60601";
    form.CVNum = "123";
    request_.BuildGlobalRequest(form, 1);
    const std::string log = Log();
    // Gateway field lines show the form key and its value. The card number keeps its last four
    // digits; the expiry, zip and CVV number become hashes of their own length; the name becomes
    // stars; and the amount is logged plainly.
    EXPECT_NE(log.find("Cardholder Account No     = &CardNum=************1111\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("ExpDate                   = &ExpDate=####\r\n"), std::string::npos);
    EXPECT_NE(log.find("NameOnCard                = &NameOnCard=**********\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("City Code (Zip)           = &Zip=#####\r\n"), std::string::npos);
    EXPECT_NE(log.find("CVNum                     = &CVNum=###\r\n"), std::string::npos);
    EXPECT_NE(log.find("TransAmt                  = &Amount=12.34\r\n"), std::string::npos);
    // The regex catches, in one search, any leak of the card number prefix, the expiry, the name,
    // the zip or the CVV.
    EXPECT_EQ(std::regex_search(log, std::regex("4111|1226|JANE|60601|=123")), false);
}

// ToXml writes only the members that were set, in a fixed order, with &, < and > escaped; with
// nothing set it returns an empty string.
TEST(GlobalExtDataTest, WritesTheSetElementsInOrderEscaped) {
    GlobalExtData ext;
    EXPECT_EQ(ext.ToXml(), "");
    ext.AuthCode = "A1";
    // A Force of 1 is written as "T".
    ext.Force = 1;
    ext.TimeOut = 30;
    ext.CustCode = "C&D";
    ext.TaxAmt = 125;
    ext.RegisterNum = "7";
    ext.City = "<Laval>";
    ext.BillToState = "QC";
    ext.CustomerID = "42";
    EXPECT_EQ(
        ext.ToXml(),
        "<AuthCode>A1</AuthCode><Force>T</Force><TimeOut>30</TimeOut><CustCode>C&amp;D</CustCode>"
        "<TaxAmt>125</TaxAmt><RegisterNum>7</RegisterNum><City>&lt;Laval&gt;</City>"
        "<BillToState>QC</BillToState><CustomerID>42</CustomerID>");
    // Assigning a fresh object resets every member; a Force of 2 on its own writes nothing.
    ext = GlobalExtData();
    ext.Force = 2;
    EXPECT_EQ(ext.ToXml(), "");
}

}  // namespace
