#pragma once
// The authorization answer: the VisaNet response record and the Canadian
// gateway's XML answer.
//
// VisaNet response, as stored by the link (the STX removed; positions are
// 0-based indexes of the bytes up to the first NUL):
//
// | field                       | width | index                              |
// |-----------------------------|-------|------------------------------------|
// | returned ACI                | 1     | 3   (needs more than 3 bytes)      |
// | authorization source code   | 1     | 12  (needs more than 12 bytes)     |
// | transaction sequence number | 4     | 13-16                              |
// | response code               | 2     | 17-18 (also the numeric result)    |
// | approval code               | 6     | 19-24                              |
// | local transaction date      | 6     | 25-30                              |
// | local transaction time      | 6     | 31-36                              |
// | response text               | 16    | 37-52                              |
// | AVS result code             | 1     | 53  (needs more than 53 bytes)     |
// | retrieval reference number  | 12    | 54-65                              |
// | transaction identifier      | 15    | from 67 to the byte before the     |
// |                             |       | first FS (F1 = index after it):    |
// |                             |       | F1 - 68 long, at most 15;          |
// |                             |       | "000000000000000" when 0 or less   |
// | validation code             | 4     | from F1 to the next FS, at most 4; |
// |                             |       | four blanks when empty             |
// | card production code        | 2     | after GS "034": the two bytes      |
// |                             |       | kept only when neither is in       |
// |                             |       | 0x21-0x7D, else empty              |
// | group 061 indicator         | 1     | after GS "061": 'B', 'N' or 'Q',   |
// |                             |       | else a blank                       |
// | partially approved amount   | cents | response code "10": after the      |
// |                             |       | first GS, its next FS and three    |
// |                             |       | more FS, 12 digits (leading '0's   |
// |                             |       | dropped); response code "85": the  |
// |                             |       | same after GS "025" when the       |
// |                             |       | answer carries that group          |
//
// Every fixed field is held with a NUL after it. A response too short for a
// field, or a partial approval without its FS bytes or digits, raises
// `MessageBufferError` (LinkErrors.h) with the fields read before it stored.
//
// Gateway answer: the first "Response" element anywhere in the XML; its
// child elements, by name, fill `CResponseMessage::Gateway`; its "ExtData"
// holds comma-separated "key=value" tokens, then escaped XML elements
// ("Trans_Id", "Val_Code", "ExtReceiptData" with "Issuer",
// "TotalAuthAmount", "TicketNumber", "InvNum", "EntryMode").
#include <cstdint>
#include <string>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/links/ByteMessage.h"

namespace tekra {

// The texts of a gateway answer, named after its elements.
struct GatewayTexts {
    std::string AuthCode, GetAVSResult, GetAVSResultTXT, GetCommercialCard, GetCVResult,
        GetCVResultTXT, GetStreetMatchTXT, GetZipMatchTXT, HostCode, Message, Message1, Message2,
        PNRef, RespMSG, Result, ExtData;
    // From the extended data.
    std::string BatchNum, CardType, InvNum, Trans_Id, Val_Code, Net_Count, Net_Amount;
    // Not filled by either parse.
    std::string Spare;
};

class CResponseMessage : public CByteMessage {
  public:
    CResponseMessage() { Reset(); }

    // Empties the message buffer, every text and fixed field and every
    // typed value; the partial amount becomes 0 and the result number -1.
    void Reset();
    // Mode 0: the message buffer as a VisaNet response (`MessageBufferError`
    // when it is too short); mode 1: the buffer as text to
    // `ParseGatewayResponse`; any other mode does nothing.
    void Parse(int mode);
    // Fills the gateway texts and values from an XML answer held in memory
    // (no file is made). An answer that is not well-formed, or has no
    // "Response" element with children, leaves them as `Reset` left them.
    void ParseGatewayResponse(const std::string& answer);

    // VisaNet fixed fields.
    char ReturnedACI[2] = {};
    char AuthSourceCode[2] = {};
    char SequenceNumber[5] = {};
    char ResponseCode[3] = {};
    char ApprovalCode[7] = {};
    char LocalDate[7] = {};
    char LocalTime[7] = {};
    char ResponseText[17] = {};
    char AVSResultCode[2] = {};
    char RetrievalReference[13] = {};
    char TransactionIdentifier[16] = {};
    char ValidationCode[5] = {};
    char CardProductionCode[3] = {};
    char Group061Indicator[2] = {};
    std::int32_t PartialAmount = 0;  // cents
    bool HasPartialAmount = false;   // the answer carried the amount

    GatewayTexts Gateway;

    // Typed values mirroring columns of the card transaction record.
    StringVar AuthorizationCode;
    CharVar AVSResult;
    StringVar AVSResultText;
    CharVar CVResult;
    LongVar NumericResult;  // the VisaNet response code or the gateway Result
    UlongVar BatchNumber;
    UintVar NetCount;
    DollarVar NetAmount;
    DateVar SettleDate;
    StringVar TransactionId;
    StringVar ValCode;
    DollarVar AuthorizedAmount;
    StringVar EntryMode;

    int ResultNumber = -1;

  private:
    void ParseVisaNet();
    void ParseGroupRecords(const std::string& text);
    void ParseExtDataTokens();
    void ParseExtDataElements();
};

}  // namespace tekra
