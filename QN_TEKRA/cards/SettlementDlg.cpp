/*
 * Runs the three-stage card settlement dialog: review the pending list, send to the bank, print
 * the confirmation. The constructor's command map routes button presses to ViewPending, Send and
 * PrintConfirmation. Every stage change goes through SetStage, which sets the status text, the
 * enabled buttons and the default button. Send takes a settlement claim on the chosen merchants,
 * runs the batch-number pass and then the modal send dialog. It keeps the accepted batch text and
 * merchant name, which PrintConfirmation later parses into a report.
 */
#include "QN_TEKRA/cards/SettlementDlg.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/cards/SendSettleDlg.h"
#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/payments/SettlementLedger.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/Merchant.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

// One button of the dialog: its control id, the caption declared in the constructor, and the
// tooltip given once the button is subclassed.
struct StageButton {
    int id;
    const char* caption;
    const char* tip;
};
// OnInitDialog pairs these rows by index with its four CBMButton members, so a row moved here must
// move there too.
constexpr StageButton kButtons[] = {
    {kIdcViewPending, "View Pending",
     "View the previously settled transactions for the date specified"},
    {kIdcStageSend, "Send", "Start the settlement process with the bank"},
    {kIdcStagePrint, "Print Confirmation", "Print the settlement confirmation"},
    {platform::IDCANCEL, "Close", "Close the window"},
};

}  // namespace

// Collects the ids of the merchant file, used when a send goes to every provider.
std::vector<std::int32_t> MerchantFileIds(std::int32_t current) {
    std::vector<std::int32_t> ids;
    if (DBFile* file = HostDBFile(HostFile::Merchant)) {
        Base_MERCHANT merchant(*file);
        const IndexDefinition* index = file->PrimaryIndex();
        // With no primary index the file's first index is used; with neither, `at` starts at 0 and
        // the loop never runs.
        if (index == nullptr && file->Indexes() != nullptr) index = &file->Indexes()[0];
        for (std::int32_t at = index ? merchant.FindFirst(*index, nullptr, nullptr) : 0; at > 0;
             at = merchant.FindNext(*index, false, nullptr, nullptr)) {
            const auto id = static_cast<std::int32_t>(merchant._Id.Value());
            // Only a match moves to the front: ids 3, 5, 7 with current 5 give 5, 3, 7, while
            // current 9 gives 3, 5, 7.
            if (id == current)
                ids.insert(ids.begin(), id);
            else
                ids.push_back(id);
        }
    }
    // A missing or empty file still yields one id, so the list returned here is never empty.
    if (ids.empty()) ids.push_back(current);
    return ids;
}

// Declares the status text and the four buttons from kButtons, and binds three of them to their
// handlers; Close is not mapped here.
CSettlementDlg::CSettlementDlg(const MerchantContext& merchant, int mode, platform::Wnd* parent)
    : platform::Dialog(kSettlementDialog, AppName() + " " + ProductName() + " Settlement", parent),
      merchant_(merchant),
      mode_(mode) {
    using platform::ControlKind;
    DeclareControl({kIdcStageStatus, ControlKind::Static, kStage1Text});
    for (const StageButton& b : kButtons) DeclareControl({b.id, ControlKind::Button, b.caption});
    MapCommand(kIdcViewPending, [this] { ViewPending(); });
    MapCommand(kIdcStageSend, [this] { Send(); });
    MapCommand(kIdcStagePrint, [this] { PrintConfirmation(); });
}

bool CSettlementDlg::OnInitDialog() {
    LayOutInRows();
    CBMButton* buttons[] = {&viewButton_, &sendButton_, &printButton_, &closeButton_};
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        // A button that is already attached, or whose control cannot be subclassed, gets no
        // tooltip; the others are attached to their template control by id.
        if (buttons[i]->IsWindow() || !buttons[i]->SubclassDlgItem(kButtons[i].id, *this)) continue;
        buttons[i]->SetToolTipText(kButtons[i].tip);
    }
    // The base initialisation runs after the buttons are subclassed, and SetStage(1) runs after
    // it, so stage 1's enabling and focus come last.
    platform::Dialog::OnInitDialog();
    SetStage(1);
    return true;
}

void CSettlementDlg::SetStage(int stage) {
    stage_ = stage;
    // Any stage other than 1 or 2 shows the stage 3 text and enabling.
    const char* text = stage == 1 ? kStage1Text : stage == 2 ? kStage2Text : kStage3Text;
    SetDlgItemText(kIdcStageStatus, text);
    // View Pending stays on in stages 1 and 2, Send only in 2, Print only in 3; Close is never
    // changed.
    EnableDlgItem(kIdcViewPending, stage != 3);
    EnableDlgItem(kIdcStageSend, stage == 2);
    EnableDlgItem(kIdcStagePrint, stage == 3);
    // The stage's next step is the default and has the focus, so that Enter
    // takes it (the confirmation printed at the last).
    const int next = stage == 1 ? kIdcViewPending : stage == 2 ? kIdcStageSend : kIdcStagePrint;
    SetDefID(next);
    GotoDlgCtrl(next);
}

std::int32_t CSettlementDlg::ProviderToSend() const {
    // 0 means no choice was made and falls back to the dialog's merchant; -1 (every provider)
    // passes through for Send to expand.
    return SelectedProvider != 0 ? SelectedProvider : merchant_.merchantId;
}

void CSettlementDlg::UnifyBatchNumbers() {
    // A mode of neither country has no records to number.
    const std::optional<Country> country = CountryOfMode(mode_);
    if (!country) return;
    // The dialog's merchant settles: its counter gives new numbers.
    SettlementLedger(*country, merchant_.dataPath).Number(ProviderToSend(), merchant_.settings);
}

void CSettlementDlg::ViewPending() {
    // The pending list is modal, and its choices are read back from the object after DoModal
    // returns.
    CPendingTransDlg pending(merchant_, mode_, AllowMarkSettled, LeaveOutAllProviders, this);
    pending.ViewTransaction = ViewTransaction;
    pending.DoModal();
    // If the list closes without Send To Bank, reviewing moves stage 1 on to 2 and leaves a later
    // stage as it is.
    if (!pending.SendChosen) {
        if (stage_ == 1) SetStage(2);
        return;
    }
    // The list's provider choice replaces any earlier one, so ProviderToSend in Send sees it.
    SelectedProvider = pending.SelectedProvider;
    Send();
}

void CSettlementDlg::Send() {
    const std::int32_t provider = ProviderToSend();
    const std::vector<std::int32_t> merchants =
        provider == -1 ? MerchantFileIds(merchant_.merchantId) : std::vector{provider};
    // One settlement a merchant at a time, from the pass to the end of the send.
    BoxNotices boxes;
    const SettlementClaim claim(DataFolderOf(merchant_), merchants, &boxes);
    // The claim lives until Send returns, so it covers the number pass and the whole send dialog.
    // When it is not held, nothing is numbered or sent and the stage is unchanged.
    if (!claim.Held()) return;
    UnifyBatchNumbers();
    // The records of the dialog's mode settle.
    MerchantContext settling = merchant_;
    // Mode 1 settles as Canada; any other mode settles as the United States.
    settling.country = mode_ == 1 ? Country::Canada : Country::Us;
    CSendSettleDlg send(settling, provider, merchants, this);
    send.DoModal();
    // Stage 3 follows the send whatever it answered; an empty accepted text makes Print
    // Confirmation show kNothingToPrint instead of printing.
    AcceptedText = send.AcceptedText;
    AcceptedMerchant = send.MerchantOfRun();
    SetStage(3);
}

void CSettlementDlg::PrintConfirmation() {
    if (AcceptedText.empty()) {
        ShowLibraryMessage(kNothingToPrint, platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    // A fresh report is built on each press from the country mode, the last send's merchant name
    // and its batch list.
    CPrintConfirmation report;
    report.CountryMode = mode_;
    report.Merchant = AcceptedMerchant;
    report.ParseBatchList(AcceptedText);
    report.Print();
}

}  // namespace tekra
