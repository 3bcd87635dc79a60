// The Canadian payment file and the Canadian section of ACH-CFG.INI, byte
// for byte on a fixed clock; the upload is stood in for here (the transfer
// itself is tested against the SFTP server).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/eft/CanadianPaymentFile.h"
#include "QN_TEKRA/eft/CanadianReturns.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "tests/eft/eft_fixture.h"

namespace efttest {
namespace {

// Filled by RecordingUpload, one entry per upload in call order. SetUp clears it, so a test sees
// only its own uploads and can count how many files went out.
std::vector<std::string> g_uploaded;  // the bytes of each file handed to the upload
// The result RecordingUpload hands back to the library. Tests set it false to reach the path where
// the day's file is kept and a box is shown. SetUp resets it to true.
bool g_uploadSucceeds = true;

// Reads the file's bytes at the moment of the call, so a test sees exactly what was sent even
// though a successful run deletes the file afterwards. The second argument is ignored.
bool RecordingUpload(const std::string& file, const std::string&) {
    g_uploaded.push_back(testsupport::ReadFileBytes(file));
    return g_uploadSucceeds;
}

// Installs RecordingUpload before each test and removes it after, so uploads only fill g_uploaded.
// Payment builds a record that passes every check: a five-digit transit number, a three-digit bank
// number and a twelve-digit account number. Each test then changes only the field it probes.
class CanadianPaymentFileTest : public EftTest {
  protected:
    // The base fixture runs first so the data folder and the fixed clock exist. The two globals
    // are reset because they outlive each test.
    void SetUp() override {
        EftTest::SetUp();
        g_uploaded.clear();
        g_uploadSucceeds = true;
        SetCanadianUploaderForTests(RecordingUpload);
    }
    // The uploader is unset before the base teardown, so nothing later records into these globals.
    void TearDown() override {
        SetCanadianUploaderForTests(nullptr);
        EftTest::TearDown();
    }
    // The last flag chooses the path. False appends the line to tempFile.csv. True closes the run
    // into the day's file and uploads it. dataFolder points at the fixture folder, so every file
    // lands below it.
    CanadianACHRecord Payment(const std::string& name, float amount, bool last = false) {
        CanadianACHRecord r;
        r.transitNumber = "12345";
        r.bankNumber = "001";
        r.accountNumber = "123456789012";
        r.accountName = name;
        r.patientName = "Pat Smith";
        r.dataFolder = Dir();
        r.amount = amount;
        r.lastPayment = last;
        return r;
    }
    // Reads a file in the EFT_Canadian working folder below the data folder.
    std::string Working(const std::string& name) { return FileBytes("EFT_Canadian/" + name); }
};

// The log writes each line feed of an entry as CR LF.
bool Logged(const std::string& log, const std::string& text) {
    // Each line feed in text becomes CR LF, so "a\nb" is searched for as "a\r\nb". The lines must
    // appear together and in order, anywhere in the log.
    std::string lines;
    for (const char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return log.find(lines) != std::string::npos;
}

// The two payments that are not last only accumulate in tempFile.csv. The third, marked last,
// appends its line, moves everything into CA_EFT_<MMDDYYYY><HHMM>.csv, uploads it once and deletes
// it. The names show the clock is 02/28/2024 09:15, and the due date is the next day.
TEST_F(CanadianPaymentFileTest, ARunGoesThroughTheTempFileIntoTheDaysFile) {
    CanadianACHRecord first = Payment("Smith, John", 25.5f);
    CanadianACHRecord second = Payment("Acme Dental", 10.0f);
    second.accountNumber = "42";
    second.patientName = "Lee";
    ASSERT_TRUE(ProcessCanadianACH(first));
    ASSERT_TRUE(ProcessCanadianACH(second));
    // "Smith, John" is split at the comma and swapped into John,Smith. A name with no comma fills
    // the first field and leaves the second empty. 25.5 is printed with two decimals, and DB and
    // 450 are the same on every line.
    const std::string lines =
        "John,Smith,12345,001,123456789012,25.50,DB,450,02/29/2024,02282024__Pat Smith\r\n"
        "Acme Dental,,12345,001,42,10.00,DB,450,02/29/2024,02282024__Lee\r\n";
    EXPECT_EQ(Working("tempFile.csv"), lines);
    // The 0007 mask keeps only the permission bits for others. The file holds account numbers, so
    // those bits must all be clear.
    EXPECT_EQ(platform::FileMode(PathOf("EFT_Canadian/tempFile.csv")) & 0007, 0)
        << "account numbers: no access for others";

    // The blanks around both parts are trimmed, so "  Doe ,  Jane  " gives Jane,Doe. A zero amount
    // is accepted and written as 0.00.
    CanadianACHRecord last = Payment("  Doe ,  Jane  ", 0.0f, true);
    ASSERT_TRUE(ProcessCanadianACH(last));
    // Three calls make one upload, because only the last payment sends the file.
    ASSERT_EQ(g_uploaded.size(), 1u);
    EXPECT_EQ(
        g_uploaded[0],
        lines + "Jane,Doe,12345,001,123456789012,0.00,DB,450,02/29/2024,02282024__Pat Smith\r\n");
    EXPECT_EQ(last.filePath, PathOf("EFT_Canadian/CA_EFT_022820240915.csv"));
    // After a successful upload neither the temp file nor the day's file is left behind.
    EXPECT_FALSE(std::filesystem::exists(PathOf("EFT_Canadian/tempFile.csv")));
    EXPECT_FALSE(std::filesystem::exists(last.filePath)) << "uploaded: deleted";
    const std::string log = Log();
    // The entry gives the data folder, the working folder with a trailing slash, the account name,
    // the amount with two decimals and the patient name, one per line.
    EXPECT_TRUE(Logged(log, "**** ProcessCanadianACH ****\nData Location: " + Dir() +
                                "\nFile Location: " + Dir() +
                                "/EFT_Canadian/\nAcctName: Smith, John\nAmount: "
                                "25.50\nPatientName: Pat Smith\n"))
        << log;
    EXPECT_NE(log.find("**** Successfully Added Payment ****"), std::string::npos);
}

// The clock is set to 23:59 on each date, and the due date must be the next calendar day. For
// example, 2024 and 2000 are leap years and give Feb 29, while 2023 and 2100 go to Mar 1. Month
// ends and the year end roll over.
TEST_F(CanadianPaymentFileTest, TheDirectPathAndTheCalendarsEdges) {
    struct Case {
        int year, month, day;
        const char* due;
        const char* stamp;
    };
    const Case cases[] = {
        {2024, 2, 28, "02/29/2024", "02282024"}, {2023, 2, 28, "03/01/2023", "02282023"},
        {2024, 2, 29, "03/01/2024", "02292024"}, {2024, 12, 31, "01/01/2025", "12312024"},
        {2024, 4, 30, "05/01/2024", "04302024"}, {2024, 1, 31, "02/01/2024", "01312024"},
        {2100, 2, 28, "03/01/2100", "02282100"}, {2000, 2, 28, "02/29/2000", "02282000"},
    };
    for (const Case& c : cases) {
        SetToday(c.year, c.month, c.day, 23, 59);
        g_uploaded.clear();
        // 1234.567f is rounded to 1234.57. The comma, CR and LF in the patient name each become a
        // blank, so "Mr, X\r\nY" is written as "Mr  X  Y". With no temp file, a last payment goes
        // straight into the day's file.
        CanadianACHRecord r = Payment("Cher", 1234.567f, true);
        r.patientName = "Mr, X\r\nY";
        ASSERT_TRUE(ProcessCanadianACH(r)) << c.stamp;
        ASSERT_EQ(g_uploaded.size(), 1u);
        EXPECT_EQ(g_uploaded[0], std::string("Cher,,12345,001,123456789012,1234.57,DB,450,") +
                                     c.due + "," + c.stamp + "__Mr  X  Y\r\n");
        // The stamp plus the 23:59 time names the file, for example CA_EFT_022820242359.csv.
        EXPECT_EQ(r.filePath, PathOf(std::string("EFT_Canadian/CA_EFT_") + c.stamp + "2359.csv"));
        EXPECT_FALSE(std::filesystem::exists(r.filePath));
    }
}

// Each case breaks one or more checks, for both values of the last flag. Nothing may be written or
// uploaded, and each listed line must appear in the log.
TEST_F(CanadianPaymentFileTest, ABadRecordWritesNothingAndLogsEveryCheck) {
    struct Case {
        const char* transit;
        const char* bank;
        const char* account;
        float amount;
        std::vector<std::string> lines;  // logged
    };
    // NaN has no literal, so it is built here; infinity is built the same way below.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"1234",
         "001",
         "123",
         1,
         {"Transit Number or Bank Number is not the required length\n"
          "TransitNumber: 1234\nBank Number: 001\n"}},
        {"12,45",
         "0'1",
         "12'4",
         1,
         {"Transit Number Contains an illegal character: 12,45\n",
          "Bank Number Contains an illegal character: 0'1\n",
          "Account Number Contains an illegal character: 12'4\n"}},
        {"12345",
         "001",
         "1234567890123",
         1,
         {"Account Number is not the required length: "
          "*********0123\n"}},
        // Digits only: a line break, letters or a blank would break the line
        // or reach the bank as they are; the account number is logged masked.
        {"12\r\n45",
         "0A1",
         "98765\r\n4321",
         1,
         {"Transit Number Contains an illegal character: 12??45\n",
          "Transit Number or Bank Number is not the required length\nTransitNumber: 12??45\n",
          "Bank Number Contains an illegal character: 0A1\n",
          "Account Number Contains an illegal character: *******4321\n"}},
        {"1234A",
         "001",
         "12345678 9",
         1,
         {"Transit Number Contains an illegal character: 1234A\n",
          "Account Number Contains an illegal character: ******78 9\n"}},
        {"12345", "001", "", 1, {"Account Number is not the required length: \n"}},
        {"12345", "001", "1", -5, {"Amount is not a payment amount: -5\n"}},
        {"12345", "001", "1", nan, {"Amount is not a payment amount: nan\n"}},
        {"12345",
         "001",
         "1",
         std::numeric_limits<float>::infinity(),
         {"Amount is not a payment amount: inf\n"}},
    };
    for (const Case& c : cases) {
        // The log is removed per case, so one case's lines cannot satisfy another case's checks.
        std::filesystem::remove(PathOf("QNVital.log"));
        // Both paths must refuse the record before any file is touched.
        for (bool last : {false, true}) {
            CanadianACHRecord r = Payment("A, B", c.amount, last);
            r.transitNumber = c.transit;
            r.bankNumber = c.bank;
            r.accountNumber = c.account;
            EXPECT_FALSE(ProcessCanadianACH(r)) << c.transit;
        }
        EXPECT_FALSE(std::filesystem::exists(PathOf("EFT_Canadian/tempFile.csv")));
        // The whole working folder must be empty, with no partial temp file and no day's file.
        EXPECT_TRUE(std::filesystem::is_empty(PathOf("EFT_Canadian")));
        EXPECT_TRUE(g_uploaded.empty());
        const std::string log = Log();
        for (const std::string& line : c.lines) EXPECT_TRUE(Logged(log, line)) << log;
        EXPECT_TRUE(Logged(log, "Adding Payment To tempfile.csv Failed\n"));
        // A longer account number must never appear whole in the log. The cases show masking keeps
        // only the last four characters: 13 digits log as nine asterisks then 0123, and
        // "98765\r\n4321" logs as seven asterisks then 4321.
        if (std::string(c.account).size() > 4) {
            EXPECT_EQ(log.find(c.account), std::string::npos) << "account number in clear";
        }
    }
    // Twelve digits pass.
    CanadianACHRecord r = Payment("A", 1);
    // After all the refusals, the record from Payment with its twelve-digit account number still
    // passes.
    EXPECT_TRUE(ProcessCanadianACH(r));
}

TEST_F(CanadianPaymentFileTest, AFailedUploadKeepsTheFileAndTellsWhere) {
    // With every upload failing, the day's file is kept with mode 0600 and a box gives its path.
    g_uploadSucceeds = false;
    // Direct path: the blank after the line break.
    CanadianACHRecord direct = Payment("A", 1, true);
    EXPECT_FALSE(ProcessCanadianACH(direct));
    EXPECT_EQ(platform::FileMode(direct.filePath), 0600);
    // Through the temp file: no blank.
    std::filesystem::remove(direct.filePath);
    CanadianACHRecord first = Payment("B", 2);
    ASSERT_TRUE(ProcessCanadianACH(first));
    CanadianACHRecord last = Payment("C", 3, true);
    EXPECT_FALSE(ProcessCanadianACH(last));
    EXPECT_TRUE(std::filesystem::exists(last.filePath));
    // The account numbers stay for the uploading user alone; the temporary
    // file is gone.
    EXPECT_EQ(platform::FileMode(last.filePath), 0600);
    EXPECT_FALSE(std::filesystem::exists(PathOf("EFT_Canadian/tempFile.csv")));
    // There is one box per failed upload, in the order of the runs.
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Could not upload file to EFT Canada.\n File is located at " +
                            direct.filePath + "\n");
    EXPECT_EQ(boxes[1],
              "Could not upload file to EFT Canada.\nFile is located at " + last.filePath + "\n");
    // The same message also goes into the log, with CR LF line breaks.
    EXPECT_TRUE(Logged(Log(), boxes[1]));
}

TEST_F(CanadianPaymentFileTest, AFileThatCouldNotBeUploadedIsNeverAddedTo) {
    // A failed upload in this minute leaves its file; the front desk submits
    // the payment again, directly and through the temp file: each goes out
    // in a file of its own, and the kept file stays as it was.
    g_uploadSucceeds = false;
    // This run fails and leaves CA_EFT_022820240915.csv in place; its bytes are saved to compare
    // later.
    CanadianACHRecord failed = Payment("A", 1, true);
    EXPECT_FALSE(ProcessCanadianACH(failed));
    const std::string kept = Working("CA_EFT_022820240915.csv");
    g_uploadSucceeds = true;
    g_uploaded.clear();
    CanadianACHRecord again = Payment("A", 1, true);
    ASSERT_TRUE(ProcessCanadianACH(again));
    CanadianACHRecord first = Payment("B", 2);
    ASSERT_TRUE(ProcessCanadianACH(first));
    CanadianACHRecord last = Payment("C", 3, true);
    ASSERT_TRUE(ProcessCanadianACH(last));
    EXPECT_EQ(Working("CA_EFT_022820240915.csv"), kept);
    // The kept file holds the base name, so the new direct run gets the _2 suffix. That file is
    // deleted after its upload, so the later temp-file run can take _2 again.
    EXPECT_EQ(again.filePath, PathOf("EFT_Canadian/CA_EFT_022820240915_2.csv"));
    EXPECT_EQ(last.filePath, PathOf("EFT_Canadian/CA_EFT_022820240915_2.csv"));
    ASSERT_EQ(g_uploaded.size(), 2u);
    EXPECT_EQ(g_uploaded[0], kept) << "the same payment, once";
    // The second upload holds only B and C, as two lines. The A line from the kept file is not
    // carried into the temp-file run.
    EXPECT_EQ(std::count(g_uploaded[1].begin(), g_uploaded[1].end(), '\n'), 2);
    EXPECT_EQ(g_uploaded[1].find("A,,"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(PathOf("EFT_Canadian/tempFile.csv")));
}

// A mark beside the day's file that the library did not seal for that file
// in this data folder (planted text, a FIFO, a huge sparse file, a link, a
// sealed mark of another file or of another data folder) is refused with a
// box, never hangs the call and never shows its text; the file is sent as
// made. The library's own mark is read back.
TEST_F(CanadianPaymentFileTest, AMarkTheLibraryDidNotSealIsRefusedAndNeverShown) {
    // The mark's path is derived from the day's file. The training folder serves as a second data
    // folder with the same layout.
    const std::string file = PathOf("EFT_Canadian/CA_EFT_022820240915.csv");
    const std::string mark = UnconfirmedUploadMark(file);
    const std::string training = PathOf("training");
    const std::string other = training + "/EFT_Canadian/CA_EFT_022820240915.csv";
    std::filesystem::create_directories(PathOf("EFT_Canadian"));
    std::filesystem::create_directories(training + "/EFT_Canadian");
    // These are genuine marks, one for a file in the other data folder and one for a different
    // file name here. The cases below copy or link them into place as foreign marks.
    ASSERT_TRUE(MarkUploadUnconfirmed(other, "CA_EFT_022820240915.csv"));
    ASSERT_TRUE(MarkUploadUnconfirmed(file + "x", "CA_EFT_022820240915.csv"));
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"text", [&] { testsupport::WriteFileBytes(mark, "PLANTED NOTE\r\n"); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0); }},
        {"huge sparse",
         [&] {
             testsupport::WriteFileBytes(mark, "");
             // 3ull << 30 is 3,221,225,472 bytes. The file is sparse, so it costs no disk, but a
             // reader that loads it whole would stall.
             std::filesystem::resize_file(mark, 3ull << 30);
         }},
        {"link", [&] { std::filesystem::create_symlink(UnconfirmedUploadMark(file + "x"), mark); }},
        {"another file's",
         [&] { std::filesystem::copy_file(UnconfirmedUploadMark(file + "x"), mark); }},
        {"another data folder's",
         [&] { std::filesystem::copy_file(UnconfirmedUploadMark(other), mark); }},
    };
    // With the upload failing, each run ends in the kept-file box, which here carries
    // kMarkRefusedNote after the path.
    g_uploadSucceeds = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no day's file, no mark and no boxes, so the planted mark is the
        // only thing that differs.
        std::filesystem::remove(file);
        std::filesystem::remove(mark);
        platform::Headless().Clear();
        g_uploaded.clear();
        c.plant();
        // Every planted mark reads as NotOurs, and UploadUnconfirmed treats it as no pending
        // upload. So the payment is still sent once, from the freshly made file.
        EXPECT_EQ(ReadUploadMark(file), UploadMark::NotOurs);
        EXPECT_FALSE(UploadUnconfirmed(file));
        CanadianACHRecord payment = Payment("A", 1, true);
        EXPECT_FALSE(ProcessCanadianACH(payment));
        EXPECT_EQ(payment.filePath, file);
        EXPECT_EQ(g_uploaded.size(), 1u);
        const auto boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[0].find("that this library did not write was refused"), std::string::npos);
        EXPECT_EQ(boxes[1], "Could not upload file to EFT Canada.\n File is located at " + file +
                                "\n" + kMarkRefusedNote);
        // The planted text must reach neither a box nor the log.
        for (const std::string& box : boxes) EXPECT_EQ(box.find("PLANTED"), std::string::npos);
        EXPECT_EQ(Log().find("PLANTED"), std::string::npos);
    }
    std::filesystem::remove(mark);
    // A mark written by MarkUploadUnconfirmed for this very file reads back as Ours, and the
    // remote name comes back through the out parameter.
    ASSERT_TRUE(MarkUploadUnconfirmed(file, "CA_EFT_022820240915.csv"));
    std::string remote;
    EXPECT_EQ(ReadUploadMark(file, &remote), UploadMark::Ours);
    EXPECT_EQ(remote, "CA_EFT_022820240915.csv");
}

// ---- ACH-CFG.INI -----------------------------------------------------------------

class CanadianSettingsTest : public EftTest {};

// A folder inside the data folder that is a link (planted by anyone who can
// write the shared folder) is never passed through: nothing is written to
// or read from where it points, and the user is told.
TEST_F(CanadianPaymentFileTest, AFolderOfTheDataFolderThatIsALinkIsNotPassedThrough) {
    const struct {
        const char* what;
        const char* link;  // the planted link, below the data folder
        bool payment;      // a payment run (else the returns archive)
    } cases[] = {
        {"the working folder", "EFT_Canadian", true},
        {"the returns folder", "EFT_Canadian/Returns", false},
        {"the working folder, for the archive", "EFT_Canadian", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the tree with a directory link at c.link pointing to "elsewhere".
        // That folder has a Returns subfolder, so both kinds of link resolve to real directories.
        std::filesystem::remove_all(PathOf("EFT_Canadian"));
        std::filesystem::remove_all(PathOf("elsewhere"));
        std::filesystem::create_directories(PathOf("elsewhere/Returns"));
        // Makes the link's parent: the data folder itself for EFT_Canadian, or EFT_Canadian for
        // EFT_Canadian/Returns.
        std::filesystem::create_directories(PathOf(c.link).substr(0, PathOf(c.link).rfind('/')));
        std::filesystem::create_directory_symlink(PathOf("elsewhere"), PathOf(c.link));
        platform::Headless().Clear();
        if (c.payment) {
            CanadianACHRecord payment = Payment("Smith, John", 25.5f);
            EXPECT_FALSE(ProcessCanadianACH(payment));
        } else {
            // When the folder is refused, the archive call returns an empty string.
            EXPECT_EQ(WriteReturnsArchive(Dir(), {"T1|REF1|901|02282024|10.00|DB|Smith|John|"}),
                      "");
        }
        // Gathers every file below the link's target. An empty list shows nothing was written
        // through the link.
        std::vector<std::string> planted;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(PathOf("elsewhere")))
            if (!entry.is_directory()) planted.push_back(entry.path().string());
        EXPECT_EQ(planted, std::vector<std::string>{});
        // The message names the working folder for a payment and the returns folder for the
        // archive, even in the third case where the link is the working folder. The log is matched
        // on its first 40 characters.
        const std::string told = FormatText(
            kLinkedDataFolderText,
            (c.payment ? CanadianWorkingFolder(Dir()) : CanadianReturnsFolder(Dir())).c_str());
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{told});
        EXPECT_NE(Log().find(told.substr(0, 40)), std::string::npos);
    }
    std::filesystem::remove_all(PathOf("EFT_Canadian"));
    std::filesystem::remove_all(PathOf("elsewhere"));
}

TEST_F(CanadianSettingsTest, TheFileBytesAndARoundTrip) {
    // Forty characters whose block stands in a line.
    std::string password;
    // Candidates are "Pw!" followed by a multiple of 7919, padded to 40 with letters chosen by
    // length. "Pw!0" gets 'e' at size 4, then 'f', and so on. The first candidate whose block fits
    // a line is kept.
    for (int i = 0; i < 100000 && password.empty(); ++i) {
        std::string candidate = "Pw!" + std::to_string(i * 7919);
        while (candidate.size() < 40) candidate += static_cast<char>('a' + candidate.size() % 26);
        if (BlockFitsLine(EncipherPasswordBlock(candidate))) password = candidate;
    }
    ASSERT_EQ(password.size(), 40u);
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {"sftp.eftcanada.example:2222", "clinic7", password}));
    const std::string bytes = FileBytes("ACH-CFG.INI");
    const std::string block = EncipherPasswordBlock(password);
    EXPECT_EQ(bytes, "[Canadian_ACH]\r\nHostname:sftp.eftcanada.example:2222\r\nPassword:" + block +
                         "\r\r\nLogin:clinic7\r\n");
    EXPECT_EQ(bytes.find(password), std::string::npos) << "the password is stored enciphered";
    CanadianSettings loaded;
    ASSERT_TRUE(LoadCanadianSettings(Dir(), loaded));
    EXPECT_EQ(loaded.host, "sftp.eftcanada.example:2222");
    EXPECT_EQ(loaded.login, "clinic7");
    EXPECT_EQ(loaded.password, password);
    // Trailing blanks are lost; a longer password is cut to 40.
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {"h", "l", "pw  "}));
    ASSERT_TRUE(LoadCanadianSettings(Dir(), loaded));
    EXPECT_EQ(loaded.password, "pw");
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {"h", "l", password + "XYZ"}));
    ASSERT_TRUE(LoadCanadianSettings(Dir(), loaded));
    EXPECT_EQ(loaded.password, password);
    EXPECT_EQ(Log().find(password), std::string::npos);
}

TEST_F(CanadianSettingsTest, APasswordWhoseBlockBreaksItsLineIsRefused) {
    // Find a password whose enciphered block holds a line break or NUL.
    std::string bad;
    // Searches for a short password whose enciphered block fails BlockFitsLine.
    for (int i = 0; i < 100000 && bad.empty(); ++i) {
        const std::string candidate = "pw" + std::to_string(i);
        if (!BlockFitsLine(EncipherPasswordBlock(candidate))) bad = candidate;
    }
    ASSERT_FALSE(bad.empty());
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {"h", "l", "good"}));
    const std::string before = FileBytes("ACH-CFG.INI");
    // The refused save leaves the earlier file byte for byte and shows one box asking for another
    // password.
    EXPECT_FALSE(SaveCanadianSettings(Dir(), {"h2", "l2", bad}));
    EXPECT_EQ(FileBytes("ACH-CFG.INI"), before);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("choose another password"), std::string::npos);
}

TEST_F(CanadianSettingsTest, WrongAndDamagedFiles) {
    // A file whose section is not Canadian_ACH is refused, with a box giving the full path.
    WriteFile("ACH-CFG.INI", "[Merchant_1]\r\nHostname:x\r\n");
    CanadianSettings s;
    EXPECT_FALSE(LoadCanadianSettings(Dir(), s));
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Wrong ACH-CFG.INI loaded\n File Location: " + Dir() + "/ACH-CFG.INI\n");
    // Short and missing lines load what is there; a short block deciphers.
    for (const std::string& bytes :
         {std::string("[Canadian_ACH]"), std::string("[Canadian_ACH]\nPassword:ab\n"),
          std::string("[Canadian_ACH]\nLogin:\nHostname:\n"),
          std::string("Canadian_ACH\0\0", 14)}) {
        WriteFile("ACH-CFG.INI", bytes);
        CanadianSettings t;
        EXPECT_TRUE(LoadCanadianSettings(Dir(), t));
    }
    std::filesystem::remove(PathOf("ACH-CFG.INI"));
    // A missing file loads nothing and returns false.
    EXPECT_FALSE(LoadCanadianSettings(Dir(), s));
}

TEST_F(CanadianSettingsTest, AFileHeldElsewhereIsRetriedAfterThePause) {
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {"h", "l", "p"}));
    // The child opens the file unshared and replies 'h' once it holds it, so the load meets an
    // access error.
    testsupport::ChildProcess holder(testsupport::HoldUnshared(PathOf("ACH-CFG.INI")));
    ASSERT_EQ(holder.Hear(), 'h');
    testsupport::PausingClock clock;
    // At its first pause the clock releases the holder. The scripted Retry then finds the file
    // free, and the steady time shows a single 1500 ms pause.
    clock.LetGoAtFirstPause(holder);
    platform::SetClock(&clock);
    platform::Headless().Run(platform::Script().InBox("Tollis Service").Answer(platform::IDRETRY));
    CanadianSettings s;
    EXPECT_TRUE(LoadCanadianSettings(Dir(), s));
    EXPECT_EQ(s.host, "h");
    EXPECT_EQ(clock.SteadyMs(), 1500);
    EXPECT_EQ(holder.Wait(), 0);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Access Violation on ACH-CFG.INI while loading settings\n File Location: " + Dir() +
                  "/ACH-CFG.INI\n\n\nWould you like to retry the load?\n");
    // Cancel gives up, for the save too.
    testsupport::ChildProcess again(testsupport::HoldUnshared(PathOf("ACH-CFG.INI")));
    ASSERT_EQ(again.Hear(), 'h');
    // Two Cancel answers, one for the load and one for the save; each gives up and returns false.
    platform::Headless().Run(
        platform::Script().InBox().Answer(platform::IDCANCEL).InBox().Answer(platform::IDCANCEL));
    EXPECT_FALSE(LoadCanadianSettings(Dir(), s));
    EXPECT_FALSE(SaveCanadianSettings(Dir(), {"x", "y", "z"}));
    // Tell makes the child let go; it replies 'r' and exits with 0.
    again.Tell();
    EXPECT_EQ(again.Hear(), 'r');
    EXPECT_EQ(again.Wait(), 0);
    EXPECT_NE(Log().find("Cancled Loading ACH-CFG.INI"), std::string::npos);
    EXPECT_NE(BoxTexts().back().find("Would you like to retry the save?"), std::string::npos);
    // The local clock goes out of scope at the end, so the fixture's clock is put back.
    platform::SetClock(&clock_);
}

TEST_F(CanadianSettingsTest, TheDialogAsksForEachEmptyFieldInOrderThenSaves) {
    ASSERT_TRUE(SaveCanadianSettings(Dir(), {"old.host", "old", "oldpw"}));
    platform::Script script;
    // One OK with all three fields empty shows the three boxes in field order, host, login,
    // password. Then the dialog takes new values, and the second OK saves them over the old file.
    script.In(kCanadianSettingsDialog)
        .Type(kIdcCanadianHost, "")
        .Type(kIdcCanadianLogin, "")
        .Type(kIdcCanadianPassword, "")
        .Click(platform::IDOK)
        .InBox("Tollis Service")
        .Answer(platform::IDOK)
        .InBox("Tollis Service")
        .Answer(platform::IDOK)
        .InBox("Tollis Service")
        .Answer(platform::IDOK)
        .In(kCanadianSettingsDialog)
        .Type(kIdcCanadianHost, "new.host")
        .Type(kIdcCanadianLogin, "newlogin")
        .Type(kIdcCanadianPassword, "newpw")
        .Click(platform::IDOK);
    platform::Headless().Run(script);
    CanadianACHSettings dialog(Dir());
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"The host name cannot be empty.",
                                                    "The login cannot be empty.",
                                                    "The password cannot be empty."}));
    CanadianSettings s;
    ASSERT_TRUE(LoadCanadianSettings(Dir(), s));
    EXPECT_EQ(s.host, "new.host");
    EXPECT_EQ(s.login, "newlogin");
    EXPECT_EQ(s.password, "newpw");
}

// On a folder with no ACH-CFG.INI the dialog creates it without any box.
TEST_F(CanadianSettingsTest, TheDialogMakesTheFileOnAFreshDataFolder) {
    ASSERT_FALSE(std::filesystem::exists(PathOf("ACH-CFG.INI")));
    platform::Headless().Run(platform::Script()
                                 .In(kCanadianSettingsDialog)
                                 .Type(kIdcCanadianHost, "sftp.host")
                                 .Type(kIdcCanadianLogin, "clinic")
                                 .Type(kIdcCanadianPassword, "pw")
                                 .Click(platform::IDOK));
    CanadianACHSettings dialog(Dir());
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_TRUE(BoxTexts().empty());
    CanadianSettings s;
    ASSERT_TRUE(LoadCanadianSettings(Dir(), s));
    EXPECT_EQ(s.host, "sftp.host");
    EXPECT_EQ(s.login, "clinic");
    EXPECT_EQ(s.password, "pw");
    // The new file must be readable and writable by its owner alone, since it holds the enciphered
    // password.
    EXPECT_EQ(
        std::filesystem::status(PathOf("ACH-CFG.INI")).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace efttest
