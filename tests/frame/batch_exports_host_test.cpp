// The batch authorization exports of the real library through tekra-host:
// sales queued on cards on file with `CreateBatchAuthorization`, then sent
// in one run by `DoBatchAuthorizations` with the scripted user at the batch
// dialog, over the modem simulator and the HTTPS processor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/frame/card_host_fixture.h"

namespace frametest {
namespace {

class BatchExportsHostTest : public CardHostFixture {
  protected:
    static std::string Info(const char* first, const char* last, const char* patient) {
        return std::string(first) + "\n" + last +
               "\n************1111\n1229\n60601\nCD\n@\n00\nX\n\n" + patient + "\n";
    }
    static std::vector<std::string> Queue(const std::string& linked, const std::string& cents,
                                          const std::string& info, const std::string& merchant,
                                          const std::string& card, const std::string& patient) {
        return {
            "CreateBatchAuthorization", linked, cents, info, "ACC7", merchant, card, patient, "0"};
    }
    // Merchant_<id>.ini and Practice_<id>.ini: the global pair under another
    // merchant name.
    // The processor peer in use and one sale `linked` of $10.00 queued on
    // the card on file 800.
    void QueueOneSale(testsupport::ProcessorPeer& processor, const std::string& linked) {
        UseProcessor(processor);
        KeepDesk();
        Initialise();
        Write([] { AddCard(800, "ANN", "HOLLOWAY"); });
        const HostResult queued = Run(
            "",
            {Queue(linked, "1000", Info("ANN", "HOLLOWAY", "Ann Holloway"), "59999", "800", "")});
        ASSERT_EQ(ResultOf(queued.out, "CreateBatchAuthorization"), "1") << queued.err;
    }
    void AddMerchant(int id, const std::string& name) {
        std::string merchant = testsupport::ReadFileBytes(Data() + "/Merchant.ini");
        const bool first = merchant.rfind("Name=", 0) == 0;
        ASSERT_TRUE(first || merchant.find("\nName=") != std::string::npos);
        const auto at = first ? 0 : merchant.find("\nName=") + 1;
        merchant.replace(at + 5, merchant.find('\r', at) - at - 5, name);
        testsupport::WriteFileBytes(Data() + "/Merchant_" + std::to_string(id) + ".ini", merchant);
        std::filesystem::copy_file(Data() + "/Practice.ini",
                                   Data() + "/Practice_" + std::to_string(id) + ".ini");
    }
    // The stored sale `linked` as the test reads it (nothing when absent).
    struct Stored {
        bool found = false;
        std::string code, response, approval, invoice, patient;
        bool authorized = false;
        bool settled = false;
        unsigned sequence = 0;
        std::int32_t cents = 0;
        unsigned provider = 0;
    };
    Stored Read(std::uint32_t linked) {
        Stored s;
        Write([&] {
            tekra::CountryRecord record(0);
            if (!record.FindLinked(linked)) return;
            const tekra::BaseVISANETTRANS_LIB& r = *record.Us();
            s.found = true;
            s.code = r.Code.GetText();
            s.response = r.ResponseCode.GetText();
            s.approval = r.AuthCode.GetText();
            s.invoice = r.strInvoiceId.GetText();
            s.patient = r.PatientName.GetText();
            s.authorized = r.bAuthorized.Value();
            s.settled = !r.DateSettled.IsEmpty();
            s.sequence = r.SequenceNo.Value();
            s.cents = r.AuthAmt.Cents();
            s.provider = r.ProviderId.Value();
        });
        return s;
    }
    std::string Record(int run) const {
        return testsupport::ReadFileBytes(PathOf("ui-" + std::to_string(run) + ".record"));
    }
    // A Canadian sale of `cents` queued for the batch run, with its own
    // invoice ("INV<linked>").
    static void AddQueuedCanadian(std::uint32_t linked, std::int32_t cents) {
        CanadianSale(linked)
            .Present('M')
            .Patient("Ann Holloway")
            .Invoice("INV" + std::to_string(linked))
            .Amount(cents)
            .Authorized(false)
            .Merchant(59999)
            .Add();
    }
    // How often each invoice was posted to the gateway.
    static std::map<std::string, int> PostsByInvoice(const testsupport::ProcessorPeer& gateway) {
        std::map<std::string, int> posts;
        for (const std::string& form : gateway.Forms())
            ++posts[testsupport::TranscriptText(form, "InvNum")];
        return posts;
    }
    // The Canadian sales `ids` that are authorized.
    std::vector<std::uint32_t> AuthorizedCanadian(const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint32_t> authorized;
        Write([&] {
            for (std::uint32_t id : ids) {
                tekra::CountryRecord record(1);
                if (record.FindLinked(id) && record.Ca()->bAuthorized.Value())
                    authorized.push_back(id);
            }
        });
        return authorized;
    }
};

TEST_F(BatchExportsHostTest, CreateBatchAuthorizationQueuesASaleOnACardOnFile) {
    KeepDesk();
    Initialise();
    AddMerchant(12, "TWELVE DENTAL");
    Write([] {
        AddCard(811, "JOHN", "SMITH");
        AddCard(812, "JOHN", "LI");
        AddCard(813, "MADONNA", "");
        AddCard(814, "", "");
    });
    const std::string smith = Info("JOHN", "SMITH", "John Smith  ");
    std::string noCode = smith;
    noCode.replace(noCode.find("\n@\n"), 3, "\n\n");
    const HostResult r =
        Run("", {Queue("0", "1000", smith, "59999", "811", ""),
                 Queue("1001", "1000", smith, "59999", "0", ""),
                 Queue("1001", "1250", smith, "12", "811", ""),
                 Queue("1001", "1250", smith, "12", "811", ""),
                 Queue("1002", "1000", noCode, "59999", "811", ""),
                 Queue("1003", "1000", smith, "59999", "999", ""),
                 Queue("1004", "700", Info("JOHN", "LI", "Li"), "59999", "812", "Johnny Li"),
                 Queue("1005", "800", Info("MADONNA", "", "Madonna"), "59999", "813", ""),
                 Queue("1006", "900", Info("", "", "Nobody"), "65536", "814", "")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const char* results[] = {"0", "0", "1", "0", "0", "0", "1", "1", "0"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ResultOf(r.out, "CreateBatchAuthorization", i + 1), results[i]) << i << r.out;
    const std::string log = Log();
    for (const char* line : {
             "Cannot have a Linked ID of 0 - CreateBatchAuthorization\r\n",
             "Cannot have a Credit card data Linked ID of 0 - CreateBatchAuthorization\r\n",
             "***** Added BATCH Authorization Transactio *****\r\n",
             "ERROR: Create Batch Authorization - 1\r\n Credit Card transaction found with the "
             "specified ID: 1001\r\n",
             "Invalid Cardholder ID Code: \r\n",
             "***** FAILED TO ADD BATCH Authorization Transaction For Id: 1002\r\n",
             "***** Failed To Create Batch Authorization, Bad Transaction Id *****\r\n",
             // Merchant 65536 has no settings pair of its own.
             "CreateBatchAuthorization refused: merchant 65536 could not be loaded",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("CreateBatchAuthorization Called"), std::string::npos);

    // Queued unauthorized, unsettled, the card copied; sequence numbers go
    // up by one a record.
    const Stored smithSale = Read(1001), li = Read(1004), madonna = Read(1005);
    ASSERT_TRUE(smithSale.found && li.found && madonna.found);
    EXPECT_FALSE(Read(1002).found);
    EXPECT_FALSE(Read(1006).found);
    EXPECT_EQ(smithSale.code, "54");
    EXPECT_FALSE(smithSale.authorized);
    EXPECT_FALSE(smithSale.settled);
    EXPECT_EQ(smithSale.cents, 1250);
    EXPECT_EQ(smithSale.provider, 12u);
    EXPECT_EQ(smithSale.patient, "John Smith");
    EXPECT_EQ(li.patient, "Johnny Li");
    EXPECT_EQ(li.sequence, smithSale.sequence + 1);
    EXPECT_EQ(madonna.sequence, li.sequence + 1);
    EXPECT_EQ(smithSale.invoice, "12JSMITACC71001-" + std::to_string(smithSale.sequence));
    EXPECT_EQ(li.invoice, "59999JOHLIACC71004-" + std::to_string(li.sequence));
    EXPECT_EQ(madonna.invoice, "59999MADONACC71005-" + std::to_string(madonna.sequence));

    // Empty names: the date and time only; a card another workstation
    // cannot read is refused.
    const HostResult blank =
        Run("", {Queue("1007", "900", Info("", "", "Nobody"), "59999", "814", "")});
    EXPECT_EQ(ResultOf(blank.out, "CreateBatchAuthorization"), "1") << blank.err;
    const Stored nobody = Read(1007);
    ASSERT_TRUE(nobody.found);
    ASSERT_EQ(nobody.invoice.size(), 13u) << nobody.invoice;
    EXPECT_EQ(nobody.invoice.substr(0, 8).find_first_not_of("0123456789"), std::string::npos)
        << nobody.invoice;
    EXPECT_TRUE(nobody.invoice.back() == 'a' || nobody.invoice.back() == 'p') << nobody.invoice;

    EndDesk();
    const testsupport::HostScratch other = testsupport::MakeHostScratch(PathOf("other"));
    std::vector<std::string> args = InitCall();
    const std::vector<std::string> queue = Queue("1008", "900", smith, "59999", "811", "");
    args.push_back("--");
    args.insert(args.end(), queue.begin(), queue.end());
    const HostResult elsewhere = testsupport::RunHost(other, args);
    EXPECT_EQ(ResultOf(elsewhere.out, "CreateBatchAuthorization"), "0")
        << elsewhere.out << elsewhere.err;
    EXPECT_NE(Log().find("cannot be read on this workstation (no card data)"), std::string::npos);
    EXPECT_FALSE(Read(1008).found);
}

// Four sales of three merchants over one call: merchant 12's two are
// approved ("00" and "11"), merchant 34's declined, the practice's own
// approved in part and reversed at once over a call of its own. An
// authorized sale not yet settled and the card on file stay out.
TEST_F(BatchExportsHostTest, ABatchOverTheModemStoresApprovalsAndLeavesDeclinesQueued) {
    scratch_.checkLeaks = true;
    UseModem();
    KeepDesk();
    Initialise();
    AddMerchant(12, "TWELVE DENTAL");
    AddMerchant(34, "THIRTY FOUR DENTAL");
    Write([] {
        AddCard(800, "ANN", "HOLLOWAY");
        AddUs(700, kVisa, 4200);  // authorized, not settled
    });
    const std::string info = Info("ANN", "HOLLOWAY", "Ann Holloway");
    const HostResult queued = Run("", {Queue("2001", "1000", info, "12", "800", ""),
                                       Queue("2002", "1100", info, "12", "800", ""),
                                       Queue("2003", "1200", info, "34", "800", ""),
                                       Queue("2004", "1250", info, "59999", "800", "")});
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(ResultOf(queued.out, "CreateBatchAuthorization", i), "1") << queued.err;

    testsupport::ModemPeer modem(
        Folder("modem"),
        R"({"batch": 4, "by_code": {"59": {"code": "00", "approval": "", "text": "REVERSED"}},)"
        R"( "answers": [{"code": "00", "approval": "AP2001", "text": "APPROVED"},)"
        R"( {"code": "11", "approval": "AP2002", "text": "VIP APPROVAL"},)"
        R"( {"code": "05", "text": "DECLINED"},)"
        R"( {"code": "10", "approval": "AP2004", "text": "PARTIAL", "partial_amount": 750}]})");
    ASSERT_TRUE(modem.Ready());
    const HostResult r =
        Run("window box \"Partial Authorization Notice\"\nanswer ok\nwindow #3180\nclick 1\n",
            {{"DoBatchAuthorizations"}});
    EXPECT_EQ(ResultOf(r.out, "DoBatchAuthorizations"), "0") << r.out << r.err;
    EXPECT_NE(r.err.find("box: Partial Authorization Notice: You have requested an authorization "
                         "for $12.50 However only $7.50 is available for authorization. "
                         "Reversing the partial amount. Please contact Velmor Support for help "
                         "with this batch."),
              std::string::npos)
        << r.err;

    // One call with four exchanges, each request under its own merchant;
    // then the reversal's call.
    const std::vector<std::string> requests = Requests(modem);
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_NE(requests[0].find("TWELVE DENTAL"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("TWELVE DENTAL"), std::string::npos) << requests[1];
    EXPECT_NE(requests[2].find("THIRTY FOUR DENTAL"), std::string::npos) << requests[2];
    EXPECT_NE(requests[3].find("Calvora Test Dental"), std::string::npos) << requests[3];
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(requests[i].find("54@X************1111|1229||"), std::string::npos)
            << requests[i];
    EXPECT_NE(requests[4].find("59@X************1111|1229||"), std::string::npos) << requests[4];
    int dials = 0;
    for (const std::string& line : modem.Transcript())
        if (line.find(R"("event": "dial")") != std::string::npos) ++dials;
    EXPECT_EQ(dials, 2);

    const Stored a = Read(2001), vip = Read(2002), declined = Read(2003), partial = Read(2004);
    EXPECT_TRUE(a.authorized);
    EXPECT_EQ(a.approval, "AP2001");
    EXPECT_EQ(a.response, "00");
    EXPECT_TRUE(vip.authorized) << "an approval of code 11 is stored";
    EXPECT_EQ(vip.approval, "AP2002");
    EXPECT_FALSE(declined.authorized);
    EXPECT_FALSE(declined.settled);
    EXPECT_EQ(partial.code, "5A");
    EXPECT_EQ(partial.response, "XX");
    EXPECT_EQ(partial.cents, 750);

    const std::string log = Log();
    for (const char* line : {
             "***** Batch Authorization Initiated ",
             "\t***** Batch Authorization for Ann Holloway*****",
             "\tUpdating batch records -- type 1.",
             "*** AUTH REJECTION -  Trans Seq No: ",
             "Reversal for $7.50 Successful",
             "\t\tAccepted: 2      Declined: 2",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The record is written as the program ends; the next run has a
    // program of its own.
    EndDesk();
    const std::string record = testsupport::ReadFileBytes(lastRecord_);
    // The note sends the user where the rejected sales are, not to a log
    // the front desk cannot open; the notice says the call has ended.
    EXPECT_NE(record.find("Batch Authorization Updating  Rejected Authorizations Detected! They "
                          "stay in the Pending Authorizations list."),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("Communication with the bank has ended."), std::string::npos) << record;
    EXPECT_EQ(record.find("View log"), std::string::npos) << record;
    EXPECT_NE(record.find("Norvale Tollis Authorizing Batch"), std::string::npos) << record;

    // The next run sends the decline alone; then nothing is left.
    testsupport::ModemPeer again(Folder("again"),
                                 R"({"batch": 1, "code": "00", "approval": "AP2003"})");
    ASSERT_TRUE(again.Ready());
    const HostResult second = Run("window #3180\nclick 1\nwindow #3180\nclick 1\n",
                                  {{"DoBatchAuthorizations"}, {"DoBatchAuthorizations"}});
    EXPECT_EQ(ResultOf(second.out, "DoBatchAuthorizations"), "1") << second.out << second.err;
    EXPECT_EQ(ResultOf(second.out, "DoBatchAuthorizations", 2), "1") << second.err;
    const std::vector<std::string> resent = Requests(again);
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_NE(resent[0].find("THIRTY FOUR DENTAL"), std::string::npos) << resent[0];
    EXPECT_TRUE(Read(2003).authorized);
    EXPECT_NE(Record(runs_).find("THERE ARE NO UNAUTHORIZED TRANSACTIONS."), std::string::npos);
}

// Faults of the line: each run ends with its progress line and log line,
// and the queued sale stays queued. A line that cannot be had (16) or a
// host that stays busy leaves only Cancel; a call the bank ends (13) or
// answers badly (8) releases Close (the spoilt answers count as declined).
// A request the bank received but whose answer could not be read (the last
// case) may have been approved: the sale waits for a check.
TEST_F(BatchExportsHostTest, LineFaultsShowTheirProgressAndLeaveTheSaleQueued) {
    UseModem();
    KeepDesk();
    Initialise();
    Write([] { AddCard(800, "ANN", "HOLLOWAY"); });
    const HostResult queued = Run(
        "", {Queue("4001", "1000", Info("ANN", "HOLLOWAY", "Ann Holloway"), "59999", "800", "")});
    ASSERT_EQ(ResultOf(queued.out, "CreateBatchAuthorization"), "1") << queued.err;
    struct Case {
        const char* name;
        const char* script;  // the modem's; null: no modem
        const char* user;
        const char* result;
        const char* shown;
        const char* logged;
    };
    const Case cases[] = {
        {"early EOT", R"({"batch": 1, "early_eot": true})", "window #3180\nclick 1\n", "1",
         "Batch Authorization Updating", "Connection terminated by the bank:2"},
        {"busy", R"({"default": "busy"})", "window box\nanswer ok\nwindow #3180\nclick 2\n", "2",
         "Batch Authorization Updating", "\tTAPI LINE BUSY, REDIALING"},
        {"no modem", nullptr, "", "2", "UNABLE TO INITIALIZE TELEPHONY SUPPORT",
         "TAPI already in use!"},
        {"receive limit", R"({"batch": 1, "bad_lrc": 9, "code": "00"})", "window #3180\nclick 1\n",
         "0", "Batch Authorization Updating",
         "Connection terminated - EXCEEDED NUMBER OF RECEIVE ATTEMPTS"},
    };
    // One modem through the case, each case's script taken at its first
    // dial; the case without a modem takes its port out of the settings,
    // and the next puts it back.
    testsupport::ModemPeer modem(Folder("modem"), R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    const std::uint32_t port = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script != nullptr) {
            ASSERT_EQ(platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kModemKey,
                                            "Port", platform::REG_DWORD, &port, sizeof port),
                      platform::RegStatus::Ok);
            modem.NextCase(c.script);
        } else {
            platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, platform::kModemKey, "Port");
        }
        const HostResult r = Run(c.user, {{"DoBatchAuthorizations"}});
        EXPECT_EQ(ResultOf(r.out, "DoBatchAuthorizations"), c.result) << r.out << r.err;
        EXPECT_NE(r.err.find(std::string("status: Norvale Tollis Authorizing Batch: ") + c.shown),
                  std::string::npos)
            << r.err;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.logged;
        EXPECT_FALSE(Read(4001).authorized);
    }
    EXPECT_NE(Log().find("LinkedTrans- 4001 waits for a check"), std::string::npos);
    // The operator, asked at Send To Bank, has it sent again.
    modem.NextCase(R"({"batch": 1, "code": "00", "approval": "AP4001"})");
    const HostResult again =
        Run("window #3244\nclick 3173\nwindow box\nanswer yes\nwindow #3180\nclick 1\n",
            {{"ShowPendingAuthDialog", "0"}});
    EXPECT_NE(again.err.find("sale(s) marked \"SENT - MAY BE CHARGED\" went to the bank"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(Requests(modem).size(), 1u);
    EXPECT_TRUE(Read(4001).authorized);
    EXPECT_NE(Log().find("LinkedTrans- 4001: released by the operator to be sent again"),
              std::string::npos);
}

// A queued sale whose record another workstation holds is left to its
// holder: the run sends the others, and a later run sends it once it is
// free. The card is authorized once in all.
TEST_F(BatchExportsHostTest, ASaleLockedElsewhereIsLeftToItsHolderAndSentLater) {
    UseModem();
    KeepDesk();
    Initialise();
    Write([] { AddCard(800, "ANN", "HOLLOWAY"); });
    const std::string info = Info("ANN", "HOLLOWAY", "Ann Holloway");
    const HostResult queued = Run("", {Queue("2101", "1000", info, "59999", "800", ""),
                                       Queue("2102", "1100", info, "59999", "800", "")});
    for (int i = 1; i <= 2; ++i)
        ASSERT_EQ(ResultOf(queued.out, "CreateBatchAuthorization", i), "1") << queued.err;
    testsupport::ModemPeer modem(
        Folder("modem"), R"({"batch": 2, "code": "00", "approval": "AP2100", "text": "APPROVED"})");
    ASSERT_TRUE(modem.Ready());
    Write([&] {
        using namespace tekra;
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        BaseVISANETTRANS_LIB held(file);
        ASSERT_GT(held.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), false, {2101u}), 0);
        const HostResult r = Run("window #3180\nclick 1\n", {{"DoBatchAuthorizations"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
        held.UnlockRecord();
    });
    ASSERT_EQ(Requests(modem).size(), 1u);
    EXPECT_FALSE(Read(2101).authorized);
    EXPECT_TRUE(Read(2102).authorized);
    EXPECT_NE(Log().find("LinkedTrans- 2101 is held by another workstation, left for it"),
              std::string::npos);

    const HostResult again = Run("window #3180\nclick 1\n", {{"DoBatchAuthorizations"}});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Requests(modem).size(), 2u);
    const Stored stored = Read(2101);
    EXPECT_TRUE(stored.authorized);
    EXPECT_EQ(stored.approval, "AP2100");
    EXPECT_EQ(stored.response, "00");
    EXPECT_EQ(testsupport::ReadFileBytes(Data() + "/CCAuthorized.jnl").find("0 2101 "),
              std::string::npos);
}

// A run killed while a partial approval's notice is on screen: the part
// was stored and its reversal owed before the notice came up, so the next
// run reverses it (told to the user) and the card keeps nothing.
TEST_F(BatchExportsHostTest, APartialApprovalLeftByAKilledRunIsReversedByTheNext) {
    testsupport::ProcessorPeer processor(
        Folder("processor"),
        R"({"code": "10", "approval": "AP2501", "text": "PARTIAL", "partial_amount": 750,)"
        R"( "by_code": {"59": {"code": "00", "approval": "", "text": "REVERSED"}}})");
    ASSERT_TRUE(processor.Ready());
    QueueOneSale(processor, "2501");
    const testsupport::RunningHost killed =
        Start("window \"No such window\"\nclick 1\n", {{"DoBatchAuthorizations"}});
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const Stored s = Read(2501);
        return s.authorized && s.cents == 750;
    }));
    ::kill(killed.pid, SIGKILL);
    Finish(killed);
    ASSERT_EQ(Requests(processor).size(), 1u);

    const HostResult rerun =
        Run("window box \"Partial Authorization Notice\"\nanswer ok\nwindow #3180\nclick 1\n",
            {{"DoBatchAuthorizations"}});
    EXPECT_NE(rerun.err.find("was not reversed when an earlier batch run stopped"),
              std::string::npos)
        << rerun.err;
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("59@X************1111|1229||"), std::string::npos) << requests[1];
    const Stored reversed = Read(2501);
    EXPECT_EQ(reversed.response, "XX");
    EXPECT_EQ(reversed.code, "5A");
    // Owed no more: a third run sends nothing.
    const HostResult third = Run("window #3180\nclick 1\n", {{"DoBatchAuthorizations"}});
    EXPECT_EQ(third.err.find("failure:"), std::string::npos) << third.err;
    EXPECT_EQ(Requests(processor).size(), 2u);
}

// A run killed (SIGKILL) with its third post in flight: the two answered
// sales are stored already, the one in flight is never posted again (it
// waits for a check: the log and the pending list say so) and the rerun
// posts only the sale never sent. Each card is charged once.
TEST_F(BatchExportsHostTest, ARunKilledWithAPostInFlightPostsEachSaleOnce) {
    testsupport::ProcessorPeer gateway(
        Folder("gateway"), R"({"user": "tollis", "password": "gw-secret", "hold_at": 3})");
    ASSERT_TRUE(gateway.Ready());
    Initialise();
    Write([&] {
        UseCanadianGateway(gateway.Host());
        for (std::uint32_t id = 61; id <= 64; ++id) AddQueuedCanadian(id, 1000 + id);
    });
    const testsupport::RunningHost killed =
        Start("window \"No such window\"\nclick 1\n", {{"DoBatchAuthorizations"}});
    EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.Forms().size() >= 3; }));
    ::kill(killed.pid, SIGKILL);
    Finish(killed);

    // The card file the killed program held open for changes keeps every
    // change whole: the next open needs no check of the whole file.
    const HostResult rerun = Run("window #3180\nclick 1\nwindow #3244\nclick 1\n",
                                 {{"DoBatchAuthorizations"}, {"ShowPendingAuthDialog", "0"}});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    const std::map<std::string, int> posts = PostsByInvoice(gateway);
    EXPECT_EQ(posts,
              (std::map<std::string, int>{{"INV61", 1}, {"INV62", 1}, {"INV63", 1}, {"INV64", 1}}));
    EXPECT_EQ(AuthorizedCanadian({61, 62, 63, 64}), (std::vector<std::uint32_t>{61, 62, 64}));
    EXPECT_EQ(Log().find("after a workstation stopped"), std::string::npos) << Log();
    EXPECT_NE(Log().find("LinkedTrans- 63 was sent and no answer was stored: waiting for a check"),
              std::string::npos);
    EXPECT_NE(Record(runs_).find("SENT - MAY BE CHARGED: Ann Holloway"), std::string::npos)
        << Record(runs_);
}

// Another workstation's program is in the middle of a call (SIGKILL ends
// it later): its batch run, or its silent sale, holds the records it
// sends. A batch run here leaves them to it and posts only the sale that
// is free; once that program is gone, the posts it left without an answer
// wait for a check.
TEST_F(BatchExportsHostTest, RecordsInFlightElsewhereAreLeftToThatWorkstation) {
    const std::string card = "ANN\nHOLLOWAY\n************1111\n1229\nK1A0B1\nSale\nM\n0\nMANUAL\n";
    struct Case {
        const char* name;
        std::vector<std::string> elsewhere;  // the call in flight there
        // The invoices posted here: the free sales (72 is free again once
        // the batch run that held it is gone).
        std::vector<std::string> free;
    };
    const Case cases[] = {
        {"batch run", {"DoBatchAuthorizations"}, {"INV73"}},
        {"silent sale",
         {"ProcessSilentAuthorization", "81", "2500", card, "HOL01", "59999", "800", "", "ignored"},
         {"INV72", "INV83"}},
    };
    Initialise();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ProcessorPeer gateway(
            Folder(std::string("gateway-") + std::to_string(++round)),
            R"({"user": "tollis", "password": "gw-secret", "hold_at": 1})");
        ASSERT_TRUE(gateway.Ready());
        Write([&] {
            UseCanadianGateway(gateway.Host());
            if (round == 1) {
                AddQueuedCanadian(71, 1071);
                AddQueuedCanadian(72, 1072);
            } else {
                AddCanadianCardOnFile(800);
            }
        });
        const testsupport::RunningHost other =
            Start("window \"No such window\"\nclick 1\n", {c.elsewhere});
        EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.Forms().size() >= 1; }));
        Write([&] { AddQueuedCanadian(round == 1 ? 73 : 83, 1500); });
        const HostResult here = Run("window #3180\nclick 1\n", {{"DoBatchAuthorizations"}});
        EXPECT_EQ(here.exitCode, 0) << here.err;
        ::kill(other.pid, SIGKILL);
        Finish(other);
        std::vector<std::string> posted;
        for (const std::string& form : gateway.Forms())
            posted.push_back(testsupport::TranscriptText(form, "InvNum"));
        ASSERT_FALSE(posted.empty());
        posted.erase(posted.begin());  // the call in flight elsewhere
        EXPECT_EQ(posted, c.free);
    }
    // The posts whose answer never came (the killed batch run's and the
    // killed silent sale's) are sent by no later run: they wait for a check.
    testsupport::ProcessorPeer gateway(Folder("gateway-after"), kGatewayLogin);
    ASSERT_TRUE(gateway.Ready());
    Write([&] { UseCanadianGateway(gateway.Host()); });
    const HostResult after = Run("window #3180\nclick 1\n", {{"DoBatchAuthorizations"}});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_TRUE(gateway.Forms().empty());
    for (const char* id : {"71", "81"})
        EXPECT_NE(Log().find(std::string("LinkedTrans- ") + id +
                             " was sent and no answer was stored: waiting for a check"),
                  std::string::npos)
            << id;
}

// "CCAuthorized.jnl" speaks only for records as they stand: nothing is
// stored on the word of a line whose amount differs from its record's, nor
// of a line that does not read. The first still says its sale went out (it
// may have been charged, for the line's amount): the run sends nothing and
// says why, and the sale goes out once, on the operator's word.
TEST_F(BatchExportsHostTest, AnApprovalLineThatDoesNotMatchItsRecordStoresNothing) {
    testsupport::ProcessorPeer processor(
        Folder("https"), R"({"code": "00", "approval": "HT0001", "text": "APPROVED"})");
    ASSERT_TRUE(processor.Ready());
    QueueOneSale(processor, "2201");
    // "FORGED" as the approval code: once for $9.99, once in no known form.
    testsupport::WriteFileBytes(Data() + "/CCAuthorized.jnl",
                                "K 0 2201 999 - 0 AUTH=464f52474544\nK 0 2201 AUTH=464f52474544\n");
    const HostResult r =
        Run("window box\nanswer ok\nwindow #3180\nclick 1\n", {{"DoBatchAuthorizations"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CCAuthorized.jnl of the data folder held 2 line(s)"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 sale(s) marked \"SENT - MAY BE CHARGED\" were not sent again"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Requests(processor).size(), 0u);
    const Stored kept = Read(2201);
    EXPECT_FALSE(kept.authorized);
    EXPECT_EQ(kept.approval, "");
    const std::string log = Log();
    EXPECT_NE(log.find("CCAuthorized.jnl line for LinkedTrans- 2201 does not match its record: "
                       "nothing is stored on its word"),
              std::string::npos);
    EXPECT_NE(log.find("CCAuthorized.jnl line that does not read ignored"), std::string::npos);
    EXPECT_NE(log.find("LinkedTrans- 2201 was sent and no answer was stored: waiting for a check"),
              std::string::npos);

    // Not charged, the bank says: sent again on the operator's word, once.
    const HostResult again =
        Run("window #3244\nclick 3173\nwindow box\nanswer yes\nwindow #3180\nclick 1\n",
            {{"ShowPendingAuthDialog", "0"}});
    EXPECT_EQ(again.err.find("failure:"), std::string::npos) << again.err;
    EXPECT_EQ(Requests(processor).size(), 1u);
    EXPECT_EQ(Read(2201).approval, "HT0001");
}

// An approval kept by an earlier build ("mode linked name=hex ...") carries
// none of its record's values: nothing is stored on its word, and its sale
// is not sent again either (it may have been charged); it waits for a check,
// and the run says so.
TEST_F(BatchExportsHostTest, AnApprovalKeptInTheEarlierFormWaitsForACheck) {
    testsupport::ProcessorPeer processor(
        Folder("https"), R"({"code": "00", "approval": "HT0001", "text": "APPROVED"})");
    ASSERT_TRUE(processor.Ready());
    QueueOneSale(processor, "2301");
    testsupport::WriteFileBytes(Data() + "/CCAuthorized.jnl", "0 2301 AUTH=4b4550543031\n");
    const HostResult r =
        Run("window box\nanswer ok\nwindow #3180\nclick 1\n", {{"DoBatchAuthorizations"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CCAuthorized.jnl of the data folder held 1 line(s)"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("THERE ARE NO UNAUTHORIZED TRANSACTIONS"), std::string::npos) << r.err;
    EXPECT_EQ(Requests(processor).size(), 0u);
    EXPECT_FALSE(Read(2301).authorized);
    EXPECT_NE(
        Log().find("LinkedTrans- 2301 was sent and no answer was stored: waiting for a check"),
        std::string::npos);
}

// A journal that cannot be read (here a FIFO in its place, which must not
// hang the run) stops the run before anything is sent, with a box.
TEST_F(BatchExportsHostTest, AnApprovalJournalThatCannotBeReadStopsTheRunUnsent) {
    testsupport::ProcessorPeer processor(
        Folder("https"), R"({"code": "00", "approval": "HT0001", "text": "APPROVED"})");
    ASSERT_TRUE(processor.Ready());
    QueueOneSale(processor, "2401");
    ASSERT_EQ(::mkfifo((Data() + "/CCAuthorized.jnl").c_str(), 0600), 0);
    const HostResult r = Run("window box\nanswer ok\n", {{"DoBatchAuthorizations"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ResultOf(r.out, "DoBatchAuthorizations"), "0") << r.out;
    EXPECT_NE(r.err.find("box: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CCAuthorized.jnl"), std::string::npos) << r.err;
    EXPECT_EQ(Requests(processor).size(), 0u);
    EXPECT_FALSE(Read(2401).authorized);
}

TEST_F(BatchExportsHostTest, ABatchOverHttpsPostsEachRequest) {
    testsupport::ProcessorPeer processor(
        Folder("https"), R"({"posts": [{"code": "00", "approval": "HT0001", "text": "APPROVED"},)"
                         R"( {"code": "05", "text": "DECLINED"}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    InitialiseAndStayOpen();
    Write([] { AddCard(800, "ANN", "HOLLOWAY"); });
    const std::string info = Info("ANN", "HOLLOWAY", "Ann Holloway");
    const HostResult r =
        Run("window #3180\nclick 1\n", {Queue("3001", "1000", info, "59999", "800", ""),
                                        Queue("3002", "2000", info, "59999", "800", ""),
                                        {"DoBatchAuthorizations"}});
    EXPECT_EQ(ResultOf(r.out, "DoBatchAuthorizations"), "0") << r.out << r.err;
    EXPECT_EQ(Requests(processor).size(), 2u);
    EXPECT_TRUE(Read(3001).authorized);
    EXPECT_EQ(Read(3001).approval, "HT0001");
    EXPECT_FALSE(Read(3002).authorized);
    EXPECT_NE(Log().find("\t\tAccepted: 1      Declined: 1"), std::string::npos);
}

}  // namespace
}  // namespace frametest
