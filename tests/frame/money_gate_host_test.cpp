// Money requests through tekra-host against the processor peers, where what
// a request concerns is held until it is answered and an answer is stored
// only for the request it names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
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
            KeepDesk();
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
    // The front desk's program, kept open, is the other workstation.
    KeepDesk();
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
        StartBeside("window \"Print\"\nenter\n", {Refund(false, "711", "611")});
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

// A refund the processor approves in part is credited on the card: it is
// stored for the amount credited and the host hears it was refunded; the
// box says what was credited, and nothing else is sent.
TEST_F(MoneyGateHostTest, ARefundApprovedInPartIsKeptForWhatWasCredited) {
    ASSERT_NO_FATAL_FAILURE(UseVendors());
    testsupport::ProcessorPeer processor(
        Folder("processor"),
        R"({"code": "10", "approval": "222222", "text": "PARTIAL", "partial_amount": 900})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    InitialiseAndStayOpen();
    Write([] { AddUs(611, "4111111111111111", 2500); });
    const HostResult r =
        Run("window box\nanswer ok\nwindow \"Print\"\nenter\n", {Refund(false, "711", "611")});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "1") << r.out << r.err << Log();
    EXPECT_NE(r.err.find("it credited $9.00 to the card ($15.00 was asked)"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Error reversing"), std::string::npos) << r.err;
    std::int32_t kept = 0;
    Write([&] {
        tekra::CountryRecord refund(0);
        if (refund.FindLinked(711)) kept = refund.Us()->SettlAmt.Cents();
    });
    EXPECT_EQ(kept, 900);
    EXPECT_EQ(Requests(processor).size(), 1u);
}

// One refund called on two workstations at once: the first looked for it
// and found nothing, then waits on the refund vendor service while the
// other sends and stores it. It is credited once; the first sends nothing.
TEST_F(MoneyGateHostTest, OneRefundCalledOnTwoWorkstationsAtOnceIsCreditedOnce) {
    vendors_ = std::make_unique<testsupport::RefundVendorPeer>(Folder("vendors"));
    ASSERT_TRUE(vendors_->Ready());
    UseRefundVendors(vendors_->Url("/held-first"));
    testsupport::ProcessorPeer processor(
        Folder("processor"), R"({"code": "00", "approval": "RF1234", "text": "REFUNDED"})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    // The front desk's program, kept open, is the other workstation.
    KeepDesk();
    Initialise();
    Write([] { AddUs(611, "4111111111111111", 2500); });
    const testsupport::RunningHost first = StartBeside("", {Refund(false, "711", "611")});
    // A first program that ended without asking will never ask: no wait on it.
    testsupport::WaitUntil(
        [&] { return vendors_->Transcript().size() == 1u || testsupport::HostEnded(first); });
    const bool waiting = vendors_->Transcript().size() == 1u;
    const HostResult other = Run("window \"Print\"\nenter\n", {Refund(false, "711", "611")});
    testsupport::WriteFileBytes(Folder("vendors") + "/release", "");
    const HostResult r = Finish(first);
    ASSERT_TRUE(waiting) << "the first program was not waiting on the refund vendor service:\n"
                         << r.out << r.err << Log();
    EXPECT_EQ(ResultOf(other.out, "CreateRefund"), "1") << other.out << other.err;
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "0") << r.out << r.err << Log();
    EXPECT_EQ(Requests(processor).size(), 1u);
}

// The number of processes waiting for the flock of the folder `path` (the
// data folder's change lock, under which every journal change is made).
int WaitingForFolder(const std::string& path) {
    struct stat folder = {};
    if (::stat(path.c_str(), &folder) != 0) return -1;
    const std::string inode = ":" + std::to_string(folder.st_ino) + " ";
    const std::string locks = testsupport::ReadFileBytes("/proc/locks");
    int waiting = 0;
    std::size_t from = 0;
    for (std::size_t end; (end = locks.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = locks.substr(from, end - from);
        if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
            ++waiting;
    }
    return waiting;
}

// One silent sale called on two workstations at once: both calls have
// looked for the sale and found nothing when they write its entry (the
// data folder's change lock keeps them there until both wait for it). One
// is charged; the other is told it may be, and sends nothing.
TEST_F(MoneyGateHostTest, OneSilentSaleCalledOnTwoWorkstationsAtOnceIsChargedOnce) {
    testsupport::ProcessorPeer processor(
        Folder("processor"), R"({"code": "00", "approval": "123456", "text": "APPROVED"})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    Write([] { AddCard(800, "ANN", "HOLLOWAY"); });
    const std::vector<std::string> sale = {
        "ProcessSilentAuthorization",
        "1000",
        "2000",
        "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n",
        "HOL01",
        "59999",
        "800",
        "Ann Holloway",
        "ignored"};
    const int folder = ::open(Data().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    testsupport::RunningHost hosts[] = {Start("", {sale}), Start("", {sale})};
    const std::string called = "ProcessSilentAuthAddress: LinkedTransId: 1000 ";
    const bool met = testsupport::WaitUntil([&] {
        const std::string log = Log();
        std::size_t calls = 0;
        for (std::size_t at = log.find(called); at != std::string::npos;
             at = log.find(called, at + 1))
            ++calls;
        return calls == 2 && WaitingForFolder(Data()) == 2;
    });
    ::close(folder);
    HostResult results[] = {Finish(hosts[0]), Finish(hosts[1])};
    ASSERT_TRUE(met) << Log();
    std::vector<std::string> told = {ResultOf(results[0].out, "ProcessSilentAuthorization"),
                                     ResultOf(results[1].out, "ProcessSilentAuthorization")};
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{"-1", "2000"}))
        << results[0].out << results[0].err << results[1].out << results[1].err << Log();
    EXPECT_EQ(Requests(processor).size(), 1u);
}

// A sale refunded by CreateRefund is neither voided nor deleted while its
// refund stands (the credit would stay without its charge), and the refund,
// credited on line under its sale's approval values, is not voided either
// (its void would void the sale) nor deleted: nothing but the refund sent.
TEST_F(MoneyGateHostTest, ARefundedSaleAndItsCreditedRefundAreKept) {
    ASSERT_NO_FATAL_FAILURE(UseVendors());
    testsupport::ProcessorPeer processor(
        Folder("processor"), R"({"code": "00", "approval": "RF1234", "text": "APPROVED"})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDesk();
    Initialise();
    Write([] { AddUs(611, "4111111111111111", 2500); });
    auto remove = [](const char* id) -> std::vector<std::string> {
        return {"DeleteCCTrans", id, "Ann Holloway", kPatientAddress, kPracticeAddress};
    };
    const HostResult r = Run("window \"Print\"\nenter\n",
                             {Refund(false, "711", "611"),
                              {"ReverseTransaction", "611", kPatientAddress, kPracticeAddress},
                              remove("611"),
                              remove("711")});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "1") << r.out << r.err << Log();
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction"), "0") << r.out;
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans", 1), "0") << r.out;
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans", 2), "0") << r.out;
    EXPECT_NE(r.err.find("A refund of this sale has been credited to the card"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("a void of it would void its sale instead"), std::string::npos) << r.err;
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("CR@"), std::string::npos) << requests[0];
}

// A Canadian Return the gateway credited and that the CaptureAll settled
// with its charge is deleted from the books with its money trail kept, and
// its id stays taken: the host's CreateRefund called again under it is refused,
// and the card is credited once.
TEST_F(MoneyGateHostTest, ADeletedCanadianReturnIsNeverCreditedAgain) {
    testsupport::ProcessorPeer processor(Folder("gateway"),
                                         R"({"user": "tollis", "password": "gw-secret",
            "capture": {"count": "2", "amount": "10.00"}})");
    ASSERT_TRUE(processor.Ready());
    KeepDesk();
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        AddCanadianCharge(621);
    });
    const std::vector<std::string> refund = Refund(true, "721", "621");
    const HostResult r =
        Run("", {refund,
                 {"ShowSendingDialog"},
                 {"DeleteCCTrans", "721", "Ann Holloway", kPatientAddress, kPracticeAddress},
                 refund});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund", 1), "1") << r.out << r.err << Log();
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "1") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "CreateRefund", 2), "0") << r.out << r.err;
    int returns = 0;
    for (const std::string& form : processor.Forms())
        returns += testsupport::TranscriptText(form, "TransType") == "Return" ? 1 : 0;
    EXPECT_EQ(returns, 1);
    const std::string trail = testsupport::ReadFileBytes(Data() + "/CCDeleted.log");
    EXPECT_NE(trail.find("Deleted settled transaction LinkedTrans- 721 (refund)"),
              std::string::npos)
        << trail;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(trail));
}

// A Canadian Return takes back what the host asks, and never more than its
// charge less what earlier Returns of it credited: one asking for more is
// refused with nothing sent; a refund that names no amount takes what is
// left, and then nothing is left. The charge reads that a refund of it
// stands: it is not voided or deleted.
TEST_F(MoneyGateHostTest, ACanadianChargeIsNeverCreditedMoreThanItWasCharged) {
    testsupport::ProcessorPeer processor(Folder("gateway"), kGatewayLogin);
    ASSERT_TRUE(processor.Ready());
    KeepDesk();
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        AddCanadianCharge(621);  // 25.00
    });
    auto refund = [](const char* id, const char* cents) {
        std::vector<std::string> call = Refund(true, id, "621");
        call[2] = cents;
        return call;
    };
    const HostResult r =
        Run("", {refund("721", "1500"),
                 refund("722", "1100"),
                 refund("723", "0"),
                 refund("724", "1"),
                 {"DeleteCCTrans", "621", "Ann Holloway", kPatientAddress, kPracticeAddress}});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund", 1), "1") << r.out << r.err << Log();
    EXPECT_EQ(ResultOf(r.out, "CreateRefund", 2), "0") << r.out;
    EXPECT_EQ(ResultOf(r.out, "CreateRefund", 3), "1") << r.out;
    EXPECT_EQ(ResultOf(r.out, "CreateRefund", 4), "0") << r.out;
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "0") << r.out;
    EXPECT_NE(r.err.find("the refund asks for $11.00, and only $10.00 of this sale is left to "
                         "refund"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("nothing of this sale is left to refund"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A refund of this sale has been credited to the card"), std::string::npos)
        << r.err;
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("Amount=15.00"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("Amount=10.00"), std::string::npos) << requests[1];
}

// A Canadian sale under the id of a deleted (voided) one is a request of its
// own: its invoice is not the voided sale's, so neither the gateway nor the
// matcher of answers can take one for the other; the void names the sale it
// voids.
TEST_F(MoneyGateHostTest, ACanadianSaleUnderADeletedSalesIdGoesOutUnderItsOwnInvoice) {
    testsupport::ProcessorPeer processor(Folder("gateway"), kGatewayLogin);
    ASSERT_TRUE(processor.Ready());
    KeepDesk();
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        AddCanadianCardOnFile(800);
    });
    const std::vector<std::string> sale = {
        "ProcessSilentAuthorization",
        "1000",
        "2000",
        "ANN\nHOLLOWAY\n************1111\n1229\nK1A0B1\nSale\nM\n0\nMANUAL\n",
        "HOL01",
        "59999",
        "800",
        "Ann Holloway",
        "ignored"};
    const HostResult r = Run(
        "",
        {sale, {"DeleteCCTrans", "1000", "Ann Holloway", kPatientAddress, kPracticeAddress}, sale});
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthorization", 1), "2000") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "1") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthorization", 2), "2000") << r.out << r.err;
    const std::vector<std::string> forms = processor.Forms();
    ASSERT_EQ(forms.size(), 3u);
    const std::string first = testsupport::TranscriptText(forms[0], "InvNum");
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "TransType"), "Void") << forms[1];
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "InvNum"), first);
    EXPECT_EQ(testsupport::TranscriptText(forms[2], "TransType"), "Sale") << forms[2];
    EXPECT_NE(testsupport::TranscriptText(forms[2], "InvNum"), first);
}

// A Canadian Return the gateway credited and that is not settled yet is
// voided at the gateway by its own reference before its record goes: the
// credit is taken back, and the charge it refunded stays as it was.
TEST_F(MoneyGateHostTest, ACreditedCanadianReturnIsVoidedByItsOwnReferenceOnDelete) {
    testsupport::ProcessorPeer processor(
        Folder("gateway"), R"({"user": "tollis", "password": "gw-secret", "pnref": "7272"})");
    ASSERT_TRUE(processor.Ready());
    KeepDesk();
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        AddCanadianCharge(621);
    });
    const HostResult r =
        Run("", {Refund(true, "721", "621"),
                 {"DeleteCCTrans", "721", "Ann Holloway", kPatientAddress, kPracticeAddress}});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "1") << r.out << r.err << Log();
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "1") << r.out << r.err << Log();
    // The Return went out naming its charge; its void names the Return.
    const std::vector<std::string> forms = processor.Forms();
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "TransType"), "Return") << forms[0];
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "PNRef"), "6262") << forms[0];
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "TransType"), "Void") << forms[1];
    EXPECT_EQ(testsupport::TranscriptText(forms[1], "PNRef"), "7272") << forms[1];
    Write([] {
        tekra::CountryRecord charge(1);
        ASSERT_TRUE(charge.FindLinked(621));
        EXPECT_EQ(tekra::Trimmed(charge.Ca()->TransType.GetText()), "Sale");
        EXPECT_TRUE(charge.Ca()->bAuthorized.Value());
        EXPECT_TRUE(charge.Ca()->SettleDate.IsEmpty());
        EXPECT_EQ(charge.Ca()->PNRef.Value(), 6262);
        tekra::CountryRecord refund(1);
        EXPECT_FALSE(refund.FindLinked(721));
    });
}

// A queued refund is no charge to refund: refused with nothing sent.
TEST_F(MoneyGateHostTest, ARefundNamingAQueuedRefundIsRefused) {
    testsupport::ProcessorPeer processor(Folder("processor"), kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    InitialiseAndStayOpen();
    Write([] { testsupport::StoredSale::KeyedUsSale(611).Code("CR").Add(); });
    const HostResult r = Run("window box\nanswer ok\n", {Refund(false, "711", "611")});
    EXPECT_EQ(ResultOf(r.out, "CreateRefund"), "0") << r.out << r.err;
    EXPECT_NE(r.err.find("box: Norvale Tollis: This is a refund, not a sale."), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("version 2.8"), std::string::npos) << r.err;
    EXPECT_TRUE(Requests(processor).empty());
}

}  // namespace
}  // namespace frametest
