// The seal of the journals and import records: a MAC under the
// installation's key that no one without the key can make, and the note
// that a record was seen sealed on this workstation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/RecordSeal.h"
#include "tests/records/cardkeys/card_fixture.h"

namespace {

using namespace tekra;

class RecordSealTest : public cardtest::CardDataTest {
  protected:
    void UseStore(const char* name) { ::setenv("TEKRA_REGISTRY_ROOT", PathOf(name).c_str(), 1); }
};

TEST_F(RecordSealTest, AMacIsBoundToItsKeyItsRecordAndItsBytes) {
    UseStore("first");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    const std::string mac = RecordMac("CCSettle.jnl", "A 0 1 7 45000 0 2500 -");
    ASSERT_TRUE(LooksLikeRecordMac(mac)) << mac;
    EXPECT_TRUE(RecordMacMatches("CCSettle.jnl", "A 0 1 7 45000 0 2500 -", mac));
    EXPECT_FALSE(RecordMacMatches("CCSettle.jnl", "A 0 2 7 45000 0 2500 -", mac));
    EXPECT_FALSE(RecordMacMatches("CCAuthorized.jnl", "A 0 1 7 45000 0 2500 -", mac));
    std::string upper = mac;
    upper[0] = upper[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(RecordMacMatches("CCSettle.jnl", "A 0 1 7 45000 0 2500 -", upper));
    EXPECT_FALSE(LooksLikeRecordMac(mac.substr(1)));
    EXPECT_FALSE(LooksLikeRecordMac("0123456789abcdef"));  // an unkeyed hash's length

    // Another installation's key makes another MAC; a workstation without
    // the pair makes none and accepts none.
    std::filesystem::remove_all(PathOf("data"));
    std::filesystem::create_directory(PathOf("data"));
    UseStore("second");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    EXPECT_FALSE(RecordMacMatches("CCSettle.jnl", "A 0 1 7 45000 0 2500 -", mac));
    UseStore("third");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::NeedsImport);
    EXPECT_EQ(RecordMac("CCSettle.jnl", "A"), "");
    EXPECT_FALSE(NoteRecordSealedHere("CCSettle.jnl"));
}

TEST_F(RecordSealTest, ARecordSeenSealedIsNotedPerWorkstationAndRecord) {
    UseStore("first");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    EXPECT_FALSE(RecordSealedHere("CCSettle.jnl"));
    EXPECT_TRUE(NoteRecordSealedHere("CCSettle.jnl"));
    EXPECT_TRUE(NoteRecordSealedHere("CCSettle.jnl"));
    EXPECT_TRUE(RecordSealedHere("CCSettle.jnl"));
    EXPECT_FALSE(RecordSealedHere("OnlineImported.txt"));
}

// Each data folder gets an identity of its own, made once and sealed; one
// that is planted, or not a regular file, is refused, never replaced, and
// never hangs the call. Without the keys there is none.
TEST_F(RecordSealTest, EachDataFolderHasItsOwnSealedIdentity) {
    UseStore("first");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    const std::string data = PathOf("data");
    const std::string copy = PathOf("copy");
    std::filesystem::create_directory(copy);
    const std::string id = DataFolderId(data);
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(DataFolderId(data), id);
    EXPECT_NE(DataFolderId(copy), id);
    EXPECT_NE(FolderSealContext(id, "x"), FolderSealContext(DataFolderId(copy), "x"));
    const std::string file = copy + "/" + kDataFolderIdFile;
    struct Case {
        const char* name;
        void (*make)(const std::string& file, const std::string& data);
        const char* why;
    };
    const Case cases[] = {
        {"planted",
         [](const std::string& f, const std::string&) {
             std::filesystem::remove(f);
             FILE* out = std::fopen(f.c_str(), "w");
             std::fputs("00112233445566778899aabbccddeeff #00112233445566778899aabbccddeeff\n",
                        out);
             std::fclose(out);
         },
         "is not one this installation made"},
        {"fifo",
         [](const std::string& f, const std::string&) {
             std::filesystem::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         },
         "is not a regular file"},
        {"link",
         [](const std::string& f, const std::string& d) {
             std::filesystem::remove(f);
             std::filesystem::create_symlink(d + "/" + kDataFolderIdFile, f);
         },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(file, data);
        std::string problem;
        EXPECT_EQ(DataFolderId(copy, &problem), "");
        EXPECT_NE(problem.find(c.why), std::string::npos) << problem;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file)));
    }
    UseStore("third");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::NeedsImport);
    std::string problem;
    EXPECT_EQ(DataFolderId(data, &problem), "");
    EXPECT_NE(problem.find("lacks the installation's keys"), std::string::npos);
}

// The id is read many times a call: read again, it is taken without the
// whole check only while nothing that check looked at has changed. Put back
// from a copy made before another process gave the folder a new id (its
// bytes those read first), the folder is refused as on a first read.
TEST_F(RecordSealTest, AnIdReadAgainIsCheckedAgainAfterAnotherProcessChangedIt) {
    UseStore("first");
    ASSERT_EQ(PrepareCardDataKeys(), CardKeyState::Generated);
    const std::string data = PathOf("data");
    const std::string file = data + "/" + kDataFolderIdFile;
    const std::string id = DataFolderId(data);
    ASSERT_EQ(DataFolderId(data), id);
    std::filesystem::copy_file(file, PathOf("kept.id"));
    // Another process finds the id gone and has support make a new one.
    const pid_t child = ::fork();
    if (child == 0) {
        std::string made, what;
        std::filesystem::remove(file);
        ::_exit(ResetDataFolderId(data, &made, &what) && made != id ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::copy_file(PathOf("kept.id"), file,
                               std::filesystem::copy_options::overwrite_existing);
    std::string problem;
    EXPECT_EQ(DataFolderId(data, &problem), "");
    EXPECT_NE(problem.find("is not the one this workstation last saw"), std::string::npos)
        << problem;
}

}  // namespace
