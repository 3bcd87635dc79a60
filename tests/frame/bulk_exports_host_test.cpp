// AddBulkAuthoirzations of the real library through tekra-host: the
// scripted user adds rows and submits them; the HTTPS processor peer
// approves or declines each silent sale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "platform/os/file.h"
#include "tests/frame/card_host_fixture.h"
#include "tests/support/card_scan.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

// The tool's own card table: the processors' published test numbers.
const std::vector<std::string> kToolCards = {"4111111111111111", "5499740000000057",
                                             "6011000991001201", "371449635392376"};

constexpr char kBulkFailed[] = "FAILED";

class BulkAuthorizationHostTest : public CardHostFixture {
  protected:
    static std::string Dialog(const std::string& steps) {
        return "window #3319\n" + steps + "click 1\n";
    }
    // The record of linked id `linked`; false when there is none.
    bool Read(std::uint32_t linked, std::string& fields) {
        bool found = false;
        Write([&] {
            tekra::CountryRecord r(0);
            found = r.FindLinked(linked);
            if (!found) return;
            const tekra::BaseVISANETTRANS_LIB& s = *r.Us();
            const std::string first = s.FName.GetText(), last = s.LName.GetText();
            const std::string number = s.AcctNo.GetText();
            const std::int32_t cents = s.AuthAmt.Cents();
            fields =
                std::string(s.AuthCode.GetText()) + "|" + s.strAccountID.GetText() + "|" +
                std::to_string(s.ProviderId.Value()) + "|" +
                (s.PatientName.ToStd() == first + last ? "name" : "other") + "|" +
                (s.SettlAmt.Cents() == cents && cents >= 500 && cents < 2000 ? "amount" : "bad") +
                "|" + (s.Date.Serial() == tekra::SYSDATE::Today().Serial() ? "today" : "day") +
                "|" + (s.bAuthorized.Value() ? "authorized" : "queued") + "|" +
                (std::find(kToolCards.begin(), kToolCards.end(), number) != kToolCards.end()
                     ? "card"
                     : "?") +
                "|" + std::string(1, s.CardholderIdCode.Value());
        });
        return found;
    }
    std::string Record(int run) const {
        return testsupport::ReadFileBytes(PathOf("ui-" + std::to_string(run) + ".record"));
    }
};

// Three rows, a count of five: linked id 501 is taken, so the sales get 500,
// 502 (declined: deleted, "FAILED") and 503; the run stops at the last row.
TEST_F(BulkAuthorizationHostTest, SubmitStoresApprovalsDeletesDeclinesAndSkipsUsedIds) {
    scratch_.checkLeaks = true;
    testsupport::ProcessorPeer processor(
        Folder("processor"),
        R"({"code": "00", "approval": "123456", "text": "APPROVED", "posts": [{}, )"
        R"({"code": "05", "approval": "", "text": "DECLINED"}, {}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDesk();
    Initialise();
    Write([] { AddUs(501, kVisa, 700); });
    const HostResult r =
        Run(Dialog("type 3320 \"3\"\nclick 3321\ntype 3320 \"5\"\ntype 3326 \"500\"\n"
                   "click 3324\nselect 3318 1\n"),
            {{"AddBulkAuthoirzations"}});
    EXPECT_EQ(ResultOf(r.out, "AddBulkAuthoirzations"), "0") << r.out << r.err;
    EXPECT_EQ(r.err.find("failure"), std::string::npos) << r.err;
    EXPECT_EQ(Requests(processor).size(), 3u);
    std::string fields;
    for (std::uint32_t linked : {500u, 503u}) {
        ASSERT_TRUE(Read(linked, fields)) << linked;
        EXPECT_EQ(fields, "123456|101|59999|name|amount|today|authorized|card|N") << linked;
    }
    EXPECT_FALSE(Read(502, fields));
    ASSERT_TRUE(Read(501, fields));
    EXPECT_FALSE(Read(504, fields));
    // The dialog closed on the declined row, the next id in its field.
    EndDesk();  // the record is written as the program ends
    const std::string record = testsupport::ReadFileBytes(lastRecord_);
    EXPECT_NE(record.find("3326=\"504\""), std::string::npos) << record;
    EXPECT_NE(record.find("|FAILED\""), std::string::npos) << record;
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(record, kToolCards));
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(Log(), kToolCards));
    EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.out + r.err, kToolCards));
}

// Another workstation waits for the lock of the new sale while its silent
// sale is in flight (a batch run there takes any queued sale it can lock).
// The sale stays locked from its add until its outcome is stored: the
// declined sale is deleted before anyone else can lock it, never left queued.
TEST_F(BulkAuthorizationHostTest, ADeclinedSaleIsNeverFreeForAnotherWorkstation) {
    const std::string release = PathOf("release");
    testsupport::ProcessorPeer processor(
        Folder("processor"), R"({"code": "05", "approval": "", "text": "DECLINED", "hold_at": 1,)"
                             R"( "release_file": ")" +
                                 release + R"("})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    const testsupport::RunningHost host =
        Start(Dialog("type 3320 \"1\"\nclick 3321\ntype 3326 \"500\"\nclick 3324\nselect 3318 0\n"),
              {{"AddBulkAuthoirzations"}});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Requests(processor).empty(); }));
    // The lock byte of the sale in flight (the engine's: one byte a record,
    // counted down from just under 4 GiB).
    std::uint64_t lockByte = 0;
    Write([&] {
        using namespace tekra;
        DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
        BaseVISANETTRANS_LIB sale(file);
        const std::int32_t at =
            sale.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {500u});
        ASSERT_GT(at, 0);
        lockByte = 0x100000000ull - 0x40001ull -
                   static_cast<std::uint32_t>(at) / static_cast<std::uint32_t>(sale.RecordLength());
    });
    const int fd = ::open((Data() + "/CCtrans.dat").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock byte = {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(lockByte);
    byte.l_len = 1;
    struct flock probe = byte;
    ASSERT_EQ(::fcntl(fd, F_OFD_GETLK, &probe), 0);
    ASSERT_NE(probe.l_type, F_UNLCK) << "the sale in flight is not locked";
    // The other workstation waits for the lock; once it is queued, the
    // processor answers.
    std::thread waiter([&] { ::fcntl(fd, F_OFD_SETLKW, &byte); });
    const std::string queued = " " + std::to_string(lockByte) + " " + std::to_string(lockByte);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const std::string locks = testsupport::ReadFileBytes("/proc/locks");
        for (std::size_t at = locks.find("->"); at != std::string::npos;
             at = locks.find("->", at + 2)) {
            const std::string line = locks.substr(at, locks.find('\n', at) - at);
            if (line.size() >= queued.size() &&
                line.compare(line.size() - queued.size(), queued.size(), queued) == 0)
                return true;
        }
        return false;
    }));
    testsupport::WriteFileBytes(release, "");
    waiter.join();
    // The lock is the other workstation's now: what it finds under it.
    std::string fields;
    EXPECT_FALSE(Read(500, fields)) << fields;
    const HostResult r = Finish(host);
    ::close(fd);
    EXPECT_EQ(ResultOf(r.out, "AddBulkAuthoirzations"), "0") << r.out << r.err;
    EXPECT_NE(Record(runs_).find("|FAILED\""), std::string::npos) << Record(runs_);
    EXPECT_FALSE(Read(500, fields));
}

// A sale that cannot be stored ends the run: the data layer's two boxes, a
// log line, no code in its row.
TEST_F(BulkAuthorizationHostTest, ASaleThatCannotBeStoredEndsTheRun) {
    KeepDesk();
    Initialise();
    // Another process holds the lock bytes of every record place of the
    // card transaction file (see CaptureCCInfoWhoseAddFailsKeepsTheDialogOpen).
    constexpr std::uint64_t kLockTop = 0x100000000ull - 0x40001ull;
    constexpr std::uint64_t kPlaces = 1u << 20;
    platform::File held;
    ASSERT_EQ(held.Open(Data() + "/CCtrans.dat", platform::Access::ReadWrite,
                        platform::ShareMode::None()),
              platform::FileStatus::Ok);
    ASSERT_EQ(held.LockRange(kLockTop - kPlaces, kPlaces), platform::FileStatus::Ok);
    const HostResult r =
        Run(Dialog("type 3320 \"2\"\nclick 3321\ntype 3326 \"600\"\nclick 3324\n"
                   "window box\nanswer ok\nwindow box\nanswer ok\nwindow #3319\nselect 3318 0\n"),
            {{"AddBulkAuthoirzations"}});
    held.UnlockRange(kLockTop - kPlaces, kPlaces);
    held.Close();
    EXPECT_EQ(ResultOf(r.out, "AddBulkAuthoirzations"), "0") << r.out << r.err;
    EXPECT_EQ(r.err.find("failure"), std::string::npos) << r.err;
    EXPECT_NE(Log().find("Bulk Authorization: the sale of row 1 (Linked Trans ID 600) could not "
                         "be added, the run ends"),
              std::string::npos)
        << Log();
    EndDesk();  // the record is written as the program ends
    const std::string record = testsupport::ReadFileBytes(lastRecord_);
    EXPECT_NE(record.find("3326=\"600\""), std::string::npos) << record;
    // Its row has no code.
    const auto row = record.rfind("3318=\"1|");
    ASSERT_NE(row, std::string::npos) << record;
    const std::string text = record.substr(row, record.find('"', row + 6) - row);
    EXPECT_EQ(text.back(), '|') << text;
    EXPECT_EQ(text.find(kBulkFailed), std::string::npos) << text;
    std::string fields;
    EXPECT_FALSE(Read(600, fields));
}

// A library that was never initialised opens nothing.
TEST_F(BulkAuthorizationHostTest, WithoutInitialisationNothingOpens) {
    const std::string record = PathOf("bare.record");
    const HostResult r =
        testsupport::RunHost(scratch_, {"--ui-record", record, "AddBulkAuthoirzations"});
    EXPECT_EQ(ResultOf(r.out, "AddBulkAuthoirzations"), "0") << r.out << r.err;
    EXPECT_EQ(testsupport::ReadFileBytes(record).find("opened"), std::string::npos);
    EXPECT_NE(testsupport::ReadFileBytes(scratch_.Current() + "/QNVital.log")
                  .find("AddBulkAuthoirzations: the library is not initialised, nothing done"),
              std::string::npos);
}

}  // namespace
}  // namespace frametest
