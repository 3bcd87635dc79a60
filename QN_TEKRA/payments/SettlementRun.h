#pragma once
// `SettlementRun`: one settlement run without its window: the settlement
// ledger (SettlementLedger.h) and the settlement link (Settlement.h), with
// the run's state. It is given the merchant whose practice settles (country,
// settlement phones, timers and attempts, the workstation's link values,
// the data folder whose journal and settings pairs it reads) and the
// notices to show; each batch goes out under its own merchant's pair
// (terminal, store, gateway login), read from that data folder. It reports through callbacks, as
// the batch authorization run does; the send dialog (SendSettleDlg.h) shows
// them, a run without a screen may ignore them.
//
// | step    | call      | what                                                |
// |---------|-----------|-----------------------------------------------------|
// | prepare | `Prepare` | the providers claimed (their caller's claim, or     |
// |         |           | taken here); what earlier runs accepted is marked;  |
// |         |           | a batch sent without an answer asked about (the     |
// |         |           | bank holds it: marked; it does not: sent again as   |
// |         |           | it went; else left out), the records read again;    |
// |         |           | the table asked for each record of each batch (a    |
// |         |           | refusal keeps its batch out, on the gateway every   |
// |         |           | batch of its merchant); the batches built into the  |
// |         |           | link                                                |
// | send    | `Send`    | "CONNECTING TO THE BANK." and the link started      |
// |         |           | through the money gate (MoneyGate.h)                |
// | answers | (link)    | each batch's answer read, listed and journalled     |
// | end     | (link)    | once: the retry note, the duplicate notice, the     |
// |         |           | ledger closed (marks and returns), the gateway's    |
// |         |           | figures; `OnOver`                                   |
// | cancel  | `Cancel`  | the call hung up; the end processing when it has    |
// |         |           | not run                                             |
//
// The run ends with progress 20, with any failure code or with a duplicate
// batch (VisaNet): the link sends nothing after a duplicate.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/links/LinkObserver.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/payments/SettlementLedger.h"

namespace tekra {

class CCreditCardSettlement;
class MoneyGate;

constexpr const char kNoUnsettledText[] = "THERE ARE NO UNSETTLED TRANSACTIONS.";
constexpr const char kPreparingText[] = "PREPARING RECORDS FOR SETTLEMENT.";
constexpr const char kConnectingText[] = "CONNECTING TO THE BANK.";
constexpr const char kCouldNotLoadSettlementSettings[] =
    "Could not load the settings file, cannot continue with settlement";
constexpr const char kDuplicateBatchBox[] =
    "Duplicate Batch Number Submitted Please Contact Velmor Support For Help\n";
constexpr const char kDuplicateBatchCaption[] = "Batch Settlement Error";
constexpr const char kRetryNote[] = "  Re-Try or call Tech Support!  View log.";
// A batch an earlier run sent without an answer: the operator is asked
// what the bank (the gateway: the processor) says before it goes again.
// %d batch, %d transactions, %s net amount.
constexpr const char kUnansweredBatchQuestion[] =
    "Settlement batch %d (%d transactions, $%s) was sent to the bank and no answer came: it may "
    "be at the bank. Check with the bank first.\n\nHas the bank confirmed that it holds this "
    "batch?\nYes: it is marked accepted. No: you choose whether to send it again.";
constexpr const char kUnansweredDepositQuestion[] =
    "The deposit request for batch %d (%d transactions, $%s) may have reached the processor; it "
    "was not confirmed. Check with the processor before sending it again.\n\nHas the processor "
    "confirmed this deposit?\nYes: it is marked settled. No: you choose whether to send it "
    "again.";
// %d batch.
constexpr const char kResendBatchQuestion[] =
    "Send settlement batch %d to the bank again, exactly as it went?\nOnly when the bank has "
    "said it does not hold it. No: nothing is sent for it; it waits for your check.";
constexpr const char kResendDepositQuestion[] =
    "Send the deposit request for batch %d to the processor again?\nOnly when the processor has "
    "said it does not hold it. No: nothing is sent for it; it waits for your check.";
constexpr const char kBatchWaitsForCheck[] =
    "Settlement batch %d was sent without an answer and may be at the bank: nothing was sent "
    "for it. Check with the bank, then settle again to mark it or to send it again.";
constexpr const char kWaitsForCheckText[] = "A BATCH WAITS FOR A CHECK WITH THE BANK.";
// A batch with a record the money table does not let settle now (another
// workstation's run settles its merchant, its void may be at the bank...):
// %d batch, %u linked id, %s the table's reason.
constexpr const char kBatchLeftOut[] =
    "Settlement batch %d was not sent: LinkedTrans- %u cannot be settled now.\n%s";
// The same on the gateway, whose deposit takes every approval of the
// merchant: %d merchant, %u linked id, %s the table's reason.
constexpr const char kDepositLeftOut[] =
    "Nothing was deposited for merchant %d: LinkedTrans- %u cannot be settled now, and the "
    "processor would deposit it with the others.\n%s";
// The pending records of the settled merchants that no batch of the run
// takes, each group followed by "\nLinkedTrans- <ids>: <the table's reason>".
constexpr const char kRecordsLeftOut[] =
    "These transactions were left out of this settlement; nothing of them was sent:";
constexpr const char kLeftOutText[] = "A BATCH WAS LEFT OUT: NOTHING OF IT WAS SENT.";

// What `Prepare` found.
enum class SettlementStart {
    kNothingPending,    // "THERE ARE NO UNSETTLED TRANSACTIONS."; the run is over
    kNoSettings,        // a provider's pair did not load (noticed); the run is over
    kJournalUnusable,   // the settlement journal cannot be read or written
                        // (noticed); nothing was sent or changed, the run is over
    kClaimedElsewhere,  // another workstation settles a provider (noticed);
                        // nothing was sent or changed, the run is over
    kReady,             // the batches wait in the link
};

class SettlementRun : private LinkObserver {
  public:
    // `context`: the merchant whose practice settles; `notices` outlives
    // the run.
    SettlementRun(const MerchantContext& context, RunNotices& notices);
    ~SettlementRun() override;
    SettlementRun(const SettlementRun&) = delete;
    SettlementRun& operator=(const SettlementRun&) = delete;

    // A status line; `toList` false keeps it out of the status list.
    std::function<void(const std::string& text, bool toList)> OnStatus;
    // A line of the status list alone ("Batch %d: %s", the gateway's figures).
    std::function<void(const std::string& line)> OnListLine;
    // The run is over (its end processing ran).
    std::function<void()> OnOver;

    // `provider` -1 or 0 settles every provider of `providers`.
    SettlementStart Prepare(std::int32_t provider, const std::vector<std::int32_t>& providers);
    // Starts the link on the prepared batches.
    void Send();
    // Hangs up a call in progress; runs the end processing when the link
    // was started and it has not run.
    void Cancel();
    // Pumps the calling thread until the run is over or `boundMs` of the
    // platform clock pass; true when it is over.
    bool Wait(std::int64_t boundMs);
    // A bound on the whole run from the context's timers.
    std::int64_t Bound() const;

    Country RunCountry() const { return context_.country; }
    bool Over() const { return over_; }
    bool Ended() const { return ended_; }
    // True over HTTPS (the second wording of the answers).
    bool OverHttps() const;

    // The accepted batch numbers ("%d" each, blank-separated, answer order)
    // and the texts of their answers.
    std::string AcceptedText;
    std::vector<std::string> AcceptedResponses;
    std::vector<std::int32_t> Accepted, Duplicates, Rejected;
    const SettlementLedger& Ledger() const { return ledger_; }

  private:
    void OnLinkProgress(int code) override;
    // The link's notices go to the run's notices.
    void OnLinkNotice(const std::string& text, const std::string& caption,
                      NoticeIcon icon) override;
    void Status(const std::string& text, bool toList = true);
    void ListLine(const std::string& line);
    void OnBatchAnswered();
    void EndProcessing();
    void GatewaySummary();
    SettlementStart StopOnProblem();
    // The operator's decision on each batch an earlier run sent without
    // an answer, then the batches of `providers` read again when anything
    // was asked; false when the journal could not be read or written.
    bool DecideUnanswered(const std::vector<std::int32_t>& providers);
    // The table's settle row asked of each record of each batch, under the
    // claim of its provider: a batch with a record it refuses stays out of
    // the run (on the gateway, whose CaptureAll takes every approval of
    // its merchant, every batch of that merchant).
    void AskTheTable();
    // Tells (one box) which pending records of `providers` no batch of the
    // run takes and why, in the table's words (a held batch, an owed
    // partial approval's reversal, a void without an answer, a record
    // another workstation works on). Asked before any question of the run.
    void TellLeftOut(const std::vector<std::int32_t>& providers);
    // The run is over before anything was sent: its own claims let go.
    void OverUnsent();
    bool VisaNet() const { return context_.country == Country::Us; }

    MerchantContext context_;
    RunNotices& notices_;
    std::unique_ptr<CCreditCardSettlement> link_;
    // The run's requests: the providers' claims, the table, the send.
    std::unique_ptr<MoneyGate> gate_;
    SettlementLedger ledger_;
    std::string status_;
    bool over_ = false;
    bool ended_ = false;
    bool leftForCheck_ = false;  // a batch sent without an answer waits for a check
    bool leftOut_ = false;       // a batch the table did not let settle stays out
};

}  // namespace tekra
