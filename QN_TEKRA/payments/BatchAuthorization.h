#pragma once
// `BatchAuthorizationRun`: what one batch authorization does to the
// transaction records, without its window. The dialog (BatchAuthDlg.h)
// makes the protocol object, shows the progress and the boxes; the run
// queues the requests and stores the answers.
//
// | step    | call            | what                                              |
// |---------|-----------------|---------------------------------------------------|
// | queue   | `Queue`         | approvals kept in "CCAuthorized.jnl" stored first |
// |         |                 | (their records never sent again, nor those whose  |
// |         |                 | post waits for a check); then each queued record  |
// |         |                 | of the mode's file, in index order, whose lock    |
// |         |                 | the run takes (a record held elsewhere is left to |
// |         |                 | its holder): a request with its merchant's fields |
// |         |                 | and the next transaction number (stored in the    |
// |         |                 | record; one that cannot be stored is not sent)    |
// | links   | `InstallRequest | each request's post goes out with the gateway     |
// |         | Links`          | address and credentials of its own merchant       |
// | post    | `Post`          | each request goes out through its own money gate  |
// |         |                 | (MoneyGate.h: its record held and the table asked |
// |         |                 | under the run's lock as it was queued); before it |
// |         |                 | goes its record is marked posted in               |
// |         |                 | "CCAuthorized.jnl" (flushed); a mark that cannot  |
// |         |                 | be written ends the run unsent                    |
// | answer  | `StoreAnswers`  | each answer matched to its request by its gate,   |
// |         |                 | stored in the record its request                  |
// |         |                 | names as soon as it is parsed, under the run's    |
// |         |                 | lock, before the next request goes out; the mark  |
// |         |                 | removed and the record let go; counted accepted   |
// |         |                 | or declined                                       |
// | update  | `UpdateRecords` | the answers left, the partial approvals reversed, |
// |         |                 | the counts logged                                 |
//
// A request keeps its record's position (`Values[0]`), linked id
// (`Values[1]`) and transaction number (`Values[2]`). A partial approval
// (United States) is stored for the part and, once the batch's call is
// over, shown (`OnNotice`) and reversed through `CAuthorizationService`
// (under its record's merchant, telling through the run's notices).
// The run is given the merchant it works for: its records go out under that
// merchant's own values, a record of another merchant under that merchant's
// own pair (`LoadMerchant`), whichever merchant the process holds.
// An approval whose record cannot be rewritten is kept in "CCAuthorized.jnl"
// for the next run. A post whose answer never came (the run was killed, the
// line dropped, the answer could not be read) keeps its mark: no later run
// sends that record; it waits for a check (the log and the pending list say
// so) until it is authorized by hand or the operator releases it
// (`ReleaseSentWithoutAnswer`).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/payments/MoneyGate.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"

namespace tekra {

class CardTransactionRec;

constexpr const char kBatchUpdatingText[] = "Batch Authorization Updating";
constexpr const char kRejectionNote[] =
    "  Rejected Authorizations Detected! They stay in the Pending Authorizations list.";

// The journal is the one in the data folder `dataPath` (the merchant's
// context's).
// The linked ids of `country` whose batch request went out with no answer
// stored: they wait for a check.
std::set<std::uint32_t> SentWithoutAnswer(const std::string& dataPath, Country country);
// A sale about to be posted outside a batch run (a silent sale) is marked
// as the run marks its own posts, so that no batch run sends it while its
// answer is not stored; false when the mark cannot be written (then nothing
// may go out). `PostAnswered` removes the mark once the answer is stored.
bool MarkPostOutside(const std::string& dataPath, const BaseVISANETTRANS_LIB& record);
bool MarkPostOutside(const std::string& dataPath, const BaseGLOBALTRANS_LIB& record);
void PostAnswered(const std::string& dataPath, Country country, std::uint32_t linkedId);
// The operator's word that the sale `linkedId` of `country` was not charged:
// it may be sent again (logged); false when the journal cannot be written.
bool ReleaseSentWithoutAnswer(const std::string& dataPath, Country country, std::uint32_t linkedId);

// What `Queue` did.
enum class BatchQueueResult {
    kNotSent,            // no file or no mode: nothing shown, nothing sent
    kNoneQueued,         // no record waits for an authorization
    kMerchantNotLoaded,  // a merchant's settings did not load (logged): the run ends with 0
    kHeldElsewhere,      // every queued record is held by another workstation: none sent
    kJournalUnusable,    // "CCAuthorized.jnl" cannot be read (`Problem` says why): none sent
    kQueued,             // the requests wait in `Batch->RequestList`
};

class BatchAuthorizationRun {
  public:
    // A run for no merchant of its own (each record's merchant's own pair),
    // telling its user through the library's boxes.
    BatchAuthorizationRun();
    // A run for `merchant`, telling its user through `notices` (which
    // outlives the run).
    BatchAuthorizationRun(MerchantContext merchant, RunNotices& notices);

    const MerchantContext& Merchant() const { return merchant_; }
    void SetMerchant(MerchantContext merchant) { merchant_ = std::move(merchant); }
    // Loads the context of a record's merchant other than the run's own.
    // (The run's own: a settings file held elsewhere is told to its notices.)
    MerchantLoader LoadMerchant;

    // The country of the records the run sends (none: neither).
    std::optional<Country> Mode;
    // The processor mode of the records' files (0 the United States, 1
    // Canada, -1 neither).
    int RunMode() const { return Mode ? ModeOf(*Mode) : -1; }
    int Accepted = 0;
    int Declined = 0;
    // The run's protocol object (made by its owner); the requests and
    // answers are the run's.
    std::unique_ptr<CCreditCardBatchAuthorization> Batch;
    // A status text to show while the run prepares its requests.
    std::function<void(const std::string&)> OnStatus;
    // A notice the user must read (a partial approval; its box is the
    // owner's).
    std::function<void(const std::string&)> OnNotice;

    // Fills `Batch->RequestList` from the mode's queued records, each held
    // locked by the run and asked of the table through its request's gate.
    BatchQueueResult Queue();
    // Starts `Batch` through the gates of its requests: each marked posted
    // before it goes out.
    void Post();
    // Why the last `Queue` found the approval journal unusable.
    const std::string& Problem() const { return problem_; }
    // Stores the answers received so far (at each parsed answer).
    void StoreAnswers();
    // Stores the answers left and reverses the partial approvals; `status`
    // becomes the update's text.
    void UpdateRecords(std::string& status);
    // The requests' merchant links as the links' provider for `Batch`
    // (unless a provider is installed already; the run's own merchant's
    // between requests); one run at a time.
    void InstallRequestLinks();
    static void RemoveRequestLinks();
    // Partial approvals wait to be reversed (`UpdateRecords` does it).
    bool ReversalsPending() const { return !partials_.empty(); }
    // Empties the request and answer lists and lets go of the records the
    // run holds.
    void DeleteRequestsAndAnswers();

  private:
    // A partial approval stored for its part, reversed after the call.
    struct Partial {
        std::int32_t position;
        std::uint32_t linked;
        std::uint32_t merchantId;
        std::string requested, granted, sequence, patient;
        // The part granted, in cents.
        std::int64_t grantedCents = 0;
        // Owed by an earlier run that stopped before its reversal.
        bool resumed = false;
    };
    // Writes down the reversal a partial approval of `record` for `cents`
    // owes, before the approval is stored; false when it cannot be.
    bool OweReversal(const BaseVISANETTRANS_LIB& record, std::int64_t cents);
    // The reversals earlier runs owe (written down, never sent): reversed
    // now; those sent without an answer are shown to the operator.
    void ReverseOwed();

    // The context of merchant `merchantId` (the run's own, or loaded once
    // and kept for the run); null when it does not load.
    MerchantContext* MerchantOf(std::uint32_t merchantId);
    BatchQueueResult QueueUs();
    BatchQueueResult QueueCanadian();
    BatchQueueResult Queued() const;
    // Takes the lock of the queued record `r` at `position` for the run;
    // false (logged) when another workstation holds it or it is no longer
    // queued.
    template <class Record>
    bool Claim(Record& r, std::int32_t position);
    template <class Record>
    bool StoreSequence(Record& r, std::int32_t position, int sequence);
    void Release(std::int32_t position);
    void ReleaseRecords();
    // Marks the request's record posted (before it goes out).
    bool MarkPosted(const CBatchRequestMessage& request);
    // The gate of the request whose record is at `position` (none once
    // let go).
    MoneyGate* GateOf(std::int32_t position) const;
    // True when `answer` answers the post at `position` (its gate's match).
    bool AnswersPost(std::int32_t position, const RequestNames& asked, const RequestNames& answer,
                     std::uint32_t linked);
    // The answer to the post at `position` is stored: its mark goes (and
    // `kept`, a kept approval's line, comes in its place).
    void Answered(std::int32_t position, std::uint32_t linked, const std::string& kept);
    void Unanswered(const CBatchResponseMessage& answer, const std::string& reference);
    // Writes an answer into `record`: under the run's lock when the run
    // holds it, else under its lock taken now; false when not written.
    bool StoreAnswer(CardTransactionRec& record, std::int32_t position);
    void UpdateUsAnswer(CBatchResponseMessage& answer);
    void UpdateCanadianAnswer(CBatchResponseMessage& answer);
    void ReversePartials();
    void Status(const std::string& text);
    void Notice(const std::string& text);

    // The positions of the records the run holds locked, with the line that
    // marks each posted; those whose mark is written and not yet removed.
    std::set<std::int32_t> held_;
    std::map<std::int32_t, std::string> lines_;
    std::set<std::int32_t> marked_;
    // The gate of each request the run holds, by its record's position.
    std::map<std::int32_t, std::unique_ptr<MoneyGate>> gates_;
    // What the gates' refusals tell (nothing: a record refused under the
    // lock is left out, logged, as one another workstation holds).
    class Quiet : public RunNotices {
      public:
        void Notice(const std::string&, const std::string&, NoticeIcon) override {}
    } quiet_;
    std::vector<Partial> partials_;
    MerchantContext merchant_;
    RunNotices* notices_;
    // The records' merchants met by the run, by id.
    std::map<std::uint32_t, MerchantContext> merchants_;
    // Queued records left to the workstation that holds them.
    int heldElsewhere_ = 0;
    std::string problem_;
};

}  // namespace tekra
