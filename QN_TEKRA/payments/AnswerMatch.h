#pragma once
// The one place a processor's answer is matched to the request it answers.
// Every path that stores an answer (the dialog's sale, refund and forced
// sale, a silent sale, a void, a partial approval's reversal, a batch run's
// post, a settlement batch, the gateway's CaptureAll; over the modem and
// over HTTPS) asks `AnswerIsFor` before it stores anything: an answer is
// stored only for the request it names. One that names another request is
// logged and stores nothing: the request stays sent without an answer (the
// processor may hold it), waiting for the operator's check.
//
// What each protocol names, in the request and again in its answer:
//
// | protocol                     | request names            | answer names              |
// |------------------------------|--------------------------|---------------------------|
// | VisaNet authorization (modem | the transaction sequence | the same sequence number  |
// | and HTTPS): sale, refund,    | number (4 digits)        | (4 digits)                |
// | void, reversal, batch post   |                          |                           |
// | gateway authorization        | the invoice number       | the invoice number, when  |
// | (sale, refund, void, batch   | ("InvNum")               | its receipt data carries  |
// | post)                        |                          | one ("InvNum")            |
// | VisaNet settlement batch     | the batch number         | the batch number (an      |
// |                              |                          | acceptance)               |
// | gateway CaptureAll           | (nothing: every approval | the gateway's own batch   |
// |                              | of the login)            | number                    |
//
// A name the answer does not carry is not compared (an answer that carries
// none of the request's names is taken as its answer: the protocol pairs
// them, one request and one answer on one call or connection).
#include <string>

#include "QN_TEKRA/records/payments/Country.h"

namespace tekra {

class CResponseMessage;

// The status an answer for another request leaves on the form.
constexpr const char kAnswerForAnotherRequest[] =
    "THE ANSWER WAS FOR ANOTHER REQUEST: THIS ONE MAY BE CHARGED";

// The names a request carries, or an answer carries again; absent ones are
// -1 or "".
struct RequestNames {
    int sequence = -1;    // VisaNet transaction sequence number
    std::string invoice;  // gateway invoice number, trimmed
    int batch = -1;       // VisaNet settlement batch number
};

// The names an authorization answer of `country` carries.
RequestNames AnswerNames(const CResponseMessage& answer, Country country);

// True when `answer` answers `request`: every name both carry agrees.
// Otherwise the mismatch is logged ("***** The answer names <its names>,
// not <the request's>: nothing stored; <what> waits for a check *****",
// `what` saying which request, e.g. "the sale of LinkedTrans- 500") and
// false comes back: nothing of the answer may be stored.
bool AnswerIsFor(const RequestNames& request, const RequestNames& answer, const std::string& what);

// The names as the log shows them ("sequence 0042, invoice INV7").
std::string NamesText(const RequestNames& names);

}  // namespace tekra
