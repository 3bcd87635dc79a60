// Every cell of the operation x state table, generated from the table the
// support guide gives: each state made as the exports and their
// faults leave it (a record, the journals' lines, another workstation's
// lock or settlement claim) and read back, then each operation asked of it
// (a test a state, a trace a cell); the verdict, the reason told to the
// user and the log line must be the guide's.
#include "tests/payments/money_table_cells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/payments/MoneyState.h"
#include "tests/cards/print_fixture.h"
#include "tests/support/recorded_notices.h"
#include "tests/support/workstation.h"

namespace tekra {
namespace {

constexpr std::uint32_t kId = 41;

class MoneyTableCellTest : public printtest::PrintTest, public testing::WithParamInterface<int> {
  protected:
    MoneyState State() const { return static_cast<MoneyState>(GetParam()); }

    MerchantContext Merchant() { return MerchantContextOf(kDefaultMerchantId, Settings(), Dir()); }

    // Leaves transaction kId in the state as the exports (and their faults)
    // leave it.
    void Make(MoneyState state) {
        maker_ = std::make_unique<moneycells::StateMaker>(Dir(), std::vector<std::uint32_t>{kId});
        maker_->Make(state);
        pauses_ = std::make_unique<testsupport::ShortLockPauses>();
    }

    void TearDown() override {
        maker_.reset();
        pauses_.reset();
        printtest::PrintTest::TearDown();
    }

    std::unique_ptr<moneycells::StateMaker> maker_;
    std::unique_ptr<testsupport::ShortLockPauses> pauses_;
};

TEST_P(MoneyTableCellTest, EachOperationGetsTheGuidesVerdictAndReason) {
    const std::string state = MoneyStateName(State());
    Make(State());
    if (HasFatalFailure()) return;
    const MoneyStates states(Merchant(), Country::Us);
    ASSERT_EQ(MoneyStateName(states.Of(kId)), state);
    for (int at = 0; at < kMoneyOperationCount; ++at) {
        const MoneyOperation operation = static_cast<MoneyOperation>(at);
        const std::string op = MoneyOperationName(operation);
        SCOPED_TRACE(op + " / " + state);
        const moneycells::GuideCell cell =
            moneycells::CellOf(moneycells::Guide(TEKRA_SUPPORT_GUIDE), operation, State(), kId);
        ASSERT_TRUE(cell.found) << "the guide has no cell or reason for it";
        testsupport::RecordedNotices notices;
        const MoneyVerdict verdict = states.Ask(operation, kId, &notices);
        EXPECT_EQ(verdict.state, State());
        if (cell.allowed) {
            EXPECT_TRUE(verdict.allowed);
            EXPECT_TRUE(notices.texts.empty());
            continue;
        }
        EXPECT_FALSE(verdict.allowed);
        ASSERT_EQ(notices.texts.size(), 1u);
        std::string told = notices.texts[0];
        for (char& c : told)
            if (c == '\n') c = ' ';
        EXPECT_EQ(told, cell.reason);
        EXPECT_NE(Log().find(moneycells::RefusalLine(operation, kId, State(), cell.reason)),
                  std::string::npos)
            << Log();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryState, MoneyTableCellTest, testing::Range(0, kMoneyStateCount),
                         moneycells::StateParamName);

}  // namespace
}  // namespace tekra
