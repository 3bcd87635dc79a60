/*
 * Decides whether a processor's answer belongs to the request that was sent. It does this by
 * comparing the sequence number, invoice and batch number that both carry. AnswerNames picks the
 * names from an answer, NamesText renders them for the log, and AnswerIsFor compares them and logs
 * any mismatch.
 */
#include "QN_TEKRA/payments/AnswerMatch.h"

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/ResponseMessage.h"

namespace tekra {
namespace {

// A VisaNet sequence number: exactly four digits; -1 for anything else
// (absent, blank or unreadable: not compared).
int SequenceOf(const std::string& text) {
    // "0042" gives 42, while "42", " 042" and "00a2" all give -1 and so are never compared.
    if (text.size() != 4) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

RequestNames AnswerNames(const CResponseMessage& answer, Country country) {
    RequestNames names;
    // A Canadian answer carries only the trimmed invoice and any other only the sequence; batch
    // stays -1 in both.
    if (country == Country::Canada)
        names.invoice = Trimmed(answer.Gateway.InvNum, kSpaces);
    else
        names.sequence = SequenceOf(FieldText(answer.SequenceNumber));
    return names;
}

std::string NamesText(const RequestNames& names) {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    // For sequence 42 and invoice "INV7" this gives "sequence 0042, invoice INV7". With no names
    // it gives "nothing".
    if (names.sequence >= 0) add(FormatText("sequence %04d", names.sequence));
    if (!names.invoice.empty()) add("invoice " + names.invoice);
    if (names.batch >= 0) add(FormatText("batch %d", names.batch));
    return text.empty() ? std::string("nothing") : text;
}

bool AnswerIsFor(const RequestNames& request, const RequestNames& answer, const std::string& what) {
    // A name differs only when both sides carry it. A request with sequence 42 and an answer with
    // -1 still match, and only a present, unequal pair rejects the answer.
    const bool sequenceDiffers =
        request.sequence >= 0 && answer.sequence >= 0 && request.sequence != answer.sequence;
    const bool invoiceDiffers =
        !request.invoice.empty() && !answer.invoice.empty() && request.invoice != answer.invoice;
    const bool batchDiffers =
        request.batch >= 0 && answer.batch >= 0 && request.batch != answer.batch;
    if (!sequenceDiffers && !invoiceDiffers && !batchDiffers) return true;
    WriteVitalLog(
        FormatText("***** The answer names %s, not %s: nothing stored; %s waits for a "
                   "check *****\n",
                   NamesText(answer).c_str(), NamesText(request).c_str(), what.c_str()));
    return false;
}

}  // namespace tekra
