// The money state of a card transaction read from its record and the
// journals, the operation x state table's refusals, the operator's "send
// again" refused while another workstation holds the record, and the
// settlement claim between two processes (one of them killed).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/payments/BatchAuthorization.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/SettlementBatches.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/payments/SettlementJournal.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "tests/cards/print_fixture.h"
#include "tests/support/recorded_notices.h"
#include "tests/support/stored_sale.h"
#include "tests/support/workstation.h"

namespace tekra {
namespace {

class MoneyStateTest : public printtest::PrintTest {
  protected:
    MerchantContext Merchant() { return MerchantContextOf(kDefaultMerchantId, Settings(), Dir()); }
    // A United States sale of $25.00 for the default merchant.
    static testsupport::StoredSale Sale(std::uint32_t linked) {
        return testsupport::StoredSale::KeyedUsSale(linked);
    }
    // Journals the pending sale `linked` (batch 7) as `kind` ('S' sent, 'D'
    // held, 'A' accepted) the way a settlement run does.
    void Journal(char kind, std::uint32_t linked) {
        PreparedBatch batch;
        batch.provider = 59999;
        batch.batchNumber = 7;
        batch.linkedIds = {linked};
        CountryRecord r(Country::Us);
        ASSERT_TRUE(r.FindLinked(linked));
        batch.amounts = {AuthorizedAmountOf(*r.Us()).Cents()};
        batch.invoices = {InvoiceOf(*r.Us())};
        ASSERT_TRUE(JournalBatch(Dir(), kind, Country::Us, batch));
    }
    void MarkPosted(std::uint32_t linked) {
        CountryRecord r(Country::Us);
        ASSERT_TRUE(r.FindLinked(linked));
        ASSERT_TRUE(MarkPostOutside(Dir(), *r.Us()));
    }
};

TEST_F(MoneyStateTest, EachStateIsReadFromTheRecordAndTheJournals) {
    Sale(1).Add();
    Sale(2).Add();
    MarkPosted(2);
    Sale(3).Authorized().Approval("123456").Add();
    for (std::uint32_t id : {4u, 5u, 6u}) Sale(id).Authorized().Batch(7).Add();
    Journal('S', 4);
    Journal('D', 5);
    Journal('A', 6);
    Sale(7).Authorized().Settled(SYSDATE::Today().Serial()).Batch(3).Add();
    Sale(8)
        .Authorized()
        .Settled(SYSDATE::Today().Serial())
        .UsFields([](BaseVISANETTRANS_LIB& r) { r.ResponseCode = "XX"; })
        .Add();
    Sale(9).Authorized().Settled(1).Batch(2000).Add();
    Sale(10).Code("CR").Authorized().Add();
    Sale(11).Code("CR").Add();
    MarkPosted(11);
    // A void out without an answer, a reversal sent without one, and one
    // owed but not sent yet.
    for (std::uint32_t id : {12u, 13u, 14u}) Sale(id).Authorized().Approval("123456").Add();
    const struct {
        std::uint32_t id;
        OutboxRequest request;
        OutboxState state;
    } outbox[] = {{12, OutboxRequest::Void, OutboxState::Unknown},
                  {13, OutboxRequest::Reversal, OutboxState::Sending},
                  {14, OutboxRequest::Reversal, OutboxState::Owed}};
    for (const auto& o : outbox) {
        OutboxEntry e;
        e.request = o.request;
        e.linkedId = o.id;
        e.cents = 2500;
        ASSERT_TRUE(o.state == OutboxState::Owed ? OutboxOwed(Dir(), e) : OutboxSending(Dir(), e));
        if (o.state == OutboxState::Unknown)
            ASSERT_TRUE(OutboxUnknown(Dir(), Country::Us, o.id, o.request));
    }
    // Charges refunded: the refund stands, was voided, or is gone.
    for (std::uint32_t id : {15u, 16u, 17u}) {
        Sale(id).Authorized().Approval("123456").Add();
        ASSERT_TRUE(OutboxCredited(Dir(), Country::Us, id, id + 100));
    }
    Sale(115).Code("CR").Authorized().Add();
    Sale(116)
        .Code("CR")
        .Authorized()
        .Settled(SYSDATE::Today().Serial())
        .UsFields([](BaseVISANETTRANS_LIB& r) { r.ResponseCode = "XX"; })
        .Add();
    const struct {
        std::uint32_t id;
        MoneyState state;
    } cases[] = {
        {15, MoneyState::RefundOfItCredited},
        {16, MoneyState::Authorized},
        {17, MoneyState::Authorized},
        {115, MoneyState::RefundCredited},
        {1, MoneyState::Queued},
        {2, MoneyState::Unknown},
        {3, MoneyState::Authorized},
        {4, MoneyState::BatchUnanswered},
        {5, MoneyState::Held},
        {6, MoneyState::Accepted},
        {7, MoneyState::Settled},
        {8, MoneyState::Voided},
        {9, MoneyState::CardOnFile},
        {10, MoneyState::RefundCredited},
        {11, MoneyState::RefundUnknown},
        {12, MoneyState::VoidUnknown},
        {13, MoneyState::VoidUnknown},
        {14, MoneyState::PartialOwed},
        {99, MoneyState::None},
    };
    const MoneyStates states(Merchant(), Country::Us);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(MoneyStateName(states.Of(c.id)), std::string(MoneyStateName(c.state)));
    }
}

// What may move money twice or forget it is refused, with the reason the
// front desk reads; the operator's own decisions stay open.
TEST_F(MoneyStateTest, TheTableRefusesWhatMayChargeOrDepositTwice) {
    const struct {
        MoneyOperation operation;
        MoneyState state;
        bool allowed;
        const char* says;  // in the reason of a refusal
    } cases[] = {
        {MoneyOperation::Delete, MoneyState::Unknown, false,
         "may already be charged: check with the bank first"},
        {MoneyOperation::Void, MoneyState::Unknown, false, "may already be charged"},
        {MoneyOperation::Delete, MoneyState::BatchUnanswered, false, "has not been answered"},
        {MoneyOperation::Void, MoneyState::BatchUnanswered, false, "has not been answered"},
        {MoneyOperation::Delete, MoneyState::Held, false, "is held"},
        {MoneyOperation::Void, MoneyState::Held, false, "is held"},
        {MoneyOperation::Release, MoneyState::Sending, false, "another workstation"},
        {MoneyOperation::AuthorizeByHand, MoneyState::Sending, false, "another workstation"},
        {MoneyOperation::BatchPost, MoneyState::Unknown, false, "may already be charged"},
        {MoneyOperation::Refund, MoneyState::Unknown, false, "may already be charged"},
        {MoneyOperation::Settle, MoneyState::Held, false, "is held"},
        {MoneyOperation::Release, MoneyState::Unknown, true, ""},
        {MoneyOperation::AuthorizeByHand, MoneyState::Unknown, true, ""},
        {MoneyOperation::MarkSettled, MoneyState::Held, true, ""},
        {MoneyOperation::Settle, MoneyState::BatchUnanswered, true, ""},
        {MoneyOperation::Delete, MoneyState::Queued, true, ""},
        {MoneyOperation::Void, MoneyState::Authorized, true, ""},
        {MoneyOperation::Void, MoneyState::VoidUnknown, false, "may be voided already"},
        {MoneyOperation::Delete, MoneyState::VoidUnknown, false, "Check with the bank first"},
        {MoneyOperation::Settle, MoneyState::VoidUnknown, false, "may be voided already"},
        {MoneyOperation::Refund, MoneyState::VoidUnknown, false, "may be voided already"},
        {MoneyOperation::Void, MoneyState::PartialOwed, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(MoneyOperationName(c.operation)) + " / " +
                     MoneyStateName(c.state));
        const MoneyVerdict verdict = MoneyTable(c.operation, c.state);
        EXPECT_EQ(verdict.allowed, c.allowed);
        EXPECT_NE(verdict.reason.find(c.says), std::string::npos) << verdict.reason;
    }
    // Unreadable journals stop every operation.
    for (int op = 0; op < kMoneyOperationCount; ++op)
        EXPECT_FALSE(
            MoneyTable(static_cast<MoneyOperation>(op), MoneyState::JournalsUnusable).allowed);
}

// A posted sale whose record another workstation holds is on its way there:
// "send again" is refused and logged, its mark stays; once that workstation
// lets go it waits for a check, and the operator's word releases it.
TEST_F(MoneyStateTest, SendAgainIsRefusedWhileAnotherWorkstationHoldsTheSale) {
    Sale(21).Add();
    MarkPosted(21);
    testsupport::AnotherWorkstationProcess other(testsupport::HoldUsTransaction(21));
    ASSERT_EQ(other.Hear(), 'x');
    ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
    testsupport::ShortLockPauses pauses;
    const MoneyStates states(Merchant(), Country::Us);
    EXPECT_EQ(states.Of(21), MoneyState::Sending);
    testsupport::RecordedNotices notices;
    EXPECT_FALSE(states.Release(21, &notices).allowed);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_NE(notices.texts[0].find("another workstation"), std::string::npos);
    EXPECT_NE(Log().find("send again of LinkedTrans- 21 refused (sending)"), std::string::npos);
    EXPECT_EQ(SentWithoutAnswer(Dir(), Country::Us).count(21), 1u);
    other.Tell('q');
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_EQ(states.Of(21), MoneyState::Unknown);
    EXPECT_TRUE(states.Release(21, &notices).allowed);
    EXPECT_EQ(states.Of(21), MoneyState::Queued);
    EXPECT_EQ(notices.texts.size(), 1u);
}

// A sale whose void (or partial approval's reversal) is owed or went out
// without an answer is left out of the settlement, unnumbered: the bank
// would deposit what may be voided. Once resolved it goes as any other.
TEST_F(MoneyStateTest, ASaleWaitingForItsVoidIsNeitherNumberedNorSettled) {
    for (std::uint32_t id : {31u, 32u, 33u}) Sale(id).Authorized().Approval("123456").Add();
    OutboxEntry e;
    e.cents = 2500;
    e.linkedId = 31;
    e.request = OutboxRequest::Void;
    ASSERT_TRUE(OutboxSending(Dir(), e));
    ASSERT_TRUE(OutboxUnknown(Dir(), Country::Us, 31, OutboxRequest::Void));
    e.linkedId = 32;
    e.request = OutboxRequest::Reversal;
    ASSERT_TRUE(OutboxOwed(Dir(), e));
    const auto numbers = RunBatchNumberPass(Dir(), Country::Us, -1, Settings());
    ASSERT_EQ(numbers.count(59999), 1u);
    auto batchOf = [](std::uint32_t id) {
        CountryRecord r(Country::Us);
        return r.FindLinked(id) ? r.Us()->wBatchNum.Value() : 0xFFFF;
    };
    EXPECT_EQ(batchOf(31), 0);
    EXPECT_EQ(batchOf(32), 0);
    EXPECT_EQ(batchOf(33), numbers.at(59999));
    std::vector<PreparedBatch> batches = PrepareBatches(Dir(), Country::Us, {59999}, &numbers);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].linkedIds, std::vector<std::uint32_t>{33});
    ASSERT_TRUE(OutboxResolved(Dir(), Country::Us, 31, OutboxRequest::Void));
    RunBatchNumberPass(Dir(), Country::Us, -1, Settings());
    EXPECT_EQ(batchOf(31), numbers.at(59999));
}

// The operator's word on a void that went out without an answer: voided by
// the bank (stored voided), or not (a void forgotten, a partial approval's
// reversal owed again); a sale whose void waits for nothing is refused.
TEST_F(MoneyStateTest, TheOperatorDecidesAVoidThatGotNoAnswer) {
    const struct {
        std::uint32_t id;
        std::optional<OutboxRequest> sent;  // none: no void out
        bool voidedByBank;
        bool allowed;
        MoneyState after;
    } cases[] = {
        {41, OutboxRequest::Void, true, true, MoneyState::Voided},
        {42, OutboxRequest::Void, false, true, MoneyState::Authorized},
        {43, OutboxRequest::Reversal, true, true, MoneyState::Voided},
        {44, OutboxRequest::Reversal, false, true, MoneyState::PartialOwed},
        {45, std::nullopt, true, false, MoneyState::Authorized},
    };
    for (const auto& c : cases) {
        Sale(c.id).Authorized().Approval("123456").Add();
        if (!c.sent) continue;
        OutboxEntry e;
        e.request = *c.sent;
        e.linkedId = c.id;
        e.cents = 2500;
        ASSERT_TRUE(OutboxSending(Dir(), e));
        ASSERT_TRUE(OutboxUnknown(Dir(), Country::Us, c.id, *c.sent));
    }
    const MoneyStates states(Merchant(), Country::Us);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        testsupport::RecordedNotices notices;
        EXPECT_EQ(states.DecideVoid(c.id, c.voidedByBank, &notices).allowed, c.allowed);
        EXPECT_EQ(MoneyStateName(states.Of(c.id)), std::string(MoneyStateName(c.after)));
        EXPECT_EQ(notices.texts.size(), c.allowed ? 0u : 1u);
    }
    EXPECT_NE(Log().find("LinkedTrans- 41: the operator says the bank voided it"),
              std::string::npos);
    EXPECT_NE(Log().find("void decision of LinkedTrans- 45 refused (authorized)"),
              std::string::npos);
}

// One settlement a merchant at a time: a claim held by another process
// refuses the same merchant (told and logged), not another one, and goes
// with that process when it is killed.
TEST_F(MoneyStateTest, ASettlementClaimHeldByAnotherProcessGoesWithIt) {
    const std::string folder = Dir();
    testsupport::ChildProcess other([folder](testsupport::ChildProcess& self) {
        const SettlementClaim claim(folder, {59999}, nullptr);
        if (!claim.Held()) return 1;
        self.TellParent();
        self.HearParent();
        return 0;
    });
    ASSERT_EQ(other.Hear(), 'x');
    testsupport::RecordedNotices notices;
    {
        const SettlementClaim claim(folder, {60001, 59999}, &notices);
        EXPECT_FALSE(claim.Held());
    }
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_NE(notices.texts[0].find("A settlement for merchant 59999 is running on another "
                                    "workstation"),
              std::string::npos);
    EXPECT_NE(Log().find("merchant 59999 is being settled on another workstation: nothing sent"),
              std::string::npos);
    EXPECT_TRUE(SettlementClaim(folder, {60001}, nullptr).Held());
    other.Kill();
    EXPECT_TRUE(SettlementClaim(folder, {59999}, &notices).Held());
    EXPECT_EQ(notices.texts.size(), 1u);
}

// A state is read with one read of each journal, however often its lines
// are looked at (the journals' entries, the outbox, the post marks, the
// refunds of the sale, each earlier refund of its card): each read of a
// journal that holds a line the library did not write logs that line once.
// The next state is read again.
TEST_F(MoneyStateTest, EachJournalIsReadOnceForAState) {
    Sale(31).Authorized().Approval("123456").Add();
    Sale(32).Authorized().Approval("123456").Add();
    // Refunds of the card credited on line before the journal kept their
    // lines, named since as sale 32's.
    for (std::uint32_t id : {33u, 34u}) {
        Sale(id)
            .Code("CR")
            .Authorized()
            .Approval("123456")
            .UsFields([](BaseVISANETTRANS_LIB& r) {
                r.IsOffLine.SetValue(true);
                r.strResponseText = "APPROVED";
            })
            .Add();
        ASSERT_TRUE(OutboxCredited(Dir(), Country::Us, 32, id));
    }
    Sale(35).Authorized().Batch(7).Add();
    Journal('A', 35);
    for (const char* name : {"CCAuthorized.jnl", "CCSettle.jnl"}) {
        const std::string path = Dir() + "/" + name;
        testsupport::WriteFileBytes(path,
                                    testsupport::ReadFileBytes(path) + "not a journal line\n");
    }
    const auto reads = [](const std::string& log, const std::string& name) {
        const std::string line = "1 line(s) of " + name + " refused: not written";
        int count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    };
    const MoneyStates states(Merchant(), Country::Us);
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        const std::size_t before = Log().size();
        EXPECT_EQ(states.Of(31), MoneyState::Authorized);
        const std::string log = Log().substr(before);
        EXPECT_EQ(reads(log, "CCAuthorized.jnl"), 1) << log;
        EXPECT_EQ(reads(log, "CCSettle.jnl"), 1) << log;
    }
}

}  // namespace
}  // namespace tekra
