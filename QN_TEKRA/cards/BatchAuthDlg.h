#pragma once
// `CBatchAuthDlg` (template 3180, "Tollis Batch Authorization"): sends every
// queued sale (a transaction neither settled nor authorized, on the second
// "BY PROVIDER NOT SETTLED" index) to the processor in one run, shows the
// progress in its list box and writes the answers back into the records.
//
// Controls:
//
// | id   | kind     | text                                                      |
// |------|----------|-----------------------------------------------------------|
// | 3182 | static   | "Communication with the bank is now in progress.  A call  |
// |      |          | will be made to the bank and any unauthorized             |
// |      |          | transactions will attempt to be authorized."              |
// | 3153 | static   | the status line ("Status:" beside it; "Dialing Bank." at  |
// |      |          | first)                                                    |
// | 3149 | list box | one line a progress code                                  |
// | 1    | button   | "C&lose" (bitmap button)                                  |
// | 2    | button   | "Cancel" (bitmap button)                                  |
//
// The run (command 0x8037, posted to itself when it opens): the records are
// read in index order (grouped by merchant), each merchant's settings are
// taken once (the run's own merchant: the context the dialog was given, or
// the one the process holds when it opens; another id its own
// "Practice_%d.ini" and "Merchant_%d.ini"), each record becomes a request
// with the next transaction number (stored in the record), and the protocol
// object sends the list: one call with an exchange a request over the
// modem, a post a request over HTTPS. A request keeps its record's position (`Values[0]`)
// and linked id (`Values[1]`); an answer leads back to it by
// `AnswersRequest`.
//
// Progress (WM_USER + 50), United States:
//
// | code | status text                                          | update | release |
// |------|------------------------------------------------------|--------|---------|
// | 4    | "SENDING AUTH MESSAGE TO THE BANK - SEQ #: %d"       | no     | -       |
// | 5    | "WAITING FOR RESPONSE"                               | no     | -       |
// | 6    | "CONNECTION TERMINATED: BANK SENT A MESSAGE OUT OF   | yes    | yes     |
// |      | SEQUENCE" (log "Out of Sequence error")              |        |         |
// | 7    | "... TERMINAL EXCEEDED NUMBER OF RESEND ATTEMPTS"    | yes    | yes     |
// | 8    | "... BANK EXCEEDED NUMBER OF RECEIVE ATTEMPTS"       | yes    | yes     |
// | 9    | "SUCCESSFULLY SENT BATCH TO BANK. PROCESSING         | no     | -       |
// |      | RESPONSE...."                                        |        |         |
// | 11   | "CONNECTING TO THE BANK..."                          | no     | -       |
// | 12   | "REDIALING THE BANK..."                              | yes    | no      |
// | 13   | "CONNECTION TERMINATED BY THE BANK"                  | yes    | yes     |
// | 14   | "CONNECTION TERMINATED: NO RESPONSE FROM THE BANK"   | yes    | yes     |
// | 15   | "CONNECTION FAILED"                                  | yes    | yes     |
// | 16   | "UNABLE TO INITIALIZE TELEPHONY SUPPORT"             | no     | -       |
// | 17   | "DIALING FAILED"                                     | no     | -       |
// | 18   | "REDIALING THE BANK (Secondary #)..."                | yes    | no      |
// | 19   | "" (log "***** Trans Seq No: %s Processed *****")    | no     | -       |
// | 20,  | ""                                                   | yes    | yes     |
// | else |                                                      |        |         |
//
// At the end of the run (an update that releases the buttons) the list
// shows `EndSummary`, the status line the update's text followed by it, the
// notice (3182) says the call has ended (`kBatchEndedText`), and Close is
// enabled. A run that finds sales or refunds waiting for a check
// (SentWithoutAnswer) says how many it leaves unsent and why, in the money
// table's words (`kSentOnesNotSent`, a line for sales and one for refunds),
// in the list and the log, and in the status line when nothing else is
// queued.
//
// Canada: 9 as above, 19 logs the gateway's answer, 20 updates and
// releases, anything else shows an empty status. An update shows "Batch
// Authorization Updating" (with `kRejectionNote` after a decline) in the
// list and the status line.
//
// The queue and the update are the run's (BatchAuthorization.h). Each
// answer is stored as soon as it is parsed (progress 19), before the next
// request goes out, as the authorization dialog reads it (a sale): an
// approval is stored with the answer's fields and the approved mark; a
// partial approval is stored, reversed once the batch's call is over and
// counted declined; a decline is logged and the record stays queued.
// An answer whose record cannot be found, or that cannot be read, updates
// no record: it is logged and counted declined. An approval whose record
// cannot be rewritten is kept in "CCAuthorized.jnl" in the data folder; the
// next run stores it before it queues anything, and never sends that record
// again while it is kept. The run holds each queued record locked until its
// answer is stored and marks each post before it goes out (see
// BatchAuthorization.h).
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kBatchAuthDialog = 3180;
constexpr int kIdcBatchProgressList = 3149;
constexpr int kIdcBatchStatus = 3153;
constexpr int kIdcBatchNotice = 3182;
// The command that starts the run.
constexpr int kCmdStartBatchAuthorization = 0x8037;

constexpr const char kNoUnauthorizedText[] = "THERE ARE NO UNAUTHORIZED TRANSACTIONS.";
constexpr const char kBatchNoticeText[] =
    "Communication with the bank is now in progress.  A call will be made to the bank and any "
    "unauthorized transactions will attempt to be authorized.";
// The notice once the run is over (or sent nothing).
constexpr const char kBatchEndedText[] =
    "Communication with the bank has ended.  What was not approved stays in the Pending "
    "Authorizations list.";
// The sales a run does not send because an earlier request of theirs went
// out with no answer stored: the run says so instead of passing them over.
// %d count, %s "sale(s)" or "refund(s)", %s the money table's reason.
constexpr const char kSentOnesNotSent[] =
    "%d %s marked \"SENT - MAY BE CHARGED\" were not sent again: %s";
// Every queued record is held by another workstation (its run or its sale).
constexpr const char kHeldElsewhereText[] =
    "THE UNAUTHORIZED TRANSACTIONS ARE IN USE AT ANOTHER WORKSTATION.";

class CBatchAuthDlg : public platform::Dialog, public LinkObserver {
    // The run's record work (BatchAuthorization.h); the members below are
    // its own.
    BatchAuthorizationRun run_;

  public:
    // A run for the merchant the process holds when the dialog opens.
    explicit CBatchAuthDlg(platform::Wnd* parent = nullptr);
    // A run for `merchant`; the run's notices are the library's boxes.
    explicit CBatchAuthDlg(MerchantContext merchant, platform::Wnd* parent = nullptr);
    ~CBatchAuthDlg() override;
    CBatchAuthDlg(const CBatchAuthDlg&) = delete;
    CBatchAuthDlg& operator=(const CBatchAuthDlg&) = delete;

    // 0 United States records, 1 Canadian ones, -1 neither (set again from
    // the country code when the dialog opens).
    std::optional<Country>& Mode = run_.Mode;
    int& Accepted = run_.Accepted;
    int& Declined = run_.Declined;
    std::string StatusText;
    // The run's protocol object; its requests and answers are the run's.
    std::unique_ptr<CCreditCardBatchAuthorization>& Batch = run_.Batch;

    // Command 0x8037.
    void OnStartBatchAuthorization();
    // WM_USER + 50.
    platform::LRESULT OnProgress(int code);
    // Drains the answers into the records; `status` becomes the update's
    // text.
    void UpdateRecords(std::string& status);

    // What the run ended with, read from the records of its requests:
    // approved (authorized now), declined (answered, not authorized) and
    // left waiting (no answer), each a count and an amount. Shown in the
    // list and the status line when the run ends.
    std::string EndSummary();

    // The protocol object first, then the dialog.
    bool OnCmdMsg(int id, int code) override;
    // The run's progress (the dialog is its link's observer), as `OnProgress`.
    void OnLinkProgress(int code) override { OnProgress(code); }

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;

  private:
    void ReleaseButtons();
    void ShowStatus(const std::string& text);

    // Notes the requests answered so far (before the run stores and drops
    // their answers), for `EndSummary`.
    void NoteAnswers();

    CBMButton closeButton_, cancelButton_;
    std::set<const CBatchRequestMessage*> answered_;
    // Made without a merchant: the run takes the one the process holds.
    bool heldMerchant_ = false;
};

}  // namespace tekra
