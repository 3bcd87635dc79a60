// The pending-authorization export and the question the settlement exports
// ask about stored authorizations, through tekra-host as the host drives
// them, with the scripted user and the HTTPS processor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/frame/card_host_fixture.h"

namespace frametest {
namespace {

constexpr char kQuestion[] = "There are credit card transactions not yet authorized.";
constexpr char kSendToBank[] = "window #3244\nclick 3173\nwindow #3180\nclick 1\n";

class PendingAuthHostTest : public CardHostFixture {
  protected:
    // A sale queued for batch authorization.
    static void AddQueued(std::uint32_t linked, std::int32_t cents) {
        testsupport::StoredSale::Us(linked)
            .AnnHollowaysVisa()
            .Patient("Ann Holloway")
            .Kind(testsupport::SaleKind::kSale)
            .Present('@')
            .Keyed()
            .Date(tekra::SYSDATE::Today().Serial())
            .Time(1015)
            .Amount(cents)
            .Merchant(59999)
            .Add();
    }
    struct Stored {
        bool authorized = false;
        std::string approval;
    };
    Stored Read(std::uint32_t linked) {
        Stored s;
        Write([&] {
            tekra::CountryRecord record(0);
            if (!record.FindLinked(linked)) return;
            s.authorized = record.Us()->bAuthorized.Value();
            s.approval = record.Us()->AuthCode.GetText();
        });
        return s;
    }
    // The record of the program that ended last (the run's own after
    // `KeepDeskWithRecords`).
    std::string Record() const { return testsupport::ReadFileBytes(lastRecord_); }
    static bool Opened(const std::string& record, int templateId) {
        return record.find("opened " + std::to_string(templateId) + " ") != std::string::npos;
    }
};

// Closed: 0; Send To Bank: the batch dialog's result, 0 after a decline;
// an empty queue still opens and the batch dialog says there is nothing.
TEST_F(PendingAuthHostTest, ShowPendingAuthDialogGivesTheBatchResult) {
    scratch_.checkLeaks = true;
    testsupport::ProcessorPeer& processor =
        SharedProcessor(R"({"posts": [{"code": "05", "text": "DECLINED"},)"
                        R"( {"code": "00", "approval": "HT0001", "text": "APPROVED"}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDeskWithRecords();
    Initialise();
    Write([] { AddQueued(5001, 1000); });
    struct Case {
        const char* name;
        const char* script;
        const char* result;
        bool authorized;
    };
    const Case cases[] = {
        {"closed", "window #3244\nclick 1\n", "0", false},
        {"declined", kSendToBank, "0", false},
        {"approved", kSendToBank, "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = Run(c.script, {{"ShowPendingAuthDialog", "0"}});
        EXPECT_EQ(ResultOf(r.out, "ShowPendingAuthDialog"), c.result) << r.out << r.err;
        EXPECT_EQ(Read(5001).authorized, c.authorized);
        const std::string record = Record();
        EXPECT_NE(record.find("\"Norvale Tollis Pending Authorizations\""), std::string::npos)
            << record;
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(record));
    }
    EXPECT_EQ(Read(5001).approval, "HT0001");
    EXPECT_EQ(Requests(processor).size(), 2u);

    const HostResult empty = Run(kSendToBank, {{"ShowPendingAuthDialog", "1"}});
    EXPECT_EQ(ResultOf(empty.out, "ShowPendingAuthDialog"), "1") << empty.err;
    EXPECT_NE(Record().find("THERE ARE NO UNAUTHORIZED TRANSACTIONS."), std::string::npos);
    EXPECT_EQ(Requests(processor).size(), 2u);
}

// A manual authorization by the user at the host: the record holds the
// number, and the next batch run sends only the other sale.
TEST_F(PendingAuthHostTest, AManuallyAuthorizedSaleIsNotSentByTheBatchRun) {
    testsupport::ProcessorPeer& processor =
        SharedProcessor(R"({"posts": [{"code": "00", "approval": "HT0002", "text": "APPROVED"}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDesk();
    Initialise();
    Write([] {
        AddQueued(6001, 1250);
        AddQueued(6002, 800);
    });
    const HostResult r =
        Run("window #3244\nselect 3144 0\nclick 3171\nwindow box\nanswer yes\nwindow #3245\n"
            "type 3031 \"MAN123\"\nclick 1\nwindow #3244\nclick 1\nwindow #3180\nclick 1\n",
            {{"ShowPendingAuthDialog", "1"}, {"DoBatchAuthorizations"}});
    EXPECT_EQ(ResultOf(r.out, "ShowPendingAuthDialog"), "0") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "DoBatchAuthorizations"), "1") << r.out << r.err;
    EXPECT_EQ(Read(6001).approval, "MAN123");
    EXPECT_TRUE(Read(6001).authorized);
    EXPECT_EQ(Read(6002).approval, "HT0002");
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("800"), std::string::npos) << requests[0];
    EndDesk();  // the record is written as the program ends
    const std::string record = Record();
    EXPECT_NE(record.find("************1111"), std::string::npos) << record;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(record));
    const std::string log = Log();
    EXPECT_NE(log.find("***** Transaction for Ann Holloway was manually authorized *****\r\n"),
              std::string::npos);
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));
}

// "Send To Bank" sends a sale marked "SENT - MAY BE CHARGED" again only on
// the operator's word and never while another workstation holds it (its
// silent sale's post may still be in flight there): that sale keeps its mark
// and the user is told; once it is let go, the same word releases it and
// the batch run sends it.
TEST_F(PendingAuthHostTest, SendToBankLeavesASaleInFlightElsewhereMarked) {
    // The silent sale's post is cut; the batch run's is approved.
    testsupport::ProcessorPeer& processor =
        SharedProcessor(R"({"code": "00", "approval": "HT0009", "text": "APPROVED",)"
                        R"( "posts": [{"answer": "close"}, {"answer": "ok"}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDesk();
    Initialise();
    Write([] { AddUs(800, kVisa, 0, true); });
    const std::string info =
        "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
    const HostResult sale = Run("", {{"ProcessSilentAuthorization", "9001", "1800", info, "HOL01",
                                      "59999", "800", "", "ignored"}});
    ASSERT_EQ(ResultOf(sale.out, "ProcessSilentAuthorization"), "-1") << sale.out << sale.err;
    const auto marked = [&] {
        return testsupport::ReadFileBytes(Data() + "/CCAuthorized.jnl").find(" 9001 ") !=
               std::string::npos;
    };
    const std::string sendAgain = "window #3244\nclick 3173\nwindow box\nanswer yes\n";
    HostResult r;
    Write([&] {
        tekra::CountryRecord held(0);
        ASSERT_TRUE(held.FindLinked(9001));
        ASSERT_EQ(held.Record().LockRecord(), 1);
        r = Run(sendAgain + "window box\nanswer ok\nwindow #3180\nclick 1\n",
                {{"ShowPendingAuthDialog", "0"}});
        held.Record().UnlockRecord();
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1 sale(s) stay marked"), std::string::npos) << r.err;
    EXPECT_NE(Log().find("send again of LinkedTrans- 9001 refused (sending)"), std::string::npos);
    EXPECT_TRUE(marked());
    EXPECT_EQ(Requests(processor).size(), 1u);
    EXPECT_FALSE(Read(9001).authorized);
    const HostResult again =
        Run(sendAgain + "window #3180\nclick 1\n", {{"ShowPendingAuthDialog", "0"}});
    EXPECT_EQ(ResultOf(again.out, "ShowPendingAuthDialog"), "1") << again.out << again.err;
    EXPECT_FALSE(marked());
    EXPECT_EQ(Requests(processor).size(), 2u);
    EXPECT_EQ(Read(9001).approval, "HT0009");
}

// A dialog sale whose answer never came waits in the pending list, marked
// "SENT - MAY BE CHARGED", for the operator's word alone: authorized by hand
// with the bank's number (refused while another workstation holds the
// record: its request may still be on its way there), or sent again.
// Meanwhile the host's retry sends nothing.
TEST_F(PendingAuthHostTest, AnUnansweredDialogSaleWaitsForTheOperatorsWord) {
    testsupport::ProcessorPeer& processor = SharedProcessor(
        R"({"code": "00", "approval": "HT0009", "text": "APPROVED",)"
        R"( "posts": [{"answer": "close"}, {"answer": "close"}, {"answer": "ok"}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDeskWithRecords();
    Initialise();
    const auto sell = [&](const char* linked, const char* cents) {
        const HostResult r =
            Run(KeyCard() + "click 3003\nwindow box\nanswer ok\nwindow box\nanswer ok\n",
                {Sale(linked, cents)});
        EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "-1") << r.out << r.err;
    };
    const auto waiting = [&](const char* linked) {
        return testsupport::ReadFileBytes(Data() + "/CCAuthorized.jnl")
                   .find(" " + std::string(linked) + " ") != std::string::npos;
    };
    sell("7001", "1250");
    const HostResult retry = Run("window box\nanswer ok\n", {Sale("7001", "1250")});
    EXPECT_EQ(ResultOf(retry.out, "DoAuthorization"), "-1") << retry.out << retry.err;
    EXPECT_EQ(Requests(processor).size(), 1u);

    const std::string byHand =
        "window #3244\nselect 3144 0\nclick 3171\nwindow box\nanswer yes\nwindow #3245\n"
        "type 3031 \"BANK77\"\nclick 1\n";
    HostResult held;
    Write([&] {
        tekra::CountryRecord record(0);
        ASSERT_TRUE(record.FindLinked(7001));
        ASSERT_EQ(record.Record().LockRecord(), 1);
        // The record in use, then why nothing was written.
        const std::string refused = "window box\nanswer ok\nwindow box\nanswer ok\n";
        held = Run(byHand + refused + "window #3244\nclick 1\n", {{"ShowPendingAuthDialog", "1"}});
        record.Record().UnlockRecord();
    });
    EXPECT_EQ(held.exitCode, 0) << held.err;
    EXPECT_NE(Record().find("SENT - MAY BE CHARGED: Ann Holloway"), std::string::npos) << Record();
    EXPECT_NE(Log().find("authorize by hand of LinkedTrans- 7001 refused (sending)"),
              std::string::npos);
    EXPECT_FALSE(Read(7001).authorized);
    EXPECT_TRUE(waiting("7001"));

    const HostResult manual =
        Run(byHand + "window #3244\nclick 1\n", {{"ShowPendingAuthDialog", "1"}});
    EXPECT_EQ(manual.exitCode, 0) << manual.err;
    EXPECT_TRUE(Read(7001).authorized);
    EXPECT_EQ(Read(7001).approval, "BANK77");
    EXPECT_FALSE(waiting("7001"));

    // "Not charged, send again": released on the operator's word, sent by
    // the batch run.
    sell("7002", "1300");
    const HostResult again =
        Run("window #3244\nclick 3173\nwindow box\nanswer yes\nwindow #3180\nclick 1\n",
            {{"ShowPendingAuthDialog", "0"}});
    EXPECT_EQ(ResultOf(again.out, "ShowPendingAuthDialog"), "1") << again.out << again.err;
    EXPECT_EQ(Read(7002).approval, "HT0009");
    EXPECT_FALSE(waiting("7002"));
    EXPECT_EQ(Requests(processor).size(), 3u);
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(Log()));
}

// A folder whose journals are refused (its identity deleted while they
// stand) sends nothing on their word until support's reset, which only the
// support access code opens: the journals are kept aside as they were and
// written again with every line held, so the next runs send nothing a line
// spoke for (a batch post, a dialog sale whose answer was lost) and the
// operator decides.
TEST_F(PendingAuthHostTest, SupportsResetTakesARefusedFolderBackWithEverySaleHeld) {
    testsupport::ProcessorPeer& processor =
        SharedProcessor(R"({"code": "00", "approval": "HT0011", "text": "APPROVED",)"
                        R"( "posts": [{"answer": "close"}, {"answer": "close"},)"
                        R"( {"answer": "ok"}, {"answer": "ok"}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDesk();
    Initialise();
    const HostResult sale = Run(KeyCard() +
                                    "click 3003\nwindow box\nanswer ok\nwindow box\n"
                                    "answer ok\n",
                                {Sale("7301", "1250")});
    ASSERT_EQ(ResultOf(sale.out, "DoAuthorization"), "-1") << sale.out << sale.err;
    EXPECT_EQ(sale.err.find("failure:"), std::string::npos) << sale.err;
    Write([] { AddQueued(7302, 1300); });
    const std::vector<std::string> batch{"DoBatchAuthorizations"};
    const HostResult posted = Run("window box\nanswer ok\nwindow #3180\nclick 1\n", {batch});
    ASSERT_EQ(Requests(processor).size(), 2u) << posted.err;
    EXPECT_EQ(posted.err.find("failure:"), std::string::npos) << posted.err;
    const auto resetCopies = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Data()))
            n += entry.path().extension() == ".reset";
        return n;
    };

    ASSERT_TRUE(std::filesystem::remove(Data() + "/DataFolder.id"));
    const HostResult refused = Run("window box\nanswer ok\n", {batch});
    EXPECT_EQ(ResultOf(refused.out, "DoBatchAuthorizations"), "0") << refused.out;
    EXPECT_NE(refused.err.find("Nothing was changed or sent"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("failure:"), std::string::npos) << refused.err;
    // No code, or a wrong one: nothing is reset.
    for (const std::string& code :
         {std::string("window #3250\nclick 2\n"),
          SupportGate("000000000000") + "window box\nanswer ok\nwindow #3250\nclick 2\n"}) {
        const HostResult r = Run(code, {{"TekraSupportResetJournals"}});
        EXPECT_EQ(ResultOf(r.out, "TekraSupportResetJournals"), "0") << r.out << r.err;
        EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    }
    EXPECT_EQ(resetCopies(), 0);
    EXPECT_FALSE(std::filesystem::exists(Data() + "/DataFolder.id"));
    EXPECT_EQ(Requests(processor).size(), 2u);

    const HostResult reset =
        Run(SupportCode() + "window box\nanswer ok\n", {{"TekraSupportResetJournals"}});
    EXPECT_EQ(ResultOf(reset.out, "TekraSupportResetJournals"), "1") << reset.out << reset.err;
    EXPECT_NE(reset.err.find("The journals of the data folder were reset"), std::string::npos)
        << reset.err;
    EXPECT_EQ(reset.err.find("failure:"), std::string::npos) << reset.err;
    EXPECT_GE(resetCopies(), 1);
    EXPECT_NE(Log().find("Support's reset of the journals of"), std::string::npos);
    // The dialog sale's line reads unknown; its retry and the batch run send
    // nothing.
    const HostResult retry = Run("window box\nanswer ok\n", {Sale("7301", "1250")});
    EXPECT_EQ(ResultOf(retry.out, "DoAuthorization"), "-1") << retry.out << retry.err;
    EXPECT_EQ(retry.err.find("failure:"), std::string::npos) << retry.err;
    const HostResult after = Run("window #3180\nclick 1\n", {batch});
    EXPECT_EQ(after.err.find("failure:"), std::string::npos) << after.err;
    EXPECT_NE(after.err.find("were not sent again"), std::string::npos) << after.err;
    EXPECT_EQ(Requests(processor).size(), 2u);
    EXPECT_FALSE(Read(7301).authorized);
    EXPECT_FALSE(Read(7302).authorized);

    // The operator's word, after asking the bank: each is sent once.
    const HostResult again =
        Run("window #3244\nclick 3173\nwindow box\nanswer yes\nwindow #3180\nclick 1\n",
            {{"ShowPendingAuthDialog", "0"}});
    EXPECT_EQ(again.err.find("failure:"), std::string::npos) << again.err;
    EXPECT_EQ(Requests(processor).size(), 4u);
    for (std::uint32_t linked : {7301u, 7302u})
        EXPECT_EQ(Read(linked).approval, "HT0011") << linked;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(Log()));
}

// Each settlement export asks only when a sale waits; Yes runs the batch
// dialog, Cancel the pending list, No (the default, and Escape's answer)
// neither; the export goes on. Over the
// modem, which is not there: no answer authorizes the sale.
struct QueueAnswer {
    const char* name;  // "": the queue is empty
    bool batch;
    bool list;
};

class QueueQuestionTest : public PendingAuthHostTest {
  protected:
    void Ask(const QueueAnswer& a) {
        struct Export {
            std::vector<std::string> call;
            int dialog;  // the export's own
        };
        const Export exports[] = {
            {{"ShowSettlementStages", "0"}, 3007},
            {{"ShowPendingDialog", "0", "0"}, 3141},
            {{"ShowSendingDialog"}, 3130},
            {{"ShowSendingMerchantDialog", "59999"}, 3130},
        };
        for (const Export& e : exports) {
            SCOPED_TRACE(e.call[0] + " " + a.name);
            // Enter and Escape as themselves, the buttons by their answers.
            const std::string name = a.name;
            const std::string step = name == "enter" || name == "escape" ? name : "answer " + name;
            const std::string script = name.empty() ? "" : "window box\n" + step + "\n";
            const HostResult r = Run(script, {e.call});
            EXPECT_EQ(ResultOf(r.out, e.call[0]), "0") << r.out << r.err;
            EXPECT_EQ(r.err.find(kQuestion) != std::string::npos, *a.name != '\0') << r.err;
            const std::string record = Record();
            EXPECT_EQ(Opened(record, 3180), a.batch) << record;
            EXPECT_EQ(Opened(record, 3244), a.list) << record;
            EXPECT_TRUE(Opened(record, e.dialog)) << record;
        }
    }
};

TEST_F(QueueQuestionTest, NoneOnAnEmptyQueueAndNoGoesOn) {
    UseModem();
    KeepDeskWithRecords();
    Initialise();
    Ask({"", false, false});
    Write([] { AddQueued(7001, 500); });
    Ask({"no", false, false});
    // Yes would send the sales: Enter and Escape both answer No.
    Ask({"enter", false, false});
    Ask({"escape", false, false});
}

TEST_F(QueueQuestionTest, YesRunsTheBatchAndCancelShowsTheQueue) {
    UseModem();
    KeepDeskWithRecords();
    Initialise();
    Write([] { AddQueued(7001, 500); });
    Ask({"yes", true, false});
    Ask({"cancel", false, true});
}

}  // namespace
}  // namespace frametest
