// Every cell of the operation x state table, generated from the table the
// support guide gives: each state made as the exports and their
// faults leave it (a record, the journals' lines, another workstation's
// lock or settlement claim) and read back, then each operation asked of it
// (a test a state, a trace a cell); the verdict, the reason told to the
// user and the log line must be the guide's.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// The guide's table: the cell of each (operation, state) by their names,
// and the reason of each letter.
struct GuideTable {
    std::map<std::string, std::map<std::string, std::string>> cells;
    std::map<std::string, std::string> reasons;
};

std::vector<std::string> CellsOf(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

const GuideTable& Guide() {
    static const GuideTable table = [] {
        GuideTable t;
        std::ifstream in(TEKRA_SUPPORT_GUIDE);
        std::vector<std::string> states;
        bool legend = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("| operation | none |", 0) == 0) {
                states = CellsOf(line);
                continue;
            }
            if (line.rfind("| letter | reason shown |", 0) == 0) {
                legend = true;
                continue;
            }
            if (line.empty() || line[0] != '|') {
                if (!t.reasons.empty()) legend = false;
                if (!t.cells.empty() && t.cells.size() == kMoneyOperationCount) states.clear();
                continue;
            }
            const std::vector<std::string> cells = CellsOf(line);
            if (cells.empty() || cells[0].rfind("---", 0) == 0) continue;
            if (legend && cells.size() >= 2) {
                t.reasons[cells[0]] = cells[1];
            } else if (!states.empty() && cells.size() == states.size()) {
                for (std::size_t i = 1; i < cells.size(); ++i)
                    t.cells[cells[0]][states[i]] = cells[i];
            }
        }
        return t;
    }();
    return table;
}

constexpr std::uint32_t kId = 41;
constexpr std::uint16_t kBatch = 7;

class MoneyTableCellTest : public printtest::PrintTest, public testing::WithParamInterface<int> {
  protected:
    MoneyState State() const { return static_cast<MoneyState>(GetParam()); }

    MerchantContext Merchant() { return MerchantContextOf(kDefaultMerchantId, Settings(), Dir()); }
    static testsupport::StoredSale Sale() { return testsupport::StoredSale::KeyedUsSale(kId); }
    static testsupport::StoredSale Charged() {
        testsupport::StoredSale sale = Sale();
        sale.Authorized().Approval("123456").UsFields(
            [](BaseVISANETTRANS_LIB& r) { r.ResponseCode = "00"; });
        return sale;
    }
    static testsupport::StoredSale Refund() {
        testsupport::StoredSale sale = Sale();
        sale.Code("CR");
        return sale;
    }
    void MarkPosted() {
        CountryRecord r(Country::Us);
        ASSERT_TRUE(r.FindLinked(kId));
        ASSERT_TRUE(MarkPostOutside(Dir(), *r.Us()));
    }
    void Outbox(OutboxRequest request, OutboxState state) {
        OutboxEntry e;
        e.request = request;
        e.linkedId = kId;
        e.cents = 2500;
        if (state == OutboxState::Owed) {
            ASSERT_TRUE(OutboxOwed(Dir(), e));
            return;
        }
        ASSERT_TRUE(OutboxSending(Dir(), e));
        if (state == OutboxState::Unknown)
            ASSERT_TRUE(OutboxUnknown(Dir(), Country::Us, kId, request));
    }
    // The settlement run's line of the sale in batch 7 ('S' sent, 'D'
    // held, 'A' accepted).
    void Journal(char kind) {
        PreparedBatch batch;
        batch.provider = 59999;
        batch.batchNumber = kBatch;
        batch.linkedIds = {kId};
        CountryRecord r(Country::Us);
        ASSERT_TRUE(r.FindLinked(kId));
        batch.amounts = {AuthorizedAmountOf(*r.Us()).Cents()};
        batch.invoices = {InvoiceOf(*r.Us())};
        ASSERT_TRUE(JournalBatch(Dir(), kind, Country::Us, batch));
    }
    // Another workstation holds the record while its request is out.
    void HeldElsewhere() {
        holder_ = std::make_unique<testsupport::AnotherWorkstationProcess>(
            testsupport::HoldUsTransaction(kId));
        ASSERT_EQ(holder_->Hear(), 'x');
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        pauses_ = std::make_unique<testsupport::ShortLockPauses>();
    }
    // Another workstation's settlement run holds the merchant's claim.
    void ClaimedElsewhere() {
        const std::string folder = Dir();
        other_ =
            std::make_unique<testsupport::ChildProcess>([folder](testsupport::ChildProcess& self) {
                const SettlementClaim claim(folder, {59999}, nullptr);
                if (!claim.Held()) return 1;
                self.TellParent();
                self.HearParent();
                return 0;
            });
        ASSERT_EQ(other_->Hear(), 'x');
    }

    // Leaves transaction kId in `state` as the exports (and their faults)
    // leave it.
    void Make(MoneyState state) {
        switch (state) {
            case MoneyState::None:
                return;
            case MoneyState::CardOnFile:
                return (void)Sale().Code("CD").Authorized().Settled(1).Batch(2000).Add();
            case MoneyState::Queued:
                return (void)Sale().Add();
            case MoneyState::Sending:
                Sale().Add();
                MarkPosted();
                return HeldElsewhere();
            case MoneyState::Unknown:
                Sale().Add();
                return MarkPosted();
            case MoneyState::Declined:
                return (void)Sale()
                    .UsFields([](BaseVISANETTRANS_LIB& r) { r.strResponseText = "DECLINED"; })
                    .Add();
            case MoneyState::Authorized:
                return (void)Charged().Add();
            case MoneyState::PartialOwed:
                Charged().Add();
                return Outbox(OutboxRequest::Reversal, OutboxState::Owed);
            case MoneyState::BatchUnanswered:
                Charged().Batch(kBatch).Add();
                return Journal('S');
            case MoneyState::Held:
                Charged().Batch(kBatch).Add();
                return Journal('D');
            case MoneyState::Accepted:
                Charged().Batch(kBatch).Add();
                return Journal('A');
            case MoneyState::Settled:
                return (void)Charged().Settled(SYSDATE::Today().Serial()).Batch(3).Add();
            case MoneyState::Voided:
                return (void)Charged()
                    .Settled(SYSDATE::Today().Serial())
                    .UsFields([](BaseVISANETTRANS_LIB& r) {
                        r.ResponseCode = "XX";
                        r.Code = "5A";
                    })
                    .Add();
            case MoneyState::RefundQueued:
                return (void)Refund().Add();
            case MoneyState::RefundSending:
                Refund().Add();
                MarkPosted();
                return HeldElsewhere();
            case MoneyState::RefundUnknown:
                Refund().Add();
                return MarkPosted();
            case MoneyState::RefundCredited:
                return (void)Refund().Authorized().Add();
            case MoneyState::JournalsUnusable:
                Charged().Add();
                // Not a regular file: the journal cannot be read.
                std::filesystem::create_directory(Dir() + "/" + kOutboxJournal);
                return;
            case MoneyState::VoidUnknown:
                Charged().Add();
                return Outbox(OutboxRequest::Void, OutboxState::Unknown);
            case MoneyState::RefundSettled:
                return (void)Refund()
                    .Authorized()
                    .Settled(SYSDATE::Today().Serial())
                    .Batch(3)
                    .Add();
            case MoneyState::RefundOfItSending:
                Charged().Add();
                Outbox(OutboxRequest::RefundOf, OutboxState::Sending);
                return HeldElsewhere();
            case MoneyState::RefundOfItUnknown:
                Charged().Settled(SYSDATE::Today().Serial()).Batch(3).Add();
                return Outbox(OutboxRequest::RefundOf, OutboxState::Unknown);
            case MoneyState::BatchSending:
                Charged().Batch(kBatch).Add();
                return ClaimedElsewhere();
        }
    }

    void TearDown() override {
        if (holder_) {
            holder_->Tell('q');
            holder_->Wait();
        }
        if (other_) {
            other_->Tell('q');
            other_->Wait();
        }
        holder_.reset();
        other_.reset();
        pauses_.reset();
        printtest::PrintTest::TearDown();
    }

    std::unique_ptr<testsupport::AnotherWorkstationProcess> holder_;
    std::unique_ptr<testsupport::ChildProcess> other_;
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
        const auto row = Guide().cells.find(op);
        ASSERT_NE(row, Guide().cells.end()) << "the guide has no row " << op;
        const auto cell = row->second.find(state);
        ASSERT_NE(cell, row->second.end()) << "the guide has no column " << state;
        testsupport::RecordedNotices notices;
        const MoneyVerdict verdict = states.Ask(operation, kId, &notices);
        EXPECT_EQ(verdict.state, State());
        if (cell->second == "yes") {
            EXPECT_TRUE(verdict.allowed);
            EXPECT_TRUE(notices.texts.empty());
            continue;
        }
        EXPECT_FALSE(verdict.allowed);
        const auto reason = Guide().reasons.find(cell->second);
        ASSERT_NE(reason, Guide().reasons.end()) << "the guide has no reason " << cell->second;
        ASSERT_EQ(notices.texts.size(), 1u);
        std::string told = notices.texts[0];
        for (char& c : told)
            if (c == '\n') c = ' ';
        EXPECT_EQ(told, reason->second);
        EXPECT_NE(Log().find("***** " + op + " of LinkedTrans- " + std::to_string(kId) +
                             " refused (" + state + "): " + reason->second + " *****"),
                  std::string::npos)
            << Log();
    }
}

std::string StateName(const testing::TestParamInfo<int>& info) {
    std::string name = MoneyStateName(static_cast<MoneyState>(info.param));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryState, MoneyTableCellTest, testing::Range(0, kMoneyStateCount),
                         StateName);

}  // namespace
}  // namespace tekra
