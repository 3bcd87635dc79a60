#pragma once
// `CSendSettleDlg` (template 3130, "Settling With Bank"): one settlement run.
// Its initialisation posts command 0x802C to itself; that command prepares
// one batch a provider (SettlementBatches.h), hands them to a new
// `CCreditCardSettlement` (the dial-up link, or HTTPS when the online flag
// is on) and follows the run's progress (WM_USER + 50) in the status field
// (3153) and the status list (3149). Commands go to the run first.
//
// | id    | control              |                                            |
// |-------|----------------------|--------------------------------------------|
// | 3153  | status text          | the current status                         |
// | 3149  | status list          | every status and "Batch %d: %s"            |
// | 3125  | "Print Confirmation" | previews the confirmation of the accepted  |
// | 1     | OK                   | enabled when the run is over               |
// | 2     | Cancel               | hangs up a run in progress, marks what was |
// |       |                      | accepted before and closes                 |
//
// Progress codes and their status texts:
//
// | code | status                                                           |
// |------|------------------------------------------------------------------|
// | 4    | "SENDING MESSAGE TO THE BANK"                                    |
// | 5    | "WAITING FOR RESPONSE"                                           |
// | 6    | "CONNECTION TERMINATED: BANK SENT A MESSAGE OUT OF SEQUENCE"     |
// | 7    | "CONNECTION TERMINATED: TERMINAL EXCEEDED NUMBER OF RESEND       |
// |      | ATTEMPTS"                                                        |
// | 8    | "CONNECTION TERMINATED: BANK EXCEEDED NUMBER OF RESEND ATTEMPTS" |
// | 9    | "SUCCESSFULLY SENT BATCH TO BANK. PROCESSING RESPONSE...."       |
// | 11   | "CONNECTING TO THE BANK..."                                      |
// | 12   | "REDIALING THE BANK..."                                          |
// | 13   | "CONNECTION TERMINATED BY THE BANK"                              |
// | 14   | "CONNECTION TERMINATED: NO RESPONSE FROM THE BANK"               |
// | 15   | "CONNECTION FAILED"                                              |
// | 16   | "UNABLE TO INITIALIZE TELEPHONY SUPPORT"                         |
// | 17   | "DIALING FAILED"                                                 |
// | 18   | "REDIALING THE BANK (Secondary #)..."                            |
// | 19   | one batch answered (below)                                       |
//
// The run ends with code 20, with any failure code (6, 7, 8, 13 to 17) or
// with a duplicate batch (dial-up), in both processor modes: then the end
// processing runs once. It marks exactly the records each accepted batch
// carried (today as settled date; the gateway's batch number too), returns
// those of a duplicate batch to batch 0, and enables OK and Print
// Confirmation. Batches answered before a failure are marked all the same.
//
// The run is a `SettlementRun` (SettlementRun.h): the settlement ledger
// and the link, given the settling merchant's context; the dialog starts it
// and shows what it reports, its notices as the library's boxes.
//
// Batch answers. The dial-up link (and the gateway) use the first wording,
// a VisaNet run over HTTPS the second:
//
// | answer    | first wording                                 | second wording                       |
// |-----------|-----------------------------------------------|--------------------------------------|
// | accepted  | the response text, else "ACCEPTED"            | the same                             |
// | duplicate | "DUPLICATE Batch Number NOT SETTLED (view     | "DUPLICATE - Rejected (view log)"    |
// |           | log)"                                         |                                      |
// | declined  | "DECLINED - Re-Try or call technical support" | "REJECTED - Re-Try or call technical |
// | error     | "ERROR - call technical support"              | support"                             |
//
// A detail record the processor rejects by position (record 3 is the first
// detail) is described in front of the response text ("Pat ID = %s, Amount
// = %s, Date = %s"); a position outside the batch leaves the plain text.
//
// A settlement journal that cannot be read or written stops the run before
// anything is sent, with a box saying so. A VisaNet acceptance held for the
// operator (its count or net disagrees) is told in a box at the end.
//
// Gateway end: the accepted batches' requests and answers are summed in
// integer cents; the signed net, charges and refunds are listed, and each
// batch is checked against its own answer (count and net deposit): a
// disagreement shows and logs the warning naming that batch.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/payments/SettlementRun.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kSendSettleDialog = 3130;
constexpr int kIdcSettleStatus = 3153;
constexpr int kIdcSettleList = 3149;
constexpr int kIdcSettlePrint = 3125;

constexpr const char kEmptyBatchPreview[] =
    "Error creating print preview dialog.\n Batch number is empty";

class CSendSettleDlg : public platform::Dialog {
  public:
    // The settling merchant `context` (its country decides the records).
    // `provider` -1 settles every provider of `providers` (ids 0 and -1 are
    // never settled).
    CSendSettleDlg(const MerchantContext& context, std::int32_t provider,
                   const std::vector<std::int32_t>& providers, platform::Wnd* parent = nullptr);
    ~CSendSettleDlg() override;

    // The run, as command 0x802C starts it.
    void RunSettlement();

    // The accepted batch numbers ("%d" each, blank-separated, answer
    // order) and the texts of their answers.
    std::string AcceptedText;
    std::vector<std::string> AcceptedResponses;
    std::vector<std::int32_t> Accepted, Duplicates, Rejected;
    // The batches of the last run with their answers.
    const SettlementLedger& Ledger() const;
    bool RunOver() const { return run_ != nullptr && run_->Over(); }
    // The name of the merchant every batch of the last run belonged to;
    // empty when the run had batches of several merchants or none.
    std::string MerchantOfRun() const;

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;

  private:
    void Status(const std::string& text, bool toList = true);
    void OnOver();
    // The run's lists and accepted text copied in.
    void TakeResults();
    void PrintConfirmation();
    void EnableEnd();

    MerchantContext context_;
    std::int32_t provider_;
    std::vector<std::int32_t> providers_;
    BoxNotices notices_;
    std::unique_ptr<SettlementRun> run_;
    std::string status_;
    CBMButton printButton_, okButton_;
};

}  // namespace tekra
