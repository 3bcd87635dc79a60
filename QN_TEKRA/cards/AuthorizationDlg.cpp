#include "QN_TEKRA/cards/AuthorizationDlg.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "QN_TEKRA/cards/AuthHelpDlg.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/records/LoadSequence.h"
#include "platform/messagebox.h"

namespace tekra {

namespace {

using platform::ControlDeclaration;
using platform::ControlKind;

constexpr std::uint32_t kPracticeMerchant = 59999;

// The files of both records are registered when the library loads.
DBFile& RegisteredFile(HostFile which) {
    DBFile* file = HostDBFile(which);
    if (file == nullptr) throw std::logic_error("the card transaction files are not registered");
    return *file;
}

ControlDeclaration Declared(int id, ControlKind kind, const char* caption, const char* label,
                            const char* group, int limit = 0) {
    ControlDeclaration control{id, kind, caption, label, group};
    control.limit = limit;
    return control;
}

CardTransactionKind KindOf(const std::string& kind) {
    if (kind == "Sale") return CardTransactionKind::Sale;
    if (kind == "Return") return CardTransactionKind::Return;
    if (kind == "Void") return CardTransactionKind::Void;
    return CardTransactionKind::Other;
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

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

// "%d.%2.2d" of the cents, as the exports give an amount.
std::string AmountText(std::int64_t cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%2.2lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
}

// Sets a flag member from a check box, or the box from the flag.
void CheckFlag(platform::DataExchange& exchange, int id, bool& flag) {
    int state = flag ? platform::BST_CHECKED : platform::BST_UNCHECKED;
    exchange.Check(id, state);
    if (exchange.SaveAndValidate()) flag = state == platform::BST_CHECKED;
}

// Sets a flag while the object lives.
class Holding {
  public:
    explicit Holding(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~Holding() { flag_ = before_; }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

  private:
    bool& flag_;
    bool before_;
};

}  // namespace

// --- the form ---

void CAuthorizationDlg::Form::TakeSwipedNumber() {
    if (!dialog_.Swiped) {
        SwipedAccount.clear();
    } else if (Mode == 1) {
        SwipedAccount = dialog_.GatewayRecord.CardNum.GetText();
    } else {
        SwipedAccount = dialog_.VisaNetRecord.AcctNo.GetText();
    }
}

void CAuthorizationDlg::Form::CheckAccountNumber() {
    TakeSwipedNumber();
    CardFieldChecks::CheckAccountNumber();
    if (dialog_.Swiped) return;
    if (Mode == 1) {
        dialog_.GatewayRecord.CardNum = AccountNumber.c_str();
    } else {
        dialog_.VisaNetRecord.AcctNo = AccountNumber.c_str();
    }
}

void CAuthorizationDlg::Form::CheckCvd() {
    TakeSwipedNumber();
    CardFieldChecks::CheckCvd();
}

void CAuthorizationDlg::Form::CheckExpiry() {
    CardFieldChecks::CheckExpiry();
    if (Mode == 1) {
        dialog_.GatewayRecord.ExpDate = Expiry.c_str();
    } else {
        dialog_.VisaNetRecord.ExpDate = Expiry.c_str();
    }
}

// --- the dialog ---

CAuthorizationDlg::CAuthorizationDlg(platform::Wnd* parent)
    : platform::Dialog(kAuthorizationDialog, "", parent),
      VisaNetRecord(RegisteredFile(HostFile::CreditcardTransaction)),
      GatewayRecord(RegisteredFile(HostFile::GlobaltransportTransaction)) {
    constexpr const char* kTransactionGroup = "Transaction Information";
    constexpr const char* kCardGroup = "Credit Card Information";
    constexpr const char* kOffLineGroup = "Off Line Transactions";
    constexpr const char* kStatusGroup = "Status";

    DeclareControl(Declared(kIdcTransactionBox, ControlKind::GroupBox, kTransactionGroup, "", ""));
    DeclareControl(
        Declared(kIdcPatientName, ControlKind::Static, "Name", "Patient:", kTransactionGroup));
    DeclareControl(
        Declared(kIdcAccountId, ControlKind::Static, "Acct ID", "Account ID:", kTransactionGroup));
    DeclareControl(Declared(kIdcMerchantId, ControlKind::Static, "Dr/Prac ID",
                            "Merchant ID:", kTransactionGroup));
    DeclareControl(
        Declared(kIdcBalanceLabel, ControlKind::Static, "Balance:", "", kTransactionGroup));
    DeclareControl(Declared(kIdcBalance, ControlKind::Static, "Balance $", "", kTransactionGroup));
    DeclareControl(Declared(kCtlAmount, ControlKind::Edit, "", "Amount $:", kTransactionGroup, 9));
    DeclareControl(Declared(kIdcPrintReceipt, ControlKind::CheckBox, "Print a receipt?", "",
                            kTransactionGroup));
    DeclareControl(Declared(kIdcPlaceInBatch, ControlKind::CheckBox,
                            "Place in batch to authorize later?", "", kTransactionGroup));

    DeclareControl(Declared(kIdcCardBox, ControlKind::GroupBox, kCardGroup, "", ""));
    DeclareControl(
        Declared(kIdcLastName, ControlKind::Edit, "", "Card Holder (Last):", kCardGroup, 15));
    DeclareControl(Declared(kIdcFirstName, ControlKind::Edit, "", "First:", kCardGroup, 15));
    DeclareControl(Declared(kCtlAccount, ControlKind::Edit, "", "Acct #:", kCardGroup, 19));
    DeclareControl(Declared(kCtlExpiry, ControlKind::Edit, "", "Exp Date:", kCardGroup, 4));
    DeclareControl(Declared(kIdcExpiryHint, ControlKind::Static, "(mmyy)", "", kCardGroup));
    DeclareControl(Declared(kIdcCvdLabel, ControlKind::Static, "CVD Number:", "", kCardGroup));
    DeclareControl(Declared(kCtlCvd, ControlKind::Edit, "", "", kCardGroup, 4));
    DeclareControl(
        Declared(kIdcCvdIllegible, ControlKind::CheckBox, "CVD Illegable", "", kCardGroup));
    DeclareControl(Declared(kIdcZipLabel, ControlKind::Static, "Zip Code:", "", kCardGroup));
    DeclareControl(Declared(kIdcPostalLabel, ControlKind::Static, "Postal Code:", "", kCardGroup));
    DeclareControl(Declared(kCtlPostal, ControlKind::Edit, "", "", kCardGroup, 10));

    DeclareControl(Declared(kIdcOffLineBox, ControlKind::GroupBox, kOffLineGroup, "", ""));
    DeclareControl(
        Declared(kIdcOffLine, ControlKind::CheckBox, "Off &Line (no modem)", "", kOffLineGroup));
    DeclareControl(
        Declared(kIdcAuthNumberLabel, ControlKind::Static, "Authorization #:", "", kOffLineGroup));
    DeclareControl(Declared(kCtlAuthNumber, ControlKind::Edit, "", "", kOffLineGroup, 6));
    DeclareControl(
        Declared(kIdcCardPresent, ControlKind::CheckBox, "Card is present?", "", kOffLineGroup));

    DeclareControl(Declared(kIdcStatusBox, ControlKind::GroupBox, kStatusGroup, "", ""));
    DeclareControl(Declared(kIdcStatus, ControlKind::ColouredStatic,
                            "Please swipe the Credit Card now.", "", kStatusGroup));

    DeclareControl(Declared(kIdcSubmit, ControlKind::Button, "&Submit", "", ""));
    DeclareControl(Declared(platform::IDOK, ControlKind::Button, "O&K", "", ""));
    DeclareControl(Declared(platform::IDCANCEL, ControlKind::Button, "&Cancel", "", ""));
    DeclareControl(Declared(kIdcUseLastCard, ControlKind::Button, "&Use Last Card", "", ""));
    DeclareControl(Declared(kIdcPreviewReceipt, ControlKind::Button, "Preview &Rcpt", "", ""));
    DeclareControl(Declared(kIdcHelp, ControlKind::Button, "?", "", ""));

    MapControl(platform::EN_CHANGE, kCtlAmount, [this] { OnAmountChanged(); });
    MapControl(platform::BN_CLICKED, kIdcHelp, [this] {
        CAuthHelpDlg help(this);
        help.DoModal();
    });

    // Window text on button face until the dialog binds its own colours.
    Fields.StatusColor = platform::GetSysColor(platform::COLOR_WINDOWTEXT);
    VisaNetRecord.AcctDataSourceCode.SetValue('X');
    VisaNetRecord.Code = kSaleCode;
    GatewayRecord.EntryMode = kManualEntryMode;
    GatewayRecord.TransType = "Return";
    GatewayRecord.IsCardPresent.SetValue(true);
}

CAuthorizationDlg::~CAuthorizationDlg() = default;

bool CAuthorizationDlg::OnInitDialog() {
    const bool sale = Kind == "Sale";
    if (!sale && Kind != "Return") return true;
    SetWindowText(AppName() + " " + ProductName() + " " +
                  (sale ? "Charge Authorization" : "Refund Authorization"));
    MerchantIdText = MerchantId == kPracticeMerchant ? "n/a" : std::to_string(MerchantId);
    Fields.StatusText = "SWIPER NOT AVAILABLE, PLEASE MANUALLY ENTER INFORMATION";
    Fields.StatusColor = kStatusRed;
    Fields.AmountState = Fields.AccountState = Fields.ExpiryState = Fields.CvdState =
        Fields.PostalState = 1;
    Fields.AuthNumberState = sale ? 1 : 0;
    platform::Dialog::OnInitDialog();
    return true;
}

void CAuthorizationDlg::DoDataExchange(platform::DataExchange& exchange) {
    // Loading the controls is the dialog's own writing.
    std::optional<Holding> writing;
    if (!exchange.SaveAndValidate()) writing.emplace(writingControls_);
    exchange.Text(kCtlAmount, Fields.Amount);
    exchange.MaxChars(kCtlAmount, Fields.Amount, 9);
    exchange.Text(kIdcLastName, LastName);
    exchange.MaxChars(kIdcLastName, LastName, 15);
    exchange.Text(kIdcFirstName, FirstName);
    exchange.MaxChars(kIdcFirstName, FirstName, 15);
    exchange.Text(kCtlAccount, Fields.Account);
    exchange.MaxChars(kCtlAccount, Fields.Account, 19);
    exchange.Text(kCtlExpiry, Fields.Expiry);
    exchange.MaxChars(kCtlExpiry, Fields.Expiry, 4);
    exchange.Text(kCtlCvd, Fields.Cvd);
    exchange.MaxChars(kCtlCvd, Fields.Cvd, 4);
    exchange.Text(kCtlPostal, Fields.Postal);
    exchange.MaxChars(kCtlPostal, Fields.Postal, 10);
    exchange.Text(kCtlAuthNumber, Fields.AuthNumber);
    exchange.MaxChars(kCtlAuthNumber, Fields.AuthNumber, 6);
    exchange.Check(kIdcPrintReceipt, PrintReceipt);
    CheckFlag(exchange, kIdcOffLine, Fields.OffLine);
    CheckFlag(exchange, kIdcPlaceInBatch, Fields.PlaceInBatch);
    exchange.Check(kIdcCardPresent, CardPresent);
    exchange.Check(kIdcCvdIllegible, CvdIllegible);
    exchange.Text(kIdcPatientName, PatientName);
    exchange.Text(kIdcAccountId, AccountId);
    exchange.Text(kIdcMerchantId, MerchantIdText);
    exchange.Text(kIdcBalance, BalanceText);
    if (!exchange.SaveAndValidate()) ShowStatus();
}

void CAuthorizationDlg::WriteControlText(int id, const std::string& text) {
    Holding writing(writingControls_);
    SetDlgItemText(id, text);
}

void CAuthorizationDlg::RefreshControls() {
    if (IsWindow()) UpdateData(false);
}

void CAuthorizationDlg::ShowStatus() {
    auto* status = Item<platform::Static>(kIdcStatus);
    if (status == nullptr || !status->IsWindow()) return;
    WriteControlText(kIdcStatus, Fields.StatusText);
    status->SetColours(Fields.StatusColor, platform::GetSysColor(platform::COLOR_BTNFACE));
}

CardTransactionRec& CAuthorizationDlg::TransactionRecord() {
    if (Fields.Mode == 1) return GatewayRecord;
    return VisaNetRecord;
}

int CAuthorizationDlg::ValidateFields(int startId, bool quiet) {
    if (IsWindow()) UpdateData(true);
    const std::string amount = Fields.Amount;
    const std::string authNumber = Fields.AuthNumber;
    const std::string statusText = Fields.StatusText;
    const StatusColour statusColour = Fields.StatusColor;
    const int failing = Fields.ValidateFields(startId, quiet);
    // A shown answer keeps the status line from the final prompt.
    if (failing == 0 && ResponseShown) {
        Fields.StatusText = statusText;
        Fields.StatusColor = statusColour;
    }
    if (IsWindow()) {
        if (Fields.Amount != amount) WriteControlText(kCtlAmount, Fields.Amount);
        if (Fields.AuthNumber != authNumber) WriteControlText(kCtlAuthNumber, Fields.AuthNumber);
        ShowStatus();
    }
    return failing;
}

void CAuthorizationDlg::CheckAmount() {
    Fields.CheckAmount();
}
void CAuthorizationDlg::CheckAccountNumber() {
    Fields.CheckAccountNumber();
}
void CAuthorizationDlg::CheckExpiry() {
    Fields.CheckExpiry();
}
void CAuthorizationDlg::CheckCvd() {
    Fields.CheckCvd();
}
void CAuthorizationDlg::CheckPostalCode() {
    Fields.CheckPostalCode();
}
void CAuthorizationDlg::CheckAuthNumber() {
    Fields.CheckAuthNumber();
}

void CAuthorizationDlg::OnAmountChanged() {
    if (writingControls_) return;
    auto* edit = Item<platform::Edit>(kCtlAmount);
    if (edit == nullptr) return;
    const std::string typed = edit->GetWindowText();
    const std::string kept = FilterAmountText(typed);
    if (kept != typed) WriteControlText(kCtlAmount, kept);
    const int end = static_cast<int>(kept.size());
    edit->SetSel(end, end);
    Fields.Amount = kept;
    const AmountCheck check = CheckAmountText(kept);
    Fields.Cents = check.state == 3 ? 0 : check.cents;
    UpdateButtons();
}

void CAuthorizationDlg::UpdateButtons(bool all, bool focus) {
    const int failing = ValidateFields(all ? 0 : kCtlAuthNumber, true);
    if (!IsWindow()) return;
    if (failing != 0) {
        EnableDlgItem(kIdcSubmit, false);
        EnableDlgItem(platform::IDOK, false);
        EnableDlgItem(kIdcPreviewReceipt, false);
        if (focus) GotoDlgCtrl(failing);
        return;
    }
    const bool written =
        Fields.PlaceInBatch || Fields.VendorRefund || (Fields.OffLine && Fields.Mode == 0);
    EnableDlgItem(kIdcSubmit, !written);
    EnableDlgItem(platform::IDOK, written);
    EnableDlgItem(kIdcPreviewReceipt, written);
}

ResponseReading CAuthorizationDlg::InterpretResponse() {
    if (!Authorization) return ResponseReading();
    const ResponseReading reading =
        tekra::InterpretResponse(Fields.Mode, KindOf(Kind), Authorization->Response, Fields.Amount);
    Fields.StatusText = reading.statusText;
    Fields.StatusColor = reading.statusColor;
    if (reading.fillAuthNumber) Fields.AuthNumber = reading.authNumber;
    if (!reading.requestedAmountText.empty()) RequestedAmountText = reading.requestedAmountText;
    if (reading.grantedAmount) {
        Fields.Cents = reading.grantedCents;
        Fields.Amount = AmountText(reading.grantedCents);
    }
    RecordResponse(reading);
    if (reading.clearLinkResults) Authorization->ClearResults();
    if (!Silent && IsWindow()) {
        ResponseShown = true;
        RefreshControls();
        AfterInterpretation(reading);
    }
    return reading;
}

void CAuthorizationDlg::RecordResponse(const ResponseReading& reading) {
    const CResponseMessage& response = Authorization->Response;
    if (Fields.Mode == 1) {
        BaseGLOBALTRANS_LIB& record = GatewayRecord;
        record.bAuthorized.SetValue(reading.approved);
        if (!reading.approved) return;
        record.ApprovalCode = reading.authNumber.c_str();
        const std::string reference = Trimmed(response.Gateway.PNRef);
        record.PNRef.SetValue(AllDigits(reference) && reference.size() < 10 ? std::stoi(reference)
                                                                            : 0);
        record.Result.SetValue(response.ResultNumber);
        record.ResultText = response.Gateway.RespMSG.c_str();
        record.AVSResp = response.AVSResult;
        record.AVSRespTxt = response.AVSResultText;
        record.CVResp = response.CVResult;
        record.TransactionId = response.TransactionId;
        record.ValCode = response.ValCode;
        return;
    }
    BaseVISANETTRANS_LIB& record = VisaNetRecord;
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
    if (date.size() == 6 && AllDigits(date)) {
        record.Date.SetMDY(std::stoi(date.substr(0, 2)), std::stoi(date.substr(2, 2)),
                           2000 + std::stoi(date.substr(4, 2)));
    } else {
        record.Date.SetDate(SYSDATE::Today());
    }
    const std::string time = FieldText(response.LocalTime);
    record.Time.SetValue(AllDigits(time) ? static_cast<std::uint32_t>(std::stoul(time)) : 0);
    if (reading.grantedAmount) {
        record.AuthAmt.SetCents(static_cast<std::int32_t>(reading.grantedCents));
        record.SettlAmt.SetCents(static_cast<std::int32_t>(reading.grantedCents));
    }
}

void CAuthorizationDlg::AfterInterpretation(const ResponseReading&) {}

bool CAuthorizationDlg::SaveTransaction() {
    return RecordAdded;
}

}  // namespace tekra
