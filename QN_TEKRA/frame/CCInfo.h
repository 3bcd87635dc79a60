#pragma once
// The CCInfo string the host hands to the card-data exports: lines, each
// ended by "\n"; text after the last "\n" belongs to no line; readers take
// at most 20 lines.
//
// | line | United States      | Canadian          |
// |------|--------------------|-------------------|
// | 1    | FName              | FName             |
// | 2    | LName              | LName             |
// | 3    | AcctNo             | CardNum           |
// | 4    | ExpDate            | ExpDate           |
// | 5    | ZipCode            | Zip               |
// | 6    | Code               | TransType         |
// | 7    | CardholderIdCode   | CardholderIdCode  |
// | 8    | ResponseCode       | Result            |
// | 9    | AcctDataSourceCode | EntryMode         |
// | 10   | magnetic data slot | the same          |
// | 11   | PatientName        | PatientName       |
// | 12   | response text      | response text     |
// | 13   | AuthAmt            | AuthAmt_100       |
// | 14   | DateSettled        | SettleDate        |
// | 15   | wBatchNum          | wBatchNum         |
//
// In the log a CCInfo string goes masked, so that card data the host put
// in any line (or after the last one) never reaches it in clear:
//
// | line            | in the log                                              |
// |-----------------|---------------------------------------------------------|
// | 1, 2            | all '*'                                                 |
// | 3               | all but its last four '*' (four or fewer: all '*')     |
// | 4, 5            | all '#'                                                 |
// | 10              | "NO MAG DATA RETURNED" as it is, anything else all '*'  |
// | any other       | a line with track sentinels or separators (% ; ^ = ?)   |
// |                 | all '*'; else each run of three digits or more as '#',  |
// |                 | except an amount ("%.2lf") in line 13 and a date text   |
// |                 | (eight digits or blank) in line 14                      |
#include <cstddef>
#include <string>
#include <vector>

namespace tekra {

constexpr std::size_t kCCInfoMostLines = 20;
// Line 10 of the strings the query exports build.
constexpr char kNoMagneticData[] = "NO MAG DATA RETURNED";

struct CCInfoLines {
    // The lines (without their "\n"), at most `kCCInfoMostLines`.
    std::vector<std::string> lines;
    // Text after the last "\n" (or the whole string without one).
    bool trailingText = false;
    // Line `n` (1 for the first); "" when there is no such line.
    std::string Line(std::size_t n) const {
        return n >= 1 && n <= lines.size() ? lines[n - 1] : std::string();
    }
};

CCInfoLines SplitCCInfo(const std::string& info);

// The string as the log may hold it (rule above).
std::string MaskCCInfoForLog(const std::string& info);

// A line is blank when empty or only white space.
bool BlankLine(const std::string& line);

}  // namespace tekra
