#pragma once
// Reading a processor's answer into approval or decline.
//
// VisaNet (the United States): the two-character response code, trimmed; "T0", else the
// code as a number when it is all digits (else -1).
//
// | code  | text                   | outcome                                        |
// |-------|------------------------|------------------------------------------------|
// | "T0"  | "ONLINE APPROVAL. "    | approved                                       |
// | 0     | "APPROVAL. "           | approved                                       |
// | 8     | "HONOR MC WITH ID. "   | approved                                       |
// | 10    | "PARTIAL APPROVAL. "   | approved for the granted amount                |
// | 11    | "VIP APPROVAL. "       | approved                                       |
// | 21    | "CANNOT REVERSE. "     | declined for a Void, else approved             |
// | 79    | "ALREADY REVERSED. "   | approved for a Return or a Void, else declined |
// | 85    | "Card OK: "            | approved for the amount the answer carries,    |
// |       |                        | else for the requested amount                  |
// | other | "DECLINED: "           | declined; the link's result values cleared     |
//
// Gateway (Canada): the Result text as a number (-1 when empty or not a
// number).
//
// | result | text              | outcome                                          |
// |--------|-------------------|--------------------------------------------------|
// | 0      | "APPROVAL. "      | approved; approval code, PNRef and results kept  |
// | 12, 13 | "Card Rejected: " | declined; the approval code still fills the form |
// | other  | "DECLINED: "      | declined                                         |
//
// The status text is the text without its trailing space, " ", then the
// response text (VisaNet) or the gateway's RespMSG (Canada), trimmed; a
// plain approval whose message is "APPROVED" (or a plain decline whose
// message is "DECLINED") reads that one word alone. Green on approval, red
// on decline.
#include <cstdint>
#include <string>

#include "QN_TEKRA/links/ResponseMessage.h"
#include "QN_TEKRA/payments/CardFieldChecks.h"
#include "QN_TEKRA/records/payments/Country.h"

namespace tekra {

enum class CardTransactionKind { Sale, Return, Void, Other };

struct ResponseReading {
    bool approved = false;
    std::string text;        // the outcome text of the tables
    std::string statusText;  // text + " " + the processor's message
    StatusColour statusColor = kStatusRed;
    bool fillAuthNumber = false;
    std::string authNumber;  // the approval code, trimmed
    // VisaNet code 10, and 85 when the answer carries an amount: the amount
    // the response grants.
    bool grantedAmount = false;
    std::int64_t grantedCents = 0;
    // Code 10: "$<requested amount text>" kept for the receipt.
    std::string requestedAmountText;
    // A VisaNet decline clears the link's completion mark and result
    // number (to 0 and -1).
    bool clearLinkResults = false;
    // The input controls stay disabled (VisaNet codes 10 and 85, a
    // gateway approval).
    bool keepInputsDisabled = false;
    // The answer named another request (AnswerMatch.h): it was not read,
    // nothing of it may be stored, and the request stays sent without an
    // answer.
    bool answersAnother = false;
};

// `requestedAmount` is the amount text of the form (for a partial approval).
ResponseReading InterpretResponse(Country country, CardTransactionKind kind,
                                  const CResponseMessage& response,
                                  const std::string& requestedAmount);

}  // namespace tekra
