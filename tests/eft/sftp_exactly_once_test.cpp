// Payments over SFTP against OpenSSH's own server, with sessions cut where
// it hurts: each uploaded payment reaches the server once, in a whole file;
// each downloaded payment is imported once, and no server file name reaches
// the practice's own files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "QN_TEKRA/eft/CanadianPaymentFile.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "QN_TEKRA/eft/WodSftpDlg.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "platform/os/registry.h"
#include "tests/eft/eft_fixture.h"

namespace efttest {
namespace {

// Adds to EftTest the installation's card data keys and helpers that read back the server folder,
// the data folder and the SFTP dialog's status.
class SftpExactlyOnceTest : public EftTest {
  protected:
    // The base setup runs first, so the keys are made inside the test's own folder and registry.
    void SetUp() override {
        EftTest::SetUp();
        // The installation's keys, as the library's start-up makes them:
        // the import records are keyed with them.
        PrepareCardDataKeys();
    }
    // Every field is fixed except the account number, so each test tells payments apart by account
    // alone.
    CanadianACHRecord Payment(const std::string& account) {
        CanadianACHRecord r;
        r.transitNumber = "12345";
        r.bankNumber = "001";
        r.accountNumber = account;
        r.accountName = "Smith, John";
        r.patientName = "Pat";
        r.dataFolder = Dir();
        r.amount = 10;
        r.lastPayment = true;
        return r;
    }
    // The payment files on the server (the names a provider takes) and the
    // account numbers of their lines.
    std::map<std::string, std::vector<std::string>> PaymentFiles() {
        // Only names that start with CA_EFT_ and end in .csv count. Each line must end in CRLF: a
        // file that is not whole fails the test and stops being read. The account is the fifth
        // comma-separated field. An empty file still gets its name as a key.
        std::map<std::string, std::vector<std::string>> files;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf("server"))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("CA_EFT_", 0) != 0 || name.size() < 4 ||
                name.compare(name.size() - 4, 4, ".csv") != 0)
                continue;
            const std::string bytes = ServerFile(name);
            auto& accounts = files[name];
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t end = bytes.find("\r\n", at);
                EXPECT_NE(end, std::string::npos) << name << " is not whole";
                if (end == std::string::npos) break;
                const std::string line = bytes.substr(at, end - at);
                std::size_t field = 0;
                for (int i = 0; i < 4; ++i) field = line.find(',', field) + 1;
                accounts.push_back(line.substr(field, line.find(',', field) - field));
                at = end + 2;
            }
        }
        return files;
    }
    // Every file of the data folder (logs and the download's own files,
    // its record and the folder's identity that seals it, aside) with its
    // bytes.
    std::map<std::string, std::string> DataFolder() {
        // A folder maps to "(folder)", so even a new empty folder changes the map. Comparing a
        // snapshot taken before with one taken after shows that nothing else in the data folder
        // was written.
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir())) {
            const std::string path = entry.path().string();
            const std::string name = entry.path().filename().string();
            if (path.find("/server") != std::string::npos ||
                path.find("/sftp") != std::string::npos || path.find("/reg") != std::string::npos ||
                path.find("/machine") != std::string::npos || name == "QNVital.log" ||
                name.rfind("FTP_LOG", 0) == 0 || name.rfind("Tollis", 0) == 0 ||
                name == "OnlineImported.txt" || name == "DataFolder.id")
                continue;
            files[path] = entry.is_regular_file() ? testsupport::ReadFileBytes(path) : "(folder)";
        }
        return files;
    }
    std::string DialogStatus() {
        // Gives the status text of the first closed SFTP dialog, or an empty string if no such
        // dialog closed.
        for (const auto& entry : platform::Headless().Closed())
            if (entry.templateId == kSftpDialog) return entry.Text(kIdcSftpStatus);
        return std::string();
    }
    // The names in a server folder.
    std::vector<std::string> ServerNames(const std::string& folder) {
        // Sorted, so comparisons do not depend on the server's listing order. An empty folder name
        // lists the server's top folder.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf("server/" + folder)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static int Count(const std::string& text, const std::string& part) {
        int count = 0;
        // Moves on by one character after each match, so overlapping matches are counted too.
        for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++count;
        return count;
    }
};

// The fixture's clock stays at 09:15 on 02/28/2024, so three uploads in one minute must take the
// names CA_EFT_022820240915.csv, then _2 and _3.
TEST_F(SftpExactlyOnceTest, UploadsOfOneMinuteEachKeepTheirFileHoweverTheDialogCloses) {
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, kPassword}));
    // OK, Escape and the close box once the upload has ended (OK enabled):
    // each is a success.
    platform::Headless().Run(platform::Script()
                                 .In(kSftpDialog)
                                 .Click(platform::IDOK)
                                 .In(kSftpDialog)
                                 .PointTo(platform::IDOK)
                                 .Escape()
                                 .In(kSftpDialog)
                                 .PointTo(platform::IDOK)
                                 .CloseBox());
    for (const char* account : {"1111", "2222", "3333"}) {
        CanadianACHRecord r = Payment(account);
        EXPECT_TRUE(ProcessCanadianACH(r)) << account;
        // A successful upload deletes its local payment file.
        EXPECT_FALSE(std::filesystem::exists(r.filePath)) << account;
    }
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    using Files = std::map<std::string, std::vector<std::string>>;
    EXPECT_EQ(PaymentFiles(), (Files{{"CA_EFT_022820240915.csv", {"1111"}},
                                     {"CA_EFT_022820240915_2.csv", {"2222"}},
                                     {"CA_EFT_022820240915_3.csv", {"3333"}}}));
    EXPECT_EQ(Count(Log(), "Upload Successful."), 3);
    EXPECT_EQ(Count(Log(), "Error uploading file"), 0);
    // One rename per upload: each file is written under a temporary name and then given its final
    // one.
    EXPECT_EQ(server_->Requests("rename"), 3);
}

// The session is dropped during the data write or at the rename, before the rename is carried out.
// Either way no payment file may appear on the server, and the local file is kept for the user.
TEST_F(SftpExactlyOnceTest, ASessionCutInTheUploadLeavesNoPaymentFileAndTheNextGoesOnce) {
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, kPassword}));
    struct Case {
        const char* request;  // the session drops as this request comes
        const char* account;
    };
    for (const Case& c : {Case{"write", "4444"}, Case{"rename", "5555"}}) {
        platform::Headless().Clear();
        // The false means the request is not carried out before the session drops.
        server_->CutAt(c.request, 1, false);
        CanadianACHRecord cut = Payment(c.account);
        EXPECT_FALSE(ProcessCanadianACH(cut)) << c.request;
        EXPECT_TRUE(PaymentFiles().empty()) << c.request;
        EXPECT_TRUE(std::filesystem::exists(cut.filePath)) << c.request;
        const auto boxes = BoxTexts();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(), "Could not upload file to EFT Canada.\n File is located at " +
                                    cut.filePath + "\n");
        EXPECT_NE(Log().find("The connection to the SFTP site was cut during the transfer"),
                  std::string::npos);
        // The front desk submits the payment again: it goes out once, in a
        // file of its own; the kept file is not added to.
        const std::string kept = testsupport::ReadFileBytes(cut.filePath);
        platform::Headless().Run(platform::Script().In(kSftpDialog).Click(platform::IDOK));
        CanadianACHRecord again = Payment(c.account);
        EXPECT_TRUE(ProcessCanadianACH(again)) << c.request;
        EXPECT_EQ(testsupport::ReadFileBytes(cut.filePath), kept);
        const auto files = PaymentFiles();
        ASSERT_EQ(files.size(), 1u) << c.request;
        EXPECT_EQ(files.begin()->second, std::vector<std::string>{c.account});
        // Clears the server and the kept file so the next case starts with neither.
        std::filesystem::remove(PathOf("server/" + files.begin()->first));
        std::filesystem::remove(cut.filePath);
    }
}

// The server carries out the rename and the session, or only its channel, drops before the answer.
// The library must then find the file on a new connection and count it as sent.
TEST_F(SftpExactlyOnceTest, AnUploadCutAtTheRenamesAnswerIsFoundSentOnANewConnection) {
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, kPassword}));
    for (const bool channelOnly : {false, true}) {
        platform::Headless().Clear();
        // The server names the file; the session (or only its channel) goes
        // before the answer.
        server_->CutAt("rename", 1, true, channelOnly);
        platform::Headless().Run(platform::Script().In(kSftpDialog).Click(platform::IDOK));
        CanadianACHRecord cut = Payment("6666");
        EXPECT_TRUE(ProcessCanadianACH(cut)) << channelOnly;
        EXPECT_EQ(platform::Headless().Failure(), "");
        EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
        EXPECT_NE(DialogStatus().find("The file is on the server as CA_EFT_022820240915.csv, "
                                      "whole (checked on a new connection): sent\r\n"),
                  std::string::npos)
            << DialogStatus();
        EXPECT_FALSE(std::filesystem::exists(cut.filePath));
        // Once the check confirms the file, no unconfirmed-upload mark is left.
        EXPECT_FALSE(UploadUnconfirmed(cut.filePath));

        // The day's next payment goes in a file of its own; the first is
        // not sent again.
        platform::Headless().Run(platform::Script().In(kSftpDialog).Click(platform::IDOK));
        CanadianACHRecord next = Payment("7777");
        EXPECT_TRUE(ProcessCanadianACH(next));
        using Files = std::map<std::string, std::vector<std::string>>;
        // The confirmed first file is not sent again, and the day's next payment takes the next
        // free name.
        EXPECT_EQ(PaymentFiles(), (Files{{"CA_EFT_022820240915.csv", {"6666"}},
                                         {"CA_EFT_022820240915_2.csv", {"7777"}}}));
        // Removes the server's files so the channel-only pass starts empty.
        for (const auto& entry : std::filesystem::directory_iterator(PathOf("server")))
            if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    }
}

// The rename is carried out and its answer lost, and then the checking session is cut too. With
// the file's state unknown, the upload must fail without sending it again.
TEST_F(SftpExactlyOnceTest, AnUploadWhoseCheckFindsNoAnswerMayBeOnTheServerAndIsNotSentAgain) {
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, kPassword}));
    const std::string file = "CA_EFT_022820240915.csv";
    struct Case {
        bool channelOnly;
        const char* check;  // the request at which the checking session is cut
    };
    for (const Case& c : {Case{false, "lstat"}, Case{true, "open"}}) {
        platform::Headless().Clear();
        // The first cut line applies to the upload session and the second to the checking session,
        // in that order.
        server_->CutSessions({SftpPeer::CutLine("rename", 1, true, c.channelOnly),
                              SftpPeer::CutLine(c.check, 1, false)});
        CanadianACHRecord cut = Payment("8888");
        EXPECT_FALSE(ProcessCanadianACH(cut)) << c.check;
        const auto boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 2u) << c.check;
        EXPECT_EQ(boxes[0], "The connection to the server " + server_->Host() +
                                " was cut as the file was given its name; it may be on the "
                                "server as " +
                                file + ": do not send it again before checking\n");
        EXPECT_EQ(boxes[1],
                  "The upload to EFT Canada was cut as the file was given its name: it may be on "
                  "the server as " +
                      file + ": do not send it again before checking.\nFile is located at " +
                      cut.filePath + "\n");
        // Kept for the user alone, and marked.
        EXPECT_EQ(platform::FileMode(cut.filePath), 0600);
        std::string remote;
        // The mark records the name under which the file may be on the server.
        EXPECT_TRUE(UploadUnconfirmed(cut.filePath, &remote));
        EXPECT_EQ(remote, file);
        // The library does not send it again by itself.
        const int logins = ServerLogins();
        // Trying again while the mark stands fails without even logging in: the login count does
        // not change.
        EXPECT_FALSE(RunCanadianUpload(cut.filePath, Dir()));
        EXPECT_EQ(ServerLogins(), logins);
        using Files = std::map<std::string, std::vector<std::string>>;
        EXPECT_EQ(PaymentFiles(), (Files{{file, {"8888"}}}));
        std::filesystem::remove(PathOf("server/" + file));
        std::filesystem::remove(cut.filePath);
        // Removes the file, its mark and the server copy so the second case starts clean.
        std::filesystem::remove(UnconfirmedUploadMark(cut.filePath));
    }
}

// A cut upload leaves a temporary file. The next upload must remove only that stale file, and no
// other name, however old.
TEST_F(SftpExactlyOnceTest, TheNextUploadRemovesOnlyItsOwnStaleTemporaryFiles) {
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, kPassword}));
    // A session cut in the upload leaves its temporary file.
    server_->CutAt("write", 1, false);
    CanadianACHRecord cut = Payment("4444");
    EXPECT_FALSE(ProcessCanadianACH(cut));
    std::string left;
    for (const std::string& name : ServerNames(""))
        if (name.rfind(".CA_EFT_", 0) == 0) left = name;
    ASSERT_FALSE(left.empty());
    const std::string uuid = "0b8e2a4c-1d3f-4a5b-8c7d-9e0f1a2b3c4d";
    // Beside it: a temporary file of another workstation's upload under
    // way, and names that are not the library's own.
    const std::vector<std::string> others = {".CA_EFT_022820240914.csv." + uuid + ".part",
                                             ".a.txt." + uuid + ".part", ".CA_EFT_1.csv.part",
                                             "CA_EFT_notes.txt"};
    for (const std::string& name : others) WriteFile("server/" + name, "theirs");
    // Two hours before now. Only the left-over file and the three names of other forms are set
    // back, so the other workstation's file stays recent.
    const auto hoursAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    for (const std::string& name : {left, others[1], others[2], others[3]})
        std::filesystem::last_write_time(PathOf("server/" + name), hoursAgo);

    platform::Headless().Clear();
    platform::Headless().Run(platform::Script().In(kSftpDialog).Click(platform::IDOK));
    CanadianACHRecord next = Payment("5555");
    EXPECT_TRUE(ProcessCanadianACH(next));
    std::vector<std::string> expected = others;
    // The next upload's file is _2. All the other names are still there, and only the left-over
    // temporary file is gone.
    expected.push_back("CA_EFT_022820240915_2.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ServerNames(""), expected);
    std::filesystem::remove(cut.filePath);
}

// Each failure after the connection is made must say what was being done (upload, download,
// deletion or copy into the archive), which file it was, and which host.
TEST_F(SftpExactlyOnceTest, EachFailureAfterTheConnectionSaysWhatFailed) {
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, kPassword}));
    const std::string host = server_->Host();
    CanadianACHRecord upload = Payment("1234");
    server_->CutAt("write", 1, false);
    EXPECT_FALSE(ProcessCanadianACH(upload));
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().front(), "The connection to the server " + host +
                                      " was cut during the upload of " + upload.filePath + "\n");
    std::filesystem::remove(upload.filePath);

    // printed is true where a report was taken before the failure, so its preview window has to be
    // closed by the script.
    struct Case {
        const char* cut;      // the request the session is cut before ("" none)
        bool archiveIsAFile;  // the server's "Archive" is no folder
        bool printed;         // the taken report is printed
        std::string text;
    };
    const Case cases[] = {
        {"open", false, false,
         "The connection to the server " + host +
             " was cut during the download of /Returns/a.txt\n"},
        {"remove", false, true,
         "The connection to the server " + host +
             " was cut during the deletion of /Returns/a.txt\n"},
        {"", true, true,
         "The server " + host + " refused the copy of /Returns/a.txt into /Archive/\n"},
    };
    for (const Case& c : cases) {
        // Removes the local returns folder and the server's archive so each case starts from the
        // same state.
        std::filesystem::remove_all(PathOf("EFT_Canadian"));
        std::filesystem::remove_all(PathOf("server/Archive"));
        std::filesystem::create_directories(PathOf("server/Returns"));
        WriteFile("server/Returns/a.txt",
                  "T1001|REF-77|901|02/27/2024|125.50|DB|Smith|John|AC1\r\n");
        // With a file named Archive in place of a folder, the server refuses the copy into
        // /Archive/.
        if (c.archiveIsAFile) WriteFile("server/Archive", "not a folder");
        platform::Headless().Clear();
        platform::Script script;
        script.InBox("Error With SFTP").Answer(platform::IDOK);
        if (c.printed) script.In("Tollis Reports").CloseBox();
        platform::Headless().Run(script);
        // An empty cut text means the case runs without a cut.
        if (*c.cut != '\0') server_->CutAt(c.cut, 1, false);
        EXPECT_FALSE(RunCanadianReturnsDownload(Dir())) << c.text;
        EXPECT_EQ(platform::Headless().Failure(), "");
        const auto boxes = platform::Headless().Boxes();
        // Exactly one box per case, captioned "Error With SFTP", with the case's text.
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "Error With SFTP");
    }
    std::filesystem::remove(PathOf("server/Archive"));
}

// bad.txt is a link to a file that does not exist, so it cannot be read. A good report sits beside
// it.
TEST_F(SftpExactlyOnceTest, AnUnreadableReportBesideAGoodOneIsNamedAndTheGoodOneTaken) {
    std::filesystem::create_directories(PathOf("server/Returns"));
    WriteFile("server/Returns/a.txt", "T1001|REF-77|901|02/27/2024|125.50|DB|Smith|John|AC1\r\n");
    std::filesystem::create_symlink("missing.txt", PathOf("server/Returns/bad.txt"));
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, kPassword}));
    // The first run takes a.txt and prints it. The second finds only bad.txt. Both runs succeed,
    // name bad.txt, and leave the link on the server.
    for (int run = 0; run < 2; ++run) {
        platform::Headless().Clear();
        platform::Script script;
        script.InBox("Canadian EFT").Answer(platform::IDOK);
        if (run == 0) script.In("Tollis Reports").CloseBox();
        platform::Headless().Run(script.In(kSftpDialog).Click(platform::IDOK));
        EXPECT_TRUE(RunCanadianReturnsDownload(Dir())) << run;
        EXPECT_EQ(platform::Headless().Failure(), "");
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                                  "1 Files could not be received; they stay on the SFTP server "
                                  "for the next download: /Returns/bad.txt\n"});
        EXPECT_TRUE(std::filesystem::is_symlink(PathOf("server/Returns/bad.txt")));
        EXPECT_FALSE(OnServer("Returns/a.txt"));
        // After either run a.txt's return is archived once: the second run adds nothing.
        EXPECT_EQ(Count(FileBytes("EFT_Canadian/Returns/CanEFTReturns02282024.dat"), "T1001|"), 1);
    }
    EXPECT_EQ(Count(Log(), "Error Processeing Reports"), 0);
}

// The first deletion on the server is carried out but its answer is lost. Both returns must be
// archived once, and the next transfer must clear the server without taking anything twice.
TEST_F(SftpExactlyOnceTest, ReturnsCutWhileDeletedOnTheServerAreArchivedOnceAndNotLost) {
    const std::string first = "T1001|REF-77|901|02/27/2024|125.50|DB|Smith|John|ACCT001";
    const std::string second = "T1002|REF-78|902|02/27/2024|10.00|DB|Doe|Jane|ACCT002";
    std::filesystem::create_directories(PathOf("server/Returns"));
    std::filesystem::create_directories(PathOf("server/Archive"));
    WriteFile("server/Returns/a.txt", first + "\r\n");
    WriteFile("server/Returns/b.txt", second + "\r\n");
    // A report of the same name already in the server's archive: the new copy goes to a_2.txt and
    // the earlier one is kept.
    WriteFile("server/Archive/a.txt", "an earlier report of that name");
    // A copy left by a run that died is neither replaced nor taken.
    std::filesystem::create_directories(PathOf("Temp"));
    WriteFile("Temp/a.txt", "left by a run that died");
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, kPassword}));
    const std::string archive = "EFT_Canadian/Returns/CanEFTReturns02282024.dat";
    // Counts the lines of the day's archive that start with the given id and a bar.
    auto taken = [&](const std::string& id) { return Count(FileBytes(archive), id + "|"); };

    // The first deletion is carried out, its answer lost.
    server_->CutAt("remove", 1, true);
    // The failure is told, then what was taken is printed.
    platform::Headless().Run(platform::Script()
                                 .InBox("Error With SFTP")
                                 .Answer(platform::IDOK)
                                 .In("Tollis Reports")
                                 .CloseBox());
    EXPECT_FALSE(RunCanadianReturnsDownload(Dir()));
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_EQ(taken("T1001"), 1);
    EXPECT_EQ(taken("T1002"), 1);
    EXPECT_EQ(ServerFile("Archive/a.txt"), "an earlier report of that name");
    EXPECT_EQ(ServerFile("Archive/a_2.txt"), first + "\r\n");
    // OnServer gives a bool; adding the two checks that exactly one report file is still on the
    // server.
    EXPECT_EQ(OnServer("Returns/a.txt") + OnServer("Returns/b.txt"), 1);
    EXPECT_EQ(FileBytes("Temp/a.txt"), "left by a run that died");
    // Temp holds only the dead run's file, so this run left no working copy of its own there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf("Temp")),
                            std::filesystem::directory_iterator()),
              1);

    // The next transfer clears the server and takes nothing twice.
    platform::Headless().Clear();
    platform::Headless().Run(platform::Script().In(kSftpDialog).Click(platform::IDOK));
    EXPECT_TRUE(RunCanadianReturnsDownload(Dir()));
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_EQ(taken("T1001"), 1);
    EXPECT_EQ(taken("T1002"), 1);
    EXPECT_FALSE(OnServer("Returns/a.txt"));
    EXPECT_FALSE(OnServer("Returns/b.txt"));
    // The record of imported returns is gone once the server holds none of them.
    EXPECT_FALSE(std::filesystem::exists(PathOf("EFT_Canadian/Returns/ReturnsImported.txt")));
    // Each report is in the server's archive once.
    EXPECT_EQ(ServerNames("Archive"), (std::vector<std::string>{"a.txt", "a_2.txt", "b.txt"}));
}

TEST_F(SftpExactlyOnceTest, OnlineDownloadTakesOnlyPaymentFilesAndImportsEachOnceAfterACut) {
    // The same 50-character block as in the online payments tests: two 10-character ids, then two
    // 15-character name parts.
    const std::string block = "ID00000001" + std::string(10, ' ') + "Doe" + std::string(12, ' ') +
                              "Jane" + std::string(11, ' ');
    WriteFile("server/CC010224.txt", "X,Y," + block + ",AUTH01,1.00\r\n");
    WriteFile("server/ACH010224.txt", "A,B," + block + ",AUTH02,2.00\r\n");
    // Hostile names: the practice's own files, a path.
    const std::vector<std::string> hostile = {"CCtrans.dat", "ACH-CFG.INI",
                                              "CC010224.txt\\..\\..\\CCtrans.dat"};
    for (const std::string& name : hostile) WriteFile("server/" + name, "from the server\r\n");
    // Local files of those names, so any overwrite would show in DataFolder.
    WriteFile("CCtrans.dat", "the practice's card transactions");
    WriteFile("ACH-CFG.INI", "[Canadian_ACH]\r\n");
    WriteFile("CC010224.txt", "a file of the practice's own");
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, server_->Host()}));
    const auto before = DataFolder();

    // The session is cut after the first deletion was carried out, before
    // its answer.
    server_->CutAt("remove", 1, true);
    // After the cut, no second deletion is sent (one remove request in all). Both files are still
    // imported once, and the box says that they were not confirmed deleted.
    EXPECT_EQ(OnlineDownload(Dir()), 2);
    EXPECT_EQ(DataFolder(), before);
    for (const std::string& name : hostile) EXPECT_TRUE(OnServer(name)) << name;
    EXPECT_EQ(server_->Requests("remove"), 1);
    EXPECT_EQ(BoxTexts().back(),
              "Successfully Downloaded 2 Files.\n2 Files were not confirmed deleted on the SFTP "
              "server; the next download will not import them again.");
    const std::string first = FileBytes("Tollis.dat");
    EXPECT_EQ(Count(first, "AUTH01"), 1);
    EXPECT_EQ(Count(first, "AUTH02"), 1);

    // The next download deletes what is left and imports nothing again.
    platform::Headless().Clear();
    // One file is left on the server: the next download takes and deletes it without importing its
    // payment again.
    EXPECT_EQ(OnlineDownload(Dir()), 1);
    EXPECT_EQ(BoxTexts().back(),
              "Successfully Downloaded 1 Files.\n1 of them had been imported before and were not "
              "imported again.");
    // Counted across Tollis.dat and the day's archive, because this download moved the first
    // Tollis.dat into the archive.
    const std::string all = FileBytes("Tollis.dat") + FileBytes("Tollis02282024.dat");
    EXPECT_EQ(Count(all, "AUTH01"), 1);
    EXPECT_EQ(Count(all, "AUTH02"), 1);
    EXPECT_FALSE(OnServer("CC010224.txt"));
    EXPECT_FALSE(OnServer("ACH010224.txt"));
    // The import record is gone once nothing is left unconfirmed on the server.
    EXPECT_FALSE(std::filesystem::exists(PathOf("OnlineImported.txt")));
    EXPECT_EQ(DataFolder(), before);
}

TEST_F(SftpExactlyOnceTest, OnlineDownloadCutBeforeTheFilesArriveSaysSo) {
    WriteFile("server/CC010224.txt", "X,Y,0000000001,AUTH01,1.00 and more text\r\n");
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, server_->Host()}));
    struct Case {
        const char* request;
        const char* last;  // the last box
    };
    // A cut at the folder listing means the list cannot be read. A cut at the open means the file
    // is not received. Both cases return 0 and leave the file on the server.
    const Case cases[] = {
        {"opendir", "The list of files on the SFTP server could not be read."},
        {"open",
         "1 Files could not be received; they stay on the SFTP server for the next download."}};
    for (const Case& c : cases) {
        platform::Headless().Clear();
        server_->CutAt(c.request, 1, false);
        EXPECT_EQ(OnlineDownload(Dir()), 0) << c.request;
        ASSERT_FALSE(BoxTexts().empty());
        EXPECT_EQ(BoxTexts().back(), c.last);
        EXPECT_TRUE(OnServer("CC010224.txt"));
    }
}

// The unkeyed hash a record held before: anyone can make it.
std::string Fnv1a(const std::string& bytes) {
    // The standard 64-bit FNV-1a offset basis and prime, with no key, so anyone can compute this
    // sum for any file.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char text[17];
    // 16 hexadecimal digits plus the terminating null fill the 17-character buffer.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// A line planted in an import record (the old unkeyed form, or a made-up
// MAC) proves nothing: the file is imported, and deleted on the server only
// after that; the record keeps the data files' mode.
TEST_F(SftpExactlyOnceTest, APlantedImportRecordLineNeitherSkipsNorDeletesAFile) {
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, server_->Host()}));
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, kPassword}));
    // Downloads with nothing to take: this workstation has seen both records.
    EXPECT_EQ(OnlineDownload(Dir()), 0);
    platform::Headless().Run(platform::Script().In(kSftpDialog).Click(platform::IDOK));
    std::filesystem::create_directories(PathOf("server/Returns"));
    EXPECT_TRUE(RunCanadianReturnsDownload(Dir()));

    const std::string block = "ID00000001" + std::string(10, ' ') + "Doe" + std::string(12, ' ') +
                              "Jane" + std::string(11, ' ');
    const std::string payment = "X,Y," + block + ",AUTH01,1.00\r\n";
    const std::string report = "T1001|REF-77|901|02/27/2024|125.50|DB|Smith|John|ACCT001\r\n";
    WriteFile("server/CC010224.txt", payment);
    WriteFile("server/Returns/a.txt", report);
    // Two planted lines for the same file: its unkeyed sum, and 32 characters standing in for a
    // MAC.
    WriteFile("OnlineImported.txt",
              Fnv1a(payment) + " CC010224.txt\r\n" + std::string(32, 'a') + " CC010224.txt\r\n");
    std::filesystem::create_directories(PathOf("EFT_Canadian/Returns"));
    WriteFile("EFT_Canadian/Returns/ReturnsImported.txt", Fnv1a(report) + " a.txt\r\n");

    platform::Headless().Clear();
    // The planted lines prove nothing: the file is imported once and deleted on the server.
    EXPECT_EQ(OnlineDownload(Dir()), 1);
    EXPECT_EQ(Count(FileBytes("Tollis.dat"), "AUTH01"), 1);
    EXPECT_FALSE(OnServer("CC010224.txt"));
    platform::Headless().Run(
        platform::Script().In("Tollis Reports").CloseBox().In(kSftpDialog).Click(platform::IDOK));
    EXPECT_TRUE(RunCanadianReturnsDownload(Dir()));
    EXPECT_EQ(Count(FileBytes("EFT_Canadian/Returns/CanEFTReturns02282024.dat"), "T1001|"), 1);
    EXPECT_FALSE(OnServer("Returns/a.txt"));
    // The log says the planted lines were refused.
    EXPECT_NE(Log().find("refused: not written by this library"), std::string::npos);

    // A record kept after a cut deletion follows the umask.
    WriteFile("server/CC010225.txt", "X,Y," + block + ",AUTH02,2.00\r\n");
    server_->CutAt("remove", 1, true);
    // A 077 umask: the record kept after the cut deletion must come out readable and writable by
    // its owner only.
    const mode_t mask = ::umask(077);
    platform::Headless().Clear();
    EXPECT_EQ(OnlineDownload(Dir()), 1);
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(PathOf("OnlineImported.txt")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// On a workstation that never saw the record in its new form, a line from
// before (the FNV-1a sum anyone can compute) that matches a payment file
// neither skips nor deletes it: the file is not imported, stays on the
// server and the user is told. A line sealed in another data folder of the
// same workstation proves nothing: the file is imported, then deleted.
TEST_F(SftpExactlyOnceTest, AnOldOrForeignImportRecordLineNeverCountsAFileAsImported) {
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, server_->Host()}));
    const std::string block = "ID00000001" + std::string(10, ' ') + "Doe" + std::string(12, ' ') +
                              "Jane" + std::string(11, ' ');
    const std::string payment = "X,Y," + block + ",AUTH77,777.77\r\n";
    WriteFile("server/CC010224.txt", payment);
    // Removes the workstation's record of sealed records, so it has never seen the new form.
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE,
                            "Software\\Calvora\\TEKRA\\SealedRecords");
    WriteFile("OnlineImported.txt", Fnv1a(payment) + " CC010224.txt\r\n");
    platform::Headless().Clear();
    // The file is received, but a matching old-form line can neither count it as imported nor be
    // ignored: nothing is imported, the file stays on the server, and a box warns that it may have
    // been imported before.
    EXPECT_EQ(OnlineDownload(Dir()), 1);  // received, not imported
    EXPECT_TRUE(OnServer("CC010224.txt"));
    EXPECT_EQ(Count(testsupport::ReadFileBytes(PathOf("Tollis.dat")), "AUTH77"), 0);
    const auto boxes = BoxTexts();
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const std::string& box) {
        return box.find("CC010224.txt may have been imported before") != std::string::npos;
    }));

    const std::string training = PathOf("training");
    std::filesystem::create_directories(training);
    // A line sealed for another data folder ("training") on this workstation does not match this
    // folder, so the file is imported and then deleted.
    WriteFile("OnlineImported.txt",
              ContentHash(training, "CC010224.txt", payment) + " CC010224.txt\r\n");
    platform::Headless().Clear();
    EXPECT_EQ(OnlineDownload(Dir()), 1);
    EXPECT_EQ(Count(FileBytes("Tollis.dat"), "AUTH77"), 1);
    EXPECT_FALSE(OnServer("CC010224.txt"));
}

// An import record that is not a regular file, or is past 16 MiB, stops the
// download with a box: nothing is taken or deleted, nothing hangs.
TEST_F(SftpExactlyOnceTest, AnImportRecordThatCannotBeReadStopsTheDownload) {
    // Two records that cannot be read: a FIFO, which a plain read would block on with no writer,
    // and a file of 17 MiB (17 << 20 bytes), past 16 MiB.
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, server_->Host()}));
    WriteFile("server/CC010224.txt", "X,Y,0000000001,AUTH01,1.00 and more text\r\n");
    const std::string record = PathOf("OnlineImported.txt");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }},
        {"huge",
         [&] {
             WriteFile("OnlineImported.txt", "");
             std::filesystem::resize_file(record, 17u << 20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's record first; mkfifo fails if the name already exists.
        std::filesystem::remove_all(record);
        c.make();
        platform::Headless().Clear();
        // Each case stops before anything is taken: 0 files, a box naming OnlineImported.txt, the
        // file still on the server, and no Tollis.dat.
        EXPECT_EQ(OnlineDownload(Dir()), 0);
        ASSERT_FALSE(BoxTexts().empty());
        EXPECT_NE(BoxTexts().back().find("OnlineImported.txt cannot be read"), std::string::npos)
            << BoxTexts().back();
        EXPECT_TRUE(OnServer("CC010224.txt"));
        EXPECT_FALSE(std::filesystem::exists(PathOf("Tollis.dat")));
    }
    // Removes the FIFO or large file so nothing of this test is left in the folder.
    std::filesystem::remove_all(record);
}

}  // namespace
}  // namespace efttest
