#pragma once
// `wodSFTPDlg` (template 3273): one transfer with EFT Canada, either the
// upload of the day's payment file or the download of the return reports,
// which are archived on the server, kept in the day's returns archive and
// printed.
//
// | state | meaning                                      |
// |-------|----------------------------------------------|
// | 0     | idle                                         |
// | 1     | connecting                                   |
// | 2     | connected                                    |
// | 3     | listing "/Returns/"                          |
// | 4     | downloading the reports                      |
// | 5     | looking for the archive folder (listing "//")|
// | 6     | creating "/Archive/"                         |
// | 7     | archiving (uploading the copies to /Archive/)|
// | 8     | deleting the downloaded reports on the server|
// | 9     | finished                                     |
// | 10    | uploading                                    |
// | 11    | checking on a new connection whether an      |
// |       | upload cut as it was named is on the server  |
//
// Each component call's end event starts the next step. The dialog ends
// with OK only after a clean disconnect of a connection that was made (the
// user presses OK, enabled then); every failure ends it with Cancel. What
// the transfer achieved is `Succeeded`, however the dialog is closed; while
// an upload runs, Escape waits for the server's answer.
//
// The upload never replaces a file on the server: when the day's file name
// is taken there, the file takes the next numbered name ("..._2.csv").
// Before it writes, it removes the stale temporary files that cut uploads of
// day's files left on the server (".CA_EFT_....part", platform/network/
// sftp.h). An upload cut once the server was asked to give the file its name
// is checked on a new connection: the file there, whole, is sent; not there,
// not sent; anything else leaves the user told that it may be on the server
// under that name and the local file marked (CanadianPaymentFile.h), so that
// the library never sends it again by itself.
//
// A failure after the connection is made says what failed: the connection
// cut during a step, the server's refusal of a step, a local file that could
// not be read or written, a file too large; a failure to connect or log in
// keeps "Unable To Connect To Server: <host>".
//
// The reports are taken into the returns archive as soon as they are all
// downloaded, before they are archived and deleted on the server; which
// reports were taken (name and a keyed MAC of the name and bytes), and
// which of them are in the server's "/Archive/", stays in
// "EFT_Canadian/Returns/ReturnsImported.txt" until the server confirms the
// deletion or no longer lists the name, so a transfer after a cut takes no
// report twice and archives none twice. A report that cannot be received (a
// dangling link, a file the login may not read, one too large) stays on the
// server and is named at the end; the others are taken. A report is archived
// and deleted on the server only when this transfer took it or the record
// says (in a line this library wrote) that an earlier one did. A record that
// cannot be read stops the download before anything is taken (box, log).
// The local copies go at the end, whatever the outcome.
//
// Report names come from the server: only the name's last component is
// used for the local copy, and a name that is empty, "." or "..", or holds
// "/", "\" or a control character is logged, skipped and left on the server.
#include <string>
#include <vector>

#include "QN_TEKRA/eft/CanadianReturns.h"
#include "QN_TEKRA/eft/SftpComponent.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kSftpDialog = 3273;
constexpr int kIdcSftpStatus = 3008;

enum SftpTransferState {
    kStateIdle = 0,
    kStateConnecting = 1,
    kStateConnected = 2,
    kStateListing = 3,
    kStateDownloading = 4,
    kStateFindArchive = 5,
    kStateMakeArchive = 6,
    kStateArchiving = 7,
    kStateDeleting = 8,
    kStateFinished = 9,
    kStateUploading = 10,
    kStateCheckingUpload = 11,
};

// A record of the files a download has taken in (server name and a keyed
// MAC of the name and bytes under the installation's key, RecordSeal.h),
// kept until the server confirms their deletion: a line "<32 hex digits>
// <name>" CR LF each, written with the data files' mode; the file goes when
// it is empty. A line whose MAC does not match the bytes of a file was not
// written for those bytes in this folder by this library and proves
// nothing. Lines from before (the 16-digit FNV-1a hash of the bytes, or a
// MAC not bound to the folder) are read while this workstation has never
// seen the record in the new form, but never make a file count as
// imported: a file they match is left on the server and the user told. The
// record is read only when it is a regular file of at most 16 MiB.
struct ImportedFile {
    std::string name;
    std::string hash;
    bool operator==(const ImportedFile&) const = default;
};
constexpr std::size_t kImportRecordLimit = 16u << 20;
// The MAC of a file taken in, bound to the folder `folder` whose record
// holds it (the folder's own identity, RecordSeal.h); "" without the
// installation's key or the folder's identity.
std::string ContentHash(const std::string& folder, const std::string& name,
                        const std::string& bytes);
// The record at `path` (empty when there is none); false when it exists
// and cannot be read, `problem` then says why (logged).
bool LoadImportJournal(const std::string& path, std::vector<ImportedFile>* files,
                       std::string* problem);
bool SaveImportJournal(const std::string& path, const std::vector<ImportedFile>& files);
// The returns record also knows which reports are in the server's
// "/Archive/": an entry of the report's hash under "Archive/" + its name (a
// name from a listing never holds "/").
bool ReportArchived(const std::vector<ImportedFile>& journal, const ImportedFile& report);
void RecordArchived(std::vector<ImportedFile>& journal, const ImportedFile& report);
// The report name an entry speaks for.
std::string ReportNameOf(const ImportedFile& entry);
// What `files` says of the file `name` with `bytes`: Yes only in a line
// sealed for it in the folder `folder`. A line from before that matches it
// (the FNV-1a sum anyone can compute, or a MAC not bound to the folder)
// proves nothing: the file is neither imported nor deleted nor archived on
// its word, but left on the server for a check (OnlyInAnOldLine).
enum class TakenRecord { No, Yes, OnlyInAnOldLine };
TakenRecord TakenBefore(const std::vector<ImportedFile>& files, const std::string& folder,
                        const std::string& name, const std::string& bytes);

class wodSFTPDlg : public platform::Dialog {
  public:
    enum Mode { kUpload = 0, kDownload = 1 };
    wodSFTPDlg(Mode mode, std::string dataFolder, std::string uploadFile = std::string(),
               platform::Wnd* parent = nullptr);
    ~wodSFTPDlg() override;

    // The component's events (through CEventSink).
    void OnConnected(int errorNumber, const std::string& errorText);
    void OnDisconnected();
    void OnProgress(std::int64_t position, std::int64_t total);
    void OnListItems(const std::string& listing);
    void OnDone(int errorNumber, const std::string& errorText);

    int State() const { return state_; }
    int ReportCount() const { return reportCount_; }
    const std::vector<std::string>& RemoteReports() const { return remoteReports_; }
    // True once the transfer has done its work: the file is on the server
    // (upload), or the reports are archived and printed or there were none
    // (download); closing the dialog afterwards does not change it.
    bool Succeeded() const { return succeeded_; }
    // The archive written by the last download ("" when none).
    const std::string& ArchivePath() const { return archivePath_; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

  private:
    void Status(const std::string& text);
    void Fail();
    std::string StepText() const;
    std::string FailureText(int errorNumber) const;
    void ReportFailure(int errorNumber, const std::string& errorText);
    void CheckUncertainUpload();
    void UploadChecked(int errorNumber);
    // The next report from `from` on that is taken (and, for `toArchive`,
    // not yet in "/Archive/"); remoteReports_.size() when none.
    std::size_t NextTakenReport(std::size_t from, bool toArchive) const;
    void ArchiveOrDelete();
    void DownloadNext();
    void ArchiveNext();
    void DeleteNext();
    bool ProcessReports();
    std::string JournalPath() const;
    void SaveJournal();
    void Finish();

    Mode mode_;
    std::string dataFolder_;
    std::string uploadFile_;
    std::string host_;
    std::string login_;
    std::string password_;
    int state_ = kStateIdle;
    bool connected_ = false;
    bool ended_ = false;
    std::string status_;
    std::vector<std::string> remoteReports_;
    std::vector<std::string> localFiles_;
    // Per listed report: received whole, its record entry, taken into the
    // returns archive (now or by an earlier transfer).
    std::vector<bool> received_;
    std::vector<ImportedFile> reportFiles_;
    std::vector<bool> taken_;
    std::vector<std::string> notReceived_;
    bool downloadOutstanding_ = false;
    std::size_t current_ = 0;  // the report being archived or deleted
    std::string uncertainRemote_;
    std::vector<std::string> processedLines_;
    std::vector<CCanadianPrintInfo> returns_;
    int reportCount_ = 0;
    std::size_t downloadIndex_ = 0;
    std::size_t archiveIndex_ = 0;
    bool archiveExists_ = false;
    bool printPending_ = false;
    bool succeeded_ = false;
    std::vector<ImportedFile> journal_;
    bool cancelPending_ = false;
    std::string archivePath_;
    std::unique_ptr<SftpComponent> component_;
    CEventSink sink_;
};

// The upload of `file` (used by the payment file); true when the file
// reached the server.
bool RunCanadianUpload(const std::string& file, const std::string& dataFolder);
// The download of returns (ACH_CanadianACHReports); true when the reports
// were processed.
bool RunCanadianReturnsDownload(const std::string& dataFolder);

// True when a name from a server listing can name a local file.
bool SafeRemoteName(const std::string& name);

}  // namespace tekra
