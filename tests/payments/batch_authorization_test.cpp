// The batch authorization's record work without any window: the requests
// queued from the stored records of two merchants, each answer stored in
// its own record, an approval whose record another workstation holds kept
// in "CCAuthorized.jnl" and stored by the next run, and a run given its
// merchant while the process holds another.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/RecordSeal.h"
#include "platform/os/registry.h"
#include "tests/cards/print_fixture.h"
#include "tests/support/recorded_notices.h"
#include "tests/support/stored_sale.h"
#include "tests/support/workstation.h"

namespace tekra {
namespace {

constexpr std::uint16_t kSecondMerchant = 60001;

class BatchAuthorizationTest : public printtest::PrintTest {
  protected:
    void SetUp() override {
        PrintTest::SetUp();
        PaymentSettings& s = Settings();
        s.MerchantId = kDefaultMerchantId;
        s.Practice.CountryCode.SetValue(840);
        s.Merchant.Name = "BRIGHT SMILE DENTAL";
        s.Merchant.AcquirerBIN.SetValue(123456);
        s.Merchant.VisaMerchantNumber = "987654321098";
        PaymentSettings other(s);
        other.Merchant.Name = "HARBOR DENTAL";
        other.Merchant.AcquirerBIN.SetValue(654321);
        ASSERT_EQ(other.SaveSettings("Practice_60001.ini", "Merchant_60001.ini", Dir(), 1, 0), 1);
        run_.Mode = Country::Us;
        run_.OnStatus = [this](const std::string& text) { statuses_.push_back(text); };
    }
    void TearDown() override {
        BatchAuthorizationRun::RemoveRequestLinks();
        PrintTest::TearDown();
    }

    static DBFile& UsFile() { return *HostDBFile(HostFile::CreditcardTransaction); }
    // A queued United States sale of `cents` for `merchant`; its position.
    static std::int32_t QueueUs(std::uint32_t linked, std::int32_t cents,
                                std::uint16_t merchant = 59999) {
        return testsupport::StoredSale::Us(linked)
            .AnnHollowaysVisa()
            .Patient("Ann Holloway")
            .Kind(testsupport::SaleKind::kSale)
            .Present('@')
            .Keyed()
            .Amount(cents)
            .Merchant(merchant)
            .Add();
    }
    // A fresh protocol object for the next run of `run_`.
    void NewBatch() {
        run_.DeleteRequestsAndAnswers();
        run_.Batch = std::make_unique<CCreditCardBatchAuthorization>();
    }
    // An answer to `request` of response code `code` (to `run`'s batch, or
    // `run_`'s), naming the request's own sequence number as the processor
    // does (or `sequence`).
    void Answer(CBatchRequestMessage* request, const char* code, const char* approval,
                const char* sequence = nullptr, BatchAuthorizationRun* run = nullptr) {
        auto response = std::make_unique<CBatchResponseMessage>();
        response->AnswersRequest = request;
        std::strcpy(response->ResponseCode, code);
        std::strcpy(response->ApprovalCode, approval);
        std::snprintf(response->SequenceNumber, sizeof response->SequenceNumber, "%04d",
                      static_cast<int>(request->Values[2] % 10000));
        if (sequence != nullptr) std::strcpy(response->SequenceNumber, sequence);
        std::strcpy(response->ResponseText, std::strcmp(code, "00") == 0 ? "APPROVED" : "DECLINED");
        if (std::strcmp(code, "10") == 0) {
            response->PartialAmount = 600;
            response->HasPartialAmount = true;
        }
        (run != nullptr ? *run : run_).Batch->ResponseList.AddTail(std::move(response));
    }
    // What the record at `at` holds of an answer.
    struct Stored {
        bool authorized = false;
        std::string approval;
        unsigned sequence = 0;
    };
    static Stored Read(std::int32_t at) {
        BaseVISANETTRANS_LIB r(UsFile());
        EXPECT_EQ(r.ReadAt(at), 0);
        return {r.bAuthorized.Value(), r.AuthCode.GetText(), r.SequenceNo.Value()};
    }

    BatchAuthorizationRun run_;
    std::vector<std::string> statuses_;
};

// Each queued record becomes one request with its own merchant's fields and
// the next transaction number (stored in the record); each answer goes to
// the record its request names, and a declined record stays queued.
TEST_F(BatchAuthorizationTest, QueuesEachMerchantsRecordsAndStoresEachAnswerInItsRecord) {
    const std::map<std::uint32_t, std::int32_t> at = {
        {11, QueueUs(11, 1000)}, {12, QueueUs(12, 2000, kSecondMerchant)}, {13, QueueUs(13, 3000)}};
    NewBatch();
    ASSERT_EQ(run_.Queue(), BatchQueueResult::kQueued);
    EXPECT_EQ(statuses_, std::vector<std::string>{"PREPARING RECORDS FOR BATCH AUTHORIZATION."});
    ASSERT_EQ(run_.Batch->RequestList.GetCount(), 3);
    std::map<std::uint32_t, CBatchRequestMessage*> byLinked;
    for (auto& request : run_.Batch->RequestList) {
        const auto linked = static_cast<std::uint32_t>(request->Values[1]);
        SCOPED_TRACE(linked);
        ASSERT_EQ(at.count(linked), 1u);
        EXPECT_EQ(request->Values[0], at.at(linked));
        EXPECT_EQ(request->MerchantName, linked == 12 ? "HARBOR DENTAL" : "BRIGHT SMILE DENTAL");
        EXPECT_EQ(request->AcquirerBIN, linked == 12 ? 654321u : 123456u);
        EXPECT_EQ(Read(at.at(linked)).sequence, static_cast<std::uint16_t>(request->Values[2]));
        byLinked[linked] = request.get();
    }
    Answer(byLinked[12], "00", "HRB012");
    Answer(byLinked[11], "05", "");
    Answer(byLinked[13], "00", "BSD013");
    std::string status;
    run_.UpdateRecords(status);
    EXPECT_EQ(run_.Accepted, 2);
    EXPECT_EQ(run_.Declined, 1);
    EXPECT_EQ(status, std::string(kBatchUpdatingText) + kRejectionNote);
    for (const auto& [linked, approval] :
         std::map<std::uint32_t, std::string>{{11, ""}, {12, "HRB012"}, {13, "BSD013"}}) {
        SCOPED_TRACE(linked);
        const Stored r = Read(at.at(linked));
        EXPECT_EQ(r.authorized, !approval.empty());
        EXPECT_EQ(r.approval, approval);
    }
    EXPECT_NE(Log().find("\t\tAccepted: 2      Declined: 1"), std::string::npos);
    // The next run sends the declined record only.
    NewBatch();
    ASSERT_EQ(run_.Queue(), BatchQueueResult::kQueued);
    ASSERT_EQ(run_.Batch->RequestList.GetCount(), 1);
    EXPECT_EQ((*run_.Batch->RequestList.begin())->Values[1], 11);
}

// An approval whose record another workstation holds is kept in the
// journal; the run after it never sends that record while it is held, and
// stores the approval once the record is free.
TEST_F(BatchAuthorizationTest, AnApprovalLockedElsewhereIsJournalledAndStoredByTheNextRun) {
    const std::int32_t at = QueueUs(21, 1500);
    testsupport::AnotherWorkstationProcess other(testsupport::HoldUsTransaction(21));
    ASSERT_EQ(other.Hear(), 'x');
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    testsupport::ShortLockPauses pauses;
    NewBatch();
    CBatchRequestMessage* request =
        run_.Batch->RequestList.AddTail(std::make_unique<CBatchRequestMessage>());
    request->Values[0] = at;
    request->Values[1] = 21;
    Answer(request, "00", "LCK021", "0021");
    std::string status;
    run_.UpdateRecords(status);
    EXPECT_EQ(run_.Accepted, 1);
    EXPECT_EQ(status, kBatchUpdatingText);
    EXPECT_FALSE(Read(at).authorized);
    EXPECT_EQ(ReadJournalLines(GetDataDir(), "CCAuthorized.jnl").size(), 1u);
    EXPECT_NE(Log().find("Approval kept to be stored later: LinkedTrans- 21"), std::string::npos);
    // Still held: nothing is sent again.
    NewBatch();
    EXPECT_EQ(run_.Queue(), BatchQueueResult::kNoneQueued);
    EXPECT_EQ(ReadJournalLines(GetDataDir(), "CCAuthorized.jnl").size(), 1u);
    other.Tell('q');
    EXPECT_EQ(other.Wait(), 0);
    // Free: stored before anything is queued, and the journal is empty.
    NewBatch();
    EXPECT_EQ(run_.Queue(), BatchQueueResult::kNoneQueued);
    const Stored r = Read(at);
    EXPECT_TRUE(r.authorized);
    EXPECT_EQ(r.approval, "LCK021");
    EXPECT_EQ(r.sequence, 21u);
    EXPECT_TRUE(ReadJournalLines(GetDataDir(), "CCAuthorized.jnl").empty());
}

// A run given merchant 59999's own context while the process holds 60001's
// values: 59999's record goes out under the given values, 60001's under its
// own pair; the reversal of a partial approval tells the run's notices, and
// no box opens.
TEST_F(BatchAuthorizationTest, ARunGoesOutUnderItsOwnMerchantWhicheverTheProcessHolds) {
    PaymentSettings own(Settings());
    own.Merchant.Name = "OWN SMILE DENTAL";
    own.Merchant.AcquirerBIN.SetValue(111111);
    own.Workstation.TerminalNumber.SetValue(7);
    testsupport::RecordedNotices notices;
    BatchAuthorizationRun run(MerchantContextOf(kDefaultMerchantId, own, Dir()), notices);
    run.Mode = Country::Us;
    std::vector<std::string> told;
    run.OnNotice = [&](const std::string& text) { told.push_back(text); };
    PaymentSettings& held = Settings();
    held.MerchantId = kSecondMerchant;
    held.Merchant.Name = "HARBOR DENTAL";
    held.Merchant.AcquirerBIN.SetValue(654321);
    platform::Headless().Clear();

    QueueUs(31, 1000);
    QueueUs(32, 2000, kSecondMerchant);
    run.Batch = std::make_unique<CCreditCardBatchAuthorization>();
    ASSERT_EQ(run.Queue(), BatchQueueResult::kQueued);
    ASSERT_EQ(run.Batch->RequestList.GetCount(), 2);
    // Both merchants' numbers come from the one counter file, as the
    // process's do.
    std::vector<int> sequences;
    for (auto& request : run.Batch->RequestList) sequences.push_back(request->Values[2]);
    EXPECT_EQ(sequences[1], sequences[0] + 1);
    EXPECT_EQ(Settings().TakeNextTransID(), sequences[1] + 1);
    for (auto& request : run.Batch->RequestList) {
        const bool ownRecord = request->Values[1] == 31;
        SCOPED_TRACE(request->Values[1]);
        EXPECT_EQ(request->MerchantName, ownRecord ? "OWN SMILE DENTAL" : "HARBOR DENTAL");
        EXPECT_EQ(request->AcquirerBIN, ownRecord ? 111111u : 654321u);
        if (ownRecord) EXPECT_EQ(request->TerminalNumber, 7u);
        Answer(request.get(), ownRecord ? "10" : "00", ownRecord ? "PRT031" : "HRB032", nullptr,
               &run);
    }
    std::string status;
    run.UpdateRecords(status);
    // The reversal fails (the record has no reference to void by): told.
    EXPECT_EQ(run.Accepted, 2);
    EXPECT_EQ(notices.texts,
              std::vector<std::string>{"This transaction was created in version 2.8 and cannot be "
                                       "reversed."});
    EXPECT_EQ(told.size(), 2u);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
    run.DeleteRequestsAndAnswers();
}

// Two merchants of one data folder share "CCAuthorized.jnl": a line speaks
// only for the sale it names. The first merchant's post waiting for a check
// and its kept approval hold and approve its own sales; the second
// merchant's sale of the same amount, invoice and batch is sent, with
// nothing stored on their word.
TEST_F(BatchAuthorizationTest, OneMerchantsLinesAreNotHonouredForAnother) {
    const std::int32_t posted = QueueUs(51, 1500);
    const std::int32_t kept = QueueUs(53, 1500);
    const std::int32_t other = QueueUs(52, 1500, kSecondMerchant);
    {
        BaseVISANETTRANS_LIB r(UsFile());
        ASSERT_EQ(r.ReadAt(posted), 0);
        ASSERT_TRUE(MarkPostOutside(GetDataDir(), r));
    }
    ASSERT_TRUE(ChangeJournalLines(GetDataDir(), "CCAuthorized.jnl", [](auto& lines) {
        lines.push_back("K 0 53 1500 - 0 AUTH=" + HexText("KEPT53") + " RC=" + HexText("00"));
        return true;
    }));
    NewBatch();
    ASSERT_EQ(run_.Queue(), BatchQueueResult::kQueued);
    std::vector<std::int32_t> sent;
    for (auto& request : run_.Batch->RequestList) sent.push_back(request->Values[1]);
    EXPECT_EQ(sent, std::vector<std::int32_t>{52});
    EXPECT_EQ(Read(kept).approval, "KEPT53");
    EXPECT_FALSE(Read(posted).authorized);
    EXPECT_FALSE(Read(other).authorized);
    EXPECT_EQ(Read(other).approval, "");
    EXPECT_EQ(SentWithoutAnswer(GetDataDir(), Country::Us), std::set<std::uint32_t>{51});
}

// What keeps a sale from being sent twice or approved without a request
// cannot be taken out of the journal or planted in it: a post whose line
// was removed stops the run; a workstation without the keys reads nothing;
// an unsealed approval line, even on a workstation that never read the
// journal, stores nothing and holds its sale for the operator's check.
TEST_F(BatchAuthorizationTest, NoRunSendsOrApprovesOnTheWordOfACutOrUnsealedJournal) {
    const std::int32_t at = QueueUs(41, 1200);
    const std::string path = Dir() + "/CCAuthorized.jnl";
    {
        BaseVISANETTRANS_LIB r(UsFile());
        ASSERT_EQ(r.ReadAt(at), 0);
        ASSERT_TRUE(MarkPostOutside(GetDataDir(), r));
    }
    const std::vector<std::string> lines = ReadJournalLines(GetDataDir(), "CCAuthorized.jnl");
    ASSERT_EQ(lines.size(), 1u);
    const std::string post = lines[0];  // "P 0 41 ..."
    NewBatch();
    EXPECT_EQ(run_.Queue(), BatchQueueResult::kNoneQueued);
    // The post's line taken out, the rest of the journal kept.
    std::string bytes = testsupport::ReadFileBytes(path);
    const auto from = bytes.find(post + " #");
    ASSERT_NE(from, std::string::npos);
    bytes.erase(from, bytes.find('\n', from) + 1 - from);
    testsupport::WriteFileBytes(path, bytes);
    NewBatch();
    EXPECT_EQ(run_.Queue(), BatchQueueResult::kJournalUnusable);
    EXPECT_EQ(run_.Batch->RequestList.GetCount(), 0);
    EXPECT_NE(run_.Problem().find("fails its check"), std::string::npos) << run_.Problem();

    // A planted approval line of the sale, in the new form.
    const std::string forged = "K" + post.substr(1) + " AUTH=" + HexText("FORGED");
    // In a folder new to this workstation (no journal, no record of one).
    std::filesystem::remove(path);
    std::filesystem::remove(PathOf(kDataFolderSeenFile));
    for (const char* tree : {"SealedJournals", "DataFolders"})
        platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE,
                                std::string("Software\\Calvora\\TEKRA\\") + tree);
    testsupport::WriteFileBytes(path, forged + "\n");
    {
        // A workstation without the keys reads nothing and says so.
        ASSERT_NE(CardDataKeys(), nullptr);
        testsupport::EnvValue store("TEKRA_REGISTRY_ROOT", PathOf("keyless"));
        testsupport::EnvValue machine("TEKRA_MACHINE_REGISTRY_ROOT", PathOf("keyless.machine"));
        ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::NeedsImport);
        NewBatch();
        EXPECT_EQ(run_.Queue(), BatchQueueResult::kJournalUnusable);
        EXPECT_NE(run_.Problem().find("lacks the installation's keys"), std::string::npos);
        EXPECT_FALSE(Read(at).authorized);
        EXPECT_EQ(testsupport::ReadFileBytes(path), forged + "\n");
    }
    ASSERT_NE(CardDataKeys(), nullptr);
    // A workstation with the keys that never read the journal: the line
    // stores nothing; the sale waits for a check, and the user is told.
    testsupport::RecordedNotices notices;
    BatchAuthorizationRun run(MerchantContextOf(kDefaultMerchantId, Settings(), Dir()), notices);
    run.Mode = Country::Us;
    run.Batch = std::make_unique<CCreditCardBatchAuthorization>();
    EXPECT_EQ(run.Queue(), BatchQueueResult::kNoneQueued);
    EXPECT_FALSE(Read(at).authorized);
    EXPECT_EQ(Read(at).approval, "");
    EXPECT_EQ(SentWithoutAnswer(GetDataDir(), Country::Us), std::set<std::uint32_t>{41});
    EXPECT_EQ(std::count_if(
                  notices.texts.begin(), notices.texts.end(),
                  [](const std::string& t) { return t.find("cannot trust") != std::string::npos; }),
              1);
    EXPECT_EQ(ReadJournalLines(GetDataDir(), "CCAuthorized.jnl"), std::vector<std::string>{post});
    run.DeleteRequestsAndAnswers();
}

// A sale posted without an answer is never sent again because files of the
// folder were deleted or put back, or a member of the workstations' group
// reset what the hive saw: the run stops before anything is queued.
TEST_F(BatchAuthorizationTest, NoDeletionCopyOrHiveResetSendsAPostedSaleAgain) {
    const std::string path = PathOf("CCAuthorized.jnl");
    const std::string idPath = PathOf(kDataFolderIdFile);
    const auto post = [&](std::uint32_t linked) {
        BaseVISANETTRANS_LIB r(UsFile());
        ASSERT_EQ(r.ReadAt(QueueUs(linked, 1200)), 0);
        ASSERT_TRUE(MarkPostOutside(GetDataDir(), r));
    };
    post(42);
    const std::string older = testsupport::ReadFileBytes(path);
    post(41);
    const std::string now = testsupport::ReadFileBytes(path);
    const auto resetHive = [] {
        for (const char* tree : {"SealedJournals", "DataFolders"})
            platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE,
                                    std::string("Software\\Calvora\\TEKRA\\") + tree);
    };
    struct Case {
        const char* name;
        std::function<void()> tamper;
        BatchQueueResult result;
    };
    const Case cases[] = {
        {"untouched", [] {}, BatchQueueResult::kNoneQueued},
        {"the identity and the journal deleted",
         [&] {
             std::filesystem::remove(idPath);
             std::filesystem::remove(path);
         },
         BatchQueueResult::kJournalUnusable},
        {"the same, the hive reset",
         [&] {
             std::filesystem::remove(idPath);
             std::filesystem::remove(path);
             resetHive();
         },
         BatchQueueResult::kJournalUnusable},
        {"an older journal put back, the hive reset",
         [&] {
             testsupport::WriteFileBytes(path, older);
             resetHive();
         },
         BatchQueueResult::kJournalUnusable},
    };
    const std::string id = testsupport::ReadFileBytes(idPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.tamper();
        NewBatch();
        EXPECT_EQ(run_.Queue(), c.result) << run_.Problem();
        EXPECT_EQ(run_.Batch->RequestList.GetCount(), 0);
        // The folder as it was, for the next case.
        testsupport::WriteFileBytes(idPath, id);
        testsupport::WriteFileBytes(path, now);
    }
    run_.DeleteRequestsAndAnswers();
}

}  // namespace
}  // namespace tekra
