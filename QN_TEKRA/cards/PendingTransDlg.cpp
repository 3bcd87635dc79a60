/*
 * Shows a dialog that lists card transactions that are authorized but not yet settled, or those
 * settled on a picked date, with per-card totals below the list. It also offers a provider filter
 * and a manual way to mark a transaction settled. The constructor declares the controls and their
 * layout and maps each command. OnInitDialog then places the buttons, builds the columns, fills
 * the provider combo and builds the pending list. BuildPending and BuildSettled both clear the
 * list, the totals and rowProviders_, walk the mode's record file through Walk, add rows with
 * AddRow, and end in FinishList. OnCustomDraw reads rowProviders_ and SelectedProvider to colour
 * each row. Send To Bank only records the choice in SendChosen and closes the dialog with IDOK.
 */
#include "QN_TEKRA/cards/PendingTransDlg.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/payments/Merchant.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/drawing/drawing.h"
#include "platform/window/layout.h"

namespace tekra {
namespace {

// Index names handed to Walk: the pending view walks the first, and the settled-date view walks
// the second.
constexpr const char kPendingIndex[] = "NOT SETTLED";
constexpr const char kSettledIndex[] = "BY DATE-PROVIDER SETTLED";
// Background for rows of the selected provider in the mode 0 pending view; the second colour is
// used while such a row is selected.
constexpr platform::COLORREF kPendingGreen = platform::RGB(152, 251, 152);
constexpr platform::COLORREF kPendingGreenSelected = platform::RGB(32, 178, 170);

struct PendingListColumn {
    const char* heading;
    // A width of 0 makes OnInitDialog give the column kPendingListWidth minus kFixedWidths.
    int width;  // 0: the rest
    int format;
};

// Column order must match the order of cells that RowOf returns, because AddRow puts cell c into
// column c.
const PendingListColumn kColumns[] = {
    {"Batch", 50, platform::LVCFMT_LEFT},    {"Amount", 50, platform::LVCFMT_RIGHT},
    {"Pat Name", 80, platform::LVCFMT_LEFT}, {"Name", 150, platform::LVCFMT_LEFT},
    {"Dr ID", 45, platform::LVCFMT_LEFT},    {"Auth Code", 65, platform::LVCFMT_LEFT},
    {"Date", 60, platform::LVCFMT_LEFT},     {"Time", 60, platform::LVCFMT_LEFT},
    {nullptr, 120, platform::LVCFMT_LEFT},  // the transaction id, by mode
    {"Swiped", 50, platform::LVCFMT_LEFT},   {"Card", 0, platform::LVCFMT_LEFT},
};
// Position of the Dr ID cell, which AddRow parses back to an integer to record which provider each
// row belongs to.
constexpr int kDrIdColumn = 4;

// The buttons and their tooltips, left to right along the foot.
struct ButtonTip {
    int id;
    const char* tip;
};
// BindButtons pairs this table with its own button array by index, so the two orders must agree.
constexpr ButtonTip kButtonTips[] = {
    {kIdcViewTrans, "View the selected transaction"},
    {kIdcMarkSettled, "Mark the selected transaction as settled"},
    {kIdcViewRefresh, "View the previously settled transactions for the date specified"},
    {kIdcPrintPending, "Print the pending settlement transactions"},
    {kIdcSendToBank, "Start the settlement process with the bank"},
    {platform::IDCANCEL, "Close the window"},
};
// Pixel sizes used by BindButtons to place the list and the row of buttons.
constexpr int kListHeight = 200, kButtonWidth = 110, kButtonHeight = 24, kMargin = 10;
constexpr int kFixedWidths = 710;

std::string Unsigned(unsigned value) {
    return FormatText("%u", value);
}

// A record counts as pending only when it is authorized and its settled date is still empty.
bool Pending(bool authorized, const DateVar& settled) {
    return authorized && settled.IsEmpty();
}

}  // namespace

// The time is packed as decimal digits, e.g. 143005 gives 143005/10000%100 = 14, 143005/100%100 =
// 30 and 143005%100 = 5, so "14:30:05"; digits above six are dropped by the %100.
std::string ListTimeText(std::uint32_t hhmmss) {
    return FormatText("%02u:%02u:%02u", hhmmss / 10000 % 100, hhmmss / 100 % 100, hhmmss % 100);
}

// SelectedProvider starts at the merchant's own id, so the list opens filtered to that provider
// until the combo changes it.
CPendingTransDlg::CPendingTransDlg(const MerchantContext& merchant, int mode, bool allowMarkSettled,
                                   bool leaveOutAllProviders, platform::Wnd* parent)
    : platform::Dialog(kPendingTransDialog,
                       AppName() + " " + ProductName() + " Pending Transactions", parent),
      SelectedProvider(merchant.merchantId),
      merchant_(merchant),
      mode_(mode),
      allowMarkSettled_(allowMarkSettled),
      leaveOutAll_(leaveOutAllProviders) {
    using platform::ControlKind;
    DeclareControl({kIdcPendingList, ControlKind::ReportList, ""});
    DeclareControl({kIdcViewSettled, ControlKind::CheckBox, "View Settled?"});
    DeclareControl({kIdcSettledDate, ControlKind::DatePicker, ""});
    DeclareControl({kIdcProviderCombo, ControlKind::DropDownList, "", "Provider:"});
    platform::ControlDeclaration note{kIdcGreenNote, ControlKind::Static,
                                      "Transaction highlighted in green will be settled."};
    // Hidden at first; FillProviders shows it only when there is more than one provider to choose
    // from.
    note.hidden = true;
    DeclareControl(note);
    DeclareControl({kIdcViewTrans, ControlKind::Button, "View Trans"});
    platform::ControlDeclaration mark{kIdcMarkSettled, ControlKind::Button, "Mark As Settled"};
    // FinishList also keeps this button disabled whenever allowMarkSettled is false, even when
    // rows exist.
    mark.disabled = !allowMarkSettled;
    DeclareControl(mark);
    DeclareControl({kIdcViewRefresh, ControlKind::Button, "View"});
    DeclareControl({kIdcPrintPending, ControlKind::Button, "Print"});
    DeclareControl({kIdcSendToBank, ControlKind::Button, "Send To Bank"});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Close"});
    // Each card column gets a block of 8 ids, so cell (c, r) is kIdcTotalsFirst + 8*c + r; e.g.
    // column 2, row 3 is kIdcTotalsFirst + 19. The blocks stay apart only while kRowCount is at
    // most 8.
    for (int c = 0; c < CardTotals::kColumnCount; ++c) {
        for (int r = 0; r < CardTotals::kRowCount; ++r)
            DeclareControl({kIdcTotalsFirst + 8 * c + r, ControlKind::Static, ""});
    }
    // The date beside "View Settled?"; the totals as a grid: a row per
    // total, a column per card.
    platform::DialogLayout layout{.beside = {{kIdcSettledDate, kIdcViewSettled}}};
    // The grid names the same ids as the statics declared above, which places them as rows per
    // total and columns per card.
    platform::DialogLayout::Grid totals;
    totals.columnHeads = {"Visa", "MC", "MC & Visa", "Discover", "AmEx", "Total"};
    for (int r = 0; r < CardTotals::kRowCount; ++r) {
        totals.rowLabels.push_back(CardTotals::kRowLabels[r]);
        totals.cells.emplace_back();
        for (int c = 0; c < CardTotals::kColumnCount; ++c)
            totals.cells.back().push_back(kIdcTotalsFirst + 8 * c + r);
    }
    layout.grids.push_back(totals);
    platform::DeclareLayout(TemplateId(), layout);

    // The row's item data holds the linked transaction id set by AddRow. Nothing happens when no
    // row is selected or no ViewTransaction callback is set.
    MapCommand(kIdcViewTrans, [this] {
        const int row = List()->GetNextSelected(-1);
        if (row < 0 || !ViewTransaction) return;
        ViewTransaction(static_cast<std::uint32_t>(List()->GetItemData(row)));
    });
    MapCommand(kIdcMarkSettled, [this] { MarkAsSettled(); });
    MapCommand(kIdcViewRefresh, [this] { Refresh(); });
    MapCommand(kIdcViewSettled, [this] { Refresh(); });
    // Printing uses only the country mode and ignores the list's current provider filter or view.
    MapCommand(kIdcPrintPending, [this] {
        CPrintSettlement report;
        report.CountryMode = mode_;
        report.Print();
    });
    // Nothing is sent here; the caller reads SendChosen after the dialog returns IDOK.
    MapCommand(kIdcSendToBank, [this] {
        SendChosen = true;
        EndDialog(platform::IDOK);
    });
    // Refresh rebuilds from the checkbox state, so a new date only changes the list while View
    // Settled? is checked.
    MapNotify(platform::DTN_DATETIMECHANGE, kIdcSettledDate, [this](platform::NMHDR*) {
        const int row = List()->GetNextSelected(-1);
        if (row >= 0) List()->SetItemState(row, platform::LVIS_SELECTED, platform::LVIS_SELECTED);
        Refresh();
        return platform::LRESULT{0};
    });
    MapControl(platform::CBN_SELCHANGE, kIdcProviderCombo, [this] { OnProviderChange(); });
    MapNotify(platform::NM_CUSTOMDRAW, kIdcPendingList,
              [this](platform::NMHDR* header) { return OnCustomDraw(header); });
}

platform::ListCtrl* CPendingTransDlg::List() const {
    return Item<platform::ListCtrl>(kIdcPendingList);
}

// Example: foot = 10 + 200 + 10 = 220, so the buttons sit at y 220 and start at x 10, 130, 250 and
// so on, each 110 wide with a 10 gap.
void CPendingTransDlg::BindButtons() {
    // The frame holds the list and, below it, the buttons side by side; the
    // buttons take their clicks where they are drawn.
    const int foot = kMargin + kListHeight + kMargin;
    MoveWindow({100, 100, 100 + 2 * kMargin + kPendingListWidth,
                100 + foot + kButtonHeight + kMargin + 30});
    List()->MoveWindow({kMargin, kMargin, kMargin + kPendingListWidth, kMargin + kListHeight});
    // Paired with kButtonTips by index.
    CBMButton* buttons[] = {&viewTransButton_, &markButton_, &viewButton_,
                            &printButton_,     &sendButton_, &closeButton_};
    int left = kMargin;
    for (std::size_t i = 0; i < std::size(kButtonTips); ++i) {
        CBMButton& button = *buttons[i];
        // A button already attached is skipped, so calling this again binds nothing twice. A
        // button whose control cannot be found leaves left unchanged, and the next button takes
        // its slot.
        if (button.IsWindow() || !button.SubclassDlgItem(kButtonTips[i].id, *this)) continue;
        button.MoveWindow({left, foot, left + kButtonWidth, foot + kButtonHeight});
        button.SetToolTipText(kButtonTips[i].tip);
        left += kButtonWidth + kMargin;
    }
}

// The base class runs first so the controls exist. FillProviders must come before BuildPending,
// because BuildPending reads providerIds_ to enable the combo.
bool CPendingTransDlg::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    BindButtons();
    platform::ListCtrl* list = List();
    list->SetExtendedStyle(platform::LVS_EX_FULLROWSELECT);
    int index = 0;
    for (const PendingListColumn& c : kColumns) {
        // The one column with a null heading is the transaction id column; mode 0 calls it VisaNet
        // Trans ID.
        const char* heading =
            c.heading != nullptr ? c.heading : (mode_ == 0 ? "VisaNet Trans ID" : "Transaction ID");
        list->InsertColumn(index++, heading, c.format,
                           c.width > 0 ? c.width : kPendingListWidth - kFixedWidths);
    }
    // The picker starts on today's date, shown in the mode's date format.
    chosenDate_.SetDate(SYSDATE::Today());
    const DateParts today = DateParts::FromSysDate(chosenDate_);
    Item<platform::DateTimeCtrl>(kIdcSettledDate)->SetTime({today.year, today.month, today.day});
    Item<platform::DateTimeCtrl>(kIdcSettledDate)->SetFormat(DatePicture(mode_));
    FillProviders();
    BuildPending();
    // Selecting the first row lets View Trans and Mark As Settled act without a click.
    if (list->GetItemCount() > 0)
        list->SetItemState(0, platform::LVIS_SELECTED, platform::LVIS_SELECTED);
    return true;
}

// Fills the combo with one "id - name" entry per merchant record, with each id stored as item
// data. providerIds_ then mirrors the item data in combo order.
void CPendingTransDlg::FillProviders() {
    platform::ComboBox* combo = Item<platform::ComboBox>(kIdcProviderCombo);
    combo->ResetContent();
    providerIds_.clear();
    const std::int32_t current = merchant_.merchantId;
    if (DBFile* file = HostDBFile(HostFile::Merchant)) {
        Base_MERCHANT merchant(*file);
        const IndexDefinition* index = file->PrimaryIndex();
        // Falls back to the file's first index when it has no primary index.
        if (index == nullptr) index = &file->Indexes()[0];
        // FindFirst and FindNext return a positive position while a record is found.
        for (std::int32_t at = merchant.FindFirst(*index, nullptr, nullptr); at > 0;
             at = merchant.FindNext(*index, false, nullptr, nullptr)) {
            const auto id = static_cast<std::int32_t>(merchant._Id.Value());
            const std::string text = FormatText("%d - ", id) + merchant._strMerchantName.ToStd();
            // The current merchant goes in at row 0, so selecting row 0 below picks it when it is
            // in the file.
            const int row = id == current ? combo->InsertString(0, text) : combo->AddString(text);
            combo->SetItemData(row, id);
        }
    }
    const int providers = combo->GetCount();
    // The count is taken before "All" is added. "All" appears only with two or more merchants and
    // when leaveOutAll_ is false, and its item data is -1.
    if (providers > 1 && !leaveOutAll_) {
        const int row = combo->AddString(kAllProviders);
        combo->SetItemData(row, -1);
    }
    if (providers > 1) ShowDlgItem(kIdcGreenNote, true);
    combo->SetCurSel(providers > 0 ? 0 : -1);
    // The combo can be changed only with several providers and never in mode 1.
    EnableDlgItem(kIdcProviderCombo, providers > 1 && mode_ != 1);
    for (int i = 0; i < combo->GetCount(); ++i)
        providerIds_.push_back(static_cast<std::int32_t>(combo->GetItemData(i)));
}

// Takes the id from the text before the '-': "12 - Smith" gives "12 " and atoi gives 12. "All"
// sets -1, which OnCustomDraw and BuildPending read as every provider.
void CPendingTransDlg::OnProviderChange() {
    platform::ComboBox* combo = Item<platform::ComboBox>(kIdcProviderCombo);
    const std::string text = combo->GetText(combo->GetCurSel());
    if (text == kAllProviders) {
        SelectedProvider = -1;
    } else {
        SelectedProvider =
            static_cast<std::int32_t>(std::atoi(text.substr(0, text.find('-')).c_str()));
    }
    // The rebuild recomputes whether any row belongs to the new provider, which decides the Send
    // button.
    BuildPending();
}

void CPendingTransDlg::Refresh() {
    viewingSettled_ = IsDlgButtonChecked(kIdcViewSettled) == platform::BST_CHECKED;
    if (viewingSettled_) {
        BuildSettled();
    } else {
        BuildPending();
    }
}

// Rows are only ever appended, and rowProviders_ is cleared together with the list. So
// rowProviders_[i] always matches list row i, which OnCustomDraw relies on.
void CPendingTransDlg::AddRow(const std::vector<std::string>& cells, std::uint32_t linkedId) {
    platform::ListCtrl* list = List();
    const int row = list->InsertItem(list->GetItemCount(), cells[0]);
    for (std::size_t c = 1; c < cells.size(); ++c)
        list->SetItemText(row, static_cast<int>(c), cells[c]);
    // The linked id stored here is what View Trans and MarkAsSettled read back.
    list->SetItemData(row, static_cast<platform::LPARAM>(linkedId));
    // An empty or non-numeric Dr ID cell gives provider 0.
    rowProviders_.push_back(std::atoi(cells[kDrIdColumn].c_str()));
}

namespace {

// One row's cells and the totals for a United States record.
std::vector<std::string> RowOf(const BaseVISANETTRANS_LIB& r, CardTotals& totals,
                               std::string& cardName) {
    // Add counts the record into the card totals and returns its card type.
    const int type = totals.Add(r);
    cardName = CardTypeName(type);
    // Payment plan transactions get " *" after the card name.
    if (r.IsPaymentPlan.Value()) cardName += " *";
    // A batch number of 0 shows as an empty cell.
    const unsigned batch = r.wBatchNum.Value();
    return {
        batch == 0 ? std::string() : Unsigned(batch),
        CentsText(Cents(r.AuthAmt.Cents()),
                  std::strcmp(r.Code.GetText(), "CR") == 0 ? MoneyForm::Refund : MoneyForm::Plain),
        r.PatientName.ToStd(),
        FormatText("%s %s", r.FName.GetText(), r.LName.GetText()),
        Unsigned(r.ProviderId.Value()),
        r.AuthCode.ToStd(),
        DateText(r.Date, 0),
        ListTimeText(r.Time.Value()),
        TransactionIdText(r.Identifier.ToStd()),
        r.AcctDataSourceCode.Value() == 'X' ? "N" : "Y",
        cardName};
}

std::vector<std::string> RowOf(const BaseGLOBALTRANS_LIB& r, CardTotals& totals,
                               std::string& cardName) {
    const int type = totals.Add(r);
    // A card type with no totals column raises a message box for each such record as it is listed.
    if (CardColumnOfType(type) < 0) ShowLibraryMessage(kUnknownCardInBatch, platform::MB_OK);
    cardName = CardTypeName(type);
    const unsigned batch = r.wBatchNum.Value();
    return {batch == 0 ? std::string() : Unsigned(batch),
            CentsText(Cents(r.AuthAmt_100.Cents()),
                      std::strcmp(r.TransType.GetText(), "Return") == 0 ? MoneyForm::Refund
                                                                        : MoneyForm::Plain),
            r.PatientName.ToStd(),
            FormatText("%s %s", r.FName.GetText(), r.LName.GetText()),
            Unsigned(r.ProviderId.Value()),
            r.ApprovalCode.ToStd(),
            DateText(r.Date, 1),
            ListTimeText(r.Time.Value()),
            TransactionIdText(r.TransactionId.ToStd()),
            std::strcmp(r.EntryMode.GetText(), kManualEntryMode) == 0 ? "N" : "Y",
            cardName};
}

// Walks `indexName` of the mode's file (any mode but 0 the Canadian one)
// and hands each record to `take` until it answers false.
template <class Take>
void Walk(int mode, const char* indexName, Take&& take) {
    // Generic because Visit hands the concrete record type of the country chosen below; if the
    // named index is missing, no records are walked.
    auto walk = [&](auto& record) {
        const IndexDefinition* index = IndexNamed(*record.File(), indexName);
        if (index == nullptr) return;
        for (std::int32_t at = record.FindFirst(*index, nullptr, nullptr); at > 0;
             at = record.FindNext(*index, false, nullptr, nullptr)) {
            // A false answer from take stops the walk.
            if (!take(record)) return;
        }
    };
    // Mode 0 uses country record 0; every other mode uses 1.
    CountryRecord(mode == 0 ? 0 : 1).Visit(walk);
}

}  // namespace

void CPendingTransDlg::BuildPending() {
    Totals.Reset();
    List()->DeleteAllItems();
    rowProviders_.clear();
    viewingSettled_ = false;
    // Back from the settled view: its title and its locked provider go.
    SetWindowText(AppName() + " " + ProductName() + " Pending Transactions");
    // Re-enables the combo that BuildSettled disabled, under the same rule FillProviders uses.
    EnableDlgItem(kIdcProviderCombo, providerIds_.size() > 1 && mode_ != 1);
    bool anyOfProvider = false;
    // A duplicate batch's records are held out of settlement: "HELD".
    const std::optional<Country> country = CountryOfMode(mode_);
    const std::set<std::uint32_t> held =
        country ? DuplicateHeldIds(merchant_.dataPath, *country) : std::set<std::uint32_t>{};
    std::set<std::uint32_t> voidsOut;
    // A void or reversal in the outbox that is past the Owed state marks its linked transaction as
    // a void whose outcome is not known.
    if (country)
        for (const OutboxEntry& e : OutboxEntries(merchant_.dataPath))
            if (e.country == *country && e.state != OutboxState::Owed &&
                (e.request == OutboxRequest::Void || e.request == OutboxRequest::Reversal))
                voidsOut.insert(e.linkedId);
    // Every pending row is listed whatever the provider filter; the filter only decides the colour
    // and whether Send is enabled.
    Walk(mode_, kPendingIndex, [&](auto& r) {
        if (!Pending(r.bAuthorized.Value(), SettledDateOf(r))) return true;
        std::vector<std::string> row = RowOf(r, Totals, LastCardName);
        if (held.count(r.LinkedTransId.Value()) != 0) row[0] = kHeldBatchText;
        // This runs after the HELD check, so the void text wins when a row is both.
        if (voidsOut.count(r.LinkedTransId.Value()) != 0) row[0] = kVoidUnknownBatchText;
        AddRow(row, r.LinkedTransId.Value());
        if (SelectedProvider == -1 ||
            static_cast<std::int32_t>(r.ProviderId.Value()) == SelectedProvider)
            anyOfProvider = true;
        return true;
    });
    FinishList(anyOfProvider);
}

// BuildSettled does not set viewingSettled_; it relies on Refresh having set it, which FinishList
// reads.
void CPendingTransDlg::BuildSettled() {
    Totals.Reset();
    List()->DeleteAllItems();
    rowProviders_.clear();
    EnableDlgItem(kIdcProviderCombo, false);
    // SYSDATE::FromParts takes day, month and year in that order.
    const platform::DateValue picked = Item<platform::DateTimeCtrl>(kIdcSettledDate)->GetTime();
    chosenDate_.SetSerial(SYSDATE::FromParts(static_cast<unsigned>(picked.day),
                                             static_cast<unsigned>(picked.month),
                                             static_cast<unsigned>(picked.year)));
    SetWindowText(AppName() + " " + ProductName() + " Settled Transactions - " +
                  DateText(chosenDate_, mode_));
    bool any = false;
    Walk(mode_, kSettledIndex, [&](auto& r) {
        const DateVar& settled = SettledDateOf(r);
        // Only records settled on exactly the chosen day are listed.
        if (settled.Serial() != chosenDate_.Serial()) return true;
        AddRow(RowOf(r, Totals, LastCardName), r.LinkedTransId.Value());
        any = true;
        return true;
    });
    FinishList(any);
}

void CPendingTransDlg::FinishList(bool anyOfProvider) {
    // Send is offered only in the pending view and only when some row belongs to the selected
    // provider, or any row when "All" is chosen.
    EnableDlgItem(kIdcSendToBank, anyOfProvider && !viewingSettled_);
    // The row buttons act on a chosen row: none to choose, none to press.
    const bool rows = List()->GetItemCount() > 0;
    const platform::Wnd* focus = platform::Wnd::GetFocus();
    for (const int id : {kIdcViewTrans, kIdcMarkSettled}) {
        const bool usable = rows && (id != kIdcMarkSettled || allowMarkSettled_);
        platform::Control* button = GetDlgItem(id);
        if (button == nullptr) continue;
        button->EnableWindow(usable);
        // Focus moves to the list before it can stay on a button that has just been disabled.
        if (!usable && focus == button) GotoDlgCtrl(kIdcPendingList);
    }
    // Each card column's totals go into the block of ids starting at kIdcTotalsFirst + 8*c.
    for (int c = 0; c < CardTotals::kColumnCount; ++c)
        Totals.Display(*this, static_cast<CardTotals::Column>(c), kIdcTotalsFirst + 8 * c);
}

// Asks for item and then sub-item notifications. At the sub-item stage it paints each cell itself
// and returns CDRF_SKIPDEFAULT so the list draws nothing over it.
platform::LRESULT CPendingTransDlg::OnCustomDraw(platform::NMHDR* header) {
    auto* draw = reinterpret_cast<platform::NMLVCUSTOMDRAW*>(header);
    const unsigned stage = draw->nmcd.dwDrawStage;
    if (stage == platform::CDDS_PREPAINT) return platform::CDRF_NOTIFYITEMDRAW;
    if (stage == platform::CDDS_ITEMPREPAINT) return platform::CDRF_NOTIFYSUBITEMDRAW;
    if (stage != (platform::CDDS_ITEMPREPAINT | platform::CDDS_SUBITEM))
        return platform::CDRF_DODEFAULT;
    const int row = static_cast<int>(draw->nmcd.dwItemSpec);
    const bool selected = (draw->nmcd.uItemState & platform::CDIS_SELECTED) != 0;
    // The size check keeps a row with no recorded provider from indexing past rowProviders_.
    const bool ofProvider = row < static_cast<int>(rowProviders_.size()) &&
                            (SelectedProvider == -1 ||
                             rowProviders_[static_cast<std::size_t>(row)] == SelectedProvider);
    platform::COLORREF back;
    platform::COLORREF text;
    // Green appears only in mode 0, in the pending view, on rows of the selected provider.
    if (mode_ == 0 && !viewingSettled_ && ofProvider) {
        back = selected ? kPendingGreenSelected : kPendingGreen;
        text = platform::GetSysColor(selected ? platform::COLOR_HIGHLIGHTTEXT
                                              : platform::COLOR_WINDOWTEXT);
    } else {
        back = platform::GetSysColor(selected ? platform::COLOR_HIGHLIGHT : platform::COLOR_WINDOW);
        text = platform::GetSysColor(selected ? platform::COLOR_HIGHLIGHTTEXT
                                              : platform::COLOR_WINDOWTEXT);
    }
    platform::DC& dc = *draw->nmcd.hdc;
    dc.FillSolidRect(draw->nmcd.rc, back);
    dc.SetTextColor(text);
    // DT_NOPREFIX keeps an '&' in the cell text from being drawn as an underline.
    dc.DrawText(List()->GetItemText(row, draw->iSubItem), draw->nmcd.rc,
                platform::DT_LEFT | platform::DT_NOPREFIX | platform::DT_SINGLELINE);
    return platform::CDRF_SKIPDEFAULT;
}

// MarkAsSettled acts on the selected row's linked id. A void with an unknown outcome goes to a
// Yes/No decision; anything else is locked, checked and stamped settled, and the list is then
// rebuilt.
void CPendingTransDlg::MarkAsSettled() {
    const int row = List()->GetNextSelected(-1);
    if (row < 0) return;
    const auto linkedId = static_cast<std::uint32_t>(List()->GetItemData(row));
    // A void that may be on the bank is the operator's to decide, once
    // checked with the bank; it is never marked settled.
    if (const std::optional<Country> country = CountryOfMode(mode_ == 0 ? 0 : 1); country) {
        const MoneyStates states(merchant_, *country);
        // Yes and No are passed to DecideVoid as the decision; Cancel changes nothing. The list is
        // rebuilt in every case.
        if (states.Of(linkedId) == MoneyState::VoidUnknown) {
            // Cancel is the default: Enter alone decides nothing.
            const int answer = ShowLibraryMessage(
                kVoidDecisionQuestion,
                platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON3);
            if (answer == platform::IDYES || answer == platform::IDNO) {
                BoxNotices boxes;
                states.DecideVoid(linkedId, answer == platform::IDYES, &boxes);
            }
            BuildPending();
            return;
        }
    }
    // No is the default: Enter alone marks nothing.
    if (ShowLibraryMessage(kMarkSettledQuestion, platform::MB_YESNO | platform::MB_DEFBUTTON2) !=
        platform::IDYES)
        return;
    // The record is found through the linked-id index. If the index or the record is missing,
    // nothing changes.
    auto mark = [&](auto& record) {
        DateVar& settled = SettledDateOf(record);
        const IndexDefinition* index = IndexNamed(*record.File(), kLinkedTransIdIndex);
        if (index == nullptr || record.FindByValues(*index, true, {linkedId}) <= 0) return;
        // Checked once before locking and again after Reread, because the first read may be stale.
        if (!settled.IsEmpty()) {
            ShowLibraryMessage(kAlreadySettled, platform::MB_OK);
            return;
        }
        record.SetQuiet(1);
        // On lock failure the event is logged, and kNotMarkedHeld is shown only when AskUnheld
        // allows the operation.
        if (!record.LockRecord()) {
            WriteVitalLog("Cannot Lock the Visanet record\n");
            // Another workstation works on it: the table says what that is.
            BoxNotices boxes;
            if (const std::optional<Country> country = CountryOfMode(mode_ == 0 ? 0 : 1);
                country && MoneyStates(merchant_, *country)
                               .AskUnheld(MoneyOperation::MarkSettled, linkedId, &boxes)
                               .allowed)
                ShowLibraryMessage(kNotMarkedHeld, platform::MB_OK | platform::MB_ICONSTOP);
            return;
        }
        // Another workstation may have settled it since it was read.
        record.Reread();
        if (!settled.IsEmpty()) {
            record.UnlockRecord();
            ShowLibraryMessage(kAlreadySettled, platform::MB_OK);
            return;
        }
        // A sale in a settlement batch sent without an answer may still be
        // deposited by that batch: the table says so.
        BoxNotices boxes;
        // A false answer from Ask leaves the record unchanged and unlocked.
        if (const std::optional<Country> country = CountryOfMode(mode_ == 0 ? 0 : 1);
            !MoneyStates(merchant_, *country)
                 .Ask(MoneyOperation::MarkSettled, linkedId, &boxes, true)
                 .allowed) {
            record.UnlockRecord();
            return;
        }
        // Settled today with batch 0, so the batch cell shows empty. ManualSettle is set to 'Y',
        // and the change is logged before Update and then unlock.
        settled.SetDate(SYSDATE::Today());
        record.wBatchNum.SetValue(0);
        record.ManualSettle.SetValue('Y');
        WriteVitalLog(
            FormatText("**** Transaction ID number %u was settled manually ****\n", linkedId));
        record.Update();
        record.UnlockRecord();
    };
    CountryRecord(mode_ == 0 ? 0 : 1).Visit(mark);
    // The marked record now has a settled date, so Pending drops it from the rebuilt list.
    BuildPending();
}

}  // namespace tekra
