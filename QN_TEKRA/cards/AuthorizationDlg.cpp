/*
 * Runs one credit card charge or refund, chosen by Kind being "Sale" or "Return", in the US
 * (VisaNet) or Canada (gateway) mode. The card is swiped through the card reader or keyed by hand.
 * Each edit is filtered as it is typed and the whole form re-checked, which sets the Submit, OK
 * and Preview buttons. On leaving a field, a field that fails its check keeps a pending check and
 * gets the focus back through a posted message. Submit first checks the outbox journal, then opens
 * a MoneyGate with an outbox entry and a transaction record, and sends through a
 * CCreditCardAuthorization link. Link progress messages drive the status line until the answer is
 * read and SendEnded closes the gate. While a link call is on the stack, inProtocol_ counts the
 * depth and retired_ keeps dropped links alive.
 */
#include "QN_TEKRA/cards/AuthorizationDlg.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "QN_TEKRA/cards/AddressPromptDlg.h"
#include "QN_TEKRA/cards/AuthHelpDlg.h"
#include "QN_TEKRA/cards/HeldMerchant.h"
#include "QN_TEKRA/cards/PrintReceipt.h"
#include "QN_TEKRA/cards/RefundVendorCheck.h"
#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Resources.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/CardReader.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/drawing/bitmap.h"
#include "platform/os/clock.h"
#include "platform/window/layout.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// Posted to itself: the links retired while one of them was reporting go.
constexpr unsigned kReleaseRetiredLinks = platform::WM_APP + 72;

using platform::ControlDeclaration;
using platform::ControlKind;

// Builds a declaration with its length limit and style set by name. Both stay 0 when not given, as
// for the group boxes and labels.
ControlDeclaration Declared(int id, ControlKind kind, const char* caption, const char* label,
                            const char* group, int limit = 0, unsigned style = 0) {
    ControlDeclaration control{id, kind, caption, label, group};
    control.limit = limit;
    control.style = style;
    return control;
}

// Empty text gives false, so a blank reference number counts as not digits. "12a" also gives
// false, while "0042" gives true.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Sets a flag member from a check box, or the box from the flag.
void CheckFlag(platform::DataExchange& exchange, int id, bool& flag) {
    // Check works on an int state, so the bool is carried through one. On loading, the box takes
    // the flag's state; on saving, the box's state comes back and becomes the flag.
    int state = flag ? platform::BST_CHECKED : platform::BST_UNCHECKED;
    exchange.Check(id, state);
    if (exchange.SaveAndValidate()) flag = state == platform::BST_CHECKED;
}

// Sets a flag while the object lives.
class Holding {
  public:
    // The earlier value is kept, so nested holders restore the outer one. For example, ShowStatus
    // inside a loading DoDataExchange leaves writingControls_ true until the outer holder ends.
    explicit Holding(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~Holding() { flag_ = before_; }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

  private:
    bool& flag_;
    bool before_;
};

// Keeps the characters the predicate accepts, in order: "4111-22x3" with IsDigit gives "4111223".
std::string KeptChars(const std::string& text, bool (*keep)(char)) {
    std::string kept;
    for (char c : text)
        if (keep(c)) kept += c;
    return kept;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Besides digits, hyphens and asterisks are kept, so masked account text written by the dialog
// passes through the filter unchanged.
bool IsAccountChar(char c) {
    return IsDigit(c) || c == '-' || c == '*';
}
bool IsZipChar(char c) {
    return IsDigit(c) || c == '-';
}
// Letters of both cases and spaces pass here; FilterField then turns them to upper case.
bool IsPostalChar(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
}
// Only the ASCII letters a to z change; every other byte is left as it is.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}
// Drops every character listed in drop: Without("12/25", "/") gives "1225", and Without("AB1 2CD",
// " ") gives "AB12CD".
std::string Without(std::string text, const char* drop) {
    std::string kept;
    for (char c : text)
        if (std::strchr(drop, c) == nullptr) kept += c;
    return kept;
}

// The dialog's own message: the focus returns to the field whose check on
// leaving is pending (wParam its id).
constexpr unsigned kReturnFocusMessage = platform::WM_APP + 20;

// The place of a field in the form, for the hand-over of a pending check;
// -1 for the others.
int FormPosition(int id) {
    constexpr int kOrder[] = {kCtlAmount, kCtlAccount,    kCtlExpiry, kCtlCvd,
                              kCtlPostal, kCtlAuthNumber, kIdcOffLine};
    for (int at = 0; at < static_cast<int>(std::size(kOrder)); ++at)
        if (kOrder[at] == id) return at;
    return -1;
}

// The progress codes this dialog names. OnAuthProgress takes any code missing from kProgressLines
// as an answer to be read.
constexpr int kProgressSending = 4;
constexpr int kProgressWaiting = 5;
constexpr int kProgressResendsExceeded = 8;
constexpr int kProgressTransmitted = 9;
constexpr int kProgressConnecting = 11;
constexpr int kProgressRedialing = 12;
constexpr int kProgressTerminated = 13;
constexpr int kProgressConnectionFailed = 15;
constexpr int kProgressNoTelephony = 16;
constexpr int kProgressDialFailed = 17;
constexpr int kProgressRedialingSecondary = 18;

// The status line of each progress code that is not an answer.
struct ProgressLine {
    int code;
    const char* text;
    StatusColour colour;
    // True for the codes that end a call: the gate is closed as sent without an answer, and input
    // is enabled again.
    bool enablesInput;
};
// OnAuthProgress keeps the last entry whose code matches, so each code should appear only once.
constexpr ProgressLine kProgressLines[] = {
    {kProgressSending, "SENDING MESSAGE TO THE BANK", kStatusGrey, false},
    {kProgressWaiting, "WAITING FOR RESPONSE", kStatusGrey, false},
    {kProgressResendsExceeded, "CONNECTION TERMINATED: BANK EXCEEDED NUMBER OF RESEND ATTEMPTS",
     kStatusRed, true},
    {kProgressTransmitted, "TRANSMISSION SUCCESSFUL. PROCESSING RESPONSE", kStatusGreen, false},
    {kProgressConnecting, "CONNECTING TO THE BANK...", kStatusGrey, false},
    {kProgressRedialing, "REDIALING THE BANK...", kStatusGrey, false},
    {kProgressTerminated, "CONNECTION TERMINATED BY THE BANK", kStatusGrey, true},
    {kProgressConnectionFailed, "CONNECTION FAILED", kStatusRed, true},
    {kProgressNoTelephony, "UNABLE TO INITIALIZE TELEPHONY SUPPORT", kStatusRed, true},
    {kProgressDialFailed, "DIALING FAILED", kStatusRed, true},
    {kProgressRedialingSecondary, "REDIALING THE BANK (Secondary #)...", kStatusGrey, false},
};

// The status line after a post that reached no processor (nothing sent).
constexpr char kProcessorUnreachedStatus[] =
    "THE PROCESSOR COULD NOT BE REACHED; THE CARD WAS NOT CHARGED. PRESS SUBMIT TO TRY AGAIN";
// A VisaNet refund of a brand the refund service does not take: written as
// a credit without a call, it reaches the bank in the next settlement.
constexpr char kVendorRefundStatus[] =
    "THE REFUND SERVICE DOES NOT TAKE %s REFUNDS: PRESS OK TO RECORD THE CREDIT FOR THE NEXT "
    "SETTLEMENT";
// The %s is the refund brand as RefundBrandShown gives it. OnOK shows this after saving a vendor
// refund.
constexpr char kVendorRefundRecorded[] =
    "The refund was recorded but not sent for authorization: the refund service does not take "
    "%s refunds. It goes to the bank with the next settlement.";
// The refund vendor service gave no list: whether the refund may go cannot
// be told, so it does not.
constexpr char kRefundServiceSilent[] =
    "The refund service did not answer; the refund was not sent. Check the connection, then "
    "press Submit to ask it again";
// The %s is the refund vendor check's own status text.
constexpr char kRefundServiceRefused[] =
    "The refund service answered with error %s; the refund was not sent. Press Submit to ask "
    "it again";

// A sale whose request went out and got no answer.
constexpr char kSentUnansweredText[] =
    "This transaction was sent to the bank and no answer came: the card may have been "
    "charged. Check with the bank before you send it again.";

// Tooltips of the bitmap buttons: Sale, Return.
struct ButtonTip {
    int id;
    // The tip used when Kind is "Sale"; refund is used for any other kind.
    const char* sale;
    const char* refund;
};
constexpr ButtonTip kButtonTips[] = {
    {kIdcSubmit, "Submit authorization to the bank for approval",
     "Submit credit to the bank for approval"},
    {platform::IDCANCEL, "Cancel - Do not add the record", "Cancel - Do not add the record"},
    {kIdcUseLastCard, "Charge to the last card used for this account",
     "Credit to the last card used for this account"},
    {kIdcPreviewReceipt, "Preview the receipt", "Preview the receipt"},
    {platform::IDOK, "OK - Add the record and close the window",
     "OK - Add the record and close the window"},
    {kIdcHelp, "Help", "Help"},
};

// Shown by OnCancel once the transaction record has been added; the dialog then stays open.
constexpr const char kTooLateWarning[] =
    "WARNING: Transaction cannot be canceled this late in the authorization process.";
// Asked only when Off Line is checked and an authorization number was typed; any answer but Yes
// keeps the dialog open.
constexpr const char kCancelQuestion[] =
    "An authorization number has already been generated.\nAre you sure you want to cancel?";

}  // namespace

// The faces are registered once per process through call_once. BindButtons calls this before
// SetFaceResources reads the same ids, so the bitmaps exist by the time a button is bound.
void AddAuthorizationFaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each face shows its button's caption: normal, pressed, hover, disabled.
        struct Faces {
            const std::uint32_t* ids;
            const char* caption;
            platform::COLORREF accent;
        };
        const Faces all[] = {{kSubmitFaces, "Submit", platform::RGB(30, 150, 60)},
                             {kUseLastCardFaces, "Use Last Card", platform::RGB(40, 90, 200)},
                             {kPreviewFaces, "Preview Rcpt", platform::RGB(200, 120, 20)}};
        // Three buttons with four states each add 12 bitmap resources. Each face id comes from
        // ids[state], in FaceState order.
        for (const Faces& faces : all)
            for (int state = 0; state < 4; ++state)
                LibraryResources().AddResource(
                    ResourceType::Bitmap, faces.ids[state],
                    CaptionFaceBytes(faces.caption, static_cast<FaceState>(state), faces.accent));
    });
}

// --- the form ---

// --- the dialog ---

CAuthorizationDlg::CAuthorizationDlg(platform::Wnd* parent)
    : CAuthorizationDlg(MerchantContext(), parent) {
    // The default merchant context taken here is replaced in OnInitDialog by the host's held
    // merchant.
    heldMerchant_ = true;
}

CAuthorizationDlg::CAuthorizationDlg(MerchantContext merchant, platform::Wnd* parent)
    : platform::Dialog(kAuthorizationDialog, "", parent),
      CAuthorizationService(std::move(merchant), LibraryBoxes()) {
    // The service's void receipt hook prints the reversal receipt.
    PrintVoidReceipt = PrintReversalReceipt;
    // A reserved name replaced in the held merchant's pair is the process's
    // name from now on too.
    OnMerchantSaved = [](const MerchantContext& saved) { HeldMerchantNameSaved(saved); };
    // Each group name is both a group box caption and the group field of its member controls; the
    // matching string is what places a control in its box.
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
    // The declared limits (amount 9, names 15, account 19, expiry 4, CVD 4, postal 10,
    // authorization 6, reference 10) match the MaxChars checks in DoDataExchange, so both have to
    // change together.
    DeclareControl(Declared(kCtlAmount, ControlKind::Edit, "", "Amount $:", kTransactionGroup, 9));
    DeclareControl(Declared(kIdcPrintReceipt, ControlKind::CheckBox, "Print a receipt?", "",
                            kTransactionGroup));
    DeclareControl(Declared(kIdcPlaceInBatch, ControlKind::CheckBox,
                            "Place in batch to authorize later?", "", kTransactionGroup));

    DeclareControl(Declared(kIdcCardBox, ControlKind::GroupBox, kCardGroup, "", ""));
    DeclareControl(
        Declared(kIdcLastName, ControlKind::Edit, "", "Card Holder (Last):", kCardGroup, 15));
    DeclareControl(Declared(kIdcFirstName, ControlKind::Edit, "", "First:", kCardGroup, 15));
    DeclareControl(Declared(kCtlAccount, ControlKind::Edit, "", "Acct #:", kCardGroup, 19,
                            platform::kStyleCardNumber));
    DeclareControl(Declared(kCtlExpiry, ControlKind::Edit, "", "Exp Date:", kCardGroup, 4,
                            platform::kStyleCardData));
    DeclareControl(Declared(kIdcExpiryHint, ControlKind::Static, "(mmyy)", "", kCardGroup));
    DeclareControl(Declared(kIdcCvdLabel, ControlKind::Static, "CVD Number:", "", kCardGroup));
    DeclareControl(
        Declared(kCtlCvd, ControlKind::Edit, "", "", kCardGroup, 4, platform::kStyleCardData));
    DeclareControl(
        Declared(kIdcCvdIllegible, ControlKind::CheckBox, "CVD Illegable", "", kCardGroup));
    DeclareControl(Declared(kIdcZipLabel, ControlKind::Static, "Zip Code:", "", kCardGroup));
    DeclareControl(Declared(kIdcPostalLabel, ControlKind::Static, "Postal Code:", "", kCardGroup));
    DeclareControl(Declared(kCtlPostal, ControlKind::Edit, "", "", kCardGroup, 10));

    DeclareControl(Declared(kIdcOffLineBox, ControlKind::GroupBox, kOffLineGroup, "", ""));
    // Off Line tells the dialog when it gets and loses the focus.
    ControlDeclaration offLine =
        Declared(kIdcOffLine, ControlKind::CheckBox, "Off &Line (no modem)", "", kOffLineGroup);
    // Without BS_NOTIFY a check box sends no BN_SETFOCUS or BN_KILLFOCUS, and the pending check
    // hand-over mapped in MapHandlers would never see this box.
    offLine.windowStyle = platform::BS_NOTIFY;
    DeclareControl(offLine);
    DeclareControl(
        Declared(kIdcAuthNumberLabel, ControlKind::Static, "Authorization #:", "", kOffLineGroup));
    DeclareControl(Declared(kCtlAuthNumber, ControlKind::Edit, "", "", kOffLineGroup, 6));
    DeclareControl(
        Declared(kIdcCardPresent, ControlKind::CheckBox, "Card is present?", "", kOffLineGroup));

    DeclareControl(Declared(kIdcStatusBox, ControlKind::GroupBox, kStatusGroup, "", ""));
    DeclareControl(Declared(kIdcStatus, ControlKind::Static, "Please swipe the Credit Card now.",
                            "", kStatusGroup));

    DeclareControl(Declared(kIdcSubmit, ControlKind::Button, "&Submit", "", ""));
    DeclareControl(Declared(platform::IDOK, ControlKind::Button, "O&K", "", ""));
    DeclareControl(Declared(platform::IDCANCEL, ControlKind::Button, "&Cancel", "", ""));
    DeclareControl(Declared(kIdcUseLastCard, ControlKind::Button, "&Use Last Card", "", ""));
    DeclareControl(Declared(kIdcPreviewReceipt, ControlKind::Button, "Preview &Rcpt", "", ""));
    DeclareControl(Declared(kIdcHelp, ControlKind::Button, "&Help", "", ""));

    DeclareControl(
        Declared(kIdcReferenceLabel, ControlKind::Static, "Reference #:", "", kTransactionGroup));
    DeclareControl(Declared(kIdcReference, ControlKind::Edit, "", "", kTransactionGroup, 10));
    // Each label pair ties a static label to its control. Zip and Postal both label the postal
    // edit, and ArrangeControls shows only one of them. The beside pairs place the mmyy hint and
    // the illegible box next to their fields.
    platform::DeclareLayout(
        TemplateId(), {.labels = {{kIdcBalanceLabel, kIdcBalance},
                                  {kIdcCvdLabel, kCtlCvd},
                                  {kIdcZipLabel, kCtlPostal},
                                  {kIdcPostalLabel, kCtlPostal},
                                  {kIdcAuthNumberLabel, kCtlAuthNumber},
                                  {kIdcReferenceLabel, kIdcReference}},
                       .beside = {{kIdcExpiryHint, kCtlExpiry}, {kIdcCvdIllegible, kCtlCvd}}});

    MapHandlers();
    // The reader may come back empty; every later use tests Reader before calling it.
    Reader.reset(CardSwiper::CreateCardReader(CardSwiper::GetDoNotUseWts(false)));

    // Window text on button face until the dialog binds its own colours.
    Fields.StatusColor = platform::GetSysColor(platform::COLOR_WINDOWTEXT);
}

CAuthorizationDlg::~CAuthorizationDlg() {
    // A request still out ends as it stands, quietly: its record and entry
    // kept when it left, else both gone.
    sentUnanswered_ = true;
    // sentUnanswered_ is set before this call, so SendEnded skips its log line and its warning
    // notice. With no gate open the call does nothing.
    SendEnded(false);
}

bool CAuthorizationDlg::OnInitDialog() {
    // Only the constructor without a merchant sets heldMerchant_.
    if (heldMerchant_) SetMerchant(HeldMerchantContextOfHost());
    PendingCheck = 0;
    // The status line: red on the button face until a text says otherwise.
    if (!statusLine_.IsWindow()) {
        // Attached once: the line reads statusField_, which ShowStatus points at the current
        // status text.
        statusLine_.Attach(*this, kIdcStatus, &statusField_,
                           platform::GetSysColor(platform::COLOR_BTNFACE), kStatusRed);
        statusLine_.SetDefaultText("Please swipe the Credit Card now.");
    }
    const bool sale = Kind == "Sale";
    // Any other Kind returns before the base init, the title, layout, button binding and swiper
    // start. The caller must therefore set Kind before DoModal.
    if (!sale && Kind != "Return") return true;
    SetWindowText(AppName() + " " + ProductName() + " " +
                  (sale ? "Charge Authorization" : "Refund Authorization"));
    MerchantIdText = MerchantText(MerchantId);
    unsigned char type = 0;
    // A reader that initializes but reports type 0 counts as no swiper. The status text then asks
    // for manual entry, and no asynchronous read starts.
    const bool swiper = Reader && Reader->Initialize(type) && type != 0;
    Fields.StatusText = swiper ? "SWIPE THE CARD OR MANUALLY ENTER THE ACCOUNT NUMBER"
                               : "SWIPER NOT AVAILABLE, PLEASE MANUALLY ENTER INFORMATION";
    Fields.StatusColor = kStatusRed;
    // With the merchant's receipt option at 0, a sale starts with Print a receipt checked.
    if (sale && Merchant().settings.GetRecieptOpt().Value() == 0) PrintReceipt = 1;
    // Every card field starts in check state 1. The authorization number starts at 1 only for a
    // sale, since a refund keeps that field disabled.
    Fields.AmountState = Fields.AccountState = Fields.ExpiryState = Fields.CvdState =
        Fields.PostalState = 1;
    Fields.AuthNumberState = sale ? 1 : 0;
    // The base init runs before layout and button binding, which subclass and move the created
    // controls by id.
    platform::Dialog::OnInitDialog();
    LayOut();
    BindButtons();
    ArrangeControls();
    ShowStatus();
    // The reader posts kSwipeMessage to this window when a card is read; OnCardSwiped takes it.
    if (swiper) Reader->ReadCardAsync(GetSafeHwnd());
    return true;
}

void CAuthorizationDlg::MapHandlers() {
    // wParam carries the progress code; OnAuthProgress handles it.
    MapMessage(WM_LINK_PROGRESS, [this](platform::WPARAM code, platform::LPARAM) {
        return OnAuthProgress(static_cast<int>(code));
    });
    // Retired links are freed only when no link call is on the stack; otherwise they wait until
    // the counter drops to 0 again.
    MapMessage(kReleaseRetiredLinks, [this](platform::WPARAM, platform::LPARAM) {
        if (inProtocol_ == 0) retired_.clear();
        return platform::LRESULT{0};
    });
    // lParam carries a pointer to the reader's card data. OnCardSwiped reads kind 0 as a card and
    // kind 2 as a request to read again.
    MapMessage(CardSwiper::kSwipeMessage, [this](platform::WPARAM kind, platform::LPARAM card) {
        return OnCardSwiped(static_cast<int>(kind),
                            reinterpret_cast<const CardSwiper::CCardData*>(card));
    });
    MapControl(platform::BN_CLICKED, kIdcSubmit, [this] { OnSubmit(); });
    MapControl(platform::BN_CLICKED, kIdcUseLastCard, [this] { OnUseLastCard(); });
    MapControl(platform::BN_CLICKED, kIdcOffLine, [this] { OnOffLine(); });
    MapControl(platform::BN_CLICKED, kIdcCardPresent, [this] { OnCardPresent(); });
    MapControl(platform::BN_CLICKED, kIdcHelp, [this] {
        CAuthHelpDlg help(this);
        help.DoModal();
    });
    MapControl(platform::BN_CLICKED, kIdcPreviewReceipt, [this] { OnPreviewReceipt(); });
    MapControl(platform::BN_CLICKED, kIdcPlaceInBatch, [this] { OnPlaceInBatch(); });
    MapControl(platform::BN_CLICKED, kIdcCvdIllegible, [this] { OnCvdIllegible(); });
    MapControl(platform::BN_CLICKED, 3034, [] {});
    MapControl(platform::EN_CHANGE, kCtlAmount, [this] { OnAmountChanged(); });
    // The amount has its own change handler, because it keeps Cents as well; these fields go
    // through FilterField.
    for (int id : std::initializer_list<int>{kCtlAccount, kCtlExpiry, kCtlPostal, kCtlAuthNumber,
                                             kCtlCvd, kIdcLastName, kIdcFirstName, kIdcReference})
        MapControl(platform::EN_CHANGE, id, [this, id] { FilterField(id); });
    // The reference is checked on leaving it but takes no focus-gained handler: it only sets the
    // status text and never holds a pending check.
    for (int id : std::initializer_list<int>{kCtlExpiry, kCtlAmount, kCtlAccount, kCtlAuthNumber,
                                             kCtlPostal, kCtlCvd, kIdcReference})
        MapControl(platform::EN_KILLFOCUS, id, [this, id] { OnFieldFocusLost(id); });
    for (int id : std::initializer_list<int>{kCtlExpiry, kCtlAmount, kCtlAccount, kCtlAuthNumber,
                                             kCtlPostal, kCtlCvd})
        MapControl(platform::EN_SETFOCUS, id, [this, id] { OnFieldFocusGained(id); });
    // Off Line reaching the focus clears a check that was handed to it.
    MapControl(platform::BN_SETFOCUS, kIdcOffLine, [this] { OnFieldFocusGained(kIdcOffLine); });
    MapControl(platform::BN_KILLFOCUS, kIdcOffLine, [this] {
        // Not when the focus goes to the authorization number itself: that
        // clears its check, and Off Line holding it would pull the focus
        // back to the number each time the user left it.
        const auto* next = dynamic_cast<const platform::Control*>(platform::Wnd::GetFocus());
        const bool toNumber = next != nullptr && next->GetDlgCtrlID() == kCtlAuthNumber;
        if (PendingCheck == kCtlAuthNumber && !toNumber) PendingCheck = kIdcOffLine;
    });
    // Posted by OnFieldFocusLost, so the focus goes back only after the current focus change has
    // finished.
    MapMessage(kReturnFocusMessage, [this](platform::WPARAM id, platform::LPARAM) {
        ReturnFocus(static_cast<int>(id));
        return 0;
    });
}

void CAuthorizationDlg::LayOut() {
    LayOutInGrid();
}

void CAuthorizationDlg::BindButtons() {
    AddAuthorizationFaces();
    struct Binding {
        CBMButton& button;
        int id;
        const std::uint32_t* faces;
    };
    const Binding bindings[] = {
        {submitButton_, kIdcSubmit, kSubmitFaces},
        {okButton_, platform::IDOK, nullptr},
        {cancelButton_, platform::IDCANCEL, nullptr},
        {lastCardButton_, kIdcUseLastCard, kUseLastCardFaces},
        {previewButton_, kIdcPreviewReceipt, kPreviewFaces},
        {helpButton_, kIdcHelp, nullptr},
    };
    const bool sale = Kind == "Sale";
    for (const Binding& binding : bindings) {
        // Skips a button that is already subclassed or whose control is missing, so a second call
        // neither subclasses twice nor fails.
        if (binding.button.IsWindow() || !binding.button.SubclassDlgItem(binding.id, *this))
            continue;
        // Only Submit, Use Last Card and Preview get bitmap faces, sized to the face. OK, Cancel
        // and Help keep their plain look but still get tooltips.
        if (binding.faces != nullptr) {
            binding.button.SetFaceResources(binding.faces[0], binding.faces[1], binding.faces[2],
                                            binding.faces[3]);
            binding.button.CaptionOverFace = true;
            binding.button.SizeToFace();
        }
        for (const ButtonTip& tip : kButtonTips)
            if (tip.id == binding.id) binding.button.SetToolTipText(sale ? tip.sale : tip.refund);
    }
}

void CAuthorizationDlg::ArrangeControls() {
    const bool sale = Kind == "Sale";
    for (int id : std::initializer_list<int>{kIdcLastName, kIdcFirstName, kCtlPostal})
        EnableDlgItem(id, true);
    // For a sale, the Zip label follows the country mode; for a refund, it follows Fields.Country
    // being 840. The Postal label shows whenever the Zip label does not.
    const bool zipLabel = sale ? Fields.Mode == tekra::Country::Us : Fields.Country == 840;
    ShowDlgItem(kIdcZipLabel, zipLabel);
    ShowDlgItem(kIdcPostalLabel, !zipLabel);
    if (sale) {
        EnableDlgItem(kCtlAmount, !AmountLocked);
        ShowDlgItem(kIdcReference, false);
        ShowDlgItem(kIdcReferenceLabel, false);
        EnableDlgItem(kCtlCvd, true);
        ShowDlgItem(kIdcCvdLabel, true);
        ShowDlgItem(kIdcCardPresent, Fields.OffLine);
        if (HideAuthLater) ShowDlgItem(kIdcPlaceInBatch, false);
        // The library can rename the balance label; an empty name keeps "Balance:".
        if (!Library().BalanceLabel.empty())
            SetDlgItemText(kIdcBalanceLabel, Library().BalanceLabel);
    } else {
        // A refund has no balance, CVD, card present or off-line entry, so these controls are
        // hidden.
        for (int id :
             std::initializer_list<int>{kIdcBalance, kIdcBalanceLabel, kIdcCvdLabel, kCtlCvd,
                                        kIdcCvdIllegible, kIdcCardPresent, kIdcOffLine})
            ShowDlgItem(id, false);
        EnableDlgItem(kCtlAuthNumber, false);
        // Reference number and Place in batch appear and work only for refunds in Canada mode.
        const bool reference = Fields.Mode == tekra::Country::Canada;
        for (int id :
             std::initializer_list<int>{kIdcReference, kIdcReferenceLabel, kIdcPlaceInBatch}) {
            ShowDlgItem(id, reference);
            EnableDlgItem(id, reference);
        }
    }
    // A transaction record that is already positioned locks the entry fields.
    if (TransactionRecord().Position() > 0) EnableEntry(false);
    if (sale) {
        EnableDlgItem(kCtlAuthNumber, false);
        ShowDlgItem(kIdcCardPresent, false);
        if (ReceiptOption() == 0) {
            ShowDlgItem(kIdcPreviewReceipt, false);
            ShowDlgItem(kIdcPrintReceipt, false);
        }
    }
    // Nothing to send, write or preview before the form is keyed (a refund
    // of a record already written keeps its buttons).
    if (sale || (!RecordAdded && TransactionRecord().Position() <= 0)) {
        // For a sale, and for a refund with nothing written yet, OK, Preview and Submit stay off
        // until the field checks enable them.
        EnableDlgItem(platform::IDOK, false);
        EnableDlgItem(kIdcPreviewReceipt, false);
        EnableDlgItem(kIdcSubmit, false);
    }
    FollowState();
}

// Enter presses Submit only when OK cannot be used and Submit can; in every other case it presses
// OK. For example, a keyed online sale has OK off and Submit on, so Enter submits.
void CAuthorizationDlg::FollowState() {
    if (!IsWindow()) return;
    auto usable = [this](int id) {
        const platform::Control* c = GetDlgItem(id);
        return c != nullptr && c->IsWindowVisible() && c->IsWindowEnabled();
    };
    SetDefID(!usable(platform::IDOK) && usable(kIdcSubmit) ? kIdcSubmit : platform::IDOK);
}

void CAuthorizationDlg::HideCardData() {
    // The number the sale went with: a swiped card's, else the one keyed.
    const std::string number =
        !Fields.SwipedAccount.empty() ? Fields.SwipedAccount : Fields.AccountNumber;
    if (!number.empty()) {
        // The full number goes into SwipedAccount before the control shows the masked form, so a
        // second call masks the same number rather than the mask.
        Fields.SwipedAccount = number;
        Fields.Account = MaskCardNumber(number.c_str()).ToStd();
        WriteControlText(kCtlAccount, Fields.Account);
    }
    // After approval the CVD is cleared from both the field set and its control.
    Fields.Cvd.clear();
    WriteControlText(kCtlCvd, std::string());
}

void CAuthorizationDlg::DoDataExchange(platform::DataExchange& exchange) {
    // Loading the controls is the dialog's own writing.
    std::optional<Holding> writing;
    // The holder lives until the function returns, so every EN_CHANGE these writes cause is
    // ignored by the filters. Saving holds nothing.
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
    exchange.Text(kIdcReference, ReferenceText);
    exchange.MaxChars(kIdcReference, ReferenceText, 10);
    // The status line is not part of the exchange, so each load redraws it from Fields.
    if (!exchange.SaveAndValidate()) ShowStatus();
}

// The EN_CHANGE that SetDlgItemText sends finds writingControls_ set, so OnAmountChanged and
// FilterField do not filter the dialog's own text again.
void CAuthorizationDlg::WriteControlText(int id, const std::string& text) {
    Holding writing(writingControls_);
    SetDlgItemText(id, text);
}

void CAuthorizationDlg::RefreshControls() {
    if (IsWindow()) UpdateData(false);
}

void CAuthorizationDlg::ShowStatus() {
    if (!statusLine_.IsWindow()) return;
    // The status line reads the characters of Fields.StatusText; each change of that text is
    // followed by another call here.
    statusField_ = Fields.StatusText.c_str();
    statusLine_.SetTextColor(Fields.StatusColor);
    Holding writing(writingControls_);
    statusLine_.SendMessage(kDescRefresh);
}

// Reads the controls first, then runs the field set's checks from startId. The id of the first
// failing field is returned, or 0 when all pass. The amount, authorization number and status text
// are copied beforehand to tell what the checks changed.
int CAuthorizationDlg::ValidateFields(int startId, bool quiet) {
    if (IsWindow()) UpdateData(true);
    const std::string amount = Fields.Amount;
    const std::string authNumber = Fields.AuthNumber;
    const std::string statusText = Fields.StatusText;
    const StatusColour statusColour = Fields.StatusColor;
    const int failing = Fields.ValidateFields(startId, quiet);
    // A shown answer keeps the status line from the final prompt while the
    // line still shows it; after a failed check the line tells the checks'.
    if (failing == 0 && ResponseShown && statusText == answerStatus_) {
        Fields.StatusText = statusText;
        Fields.StatusColor = statusColour;
    }
    if (IsWindow()) {
        // Only the amount and the authorization number are written back when the checks changed
        // them; the other fields keep their controls' text.
        if (Fields.Amount != amount) WriteControlText(kCtlAmount, Fields.Amount);
        if (Fields.AuthNumber != authNumber) WriteControlText(kCtlAuthNumber, Fields.AuthNumber);
        ShowStatus();
    }
    return failing;
}

// These checks forward to the field set's own checks and keep no state of the dialog.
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
    // Text the dialog writes itself is not filtered again.
    if (writingControls_) return;
    auto* edit = Item<platform::Edit>(kCtlAmount);
    if (edit == nullptr) return;
    const std::string typed = edit->GetWindowText();
    const std::string kept = FilterAmountText(typed);
    if (kept != typed) WriteControlText(kCtlAmount, kept);
    const int end = static_cast<int>(kept.size());
    // Rewriting the text would move the caret, so it is put back at the end.
    edit->SetSel(end, end);
    Fields.Amount = kept;
    const AmountCheck check = CheckAmountText(kept);
    // A check result of state 3 leaves Cents at 0; any other state takes the cents the check
    // found.
    Fields.Cents = check.state == 3 ? 0 : check.cents;
    UpdateButtons();
}

void CAuthorizationDlg::UpdateButtons(bool all, bool focus) {
    // With all set the checks start at 0; otherwise they start at the authorization number's id,
    // as Submit and OK do.
    const int failing = ValidateFields(all ? 0 : kCtlAuthNumber, true);
    if (!IsWindow()) return;
    if (failing != 0) {
        EnableDlgItem(kIdcSubmit, false);
        EnableDlgItem(platform::IDOK, false);
        EnableDlgItem(kIdcPreviewReceipt, false);
        FollowState();
        // With focus set, the caret moves to the first failing field.
        if (focus) GotoDlgCtrl(failing);
        return;
    }
    if (Kind == "Return" && Fields.Mode == tekra::Country::Us && !RecordAdded) {
        // One lookup for each number: the answer stays until the number
        // changes (a service that is down would otherwise stall each key).
        if (vendorNumber_ != Fields.AccountNumber) {
            vendorNumber_ = Fields.AccountNumber;
            // The lookup key is the number as last validated, so each new account number asks the
            // refund service once.
            vendorAnswer_ = LookUpRefundVendor(GetCardTypeFromNumber(Fields.AccountNumber.c_str()));
        }
        if (!vendorAnswer_.errorText.empty()) {
            // Whether the refund may go cannot be told: it stops here, and
            // Submit asks the service again.
            Fields.StatusText = vendorAnswer_.errorText;
            Fields.StatusColor = kStatusRed;
            Fields.RefundVendorTextStanding = true;
            ShowStatus();
            // Submit stays enabled so it can ask the service again, but not while a call is
            // running.
            EnableDlgItem(kIdcSubmit, !(Authorization && Authorization->IsCallInProgress()));
            EnableDlgItem(platform::IDOK, false);
            EnableDlgItem(kIdcPreviewReceipt, false);
            FollowState();
            return;
        }
        const bool serviceWasSilent = Fields.RefundVendorTextStanding;
        Fields.RefundVendorTextStanding = false;
        // A brand the service's list does not hold makes this a vendor refund: it is recorded with
        // OK and not sent.
        Fields.VendorRefund = !vendorAnswer_.listed;
        // The service answers again: its failure no longer stands.
        if (serviceWasSilent) ValidateFields(kCtlAuthNumber, true);
        if (Fields.VendorRefund) {
            // Said before OK: this refund is not authorized now.
            Fields.StatusText = FormatText(
                kVendorRefundStatus,
                Upper(RefundBrandShown(GetCardTypeFromNumber(Fields.AccountNumber.c_str())))
                    .c_str());
            ShowStatus();
        }
    }
    // These cases close with OK and send nothing: a batch entry, a vendor refund, or a US off-line
    // sale with the bank's number. For example, a US sale with Off Line checked gets Submit off
    // and OK and Preview on.
    const bool written = Fields.PlaceInBatch || Fields.VendorRefund ||
                         (Fields.OffLine && Fields.Mode == tekra::Country::Us);
    // Nothing changes while a call runs or after an approval.
    if ((Authorization && Authorization->IsCallInProgress()) || Approved) return;
    // Submit also stays off once a request went out without an answer.
    EnableDlgItem(kIdcSubmit, !written && !sentUnanswered_);
    EnableDlgItem(platform::IDOK, written);
    EnableDlgItem(kIdcPreviewReceipt, written);
    FollowState();
}

ResponseReading CAuthorizationDlg::InterpretResponse() {
    // With no link there is no answer to read, and an empty reading comes back.
    if (!Authorization) return ResponseReading();
    const ResponseReading reading = ReadAnswer();
    // An answer for another request stores nothing: this one stays sent
    // without an answer (it may be charged).
    if (reading.answersAnother) SendEnded(false);
    // A partial approval is owed its reversal from the moment its answer is
    // read, before the part is stored or anything is asked: a run stopped
    // before the user keeps the part leaves it to the next batch run.
    if (!reading.answersAnother && reading.approved && !reading.requestedAmountText.empty() &&
        Fields.Mode == tekra::Country::Us && Kind == "Sale") {
        // The owed reversal carries the granted cents, the linked id and the invoice. It is
        // written to the merchant's data folder through OutboxOwed.
        OutboxEntry owed;
        owed.request = OutboxRequest::Reversal;
        owed.country = tekra::Country::Us;
        owed.linkedId = LinkedTransId;
        owed.cents = reading.grantedCents;
        owed.invoice = InvoiceNumber;
        OutboxOwed(DataFolderOf(Merchant()), owed);
    }
    // With Silent set or no window, the form is left unchanged and only the gate is closed below.
    if (!Silent && IsWindow()) {
        ResponseShown = true;
        // The answer's status text is kept, so ValidateFields can leave it on the line later.
        answerStatus_ = Fields.StatusText;
        RefreshControls();
        AfterInterpretation(reading);
    }
    // A decline charged nothing; an approval is stored with its record.
    if (!reading.answersAnother) SendEnded(!reading.approved || RecordAdded);
    return reading;
}

void CAuthorizationDlg::AfterInterpretation(const ResponseReading& reading) {
    EnableDlgItem(kIdcSubmit, false);
    if (reading.approved) {
        // Approved: what the processor approved stays on the form.
        Approved = true;
        // An approved form locks its entry fields, saves the transaction, then masks the card and
        // clears the CVD.
        EnableEntry(false);
        SaveTransaction();
        HideCardData();
        EnableDlgItem(platform::IDOK, true);
        EnableDlgItem(kIdcPreviewReceipt, true);
        FollowState();
        GotoDlgCtrl(platform::IDOK);
        // An approved transaction cannot be cancelled from here.
        EnableDlgItem(platform::IDCANCEL, false);
        return;
    }
    // Declined: the card can be keyed again and Submit follows the field
    // checks; the status line keeps the answer.
    const std::string answer = Fields.StatusText;
    const StatusColour colour = Fields.StatusColor;
    EnableEntry(true);
    Fields.StatusText = answer;
    Fields.StatusColor = colour;
    ShowStatus();
    EnableDlgItem(platform::IDOK, false);
    EnableDlgItem(platform::IDCANCEL, true);
    FollowState();
    GotoDlgCtrl(platform::IDCANCEL);
}

// --- handlers ---

bool CAuthorizationDlg::OnCmdMsg(int id, int code) {
    // The link gets each command first. The depth count keeps any link dropped during its handling
    // in retired_ until the link has returned.
    if (Authorization) {
        CCreditCardAuthorization* link = Authorization.get();
        ++inProtocol_;
        const bool handled = link->OnCmdMsg(id, code);
        if (--inProtocol_ == 0) retired_.clear();
        if (handled) return true;
    }
    return platform::Dialog::OnCmdMsg(id, code);
}

bool CAuthorizationDlg::PreTranslateMessage(platform::Message& message) {
    // A nonzero result means the reader took the message, and the dialog does not process it
    // further.
    if (Reader && Reader->ProcessKeyboardMessage(GetSafeHwnd(), &message) != 0) return true;
    return platform::Dialog::PreTranslateMessage(message);
}

// Link callbacks raise the depth count so that a link dropped from inside them is retired rather
// than destroyed.
void CAuthorizationDlg::OnLinkProgress(int code) {
    ++inProtocol_;
    OnAuthProgress(code);
    LeaveLinkCall();
}

void CAuthorizationDlg::OnLinkNotice(const std::string& text, const std::string& caption,
                                     NoticeIcon icon) {
    ++inProtocol_;
    LinkObserver::OnLinkNotice(text, caption, icon);
    LeaveLinkCall();
}

void CAuthorizationDlg::LeaveLinkCall() {
    // The release is posted rather than done here: this runs inside the link's own callback, and
    // clearing retired_ now would destroy a link whose method is still running.
    if (--inProtocol_ == 0 && !retired_.empty() && IsWindow()) PostMessage(kReleaseRetiredLinks);
}

void CAuthorizationDlg::DropAuthorization() {
    if (!Authorization) return;
    // The link's request ends with it.
    SendEnded(false);
    Authorization->Disown();
    // While any link call is on the stack the link is moved to retired_; otherwise it is freed at
    // once.
    if (inProtocol_ > 0) {
        retired_.push_back(std::move(Authorization));
    } else {
        Authorization.reset();
    }
}

void CAuthorizationDlg::EnableEntry(bool on) {
    if (!IsWindow()) return;
    const bool sale = Kind == "Sale";
    // A swiped, stored or approved card keeps its name, number and expiry fields locked.
    const bool cardFixed = Swiped || StoredCard || Approved;
    EnableDlgItem(kCtlAmount, on && !AmountLocked && !Approved);
    for (int id : std::initializer_list<int>{kIdcLastName, kIdcFirstName, kCtlAccount, kCtlExpiry})
        EnableDlgItem(id, on && !cardFixed);
    // An illegible CVD keeps its field disabled.
    EnableDlgItem(kCtlCvd, on && !Approved && CvdIllegible == 0);
    EnableDlgItem(kCtlPostal, on && !Approved);
    // The authorization number is open only for an off-line sale.
    EnableDlgItem(kCtlAuthNumber, on && sale && Fields.OffLine && !Approved);
    for (int id : std::initializer_list<int>{kIdcOffLine, kIdcPlaceInBatch, kIdcCardPresent,
                                             kIdcCvdIllegible, kIdcReference})
        EnableDlgItem(id, on && !Approved);
    EnableDlgItem(kIdcUseLastCard, on && !usedLastCard_ && !Swiped && !Approved);
    // Disabling the entry also turns Submit off; enabling re-runs UpdateButtons to decide every
    // button.
    if (!on) {
        EnableDlgItem(kIdcSubmit, false);
        FollowState();
        return;
    }
    UpdateButtons();
}

platform::LRESULT CAuthorizationDlg::OnAuthProgress(int code) {
    const ProgressLine* line = nullptr;
    for (const ProgressLine& each : kProgressLines)
        if (each.code == code) line = &each;
    // Any code not in the table is taken as an answer, and the answer is read.
    if (line == nullptr) {
        InterpretResponse();
    } else {
        Fields.StatusText = line->text;
        Fields.StatusColor = line->colour;
        if (line->enablesInput) {
            // A request that went out without an answer may have been
            // charged: no second try from here, and the user is told so.
            SendEnded(false);
            // The call is over: input again, and Submit for another try.
            const std::string text = Fields.StatusText;
            const StatusColour colour = Fields.StatusColor;
            // EnableEntry re-runs the field checks, which may rewrite the status, so the progress
            // text and its colour are restored afterwards.
            EnableEntry(true);
            Fields.StatusText = text;
            Fields.StatusColor = colour;
        }
    }
    ShowStatus();
    return 1;
}

platform::LRESULT CAuthorizationDlg::OnCardSwiped(int kind, const CardSwiper::CCardData* card) {
    // A swipe during a request changes nothing.
    if (Authorization || Approved || RecordAdded) return 0;
    // Kind 2 starts another asynchronous read and changes nothing.
    if (kind == 2) {
        if (Reader) Reader->ReadCardAsync(GetSafeHwnd());
        return 0;
    }
    // Only kind 0 with complete card data fills the form.
    if (kind != 0 || card == nullptr || !card->IsComplete()) return 0;
    CardPresent = 1;
    // Names are cut to the 15 characters their controls and exchange accept.
    LastName = card->lastName.substr(0, 15);
    FirstName = card->firstName.substr(0, 15);
    // The control shows the masked number; the full number goes into the VisaNet or gateway record
    // below.
    Fields.Account = MaskCardNumber(card->accountNumber.c_str()).ToStd();
    Swiped = true;
    // Month and year are joined into the mmyy form the expiry field takes.
    Fields.Expiry = card->expiryMonth + card->expiryYear;
    KeyedEntry = false;
    StoredCard = false;
    const std::string& track = Fields.Mode == tekra::Country::Us ? card->track1 : card->track2;
    // The first and last characters of the track are dropped: "ABCD" gives "BC", and a track
    // shorter than 2 gives empty text.
    TrackText = track.size() >= 2 ? track.substr(1, track.size() - 2) : std::string();
    if (Fields.Mode == tekra::Country::Us) {
        VisaNetRecord.AcctNo = card->accountNumber.c_str();
        VisaNetRecord.FName = FirstName.c_str();
        VisaNetRecord.LName = LastName.c_str();
        VisaNetRecord.CardholderIdCode.SetValue('@');
        VisaNetRecord.AcctDataSourceCode.SetValue('H');
    } else {
        GatewayRecord.CardNum = card->accountNumber.c_str();
        GatewayRecord.FName = FirstName.c_str();
        GatewayRecord.LName = LastName.c_str();
        GatewayRecord.EntryMode = "MAGNETICSTRIPE";
        GatewayRecord.IsCardPresent.SetValue(true);
        GatewayCardPresent = 1;
    }
    VisaNetCardPresent = 1;
    RefreshControls();
    // The swiped card's fields are locked, while the CVD stays open unless it is marked illegible.
    for (int id : std::initializer_list<int>{kIdcLastName, kIdcFirstName, kCtlAccount, kCtlExpiry})
        EnableDlgItem(id, false);
    EnableDlgItem(kCtlCvd, CvdIllegible == 0);
    EnableDlgItem(kIdcCardPresent, true);
    EnableDlgItem(kIdcUseLastCard, false);
    UpdateButtons();
    return 0;
}

void CAuthorizationDlg::OnUseLastCard() {
    if (TakeLastCard()) {
        for (int id :
             std::initializer_list<int>{kIdcLastName, kIdcFirstName, kCtlAccount, kCtlExpiry})
            EnableDlgItem(id, false);
        EnableDlgItem(kCtlCvd, CvdIllegible == 0);
        EnableDlgItem(kIdcCardPresent, true);
    } else {
        ShowLibraryMessage("No credit card information was found for this account.",
                           platform::MB_OK);
    }
    // Set even when no card was found, so Use Last Card stays off from then on; EnableEntry tests
    // it too.
    usedLastCard_ = true;
    EnableDlgItem(kIdcUseLastCard, false);
    RefreshControls();
    UpdateButtons();
    // The focus leaves the button that can no longer be used: the CVD still
    // to key, else the next step.
    if (platform::Wnd::GetFocus() == GetDlgItem(kIdcUseLastCard)) {
        // The first usable control in the order CVD, Submit, OK, Cancel takes the focus.
        for (int id :
             std::initializer_list<int>{kCtlCvd, kIdcSubmit, platform::IDOK, platform::IDCANCEL})
            if (platform::Control* c = GetDlgItem(id); c && c->IsUsable()) {
                GotoDlgCtrl(id);
                break;
            }
    }
}

void CAuthorizationDlg::OnOffLine() {
    UpdateData(true);
    const bool checked = Fields.OffLine;
    if (Kind == "Sale") EnableDlgItem(kCtlAuthNumber, checked);
    ShowDlgItem(kIdcCardPresent, checked);
    if (Fields.Mode == tekra::Country::Us) {
        VisaNetRecord.IsOffLine.SetValue(checked);
        // In US mode, Off Line and Place in batch exclude each other; OnPlaceInBatch clears Off
        // Line the other way round.
        if (checked && Fields.PlaceInBatch) Fields.PlaceInBatch = false;
    } else {
        // In gateway mode, a sale becomes a Force while Off Line is checked, and Place in batch
        // follows the box.
        if (Kind == "Sale") GatewayRecord.TransType = checked ? "Force" : "Sale";
        Fields.PlaceInBatch = checked;
    }
    // Checking Off Line clears the authorization number, so the bank's number has to be typed
    // anew.
    if (checked) Fields.AuthNumber.clear();
    // Each click of Off Line sets Card is present back to checked.
    CardPresent = 1;
    RefreshControls();
    UpdateButtons();
}

void CAuthorizationDlg::OnPlaceInBatch() {
    UpdateData(true);
    EnableDlgItem(kIdcPreviewReceipt, Fields.PlaceInBatch);
    if (Fields.Mode == tekra::Country::Us && Fields.OffLine) {
        Fields.OffLine = false;
        VisaNetRecord.IsOffLine.SetValue(false);
        ShowDlgItem(kIdcCardPresent, false);
        RefreshControls();
    }
    UpdateButtons();
}

void CAuthorizationDlg::OnCardPresent() {
    UpdateData(true);
    if (Fields.Mode == tekra::Country::Us) {
        // The box's state goes to the record of the current mode only.
        VisaNetCardPresent = CardPresent;
    } else {
        GatewayCardPresent = CardPresent;
        GatewayRecord.IsCardPresent.SetValue(CardPresent != 0);
    }
}

void CAuthorizationDlg::OnCvdIllegible() {
    UpdateData(true);
    // While illegible is checked the CVD holds "XXX" and its field is disabled; unchecking empties
    // it.
    Fields.Cvd = CvdIllegible != 0 ? "XXX" : "";
    EnableDlgItem(kCtlCvd, CvdIllegible == 0);
    WriteControlText(kCtlCvd, Fields.Cvd);
    UpdateButtons();
}

void CAuthorizationDlg::FilterField(int id) {
    if (writingControls_) return;
    // Typing in a field the focus was sent back to clears that mark, so leaving it again is
    // checked afresh.
    if (FocusReturnedTo == id) FocusReturnedTo = 0;
    auto* edit = Item<platform::Edit>(id);
    if (edit == nullptr) return;
    const std::string typed = edit->GetWindowText();
    std::string kept = typed;
    switch (id) {
        case kCtlAccount:
            kept = KeptChars(typed, IsAccountChar);
            // Only keyed numbers go to the record, as digits: "4111-1111" gives "41111111". A
            // swiped or stored card keeps the number it already set.
            if (!Swiped && !StoredCard) {
                const std::string digits = KeptChars(kept, IsDigit);
                if (Fields.Mode == tekra::Country::Canada)
                    GatewayRecord.CardNum = digits.c_str();
                else
                    VisaNetRecord.AcctNo = digits.c_str();
            }
            break;
        case kCtlExpiry:
            kept = KeptChars(typed, IsDigit);
            if (Fields.Mode == tekra::Country::Canada)
                GatewayRecord.ExpDate = kept.c_str();
            else
                VisaNetRecord.ExpDate = kept.c_str();
            break;
        case kCtlCvd:
        case kIdcReference:
            kept = KeptChars(typed, IsDigit);
            break;
        case kCtlPostal:
            // When Fields.Country is 124, letters and spaces are allowed and turned to upper case,
            // and the gateway record takes the code without spaces: "ab1 2cd" shows as "AB1 2CD"
            // and is sent as "AB12CD".
            if (Fields.Country == 124) {
                kept = Upper(KeptChars(typed, IsPostalChar));
                if (Fields.Mode == tekra::Country::Canada)
                    GatewayRecord.Zip = Without(kept, " ").c_str();
            } else {
                // Any other country keeps digits and hyphens, and the US record takes digits only:
                // "12345-6789" gives "123456789".
                kept = KeptChars(typed, IsZipChar);
                if (Fields.Mode == tekra::Country::Us)
                    VisaNetRecord.ZipCode = KeptChars(kept, IsDigit).c_str();
            }
            break;
        case kIdcLastName:
        case kIdcFirstName: {
            kept = typed.substr(0, 15);
            StringVar& field =
                Fields.Mode == tekra::Country::Canada
                    ? (id == kIdcLastName ? GatewayRecord.LName : GatewayRecord.FName)
                    : (id == kIdcLastName ? VisaNetRecord.LName : VisaNetRecord.FName);
            field = kept.c_str();
            break;
        }
        default:
            break;
    }
    if (kept != typed) WriteControlText(id, kept);
    const int end = static_cast<int>(kept.size());
    edit->SetSel(end, end);
    // AccountBeingTyped is true only during this one UpdateButtons call, and only for account
    // edits.
    Fields.AccountBeingTyped = id == kCtlAccount;
    UpdateButtons();
    Fields.AccountBeingTyped = false;
}

bool CAuthorizationDlg::UserIsHere() const {
    const std::vector<platform::Wnd*> reachable = platform::ReachableWindows();
    // The user counts as here only when this dialog is the last of the reachable windows; any box
    // or dialog opened over it makes this false.
    return !reachable.empty() && reachable.back() == this;
}

bool CAuthorizationDlg::FocusChecksOff() const {
    // Focus checks stop during the dialog's own writes, while a link exists, after approval or a
    // written record, and when the dialog is hidden, disabled or covered.
    return writingControls_ || Authorization || Approved || RecordAdded || !IsWindow() ||
           !IsWindowVisible() || !IsWindowEnabled() || !UserIsHere();
}

void CAuthorizationDlg::OnFieldFocusLost(int id) {
    if (FocusChecksOff()) return;
    // Where the focus went: Cancel, or anything outside the dialog (a box
    // or a dialog opened over it), checks nothing and hands nothing on.
    const auto* next = dynamic_cast<const platform::Control*>(platform::Wnd::GetFocus());
    // Use Last Card is passed over as well, so pressing it from a half-keyed field is not blocked
    // by that field's check.
    if (next == nullptr || next->GetParent() != this ||
        next->GetDlgCtrlID() == platform::IDCANCEL || next->GetDlgCtrlID() == kIdcUseLastCard)
        return;
    // The reference only updates the status line and never holds a pending check.
    if (id == kIdcReference) {
        UpdateData(true);
        const char* prompt = Fields.Mode == tekra::Country::Canada
                                 ? "PLEASE ENTER ORIGINAL PNREF, OR LEAVE BLANK"
                                 : "PLEASE ENTER ORIGINAL REFERENCE NUMBER, OR LEAVE BLANK";
        // A blank reference is not all digits, so the prompt to enter or leave it blank shows.
        Fields.StatusText = AllDigits(ReferenceText) ? "PRESS SUBMIT WHEN COMPLETE" : prompt;
        Fields.StatusColor = kStatusGreen;
        ShowStatus();
        return;
    }
    if (id == kCtlAmount) {
        // The amount is left in its normalised form ("12.5" -> "12.50").
        const std::string typed = GetDlgItemText(kCtlAmount);
        const AmountCheck check = CheckAmountText(typed);
        // Only text that the check gives in a different form is rewritten; empty text and state 3
        // are left alone.
        if (check.state != 3 && !typed.empty() && check.text != typed)
            WriteControlText(kCtlAmount, check.text);
    }
    if (PendingCheck == 0) {
        // Unless this field itself is the first to fail when checked from here, nothing is held.
        if (ValidateFields(id, true) != id) return;
        // Left again as it was after the focus came back: the status line
        // keeps saying what is wrong, and the focus goes where the user went.
        if (FocusReturnedTo == id) {
            FocusReturnedTo = 0;
            return;
        }
        PendingCheck = id;
        SelectHeld(id);
        // The authorization number is not pulled back: its check passes to Off Line when the focus
        // leaves that box, as mapped in MapHandlers.
        if (id != kCtlAuthNumber)
            PostMessage(kReturnFocusMessage, static_cast<platform::WPARAM>(id));
        return;
    }
    // A field before the pending one takes the check over, unchecked.
    if (FormPosition(PendingCheck) > FormPosition(id)) {
        PendingCheck = id;
        PostMessage(kReturnFocusMessage, static_cast<platform::WPARAM>(id));
    }
}

void CAuthorizationDlg::OnFieldFocusGained(int id) {
    // Reaching the pending field clears the check, so a ReturnFocus already posted for it does
    // nothing.
    if (PendingCheck == id) PendingCheck = 0;
}

void CAuthorizationDlg::ReturnFocus(int id) {
    if (PendingCheck != id) return;  // reached meanwhile, or handed over
    platform::Control* field = GetDlgItem(id);
    const platform::Wnd* focus = platform::Wnd::GetFocus();
    const bool focusHere = focus != nullptr && (focus == this || focus->GetParent() == this);
    if (FocusChecksOff() || field == nullptr || !field->IsUsable() || !focusHere) {
        // The user is elsewhere now (a box, another dialog, a call): the
        // check is dropped rather than left to block the others.
        PendingCheck = 0;
        return;
    }
    field->SetFocus();
    SelectHeld(id);
    // Leaving this field again unchanged lets the focus go where the user sent it;
    // OnFieldFocusLost clears the mark then.
    FocusReturnedTo = id;
}

void CAuthorizationDlg::SelectHeld(int id) {
    auto* edit = Item<platform::Edit>(id);
    if (edit == nullptr) return;
    // An expired card's date is whole: the caret goes to its end, so that
    // the CVD typed on cannot replace it.
    if (id == kCtlExpiry && Fields.ExpiryState == 2) {
        const int end = static_cast<int>(edit->GetWindowText().size());
        edit->SetSel(end, end);
    } else {
        // Every other field is selected whole, so the next keys replace the failing text.
        edit->SetSel(0, -1);
    }
}

void CAuthorizationDlg::OnSubmit() {
    // A failed exchange, for example text over a MaxChars limit, stops Submit.
    if (!UpdateData(true)) return;
    if (!vendorAnswer_.errorText.empty() && Kind == "Return" && Fields.Mode == tekra::Country::Us &&
        !RecordAdded) {
        // The refund service did not give its list: Submit asks it again,
        // and the buttons then follow its answer.
        vendorNumber_.clear();
        UpdateButtons();
        return;
    }
    // Batch entries, vendor refunds and US off-line sales are finished with OK, so Submit does
    // nothing for them.
    if (Fields.PlaceInBatch || Fields.VendorRefund ||
        (Fields.Mode == tekra::Country::Us && Fields.OffLine))
        return;
    if (Authorization && Authorization->IsCallInProgress()) return;
    const int failing = ValidateFields(kCtlAuthNumber, false);
    if (failing != 0) {
        GotoDlgCtrl(failing);
        return;
    }
    if (MayNotSend()) return;
    // The link is made once and kept across retries in the same dialog.
    if (!Authorization) MakeLink(static_cast<LinkObserver&>(*this), Merchant());
    BuildRequest();
    // Address verification of a keyed Discover or Novus card (gateway).
    if (Fields.Mode == tekra::Country::Canada && KeyedEntry &&
        (Authorization->CardBrand == 4 || Authorization->CardBrand == 5)) {
        CAddressPromptDlg prompt(this);
        // A cancelled prompt leaves Street as it was.
        if (prompt.DoModal() == platform::IDOK) Authorization->Street = prompt.StreetAddress;
    }
    // The outbox entry and the record are written before anything leaves; on failure WriteSending
    // has already shown its notice.
    if (!WriteSending()) return;
    EnableEntry(false);
    GotoDlgCtrl(platform::IDCANCEL);
    Fields.StatusText = "SUBMITTING AUTHORIZATION REQUEST";
    Fields.StatusColor = kStatusGrey;
    ShowStatus();
    const std::string holder = LastName.empty() ? PatientName : FirstName + " " + LastName;
    WriteVitalLog("***** Authorization Transaction for " + holder + " *****\n");
    CCreditCardAuthorization* link = Authorization.get();
    // The send is counted as a link call, so a link dropped during it waits in retired_.
    ++inProtocol_;
    const bool sent = gate_->Send(*link, KeyedEntry, false);
    if (--inProtocol_ == 0) retired_.clear();
    // Nothing left: the gate closes as unsent and the form can be keyed again.
    if (!sent) {
        SendEnded(false);
        EnableEntry(true);
        return;
    }
    // Nothing more is done here when the link was replaced during the send, when the call still
    // runs (its answer comes as progress messages), or when it did not fail.
    if (Authorization.get() != link || link->IsCallInProgress() || !link->failed) return;
    SendEnded(false);
    // A failure after the request left, or one other than an unreached processor, goes the Cancel
    // path.
    if (!link->unreached || link->requestLeft) {
        OnCancel();
        return;
    }
    // No processor answered the connection and nothing was sent (the box
    // said so): the form stays as keyed for another try.
    DropAuthorization();
    EnableEntry(true);
    Fields.StatusText = kProcessorUnreachedStatus;
    Fields.StatusColor = kStatusRed;
    ShowStatus();
    GotoDlgCtrl(kIdcSubmit);
}

namespace {

constexpr char kOutboxUnusable[] =
    "The journal of requests sent to the bank cannot be read or written: nothing was sent. "
    "Please call technical support.";
constexpr char kRecordUnwritten[] =
    "The card transaction could not be written to the data files: nothing was sent. "
    "Please call technical support.";

}  // namespace

// Returns true when nothing may be sent: the outbox journal could not be read, or it already holds
// an entry for this linked id.
bool CAuthorizationDlg::MayNotSend() {
    bool read = true;
    const std::optional<OutboxEntry> known =
        OutboxEntryFor(DataFolderOf(Merchant()), Fields.Mode, LinkedTransId, &read);
    if (!read) {
        Notices().Notice(kOutboxUnusable, std::string(), NoticeIcon::Stop);
        return true;
    }
    // With no entry for this linked id, the request may go.
    if (!known) return false;
    // The notice names a refund when the earlier request was not a charge.
    const bool charge = OutboxCharges(known->request);
    WriteVitalLog(
        FormatText("***** Authorization: LinkedTrans- %u not sent: an earlier %s request "
                   "of it may be on the processor *****\n",
                   static_cast<unsigned>(LinkedTransId), OutboxWord(known->request)));
    Notices().Notice(MayBeOnTheCardText(!charge), std::string(), NoticeIcon::Stop);
    return true;
}

const char* CAuthorizationDlg::MayBeOnTheCardText(bool refund) {
    return refund ? "Not sent: this refund may already be credited: check with the bank first."
                  : "Not sent: this sale may already be charged: check with the bank first.";
}

bool CAuthorizationDlg::WriteSending() {
    OutboxEntry entry;
    // The kind is chosen in order: Return makes a refund, Off Line a forced sale, and anything
    // else a sale.
    entry.request = Kind == "Return" ? OutboxRequest::Refund
                    : Fields.OffLine ? OutboxRequest::ForcedSale
                                     : OutboxRequest::Sale;
    entry.linkedId = LinkedTransId;
    entry.cents = Fields.Cents;
    entry.invoice = InvoiceNumber;
    // The gate is kept in gate_ only on success; on any failure it is dropped when this function
    // returns.
    auto gate = std::make_unique<MoneyGate>(Merchant(), Fields.Mode, Notices());
    // The transaction is made new: no record of its linked id may stand.
    const MoneyOperation operation = entry.request == OutboxRequest::ForcedSale
                                         ? MoneyOperation::ForcedSale
                                         : MoneyOperation::NewRequest;
    if (!gate->Ask(operation, LinkedTransId).allowed || !gate->SendingNew(entry)) return false;
    // The record follows its entry: whatever happens once the first byte
    // is out, the books keep the transaction. The engine keeps it locked
    // from its add: the gate holds it so until the request is over.
    if (!AddSendingRecord() || !gate->Hold(TransactionRecord(), LinkedTransId)) {
        // The record is undone first and the entry marked unanswered second, the same order
        // SendEnded keeps.
        EndSendingRecord(false);
        gate->Unanswered();
        WriteVitalLog(FormatText(
            "***** Authorization: LinkedTrans- %u not sent: its record could not be added *****\n",
            static_cast<unsigned>(LinkedTransId)));
        Notices().Notice(kRecordUnwritten, std::string(), NoticeIcon::Stop);
        return false;
    }
    gate_ = std::move(gate);
    // Gate mirrors gate_ for the service base; SendEnded sets it back to null.
    Gate = gate_.get();
    return true;
}

void CAuthorizationDlg::SendEnded(bool answerStored) {
    if (!gate_) return;
    // The gate is moved out first, so a second call finds none and does nothing.
    const std::unique_ptr<MoneyGate> gate = std::move(gate_);
    Gate = nullptr;
    if (answerStored || !gate->Left()) {
        // Declined, or never sent: the record added for it goes first, then
        // its entry (a record left without its entry would read as queued).
        EndSendingRecord(false);
        if (answerStored)
            gate->Stored();
        else
            gate->Unanswered();
        return;
    }
    // The request left without an answer: the entry is marked unanswered and the record is kept.
    gate->Unanswered();
    EndSendingRecord(true);
    // The log line and warning come once per dialog, and the destructor's call skips them.
    if (sentUnanswered_) return;
    sentUnanswered_ = true;
    WriteVitalLog(
        FormatText("***** Authorization: LinkedTrans- %u was sent and no "
                   "answer came: it may have been charged *****\n",
                   static_cast<unsigned>(LinkedTransId)));
    Notices().Notice(kSentUnansweredText, std::string(), NoticeIcon::Warning);
}

bool CAuthorizationDlg::CloseCancelled() {
    DropAuthorization();
    WriteVitalLog("***** Authorization Cancelled  *****\n");
    // A cancelled dialog leaves the amount at "0" and 0 cents for the caller to read.
    Fields.Cents = 0;
    Fields.Amount = "0";
    platform::Dialog::OnCancel();
    return true;
}

void CAuthorizationDlg::OnCancel() {
    UpdateData(true);
    // The first Cancel during a call hangs up, drops the link and keeps the dialog open; only a
    // second Cancel closes it.
    if (Authorization && Authorization->IsCallInProgress()) {
        Fields.StatusText = "DISCONNECTING, PLEASE WAIT";
        Fields.StatusColor = kStatusGrey;
        ShowStatus();
        Authorization->stopFlag = true;
        Authorization->HangUp();
        SendEnded(false);
        DropAuthorization();
        EnableEntry(true);
        Fields.StatusText = "PRESS CANCEL AGAIN TO EXIT, PRESS SUBMIT TO RETRY";
        Fields.StatusColor = kStatusRed;
        ShowStatus();
        return;
    }
    // A written record cannot be taken back.
    if (RecordAdded) {
        ShowLibraryMessage(kTooLateWarning, platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // A typed off-line number that was not written yet.
    const bool typedNumber =
        Fields.OffLine && !Fields.AuthNumber.empty() && Fields.AuthNumber[0] != ' ';
    if (typedNumber &&
        ShowLibraryMessage(kCancelQuestion, platform::MB_YESNO | platform::MB_ICONQUESTION) !=
            platform::IDYES)
        return;
    CloseCancelled();
}

void CAuthorizationDlg::OnOK() {
    UpdateData(true);
    // A request that left without an answer is kept as it went: nothing
    // else is written for this transaction from here.
    if (sentUnanswered_ && !RecordAdded) {
        Notices().Notice(MayBeOnTheCardText(Kind == "Return"), std::string(), NoticeIcon::Stop);
        return;
    }
    // The field checks run only before the record is written.
    if (!RecordAdded) {
        const int failing = ValidateFields(kCtlAuthNumber, false);
        if (failing != 0) {
            GotoDlgCtrl(failing);
            return;
        }
    }
    // The expiry is saved without slashes: "12/25" gives "1225".
    Fields.Expiry = Without(Fields.Expiry, "/");
    // A forced sale (the bank's number typed) is made under a new linked id
    // only: the money table says so, and why not.
    if (!RecordAdded && Kind == "Sale" && Fields.OffLine && !Approved &&
        !MoneyStates(Merchant(), Fields.Mode)
             .Ask(MoneyOperation::ForcedSale, LinkedTransId, &Notices())
             .allowed)
        return;
    if (!RecordAdded) {
        // When saving fails, the dialog stays open.
        if (!SaveTransaction()) return;
        if (Fields.VendorRefund)
            Notices().Notice(
                FormatText(
                    kVendorRefundRecorded,
                    RefundBrandShown(GetCardTypeFromNumber(Fields.AccountNumber.c_str())).c_str()),
                std::string(), NoticeIcon::Information);
    } else if (RefundUpdate && !UpdateRefundRecord()) {
        platform::MessageBox(
            "Refund record update failed, please check the QN_Vital.log for informaion on the "
            "error",
            "Refund Update Error", platform::MB_OK | platform::MB_ICONSTOP);
    }
    // The receipt prints after the record is saved or updated, never before.
    if (PrintReceipt != 0) PrintOrPreviewReceipt(false);
    EndDialog(platform::IDOK);
}

void CAuthorizationDlg::OnPreviewReceipt() {
    UpdateData(true);
    // A receipt needs the record, so Preview saves the transaction first.
    if (!RecordAdded) {
        if (!SaveTransaction()) {
            ShowLibraryMessage(
                "The credit card transaction record must be succesfully added before a receipt "
                "will print.",
                platform::MB_OK);
            return;
        }
    } else if (RefundUpdate && !UpdateRefundRecord()) {
        platform::MessageBox(
            "Refund record update failed, please check the QN_Vital.log for informaion on the "
            "error",
            "Refund Update Error", platform::MB_OK | platform::MB_ICONSTOP);
    }
    PrintOrPreviewReceipt(true);
}

void CAuthorizationDlg::PrintOrPreviewReceipt(bool preview) {
    CPrintReceipt receipt;
    receipt.CountryMode = ModeOf(Fields.Mode);
    receipt.LinkedId = LinkedTransId;
    // Kind 1 marks a refund receipt and 0 a sale.
    receipt.Kind = Kind == "Return" ? 1 : 0;
    receipt.HeadingText = PracticeAddressText;
    receipt.DetailsText = PatientAddressText;
    receipt.TreatmentText = TransList;
    receipt.HeldMerchantName = Merchant().settings.Merchant.Name.ToStd();
    // The copy count comes from the merchant's settings.
    receipt.SetCopies(static_cast<int>(Merchant().settings.GetCopies().Value()));
    if (preview)
        receipt.PrintPreview(std::string());
    else
        receipt.Print();
}

// Error text is empty only when the service gave a list; the answer is then whether the card type
// is listed. An empty list means the service either stayed silent or answered with an error.
RefundVendorAnswer CAuthorizationDlg::LookUpRefundVendor(int cardType) {
    CRefundVendorCheck check;
    const platform::CString list = check.FetchVendorList();
    if (list.IsEmpty()) {
        if (!check.ServiceAnswered()) return RefundVendorAnswer{false, kRefundServiceSilent};
        return RefundVendorAnswer{
            false, FormatText(kRefundServiceRefused, check.StatusText().str().c_str())};
    }
    return RefundVendorAnswer{CRefundVendorCheck::IsBrandListed(list, cardType), std::string()};
}

}  // namespace tekra
