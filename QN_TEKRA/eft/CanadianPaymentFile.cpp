/*
 * Stores Canadian ACH payments as CSV lines and uploads them. Payments that are not the last are
 * appended to "tempFile.csv" in the data folder's "EFT_Canadian" working folder. The last payment
 * is appended too, the file is copied to a free time-stamped upload name, and that copy is
 * uploaded. A payment with no temp file behind it is written straight into a new upload file. An
 * uploaded file is removed; a file that failed stays, and the user is told where. A ".unconfirmed"
 * mark beside an upload file records the name the server was asked to give, sealed with a MAC
 * under the data folder's identity. `ReadUploadMark` accepts only such a mark, so the failure
 * message can warn that the file may already be on the server.
 */
#include "QN_TEKRA/eft/CanadianPaymentFile.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/eft/WodSftpDlg.h"
#include "QN_TEKRA/records/cardkeys/RecordSeal.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "platform/network/sftp.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// Modes for the temp file and the mark, and the narrower mode for upload files.
constexpr unsigned kPaymentFileMode = 0660;
constexpr unsigned kUploadFileMode = 0600;

// A single uploader function for the process: null unless a test installs one, in which case it
// replaces `RunCanadianUpload`.
CanadianUploader& Uploader() {
    static CanadianUploader uploader = nullptr;
    return uploader;
}

bool Upload(const std::string& file, const std::string& dataFolder) {
    if (Uploader() != nullptr) return Uploader()(file, dataFolder);
    return RunCanadianUpload(file, dataFolder);
}

// A name inside an unquoted CSV line: no separator, no line break, no other
// control character.
std::string CsvSafe(std::string text) {
    // Commas become blanks as well, since the line has no quoting; "Smith, Jr" becomes "Smith
    // Jr".
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',' || byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return text;
}

bool AllDigits(const std::string& text) {
    // An empty string passes, so the callers check lengths separately.
    return text.find_first_not_of("0123456789") == std::string::npos;
}

// A refused number as the log may show it: no line breaks or other control
// characters; an account number masked as card numbers are.
std::string Shown(const std::string& text) {
    // At most 40 characters go into a log line.
    std::string shown = text.substr(0, 40);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return shown;
}
std::string ShownAccount(const std::string& account) {
    // The mask is applied before control characters are replaced.
    return Shown(MaskCardNumber(account.c_str()).ToStd());
}

// The same-minute upload names tried before giving up.
constexpr int kMaxUploadNames = 99;

// The day's file name for `now`, numbered from the second on ("..._2.csv").
std::string UploadName(const std::string& dataFolder, const std::tm& now, int number) {
    // The name carries the time down to the minute, so the same minute repeats the name; numbers
    // from 2 on tell such files apart.
    const std::string first = CanadianUploadFile(dataFolder, now);
    if (number < 2) return first;
    const auto slash = first.rfind('/');
    // Only the file part is numbered. Without a slash, `slash + 1` wraps to 0 and the whole name
    // is numbered.
    return first.substr(0, slash + 1) + platform::NumberedName(first.substr(slash + 1), number);
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::string TodayStamp(const std::tm& today) {
    // Month, day and four-digit year, each zero-padded, with no separators.
    return FormatText("%2.2d%2.2d%4.4d", today.tm_mon + 1, today.tm_mday, today.tm_year + 1900);
}

// The box and log line after a failed upload of `file`: where it is, and,
// when it may be on the server all the same, under which name.
void TellUploadFailed(const std::string& file, const char* format) {
    std::string remote;
    std::string text;
    const UploadMark mark = ReadUploadMark(file, &remote);
    // Only a mark sealed by this library for this file counts as evidence that the upload got as
    // far as naming the file on the server.
    if (mark == UploadMark::Ours) {
        text = FormatText(
            "The upload to EFT Canada was cut as the file was given its name: it may be on the "
            "server as %s: do not send it again before checking.\nFile is located at %s\n",
            remote.c_str(), file.c_str());
    } else {
        text = FormatText(format, file.c_str());
        // A refused mark adds its note, so the user knows the mark was not relied on.
        if (mark == UploadMark::NotOurs) text += kMarkRefusedNote;
    }
    WriteVitalLog(text);
    ShowLibraryMessage(text, platform::MB_OK);
}

// A mark found beside a file this run has just made speaks for no upload
// of it: one the library did not write is refused, said and logged.
void TellMarkRefused(const std::string& file) {
    // Missing and accepted marks are passed over silently; `ReadUploadMark` has already logged a
    // refused one.
    if (ReadUploadMark(file) != UploadMark::NotOurs) return;
    const std::string text = FormatText(
        "A mark beside %s that this library did not write was refused: it says nothing of this "
        "file, which is sent as made.\n",
        file.c_str());
    WriteVitalLog(text);
    ShowLibraryMessage(text, platform::MB_OK);
}

// The data folder a payment file of its working folder belongs to.
std::string DataFolderOfUpload(const std::string& file) {
    const auto slash = file.find_last_of('/');
    // A bare file name belongs to the current folder.
    if (slash == std::string::npos) return ".";
    const std::string folder = file.substr(0, slash);
    const auto up = folder.find_last_of('/');
    // A file in the working folder belongs to the folder above it: "/d/EFT_Canadian/f.csv" gives
    // "/d". A file anywhere else gives its own folder.
    if (up != std::string::npos && folder.substr(up + 1) == "EFT_Canadian")
        return folder.substr(0, up);
    return folder;
}

std::string MarkContext(const std::string& file, const std::string& folderId) {
    const auto slash = file.find_last_of('/');
    // The seal context names both the data folder's identity and the file's base name, so a mark
    // copied beside another file or into another data folder does not verify.
    return FolderSealContext(
        folderId, "upload mark " + (slash == std::string::npos ? file : file.substr(slash + 1)));
}

// A name the server was asked to give: shown only in the library's own form.
bool PlainName(const std::string& name) {
    // Allows 1 to 128 characters from letters, digits, '_', '.' and '-'. A mark naming anything
    // else is refused before its MAC is checked.
    if (name.empty() || name.size() > 128) return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-')
            return false;
    return true;
}

void RemoveTempFile(const std::string& temp) {
    // A temp file that cannot be removed is left in place and logged.
    if (RemoveFile(temp) != 0)
        WriteVitalLog(FormatText("Could not remove %s; remove it by hand\n", temp.c_str()));
}

}  // namespace

std::string UnconfirmedUploadMark(const std::string& file) {
    return file + ".unconfirmed";
}

bool MarkUploadUnconfirmed(const std::string& file, const std::string& remoteName) {
    const std::string folderId = DataFolderId(DataFolderOfUpload(file));
    // A data folder without an identity gets no MAC.
    const std::string mac =
        folderId.empty() ? std::string() : RecordMac(MarkContext(file, folderId), remoteName);
    // Without the keys the mark is written all the same (it cannot be
    // trusted later, but the cut is kept in sight).
    if (mac.empty()) WriteVitalLog(FormatText("The mark of %s cannot be sealed\n", file.c_str()));
    // The mark is a single line, "name #mac" or, when unsealed, just "name", ended by CRLF.
    return platform::ReplaceFileContents(UnconfirmedUploadMark(file),
                                         remoteName + (mac.empty() ? "" : " #" + mac) + "\r\n",
                                         kPaymentFileMode) == platform::FileStatus::Ok;
}

UploadMark ReadUploadMark(const std::string& file, std::string* remoteName) {
    const std::string path = UnconfirmedUploadMark(file);
    std::string bytes;
    std::string why;
    // The read is bounded by `kUploadMarkLimit` and accepts only a regular file, so neither a huge
    // file nor a non-file is loaded.
    switch (platform::ReadBoundedRegularFile(path, kUploadMarkLimit, bytes)) {
        case platform::RegularFileRead::Missing:
            // No mark is the only outcome that is neither accepted nor logged.
            return UploadMark::None;
        case platform::RegularFileRead::NotRegular:
            why = "not a regular file";
            break;
        case platform::RegularFileRead::TooLarge:
            why = "too large";
            break;
        case platform::RegularFileRead::Failed:
            why = "cannot be read";
            break;
        case platform::RegularFileRead::Ok: {
            // Only the first line counts.
            const std::string line = bytes.substr(0, bytes.find_first_of("\r\n"));
            // Splits at the last " #", so "CA_x.csv #abc" gives the name "CA_x.csv" and the MAC
            // "abc".
            const auto at = line.rfind(" #");
            const std::string name = at == std::string::npos ? line : line.substr(0, at);
            const std::string folderId = DataFolderId(DataFolderOfUpload(file));
            // An unsealed mark, one from a data folder without an identity, an odd name or a MAC
            // that does not match are all refused alike.
            if (at != std::string::npos && !folderId.empty() && PlainName(name) &&
                RecordMacMatches(MarkContext(file, folderId), name, line.substr(at + 2))) {
                if (remoteName != nullptr) *remoteName = name;
                return UploadMark::Ours;
            }
            why = "not sealed for this file by this library";
            break;
        }
    }
    WriteVitalLog(
        FormatText("***** The mark %s is refused: %s *****\n", path.c_str(), why.c_str()));
    return UploadMark::NotOurs;
}

bool UploadUnconfirmed(const std::string& file, std::string* remoteName) {
    return ReadUploadMark(file, remoteName) == UploadMark::Ours;
}

void SetCanadianUploaderForTests(CanadianUploader uploader) {
    // A null uploader restores the real upload.
    Uploader() = uploader;
}

std::string CanadianWorkingFolder(const std::string& dataFolder) {
    std::string folder = dataFolder;
    // Works whether or not the data folder ends in a separator.
    EnsureTrailingSeparator(folder);
    return folder + "EFT_Canadian/";
}

std::string CanadianTempFile(const std::string& dataFolder) {
    return CanadianWorkingFolder(dataFolder) + "tempFile.csv";
}

std::string CanadianReturnsFolder(const std::string& dataFolder) {
    return CanadianWorkingFolder(dataFolder) + "Returns";
}

std::string CanadianScratchFolder(const std::string& dataFolder) {
    std::string folder = dataFolder;
    EnsureTrailingSeparator(folder);
    // This folder sits beside the working folder, not inside it.
    return folder + "Temp";
}

platform::FileStatus MakeCanadianFolder(const std::string& dataFolder, const std::string& folder,
                                        bool make) {
    // With `make` false the folder is only checked. Either way the folder must lie below the data
    // folder.
    const platform::FileStatus status = make ? platform::MakeFolderBelow(dataFolder, folder, 0770)
                                             : platform::CheckFolderBelow(dataFolder, folder);
    // Denied access is reported as a linked data folder, both logged and shown.
    if (status == platform::FileStatus::AccessDenied) {
        const std::string text = FormatText(kLinkedDataFolderText, folder.c_str());
        WriteVitalLog(text);
        ShowLibraryMessage(text, platform::MB_OK);
    }
    return status;
}

std::string CanadianUploadFile(const std::string& dataFolder, const std::tm& now) {
    return CanadianWorkingFolder(dataFolder) + "CA_EFT_" + TodayStamp(now) +
           FormatText("%2.2d%2.2d", now.tm_hour, now.tm_min) + ".csv";
}

std::string NextDueDate(const std::tm& today) {
    int year = today.tm_year + 1900;
    int month = today.tm_mon + 1;
    int day = today.tm_mday + 1;
    int last = 31;
    if (month == 4 || month == 6 || month == 9 || month == 11) last = 30;
    // February's length follows `IsLeapYear`.
    if (month == 2) last = IsLeapYear(year) ? 29 : 28;
    // The day after the month's end is day 1 of the next month. With tm_mon 1 and tm_mday 28 in a
    // common year, day 29 exceeds 28 and gives "03/01/" plus the year; December's end also moves
    // the year on.
    if (day > last) {
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return FormatText("%2.2d/%2.2d/%d", month, day, year);
}

std::string CanadianPaymentLine(const CanadianACHRecord& record, const std::tm& today) {
    // The account name is read as "Last, First". "Smith, John" gives first "John" and last
    // "Smith"; a name without a comma becomes the first name with an empty last name.
    const std::string name = CsvSafe(record.accountName.substr(0, record.accountName.find(',')));
    std::string first;
    std::string last;
    if (const auto comma = record.accountName.find(','); comma != std::string::npos) {
        first = Trimmed(CsvSafe(record.accountName.substr(comma + 1)));
        last = Trimmed(name);
    } else {
        first = name;
    }
    // Only the names and the patient name go through `CsvSafe`; the numbers are trusted to the
    // validation in `WritePayment`. The amount always has two decimals.
    return first + "," + last + "," + record.transitNumber + "," + record.bankNumber + "," +
           record.accountNumber + "," + FormatText("%.2f", static_cast<double>(record.amount)) +
           ",DB,450," + NextDueDate(today) + "," + TodayStamp(today) + "__" +
           CsvSafe(record.patientName) + "\r\n";
}

bool ValidateCanadianPayment(const CanadianACHRecord& record) {
    // Every rule is checked and logged, not only the first one that fails.
    bool valid = true;
    if (!AllDigits(record.transitNumber)) {
        WriteVitalLog(FormatText("Transit Number Contains an illegal character: %s\n",
                                 Shown(record.transitNumber).c_str()));
        valid = false;
    }
    if (record.transitNumber.size() != 5 || record.bankNumber.size() != 3) {
        WriteVitalLog(FormatText(
            "Transit Number or Bank Number is not the required length\nTransitNumber: %s\nBank "
            "Number: %s\n",
            Shown(record.transitNumber).c_str(), Shown(record.bankNumber).c_str()));
        valid = false;
    }
    if (!AllDigits(record.bankNumber)) {
        WriteVitalLog(FormatText("Bank Number Contains an illegal character: %s\n",
                                 Shown(record.bankNumber).c_str()));
        valid = false;
    }
    if (!AllDigits(record.accountNumber)) {
        WriteVitalLog(FormatText("Account Number Contains an illegal character: %s\n",
                                 ShownAccount(record.accountNumber).c_str()));
        valid = false;
    }
    // The account number must have 1 to 12 digits.
    if (record.accountNumber.empty() || record.accountNumber.size() > 12) {
        WriteVitalLog(FormatText("Account Number is not the required length: %s\n",
                                 ShownAccount(record.accountNumber).c_str()));
        valid = false;
    }
    // Zero is accepted; a negative or non-finite amount is refused.
    if (!std::isfinite(record.amount) || record.amount < 0) {
        WriteVitalLog(
            FormatText("Amount is not a payment amount: %g\n", static_cast<double>(record.amount)));
        valid = false;
    }
    return valid;
}

bool AppendCanadianPayment(const CanadianACHRecord& record, const std::string& path) {
    // The file is created if missing, otherwise the line is appended.
    return WritePayment(record, path, platform::Disposition::OpenAlways) ==
           platform::FileStatus::Ok;
}

platform::FileStatus WritePayment(const CanadianACHRecord& record, const std::string& path,
                                  platform::Disposition disposition, unsigned mode) {
    // Validated before anything is opened, so a refused payment never creates a file.
    if (!ValidateCanadianPayment(record)) return platform::FileStatus::Failed;
    const std::string line =
        CanadianPaymentLine(record, platform::LocalTime(platform::ActiveClock().Now()));
    platform::File file;
    const platform::FileStatus opened = file.Open(path, platform::Access::ReadWrite,
                                                  platform::ShareMode::None(), disposition, mode);
    // `Exists` is passed back untouched, so a caller using `CreateNew` can move on to the next
    // name.
    if (opened == platform::FileStatus::Exists) return opened;
    if (opened != platform::FileStatus::Ok) {
        WriteVitalLog(FormatText("Cannot open tempfile.csv: %s\n", path.c_str()));
        return platform::FileStatus::Failed;
    }
    // The line is written at the current end of the file; the size is the offset to return to if
    // the write fails.
    const std::int64_t size = file.Size();
    if (size < 0) return platform::FileStatus::Failed;
    const auto at = static_cast<std::uint64_t>(size);
    if (file.WriteAt(at, line.data(), line.size()) != platform::FileStatus::Ok ||
        file.Flush() != platform::FileStatus::Ok) {
        // A partly written line is cut away, so the file keeps only whole lines.
        file.Truncate(at);
        WriteVitalLog(FormatText("Cannot write %s\n", path.c_str()));
        return platform::FileStatus::Failed;
    }
    return file.Close() == 0 ? platform::FileStatus::Ok : platform::FileStatus::Failed;
}

void RemoveEmptyScratchFolder(const std::string& dataFolder) {
    platform::RemoveEmptyFolder(CanadianScratchFolder(dataFolder));
}

bool ProcessCanadianACH(CanadianACHRecord& record) {
    const std::string& data = record.dataFolder;
    const std::string working = CanadianWorkingFolder(data);
    // Only denied access stops here; other folder results go on to the file operations, which
    // report their own failures.
    if (MakeCanadianFolder(data, working) == platform::FileStatus::AccessDenied) return false;
    WriteVitalLog(
        FormatText("**** ProcessCanadianACH ****\nData Location: %s\nFile Location: %s\nAcctName: "
                   "%s\nAmount: %.2f\nPatientName: %s\n",
                   data.c_str(), working.c_str(), record.accountName.c_str(),
                   static_cast<double>(record.amount), record.patientName.c_str()));
    const std::string temp = CanadianTempFile(data);
    // A payment that is not the last is only added to the temp file; nothing is uploaded.
    if (!record.lastPayment) {
        const bool added = AppendCanadianPayment(record, temp);
        WriteVitalLog(added ? "**** Successfully Added Payment ****\n"
                            : "Adding Payment To tempfile.csv Failed\n");
        return added;
    }
    // Each upload gets a file of its own: a file that could not be uploaded
    // stays as it is (the user is told where), and nothing is added to it.
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    std::string upload = UploadName(data, now, 1);
    if (platform::FileExists(temp)) {
        // The size before this payment is kept so the line can be taken out again if the copy
        // fails.
        const std::int64_t before = platform::FileSizeOf(temp);
        if (!AppendCanadianPayment(record, temp)) return false;
        bool copied = false;
        for (int number = 1; !copied && number <= kMaxUploadNames; ++number) {
            upload = UploadName(data, now, number);
            // Existing names are skipped, and the copy itself also refuses to overwrite, so an
            // earlier upload file is never replaced.
            if (platform::FileExists(upload)) continue;
            copied = platform::CopyFileIfMissing(temp, upload, kUploadFileMode);
        }
        if (!copied) {
            // The payment must not go out twice: the next run's file would
            // carry it again.
            platform::File file;
            // Cutting the temp file back to its old size removes only this payment's line. If the
            // size was unknown or the file cannot be opened, the line stays.
            if (before >= 0 && file.Open(temp, platform::Access::Write,
                                         platform::ShareMode::None()) == platform::FileStatus::Ok)
                file.Truncate(static_cast<std::uint64_t>(before));
            WriteVitalLog(FormatText("Cannot copy %s to %s\n", temp.c_str(), upload.c_str()));
            return false;
        }
        record.filePath = upload;
        // The temp file is removed once its contents sit in the upload file, so the next run
        // starts a new one.
        RemoveTempFile(temp);
        TellMarkRefused(upload);
        if (!Upload(upload, data)) {
            TellUploadFailed(upload,
                             "Could not upload file to EFT Canada.\nFile is located at %s\n");
            return false;
        }
        // A successful upload removes the file; a failed one leaves it in place, as the message
        // says.
        RemoveFile(upload);
        return true;
    }
    platform::FileStatus written = platform::FileStatus::Exists;
    // Tries new names while each one already exists; any other failure, such as a refused payment,
    // stops the loop at once.
    for (int number = 1; written == platform::FileStatus::Exists && number <= kMaxUploadNames;
         ++number) {
        upload = UploadName(data, now, number);
        written = WritePayment(record, upload, platform::Disposition::CreateNew, kUploadFileMode);
    }
    // `Exists` after the 99th name also ends here without an upload.
    if (written != platform::FileStatus::Ok) return false;
    record.filePath = upload;
    TellMarkRefused(upload);
    if (!Upload(upload, data)) {
        TellUploadFailed(upload, "Could not upload file to EFT Canada.\n File is located at %s\n");
        return false;
    }
    RemoveFile(upload);
    RemoveEmptyScratchFolder(data);
    return true;
}

}  // namespace tekra
