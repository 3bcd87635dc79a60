// DeleteCCTrans of the real library through tekra-host: its log lines, the
// void sent first for an authorised sale that waits for settlement (the
// HTTPS processor peer's transcript), the refusals, a record locked by
// another process, and a freed slot that keeps no sealed card byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/frame/card_host_fixture.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

// The card area of a stored United States record: the five sealed slots,
// the tail and the wrapped key (offsets of the record's layout).
constexpr std::size_t kSlotsAt = 93, kAcctSlotAt = 20, kTailAt = 307, kKeyAt = 322;

class DeleteCCTransHostTest : public CardHostFixture {
  protected:
    static std::vector<std::string> Delete(const std::string& linked) {
        return {"DeleteCCTrans", linked, "Ann Holloway", kPatientAddress, kPracticeAddress};
    }
    // An approved sale of $1,234.56 at 10:15:00 today; settled today when
    // `settled`.
    void AddSale(std::uint32_t linked, bool settled) {
        Write([&] {
            AddUs(linked, kVisa, 123456);
            if (!settled) return;
            tekra::CountryRecord r(0);
            ASSERT_TRUE(r.FindLinked(linked));
            ASSERT_EQ(r.Record().LockRecord(), 1);
            r.Us()->DateSettled.SetDate(tekra::SYSDATE::Today());
            r.Us()->wBatchNum.SetValue(4);
            ASSERT_EQ(r.Record().Update(), 1);
            r.Record().UnlockRecord();
        });
    }
    bool Stored(std::uint32_t linked) {
        bool found = false;
        Write([&] {
            tekra::CountryRecord r(0);
            found = r.FindLinked(linked);
        });
        return found;
    }
    // The sealed pieces of the stored record: the card number's slot, the
    // tail and the wrapped key.
    std::vector<std::string> SealedPieces(std::uint32_t linked) {
        std::vector<std::string> pieces;
        Write([&] {
            tekra::CountryRecord r(0);
            ASSERT_TRUE(r.FindLinked(linked));
            std::vector<unsigned char> image(
                static_cast<std::size_t>(r.Record().File()->Descriptor().recordLength));
            ASSERT_EQ(r.Us()->ReadRawAt(image.data(), r.Record().Position()), 0);
            const auto piece = [&](std::size_t at, std::size_t size) {
                return std::string(reinterpret_cast<const char*>(image.data()) + at, size);
            };
            pieces = {piece(kAcctSlotAt, 16), piece(kSlotsAt, 15), piece(kTailAt, 15),
                      piece(kKeyAt, 74)};
        });
        return pieces;
    }
    static std::string DayText() { return tekra::SYSDATE::Today().Format(5).ToStd(); }
    // The log holds `lines` (each its own entry) in this order.
    ::testing::AssertionResult LogsInOrder(const std::vector<std::string>& lines) const {
        const std::string log = Log();
        std::size_t at = 0;
        for (const std::string& line : lines) {
            at = log.find(" - " + line + "\r\n", at);
            if (at == std::string::npos)
                return ::testing::AssertionFailure() << "no \"" << line << "\" in order in\n"
                                                     << log;
            at += line.size();
        }
        return ::testing::AssertionSuccess();
    }
};

// A settled sale is deleted without a call, its money trail kept where the
// practice reads it (no card number); the slot it leaves holds none of its
// sealed card bytes.
TEST_F(DeleteCCTransHostTest, ASettledSaleIsDeletedWithoutAVoidAndLeavesNoCardBytes) {
    testsupport::ProcessorPeer& processor = SharedProcessor(kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    InitialiseAndStayOpen();
    AddSale(801, true);
    const std::vector<std::string> sealed = SealedPieces(801);
    const HostResult r = Run("", {Delete("801")});
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "1") << r.out << r.err;
    EXPECT_TRUE(LogsInOrder(
        {"***** Deleting Transaction 801 *****",
         "\tDate: " + DayText() + " 10:15a, Amount: $1,234.56, Patient: Ann Holloway",
         "\tIts money trail is kept in CCDeleted.log", "\tTransaction deleted successfully"}));
    EXPECT_TRUE(Requests(processor).empty());
    EXPECT_FALSE(Stored(801));
    const std::string trail = testsupport::ReadFileBytes(Data() + "/CCDeleted.log");
    for (const std::string& part :
         {std::string("Deleted settled transaction LinkedTrans- 801 (sale): merchant 59999, "
                      "card ending 1111, amount $1,234.56, authorized "),
          std::string("approval 123456, reference 123456789012"), std::string("batch 4, settled "),
          std::string("patient Ann Holloway, account HOL01")})
        EXPECT_NE(trail.find(part), std::string::npos) << part << "\n" << trail;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(trail));
    const std::string file = testsupport::ReadFileBytes(Data() + "/CCtrans.dat");
    for (const std::string& piece : sealed) EXPECT_EQ(file.find(piece), std::string::npos);
}

// A settled transaction deleted from the books keeps its id: the host's
// sale called again under it is refused, and nothing reaches the processor.
TEST_F(DeleteCCTransHostTest, ADeletedSettledSalesIdIsNeverChargedAgain) {
    testsupport::ProcessorPeer& processor = SharedProcessor(kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    InitialiseAndStayOpen();
    Write([] { AddCard(800, "ANN", "HOLLOWAY"); });
    AddSale(806, true);
    const std::string info =
        "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
    const HostResult r = Run("", {Delete("806"),
                                  {"ProcessSilentAuthorization", "806", "1800", info, "HOL01",
                                   "59999", "800", "", "ignored"},
                                  {"CreateBatchAuthorization", "806", "1800", info, "HOL01",
                                   "59999", "800", "Ann Holloway", "0"}});
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "1") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthorization"), "0") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "CreateBatchAuthorization"), "0") << r.out << r.err;
    EXPECT_NE(Log().find("***** ProcessSilentAuthAddress refused: LinkedTrans- 806 was settled "
                         "and deleted from the books (its money trail is in CCDeleted.log)"),
              std::string::npos)
        << Log();
    EXPECT_TRUE(Requests(processor).empty());
    EXPECT_FALSE(Stored(806));
}

// Refunds stored before the journal kept a line of each credited refund
// were all stored "off line". One the processor answered (its approval code
// and text stored) was credited under its sale's approval values: its void
// would void the sale, so it is kept; one never sent is taken out of the
// settlement and deleted, as before. The one credited names no sale: the
// unsettled sale of its card stands as its charge and is neither voided nor
// deleted (the credit would stay without its charge). Nothing reaches the
// processor.
TEST_F(DeleteCCTransHostTest, AnOldRefundTheProcessorCreditedIsKept) {
    testsupport::ProcessorPeer& processor = SharedProcessor(kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDesk();
    Initialise();
    const struct {
        std::uint32_t id;
        const char* approval;
        const char* text;
        const char* result;
    } cases[] = {{711, "RF1234", "APPROVED", "0"}, {712, "", "", "1"}};
    Write([&] {
        AddUs(611, kVisa, 2500);
        for (const auto& c : cases)
            testsupport::StoredSale::KeyedUsSale(c.id)
                .Code("CR")
                .UsFields([&](tekra::BaseVISANETTRANS_LIB& r) {
                    r.bAuthorized.SetValue(true);
                    r.IsOffLine.SetValue(true);
                    r.AuthCode = c.approval;
                    r.strResponseText = c.text;
                })
                .Add();
    });
    std::string user;
    for (int box = 0; box < 8; ++box) user += "window box\nanswer ok\n";
    const HostResult r =
        Run(user, {Delete("711"),
                   Delete("712"),
                   Delete("611"),
                   {"ReverseTransaction", "611", kPatientAddress, kPracticeAddress}});
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans", n + 1), cases[n].result)
            << cases[n].id << r.out << r.err;
        EXPECT_EQ(Stored(cases[n].id), std::string(cases[n].result) == "0") << cases[n].id;
    }
    EXPECT_NE(r.err.find("a void of it would void its sale instead"), std::string::npos) << r.err;
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans", 3), "0") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction"), "0") << r.out << r.err;
    EXPECT_TRUE(Stored(611));
    for (const char* operation : {"delete", "void"})
        EXPECT_NE(Log().find(std::string("***** ") + operation +
                             " of LinkedTrans- 611 refused (refund of it credited)"),
                  std::string::npos)
            << operation << Log();
    EXPECT_TRUE(Requests(processor).empty());
}

// An authorised sale that waits for settlement is voided first and then
// deleted. A void the processor declines leaves the sale with the processor:
// it is kept. A void whose answer is lost may be on the processor: the sale
// is kept as "void unknown", and neither a second delete nor a void sends
// anything more.
TEST_F(DeleteCCTransHostTest, AnUnsettledSaleIsVoidedFirstAndKeptWhenTheVoidFails) {
    scratch_.checkLeaks = true;
    testsupport::ProcessorPeer& processor = SharedProcessor(
        R"({"code": "00", "approval": "123456", "text": "APPROVED", "posts": [{}, )"
        R"({"code": "05", "approval": "", "text": "DECLINED"}, {"answer": "close"}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    InitialiseAndStayOpen();
    AddSale(802, false);
    AddSale(803, false);
    AddSale(805, false);
    std::string user;
    for (int box = 0; box < 6; ++box) user += "window box\nanswer ok\n";
    const HostResult r =
        Run(user, {Delete("802"),
                   Delete("803"),
                   Delete("805"),
                   Delete("805"),
                   {"ReverseTransaction", "805", kPatientAddress, kPracticeAddress}});
    const struct {
        int call;
        const char* result;
    } results[] = {{1, "1"}, {2, "0"}, {3, "0"}, {4, "0"}};
    for (const auto& c : results)
        EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans", c.call), c.result) << c.call << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction"), "0") << r.out << r.err;
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), 3u);
    for (const std::string& request : requests)
        EXPECT_NE(request.find("59@X************1111|1229||"), std::string::npos) << request;
    EXPECT_NE(r.err.find("Error reversing transaction 803."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it may be voided already"), std::string::npos) << r.err;
    const std::string log = Log();
    const auto first = log.find("***** Deleting Transaction 802 *****");
    const auto second = log.find("***** Deleting Transaction 803 *****");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log.substr(first, second - first).find("\tError in reversing transaction"),
              std::string::npos);
    EXPECT_TRUE(
        LogsInOrder({"***** Deleting Transaction 803 *****", "\tError in reversing transaction",
                     "\tThe processor still holds the transaction: it is kept",
                     "\tTransaction not deleted", "***** Deleting Transaction 805 *****",
                     "\tError in reversing transaction", "\tTransaction not deleted"}));
    for (const char* operation : {"delete", "void"})
        EXPECT_NE(log.find(std::string("***** ") + operation +
                           " of LinkedTrans- 805 refused (void unknown)"),
                  std::string::npos)
            << operation;
    EXPECT_FALSE(Stored(802));
    EXPECT_TRUE(Stored(803));
    EXPECT_TRUE(Stored(805));
}

// A queued sale that another workstation's batch run charges while the
// delete is between its first read (queued: nothing to void) and the
// record's lock: under the lock it is found authorized and voided first,
// so the processor keeps no charge the books lost. The delete is held at
// that step until the batch run is over.
TEST_F(DeleteCCTransHostTest, ASaleChargedElsewhereAfterTheFirstReadIsVoidedFirst) {
    testsupport::ProcessorPeer& processor = SharedProcessor(kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    Write([] { AddCard(800, "ANN", "HOLLOWAY"); });
    const std::string info =
        "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
    const HostResult queued = Run("", {{"CreateBatchAuthorization", "807", "1800", info, "HOL01",
                                        "59999", "800", "Ann Holloway", "0"}});
    ASSERT_EQ(ResultOf(queued.out, "CreateBatchAuthorization"), "1") << queued.out << queued.err;

    HeldHost deleting = StartHeld("delete-lock", {Delete("807")});
    ASSERT_GE(deleting.release, 0) << Finish(deleting.running).err;
    const HostResult batch = Run("window #3180\nclick 1\n", {{"DoBatchAuthorizations"}});
    Release(deleting);
    const HostResult r = Finish(deleting.running);
    EXPECT_EQ(batch.exitCode, 0) << batch.out << batch.err;
    ASSERT_EQ(Requests(processor).size(), 2u) << r.out << r.err << Log();

    // The processor's ledger: the sale, then its void; the books keep
    // nothing of it.
    const std::vector<std::string> requests = Requests(processor);
    EXPECT_NE(requests[0].find("54@X************1111|1229||"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("59@X************1111|1229||"), std::string::npos) << requests[1];
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "1") << r.out << r.err;
    EXPECT_TRUE(LogsInOrder({"***** Deleting Transaction 807 *****",
                             "\tIt was authorized since it was read: it is voided first",
                             "\tTransaction deleted successfully"}));
    EXPECT_FALSE(Stored(807));
}

// Canada: the authorised charge goes to the gateway as a Void with its
// reference, then it is deleted.
TEST_F(DeleteCCTransHostTest, ACanadianChargeIsVoidedAtTheGatewayThenDeleted) {
    testsupport::ProcessorPeer& processor = SharedProcessor(kGatewayLogin);
    ASSERT_TRUE(processor.Ready());
    KeepDesk();
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        GatewayCharge(91, 9191)
            .Patient("Ann Holloway")
            .Date(tekra::SYSDATE::Today().Serial())
            .Time(143000)
            .Add();
    });
    const HostResult r = Run("", {Delete("91")});
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "1") << r.out << r.err;
    const std::vector<std::string> forms = processor.Forms();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "TransType"), "Void") << forms[0];
    EXPECT_EQ(testsupport::TranscriptText(forms[0], "PNRef"), "9191");
    EXPECT_NE(
        Log().find("\tDate: " + DayText() + "  2:30p, Amount: $25.00, Patient: Ann Holloway\r\n"),
        std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("Error in reversing"), std::string::npos);
    Write([] {
        tekra::CountryRecord record(1);
        EXPECT_FALSE(record.FindLinked(91));
    });
}

// Canada: a charge whose Void the gateway declines is still the gateway's
// (its capture would deposit it): the record is kept and the result is 0.
TEST_F(DeleteCCTransHostTest, ACanadianChargeWhoseVoidIsDeclinedIsKept) {
    testsupport::ProcessorPeer& processor = SharedProcessor(
        R"({"user": "tollis", "password": "gw-secret", "result": "12", "message": "Declined"})");
    ASSERT_TRUE(processor.Ready());
    KeepDesk();
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        GatewayCharge(92, 9292).Patient("Ann Holloway").Add();
    });
    const HostResult r = Run("", {Delete("92")});
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "0") << r.out << r.err;
    ASSERT_EQ(processor.Forms().size(), 1u);
    EXPECT_TRUE(LogsInOrder(
        {"***** Deleting Transaction 92 *****", "\tError in reversing transaction",
         "\tThe processor still holds the transaction: it is kept", "\tTransaction not deleted"}));
    Write([] {
        tekra::CountryRecord record(1);
        ASSERT_TRUE(record.FindLinked(92));
        EXPECT_TRUE(record.Ca()->bAuthorized.Value());
    });
}

// A silent sale cut after its request went out may have been charged: it
// is neither deleted nor voided (the front desk is told to check with the
// bank first), its mark stays, and nothing more reaches the processor.
TEST_F(DeleteCCTransHostTest, ASaleThatMayBeChargedIsNeitherDeletedNorVoided) {
    testsupport::ProcessorPeer& processor = SharedProcessor(R"({"answer": "close"})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    InitialiseAndStayOpen();
    Write([] { AddUs(800, kVisa, 0, true); });
    const std::string info =
        "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
    const HostResult r = Run("window box\nanswer ok\nwindow box\nanswer ok\n",
                             {{"ProcessSilentAuthorization", "821", "1800", info, "HOL01", "59999",
                               "800", "", "ignored"},
                              Delete("821"),
                              {"ReverseTransaction", "821", kPatientAddress, "@null"}});
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthorization"), "-1") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "0") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "ReverseTransaction"), "0") << r.out << r.err;
    EXPECT_NE(r.err.find("This sale may already be charged: check with the bank first"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(LogsInOrder({"***** Deleting Transaction 821 *****", "\tTransaction not deleted"}));
    for (const char* operation : {"delete", "void"})
        EXPECT_NE(Log().find(std::string("***** ") + operation +
                             " of LinkedTrans- 821 refused (unknown): This sale may already be "
                             "charged"),
                  std::string::npos)
            << operation;
    EXPECT_EQ(Requests(processor).size(), 1u);
    EXPECT_TRUE(Stored(821));
    EXPECT_NE(testsupport::ReadFileBytes(Data() + "/CCAuthorized.jnl").find(" 821 "),
              std::string::npos);
}

TEST_F(DeleteCCTransHostTest, RefusalsAndAnUnknownIdGiveZero) {
    InitialiseAndStayOpen();
    const HostResult r = Run("", {Delete("0"), Delete("999")});
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans", 1), "0") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans", 2), "0");
    EXPECT_TRUE(LogsInOrder({"***** Deleting Transaction 0 *****",
                             "Cannot have a Linked ID of 0 - DeleteCCTrans",
                             "***** Deleting Transaction 999 *****", "\tTransaction 999 not found",
                             "\tTransaction not deleted"}));
}

// Another process holds the record's lock: nothing is deleted.
TEST_F(DeleteCCTransHostTest, ARecordLockedElsewhereIsKept) {
    Initialise();
    AddSale(804, true);
    std::vector<std::string> args = InitCall();
    const std::vector<std::string> call = Delete("804");
    args.push_back("--");
    args.insert(args.end(), call.begin(), call.end());
    HostResult r;
    Write([&] {
        tekra::CountryRecord held(0);
        ASSERT_TRUE(held.FindLinked(804));
        ASSERT_EQ(held.Record().LockRecord(), 1);
        r = testsupport::RunHost(scratch_, args);
        held.Record().UnlockRecord();
    });
    EXPECT_EQ(ResultOf(r.out, "DeleteCCTrans"), "0") << r.out << r.err;
    EXPECT_TRUE(LogsInOrder({"***** Deleting Transaction 804 *****", "\tCould not lock transaction",
                             "\tTransaction not deleted"}));
    EXPECT_TRUE(Stored(804));
}

}  // namespace
}  // namespace frametest
