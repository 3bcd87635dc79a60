// The report exports and the outstanding checks of the real library, driven
// through tekra-host by the scripted user, on records written by the record
// classes; printed jobs go to the print recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QN_TEKRA/cards/PrintHelper.h"
#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/os/registry.h"
#include "platform/printing/printing.h"
#include "tests/support/card_scan.h"
#include "tests/support/hostrun.h"
#include "tests/support/load_fixture.h"
#include "tests/support/stored_sale.h"
#include "tests/support/testsupport.h"
#include "tests/support/workstation.h"

namespace frametest {
namespace {

using namespace tekra;
using testsupport::HostResult;
using testsupport::RunHost;

const std::string kSample = testsupport::PrivateSample("VisaNet.ini");
constexpr const char kVisa[] = "4111111111111111";

struct Row {
    std::uint32_t id;
    int age = 0;  // days since the authorization
    bool authorized = true;
    std::uint16_t settled = 0;
    std::uint16_t batch = 0;
    const char* code = "54";
};

std::uint16_t Today() {
    return SYSDATE::Today().Serial();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PrintExportsTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        std::filesystem::create_directories(Data());
        std::filesystem::create_directories(PathOf("jobs"));
        testsupport::WriteFileBytes(PathOf("import.script"),
                                    "window \"Open Settings File\"\nfile \"" + kSample + "\"\n");
        const HostResult init =
            RunHost(scratch_, Init({"--ui-script", PathOf("import.script"), "--unload"}, {}));
        ASSERT_EQ(init.exitCode, 0) << init.err;
        ASSERT_TRUE(Has(init.out, ") = 1\n")) << init.out;
        Write([this] {
            SetPrinting("Command", "/bin/sh \"" + testsupport::PeersFolder() +
                                       "/print_recorder.sh\" \"" + PathOf("jobs") +
                                       "\" -d <printer> -n <copies> -o collate=true -t <title> "
                                       "<file>");
            SetPrinting("Printer", "FrontDesk");
        });
    }
    std::string Data() const { return scratch_.root + "/data"; }

    static void SetPrinting(const std::string& name, const std::string& value) {
        ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, platform::kPrintingKey),
                  platform::RegStatus::Ok);
        ASSERT_EQ(platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kPrintingKey, name,
                                        platform::REG_SZ, value.c_str(), value.size() + 1),
                  platform::RegStatus::Ok);
    }

    // The driver's arguments: `front`, initialisation, then the calls (an
    // empty word separates calls).
    std::vector<std::string> Init(std::vector<std::string> front,
                                  const std::vector<std::string>& calls) {
        front.insert(front.end(), {"InitQN_TEKRA", "Merchant.ini", "Practice.ini", Data(), "59999",
                                   "Front", "", "", "", "", "0", ""});
        if (!calls.empty()) front.push_back("--");
        for (const std::string& c : calls) front.push_back(c.empty() ? "--" : c);
        return front;
    }
    // Runs the initialisation and the calls with the script `script` (no
    // step when empty) in the front desk's program, kept open from one run
    // to the next as a practice's program stays open through the day: the
    // first run starts it (tekra-host --input), each later one is sent to
    // it with a user of its own. Each run's record (`Record`) is its own:
    // the record so far, written after its calls, from where the run
    // before left it.
    HostResult Run(const std::string& script, const std::vector<std::string>& calls) {
        const std::string run = std::to_string(++runs_);
        const std::string scriptPath = PathOf("run-" + run + ".script");
        testsupport::WriteFileBytes(scriptPath, script);
        record_ = PathOf("run-" + run + ".record");
        std::vector<std::vector<std::string>> sent = {{}};
        for (const std::string& word : Init({}, calls)) {
            if (word == "--")
                sent.emplace_back();
            else
                sent.back().push_back(word);
        }
        sent.push_back({"TekraHostSaveRecord", record_});
        HostResult r;
        if (desk_.running.pid >= 0) {
            sent.insert(sent.begin(), {"TekraHostUseScript", scriptPath});
            r = testsupport::SendCalls(desk_, sent);
            EXPECT_TRUE(Has(r.out, "TekraHostUseScript(\"" + scriptPath + "\") = 1"))
                << r.out << r.err;
        } else {
            deskRecord_ = PathOf("desk-" + run + ".record");
            recordSaved_.clear();
            std::vector<std::string> args = {"--ui-script", scriptPath, "--ui-record", deskRecord_};
            for (const auto& call : sent) {
                if (&call != &sent.front()) args.push_back("--");
                args.insert(args.end(), call.begin(), call.end());
            }
            r = testsupport::OpenHostWith(desk_, scratch_, args, "desk-" + run);
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        testsupport::TakeRunRecord(r.out, record_, recordSaved_);
        return r;
    }
    // Ends the front desk's program: it exits with 0, leaves no failure of
    // its user unread, and what it wrote holds no card number.
    void CloseDesk() { testsupport::CloseOpenHost(desk_, deskRecord_); }
    void TearDown() override {
        CloseDesk();
        TempDirTest::TearDown();
    }
    std::string Log() { return testsupport::ReadFileBytes(Data() + "/QNVital.log"); }
    std::string Record() { return testsupport::ReadFileBytes(record_); }

    int JobCount() const {
        int count = 0;
        while (std::filesystem::exists(PathOf("jobs/job-" + std::to_string(count + 1) + ".args")))
            ++count;
        return count;
    }
    std::string JobText(int job) const {
        return testsupport::ProgramOutput(
            {"pdftotext", "-layout", PathOf("jobs/job-" + std::to_string(job) + ".pdf"), "-"});
    }
    std::string JobArgs(int job) const {
        return testsupport::ReadFileBytes(PathOf("jobs/job-" + std::to_string(job) + ".args"));
    }

    // Opens the data folder as a workstation of the same installation (the
    // driver's registry store) does, runs `fill` and closes it again.
    template <class Fill>
    void Write(Fill&& fill) {
        testsupport::AsAnotherWorkstation(scratch_, Data(), fill);
    }
    static void Add(const Row& row) {
        testsupport::StoredSale::Us(row.id)
            .Account("ACC7")
            .Code(row.code)
            .Card(kVisa)
            .Holder("Jane", "Holloway")
            .Patient("Patient " + std::to_string(row.id))
            .Approval("OK1234")
            .Date(static_cast<std::uint16_t>(Today() - row.age))
            .Time(101500)
            .AuthAmount(1234)
            .Authorized(row.authorized)
            .Settled(row.settled)
            .Batch(row.batch)
            .Merchant(59999)
            .Add();
    }
    void AddRows(const std::vector<Row>& rows) {
        Write([&] {
            for (const Row& row : rows) Add(row);
        });
    }
    // The settled date of a record, read back.
    std::uint16_t SettledOf(std::uint32_t id) {
        std::uint16_t settled = 0xFFFF;
        Write([&] {
            BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
            if (r.FindByValues(*IndexNamed(*r.File(), "LINKED TRANS ID"), true, {id}) > 0)
                settled = r.DateSettled.Serial();
        });
        return settled;
    }

    testsupport::HostScratch scratch_;
    testsupport::OpenHost desk_;
    int runs_ = 0;
    std::string record_;       // the last run's own
    std::string deskRecord_;   // written as the front desk's program ends
    std::string recordSaved_;  // the desk's record after its last run
};

// "window "Print"" answered with Enter prints, Escape cancels; the preview
// (caption "Norvale Tollis") closes with Esc; the date dialog is #3165.
constexpr const char kPrint[] = "window \"Print\"\nenter\n";
constexpr const char kCancelPrint[] = "window \"Print\"\nescape\n";
constexpr const char kClosePreview[] = "window \"Norvale Tollis\"\nkeys 0 \"\x1b\"\n";
constexpr const char kDates[] = "window #3165\nenter\n";
constexpr const char kCancelDates[] = "window #3165\nescape\n";

TEST_F(PrintExportsTest, EachReportPrintsOrPreviewsThroughTheScriptedUser) {
    scratch_.checkLeaks = true;
    AddRows({{.id = 5}, {.id = 6, .settled = Today(), .batch = 7}, {.id = 7, .authorized = false}});
    const std::string script = std::string(kPrint) + kCancelPrint + kClosePreview + kDates +
                               kPrint + kCancelDates + kDates + kClosePreview + kPrint +
                               kClosePreview + kPrint + kPrint + kClosePreview + kPrint +
                               kClosePreview;
    const HostResult r = Run(script, {"PrintSettlement",
                                      "",
                                      "PrintSettlement",
                                      "",
                                      "PrintPreviewSettlement",
                                      "",
                                      "PrintOldSettlement",
                                      "",
                                      "PrintOldSettlement",
                                      "",
                                      "PrintPreviewOldSettlement",
                                      "",
                                      "PrintTodaysSettleConfirmation",
                                      "",
                                      "PrintPreviewTodaysSettleConfirmation",
                                      "",
                                      "ShowConfirmationView",
                                      "",
                                      "PrintPendingAuthorizations",
                                      "",
                                      "PrintPreviewPendingAuthorizations",
                                      "",
                                      "PrintReceipt",
                                      "0",
                                      "Pat",
                                      "@null",
                                      "Practice",
                                      "",
                                      "PrintReceipt",
                                      "5",
                                      "Sam Patient",
                                      "@null",
                                      "Main Street Dental",
                                      "",
                                      "PrintPreviewReceipt",
                                      "5",
                                      "Sam Patient",
                                      "@null",
                                      "Main Street Dental"});
    for (const char* line :
         {"PrintSettlement() = 0\n", "PrintPreviewSettlement() = 0\n", "PrintOldSettlement() = 0\n",
          "PrintPreviewOldSettlement() = 0\n", "PrintTodaysSettleConfirmation() = 0\n",
          "PrintPreviewTodaysSettleConfirmation() = 0\n", "ShowConfirmationView() = 0\n",
          "PrintPendingAuthorizations() = 0\n", "PrintPreviewPendingAuthorizations() = 0\n",
          "PrintReceipt(0, \"Pat\", @null, \"Practice\") = 0\n",
          "PrintReceipt(5, \"Sam Patient\", @null, \"Main Street Dental\") = 0\n",
          "PrintPreviewReceipt(5, \"Sam Patient\", @null, \"Main Street Dental\") = 0\n"})
        EXPECT_TRUE(Has(r.out, line)) << line << r.out << r.err;
    EXPECT_FALSE(Has(r.err, "script")) << r.err;
    // Six jobs: pending, old settlement, today's, confirmation, queue,
    // receipt; the cancelled dialogs printed nothing.
    ASSERT_EQ(JobCount(), 6) << r.err;
    const std::string today = SYSDATE::Today().Format(2).ToStd();
    struct Job {
        std::vector<std::string> parts;
    };
    const Job jobs[] = {
        {{"PENDING CREDIT CARD TRANSACTIONS", "Patient 5", "Provider ID: 59999", "12.34"}},
        {{"SETTLED CREDIT CARD BATCHES", "Batches settled on: " + today, "Batch ID: 7",
          "Patient 6"}},
        {{"SETTLED CREDIT CARD BATCHES", "Batches settled on: " + today, "Patient 6"}},
        {{"THERE WERE NO SETTLED TRANSACTIONS!", "Batch Accepted #(s):"}},
        {{"PENDING CREDIT CARD AUTHORIZATIONS", "Patient 7", "ACC7", "Practice"}},
        {{"CREDIT CARD RECEIPT", "Sam Patient", "Main Street Dental", "************1111"}},
    };
    for (int j = 1; j <= 6; ++j) {
        const std::string text = JobText(j);
        for (const std::string& part : jobs[j - 1].parts)
            EXPECT_TRUE(Has(text, part)) << j << ": " << part << "\n" << text;
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(text)) << j;
        EXPECT_TRUE(Has(JobArgs(j), "-n\n1\n")) << JobArgs(j);
    }
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Cannot have a Linked ID of 0 - PrintReceipt\r\n"));
    EXPECT_TRUE(Has(log, "\t Previewing receipt for linked trans ID 5\r\n"));
    EXPECT_TRUE(Has(log, "\tAccount: ACC7  Date: "));
    const std::string record = Record();
    EXPECT_TRUE(Has(record, "PENDING CREDIT CARD AUTHORIZATIONS")) << "previewed pages recorded";
    for (const std::string& text : {r.out, r.err, log, record})
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(text));
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.root + "/tmp")) << "no spool file left";
}

// A sale voided today (reversed: code "5A") is neither a charge nor a
// refund: the settled list, the settled batches report and today's
// confirmation count only the 12.34 sale beside it.
TEST_F(PrintExportsTest, AVoidedSaleIsNeitherChargeNorRefundInTheSettledTotals) {
    AddRows({{.id = 8, .settled = Today(), .batch = 7},
             {.id = 9, .settled = Today(), .batch = 7, .code = "5A"}});
    const HostResult r =
        Run(std::string("window #3141\ncheck 3120 1\nclick 2\n") + kDates + kPrint + kPrint,
            {"ShowPendingDialog", "0", "0", "", "PrintOldSettlement", "",
             "PrintTodaysSettleConfirmation"});
    // The settled list's Total column (controls 3109..3116): charges,
    // refund and deposit are 3111..3113, the count of charges 3116.
    const std::string record = Record();
    for (const char* cell : {"3111=\"12.34\"", "3112=\"0.00\"", "3113=\"12.34\"", "3116=\"1\""})
        EXPECT_TRUE(Has(record, cell)) << cell << "\n" << record;
    ASSERT_EQ(JobCount(), 2) << r.err;
    for (int job = 1; job <= 2; ++job) {
        const std::string text = JobText(job);
        EXPECT_TRUE(Has(text, "Patient 9")) << text;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (Has(line, "Charge Total:")) {
                EXPECT_TRUE(Has(line, "12.34")) << line;
            }
            if (Has(line, "Refund Total:")) {
                EXPECT_FALSE(Has(line, "12.34")) << line;
            }
            if (Has(line, "Deposit Total:")) {
                EXPECT_TRUE(Has(line, "12.34")) << line;
            }
            if (Has(line, "# Of Charges:")) {
                EXPECT_FALSE(Has(line, "2")) << line;
            }
        }
    }
}

// The print system's own commands stand in for CUPS on the PATH: "lp" refuses
// the job of a printer that rejects jobs as CUPS does, "lpstat" names the
// default printer and tells a disabled one; the state file says which.
constexpr char kFakeLp[] = R"sh(#!/bin/sh
state=$(cat "$(dirname "$0")/state")
if [ "$state" = rejecting ]; then
    echo "lp: Destination \"$2\" is not accepting jobs." >&2
    exit 1
fi
echo "request id is $2-1 (1 file(s))"
)sh";
constexpr char kFakeLpstat[] = R"sh(#!/bin/sh
state=$(cat "$(dirname "$0")/state")
case "$1" in
-d) if [ "$state" = none ]; then echo "no system default destination"
    else echo "system default destination: FrontDesk"; fi ;;
-p) if [ "$state" = disabled ]; then
        printf 'printer %s disabled since Sun Dec 13 18:00:00 2026 -\n\tPaused\n' "$2"
    else printf 'printer %s is idle.  enabled since Sun Dec 13 18:00:00 2026\n' "$2"; fi ;;
esac
)sh";

// A receipt the print system does not print is told to the user once, in a
// box, and written to the log; the export's result is the one of a printed
// receipt.
TEST_F(PrintExportsTest, APrintThatIsNotPrintedIsToldOnceAndLogged) {
    AddRows({{.id = 5}});
    const std::string bin = PathOf("bin");
    std::filesystem::create_directories(bin);
    for (const auto& [name, text] : {std::pair{"lp", kFakeLp}, std::pair{"lpstat", kFakeLpstat}}) {
        testsupport::WriteFileBytes(bin + "/" + name, text);
        std::filesystem::permissions(bin + "/" + name, std::filesystem::perms::owner_all);
    }
    recordstest::EnvValue path("PATH", bin + ":" + std::getenv("PATH"));
    Write([] {
        SetPrinting("Command", "");  // the print system's lp
        SetPrinting("Printer", "");  // its default destination
    });
    const struct {
        const char* state;
        const char* script;
        std::string told;
    } cases[] = {
        {"rejecting", kPrint,
         "The document was not printed on printer \"FrontDesk\": lp: Destination \"FrontDesk\" "
         "is not accepting jobs."},
        {"disabled", kPrint,
         "Printer \"FrontDesk\" is disabled: the document waits in its queue until the printer "
         "is enabled."},
        {"none", "", tekra::kNoPrinterText},
        {"enabled", kPrint, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // A program takes the print system's default printer once: each
        // case has a program of its own.
        CloseDesk();
        testsupport::WriteFileBytes(bin + "/state", c.state);
        const std::size_t logged = Log().size();
        const HostResult r = Run(c.script, {"PrintReceipt", "5", "Sam Patient", "@null", "Main"});
        EXPECT_TRUE(Has(r.out, "PrintReceipt(5, \"Sam Patient\", @null, \"Main\") = 0\n")) << r.out;
        EXPECT_FALSE(Has(r.err, "failure:")) << r.err;
        int boxes = 0;
        for (auto at = r.err.find("box: "); at != std::string::npos;
             at = r.err.find("box: ", at + 1))
            ++boxes;
        const std::string log = Log().substr(logged);
        if (c.told.empty()) {
            EXPECT_EQ(boxes, 0) << r.err;
            continue;
        }
        EXPECT_EQ(boxes, 1) << r.err;
        EXPECT_TRUE(Has(r.err, "box: Norvale Tollis: " + c.told + "\n")) << r.err;
        EXPECT_TRUE(Has(log, c.told + "\r\n")) << log;
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.root + "/tmp")) << "no spool file left";
}

TEST_F(PrintExportsTest, OutstandingBatchesRemindsByAge) {
    struct Case {
        int age;
        const char* reminder;  // a part of the reminder's text
        bool offered;
    };
    const Case cases[] = {
        {0, "than 24 hours", false},
        {1, "than 24 hours", false},
        {2, "HAVE NOT BEEN RECONCILED!", false},
        {25, "HAVE NOT BEEN RECONCILED!", false},
        {26, "ABOUT TO EXPIRE!!", false},
        {29, "ABOUT TO EXPIRE!!", false},
        {30, "than 24 hours", true},
    };
    // Each case adds a transaction with a lower linked id: the first of the
    // index, the oldest outstanding one. The offer is answered No.
    std::uint32_t id = 100;
    for (const Case& c : cases) {
        AddRows({{.id = --id, .age = c.age}});
        const HostResult r = Run(c.offered ? "window box\nanswer no\nwindow box\nanswer ok\n"
                                           : "window box\nanswer ok\n",
                                 {"OutstandingBatches", "0", "", "OutstandingBatches", "1"});
        EXPECT_TRUE(Has(r.out, "OutstandingBatches(0) = 1\nOutstandingBatches(1) = 1\n"))
            << c.age << r.out;
        EXPECT_TRUE(Has(r.err, c.reminder)) << c.age << r.err;
        EXPECT_EQ(Has(r.err, "Would you like to mark these transactions as settled?"), c.offered)
            << c.age;
        int boxes = 0;
        for (std::size_t at = r.err.find("box: "); at != std::string::npos;
             at = r.err.find("box: ", at + 1))
            ++boxes;
        EXPECT_EQ(boxes, c.offered ? 2 : 1) << "flag 0 shows nothing; " << c.age << r.err;
        EXPECT_EQ(SettledOf(id), 0) << "No marks nothing";
    }
}

TEST_F(PrintExportsTest, YesMarksTheExpiredAndALockedOneEndsTheRun) {
    // Nothing outstanding: 0 without a box. Queued and settled ones are no
    // outstanding transactions.
    AddRows({{.id = 1, .age = 90, .authorized = false},
             {.id = 2, .age = 90, .settled = Today(), .batch = 3}});
    HostResult r = Run("", {"OutstandingBatches", "1"});
    EXPECT_TRUE(Has(r.out, "OutstandingBatches(1) = 0\n")) << r.out;
    EXPECT_FALSE(Has(r.err, "box: ")) << r.err;

    // Every outstanding one expired and marked: none is left, 0 and no
    // reminder.
    AddRows({{.id = 30, .age = 33}});
    r = Run("window box\nanswer yes\n", {"OutstandingBatches", "1"});
    EXPECT_TRUE(Has(r.out, "OutstandingBatches(1) = 0\n")) << r.out << r.err;
    EXPECT_EQ(SettledOf(30), Today());
    EXPECT_FALSE(Has(r.err, "RECONCILED")) << r.err;

    AddRows({{.id = 10, .age = 45}, {.id = 11, .age = 31, .code = "CR"}, {.id = 12, .age = 5}});
    r = Run("window box\nanswer yes\nwindow box\nanswer ok\n", {"OutstandingBatches", "1"});
    EXPECT_TRUE(Has(r.out, "OutstandingBatches(1) = 1\n")) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "HAVE NOT BEEN RECONCILED!")) << "by the one left, 5 days";
    EXPECT_EQ(SettledOf(10), Today());
    EXPECT_EQ(SettledOf(11), Today());
    EXPECT_EQ(SettledOf(12), 0);
    const std::string log = Log();
    EXPECT_TRUE(Has(log,
                    "  EXPIRED MARKED AS SETTLED: Trans ID 10\r\r\n\t\tName: Jane Holloway\r\r\n"
                    "\t\tAmount: $12.34\r\r\n\t\tPat ID: Patient 10\r\r\n"))
        << log;
    EXPECT_TRUE(Has(log, "  EXPIRED MARKED AS SETTLED: Trans ID 11\r\r\n"));

    // Another workstation holds the oldest: it is neither marked nor logged
    // as marked, and the run ends at it.
    AddRows({{.id = 8, .age = 40}, {.id = 9, .age = 35}});
    Write([&] {
        BaseVISANETTRANS_LIB held(*HostDBFile(HostFile::CreditcardTransaction));
        ASSERT_GT(held.FindByValues(*IndexNamed(*held.File(), "LINKED TRANS ID"), false, {8u}), 0);
        ASSERT_TRUE(held.LockHeld());
        r = Run("window box\nanswer yes\n", {"OutstandingBatches", "1"});
        held.UnlockRecord();
    });
    EXPECT_TRUE(Has(r.out, "OutstandingBatches(1) = 1\n")) << r.out << r.err;
    EXPECT_TRUE(Has(Log(), "Cannot Lock the Visanet record\r\n"));
    EXPECT_FALSE(Has(Log(), "Trans ID 8\r")) << "not marked, not logged as marked";
    EXPECT_EQ(SettledOf(8), 0);
    EXPECT_EQ(SettledOf(9), 0) << "the run ended at the locked one";
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(Log()));
}

TEST_F(PrintExportsTest, OutstandingAuthorizationsTellsWhetherTheQueueHoldsOne) {
    // Before initialisation: 0.
    const HostResult before = RunHost(scratch_, {"OutstandingAuthorizations"});
    EXPECT_EQ(before.exitCode, 0) << before.err;
    EXPECT_TRUE(Has(before.out, "OutstandingAuthorizations() = 0\n")) << before.out;

    AddRows({{.id = 20}, {.id = 21, .settled = Today(), .batch = 2}});
    HostResult r = Run("", {"OutstandingAuthorizations"});
    EXPECT_TRUE(Has(r.out, "OutstandingAuthorizations() = 0\n")) << r.out;
    AddRows({{.id = 22, .authorized = false}});
    r = Run("", {"OutstandingAuthorizations"});
    EXPECT_TRUE(Has(r.out, "OutstandingAuthorizations() = 1\n")) << r.out;
}

}  // namespace
}  // namespace frametest
