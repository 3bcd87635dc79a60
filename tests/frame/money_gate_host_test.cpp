// Money requests through tekra-host against the processor peers, where what
// a request concerns is held until it is answered and an answer is stored
// only for the request it names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os/registry.h"
#include "tests/frame/card_host_fixture.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

class MoneyGateHostTest : public CardHostFixture {
  protected:
    // The refund vendor service that lists Visa, for a United States refund.
    void UseVendors() {
        vendors_ = std::make_unique<testsupport::RefundVendorPeer>(Folder("vendors"));
        ASSERT_TRUE(vendors_->Ready());
        UseRefundVendors(*vendors_);
    }
    static std::vector<std::string> Refund(bool canada, const char* refund, const char* charge) {
        const std::string info = std::string("ANN\nHOLLOWAY\n************1111\n1229\n") +
                                 (canada ? "K1A0B1\nSale" : "60601\n54") + "\nM\n00\nX\n";
        return {"CreateRefund",  refund,          "1500", info, "HOL01", "59999", charge, "", "0",
                kPatientAddress, kPracticeAddress};
    }
    static void AddCanadianCharge(std::uint32_t linked) { GatewayCharge(linked, 6262).Add(); }
    std::unique_ptr<testsupport::RefundVendorPeer> vendors_;
};

// A refund whose answer names another request may have been credited: its
// entry stays, the Canadian refund's record is kept, and the host's retry
// of the same refund sends nothing.
TEST_F(MoneyGateHostTest, ARefundAnsweredForAnotherRequestIsNeverSentAgain) {
    struct Case {
        const char* name;
        bool canada;
        const char* script;
    };
    const Case cases[] = {
        {"https", false, R"({"answer_sequence": "0999"})"},
        {"gateway", true,
         R"({"answer_invoice": "INV999", "user": "tollis", "password": "gw-secret"})"},
    };
    ASSERT_NO_FATAL_FAILURE(UseVendors());
    // The United States processor is named before the data folder is made.
    std::unique_ptr<testsupport::ProcessorPeer> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            first = std::make_unique<testsupport::ProcessorPeer>(Folder(c.name), c.script);
            ASSERT_TRUE(first->Ready());
            UseProcessor(*first);
            Initialise();
        }
        std::unique_ptr<testsupport::ProcessorPeer> own =
            c.canada ? std::make_unique<testsupport::ProcessorPeer>(Folder(c.name), c.script)
                     : nullptr;
        testsupport::ProcessorPeer& processor = own ? *own : *first;
        ASSERT_TRUE(processor.Ready());
        const char* charge = c.canada ? "621" : "611";
        const char* refundId = c.canada ? "721" : "711";
        if (c.canada)
            platform::RegDeleteValue(platform::HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA",
                                     "OnlineEnabled");
        Write([&] {
            if (c.canada) {
                UseCanadianGateway(processor.Host());
                AddCanadianCharge(621);
            } else {
                AddUs(611, "4111111111111111", 2500);
            }
        });
        const std::vector<std::string> refund = Refund(c.canada, refundId, charge);
        const HostResult r =
            Run("window box\nanswer ok\n", {refund, {"RetrieveCCTransStatus", refundId}});
        // The host hears the refund may be on the card, as for a silent sale.
        EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "-1") << r.out << r.err;
        EXPECT_NE(r.err.find("the card may have been credited"), std::string::npos) << r.err;
        EXPECT_NE(Log().find("***** The answer names "), std::string::npos);
        // The Canadian refund's record stays, waiting for the check.
        if (c.canada) EXPECT_NE(ResultOf(r.out, "RetrieveCCTransStatus"), "0") << r.out;
        const HostResult again = Run("window box\nanswer ok\n", {refund});
        EXPECT_EQ(ResultOf(again.out, "CreateRefund"), "-1") << again.out << again.err;
        EXPECT_EQ(Requests(processor).size(), 1u);
    }
}

// A refund held at the processor keeps its charge: a void of the charge on
// another workstation meanwhile is refused with nothing sent.
TEST_F(MoneyGateHostTest, AChargeIsNotVoidedWhileItsRefundIsOut) {
    ASSERT_NO_FATAL_FAILURE(UseVendors());
    const std::string released = PathOf("released");
    testsupport::ProcessorPeer processor(
        Folder("processor"),
        R"({"code": "00", "approval": "RF1234", "text": "REFUNDED", "hold_at": 1, )"
        R"("release_file": ")" +
            released + "\"}");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    // The held refund waits for its answer longer than the other
    // workstation takes (the processor answers once that one is over).
    std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
    const auto at = practice.find("Timer2A=");
    ASSERT_NE(at, std::string::npos);
    practice.replace(at, practice.find('\r', at) - at, "Timer2A=110");
    testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
    Write([] { AddUs(611, "4111111111111111", 2500); });
    const testsupport::RunningHost refunding =
        Start("window \"Print\"\nenter\n", {Refund(false, "711", "611")});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Requests(processor).size() >= 1u; }));
    const HostResult other =
        Run("", {{"ReverseTransaction", "611", kPatientAddress, kPracticeAddress}});
    EXPECT_EQ(ResultOf(other.out, "ReverseTransaction"), "0") << other.out << other.err;
    testsupport::WriteFileBytes(released, "");
    const HostResult r = Finish(refunding);
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "1") << r.out << r.err << Log();
    // Only the refund reached the processor.
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("CR@"), std::string::npos) << requests[0];
}

}  // namespace
}  // namespace frametest
