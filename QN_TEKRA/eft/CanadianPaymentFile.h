#pragma once
// Canadian bank payments: each payment is one line of the working folder's
// "tempFile.csv" until the last payment of a run turns the file into the
// day's "CA_EFT_<MMDDYYYY><HHMM>.csv", which is uploaded to EFT Canada.
//
// Folders under the data folder D:
//
// | path                               | what                                 |
// |------------------------------------|--------------------------------------|
// | D/EFT_Canadian/                    | the working folder                   |
// | D/EFT_Canadian/tempFile.csv        | the payments of the current run      |
// | D/EFT_Canadian/CA_EFT_%s%s.csv     | the day's upload file (date, time)   |
// | D/EFT_Canadian/Returns/            | the returns archives (CanadianReturns)|
// | D/Temp/                            | downloaded reports (removed empty)   |
//
// Payment line (fields joined by ",", no quoting, ended by CR LF; the
// temporary file is made without access for others, 0660, and goes once the
// day's file is written; the day's file is the uploading user's alone, 0600,
// and goes once it is on the server):
//
// | # | field          | rule                                                   |
// |---|----------------|--------------------------------------------------------|
// | 1 | first name     | account name after its first ",", trimmed; no comma:   |
// |   |                | the whole name                                         |
// | 2 | last name      | account name before its first ",", trimmed; no comma:  |
// |   |                | empty                                                  |
// | 3 | transit number | as given (5 characters)                                |
// | 4 | bank number    | as given (3 characters)                                |
// | 5 | account number | as given (1 to 12 characters)                          |
// | 6 | amount         | "%.2f"                                                 |
// | 7 | "DB"           |                                                        |
// | 8 | "450"          |                                                        |
// | 9 | due date       | the next calendar day, "MM/DD/YYYY"                     |
// |10 | reference      | "MMDDYYYY" of today, "__", the patient name            |
//
// Each upload is a file of its own: "CA_EFT_<MMDDYYYY><HHMM>.csv", and for
// a later file of the same minute (or when that name is taken by a file that
// could not be uploaded) "CA_EFT_<MMDDYYYY><HHMM>_2.csv" and so on; a file
// once made is never added to. The server keeps every file under its own
// name (the transfer numbers a taken name).
//
// A day's file whose upload was cut after the server was asked to give it
// its name may be on the server: it is marked by a file beside it,
// "<file>.unconfirmed", holding the name it may have there, and the library
// never uploads a marked file again by itself; the user is told to check
// with EFT Canada first. The mark is sealed, bound to its file's name and
// the data folder's identity (RecordSeal.h):
//
// | mark line | "<name on the server> #<MAC>" CR LF; the MAC in the folder's    |
// |           | context "upload mark <file name>" of the name                   |
//
// It is read without following a link or waiting on a FIFO, up to 4 KiB;
// a mark that is not such a sealed line (planted, from before, from another
// folder or file, a link, a FIFO, too large) is refused (logged, and said in
// a box where it is met) and its text is never shown or taken.
//
// Transit, bank and account numbers are digits only (5, 3, and 1 to 12); a
// refused account number is logged masked as card numbers are.
//
// The names carry no quoting, so a ",", CR, LF or other control character in
// the account or patient name becomes a blank (a comma would shift every
// later field). A negative or non-finite amount is refused (a "DB" line
// carries no credit).
#include <cstddef>
#include <ctime>
#include <string>

#include "platform/os/file.h"

namespace tekra {

struct CanadianACHRecord {
    std::string filePath;  // set when the day's file is made
    std::string transitNumber;
    std::string bankNumber;
    std::string accountNumber;
    std::string accountName;
    std::string patientName;
    std::string dataFolder;
    float amount = 0;
    bool lastPayment = false;
};

// D + "/EFT_Canadian/" and the other names of the table.
std::string CanadianWorkingFolder(const std::string& dataFolder);
std::string CanadianTempFile(const std::string& dataFolder);
std::string CanadianReturnsFolder(const std::string& dataFolder);
std::string CanadianScratchFolder(const std::string& dataFolder);
// "CA_EFT_<MMDDYYYY><HHMM>.csv" of `now` in the working folder.
std::string CanadianUploadFile(const std::string& dataFolder, const std::tm& now);
// Makes `folder` (one of the folders above) below the data folder, every
// component a real folder: one that is a link (to a folder outside, or to
// another's) is never passed through. AccessDenied for a link or no folder,
// told with a log line and a box; Failed when it cannot be made (the
// caller tells). Without `make` a missing folder is left missing (NotFound).
constexpr const char kLinkedDataFolderText[] =
    "The folder %s inside the data folder is a link or not a folder: nothing is read or written "
    "through it. Replace it with a folder of its own.\n";
platform::FileStatus MakeCanadianFolder(const std::string& dataFolder, const std::string& folder,
                                        bool make = true);

// The next calendar day of `today` as "MM/DD/YYYY".
std::string NextDueDate(const std::tm& today);
// The payment line for `record` on `today`, with its CR LF.
std::string CanadianPaymentLine(const CanadianACHRecord& record, const std::tm& today);
// Runs every check, logging each failure; true when the record may be written.
bool ValidateCanadianPayment(const CanadianACHRecord& record);
// Validates and appends the record's line to `path` (made when missing,
// 0660). On a failed write the file is cut back to its length before, so no
// part of a line stays.
bool AppendCanadianPayment(const CanadianACHRecord& record, const std::string& path);
// The same with the file's disposition and the mode it is made with:
// CreateNew gives Exists when the file is there (nothing written).
platform::FileStatus WritePayment(const CanadianACHRecord& record, const std::string& path,
                                  platform::Disposition disposition, unsigned mode = 0660);

// The mark of a day's file that may be on the server as `remoteName`.
std::string UnconfirmedUploadMark(const std::string& file);
bool MarkUploadUnconfirmed(const std::string& file, const std::string& remoteName);
constexpr std::size_t kUploadMarkLimit = 4096;
enum class UploadMark {
    None,     // no mark
    Ours,     // sealed by this library for this file and folder
    NotOurs,  // refused (logged): says nothing
};
UploadMark ReadUploadMark(const std::string& file, std::string* remoteName = nullptr);
// What a box adds when a mark beside the file was refused.
constexpr const char kMarkRefusedNote[] =
    "A mark beside the file that this library did not write was refused.\n";
// True (and the name it may have on the server) when `file` is marked by
// this library.
bool UploadUnconfirmed(const std::string& file, std::string* remoteName = nullptr);

// Stores one payment and, for the last payment, makes the day's file and
// uploads it. True when the payment was stored (and uploaded when last).
bool ProcessCanadianACH(CanadianACHRecord& record);

// The upload of one file to EFT Canada; the transfer dialog by default.
// Tests may stand in for it. True when the file reached the server.
using CanadianUploader = bool (*)(const std::string& file, const std::string& dataFolder);
void SetCanadianUploaderForTests(CanadianUploader uploader);

// Removes the scratch folder D/Temp when it is empty.
void RemoveEmptyScratchFolder(const std::string& dataFolder);

}  // namespace tekra
