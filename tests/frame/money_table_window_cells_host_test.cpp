// The cells of the operation x state table that the windows reach, tried
// through tekra-host as an operator reaches them: each state made on two
// records of one data folder (as the exports and their faults leave it),
// then one run of the host with a scripted user generated from the table:
//
// - the pending settlement list (ShowPendingDialog): a row marked settled;
// - the settlement of the merchant (ShowSendingMerchantDialog) over HTTPS;
// - the pending authorizations (ShowPendingAuthDialog): a row authorized
//   by hand with the bank's number, then "Send To Bank": the sales that
//   wait for a check sent again on the operator's word, and the batch run's
//   post of every queued one;
// - the exports that make a transaction under a linked id of their own,
//   given the stored one: the forced sale (DoAuthorization, whose dialog
//   makes it), the silent sale (ProcessSilentAuthorization) and the edit
//   (EditStoredCCInfo, which edits nothing but a card on file). Each
//   refuses the stored id before its state is read, whatever the table
//   says of it: nothing reaches the table's "yes" of a silent sale or an
//   edit of a queued, declined or refund-queued record.
//
// A window lists only some states (the pending settlement list and the
// settlement: what is authorized and not settled; the pending
// authorizations: what is neither); a state it does not list is checked not
// to be listed, or not settled. A cell the guide allows is not refused; a
// refused one shows the guide's reason and logs it, and nothing of the run
// reaches the processor unless a cell allows it.
//
// Where the window answers before the table is asked, the test says what it
// shows: a record another workstation holds is left out of Mark As Settled
// and the settlement, told in the table's words for what that workstation
// does (a refund of the sale being sent there); a sale whose void went
// unanswered is asked whether the bank voided it instead of being marked; a
// batch sent with no answer is settled only on the operator's word (asked,
// answered No); an accepted batch is marked, not sent again; what the
// settlement leaves out of its batches (a held batch, an owed partial
// approval, an unanswered void, a record held elsewhere) is told in one box
// with the table's reason.
//
// Not tried here: the forced and silent sales of a new linked id (the sale
// and silent sale tests make them).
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
using tekra::moneycells::CellOf;
using tekra::moneycells::Guide;
using tekra::moneycells::GuideCell;
using tekra::moneycells::StateMaker;

// The two records of each state: the first row of a list is one of them.
constexpr std::uint32_t kFirst = 51;
constexpr std::uint32_t kSecond = 52;

GuideCell Cell(MoneyOperation operation, MoneyState state, std::uint32_t id) {
    return CellOf(Guide(TEKRA_SUPPORT_GUIDE), operation, state, id);
}

// What the state's records are, as the windows choose their rows.
bool Unauthorized(MoneyState s) {
    switch (s) {
        case MoneyState::Queued:
        case MoneyState::Sending:
        case MoneyState::Unknown:
        case MoneyState::Declined:
        case MoneyState::RefundQueued:
        case MoneyState::RefundSending:
        case MoneyState::RefundUnknown:
            return true;
        default:
            return false;
    }
}
bool WaitingForCheck(MoneyState s) {
    return s == MoneyState::Sending || s == MoneyState::Unknown || s == MoneyState::RefundSending ||
           s == MoneyState::RefundUnknown;
}
bool HeldElsewhere(MoneyState s) {
    return s == MoneyState::Sending || s == MoneyState::RefundSending ||
           s == MoneyState::RefundOfItSending;
}
bool AuthorizedUnsettled(MoneyState s) {
    switch (s) {
        case MoneyState::Authorized:
        case MoneyState::PartialOwed:
        case MoneyState::BatchUnanswered:
        case MoneyState::Held:
        case MoneyState::Accepted:
        case MoneyState::RefundCredited:
        case MoneyState::JournalsUnusable:
        case MoneyState::VoidUnknown:
        case MoneyState::RefundOfItSending:
        case MoneyState::BatchSending:
        case MoneyState::RefundOfItCredited:
            return true;
        default:
            return false;
    }
}

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

class MoneyTableWindowCellsHostTest : public CardHostFixture,
                                      public testing::WithParamInterface<int> {
  protected:
    static void SetUpTestSuite() {
        peers_ = testsupport::MakeTestFolder();
        ASSERT_FALSE(peers_.empty());
        std::filesystem::create_directories(peers_ + "/processor");
        processor_ = new testsupport::ProcessorPeer(peers_ + "/processor", kApproved);
    }
    static void TearDownTestSuite() {
        delete processor_;
        processor_ = nullptr;
        std::filesystem::remove_all(peers_);
    }
    MoneyState State() const { return static_cast<MoneyState>(GetParam()); }
    void TearDown() override {
        maker_.reset();
        CardHostFixture::TearDown();
    }
    std::string Record() const { return testsupport::ReadFileBytes(lastRecord_); }

    static std::string peers_;
    static testsupport::ProcessorPeer* processor_;
    std::unique_ptr<StateMaker> maker_;
};
std::string MoneyTableWindowCellsHostTest::peers_;
testsupport::ProcessorPeer* MoneyTableWindowCellsHostTest::processor_ = nullptr;

TEST_P(MoneyTableWindowCellsHostTest, EachWindowGetsTheGuidesVerdictAndReason) {
    const MoneyState state = State();
    ASSERT_TRUE(processor_->Ready());
    UseProcessor(*processor_);
    // The processor's CA, in this test's registry store.
    SetText(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Https", "CAFile",
            peers_ + "/processor/ca/ca.pem");
    // The initialisation and the run of the windows in one program, whose
    // user's record is written as it ends.
    KeepDesk();
    Initialise();
    Write([&] {
        maker_ = std::make_unique<StateMaker>(Data(), std::vector<std::uint32_t>{kFirst, kSecond});
        maker_->Make(state);
    });
    if (HasFatalFailure()) return;
    const auto cell = [state](MoneyOperation operation) {
        const GuideCell c = Cell(operation, state, kFirst);
        EXPECT_TRUE(c.found) << "the guide has no cell or reason for "
                             << tekra::MoneyOperationName(operation);
        return c;
    };
    const GuideCell marked = cell(MoneyOperation::MarkSettled);
    const GuideCell byHand = cell(MoneyOperation::AuthorizeByHand);
    const GuideCell release = cell(MoneyOperation::Release);
    const GuideCell post = cell(MoneyOperation::BatchPost);

    // The script, generated from the table.
    std::string script;
    std::vector<std::vector<std::string>> calls;
    const std::string id = std::to_string(kFirst);
    if (state != MoneyState::None) {
        // A forced sale is made in DoAuthorization's dialog under a linked
        // id of its own: a stored one never opens it.
        calls.push_back(Sale(id, "2500"));
        script += "window box\nanswer " + std::string(WaitingForCheck(state) ? "ok" : "no") + "\n";
        calls.push_back({"ProcessSilentAuthorization", id, "2500",
                         "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn "
                         "Holloway\n",
                         "HOL01", "59999", "9", "", "ignored"});
        if (state != MoneyState::CardOnFile) calls.push_back({"EditStoredCCInfo", id});
    }
    // The pending settlement list first: what it lists the pending
    // authorizations do not; its question about the queue is answered No
    // (the default).
    calls.push_back({"ShowPendingDialog", "0", "1"});
    if (Unauthorized(state)) script += "window box\nanswer no\n";
    script += "window #3141\n";
    if (AuthorizedUnsettled(state)) {
        script += "select 3144 0\nclick 3117\nwindow box\n";
        if (state == MoneyState::VoidUnknown) {
            // It asks whether the bank voided it instead: nothing decided.
            script += "answer cancel\n";
        } else {
            script += "answer yes\n";
            // A record another workstation holds is in use: not marked.
            if (HeldElsewhere(state) || !marked.allowed) script += "window box\nanswer ok\n";
        }
        script += "window #3141\n";
    }
    script += "click 2\n";

    // The settlement of the merchant: before the pending authorizations
    // where they change what it would take (they authorize, the batch run
    // reverses an owed partial approval), else last, its boxes answered by
    // their defaults (a batch sent with no answer waits for the operator's
    // word; the processor refuses a credit it never took).
    const std::vector<std::string> settle = {"ShowSendingMerchantDialog", "59999"};
    const bool settleFirst = Unauthorized(state) || state == MoneyState::PartialOwed;
    if (settleFirst) {
        calls.push_back(settle);
        if (Unauthorized(state)) script += "window box\nanswer no\n";
        // The owed partial approvals are left out, and told so.
        if (state == MoneyState::PartialOwed) script += "window box\nanswer ok\n";
        script += "window #3130\nclick 1\n";
    }

    calls.push_back({"ShowPendingAuthDialog", "1"});
    script += "window #3244\n";
    if (Unauthorized(state)) {
        script +=
            "select 3144 0\nclick 3171\nwindow box\nanswer yes\nwindow #3245\n"
            "type 3031 \"BANK77\"\nclick 1\n";
        // A record another workstation holds is in use, then refused.
        if (HeldElsewhere(state)) script += "window box\nanswer ok\n";
        if (!byHand.allowed) script += "window box\nanswer ok\n";
        script += "window #3244\n";
    }
    script += "click 3173\n";
    if (WaitingForCheck(state)) {
        script += "window box\nanswer yes\n";
        if (!release.allowed) script += "window box\nanswer ok\n";
    }
    // The batch run reverses each owed partial approval, and stops at
    // journals it cannot read; each says so.
    if (state == MoneyState::PartialOwed)
        script += "window box\nanswer ok\nwindow box\nanswer ok\n";
    if (state == MoneyState::JournalsUnusable)
        script += "window box\nanswer ok\n";
    else
        script += "window #3180\nclick 1\n";
    script += "window #3244\nclick 1\n";
    if (!settleFirst) calls.push_back(settle);

    const auto settlements = [] {
        std::size_t n = 0;
        for (const std::string& line : processor_->Transcript())
            if (line.find("x-settle") != std::string::npos) ++n;
        return n;
    };
    const std::size_t settledBefore = settlements();
    const std::size_t before = Requests(*processor_).size();
    const HostResult r = Run(script, calls);
    // The maker's holder of a record (a process of its own) has the
    // program's input open too: the program ends once it is gone.
    maker_->LetGo();
    EndDesk();
    const std::vector<std::string> all = Requests(*processor_);
    const std::size_t settling = settlements() - settledBefore;
    const std::size_t sent = all.size() - before - settling;
    const std::string log = Log();
    const std::string boxes = OneLine(r.err);
    const std::string record = Record();
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << script << r.err;
    const auto shown = [&](const std::string& text) {
        return boxes.find("box: Norvale Tollis: " + text) != std::string::npos;
    };
    const auto refused = [&](MoneyOperation operation, const GuideCell& c) {
        SCOPED_TRACE(tekra::MoneyOperationName(operation));
        EXPECT_TRUE(shown(c.reason)) << r.err;
        EXPECT_NE(log.find(tekra::moneycells::RefusalLine(operation, kFirst, state, c.reason)),
                  std::string::npos)
            << log;
    };
    const auto listed = [&](int templateId) {
        const std::string opened = "opened " + std::to_string(templateId) + " ";
        const auto at = record.find(opened);
        if (at == std::string::npos) return false;
        const std::string line = record.substr(at, record.find('\n', at) - at);
        return line.find("Ann Holloway") != std::string::npos;
    };

    // The exports of a new linked id refuse the stored one, whatever the
    // state, before any request.
    if (state != MoneyState::None) {
        EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), WaitingForCheck(state) ? "-1" : "0");
        EXPECT_TRUE(WaitingForCheck(state) ? shown("Not sent: this ")
                                           : shown("Credit Card Transaction already added!"))
            << r.err;
        const std::string silent = ResultOf(r.out, "ProcessSilentAuthorization");
        EXPECT_TRUE(silent == "0" || silent == "-1") << r.out;
        EXPECT_TRUE(log.find("already exists with the specified ID: " + id) != std::string::npos ||
                    log.find("Silent Authorization for LinkedTrans- " + id + " not sent again") !=
                        std::string::npos)
            << log;
        if (state != MoneyState::CardOnFile) {
            EXPECT_EQ(ResultOf(r.out, "EditStoredCCInfo"), "0");
            EXPECT_NE(log.find("Data LinkedId " + id + " is not Captured Credit card data"),
                      std::string::npos);
        }
    }

    // Mark As Settled: the pending settlement list lists what is authorized
    // and not settled.
    EXPECT_EQ(listed(3141), AuthorizedUnsettled(state)) << record;
    if (AuthorizedUnsettled(state)) {
        if (state == MoneyState::VoidUnknown) {
            EXPECT_TRUE(shown("The void of this sale was sent to the bank and no answer came."));
        } else if (HeldElsewhere(state)) {
            // What the other workstation does, as the table words it.
            EXPECT_NE(log.find("Cannot Lock the Visanet record"), std::string::npos) << log;
            refused(MoneyOperation::MarkSettled, cell(MoneyOperation::Void));
        } else if (marked.allowed) {
            EXPECT_NE(log.find("was settled manually"), std::string::npos) << log;
        } else {
            refused(MoneyOperation::MarkSettled, marked);
        }
    }

    // Authorize by hand: the pending authorizations list what is neither
    // authorized nor settled.
    EXPECT_EQ(listed(3244), Unauthorized(state)) << record;
    if (Unauthorized(state)) {
        if (byHand.allowed) {
            EXPECT_NE(log.find("was manually authorized"), std::string::npos) << log;
        } else {
            refused(MoneyOperation::AuthorizeByHand, byHand);
        }
    }

    // Send again: asked only of the sales that wait for a check.
    EXPECT_EQ(boxes.find("went to the bank and no answer was stored") != std::string::npos,
              WaitingForCheck(state))
        << r.err;
    if (WaitingForCheck(state)) {
        // Refunds are told as refunds, each in the table's words for a post
        // of its state; so is what the batch run leaves unsent.
        const std::string kind = tekra::IsRefundState(state) ? "refund(s)" : "sale(s)";
        EXPECT_NE(boxes.find(kind +
                             " marked \"SENT - MAY BE CHARGED\" went to the bank and no "
                             "answer was stored: " +
                             OneLine(post.reason)),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(log.find(kind + " marked \"SENT - MAY BE CHARGED\" were not sent again: " +
                           OneLine(post.reason)) != std::string::npos,
                  !release.allowed)
            << log;
        const std::string line = tekra::moneycells::RefusalLine(
            MoneyOperation::Release, kSecond, state, release.allowed ? "" : release.reason);
        if (release.allowed) {
            EXPECT_EQ(log.find(line.substr(0, line.size() - 6)), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find(line), std::string::npos) << log;
            EXPECT_TRUE(shown("") && boxes.find("stay marked") != std::string::npos) << r.err;
        }
    }

    // The batch post: the queued ones are sent; one that waits for a check
    // is left for the operator's word. Nothing else of the run goes to the
    // processor but an owed partial approval's reversal.
    const bool posts =
        Unauthorized(state) && (WaitingForCheck(state) ? release.allowed : post.allowed);
    if (Unauthorized(state) && !WaitingForCheck(state) && !post.allowed) {
        EXPECT_NE(log.find(tekra::moneycells::RefusalLine(MoneyOperation::BatchPost, kSecond, state,
                                                          post.reason)),
                  std::string::npos)
            << log;
    }
    const bool reverses = state == MoneyState::PartialOwed;
    EXPECT_EQ(sent > 0, posts || reverses) << sent;
    if (posts) {
        EXPECT_EQ(sent, byHand.allowed ? 1u : 2u);
    }

    // The settlement: a refused record is in no batch that goes; one it
    // allows goes, unless its batch waits for the operator's word, the bank
    // accepted it already (the run marks it), or another workstation holds
    // it.
    const GuideCell settled = cell(MoneyOperation::Settle);
    const bool settles = settled.allowed && state != MoneyState::BatchUnanswered &&
                         state != MoneyState::Accepted && !HeldElsewhere(state) &&
                         AuthorizedUnsettled(state);
    EXPECT_EQ(settling > 0, settles) << settling;
    EXPECT_EQ(boxes.find("cannot be settled now") != std::string::npos, false) << r.err;
    // What no batch takes is told with the table's reason (the second
    // record: the first may be marked settled above). A run that stops
    // first (its journals unusable, its merchant settled elsewhere) tells
    // that instead.
    const bool leftOut =
        AuthorizedUnsettled(state) &&
        (HeldElsewhere(state) || (!settled.allowed && state != MoneyState::JournalsUnusable &&
                                  state != MoneyState::BatchSending));
    const std::string leftOutBox =
        "These transactions were left out of this settlement; nothing of them was sent:";
    EXPECT_EQ(boxes.find(leftOutBox) != std::string::npos, leftOut) << r.err;
    if (leftOut) {
        const std::string reason =
            settled.allowed ? cell(MoneyOperation::Void).reason : settled.reason;
        EXPECT_NE(boxes.find(std::to_string(kSecond) + ": " + OneLine(reason)), std::string::npos)
            << r.err;
        EXPECT_NE(log.find(tekra::moneycells::RefusalLine(MoneyOperation::Settle, kSecond, state,
                                                          reason)),
                  std::string::npos)
            << log;
    }
    if (state == MoneyState::BatchUnanswered) {
        EXPECT_TRUE(
            shown("Settlement batch 7 (2 transactions, $50.00) was sent to the bank and "
                  "no answer came"))
            << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryState, MoneyTableWindowCellsHostTest,
                         testing::Range(0, tekra::kMoneyStateCount),
                         tekra::moneycells::StateParamName);

}  // namespace
}  // namespace frametest
