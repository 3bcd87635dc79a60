/*
 * Builds the four settlement records (header, parameter, detail, trailer) as runs of fixed-width
 * fields, and reads the processor's batch answer into a trailer response record. Each Build starts
 * with the same STX and common fields, appends its own fields through the field helpers, which log
 * each one, and hands the bytes to FinishRecord. A VisaNet answer is read from fixed offsets of
 * the copied frame. A gateway answer is first copied into the same fields by
 * FillFromGatewayAnswer, since ParseGateway classifies from BatchResponseCode. GetResult then
 * turns the result kind and those fields into the text and counts the caller shows.
 */
#include "QN_TEKRA/links/SettlementRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/LinkErrors.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/links/MessageFields.h"
#include "QN_TEKRA/links/RequestMessage.h"
#include "QN_TEKRA/links/ResponseMessage.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "platform/text/cstring.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// These are compared with GetCardTypeFromNumber's result to choose a detail record's
// brand-specific fields and record type.
constexpr int kVisa = 1;
constexpr int kMastercard = 2;
constexpr int kAmericanExpress = 3;
constexpr int kAmexCountryCode = 840;
// %-38s pads the address but does not cut it, so the address is cut to this width before it is
// formatted.
constexpr std::size_t kLocationAddressWidth = 38;

// Every record opens with these six fields: STX, 'K', '1' for a nonzero application type or '3'
// for zero, '.', 'Z', and the 5-character record type. formatLabel only changes what the log
// shows.
void AppendCommonFields(CUCharArray& buffer, int applicationType, const char* recordType,
                        const char* formatLabel = "Record Format") {
    AppendField(buffer, "<STX>", "%c", STX);
    AppendField(buffer, formatLabel, "%c", 'K');
    AppendField(buffer, "Application Type", "%c", applicationType != 0 ? '1' : '3');
    AppendField(buffer, "Message Delimiter", "%c", '.');
    AppendField(buffer, "X.25 Routing ID", "%c", 'Z');
    AppendField(buffer, "Record Type", "%5s", recordType);
}

// "%015s" as the record wants it: right-aligned, filled with '0' (the C
// library fills a string conversion with blanks whatever the flag).
std::string ZeroFilled(const std::string& text, std::size_t width) {
    // Text at or over the width comes back whole and is not cut. For example, "12345" at width 15
    // becomes "000000000012345".
    return text.size() >= width ? text : std::string(width - text.size(), '0') + text;
}

// One entry per error record letter. kind is what GetResult reports as errorRecordKind, and fields
// holds the record's field names in order, indexed by the 1-based Error Data Field #.
struct ErrorRecordTable {
    char type;
    const char* name;
    int kind;
    const char* const* fields;
    int count;
};

// The names are in the record's field order, starting at Record Format, so field 1 is the format
// letter after STX.
constexpr const char* kHeaderFields[] = {
    "Record Format",
    "Application Type",
    "Message Delimiter",
    "X.25 Routing ID",
    "Record Type",
    "Acquirer BIN",
    "Agent Bank #",
    "Agent Chain #",
    "Merchant #",
    "Store #",
    "Terminal #",
    "Device Code",
    "Industry Code",
    "Currency Code",
    "Language Indicator",
    "Time Zone Differential",
    "Batch Transmission Date",
    "Batch Number",
    "Blocking Indicator",
};
constexpr const char* kParameterFields[] = {
    "Record Format", "Application Type", "Message Delimiter", "X.25 Routing ID",
    "Record Type",   "Country Code",     "City Code",         "Merchant Category Code",
    "Merchant Name", "Merchant City",    "Merchant State",    "Merchant Location #",
    "Terminal ID #",
};
constexpr const char* kDetailFields[] = {
    "Record Format",
    "Application Type",
    "Message Delimiter",
    "X.25 Routing ID",
    "Record Type",
    "Transaction Code",
    "Cardholder Id Code",
    "Account Data Source Code",
    "Cardholder Account #",
    "Requested ACI",
    "Returned ACI",
    "Authorizaton Source",
    "Transaction Sequence #",
    "Response Code",
    "Authorization Code",
    "Local Transaction Date",
    "Local Transaction Time",
    "AVS Result Code",
    "Transaction Identifier",
    "Validation Code",
    "Void Indicator",
    "Transaction Status Code",
    "Reimbursement Attribute",
    "Settlement Amount",
    "Authorized Amount",
    "Authorized Amount",
    "Detail Marketing Field",
};
constexpr const char* kTrailerFields[] = {
    "Record Format",       "Application Type",        "Message Delimiter", "X.25 Routing ID",
    "Record Type",         "Batch Transmission Date", "Batch #",           "Batch Record Count",
    "Batch Hashing Total", "Cashback Total",          "Batch Net Deposit",
};

// GetResult matches ErrorRecordType[0] against type. The four letters are distinct, so at most one
// entry matches.
constexpr ErrorRecordTable kErrorRecords[] = {
    {'H', "HEADER", 1, kHeaderFields, static_cast<int>(std::size(kHeaderFields))},
    {'P', "PARAMETER", 2, kParameterFields, static_cast<int>(std::size(kParameterFields))},
    {'D', "DETAIL", 3, kDetailFields, static_cast<int>(std::size(kDetailFields))},
    {'T', "TRAILER", 4, kTrailerFields, static_cast<int>(std::size(kTrailerFields))},
};

// This is a printf format whose %c receives the unmatched error record letter.
constexpr char kUnknownErrorRecordType[] =
    "Unknown Error Record Type '%c' specified in Trailer Response.\n \tPossible Reasons:\n "
    "\t\tAmerican "
    "Express Or Discover Card submitted with out being registered to do so.\t\tInvalid merchant "
    "information specified for the practice.";

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    // The whole array is zeroed and at most N-1 bytes are copied, so the field always ends in NUL.
    // For example, "12345" into char[4] gives "123".
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

void CHeaderRecord::Build(int applicationType) {
    WriteVitalLog("\t**** Header Message ****\n");
    CUCharArray buffer;
    AppendCommonFields(buffer, applicationType, "H@@@P");
    // A precision on an integer conversion forces that many digits with leading zeros. For
    // example, 382 under %6.6u becomes "000382".
    AppendField(buffer, "Acquirer BIN", "%6.6u", AcquirerBIN);
    AppendField(buffer, "Agent Bank Number", "%6.6u", AgentBankNumber);
    AppendField(buffer, "Agent Chain Number", "%6.6u", AgentChainNumber);
    // The merchant number is a floating value printed without decimals and padded with blanks, not
    // zeros, to 12 places.
    AppendField(buffer, "Merchant Number", "%12.0f", MerchantNumber);
    AppendField(buffer, "Store Number", "%4.4d", StoreNumber);
    AppendField(buffer, "Terminal Number", "%4.4d", TerminalNumber);
    AppendCharField(buffer, "Device Code", DeviceCode);
    AppendField(buffer, "Industry Code", "%c", 'R');
    AppendField(buffer, "Currency Code", "%3.3d", CurrencyCode);
    AppendField(buffer, "Language Indicator", "%2.2d", LanguageIndicator);
    AppendField(buffer, "Time Zone Diff.", "%3.3d", TimeZoneDiff);
    AppendField(buffer, "Batch Transm. Date", "%4.4d", BatchTransmissionDate);
    AppendField(buffer, "Batch Number", "%3.3u", BatchNumber);
    AppendField(buffer, "Blocking Indicator", "%s", "0");
    AppendField(buffer, "Developer ID", "%s", "000382");
    AppendField(buffer, "Version ID", "%s", "B285");
    AppendField(buffer, "<ETB>", "%c", ETB);
    FinishRecord(*this, buffer, "\t**** End of Header Message ****\n");
}

void CParameterRecord::Build(int applicationType) {
    WriteVitalLog("\t**** Parameter Message ****\n");
    CUCharArray buffer;
    AppendCommonFields(buffer, applicationType, "P@@@@", "Recort Format");
    AppendField(buffer, "Country Code", "%3.3d", CountryCode);
    // %-9.9s both pads and cuts, so each text field is exactly its width, left-aligned. Text first
    // goes through SevenBitText.
    AppendField(buffer, "City Code (Zip)", "%-9.9s", SevenBitText(CityCode).c_str());
    AppendField(buffer, "Merchant Cat.Code", "%4.4d", MerchantCategoryCode);
    AppendField(buffer, "Merchant Name", "%-25.25s", SevenBitText(MerchantName).c_str());
    AppendField(buffer, "Merchant City", "%-13.13s", SevenBitText(MerchantCity).c_str());
    AppendField(buffer, "Merchant State", "%-2.2s", SevenBitText(MerchantState).c_str());
    // Unlike the text fields above, this one is right-aligned in 5 places.
    AppendField(buffer, "Merchant Location No", "%5.5s", SevenBitText(LocationNumber).c_str());
    AppendField(buffer, "Terminal ID Number", "%8.8u", TerminalIdNumber);
    AppendField(buffer, "<ETB>", "%c", ETB);
    FinishRecord(*this, buffer, "\t**** End of Parameter Message ****\n");
}

bool CDetailRecord::IsSpecial() const {
    // A record counts as special when its transaction code is "5A" or its authorization source is
    // 'E'. Build uses this to blank fields and to pick the record type.
    return TransactionCode == "5A" || AuthSourceCode == 'E';
}

void CDetailRecord::Build(int applicationType) {
    WriteVitalLog("\t**** Detail Message ****\n");
    const int brand = GetCardTypeFromNumber(String(AccountNumber.c_str()));
    std::string localTime = LocalTime;
    // Short times get leading zeros, for example "93015" becomes "093015". Longer ones are cut to
    // 6 by the %6.6s below.
    if (localTime.size() < 6) localTime.insert(0, 6 - localTime.size(), '0');
    const bool special = IsSpecial();

    CUCharArray buffer;
    AppendCommonFields(buffer, applicationType, "DP@@@");
    AppendField(buffer, "Transaction Code", "%s", SevenBitText(TransactionCode).c_str());
    AppendCharField(buffer, "Cardholder ID Code", CardholderIdCode);
    AppendCharField(buffer, "Account Data Source", AccountDataSource);
    AppendField(buffer, "Cardholder Account No", "%-22s", SevenBitText(AccountNumber).c_str());
    AppendCharField(buffer, "Requested ACI", RequestedACI);
    // Only a special Mastercard record sends a blank here. Every other record sends its stored
    // returned ACI.
    AppendCharField(buffer, "Returned ACI", special && brand == kMastercard ? ' ' : ReturnedACI);
    AppendCharField(buffer, "Auth.Source Code", AuthSourceCode);
    AppendField(buffer, "Trans.Sequence Number", "%4.4d", SequenceNumber);
    AppendField(buffer, "Response Code", "%2s", SevenBitText(ResponseCode).c_str());
    AppendField(buffer, "Authorization Code", "%-6s", SevenBitText(AuthorizationCode).c_str());
    AppendField(buffer, "Local Trans.Date", "%4.4s", SevenBitText(LocalDate).c_str());
    AppendField(buffer, "Local Trans.Time", "%6.6s", SevenBitText(localTime).c_str());
    AppendCharField(buffer, "AVS Result Code", AVSResultCode);
    // The identifier must be 15 digits with leading zeros, which %015s would not give (see
    // ZeroFilled).
    AppendField(buffer, "Trans.Identifier", "%s",
                ZeroFilled(SevenBitText(TransactionIdentifier), 15).c_str());
    AppendField(buffer, "Validation Code", "%4s", SevenBitText(ValidationCode).c_str());
    AppendField(buffer, "Void Indicator", "%c", ' ');
    AppendField(buffer, "Trans.Status Code", "%s", "00");
    AppendField(buffer, "Reimbersement Attrib.", "%c", '0');
    AppendField(buffer, "Settlement Amount", "%12.12d", SettlementAmount);
    // The settlement amount goes out before this line clears it. A special record therefore keeps
    // 0 in SettlementAmount after Build and sends 0 as its authorization amount. Any other record
    // sends the same amount twice.
    if (special) SettlementAmount = 0;
    AppendField(buffer, "Authorization Amount", "%12.12d", special ? 0 : SettlementAmount);
    // The default applies unless the brand is American Express, or Visa on a non-special record.
    // One number has one brand, so at most one override applies.
    const char* recordType = "@@B@";
    if (brand == kAmericanExpress) recordType = "@@b@";
    if (brand == kVisa && !special) recordType = "@RB@";
    AppendField(buffer, "Record Type", "%s", recordType);
    const bool swiped = AccountDataSource == 'H' || AccountDataSource == 'D';
    // Only account data source 'H' or 'D' selects the first code. The two codes differ in a single
    // character.
    AppendField(buffer, "POS Data Code", "%s", swiped ? "B01101B54141" : "B01101654141");
    // Only American Express records carry these location detail fields.
    if (brand == kAmericanExpress) {
        const std::string address = LocationAddress.substr(0, kLocationAddressWidth);
        AppendField(buffer, "Location Detail Name", "%-38s", SevenBitText(LocationName).c_str());
        AppendField(buffer, "Location Detail Address", "%-38s", SevenBitText(address).c_str());
        AppendField(buffer, "Location Detail City", "%-21s", SevenBitText(LocationCity).c_str());
        AppendField(buffer, "Location Detail Region", "%-3s", SevenBitText(LocationRegion).c_str());
        AppendField(buffer, "Country Code", "%d", kAmexCountryCode);
        AppendField(buffer, "Location Detail Postal Code", "%-15s",
                    SevenBitText(LocationPostalCode).c_str());
    }
    // Only non-special Visa records carry this group. Empty values are sent as blanks of the
    // field's width: two for the card production code, one after "SQI01".
    if (brand == kVisa && !special) {
        AppendField(buffer, "Version Number", "%s", "001");
        AppendField(buffer, "Card Production Code", "%s",
                    CardProductionCode.empty() ? "  " : SevenBitText(CardProductionCode).c_str());
        AppendField(buffer, "Group Length", "%s", "0010");
        AppendField(buffer, "Group Fields", "SQI01%s",
                    Group061Indicator.empty() ? " " : SevenBitText(Group061Indicator).c_str());
    }
    AppendField(buffer, "<ETB>", "%c", ETB);
    FinishRecord(*this, buffer, "\t**** End of Detail Message ****\n");
}

void CTrailerRecord::Build(int applicationType) {
    WriteVitalLog("\t**** Trailer Message ****\n");
    CUCharArray buffer;
    AppendCommonFields(buffer, applicationType, "T@@@@");
    AppendField(buffer, "Batch Trans.Date", "%4.4d", BatchTransmissionDate);
    AppendField(buffer, "Batch Number", "%3.3u", BatchNumber);
    AppendField(buffer, "Batch Record Count", "%9.9u", BatchRecordCount);
    AppendField(buffer, "Batch Hashing Total", "%016.0f", BatchHashingTotal);
    AppendField(buffer, "Cashback Total", "%s", "0000000000000000");
    AppendField(buffer, "Batch Net Deposit", "%016.0f", BatchNetDeposit);
    // The trailer ends with ETX, while the other three records end with ETB. The log still labels
    // it "<EOT>".
    AppendField(buffer, "<EOT>", "%c", ETX);
    FinishRecord(*this, buffer, "\t**** End of Trailer Message ****\n");
}

// Mode 0 reads a VisaNet frame and mode 1 a gateway answer. Any other mode leaves the record
// unchanged.
void CTrailerResponseRecord::Parse(int mode) {
    if (mode == 0) ParseVisaNet();
    if (mode == 1) ParseGateway();
}

void CTrailerResponseRecord::ParseVisaNet() {
    WriteVitalLog("\t**** Trailer Response Message ****\n");
    CUCharArray answer;
    // A frame that cannot be copied raises MessageBufferError, and nothing of the record is read.
    if (!CopyMessage(answer)) throw MessageBufferError("trailer response not readable");
    // The last byte is the LRC, which was checked before this call. The offsets below count from
    // the frame's first byte.
    answer.SetSize(answer.GetSize() - 1);  // the LRC
    ExtractLoggedField(answer, "Batch Record Count", BatchRecordCount, 10, 9);
    ExtractLoggedField(answer, "Batch Net Deposit", BatchNetDeposit, 19, 16);
    ExtractLoggedField(answer, "Batch Response Code", BatchResponseCode, 35, 2);
    ExtractLoggedField(answer, "Batch #", BatchNumber, 39, 3);
    // Only the first letter of the response code chooses how the rest is read. 'G' is accepted,
    // 'Q' is a duplicate and 'R' is an error. Any other letter shows the unknown-format message
    // and leaves ResultKind as it was.
    switch (BatchResponseCode[0]) {
        case 'G':
            ResultKind = kBatchAccepted;
            ExtractLoggedField(answer, "Batch Response Text", BatchResponseText, 42, 9);
            break;
        case 'Q':
            ResultKind = kBatchDuplicate;
            ExtractLoggedField(answer, "Batch Transmission Date", BatchTransmissionDate, 42, 4);
            break;
        case 'R': {
            ResultKind = kBatchError;
            ExtractLoggedChar(answer, "Error Type", ErrorType[0], 42);
            ExtractLoggedField(answer, "Error Record Sequence #", ErrorRecordSequence, 43, 4);
            ExtractLoggedChar(answer, "Error Record Type", ErrorRecordType[0], 47);
            ExtractLoggedField(answer, "Error Data Field #", ErrorDataFieldNumber, 48, 2);
            // ErrorData starts as blanks, and the answer's error data is read over them only as
            // far as the answer reaches.
            CopyText(ErrorData, std::string(32, ' '));
            if (answer.GetSize() >= 50) {
                // At most 32 bytes are read from offset 50. For example, a 61-byte answer after
                // the LRC is removed gives 11 bytes.
                const int count = std::min(answer.GetSize() - 50, 32);
                ExtractLoggedField(answer, "Error Data", ErrorData, 50, count);
            }
            break;
        }
        default:
            ShowLibraryMessage(kUnknownResponseFormat, platform::MB_OK);
            break;
    }
    WriteVitalLog("\t**** End of Trailer Response Message ****\n");
}

void CTrailerResponseRecord::ParseGateway() {
    WriteVitalLog("\t**** Trailer Response Message ****\n");
    // BatchResponseCode was set by FillFromGatewayAnswer. Only "00", "12", "13" and "UN" have
    // their own kinds; codes such as "5" or "OT" fall to the last branch.
    const std::string code = BatchResponseCode;
    if (code == "00") {
        ResultKind = kBatchAccepted;
    } else if (code == "12" || code == "13") {
        ResultKind = kBatchError;
    } else if (code == "UN") {
        ResultKind = kBatchNoResult;
        ShowLibraryMessage(kUnknownResponseFormat, platform::MB_OK);
    } else {
        ResultKind = kBatchOtherGatewayCode;
    }
    WriteVitalLog("Response code = " + code + "\n");
    WriteVitalLog(std::string("Global Batch number = ") + BatchNumber + "\n");
    WriteVitalLog(std::string("Response text = ") + BatchResponseText + "\n");
    WriteVitalLog(std::string("Global Message = ") + ErrorData + "\n");
    WriteVitalLog("\t**** End of Trailer Response Message ****\n");
}

void CTrailerResponseRecord::ClearResults() {
    // Assigning through the base reference resets only the TrailerResponseFields part to its
    // default values.
    static_cast<TrailerResponseFields&>(*this) = TrailerResponseFields{};
}

void CTrailerResponseRecord::FillFromGatewayAnswer(const GatewayTexts& answer) {
    const std::string& result = answer.Result;
    char* end = nullptr;
    const long number = std::strtol(result.c_str(), &end, 10);
    // A result counts as numeric only if strtol consumed all of it. For example, "12x" or an empty
    // string gives "UN", while " 12" is still numeric.
    const bool numeric = !result.empty() && end != nullptr && *end == '\0';
    std::string code;
    if (!numeric) {
        code = "UN";
    } else if (number == 0) {
        code = "00";
    } else {
        code = std::to_string(number);
        if (code.size() > 2) code = "OT";
    }
    CopyText(BatchResponseCode, code);
    const std::string& batch = answer.BatchNum;
    // Only the last three characters of the batch number are kept. For example, "123456" becomes
    // "456".
    CopyText(BatchNumber, batch.size() > 3 ? batch.substr(batch.size() - 3) : batch);
    CopyText(BatchResponseText, answer.RespMSG);
    CopyText(ErrorData, answer.Message);
    platform::CString text;
    // The 3 added here is taken off again by GetResult for an accepted batch. For example, a
    // Net_Count of "5" is stored as "000000008" and reported as 5 details.
    text.Format("%9.9ld", std::strtol(answer.Net_Count.c_str(), nullptr, 10) + 3);
    CopyText(BatchRecordCount, text.str());
    const double dollars = std::strtod(answer.Net_Amount.c_str(), nullptr);
    // The amount is converted from dollars to cents, zero-filled to 16 digits and rounded by %.0f.
    // For example, "12.34" becomes "0000000000001234". An unreadable amount gives 0.
    text.Format("%016.0f", dollars * 100.0);
    CopyText(BatchNetDeposit, text.str());
}

// Every output is reset first, so kinds with no case below return empty text and zero counts. The
// return value is the stored ResultKind.
int CTrailerResponseRecord::GetResult(std::string& text, int& detailCount,
                                      int& errorRecordKind) const {
    text.clear();
    detailCount = 0;
    errorRecordKind = 0;
    platform::CString line;
    switch (ResultKind) {
        case kBatchAccepted:
            text = "ACCEPTED";
            // For an accepted batch, the detail count is the record count less 3.
            detailCount = std::atoi(BatchRecordCount) - 3;
            break;
        case kBatchDuplicate:
            line.Format("DUPLICATE BATCH WAS SENT %s", BatchTransmissionDate);
            text = line.str();
            break;
        case kBatchError: {
            const ErrorRecordTable* table = nullptr;
            for (const auto& entry : kErrorRecords)
                if (entry.type == ErrorRecordType[0]) table = &entry;
            if (table == nullptr) {
                line.Format(kUnknownErrorRecordType, ErrorRecordType[0]);
                text = line.str();
                break;
            }
            // An unmatched letter leaves errorRecordKind at 0 and produces only the unknown-type
            // text.
            errorRecordKind = table->kind;
            const int number = std::atoi(ErrorDataFieldNumber);
            std::string field;
            // For example, field number "09" on an 'H' error names kHeaderFields[8], "Merchant #".
            // A number of 0 or past the table gives "BAD FIELD NUMBER: n".
            if (number >= 1 && number <= table->count) {
                field = TrimmedRight(table->fields[number - 1], kSpaces);
            } else {
                line.Format("BAD FIELD NUMBER: %d", number);
                field = line.str();
            }
            line.Format("INVALID VALUE \"%s\" IN FIELD \"%s\" OF %s RECORD",
                        TrimmedRight(ErrorData, kSpaces).c_str(), field.c_str(), table->name);
            text = line.str();
            // Only a detail record error reports a detail count, which is the record count less 2.
            // For example, "000000012" gives 10.
            if (errorRecordKind == 3) detailCount = std::atoi(BatchRecordCount) - 2;
            break;
        }
        default:
            break;
    }
    return ResultKind;
}

}  // namespace tekra
