/*
 * Reads a processor's authorization answer into fixed character fields, gateway texts and typed
 * values, in one of two forms chosen by `Parse`. In mode 0 `ParseVisaNet` reads the stored byte
 * record: first its group records, then its fixed positions, FS-delimited fields and any partially
 * approved amount. In mode 1 `ParseGatewayResponse` loads the XML answer, copies the "Response"
 * children into `Gateway`, then splits "ExtData" by two passes whose order decides which values
 * win. `Reset` must run before a new parse: neither parse clears fields it does not find.
 */
#include "QN_TEKRA/links/ResponseMessage.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/LinkErrors.h"
#include "QN_TEKRA/links/MessageFields.h"
#include "QN_TEKRA/links/RequestMessage.h"
#include "QN_TEKRA/links/XmlText.h"
#include "platform/text/cstring.h"
#include "platform/text/xml.h"

namespace tekra {

namespace {

// Formats a single string into a log line and writes it to the vital log.
void Log(const char* format, const char* value) {
    platform::CString line;
    line.Format(format, value);
    WriteVitalLog(line.str());
}

// Same as `Log` for a single character field.
void LogChar(const char* format, char value) {
    platform::CString line;
    line.Format(format, value);
    WriteVitalLog(line.str());
}

// Copies `count` bytes from the 0-based `index` into `field`; `ExtractField` is handed the
// position one past that index, so `Take(text, f, 17, 2)` passes 18.
template <std::size_t N>
void Take(const CUCharArray& text, char (&field)[N], int index, int count) {
    ExtractField(text, std::span<char>(field, N), index + 1, count);
}

// Raises the buffer error naming the received length and the field that could not be reached, for
// example "response of 10 bytes ends before the authorization source code".
void TooShort(int length, const char* before) {
    throw MessageBufferError("response of " + std::to_string(length) + " bytes ends before " +
                             before);
}

// The partially approved amount: 12 characters, leading '0's dropped, read as
// a decimal number.
std::int32_t PartialCents(const char* digits) {
    while (*digits == '0') ++digits;
    // Accumulates in 64 bits so the range check below sees the value before it could pass the
    // 32-bit limit; reading stops at the first non-digit, so all zeros or no digits give 0.
    // Example: "000000012345" skips seven zeros and yields 12345.
    std::int64_t value = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        value = value * 10 + (*digits - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            throw MessageBufferError("partially approved amount out of range");
        }
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

// Returns every field to its empty state; the constructor calls this, and each new answer needs it
// too because both parses leave untouched any field they do not find.
void CResponseMessage::Reset() {
    SetMessage(CUCharArray());
    for (char* field :
         {ReturnedACI, AuthSourceCode, SequenceNumber, ResponseCode, ApprovalCode, LocalDate,
          LocalTime, ResponseText, AVSResultCode, RetrievalReference, TransactionIdentifier,
          ValidationCode, CardProductionCode, Group061Indicator}) {
        field[0] = '\0';
    }
    PartialAmount = 0;
    HasPartialAmount = false;
    Gateway = GatewayTexts();
    for (DBVar* value : std::initializer_list<DBVar*>{
             &AuthorizationCode, &AVSResult, &AVSResultText, &CVResult, &NumericResult,
             &BatchNumber, &NetCount, &NetAmount, &SettleDate, &TransactionId, &ValCode,
             &AuthorizedAmount, &EntryMode}) {
        value->Clear();
    }
    ResultNumber = -1;
}

// Mode 1 parses a text copy of the buffer; when `CopyMessage` fails nothing is parsed and the
// fields keep their previous values.
void CResponseMessage::Parse(int mode) {
    if (mode == 0) {
        ParseVisaNet();
    } else if (mode == 1) {
        CUCharArray copy;
        if (CopyMessage(copy)) ParseGatewayResponse(copy.ToText());
    }
}

// Walks the text group by group: each pass drops everything up to and including the next GS and
// reads the three-character group number after it, so a later group with the same number
// overwrites an earlier one.
void CResponseMessage::ParseGroupRecords(const std::string& text) {
    std::string rest = text;
    for (std::size_t gs = rest.find(static_cast<char>(kGS)); gs != std::string::npos;
         gs = rest.find(static_cast<char>(kGS))) {
        rest.erase(0, gs + 1);
        const std::string number = rest.substr(0, 3);
        if (number == "034") {
            std::string code = rest.substr(3, 2);
            bool printable = false;
            // `printable` becomes true when either byte lies in 0x21-0x7D; that case stores an
            // empty code and otherwise the two bytes are kept.
            for (char c : code) printable |= c >= 0x21 && c <= 0x7D;
            std::snprintf(CardProductionCode, sizeof CardProductionCode, "%s",
                          printable ? "" : code.c_str());
        } else if (number == "061") {
            // A group "061" with nothing after its number, or with a letter other than B, N or Q,
            // stores a single blank.
            char indicator = rest.size() > 3 ? rest[3] : ' ';
            if (indicator != 'B' && indicator != 'N' && indicator != 'Q') indicator = ' ';
            Group061Indicator[0] = indicator;
            Group061Indicator[1] = '\0';
        }
    }
    Log("\tCard Production Code:%s\n", CardProductionCode);
}

// Reads the VisaNet record. Group records are parsed before any length check, so they stay stored
// even when a later check throws.
void CResponseMessage::ParseVisaNet() {
    WriteVitalLog("\tParsing Message . . .\n");
    CUCharArray copy;
    if (!CopyMessage(copy)) return;
    const std::string bytes = copy.ToText();
    const CUCharArray text(bytes);
    const int length = text.GetSize();

    ParseGroupRecords(bytes);

    // The length is checked only before indexes 3, 12 and 53; the fields in between rely on these
    // three checks.
    if (length <= 3) TooShort(length, "the returned ACI");
    Take(text, ReturnedACI, 3, 1);
    LogChar("\tReturned ACI:%c\n", ReturnedACI[0]);
    if (length <= 12) TooShort(length, "the authorization source code");
    Take(text, AuthSourceCode, 12, 1);
    Take(text, SequenceNumber, 13, 4);
    Take(text, ResponseCode, 17, 2);
    Log("\tVisaNet response code:%s\n", ResponseCode);
    NumericResult.Parse(String(ResponseCode));
    Take(text, ApprovalCode, 19, 6);
    Log("\tVisaNet approval code:%s\n", ApprovalCode);
    Take(text, LocalDate, 25, 6);
    Take(text, LocalTime, 31, 6);
    Take(text, ResponseText, 37, 16);
    Log("\tVisaNet response text:%s\n", ResponseText);
    if (length <= 53) TooShort(length, "the AVS result");
    Take(text, AVSResultCode, 53, 1);
    LogChar("\tAVS Result Code:%c\n", AVSResultCode[0]);
    Take(text, RetrievalReference, 54, 12);

    // `afterFirstFS` is F1, the index just after the first FS. The identifier runs from 67 and is
    // F1 - 68 bytes long; with the FS at 82, F1 = 83 gives 15 bytes.
    const int afterFirstFS = FindByte(text, kFS, 1);
    const int identifierLength = afterFirstFS < 0 ? 0 : afterFirstFS - 68;
    if (identifierLength <= 0) {
        std::snprintf(TransactionIdentifier, sizeof TransactionIdentifier, "%s", "000000000000000");
    } else {
        Take(text, TransactionIdentifier, 67, identifierLength > 15 ? 15 : identifierLength);
    }

    // The validation code starts at F1 and runs to the second FS. With F1 = 83 and the next FS
    // giving 88, the length is 88 - 83 - 1 = 4; more than 4 is cut to 4.
    const int afterSecondFS = afterFirstFS < 0 ? -1 : FindByte(text, kFS, afterFirstFS);
    const int validationLength = afterSecondFS < 0 ? 0 : afterSecondFS - afterFirstFS - 1;
    if (validationLength <= 0) {
        std::snprintf(ValidationCode, sizeof ValidationCode, "%s", "    ");
    } else {
        Take(text, ValidationCode, afterFirstFS, validationLength > 4 ? 4 : validationLength);
    }
    WriteVitalLog("\tVisaNet response parsed\n");

    // Response code "10" (partial approval) must carry its amount: the search goes to the first
    // GS, then its next FS, then three more FS, and the 12 digits start there. Any missing step
    // throws.
    if (std::strcmp(ResponseCode, "10") == 0) {
        int at = FindByte(text, kGS, 1);
        if (at >= 0) at = FindByte(text, kFS, at);
        for (int i = 0; i < 3 && at >= 0; ++i) at = FindByte(text, kFS, at + 1);
        if (at < 0) throw MessageBufferError("partial approval without its amount field");
        char digits[13] = {};
        Take(text, digits, at, 12);
        PartialAmount = PartialCents(digits);
        HasPartialAmount = true;
    } else if (std::strcmp(ResponseCode, "85") == 0) {
        // "Card OK" may carry the amount in the same group, "025".
        const std::size_t group = bytes.find(
            "\x1d"
            "025");
        // For "85" the amount is optional: if the "025" group, its FS bytes or 12 bytes after them
        // are missing, `PartialAmount` and `HasPartialAmount` keep their reset values.
        int at = group == std::string::npos ? -1 : FindByte(text, kFS, static_cast<int>(group) + 1);
        for (int i = 0; i < 3 && at >= 0; ++i) at = FindByte(text, kFS, at + 1);
        char digits[13] = {};
        if (at >= 0 && at + 12 <= length) {
            Take(text, digits, at, 12);
            PartialAmount = PartialCents(digits);
            HasPartialAmount = true;
        }
    }
}

// The XML is loaded from the string itself; parse failure or a missing or childless "Response"
// returns with no field changed.
void CResponseMessage::ParseGatewayResponse(const std::string& answer) {
    WriteVitalLog("\tParsing Message . . .\n");
    platform::XmlDocument document;
    if (!document.LoadXml(answer)) return;
    WriteVitalLog("\tResponse XML loaded and parsed . . .\n");
    platform::XmlNode response = document.SelectSingleNode("Response");
    if (!response || document.ChildCount(response) == 0) return;

    // Missing child elements come back as whatever `ChildText` returns for them, and that text is
    // still stored and parsed into the typed values.
    auto child = [&](const char* name) { return document.ChildText(response, name); };
    Gateway.AuthCode = child("AuthCode");
    AuthorizationCode.Parse(String(Gateway.AuthCode.c_str()));
    Log("\tGlobal authorization code:%s\n", Gateway.AuthCode.c_str());
    Gateway.GetAVSResult = child("GetAVSResult");
    AVSResult.Parse(String(Gateway.GetAVSResult.c_str()));
    Gateway.GetAVSResultTXT = child("GetAVSResultTXT");
    AVSResultText.Parse(String(Gateway.GetAVSResultTXT.c_str()));
    Gateway.GetCommercialCard = child("GetCommercialCard");
    Gateway.GetCVResult = child("GetCVResult");
    CVResult.Parse(String(Gateway.GetCVResult.c_str()));
    Gateway.GetCVResultTXT = child("GetCVResultTXT");
    Gateway.GetStreetMatchTXT = child("GetStreetMatchTXT");
    Gateway.GetZipMatchTXT = child("GetZipMatchTXT");
    Gateway.HostCode = child("HostCode");
    Gateway.Message = child("Message");
    Gateway.Message1 = child("Message1");
    Gateway.Message2 = child("Message2");
    Gateway.PNRef = child("PNRef");
    Gateway.RespMSG = child("RespMSG");
    Log("\tGlobal response message:%s\n", Gateway.RespMSG.c_str());
    Gateway.Result = child("Result");
    NumericResult.Parse(String(Gateway.Result.c_str()));
    Log("\tGlobal result:%s\n", Gateway.Result.c_str());
    Gateway.ExtData = child("ExtData");

    // Tokens are read before elements so that "CardType" and "InvNum" from the tokens take
    // priority; the element pass fills them only when they are still empty.
    ParseExtDataTokens();
    ParseExtDataElements();
    WriteVitalLog("\tGLOBAL response parsed\n");
}

// Splits "ExtData" at commas into "key=value" tokens, stopping at the first '<' (where the escaped
// elements begin), at the last comma-free piece, or at the first token that is empty after
// trimming. Example: "BatchNum=12, CardType=VISA,<Trans_Id>" stores 12 and VISA; the third token
// is cut to empty and ends the loop.
void CResponseMessage::ParseExtDataTokens() {
    const std::string& ext = Gateway.ExtData;
    std::size_t start = 0;
    // When `start` reaches the end after a trailing comma, the piece is empty and the loop
    // returns.
    while (start <= ext.size()) {
        std::size_t comma = ext.find(',', start);
        std::string token =
            ext.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t markup = token.find('<');
        const bool last = markup != std::string::npos || comma == std::string::npos;
        if (markup != std::string::npos) token.erase(markup);
        token = Trimmed(token, kWhiteSpace);
        if (token.empty()) return;

        // The key is searched anywhere in the token, and the first key matched in the order below
        // decides which field gets the value.
        auto valueAfter = [&](const char* key, std::string& out) {
            std::size_t at = token.find(key);
            if (at == std::string::npos) return false;
            out = token.substr(at + std::strlen(key));
            return true;
        };
        std::string value;
        if (valueAfter("BatchNum=", value)) {
            Gateway.BatchNum = value;
            // Only the batch number skips parsing an empty value; the net count and net amount are
            // parsed even when empty.
            if (!value.empty()) BatchNumber.Parse(String(value.c_str()));
        } else if (valueAfter("CardType=", value)) {
            Gateway.CardType = value;
        } else if (valueAfter("InvNum=", value)) {
            Gateway.InvNum = value;
        } else if (valueAfter("Net_Count=", value)) {
            Gateway.Net_Count = value;
            NetCount.Parse(String(value.c_str()));
        } else if (valueAfter("Net_Amount=", value)) {
            Gateway.Net_Amount = value;
            NetAmount.Parse(String(value.c_str()));
        } else if (valueAfter("Settle_DT=", value)) {
            // The settlement date becomes today's date; the token's own value is not read.
            SettleDate.SetDate(SYSDATE::Today());
        }
        if (last) return;
        start = comma + 1;
    }
}

// Takes the escaped elements out of "ExtData". Receipt values serve as fallbacks: each fills its
// target only when the token pass or an earlier element left it empty or zero, so "Trans_Id" wins
// over "TicketNumber".
void CResponseMessage::ParseExtDataElements() {
    std::string& ext = Gateway.ExtData;
    Gateway.Trans_Id = TakeXmlElementText(ext, "Trans_Id");
    if (!Gateway.Trans_Id.empty()) TransactionId.Parse(String(Gateway.Trans_Id.c_str()));
    Gateway.Val_Code = TakeXmlElementText(ext, "Val_Code");
    if (!Gateway.Val_Code.empty()) ValCode.Parse(String(Gateway.Val_Code.c_str()));
    std::string receipt = TakeXmlElementText(ext, "ExtReceiptData");
    if (receipt.empty()) return;

    const std::string issuer = TakeXmlElementText(receipt, "Issuer");
    if (!issuer.empty() && Gateway.CardType.empty()) Gateway.CardType = issuer;
    const std::string total = TakeXmlElementText(receipt, "TotalAuthAmount");
    if (!total.empty() && AuthorizedAmount.Cents() == 0)
        AuthorizedAmount.Parse(String(total.c_str()));
    const std::string ticket = TakeXmlElementText(receipt, "TicketNumber");
    if (!ticket.empty() && TransactionId.IsBlank()) TransactionId.Parse(String(ticket.c_str()));
    const std::string invoice = TakeXmlElementText(receipt, "InvNum");
    if (!invoice.empty() && Gateway.InvNum.empty()) Gateway.InvNum = invoice;
    const std::string entryMode = TakeXmlElementText(receipt, "EntryMode");
    if (!entryMode.empty() && EntryMode.IsBlank()) EntryMode.Parse(String(entryMode.c_str()));
}

}  // namespace tekra
