// The money gate's order: nothing starts before the record is held, the
// table has allowed it and its entry stands; a request that may have
// reached the processor and was not answered (or was answered for another
// request) keeps its entry unknown, one that never left leaves none; a
// record another holder has locked stops the request before anything is
// written.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/links/Settlement.h"
#include "QN_TEKRA/payments/MoneyGate.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "tests/cards/print_fixture.h"
#include "tests/support/recorded_notices.h"
#include "tests/support/stored_sale.h"
#include "tests/support/testsupport.h"

namespace tekra {
namespace {

class MoneyGateTest : public printtest::PrintTest {
  protected:
    MerchantContext Merchant() { return MerchantContextOf(kDefaultMerchantId, Settings(), Dir()); }
    static void AuthorizedSale(std::uint32_t linked) {
        testsupport::StoredSale::KeyedUsSale(linked).Authorized().Approval("123456").Batch(7).Add();
    }
    // Another workstation holding the settlement claim of merchant 59999
    // until it is told to let it go; it says 'x' once it holds it.
    std::unique_ptr<testsupport::ChildProcess> ClaimedElsewhere() const {
        const std::string folder = Dir();
        return std::make_unique<testsupport::ChildProcess>(
            [folder](testsupport::ChildProcess& self) {
                const SettlementClaim claim(folder, {59999}, nullptr);
                if (!claim.Held()) return 1;
                self.TellParent();
                self.HearParent();
                return 0;
            });
    }
    static OutboxEntry Void(std::uint32_t linked) {
        OutboxEntry entry;
        entry.request = OutboxRequest::Void;
        entry.linkedId = linked;
        entry.cents = 2500;
        return entry;
    }
    std::optional<OutboxEntry> EntryOf(std::uint32_t linked) {
        return OutboxEntryFor(Dir(), Country::Us, linked);
    }
    testsupport::RecordedNotices notices_;
};

TEST_F(MoneyGateTest, NothingStartsBeforeEveryStepBeforeIt) {
    AuthorizedSale(1);
    CCreditCardAuthorization link;
    struct Case {
        const char* name;
        bool hold, ask, entry;
    };
    const Case cases[] = {
        {"not held", false, true, true},
        {"table not asked", true, false, true},
        {"no entry", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            MoneyGate gate(Merchant(), Country::Us, notices_);
            if (c.hold) ASSERT_TRUE(gate.HoldLinked(1));
            if (c.ask) ASSERT_TRUE(gate.Ask(MoneyOperation::Void, 1).allowed);
            if (c.entry) ASSERT_TRUE(gate.Sending(Void(1)));
            EXPECT_FALSE(gate.Send(link, true, true));
            EXPECT_FALSE(link.requestLeft);
        }
        // It never left: no entry stays.
        EXPECT_FALSE(EntryOf(1).has_value());
    }
}

TEST_F(MoneyGateTest, ARefusalOfTheTableStopsTheRequest) {
    // A card on file is not a sale: there is nothing to void.
    testsupport::StoredSale::Us(2).AnnHollowaysVisa().Merchant(59999).Settled(1).Batch(2000).Add();
    MoneyGate gate(Merchant(), Country::Us, notices_);
    ASSERT_TRUE(gate.HoldLinked(2));
    EXPECT_FALSE(gate.Ask(MoneyOperation::Void, 2).allowed);
    ASSERT_TRUE(gate.Sending(Void(2)));
    CCreditCardAuthorization link;
    EXPECT_FALSE(gate.Send(link, true, true));
    EXPECT_EQ(notices_.texts.size(), 1u);
}

TEST_F(MoneyGateTest, AnAnswerForAnotherRequestKeepsTheEntryUnknown) {
    AuthorizedSale(3);
    {
        MoneyGate gate(Merchant(), Country::Us, notices_);
        ASSERT_TRUE(gate.HoldLinked(3));
        ASSERT_TRUE(gate.Ask(MoneyOperation::Void, 3).allowed);
        ASSERT_TRUE(gate.Sending(Void(3)));
        RequestNames asked, named;
        asked.sequence = 42;
        named.sequence = 999;
        EXPECT_FALSE(gate.Matches(asked, named, "the void of LinkedTrans- 3"));
        gate.Unanswered();
        EXPECT_EQ(gate.Outcome(), GateOutcome::Unanswered);
    }
    const std::optional<OutboxEntry> left = EntryOf(3);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->state, OutboxState::Unknown);
}

TEST_F(MoneyGateTest, ARecordLockedElsewhereIsNotHeldAndNothingIsWritten) {
    AuthorizedSale(4);
    CountryRecord other(Country::Us);
    ASSERT_TRUE(other.FindLinked(4));
    ASSERT_NE(other.Record().LockRecord(), 0);
    {
        MoneyGate gate(Merchant(), Country::Us, notices_);
        EXPECT_FALSE(gate.HoldLinked(4));
        EXPECT_FALSE(gate.Holds(4));
    }
    other.Record().UnlockRecord();
    EXPECT_FALSE(EntryOf(4).has_value());
}

// A settlement starts only under its merchant's claim, with a record of it
// allowed by the table and its batches journalled; a merchant another
// run holds reads "batch sending" to this one.
TEST_F(MoneyGateTest, NoSettlementStartsBeforeItsClaimTableAndJournal) {
    AuthorizedSale(5);
    testsupport::StoredSale::Us(6).AnnHollowaysVisa().Merchant(59999).Settled(1).Batch(2000).Add();
    struct Case {
        const char* name;
        bool claimedElsewhere;
        std::uint32_t asked;
        bool journalled;
        MoneyState read;
        bool sent;
    };
    const Case cases[] = {
        {"claimed elsewhere", true, 5, true, MoneyState::BatchSending, false},
        {"its record refused", false, 6, true, MoneyState::CardOnFile, false},
        {"not journalled", false, 5, false, MoneyState::Authorized, false},
        {"every step", false, 5, true, MoneyState::Authorized, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<testsupport::ChildProcess> other;
        if (c.claimedElsewhere) {
            other = ClaimedElsewhere();
            ASSERT_EQ(other->Hear(), 'x');
        }
        {
            MoneyGate gate(Merchant(), Country::Us, notices_);
            EXPECT_EQ(gate.Claim({59999}), !c.claimedElsewhere);
            const MoneyVerdict verdict = gate.AskPart(MoneyOperation::Settle, c.asked);
            EXPECT_EQ(verdict.state, c.read);
            if (c.journalled) gate.Marked();
            CCreditCardSettlement link(nullptr, "", "");
            EXPECT_EQ(gate.Send(link), c.sent);
        }
        // The claim taken here went with the gate.
        EXPECT_FALSE(SettlementClaimedHere(Dir(), 59999));
        if (other) {
            other->Tell();
            EXPECT_EQ(other->Wait(), 0);
        }
    }
}

// Another workstation's settlement claims the sale's merchant after the
// void asked the table here: the void stops before it goes (the other run
// may not have seen its entry), its entry goes, the operator is told; a
// partial approval's reversal stays owed.
TEST_F(MoneyGateTest, AVoidStopsWhenASettlementTakesItsSaleMeanwhile) {
    const OutboxRequest requests[] = {OutboxRequest::Void, OutboxRequest::Reversal};
    std::uint32_t linked = 20;
    for (const OutboxRequest request : requests) {
        SCOPED_TRACE(request == OutboxRequest::Void ? "void" : "reversal");
        AuthorizedSale(++linked);
        OutboxEntry entry = Void(linked);
        entry.request = request;
        if (request == OutboxRequest::Reversal) ASSERT_TRUE(OutboxOwed(Dir(), entry));
        std::unique_ptr<testsupport::ChildProcess> other;
        {
            MoneyGate gate(Merchant(), Country::Us, notices_);
            ASSERT_TRUE(gate.HoldLinked(linked));
            ASSERT_TRUE(gate.Ask(MoneyOperation::Void, linked).allowed);
            other = ClaimedElsewhere();
            ASSERT_EQ(other->Hear(), 'x');
            ASSERT_TRUE(gate.Sending(entry));
            CCreditCardAuthorization link;
            EXPECT_FALSE(gate.Send(link, true, true));
            EXPECT_FALSE(link.requestLeft);
            gate.Unanswered();
            EXPECT_EQ(gate.Outcome(), GateOutcome::NotSent);
        }
        other->Tell();
        EXPECT_EQ(other->Wait(), 0);
        const std::optional<OutboxEntry> left = EntryOf(linked);
        if (request == OutboxRequest::Reversal) {
            ASSERT_TRUE(left.has_value());
            EXPECT_EQ(left->state, OutboxState::Owed);
        } else {
            EXPECT_FALSE(left.has_value());
        }
        ASSERT_FALSE(notices_.texts.empty());
        EXPECT_NE(
            notices_.texts.back().find("settlement batch that another workstation is sending"),
            std::string::npos)
            << notices_.texts.back();
    }
}

}  // namespace
}  // namespace tekra
