// The real shared library driven through tekra-host, as the host drives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/isam/engine.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

using testsupport::HostResult;
using testsupport::RunHost;

const std::string kSample = testsupport::PrivateSample("VisaNet.ini");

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
    const std::string library =
        std::filesystem::path(testsupport::HostProgram()).parent_path().parent_path().string() +
        "/QN_TEKRA/libQN_TEKRA.so";
    const std::string command = "nm -D --defined-only '" + library +
                                "' | awk '$2 == \"T\" {print $3}' > '" + PathOf("symbols") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Lines(listed.out), Lines(testsupport::ReadFileBytes(PathOf("symbols"))));
}

TEST_F(HostTest, VersionAndStatusNeedNoInitialisationAndLogNothing) {
    const HostResult r =
        RunHost(scratch_, {"GetMajorVersion", "--", "GetMinorVersion", "--", "status"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("GetMajorVersion() = 1\nGetMinorVersion() = 0\nlibrary "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("version 1.0\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch_.Current() + "/QNVital.log"));
}

TEST_F(HostTest, AFreshFolderAnsweredFromTheSampleIsInitialised) {
    scratch_.checkLeaks = true;
    const HostResult r = RunHost(scratch_, Init(Data()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(") = 1\n"), std::string::npos) << r.out;
    for (const char* name :
         {"TEKRA.msg", "TEKRA_syserr.msg", "merchant.dat", "merchant.idx", "CCtrans.dat",
          "CCtrans.idx", "QNVital.log", "Practice.ini", "Merchant.ini"}) {
        EXPECT_TRUE(std::filesystem::exists(Data() + "/" + name)) << name;
    }
    const std::string log = testsupport::ReadFileBytes(Data() + "/QNVital.log");
    const std::string params =
        "\tInitQN_TEKRA Params: \n\t\tp_strMerchantIniFile: \"Merchant.ini\"\n\t\t"
        "p_strPracticeIniFile: \"Practice.ini\"\n\t\tp_strDataPath: \"" +
        Data() +
        "\"\n\t\tlMerchantId: 59999\n\t\tp_strLogName: \" Dr Smith \"\n\t\tp_strAppName: "
        "\"\"\n\t\tp_strAccountDesc: \"\"\n\t\tp_strBalanceDesc: \"\"\n\t\tp_OCXDir: \"\"\n\t\t"
        "nReceiptOpt: 0\n\t\tp_strFeatName: \"\"\n";
    EXPECT_NE(log.find("Dr Smith - " + Crlf(params)), std::string::npos) << log;
    const std::string user =
        testsupport::ReadFileBytes(scratch_.Registry() + "/HKEY_CURRENT_USER.reg");
    EXPECT_NE(user.find("Software\\Calvora\\TEKRA\tINIT_PORT"), std::string::npos) << user;
    // The data folder is the log's folder from the first line on.
    EXPECT_NE(log.find("Data Dir: "), std::string::npos);
    // The import said nothing on the screen: the log says what it loaded.
    EXPECT_NE(log.find("VisaNet.ini was loaded: the settings of \""), std::string::npos) << log;
    EXPECT_NE(log.find("\" were saved to Merchant.ini and Practice.ini.\r\n"), std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(scratch_.Current() + "/QNVital.log"));

    // The files reopen cleanly in a second run, which asks for nothing.
    const HostResult again = RunHost(scratch_, Init(Data(), false));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find(") = 1\n"), std::string::npos) << again.out;
}

TEST_F(HostTest, SetupShowsItsCaptionAndClosesAndUnloadsCleanly) {
    scratch_.checkLeaks = true;
    testsupport::WriteFileBytes(PathOf("setup.script"),
                                testsupport::ReadFileBytes(PathOf("import.script")) +
                                    "window \"Norvale Tollis Setup (V1.0)\"\nclick 1\n");
    const HostResult r =
        RunHost(scratch_, {"--ui-script", PathOf("setup.script"), "--ui-record",
                           PathOf("setup.record"), "--unload", "SetupQN_TEKRA", "Merchant.ini",
                           "Practice.ini", Data(), "59999", " Front "});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(") = 1\n"), std::string::npos) << r.out;
    const std::string record = testsupport::ReadFileBytes(PathOf("setup.record"));
    EXPECT_NE(record.find("closed 3022 1 \"Norvale Tollis Setup (V1.0)\""), std::string::npos)
        << record;
    // The data folder is the log's folder from the first line on.
    EXPECT_NE(testsupport::ReadFileBytes(Data() + "/QNVital.log").find("UserName:  Front "),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch_.Current() + "/QNVital.log"));
}

// A second workstation (a registry store of its own) on an initialised data
// folder is told to import the pair in the data folder's log.
TEST_F(HostTest, TheSecondWorkstationsKeyWarningGoesToTheDataFoldersLog) {
    ASSERT_EQ(RunHost(scratch_, Init(Data())).exitCode, 0);
    const testsupport::HostScratch second = testsupport::MakeHostScratch(PathOf("second"));
    const HostResult r = RunHost(second, Init(Data(), false));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(") = 1\n"), std::string::npos) << r.out;
    EXPECT_NE(testsupport::ReadFileBytes(Data() + "/QNVital.log").find(tekra::kCardKeyImportLine),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(second.Current() + "/QNVital.log"));
}

// Ids of the host records come from the data folder's system record through
// the loaded library: two workstations taking ids at the same time never get
// the same one, and each sees its own ids increase.
TEST_F(HostTest, TwoDriversTakeIncreasingIdsThatNeverMeet) {
    std::vector<std::string> first = Init(Data());
    first.insert(first.end(), {"--", "TekraHostAssignTransId"});
    const HostResult made = RunHost(scratch_, first);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("TekraHostAssignTransId() = 1\n"), std::string::npos) << made.out;
    EXPECT_TRUE(std::filesystem::exists(Data() + "/SYSDATA.DAT"));

    constexpr int kTakes = 20;
    std::vector<std::string> takes = Init(Data(), false);
    for (int i = 0; i < kTakes; ++i) takes.insert(takes.end(), {"--", "TekraHostAssignTransId"});
    const auto a = testsupport::StartHost(scratch_, takes, "a");
    const auto b = testsupport::StartHost(scratch_, takes, "b");
    std::set<long> all;
    for (const HostResult& r : {testsupport::FinishHost(a, 300), testsupport::FinishHost(b, 300)}) {
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::istringstream lines(r.out);
        long last = 1;
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            const std::string call = "TekraHostAssignTransId() = ";
            if (line.rfind(call, 0) != 0) continue;
            const long id = std::stol(line.substr(call.size()));
            EXPECT_GT(id, last) << r.out;
            EXPECT_TRUE(all.insert(id).second) << "given twice: " << id;
            last = id;
            ++count;
        }
        EXPECT_EQ(count, kTakes) << r.out;
    }
    ASSERT_EQ(all.size(), 2u * kTakes);
    EXPECT_EQ(*all.begin(), 2);
    EXPECT_EQ(*all.rbegin(), 2 * kTakes + 1);
}

// A data folder that cannot be used says why on standard error (every box
// the library shows is written there as it is shown), first of all, and the
// call ends without waiting for a user.
TEST_F(HostTest, AnUnusableDataFolderSaysWhyOnStandardError) {
    // Run as root, the driver runs as nobody, who must reach the build.
    if (const std::string why = testsupport::UnprivilegedCannotRun(testsupport::HostProgram());
        !why.empty())
        GTEST_SKIP() << "the driver cannot run as the user nobody here (" << why
                     << "): build in a folder others may enter to check folder permissions";
    const testsupport::HostScratch scratch = testsupport::MakeHostScratch(PathOf("nobody"), true);
    const std::string file = scratch.root + "/a-file";
    testsupport::WriteFileBytes(file, "not a folder");
    const std::string readOnly = scratch.root + "/read-only";
    std::filesystem::create_directories(readOnly);
    std::filesystem::permissions(
        readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    const struct {
        std::string folder;
        const char* reason;
    } cases[] = {
        {scratch.root + "/missing", "No such file or directory"},
        {file, "Not a directory"},
        {readOnly, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const HostResult r = testsupport::FinishHost(
            testsupport::StartHost(scratch, Init(c.folder, false), "u"), 300);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(") = 0\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.rfind("box: Norvale Tollis: The data folder " + c.folder +
                                  " cannot be used: " + c.reason + ".\n",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(r.err.find("failure: "), std::string::npos) << "nobody was waited for";
    }
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

// The failed initialisation hands out no id either.
TEST_F(HostTest, ACancelledImportGivesZero) {
    std::vector<std::string> args = Init(Data(), false);
    args.insert(args.end(), {"--", "TekraHostAssignTransId", "--", "TekraHostAssignTransId"});
    const HostResult r = RunHost(scratch_, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(") = 0\nTekraHostAssignTransId() = 0\nTekraHostAssignTransId() = 0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(testsupport::ReadFileBytes(Data() + "/QNVital.log")
                  .find(Crlf("***** ERROR - Could Not Load Settings: Init TEKRA *****\n")),
              std::string::npos);
}

// The engine files of an initialised folder open exclusively, as only a file
// closed cleanly by every process allows; the merchant file's live records.
int MerchantRecordsOfCleanFiles(const std::string& data) {
    EXPECT_EQ(tekra::Database().Open(tekra::DBManager::kLibraryFiles), 1);
    int merchants = -1;
    int number = 1;
    for (const char* name : {"merchant.dat", "merchant.idx", "CCtrans.dat", "CCtrans.idx"}) {
        EXPECT_EQ(isam::OpenFileNumber(number, (data + "/" + name).c_str(), isam::kModeExclusive),
                  0)
            << name;
        if (number == 1) merchants = static_cast<int>(isam::CountActiveRecords(number));
        EXPECT_EQ(isam::CloseFileNumber(number), 0) << name;
        number += 10;  // room for the members of an index file
    }
    tekra::Database().Stop();
    tekra::Database().Unload();
    return merchants;
}

// The boxes of a driver's record other than the settings files' retry
// question (a workstation that meets a settings file another one is saving
// is asked, and the scripted user answers Retry), and its failure, if any.
std::vector<std::string> UnexpectedBoxes(const std::string& record) {
    std::vector<std::string> lines;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);) {
        const bool retryQuestion =
            line.rfind("box 5 4 \"Tollis Service\" \"There was an error attempting to ac", 0) == 0;
        if ((line.rfind("box ", 0) == 0 && !retryQuestion) || line.rfind("failure ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// Two workstations starting at once, first on a fresh data folder (both make
// the files at the same moment and import the terminal profile, each from its
// own copy), then on the folder they prepared. Repeated, as the moments at
// which they meet vary.
TEST_F(HostTest, TwoDriversAtOnceOnAFreshAndOnAPreparedFolder) {
    for (const char* tag : {"a", "b"}) {
        std::filesystem::copy_file(kSample, PathOf(std::string(tag) + ".ini"));
        testsupport::WriteFileBytes(
            PathOf(std::string(tag) + ".script"),
            "window \"Open Settings File\"\nfile \"" + PathOf(std::string(tag) + ".ini") + "\"\n");
    }
    const auto args = [this](const std::string& data, const char* tag, bool fresh) {
        std::vector<std::string> line = Init(data, false);
        line.insert(line.begin(), {"--ui-record", PathOf(std::string(tag) + ".record")});
        if (fresh) line.insert(line.begin(), {"--ui-script", PathOf(std::string(tag) + ".script")});
        return line;
    };
    for (int folder = 0; folder < 3; ++folder) {
        const std::string data = scratch_.root + "/data" + std::to_string(folder);
        std::filesystem::create_directories(data);
        for (const bool fresh : {true, false}) {
            SCOPED_TRACE("folder " + std::to_string(folder) + (fresh ? " fresh" : " prepared"));
            const auto a = testsupport::StartHost(scratch_, args(data, "a", fresh), "a");
            const auto b = testsupport::StartHost(scratch_, args(data, "b", fresh), "b");
            for (const HostResult& r : {testsupport::FinishHost(a), testsupport::FinishHost(b)}) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_NE(r.out.find(") = 1\n"), std::string::npos) << r.out;
            }
            for (const char* tag : {"a", "b"}) {
                const std::string record =
                    testsupport::ReadFileBytes(PathOf(std::string(tag) + ".record"));
                EXPECT_EQ(UnexpectedBoxes(record), std::vector<std::string>()) << record;
            }
        }
        EXPECT_EQ(MerchantRecordsOfCleanFiles(data), 1);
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

// With --input the calls come from standard input, one a line, after those
// of the command line, until the input ends or an empty line; a line that
// names no call as its export takes ends the program with the usage code.
TEST_F(HostTest, CallsReadFromStandardInputAreAnsweredEachAsItReturns) {
    struct Case {
        std::string input;
        int exitCode;
        std::string out;  // what standard output holds
        bool minorCalled;
    };
    const std::vector<Case> cases = {
        {"status\nGetMinorVersion\n", 0, "GetMajorVersion() = 1\nlibrary ", true},
        {"\nGetMinorVersion\n", 0, "GetMajorVersion() = 1\n", false},
        {"GetMinorVersion\tx\nGetMinorVersion\n", 2, "GetMajorVersion() = 1\n", false},
        {"NoSuchExport\n", 2, "GetMajorVersion() = 1\n", false},
    };
    for (const Case& c : cases) {
        const testsupport::RunningHost running =
            testsupport::StartHost(scratch_, {"--input", "GetMajorVersion"}, "input", true);
        ASSERT_GE(running.input, 0);
        ASSERT_EQ(::write(running.input, c.input.data(), c.input.size()),
                  static_cast<ssize_t>(c.input.size()));
        const HostResult r = testsupport::FinishHost(running, 60);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.input << r.err;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.input << r.out;
        EXPECT_EQ(r.out.find("GetMinorVersion() = 0") != std::string::npos, c.minorCalled)
            << c.input << r.out;
    }
}

// A program kept open takes a new scripted user between its calls: the
// import of a fresh folder's settings is answered by the user of the script
// given last (the steps of the one before forgotten); a script that cannot
// be read is refused and the user before goes on.
TEST_F(HostTest, AProgramKeptOpenTakesANewScriptedUserBetweenCalls) {
    testsupport::WriteFileBytes(PathOf("empty.script"), "");
    struct Case {
        std::vector<std::string> scripts;  // given in turn before the initialisation
        std::string taken;                 // what the hook answered each
        std::string initialised;
    };
    const std::vector<Case> cases = {
        {{PathOf("import.script"), PathOf("empty.script")}, "11", "0"},
        {{PathOf("import.script"), PathOf("missing.script")}, "10", "1"},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const std::string data = PathOf("data-" + std::to_string(n));
        std::filesystem::create_directories(data);
        std::string input;
        for (const std::string& script : c.scripts) input += "TekraHostUseScript\t" + script + "\n";
        input +=
            "InitQN_TEKRA\tMerchant.ini\tPractice.ini\t" + data + "\t59999\tFront\t\t\t\t\t0\t\n";
        const testsupport::RunningHost running =
            testsupport::StartHost(scratch_, {"--input"}, "use-script", true);
        ASSERT_GE(running.input, 0);
        ASSERT_EQ(::write(running.input, input.data(), input.size()),
                  static_cast<ssize_t>(input.size()));
        const HostResult r = testsupport::FinishHost(running, 60);
        EXPECT_EQ(r.exitCode, 0) << n << r.err;
        std::string taken;
        for (std::size_t at = r.out.find("TekraHostUseScript("); at != std::string::npos;
             at = r.out.find("TekraHostUseScript(", at + 1))
            taken += r.out.substr(r.out.find(") = ", at) + 4, 1);
        EXPECT_EQ(taken, c.taken) << n << r.out;
        const std::size_t init = r.out.find("InitQN_TEKRA(");
        ASSERT_NE(init, std::string::npos) << n << r.out;
        EXPECT_EQ(r.out.substr(r.out.find(") = ", init) + 4, 2), c.initialised + "\n")
            << n << r.out;
    }
}

TEST_F(HostTest, ADamagedMachineHiveIsToldOnceAndLoggedInTheDataFolder) {
    const std::string hive = scratch_.Registry() + ".machine/HKEY_LOCAL_MACHINE.reg";
    std::filesystem::create_directories(scratch_.Registry() + ".machine");
    std::filesystem::permissions(scratch_.Registry() + ".machine",
                                 std::filesystem::perms::owner_all);
    testsupport::WriteFileBytes(hive, "not a hive\n");
    std::vector<std::string> args{"--ui-record", PathOf("record")};
    const auto init = Init(Data(), false);
    args.insert(args.end(), init.begin(), init.end());
    // A second initialisation in the same process tells the user nothing new.
    args.insert(args.end(), {"--", "InitQN_TEKRA", "Merchant.ini", "Practice.ini", Data(), "59999",
                             "Dr Smith", "", "", "", "", "0", ""});
    const HostResult r = RunHost(scratch_, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string said = "cannot be read: the registry store file " + hive + " is damaged";
    const std::string record = testsupport::ReadFileBytes(PathOf("record"));
    const std::size_t first = record.find(said);
    ASSERT_NE(first, std::string::npos) << record;
    EXPECT_EQ(record.find(said, first + 1), std::string::npos) << record;
    // Each start says so in the data folder's log.
    const std::string log = testsupport::ReadFileBytes(Data() + "/QNVital.log");
    const std::size_t logged = log.find(said);
    ASSERT_NE(logged, std::string::npos) << log;
    EXPECT_NE(log.find(said, logged + 1), std::string::npos);
    // The hive is left as it was, for mending.
    EXPECT_EQ(testsupport::ReadFileBytes(hive), "not a hive\n");
}

}  // namespace
}  // namespace frametest
