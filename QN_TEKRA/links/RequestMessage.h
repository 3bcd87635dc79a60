#pragma once
// The authorization request: the VisaNet record of the dial-up path and the
// form body of the Canadian gateway.
//
// VisaNet authorization request record, in order (FS 0x1C, GS 0x1D). Every
// byte then gets even parity (ByteMessage.h); the LRC is taken before
// parity, from the byte after the STX through the ETX.
//
// | #  | log label                  | bytes                                      |
// |----|----------------------------|--------------------------------------------|
// | 1  | "<STX>"                    | 0x82                                       |
// | 2  | "Record Format"            | 'D'                                        |
// | 3  | "Application Type"         | '4' with the override, else the argument   |
// |    |                            | ('0' when unset)                           |
// | 4  | "Message Delimiter"        | '.'                                        |
// | 5  | "Acquirer BIN"             | "%6.6d"                                    |
// | 6  | "Merchant Number"          | "%012.0f"                                  |
// | 7  | "Store Number"             | "%4.4d"                                    |
// | 8  | "Terminal Number"          | "%4.4d"; 0 goes out as 1 (logged)          |
// | 9  | "Device Code"              | one character, blank when unset            |
// | 10 | "Industry Code"            | 'R'                                        |
// | 11 | "Currency Code"            | "%3.3d"                                    |
// | 12 | "Country Code"             | "%3.3d"                                    |
// | 13 | "City Code (Zip)"          | "%-9s"                                     |
// | 14 | "Language Indicator"       | "%2.2d"                                    |
// | 15 | "Time Zone Diff."          | "%3.3d"                                    |
// | 16 | "Merchant Cat.Code"        | "%4.4d"                                    |
// | 17 | "Requested ACI"            | one character, blank when unset            |
// | 18 | "Tran.Sequence Number"     | "%4.4d"                                    |
// | 19 | "Auth.Transaction Code"    | the code                                   |
// | 20 | "Cardholder ID Code"       | one character, blank when unset            |
// | 21 | "Account Data Source"      | one character, blank when unset            |
// | 22 | "Customer Data"            | track or keyed account data                |
// | 23 | "<FS>" "<FS>"              | the second closes an empty field           |
// | 24 | "Transaction Amount"       | "%d" cents                                 |
// | 25 | "<FS>"                     |                                            |
// | 26 | "Settlement Amount"        | "%d" cents, reversal only                  |
// | 27 | "<FS>" "<FS>"              |                                            |
// | 28 | "Merchant Name"            | "%-25.25s"                                 |
// | 29 | "Merchant City"            | "%-13.13s"                                 |
// | 30 | "Merchant State"           | "%2.2s"                                    |
// | 31 | "<FS>"                     |                                            |
// | 32 | "Transaction Identifier"   | reversal or refund only                    |
// | 33 | "<FS>"                     |                                            |
// | 34 | "Approval Code", "Local    | reversal or refund only, no separators; a  |
// |    |                            | local time                                 |
// |    | Transaction Date", "Local  | not 6 long gets one "0" in front           |
// |    | Transaction Time",         |                                            |
// |    | "Retrieval Reference       |                                            |
// |    | Number"                    |                                            |
// | 35 | "<FS>"                     |                                            |
// | 36 | "Group III Ver.Number"     | "007", then "CVV2 or CID", then GS; only   |
// |    |                            | for a CVV2 value that is not blank: "XXX"  |
// |    |                            | -> "20    ", 4 characters -> "10" + value, |
// |    |                            | else "10 " + value                         |
// | 37 | "020" "000382" "B285" FS FS GS (Developer ID, Version ID)               |
// | 38 | "022" GS                                                                |
// | 39 | "026" "A" FS GS (Prod.Participation Grp)                                |
// | 40 | "027" "POS Data Code": "B01101B54141" for source 'H' or 'D', else       |
// |    | "B01101654141"                                                          |
// | 41 | brand 3: GS "029", then sixteen fields each followed by FS: billing zip,|
// |    | billing address (street up to its first blank, at most 15; empty when  |
// |    | it has none), city, state, country code, first name, last name, phone, |
// |    | ship-to postal code, address, city, state, country code, first name,   |
// |    | last name, phone (all empty but zip, address and the two names)        |
// | 42 | brand 1: GS "034" GS "061"                                              |
// | 43 | "<EOT>"                    | 0x03                                       |
// | 44 |                            | LRC                                        |
//
// A reversal is the code "59" or "5A"; a refund ("CR") carries the
// reversal's approval values (32, 34) to name the charge it refunds, but no
// settlement amount. Numbers wider than their field are
// written whole (the record grows); only "%-25.25s", "%-13.13s" and "%2.2s"
// cut. Text going into the record is made 7-bit first: a byte above 0x7F
// becomes '?'.
//
// Gateway form body (no framing, parity or LRC), in order; every value goes
// through `platform::FormEscape` (digits, letters and "-._~" unchanged):
//
// | part             | log label               | value                          |
// |------------------|-------------------------|--------------------------------|
// | "TransType=%s"   | "TransType"             |                                |
// | "&CardNum=%s"    | "Cardholder Account No" |                                |
// | "&ExpDate=%s"    | "ExpDate"               |                                |
// | "&MagData=%s"    | "Customer Data"         |                                |
// | "&NameOnCard=%s" | "NameOnCard"            |                                |
// | "&Amount=%s"     | "TransAmt"              | "" for "CaptureAll", else the  |
// |                  |                         | cents as dollars, two decimals |
// | "&InvNum=%s"     | "InvNum"                |                                |
// | "&PNRef=%s"      | "PNRef"                 |                                |
// | "&Zip=%s"        | "City Code (Zip)"       |                                |
// | "&Street=%s"     | "Street"                |                                |
// | "&CVNum=%s"      | "CVNum"                 |                                |
// | "&ExtData=%s"    | "ExtData"               |                                |
#include <cstdint>
#include <string>

#include "QN_TEKRA/links/ByteMessage.h"

namespace tekra {

constexpr unsigned char kSTX = 0x02;
constexpr unsigned char kETX = 0x03;
constexpr unsigned char kFS = 0x1C;
constexpr unsigned char kGS = 0x1D;

// Optional fields of one gateway request.
struct GlobalExtData {
    std::string AuthCode;
    std::int32_t Force = 0;
    std::uint16_t TimeOut = 0;
    std::string CustCode;
    std::int32_t TaxAmt = 0;  // cents
    std::string RegisterNum;
    std::string City;
    std::string BillToState;
    std::string CustomerID;

    // The elements that are set, in the order of the members:
    // "<AuthCode>%s</AuthCode>" (not empty), "<Force>T</Force>" (Force 1),
    // "<TimeOut>%d</TimeOut>" (not 0), "<CustCode>%s</CustCode>",
    // "<TaxAmt>%d</TaxAmt>" (not 0), "<RegisterNum>%s</RegisterNum>",
    // "<City>%s</City>", "<BillToState>%s</BillToState>",
    // "<CustomerID>%s</CustomerID>"; texts XML-escaped. "" when none is set.
    std::string ToXml() const;
};

// The arguments of one VisaNet authorization request.
struct VisaNetRequestFields {
    std::string customerData;            // track data, or keyed account data with its FS bytes
    std::int32_t transactionAmount = 0;  // cents
    std::int32_t settlementAmount = 0;   // cents, reversal only
    std::string authorizationCode;       // "54", "59", "5A", "CR" ...
    std::string transactionIdentifier;   // reversal and refund only
    char cardholderIdCode = 0;
    char accountDataSource = 0;
    int sequenceNumber = 0;
    std::string approvalCode;  // reversal and refund only, with the three below
    std::string localDate;
    std::string localTime;
    std::string retrievalReferenceNumber;
    std::string cvv2;
    char applicationType = '0';
    int applicationTypeOverride = 0;  // non-zero: application type '4'
    std::string street;
};

// The arguments of one gateway request.
struct GlobalRequestFields {
    std::string TransType;
    std::string CardNum;
    std::string ExpDate;
    std::string MagData;
    std::string NameOnCard;
    std::int32_t amount = 0;  // cents
    std::string InvNum;
    std::string PNRef;
    std::string Zip;
    std::string Street;
    std::string CVNum;
    std::string ExtData;
};

class CRequestMessage : public CByteMessage {
  public:
    // Merchant and terminal values; the caller fills them from the settings.
    std::uint32_t AcquirerBIN = 0;
    double MerchantNumber = 0;  // a whole number of up to 12 digits
    std::uint16_t StoreNumber = 0;
    std::uint16_t TerminalNumber = 0;
    char DeviceCode = 0;
    std::uint16_t CurrencyCode = 0;
    std::uint16_t CountryCode = 0;
    std::string CityCode;  // the field holds nine characters
    std::uint16_t LanguageIndicator = 0;
    std::uint16_t TimeZoneDiff = 0;
    std::uint16_t MerchantCategoryCode = 0;
    char RequestedACI = 0;
    char ApplicationType = '0';
    // Card type of the number (1 Visa, 3 American Express ...): picks the
    // trailing group records.
    std::int32_t CardBrand = 0;
    std::string MerchantName;
    std::string MerchantCity;
    std::string MerchantState;
    std::string CardholderBillingZip;
    std::string CardholderLastName;
    std::string CardholderFirstName;
    GlobalExtData ExtData;
    // Kept for the protocol; the builds do not read them.
    std::string Spare;
    std::int32_t SpareValues[6] = {};

    // Replaces the message buffer with the framed VisaNet record of the
    // table above, LRC and parity applied.
    void BuildVisaNetRequest(const VisaNetRequestFields& fields);
    // Replaces the message buffer with the gateway form body; an empty
    // buffer when `fill` is 0.
    void BuildGlobalRequest(const GlobalRequestFields& fields, int fill);
};

// One queued request of a batch authorization, with what the batch dialog
// keeps for the answer.
class CBatchRequestMessage : public CRequestMessage {
  public:
    std::string Texts[11];
    std::int32_t Values[4] = {};
};

// The text with every byte above 0x7F replaced by '?'.
std::string SevenBitText(const std::string& text);
char SevenBitChar(char c);

}  // namespace tekra
