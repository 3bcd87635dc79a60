#pragma once
// `BatchAuthorizationRun`: what one batch authorization does to the
// transaction records, without its window. The dialog (BatchAuthDlg.h)
// makes the protocol object, shows the progress and the boxes; the run
// queues the requests and stores the answers.
//
// | step    | call            | what                                              |
// |---------|-----------------|---------------------------------------------------|
// | queue   | `Queue`         | approvals kept in "CCAuthorized.jnl" stored first |
// |         |                 | (their records never sent again); then each       |
// |         |                 | queued record of the mode's file, in index order, |
// |         |                 | a request with its merchant's fields and the next |
// |         |                 | transaction number (stored in the record)         |
// | links   | `InstallRequest | each request's post goes out with the gateway     |
// |         | Links`          | address and credentials of its own merchant       |
// | update  | `UpdateRecords` | each answer stored in the record its request      |
// |         |                 | names; counted accepted or declined               |
//
// A request keeps its record's position (`Values[0]`), linked id
// (`Values[1]`) and transaction number (`Values[2]`). A partial approval
// (United States) is stored for the part, shown (`OnNotice`) and reversed
// at once through `CAuthorizationService` after the batch's call is hung
// up. An approval whose record cannot be locked or rewritten is kept in
// "CCAuthorized.jnl" for the next run.
#include <functional>
#include <memory>
#include <string>

#include "QN_TEKRA/links/CreditCardAuthorization.h"

namespace tekra {

constexpr const char kBatchUpdatingText[] = "Batch Authorization Updating";
constexpr const char kRejectionNote[] = "  Rejected Authorizations Detected! View log.";

// What `Queue` did.
enum class BatchQueueResult {
    kNotSent,            // no file or no mode: nothing shown, nothing sent
    kNoneQueued,         // no record waits for an authorization
    kMerchantNotLoaded,  // a merchant's settings did not load (logged): the run ends with 0
    kQueued,             // the requests wait in `Batch->RequestList`
};

class BatchAuthorizationRun {
  public:
    // 0 United States records, 1 Canadian ones, -1 neither.
    int Mode = -1;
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

    // Fills `Batch->RequestList` from the mode's queued records.
    BatchQueueResult Queue();
    // Drains the answers into the records; `status` becomes the update's
    // text.
    void UpdateRecords(std::string& status);
    // The requests' merchant links as the links' provider for `Batch`
    // (unless a provider is installed already); one run at a time.
    void InstallRequestLinks();
    static void RemoveRequestLinks();
    // Empties the request and answer lists.
    void DeleteRequestsAndAnswers();

  private:
    BatchQueueResult QueueUs();
    BatchQueueResult QueueCanadian();
    void UpdateUsAnswer(CBatchResponseMessage& answer);
    void UpdateCanadianAnswer(CBatchResponseMessage& answer);
    void Status(const std::string& text);
    void Notice(const std::string& text);
};

}  // namespace tekra
