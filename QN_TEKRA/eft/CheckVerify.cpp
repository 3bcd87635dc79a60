/*
 * Builds SOAP requests for a check and ACH payment web service, posts them over HTTPS and reads
 * the answer into a CheckStatus. Operations() holds a static table of each operation, its
 * parameters in order and its result type, and FindOperation looks names up in it. Call, shared by
 * ACHCredit and ACHDebit, has BuildPaymentEnvelope turn a positional text array plus amount,
 * account type and check type into XML, then posts it through the transport. It maps transport
 * failures, HTTP errors, SOAP faults and missing result fields to an error state. Each call first
 * clears errorState_, systemError_ and faultString_, so they describe only the latest call.
 */
#include "QN_TEKRA/eft/CheckVerify.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "platform/os/registry.h"
#include "platform/text/xml.h"

namespace CheckVerify {

namespace {

using Type = Parameter::Type;

// The SOAP 1.1 envelope namespace, bound to the "soap" prefix.
constexpr const char kSoapNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";

// Both bounds are inclusive.
bool Between(int value, int lowest, int highest) {
    return value >= lowest && value <= highest;
}

std::string Setting(const char* name, const char* fallback) {
    // A missing or empty registry value gives the fallback, so an empty value cannot replace the
    // default.
    std::string value = platform::RegQueryString(platform::HKEY_LOCAL_MACHINE, kSettingsKey, name);
    return value.empty() ? std::string(fallback) : value;
}

// Trimmed text of a number element; false when it is not a whole number.
bool ParseInt(const std::string& text, int& value) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    // strtol skips leading space, and the check against 32-bit limits matters where long is wider;
    // trailing spaces pass but anything else fails, so " 42 " gives 42 while "42x" and "" give
    // false.
    const long number = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return false;
    value = static_cast<int>(number);
    return true;
}

// Leading space is skipped first, and the character scan then refuses letters, so strtod never
// takes "inf", "nan", a hex form or "1e3"; "12.50" gives 12.5.
bool ParseDecimal(const std::string& text, double& value) {
    const char* start = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*start))) ++start;
    // xsd:decimal: an optional sign, digits and one point; no exponent, no
    // "inf" or "nan".
    for (const char* c = start; *c != '\0'; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)) && *c != '.' && *c != '-' && *c != '+' &&
            !std::isspace(static_cast<unsigned char>(*c)))
            return false;
    char* end = nullptr;
    const double number = std::strtod(start, &end);
    // isfinite also refuses a digit string too long to fit in a double.
    if (end == start || !std::isfinite(number)) return false;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return false;
    value = number;
    return true;
}

// Case-insensitive substring test: "Text/XML; charset=utf-8" holds "xml", and an empty `part`
// always matches.
bool ContainsNoCase(const std::string& text, const std::string& part) {
    if (part.size() > text.size()) return false;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < part.size() && std::tolower(static_cast<unsigned char>(text[at + i])) ==
                                      std::tolower(static_cast<unsigned char>(part[i])))
            ++i;
        if (i == part.size()) return true;
    }
    return false;
}

// Exact, case-sensitive match against the table; nullptr for an unknown name.
const Operation* FindOperation(const std::string& name) {
    for (const Operation& operation : Operations())
        if (name == operation.name) return &operation;
    return nullptr;
}

}  // namespace

const char* AccountTypeName(int value) {
    static const char* const names[] = {"Checking", "Saving", "None"};
    // Out-of-range values give "", which still goes out as an empty element; 1 gives "Saving" and
    // 3 gives "".
    return Between(value, 0, 2) ? names[value] : "";
}

const char* CheckTypeName(int value) {
    static const char* const names[] = {"Personal", "Business"};
    return Between(value, 0, 1) ? names[value] : "";
}

const char* BillingCyclesName(int value) {
    static const char* const names[] = {"Monthly",  "Quarterly",   "Yearly",     "Weekly",
                                        "BiWeekly", "Every4weeks", "Every8weeks"};
    // Values 0 to 6 map in the order listed, for example 4 to "BiWeekly".
    return Between(value, 0, 6) ? names[value] : "";
}

std::string ConfiguredHost() {
    return Setting(kHostValue, kDefaultHost);
}

std::string ConfiguredNamespace() {
    // The trailing slash lets Call build the SOAPAction as namespace plus operation, for example
    // ".../webservices/ACHDebit".
    return "http://" + Setting(kNamespaceHostValue, kDefaultNamespaceHost) + "/webservices/";
}

std::string ConfiguredEndpoint() {
    // The https scheme is required, because Call refuses any URL that is not https.
    return "https://" + ConfiguredHost() + kEndpointPath;
}

const std::vector<Operation>& Operations() {
    // Built once on first use; each parameter list's order fixes both the element order and the
    // index of its value in the caller's text array.
    static const std::vector<Operation> table = [] {
        const Parameter merchant{"MerchantID", Type::String}, key{"RegKey", Type::String},
            ref{"RefID", Type::String}, amount{"Amount", Type::Decimal},
            route{"TransRoute", Type::String}, account{"BankAccountNo", Type::String},
            accountType{"BankAccountType", Type::AccountType}, name{"Name", Type::String},
            address{"Address", Type::String}, zip{"ZipCode", Type::String},
            processDate{"ProcessDate", Type::String}, checkType{"checkType", Type::CheckType},
            description{"Description", Type::String}, nct{"NctID", Type::String},
            checkNo{"CheckNo", Type::String}, settlement{"SettlementDate", Type::String},
            licence{"DriveLicenseNo", Type::String},
            licenceState{"DriveLicenseState", Type::String}, city{"City", Type::String},
            state{"State", Type::String}, phone{"Phone", Type::String},
            nextDate{"NextProcessDate", Type::String}, debits{"NumOfDebits", Type::Int},
            cycle{"BillingCycle", Type::BillingCycles};
        // The 13-entry list shared by ACHCredit and ACHDebit; 13 is the count BuildPaymentEnvelope
        // demands.
        const std::vector<Parameter> payment{merchant,    key,         ref,        amount,  route,
                                             account,     accountType, name,       address, zip,
                                             processDate, checkType,   description};
        const std::vector<Parameter> verifyPayment{merchant,
                                                   key,
                                                   nct,
                                                   ref,
                                                   amount,
                                                   checkNo,
                                                   route,
                                                   account,
                                                   accountType,
                                                   settlement,
                                                   processDate,
                                                   licence,
                                                   licenceState,
                                                   name,
                                                   {"Address1", Type::String},
                                                   {"Address2", Type::String},
                                                   city,
                                                   state,
                                                   zip,
                                                   {"PhoneNumber", Type::String},
                                                   checkType};
        std::vector<Parameter> verifyRecurringDebit = verifyPayment;
        // Index 10 depends on the order of verifyPayment above; RecurringID is then added last.
        verifyRecurringDebit.erase(verifyRecurringDebit.begin() + 10);  // no ProcessDate
        verifyRecurringDebit.push_back({"RecurringID", Type::Int});
        // Only ACHCredit and ACHDebit carry 13 parameters, so these are the only entries
        // BuildPaymentEnvelope will build.
        return std::vector<Operation>{
            {"ACHCredit", payment, "CheckStatus"},
            {"ACHRecurring",
             {merchant, key, ref, amount, route, account, accountType, nextDate, debits, cycle,
              name, address, city, state, zip, phone, checkType},
             "RecurringStatus"},
            {"ACHVerify",
             {merchant,
              key,
              nct,
              ref,
              amount,
              checkNo,
              route,
              account,
              settlement,
              licence,
              licenceState,
              name,
              {"accountType", Type::AccountType},
              checkType},
             "CheckStatus"},
            {"ACHDebit", payment, "CheckStatus"},
            {"ACHVerifyDebit", verifyPayment, "CheckStatus"},
            {"ACHVerifyCredit", verifyPayment, "CheckStatus"},
            {"ACHVerifyDebitRecurring", verifyRecurringDebit, "CheckStatus"},
            {"ACHVerifyRecurring",
             {merchant,    key,
              nct,         ref,
              amount,      checkNo,
              route,       account,
              accountType, nextDate,
              debits,      cycle,
              licence,     licenceState,
              name,        address,
              city,        state,
              zip,         phone,
              checkType,   {"fullAmountVerify", Type::Boolean}},
             "RecurringStatus"},
        };
    }();
    return table;
}

std::string DecimalText(double amount) {
    // Rounded to cents first: a float's 19.99 is 19.9899997711 as a double.
    const double cents = std::round(amount * 100.0);
    char text[64];
    // For example 19.9899997711 times 100 is 1998.99997711, which rounds to 1999 and prints
    // "19.99"; half cents round away from zero, and a minus sign is kept.
    std::snprintf(text, sizeof text, "%.2f", cents / 100.0);
    return text;
}

// Each byte is read as a Latin-1 code point, so a byte from 0x80 up becomes two bytes: 0xE9 gives
// 0xC3 0xA9, and the output is between one and two times the input length.
std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// Only two-byte sequences decode; C3 A9 gives 0xE9. Values above 0xFF, three- and four-byte
// sequences, and stray continuation bytes each become a single '?', with the whole sequence
// skipped.
std::string Utf8ToLatin1(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += text[i++];
            continue;
        }
        int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // A lead byte with no byte after it also becomes '?', and the step past the end stops the
        // loop.
        if (length == 2 && i + 1 < text.size()) {
            const unsigned value = ((byte & 0x1F) << 6) | (text[i + 1] & 0x3F);
            out += value <= 0xFF ? static_cast<char>(value) : '?';
        } else {
            out += '?';
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// Drops the C0 control bytes other than tab, LF and CR, which XML 1.0 cannot carry, and logs how
// many were dropped with the parameter's name but not its value.
std::string XmlCharactersOnly(const std::string& text, const std::string& parameter) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        kept += c;
    }
    if (kept.size() != text.size())
        tekra::WriteVitalLog(
            tekra::FormatText("SOAP parameter %s: %zu control characters dropped\n",
                              parameter.c_str(), text.size() - kept.size()));
    return kept;
}

// Returns "" for an unknown operation, a list that is not 13 long, or a parameter type outside the
// four handled here; Call reports "" as a generate error.
std::string BuildPaymentEnvelope(const std::string& targetNamespace, const std::string& operation,
                                 const std::vector<const char*>& texts, double amount,
                                 int accountType, int checkType) {
    const Operation* entry = FindOperation(operation);
    if (entry == nullptr || entry->parameters.size() != 13 || texts.size() != 13) return "";
    platform::XmlWriter writer;
    platform::XmlNode envelope = writer.AddElement(writer.Document(), "soap:Envelope");
    writer.SetAttribute(envelope, "xmlns:soap", kSoapNamespace);
    writer.SetAttribute(envelope, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    writer.SetAttribute(envelope, "xmlns:xsd", "http://www.w3.org/2001/XMLSchema");
    platform::XmlNode body = writer.AddElement(envelope, "soap:Body");
    platform::XmlNode call = writer.AddElement(body, operation);
    // A default namespace on the operation element puts all its child elements in the service
    // namespace without a prefix.
    writer.SetAttribute(call, "xmlns", targetNamespace);
    for (std::size_t i = 0; i < entry->parameters.size(); ++i) {
        const Parameter& parameter = entry->parameters[i];
        std::string value;
        switch (parameter.type) {
            case Type::String:
                // Non-string parameters take their values from `amount`, `accountType` and
                // `checkType` whatever texts[i] holds, so callers pass nullptr at those positions.
                if (texts[i] == nullptr) continue;  // a null string is left out
                value = Latin1ToUtf8(XmlCharactersOnly(texts[i], parameter.name));
                break;
            case Type::Decimal:
                value = DecimalText(amount);
                break;
            case Type::AccountType:
                value = AccountTypeName(accountType);
                break;
            case Type::CheckType:
                value = CheckTypeName(checkType);
                break;
            default:
                return "";
        }
        writer.AddText(writer.AddElement(call, parameter.name), value);
    }
    return writer.Text();
}

template <class Transport>
HRESULT CCheckVerifyT<Transport>::ACHCredit(const char* MerchantID, const char* RegKey,
                                            const char* RefID, double Amount,
                                            const char* TransRoute, const char* BankAccountNo,
                                            int BankAccountType, const char* Name,
                                            const char* Address, const char* ZipCode,
                                            const char* ProcessDate, int checkType,
                                            const char* Description, CheckStatus* result) {
    // The nullptr entries sit at the Amount, BankAccountType and checkType positions of the shared
    // payment list.
    return Call("ACHCredit",
                {MerchantID, RegKey, RefID, nullptr, TransRoute, BankAccountNo, nullptr, Name,
                 Address, ZipCode, ProcessDate, nullptr, Description},
                Amount, BankAccountType, checkType, result);
}

template <class Transport>
HRESULT CCheckVerifyT<Transport>::ACHDebit(const char* MerchantID, const char* RegKey,
                                           const char* RefID, double Amount, const char* TransRoute,
                                           const char* BankAccountNo, int BankAccountType,
                                           const char* Name, const char* Address,
                                           const char* ZipCode, const char* ProcessDate,
                                           int checkType, const char* Description,
                                           CheckStatus* result) {
    // Same parameter order and nullptr slots as ACHCredit; only the operation name differs.
    return Call("ACHDebit",
                {MerchantID, RegKey, RefID, nullptr, TransRoute, BankAccountNo, nullptr, Name,
                 Address, ZipCode, ProcessDate, nullptr, Description},
                Amount, BankAccountType, checkType, result);
}

template <class Transport>
HRESULT CCheckVerifyT<Transport>::Call(const char* operation, const std::vector<const char*>& texts,
                                       double amount, int accountType, int checkType,
                                       CheckStatus* result) {
    // Reset before any early return, so the error state never carries over from an earlier call.
    errorState_ = SOAPCLIENT_SUCCESS;
    systemError_ = 0;
    faultString_.clear();
    // E_POINTER comes before `result` is touched; after that it holds defaults, so a failure
    // leaves no values from an earlier call.
    if (result == nullptr) return E_POINTER;
    *result = CheckStatus();
    if (FindOperation(operation) == nullptr) {
        errorState_ = SOAPCLIENT_OUTOFMEMORY;
        return E_FAIL;
    }
    std::string envelope;
    // Running out of memory while building turns into an empty envelope, and so into a generate
    // error; other exceptions propagate.
    try {
        envelope =
            BuildPaymentEnvelope(namespace_, operation, texts, amount, accountType, checkType);
    } catch (const std::bad_alloc&) {
        envelope.clear();
    }
    if (envelope.empty()) {
        errorState_ = SOAPCLIENT_GENERATE_ERROR;
        return E_FAIL;
    }

    platform::HttpsRequest request;
    static constexpr char kScheme[] = "https://";
    if (!platform::IsHttpsUrl(url_)) {
        errorState_ = SOAPCLIENT_CONNECT_ERROR;
        return E_FAIL;
    }
    const std::string rest = url_.substr(sizeof kScheme - 1);
    const std::size_t slash = rest.find('/');
    request.host = rest.substr(0, slash);
    request.path = slash == std::string::npos ? "/" : rest.substr(slash);
    request.agent = "Halvix";
    request.headers = {"Content-Type: text/xml; charset=utf-8",
                       "SOAPAction: \"" + namespace_ + operation + "\""};
    request.body = envelope;
    const platform::HttpsResponse answer = transport_.Post(request);
    if (answer.failure != platform::HttpsResponse::Failure::None) {
        systemError_ = answer.systemError;
        // Not connected gives a connect error, a failed read after connecting gives a read error,
        // and any other failure counts as a send error; the system error is kept in each case.
        if (!answer.connected)
            errorState_ = SOAPCLIENT_CONNECT_ERROR;
        else if (answer.failure == platform::HttpsResponse::Failure::Read)
            errorState_ = SOAPCLIENT_READ_ERROR;
        else
            errorState_ = SOAPCLIENT_SEND_ERROR;
        return E_FAIL;
    }

    platform::XmlDocument document;
    // Parsing comes before the status check so that an error response can still show its fault.
    const bool parsed = document.LoadXml(answer.body);
    // A fault is the body's own Fault element, nothing named so deeper down.
    const platform::XmlNode root =
        parsed ? document.FindByLocalName("Envelope") : platform::XmlNode();
    const platform::XmlNode body =
        root ? document.ChildByLocalName(root, "Body") : platform::XmlNode();
    const platform::XmlNode fault =
        body ? document.ChildByLocalName(body, "Fault") : platform::XmlNode();
    // On a status other than 200, a non-XML content type is a server error, and a Fault with a
    // faultcode is a SOAP fault carrying its faultstring; anything else is a parse-fault error, so
    // a 500 with a text/xml fault gives SOAPCLIENT_SOAPFAULT.
    if (answer.status != 200) {
        if (!ContainsNoCase(answer.contentType, "xml")) {
            errorState_ = SOAPCLIENT_SERVER_ERROR;
        } else if (fault && document.ChildByLocalName(fault, "faultcode")) {
            faultString_ =
                Utf8ToLatin1(document.Text(document.ChildByLocalName(fault, "faultstring")));
            errorState_ = SOAPCLIENT_SOAPFAULT;
        } else {
            errorState_ = SOAPCLIENT_PARSEFAULT_ERROR;
        }
        return E_FAIL;
    }
    if (!parsed) {
        errorState_ = SOAPCLIENT_PARSE_ERROR;
        return E_FAIL;
    }
    // With status 200 any Fault under Body counts, even without a faultcode.
    if (fault) {
        faultString_ = Utf8ToLatin1(document.Text(document.ChildByLocalName(fault, "faultstring")));
        errorState_ = SOAPCLIENT_SOAPFAULT;
        return E_FAIL;
    }
    const std::string name = operation;
    // The response element may sit anywhere in the document, for example "ACHDebitResponse"
    // holding "ACHDebitResult".
    const platform::XmlNode response = document.FindByLocalName(name + "Response");
    const platform::XmlNode status =
        response ? document.ChildByLocalName(response, name + "Result") : platform::XmlNode();
    CheckStatus read;
    // Writes `text` only when the element exists and reports whether it did.
    auto field = [&](const char* element, std::string* text) {
        const platform::XmlNode node = document.ChildByLocalName(status, element);
        if (node) *text = Utf8ToLatin1(document.Text(node));
        return static_cast<bool>(node);
    };
    std::string success, transId, amountText;
    // All four fields must exist and parse, and the check stops at the first that does not;
    // Success "1", TransID "123" and Amount "19.99" would pass.
    const bool complete = status && field("Success", &success) && field("TransID", &transId) &&
                          field("PostedDate", &read.PostedDate) && field("Amount", &amountText) &&
                          ParseInt(success, read.Success) && ParseInt(transId, read.TransID) &&
                          ParseDecimal(amountText, read.Amount);
    if (!complete) {
        errorState_ = SOAPCLIENT_PARSE_ERROR;
        return E_FAIL;
    }
    // Optional fields; a missing one stays empty.
    field("RefID", &read.RefID);
    field("AuthCode", &read.AuthCode);
    field("Status", &read.Status);
    field("Message", &read.Message);
    *result = read;
    return S_OK;
}

// This explicit instantiation emits the template's member definitions from this file for
// HttpsTransport; any other transport type would need its own.
template class CCheckVerifyT<HttpsTransport>;

}  // namespace CheckVerify
