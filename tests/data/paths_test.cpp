/*
 * Tests for building paths and for small file helpers: joining, folder setters and path makers,
 * unique and temporary names, access checks, removal, InitDirectories and caption words. Relative
 * joins land under $TMPDIR, so ScopedTmpDir swaps that variable for one scope. PathsTest clears
 * the recorded boxes before each test and resets the library context after it.
 */
#include "QN_TEKRA/data/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "QN_TEKRA/data/FileReports.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Resources.h"
#include "QN_TEKRA/data/SysFile.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::WriteFileBytes;

// Points $TMPDIR at `value` for the life of the object.
class ScopedTmpDir {
  public:
    // Records whether TMPDIR was set at all, so that the destructor can either restore the old
    // value or unset it.
    explicit ScopedTmpDir(const std::string& value) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (had_) {
            setenv("TMPDIR", old_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

  private:
    std::string old_;
    bool had_ = false;
};

class PathsTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        platform::Headless().Clear();
    }
    void TearDown() override {
        tekra::ResetContext();
        TempDirTest::TearDown();
    }
};

struct JoinCase {
    std::string folder;
    std::string name;
    std::string expected;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << "'" << c.folder << "' + '" << c.name << "'";
}

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, JoinsInsideTempUnlessAbsolute) {
    ScopedTmpDir tmp("/var/tmpx");
    EXPECT_EQ(tekra::JoinPath(GetParam().folder, GetParam().name), GetParam().expected);
}

// A relative or empty folder goes under TMPDIR. Trailing separators, blanks and tabs are dropped,
// "/" gives "/a.dat", and with an empty name even an absolute folder is placed under TMPDIR and
// ends in a separator.
INSTANTIATE_TEST_SUITE_P(Table, JoinPathTest,
                         ::testing::Values(JoinCase{"", "a.dat", "/var/tmpx/a.dat"},
                                           JoinCase{"sub", "a.dat", "/var/tmpx/sub/a.dat"},
                                           JoinCase{"sub/", "a.dat", "/var/tmpx/sub/a.dat"},
                                           JoinCase{"/data  \t", "a.dat", "/data/a.dat"},
                                           JoinCase{"/data/", "a.dat", "/data/a.dat"},
                                           JoinCase{"/", "a.dat", "/a.dat"},
                                           JoinCase{"/data", "", "/var/tmpx//data/"}));

// The trailing blank of the temp folder is trimmed. With no graphics folder set, graphics paths
// fall under TMPDIR.
TEST_F(PathsTest, FolderMakersUseTheirFolders) {
    ScopedTmpDir tmp("/var/tmpx");
    tekra::SetProgramDir("/prog");
    tekra::SetDataDir("/data");
    tekra::SetTempDir("/scratch ");
    EXPECT_EQ(tekra::GetDataDir(), "/data");
    EXPECT_EQ(tekra::MakeProgramPath("p"), "/prog/p");
    EXPECT_EQ(tekra::MakeDataPath("merchant.dat"), "/data/merchant.dat");
    EXPECT_EQ(tekra::MakeTempPath("sw1$$$$.$$$"), "/scratch/sw1$$$$.$$$");
    EXPECT_EQ(tekra::MakeGraphicsPath("face.bmp"), "/var/tmpx/face.bmp");
    EXPECT_EQ(tekra::GetTemplateBaseDir(), "");
}

// 36 lowercase UUID characters plus ".tmp" make 40. A non-empty prefix is followed by '_' before
// the UUID.
TEST_F(PathsTest, UniqueNamesCarryAFreshUuid) {
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::string bare = tekra::MakeUniqueFileName("", ".tmp");
    ASSERT_EQ(bare.size(), 40u);
    EXPECT_TRUE(std::regex_match(bare.substr(0, 36), uuid)) << bare;
    EXPECT_EQ(bare.substr(36), ".tmp");
    std::string named = tekra::MakeUniqueFileName("encrypt", ".tmp");
    EXPECT_EQ(named.rfind("encrypt_", 0), 0u);
    EXPECT_TRUE(std::regex_match(named.substr(8, 36), uuid));
    EXPECT_NE(tekra::MakeUniqueFileName("", ""), tekra::MakeUniqueFileName("", ""));
}

// The file is created on disk to reserve the name, and each name starts with the folder and a
// fixed prefix. With no folder given, TMPDIR is used. A missing folder returns "" and shows the
// kMsgTempNameFailed text.
TEST_F(PathsTest, TempFileNamesAreCreatedExclusively) {
    std::string first = tekra::MakeTempFileName(Dir());
    std::string second;
    ASSERT_TRUE(tekra::MakeTempFileNameInto(second, Dir()));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(Dir() + "/HXWIN", 0), 0u) << first;
    EXPECT_TRUE(std::filesystem::exists(first)) << "the name is taken on disk";
    {
        ScopedTmpDir tmp(Dir());
        EXPECT_EQ(tekra::MakeTempFileName().rfind(Dir() + "/HXWIN", 0), 0u);
    }
    EXPECT_TRUE(platform::Headless().Boxes().empty());

    EXPECT_EQ(tekra::MakeTempFileName(Dir() + "/missing"), "");
    auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, tekra::ResourceText(tekra::kMsgTempNameFailed));
}

// Every listed open type gives 1 for an existing file and 0 for a missing one.
TEST_F(PathsTest, FileAccessibleByOpenType) {
    WriteFileBytes("here.dat", "x");
    for (int type : {1, 3, 6, 7, 8}) {
        EXPECT_EQ(tekra::FileAccessible("here.dat", type), 1) << type;
        EXPECT_EQ(tekra::FileAccessible("gone.dat", type), 0) << type;
    }
}

// RemoveFile returns 0 both for a missing file and for a removed one. While an FHandle holds the
// file open, it returns non-zero, leaves the file in place and shows a box naming the file.
TEST_F(PathsTest, RemoveFileIsSilentForMissingAndRefusesAnOpenFile) {
    EXPECT_EQ(tekra::RemoveFile("gone.dat"), 0);
    WriteFileBytes("old.dat", "x");
    EXPECT_EQ(tekra::RemoveFile("old.dat"), 0);
    EXPECT_FALSE(std::filesystem::exists("old.dat"));
    EXPECT_TRUE(platform::Headless().Boxes().empty());

    WriteFileBytes("held.dat", "x");
    tekra::FHandle held("held.dat", 0, 1, 0, 0);
    ASSERT_TRUE(held.IsOpen());
    EXPECT_NE(tekra::RemoveFile("held.dat"), 0);
    EXPECT_TRUE(std::filesystem::exists("held.dat"));
    auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("held.dat"), std::string::npos);
}

// The given folder becomes both the program and the data folder, and the temp folder comes from
// TMPDIR. Each folder is reported through vitalLog, and the two message paths point into the
// folder. A TMPDIR naming a missing folder makes the temp folder the data folder.
TEST_F(PathsTest, InitDirectoriesSetsFoldersLogsAndMessagePaths) {
    std::string logged;
    tekra::Context().vitalLog = [&](const std::string& text) { logged += text; };
    std::filesystem::create_directory("tmp");
    {
        ScopedTmpDir tmp(PathOf("tmp"));
        tekra::InitDirectories(Dir());
    }
    EXPECT_EQ(tekra::GetProgramDir(), Dir());
    EXPECT_EQ(tekra::GetDataDir(), Dir());
    EXPECT_EQ(tekra::GetTempDir(), PathOf("tmp"));
    EXPECT_EQ(logged, "\nProgram Dir: " + Dir() + "\nTemp Dir: " + PathOf("tmp") +
                          "\nData Dir: " + Dir() + "\n");
    EXPECT_EQ(tekra::Context().messageFilePath, PathOf("TEKRA.msg"));
    EXPECT_EQ(tekra::Context().sysErrMessageFilePath, PathOf("TEKRA_syserr.msg"));

    {
        ScopedTmpDir tmp(PathOf("no-such-folder"));
        tekra::InitDirectories(Dir());
    }
    EXPECT_EQ(tekra::GetTempDir(), Dir()) << "a missing temp path falls back to the data path";
    tekra::Context().vitalLog = nullptr;
}

// CaptionText puts the caption words before the product name. After an empty word list, AppName
// and ProductName read their defaults, and ResetContext restores the rest for later tests.
TEST(LibraryContextTest, CaptionWordsDefaultToNorvaleTollis) {
    EXPECT_EQ(tekra::CaptionText(), "Norvale Tollis");
    tekra::SetCaptionWords("Acme");
    EXPECT_EQ(tekra::CaptionText(), "Acme Tollis");
    tekra::SetCaptionWords("");
    EXPECT_EQ(tekra::AppName(), "Norvale");
    EXPECT_EQ(tekra::ProductName(), "Tollis");
    tekra::ResetContext();
}

}  // namespace
