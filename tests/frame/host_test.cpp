// The real shared library driven through tekra-host, as the host drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

using testsupport::HostResult;
using testsupport::RunHost;

const std::string kSample = std::string(TEKRA_SAMPLES_DIR) + "/VisaNet.ini";

class HostTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        std::filesystem::create_directories(Data());
        testsupport::WriteFileBytes(PathOf("import.script"),
                                    "window \"Open Settings File\"\nfile \"" + kSample + "\"\n");
    }
    std::string Data() const { return scratch_.root + "/data"; }
    std::vector<std::string> Init(const std::string& data, bool answered = true) {
        std::vector<std::string> args;
        if (answered) args = {"--ui-script", PathOf("import.script")};
        args.insert(args.end(), {"--unload", "InitQN_TEKRA", "Merchant.ini", "Practice.ini", data,
                                 "59999", " Dr Smith ", "", "", "", "", "0", ""});
        return args;
    }
    testsupport::HostScratch scratch_;
};

// The log ends its lines with CR LF.
std::string Crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.insert(line);
    }
    return lines;
}

TEST_F(HostTest, TheSignatureTableEqualsTheLibrarysDynamicSymbols) {
    const HostResult listed = RunHost(scratch_, {"--list"});
    ASSERT_EQ(listed.exitCode, 0);
    const std::string library = std::filesystem::path(testsupport::HostProgram())
                                    .parent_path()
                                    .parent_path()
                                    .string() +
                                "/QN_TEKRA/libQN_TEKRA.so";
    const std::string command =
        "nm -D --defined-only '" + library + "' | awk '$2 == \"T\" {print $3}' > '" +
        PathOf("symbols") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Lines(listed.out), Lines(testsupport::ReadFileBytes(PathOf("symbols"))));
}

TEST_F(HostTest, VersionAndStatusNeedNoInitialisationAndLogNothing) {
    const HostResult r = RunHost(scratch_, {"GetMajorVersion", "--", "GetMinorVersion", "--",
                                            "status"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("GetMajorVersion() = 1\nGetMinorVersion() = 0\nlibrary "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("version 1.0\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch_.Current() + "/QNVital.log"));
}

TEST_F(HostTest, AFreshFolderAnsweredFromTheSampleIsInitialised) {
    const HostResult r = RunHost(scratch_, Init(Data()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(") = 1\n"), std::string::npos) << r.out;
    for (const char* name : {"TEKRA.msg", "TEKRA_syserr.msg", "merchant.dat", "merchant.idx",
                             "CCtrans.dat", "CCtrans.idx", "QNVital.log", "Practice.ini",
                             "Merchant.ini"}) {
        EXPECT_TRUE(std::filesystem::exists(Data() + "/" + name)) << name;
    }
    const std::string log = testsupport::ReadFileBytes(Data() + "/QNVital.log");
    const std::string params =
        "\tInitQN_TEKRA Params: \n\t\tp_strMerchantIniFile: \"Merchant.ini\"\n\t\t"
        "p_strPracticeIniFile: \"Practice.ini\"\n\t\tp_strDataPath: \"" + Data() +
        "\"\n\t\tlMerchantId: 59999\n\t\tp_strLogName: \" Dr Smith \"\n\t\tp_strAppName: "
        "\"\"\n\t\tp_strAccountDesc: \"\"\n\t\tp_strBalanceDesc: \"\"\n\t\tp_OCXDir: \"\"\n\t\t"
        "nReceiptOpt: 0\n\t\tp_strFeatName: \"\"\n";
    EXPECT_NE(log.find("Dr Smith - " + Crlf(params)), std::string::npos) << log;
    const std::string user =
        testsupport::ReadFileBytes(scratch_.Registry() + "/HKEY_CURRENT_USER.reg");
    EXPECT_NE(user.find("Software\\Calvora\\TEKRA\tINIT_PORT"), std::string::npos) << user;
    // The folder lines came before the data path was stored: the current folder's log.
    EXPECT_NE(testsupport::ReadFileBytes(scratch_.Current() + "/QNVital.log").find("Data Dir: "),
              std::string::npos);

    // The files reopen cleanly in a second run, which asks for nothing.
    const HostResult again = RunHost(scratch_, Init(Data(), false));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find(") = 1\n"), std::string::npos) << again.out;
}

TEST_F(HostTest, SetupShowsItsCaptionAndClosesAndUnloadsCleanly) {
    testsupport::WriteFileBytes(PathOf("setup.script"),
                                testsupport::ReadFileBytes(PathOf("import.script")) +
                                    "window \"Norvale Tollis Setup (V1.0)\"\nclick 2\n");
    const HostResult r =
        RunHost(scratch_, {"--ui-script", PathOf("setup.script"), "--ui-record",
                           PathOf("setup.record"), "--unload", "SetupQN_TEKRA", "Merchant.ini",
                           "Practice.ini", Data(), "59999", " Front "});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(") = 2\n"), std::string::npos) << r.out;
    const std::string record = testsupport::ReadFileBytes(PathOf("setup.record"));
    EXPECT_NE(record.find("closed 3022 2 \"Norvale Tollis Setup (V1.0)\""), std::string::npos)
        << record;
    // Logged before the data path is stored: the current folder's log.
    EXPECT_NE(testsupport::ReadFileBytes(scratch_.Current() + "/QNVital.log")
                  .find("UserName:  Front "),
              std::string::npos);
}

TEST_F(HostTest, ACancelledImportGivesZero) {
    const HostResult r = RunHost(scratch_, Init(Data(), false));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(") = 0\n"), std::string::npos) << r.out;
    EXPECT_NE(testsupport::ReadFileBytes(Data() + "/QNVital.log")
                  .find(Crlf("***** ERROR - Could Not Load Settings: Init TEKRA *****\n")),
              std::string::npos);
}

TEST_F(HostTest, TwoDriversAtOnceOnAFreshAndOnAPreparedFolder) {
    for (int round = 0; round < 2; ++round) {
        const auto a = testsupport::StartHost(scratch_, Init(Data()), "a");
        const auto b = testsupport::StartHost(scratch_, Init(Data()), "b");
        const HostResult ra = testsupport::FinishHost(a);
        const HostResult rb = testsupport::FinishHost(b);
        EXPECT_EQ(ra.exitCode, 0) << ra.err;
        EXPECT_EQ(rb.exitCode, 0) << rb.err;
        EXPECT_NE(ra.out.find(") = 1\n"), std::string::npos) << "round " << round << ra.out;
        EXPECT_NE(rb.out.find(") = 1\n"), std::string::npos) << "round " << round << rb.out;
    }
}

TEST_F(HostTest, OddArgumentsCrashNothing) {
    const std::string big(64 * 1024, 'x');
    const std::vector<std::vector<std::string>> cases = {
        {"--unload", "InitQN_TEKRA", "@null", "@null", "@null", "0", "@null", "@null", "@null",
         "@null", "@null", "-1", "@null"},
        {"--unload", "InitQN_TEKRA", big, big, Data(), "4294967295", big, big, big, big, big,
         "-2147483648", big},
        {"--unload", "SetupQN_TEKRA", "", "", "", "-7", ""},
    };
    for (const auto& args : cases) {
        const HostResult r = RunHost(scratch_, args);
        EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
        EXPECT_NE(r.out.find(" = "), std::string::npos);
    }
}

TEST_F(HostTest, UsageAndLoadFailuresHaveTheirExitCodes) {
    EXPECT_EQ(RunHost(scratch_, {}).exitCode, 2);
    EXPECT_EQ(RunHost(scratch_, {"NoSuchExport"}).exitCode, 2);
    EXPECT_EQ(RunHost(scratch_, {"GetMajorVersion", "1"}).exitCode, 2);
    EXPECT_EQ(RunHost(scratch_, {"InitQN_TEKRA", "a"}).exitCode, 2);
    EXPECT_EQ(RunHost(scratch_, {"--library", PathOf("missing.so"), "status"}).exitCode, 3);
}

}  // namespace
}  // namespace frametest
