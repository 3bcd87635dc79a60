#pragma once
// `CSettlementDlg` (template 3007): the settlement in three stages (review
// the pending transactions, send, print the confirmation).
//
// | stage | status text (3153)                                  | on            |
// |-------|-----------------------------------------------------|---------------|
// | 1     | "Please review/print your pending credit card       | View Pending  |
// |       | transactions."                                      |               |
// | 2     | "Press the Send button to start communication with  | View Pending, |
// |       | the bank."                                          | Send          |
// | 3     | "You may now print a confirmation or close this     | Print         |
// |       | window."                                            |               |
//
// | id    | button               | tooltip                                    |
// |-------|----------------------|--------------------------------------------|
// | 3036  | "View Pending"       | "View the previously settled transactions  |
// |       |                      | for the date specified"                    |
// | 3004  | "Send"               | "Start the settlement process with the     |
// |       |                      | bank"                                      |
// | 3037  | "Print Confirmation" | "Print the settlement confirmation"        |
// | 2     | "Close"              | "Close the window"                         |
//
// The next step of each stage (View Pending, Send, Print Confirmation) is
// the dialog's default button and takes the focus as the stage begins.
// View Pending opens the pending list; its "Send To Bank" takes the chosen
// provider over and sends. Send runs the batch-number pass for the provider
// (none chosen: the dialog's merchant; -1: every provider of the merchant
// file), then the send dialog, keeps its accepted batches and goes to
// stage 3. The dialog's merchant is the one its maker gives: the pending
// list shows it first, its counter numbers the batches and its context
// settles them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kSettlementDialog = 3007;
constexpr int kIdcStageStatus = 3153;
constexpr int kIdcViewPending = 3036;
constexpr int kIdcStageSend = 3004;
constexpr int kIdcStagePrint = 3037;
constexpr const char kStage1Text[] = "Please review/print your pending credit card transactions.";
constexpr const char kStage2Text[] = "Press the Send button to start communication with the bank.";
constexpr const char kStage3Text[] = "You may now print a confirmation or close this window.";
constexpr const char kNothingToPrint[] = "No batches just settled to print.";

// The ids of the merchant file, merchant `current` first; `current` alone
// when the file holds none.
std::vector<std::int32_t> MerchantFileIds(std::int32_t current);

class CSettlementDlg : public platform::Dialog {
  public:
    // The settlement of `merchant`'s records of processor mode `mode` (0
    // United States, 1 Canada).
    CSettlementDlg(const MerchantContext& merchant, int mode, platform::Wnd* parent = nullptr);

    // Permission of the pending list to mark a transaction settled, and its
    // flag to leave "All Providers" out.
    bool AllowMarkSettled = false;
    bool LeaveOutAllProviders = false;
    // Shows one transaction from the pending list's "View Trans" (the
    // ViewCCTransaction export); may be empty.
    std::function<void(std::uint32_t linkedId)> ViewTransaction;
    // 0 until chosen; -1 all.
    std::int32_t SelectedProvider = 0;
    // The accepted batch numbers of the last send, and the name of the
    // merchant whose batches it sent (empty: several merchants').
    std::string AcceptedText;
    std::string AcceptedMerchant;
    int Stage() const { return stage_; }

    void SetStage(int stage);
    // The batch-number pass for the selected provider.
    void UnifyBatchNumbers();
    void Send();

  protected:
    bool OnInitDialog() override;

  private:
    void ViewPending();
    void PrintConfirmation();
    std::int32_t ProviderToSend() const;

    MerchantContext merchant_;
    int mode_;
    int stage_ = 1;
    CBMButton viewButton_, sendButton_, printButton_, closeButton_;
};

}  // namespace tekra
