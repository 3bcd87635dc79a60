/*
 * Runs one card payment from the form's fields through the processor's answer to the stored
 * transaction record, in one of two record shapes picked by Fields.Mode: GatewayRecord for Canada
 * and VisaNetRecord otherwise. The Form's checks copy keyed card data into the record of the
 * current mode, while a swiped or stored card keeps the number already in that record. MakeLink
 * must create Authorization before BuildRequest fills its request from the merchant settings, the
 * form and the record, and before ReadAnswer checks that the answer names this request, interprets
 * it and writes it through RecordResponse. AddSendingRecord can write the record, still locked,
 * before the request goes out. SaveTransaction then updates that record or adds a new one, and
 * EndSendingRecord keeps or deletes it when no answer is stored. RecordAdded and
 * SendingRecordAdded stop a record from being written twice.
 */
#include "QN_TEKRA/payments/AuthorizationService.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/payments/AnswerMatch.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/schema/HostFiles.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/clock.h"

namespace tekra {

namespace {

// The files of both records are registered when the library loads.
DBFile& RegisteredFile(HostFile which) {
    // A null lookup is turned into a logic_error, so the record constructors below never bind to a
    // missing file.
    DBFile* file = HostDBFile(which);
    if (file == nullptr) throw std::logic_error("the card transaction files are not registered");
    return *file;
}

// Maps the form's kind text onto the enum used to read answers. Matching is exact and
// case-sensitive, so "sale" or any unknown text becomes Other.
CardTransactionKind KindOf(const std::string& kind) {
    if (kind == "Sale") return CardTransactionKind::Sale;
    if (kind == "Return") return CardTransactionKind::Return;
    if (kind == "Void") return CardTransactionKind::Void;
    return CardTransactionKind::Other;
}

// An empty text counts as not all digits, so callers that then run stoi or stoul never see an
// empty string.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A one-character field of the answer; a blank when it is empty.
char CharOf(const char* field) {
    return field[0] != '\0' ? field[0] : ' ';
}

// Keeps only the decimal digits, for example "12345-6789" becomes "123456789".
std::string Digits(const std::string& text) {
    std::string kept;
    for (char c : text)
        if (c >= '0' && c <= '9') kept += c;
    return kept;
}
// Removes every character listed in drop, for example Without("K1A 0B1", "- ") gives "K1A0B1".
std::string Without(std::string text, const char* drop) {
    std::string kept;
    for (char c : text)
        if (std::strchr(drop, c) == nullptr) kept += c;
    return kept;
}

// The second line of a name-and-address text, trimmed ("" without one).
std::string SecondLine(const std::string& text) {
    // For example, "Clinic\n 12 Oak Rd \nTown" gives "12 Oak Rd": the text after the first break,
    // cut at the next break, then trimmed.
    const auto lineBreak = text.find('\n');
    if (lineBreak == std::string::npos) return std::string();
    std::string rest = text.substr(lineBreak + 1);
    const auto next = rest.find('\n');
    if (next != std::string::npos) rest.erase(next);
    return Trimmed(rest);
}

// The notice shown when an off-line sale is saved without an account number, expiry or
// authorization number.
constexpr const char kOffLineMissing[] =
    "Make sure that the 1) Account Number, 2) Expiration Date, and 3) Authorization number have "
    "all been filled in.";
// The notice shown when any other unapproved save lacks the account number or expiry.
constexpr const char kBatchMissing[] =
    "Make sure that the Account Number and Expiration Date have been filled in.";

}  // namespace

// --- the form ---

void CAuthorizationService::Form::TakeSwipedNumber() {
    // With a swiped or stored card, the number comes from the record of the current mode, so the
    // base checks see the real number and not the masked form text. A keyed card leaves
    // SwipedAccount empty.
    if (!service_.Swiped && !service_.StoredCard) {
        SwipedAccount.clear();
    } else if (Mode == tekra::Country::Canada) {
        SwipedAccount = service_.GatewayRecord.CardNum.GetText();
    } else {
        SwipedAccount = service_.VisaNetRecord.AcctNo.GetText();
    }
}

void CAuthorizationService::Form::CheckAccountNumber() {
    // This must run first: the base check reads SwipedAccount to decide which number it is
    // checking.
    TakeSwipedNumber();
    CardFieldChecks::CheckAccountNumber();
    // A swiped or stored number already sits in the record and must not be overwritten by the
    // form's text.
    if (service_.Swiped || service_.StoredCard) return;
    if (Mode == tekra::Country::Canada) {
        service_.GatewayRecord.CardNum = AccountNumber.c_str();
    } else {
        service_.VisaNetRecord.AcctNo = AccountNumber.c_str();
    }
}

void CAuthorizationService::Form::CheckCvd() {
    // The CVD check also depends on whether a swiped number is present, so SwipedAccount is
    // refreshed first.
    TakeSwipedNumber();
    CardFieldChecks::CheckCvd();
}

void CAuthorizationService::Form::CheckExpiry() {
    // Unlike the account number, the expiry is copied into the record for swiped cards as well.
    CardFieldChecks::CheckExpiry();
    if (Mode == tekra::Country::Canada) {
        service_.GatewayRecord.ExpDate = Expiry.c_str();
    } else {
        service_.VisaNetRecord.ExpDate = Expiry.c_str();
    }
}

void CAuthorizationService::Form::TellField(const std::string& text) {
    // A field problem is shown as a warning through the service's notices, with an empty second
    // text.
    service_.Notices().Notice(text, std::string(), NoticeIcon::Warning);
}

// --- the transaction ---

CAuthorizationService::CAuthorizationService()
    : CAuthorizationService(MerchantContext(), LibraryBoxes()) {}

// Both records are bound to their registered files here, so construction throws logic_error if
// either file is missing. The defaults set below describe a keyed sale for VisaNetRecord and a
// manual, card-present Return for GatewayRecord. BuildRequest and FillRecordFields overwrite them
// per request.
CAuthorizationService::CAuthorizationService(MerchantContext merchant, RunNotices& notices)
    : VisaNetRecord(RegisteredFile(HostFile::CreditcardTransaction)),
      GatewayRecord(RegisteredFile(HostFile::GlobaltransportTransaction)),
      LoadMerchant(MerchantLoaderTelling(notices)),
      merchant_(std::move(merchant)),
      notices_(&notices) {
    VisaNetRecord.AcctDataSourceCode.SetValue('X');
    VisaNetRecord.Code = kSaleCode;
    GatewayRecord.EntryMode = kManualEntryMode;
    GatewayRecord.TransType = "Return";
    GatewayRecord.IsCardPresent.SetValue(true);
}

// The protocol object goes before the hidden window that owns it.
CAuthorizationService::~CAuthorizationService() {
    Authorization.reset();
}

// Canada picks GatewayRecord and every other mode picks VisaNetRecord. Every save, delete, lock
// and unlock below goes through this choice.
CardTransactionRec& CAuthorizationService::TransactionRecord() {
    if (Fields.Mode == tekra::Country::Canada) return GatewayRecord;
    return VisaNetRecord;
}

int CAuthorizationService::ValidateFields(int startId, bool quiet) {
    return Fields.ValidateFields(startId, quiet);
}

namespace {

void CopyLinkTimers(CCreditCardAuthorization& link, PaymentSettings& settings) {
    // The settings timers are multiplied by 1000 into the link's millisecond fields, so a setting
    // of 30 becomes 30000.
    link.timer0Ms = settings.GetTimer0().Value() * 1000u;
    link.timer1Ms = settings.GetTimer1().Value() * 1000u;
    link.timer2Ms = settings.GetTimer2A().Value() * 1000u;
    link.redialAttempts = settings.GetRedialAttempts().Value();
    link.receiveAttempts = settings.GetReceiveAttempts().Value();
}

}  // namespace

void CAuthorizationService::MakeLink(platform::Wnd* owner, PaymentSettings& settings) {
    // The old link is destroyed before the new one is built, so two links never exist at once.
    Authorization.reset();
    Authorization = std::make_unique<CCreditCardAuthorization>(
        owner, settings.GetPrimaryAuthPhoneText(kSettingsPhoneFormat),
        settings.GetSecondaryAuthPhoneText(kSettingsPhoneFormat));
    CopyLinkTimers(*Authorization, settings);
}

// The same as the window form above, except answers go to an observer and the link's settings come
// from MerchantLinkSettings.
void CAuthorizationService::MakeLink(LinkObserver& observer, PaymentSettings& settings) {
    Authorization.reset();
    Authorization = std::make_unique<CCreditCardAuthorization>(
        observer, MerchantLinkSettings(settings),
        settings.GetPrimaryAuthPhoneText(kSettingsPhoneFormat),
        settings.GetSecondaryAuthPhoneText(kSettingsPhoneFormat));
    CopyLinkTimers(*Authorization, settings);
}

// Takes the link settings, phones and timers from the merchant context, where the timers are
// already in milliseconds and are copied without conversion.
void CAuthorizationService::MakeLink(LinkObserver& observer, const MerchantContext& merchant) {
    Authorization.reset();
    Authorization = std::make_unique<CCreditCardAuthorization>(
        observer, merchant.link, merchant.authPrimaryPhone, merchant.authSecondaryPhone);
    CCreditCardAuthorization& link = *Authorization;
    link.timer0Ms = merchant.timers.timer0Ms;
    link.timer1Ms = merchant.timers.timer1Ms;
    link.timer2Ms = merchant.timers.timer2AuthMs;
    link.redialAttempts = merchant.timers.redialAttempts;
    link.receiveAttempts = merchant.timers.receiveAttempts;
}

// Only acts when the stored merchant name, trimmed, is exactly "Reserved". The name is replaced by
// the second line of PracticeAddressText and the settings are written back at once.
void CAuthorizationService::SaveReservedMerchantName() {
    PaymentSettings& settings = merchant_.settings;
    if (Trimmed(settings.Merchant.Name.GetText()) != "Reserved") return;
    settings.Merchant.Name = SecondLine(PracticeAddressText).c_str();
    std::string merchantIni, practiceIni;
    // When MerchantIdText is "_", both file names stay empty strings.
    if (MerchantIdText != "_") {
        // The pair the merchant is loaded from: the plain names for 59999.
        if (static_cast<std::int32_t>(MerchantId) == kDefaultMerchantId) {
            merchantIni = kMerchantIni;
            practiceIni = kPracticeIni;
        } else {
            char name[64];
            // For example, MerchantId 120 gives "Merchant_120.ini" and "Practice_120.ini". The
            // 64-byte buffer is bounded by snprintf.
            std::snprintf(name, sizeof name, "Merchant_%u.ini", MerchantId);
            merchantIni = name;
            std::snprintf(name, sizeof name, "Practice_%u.ini", MerchantId);
            practiceIni = name;
        }
    }
    // Save problems are collected and then reported through the notices. They do not stop the
    // callback below.
    SettingsProblem problem = ProblemFor(*notices_);
    settings.SaveSettings(practiceIni, merchantIni, settings.DataPath(), 1, 0, &problem);
    TellSettingsProblem(*notices_, problem);
    if (OnMerchantSaved) OnMerchantSaved(merchant_);
}

// Copies the merchant's identity and location from the settings into the request. Several numeric
// settings are narrowed to 16 bits by the casts.
void FillRequestMerchant(CRequestMessage& request, const PaymentSettings& settings,
                         std::uint16_t countryCode) {
    request.AcquirerBIN = settings.GetAcquirerBIN().Value();
    // The processor knows whose request it is by the merchant's number.
    request.MerchantNumber = std::atof(settings.Merchant.VisaMerchantNumber.GetText());
    request.StoreNumber = static_cast<std::uint16_t>(settings.GetStoreNumber().Value());
    request.TerminalNumber = static_cast<std::uint16_t>(settings.GetTerminalNumber().Value());
    request.DeviceCode = settings.GetDeviceCode().Value();
    request.CurrencyCode = static_cast<std::uint16_t>(settings.GetCurrencyCode().Value());
    request.CountryCode = countryCode;
    request.CityCode = settings.Merchant.CityCode.GetText();
    request.LanguageIndicator = static_cast<std::uint16_t>(settings.Practice.LanguageInd.Value());
    request.TimeZoneDiff = static_cast<std::uint16_t>(settings.GetTimeZone().Value());
    request.MerchantCategoryCode =
        static_cast<std::uint16_t>(settings.GetMerchantCategoryCode().Value());
    request.RequestedACI = settings.GetRequestedACI().Value();
    request.MerchantName = settings.Merchant.Name.GetText();
    request.MerchantCity = settings.Merchant.City.GetText();
    request.MerchantState = settings.Merchant.State.GetText();
}

// Needs Authorization to exist. The country code is the numeric value of Fields.Country.
void CAuthorizationService::FillMerchantFields(const PaymentSettings& settings) {
    FillRequestMerchant(Authorization->Request, settings,
                        static_cast<std::uint16_t>(Fields.Country));
}

// Needs a link from MakeLink. The reserved name is replaced before FillMerchantFields, so the
// request carries the replaced name.
void CAuthorizationService::BuildRequest() {
    PaymentSettings& settings = merchant_.settings;
    CCreditCardAuthorization& link = *Authorization;
    SaveReservedMerchantName();
    FillMerchantFields(settings);

    SettingsProblem problem = ProblemFor(*notices_);
    // Every call takes a fresh transaction id, so a resend gets a new sequence and invoice number.
    const int sequence = settings.TakeNextTransID(&problem);
    TellSettingsProblem(*notices_, problem);
    link.SequenceNumber = sequence;
    InvoiceNumber = BuildInvoiceNumber(sequence);
    link.InvoiceNumber = InvoiceNumber;
    link.AmountCents = static_cast<std::int32_t>(Fields.Cents);
    link.FirstName = FirstName;
    link.LastName = LastName;
    // The billing zip loses dashes and spaces, so "12345-6789" is sent as "123456789".
    link.BillingZip = Without(Fields.Postal, "- ");
    // A stored card counts as keyed: it has no track data to send.
    const bool keyed = KeyedEntry || StoredCard;
    if (Fields.Mode == tekra::Country::Us) {
        VisaNetRecord.SequenceNo.SetValue(static_cast<std::uint16_t>(sequence));
        link.AccountNumber = VisaNetRecord.AcctNo.GetText();
        link.ExpiryDate = VisaNetRecord.ExpDate.GetText();
        link.Street = BuildAvsText();
        // Return sends "CR", Void sends "59", and every other kind sends "54". The code is also
        // written into the record.
        link.TransactionCode = Kind == "Return" ? "CR" : (Kind == "Void" ? "59" : "54");
        VisaNetRecord.Code = link.TransactionCode.c_str();
        if (keyed) {
            link.EntryChar = 'X';
            link.Cvd = Fields.Cvd;
            // CardPresent nonzero gives 'M', zero gives 'N'. The same character goes into the
            // record's cardholder id code.
            link.CardPresentChar = CardPresent != 0 ? 'M' : 'N';
            VisaNetRecord.AcctDataSourceCode.SetValue('X');
            VisaNetRecord.CardholderIdCode.SetValue(link.CardPresentChar);
        } else {
            link.TrackData = TrackText;
            // For a swiped card, entry and presence come from whatever the record already holds,
            // not from the keyed defaults.
            link.EntryChar = VisaNetRecord.AcctDataSourceCode.Value();
            link.CardPresentChar = VisaNetRecord.CardholderIdCode.Value();
            link.Cvd = Fields.Cvd;
        }
        link.CardBrand =
            static_cast<std::int16_t>(GetCardTypeFromNumber(link.AccountNumber.c_str()));
        return;
    }
    GatewayRecord.SequenceNo.SetValue(static_cast<std::uint16_t>(sequence));
    link.AccountNumber = GatewayRecord.CardNum.GetText();
    link.ExpiryDate = GatewayRecord.ExpDate.GetText();
    const std::string reference = Trimmed(ReferenceText);
    // A sale has no earlier transaction to name, and a reference of "0" counts as none, so PNRef
    // stays empty in both cases.
    link.PNRef = Kind == "Sale" || reference == "0" ? std::string() : reference;
    if (keyed) {
        link.EntryChar = 'X';
        link.Cvd = Fields.Cvd;
        link.CardPresentChar = GatewayCardPresent != 0 ? 'M' : 'N';
    } else {
        link.TrackData = TrackText;
        // Only an entry mode of exactly "MAGNETICSTRIPE" gives 'D'. Any other entry mode gives
        // 'X'.
        link.EntryChar =
            std::string(GatewayRecord.EntryMode.GetText()) == "MAGNETICSTRIPE" ? 'D' : 'X';
        link.CardPresentChar = GatewayRecord.IsCardPresent.Value() ? 'M' : 'N';
        link.Cvd = Fields.Cvd;
    }
    link.ExtData = BuildExtData();
    // An off-line sale is sent as "Force", and the record's TransType is kept the same.
    link.TransType = Kind == "Sale" && Fields.OffLine ? "Force" : Kind;
    GatewayRecord.TransType = link.TransType.c_str();
    link.CardBrand = static_cast<std::int16_t>(GetCardTypeFromNumber(link.AccountNumber.c_str()));
}

ResponseReading CAuthorizationService::ReadAnswer() {
    // Without a link, a default-constructed reading is returned and no form field changes.
    if (!Authorization) return ResponseReading();
    // An answer for another request is reported in the status, but nothing is interpreted or
    // recorded and Approved stays as it was.
    if (!AnswersThisRequest()) {
        ResponseReading none;
        none.answersAnother = true;
        none.text = kAnswerForAnotherRequest;
        none.statusText = kAnswerForAnotherRequest;
        Fields.StatusText = none.statusText;
        Fields.StatusColor = none.statusColor;
        return none;
    }
    const ResponseReading reading =
        tekra::InterpretResponse(Fields.Mode, KindOf(Kind), Authorization->Response, Fields.Amount);
    Fields.StatusText = reading.statusText;
    Fields.StatusColor = reading.statusColor;
    if (reading.fillAuthNumber) Fields.AuthNumber = reading.authNumber;
    if (!reading.requestedAmountText.empty()) RequestedAmountText = reading.requestedAmountText;
    // A granted amount replaces the form's amount in cents and its text, so the later record
    // writes use what the processor granted.
    if (reading.grantedAmount) {
        Fields.Cents = reading.grantedCents;
        Fields.Amount = CentsText(Cents(reading.grantedCents));
    }
    // The record is written before Approved is set. Approved is only ever set true here, never
    // cleared.
    RecordResponse(reading);
    // What the processor approved is what the record takes.
    if (reading.approved) Approved = true;
    // Link results are cleared only when the reading asks for it, after the record has taken them.
    if (reading.clearLinkResults) Authorization->ClearResults();
    return reading;
}

bool CAuthorizationService::AnswersThisRequest() const {
    const CCreditCardAuthorization& link = *Authorization;
    RequestNames asked;
    // In US mode the answer is matched by sequence, and only when it lies within 0 to 9999. A
    // number outside that range leaves the sequence unset.
    if (Fields.Mode == tekra::Country::Us) {
        if (link.SequenceNumber >= 0 && link.SequenceNumber <= 9999)
            asked.sequence = link.SequenceNumber;
    } else if (Kind != "Void") {
        // A void names the sale it takes back, not an invoice of its own.
        asked.invoice = Trimmed(link.InvoiceNumber, kSpaces);
    }
    // The names the answer carries are read from the link's response for the current mode and
    // compared with those asked.
    const RequestNames answer = AnswerNames(link.Response, Fields.Mode);
    const std::string what =
        FormatText("the %s of LinkedTrans- %u", Kind.c_str(), static_cast<unsigned>(LinkedTransId));
    // A request sent through a caller's gate is matched there: an answer for
    // another request keeps that request unknown.
    if (Gate != nullptr) return Gate->Matches(asked, answer, what);
    return AnswerIsFor(asked, answer, what);
}

void CAuthorizationService::RecordResponse(const ResponseReading& reading) {
    const CResponseMessage& response = Authorization->Response;
    if (Fields.Mode == tekra::Country::Canada) {
        BaseGLOBALTRANS_LIB& record = GatewayRecord;
        // A decline stores only the false flag. Every other gateway field is written only for an
        // approval.
        record.bAuthorized.SetValue(reading.approved);
        if (!reading.approved) return;
        record.ApprovalCode = reading.authNumber.c_str();
        const std::string reference = Trimmed(response.Gateway.PNRef);
        // A reference is parsed only when it is all digits and under 10 characters, so stoi cannot
        // overflow. For example, "12345" gives 12345 and "AB12" gives 0.
        record.PNRef.SetValue(AllDigits(reference) && reference.size() < 10 ? std::stoi(reference)
                                                                            : 0);
        // The gateway's own Result (0 for an approval); -1 when it gave none.
        const std::string result = Trimmed(response.Gateway.Result);
        // A leading minus is removed only for the digit test. stoi still parses the full text, so
        // "-5" gives -5, and an empty result gives -1.
        const std::string digits = result.rfind('-', 0) == 0 ? result.substr(1) : result;
        record.Result.SetValue(AllDigits(digits) && digits.size() < 10 ? std::stoi(result) : -1);
        record.ResultText = response.Gateway.RespMSG.c_str();
        record.AVSResp = response.AVSResult;
        record.AVSRespTxt = response.AVSResultText;
        record.CVResp = response.CVResult;
        record.TransactionId = response.TransactionId;
        record.ValCode = response.ValCode;
        return;
    }
    BaseVISANETTRANS_LIB& record = VisaNetRecord;
    // In VisaNet mode, every answer field is stored whether or not the answer is an approval.
    record.bAuthorized.SetValue(reading.approved);
    record.ResponseCode = Trimmed(FieldText(response.ResponseCode)).c_str();
    record.AuthCode = Trimmed(FieldText(response.ApprovalCode)).c_str();
    record.ReturnedACI.SetValue(CharOf(response.ReturnedACI));
    record.AuthSourceCode.SetValue(CharOf(response.AuthSourceCode));
    record.AVSResultCode.SetValue(CharOf(response.AVSResultCode));
    record.Identifier = FieldText(response.TransactionIdentifier).c_str();
    record.ValidationCode = FieldText(response.ValidationCode).c_str();
    record.strResponseText = FieldText(response.ResponseText).c_str();
    record.strRefNumber = FieldText(response.RetrievalReference).c_str();
    record.strCardProductCode = FieldText(response.CardProductionCode).c_str();
    // The host's local date (MMDDYY) and time (HHMMSS) of the answer.
    const std::string date = FieldText(response.LocalDate);
    // Six digits are read as month, day and two-digit year, with 2000 added to the year. Any other
    // form falls back to today's date.
    if (date.size() == 6 && AllDigits(date)) {
        record.Date.SetMDY(std::stoi(date.substr(0, 2)), std::stoi(date.substr(2, 2)),
                           2000 + std::stoi(date.substr(4, 2)));
    } else {
        record.Date.SetDate(SYSDATE::Today());
    }
    const std::string time = FieldText(response.LocalTime);
    // Time text that is empty or has non-digits is stored as 0. Otherwise, for example, "140509"
    // is stored as 140509.
    record.Time.SetValue(AllDigits(time) ? static_cast<std::uint32_t>(std::stoul(time)) : 0);
    if (reading.grantedAmount) {
        record.AuthAmt.SetCents(static_cast<std::int32_t>(reading.grantedCents));
        record.SettlAmt.SetCents(static_cast<std::int32_t>(reading.grantedCents));
    }
}

// Fills the answer fields of a record saved without a call. It consumes a transaction id just as a
// real request does.
void CAuthorizationService::FillUnauthorizedAnswer(CardTransactionRec& record, bool creditReturn) {
    const char* text = creditReturn ? kCreditAnswerText : kOffLineAnswerText;
    SettingsProblem problem = ProblemFor(*notices_);
    const auto sequence = merchant_.settings.TakeNextTransID(&problem);
    TellSettingsProblem(*notices_, problem);
    // The record is identified by address, so only GatewayRecord itself takes the gateway branch.
    if (&record == &GatewayRecord) {
        GatewayRecord.ResultText = text;
        GatewayRecord.TransactionId = "000000000000000";
        GatewayRecord.ValCode = "    ";
        GatewayRecord.Date.SetDate(SYSDATE::Today());
        GatewayRecord.SequenceNo.SetValue(sequence);
        // A keyed or stored card is recorded as manual entry, and anything else as magnetic
        // stripe.
        GatewayRecord.EntryMode = KeyedEntry || StoredCard ? kManualEntryMode : "MAGNETICSTRIPE";
        return;
    }
    VisaNetRecord.strResponseText = text;
    VisaNetRecord.Identifier = "000000000000000";
    VisaNetRecord.ValidationCode = "    ";
    VisaNetRecord.Date.SetDate(SYSDATE::Today());
    VisaNetRecord.SequenceNo.SetValue(sequence);
}

void CAuthorizationService::FillRecordFields(bool offLine) {
    const bool gateway = Fields.Mode == tekra::Country::Canada;
    const bool sale = Kind == "Sale";
    // A record saved before any request was built gets an invoice number with sequence 0.
    if (InvoiceNumber.empty()) InvoiceNumber = BuildInvoiceNumber(0);
    // For example, an expiry "12/27" is stored as "1227".
    const std::string expiry = Without(Fields.Expiry, "/");
    const std::string postal = Without(Fields.Postal, "- ");
    const auto cents = static_cast<std::int32_t>(Fields.Cents);
    // An off-line sale is stored as "Force", and every other kind keeps its text.
    const std::string kind = sale && Fields.OffLine ? "Force" : Kind;
    if (gateway) {
        BaseGLOBALTRANS_LIB& r = GatewayRecord;
        // A swiped or stored card number is already in the record, so only a keyed number is
        // copied from the form.
        if (!Swiped && !StoredCard) r.CardNum = Fields.AccountNumber.c_str();
        r.ExpDate = expiry.c_str();
        r.Zip = postal.c_str();
        r.FName = FirstName.c_str();
        r.LName = LastName.c_str();
        r.InvoiceId = InvoiceNumber.c_str();
        r.AuthAmt_100.SetCents(cents);
        r.SettlAmt.SetCents(cents);
        r.TransType = kind.c_str();
        r.LinkedTransId.SetValue(LinkedTransId);
        r.strAccountID = AccountId.c_str();
        r.PatientName = PatientName.c_str();
        r.ProviderId.SetValue(static_cast<std::uint16_t>(MerchantId));
        if (offLine) {
            r.ApprovalCode = Trimmed(Fields.AuthNumber).c_str();
            r.IsOffLine.SetValue(true);
        }
    } else {
        BaseVISANETTRANS_LIB& r = VisaNetRecord;
        if (!Swiped && !StoredCard) r.AcctNo = Fields.AccountNumber.c_str();
        r.ExpDate = expiry.c_str();
        r.ZipCode = postal.c_str();
        r.FName = FirstName.c_str();
        r.LName = LastName.c_str();
        r.strInvoiceId = InvoiceNumber.c_str();
        r.AuthAmt.SetCents(cents);
        r.SettlAmt.SetCents(cents);
        // Only a sale gets the sale code. Return and Void are both stored as "CR".
        r.Code = sale ? kSaleCode : "CR";
        r.LinkedTransId.SetValue(LinkedTransId);
        r.strAccountID = AccountId.c_str();
        r.PatientName = PatientName.c_str();
        r.ProviderId.SetValue(static_cast<std::uint16_t>(MerchantId));
        // Off-line, the authorization number typed on the form becomes the stored approval code.
        if (offLine) {
            r.AuthCode = Trimmed(Fields.AuthNumber).c_str();
            r.IsOffLine.SetValue(true);
        }
    }
}

bool CAuthorizationService::AddSendingRecord() {
    // Does nothing once either flag is set, so calling it again before the answer adds no second
    // record.
    if (RecordAdded || SendingRecordAdded) return true;
    // The record starts out unauthorized until an answer says otherwise.
    FillRecordFields(Kind == "Sale" && Fields.OffLine);
    if (Fields.Mode == tekra::Country::Canada)
        GatewayRecord.bAuthorized.SetValue(false);
    else
        VisaNetRecord.bAuthorized.SetValue(false);
    // The day and time the request goes out, until an answer gives the
    // processor's own: a request whose answer is lost is asked about by them.
    CardTransactionRec& sending = TransactionRecord();
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    DateVar& date = Fields.Mode == tekra::Country::Canada ? GatewayRecord.Date : VisaNetRecord.Date;
    UlongVar& time =
        Fields.Mode == tekra::Country::Canada ? GatewayRecord.Time : VisaNetRecord.Time;
    date.SetDate(SYSDATE::Today());
    // The local time is packed as HHMMSS, so 14:05:09 becomes 140509.
    time.SetValue(static_cast<std::uint32_t>(now.tm_hour * 10000 + now.tm_min * 100 + now.tm_sec));
    // A failed Add leaves SendingRecordAdded false, so a later save adds its own record.
    if (sending.Add() == 0) return false;
    // The engine keeps the new record locked: it stays so until the answer
    // is stored or the request is over.
    SendingRecordAdded = true;
    return true;
}

bool CAuthorizationService::EndSendingRecord(bool keep) {
    // Returns false when no record is pending. Otherwise it returns keep.
    if (!SendingRecordAdded) return false;
    SendingRecordAdded = false;
    CardTransactionRec& record = TransactionRecord();
    // A failed delete is logged and the record stays on file. The unlock below runs either way.
    if (!keep && record.Delete() != 1)
        WriteVitalLog(FormatText("Cannot delete the unsent transaction LinkedTrans- %u, it stays\n",
                                 static_cast<unsigned>(LinkedTransId)));
    record.UnlockRecord();
    // A record deleted is no longer the current one: the next try of the
    // same dialog adds its own.
    if (!keep) record.ResetState();
    return keep;
}

// Writes the finished transaction once. Approved selects the answered path. Otherwise the record
// is filled as a batch or off-line entry with a placeholder answer.
bool CAuthorizationService::SaveTransaction() {
    if (RecordAdded) return true;
    const bool gateway = Fields.Mode == tekra::Country::Canada;
    const bool sale = Kind == "Sale";
    // A batch entry forces keyed entry and quietly revalidates the form before the checks below.
    const bool batch = Fields.PlaceInBatch && !Approved;
    const bool offLine = sale && Fields.OffLine && !Approved;
    const bool withoutCall = !Approved;
    if (batch) {
        KeyedEntry = true;
        ValidateFields(0, true);
    }
    if (withoutCall) {
        // Only an unapproved off-line sale also needs the authorization number.
        const bool needsNumber = offLine;
        const bool missing = Fields.AccountNumber.empty() || Trimmed(Fields.Expiry).empty() ||
                             (needsNumber && Trimmed(Fields.AuthNumber).empty());
        // A missing field shows a notice and returns false before anything is filled or written.
        if (missing) {
            notices_->Notice(needsNumber ? kOffLineMissing : kBatchMissing, std::string(),
                             NoticeIcon::None);
            return false;
        }
    }
    CardTransactionRec& record = TransactionRecord();
    // The placeholder answer is filled first. FillRecordFields then sets the card, amount and name
    // fields, which the placeholder does not touch.
    if (withoutCall) FillUnauthorizedAnswer(record, !sale);
    FillRecordFields(offLine);
    // An unapproved batch entry is stored unauthorized. Every other save without a call is stored
    // authorized.
    if (withoutCall) {
        if (gateway)
            GatewayRecord.bAuthorized.SetValue(!batch);
        else
            VisaNetRecord.bAuthorized.SetValue(!batch);
    }
    if (SendingRecordAdded) {
        // The record written before the request went out takes its answer
        // under the lock it kept since.
        SendingRecordAdded = false;
        // The pending flag is cleared before the update, so a failed update leaves neither flag
        // set and RecordAdded false.
        const bool updated = record.Update() == 1;
        record.UnlockRecord();
        if (!updated) {
            WriteVitalLog(FormatText(
                "***** LinkedTrans- %u: its answer could not be stored in its record *****\n",
                static_cast<unsigned>(LinkedTransId)));
            return false;
        }
        RecordAdded = true;
        return true;
    }
    // A failed Add returns false with RecordAdded still false, so the save can be tried again.
    if (record.Add() == 0) return false;
    // The engine keeps a new record locked: let go at once, so that other
    // workstations can settle or reverse it while this program runs.
    record.UnlockRecord();
    RecordAdded = true;
    if (batch) {
        // The log names the holder by first and last name, or by the patient name when there is no
        // last name.
        const std::string holder = LastName.empty() ? PatientName : FirstName + " " + LastName;
        WriteVitalLog("***** Added BATCH Authorization Transaction for " + holder + " *****\n");
    }
    return true;
}

// Writes the form's amount as both the authorized and the settlement amount of the current record.
bool CAuthorizationService::UpdateRefundRecord() {
    CardTransactionRec& record = TransactionRecord();
    const bool gateway = Fields.Mode == tekra::Country::Canada;
    const char* name = gateway ? "GlobalTrans" : "Visanet";
    // A position of 0 or less means no current record. Gateway mode treats that as nothing to do
    // and returns true, while VisaNet mode logs it and fails.
    if (record.Position() <= 0) {
        if (gateway) return true;
        WriteVitalLog(std::string("Invalid ") + name +
                      " Refund record encounted - Cannot update the amount\n");
        return false;
    }
    const auto cents = static_cast<std::int32_t>(Fields.Cents);
    if (gateway) {
        GatewayRecord.AuthAmt_100.SetCents(cents);
        GatewayRecord.SettlAmt.SetCents(cents);
    } else {
        VisaNetRecord.AuthAmt.SetCents(cents);
        VisaNetRecord.SettlAmt.SetCents(cents);
    }
    // The record is locked only for the update and unlocked right after, whether or not the update
    // succeeds.
    if (record.LockRecord() == 0) {
        WriteVitalLog(std::string("Cannot Lock the ") + (gateway ? "Global Trans" : "Visanet") +
                      " Refund record - Cannot update the amount\n");
        return false;
    }
    const int updated = record.Update();
    record.UnlockRecord();
    if (updated == 0) {
        WriteVitalLog(std::string("Invalid ") + name +
                      " Refund record encounted - Cannot update the amount\n");
        return false;
    }
    return true;
}

// Loads the card of the newest record for the patient's account into the form and the current
// record, so the payment proceeds as a stored card. Every call is logged as access to cardholder
// data.
bool CAuthorizationService::TakeLastCard() {
    WriteVitalLog("***** Accessing Cardholder Data *****\n");
    char line[160];
    std::snprintf(line, sizeof line, "\t Retrieving last card number for account %s\n",
                  AccountId.c_str());
    WriteVitalLog(line);
    bool found = false;
    // An empty account id belongs to no patient: nothing is looked up.
    const std::string accountId = Trimmed(AccountId);
    DBFile& file =
        RegisteredFile(Fields.Mode == tekra::Country::Canada ? HostFile::GlobaltransportTransaction
                                                             : HostFile::CreditcardTransaction);
    const IndexDefinition* index = IndexNamed(file, "LINKED TRANS ID");
    std::unique_ptr<CardTransactionRec> stored;
    if (Fields.Mode == tekra::Country::Canada)
        stored = std::make_unique<BaseGLOBALTRANS_LIB>(file);
    else
        stored = std::make_unique<BaseVISANETTRANS_LIB>(file);
    auto accountOf = [&]() -> std::string {
        if (Fields.Mode == tekra::Country::Canada)
            return Trimmed(static_cast<BaseGLOBALTRANS_LIB&>(*stored).strAccountID.GetText());
        return Trimmed(static_cast<BaseVISANETTRANS_LIB&>(*stored).strAccountID.GetText());
    };
    // Without the LINKED TRANS ID index nothing is searched either. The scan runs from the last
    // record by that index backward and stops at the first account match.
    if (!accountId.empty() && index != nullptr) {
        for (std::int32_t at = stored->FindLast(*index, nullptr, nullptr); at > 0;
             at = stored->FindPrev(*index, false, nullptr, nullptr)) {
            if (accountOf() == accountId) {
                found = true;
                break;
            }
        }
    }
    if (!found) return false;
    std::string zip;
    std::uint32_t linked = 0;
    bool present = false;
    if (Fields.Mode == tekra::Country::Canada) {
        auto& record = static_cast<BaseGLOBALTRANS_LIB&>(*stored);
        // Both names are cut to at most 15 characters before they are copied into the current
        // record.
        LastName = std::string(record.LName.GetText()).substr(0, 15);
        FirstName = std::string(record.FName.GetText()).substr(0, 15);
        GatewayRecord.CardNum = record.CardNum.GetText();
        // The form shows only the masked number, while the full number goes into the record.
        Fields.Account = MaskCardNumber(record.CardNum.GetText()).ToStd();
        Fields.Expiry = record.ExpDate.GetText();
        zip = record.Zip.GetText();
        linked = record.LinkedTransId.Value();
        present = record.IsCardPresent.Value();
        GatewayRecord.FName = FirstName.c_str();
        GatewayRecord.LName = LastName.c_str();
    } else {
        auto& record = static_cast<BaseVISANETTRANS_LIB&>(*stored);
        LastName = std::string(record.LName.GetText()).substr(0, 15);
        FirstName = std::string(record.FName.GetText()).substr(0, 15);
        VisaNetRecord.AcctNo = record.AcctNo.GetText();
        Fields.Account = MaskCardNumber(record.AcctNo.GetText()).ToStd();
        Fields.Expiry = record.ExpDate.GetText();
        zip = record.ZipCode.GetText();
        linked = record.LinkedTransId.Value();
        // In VisaNet mode, the card counts as present only when the stored cardholder id code is
        // 'M'.
        present = record.CardholderIdCode.Value() == 'M';
        VisaNetRecord.FName = FirstName.c_str();
        VisaNetRecord.LName = LastName.c_str();
    }
    // An empty zip, a single blank or "NA" is logged and the form's postal code is left unchanged.
    if (zip.empty() || zip == " " || zip == "NA") {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Use Last CC has invalid Zip Code ZipCode: %s  Linked ID: %d\n", zip.c_str(),
                      static_cast<int>(linked));
        WriteVitalLog(text);
    } else {
        Fields.Postal = zip;
    }
    // The card is marked as keyed and stored, so BuildRequest and BuildExtData treat it as a
    // stored card, not a swipe.
    KeyedEntry = true;
    StoredCard = true;
    CardPresent = present ? 1 : 0;
    return true;
}

// Builds a short code from the last word and the start of the name. For example, "John Smith"
// gives "Smit" plus "J", which is "SmitJ". "Jo Li" gives "Li" plus the first three characters "Jo
// ", which is "LiJo ". A name without a blank gives its first five characters.
std::string CAuthorizationService::NameCode(const std::string& patientName) {
    const std::string name = Trimmed(patientName);
    const auto blank = name.rfind(' ');
    if (blank == std::string::npos) return name.substr(0, 5);
    const std::string last = name.substr(blank + 1);
    std::string code = last.substr(0, 4);
    if (last.size() < 4)
        code += name.substr(0, 5 - code.size());
    else
        code += name.substr(0, 1);
    return code;
}

// Without a patient name, the number is the local month, day, four-digit year, hour, minute and
// second, followed by LinkedTransId. Otherwise it is the name code, AccountId and LinkedTransId,
// then a dash and the sequence.
std::string CAuthorizationService::BuildInvoiceNumber(int sequence) const {
    char text[160];
    if (Trimmed(PatientName).empty()) {
        const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
        std::snprintf(text, sizeof text, "%02d%02d%04d%02d%02d%02d%u", now.tm_mon + 1, now.tm_mday,
                      now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec, LinkedTransId);
        return text;
    }
    std::snprintf(text, sizeof text, "%s%s%u-%d", NameCode(PatientName).c_str(), AccountId.c_str(),
                  LinkedTransId, sequence);
    return text;
}

// A patient address without a line break sends a blank followed by the zip digits.
std::string CAuthorizationService::BuildAvsText() const {
    const std::string zip = Digits(Fields.Postal);
    if (PatientAddressText.find('\n') == std::string::npos) return " " + zip;
    std::string street = SecondLine(PatientAddressText);
    // The street is cut to 22 characters for a 5-digit zip and to 18 for a 9-digit zip, so the
    // result is at most 28 characters. Any other zip length sends an empty text.
    if (zip.size() == 5) {
        street = street.substr(0, 22);
    } else if (zip.size() == 9) {
        street = street.substr(0, 18);
    } else {
        return std::string();
    }
    // For example, "12 Oak Rd" with zip "12345" gives "12OakRd 12345".
    return Without(street, " ") + " " + zip;
}

std::string CAuthorizationService::BuildExtData() const {
    std::string ext;
    // An off-line transaction carries the typed authorization number.
    if (Fields.OffLine) ext += "<AuthCode>" + Fields.AuthNumber + "</AuthCode>";
    // A CVD presence tag is added only for a keyed sale with no CVD. It says NOTSUBMITTED for a
    // stored card, ILLEGIBLE when the gateway card is present, and NOTPRESENT otherwise.
    if (Kind == "Sale" && KeyedEntry && Fields.Cvd.empty()) {
        if (StoredCard)
            ext += "<CVPresence>NOTSUBMITTED</CVPresence>";
        else if (GatewayCardPresent != 0)
            ext += "<CVPresence>ILLEGIBLE</CVPresence>";
        else
            ext += "<CVPresence>NOTPRESENT</CVPresence>";
    }
    ext += "<EntryMode>" + std::string(GatewayRecord.EntryMode.GetText()) + "</EntryMode>";
    // The card counts as absent for a stored card, or for a keyed card when GatewayCardPresent is
    // zero. A swiped card always counts as present.
    const bool absent = StoredCard || (KeyedEntry && GatewayCardPresent == 0);
    ext += absent ? "<Presentation><CardPresent>False</CardPresent></Presentation>"
                  : "<Presentation><CardPresent>True</CardPresent></Presentation>";
    return ext;
}

}  // namespace tekra
