/*
 * Runs one batch authorization for a merchant and shows its progress. On open, the dialog sets the
 * country mode from the merchant's country code and posts itself the start command. The start
 * handler builds a fresh protocol object from the merchant's link, phones and timers, has the run
 * queue its records, reports sales left unsent, and posts the queue. Progress codes reach
 * OnProgress, which maps them to status and log text (a table for the US, inline branches for
 * Canada), stores each parsed answer at once, and on an update drains answers into the records.
 * answered_ remembers which requests were answered, so EndSummary can still tell declined from
 * waiting after the run drops the answers.
 */
#include "QN_TEKRA/cards/BatchAuthDlg.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/HeldMerchant.h"
#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/links/LinkIds.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

// Caption of the message box the run's OnNotice raises.
constexpr const char kPartialCaption[] = "Partial Authorization Notice";

// | code | status text                                                        | log line                                                            | update | release |
struct ProgressRow {
    int code;
    const char* status;
    const char* log;
    bool update;
    bool release;
};
// Searched linearly by OnProgress; a code not listed is treated as an update that releases. The
// redial rows update without releasing, so Close stays disabled while dialing goes on.
constexpr ProgressRow kUsProgress[] = {
    {PROGRESS_WRITING, "SENDING AUTH MESSAGE TO THE BANK - SEQ #: %d", nullptr, false, true},
    {PROGRESS_WAITING, "WAITING FOR RESPONSE", nullptr, false, true},
    {PROGRESS_ACK_OUT_OF_SEQUENCE, "CONNECTION TERMINATED: BANK SENT A MESSAGE OUT OF SEQUENCE",
     "Out of Sequence error\n", true, true},
    {PROGRESS_SEND_LIMIT, "CONNECTION TERMINATED: TERMINAL EXCEEDED NUMBER OF RESEND ATTEMPTS",
     "Connection terminated - EXCEEDED NUMBER OF RESEND ATTEMPTS\n", true, true},
    {PROGRESS_RECEIVE_LIMIT, "CONNECTION TERMINATED: BANK EXCEEDED NUMBER OF RECEIVE ATTEMPTS",
     "Connection terminated - EXCEEDED NUMBER OF RECEIVE ATTEMPTS\n", true, true},
    {PROGRESS_ACKNOWLEDGING, "SUCCESSFULLY SENT BATCH TO BANK. PROCESSING RESPONSE....",
     "Connection successfully terminated\n", false, true},
    {PROGRESS_DIALING, "CONNECTING TO THE BANK...", nullptr, false, true},
    {PROGRESS_REDIAL_PRIMARY, "REDIALING THE BANK...", nullptr, true, false},
    {PROGRESS_HOST_EOT, "CONNECTION TERMINATED BY THE BANK",
     "Connection terminated by the bank:2\n", true, true},
    {PROGRESS_NO_RESPONSE, "CONNECTION TERMINATED: NO RESPONSE FROM THE BANK",
     "Connection terminated by the bank:1\n", true, true},
    {PROGRESS_IO_FAILED, "CONNECTION FAILED", "Connection failed\n", true, true},
    {PROGRESS_LINE_UNAVAILABLE, "UNABLE TO INITIALIZE TELEPHONY SUPPORT", "TAPI already in use!\n",
     false, true},
    {PROGRESS_DIAL_FAILED, "DIALING FAILED", "Dialing failure\n", false, true},
    {PROGRESS_REDIAL_SECONDARY, "REDIALING THE BANK (Secondary #)...", nullptr, true, false},
    {PROGRESS_RESPONSE_PARSED, "", nullptr, false, true},
};

}  // namespace

// Starts with an empty MerchantContext; the flag makes OnInitDialog swap in the held merchant when
// the dialog opens, not when it is built.
CBatchAuthDlg::CBatchAuthDlg(platform::Wnd* parent) : CBatchAuthDlg(MerchantContext(), parent) {
    heldMerchant_ = true;
}

CBatchAuthDlg::CBatchAuthDlg(MerchantContext merchant, platform::Wnd* parent)
    : platform::Dialog(kBatchAuthDialog, "Tollis Batch Authorization", parent),
      run_(std::move(merchant), LibraryBoxes()) {
    using platform::ControlKind;
    DeclareControl({kIdcBatchNotice, ControlKind::Static, kBatchNoticeText});
    DeclareControl({kIdcBatchStatus, ControlKind::Static, "Dialing Bank.", "Status:"});
    DeclareControl({kIdcBatchProgressList, ControlKind::ListBox, ""});
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "C&lose", "", "", 0, platform::kStyleDefaultButton});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
    // The run reports through these hooks: its status text goes to the status line, and its
    // notices go to a plain OK box.
    run_.OnStatus = [this](const std::string& text) { ShowStatus(text); };
    run_.OnNotice = [](const std::string& text) {
        platform::MessageBox(text, kPartialCaption, platform::MB_OK);
    };
    MapCommand(kCmdStartBatchAuthorization, [this] { OnStartBatchAuthorization(); });
    // The progress code travels in WPARAM; LPARAM is ignored.
    MapMessage(WM_LINK_PROGRESS, [this](platform::WPARAM code, platform::LPARAM) {
        return OnProgress(static_cast<int>(code));
    });
}

// Teardown order matters: links are removed first so nothing new posts, the call is hung up, and
// remaining answers or pending reversals are written before requests, answers and the protocol
// object are freed.
CBatchAuthDlg::~CBatchAuthDlg() {
    if (!Batch) return;
    run_.RemoveRequestLinks();
    if (Batch->IsCallInProgress()) Batch->HangUp();
    if (!Batch->ResponseList.IsEmpty() || run_.ReversalsPending()) {
        WriteVitalLog("\tUpdating batch records -- type 2.\n");
        // UpdateRecords takes the text by reference and may rewrite it, so a copy keeps StatusText
        // as it was.
        std::string status = StatusText;
        UpdateRecords(status);
    }
    run_.DeleteRequestsAndAnswers();
    Batch.reset();
}

bool CBatchAuthDlg::OnInitDialog() {
    // The counters are reset on every open.
    Accepted = 0;
    Declined = 0;
    platform::WaitCursor wait;
    LayOutInRows();
    const bool result = platform::Dialog::OnInitDialog();
    SetWindowText(
        FormatText("%s %s %s", AppName().c_str(), ProductName().c_str(), "Authorizing Batch"));
    if (heldMerchant_) run_.SetMerchant(HeldMerchantContextOfHost());
    const unsigned country = run_.Merchant().settings.GetCountryCode().Value();
    // 840 selects Us, 124 selects Canada, and any other code leaves Mode empty; OnProgress then
    // uses the US table, and no waiting groups are read.
    Mode = country == 840   ? std::optional<Country>(Country::Us)
           : country == 124 ? std::optional<Country>(Country::Canada)
                            : std::nullopt;
    BringWindowToTop();
    // The IsWindow checks keep a reopened dialog from subclassing the buttons a second time.
    if (!closeButton_.IsWindow()) closeButton_.SubclassDlgItem(platform::IDOK, *this);
    if (!cancelButton_.IsWindow()) cancelButton_.SubclassDlgItem(platform::IDCANCEL, *this);
    // Posted, not called, so the run starts only after initialization returns and the dialog is
    // showing.
    PostMessage(platform::WM_COMMAND, kCmdStartBatchAuthorization, 0);
    return result;
}

void CBatchAuthDlg::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcBatchStatus, StatusText);
}

// The protocol object gets the first chance at each command.
bool CBatchAuthDlg::OnCmdMsg(int id, int code) {
    if (Batch && Batch->OnCmdMsg(id, code)) return true;
    return platform::Dialog::OnCmdMsg(id, code);
}

// UpdateData(false) pushes StatusText into the status control through DoDataExchange.
void CBatchAuthDlg::ShowStatus(const std::string& text) {
    StatusText = text;
    UpdateData(false);
}

// Close is enabled and focused; Cancel is disabled.
void CBatchAuthDlg::ReleaseButtons() {
    EnableDlgItem(platform::IDOK, true);
    GotoDlgCtrl(platform::IDOK);
    EnableDlgItem(platform::IDCANCEL, false);
}

void CBatchAuthDlg::OnStartBatchAuthorization() {
    platform::WaitCursor wait;
    // Anything left from an earlier run is cleared. answered_ holds raw pointers to the old
    // requests, and a new request could reuse one of those addresses.
    run_.RemoveRequestLinks();
    run_.DeleteRequestsAndAnswers();
    Batch.reset();
    answered_.clear();
    const MerchantContext& merchant = run_.Merchant();
    // The cast selects this dialog's LinkObserver base as the protocol object's observer.
    Batch = std::make_unique<CCreditCardBatchAuthorization>(
        static_cast<LinkObserver&>(*this), merchant.link, merchant.authPrimaryPhone,
        merchant.authSecondaryPhone);
    // Each request posts with its own merchant's values, which the run's
    // queue gives the links for the run (BatchAuthorization.h).
    Batch->RequestLink = [](const CBatchRequestMessage&) { return CurrentHostLinkSettings(); };
    // Close stays disabled while the run is live.
    EnableDlgItem(platform::IDOK, false);
    Batch->timer0Ms = merchant.timers.timer0Ms;
    Batch->timer1Ms = merchant.timers.timer1Ms;
    // The third timer takes the merchant's settle value.
    Batch->timer2Ms = merchant.timers.timer2SettleMs;
    Batch->redialAttempts = merchant.timers.redialAttempts;
    Batch->sendAttempts = merchant.timers.sendAttempts;
    Batch->receiveAttempts = merchant.timers.receiveAttempts;
    // Read before the run holds its records: what it will pass over.
    // The table words why (sales apart from refunds).
    const std::vector<MoneyGroup> waiting =
        Mode ? MoneyStates(merchant, *Mode)
                   .Group(MoneyOperation::BatchPost,
                          SentWithoutAnswer(DataFolderOf(merchant), *Mode))
             : std::vector<MoneyGroup>();
    const BatchQueueResult queued = run_.Queue();
    std::string waitingLine;
    // Waiting groups are listed only when the queue ran. For example, a group of 3 sales yields "3
    // sale(s) marked ... were not sent again: reason". The first line is kept as the status
    // fallback.
    if (queued != BatchQueueResult::kNotSent && queued != BatchQueueResult::kJournalUnusable) {
        for (const MoneyGroup& group : waiting) {
            const std::string line =
                FormatText(kSentOnesNotSent, group.count, group.refunds ? "refund(s)" : "sale(s)",
                           group.reason.c_str());
            if (auto* list = Item<platform::ListBox>(kIdcBatchProgressList)) list->AddString(line);
            WriteVitalLog(line + "\n");
            if (waitingLine.empty()) waitingLine = line;
        }
    }
    // Only kQueued falls through to connecting and posting.
    switch (queued) {
        case BatchQueueResult::kQueued:
            break;
        case BatchQueueResult::kNoneQueued:
        case BatchQueueResult::kHeldElsewhere:
            // Held elsewhere wins; otherwise the first waiting line, or the no-unauthorized text
            // when nothing waits.
            ShowStatus(queued == BatchQueueResult::kHeldElsewhere ? kHeldElsewhereText
                       : waitingLine.empty()                      ? kNoUnauthorizedText
                                                                  : waitingLine);
            SetDlgItemText(kIdcBatchNotice, kBatchEndedText);
            EnableDlgItem(platform::IDOK, true);
            GotoDlgCtrl(platform::IDOK);
            return;
        case BatchQueueResult::kJournalUnusable:
            ShowLibraryMessage(run_.Problem(), platform::MB_OK | platform::MB_ICONSTOP);
            EndDialog(0);
            return;
        case BatchQueueResult::kMerchantNotLoaded:
            // Nothing goes out: the export reports the run as failed.
            EndDialog(0);
            return;
        case BatchQueueResult::kNotSent:
            // Returns without touching the status line or the buttons.
            return;
    }
    ShowStatus("CONNECTING TO THE BANK.");
    // Links are installed before Post, so the requests go out over them.
    run_.InstallRequestLinks();
    run_.Post();
    // Cancel takes focus only if the protocol object survived Post without failing.
    if (Batch && !Batch->failed) GotoDlgCtrl(platform::IDCANCEL);
    UpdateData(false);
}

platform::LRESULT CBatchAuthDlg::OnProgress(int code) {
    std::string status;
    bool update = false;
    // Defaults: no update, and buttons are released if an update happens.
    bool release = true;
    // Canada handles only four codes; any other code leaves an empty status and no update.
    if (Mode == Country::Canada) {
        if (code == PROGRESS_ACKNOWLEDGING) {
            status = "SUCCESSFULLY SENT BATCH TO BANK. PROCESSING RESPONSE....";
            WriteVitalLog("Connection successfully terminated\n");
        } else if (code == PROGRESS_RESPONSE_PARSED) {
            const CBatchResponseMessage* answer = Batch ? Batch->CurrentResponse : nullptr;
            WriteVitalLog(FormatText("***** Trans Seq No: %s Processed *****\n\tResponse: %s \n",
                                     "", answer ? answer->Gateway.RespMSG.c_str() : ""));
            // Stored before the next request goes out.
            NoteAnswers();
            run_.StoreAnswers();
        } else if (code == PROGRESS_RUN_FINISHED) {
            update = true;
        } else if (code == PROGRESS_IO_FAILED) {
            // A post that failed or went unanswered ends the run: what was
            // answered is stored, and Close is given back.
            status = "CONNECTION FAILED";
            WriteVitalLog("Connection failed\n");
            update = true;
        }
    } else {
        const ProgressRow* row = nullptr;
        for (const ProgressRow& candidate : kUsProgress)
            if (candidate.code == code) row = &candidate;
        // An unlisted code updates and releases with an empty status.
        if (row == nullptr) {
            update = true;
        } else {
            update = row->update;
            release = row->release;
            if (code == PROGRESS_WRITING) {
                const int sequence =
                    Batch && Batch->CurrentRequest ? Batch->CurrentRequest->Values[2] : 0;
                status = FormatText(row->status, sequence);
            } else {
                status = row->status;
            }
            if (row->log != nullptr) WriteVitalLog(row->log);
            // Out of sequence releases the buttons here, and again through its update.
            if (code == PROGRESS_ACK_OUT_OF_SEQUENCE) ReleaseButtons();
            if (code == PROGRESS_RESPONSE_PARSED) {
                const CBatchResponseMessage* answer = Batch ? Batch->CurrentResponse : nullptr;
                WriteVitalLog(
                    FormatText("***** Trans Seq No: %s Processed *****\n\tResponse: %s \n",
                               answer ? FieldText(answer->SequenceNumber).c_str() : "",
                               answer ? FieldText(answer->ResponseText).c_str() : ""));
                NoteAnswers();
                run_.StoreAnswers();
            }
        }
    }
    if (update) {
        // The reversals of partial approvals bring their own merchant's links.
        run_.RemoveRequestLinks();
        WriteVitalLog("\tUpdating batch records -- type 1.\n");
        // UpdateRecords may rewrite status, so the list and the status line show the update's
        // text.
        UpdateRecords(status);
        if (release) ReleaseButtons();
    }
    auto* list = Item<platform::ListBox>(kIdcBatchProgressList);
    if (list) list->AddString(status);
    ShowStatus(status);
    // Only an update that also releases ends the run.
    if (update && release) {
        // The end: what became of the queue.
        const std::string summary = EndSummary();
        if (list) list->AddString(summary);
        ShowStatus(status + "  " + summary);
        SetDlgItemText(kIdcBatchNotice, kBatchEndedText);
    }
    return 1;
}

// Each request's record is read at Values[0] and must carry the linked id in Values[1]. A failed
// read, a mismatch, a missing file or a position of 0 or less leaves the request unauthorized with
// 0 cents.
std::string CBatchAuthDlg::EndSummary() {
    struct Tally {
        int count = 0;
        std::int64_t cents = 0;
    } approved, declined, waiting;
    if (Batch) {
        // Picks up answers still in the list, so those requests count as answered.
        NoteAnswers();
        const bool canada = Mode == Country::Canada;
        DBFile* file = HostDBFile(canada ? HostFile::GlobaltransportTransaction
                                         : HostFile::CreditcardTransaction);
        for (const auto& request : Batch->RequestList) {
            bool authorized = false;
            std::int64_t cents = 0;
            const std::int32_t position = request->Values[0];
            const auto linked = static_cast<std::uint32_t>(request->Values[1]);
            if (file != nullptr && position > 0) {
                if (canada) {
                    BaseGLOBALTRANS_LIB r(*file);
                    if (r.ReadAt(position) == 0 && r.LinkedTransId.Value() == linked) {
                        authorized = r.bAuthorized.Value();
                        cents = r.AuthAmt_100.Cents();
                    }
                } else {
                    BaseVISANETTRANS_LIB r(*file);
                    if (r.ReadAt(position) == 0 && r.LinkedTransId.Value() == linked) {
                        authorized = r.bAuthorized.Value();
                        cents = r.AuthAmt.Cents();
                    }
                }
            }
            // Authorized wins, then answered counts as declined, then waiting. For example,
            // records authorized for 1000 and 2500 cents give Approved 2 with 3500 cents.
            Tally& tally = authorized                       ? approved
                           : answered_.count(request.get()) ? declined
                                                            : waiting;
            ++tally.count;
            tally.cents += cents;
        }
    }
    // Amounts are formatted as dollars.
    auto money = [](std::int64_t cents) { return CentsText(Cents(cents), MoneyForm::Dollar); };
    return FormatText("Done. Approved: %d (%s)  Declined: %d (%s)  Left waiting: %d (%s)",
                      approved.count, money(approved.cents).c_str(), declined.count,
                      money(declined.cents).c_str(), waiting.count, money(waiting.cents).c_str());
}

// Answers with no AnswersRequest are skipped; the set absorbs repeated answers to one request.
void CBatchAuthDlg::NoteAnswers() {
    if (!Batch) return;
    for (const auto& answer : Batch->ResponseList)
        if (answer->AnswersRequest) answered_.insert(answer->AnswersRequest);
}

// Notes the answers before the run's update stores and drops them; status goes through, so the run
// can set the update's text.
void CBatchAuthDlg::UpdateRecords(std::string& status) {
    NoteAnswers();
    run_.UpdateRecords(status);
}

}  // namespace tekra
