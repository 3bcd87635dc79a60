/*
 * Turns the service's "|"-separated return reports into the day's returns archive and a printed
 * returns report. ProcessReportFile reads a downloaded report line by line. It makes each line
 * both an archive entry, with its ninth field sealed by ReturnLineToArchiveEntry, and a printed
 * return from ParseReturnLine. Lines that cannot be read are kept raw and listed as
 * UnreadableReturn. WriteReturnsArchive appends the entries to "CanEFTReturns<MMDDYYYY>.dat", and
 * ReadReturnsArchive turns such bytes back into plain lines for PrintReturnsFile. CanadianACHPrint
 * must have PreparePrinting fill pageStarts_ before PrintPage draws a page; PrintPage falls back
 * to a single page starting at return 0.
 */
#include "QN_TEKRA/eft/CanadianReturns.h"

#include <algorithm>
#include <utility>

#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/eft/CanadianPaymentFile.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/EftSecrets.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/window/uibackend.h"

namespace tekra {

namespace {

// Return codes as the report prints them.
struct ReturnCodeEntry {
    const char* code;
    const char* text;
};
// Looked up by exact match on the trimmed third field, so " 901 " finds "Insufficient Funds". Some
// codes share a text, such as 916 and 919.
constexpr ReturnCodeEntry kReturnCodes[] = {
    {"900", "Edit Reject"},
    {"901", "Insufficient Funds"},
    {"902", "Account Not Found"},
    {"903", "Payment Stopped"},
    {"905", "Account Closed"},
    {"906", "No Debit Allowed"},
    {"908", "Funds Not Cleared"},
    {"909", "Currency/Account Mismatch"},
    {"910", "Payor Deceased"},
    {"911", "Account Frozen"},
    {"912", "Invalid Account No."},
    {"914", "Incorrect Payor Name"},
    {"915", "No Agreement Existed"},
    {"916", "Not in accordance with Agreement"},
    {"919", "Not in accordance with Agreement"},
    {"917", "Agreement Revoked"},
    {"920", "Agreement Revoked"},
    {"918", "No Confirmation/Pre-Notification"},
    {"921", "No Pre-Notification"},
    {"922", "Customer Initiated Return"},
    {"996", "Chargeback"},
};

// A report line has nine fields, so eight bars; kFields - 1 is the eighth bar and kFields - 2 the
// count of bars before it.
constexpr std::size_t kFields = 9;
// How many trailing characters the ninth-field search ignores first, so that a "|" inside the
// account data near the line's end is not taken as the eighth bar.
constexpr std::size_t kLineTail = 10;

// Every bar yields a field, so "a|" gives {"a", ""} and a line without bars gives the whole line
// as one field.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const auto bar = line.find('|', at);
        fields.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return fields;
}

// `opened` tells a file that could not be opened apart from an empty one; both return "". The
// result is resized to the bytes actually read, so a short read never leaves trailing NULs.
std::string ReadAll(const std::string& path, bool& opened) {
    platform::File file;
    opened = file.Open(path, platform::Access::Read, platform::ShareMode::DenyWrite()) ==
             platform::FileStatus::Ok;
    if (!opened) return std::string();
    const std::int64_t size = file.Size();
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::size_t got = 0;
    if (!bytes.empty()) file.ReadAt(0, bytes.data(), bytes.size(), &got);
    bytes.resize(got);
    return bytes;
}

std::string TodayMmDdYyyy() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    // The "%2.2d" fields zero-pad, so the result is always eight digits, the form the archive name
    // and ShownDate expect.
    return FormatText("%2.2d%2.2d%4.4d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
}

// "MMDDYYYY" in a Canadian practice's form; an impossible date as it came,
// with "/" after its month and day.
std::string ShownDate(const std::string& mmddyyyy) {
    DateParts parts;
    // Callers pass eight digits, from TodayMmDdYyyy or a name ReportDateOfArchive has checked, so
    // each stoi sees only digits.
    parts.month = static_cast<std::uint16_t>(std::stoi(mmddyyyy.substr(0, 2)));
    parts.day = static_cast<std::uint16_t>(std::stoi(mmddyyyy.substr(2, 2)));
    parts.year = static_cast<std::uint16_t>(std::stoi(mmddyyyy.substr(4, 4)));
    // A month outside 1 to 12 or a day past the month's length, such as month 13, comes back as
    // its own digits with "/" after month and day, not passed to DateText.
    if (parts.month < 1 || parts.month > 12 || parts.day < 1 ||
        parts.day > DaysInMonthOf(parts.month, parts.year))
        return mmddyyyy.substr(0, 2) + "/" + mmddyyyy.substr(2, 2) + "/" + mmddyyyy.substr(4);
    return DateText(parts, 1);
}

void LogNoSeparator(const std::string& line) {
    WriteVitalLog(FormatText("Error, Could not find data seporator in file.\n Invalid Format: %s\n",
                             line.c_str()));
}

}  // namespace

// Only ReturnCode is filled, with kUnreadableReturn, so the printed row shows that text and the
// archive note in the return code and reference columns.
CCanadianPrintInfo UnreadableReturn() {
    CCanadianPrintInfo info;
    info.ReturnCode = kUnreadableReturn;
    info.ReferenceInfo = "kept in the returns archive as received";
    return info;
}

std::string ReturnCodeText(const std::string& code) {
    const std::string key = Trimmed(code);
    for (const ReturnCodeEntry& entry : kReturnCodes) {
        if (key == entry.code) return entry.text;
    }
    // An unknown code leaves the printed Return Code column empty; the raw code is kept only in
    // this log line.
    WriteVitalLog(FormatText("Return Value # Error: %s", code.c_str()));
    return std::string();
}

bool ParseReturnLine(const std::string& line, CCanadianPrintInfo& info) {
    if (line.find('|') == std::string::npos) {
        LogNoSeparator(line);
        return false;
    }
    std::vector<std::string> fields = Split(line);
    // Padding to nine fields lets a short line such as "id|ref" still fill every printed column,
    // with empty strings for the missing fields.
    fields.resize(std::max(fields.size(), kFields));
    info.TransactionID = fields[0];
    info.ReferenceInfo = fields[1];
    info.ReturnCode = ReturnCodeText(fields[2]);
    info.Date = fields[3];
    info.Amount = fields[4];
    info.Type = fields[5];
    // Fields 7 and 8 are joined with a blank and trimmed, so an empty eighth field leaves no
    // trailing blank.
    info.AccountName = Trimmed(fields[6] + " " + fields[7]);
    return true;
}

bool ReturnLineToArchiveEntry(const std::string& line, std::string& entry) {
    // The last field is found in the line without its last ten characters,
    // which are put back after it. A ninth field shorter than that would
    // take the eighth with it: the field after the eighth "|" is taken then.
    const auto barsBefore = [&line](std::size_t end) {
        return static_cast<std::size_t>(
            std::count(line.begin(), line.begin() + static_cast<long>(end), '|'));
    };
    // Example: with a ninth field of twenty characters, the line minus its last ten still ends
    // inside that field, so rfind finds the eighth bar with seven bars before it. With a
    // four-character ninth field the cut reaches back past the eighth bar, rfind finds the
    // seventh, and the scan below is used.
    const std::size_t cut = std::min(kLineTail, line.size());
    auto bar = line.substr(0, line.size() - cut).rfind('|');
    if (bar == std::string::npos || barsBefore(bar) != kFields - 2) {
        bar = std::string::npos;
        std::size_t seen = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '|' && ++seen == kFields - 1) {
                bar = i;
                break;
            }
        }
    }
    if (bar == std::string::npos) {
        if (line.find('|') == std::string::npos) {
            LogNoSeparator(line);
        } else {
            WriteVitalLog(FormatText("Return line is not nine fields: %s\n",
                                     line.substr(0, line.rfind('|') + 1).c_str()));
        }
        return false;
    }
    std::string field = Trimmed(line.substr(bar + 1));
    // Cut to the block size so the unsealed form fits one enciphered block of fixed length, which
    // ReadReturnsArchive reads back by length alone.
    if (field.size() > static_cast<std::size_t>(kPasswordBlock)) field.resize(kPasswordBlock);
    std::string sealed;
    // Sealed keeps the installation-key text, which runs to the line end. BuiltIn stores the
    // fixed-length block that earlier archives used. Any other status stores a block enciphered
    // from "", which reads back as an empty field.
    switch (SealEftSecret(kReturnAccountField, field, &sealed)) {
        case SettingsFieldStatus::Sealed:
            entry = line.substr(0, bar + 1) + sealed;
            break;
        case SettingsFieldStatus::BuiltIn:
            entry = line.substr(0, bar + 1) + EncipherPasswordBlock(field);
            break;
        default:
            // Never under the built-in key alone: without the installation's
            // key the account data is left out.
            WriteVitalLog("The account data of a return is left out of the returns archive\n");
            entry = line.substr(0, bar + 1) + EncipherPasswordBlock("");
            break;
    }
    // The plain account data is wiped as soon as it has been sealed or enciphered.
    platform::WipeSecret(field);
    return true;
}

bool ProcessReportFile(const std::string& path, std::vector<std::string>& entries,
                       std::vector<CCanadianPrintInfo>& returns) {
    bool opened = false;
    const std::string bytes = ReadAll(path, opened);
    if (!opened) {
        WriteVitalLog(FormatText("Error Opening File: %s\n", path.c_str()));
        return false;
    }
    // Both LF and CR LF endings are accepted: the CRs left before each LF are stripped, and empty
    // lines are skipped.
    for (std::size_t at = 0; at < bytes.size();) {
        auto end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string entry;
        if (!ReturnLineToArchiveEntry(line, entry)) {
            // Kept as it came: the archive holds it and the report lists it.
            entries.push_back(line);
            returns.push_back(UnreadableReturn());
            continue;
        }
        CCanadianPrintInfo info;
        // Once ReturnLineToArchiveEntry has found a bar, ParseReturnLine cannot fail, so entries
        // and returns always grow together, one pair per non-empty line.
        if (ParseReturnLine(line, info)) {
            entries.push_back(std::move(entry));
            returns.push_back(std::move(info));
        }
    }
    return true;
}

std::string WriteReturnsArchive(const std::string& dataFolder,
                                const std::vector<std::string>& entries) {
    const std::string folder = CanadianReturnsFolder(dataFolder);
    if (MakeCanadianFolder(dataFolder, folder) != platform::FileStatus::Ok) return std::string();
    // One archive per day: every download on the same day appends to the same file.
    const std::string path = folder + "/CanEFTReturns" + TodayMmDdYyyy() + ".dat";
    std::string bytes;
    for (const std::string& entry : entries) bytes += entry + "\r\n";
    platform::File file;
    if (file.Open(path, platform::Access::ReadWrite, platform::ShareMode::DenyWrite(),
                  platform::Disposition::OpenAlways, 0660) != platform::FileStatus::Ok)
        return std::string();
    const std::int64_t size = file.Size();
    if (size < 0) return std::string();
    // Writing starts at the old end of the file; on a failed write or flush the file is cut back
    // to that length, so no partial entry stays in the archive.
    const auto at = static_cast<std::uint64_t>(size);
    if (file.WriteAt(at, bytes.data(), bytes.size()) != platform::FileStatus::Ok ||
        file.Flush() != platform::FileStatus::Ok) {
        file.Truncate(at);
        return std::string();
    }
    // The path is returned only after a clean close, so a caller never prints from an archive
    // whose bytes may not have reached the disk.
    return file.Close() == 0 ? path : std::string();
}

std::vector<std::string> ReadReturnsArchive(const std::string& bytes, int* unreadable) {
    std::vector<std::string> lines;
    const std::size_t block = static_cast<std::size_t>(kPasswordBlock);
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Blank lines and the ends of the last entry.
        if (bytes[at] == '\r' || bytes[at] == '\n') {
            ++at;
            continue;
        }
        std::size_t bars = 0;
        std::size_t p = at;
        // Counts up to eight bars without crossing a line end, leaving p just past the eighth bar.
        // The ninth field is not scanned because an enciphered block may hold any byte, including
        // LF.
        for (; p < bytes.size() && bytes[p] != '\n' && bars < kFields - 1; ++p) {
            if (bytes[p] == '|') ++bars;
        }
        // An entry is damaged when it has fewer than eight bars before a line end, or too few
        // bytes left for a whole block. It is skipped to its next LF and only its barred part is
        // logged, never the account data.
        if (bars < kFields - 1 || bytes.size() - p < block) {
            auto end = bytes.find('\n', at);
            if (end == std::string::npos) end = bytes.size();
            std::string damaged = bytes.substr(at, std::min<std::size_t>(end - at, 200));
            while (!damaged.empty() && damaged.back() == '\r') damaged.pop_back();
            if (bars == 0) {
                LogNoSeparator(damaged);
            } else {
                WriteVitalLog(FormatText("Damaged returns archive entry: %s\n",
                                         damaged.substr(0, damaged.rfind('|') + 1).c_str()));
            }
            if (unreadable != nullptr) ++*unreadable;
            at = end + 1;
            continue;
        }
        std::string account;
        std::size_t end = p + block;
        // Sealed text begins with kSealedFieldMark and runs to the next CR or LF. Anything else is
        // an enciphered block of fixed length, read by count.
        if (bytes.compare(p, sizeof kSealedFieldMark - 1, kSealedFieldMark) == 0) {
            end = bytes.find_first_of("\r\n", p);
            if (end == std::string::npos) end = bytes.size();
            OpenEftSecret(kReturnAccountField, bytes.substr(p, end - p), &account);
        } else {
            account = DecipherPasswordBlock(bytes.substr(p, block));
        }
        // Blocks are blank-padded, so the account data ends at its first blank; an emptied field
        // reads back as "".
        account = account.substr(0, account.find(' '));
        lines.push_back(bytes.substr(at, p - at) + account);
        at = end;
        // Up to two CRs and one LF after the entry are passed over; any other trailing byte begins
        // the next entry's scan.
        if (at < bytes.size() && bytes[at] == '\r') ++at;
        if (at < bytes.size() && bytes[at] == '\r') ++at;
        if (at < bytes.size() && bytes[at] == '\n') ++at;
    }
    return lines;
}

std::string ReportDateOfArchive(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string prefix = "CanEFTReturns";
    // The name must be exactly the prefix, eight digits and ".dat", for example "CanEFTReturns" +
    // "13011999" + ".dat". Any other name, including a renamed copy, is dated today.
    const bool dated =
        name.size() == prefix.size() + 8 + 4 && name.rfind(prefix, 0) == 0 &&
        name.compare(name.size() - 4, 4, ".dat") == 0 &&
        name.substr(prefix.size(), 8).find_first_not_of("0123456789") == std::string::npos;
    return ShownDate(dated ? name.substr(prefix.size(), 8) : TodayMmDdYyyy());
}

// ---- the printed report ----------------------------------------------------
//
// | part              | first page              | later pages       |
// |-------------------|-------------------------|-------------------|
// | title             | centred on x 2500, y 250| x 100, y 200      |
// | column lines      | y 600 and 720           | y 320 (and 440)   |
// | first return      | y 1000                  | y 520             |
// | a return          | two lines 120 apart, the next 200 lower       |
// | page break        | 370 a return from 1000 (later pages 890),     |
// |                   | a new page past 6000                          |
// | return, line 1    | Date x 100, Type 580, Account Name 930        |
// | return, line 2    | Transaction ID 100, Amount 1920, Return Code  |
// |                   | 2320, Reference info 3510                     |

CanadianACHPrint::CanadianACHPrint(std::vector<CCanadianPrintInfo> returns, std::string date)
    : returns_(std::move(returns)), date_(std::move(date)) {}

int CanadianACHPrint::PreparePrinting(platform::PrintInfo& info) {
    // Replays the layout from y 1000 with 370 per return and a new page past 6000, so the first
    // page holds 14 returns (1000 + 370 × 14 = 6180 > 6000). Later pages restart at 890 and also
    // hold 14.
    pageStarts_.assign(1, 0);
    int y = 1000;
    for (std::size_t i = 0; i < returns_.size(); ++i) {
        if (y > 6000) {
            pageStarts_.push_back(i);
            y = 890;
        }
        y += 370;
    }
    SetPageCount(static_cast<int>(pageStarts_.size()));
    return CPrintHelper::PreparePrinting(info);
}

void CanadianACHPrint::PrintPage(platform::DC& dc, platform::PrintInfo& info) {
    if (pageStarts_.empty()) pageStarts_.assign(1, 0);
    // The page number from the print info is 1-based. It is clamped to the known pages, so a page
    // 0 or a page past the end draws the first or last page instead of indexing out of range.
    const std::size_t page = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(info.currentPage, 1)) - 1, pageStarts_.size() - 1);
    const std::size_t first = pageStarts_[page];
    const std::size_t last =
        page + 1 < pageStarts_.size() ? pageStarts_[page + 1] : returns_.size();
    LOGFONT titleFont;
    MakeLogFont(titleFont, "Times_New_Roman", 10, 700, 0, 0);
    LOGFONT bodyFont;
    MakeLogFont(bodyFont, "Times_New_Roman", 10, 600, 0, 0);
    const platform::Font previous = dc.SelectFont(titleFont.ToFont());
    dc.SetBkMode(platform::TRANSPARENT);
    // Left-aligned text gets a 4400-wide box from x; centred text gets a 5000-wide box around x.
    // DT_NOCLIP lets longer values run past the box.
    auto text = [&dc](const std::string& value, int x, int y, unsigned format = platform::DT_LEFT) {
        platform::Rect rect{x, y, x + 4400, y + 200};
        if (format == platform::DT_CENTER) rect = {x - 2500, y, x + 2500, y + 200};
        dc.DrawText(value, rect, format | platform::DT_SINGLELINE | platform::DT_NOCLIP);
    };
    const std::string title = FormatText("EFT Canada Returns Report %s", date_.c_str());
    const std::string columns1 = FormatText("%-15s %-10s %s", "Date", "Type", "Account Name");
    const std::string columns2 = FormatText("%-65s %-10s %-40s %s", "Transaction ID", "Amount",
                                            "Return Code", "Reference info");
    int y = 0;
    if (page == 0) {
        text(title, 2500, 250, platform::DT_CENTER);
        // The title is drawn in the bold title font; every later text on the page uses the body
        // font.
        dc.SelectFont(bodyFont.ToFont());
        text(columns1, 100, 600);
        text(columns2, 100, 720);
        y = 1000;
    } else {
        text(title, 100, 200);
        dc.SelectFont(bodyFont.ToFont());
        text(columns1, 100, 320);
        text(columns2, 100, 440);
        y = 520;
    }
    for (std::size_t i = first; i < last; ++i) {
        const CCanadianPrintInfo& r = returns_[i];
        text(r.Date, 100, y);
        text(r.Type, 580, y);
        text(r.AccountName, 930, y);
        y += 120;
        text(r.TransactionID, 100, y);
        text(r.Amount, 1920, y);
        text(r.ReturnCode, 2320, y);
        text(r.ReferenceInfo, 3510, y);
        y += 200;
    }
    // The font selected before the page is restored, so the device context is left as it was
    // received.
    dc.SelectFont(previous);
}

void PrintReturns(const std::vector<CCanadianPrintInfo>& returns, const std::string& date) {
    CanadianACHPrint report(returns, date);
    report.PrintPreview("Tollis Reports");
}

void PrintReturnsFile(const std::string& path) {
    bool opened = false;
    const std::string bytes = ReadAll(path, opened);
    if (!opened) {
        WriteVitalLog(FormatText("Error Opening File: %s\n", path.c_str()));
        return;
    }
    std::vector<CCanadianPrintInfo> returns;
    int unreadable = 0;
    // Unreadable entries are only counted here; they are added after all readable returns, so they
    // print at the end of the report.
    for (const std::string& line : ReadReturnsArchive(bytes, &unreadable)) {
        CCanadianPrintInfo info;
        if (ParseReturnLine(line, info)) returns.push_back(std::move(info));
    }
    for (int i = 0; i < unreadable; ++i) returns.push_back(UnreadableReturn());
    PrintReturns(returns, ReportDateOfArchive(path));
}

void RetrieveCanadianReports(const std::string& dataFolder) {
    std::string start = dataFolder;
    // A data folder that already names the returns folder is opened as it is. Otherwise the dialog
    // starts in D/EFT_Canadian/Returns when it exists, else in the data folder itself.
    if (start.find("/EFT_Canadian/Returns") == std::string::npos) {
        std::string folder = dataFolder;
        EnsureTrailingSeparator(folder);
        if (platform::FolderExists(folder + "EFT_Canadian") &&
            platform::FolderExists(folder + "EFT_Canadian/Returns")) {
            start = folder + "EFT_Canadian/Returns";
        }
    }
    platform::FileOpenRequest request;
    request.title = "Open Old Reports File";
    request.filter = "Canadian ACH Report Files (*.dat)|*.dat||";
    request.initialFolder = start;
    request.initialName = "*.dat";
    request.mustExist = true;
    std::string chosen;
    // A cancelled dialog prints nothing.
    if (!platform::GetOpenFileName(request, chosen)) return;
    PrintReturnsFile(chosen);
}

}  // namespace tekra
