/*
 * Builds two dialogs: the list of card transactions waiting for batch authorization, and the
 * dialog that authorizes one of them by hand. The list reads the record type chosen by `mode_`
 * through its authorization queue index and builds each row's cells with overloads for the two
 * record types. It marks rows whose request awaits a check or that a processor declined, and
 * stores each row's `LinkedTransId` as item data for View and Manually Authorize to read back.
 * Send To Bank first offers to release the sales awaiting a check through `MoneyStates`, then sets
 * `SendToBank` and closes. The manual dialog is filled by `Fill` before `DoModal`; on OK,
 * `Authorize` finds, locks, rereads and rewrites the record, and the list fills again.
 */
#include "QN_TEKRA/cards/PendingAuthDlg.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/cards/ViewCCTrans.h"
#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Resources.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/drawing/bitmap.h"
#include "platform/window/layout.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

// The group and its note have no ids of their own in the template.
constexpr int kIdcPendingAuthGroup = -1;
constexpr int kIdcPendingAuthNote = -2;

// One list column: its heading, pixel width and alignment; `kColumns` is in the same order as the
// cells `CellsOf` returns, with the brand column last.
struct Column {
    const char* heading;
    int width;  // 0: the rest of the list's width
    int format;
};
const Column kColumns[] = {
    {"Amount", 60, platform::LVCFMT_RIGHT},    {"Patient Name", 160, platform::LVCFMT_LEFT},
    {"Card Name", 160, platform::LVCFMT_LEFT}, {"Dr ID", 60, platform::LVCFMT_LEFT},
    {"Date", 60, platform::LVCFMT_LEFT},       {"Time", 60, platform::LVCFMT_LEFT},
    {"Swiped", 60, platform::LVCFMT_LEFT},     {"Card", 0, platform::LVCFMT_LEFT},
};
// The sum of the seven fixed widths (60+160+160+60+60+60+60 = 620); the Card column gets the
// list's client width less this, so a client width of 816 gives it 196.
constexpr int kFixedWidths = 620;

// | button             | faces: normal, pressed, hover, disabled | tooltip | caption on the faces |
struct ButtonFace {
    int id;
    // Bitmap resource ids in the order normal, pressed, hover, disabled; all zero means the button
    // keeps its plain look (only Close).
    std::uint32_t faces[4];
    const char* tip;
    const char* caption;  // drawn over its faces
};
// The order must match the `buttons` array in `BindButtons` (view, manual, send, close), and its
// first three entries pair with the three bar colours in `AddPendingAuthFaces`.
constexpr ButtonFace kButtons[] = {
    {kIdcPendingAuthView, {3209, 3215, 3242, 3213}, "View the selected transaction", "View Trans"},
    {kIdcManuallyAuthorize,
     {3218, 3221, 3236, 3264},
     "Manually authorize the selected transaction",
     "Manually Authorize"},
    {kIdcPendingAuthSend,
     {3226, 3228, 3240, 3227},
     "Start the authorization process with the bank",
     "Send To Bank"},
    {platform::IDOK, {0, 0, 0, 0}, "Close the window", ""},
};
// Pixel sizes used by `BindButtons` to place the list, the group and the buttons.
constexpr int kListHeight = 200, kButtonWidth = 150, kButtonHeight = 24, kMargin = 10;

// Registers the painted faces of the first three buttons in the library resources, once per
// process because of `call_once`. Each face is drawn by `CaptionFaceBytes` from the button's
// caption, the state index cast to `FaceState` (0 to 3, in the faces order) and that button's bar
// colour.
void AddPendingAuthFaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        const platform::COLORREF bars[] = {platform::RGB(40, 90, 200), platform::RGB(200, 120, 20),
                                           platform::RGB(30, 150, 60)};
        // The bound is the three colours, so Close, the fourth entry, gets no faces; this matches
        // its zero ids.
        for (std::size_t b = 0; b < std::size(bars); ++b)
            for (int state = 0; state < 4; ++state)
                LibraryResources().AddResource(
                    ResourceType::Bitmap, kButtons[b].faces[state],
                    CaptionFaceBytes(kButtons[b].caption, static_cast<FaceState>(state), bars[b]));
    });
}

// Gives "<app> <product> <words>", used for both dialogs' titles.
std::string Title(const char* words) {
    return FormatText("%s %s %s", AppName().c_str(), ProductName().c_str(), words);
}

// The posts of mode `mode`'s records that wait for a check (none for a mode
// of neither country).
std::set<std::uint32_t> WaitingForCheck(int mode) {
    // Any other mode gives an empty set, so no row gets the sent mark and `ReleaseSentOnesAsked`
    // returns at once.
    if (mode != 0 && mode != 1) return {};
    return SentWithoutAnswer(GetDataDir(), mode == 1 ? Country::Canada : Country::Us);
}

// Puts a minus sign before the cents text for a credit or return; if `CentsText` gives "12.50", a
// credit shows "-12.50".
std::string Amount(std::int64_t cents, bool negative) {
    const std::string text = CentsText(Cents(cents));
    return negative ? "-" + text : text;
}

// The cells of a queued record but the brand.
std::vector<std::string> CellsOf(const BaseVISANETTRANS_LIB& r) {
    // The seven cells follow the first seven columns; the brand is added separately by `FillList`.
    // A source code of 'X' (keyed, not swiped) shows "N".
    return {Amount(r.AuthAmt.Cents(), std::strcmp(r.Code.GetText(), "CR") == 0),
            r.PatientName.ToStd(),
            FormatText("%s %s", r.FName.GetText(), r.LName.GetText()),
            FormatText("%u", static_cast<unsigned>(r.ProviderId.Value())),
            DateText(r.Date, 0),
            ListTimeText(r.Time.Value()),
            r.AcctDataSourceCode.Value() == 'X' ? "N" : "Y"};
}
// Canadian records take the amount from `AuthAmt_100`, treat "Return" as negative and show "N"
// when the entry mode is the manual one.
std::vector<std::string> CellsOf(const BaseGLOBALTRANS_LIB& r) {
    return {Amount(r.AuthAmt_100.Cents(), std::strcmp(r.TransType.GetText(), "Return") == 0),
            r.PatientName.ToStd(),
            FormatText("%s %s", r.FName.GetText(), r.LName.GetText()),
            FormatText("%u", static_cast<unsigned>(r.ProviderId.Value())),
            DateText(r.Date, 1),
            ListTimeText(r.Time.Value()),
            std::strcmp(r.EntryMode.GetText(), kManualEntryMode) == 0 ? "N" : "Y"};
}

// True when a processor's answer declined the queued record: its answer's
// text is stored, and it is not the text a record written without a call
// carries.
bool DeclinedByProcessor(const std::string& answerText) {
    // Trimming makes an answer of only blanks count as no answer. "  " is therefore not a decline,
    // and neither are the offline and credit texts written without a processor call.
    const std::string text = Trimmed(answerText);
    return !text.empty() && text != kOffLineAnswerText && text != kCreditAnswerText;
}
bool DeclinedByProcessor(const BaseVISANETTRANS_LIB& r) {
    return DeclinedByProcessor(r.strResponseText.ToStd());
}
bool DeclinedByProcessor(const BaseGLOBALTRANS_LIB& r) {
    return DeclinedByProcessor(r.ResultText.ToStd());
}

// These accessors let the generic lambdas in `FillList`, `Fill` and `Authorize` use one name for
// fields that differ between the two record types.
const char* CardNumberOf(const BaseVISANETTRANS_LIB& r) {
    return r.AcctNo.GetText();
}
const char* CardNumberOf(const BaseGLOBALTRANS_LIB& r) {
    return r.CardNum.GetText();
}
const DollarVar& AmountOf(const BaseVISANETTRANS_LIB& r) {
    return r.AuthAmt;
}
const DollarVar& AmountOf(const BaseGLOBALTRANS_LIB& r) {
    return r.AuthAmt_100;
}
const StringVar& ZipOf(const BaseVISANETTRANS_LIB& r) {
    return r.ZipCode;
}
const StringVar& ZipOf(const BaseGLOBALTRANS_LIB& r) {
    return r.Zip;
}

}  // namespace

// Types 4 and anything outside 1 to 6 give null, which `FillList` shows as "Unknown".
const char* PendingAuthBrandName(int cardType) {
    switch (cardType) {
        case 1:
            return "Visa";
        case 2:
            return "MC";
        case 3:
            return "AmEx";
        case 5:
            return "Disc";
        case 6:
            return "Dine";
        default:
            return nullptr;
    }
}

// --- the pending list ---

CPendingAuthDlg::CPendingAuthDlg(const MerchantContext& merchant, int mode,
                                 bool allowManualAuthorize, platform::Wnd* parent)
    : platform::Dialog(kPendingAuthDialog, "Norvale Tollis -  Pending Credit Card Authorizations",
                       parent),
      merchant_(merchant),
      mode_(mode),
      allowManual_(allowManualAuthorize ? 1 : 0) {
    using platform::ControlKind;
    DeclareControl({kIdcPendingAuthList, ControlKind::ReportList, ""});
    constexpr const char* kOptions = "Selected Transaction Options";
    DeclareControl({kIdcPendingAuthGroup, ControlKind::GroupBox, kOptions});
    DeclareControl({kIdcPendingAuthNote, ControlKind::Static,
                    "A transaction must be selected for these buttons.", "", kOptions});
    DeclareControl({kIdcPendingAuthView, ControlKind::Button, "View Trans", "", kOptions});
    DeclareControl(
        {kIdcManuallyAuthorize, ControlKind::Button, "Manually Authorize", "", kOptions});
    DeclareControl({kIdcPendingAuthSend, ControlKind::Button, "Send To Bank", "", kOptions});
    // The three buttons side by side under the note, in their frame.
    platform::DeclareLayout(TemplateId(),
                            {.beside = {{kIdcManuallyAuthorize, kIdcPendingAuthView},
                                        {kIdcPendingAuthSend, kIdcManuallyAuthorize}}});
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "Close", "", "", 0, platform::kStyleDefaultButton});
    // Each button id is routed to its handler; the list itself has no command.
    MapCommand(kIdcPendingAuthView, [this] { ViewSelected(); });
    MapCommand(kIdcManuallyAuthorize, [this] { ManuallyAuthorize(); });
    // The order matters: the sales awaiting a check are offered for release before the flag is set
    // and the dialog closes, so the batch run the caller starts sees any released ones. The caller
    // reads `SendToBank` after the dialog returns OK.
    MapCommand(kIdcPendingAuthSend, [this] {
        ReleaseSentOnesAsked();
        SendToBank = 1;
        EndDialog(platform::IDOK);
    });
}

// The report list control created from the declaration with id 3144.
platform::ListCtrl* CPendingAuthDlg::List() const {
    return Item<platform::ListCtrl>(kIdcPendingAuthList);
}

// Places everything by fixed pixels. With the constants, the group starts at 220, the note at 238
// and the button row at 262, and the width is 840. The window becomes {100, 100, 940, 536}, and
// the group box spans from 220 to 296.
void CPendingAuthDlg::BindButtons() {
    // The list on top; below it the group with its note and, side by side,
    // the buttons, each where it takes its clicks.
    const int group = kMargin + kListHeight + kMargin;
    const int note = group + 18;
    const int foot = note + 24;
    const int width = 2 * kMargin + kPendingAuthListWidth;
    MoveWindow({100, 100, 100 + width, 100 + foot + kButtonHeight + 2 * kMargin + 30});
    List()->MoveWindow({kMargin, kMargin, kMargin + kPendingAuthListWidth, kMargin + kListHeight});
    if (platform::Control* box = GetDlgItem(kIdcPendingAuthGroup))
        box->MoveWindow({kMargin, group, width - kMargin, foot + kButtonHeight + kMargin});
    if (platform::Control* text = GetDlgItem(kIdcPendingAuthNote))
        text->MoveWindow({2 * kMargin, note, width - 2 * kMargin, note + 20});
    AddPendingAuthFaces();
    CBMButton* buttons[] = {&viewButton_, &manualButton_, &sendButton_, &closeButton_};
    int left = 2 * kMargin;
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        CBMButton& button = *buttons[i];
        // A button already subclassed, or one that cannot be subclassed, is skipped; `left` is
        // then not advanced, so the next button takes its slot.
        if (button.IsWindow() || !button.SubclassDlgItem(kButtons[i].id, *this)) continue;
        button.MoveWindow({left, foot, left + kButtonWidth, foot + kButtonHeight});
        // Only Close has zero faces; it is still moved and given its tooltip, but keeps the plain
        // look.
        if (kButtons[i].faces[0] != 0) {
            button.SetFaceResources(kButtons[i].faces[0], kButtons[i].faces[1],
                                    kButtons[i].faces[2], kButtons[i].faces[3]);
            button.CaptionOverFace = true;
            // After the move the size is taken from the face bitmap, so the drawn size can differ
            // from 150 by 24.
            button.SizeToFace();
        }
        button.SetToolTipText(kButtons[i].tip);
        left += kButtonWidth + kMargin;
    }
}

// The base initialisation runs first so the controls exist before `BindButtons` subclasses and
// moves them.
bool CPendingAuthDlg::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    BindButtons();
    // Manually Authorize is usable only when the maker allowed it.
    EnableDlgItem(kIdcManuallyAuthorize, allowManual_ != 0);
    platform::ListCtrl* list = List();
    list->SetExtendedStyle(platform::LVS_EX_FULLROWSELECT);
    const int listWidth = list->GetClientRect().Width();
    int index = 0;
    for (const Column& c : kColumns)
        list->InsertColumn(index++, c.heading, c.format,
                           c.width > 0 ? c.width : listWidth - kFixedWidths);
    FillList();
    // The first row is selected so View and Manually Authorize work without a click.
    if (list->GetItemCount() > 0)
        list->SetItemState(0, platform::LVIS_SELECTED, platform::LVIS_SELECTED);
    list->SetFocus();
    // False because the focus was just set on the list.
    return false;
}

// Rebuilds the whole list on each call and resets the title and `Totals`. The set of sales
// awaiting a check is read once per fill.
void CPendingAuthDlg::FillList() {
    SetWindowText(Title("Pending Authorizations"));
    Totals.Reset();
    platform::ListCtrl* list = List();
    list->DeleteAllItems();
    const std::set<std::uint32_t> waiting = WaitingForCheck(mode_);
    // `Visit` calls the lambda with the record type of `mode_`, so `r` is either the United States
    // or the Canadian record.
    CountryRecord(mode_).Visit([&](auto& r) {
        const IndexDefinition* index = AuthorizationQueueIndex(*r.File());
        // Without a queue index the list stays empty.
        if (index == nullptr) return;
        // Walks the index from its first key and stops at the first position that is not positive
        // or the first record that is already authorized.
        for (std::int32_t at = r.FindFirst(*index, nullptr, nullptr);
             at > 0 && !r.bAuthorized.Value(); at = r.FindNext(*index, false, nullptr, nullptr)) {
            std::vector<std::string> cells = CellsOf(r);
            // The awaiting-check mark wins over the declined mark; both go before the patient
            // name, cell 1.
            if (waiting.count(r.LinkedTransId.Value()) != 0)
                cells[1] = kSentNoAnswerMark + cells[1];
            else if (DeclinedByProcessor(r))
                cells[1] = kDeclinedMark + cells[1];
            const char* brand = PendingAuthBrandName(GetCardTypeFromNumber(CardNumberOf(r)));
            // `CardBrand` ends up holding the brand of the last row added. The unknown-card box
            // appears once for each such row, while the list fills.
            CardBrand = brand != nullptr ? brand : "Unknown";
            if (brand == nullptr) ShowLibraryMessage(kUnknownCardInBatch, platform::MB_OK);
            const int row = list->InsertItem(list->GetItemCount(), cells[0]);
            for (std::size_t c = 1; c < cells.size(); ++c)
                list->SetItemText(row, static_cast<int>(c), cells[c]);
            // The brand goes in column 7 (`cells.size()`), the Card column.
            list->SetItemText(row, static_cast<int>(cells.size()), CardBrand);
            // The linked id is the row's key for `ViewSelected` and `ManuallyAuthorize`; the row's
            // position in the list is never used for this.
            list->SetItemData(row, static_cast<platform::LPARAM>(r.LinkedTransId.Value()));
        }
    });
}

// Does nothing when no sale awaits a check. Otherwise it asks with a summary and, on Yes, releases
// each sale through the money table, then reports the ones the table kept.
void CPendingAuthDlg::ReleaseSentOnesAsked() {
    const std::set<std::uint32_t> waiting = WaitingForCheck(mode_);
    if (waiting.empty()) return;
    const MoneyStates states(merchant_, mode_ == 1 ? Country::Canada : Country::Us);
    // What may be on the card, in the table's words for a post of it.
    std::string question;
    // One line for each group that `Group` returns. For example, sales and refunds in different
    // states give two lines joined by a newline, then the closing question.
    for (const MoneyGroup& group : states.Group(MoneyOperation::BatchPost, waiting))
        question += (question.empty() ? "" : "\n") +
                    FormatText(kSentOnesWaiting, group.count,
                               group.refunds ? "refund(s)" : "sale(s)", group.reason.c_str());
    question += kSendSentOnesAgain;
    // No is the default: a card that may be charged is sent again only on
    // the operator's deliberate word, never by Enter alone.
    if (ShowLibraryMessage(question, platform::MB_YESNO | platform::MB_ICONSTOP |
                                         platform::MB_DEFBUTTON2) != platform::IDYES)
        return;
    // Each under its record's lock: a sale another workstation still holds
    // may be on its way to the bank there, and keeps its mark.
    std::vector<MoneyGroup> kept;
    for (std::uint32_t id : waiting) {
        // A released id needs no further work; every other one is counted under its refund flag
        // and the table's reason.
        const MoneyVerdict verdict = states.Release(id, nullptr);
        if (verdict.allowed) continue;
        const bool refund = IsRefundState(verdict.state);
        auto at = std::find_if(kept.begin(), kept.end(), [&](const MoneyGroup& g) {
            return g.refunds == refund && g.reason == verdict.reason;
        });
        // A new (refund, reason) pair starts at 0 and is counted on the next line.
        if (at == kept.end()) at = kept.insert(kept.end(), MoneyGroup{refund, verdict.reason, 0});
        ++at->count;
    }
    std::string told;
    for (const MoneyGroup& group : kept)
        told += (told.empty() ? "" : "\n") + FormatText(kSentOnesKept, group.count,
                                                        group.refunds ? "refund(s)" : "sale(s)",
                                                        group.reason.c_str());
    // The box appears only when at least one sale stayed marked.
    if (!told.empty()) ShowLibraryMessage(told, platform::MB_OK | platform::MB_ICONSTOP);
}

// Nothing happens without a selection or when the caller left `ViewTransaction` empty.
void CPendingAuthDlg::ViewSelected() {
    const int row = List()->GetNextSelected(-1);
    if (row < 0 || !ViewTransaction) return;
    ViewTransaction(static_cast<std::uint32_t>(List()->GetItemData(row)));
}

// Requires a selection and a Yes to the warning. If `Fill` finds no record for the row's id, no
// dialog opens. The list is refilled only when the manual dialog ends with OK.
void CPendingAuthDlg::ManuallyAuthorize() {
    const int row = List()->GetNextSelected(-1);
    if (row < 0) return;
    if (ShowLibraryMessage(kManualAuthorizeWarning, platform::MB_YESNO | platform::MB_ICONSTOP) !=
        platform::IDYES)
        return;
    CManualAuthorizeDlg2 manual(merchant_, mode_, this);
    if (!manual.Fill(static_cast<std::uint32_t>(List()->GetItemData(row)))) return;
    if (manual.DoModal() == platform::IDOK) FillList();
}

// --- manual authorization ---

namespace {

// The pointer to member lets `DoDataExchange` bind each edit to its string in one loop.
struct TextField {
    int id;
    const char* label;
    std::string CManualAuthorizeDlg2::*member;
};
// The constructor declares the edits in this order; the authorization number is the only one that
// takes typing.
const TextField kTextFields[] = {
    {kIdcManualAccount, "Acct #:", &CManualAuthorizeDlg2::AccountNumber},
    {kIdcManualAuthNumber, "Authorization #:", &CManualAuthorizeDlg2::AuthNumber},
    {kIdcManualAmount, "Amount:", &CManualAuthorizeDlg2::Amount},
    {kIdcManualExpiry, "Exp Date:", &CManualAuthorizeDlg2::Expiry},
    {kIdcManualFirstName, "Card Holder Name:", &CManualAuthorizeDlg2::FirstName},
    {kIdcManualLastName, "", &CManualAuthorizeDlg2::LastName},
    {kIdcManualZip, "Zip Code:", &CManualAuthorizeDlg2::Zip},
    {kIdcManualMerchant, "Merchant ID:", &CManualAuthorizeDlg2::MerchantId},
    {kIdcManualPatient, "Patient:", &CManualAuthorizeDlg2::Patient},
    {kIdcManualAccountId, "Account ID:", &CManualAuthorizeDlg2::AccountId},
};

// The check boxes bind to `int` members in the same way; they are declared disabled, so they only
// display.
struct CheckField {
    int id;
    const char* caption;
    int CManualAuthorizeDlg2::*member;
};
const CheckField kCheckFields[] = {
    {kIdcManualCardPresent, "Card Was Present?", &CManualAuthorizeDlg2::CardPresent},
    {kIdcManualOffline, "Was Authorization Offline?", &CManualAuthorizeDlg2::Offline},
};

// Finds the transaction `linkedId` in `r` without a lock; false when none.
template <class Record>
bool FindLinked(Record& r, std::uint32_t linkedId) {
    const IndexDefinition* index = IndexNamed(*r.File(), kLinkedTransIdIndex);
    // A positive result from the lookup means the record is now positioned on the transaction.
    return index != nullptr && r.FindByValues(*index, true, {linkedId}) > 0;
}

// `counter` gives the transaction number.
void WriteManual(BaseVISANETTRANS_LIB& r, const std::string& number, PaymentSettings& counter) {
    r.AuthCode = number.c_str();
    r.strResponseText = kManualAuthResponse;
    r.bAuthorized.SetValue(true);
    r.AuthSourceCode.SetValue('E');
    r.ReturnedACI.SetValue(' ');
    r.ResponseCode = "  ";
    r.AVSResultCode.SetValue('0');
    r.Identifier = "000000000000000";
    r.ValidationCode = "    ";
    r.strRefNumber = "            ";
    // Each call takes the next number from the counter of the merchant given to the dialog.
    r.SequenceNo.SetValue(counter.TakeNextTransID());
    r.IsOffLine.SetValue(true);
}

// The Canadian counterpart writes its own field set, also marking the record authorized and
// offline.
void WriteManual(BaseGLOBALTRANS_LIB& r, const std::string& number, PaymentSettings& counter) {
    r.ApprovalCode = number.c_str();
    r.ResultText = kManualAuthResponse;
    r.bAuthorized.SetValue(true);
    r.IsOffLine.SetValue(true);
    r.TransactionId = "000000000000000";
    r.PNRef.SetValue(-1);
    r.Result.SetValue(-1);
    r.AVSResp.SetValue('0');
    r.ValCode = "    ";
    r.SequenceNo.SetValue(counter.TakeNextTransID());
}

}  // namespace

// The number edit is limited to `kManualAuthNumberLimit` characters, and every other edit is
// read-only.
CManualAuthorizeDlg2::CManualAuthorizeDlg2(const MerchantContext& merchant, int mode,
                                           platform::Wnd* parent)
    : platform::Dialog(kManualAuthorizeDialog, "Manual Authorization", parent),
      merchant_(merchant),
      mode_(mode) {
    using platform::ControlKind;
    constexpr const char* kInformation = "Transaction Information";
    DeclareControl({0, ControlKind::GroupBox, kInformation});
    for (const TextField& f : kTextFields) {
        platform::ControlDeclaration d{f.id, ControlKind::Edit, "", f.label, kInformation};
        if (f.id == kIdcManualAuthNumber) {
            d.limit = kManualAuthNumberLimit;
        } else {
            d.style = platform::kStyleReadOnly;
        }
        DeclareControl(d);
    }
    for (const CheckField& f : kCheckFields) {
        platform::ControlDeclaration d{f.id, ControlKind::CheckBox, f.caption, "", kInformation};
        d.disabled = true;
        DeclareControl(d);
    }
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "OK", "", "", 0, platform::kStyleDefaultButton});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
    // The last name beside the first, named on the screen (the template's
    // one label stands for the pair).
    platform::DeclareLayout(TemplateId(), {.beside = {{kIdcManualLastName, kIdcManualFirstName}},
                                           .captions = {{kIdcManualLastName, kLastNameCaption}}});
}

// `LinkedTransId` is kept even when no record is found, and `Authorize` looks the record up again
// by it. `AuthNumber` is cleared and `Offline` is always 0.
bool CManualAuthorizeDlg2::Fill(std::uint32_t linkedId) {
    bool found = false;
    LinkedTransId = linkedId;
    CountryRecord(mode_).Visit([&](auto& r) {
        if (!FindLinked(r, linkedId)) return;
        found = true;
        // Only the masked number is held, so the full card number never reaches the dialog's
        // fields.
        AccountNumber = MaskCardNumber(CardNumberOf(r)).ToStd();
        AuthNumber.clear();
        Amount = "$" + CentsText(Cents(AmountOf(r).Cents()));
        // Any code other than 'N', including a blank, counts as card present.
        CardPresent = r.CardholderIdCode.Value() != 'N' ? 1 : 0;
        Expiry = ExpiryText(r.ExpDate.ToStd());
        FirstName = r.FName.ToStd();
        LastName = r.LName.ToStd();
        Offline = 0;
        Zip = ZipOf(r).ToStd();
        MerchantId = MerchantText(r.ProviderId.Value());
        Patient = r.PatientName.ToStd();
        AccountId = r.strAccountID.ToStd();
    });
    return found;
}

bool CManualAuthorizeDlg2::OnInitDialog() {
    LayOutInGrid();
    SetWindowText(Title("Manual Authorization"));
    if (!okButton_.IsWindow()) okButton_.SubclassDlgItem(platform::IDOK, *this);
    if (!cancelButton_.IsWindow()) cancelButton_.SubclassDlgItem(platform::IDCANCEL, *this);
    return platform::Dialog::OnInitDialog();
}

void CManualAuthorizeDlg2::DoDataExchange(platform::DataExchange& exchange) {
    // The same tables serve both directions, so the edits and the members stay paired by id.
    for (const TextField& f : kTextFields) exchange.Text(f.id, this->*f.member);
    for (const CheckField& f : kCheckFields) exchange.Check(f.id, this->*f.member);
}

void CManualAuthorizeDlg2::OnOK() {
    // Reading the controls first puts the typed number into `AuthNumber` before it is checked.
    if (!UpdateData(true)) return;
    if (AuthNumber.empty()) {
        ShowLibraryMessage(kNeedAuthorizationNumber, platform::MB_OK);
        // An empty number keeps the dialog open with the focus on the number edit.
        GotoDlgCtrl(kIdcManualAuthNumber);
        return;
    }
    Authorize();
    // Closes with OK whether or not the record was changed, so the caller refills the list and
    // shows the record's current state.
    EndDialog(platform::IDOK);
}

// The order is: find, lock, reread under the lock, check the state, ask the money table, write,
// update, resolve the pending request, unlock, log. Every early return that holds the lock
// releases it first.
void CManualAuthorizeDlg2::Authorize() {
    CountryRecord(mode_).Visit([&](auto& r) {
        if (!FindLinked(r, LinkedTransId)) return;
        BoxNotices boxes;
        const MoneyStates states(merchant_, mode_ == 1 ? Country::Canada : Country::Us);
        // On a lock failure nothing is written; `Judge` reports, through `boxes`, that the request
        // may be on its way.
        if (!r.LockRecord()) {
            WriteVitalLog("Cannot Lock the Visanet record\n");
            // Another workstation holds it: its request may be on its way
            // (a refund's, told as a refund).
            MoneyStates::Judge(MoneyOperation::AuthorizeByHand,
                               IsRefund(r) ? MoneyState::RefundSending : MoneyState::Sending,
                               LinkedTransId, &boxes);
            return;
        }
        // Read again under the lock: another workstation's batch run (or a
        // settlement) may have changed it since the list was filled; its
        // processor's answer is kept.
        if (r.Reread() != 0 || r.LinkedTransId.Value() != LinkedTransId) {
            r.UnlockRecord();
            return;
        }
        // A record authorized or settled since the list filled keeps its processor's answer and is
        // left as it is.
        if (r.bAuthorized.Value() || !SettledDateOf(r).IsEmpty()) {
            r.UnlockRecord();
            WriteVitalLog(FormatText(
                "***** Transaction for %s was authorized before; not manually authorized *****\n",
                r.PatientName.GetText()));
            ShowLibraryMessage(kAlreadyAuthorized, platform::MB_OK);
            return;
        }
        // A refusal from the money table leaves the record unchanged.
        if (!states.Ask(MoneyOperation::AuthorizeByHand, LinkedTransId, &boxes, true).allowed) {
            r.UnlockRecord();
            return;
        }
        WriteManual(r, AuthNumber, merchant_.settings);
        // Only an update result of 1 counts as written, and only then is the waiting request
        // resolved.
        const bool written = r.Update() == 1;
        // The bank's number is the answer: a request of it that waited for
        // a check is resolved (before the lock goes, so that no run sees the
        // sale authorized with its request still standing).
        if (written)
            PostAnswered(DataFolderOf(merchant_), mode_ == 1 ? Country::Canada : Country::Us,
                         LinkedTransId);
        r.UnlockRecord();
        WriteVitalLog(std::string("***** Transaction for ") + r.PatientName.GetText() +
                      " was manually authorized *****\n");
    });
}

}  // namespace tekra
