// The settlement ledger without any window: the batches it collects, the
// answer of each batch kept with that batch, and what the end of a run
// marks, returns or keeps in the journal, on records written by the record
// classes (a lock held by another process where one is needed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/payments/SettlementLedger.h"
#include "QN_TEKRA/records/cardkeys/RecordSeal.h"
#include "platform/os/registry.h"
#include "tests/cards/settlement_fixture.h"
#include "tests/support/workstation.h"

namespace settlementtest {
namespace {

// Holds a file immutable (no rename over it, even for root) for its life;
// `Held` is false where the file system or the process cannot.
class ImmutableFile {
  public:
    explicit ImmutableFile(const std::string& path) : path_(path) { held_ = Set(true); }
    ~ImmutableFile() {
        if (held_) Set(false);
    }
    bool Held() const { return held_; }

  private:
    bool Set(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::string path_;
    bool held_ = false;
};

// The two providers' records numbered by the pass: 59999 in batch 7, 60001
// in the batch counter's next number.
class SettlementLedgerTest : public SettlementFixture {
  protected:
    void SetUp() override {
        SettlementFixture::SetUp();
        AddAll(kTwoProviders);
        AddAll(kUntouchable);
        second_ = SettlementLedger(Country::Us, Dir()).Number(-1, Settings()).at(kSecond);
    }

    // The answer a processor gives to a batch, as the link reads it into
    // the batch's trailer response: the batch's own number and figures.
    static void Respond(CSettlementBatch& batch, int kind, const char* errorSequence = "0003") {
        CTrailerResponseRecord& r = batch.Response;
        r.ClearResults();
        r.ResultKind = kind;
        std::snprintf(r.BatchNumber, sizeof r.BatchNumber, "%03u",
                      static_cast<unsigned>(batch.Trailer.BatchNumber));
        std::snprintf(r.BatchRecordCount, sizeof r.BatchRecordCount, "%09u",
                      static_cast<unsigned>(batch.Trailer.BatchRecordCount));
        std::snprintf(r.BatchNetDeposit, sizeof r.BatchNetDeposit, "%016.0f",
                      batch.Trailer.BatchNetDeposit);
        std::strcpy(r.BatchTransmissionDate, "0615");
        std::strcpy(r.ErrorRecordType, "D");
        std::strcpy(r.ErrorRecordSequence, errorSequence);
        std::strcpy(r.ErrorDataFieldNumber, "25");
        std::strcpy(r.ErrorData, "000001234");
    }
    // A ledger of the two providers built into `run`.
    static void Prepare(SettlementLedger& ledger, CCreditCardSettlement& run) {
        ASSERT_EQ(ledger.Collect({kDefaultMerchantId, kSecond}).size(), 2u);
        ASSERT_TRUE(ledger.Fill(run, SettlementDateMMDD()));
        ASSERT_EQ(run.Batches.size(), 2u);
    }

    std::uint16_t second_ = 0;
};

TEST_F(SettlementLedgerTest, CollectsThePendingRecordsOfEachProviderAsked) {
    struct Batch {
        std::int32_t provider;
        std::uint16_t number;
        std::vector<std::uint32_t> ids;
        bool operator==(const Batch&) const = default;
    };
    struct Case {
        std::vector<std::int32_t> providers;
        std::vector<Batch> batches;
    };
    const Case cases[] = {
        {{kDefaultMerchantId, kSecond},
         {{kDefaultMerchantId, 7, {1, 2}}, {kSecond, second_, {3, 4}}}},
        {{kSecond, kDefaultMerchantId},
         {{kSecond, second_, {3, 4}}, {kDefaultMerchantId, 7, {1, 2}}}},
        {{kSecond}, {{kSecond, second_, {3, 4}}}},
        {{61000}, {}},
    };
    for (const Case& c : cases) {
        SettlementLedger ledger(Country::Us, Dir());
        std::vector<Batch> batches;
        for (const LedgerBatch& b : ledger.Collect(c.providers)) {
            batches.push_back({b.prepared.provider, b.prepared.batchNumber, b.prepared.linkedIds});
            EXPECT_FALSE(b.answer.has_value());
        }
        EXPECT_EQ(batches, c.batches) << c.providers.front();
    }
    // The figures go with the batch: 25.00 sale less a 10.00 return.
    SettlementLedger ledger(Country::Us, Dir());
    const PreparedBatch& first = ledger.Collect({kDefaultMerchantId}).front().prepared;
    EXPECT_EQ(first.hashCents, 3500);
    EXPECT_EQ(first.netCents, 1500);
}

// Each case answers the second batch (accepted) before the first one: the
// answers go to the batches they belong to, whatever their order.
TEST_F(SettlementLedgerTest, EachAnswerStaysWithItsBatchAndOnlyTheAcceptedOnesAreMarked) {
    struct Case {
        const char* name;
        int kind;       // the first batch's answer
        bool reported;  // ... reported by the link (progress 19)
        Stored first;
        bool held;
        const char* text;  // the first batch's answer text begins so
    };
    const Case cases[] = {
        {"accepted", kBatchAccepted, true, {7, Today()}, false, "ACCEPTED"},
        {"duplicate", kBatchDuplicate, true, {0, 0}, true, "DUPLICATE BATCH WAS SENT 0615"},
        {"declined", kBatchError, true, {7, 0}, false, "Pat ID = Pat2, Amount = 10.00"},
        {"unanswered", kBatchNoResult, false, {7, 0}, false, nullptr},
        // Accepted at the bank though the link never reported it.
        {"accepted unreported", kBatchAccepted, false, {7, Today()}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t id : {1u, 2u, 3u, 4u}) {
            BaseVISANETTRANS_LIB r(CC());
            ASSERT_GT(r.FindByValues(*IndexNamed(CC(), "LINKED TRANS ID"), false, {id}), 0);
            r.DateSettled.SetSerial(0);
            r.wBatchNum.SetValue(id < 3 ? 7 : second_);
            ASSERT_EQ(r.Update(), 1);
            r.UnlockRecord();
        }
        ChangeJournalLines(GetDataDir(), kSettlementJournal, [](std::vector<std::string>& lines) {
            lines.clear();
            return true;
        });
        SettlementLedger ledger(Country::Us, Dir());
        CCreditCardSettlement run(nullptr, "", "");
        ASSERT_NO_FATAL_FAILURE(Prepare(ledger, run));

        Respond(*run.Batches[1], kBatchAccepted);
        const LedgerBatch* second = ledger.Answer(*run.Batches[1]);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->prepared.provider, kSecond);
        EXPECT_TRUE(second->journaled);
        Respond(*run.Batches[0], c.kind, "0004");
        if (c.reported) {
            const LedgerBatch* first = ledger.Answer(*run.Batches[0]);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->prepared.provider, kDefaultMerchantId);
            EXPECT_EQ(first->answer->text.rfind(c.text, 0), 0u) << first->answer->text;
        }
        // Read once: what the link's batch says later changes nothing.
        Respond(*run.Batches[1], kBatchError);
        ledger.Close();

        for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), c.first) << id;
        for (std::uint32_t id : {3u, 4u}) EXPECT_EQ(StoredOf(id), (Stored{second_, Today()})) << id;
        const std::set<std::uint32_t> held =
            c.held ? std::set<std::uint32_t>{1, 2} : std::set<std::uint32_t>{};
        EXPECT_EQ(DuplicateHeldIds(Dir(), Country::Us), held);
        EXPECT_EQ(JournalHeldIds(Dir(), Country::Us), DuplicateHeldIds(Dir(), Country::Us));
    }
    // A batch of another run is none of this one's.
    SettlementLedger ledger(Country::Us, Dir());
    CSettlementBatch stranger;
    EXPECT_EQ(ledger.Answer(stranger), nullptr);
}

// The journal and the providers' settings pairs are those of the data
// folder the ledger is given (its merchant's context), whatever folder the
// process works in.
TEST_F(SettlementLedgerTest, TheJournalAndThePairsAreThoseOfTheFolderGiven) {
    const std::string elsewhere = Dir() + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    SettlementLedger other(Country::Us, elsewhere);
    ASSERT_EQ(other.Collect({kDefaultMerchantId}).size(), 1u);
    const PreparedBatch prepared = other.Batches().front().prepared;
    {
        // No pair there: nothing is built, nothing is journalled.
        CCreditCardSettlement run(nullptr, "", "");
        EXPECT_FALSE(other.Fill(run, SettlementDateMMDD()));
        EXPECT_TRUE(run.Batches.empty());
    }
    EXPECT_TRUE(ReadSettlementJournal(elsewhere).empty());
    EXPECT_TRUE(ReadSettlementJournal(Dir()).empty());
    // What that folder's journal holds keeps the records out of its own
    // runs only.
    ASSERT_TRUE(JournalBatch(elsewhere, 'D', Country::Us, prepared));
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/" + kSettlementJournal));
    EXPECT_EQ(DuplicateHeldIds(elsewhere, Country::Us), (std::set<std::uint32_t>{1, 2}));
    EXPECT_TRUE(DuplicateHeldIds(Dir(), Country::Us).empty());
    EXPECT_TRUE(SettlementLedger(Country::Us, elsewhere).Collect({kDefaultMerchantId}).empty());
    EXPECT_EQ(SettlementLedger(Country::Us, Dir()).Collect({kDefaultMerchantId}).size(), 1u);
}

TEST_F(SettlementLedgerTest, AnAcceptedRecordLockedElsewhereStaysJournalledAndIsMarkedLater) {
    testsupport::AnotherWorkstationProcess other(testsupport::HoldUsTransaction(2));
    ASSERT_EQ(other.Hear(), 'x');
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    testsupport::ShortLockPauses pauses;
    {
        SettlementLedger ledger(Country::Us, Dir());
        CCreditCardSettlement run(nullptr, "", "");
        ASSERT_NO_FATAL_FAILURE(Prepare(ledger, run));
        Respond(*run.Batches[0], kBatchAccepted);
        ASSERT_NE(ledger.Answer(*run.Batches[0]), nullptr);
        ledger.Close();
    }
    EXPECT_EQ(StoredOf(1), (Stored{7, Today()}));
    EXPECT_EQ(StoredOf(2), (Stored{7, 0}));
    EXPECT_EQ(StoredOf(3), (Stored{second_, 0}));
    EXPECT_NE(Log().find("Cannot Lock the Visanet record"), std::string::npos);
    EXPECT_EQ(JournalHeldIds(Dir(), Country::Us), std::set<std::uint32_t>{2});
    // Still locked: the next run leaves it out of every batch.
    {
        SettlementLedger ledger(Country::Us, Dir());
        for (const LedgerBatch& b : ledger.Collect({kDefaultMerchantId, kSecond}))
            EXPECT_EQ(b.prepared.provider, kSecond);
    }
    other.Tell('q');
    EXPECT_EQ(other.Wait(), 0);
    // Free: the next run marks it before it collects anything.
    SettlementLedger ledger(Country::Us, Dir());
    EXPECT_EQ(ledger.Collect({kDefaultMerchantId}).size(), 0u);
    EXPECT_EQ(StoredOf(2), (Stored{7, Today()}));
    // Only the other provider's batch, sent without an answer, stays.
    for (const JournalEntry& e : ReadSettlementJournal(GetDataDir()))
        EXPECT_EQ(e.kind, 'S') << e.linkedId;
}

// A VisaNet answer is checked against the batch it answers: one naming
// another batch accepts nothing (the batch stays as sent), one whose count
// or net disagrees is held for the operator with its warning.
TEST_F(SettlementLedgerTest, AnAnswerForAnotherBatchOrWithOtherFiguresAcceptsNothing) {
    struct Case {
        const char* name;
        const char* number;  // the answer's batch number, "" its own
        int countDelta;
        int netDelta;
        bool held;
    };
    const Case cases[] = {
        {"another batch", "123", 0, 0, false},
        {"fewer records", "", -1, 0, true},
        {"another net", "", 0, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ChangeJournalLines(GetDataDir(), kSettlementJournal,
                                       [](std::vector<std::string>& lines) {
                                           lines.clear();
                                           return true;
                                       }));
        const std::string before = Log();
        SettlementLedger ledger(Country::Us, Dir());
        CCreditCardSettlement run(nullptr, "", "");
        ASSERT_NO_FATAL_FAILURE(Prepare(ledger, run));
        CSettlementBatch& batch = *run.Batches[0];
        Respond(batch, kBatchAccepted);
        if (*c.number != '\0') std::strcpy(batch.Response.BatchNumber, c.number);
        std::snprintf(batch.Response.BatchRecordCount, sizeof batch.Response.BatchRecordCount,
                      "%09u", static_cast<unsigned>(batch.Trailer.BatchRecordCount + c.countDelta));
        std::snprintf(batch.Response.BatchNetDeposit, sizeof batch.Response.BatchNetDeposit,
                      "%016.0f", batch.Trailer.BatchNetDeposit + c.netDelta);
        const LedgerBatch* answered = ledger.Answer(batch);
        ASSERT_NE(answered, nullptr);
        EXPECT_NE(answered->answer->kind, kBatchAccepted);
        ledger.Close();
        for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), (Stored{7, 0})) << id;
        const std::set<std::uint32_t> held =
            c.held ? std::set<std::uint32_t>{1, 2} : std::set<std::uint32_t>{};
        EXPECT_EQ(DuplicateHeldIds(Dir(), Country::Us), held);
        EXPECT_EQ(ledger.HeldWarnings().empty(), !c.held);
        const std::string log = Log().substr(before.size());
        EXPECT_NE(log.find(c.held ? "not agree with the original request"
                                  : "The answer names batch 123, not batch 7"),
                  std::string::npos)
            << log;
    }
}

// The batch-number pass: a batch sent without an answer (the processor may
// hold it) keeps its number and its records; a sale taken afterwards takes
// the next number and goes in a batch of its own.
TEST_F(SettlementLedgerTest, ABatchSentWithoutAnAnswerKeepsItsNumberAndNothingJoinsIt) {
    {
        SettlementLedger ledger(Country::Us, Dir());
        CCreditCardSettlement run(nullptr, "", "");
        ASSERT_NO_FATAL_FAILURE(Prepare(ledger, run));
        // The line dropped after the trailers: no answer.
        for (auto& batch : run.Batches) batch->mayHaveLeft = true;
        ledger.Close();
    }
    AddUs({5, "54", 3000, kDefaultMerchantId, 0});
    const std::map<std::int32_t, std::uint16_t> numbers =
        SettlementLedger(Country::Us, Dir()).Number(-1, Settings());
    ASSERT_EQ(numbers.count(kDefaultMerchantId), 1u);
    const std::uint16_t next = numbers.at(kDefaultMerchantId);
    EXPECT_NE(next, 7);
    EXPECT_NE(next, second_);
    EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
    EXPECT_EQ(StoredOf(5), (Stored{next, 0}));
    SettlementLedger ledger(Country::Us, Dir());
    std::vector<std::pair<std::uint16_t, std::vector<std::uint32_t>>> batches;
    for (const LedgerBatch& b : ledger.Collect({kDefaultMerchantId}))
        batches.emplace_back(b.prepared.batchNumber, b.prepared.linkedIds);
    EXPECT_EQ(batches, (std::vector<std::pair<std::uint16_t, std::vector<std::uint32_t>>>{
                           {7, {1, 2}}, {next, {5}}}));
}

// A batch the run never got to (the run ended before its first byte) is
// not at the bank: it is not left waiting for a check.
TEST_F(SettlementLedgerTest, ABatchTheRunNeverSentIsNotLeftWaitingForACheck) {
    SettlementLedger ledger(Country::Us, Dir());
    CCreditCardSettlement run(nullptr, "", "");
    ASSERT_NO_FATAL_FAILURE(Prepare(ledger, run));
    EXPECT_EQ(UnansweredIds(Dir(), Country::Us).size(), 4u);  // written before it could go
    ledger.Close();
    EXPECT_TRUE(UnansweredIds(Dir(), Country::Us).empty());
    EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
}

// Nothing changes until the journal says it: a duplicate answer that cannot
// be journalled leaves its records as they were (not returned to batch 0,
// where a later run would send them again).
TEST_F(SettlementLedgerTest, ADuplicateThatCannotBeJournalledChangesNothing) {
    SettlementLedger ledger(Country::Us, Dir());
    CCreditCardSettlement run(nullptr, "", "");
    ASSERT_NO_FATAL_FAILURE(Prepare(ledger, run));
    ImmutableFile frozen(PathOf(kSettlementJournal));
    if (!frozen.Held()) GTEST_SKIP() << "no immutable files here";
    Respond(*run.Batches[0], kBatchDuplicate);
    ASSERT_NE(ledger.Answer(*run.Batches[0]), nullptr);
    ledger.Close();
    for (std::uint32_t id : {1u, 2u}) EXPECT_EQ(StoredOf(id), (Stored{7, 0})) << id;
    EXPECT_NE(Log().find("Could not write CCSettle.jnl"), std::string::npos);
}

// The journal's lines are sealed and bound to their records: a line planted
// or changed by hand, or one that does not match its record, marks nothing
// (logged; a changed line makes the journal fail its check); a journal from
// before is read once and sealed, its lines held, never marked.
TEST_F(SettlementLedgerTest, OnlyJournalLinesTheLibraryWroteForTheirRecordCount) {
    const std::string day = std::to_string(Today());
    {
        // Record 1's invoice: "INV 7/1", hexadecimal in its lines.
        BaseVISANETTRANS_LIB r(CC());
        ASSERT_GT(r.FindByValues(*IndexNamed(CC(), "LINKED TRANS ID"), false, {1u}), 0);
        r.strInvoiceId = "INV 7/1";
        ASSERT_EQ(r.Update(), 1);
        r.UnlockRecord();
    }
    const std::string path = PathOf(kSettlementJournal);
    auto sealedLine = [&](const std::string& line) {
        EXPECT_TRUE(ChangeJournalLines(GetDataDir(), kSettlementJournal,
                                       [&](std::vector<std::string>& lines) {
                                           lines = {line};
                                           return true;
                                       }));
        const std::string bytes = testsupport::ReadFileBytes(path);
        const auto at = bytes.find(line + " #");
        EXPECT_NE(at, std::string::npos) << bytes;
        return bytes.substr(at, bytes.find('\n', at) - at);
    };
    struct Case {
        const char* name;
        std::function<void()> write;
        int result;  // of the run's first step: records marked, -1 stopped
        const char* logged;
    };
    const Case cases[] = {
        {"planted",
         [&] {
             testsupport::WriteFileBytes(
                 path, testsupport::ReadFileBytes(path) + "A 0 1 7 " + day + " 0\n");
         },
         0, "refused"},
        {"changed",
         [&] {
             std::string line = sealedLine("A 0 2 7 " + day + " 0 1000 -");
             line[4] = '1';  // the other record
             testsupport::WriteFileBytes(path, line + "\n");
         },
         -1, "fails its check"},
        {"another amount", [&] { sealedLine("A 0 1 7 " + day + " 0 9999 494e5620372f31"); }, 0,
         "does not match its record: LinkedTrans- 1"},
        {"another invoice", [&] { sealedLine("A 0 1 7 " + day + " 0 2500 -"); }, 0,
         "does not match its record: LinkedTrans- 1"},
        {"its own", [&] { sealedLine("A 0 1 7 " + day + " 0 2500 494e5620372f31"); }, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A journal this workstation has not seen yet, in a folder that
        // keeps no record of one.
        std::filesystem::remove(path);
        std::filesystem::remove(PathOf(kDataFolderSeenFile));
        platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE,
                                "Software\\Calvora\\TEKRA\\SealedJournals");
        sealedLine("D 0 99 7 1 0 0 -");  // a sealed journal of another record
        c.write();
        const std::string before = Log();
        EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), c.result);
        EXPECT_EQ(StoredOf(1), (Stored{7, c.result == 1 ? Today() : std::uint16_t{0}}));
        EXPECT_EQ(StoredOf(2), (Stored{7, 0}));
        if (c.logged != nullptr) {
            EXPECT_NE(Log().substr(before.size()).find(c.logged), std::string::npos);
        }
    }
    // A journal from before, on a workstation that never saw it sealed: its
    // lines are read once and it is sealed at once, but they mark nothing:
    // each holds its record for the operator's check. An unsealed journal put
    // in place of the sealed one afterwards is refused whole.
    std::filesystem::remove(path);
    std::filesystem::remove(PathOf(kDataFolderSeenFile));
    for (const char* tree : {"SealedRecords", "SealedJournals"})
        platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE,
                                std::string("Software\\Calvora\\TEKRA\\") + tree);
    testsupport::WriteFileBytes(path, "A 0 2 7 " + day + " 0\n");
    EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), 0);
    EXPECT_EQ(StoredOf(2), (Stored{7, 0}));
    EXPECT_EQ(DuplicateHeldIds(Dir(), Country::Us), std::set<std::uint32_t>{2});
    EXPECT_NE(testsupport::ReadFileBytes(path).find("TEKRA chained journal #"), std::string::npos);
    testsupport::WriteFileBytes(path, "A 0 3 " + std::to_string(second_) + " " + day + " 0\n");
    EXPECT_EQ(SettleFromJournal(Dir(), Country::Us), -1);
    EXPECT_EQ(StoredOf(3), (Stored{second_, 0}));
}

// A journal that exists and cannot be read (a folder, a FIFO, past 16 MiB)
// stops the run with its reason, nothing changed and the journal kept; a
// journal is written with the data files' mode and copies left by a writer
// that died go.
TEST_F(SettlementLedgerTest, AJournalThatCannotBeReadStopsTheRunAndOneWrittenFollowsTheUmask) {
    const std::string path = PathOf(kSettlementJournal);
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"folder", [&] { std::filesystem::create_directory(path); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"huge",
         [&] {
             testsupport::WriteFileBytes(path, "");
             std::filesystem::resize_file(path, 17u << 20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        c.make();
        SettlementLedger ledger(Country::Us, Dir());
        EXPECT_TRUE(ledger.Collect({kDefaultMerchantId, kSecond}).empty());
        EXPECT_NE(ledger.Problem().find("CCSettle.jnl"), std::string::npos);
        EXPECT_TRUE(SettlementLedger(Country::Us, Dir()).Number(-1, Settings()).empty());
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(StoredOf(1), (Stored{7, 0}));
        EXPECT_NE(Log().find("Cannot read CCSettle.jnl"), std::string::npos);
    }
    std::filesystem::remove_all(path);
    const std::string stale = path + ".0b6e4a40-0000-4000-8000-000000000001.tmp";
    testsupport::WriteFileBytes(stale, "A 0 1 7 1 0\n");
    const mode_t mask = ::umask(077);
    SettlementLedger ledger(Country::Us, Dir());
    CCreditCardSettlement run(nullptr, "", "");
    Prepare(ledger, run);
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(stale));
}

}  // namespace
}  // namespace settlementtest
