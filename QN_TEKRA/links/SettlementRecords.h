#pragma once
// The VisaNet settlement (batch close) records: header, parameter, one
// detail a transaction and trailer going out, and the trailer response
// coming back.
//
// Every outgoing record is framed and checked as the authorization request
// (ByteMessage.h): STX 0x82, the fields below, ETB 0x17 (the trailer: ETX
// 0x03), then the LRC taken from position 1 (after the STX) before parity;
// parity then covers every byte. Each build replaces the message buffer and
// logs its fields through `AppendField` (MessageFields.h: the card number
// is masked there). Texts are made 7-bit first ('?' above 0x7F).
//
// Common fields of every record:
//
// | log label          | bytes                                             |
// |--------------------|---------------------------------------------------|
// | "<STX>"            | 0x82                                              |
// | "Record Format"    | 'K' (the parameter record logs "Recort Format")   |
// | "Application Type" | '1' when the build's flag is not 0, else '3'      |
// | "Message Delimiter"| '.'                                               |
// | "X.25 Routing ID"  | 'Z'                                               |
// | "Record Type"      | "%5s": "H@@@P", "P@@@@", "DP@@@", "T@@@@"         |
//
// Header record:
//
// | log label            | format                                         |
// |----------------------|------------------------------------------------|
// | "Acquirer BIN"       | "%6.6d"                                        |
// | "Agent Bank Number"  | "%6.6d"                                        |
// | "Agent Chain Number" | "%6.6d"                                        |
// | "Merchant Number"    | "%12.0f" (blanks on the left, not zeros)       |
// | "Store Number"       | "%4.4d"                                        |
// | "Terminal Number"    | "%4.4d"                                        |
// | "Device Code"        | one character, blank when unset                |
// | "Industry Code"      | 'R'                                            |
// | "Currency Code"      | "%3.3d"                                        |
// | "Language Indicator" | "%2.2d"                                        |
// | "Time Zone Diff."    | "%3.3d"                                        |
// | "Batch Transm. Date" | "%4.4d" (MMDD)                                 |
// | "Batch Number"       | "%3.3d"                                        |
// | "Blocking Indicator" | "0"                                            |
// | "Developer ID"       | "000382"                                       |
// | "Version ID"         | "B285"                                         |
// | "<ETB>"              | 0x17                                           |
//
// Parameter record:
//
// | log label              | format                                       |
// |------------------------|----------------------------------------------|
// | "Country Code"         | "%3.3d"                                      |
// | "City Code (Zip)"      | "%-9.9s"                                     |
// | "Merchant Cat.Code"    | "%4.4d"                                      |
// | "Merchant Name"        | "%-25.25s"                                   |
// | "Merchant City"        | "%-13.13s"                                   |
// | "Merchant State"       | "%-2.2s"                                     |
// | "Merchant Location No" | "%5.5s"                                      |
// | "Terminal ID Number"   | "%8.8d"                                      |
// | "<ETB>"                | 0x17                                         |
//
// Detail record. The brand comes from the account number (1 Visa,
// 2 Mastercard, 3 American Express); a transaction is special when its code
// is "5A" or its authorization source is 'E'.
//
// | log label               | format and rule                                |
// |-------------------------|------------------------------------------------|
// | "Transaction Code"      | the code                                       |
// | "Cardholder ID Code"    | one character, blank when unset                |
// | "Account Data Source"   | one character, blank when unset                |
// | "Cardholder Account No" | "%-22s"                                        |
// | "Requested ACI"         | one character, blank when unset                |
// | "Returned ACI"          | blank for a special Mastercard, else the ACI   |
// |                         | (blank when unset)                             |
// | "Auth.Source Code"      | one character, blank when unset                |
// | "Trans.Sequence Number" | "%4.4d"                                        |
// | "Response Code"         | "%2s"                                          |
// | "Authorization Code"    | "%-6s"                                         |
// | "Local Trans.Date"      | "%4.4s"                                        |
// | "Local Trans.Time"      | "%6.6s", '0's in front up to 6                 |
// | "AVS Result Code"       | one character, blank when unset                |
// | "Trans.Identifier"      | right-aligned in 15, '0'-filled on the left    |
// | "Validation Code"       | "%4s"                                          |
// | "Void Indicator"        | a blank                                        |
// | "Trans.Status Code"     | "00"                                           |
// | "Reimbersement Attrib." | '0'                                            |
// | "Settlement Amount"     | "%12.12d" cents                                |
// | "Authorization Amount"  | "%12.12d": the settlement amount; 0 when       |
// |                         | special (the member becomes 0 as well)         |
// | "Record Type"           | Amex "@@b@"; Visa "@RB@" ("@@B@" special);     |
// |                         | any other brand "@@B@"                         |
// | "POS Data Code"         | "B01101B54141" for source 'H' or 'D', else     |
// |                         | "B01101654141"                                 |
// | Amex only: "Location Detail Name" "%-38s", "Location Detail Address"     |
// |   "%-38s", "Location Detail City" "%-21s", "Location Detail Region"      |
// |   "%-3s", "Country Code" "%d" (840), "Location Detail Postal Code"       |
// |   "%-15s": the location members below (the address's first 38            |
// |   characters), which hold the batch's own merchant's Name, Address,      |
// |   City, State and CityCode                                               |
// | Visa, not special, only: "Version Number" "001", "Card Production Code"  |
// |   (two blanks when empty), "Group Length" "0010", "Group Fields" "SQI01" |
// |   and the group 061 indicator (a blank when empty)                       |
// | "<ETB>"                 | 0x17                                           |
//
// Trailer record:
//
// | log label             | format                                         |
// |-----------------------|------------------------------------------------|
// | "Batch Trans.Date"    | "%4.4d"                                        |
// | "Batch Number"        | "%3.3d"                                        |
// | "Batch Record Count"  | "%9.9d"                                        |
// | "Batch Hashing Total" | "%016.0f" cents                                |
// | "Cashback Total"      | "0000000000000000"                             |
// | "Batch Net Deposit"   | "%016.0f" cents                                |
// | "<EOT>"               | 0x03                                           |
//
// Trailer response (mode 0), as the settlement protocol hands it over: the
// bytes after the STX, through the ETX, then the LRC. The LRC is dropped;
// positions are 1-based:
//
// | field                   | position | width | when                      |
// |-------------------------|----------|-------|---------------------------|
// | batch record count      | 10       | 9     | always                    |
// | batch net deposit       | 19       | 16    | always                    |
// | batch response code     | 35       | 2     | always                    |
// | batch number            | 39       | 3     | always                    |
// | batch response text     | 42       | 9     | code 'G'  (kind 1)        |
// | batch transmission date | 42       | 4     | code 'Q'  (kind 2)        |
// | error type              | 42       | 1     | code 'R'  (kind 3)        |
// | error record sequence   | 43       | 4     | code 'R'                  |
// | error record type       | 47       | 1     | code 'R'                  |
// | error data field number | 48       | 2     | code 'R'                  |
// | error data              | 50       | <= 32 | code 'R': up to the byte  |
// |                         |          |       | before the last (the ETX);|
// |                         |          |       | 32 blanks when shorter    |
//
// A response too short for a field raises `MessageBufferError`
// (LinkErrors.h) with the fields before it stored.
//
// Gateway batch answer (mode 1). The settlement protocol fills the fields
// from the gateway's answer (`FillFromGatewayAnswer`):
//
// | field               | from the answer                                   |
// |---------------------|---------------------------------------------------|
// | batch response code | Result 0 -> "00"; 12, 13 and other results that   |
// |                     | fit two characters as they stand; an empty or     |
// |                     | non-numeric Result -> "UN"; a longer one -> "OT"  |
// | batch number        | BatchNum, its last three characters               |
// | batch response text | RespMSG, first nine characters                    |
// | error data          | Message, first 32 characters                      |
// | batch record count  | Net_Count + 3 ("%9.9d")                           |
// | batch net deposit   | Net_Amount in cents ("%016.0f")                   |
//
// Mode 1 then classifies: "00" kind 1, "12"/"13" kind 3, "UN" kind 0 (box
// "Unknown response message format."), any other kind 4.
#include <array>
#include <cstdint>
#include <string>

#include "QN_TEKRA/links/ByteMessage.h"

namespace tekra {

struct GatewayTexts;

constexpr const char kUnknownResponseFormat[] = "Unknown response message format.";

class CHeaderRecord : public CByteMessage {
  public:
    std::uint32_t AcquirerBIN = 0;
    std::uint32_t AgentBankNumber = 0;
    std::uint32_t AgentChainNumber = 0;
    double MerchantNumber = 0;
    std::uint16_t StoreNumber = 0;
    std::uint16_t TerminalNumber = 0;
    char DeviceCode = 0;
    std::uint16_t CurrencyCode = 0;
    std::uint16_t LanguageIndicator = 0;
    std::uint16_t TimeZoneDiff = 0;
    std::uint16_t BatchTransmissionDate = 0;  // MMDD as a number
    std::uint32_t BatchNumber = 0;

    void Build(int applicationType);
};

class CParameterRecord : public CByteMessage {
  public:
    std::uint16_t CountryCode = 0;
    std::uint16_t MerchantCategoryCode = 0;
    std::uint32_t TerminalIdNumber = 0;
    std::string CityCode;        // zip, 10 bytes with the terminator
    std::string MerchantName;    // 26
    std::string MerchantCity;    // 14
    std::string MerchantState;   // 3
    std::string LocationNumber;  // 6

    void Build(int applicationType);
};

class CDetailRecord : public CByteMessage {
  public:
    static constexpr int kCarriedTexts = 70;

    std::string TransactionCode;  // "54", "56", "5A" ...
    char CardholderIdCode = 0;
    char AccountDataSource = 0;
    char RequestedACI = 0;
    char ReturnedACI = 0;
    char AuthSourceCode = 0;
    char AVSResultCode = 0;
    std::uint16_t SequenceNumber = 0;
    std::int32_t SettlementAmount = 0;  // cents
    std::string AccountNumber;          // up to 22 characters
    std::string ResponseCode;           // 2
    std::string AuthorizationCode;      // 6
    std::string LocalDate;              // 4, MMDD
    std::string LocalTime;              // 6, HHMMSS
    std::string TransactionIdentifier;  // 15
    std::string ValidationCode;         // 4
    std::string CardProductionCode;
    std::string Group061Indicator;
    // The American Express location detail: the batch's own merchant.
    std::string LocationName;
    std::string LocationAddress;
    std::string LocationCity;
    std::string LocationRegion;
    std::string LocationPostalCode;
    // What the settlement run keeps beside the record for its transaction.
    std::array<std::string, kCarriedTexts> Carried;

    // True for code "5A" or authorization source 'E'.
    bool IsSpecial() const;
    void Build(int applicationType);
};

class CTrailerRecord : public CByteMessage {
  public:
    std::uint16_t BatchTransmissionDate = 0;
    std::uint32_t BatchNumber = 0;
    std::uint32_t BatchRecordCount = 0;
    double BatchHashingTotal = 0;  // cents
    double BatchNetDeposit = 0;    // cents

    void Build(int applicationType);
};

// Result kinds of a trailer response.
enum TrailerResultKind : std::int32_t {
    kBatchNoResult = 0,
    kBatchAccepted = 1,
    kBatchDuplicate = 2,
    kBatchError = 3,
    kBatchOtherGatewayCode = 4,
};

// The fields of a trailer response, each a fixed-width text with its NUL.
struct TrailerResponseFields {
    char BatchRecordCount[10] = {};
    char BatchNetDeposit[17] = {};
    char BatchResponseCode[3] = {};
    char BatchNumber[4] = {};
    char BatchResponseText[10] = {};
    char ErrorType[2] = {};
    char ErrorRecordSequence[5] = {};
    char ErrorRecordType[2] = {};
    char ErrorDataFieldNumber[3] = {};
    char ErrorData[33] = {};
    char BatchTransmissionDate[5] = {};
    std::int32_t ResultKind = kBatchNoResult;
};

class CTrailerResponseRecord : public CByteMessage, public TrailerResponseFields {
  public:
    // Mode 0: the message buffer as a VisaNet trailer response
    // (`MessageBufferError` when too short); mode 1: classify the gateway
    // answer already in the fields; other modes do nothing.
    void Parse(int mode);
    // The result kind; `text` the result text, `detailCount` the detail
    // records the answer accounts for and `errorRecordKind` the record kind
    // an error names (1 header, 2 parameter, 3 detail, 4 trailer), both 0
    // unless set.
    int GetResult(std::string& text, int& detailCount, int& errorRecordKind) const;
    // Empties every field and sets the kind to 0.
    void ClearResults();
    // Fills the fields from a gateway answer (table above); the kind is
    // left to `Parse(1)`.
    void FillFromGatewayAnswer(const GatewayTexts& answer);

  private:
    void ParseVisaNet();
    void ParseGateway();
};

}  // namespace tekra
