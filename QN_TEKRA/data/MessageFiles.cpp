/*
 * Looks up numbered lines in the library's text message files and shows them, formatted, in
 * message boxes. Each line starts with its number, followed by the text, in which a backslash
 * followed by n becomes a line break. LookupMessageText opens the file on each call, and the box
 * helpers take the app or system-error file path from the library context. UseMessageFileReports
 * installs a FileReports object that reports file errors through resource messages.
 */
#include "QN_TEKRA/data/MessageFiles.h"

#include "QN_TEKRA/data/FileReports.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/SysFile.h"

namespace tekra {

namespace {

constexpr unsigned kAccessRead = 1;
constexpr unsigned kShareDenyWrite = 1;
constexpr std::size_t kStreamBuffer = 512;
constexpr int kRetry = 1;
constexpr std::size_t kFormattedLength = 256;

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

bool IsWhite(char ch) {
    // Space and the control characters from tab to carriage return, as isspace reads them in the C
    // locale.
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// The number a line begins with (after white space, as "%u" reads it); 0
// when it begins with none. The digits wrap as a 32-bit value would.
std::uint32_t LineNumber(const std::string& line) {
    // Example: "  12 Disk full" gives 12; a line without leading digits gives 0, so number 0
    // matches such lines.
    std::size_t at = 0;
    while (at < line.size() && IsWhite(line[at])) ++at;
    std::uint32_t number = 0;
    for (; at < line.size() && IsDigit(line[at]); ++at)
        number = number * 10 + static_cast<std::uint32_t>(line[at] - '0');
    return number;
}

// The text after the leading digits and the white space after them, up to
// the line end, cut to the message length.
std::string LineText(const std::string& line) {
    // Digits are skipped from the very start of the line, and the white space after them stops at
    // a line end. Example: "12  Disk full" gives "Disk full".
    std::size_t at = 0;
    while (at < line.size() && IsDigit(line[at])) ++at;
    while (at < line.size() && IsWhite(line[at]) && line[at] != '\n') ++at;
    // The text ends at the line end, less any trailing carriage returns, so files with CRLF line
    // ends read the same.
    std::size_t end = line.find('\n', at);
    if (end == std::string::npos) end = line.size();
    while (end > at && line[end - 1] == '\r') --end;
    return line.substr(at, std::min(end - at, kMessageTextLength));
}

std::string WithLineBreaks(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash not followed by n is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int ShowMessageFrom(const std::string& path, std::uint32_t number, FormatArgs args) {
    return MessageBoxPrintfArgs(LookupMessageText(path, number), args);
}

class MessageFileReports : public FileReports {
  public:
    void FileError(int errorNumber, const std::string& path,
                   const std::string& systemText) override {
        ShowResourceMessage(kMsgFileError, errorNumber, path, systemText);
    }
    void CloseError(const std::string& path, const std::string& systemText) override {
        ShowResourceMessage(kMsgCloseFailed, path, systemText);
    }
    void TempNameError() override { ShowResourceMessage(kMsgTempNameFailed); }
    void AccessFlagsError(const std::string& path) override {
        ShowSysErrMessage(kSysErrBadAccessFlags, path);
    }
    bool AskRetry(const std::string& path) override {
        return AskTwoResources(kMsgFileInUse, kMsgFileLockedRetry, path.c_str(), 0, 1) == 1;
    }
};

}  // namespace

std::string& LookupMessageText(const std::string& path, std::uint32_t number, std::string& out) {
    out.clear();
    // An empty path, as before InitDirectories sets the paths, gives an empty text.
    if (path.empty()) return out;
    FStream file;
    // A file that cannot be opened still yields a text naming the number.
    if (!file.Open(path, 0, kAccessRead, kShareDenyWrite, kStreamBuffer, kRetry)) {
        out = platform::FormatTyped("Error No. %u. No error description available.", {number});
        return out;
    }
    bool found = false;
    std::string line;
    while (file.Stream()->GetLine(line)) {
        // The first line with the number wins; later lines are never read.
        if (LineNumber(line) == number) {
            out = WithLineBreaks(LineText(line));
            found = true;
            break;
        }
    }
    // Taken before Close so that the not-found text can name the file.
    std::string fullPath = file.FullPath();
    file.Close();
    if (!found) {
        out = platform::FormatTyped("Error No. %u. No error description found in message file %s.",
                                    {number, fullPath});
    }
    return out;
}

std::string LookupMessageText(const std::string& path, std::uint32_t number) {
    std::string out;
    return LookupMessageText(path, number, out);
}

std::string FormatMessageText(const std::string& path, std::uint32_t number, FormatArgs args) {
    std::string text;
    LookupMessageText(path, number, text);
    // The formatted text is cut at kFormattedLength.
    return platform::FormatTypedBounded(kFormattedLength, text, args);
}

int SysErrMessageBoxArgs(std::uint32_t number, FormatArgs args) {
    return ShowMessageFrom(Context().sysErrMessageFilePath, number, args);
}

int AppMessageBoxArgs(std::uint32_t number, FormatArgs args) {
    return ShowMessageFrom(Context().messageFilePath, number, args);
}

void UseMessageFileReports() {
    // Never freed, so the reports object stays valid for as long as the file layer may call it;
    // each call registers the same object again.
    static MessageFileReports* reports = new MessageFileReports;  // lives to process end
    SetFileReports(reports);
}

}  // namespace tekra
