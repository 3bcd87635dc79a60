/*
 * Runs one Canadian EFT transfer in a modal dialog: either the upload of one payment file, or the
 * download of return reports, which are entered, copied to "/Archive/" and deleted from the
 * server. The dialog is a state machine driven by the component's events. OnConnected starts the
 * listing or the upload, OnListItems collects the report names, and each OnDone moves on through
 * downloading, processing, finding or making the archive folder, copying and deleting. A journal
 * of imported reports, keyed by name and by a MAC of the bytes bound to the data folder, keeps a
 * report from being entered twice. It also lets a transfer that was cut after a copy skip that
 * copy the next time. Fail, OnOK, OnCancel and UploadChecked end the dialog, and RunCanadianUpload
 * and RunCanadianReturnsDownload read its outcome through Succeeded.
 */
#include "QN_TEKRA/eft/WodSftpDlg.h"

#include <algorithm>
#include <utility>

#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/eft/CanadianPaymentFile.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/records/cardkeys/RecordSeal.h"
#include "platform/os/console.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

constexpr const char kReturnsFolder[] = "/Returns/";
constexpr const char kArchiveFolder[] = "/Archive/";

// Returns the text after the last '/', or the whole path when there is none; e.g. "/Returns/a.txt"
// gives "a.txt", and "a/" gives "".
std::string LastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Today in a Canadian practice's form, for the returns report's title.
std::string TodayShown() {
    DateParts today;
    today.SetToday();
    return DateText(today, 1);
}

}  // namespace

namespace {

constexpr const char kImportRecordContext[] = "imported file ";
constexpr std::size_t kOldHashDigits = 16;

// Renders the hash as 16 lowercase hex digits, the length kOldHashDigits checks, so only journal
// hashes of exactly that length are ever compared with it.
std::string OldContentHash(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return FormatText("%016llx", static_cast<unsigned long long>(hash));
}

std::string RecordName(const std::string& path) {
    return LastComponent(path);
}

}  // namespace

// Returns "" when the data folder has no id, and then TakenBefore can match no folder-bound line.
// Otherwise the MAC's context joins the folder id with "imported file " and the name, so the same
// bytes under another name or in another data folder do not match.
std::string ContentHash(const std::string& folder, const std::string& name,
                        const std::string& bytes) {
    const std::string id = DataFolderId(folder);
    return id.empty() ? std::string()
                      : RecordMac(FolderSealContext(id, kImportRecordContext + name), bytes);
}

// Reads the journal into files and returns false with a message in problem only when the file
// exists but cannot be read. A missing file counts as an empty journal and notes the record as
// sealed here, so old-form lines that appear later are refused.
bool LoadImportJournal(const std::string& path, std::vector<ImportedFile>* files,
                       std::string* problem) {
    files->clear();
    std::string bytes;
    std::string why;
    switch (platform::ReadBoundedRegularFile(path, kImportRecordLimit, bytes)) {
        case platform::RegularFileRead::Ok:
            break;
        case platform::RegularFileRead::Missing:
            NoteRecordSealedHere(RecordName(path));
            return true;
        case platform::RegularFileRead::NotRegular:
            why = "not a regular file";
            break;
        case platform::RegularFileRead::TooLarge:
            why = "larger than 16 MiB";
            break;
        case platform::RegularFileRead::Failed:
            why = platform::SystemErrorText(platform::LastSystemError());
            break;
    }
    if (!why.empty()) {
        WriteVitalLog(
            FormatText("***** ERROR - Cannot read %s: %s *****\n", path.c_str(), why.c_str()));
        *problem = FormatText(
            "The record of imported files %s cannot be read (%s). Nothing was downloaded or "
            "deleted; please call technical support.",
            path.c_str(), why.c_str());
        return false;
    }
    std::vector<ImportedFile> old;
    bool sealed = false;
    // Each line is split at its first blank, the hash before it and the name after it, so a name
    // may itself hold blanks. A line with no blank, or with nothing after it such as "abc ", is
    // skipped.
    for (std::size_t at = 0; at < bytes.size();) {
        auto end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto blank = line.find(' ');
        if (blank == std::string::npos || line.size() <= blank + 1) continue;
        ImportedFile file{line.substr(blank + 1), line.substr(0, blank)};
        // Lines whose hash looks like a record MAC are kept. Other lines are kept as old-form
        // lines only when their hash part is exactly 16 characters; any other line is dropped
        // without a log entry.
        if (LooksLikeRecordMac(file.hash)) {
            sealed = true;
            files->push_back(file);
        } else if (blank == kOldHashDigits) {
            old.push_back(file);
        }
    }
    // Lines from before count only in a record this workstation never saw
    // in the new form.
    if (!old.empty() && (sealed || RecordSealedHere(RecordName(path)))) {
        // The refused lines are only counted in the log; the sealed lines already in files stay.
        WriteVitalLog(
            FormatText("***** %zu line(s) of %s refused: not written by this library *****\n",
                       old.size(), path.c_str()));
    } else {
        files->insert(files->end(), old.begin(), old.end());
    }
    // Noted after every successful load, so from the next load on, old-form lines in this record
    // are refused even if it held none this time.
    NoteRecordSealedHere(RecordName(path));
    return true;
}

bool SaveImportJournal(const std::string& path, const std::vector<ImportedFile>& files) {
    // An empty journal removes the file instead of leaving an empty one; when there is no file,
    // this counts as success.
    if (files.empty()) return !platform::FileExists(path) || RemoveFile(path) == 0;
    std::string bytes;
    // Lines are written "hash name\r\n", the form LoadImportJournal splits at the first blank and
    // strips of '\r'.
    for (const ImportedFile& file : files) bytes += file.hash + " " + file.name + "\r\n";
    return platform::ReplaceFileContents(path, bytes, platform::ModeUnderUmask(0666)) ==
           platform::FileStatus::Ok;
}

TakenRecord TakenBefore(const std::vector<ImportedFile>& files, const std::string& folder,
                        const std::string& name, const std::string& bytes) {
    // A line counts only when its name equals `name`. A matching MAC under this folder's context
    // returns Yes at once. A 16-digit old hash, or a MAC under the context without the folder,
    // only raises the answer to OnlyInAnOldLine, and a later line can still give Yes.
    const std::string own = ContentHash(folder, name, bytes);
    TakenRecord says = TakenRecord::No;
    for (const ImportedFile& file : files) {
        if (file.name != name) continue;
        if (!own.empty() && LooksLikeRecordMac(file.hash) &&
            RecordMacMatches(FolderSealContext(DataFolderId(folder), kImportRecordContext + name),
                             bytes, file.hash))
            return TakenRecord::Yes;
        if ((file.hash.size() == kOldHashDigits && file.hash == OldContentHash(bytes)) ||
            (LooksLikeRecordMac(file.hash) &&
             RecordMacMatches(kImportRecordContext + name, bytes, file.hash)))
            says = TakenRecord::OnlyInAnOldLine;
    }
    return says;
}

namespace {
constexpr const char kArchivedMark[] = "Archive/";
}  // namespace

// Archive records are stored as "Archive/" + name. Stripping the mark lets an entry and its
// archive record both compare with a listed name; e.g. "Archive/r1.txt" gives "r1.txt".
std::string ReportNameOf(const ImportedFile& entry) {
    const std::string mark = kArchivedMark;
    return entry.name.rfind(mark, 0) == 0 ? entry.name.substr(mark.size()) : entry.name;
}

bool ReportArchived(const std::vector<ImportedFile>& journal, const ImportedFile& report) {
    // Looks for an entry equal to the report's archive record: the marked name paired with the
    // report's hash.
    const ImportedFile archived{kArchivedMark + report.name, report.hash};
    return std::find(journal.begin(), journal.end(), archived) != journal.end();
}

void RecordArchived(std::vector<ImportedFile>& journal, const ImportedFile& report) {
    // Adds at most one archive record per report, however often a copy of it is recorded.
    if (!ReportArchived(journal, report))
        journal.push_back({kArchivedMark + report.name, report.hash});
}

bool SafeRemoteName(const std::string& name) {
    // Refuses empty names, "." and "..", and names holding '/', '\\', a control byte below 0x20 or
    // DEL. Joining an accepted name to a folder therefore adds exactly one path component.
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

wodSFTPDlg::wodSFTPDlg(Mode mode, std::string dataFolder, std::string uploadFile,
                       platform::Wnd* parent)
    : platform::Dialog(kSftpDialog, "Canadian EFT SFTP Dialog", parent),
      mode_(mode),
      dataFolder_(std::move(dataFolder)),
      uploadFile_(std::move(uploadFile)) {
    using platform::ControlKind;
    // The read-only multi-line edit shows the running status text, and OK is the only button. For
    // a download, uploadFile_ is left empty.
    DeclareControl({kIdcSftpStatus, ControlKind::Edit, "", "", "", 0,
                    platform::kStyleMultiLine | platform::kStyleReadOnly});
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "OK", "", "", 0, platform::kStyleDefaultButton});
}

wodSFTPDlg::~wodSFTPDlg() {
    // Detaches the component from the window, so it posts no further events to this dialog as it
    // is destroyed.
    if (component_) component_->Unadvise();
}

void wodSFTPDlg::Status(const std::string& text) {
    // status_ accumulates every line, and the whole text is set again each time.
    status_ += text;
    SetDlgItemText(kIdcSftpStatus, status_);
}

void wodSFTPDlg::Fail() {
    // Runs at most once, and not after OnOK or OnCancel, because all three set ended_ and every
    // event handler returns early once it is set.
    if (ended_) return;
    ended_ = true;
    if (mode_ == kDownload) {
        // The copies were taken into the returns archive, or their reports
        // are still on the server.
        for (const std::string& local : localFiles_) RemoveFile(local);
        // Returns already entered into the archive are printed here, because the dialog ends
        // before OnDisconnected could print them.
        if (printPending_) {
            printPending_ = false;
            PrintReturns(returns_, TodayShown());
        }
    }
    EndDialog(platform::IDCANCEL);
}

std::string wodSFTPDlg::JournalPath() const {
    return CanadianReturnsFolder(dataFolder_) + "/ReturnsImported.txt";
}

void wodSFTPDlg::SaveJournal() {
    // The returns folder is made before each write. A failure is only logged, so the transfer goes
    // on without the record.
    if (MakeCanadianFolder(dataFolder_, CanadianReturnsFolder(dataFolder_)) !=
            platform::FileStatus::Ok ||
        !SaveImportJournal(JournalPath(), journal_))
        WriteVitalLog(FormatText("Could not write %s\n", JournalPath().c_str()));
}

// Enters each received report that the journal does not already hold and writes all reports
// entered in this run into one returns archive. Only after that archive exists are they added to
// the journal. reportFiles_ and taken_ are sized to remoteReports_, so NextTakenReport can index
// them by report.
bool wodSFTPDlg::ProcessReports() {
    std::vector<ImportedFile> taken;
    reportFiles_.assign(remoteReports_.size(), ImportedFile{});
    taken_.assign(remoteReports_.size(), false);
    // The indexes line up: DownloadNext adds one local file per report, in order, and OnDone adds
    // one received_ flag per finished download.
    for (std::size_t i = 0; i < localFiles_.size() && i < remoteReports_.size(); ++i) {
        if (i >= received_.size() || !received_[i]) continue;
        std::string bytes;
        if (!platform::ReadFileContents(localFiles_[i], bytes)) {
            WriteVitalLog(FormatText("Error Opening File: %s\n", localFiles_[i].c_str()));
            continue;
        }
        const std::string name = LastComponent(remoteReports_[i]);
        const TakenRecord takenBefore = TakenBefore(journal_, dataFolder_, name, bytes);
        if (takenBefore == TakenRecord::OnlyInAnOldLine) {
            // Neither entered nor archived on the word of a line anyone
            // could have written: it stays on the server for a check.
            const std::string text = FormatText(
                "The return report %s may have been entered before (an earlier form of the "
                "record says so, which cannot be trusted): it is not entered and stays on the "
                "server; please check it before it is downloaded again.\n",
                name.c_str());
            WriteVitalLog(text);
            Status(text);
            platform::MessageBox(text, "Canadian EFT", platform::MB_OK);
            continue;
        }
        const ImportedFile file{name, ContentHash(dataFolder_, name, bytes)};
        reportFiles_[i] = file;
        taken_[i] = true;
        if (takenBefore == TakenRecord::Yes) {
            // Archived by a transfer whose deletion on the server was not
            // confirmed.
            WriteVitalLog(FormatText("Report already in the returns archive: %s\n",
                                     remoteReports_[i].c_str()));
            continue;
        }
        // ProcessReportFile adds the report's lines to processedLines_ and its returns to
        // returns_; the archive and the printout are made from these.
        ProcessReportFile(localFiles_[i], processedLines_, returns_);
        taken.push_back(file);
    }
    if (!taken.empty()) {
        // The journal is saved only after the archive is written. If the archive fails, no record
        // is kept and every report stays on the server; returning false makes OnDone call Fail,
        // which removes the scratch copies.
        archivePath_ = WriteReturnsArchive(dataFolder_, processedLines_);
        if (archivePath_.empty()) {
            // The reports stay on the server: nothing is lost.
            const std::string text = FormatText("Could not write the returns archive in %s\n",
                                                CanadianReturnsFolder(dataFolder_).c_str());
            WriteVitalLog(text);
            platform::MessageBox(text, "Canadian EFT", platform::MB_OK);
            return false;
        }
        // The printout waits for OnDisconnected, or for Fail.
        printPending_ = true;
        journal_.insert(journal_.end(), taken.begin(), taken.end());
        SaveJournal();
    }
    return true;
}

bool wodSFTPDlg::OnInitDialog() {
    // OK stays disabled until a clean disconnect. The component is created and advised before any
    // call that can raise its events.
    LayOutInRows();
    platform::Dialog::OnInitDialog();
    EnableDlgItem(platform::IDOK, false);
    component_ = std::make_unique<SftpComponent>();
    sink_.SetDialog(this);
    component_->Advise(*this, &sink_);
    CanadianSettings settings;
    // Every early failure here returns true after Fail has already ended the dialog.
    if (!LoadCanadianSettings(dataFolder_, settings)) {
        Status("Could Not Load The SFTP Settings File (ACH-CFG.INI)\r\n");
        platform::MessageBox("Could Not Load The SFTP Settings File (ACH-CFG.INI)", "Canadian EFT",
                             platform::MB_OK);
        Fail();
        return true;
    }
    host_ = settings.host;
    login_ = settings.login;
    password_ = settings.password;
    if (mode_ == kUpload && uploadFile_.empty()) {
        WriteVitalLog(FormatText("Upload File Filename Is Blank %s\n", uploadFile_.c_str()));
        Status("Upload File Filename Is Blank");
        Fail();
        return true;
    }
    state_ = kStateConnecting;
    component_->SetPassword(password_);
    // The password is overwritten and cleared in the dialog once the client holds it.
    // CheckUncertainUpload reloads the settings to connect again.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    component_->SetLogin(login_);
    // Port 22 is the default; a "host:port" setting overrides it through Connect.
    component_->SetPort(22);
    WriteVitalLog("Connecting to EFT Canada");
    // The window says what it waits for while the connection is made.
    Status(FormatText("Connecting to: %s\r\n", host_.c_str()));
    component_->Connect(host_, component_->Port());
    return true;
}

void wodSFTPDlg::OnOK() {
    ended_ = true;
    EndDialog(platform::IDOK);
}

void wodSFTPDlg::OnCancel() {
    // An upload under way is not left half told: the dialog ends when the
    // server has answered it.
    if (mode_ == kUpload && (state_ == kStateUploading || state_ == kStateCheckingUpload)) {
        // OnDone or UploadChecked acts on the flag once the server has answered. They call
        // OnCancel again after setting the state to idle, so the second call ends the dialog.
        cancelPending_ = true;
        return;
    }
    ended_ = true;
    EndDialog(platform::IDCANCEL);
}

void wodSFTPDlg::OnConnected(int errorNumber, const std::string& errorText) {
    if (ended_) return;
    // During an upload check, this is the new connection. A failed connection, or a check that
    // cannot start, is handed to UploadChecked as not connected; otherwise the check's Done
    // arrives in OnDone.
    if (state_ == kStateCheckingUpload) {
        if (errorNumber != 0 || !component_->CheckUpload(uploadFile_, uncertainRemote_))
            UploadChecked(errorNumber != 0 ? errorNumber : platform::kSftpErrorNotConnected);
        return;
    }
    if (errorNumber != 0) {
        const std::string text =
            FormatText("Could not Connect to SFTP Site: Error Num: %d\n Error Text: %s\n",
                       errorNumber, errorText.c_str());
        WriteVitalLog(text);
        platform::MessageBox(text, "Canadian EFT", platform::MB_OK);
    } else {
        // When the connection failed, connected_ stays false, so the OnDisconnected that follows
        // ends the dialog through Fail.
        connected_ = true;
    }
    state_ = kStateConnected;
    if (mode_ == kDownload) {
        Status("Checking Reports Directory For New Reports\r\n");
        WriteVitalLog("Checking Reports Directory For New Reports\n");
        state_ = kStateListing;
        const std::string scratch = CanadianScratchFolder(dataFolder_);
        // The returns folder (its record of imported reports) and the
        // scratch folder are real folders of the data folder, or nothing is
        // fetched.
        const platform::FileStatus returns =
            MakeCanadianFolder(dataFolder_, CanadianReturnsFolder(dataFolder_), false);
        // When the returns folder is refused, the scratch folder is not attempted and the dialog
        // ends with no further message. Any other failure of either folder shows the scratch path.
        const platform::FileStatus made = returns == platform::FileStatus::AccessDenied
                                              ? returns
                                              : MakeCanadianFolder(dataFolder_, scratch);
        if (made == platform::FileStatus::AccessDenied) {
            Fail();
            return;
        }
        if (made != platform::FileStatus::Ok) {
            WriteVitalLog(FormatText(
                "Could not create folder to save reports for processing.\nFile Path: %s\nError "
                "Code: %d\n",
                scratch.c_str(), platform::LastSystemError()));
            platform::MessageBox(
                FormatText(
                    "Could not create folder to save reports for processing.\nFile Path: %s\n",
                    scratch.c_str()),
                "Canadian EFT", platform::MB_OK);
            Fail();
            return;
        }
        // reportCount_ is counted again by OnListItems; a count of 0 later means no report was
        // listed.
        reportCount_ = 0;
        component_->ListDir(kReturnsFolder);
        return;
    }
    const std::string text =
        FormatText("Attempting to upload file: \r\n %s \r\n", uploadFile_.c_str());
    Status(text);
    WriteVitalLog(text);
    state_ = kStateUploading;
    // Before the upload, the client removes temporary files left by earlier uploads whose names
    // begin ".CA_EFT_". Passing true gives a taken remote name the next free numbered one.
    component_->SetStaleUploadPrefix("CA_EFT_");
    component_->PutFile(uploadFile_, "/", true);
}

void wodSFTPDlg::OnListItems(const std::string& listing) {
    if (ended_) return;
    if (state_ == kStateListing) {
        std::vector<std::string> listed;
        // Names are separated by "\r\n". Every name goes into listed, so journal entries for files
        // still on the server are kept. Only names ending ".txt" with no "//" that pass
        // SafeRemoteName become reports; e.g. "a.txt\r\nb.csv" lists both but queues only
        // "/Returns/a.txt".
        for (std::size_t at = 0; at < listing.size();) {
            auto end = listing.find("\r\n", at);
            if (end == std::string::npos) end = listing.size();
            const std::string name = listing.substr(at, end - at);
            at = end + 2;
            listed.push_back(name);
            if (name.find("//") != std::string::npos || !EndsWith(name, ".txt")) continue;
            if (!SafeRemoteName(name)) {
                WriteVitalLog(FormatText("Report name refused, left on the server: %s\n",
                                         FormatText("%zu characters", name.size()).c_str()));
                continue;
            }
            remoteReports_.push_back(kReturnsFolder + name);
            ++reportCount_;
        }
        // A report of the record that the server no longer lists is deleted.
        std::string problem;
        // The journal is loaded only once the listing is known; a load failure ends the dialog
        // before any download.
        if (!LoadImportJournal(JournalPath(), &journal_, &problem)) {
            Status(problem + "\r\n");
            platform::MessageBox(problem, "Canadian EFT", platform::MB_OK);
            Fail();
            return;
        }
        const std::size_t before = journal_.size();
        // Drops each entry, and its archive record, whose report is no longer listed; e.g.
        // "r1.txt" and "Archive/r1.txt" both go once r1.txt has left the returns folder.
        std::erase_if(journal_, [&listed](const ImportedFile& file) {
            return std::find(listed.begin(), listed.end(), ReportNameOf(file)) == listed.end();
        });
        if (journal_.size() != before) SaveJournal();
        Status(
            FormatText("----------------------------------------\r\n%d Report(s) to "
                       "download\r\n----------------------------------------\r\n",
                       reportCount_));
        // Downloading starts in OnDone, on the Done that ends this listing.
        state_ = kStateDownloading;
    } else if (state_ == kStateFindArchive) {
        // Any occurrence of "Archive" in the root listing's text sets the flag.
        if (listing.find("Archive") != std::string::npos) archiveExists_ = true;
    }
}

void wodSFTPDlg::OnProgress(std::int64_t position, std::int64_t total) {
    // Only the final progress event writes a line, the one whose position equals its total; e.g.
    // 100 of 100 writes, 40 of 100 does not.
    if (ended_ || position != total) return;
    if (mode_ == kUpload) {
        Status("Successfully Uploaded File To SFTP Server\r\n");
    } else if (state_ == kStateDownloading) {
        Status("Successfully Downloaded\r\n");
    }
}

void wodSFTPDlg::DownloadNext() {
    const std::string& remote = remoteReports_[downloadIndex_];
    Status(FormatText("Downloading: %s\r\n", remote.c_str()));
    // A copy left by an earlier run that ended early is not replaced.
    const std::string folder = CanadianScratchFolder(dataFolder_) + "/";
    // A taken local name is replaced by numbered names from 2 on, and the loop stops by n = 999 at
    // the latest.
    std::string local = folder + LastComponent(remote);
    for (int n = 2; platform::FileExists(local) && n < 1000; ++n)
        local = folder + platform::NumberedName(LastComponent(remote), n);
    localFiles_.push_back(local);
    // Tells OnDone that the next Done belongs to this download, and lets StepText name it.
    downloadOutstanding_ = true;
    component_->GetFile(local, remote);
}

// Returns the first index from `from` whose report was taken. When toArchive is true, it also
// skips reports that already have an archive record. With none left, it returns
// remoteReports_.size(); e.g. taken_ {true,false,true}, report 0 archived, from 0 with toArchive
// gives 2.
std::size_t wodSFTPDlg::NextTakenReport(std::size_t from, bool toArchive) const {
    for (std::size_t i = from; i < taken_.size(); ++i) {
        if (taken_[i] && !(toArchive && ReportArchived(journal_, reportFiles_[i]))) return i;
    }
    return remoteReports_.size();
}

void wodSFTPDlg::ArchiveNext() {
    current_ = NextTakenReport(archiveIndex_, true);
    // Set one past the current report, so the next call resumes after it.
    archiveIndex_ = current_ + 1;
    const std::string& local = localFiles_[current_];
    WriteVitalLog(FormatText("Moving File From:%s\n to:%s\n", local.c_str(), kArchiveFolder));
    // An earlier report of the same name stays; this one takes a numbered name.
    component_->PutFile(local, kArchiveFolder, true);
}

void wodSFTPDlg::DeleteNext() {
    current_ = NextTakenReport(archiveIndex_, false);
    // Shares archiveIndex_ with archiving; ArchiveOrDelete and OnDone reset it to 0 before the
    // first deletion.
    archiveIndex_ = current_ + 1;
    const std::string& remote = remoteReports_[current_];
    WriteVitalLog(FormatText("Deleting File From:%s\n", remote.c_str()));
    component_->DeleteFile(remote);
}

// After the reports are taken: archive those not yet in "/Archive/" (the
// folder looked for first), else delete those taken.
void wodSFTPDlg::ArchiveOrDelete() {
    // The root listing's Done, in OnDone, then either starts the copies or makes the folder first.
    if (NextTakenReport(0, true) < remoteReports_.size()) {
        state_ = kStateFindArchive;
        WriteVitalLog("Checking SFTP Site for Archive folder\n");
        component_->ListDir("//");
        return;
    }
    state_ = kStateDeleting;
    archiveIndex_ = 0;
    // Every taken report is already archived, so they are deleted at once; with none taken at all,
    // the transfer finishes directly.
    if (NextTakenReport(0, false) < remoteReports_.size()) {
        DeleteNext();
        return;
    }
    state_ = kStateFinished;
    Finish();
}

std::string wodSFTPDlg::StepText() const {
    // Guards the index; e.g. current_ equal to the report count gives "a report".
    const auto report = [this](std::size_t i) {
        return i < remoteReports_.size() ? remoteReports_[i] : std::string("a report");
    };
    switch (state_) {
        case kStateUploading:
            return "the upload of " + uploadFile_;
        case kStateCheckingUpload:
            return "the check of " + uncertainRemote_;
        case kStateDownloading:
            if (downloadOutstanding_) return "the download of " + report(downloadIndex_);
            return std::string("the listing of ") + kReturnsFolder;
        case kStateListing:
            return std::string("the listing of ") + kReturnsFolder;
        case kStateFindArchive:
            return "the listing of the server's folders";
        case kStateMakeArchive:
            return std::string("the making of the folder ") + kArchiveFolder;
        case kStateArchiving:
            return "the copy of " + report(current_) + " into " + kArchiveFolder;
        case kStateDeleting:
            return "the deletion of " + report(current_);
        default:
            return "the transfer";
    }
}

std::string wodSFTPDlg::FailureText(int errorNumber) const {
    const std::string step = StepText();
    // Any code not listed, including not connected, gives the plain connection message without
    // naming the step.
    switch (errorNumber) {
        case platform::kSftpErrorConnectionLost:
            return FormatText("The connection to the server %s was cut during %s\n", host_.c_str(),
                              step.c_str());
        case platform::kSftpErrorRemote:
        case platform::kSftpErrorExists:
            return FormatText("The server %s refused %s\n", host_.c_str(), step.c_str());
        case platform::kSftpErrorTooLarge:
            return FormatText("The server %s holds a file too large to take during %s\n",
                              host_.c_str(), step.c_str());
        case platform::kSftpErrorLocal:
            return FormatText("A file on this workstation could not be read or written during %s\n",
                              step.c_str());
        default:
            return FormatText("Unable To Connect To Server: %s\n", host_.c_str());
    }
}

void wodSFTPDlg::ReportFailure(int errorNumber, const std::string& errorText) {
    const std::string text = FailureText(errorNumber);
    WriteVitalLog(text);
    WriteVitalLog(FormatText("Error Num: %d\nError Text: %s\n", errorNumber, errorText.c_str()));
    platform::MessageBox(text, "Error With SFTP", platform::MB_OK | platform::MB_TASKMODAL);
}

void wodSFTPDlg::CheckUncertainUpload() {
    // The upload was cut after the file may have been given its remote name. The name is kept so
    // StepText and UploadChecked can report it.
    uncertainRemote_ = component_->UncertainUploadPath();
    state_ = kStateCheckingUpload;
    const std::string text = FormatText(
        "The connection to the server was cut as the file was given the name %s; a new "
        "connection checks whether it is there\r\n",
        uncertainRemote_.c_str());
    Status(text);
    WriteVitalLog(text);
    CanadianSettings settings;
    // The password was wiped after the first connection, so it is read again from the settings. A
    // failure to read them, or to start the connection, counts as not connected.
    if (!LoadCanadianSettings(dataFolder_, settings)) {
        UploadChecked(platform::kSftpErrorNotConnected);
        return;
    }
    component_->SetPassword(settings.password);
    platform::WipeSecret(settings.password);
    if (!component_->Connect(host_, component_->Port()))
        UploadChecked(platform::kSftpErrorNotConnected);
}

void wodSFTPDlg::UploadChecked(int errorNumber) {
    // Any error leaves the result Unknown, and only Same counts as sent.
    const platform::RemoteFound found =
        errorNumber == 0 ? component_->LastFound() : platform::RemoteFound::Unknown;
    const std::string name = LastComponent(uncertainRemote_);
    if (found == platform::RemoteFound::Same) {
        const std::string text = FormatText(
            "The file is on the server as %s, whole (checked on a new connection): sent\r\n",
            name.c_str());
        Status(text);
        WriteVitalLog(
            FormatText("Uploaded %s as %s\n", uploadFile_.c_str(), uncertainRemote_.c_str()));
        state_ = kStateIdle;
        succeeded_ = true;
        if (cancelPending_) {
            OnCancel();
            return;
        }
        component_->Disconnect();
        return;
    }
    std::string text;
    if (found == platform::RemoteFound::Absent) {
        text = FormatText(
            "The connection to the server %s was cut during the upload of %s; the file is not on "
            "the server (checked on a new connection): not sent\n",
            host_.c_str(), uploadFile_.c_str());
    } else {
        // Absent ends with "not sent". Unknown marks the local file unconfirmed with the remote
        // name, so RunCanadianUpload refuses to send it again until it is checked.
        if (!MarkUploadUnconfirmed(uploadFile_, name))
            WriteVitalLog(FormatText("Could not mark %s\n", uploadFile_.c_str()));
        text = FormatText(
            "The connection to the server %s was cut as the file was given its name; it may be on "
            "the server as %s: do not send it again before checking\n",
            host_.c_str(), name.c_str());
    }
    Status(text);
    WriteVitalLog(text);
    platform::MessageBox(text, "Error With SFTP", platform::MB_OK | platform::MB_TASKMODAL);
    Fail();
}

void wodSFTPDlg::OnDone(int errorNumber, const std::string& errorText) {
    if (ended_) return;
    // In a check, this Done is the one for CheckUpload, or for a failure on the new connection.
    if (state_ == kStateCheckingUpload) {
        if (errorNumber != 0)
            WriteVitalLog(
                FormatText("Error Num: %d\nError Text: %s\n", errorNumber, errorText.c_str()));
        UploadChecked(errorNumber);
        return;
    }
    if (errorNumber == platform::kSftpErrorConnectionLost)
        WriteVitalLog("The connection to the SFTP site was cut during the transfer\n");
    // An upload error with an uncertain remote name starts a check on a new connection instead of
    // failing. Without one, the error falls through to ReportFailure and Fail below.
    if (errorNumber != 0 && mode_ == kUpload && state_ == kStateUploading) {
        if (!component_->UncertainUploadPath().empty()) {
            WriteVitalLog(
                FormatText("Error Num: %d\nError Text: %s\n", errorNumber, errorText.c_str()));
            CheckUncertainUpload();
            return;
        }
        WriteVitalLog(
            FormatText("The upload of %s did not end; the file stays here\n", uploadFile_.c_str()));
    }
    // A lost connection is not treated as a per-report failure: it skips this block and fails the
    // dialog below, with downloadIndex_ unchanged. Any other error marks the report as not
    // received, keeps it for Finish's message and clears the error, so the next report is fetched.
    if (state_ == kStateDownloading && downloadOutstanding_ &&
        errorNumber != platform::kSftpErrorConnectionLost) {
        downloadOutstanding_ = false;
        received_.push_back(errorNumber == 0);
        if (errorNumber != 0 && errorNumber != platform::kSftpErrorConnectionLost) {
            // This report stays on the server; the others are taken.
            const std::string& remote = remoteReports_[downloadIndex_];
            WriteVitalLog(
                FormatText("Could not receive %s; it stays on the server\n", remote.c_str()));
            WriteVitalLog(
                FormatText("Error Num: %d\nError Text: %s\n", errorNumber, errorText.c_str()));
            notReceived_.push_back(remote);
            errorNumber = 0;
        }
        ++downloadIndex_;
    }
    if (errorNumber != 0) {
        // A copy cut after it may have been named in "/Archive/" is recorded as archived, so no
        // later run copies it again. The dialog still fails.
        if (state_ == kStateArchiving && !component_->UncertainUploadPath().empty() &&
            current_ < reportFiles_.size()) {
            // The copy may be in "/Archive/": it is not made again.
            RecordArchived(journal_, reportFiles_[current_]);
            SaveJournal();
        }
        ReportFailure(errorNumber, errorText);
        Fail();
        return;
    }
    // Only the Done of the upload itself is handled; the Done of the later Disconnect arrives in
    // the idle state and does nothing.
    if (mode_ == kUpload) {
        if (state_ == kStateUploading) {
            state_ = kStateIdle;
            succeeded_ = true;
            WriteVitalLog(FormatText("Uploaded %s as %s\n", uploadFile_.c_str(),
                                     component_->LastUploadPath().c_str()));
            if (cancelPending_) {
                OnCancel();
                return;
            }
            component_->Disconnect();
        }
        return;
    }
    // Holds the state this Done belongs to, because the fallthrough below changes state_ before
    // the deleting case tests it.
    const int entered = state_;
    switch (state_) {
        case kStateDownloading:
            // This is the listing's own Done when nothing was listed.
            if (reportCount_ == 0) {
                state_ = kStateIdle;
                WriteVitalLog("No Reports to download\n");
                Status("No Reports to download\r\n");
                succeeded_ = true;
                component_->Disconnect();
            } else if (downloadIndex_ >= remoteReports_.size()) {
                // The reports are in the returns archive before anything
                // leaves the server.
                if (!ProcessReports()) {
                    Fail();
                    break;
                }
                ArchiveOrDelete();
            } else {
                DownloadNext();
            }
            break;
        case kStateFindArchive:
            // The root listing's Done either starts the copies or asks the server to make the
            // folder first.
            archiveIndex_ = 0;
            if (archiveExists_) {
                state_ = kStateArchiving;
                ArchiveNext();
            } else {
                state_ = kStateMakeArchive;
                WriteVitalLog("Creating Archive folder on SFTP Site\n");
                component_->MakeDir(kArchiveFolder);
            }
            break;
        case kStateMakeArchive:
        case kStateArchiving:
            // The Done of MakeDir comes here without recording anything; the Done of a copy
            // records the report just copied.
            if (entered == kStateArchiving) {
                RecordArchived(journal_, reportFiles_[current_]);
                SaveJournal();
            }
            if (NextTakenReport(archiveIndex_, true) < remoteReports_.size()) {
                state_ = kStateArchiving;
                ArchiveNext();
                break;
            }
            state_ = kStateDeleting;
            archiveIndex_ = 0;
            [[fallthrough]];
        case kStateDeleting:
            // After a deletion, every journal entry of the deleted report's name is dropped, its
            // archive record included. Arriving by the fallthrough records nothing.
            if (entered == kStateDeleting) {
                const std::string name = LastComponent(remoteReports_[current_]);
                const std::size_t before = journal_.size();
                std::erase_if(journal_, [&name](const ImportedFile& file) {
                    return ReportNameOf(file) == name;
                });
                if (journal_.size() != before) SaveJournal();
            }
            if (NextTakenReport(archiveIndex_, false) < remoteReports_.size()) {
                DeleteNext();
                break;
            }
            state_ = kStateFinished;
            Finish();
            break;
        default:
            break;
    }
}

void wodSFTPDlg::Finish() {
    // Removes the scratch copies and reports those left on the server. The printout is made in
    // OnDisconnected, once the Disconnect below closes the session.
    if (localFiles_.empty()) WriteVitalLog("No files in the downloaded files list\n");
    for (const std::string& local : localFiles_) RemoveFile(local);
    if (!notReceived_.empty()) {
        std::string names;
        for (const std::string& remote : notReceived_)
            names += (names.empty() ? "" : ", ") + remote;
        const std::string text = FormatText(
            "%zu Files could not be received; they stay on the SFTP server for the next "
            "download: %s\n",
            notReceived_.size(), names.c_str());
        Status(text);
        WriteVitalLog(text);
        platform::MessageBox(text, "Canadian EFT", platform::MB_OK);
    }
    succeeded_ = true;
    // The report is printed once the connection is closed cleanly.
    component_->Disconnect();
}

void wodSFTPDlg::OnDisconnected() {
    // The cut session of an upload being checked: the check goes on.
    if (ended_ || state_ == kStateCheckingUpload) return;
    const std::string text = FormatText("Disconnected from: %s\r\n", host_.c_str());
    Status(text);
    WriteVitalLog(text);
    // Returns are printed only when the connection had succeeded. Enabling OK lets the operator
    // close the dialog as succeeded.
    if (connected_) {
        if (printPending_) {
            printPending_ = false;
            PrintReturns(returns_, TodayShown());
        }
        if (!ended_) EnableDlgItem(platform::IDOK, true);
    } else {
        Fail();
    }
}

bool RunCanadianUpload(const std::string& file, const std::string& dataFolder) {
    std::string remote;
    // A file marked unconfirmed by an earlier cut upload is not sent again, and the remote name it
    // may carry is logged.
    if (UploadUnconfirmed(file, &remote)) {
        WriteVitalLog(FormatText(
            "%s may be on the server as %s already; it is not sent again before it is checked\n",
            file.c_str(), remote.c_str()));
        return false;
    }
    WriteVitalLog(FormatText("Starting Upload to EFT Canada for file: %s\n", file.c_str()));
    wodSFTPDlg dialog(wodSFTPDlg::kUpload, dataFolder, file);
    dialog.DoModal();
    // Closing the dialog after the upload ended well leaves it done.
    const bool ok = dialog.Succeeded();
    WriteVitalLog(ok ? std::string("Upload Successful.\n")
                     : FormatText("Error uploading file: %s\n", file.c_str()));
    return ok;
}

bool RunCanadianReturnsDownload(const std::string& dataFolder) {
    // Runs the download dialog modally; its outcome is read only after the dialog has closed.
    wodSFTPDlg dialog(wodSFTPDlg::kDownload, dataFolder);
    dialog.DoModal();
    return dialog.Succeeded();
}

}  // namespace tekra
