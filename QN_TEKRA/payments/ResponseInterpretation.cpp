/*
 * Turns a processor's answer into a ResponseReading. Canadian answers are read from the gateway's
 * result fields, and all others from VisaNet's response code. Each reader sets the outcome text,
 * approval, the auth-number and granted-amount flags, and the input-lock and link-clearing flags.
 * Each then builds the status line through StatusOf. InterpretResponse picks the status colour
 * last, from approval alone.
 */
#include "QN_TEKRA/payments/ResponseInterpretation.h"

#include <cctype>
#include <cstring>

#include "QN_TEKRA/data/Text.h"

namespace tekra {

namespace {

// StatusOf compares reading.text with these exact strings to decide when the processor's message
// merely repeats the outcome.
constexpr const char kApprovalText[] = "APPROVAL. ";
constexpr const char kDeclineText[] = "DECLINED: ";

// The processor's message alone in upper case, without spaces or a full stop
// around it.
std::string MessageWord(const std::string& message) {
    // For example, " approved.. " becomes "APPROVED". Every trailing full stop is removed, not
    // just one.
    std::string word = Trimmed(message);
    while (!word.empty() && word.back() == '.') word.pop_back();
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// The status line: the outcome, then what the processor said. A plain
// approval or decline whose message only repeats it says it once
// ("APPROVED", not "APPROVAL. APPROVED").
std::string StatusOf(const ResponseReading& reading, const std::string& message) {
    // With outcome "APPROVAL. " and message "Approval." the status is "APPROVED". With message
    // "APPROVED 123" it is "APPROVAL. APPROVED 123". An empty message gives the outcome alone.
    const std::string word = MessageWord(message);
    if (reading.text == kApprovalText && reading.approved &&
        (word == "APPROVED" || word == "APPROVAL"))
        return "APPROVED";
    if (reading.text == kDeclineText && !reading.approved &&
        (word == "DECLINED" || word == "DECLINE"))
        return "DECLINED";
    const std::string outcome = Trimmed(reading.text);
    const std::string said = Trimmed(message);
    return said.empty() ? outcome : outcome + " " + said;
}

// A number when the text is one or more digits (at most nine), else -1.
int NumberOf(const std::string& text) {
    // The nine-digit cap keeps std::stoi within int range (999999999). Leading zeros are allowed,
    // so "05" gives 5, which falls to the decline case.
    if (text.empty() || text.size() > 9) return -1;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
    }
    return std::stoi(text);
}

void ReadVisaNet(ResponseReading& reading, CardTransactionKind kind,
                 const CResponseMessage& response, const std::string& requestedAmount) {
    const std::string code = Trimmed(FieldText(response.ResponseCode));
    // "T0" maps to -2 so it stays apart from -1, the value for a non-numeric code, which lands in
    // the default decline.
    const int number = code == "T0" ? -2 : NumberOf(code);
    bool approved = true;
    switch (number) {
        case -2:
            reading.text = "ONLINE APPROVAL. ";
            break;
        case 0:
            reading.text = kApprovalText;
            break;
        case 8:
            reading.text = "HONOR MC WITH ID. ";
            break;
        case 10:
            reading.text = "PARTIAL APPROVAL. ";
            reading.grantedAmount = true;
            reading.requestedAmountText = "$" + requestedAmount;
            break;
        case 11:
            reading.text = "VIP APPROVAL. ";
            break;
        case 21:
            reading.text = "CANNOT REVERSE. ";
            // Code 21 counts as approved except when the request was a void.
            approved = kind != CardTransactionKind::Void;
            break;
        case 79:
            reading.text = "ALREADY REVERSED. ";
            // Code 79 counts as approved only for a return or a void.
            approved = kind == CardTransactionKind::Return || kind == CardTransactionKind::Void;
            break;
        case 85:
            // The amount the answer carries, else the one requested.
            reading.text = "Card OK: ";
            reading.grantedAmount = response.HasPartialAmount;
            reading.keepInputsDisabled = true;
            break;
        default:
            reading.text = kDeclineText;
            approved = false;
            // Only the VisaNet decline asks for the link results to be cleared.
            reading.clearLinkResults = true;
            break;
    }
    reading.approved = approved;
    // Covers code 10 and code 85 when the answer carries a partial amount. The granted cents come
    // from the answer's PartialAmount.
    if (reading.grantedAmount) {
        reading.grantedCents = response.PartialAmount;
        reading.keepInputsDisabled = true;
    }
    if (approved) {
        reading.fillAuthNumber = true;
        reading.authNumber = Trimmed(FieldText(response.ApprovalCode));
    }
    reading.statusText = StatusOf(reading, FieldText(response.ResponseText));
}

void ReadGateway(ResponseReading& reading, const CResponseMessage& response) {
    // A result of 0 approves, and 12 or 13 rejects while still taking the auth code. Any other
    // result, an empty one or a non-numeric one declines.
    const int result = NumberOf(Trimmed(response.Gateway.Result));
    if (result == 0) {
        reading.text = kApprovalText;
        reading.approved = true;
        reading.keepInputsDisabled = true;
        reading.fillAuthNumber = true;
    } else if (result == 12 || result == 13) {
        reading.text = "Card Rejected: ";
        reading.fillAuthNumber = true;
    } else {
        reading.text = kDeclineText;
    }
    if (reading.fillAuthNumber) reading.authNumber = Trimmed(response.Gateway.AuthCode);
    reading.statusText = StatusOf(reading, response.Gateway.RespMSG);
}

}  // namespace

ResponseReading InterpretResponse(Country country, CardTransactionKind kind,
                                  const CResponseMessage& response,
                                  const std::string& requestedAmount) {
    // `requestedAmount` is used only by VisaNet's code 10, prefixed with "$".
    ResponseReading reading;
    if (country == Country::Canada)
        ReadGateway(reading, response);
    else
        ReadVisaNet(reading, kind, response, requestedAmount);
    // Green or red follows reading.approved alone, so a gateway rejection (12 or 13) is red even
    // though its auth number is filled.
    reading.statusColor = reading.approved ? kStatusGreen : kStatusRed;
    return reading;
}

}  // namespace tekra
