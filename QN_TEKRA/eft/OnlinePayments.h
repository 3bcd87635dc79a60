#pragma once
// Online payments: the gateway leaves one file per batch on an SFTP server;
// the download turns them into the working folder's "Tollis.dat", the report
// "TollisReport.txt" is built from it and previewed, and at the end of the
// day "Tollis.dat" goes into the day's archive.
//
// Files in the working folder W (text files end their lines CR LF):
//
// | file                   | content                                           |
// |------------------------|---------------------------------------------------|
// | TLFTPSettings.ini      | "UserId=", "Password=" (sealed under the          |
// |                        | installation's settings key, EftSecrets.h; while  |
// |                        | the data folder has no key of its own the 49-byte |
// |                        | enciphered block, still read and sealed at the    |
// |                        | next save), "ServerName=" lines                   |
// | FTP_LOG<MMDDYYYY>.log  | "%m/%d/%Y %H:%M:%S" + 3 blanks + message a line   |
// | Tollis.dat             | "<kind>, <batch date>, <payment line>" a line     |
// | Tollis<MMDDYYYY>.dat   | the day's archive of Tollis.dat                   |
// | TollisReport.txt       | the report (below)                                |
//
// Tollis.dat line: kind "ACH" or "CC" by the received file's base name's
// prefix; the batch date is the six characters after the prefix; the
// received line gets ".00" when its last "," is past the start and no "."
// follows it. Received lines shorter than 21 characters are skipped.
//
// Report fields of a Tollis.dat line (split at ","):
//
// | field | use                                                           |
// |-------|---------------------------------------------------------------|
// | 1     | "Credit Card" when its "," is at 2, "ACH" at 3, else "Unknown"|
// | 2     | the batch date, trimmed: "MMDDYY" read as a date of the two-  |
// |       | digit year's century by the regional settings and shown in    |
// |       | the practice's form (cards/TransactionTexts.h); any other     |
// |       | text as "12/34/56" of its characters 1-6                      |
// | 3, 4  | not printed                                                   |
// | 5     | 1-10 id, 11-20 second id, 21-35 and 36-50 name parts ("*"     |
// |       | removed, trimmed, joined by a blank)                          |
// | 6     | authorization number                                          |
// | 7-    | amount (digits and a point)                                   |
//
// The id printed is the first unless it is "0000000000" or ten blanks, else
// the second by the same rule, else a blank.
//
// TollisReport.txt (read by a person: its dates are in the practice's form):
// "\n\n\n", 27 blanks, "Online Payment Report for: " and today's date,
// "\n\n"; the column line (columns at 0, 12, 27, 57, 72, 86), "\n\n"; a line
// a payment: date (12), kind (15), name (30), id (15), authorization number
// (14), "$" and the amount (19). The total is printed under the last page
// only: "Total Amount of all Payments Received:" padded to 91 characters,
// "$" and the total. Amounts are summed as whole cents (an
// amount with one digit after its point counts ten cents a digit).
//
// The server host when the settings name none: REG_SZ "OnlinePaymentSftpHost"
// under HKEY_LOCAL_MACHINE "Software\Calvora\TEKRA" (default a placeholder
// under ".invalid": set it at installation).
//
// Sizes: a received file over platform::kSftpDownloadLimit (16 MiB) is not
// downloaded (the transfer's error box and FTP_LOG line name it) and stays
// on the server; the files of one download give at most kTollisDataLimit
// bytes of Tollis.dat lines, and a file that would pass it is left whole on
// the server for the next download ("Payments Over ... Left On The SFTP
// Server" in FTP_LOG, one box). No file is ever imported in part.
//
// The download takes only the names of payment files: "ACH" or "CC", six
// digits of the batch date, a "." further on, no "/", "\" or control
// character; other names are logged and left on the server. The files go
// into a folder of the run's own, "OnlineDownload.<uuid>" in W, where no
// file is replaced; the folder goes when the files are processed. A
// "Tollis.dat" already there is archived (as by `EC_Cleanup`) before the new
// one is written (in one step).
//
// A file is deleted on the server only when its lines reached "Tollis.dat"
// in this download, or the record says (in a line this library wrote) that
// an earlier one imported it. Which files were imported (name and a keyed
// MAC of the bytes, WodSftpDlg.h) stays in "OnlineImported.txt" in W until
// the server confirms the deletion (or no longer lists the name): a file
// listed again with the same bytes is deleted, not imported again. A record
// that cannot be read stops the download before anything is taken. A cut
// session ends the step it cuts: what arrived whole is imported, the rest
// stays on the server; deletion errors are counted; the last box tells each
// outcome.
#include <cstdint>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/PrintHelper.h"
#include "QN_TEKRA/eft/SftpComponent.h"
#include "QN_TEKRA/eft/WodSftpDlg.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kOnlinePasswordBlock = 49;
constexpr std::size_t kTollisDataLimit = 64 << 20;
constexpr const char kOnlineHostValue[] = "OnlinePaymentSftpHost";
constexpr const char kDefaultOnlineHost[] = "sftp.online-payments.invalid";
std::string DefaultOnlinePaymentHost();

struct FtpSettings {
    std::string userId;
    std::string password;
    std::string serverName;
    // The password is sealed under a settings key this workstation lacks.
    bool passwordUnreadable = false;
};

// W + "/" + name.
std::string OnlinePath(const std::string& folder, const std::string& name);
// Reads TLFTPSettings.ini; true when it held a known key with a value.
bool LoadFtpSettings(const std::string& folder, FtpSettings& settings);
// Writes it anew; false with its message when refused or failed.
bool SaveFtpSettings(const std::string& folder, const FtpSettings& settings);

// Appends one entry to the day's FTP log of W.
void FtpLog(const std::string& folder, const std::string& message);

// The kind of a received file by its base name: "ACH", "CC" or "".
std::string OnlineFileKind(const std::string& remoteName);
// True for a name the download takes (above).
bool OnlinePaymentFileName(const std::string& name);

// W + "/OnlineImported.txt".
std::string OnlineImportJournal(const std::string& folder);
// The Tollis.dat lines (with CR LF) of a received file's bytes.
std::string TollisLines(const std::string& remoteName, const std::string& bytes);

// The data file of a host text (the path rule of the exports) and its folder.
std::string OnlineDataFile(const std::string& text);
std::string FolderOf(const std::string& path);

struct OnlinePayment {
    std::string date;
    std::string kind;
    std::string name;
    std::string id;
    std::string authorization;
    std::string amount;
};
OnlinePayment ParseTollisLine(const std::string& line);
// Whole cents of an amount text.
std::int64_t AmountCents(const std::string& amount);

// A batch date of a Tollis.dat line as the report shows it (above).
std::string OnlineBatchDateText(const std::string& date, int countryMode);
// The report of a data file's bytes, its dates in the form of the country
// mode; `count` and `total` get the payments and their sum.
std::string BuildTollisReport(const std::string& dataBytes, int countryMode, int& count,
                              std::int64_t& total);

// EC_Cleanup: archives the data file; 1 or 0 (with its message).
int CleanupOnlinePayments(const std::string& dataFile);

constexpr int kFtpSettingDialog = 3248;
constexpr int kIdcFtpUser = 3019;
constexpr int kIdcFtpPassword = 3011;
constexpr int kIdcFtpServer = 3204;
constexpr int kIdcFtpSave = 3200;

class CFtpSetting : public platform::Dialog {
  public:
    explicit CFtpSetting(std::string folder, platform::Wnd* parent = nullptr);
    int Loaded() const { return loaded_; }

    std::string userId;
    std::string password;
    std::string serverName;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnCancel() override;

  private:
    void OnSave();
    std::string folder_;
    int loaded_ = 0;
};

constexpr int kFtpProgressDialog = 3249;
constexpr int kIdcFtpProgress = 3196;

class CFtpProgress : public platform::Dialog {
  public:
    enum Step { kStart = 0, kListing = 1, kDownloading = 2, kProcessing = 3, kDeleting = 4 };
    explicit CFtpProgress(std::string folder, platform::Wnd* parent = nullptr);
    ~CFtpProgress() override;

    void OnConnected(int errorNumber, const std::string& errorText);
    void OnProgress(std::int64_t position, std::int64_t total);
    void OnListItems(const std::string& listing);
    void OnDone(int errorNumber, const std::string& errorText);

    int Completed() const { return completed_; }

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;

  private:
    void Log(const std::string& message) { FtpLog(folder_, message); }
    void Cancel();
    void DownloadCurrent();
    void Process();
    void DeleteCurrent();
    void RemoveLocalCopies();
    void ForgetDeletedFiles();
    void ForgetImported(const std::string& name);
    void Finish();

    std::string folder_;
    std::string dataPath_;
    FtpSettings settings_;
    bool settingsFound_ = false;
    std::unique_ptr<SftpComponent> component_;
    CVisaNetEventSink sink_;
    std::vector<std::string> remoteFiles_;
    std::vector<std::string> localFiles_;
    std::vector<std::string> processedRemote_;
    std::vector<std::string> listed_;
    std::vector<bool> downloaded_;
    std::vector<ImportedFile> journal_;
    std::string runFolder_;
    std::string problems_;
    int repeated_ = 0;
    int notReceived_ = 0;
    int notDeleted_ = 0;
    bool cut_ = false;
    std::size_t index_ = 0;
    int completed_ = 0;
    int step_ = kStart;
    bool ended_ = false;
};

// The report's print view.
class FtpDv : public CPrintHelper {
  public:
    FtpDv(std::vector<std::string> lines, std::int64_t total);
    int PreparePrinting(platform::PrintInfo& info) override;
    void PrintPage(platform::DC& dc, platform::PrintInfo& info) override;
    std::string TotalLine() const;

  private:
    std::vector<std::string> lines_;
    std::int64_t total_;
    std::vector<std::size_t> pageStarts_;
};

// The exports' bodies.
int OnlineLoadSettings(const std::string& folder);
int OnlineDownload(const std::string& folder);
// The reports show their dates in the form of the practice's country mode.
int OnlineViewReport(const std::string& text, int countryMode);
int OnlineViewPastReport(int countryMode);
int OnlineCleanup(const std::string& text);

}  // namespace tekra
