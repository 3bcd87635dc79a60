// The settlement exports of the real library, driven through tekra-host as
// the host drives them: the settlement host behind the modem simulator
// answers, the scripted user presses OK when the run is over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/PendingTransDlg.h"
#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/Merchant.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/os/registry.h"
#include "tests/support/card_scan.h"
#include "tests/support/hostrun.h"
#include "tests/support/stored_sale.h"
#include "tests/support/testsupport.h"
#include "tests/support/workstation.h"

namespace frametest {
namespace {

using testsupport::HostResult;

const std::string kSample = testsupport::PrivateSample("VisaNet.ini");
constexpr char kVisa[] = "4111111111111111";
constexpr char kMc[] = "5500000000000004";
// Asked about a batch sent without an answer, the operator says the bank
// does not hold it and sends it again as it went.
const std::string kResendAsItWent = "window box\nanswer no\nwindow box\nanswer yes\n";

class SettlementExportsHostTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        std::filesystem::create_directories(Data());
        ::setenv("TEKRA_REGISTRY_ROOT", scratch_.Registry().c_str(), 1);
        // Over the modem: this workstation is not online.
        const unsigned char off[2] = {0, 0};
        ASSERT_EQ(platform::RegCreateKey(platform::HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA"),
                  platform::RegStatus::Ok);
        ASSERT_EQ(platform::RegSetValue(platform::HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA",
                                        "OnlineEnabled", platform::REG_BINARY, off, sizeof off),
                  platform::RegStatus::Ok);
    }
    void TearDown() override {
        CloseDesk();
        ::unsetenv("TEKRA_REGISTRY_ROOT");
        TempDirTest::TearDown();
    }
    std::string Data() const { return scratch_.root + "/data"; }
    std::string Log() const { return testsupport::ReadFileBytes(Data() + "/QNVital.log"); }

    // Runs the initialisation, then `calls`, with the user's script, in the
    // front desk's program, kept open from one run to the next as a
    // practice's program stays open through the day: the first run starts
    // it (tekra-host --input), each later one is sent to it with a user of
    // its own. Its exit code is 0 while it runs on.
    HostResult Run(const std::string& script, const std::vector<std::vector<std::string>>& calls) {
        const std::string scriptPath = PathOf("ui-" + std::to_string(++runs_) + ".script");
        testsupport::WriteFileBytes(scriptPath, script);
        const std::vector<std::string> init = testsupport::InitCall(Data(), "1");
        HostResult r;
        if (desk_.running.pid >= 0) {
            std::vector<std::vector<std::string>> sent = {{"TekraHostUseScript", scriptPath}, init};
            sent.insert(sent.end(), calls.begin(), calls.end());
            r = testsupport::SendCalls(desk_, sent);
            EXPECT_NE(r.out.find("TekraHostUseScript(\"" + scriptPath + "\") = 1"),
                      std::string::npos)
                << r.out << r.err;
        } else {
            deskRecord_ = PathOf("ui-" + std::to_string(runs_) + ".record");
            std::vector<std::string> args = {"--ui-script", scriptPath, "--ui-record", deskRecord_};
            args.insert(args.end(), init.begin(), init.end());
            for (const auto& call : calls) {
                args.push_back("--");
                args.insert(args.end(), call.begin(), call.end());
            }
            r = testsupport::OpenHostWith(desk_, scratch_, args, "desk-" + std::to_string(runs_));
        }
        EXPECT_NE(r.out.find("InitQN_TEKRA("), std::string::npos) << r.err;
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.out));
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.err));
        return r;
    }
    // Ends the front desk's program (the next run starts another): it exits
    // with 0, leaves no failure of its user unread, and its record, written
    // as it ends, holds no card number.
    void CloseDesk() { testsupport::CloseOpenHost(desk_, deskRecord_); }
    // Works on the data folder with the record classes, as another
    // workstation of the installation does.
    template <class Work>
    void OnData(Work&& work) {
        testsupport::AsAnotherWorkstation(scratch_, Data(), work);
    }
    static void AddUs(std::uint32_t linked, const char* code, const char* number,
                      std::int32_t cents, std::uint16_t provider, std::uint16_t batch) {
        testsupport::StoredSale::Us(linked)
            .Holder("ANN", "HOLLOWAY")
            .Card(number)
            .Expiry("1229")
            .Patient("Ann Holloway")
            .Code(code)
            .Present('M')
            .Keyed()
            .Approval("123456")
            .UsFields([](tekra::BaseVISANETTRANS_LIB& r) { r.ResponseCode = "00"; })
            .Date(tekra::SYSDATE::Today().Serial())
            .Time(101500)
            .AuthAmount(cents)
            .Authorized()
            .Merchant(provider)
            .Batch(batch)
            .Add();
    }
    // Linked id -> "batch settled" of each record.
    std::map<std::uint32_t, std::string> Stored() {
        std::map<std::uint32_t, std::string> stored;
        OnData([&] {
            using namespace tekra;
            DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
            BaseVISANETTRANS_LIB r(file);
            const IndexDefinition& index = *IndexNamed(file, "LINKED TRANS ID");
            for (auto at = r.FindFirst(index, nullptr, nullptr); at > 0;
                 at = r.FindNext(index, false, nullptr, nullptr)) {
                const bool today = r.DateSettled.Serial() == SYSDATE::Today().Serial();
                stored[r.LinkedTransId.Value()] =
                    std::to_string(r.wBatchNum.Value()) + (r.DateSettled.IsEmpty() ? " pending"
                                                           : today                 ? " today"
                                                                                   : " settled");
            }
        });
        return stored;
    }
    static std::vector<std::string> Batches(const testsupport::ModemPeer& modem) {
        std::vector<std::string> batches;
        for (const std::string& line : modem.Transcript()) {
            if (line.find(R"("event": "record")") == std::string::npos) continue;
            const std::string kind = testsupport::TranscriptText(line, "kind");
            if (kind == "H") batches.emplace_back();
            if (!batches.empty()) batches.back() += kind;
        }
        return batches;
    }

    // The driver's arguments for `calls` after the initialisation, with the
    // user's script.
    std::vector<std::string> Args(const std::string& script,
                                  const std::vector<std::vector<std::string>>& calls) {
        const std::string scriptPath = PathOf("ui-" + std::to_string(++runs_) + ".script");
        testsupport::WriteFileBytes(scriptPath, script);
        std::vector<std::string> args = {"--ui-script", scriptPath};
        const std::vector<std::string> init = testsupport::InitCall(Data(), "1");
        args.insert(args.end(), init.begin(), init.end());
        for (const auto& call : calls) {
            args.push_back("--");
            args.insert(args.end(), call.begin(), call.end());
        }
        return args;
    }
    // A second merchant (60001) in the merchant file beside the practice's
    // own, with its settings pair a copy of the practice's.
    void AddSecondMerchant() {
        for (const char* name : {"Merchant", "Practice"})
            std::filesystem::copy_file(Data() + "/" + name + ".ini",
                                       Data() + "/" + name + "_60001.ini");
        OnData([] {
            using namespace tekra;
            Base_MERCHANT m(*HostDBFile(HostFile::Merchant));
            m.Reset();
            m._Id.SetValue(60001);
            m._strMerchantName = "HARBOR DENTAL";
            ASSERT_EQ(m.Add(), 1);
            m.UnlockRecord();
        });
    }
    // The journal's line of an accepted VisaNet record, up to its day.
    static std::string FormatJournal(std::uint32_t id, std::uint16_t batch) {
        return "A 0 " + std::to_string(id) + " " + std::to_string(batch) + " ";
    }
    std::string Journal() const { return testsupport::ReadFileBytes(Data() + "/CCSettle.jnl"); }
    // What the settlement host settled: one line a batch, "<batch>: <code>
    // <cents> ..." of its details.
    static std::vector<std::string> Settled(const testsupport::ModemPeer& modem) {
        std::vector<std::string> settled;
        for (const std::string& line : modem.Transcript()) {
            if (line.find(R"("event": "accepted")") == std::string::npos) continue;
            std::string details = line.substr(line.find(R"("details": [)") + 12);
            details = details.substr(0, details.find(']'));
            details.erase(std::remove(details.begin(), details.end(), '"'), details.end());
            settled.push_back(testsupport::TranscriptText(line, "batch") + ": " + details);
        }
        return settled;
    }
    static int CountIn(const std::string& text, const std::string& what) {
        int count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    testsupport::HostScratch scratch_;
    testsupport::OpenHost desk_;
    // The record of the front desk's program started last.
    std::string deskRecord_;
    int runs_ = 0;
};

TEST_F(SettlementExportsHostTest, AMerchantsBatchIsSettledOverTheModem) {
    scratch_.checkLeaks = true;
    testsupport::ModemPeer modem(PathOf("host"), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    OnData([] {
        AddUs(1, "54", kVisa, 2500, 59999, 7);
        AddUs(2, "CR", kMc, 1000, 59999, 9);
        AddUs(3, "54", kVisa, 4000, 60001, 4);
    });
    const HostResult r = Run("window #3130\nclick 1\n", {{"ShowSendingMerchantDialog", "59999"},
                                                         {"ShowSendingMerchantDialog", "0"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("ShowSendingMerchantDialog(59999) = 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ShowSendingMerchantDialog(0) = 0"), std::string::npos) << r.out;
    EXPECT_EQ(Batches(modem), (std::vector<std::string>{"HPDDT"}));
    EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{
                            {1, "7 today"}, {2, "7 today"}, {3, "4 pending"}}));
    const std::string log = Log();
    EXPECT_NE(log.find("ShowSendingMerchantDialog - Merchant: 59999\r\n"), std::string::npos);
    EXPECT_NE(log.find("ShowSendingMerchantDialog - Cannot have a Merchant Id of 0"),
              std::string::npos);
    EXPECT_NE(log.find("***** Batch No. 7 *****\r\n"), std::string::npos);
    EXPECT_NE(log.find("***** 7 ACCEPTED *****\r\n"), std::string::npos);
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(log));
    EXPECT_NE(r.err.find("status: "), std::string::npos);
}

// A user with no step for the run's window leaves it be while the line is
// busy: the batch goes whole and is accepted, and the window closes once the
// run is over.
TEST_F(SettlementExportsHostTest, ARunLeftToTheUsersDefaultIsNotHungUpBeforeItsEnd) {
    testsupport::ModemPeer modem(PathOf("host"), R"({"host": "settle"})");
    ASSERT_TRUE(modem.Ready());
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    OnData([] { AddUs(1, "54", kVisa, 2500, 59999, 7); });
    const HostResult r = Run("", {{"ShowSendingMerchantDialog", "59999"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("failure: "), std::string::npos) << r.err;
    EXPECT_EQ(Batches(modem), std::vector<std::string>{"HPDT"});
    EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{{1, "7 today"}}));
}

// The line drops once the trailer is in, before the answer: the bank may
// hold the batch (its trailer is never acknowledged), so the call is not
// redialled and nothing of it goes again in that run; the user is told, and
// the next run sends it again, as it went, only on the operator's word.
// Each sale is settled once.
TEST_F(SettlementExportsHostTest, ALineDroppedAfterTheTrailerIsNotRedialledTheBatchWaitsForACheck) {
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // One modem through the case: each phase's host starts over with its
    // own script at its first dial.
    std::filesystem::create_directories(PathOf("modem"));
    testsupport::ModemPeer modem(PathOf("modem"), R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    OnData([] {
        AddUs(1, "54", kVisa, 2500, 59999, 7);
        AddUs(2, "CR", kMc, 1000, 59999, 7);
        AddUs(3, "54", kVisa, 1250, 59999, 7);
    });
    const std::vector<std::string> settle = {"ShowSendingMerchantDialog", "59999"};
    {
        modem.NextCase(R"({"host": "settle", "drop_after_trailer": {"7": true}})");
        const HostResult r = Run("window box\nanswer ok\nwindow #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("failure: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("The settlement batch may have reached the bank"), std::string::npos)
            << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{"HPDDDT"});
        EXPECT_EQ(Settled(modem), std::vector<std::string>{});
        EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{
                                {1, "7 pending"}, {2, "7 pending"}, {3, "7 pending"}}));
    }
    {
        // The bank says it does not hold it: sent again as it went.
        modem.NextCase(R"({"host": "settle"})");
        const HostResult r = Run(kResendAsItWent + "window #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{"HPDDDT"});
        EXPECT_EQ(Settled(modem), std::vector<std::string>{"007: 54 2500, CR 1000, 54 1250"});
        EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{
                                {1, "7 today"}, {2, "7 today"}, {3, "7 today"}}));
    }
    {
        // A later run has nothing left to send.
        modem.NextCase(R"({"host": "settle"})");
        const HostResult r = Run("window #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{});
    }
}

// The same against a host that takes a batch as its trailer comes in: the
// line dropped before the answer leaves the batch deposited. It is not
// redialled nor sent again in that run; the next run asks, the operator
// says the bank holds it, and its records are marked with nothing sent.
TEST_F(SettlementExportsHostTest, ABatchTakenAtItsTrailerBeforeTheLineDroppedIsDepositedOnce) {
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // One modem through the case: each phase's host starts over with its
    // own script at its first dial.
    std::filesystem::create_directories(PathOf("modem"));
    testsupport::ModemPeer modem(PathOf("modem"), R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    OnData([] {
        AddUs(1, "54", kVisa, 2500, 59999, 7);
        AddUs(2, "CR", kMc, 1000, 59999, 7);
    });
    const std::vector<std::string> settle = {"ShowSendingMerchantDialog", "59999"};
    {
        modem.NextCase(
            R"({"host": "settle", "commit_at_trailer": true, "drop_after_trailer": {"7": true}})");
        const HostResult r = Run("window box\nanswer ok\nwindow #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("failure: "), std::string::npos) << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{"HPDDT"});
        EXPECT_EQ(Settled(modem), std::vector<std::string>{"007: 54 2500, CR 1000"});
        EXPECT_EQ(Stored(),
                  (std::map<std::uint32_t, std::string>{{1, "7 pending"}, {2, "7 pending"}}));
    }
    modem.NextCase(R"({"host": "settle"})");
    const HostResult r = Run("window box\nanswer yes\nwindow #3130\nclick 1\n", {settle});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("failure: "), std::string::npos) << r.err;
    EXPECT_EQ(Batches(modem), std::vector<std::string>{});
    EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{{1, "7 today"}, {2, "7 today"}}));
}

// Two merchants: the first batch is accepted, then the call drops after
// the second's trailer. The first batch's records are marked, the second's
// stay pending without a redial, and a later run sends only the second.
TEST_F(SettlementExportsHostTest, AfterAnAcceptedBatchADroppedLineLeavesOnlyTheNextPending) {
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // One modem through the case: each phase's host starts over with its
    // own script at its first dial.
    std::filesystem::create_directories(PathOf("modem"));
    testsupport::ModemPeer modem(PathOf("modem"), R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    AddSecondMerchant();
    OnData([] {
        AddUs(1, "54", kVisa, 2500, 59999, 7);
        AddUs(2, "54", kMc, 1000, 59999, 7);
        AddUs(3, "54", kVisa, 4000, 60001, 4);
    });
    {
        modem.NextCase(
            R"({"host": "settle", "batches": [{}, {}], "drop_after_trailer": {"4": true}})");
        const HostResult r =
            Run("window box\nanswer ok\nwindow #3130\nclick 1\n", {{"ShowSendingDialog"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("failure: "), std::string::npos) << r.err;
        EXPECT_EQ(Batches(modem), (std::vector<std::string>{"HPDDT", "HPDT"}));
        EXPECT_EQ(Settled(modem), std::vector<std::string>{"007: 54 2500, 54 1000"});
        EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{
                                {1, "7 today"}, {2, "7 today"}, {3, "4 pending"}}));
    }
    modem.NextCase(R"({"host": "settle"})");
    const HostResult r = Run(kResendAsItWent + "window #3130\nclick 1\n", {{"ShowSendingDialog"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Batches(modem), std::vector<std::string>{"HPDT"});
    EXPECT_EQ(Settled(modem), std::vector<std::string>{"004: 54 4000"});
    EXPECT_EQ(Stored()[3], "4 today");
}

// What the processor accepted is journalled before it is marked: a record
// locked by another workstation at the marking, or a run killed before it,
// is marked by the next run before it sends anything, and never sent again.
TEST_F(SettlementExportsHostTest, AnAcceptedRecordThatCannotBeMarkedIsMarkedByTheNextRunNeverSent) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> locked;
        bool killed;
    };
    const Case cases[] = {
        {"one locked", {2}, false},
        {"all locked, run killed", {11, 12}, true},
    };
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    testsupport::ModemPeer modem(PathOf("host"), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    const std::vector<std::string> settle = {"ShowSendingMerchantDialog", "59999"};
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t first = c.killed ? 11 : 1;
        const std::uint16_t batch = c.killed ? 8 : 7;
        OnData([&] {
            AddUs(first, "54", kVisa, 2500, 59999, batch);
            AddUs(first + 1, "CR", kMc, 1000, 59999, batch);
        });
        const std::string before = Log();
        OnData([&] {
            // This workstation holds the records locked during the run.
            using namespace tekra;
            DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
            std::vector<std::unique_ptr<BaseVISANETTRANS_LIB>> held;
            for (std::uint32_t id : c.locked) {
                held.push_back(std::make_unique<BaseVISANETTRANS_LIB>(file));
                ASSERT_GT(
                    held.back()->FindByValues(*IndexNamed(file, "LINKED TRANS ID"), false, {id}),
                    0);
            }
            if (!c.killed) {
                const HostResult r = Run("window #3130\nclick 1\n", {settle});
                EXPECT_EQ(r.exitCode, 0) << r.err;
            } else {
                // The user never closes the window: the run is killed once
                // it has tried to mark the records (the front desk's
                // program is ended first; the next run starts another).
                CloseDesk();
                const testsupport::RunningHost host = testsupport::StartHost(
                    scratch_, Args("window \"No such window\"\nclick 1\n", {settle}), "kill");
                EXPECT_TRUE(testsupport::WaitUntil([&] {
                    return CountIn(Log().substr(before.size()), "Cannot Lock the Visanet record") >=
                           2;
                }));
                ::kill(host.pid, SIGKILL);
                testsupport::FinishHost(host);
            }
            for (auto& record : held) record->UnlockRecord();
        });
        ++sent;
        EXPECT_EQ(Batches(modem).size(), static_cast<std::size_t>(sent));
        const std::map<std::uint32_t, std::string> stored = Stored();
        for (std::uint32_t id : {first, first + 1}) {
            const bool locked = std::count(c.locked.begin(), c.locked.end(), id) != 0;
            EXPECT_EQ(stored.at(id), std::to_string(batch) + (locked ? " pending" : " today"));
            EXPECT_EQ(Journal().find(FormatJournal(id, batch)) != std::string::npos, locked) << id;
        }
        // The next run marks them first and has nothing to send.
        const HostResult r = Run("window #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Batches(modem).size(), static_cast<std::size_t>(sent));
        for (std::uint32_t id : {first, first + 1}) {
            EXPECT_EQ(Stored().at(id), std::to_string(batch) + " today") << id;
            EXPECT_EQ(Journal().find(FormatJournal(id, batch)), std::string::npos) << id;
        }
    }
}

// A "duplicate batch" answer: the processor holds that batch already. Its
// records are held out of every later run (the pending list says so) until
// the operator decides; nothing is resent.
TEST_F(SettlementExportsHostTest, ADuplicateBatchIsHeldAndNeverResentByItself) {
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // One modem through the case: each phase's host starts over with its
    // own script at its first dial.
    std::filesystem::create_directories(PathOf("modem"));
    testsupport::ModemPeer modem(PathOf("modem"), R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    OnData([] {
        AddUs(1, "54", kVisa, 2500, 59999, 7);
        AddUs(2, "54", kMc, 1000, 59999, 7);
    });
    const std::vector<std::string> settle = {"ShowSendingMerchantDialog", "59999"};
    {
        modem.NextCase(R"({"host": "settle", "batches": [{"code": "Q"}]})");
        const HostResult r = Run("window box\nanswer ok\nwindow #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("box: "), std::string::npos);
        EXPECT_NE(r.err.find("Duplicate Batch Number Submitted"), std::string::npos) << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{"HPDDT"});
    }
    EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{{1, "0 pending"}, {2, "0 pending"}}));
    modem.NextCase(R"({"host": "settle"})");
    // The pending list shows them held; a later run sends nothing. It runs
    // in a program of its own, whose record is written as it ends.
    CloseDesk();
    const HostResult r =
        Run("window #3141\nclick 2\nwindow box\nanswer ok\nwindow #3130\nclick 1\n",
            {{"ShowPendingDialog", "0", "1"}, settle});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    CloseDesk();
    const std::string record = testsupport::ReadFileBytes(deskRecord_);
    EXPECT_NE(record.find(tekra::kHeldBatchText), std::string::npos) << record;
    // The settlement says what it leaves out before its window.
    EXPECT_NE(r.err.find("left out of this settlement"), std::string::npos) << r.err;
    EXPECT_EQ(Batches(modem), std::vector<std::string>{});
    EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{{1, "0 pending"}, {2, "0 pending"}}));
}

// A sale the processor accepted but whose record another workstation held
// at the marking (journalled) is the bank's to deposit: a reversal marks it
// settled and is refused as for a settled sale, and DeleteCCTrans keeps it;
// no call goes out for either.
TEST_F(SettlementExportsHostTest, AJournalledAcceptanceIsNeverVoided) {
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    testsupport::ModemPeer modem(PathOf("host"), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    OnData([] {
        AddUs(31, "54", kVisa, 2500, 59999, 9);
        AddUs(32, "54", kMc, 1000, 59999, 9);
        // With the retrieval reference a void needs.
        for (std::uint32_t id : {31u, 32u}) {
            tekra::CountryRecord r(0);
            ASSERT_TRUE(r.FindLinked(id));
            ASSERT_EQ(r.Record().LockRecord(), 1);
            r.Us()->strRefNumber = "123456789012";
            ASSERT_EQ(r.Record().Update(), 1);
            r.Record().UnlockRecord();
        }
    });
    OnData([&] {
        using namespace tekra;
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        std::vector<std::unique_ptr<BaseVISANETTRANS_LIB>> held;
        for (std::uint32_t id : {31u, 32u}) {
            held.push_back(std::make_unique<BaseVISANETTRANS_LIB>(file));
            ASSERT_GT(held.back()->FindByValues(*IndexNamed(file, "LINKED TRANS ID"), false, {id}),
                      0);
        }
        const HostResult r =
            Run("window #3130\nclick 1\n", {{"ShowSendingMerchantDialog", "59999"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (auto& record : held) record->UnlockRecord();
    });
    ASSERT_EQ(Stored(),
              (std::map<std::uint32_t, std::string>{{31, "9 pending"}, {32, "9 pending"}}));
    const auto dials = [&] {
        int count = 0;
        for (const std::string& line : modem.Transcript())
            if (line.find(R"("event": "dial")") != std::string::npos) ++count;
        return count;
    };
    const int dialled = dials();
    const HostResult r =
        Run("window box\nanswer ok\nwindow box\nanswer ok\n",
            {{"ReverseTransaction", "31", "Ann Holloway\n12 Elm Road", "@null"},
             {"DeleteCCTrans", "32", "Ann Holloway", "Ann Holloway\n12 Elm Road", "Dental"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto result = [&](const std::string& name) {
        const auto at = r.out.find(name + "(");
        const auto equals = at == std::string::npos ? at : r.out.find(") = ", at);
        if (equals == std::string::npos) return std::string();
        return r.out.substr(equals + 4, r.out.find('\n', equals) - equals - 4);
    };
    EXPECT_EQ(result("ReverseTransaction"), "0") << r.out;
    EXPECT_EQ(result("DeleteCCTrans"), "0") << r.out;
    EXPECT_NE(r.err.find("This transaction has been settled."), std::string::npos) << r.err;
    EXPECT_EQ(dials(), dialled);
    EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{{31, "9 today"}, {32, "9 today"}}));
}

// A sale whose settlement batch went out without an answer, or whose batch
// is held, may be deposited by the processor: it is neither voided nor
// deleted (no call goes out, the front desk is told why), and the unanswered
// batch goes again as it went, that sale in it.
TEST_F(SettlementExportsHostTest, ASaleOfAnUnansweredOrHeldBatchIsNeitherVoidedNorDeleted) {
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // One modem through the case: each phase's host starts over with its
    // own script at its first dial.
    std::filesystem::create_directories(PathOf("modem"));
    testsupport::ModemPeer modem(PathOf("modem"), R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    OnData([] {
        AddUs(1, "54", kVisa, 2500, 59999, 7);
        AddUs(2, "CR", kMc, 1000, 59999, 7);
        AddUs(3, "54", kVisa, 1250, 59999, 7);
        for (std::uint32_t id : {1u, 3u}) {
            tekra::CountryRecord r(0);
            ASSERT_TRUE(r.FindLinked(id));
            ASSERT_EQ(r.Record().LockRecord(), 1);
            r.Us()->strRefNumber = "123456789012";
            ASSERT_EQ(r.Record().Update(), 1);
            r.Record().UnlockRecord();
        }
    });
    const std::vector<std::string> settle = {"ShowSendingMerchantDialog", "59999"};
    // Deletes 1 and reverses 3: both refused, no call; the records stay.
    const auto tryToTakeBack = [&](const char* name, const char* says,
                                   const std::map<std::uint32_t, std::string>& stored) {
        SCOPED_TRACE(name);
        modem.NextCase(R"({"code": "00"})");
        const HostResult r =
            Run("window box\nanswer ok\nwindow box\nanswer ok\n",
                {{"DeleteCCTrans", "1", "Ann Holloway", "Ann Holloway\n12 Elm Road", "Dental"},
                 {"ReverseTransaction", "3", "Ann Holloway\n12 Elm Road", "@null"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const char* call : {"DeleteCCTrans(", "ReverseTransaction("}) {
            const auto at = r.out.find(call);
            ASSERT_NE(at, std::string::npos) << r.out;
            EXPECT_EQ(r.out.substr(r.out.find(") = ", at), 6), ") = 0\n") << r.out;
        }
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        for (const std::string& line : modem.Transcript())
            EXPECT_EQ(line.find(R"("event": "dial")"), std::string::npos) << line;
        EXPECT_EQ(Stored(), stored);
    };
    {
        // The call drops after the trailer: batch 7 may be at the processor.
        modem.NextCase(R"({"host": "settle", "drop_after_trailer": {"7": true}})");
        const HostResult r = Run("window box\nanswer ok\nwindow #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    tryToTakeBack("unanswered", "has not been answered",
                  {{1, "7 pending"}, {2, "7 pending"}, {3, "7 pending"}});
    {
        // Batch 7 goes again as it went and is answered "duplicate": held.
        modem.NextCase(R"({"host": "settle", "batches": [{"code": "Q"}]})");
        const HostResult r =
            Run(kResendAsItWent + "window box\nanswer ok\nwindow #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{"HPDDDT"});
    }
    tryToTakeBack("held", "is held", {{1, "0 pending"}, {2, "0 pending"}, {3, "0 pending"}});
}

// Another workstation settles merchant 59999 (its claim held by the test's
// process): this one is told so and numbers and sends nothing; once that
// one is over, the same export settles.
TEST_F(SettlementExportsHostTest, ASecondWorkstationSendsNothingWhileASettlementRuns) {
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    OnData([] { AddUs(1, "54", kVisa, 2500, 59999, 0); });
    testsupport::ModemPeer modem(PathOf("host"), R"({"host": "settle"})");
    ASSERT_TRUE(modem.Ready());
    const std::vector<std::string> settle = {"ShowSendingMerchantDialog", "59999"};
    {
        const tekra::SettlementClaim running(Data(), {59999}, nullptr);
        ASSERT_TRUE(running.Held());
        const HostResult r = Run("window box\nanswer ok\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("A settlement for merchant 59999 is running on another workstation"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{});
        EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{{1, "0 pending"}}));
    }
    const HostResult r = Run("window #3130\nclick 1\n", {settle});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Batches(modem).size(), 1u);
    EXPECT_EQ(Stored().at(1).substr(Stored().at(1).find(' ')), " today");
}

// The line drops after the trailer of batch 7: the processor may hold it.
// A sale taken afterwards is never put in batch 7: the resent batch 7 is
// answered "duplicate" and held with exactly its own records, and the new
// sale is settled in a batch of its own.
TEST_F(SettlementExportsHostTest, ANewSaleIsNeverHeldWithABatchThatMayBeAtTheProcessor) {
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // One modem through the case: each phase's host starts over with its
    // own script at its first dial.
    std::filesystem::create_directories(PathOf("modem"));
    testsupport::ModemPeer modem(PathOf("modem"), R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    OnData([] {
        AddUs(1, "54", kVisa, 2500, 59999, 7);
        AddUs(2, "CR", kMc, 1000, 59999, 7);
    });
    const std::vector<std::string> settle = {"ShowSendingMerchantDialog", "59999"};
    {
        modem.NextCase(R"({"host": "settle", "drop_after_trailer": {"7": true}})");
        const HostResult r = Run("window box\nanswer ok\nwindow #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    OnData([] { AddUs(3, "54", kVisa, 3000, 59999, 0); });
    {
        modem.NextCase(R"({"host": "settle", "batches": [{"code": "Q"}]})");
        const HostResult r =
            Run(kResendAsItWent + "window box\nanswer ok\nwindow #3130\nclick 1\n", {settle});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{"HPDDT"});
    }
    std::map<std::uint32_t, std::string> stored = Stored();
    EXPECT_EQ(stored[1], "0 pending");
    EXPECT_EQ(stored[2], "0 pending");
    const std::string number = stored[3].substr(0, stored[3].find(' '));
    EXPECT_NE(number, "7");
    EXPECT_EQ(stored[3], number + " pending");
    modem.NextCase(R"({"host": "settle"})");
    // The held batch's records are left out, and the box says why.
    const HostResult r = Run("window box\nanswer ok\nwindow #3130\nclick 1\n", {settle});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("These transactions were left out of this settlement; nothing of them "
                         "was sent: LinkedTrans- 1, 2: This transaction's settlement batch is "
                         "held"),
              std::string::npos)
        << r.err;
    char three[4];
    std::snprintf(three, sizeof three, "%03d", std::atoi(number.c_str()));
    EXPECT_EQ(Settled(modem), std::vector<std::string>{std::string(three) + ": 54 3000"});
    stored = Stored();
    EXPECT_EQ(stored[3], number + " today");
    EXPECT_EQ(stored[1], "0 pending");
}

// An acceptance is read against the batch it answers: one naming another
// batch accepts nothing; one whose count disagrees is held for the operator
// with a box. Either way no record is marked.
TEST_F(SettlementExportsHostTest, AnAnswerForAnotherBatchOrCountAcceptsNothing) {
    struct Case {
        const char* name;
        const char* response;
        const char* script;
        const char* logged;
    };
    const Case cases[] = {
        {"another batch", "K1.ZR@@@@0000000050000000000001500GB  123ACCEPTED ",
         "window #3130\nclick 1\n", "The answer names batch 123, not batch 7"},
        {"fewer records", "K1.ZR@@@@0000000040000000000001500GB  007ACCEPTED ",
         "window box\nanswer ok\nwindow #3130\nclick 1\n",
         "Number of Transactions settled not agree with the original request."},
    };
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // One settlement host answers the cases, each with its case's script.
    const std::string folder = PathOf("peer");
    std::filesystem::create_directories(folder);
    testsupport::ModemPeer modem(folder, R"({"restart_on_change": true})");
    ASSERT_TRUE(modem.Ready());
    std::uint32_t first = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnData([&] {
            AddUs(first, "54", kVisa, 2500, 59999, 7);
            AddUs(first + 1, "CR", kMc, 1000, 59999, 7);
        });
        modem.NextCase(std::string(R"({"host": "settle", "batches": [{"response": ")") +
                       c.response + R"("}]})");
        const std::string before = Log();
        const HostResult r = Run(c.script, {{"ShowSendingMerchantDialog", "59999"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{"HPDDT"});
        const std::map<std::uint32_t, std::string> stored = Stored();
        EXPECT_EQ(stored.at(first), "7 pending");
        EXPECT_EQ(stored.at(first + 1), "7 pending");
        EXPECT_NE(Log().substr(before.size()).find(c.logged), std::string::npos);
        // Out of the way of the next case.
        OnData([&] {
            using namespace tekra;
            DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
            for (std::uint32_t id : {first, first + 1}) {
                BaseVISANETTRANS_LIB rec(file);
                ASSERT_GT(rec.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), false, {id}), 0);
                rec.DateSettled.SetSerial(3);
                ASSERT_EQ(rec.Update(), 1);
                rec.UnlockRecord();
            }
        });
        first += 2;
    }
}

// A settlement journal that is there and cannot be read stops the run
// before anything is sent or changed, with a box that says so.
TEST_F(SettlementExportsHostTest, AJournalThatCannotBeReadStopsTheRunBeforeAnythingIsSent) {
    HostResult init = Run("window \"Open Settings File\"\nfile \"" + kSample + "\"\n", {});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    OnData([] { AddUs(1, "54", kVisa, 2500, 59999, 7); });
    const std::string journal = Data() + "/CCSettle.jnl";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"folder", [&] { std::filesystem::create_directory(journal); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
        {"huge",
         [&] {
             testsupport::WriteFileBytes(journal, "");
             std::filesystem::resize_file(journal, 17u << 20);
         }},
    };
    testsupport::ModemPeer modem(PathOf("host"), R"({"host": "settle", "batches": [{}]})");
    ASSERT_TRUE(modem.Ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(journal);
        c.make();
        const HostResult r = Run("window box\nanswer ok\nwindow #3130\nclick 1\n",
                                 {{"ShowSendingMerchantDialog", "59999"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("The journal CCSettle.jnl of the data folder cannot be read"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Batches(modem), std::vector<std::string>{});
        EXPECT_EQ(Stored(), (std::map<std::uint32_t, std::string>{{1, "7 pending"}}));
        EXPECT_TRUE(std::filesystem::exists(journal));
    }
    std::filesystem::remove_all(journal);
}

}  // namespace
}  // namespace frametest
