/*
 * Card-entry dialog logic. `CardCaptureForm` filters each edit as it is typed in and validates the
 * account, expiry and postal fields when they are left. When a field fails, it pulls the focus
 * back to it through a posted message. A swipe fills and locks the card fields, keeping the real
 * number hidden behind a masked one. `writingControls_` marks the form's own writes so its change
 * and leave handlers ignore them. `PendingControl` and `FocusReturnedTo` track which field is
 * holding the focus. `CCaptureCCDlg` validates on OK, draws a linked id not yet in the mode's
 * file, and adds the filled record (mode 1 the gateway record, otherwise the VisaNet one).
 */
#include "QN_TEKRA/cards/CaptureCCDlg.h"

#include <cstring>
#include <stdexcept>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/CardReader.h"
#include "QN_TEKRA/payments/TransactionBook.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "QN_TEKRA/records/schema/HostFiles.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/os/clock.h"
#include "platform/os/random.h"
#include "platform/window/layout.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

using platform::ControlDeclaration;
using platform::ControlKind;

// The focus returns to the control left invalid (wParam its id).
constexpr unsigned kReturnFocusMessage = platform::WM_APP + 21;
// Draws of a new id before the capture gives up.
constexpr int kMostDraws = 10;

constexpr const char kCaptureMissing[] =
    "Make sure that the 1) Account Number, 2) Expiration Date, and 3) Authorization number have "
    "all been filled in.";

// Throws `std::logic_error` when the file is not registered. Both records in the constructor
// depend on this, so construction fails without the files.
DBFile& RegisteredFile(HostFile which) {
    DBFile* file = HostDBFile(which);
    if (file == nullptr) throw std::logic_error("the card transaction files are not registered");
    return *file;
}

ControlDeclaration Declared(int id, ControlKind kind, const char* caption, const char* label,
                            const char* group, int limit = 0, unsigned style = 0) {
    ControlDeclaration control{id, kind, caption, label, group};
    control.limit = limit;
    control.style = style;
    return control;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Keeps only the characters that the predicate accepts, in order.
std::string Kept(const std::string& text, bool (*keep)(char)) {
    std::string kept;
    for (char c : text)
        if (keep(c)) kept += c;
    return kept;
}
// Drops every character that appears in `drop`.
std::string Without(const std::string& text, const char* drop) {
    std::string kept;
    for (char c : text)
        if (std::strchr(drop, c) == nullptr) kept += c;
    return kept;
}
// Uppercases ASCII letters only and leaves every other byte as it is.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The status row of a failing field: text, colour, library message (0
// none).
struct StatusRow {
    int state;
    const char* text;
    StatusColour colour;
    std::uint32_t box;
};
// States: 1 means the field is empty (green text), 2 invalid and 3 an unsupported card type (both
// red). The last field is the library message shown when the check is not quiet.
constexpr StatusRow kAccountRows[] = {
    {1, "PLEASE ENTER ACCOUNT NUMBER", kStatusGreen, kStrAccountRequired},
    {2, "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER", kStatusRed, kStrAccountInvalid},
    {3, "INVALID ACCOUNT TYPE - PLEASE RE-ENTER", kStatusRed, kStrCardTypeUnsupported},
};
constexpr StatusRow kExpiryRows[] = {
    {1, "PLEASE ENTER EXPIRATION DATE", kStatusGreen, kStrExpiryRequired},
    {2, "THIS CREDIT CARD HAS EXPIRED", kStatusRed, kStrCardExpired},
    {3, "INVALID EXPIRATION DATE - PLEASE RE-ENTER", kStatusRed, kStrExpiryRequired},
};

// A state not in the table falls back to the last row. For example, account state 4 shows "INVALID
// ACCOUNT TYPE - PLEASE RE-ENTER".
template <std::size_t N>
const StatusRow& RowOf(const StatusRow (&rows)[N], int state) {
    for (const StatusRow& row : rows)
        if (row.state == state) return row;
    return rows[N - 1];
}

// True when a record of the mode's file has linked id `id`.
bool LinkedIdTaken(int mode, std::uint32_t id) {
    DBFile& file = RegisteredFile(mode == 1 ? HostFile::GlobaltransportTransaction
                                            : HostFile::CreditcardTransaction);
    const IndexDefinition* index = IndexNamed(file, kLinkedTransIdIndex);
    if (index == nullptr) return false;
    std::unique_ptr<CardTransactionRec> probe;
    if (mode == 1)
        probe = std::make_unique<BaseGLOBALTRANS_LIB>(file);
    else
        probe = std::make_unique<BaseVISANETTRANS_LIB>(file);
    return probe->FindByValues(*index, true, {id}) > 0;
}

}  // namespace

// Adds today's date serial to an offset drawn from the generator. The generator is seeded only on
// the first call.
std::uint32_t DrawStoredCardId() {
    platform::SeedRandOnce();
    const double r = platform::rand();
    return static_cast<std::uint32_t>(SYSDATE::Today().Serial()) +
           static_cast<std::uint32_t>(r / 9999.0 * 9999.0 + 1000.0);
}

// --- the shared form ---

CardCaptureForm::CardCaptureForm(int templateId, const char* caption, platform::Wnd* parent)
    : platform::Dialog(templateId, caption, parent),
      VisaNetRecord(RegisteredFile(HostFile::CreditcardTransaction)),
      GatewayRecord(RegisteredFile(HostFile::GlobaltransportTransaction)) {
    constexpr const char* kStatusGroup = "Status";
    constexpr const char* kCardGroup = "Credit Card Information";
    DeclareControl(Declared(kCapStatusBox, ControlKind::GroupBox, kStatusGroup, "", ""));
    DeclareControl(Declared(kCapStatus, ControlKind::Static, "Please swipe the Credit Card now.",
                            "", kStatusGroup));
    DeclareControl(Declared(kCapCardBox, ControlKind::GroupBox, kCardGroup, "", ""));
    DeclareControl(Declared(kCapHolderLabel, ControlKind::Static, "Card Holder", "", kCardGroup));
    DeclareControl(Declared(kCapLastName, ControlKind::Edit, "", "Last name:", kCardGroup, 15));
    DeclareControl(Declared(kCapFirstName, ControlKind::Edit, "", "First name:", kCardGroup, 15));
    DeclareControl(Declared(kCtlAccount, ControlKind::Edit, "", "Acct #:", kCardGroup, 19,
                            platform::kStyleCardNumber));
    DeclareControl(Declared(kCtlExpiry, ControlKind::Edit, "", "Exp Date: (mmyy)", kCardGroup, 4,
                            platform::kStyleCardData));
    DeclareControl(Declared(kCapZipLabel, ControlKind::Static, "Zip Code:", "", kCardGroup));
    DeclareControl(Declared(kCapPostalLabel, ControlKind::Static, "Postal Code:", "", kCardGroup));
    DeclareControl(Declared(kCtlPostal, ControlKind::Edit, "", "", kCardGroup, 10));
    DeclareControl(Declared(platform::IDOK, ControlKind::Button, "O&K", "", ""));
    DeclareControl(Declared(platform::IDCANCEL, ControlKind::Button, "&Cancel", "", ""));
    // The ZIP and postal labels both label the one postal edit. `OnInitDialog` shows exactly one
    // of them.
    platform::DeclareLayout(
        TemplateId(), {.labels = {{kCapZipLabel, kCtlPostal}, {kCapPostalLabel, kCtlPostal}}});

    // The low byte of wParam is the swipe kind, and lParam points at the card data that the reader
    // hands over.
    MapMessage(CardSwiper::kSwipeMessage, [this](platform::WPARAM kind, platform::LPARAM card) {
        return OnCardSwiped(static_cast<int>(kind & 0xFF),
                            reinterpret_cast<const CardSwiper::CCardData*>(card));
    });
    // Every edit is filtered as it changes. Only the three checked fields react to focus, because
    // the name fields have no validation.
    for (int id : std::initializer_list<int>{kCtlAccount, kCtlExpiry, kCtlPostal, kCapFirstName,
                                             kCapLastName})
        MapControl(platform::EN_CHANGE, id, [this, id] { FilterField(id); });
    for (int id : std::initializer_list<int>{kCtlAccount, kCtlExpiry, kCtlPostal}) {
        MapControl(platform::EN_KILLFOCUS, id, [this, id] { OnFieldLeft(id); });
        MapControl(platform::EN_SETFOCUS, id, [this, id] { OnFieldEntered(id); });
    }
    // The focus return arrives as a posted message, so it runs after the current focus change has
    // finished.
    MapMessage(kReturnFocusMessage, [this](platform::WPARAM id, platform::LPARAM) {
        ReturnFocus(static_cast<int>(id));
        return 0;
    });
    Reader.reset(CardSwiper::CreateCardReader(CardSwiper::GetDoNotUseWts(false)));
    AddCardFormStrings();
}

CardCaptureForm::~CardCaptureForm() = default;

// Clearing `PendingControl` means a reopened form holds no stale focus. The status line is
// attached only once per window.
bool CardCaptureForm::OnInitDialog() {
    PendingControl = 0;
    if (!statusLine_.IsWindow()) {
        statusLine_.Attach(*this, kCapStatus, &statusField_,
                           platform::GetSysColor(platform::COLOR_BTNFACE), kStatusRed);
        statusLine_.SetDefaultText("Please swipe the Credit Card now.");
    }
    SetWindowText(AppName() + " " + ProductName() + " " + TitleWord());
    unsigned char type = 0;
    // A swiper counts only if the reader exists, initializes with a nonzero type, and starts an
    // asynchronous read on this window.
    const bool swiper =
        Reader && Reader->Initialize(type) && type != 0 && Reader->ReadCardAsync(GetSafeHwnd());
    StatusText = swiper ? kSwipeOrKeyText : kNoSwiperText;
    StatusColor = swiper ? kStatusGreen : kStatusRed;
    platform::Dialog::OnInitDialog();
    LayOutInGrid();
    struct Binding {
        CBMButton& button;
        int id;
        const char* tip;
    };
    const Binding bindings[] = {{okButton_, platform::IDOK, OkTip()},
                                {cancelButton_, platform::IDCANCEL, CancelTip()}};
    // Each button is subclassed once. If it already is a window or subclassing fails, it keeps no
    // tooltip.
    for (const Binding& binding : bindings) {
        if (binding.button.IsWindow() || !binding.button.SubclassDlgItem(binding.id, *this))
            continue;
        binding.button.SetToolTipText(binding.tip);
    }
    BringWindowToTop();
    for (int id : std::initializer_list<int>{kCapLastName, kCapFirstName, kCtlPostal})
        EnableDlgItem(id, true);
    // Country 840 shows the ZIP label and 124 the postal label. Any other value shows neither.
    ShowDlgItem(kCapZipLabel, Country == 840);
    ShowDlgItem(kCapPostalLabel, Country == 124);
    // OK stays disabled until `UpdateOk` or a swipe finds no failing field.
    EnableDlgItem(platform::IDOK, false);
    ShowStatus();
    return true;
}

// Loading the controls raises change notifications. The flag makes `FilterField` ignore them, and
// the earlier value is restored so nested writes stay marked.
void CardCaptureForm::DoDataExchange(platform::DataExchange& exchange) {
    const bool loading = !exchange.SaveAndValidate();
    const bool before = writingControls_;
    if (loading) writingControls_ = true;
    exchange.Text(kCapLastName, LastName);
    exchange.MaxChars(kCapLastName, LastName, 15);
    exchange.Text(kCapFirstName, FirstName);
    exchange.MaxChars(kCapFirstName, FirstName, 15);
    exchange.Text(kCtlAccount, Account);
    exchange.MaxChars(kCtlAccount, Account, 19);
    exchange.Text(kCtlExpiry, Expiry);
    exchange.MaxChars(kCtlExpiry, Expiry, 4);
    exchange.Text(kCtlPostal, Zip);
    exchange.MaxChars(kCtlPostal, Zip, 10);
    writingControls_ = before;
    if (loading) ShowStatus();
}

// Returns early until `OnInitDialog` has attached the status line. Status changes made before then
// appear at the first call after attaching.
void CardCaptureForm::ShowStatus() {
    if (!statusLine_.IsWindow()) return;
    statusField_ = StatusText.c_str();
    statusLine_.SetTextColor(StatusColor);
    const bool before = writingControls_;
    writingControls_ = true;
    statusLine_.SendMessage(kDescRefresh);
    writingControls_ = before;
}

void CardCaptureForm::WriteControlText(int id, const std::string& text) {
    const bool before = writingControls_;
    writingControls_ = true;
    SetDlgItemText(id, text);
    writingControls_ = before;
}

// After a swipe the edit shows the masked number. While its text still equals that masked form,
// the held full number is used. Once the user edits it, the typed text is cleaned and used
// instead.
std::string CardCaptureForm::AccountNumber() const {
    if (!HeldAccount.empty() && Account == HeldShown) return HeldAccount;
    return CleanAccountText(Account);
}

// Mode 1 writes the gateway record and every other mode the VisaNet record. An unknown field name
// writes nothing.
void CardCaptureForm::PutIntoRecord(const char* which, const std::string& text) {
    const std::string field = which;
    if (Mode == 1) {
        if (field == "number") GatewayRecord.CardNum = text.c_str();
        if (field == "expiry") GatewayRecord.ExpDate = text.c_str();
        if (field == "zip") GatewayRecord.Zip = text.c_str();
        if (field == "first") GatewayRecord.FName = text.c_str();
        if (field == "last") GatewayRecord.LName = text.c_str();
    } else {
        if (field == "number") VisaNetRecord.AcctNo = text.c_str();
        if (field == "expiry") VisaNetRecord.ExpDate = text.c_str();
        if (field == "zip") VisaNetRecord.ZipCode = text.c_str();
        if (field == "first") VisaNetRecord.FName = text.c_str();
        if (field == "last") VisaNetRecord.LName = text.c_str();
    }
}

void CardCaptureForm::CheckAccount() {
    const std::string number = AccountNumber();
    PutIntoRecord("number", number);
    AccountState = CheckAccountText(number);
}

void CardCaptureForm::CheckExpiry() {
    PutIntoRecord("expiry", Expiry);
    ExpiryState = CheckExpiryText(Expiry);
}

// Only this check uppercases the stored `Zip`. The record's ZIP is written by `FilterField` and by
// a swipe.
void CardCaptureForm::CheckZip() {
    Zip = Upper(Zip);
    ZipState = CheckPostalText(Zip, Country);
}

// Trigger 0 checks every field, the postal trigger checks the ZIP, and the expiry trigger checks
// expiry and then account. Failures are ranked account, then expiry, then ZIP, and the first
// failing control id is returned (0 when all pass). Status text for a failure changes only when
// `triggerId > 0`, and `quiet` suppresses the box.
int CardCaptureForm::ValidateFields(int triggerId, bool quiet) {
    if (IsWindow()) UpdateData(true);
    switch (triggerId) {
        case 0:
        case kCtlPostal:
            CheckZip();
            if (triggerId == 0 || !ZipAloneOn3030()) {
                CheckExpiry();
                CheckAccount();
            }
            break;
        case kCtlExpiry:
            CheckExpiry();
            CheckAccount();
            break;
        case kCtlAccount:
            CheckAccount();
            break;
        default:
            StatusText = kPressOkText;
            StatusColor = kStatusGreen;
            break;
    }
    // States left from earlier checks still count, so a field not checked this time can still be
    // reported as failing.
    int failing = 0;
    const StatusRow* row = nullptr;
    if (AccountState > 0) {
        failing = kCtlAccount;
        row = &RowOf(kAccountRows, AccountState);
    } else if (ExpiryState > 0) {
        failing = kCtlExpiry;
        row = &RowOf(kExpiryRows, ExpiryState);
    } else if (ZipState == 0) {
        StatusText = kPressOkText;
        StatusColor = kStatusGreen;
    } else {
        failing = kCtlPostal;
        if (triggerId > 0) {
            const bool postal = Country == 124;
            if (ZipState == 1)
                StatusText = postal ? "PLEASE ENTER POSTAL CODE" : "PLEASE ENTER ZIP CODE";
            else
                StatusText = postal ? "INVALID POSTAL CODE - PLEASE RE-ENTER"
                                    : "INVALID ZIP CODE - PLEASE RE-ENTER";
            StatusColor = kStatusRed;
        }
    }
    if (row != nullptr && triggerId > 0) {
        StatusText = row->text;
        StatusColor = row->colour;
        ShowStatus();
        if (!quiet) ShowLibraryMessageById(row->box, platform::MB_OK);
    }
    ShowStatus();
    return failing;
}

// Runs every check quietly. OK is enabled exactly when nothing fails.
void CardCaptureForm::UpdateOk() {
    const int failing = ValidateFields(0, true);
    if (IsWindow()) EnableDlgItem(platform::IDOK, failing == 0);
}

// Ignores the form's own writes. Typing in a field whose focus was just returned clears that mark,
// so leaving it invalid again holds the focus again.
void CardCaptureForm::FilterField(int id) {
    if (writingControls_) return;
    if (FocusReturnedTo == id) FocusReturnedTo = 0;
    auto* edit = Item<platform::Edit>(id);
    if (edit == nullptr) return;
    const std::string typed = edit->GetWindowText();
    std::string kept = typed;
    switch (id) {
        case kCtlAccount:
            // '*' is kept so that a swiped, masked number survives the filter. For example, "4111
            // 1111" becomes "41111111".
            kept = Kept(typed, [](char c) { return IsDigit(c) || c == '-' || c == '*'; });
            Account = kept;
            PutIntoRecord("number", AccountNumber());
            break;
        case kCtlExpiry:
            kept = Kept(typed, IsDigit);
            PutIntoRecord("expiry", kept);
            break;
        case kCtlPostal:
            // For country 124 the edit keeps letters, digits and spaces in upper case, and the
            // record gets the text without spaces. Otherwise digits and '-' are kept, and the
            // record gets the text without '-'.
            if (Country == 124) {
                kept = Upper(
                    Kept(typed, [](char c) { return IsDigit(c) || IsLetter(c) || c == ' '; }));
                PutIntoRecord("zip", Without(kept, " "));
            } else {
                kept = Kept(typed, [](char c) { return IsDigit(c) || c == '-'; });
                PutIntoRecord("zip", Without(kept, "-"));
            }
            break;
        default:
            kept = typed.substr(0, 15);
            PutIntoRecord(id == kCapFirstName ? "first" : "last", kept);
            break;
    }
    // The control is rewritten only when characters were dropped, and the caret is put at the end.
    if (kept != typed) {
        WriteControlText(id, kept);
        const int end = static_cast<int>(kept.size());
        edit->SetSel(end, end);
    }
    if (id == kCapFirstName || id == kCapLastName) return;
    UpdateOk();
}

// True when leaving a field should not validate it. That covers the form's own writes, a hidden or
// disabled form, and another window on top. It also covers a focus that went outside the form's
// controls, or to Cancel, so that Cancel can still be reached.
bool CardCaptureForm::LeftTheForm() const {
    if (writingControls_ || !IsWindow() || !IsWindowVisible() || !IsWindowEnabled()) return true;
    const std::vector<platform::Wnd*> reachable = platform::ReachableWindows();
    if (reachable.empty() || reachable.back() != this) return true;
    const auto* next = dynamic_cast<const platform::Control*>(platform::Wnd::GetFocus());
    return next == nullptr || next->GetParent() != this ||
           next->GetDlgCtrlID() == platform::IDCANCEL;
}

// Records the pending control before posting, so that `ReturnFocus` acts only if nothing has
// replaced it by the time the message arrives.
void CardCaptureForm::HoldFocus(int id) {
    PendingControl = id;
    SelectHeld(id);
    PostMessage(kReturnFocusMessage, static_cast<platform::WPARAM>(id));
}

void CardCaptureForm::HoldFocusOnce(int id) {
    if (FocusReturnedTo == id) {
        // Left again as it was after the focus came back: the status line
        // keeps saying what is wrong, and the focus goes where the user went.
        FocusReturnedTo = 0;
        return;
    }
    HoldFocus(id);
}

void CardCaptureForm::SelectHeld(int id) {
    auto* edit = Item<platform::Edit>(id);
    if (edit == nullptr) return;
    // An expired card's date is whole: the caret goes to its end, so that
    // keys typed on for the next field cannot replace it.
    if (id == kCtlExpiry && ExpiryState == 2) {
        const int end = static_cast<int>(edit->GetWindowText().size());
        edit->SetSel(end, end);
    } else {
        edit->SetSel(0, -1);
    }
}

// A stale posted message does nothing. If another hold or the user's own entry into this field
// changed `PendingControl`, the id no longer matches.
void CardCaptureForm::ReturnFocus(int id) {
    if (PendingControl != id) return;
    platform::Control* field = GetDlgItem(id);
    if (LeftTheForm() || field == nullptr || !field->IsUsable()) {
        // The user is elsewhere now: the control no longer holds the focus.
        PendingControl = 0;
        return;
    }
    field->SetFocus();
    SelectHeld(id);
    FocusReturnedTo = id;
}

void CardCaptureForm::OnFieldLeft(int id) {
    if (LeftTheForm()) return;
    if (id == kCtlAccount) OnAccountLeft();
    if (id == kCtlExpiry) OnExpiryLeft();
    if (id == kCtlPostal) OnZipLeft();
}

// The focus reached the held field by itself, so the posted return is no longer needed.
void CardCaptureForm::OnFieldEntered(int id) {
    if (PendingControl == id) PendingControl = 0;
}

// When nothing is pending, the account holds the focus only if it is the failing field. A pending
// hold for a later field gives way to the account, so the earliest field wins.
void CardCaptureForm::OnAccountLeft() {
    if (PendingControl == 0) {
        if (ValidateFields(kCtlAccount, true) != kCtlAccount) return;
        HoldFocusOnce(kCtlAccount);
    } else if (PendingControl == kCtlExpiry || PendingControl == kCtlPostal) {
        HoldFocus(kCtlAccount);
    }
}

// A pending account hold is left alone, and only a postal hold gives way to the expiry field.
void CardCaptureForm::OnExpiryLeft() {
    if (PendingControl == 0) {
        if (ValidateFields(kCtlExpiry, true) != kCtlExpiry) return;
        HoldFocusOnce(kCtlExpiry);
    } else if (PendingControl == kCtlPostal) {
        HoldFocus(kCtlExpiry);
    }
}

// The postal field is last, so any pending hold takes precedence over it.
void CardCaptureForm::OnZipLeft() {
    if (PendingControl != 0) return;
    if (ValidateFields(kCtlPostal, true) != kCtlPostal) return;
    HoldFocusOnce(kCtlPostal);
}

// The reader sees each message first. A nonzero result means it consumed the message, and the
// dialog does not process it.
bool CardCaptureForm::PreTranslateMessage(platform::Message& message) {
    if (Reader && Reader->ProcessKeyboardMessage(GetSafeHwnd(), &message) != 0) return true;
    return platform::Dialog::PreTranslateMessage(message);
}

// Kind 2 restarts the asynchronous read. Any kind other than 0, or card data that is null or
// incomplete, is ignored.
platform::LRESULT CardCaptureForm::OnCardSwiped(int kind, const CardSwiper::CCardData* card) {
    if (kind == 2) {
        if (Reader) Reader->ReadCardAsync(GetSafeHwnd());
        return 0;
    }
    // A card with a missing track is ignored: the reader keeps waiting.
    if (kind != 0 || card == nullptr || !card->IsComplete()) return 0;
    LastName = card->lastName.substr(0, 15);
    FirstName = card->firstName.substr(0, 15);
    // The full number is kept in `HeldAccount`, while the edit and `Account` hold the masked form
    // that `AccountNumber` compares against.
    HeldAccount = card->accountNumber;
    HeldShown = MaskCardNumber(card->accountNumber.c_str()).ToStd();
    Account = HeldShown;
    Swiped = true;
    Expiry = card->expiryMonth + card->expiryYear;
    PutIntoRecord("last", LastName);
    PutIntoRecord("first", FirstName);
    PutIntoRecord("number", HeldAccount);
    PutIntoRecord("expiry", Expiry);
    // A swipe carries no ZIP, so the record's ZIP is cleared. The postal edit stays enabled for
    // the user to fill in.
    PutIntoRecord("zip", "");
    if (!IsWindow()) return 0;
    UpdateData(false);
    for (int id : std::initializer_list<int>{kCtlAccount, kCapLastName, kCapFirstName, kCtlExpiry})
        EnableDlgItem(id, false);
    const int failing = ValidateFields(SwipeCheckTrigger(), true);
    EnableDlgItem(platform::IDOK, failing == 0);
    return 0;
}

// --- the capture ---

CCaptureCCDlg::CCaptureCCDlg(platform::Wnd* parent)
    : CardCaptureForm(kCaptureCCDialog, "Tollis Scan Credit Card", parent) {}

// Validates with the postal trigger and without `quiet`, so every failing field shows its status
// and box. The focus then moves to the first failing field.
void CCaptureCCDlg::OnOK() {
    UpdateData(true);
    const int failing = ValidateFields(kCtlPostal, false);
    if (failing != 0) {
        GotoDlgCtrl(failing);
        return;
    }
    Expiry = Without(Expiry, "/");
    if (StoreCard()) EndDialog(platform::IDOK);
}

void CCaptureCCDlg::PrepareRecord() {
    const TransactionBook book(Mode == 1 ? Country::Canada : Country::Us);
    if (Mode == 1)
        book.PrepareCapture(GatewayRecord, Swiped);
    else
        book.PrepareCapture(VisaNetRecord, Swiped);
}

// Stops with a message if the ZIP, number or expiry is empty after removing separators. For
// example, "A1B 2C3" becomes "A1B2C3" and "12/34" becomes "1234".
bool CCaptureCCDlg::StoreCard() {
    PrepareRecord();
    const std::string expiry = Without(Expiry, "/\\");
    const std::string zip = Without(Zip, "- /");
    const std::string number = AccountNumber();
    if (zip.empty() || number.empty() || expiry.empty()) {
        ShowLibraryMessage(kCaptureMissing, platform::MB_OK);
        return false;
    }
    // A new id; one already taken is drawn again, at most `kMostDraws` in
    // all.
    std::uint32_t id = 0;
    bool free = false;
    for (int draws = 0; draws < kMostDraws && !free; ++draws) {
        id = DrawStoredCardId();
        free = !LinkedIdTaken(Mode, id);
        if (!free)
            WriteVitalLog(FormatText("Transaction Id: %u Is Already In The Database.\n", id));
    }
    const TransactionBook book(Mode == 1 ? Country::Canada : Country::Us);
    const CapturedCard card{number, FirstName, LastName, expiry, zip};
    CardTransactionRec* record = nullptr;
    if (Mode == 1) {
        book.FillCapturedCard(GatewayRecord, card, id);
        record = &GatewayRecord;
    } else {
        book.FillCapturedCard(VisaNetRecord, card, id);
        record = &VisaNetRecord;
    }
    // The record is added only if a free id was found. The lock `Add` leaves is released at once,
    // and `ResultId` is set only on success.
    if (free && record->Add() != 0) {
        record->UnlockRecord();
        ResultId = id;
        return true;
    }
    // This is reached both when every draw was taken and when the add fails. The id shown is the
    // last one drawn.
    const std::string text = FormatText(
        "Could Not Add Captured CC Info To The DB For Transaction ID: %d", static_cast<int>(id));
    WriteVitalLog(text + "\n");
    ShowLibraryMessage(text, platform::MB_OK);
    return false;
}

}  // namespace tekra
