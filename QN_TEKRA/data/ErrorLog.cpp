/*
 * Shows error texts in an OK box and, while the context's log path is non-empty, appends them to
 * that file under a date, time and computer-name stamp. Each call takes its stamp at the moment it
 * writes. An empty path turns off only the file, never the box.
 */
#include "QN_TEKRA/data/ErrorLog.h"

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/MessageFiles.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/SysFile.h"
#include "QN_TEKRA/data/TimeOfDay.h"
#include "platform/os/process.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

constexpr unsigned kAccessAppend = 6;
constexpr unsigned kShareExclusive = 3;
constexpr std::size_t kStreamBuffer = 512;
constexpr int kRetry = 1;
constexpr std::size_t kComputerNameLength = 15;
constexpr std::size_t kLoggedText = 256;
constexpr std::size_t kShownText = 128;
constexpr unsigned kShortDateStyle = 26;
constexpr int kCompactTime = 1;

// Keeps at most bufferSize - 1 characters, for example 127 for kShownText; a null text gives an
// empty string.
std::string Cut(const char* text, std::size_t bufferSize) {
    std::string out(text ? text : "");
    if (out.size() > bufferSize - 1) out.resize(bufferSize - 1);
    return out;
}

struct Stamp {
    std::string date;
    std::string time;
    std::string computer;
};

Stamp Now() {
    return Stamp{SYSDATE::Today().Format(kShortDateStyle).ToStd(),
                 Time::Now().Format(kCompactTime).ToStd(),
                 platform::ComputerName(kComputerNameLength)};
}

// Appends `text` to the log; false when it could not be opened.
bool Append(const std::string& text) {
    FStream file;
    // Opened for append and exclusive use, with one retry; the result depends only on whether the
    // open succeeds.
    if (!file.Open(Context().errorLogPath, 0, kAccessAppend, kShareExclusive, kStreamBuffer,
                   kRetry))
        return false;
    file.Write(text.data(), text.size());
    file.Close();
    return true;
}

void Show(const std::string& text) {
    platform::MessageBox(text, kApplicationTitle, platform::MB_OK);
}

}  // namespace

void SetErrorLogPath(const std::string& path) {
    Context().errorLogPath = path;
}

const std::string& ErrorLogPath() {
    return Context().errorLogPath;
}

int WriteErrorLog(std::uint32_t number, const char* text1, const char* text2) {
    // Checked before stamping, so a log that is off does no date, time or computer-name lookups.
    if (Context().errorLogPath.empty()) return 0;
    Stamp stamp = Now();
    std::string entry = platform::FormatTyped("%-10s %-8s HXWIN ERROR # %5u   Computer: %-20s\n",
                                              {stamp.date, stamp.time, number, stamp.computer});
    for (const char* text : {text1, text2})
        if (text) entry += platform::FormatTyped("%19s %s", {"", text});
    return Append(entry) ? 1 : 0;
}

void ShowAndLogError(std::uint32_t number, const char* text, const char* shownText) {
    // The shown and logged texts are cut separately, so the box may show a different text from the
    // one logged.
    Show(Cut(shownText, kShownText));
    std::string logged = Cut(text, kLoggedText);
    WriteErrorLog(number, logged.c_str(), nullptr);
}

void ShowAndLogAppMessageArgs(std::uint32_t number, FormatArgs args) {
    std::string text = FormatMessageText(Context().messageFilePath, number, args);
    Show(text);
    WriteErrorLog(number, text.c_str(), nullptr);
}

void ErrorLogPrintfArgs(std::string_view format, FormatArgs args) {
    // The text is bounded to 255 characters before it is both shown and logged; unlike a
    // WriteErrorLog entry, this line carries no error number.
    std::string text = platform::FormatTypedBounded(kLoggedText, format, args);
    Show(text);
    if (Context().errorLogPath.empty()) return;
    Stamp stamp = Now();
    Append(platform::FormatTyped("%-10s %-8s Computer: %-20s - %s\n",
                                 {stamp.date, stamp.time, stamp.computer, text}));
}

}  // namespace tekra
