// The EFT and online-payment exports of the real library, driven through
// tekra-host and its scripted user against the SFTP server on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "tests/eft/eft_fixture.h"
#include "tests/support/hostrun.h"

namespace efttest {
namespace {

using testsupport::HostResult;

// The settings file each SetUp imports into the fresh data folder through the scripted "Open
// Settings File" window.
const std::string kSample = testsupport::PrivateSample("VisaNet.ini");

// Each test runs the library inside the tekra-host process. It gets its own host scratch with a
// data folder, and the server's "server" and "sftp" folders. Before the body starts, the sample
// settings are imported and that run must succeed.
class EftHostTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        std::filesystem::create_directories(Data());
        std::filesystem::create_directories(PathOf("server"));
        std::filesystem::create_directories(PathOf("sftp"));
        // The import script answers the "Open Settings File" window with the sample's path, so the
        // run with no calls does initialisation and import only.
        testsupport::WriteFileBytes(PathOf("import.script"),
                                    "window \"Open Settings File\"\nfile \"" + kSample + "\"\n");
        const HostResult init = Run({}, PathOf("import.script"));
        ASSERT_EQ(init.exitCode, 0) << init.err;
        // The initialisation's printed result must be 1. Any other result stops the test here,
        // with the host's output shown.
        ASSERT_NE(init.out.find(") = 1\n"), std::string::npos) << init.out;
    }
    std::string Data() const { return scratch_.root + "/data"; }
    // Initialisation, then `calls` ("" separates them), with a script.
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
    // Unlike EftTest's StartServer, the trusted key line is written under the scratch's AppData
    // folder, the one the host run uses.
    void StartServer() {
        server_ = std::make_unique<SftpPeer>(PathOf("server"), PathOf("sftp"));
        ASSERT_TRUE(server_->Ready());
        std::filesystem::create_directories(scratch_.AppData() + "/Calvora/Velmor");
        testsupport::WriteFileBytes(scratch_.AppData() + "/Calvora/Velmor/known_hosts",
                                    server_->KnownHostsLine());
    }
    std::string Script(const std::string& name, const std::string& text) {
        testsupport::WriteFileBytes(PathOf(name), text);
        return PathOf(name);
    }

    testsupport::HostScratch scratch_;
    std::unique_ptr<SftpPeer> server_;
};

TEST_F(EftHostTest, OnlinePaymentsDownloadReportAndCleanup) {
    scratch_.checkLeaks = true;
    // A fixed-width block of 50 characters: "ID00000001" padded to 20, "Doe" padded to 15 and
    // "Jane" padded to 15.
    const std::string block = "ID00000001" + std::string(10, ' ') + "Doe" + std::string(12, ' ') +
                              "Jane" + std::string(11, ' ');
    testsupport::WriteFileBytes(PathOf("server/CC010224.txt"),
                                "X,Y," + block + ",AUTH02,12.34\r\n");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    {
        // The settings file as the settings dialog writes it.
        testsupport::WriteFileBytes(Data() + "/TLFTPSettings.ini",
                                    "UserId=" + std::string(kUser) +
                                        "\r\nPassword=" + EncipherPasswordBlock(kPassword, 49) +
                                        "\r\nServerName=" + server_->Host() + "\r\n");
    }
    // Closes window #3248 once it opens, then answers OK to the next message box.
    const std::string preview =
        Script("preview.script", "window #3248\nclose\nwindow box\nanswer ok\n");
    // Cleanup runs twice. Exactly one call must return 1; the other returns 0 with the "Unable to
    // locate Online Payment data to archive" box.
    const HostResult r =
        Run({"EC_LoadSettings", "0", Data(), "", "EC_DownLoad", "0", Data(), "", "EC_ViewReport",
             "0", Data(), "", "EC_Cleanup", "0", Data(), "", "EC_Cleanup", "0", Data()},
            preview);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("EC_LoadSettings(0, \"" + Data() + "\") = 1\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("EC_DownLoad(0, \"" + Data() + "\") = 1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("EC_ViewReport(0, \"" + Data() + "\") = 1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("EC_Cleanup(0, \"" + Data() + "\") = 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("EC_Cleanup(0, \"" + Data() + "\") = 0\n"), std::string::npos);
    EXPECT_NE(r.err.find("box: Norvale Tollis: Unable to locate Online Payment data to archive.  "
                         "Data access error."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("box: Files Received: Successfully Downloaded 1 Files."),
              std::string::npos)
        << r.err;
    // A successful download removes the file from the server.
    EXPECT_FALSE(std::filesystem::exists(PathOf("server/CC010224.txt")));
    EXPECT_NE(testsupport::ReadFileBytes(Data() + "/TollisReport.txt").find("$12.34"),
              std::string::npos);
    // The archive is any data file other than Tollis.dat whose name starts with "Tollis" and is 18
    // characters long. It must hold the downloaded line prefixed with its kind and date, "CC,
    // 010224, ".
    bool archived = false;
    for (const auto& entry : std::filesystem::directory_iterator(Data())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Tollis", 0) == 0 && name != "Tollis.dat" && name.size() == 18)
            archived = testsupport::ReadFileBytes(entry.path().string()) ==
                       "CC, 010224, X,Y," + block + ",AUTH02,12.34\r\n";
    }
    EXPECT_TRUE(archived);
}

TEST_F(EftHostTest, CanadianReturnsThroughTheExports) {
    std::filesystem::create_directories(PathOf("server/Returns"));
    testsupport::WriteFileBytes(PathOf("server/Returns/r1.txt"),
                                "T9|REF-1|905|03/01/2024|7.00|DB|Lee|Ann|ACCT5555555555\r\n");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // A bare initialisation run comes first, before ACH-CFG.INI is written into the data folder.
    ASSERT_EQ(Run({}).exitCode, 0);
    // Types the host, user and password into controls 3278, 3279 and 3017 of window #3277, then
    // clicks control 1.
    const std::string settings = Script(
        "settings.script", "window #3277\ntype 3278 \"" + server_->Host() + "\"\ntype 3279 \"" +
                               kUser + "\"\ntype 3017 \"" + kPassword + "\"\nclick 1\n");
    testsupport::WriteFileBytes(Data() + "/ACH-CFG.INI",
                                "[Canadian_ACH]\r\nHostname:x\r\nPassword:y\r\r\nLogin:z\r\n");
    HostResult r = Run({"ACH_CanadianACHSettings", Data()}, settings);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("ACH_CanadianACHSettings(\"" + Data() + "\") returns nothing\n"),
              std::string::npos)
        << r.out;
    const std::string download =
        Script("download.script", "window \"Tollis Reports\"\nclose\nwindow #3273\nclick 1\n");
    // Getting reports moves r1.txt from the server's Returns folder into its Archive folder.
    r = Run({"ACH_CanadianACHReports", Data()}, download);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(PathOf("server/Archive/r1.txt")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("server/Returns/r1.txt")));
    const std::string log = testsupport::ReadFileBytes(Data() + "/QNVital.log");
    EXPECT_NE(log.find("Reports Processed Successfully."), std::string::npos) << r.err;
    // The password typed in the settings dialog never appears in the log.
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Data() + "/Temp")) << "the empty scratch folder goes";
    std::string archive;
    // The last entry listed is kept; the test only needs the returns archive to hold at least one
    // file.
    for (const auto& entry : std::filesystem::directory_iterator(Data() + "/EFT_Canadian/Returns"))
        archive = entry.path().string();
    ASSERT_FALSE(archive.empty());
    // Picks that archive in the first window that opens, then closes the report window.
    const std::string reprint =
        Script("reprint.script",
               "window any\nfile \"" + archive + "\"\nwindow \"Tollis Reports\"\nclose\n");
    r = Run({"ACH_CanadianRetrieveReports", Data()}, reprint);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string record = testsupport::ReadFileBytes(PathOf("run.record"));
    // The reprinted report carries the return's reason text but never the full account number.
    EXPECT_NE(record.find("Account Closed"), std::string::npos);
    EXPECT_EQ(record.find("ACCT5555555555"), std::string::npos);
}

}  // namespace
}  // namespace efttest
