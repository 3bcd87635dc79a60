// The settlement ledger without any window: the batches it collects, the
// answer of each batch kept with that batch, and what the end of a run
// marks, returns or keeps in the journal, on records written by the record
// classes (a lock held by another process where one is needed).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/SettlementJournal.h"
#include "QN_TEKRA/cards/SettlementLedger.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/links/Settlement.h"
#include "tests/cards/settlement_fixture.h"
#include "tests/support/workstation.h"

namespace settlementtest {
namespace {

// The two providers' records numbered by the pass: 59999 in batch 7, 60001
// in the batch counter's next number.
class SettlementLedgerTest : public SettlementFixture {
  protected:
    void SetUp() override {
        SettlementFixture::SetUp();
        AddAll(kTwoProviders);
        AddAll(kUntouchable);
        second_ = SettlementLedger(0).Number(-1).at(kSecond);
    }

    // The answer a processor gives to a batch, as the link reads it into
    // the batch's trailer response.
    static void Respond(CSettlementBatch& batch, int kind, const char* errorSequence = "0003") {
        CTrailerResponseRecord& r = batch.Response;
        r.ClearResults();
        r.ResultKind = kind;
        std::strcpy(r.BatchNumber, "452");
        std::strcpy(r.BatchRecordCount, "5");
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
        SettlementLedger ledger(0);
        std::vector<Batch> batches;
        for (const LedgerBatch& b : ledger.Collect(c.providers)) {
            batches.push_back({b.prepared.provider, b.prepared.batchNumber, b.prepared.linkedIds});
            EXPECT_FALSE(b.answer.has_value());
        }
        EXPECT_EQ(batches, c.batches) << c.providers.front();
    }
    // The figures go with the batch: 25.00 sale less a 10.00 return.
    SettlementLedger ledger(0);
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
        ChangeJournalLines(kSettlementJournal, [](std::vector<std::string>& lines) {
            lines.clear();
            return true;
        });
        SettlementLedger ledger(0);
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
        EXPECT_EQ(DuplicateHeldIds(0), held);
        EXPECT_EQ(JournalHeldIds(0), DuplicateHeldIds(0));
    }
    // A batch of another run is none of this one's.
    SettlementLedger ledger(0);
    CSettlementBatch stranger;
    EXPECT_EQ(ledger.Answer(stranger), nullptr);
}

TEST_F(SettlementLedgerTest, AnAcceptedRecordLockedElsewhereStaysJournalledAndIsMarkedLater) {
    testsupport::AnotherWorkstationProcess other(testsupport::HoldUsTransaction(2));
    ASSERT_EQ(other.Hear(), 'x');
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    testsupport::ShortLockPauses pauses;
    {
        SettlementLedger ledger(0);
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
    EXPECT_EQ(JournalHeldIds(0), std::set<std::uint32_t>{2});
    // Still locked: the next run leaves it out of every batch.
    {
        SettlementLedger ledger(0);
        for (const LedgerBatch& b : ledger.Collect({kDefaultMerchantId, kSecond}))
            EXPECT_EQ(b.prepared.provider, kSecond);
    }
    other.Tell('q');
    EXPECT_EQ(other.Wait(), 0);
    // Free: the next run marks it before it collects anything.
    SettlementLedger ledger(0);
    EXPECT_EQ(ledger.Collect({kDefaultMerchantId}).size(), 0u);
    EXPECT_EQ(StoredOf(2), (Stored{7, Today()}));
    EXPECT_TRUE(ReadSettlementJournal().empty());
}

}  // namespace
}  // namespace settlementtest
