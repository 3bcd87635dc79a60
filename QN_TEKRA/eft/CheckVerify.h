#pragma once
// The typed client of the check-verification web service: SOAP 1.1,
// document/literal, over HTTPS. The United States ACH payments go out as one
// `ACHDebit` or `ACHCredit` call each.
//
// Endpoint and namespace, both hosts settings (REG_SZ under
// HKEY_LOCAL_MACHINE "Software\Calvora\TEKRA"; the endpoint host may carry
// ":port"):
//
// | what      | text                                                         |
// |-----------|--------------------------------------------------------------|
// | endpoint  | "https://" + CheckVerifyHost + "/CheckVerifyWS/checkverifyws.asmx" |
// | namespace | "http://" + CheckVerifyNamespaceHost + "/webservices/"       |
// | header    | SOAPAction: "<namespace><operation>"                          |
//
// Request (the parameters of the operation table, in table order, as
// elements of the target namespace; a null string is left out; numbers and
// enumerations are always written):
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"
//       xmlns:xsi=... xmlns:xsd=...>
//     <soap:Body><ACHDebit xmlns="<namespace>">
//       <MerchantID>..</MerchantID> ... <Description>..</Description>
//     </ACHDebit></soap:Body></soap:Envelope>
//
// | parameter       | wire                                                   |
// |-----------------|--------------------------------------------------------|
// | strings         | UTF-8 text of the 8-bit (Latin-1) argument, escaped;   |
// |                 | control characters XML 1.0 forbids are dropped (logged)|
// | Amount          | xsd:decimal, rounded to cents: "19.99", "0.00"          |
// | BankAccountType | `AccountType` name: "Checking", "Saving", "None"        |
// | checkType       | `CheckType` name: "Personal", "Business"                |
//
// A fault is a Fault element that is a child of the envelope's Body.
//
// Answer: <ACHDebitResponse><ACHDebitResult> with the `CheckStatus` fields
// (elements found by local name whatever their prefixes). Success, TransID,
// PostedDate and Amount are required; RefID, AuthCode, Status and Message
// stay empty when missing. Answer texts come back as 8-bit text (a
// character beyond Latin-1 becomes '?').
#include <cstdint>
#include <string>
#include <vector>

#include "platform/network/https.h"

namespace CheckVerify {

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

enum AccountType { Checking = 0, Saving = 1, None = 2 };
enum CheckType { Personal = 0, Business = 1 };
enum BillingCycles {
    Monthly = 0,
    Quarterly = 1,
    Yearly = 2,
    Weekly = 3,
    BiWeekly = 4,
    Every4weeks = 5,
    Every8weeks = 6
};

// The wire name of an enumeration value ("" outside the type).
const char* AccountTypeName(int value);
const char* CheckTypeName(int value);
const char* BillingCyclesName(int value);

// The result of the single-payment operations, fields in wire order.
struct CheckStatus {
    int Success = 0;
    int TransID = 0;
    std::string RefID;
    std::string PostedDate;
    std::string AuthCode;
    std::string Status;
    std::string Message;
    double Amount = 0;
};

// Where a call stopped (`ErrorState`).
enum SoapClientError {
    SOAPCLIENT_SUCCESS = 0,
    SOAPCLIENT_INITIALIZE_ERROR = 1,
    SOAPCLIENT_OUTOFMEMORY = 2,  // also: operation not found
    SOAPCLIENT_GENERATE_ERROR = 3,
    SOAPCLIENT_CONNECT_ERROR = 4,
    SOAPCLIENT_SEND_ERROR = 5,
    SOAPCLIENT_SERVER_ERROR = 6,  // HTTP status not 200 and no fault
    SOAPCLIENT_SOAPFAULT = 7,
    SOAPCLIENT_PARSEFAULT_ERROR = 8,
    SOAPCLIENT_READ_ERROR = 9,
    SOAPCLIENT_PARSE_ERROR = 10,
};

// Settings of the service's two hosts and their placeholders.
constexpr const char kSettingsKey[] = "Software\\Calvora\\TEKRA";
constexpr const char kHostValue[] = "CheckVerifyHost";
constexpr const char kNamespaceHostValue[] = "CheckVerifyNamespaceHost";
constexpr const char kDefaultHost[] = "checkverify.invalid";
constexpr const char kDefaultNamespaceHost[] = "webservices.invalid";
// The endpoint's path and the namespace's.
constexpr const char kEndpointPath[] = "/CheckVerifyWS/checkverifyws.asmx";
std::string ConfiguredHost();
std::string ConfiguredNamespace();
// "https://" + ConfiguredHost() + kEndpointPath.
std::string ConfiguredEndpoint();

// One parameter of an operation's table entry.
struct Parameter {
    enum class Type { String, Decimal, Int, AccountType, CheckType, BillingCycles, Boolean };
    const char* name;
    Type type;
};
struct Operation {
    const char* name;
    std::vector<Parameter> parameters;
    const char* resultType;  // "CheckStatus" or "RecurringStatus"
};
// The service's eight operations in the client's table order (`ACHCredit`
// first, `ACHDebit` fourth); only those two are callable.
const std::vector<Operation>& Operations();

// What travels over HTTPS; tests may stand in another transport.
struct HttpsTransport {
    platform::HttpsResponse Post(const platform::HttpsRequest& request) const {
        return platform::HttpsPost(request);
    }
};

// A client for one call. `url` is "https://host[:port]/path" (the
// endpoint); the namespace is given apart.
template <class Transport = HttpsTransport>
class CCheckVerifyT {
  public:
    explicit CCheckVerifyT(std::string url = ConfiguredEndpoint(),
                           std::string targetNamespace = ConfiguredNamespace(),
                           Transport transport = Transport())
        : url_(std::move(url)),
          namespace_(std::move(targetNamespace)),
          transport_(std::move(transport)) {}

    // The two payments. Address and ZipCode may be null (left out of the
    // request; so is any other null string). S_OK with `result` filled;
    // E_POINTER (nothing sent) for a null result; E_FAIL otherwise, with
    // `result` zeroed and ErrorState telling where the call stopped.
    HRESULT ACHCredit(const char* MerchantID, const char* RegKey, const char* RefID, double Amount,
                      const char* TransRoute, const char* BankAccountNo, int BankAccountType,
                      const char* Name, const char* Address, const char* ZipCode,
                      const char* ProcessDate, int checkType, const char* Description,
                      CheckStatus* result);
    HRESULT ACHDebit(const char* MerchantID, const char* RegKey, const char* RefID, double Amount,
                     const char* TransRoute, const char* BankAccountNo, int BankAccountType,
                     const char* Name, const char* Address, const char* ZipCode,
                     const char* ProcessDate, int checkType, const char* Description,
                     CheckStatus* result);

    int ErrorState() const { return errorState_; }
    // The system error the failed post left (0 when none).
    int SystemError() const { return systemError_; }
    // The server's fault text after SOAPCLIENT_SOAPFAULT.
    const std::string& FaultString() const { return faultString_; }

  private:
    HRESULT Call(const char* operation, const std::vector<const char*>& texts, double amount,
                 int accountType, int checkType, CheckStatus* result);

    std::string url_;
    std::string namespace_;
    Transport transport_;
    int errorState_ = SOAPCLIENT_SUCCESS;
    int systemError_ = 0;
    std::string faultString_;
};

using CCheckVerify = CCheckVerifyT<>;

// The pieces of a call, exposed for the tests of the wire format.
// The envelope of `operation` with its thirteen arguments (null strings
// left out); "" when the operation is unknown.
std::string BuildPaymentEnvelope(const std::string& targetNamespace, const std::string& operation,
                                 const std::vector<const char*>& texts, double amount,
                                 int accountType, int checkType);
// `text` without the control characters XML 1.0 cannot carry (all below
// 0x20 but tab, LF and CR); each parameter that loses any is logged, by name
// and count only.
std::string XmlCharactersOnly(const std::string& text, const std::string& parameter);
// "19.99" for 19.99f: the amount rounded to cents, two decimals.
std::string DecimalText(double amount);
// Latin-1 to UTF-8 and back ('?' for characters beyond Latin-1).
std::string Latin1ToUtf8(const std::string& text);
std::string Utf8ToLatin1(const std::string& text);

}  // namespace CheckVerify
