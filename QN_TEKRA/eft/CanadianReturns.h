#pragma once
// EFT Canada returns: the report lines the service leaves, the day's returns
// archive "CanEFTReturns<MMDDYYYY>.dat" and the printed returns report.
//
// Report line (the service's): nine fields separated by "|":
//
// | # | field          | printed as                      |
// |---|----------------|---------------------------------|
// | 1 | transaction id | Transaction ID                  |
// | 2 | reference      | Reference info                  |
// | 3 | return code    | Return Code, as text (table in  |
// |   |                | the .cpp)                       |
// | 4 | date           | Date                            |
// | 5 | amount         | Amount                          |
// | 6 | type           | Type                            |
// | 7 | name, part 1   | Account Name: 7, a blank, 8,    |
// | 8 | name, part 2   | trimmed                         |
// | 9 | account data   | not printed                     |
//
// Archive entry (binary): the first eight fields with their "|" as
// received, then field 9 (trimmed, cut to 40 characters), then CR LF. Field
// 9 is sealed under the installation's settings key ("$TEKRA1$" text up to
// the CR, EftSecrets.h). While the data folder has no key of its own it is
// a 40-byte block (blank-padded) enciphered with the field cipher, as
// entries of earlier versions are; the block may hold any byte, so such an
// entry is read as eight "|"-ended fields and 40 bytes, never by line ends;
// the CR and LF that end it are passed over. Without the key on this
// workstation field 9 is left out (a block of blanks) and reads back empty.
#include <string>
#include <vector>

#include "QN_TEKRA/cards/PrintHelper.h"

namespace tekra {

struct CCanadianPrintInfo {
    std::string Date;
    std::string Type;
    std::string AccountName;
    std::string TransactionID;
    std::string Amount;
    std::string ReturnCode;
    std::string ReferenceInfo;
};

// The text of a return code; "" (and a log line) for an unknown one.
std::string ReturnCodeText(const std::string& code);
// Parses one line (plain or from the archive); false (with its log line)
// when it holds no "|".
bool ParseReturnLine(const std::string& line, CCanadianPrintInfo& info);

// A report line made into an archive entry (without its CR LF); false (and
// a log line) when it is not nine fields.
bool ReturnLineToArchiveEntry(const std::string& line, std::string& entry);
// Reads a downloaded report file into archive entries and printed returns.
// A line that is not nine fields is kept: archived as it came and listed as
// an unreadable return (`UnreadableReturn`).
// False when the file cannot be opened ("Error Opening File: %s\n").
bool ProcessReportFile(const std::string& path, std::vector<std::string>& entries,
                       std::vector<CCanadianPrintInfo>& returns);
// Appends the entries (each followed by CR LF) to the day's archive under D,
// making the folders; the archive's path, "" on failure.
std::string WriteReturnsArchive(const std::string& dataFolder,
                                const std::vector<std::string>& entries);
// The archive's entries, field 9 restored (deciphered, cut at its first
// blank), as lines; damaged entries (and lines kept as received) are logged,
// counted in `unreadable` and passed over.
std::vector<std::string> ReadReturnsArchive(const std::string& bytes, int* unreadable = nullptr);

// The printed return of a line that could not be read.
constexpr const char kUnreadableReturn[] = "Unreadable return line";
CCanadianPrintInfo UnreadableReturn();

// The date of an archive name "CanEFTReturns" + 8 digits (MMDDYYYY) + ".dat",
// today's for any other name, in a Canadian practice's form
// (cards/TransactionTexts.h).
std::string ReportDateOfArchive(const std::string& path);

// The printed returns report ("EFT Canada Returns Report <date>").
class CanadianACHPrint : public CPrintHelper {
  public:
    CanadianACHPrint(std::vector<CCanadianPrintInfo> returns, std::string date);
    int PreparePrinting(platform::PrintInfo& info) override;
    void PrintPage(platform::DC& dc, platform::PrintInfo& info) override;
    // The first return of each page.
    const std::vector<std::size_t>& PageStarts() const { return pageStarts_; }

  private:
    std::vector<CCanadianPrintInfo> returns_;
    std::string date_;
    std::vector<std::size_t> pageStarts_;
};

// Previews the returns of the archive file `path` (ACH_CanadianRetrieveReports
// and after a download).
void PrintReturnsFile(const std::string& path);
// Previews `returns` with the report date `date` (as shown).
void PrintReturns(const std::vector<CCanadianPrintInfo>& returns, const std::string& date);

// ACH_CanadianRetrieveReports: the user picks an archive and it is printed.
void RetrieveCanadianReports(const std::string& dataFolder);

}  // namespace tekra
