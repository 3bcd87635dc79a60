// The settlement exports of the real library, driven through tekra-host as
// the host drives them: the settlement host behind the modem simulator
// answers, the scripted user presses OK when the run is over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/LoadSequence.h"
#include "QN_TEKRA/records/RegisteredFiles.h"
#include "QN_TEKRA/records/VisanetTransLib.h"
#include "platform/registry.h"
#include "tests/records/load_fixture.h"
#include "tests/support/card_scan.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

using testsupport::HostResult;

const std::string kSample = testsupport::PrivateSample("VisaNet.ini");
constexpr char kVisa[] = "4111111111111111";
constexpr char kMc[] = "5500000000000004";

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
        ::unsetenv("TEKRA_REGISTRY_ROOT");
        TempDirTest::TearDown();
    }
    std::string Data() const { return scratch_.root + "/data"; }
    std::string Log() const { return testsupport::ReadFileBytes(Data() + "/QNVital.log"); }

    HostResult Run(const std::string& script, const std::vector<std::vector<std::string>>& calls) {
        const std::string scriptPath = PathOf("ui-" + std::to_string(++runs_) + ".script");
        testsupport::WriteFileBytes(scriptPath, script);
        const std::string recordPath = PathOf("ui-" + std::to_string(runs_) + ".record");
        std::vector<std::string> args = {"--ui-script",
                                         scriptPath,
                                         "--ui-record",
                                         recordPath,
                                         "InitQN_TEKRA",
                                         "Merchant.ini",
                                         "Practice.ini",
                                         Data(),
                                         "59999",
                                         "Front Desk",
                                         "",
                                         "",
                                         "",
                                         "",
                                         "1",
                                         ""};
        for (const auto& call : calls) {
            args.push_back("--");
            args.insert(args.end(), call.begin(), call.end());
        }
        HostResult r = testsupport::RunHost(scratch_, args);
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.out));
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(r.err));
        EXPECT_TRUE(testsupport::HoldsNoCardNumber(testsupport::ReadFileBytes(recordPath)));
        return r;
    }
    // Works on the data folder with the record classes, as another
    // workstation of the installation does.
    template <class Work>
    void OnData(Work&& work) {
        using namespace tekra;
        recordstest::EnvValue user("XDG_CONFIG_HOME", scratch_.AppData());
        recordstest::EnvValue common("TEKRA_COMMON_APPDATA", scratch_.root + "/common");
        RegisteredFiles().Reset();
        ASSERT_TRUE(BuildLoadTimeObjects());
        SetDataDir(Data());
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        work();
        CloseDatabaseAtExit();
        Database().Unload();
        SetDataDir("");
        DestroyLoadTimeObjects();
        RegisteredFiles().Reset();
    }
    static void AddUs(std::uint32_t linked, const char* code, const char* number,
                      std::int32_t cents, std::uint16_t provider, std::uint16_t batch) {
        using namespace tekra;
        BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
        r.Reset();
        r.LinkedTransId.SetValue(linked);
        r.FName = "ANN";
        r.LName = "HOLLOWAY";
        r.AcctNo = number;
        r.ExpDate = "1229";
        r.PatientName = "Ann Holloway";
        r.Code = code;
        r.CardholderIdCode.SetValue('M');
        r.AcctDataSourceCode.SetValue('X');
        r.AuthCode = "123456";
        r.ResponseCode = "00";
        r.Date.SetDate(SYSDATE::Today());
        r.Time.SetValue(101500);
        r.AuthAmt.SetCents(cents);
        r.bAuthorized.SetValue(true);
        r.ProviderId.SetValue(provider);
        r.wBatchNum.SetValue(batch);
        ASSERT_EQ(r.Add(), 1);
        r.UnlockRecord();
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

    testsupport::HostScratch scratch_;
    int runs_ = 0;
};

TEST_F(SettlementExportsHostTest, AMerchantsBatchIsSettledOverTheModem) {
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

}  // namespace
}  // namespace frametest
