// Every cell of the operation x state table that an export reaches, tried
// through tekra-host: each state made on one record per operation in one
// data folder (as the exports and their faults leave it), then one run of
// the host calling each operation's export on its own record. A cell the
// guide allows is not refused; a refused one logs the guide's reason, the
// box shows it, the export gives 0 and no request of that record reaches
// the processor.
//
// The rows the windows reach (the batch post, the settlement, "Mark As
// Settled", the operator's authorization by hand, "send again"), the
// exports that make a transaction under a new linked id (the forced and the
// silent sale) given a stored one, and the edit of anything but a card on
// file (EditStoredCCInfo refuses it before its state is read: no window
// edits one) are tried in money_table_window_cells_host_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/payments/MoneyState.h"
#include "tests/frame/card_host_fixture.h"
#include "tests/payments/money_table_cells.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

using tekra::MoneyOperation;
using tekra::MoneyState;
using tekra::moneycells::StateMaker;

// The refund CreateRefund makes of its charge.
constexpr char kRefundId[] = "203";

// One operation tried through its export on its own record.
struct Tried {
    MoneyOperation operation;
    std::uint32_t id;
    const char* exportName;
    // The export's own words (log or box) for a linked id it does not find:
    // the "no such transaction" cell.
    const char* notFound;
};
// The delete goes last: its refusal of a sale the bank accepted marks every
// such sale of the journal settled, as the next settlement run would.
const Tried kTried[] = {
    {MoneyOperation::Void, 102, "ReverseTransaction",
     "box: Norvale Tollis: Transaction 102 not found. Verify the id is correct"},
    {MoneyOperation::Refund, 103, "CreateRefund",
     "FAILED TO Create Refund, Could Not Find Credit Card Transaction Id:103"},
    {MoneyOperation::Edit, 104, "EditStoredCCInfo", ""},
    {MoneyOperation::Delete, 101, "DeleteCCTrans", "\tTransaction 101 not found"},
};

bool Reaches(const Tried& t, MoneyState state) {
    return t.operation != MoneyOperation::Edit || state == MoneyState::CardOnFile;
}

std::vector<std::string> CallOf(const Tried& t) {
    const std::string id = std::to_string(t.id);
    switch (t.operation) {
        case MoneyOperation::Delete:
            return {"DeleteCCTrans", id, "Ann Holloway", kPatientAddress, kPracticeAddress};
        case MoneyOperation::Void:
            return {"ReverseTransaction", id, kPatientAddress, kPracticeAddress};
        case MoneyOperation::Refund:
            return {"CreateRefund",
                    kRefundId,
                    "1500",
                    "ANN\nHOLLOWAY\n************1111\n1229\n60601\n54\nM\n00\nX\n",
                    "HOL01",
                    "59999",
                    id,
                    "",
                    "0",
                    kPatientAddress,
                    kPracticeAddress};
        default:
            return {"EditStoredCCInfo", id};
    }
}

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

class MoneyTableCellsHostTest : public CardHostFixture, public testing::WithParamInterface<int> {
  protected:
    // The processor and the refund vendor service serve every state of the
    // program (each run's requests are told apart by their count).
    static void SetUpTestSuite() {
        peers_ = testsupport::MakeTestFolder();
        ASSERT_FALSE(peers_.empty());
        std::filesystem::create_directories(peers_ + "/processor");
        std::filesystem::create_directories(peers_ + "/vendors");
        processor_ = new testsupport::ProcessorPeer(peers_ + "/processor", kApproved);
        vendors_ = new testsupport::RefundVendorPeer(peers_ + "/vendors");
    }
    static void TearDownTestSuite() {
        delete processor_;
        delete vendors_;
        processor_ = nullptr;
        vendors_ = nullptr;
        std::filesystem::remove_all(peers_);
    }
    MoneyState State() const { return static_cast<MoneyState>(GetParam()); }
    void TearDown() override {
        maker_.reset();
        CardHostFixture::TearDown();
    }

    static std::string peers_;
    static testsupport::ProcessorPeer* processor_;
    static testsupport::RefundVendorPeer* vendors_;
    std::unique_ptr<StateMaker> maker_;
};
std::string MoneyTableCellsHostTest::peers_;
testsupport::ProcessorPeer* MoneyTableCellsHostTest::processor_ = nullptr;
testsupport::RefundVendorPeer* MoneyTableCellsHostTest::vendors_ = nullptr;

TEST_P(MoneyTableCellsHostTest, EachExportGetsTheGuidesVerdictAndReason) {
    const MoneyState state = State();
    ASSERT_TRUE(processor_->Ready());
    ASSERT_TRUE(vendors_->Ready());
    UseProcessor(*processor_);
    UseRefundVendors(*vendors_);
    // The processor's CA, in this test's registry store (the peers wrote
    // theirs into the suite's before each test had a store of its own).
    SetText(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Https", "CAFile",
            peers_ + "/processor/ca/ca.pem");
    // The initialisation and the run of the exports in one program.
    KeepDesk();
    Initialise();
    std::vector<std::uint32_t> ids;
    std::vector<std::vector<std::string>> calls;
    for (const Tried& t : kTried) {
        if (!Reaches(t, state)) continue;
        ids.push_back(t.id);
        calls.push_back(CallOf(t));
    }
    Write([&] {
        maker_ = std::make_unique<StateMaker>(Data(), ids);
        maker_->Make(state);
    });
    if (HasFatalFailure()) return;
    const std::size_t before = Requests(*processor_).size();
    const HostResult r = Run("", calls);
    maker_->LetGo();
    const std::vector<std::string> all = Requests(*processor_);
    const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before),
                                        all.end());
    const std::string log = Log();
    const std::string boxes = OneLine(r.err);
    std::vector<std::string> allowed;
    for (const Tried& t : kTried) {
        if (!Reaches(t, state)) continue;
        SCOPED_TRACE(std::string(tekra::MoneyOperationName(t.operation)) + " / " +
                     tekra::MoneyStateName(state));
        // CreateRefund names a charge: a queued refund is none ("R"; the
        // row's "yes" there is the send of that refund itself).
        const bool refundOfRefund =
            t.operation == MoneyOperation::Refund && state == MoneyState::RefundQueued;
        const tekra::moneycells::GuideCell cell =
            tekra::moneycells::CellOf(tekra::moneycells::Guide(TEKRA_SUPPORT_GUIDE), t.operation,
                                      refundOfRefund ? MoneyState::RefundSettled : state, t.id);
        ASSERT_TRUE(cell.found) << "the guide has no cell or reason for it";
        const std::string reference = StateMaker::Reference(t.id);
        if (cell.allowed) {
            const std::string refusal =
                tekra::moneycells::RefusalLine(t.operation, t.id, state, "");
            EXPECT_EQ(log.find(refusal.substr(0, refusal.size() - 6)), std::string::npos) << log;
            allowed.push_back(reference);
            continue;
        }
        EXPECT_EQ(ResultOf(r.out, t.exportName), "0") << r.out;
        for (const std::string& request : sent)
            EXPECT_EQ(request.find(reference), std::string::npos) << request;
        if (state == MoneyState::None) {
            EXPECT_NE((log + r.err).find(t.notFound), std::string::npos) << log << r.err;
            continue;
        }
        EXPECT_NE(log.find(tekra::moneycells::RefusalLine(t.operation, t.id, state, cell.reason)),
                  std::string::npos)
            << log;
        EXPECT_NE(boxes.find("box: Norvale Tollis: " + cell.reason), std::string::npos) << r.err;
    }
    // Every request that went names a record whose cell allows it.
    for (const std::string& request : sent) {
        bool named = false;
        for (const std::string& reference : allowed)
            named = named || request.find(reference) != std::string::npos;
        EXPECT_TRUE(named) << request;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryState, MoneyTableCellsHostTest,
                         testing::Range(0, tekra::kMoneyStateCount),
                         tekra::moneycells::StateParamName);

}  // namespace
}  // namespace frametest
