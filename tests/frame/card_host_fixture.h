#pragma once
// The fixture of the end-to-end card tests: a scratch folder for tekra-host
// with its registry store, the print recorder as print command, the data
// folder initialised from the sample terminal settings, runs of the driver
// with a scripted user, the peers' requests as text, and records written as
// another workstation of the installation writes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/devices/comports.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/printing/printing.h"
#include "tests/support/card_scan.h"
#include "tests/support/hostrun.h"
#include "tests/support/stored_sale.h"
#include "tests/support/testsupport.h"
#include "tests/support/workstation.h"

namespace frametest {

using testsupport::HostResult;

const std::string kSample = testsupport::PrivateSample("VisaNet.ini");
constexpr char kVisa[] = "4111111111111111";
constexpr char kApproved[] = R"({"code": "00", "approval": "123456", "text": "APPROVED"})";
// A partial approval of $7.50; a void is approved.
constexpr char kPartial[] =
    R"({"code": "10", "approval": "222222", "text": "PARTIAL", "partial_amount": 750,)"
    R"( "by_code": {"59": {"code": "00", "approval": "", "text": "REVERSED"}}})";
constexpr char kPatientAddress[] = "Ann Holloway\n12 Elm Road";
constexpr char kPracticeAddress[] = "Bright Smile Dental\n1 Main St\nSpringfield";

inline void SetValue(platform::Hive hive, const std::string& key, const std::string& name,
                     std::uint32_t type, const void* data, std::size_t size) {
    ASSERT_EQ(platform::RegCreateKey(hive, key), platform::RegStatus::Ok);
    ASSERT_EQ(platform::RegSetValue(hive, key, name, type, data, size), platform::RegStatus::Ok);
}
inline void SetText(platform::Hive hive, const std::string& key, const std::string& name,
                    const std::string& value) {
    SetValue(hive, key, name, platform::REG_SZ, value.c_str(), value.size() + 1);
}

class CardHostFixture : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        std::filesystem::create_directories(Data());
        std::filesystem::create_directories(Jobs());
        // The peers write the host's registry store.
        ::setenv("TEKRA_REGISTRY_ROOT", scratch_.Registry().c_str(), 1);
        // The shell's recorder: a job's start costs a shell's, not an
        // interpreter's.
        SetText(platform::HKEY_LOCAL_MACHINE, platform::kPrintingKey, "Command",
                "/bin/sh \"" + testsupport::PeersFolder() + "/print_recorder.sh\" \"" + Jobs() +
                    "\" -d <printer> -n <copies> -t <title> <file>");
        SetText(platform::HKEY_LOCAL_MACHINE, platform::kPrintingKey, "Printer", "FrontDesk");
    }
    // One processor serves a suite's cases, each with its own script (taken
    // at the case's first post) and transcript: `SharedProcessor` hands it
    // to a case, its CA in the case's registry store; what it refused in a
    // case fails that case. It ends with the suite.
    static void TearDownTestSuite() {
        delete sharedProcessor_;
        sharedProcessor_ = nullptr;
        if (!sharedPeers_.empty()) std::filesystem::remove_all(sharedPeers_);
        sharedPeers_.clear();
    }
    testsupport::ProcessorPeer& SharedProcessor(const std::string& script) {
        if (sharedProcessor_ == nullptr) {
            sharedPeers_ = testsupport::MakeTestFolder();
            std::filesystem::create_directories(sharedPeers_ + "/processor");
            sharedProcessor_ = new testsupport::ProcessorPeer(sharedPeers_ + "/processor",
                                                              R"({"restart_on_change": true})");
        }
        sharedProcessor_->NextCase(script);
        servedThisCase_ = true;
        SetText(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Https", "CAFile",
                sharedPeers_ + "/processor/ca/ca.pem");
        return *sharedProcessor_;
    }
    void TearDown() override {
        if (servedThisCase_)
            for (const std::string& line : sharedProcessor_->TakeFailures())
                ADD_FAILURE() << "the processor refused what the terminal sent: " << line;
        // The receipts' text holds no full card number either.
        for (int job = 1; job <= JobCount(); ++job) {
            const std::string pdf = Jobs() + "/job-" + std::to_string(job) + ".pdf";
            EXPECT_TRUE(testsupport::HoldsNoCardNumber(
                testsupport::ProgramOutput({"pdftotext", "-layout", pdf, "-"})))
                << pdf;
        }
        if (desk_.running.pid >= 0) CloseDesk();
        ::unsetenv("TEKRA_REGISTRY_ROOT");
        TempDirTest::TearDown();
    }
    std::string Data() const { return scratch_.root + "/data"; }
    // A folder of its own for a peer's transcript.
    std::string Folder(const std::string& name) const {
        const std::string folder = scratch_.root + "/" + name;
        std::filesystem::create_directories(folder);
        return folder;
    }
    std::string Jobs() const { return scratch_.root + "/jobs"; }
    std::string Log() const { return testsupport::ReadFileBytes(Data() + "/QNVital.log"); }
    int JobCount() const {
        int count = 0;
        while (std::filesystem::exists(Jobs() + "/job-" + std::to_string(count + 1) + ".args"))
            ++count;
        return count;
    }

    // Transactions over the modem (this workstation is not online).
    static void UseModem() {
        const unsigned char off[2] = {0, 0};
        SetValue(platform::HKEY_CURRENT_USER, "Software\\Calvora\\TEKRA", "OnlineEnabled",
                 platform::REG_BINARY, off, sizeof off);
    }
    // Over HTTPS to the processor peer: its host stands for the production
    // host, which the first initialisation writes into the merchant file.
    static void UseProcessor(const testsupport::ProcessorPeer& processor) {
        SetText(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA", "USGatewayHost",
                processor.Host());
    }

    // Refunds ask the refund vendor service at `url` (or `vendors`' own).
    static void UseRefundVendors(const std::string& url) {
        SetText(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA", "RefundVendorUrl", url);
    }
    static void UseRefundVendors(const testsupport::RefundVendorPeer& vendors) {
        UseRefundVendors(vendors.Url(testsupport::RefundVendorPeer::kServicePath));
    }

    std::vector<std::string> InitCall() const {
        return testsupport::InitCall(Data(), receiptOption_);
    }
    // The data folder initialised (the terminal settings imported).
    void Initialise() {
        const HostResult r = Run(ImportUser(), {});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Every later run needs the settings files this one makes.
        ASSERT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
        ASSERT_TRUE(std::filesystem::exists(Data() + "/Merchant.ini")) << r.out << r.err;
    }
    // The same by the front desk's program, which stays open (`OpenDesk`):
    // the practice's program that imported its settings goes on with the
    // next calls, those of `Call`, or those of the next `Run`, after which
    // it ends. One program's start in place of two.
    void InitialiseAndStayOpen() {
        const HostResult r = OpenDesk(ImportUser());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
        ASSERT_TRUE(std::filesystem::exists(Data() + "/Merchant.ini")) << r.out << r.err;
        deskTakesNextRun_ = true;
    }
    // Runs the initialisation, then `calls`, with the user's script (the
    // program `InitialiseAndStayOpen` left open runs the calls instead, and
    // ends).
    HostResult Run(const std::string& script, const std::vector<std::vector<std::string>>& calls) {
        if (deskTakesNextRun_ && desk_.running.pid >= 0) {
            deskTakesNextRun_ = false;
            HostResult r = Call(script, calls);
            const HostResult end = Finish(desk_.running);
            desk_.running.pid = -1;
            r.exitCode = r.exitCode == 0 ? end.exitCode : r.exitCode;
            r.out += end.out.substr(std::min(desk_.outSeen, end.out.size()));
            r.err += end.err.substr(std::min(desk_.errSeen, end.err.size()));
            return r;
        }
        // The run's own record: the record so far, written after its calls
        // (numbered as the run is).
        const std::string round =
            keepDesk_ && roundRecords_ ? PathOf("ui-" + std::to_string(runs_ + 1) + ".round") : "";
        std::vector<std::vector<std::string>> own = calls;
        if (!round.empty()) own.push_back({"TekraHostSaveRecord", round});
        if (keepDesk_ && desk_.running.pid >= 0) {
            std::vector<std::vector<std::string>> sent = {InitCall()};
            sent.insert(sent.end(), own.begin(), own.end());
            HostResult r = Call(script, sent);
            EXPECT_NE(r.out.find("InitQN_TEKRA("), std::string::npos) << r.err;
            if (!round.empty()) TakeRoundRecord(r, round);
            return r;
        }
        const std::vector<std::string> args = Args(script, own);
        HostResult r = keepDesk_ ? testsupport::OpenHostWith(desk_, scratch_, args,
                                                             "desk-" + std::to_string(runs_))
                                 : testsupport::RunHost(scratch_, args);
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.out));
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.err));
        EXPECT_NE(r.out.find("InitQN_TEKRA("), std::string::npos) << r.err;
        if (!round.empty()) {
            recordSaved_.clear();  // a new program's record
            TakeRoundRecord(r, round);
        }
        return r;
    }
    // From here on, each `Run` goes to the front desk's program, kept open
    // from one run to the next as a practice's program stays open through
    // the day: the first starts it, each later one is the initialisation
    // and the calls sent to it with a user of their own. A program started
    // beside the test (`Start`: another workstation, or one to be killed)
    // ends it first, as does `EndDesk`; the next `Run` starts another.
    void KeepDesk() { keepDesk_ = true; }
    // The same, and each run's record is its own (`lastRecord_`, what its
    // user met), as a program of its own would have written it.
    void KeepDeskWithRecords() {
        KeepDesk();
        roundRecords_ = true;
    }
    // The front desk's program ended, and each `Run` a program of its own
    // again (a restart that must find what the runs before left on disk).
    void EndDesk() {
        if (desk_.running.pid >= 0) CloseDesk();
        keepDesk_ = false;
        roundRecords_ = false;
    }
    // The desk's record so far, at `round`, cut to the run's own part: what
    // follows the record saved after the run before.
    void TakeRoundRecord(const HostResult& r, const std::string& round) {
        testsupport::TakeRunRecord(r.out, round, recordSaved_);
        lastRecord_ = round;
    }
    // The same, started and left running beside the test (another
    // workstation's program); `Finish` waits for it (a guard kills it after
    // 120 s).
    testsupport::RunningHost Start(const std::string& script,
                                   const std::vector<std::vector<std::string>>& calls) {
        if (keepDesk_ && desk_.running.pid >= 0) CloseDesk();
        return StartBeside(script, calls);
    }
    // The same, the front desk's program left open: it goes on as the
    // other workstation, its next `Run` made while this one runs.
    testsupport::RunningHost StartBeside(const std::string& script,
                                         const std::vector<std::vector<std::string>>& calls) {
        const std::vector<std::string> args = Args(script, calls);
        return testsupport::StartHost(scratch_, args, "started-" + std::to_string(runs_));
    }
    // A program started beside the test (as `Start`) that stops at the hold
    // point `point` until `Release`: `release` is the hold's writing end, -1
    // when the program never came that far (it is then killed, and `Finish`
    // gives what it wrote).
    struct HeldHost {
        testsupport::RunningHost running;
        int release = -1;
    };
    HeldHost StartHeld(const std::string& point,
                       const std::vector<std::vector<std::string>>& calls) {
        HeldHost held;
        const std::string hold = PathOf("hold-" + point);
        if (::mkfifo(hold.c_str(), 0600) != 0) {
            ADD_FAILURE() << "no hold at " << hold;
            return held;
        }
        ::setenv("TEKRA_TEST_HOLD", (point + ":" + hold).c_str(), 1);
        held.running = Start("", calls);
        ::unsetenv("TEKRA_TEST_HOLD");
        // The hold is open for reading once the program has come that far.
        const bool reached = testsupport::WaitUntil([&] {
            held.release = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return held.release >= 0;
        });
        if (!reached) ::kill(held.running.pid, SIGKILL);
        return held;
    }
    // Lets a held program go on past its hold point.
    void Release(HeldHost& held) {
        EXPECT_EQ(::write(held.release, "\n", 1), 1);
        ::close(held.release);
        held.release = -1;
    }
    HostResult Finish(const testsupport::RunningHost& running) {
        HostResult r = testsupport::FinishHost(running, 120);
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.out));
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.err));
        return r;
    }
    // The front desk's program kept open (tekra-host --input) for calls
    // that need no program of their own: started with the initialisation
    // as `Run` starts one; `Call` gives it calls with a user of their own
    // as `Run` gives a new program, and `CloseDesk` ends it.
    HostResult OpenDesk(const std::string& script = "") {
        const HostResult r = testsupport::OpenHostWith(desk_, scratch_, Args(script, {}),
                                                       "desk-" + std::to_string(runs_));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.out));
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.err));
        EXPECT_NE(r.out.find("InitQN_TEKRA("), std::string::npos) << r.err;
        return r;
    }
    HostResult Call(const std::string& script, const std::vector<std::vector<std::string>>& calls) {
        const std::string scriptPath = PathOf("ui-" + std::to_string(++runs_) + ".script");
        testsupport::WriteFileBytes(scriptPath, script);
        AllowCardNumbersIn(scriptPath);
        std::vector<std::vector<std::string>> sent = {{"TekraHostUseScript", scriptPath}};
        sent.insert(sent.end(), calls.begin(), calls.end());
        HostResult r = testsupport::SendCalls(desk_, sent);
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.out));
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.err));
        EXPECT_NE(r.out.find("TekraHostUseScript(\"" + scriptPath + "\") = 1"), std::string::npos)
            << r.out << r.err;
        return r;
    }
    void CloseDesk() {
        const HostResult r = Finish(desk_.running);
        desk_.running.pid = -1;
        deskTakesNextRun_ = false;
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string unread = r.err.substr(std::min(desk_.errSeen, r.err.size()));
        EXPECT_EQ(unread.find("failure: "), std::string::npos) << unread;
    }
    // The driver's arguments: the initialisation, then `calls`, with the
    // user's script (run numbered `runs_`, its record beside the script).
    std::vector<std::string> Args(const std::string& script,
                                  const std::vector<std::vector<std::string>>& calls) {
        const std::string scriptPath = PathOf("ui-" + std::to_string(++runs_) + ".script");
        testsupport::WriteFileBytes(scriptPath, script);
        AllowCardNumbersIn(scriptPath);
        lastRecord_ = PathOf("ui-" + std::to_string(runs_) + ".record");
        std::vector<std::string> args = {"--ui-script", scriptPath, "--ui-record", lastRecord_};
        const std::vector<std::string> init = InitCall();
        args.insert(args.end(), init.begin(), init.end());
        for (const auto& call : calls) {
            args.push_back("--");
            args.insert(args.end(), call.begin(), call.end());
        }
        return args;
    }
    // The user of the first initialisation: imports the sample terminal
    // settings.
    static std::string ImportUser() {
        return "window \"Open Settings File\"\nfile \"" + kSample + "\"\n";
    }
    // The user keys the test card.
    static std::string KeyCard() {
        return std::string("window #3001\ntype 3024 \"HOLLOWAY\"\ntype 3027 \"ANN\"\n") +
               "type 3020 \"" + kVisa +
               "\"\ntype 3029 \"1229\"\ntype 3033 \"123\"\ntype 3030 \"60601\"\n";
    }
    // The user keys the card, asks for a receipt, submits, takes OK and
    // prints.
    static std::string SaleScript() {
        return KeyCard() + "check 3154 1\nclick 3003\nclick 1\nwindow \"Print\"\nenter\n";
    }
    static std::vector<std::string> Sale(const std::string& linked, const std::string& cents) {
        return {"DoAuthorization", cents,           "0", "HOL01",          "59999", linked,
                "Ann Holloway",    kPatientAddress, "",  kPracticeAddress, "60601", "0"};
    }
    static std::vector<std::string> Info(const std::string& linked) {
        return {"RetrieveCCInfo", linked};
    }
    // The line a call printed: "Name(args...) = result" ("" when none).
    static std::string ResultOf(const std::string& out, const std::string& name, int nth = 1) {
        std::size_t at = 0;
        for (int i = 0; i < nth; ++i) {
            at = out.find(name + "(", i == 0 ? 0 : at + 1);
            if (at == std::string::npos) return "";
        }
        const auto equals = out.find(") = ", at);
        if (equals == std::string::npos) return "";
        return out.substr(equals + 4, out.find('\n', equals) - equals - 4);
    }
    // The requests a peer's transcript holds, as text ('*' masked, '|' for
    // the field separator).
    static std::vector<std::string> Requests(const testsupport::CheckedPeer& peer) {
        std::vector<std::string> requests;
        for (const std::string& line : peer.Transcript()) {
            std::string hex;
            const auto modem = line.find(R"("event": "request", "hex": ")");
            const auto https = line.find(R"("body": ")");
            if (modem != std::string::npos)
                hex = line.substr(modem + 28, line.find('"', modem + 28) - modem - 28);
            else if (https != std::string::npos)
                hex = line.substr(https + 9, line.find('"', https + 9) - https - 9);
            std::string text;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                const std::string pair = hex.substr(i, 2);
                const char c =
                    pair == "**" ? '*' : static_cast<char>(std::stoi(pair, nullptr, 16) & 0x7F);
                text += c == 0x1C ? '|' : c;
            }
            if (text.size() > 3) requests.push_back(text);
        }
        return requests;
    }

    // The gateway peer's script that takes the login UseCanadianGateway sets.
    static constexpr char kGatewayLogin[] = R"({"user": "tollis", "password": "gw-secret"})";
    // Inside Write: the practice becomes Canadian, its merchant on the gateway
    // peer at `host` (user "tollis", password "gw-secret").
    void UseCanadianGateway(const std::string& host) {
        using namespace tekra;
        PaymentSettings& settings = Settings();
        ASSERT_EQ(settings.LoadSettings("Practice.ini", "Merchant.ini", Data()), 1);
        settings.Practice.CountryCode.SetValue(124);
        settings.Merchant.GatewayHost = host.c_str();
        settings.Merchant.GatewayPath = kCanadianGatewayPath;
        settings.Merchant.OnlineUser = "tollis";
        settings.Merchant.OnlineMerchantId = "1";
        settings.Merchant.OnlinePassword = "gw-secret";
        ASSERT_EQ(settings.SaveSettings("Practice.ini", "Merchant.ini", Data(), 1, 0), 1);
    }

    // Writes records with the record classes, as another workstation of the
    // installation (the driver's registry store) does.
    template <class Fill>
    void Write(Fill&& fill) {
        testsupport::AsAnotherWorkstation(scratch_, Data(), fill);
    }
    // A card on file (settled "01021850", batch 2000) with the names given,
    // of the practice's merchant or of `merchant`.
    static void AddCard(std::uint32_t linked, const char* first, const char* last,
                        std::uint16_t merchant = 59999) {
        testsupport::StoredSale::Us(linked)
            .Holder(first, last)
            .Card(kVisa)
            .Expiry("1229")
            .Postal("60601")
            .Code("CD")
            .Present('@')
            .Keyed()
            .Settled(1)
            .Batch(2000)
            .Authorized()
            .Merchant(merchant)
            .Add();
    }
    // An approved United States sale of `cents` on `number`; a card-data
    // record (settled "01021850", batch 2000) with `cardData`; for
    // `merchant`.
    static void AddUs(std::uint32_t linked, const char* number, std::int32_t cents,
                      bool cardData = false, std::uint32_t merchant = 59999) {
        testsupport::StoredSale sale = testsupport::StoredSale::Us(linked);
        sale.Holder("ANN", "HOLLOWAY")
            .Card(number)
            .Expiry("1229")
            .Postal("60601")
            .Patient("Ann Holloway")
            .Account("HOL01")
            .Kind(testsupport::SaleKind::kSale)
            .Present('M')
            .Keyed()
            .Approval("123456")
            .UsFields([](tekra::BaseVISANETTRANS_LIB& r) {
                r.ResponseCode = "00";
                r.strRefNumber = "123456789012";
            })
            .Date(tekra::SYSDATE::Today().Serial())
            .Time(101500)
            .Amount(cents)
            .Sequence(3)
            .Authorized()
            .Merchant(static_cast<std::uint16_t>(merchant));
        if (cardData) sale.Settled(1).Batch(2000);
        sale.Add();
    }
    // A keyed Canadian sale of $25.00 on the test card; the test names the
    // rest and stores it.
    static testsupport::StoredSale CanadianSale(std::uint32_t linked) {
        testsupport::StoredSale sale = testsupport::StoredSale::Canadian(linked);
        sale.AnnHollowaysVisa().Kind(testsupport::SaleKind::kSale).Keyed().Amount(2500);
        return sale;
    }

    // The Canadian card on file of merchant 59999 or `merchant` (the card
    // data captured at the front desk), linked id `linked`.
    static void AddCanadianCardOnFile(std::uint32_t linked, std::uint16_t merchant = 59999) {
        CanadianSale(linked)
            .Present('M')
            .Code("CaptureData")
            .Settled(1)
            .Batch(2000)
            .Authorized()
            .Merchant(merchant)
            .Add();
    }

    // An authorised Canadian charge of merchant 59999, keyed at the front
    // desk, that the gateway knows by `reference`.
    static testsupport::StoredSale GatewayCharge(std::uint32_t linked, int reference) {
        testsupport::StoredSale sale = CanadianSale(linked);
        sale.Present('M')
            .CanadianFields(
                [reference](tekra::BaseGLOBALTRANS_LIB& r) { r.PNRef.SetValue(reference); })
            .Authorized()
            .Merchant(59999);
        return sale;
    }

#ifdef TEKRA_ACCESS_CODE_PROGRAM  // the suites given support's command
    // Support's access code for the practice, as the user types it: support
    // makes its master key and the practice's key, the installer installs
    // that key here, and support issues the number for this hour.
    std::string SupportCode() {
        const auto tool = [&](const std::vector<std::string>& args) {
            const HostResult r = testsupport::RunProgram(scratch_, TEKRA_ACCESS_CODE_PROGRAM, args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            return r.out;
        };
        const std::string master = PathOf("master.key"), practice = PathOf("practice.key");
        tool({"new-master", master});
        tool({"practice-key", master, kSupportVelmorId, practice});
        tool({"install", practice});
        const std::tm local = platform::LocalTime(std::time(nullptr));
        char date[32], hour[8];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
        std::snprintf(hour, sizeof hour, "%02d", local.tm_hour);
        return SupportGate(tool({"issue", master, kSupportVelmorId, date, hour}).substr(0, 12));
    }
#endif
    // The access code dialog answered with `number`.
    static std::string SupportGate(const std::string& number) {
        return std::string("window #3250\ntype 3021 \"") + kSupportVelmorId + "\"\ntype 3009 \"" +
               number + "\"\nclick 1\n";
    }
    static constexpr char kSupportVelmorId[] = "31415926";

    inline static std::string sharedPeers_;
    inline static testsupport::ProcessorPeer* sharedProcessor_ = nullptr;
    bool servedThisCase_ = false;
    testsupport::HostScratch scratch_;
    testsupport::OpenHost desk_;
    bool deskTakesNextRun_ = false;
    bool keepDesk_ = false;
    bool roundRecords_ = false;
    // The desk's record as saved after its last run.
    std::string recordSaved_;
    // The record of the scripted user of the program started last (written
    // as it ends).
    std::string lastRecord_;
    int runs_ = 0;
    std::string receiptOption_ = "1";
};

}  // namespace frametest
