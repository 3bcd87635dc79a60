// The EFT Canada transfer dialog against a real SFTP server on loopback:
// the upload of the day's payment file, the download of the returns with
// their archive and report, and the failures (wrong password, unknown or
// changed host key, no server).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/eft/CanadianPaymentFile.h"
#include "QN_TEKRA/eft/CanadianReturns.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/EftSecrets.h"
#include "QN_TEKRA/eft/WodSftpDlg.h"
#include "tests/eft/eft_fixture.h"

namespace efttest {
namespace {

// Fixture helpers for the loopback SFTP server: settings that point at it, one fixed payment
// record, and readers for the dialog's closed record, the preview pages and the server's access
// log.
class SftpTransferTest : public EftTest {
  protected:
    // Saves Canadian settings in Dir() with the server's host, kUser and the given password. A
    // failed ASSERT_TRUE here ends only this helper, not the calling test.
    void UseServer(const std::string& password = kPassword) {
        ASSERT_TRUE(SaveCanadianSettings(Dir(), {server_->Host(), kUser, password}));
    }
    // The upload test expects this record as the line "John,Smith,12345,001,987654321,42.50,..."
    // on the server. The account name "Smith, John" comes out as "John,Smith", and 42.5 comes out
    // as 42.50, so changing a field here changes that expected line.
    CanadianACHRecord LastPayment() {
        CanadianACHRecord r;
        r.transitNumber = "12345";
        r.bankNumber = "001";
        r.accountNumber = "987654321";
        r.accountName = "Smith, John";
        r.patientName = "Pat";
        r.dataFolder = Dir();
        r.amount = 42.5f;
        r.lastPayment = true;
        return r;
    }
    // Returns the status control text of the first closed entry from kSftpDialog. If the dialog
    // never closed, it returns an empty string, so the find-based checks on it fail rather than
    // crash.
    std::string DialogStatus() {
        for (const auto& entry : Entries(platform::RecordEntry::Kind::Closed))
            if (entry.templateId == kSftpDialog) return entry.Text(kIdcSftpStatus);
        return std::string();
    }
    // Joins the texts of every preview page in page order, so Has finds a text on any page of the
    // report.
    std::vector<std::string> PreviewTexts() {
        std::vector<std::string> texts;
        for (const auto& page : Entries(platform::RecordEntry::Kind::PreviewPage))
            texts.insert(texts.end(), page.texts.begin(), page.texts.end());
        return texts;
    }
    static bool Has(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Counts the "ssh: connection" entries in the access log. The ++at after each match moves the
    // search past that match, so two entries give 2 and a search never matches the same place
    // twice.
    int LoginsAccepted() {
        const std::string log = server_->AccessLog();
        int count = 0;
        for (std::size_t at = 0; (at = log.find("ssh: connection", at)) != std::string::npos;)
            ++count, ++at;
        return count;
    }
};

TEST_F(SftpTransferTest, UploadPutsTheDaysFileAtTheRoot) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    UseServer();
    // The script is queued before ProcessCanadianACH because the dialog opens and is answered
    // while that call runs.
    platform::Headless().Run(platform::Script().In(kSftpDialog).Click(platform::IDOK));
    CanadianACHRecord r = LastPayment();
    ASSERT_TRUE(ProcessCanadianACH(r));
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_EQ(ServerFile("CA_EFT_022820240915.csv"),
              "John,Smith,12345,001,987654321,42.50,DB,450,02/29/2024,02282024__Pat\r\n");
    EXPECT_FALSE(std::filesystem::exists(r.filePath)) << "uploaded: the local file is gone";
    const std::string status = DialogStatus();
    // rfind with position 0 equals 0 only when status begins with the given text, so this is a
    // prefix check.
    EXPECT_EQ(status.rfind("Connecting to: 127.0.0.1:" + server_->Port() + "\r\n", 0), 0u)
        << status;
    EXPECT_NE(status.find("Attempting to upload file: \r\n " + r.filePath + " \r\n"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("Successfully Uploaded File To SFTP Server\r\n"), std::string::npos);
    EXPECT_NE(status.find("Disconnected from: 127.0.0.1:" + server_->Port() + "\r\n"),
              std::string::npos);
    const std::string log = Log();
    EXPECT_NE(log.find("Starting Upload to EFT Canada for file: " + r.filePath), std::string::npos);
    EXPECT_NE(log.find("Upload Successful."), std::string::npos);
    // The saved password must never reach the log, even on a successful upload.
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SftpTransferTest, AWrongPasswordKeepsTheFileAndSaysWhere) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    std::string wrong;
    // Tries "wrong0", "wrong1" and so on, and stops at the first candidate whose enciphered block
    // fits one settings line. This lets UseServer save the wrong password.
    for (int i = 0; wrong.empty(); ++i) {
        const std::string candidate = "wrong" + std::to_string(i);
        if (BlockFitsLine(EncipherPasswordBlock(candidate))) wrong = candidate;
    }
    UseServer(wrong);
    CanadianACHRecord r = LastPayment();
    EXPECT_FALSE(ProcessCanadianACH(r));
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_TRUE(std::filesystem::exists(r.filePath));
    EXPECT_FALSE(OnServer("CA_EFT_022820240915.csv"));
    const auto boxes = platform::Headless().Boxes();
    // The three boxes come in order: the connect error with error number 3, the "Unable To
    // Connect" box with its caption, and the box saying where the payment file was kept.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text.rfind("Could not Connect to SFTP Site: Error Num: 3\n Error Text: ", 0),
              0u);
    EXPECT_EQ(boxes[1].text, "Unable To Connect To Server: " + server_->Host() + "\n");
    EXPECT_EQ(boxes[1].caption, "Error With SFTP");
    EXPECT_EQ(boxes[2].text,
              "Could not upload file to EFT Canada.\n File is located at " + r.filePath + "\n");
    EXPECT_NE(Log().find("Error uploading file: " + r.filePath), std::string::npos);
    EXPECT_EQ(Log().find(wrong), std::string::npos);
}

TEST_F(SftpTransferTest, AnUnknownOrChangedHostKeyIsRefusedBeforeTheLogin) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    UseServer();
    struct Case {
        std::string knownHosts;
        const char* why;
    };
    // An empty known-hosts file makes the key unknown. The line from KnownHostsLine(false) is
    // expected to be reported as CHANGED.
    const Case cases[] = {{"", "is not known"}, {server_->KnownHostsLine(false), "has CHANGED"}};
    for (const Case& c : cases) {
        WriteKnownHosts(c.knownHosts);
        // Clearing the recorded boxes makes each case's count of three its own.
        platform::Headless().Clear();
        CanadianACHRecord r = LastPayment();
        EXPECT_FALSE(ProcessCanadianACH(r));
        EXPECT_TRUE(std::filesystem::exists(r.filePath));
        // Removes the local file this case kept, so the next case's LastPayment run starts without
        // it.
        std::filesystem::remove(r.filePath);
        const auto boxes = platform::Headless().Boxes();
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_NE(boxes[0].text.find("The host key of 127.0.0.1:" + server_->Port() + " " + c.why +
                                     " (SHA256:"),
                  std::string::npos)
            << boxes[0].text;
        EXPECT_EQ(boxes[1].caption, "Error With SFTP");
    }
    EXPECT_FALSE(OnServer("CA_EFT_022820240915.csv"));
    const std::string access = server_->AccessLog();
    // kUser never appears in the access log, which shows that both refusals came before any login
    // was sent.
    EXPECT_EQ(access.find(kUser), std::string::npos) << "no login reached the server:\n" << access;
}

TEST_F(SftpTransferTest, NoServerEndsWithTheErrorAndCancel) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    UseServer();
    server_->Stop();
    CanadianACHRecord r = LastPayment();
    EXPECT_FALSE(ProcessCanadianACH(r));
    const auto boxes = platform::Headless().Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    // A stopped server is reported with error number 1, not the 3 of a rejected password.
    EXPECT_EQ(boxes[0].text.rfind("Could not Connect to SFTP Site: Error Num: 1\n", 0), 0u);
    EXPECT_EQ(boxes[1].caption, "Error With SFTP");
    EXPECT_TRUE(std::filesystem::exists(r.filePath));
}

TEST_F(SftpTransferTest, ReturnsAreDownloadedArchivedKeptAndPrinted) {
    std::filesystem::create_directories(PathOf("server/Returns/Archive"));
    const std::string first = "T1001|REF-77|901|02/27/2024|125.50|DB|Smith|John|ACCT00123456789";
    const std::string second = "T1002|REF-78|999|02/27/2024|10.00|DB|Doe |Jane|AC99";
    // a.txt holds two nine-field lines, a blank line and a line with no separator. The second
    // record's code is 999, and its name "Doe " has a trailing space.
    testsupport::WriteFileBytes(PathOf("server/Returns/a.txt"),
                                first + "\r\n\r\nno separator here\r\n" + second + "\r\n");
    // The upper-case extension is not taken as a report: b.TXT stays on the server, and the status
    // counts 1 report.
    testsupport::WriteFileBytes(PathOf("server/Returns/b.TXT"), "not a report\r\n");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    UseServer();
    platform::Headless().Run(
        platform::Script().In("Tollis Reports").CloseBox().In(kSftpDialog).Click(platform::IDOK));
    EXPECT_TRUE(RunCanadianReturnsDownload(Dir())) << DialogStatus() << Log();
    EXPECT_EQ(platform::Headless().Failure(), "");
    // Any message box at all fails the test and shows its text.
    for (const auto& box : platform::Headless().Boxes()) ADD_FAILURE() << box.text;
    // One report: archived on the server, gone from the returns folder.
    EXPECT_FALSE(OnServer("Returns/a.txt"));
    EXPECT_TRUE(OnServer("Returns/b.TXT"));
    // The server root is PathOf("server"), so the archived copy can be read both through the
    // server and straight from disk.
    EXPECT_EQ(ServerFile("Archive/a.txt"), FileBytes("server/Archive/a.txt"));
    EXPECT_NE(ServerFile("Archive/a.txt").find(first), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(PathOf("Temp/a.txt")));
    const std::string status = DialogStatus();
    EXPECT_NE(status.find("\r\n1 Report(s) to download\r\n"), std::string::npos) << status;
    // The archive: eight plain fields and the enciphered block.
    const std::string archive = FileBytes("EFT_Canadian/Returns/CanEFTReturns02282024.dat");
    // The line that is not nine fields is kept as it came and listed.
    // (The block is sealed under the installation's settings key, made
    // with its card data keys when the download first needed them.)
    std::vector<std::string> lines;
    // Splits the archive on CRLF. The ASSERT_NE requires every line, the last one included, to end
    // with CRLF. The blank source line is not kept, so three lines remain.
    for (std::size_t at = 0; at < archive.size();) {
        const std::size_t end = archive.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(archive.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 3u);
    // Opens the sealed last field and rebuilds the plain line, cutting the account at its first
    // space. For example, "...|John|<block>" becomes "...|John|ACCT00123456789" when the opened
    // text starts with that account.
    auto plain = [](const std::string& line) {
        const std::size_t bar = line.rfind('|');
        std::string account;
        EXPECT_EQ(OpenEftSecret(kReturnAccountField, line.substr(bar + 1), &account),
                  SettingsFieldStatus::Sealed);
        return line.substr(0, bar + 1) + account.substr(0, account.find(' '));
    };
    EXPECT_EQ(plain(lines[0]), "T1001|REF-77|901|02/27/2024|125.50|DB|Smith|John|ACCT00123456789");
    EXPECT_EQ(lines[1], "no separator here");
    EXPECT_EQ(plain(lines[2]), "T1002|REF-78|999|02/27/2024|10.00|DB|Doe |Jane|AC99");
    // The account number never appears in clear anywhere in the archive.
    EXPECT_EQ(archive.find("ACCT00123456789"), std::string::npos);
    const auto texts = PreviewTexts();
    // "Doe  Jane" has two spaces: the trailing space of "Doe " plus the one the report puts
    // between the names.
    for (const std::string text :
         {"EFT Canada Returns Report 02/28/2024", "T1001", "REF-77", "Insufficient Funds", "125.50",
          "Smith John", "Doe  Jane", "02/27/2024", "DB", kUnreadableReturn})
        EXPECT_TRUE(Has(texts, text)) << text;
    // The unknown return code 999 is logged as an error, while the report shows kUnreadableReturn
    // for it.
    EXPECT_NE(Log().find("Return Value # Error: 999"), std::string::npos);
    EXPECT_NE(Log().find("Creating Archive folder on SFTP Site"), std::string::npos);

    // The archive prints again later, with the date of its name; a second
    // download the same day appends to it.
    platform::Headless().Clear();
    platform::Headless().Run(platform::Script().In("Tollis Reports").CloseBox());
    // The date moves a week later, yet the title keeps 02/28/2024 because reprinting takes the
    // date from the file name.
    SetToday(2024, 3, 5);
    PrintReturnsFile(PathOf("EFT_Canadian/Returns/CanEFTReturns02282024.dat"));
    const auto again = PreviewTexts();
    EXPECT_TRUE(Has(again, "EFT Canada Returns Report 02/28/2024"));
    EXPECT_TRUE(Has(again, "Insufficient Funds"));
    EXPECT_TRUE(Has(again, "T1002"));
    EXPECT_TRUE(Has(again, kUnreadableReturn));
}

TEST_F(SftpTransferTest, NoReportsEndsWellWithoutAnArchiveFolder) {
    std::filesystem::create_directories(PathOf("server/Returns"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    UseServer();
    platform::Headless().Run(platform::Script().In(kSftpDialog).Click(platform::IDOK));
    EXPECT_TRUE(RunCanadianReturnsDownload(Dir()));
    // With no reports, no Archive folder is made on the server and no local Returns folder is
    // created.
    EXPECT_FALSE(OnServer("Archive"));
    EXPECT_NE(DialogStatus().find("No Reports to download\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(PathOf("EFT_Canadian/Returns")));
}

}  // namespace
}  // namespace efttest
