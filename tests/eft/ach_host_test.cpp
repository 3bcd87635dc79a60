// The ACH exports of the real library through tekra-host and its scripted
// user: the configuration import behind the folder browser, the ACH
// Transaction dialog against the check-verification service on loopback,
// and the Canadian payment path.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/eft/AchMerchants.h"
#include "tests/eft/ach_fixture.h"
#include "tests/support/hostrun.h"
#include "tests/support/load_fixture.h"

namespace efttest {
namespace {

using tekra::kAchKey;
using tekra::kAchMerchantsKey;
using testsupport::HostResult;

const std::string kSample = testsupport::PrivateSample("VisaNet.ini");

class AchHostTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        // The test's own registry calls reach the driver's store.
        store_.emplace("TEKRA_REGISTRY_ROOT", scratch_.Registry());
        std::filesystem::create_directories(Data());
        std::filesystem::create_directories(PathOf("config"));
        testsupport::WriteFileBytes(PathOf("config/ach-cfg.ini"), AchConfig({1, 2, 3}));
        testsupport::WriteFileBytes(PathOf("import.script"),
                                    "window \"Open Settings File\"\nfile \"" + kSample + "\"\n");
        // With no calls, Run still makes the InitQN_TEKRA call. The script answers the "Open
        // Settings File" window with kSample. A non-zero exit stops the test here, before any ACH
        // call.
        const HostResult init = Run({}, PathOf("import.script"));
        ASSERT_EQ(init.exitCode, 0) << init.err;
    }
    // The service is stopped first, since its destructor calls Finish. The registry variable is
    // released next, and only then does the base TearDown run.
    void TearDown() override {
        peer_.reset();
        store_.reset();
        RegistryTempDirTest::TearDown();
    }
    std::string Data() const { return scratch_.root + "/data"; }
    // Every run begins with InitQN_TEKRA and its eleven arguments (data folder, merchant 59999,
    // "Front"). A "--" goes before the first later call. An empty string in `calls` also becomes
    // "--", which splits one call from the next. For example, {"A", "x", "", "B"} ends as "-- A x
    // -- B".
    HostResult Run(const std::vector<std::string>& calls, const std::string& script = "") {
        std::vector<std::string> args;
        if (!script.empty()) args = {"--ui-script", script};
        args.insert(args.end(),
                    {"--ui-record", PathOf("run.record"), "InitQN_TEKRA", "Merchant.ini",
                     "Practice.ini", Data(), "59999", "Front", "", "", "", "", "0", ""});
        if (!calls.empty()) args.push_back("--");
        for (const std::string& c : calls) args.push_back(c.empty() ? std::string("--") : c);
        return testsupport::RunHost(scratch_, args);
    }
    // Each call overwrites the same user.script, so a test sees only the last script it wrote.
    std::string Script(const std::string& text) {
        testsupport::WriteFileBytes(PathOf("user.script"), text);
        return PathOf("user.script");
    }
    // ACH_SubmitTransaction with merchant `index`, route `route` and amount
    // `amount`, the rest fixed.
    std::vector<std::string> Submit(const std::string& index, const std::string& route,
                                    const std::string& amount, const std::string& last = "0") {
        return {"ACH_SubmitTransaction",
                index,
                route,
                "123456",
                "Jane Doe",
                amount,
                "Visit",
                "0",
                "0",
                "Pat Lee",
                "0",
                last,
                Data()};
    }
    // Answers the folder browser with the config folder. The printed result 3 is the number of
    // merchants written in SetUp. An ASSERT here returns only from this helper, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    void Import() {
        const HostResult r = Run({"ACH_LoadConfigFile", "0", PathOf("config")},
                                 Script("window \"Select ACH configuration file location:\"\n"
                                        "folder \"" +
                                        PathOf("config") + "\"\n"));
        ASSERT_NE(r.out.find(") = 3\n"), std::string::npos) << r.out << r.err;
    }
    // The peer's constructor writes the service host, the namespace host and the CA file into the
    // registry before any call reaches it.
    void StartService(const std::string& script = "{}") {
        peer_ = std::make_unique<CheckVerifyPeer>(Dir(), script);
        ASSERT_TRUE(peer_->Ready());
    }

    testsupport::HostScratch scratch_;
    // Holds TEKRA_REGISTRY_ROOT for as long as the fixture lives.
    std::optional<recordstest::EnvValue> store_;
    // Null until StartService; tests that never start the service leave it empty.
    std::unique_ptr<CheckVerifyPeer> peer_;
};

TEST_F(AchHostTest, LoadConfigFileThroughTheFolderBrowser) {
    // OK stays disabled where no configuration file lies; the user gives up.
    HostResult r = Run({"ACH_LoadConfigFile", "0", Data()},
                       Script("window \"Select ACH configuration file location:\"\n"
                              "folder \"" +
                              Data() + "\"\n"));
    // The data folder holds no ach-cfg.ini, so OK cannot be pressed. The script ends without
    // choosing, and the call returns -1.
    EXPECT_NE(r.out.find("ACH_LoadConfigFile(0, \"" + Data() + "\") = -1\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("OK stays disabled for the folder " + Data()), std::string::npos) << r.err;
    // Cancelled.
    r = Run({"ACH_LoadConfigFile", "0", Data()},
            Script("window \"Select ACH configuration file location:\"\nescape\n"));
    EXPECT_NE(r.out.find(") = -1\n"), std::string::npos) << r.out << r.err;
    // A cancelled browser imports nothing: the merchant list stays empty.
    EXPECT_TRUE(platform::RegEnumSubkeys(platform::HKEY_CURRENT_USER, kAchMerchantsKey).empty());
    // Taken where "ach-cfg.ini" lies.
    ASSERT_NO_FATAL_FAILURE(Import());
    r = Run({"ACH_GetMerchantCount", Data()});
    EXPECT_NE(r.out.find("ACH_GetMerchantCount(\"" + Data() + "\") = 3\n"), std::string::npos)
        << r.out;
}

TEST_F(AchHostTest, TransactionDialogSubmitsAndCancels) {
    // LastMarchantIndex 7 is past the three imported merchants, so the dialog falls back to the
    // first, which is why the record expects "Clinic 1".
    scratch_.checkLeaks = true;
    ASSERT_NO_FATAL_FAILURE(Import());
    ASSERT_NO_FATAL_FAILURE(StartService(R"({"trans_id": 8642, "merchant": "M1"})"));
    const std::uint32_t seven = 7;
    platform::RegSetValue(platform::HKEY_CURRENT_USER, kAchKey, "LastMarchantIndex",
                          platform::REG_DWORD, &seven, 4);
    const std::string dialog = "window \"ACH Transaction\"\n";
    std::vector<std::string> calls = Submit("-1", "011000015", "0");
    calls.push_back("");
    const std::vector<std::string> cancel = Submit("-1", "011000015", "0");
    calls.insert(calls.end(), cancel.begin(), cancel.end());
    // The first dialog gets amount 25 and name "Ann Lee" typed in before its click. The second
    // dialog is closed with the other button and returns -1.
    const HostResult r =
        Run(calls, Script(dialog + "type 3181 \"25\"\ntype 3182 \"Ann Lee\"\nclick 1\n" + dialog +
                          "click 2\n"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string prefix =
        "ACH_SubmitTransaction(-1, \"011000015\", \"123456\", \"Jane Doe\", ";
    // The second search starts at the first match, so 8642 must come before -1.
    std::size_t first = r.out.find(") = 8642\n");
    EXPECT_NE(first, std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find(") = -1\n", first), std::string::npos) << r.out;
    // Only the accepted dialog reaches the service. Its typed amount and name replace the "0" and
    // "Jane Doe" passed in the call.
    const std::vector<std::string> lines = peer_->Transcript();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(CheckVerifyPeer::Param(lines[0], "MerchantID"), "M1");
    EXPECT_EQ(CheckVerifyPeer::Param(lines[0], "Amount"), "25.00");
    EXPECT_EQ(CheckVerifyPeer::Param(lines[0], "Name"), "Ann Lee");
    // The record: the first merchant chosen, the amount reformatted.
    const std::string record = testsupport::ReadFileBytes(PathOf("run.record"));
    EXPECT_NE(record.find("Clinic 1"), std::string::npos);
    EXPECT_NE(record.find("25.00"), std::string::npos) << record;
    // The merchant key never reaches the record.
    EXPECT_EQ(record.find("K1-secret"), std::string::npos);
}

TEST_F(AchHostTest, OutsideTheListNothingIsSent) {
    ASSERT_NO_FATAL_FAILURE(Import());
    ASSERT_NO_FATAL_FAILURE(StartService());
    // Index 3 is one past the last of the merchants numbered 0 to 2.
    const HostResult r = Run(Submit("3", "011000015", "12.5"));
    EXPECT_NE(r.out.find(", 0, \"Pat Lee\", 0, 0, \"" + Data() + "\") = 0\n"), std::string::npos)
        << r.out << r.err;
    EXPECT_TRUE(peer_->Transcript().empty());
}

TEST_F(AchHostTest, CanadianPaymentReachesThePaymentFile) {
    // No import and no service are needed here. The route starting with "c" takes the Canadian
    // path, which returns 1.
    const HostResult r = Run(Submit("0", "c12345678", "40"));
    EXPECT_NE(r.out.find(") = 1\n"), std::string::npos) << r.out << r.err;
    const std::string file = testsupport::ReadFileBytes(Data() + "/EFT_Canadian/tempFile.csv");
    // rfind at position 0 tests that the file starts with this text. The route's digits appear as
    // 12345 and 678, and 40 is written as 40.00.
    EXPECT_EQ(file.rfind("Jane Doe,,12345,678,123456,40.00,DB,450,", 0), 0u) << file;
}

}  // namespace
}  // namespace efttest
