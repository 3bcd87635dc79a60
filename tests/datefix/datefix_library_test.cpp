// The date-fix program with the real library beside it: the settings files
// it finds reach InitQN_TEKRA (the library's "QNVital.log" shows them), and
// the library's date repair runs under its own scripted user.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"
#include "tests/support/workstation.h"

namespace datefixtest {
namespace {

namespace fs = std::filesystem;
using namespace tekra;
using testsupport::HostResult;

const std::string kProgram = TEKRA_DATEFIX_PROGRAM;
const std::string kSample = testsupport::PrivateSample("VisaNet.ini");

// The transaction log ends its lines with CR LF.
std::string Crlf(const std::string& text) {
    // Puts a CR before every LF, so "a\nb" becomes "a\r\nb"; text searched for in the log must go
    // through it.
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The Params lines InitQN_TEKRA logs for the program's call.
std::string ParamsLines(const std::string& merchant, const std::string& practice,
                        const std::string& folder, const std::string& id) {
    // The fields appear in the order and quoting the library logs them. Only the two file names,
    // the folder and the merchant id vary between tests, while the empty log name, descriptions
    // and OCX folder, receipt option 0, and the application and feature names stay fixed.
    return Crlf("\tInitQN_TEKRA Params: \n\t\tp_strMerchantIniFile: \"" + merchant +
                "\"\n\t\tp_strPracticeIniFile: \"" + practice + "\"\n\t\tp_strDataPath: \"" +
                folder + "\"\n\t\tlMerchantId: " + id +
                "\n\t\tp_strLogName: \"\"\n\t\tp_strAppName: \"Norvale\"\n\t\t"
                "p_strAccountDesc: \"\"\n\t\tp_strBalanceDesc: \"\"\n\t\tp_OCXDir: \"\"\n\t\t"
                "nReceiptOpt: 0\n\t\tp_strFeatName: \"Tollis\"\n");
}

class DateFixLibraryTest : public testsupport::TempDirTest {
  protected:
    // The folder of an installation: the program, the library with its
    // message files, and a data folder initialised from the sample settings.
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("run"));
        fs::create_directories(Folder());
        // The program and the real library with its message files are taken from the program's
        // build folder.
        const fs::path built = fs::path(kProgram).parent_path();
        for (const char* name : {"TollisV1DateFixUtility", "libQN_TEKRA.so", "libQuillon.so.1",
                                 "TEKRA.msg", "TEKRA_syserr.msg"})
            fs::copy_file(built / name, Folder() + name);
        // The import script answers the library's Open Settings File window with the sample file,
        // so the init below leaves Merchant.ini and Practice.ini in the folder for the tests to
        // rename or remove.
        testsupport::WriteFileBytes(PathOf("import.script"),
                                    "window \"Open Settings File\"\nfile \"" + kSample + "\"\n");
        const HostResult init =
            testsupport::RunHost(scratch_, {"--ui-script", PathOf("import.script"), "--unload",
                                            "InitQN_TEKRA", "Merchant.ini", "Practice.ini",
                                            Folder(), "59999", "", "", "", "", "", "0", ""});
        ASSERT_EQ(init.exitCode, 0) << init.err;
        // The host's output must show the init call ending in ") = 1".
        ASSERT_NE(init.out.find(") = 1\n"), std::string::npos) << init.out;
        // Only the program's run is to be in the log.
        fs::remove(Folder() + "QNVital.log");
    }
    // The copied programs go before the card scan reads every file left.
    void TearDown() override {
        for (const char* binary : {"TollisV1DateFixUtility", "libQN_TEKRA.so", "libQuillon.so.1"})
            fs::remove(Folder() + binary);
        TempDirTest::TearDown();
    }
    std::string Folder() const { return scratch_.root + "/tollis/"; }
    void Rename(const std::string& from, const std::string& to) {
        fs::rename(Folder() + from, Folder() + to);
    }
    void SetCountry(const char* code) {
        std::string practice = testsupport::ReadFileBytes(Folder() + "Practice.ini");
        const auto at = practice.find("CountryCode=");
        ASSERT_NE(at, std::string::npos);
        // Replaces everything up to the next CR, so Practice.ini must keep CRLF line ends; with no
        // CR after the key, the count runs past the end and the rest of the file is replaced.
        practice.replace(at, practice.find('\r', at) - at, std::string("CountryCode=") + code);
        testsupport::WriteFileBytes(Folder() + "Practice.ini", practice);
    }
    // Runs the program: `program` scripts its dialog, `library` the
    // library's; both records are kept.
    HostResult Run(const std::string& program, const std::string& library) {
        testsupport::WriteFileBytes(PathOf("program.script"), program);
        testsupport::WriteFileBytes(PathOf("library.script"), library);
        // The library's script and record go through the environment and the program's through its
        // arguments, so each side is driven and recorded on its own; the run is cut off after
        // kHangGuard.
        const HostResult result = testsupport::FinishHost(
            testsupport::StartProgram(
                scratch_, "/usr/bin/env",
                {"TEKRA_UI_SCRIPT=" + PathOf("library.script"),
                 "TEKRA_UI_RECORD=" + PathOf("library.record"), Folder() + "TollisV1DateFixUtility",
                 "--ui-script", PathOf("program.script"), "--ui-record", PathOf("program.record")},
                "datefix"),
            static_cast<int>(std::chrono::seconds(testsupport::kHangGuard).count()));
        // Both records are read only after the process has ended, so they are complete.
        programRecord_ = testsupport::ReadFileBytes(PathOf("program.record"));
        libraryRecord_ = testsupport::ReadFileBytes(PathOf("library.record"));
        return result;
    }
    std::string Log() const { return testsupport::ReadFileBytes(Folder() + "QNVital.log"); }

    // Opens the data folder with the record classes, as a workstation of the
    // same installation does, for `use`.
    template <class Use>
    void WithDataFolder(Use&& use) {
        testsupport::AsAnotherWorkstation(scratch_, Folder(), use);
    }
    static void AddUs(std::uint32_t id, std::uint16_t date, std::uint16_t created) {
        BaseVISANETTRANS_LIB r(*HostDBFile(HostFile::CreditcardTransaction));
        r.Reset();
        r.LinkedTransId.SetValue(id);
        r.Code = "54";
        r.AuthAmt.SetCents(1500);
        r.Date.SetSerial(date);
        // Add must report 1; an ASSERT here leaves only AddUs, so a failure does not stop the
        // caller's remaining adds.
        ASSERT_EQ(r.Add(), 1) << id;
        // The add stamps today as the creation date; the test's own goes over it.
        r.DateCreated.SetSerial(created);
        // The changed record is written back with 0 expected, then unlocked.
        ASSERT_EQ(r.WriteData(), 0);
        r.UnlockRecord();
    }
    // Linked id -> (Date, DateCreated) serials.
    std::map<std::uint32_t, std::pair<int, int>> UsDates() {
        std::map<std::uint32_t, std::pair<int, int>> dates;
        WithDataFolder([&] {
            DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
            const IndexDefinition* index = IndexNamed(file, "LINKED TRANS ID");
            ASSERT_NE(index, nullptr);
            BaseVISANETTRANS_LIB r(file);
            // Walks the linked-id index from its first entry while the find returns a positive
            // position; a later record with the same id would replace the earlier one in the map.
            for (auto at = r.FindFirst(*index, nullptr, nullptr); at > 0;
                 at = r.FindNext(*index, false, nullptr, nullptr))
                dates[r.LinkedTransId.Value()] = {r.Date.Serial(), r.DateCreated.Serial()};
        });
        return dates;
    }

    testsupport::HostScratch scratch_;
    std::string programRecord_;
    std::string libraryRecord_;
};

// Clicks control 1, which the program's dialog labels Run, once that dialog shows.
constexpr const char kRunScript[] = "window #102\nclick 1\n";
// Drives the library's repair dialog with two clicks, in this order.
constexpr const char kRepairScript[] = "window #3322\nclick 3332\nclick 3335\n";

TEST_F(DateFixLibraryTest, TheFilesAreFoundWhateverTheirCaseAndKeptAsOnDisk) {
    // The library must receive the name in its on-disk case, not the case the program searched
    // for.
    Rename("Merchant.ini", "Merchant.INI");
    const HostResult r = Run(kRunScript, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(Log().find(ParamsLines("Merchant.INI", "Practice.ini", Folder(), "59999")),
              std::string::npos)
        << Log();
}

TEST_F(DateFixLibraryTest, ANumberedMerchantFileGivesItsNumber) {
    // The number after the underscore takes the place of the default merchant id 59999 in the init
    // call.
    Rename("Merchant.ini", "merchant_77.ini");
    Rename("Practice.ini", "practice_77.ini");
    const HostResult r = Run(kRunScript, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(Log().find(ParamsLines("merchant_77.ini", "practice_77.ini", Folder(), "77")),
              std::string::npos)
        << Log();
}

TEST_F(DateFixLibraryTest, OnlyAMerchantFileNeverInitialisesTheLibrary) {
    fs::remove(Folder() + "Practice.ini");
    // After the Run click, the box saying nothing was found is answered, and then the still-open
    // dialog is closed.
    const HostResult r = Run(std::string(kRunScript) +
                                 "window box \"Tollis Date Fix Utility\"\nanswer ok\n"
                                 "window #102\nclose\n",
                             "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no merchant and practice settings files"), std::string::npos) << r.err;
    EXPECT_NE(programRecord_.find("box 0 1 \"Tollis Date Fix Utility\" \"Could not find Tollis "
                                  "toolkit database files to fix\""),
              std::string::npos)
        << programRecord_;
    // No Params block in the log shows the library was never initialised.
    EXPECT_EQ(Log().find("InitQN_TEKRA Params"), std::string::npos) << Log();
}

// A transaction dated 1921 but made in 2021 is moved to 2021; one made in
// 2020 is left alone.
TEST_F(DateFixLibraryTest, RunStartAndCloseRepairTheUnitedStatesDates) {
    scratch_.checkLeaks = true;
    const std::uint16_t march1921 = SYSDATE::FromParts(15, 3, 1921);
    const std::uint16_t made2021 = SYSDATE::FromParts(2, 1, 2021);
    const std::uint16_t made2020 = SYSDATE::FromParts(2, 1, 2020);
    WithDataFolder([&] {
        AddUs(11, march1921, made2021);
        AddUs(12, march1921, made2020);
    });
    // A library script is given this time, so its repair dialog is pressed through.
    const HostResult r = Run(kRunScript, kRepairScript);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto dates = UsDates();
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates.at(11).first, SYSDATE::FromParts(15, 3, 2021));
    // The creation date is kept; only Date's year is moved.
    EXPECT_EQ(dates.at(11).second, made2021);
    EXPECT_EQ(dates.at(12).first, march1921);
    // Total 2, reset 1, none remaining.
    EXPECT_NE(libraryRecord_.find("closed 3322 2 \"Tollis Toolkit Date Fix Utility\" \"\" "
                                  "3328=\"2\" 3329=\"1\" 3334=\"0\" "),
              std::string::npos)
        << libraryRecord_;
    EXPECT_NE(programRecord_.find("closed 102 1 "), std::string::npos) << programRecord_;
}

TEST_F(DateFixLibraryTest, ACanadianPracticeIsToldItNeedsNoRepair) {
    // Only the practice's CountryCode changes; the library then shows its box instead of its
    // repair dialog.
    SetCountry("124");
    const HostResult r = Run(kRunScript, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(libraryRecord_.find("\"Tollis Toolkit Date Fix Utility\" \"Canadian Customers do "
                                  "not need to run this utility\""),
              std::string::npos)
        << libraryRecord_;
    EXPECT_EQ(libraryRecord_.find("opened 3322"), std::string::npos) << libraryRecord_;
}

// The block of the support guide under the line "<!-- datefix-example: NAME -->".
std::string GuideBlock(const std::string& name) {
    const std::string guide = testsupport::ReadFileBytes(TEKRA_DATEFIX_GUIDE);
    const std::string marker = "<!-- datefix-example: " + name + " -->\n";
    const std::size_t at = guide.find(marker);
    if (at == std::string::npos) return std::string();
    // Skips the line after the marker, which holds the opening fence, and takes everything up to
    // the closing fence; a missing marker gives an empty block.
    const std::size_t start = guide.find('\n', at + marker.size()) + 1;
    return guide.substr(start, guide.find("```", start) - start);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(DateFixLibraryTest, TheReadmesExampleGivesTheReadmesResult) {
    // Each block must be found before anything is compared with it.
    for (const char* block : {"command", "run.record", "repair.record", "QNVital.log"})
        ASSERT_FALSE(GuideBlock(block).empty()) << block;
    const std::string command = GuideBlock("command");
    ASSERT_NE(command.find("./TollisV1DateFixUtility"), std::string::npos) << command;
    const std::uint16_t march1921 = SYSDATE::FromParts(15, 3, 1921);
    WithDataFolder([&] {
        AddUs(21, march1921, SYSDATE::FromParts(2, 1, 2021));
        AddUs(22, march1921, SYSDATE::FromParts(2, 1, 2020));
    });
    // The guide's command writes the folder as /srv/tekra with no trailing slash, so the slash is
    // dropped before the substitution.
    std::string folder = Folder();
    folder.pop_back();
    const HostResult r = testsupport::FinishHost(
        testsupport::StartProgram(scratch_, "/bin/sh",
                                  {"-c", Replaced(command, "/srv/tekra", folder)}, "readme"),
        static_cast<int>(std::chrono::seconds(testsupport::kHangGuard).count()));
    // The shell's whole output must be the command's exit line, with nothing on stderr.
    EXPECT_EQ(r.out, "exit 0\n") << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testsupport::ReadFileBytes(Folder() + "run.record"), GuideBlock("run.record"));
    const std::string repair = testsupport::ReadFileBytes(Folder() + "repair.record");
    const std::string closed = GuideBlock("repair.record");
    ASSERT_GE(repair.size(), closed.size());
    // Only the closing part of the repair record is compared with the guide's block.
    EXPECT_EQ(repair.substr(repair.size() - closed.size()), closed) << repair;
    // The guide's log block uses /srv/tekra/ and LF line ends; both are changed to this folder and
    // to CRLF before the search.
    EXPECT_NE(Log().find(Crlf(Replaced(GuideBlock("QNVital.log"), "/srv/tekra/", Folder()))),
              std::string::npos)
        << Log();
    const auto dates = UsDates();
    EXPECT_EQ(dates.at(21).first, SYSDATE::FromParts(15, 3, 2021));
    EXPECT_EQ(dates.at(22).first, march1921);
}

}  // namespace
}  // namespace datefixtest
