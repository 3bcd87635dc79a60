// Online payments: the download from the SFTP server into Tollis.dat, the
// report and its total, the day's archive, the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/RegionalSettings.h"
#include "QN_TEKRA/eft/CanadianReturns.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "tests/data/regional_fixture.h"
#include "tests/eft/eft_fixture.h"

namespace efttest {
namespace {

// Builds n spaces so the tests can spell out fixed-width fields and report columns to the exact
// byte; Blanks(0) gives an empty string.
std::string Blanks(std::size_t n) {
    return std::string(n, ' ');
}

// The gateway's fixed block: two ids, two name parts.
const std::string kBlockAch = "0000000000SECOND0001Smith*" + Blanks(9) + "John" + Blanks(11);
// Like kBlockAch, this is 50 characters: two 10-character id fields, then two 15-character name
// fields. The card block leaves its second id blank, and the report shows "ID00000001" for it,
// while the ACH block's report ID is its second field, "SECOND0001".
const std::string kBlockCc = "ID00000001" + Blanks(10) + "Doe" + Blanks(12) + "Jane" + Blanks(11);

// Adds two things to EftTest: the mix of files put on the test server for a download, and the step
// that points the saved SFTP settings at that server.
class OnlinePaymentsTest : public EftTest {
  protected:
    // Puts one file of each case the download has to sort out. It writes two payment files named
    // by kind plus six digits. The ACH file has a second line ("short line") that the expected
    // Tollis.dat leaves out. It also writes a name with an unknown kind, a name with no extension
    // and a folder named like a payment file.
    void PutPayments() {
        testsupport::WriteFileBytes(PathOf("server/ACH010224.txt"),
                                    "A1,B1," + kBlockAch + ",AUTH01,10\r\nshort line\r\n");
        testsupport::WriteFileBytes(PathOf("server/CC010224.txt"),
                                    "X,Y," + kBlockCc + ",AUTH02,2.34\r\n");
        // A six-digit name with an unknown kind: the test expects only an "Unable to identify file
        // type" log line, and the file stays on the server.
        testsupport::WriteFileBytes(PathOf("server/XYZ010224.txt"), "unknown kind\r\n");
        // With no extension, the file gets a box ("Unidentified File On SFTP Server") rather than
        // a log line, and stays on the server.
        testsupport::WriteFileBytes(PathOf("server/README"), "no extension\r\n");
        // A folder with a payment file's name cannot be received: it accounts for the
        // communication error box and the "1 Files could not be received" count, and it stays on
        // the server.
        std::filesystem::create_directories(PathOf("server/CC010225.txt"));
    }
    // Must run after StartServer, because the host written into the settings comes from the
    // running server_.
    void UseServer() { ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, server_->Host()})); }
};

// One download against PutPayments' mix. It checks the count, the bytes of Tollis.dat, which
// server files are deleted, the boxes and the log. A second download on the same day then checks
// the day's archive.
TEST_F(OnlinePaymentsTest, DownloadWritesTollisDatAndDeletesOnlyWhatItTook) {
    PutPayments();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    UseServer();
    // Only the two payment files count as downloaded; the unknown kind, the file with no extension
    // and the folder are not counted.
    EXPECT_EQ(OnlineDownload(Dir()), 2);
    EXPECT_EQ(platform::Headless().Failure(), "");
    // Each Tollis.dat line is the kind, the six digits from the file name, then the payment line,
    // ending in CRLF. A whole amount gains two decimals (10 becomes 10.00), while 2.34 is kept as
    // it came.
    const std::string tollis = "ACH, 010224, A1,B1," + kBlockAch + ",AUTH01,10.00\r\n" +
                               "CC, 010224, X,Y," + kBlockCc + ",AUTH02,2.34\r\n";
    EXPECT_EQ(FileBytes("Tollis.dat"), tollis);
    EXPECT_FALSE(OnServer("ACH010224.txt"));
    EXPECT_FALSE(OnServer("CC010224.txt"));
    EXPECT_TRUE(OnServer("XYZ010224.txt"));
    EXPECT_TRUE(OnServer("README"));
    EXPECT_TRUE(OnServer("CC010225.txt"));
    // The downloaded copies are written into Tollis.dat and are not left in the data folder.
    EXPECT_FALSE(std::filesystem::exists(PathOf("ACH010224.txt"))) << "local copies deleted";
    const auto boxes = BoxTexts();
    // Exactly three boxes; if the count is off, the last box's text is printed to help diagnose.
    ASSERT_EQ(boxes.size(), 3u) << boxes.back();
    EXPECT_EQ(boxes[0], "Unidentified File On SFTP Server, Filename: README");
    // rfind with position 0 is a prefix test, because the error number that follows the text is
    // not fixed.
    EXPECT_EQ(
        boxes[1].rfind("Error Encountered While Communicating With SFTP Site\n Error Number: ", 0),
        0u);
    EXPECT_EQ(boxes[2],
              "Successfully Downloaded 2 Files.\n1 Files could not be received; they stay on the "
              "SFTP server for the next download.");
    // The log's name carries the fixture's day as MMDDYYYY, and its lines carry the fixture's
    // clock (02/28/2024 09:15:00).
    const std::string ftpLog = FileBytes("FTP_LOG02282024.log");
    EXPECT_NE(ftpLog.find("02/28/2024 09:15:00   Connected To Server\r\n"), std::string::npos)
        << ftpLog;
    EXPECT_NE(ftpLog.find("Unable to identify file type: XYZ010224.txt"), std::string::npos);
    EXPECT_NE(ftpLog.find("Deleting File On SFTP Server: /ACH010224.txt"), std::string::npos);
    // The folder that could not be received is never deleted on the server.
    EXPECT_EQ(ftpLog.find("Deleting File On SFTP Server: /CC010225.txt"), std::string::npos);
    // The saved password must never reach the log.
    EXPECT_EQ(ftpLog.find(kPassword), std::string::npos);

    // A second download the same day keeps the first file's payments in the
    // day's archive.
    testsupport::WriteFileBytes(PathOf("server/CC010226.txt"),
                                "P,Q," + kBlockCc + ",AUTH03,1.00\r\n");
    // Resets what the headless platform recorded, so the second download's boxes are seen alone.
    platform::Headless().Clear();
    // Only the new card file is on the server now, so the count is 1.
    EXPECT_EQ(OnlineDownload(Dir()), 1);
    // Before the new file is written, the first download's Tollis.dat is moved whole into the
    // day's archive, Tollis02282024.dat.
    EXPECT_EQ(FileBytes("Tollis02282024.dat"), tollis);
    // After the archive step, Tollis.dat holds only the new file's line.
    EXPECT_EQ(FileBytes("Tollis.dat"), "CC, 010226, P,Q," + kBlockCc + ",AUTH03,1.00\r\n");
}

// The server stalls as the second file opens: the download waits for it and
// then takes both files whole, nothing written before the last arrived.
TEST_F(OnlinePaymentsTest, ADownloadHeldPartWayWaitsAndEndsWhole) {
    WriteFile("server/ACH010224.txt", "A1,B1," + kBlockAch + ",AUTH01,10\r\n");
    WriteFile("server/CC010224.txt", "X,Y," + kBlockCc + ",AUTH02,2.34\r\n");
    ASSERT_NO_FATAL_FAILURE(StartServer(true));
    UseServer();
    // The server pauses when it gets the second "open" request, that is, as the second file starts
    // to be received.
    server_->HoldAt("open", 2);
    bool paused = false;
    // Starts true, so the check at the end fails unless the thread really looked.
    bool writtenWhileHeld = true;
    // Waits until the server reports itself paused, notes whether Tollis.dat already exists at
    // that moment, and only then releases the server. Without the release, OnlineDownload would
    // stay blocked.
    std::thread server([&] {
        paused = testsupport::WaitUntil([&] { return server_->Paused(); });
        writtenWhileHeld = std::filesystem::exists(PathOf("Tollis.dat"));
        server_->Release();
    });
    // This call blocks at the held open until the thread above releases the server.
    EXPECT_EQ(OnlineDownload(Dir()), 2);
    // Joined before paused and writtenWhileHeld are read, since the thread writes both.
    server.join();
    EXPECT_TRUE(paused);
    EXPECT_FALSE(writtenWhileHeld);
    // In the server's listing order.
    const std::string ach = "ACH, 010224, A1,B1," + kBlockAch + ",AUTH01,10.00\r\n";
    const std::string cc = "CC, 010224, X,Y," + kBlockCc + ",AUTH02,2.34\r\n";
    const std::string tollis = FileBytes("Tollis.dat");
    // The lines follow the server's listing order, which the test does not fix, so either order
    // passes.
    EXPECT_TRUE(tollis == ach + cc || tollis == cc + ach) << tollis;
    EXPECT_FALSE(OnServer("ACH010224.txt"));
    EXPECT_FALSE(OnServer("CC010224.txt"));
    // Nothing but the summary box: the pause caused no error.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Successfully Downloaded 2 Files."});
}

TEST_F(OnlinePaymentsTest, TheReportAndItsTotal) {
    const std::string data = "ACH, 010224, A1,B1," + kBlockAch + ",AUTH01,10.00\r\n" +
                             "CC, 010224, X,Y," + kBlockCc + ",AUTH02,2.34\r\n";
    // Tollis.dat is written in the form a download leaves.
    WriteFile("Tollis.dat", data);
    // Scripts the preview window to be closed with Escape; OnlineViewReport then returns 1.
    platform::Headless().Run(platform::Script().In(PreviewCaption()).Escape());
    EXPECT_EQ(OnlineViewReport(Dir(), 0), 1);
    EXPECT_EQ(platform::Headless().Failure(), "");
    // The file's columns are Date 12, Type 15, Name 30, ID 15 and Auth. Number 14 characters wide,
    // and the amount is padded to 19 (for example "$10.00" plus 13 blanks). Batch 010224 reads
    // 01/02/2024, the kind CC reads "Credit Card", and the two name parts join with one space.
    const std::string report =
        "\r\n\r\n\r\n" + Blanks(27) + "Online Payment Report for: 02/28/2024\r\n\r\n" + "Date" +
        Blanks(8) + "Type" + Blanks(11) + "Name" + Blanks(26) + "ID" + Blanks(13) +
        "Auth. Number  Amount\r\n\r\n" + "01/02/2024  ACH" + Blanks(12) + "Smith John" +
        Blanks(20) + "SECOND0001" + Blanks(5) + "AUTH01" + Blanks(8) + "$10.00" + Blanks(13) +
        "\r\n" + "01/02/2024  Credit Card    Doe Jane" + Blanks(22) + "ID00000001" + Blanks(5) +
        "AUTH02" + Blanks(8) + "$2.34" + Blanks(14) + "\r\n";
    EXPECT_EQ(FileBytes("TollisReport.txt"), report);
    std::vector<std::string> texts;
    for (const auto& page : Entries(platform::RecordEntry::Kind::PreviewPage))
        texts.insert(texts.end(), page.texts.begin(), page.texts.end());
    // The label is 38 characters, padded with 91 - 38 = 53 blanks to column 91, then the sum 10.00
    // + 2.34 = $12.34.
    const std::string total = "Total Amount of all Payments Received:" + Blanks(91 - 38) + "$12.34";
    EXPECT_NE(std::find(texts.begin(), texts.end(), total), texts.end());
    // The total goes only to the preview pages; TollisReport.txt has no total line.
    EXPECT_EQ(FileBytes("TollisReport.txt").find("Total"), std::string::npos);
}

// The reports' dates read in the practice's one form, the whole year shown;
// the gateway's and the archive's own forms stay in the files.
TEST_F(OnlinePaymentsTest, ReportDatesInThePracticesForm) {
    // Each case holds a country mode, the regional values in force, a six-character batch date,
    // the date text expected for it, and the report title's date for the fixture's day.
    struct Case {
        int countryMode;
        std::map<std::string, std::string> regional;
        const char* batch;
        const char* shown;
        const char* today;
    };
    // In mode 0 the month always comes first and the year is written in full, even when regional
    // iDate is 1; "99" becomes 1999. In mode 1 the regional order and separator apply: iDate 1
    // gives DD/MM/YYYY, and iDate 2 with sDate "-" gives YYYY-MM-DD. Text that is not a valid date
    // stays in its given order, with slashes between pairs.
    const Case cases[] = {
        {0, {}, "010224", "01/02/2024", "02/28/2024"},
        {0, {{"iDate", "1"}}, "123199", "12/31/1999", "02/28/2024"},
        {1, {{"iDate", "1"}}, "010224", "02/01/2024", "28/02/2024"},
        {1, {{"iDate", "2"}, {"sDate", "-"}}, "010224", "2024-01-02", "2024-02-28"},
        // Not a date: as it came, cut in twos.
        {0, {}, "023024", "02/30/24", "02/28/2024"},
        {1, {{"iDate", "1"}}, "AB0224", "AB/02/24", "28/02/2024"},
    };
    WriteFile("Tollis.dat", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        UseRegionalValues(&c.regional);
        EXPECT_EQ(OnlineBatchDateText(c.batch, c.countryMode), c.shown);
        int count = 0;
        std::int64_t total = 0;
        // count and total are out parameters, filled while the report text is built.
        const std::string report =
            BuildTollisReport(std::string("CC, ") + c.batch + ", X,Y," + kBlockCc + ",A,1\r\n",
                              c.countryMode, count, total);
        EXPECT_NE(report.find(std::string("Online Payment Report for: ") + c.today + "\r\n"),
                  std::string::npos);
        // The date column is padded to 12 characters whatever the date's length: "2024-01-02" gets
        // 2 blanks and "02/30/24" gets 4.
        EXPECT_NE(report.find(std::string("\r\n") + c.shown + Blanks(12 - std::strlen(c.shown)) +
                              "Credit Card"),
                  std::string::npos)
            << report;
        // An archive name's date, 02282024, is shown in the same regional form as the title date.
        if (c.countryMode == 1) {
            EXPECT_EQ(ReportDateOfArchive("/x/CanEFTReturns02282024.dat"), c.today);
        }
    }
    // Restores the default regional values so later tests see the usual form.
    UseRegionalValues(nullptr);
}

TEST_F(OnlinePaymentsTest, FieldRulesAndDamagedLines) {
    // AmountCents: a whole number is multiplied by 100, a single decimal digit is padded (25.5
    // gives 2550), a third decimal is dropped rather than rounded (1.239 gives 123), and empty
    // text gives 0.
    EXPECT_EQ(AmountCents("12.34"), 1234);
    EXPECT_EQ(AmountCents("25"), 2500);
    EXPECT_EQ(AmountCents("25.5"), 2550);
    EXPECT_EQ(AmountCents("1.239"), 123);
    EXPECT_EQ(AmountCents(""), 0);
    EXPECT_EQ(CentsText(Cents(1234), MoneyForm::Dollar), "$12.34");
    EXPECT_EQ(CentsText(Cents(5), MoneyForm::Dollar), "$0.05");
    // The directory part of the path is ignored. The kind and six digits come from the file name.
    // LF-ended lines come out CRLF-ended. A whole amount gains ".00", while "25.5" and the
    // 22-digit last field stay as they came. The 20-character line is dropped; the longer lines
    // are kept.
    EXPECT_EQ(TollisLines("/ACH010224.txt", "123456789012345678901,25\n" +
                                                std::string("123456789012345678901,25.5\n") +
                                                "12345678901234567890\n,1234567890123456789012\n"),
              "ACH, 010224, 123456789012345678901,25.00\r\nACH, 010224, "
              "123456789012345678901,25.5\r\nACH, 010224, ,1234567890123456789012\r\n");
    // With no six digits after the kind, whatever follows the kind ("9.txt") is used as the date
    // field.
    EXPECT_EQ(TollisLines("CC9.txt", "abcdefghijklmnopqrstuvwxyz"),
              "CC, 9.txt, abcdefghijklmnopqrstuvwxyz\r\n");
    // An unknown kind yields no lines at all.
    EXPECT_EQ(TollisLines("Q1.txt", "abcdefghijklmnopqrstuvwxyz"), "");
    // Damaged lines crash nothing.
    for (const std::string& line :
         {std::string(), std::string("CC"), std::string("ACH,"), std::string(",,,,,,"),
          std::string("CC, 1, a, b, " + std::string(500, 'x') + ", c, 9.99"),
          std::string("CC,,,,,,,,,,,,,,")}) {
        // Each damaged line must parse without a crash, and even the 500-character field gives a
        // name of at most 31 characters.
        const OnlinePayment p = ParseTollisLine(line);
        EXPECT_LE(p.name.size(), 31u);
    }
    // A .dat path is used as given; a folder, with or without a trailing slash, gets Tollis.dat
    // added.
    EXPECT_EQ(OnlineDataFile("/w/Tollis0101.dat"), "/w/Tollis0101.dat");
    EXPECT_EQ(OnlineDataFile("/w/"), "/w/Tollis.dat");
    EXPECT_EQ(OnlineDataFile("/w"), "/w/Tollis.dat");
}

TEST_F(OnlinePaymentsTest, CleanupTwiceAppendsToTheDaysArchive) {
    WriteFile("Tollis.dat", "first\r\n");
    // Returns 1 and moves Tollis.dat into the day's archive, so it no longer exists.
    EXPECT_EQ(OnlineCleanup(Dir()), 1);
    EXPECT_FALSE(std::filesystem::exists(PathOf("Tollis.dat")));
    WriteFile("Tollis.dat", std::string(600, 'z') + "\r\n");
    // The call also accepts the data file's own path. This second cleanup on the same day appends
    // to the archive, and the 600-character line arrives whole.
    EXPECT_EQ(OnlineCleanup(Dir() + "/Tollis.dat"), 1);
    EXPECT_EQ(FileBytes("Tollis02282024.dat"), "first\r\n" + std::string(600, 'z') + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(PathOf("Tollis.dat")));
    // With no Tollis.dat left, cleanup returns 0 and says so in a box.
    EXPECT_EQ(OnlineCleanup(Dir()), 0);
    EXPECT_EQ(BoxTexts().back(),
              "Unable to locate Online Payment data to archive.  Data access error.");
    // The report also returns 0 when there is no data file.
    EXPECT_EQ(OnlineViewReport(Dir(), 0), 0);
    EXPECT_NE(BoxTexts().back().find("Unable to locate Online Payment data."), std::string::npos);
}

TEST_F(OnlinePaymentsTest, SettingsFileAndDialog) {
    ASSERT_TRUE(SaveFtpSettings(Dir(), {"user1", "pw", "sftp.example:2200"}));
    const std::string bytes = FileBytes("TLFTPSettings.ini");
    // Each key is written as Key=value with CRLF. The password is stored as EncipherPasswordBlock
    // gives it, not as typed, and LoadFtpSettings turns it back into "pw".
    EXPECT_EQ(bytes, "UserId=user1\r\nPassword=" + EncipherPasswordBlock("pw", 49) +
                         "\r\nServerName=sftp.example:2200\r\n");
    FtpSettings s;
    EXPECT_TRUE(LoadFtpSettings(Dir(), s));
    EXPECT_EQ(s.password, "pw");
    EXPECT_EQ(s.serverName, "sftp.example:2200");
    // Only a server name still counts; none: the setting's default host.
    WriteFile("TLFTPSettings.ini", "ServerName=h\n=x\nU=y\n");
    FtpSettings only;
    EXPECT_TRUE(LoadFtpSettings(Dir(), only));
    // An empty UserId plus an unknown key is not enough: loading fails, and serverName falls back
    // to kDefaultOnlineHost.
    WriteFile("TLFTPSettings.ini", "UserId=\nOther=1\n");
    FtpSettings none;
    EXPECT_FALSE(LoadFtpSettings(Dir(), none));
    EXPECT_EQ(none.serverName, kDefaultOnlineHost);
    // The dialog: loaded flag 1 on opening, cleared by a save.
    ASSERT_TRUE(SaveFtpSettings(Dir(), {"user1", "pw", "h"}));
    // Leaving the dialog with Escape discards the typed user, and OnlineLoadSettings returns 1.
    platform::Headless().Run(
        platform::Script().In(kFtpSettingDialog).Type(kIdcFtpUser, "user2").Escape());
    EXPECT_EQ(OnlineLoadSettings(Dir()), 1);
    // Clicking Save clears the flag (the call returns 0) and stores user2; the password, left
    // untouched, stays "pw".
    platform::Headless().Run(
        platform::Script().In(kFtpSettingDialog).Type(kIdcFtpUser, "user2").Click(kIdcFtpSave));
    EXPECT_EQ(OnlineLoadSettings(Dir()), 0);
    FtpSettings saved;
    EXPECT_TRUE(LoadFtpSettings(Dir(), saved));
    EXPECT_EQ(saved.userId, "user2");
    EXPECT_EQ(saved.password, "pw");
}

}  // namespace
}  // namespace efttest

namespace efttest {
namespace {

// Uses EftTest's setup unchanged.
class ReturnsArchiveTest : public EftTest {};

TEST_F(ReturnsArchiveTest, DamagedLinesAndEntriesCrashNothing) {
    // Report lines: short, no separator, too few fields, a long ninth field,
    // long names.
    const std::string longName(300, 'N');
    // The six report lines are: a short line; a lone separator; a line with no separator; three
    // fields; nine fields with two 300-character names and a 90-character ninth field; and nine
    // fields whose last is empty.
    WriteFile("r.txt", "x\r\n|\r\nno bars at all\r\na|b|c\r\n1|2|900|d|5|DB|" + longName + "|" +
                           longName + "|" + std::string(90, '9') + "\r\n1|2|3|4|5|6|7|8|\r\n");
    std::vector<std::string> entries;
    std::vector<CCanadianPrintInfo> returns;
    ASSERT_TRUE(ProcessReportFile(PathOf("r.txt"), entries, returns));
    // The lines that are not nine fields are kept as they came.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 4),
              (std::vector<std::string>{"x", "|", "no bars at all", "a|b|c"}));
    ASSERT_EQ(returns.size(), 6u);
    // The three-field line cannot be read as a return and gets kUnreadableReturn.
    EXPECT_EQ(returns[3].ReturnCode, kUnreadableReturn);
    // The six short fields with their bars take 2+2+4+2+2+3 characters, each long name with its
    // bar takes 301, and the ninth field is cut to 40.
    EXPECT_EQ(entries[4].size(), 2 + 2 + 4 + 2 + 2 + 3 + 301 + 301 + 40u);
    // Return code 900 on this line is given as "Edit Reject".
    EXPECT_EQ(returns[4].ReturnCode, "Edit Reject");
    // Archive bytes cut anywhere read without a crash, and whole entries back.
    const std::string archive = entries[4] + "\r\n" + entries[5] + "\r\n";
    // Cutting the archive text every 7 bytes, up to its full length, must never crash or yield
    // more than the two entries.
    for (std::size_t cut = 0; cut <= archive.size(); cut += 7) {
        const std::vector<std::string> lines = ReadReturnsArchive(archive.substr(0, cut));
        EXPECT_LE(lines.size(), 2u);
    }
    // The garbage lines and the bare-separator line after the two entries are not read back as
    // entries.
    const std::vector<std::string> lines = ReadReturnsArchive(archive + "garbage\r\n|||\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1|2|900|d|5|DB|" + longName + "|" + longName + "|" + std::string(40, '9'));
    // The date is taken from a name of the form CanEFTReturnsMMDDYYYY.dat. A shorter date, another
    // name or letters in place of digits fall back to today, which SetToday moves.
    EXPECT_EQ(ReportDateOfArchive("/x/CanEFTReturns02282024.dat"), "02/28/2024");
    EXPECT_EQ(ReportDateOfArchive("/x/CanEFTReturns0228.dat"), "02/28/2024") << "today";
    EXPECT_EQ(ReportDateOfArchive("other.dat"), "02/28/2024");
    SetToday(2025, 7, 4);
    EXPECT_EQ(ReportDateOfArchive("/x/Returns.dat"), "07/04/2025");
    EXPECT_EQ(ReportDateOfArchive("/x/CanEFTReturnsAB282024.dat"), "07/04/2025");
}

TEST_F(ReturnsArchiveTest, PastOnlineReportFromThePickedFile) {
    WriteFile("Tollis01012024.dat", "CC, 010224, X,Y,ID00000001, A, 1\r\n");
    // Picks the archive file in the first window, whatever it is, then closes the preview with its
    // close box.
    platform::Headless().Run(platform::Script()
                                 .InAny()
                                 .ChooseFile(PathOf("Tollis01012024.dat"))
                                 .In(PreviewCaption())
                                 .CloseBox());
    EXPECT_EQ(OnlineViewPastReport(0), 1);
    EXPECT_EQ(platform::Headless().Failure(), "");
    // The file's amount of 1 shows in the report as a dollar amount.
    EXPECT_NE(FileBytes("TollisReport.txt").find("$1"), std::string::npos);
    // A cancelled dialog says so.
    EXPECT_EQ(OnlineViewPastReport(0), 0);
    EXPECT_EQ(BoxTexts().back(), "Unable to launch 'Open' dialog.  File access error.");
}

}  // namespace
}  // namespace efttest
