#pragma once
// `CPendingTransDlg` (template 3141): the authorised card transactions that
// wait for settlement, or those settled on a chosen date, with the totals
// grid by card column (CardTotals.h). From it the user views one, marks one
// settled by hand, filters by provider and chooses "Send To Bank" (the
// caller reads `SendChosen` and `SelectedProvider`). The merchant its maker
// gives comes first among the providers and is the one chosen at the start;
// its data folder holds the journal that tells the held records.
//
// Controls:
//
// | id          | control                  | action                                     |
// |-------------|--------------------------|--------------------------------------------|
// | 3144        | list (report)            | custom drawing, item data `LinkedTransId`  |
// | 3119        | "View Trans"             | `ViewTransaction` with the row's linked id |
// | 3117        | "Mark As Settled"        | manual settlement (when the caller allows) |
// | 3121        | "View"                   | rebuilds the list                          |
// | 3120        | "View Settled?"          | the same                                   |
// | 3124        | "Print"                  | prints the pending settlement report       |
// | 3004        | "Send To Bank"           | `SendChosen`, closes with OK               |
// | 2           | "Close"                  |                                            |
// | 3170        | date picker              | reselects the row, rebuilds                |
// | 3284        | provider combo           | "%d - name" or "All Providers" (-1)        |
// | 3285        | note                     | shown with more than one provider          |
// | 3069 + 8c.. | totals, column c, rows   | CardTotals rows in storage order           |
//
// Which records: mode 0 the United States records, mode 1 the gateway's,
// walked by their "NOT SETTLED" index; a record shows as pending only when
// it is authorised and has no settled date (queued transactions, stored
// cards and removed ones never do). The settled view lists the records whose
// settled date is the chosen one, by the settled-date index.
//
// Columns: "Batch" 50, "Amount" 50 (right), "Pat Name" 80, "Name" 150,
// "Dr ID" 45, "Auth Code" 65, "Date" 60, "Time" 60 ("hh:mm:ss"), "VisaNet Trans ID" (mode
// 0) or "Transaction ID" (mode 1) 120, "Swiped" 50, "Card": the list's
// width (kPendingListWidth) less 710. A record held out of settlement
// because the processor answered its batch "duplicate batch"
// (SettlementJournal.h) shows "HELD" as its batch.
//
// The six buttons (3119, 3117, 3121, 3124, 3004 and Close) are the
// library's painted buttons, side by side below the list, each with its
// tooltip. View Trans and Mark As Settled are greyed while the list has no
// row; Mark As Settled asks "Are you sure" with No as the default.
//
// A sale whose void (or partial approval's reversal) went out without an
// answer shows "VOID?" as its batch; "Mark As Settled" on it asks instead
// whether the bank voided it (`MoneyStates::DecideVoid`).
//
// Mark As Settled: after the question, the record is found, locked and read
// again under the lock; only a record still unsettled then is marked
// (settled today, batch 0, manual mark 'Y'), so a settlement made meanwhile
// on another workstation is never overwritten.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/CardTotals.h"
#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "platform/window/dialog.h"
#include "platform/window/messagebox.h"

namespace platform {
class ListCtrl;
}

namespace tekra {

constexpr int kPendingTransDialog = 3141;
constexpr char kHeldBatchText[] = "HELD";
constexpr int kIdcPendingList = 3144;
constexpr int kIdcViewTrans = 3119;
constexpr int kIdcMarkSettled = 3117;
constexpr int kIdcViewRefresh = 3121;
constexpr int kIdcViewSettled = 3120;
constexpr int kIdcPrintPending = 3124;
constexpr int kIdcSendToBank = 3004;
constexpr int kIdcSettledDate = 3170;
constexpr int kIdcProviderCombo = 3284;
constexpr int kIdcGreenNote = 3285;
constexpr int kIdcTotalsFirst = 3069;
constexpr int kPendingListWidth = 900;
constexpr const char kAllProviders[] = "All Providers";
constexpr const char kMarkSettledQuestion[] =
    "WARNING: Manually marking charges as settled will prevent the transaction from being "
    "processed and sent to the bank.\nAre you sure you want to mark this transaction as "
    "manually settled?";
constexpr const char kAlreadySettled[] = "This transaction has already been settled!";
// A record another workstation held as it was to be marked, let go since.
constexpr const char kNotMarkedHeld[] =
    "This transaction was not marked settled: another workstation was working on it. Look "
    "again.";
// A sale whose void went out without an answer: its batch column, and the
// question "Mark As Settled" asks of it in place of its own.
constexpr char kVoidUnknownBatchText[] = "VOID?";
constexpr const char kVoidDecisionQuestion[] =
    "The void of this sale was sent to the bank and no answer came.\n"
    "Check with the bank first. Did the bank void it?\n\n"
    "Yes: it is marked voided.\n"
    "No: it waits for settlement again (a partial approval is reversed by the next batch "
    "run).";
constexpr const char kUnknownCardInBatch[] =
    "Unknown credit card account number processed in batch report!";

// A stored time of day (hhmmss as a number, 80012 for 8:00:12) as the
// pending lists show it: "08:00:12".
std::string ListTimeText(std::uint32_t hhmmss);

class CPendingTransDlg : public platform::Dialog {
  public:
    // `merchant`'s view; `mode` 0 VisaNet records, 1 gateway records.
    CPendingTransDlg(const MerchantContext& merchant, int mode, bool allowMarkSettled,
                     bool leaveOutAllProviders = false, platform::Wnd* parent = nullptr);

    // Shows one transaction (the ViewCCTransaction export); may be empty.
    std::function<void(std::uint32_t linkedId)> ViewTransaction;

    bool SendChosen = false;
    std::int32_t SelectedProvider = -1;
    CardTotals Totals;
    std::string LastCardName;

    // Rebuilds the list as "View" does.
    void Refresh();

  protected:
    bool OnInitDialog() override;

  private:
    platform::ListCtrl* List() const;
    void BindButtons();
    void FillProviders();
    void BuildPending();
    void BuildSettled();
    void FinishList(bool anyOfProvider);
    void AddRow(const std::vector<std::string>& cells, std::uint32_t linkedId);
    void MarkAsSettled();
    void OnProviderChange();
    platform::LRESULT OnCustomDraw(platform::NMHDR* header);

    MerchantContext merchant_;
    int mode_;
    bool allowMarkSettled_;
    bool leaveOutAll_;
    bool viewingSettled_ = false;
    DateVar chosenDate_;
    std::vector<std::int32_t> providerIds_;
    // Dr ID of each row, for the custom drawing.
    std::vector<std::int32_t> rowProviders_;
    CBMButton viewTransButton_, markButton_, viewButton_, printButton_, sendButton_, closeButton_;
};

}  // namespace tekra
